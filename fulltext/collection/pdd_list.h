// The collection's partition list: names of partitions and directory
// revisions, and the sweep that keeps the newest revisions fresh.
#ifndef FULLTEXT_COLLECTION_PDD_LIST_H_
#define FULLTEXT_COLLECTION_PDD_LIST_H_

#include <cstdint>

#include "fulltext/collection/coll.h"

inline constexpr int kPddNumberSpan = 100000000;  // numbered names wrap after 99999999

// "%s/%8.8ld" of the partitions' folder and the number, into buffer (256
// bytes), or a task heap copy when buffer is null.
char* PartPathName(Coll* coll, int32_t number, char* buffer);
// The last path component without extension read as a number.
int32_t PartNumberOf(const char* path);
// The newest and the next numbered "????????.pdd" of a directory folder.
int PddLatestName(Gsv* gsv, const char* folder, char* out);
int PddNextName(Gsv* gsv, const char* folder, char* out);
// Whether the current directory's file time differs from the loaded one.
bool PddChanged(Coll* coll);
// Whether number d is checked by the sweep with current number c and K kept.
bool PddSweepChecks(int32_t current, int32_t keep, int32_t d);
// Touches the newest directory revisions; one that cannot be touched is
// removed, except the current one, which fails the sweep.
int PddSweep(Coll* coll);

struct Part;

// One listed partition, in directory order.
struct PddEntry {
  PddEntry* next;
  int32_t number;      // the partition file name read as a number
  uint32_t first_id;   // collection offset plus the stored first id, then the partition's
  Part* part;          // registered partition, or null until opened
  int64_t table_time;  // document table's modification time (ns) when opened
  uint16_t count;
  uint8_t busy;  // kept out of merge candidates
  char* path;    // single-file and path-only collections only
};

inline constexpr uint16_t kPddEventSize = 56;
inline constexpr uint16_t kPddEventChanged = 0x0800;

// The record sent to the collection's status callback when its partitions
// changed.
struct PddEventRecord {
  uint16_t size;     // sizeof(PddEventRecord)
  uint16_t version;  // 0x0120
  void* session;
  Coll* collection;
  uint16_t reserved;
  uint16_t event;  // 0x0800
  uint8_t rest[28];
};

inline PddEntry* PddEntries(Coll* coll) { return static_cast<PddEntry*>(coll->partition_list); }

// 0 in step, 1 or 2 the state file's mark, 3 the list could not be loaded.
int PddRefresh(Coll* coll);
void PddRelease(Coll* coll);
int PddOpen(Coll* coll);
void PddClose(Coll* coll);
// Reads the open directory table into a new list. 0 or -2.
int PddRead(Coll* coll, PddEntry** out);
// Merges `fresh` (taken over) with the current list, which it replaces.
int PddMerge(Coll* coll, PddEntry* fresh, int refresh);
void PddListFree(Coll* coll, PddEntry* list);
int PddEntryOpen(Coll* coll, PddEntry* entry);
int PddWriteNew(Coll* coll, int verbose, int increment);
int PddCommit(Coll* coll, int verbose, int increment);
int PddReplace(Coll* coll, const char* new_path, const char* const* old_paths);
int PddAppend(Coll* coll, const char* const* paths);
int PddRemove(Coll* coll, const char* const* paths);
int PddTouchAll(Coll* coll);
void PddDump(Coll* coll);
// Marks the open searches over the collection stale, through the hook the
// search layer installs.
using CollSearchHook = void (*)(Coll* coll);
void CollSetSearchHook(CollSearchHook hook);
void CollNotifyChanged(Coll* coll);
// Drops everything loaded of the collection's partitions.
int CollUnload(Coll* coll, int also_unlink);
// Fills the session slots served by the partition list.
void PddFillSessionServices(SessionServices* services);

#endif  // FULLTEXT_COLLECTION_PDD_LIST_H_
