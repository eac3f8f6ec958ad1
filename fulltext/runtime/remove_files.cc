// Removal of files by path pattern, and the canonical heap copy of a path.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/paths.h"

namespace {

// Bounds the recursion between RemoveTree and RemoveMatch, and with it the stack, since each level
// holds a path buffer.
constexpr int kMaxDepth = 64;  // nesting a recursive removal follows

struct Removal {
  Gsv* gsv;
  bool quiet;
  bool recursive;
  bool failed = false;
};

// Quiet drops only the message. The failure is still recorded and decides the result of
// IO_removefiles.
void Fail(Removal* r, int number, const char* path) {
  r->failed = true;
  if (!r->quiet) MSG_push(r->gsv, kMsgError, number, path);
}

void RemoveMatch(Removal* r, const char* path, int depth);

// Everything inside a directory, then the directory itself.
void RemoveTree(Removal* r, const char* dir, int depth) {
  if (depth > kMaxDepth) return Fail(r, kMsgRemoveDir, dir);
  std::vector<std::string> names;
  DirScan* scan;
  if (IO_diropen(r->gsv, &scan, dir, "*", 0) == 0) {
    char path[kPathMax];
    while (IO_dirnext(r->gsv, scan, path) == 0) names.emplace_back(path);
    IO_dirclose(r->gsv, scan);
  }
  // The names were gathered and the scan closed beforehand, so the directory is not changed while
  // it is being read and no scan stays open during the recursion.
  for (const std::string& name : names) RemoveMatch(r, name.c_str(), depth + 1);
  if (::rmdir(dir) != 0) Fail(r, kMsgRemoveDir, dir);
}

void RemoveMatch(Removal* r, const char* path, int depth) {
  struct stat st;
  // lstat: a link to a directory is a link, removed as such.
  if (::lstat(path, &st) != 0) return Fail(r, kMsgRemoveGone, path);
  // Without the recursive option a matching directory is passed over, and that does not count as a
  // failure.
  if (S_ISDIR(st.st_mode)) {
    if (r->recursive) RemoveTree(r, path, depth);
    return;
  }
  if (::unlink(path) != 0) Fail(r, errno == ENOENT ? kMsgRemoveGone : kMsgRemoveFile, path);
}

}  // namespace

// The caller owns the copy and must free it on the task's heap. Null comes back for a null path or
// when memory runs out.
char* IO_canondup(Gsv* gsv, const char* path) {
  if (path == nullptr) return nullptr;
  auto* copy = static_cast<char*>(HEAP_alloc(gsv, gsv->heap, std::strlen(path) + 2, kColourDefault));
  if (copy == nullptr) return nullptr;
  return IO_canonpath(path, copy);
}

// A path that fails does not stop the others; the result is -2 if anything failed. A pattern that
// matches nothing is no failure.
int IO_removefiles(Gsv* gsv, int count, const char* const* paths, int quiet, int recursive) {
  Removal r{gsv, quiet != 0, recursive != 0};
  for (int i = 0; i < count; i++) {
    char* canon = IO_canondup(gsv, paths[i]);
    if (canon == nullptr) {
      r.failed = true;
      continue;
    }
    char* slash = std::strrchr(canon, '/');
    // "logs/x*" splits into "logs" and "x*", "/x*" into "/" and "x*", and a bare "x*" is looked up
    // in ".". Only the last part is a pattern.
    std::string dir = slash == nullptr ? "." : slash == canon ? "/" : std::string(canon, slash);
    const char* pattern = slash == nullptr ? canon : slash + 1;
    std::vector<std::string> matches;
    DirScan* scan;
    if (*pattern != 0 && IO_isdir(dir.c_str()) && IO_diropen(gsv, &scan, dir.c_str(), pattern, 0) == 0) {
      char path[kPathMax];
      while (IO_dirnext(gsv, scan, path) == 0) matches.emplace_back(path);
      IO_dirclose(gsv, scan);
    }
    for (const std::string& m : matches) RemoveMatch(&r, m.c_str(), 0);
    HEAP_free(gsv, gsv->heap, canon);
  }
  return r.failed ? -2 : 0;
}
