// The registry's hive: its keys and values in memory, and the text file that
// holds one hive on disk.
//
// The file is meant to be read and edited by people. It is UTF-8 text:
//
//   ; comment
//   "RootValue"=dword:00000001        values before the first header belong to the root
//   [Software\Meridia\Pagekeep]       a key, by its path from the root
//   "DashboardState"="1"              text (REG_SZ)
//   "Size"=dword:0000002a             32-bit number (REG_DWORD), hexadecimal
//   "ProxyEnable"=hex:01,00,00,00     bytes (REG_BINARY)
//   "Other"=hex(7):61,00,00           bytes of any other type (type in hexadecimal)
//   @="text"                          the key's unnamed (default) value
//
// Quoted texts use the escapes \\ \" \n \r \t and \xHH (for other control
// bytes). Values in memory are the system's 8-bit text (Windows-1252);
// they become UTF-8 in the file and back when read. Key and value names
// compare without regard to case.
#ifndef PLATFORM_WIN_REGISTRY_FILE_H_
#define PLATFORM_WIN_REGISTRY_FILE_H_

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/win32.h"

namespace kro::win {

// Longest key name (one path component) and value name, in bytes.
constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxValueNameLength = 16383;
// Deepest key below the root, in levels: deeper paths are refused when read
// and when created.
constexpr size_t kMaxKeyDepth = 512;

// Orders names as the registry compares them: without regard to case.
struct RegNameLess {
  bool operator()(std::string_view a, std::string_view b) const;
  using is_transparent = void;
};
bool RegNamesEqual(std::string_view a, std::string_view b);

struct RegValue {
  std::string name;  // empty for the default value
  DWORD type = REG_NONE;
  std::string data;  // the value's bytes as stored
};

// A key: its sub-keys by name, and its values in the order they were first
// set, found by name through an index.
class RegKey {
 public:
  RegKey() = default;
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  // Frees the sub-keys without recursion, however deep the tree.
  ~RegKey();

  std::string name;  // as created (empty for the root)
  std::map<std::string, std::unique_ptr<RegKey>, RegNameLess> subkeys;

  RegKey* Find(std::string_view subkey) const;
  const std::vector<RegValue>& values() const { return values_; }
  RegValue* FindValue(std::string_view value_name);
  const RegValue* FindValue(std::string_view value_name) const;
  // Sets a value by its name, replacing the type and data of one already set
  // (which keeps its place). Returns the value as stored.
  RegValue& SetValue(RegValue value);
  // Removes a value; false when the key has none of that name.
  bool EraseValue(std::string_view value_name);

 private:
  std::vector<RegValue> values_;
  std::map<std::string, size_t, RegNameLess> value_index_;  // name -> place in values_
};

// Whether `name` may name a key: 1 to 255 bytes, no '\' and no control byte.
bool IsValidKeyName(std::string_view name);

struct HiveParseError {
  int line = 0;
  std::string message;
};

// Reads a hive file's text. On malformed text (a key deeper than
// kMaxKeyDepth included) returns the first error with its line; nothing of
// the text is dropped silently.
std::optional<HiveParseError> ParseHive(std::string_view text, RegKey& root);

// Writes a hive as text that ParseHive reads back to an equal hive.
// `title` goes into the first (comment) line.
std::string SerializeHive(const RegKey& root, std::string_view title);

}  // namespace kro::win

#endif  // PLATFORM_WIN_REGISTRY_FILE_H_
