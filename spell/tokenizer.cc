/*
 * Splits host text into tokens one character at a time and then describes each token in a series
 * of answers, each a code with a span of the text. The host initialises the TOKEN, feeds
 * characters until one completes a token, then asks for descriptions until the done code, after
 * which feeding may resume. Between calls the TOKEN holds everything: a state letter saying where
 * to resume, and pointers that become indexes while a call runs. Letter states check punctuation,
 * numbers and words against language tables and the verifier, whose per-byte marks later drive the
 * walk through a word's parts.
 */
#include "spell/tokenizer.h"

#include <algorithm>
#include <cstring>

#include "spell/alphabet.h"
#include "spell/error_ring.h"
#include "spell/language_data.h"
#include "spell/language_select.h"
#include "spell/qmspell.h"
#include "spell/rule_lists.h"
#include "spell/rules_romance.h"
#include "spell/spell_state.h"
#include "spell/text_env.h"
#include "spell/verify.h"
#include "spell/word_coding.h"

namespace qmspell {
namespace {

// One below 'A', so the collecting state cannot be mistaken for a description state, which is
// stored as its letter.
constexpr uint8_t kCollecting = 64;
// The high bit of a mark byte. The lower bits hold a separate small code, so states Q and T mask
// this bit off before comparing.
constexpr uint8_t kMarkWrong = 128;
// Matches the 32 bytes that Mark can see; PartCode cannot judge a longer span from its marks and
// calls it wrong.
constexpr int kPartSpanMax = 32;
// A non-zero verifier result must carry one of these bits before the word hook is told about it.
constexpr int kWordHookBits = 1024 | 2048;

bool IsLetter(uint8_t c) { return AlphaIsLetter(c); }
bool IsDigit(uint8_t c) { return (kAlphaClass[c] & kClassDigit) != 0; }
bool IsLower(uint8_t c) { return (kAlphaClass[c] & kClassLower) != 0; }

// Working positions of a description, as text indexes (-1: none).
struct Ctx {
  TOKEN* t;
  const QmDetEnv* env;
  int lang;
  int len;
  // S and E bound the span being reported. A is usually the end of the word part, while B and
  // split are inner boundaries whose role changes by state: G puts the opening bracket in B and
  // the closing one in split, but WordRules uses A and B for the two ends of a core.
  int S, E, A, B, split;
};

// An index equal to len is accepted because end positions point one past the last character. Null
// and pointers outside the text give the caller's default.
int Index(const TOKEN* t, const unsigned char* p, int len, int none) {
  if (p == nullptr) return none;
  long d = p - t->text;
  return d < 0 || d > len ? none : static_cast<int>(d);
}

// B alone defaults to -1, because a missing B means "no bracket" to H. The others default to the
// start or end of the text, so they can be used as bounds without a test.
Ctx Load(TOKEN* t) {
  Ctx c{t, TextEnvFor(t->language), t->language, 0, 0, 0, 0, -1, 0};
  c.len = static_cast<int>(strnlen(reinterpret_cast<char*>(t->text), kTokenBuffer - 1));
  c.S = Index(t, t->s, c.len, 0);
  c.E = Index(t, t->e, c.len, c.len);
  c.A = Index(t, t->a, c.len, c.len);
  c.B = Index(t, t->b, c.len, -1);
  c.split = Index(t, t->split, c.len, c.len);
  return c;
}

// Mirrors Load: -1 is kept as a null pointer, which is how a missing B survives until the next
// call.
void Store(const Ctx& c) {
  auto at = [&](int i) { return i < 0 ? nullptr : c.t->text + std::clamp(i, 0, c.len); };
  c.t->s = at(c.S);
  c.t->e = at(c.E);
  c.t->a = at(c.A);
  c.t->b = at(c.B);
  c.t->split = at(c.split);
}

// Marks are counted from mark_base, the start of the piece last verified by state E, and not from
// the start of the text. Outside the 32 stored bytes a position reads as unmarked.
uint8_t Mark(const Ctx& c, int pos) {
  int i = pos - c.t->mark_base;
  return i >= 0 && i < 32 ? c.t->marks[i] : 0;
}

// Must run right after the verification it belongs to, since a further WordTest runs the verifier
// again and its shared status may change.
void CopyMarks(Ctx& c) { std::memcpy(c.t->marks, SpellVerifyState().status, sizeof c.t->marks); }

const unsigned char* const* Table(const Ctx& c, int t) {
  return c.env == nullptr ? nullptr : c.env->table[t];
}

// Ending match over text[from, to): the last entry (after `skip` flag bytes)
// that matches the end completely, comparing from the last byte; the search
// stops at the first entry whose byte is above the text's. With `exact` the
// entry must cover the whole span. The entry's index, or -1.
int EndMatch(const Ctx& c, int table, int skip, int from, int to, bool exact) {
  // The early stop needs the list sorted by its entries read backwards. An entry then precedes
  // longer ones with the same ending, so the last match is the longest: with entries "d" and "ed",
  // the text "walked" matches both and the index of "ed" is returned.
  const unsigned char* const* list = Table(c, table);
  if (list == nullptr) return -1;
  const unsigned char* text = c.t->text;
  int found = -1;
  for (int i = 0; list[i] != nullptr; ++i) {
    const unsigned char* e = list[i];
    if (std::strlen(reinterpret_cast<const char*>(e)) < static_cast<size_t>(skip)) continue;
    e += skip;
    int k = 0;
    bool stop = false;
    for (; e[k] != 0; ++k) {
      // An entry longer than the span fails without ending the search, because it says nothing
      // about the sort order of those after it.
      if (to - 1 - k < from) break;
      const uint8_t tb = text[to - 1 - k];
      if (e[k] != tb) {
        stop = e[k] > tb;
        break;
      }
    }
    if (stop) break;
    if (e[k] == 0 && (!exact || k == to - from)) found = i;
  }
  return found;
}

// Start match: the length of the first entry that starts text[from, to)
// (through the lower-case map), or 0.
int StartMatch(const Ctx& c, int table, int from, int to) {
  const unsigned char* const* list = Table(c, table);
  if (list == nullptr) return 0;
  // The first match wins, so list order matters. With "(" listed before "((", the text "((a" gives
  // 1, and an opening test for two bytes would then fail.
  for (int i = 0; list[i] != nullptr; ++i) {
    const unsigned char* e = list[i];
    int k = 0;
    while (e[k] != 0 && from + k < to && kAlphaLower[e[k]] == kAlphaLower[c.t->text[from + k]]) ++k;
    if (e[k] == 0 && k > 0) return k;
  }
  return 0;
}

// Here x is the number of bytes before the word. The matched entry may be longer than x but must
// cover at least that much; no leading bytes at all is fine.
bool OpeningTest(const Ctx& c, int x) {
  if (x <= 0) return true;
  int k = StartMatch(c, kOpening, 0, c.len);
  return k > 0 && k >= x;
}

// The bytes after x must equal one table entry completely; the first byte of an entry is a flag,
// hence the skip of 1.
bool ClosingTest(Ctx& c, int x) {
  if (x >= c.len) return true;
  int i = EndMatch(c, kClosing, 1, x, c.len, true);
  if (i < 0) return false;
  // This sets the flag for the next token but does not clear it. State H, NumberTest and
  // PunctuationTest clear it before the closing punctuation is looked at.
  if (Table(c, kClosing)[i][0] & kClosingEndsSentence) c.t->sentence_start = 1;
  return true;
}

// Verifies text[s, x) and tells the word-added hook about words found in
// lexicon files, user dictionaries or by the separator rules, and refused ones.
// With `final_accent` an Italian span ending in an apostrophe is checked
// with that apostrophe standing for an accent (po' for poco, perche'), and
// the hook is not told about it.
int WordTest(Ctx& c, int s, int x, bool final_accent = false) {
  // An empty or over-long span counts as not found, and the hook hears nothing of it.
  if (s >= x || x - s >= SpellVerifyLimit()) return 0;
  unsigned char* text = c.t->text;
  const bool accent = final_accent && c.lang == kItalian && text[x - 1] == '\'';
  const unsigned char saved = text[x];
  // The verifier reads a zero-terminated word, so the byte after the span is cut off for the call
  // and put back at once; later states still need it as punctuation or as the next part.
  text[x] = 0;
  if (accent) ItalianSetApostropheAccent(1);
  const int r = QMSPELL_isword(text + s);
  // The switch outlives the call, so leaving it set would change how later words are verified.
  if (accent) ItalianSetApostropheAccent(0);
  text[x] = saved;
  const VerifyState& v = SpellVerifyState();
  auto hook = reinterpret_cast<TokWordAddedHook>(State().word_added_hook);
  if (!accent && v.case_flags != 0 && hook != nullptr && (r == 0 || (r & kWordHookBits))) {
    const int flag =
        (r & (kFoundAccentVariant | kFoundSecondWalk | kFoundCompound)) ? v.case_flags : v.matched_flag;
    // The hook gets a local copy, so the word it sees stays the same even if the verifier's shared
    // state changes while it runs.
    uint8_t folded[kMaxFoldedOutput];
    std::memcpy(folded, v.folded, sizeof folded);
    hook(folded, flag, r);
  }
  return r;
}

// For words assembled from separate pieces of the text, where WordTest cannot be used in place. It
// does not call the word hook. The local array relies on SpellVerifyLimit() being no larger than
// kVerifyLongWord.
int BytesTest(const unsigned char* bytes, int n) {
  if (n <= 0 || n >= SpellVerifyLimit()) return 0;
  unsigned char word[kVerifyLongWord];
  std::memcpy(word, bytes, n);
  word[n] = 0;
  return QMSPELL_isword(word);
}

// The repeated-word test over the whole text; false when the token repeats
// the previous word.
bool RepeatedTest(Ctx& c, bool clean) {
  TOKEN* t = c.t;
  unsigned char copy[kTokenBuffer];
  int n = 0;
  for (int i = 0; i < c.len; ++i) {
    const uint8_t b = t->text[i];
    if (!clean) {
      copy[n++] = b;
    } else if (IsLetter(b) || IsDigit(b)) {
      copy[n++] = IsLetter(b) ? kAlphaLower[b] : b;
    }
  }
  copy[n] = 0;
  // The first token of a sentence is not reported as a repeat, but it is still remembered for the
  // next comparison.
  if (!t->sentence_start) {
    // Returning before the copy below keeps the earlier word in previous, so a lone comma does not
    // hide a repeat across it.
    if (n == 1 && std::strchr("!\",.?", copy[0]) != nullptr) return true;
    if (n > 0 && std::strcmp(reinterpret_cast<char*>(copy), reinterpret_cast<char*>(t->previous)) == 0) {
      // Forgetting the word means a third copy starts afresh: in "the the the" the second is
      // reported and the third is stored as new.
      t->previous[0] = 0;
      return false;
    }
  }
  std::memcpy(t->previous, copy, n + 1);
  return true;
}

bool PunctuationTest(Ctx& c) {
  // Accepts a lone mark that the active language classes as such, or a whole text the verifier
  // knows as a word. A lone '!', '.' or '?' also starts a new sentence and forgets the previous
  // word.
  TOKEN* t = c.t;
  t->sentence_start = 0;
  const QmPhon* phon = State().active_phon;
  if (c.len == 1 && phon != nullptr && (phon->cls[t->text[0]] & kLangLonePunct)) {
    if (std::strchr("!.?", t->text[0]) != nullptr) {
      t->sentence_start = 1;
      t->previous[0] = 0;
    }
    return true;
  }
  return WordTest(c, 0, c.len) != 0;
}

// Looks the word S..A up without its last letter in the language's elision
// list (French: a word starting "la" or ending in "e"; Italian: one ending
// in a vowel a, e, i or o) and notes the entry's mask as the elision code.
void NoteElision(Ctx& c) {
  const uint8_t* list = SpellRules().elision_list;
  const int n = c.A - c.S;
  // The lower bound of two keeps the w[1] read below inside the word and leaves at least one
  // letter to look up.
  if (list == nullptr || n < 2 || n >= kVerifyWord) return;
  const unsigned char* w = c.t->text + c.S;
  const uint8_t last = kAlphaLower[w[n - 1]];
  bool candidate = false;
  if (c.lang == kItalian) {
    // The zero test is needed because strchr also finds the terminating zero of its string.
    candidate = last != 0 && std::strchr("aeio", last) != nullptr;
  } else {
    candidate = last == 'e' || (kAlphaLower[w[0]] == 'l' && kAlphaLower[w[1]] == 'a');
  }
  if (!candidate) return;
  uint8_t word[kVerifyWord];
  std::memcpy(word, w, n - 1);
  word[n - 1] = 0;
  // The key is the word less its last letter, so "una" is looked up as "un". With no entry the
  // elision code stays as it was, which is why state W clears it first.
  const int mask = RuleListLookup(list, word);
  if (mask > 0) c.t->elision = static_cast<uint8_t>(mask);
}

// Relies on each "wrong" code being numbered directly after its "correct" one: the result is base
// when no byte of S..E carries the wrong bit, otherwise base + 1.
int PartCode(const Ctx& c, int base) {
  if (c.E - c.S > kPartSpanMax) return base + 1;
  for (int i = c.S; i < c.E; ++i)
    if (Mark(c, i) & kMarkWrong) return base + 1;
  return base;
}

// Judges the piece by its first byte alone, so S must already be at the piece's start.
int SingleCode(const Ctx& c) { return (Mark(c, c.S) & kMarkWrong) ? kTokMisspelt : kTokPartCorrect; }

bool FrenchOrItalian(int lang) { return lang == kFrench || lang == kCanadianFrench || lang == kItalian; }

// The resume letter is what the next description call starts from; S and E must be set to the span
// being reported before the call ends.
int Answer(Ctx& c, int code, char resume) {
  c.t->state = static_cast<uint8_t>(resume);
  return code;
}

// The number test, from the token's first digit.
int NumberTest(Ctx& c, char* next) {
  TOKEN* t = c.t;
  const unsigned char* text = t->text;
  if (!RepeatedTest(c, true)) return Answer(c, kTokRepeated, 'C');
  t->sentence_start = 0;
  const uint8_t decimal = c.env->decimal, thousands = c.env->thousands;
  int first = -1, last = -1;
  for (int i = 0; i < c.len; ++i)
    if (IsDigit(text[i])) {
      if (first < 0) first = i;
      last = i;
    }
  // st records the separators so far: 0 none, 1 and 4 one and two hyphens, 5 and 6 one and two
  // slashes, 2 a colon, 3 a decimal mark, 7 thousands marks, -1 no valid form. run counts digits
  // since the last separator. For "12-5-98", st goes 0, 1, 4 and run ends at 2, which gives a
  // date.
  int st = 0, run = 0;
  bool separator = false;
  for (int p = first; p <= last; ++p) {
    const uint8_t ch = text[p];
    if (IsDigit(ch)) {
      ++run;
      continue;
    }
    // Reading p - 1 is in range because p starts on a digit, so a separator is reached no earlier
    // than first + 1. The test refuses a separator directly after a thousands mark.
    const bool plain_before = text[p - 1] != thousands;
    int ns = -1;
    if (ch == decimal) {
      ns = plain_before && (st == 0 || st == 7) ? 3 : -1;
      separator = true;
    } else if (ch == thousands) {
      ns = plain_before && (st == 0 || st == 7) ? 7 : -1;
      separator = true;
    } else if (st == 0 && ch == '-') {
      ns = 1;
    } else if (st == 0 && ch == '/') {
      ns = 5;
    } else if (st == 0 && ch == ':') {
      // A colon needs one or two digits before it, so "1:30" is a time and "100:30" is not.
      ns = run < 3 ? 2 : -1;
    } else if (st == 1 && ch == '-' && (run == 1 || run == 2)) {
      ns = 4;
    } else if (st == 5 && ch == '/' && (run == 1 || run == 2)) {
      ns = 6;
    }
    st = ns;
    run = 0;
    if (st < 0) break;
  }
  int start = first, end = last + 1, code = -1;
  const bool short_run = run == 1 || run == 2;
  if (st == 1 || st == 4 || st == 5 || st == 6) {
    code = short_run ? kTokDate : -1;
  } else if (st == 2) {
    code = short_run ? kTokTime : -1;
  } else if (st >= 0) {
    // A leading decimal mark belongs to the number: in ".5" the first digit is at 1 and start
    // moves back to 0. It also counts as a separator for the suffix flags below.
    if (start > 0 && text[start - 1] == decimal) {
      --start;
      separator = true;
    }
    // The prefix must end exactly where the number starts, so start has to include a leading
    // decimal mark by now.
    int prefix = EndMatch(c, kNumberPrefixes, 0, 0, start, false);
    if (prefix >= 0)
      start -=
          static_cast<int>(std::strlen(reinterpret_cast<const char*>(Table(c, kNumberPrefixes)[prefix])));
    if (const unsigned char* const* suffixes = Table(c, kNumberSuffixes)) {
      for (int i = 0; suffixes[i] != nullptr; ++i) {
        const unsigned char* e = suffixes[i];
        const uint8_t flag = e[0];
        if (flag == 0) continue;
        // After its flag byte an entry holds the digits the number must end in, then the suffix.
        // An entry with digits "1" and suffix "st" fits "21st": the "1" matches at index 1, "st"
        // at index 2, and end moves from 2 to 4.
        const unsigned char* digits = e + 1;
        int nd = 0;
        while (IsDigit(digits[nd])) ++nd;
        const unsigned char* suffix = digits + nd;
        const int ns = static_cast<int>(std::strlen(reinterpret_cast<const char*>(suffix)));
        if (ns == 0 || nd > end - first || end + ns > c.len) continue;
        if (std::memcmp(text + end - nd, digits, nd) != 0) continue;
        if (std::memcmp(text + end, suffix, ns) != 0) continue;
        // A refused entry does not end the search; a later entry may still extend the number.
        if ((flag & kSuffixNeverTaken) || ((flag & kSuffixNotAfterSeparator) && separator)) continue;
        end += ns;
        break;
      }
    }
    code = kTokNumber;
  }
  // A recognised form counts only if everything outside it is acceptable punctuation. An elision
  // noted by the word before is dropped, since a number now stands between it and the next word.
  if (code > 0 && OpeningTest(c, start) && ClosingTest(c, end)) {
    c.S = start;
    c.E = end;
    t->elision = 0;
    return Answer(c, code, 'F');
  }
  // Catches digit groups that are no date: "555-1234" leaves st at 1 with a run of 4, so code is
  // -1, yet the text is just digits and inner hyphens.
  bool joined = c.len > 0 && text[0] != '-' && text[c.len - 1] != '-';
  for (int i = 0; i < c.len && joined; ++i) joined = IsDigit(text[i]) || text[i] == '-';
  c.S = 0;
  c.E = c.len;
  if (joined) return Answer(c, kTokDigitsHyphens, 'F');
  if (PunctuationTest(c)) {
    *next = 'C';
    return -1;
  }
  return Answer(c, kTokBadPunct, 'C');
}

bool HasByte(const Ctx& c, int from, int to, uint8_t b) {
  for (int i = std::max(0, from); i < std::min(to, c.len); ++i)
    if (c.t->text[i] == b) return true;
  return false;
}

// The word rules of state E after the span S..E was tested.
int WordRules(Ctx& c, char* next) {
  TOKEN* t = c.t;
  unsigned char* text = t->text;
  // A single following stop is verified with the word first, so that an abbreviation such as
  // "etc." can match with its stop.
  const int x = c.E < c.len && text[c.E] == '.' ? c.E + 1 : c.E;
  const int r = WordTest(c, c.S, x);
  const VerifyState& v = SpellVerifyState();
  // Moves E past the stop when the matched entry needs it, judged by its flags or by a stop at the
  // end of the folded form before any typed-form mark. Otherwise the stop stays outside the word
  // for the closing test. It reads the shared verifier state, so it must run before another
  // WordTest.
  auto take_stop = [&] {
    const char* folded = reinterpret_cast<const char*>(v.folded);
    const char* mark = std::strchr(folded, kTypedFormMark);
    const size_t fl = mark != nullptr ? static_cast<size_t>(mark - folded) : std::strlen(folded);
    const bool ends_stop = fl > 0 && folded[fl - 1] == '.';
    if (((v.matched_flag & (kCaseFinalStop | kCaseAbbrev)) || ends_stop) && x > c.E) c.E = x;
  };
  if (r != 0 && !(r & (kFoundSecondWalk | kFoundCompound))) {
    // A plain known word gives no answer of its own; the states run on from V.
    take_stop();
    *next = 'V';
    return -1;
  }
  if (r != 0) {
    take_stop();
    CopyMarks(c);
    return Answer(c, SpellCompoundingLanguage(c.lang) ? kTokCompoundWord : kTokRuleWord, 'U');
  }
  t->elision = 0;
  // Copied now because the WordTest calls below verify other spans, while states U and Q need the
  // marks of the whole word.
  CopyMarks(c);
  c.A = x;
  switch (c.lang) {
    case kSpanish:
    case kNorwegian:
    case kPortuguese:
    case kBrazilian:
    case kNynorsk:
      return Answer(c, kTokMisspelt, 'V');
    case kItalian:
    case kSwedish:
    case kDanish:
      // State G ended the word at its last letter or digit, so a final apostrophe lies just
      // outside the span. On success it is taken into the word and the closing test starts after
      // it.
      if (c.E < c.len && text[c.E] == '\'' && WordTest(c, c.S, c.E + 1, true) != 0) {
        ++c.E;
        *next = 'V';
        return -1;
      }
      if (c.lang != kItalian) return Answer(c, kTokMisspelt, 'V');
      break;
    default:
      break;
  }
  // A word with a hyphen or apostrophe is described part by part from its marks; the leading and
  // trailing forms are not tried on it.
  if (HasByte(c, c.S, c.E, '-') || HasByte(c, c.S, c.E, '\'')) {
    *next = 'U';
    return -1;
  }
  const int trailing = EndMatch(c, kTrailingForms, 0, c.S, c.E, false);
  const int tl =
      trailing < 0
          ? 0
          : static_cast<int>(std::strlen(reinterpret_cast<const char*>(Table(c, kTrailingForms)[trailing])));
  // The cuts are tried in order: trailing form, leading form, then both. The first remainder that
  // verifies becomes the core A..B for states I, J and K, while S..E still spans the whole word.
  const int k = StartMatch(c, kLeadingForms, c.S, c.E);
  if (tl > 0 && c.E - tl > c.S && WordTest(c, c.S, c.E - tl, true) != 0) {
    c.A = c.S;
    c.B = c.E - tl;
    return Answer(c, kTokFormsCut, 'I');
  }
  if (k == 0) return Answer(c, kTokMisspelt, 'V');
  if (c.S + k < c.E && WordTest(c, c.S + k, c.E) != 0) {
    c.A = c.S + k;
    c.B = c.E;
    return Answer(c, kTokFormsCut, 'I');
  }
  if (tl == 0) return Answer(c, kTokMisspelt, 'V');
  if (c.S + k < c.E - tl && WordTest(c, c.S + k, c.E - tl) != 0) {
    c.A = c.S + k;
    c.B = c.E - tl;
    return Answer(c, kTokFormsCut, 'I');
  }
  return Answer(c, kTokMisspelt, 'V');
}

// Runs the states from the token's current one until one answers.
int Run(Ctx& c) {
  TOKEN* t = c.t;
  unsigned char* text = t->text;
  char state = static_cast<char>(t->state);
  // The limit guards against a cycle of states that never answers; running out of steps gives an
  // error.
  for (int step = 0; step < kTokenMaxSteps; ++step) {
    char next = 0;
    int code = -1;
    switch (state) {
      case 'A': {
        int n = t->count;
        while (n > 0 && t->raw[n - 1] <= ' ') --n;
        t->count = static_cast<uint8_t>(n);
        c.len = 0;
        for (int i = 0; i < n && c.len < kTokenBuffer - 1; ++i)
          if (t->raw[i] > kSkipByteMax) text[c.len++] = t->raw[i];
        text[c.len] = 0;
        c.S = 0;
        c.E = c.len;
        c.B = -1;
        c.split = c.len;
        c.A = c.len;
        if (c.len == 0) {
          next = 'C';
          break;
        }
        int p = -1;
        bool digit = false;
        for (int i = 0; i < c.len; ++i) {
          digit = digit || IsDigit(text[i]);
          if (p < 0 && IsLetter(text[i])) p = i;
        }
        // One digit anywhere hands the whole token to the number test, letters included.
        if (digit) {
          code = NumberTest(c, &next);
          break;
        }
        if (p < 0) {
          if (!RepeatedTest(c, false)) return Answer(c, kTokRepeated, 'C');
          if (PunctuationTest(c)) {
            next = 'C';
            break;
          }
          return Answer(c, kTokBadPunct, 'C');
        }
        if (!RepeatedTest(c, true)) return Answer(c, kTokRepeated, 'C');
        // One letter followed by ')' or '.', such as "b)", is reported as a label first. The next
        // call goes on to describe it as an ordinary word unless the host skips.
        if (p == 0 && text[0] < 128 && c.len == 2 && (text[1] == ')' || text[1] == '.')) {
          c.E = 1;
          return Answer(c, kTokListLabel, 'G');
        }
        c.S = p;
        next = 'G';
        break;
      }
      case 'C':
        c.S = 0;
        c.E = c.len;
        // The end of the text takes two calls: the first reports it and clears the flag, the next
        // gives the done code and returns the token to idle.
        if (t->end_of_text) {
          t->end_of_text = 0;
          return Answer(c, kTokEndOfText, 'C');
        }
        return Answer(c, kTokDone, 'B');
      // Finds the end of the word and a bracketed part inside it. For "word(s)", A starts at 6,
      // then B = 4, split = 6 and A grows to 7. For "(s)he", S moves back from 1 to 0, B = 0 and
      // split = 2. In "(word)" the brackets lie outside S..A, so they remain punctuation.
      case 'G': {
        c.A = c.S;
        for (int i = c.len - 1; i >= c.S; --i)
          if (IsLetter(text[i]) || IsDigit(text[i])) {
            c.A = i + 1;
            break;
          }
        c.B = -1;
        c.split = c.A;
        for (int q = c.S; q < c.A; ++q) {
          if (text[q] == '(') {
            bool letters = false;
            for (int r = q + 1; r <= c.A && r < c.len; ++r) {
              if (text[r] == ')' && letters) {
                c.B = q;
                c.split = r;
                if (r == c.A) c.A = r + 1;
                break;
              }
              letters = letters || IsLetter(text[r]);
            }
            break;
          }
          if (text[q] == ')') {
            if (c.S > 0 && text[c.S - 1] == '(') {
              --c.S;
              c.B = c.S;
              c.split = q;
            }
            break;
          }
        }
        // State H takes the word's start from E, so E is set whether or not the opening
        // punctuation is accepted.
        c.E = c.S;
        if (OpeningTest(c, c.S)) {
          next = 'H';
          break;
        }
        c.S = 0;
        return Answer(c, kTokPunctBefore, 'H');
      }
      case 'H': {
        char after;
        if (c.B >= 0) {
          // Steps over an opening bracket so that the sentence-start test sees the letter; state L
          // moves S back to B.
          if (c.E < c.len && text[c.E] == '(') ++c.E;
          c.S = c.E;
          after = 'L';
        } else {
          // B remembers the word's start, because the elision answer below widens S..E to the
          // whole token. State D reads the start back from B.
          c.B = c.E;
          c.S = c.E;
          after = FrenchOrItalian(c.lang) ? 'W' : 'D';
        }
        if (t->sentence_start) {
          t->sentence_start = 0;
          if (c.S < c.len && IsLower(text[c.S])) {
            c.E = c.S + 1;
            return Answer(c, kTokLowerAtStart, after);
          }
        }
        // Uses the code left by the previous word, so it has to run before state W clears it. The
        // text is cut at A for the test and restored.
        if (after == 'W' && t->elision != 0) {
          const unsigned char saved = text[c.A];
          text[c.A] = 0;
          const int ok = SpellRules().elision_test(text + c.S, t->elision);
          text[c.A] = saved;
          if (ok != 0) {
            c.S = 0;
            c.E = c.len;
            return Answer(c, kTokElided, 'W');
          }
        }
        next = after;
        break;
      }
      case 'W':
        // A word that would be elided before a vowel (una, lo, quella; le,
        // que) notes the mask of its elided form for the next word.
        t->elision = 0;
        NoteElision(c);
        next = 'D';
        break;
      // Takes one slash-separated piece at a time. For "and/or" the first pass gives S = 0, E = 3
      // and split = 6. State V then reports the slash, 3..4, and leaves B = 4, so the second pass
      // takes 4..6.
      case 'D': {
        c.E = c.A;
        c.split = c.A;
        c.S = std::max(0, c.B);
        for (int q = c.S; q < c.E; ++q)
          if (text[q] == '/') {
            c.E = q;
            break;
          }
        // Comes before verification, so a numeral is reported as such even when it is also a word.
        if (TokRomanNumeral(text + c.S, c.E - c.S)) return Answer(c, kTokRoman, 'V');
        next = 'E';
        break;
      }
      case 'E': {
        t->mark_base = static_cast<unsigned char>(c.S);
        // Two slashes in a row leave an empty piece, which goes straight to V so that the second
        // slash is reported.
        if (c.S >= c.E) {
          next = 'V';
          break;
        }
        // The word is tried without its hyphens before it is tried as typed. If "co-operate"
        // verifies as "cooperate", the hyphen at 2 is marked wrong, and the part walk reports
        // "co", the bad hyphen and "operate".
        if (HasByte(c, c.S, c.E, '-')) {
          unsigned char joined[kTokenBuffer];
          int n = 0;
          for (int i = c.S; i < c.E; ++i)
            if (text[i] != '-') joined[n++] = text[i];
          if (BytesTest(joined, n) != 0) {
            std::memset(t->marks, 0, sizeof t->marks);
            for (int i = c.S; i < c.E && i - c.S < 32; ++i)
              if (text[i] == '-') t->marks[i - c.S] = kMarkWrong;
            c.A = c.E;
            c.B = c.S;
            return Answer(c, kTokJoinedWord, 'Q');
          }
        }
        code = WordRules(c, &next);
        break;
      }
      case 'F': {
        // If the word took a stop and another follows, the stop is given back, so that "etc..." is
        // tested with "..." as its closing punctuation.
        if (c.E > 0 && c.E < c.len && text[c.E] == '.' && text[c.E - 1] == '.') --c.E;
        const bool after_stop = c.E > 0 && text[c.E - 1] == '.';
        // The stop taken by the word is tried as closing punctuation first, since ClosingTest can
        // then note a sentence end. Testing at E first would succeed at the end of the text
        // without looking at that stop.
        if ((after_stop && ClosingTest(c, c.E - 1)) || ClosingTest(c, c.E)) {
          next = 'C';
          break;
        }
        c.S = c.E;
        c.E = c.len;
        return Answer(c, kTokPunctAfter, 'C');
      }
      // I, J and K report the leading form, the core and the trailing form in turn. With S = 0, E
      // = 8, A = 2 and B = 6 the spans are 0..2, 2..6 and 6..8. A and E are exchanged here so that
      // A keeps the word's end; an empty leading form is passed over.
      case 'I': {
        const int old_a = c.A;
        c.A = c.E;
        c.E = old_a;
        if (c.S == c.E) {
          next = 'J';
          break;
        }
        return Answer(c, kTokLeading, 'J');
      }
      case 'J':
        c.S = c.E;
        c.E = std::max(c.B, c.S);
        return Answer(c, kTokCore, c.B != c.A ? 'K' : 'V');
      case 'K':
        c.S = c.E;
        c.E = c.A;
        return Answer(c, kTokTrailing, 'V');
      // Tests both readings of a bracketed word: "word(s)" gives "words" with the part and "word"
      // without it. The code says which of them verify.
      case 'L': {
        if (c.B >= 0 && c.B < c.S) c.S = c.B;
        c.E = c.A;
        unsigned char kept[kTokenBuffer], dropped[kTokenBuffer];
        int nk = 0, nd = 0;
        for (int i = c.S; i < c.E; ++i) {
          if (text[i] != '(' && text[i] != ')') kept[nk++] = text[i];
          if (i < c.B || i > c.split) dropped[nd++] = text[i];
        }
        const bool with = BytesTest(kept, nk) != 0, without = BytesTest(dropped, nd) != 0;
        const int answer = with && without ? kTokBracketBoth
                           : with          ? kTokBracketWith
                           : without       ? kTokBracketWithout
                                           : kTokMisspelt;
        return Answer(c, answer, 'F');
      }
      case 'M':
        c.S = c.E;
        c.E = std::max(c.B, c.S);
        return Answer(c, PartCode(c, kTokAfterJoined), 'P');
      // Reports the piece up to the marked byte and keeps the part's end in B for O. A byte marked
      // exactly 4 belongs to both neighbours: with that mark at 3 in a part 0..8, N reports 0..4
      // and O steps back to report from 3.
      case 'N': {
        const int old_b = c.B;
        c.B = c.E;
        c.E = std::max(old_b + (Mark(c, old_b) == 4 ? 1 : 0), c.S);
        return Answer(c, SingleCode(c), 'O');
      }
      case 'O': {
        if (c.E >= c.B) {
          next = 'P';
          break;
        }
        if (c.E > 0 && Mark(c, c.E - 1) == 4) --c.E;
        c.S = c.E;
        int m = c.B;
        for (int i = c.S + 1; i < c.B; ++i)
          if (Mark(c, i) != 0) {
            m = i + (Mark(c, i) == 4 ? 1 : 0);
            break;
          }
        c.E = std::max(m, c.S + 1);
        if (Mark(c, c.S) == 5) return Answer(c, kTokMarkedFive, 'O');
        return Answer(c, SingleCode(c), 'O');
      }
      case 'P': {
        if (c.E >= c.A) {
          next = 'V';
          break;
        }
        c.S = c.E;
        // The "-t-" of a French form such as "a-t-il" is reported as one joint of three bytes
        // instead of a hyphen and a part.
        const bool french_t = (c.lang == kFrench || c.lang == kCanadianFrench) && c.E + 2 < c.len &&
                              text[c.E + 1] == 't' && text[c.E + 2] == '-';
        c.E = c.B = std::min(c.E + (french_t ? 3 : 1), c.A);
        return Answer(c, PartCode(c, kTokAfterHyphen), 'Q');
      }
      // Expects the part's start in B and the word's end in A, and takes the part up to the next
      // hyphen. The first mark after its first byte then decides how the part is divided, and B is
      // left at that mark, or at the part's end if there is none.
      case 'Q': {
        c.S = std::max(c.B, 0);
        // Starting one byte on lets a part that begins with a hyphen get past it instead of coming
        // out empty.
        int e = c.S + 1;
        while (e < c.A && text[e] != '-') ++e;
        c.E = std::min(e, c.A);
        int marked = -1;
        for (int i = c.S + 1; i < c.E; ++i)
          if (Mark(c, i) != 0) {
            marked = i;
            break;
          }
        const uint8_t m = marked < 0 ? 0 : Mark(c, marked) & ~kMarkWrong;
        c.B = marked < 0 ? c.E : marked;
        if (marked >= 0 && m == 3) {
          // The languages divide differently at mark 3. English leaves the marked byte with the
          // right piece: "dog's" marked at 3 gives 0..3 from S and 3..5 from M. The others keep it
          // with the left piece, so "dell'arte" marked at 4 gives 0..5 from R.
          if (c.lang == kEnglish || c.lang == kBritish)
            return Answer(c, PartCode(c, kTokEnglishApostrophe), 'S');
          return Answer(c, PartCode(c, kTokApostrophePart), 'R');
        }
        if (marked >= 0 && (m == 1 || m == 4 || m == 5)) {
          if (text[c.S] == '-' && c.S > 0 && text[c.S - 1] == '/') {
            c.E = c.S;
            next = 'P';
            break;
          }
          return Answer(c, kTokSlashPart, 'N');
        }
        if (text[c.S] == '/') {
          c.E = c.S;
          next = 'V';
          break;
        }
        if (text[c.S] == '-') {
          c.E = c.S;
          next = 'P';
          break;
        }
        return Answer(c, SingleCode(c), 'P');
      }
      case 'R': {
        const int old_e = c.E;
        c.E = std::min(c.B + 1, c.len);
        c.B = old_e;
        return Answer(c, PartCode(c, kTokApostropheNext), 'T');
      }
      case 'S':
        std::swap(c.E, c.B);
        return Answer(c, SingleCode(c), 'M');
      case 'T': {
        if (c.E < c.len && text[c.E] == '"') ++c.E;
        c.S = c.E;
        const uint8_t m = Mark(c, c.E) & ~kMarkWrong;
        if (m == 1 || m == 4) {
          c.E = std::max(c.B, c.S);
          return Answer(c, SingleCode(c), 'P');
        }
        int e = c.S;
        while (e < c.A && text[e] != '\'') ++e;
        const bool at_end = e >= c.A;
        c.E = at_end ? c.A : e + 1;
        return Answer(c, PartCode(c, kTokApostropheNext), at_end ? 'C' : 'T');
      }
      case 'U':
        // Sets up what Q expects: the word's end in A and its start in B.
        c.A = c.E;
        c.B = c.S;
        if (c.lang == kPortuguese || c.lang == kBrazilian) return Answer(c, kTokDone, 'B');
        if (!HasByte(c, c.S, c.E, '-')) {
          next = 'Q';
          break;
        }
        return Answer(c, PartCode(c, kTokHyphenated), 'Q');
      case 'V':
        // The part states have reused A, so it is restored from split, which kept the end found by
        // G or D.
        c.A = c.split;
        if (c.E >= c.split) {
          next = 'F';
          break;
        }
        c.S = c.E;
        c.E = c.B = c.E + 1;
        return Answer(c, kTokSeparator, 'D');
      default:
        // 'B' idle and the collecting state have nothing to describe.
        return Answer(c, kTokError, state);
    }
    if (code >= 0) return code;
    state = next;
    t->state = static_cast<uint8_t>(state);
  }
  return Answer(c, kTokError, state);
}

// Turns a text index into a host offset from the token's first character by adding the skipped
// bytes before it. With raw 'a', 'b', a skip of 3, 'c', index 2 as a start is 5, because the skip
// comes before 'c', but as an end it is 2, because the skip lies after 'b'.
int HostPosition(const TOKEN* t, int index, bool before_char) {
  int position = 0, chars = 0;
  for (int i = 0; i < t->count && i < kTokenBuffer; ++i) {
    const uint8_t b = t->raw[i];
    if (b <= kSkipByteMax) {
      if (before_char ? chars <= index : chars < index) position += b;
      continue;
    }
    ++chars;
  }
  return position + index;
}

}  // namespace

bool TokRomanNumeral(const unsigned char* text, int n) {
  if (n <= 0) return false;
  // The first letter sets the case and the rest must agree, so "Iv" is refused. Lower case is
  // accepted too, which makes "mix" a numeral.
  const bool upper = (kAlphaClass[text[0]] & kClassUpper) != 0;
  char s[kTokenBuffer];
  if (n >= kTokenBuffer) return false;
  for (int i = 0; i < n; ++i) {
    const uint8_t b = text[i];
    if (((kAlphaClass[b] & kClassUpper) != 0) != upper) return false;
    s[i] = static_cast<char>(kAlphaLower[b]);
    if (std::strchr("ivxlcdm", s[i]) == nullptr || s[i] == 0) return false;
  }
  s[n] = 0;
  static const char* const kDecades[] = {"ivx", "xlc", "cdm"};
  // U, F and T stand for the one, five and ten of a decade. A longer sequence comes before its own
  // beginnings, so the greedy match takes the longest.
  static const char* const kSequences[] = {"FUUU", "UUU", "FUU", "UU", "UF", "UT", "FU", "U", "F"};
  int pos = 0;
  int decade = s[0] == 'm' ? 3 : (s[0] == 'c' || s[0] == 'd') ? 2 : (s[0] == 'x' || s[0] == 'l') ? 1 : 0;
  if (decade == 3) {  // thousands: m, mm, mmm
    while (s[pos] == 'm' && pos < 3) ++pos;
    decade = 2;
  }
  // Each decade may use one sequence or none. "mcmxciv" takes "m", "cm", "xc" and "iv", reaching 7
  // of 7. "iiii" takes "iii" and stops at 3 of 4, so it is refused.
  for (; decade >= 0 && pos < n; --decade) {
    const char* d = kDecades[decade];
    for (const char* seq : kSequences) {
      int k = 0;
      for (; seq[k] != 0; ++k) {
        const char want = seq[k] == 'U' ? d[0] : seq[k] == 'F' ? d[1] : d[2];
        if (s[pos + k] != want) break;
      }
      if (seq[k] == 0) {
        pos += k;
        break;
      }
    }
  }
  return pos == n;
}

}  // namespace qmspell

using namespace qmspell;

int QMSPELL_tokinit(TOKEN* t, int mode) {
  if (t == nullptr) return 0;
  SpellState& st = State();
  auto reset = [&] {
    t->end_of_text = 0;
    t->count = 0;
    t->previous[0] = 0;
    t->elision = 0;
    t->state = 'B';
    t->status = kTokDone;
    t->steps = 0;
  };
  // Mode 0 binds the token to the active language and starts a text. Mode 1 starts afresh in the
  // same language without a sentence start. Mode 2 drops the current token but keeps the previous
  // word and the elision. Mode 3 notes a sentence start alone, so it does not clear an error as
  // the others do.
  switch (mode) {
    case 0:
      if (TextEnvFor(st.active_language) == nullptr) {
        SpellErrorPost(kErrNotLoaded, kLocEnvironment);
        return 0;
      }
      t->language = static_cast<uint8_t>(st.active_language);
      t->sentence_start = 1;
      reset();
      break;
    case 1:
      t->sentence_start = 0;
      reset();
      break;
    case 2:
      t->state = 'B';
      t->status = kTokDone;
      t->count = 0;
      t->steps = 0;
      break;
    case 3:
      t->sentence_start = 1;
      break;
    default:
      break;
  }
  return 1;
}

int QMSPELL_tokmake(int ch, int skipped, TOKEN* t) {
  if (t == nullptr) return kTokError;
  // An error is sticky: the token refuses further characters until it is initialised again.
  if (t->status == kTokError) return kTokError;
  if (t->state == 'B') {
    t->state = kCollecting;
    t->count = 0;
    t->steps = 0;
  }
  auto fail = [&] {
    t->status = kTokError;
    return kTokError;
  };
  // A character fed while descriptions are still pending is an error, so the host must ask until
  // the done code returns the token to idle.
  if (t->state != kCollecting || ch < 0 || ch > 255 || skipped < 0) return fail();
  // Zero with nothing skipped signals the end of the text. It then acts as a blank, to complete
  // the token being collected.
  if (ch == 0 && skipped == 0) {
    t->end_of_text = 1;
    ch = ' ';
  }
  if (ch == 0) {
    // A skip before the first character is not stored, so raw begins with a character and host
    // positions count from there.
    if (t->count == 0) {
      t->state = 'B';
      return kTokNothing;
    }
    uint8_t& last = t->raw[t->count - 1];
    // Tops up an unfinished skip count first, so that consecutive small skips share one raw byte.
    if (last < kSkipByteMax) {
      const int add = std::min(skipped, kSkipByteMax - last);
      last = static_cast<uint8_t>(last + add);
      skipped -= add;
    }
    while (skipped > 0) {
      if (t->count >= kTokenBuffer - 1) return fail();
      const int part = std::min(skipped, kSkipByteMax);
      t->raw[t->count++] = static_cast<uint8_t>(part);
      skipped -= part;
    }
    return kTokTaken;
  }
  uint8_t c = static_cast<uint8_t>(ch);
  // Variants are folded to one form, so later states and tables see a single kind of bracket,
  // apostrophe and quote.
  switch (c) {
    case '<':
    case '[':
    case '{':
      c = '(';
      break;
    case '>':
    case ']':
    case '}':
      c = ')';
      break;
    case 96:
      c = '\'';
      break;
    case 174:
    case 175:
      c = '"';
      break;
    case 196:
      c = ' ';
      break;
    default:
      break;
  }
  // A double hyphen acts as a blank: the first is taken back out and the token ends before it. If
  // nothing else was collected, the token returns to idle.
  if (c == '-' && t->count > 0 && t->raw[t->count - 1] == '-') {
    --t->count;
    c = ' ';
  }
  if (c <= ' ') {
    if (t->count == 0) {
      t->state = 'B';
      return kTokNothing;
    }
    t->state = 'A';
    return kTokComplete;
  }
  // The text buffer keeps one byte for its zero: the raw byte that would
  // fill the 80 bytes is an overflow.
  if (t->count >= kTokenBuffer - 1) return fail();
  t->raw[t->count++] = c;
  return kTokTaken;
}

int QMSPELL_tokdesc(TOKEN* t) {
  if (t == nullptr) return kTokError;
  // Changing the active language invalidates the token until mode 0 binds it again. The step limit
  // is per token, as collecting a new one resets the count.
  if (t->status == kTokError || t->language != State().active_language ||
      TextEnvFor(t->language) == nullptr || t->steps >= kTokenMaxDescriptions) {
    t->status = kTokError;
    return kTokError;
  }
  ++t->steps;
  Ctx c = Load(t);
  const int code = Run(c);
  // Keeps the positions for the next call and for the two position functions, which read the span
  // last reported.
  Store(c);
  t->status = static_cast<uint8_t>(code);
  return code;
}

// Lets the host pass over the remaining detail of an answer by moving the resume state on; in the
// other states it changes nothing.
void QMSPELL_tokskip(TOKEN* t) {
  if (t == nullptr) return;
  switch (t->state) {
    case 'E':
    case 'I':
    case 'U':
      t->state = 'V';
      break;
    case 'G':
      t->state = 'C';
      break;
    case 'N':
    case 'R':
    case 'S':
      t->state = 'P';
      break;
    case 'Q':
      // V treats text between e and split as a separator and what follows, so e must first move to
      // the word's end.
      t->e = t->a;
      t->state = 'V';
      break;
    default:
      break;
  }
}

int QMSPELL_tokspos(TOKEN* t) {
  if (t == nullptr) return 0;
  Ctx c = Load(t);
  return HostPosition(t, c.S, true);
}

int QMSPELL_tokepos(TOKEN* t) {
  if (t == nullptr) return 0;
  Ctx c = Load(t);
  return HostPosition(t, c.E, false);
}
