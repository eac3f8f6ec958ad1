// Counted strings and bounded copies.
//
// A counted string is a size-prefixed memory block (core/memory.h) of
// length + 2 bytes: one length byte, the characters, a NUL. The caller's
// pointer points at the characters, so a counted string is also a plain C
// string; the length byte sits just in front of it and holds the low 8 bits of
// the length. _StrCat appends only up to 255 characters, the most the length
// byte describes.
//
// The caller owns each string and frees it with _StrDelete. The functions with
// an int32_t result return 0, or 2 (error state "Out of memory") when the block
// could not be allocated, leaving the string as it was.
#ifndef CORE_COUNTED_STRING_H_
#define CORE_COUNTED_STRING_H_

#include <cstdint>

#include "platform/export.h"

// The longest string _StrCat makes.
inline constexpr int kStrMaxCatLength = 255;

// A new counted copy of source in *out; a null source gives a null string.
KRO_EXPORT int32_t _StrNew(char** out, const char* source);
// Frees a non-null string and sets the pointer to null.
KRO_EXPORT void _StrDelete(char** string);
// Makes room for length characters (allocating when *string is null), keeping
// the characters already there; sets the length byte and a NUL at length.
KRO_EXPORT int32_t _StrResize(char** string, int32_t length);
// Appends source; the result is cut at 255 characters. A null string is made.
KRO_EXPORT int32_t _StrCat(char** string, const char* source);
// Copies at most size - 1 characters and always ends the destination with a
// NUL (nothing is written when size is 0 or less); returns the length copied.
KRO_EXPORT int32_t strnzcpy(char* destination, const char* source, int32_t size);

#endif  // CORE_COUNTED_STRING_H_
