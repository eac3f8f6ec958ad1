/*
 * Stores and fetches settings through registry calls, with no cache, so each call sees the
 * registry as it is then. An operation builds the key path from the company and profile names,
 * opens or creates the key, does its work and lets a KeyCloser close the key on every way out.
 * Reads turn a missing key, a missing value or a wrong type into the caller's default. Every
 * public read and write first checks for an empty company name.
 */
#include "platform/win/profile.h"

#include <vector>

#include "platform/win/registry.h"
#include "platform/win/registry_file.h"

namespace kro::win {
namespace {

// Closes a registry key when it goes out of scope.
class KeyCloser {
 public:
  // Takes over the key: the caller must not close it as well.
  explicit KeyCloser(HKEY key) : key_(key) {}
  // A copy would close the same key twice.
  KeyCloser(const KeyCloser&) = delete;
  KeyCloser& operator=(const KeyCloser&) = delete;
  ~KeyCloser() {
    if (key_ != nullptr) RegCloseKey(key_);
  }

 private:
  HKEY key_;
};

// Deletes a key with everything below it.
LONG DeleteTree(HKEY parent, const std::string& name) {
  HKEY key = nullptr;
  if (LONG error = RegOpenKeyExA(parent, name.c_str(), 0, KEY_ALL_ACCESS, &key); error != ERROR_SUCCESS) {
    return error;
  }
  {
    // The inner block closes this key before RegDeleteKeyA removes it below.
    KeyCloser closer(key);
    // Names are collected before anything is deleted, because deletion shifts the indexes: with A,
    // B, C, removing A at index 0 moves B there, and index 1 would then give C and skip B.
    std::vector<std::string> children;
    char child[kMaxKeyNameLength + 1];
    for (DWORD i = 0;; ++i) {
      // Set again on each round because the call replaces it with the length of the name found.
      DWORD size = sizeof child;
      if (RegEnumKeyExA(key, i, child, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      children.emplace_back(child, size);
    }
    for (const std::string& c : children) {
      // The first failure stops the work; children deleted before it stay deleted.
      if (LONG error = DeleteTree(key, c); error != ERROR_SUCCESS) return error;
    }
  }
  // RegDeleteKeyA does not remove a key that has sub-keys, so this must come after the children.
  return RegDeleteKeyA(parent, name.c_str());
}

}  // namespace

// The parts are joined as they stand, so a backslash in the section name leads into a sub-key.
std::string ProfileSettings::SectionPath(std::string_view section) const {
  std::string path = "Software\\";
  path += company_;
  path += '\\';
  path += profile_;
  path += '\\';
  path += section;
  return path;
}

UINT ProfileSettings::GetProfileInt(std::string_view section, std::string_view entry,
                                    int default_value) const {
  if (company_.empty()) return static_cast<UINT>(default_value);
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, SectionPath(section).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return static_cast<UINT>(default_value);
  }
  KeyCloser closer(key);
  const std::string name(entry);
  DWORD type = 0;
  BYTE data[4];
  DWORD size = sizeof data;
  if (RegQueryValueExA(key, name.c_str(), nullptr, &type, data, &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != 4) {
    return static_cast<UINT>(default_value);
  }
  // The lowest byte comes first, matching WriteProfileInt. Each byte is widened to UINT before its
  // shift, so the top one cannot overflow a signed int. A stored -20 is EC FF FF FF and returns as
  // 4294967276, which the caller casts back to int.
  return static_cast<UINT>(data[0]) | static_cast<UINT>(data[1]) << 8 | static_cast<UINT>(data[2]) << 16 |
         static_cast<UINT>(data[3]) << 24;
}

std::string ProfileSettings::GetProfileString(std::string_view section, std::string_view entry,
                                              const char* default_value) const {
  // A std::string cannot be built from a null pointer, so null becomes empty text first.
  const std::string fallback = default_value != nullptr ? default_value : "";
  if (company_.empty()) return fallback;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, SectionPath(section).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return fallback;
  }
  KeyCloser closer(key);
  const std::string name(entry);
  DWORD type = 0;
  DWORD size = 0;
  // With no buffer this call only reports the type and the size needed.
  if (RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return fallback;
  }
  // The value may change between the two reads; ask again while it grows.
  std::string text;
  LONG error;
  do {
    text.resize(size);
    // On ERROR_MORE_DATA the call has put the new size into `size`, so the next round's resize
    // fits it.
    error = RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size);
  } while (error == ERROR_MORE_DATA);
  if (error != ERROR_SUCCESS || type != REG_SZ) return fallback;
  text.resize(size);
  // A stored text normally includes its terminator: "1" arrives as two bytes and is cut to one. A
  // value without a terminator is kept whole.
  if (const size_t end = text.find('\0'); end != std::string::npos) text.resize(end);
  return text;
}

BOOL ProfileSettings::WriteProfileInt(std::string_view section, std::string_view entry, int value) {
  if (company_.empty()) return FALSE;
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, SectionPath(section).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return FALSE;
  }
  KeyCloser closer(key);
  // The conversion wraps modulo 2^32, so negative numbers keep their bits.
  const auto number = static_cast<DWORD>(value);
  const BYTE data[4] = {static_cast<BYTE>(number), static_cast<BYTE>(number >> 8),
                        static_cast<BYTE>(number >> 16), static_cast<BYTE>(number >> 24)};
  const std::string name(entry);
  return RegSetValueExA(key, name.c_str(), 0, REG_DWORD, data, sizeof data) == ERROR_SUCCESS;
}

BOOL ProfileSettings::WriteProfileString(std::string_view section, const char* entry, const char* value) {
  if (company_.empty()) return FALSE;
  // This test comes first, so a null entry deletes the section whatever `value` is.
  if (entry == nullptr) {
    HKEY app = nullptr;
    const std::string app_path = "Software\\" + company_ + "\\" + profile_;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, app_path.c_str(), 0, KEY_ALL_ACCESS, &app) != ERROR_SUCCESS) {
      return TRUE;  // nothing to delete
    }
    KeyCloser closer(app);
    // A key is deleted by name from its parent, so the profile key is opened rather than the
    // section. A section that is already gone counts as success.
    const LONG error = DeleteTree(app, std::string(section));
    return error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND;
  }
  if (value == nullptr) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, SectionPath(section).c_str(), 0, KEY_ALL_ACCESS, &key) !=
        ERROR_SUCCESS) {
      return TRUE;
    }
    KeyCloser closer(key);
    const LONG error = RegDeleteValueA(key, entry);
    return error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND;
  }
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, SectionPath(section).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return FALSE;
  }
  KeyCloser closer(key);
  // The size includes the terminating null, so "1" is stored as two bytes.
  return RegSetValueExA(key, entry, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                        static_cast<DWORD>(std::string_view(value).size() + 1)) == ERROR_SUCCESS;
}

}  // namespace kro::win
