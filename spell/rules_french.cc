/*
 * Checks French words that hold an apostrophe or a hyphen, and prepares and filters suggestions
 * for the word after an elided prefix. FrenchFillColumn installs these rules as slots.
 * FrenchSeparators treats a word whose last part is a subject pronoun as an inversion and hands
 * the others to GeneralRule; both work on the shared verify state. For suggestions, FrenchSetup
 * must run before ElisionFilter, because it leaves the elision class that the filter reads.
 */
#include "spell/rules_french.h"

#include <cstring>
#include <string>
#include <vector>

#include "spell/alphabet.h"
#include "spell/language_data.h"
#include "spell/language_select.h"
#include "spell/rule_lists.h"
#include "spell/suggest.h"
#include "spell/verify.h"
#include "spell/word_coding.h"

namespace qmspell {
namespace {

constexpr int kSingleWord = kFoundSecondWalk;  // one part, apostrophes only
constexpr int kElisionPlain = 1;               // d', j', l' ... (also before y)

// The data is the elision class: class 1 also lets a lone "y" follow, as in "j'y", without asking
// the vowel table.
const RuleWordList& ElisionPrefixes() {
  static const RuleWordList list = {{"d", 1},      {"j", 1},      {"jusqu", 2},  {"l", 1},      {"lorsqu", 2},
                                    {"m", 1},      {"n", 1},      {"presqu", 2}, {"puisqu", 2}, {"qu", 1},
                                    {"quelqu", 2}, {"quoiqu", 2}, {"s", 1},      {"t", 1}};
  return list;
}

// Static because FrenchFillColumn hands out a bare pointer to these bytes, which must stay valid
// as long as the slots do.
const std::vector<uint8_t>& ElisionBlock() {
  static const std::vector<uint8_t> block = RuleListBlock(ElisionPrefixes());
  return block;
}

// Words with h aspiré, without their h.
const RuleWordList& HAspire() {
  static const RuleWordList list = {
      {"ache", 0},      {"achisch", 0},    {"achure", 0},     {"aie", 0},       {"aine", 0},
      {"aineuse", 0},   {"aineuses", 0},   {"aineux", 0},     {"alage", 0},     {"alle", 0},
      {"andicaper", 0}, {"anter", 0},      {"apper", 0},      {"aranguer", 0},  {"arassant", 0},
      {"arassante", 0}, {"arassantes", 0}, {"arceler", 0},    {"arnacher", 0},  {"arponner", 0},
      {"asarder", 0},   {"asardeuse", 0},  {"asardeuses", 0}, {"asardeux", 0},  {"ausser", 0},
      {"aut", 0},       {"aute", 0},       {"autes", 0},      {"avre", 0},      {"aïr", 0},
      {"eurt", 0},      {"ibou", 0},       {"ideuse", 0},     {"ideuses", 0},   {"ideux", 0},
      {"iérarchie", 0}, {"ochet", 0},      {"ockeyeur", 0},   {"ollandais", 0}, {"ollandaise", 0},
      {"ollande", 0},   {"omard", 0},      {"onte", 0},       {"onteuse", 0},   {"onteux", 0},
      {"oquet", 0},     {"ors", 0},        {"ouille", 0},     {"oule", 0},      {"oulette", 0},
      {"ouleuse", 0},   {"ouleuses", 0},   {"ouleux", 0},     {"ouppe", 0},     {"ourra", 0},
      {"ousse", 0},     {"uis", 0},        {"uit", 0},        {"uitaine", 0},   {"uitième", 0},
      {"érisser", 0},   {"âter", 0}};
  return list;
}

const RuleWordList& SubjectPronouns() {
  static const RuleWordList list = {{"elle", 0}, {"elles", 0}, {"il", 0}, {"ils", 0}, {"on", 0}};
  return list;
}

int CaseKind() { return SpellVerifyState().case_flags & 3; }

uint8_t CodeChar(const QmPhon& phon, uint8_t code) { return code < phon.k1 ? phon.codes[2 * code] : 0; }

// The elided-prefix rule of the general French rule: the folded prefix must
// be an elision prefix (else bit 1) and its class must allow the text after
// the apostrophe (else bit 2).
int FrenchPrefixRule(const uint8_t* after) {
  int cls = RuleListLookup(ElisionBlock().data(), SpellVerifyState().folded);
  // After an unknown prefix the text is still tested, as for class 1, so both bits can be set:
  // "x'homme" gives 1, "x'table" gives 3.
  if (cls < 0) return 1 | (FrenchElisionTest(after, kElisionPlain) ? 0 : 2);
  return FrenchElisionTest(after, cls) ? 0 : 2;
}

bool InList(const char* letters, uint8_t c) {
  return c != 0 && std::strchr(letters, kAlphaLower[c]) != nullptr;
}

int TypedLength() {
  return static_cast<int>(std::strlen(reinterpret_cast<const char*>(SpellVerifyState().typed)));
}

// The general rule over every hyphen-separated part.
int GeneralRule(bool already_wrong) {
  // The loop goes on after a failure so that the remaining parts are checked too. With
  // already_wrong the answer is settled as 0 and the call is made only for the effect of those
  // checks.
  VerifyState& v = SpellVerifyState();
  const int len = TypedLength();
  bool ok = !already_wrong;
  int parts = 0, start = 0;
  for (;;) {
    int end = SpellNextHyphenPart(start);
    ++parts;
    if (end == start) {
      ok = false;
    } else {
      const uint8_t* apo = static_cast<const uint8_t*>(std::memchr(v.typed + start, '\'', end - start));
      if (apo != nullptr) {
        int a = static_cast<int>(apo - v.typed);
        if (SpellCheckBeforeApostrophe(start, a, FrenchPrefixRule) != 0) ok = false;
        int rest = a + 1;
        if (v.typed[rest] == '"') ++rest;
        if (rest < end && SpellCheckPart(rest) != 0) ok = false;
      } else if (SpellCheckPart(start) != 0) {
        ok = false;
      }
    }
    if (end >= len) break;
    start = end + 1;
  }
  if (!ok) return 0;
  return parts == 1 ? kSingleWord : kFoundCompound;
}

}  // namespace

int AccentTest(const uint8_t* folded) {
  const int kase = CaseKind();
  if (kase != kCaseCapital && kase != kCaseUpper) return 0;
  // With only the first letter capital, the later ones were typed in lower case and get no
  // allowance. In full capitals each letter counts.
  if (folded[0] < 128 && RuleAccentBearing(folded[0])) return 1;
  if (kase == kCaseUpper)
    for (int i = 1; folded[i] != 0 && folded[i] != kTypedFormMark; ++i)
      if (folded[i] < 128 && RuleAccentBearing(folded[i])) return 1;
  return 0;
}

int AccentCompare(const uint8_t* sought, const uint8_t* visited) {
  const QmPhon* phon = State().active_phon;
  if (phon == nullptr) return 0;
  for (int i = 0; i < 2; ++i)
    if (sought[i] != visited[i]) return int(sought[i]) - int(visited[i]);
  const int kase = CaseKind();
  bool loose = false;
  uint8_t prev = 0;
  for (int i = 2; i < kEncodedMax; ++i) {
    uint8_t a = sought[i], b = visited[i];
    if (a == 0 && b == 0) return 0;
    // The double code stands for the letter before it, so it is compared as that letter.
    uint8_t ca = a == kCodeDouble ? prev : CodeChar(*phon, a);
    bool folds = i == 2 || kase == kCaseUpper;  // letters compared through their accents
    if (a != b) {
      uint8_t cb = CodeChar(*phon, b);
      // Folds one way: a plain sought letter accepts the accented visited one, but a typed accent
      // does not accept a plain letter.
      if (folds && a != 0 && b != 0 && RuleAccentBearing(cb) && RuleBase(cb) == ca) {
        loose = true;
        State().found_loosely = 1;
      } else {
        // Once an accented form could stand at an earlier place, byte order no longer tells which
        // word comes first, so the sought word is reported as the greater.
        return loose ? 1 : int(a) - int(b);
      }
    } else if (folds && ca < 128 && RuleAccentBearing(ca)) {
      // Equal letters count too, since another word may have the accented form here.
      loose = true;
    }
    prev = ca;
  }
  return 0;
}

int FrenchElisionTest(const uint8_t* word, int elision_class) {
  if (word == nullptr) return 0;
  if (*word == '"') ++word;
  uint8_t first = kAlphaLower[word[0]];
  if (elision_class == kElisionPlain && first == 'y' && word[1] == 0) return 1;
  // The list stores its words without the h, so the search starts one byte later: "hibou" looks
  // for "ibou" and is refused, "homme" looks for "omme" and is allowed.
  if (first == 'h') return HAspire().FindFolded(reinterpret_cast<const char*>(word + 1)) >= 0 ? 0 : 1;
  return first != 0 && RuleIsVowel(first) ? 1 : 0;
}

int ElisionFilter(const uint8_t* word, int flag, int /*class_byte*/) {
  if (flag != 1 && flag != 2) return 0;
  const RuleSlots& r = SpellRules();
  return r.elision_test(word, SpellSuggestSetup().filter_mode);
}

int FrenchSeparators() {
  VerifyState& v = SpellVerifyState();
  uint8_t* typed = v.typed;
  const int len = TypedLength();
  const uint8_t* last = reinterpret_cast<const uint8_t*>(std::strrchr(reinterpret_cast<char*>(typed), '-'));
  if (last == nullptr || SubjectPronouns().FindFolded(reinterpret_cast<const char*>(last + 1)) < 0)
    return GeneralRule(false);
  // Inversion: verb, optional euphonic t, subject pronoun.
  const int lh = static_cast<int>(last - typed);
  v.status[lh + 1] = kStatusFound;
  // In "a-t-il" the last hyphen is at 3, the t at 2 and another hyphen at 1, so the verb ends at
  // 1. In "vend-il" it ends at the last hyphen, 4.
  bool euphonic = lh >= 2 && kAlphaLower[typed[lh - 1]] == 't' && typed[lh - 2] == '-';
  int sep = euphonic ? lh - 2 : lh;
  v.status[sep] = kStatusJoiner;
  if (std::memchr(typed, '-', sep) != nullptr) {
    v.status[sep] |= kStatusWrong;
    GeneralRule(true);
    return 0;
  }
  bool ok = true;
  int verb = 0;
  // Fewer one-letter prefixes are taken here than in ElisionPrefixes: d and j are left out. The
  // verb then starts after the apostrophe, at 2 here and at 3 after "qu'".
  if (sep >= 2 && typed[1] == '\'') {
    v.status[1] = kStatusJoiner;
    if (InList("lmnst", typed[0]))
      v.status[0] = kStatusBeforeApostrophe;
    else {
      v.status[0] = kStatusWrong;
      ok = false;
    }
    verb = 2;
  } else if (sep >= 3 && typed[2] == '\'') {
    v.status[2] = kStatusJoiner;
    if (kAlphaLower[typed[0]] == 'q' && kAlphaLower[typed[1]] == 'u')
      v.status[0] = kStatusBeforeApostrophe;
    else {
      v.status[0] = kStatusWrong;
      ok = false;
    }
    verb = 3;
  }
  // Ends the typed word at the verb while it is checked. The buffer is shared, so the separator
  // must be put back before anything else reads it.
  const uint8_t saved = typed[sep];
  typed[sep] = 0;
  if (verb >= sep || SpellCheckPart(verb) != 0) ok = false;
  typed[sep] = saved;
  // A euphonic t needs a or e before it, a bare hyphen d or t, so "parle-il" and "vend-t-il" fail
  // although their verbs are known words. With no verb at all the letter is 0 and both tests fail.
  uint8_t end = sep > verb ? kAlphaLower[typed[sep - 1]] : 0;
  bool ending = euphonic ? (end == 'a' || end == 'e') : (end == 'd' || end == 't');
  if (!ending) {
    v.status[sep] |= kStatusWrong;
    return 0;
  }
  (void)len;
  return ok ? kSingleWord : 0;
}

// Moves the leading part [0, cut) of the word to correct into the prefix.
void MovePrefix(SuggestSetup& setup, int cut) {
  uint8_t* w = setup.word;
  const size_t have = std::strlen(reinterpret_cast<char*>(setup.prefix));
  // Leaves both buffers as they are unless the longer prefix and its closing zero fit.
  if (have + cut >= sizeof setup.prefix) return;
  std::memcpy(setup.prefix + have, w, cut);
  setup.prefix[have + cut] = 0;
  std::memmove(w, w + cut, std::strlen(reinterpret_cast<char*>(w + cut)) + 1);
}

int SuggestApostrophe(const uint8_t* w) {
  for (int i = 0; w[i] != 0; ++i)
    if (w[i] == '\'') return i;
  return -1;
}

bool ApostropheEndsWord(const uint8_t* w, int at) {
  return w[at + 1] == 0 || (w[at + 1] == '"' && w[at + 2] == 0);
}

int FrenchSetup() {
  SuggestSetup& setup = SpellSuggestSetup();
  uint8_t* w = setup.word;
  if (w == nullptr) return 0;
  int at = SuggestApostrophe(w);
  if (at <= 0 || ApostropheEndsWord(w, at)) return 0;
  std::string prefix(reinterpret_cast<char*>(w), at);
  // Compared as is against lower-case entries. For "l'homem" the prefix is "l", its class 1 goes
  // to filter_mode, "l'" moves into the suggestion prefix and "homem" stays as the word.
  int cls = ElisionPrefixes().Find(prefix);
  if (cls < 0) return 0;
  setup.filter_mode = ElisionPrefixes().Data(cls);
  MovePrefix(setup, at + 1 + (w[at + 1] == '"' ? 1 : 0));
  return 0;
}

void FrenchCaseRepair(const uint8_t* word, int flags, uint8_t** list) {
  if (State().active_language != kFrench || list == nullptr) return;
  auto accented_capital = [](uint8_t c) {
    return (kAlphaClass[c] & kClassUpper) && kAlphaBase[c] != c && kAlphaBase[c] != 'C';
  };
  // A typed accented capital shows that accents on capitals are wanted, so the offered words keep
  // theirs.
  if ((flags & 3) != kCaseLower && word != nullptr)
    for (const uint8_t* w = word; *w != 0; ++w)
      if (accented_capital(*w)) return;
  for (uint8_t** s = list; *s != nullptr; ++s)
    for (uint8_t* c = *s; *c != 0; ++c)
      if (accented_capital(*c)) *c = kAlphaBase[*c];
}

bool FrenchFillColumn(int code, RuleSlots* s) {
  if (code != kFrench && code != kCanadianFrench) return false;
  if (code == kFrench) {
    // Canadian French gets neither of these two slots, so there a capital has to carry its accent.
    s->loose_compare = AccentCompare;
    s->loose_pass = AccentTest;
  }
  s->separators = FrenchSeparators;
  s->suggest_setup = FrenchSetup;
  s->suggest_filter = ElisionFilter;
  s->elision_list = ElisionBlock().data();
  s->elision_test = FrenchElisionTest;
  return true;
}

}  // namespace qmspell
