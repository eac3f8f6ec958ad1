// Temporary folders of a fuzz target: made under /tmp like mkdtemp's, and
// removed with everything in them when the target exits (at the end of a
// fuzzing run as at the end of a corpus replay).
#ifndef FUZZ_FUZZ_FOLDER_H_
#define FUZZ_FUZZ_FOLDER_H_

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fuzz_folder {

// Never destroyed: the exit handler reads it after static destructors ran.
inline std::vector<std::string>& Made() {
  static auto* made = new std::vector<std::string>;
  return *made;
}

inline void RemoveMade() {
  for (const std::string& dir : Made()) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  Made().clear();
}

}  // namespace fuzz_folder

// mkdtemp, and the folder goes when the process exits. The pattern's
// "XXXXXX" is replaced in place; null when the folder cannot be made.
inline char* FuzzMkdtemp(char* pattern) {
  char* made = ::mkdtemp(pattern);
  if (made == nullptr) return nullptr;
  static const bool registered = std::atexit(fuzz_folder::RemoveMade) == 0;
  (void)registered;
  fuzz_folder::Made().emplace_back(made);
  return made;
}

#endif  // FUZZ_FUZZ_FOLDER_H_
