// Numeric values: 8-byte IEEE 754 binary64 numbers stored most significant
// byte first, converted and compared in software (integer arithmetic only), so
// the same text gives the same bytes on every platform.
//
// `NumValue` is the stored form (fields, files); `NumUnpacked` the working form
// of the conversions: value = 0.m x 2^(exponent - 1022), the mantissa held in
// 64 bits with its top bit set when non-zero. Exponent 2047 is the special
// value (overflow, a stored infinity or NaN), packed as 7F F0 00 .. 00 (FF F0
// when negative).
// Results below the smallest normal number become zero.
#ifndef FULLTEXT_RUNTIME_NUM_H_
#define FULLTEXT_RUNTIME_NUM_H_

#include <cstddef>
#include <cstdint>

#include "fulltext/runtime/gsv.h"

struct NumValue {
  uint8_t b[8];
};

struct NumUnpacked {
  int32_t sign;       // 0 or 1
  int32_t exponent;   // 0 for zero, 2047 for the special value
  uint64_t mantissa;  // normalised: top bit set unless zero
};

inline constexpr int kNumSpecialExponent = 2047;

// Parses a number ("12.5", "12,5", "-3e4", "5%"; text after it is ignored)
// to the nearest binary64 value. 0, or -2 with eight zero bytes for text
// without digits or with a second decimal point. A value that overflows is
// stored as the special value with its sign (7F F0 .., or FF F0 .. below
// every number); one below the smallest normal number as zero.
int NUM_parse(Gsv* gsv, const char* text, NumValue* out);
// Writes the value ("1.5", "1.0e10", "ERR" for the special value) cut to
// `size` bytes with a NUL. 0, or -2 for the special value.
int NUM_format(Gsv* gsv, const NumValue* value, char* buffer, size_t size);
// -1, 0 or 1.
int NUM_compare(Gsv* gsv, const NumValue* a, const NumValue* b);

// Working form.
NumUnpacked NUM_unpack(const NumValue& v);
NumValue NUM_pack(const NumUnpacked& u);
NumUnpacked NUM_normalize(NumUnpacked u);
// 0 no, 1 negative special, -1 positive special.
int NUM_isspecial(const NumUnpacked& u);
NumUnpacked NUM_fromlong(long v);
// 0 with *out, or -2 with 0 when the value does not fit 32 bits.
int NUM_tolong(const NumUnpacked& u, int32_t* out);
// The mantissa moved right by `bits` (all of it past 63), the exponent raised
// by as many.
NumUnpacked NUM_shiftright(NumUnpacked u, int32_t bits);
// NUM_parse's reading on the unpacked form: 0, or -2 (bad text) with zero.
int NUM_scan(Gsv* gsv, const char* text, NumUnpacked* out);
// NUM_format's writing of an unpacked value into text (size bytes, at least
// 64 to hold any value); 0, or -2 with "ERR" for the special value.
int NUM_totext(Gsv* gsv, NumUnpacked u, char* text, size_t size);
int NUM_cmpunpacked(const NumUnpacked& a, const NumUnpacked& b);
NumUnpacked NUM_negunpacked(NumUnpacked u);
NumUnpacked NUM_addunpacked(NumUnpacked a, NumUnpacked b);
NumUnpacked NUM_mulunpacked(const NumUnpacked& a, const NumUnpacked& b);
NumUnpacked NUM_divunpacked(const NumUnpacked& a, const NumUnpacked& b);

#endif  // FULLTEXT_RUNTIME_NUM_H_
