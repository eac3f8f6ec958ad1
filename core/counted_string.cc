/*
 * Builds, extends and frees strings whose pointer sits one byte past the start of their memory
 * block, and copies plain strings into fixed buffers. _StrResize alone allocates and writes the
 * length byte and closing NUL; _StrNew and _StrCat call it first, then copy characters into the
 * room it made. Block and character pointers differ by one, so calls into core/memory.h shift by
 * that byte.
 */
#include "core/counted_string.h"

#include <cstring>

#include "core/memory.h"

namespace {

uint8_t& LengthByte(char* s) { return reinterpret_cast<uint8_t*>(s)[-1]; }

// Characters in a counted string: the block holds length + 2 bytes, which stays
// right when the length byte has wrapped for a string over 255 characters.
uint32_t StoredLength(char* s) { return _MemSize(s - 1) - 2; }

}  // namespace

int32_t _StrNew(char** out, const char* source) {
  if (!source) {
    *out = nullptr;
    return 0;
  }
  size_t length = std::strlen(source);
  char* s = nullptr;
  int32_t err = _StrResize(&s, static_cast<int32_t>(length));
  if (err) return err;
  std::memcpy(s, source, length);
  *out = s;
  return 0;
}

void _StrDelete(char** string) {
  if (!string || !*string) return;
  void* block = *string - 1;
  _MemFree(&block);
  *string = nullptr;
}

int32_t _StrResize(char** string, int32_t length) {
  if (length < 0) length = 0;
  void* block = *string ? static_cast<void*>(*string - 1) : nullptr;
  bool fresh = block == nullptr;
  int32_t err = _MemRealloc(&block, static_cast<uint32_t>(length) + 2);
  if (err) return err;
  char* s = static_cast<char*>(block) + 1;
  // A new block must read as an empty string until the caller fills it; a resized one keeps its
  // characters.
  if (fresh) s[0] = '\0';
  LengthByte(s) = static_cast<uint8_t>(length);
  s[length] = '\0';
  *string = s;
  return 0;
}

int32_t _StrCat(char** string, const char* source) {
  if (!source) return 0;
  if (!*string) {
    char* made = nullptr;
    int32_t err = _StrResize(&made, 0);
    if (err) return err;
    *string = made;
  }
  char* s = *string;
  uint32_t length = LengthByte(s);
  // The block size decides here, because the length byte of a 300-character string reads 44 and
  // would pass as short.
  if (StoredLength(s) > static_cast<uint32_t>(kStrMaxCatLength)) return 0;  // already full
  size_t add = std::strlen(source);
  // With 250 characters stored and 10 to add, add becomes 5.
  if (length + add > static_cast<size_t>(kStrMaxCatLength)) add = kStrMaxCatLength - length;
  if (add == 0) return 0;
  int32_t err = _StrResize(&s, static_cast<int32_t>(length + add));
  if (err) return err;
  std::memcpy(s + length, source, add);
  *string = s;
  return 0;
}

int32_t strnzcpy(char* destination, const char* source, int32_t size) {
  if (size <= 0 || !destination) return 0;
  int32_t n = 0;
  if (source) {
    while (n < size - 1 && source[n] != '\0') {
      destination[n] = source[n];
      ++n;
    }
  }
  destination[n] = '\0';
  return n;
}
