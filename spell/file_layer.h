// The allocator and the file layer of the library.
//
// Every wrapper counts its calls and, on failure, sets the last I/O error
// character that an error code of -1 stands for: '1' allocation, '3' open,
// '4' close, '5'/'6' read ('6' for cached blocks and core lexicon word data),
// '7' seek, '8' write, '9' size.
#ifndef SPELL_FILE_LAYER_H_
#define SPELL_FILE_LAYER_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>

namespace qmspell {

using SpellFile = std::FILE;

// Zeroed memory of at least one byte, or null. The caller frees it with SpellFree.
void* SpellAlloc(size_t size);
void SpellFree(void* p);

// A record made in SpellAlloc memory; null on failure. Release with SpellDelete.
template <typename T>
T* SpellNew() {
  void* p = SpellAlloc(sizeof(T));
  return p == nullptr ? nullptr : new (p) T();
}
template <typename T>
void SpellDelete(T* p) {
  if (p == nullptr) return;
  p->~T();
  SpellFree(p);
}

enum class FileMode { kRead = 0, kUpdate = 1, kCreate = 2 };  // "rb", "r+b", "w+b"

// Opens a file; null on failure. kUpdate and kCreate take an exclusive lock
// on the file for as long as it stays open and fail (null) while another open
// holds it, in this process or another; kCreate empties the file only once
// the lock is held.
SpellFile* SpellFileOpen(const char* path, FileMode mode);
int SpellFileClose(SpellFile* f);  // 0, or 1
// Bytes read; a short read sets the last I/O error to `fail_char`.
size_t SpellFileRead(void* buf, size_t count, SpellFile* f, char fail_char = '5');
size_t SpellFileWrite(const void* buf, size_t count, SpellFile* f);
// Makes what was written durable (flush and fsync); 0, or -1 ('8').
int SpellFileSync(SpellFile* f);
int SpellFileSeek(long offset, SpellFile* f);  // 0, or -1
long SpellFileSize(SpellFile* f);              // length; the position is kept; -1 on failure

// A new buffer of `count` bytes filled from the file, or null (the buffer released).
uint8_t* SpellReadBytes(size_t count, SpellFile* f, char fail_char = '5');
// Reads `count` little-endian 16-bit numbers; 0, or -1.
int SpellReadWords16(uint16_t* dest, size_t count, SpellFile* f);

// Test hook: after `n` more successful writes every write fails, until reset
// with -1. Lets tests interrupt a dictionary write mid-way.
void SpellFileFailWritesAfter(long n);

}  // namespace qmspell

#endif  // SPELL_FILE_LAYER_H_
