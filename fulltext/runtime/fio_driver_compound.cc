// "Compound": the default operations that the dispatchers use when a driver
// leaves a slot empty, built from the driver's raw read and raw write.
#include <algorithm>
#include <cstring>

#include "fulltext/runtime/fio_driver.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/ierr.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/sysmem.h"

// A 1 KB block buffer of the Compound getblock, shared by the users of one
// (handle, position).
struct CmpBlock {
  CmpBlock* next;
  FioHandle handle;
  int64_t position;
  uint8_t* buffer;
  int32_t valid;  // bytes of the block that exist in the file
  // Gets not yet matched by a put. The put that finds 1 here is the last one: it writes the block
  // if needed and frees it.
  uint16_t uses;
  // Stays set until the block is freed, so a change handed in by one user still reaches the file
  // when the last put comes from a user who changed nothing.
  bool dirty;
};

namespace {

constexpr int kGrowBatch = 32;  // zero blocks per write list when growing

// Read and Write prefer the driver's own slot, so that its bookkeeping is kept, and fall back to
// Compound. The fallback ends in the raw slots and does not come back here.
int64_t Read(Gsv* gsv, const FioDriver* d, FioHandle h, int64_t pos, int64_t n, void* buf) {
  return d->read ? d->read(gsv, d, h, pos, n, buf) : CmpRead(gsv, d, h, pos, n, buf);
}
int64_t Write(Gsv* gsv, const FioDriver* d, FioHandle h, int64_t pos, int64_t n, const void* buf) {
  return d->write ? d->write(gsv, d, h, pos, n, buf) : CmpWrite(gsv, d, h, pos, n, buf);
}
// The raw slots have no default to fall back on: an empty one is reported and gives -2. The comma
// operator makes -2 the result, whatever IERR_number returns.
int64_t RawRead(Gsv* gsv, const FioDriver* d, FioHandle h, int64_t pos, int64_t n, void* buf) {
  if (d->raw_read == nullptr) return IERR_number(gsv, kMsgNoCompound), -2;
  return d->raw_read(gsv, d, h, pos, n, buf);
}
int64_t RawWrite(Gsv* gsv, const FioDriver* d, FioHandle h, int64_t pos, int64_t n, const void* buf) {
  if (d->raw_write == nullptr) return IERR_number(gsv, kMsgNoCompound), -2;
  return d->raw_write(gsv, d, h, pos, n, buf);
}
// A get and its put must take the same route, because CmpPutBlock casts a non-null block pointer
// to the CmpBlock that CmpGetBlock stored there.
int GetBlock(Gsv* gsv, const FioDriver* d, FioHandle h, int64_t pos, int flags, uint8_t** buf, void** block) {
  return d->getblock ? d->getblock(gsv, d, h, pos, flags, buf, block)
                     : CmpGetBlock(gsv, d, h, pos, flags, buf, block);
}
int PutBlock(Gsv* gsv, const FioDriver* d, FioHandle h, int64_t pos, int length, int flags, uint8_t* buf,
             void* block) {
  return d->putblock ? d->putblock(gsv, d, h, pos, length, flags, buf, block)
                     : CmpPutBlock(gsv, d, h, pos, length, flags, buf, block);
}
// Without a size slot the result is -2, which the callers here treat like a failed size call.
int64_t Size(Gsv* gsv, const FioDriver* d, FioHandle h) { return d->size ? d->size(gsv, d, h) : -2; }

void* RangeBuffer(const FioRange& r) { return r.buffer != nullptr ? r.buffer : r.buffer2; }

// Takes the task's staging buffer for one move, made when it has none. The
// raw move may reach a block cache that evicts, and the eviction's own write
// list may come back here: while taken, the buffer is out of the task's
// hands, so that a nested move stages through a buffer of its own instead of
// overwriting the bytes this one is still writing.
uint8_t* StagingTake(Gsv* gsv) {
  IoState* io = gsv->io;
  if (io == nullptr) return nullptr;
  uint8_t* staging = io->staging;
  // An empty pointer is what marks the buffer as taken. A nested move finds it empty and allocates
  // its own.
  io->staging = nullptr;
  if (staging == nullptr) {
    staging = static_cast<uint8_t*>(HEAP_alloc_huge(gsv, gsv->heap, kFioStagingSize, kColourIoBuffer));
    if (staging == nullptr) MSG_push(gsv, kMsgError, kMsgNoBuffer);
  }
  return staging;
}

// Gives a taken buffer back; one a nested move left meanwhile is freed.
void StagingGive(Gsv* gsv, uint8_t* staging) {
  // Not null here: StagingTake returns a buffer only when the task has an IoState.
  IoState* io = gsv->io;
  if (io->staging != nullptr) HEAP_free_huge(gsv, gsv->heap, io->staging);
  io->staging = staging;
}

// Moves the ranges: gathered through the staging buffer when they are
// contiguous and none is larger than it, else one by one.
int MoveList(Gsv* gsv, const FioDriver* d, FioHandle h, FioRange* ranges, int count, bool writing) {
  // Decided for the whole list: one gap or one oversized range sends all ranges singly. Two
  // 1024-byte ranges at 0 and 1024 are contiguous, at 0 and 2048 they are not.
  bool contiguous = true;
  for (int i = 0; i < count; i++) {
    if (ranges[i].length > kFioStagingSize) contiguous = false;
    if (i > 0 && ranges[i].position != ranges[i - 1].position + ranges[i - 1].length) contiguous = false;
  }
  int message = writing ? kMsgWriteList : kMsgReadList;
  int i = 0;
  while (i < count) {
    int end = i + 1;
    int64_t total = ranges[i].length;
    // Adds the following ranges while the sum still fits the staging buffer. What does not fit
    // starts the next batch in the next round.
    if (contiguous) {
      while (end < count && total + ranges[end].length <= kFioStagingSize) total += ranges[end++].length;
    }
    int64_t moved;
    // A lone range moves straight to or from its own buffer without a copy. Ranges larger than the
    // staging buffer always come this way, since they clear the contiguous flag.
    if (end - i == 1) {
      void* buf = RangeBuffer(ranges[i]);
      moved = writing ? RawWrite(gsv, d, h, ranges[i].position, total, buf)
                      : RawRead(gsv, d, h, ranges[i].position, total, buf);
    } else {
      uint8_t* staging = StagingTake(gsv);
      if (staging == nullptr) return -2;
      if (writing) {
        int64_t at = 0;
        for (int k = i; k < end; k++) {
          std::memcpy(staging + at, RangeBuffer(ranges[k]), static_cast<size_t>(ranges[k].length));
          at += ranges[k].length;
        }
        moved = RawWrite(gsv, d, h, ranges[i].position, total, staging);
      } else {
        moved = RawRead(gsv, d, h, ranges[i].position, total, staging);
        int64_t at = 0;
        // After a short read only the bytes that arrived are handed out. With 1500 bytes moved for
        // two ranges of 1024, the first gets 1024 and the second 476, and the check below still
        // fails the list.
        for (int k = i; k < end && moved > at; k++) {
          int64_t n = std::min(ranges[k].length, moved - at);
          std::memcpy(RangeBuffer(ranges[k]), staging + at, static_cast<size_t>(n));
          at += ranges[k].length;
        }
      }
      // Returned before the result is checked, so that a failed move keeps the buffer for the task
      // too.
      StagingGive(gsv, staging);
    }
    // A list has no partial success: reading past the end of the file is an error here, unlike in
    // CmpRead, which returns the shorter count.
    if (moved != total) {
      MSG_push(gsv, kMsgError, message, DlfdHandleName(gsv, h), ranges[i].position, moved, total);
      return -2;
    }
    i = end;
  }
  return 0;
}

// The position must be the exact start given to the get. A position inside a block does not find
// it.
CmpBlock* FindBlock(Gsv* gsv, FioHandle h, int64_t pos) {
  for (CmpBlock* b = gsv->io != nullptr ? gsv->io->blocks : nullptr; b != nullptr; b = b->next) {
    if (b->handle == h && b->position == pos) return b;
  }
  return nullptr;
}

// Writes nothing: a dirty block must have been written before. The data and the descriptor come
// from different allocators and go back to their own.
void FreeBlock(Gsv* gsv, CmpBlock* block) {
  for (CmpBlock** p = &gsv->io->blocks; *p != nullptr; p = &(*p)->next) {
    if (*p == block) {
      *p = block->next;
      break;
    }
  }
  MEM_free(gsv, block->buffer);
  HEAP_free(gsv, gsv->heap, block);
}

}  // namespace

// Reads an unaligned start through a shared block and the rest, from the next block boundary on,
// with one raw read. For position 1500 and count 2000 with 1 KB blocks, 548 bytes come from the
// block at 1024 and 1452 from the raw read at 2048.
int64_t CmpRead(Gsv* gsv, const FioDriver* d, FioHandle h, int64_t pos, int64_t count, void* buffer) {
  if (count <= 0) return 0;
  // A negative position goes to the raw read as it is. The block arithmetic below needs a real
  // offset, as the remainder of a negative number is not positive.
  if (pos < 0) return RawRead(gsv, d, h, pos, count, buffer);
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  int64_t offset = pos % kBlockSize;
  if (offset != 0) {
    int64_t size = Size(gsv, d, h);
    if (size < 0) return size;
    int64_t n = std::min(count, kBlockSize - offset);
    // The block is padded with zeros past the end of the file, so the count is cut by the size, or
    // padding would be returned as data. In a file of 1500 bytes, 500 bytes asked at 1400 become
    // 100.
    if (pos + n > size) n = std::max<int64_t>(0, size - pos);
    if (n == 0) return 0;
    uint8_t* buf;
    void* block;
    int r = GetBlock(gsv, d, h, pos - offset, 0, &buf, &block);
    if (r != 0) return r;
    std::memcpy(out, buf + offset, static_cast<size_t>(n));
    PutBlock(gsv, d, h, pos - offset, kBlockSize, 0, buf, block);
    done = n;
    // Stopping short of the block's end means that the request or the file ended there, so no raw
    // read follows.
    if (done == count || offset + n < kBlockSize) return done;
  }
  int64_t got = RawRead(gsv, d, h, pos + done, count - done, out + done);
  // An error after some bytes were delivered is reported as a short count. The caller meets the
  // error only if it reads on from there.
  if (got < 0) return done > 0 ? done : got;
  return done + got;
}

// The counterpart of CmpRead: an unaligned start is merged into its block, which keeps the bytes
// before it, and the rest is written raw from the next block boundary.
int64_t CmpWrite(Gsv* gsv, const FioDriver* d, FioHandle h, int64_t pos, int64_t count, const void* buffer) {
  if (count <= 0) return 0;
  if (pos < 0) return RawWrite(gsv, d, h, pos, count, buffer);
  const auto* in = static_cast<const uint8_t*>(buffer);
  int64_t done = 0;
  int64_t offset = pos % kBlockSize;
  if (offset != 0) {
    int64_t n = std::min(count, kBlockSize - offset);
    uint8_t* buf;
    void* block;
    int r = GetBlock(gsv, d, h, pos - offset, 0, &buf, &block);
    if (r != 0) return r;
    std::memcpy(buf + offset, in, static_cast<size_t>(n));
    // The length counts from the start of the block, not from the first changed byte: 100 bytes at
    // position 1500 give offset 476 and length 576.
    r = PutBlock(gsv, d, h, pos - offset, static_cast<int>(offset + n), kBlockWriteBack, buf, block);
    if (r != 0) return r;
    done = n;
    if (done == count) return done;
  }
  int64_t put = RawWrite(gsv, d, h, pos + done, count - done, in + done);
  // As in CmpRead, a failure after the first part counts as a short write.
  if (put < 0) return done > 0 ? done : put;
  return done + put;
}

// Finds or loads the block and adds one use, which the caller must give back with a put. Users of
// the same position get the same buffer and see each other's changes at once.
int CmpGetBlock(Gsv* gsv, const FioDriver* d, FioHandle h, int64_t pos, int, uint8_t** buffer, void** block) {
  *buffer = nullptr;
  *block = nullptr;
  if (gsv->io == nullptr) return -2;
  CmpBlock* b = FindBlock(gsv, h, pos);
  if (b != nullptr) {
    b->uses++;
    *buffer = b->buffer;
    *block = b;
    return 0;
  }
  b = static_cast<CmpBlock*>(HEAP_alloc(gsv, gsv->heap, sizeof(CmpBlock), kColourIoBuffer));
  uint8_t* buf = b != nullptr ? static_cast<uint8_t*>(MEM_alloc(gsv, kBlockSize, kMemZero)) : nullptr;
  if (buf == nullptr) {
    if (b != nullptr) HEAP_free(gsv, gsv->heap, b);
    return MSG_push(gsv, kMsgError, kMsgNoBuffer);
  }
  int64_t got = RawRead(gsv, d, h, pos, kBlockSize, buf);
  // A failed read counts as zero bytes, and the comparison with the file's size below decides
  // whether that is an error.
  if (got < 0) got = 0;
  if (got < kBlockSize) {
    int64_t size = Size(gsv, d, h);
    // The bytes the file should have in this block. At position 1024 a file of 1500 bytes has 476,
    // so a read of 476 is complete. A block wholly past the end expects 0 and is handed out as
    // zeros, which lets a write start there.
    int64_t expected = std::min<int64_t>(kBlockSize, std::max<int64_t>(0, size - pos));
    if (size < 0 || got < expected) {
      MSG_push(gsv, kMsgError, kMsgBlockRead, DlfdHandleName(gsv, h), pos, got, expected);
      MEM_free(gsv, buf);
      HEAP_free(gsv, gsv->heap, b);
      return -2;
    }
    std::memset(buf + got, 0, static_cast<size_t>(kBlockSize - got));
  }
  b->handle = h;
  b->position = pos;
  b->buffer = buf;
  b->valid = static_cast<int32_t>(got);
  b->uses = 1;
  b->next = gsv->io->blocks;
  gsv->io->blocks = b;
  gsv->io->blocks_loaded++;
  *buffer = buf;
  *block = b;
  return 0;
}

// Takes back one use. Dirty data is written only by the last put, which also frees the block, so
// the pointers from the get must not be used after it.
int CmpPutBlock(Gsv* gsv, const FioDriver* d, FioHandle h, int64_t pos, int length, int flags, uint8_t*,
                void* block) {
  auto* b = static_cast<CmpBlock*>(block);
  // A caller that did not keep the block pointer is served by handle and position.
  if (b == nullptr) b = FindBlock(gsv, h, pos);
  if (b == nullptr) return IERR_report(gsv, kMsgPutBlock, "CmpPutBlock: unknown block"), kMsgPutBlock;
  if (flags & kBlockDirty) {
    b->dirty = true;
    // The valid part only grows: a put of length 576 on a block with 476 valid bytes makes it 576,
    // and a shorter one leaves it.
    b->valid = std::max(b->valid, std::min(length, kBlockSize));
  }
  if (b->uses > 1) {
    b->uses--;
    // Dropping would discard changes that the other users still see, so it is reported as an
    // error. This caller's use is gone all the same.
    if (flags & kSyncDrop)
      return IERR_report(gsv, kMsgPutBlock, "CmpPutBlock: shared block dropped"), kMsgPutBlock;
    return 0;
  }
  int result = 0;
  if (b->dirty && !(flags & kSyncDrop) && b->valid > 0) {
    // Writes the valid bytes only, not the whole block, so that the padding does not lengthen the
    // file.
    int64_t put = RawWrite(gsv, d, h, b->position, b->valid, b->buffer);
    if (put != b->valid) {
      result = MSG_push(gsv, kMsgError, kMsgPutBlock, DlfdHandleName(gsv, h), b->position, put, b->valid);
    }
  }
  FreeBlock(gsv, b);
  return result;
}

int CmpReadList(Gsv* gsv, const FioDriver* d, FioHandle h, FioRange* ranges, int count) {
  return MoveList(gsv, d, h, ranges, count, false);
}

int CmpWriteList(Gsv* gsv, const FioDriver* d, FioHandle h, FioRange* ranges, int count) {
  return MoveList(gsv, d, h, ranges, count, true);
}

// Only grows a file: a target at or below the current size changes nothing and returns the current
// size. Without kSizeAtLeast or kSizeAbsolute, the size is an amount to add.
int64_t CmpSetSize(Gsv* gsv, const FioDriver* d, FioHandle h, int64_t size, int flags) {
  int64_t current = Size(gsv, d, h);
  if (current < 0) return current;
  int64_t target = (flags & kSizeAtLeast)    ? std::max(size, current)
                   : (flags & kSizeAbsolute) ? size
                                             : current + size;
  if (target <= current) return current;
  bool ok = true;
  if (flags & kSizeZeroFill) {
    static const uint8_t kZeros[kBlockSize] = {};
    int64_t at = current;
    // The bytes up to the next block boundary, so that the lists below start aligned. Growing from
    // 1500 to 5000 with 1 KB blocks writes 548 bytes, then two whole blocks up to 4096, then a
    // tail of 904.
    int64_t head = std::min(target, (at + kBlockSize - 1) / kBlockSize * kBlockSize) - at;
    if (head > 0) {
      ok = Write(gsv, d, h, at, head, kZeros) == head;
      at += head;
    }
    FioRange ranges[kGrowBatch];
    while (ok && target - at >= kBlockSize) {
      int n = 0;
      while (n < kGrowBatch && target - at >= kBlockSize) {
        // The ranges of a batch share the one constant block. The cast only satisfies the field's
        // type: a write list reads from its buffers.
        ranges[n++] = FioRange{at, kBlockSize, const_cast<uint8_t*>(kZeros), nullptr};
        at += kBlockSize;
      }
      ok = (d->writelist ? d->writelist(gsv, d, h, ranges, n) : CmpWriteList(gsv, d, h, ranges, n)) == 0;
    }
    if (ok && at < target) ok = Write(gsv, d, h, at, target - at, kZeros) == target - at;
  } else {
    uint8_t zero = 0;
    // Writing the last byte alone sets the size. What lies between is left to the driver's write.
    ok = Write(gsv, d, h, target - 1, 1, &zero) == 1;
  }
  if (!ok) {
    MSG_push(gsv, kMsgError, kMsgGrow, DlfdHandleName(gsv, h), target);
    // The growth may have stopped halfway, so the size is asked again and may lie between the old
    // one and the target.
    return Size(gsv, d, h);
  }
  return target;
}

int CmpReadAcc(Gsv* gsv, const FioDriver* d, FioHandle h, int64_t* total, int64_t pos, int64_t count,
               void* buffer) {
  int64_t got = Read(gsv, d, h, pos, count, buffer);
  if (got > 0) {
    *total += got;
    return 0;
  }
  // End of file also gives 0, with the total unchanged, so a caller has to compare the total to
  // notice it.
  return static_cast<int>(got);
}

// Blocks still held are freed without being written, whatever their use count, so their users must
// have put them before.
void CmpExit(Gsv* gsv) {
  IoState* io = gsv->io;
  if (io == nullptr) return;
  while (io->blocks != nullptr) FreeBlock(gsv, io->blocks);
  if (io->staging != nullptr) HEAP_free_huge(gsv, gsv->heap, io->staging);
  io->staging = nullptr;
}

namespace {

// These stand in the table for operations that cannot be built from raw reads and writes. Each one
// reports the missing operation and returns the same number.
int NoOpen(Gsv* gsv, const FioDriver*, int, FioHandle* out, const char*, int, int, const FioAttr*) {
  *out = 0;
  return IERR_number(gsv, kMsgNoCompound), kMsgNoCompound;
}
int NoHandleOp(Gsv* gsv, const FioDriver*, FioHandle) {
  return IERR_number(gsv, kMsgNoCompound), kMsgNoCompound;
}
int64_t NoRead(Gsv* gsv, const FioDriver*, FioHandle, int64_t, int64_t, void*) {
  return IERR_number(gsv, kMsgNoCompound), kMsgNoCompound;
}
int64_t NoWrite(Gsv* gsv, const FioDriver*, FioHandle, int64_t, int64_t, const void*) {
  return IERR_number(gsv, kMsgNoCompound), kMsgNoCompound;
}
int64_t NoSize(Gsv* gsv, const FioDriver*, FioHandle) {
  return IERR_number(gsv, kMsgNoCompound), kMsgNoCompound;
}
int64_t NoSeek(Gsv* gsv, const FioDriver*, FioHandle, int64_t, int) {
  return IERR_number(gsv, kMsgNoCompound), kMsgNoCompound;
}
int NoSetMode(Gsv* gsv, const FioDriver*, FioHandle, int, int, int) {
  return IERR_number(gsv, kMsgNoCompound), kMsgNoCompound;
}
int NoSync(Gsv* gsv, const FioDriver*, FioHandle, int) {
  return IERR_number(gsv, kMsgNoCompound), kMsgNoCompound;
}

}  // namespace

// The raw slots hold the reporting functions: the Compound operations call the raw slots of the
// driver passed to them, not those of this table.
const FioDriver kCompoundDriver = {
    "Compound",  NoOpen,       NoHandleOp, CmpRead,    CmpWrite, NoRead,    NoWrite, CmpGetBlock, CmpPutBlock,
    CmpReadList, CmpWriteList, NoSize,     CmpSetSize, NoSeek,   NoSetMode, NoSync,  NoHandleOp,  CmpReadAcc,
};
