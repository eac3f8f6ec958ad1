/*
 * Parses numbers, copies and cuts up text, decodes backslash escapes and packs 24-bit integers.
 * STR_token and STR_splitargs write NULs into the caller's text and hand out pointers into it, so
 * that text must be writable and outlive the results. HEX_digit serves both STR_atol and
 * STR_escapechar, where its negative result ends or rejects a number. Nothing is kept between
 * calls: the position of STR_token lives in the caller's cursor.
 */
#include "fulltext/runtime/str_util.h"

#include <cstdlib>
#include <cstring>

#include "fulltext/runtime/msg_numbers.h"

namespace {
// The task's character table decides when there is one. The cast keeps characters above 127 from
// becoming negative indexes where char is signed.
bool IsSpace(Gsv* gsv, char c) {
  if (gsv != nullptr && gsv->lng.ctype != nullptr)
    return gsv->lng.ctype[static_cast<uint8_t>(c)] & kCtypeSpace;
  return c == ' ' || (c >= 9 && c <= 13);
}
}  // namespace

int32_t STR_atol(const char* text) {
  if (text == nullptr) return 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n') p++;
  // Unsigned arithmetic keeps an overflow defined; a signed accumulator would not.
  uint32_t v = 0;
  if (*p == 'x' || *p == 'X' || (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))) {
    p += (*p == '0') ? 2 : 1;
    for (int d; (d = HEX_digit(static_cast<unsigned char>(*p))) >= 0; p++)
      v = v * 16 + static_cast<uint32_t>(d);
    return static_cast<int32_t>(v);
  }
  // The sign is looked at only after the hexadecimal test, so "-0x10" reads the decimal 0, stops
  // at the x and gives 0.
  bool negative = *p == '-';
  if (negative) p++;
  for (; *p >= '0' && *p <= '9'; p++) v = v * 10 + static_cast<uint32_t>(*p - '0');
  return static_cast<int32_t>(negative ? 0u - v : v);
}

int HEX_digit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -2;
}

size_t STR_copy(Gsv*, char* destination, const char* source, size_t size) {
  if (destination == nullptr || size < 1) return 0;
  size_t n = 0;
  if (source != nullptr) {
    while (n + 1 < size && source[n] != 0) {
      destination[n] = source[n];
      n++;
    }
  }
  destination[n] = 0;
  return n;
}

char* STR_token(Gsv*, char** cursor, const char* separators) {
  if (cursor == nullptr || *cursor == nullptr) return nullptr;
  char* p = *cursor;
  p += std::strspn(p, separators);
  if (*p == 0) {
    *cursor = p;
    return nullptr;
  }
  char* start = p;
  p += std::strcspn(p, separators);
  // At the end of the text the cursor stays on the NUL, so the next call returns null.
  if (*p != 0) *p++ = 0;
  *cursor = p;
  return start;
}

// A given vector needs room for maximum + 1 pointers, because the closing null follows the last
// field.
void STR_splitargs(Gsv* gsv, char* text, char** vector, int* count, int maximum) {
  int n = 0;
  if (text == nullptr) {
    if (count != nullptr) *count = 0;
    if (vector != nullptr) vector[0] = nullptr;
    return;
  }
  if (vector == nullptr && maximum == 0) maximum = 32767;
  char* p = text;
  while (n < maximum) {
    while (*p != 0 && IsSpace(gsv, *p)) p++;
    if (*p == 0) break;
    char* start;
    char end;
    // A quote groups only at the start of a field; inside a word it is an ordinary character. An
    // unclosed quote runs to the end of the text.
    if (*p == '"' || *p == '\'') {
      end = *p++;
      start = p;
      while (*p != 0 && *p != end) {
        // The test of p[1] keeps a final backslash from stepping over the NUL.
        if (*p == '\\' && p[1] != 0) p++;
        p++;
      }
    } else {
      end = 0;
      start = p;
      while (*p != 0 && !IsSpace(gsv, *p)) {
        if (*p == '\\' && p[1] != 0) p++;
        p++;
      }
    }
    if (vector != nullptr) vector[n] = start;
    n++;
    // The cut is made even without a vector, so a counting call changes the text too. It also
    // overwrites a closing quote.
    if (*p != 0) *p++ = 0;
  }
  if (vector != nullptr) vector[n] = nullptr;
  if (count != nullptr) *count = n;
}

void UTL_memmove(void* destination, const void* source, long length) {
  // A negative length would turn into a huge size_t in the cast below.
  if (length <= 0 || destination == source) return;
  std::memmove(destination, source, static_cast<size_t>(length));
}

uint32_t UTL_get24(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16;
}

void UTL_put24(uint8_t* bytes, uint32_t value) {
  bytes[0] = static_cast<uint8_t>(value);
  bytes[1] = static_cast<uint8_t>(value >> 8);
  bytes[2] = static_cast<uint8_t>(value >> 16);
}

const char* UTL_getenv(Gsv*, const char* name) { return name != nullptr ? std::getenv(name) : nullptr; }

int STR_escapechar(Gsv*, CharReader reader, void* argument, int* next) {
  if (next != nullptr) *next = -2;
  int c = reader(argument);
  switch (c) {
    case -1:
      return -1;
    case '\n':
      return 256;
    case '\r': {
      int d = reader(argument);
      if (d != '\n' && next != nullptr) *next = d;
      return 256;
    }
    case 'b':
      return 8;
    case 'e':
      return 27;
    case 'f':
      return 12;
    case 'n':
      return 10;
    case 'r':
      return 13;
    case 't':
      return 9;
    case 'v':
      return 11;
    case 'x': {
      int h = HEX_digit(reader(argument));
      // The second digit is read only when the first is good, so "xg" consumes one character after
      // the x.
      int l = h >= 0 ? HEX_digit(reader(argument)) : -2;
      if (h < 0 || l < 0) return kMsgBadEscape;
      return h * 16 + l;
    }
    default:
      break;
  }
  if (c >= '0' && c <= '7') {
    int v = c - '0';
    for (;;) {
      int d = reader(argument);
      // The end of input (-1) also lands here, being less than '0'.
      if (d < '0' || d > '7') {
        if (next != nullptr) *next = d;
        break;
      }
      v = v * 8 + (d - '0');
      if (v > 255) {
        // Swallow the rest of the digits so the caller resumes after them.
        while ((d = reader(argument)) >= '0' && d <= '7') {
        }
        if (next != nullptr) *next = d;
        return kMsgBadEscape;
      }
    }
    return v;
  }
  return c;
}
