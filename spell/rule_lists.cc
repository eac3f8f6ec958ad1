/*
 * Turns UTF-8 literals into the library's one-byte alphabet and builds the lookup structures of
 * the language rules from them. RuleText converts the text for both the word list and the suffix
 * table, which sort by unsigned byte. A word list is searched by bisection, or flattened into a
 * byte block that is scanned from the front. The vowel and accent tests read the active language's
 * class table, so their answers change with the language, while built lists stay fixed.
 */
#include "spell/rule_lists.h"

#include <algorithm>
#include <cstring>

#include "spell/alphabet.h"
#include "spell/language_data.h"
#include "spell/limits.h"
#include "spell/spell_state.h"

namespace qmspell {

std::string RuleText(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    uint32_t cp = c;
    // The lead byte tells how many continuation bytes follow, and the mask keeps its payload bits:
    // 0x1F, 0x0F or 0x07 for one, two or three. For "é", bytes C3 A9, that leaves 3, and (3 << 6)
    // | 0x29 gives 0xE9.
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : 3;
    if (extra > 0) cp = c & (0x3F >> extra);
    ++i;
    for (int k = 0; k < extra && i < utf8.size(); ++k, ++i) cp = (cp << 6) | (utf8[i] & 0x3F);
    int b = AlphaFromUnicode(cp);
    if (b > 0) out.push_back(static_cast<char>(b));
  }
  return out;
}

RuleWordList::RuleWordList(std::initializer_list<RuleWord> words) {
  for (const RuleWord& w : words) entries_.emplace_back(RuleText(w.utf8), w.data);
  // Compares as unsigned bytes, since letters above 127 would sort before ASCII where char is
  // signed. Find must bisect with this same order, or it would miss entries.
  std::sort(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
    return std::lexicographical_compare(a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
                                        [](char x, char y) { return uint8_t(x) < uint8_t(y); });
  });
}

int RuleWordList::Find(std::string_view word) const {
  size_t lo = 0, hi = entries_.size();
  auto less = [](std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return uint8_t(x) < uint8_t(y); });
  };
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (less(entries_[mid].first, word))
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo < entries_.size() && entries_[lo].first == word) return static_cast<int>(lo);
  return -1;
}

int RuleWordList::FindFolded(std::string_view word) const {
  std::string folded;
  for (char ch : word) {
    if (ch == static_cast<char>(kTypedFormMark)) break;
    folded.push_back(static_cast<char>(kAlphaLower[static_cast<uint8_t>(ch)]));
    // Gives up at the 32nd letter, so 31 letters are the longest word that can be found.
    if (folded.size() >= 32) return -1;
  }
  return Find(folded);
}

SuffixTable::SuffixTable(std::initializer_list<RuleWord> endings) {
  for (const RuleWord& e : endings) {
    std::string s = RuleText(e.utf8);
    // The size is read before the push below, so it is the number this ending is about to get.
    // Sorting reversed_ afterwards leaves the numbers valid for endings_ and data_.
    reversed_.emplace_back(std::string(s.rbegin(), s.rend()), static_cast<int>(endings_.size()));
    endings_.push_back(std::move(s));
    data_.push_back(e.data);
  }
  std::sort(reversed_.begin(), reversed_.end(), [](const auto& a, const auto& b) {
    return std::lexicographical_compare(a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
                                        [](char x, char y) { return uint8_t(x) < uint8_t(y); });
  });
}

int SuffixTable::Match(std::string_view word, Mode mode) const {
  // Matches are ends of the word, so they nest: the first in the sorted
  // order is the shortest, the last the longest.
  int found = -1;
  size_t found_len = 0;
  for (const auto& [rev, number] : reversed_) {
    const std::string& e = endings_[number];
    // At least one letter must stand before the ending; the size test also keeps the subtraction
    // from wrapping below zero.
    if (e.size() >= word.size() || word.substr(word.size() - e.size()) != e) continue;
    if (mode == Mode::kFirst) return number;
    if (found < 0 || e.size() > found_len) {
      found = number;
      found_len = e.size();
    }
  }
  return found;
}

namespace {
uint8_t LangClass(uint8_t c) {
  const QmPhon* p = State().active_phon;
  // Without an active language or a full table of 256 classes the answer is 0, which makes the
  // three class tests below false.
  return p == nullptr || p->cls.size() < 256 ? 0 : p->cls[c];
}
}  // namespace

bool RuleIsVowel(uint8_t c) { return (LangClass(c) & kLangVowel) != 0; }
bool RuleAccentBearing(uint8_t c) { return (LangClass(c) & kLangAccentBearing) != 0; }
bool RuleAccented(uint8_t c) { return (LangClass(c) & kLangAccented) != 0; }
uint8_t RuleBase(uint8_t c) { return kAlphaBase[c]; }

}  // namespace qmspell

namespace qmspell {

// A data byte of 0 would read as the end of the block, so lists flattened here need data from 1 to
// 255. The entry {"d", 1} becomes the bytes 1, 'd', 0.
std::vector<uint8_t> RuleListBlock(const RuleWordList& list) {
  std::vector<uint8_t> out;
  for (int i = 0; i < list.Size(); ++i) {
    out.push_back(static_cast<uint8_t>(list.Data(i)));
    out.insert(out.end(), list.Word(i).begin(), list.Word(i).end());
    out.push_back(0);
  }
  out.push_back(0);
  return out;
}

int RuleListLookup(const uint8_t* block, const uint8_t* word) {
  if (block == nullptr || word == nullptr) return -1;
  std::string folded;
  for (const uint8_t* w = word; *w != 0 && *w != kTypedFormMark; ++w) {
    folded.push_back(static_cast<char>(kAlphaLower[*w]));
    if (folded.size() >= 32) return -1;
  }
  for (const uint8_t* e = block; *e != 0;) {
    const char* w = reinterpret_cast<const char*>(e + 1);
    size_t n = std::strlen(w);
    if (folded == std::string_view(w, n)) return *e;
    e += n + 2;
  }
  return -1;
}

}  // namespace qmspell

namespace qmspell {

bool RuleLetterCodesMatch(const QmPhon& phon) {
  // The table holds a character and a sound side by side for each code. A code of k1 or more
  // answers -1, which equals no letter, so a short table fails the check instead of being read
  // past its end.
  auto char_at = [&](int code) -> int { return code < phon.k1 ? phon.codes[2 * code] : -1; };
  auto sound_at = [&](int code) -> int { return code < phon.k1 ? phon.codes[2 * code + 1] : -1; };
  auto letters_from = [&](int first, const char* utf8) {
    std::string letters = RuleText(utf8);
    for (size_t i = 0; i < letters.size(); ++i)
      if (char_at(first + static_cast<int>(i)) != static_cast<uint8_t>(letters[i])) return false;
    return true;
  };
  switch (phon.language) {
    case 4:  // Spanish: the vowels and their accented forms, y, s and n by code
      return letters_from(10, "aábcdeéfghiíjklmyoópqrstuüúvwxnñz");
    case 5:  // Italian: the doubling code, e and r
      return char_at(kCodeDouble) == kDoubleMark && char_at(11) == 'e' && char_at(36) == 'r';
    case 11:
    case 12:  // Portuguese: the hyphen and the letters up to s
      return char_at(9) == '-' && letters_from(10, "aàâáãbcçdeéêèfghiíîjlmnoóôõpqrs");
    case 2:
    case 14:  // German: code 7 is the sound without a character
      return char_at(7) == kPlainSound && sound_at(7) >= 16;
    default:
      return true;
  }
}

}  // namespace qmspell
