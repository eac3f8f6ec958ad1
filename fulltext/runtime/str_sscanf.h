// The engine's own sscanf. Conversions: %d, %x/%X (optional "0x"), %f (an
// 8-byte numeric value, NumValue), %s and %n, with '*' (read, do not store), a
// width, and 'h' (store 16 bits) or 'l'. Destinations are typed (ScanArg): a
// %s destination carries its size, so a text is cut to fit and never overruns;
// a destination of the wrong kind for its conversion makes the format invalid.
#ifndef FULLTEXT_RUNTIME_STR_SSCANF_H_
#define FULLTEXT_RUNTIME_STR_SSCANF_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "fulltext/runtime/gsv.h"
#include "fulltext/runtime/num.h"

struct ScanArg {
  enum class Kind : uint8_t { kInt32, kInt16, kNumber, kText };
  Kind kind;
  void* ptr;
  size_t size = 0;                                       // kText: bytes available, NUL included
  ScanArg(int32_t* p) : kind(Kind::kInt32), ptr(p) {}    // NOLINT
  ScanArg(uint32_t* p) : kind(Kind::kInt32), ptr(p) {}   // NOLINT
  ScanArg(int16_t* p) : kind(Kind::kInt16), ptr(p) {}    // NOLINT
  ScanArg(uint16_t* p) : kind(Kind::kInt16), ptr(p) {}   // NOLINT
  ScanArg(NumValue* p) : kind(Kind::kNumber), ptr(p) {}  // NOLINT
  template <size_t N>
  ScanArg(char (&text)[N]) : kind(Kind::kText), ptr(text), size(N) {}  // NOLINT
  ScanArg(char* text, size_t n) : kind(Kind::kText), ptr(text), size(n) {}
};

// The number of values stored; -1 when the scan ended before the format's
// first conversion (an empty format, or a literal the input does not match);
// -2 on an invalid format (reported as an internal error).
int STR_sscanfv(Gsv* gsv, const char* input, const char* format, std::span<const ScanArg> args);

template <typename... A>
int STR_sscanf(Gsv* gsv, const char* input, const char* format, A&&... args) {
  const ScanArg list[] = {ScanArg(args)..., ScanArg(static_cast<int32_t*>(nullptr))};
  return STR_sscanfv(gsv, input, format, std::span<const ScanArg>(list, sizeof...(A)));
}

#endif  // FULLTEXT_RUNTIME_STR_SSCANF_H_
