// spellbuild: builds one language's spelling data from its Debian word list.
//
//   spellbuild <language> <output folder> [word list] [misspellings]
//
// Writes Phonetics, Corelex2 and Dictionary into the folder and reports how
// many words went in and how many were dropped. A word list of "" is the
// language's Debian list. The misspellings (a UTF-8 word a line) are held
// in the lexicon as known non-words, so that compound analysis does not
// accept them.
#include <cstdio>
#include <string>
#include <vector>

#include "spell/tools/language_build.h"
#include "platform/win/tool_args.h"

int main(int argc, char** argv) {
  if (kro::win::ToolArgsRefused(argc, argv,
                                "spellbuild <language> <output folder> [word list] [misspellings]"))
    return 2;
  using namespace qmspell::tools;
  if (argc < 3) {
    std::fprintf(stderr, "usage: spellbuild <language> <output folder> [word list] [misspellings]\n");
    return 2;
  }
  const LanguageDef* lang = FindLanguage(argv[1]);
  if (lang == nullptr) {
    std::fprintf(stderr, "spellbuild: unknown language %s\n", argv[1]);
    return 2;
  }
  const std::string list = argc > 3 && argv[3][0] != 0 ? argv[3] : lang->list;
  std::vector<std::string> misspellings;
  if (argc > 4) {
    ListStats ignored;
    if (!ReadWordList(*lang, argv[4], &misspellings, &ignored)) {
      std::fprintf(stderr, "spellbuild %s: cannot read %s\n", lang->name, argv[4]);
      return 1;
    }
  }
  BuildReport r;
  std::string error;
  if (!BuildLanguage(*lang, list, argv[2], &r, &error, misspellings)) {
    std::fprintf(stderr, "spellbuild %s: %s\n", lang->name, error.c_str());
    return 1;
  }
  std::printf(
      "spellbuild %s: %ld entries read, %ld words in (%ld lexicon entries, %ld core words, %ld sound keys, "
      "%ld dictionary bytes); dropped: %ld outside the alphabet, %ld of 32 bytes or more, %ld unfoldable, "
      "%ld duplicates; %ld abbreviations added; %ld misspellings held as non-words\n",
      lang->name, r.list.read, r.list.kept - r.unfoldable, r.lexicon_words, r.core_words, r.keys,
      r.dictionary_bytes, r.list.outside_alphabet, r.list.too_long, r.unfoldable, r.list.duplicates,
      r.abbreviations, r.misspellings);
  return 0;
}
