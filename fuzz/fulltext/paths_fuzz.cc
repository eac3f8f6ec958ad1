// Path texts from outside: search-path texts (data paths of the host and the
// preferences), names joined to a directory, canonical and normal forms, and
// the lines of "@" list files. A name joined to a directory must never land
// outside it.
#include <cstdint>
#include <cstring>
#include <string>

#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/paths.h"
#include "fuzz/fulltext/fuzz_task.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Gsv* gsv = FuzzTask();
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, text.find('\0'));

  // Search-path texts.
  const char* cursor = text.c_str();
  char dir[kPathMax];
  int guard = 0;
  while (IO_pathnext(gsv, &cursor, dir) == 0 && guard++ < 1000) {
    size_t n = std::strlen(dir);
    if (n == 0 || n >= kPathMax || (dir[n - 1] != '/' && dir[n - 1] != ':')) __builtin_trap();
  }
  DirList* list = nullptr;
  DirListBuild build{text.c_str(), "/base", &list, 0};
  IO_dirlistbuild(gsv, &build);
  IO_dirlistfree(gsv, &list);

  if (text.size() >= kPathMax) return 0;
  // Canonical and normal forms never grow and are stable.
  char canon[kPathMax + 2];
  IO_canonpath(text.c_str(), canon);
  if (std::strlen(canon) > text.size() + 1) __builtin_trap();
  char again[kPathMax + 2];
  IO_canonpath(canon, again);
  if (std::strcmp(canon, again) != 0) __builtin_trap();

  // Confinement: a joined name stays inside the directory.
  char joined[kPathMax];
  if (IO_joinpath("/base/dir/", text.c_str(), joined) == 0) {
    char norm[kPathMax + 2];
    IO_canonpath(joined, norm);
    if (std::strncmp(norm, "/base/dir", 9) != 0 || (norm[9] != 0 && norm[9] != '/')) __builtin_trap();
  }

  char buf[kPathMax];
  std::strcpy(buf, text.c_str());
  IO_setext(buf, "ext", 1);
  IO_rootname(gsv, text.c_str());
  return 0;
}
