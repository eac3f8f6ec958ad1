/*
 * Decides whether an unknown word is a valid compound in German, Dutch, the Nordic languages and
 * Finnish, and supplies hyphen and Dutch accent rules. CompoundAnalyse copies the folded word into
 * a shared call record, and the Analysis class searches by backtracking for a chain of particles,
 * lexicon words and linking elements that covers it. At each step it calls routines from the
 * language's table, which take no arguments and read the call record, so their fields must be set
 * just before each call. A complete chain must still pass Validate, and the result is the case
 * flag of its last part. GermanicFillColumn connects these routines to a language. The shared
 * record makes the analysis unfit for concurrent or nested use.
 */
#include "spell/compound.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "spell/alphabet.h"
#include "spell/language_data.h"
#include "spell/language_select.h"
#include "spell/lexicon_file.h"
#include "spell/rule_lists.h"
#include "spell/verify.h"
#include "spell/word_coding.h"

namespace qmspell {
namespace {

constexpr int kMinWord = 6;  // shorter words are never split
constexpr int kMinPart = 3;  // shortest lexicon part
// End positions are kept as bits of a 64-bit word in CompoundCall::ends, so this limit must stay
// below 64.
constexpr int kMaxLen = kVerifyLongWord - 1;

// Kinds of a part.
constexpr int kPartWord = 1;
constexpr int kPartShortened = 4;  // starts one letter early after a shortened triple consonant
constexpr int kPartLink = 5;

// Compound-table entries the analysis calls.
constexpr int kEntryStart = 1, kEntryFinal = 2, kEntryJoint = 6, kEntryLink = 7, kEntryPrefix = 8;

// What the table's routines are given: they take no arguments and read
// the call in progress.
struct CompoundCall {
  std::string_view word;                 // the folded word
  int pos = 0;                           // entries 1, 7, 8: the position asked about
  int start = 0, end = 0, next_len = 0;  // entry 6: a part and the length of the next
  std::string_view final_part;           // entry 2
  uint64_t ends = 0;                     // entry 8: end positions marked, bit e for end position e
  int result = 0;                        // flag of the part that reaches the word's end
};
// Its word is a view of a buffer local to CompoundAnalyse, so it is valid only while that call
// runs.
CompoundCall g_call;

// Positions outside the word give 0, which lets the rules look behind and ahead without range
// checks of their own.
uint8_t At(int i) {
  return i >= 0 && i < static_cast<int>(g_call.word.size()) ? static_cast<uint8_t>(g_call.word[i]) : 0;
}

bool IsGerman() {
  int l = State().active_language;
  return l == kGerman || l == kSwissGerman;
}

// --- Start pairs ----------------------------------------------------------

using PairTable = std::array<std::array<bool, 256>, 256>;

// Marks which letter may follow which at the start of a part. Texts go through RuleText first, and
// a row whose first text is not exactly one byte afterwards is skipped. The row for q allows just
// u, so no part starts with "qa".
PairTable MakePairs(std::initializer_list<std::pair<const char*, const char*>> rows) {
  PairTable t{};
  for (const auto& [first, seconds] : rows) {
    std::string f = RuleText(first), s = RuleText(seconds);
    if (f.size() != 1) continue;
    for (char c : s) t[uint8_t(f[0])][uint8_t(c)] = true;
  }
  return t;
}

const PairTable& GermanPairs() {
  static const PairTable t = MakePairs({
      {"a", "abcdfghklmnpqrstuxzß"},
      {"b", "aeiloruüäö"},
      {"c", "aehloru"},
      {"d", "aeiorsuyüäö"},
      {"e", "bcdfghiklmnprstuvwxß"},
      {"f", "aeiloruüäö"},
      {"g", "aeilnoruyüäö"},
      {"h", "aeiouyüäö"},
      {"i", "bdghlmnorstß"},
      {"j", "aeuüäö"},
      {"k", "aeilnoruyüäö"},
      {"l", "aeiouyüäö"},
      {"m", "aeiouyüäö"},
      {"n", "aeiouüäö"},
      {"o", "abcdfhklmnprstuvxz"},
      {"p", "aefhilorsuyüäö"},
      {"q", "u"},
      {"r", "aehiouüäö"},
      {"s", "aceiklmoptuyzüäö"},
      {"t", "aehiorsuyüäö"},
      {"u", "fhlmnrt"},
      {"v", "aeiouäö"},
      {"w", "aeioruüäö"},
      {"x", "ey"},
      {"y", "p"},
      {"z", "aeiouwyüäö"},
      {"ü", "bp"},
      {"ä", "bcfghlmnpqrstuxß"},
      {"ö", "dfhklrs"},
  });
  return t;
}

const PairTable& DutchPairs() {
  static const PairTable t = MakePairs({
      {"a", "abcdfghijklmnopqrstuvxyz"},
      {"b", "aehiloruvy"},
      {"c", "aefhijlmoruy"},
      {"d", "aeijlmorsuwy"},
      {"e", "abcdefghijklmnpqrstuvxz"},
      {"f", "aeijlnoruyö"},
      {"g", "aehilnoruy"},
      {"h", "aeilmouyéè"},
      {"i", "acdejklmnrstv"},
      {"j", "aeilooru"},
      {"k", "aegilmnoruw"},
      {"l", "aeilotuy"},
      {"m", "aegilmoprsuwy"},
      {"n", "aeiloruy"},
      {"o", "abcdefghklmnoprstuvxö"},
      {"p", "acefiklnorsuyâè"},
      {"q", "u"},
      {"r", "aeiouwüö"},
      {"s", "acefhijklmnopqrtuwy"},
      {"t", "aehijorsuvwy"},
      {"u", "ilnprstuwz"},
      {"v", "aegilnorsuv"},
      {"w", "acehikoru"},
      {"y", "aeio"},
      {"z", "aeginouw"},
  });
  return t;
}

// A lookup at the last letter reads 0 as the second letter, which no row allows. In "schiffahrt"
// position 5 gives "fa" and may start a part, while position 4 gives "ff" and may not.
int GermanStart() { return GermanPairs()[At(g_call.pos)][At(g_call.pos + 1)] ? 1 : 0; }
int DutchStart() { return DutchPairs()[At(g_call.pos)][At(g_call.pos + 1)] ? 1 : 0; }
// Used where a language does not limit how a part may begin.
int AlwaysOne() { return 1; }
int ReturnZero() { return 0; }

// --- Final parts, joints, particles ---------------------------------------

const RuleWordList& GermanFunctionWords() {
  static const RuleWordList list = {
      {"aber", 0},    {"als", 0},     {"auch", 0},    {"beide", 0},   {"dann", 0},   {"das", 0},
      {"dass", 0},    {"daß", 0},     {"dein", 0},    {"dem", 0},     {"den", 0},    {"denn", 0},
      {"der", 0},     {"deren", 0},   {"des", 0},     {"dessen", 0},  {"dich", 0},   {"die", 0},
      {"dieser", 0},  {"dir", 0},     {"dort", 0},    {"du", 0},      {"er", 0},     {"es", 0},
      {"euch", 0},    {"euer", 0},    {"ich", 0},     {"ihm", 0},     {"ihnen", 0},  {"ihr", 0},
      {"irgend", 0},  {"jeder", 0},   {"jener", 0},   {"jetzt", 0},   {"kein", 0},   {"man", 0},
      {"mancher", 0}, {"mehr", 0},    {"mehrere", 0}, {"mein", 0},    {"meiste", 0}, {"mich", 0},
      {"mir", 0},     {"nachdem", 0}, {"nichts", 0},  {"niemand", 0}, {"noch", 0},   {"nur", 0},
      {"ob", 0},      {"oder", 0},    {"sein", 0},    {"sich", 0},    {"sie", 0},    {"sobald", 0},
      {"solcher", 0}, {"sonst", 0},   {"sowie", 0},   {"und", 0},     {"uns", 0},    {"unser", 0},
      {"wann", 0},    {"warum", 0},   {"was", 0},     {"weil", 0},    {"wenn", 0},   {"wer", 0},
      {"wie", 0},     {"worum", 0},   {"zwar", 0},
  };
  return list;
}

// As with entry 6, a nonzero answer rejects the split.
int GermanFinal() { return GermanFunctionWords().Find(g_call.final_part) >= 0 ? 1 : 0; }

// Parts that must be followed by the linking s (or by a part in -nd...).
const SuffixTable& SJointEndings() {
  static const SuffixTable t = {{"ung", 0},  {"tum", 0},  {"tion", 0},  {"schaft", 0},
                                {"heit", 0}, {"keit", 0}, {"armut", 0}, {"tät", 0}};
  return t;
}
const SuffixTable& ParticipleEndings() {
  static const SuffixTable t = {{"nd", 0}, {"nde", 0}, {"ndem", 0}, {"nden", 0}, {"nder", 0}, {"ndes", 0}};
  return t;
}

// Returns 1 to reject a joint. The part passed in includes its linking element: "zeitung" before
// "leser" ends in "ung" and is rejected, while "zeitungs" no longer has that ending and passes. A
// next part such as "lesend" lifts the demand for the s.
int GermanSJoint() {
  if (g_call.next_len <= 0) return 0;  // the last part
  std::string_view part = g_call.word.substr(g_call.start, g_call.end - g_call.start);
  if (part != RuleText("armut") && SJointEndings().Match(part, SuffixTable::Mode::kFirst) < 0) return 0;
  std::string_view next = g_call.word.substr(g_call.end, g_call.next_len);
  return ParticipleEndings().Match(next, SuffixTable::Mode::kFirst) >= 0 ? 0 : 1;
}

// These parts need neither a lexicon entry nor the minimum length of three letters.
const RuleWordList& GermanParticles() {
  static const RuleWordList list = {{"ab", 0},       {"an", 0},    {"auf", 0}, {"aus", 0}, {"durch", 0},
                                    {"ein", 0},      {"er", 0},    {"her", 0}, {"hin", 0}, {"nach", 0},
                                    {"um", 0},       {"unter", 0}, {"vor", 0}, {"zu", 0},  {"zurück", 0},
                                    {"zusammen", 0}, {"über", 0}};
  return list;
}

// Answers through ends rather than its return value, because several particles can fit at one
// place. At the start of "zusammenfassung", "zu" sets bit 2 and "zusammen" sets bit 8.
int GermanParticleParts() {
  const RuleWordList& list = GermanParticles();
  std::string_view rest = g_call.word.substr(g_call.pos);
  for (int i = 0; i < list.Size(); ++i) {
    const std::string& p = list.Word(i);
    if (rest.size() < p.size() || rest.substr(0, p.size()) != p) continue;
    int end = g_call.pos + static_cast<int>(p.size());
    g_call.ends |= uint64_t{1} << end;
    // A particle has no lexicon flag, so one that closes the word is reported as lower case.
    if (end == static_cast<int>(g_call.word.size())) g_call.result = kCaseLower;
  }
  return 0;
}

// --- Linking elements -----------------------------------------------------

int GermanS() {
  // Link routines return the length of the element at pos, or 0. The s after "bild" in
  // "bildschirm" is refused because "sch" belongs to the next part; the one after "zeitung" in
  // "zeitungsleser" gives 1.
  uint8_t c = At(g_call.pos), b = At(g_call.pos - 1);
  return c == 's' && b != 's' && !(At(g_call.pos + 1) == 'c' && At(g_call.pos + 2) == 'h') ? 1 : 0;
}

// Returns the length of s, e, en, er or eren at pos. None is allowed after a vowel or after el,
// em, en or er. In "kinderboek" the text after "kind" gives 2 for "er".
int DutchElements() {
  uint8_t c = At(g_call.pos), b = At(g_call.pos - 1);
  if (RuleIsVowel(b)) return 0;
  // strchr also finds the terminating zero, so b must be tested against 0 separately.
  if (std::strchr("lmnr", b) != nullptr && b != 0 && At(g_call.pos - 2) == 'e') return 0;
  if (c == 's') return 1;
  if (c != 'e') return 0;
  uint8_t d = At(g_call.pos + 1);
  // Longer elements are tested first; a bare e counts when neither n nor r follows.
  if (d == 'n') return 2;
  if (d == 'r') return At(g_call.pos + 2) == 'e' && At(g_call.pos + 3) == 'n' ? 4 : 2;
  return 1;
}

// Links with s or e, but not after s or x, where the element would be hard to tell from the part
// before.
int DanishElements() {
  uint8_t c = At(g_call.pos), b = At(g_call.pos - 1);
  return (c == 's' || c == 'e') && b != 's' && b != 'x' ? 1 : 0;
}
int SwedishElements() {
  uint8_t c = At(g_call.pos), b = At(g_call.pos - 1);
  // Unlike the Danish rule this accepts any vowel as a link. The test for 0 rules out a position
  // past the end of the word.
  return (c == 's' || RuleIsVowel(c)) && c != 0 && b != 's' && b != 'x' ? 1 : 0;
}
int FinnishN() {
  uint8_t c = At(g_call.pos), b = At(g_call.pos - 1);
  return c == 'n' && b != 's' && b != 'x' ? 1 : 0;
}

// --- The analysis ---------------------------------------------------------

struct Part {
  int start, end, kind;
};

// Depth-first search over split positions. An object serves one word, since the dead positions and
// the expansion count are not reset.
class Analysis {
 public:
  Analysis(QmLex* lex, const CompoundTable& table) : lex_(lex), t_(table) {}

  int Run() {
    const int n = static_cast<int>(g_call.word.size());
    // The upper limit also protects the fixed arrays in LexiconPart and dead_, which are sized
    // from kMaxLen.
    if (n < kMinWord || n > kMaxLen) return 0;
    // Expects the spelling that drops the third consonant before a vowel or h: "schifffahrt" is
    // refused here, while "sauerstoffflasche", with l after the three f, goes on.
    if (IsGerman() && HasTripleConsonant()) return 0;
    return Expand(0, false) ? g_call.result : 0;
  }

 private:
  int Len() const { return static_cast<int>(g_call.word.size()); }

  bool HasTripleConsonant() const {
    for (int i = 0; i + 3 < Len(); ++i) {
      uint8_t c = At(i);
      if (c == At(i + 1) && c == At(i + 2) && !RuleIsVowel(c) && (RuleIsVowel(At(i + 3)) || At(i + 3) == 'h'))
        return true;
    }
    return false;
  }

  // The flag (1 or 2) under which the lexicon holds the text [pos, end) as
  // a plain word without a class byte, or 0.
  int LexiconPart(int pos, int end) {
    // Run has limited the word to kMaxLen bytes, so a part and its terminating zero fit.
    uint8_t text[kMaxLen + 1];
    std::memcpy(text, g_call.word.data() + pos, end - pos);
    text[end - pos] = 0;
    uint8_t enc[kEncodedMax];
    int len = SpellEncodeWord(text, enc, sizeof enc, (lex_->flags & kLexFixedKey) != 0);
    // Text that cannot be encoded cannot stand in the lexicon either.
    if (len < 0) return 0;
    std::vector<uint8_t> flags;
    if (!LexiconLookup(*lex_, enc, len, &flags)) return 0;
    int found = 0;
    for (uint8_t f : flags) {
      // One class byte rules the text out even after a usable flag was found, which is why the
      // loop does not stop at the first match.
      if (f >= 128) return 0;
      if (found == 0 && (f == kCaseLower || f == kCaseCapital)) found = f;
    }
    return found;
  }

  // Tries the part [pos, end) of `kind`, then everything after it.
  bool Take(int pos, int end, int kind, bool joint, int flag) {
    parts_.push_back({pos, end, joint && kind == kPartWord ? kPartShortened : kind});
    bool ok;
    if (end == Len()) {
      // Only the part that reaches the end sets the result, so the flags of earlier parts have no
      // effect on it.
      g_call.result = flag;
      ok = Validate();
    } else {
      // The plain continuation comes first. For "schiffahrt" it starts at 6 with "ahrt"; when that
      // fails, the two f before a vowel allow a restart at 5, where "fahrt" shares the second f.
      ok = Expand(end, false);
      // A shortened triple consonant: schiff + fahrt written schiffahrt.
      if (!ok && kind != kPartLink && IsGerman() && end >= 2 && At(end - 1) == At(end - 2) &&
          !RuleIsVowel(At(end - 1)) && (RuleIsVowel(At(end)) || At(end) == 'h'))
        ok = Expand(end - 1, true);
    }
    if (!ok) parts_.pop_back();
    return ok;
  }

  // Tries particles, then lexicon words, then a linking element at pos, and stops at the first
  // chain that validates. joint tells that pos lies one letter back inside the previous part.
  bool Expand(int pos, bool joint) {
    // A position that failed once is not tried again, whichever parts led to it, and the count
    // caps the whole search. Without these limits the number of splits could grow exponentially
    // with length.
    if (dead_[pos] || ++expansions_ > 2 * kMaxLen + 2) return false;
    const int n = Len();
    // Prefix parts (German particles).
    g_call.pos = pos;
    g_call.ends = 0;
    int saved_result = g_call.result;
    t_.entry[kEntryPrefix]();
    // Copied because a nested Expand clears and refills g_call.ends while this loop is still using
    // it.
    const uint64_t ends = g_call.ends;
    // Longest particle first. When e equals n, the flag left in result by the prefix routine is
    // read before any recursion can change it.
    for (int e = n; e > pos; --e)
      if ((ends >> e) & 1u)
        if (Take(pos, e, kPartWord, joint, e == n ? g_call.result : 0)) return true;
    g_call.result = saved_result;
    // Lexicon parts, longest first, where a word may begin.
    g_call.pos = pos;
    // The start rule saves lexicon lookups at places where no word of the language can begin.
    if (n - pos >= 2 && t_.entry[kEntryStart]() != 0) {
      // At position 0 the first candidate is the whole word, so a word the lexicon holds in plain
      // form is accepted as a single part.
      for (int e = n; e - pos >= kMinPart; --e) {
        int flag = LexiconPart(pos, e);
        if (flag != 0 && Take(pos, e, kPartWord, joint, flag)) return true;
      }
    }
    // A linking element after the part before.
    if (pos > 0 && !joint) {
      // Set again because the nested calls above have moved it.
      g_call.pos = pos;
      int len = t_.entry[kEntryLink]();
      // A linking element must leave at least one letter after it, so it never ends a word.
      if (len > 0 && pos + len < n && Take(pos, pos + len, kPartLink, false, 0)) return true;
    }
    dead_[pos] = true;
    return false;
  }

  // Judges a chain that covers the whole word; false sends the search on to the next split. It
  // merges links into their parts, then tests the last part, the joints and repeated parts.
  bool Validate() {
    // Parts with the linking element that follows them.
    struct Merged {
      int start, end, kind;
    };
    std::vector<Merged> merged;
    for (size_t i = 0; i < parts_.size(); ++i) {
      const Part& p = parts_[i];
      if (p.kind == kPartLink) {
        // Dutch allows one linking element between two parts; elsewhere the search may chain
        // several.
        if (State().active_language == kDutch && i > 0 && parts_[i - 1].kind == kPartLink) return false;
        // Extends the part over its link, so "zeitung" and "s" become one stretch from 0 to 8. The
        // joint rule depends on this to see whether the s is there.
        if (!merged.empty()) merged.back().end = p.end;
        continue;
      }
      merged.push_back({p.start, p.end, p.kind});
    }
    const Part& last = parts_.back();
    g_call.final_part = g_call.word.substr(last.start, last.end - last.start);
    // Must follow the setting of final_part, which the routine reads. The same holds for the joint
    // call and start, end and next_len below.
    if (t_.entry[kEntryFinal]() != 0) return false;
    for (size_t i = merged.size(); i-- > 0;) {
      g_call.start = merged[i].start;
      g_call.end = merged[i].end;
      g_call.next_len = 0;
      if (i + 1 < merged.size()) {
        // The part after, without its own linking element.
        for (const Part& p : parts_)
          if (p.start >= merged[i + 1].start && p.kind != kPartLink) {
            g_call.next_len = p.end - p.start;
            break;
          }
      }
      if (t_.entry[kEntryJoint]() != 0) return false;
    }
    // Refuses a part used twice, as in "tagtag". Links count in the comparison, so "tags" and
    // "tag" are different parts.
    for (size_t i = 0; i < merged.size(); ++i)
      for (size_t j = 0; j < i; ++j) {
        std::string_view a = g_call.word.substr(merged[i].start, merged[i].end - merged[i].start);
        std::string_view b = g_call.word.substr(merged[j].start, merged[j].end - merged[j].start);
        if (a == b) return false;
      }
    return true;
  }

  QmLex* lex_;
  const CompoundTable& t_;
  std::vector<Part> parts_;
  // Indexed by position in the word: true once nothing starting there led to an accepted chain.
  bool dead_[kMaxLen + 2] = {};
  int expansions_ = 0;
};

}  // namespace

// Returns 0 when the language has no compound table, no lexicon is given or no split is accepted;
// otherwise the flag of the last part.
int CompoundAnalyse(QmLex* lex) {
  const CompoundTable* table = SpellRules().compound_table;
  const VerifyState& v = SpellVerifyState();
  if (table == nullptr || lex == nullptr || v.folded_len <= 0) return 0;
  char word[kMaxLen + 1];
  int n = 0;
  // Stops at the mark that separates the folded word from its typed form, so only the folded
  // letters are split.
  while (n < v.folded_len && n < kMaxLen && v.folded[n] != 0 && v.folded[n] != kTypedFormMark) {
    word[n] = static_cast<char>(v.folded[n]);
    ++n;
  }
  g_call = CompoundCall{};
  g_call.word = std::string_view(word, n);
  Analysis a(lex, *table);
  int flag = a.Run();
  // Drops the view of the local buffer before that buffer goes out of scope.
  g_call = CompoundCall{};
  return flag;
}

// Accepts a typed word when each stretch between hyphens is a correct word by itself. An empty
// stretch, as in a doubled hyphen, fails the whole word, but the remaining parts are still
// checked.
int GermanicSeparators() {
  VerifyState& v = SpellVerifyState();
  const int len = static_cast<int>(std::strlen(reinterpret_cast<const char*>(v.typed)));
  bool ok = true;
  int start = 0;
  for (;;) {
    int end = SpellNextHyphenPart(start);
    if (end == start)
      ok = false;
    else if (SpellCheckPart(start) != 0)
      ok = false;
    if (end >= len) break;
    start = end + 1;
  }
  return ok ? kFoundCompound : 0;
}

// Tells whether a second, accent-tolerant comparison could help. It could when the word has an
// accented letter, or a capital whose accent may have been left out: the first letter of a
// capitalized word, or any letter of an upper-case one. Irregular case gives 0.
int DutchLoosePass(const uint8_t* folded) {
  const int flags = SpellVerifyState().case_flags;
  if (flags & kCaseIrregular) return 0;
  const int kase = flags & 3;
  for (int i = 0; folded[i] != 0 && folded[i] != kTypedFormMark; ++i) {
    uint8_t c = folded[i];
    if (c >= 128 && RuleAccented(c)) return 1;
    if (c < 128 && RuleAccentBearing(c) && ((kase == kCaseCapital && i == 0) || kase == kCaseUpper)) return 1;
  }
  return 0;
}

// Orders two encoded words like a byte comparison, but lets accents differ. A sought é matches a
// visited e, and a sought plain letter matches a visited accented one where the case flags make it
// a capital. The first two bytes must be equal, and letters start at index 2.
int DutchLooseCompare(const uint8_t* sought, const uint8_t* visited) {
  const QmPhon* phon = State().active_phon;
  if (phon == nullptr) return 0;
  for (int i = 0; i < 2; ++i)
    if (sought[i] != visited[i]) return int(sought[i]) - int(visited[i]);
  const int kase = SpellVerifyState().case_flags & 3;
  auto char_of = [&](uint8_t code) -> uint8_t { return code < phon->k1 ? phon->codes[2 * code] : 0; };
  bool go_on = false;
  uint8_t prev = 0;
  for (int i = 2; i < kEncodedMax; ++i) {
    uint8_t a = sought[i], b = visited[i];
    if (a == 0 && b == 0) return 0;
    // The double code has no letter of its own and stands for the letter before it, which is why
    // prev is kept.
    uint8_t ca = a == kCodeDouble ? prev : char_of(a);
    uint8_t cb = char_of(b);
    const bool case_place = ca < 128 && ((kase == kCaseCapital && i == 2) || kase == kCaseUpper);
    if (a == b) {
      // Even on equal codes, an accented form could stand elsewhere in the order, so this place
      // also counts as loose.
      if (case_place && RuleAccentBearing(ca)) go_on = true;
    } else if (a != 0 && b != 0 &&
               ((ca >= 128 && RuleAccented(ca) && RuleBase(ca) == cb) ||
                (case_place && RuleAccentBearing(cb) && RuleBase(cb) == ca))) {
      State().found_loosely = 1;
      go_on = true;
    } else {
      // After a loose place the plain byte order no longer tells where a match lies, so 1 is
      // returned instead of the difference.
      return go_on ? 1 : int(a) - int(b);
    }
    prev = ca;
  }
  return 0;
}

// Returns false for other languages and leaves both structures untouched. The rules keep the
// pointer t, so the table must live as long as they do.
bool GermanicFillColumn(int code, RuleSlots* s, CompoundTable* t) {
  switch (code) {
    case kGerman:
    case kSwissGerman:
      // The analysis calls its entries without testing for null, so they are filled with a
      // harmless default before the German routines replace some.
      for (auto& e : t->entry) e = ReturnZero;
      t->entry[kEntryStart] = GermanStart;
      t->entry[kEntryFinal] = GermanFinal;
      t->entry[kEntryJoint] = GermanSJoint;
      t->entry[kEntryLink] = GermanS;
      t->entry[kEntryPrefix] = GermanParticleParts;
      break;
    case kDutch:
      // Final, joint and prefix stay at ReturnZero for Dutch, so those steps reject nothing and
      // offer no particles.
      for (auto& e : t->entry) e = ReturnZero;
      t->entry[kEntryStart] = DutchStart;
      t->entry[kEntryLink] = DutchElements;
      s->loose_compare = DutchLooseCompare;
      s->loose_pass = DutchLoosePass;
      break;
    case kDanish:
    case kNorwegian:
    case kNynorsk:
    case kSwedish:
    case kFinnish:
      // Sets just the five entries the analysis calls. These languages differ in their linking
      // elements alone; Danish and both Norwegian codes share one routine.
      t->entry[kEntryStart] = AlwaysOne;
      t->entry[kEntryFinal] = ReturnZero;
      t->entry[kEntryJoint] = ReturnZero;
      t->entry[kEntryLink] = code == kSwedish   ? SwedishElements
                             : code == kFinnish ? FinnishN
                                                : DanishElements;
      t->entry[kEntryPrefix] = ReturnZero;
      break;
    default:
      return false;
  }
  s->separators = GermanicSeparators;
  s->compound = CompoundAnalyse;
  s->compound_table = t;
  return true;
}

}  // namespace qmspell
