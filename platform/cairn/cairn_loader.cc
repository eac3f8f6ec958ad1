/*
 * Turns a platform library name into a file name and loads that file from the core's own folder.
 * Both public calls go through MapName, which tries the table first and then derives a name, so
 * they refuse the same names. CairnLibraryLoad then finds the folder, opens the library and looks
 * up the entry, all under one mutex.
 */
#include "platform/cairn/cairn_loader.h"

#include <dlfcn.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/cairn/cairn_log.h"
#include "platform/cairn/cairn_status.h"

namespace {

struct LibraryName {
  const char* platform_name;
  const char* file_name;
  const char* entry;
};

// The general rule in MapName would derive these same file names; what a row adds is the entry.
// "TIFFX" misses the table, so it still maps to libktiffx.so but brings no entry.
constexpr LibraryName kLibraries[] = {
    {CAIRN_LIBRARY_TIFF_EXPORT, "libktiffx.so", "ExportTIFF"},
    {CAIRN_LIBRARY_FULLTEXT, "libkftq.so", "FTQInit"},
};

std::mutex g_loader_mutex;

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// The file a platform name maps to and its table entry (or null); an empty
// file name for a refused name.
std::string MapName(std::string_view name, const char** entry) {
  *entry = nullptr;
  for (const LibraryName& lib : kLibraries) {
    if (EqualsNoCase(name, lib.platform_name)) {
      *entry = lib.entry;
      return lib.file_name;
    }
  }
  if (name.empty() || name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
      name.find("..") != std::string_view::npos) {
    return {};
  }
  // "_Foo.DLL" becomes "Foo" here and "libkfoo.so" below; "_.DLL" leaves nothing and is refused.
  if (name.front() == '_') name.remove_prefix(1);
  if (name.size() >= 4 && EqualsNoCase(name.substr(name.size() - 4), ".dll")) name.remove_suffix(4);
  if (name.empty()) return {};
  std::string file = "libk";
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '_' && c != '-' && c != '.') return {};
    file += static_cast<char>(std::tolower(u));
  }
  return file + ".so";
}

// dladdr on a function of this module reports the file the module was loaded from; if that fails,
// the current folder serves instead.
std::string CoreDir() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&CairnLibraryLoad), &info) && info.dli_fname) {
    return std::filesystem::path(info.dli_fname).parent_path().string();
  }
  return ".";
}

}  // namespace

CairnStatus CairnLibraryFileName(const char* name, char* out, uint16_t size) {
  if (!name || !out || size == 0) return CAIRN_ERR_BAD_ARGUMENT;
  out[0] = '\0';
  const char* entry;
  std::string file = MapName(name, &entry);
  if (file.empty()) return CAIRN_ERR_PATH_REFUSED;
  // The ending NUL counts: "libktiffx.so" has 12 characters and needs a size of 13.
  if (file.size() + 1 > size) return CAIRN_ERR_BUFFER_TOO_SMALL;
  std::memcpy(out, file.c_str(), file.size() + 1);
  return CAIRN_NOERROR;
}

CairnStatus CairnLibraryLoad(const char* name, const char* entry_name, void** module, void** entry) {
  if (module) *module = nullptr;
  if (entry) *entry = nullptr;
  if (!name) return CAIRN_ERR_BAD_ARGUMENT;
  const char* table_entry;
  std::string file = MapName(name, &table_entry);
  if (file.empty()) return CAIRN_ERR_PATH_REFUSED;
  std::lock_guard<std::mutex> guard(g_loader_mutex);
  std::string path = CoreDir() + "/" + file;
  // Libraries stay loaded for the process; dlopen of a loaded one gives the
  // same module.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror describes the latest failure and clears it, so it is read before any other dl call.
    const char* why = dlerror();
    CairnLogPrintf("Cannot load %s (%s): %s", name, path.c_str(), why ? why : "unknown error");
    return CAIRN_ERR_LIBRARY_NOT_FOUND;
  }
  const char* wanted = entry_name ? entry_name : table_entry;
  void* address = nullptr;
  // With no name from the caller or the table, the load succeeds and the entry stays null.
  if (wanted) {
    address = dlsym(handle, wanted);
    if (!address) {
      CairnLogPrintf("Library %s has no entry %s", name, wanted);
      return CAIRN_ERR_ENTRY_NOT_FOUND;
    }
  }
  // Set after every check, so a missing entry leaves both outputs null although the library stays
  // loaded.
  if (module) *module = handle;
  if (entry) *entry = address;
  return CAIRN_NOERROR;
}
