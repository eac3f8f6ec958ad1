// Progress of a collection's work, reported to the application's status
// callback while a job runs.
#ifndef FULLTEXT_COLLECTION_COLL_PROGRESS_H_
#define FULLTEXT_COLLECTION_COLL_PROGRESS_H_

#include <cstdint>

#include "fulltext/collection/coll.h"

// Record types of the status callback.
inline constexpr uint16_t kCollRecordProgress = 0x0400;
inline constexpr uint16_t kCollRecordKeyList = 0x0200;

// The progress record (zero-filled; its first 16 bytes are those of the
// key-list record).
struct CollProgressRecord {
  uint16_t size;     // sizeof(CollProgressRecord)
  uint16_t version;  // 0x0120
  void* session;
  Coll* collection;
  uint16_t reserved;
  uint16_t type;  // kCollRecordProgress
  int32_t zero[3];
  int32_t status;     // 0 adding, 2 deleting, 3 merging, 4 cleaning, 5 backup, 6 purge, 7 words
  int32_t phase;      // 0 start, 1 under way, 2 end
  uint16_t progress;  // tenths of a percent
  uint8_t zero2[10];
  uint16_t key_count;  // key-list records
  uint16_t zero3;
  const char* const* keys;
};

// A zero-filled record of `type` for the collection's status callback, and
// its sending (the callback's answer; 0 without a callback).
CollProgressRecord CollRecordMake(Coll* coll, uint16_t type);
long CollRecordSend(Coll* coll, CollProgressRecord* record);

// Sends a progress record when the collection has a status callback that
// asks for progress: 0, or -2 when the callback answers -2.
int CollProgress(Coll* coll, int32_t status, int32_t phase, int32_t percent);

#endif  // FULLTEXT_COLLECTION_COLL_PROGRESS_H_
