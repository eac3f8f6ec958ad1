// The engine's bounded printf.
//
// STR_format writes at most size - 1 characters and a NUL into the caller's
// buffer and never allocates. Beside the standard conversions (d i u o x X c s)
// it has S (a text through the language's "%S" map), m (the text of a message
// number), v (a path in native form), r and R (roman numerals), t (seconds
// elapsed since a millisecond tick held at a uint32_t*) and f (an 8-byte
// numeric value, NumValue*). Positional conversions ("%$1s", "%$2d") let a
// template name its arguments by number; "%$$x" asks the value callback.
//
// Arguments are typed (fmt_arg.h): integers print at their own width ('l' is
// accepted and changes nothing), pointers at full width, and a conversion fed
// an argument of the wrong kind, an unknown letter or a broken positional form
// makes the format invalid: the output stops there, the internal error
// "STR_sprintf: Invalid format (%s)" is posted (level 2) and -2 returned. Any
// format text, including one read from a file, is therefore safe to use.
#ifndef FULLTEXT_RUNTIME_STR_FORMAT_H_
#define FULLTEXT_RUNTIME_STR_FORMAT_H_

#include <cstdarg>
#include <cstdint>

#include "fulltext/runtime/fmt_arg.h"
#include "fulltext/runtime/gsv.h"

// Value callback of the "$" index: fills *value for the conversion letter and
// returns 0, or non-zero when it has none (the format is then invalid).
using FmtValueCallback = int (*)(Gsv* gsv, void* data, int letter, FmtArg* value);

// Characters written without the NUL; 0 when size < 1; -2 on an invalid format.
int STR_format(Gsv* gsv, char* buffer, long size, const char* format, FmtArgs args, FmtValueCallback callback,
               void* data);

template <typename... A>
int STR_sprintf(Gsv* gsv, char* buffer, long size, const char* format, const A&... args) {
  FmtArgPack<A...> pack(args...);
  return STR_format(gsv, buffer, size, format, pack.span(), nullptr, nullptr);
}

// C argument lists (drivers calling through the service table): the kind of
// each argument is read from the format's conversions, 'l' marking a long.
int STR_vsprintf(Gsv* gsv, char* buffer, long size, const char* format, va_list ap);
int STR_sprintf_c(Gsv* gsv, char* buffer, long size, const char* format, ...);

// Reads the arguments that `format` consumes from `ap` into `out` (at most
// `max`); the number read, or -1 when the format cannot be read.
int STR_collectva(const char* format, va_list ap, FmtArg* out, int max);

// Writes the roman letters of one decimal digit; the number of letters.
int STR_roman(Gsv* gsv, char* out, int digit, char ten, char five, char one);

// Write the last 1, 2, 3 or 4 decimal digits of `number` (leading zeros kept)
// and a NUL at *out, and move *out to the NUL.
void STR_digits1(Gsv* gsv, char** out, unsigned number);
void STR_digits2(Gsv* gsv, char** out, unsigned number);
void STR_digits4(Gsv* gsv, char** out, unsigned number);

// Milliseconds of a monotonic clock, wrapping like a 32-bit value.
uint32_t ENG_tickcount();

#endif  // FULLTEXT_RUNTIME_STR_FORMAT_H_
