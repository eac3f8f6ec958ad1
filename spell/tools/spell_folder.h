// Lays out the program's spelling data folder from one language's built
// files: Phonetics, Corelex2, Hyphenation (when the language has patterns),
// Environment (the built TextEnv), Dictionary, Thesaurus (the thesaurus's own
// lexicon file with its thesaurus section, where the language has one) and an
// empty User_Dictionary made by the library's create mode.
#ifndef SPELL_TOOLS_SPELL_FOLDER_H_
#define SPELL_TOOLS_SPELL_FOLDER_H_

#include <string>

namespace qmspell::tools {

// From the built files in `source` into the folder `target` (made when
// missing; files already there are replaced). False with a message in
// *error when a file cannot be copied or the user dictionary not made.
bool SpellFolderLayout(const std::string& source, const std::string& target, std::string* error);

}  // namespace qmspell::tools

#endif  // SPELL_TOOLS_SPELL_FOLDER_H_
