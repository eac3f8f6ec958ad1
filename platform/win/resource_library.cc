// Loading resource libraries with dlopen and reading their texts, menus and icons.
#include "platform/win/resource_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include "platform/win/string_table.h"

// An icon handle points at one of these.
struct HICON__ {
  // The library and id pair is the key LoadResourceIcon searches by, so one icon has one handle
  // however often it is loaded.
  HINSTANCE library;
  UINT id;
  // Borrowed from the library that supplied it; nothing here copies or frees it.
  const char* const* image;
};

namespace kro::win {
namespace {

// What dlopen and dlsym gave for one library. Either function stays null when the library does not
// export it, so readers test before calling.
struct LoadedLibrary {
  void* handle = nullptr;
  KroResourceMenuFunction menu = nullptr;
  KroResourceIconFunction icon = nullptr;
};

struct Registry {
  std::mutex mutex;
  // Keyed by the string table's handle, which is what callers hold, not by the dlopen handle.
  // Entries are never erased.
  std::map<HINSTANCE, LoadedLibrary> libraries;
  std::deque<HICON__> icons;  // a deque keeps the handles stable
};

Registry& Libraries() {
  static Registry* registry = new Registry;  // lives for the process, as the libraries do
  return *registry;
}

// "srvres", "srvres.dll", "libsrvres.so" -> "srvres".
std::string ModuleName(std::string_view name) {
  const size_t slash = name.find_last_of("/\\");
  // Cuts after the last slash of either style: "res\srvres.dll" becomes "srvres.dll".
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  auto ends_with = [&](std::string_view end) {
    if (name.size() < end.size()) return false;
    for (size_t i = 0; i < end.size(); ++i) {
      // Only the name is lowered, so the endings passed in must be lower case. The cast matters
      // because tolower is undefined for negative char values.
      if (std::tolower(static_cast<unsigned char>(name[name.size() - end.size() + i])) != end[i])
        return false;
    }
    return true;
  };
  // The endings come off in this order: "srvres.so.dll" loses both, while "srvres.dll.so" keeps
  // its ".dll".
  if (ends_with(".dll")) name.remove_suffix(4);
  if (ends_with(".so")) name.remove_suffix(3);
  if (name.starts_with("lib")) name.remove_prefix(3);
  return std::string(name);
}

std::filesystem::path ProgramFolder() {
  // With an error_code the read does not throw; a failure gives an empty path, and the loader then
  // skips the program's folder.
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : program.parent_path();
}

// The caller must hold the registry's mutex.
const LoadedLibrary* Find(Registry& registry, HINSTANCE library) {
  auto found = registry.libraries.find(library);
  return found == registry.libraries.end() ? nullptr : &found->second;
}

}  // namespace

HINSTANCE LoadResourceLibrary(std::string_view name) {
  const std::string module = ModuleName(name);
  if (module.empty()) return nullptr;
  Registry& registry = Libraries();
  // Held across dlopen so two threads cannot load the same library at once. The library's static
  // initializers run inside that call and must not call back into the functions that take this
  // mutex.
  std::lock_guard lock(registry.mutex);
  const HINSTANCE known = FindStringTable(module);
  // A table alone is not enough: one registered without passing through here has no entry with its
  // menu and icon functions.
  if (known != nullptr && registry.libraries.count(known) != 0) return known;
  const std::string file = "lib" + module + ".so";
  void* handle = nullptr;
  const std::filesystem::path folder = ProgramFolder();
  if (!folder.empty()) {
    const std::filesystem::path beside = folder / file;
    std::error_code error;
    // RTLD_NOW makes an unresolved function fail here instead of at its first call. RTLD_LOCAL
    // keeps the export names, which all resource libraries share, out of the global scope.
    if (std::filesystem::exists(beside, error)) handle = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  // Reached also when the file beside the program exists but fails to load. A name without a slash
  // makes dlopen use the linker's search path.
  if (handle == nullptr) handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    std::fprintf(stderr, "resources: cannot load %s: %s\n", file.c_str(),
                 reason != nullptr ? reason : "not found");
    return nullptr;
  }
  // Looked up again because a static StringTableRegistration in the library runs during dlopen.
  // The name it registers must match the file name without "lib" and ".so", ignoring case.
  const HINSTANCE instance = FindStringTable(module);
  if (instance == nullptr) {
    std::fprintf(stderr, "resources: %s registers no string table \"%s\"\n", file.c_str(), module.c_str());
    dlclose(handle);
    return nullptr;
  }
  LoadedLibrary& library = registry.libraries[instance];
  library.handle = handle;
  library.menu = reinterpret_cast<KroResourceMenuFunction>(dlsym(handle, "KroResourceMenu"));
  library.icon = reinterpret_cast<KroResourceIconFunction>(dlsym(handle, "KroResourceIcon"));
  return instance;
}

std::string ResourceText(HINSTANCE library, UINT id) {
  // A null library is stopped here because LookupString would take it as the program's own table.
  const std::optional<std::string_view> text = library != nullptr ? LookupString(library, id) : std::nullopt;
  if (!text) {
    std::fprintf(stderr, "resources: no text %u\n", id);
    return std::string();
  }
  return std::string(*text);
}

std::string FormatText(std::string_view text, const std::vector<std::string_view>& args) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A '%' at the very end sees '\0' as its next character and is copied as plain text.
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (text[i] == '%' && next >= '1' && next <= '9') {
      const size_t n = static_cast<size_t>(next - '1');
      // Arguments are appended without being scanned, so a "%1" inside one stays as it is. "%2 of
      // %1" with "9" and "3" gives "3 of 9".
      if (n < args.size()) out.append(args[n]);
      // Skips the single digit used: "%10" is the first argument followed by '0'.
      ++i;
    } else if (text[i] == '%' && next == '%') {
      out.push_back('%');
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string FormatResourceText(HINSTANCE library, UINT id, std::initializer_list<std::string_view> args) {
  const std::vector<std::string_view> list(args);
  const std::optional<std::string_view> text = library != nullptr ? LookupString(library, id) : std::nullopt;
  if (!text) {
    // Id 42 with "disk" and "full" gives "Message 42 disk full".
    std::string out = "Message " + std::to_string(id);
    for (std::string_view arg : list) out.append(" ").append(arg);
    return out;
  }
  return FormatText(*text, list);
}

std::vector<MenuResourceEntry> LoadResourceMenu(HINSTANCE library, UINT id) {
  Registry& registry = Libraries();
  std::lock_guard lock(registry.mutex);
  const LoadedLibrary* loaded = Find(registry, library);
  if (loaded == nullptr || loaded->menu == nullptr) return {};
  size_t count = 0;
  const MenuResourceEntry* entries = loaded->menu(id, &count);
  if (entries == nullptr) {
    std::fprintf(stderr, "resources: no menu %u\n", id);
    return {};
  }
  // The entries are copied, but their text pointers still lead into the library, which stays
  // loaded.
  return std::vector<MenuResourceEntry>(entries, entries + count);
}

HICON LoadResourceIcon(HINSTANCE library, UINT id) {
  Registry& registry = Libraries();
  std::lock_guard lock(registry.mutex);
  for (HICON__& icon : registry.icons) {
    if (icon.library == library && icon.id == id) return &icon;
  }
  const LoadedLibrary* loaded = Find(registry, library);
  const char* const* image = loaded != nullptr && loaded->icon != nullptr ? loaded->icon(id) : nullptr;
  if (image == nullptr) {
    std::fprintf(stderr, "resources: no icon %u\n", id);
    return nullptr;
  }
  // Only found icons are kept; an unknown id asks the library again on each call.
  registry.icons.push_back({library, id, image});
  return &registry.icons.back();
}

const char* const* IconImage(HICON icon) { return icon != nullptr ? icon->image : nullptr; }

UINT IconId(HICON icon) { return icon != nullptr ? icon->id : 0; }

}  // namespace kro::win
