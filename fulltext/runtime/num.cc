/*
 * Turns decimal text into stored binary64 bytes and back, and compares, adds, multiplies and
 * divides unpacked values. NUM_parse runs NUM_scan, which gathers digits and a power of ten,
 * rounds once through from_chars and unpacks the bits; NUM_pack then writes the bytes. NUM_format
 * unpacks, and NUM_totext scales by powers of ten with the same arithmetic. Sums, products and
 * quotients cut the bits they cannot hold. Operands must be normalised, as NUM_unpack and
 * NUM_normalize leave them.
 */
#include "fulltext/runtime/num.h"

#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "fulltext/runtime/str_format.h"

namespace {

constexpr uint64_t kTopBit = uint64_t{1} << 63;
constexpr int64_t kMaxExponent = 1000000000;  // larger exponents read as this one
constexpr size_t kSignificantDigits = 800;

NumUnpacked Special() { return NumUnpacked{0, kNumSpecialExponent, 0}; }
NumUnpacked Zero() { return NumUnpacked{0, 0, 0}; }
bool IsSpecial(const NumUnpacked& u) { return u.exponent >= kNumSpecialExponent; }
bool IsZero(const NumUnpacked& u) { return u.mantissa == 0 && u.exponent == 0; }

NumUnpacked Ten() { return NUM_fromlong(10); }
NumUnpacked Billion() { return NUM_fromlong(1000000000); }
NumUnpacked Half() { return NumUnpacked{0, 1022, kTopBit}; }

bool IsBlank(Gsv* gsv, char c) {
  if (gsv != nullptr && gsv->lng.ctype != nullptr)
    return gsv->lng.ctype[static_cast<uint8_t>(c)] & kCtypeSpace;
  return c == ' ' || (c >= 9 && c <= 13);
}

// Integer part of a value below 2^32, as an unsigned magnitude.
uint32_t TruncMagnitude(const NumUnpacked& u) {
  // Exponent 1054 means 0.m x 2^32, so the integer part is the top 32 mantissa bits; smaller
  // exponents shift it down first. For 1 (exponent 1023) the shift is 31, and bit 32 then reads as
  // 1.
  if (u.exponent <= 1022 || u.exponent > 1054) return 0;
  return static_cast<uint32_t>((u.mantissa >> (1054 - u.exponent)) >> 32);
}

// An integer is 0.m x 2^64 with itself as the mantissa, hence exponent 1022 + 64 = 1086. For 1,
// normalising shifts by 63 and gives 1023.
NumUnpacked FromUnsigned(uint64_t v) { return NUM_normalize(NumUnpacked{0, 1086, v}); }

}  // namespace

NumUnpacked NUM_unpack(const NumValue& v) {
  NumUnpacked u;
  u.sign = v.b[0] >> 7;
  u.exponent = ((v.b[0] & 0x7F) << 4) | (v.b[1] >> 4);
  uint64_t frac = v.b[1] & 0x0F;
  for (int i = 2; i < 8; i++) frac = (frac << 8) | v.b[i];
  if (u.exponent == kNumSpecialExponent)
    return NumUnpacked{u.sign, kNumSpecialExponent, 0};  // keeps its sign
  if (u.exponent == 0) return Zero();                    // zero, and subnormals flushed to zero
  // The stored exponent needs no change, since 1.f x 2^(e - 1023) equals 0.1f x 2^(e - 1022). The
  // implied leading 1 becomes the top bit, with the 52 fraction bits right below it.
  u.mantissa = kTopBit | (frac << 11);
  return u;
}

NumValue NUM_pack(const NumUnpacked& u) {
  NumValue v{};
  if (IsSpecial(u)) {
    // 7F F0 00 .. 00; a negative overflow keeps its sign (FF F0 00 .. 00).
    v.b[0] = u.sign ? 0xFF : 0x7F;
    v.b[1] = 0xF0;
    return v;
  }
  // Leaves out the top bit, which binary64 implies, and cuts the low 11 bits without rounding.
  uint64_t frac = (u.mantissa >> 11) & ((uint64_t{1} << 52) - 1);
  uint32_t e = static_cast<uint32_t>(u.exponent) & 0x7FF;
  v.b[0] = static_cast<uint8_t>((u.sign ? 0x80 : 0) | (e >> 4));
  v.b[1] = static_cast<uint8_t>(((e & 0xF) << 4) | (frac >> 48));
  for (int i = 2; i < 8; i++) v.b[i] = static_cast<uint8_t>(frac >> (8 * (7 - i)));
  return v;
}

// Restores the top-bit rule after arithmetic. Exponents outside 1 to 2046 collapse to the special
// value or to zero, both with sign 0.
NumUnpacked NUM_normalize(NumUnpacked u) {
  if (IsSpecial(u)) return Special();
  if (u.mantissa == 0) return Zero();
  int shift = __builtin_clzll(u.mantissa);
  u.mantissa <<= shift;
  u.exponent -= shift;
  if (u.exponent >= kNumSpecialExponent) return Special();
  if (u.exponent <= 0) return Zero();
  return u;
}

int NUM_isspecial(const NumUnpacked& u) {
  if (!IsSpecial(u)) return 0;
  return u.sign ? 1 : -1;
}

NumUnpacked NUM_fromlong(long v) {
  // Negating in unsigned arithmetic also covers the smallest long, whose magnitude has no signed
  // form.
  uint64_t mag = v < 0 ? static_cast<uint64_t>(0) - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  NumUnpacked u = FromUnsigned(mag);
  if (!IsZero(u)) u.sign = v < 0;
  return u;
}

NumUnpacked NUM_shiftright(NumUnpacked u, int32_t bits) {
  if (bits <= 0) return u;
  u.mantissa = bits > 63 ? 0 : u.mantissa >> bits;
  u.exponent += bits;
  return u;
}

int NUM_tolong(const NumUnpacked& u, int32_t* out) {
  *out = 0;
  // Exponents above 1054 mean a magnitude of at least 2^32 or the special value; 1022 and below
  // mean less than 1, which truncates to 0.
  if (u.exponent > 1054) return -2;
  if (u.exponent <= 1022) return 0;
  auto mag = static_cast<uint32_t>(NUM_shiftright(u, 1054 - u.exponent).mantissa >> 32);
  *out = u.sign ? static_cast<int32_t>(0u - mag) : static_cast<int32_t>(mag);
  return 0;
}

// Relies on normalised operands, where the larger exponent means the larger magnitude. Zero has
// exponent 0 and so sorts below the positive values. For two negatives the result is turned round.
int NUM_cmpunpacked(const NumUnpacked& a, const NumUnpacked& b) {
  if (a.sign != b.sign) return a.sign ? -1 : 1;
  int r = 0;
  if (a.exponent != b.exponent) {
    r = a.exponent > b.exponent ? 1 : -1;
  } else if (a.mantissa != b.mantissa) {
    r = a.mantissa > b.mantissa ? 1 : -1;
  }
  return a.sign ? -r : r;
}

NumUnpacked NUM_negunpacked(NumUnpacked u) {
  if (IsZero(u) || IsSpecial(u)) return u;
  u.sign ^= 1;
  return u;
}

// Aligns the operand with the smaller exponent to the other, then adds or subtracts magnitudes.
// Equal values of opposite sign leave mantissa 0, which NUM_normalize turns into plain zero.
NumUnpacked NUM_addunpacked(NumUnpacked a, NumUnpacked b) {
  if (IsSpecial(a) || IsSpecial(b)) return Special();
  if (IsZero(a)) return b;
  if (IsZero(b)) return a;
  if (a.exponent < b.exponent) {
    NumUnpacked t = a;
    a = b;
    b = t;
  }
  int32_t diff = a.exponent - b.exponent;
  if (diff > 63) return a;
  uint64_t mb = NUM_shiftright(b, diff).mantissa;
  NumUnpacked r{a.sign, a.exponent, 0};
  if (a.sign == b.sign) {
    uint64_t sum = a.mantissa + mb;
    // A wrapped sum is smaller than its operand. The lost bit returns as the top bit after
    // halving: for 1 + 1 the mantissas 2^63 wrap to 0, giving 2^63 with exponent 1024, which is 2.
    if (sum < a.mantissa) {  // carry
      r.mantissa = (sum >> 1) | kTopBit;
      r.exponent++;
    } else {
      r.mantissa = sum;
    }
  } else if (a.mantissa >= mb) {
    r.mantissa = a.mantissa - mb;
  } else {
    r.sign = b.sign;
    r.mantissa = mb - a.mantissa;
  }
  return NUM_normalize(r);
}

NumUnpacked NUM_mulunpacked(const NumUnpacked& a, const NumUnpacked& b) {
  if (IsSpecial(a) || IsSpecial(b)) return Special();
  if (IsZero(a) || IsZero(b)) return Zero();
  unsigned __int128 p = static_cast<unsigned __int128>(a.mantissa) * b.mantissa;
  // Both exponents carry the offset 1022, so one is taken off. For 6 x 7, 0.75 x 0.875 = 0.65625
  // with exponent 1025 + 1025 - 1022 = 1028, that is 42.
  NumUnpacked r{a.sign ^ b.sign, a.exponent + b.exponent - 1022, static_cast<uint64_t>(p >> 64)};
  return NUM_normalize(r);
}

NumUnpacked NUM_divunpacked(const NumUnpacked& a, const NumUnpacked& b) {
  if (IsSpecial(a) || IsSpecial(b) || (b.mantissa >> 48) == 0) return Special();
  if (IsZero(a)) return Zero();
  // q / 2^64 = (ma / mb) / 2, truncated.
  unsigned __int128 n = static_cast<unsigned __int128>(a.mantissa) << 63;
  auto q = static_cast<uint64_t>(n / b.mantissa);
  NumUnpacked r{a.sign ^ b.sign, a.exponent - b.exponent + 1023, q};
  return NUM_normalize(r);
}

int NUM_scan(Gsv* gsv, const char* text, NumUnpacked* out) {
  *out = Zero();
  if (text == nullptr) return -2;
  const char* p = text;
  while (IsBlank(gsv, *p)) p++;
  int sign = 0;
  if (*p == '-' || *p == '+') sign = *p++ == '-';
  while (IsBlank(gsv, *p)) p++;
  // The significant digits (leading zeros dropped) and the power of ten of
  // the last one; the value is rounded to the nearest binary64 only once,
  // from the whole decimal text, so that no step loses a bit.
  std::string digits;
  bool any_digit = false;
  bool point = false;
  int64_t scale = 0;  // power of ten to apply to the digits
  for (;; p++) {
    if (*p >= '0' && *p <= '9') {
      any_digit = true;
      // Zeros dropped here still lower the scale after the point: "0.05" ends as digit 5 with
      // scale -2.
      if (!digits.empty() || *p != '0') digits.push_back(*p);
      if (point) scale--;
    } else if (*p == '.' || *p == ',') {
      if (point) return -2;
      point = true;
    } else {
      break;
    }
  }
  if (!any_digit) return -2;
  while (IsBlank(gsv, *p)) p++;
  if ((*p == 'e' || *p == 'E')) {
    // Looks ahead on a separate pointer, so an e without digits stays unread as trailing text.
    const char* e = p + 1;
    int esign = 0;
    int64_t exponent = 0;
    if (*e == '-' || *e == '+') esign = *e++ == '-';
    if (*e >= '0' && *e <= '9') {
      while (*e >= '0' && *e <= '9') {
        // Stops adding digits once the exponent has reached 10^9, which keeps it below 10^10,
        // while the loop still consumes the rest.
        if (exponent < kMaxExponent) exponent = exponent * 10 + (*e - '0');
        e++;
      }
      scale += esign ? -exponent : exponent;
      p = e;
    }
  }
  while (IsBlank(gsv, *p)) p++;
  if (*p == '%') scale -= 2;
  if (digits.empty()) return 0;  // zero: no sign
  // Trailing zeros go into the scale. Past 800 significant digits (more than
  // any binary64 needs to round right) the rest only counts as "more": a
  // last 1 stands for any non-zero digit dropped.
  size_t last = digits.find_last_not_of('0');
  scale += static_cast<int64_t>(digits.size() - last - 1);
  digits.resize(last + 1);
  if (digits.size() > kSignificantDigits) {
    // With 1000 digits, 200 go and the marker 1 comes, so the scale rises by 199.
    scale += static_cast<int64_t>(digits.size() - kSignificantDigits - 1);
    digits.resize(kSignificantDigits);
    digits.push_back('1');
  }
  // Far outside the range of binary64 whatever the digits.
  const int64_t magnitude = scale + static_cast<int64_t>(digits.size());  // value < 10^magnitude
  if (magnitude > 400) {
    *out = NumUnpacked{sign, kNumSpecialExponent, 0};
    return 0;
  }
  if (magnitude < -400) return 0;
  digits += 'e';
  digits += std::to_string(scale);
  // from_chars rounds the decimal text to the nearest binary64 with integer
  // arithmetic; only its bits are used.
  double nearest = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), nearest);
  // from_chars reports overflow and underflow with the same error; the power of ten tells them
  // apart.
  if (error == std::errc::result_out_of_range) {
    if (magnitude > 0) *out = NumUnpacked{sign, kNumSpecialExponent, 0};
    return 0;  // below the smallest number: zero
  }
  if (error != std::errc() || end != digits.data() + digits.size()) return -2;
  const uint64_t bits = std::bit_cast<uint64_t>(nearest);
  NumValue v;
  for (int i = 0; i < 8; i++) v.b[i] = static_cast<uint8_t>(bits >> (8 * (7 - i)));
  NumUnpacked value = NUM_unpack(v);  // a subnormal result becomes zero
  if (IsSpecial(value)) value = NumUnpacked{0, kNumSpecialExponent, 0};
  if (!IsZero(value)) value.sign = sign;
  *out = value;
  return 0;
}

int NUM_parse(Gsv* gsv, const char* text, NumValue* out) {
  NumUnpacked value;
  if (NUM_scan(gsv, text, &value) != 0) {
    std::memset(out->b, 0, sizeof out->b);
    return -2;
  }
  *out = NUM_pack(value);
  return 0;
}

int NUM_totext(Gsv* gsv, NumUnpacked u, char* text, size_t size) {
  char decimal = (gsv != nullptr && gsv->lng.decimal != 0) ? gsv->lng.decimal : '.';
  int result = 0;
  if (IsSpecial(u)) {
    std::snprintf(text, size, "%s", "ERR");
    result = -2;
  } else if (IsZero(u)) {
    STR_sprintf(gsv, text, static_cast<long>(size), "0%c0", decimal);
  } else {
    char* t = text;
    if (u.sign && size > 1) *t++ = '-';
    u.sign = 0;
    int32_t n = 0;
    NumUnpacked ten = Ten();
    NumUnpacked one = NUM_fromlong(1);
    // Values from 2^32 up are divided down to one leading digit, with the power of ten kept in n.
    // 1e10 becomes 10 with n = 9, then 1 with n = 10.
    if (u.exponent >= 1055) {
      NumUnpacked billion = Billion();
      while (u.exponent > 1053) {
        u = NUM_divunpacked(u, billion);
        n += 9;
      }
      while (NUM_cmpunpacked(u, ten) >= 0) {
        u = NUM_divunpacked(u, ten);
        n += 1;
      }
    } else if (u.exponent < 992) {
      // Values below 2^-31 are multiplied up to at least 1. What lies between the two limits
      // prints without an exponent.
      NumUnpacked billion = Billion();
      while (u.exponent <= 992) {
        u = NUM_mulunpacked(u, billion);
        n -= 9;
      }
      while (NUM_cmpunpacked(u, one) < 0) {
        u = NUM_mulunpacked(u, ten);
        n -= 1;
      }
    }
    uint32_t whole = TruncMagnitude(u);
    NumUnpacked fraction = NUM_addunpacked(u, NUM_negunpacked(FromUnsigned(whole)));
    // Nine decimals, rounded by adding a half before truncation.
    fraction = NUM_addunpacked(NUM_mulunpacked(fraction, Billion()), Half());
    uint32_t f = TruncMagnitude(fraction);
    // Rounding can carry into the integer part. 9.9999999999e12 arrives as 9.9999999999 with n =
    // 12, rounds to 10 and becomes 1 with n = 13.
    if (f >= 1000000000u) {
      whole += 1;
      f -= 1000000000u;
      if (whole == 10 && n != 0) {
        whole = 1;
        n += 1;
      }
    }
    long room = static_cast<long>(size - static_cast<size_t>(t - text));
    if (f != 0) {
      // The width 9 keeps zeros after the point: 0.05 gives "050000000" before the trailing zeros
      // are cut.
      STR_sprintf(gsv, t, room, "%u%c%09u", whole, decimal, f);
      size_t len = std::strlen(t);
      while (len > 0 && t[len - 1] == '0') t[--len] = 0;
    } else {
      STR_sprintf(gsv, t, room, "%u%c0", whole, decimal);
    }
    if (n != 0) {
      size_t len = std::strlen(text);
      STR_sprintf(gsv, text + len, static_cast<long>(size - len), "e%02d", n);
    }
  }
  return result;
}

int NUM_format(Gsv* gsv, const NumValue* value, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return -2;
  char text[64];
  const int result = NUM_totext(gsv, NUM_unpack(*value), text, sizeof text);
  size_t len = std::strlen(text);
  if (len > size - 1) len = size - 1;
  std::memcpy(buffer, text, len);
  buffer[len] = 0;
  return result;
}

// Unpacking first makes a stored negative zero equal to zero and ranks a NaN as the special value
// of its sign.
int NUM_compare(Gsv*, const NumValue* a, const NumValue* b) {
  return NUM_cmpunpacked(NUM_unpack(*a), NUM_unpack(*b));
}
