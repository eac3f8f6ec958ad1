/*
 * Gives file names numbered slots and opens and closes the system files behind them within a
 * limit. PfReopen opens a slot's file, first making PfCloseOne pick a victim when the pool is
 * full; PfCloseSys undoes it, and the two keep the recently-used list and the `open` count in
 * step. The probe functions are a separate path: PfProbeMissed gathers pages the page cache lacks
 * and PfProbeSend turns them into readahead requests. PfInit must have succeeded before the hash
 * and reopen functions run, since those use the pool without testing for it.
 */
#include "fulltext/runtime/file_pool.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "fulltext/runtime/fio_driver.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/name_hash.h"
#include "fulltext/runtime/str_format.h"

// The slots of pooled files: chunks of kPoolSlotsPerChunk slots that never
// move, so a slot's address and its 1-based number stay valid while the pool
// lives. A free slot has no name and keeps the number of the next free slot
// in its `slot` field; the slot released last is handed out first.
struct PfSlotTable {
  // Only this array of pointers may move when it grows; the chunks it points at stay put.
  PooledFile** chunks;  // task heap
  uint32_t chunk_count;
  uint32_t free_head;  // 0: none free
};

namespace {

PfSlotTable* SlotsCreate(Gsv* gsv) {
  auto* t = static_cast<PfSlotTable*>(HEAP_alloc(gsv, gsv->heap, sizeof(PfSlotTable), kColourIoBuffer));
  if (t != nullptr) *t = PfSlotTable{};
  return t;
}

void SlotsFree(Gsv* gsv, PfSlotTable* t) {
  if (t == nullptr) return;
  for (uint32_t c = 0; c < t->chunk_count; c++) HEAP_free(gsv, gsv->heap, t->chunks[c]);
  if (t->chunks != nullptr) HEAP_free(gsv, gsv->heap, t->chunks);
  HEAP_free(gsv, gsv->heap, t);
}

PooledFile* SlotsGet(PfSlotTable* t, uint32_t index) {
  if (index == 0) return nullptr;
  // Numbers start at 1: with 32 slots to a chunk, 32 is the last place of chunk 0 and 33 the first
  // of chunk 1.
  const uint32_t chunk = (index - 1) / kPoolSlotsPerChunk;
  if (chunk >= t->chunk_count) return nullptr;
  return &t->chunks[chunk][(index - 1) % kPoolSlotsPerChunk];
}

// A zeroed slot and its number, or null when memory runs out.
PooledFile* SlotsNew(Gsv* gsv, PfSlotTable* t, uint32_t* index) {
  if (t->free_head == 0) {
    const size_t bytes = sizeof(PooledFile) * kPoolSlotsPerChunk;
    auto* chunk = static_cast<PooledFile*>(HEAP_alloc(gsv, gsv->heap, bytes, kColourIoBuffer));
    if (chunk == nullptr) return nullptr;
    // The table is left alone until both allocations have succeeded, so a failure only has to give
    // back the new chunk.
    auto* chunks = static_cast<PooledFile**>(
        t->chunks == nullptr ? HEAP_alloc(gsv, gsv->heap, sizeof(PooledFile*), kColourIoBuffer)
                             : HEAP_realloc(gsv, gsv->heap, t->chunks,
                                            sizeof(PooledFile*) * (t->chunk_count + 1), kColourIoBuffer));
    if (chunks == nullptr) {
      HEAP_free(gsv, gsv->heap, chunk);
      return nullptr;
    }
    std::memset(static_cast<void*>(chunk), 0, bytes);
    t->chunks = chunks;
    const uint32_t first = t->chunk_count * kPoolSlotsPerChunk + 1;
    t->chunks[t->chunk_count++] = chunk;
    // Thread the new slots onto the free list, lowest number first.
    for (uint32_t k = kPoolSlotsPerChunk; k-- > 0;) {
      chunk[k].slot = t->free_head;
      t->free_head = first + k;
    }
  }
  *index = t->free_head;
  PooledFile* s = SlotsGet(t, *index);
  // The link to the next free slot must be read before the memset wipes it.
  t->free_head = s->slot;
  std::memset(static_cast<void*>(s), 0, sizeof(PooledFile));
  return s;
}

// The null name is what marks a slot as free: PfSlot and PfProbeSend test it, so an old handle
// finds nothing until the slot is handed out again.
void SlotsRelease(PfSlotTable* t, PooledFile* s, uint32_t index) {
  s->name = nullptr;
  s->slot = t->free_head;
  t->free_head = index;
}

FilePool* Get(Gsv* gsv) { return gsv->io != nullptr ? gsv->io->pool : nullptr; }

void MruUnlink(PooledFile* slot) {
  // Null links mean the slot is not on the list, so unlinking twice does no harm.
  if (slot->mru_next == nullptr) return;
  slot->mru_prev->mru_next = slot->mru_next;
  slot->mru_next->mru_prev = slot->mru_prev;
  slot->mru_prev = slot->mru_next = nullptr;
}

void MruPushHead(FilePool* pool, PooledFile* slot) {
  PooledFile* head = &pool->mru;
  slot->mru_next = head->mru_next;
  slot->mru_prev = head;
  head->mru_next->mru_prev = slot;
  head->mru_next = slot;
}

// The result is the positive message number 17, which lets callers tell it from a negative close
// or open error.
int FewFiles(Gsv* gsv, int level, int n) {
  MSG_push(gsv, level, kMsgFewFiles, n, kPoolMinFiles);
  return kMsgFewFiles;
}

}  // namespace

int PfInit(Gsv* gsv, int limit) {
  if (gsv->io == nullptr) return -2;
  if (limit < 0) return -2;
  if (limit > 0 && limit < kPoolMinFiles) {
    FewFiles(gsv, kMsgFatal, limit);
    return -2;
  }
  FilePool* pool = gsv->io->pool;
  if (pool == nullptr) {
    pool = static_cast<FilePool*>(HEAP_alloc(gsv, gsv->heap, sizeof(FilePool), kColourIoBuffer));
    if (pool == nullptr) return -2;
  }
  std::memset(static_cast<void*>(pool), 0, sizeof(FilePool));
  pool->names = static_cast<PooledFile**>(
      HEAP_alloc(gsv, gsv->heap, sizeof(PooledFile*) * kPoolNameBuckets, kColourIoBuffer));
  if (pool->names != nullptr) pool->slots = SlotsCreate(gsv);
  if (pool->names == nullptr || pool->slots == nullptr) {
    if (pool->names != nullptr) HEAP_free(gsv, gsv->heap, pool->names);
    HEAP_free(gsv, gsv->heap, pool);
    return -2;
  }
  // Must be noted before 0 is replaced by the default, because PfSetMax refuses to change a limit
  // given explicitly.
  pool->explicit_limit = limit != 0;
  if (limit == 0) limit = kPoolDefaultFiles;
  if (limit > kPoolMaxFiles) limit = kPoolMaxFiles;
  pool->limit = limit;
  // An empty list is the sentinel pointing at itself, so linking and unlinking need no test for
  // the ends.
  pool->mru.mru_next = pool->mru.mru_prev = &pool->mru;
  gsv->io->pool = pool;
  return 0;
}

int PfExit(Gsv* gsv) {
  FilePool* pool = Get(gsv);
  if (pool == nullptr) return 0;
  int result = 0;
  // PfCloseSys unlinks the slot before it closes the file, so the loop moves on even when a close
  // fails.
  while (pool->mru.mru_next != &pool->mru) {
    if (PfCloseSys(gsv, pool->mru.mru_next) < 0) result = -2;
  }
  // The names are reached through the hash chains, whose links lie in the slots, so this has to
  // come before SlotsFree.
  for (int b = 0; b < kPoolNameBuckets; b++) {
    for (PooledFile* s = pool->names[b]; s != nullptr; s = s->hash_next) HEAP_freeif(gsv, s->name);
  }
  HEAP_free(gsv, gsv->heap, pool->names);
  SlotsFree(gsv, pool->slots);
  HEAP_free(gsv, gsv->heap, pool);
  gsv->io->pool = nullptr;
  return result;
}

int PfSetMax(Gsv* gsv, int n) {
  FilePool* pool = Get(gsv);
  if (pool == nullptr) return -2;
  if (pool->explicit_limit) return 1;
  if (n < kPoolMinFiles) {
    FewFiles(gsv, kMsgFatal, n);
    return -2;
  }
  if (n == pool->limit) return 0;
  if (n > pool->limit) return -2;
  // Lowering the limit is the same as reserving the difference: from 50 to 30 reserves 20.
  return DlfdMakeRoom(gsv, pool->limit - n);
}

int DlfdMakeRoom(Gsv* gsv, int n) {
  FilePool* pool = Get(gsv);
  if (pool == nullptr) return -2;
  // At least one file must remain to the pool. With limit 50 and `n` 20, files are closed until at
  // most 29 are open and the limit becomes 30. With `n` 60, `b` is 49, so every file is closed and
  // the call still returns -2 with the limit unchanged. A negative `n` skips the loop and raises
  // the limit.
  int b = n < pool->limit - 1 ? n : pool->limit - 1;
  if (b > 0) {
    while (pool->open >= pool->limit - b) {
      int r = PfCloseOne(gsv);
      if (r != 0) return r;
    }
  }
  if (n != b) return -2;
  pool->limit -= n;
  return 0;
}

int PfShrink(Gsv* gsv) {
  FilePool* pool = Get(gsv);
  if (pool == nullptr) return -2;
  // With 6 files open the result would be 5, which is refused; with 7 the limit becomes 6 and one
  // file is closed.
  if (pool->open - 1 <= kPoolMinFiles) return FewFiles(gsv, kMsgError, pool->open - 1);
  pool->limit = pool->open - 1;
  return PfCloseOne(gsv);
}

int PfCloseOne(Gsv* gsv) {
  FilePool* pool = Get(gsv);
  if (pool == nullptr) return -2;
  // Victims are scored in batches and later calls use up what is left of a batch. The first round
  // may find only stale entries and then scores anew; the second takes from the fresh batch.
  for (int round = 0; round < 2; round++) {
    while (pool->candidate_fill > 0) {
      PooledFile* s = pool->candidates[--pool->candidate_fill];
      // An entry is stale when PfTouch has cleared its score since the scoring, or when its system
      // file has been closed meanwhile.
      if (s->score != 0 && s->sys != 0) {
        s->score = 0;
        return PfCloseSys(gsv, s);
      }
    }
    // Score the open files by how long they have not been reopened or shared.
    uint16_t best = 0;
    for (PooledFile* s = pool->mru.mru_next; s != &pool->mru; s = s->mru_next) {
      int shift = (s->file.mode & kFioModeKeepLonger) ? 1 : 0;
      // The 16-bit cast keeps the age right after the clock wraps: clock 3 and last use 65530 give
      // 9. The `| 3` keeps the score of an open file from being 0, which would mean no candidate.
      s->score = static_cast<uint16_t>((static_cast<uint16_t>(pool->clock - s->last_use) >> shift) | 3);
      if (s->score > best) best = s->score;
    }
    for (PooledFile* s = pool->mru.mru_next; s != &pool->mru && pool->candidate_fill < kPoolCandidates;
         s = s->mru_next) {
      // Files scoring at least half the best qualify. An age of 40 scores 43, so the bar is 21: a
      // keep-longer file of the same age scores 23 and is in, while an ordinary one of age 10
      // scores 11 and is out.
      if (s->score >= best / 2) pool->candidates[pool->candidate_fill++] = s;
    }
    if (pool->candidate_fill == 0) break;
  }
  return FewFiles(gsv, kMsgError, 0);
}

int PfReopen(Gsv* gsv, PooledFile* slot, int keep_all) {
  if (slot->sys != 0) return 0;
  FilePool* pool = Get(gsv);
  if (pool->open >= pool->limit) {
    int r = PfCloseOne(gsv);
    // The positive 17 of PfCloseOne becomes -2 here; negative results pass through.
    if (r != 0) return r < 0 ? r : -2;
  }
  // Unless `keep_all` is set, the bits in kFioFirstOpenBits are left out, so a later reopen does
  // not ask for them again.
  int access = keep_all ? slot->access : (slot->access & ~kFioFirstOpenBits);
  FioHandle sys;
  int r =
      FIO_open(gsv, slot->device_flags, &sys, slot->name, access, slot->file.mode & ~kFioModeCached, nullptr);
  if (r != 0) return r;
  slot->sys = sys;
  slot->sys_position = -1;
  MruPushHead(pool, slot);
  pool->open++;
  slot->last_use = ++pool->clock;
  return 0;
}

// Also clears the read count and `map_failed`, so the next open of the system file starts counting
// afresh and may try a mapping again. `map_seen` is released with std::free and so must come from
// malloc or calloc, not the task heap.
void PfUnmap(PooledFile* slot) {
  if (slot->map != nullptr) munmap(const_cast<uint8_t*>(slot->map), static_cast<size_t>(slot->map_size));
  std::free(slot->map_seen);
  slot->map_seen = nullptr;
  slot->map = nullptr;
  slot->map_size = 0;
  slot->map_failed = false;
  slot->reads = 0;
}

int PfCloseSys(Gsv* gsv, PooledFile* slot) {
  PfUnmap(slot);
  if (slot->sys == 0) return 0;
  FilePool* pool = Get(gsv);
  MruUnlink(slot);
  pool->open--;
  FioHandle sys = slot->sys;
  // The slot is marked closed before FIO_close runs, so it is consistent whatever that returns and
  // the handle cannot be closed a second time.
  slot->sys = 0;
  slot->sys_position = -1;
  return FIO_close(gsv, sys, 0);
}

void PfHeadAhead(Gsv* gsv, const char* name) {
  if (Get(gsv) == nullptr || name == nullptr || *name == 0 ||
      PfLookup(gsv, name, HashName(gsv, name)) != nullptr) {
    return;
  }
  const int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  // The pages go to the page cache, which does not depend on this descriptor, so it can be closed
  // at once.
  readahead(fd, 0, static_cast<size_t>(kPoolHeadRead));
  close(fd);
}

int PfPageShift() {
  // The trailing zero bits of a power of two are its logarithm: a page of 4096 bytes gives 12.
  static const int shift = __builtin_ctzll(static_cast<unsigned long long>(sysconf(_SC_PAGESIZE)));
  return shift;
}

void PfProbeSet(Gsv* gsv, PfProbe* probe) {
  FilePool* pool = Get(gsv);
  if (pool == nullptr) return;
  if (pool->probe != nullptr && pool->probe != probe) PfProbeSend(gsv, pool->probe);
  pool->probe = probe;
}

void PfProbeSend(Gsv* gsv, PfProbe* probe) {
  FilePool* pool = Get(gsv);
  if (probe == nullptr) return;
  std::vector<PfAsk>& asks = probe->asks;
  // Sorting by slot and first page puts asks that can be joined next to each other, so one pass is
  // enough.
  std::sort(asks.begin(), asks.end(), [](const PfAsk& a, const PfAsk& b) {
    return a.slot != b.slot ? a.slot < b.slot : a.first < b.first;
  });
  const int shift = PfPageShift();
  for (size_t i = 0; i < asks.size();) {
    PfAsk run = asks[i];
    size_t j = i + 1;
    // With a gap of 6, asks for pages 10-12 and 19-20 become one run 10-20, since 19 <= 12 + 1 +
    // 6; a second ask starting at page 20 would stay separate.
    for (; j < asks.size() && asks[j].slot == run.slot && asks[j].sys == run.sys &&
           asks[j].first <= run.last + 1 + kPfAskGap;
         j++) {
      // The maximum matters when an ask lies inside the run: 12-13 after 10-30 must not shorten
      // it.
      run.last = std::max(run.last, asks[j].last);
    }
    i = j;
    // A file closed since its ask, or reopened as another system file, is
    // left to its reads.
    PooledFile* slot = pool != nullptr ? SlotsGet(pool->slots, run.slot) : nullptr;
    if (slot == nullptr || slot->name == nullptr || slot->sys == 0 || slot->sys != run.sys) continue;
    readahead(UioFd(slot->sys), run.first << shift, static_cast<size_t>((run.last - run.first + 1) << shift));
    probe->requests++;
    // Keys are built as in PfProbeMissed, the slot number from bit 40 up and the page below. The
    // gap pages become known as well, because the request covers them.
    const uint64_t tag = uint64_t{run.slot} << 40;
    for (int64_t p = run.first; p <= run.last; p++) probe->known.insert(tag | static_cast<uint64_t>(p));
  }
  // Asks skipped above are dropped too. Their pages did not enter `known` here, so a later read
  // can ask for them again.
  asks.clear();
  probe->asked.clear();
}

PfProbe* PfProbing(Gsv* gsv) {
  FilePool* pool = Get(gsv);
  return pool != nullptr ? pool->probe : nullptr;
}

namespace {

// Whether the page cache holds every page of [from, from + length) of the
// open file `fd` (cachestat: asking reads nothing and moves no readahead
// state). True where the system cannot say.
bool PageCacheHolds(int fd, int64_t from, int64_t length, int64_t pages) {
#if !defined(__NR_cachestat) && defined(__linux__)
#define __NR_cachestat 451  // the same on every architecture; older headers lack it
#endif
#ifdef __NR_cachestat
  // The two records follow the kernel's layout for cachestat: a 64-bit offset and length in, five
  // 64-bit counters out.
  struct {
    uint64_t off, len;
  } range{static_cast<uint64_t>(from), static_cast<uint64_t>(length)};
  struct {
    uint64_t nr_cache, nr_dirty, nr_writeback, nr_evicted, nr_recently_evicted;
  } stat{};
  // A refusal, for example from a kernel without the call, counts as held, so the caller simply
  // makes the read.
  if (syscall(__NR_cachestat, fd, &range, &stat, 0) != 0) return true;
  return stat.nr_cache >= static_cast<uint64_t>(pages);
#else
  (void)fd, (void)from, (void)length, (void)pages;
  return true;
#endif
}

}  // namespace

bool PfProbeMissed(Gsv* gsv, PooledFile* slot, int64_t position, int64_t count) {
  PfProbe* probe = PfProbing(gsv);
  if (probe == nullptr || slot->sys == 0 || count <= 0) return false;
  if (probe->missed) return true;
  // Bytes past the end of the file have no pages to wait for; a read wholly beyond it is not a
  // miss.
  const int64_t end = std::min(position + count, slot->file.disk_size);
  if (end <= position) return false;
  const int shift = PfPageShift();
  const int64_t first = position >> shift;
  // The last page is that of the last byte, not of `end`. With 4096-byte pages, 200 bytes at 4000
  // reach byte 4199 and so cover pages 0 and 1.
  const int64_t last = (end - 1) >> shift;
  const uint64_t tag = uint64_t{slot->slot} << 40;
  bool known = true;
  bool asked = true;  // every page not known is asked for already
  for (int64_t p = first; p <= last; p++) {
    const uint64_t key = tag | static_cast<uint64_t>(p);
    if (probe->known.count(key) != 0) continue;
    known = false;
    if (probe->asked.count(key) == 0) asked = false;
  }
  if (known) return false;
  // The page cache is consulted only if some page is neither known nor asked for. When it holds
  // the range, the pages are remembered as known, which saves the system call next time; otherwise
  // the whole range is queued. If the missing pages were all asked for already, the read still
  // counts as a miss but adds no request.
  if (!asked) {
    const int fd = UioFd(slot->sys);
    if (PageCacheHolds(fd, first << shift, (last - first + 1) << shift, last - first + 1)) {
      for (int64_t p = first; p <= last; p++) probe->known.insert(tag | static_cast<uint64_t>(p));
      return false;
    }
    probe->asks.push_back(PfAsk{slot->slot, slot->sys, first, last});
    for (int64_t p = first; p <= last; p++) probe->asked.insert(tag | static_cast<uint64_t>(p));
  }
  probe->missed = true;
  probe->misses++;
  return true;
}

PooledFile* PfSlot(Gsv* gsv, FioHandle handle) {
  FilePool* pool = Get(gsv);
  if (pool == nullptr) return nullptr;
  if (((handle & kFioDeviceMask) >> kFioDeviceShift) != kFioDevPool) return nullptr;
  PooledFile* s = SlotsGet(pool->slots, handle & kFioOwnMask);
  // A slot without a name is free, so a handle whose slot was released yields null.
  return (s != nullptr && s->name != nullptr) ? s : nullptr;
}

PooledFile* PfLookup(Gsv* gsv, const char* name, uint16_t hash) {
  FilePool* pool = Get(gsv);
  for (PooledFile* s = pool->names[hash & 0xFF]; s != nullptr; s = s->hash_next) {
    // The low byte of the hash picks one of 256 buckets; comparing all 16 bits first avoids most
    // string comparisons within a chain.
    if (s->name_hash == hash && std::strcmp(s->name, name) == 0) return s;
  }
  return nullptr;
}

void PfHashInsert(Gsv* gsv, PooledFile* slot) {
  FilePool* pool = Get(gsv);
  PooledFile** bucket = &pool->names[slot->name_hash & 0xFF];
  slot->hash_next = *bucket;
  *bucket = slot;
}

void PfHashRemove(Gsv* gsv, PooledFile* slot) {
  FilePool* pool = Get(gsv);
  for (PooledFile** p = &pool->names[slot->name_hash & 0xFF]; *p != nullptr; p = &(*p)->hash_next) {
    if (*p == slot) {
      *p = slot->hash_next;
      slot->hash_next = nullptr;
      return;
    }
  }
}

PooledFile* PfSlotNew(Gsv* gsv) {
  FilePool* pool = Get(gsv);
  uint32_t index = 0;
  PooledFile* s = pool != nullptr ? SlotsNew(gsv, pool->slots, &index) : nullptr;
  // The handle packs the slot number below the device number, so a number wider than kFioOwnMask
  // cannot be used and the slot goes straight back.
  if (s == nullptr || index > kFioOwnMask) {
    if (s != nullptr) SlotsRelease(pool->slots, s, index);
    MSG_push(gsv, kMsgError, kMsgNoPoolSlot);
    return nullptr;
  }
  // While a slot is in use this field holds its own number; while it is free, SlotsRelease keeps
  // the next free number there.
  s->slot = index;
  s->file.pooled = true;
  s->file.handle = (static_cast<uint32_t>(kFioDevPool) << kFioDeviceShift) | index;
  s->sys_position = -1;
  return s;
}

// The system file must be closed and the slot taken off its hash chain beforehand: the memset
// wipes the links while its neighbours would still point here. An entry left among the closing
// candidates is harmless, because its score is now 0.
void PfSlotFree(Gsv* gsv, PooledFile* slot) {
  FilePool* pool = Get(gsv);
  HEAP_freeif(gsv, slot->name);
  uint32_t index = slot->slot;
  std::memset(static_cast<void*>(slot), 0, sizeof(PooledFile));
  SlotsRelease(pool->slots, slot, index);
}

// Closes only the system file, writing out unsaved changes first. The slot and its handle stay
// valid, and PfReopen can open the file again.
int PfUnpool(Gsv* gsv, FioHandle handle) {
  PooledFile* s = PfSlot(gsv, handle);
  if (s == nullptr || s->sys == 0) return 0;
  if (s->dirty) {
    FIO_sync(gsv, s->sys, kSyncWrite);
    s->dirty = false;
  }
  return PfCloseSys(gsv, s);
}

int PfOpenCount(Gsv* gsv) {
  FilePool* pool = Get(gsv);
  return pool != nullptr ? pool->open : 0;
}

int PfLimit(Gsv* gsv) {
  FilePool* pool = Get(gsv);
  return pool != nullptr ? pool->limit : 0;
}

const char* DlfdHandleName(Gsv* gsv, FioHandle handle) {
  // The text lies in a shared buffer, the pool's or this thread's fallback, so the next call
  // overwrites it and callers must copy what they want to keep.
  static thread_local char fallback[kPoolNameBuffer];
  FilePool* pool = Get(gsv);
  char* text = pool != nullptr ? pool->text : fallback;
  // The cache and member bits are masked off because PfSlot expects only the device and slot
  // number. A member handle is then shown as the file's name with the member number, such as
  // `name[3]`.
  PooledFile* s = PfSlot(gsv, handle & ~(kFioCacheBit | kFioVdirBit | kFioVdirCachedBit | kFioMemberMask));
  if (s != nullptr) {
    if (handle & kFioVdirBit) {
      STR_sprintf(gsv, text, kPoolNameBuffer, "%s[%d]", s->name,
                  static_cast<int>((handle & kFioMemberMask) >> kFioMemberShift));
    } else {
      STR_sprintf(gsv, text, kPoolNameBuffer, "%s", s->name);
    }
  } else {
    STR_sprintf(gsv, text, kPoolNameBuffer, "0x%lX", handle);
  }
  return text;
}
