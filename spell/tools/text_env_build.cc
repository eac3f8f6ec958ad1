/*
 * Makes the tables a language uses to separate words and numbers from the punctuation, prefixes
 * and endings around them. TextEnvForLanguage fills the tables common to all languages first, then
 * adds elided forms and number suffixes by language code, and last sets the decimal and thousands
 * separators. Closing punctuation, number prefixes and trailing forms pass through Reversed;
 * opening punctuation, leading forms and number suffixes are stored as written. Closing entries
 * and number suffixes begin with a flag byte.
 */
#include "spell/tools/text_env_build.h"

#include <string>
#include <vector>

#include "spell/language_select.h"

namespace qmspell::tools {
namespace {

// Alphabet bytes of characters outside ASCII.
constexpr char kPound = static_cast<char>(156);
constexpr char kInvertedQuestion = static_cast<char>(168);
constexpr char kInvertedExclamation = static_cast<char>(173);
constexpr char kOrdinalFeminine = static_cast<char>(166);
constexpr char kOrdinalMasculine = static_cast<char>(167);

// Flag bytes of closing punctuation and number suffixes. Every entry carries
// bit 1 or another bit, so that no flag byte is zero.
constexpr char kEndsSentence = 1;
constexpr char kPlain = 8;   // closing: no flag of its own
constexpr char kSuffix = 1;  // suffix taken into any number
constexpr char kSuffixPlain = 1 | kSuffixNotAfterSeparator;

// The flag stays in front of the reversed text, so it must be added after the reversal, not
// before.
std::string Closing(char flag, const std::string& text) { return std::string(1, flag) + Reversed(text); }

std::vector<std::string> ClosingPunctuation() {
  std::vector<std::string> out;
  for (const char* s : {".", "!", "?", "...", ".\"", "!\"", "?\"", ".'", "!'", "?'", ".)", "!)", "?)", ").",
                        ")!", ")?", "\".", "'.", "?!"})
    out.push_back(Closing(kEndsSentence, s));
  for (const char* s : {",", ";", ":", ")", "\"", "'", "),", ");", "):", "\",", "\";", "\":", "',", ",\"",
                        ",'", "\")", ")\"", "'\""})
    out.push_back(Closing(kPlain, s));
  return out;
}

// Longer openings first: the first entry that starts the text is the one taken.
std::vector<std::string> OpeningPunctuation(int code) {
  std::vector<std::string> out = {"(\"", "\"(", "('", "'(", "(", "\"", "'"};
  if (code == kSpanish) {
    // Pairs go to the front and the single marks to the end, so every two-character opening still
    // precedes the one-character ones. Otherwise "(" would be taken first and hide the pair that
    // begins with it.
    for (char c : {kInvertedQuestion, kInvertedExclamation}) {
      out.insert(out.begin(), std::string("\"") + c);
      out.insert(out.begin(), std::string("(") + c);
      out.push_back(std::string(1, c));
    }
  }
  return out;
}

// Swiss German is excluded because it has separators of its own, set in TextEnvForLanguage.
bool CommaDecimal(int code) { return code != kEnglish && code != kBritish && code != kSwissGerman; }

}  // namespace

// A code without a case in the switch still gets the common tables and the comma as its decimal
// sign.
TextEnvSpec TextEnvForLanguage(int code) {
  TextEnvSpec plan;
  plan.language = code;
  auto& leading = plan.tables[kLeadingForms];
  auto& trailing = plan.tables[kTrailingForms];
  auto& suffixes = plan.tables[kNumberSuffixes];
  plan.tables[kOpening] = OpeningPunctuation(code);
  plan.tables[kClosing] = ClosingPunctuation();
  for (const char* s : {"$", "+", "-", "#"}) plan.tables[kNumberPrefixes].push_back(Reversed(s));
  plan.tables[kNumberPrefixes].push_back(Reversed(std::string(1, kPound)));
  suffixes.push_back(std::string(1, kSuffix) + "%");
  switch (code) {
    case kEnglish:
    case kBritish:
      for (const char* s : {"'s", "'"}) trailing.push_back(Reversed(s));
      // The endings st, nd and rd are listed only with their digit, while th also stands alone for
      // the remaining numbers.
      for (const char* s : {"11th", "12th", "13th", "1st", "2nd", "3rd", "th"})
        suffixes.push_back(std::string(1, kSuffix) + s);
      suffixes.push_back(std::string(1, kSuffixPlain) + "s");  // the 1990s
      break;
    case kFrench:
    case kCanadianFrench:
      for (const char* s : {"qu'", "l'", "d'", "j'", "n'", "s'", "c'", "m'", "t'"}) leading.push_back(s);
      for (const char* s : {"er", "re", "e"}) suffixes.push_back(std::string(1, kSuffix) + s);
      break;
    case kItalian:
      for (const char* s : {"dell'", "all'", "dall'", "nell'", "sull'", "quest'", "un'", "l'", "d'"})
        leading.push_back(s);
      for (char c : {kOrdinalMasculine, kOrdinalFeminine}) suffixes.push_back(std::string(1, kSuffix) + c);
      break;
    case kSpanish:
    case kPortuguese:
    case kBrazilian:
      for (char c : {kOrdinalMasculine, kOrdinalFeminine}) suffixes.push_back(std::string(1, kSuffix) + c);
      break;
    case kGerman:
    case kSwissGerman:
    case kDanish:
    case kNorwegian:
    case kNynorsk:
    case kFinnish:
      suffixes.push_back(std::string(1, kSuffixPlain) + ".");  // ordinals: the 3. of May
      break;
    case kDutch:
      for (const char* s : {"'s", "'"}) trailing.push_back(Reversed(s));
      for (const char* s : {"ste", "de", "e"}) suffixes.push_back(std::string(1, kSuffix) + s);
      break;
    default:
      break;
  }
  // German writes 1.234,5 and Swiss German 1'234.5. English and British match neither branch and
  // keep the separators a new TextEnvSpec starts with.
  if (CommaDecimal(code)) {
    plan.decimal = ',';
    plan.thousands = '.';
  } else if (code == kSwissGerman) {
    plan.decimal = '.';
    plan.thousands = '\'';
  }
  return plan;
}

}  // namespace qmspell::tools
