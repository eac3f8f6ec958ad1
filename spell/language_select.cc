#include "spell/language_select.h"

#include <array>
#include <cstring>

#include "spell/alphabet.h"
#include "spell/block_cache.h"
#include "spell/compound.h"
#include "spell/english_rules.h"
#include "spell/error_ring.h"
#include "spell/language_data.h"
#include "spell/limits.h"
#include "spell/qmspell.h"
#include "spell/rules_french.h"
#include "spell/rules_romance.h"

namespace qmspell {
namespace {

// The shared return-0 routines every slot starts with.
int R0Compare(const uint8_t*, const uint8_t*) { return 0; }
int R0Word(const uint8_t*) { return 0; }
int R0() { return 0; }
int R0Lex(QmLex*) { return 0; }
int R0Filter(const uint8_t*, int) { return 0; }
int R0Keep(const uint8_t*, int, int) { return 0; }
int R0Ending(QmLex*, const uint8_t*) { return 0; }
int R0Class(int) { return 0; }

constexpr RuleSlots kReturnZeroSlots = {R0Compare, R0Word,   R0,      R0Lex,   R0Lex,    R0,
                                        R0Keep,    R0Ending, nullptr, nullptr, R0Filter, R0Class};

// The case flag values the matrix knows, in the order of its bit positions,
// and the row of each: bit n set when the entry flags at position n fit.
constexpr std::array<int, 11> kCaseValues = {1, 2, 3, 5, 6, 7, 9, 10, 11, 16, 20};
constexpr std::array<unsigned, 11> kCaseRows = {1, 3, 263, 9, 27, 319, 64, 192, 448, 512, 1536};

int CasePosition(int flags) {
  for (size_t i = 0; i < kCaseValues.size(); ++i)
    if (kCaseValues[i] == flags) return static_cast<int>(i);
  return -1;
}

CompoundTable g_compound = {{R0, R0, R0, R0, R0, R0, R0, R0, R0}};

// Column of the rule table by language: each language rule family puts its
// routines into the slots of its languages; the compounding languages write
// their entries into the one compound table.
void FillColumn(int code, RuleSlots* s) {
  *s = kReturnZeroSlots;
  if (GermanicFillColumn(code, s, &g_compound)) return;
  if (FrenchFillColumn(code, s)) return;
  if (code == kEnglish || code == kBritish) {
    s->separators = EnglishSeparators;
    return;
  }
  RomanceFillColumn(code, s);
}

}  // namespace

RuleSlots& SpellRules() {
  RuleSlots& r = State().rules;
  if (r.separators == nullptr) r = kReturnZeroSlots;  // zero at load: nothing selected yet
  return r;
}
CompoundTable& SpellCompoundTable() { return g_compound; }

bool SpellCaseFits(int word_flags, int entry_flags) {
  int row = CasePosition(word_flags), col = CasePosition(entry_flags);
  if (row < 0 || col < 0) {
    SpellErrorPost(kErrNotLoaded, kLocCase);
    return false;
  }
  return (kCaseRows[row] >> col) & 1u;
}

bool SpellCompoundingLanguage(int code) {
  switch (code) {
    case kGerman:
    case kSwedish:
    case kDanish:
    case kNorwegian:
    case kDutch:
    case kSwissGerman:
    case kNynorsk:
    case kFinnish:
      return true;
    default:
      return false;
  }
}

int SpellSuffixMatch(const uint8_t* word, const uint8_t* const* table, int data, SuffixMode mode) {
  if (word == nullptr || table == nullptr) return -1;
  const int n = static_cast<int>(std::strlen(reinterpret_cast<const char*>(word)));
  int found = -1;
  for (int i = 0; table[i] != nullptr; ++i) {
    const uint8_t* suffix = table[i] + data;
    int k = 0;
    int order = 0;  // the entry against the word's end: <0 before, >0 after
    for (; suffix[k] != 0; ++k) {
      if (k >= n - 1) {  // would reach the word's first letter
        order = 1;
        break;
      }
      const uint8_t w = word[n - 1 - k];
      if (suffix[k] != w) {
        order = suffix[k] < w ? -1 : 1;
        break;
      }
    }
    if (order > 0) break;
    if (order == 0) {
      found = i;
      if (mode == kSuffixFirst) return found;
    }
  }
  return found;
}

int SpellListLookup(const uint8_t* const* list, int data, const uint8_t* word) {
  if (list == nullptr || word == nullptr) return -1;
  uint8_t folded[kMaxFoldedOutput];
  if (QMSPELL_doflags(const_cast<uint8_t*>(word), folded, 32) < 0) return -1;
  if (uint8_t* mark = static_cast<uint8_t*>(std::memchr(folded, kTypedFormMark, sizeof folded))) *mark = 0;
  int count = 0;
  while (list[count] != nullptr) ++count;
  int lo = 0, hi = count - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const int cmp =
        std::strcmp(reinterpret_cast<const char*>(list[mid] + data), reinterpret_cast<const char*>(folded));
    if (cmp == 0) return mid;
    if (cmp < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return -1;
}

int SpellSelectLanguage(int code) {
  if (code < 1 || code > kLanguageCount) return -1;
  SpellState& st = State();
  if (!SpellBlockCacheEnsure()) return -1;
  if (st.phon[code] == nullptr) {
    SpellErrorPost(kErrNotLoaded, kLocLanguage);
    // Releasing writes back every dirty block first (and keeps the cache
    // when a write-back fails), so no user dictionary change is lost.
    SpellBlockCacheRelease();
    return -1;
  }
  st.active_phon = st.phon[code];
  st.active_language = code;
  FillColumn(code, &st.rules);
  return 0;
}

}  // namespace qmspell

using namespace qmspell;

int QMSPELL_setlanguage(int code) { return SpellSelectLanguage(code); }
int QMSPELL_setenglish() { return SpellSelectLanguage(kEnglish); }
int QMSPELL_setgerman() { return SpellSelectLanguage(kGerman); }
int QMSPELL_setfrench() { return SpellSelectLanguage(kFrench); }
int QMSPELL_setspanish() { return SpellSelectLanguage(kSpanish); }
int QMSPELL_setitalian() { return SpellSelectLanguage(kItalian); }
int QMSPELL_setbritish() { return SpellSelectLanguage(kBritish); }
int QMSPELL_setswedish() { return SpellSelectLanguage(kSwedish); }
int QMSPELL_setdanish() { return SpellSelectLanguage(kDanish); }
int QMSPELL_setnorwegian() { return SpellSelectLanguage(kNorwegian); }
int QMSPELL_setdutch() { return SpellSelectLanguage(kDutch); }
int QMSPELL_setportuguese() { return SpellSelectLanguage(kPortuguese); }
int QMSPELL_setbrazilian() { return SpellSelectLanguage(kBrazilian); }
int QMSPELL_setcanadian_french() { return SpellSelectLanguage(kCanadianFrench); }
int QMSPELL_setswiss_german() { return SpellSelectLanguage(kSwissGerman); }
int QMSPELL_setnynorsk() { return SpellSelectLanguage(kNynorsk); }
int QMSPELL_setfinnish() { return SpellSelectLanguage(kFinnish); }
