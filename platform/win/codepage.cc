/*
 * Converts text between Windows-1252 and UTF-8 by way of code points. Only the bytes 0x80 to 0x9F
 * need the table; the others equal their code point. The table is indexed in one direction and
 * searched in the other, so both conversions agree by construction.
 */
#include "platform/win/codepage.h"

#include <cstdint>

namespace kro::win {
namespace {

// Unicode code points of the bytes 0x80 to 0x9F.
constexpr char32_t kHighControls[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
                                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
                                        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
                                        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Three bytes are enough because the caller passes only code points from Cp1252ToUnicode, the
// highest being 0x2122. For example, 0xE9 gives C3 A9 and 0x20AC gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The Windows-1252 byte of a code point, or -1 when it has none.
int ByteOf(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  // 0x20AC is found at index 0 and gives 0x80. Code point 0x80 itself is not in the table, so it
  // gives -1.
  for (int i = 0; i < 32; ++i) {
    if (kHighControls[i] == c) return 0x80 + i;
  }
  return -1;
}

// Decodes one well-formed UTF-8 sequence at `pos`; returns its length, or 0.
size_t DecodeUtf8(std::string_view text, size_t pos, char32_t& out) {
  const auto b0 = static_cast<unsigned char>(text[pos]);
  size_t len;
  char32_t c;
  // 0xC0 and 0xC1 could only start overlong forms, so two-byte leads begin at 0xC2.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    c = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    c = b0 & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as malformed, and the loop below never reads
  // past the end.
  if (pos + len > text.size()) return 0;
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(text[pos + i]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  // Reject overlong forms, surrogates and values past U+10FFFF.
  if ((len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
      (c >= 0xD800 && c <= 0xDFFF)) {
    return 0;
  }
  out = c;
  return len;
}

}  // namespace

char32_t Cp1252ToUnicode(uint8_t byte) {
  if (byte >= 0x80 && byte < 0xA0) return kHighControls[byte - 0x80];
  return byte;
}

uint8_t UnicodeToCp1252(char32_t code, uint8_t fallback) {
  const int byte = ByteOf(code);
  return byte < 0 ? fallback : static_cast<uint8_t>(byte);
}

std::string Cp1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) AppendUtf8(out, Cp1252ToUnicode(static_cast<uint8_t>(ch)));
  return out;
}

std::string Utf8ToCp1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const auto b = static_cast<unsigned char>(text[pos]);
    char32_t c = 0;
    size_t len = b < 0x80 ? 0 : DecodeUtf8(text, pos, c);
    if (len == 0) {
      // Only one byte is consumed, so the next one gets its own chance to start a sequence.
      out += static_cast<char>(b);
      ++pos;
      continue;
    }
    const int byte = ByteOf(c);
    out += byte < 0 ? '?' : static_cast<char>(byte);
    pos += len;
  }
  return out;
}

}  // namespace kro::win
