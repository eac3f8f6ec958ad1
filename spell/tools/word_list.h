// Debian word lists as the spelling data tools read them, and the sixteen
// languages' definitions the tools build data from.
//
// A word list is read whole, converted to the library's 8-bit alphabet (words
// with a character the alphabet lacks, and words too long to verify, are
// dropped and counted), and each kept word is folded and encoded under the
// language's data, exactly as the library does when it looks the word up.
#ifndef SPELL_TOOLS_WORD_LIST_H_
#define SPELL_TOOLS_WORD_LIST_H_

#include <cstdint>
#include <string>
#include <vector>

namespace qmspell::tools {

enum class ListFormat { kUtf8Lines, kLatin1Lines, kDictdIndexUtf8 };

struct LanguageDef {
  int code;
  const char* name;  // folder of the built files
  const char* list;  // the Debian word list
  ListFormat format;
  const char* letters;    // lower-case letters (UTF-8), in letter-code order
  int first_letter_code;  // code of the first letter
  // Codes of the marks (apostrophe, hyphen, full stop) and of the German
  // no-character sound (0 when the language has none).
  int apostrophe_code, hyphen_code, stop_code, silent_code;
};

// The sixteen languages, by code (index 0 is language 1).
const std::vector<LanguageDef>& Languages();
const LanguageDef* FindLanguage(const std::string& name);

struct ListStats {
  long read = 0;              // entries read
  long kept = 0;              // words converted
  long outside_alphabet = 0;  // dropped: a character the alphabet lacks
  long too_long = 0;          // dropped: 32 bytes or more
  long duplicates = 0;        // entries equal to an earlier one
};

// The list's words in the internal alphabet; false when the file cannot be read.
bool ReadWordList(const LanguageDef& lang, const std::string& path, std::vector<std::string>* words,
                  ListStats* stats);

// Abbreviations for a language, in the internal alphabet: the entries of
// Debian's Hunspell dictionaries of the language that end in a full stop
// (e.g., Dr., z.B.-style forms as listed), the French titles and
// abbreviations (Mme, Mlle, Dr), and single letters with a full stop
// (initials, the parts of "z. B."). Dictionaries that are not installed
// give none.
std::vector<std::string> ReadAbbreviations(const LanguageDef& lang);

// The UTF-8 letters of a definition as alphabet bytes.
std::vector<uint8_t> LetterBytes(const LanguageDef& lang);

}  // namespace qmspell::tools

#endif  // SPELL_TOOLS_WORD_LIST_H_
