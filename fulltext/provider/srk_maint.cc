// The collection maintenance entries.
#include "fulltext/provider/srk_maint.h"

#include "fulltext/collection/coll_jobs.h"
#include "fulltext/collection/coll_lock.h"
#include "fulltext/collection/coll_maint.h"
#include "fulltext/collection/coll_open.h"
#include "fulltext/collection/part_jobs.h"
#include "fulltext/collection/pdd_list.h"
#include "fulltext/collection/work_queue.h"
#include "fulltext/provider/api_frame.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/task_hooks.h"

namespace {

// The collection handle of a record: 0, or the status that refuses it.
int CollCheckHandle(Coll* c) {
  // A handle left out and a handle that is not a live collection get different statuses.
  if (c == nullptr) return kSrkMissingArg;
  return ApiLive(c, kSrkCollection) ? 0 : kSrkBadHandle;
}

// Pushes the error and passes the status through, so a refusal can be written as one return. A
// collection without a given path is reported with an empty text in place of null.
int Refused(Gsv* gsv, Coll* c, int message, int status) {
  MSG_push(gsv, kMsgError, message, c->given_path != nullptr ? c->given_path : "");
  return status;
}

// State 2 and 4 collections take no maintenance; with `down`, neither does
// a collection marked DOWN or REPAIR. 0, or the status.
int Refusal(Gsv* gsv, Coll* c, bool down) {
  if (c->eng.state == kCollSingleFile || c->eng.state == kCollPathOnly) {
    return Refused(gsv, c, kMsgSrkCollKind, kSrkWrongCollKind);
  }
  // Tests for anything other than UP, so a new mark would be refused here as well.
  if (down && c->state_mark != kCollMarkUp) return Refused(gsv, c, kMsgSrkCollDown, kSrkCollDown);
  return 0;
}

// The session is checked before its root is used, and the record's size before the worker reads
// any field behind the header.
template <class Record, class Worker>
int16_t Entry(SrkSession* session, const Record* record, Worker&& worker) {
  if (!ApiLive(session, kSrkSession)) return kSrkBadHandle;
  if (ApiRecordCheck(record, sizeof(Record)) != 0) return kSrkBadRecord;
  return ApiRun(session->root, worker);
}

}  // namespace

int CollAssistWork(Gsv* gsv, const SrkCollectionAssistRecord* record) {
  Coll* c = record->collection;
  if (const int bad = CollCheckHandle(c)) return bad;
  if (const int refused = Refusal(gsv, c, true)) return refused;
  // This comes after the checks, so doing nothing on a collection marked DOWN still returns
  // kSrkCollDown rather than 0.
  if (record->selector == kSrkAssistNothing) return 0;
  if (record->mode == kSrkMaintQueue) {
    if (WorkWordsSubmit(c, 0) != 0) return -2;
    if (c->service_mode != kServiceOff) {
      // Reset before the notification, so whatever reacts to it already sees the cleared time.
      c->eng.last_service = 0;
      ApiStatusNotify(c->root, 0);
    }
    if (c->service_task != nullptr) TASK_signal(gsv, c->service_task, 0);
    return 0;
  }
  // The partition list is brought up to date before the word job works from this handle.
  if (PddRefresh(c) != 0) return -2;
  return JobWords(c->session, c) == 0 ? 0 : -2;
}

int CollPurgeWork(Gsv* gsv, const SrkCollectionPurgeRecord* record) {
  Coll* c = record->collection;
  if (const int bad = CollCheckHandle(c)) return bad;
  // Unlike assist and backup, a purge is accepted on a collection marked DOWN or REPAIR.
  if (const int refused = Refusal(gsv, c, false)) return refused;
  PurgeArgs args{record->wait_ms};
  const int r = record->mode == kSrkMaintQueue ? PurgeSubmit(c, &args) : PurgeRun(c, &args);
  return r == 0 ? 0 : -2;
}

int CollBackupWork(Gsv* gsv, SrkSession* session, const SrkCollectionBackupRecord* record) {
  Coll* c = record->collection;
  if (const int bad = CollCheckHandle(c)) return bad;
  if (const int refused = Refusal(gsv, c, true)) return refused;
  if (record->target == nullptr) return kSrkMissingArg;
  char* target = SesImport(gsv, session, record->target);
  if (target == nullptr) return kSrkNoMemory;
  BackupArgs args{target, record->create == kSrkYes, record->replace == kSrkYes};
  // The default is the reverse of the other two entries: a mode of 0 runs a purge or an assist at
  // once but queues a backup.
  const int r = record->mode == kSrkMaintNow ? BackupRun(c->session, c, -1, &args) : BackupSubmit(c, &args);
  // Freed on the queue path too, so neither the text nor args may be relied on after this call.
  HEAP_free(gsv, gsv->heap, target);
  return r == 0 ? 0 : -2;
}

extern "C" {

int16_t SrkCollectionAssist(SrkSession* session, const SrkCollectionAssistRecord* record) {
  return Entry(session, record, [&](Gsv* gsv) { return CollAssistWork(gsv, record); });
}

int16_t SrkCollectionPurge(SrkSession* session, const SrkCollectionPurgeRecord* record) {
  return Entry(session, record, [&](Gsv* gsv) { return CollPurgeWork(gsv, record); });
}

int16_t SrkCollectionBackup(SrkSession* session, const SrkCollectionBackupRecord* record) {
  return Entry(session, record, [&](Gsv* gsv) { return CollBackupWork(gsv, session, record); });
}

}  // extern "C"
