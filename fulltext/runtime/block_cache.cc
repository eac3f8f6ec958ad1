/*
 * Keeps fixed-size blocks of files in memory between callers of a cached handle and the file layer
 * below, writing changed blocks back late and in groups. A driver call finds its file record by
 * handle, then its blocks through hash buckets; a miss takes a descriptor from the free list,
 * evicting old blocks when that runs short. A descriptor is free, hooked in a bucket, or briefly
 * unhooked while it is filled or written, and eviction touches hooked ones only. CacheInit must
 * come first, and a record must be hooked with CacheFileInsert before its handle is used. All
 * state hangs off gsv->cache.
 */
#include "fulltext/runtime/block_cache.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "fulltext/runtime/file_pool.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/ierr.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/sysmem.h"

namespace {

constexpr int kMemberFreeBlocks = 5;  // free blocks a container member's load needs
constexpr uint32_t kStampSlack = 4;   // the global clock moves only for staler blocks
constexpr uint16_t kFileStampSlack = 1;

// The bucket follows from handle and position, so neither may change while a block is hooked, or
// Unhook would search the wrong chain. The mask needs a power-of-two number of buckets.
size_t Bucket(const BlockCache* c, FioHandle h, int64_t p) {
  uint64_t up = static_cast<uint64_t>(p);
  return static_cast<size_t>(((up >> 1) + (h >> 16) + h + (up >> 10)) & c->bucket_mask);
}

// Computed on handles without the cache bit: CacheFindHandle strips it before looking, so a
// record's handle must be stored without it.
int FileSlot(FioHandle h) { return static_cast<int>((h ^ (h >> 16)) & (kCacheFileSlots - 1)); }

bool Dirty(const CacheBlock* b) { return b->flags & kCbDirty; }
bool Held(const CacheBlock* b) { return b->flags & kCbHeld; }
// A sticky block is kept from eviction only while it is dirty; an explicit flush or release can
// still let it go.
bool Pinned(const CacheBlock* b) { return Dirty(b) && (b->flags & kCbSticky); }

// A per-file count of hooked blocks, shared by block numbers that differ by a multiple of
// kCacheFileHookedSlots. Zero proves that the block is not cached; any other value only means that
// the bucket has to be searched.
uint8_t& HookedAt(CacheFile* f, int64_t p) {
  return f->hooked[static_cast<uint64_t>(p / kCacheBlockSize) % kCacheFileHookedSlots];
}
// The count sticks at 255. From then on the true number is unknown, so HookedRemove leaves it
// alone too; the price is a needless bucket search, not a missed block.
void HookedAdd(CacheFile* f, int64_t p) {
  if (uint8_t& n = HookedAt(f, p); n != 0xFF) n++;
}
void HookedRemove(CacheFile* f, int64_t p) {
  if (uint8_t& n = HookedAt(f, p); n != 0xFF) n--;
}

// Puts an unhooked block at the head of its chain. The caller must not pass one that is already
// hooked, as it would be linked twice.
void CacheBlockInsert(BlockCache* c, CacheBlock* b) {
  size_t k = Bucket(c, b->file->handle, b->position);
  b->next = c->buckets[k];
  c->buckets[k] = b;
  if (b->unhooked) HookedAdd(b->file, b->position);
  b->unhooked = false;
}

// Takes a block out of its chain but leaves its file, position, flags and contents, so it can
// still be written and hooked again. True also when it was already out; false when its bucket does
// not hold it.
bool Unhook(BlockCache* c, CacheBlock* b) {
  if (b->unhooked) return true;
  for (CacheBlock** p = &c->buckets[Bucket(c, b->file->handle, b->position)]; *p != nullptr;
       p = &(*p)->next) {
    if (*p == b) {
      *p = b->next;
      b->next = nullptr;
      b->unhooked = true;
      HookedRemove(b->file, b->position);
      return true;
    }
  }
  return false;
}

// Returns a descriptor to the free list together with its buffer, which stays allocated. The block
// must already be out of its bucket, since `next` is reused here for the free list.
void CacheBlockToFree(BlockCache* c, CacheBlock* b) {
  b->file = nullptr;
  b->flags = 0;
  b->score = 0;
  b->unhooked = true;
  b->next = c->free_list;
  c->free_list = b;
  c->free_count++;
}

// The bytes of a block that lie before the logical end: a block starting 100 bytes before it gives
// 100. Zero or less means that the file has been cut short below the block and there is nothing to
// write.
int64_t WriteLength(const CacheBlock* b) {
  return std::min<int64_t>(kCacheBlockSize, b->file->logical_size - b->position);
}

// Looks a block up and, on a hit, marks it as recently used; it is therefore not a neutral query.
int CacheBlockFind(Gsv*, BlockCache* c, CacheFile* f, int64_t p, CacheBlock** out) {
  // Most reads of a file the cache holds few blocks of look for none: the
  // file's own count answers them without the bucket.
  if (HookedAt(f, p) == 0) {
    *out = nullptr;
    return kMsgCacheNoRecord;
  }
  for (CacheBlock* b = c->buckets[Bucket(c, f->handle, p)]; b != nullptr; b = b->next) {
    if (b->file == f && b->position == p) {
      // With the clock at 10, a block stamped 6 is left alone, while one stamped 5 moves the clock
      // to 11 and takes that stamp. Runs of hits on the same few blocks thus do not age all the
      // others.
      if (c->clock - b->stamp > kStampSlack) b->stamp = ++c->clock;
      if (static_cast<uint16_t>(f->clock - b->file_stamp) > kFileStampSlack) b->file_stamp = ++f->clock;
      // A zero score takes the block off any candidate list built earlier, because
      // CacheTakeCandidates skips it. On a held block the score is the number of holds and must
      // not be touched.
      if (!Held(b)) b->score = 0;
      *out = b;
      return 0;
    }
  }
  *out = nullptr;
  return kMsgCacheNoRecord;
}

// Ends a block's stay or its dirty state, as the flags ask: write first, then free, or else hook
// it again with its sticky bit adjusted. Freeing without kCrWrite discards changed contents. Held
// blocks are refused, since a caller still has a pointer into the buffer.
int CacheRelease(Gsv* gsv, BlockCache* c, CacheBlock* b, int flags) {
  if (Held(b)) return IERR_report(gsv, kMsgCacheHeld, "CacheRelease: block held");
  if ((flags & kCrWrite) && Dirty(b)) {
    int64_t n = WriteLength(b);
    if (n > 0) {
      int64_t put = FIO_write(gsv, b->file->handle, b->position, n, b->buffer);
      c->writes++;
      // After a short write the block stays dirty and goes back into its bucket if it was out, so
      // its data is not lost and a later flush can try again.
      if (put != n) {
        MSG_push(gsv, kMsgError, kMsgCacheWrite, DlfdHandleName(gsv, b->file->handle), b->position, put, n);
        if (b->unhooked) CacheBlockInsert(c, b);
        return -2;
      }
      b->file->disk_size = std::max(b->file->disk_size, b->position + n);
    }
    b->flags &= ~kCbDirty;
  }
  if (flags & (kCrFree | kCrDrop)) {
    if (!Unhook(c, b)) return IERR_report(gsv, kMsgCacheWrite, "CacheRelease: block not in its bucket");
    CacheBlockToFree(c, b);
    return 0;
  }
  // CacheFlushFile hands over blocks it has unhooked; one that is neither freed nor dropped has to
  // become findable again.
  if (b->unhooked) CacheBlockInsert(c, b);
  if (flags & kCrSetSticky) b->flags |= kCbSticky;
  if (flags & kCrClearSticky) b->flags &= ~kCbSticky;
  return 0;
}

// Blocks that eviction may take. The unhooked test protects those being loaded or flushed further
// up the call stack.
bool Eligible(const CacheBlock* b) { return b->file != nullptr && !b->unhooked && !Held(b) && !Pinned(b); }

// Higher means a better victim. The age on the global clock is shifted and optionally halved by
// the block's flags, and twice the age within its file is added. An age of 20 and a file age of 3
// give 26, stored as 27; the low bit is forced on because zero means "used since it was scored".
uint16_t Score(const BlockCache* c, const CacheBlock* b) {
  uint32_t age = (c->clock - b->stamp) >> (b->flags & kCbAgeShift);
  if ((b->flags & kCbHalveDirtyAge) && Dirty(b)) age /= 2;
  uint32_t file_age = static_cast<uint16_t>(b->file->clock - b->file_stamp);
  if (b->flags & kCbFileAge4) file_age *= 4;
  return static_cast<uint16_t>((age + 2 * file_age) | 1);
}

// Strips the member and directory bits from a member's handle to get that of its container, and
// turns the cached-directory bit into the ordinary cache bit.
FioHandle ContainerOf(FioHandle member) {
  FioHandle h = member & ~(kFioMemberMask | kFioVdirBit | kFioVdirCachedBit);
  if (member & kFioVdirCachedBit) h |= kFioCacheBit;
  return h;
}

// Victims from the end of the candidate list; what is still missing, or -2.
int CacheTakeCandidates(Gsv* gsv, BlockCache* c, int n) {
  while (n > 0 && c->candidate_fill > 0) {
    CacheBlock* b = c->candidates[--c->candidate_fill];
    // The list may be older than the last few accesses, so an entry that has since been used,
    // held, pinned or freed is passed over.
    if (b == nullptr || b->score == 0 || !Eligible(b)) continue;
    if (Dirty(b)) {
      int before = c->free_count;
      int r = 1;
      // A dirty member block is written together with the container's other dirty member blocks.
      // The answer 1 means that there was nothing to write that way, and the file's own blocks are
      // flushed instead.
      if (b->file->member) r = CacheFlushContainer(gsv, ContainerOf(b->file->handle), 0);
      if (r == 1) r = CacheFlushFile(gsv, b->file, -2, kCrFree | kCrWrite);
      if (r < 0) return -2;
      // A flush may free several blocks at once, so the shortfall drops by the growth of the free
      // list and not by one.
      n -= c->free_count - before;
      if (n <= 0) return 0;
      // The flush keeps each file's highest block; when it freed nothing,
      // that block is the victim itself and is written and freed below.
      if (b->unhooked || (b->score == 0 && c->free_count > before)) continue;
    }
    if (CacheRelease(gsv, c, b, kCrFree | kCrWrite) < 0) return -2;
    n--;
  }
  return n;
}

// Rebuilds the candidate list: scores every eligible block and takes, from
// the last descriptor to the first, those scoring at least three quarters of
// the largest score, up to the list's capacity. The number taken.
int CacheCollect(Gsv*, BlockCache* c) {
  uint16_t largest = 0;
  for (int i = 0; i < c->count; i++) {
    CacheBlock* b = &c->blocks[i];
    if (!Eligible(b)) continue;
    // Scoring anew also overwrites zeros left by recent hits, so the blocks compete again by their
    // present age. If the largest score is 27, blocks from 21 up are taken, because 27 / 4 is 6.
    b->score = Score(c, b);
    largest = std::max(largest, b->score);
  }
  c->candidate_fill = 0;
  for (int i = c->count - 1; i >= 0 && c->candidate_fill < c->candidate_capacity; i--) {
    CacheBlock* b = &c->blocks[i];
    if (Eligible(b) && b->score >= largest - largest / 4) c->candidates[c->candidate_fill++] = b;
  }
  return c->candidate_fill;
}

// The nesting count is 0 for an eviction started from outside and above 0 when writing a victim
// has led back into the cache. The nested case leaves the shared candidate list alone and skips
// dirty member blocks, whose writing would go through their container. It frees a single block
// whatever `needed` says.
int Evict(Gsv* gsv, BlockCache* c, int needed) {
  if (c->nesting > 0) {
    CacheBlock* best = nullptr;
    for (int i = 0; i < c->count; i++) {
      CacheBlock* b = &c->blocks[i];
      if (!Eligible(b) || (Dirty(b) && b->file->member)) continue;
      b->score = Score(c, b);
      if (best == nullptr || b->score > best->score) best = b;
    }
    if (best == nullptr) return kMsgCacheNestedNoVictim;
    return CacheRelease(gsv, c, best, kCrFree | kCrWrite) < 0 ? -2 : 0;
  }
  // Uses up what is left of the old list before building a new one, and gives up when a fresh scan
  // finds no block to take.
  for (;;) {
    int missing = CacheTakeCandidates(gsv, c, needed);
    if (missing <= 0) return missing;
    needed = missing;
    if (CacheCollect(gsv, c) == 0) return kMsgCacheNoVictim;
  }
}

int CacheEvict(Gsv* gsv, BlockCache* c, int needed) {
  c->nesting++;
  int r = Evict(gsv, c, needed);
  c->nesting--;
  return r;
}

// Takes a descriptor for (f, p) from the free list, evicting for the
// shortfall first (5 free blocks for a container member, else 1), and stamps
// it with the file's mode and the clocks. 0 with *out; 1 with *out when the
// block was loaded meanwhile; or the eviction's error.
int CacheBlockAlloc(Gsv* gsv, BlockCache* c, CacheFile* f, int64_t p, CacheBlock** out) {
  *out = nullptr;
  int need = f->member ? kMemberFreeBlocks : 1;
  if (c->free_count < need) {
    int r = CacheEvict(gsv, c, need - c->free_count);
    // A failed eviction matters only if it leaves no free block at all; the larger reserve for
    // members is a wish, not a condition.
    if (r < 0 && c->free_count == 0) return r;
    // Writing victims can run cache code that loads this very block. Without this second look the
    // block would be cached twice, and the two copies could drift apart.
    if (CacheBlockFind(gsv, c, f, p, out) == 0) return 1;
  }
  CacheBlock* b = c->free_list;
  if (b == nullptr) return kMsgCacheNoVictim;
  c->free_list = b->next;
  c->free_count--;
  b->next = nullptr;
  // The block inherits the file's mode bits as they are now; later changes of the mode do not
  // reach it. It is still unhooked, so the caller must fill the buffer and then call
  // CacheBlockInsert.
  b->flags = static_cast<uint16_t>(f->mode & ~(kCbDirty | kCbHeld));
  b->file = f;
  b->position = p;
  b->stamp = ++c->clock;
  b->file_stamp = ++f->clock;
  b->score = 0;
  *out = b;
  return 0;
}

// Gets a descriptor, fills it from the file below and hooks it only when its contents are
// complete. With no_read the buffer keeps whatever it held before, so the caller must overwrite
// the whole block.
int CacheBlockLoad(Gsv* gsv, BlockCache* c, CacheFile* f, int64_t p, CacheBlock** out, bool no_read) {
  *out = nullptr;
  int r = CacheBlockAlloc(gsv, c, f, p, out);
  if (r != 0) return r < 0 ? r : 0;  // 1: loaded meanwhile
  CacheBlock* b = *out;
  *out = nullptr;
  if (!no_read && p < f->disk_size) {
    int64_t n = std::min<int64_t>(kCacheBlockSize, f->disk_size - p);
    b->flags |= kCbHeld;
    // While this count is above zero, CacheReadForMember reads the container without taking
    // descriptors for it.
    if (f->member) c->member_loads++;
    int64_t got = FIO_read(gsv, f->handle, p, n, b->buffer);
    if (f->member) c->member_loads--;
    b->flags &= ~kCbHeld;
    c->loads++;
    if (gsv->io != nullptr) gsv->io->blocks_loaded++;
    if (got != n) {
      // The block was not hooked yet, so it can go straight to the free list.
      CacheBlockToFree(c, b);
      MSG_push(gsv, kMsgError, kMsgCacheRead, DlfdHandleName(gsv, f->handle), p, got, n);
      return -2;
    }
    if (n < kCacheBlockSize) std::memset(b->buffer + n, 0, static_cast<size_t>(kCacheBlockSize - n));
  } else if (!no_read) {
    // A block wholly past what the file below holds starts as zeros without any read.
    std::memset(b->buffer, 0, kCacheBlockSize);
  }
  CacheBlockInsert(c, b);
  *out = b;
  return 0;
}

// Loads the blocks from `p` on that the cache lacks, up to `end`, with one
// read of the file below: a read of a few blocks costs one transfer rather
// than one for each. Only blocks within what has been written are taken;
// the rest, and a run of one, are left to the block path. 0, or the error
// of an eviction.
constexpr int kCacheRunBlocks = 8;

int CacheLoadRun(Gsv* gsv, BlockCache* c, CacheFile* f, int64_t p, int64_t end) {
  int k = 0;
  // Block 0 is not looked up, since the caller has just missed it. The run ends at the first block
  // already cached, at the end of the request or of the file below, or after eight blocks. If the
  // second block is cached, k stays 1 and no run is read.
  for (CacheBlock* b; k < kCacheRunBlocks && p + int64_t{k} * kCacheBlockSize < std::min(end, f->disk_size) &&
                      (k == 0 || CacheBlockFind(gsv, c, f, p + int64_t{k} * kCacheBlockSize, &b) != 0);
       k++) {
  }
  if (k < 2) return 0;
  uint8_t run[kCacheRunBlocks * kCacheBlockSize];
  const int64_t n = std::min<int64_t>(int64_t{k} * kCacheBlockSize, f->disk_size - p);
  if (f->member) c->member_loads++;
  const int64_t got = FIO_read(gsv, f->handle, p, n, run);
  if (f->member) c->member_loads--;
  if (got != n) return 0;  // the block path reports it
  if (n < int64_t{k} * kCacheBlockSize)
    std::memset(run + n, 0, static_cast<size_t>(int64_t{k} * kCacheBlockSize - n));
  for (int i = 0; i < k; i++) {
    CacheBlock* b;
    // Taking a descriptor may evict and so load other blocks. A block that turned up meanwhile is
    // kept, and its part of the run is ignored.
    const int r = CacheBlockAlloc(gsv, c, f, p + int64_t{i} * kCacheBlockSize, &b);
    if (r < 0) return r;
    if (r == 1) continue;  // loaded meanwhile
    std::memcpy(b->buffer, run + static_cast<size_t>(i) * kCacheBlockSize, kCacheBlockSize);
    c->loads++;
    if (gsv->io != nullptr) gsv->io->blocks_loaded++;
    CacheBlockInsert(c, b);
  }
  return 0;
}

int FindOrLoad(Gsv* gsv, BlockCache* c, CacheFile* f, int64_t p, CacheBlock** out, bool no_read) {
  if (CacheBlockFind(gsv, c, f, p, out) == 0) return 0;
  return CacheBlockLoad(gsv, c, f, p, out, no_read);
}

// A large read of a file that may be written goes around the cache too, so
// that a long read does not push out the blocks of small repeated ones: the
// bytes come from the file below and every block the cache holds in the
// range (newer than the file when dirty) is laid over them; past what has
// been written the bytes read as zeros, as loaded blocks do. False when the
// file below answered short (the block path then reports it).
bool ReadAround(Gsv* gsv, BlockCache* c, CacheFile* f, int64_t p, int64_t n, uint8_t* out) {
  // With 1000 bytes in the file below, p 900 and n 300, 100 bytes are read and the other 200 are
  // cleared.
  const int64_t below = std::clamp<int64_t>(f->disk_size - p, 0, n);
  if (below > 0 && FIO_read(gsv, f->handle, p, below, out) != below) return false;
  if (below < n) std::memset(out + below, 0, static_cast<size_t>(n - below));
  for (int64_t base = p - p % kCacheBlockSize; base < p + n; base += kCacheBlockSize) {
    CacheBlock* b;
    if (CacheBlockFind(gsv, c, f, base, &b) != 0) continue;
    // Clips the block to the request, whose first and last blocks may be covered only in part.
    const int64_t from = std::max(base, p);
    const int64_t to = std::min(base + kCacheBlockSize, p + n);
    std::memcpy(out + (from - p), b->buffer + (from - base), static_cast<size_t>(to - from));
  }
  return true;
}

// The record of a cached handle; posts the internal error when it has none.
CacheFile* FileOf(Gsv* gsv, FioHandle handle) {
  CacheFile* f;
  if (gsv->cache == nullptr || CacheFindHandle(gsv, handle, &f) != 0) {
    IERR_report(gsv, kMsgCacheNoRecord, "Cache: no record for 0x%lX", handle);
    return nullptr;
  }
  return f;
}

// Just closes the handle below. Writing dirty blocks is left to CacheSync, and unhooking the
// record to CacheFileRemove.
int CacheClose(Gsv* gsv, const FioDriver*, FioHandle handle) {
  return FIO_close(gsv, handle & ~kFioCacheBit, 0);
}

int64_t CacheRead(Gsv* gsv, const FioDriver*, FioHandle handle, int64_t p, int64_t n, void* buffer) {
  CacheFile* f = FileOf(gsv, handle);
  if (f == nullptr) return kMsgCacheNoRecord;
  BlockCache* c = gsv->cache;
  // A position of -1 stands for the file's current one; successful reads and writes leave it after
  // the last byte moved.
  if (p == -1) p = f->position;
  if (n <= 0 || p < 0 || p >= f->logical_size) return 0;
  n = std::min(n, f->logical_size - p);
  auto* out = static_cast<uint8_t*>(buffer);
  // No cached blocks are laid over this result, which relies on a read-only file having nothing
  // newer in the cache than below it.
  if ((f->mode & kFioModeReadOnly) && n > kCacheBypassRead) {
    int64_t got = FIO_read(gsv, f->handle, p, n, out);
    if (got > 0) f->position = p + got;
    return got;
  }
  // A read-only file's read of a value rather than a record, whose first
  // block the cache lacks, takes just its bytes from the file below: loading
  // its blocks would copy them twice and evict others for a value that is
  // seldom read again before they go.
  if ((f->mode & kFioModeReadOnly) && n >= kCacheValueRead) {
    CacheBlock* b;
    if (CacheBlockFind(gsv, c, f, p - p % kCacheBlockSize, &b) != 0) {
      int64_t got = FIO_read(gsv, f->handle, p, n, out);
      if (got > 0) f->position = p + got;
      return got;
    }
  }
  if (n > kCacheBypassRead && ReadAround(gsv, c, f, p, n, out)) {
    f->position = p + n;
    return n;
  }
  int64_t done = 0;
  while (done < n) {
    int64_t at = p + done;
    int64_t base = at - at % kCacheBlockSize;
    CacheBlock* b;
    if (CacheBlockFind(gsv, c, f, base, &b) != 0) {
      // Only a request that reaches past this block can gain from a run. The run may load nothing,
      // so FindOrLoad follows in either case.
      if (p + n - base > kCacheBlockSize) {
        const int loaded = CacheLoadRun(gsv, c, f, base, p + n);
        // Once some bytes have been copied, their number is returned in place of the error.
        if (loaded != 0) return done > 0 ? done : loaded;
      }
      const int r = FindOrLoad(gsv, c, f, base, &b, false);
      if (r != 0) return done > 0 ? done : r;
    }
    // Copies up to the end of the block or of the request, whichever comes first. Starting 100
    // bytes into a block leaves at most the block size less 100.
    int64_t k = std::min(n - done, kCacheBlockSize - (at - base));
    std::memcpy(out + done, b->buffer + (at - base), static_cast<size_t>(k));
    done += k;
  }
  f->position = p + done;
  return done;
}

// Writes through the cache block by block.
int64_t WriteBlocks(Gsv* gsv, BlockCache* c, CacheFile* f, int64_t p, int64_t n, const uint8_t* in) {
  int64_t done = 0;
  while (done < n) {
    int64_t at = p + done;
    int64_t base = at - at % kCacheBlockSize;
    int64_t k = std::min(n - done, kCacheBlockSize - (at - base));
    CacheBlock* b;
    bool whole = k == kCacheBlockSize;
    // A block that is overwritten completely needs no read first; a partial write must merge with
    // the old contents.
    int r = FindOrLoad(gsv, c, f, base, &b, whole);
    if (r != 0) return done > 0 ? done : r;
    std::memcpy(b->buffer + (at - base), in + done, static_cast<size_t>(k));
    b->flags |= kCbDirty;
    done += k;
    // Only the logical size grows here. disk_size follows when the block is really written, and
    // until then loads past it yield zeros.
    f->logical_size = std::max(f->logical_size, at + k);
  }
  return done;
}

// Small writes go through the blocks. A large one is split in three: the head up to a block
// boundary goes through the cache, the whole blocks go directly to the file below, and the rest
// goes through the cache again.
int64_t CacheWrite(Gsv* gsv, const FioDriver*, FioHandle handle, int64_t p, int64_t n, const void* buffer) {
  CacheFile* f = FileOf(gsv, handle);
  if (f == nullptr) return kMsgCacheNoRecord;
  BlockCache* c = gsv->cache;
  if (p == -1) p = f->position;
  if (n <= 0 || p < 0) return 0;
  const auto* in = static_cast<const uint8_t*>(buffer);
  int64_t done = 0;
  if (n > kCacheBypassWrite) {
    // The bytes up to the next block boundary; the outer remainder turns a full block into 0 when
    // p is already aligned.
    int64_t head = (kCacheBlockSize - p % kCacheBlockSize) % kCacheBlockSize;
    if (head > 0) {
      int64_t r = WriteBlocks(gsv, c, f, p, head, in);
      if (r != head) return r < 0 ? r : r;
      done = head;
    }
    // Older dirty blocks go down before the direct write, so they cannot land on top of it later.
    // Keep -2 leaves the highest one cached; if it lies in the range, the loop below replaces or
    // drops it.
    if (CacheFlushFile(gsv, f, -2, kCrWrite) < 0) return done;
    // Rounds down to whole blocks: two and a half blocks give two, and the half is left for the
    // tail.
    int64_t whole = (n - done) / kCacheBlockSize * kCacheBlockSize;
    int64_t put = FIO_write(gsv, f->handle, p + done, whole, in + done);
    c->writes++;
    if (put < 0) return done > 0 ? done : put;
    // Cached blocks of the range must not keep their old contents.
    for (int64_t q = p + done; q < p + done + put; q += kCacheBlockSize) {
      CacheBlock* b;
      if (CacheBlockFind(gsv, c, f, q, &b) != 0) continue;
      // Someone has a pointer into a held block, so its buffer is updated in place; the others are
      // dropped unwritten and reloaded on demand.
      if (Held(b)) {
        std::memcpy(b->buffer, in + (q - p), kCacheBlockSize);
      } else {
        CacheRelease(gsv, c, b, kCrDrop);
      }
    }
    done += put;
    f->logical_size = std::max(f->logical_size, p + done);
    f->disk_size = std::max(f->disk_size, p + done);
    if (put < whole) {
      f->position = p + done;
      return done;
    }
  }
  if (done < n) {
    int64_t r = WriteBlocks(gsv, c, f, p + done, n - done, in + done);
    if (r < 0) return done > 0 ? done : r;
    done += r;
  }
  f->position = p + done;
  return done;
}

// Hands out a pointer to the start of the block containing p, not to p itself. The block is held,
// and so kept from eviction, until each get has been matched by a CachePutBlock.
int CacheGetBlock(Gsv* gsv, const FioDriver*, FioHandle handle, int64_t p, int, uint8_t** buffer,
                  void** block) {
  *buffer = nullptr;
  *block = nullptr;
  CacheFile* f = FileOf(gsv, handle);
  if (f == nullptr) return kMsgCacheNoRecord;
  CacheBlock* b;
  int r = FindOrLoad(gsv, gsv->cache, f, p - p % kCacheBlockSize, &b, false);
  if (r != 0) return r;
  // While a block is held, its score counts the holds: the first get sets 1, a second makes it 2.
  if (Held(b)) {
    b->score++;
  } else {
    b->flags |= kCbHeld;
    b->score = 1;
  }
  *buffer = b->buffer;
  *block = b;
  return 0;
}

int CachePutBlock(Gsv* gsv, const FioDriver*, FioHandle handle, int64_t p, int length, int flags, uint8_t*,
                  void* block) {
  CacheFile* f = FileOf(gsv, handle);
  if (f == nullptr) return kMsgCacheNoRecord;
  BlockCache* c = gsv->cache;
  auto* b = static_cast<CacheBlock*>(block);
  if (b == nullptr && CacheBlockFind(gsv, c, f, p - p % kCacheBlockSize, &b) != 0) {
    return IERR_report(gsv, kMsgCacheNoRecord, "CachePutBlock: block not cached");
  }
  // With two holds, the first put lowers the score to 1 and the second to 0, which ends the hold.
  // The score is then 0 as for a block just used.
  if (Held(b)) {
    if (b->score > 0) b->score--;
    if (b->score == 0) b->flags &= ~kCbHeld;
  }
  if (flags & kBlockDirty) {
    b->flags |= kCbDirty;
    // `length` counts from the start of the block, so a put with length 100 moves the logical end
    // to at least 100 bytes past the block's position.
    if (!(flags & kCrDrop)) f->logical_size = std::max(f->logical_size, b->position + length);
  }
  // If another hold remains, CacheRelease refuses the request.
  if (flags & (kCrFree | kCrDrop | kCrWrite | 8)) return CacheRelease(gsv, c, b, flags);
  return 0;
}

int64_t CacheSize(Gsv* gsv, const FioDriver*, FioHandle handle) {
  CacheFile* f = FileOf(gsv, handle);
  return f != nullptr ? f->logical_size : kMsgCacheNoRecord;
}

int64_t CacheSetSize(Gsv* gsv, const FioDriver*, FioHandle handle, int64_t size, int flags) {
  CacheFile* f = FileOf(gsv, handle);
  if (f == nullptr) return kMsgCacheNoRecord;
  int64_t target = (flags & kSizeAbsolute)  ? size
                   : (flags & kSizeAtLeast) ? std::max(size, f->logical_size)
                                            : f->logical_size + size;
  if (target < 0) return -2;
  // Shrinking, and growing by less than 4096 bytes, changes the logical size alone. From 10000, a
  // target of 14095 stays here and 14096 goes to the file below. CacheSync with kSyncWrite later
  // extends that file to the logical size.
  if ((flags & kSizeLogical) || target < f->logical_size + 4096) {
    f->logical_size = target;
    return target;
  }
  int64_t now = FIO_setsize(gsv, f->handle, target, kSizeAbsolute | (flags & kSizeZeroFill));
  if (now >= 0) {
    f->disk_size = now;
    f->logical_size = now;
  }
  return now;
}

int64_t CacheSeek(Gsv* gsv, const FioDriver*, FioHandle handle, int64_t distance, int origin) {
  CacheFile* f = FileOf(gsv, handle);
  if (f == nullptr) return kMsgCacheNoRecord;
  int64_t at;
  switch (origin) {
    case 0:
      at = distance;
      break;
    case 1:
      at = f->position + distance;
      break;
    case 2:
      at = f->logical_size + distance;
      break;
    default:
      return -1;
  }
  // Positions past the end are accepted; a read there returns 0.
  if (at < 0) return -1;
  f->position = at;
  return at;
}

// The mode bits are kept in the record and copied to blocks allocated from now on. -1 leaves the
// bits, or the access, unchanged, and a layer below that has no such operation counts as success.
int CacheSetMode(Gsv* gsv, const FioDriver*, FioHandle handle, int access, int mode_bits, int set) {
  CacheFile* f = FileOf(gsv, handle);
  if (f == nullptr) return kMsgCacheNoRecord;
  if (mode_bits != -1) {
    if (set) {
      f->mode |= mode_bits;
    } else {
      f->mode &= ~mode_bits;
    }
  }
  if (access == -1) return 0;
  int r = FIO_setmode(gsv, f->handle, access, -1, set);
  return r == kMsgNoOperation ? 0 : r;
}

int CacheSync(Gsv* gsv, const FioDriver*, FioHandle handle, int flags) {
  CacheFile* f = FileOf(gsv, handle);
  if (f == nullptr) return kMsgCacheNoRecord;
  // The request is kept as it came, because the write added for a close concerns the cached blocks
  // and is not passed to the file below.
  int asked = flags;
  // Closing writes the file's dirty blocks unless they are to be dropped.
  if ((flags & kSyncClose) && !(flags & (kSyncDrop | kSyncEmpty | kSyncDelete))) flags |= kSyncWrite;
  int r = 0;
  // These requests make the cached contents obsolete, so the blocks leave the cache: written first
  // if kSyncWrite is set, dropped otherwise.
  if (flags & (kSyncReread | kSyncEmpty | kSyncDelete)) {
    r = CacheFlushFile(gsv, f, -1, (flags & kSyncWrite) ? (flags | kCrFree) : (flags | kCrFree | kCrDrop));
  } else if (flags & (kCrFree | kCrDrop | kCrWrite)) {
    r = CacheFlushFile(gsv, f, -1, flags);
  }
  if (r == 0 && (asked & ~(kSyncClose | kSyncDrop | 8)) != 0) {
    int below = FIO_sync(gsv, f->handle, asked & ~kSyncClose);
    if (below < 0 && below != kMsgNoOperation) r = below;
    if (f->pooled) {
      // For a pooled file the record's own disk_size is taken as it stands; other files are asked
      // for their size.
      f->logical_size = std::max(f->logical_size, f->disk_size);
      if (asked & (kSyncReread | kSyncEmpty | kSyncDelete)) f->logical_size = f->disk_size;
    } else if (asked & (kSyncReread | kSyncEmpty | kSyncDelete)) {
      int64_t size = FIO_size(gsv, f->handle);
      if (size >= 0) f->logical_size = f->disk_size = size;
    }
  }
  // Brings the file below up to a logical end that no block write has reached, such as one set by
  // CacheSetSize.
  if (r == 0 && (flags & kSyncWrite) && f->logical_size > f->disk_size) {
    int64_t now = FIO_setsize(gsv, f->handle, f->logical_size, kSizeAbsolute);
    if (now < f->logical_size)
      r = -2;
    else
      f->disk_size = now;
  }
  if (r < 0) {
    MSG_push(gsv, kMsgError, kMsgCacheSync, DlfdHandleName(gsv, f->handle), asked & ~0xF);
    return -2;
  }
  return 0;
}

int CacheRefCount(Gsv* gsv, const FioDriver*, FioHandle handle) {
  CacheFile* f = FileOf(gsv, handle);
  return f != nullptr ? f->users : kMsgCacheNoRecord;
}

// The cache cannot open files by itself; a file opened elsewhere comes under it through
// CacheFileInsert.
int CacheOpen(Gsv* gsv, const FioDriver*, int, FioHandle* out, const char*, int, int, const FioAttr*) {
  *out = 0;
  IERR_number(gsv, kMsgNoCompound);
  return kMsgNoCompound;
}

// Also serves a half-built cache, hence the null checks. `count` must equal the number of buffers
// made, as CacheInit sees to before it calls this.
void FreeRecord(Gsv* gsv, BlockCache* c) {
  if (c->blocks != nullptr) {
    for (int i = 0; i < c->count; i++) MEM_free(gsv, c->blocks[i].buffer);
    HEAP_free_huge(gsv, gsv->heap, c->blocks);
  }
  if (c->candidates != nullptr) HEAP_free_huge(gsv, gsv->heap, c->candidates);
  if (c->buckets != nullptr) HEAP_free_huge(gsv, gsv->heap, c->buckets);
  HEAP_free_huge(gsv, gsv->heap, c);
}

}  // namespace

const FioDriver kCacheDriver = {
    "Cache",      CacheOpen,     CacheClose,    CacheRead, CacheWrite,    CacheRead,
    CacheWrite,   CacheGetBlock, CachePutBlock, nullptr,   nullptr,       CacheSize,
    CacheSetSize, CacheSeek,     CacheSetMode,  CacheSync, CacheRefCount, nullptr,
};

// Replaces any existing cache. The setup counts on zeroed memory, as the free list, the clock and
// the file slots are not set here. gsv->cache is assigned last, so a failure leaves no partial
// cache behind.
int CacheInit(Gsv* gsv, int count) {
  if (gsv->cache != nullptr) CacheFree(gsv);
  if (count <= 0) count = kCacheDefaultBlocks;
  if (count < kCacheMinBlocks) count = kCacheMinBlocks;
  auto* c = static_cast<BlockCache*>(HEAP_alloc_huge(gsv, gsv->heap, sizeof(BlockCache), kColourIoBuffer));
  if (c == nullptr) return -2;
  c->blocks = static_cast<CacheBlock*>(
      HEAP_alloc_huge(gsv, gsv->heap, sizeof(CacheBlock) * static_cast<size_t>(count), kColourIoBuffer));
  // A quarter of the blocks: 100 blocks give a list of 25.
  c->candidate_capacity = std::max(1, count / 4);
  c->candidates = static_cast<CacheBlock**>(HEAP_alloc_huge(
      gsv, gsv->heap, sizeof(CacheBlock*) * static_cast<size_t>(c->candidate_capacity), kColourIoBuffer));
  // Chains stay short however many blocks the cache has.
  size_t buckets = kCacheBlockBuckets;
  while (buckets < static_cast<size_t>(count)) buckets *= 2;
  c->bucket_mask = static_cast<uint32_t>(buckets - 1);
  c->buckets = static_cast<CacheBlock**>(
      HEAP_alloc_huge(gsv, gsv->heap, sizeof(CacheBlock*) * buckets, kColourIoBuffer));
  if (c->blocks == nullptr || c->candidates == nullptr || c->buckets == nullptr) {
    FreeRecord(gsv, c);
    return -2;
  }
  int made = 0;
  // Running into the memory limit is no failure by itself: the cache makes do with fewer blocks,
  // down to kCacheLeastBlocks.
  while (made < count && MEM_limit(gsv, 0) == 0) {
    auto* buffer = static_cast<uint8_t*>(MEM_alloc(gsv, kCacheBlockSize, 0));
    if (buffer == nullptr) break;
    c->blocks[made++].buffer = buffer;
  }
  c->count = made;
  if (made < kCacheLeastBlocks) {
    FreeRecord(gsv, c);
    return -2;
  }
  // Pushed in reverse, so that the first descriptor is handed out first.
  for (int i = made - 1; i >= 0; i--) CacheBlockToFree(c, &c->blocks[i]);
  // CacheEvict raises this before use, so an outermost eviction sees 0.
  c->nesting = -1;
  gsv->cache = c;
  return 0;
}

void CacheFree(Gsv* gsv) {
  BlockCache* c = gsv->cache;
  if (c == nullptr) return;
  // k is signed and wide, so the countdown can pass below zero and end.
  for (int64_t k = c->bucket_mask; k >= 0; k--) {
    while (c->buckets[k] != nullptr) {
      CacheBlock* b = c->buckets[k];
      b->flags &= ~kCbHeld;
      // A block that cannot be written is dropped instead; otherwise it would stay at the head of
      // its chain and the loop would not end.
      if (CacheRelease(gsv, c, b, b->file != nullptr ? (kCrFree | kCrWrite) : (kCrFree | kCrDrop)) < 0) {
        CacheRelease(gsv, c, b, kCrFree | kCrDrop);
      }
    }
  }
  for (int s = 0; s < kCacheFileSlots; s++) {
    // The records belong to their creators and survive the cache. Clearing the mark lets them be
    // hooked into a later one.
    for (CacheFile* f = c->files[s]; f != nullptr; f = f->next) f->hashed = false;
  }
  FreeRecord(gsv, c);
  gsv->cache = nullptr;
}

int CacheFindHandle(Gsv* gsv, FioHandle handle, CacheFile** out) {
  *out = nullptr;
  BlockCache* c = gsv->cache;
  if (c == nullptr) return kMsgCacheNoRecord;
  handle &= ~kFioCacheBit;
  CacheFile** slot = &c->files[FileSlot(handle)];
  // A record that is found moves to the front of its chain, so code walking a chain must not call
  // this on the way.
  for (CacheFile** p = slot; *p != nullptr; p = &(*p)->next) {
    if ((*p)->handle == handle) {
      CacheFile* f = *p;
      *p = f->next;
      f->next = *slot;
      *slot = f;
      *out = f;
      return 0;
    }
  }
  return kMsgCacheNoRecord;
}

void CacheFileInsert(Gsv* gsv, CacheFile* file) {
  BlockCache* c = gsv->cache;
  // The handle must be set before this call, since it selects the slot. A record already hooked is
  // left as it is.
  if (c == nullptr || file->hashed) return;
  // A file out of the hash has no blocks in the cache.
  std::fill(std::begin(file->hooked), std::end(file->hooked), uint8_t{0});
  CacheFile** slot = &c->files[FileSlot(file->handle)];
  file->next = *slot;
  *slot = file;
  file->hashed = true;
}

void CacheFileRemove(Gsv* gsv, CacheFile* file) {
  BlockCache* c = gsv->cache;
  if (c == nullptr || !file->hashed) return;
  // Blocks still cached are written back (or dropped when that fails).
  if (CacheFlushFile(gsv, file, -1, kCrFree | kCrWrite) != 0)
    CacheFlushFile(gsv, file, -1, kCrFree | kCrDrop);
  // The flushes above skip held blocks, so these are forced out now. Pointers obtained from
  // CacheGetBlock for this file must no longer be used.
  for (int i = 0; i < c->count; i++) {
    CacheBlock* b = &c->blocks[i];
    if (b->file == file) {
      b->flags &= ~kCbHeld;
      if (Unhook(c, b)) CacheBlockToFree(c, b);
    }
  }
  for (CacheFile** p = &c->files[FileSlot(file->handle)]; *p != nullptr; p = &(*p)->next) {
    if (*p == file) {
      *p = file->next;
      break;
    }
  }
  file->next = nullptr;
  file->hashed = false;
}

CacheFile* CacheEntryNew(Gsv* gsv) {
  return static_cast<CacheFile*>(HEAP_alloc(gsv, gsv->heap, sizeof(CacheFile), kColourIoBuffer));
}

// The record is unhooked first, since cached blocks and the file hash point to it.
void CacheEntryFree(Gsv* gsv, CacheFile* file) {
  if (file == nullptr) return;
  CacheFileRemove(gsv, file);
  HEAP_free(gsv, gsv->heap, file);
}

// Writes, frees or drops the blocks of one file that are not held, as `flags` ask. With keep -2 it
// takes dirty blocks only and leaves the highest in the cache; otherwise clean ones are included.
// 0, or -2 when a write failed.
int CacheFlushFile(Gsv* gsv, CacheFile* file, int keep, int flags) {
  BlockCache* c = gsv->cache;
  if (c == nullptr) return 0;
  std::vector<CacheBlock*> blocks;
  for (int i = 0; i < c->count; i++) {
    CacheBlock* b = &c->blocks[i];
    if (b->file != file || b->unhooked || Held(b)) continue;
    if (keep == -2 && !Dirty(b)) continue;
    blocks.push_back(b);
  }
  if (blocks.empty()) return 0;
  // Out of their buckets, the blocks cannot be chosen as victims if the writing below leads back
  // into the cache.
  for (CacheBlock* b : blocks) Unhook(c, b);
  std::sort(blocks.begin(), blocks.end(),
            [](const CacheBlock* a, const CacheBlock* b) { return a->position < b->position; });
  if (keep == -2) {
    CacheBlock* last = blocks.back();
    blocks.pop_back();
    CacheBlockInsert(c, last);
    last->score = 0;
  }
  // Several blocks go down in ascending order, in batches. A single one is left to CacheRelease.
  if ((flags & kCrWrite) && blocks.size() > 1) {
    std::vector<FioRange> ranges;
    std::vector<CacheBlock*> written;
    auto flush = [&]() {
      if (ranges.empty()) return true;
      int r = FIO_writev(gsv, file->handle, ranges.data(), static_cast<int>(ranges.size()));
      c->writes++;
      if (r != 0) return false;
      for (CacheBlock* b : written) {
        b->flags &= ~kCbDirty;
        file->disk_size = std::max(file->disk_size, b->position + WriteLength(b));
      }
      ranges.clear();
      written.clear();
      return true;
    };
    for (CacheBlock* b : blocks) {
      if (!Dirty(b)) continue;
      int64_t n = WriteLength(b);
      if (n <= 0) {
        b->flags &= ~kCbDirty;
        continue;
      }
      ranges.push_back(FioRange{b->position, n, b->buffer, nullptr});
      written.push_back(b);
      // A failed batch keeps its ranges, so the call after the loop tries them once more.
      if (static_cast<int>(ranges.size()) == kCacheWriteBatch && !flush()) break;
    }
    if (!flush()) {
      // The blocks go back into their buckets: those written are clean by now, the rest still
      // dirty for a later attempt.
      for (CacheBlock* b : blocks) CacheBlockInsert(c, b);
      return -2;
    }
  }
  int result = 0;
  for (CacheBlock* b : blocks) {
    // Blocks written in a batch are clean by now, so this only frees them or hooks them again.
    if (CacheRelease(gsv, c, b, flags) < 0) result = -2;
  }
  return result;
}

// Writes the dirty blocks of a container's members in one pass over the container and frees them.
// 1 when there was nothing to do or no mapping is installed, 0 when written, -2 on failure, which
// leaves the blocks cached and dirty.
int CacheFlushContainer(Gsv* gsv, FioHandle container, int all) {
  BlockCache* c = gsv->cache;
  VdirMapBlocksFn map = FIO_containermap();
  if (c == nullptr || map == nullptr) return 1;
  FioHandle target = container & ~kFioCacheBit;
  std::vector<CacheBlock*> blocks;
  for (int i = 0; i < c->count; i++) {
    CacheBlock* b = &c->blocks[i];
    if (b->file == nullptr || b->unhooked || Held(b) || !Dirty(b) || !b->file->member) continue;
    if ((ContainerOf(b->file->handle) & ~kFioCacheBit) != target) continue;
    blocks.push_back(b);
  }
  // Groups the blocks by member, which both the selection of each highest block and the mapping by
  // runs depend on.
  std::sort(blocks.begin(), blocks.end(), [](const CacheBlock* a, const CacheBlock* b) {
    if (a->file->handle != b->file->handle) return a->file->handle < b->file->handle;
    return a->position < b->position;
  });
  if (!all) {
    // The highest block of each member stays cached: it may still grow.
    std::vector<CacheBlock*> kept;
    for (size_t i = 0; i < blocks.size(); i++) {
      bool last = i + 1 == blocks.size() || blocks[i + 1]->file != blocks[i]->file;
      if (!last) kept.push_back(blocks[i]);
    }
    blocks.swap(kept);
  }
  if (blocks.empty()) return 1;
  std::vector<FioRange> ranges;
  size_t run = 0;
  while (run < blocks.size()) {
    size_t end = run;
    while (end < blocks.size() && blocks[end]->file == blocks[run]->file) end++;
    size_t first = ranges.size();
    for (size_t i = run; i < end; i++) {
      ranges.push_back(FioRange{blocks[i]->position, kCacheBlockSize, blocks[i]->buffer, nullptr});
    }
    // The mapping turns the positions within the member into positions in the container, in place.
    if (map(gsv, blocks[run]->file->handle, ranges.data() + first, static_cast<int>(end - run)) != 0)
      return -2;
    run = end;
  }
  // Sorts by container position, because members can lie in it in an order other than that of
  // their handles.
  std::vector<size_t> order(ranges.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return ranges[a].position < ranges[b].position; });
  std::vector<FioRange> sorted;
  sorted.reserve(ranges.size());
  for (size_t i : order) sorted.push_back(ranges[i]);
  if (FIO_writev(gsv, target, sorted.data(), static_cast<int>(sorted.size())) != 0) return -2;
  c->writes++;
  int64_t end_position = sorted.back().position + sorted.back().length;
  CacheFile* box;
  // `target` has no cache bit, so the write went past the container's own cache record, whose
  // sizes must be brought up here.
  if (CacheFindHandle(gsv, target, &box) == 0) {
    box->disk_size = std::max(box->disk_size, end_position);
    box->logical_size = std::max(box->logical_size, end_position);
    // Container blocks cached under the container's own handle must not hide
    // what was just written below them.
    for (const FioRange& r : sorted) {
      CacheBlock* b;
      if (CacheBlockFind(gsv, c, box, r.position - r.position % kCacheBlockSize, &b) == 0 && !Held(b)) {
        CacheRelease(gsv, c, b, kCrDrop);
      }
    }
  }
  for (CacheBlock* b : blocks) {
    b->flags &= ~kCbDirty;
    // Whole blocks were written, but the member's size on disk is not taken beyond its logical
    // end.
    b->file->disk_size =
        std::max(b->file->disk_size, std::min(b->file->logical_size, b->position + kCacheBlockSize));
    if (Unhook(c, b)) CacheBlockToFree(c, b);
  }
  return 0;
}

int64_t CacheReadForMember(Gsv* gsv, FioHandle handle, int64_t p, int64_t n, void* buffer) {
  BlockCache* c = gsv->cache;
  // Only while a member block is being loaded does the container read go around the cache. It then
  // takes no descriptor, and so does not evict in the middle of a load.
  if (c == nullptr || c->member_loads <= 0 || (handle & kFioCacheBit) == 0)
    return FIO_read(gsv, handle, p, n, buffer);
  CacheFile* f = FileOf(gsv, handle);
  if (f == nullptr) return kMsgCacheNoRecord;
  // Reads outside the file are left to the ordinary path, which settles the result.
  if (p < 0 || n <= 0 || p >= f->logical_size) return FIO_read(gsv, handle, p, n, buffer);
  n = std::min(n, f->logical_size - p);
  if (!ReadAround(gsv, c, f, p, n, static_cast<uint8_t*>(buffer))) return FIO_read(gsv, handle, p, n, buffer);
  f->position = p + n;
  return n;
}

// Gives direct access to one whole, aligned block inside the logical size, or null. The block is
// not held, so the pointer is good only until the next cache call that might evict or change it.
// Without `load`, a block that is not cached also gives null.
const uint8_t* CacheBlockBytes(Gsv* gsv, FioHandle handle, int64_t p, bool load) {
  BlockCache* c = gsv->cache;
  CacheFile* f;
  if (c == nullptr || (handle & kFioCacheBit) == 0 || p < 0 || p % kCacheBlockSize != 0 ||
      CacheFindHandle(gsv, handle, &f) != 0 || p + kCacheBlockSize > f->logical_size) {
    return nullptr;
  }
  CacheBlock* b;
  if (load ? FindOrLoad(gsv, c, f, p, &b, false) != 0 : CacheBlockFind(gsv, c, f, p, &b) != 0) return nullptr;
  f->position = p + kCacheBlockSize;
  return b->buffer;
}
