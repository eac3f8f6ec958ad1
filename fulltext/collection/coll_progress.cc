/*
 * Fills and sends the records that tell an application how a collection's work is going.
 * CollProgress checks the callback and its mask first, so no record is built for a report nobody
 * asked for.
 */
#include "fulltext/collection/coll_progress.h"

#include "fulltext/runtime/api_objects.h"

CollProgressRecord CollRecordMake(Coll* coll, uint16_t type) {
  CollProgressRecord record{};
  record.size = sizeof(CollProgressRecord);
  record.version = 0x0120;
  record.session = coll->session;
  record.collection = coll;
  record.type = type;
  return record;
}

long CollRecordSend(Coll* coll, CollProgressRecord* record) {
  if (coll->status_callback == nullptr) return 0;
  return API_invoke(coll->task, 8, coll->status_callback, reinterpret_cast<intptr_t>(record),
                    reinterpret_cast<intptr_t>(coll->status_context), 0, 0, 0);
}

int CollProgress(Coll* coll, int32_t status, int32_t phase, int32_t percent) {
  if (coll == nullptr || coll->status_callback == nullptr || !(coll->notify_mask & kCollRecordProgress))
    return 0;
  CollProgressRecord record = CollRecordMake(coll, kCollRecordProgress);
  record.status = status;
  record.phase = phase;
  // Tenths of a percent: 42 is sent as 420.
  record.progress = static_cast<uint16_t>(percent * 10);
  // Only the low 16 bits of the answer are compared, and any answer but -2 counts as 0.
  return static_cast<int16_t>(CollRecordSend(coll, &record)) == -2 ? -2 : 0;
}
