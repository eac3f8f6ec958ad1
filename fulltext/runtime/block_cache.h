// The block cache: one per task, a fixed set of 1 KB buffers holding blocks
// of any number of files, in front of the driver of each file opened with
// device flag 0x40 (handle bit 30, the "Cache" driver).
//
// Replacement is by an aging score with per-file weights; write-back is lazy:
// dirty blocks reach the file below when the file is synced with flag 4 or
// closed, when they are chosen for eviction, or when the cache is freed.
// Blocks held through CacheGetBlock are never evicted until CachePutBlock
// ends the hold.
//
// Ownership: the cache (gsv->cache) owns its buffers and descriptors. A
// `CacheFile` record belongs to whoever entered it: a pooled file's slot is
// its record (file_pool.h); the container driver takes records from
// CacheEntryNew and gives them back with CacheEntryFree.
#ifndef FULLTEXT_RUNTIME_BLOCK_CACHE_H_
#define FULLTEXT_RUNTIME_BLOCK_CACHE_H_

#include <cstdint>

#include "fulltext/runtime/fio.h"

inline constexpr int kCacheBlockSize = 1024;
inline constexpr int kCacheDefaultBlocks = 1024;
inline constexpr int kCacheMinBlocks = 32;
inline constexpr int kCacheLeastBlocks = 16;     // fewer buffers: the cache does not start
inline constexpr int kCacheBlockBuckets = 4096;  // at least; a power of two that grows with the blocks
inline constexpr int kCacheFileSlots = 256;
inline constexpr int kCacheFileHookedSlots = 8;      // counts of a file's cached blocks
inline constexpr int64_t kCacheBypassWrite = 10240;  // larger writes go around the cache
inline constexpr int64_t kCacheBypassRead = 4095;    // larger reads go around (cached blocks laid over)
inline constexpr int64_t kCacheValueRead = 64;       // a read-only file's reads this long go around on a miss
inline constexpr int kCacheWriteBatch = 1024;        // ranges per write list of a flush

// Block flags (the low bits start as a copy of the file's mode word).
inline constexpr uint16_t kCbAgeShift = 0x0003;
inline constexpr uint16_t kCbSticky = 0x0010;
inline constexpr uint16_t kCbHalveDirtyAge = 0x0020;
inline constexpr uint16_t kCbFileAge4 = 0x0040;
inline constexpr uint16_t kCbDirty = 0x0100;
inline constexpr uint16_t kCbHeld = 0x0200;

// Release flags (CacheRelease, CachePutBlock).
inline constexpr int kCrFree = 1;
inline constexpr int kCrDrop = 2;
inline constexpr int kCrWrite = 4;
inline constexpr int kCrSetSticky = 0x400;
inline constexpr int kCrClearSticky = 0x800;

// Messages.
inline constexpr int kMsgCacheSync = -32497;   // (name, flags)
inline constexpr int kMsgCacheWrite = -32498;  // (name, position, written, wanted)
inline constexpr int kMsgCacheRead = -32499;   // (name, position, read, wanted)
inline constexpr int kMsgCacheHeld = -32500;
inline constexpr int kMsgCacheNoVictim = -32501;
inline constexpr int kMsgCacheNestedNoVictim = -32502;
inline constexpr int kMsgCacheNoRecord = -32503;

// A file known to the cache. For a pooled file the pooled-file slot starts
// with this record.
struct CacheFile {
  CacheFile* next;       // file hash chain
  FioHandle handle;      // handle of the file below the cache (no bit 30)
  int64_t logical_size;  // what readers see
  int64_t disk_size;     // what has been written (a pooled file's size)
  int64_t position;      // current position of the cached handle
  int32_t mode;          // mode word of the open
  uint16_t clock;        // file clock
  uint16_t users;
  bool hashed;  // in the cache's file hash
  bool pooled;  // the record is a pooled-file slot
  bool member;  // a member of a container file
  // The file's blocks in the block hash, by block number modulo
  // kCacheFileHookedSlots: a look-up where the count is 0 cannot find one.
  // A count that reaches 255 stays there.
  uint8_t hooked[kCacheFileHookedSlots];
};

struct CacheBlock {
  CacheBlock* next;  // hash bucket or free list
  CacheFile* file;
  int64_t position;  // multiple of 1,024
  uint8_t* buffer;   // 1,024 bytes
  uint32_t stamp;    // global clock
  uint16_t file_stamp;
  uint16_t score;  // hold count while held
  uint16_t flags;
  bool unhooked;  // out of the block hash
};

struct BlockCache {
  CacheBlock** buckets;  // bucket_mask + 1 chains
  uint32_t bucket_mask;
  CacheFile* files[kCacheFileSlots];
  int32_t count;
  uint32_t clock;
  int32_t free_count;
  CacheBlock* blocks;  // descriptor array
  CacheBlock* free_list;
  CacheBlock** candidates;  // count / 4 entries
  int32_t candidate_fill;
  int32_t candidate_capacity;
  int32_t nesting;       // -1 when no eviction runs
  int32_t member_loads;  // container members' block loads under way
  // Counters for tests and statistics.
  int64_t loads;   // blocks read from files below
  int64_t writes;  // write transfers to files below
};

extern const FioDriver kCacheDriver;

// Makes the cache with `count` buffers (0 = 1,024, below 32 = 32). 0, or -2
// when fewer than 16 buffers could be had (nothing is kept).
int CacheInit(Gsv* gsv, int count);
// Writes back and frees every block, then the cache.
void CacheFree(Gsv* gsv);
// Reads a cached file's bytes for the block load of a container member that
// is cached itself: from the file below with the blocks the cache holds laid
// over them, loading none, so that the member's bytes are not kept twice.
// The bytes read, or as CacheRead when no member load is under way.
int64_t CacheReadForMember(Gsv* gsv, FioHandle handle, int64_t p, int64_t n, void* buffer);
// The bytes a read of the whole block at `p` (a multiple of the block size)
// of a cached file would give, where the cache holds that block or, with
// `load`, loads it: the block's buffer itself, valid until the next call
// into the cache, with the file's position and the block's use set as that
// read sets them. Null where the handle is not cached, the file ends within
// the block, or the cache lacks it (or, loading, failed to load it: the
// message posted).
const uint8_t* CacheBlockBytes(Gsv* gsv, FioHandle handle, int64_t p, bool load = false);
// The record of a handle below the cache (bit 30 ignored), moved to the front
// of its slot; -32503 (returned, not posted) when none.
int CacheFindHandle(Gsv* gsv, FioHandle handle, CacheFile** out);
void CacheFileInsert(Gsv* gsv, CacheFile* file);
// Drops the file's blocks without writing them and unhashes the record.
void CacheFileRemove(Gsv* gsv, CacheFile* file);
// Records for files that are not pooled (container members): zeroed, owned
// by the caller until CacheEntryFree.
CacheFile* CacheEntryNew(Gsv* gsv);
void CacheEntryFree(Gsv* gsv, CacheFile* file);
// Writes back the dirty blocks of a file. keep -1: all blocks are collected;
// -2: only dirty ones, the highest staying cached. Each collected block then
// goes to CacheRelease with `flags`. 0 or -2.
int CacheFlushFile(Gsv* gsv, CacheFile* file, int keep, int flags);
// Writes the dirty blocks of every member of a container in one write list on
// the container (mapped with the container driver's block mapping). 0, 1 when
// nothing was to be written, or -2.
int CacheFlushContainer(Gsv* gsv, FioHandle container, int all);

#endif  // FULLTEXT_RUNTIME_BLOCK_CACHE_H_
