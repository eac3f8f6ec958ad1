/*
 * Puts the allocator and stdio behind wrappers that count calls in the shared State() and report
 * trouble through return values. A failing wrapper leaves one character in last_io_error; success
 * does not clear it, so test the return value first. SpellReadBytes and SpellReadWords16 build on
 * SpellFileRead and inherit its short-read handling.
 */
#include "spell/file_layer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "spell/spell_state.h"
#include "platform/win/byte_io.h"

namespace qmspell {
namespace {

long g_writes_left = -1;  // -1: writes never fail on purpose

void SetIoError(char c) { State().last_io_error = c; }

}  // namespace

void* SpellAlloc(size_t size) {
  SpellState& st = State();
  // calloc may return null for zero bytes, which callers would take for a failed allocation.
  if (size == 0) size = 1;
  if (st.alloc_hook != nullptr) st.alloc_hook(static_cast<unsigned>(size));
  ++st.allocs;
  void* p = std::calloc(1, size);
  if (p == nullptr) SetIoError('1');
  return p;
}

void SpellFree(void* p) {
  if (p == nullptr) return;
  ++State().frees;
  std::free(p);
}

SpellFile* SpellFileOpen(const char* path, FileMode mode) {
  ++State().opens;
  if (path == nullptr) {
    SetIoError('3');
    return nullptr;
  }
  if (mode == FileMode::kRead) {
    SpellFile* f = std::fopen(path, "rb");
    if (f == nullptr) SetIoError('3');
    return f;
  }
  // A file opened for writing is ours alone: two writers each keeping their
  // own cached blocks would overwrite each other's splits. The lock is taken
  // before a created file is emptied, so creating never truncates a file
  // another writer holds. It goes with the descriptor at close.
  int flags = O_RDWR | O_CLOEXEC | (mode == FileMode::kCreate ? O_CREAT : 0);
  int fd = ::open(path, flags, 0666);
  if (fd < 0) {
    SetIoError('3');
    return nullptr;
  }
  // LOCK_NB makes a held lock fail at once instead of waiting.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || (mode == FileMode::kCreate && ::ftruncate(fd, 0) != 0)) {
    ::close(fd);
    SetIoError('3');
    return nullptr;
  }
  // The stream takes over the descriptor, so fclose later ends the lock; if fdopen fails, the
  // descriptor must be closed here.
  SpellFile* f = ::fdopen(fd, "r+b");
  if (f == nullptr) {
    ::close(fd);
    SetIoError('3');
  }
  return f;
}

int SpellFileClose(SpellFile* f) {
  ++State().closes;
  // fclose gives up the stream even when it reports an error, so the caller must not close it
  // again.
  if (f == nullptr || std::fclose(f) != 0) {
    SetIoError('4');
    return 1;
  }
  return 0;
}

size_t SpellFileRead(void* buf, size_t count, SpellFile* f, char fail_char) {
  ++State().reads;
  size_t n = std::fread(buf, 1, count, f);
  if (n < count) SetIoError(fail_char);
  return n;
}

size_t SpellFileWrite(const void* buf, size_t count, SpellFile* f) {
  ++State().writes;
  // With 2 left, two calls pass (2, 1, 0) and later ones fail; -1 skips both tests.
  if (g_writes_left == 0) {
    SetIoError('8');
    return 0;
  }
  if (g_writes_left > 0) --g_writes_left;
  size_t n = std::fwrite(buf, 1, count, f);
  // Flushing here makes a full disk show up in this call rather than at close. A failed flush
  // returns 0 although some bytes may have reached the file.
  if (n == count && std::fflush(f) != 0) n = 0;
  if (n < count) SetIoError('8');
  return n;
}

int SpellFileSeek(long offset, SpellFile* f) {
  ++State().seeks;
  if (offset < 0 || std::fseek(f, offset, SEEK_SET) != 0) {
    SetIoError('7');
    return -1;
  }
  return 0;
}

int SpellFileSync(SpellFile* f) {
  ++State().syncs;
  // fsync covers only what the kernel holds, so the stdio buffer has to be flushed first.
  if (f == nullptr || std::fflush(f) != 0 || ::fsync(fileno(f)) != 0) {
    SetIoError('8');
    return -1;
  }
  return 0;
}

long SpellFileSize(SpellFile* f) {
  ++State().sizes;
  long here = std::ftell(f);
  if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) {
    SetIoError('9');
    return -1;
  }
  long size = std::ftell(f);
  if (std::fseek(f, here, SEEK_SET) != 0) {
    SetIoError('9');
    return -1;
  }
  return size;
}

// A count of 0 still gives a one-byte buffer, so null means failure even for an empty table.
uint8_t* SpellReadBytes(size_t count, SpellFile* f, char fail_char) {
  auto* buf = static_cast<uint8_t*>(SpellAlloc(count));
  if (buf == nullptr) return nullptr;
  if (SpellFileRead(buf, count, f, fail_char) < count) {
    SpellFree(buf);
    return nullptr;
  }
  return buf;
}

int SpellReadWords16(uint16_t* dest, size_t count, SpellFile* f) {
  uint8_t piece[256];
  size_t done = 0;
  while (done < count) {
    size_t n = count - done;
    // At most 128 numbers per read: 300 go as 128, 128 and 44. After a failure, dest keeps the
    // pieces already converted.
    if (n > sizeof piece / 2) n = sizeof piece / 2;
    if (SpellFileRead(piece, 2 * n, f) < 2 * n) return -1;
    for (size_t i = 0; i < n; ++i) dest[done + i] = kro::GetLe16(piece + 2 * i);
    done += n;
  }
  return 0;
}

void SpellFileFailWritesAfter(long n) { g_writes_left = n; }

}  // namespace qmspell
