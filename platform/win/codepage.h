// Conversion between the system's 8-bit text (Windows-1252) and Unicode, for
// the places where text meets Linux: the terminal, settings files, the
// desktop, fonts. The system's one table of the code page.
//
// The five byte values that Windows-1252 leaves undefined (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) map to the C1 controls of the same number, so every byte string
// survives a round trip.
#ifndef PLATFORM_WIN_CODEPAGE_H_
#define PLATFORM_WIN_CODEPAGE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace kro::win {

// The Unicode code point of a Windows-1252 byte.
char32_t Cp1252ToUnicode(uint8_t byte);

// The Windows-1252 byte of a code point, or `fallback` when the code page
// has none.
uint8_t UnicodeToCp1252(char32_t code, uint8_t fallback = '?');

// Every byte becomes its character in UTF-8.
std::string Cp1252ToUtf8(std::string_view text);

// Characters with a Windows-1252 byte become that byte; other characters
// become '?'. A byte that does not start a well-formed UTF-8 sequence is taken
// as a Windows-1252 byte as it stands, so text that was never UTF-8 passes
// through unchanged.
std::string Utf8ToCp1252(std::string_view text);

}  // namespace kro::win

#endif  // PLATFORM_WIN_CODEPAGE_H_
