/*
 * Renders a format string and typed arguments into a caller-sized buffer, cutting whatever does
 * not fit. STR_format walks the text, ParseSpec turns a conversion into a Spec, star values and
 * the argument are resolved, and the layout helpers write through one Out cursor. The first
 * positional conversion makes ScanPositional read the rest of the format ahead, so that entries
 * are bound to arguments before any of them prints. For C argument lists, STR_collectva parses the
 * same format first to learn the type of each argument, so its order of reading has to match the
 * order in which STR_format takes them.
 */
#include "fulltext/runtime/str_format.h"

#include <time.h>

#include <cstring>

#include "fulltext/runtime/ierr.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/num.h"

namespace {

// Entries are indexed directly by the digit in the format; slot 0 exists but is never bound, as
// index 0 is refused.
constexpr int kPositionalEntries = 10;  // index 0..9
// Lies just past the entry table, so it must be tested before an index is used on the entries.
constexpr int kCallbackIndex = 10;      // "%$$"
// Arguments past this count are not read from a va_list, and STR_format then finds none left and
// calls the format invalid.
constexpr int kMaxCollected = 64;

constexpr unsigned kFlagMinus = 1;
constexpr unsigned kFlagPlus = 2;
constexpr unsigned kFlagSpace = 4;
constexpr unsigned kFlagHash = 8;
constexpr unsigned kFlagZero = 0x10;

// Output cursor that cuts every piece to the room left.
struct Out {
  // The cursor starts with one byte held back from room, so p can still take the NUL when room has
  // reached 0.
  char* p;
  long room;  // characters that may still be written
  // Counts characters really written, not those the full text would have needed.
  long n = 0;
  void Put(char c) {
    if (room > 0) {
      *p++ = c;
      room--;
      n++;
    }
  }
  // A zero or negative count writes nothing; LayoutNumber relies on this when there are more
  // digits than the precision asks for.
  void Repeat(char c, long count) {
    const long k = count < room ? count : room;
    if (k <= 0) return;
    std::memset(p, c, static_cast<size_t>(k));
    p += k;
    room -= k;
    n += k;
  }
  void Write(const char* s, long len) {
    const long k = len < room ? len : room;
    if (k <= 0) return;
    std::memcpy(p, s, static_cast<size_t>(k));
    p += k;
    room -= k;
    n += k;
  }
};

// A width or precision: absent, a number, the next argument ('*') or a
// positional entry ("*$d").
struct Star {
  enum Kind { kNone, kValue, kNext, kEntry } kind = kNone;
  int value = 0;  // the number, or the entry index
};

// One parsed conversion. The defaults describe a bare sequential one, and ParseSpec resets to them
// before it reads anything.
struct Spec {
  int index = -1;  // positional index 1..9, kCallbackIndex, or -1 for sequential
  unsigned flags = 0;
  Star width;
  Star precision;
  bool is_long = false;
  char letter = 0;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads one width or precision and leaves f behind it. Finding neither a star nor a digit is a
// success with kNone; only a broken star form fails.
bool ParseStar(const char*& f, Star* star, bool positional) {
  if (*f == '*') {
    f++;
    if (*f == '$') {
      f++;
      if (!IsDigit(*f)) return false;
      star->kind = Star::kEntry;
      star->value = *f++ - '0';
      return true;
    }
    // A plain '*' takes the next argument in sequence, which has no meaning once arguments are
    // chosen by number.
    if (positional) return false;
    star->kind = Star::kNext;
    return true;
  }
  if (IsDigit(*f)) {
    long v = 0;
    while (IsDigit(*f)) {
      // Stops growing once v has six digits, so the result is at most 999999 and fits an int,
      // while the remaining digits are still consumed.
      if (v < 100000) v = v * 10 + (*f - '0');
      f++;
    }
    star->kind = Star::kValue;
    star->value = static_cast<int>(v);
    return true;
  }
  star->kind = Star::kNone;
  return true;
}

// Parses the conversion after '%' (f points past it). False for a broken form.
bool ParseSpec(const char*& f, Spec* directive, bool positional_mode) {
  *directive = Spec{};
  if (*f == '$') {
    f++;
    // The index is a single digit: "%$12d" means entry 1 with width 2.
    if (IsDigit(*f) && *f != '0') {
      directive->index = *f++ - '0';
    } else if (*f == '$') {
      directive->index = kCallbackIndex;
      f++;
    } else {
      return false;
    }
  } else if (positional_mode) {
    return false;
  }
  // Also true for the callback index, so "%$$*d" is refused as well.
  bool positional = directive->index >= 0;
  // Flags may come in any order and repeat. A leading '0' is taken here, so it never becomes part
  // of the width.
  for (;; f++) {
    if (*f == '-')
      directive->flags |= kFlagMinus;
    else if (*f == '+')
      directive->flags |= kFlagPlus;
    else if (*f == ' ')
      directive->flags |= kFlagSpace;
    else if (*f == '#')
      directive->flags |= kFlagHash;
    else if (*f == '0')
      directive->flags |= kFlagZero;
    else
      break;
  }
  // Zero padding wins over left alignment, the reverse of C: "%-05d" with -7 gives "-0007".
  if (directive->flags & kFlagZero) directive->flags &= ~kFlagMinus;
  if (!ParseStar(f, &directive->width, positional)) return false;
  if (*f == '.') {
    f++;
    if (!ParseStar(f, &directive->precision, positional)) return false;
    // A lone '.' means precision 0, which must stay distinct from no precision at all.
    if (directive->precision.kind == Star::kNone) directive->precision = Star{Star::kValue, 0};
  }
  // Takes one 'l' only; in "%lld" the second becomes the letter and is rejected as unknown.
  if (*f == 'l') {
    directive->is_long = true;
    f++;
  }
  // The format ended inside the conversion. Failing here keeps f from stepping over the NUL.
  if (*f == 0) return false;
  directive->letter = *f++;
  return true;
}

// Letters whose argument is an integer. STR_collectva also uses this set to choose the va_arg
// type, so a new letter here changes how C argument lists are read.
bool IsIntLetter(char c) {
  switch (c) {
    case 'd':
    case 'i':
    case 'u':
    case 'o':
    case 'x':
    case 'X':
    case 'c':
    case 'm':
    case 'r':
    case 'R':
      return true;
    default:
      return false;
  }
}
bool IsTextLetter(char c) { return c == 's' || c == 'S' || c == 'v'; }
bool IsPtrLetter(char c) { return c == 't' || c == 'f'; }
bool KnownLetter(char c) { return IsIntLetter(c) || IsTextLetter(c) || IsPtrLetter(c); }

bool IsInt(const FmtArg& a) { return a.kind == FmtArg::Kind::kInt || a.kind == FmtArg::Kind::kUint; }

// A narrow argument is cut to 32 bits and sign-extended from there, whatever its upper half holds.
int64_t SignedValue(const FmtArg& a) {
  if (a.wide) return a.i;
  return static_cast<int32_t>(static_cast<uint32_t>(a.u));
}
// Keeps a narrow negative value at its own width: an int of -1 prints as "ffffffff" under "%x", a
// long as sixteen f's.
uint64_t UnsignedValue(const FmtArg& a) {
  if (a.wide) return a.u;
  return static_cast<uint32_t>(a.u);
}

// Lays out padding, sign, precision zeros and digits. For "%5.3d" with 7, body is 3 and pad 2,
// giving "  007"; for "%05d" with -7, pad is 3 and goes after the sign, giving "-0007". Unlike C,
// a precision does not switch zero padding off.
void LayoutNumber(Out& out, const Spec& directive, int width, int precision, char sign, const char* digits,
                  int nd) {
  if (precision < 0) precision = 1;
  int body = nd > precision ? nd : precision;
  int pad = width - (sign ? 1 : 0) - body;
  if (pad < 0) pad = 0;
  bool zero = directive.flags & kFlagZero;
  bool minus = directive.flags & kFlagMinus;
  // Spaces go before the sign but zeros after it, hence the two orders.
  if (!zero) {
    if (!minus) out.Repeat(' ', pad);
    if (sign) out.Put(sign);
  } else {
    if (sign) out.Put(sign);
    out.Repeat('0', pad);
  }
  out.Repeat('0', precision - nd);
  out.Write(digits, nd);
  if (minus && !zero) out.Repeat(' ', pad);
}

// Pads by byte count, and with zeros on the left if asked: "%05s" with "ab" gives "000ab". A
// non-null map must cover all 256 byte values, as each byte of the text is its index.
void LayoutString(Out& out, const Spec& directive, int width, const char* s, long len, const uint8_t* map) {
  long pad = width - len;
  if (pad < 0) pad = 0;
  bool minus = directive.flags & kFlagMinus;
  if (!minus) out.Repeat((directive.flags & kFlagZero) ? '0' : ' ', pad);
  if (map == nullptr) {
    out.Write(s, len);
  } else {
    for (long i = 0; i < len && out.room > 0; i++)
      out.Put(static_cast<char>(map[static_cast<uint8_t>(s[i])]));
  }
  // Right padding is always spaces, since the minus and zero flags are never both set by the time
  // layout runs.
  if (minus) out.Repeat(' ', pad);
}

// Writes the digits without a NUL and returns their number. The loop runs at least once, so 0
// gives "0"; 64 bits in octal need 22 digits, which fits tmp.
int ToDigits(uint64_t v, int base, bool upper, char* buf) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char tmp[32];
  int n = 0;
  do {
    tmp[n++] = set[v % base];
    v /= base;
  } while (v != 0);
  for (int i = 0; i < n; i++) buf[i] = tmp[n - 1 - i];
  return n;
}

// Builds the letters by decimal place: 1994 gives "m", then "cm", "xc" and "iv". The caller must
// bound v, because the thousands are written as repeated 'm' with no check on buf.
int Roman(Gsv* gsv, uint64_t v, bool upper, char* buf) {
  int n = 0;
  for (uint64_t m = v / 1000; m > 0; m--) buf[n++] = 'm';
  n += STR_roman(gsv, buf + n, static_cast<int>(v / 100 % 10), 'm', 'd', 'c');
  n += STR_roman(gsv, buf + n, static_cast<int>(v / 10 % 10), 'c', 'l', 'x');
  n += STR_roman(gsv, buf + n, static_cast<int>(v % 10), 'x', 'v', 'i');
  if (upper) {
    // Without a language table the fallback subtracts 32, which works because the letters produced
    // are lower-case ASCII.
    const uint8_t* map = gsv != nullptr ? gsv->lng.toupper : nullptr;
    for (int i = 0; i < n; i++) {
      buf[i] = map != nullptr ? static_cast<char>(map[static_cast<uint8_t>(buf[i])])
                              : static_cast<char>(buf[i] - 32);
    }
  }
  return n;
}

// What the format says about one numbered argument. Letter 0 marks the entry as unused; value is
// filled by STR_format, while STR_collectva needs just the letter and the length.
struct Entry {
  char letter = 0;
  bool is_long = false;
  FmtArg value;
};

// Marks the entries that the rest of the format (from `f`, a positional
// conversion) uses. False when a conversion there is not positional.
bool ScanPositional(const char* f, Entry* entries) {
  // Expects f at a '%' and checks the whole remainder, so a mistake late in a template is found
  // before its first positional conversion prints.
  while (*f) {
    if (*f != '%') {
      f++;
      continue;
    }
    f++;
    if (*f == '%') {
      f++;
      continue;
    }
    Spec directive;
    if (!ParseSpec(f, &directive, true)) return false;
    if (!KnownLetter(directive.letter)) return false;
    if (directive.index >= 1 && directive.index <= 9) {
      // When an index is used more than once the last letter stands, and it decides the type
      // STR_collectva reads.
      entries[directive.index].letter = directive.letter;
      entries[directive.index].is_long = directive.is_long;
    }
    for (const Star* s : {&directive.width, &directive.precision}) {
      if (s->kind == Star::kEntry) {
        // ParseStar lets "*$0" through, so entry 0 has to be refused here.
        if (s->value < 1) return false;
        // An entry used as a width or precision counts as used and is read as an integer.
        entries[s->value].letter = 'd';
      }
    }
  }
  return true;
}

}  // namespace

int STR_format(Gsv* gsv, char* buffer, long size, const char* format, FmtArgs args, FmtValueCallback callback,
               void* data) {
  // With no room even for a NUL the buffer is left untouched.
  if (size < 1 || buffer == nullptr) return 0;
  Out out{buffer, size - 1};
  // Shared by sequential values, star values and the binding of entries. In "%s %$1d" entry 1 is
  // therefore the second argument.
  size_t next = 0;
  bool positional = false;
  Entry entries[kPositionalEntries];
  const char* f = format != nullptr ? format : "";
  bool invalid = false;

  auto take = [&](FmtArg* v) -> bool {
    if (next >= args.size()) return false;
    *v = args[next++];
    return true;
  };
  // Resolves a width or precision, giving -1 when absent. It must run for width, then precision,
  // before the value is taken, because a '*' uses up an argument.
  auto star_value = [&](const Star& s, int* v) -> bool {
    FmtArg a;
    switch (s.kind) {
      case Star::kNone:
        *v = -1;
        return true;
      case Star::kValue:
        *v = s.value;
        return true;
      case Star::kNext:
        if (!take(&a) || !IsInt(a)) return false;
        *v = static_cast<int>(SignedValue(a));
        return true;
      case Star::kEntry:
        if (!IsInt(entries[s.value].value)) return false;
        *v = static_cast<int>(SignedValue(entries[s.value].value));
        return true;
    }
    return false;
  };

  while (*f && !invalid) {
    if (*f != '%') {
      // A run of plain text up to the next directive.
      const char* end = std::strchr(f, '%');
      if (end == nullptr) end = f + std::strlen(f);
      out.Write(f, end - f);
      f = end;
      continue;
    }
    // Kept because ScanPositional has to start at the '%' itself.
    const char* conv = f++;
    if (*f == '%') {
      out.Put('%');
      f++;
      continue;
    }
    // Runs once, at the first positional conversion. Sequential ones may precede it, but from here
    // on ParseSpec rejects them.
    if (*f == '$' && !positional) {
      positional = true;
      if (!ScanPositional(conv, entries)) {
        invalid = true;
        break;
      }
      // Entries 1, 2, ... take the arguments in order; the first entry that no
      // conversion uses ends the list, and none beyond it may be used.
      int k = 1;
      for (; k < kPositionalEntries && entries[k].letter != 0; k++) {
        if (!take(&entries[k].value)) invalid = true;
      }
      // In "x%$2s" the loop above stops at k = 1, and the used entry 2 makes the format invalid
      // after "x" is written.
      for (int j = k + 1; j < kPositionalEntries; j++) {
        if (entries[j].letter != 0) invalid = true;
      }
      if (invalid) break;
    }
    Spec directive;
    if (!ParseSpec(f, &directive, positional) || !KnownLetter(directive.letter)) {
      invalid = true;
      break;
    }
    int width, precision;
    if (!star_value(directive.width, &width) || !star_value(directive.precision, &precision)) {
      invalid = true;
      break;
    }
    // A written width cannot be negative, as '-' is read as a flag. A negative star value means
    // left alignment with spaces: "%*d|" with -4 and 1 gives "1   |".
    if (directive.width.kind == Star::kNext || directive.width.kind == Star::kEntry) {
      if (width < 0) {
        directive.flags |= kFlagMinus;
        directive.flags &= ~kFlagZero;
        width = -width;
      }
    }
    if (precision < -1) precision = 0;
    // A star precision of -1 looks like the absent mark, so the kind tells them apart. Any
    // negative precision given counts as 0, so "%.*s" with -1 prints nothing, where C would ignore
    // it.
    if (directive.precision.kind != Star::kNone && precision < 0) precision = 0;
    FmtArg a;
    // The callback's value goes through the same kind checks below as an ordinary argument.
    if (directive.index == kCallbackIndex) {
      if (callback == nullptr || callback(gsv, data, directive.letter, &a) != 0) {
        invalid = true;
        break;
      }
    } else if (directive.index > 0) {
      a = entries[directive.index].value;
    } else if (!take(&a)) {
      invalid = true;
      break;
    }
    // Sized for roman numerals, the longest user: at most 65 'm' plus three places of up to 4
    // letters, 77 in all.
    char digits[160];
    switch (directive.letter) {
      case 'd':
      case 'i': {
        if (!IsInt(a)) {
          // The break leaves just the switch; the loop then ends because its condition tests
          // invalid.
          invalid = true;
          break;
        }
        int64_t v = SignedValue(a);
        // Negating in unsigned arithmetic gives the right magnitude even for the lowest 64-bit
        // value, which has no positive counterpart.
        uint64_t mag = v < 0 ? static_cast<uint64_t>(0) - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        char sign = v < 0                            ? '-'
                    : (directive.flags & kFlagPlus)  ? '+'
                    : (directive.flags & kFlagSpace) ? ' '
                                                     : 0;
        int nd = ToDigits(mag, 10, false, digits);
        LayoutNumber(out, directive, width, precision, sign, digits, nd);
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        if (!IsInt(a)) {
          invalid = true;
          break;
        }
        int base = directive.letter == 'u' ? 10 : directive.letter == 'o' ? 8 : 16;
        int nd = ToDigits(UnsignedValue(a), base, directive.letter == 'X', digits);
        LayoutNumber(out, directive, width, precision, 0, digits, nd);
        break;
      }
      case 'r':
      case 'R': {
        if (!IsInt(a)) {
          invalid = true;
          break;
        }
        uint64_t v = UnsignedValue(a);
        // Zero has no roman form and large values would give endless 'm's, so both print in
        // decimal; the limit is also what keeps Roman inside digits.
        int nd = (v == 0 || v > 65535) ? ToDigits(v, 10, false, digits)
                                       : Roman(gsv, v, directive.letter == 'R', digits);
        LayoutString(out, directive, width, digits, nd, nullptr);
        break;
      }
      case 'c': {
        if (!IsInt(a)) {
          invalid = true;
          break;
        }
        char c = static_cast<char>(a.i);
        // The length is given as 1 rather than measured, so a zero character is written and
        // counted too.
        LayoutString(out, directive, width, &c, 1, nullptr);
        break;
      }
      case 's':
      case 'S':
      case 'v': {
        // An untyped null pointer is accepted as a null text; any other pointer is refused.
        if (a.kind != FmtArg::Kind::kText && !(a.kind == FmtArg::Kind::kPtr && a.ptr == nullptr)) {
          invalid = true;
          break;
        }
        const char* s = a.kind == FmtArg::Kind::kText ? a.text : nullptr;
        if (s == nullptr) s = directive.letter == 'v' ? "" : "<nil>";
        // With a precision, strnlen looks at no more than that many bytes, so the text needs no
        // NUL within them.
        long len = precision >= 0 && directive.precision.kind != Star::kNone
                       ? static_cast<long>(strnlen(s, precision))
                       : static_cast<long>(std::strlen(s));
        // Paths are kept with '/' on this system, which is also its native form.
        const uint8_t* map = (directive.letter == 'S' && gsv != nullptr) ? gsv->lng.str_map : nullptr;
        LayoutString(out, directive, width, s, len, map);
        break;
      }
      case 'm': {
        if (!IsInt(a)) {
          invalid = true;
          break;
        }
        char text[256];
        // The returned pointer is what gets printed; do not assume the text lies in the local
        // buffer.
        const char* s = gsv != nullptr ? MSG_textbuf(gsv, static_cast<int>(SignedValue(a)), text) : "";
        long len = directive.precision.kind != Star::kNone ? static_cast<long>(strnlen(s, precision))
                                                           : static_cast<long>(std::strlen(s));
        LayoutString(out, directive, width, s, len, nullptr);
        break;
      }
      case 't': {
        if (a.kind != FmtArg::Kind::kTick || a.ptr == nullptr) {
          invalid = true;
          break;
        }
        auto* start = static_cast<uint32_t*>(a.ptr);
        uint32_t now = ENG_tickcount();
        // Unsigned subtraction stays right across a wrap of the clock: a start of 4294967000 and a
        // now of 500 give 796 ms.
        uint32_t elapsed = now - *start;
        // Here the zero flag restarts the timer at the caller's variable instead of padding; width
        // and precision have no effect on this letter.
        if (directive.flags & kFlagZero) *start = now;
        int nd = ToDigits(elapsed / 1000, 10, false, digits);
        out.Write(digits, nd);
        out.Put('.');
        // Always three digits, so 12345 ms prints as "12.345" and 5 ms as "0.005".
        char ms[3] = {static_cast<char>('0' + elapsed % 1000 / 100),
                      static_cast<char>('0' + elapsed % 100 / 10), static_cast<char>('0' + elapsed % 10)};
        out.Write(ms, 3);
        break;
      }
      case 'f': {
        const void* value = a.kind == FmtArg::Kind::kNumber ? a.ptr : nullptr;
        if (value == nullptr) {
          invalid = true;
          break;
        }
        char text[64];
        NUM_format(gsv, static_cast<const NumValue*>(value), text, sizeof text);
        out.Write(text, static_cast<long>(std::strlen(text)));
        break;
      }
    }
  }
  *out.p = 0;
  // The text before the bad conversion stays in the buffer, already terminated. A null format
  // cannot get here, since it was read as empty.
  if (invalid) {
    if (gsv != nullptr) IERR_report(gsv, 0, "STR_sprintf: Invalid format (%s)", format);
    return -2;
  }
  return static_cast<int>(out.n);
}

// Works in two passes: the format gives a list of letters, then the list drives va_arg. An
// argument read with the wrong type would spoil all that follow, so the list must have the exact
// order of the call.
int STR_collectva(const char* format, va_list ap, FmtArg* out, int max) {
  // Kinds in argument order: sequential conversions, then positional entries.
  char kinds[kMaxCollected];
  bool longs[kMaxCollected];
  int count = 0;
  auto add = [&](char letter, bool is_long) {
    if (count < kMaxCollected) {
      kinds[count] = letter;
      longs[count] = is_long;
      count++;
    }
  };
  const char* f = format != nullptr ? format : "";
  while (*f) {
    if (*f++ != '%') continue;
    if (*f == '%') {
      f++;
      continue;
    }
    if (*f == '$') {
      Entry entries[kPositionalEntries];
      if (!ScanPositional(f - 1, entries)) return -1;
      // Stops at the first unused entry, just as STR_format does when it binds them.
      for (int k = 1; k < kPositionalEntries && entries[k].letter != 0; k++)
        add(entries[k].letter, entries[k].is_long);
      // ScanPositional has already covered the rest of the format.
      break;
    }
    Spec directive;
    // Keeps what was collected so far; STR_format meets the same broken form and reports it.
    if (!ParseSpec(f, &directive, false)) break;
    // Star values come before the value itself and are plain ints, even in "%*ld".
    if (directive.width.kind == Star::kNext) add('d', false);
    if (directive.precision.kind == Star::kNext) add('d', false);
    add(directive.letter, directive.is_long);
  }
  int n = 0;
  va_list aq;
  // Reading from a copy leaves the caller's own list where it was.
  va_copy(aq, ap);
  for (int i = 0; i < count && n < max; i++) {
    char c = kinds[i];
    if (IsIntLetter(c)) {
      // The remaining integer letters, u o x X r R, are read as unsigned.
      bool is_unsigned = c != 'd' && c != 'i' && c != 'c' && c != 'm';
      if (longs[i]) {
        out[n++] = is_unsigned ? FmtArg(va_arg(aq, unsigned long)) : FmtArg(va_arg(aq, long));
      } else {
        out[n++] = is_unsigned ? FmtArg(va_arg(aq, unsigned int)) : FmtArg(va_arg(aq, int));
      }
    } else if (IsTextLetter(c)) {
      out[n++] = FmtArg(va_arg(aq, const char*));
    } else if (c == 't') {
      out[n++] = FmtArg(va_arg(aq, uint32_t*));
    } else if (c == 'f') {
      out[n++] = FmtArg(va_arg(aq, NumValue*));
    } else {
      // The size of an argument with an unknown letter is not known, so nothing after it can be
      // read.
      break;  // an unknown letter: the formatter reports it
    }
  }
  va_end(aq);
  return n;
}

int STR_vsprintf(Gsv* gsv, char* buffer, long size, const char* format, va_list ap) {
  FmtArg args[kMaxCollected];
  int n = STR_collectva(format, ap, args, kMaxCollected);
  // A failed collection passes an empty list on, so that STR_format itself finds the format
  // invalid, reports it and returns -2.
  return STR_format(gsv, buffer, size, format, FmtArgs(args, n < 0 ? 0 : n), nullptr, nullptr);
}

int STR_sprintf_c(Gsv* gsv, char* buffer, long size, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = STR_vsprintf(gsv, buffer, size, format, ap);
  va_end(ap);
  return n;
}

// Expects a digit from 0 to 9 and writes up to 4 letters with no NUL: 0 writes nothing, 4 is
// one-five, 8 is five and three ones, 9 is one-ten.
int STR_roman(Gsv*, char* out, int digit, char ten, char five, char one) {
  int n = 0;
  if (digit <= 3) {
    for (int i = 0; i < digit; i++) out[n++] = one;
  } else if (digit == 4) {
    out[n++] = one;
    out[n++] = five;
  } else if (digit <= 8) {
    out[n++] = five;
    for (int i = 5; i < digit; i++) out[n++] = one;
  } else {
    out[n++] = one;
    out[n++] = ten;
  }
  return n;
}

namespace {
// Fills from the right, so higher digits drop out: 123456 with count 4 gives "3456", and 7 with
// count 2 gives "07". Needs count + 1 bytes; a following call overwrites the NUL.
void Digits(char** out, unsigned number, int count) {
  char* p = *out;
  for (int i = count - 1; i >= 0; i--) {
    p[i] = static_cast<char>('0' + number % 10);
    number /= 10;
  }
  p[count] = 0;
  *out = p + count;
}
}  // namespace

void STR_digits1(Gsv*, char** out, unsigned number) { Digits(out, number, 1); }
void STR_digits2(Gsv*, char** out, unsigned number) { Digits(out, number, 2); }
void STR_digits4(Gsv*, char** out, unsigned number) { Digits(out, number, 4); }

// The cut to 32 bits wraps after about 49.7 days, so compare ticks by unsigned difference and
// never by size.
uint32_t ENG_tickcount() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                               static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}
