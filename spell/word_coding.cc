/*
 * Turns words into the forms the dictionaries work with, and back. QMSPELL_doflags splits a typed
 * word into a folded form and case flags, and QMSPELL_undoflags joins them again for display.
 * SpellEncodeWord turns a word into pairs of letter and sound by the language's rules, derives a
 * two-byte sound key from the sounds, then shrinks each pair to a one-byte code; SpellDecodeCodes
 * and SpellCodesDecodeTo read such codes back. All but the decoders, which are handed their
 * tables, depend on the active language in the shared state.
 */
#include "spell/word_coding.h"

#include <cstring>

#include "spell/alphabet.h"
#include "spell/error_ring.h"
#include "spell/language_data.h"
#include "spell/limits.h"
#include "spell/qmspell.h"
#include "spell/spell_state.h"

namespace qmspell {
namespace {

constexpr int kDutch = 10;
constexpr int kSwissGerman = 14;
constexpr int kEnglish = 1, kGerman = 2, kBritish = 6;

// Bit 1 writes the lower-case pair as one ligature byte, bit 2 the capital one. It is read only
// while Dutch is active, and a change of language leaves it as it is.
int g_dutch_ligature = 0;

// Language class of a byte; without an active language every letter and
// joiner counts as a word character.
uint8_t LangClass(const QmPhon* p, uint8_t b) {
  if (p != nullptr) return p->cls[b];
  return (AlphaIsLetter(b) || b == '\'' || b == '-' || b == '.') ? kLangWordChar : 0;
}

// The bytes that QMSPELL_doflags makes from Ae, Oe and Ue, in this order.
bool IsUmlautCapital(uint8_t b) { return b == 142 || b == 153 || b == 154; }

}  // namespace

int SpellDutchLigature() { return g_dutch_ligature; }

int SpellSetDutchLigature(int option) {
  if (State().active_language != kDutch) {
    SpellErrorPost(kErrLanguageCode, kLocLanguage);
    return -1;
  }
  if (option < 0 || option > 3) {
    SpellErrorPost(kErrBadArgument, kLocLanguage);
    return -1;
  }
  g_dutch_ligature = option;
  return 0;
}

namespace {

// The work of the coding functions under the active language's data, which
// their callers read once for a whole word.
int PhoneticForm(const QmPhon* p, const uint8_t* word, uint8_t* out, int outsize) {
  if (p == nullptr || outsize < 3) return -1;
  uint8_t work[kMaxWord + 3];
  int n = 0;
  work[n++] = 'Y';
  const uint8_t* w = word;
  for (; *w != 0 && *w != kTypedFormMark && n < kMaxWord + 1; ++w) {
    uint8_t b = *w;
    // A byte the language does not use is replaced by its lower-case form if the language has
    // that, otherwise by its base letter.
    if (!(p->cls[b] & kLangWordChar)) {
      uint8_t lower = kAlphaLower[b];
      b = (p->cls[lower] & kLangWordChar) ? lower : kAlphaBase[b];
    }
    work[n++] = b;
  }
  work[n++] = 'Z';
  int o = 0;
  auto emit = [&](uint8_t a, uint8_t b) {
    // Refuses a pair that would leave no room for the closing zero.
    if (o + 2 >= outsize) return false;
    out[o++] = a;
    out[o++] = b;
    return true;
  };
  // The automaton's tables, held here: the output writes bytes, which the
  // compiler would otherwise take as able to move them.
  const uint8_t* const base = p->base.data();
  const uint8_t* const check = p->check.data();
  const uint8_t* const value = p->value.data();
  // The packed cells hold check, base and value in one word, lowest byte first. They are used only
  // when there is one for each state; otherwise the separate arrays give the same walk.
  const int k5 = p->k5;
  const uint32_t* const cells =
      p->rule_cells.size() == static_cast<size_t>(k5) && k5 > 0 ? p->rule_cells.data() : nullptr;
  int pos = 0;
  while (pos < n && work[pos] != 'Z') {
    // Longest rule from pos.
    int state = 0, best = -1, best_len = 0;
    if (cells != nullptr) {
      // A step reads the next state's check, base and value at once.
      uint32_t cell = cells[0];
      // From a state with base 40, a byte of distance 5 leads to cell 45, and the step holds only
      // if that cell's check is 5. Base 0 means no step leads on. The last value met on the way
      // wins, which makes the match the longest.
      for (int j = pos; j < n; ++j) {
        const int b = static_cast<int>((cell >> 8) & 255);
        if (b == 0) break;
        const int d = (work[j] - kRuleByteBias) & 255;
        const int next = b + d;
        if (next >= k5) break;
        const uint32_t c = cells[next];
        if (static_cast<int>(c & 255) != d) break;
        cell = c;
        const int v = static_cast<int>((c >> 16) & 255);
        if (v != kRuleNoEnd) {
          best = v;
          best_len = j - pos + 1;
        }
      }
    } else {
      for (int j = pos; j < n; ++j) {
        if (base[state] == 0) break;
        int d = (work[j] - kRuleByteBias) & 255;
        int next = base[state] + d;
        if (next >= k5 || check[next] != d) break;
        state = next;
        if (value[state] != kRuleNoEnd) {
          best = value[state];
          best_len = j - pos + 1;
        }
      }
    }
    // No rule starts here: the letter goes out with the plain sound, and the start mark is just
    // passed over.
    if (best < 0) {
      if (work[pos] != 'Y' && !emit(work[pos], kPlainSound)) return -1;
      ++pos;
      continue;
    }
    // Values 0 to 9 are sound classes, written as 16 to 25, the range SoundSkeleton looks for.
    if (best <= 9) {
      int at = pos, len = best_len;
      if (work[at] == 'Y') {
        ++at;
        --len;
      }
      // The rule covered only the start mark, or the word is at its end; either way the position
      // does not fall back, so the loop goes on or stops.
      if (len <= 0 || work[at] == 'Z') {
        pos = at;
        continue;
      }
      if (!emit(work[at], static_cast<uint8_t>(best + 16))) return -1;
      ++at;
      // A two-letter match is a double letter: value 3 on "tt" writes t with 19, then the double
      // mark with the plain sound. In a longer match only the first letter is used up; the rest
      // was context and is matched again.
      if (len == 2 && work[at] != 'Z') {
        if (!emit(kDoubleMark, kPlainSound)) return -1;
        ++at;
      }
      pos = at;
      continue;
    }
    // Higher values point into the replacement strings, and the match length picks the part: value
    // 12 means offset 2 for a match of two bytes, but 2 + k6 for one of three.
    size_t off = static_cast<size_t>(best - 10) + (best_len != 2 ? static_cast<size_t>(p->k6) : 0);
    if (off >= p->repl.size()) {  // a rule pointing outside the strings: treat the byte as plain
      if (work[pos] != 'Y' && !emit(work[pos], kPlainSound)) return -1;
      ++pos;
      continue;
    }
    const uint8_t* s = &p->repl[off];
    // A string starting with 65 or more is made of ready pairs of letter and sound, which replace
    // the whole match whatever its length.
    if (s[0] >= 65) {
      size_t len = std::strlen(reinterpret_cast<const char*>(s));
      for (size_t i = 0; i + 1 < len; i += 2)
        if (!emit(s[i], s[i + 1])) return -1;
      pos += best_len;
      continue;
    }
    int k = 0;
    bool stop = false;
    for (int i = 0; i < best_len; ++i) {
      uint8_t b = work[pos + i];
      if (b == 'Y') continue;
      if (b == 'Z') {
        stop = true;
        break;
      }
      // Otherwise the string lists sound codes for the matched letters in turn, and letters beyond
      // its end are plain: one code over three letters sounds the first only. The start mark uses
      // up no code.
      uint8_t code = s[k] != 0 ? s[k++] : kPlainSound;
      if (!emit(b, code)) return -1;
    }
    pos += best_len;
    if (stop) break;
  }
  if (*w == kTypedFormMark) {
    if (!emit(kTypedFormMark, kPlainSound)) return -1;
    // The typed form is copied as single bytes, not pairs, so readers of the result have to stop
    // pairing at the mark.
    for (const uint8_t* r = w + 1; *r != 0; ++r) {
      if (o + 1 >= outsize) return -1;
      out[o++] = *r;
    }
  }
  out[o] = 0;
  return o;
}

// Reduces a phonetic form to the run of its sounds, the string by which SoundKey searches. The
// output is cut to fit and is always ended by a zero byte.
int SoundSkeleton(const SpellState& st, const uint8_t* phonetic, int length, uint8_t* skeleton, int outsize) {
  int lang = st.active_language;
  uint8_t second[kPhoneticMax];
  const uint8_t* form = phonetic;
  int form_len = length;
  // In the other languages the sounds are worked out again from the base letters, so accents do
  // not affect the key. The letters are first read back from the pairs, a double mark repeating
  // the one before it.
  if (lang != kEnglish && lang != kGerman && lang != kBritish && lang != kSwissGerman) {
    uint8_t plain[kMaxWord * 2 + 2];
    int n = 0;
    uint8_t last = 0;
    for (int i = 0; i + 1 < length && n < static_cast<int>(sizeof plain) - 1; i += 2) {
      uint8_t c = phonetic[i];
      if (c == 0 || c == kTypedFormMark) break;
      if (c == kDoubleMark) {
        if (last != 0) plain[n++] = last;
        continue;
      }
      if (c == kPlainSound) continue;
      last = kAlphaBase[c];
      plain[n++] = last;
    }
    plain[n] = 0;
    int l = PhoneticForm(st.active_phon, plain, second, sizeof second);
    // When the second pass fails, the form passed in is used instead.
    if (l >= 0) {
      form = second;
      form_len = l;
    }
  }
  const bool german = lang == kGerman || lang == kSwissGerman;
  int s = 0;
  // Starting at 17 drops a leading sound 17, as if it had just been heard.
  uint8_t prev = 17, remembered = 0;
  for (int i = 0; i + 1 < form_len && s + 1 < outsize; i += 2) {
    uint8_t c = form[i], code = form[i + 1];
    if (c == kTypedFormMark || c == 0) break;
    if (c != kPlainSound) remembered = c;
    if (code < 16 || code > 25) continue;
    if (code >= 17 && code <= 24) {
      // Neighbouring equal sounds count once: 18, 18 gives one 18. Sound 24 is never written but
      // does separate, so 18, 24, 18 gives two. Sounds 16 and 25 are written each time and leave
      // prev alone, so 18, 16, 18 gives 18, 16.
      if (code == prev) continue;
      prev = code;
      if (code == 24) continue;
      // German keys are built on the letter that carries the sound, not on the sound's number.
      skeleton[s++] = german && code <= 23 ? remembered : code;
    } else {
      skeleton[s++] = code;
    }
  }
  skeleton[s] = 0;
  return s;
}

// Finds the last key string not above the word's skeleton and writes its index as two digits. A
// skeleton below all keys gets index 0. The active language's data must be present; it is read
// without a test.
void SoundKey(const SpellState& st, const uint8_t* phonetic, int length, uint8_t key[2]) {
  const QmPhon* p = st.active_phon;
  uint8_t skeleton[kPhoneticMax / 2 + 1];
  SoundSkeleton(st, phonetic, length, skeleton, sizeof skeleton);
  // Last sound-key string not above the skeleton. Keys and skeletons are a
  // few bytes: comparing them here beats a library call.
  auto not_above = [&skeleton](const uint8_t* key) {
    size_t k = 0;
    while (key[k] != 0 && key[k] == skeleton[k]) ++k;
    // A key that ends first has its zero here and so counts as not above; a skeleton that ends
    // first is below the key.
    return key[k] <= skeleton[k];
  };
  const uint8_t* const* keys = p->keys.data();
  int lo = 0, hi = p->k0 - 1, found = 0;
  const uint64_t* prefix = nullptr;
  if (p->key_start.size() == 257) {
    // Ascending keys: those of a lower first byte are all below the
    // skeleton, those of a higher one all above it.
    lo = p->key_start[skeleton[0]];
    hi = p->key_start[skeleton[0] + 1] - 1;
    // The answer if no key with this first byte fits: the last key of the lower bytes. With starts
    // of 40 and 52 the search covers 40 to 51, and found begins at 39.
    found = lo > 0 ? lo - 1 : 0;
    if (p->key_prefix.size() == p->keys.size()) prefix = p->key_prefix.data();
  }
  // Keys are told apart by their first eight bytes, and read only where
  // those are equal and go on.
  const uint64_t mine = SpellKeyPrefix(skeleton);
  auto key_not_above = [&](int k) {
    if (prefix == nullptr) return not_above(keys[k]);
    if (prefix[k] != mine) return prefix[k] < mine;
    // With equal prefixes, a zero last byte means both strings ended within the eight bytes and
    // are equal; otherwise the whole key has to be compared.
    return (mine & 255) == 0 || not_above(keys[k]);
  };
  // Which way a step goes is unforeseeable: the steps are chosen without
  // branches where the prefixes decide them.
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    bool below;
    if (prefix != nullptr && __builtin_expect(prefix[mid] != mine, 1)) {
      below = prefix[mid] < mine;
    } else {
      below = key_not_above(mid);
    }
    // If key 5 is not above, take is all ones: found becomes 5 and lo 6, while hi stays. If it is
    // above, take is 0: only hi changes, to 4.
    const int take = -static_cast<int>(below);  // all bits where key mid is not above
    found = (mid & take) | (found & ~take);
    lo = ((mid + 1) & take) | (lo & ~take);
    hi = (hi & take) | ((mid - 1) & ~take);
  }
  // The index is split in base k3 and both digits are raised by k2: with k3 = 200 and k2 = 5,
  // index 403 gives 7 and 8.
  key[0] = static_cast<uint8_t>(found / p->k3 + p->k2);
  key[1] = static_cast<uint8_t>(found % p->k3 + p->k2);
}

// Replaces each pair by a one-byte code in the same buffer. Two bytes are read for each one
// written, so the output never overtakes the input. A pair the table does not hold becomes k4.
int LetterCodes(const QmPhon* p, uint8_t* phonetic, int length) {
  int o = 0;
  int i = 0;
  for (; i + 1 < length; i += 2) {
    uint8_t c = phonetic[i], s = phonetic[i + 1];
    int code = p->k4;
    if (s < 32) {
      // Direct table for sounds below 32: letter 97 with sound 17 is at 97 * 32 + 17 = 3121. A
      // negative cell means no code; higher sounds are searched for in the pair list.
      int k = p->code_of[c * 32 + s];
      if (k >= 0) code = k;
    } else {
      for (int k = 0; k < p->k1; ++k) {
        if (p->codes[2 * k] == c && p->codes[2 * k + 1] == s) {
          code = k;
          break;
        }
      }
    }
    phonetic[o++] = static_cast<uint8_t>(code);
    if (c == kTypedFormMark) {
      i += 2;
      break;
    }
  }
  // What follows the typed-form mark is moved down as single bytes, uncoded.
  for (; i < length; ++i) phonetic[o++] = phonetic[i];
  phonetic[o] = 0;
  return o;
}

}  // namespace

int SpellPhoneticForm(const uint8_t* word, uint8_t* out, int outsize) {
  return PhoneticForm(State().active_phon, word, out, outsize);
}

int SpellSoundSkeleton(const uint8_t* phonetic, int length, uint8_t* skeleton, int outsize) {
  return SoundSkeleton(State(), phonetic, length, skeleton, outsize);
}

void SpellSoundKey(const uint8_t* phonetic, int length, uint8_t key[2]) {
  SoundKey(State(), phonetic, length, key);
}

int SpellLetterCodes(uint8_t* phonetic, int length) {
  return LetterCodes(State().active_phon, phonetic, length);
}

// Result: two key bytes, the letter codes and a zero byte. The length returned leaves the zero
// out: five codes give 7 and need room for 8. Returns -1 without an active language or when the
// output is too small.
int SpellEncodeWord(const uint8_t* word, uint8_t* out, int outsize, bool fixed_key) {
  const SpellState& st = State();
  const QmPhon* p = st.active_phon;
  if (p == nullptr) return -1;
  uint8_t form[kPhoneticMax];
  int n = PhoneticForm(p, word, form, sizeof form);
  if (n < 0) return -1;
  uint8_t key[2];
  if (fixed_key) {
    // The same bytes SoundKey gives for index 0.
    key[0] = key[1] = static_cast<uint8_t>(p->k2);
  } else {
    SoundKey(st, form, n, key);
  }
  // Has to come after the key, because it overwrites the pairs the key is made from.
  int m = LetterCodes(p, form, n);
  if (m + 3 > outsize) return -1;
  out[0] = key[0];
  out[1] = key[1];
  std::memcpy(out + 2, form, m);
  out[m + 2] = 0;
  return m + 2;
}

std::string SpellDecodeCodes(const QmPhon& phon, const uint8_t* codes, const uint8_t* end) {
  // Built in a buffer of its own first: most words fit, and a thesaurus
  // decodes every synonym it lists.
  char buffer[128];
  size_t n = 0;
  std::string word;
  auto put = [&](char ch) {
    if (n == sizeof buffer) {
      word.append(buffer, n);
      n = 0;
    }
    buffer[n++] = ch;
  };
  auto last = [&]() { return n > 0 ? buffer[n - 1] : word.back(); };
  for (const uint8_t* c = codes; c != end && *c != 0; ++c) {
    // A code outside the pair table ends the word, as a zero byte or the end pointer does.
    if (*c >= phon.k1) break;
    uint8_t ch = phon.codes[2 * *c];
    if (ch == kTypedFormMark) {
      put(static_cast<char>(kTypedFormMark));
      // After the mark come raw bytes, up to a zero or a 255.
      for (++c; c != end && *c != 0 && *c != 255; ++c) put(static_cast<char>(*c));
      break;
    }
    if (ch == kDoubleMark) {
      // A double mark repeats the letter before it; at the start of a word there is none, and it
      // is passed over.
      if (n > 0 || !word.empty()) put(last());
      continue;
    }
    if (ch == kPlainSound || ch < 32) continue;
    put(static_cast<char>(ch));
  }
  word.append(buffer, n);
  return word;
}

// Tells whether the codes would decode to the text without building the string. It makes the same
// decisions as SpellDecodeCodes step by step, so a change to one has to be made in the other.
bool SpellCodesDecodeTo(const QmPhon& phon, const uint8_t* codes, const uint8_t* end, const char* text) {
  // Every byte put is a nonzero one: the text's zero ends a comparison too.
  size_t n = 0;
  for (const uint8_t* c = codes; c != end && *c != 0; ++c) {
    if (*c >= phon.k1) break;
    const uint8_t ch = phon.codes[2 * *c];
    if (ch == kTypedFormMark) {
      if (static_cast<uint8_t>(text[n]) != kTypedFormMark) return false;
      ++n;
      for (++c; c != end && *c != 0 && *c != 255; ++c, ++n)
        if (static_cast<uint8_t>(text[n]) != *c) return false;
      break;
    }
    if (ch == kDoubleMark) {
      if (n > 0) {
        if (text[n] != text[n - 1]) return false;
        ++n;
      }
      continue;
    }
    if (ch == kPlainSound || ch < 32) continue;
    if (static_cast<uint8_t>(text[n]) != ch) return false;
    ++n;
  }
  // The text must end where the codes do: the codes of "house" do not match "houses".
  return text[n] == 0;
}

}  // namespace qmspell

using namespace qmspell;

// Writes the folded word to out and returns its case flags, or -1 with an error posted. A word
// that fits no regular case pattern is irregular: its folded form is followed by the typed-form
// mark and the word as typed, so nothing of its spelling is lost.
int QMSPELL_doflags(unsigned char* word, unsigned char* out, int outsize) {
  if (word == nullptr || out == nullptr || outsize > kMaxFoldedOutput || outsize < 1) {
    SpellErrorPost(kErrBadArgument, kLocLanguage);
    return -1;
  }
  int len = static_cast<int>(std::strlen(reinterpret_cast<const char*>(word)));
  if (len == 0) {
    SpellErrorPost(kErrEmptyWord, kLocLanguage);
    return -1;
  }
  if (len >= outsize) {
    SpellErrorPost(kErrWordTooLong, kLocLanguage);
    return -1;
  }
  const int lang = State().active_language;
  const QmPhon* const phon = State().active_phon;
  bool irregular = false;
  // Pre-pass on a copy.
  uint8_t copy[kMaxFoldedOutput];
  int n = 0;
  for (int i = 0; i < len; ++i) {
    uint8_t b = word[i];
    // An "ij" or "IJ" becomes one byte for the scan, so "IJsland" has a single capital, at the
    // start, and counts as capitalised. "Ij" and "iJ" make the word irregular. Looking at the next
    // byte is fine on the last letter, where it is the closing zero.
    if (lang == kDutch && (b == 'i' || b == 'I') && (word[i + 1] == 'j' || word[i + 1] == 'J')) {
      bool lower_i = b == 'i', lower_j = word[i + 1] == 'j';
      if (lower_i == lower_j) {
        copy[n++] = lower_i ? kDutchIj : kDutchIJ;
        ++i;
        continue;
      }
      irregular = true;
    } else if (lang == kSwissGerman) {
      if (IsUmlautCapital(b)) irregular = true;
      // Swiss capitals written as two letters become one: "Ae" turns into byte 142, which folds
      // like any other capital. Typed directly, that capital makes the word irregular.
      if ((b == 'A' || b == 'O' || b == 'U') && word[i + 1] == 'e') {
        copy[n++] = b == 'A' ? 142 : b == 'O' ? 153 : 154;
        ++i;
        continue;
      }
    }
    copy[n++] = b;
  }
  // Scan.
  bool abbrev = true, any_lower = false, stop_inside = false;
  int capitals = 0, first_capital = -1;
  for (int i = 0; i < n; ++i) {
    uint8_t b = copy[i];
    int pos = i + 1;
    if (b == kTypedFormMark) {
      SpellErrorPost(kErrTypedFormByte, kLocLanguage);
      return -1;
    }
    if (!(LangClass(phon, b) & kLangWordChar)) {
      irregular = true;
      abbrev = false;
    } else {
      if (kAlphaClass[b] & kClassUpper) {
        if (capitals == 0) first_capital = i;
        ++capitals;
      }
      if (kAlphaClass[b] & kClassLower) any_lower = true;
    }
    // An abbreviation has stops at exactly the even positions counted from 1: "e.g." passes,
    // "etc." does not.
    if (pos % 2 == 1) {
      if (b == '.') abbrev = false;
    } else if (b != '.') {
      abbrev = false;
    }
    if (b == '.' && i != n - 1) stop_inside = true;
  }
  const bool final_stop = copy[n - 1] == '.';
  int flags = 0;
  bool skip_final = false;
  // A stop inside is regular only in such an abbreviation that also ends in a stop: "e.g" is
  // irregular. Its last stop belongs to the pattern and is not flagged a second time.
  if (stop_inside) {
    if (abbrev && final_stop) {
      flags = kCaseAbbrev;
      skip_final = true;
    } else {
      irregular = true;
    }
  }
  if (!skip_final && final_stop) flags += kCaseFinalStop;
  // Tested before the capitalised form, so a single capital such as "B" counts as upper case.
  if (!any_lower && capitals > 0) {
    flags += kCaseUpper;
  } else if (capitals == 1 && first_capital == 0) {
    flags += kCaseCapital;
  } else if (capitals == 0) {
    flags += kCaseLower;
  } else {
    irregular = true;
  }
  // Output.
  // Dutch writes its ligature byte as two letters and an irregular word holds
  // its typed form too: the folded form can reach three times the word.
  uint8_t folded[3 * kMaxFoldedOutput + 4];
  int o = 0;
  int fold_end = n;
  if (irregular && (flags & kCaseFinalStop)) fold_end = n - 1;
  for (int i = 0; i < fold_end; ++i) {
    uint8_t b = kAlphaLower[copy[i]];
    // Regular words lose their stops, which the flags hold: "e.g." folds to "eg". An irregular
    // word keeps its inner ones.
    if (b == '.' && !irregular) continue;
    if (lang == kDutch && b == kDutchIj) {
      folded[o++] = 'i';
      folded[o++] = 'j';
      continue;
    }
    folded[o++] = b;
  }
  if (irregular) {
    folded[o++] = kTypedFormMark;
    int typed_len = (flags & kCaseFinalStop) ? len - 1 : len;
    for (int i = 0; i < typed_len; ++i) folded[o++] = word[i];
    // Only the final stop outlives the change to irregular: "hOuse." becomes "house", the mark and
    // "hOuse", with the irregular and final-stop flags.
    flags = kCaseIrregular | (flags & kCaseFinalStop);
  }
  // The irregular form holds the word twice; refuse it when it would not fit.
  if (o + 1 > outsize) {
    SpellErrorPost(kErrWordTooLong, kLocLanguage);
    return -1;
  }
  std::memcpy(out, folded, o);
  out[o] = 0;
  return flags;
}

// Rebuilds the display form from a folded word and its flags. The output needs kDisplayMax bytes;
// a longer word is cut there.
void QMSPELL_undoflags(unsigned char* folded, int flags, unsigned char* out) {
  if (folded == nullptr || out == nullptr) return;
  const int lang = State().active_language;
  int o = 0;
  if (flags & kCaseIrregular) {
    for (const unsigned char* s = folded; *s != 0 && o < kDisplayMax - 2; ++s) out[o++] = *s;
    if (flags & kCaseFinalStop) out[o++] = '.';
    out[o] = 0;
    return;
  }
  if (flags == kCaseLower && lang != kSwissGerman && lang != kDutch) {
    // Lower case as folded: the bytes as they are.
    const size_t n = strnlen(reinterpret_cast<const char*>(folded), kDisplayMax - 5);
    std::memcpy(out, folded, n);
    out[n] = 0;
    return;
  }
  if ((flags & kCaseAbbrev) && (flags & kCaseFinalStop)) SpellErrorPost(kErrCaseFlags, kLocLanguage);
  const int c = flags & 3;
  // The limit leaves room for the three bytes a pass can write, such as two letters and a stop,
  // then a final stop and the zero.
  for (int i = 0; folded[i] != 0 && o < kDisplayMax - 5; ++i) {
    uint8_t b = folded[i];
    if ((c == kCaseCapital && i == 0) || c == kCaseUpper) b = kAlphaUpper[b];
    // Reverses the Swiss folding: byte 142 is shown as "Ae". The second letter stays small even in
    // a word of capitals.
    if (lang == kSwissGerman && IsUmlautCapital(b)) {
      out[o++] = b == 142 ? 'A' : b == 153 ? 'O' : 'U';
      b = 'e';
    } else if (lang == kDutch && (b == 'i' || b == 'I') && folded[i + 1] == 'j') {
      bool upper = b == 'I';
      // A capital i takes the j with it: capitalised "ijs" is shown as "IJs", or with the capital
      // ligature byte when bit 2 of the option is set.
      if (upper ? (g_dutch_ligature & 2) : (g_dutch_ligature & 1)) {
        out[o++] = upper ? kDutchIJ : kDutchIj;
        ++i;
        if (flags & kCaseAbbrev) out[o++] = '.';
        continue;
      }
      out[o++] = b;
      b = upper ? 'J' : 'j';
      ++i;
    }
    out[o++] = b;
    // A stop after each letter brings "eg" back to "e.g.".
    if (flags & kCaseAbbrev) out[o++] = '.';
  }
  if (flags & kCaseFinalStop) out[o++] = '.';
  out[o] = 0;
}
