/*
 * Joins, takes apart, resolves and removes file-system paths for C callers. Much of the work is on
 * text alone; the disk is consulted to test existence, to search, to match case and to follow
 * links. Paths are written out through Put, which checks the caller's buffer. CairnPathInDataDir
 * has the strictest sequence: it refuses "..", collapses the text, checks the prefix, fits the
 * case of existing entries and last follows links, each step relying on the one before.
 */
#include "platform/cairn/cairn_path.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cairn/cairn_env.h"
#include "platform/cairn/cairn_status.h"

namespace fs = std::filesystem;

namespace {

// `size` counts the terminating NUL: the 7 characters of "/data/x" need a size of 8. A path is not
// cut short to fit; the caller gets an empty text instead.
CairnStatus Put(const std::string& path, char* out, uint16_t size) {
  if (!out || size == 0) return CAIRN_ERR_BAD_ARGUMENT;
  if (path.size() + 1 > size) {
    out[0] = '\0';
    return CAIRN_ERR_BUFFER_TOO_SMALL;
  }
  std::memcpy(out, path.c_str(), path.size() + 1);
  return CAIRN_NOERROR;
}

std::string DataDir() {
  char dir[CAIRN_MAX_PATH];
  return CairnDataDirGet(dir, sizeof dir) == 0 ? std::string(dir) : std::string();
}

// Collapses ".", ".." and repeated '/' of an absolute path; ".." at the root
// stays at the root.
std::string Collapse(std::string_view path) {
  // The views point into `path`, so its text must last until `out` is built. For "/a//b/../c" the
  // list holds a, then a and b, then a again, then a and c.
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (std::string_view p : parts) out.append("/").append(p);
  return out.empty() ? "/" : out;
}

bool HasDotDot(std::string_view path) {
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    // Whole parts are compared, so a name such as "a..b" passes.
    if (path.substr(i, j - i) == "..") return true;
    i = j + 1;
  }
  return false;
}

std::string LibraryDir() {
  Dl_info info{};
  // Asks the dynamic loader which file holds a function of this library; that file's folder is the
  // answer.
  if (dladdr(reinterpret_cast<void*>(&CairnPathSearch), &info) && info.dli_fname) {
    return fs::path(info.dli_fname).parent_path().string();
  }
  return {};
}

// Folds a name for comparing names as the platform does, without regard to
// case (ASCII letters; other bytes of a UTF-8 name compare as they are).
std::string FoldCase(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

bool Exists(const std::string& path) {
  struct stat st {};
  // lstat does not follow a link at the end of the path, so a dangling link counts as existing.
  // StaysInside needs this: it would otherwise step back past the link and judge its folder
  // instead.
  return ::lstat(path.c_str(), &st) == 0;
}

// Joins the parts of `relative` below `base`, each part taking the name of
// an existing entry that differs from it only in case when no entry has
// its exact name. Parts below a folder that does not exist stay as given.
std::string MatchCase(const std::string& base, std::string_view relative) {
  // The root becomes an empty text so that adding '/' and a part gives "/x", not "//x".
  std::string path = base == "/" ? std::string() : base;
  bool folder_exists = true;
  size_t i = 0;
  while (i < relative.size()) {
    size_t j = relative.find('/', i);
    if (j == std::string_view::npos) j = relative.size();
    std::string part(relative.substr(i, j - i));
    i = j + 1;
    std::string candidate = path + "/" + part;
    // The exact name is tried first, so the folder is read only on a miss. Clearing the flag
    // before the scan makes the later parts skip the disk unless a match sets it again.
    if (folder_exists && !Exists(candidate)) {
      folder_exists = false;
      std::string folded = FoldCase(part);
      std::error_code ec;
      for (fs::directory_iterator it(path.empty() ? "/" : path, ec), end; !ec && it != end;
           it.increment(ec)) {
        std::string entry = it->path().filename().string();
        if (FoldCase(entry) == folded) {
          candidate = path + "/" + entry;
          folder_exists = true;
          break;
        }
      }
    }
    path = std::move(candidate);
  }
  return path;
}

// True when `path`, with every symbolic link on it followed, still lies
// inside the folder `base`. Only the part of the path that exists is
// followed; what does not exist yet is made beneath it.
bool StaysInside(const std::string& base, const std::string& path) {
  char real_base[PATH_MAX];
  if (!::realpath(base.c_str(), real_base)) return false;
  std::string existing = path;
  // For "link/evil.sto" with no evil.sto yet, the walk stops at "link", and realpath then shows
  // where the link leads.
  while (!Exists(existing)) {
    size_t slash = existing.rfind('/');
    if (slash == std::string::npos || slash == 0) return false;
    existing.resize(slash);
  }
  char real[PATH_MAX];
  if (!::realpath(existing.c_str(), real)) return false;  // a dangling link, a loop
  std::string_view inside(real), top(real_base);
  if (top == "/") return true;
  // The '/' required after the prefix keeps "/datax" from passing as inside "/data".
  return inside == top ||
         (inside.size() > top.size() && inside.starts_with(top) && inside[top.size()] == '/');
}

}  // namespace

CairnStatus CairnPathJoin(const char* dir, const char* name, char* out, uint16_t size) {
  if (!dir || !name) return CAIRN_ERR_BAD_ARGUMENT;
  std::string joined(dir);
  if (!joined.empty()) {
    while (joined.size() > 1 && joined.back() == '/') joined.pop_back();
    if (joined != "/") joined += '/';
    const char* n = name;
    while (*n == '/') ++n;
    joined += n;
  } else {
    joined = name;
  }
  return Put(joined, out, size);
}

int CairnPathExists(const char* path) {
  struct stat st {};
  return path && *path && ::stat(path, &st) == 0 ? 1 : 0;
}

uint16_t CairnPathExtension(const char* path) {
  if (!path) return 0;
  size_t len = std::strlen(path);
  const char* slash = std::strrchr(path, '/');
  const char* start = slash ? slash + 1 : path;
  const char* dot = std::strrchr(start, '.');
  // A dot that opens the name, as in ".hidden", marks no extension, so the full length is
  // returned.
  if (!dot || dot == start) return static_cast<uint16_t>(len);
  return static_cast<uint16_t>(dot - path);
}

CairnStatus CairnPathNormalize(const char* path, char* out, uint16_t size) {
  if (!path || !*path) return CAIRN_ERR_BAD_ARGUMENT;
  std::string full = path[0] == '/' ? std::string(path) : DataDir() + "/" + path;
  return Put(Collapse(full), out, size);
}

uint16_t CairnPathFileName(const char* path) {
  if (!path) return 0;
  const char* slash = std::strrchr(path, '/');
  return static_cast<uint16_t>(slash ? slash + 1 - path : 0);
}

CairnStatus CairnPathSearch(const char* name, uint32_t /*reserved*/, char* out, uint16_t size) {
  if (!name || !*name || std::strchr(name, '/') || std::string_view(name) == "..")
    return CAIRN_ERR_BAD_ARGUMENT;
  // Listed in order of precedence, since the first hit wins; a folder that could not be determined
  // is empty and gets skipped.
  std::vector<std::string> dirs = {DataDir(), LibraryDir()};
  char search[CAIRN_MAX_PATH];
  if (CairnEnvGetText("CAIRN_SEARCH_PATH", search, sizeof search - 1)) {
    std::string_view rest(search);
    while (!rest.empty()) {
      size_t end = rest.find_first_of(":;");
      std::string_view dir = rest.substr(0, end);
      if (!dir.empty()) dirs.emplace_back(dir);
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  for (const std::string& dir : dirs) {
    if (dir.empty()) continue;
    std::string candidate = dir + "/" + name;
    if (CairnPathExists(candidate.c_str())) return Put(candidate, out, size);
  }
  if (out && size) out[0] = '\0';
  return CAIRN_ERR_NO_SUCH_FILE;
}

CairnStatus CairnPathRemoveTree(const char* path) {
  if (!path || !*path) return CAIRN_ERR_BAD_ARGUMENT;
  std::error_code ec;
  // symlink_status looks at the link itself, so a dangling link counts as present and can be
  // removed.
  if (!fs::exists(fs::symlink_status(path, ec))) return CAIRN_ERR_NO_SUCH_FILE;
  fs::remove_all(path, ec);  // removes links themselves, never what they point at
  return ec ? CAIRN_ERR_FILE_IO : CAIRN_NOERROR;
}

CairnStatus CairnPathInDataDir(const char* name, char* out, uint16_t size) {
  if (out && size) out[0] = '\0';
  // ".." is refused before Collapse, which would erase it and let "a/../b" through.
  if (!name || !*name || HasDotDot(name)) return CAIRN_ERR_PATH_REFUSED;
  std::string dir = DataDir();
  if (dir.empty()) return CAIRN_ERR_FILE_IO;
  std::string base = Collapse(dir);
  std::string full = Collapse(name[0] == '/' ? std::string(name) : base + "/" + name);
  // With base "/data", the name "." collapses to "/data" and is too short, "/tmp/x.nsf" differs in
  // the prefix, and "/datax/web" has 'x' where the '/' belongs.
  if (full.size() <= base.size() + 1 || full.compare(0, base.size(), base) != 0 ||
      (base != "/" && full[base.size()] != '/')) {
    return CAIRN_ERR_PATH_REFUSED;
  }
  std::string resolved = MatchCase(base, full.substr(base == "/" ? 1 : base.size() + 1));
  // Checked on the matched name, since fitting the case may select an entry that is a link.
  if (!StaysInside(base, resolved)) return CAIRN_ERR_PATH_REFUSED;
  return Put(resolved, out, size);
}
