// Small text helpers the web-offline tool uses everywhere: case-blind
// comparison and search over the single-byte system text, and lower-casing.
#ifndef WEBTOOL_COMMON_TEXT_UTIL_H_
#define WEBTOOL_COMMON_TEXT_UTIL_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace webtool {

// ASCII letters only; other bytes compare as they are.
char AsciiLower(char c);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix);
bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix);
// Position of the first occurrence at or after from, or npos.
size_t FindIgnoreCase(std::string_view text, std::string_view needle, size_t from = 0);
// Position of the last occurrence, or npos.
size_t RFindIgnoreCase(std::string_view text, std::string_view needle);

// Lower-cases the letters of single-byte system text (Windows-1252), the
// accented capitals included.
void LowerSystemText(std::string& text);

// Reads a decimal number at the start of text (after blanks), like atol:
// digits up to the first non-digit; 0 when there are none. Saturates
// instead of overflowing.
long ParseDecimalPrefix(std::string_view text);

}  // namespace webtool

#endif  // WEBTOOL_COMMON_TEXT_UTIL_H_
