// The partition record: one registered partition of the session's partition
// set (fulltext/collection/part_set.h), with its up to four open tables, its
// document count and its document-id ranges.
//
// The record is defined here because the document-list kinds of the storage
// kernel hand partition records out (`GetPart`) and the generic table driver
// embeds one; the partition set that makes, registers and frees records is
// the collection layer's. A record lives in the task heap (colour 55).
#ifndef FULLTEXT_STORAGE_PART_H_
#define FULLTEXT_STORAGE_PART_H_

#include <cstdint>

struct SdbTable;

inline constexpr int kColourPart = 55;

// Presence bits of the four tables.
inline constexpr uint8_t kPartHasDocs = 0x01;    // document table, "ddd"
inline constexpr uint8_t kPartHasWords = 0x02;   // word index, "did"
inline constexpr uint8_t kPartHasSystem = 0x04;  // system topic index, "sid"
inline constexpr uint8_t kPartHasUser = 0x08;    // user topic index, "uid"

// Open flags: every table of the partition is opened for reading only.
inline constexpr uint8_t kPartReadOnly = 0x08;

// States.
inline constexpr uint8_t kPartReady = 0;
inline constexpr uint8_t kPartFailed = 2;

struct Part {
  uint32_t base;  // first internal document number of the block, 0 none
  // Document-id ranges: pairs {first id, count} of 32-bit words ended by a
  // first id of 0. Owned (task heap) when `ranges_owned`, else the caller's.
  uint32_t* ranges;
  void* owner;              // the collection, or null
  char* name;               // last path component without extension
  char* path;               // base path; `name` and `path` share one block
  SdbTable* docs;           // "ddd"
  SdbTable* words;          // "did"
  SdbTable* system_topics;  // "sid"
  SdbTable* user_topics;    // "uid"
  uint16_t handle;          // slot in the set's handle table; 0 names none
  uint16_t count;           // documents (rows)
  int32_t number;           // partition number
  int32_t sequence;         // position in the set's order
  Part* hash_link;          // chaining in the set's table by path
  uint16_t path_hash;
  uint8_t state;       // kPartReady or kPartFailed
  uint8_t open_flags;  // kPartReadOnly
  uint8_t presence;    // kPartHas... bits
  uint8_t ranges_owned;
  uint8_t index_loaded;  // the document index was looked for (ranges may stay null)
};

#endif  // FULLTEXT_STORAGE_PART_H_
