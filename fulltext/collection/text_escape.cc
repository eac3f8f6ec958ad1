/*
 * Turns bytes into one-line text and back, and removes a directory's files by pattern. Escaping is
 * left to the runtime's STR_escape, while TextUnescape decodes here in one forward pass.
 * DirRemoveMatching walks one directory and hands its pattern to a callback through RemoveWalk.
 */
#include "fulltext/collection/text_escape.h"

#include "fulltext/runtime/cdb_check.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/runtime/wildcard.h"

const char* TextEscape(Gsv* gsv, char* out, size_t n, const char* text) {
  return STR_escape(gsv, out, n, text);
}

int HexDigitValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -2;
}

size_t TextUnescape(Gsv*, char* out, size_t n, const char* text) {
  size_t w = 0;
  const char* p = text;
  // Each round writes exactly one byte, so testing w here is enough to hold the limit.
  while (*p != 0 && w < n) {
    if (*p != '\\') {
      out[w++] = *p++;
      continue;
    }
    p++;
    if (*p == 0) break;  // a backslash at the end is dropped
    int value;
    if (*p >= '0' && *p <= '7') {
      value = 0;
      // Stops after three digits: "\1234" is octal 123, 'S', followed by a plain '4'. The mask
      // then turns "\777", 511, into 255.
      for (int k = 0; k < 3 && *p >= '0' && *p <= '7'; k++) value = value * 8 + (*p++ - '0');
      value &= 0xFF;
    } else if (*p == 'x' && HexDigitValue(static_cast<unsigned char>(p[1])) >= 0) {
      p++;
      value = 0;
      for (int k = 0; k < 2 && HexDigitValue(static_cast<unsigned char>(*p)) >= 0; k++) {
        value = value * 16 + HexDigitValue(static_cast<unsigned char>(*p++));
      }
    } else {
      switch (*p) {
        case 'b':
          value = 8;
          break;
        case 'f':
          value = 12;
          break;
        case 'n':
          value = 10;
          break;
        case 'r':
          value = 13;
          break;
        case 't':
          value = 9;
          break;
        case 'v':
          value = 11;
          break;
        default:
          value = static_cast<unsigned char>(*p);
      }
      p++;
    }
    out[w++] = static_cast<char>(value);
  }
  // w can be n here, which is why out needs n + 1 bytes.
  out[w] = 0;
  return w;
}

namespace {

struct RemoveWalk {
  const char* pattern;
};

int RemoveIfMatching(Gsv* gsv, void* argument, const char* path, DirScan*) {
  auto* walk = static_cast<RemoveWalk*>(argument);
  // The result of the removal is dropped and 0 returned, so one stubborn entry does not end the
  // walk.
  if (STR_wildmatch(gsv, walk->pattern, path, kPathMax, 0) == 1) IO_remove(gsv, path, 0);
  return 0;
}

}  // namespace

int DirRemoveMatching(Gsv* gsv, const char* dir, const char* pattern) {
  RemoveWalk walk{pattern};
  // The walk takes every name with "*"; the caller's pattern is tested on the full path in the
  // callback.
  return IO_dirwalk(gsv, dir, "*", 0, RemoveIfMatching, &walk) < 0 ? -2 : 0;
}
