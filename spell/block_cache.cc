/*
 * Keeps file blocks in a fixed set of slots linked as a ring by index, with the head as the most
 * recent and the slot before it as the least recent. A request first searches the ring; on a miss
 * it picks a victim, writes it back if dirty, loads or zeroes the buffer and moves the slot to the
 * front. Buffers are allocated as slots are first needed, while slot 0 gets its buffer at creation
 * and keeps it until release, so the cache can work even when memory runs out. A failed write
 * leaves the slot dirty, so the data can be written by a later attempt.
 */
#include "spell/block_cache.h"

#include <algorithm>
#include <cstring>

#include "spell/error_ring.h"
#include "spell/limits.h"
#include "spell/spell_state.h"

namespace qmspell {

// A slot keeps its place in the ring even when it is empty; prev and next are slot indexes, not
// pointers.
struct CacheSlot {
  SpellFile* file;
  uint8_t* buffer;
  long block;  // -1 when empty
  int state;   // kBlockChange set when dirty; other bits keep the request
  int priority;
  int prev, next;
};

struct BlockCache {
  CacheSlot slots[kCacheSlots];
  int head;  // most recently used
};

namespace {

// Drops the slot's identity and dirty bit without writing anything, so a dirty slot has to go
// through WriteBack first. The ring links are left alone.
void ClearSlot(CacheSlot& s, bool keep_buffer) {
  if (!keep_buffer) {
    SpellFree(s.buffer);
    s.buffer = nullptr;
  }
  s.file = nullptr;
  s.block = -1;
  s.state = 0;
  s.priority = kPriorityEmpty;
}

// Unlinks slot i and puts it at the front of the ring.
void MoveToFront(BlockCache& c, int i) {
  if (c.head == i) return;
  CacheSlot& s = c.slots[i];
  c.slots[s.prev].next = s.next;
  c.slots[s.next].prev = s.prev;
  int head = c.head;
  // Must be read after the unlinking above. With head 0 and i = 99 as the tail, slot 0's prev is
  // now 98; the earlier value would link slot 99 to itself.
  int tail = c.slots[head].prev;
  s.next = head;
  s.prev = tail;
  c.slots[tail].next = i;
  c.slots[head].prev = i;
  c.head = i;
}

// Writes a dirty slot back; false on failure (-1 at 66).
bool WriteBack(CacheSlot& s) {
  if (!(s.state & kBlockChange) || s.file == nullptr) return true;
  if (SpellFileSeek(s.block * kBlockSize, s.file) != 0 ||
      SpellFileWrite(s.buffer, kBlockSize, s.file) != static_cast<size_t>(kBlockSize)) {
    SpellErrorPost(kErrIo, kLocBlockCache);
    return false;
  }
  // Cleared after a full write has succeeded, so that a failure keeps the block marked for another
  // try.
  s.state &= ~kBlockChange;
  return true;
}

// Picks the slot for a new block of class p, walking from the least recent
// towards the most recent (skipping it); -1 when none has or gets a buffer.
int ChooseSlot(BlockCache& c, int p) {
  bool may_alloc = true;
  for (int pass = 0; pass < 2; ++pass) {
    int head = c.head;
    for (int i = c.slots[head].prev; i != head; i = c.slots[i].prev) {
      CacheSlot& s = c.slots[i];
      // The first walk skips slots of a lower class than p. If it finds nothing and p is not 0,
      // the second walk uses class 0 and so accepts user blocks as well.
      if (s.priority < p) continue;
      if (s.buffer != nullptr) return i;
      if (!may_alloc) continue;
      s.buffer = static_cast<uint8_t*>(SpellAlloc(kBlockSize));
      if (s.buffer != nullptr) return i;
      ClearSlot(s, false);
      // After one failed allocation the walk goes on, but it then accepts just slots that already
      // own a buffer.
      may_alloc = false;
    }
    // The most recently used slot is the last resort, taken when no other slot could serve.
    if (p == 0) return c.slots[head].buffer != nullptr ? head : -1;
    p = 0;
  }
  return -1;
}

}  // namespace

bool SpellBlockCacheEnsure() {
  SpellState& st = State();
  if (st.cache != nullptr) return true;
  BlockCache* c = SpellNew<BlockCache>();
  // One buffer is allocated up front, so that a cache that exists can hold at least one block.
  uint8_t* first = c == nullptr ? nullptr : static_cast<uint8_t*>(SpellAlloc(kBlockSize));
  if (first == nullptr) {
    SpellDelete(c);
    SpellErrorPost(kErrIo, kLocBlockCache);
    return false;
  }
  for (int i = 0; i < kCacheSlots; ++i) {
    CacheSlot& s = c->slots[i];
    ClearSlot(s, true);
    s.buffer = nullptr;
    s.prev = (i + kCacheSlots - 1) % kCacheSlots;
    s.next = (i + 1) % kCacheSlots;
  }
  c->slots[0].buffer = first;
  c->head = 0;
  st.cache = c;
  return true;
}

// A hit returns the cached contents as they are, even without kBlockRead; zeroing happens on a
// miss only. On a fresh cache the first miss takes slot 99, the tail, and later ones work down
// towards slot 0.
uint8_t* SpellBlockGet(long block, SpellFile* file, int request) {
  if (!SpellBlockCacheEnsure()) return nullptr;
  BlockCache& c = *State().cache;
  int p = request & kBlockPriorityMask;
  int found = -1;
  int i = c.head;
  do {
    CacheSlot& s = c.slots[i];
    if (s.file == file && s.block == block) {
      if (s.buffer == nullptr) {
        ClearSlot(s, false);
      } else {
        found = i;
      }
      break;
    }
    i = s.next;
  } while (i != c.head);

  if (found >= 0) {
    ++State().cached_reads;
  } else {
    found = ChooseSlot(c, p);
    if (found < 0) return nullptr;
    CacheSlot& s = c.slots[found];
    // The victim still carries its old file and block here, so a failed write fails the request
    // without losing its data.
    if (!WriteBack(s)) return nullptr;
    if (request & kBlockRead) {
      if (SpellFileSeek(block * kBlockSize, file) != 0 ||
          SpellFileRead(s.buffer, kBlockSize, file, '6') != static_cast<size_t>(kBlockSize)) {
        SpellErrorPost(kErrIo, kLocBlockCache);
        // The buffer may be partly overwritten, so the slot must stop answering for its old block.
        // Slot 0 keeps its buffer.
        ClearSlot(s, found == 0);
        return nullptr;
      }
    } else {
      std::memset(s.buffer, 0, kBlockSize);
    }
    s.file = file;
    s.block = block;
    s.state = request & ~kBlockChange;
  }
  CacheSlot& s = c.slots[found];
  // The dirty bit is only added, so a later request that merely reads does not cancel a pending
  // write.
  s.state |= request & kBlockChange;
  // The latest request decides the class, also on a hit, so a block can change class while cached.
  s.priority = p;
  MoveToFront(c, found);
  return s.buffer;
}

// Works on the head of the ring, so it has to follow the SpellBlockGet that marked the block, with
// no other request between.
int SpellBlockWriteHead() {
  if (State().cache == nullptr) {
    SpellErrorPost(kErrNotLoaded, kLocBlockCache);
    return 0;
  }
  BlockCache& c = *State().cache;
  CacheSlot& s = c.slots[c.head];
  if (!(s.state & kBlockChange)) {
    SpellErrorPost(kErrNotLoaded, kLocBlockCache);
    return 0;
  }
  return WriteBack(s) ? 1 : 0;
}

int SpellBlockFlush(SpellFile* file) {
  if (State().cache == nullptr) return 0;
  BlockCache& c = *State().cache;
  // Files with blocks written here, synced once all are written.
  SpellFile* written[kCacheSlots];
  int nwritten = 0;
  int head = c.head;
  int i = c.slots[head].prev;
  for (;;) {
    CacheSlot& s = c.slots[i];
    int prev = s.prev;
    if (file == nullptr || s.file == file) {
      // The file is noted before WriteBack, which clears the dirty bit tested here. A slot adds at
      // most one file, so the array cannot overflow.
      if ((s.state & kBlockChange) && s.file != nullptr &&
          std::find(written, written + nwritten, s.file) == written + nwritten)
        written[nwritten++] = s.file;
      if (!WriteBack(s)) return -1;
      if (file != nullptr) ClearSlot(s, i == 0);
    }
    if (i == head) break;
    i = prev;
  }
  for (int k = 0; k < nwritten; ++k) {
    if (SpellFileSync(written[k]) != 0) {
      SpellErrorPost(kErrIo, kLocBlockCache);
      return -1;
    }
  }
  return 0;
}

// The dirty bit and contents stay, so the next write-back goes to new_block. Lookups stop at the
// first match, so new_block must not be cached already.
int SpellBlockRenumber(SpellFile* file, long old_block, long new_block) {
  if (State().cache == nullptr) return 0;
  for (CacheSlot& s : State().cache->slots) {
    if (s.file == file && s.block == old_block && s.buffer != nullptr) {
      s.block = new_block;
      return 1;
    }
  }
  return 0;
}

int SpellBlockCacheRelease() {
  SpellState& st = State();
  if (st.cache == nullptr && !SpellBlockCacheEnsure()) return -1;
  // Everything must be on file before a buffer is freed; on failure the whole cache stays usable.
  if (SpellBlockFlush(nullptr) != 0) return -1;
  for (CacheSlot& s : st.cache->slots) SpellFree(s.buffer);
  SpellDelete(st.cache);
  st.cache = nullptr;
  return 0;
}

// Looks without moving the slot to the front, so asking does not change which block is evicted
// next.
bool SpellBlockCached(SpellFile* file, long block, bool* dirty) {
  if (State().cache == nullptr) return false;
  for (const CacheSlot& s : State().cache->slots) {
    if (s.file == file && s.block == block && s.buffer != nullptr) {
      if (dirty != nullptr) *dirty = (s.state & kBlockChange) != 0;
      return true;
    }
  }
  return false;
}

}  // namespace qmspell
