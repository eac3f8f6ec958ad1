// The file pool: the pooled-file slots of the "VDEV" driver, and the bound on
// how many system files the task keeps open.
//
// Every distinct file name opened through device 1 has one slot, whose handle
// (0x01000000 | slot number) stays valid however often the system file behind
// it is closed and reopened. When the number of open system files reaches the
// limit (MAXFILES, default 50, 5..1,024), the least recently used one is
// closed and reopened on its next use. A slot starts with the block cache's
// record of the file (block_cache.h).
//
// Ownership: the pool (IoState::pool) owns every slot and its name copy; a
// slot lives from the first open of its name to the close of its last user.
#ifndef FULLTEXT_RUNTIME_FILE_POOL_H_
#define FULLTEXT_RUNTIME_FILE_POOL_H_

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "fulltext/runtime/block_cache.h"
#include "fulltext/runtime/fio.h"

inline constexpr int kPoolDefaultFiles = 50;
inline constexpr int kPoolMinFiles = 5;
inline constexpr int kPoolMaxFiles = 1024;
inline constexpr int kPoolCandidates = 10;
inline constexpr int kPoolNameBuckets = 256;
inline constexpr int kPoolSlotsPerChunk = 32;
inline constexpr int kPoolNameBuffer = 160;
inline constexpr int kMsgFewFiles = 17;  // "Available files (%d) less than min %d"
inline constexpr int kPoolMapAfterReads = 8;
inline constexpr int64_t kPoolMapLeast = 65536;     // smaller files are read with a system call each
inline constexpr int64_t kPoolMapReadMost = 16384;  // longer reads too
inline constexpr int64_t kPoolHeadRead = 65536;     // asked of a file open to read only at its first open

struct PooledFile {
  CacheFile file;        // file.handle is the slot's own handle; file.disk_size its size
  char* name;            // task heap copy
  FioHandle sys;         // UIO handle of the open system file, 0 when closed
  int64_t sys_position;  // where the system file's pointer stands, -1 unknown
  PooledFile* mru_prev;  // most-recently-used list of slots with an open system file
  PooledFile* mru_next;
  PooledFile* hash_next;  // name hash chain
  int32_t access;         // access word to reopen with
  uint32_t slot;          // 1-based slot number
  uint16_t last_use;      // pool clock at the last reopen or shared open
  uint16_t score;         // closing score, 0 = not a candidate
  uint16_t name_hash;
  int16_t device_flags;  // of the system file (default 2)
  bool dirty;            // written since the last sync
  // A file open to read only is read through a mapping of its system file
  // once it has served kPoolMapAfterReads reads (PfMapping); the mapping
  // goes with the system file.
  uint16_t reads;      // positioned reads since the system file opened
  bool map_failed;     // no mapping for this open of the system file
  const uint8_t* map;  // the mapping, or null
  int64_t map_size;    // bytes mapped
  uint64_t* map_seen;  // a bit for each page of the mapping a read has reached; may be null
};

struct PfSlotTable;

// A probe. While one is set (PfProbeSet), a positioned read of a plain file
// whose bytes the page cache lacks asks the device for them and fails at
// once instead of waiting: the caller learns what a step would have waited
// for, and the request is on its way. A caller with several chains of
// dependent reads to make (each read's place taken from the bytes of the one
// before, as in a word's lookup) runs each chain's next step under a probe,
// round after round: a round asks for the next read of every chain together,
// and the next round finds those bytes read or on their way. Once a step has
// missed, its further reads fail without asking (PfProbeStep starts the next
// step), so that no step waits on what it has just asked for.
//
// What a round misses is gathered and sent at the round's end (PfProbeSend):
// each request of the device costs far more than a few more pages in it, so
// the asks of one file that lie within kPfAskGap pages of each other go as
// one request, and a page two chains miss is asked for once.
struct PfAsk {
  uint32_t slot;  // the pool slot's number
  FioHandle sys;  // its system file when asked
  int64_t first;  // pages
  int64_t last;
};

struct PfProbe {
  std::unordered_set<uint64_t> known;  // (slot, page) held by the page cache, or asked for
  std::unordered_set<uint64_t> asked;  // (slot, page) asked for this round, not yet sent
  std::vector<PfAsk> asks;             // this round's asks, not yet sent
  uint32_t misses = 0;                 // reads asked for instead of made
  uint32_t requests = 0;               // requests sent for them
  bool missed = false;                 // the current step has missed
};

// Pages between two asks of one file that one request takes along rather
// than make two.
inline constexpr int64_t kPfAskGap = 6;

inline void PfProbeStep(PfProbe* probe) { probe->missed = false; }

struct FilePool {
  PfSlotTable* slots;
  PooledFile* candidates[kPoolCandidates];
  int32_t candidate_fill;
  int32_t limit;
  int32_t open;
  bool explicit_limit;
  PooledFile mru;  // sentinel of the circular list; head = mru.mru_next
  uint16_t clock;
  PooledFile** names;  // kPoolNameBuckets buckets
  char text[kPoolNameBuffer];
  PfProbe* probe;  // the caller's probe while one is set, else null
};

// 0, or -2 (a limit of 1..4 posts the Fatal message 17; negative fails).
int PfInit(Gsv* gsv, int limit);
// Closes every open system file and frees the pool; 0, or -2 when a close failed.
int PfExit(Gsv* gsv);
// Lowers the limit; 1 when the limit was given at start, -2 when n <= 4 or
// above the limit.
int PfSetMax(Gsv* gsv, int n);
// Reserves n system files for use outside the pool (negative gives them
// back). 0 or -2 (or 17 when nothing can be closed).
int DlfdMakeRoom(Gsv* gsv, int n);
// The system reported too many open files: lower the limit to open - 1 and
// close one. 0, or 17 when 6 or fewer files are open.
int PfShrink(Gsv* gsv);
// Closes the system file of the slot chosen by the closing scores; its close
// result, or 17 when nothing can be closed.
int PfCloseOne(Gsv* gsv);
// Opens the slot's system file when closed; 0 or the open's error.
int PfReopen(Gsv* gsv, PooledFile* slot, int keep_all);
int PfCloseSys(Gsv* gsv, PooledFile* slot);
// Drops the slot's mapping of its system file, if any (PfCloseSys does, and
// anything that may change the file below).
void PfUnmap(PooledFile* slot);
// Asks the device for the start of the file `name` (kPoolHeadRead bytes),
// as the first open of a file to read only through the pool does, and
// returns without waiting for it. A caller about to open several such files
// one after another asks for all their starts first: the requests are then
// in flight together, and each open finds its start read or on its way
// instead of waiting for it alone. Nothing for a name the pool holds already
// (its start was asked for at its first open) or that cannot be opened.
void PfHeadAhead(Gsv* gsv, const char* name);
// The bits of the system's page size, a power of two.
int PfPageShift();
// Sets the probe of the task's reads (null ends it); the asks of the probe
// it replaces are sent. Nothing without a pool.
void PfProbeSet(Gsv* gsv, PfProbe* probe);
// Sends the probe's gathered asks, those of one file near each other as one
// request, and counts their pages as known.
void PfProbeSend(Gsv* gsv, PfProbe* probe);
// The probe set, or null.
PfProbe* PfProbing(Gsv* gsv);
// Under a probe: true when a positioned read of `count` bytes at `position`
// of the slot's system file (a plain file, open) would wait on the device;
// it then gathers an ask for the bytes (sent by PfProbeSend). False without a probe, and where the page
// cache cannot be asked (everything counts as held).
bool PfProbeMissed(Gsv* gsv, PooledFile* slot, int64_t position, int64_t count);
// The slot of a pooled-file handle, or null.
PooledFile* PfSlot(Gsv* gsv, FioHandle handle);
PooledFile* PfLookup(Gsv* gsv, const char* name, uint16_t hash);
int PfUnpool(Gsv* gsv, FioHandle handle);
// Number of system files open through the pool, and the limit.
int PfOpenCount(Gsv* gsv);
int PfLimit(Gsv* gsv);

// Slot management of the VDEV driver.
PooledFile* PfSlotNew(Gsv* gsv);
void PfSlotFree(Gsv* gsv, PooledFile* slot);
void PfHashInsert(Gsv* gsv, PooledFile* slot);
void PfHashRemove(Gsv* gsv, PooledFile* slot);
// Marks a data operation on the slot: clears its closing score.
inline void PfTouch(PooledFile* slot) { slot->score = 0; }

#endif  // FULLTEXT_RUNTIME_FILE_POOL_H_
