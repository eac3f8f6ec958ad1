#include "platform/cairn/cairn_path.h"

#include <dlfcn.h>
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
    if (path.substr(i, j - i) == "..") return true;
    i = j + 1;
  }
  return false;
}

std::string LibraryDir() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&CairnPathSearch), &info) && info.dli_fname) {
    return fs::path(info.dli_fname).parent_path().string();
  }
  return {};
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
  if (!name || !*name || std::strchr(name, '/') || std::string_view(name) == "..") return CAIRN_ERR_BAD_ARGUMENT;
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
  if (!fs::exists(fs::symlink_status(path, ec))) return CAIRN_ERR_NO_SUCH_FILE;
  fs::remove_all(path, ec);  // removes links themselves, never what they point at
  return ec ? CAIRN_ERR_FILE_IO : CAIRN_NOERROR;
}

CairnStatus CairnPathInDataDir(const char* name, char* out, uint16_t size) {
  if (out && size) out[0] = '\0';
  if (!name || !*name || HasDotDot(name)) return CAIRN_ERR_PATH_REFUSED;
  std::string dir = DataDir();
  if (dir.empty()) return CAIRN_ERR_FILE_IO;
  std::string base = Collapse(dir);
  std::string full = Collapse(name[0] == '/' ? std::string(name) : base + "/" + name);
  if (full.size() <= base.size() + 1 || full.compare(0, base.size(), base) != 0 ||
      (base != "/" && full[base.size()] != '/')) {
    return CAIRN_ERR_PATH_REFUSED;
  }
  return Put(full, out, size);
}
