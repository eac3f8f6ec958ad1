/*
 * Scans input under the control of a format and stores into typed destinations. One loop advances
 * the format and the input together: white space and literals are matched, and a conversion is
 * checked against its destination's kind before any input is read for it. Input that does not fit
 * ends the scan with the count so far, while a bad format or destination is reported and gives -2;
 * values stored earlier stay in place either way.
 */
#include "fulltext/runtime/str_sscanf.h"

#include <cstring>

#include "fulltext/runtime/ierr.h"
#include "fulltext/runtime/str_util.h"

namespace {

constexpr int kMaxNumberText = 255;

// Uses the language's character table when there is one, else the ASCII blank and codes 9 to 13.
bool IsSpace(Gsv* gsv, char c) {
  if (gsv != nullptr && gsv->lng.ctype != nullptr)
    return gsv->lng.ctype[static_cast<uint8_t>(c)] & kCtypeSpace;
  return c == ' ' || (c >= 9 && c <= 13);
}

int Invalid(Gsv* gsv, const char* format) {
  IERR_report(gsv, 0, "STR_sscanf: Invalid format (%s)", format);
  return -2;
}

}  // namespace

int STR_sscanfv(Gsv* gsv, const char* input, const char* format, std::span<const ScanArg> args) {
  if (format == nullptr || input == nullptr) return -1;
  const char* in = input;
  const char* f = format;
  size_t next = 0;
  int stored = 0;
  bool any_conversion = false;
  while (*f != 0) {
    // White space in the format matches any amount in the input, including none.
    if (IsSpace(gsv, *f)) {
      while (IsSpace(gsv, *f)) f++;
      while (IsSpace(gsv, *in)) in++;
      continue;
    }
    if (*f != '%' || f[1] == '%') {
      char want = *f == '%' ? '%' : *f;
      f += (*f == '%') ? 2 : 1;
      if (*in != want) return any_conversion ? stored : -1;
      in++;
      continue;
    }
    f++;
    bool skip = false;
    if (*f == '*') {
      skip = true;
      f++;
    }
    long width = 0;
    while (*f >= '0' && *f <= '9') {
      if (width < 100000) width = width * 10 + (*f - '0');
      f++;
    }
    bool half = false;
    if (*f == 'h') {
      half = true;
      f++;
    } else if (*f == 'l') {
      f++;
    }
    char letter = *f;
    if (letter == 0 || std::strchr("dxXfsn", letter) == nullptr) return Invalid(gsv, format);
    f++;
    // Set for skipped conversions too, so a later literal mismatch returns the count, possibly 0,
    // rather than -1.
    any_conversion = true;
    const ScanArg* dest = nullptr;
    if (!skip) {
      if (next >= args.size()) return Invalid(gsv, format);
      dest = &args[next++];
      ScanArg::Kind want = (letter == 'f')   ? ScanArg::Kind::kNumber
                           : (letter == 's') ? ScanArg::Kind::kText
                           : half            ? ScanArg::Kind::kInt16
                                             : ScanArg::Kind::kInt32;
      if (dest->kind != want || dest->ptr == nullptr) return Invalid(gsv, format);
    }
    // Does nothing for a '*' conversion. A 16-bit destination gets the low half of the value.
    auto store_int = [&](int32_t v) {
      if (dest == nullptr) return;
      if (dest->kind == ScanArg::Kind::kInt16) {
        auto h = static_cast<int16_t>(v);
        std::memcpy(dest->ptr, &h, sizeof h);
      } else {
        std::memcpy(dest->ptr, &v, sizeof v);
      }
      stored++;
    };
    // Handled before white space is skipped, so the offset is exactly where the last match ended.
    // Unlike in C, it adds to the count.
    if (letter == 'n') {
      store_int(static_cast<int32_t>(in - input));
      continue;
    }
    while (IsSpace(gsv, *in)) in++;
    long limit = width > 0 ? width : 0x7FFFFFFF;
    if (letter == 'd') {
      bool negative = false;
      // The sign is not counted against the width.
      if (*in == '+' || *in == '-') negative = *in++ == '-';
      uint32_t v = 0;
      long n = 0;
      // Unsigned arithmetic makes too long a number wrap instead of overflowing.
      for (; n < limit && *in >= '0' && *in <= '9'; n++) v = v * 10 + static_cast<uint32_t>(*in++ - '0');
      if (n == 0) return stored;
      store_int(static_cast<int32_t>(negative ? 0u - v : v));
    } else if (letter == 'x' || letter == 'X') {
      // The prefix is skipped only if a hex digit follows; otherwise its '0' is read as the number
      // and the 'x' stays in the input.
      if (in[0] == '0' && (in[1] == 'x' || in[1] == 'X') && HEX_digit(static_cast<uint8_t>(in[2])) >= 0)
        in += 2;
      uint32_t v = 0;
      long n = 0;
      for (int d; n < limit && (d = HEX_digit(static_cast<uint8_t>(*in))) >= 0; n++, in++) {
        v = v * 16 + static_cast<uint32_t>(d);
      }
      if (n == 0) return stored;
      store_int(static_cast<int32_t>(v));
    } else if (letter == 'f') {
      // Room for a sign, 255 characters and the NUL.
      char text[kMaxNumberText + 2];
      size_t n = 0;
      if (*in == '+' || *in == '-') text[n++] = *in++;
      long max = limit < kMaxNumberText ? limit : kMaxNumberText;
      size_t start = n;
      while (static_cast<long>(n - start) < max &&
             ((*in >= '0' && *in <= '9') || *in == '.' || *in == ',' || *in == 'e' || *in == 'E')) {
        text[n++] = *in++;
      }
      text[n] = 0;
      if (n == start) return stored;
      if (dest != nullptr) {
        NUM_parse(gsv, text, static_cast<NumValue*>(dest->ptr));
        stored++;
      }
    } else {  // 's'
      long n = 0;
      char* out = dest != nullptr ? static_cast<char*>(dest->ptr) : nullptr;
      size_t kept = 0;
      for (; n < limit && *in != 0 && !IsSpace(gsv, *in); n++, in++) {
        // Keeps a byte for the NUL but goes on consuming the word: size 4 and "abcdef" store
        // "abc", and the scan resumes after the 'f'.
        if (out != nullptr && kept + 1 < dest->size) out[kept++] = *in;
      }
      if (n == 0) return stored;
      if (out != nullptr) {
        out[kept] = 0;
        stored++;
      }
    }
  }
  return any_conversion ? stored : -1;
}
