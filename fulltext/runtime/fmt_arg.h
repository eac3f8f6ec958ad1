// Typed arguments of the engine's formatter.
//
// The engine formats with its own printf (`STR_format`). Its arguments travel
// as `FmtArg` values that remember what the caller passed: a signed or
// unsigned integer of 32 or 64 bits, a text, or another pointer. A conversion
// that does not fit the argument it is given (a text conversion fed a number,
// a number conversion fed a pointer) makes the format invalid instead of
// reading memory it does not own, so a format text that comes from a file or
// the message database can never read beyond what the caller passed. Pointers
// and 64-bit values are carried at full width.
#ifndef FULLTEXT_RUNTIME_FMT_ARG_H_
#define FULLTEXT_RUNTIME_FMT_ARG_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

struct NumValue;

struct FmtArg {
  // kTick: a uint32_t* millisecond start ("%t"); kNumber: a NumValue* ("%f");
  // kPtr: any other pointer, which no conversion prints.
  enum class Kind : uint8_t { kNone, kInt, kUint, kText, kTick, kNumber, kPtr };
  Kind kind = Kind::kNone;
  bool wide = false;  // a 64-bit integer (prints unsigned in 64 bits)
  union {
    int64_t i;
    uint64_t u;
    const char* text;
    void* ptr;
  };

  constexpr FmtArg() : i(0) {}
  template <typename T>
  requires(std::is_integral_v<T> || std::is_enum_v<T>) constexpr FmtArg(T v)
      : i(0) {  // NOLINT: implicit by design
    using U = std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>, std::type_identity<T>>;
    using V = typename U::type;
    wide = sizeof(V) > 4;
    if constexpr (std::is_signed_v<V>) {
      kind = Kind::kInt;
      i = static_cast<int64_t>(v);
    } else {
      kind = Kind::kUint;
      u = static_cast<uint64_t>(v);
    }
  }
  constexpr FmtArg(const char* s) : kind(Kind::kText), text(s) {}  // NOLINT
  constexpr FmtArg(char* s) : kind(Kind::kText), text(s) {}        // NOLINT
  FmtArg(const unsigned char* s)                                   // NOLINT
      : kind(Kind::kText), text(reinterpret_cast<const char*>(s)) {}
  constexpr FmtArg(std::nullptr_t) : kind(Kind::kText), text(nullptr) {}  // NOLINT
  FmtArg(uint32_t* start) : kind(Kind::kTick), ptr(start) {}              // NOLINT
  FmtArg(const NumValue* value)                                           // NOLINT
      : kind(Kind::kNumber), ptr(const_cast<void*>(static_cast<const void*>(value))) {}
  FmtArg(NumValue* value) : kind(Kind::kNumber), ptr(value) {}  // NOLINT
  template <typename T>
  FmtArg(T* p)  // NOLINT
      : kind(Kind::kPtr), ptr(const_cast<void*>(static_cast<const void*>(p))) {}
};

using FmtArgs = std::span<const FmtArg>;

// Builds the argument array of a variadic engine call. The extra entry keeps
// the array non-empty when there are no arguments.
template <typename... A>
struct FmtArgPack {
  FmtArg args[sizeof...(A) + 1];
  explicit FmtArgPack(const A&... a) : args{FmtArg(a)..., FmtArg()} {}
  FmtArgs span() const { return FmtArgs(args, sizeof...(A)); }
};

#endif  // FULLTEXT_RUNTIME_FMT_ARG_H_
