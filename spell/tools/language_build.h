// Building a language's spelling data: the language data file ("Phonetics"),
// the core lexicon ("Corelex2") and the lexicon file ("Dictionary").
//
// The letter codes follow the language's definition (word_list.h): codes 1-3
// stand for user-dictionary markers, 4 for the typed-form pair (8, 11), 5 for
// the doubling pair (9, 11), 6 (the default code) for (11, 11); then the
// apostrophe, hyphen and full stop, and the letters, each with its sound class:
//   16 vowels, 17 h j w, 18 b p f v, 19 c g k q x, 20 d t, 21 l r, 22 m n ñ,
//   23 s z ç ß.
// Every letter has a one-letter rule and a doubled-letter rule, so a doubled
// letter is coded as the letter and the doubling pair. Sound keys are ranges
// of the words' sound skeletons (vowels and consonant classes, repeats of a
// class merged), cut so that every key holds about as many words: words that
// sound alike share a key and suggestions find them under it.
#ifndef SPELL_TOOLS_LANGUAGE_BUILD_H_
#define SPELL_TOOLS_LANGUAGE_BUILD_H_

#include <cstdint>
#include <string>
#include <vector>

#include "spell/language_data.h"
#include "spell/tools/word_list.h"

namespace qmspell::tools {

inline constexpr int kKeyDigitBase = 6;  // K2: sound-key bytes start here
inline constexpr int kDefaultCode = 6;   // K4
inline constexpr int kFoldOutput = 64;   // output size used when folding list words
inline constexpr long kCorePackedBudget = 65535;

// The language data of a definition with the given sound-key strings
// (ascending, the first empty).
LanguageDataSpec MakeLanguageSpec(const LanguageDef& lang, const std::vector<std::string>& keys);

// Cuts sorted skeletons into at most `max_keys` ranges of about equal size;
// the first boundary is the empty string.
std::vector<std::string> ChooseSoundKeys(std::vector<std::string> skeletons, size_t max_keys);

// Writes `data` to `path` through a temporary file renamed over it.
bool WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& data);

// Loads a language data file and makes its language active (the library's
// own state); false when it cannot.
bool LoadLanguage(const std::string& path, int code);
void UnloadLanguage(int code);

struct FoldedWord {
  std::string folded;  // folded form (with byte 8 and the typed form when irregular)
  int flags;           // case flags
};
// Folds a list word under the active language; false when the library refuses it.
bool FoldListWord(const std::string& word, FoldedWord* out);

// The display form of a folded word under a flag, as the library gives it.
std::string DisplayForm(const std::string& folded, int flags);

struct BuildReport {
  ListStats list;
  long unfoldable = 0;
  long abbreviations = 0;  // added from the Hunspell dictionaries
  long misspellings = 0;   // held as known non-words
  long lexicon_words = 0;
  long core_words = 0;
  long keys = 0;
  long dictionary_bytes = 0;
};

// Builds the three files of a language into `dir`; false with a message.
// `misspellings` (internal alphabet) that the list does not hold go into the
// lexicon with a class byte and no case flag: verification then knows them
// and refuses them without trying them as compounds.
bool BuildLanguage(const LanguageDef& lang, const std::string& list_path, const std::string& dir,
                   BuildReport* report, std::string* error,
                   const std::vector<std::string>& misspellings = {});

}  // namespace qmspell::tools

#endif  // SPELL_TOOLS_LANGUAGE_BUILD_H_
