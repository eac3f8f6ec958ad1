// The text environment of each language ("TextEnv"): the punctuation that
// may stand before and after a word, the forms that may be cut from a
// word's start or end, and the number prefixes, suffixes and separators the
// language writes.
#ifndef SPELL_TOOLS_TEXT_ENV_BUILD_H_
#define SPELL_TOOLS_TEXT_ENV_BUILD_H_

#include "spell/text_env.h"

namespace qmspell::tools {

inline constexpr const char* kTextEnvFile = "TextEnv";

// The environment of language `code` (1-16), strings in the library's
// alphabet and reversed where the format keeps them reversed.
TextEnvSpec TextEnvForLanguage(int code);

}  // namespace qmspell::tools

#endif  // SPELL_TOOLS_TEXT_ENV_BUILD_H_
