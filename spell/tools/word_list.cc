/*
 * Turns dictionary files on disk into unique words in the library's one-byte alphabet, steered by
 * a constant table with one row per language. A row supplies the list format, the letters and the
 * code that picks the abbreviation sources. Both readers take text the same way: decode a
 * character, map it with AlphaFromUnicode, give up the whole word if one character fails, then
 * check the length and drop repeats. Repeats are judged on the encoded bytes, and words keep the
 * order in which they were first met.
 */
#include "spell/tools/word_list.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unordered_set>

#include "spell/alphabet.h"

namespace qmspell::tools {
namespace {

constexpr size_t kVerifiableLength = 31;  // the longest word verification folds

// Decodes one UTF-8 character at s[i]; -1 on a bad sequence.
long NextUtf8(const std::string& s, size_t* i) {
  // The caller must pass *i below s.size(). Each call moves *i forward by at least one, even on a
  // bad byte, so the loops that call this end.
  unsigned char c = static_cast<unsigned char>(s[*i]);
  // The lead byte's high bits give the number of bytes that follow: 0xC3 >> 5 is 6, so one. A
  // stray continuation byte such as 0xA9 matches no pattern and gives -1.
  int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
  if (extra < 0) {
    ++*i;
    return -1;
  }
  // The mask keeps the lead byte's payload bits. For é (C3 A9), 0xC3 & 0x1F is 3, and the loop
  // makes (3 << 6) | 0x29 = 0xE9.
  long cp = extra == 0 ? c : c & (0x3F >> extra);
  ++*i;
  for (int k = 0; k < extra; ++k, ++*i) {
    // The byte that breaks the sequence is not consumed, so the next call starts on it.
    if (*i >= s.size() || (static_cast<unsigned char>(s[*i]) & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (static_cast<unsigned char>(s[*i]) & 0x3F);
  }
  return cp;
}

}  // namespace

const std::vector<LanguageDef>& Languages() {
  using F = ListFormat;
  // Built once, on the first call, and constant afterwards, so pointers to its rows stay valid
  // while the program runs.
  static const std::vector<LanguageDef> langs = {
      {1, "english", "/usr/share/dict/american-english", F::kUtf8Lines,
       "abcdefghijklmnopqrstuvwxyzáâäåçèéêíñóôöûü", 10, 7, 8, 9, 0},
      {2, "german", "/usr/share/dict/ngerman", F::kUtf8Lines, "abcdefghijklmnopqrstuvwxyzäöüßàâçéèêñ", 11, 8,
       9, 10, 7},
      // French and Dutch accented letters follow their base letters: the loose
      // comparison of capitals typed without accents walks the lexicon in
      // letter-code order and stops at the first letter past the base.
      {3, "french", "/usr/share/dict/french", F::kUtf8Lines, "aàâæbcçdeéèêëfghiîïjklmnoôöpqrstuùûüúvwxyÿz",
       10, 7, 8, 9, 0},
      // Spanish, Italian and Portuguese letter codes are fixed by their rules.
      {4, "spanish", "/usr/share/dict/spanish", F::kUtf8Lines, "aábcdeéfghiíjklmyoópqrstuüúvwxnñz", 10, 7, 8,
       9, 0},
      {5, "italian", "/usr/share/dict/italian", F::kUtf8Lines, "aeiouàèéìíîòóùúbcdfghlmnpqrstvzjkwxy", 10, 7,
       8, 9, 0},
      {6, "british", "/usr/share/dict/british-english", F::kUtf8Lines,
       "abcdefghijklmnopqrstuvwxyzáâäåçèéêíñóôöûü", 10, 7, 8, 9, 0},
      {7, "swedish", "/usr/share/dict/swedish", F::kLatin1Lines, "abcdefghijklmnopqrstuvwxyzåäöéüçà", 10, 7,
       8, 9, 0},
      {8, "danish", "/usr/share/dict/danish", F::kUtf8Lines, "abcdefghijklmnopqrstuvwxyzæøåáàéèëíìóôöúü", 10,
       7, 8, 9, 0},
      {9, "norwegian", "/usr/share/dict/bokmaal", F::kLatin1Lines,
       "abcdefghijklmnopqrstuvwxyzæøåàäçéèêëòóôöü", 10, 7, 8, 9, 0},
      {10, "dutch", "/usr/share/dict/dutch", F::kUtf8Lines, "aáàâäåbcçdeéèêëfghiíîïjklmnñoóôöpqrstuúûüvwxyz",
       10, 7, 8, 9, 0},
      {11, "portuguese", "/usr/share/dict/portuguese", F::kUtf8Lines,
       "aàâáãbcçdeéêèfghiíîjlmnoóôõpqrstuúüvxzkwy", 10, 7, 9, 8, 0},
      {12, "brazilian", "/usr/share/dict/brazilian", F::kUtf8Lines,
       "aàâáãbcçdeéêèfghiíîjlmnoóôõpqrstuúüvxzkwy", 10, 7, 9, 8, 0},
      {13, "canadian_french", "/usr/share/dict/french", F::kUtf8Lines,
       "aàâæbcçdeéèêëfghiîïjklmnoôöpqrstuùûüúvwxyÿz", 10, 7, 8, 9, 0},
      {14, "swiss_german", "/usr/share/dict/swiss", F::kUtf8Lines, "abcdefghijklmnopqrstuvwxyzäöüßàâçéèêñ",
       11, 8, 9, 10, 7},
      {15, "nynorsk", "/usr/share/dict/nynorsk", F::kLatin1Lines, "abcdefghijklmnopqrstuvwxyzæøåàäçéèêëòóôöü",
       10, 7, 8, 9, 0},
      {16, "finnish", "/usr/share/dictd/freedict-fin-eng.index", F::kDictdIndexUtf8,
       "abcdefghijklmnopqrstuvwxyzåäöéü", 10, 7, 8, 9, 0},
  };
  return langs;
}

// The match is exact, including case and underscores ("swiss_german"). The result points into the
// table and is not the caller's to free; an unknown name gives nullptr.
const LanguageDef* FindLanguage(const std::string& name) {
  for (const LanguageDef& l : Languages())
    if (name == l.name) return &l;
  return nullptr;
}

// Keeps the order of the row's letter string. A letter without an alphabet code is left out, so
// the result can be shorter than the string.
std::vector<uint8_t> LetterBytes(const LanguageDef& lang) {
  std::vector<uint8_t> out;
  std::string s = lang.letters;
  for (size_t i = 0; i < s.size();) {
    long cp = NextUtf8(s, &i);
    int b = cp < 0 ? -1 : AlphaFromUnicode(static_cast<uint32_t>(cp));
    if (b > 0) out.push_back(static_cast<uint8_t>(b));
  }
  return out;
}

// Returns false only when the file cannot be opened. Words are appended and the counters added to,
// so neither is reset here, and repeats are recognised only within one call. Each line counted as
// read ends in exactly one of the other four counters.
bool ReadWordList(const LanguageDef& lang, const std::string& path, std::vector<std::string>* words,
                  ListStats* stats) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::unordered_set<std::string> seen;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (lang.format == ListFormat::kDictdIndexUtf8) {
      // A dictd index line holds the headword before its first tab; the "00database" entries
      // describe the dictionary itself and are skipped before they count as read.
      size_t tab = line.find('\t');
      if (tab == std::string::npos) continue;
      line.resize(tab);
      if (line.rfind("00database", 0) == 0 || line.rfind("00-database", 0) == 0) continue;
    }
    if (line.empty()) continue;
    ++stats->read;
    std::string word;
    bool ok = true;
    if (lang.format == ListFormat::kLatin1Lines) {
      for (unsigned char c : line) {
        // Latin-1 byte values equal their Unicode code points, so no decoding is needed: 0xE5 is
        // å.
        int b = AlphaFromUnicode(c);
        if (b < 32) {
          ok = false;
          break;
        }
        word.push_back(static_cast<char>(b));
      }
    } else {
      for (size_t i = 0; i < line.size();) {
        long cp = NextUtf8(line, &i);
        int b = cp < 0 ? -1 : AlphaFromUnicode(static_cast<uint32_t>(cp));
        if (b < 32) {
          ok = false;
          break;
        }
        word.push_back(static_cast<char>(b));
      }
    }
    if (!ok) {
      ++stats->outside_alphabet;
      continue;
    }
    // The size is in alphabet bytes, one per character, so accented letters do not count double as
    // they would in UTF-8.
    if (word.size() > kVerifiableLength) {
      ++stats->too_long;
      continue;
    }
    if (!seen.insert(word).second) {
      ++stats->duplicates;
      continue;
    }
    ++stats->kept;
    words->push_back(std::move(word));
  }
  return true;
}

// A language without a case here gets an empty list, without even the initials. A dictionary that
// cannot be opened adds nothing, but the initials still follow.
std::vector<std::string> ReadAbbreviations(const LanguageDef& lang) {
  std::vector<const char*> files;
  switch (lang.code) {
    case 1:
    case 6:
      files = {"/usr/share/hunspell/en_US.dic", "/usr/share/hunspell/en_GB.dic"};
      break;
    case 2:
      files = {"/usr/share/hunspell/de_DE.dic"};
      break;
    case 14:
      files = {"/usr/share/hunspell/de_CH.dic"};
      break;
    case 3:
    case 13:
      files = {"/usr/share/hunspell/fr.dic"};
      break;
    default:
      break;
  }
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  // One set serves all the files and the initials, so an entry found in both English dictionaries
  // is stored once.
  auto add = [&](const std::string& utf8) {
    std::string word;
    for (size_t i = 0; i < utf8.size();) {
      long cp = NextUtf8(utf8, &i);
      int b = cp < 0 ? -1 : AlphaFromUnicode(static_cast<uint32_t>(cp));
      if (b < 32) return;
      word.push_back(static_cast<char>(b));
    }
    if (word.empty() || word.size() > kVerifiableLength) return;
    if (seen.insert(word).second) out.push_back(std::move(word));
  };
  for (const char* file : files) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    std::getline(in, line);  // the entry count
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '\t' || line[0] == '#') continue;
      // Affix flags follow a slash and other fields a tab or space, so "etc./X" gives "etc."; with
      // none of these the whole line is the entry.
      size_t end = line.find_first_of("/\t ");
      std::string entry = line.substr(0, end);
      // A slash inside the word is written \/; such entries are no abbreviations.
      if (!entry.empty() && entry.back() == '\\') continue;
      // The tags stand after the entry, so the whole line is searched. They let in abbreviations
      // written without a period.
      const bool title =
          line.find("po:titr") != std::string::npos || line.find("po:abr") != std::string::npos;
      // The size test keeps out a lone "." and single tagged letters.
      if ((entry.size() > 1 && entry.back() == '.') || (title && entry.size() > 1)) add(entry);
    }
  }
  if (!files.empty()) {
    for (uint8_t b : LetterBytes(lang)) {
      uint32_t lower = AlphaToUnicode(b), upper = AlphaToUnicode(kAlphaUpper[b]);
      for (uint32_t cp : {lower, upper}) {
        // Below 0x80 a code point is a single UTF-8 byte, which the cast relies on. The letter a
        // gives "a." and "A.", while ä is skipped.
        if (cp == 0 || cp >= 0x80) continue;  // initials of the plain Latin letters
        add(std::string(1, static_cast<char>(cp)) + ".");
      }
    }
  }
  return out;
}

}  // namespace qmspell::tools
