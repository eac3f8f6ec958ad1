/*
 * Expands "$" references in one pass from left to right into a buffer of fixed size. STR_expand
 * parses a reference into name, format, offset, if-set text and default, asks the value sources in
 * order, and passes the text it settles on to STR_expandvalue, which applies the offset first and
 * the format second. Output goes through one Writer that tracks the fill level, except that the
 * callback writes straight into the buffer. Expanded values are not scanned for further
 * references.
 */
#include "fulltext/runtime/str_expand.h"

#include <cstring>

#include "fulltext/runtime/str_format.h"
#include "fulltext/runtime/str_util.h"

namespace {

constexpr size_t kNameMax = 63;
constexpr size_t kFormatMax = 63;
constexpr size_t kTextMax = 255;
constexpr size_t kValueMax = 511;

bool NameChar(char c) {
  // Because '$' is a name character, "$A$B" is one name; "${A}${B}" gives two.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '$';
}

// Reads characters up to (not including) `stop`, at most `max`; false when
// `stop` does not come.
bool ReadUntil(const char*& p, char stop, char* out, size_t max) {
  size_t n = 0;
  while (*p != 0 && *p != stop) {
    // No NUL is written on this exit, so callers must drop `out` when the result is false. On
    // success p rests on `stop`, and stepping over it is left to the caller.
    if (n >= max) return false;
    out[n++] = *p++;
  }
  out[n] = 0;
  return *p == stop;
}

// The conversion letter of a format, or 0.
char ConversionOf(const char* format) {
  char letter = 0;
  for (const char* p = format; *p != 0; p++) {
    if (*p != '%') continue;
    if (p[1] == '%') {
      p++;
      continue;
    }
    // Skips flags, width, precision and 'l', so "%-5s" yields 's'. With several conversions the
    // last one decides.
    const char* q = p + 1;
    while (*q != 0 && std::strchr("-+ #0123456789.l$", *q) != nullptr) q++;
    letter = *q;
    p = q;
    // p already stands on the NUL; the loop's p++ would step past the end.
    if (*p == 0) break;
  }
  return letter;
}

// Keeps n <= room. The buffer has room + 1 bytes, so the terminator fits even when it is full.
struct Writer {
  char* out;
  size_t room;  // characters left before the NUL
  size_t n = 0;
  char* pos() { return out + n; }
  void Write(const char* text) {
    size_t k = STR_copy(nullptr, out + n, text, room - n + 1);
    n += k;
  }
  void Put(char c) {
    if (n < room) {
      out[n++] = c;
      out[n] = 0;
    }
  }
};

// Writes a value: an offset turns it into a number, a format prints it.
void STR_expandvalue(Gsv* gsv, Writer& w, const char* value, bool has_offset, long offset,
                     const char* format) {
  char number[32];
  if (has_offset) {
    STR_sprintf(gsv, number, sizeof number, "%ld", offset + STR_atol(value));
    value = number;
  }
  if (format != nullptr && *format != 0) {
    char formatted[kValueMax + 1];
    char letter = ConversionOf(format);
    // The letter decides the argument's type: integer conversions must get a long, the others the
    // text itself.
    if (letter != 0 && std::strchr("diuoxXc", letter) != nullptr) {
      STR_sprintf(gsv, formatted, sizeof formatted, format, STR_atol(value));
    } else {
      STR_sprintf(gsv, formatted, sizeof formatted, format, value);
    }
    w.Write(formatted);
    return;
  }
  w.Write(value);
}

}  // namespace

int STR_expand(Gsv* gsv, const char* text, char* out, size_t size, const char* dollar, ExpandVar* table,
               ExpandLookup lookup, void* argument) {
  if (out == nullptr || size < 1) return -2;
  out[0] = 0;
  Writer w{out, size - 1};
  int result = 0;
  const char* p = text != nullptr ? text : "";
  while (*p != 0 && w.n < w.room) {
    if (*p != '$') {
      w.Put(*p++);
      continue;
    }
    const char* q = p + 1;
    // Without a dollar value "$$" is a plain '$'. With one, the second '$' is read as the name "$"
    // and resolved in step c.
    if (*q == '$' && dollar == nullptr) {
      w.Put('$');
      p = q + 1;
      continue;
    }
    bool braced = *q == '{';
    if (braced) q++;
    char format[kFormatMax + 1] = "";
    if (*q == '(') {
      q++;
      if (!ReadUntil(q, ')', format, kFormatMax)) break;
      q++;
    }
    char name[kNameMax + 1];
    size_t nlen = 0;
    while (NameChar(*q) && nlen < kNameMax) name[nlen++] = *q++;
    name[nlen] = 0;
    bool has_offset = false, has_ifset = false, has_default = false;
    long offset = 0;
    char ifset[kTextMax + 1] = "", fallback[kTextMax + 1] = "";
    if (braced) {
      if (*q == '+') {
        q++;
        has_offset = true;
        offset = STR_atol(q);
        while (*q == '-' || (*q >= '0' && *q <= '9')) q++;
      }
      // Reading stops on the ':', which then opens the default part. "${X?yes:}" therefore has an
      // empty default, and an unknown X expands to nothing.
      if (*q == '?') {
        q++;
        has_ifset = true;
        if (!ReadUntil(q, ':', ifset, kTextMax)) break;
      }
      if (*q == ':') {
        q++;
        has_default = true;
        if (!ReadUntil(q, '}', fallback, kTextMax)) break;
      }
      if (*q != '}') break;  // a broken reference ends the expansion
      q++;
    } else if (nlen == 0) {
      // p moves just past the '$', not to q, so a format already read is copied as ordinary text.
      w.Put('$');
      p++;
      continue;
    }
    p = q;
    const char* value = nullptr;
    bool found = false;
    // a. The variable table.
    for (ExpandVar* v = table; v != nullptr && v->name != nullptr && !found; v++) {
      if (gsv->lng.fold_compare(gsv, v->name, name) != 0) continue;
      // A getter's result is cached in the table, a converter's is not. An entry that yields null
      // does not end the search.
      if (v->value == nullptr && v->getter != nullptr) v->value = v->getter(gsv, v->argument);
      value = v->value != nullptr ? v->value
                                  : (v->converter != nullptr ? v->converter(gsv, v->argument) : nullptr);
      found = value != nullptr;
    }
    // b. The callback writes the value in place.
    if (!found && lookup != nullptr) {
      int r = lookup(gsv, argument, name, w.pos(), w.room - w.n + 1);
      if (r >= 0) {
        w.out[w.room] = 0;
        // The value already stands in the output. To change it, it is first copied aside, since
        // source and target would overlap; an unchanged text just advances n.
        if (has_ifset || format[0] != 0 || has_offset || r > 0) {
          char copy[kValueMax + 1];
          STR_copy(gsv, copy, w.pos(), sizeof copy);
          w.pos()[0] = 0;
          STR_expandvalue(gsv, w, has_ifset ? ifset : copy, has_offset, offset, format);
        } else {
          w.n += std::strlen(w.pos());
        }
        continue;
      }
    }
    // c. The dollar value of "$$".
    if (!found && dollar != nullptr && std::strcmp(name, "$") == 0) {
      value = dollar;
      found = true;
    }
    // d. The environment.
    if (!found && nlen > 0) {
      value = UTL_getenv(gsv, name);
      found = value != nullptr;
    }
    if (found) {
      STR_expandvalue(gsv, w, has_ifset ? ifset : value, has_offset, offset, format);
    } else if (has_default) {
      // The default also takes offset and format: "${X+2:5}" gives 7 when X is unknown.
      STR_expandvalue(gsv, w, fallback, has_offset, offset, format);
    } else {
      // Just '$' and the name come back; braces, offset and format are lost.
      w.Put('$');
      w.Write(name);
      result = 1;
    }
  }
  // A full buffer counts as cut even when the text fitted exactly, and this outranks result 1.
  return w.n >= w.room ? -2 : result;
}
