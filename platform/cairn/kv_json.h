// A small JSON reader for design fixture files.
//
// Parses RFC 8259 JSON into a tree of JsonValue. Strings come out as UTF-8
// as written (\u escapes are turned into UTF-8; a lone surrogate is refused).
// Nesting is limited to kJsonMaxDepth and input to kJsonMaxInput bytes, so a
// hostile file cannot exhaust the stack or memory. A failure returns false
// with a message naming the byte offset.
#ifndef PLATFORM_CAIRN_KV_JSON_H_
#define PLATFORM_CAIRN_KV_JSON_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvapi {

inline constexpr int kJsonMaxDepth = 64;
inline constexpr size_t kJsonMaxInput = 16u << 20;

struct JsonMember;

struct JsonValue {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<JsonValue> items;     // array
  std::vector<JsonMember> members;  // object, in file order

  // The member of that name (first match), or null.
  const JsonValue* Get(std::string_view name) const;
  // Typed reads of a member with a default when absent or of another kind.
  std::string GetText(std::string_view name, std::string_view fallback = {}) const;
  double GetNumber(std::string_view name, double fallback = 0) const;
  bool GetBool(std::string_view name, bool fallback = false) const;
  bool IsObject() const { return kind == Kind::kObject; }
  bool IsArray() const { return kind == Kind::kArray; }
};

struct JsonMember {
  std::string first;  // the name
  JsonValue second;   // the value
};

// Parses `input` whole into *out. On failure *error (may be null) gets a
// message such as "offset 12: expected ':'".
bool JsonParse(std::string_view input, JsonValue* out, std::string* error);

}  // namespace kvapi

#endif  // PLATFORM_CAIRN_KV_JSON_H_
