// Attribute classes of verb forms for the clitic rules of Italian, Spanish
// and Portuguese. The Debian word lists carry no grammar, so the classes are
// read off the shape of the words: infinitives and gerunds take the
// pronoun endings, and the short imperatives and accented stems to which
// pronouns attach are derived from infinitives the list holds.
#ifndef SPELL_TOOLS_CLITIC_CLASSES_H_
#define SPELL_TOOLS_CLITIC_CLASSES_H_

#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace qmspell::tools {

// (folded word, class byte) pairs for language `code`, given the list's
// lower-case folded words (in the internal alphabet). A word the list lacks
// is added to the lexicon with its class. Empty for other languages.
std::vector<std::pair<std::string, uint8_t>> CliticClasses(int code,
                                                           const std::unordered_set<std::string>& words);

}  // namespace qmspell::tools

#endif  // SPELL_TOOLS_CLITIC_CLASSES_H_
