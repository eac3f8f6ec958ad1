/*
 * Reduces words to stems in a caller's buffer and computes a Soundex code. The stemmers first fill
 * the buffer with an uppercased copy, using the task's language tables, then cut endings in place
 * and return the new length. English and Swedish walk a rule table through SuffixRules; German
 * runs prefix, suffix and umlaut steps in that order; Spanish searches two suffix lists and may
 * search them again after cutting MENTE. A size below 1 gives 0 without touching the buffer. The
 * rule tables are addressed by row number, so their order is part of the logic.
 */
#include "fulltext/runtime/stemmer.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// A suffix rule: the suffix (null for an end row), its replacement, the rule
// to continue with, the tracked length the word needs, and the amount the
// tracked length is lowered by after a match.
struct SuffixRule {
  const char* suffix;
  const char* replacement;
  int next;
  int min_length;
  int lowered;
};

// next is a row number in this table, and 32, the row count, stops the pass. ACTIVITIES matches
// IES at row 4 and becomes ACTIVITY with tracked length 10 - 2 = 8; the search from row 18 then
// finds ITY, leaving ACTIV at 5, too short for the rows from 26 on. End rows fence off groups that
// are entered by a jump, such as ARY to IFY after a Y has been restored.
constexpr int kEnglishRules = 32;
constexpr SuffixRule kEnglish[kEnglishRules] = {
    {"ABLY", "", 28, 8, 4},     {"IBLY", "", 32, 8, 4},      {"ILY", "", 5, 7, 3},
    {"OUS", "", 32, 7, 3},      {"IES", "Y", 18, 7, 2},      {"SS", "SS", 32, 6, 0},
    {"S", "", 14, 5, 1},        {"IED", "Y", 18, 7, 2},      {"ED", "", 24, 6, 2},
    {"ING", "", 24, 7, 3},      {"N'T", "", 14, 6, 3},       {"'RE", "", 32, 6, 3},
    {"'", "", 32, 4, 1},        {"PPLE", "PPLE", 32, 5, 0},  {"E", "", 24, 5, 1},
    {"AL", "", 16, 6, 2},       {"ION", "", 27, 7, 3},       {nullptr, nullptr, 0, 0, 0},
    {"ARY", "", 32, 7, 3},      {"ABILITY", "", 28, 10, 7},  {"IBILITY", "", 32, 10, 7},
    {"ITY", "", 26, 7, 3},      {"IFY", "", 32, 7, 3},       {nullptr, nullptr, 0, 0, 0},
    {"ABL", "", 28, 7, 3},      {"IBL", "", 32, 7, 3},       {"IV", "", 27, 6, 2},
    {"AT", "", 28, 6, 2},       {"IS", "", 32, 6, 2},        {"IFIC", "", 32, 8, 4},
    {"OLV", "OLUT", 32, 7, -1}, {nullptr, nullptr, 0, 0, 0},
};

// Swedish and Norwegian suffixes in table order; each is removed, needs a
// tracked length of 8, stops the pass and lowers the tracked length by 8
// minus its length, unless kSwedishExceptions says otherwise.
constexpr int kSwedishRules = 131;
// The first match in this order wins, and kSwedishExceptions addresses entries by position, so
// inserting or moving a suffix means renumbering the exceptions.
constexpr const char* kSwedishSuffixes[kSwedishRules] = {
    "ABEL",   "AD",      "AGE",      "AKTIG",     "AL",      "ANDE",        "AND",    "ANS",     "ANT",
    "AN",     "AREN",    "ARE",      "ARINNA",    "ARTAD",   "NINGARNA",    "NINGAR", "BAR",     "AR",
    "AS",     "ATIV",    "ATOR",     "ATRIS",     "ATUR",    "AT\x99R",     "AT",     "BETONAD", "BO",
    "DOM",    "ELIG",    "ELL",      "ELSER",     "ELSE",    "ENDE",        "END",    "ENHET",   "ENLIG",
    "ENS",    "EN\x90R", "NINGEN",   "EN",        "ERAD",    "ERA",         "ERNA",   "ERI",     "ERSKA",
    "ER",     "ESSA",    "ESS",      "ES",        "ETT",     "ET",          "DE",     "E",       "FIL",
    "FOB",    "FON",     "FULL",     "F\x99R",    "GRAFI",   "GRAF",        "HET",    "IBEL",    "ID",
    "IER",    "IG",      "IKER",     "IK",        "IL",      "NING",        "ING",    "INNA",    "IN",
    "ISERAD", "ISK",     "ISM",      "ISSA",      "IST",     "IS",          "ITET",   "IT",      "I\x90R",
    "I",      "LEDES",   "LEK",      "LIGEN",     "LIG",     "LING",        "LOGI",   "LOG",     "LUNDA",
    "L\x99S", "MANG",    "MAN",      "MENT",      "ENT",     "M\x91SSIG",   "NAD",    "NA",      "N\x91R",
    "OID",    "OM",      "ON",       "OS",        "OT",      "RIKTIG",      "SAM",    "SEL",     "SEN",
    "SION",   "SKA",     "SKOP",     "TION",      "TIV",     "TOR",         "TRIS",   "UNG",     "UR",
    "VART",   "VIS",     "V\x91GEN", "V\x91NLIG", "V\x91RD", "V\x91RDINNA", "YR",     "\x91R",   "\x99R",
    "\x99S",  "S",       "A",        "N",         "DE",
};

struct SwedishException {
  int index;
  SuffixRule rule;
};
// Some of these rows continue after a match, even backwards: EN resumes at row 4 and A at row 19.
// Their larger amounts make a second cut depend on a long word. If EN matches first, the word
// needs 14 letters for another rule to apply, since 14 - 6 = 8.
constexpr SwedishException kSwedishExceptions[] = {
    {14, {"NINGARNA", "", 131, 12, 4}},
    {34, {"ENHET", "", 127, 10, 5}},
    {38, {"NINGEN", "", 131, 10, 4}},
    {39, {"EN", "", 4, 8, 6}},
    {94, {"ENT", "", 131, 8, 0}},
    {113, {"TOR", "T", 131, 8, 6}},
    {122, {"V\x91RDINNA", "", 131, 8, 2}},
    {127, {"S", "", 128, 8, 7}},
    {128, {"A", "", 19, 8, 7}},
};

struct SwedishTable {
  SuffixRule rules[kSwedishRules];
};

SwedishTable MakeSwedish() {
  SwedishTable t{};
  for (int i = 0; i < kSwedishRules; i++) {
    const int length = static_cast<int>(std::strlen(kSwedishSuffixes[i]));
    t.rules[i] = {kSwedishSuffixes[i], "", kSwedishRules, 8, 8 - length};
  }
  // Runs after the loop because an exception replaces the whole default row.
  for (const SwedishException& e : kSwedishExceptions) t.rules[e.index] = e.rule;
  return t;
}

// The table is built on first use and then shared; the language guarantees that a local static is
// initialized once, even with several threads.
const SwedishTable& Swedish() {
  static const SwedishTable t = MakeSwedish();
  return t;
}

// The length test keeps memcmp from starting in front of the word. A word equal to the suffix also
// matches.
bool EndsWith(const char* word, int length, std::string_view suffix) {
  const auto n = static_cast<int>(suffix.size());
  return n <= length && std::memcmp(word + length - n, suffix.data(), suffix.size()) == 0;
}

// Replaces the last `cut` characters with `replacement` when the result fits.
bool ReplaceEnd(char* word, int* length, int size, int cut, std::string_view replacement) {
  const int grown = *length - cut + static_cast<int>(replacement.size());
  // The result must stay below size to leave a byte for the closing null. On false nothing has
  // been changed, so callers can go on to the next rule.
  if (cut > *length || grown >= size) return false;
  std::memcpy(word + *length - cut, replacement.data(), replacement.size());
  *length = grown;
  word[grown] = 0;
  return true;
}

// Runs the rules over the word in `out` (length characters, size bytes).
int SuffixRules(char* out, int length, int size, const SuffixRule* rules, int count) {
  // tracked is a budget apart from the real length: rules test it, and a match lowers it by the
  // rule's own amount. The English OLV rule raises it instead, as DISSOLV (7) becomes DISSOLUT
  // (8).
  int tracked = length;
  int i = 0;
  // Every match that goes on lowers the tracked length; the bound is a guard.
  for (int steps = 0; tracked >= 3 && i >= 0 && i < count && steps < 4 * count; steps++) {
    const SuffixRule& r = rules[i];
    if (r.suffix == nullptr) break;
    const auto cut = static_cast<int>(std::strlen(r.suffix));
    if (r.min_length <= tracked && EndsWith(out, length, r.suffix) &&
        ReplaceEnd(out, &length, size, cut, r.replacement)) {
      tracked -= r.lowered;
      i = r.next;
    } else {
      i++;
    }
  }
  return length;
}

int SuffixPass(Gsv* gsv, char* out, const char* in, int size, const SuffixRule* rules, int count) {
  if (size < 1) return 0;
  return SuffixRules(out, gsv->lng.uppercpy(gsv, out, in, size), size, rules, count);
}

// --- German ----------------------------------------------------------------

struct PrefixRule {
  const char* prefix;  // null: end row
  int min_length;
  int next;  // 20 continues with GE and ZU, -1 stops
};

constexpr int kGermanPrefixRules = 23;
// PrefixGroup and the value 20 address these rows by number. A group runs from its first row to
// the next null row, and row 20, GE, starts the group that can follow another prefix.
constexpr PrefixRule kGermanPrefixes[kGermanPrefixRules] = {
    {"AB", 7, 20},    {"AN", 7, 20},    {"AUF", 8, 20},   {"AUS", 8, 20},   {nullptr, 0, -1},
    {"BEI", 7, 20},   {nullptr, 0, -1}, {"DABEI", 9, 20}, {"DAHIN", 9, 20}, {"DAVON", 9, 20},
    {"DAZU", 8, 20},  {"DA", 6, 20},    {"DURCH", 9, 20}, {nullptr, 0, -1}, {"EIN", 8, 20},
    {nullptr, 0, -1}, {"MIT", 8, 20},   {nullptr, 0, -1}, {"UM", 7, 20},    {nullptr, 0, -1},
    {"GE", 5, -1},    {"ZU", 5, -1},    {nullptr, 0, -1},
};
constexpr int kParticiple = 20;

int PrefixGroup(char c) {
  switch (c) {
    case 'A':
      return 0;
    case 'B':
      return 5;
    case 'D':
      return 7;
    case 'E':
      return 14;
    case 'G':
      return 20;
    case 'M':
      return 16;
    case 'U':
      return 18;
    case 'Z':
      return 21;
    default:
      return -1;
  }
}

// ABGEHOLT first matches AB, which moves offset to 2 and i to 20; GE is then found at offset 2 and
// removed, leaving ABHOLT. Without GE or ZU behind it, a separable prefix changes nothing.
void GermanPrefix(char* word, int* length) {
  int offset = 0;
  int i = PrefixGroup(word[0]);
  for (int steps = 0; i >= 0 && i<kGermanPrefixRules&& * length - offset> 2 && steps < kGermanPrefixRules;
       steps++) {
    const PrefixRule& r = kGermanPrefixes[i];
    if (r.prefix == nullptr) break;
    const auto n = static_cast<int>(std::strlen(r.prefix));
    // The minimum is tested against the whole word, not against what is left after offset.
    const bool found = *length >= r.min_length && offset + n <= *length &&
                       std::memcmp(word + offset, r.prefix, static_cast<size_t>(n)) == 0;
    if (!found) {
      i++;
      continue;
    }
    if (r.next == kParticiple) {
      offset += n;  // a separable prefix stays; GE or ZU may follow it
    } else {
      // The + 1 moves the closing null along with the rest.
      std::memmove(word + offset, word + offset + n, static_cast<size_t>(*length - offset - n + 1));
      *length -= n;
    }
    i = r.next;
  }
}

struct GermanSuffix {
  const char* suffix;       // null: end row
  const char* replacement;  // null: removed
  int next;                 // 0 continues with the new last letter, 44 stops
  int min_length;
  int lowered;
  bool once;  // only while no rule has matched in this pass
};

constexpr int kGermanStop = 44;
constexpr GermanSuffix kGermanEnd{nullptr, nullptr, 0, 0, 0, false};
constexpr GermanSuffix kGermanSuffixes[] = {
    // D 0
    {"END", nullptr, 0, 7, 3, false},
    {"ERND", nullptr, 0, 8, 4, false},
    kGermanEnd,
    // E 3
    {"IE", nullptr, 44, 6, 2, true},
    {"E", nullptr, 0, 4, 1, true},
    kGermanEnd,
    // G 6
    {"UNG", nullptr, 0, 6, 3, false},
    {"IG", nullptr, 44, 5, 2, false},
    kGermanEnd,
    // H 9
    {"LICH", nullptr, 44, 7, 4, false},
    {"ISCH", nullptr, 44, 7, 4, false},
    kGermanEnd,
    // K 12
    {"IK", nullptr, 44, 5, 2, false},
    kGermanEnd,
    // M 14
    {"EM", nullptr, 0, 6, 2, false},
    kGermanEnd,
    // N 16
    {"TINNEN", "T", 44, 10, 5, false},
    {"ERINNEN", nullptr, 44, 12, 7, false},
    {"EN", nullptr, 0, 6, 2, false},
    {"ERN", nullptr, 0, 7, 3, false},
    {"ERIN", nullptr, 44, 9, 4, false},
    {"TIN", "T", 44, 7, 2, false},
    {"ITION", nullptr, 0, 9, 5, false},
    {"ATION", nullptr, 0, 9, 5, false},
    kGermanEnd,
    // R 25
    {"IER", nullptr, 0, 6, 3, false},
    {"ER", nullptr, 0, 6, 2, false},
    kGermanEnd,
    // S 28
    {"SS", "SS", 44, 4, 0, false},
    {"ES", nullptr, 0, 5, 2, true},
    {"S", nullptr, 0, 5, 1, true},
    kGermanEnd,
    // T 32
    {"TET", "T", 0, 6, 2, false},
    {"DET", "D", 0, 6, 2, false},
    {"IERT", nullptr, 0, 8, 4, false},
    {"ERT", nullptr, 0, 7, 3, false},
    {"IGT", nullptr, 44, 7, 3, false},
    {"IGST", nullptr, 44, 7, 4, false},
    {"HEIT", nullptr, 44, 7, 4, false},
    {"KEIT", nullptr, 0, 7, 4, false},
    kGermanEnd,
    // U 41
    {"ISMU", nullptr, 44, 7, 4, false},
    kGermanEnd,
    // Z 43
    {"IZ", nullptr, 44, 5, 2, false},
    kGermanEnd,
};
// SuffixGroup returns row numbers in this table. The count catches an added or dropped row, but
// not rows moved from one group to another.
static_assert(sizeof kGermanSuffixes / sizeof kGermanSuffixes[0] == 45);

int SuffixGroup(char c) {
  switch (c) {
    case 'D':
      return 0;
    case 'E':
      return 3;
    case 'G':
      return 6;
    case 'H':
      return 9;
    case 'K':
      return 12;
    case 'M':
      return 14;
    case 'N':
      return 16;
    case 'R':
      return 25;
    case 'S':
      return 28;
    case 'T':
      return 32;
    case 'U':
      return 41;
    case 'Z':
      return 43;
    default:
      return -1;
  }
}

constexpr char kSharpS = '\xE1';

void GermanSuffixes(char* word, int* length, int size) {
  // Spelled as SS, the ending meets the SS row, which stops the pass before the plain S row can
  // cut it.
  if (*length > 0 && word[*length - 1] == kSharpS) ReplaceEnd(word, length, size, 1, "SS");
  int tracked = *length;
  bool matched_any = false;
  // Every rule that goes on shortens the word, so the pass ends; the bound is a guard.
  for (int steps = 0; tracked >= 5 && *length > 0 && steps < 64; steps++) {
    // The group is chosen again in each round because a cut exposes a new last letter: ZEITUNGEN
    // loses EN, then UNG through the G group, and ZEIT with tracked length 4 ends the loop.
    int i = SuffixGroup(word[*length - 1]);
    if (i < 0) return;
    const GermanSuffix* hit = nullptr;
    for (; kGermanSuffixes[i].suffix != nullptr; i++) {
      const GermanSuffix& r = kGermanSuffixes[i];
      // Cutting EN from ANREISEN bares an S that belongs to the stem. A rule has matched by then,
      // so the S row is skipped and ANREIS stays.
      if (r.once && matched_any) continue;
      if (tracked < r.min_length || !EndsWith(word, *length, r.suffix)) continue;
      if (!ReplaceEnd(word, length, size, static_cast<int>(std::strlen(r.suffix)),
                      r.replacement != nullptr ? r.replacement : "")) {
        continue;
      }
      hit = &r;
      break;
    }
    if (hit == nullptr) return;
    matched_any = true;
    tracked -= hit->lowered;
    if (hit->next == kGermanStop) return;
  }
}

bool GermanVowel(char c) {
  switch (c) {
    case 'A':
    case 'E':
    case 'I':
    case 'O':
    case 'U':
    case 'Y':
    case '\x8E':
    case '\x99':
    case '\x9A':
      return true;
    default:
      return false;
  }
}

char Undotted(char c) { return c == '\x8E' ? 'A' : c == '\x99' ? 'O' : c == '\x9A' ? 'U' : c; }

// Brings spellings with and without umlauts together. In the last vowel group umlauts become plain
// letters and an E after A, O or U is dropped, so H\x8EUS and HAEUS both give HAUS. Umlauts
// further left become the plain letter plus E. A word without vowels has an empty group and
// changes only where a sharp s is spelled out.
void GermanUmlauts(char* word, int* length, int size) {
  std::string w(word, static_cast<size_t>(*length));
  std::string out;
  for (char c : w) {
    if (c == kSharpS) {
      out += "SS";
    } else {
      out += c;
    }
  }
  // The last group of vowels.
  size_t end = out.size();
  while (end > 0 && !GermanVowel(out[end - 1])) end--;
  size_t start = end;
  while (start > 0 && GermanVowel(out[start - 1])) start--;
  std::string result;
  for (size_t i = 0; i < out.size(); i++) {
    const char c = out[i];
    if (i >= start && i < end) {
      // result.back() is already folded, so an E behind an umlaut is dropped as well; i > start
      // keeps an E that opens the group.
      if (c == 'E' && i > start && (result.back() == 'A' || result.back() == 'O' || result.back() == 'U'))
        continue;
      result += Undotted(c);
    } else if (i < start && Undotted(c) != c) {
      result += Undotted(c);
      result += 'E';
    } else {
      result += c;
    }
  }
  if (result.size() >= static_cast<size_t>(size)) return;  // does not fit: the word stays
  std::memcpy(word, result.c_str(), result.size() + 1);
  *length = static_cast<int>(result.size());
}

// --- Spanish ---------------------------------------------------------------

struct SpanishSuffix {
  const char* suffix;
  int min_length;
};

// The first suffix that matches is cut, so ISTICA must come before ICA. The minimum lengths leave
// at least three letters of the word.
constexpr SpanishSuffix kSpanishList1[] = {
    {"ANZA", 7},    {"EDAD", 8},    {"IDAD", 8},     {"ERIA", 8},     {"ISMO", 8},    {"ANCIA", 9},
    {"ENCIA", 9},   {"ANZA", 8},    {"ATORIA", 9},   {"ACION", 9},    {"ICION", 9},   {"ADURA", 9},
    {"EDURA", 9},   {"IDURA", 9},   {"AMIENTO", 11}, {"IMIENTO", 11}, {"ANCIA", 9},   {"ENCIA", 9},
    {"ADERA", 9},   {"ANTE", 8},    {"IENTE", 9},    {"ISTA", 8},     {"ARIO", 8},    {"ADERO", 9},
    {"EDERO", 9},   {"IDERO", 9},   {"ADOR", 8},     {"EDOR", 8},     {"IDOR", 8},    {"ADURIA", 10},
    {"EDURIA", 10}, {"IDURIA", 10}, {"ERIA", 8},     {"ATORIO", 10},  {"ITORIO", 10}, {"AMEN", 8},
    {"ERIO", 8},    {"AMENTA", 10}, {"IMENTA", 10},  {"ISTICA", 10},  {"ISTA", 8},    {"ABLE", 8},
    {"IBLE", 8},    {"IDA", 7},     {"AZO", 6},      {"ERA", 7},      {"ERO", 7},     {"EZA", 6},
    {"ADA", 7},     {"ADO", 7},     {"IDO", 7},      {"ICO", 7},      {"ICA", 7},     {"AJE", 7},
    {"EDO", 7},     {"EDA", 7},     {"ENA", 7},      {"URA", 7},      {"EZ", 6},      {"OR", 6},
    {"AR", 6},      {"AL", 6},
};
static_assert(sizeof kSpanishList1 / sizeof kSpanishList1[0] == 62);

constexpr SpanishSuffix kSpanishList2[] = {
    {"IAN", 7}, {"AN", 6}, {"ARI", 7},  {"E\xA5", 6}, {"ER", 6},   {"ESC", 7},
    {"IN", 6},  {"OS", 6}, {"ATIV", 8}, {"ITIV", 8},  {"TORI", 8}, {"UN", 6},
    {"AD", 6},  {"ID", 6}, {"IENT", 8}, {"IZ", 6},    {"UD", 6},   {"DIZ", 7},
};
static_assert(sizeof kSpanishList2 / sizeof kSpanishList2[0] == 18);

template <size_t N>
bool CutFirst(char* word, int* length, const SpanishSuffix (&list)[N]) {
  for (const SpanishSuffix& s : list) {
    if (*length >= s.min_length && EndsWith(word, *length, s.suffix)) {
      *length -= static_cast<int>(std::strlen(s.suffix));
      word[*length] = 0;
      return true;
    }
  }
  return false;
}

// Cuts a list-1 suffix, else after a final A or O a list-2 suffix.
bool SpanishLists(char* word, int* length) {
  if (CutFirst(word, length, kSpanishList1)) return true;
  // HERMANA has no list-1 ending; the A goes, then AN from list 2, which leaves HERM. The result
  // is true even when only the vowel was cut, because the word has changed.
  if (*length > 4 && (word[*length - 1] == 'A' || word[*length - 1] == 'O')) {
    word[--*length] = 0;
    CutFirst(word, length, kSpanishList2);
    return true;
  }
  return false;
}

// Turns 0x82 and 0xA0 to 0xA3 into plain vowels, the spelling used in the lists. 0xA4 becomes
// 0xA5, the byte that one list-2 suffix contains.
uint8_t SpanishFold(Gsv* gsv, uint8_t c) {
  switch (c) {
    case 0x82:
      return 'E';
    case 0xA0:
      return 'A';
    case 0xA1:
      return 'I';
    case 0xA2:
      return 'O';
    case 0xA3:
      return 'U';
    case 0xA4:
      return 0xA5;
    default:
      return gsv->lng.toupper[c];
  }
}

}  // namespace

int StemEnglish(Gsv* gsv, char* out, const char* in, int size) {
  return SuffixPass(gsv, out, in, size, kEnglish, kEnglishRules);
}

int StemSwedish(Gsv* gsv, char* out, const char* in, int size) {
  return SuffixPass(gsv, out, in, size, Swedish().rules, kSwedishRules);
}

int StemSv8859(Gsv* gsv, char* out, const char* in, int size) {
  if (size < 1) return 0;
  // Swaps byte values in pairs, so it is its own inverse: the second call restores what the first
  // changed, even in words that already held a partner byte. The length stays the same, so stemmed
  // remains valid.
  auto exchange = [](char* word) {
    for (; *word != 0; word++) {
      // Where char is signed, a byte such as 0xC4 would be negative without the cast and match no
      // case.
      switch (static_cast<uint8_t>(*word)) {
        case 0xC4:
          *word = '\xDD';
          break;
        case 0xDD:
          *word = '\xC4';
          break;
        case 0xC5:
          *word = '\xDC';
          break;
        case 0xDC:
          *word = '\xC5';
          break;
        case 0xD6:
          *word = '\xE7';
          break;
        case 0xE7:
          *word = '\xD6';
          break;
        default:
          break;
      }
    }
  };
  const int length = gsv->lng.uppercpy(gsv, out, in, size);
  exchange(out);
  const int stemmed = SuffixRules(out, length, size, Swedish().rules, kSwedishRules);
  exchange(out);
  return stemmed;
}

int StemGerman(Gsv* gsv, char* out, const char* in, int size) {
  if (size < 1) return 0;
  int length = gsv->lng.uppercpy(gsv, out, in, size);
  // Words of up to three characters come back uppercased only, with their umlauts kept.
  if (length <= 3) return length;
  // The prefix test needs the final T or EN, which the suffix step may remove, so it runs first.
  // Umlauts come last so that the last vowel group is the stem's: H\x8EUSER loses ER and becomes
  // HAUS, while folding first would take the E of ER as that group and give HAEUSER.
  if (EndsWith(out, length, "T") || EndsWith(out, length, "EN")) GermanPrefix(out, &length);
  GermanSuffixes(out, &length, size);
  GermanUmlauts(out, &length, size);
  return length;
}

int StemSpanish(Gsv* gsv, char* out, const char* in, int size) {
  if (size < 1) return 0;
  int length = 0;
  // A longer word is cut to size - 1 bytes to leave room for the closing null.
  for (; in[length] != 0 && length < size - 1; length++) {
    out[length] = static_cast<char>(SpanishFold(gsv, static_cast<uint8_t>(in[length])));
  }
  out[length] = 0;
  // One final S goes before the search, since no list-1 suffix ends in S: HERMANAS is handled as
  // HERMANA.
  if (length > 0 && out[length - 1] == 'S') out[--length] = 0;
  if (SpanishLists(out, &length)) return length;
  // CLARAMENTE gets nothing from the lists, so MENTE is cut and they are searched again with
  // CLARA, which becomes CLAR. The second result can be ignored because the word is already
  // shorter.
  if (length > 7 && EndsWith(out, length, "MENTE")) {
    length -= 5;
    out[length] = 0;
    SpanishLists(out, &length);
  }
  return length;
}

int StemNone(Gsv* gsv, char* out, const char* in, int size) {
  if (size < 1) return 0;
  return gsv->lng.uppercpy(gsv, out, in, size);
}

// Packs the uppercased first letter above three 4-bit digits. ROBERT starts with R (0x52) and
// takes 1, 6 and 3 from B, R and T, which gives 0x52163. A null or empty word gives 0.
uint32_t StemSoundex(Gsv* gsv, const char* word) {
  if (word == nullptr || *word == 0) return 0;
  // Digits of A..Z.
  static constexpr char kDigits[] = "01230120022455012623010202";
  auto digit = [&](uint8_t c) -> int {
    const uint8_t u = gsv->lng.toupper[c];
    if (u >= 'A' && u <= 'Z') return kDigits[u - 'A'] - '0';
    // Number characters get 7, a digit no letter has; other characters count as 0, like a vowel.
    return (gsv->lng.ctype[c] & kCtypeDigit) != 0 ? 7 : 0;
  };
  const uint8_t letter = gsv->lng.toupper[static_cast<uint8_t>(word[0])];
  // The first letter's own digit counts as the previous one, so the F of PFISTER adds nothing
  // after the P.
  int previous = digit(static_cast<uint8_t>(word[0]));
  uint32_t digits = 0;
  int taken = 0;
  for (const char* p = word + 1; *p != 0 && taken < 3; p++) {
    const int d = digit(static_cast<uint8_t>(*p));
    // A repeat of the previous digit is skipped. A 0 is remembered but not taken, so equal digits
    // with a vowel, H or W between them both count: ASHCRAFT takes 2, 2 and 6.
    if (d == previous) continue;
    previous = d;
    if (d == 0) continue;
    digits = digits << 4 | static_cast<uint32_t>(d);
    taken++;
  }
  // Short codes are filled with zeros on the right: LEE gives 0x4C000.
  for (; taken < 3; taken++) digits <<= 4;
  return static_cast<uint32_t>(letter) * 0x1000 + digits;
}

const char* StemSoundexText(Gsv* gsv, uint32_t code) {
  // The precision keeps leading zeros, so 0x52163 reads R-163, six bytes with the null. The text
  // lives in the task's buffer and the next call overwrites it. Code 0 puts a null first and reads
  // as an empty string.
  std::snprintf(gsv->soundex_text, 8, "%c-%.3X", static_cast<char>(code >> 12), code & 0xFFF);
  return gsv->soundex_text;
}
