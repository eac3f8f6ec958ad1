// Backslash escapes of arbitrary bytes into one line of text and back, and
// removal of the files of a directory that match a pattern.
#ifndef FULLTEXT_COLLECTION_TEXT_ESCAPE_H_
#define FULLTEXT_COLLECTION_TEXT_ESCAPE_H_

#include <cstddef>

#include "fulltext/runtime/gsv.h"

// Writes at most n - 1 characters of `text`, escaped, and a zero into out;
// returns the first character not consumed. Bytes 1..31, '"', '\'', '\\',
// 127 and 255 are escaped (\b \t \n \v \f \r, the three quotes as
// themselves, others as three octal digits); an escape is written only while
// five places remain.
const char* TextEscape(Gsv* gsv, char* out, size_t n, const char* text);
// Undoes the escapes: writes at most n bytes and a zero (out holds n + 1);
// the number of bytes written. \ooo (1 to 3 octal digits, modulo 256),
// \b \f \n \r \t \v, \x with one or two hexadecimal digits (a bare \x is
// "x"), any other escaped character as itself; a backslash at the end is
// dropped.
size_t TextUnescape(Gsv* gsv, char* out, size_t n, const char* text);
// 0..15 for a hexadecimal digit, else -2.
int HexDigitValue(int c);
// Removes every entry of one level of `dir` whose full path matches the
// wildcard pattern; failed removals are ignored. 0, or -2 when the
// directory cannot be walked.
int DirRemoveMatching(Gsv* gsv, const char* dir, const char* pattern);

#endif  // FULLTEXT_COLLECTION_TEXT_ESCAPE_H_
