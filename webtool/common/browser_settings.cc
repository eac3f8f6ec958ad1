/*
 * Reads browser facts from the registry and from the files beside a browser's program. A failed
 * open leaves the key's handle null, and the methods check for that, so callers can chain a read
 * onto a temporary key without testing ok(). Text and Number both go through Bytes, which gives
 * zeros for a value it cannot read; a missing key and a missing value therefore look alike.
 */
#include "webtool/common/browser_settings.h"

#include <dirent.h>
#include <fnmatch.h>

#include <algorithm>
#include <cstdint>

#include "webtool/common/shared_services.h"

namespace webtool {

namespace {

constexpr char kNetscapeUsers[] = "SOFTWARE\\Netscape\\Netscape Navigator\\Users";
constexpr size_t kPreferredBrowserBuffer = 1000;

// Whether a file matching `pattern` (without regard to case) stands in `folder`.
bool FolderHolds(const std::string& folder, const char* pattern) {
  // A path that is the bare program name leaves an empty folder, which means the current one.
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    if (fnmatch(pattern, entry->d_name, FNM_CASEFOLD) == 0) {
      // Left by break rather than return, so that closedir still runs.
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

// 4 when the folder of `program` in `path` holds a file matching `pattern`.
int VersionBy(std::string_view path, std::string_view program, const char* pattern) {
  const size_t at = find_nocase('<', path, program);
  if (at == std::string_view::npos) return 3;
  return FolderHolds(std::string(path.substr(0, at)), pattern) ? 4 : 3;
}

}  // namespace

RegistryKey::RegistryKey(HKEY root, const std::string& path, bool create) {
  const LONG result =
      create ? RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr)
             : RegOpenKeyExA(root, path.c_str(), 0, KEY_ALL_ACCESS, &key_);
  if (result != ERROR_SUCCESS) key_ = nullptr;
}

RegistryKey::~RegistryKey() {
  if (key_ != nullptr) RegCloseKey(key_);
}

bool RegistryKey::Exists(const char* name) const {
  DWORD size = 0;
  // With no data buffer the call only asks for the size, so a value of whatever type or length
  // counts.
  return key_ != nullptr && RegQueryValueExA(key_, name, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS;
}

std::string RegistryKey::Bytes(const char* name, size_t limit) const {
  std::string buffer(std::max<size_t>(limit, 4), '\0');
  DWORD size = static_cast<DWORD>(limit);
  if (key_ == nullptr || RegQueryValueExA(key_, name, nullptr, nullptr,
                                          reinterpret_cast<LPBYTE>(buffer.data()), &size) != ERROR_SUCCESS) {
    // A failed read may have left bytes behind; they must not pass for a value.
    std::fill(buffer.begin(), buffer.end(), '\0');
  }
  return buffer;
}

std::string RegistryKey::Text(const char* name, size_t limit) const {
  // One byte more than the text may fill, so the text always ends.
  std::string bytes = Bytes(name, limit);
  // With a limit of 4, the bytes "abcd" give "abc". A limit of 0 must not wrap around when 1 is
  // taken off.
  bytes.resize(limit > 0 ? limit - 1 : 0);
  return bytes.substr(0, bytes.find('\0'));
}

DWORD RegistryKey::Number(const char* name) const {
  const std::string bytes = Bytes(name);
  DWORD value = 0;
  // Bytes 90 1F 00 00 build up as 0, 0, 1F, 1F90, which is 8080. The cast keeps bytes from 80 up
  // from being sign-extended.
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[static_cast<size_t>(i)]);
  return value;
}

void RegistryKey::SetText(const char* name, const std::string& value) const {
  if (key_ == nullptr) return;
  // The size counts the closing NUL, which belongs to a REG_SZ value.
  RegSetValueExA(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>(value.size() + 1));
}

void RegistryKey::SetNumber(const char* name, DWORD value, DWORD type) const {
  if (key_ == nullptr) return;
  const BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                         static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
  RegSetValueExA(key_, name, 0, type, bytes, sizeof bytes);
}

void RegistryKey::Flush() const {
  if (key_ != nullptr) RegFlushKey(key_);
}

std::string preferred_browser() {
  return RegistryKey(HKEY_CURRENT_USER, kProxyInformationKey, false)
      .Text("Preferred Browser", kPreferredBrowserBuffer);
}

int netscape_version(std::string_view path) { return VersionBy(path, "netscape.exe", "pr324*.dll"); }

int ie_version(std::string_view path) { return VersionBy(path, "iexplore.exe", "ie4.dll"); }

std::string netscape_profile_folder() {
  const std::string user = RegistryKey(HKEY_LOCAL_MACHINE, kNetscapeUsers, false).Text("CurrentUser");
  // Without a name the path below would end at the "Users" key itself.
  if (user.empty()) return {};
  return RegistryKey(HKEY_LOCAL_MACHINE, std::string(kNetscapeUsers) + "\\" + user, false).Text("DirRoot");
}

}  // namespace webtool
