/*
 * Keeps several named members inside one container file and serves them through a driver as if
 * each were a file. A member handle combines the container's handle with a directory index; reads
 * and writes take it apart, get the header block and find the entry. A member lies either in one
 * piece, where FixedBase gives its start, or in scattered blocks, which Mapper finds through
 * numbers in the header and in index blocks. Operations that change the directory work on a
 * Directory and put it back with HeaderPut, while plain reads share decoded headers kept for each
 * thread. VdirInstall registers the driver together with VdirMapBlocks.
 */
#include "fulltext/storage/vdir.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "fulltext/runtime/block_cache.h"
#include "fulltext/runtime/fio_driver.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"

namespace {

constexpr int kMapOnStack = 100;  // block lists up to this length live on the stack
// A bit in the access argument of VdirOpen: a missing member still gives -2, but no message is
// pushed.
constexpr int kQuietMissing = 0x8000;
// VdirSetMode takes this value, like -1, to mean that the argument changes nothing.
constexpr int kFlagNone = 0xFFFF;
// VdirEmpty carries at most this many leading bytes of the "$$$" member over into the emptied
// container.
constexpr int kDollarHeadBytes = 256;

const char* NameOf(Gsv* gsv, FioHandle handle) { return DlfdHandleName(gsv, handle); }

// Undoes the shift made by VdirMemberOf. The result is not checked here, so callers compare it
// with the header's count before they index entries.
int MemberIndex(FioHandle member) { return static_cast<int>((member & kFioMemberMask) >> kFioMemberShift); }

// The header of a container, read for one operation and put back after it.
struct Directory {
  FioHandle container = 0;
  VdirHeader header;
  // The bound for block numbers. It has to grow with the file, or Mapper would refuse a block that
  // was just appended.
  int64_t file_size = 0;
  // HeaderPut writes nothing unless this is set, so code that edits the header must set it too.
  bool changed = false;
};

// Decodes and checks a header block read from a container of `file_size`
// bytes: -32481 when it is not a container's or its directory names data
// outside the file.
int HeaderDecode(Gsv* gsv, FioHandle container, const uint8_t* block, int64_t file_size, VdirHeader* header) {
  if (VdirDecode(block, header) != 0 || file_size < kVdirBlock) {
    return MSG_push(gsv, kMsgError, kMsgVdirNotContainer, NameOf(gsv, container));
  }
  for (int i = 0; i < header->count; i++) {
    const VdirEntry& e = header->entries[i];
    // A first name byte of 0 marks a free entry; its other fields may be stale and are not
    // checked.
    if (e.name[0] == 0) continue;
    bool bad = e.size >= kVdirLimit;
    if (header->kind == kVdirPacked) {
      // A packed member with data starts on a block boundary and not at 0, where the header lies.
      // An empty one may have any offset. The sum is taken in 64 bits so that offset plus size
      // cannot wrap.
      bad = bad || (e.size > 0 &&
                    (e.offset % kVdirBlock != 0 || e.offset == 0 || int64_t{e.offset} + e.size > file_size));
    } else if (e.slots[0] == kVdirContiguous) {
      // A contiguous run is valid only in a kVdirMapped2 container and needs a start block other
      // than 0. Numbers of scattered blocks are not checked here; Mapper checks each one as it
      // uses it.
      bad = bad || header->kind != kVdirMapped2 || e.slots[1] == 0 ||
            int64_t{e.slots[1]} * kVdirBlock + e.size > file_size;
    }
    if (bad) return MSG_push(gsv, kMsgError, kMsgVdirNotContainer, NameOf(gsv, container));
  }
  return 0;
}

// Reads and checks the header: -32485 when it cannot be read, -32481 when it
// is not a container's or its directory names data outside the file.
int HeaderGet(Gsv* gsv, FioHandle container, Directory* dir) {
  dir->container = container;
  dir->changed = false;
  uint8_t block[kVdirBlock];
  if (FIO_read(gsv, container, 0, kVdirBlock, block) != kVdirBlock) {
    return MSG_push(gsv, kMsgError, kMsgVdirHeaderRead, NameOf(gsv, container));
  }
  dir->file_size = FIO_size(gsv, container);
  return HeaderDecode(gsv, container, block, dir->file_size, &dir->header);
}

// The last headers a thread decoded for reads, each with the block it came
// from and its container's size. A decoded header depends on those alone,
// so a read that finds the same block and size takes it from here: the
// block is still read for every operation, and any change to it or to the
// size decodes it again. Kept by container, so that a search that reads
// from many containers in turn decodes each once: the container only says
// where a read looks.
struct ReadHeader {
  bool valid = false;
  int64_t file_size = 0;
  uint8_t block[kVdirBlock];
  VdirHeader header;
};
constexpr size_t kReadHeaders = 64;
// Each thread has its own table, so no lock is needed. The pointer HeaderGetForRead gives out
// leads into it and holds only until a later call on the same thread decodes another header into
// that slot.
thread_local std::unique_ptr<ReadHeader[]> t_read_headers;

// HeaderGet for a read: the checked header, decoded once for the same block.
int HeaderGetForRead(Gsv* gsv, FioHandle container, const VdirHeader** out, int64_t* file_size) {
  const int64_t size = FIO_size(gsv, container);
  // The block cache's own bytes of the block, loaded there if need be: a
  // header is read for every read of a member. Taken before any other call
  // into the cache; where the cache has none, the read.
  static_assert(kVdirBlock == kCacheBlockSize, "the header is one cache block");
  uint8_t copy[kVdirBlock];
  const uint8_t* block = CacheBlockBytes(gsv, container, 0, true);
  if (block == nullptr) {
    if (FIO_read(gsv, container, 0, kVdirBlock, copy) != kVdirBlock) {
      return MSG_push(gsv, kMsgError, kMsgVdirHeaderRead, NameOf(gsv, container));
    }
    block = copy;
  }
  if (t_read_headers == nullptr) t_read_headers = std::make_unique<ReadHeader[]>(kReadHeaders);
  // The upper half of the 64-bit product picks the slot. Two containers that fall on the same slot
  // replace each other there, which costs a new decode but gives no wrong header.
  ReadHeader& kept = t_read_headers[(uint64_t{container} * 0x9E3779B97F4A7C15ull >> 32) % kReadHeaders];
  if (!kept.valid || kept.file_size != size || std::memcmp(kept.block, block, kVdirBlock) != 0) {
    // Cleared before decoding, so a header that fails the checks leaves an unusable slot and the
    // next read decodes again.
    kept.valid = false;
    std::memcpy(kept.block, block, kVdirBlock);
    const int r = HeaderDecode(gsv, container, kept.block, size, &kept.header);
    if (r != 0) return r;
    kept.file_size = size;
    kept.valid = true;
  }
  *out = &kept.header;
  *file_size = size;
  return 0;
}

// The flag is cleared only after a full write, so after a failure the change still counts as
// pending.
int HeaderPut(Gsv* gsv, Directory* dir) {
  if (!dir->changed) return 0;
  uint8_t block[kVdirBlock];
  VdirEncode(dir->header, block);
  if (FIO_write(gsv, dir->container, 0, kVdirBlock, block) != kVdirBlock) {
    return MSG_push(gsv, kMsgError, kMsgVdirHeaderWrite, NameOf(gsv, dir->container));
  }
  dir->changed = false;
  return 0;
}

// The marker in slot 0 counts only for kVdirMapped2; in other mapped containers slot 0 is an
// ordinary block number.
bool Contiguous(const VdirHeader& header, const VdirEntry& e) {
  return header.kind == kVdirMapped2 && e.slots[0] == kVdirContiguous;
}

// Where a member that lies in one piece (any member of a packed container,
// or one in a single contiguous run) starts in its container: true with
// *base; false for a member in scattered blocks.
bool FixedBase(const VdirHeader& header, const VdirEntry& e, int64_t* base) {
  // A packed entry stores a byte offset, a contiguous one a block number in slot 1, so only the
  // second is multiplied by the block size.
  if (header.kind == kVdirPacked) {
    *base = e.offset;
    return true;
  }
  if (Contiguous(header, e)) {
    *base = int64_t{e.slots[1]} * kVdirBlock;
    return true;
  }
  return false;
}

// Appends one zeroed block to the container; its number in *out.
int VdirBlockAlloc(Gsv* gsv, Directory* dir, uint16_t* out) {
  // The size is asked for anew, and the one held in dir serves only when that fails.
  int64_t size = FIO_size(gsv, dir->container);
  if (size < 0) size = dir->file_size;
  // Rounded up, so the new block does not share space with a partial tail. A file of two blocks
  // and one byte gives number 3 and grows to four blocks.
  int64_t number = (size + kVdirBlock - 1) / kVdirBlock;
  int64_t grown = (number + 1) * kVdirBlock;
  if (grown >= kVdirLimit) {
    return MSG_push(gsv, kMsgError, kMsgVdirNoBlocks, NameOf(gsv, dir->container), kVdirMaxBlocks);
  }
  if (FIO_setsize(gsv, dir->container, grown, kSizeAbsolute) < grown) {
    return MSG_push(gsv, kMsgError, kMsgVdirNotExtended, NameOf(gsv, dir->container), size);
  }
  // Raised before the number is handed out, because Slot and VdirIndirect compare it with this
  // size straight away.
  dir->file_size = grown;
  *out = static_cast<uint16_t>(number);
  return 0;
}

// Maps member blocks of one entry to container blocks, keeping the index
// block last read (and writing it back when changed).
class Mapper {
 public:
  // `narrow`: a read of one or two blocks, which takes the index entries it
  // needs one by one instead of loading whole index blocks.
  Mapper(Gsv* gsv, Directory* dir, int index, bool write, bool narrow = false)
      : gsv_(gsv), dir_(dir), index_(index), write_(write), narrow_(narrow && !write) {}
  // Covers callers that leave early. A failure cannot be returned from here, so VdirMapRange and
  // MapPieces call Flush themselves when the mapping went well.
  ~Mapper() { Flush(); }

  // Container block of member block `b` (0: none, reads as zeros).
  int VdirMapBlock(int64_t b, uint16_t* out) {
    VdirEntry& e = dir_->header.entries[index_];
    *out = 0;
    // A contiguous run needs no lookup and allocates nothing: member block 4 of a run that starts
    // at block 10 is container block 14.
    if (Contiguous(dir_->header, e)) {
      int64_t n = e.slots[1] + b;
      if (n >= kVdirMaxBlocks) return Beyond();
      *out = static_cast<uint16_t>(n);
      return 0;
    }
    if (b < kVdirDirectSlots) return Slot(&e.slots[b], out);
    if (b < kVdirFirstDouble) {
      // One level of index blocks. With k = kVdirIndexEntries + 2 the second index slot is used,
      // and entry 2 within that block.
      int64_t k = b - kVdirDirectSlots;
      uint16_t index_block = 0;
      int r = Slot(&e.slots[kVdirDirectSlots + k / kVdirIndexEntries], &index_block);
      // A missing index block means that its whole range is missing; *out is already 0, so the
      // caller sees a hole. When writing, Slot has allocated it and this happens only on errors.
      if (r != 0 || index_block == 0) return r;
      return VdirIndirect(index_block, static_cast<int>(k % kVdirIndexEntries), out);
    }
    // Two levels: the double block names index blocks, and those name the data blocks. The
    // quotient of k picks the entry in the first, the remainder the entry in the second.
    int64_t k = b - kVdirFirstDouble;
    if (k / kVdirIndexEntries >= kVdirIndexEntries) return Beyond();
    uint16_t double_block = 0, index_block = 0;
    int r = Slot(&e.slots[kVdirDoubleSlot], &double_block);
    if (r != 0 || double_block == 0) return r;
    // Both lookups share the one buffer, so without narrow reads the double block and the index
    // block displace each other on each call in this range.
    r = VdirIndirect(double_block, static_cast<int>(k / kVdirIndexEntries), &index_block);
    if (r != 0 || index_block == 0) return r;
    return VdirIndirect(index_block, static_cast<int>(k % kVdirIndexEntries), out);
  }

  // The flag falls before the write, so a failure is reported once and the destructor does not try
  // again.
  int Flush() {
    if (!dirty_) return 0;
    dirty_ = false;
    if (FIO_write(gsv_, dir_->container, int64_t{loaded_} * kVdirBlock, kVdirBlock, block_) != kVdirBlock) {
      return MSG_push(gsv_, kMsgError, kMsgVdirWriteFail, NameOf(gsv_, dir_->container));
    }
    return 0;
  }

 private:
  int Beyond() { return MSG_push(gsv_, kMsgError, kMsgVdirBeyondLimit, NameOf(gsv_, dir_->container)); }

  // A block number stored in the header, allocated when missing and writing.
  int Slot(uint16_t* slot, uint16_t* out) {
    // The slot lies in the header held in memory, so a new number reaches the file only through
    // the changed flag and a later HeaderPut.
    if (*slot == 0 && write_) {
      int r = VdirBlockAlloc(gsv_, dir_, slot);
      if (r != 0) return r;
      dir_->changed = true;
    }
    // Zero passes as a missing block; any other number must name a block that starts inside the
    // file.
    if (*slot >= kVdirMaxBlocks || (*slot != 0 && int64_t{*slot} * kVdirBlock >= dir_->file_size))
      return Beyond();
    *out = *slot;
    return 0;
  }

  // Entry `entry` of index block `block`.
  int VdirIndirect(uint16_t block, int entry, uint16_t* out) {
    // Reads just the two bytes of the entry and leaves the buffer alone. Bytes past the end of the
    // file count as 0, so a short read gives a missing block or a number without its high byte.
    if (narrow_) {
      uint8_t p[2] = {0, 0};
      int64_t got = FIO_read(gsv_, dir_->container, int64_t{block} * kVdirBlock + 2 * entry, 2, p);
      if (got < 0) return MSG_push(gsv_, kMsgError, kMsgVdirReadFail, NameOf(gsv_, dir_->container));
      if (got < 2) p[1] = 0;
      if (got < 1) p[0] = 0;
      // Numbers are stored low byte first: bytes 0x34 0x12 give 0x1234.
      uint16_t n = static_cast<uint16_t>(p[0] | p[1] << 8);
      if (n >= kVdirMaxBlocks || (n != 0 && int64_t{n} * kVdirBlock >= dir_->file_size)) return Beyond();
      *out = n;
      return 0;
    }
    if (loaded_ != block) {
      // The buffer may hold new entries of another index block, which would be lost if it were
      // overwritten first.
      int r = Flush();
      if (r != 0) return r;
      int64_t got = FIO_read(gsv_, dir_->container, int64_t{block} * kVdirBlock, kVdirBlock, block_);
      if (got < 0) return MSG_push(gsv_, kMsgError, kMsgVdirReadFail, NameOf(gsv_, dir_->container));
      // Whatever the read did not deliver is cleared, so those entries read as missing and not as
      // leftovers of the block loaded before.
      std::memset(block_ + got, 0, static_cast<size_t>(kVdirBlock - got));
      loaded_ = block;
    }
    uint8_t* p = block_ + 2 * entry;
    uint16_t n = static_cast<uint16_t>(p[0] | p[1] << 8);
    // The new number goes into the buffer only; it reaches the file with Flush, either when
    // another index block is loaded or at the end.
    if (n == 0 && write_) {
      int r = VdirBlockAlloc(gsv_, dir_, &n);
      if (r != 0) return r;
      p[0] = static_cast<uint8_t>(n);
      p[1] = static_cast<uint8_t>(n >> 8);
      dirty_ = true;
    }
    if (n >= kVdirMaxBlocks || (n != 0 && int64_t{n} * kVdirBlock >= dir_->file_size)) return Beyond();
    *out = n;
    return 0;
  }

  Gsv* gsv_;
  Directory* dir_;
  int index_;
  bool write_;
  bool narrow_;
  // 0 means that nothing is loaded. That cannot clash with a real index block, since block 0 is
  // the header and callers stop at a number of 0.
  uint16_t loaded_ = 0;
  bool dirty_ = false;
  uint8_t block_[kVdirBlock];
};

// The container blocks of member blocks [first, first + n).
class BlockList {
 public:
  // Entries on the stack start out undefined; VdirMapRange sets each one, and after a failed
  // mapping the list must not be used.
  explicit BlockList(int64_t n) : n_(n) {
    if (n > kMapOnStack) heap_.resize(static_cast<size_t>(n));
  }
  uint16_t& operator[](int64_t i) { return n_ > kMapOnStack ? heap_[static_cast<size_t>(i)] : stack_[i]; }

 private:
  int64_t n_;
  uint16_t stack_[kMapOnStack];
  std::vector<uint16_t> heap_;
};

int VdirMapRange(Gsv* gsv, Directory* dir, int index, bool write, int64_t position, int64_t length,
                 BlockList* out) {
  if (position + length > kVdirLimit) {
    return MSG_push(gsv, kMsgError, kMsgVdirBeyondLimit, NameOf(gsv, dir->container));
  }
  int64_t first = position / kVdirBlock;
  // The length must be positive, as the last byte decides the last block. A length of 2 at
  // position kVdirBlock - 1 touches blocks 0 and 1.
  int64_t last = (position + length - 1) / kVdirBlock;
  // A difference below 2 means one or two blocks, where reading single entries moves less than
  // loading a whole index block.
  Mapper map(gsv, dir, index, write, last - first < 2);
  for (int64_t b = first; b <= last; b++) {
    int r = map.VdirMapBlock(b, &(*out)[b - first]);
    if (r != 0) return r;
  }
  // Flushed here and not left to the destructor, so that a failed write reaches the caller.
  return map.Flush();
}

// The directory entry of a member handle, or -2 when it was removed.
int EntryOf(Gsv* gsv, FioHandle member, Directory* dir, VdirEntry** out) {
  int r = HeaderGet(gsv, VdirContainerOf(member), dir);
  if (r != 0) return r;
  int index = MemberIndex(member);
  // No message is pushed for a removed member; VdirSync relies on telling -2 from other errors.
  if (index >= dir->header.count || dir->header.entries[index].name[0] == 0) return -2;
  *out = &dir->header.entries[index];
  return 0;
}

// Reads or writes [position, position + count) of a member, `count` > 0.
int64_t Transfer(Gsv* gsv, FioHandle member, int64_t position, int64_t count, uint8_t* buffer, bool write) {
  // Writes work on a freshly read header, reads on the kept one. Scattered blocks are mapped
  // first, then the header is put back, and only then is the data moved.
  Directory dir;
  VdirEntry* e;
  int r = 0;
  if (write) {
    r = EntryOf(gsv, member, &dir, &e);
    if (r != 0) return r;
  } else {
    // A read changes no header: a member at one place in the container is
    // read from the kept one, any other through a copy of it.
    const VdirHeader* header = nullptr;
    int64_t file_size = 0;
    r = HeaderGetForRead(gsv, VdirContainerOf(member), &header, &file_size);
    if (r != 0) return r;
    const int index = MemberIndex(member);
    if (index >= header->count || header->entries[index].name[0] == 0) return -2;
    const VdirEntry& kept = header->entries[index];
    int64_t base = 0;
    if (FixedBase(*header, kept, &base)) {
      if (position >= kept.size) return 0;
      count = std::min<int64_t>(count, kept.size - position);
      return CacheReadForMember(gsv, VdirContainerOf(member), base + position, count, buffer);
    }
    // Mapper works on a Directory it may change, while the kept header has to stay equal to the
    // block it was decoded from.
    dir.container = VdirContainerOf(member);
    dir.header = *header;
    dir.file_size = file_size;
    dir.changed = false;
    e = &dir.header.entries[index];
  }
  FioHandle box = dir.container;
  int64_t base = 0;
  bool fixed = FixedBase(dir.header, *e, &base);
  // What follows a member stored in one piece may belong to another, so it can be overwritten
  // within its size but not extended.
  if (write && fixed && position + count > e->size) {
    return MSG_push(gsv, kMsgError, kMsgVdirNoGrow, e->name, NameOf(gsv, box));
  }
  if (!write) {
    if (position >= e->size) return 0;
    count = std::min<int64_t>(count, e->size - position);
  }
  if (fixed) {
    return write ? FIO_write(gsv, box, base + position, count, buffer)
                 : CacheReadForMember(gsv, box, base + position, count, buffer);
  }
  if (position + count > kVdirLimit) return MSG_push(gsv, kMsgError, kMsgVdirBeyondLimit, NameOf(gsv, box));
  const int64_t first = position / kVdirBlock;
  const int64_t nblocks = (position + count - 1) / kVdirBlock - first + 1;
  BlockList blocks(nblocks);
  r = VdirMapRange(gsv, &dir, MemberIndex(member), write, position, count, &blocks);
  // The size grows only when the whole range was mapped.
  if (write && position + count > e->size && r == 0) {
    e->size = static_cast<uint32_t>(position + count);
    dir.changed = true;
  }
  // Put back even after a failed mapping, so blocks allocated before the failure stay recorded in
  // their slots.
  int put = HeaderPut(gsv, &dir);
  if (r != 0) return r;
  if (put != 0) return put;
  int64_t done = 0;
  // Neighbouring blocks are moved with one call. Blocks 7, 8, 9, 0, 0, 12 make three runs: three
  // blocks in one transfer, two blocks of zeros, then one block.
  for (int64_t i = 0; i < nblocks;) {
    // A run of consecutive container blocks, or of missing ones.
    int64_t j = i + 1;
    if (blocks[i] != 0) {
      while (j < nblocks && blocks[j] == blocks[j - 1] + 1) j++;
    } else {
      while (j < nblocks && blocks[j] == 0) j++;
    }
    // The first and last runs are cut to the requested range. With B as the block size, position
    // B/2 and count 2B touch three blocks; if they are consecutive, start is B/2 and n is 2B.
    int64_t start = std::max(position, (first + i) * kVdirBlock);
    int64_t n = std::min(position + count, (first + j) * kVdirBlock) - start;
    if (blocks[i] == 0) {
      if (write) break;
      std::memset(buffer + done, 0, static_cast<size_t>(n));
    } else {
      int64_t at = int64_t{blocks[i]} * kVdirBlock + (start - (first + i) * kVdirBlock);
      int64_t moved = write ? FIO_write(gsv, box, at, n, buffer + done)
                            : CacheReadForMember(gsv, box, at, n, buffer + done);
      // An error is returned only if nothing has been moved yet; otherwise the caller gets the
      // bytes done so far, as with a short transfer.
      if (moved < 0) return done > 0 ? done : moved;
      if (moved < n) return done + moved;
    }
    done += n;
    i = j;
  }
  return done;
}

int VdirOpen(Gsv* gsv, const FioDriver*, int, FioHandle* out, const char* name, int access, int mode,
             const FioAttr* attrs) {
  *out = 0;
  // The container's handle comes in through the attribute list, and without it there is nothing to
  // open.
  int at = FIO_attr(attrs, kFioAttrContainer);
  if (at < 0 || name == nullptr) return -2;
  FioHandle box = static_cast<FioHandle>(attrs[at].value);
  const bool write = (access & kFioAccessMask) != kFioRead;
  const bool quiet = (access & kQuietMissing) != 0;
  const size_t length = std::strlen(name);
  auto missing = [&]() {
    if (!quiet) MSG_push(gsv, kMsgError, kMsgVdirNoMember, name, NameOf(gsv, box));
    return -2;
  };
  int64_t size = FIO_size(gsv, box);
  // A file too short for a header becomes an empty container when opened for writing: one
  // zero-filled block with the magic at its start, which HeaderGet below reads back like any
  // other.
  if (size < kVdirBlock) {
    if (!write) return missing();
    static const uint8_t kMagic1[4] = {0x74, 0x57, 0x62, 0x63};
    if (FIO_setsize(gsv, box, kVdirBlock, kSizeAbsolute | kSizeZeroFill) < kVdirBlock ||
        FIO_write(gsv, box, 0, 4, kMagic1) != 4) {
      return MSG_push(gsv, kMsgError, kMsgVdirHeaderWrite, NameOf(gsv, box)), -2;
    }
  }
  Directory dir;
  if (HeaderGet(gsv, box, &dir) != 0) return -2;
  int index = -1;
  // Names have at most three characters, so a longer one skips the search. Lengths are compared as
  // well, or "ab" would match "abc".
  for (int i = 0; i < dir.header.count && length <= 3; i++) {
    const VdirEntry& e = dir.header.entries[i];
    if (e.name[0] != 0 && strnlen(e.name, 4) == length && std::memcmp(e.name, name, length) == 0) {
      index = i;
      break;
    }
  }
  // A packed container gets no new members here; asking for an unknown name in one ends as
  // missing.
  if (index < 0 && write && dir.header.kind != kVdirPacked) {
    if (length == 0 || length > 3) return missing();
    for (int i = 0; i < dir.header.count; i++) {
      VdirEntry& e = dir.header.entries[i];
      if (e.name[0] != 0) continue;
      // The entry of a removed member keeps its old slots, so it is cleared whole and the new
      // member starts without blocks.
      std::memset(&e, 0, sizeof e);
      std::memcpy(e.name, name, length);
      dir.changed = true;
      index = i;
      break;
    }
    if (index < 0) return -2;  // all 16 entries in use
  }
  if (index < 0) return missing();
  VdirEntry& e = dir.header.entries[index];
  // Only the size is reset. The slots stay, so later writes reuse the blocks. Packed and
  // contiguous members keep their size, because they could not grow back.
  if ((access & kFioAccessMask) == kFioCreate && e.size != 0 && dir.header.kind != kVdirPacked &&
      !Contiguous(dir.header, e)) {
    e.size = 0;
    dir.changed = true;
  }
  const bool truncated = (access & kFioAccessMask) == kFioCreate && e.size == 0;
  FioHandle member = VdirMemberOf(box, index);
  CacheFile* f;
  if (gsv->cache != nullptr && CacheFindHandle(gsv, member, &f) == 0) {
    // Every open of a cached member counts: the handles are one and the same.
    f->users++;
    // A logical size ahead of the directory's is kept, unless the member was just created or
    // truncated.
    f->logical_size = truncated ? 0 : std::max<int64_t>(f->logical_size, e.size);
    f->disk_size = e.size;
  } else if (mode & kFioModeCached) {
    f = gsv->cache != nullptr ? CacheEntryNew(gsv) : nullptr;
    if (f == nullptr) {
      // The directory change is still written, although the open itself fails.
      HeaderPut(gsv, &dir);
      return MSG_push(gsv, kMsgError, kMsgVdirNoMemory), -2;
    }
    f->handle = member;
    f->member = true;
    f->mode = mode;
    f->users = 1;
    f->logical_size = f->disk_size = e.size;
    CacheFileInsert(gsv, f);
  }
  if (HeaderPut(gsv, &dir) != 0) return -2;
  *out = member;
  return 0;
}

// The cache entry goes with its last user. The container is not touched, and a member without a
// cache entry needs no work.
int VdirClose(Gsv* gsv, const FioDriver*, FioHandle member) {
  CacheFile* f;
  if (gsv->cache != nullptr && CacheFindHandle(gsv, member, &f) == 0) {
    if (f->users > 0) f->users--;
    if (f->users == 0) CacheEntryFree(gsv, f);
  }
  return 0;
}

int64_t VdirRead(Gsv* gsv, const FioDriver*, FioHandle member, int64_t position, int64_t count,
                 void* buffer) {
  // Transfer needs a positive count, since it derives the last block from position + count - 1.
  if (count <= 0 || position < 0) return 0;
  return Transfer(gsv, member, position, count, static_cast<uint8_t*>(buffer), false);
}

int64_t VdirWrite(Gsv* gsv, const FioDriver*, FioHandle member, int64_t position, int64_t count,
                  const void* buffer) {
  if (count <= 0 || position < 0) return 0;
  return Transfer(gsv, member, position, count, static_cast<uint8_t*>(const_cast<void*>(buffer)), true);
}

// Fills the part that could not be read with zeros and adds the full count to the total, so a read
// past the member's end still counts as complete. Errors leave the total unchanged.
int VdirReadAcc(Gsv* gsv, const FioDriver* d, FioHandle member, int64_t* total, int64_t position,
                int64_t count, void* buffer) {
  int64_t got = VdirRead(gsv, d, member, position, count, buffer);
  if (got < 0) return static_cast<int>(got);
  if (got < count && count > 0)
    std::memset(static_cast<uint8_t*>(buffer) + got, 0, static_cast<size_t>(count - got));
  *total += std::max<int64_t>(count, 0);
  return 0;
}

// Whether a list is translated in one pass: more than one piece, each on a
// block boundary and at most one block long.
bool OnePass(const FioRange* ranges, int count) {
  if (count <= 1) return false;
  for (int i = 0; i < count; i++) {
    // MapPieces turns each piece into exactly one container position, so a piece may not cross a
    // block boundary.
    if (ranges[i].position < 0 || ranges[i].position % kVdirBlock != 0 || ranges[i].length > kVdirBlock ||
        ranges[i].length <= 0) {
      return false;
    }
  }
  return true;
}

// Translates whole-block pieces of a member into container positions in
// place. Reads drop pieces of missing blocks (zero-filled) and pieces past
// the member's end; *kept receives the pieces left. Writes allocate blocks and
// raise the member's size to `grow_to` (or the end of the last piece).
int MapPieces(Gsv* gsv, FioHandle member, FioRange* ranges, int count, bool write, int64_t grow_to,
              int* kept) {
  Directory dir;
  VdirEntry* e;
  int r = EntryOf(gsv, member, &dir, &e);
  if (r != 0) return r;
  int index = MemberIndex(member);
  int64_t base = 0;
  bool fixed = FixedBase(dir.header, *e, &base);
  int64_t end = 0;
  int n = 0;
  // One mapper serves the whole list, so neighbouring pieces find their index block already
  // loaded.
  Mapper map(gsv, &dir, index, write);
  for (int i = 0; i < count && r == 0; i++) {
    FioRange piece = ranges[i];
    auto* buffer = static_cast<uint8_t*>(piece.buffer != nullptr ? piece.buffer : piece.buffer2);
    // The part past the member's end is zeroed and cut off. For a member of 10 bytes a first piece
    // of one block keeps 10; a piece that starts past the end keeps nothing and is dropped.
    if (!write && piece.position + piece.length > e->size) {
      int64_t keep = std::max<int64_t>(0, e->size - piece.position);
      std::memset(buffer + keep, 0, static_cast<size_t>(piece.length - keep));
      piece.length = keep;
      if (keep == 0) continue;
    }
    end = std::max(end, piece.position + piece.length);
    if (fixed) {
      if (write && piece.position + piece.length > e->size) {
        r = MSG_push(gsv, kMsgError, kMsgVdirNoGrow, e->name, NameOf(gsv, dir.container));
        break;
      }
      piece.position += base;
    } else {
      if (piece.position + piece.length > kVdirLimit) {
        r = MSG_push(gsv, kMsgError, kMsgVdirBeyondLimit, NameOf(gsv, dir.container));
        break;
      }
      uint16_t block;
      r = map.VdirMapBlock(piece.position / kVdirBlock, &block);
      if (r != 0) break;
      if (block == 0) {
        std::memset(buffer, 0, static_cast<size_t>(piece.length));
        continue;
      }
      piece.position = int64_t{block} * kVdirBlock;
    }
    // n never runs ahead of i, so closing the gaps in place overwrites no piece that is still to
    // be read.
    ranges[n++] = piece;
  }
  if (r == 0) r = map.Flush();
  if (r == 0 && write && !fixed) {
    // The last piece may be a whole block while the member ends inside it. With end at two blocks
    // and grow_to at one block plus 100 bytes, the size becomes the latter. It is raised but not
    // lowered.
    int64_t size = grow_to >= 0 ? std::min(grow_to, end) : end;
    if (size > e->size) {
      e->size = static_cast<uint32_t>(size);
      dir.changed = true;
    }
  }
  int put = HeaderPut(gsv, &dir);
  *kept = n;
  return r != 0 ? r : put;
}

// Works on a copy, because MapPieces changes positions and closes gaps. If no piece is left, the
// buffers were already filled with zeros and the container need not be read.
int VdirReadList(Gsv* gsv, const FioDriver* d, FioHandle member, FioRange* ranges, int count) {
  if (!OnePass(ranges, count)) return CmpReadList(gsv, d, member, ranges, count);
  std::vector<FioRange> list(ranges, ranges + count);
  int kept;
  int r = MapPieces(gsv, member, list.data(), count, false, -1, &kept);
  if (r != 0) return -2;
  return kept == 0 ? 0 : FIO_readlist(gsv, VdirContainerOf(member), list.data(), kept);
}

// The positions are again changed in a copy. The directory and index blocks are updated before the
// data is written.
int VdirWriteList(Gsv* gsv, const FioDriver* d, FioHandle member, FioRange* ranges, int count) {
  if (!OnePass(ranges, count)) return CmpWriteList(gsv, d, member, ranges, count);
  std::vector<FioRange> list(ranges, ranges + count);
  int kept;
  int r = MapPieces(gsv, member, list.data(), count, true, -1, &kept);
  if (r != 0) return -2;
  return kept == 0 ? 0 : FIO_writev(gsv, VdirContainerOf(member), list.data(), kept);
}

// A member that was removed and a header that cannot be used both give 0, so 0 does not prove an
// empty member.
int64_t VdirSize(Gsv* gsv, const FioDriver*, FioHandle member) {
  const VdirHeader* header = nullptr;
  int64_t file_size = 0;
  if (HeaderGetForRead(gsv, VdirContainerOf(member), &header, &file_size) != 0) return 0;
  const int index = MemberIndex(member);
  if (index >= header->count || header->entries[index].name[0] == 0) return 0;
  return header->entries[index].size;
}

// The mode bits belong to the member's own cache entry, which must exist. The access change goes
// to the container and so concerns its other members as well.
int VdirSetMode(Gsv* gsv, const FioDriver*, FioHandle member, int access, int mode_bits, int set) {
  if (mode_bits != -1 && mode_bits != kFlagNone) {
    CacheFile* f;
    if (gsv->cache == nullptr || CacheFindHandle(gsv, member, &f) != 0) return -2;
    if (set) {
      f->mode |= mode_bits;
    } else {
      f->mode &= ~mode_bits;
    }
  }
  if (access != -1 && access != kFlagNone) {
    int r = FIO_setmode(gsv, VdirContainerOf(member), access, -1, set);
    return r == kMsgNoOperation ? 0 : r;
  }
  return 0;
}

int VdirSync(Gsv* gsv, const FioDriver*, FioHandle member, int flags) {
  if (!(flags & (kSyncEmpty | kSyncReread | kSyncDelete))) return 0;
  Directory dir;
  VdirEntry* e;
  int r = EntryOf(gsv, member, &dir, &e);
  if (r == -2 && (flags & kSyncDelete)) return 0;  // removed already
  if (r != 0) return r;
  // With several flags set, emptying comes before rereading, and rereading before removal.
  if (flags & kSyncEmpty) {
    if (dir.header.kind == kVdirPacked) {
      return MSG_push(gsv, kMsgError, kMsgVdirNoTruncate, e->name, NameOf(gsv, dir.container));
    }
    // Only the size falls to 0; the block numbers stay in the entry for later writes.
    e->size = 0;
    dir.changed = true;
  } else if (flags & kSyncReread) {
    return 0;
  } else {
    if (dir.header.kind == kVdirPacked) {
      return MSG_push(gsv, kMsgError, kMsgVdirNoRemove, e->name, NameOf(gsv, dir.container));
    }
    // Clearing the name is what frees the entry. Handles that carry its index then get -2 from
    // EntryOf until the entry is used again.
    std::memset(e->name, 0, sizeof e->name);
    e->size = 0;
    dir.changed = true;
  }
  return HeaderPut(gsv, &dir);
}

// Rounds up and leaves a boundary as it is: one block plus one byte gives two blocks, exactly two
// blocks stay two.
int64_t NextBoundary(int64_t at) { return (at + kVdirBlock - 1) / kVdirBlock * kVdirBlock; }

// Copies `size` bytes of `from` into the container at `at` in pieces.
int CopyInto(Gsv* gsv, FioHandle from, FioHandle box, int64_t at, int64_t size, uint8_t* buffer) {
  // Returns a message number without pushing it, because the callers add the name and release the
  // buffer. The buffer must hold kVdirCopyPiece bytes. A size of 0 copies nothing and succeeds.
  for (int64_t done = 0; done < size;) {
    int64_t n = std::min<int64_t>(kVdirCopyPiece, size - done);
    if (FIO_read(gsv, from, done, n, buffer) != n) return kMsgVdirReadFail;
    if (FIO_write(gsv, box, at + done, n, buffer) != n) return kMsgVdirWriteFail;
    done += n;
  }
  return 0;
}

}  // namespace

// The entries are matched by position with the members of FioDriver, so their order must follow
// that type; a null marks an operation without a handler here.
const FioDriver kVdirDriver = {
    "VDIR",       VdirOpen,      VdirClose, VdirRead, VdirWrite, VdirRead,    VdirWrite, nullptr, nullptr,
    VdirReadList, VdirWriteList, VdirSize,  nullptr,  nullptr,   VdirSetMode, VdirSync,  nullptr, VdirReadAcc,
};

// Calling it again does nothing while this driver is the one in place.
void VdirInstall() {
  if (FIO_container() != &kVdirDriver) FIO_setcontainer(&kVdirDriver, VdirMapBlocks);
}

// Tells where a member stored in one piece lies, so a caller can address the container directly.
// False covers scattered, removed and unreadable members alike; *container and *size are set only
// on true.
bool VdirMemberSpan(Gsv* gsv, FioHandle member, FioHandle* container, int64_t* base, int64_t* size) {
  const VdirHeader* header = nullptr;
  int64_t file_size = 0;
  if ((member & kFioVdirBit) == 0) return false;
  // This is a probe, so message levels are switched off around the header read and restored before
  // the result is looked at.
  const uint16_t levels = MSG_setlevels(gsv, 0);
  const int r = HeaderGetForRead(gsv, VdirContainerOf(member), &header, &file_size);
  MSG_setlevels(gsv, levels);
  if (r != 0) return false;
  const int index = MemberIndex(member);
  if (index >= header->count || header->entries[index].name[0] == 0) return false;
  const VdirEntry& e = header->entries[index];
  if (!FixedBase(*header, e, base)) return false;
  *container = VdirContainerOf(member);
  *size = e.size;
  return true;
}

// Undoes VdirMemberOf. kFioCacheBit on a member handle speaks for the member, so the container's
// own bit travels in kFioVdirCachedBit and is moved back here.
FioHandle VdirContainerOf(FioHandle member) {
  FioHandle h = member & ~(kFioMemberMask | kFioVdirBit | kFioVdirCachedBit | kFioCacheBit);
  if (member & kFioVdirCachedBit) h |= kFioCacheBit;
  return h;
}

// The container's cache bit is moved aside and not copied, so the result has kFioCacheBit clear.
// VdirOpen stores cache entries under this form of the handle.
FioHandle VdirMemberOf(FioHandle container, int index) {
  FioHandle h = (container & ~(kFioCacheBit | kFioMemberMask)) | kFioVdirBit |
                (static_cast<uint32_t>(index) << kFioMemberShift);
  if (container & kFioCacheBit) h |= kFioVdirCachedBit;
  return h;
}

int VdirMapBlocks(Gsv* gsv, FioHandle member, FioRange* ranges, int count) {
  for (int i = 0; i < count; i++) {
    // The list is checked as a whole first, so a result of 1 means that no position was changed
    // and no block allocated.
    if (ranges[i].position % kVdirBlock != 0 || ranges[i].length > kVdirBlock) return 1;
  }
  int64_t grow_to = -1;
  CacheFile* f;
  // The cache knows the real end of the member, so padding in its last block does not count
  // towards the size. Without a cache entry the end of the last piece is used.
  if (gsv->cache != nullptr && CacheFindHandle(gsv, member & ~kFioCacheBit, &f) == 0)
    grow_to = f->logical_size;
  int kept;
  // Mapping for a write allocates missing blocks and drops no piece, so on success kept equals
  // count and the caller's list stays complete.
  if (MapPieces(gsv, member & ~kFioCacheBit, ranges, count, true, grow_to, &kept) != 0) return -2;
  return 0;
}

// A file shorter than four bytes counts as no container and not as an error.
int VdirTestMagic(Gsv* gsv, FioHandle file) {
  uint8_t magic[4];
  return FIO_read(gsv, file, 0, 4, magic) == 4 && VdirKind(magic) != kVdirNone ? 1 : 0;
}

// Writes a packed container into target, with the members of source one after another, or an empty
// one when source is 0. The first failure ends the copying, and its message is pushed at the end.
int VdirPack(Gsv* gsv, FioHandle target, FioHandle source) {
  Directory out;
  out.container = target;
  VdirHeaderInit(&out.header, kVdirPacked);
  out.changed = true;
  FioHandle named = source != 0 ? source : target;
  int failure = 0;
  if (source != 0) {
    uint8_t block[kVdirBlock];
    VdirHeader in;
    if (FIO_read(gsv, source, 0, kVdirBlock, block) != kVdirBlock) {
      failure = kMsgVdirReadFail;
    } else if (VdirDecode(block, &in) != 0) {
      failure = kMsgVdirNotContainer;
    }
    auto* buffer = failure == 0
                       ? static_cast<uint8_t*>(HEAP_alloc(gsv, gsv->heap, kVdirCopyPiece, kColourDefault))
                       : nullptr;
    if (failure == 0 && buffer == nullptr) failure = kMsgVdirNoMemory;
    int64_t at = kVdirBlock;
    int next = 0;
    // The failure test comes first, because the decoded header can be used only if the steps above
    // succeeded.
    for (int i = 0; failure == 0 && i < in.count; i++) {
      if (in.entries[i].name[0] == 0) continue;
      if (next == kVdirPackedEntries) {
        failure = kMsgVdirFull;
        break;
      }
      FioAttr attrs[2] = {{kFioAttrContainer, source}, {0, 0}};
      FioHandle m;
      // Members are read through this driver, so scattered blocks arrive in order and holes as
      // zeros, whatever kind the source is.
      if (FIO_open(gsv, kFioFlagVdir | kFioFlagCache, &m, in.entries[i].name, kFioRead, 0, attrs) != 0) {
        failure = kMsgVdirPackOpen;
        break;
      }
      int64_t size = FIO_size(gsv, m);
      VdirEntry& e = out.header.entries[next++];
      std::memcpy(e.name, in.entries[i].name, 4);
      e.size = static_cast<uint32_t>(std::max<int64_t>(size, 0));
      // An empty member takes no space and gets offset 0, which HeaderDecode accepts only for size
      // 0.
      e.offset = size > 0 ? static_cast<uint32_t>(at) : 0;
      if (size < 0) {
        failure = kMsgVdirReadFail;
      } else if (at + size >= kVdirLimit) {
        failure = kMsgVdirBeyondLimit;
      } else {
        failure = CopyInto(gsv, m, target, at, size, buffer);
      }
      FIO_close(gsv, m, 0);
      // The next member starts on a boundary, as HeaderDecode demands. With B as the block size, a
      // member of B + 10 bytes at B is followed by one at 3B.
      if (size > 0) at = NextBoundary(at + size);
    }
    if (buffer != nullptr) HEAP_free(gsv, gsv->heap, buffer);
  }
  // The directory is written last, once the data it names is in place.
  if (failure == 0) {
    uint8_t block[kVdirBlock];
    VdirEncode(out.header, block);
    if (FIO_write(gsv, target, 0, kVdirBlock, block) != kVdirBlock) failure = kMsgVdirWriteFail;
  }
  // The message for missing memory takes no name, unlike the others.
  if (failure == kMsgVdirNoMemory) return MSG_push(gsv, kMsgError, failure);
  if (failure != 0) return MSG_push(gsv, kMsgError, failure, NameOf(gsv, named));
  return 0;
}

// Adds a file as a new member behind the existing data of a packed container. Returns 1 and
// changes nothing when the name is already there.
int VdirAppend(Gsv* gsv, FioHandle container, FioHandle file, const char* name) {
  uint8_t block[kVdirBlock];
  VdirHeader h;
  int64_t got = FIO_read(gsv, container, 0, kVdirBlock, block);
  if (got != kVdirBlock) return MSG_push(gsv, kMsgError, kMsgVdirReadFail, NameOf(gsv, container));
  if (VdirDecode(block, &h) != 0 || h.kind != kVdirPacked) {
    return MSG_push(gsv, kMsgError, kMsgVdirNotContainer, NameOf(gsv, container));
  }
  size_t length = strnlen(name, 4);
  if (length == 0 || length > 3)
    return MSG_push(gsv, kMsgError, kMsgVdirNoMember, name, NameOf(gsv, container));
  int free_entry = -1;
  // The scan goes on after a free entry is found, because the same name may still follow.
  for (int i = 0; i < h.count; i++) {
    const VdirEntry& e = h.entries[i];
    if (e.name[0] == 0) {
      if (free_entry < 0) free_entry = i;
    } else if (strnlen(e.name, 4) == length && std::memcmp(e.name, name, length) == 0) {
      return 1;
    }
  }
  if (free_entry < 0) return MSG_push(gsv, kMsgError, kMsgVdirFull, NameOf(gsv, container));
  int64_t size = FIO_size(gsv, file);
  // Starts behind the header at least, and on a block boundary even if the last member ends inside
  // a block.
  int64_t at = NextBoundary(std::max<int64_t>(FIO_size(gsv, container), kVdirBlock));
  if (size < 0) return MSG_push(gsv, kMsgError, kMsgVdirReadFail, NameOf(gsv, container));
  if (at + size >= kVdirLimit) return MSG_push(gsv, kMsgError, kMsgVdirBeyondLimit, NameOf(gsv, container));
  auto* buffer = static_cast<uint8_t*>(HEAP_alloc(gsv, gsv->heap, kVdirCopyPiece, kColourDefault));
  if (buffer == nullptr) return MSG_push(gsv, kMsgError, kMsgVdirNoMemory);
  // Data goes in before the directory, so if the copy fails the old directory still stands and
  // names none of the new bytes.
  int failure = CopyInto(gsv, file, container, at, size, buffer);
  HEAP_free(gsv, gsv->heap, buffer);
  if (failure != 0) return MSG_push(gsv, kMsgError, failure, NameOf(gsv, container));
  VdirEntry& e = h.entries[free_entry];
  std::memset(&e, 0, sizeof e);
  std::memcpy(e.name, name, length);
  e.size = static_cast<uint32_t>(size);
  e.offset = size > 0 ? static_cast<uint32_t>(at) : 0;
  VdirEncode(h, block);
  if (FIO_write(gsv, container, 0, kVdirBlock, block) != kVdirBlock) {
    return MSG_push(gsv, kMsgError, kMsgVdirWriteFail, NameOf(gsv, container));
  }
  return 0;
}

// Drops the contents of a kVdirMapped container but keeps the member names at their places, so
// handles made before still lead to the same entries. The start of "$$$" survives as well.
int VdirEmpty(Gsv* gsv, FioHandle container) {
  Directory dir;
  int r = HeaderGet(gsv, container, &dir);
  if (r != 0) return r;
  if (dir.header.kind != kVdirMapped)
    return MSG_push(gsv, kMsgError, kMsgVdirNotEmptiable, NameOf(gsv, container));
  int dollar = -1;
  uint8_t head[kDollarHeadBytes] = {};
  int64_t head_size = 0;
  for (int i = 0; i < dir.header.count; i++) {
    const VdirEntry& e = dir.header.entries[i];
    // Comparing four characters includes the terminator, so only the exact name matches. The head
    // is saved now, because the block that holds it is about to go.
    if (dollar < 0 && std::strncmp(e.name, "$$$", 4) == 0 && e.slots[0] != 0) {
      dollar = i;
      head_size = std::min<int64_t>(e.size, kDollarHeadBytes);
      if (FIO_read(gsv, container, int64_t{e.slots[0]} * kVdirBlock, head_size, head) != head_size) {
        return MSG_push(gsv, kMsgError, kMsgVdirReadFail, NameOf(gsv, container));
      }
    }
    CacheFile* f;
    if (e.name[0] != 0 && gsv->cache != nullptr &&
        CacheFindHandle(gsv, VdirMemberOf(container, i), &f) == 0) {
      CacheFlushFile(gsv, f, -1, kCrFree | kCrDrop);
      f->logical_size = f->disk_size = 0;
    }
  }
  VdirHeader kept = dir.header;
  VdirHeaderInit(&dir.header, kVdirMapped);
  dir.changed = true;
  if (HeaderPut(gsv, &dir) != 0) return kMsgVdirHeaderWrite;
  FIO_sync(gsv, container, kSyncEmpty | kSyncClose | kSyncDrop);
  // HeaderPut has just cleared the flag; unless it is set again, the second write after the file
  // is cut back would be skipped.
  dir.changed = true;
  if (FIO_setsize(gsv, container, kVdirBlock, kSizeAbsolute | kSizeZeroFill) < kVdirBlock ||
      HeaderPut(gsv, &dir) != 0) {
    return MSG_push(gsv, kMsgError, kMsgVdirHeaderWrite, NameOf(gsv, container));
  }
  // VdirBlockAlloc and later checks need the size of the shortened file, not the one read at the
  // start.
  dir.file_size = std::max<int64_t>(FIO_size(gsv, container), kVdirBlock);
  // Only names are copied back, each to its old index; sizes and slots stay at their initial
  // values.
  for (int i = 0; i < kept.count; i++) std::memcpy(dir.header.entries[i].name, kept.entries[i].name, 4);
  if (dollar >= 0 && head_size > 0) {
    VdirEntry& e = dir.header.entries[dollar];
    // With the file cut to the header alone, this yields block 1.
    r = VdirBlockAlloc(gsv, &dir, &e.slots[0]);
    if (r != 0) return r;
    if (FIO_write(gsv, container, int64_t{e.slots[0]} * kVdirBlock, head_size, head) != head_size) {
      return MSG_push(gsv, kMsgError, kMsgVdirWriteFail, NameOf(gsv, container));
    }
    e.size = static_cast<uint32_t>(head_size);
  }
  dir.changed = true;
  if (HeaderPut(gsv, &dir) != 0) return kMsgVdirHeaderWrite;
  CacheFile* f;
  for (int i = 0; i < kept.count; i++) {
    if (gsv->cache != nullptr && CacheFindHandle(gsv, VdirMemberOf(container, i), &f) == 0) {
      // Brings cached members in line with the new directory: the saved head length for "$$$", 0
      // for the others.
      f->logical_size = f->disk_size = dir.header.entries[i].size;
    }
  }
  r = FIO_sync(gsv, container, kSyncWrite | kSyncClose);
  return r == kMsgNoOperation ? 0 : r;
}

// Lists the members in directory order without gaps, so positions in the listing need not match
// member indices. The caller releases the result with VdirListFree.
int VdirList(Gsv* gsv, FioHandle container, VdirListing** out) {
  *out = nullptr;
  Directory dir;
  int r = HeaderGet(gsv, container, &dir);
  if (r != 0) return r;
  auto* list = static_cast<VdirListing*>(HEAP_alloc(gsv, gsv->heap, sizeof(VdirListing), kColourDefault));
  if (list == nullptr) return MSG_push(gsv, kMsgError, kMsgVdirNoMemory);
  std::memset(list, 0, sizeof *list);
  list->kind = dir.header.kind;
  for (int i = 0; i < dir.header.count; i++) {
    const VdirEntry& e = dir.header.entries[i];
    if (e.name[0] == 0) continue;
    int n = list->count++;
    std::memcpy(list->storage[n], e.name, 4);
    list->storage[n][3] = 0;
    // Names point into the listing's own storage. One release frees everything, and a plain copy
    // of the struct would still point into the first one.
    list->names[n] = list->storage[n];
    list->sizes[n] = e.size;
    if (dir.header.kind == kVdirPacked) {
      list->offsets[n] = e.offset;
    } else {
      // For scattered blocks this is just the place of the first block, and 0 when that block is
      // missing; the rest may lie elsewhere.
      uint16_t first = Contiguous(dir.header, e) ? e.slots[1] : e.slots[0];
      list->offsets[n] = uint32_t{first} * kVdirBlock;
    }
  }
  *out = list;
  return 0;
}

// A null listing is accepted, so the result of a failed VdirList can be passed in.
int VdirListFree(Gsv* gsv, VdirListing* listing) {
  if (listing != nullptr) HEAP_free(gsv, gsv->heap, listing);
  return 0;
}
