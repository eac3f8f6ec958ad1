/*
 * Reads JSON text in one forward pass into a tree of JsonValue nodes, and looks up object members
 * in that tree. JsonParse checks the input size and runs a Parser, whose Value picks a routine by
 * the first character; Object and Array call Value again, one level deeper, for what they contain.
 * The routines share one read position and one error text, and a false result passes straight up
 * to JsonParse, which then empties the tree. Value does not skip white space itself, so its
 * callers do that first.
 */
#include "platform/cairn/kv_json.h"

#include <cmath>
#include <cstdlib>

namespace kvapi {

// A linear search with an exact, case-sensitive match. Duplicate names are all kept by the parser,
// and the first one wins here. The pointer leads into this value's own members, so it is good only
// until they change.
const JsonValue* JsonValue::Get(std::string_view name) const {
  if (kind != Kind::kObject) return nullptr;
  for (const auto& [key, value] : members) {
    if (key == name) return &value;
  }
  return nullptr;
}

// Nothing is converted: a member holding null or a number gives the fallback, while a present
// empty string is returned as such.
std::string JsonValue::GetText(std::string_view name, std::string_view fallback) const {
  const JsonValue* v = Get(name);
  return v && v->kind == Kind::kString ? v->text : std::string(fallback);
}

double JsonValue::GetNumber(std::string_view name, double fallback) const {
  const JsonValue* v = Get(name);
  return v && v->kind == Kind::kNumber ? v->number : fallback;
}

bool JsonValue::GetBool(std::string_view name, bool fallback) const {
  const JsonValue* v = Get(name);
  return v && v->kind == Kind::kBool ? v->boolean : fallback;
}

namespace {

class Parser {
 public:
  explicit Parser(std::string_view in) : in_(in) {}

  // White space is skipped on both sides of the single top-level value, which may be of any kind,
  // and whatever remains after it is an error.
  bool Document(JsonValue* out) {
    SkipSpace();
    if (!Value(out, 0)) return false;
    SkipSpace();
    if (pos_ != in_.size()) return Fail("unexpected text after the value");
    return true;
  }
  const std::string& error() const { return error_; }

 private:
  // The offset is where reading has got to, which for strings and escapes is just past the
  // offending character. Returning false lets callers write "return Fail(...)".
  bool Fail(const char* what) {
    if (error_.empty()) error_ = "offset " + std::to_string(pos_) + ": " + what;
    return false;
  }
  void SkipSpace() {
    while (pos_ < in_.size() &&
           (in_[pos_] == ' ' || in_[pos_] == '\t' || in_[pos_] == '\n' || in_[pos_] == '\r'))
      ++pos_;
  }
  bool Literal(std::string_view word) {
    // substr stops at the end of the input, so "tru" simply compares unequal, and the position
    // stays at the start of the word. What follows the word is left to the caller: in "[truex]"
    // the array then misses its ',' or ']'.
    if (in_.substr(pos_, word.size()) != word) return Fail("unknown word");
    pos_ += word.size();
    return true;
  }

  bool Value(JsonValue* out, int depth) {
    // The top value has depth 0, so depths 0 to 63 pass and a value inside 64 open arrays is
    // refused. Scalars count as well, as the check comes before the kind is known.
    if (depth >= kJsonMaxDepth) return Fail("nesting too deep");
    if (pos_ >= in_.size()) return Fail("value expected");
    char c = in_[pos_];
    switch (c) {
      case '{':
        return Object(out, depth);
      case '[':
        return Array(out, depth);
      case '"':
        out->kind = JsonValue::Kind::kString;
        return String(&out->text);
      case 't':
        out->kind = JsonValue::Kind::kBool;
        out->boolean = true;
        return Literal("true");
      case 'f':
        out->kind = JsonValue::Kind::kBool;
        out->boolean = false;
        return Literal("false");
      case 'n':
        out->kind = JsonValue::Kind::kNull;
        return Literal("null");
      default:
        // Any other character ends up here too and fails in Number with "value expected".
        return Number(out);
    }
  }

  bool Object(JsonValue* out, int depth) {
    out->kind = JsonValue::Kind::kObject;
    ++pos_;
    SkipSpace();
    // The empty object is handled apart because the loop insists on a member name after '{' and
    // after each ','. That also refuses a trailing comma, as in {"a":1,}.
    if (pos_ < in_.size() && in_[pos_] == '}') {
      ++pos_;
      return true;
    }
    for (;;) {
      SkipSpace();
      if (pos_ >= in_.size() || in_[pos_] != '"') return Fail("expected a member name");
      std::string key;
      if (!String(&key)) return false;
      SkipSpace();
      if (pos_ >= in_.size() || in_[pos_] != ':') return Fail("expected ':'");
      ++pos_;
      SkipSpace();
      // The member is added first and its value parsed in place, which saves copying subtrees.
      // Nested calls grow only vectors inside that new value, so the pointer from back() holds
      // until the next member is added.
      out->members.push_back(JsonMember{std::move(key), JsonValue{}});
      if (!Value(&out->members.back().second, depth + 1)) return false;
      SkipSpace();
      if (pos_ < in_.size() && in_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < in_.size() && in_[pos_] == '}') {
        ++pos_;
        return true;
      }
      return Fail("expected ',' or '}'");
    }
  }

  bool Array(JsonValue* out, int depth) {
    out->kind = JsonValue::Kind::kArray;
    ++pos_;
    SkipSpace();
    if (pos_ < in_.size() && in_[pos_] == ']') {
      ++pos_;
      return true;
    }
    for (;;) {
      SkipSpace();
      // Parsed in place, as in Object. After a trailing comma, Value meets the ']' and fails with
      // "value expected".
      out->items.emplace_back();
      if (!Value(&out->items.back(), depth + 1)) return false;
      SkipSpace();
      if (pos_ < in_.size() && in_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < in_.size() && in_[pos_] == ']') {
        ++pos_;
        return true;
      }
      return Fail("expected ',' or ']'");
    }
  }

  bool Hex4(uint32_t* v) {
    // Checks for all four digits at once, since the loop below reads without looking at the end.
    if (pos_ + 4 > in_.size()) return Fail("short \\u escape");
    *v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = in_[pos_++];
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0) return Fail("bad \\u escape");
      *v = *v << 4 | static_cast<uint32_t>(d);
    }
    return true;
  }

  // Writes one to four bytes, with the top bits in the lead byte and six bits in each further one.
  // U+00E9 gives 0xC0 | 3 = C3 and 0x80 | 0x29 = A9. String refuses lone surrogates beforehand, so
  // none arrive here.
  static void PutUtf8(std::string* s, uint32_t cp) {
    if (cp < 0x80) {
      s->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      s->push_back(static_cast<char>(0xC0 | cp >> 6));
      s->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      s->push_back(static_cast<char>(0xE0 | cp >> 12));
      s->push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
      s->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      s->push_back(static_cast<char>(0xF0 | cp >> 18));
      s->push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
      s->push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
      s->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  // Appends to *out without clearing it, so callers pass an empty string. Bytes from 0x80 up are
  // copied as they stand.
  bool String(std::string* out) {
    ++pos_;  // the opening quote
    for (;;) {
      if (pos_ >= in_.size()) return Fail("unterminated string");
      char c = in_[pos_++];
      if (c == '"') return true;
      // The cast matters where char is signed: bytes from 0x80 up would be negative there and be
      // taken for control characters.
      if (static_cast<unsigned char>(c) < 0x20) return Fail("control character in a string");
      if (c != '\\') {
        out->push_back(c);
        continue;
      }
      if (pos_ >= in_.size()) return Fail("unterminated string");
      char e = in_[pos_++];
      switch (e) {
        case '"':
          out->push_back('"');
          break;
        case '\\':
          out->push_back('\\');
          break;
        case '/':
          out->push_back('/');
          break;
        case 'b':
          out->push_back('\b');
          break;
        case 'f':
          out->push_back('\f');
          break;
        case 'n':
          out->push_back('\n');
          break;
        case 'r':
          out->push_back('\r');
          break;
        case 't':
          out->push_back('\t');
          break;
        case 'u': {
          uint32_t cp = 0;
          if (!Hex4(&cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return Fail("lone low surrogate");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t low = 0;
            if (pos_ + 2 > in_.size() || in_[pos_] != '\\' || in_[pos_ + 1] != 'u')
              return Fail("lone high surrogate");
            pos_ += 2;
            if (!Hex4(&low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return Fail("bad surrogate pair");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          PutUtf8(out, cp);
          break;
        }
        default:
          return Fail("unknown escape");
      }
    }
  }

  // Walks over the number by hand first, because strtod by itself would also take forms such as
  // "inf", "nan" or hexadecimal.
  bool Number(JsonValue* out) {
    size_t start = pos_;
    if (pos_ < in_.size() && in_[pos_] == '-') ++pos_;
    auto digits = [&] {
      size_t s = pos_;
      while (pos_ < in_.size() && in_[pos_] >= '0' && in_[pos_] <= '9') ++pos_;
      return pos_ > s;
    };
    if (!digits()) return Fail("value expected");
    if (pos_ < in_.size() && in_[pos_] == '.') {
      ++pos_;
      if (!digits()) return Fail("digits expected after '.'");
    }
    if (pos_ < in_.size() && (in_[pos_] == 'e' || in_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < in_.size() && (in_[pos_] == '+' || in_[pos_] == '-')) ++pos_;
      if (!digits()) return Fail("digits expected in exponent");
    }
    // strtod needs a terminating zero, which a string_view into the input does not have.
    std::string text(in_.substr(start, pos_ - start));
    out->kind = JsonValue::Kind::kNumber;
    out->number = std::strtod(text.c_str(), nullptr);
    // strtod returns infinity on overflow, as for 1e999.
    if (!std::isfinite(out->number)) return Fail("number out of range");
    return true;
  }

  std::string_view in_;
  size_t pos_ = 0;
  std::string error_;
};

}  // namespace

// *out is reset before parsing, so input must not point into a string held by *out. After a
// failure it is a null value again, never a half-built tree.
bool JsonParse(std::string_view input, JsonValue* out, std::string* error) {
  *out = JsonValue{};
  // An input of exactly kJsonMaxInput bytes still passes. This message has no offset, as nothing
  // has been read yet.
  if (input.size() > kJsonMaxInput) {
    if (error) *error = "file too large";
    return false;
  }
  Parser p(input);
  if (p.Document(out)) return true;
  if (error) *error = p.error();
  *out = JsonValue{};
  return false;
}

}  // namespace kvapi
