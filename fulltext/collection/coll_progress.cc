#include "fulltext/collection/coll_progress.h"

#include "fulltext/runtime/api_objects.h"

int CollProgress(Coll* coll, int32_t status, int32_t phase, int32_t percent) {
  if (coll == nullptr || coll->status_callback == nullptr || !(coll->notify_mask & kCollRecordProgress)) return 0;
  CollProgressRecord record{};
  record.size = sizeof(CollProgressRecord);
  record.version = 0x0120;
  record.session = coll->session;
  record.collection = coll;
  record.type = kCollRecordProgress;
  record.status = status;
  record.phase = phase;
  record.progress = static_cast<uint16_t>(percent * 10);
  const long answer = API_invoke(coll->task, 8, coll->status_callback, reinterpret_cast<intptr_t>(&record),
                                 reinterpret_cast<intptr_t>(coll->status_context), 0, 0, 0);
  return static_cast<int16_t>(answer) == -2 ? -2 : 0;
}
