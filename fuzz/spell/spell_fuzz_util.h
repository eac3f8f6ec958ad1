// Shared set-up of the spelling fuzz targets: an English language made in
// memory (so that lexicon files and user dictionaries have an active
// language to be read under) and a scratch file for the input.
#ifndef FUZZ_SPELL_SPELL_FUZZ_UTIL_H_
#define FUZZ_SPELL_SPELL_FUZZ_UTIL_H_

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "spell/language_data.h"
#include "spell/qmspell.h"
#include "spell/tools/language_build.h"
#include "fuzz/fuzz_folder.h"

namespace qmspell::fuzz {

// A file of the target's own folder under /tmp, which goes when the target
// exits.
inline std::string ScratchPath(const char* name) {
  static const std::string dir = [] {
    char pattern[] = "/tmp/qmspell_fuzz_XXXXXX";
    const char* made = FuzzMkdtemp(pattern);
    return std::string(made != nullptr ? made : "/tmp");
  }();
  return dir + "/" + name + "." + std::to_string(getpid());
}

inline void WriteScratch(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

// Loads a small English language once and keeps it active.
inline void EnsureEnglish() {
  static bool done = false;
  if (done) {
    QMSPELL_setenglish();
    return;
  }
  done = true;
  const tools::LanguageDef* def = tools::FindLanguage("english");
  std::vector<std::string> keys = {"", "\x10", "\x10\x13", "\x12", "\x13", "\x14", "\x15", "\x16", "\x17"};
  std::vector<uint8_t> ph = LanguageDataEncode(tools::MakeLanguageSpec(*def, keys));
  std::string path = ScratchPath("qmspell_fuzz_phon");
  WriteScratch(path, ph.data(), ph.size());
  tools::LoadLanguage(path, def->code);
  std::remove(path.c_str());
}

}  // namespace qmspell::fuzz

#endif  // FUZZ_SPELL_SPELL_FUZZ_UTIL_H_
