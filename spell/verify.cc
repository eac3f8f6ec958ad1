/*
 * Decides whether a word is acceptable by folding it into one global state and asking the sources
 * on the search path in order. AskSource collects the flags a source holds for the word, and
 * TestFlags matches them against the word's case flags. When no source held the word and it
 * contains an apostrophe or hyphen, the language's separators rule judges it part by part. The
 * part functions overwrite the same folded word and case flags, so calls must not overlap and
 * earlier values must be saved first.
 */
#include "spell/verify.h"

#include <cstring>
#include <vector>

#include "spell/core_lexicon.h"
#include "spell/error_ring.h"
#include "spell/language_select.h"
#include "spell/lexicon_file.h"
#include "spell/qmspell.h"
#include "spell/spell_state.h"
#include "spell/user_dict.h"
#include "spell/word_cache.h"
#include "spell/word_coding.h"

namespace qmspell {
namespace {

VerifyState g_verify;

constexpr int kUsageVerify = 2;
constexpr uint8_t kClassByteMin = 128;  // flag list bytes from here on are class bytes

bool LanguageFits(const SearchPathEntry& e, int active) { return e.language == 0 || e.language == active; }

// Fills `list` with the flags under which source `e` holds the folded word;
// false when a veto cache holds it with flag 0 (the whole lookup fails).
bool AskSource(const SearchPathEntry& e, std::vector<uint8_t>* list) {
  VerifyState& v = g_verify;
  list->clear();
  switch (e.kind) {
    case kSourceCache: {
      // A negative answer means not held and leaves the list empty. Flag 0 is a real hit: it
      // enters the list, or ends the lookup when the source has kUseVeto.
      int f = CacheLookup(*static_cast<QmCache*>(e.source), v.folded);
      if (f == 0 && (e.usage & kUseVeto)) return false;
      if (f >= 0) list->push_back(static_cast<uint8_t>(f));
      break;
    }
    case kSourceCore:
      if (!(v.case_flags & kCaseIrregular) && v.folded_len <= kCoreMaxLength) {
        int f = CoreLexiconLookup(*static_cast<QmCoreLex*>(e.source), v.folded);
        if (f != 0) list->push_back(static_cast<uint8_t>(f));
      }
      break;
    case kSourceLexicon:
      LexiconLookupWord(*static_cast<QmLex*>(e.source), v.folded, list);
      break;
    case kSourceUserDict: {
      // Tested before it is cut to its low byte: a value of 258 counts as held, with flag 2. A
      // damaged dictionary answers 0 and is passed over.
      int value = UserDictLookup(*static_cast<QmClam*>(e.source), v.folded);
      if (value != 0) list->push_back(static_cast<uint8_t>(value & 0xFF));
      break;
    }
    default:
      break;
  }
  return true;
}

// Tests the flag list against the word's case flags. 1 with *result set when
// a flag fits (or the match is vetoed, *result 0), 0 when none fits, -1 when
// a veto source refuses the word.
int TestFlags(const SearchPathEntry& e, const std::vector<uint8_t>& list, int* result, int extra) {
  VerifyState& v = g_verify;
  SpellState& st = State();
  // Found in a pass of its own, because it may stand anywhere in the list and lexicon_veto needs
  // it at the first fitting flag.
  v.class_byte = 0;
  for (uint8_t f : list)
    if (f >= kClassByteMin) {
      v.class_byte = f;
      break;
    }
  for (uint8_t f : list) {
    if (f >= kClassByteMin) continue;
    v.matched_flag = f;
    // For a source of kind 2, a fitting flag 5 gives 2 * 256 + 5 = 517, or 4613 when the word was
    // found loosely.
    if (SpellCaseFits(v.case_flags, f)) {
      if (e.kind == kSourceLexicon && extra == 0 && SpellRules().lexicon_veto(v.class_byte) != 0) {
        *result = 0;
        return 1;
      }
      *result = e.kind * 256 + f + (st.found_loosely ? kFoundAccentVariant : 0) + extra;
      return 1;
    }
    // In a veto source the first flag that does not fit ends the lookup; later flags are not
    // tried.
    if (e.usage & kUseVeto) return -1;
  }
  return 0;
}

int FoldPart(const uint8_t* part) {
  VerifyState& v = g_verify;
  int flags = QMSPELL_doflags(const_cast<uint8_t*>(part), v.folded, SpellVerifyLimit());
  // On failure the folded word is emptied, so a part folded earlier cannot be looked up in its
  // place.
  if (flags < 0) {
    v.case_flags = 0;
    v.folded[0] = 0;
    v.folded_len = 0;
    return 0;
  }
  v.case_flags = flags;
  v.folded_len = static_cast<int>(std::strlen(reinterpret_cast<char*>(v.folded)));
  return 1;
}

}  // namespace

VerifyState& SpellVerifyState() { return g_verify; }

int SpellVerifyLimit() {
  return SpellCompoundingLanguage(State().active_language) ? kVerifyLongWord : kVerifyWord;
}

int SpellWordPrepare(const uint8_t* word) {
  VerifyState& v = g_verify;
  std::memset(v.status, 0, sizeof v.status);
  if (!FoldPart(word)) return 0;
  size_t n = std::strlen(reinterpret_cast<const char*>(word));
  std::memcpy(v.typed, word, n + 1);  // folding refused anything longer than the typed copy
  return 1;
}

int SpellLookup(int kinds) {
  SpellState& st = State();
  VerifyState& v = g_verify;
  const int active = st.active_language;
  bool held_outside_cache = false;
  static std::vector<uint8_t> list;  // one state, one thread: reused between calls
  list.reserve(kMaxFlags);
  for (int i = 0; i < st.path_count; ++i) {
    const SearchPathEntry& e = st.path[i];
    if (!LanguageFits(e, active) || !(e.usage & v.usage_mask)) continue;
    if (!(e.kind & kinds)) continue;
    st.found_loosely = 0;
    if (!AskSource(e, &list)) return 0;
    if (list.empty()) continue;
    // Set before the flags are tested, so it also records a source that held the word but refused
    // its case. QMSPELL_isword then skips the separators rule.
    v.matched_source = e.id;
    if (e.kind != kSourceCache) held_outside_cache = true;
    int result = 0;
    int r = TestFlags(e, list, &result, 0);
    if (r < 0) return 0;
    if (r > 0) return result;
  }
  if (!(kinds & kLookupSecondWalk) || held_outside_cache || (v.case_flags & (kCaseIrregular | kCaseAbbrev)))
    return 0;
  const int extra = SpellCompoundingLanguage(active) ? kFoundCompound : kFoundSecondWalk;
  for (int i = 0; i < st.path_count; ++i) {
    const SearchPathEntry& e = st.path[i];
    if (!LanguageFits(e, active) || !(e.usage & v.usage_mask) || e.kind != kSourceLexicon) continue;
    st.found_loosely = 0;
    int f = SpellRules().compound(static_cast<QmLex*>(e.source));
    if (f == 0) continue;
    list.assign(1, static_cast<uint8_t>(f));
    int result = 0;
    int r = TestFlags(e, list, &result, extra);
    if (r < 0) return 0;
    if (r > 0) {
      v.matched_source = -1;
      return result;
    }
  }
  return 0;
}

int SpellCheckPart(int start) {
  VerifyState& v = g_verify;
  v.status[start] = kStatusFound;
  if (!FoldPart(v.typed + start) || SpellLookup(kLookupAll) == 0) {
    v.status[start] |= kStatusWrong;
    return 1;
  }
  return 0;
}

int SpellCheckBeforeApostrophe(int start, int apostrophe, int (*rule)(const uint8_t* after)) {
  VerifyState& v = g_verify;
  v.status[start] = kStatusBeforeApostrophe;
  const uint8_t saved = v.typed[apostrophe];
  v.typed[apostrophe] = 0;
  FoldPart(v.typed + start);
  int answer = rule(v.typed + apostrophe + 1);
  // An answer of 3 leaves status 130 at the start and 131 at the apostrophe.
  if (answer & 1) v.status[start] |= kStatusWrong;
  v.typed[apostrophe] = saved;
  v.status[apostrophe] = kStatusJoiner | ((answer & 2) ? kStatusWrong : 0);
  return answer;
}

// For "well-known", start 0 cuts at 4 and returns 4; start 5 puts that hyphen back and returns 10.
// An empty part marks the hyphen before it wrong, or position 0 at the start of the word, which
// must happen after the joiner status is stored there.
int SpellNextHyphenPart(int start) {
  VerifyState& v = g_verify;
  if (start > 0) {
    v.typed[start - 1] = '-';
    v.matched_source = -1;
  }
  int end = start;
  while (end < kVerifyLongWord - 1 && v.typed[end] != 0 && v.typed[end] != '-') ++end;
  if (v.typed[end] == '-') {
    v.status[end] = kStatusJoiner;
    v.typed[end] = 0;
  }
  if (end == start) v.status[start > 0 ? start - 1 : 0] |= kStatusWrong;
  return end;
}

}  // namespace qmspell

using namespace qmspell;

int QMSPELL_isword(unsigned char* word) {
  VerifyState& v = g_verify;
  v.usage_mask = kUsageVerify;
  v.matched_source = -1;
  v.matched_flag = 0;
  if (word == nullptr || !SpellWordPrepare(word)) return 0;
  int result = SpellLookup(kLookupAll);
  if (result == 0 && v.matched_source == -1 && !(v.case_flags & kCaseAbbrev)) {
    if (std::strchr(reinterpret_cast<char*>(v.typed), '\'') == nullptr &&
        std::strchr(reinterpret_cast<char*>(v.typed), '-') == nullptr) {
      v.status[0] = kStatusFound | kStatusWrong;
      return 0;
    }
    // Saved because the rule folds the parts into the same state.
    const int case_flags = v.case_flags;
    int answer = SpellRules().separators();
    v.matched_source = -1;
    if (answer == 0) return 0;
    return answer | case_flags | kFoundSeparators;
  }
  v.status[0] = result != 0 ? kStatusFound : kStatusFound | kStatusWrong;
  return result;
}
