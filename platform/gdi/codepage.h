// Windows-1252 text at the edge of the drawing layer. Text inside the system
// is single-byte Windows-1252; fonts and the toolkit want Unicode.
#ifndef PLATFORM_GDI_CODEPAGE_H_
#define PLATFORM_GDI_CODEPAGE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace gdi {

// The Unicode code point of a Windows-1252 byte. The five bytes the code page
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of
// the same value.
char32_t Cp1252ToUnicode(std::uint8_t byte);

// The Windows-1252 byte of a code point, or `fallback` when the code page
// has none.
std::uint8_t UnicodeToCp1252(char32_t code, std::uint8_t fallback = '?');

// Windows-1252 text as UTF-8.
std::string Cp1252ToUtf8(std::string_view text);

// UTF-8 text as Windows-1252; malformed sequences and characters outside the
// code page become `fallback`.
std::string Utf8ToCp1252(std::string_view text, char fallback = '?');

}  // namespace gdi

#endif  // PLATFORM_GDI_CODEPAGE_H_
