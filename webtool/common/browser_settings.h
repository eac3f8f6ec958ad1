// What the local server and the bookmark importer read of a browser's
// installation: registry values through a small key holder, the browser's
// generation from the files beside its program, and the Netscape Navigator 4
// profile folder.
#ifndef WEBTOOL_COMMON_BROWSER_SETTINGS_H_
#define WEBTOOL_COMMON_BROWSER_SETTINGS_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/win/registry.h"

namespace webtool {

// The tool's key of the current user that names the preferred browser.
inline constexpr char kProxyInformationKey[] = "Software\\Meridia\\Pagekeep\\Proxy Information\\";
// Values are read into zeroed buffers of this size unless told otherwise, so
// a missing value reads as an empty text or 0.
inline constexpr size_t kRegistryValueBuffer = 500;

// An open registry key, closed with the object.
class RegistryKey {
 public:
  // Opens `path` under `root`, or creates it when `create`.
  RegistryKey(HKEY root, const std::string& path, bool create);
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  ~RegistryKey();
  bool ok() const { return key_ != nullptr; }

  bool Exists(const char* name) const;
  // The value read into a zeroed buffer of `limit` bytes; all zero when it is
  // missing or longer.
  std::string Bytes(const char* name, size_t limit = kRegistryValueBuffer) const;
  // The text up to its end (null `name`: the default value).
  std::string Text(const char* name, size_t limit = kRegistryValueBuffer) const;
  // The first four bytes as a little-endian number.
  DWORD Number(const char* name) const;
  void SetText(const char* name, const std::string& value) const;
  // A number as REG_DWORD, or as 4 bytes of REG_BINARY.
  void SetNumber(const char* name, DWORD value, DWORD type = REG_DWORD) const;
  void Flush() const;

 private:
  HKEY key_ = nullptr;
};

// The "Preferred Browser" value (up to 1,000 bytes): the browser's program.
std::string preferred_browser();

// 4 when a "pr324*.dll" stands in the folder of the "netscape.exe" the path
// names (without regard to case), else 3 (also when it names none).
int netscape_version(std::string_view path);
// 4 when an "ie4.dll" stands in the folder of the "iexplore.exe" the path
// names, else 3.
int ie_version(std::string_view path);

// The Netscape Navigator 4 profile folder: "DirRoot" of the user that
// "CurrentUser" names under the local machine's Netscape "Users" key; empty
// when either is missing.
std::string netscape_profile_folder();

}  // namespace webtool

#endif  // WEBTOOL_COMMON_BROWSER_SETTINGS_H_
