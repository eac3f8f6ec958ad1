/*
 * Converts a hive between its text form and a tree of RegKey objects. When reading, a [path]
 * header selects the current key, making missing levels, and the value lines after it go into that
 * key; values before the first header belong to the root. When writing, a value gets a readable
 * notation if that can hold its bytes exactly, and hex otherwise. The text is UTF-8 while names
 * and quoted data are Windows-1252 in memory, so both directions convert at quoted texts and
 * headers.
 */
#include "platform/win/registry_file.h"

#include <algorithm>
#include <cstdio>

#include "platform/win/codepage.h"

namespace kro::win {
namespace {

// Folds a Windows-1252 letter to its lower case (ASCII and the Latin letters).
unsigned char FoldByte(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  // 0xD7 is the multiplication sign. Adding 32 would give 0xF7, the division sign, and make the
  // two compare equal.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 32);
  switch (c) {
    case 0x8A:
      return 0x9A;  // S caron
    case 0x8C:
      return 0x9C;  // OE
    case 0x8E:
      return 0x9E;  // Z caron
    case 0x9F:
      return 0xFF;  // Y diaeresis
    default:
      return c;
  }
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The bytes that Windows-1252 leaves undefined: written as escapes so that the
// file shows them.
bool IsUndefined(unsigned char c) { return c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void SkipBlanks(std::string_view line, size_t& pos) {
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
}

// Reads a quoted text starting at the opening quote; on success `pos` is past
// the closing quote and `out` holds the Windows-1252 bytes.
bool ReadQuoted(std::string_view line, size_t& pos, std::string& out, std::string& error) {
  ++pos;                // opening quote
  // Collected as a run because a UTF-8 character may span several bytes, which must be converted
  // together.
  std::string literal;  // UTF-8 run not yet converted
  out.clear();
  auto flush = [&] {
    out += Utf8ToCp1252(literal);
    literal.clear();
  };
  while (pos < line.size()) {
    const char c = line[pos++];
    if (c == '"') {
      flush();
      return true;
    }
    if (c != '\\') {
      literal += c;
      continue;
    }
    // A backslash at the end of the line leaves the loop and is reported as a missing closing
    // quote.
    if (pos >= line.size()) break;
    const char e = line[pos++];
    // Text before the escape must go out first to keep the order. The escape's own byte is already
    // Windows-1252 and bypasses the conversion.
    flush();
    switch (e) {
      case '\\':
        out += '\\';
        break;
      case '"':
        out += '"';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'x': {
        // Both positions are checked against the line's end, so a cut-off escape such as \x4 is an
        // error.
        const int hi = pos < line.size() ? HexDigit(line[pos]) : -1;
        const int lo = pos + 1 < line.size() ? HexDigit(line[pos + 1]) : -1;
        if (hi < 0 || lo < 0) {
          error = "\\x needs two hexadecimal digits";
          return false;
        }
        out += static_cast<char>(hi * 16 + lo);
        pos += 2;
        break;
      }
      default:
        error = std::string("unknown escape \\") + e;
        return false;
    }
  }
  error = "text without its closing quote";
  return false;
}

void WriteQuoted(std::string& out, std::string_view bytes) {
  out += '"';
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\\':
        out += "\\\\";
        // Continues the loop over the bytes, not the switch, and so skips the general output
        // below.
        continue;
      case '"':
        out += "\\\"";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    if (IsControl(c) || IsUndefined(c)) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      // One byte at a time is enough here, as each Windows-1252 character is a single byte.
      out += Cp1252ToUtf8(std::string_view(&ch, 1));
    }
  }
  out += '"';
}

// Reads "aa,bb,..." (blanks allowed around the commas) to the end of the line.
bool ReadHexBytes(std::string_view line, size_t pos, std::string& out, std::string& error) {
  out.clear();
  SkipBlanks(line, pos);
  // Nothing after the colon is valid and means data of zero bytes.
  if (pos >= line.size()) return true;
  for (;;) {
    SkipBlanks(line, pos);
    const int hi = pos < line.size() ? HexDigit(line[pos]) : -1;
    const int lo = pos + 1 < line.size() ? HexDigit(line[pos + 1]) : -1;
    if (hi < 0 || lo < 0) {
      error = "expected a byte as two hexadecimal digits";
      return false;
    }
    out += static_cast<char>(hi * 16 + lo);
    pos += 2;
    SkipBlanks(line, pos);
    if (pos >= line.size()) return true;
    if (line[pos] != ',') {
      error = "expected ',' between bytes";
      return false;
    }
    // Another byte must follow a comma, so "aa," is refused.
    ++pos;
  }
}

// Reads 1 to 8 hexadecimal digits at `pos`.
bool ReadHexNumber(std::string_view line, size_t& pos, DWORD& value) {
  value = 0;
  size_t digits = 0;
  while (pos < line.size() && HexDigit(line[pos]) >= 0) {
    // Eight digits fill a 32-bit value; a ninth would push the first one out.
    if (++digits > 8) return false;
    value = value * 16 + static_cast<DWORD>(HexDigit(line[pos]));
    ++pos;
  }
  return digits > 0;
}

// Reads the data after '='.
bool ReadData(std::string_view line, size_t pos, RegValue& value, std::string& error) {
  SkipBlanks(line, pos);
  std::string_view rest = line.substr(pos);
  if (rest.starts_with("\"")) {
    std::string text;
    if (!ReadQuoted(line, pos, text, error)) return false;
    SkipBlanks(line, pos);
    if (pos != line.size()) {
      error = "unexpected text after the closing quote";
      return false;
    }
    value.type = REG_SZ;
    value.data = std::move(text);
    // WriteValue leaves the terminating zero out of the quotes, so it is put back here.
    value.data += '\0';
    return true;
  }
  if (rest.starts_with("dword:")) {
    pos += 6;
    DWORD number = 0;
    if (!ReadHexNumber(line, pos, number)) {
      error = "dword: needs 1 to 8 hexadecimal digits";
      return false;
    }
    SkipBlanks(line, pos);
    if (pos != line.size()) {
      error = "unexpected text after the number";
      return false;
    }
    value.type = REG_DWORD;
    value.data.assign(4, '\0');
    // Stored with the lowest byte first, whatever the host's order: dword:00000102 becomes 02 01
    // 00 00.
    for (int i = 0; i < 4; ++i) value.data[i] = static_cast<char>((number >> (8 * i)) & 0xFF);
    return true;
  }
  if (rest.starts_with("hex:")) {
    value.type = REG_BINARY;
    return ReadHexBytes(line, pos + 4, value.data, error);
  }
  if (rest.starts_with("hex(")) {
    pos += 4;
    DWORD type = 0;
    if (!ReadHexNumber(line, pos, type) || line.substr(pos, 2) != "):") {
      error = "hex( needs a hexadecimal type and \"):\"";
      return false;
    }
    // Any type number is accepted, so types without a notation of their own survive a round trip.
    value.type = type;
    return ReadHexBytes(line, pos + 2, value.data, error);
  }
  error = "expected a quoted text, dword: or hex: after '='";
  return false;
}

void WriteHexBytes(std::string& out, std::string_view bytes) {
  // Just fits the longest piece: a comma, two digits and the zero byte.
  char hex[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(hex, sizeof hex, i == 0 ? "%02x" : ",%02x", static_cast<unsigned char>(bytes[i]));
    out += hex;
  }
}

void WriteValue(std::string& out, const RegValue& value) {
  if (value.name.empty()) {
    out += '@';
  } else {
    WriteQuoted(out, value.name);
  }
  out += '=';
  const std::string_view data = value.data;
  // Quotes are used only when the sole zero byte is the last one. Text with an inner zero or no
  // terminator goes out as hex(1):, since reading it back from quotes would change its bytes.
  if (value.type == REG_SZ && !data.empty() && data.back() == '\0' && data.find('\0') == data.size() - 1) {
    WriteQuoted(out, data.substr(0, data.size() - 1));
  } else if (value.type == REG_DWORD && data.size() == 4) {
    DWORD number = 0;
    // Reverses ReadData by starting at the highest byte: 02 01 00 00 gives 00000102.
    for (int i = 3; i >= 0; --i) number = (number << 8) | static_cast<unsigned char>(data[i]);
    char text[16];
    std::snprintf(text, sizeof text, "dword:%08x", number);
    out += text;
  } else if (value.type == REG_BINARY) {
    out += "hex:";
    WriteHexBytes(out, data);
  } else {
    // Also takes a REG_DWORD whose size is not 4 bytes, which dword: could not express.
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "hex(%x):", value.type);
    out += prefix;
    WriteHexBytes(out, data);
  }
  out += '\n';
}

// Writes every key below the root, each after its parent and sub-keys in name
// order, with an explicit stack: a tree may be as deep as the hive allows.
void WriteKeys(std::string& out, const RegKey& root) {
  struct Pending {
    const RegKey* key;
    std::string path;
  };
  std::vector<Pending> stack;
  // Pushes in reverse so that the first name is popped first. With sub-keys A and B, A comes off
  // the stack, and its own children then land above B and are written before it.
  auto push_children = [&](const RegKey& key, const std::string& path) {
    for (auto it = key.subkeys.rbegin(); it != key.subkeys.rend(); ++it) {
      const RegKey* sub = it->second.get();
      stack.push_back({sub, path.empty() ? sub->name : path + '\\' + sub->name});
    }
  };
  push_children(root, "");
  while (!stack.empty()) {
    Pending p = std::move(stack.back());
    stack.pop_back();
    // Written even for a key without values, as the header is all that preserves it.
    out += "\n[";
    out += Cp1252ToUtf8(p.path);
    out += "]\n";
    for (const RegValue& v : p.key->values()) WriteValue(out, v);
    push_children(*p.key, p.path);
  }
}

}  // namespace

// Orders names by their folded bytes. It must fold as RegNamesEqual does, or names that count as
// equal could sit side by side as different keys.
bool RegNameLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return FoldByte(static_cast<unsigned char>(x)) < FoldByte(static_cast<unsigned char>(y));
  });
}

bool RegNamesEqual(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return FoldByte(static_cast<unsigned char>(x)) == FoldByte(static_cast<unsigned char>(y));
  });
}

RegKey* RegKey::Find(std::string_view subkey) const {
  auto it = subkeys.find(subkey);
  return it == subkeys.end() ? nullptr : it->second.get();
}

// Takes the tree apart with a list instead of recursion, so that a very deep tree cannot exhaust
// the call stack.
RegKey::~RegKey() {
  std::vector<std::unique_ptr<RegKey>> doomed;
  for (auto& [unused, sub] : subkeys) doomed.push_back(std::move(sub));
  subkeys.clear();
  while (!doomed.empty()) {
    std::unique_ptr<RegKey> key = std::move(doomed.back());
    doomed.pop_back();
    for (auto& [unused, sub] : key->subkeys) doomed.push_back(std::move(sub));
    // The children have moved to the list, so the destructor of `key` finds nothing left to
    // descend into.
    key->subkeys.clear();
  }
}

RegValue* RegKey::FindValue(std::string_view value_name) {
  auto it = value_index_.find(value_name);
  return it == value_index_.end() ? nullptr : &values_[it->second];
}

// A value that exists keeps its place and the spelling of its name; only type and data are
// replaced. A new one goes to the end, which keeps values in the order they were first set.
RegValue& RegKey::SetValue(RegValue value) {
  if (RegValue* existing = FindValue(value.name)) {
    existing->type = value.type;
    existing->data = std::move(value.data);
    return *existing;
  }
  // Done before the push: size() is the place the value is about to take, and its name is gone
  // after the move.
  value_index_.emplace(value.name, values_.size());
  values_.push_back(std::move(value));
  return values_.back();
}

bool RegKey::EraseValue(std::string_view value_name) {
  auto it = value_index_.find(value_name);
  if (it == value_index_.end()) return false;
  const size_t place = it->second;
  value_index_.erase(it);
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(place));
  // Later values have moved down one place, so their index entries must follow. After removing
  // place 1 of 0, 1 and 2, the entry for 2 becomes 1.
  for (auto& [unused, at] : value_index_)
    if (at > place) --at;
  return true;
}

const RegValue* RegKey::FindValue(std::string_view value_name) const {
  return const_cast<RegKey*>(this)->FindValue(value_name);
}

// The limit counts bytes. Blanks and brackets are allowed; a backslash is not, because it
// separates the levels of a path.
bool IsValidKeyName(std::string_view name) {
  if (name.empty() || name.size() > kMaxKeyNameLength) return false;
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return c == '\\' || IsControl(static_cast<unsigned char>(c)); });
}

// Adds to `root` as it reads. After an error, the keys and values from earlier lines are still
// there, so the caller must not take the tree for a whole hive.
std::optional<HiveParseError> ParseHive(std::string_view text, RegKey& root) {
  RegKey* current = &root;
  int line_number = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t pos = 0;
    SkipBlanks(line, pos);
    // Comments and blank lines are not kept in the tree, so they are lost when the hive is written
    // again.
    if (pos == line.size() || line[pos] == ';' || line[pos] == '#') continue;
    auto fail = [&](std::string message) { return HiveParseError{line_number, std::move(message)}; };

    if (line[pos] == '[') {
      size_t close = line.size();
      while (close > pos && (line[close - 1] == ' ' || line[close - 1] == '\t')) --close;
      // The last bracket on the line closes the header, so [a]b] names the key a]b. An empty []
      // selects the root.
      if (close <= pos + 1 || line[close - 1] != ']') return fail("key header without its closing ']'");
      const std::string path = Utf8ToCp1252(line.substr(pos + 1, close - pos - 2));
      // Header paths are absolute, so each one starts from the root, not from the key before it.
      current = &root;
      size_t from = 0, depth = 0;
      while (from <= path.size()) {
        size_t to = path.find('\\', from);
        if (to == std::string::npos) to = path.size();
        const std::string_view name = std::string_view(path).substr(from, to - from);
        from = to + 1;
        if (name.empty()) continue;
        if (!IsValidKeyName(name)) return fail("invalid key name in header");
        if (++depth > kMaxKeyDepth) return fail("key deeper than 512 levels");
        // A header that appears again finds the existing key and adds to it.
        RegKey* next = current->Find(name);
        if (next == nullptr) {
          auto key = std::make_unique<RegKey>();
          key->name = std::string(name);
          next = key.get();
          // The map copies the name out of the key object, which stays where it is when its owner
          // is moved.
          current->subkeys.emplace(key->name, std::move(key));
        }
        current = next;
      }
      continue;
    }

    // The name stays empty for '@', which marks the key's default value.
    RegValue value;
    std::string error;
    if (line[pos] == '@') {
      ++pos;
    } else if (line[pos] == '"') {
      if (!ReadQuoted(line, pos, value.name, error)) return fail(error);
      if (value.name.size() > kMaxValueNameLength) return fail("value name too long");
    } else {
      return fail("expected a [key] header or a \"value\"=data line");
    }
    SkipBlanks(line, pos);
    if (pos >= line.size() || line[pos] != '=') return fail("expected '=' after the value name");
    if (!ReadData(line, pos + 1, value, error)) return fail(error);
    // If a name is repeated within a key, the later line wins.
    current->SetValue(std::move(value));
  }
  return std::nullopt;
}

// The title shares a line with ';', which ParseHive skips, so it must not contain a line break.
std::string SerializeHive(const RegKey& root, std::string_view title) {
  std::string out = "; ";
  out += title;
  out += '\n';
  // The root has no header, so its values must come before the first key or they would be read
  // into that key.
  for (const RegValue& v : root.values()) WriteValue(out, v);
  WriteKeys(out, root);
  return out;
}

}  // namespace kro::win
