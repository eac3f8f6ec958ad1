// The thesaurus setters and the meaning namers of the nine thesaurus
// languages. Names are in the library's alphabet.
#include <cstring>

#include "spell/language_select.h"
#include "spell/qmspell.h"
#include "spell/rules_french.h"
#include "spell/thesaurus.h"

namespace qmspell {
namespace {

// Sets up how the thesaurus names meanings in each language. A setter at the end of the file fills
// the shared ThesaurusRoutines() slots. The languages other than English get a namer bound to
// their own name table, plus the stubs below, which return 0 or null and write nothing through
// their arguments. A namer writes one line into the caller's buffer: the number, the part of
// speech and, for English, the inflection, base form and gloss. French and Spanish also change two
// slots of SpellRules().
int InflectNone(const uint8_t*, uint8_t*, int, const ThesInflection*) { return 0; }
int BaseNone(const uint8_t*, uint8_t**, const ThesInflection**) { return 0; }
int RejectNone(const uint16_t*, int, int) { return 0; }
int AcceptNone(const uint16_t*, const ThesInflection*, const uint8_t*, int) { return 0; }
const ThesInflection* RecordNone(int, int, const int*, const ThesInflection* const*) { return nullptr; }

// Names of parts of speech 0-13 of one language.
using NameTable = const char* const[14];

// Dutch verbs: werkwoord, abbreviated with its w doubled.
const NameTable kNamesDanish = {
    "adj./adv.", "adj./adv.",      "adj./adv.",      "conj.", "interj.", "sb.", "sb.",
    "sb.",       "pr\x91p./pron.", "pr\x91p./pron.", "vb.",   "vb.",     "vb.", ""};
const NameTable kNamesDutch = {"bn.", "bn.", "bw.",  "vw.", "tw.", "zn.", "zn.",
                               "zn.", "vz.", "vnw.", "ww.", "ww.", "ww.", ""};
// A hex escape runs on as long as hex digits follow. Here p ends it, but a letter a-f or a digit
// after it would need a split literal.
const NameTable kNamesFrench = {"adj", "adj",     "adv",  "conj", "interj", "n",  "n",
                                "n",   "pr\x82p", "pron", "vb",   "vb",     "vb", ""};
const NameTable kNamesGerman = {"Adj",   "Adj",     "Adv",  "Konj", "Interj", "Subst", "Subst",
                                "Subst", "Pr\x84p", "Pron", "Vb",   "Vb",     "Vb",    ""};
const NameTable kNamesItalian = {"a", "a",    "avv",  "cong", "intz", "s", "s",
                                 "s", "prep", "pron", "v",    "v",    "v", ""};
const NameTable kNamesNorwegian = {"adj/adv", "adj/adv", "adj/adv", "conj", "interj", "subst", "subst",
                                   "subst",   "prep",    "pron",    "verb", "verb",   "verb",  ""};
const NameTable kNamesSpanish = {"adj", "adj",  "adv",  "conj", "interj", "n",  "n",
                                 "n",   "prep", "pron", "vb",   "vb",     "vb", ""};
const NameTable kNamesSwedish = {"adj/adv", "adj/adv", "adj/adv", "konj", "interj", "subst", "subst",
                                 "subst",   "prep",    "pron",    "verb", "verb",   "verb",  ""};
// Positions matter beyond the lookup: ThesEnglishNamer tests 0-1 for adjectives, 5 and 7 for
// nouns, and 10-11 for verbs.
const NameTable kNamesEnglish = {"adj",  "adj",  "adv",  "conj", "interj", "noun", "noun",
                                 "noun", "prep", "pron", "verb", "verb",   "verb", ""};
inline constexpr const char* kUnknownPart = "unknown part of speech ";

// Copies without the terminating zero and returns the new end, so calls chain; the caller writes
// the zero once the line is complete.
uint8_t* Put(uint8_t* p, const char* s) {
  while (*s != 0) *p++ = static_cast<uint8_t>(*s++);
  return p;
}
uint8_t* Put(uint8_t* p, const uint8_t* s) {
  while (*s != 0) *p++ = *s++;
  return p;
}

// The meaning's number as "n) ". A look-up names every meaning it lists,
// so the digits are written by hand rather than through a format call.
uint8_t* Number(uint8_t* p, int n) {
  char digits[12];
  int k = 0;
  // Negating in unsigned arithmetic keeps the most negative int defined.
  unsigned v = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
  // Digits come out lowest first and are then copied backwards: 41 is stored as '1', '4' and
  // written "41) ". The do loop makes 0 yield one digit.
  do {
    digits[k++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (n < 0) *p++ = '-';
  while (k > 0) *p++ = static_cast<uint8_t>(digits[--k]);
  *p++ = ')';
  *p++ = ' ';
  return p;
}

// Callers pass the stored value less one, so a stored 0 arrives as -1 and gets the fallback text
// instead of reading before the table.
const char* PartName(const NameTable& names, int part_of_speech) {
  return part_of_speech >= 0 && part_of_speech <= 13 ? names[part_of_speech] : kUnknownPart;
}

// The namer slot is a bare function pointer with no room for a table, so each language gets its
// own instantiation.
template <const NameTable& kNames>
uint8_t* PlainNamer(const uint8_t*, uint8_t* out, int number, const ThesMeaningRecord& record) {
  uint8_t* p = Number(out, number);
  p = Put(p, PartName(kNames, record.part_of_speech_plus_one - 1));
  *p = 0;
  return p;
}

// Names of the English inflection codes (1-31, odd).
const char* InflectionName(int code) {
  switch (code) {
    case 1:
    case 25:
      return "past/past participle";
    case 3:
      return "past";
    case 5:
      return "past participle";
    case 7:
    case 27:
      return "plural";
    case 9:
      return "adjective";
    case 11:
      return "comparative";
    case 13:
      return "superlative";
    case 15:
    case 19:
      return "noun";
    case 17:
      return "adverb";
    case 21:
      return "present 3rd person sing.";
    case 23:
      return "present participle";
    case 29:
      return "plural or second person singular";
    case 31:
      return "first person singular";
    // Even codes end here too; the empty string can still be passed to Put.
    default:
      return "";
  }
}

// Replaces all six slots, so no routine of a previously set language stays active.
void Install(uint8_t* (*namer)(const uint8_t*, uint8_t*, int, const ThesMeaningRecord&)) {
  ThesRoutines& r = ThesaurusRoutines();
  r.inflect = InflectNone;
  r.base_forms = BaseNone;
  r.reject_base = RejectNone;
  r.accept_meaning = AcceptNone;
  r.meaning_record = RecordNone;
  r.namer = namer;
}

}  // namespace

// Builds either "part, inflection of base: gloss" or, in the long form, "inflection of base,
// (part) : gloss". Code 3 on a verb with base run gives "past of run" after the padded "verb";
// code 17 on an adjective with base happy gives "adverb", padding, then " of happy, (adj) : ".
uint8_t* ThesEnglishNamer(const uint8_t* word, uint8_t* out, int number, const ThesMeaningRecord& record) {
  const int pos = record.part_of_speech_plus_one - 1;
  const int c = record.code;
  uint8_t* p = Number(out, number);
  const char* part = PartName(kNamesEnglish, pos);
  // Code 0 means the word is not inflected, so the base is not read.
  if (c == 0) {
    // Padding is measured from the start of the line, hence both out and p: "1) noun" and "41)
    // noun" are both filled to 14 characters and the glosses line up.
    p = ThesWritePadded(out, p, part);
    p = Put(p, record.gloss);
    *p = 0;
    return p;
  }
  // True when the inflected word is named as another part of speech than its base, as with an
  // adverb made from an adjective; the inflection then takes the padded column.
  bool long_form;
  if (pos == 0 || pos == 1) {
    long_form = c != 11 && c != 13;
  } else if (pos == 5 || pos == 7) {
    long_form = c != 7 && c != 27;
  } else if (pos == 10 || pos == 11) {
    long_form = c == 9 || c == 15;
  } else {
    long_form = false;
  }
  if (long_form) {
    p = ThesWritePadded(out, p, InflectionName(c));
    p = Put(p, " of ");
    p = Put(p, record.base);
    p = Put(p, ", (");
    p = Put(p, part);
    p = Put(p, ") ");
  } else {
    p = ThesWritePadded(out, p, part);
    // Code 7 is shared: InflectionName calls it a plural, which is wrong for a verb, so verbs get
    // their own wording here.
    if (c == 7 && (pos == 10 || pos == 11)) {
      p = Put(p, "present 3rd person sing. of ");
      p = Put(p, record.base);
    } else {
      p = Put(p, InflectionName(c));
      bool same =
          std::strcmp(reinterpret_cast<const char*>(word), reinterpret_cast<const char*>(record.base)) == 0;
      // A plural spelled like its base, such as sheep, reads "plural: " instead of "plural of
      // sheep: ".
      if (!((c == 7 || c == 27) && same)) {
        p = Put(p, " of ");
        p = Put(p, record.base);
      }
    }
  }
  p = Put(p, ": ");
  p = Put(p, record.gloss);
  *p = 0;
  return p;
}

}  // namespace qmspell

using namespace qmspell;

// English bypasses Install, whose stubs would find no base form for a word such as mice.
void QMSPELL_engsetths() { InstallEnglishThesaurus(ThesaurusRoutines()); }
void QMSPELL_brtsetths() { QMSPELL_engsetths(); }
namespace {
// French and Spanish look synonyms up without regard to accents as well.
void InstallAccentSlots() {
  // These slots belong to SpellRules(), which Install does not touch, so the setters need this
  // second call.
  SpellRules().loose_compare = AccentCompare;
  SpellRules().loose_pass = AccentTest;
}
}  // namespace

void QMSPELL_frnsetths() {
  Install(PlainNamer<kNamesFrench>);
  InstallAccentSlots();
}
void QMSPELL_dutsetths() { Install(PlainNamer<kNamesDutch>); }
void QMSPELL_dansetths() { Install(PlainNamer<kNamesDanish>); }
void QMSPELL_grmsetths() { Install(PlainNamer<kNamesGerman>); }
void QMSPELL_itlsetths() { Install(PlainNamer<kNamesItalian>); }
void QMSPELL_spnsetths() {
  Install(PlainNamer<kNamesSpanish>);
  InstallAccentSlots();
}
void QMSPELL_swdsetths() { Install(PlainNamer<kNamesSwedish>); }
void QMSPELL_nrwsetths() { Install(PlainNamer<kNamesNorwegian>); }
