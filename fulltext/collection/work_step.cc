// The start of a work step and the session slots of the work queue.
#include "fulltext/collection/about.h"
#include "fulltext/collection/coll_jobs.h"
#include "fulltext/collection/coll_lock.h"
#include "fulltext/collection/pdd_list.h"
#include "fulltext/collection/work_queue.h"
#include "fulltext/collection/work_select.h"

namespace {

// Queues one ABOUT request whose text is the file name; offset -1, count 0 and flag 0 are the
// values for a request that is not bulk.
int AboutSubmit(Coll* coll, const char* file) {
  const char* texts[] = {file};
  return WorkSubmit(coll, kReqAbout, texts, 1, -1, 0, 0);
}

int QueueCheck(EngCollection* e) { return CollDiskCheck(CollFromEng(e)); }

// The session sees the transaction as an opaque pointer. It stays null when nothing was started,
// even if the return code is 0, so callers must test both.
int QueueTake(TaskRoot* root, EngCollection* e, void** request, int* more) {
  TransNode* trans = nullptr;
  const int rc = WorkStart(root, CollFromEng(e), &trans, more);
  *request = trans;
  return rc;
}

int QueueRun(EngCollection* e, void* request) {
  return WorkExecute(e->root, CollFromEng(e), static_cast<TransNode*>(request));
}

int QueueFinish(EngCollection* e, void* request) {
  return WorkCommit(e->root, CollFromEng(e), static_cast<TransNode*>(request));
}

void QueueFree(EngCollection*, void* request) { TransFree(static_cast<TransNode*>(request)); }

}  // namespace

// Plans under the log lock and hands over a transaction whose own lock is held; the caller must
// later release that lock and free the node.
int WorkStart(TaskRoot* root, Coll* coll, TransNode** trans, int* blocked) {
  Gsv* gsv = coll->task;
  *trans = nullptr;
  *blocked = 0;
  // The read-only kinds keep no work log: there is no work to plan.
  if (coll->lock_file == nullptr || coll->data_log == nullptr) return PddRefresh(coll);
  // Without the log lock no work is planned, but the partition list is still brought up to date.
  if (TransLockTake(root, coll) != 0) return PddRefresh(coll);
  const int refreshed = PddRefresh(coll);
  if (refreshed != 0) {
    TransLockRelease(root, coll);
    return refreshed;
  }
  TransLog log{};
  TransNode* chosen = nullptr;
  int rc = TransPlanOpen(root, coll, &chosen, &log, coll->service_mode, blocked);
  // The new log is committed before the transaction is handed out, so work never starts
  // unrecorded. An unchanged log is not rewritten.
  if (rc == 0 && !log.unchanged && TransCommitRequests(coll, &log) != 0) rc = -2;
  if (rc == 0 && chosen != nullptr) {
    // The transaction outlives the log state.
    log.trans = chosen->next;
    // The unlinking takes the chosen node to be the head of log.trans; with next cleared it holds
    // no pointer into the list freed below.
    chosen->next = nullptr;
    // Taken while the log lock is still held. Otherwise another planner could see the logged
    // transaction with a free lock and recover it as dead.
    if (TransLockFileTake(root, coll, chosen->number) != 0) {
      TransFree(chosen);
      chosen = nullptr;
      rc = 3;
    } else if (gsv->debug != 0) {
      WorkTrace(gsv, chosen, 1);
    }
  } else {
    // After a failure the node still belongs to the log and is freed with it.
    chosen = nullptr;
  }
  TransLogFree(&log);
  TransLockRelease(root, coll);
  *trans = chosen;
  // A negative status code marks a kind that reports no progress.
  if (chosen != nullptr && WorkStatusCode(chosen->kind) >= 0)
    CollProgress(coll, WorkStatusCode(chosen->kind), 0, 0);
  return rc;
}

void WorkFillSessionServices(SessionServices* services) {
  AboutSetSubmit(AboutSubmit);
  services->queue_check = QueueCheck;
  services->queue_take = QueueTake;
  services->queue_run = QueueRun;
  services->queue_finish = QueueFinish;
  services->queue_free = QueueFree;
}
