// The partition set: every partition an engine session works with,
// whichever collection it belongs to, registered once as a `Part`
// (fulltext/storage/part.h). Each registered partition owns a block of
// internal document numbers [base, base + count); blocks never overlap, so a
// document number names one partition and one row. The set also maps
// external document ids (the ranges of the partitions) to internal numbers.
//
// Lookups: by handle (the handle table), by path (a 64-bucket hash table,
// case-blind), by partition number, by sequence, by document number and by
// external id (number maps whose 32-bit value is the partition's handle; a
// handle stands for the record, whose address does not fit the maps' values).
//
// Ownership: the set (Gsv::partitions) owns every registered record, its
// name block and the ranges it copied; PartSetFree frees them all. The
// set's records and maps live in the task heap.
#ifndef FULLTEXT_COLLECTION_PART_SET_H_
#define FULLTEXT_COLLECTION_PART_SET_H_

#include <cstdint>

#include "fulltext/runtime/gsv.h"
#include "fulltext/storage/part.h"

struct HashTable;
struct HdlTab;
struct Nmap;

inline constexpr int kMsgPartNoMemory = -28608;
inline constexpr int kMsgPartMaps = -28604;  // (path, number, sequence)
inline constexpr uint32_t kPartDocLimit = 10000000;
inline constexpr int kPartTopicFlags = 18;
inline constexpr int kPartStarterQuiet = 9;  // a starter that never starts the layer

// PartFree flags.
inline constexpr int kPartFreeQuiet = 1;
inline constexpr int kPartFreeKeepIds = 2;

// The argument of PartNew; zero it, then set what is known.
struct PartDesc {
  const char* path;
  int level;         // readiness level, 0 none
  uint32_t* ranges;  // {first id, count} pairs ended by 0, or null
  uint16_t count;
  SdbTable* docs;
  SdbTable* words;
  SdbTable* system_topics;
  SdbTable* user_topics;
  int32_t number;    // 0: assign
  int32_t sequence;  // -1: assign (with a given number)
  uint32_t base;     // 0: assign
  uint8_t open_flags;
  uint8_t copy_ranges;
  uint8_t no_id_map;
  void* owner;
};

struct PartSet {
  int32_t topic_flags;   // default topic flags of PartTablesOpen
  int32_t next_number;   // next partition number and sequence, from 1
  uint32_t next_docnum;  // next internal document number
  HashTable* by_path;
  HdlTab* handles;
  Nmap* by_number;
  Nmap* by_sequence;
  Nmap* by_docnum;
  Nmap* by_id;
  uint32_t doc_limit;
  // Counted start and stop at engine level.
  int32_t started;
  int32_t uses;
  uint32_t starters;
  int32_t start_status;
};

// The init record of PartSetInit.
struct PartSetInitRecord {
  const char* directory;  // a partition directory table, "-" or null for none
  const char* patterns;   // file patterns separated by ';' or ',', or null
  const char* paths;      // NUL-separated paths ended by an empty one, or null
  uint32_t first_docnum;  // 0: 1
  uint32_t doc_limit;     // 0: 10000000
  int32_t topic_flags;
};

PartSet* PartSetOf(Gsv* gsv);
int PartSetInit(Gsv* gsv, const PartSetInitRecord* record);
int PartSetStart(Gsv* gsv, int starter);
// The layer that keeps the session's partition-name index opens the
// "part_index" directory (its path without the ".pdd") through this hook
// when the partition layer starts; null leaves the index closed.
using PartNameIndexOpenFn = int (*)(Gsv* gsv, const char* path);
void PartSetNameIndexHook(PartNameIndexOpenFn open);
void PartSetStop(Gsv* gsv);
void PartSetFree(Gsv* gsv);
int PartSetCloseTopicTables(Gsv* gsv, const PartSetInitRecord* record);
void PartSetStats(Gsv* gsv, int32_t* next, int32_t* last, uint32_t* documents, int32_t* partitions);

// 0 with the new record in *out (when out is given), or -2 with nothing left
// in the set.
int PartNew(Gsv* gsv, Part** out, const PartDesc* desc);
void PartFree(Gsv* gsv, Part* part, int flags);
// By handle; a non-zero level first makes the partition ready at that level
// (a failure gives null).
Part* PartGet(Gsv* gsv, uint32_t handle, int level);
Part* PartFind(Gsv* gsv, const char* path, int required);
// The partition with the smallest sequence above `sequence`; failing that,
// when `number` is given, the one with the largest number below it.
Part* PartSeqNext(Gsv* gsv, int32_t number, int32_t sequence);
int PartSetMapsAdd(Gsv* gsv, Part* part);
int PartSetMapsRemove(Gsv* gsv, Part* part, int report);

// The document-number map.
int PartSetDocMapNew(Gsv* gsv);
void PartSetDocMapFree(Gsv* gsv);
int PartSetDocMapAdd(Gsv* gsv, Part* part);
int PartSetDocMapRemove(Gsv* gsv, Part* part);
int PartSetDocMapLookup(Gsv* gsv, uint32_t number, Part** part, uint32_t* offset);
// Frees every partition whose base lies in [first, first + count].
int PartSetFreeRange(Gsv* gsv, uint32_t first, uint32_t count);
// The internal document number of an external id; -2 when none holds it.
int PartSetIdLookup(Gsv* gsv, uint32_t id, uint32_t* number);

#endif  // FULLTEXT_COLLECTION_PART_SET_H_
