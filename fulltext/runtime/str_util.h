// Small text and memory utilities shared by the whole engine: integer and
// hexadecimal parsing, bounded copy, tokens, argument splitting, escape
// decoding, 24-bit integers and environment variables. None allocates.
#ifndef FULLTEXT_RUNTIME_STR_UTIL_H_
#define FULLTEXT_RUNTIME_STR_UTIL_H_

#include <cstddef>
#include <cstdint>

#include "fulltext/runtime/gsv.h"

// Integer of a text: blanks, tabs and line ends skipped; "x", "X", "0x" or
// "0X" start hexadecimal digits, otherwise an optional '-' and decimal digits
// (a leading 0 is still decimal). Stops at the first other character; 0 for a
// text without digits. The value wraps like a 32-bit integer.
int32_t STR_atol(const char* text);
// 0..15 for a hexadecimal digit, -2 otherwise.
int HEX_digit(int c);
// Copies at most size - 1 characters and a NUL; the number copied. A null
// source gives an empty text, a null destination (or size < 1) copies nothing.
size_t STR_copy(Gsv* gsv, char* destination, const char* source, size_t size);
// Next token of *cursor after skipping separators, its end overwritten with a
// NUL; null when none is left.
char* STR_token(Gsv* gsv, char** cursor, const char* separators);
// Splits `text` in place at white space; quotes (double or single) group a
// field, a backslash keeps the next character in the field (and stays in the
// text). Fields go to `vector` (null-terminated) when given; at most `maximum`
// fields (no vector and 0: up to 32,767 are counted).
void STR_splitargs(Gsv* gsv, char* text, char** vector, int* count, int maximum);
// Overlap-safe byte move; nothing for length <= 0 or equal pointers.
void UTL_memmove(void* destination, const void* source, long length);
uint32_t UTL_get24(const uint8_t* bytes);
void UTL_put24(uint8_t* bytes, uint32_t value);
// The value of an environment variable, or null.
const char* UTL_getenv(Gsv* gsv, const char* name);

// Reader of STR_escapechar: the next character, or -1 at the end.
using CharReader = int (*)(void* argument);
// The character after a backslash: 256 for a line continuation, the octal,
// hexadecimal or named escape, -1 at the end of input, -32754 for a bad
// escape. The first character after an octal escape is handed back in *next
// (-2 when none was read).
int STR_escapechar(Gsv* gsv, CharReader reader, void* argument, int* next);

#endif  // FULLTEXT_RUNTIME_STR_UTIL_H_
