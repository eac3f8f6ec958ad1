// Execution and commit of a work step's transaction, progress records and
// the free-disk check.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "fulltext/collection/about.h"
#include "fulltext/collection/coll_jobs.h"
#include "fulltext/collection/coll_lock.h"
#include "fulltext/collection/pdd_list.h"
#include "fulltext/collection/policy.h"
#include "fulltext/collection/work_queue.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/session.h"
#include "fulltext/runtime/task_hooks.h"

namespace {

constexpr int kMsgDiskLow = -26619;  // level 2: free kilobytes, minimum
constexpr int kDone = 0, kFailed = 3, kNoMemory = 4, kStopped = 5;

struct JobSlot {
  WorkJobFn run;
  WorkJobCommitFn commit;
};
JobSlot g_jobs[kTrKinds];

int SysStat(const char* path, uint64_t* free_bytes) {
  struct statvfs vfs {};
  if (statvfs(path, &vfs) != 0) return -1;
  *free_bytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  return 0;
}
std::atomic<DiskStatFn> g_stat{SysStat};

// Whether the job put a new partition in place that the commit must enter.
bool AddsPartition(const TransNode* t) {
  return t->kind == kTrAdd || (t->kind == kTrBulkAdd && t->mrg_number > 0) ||
         (t->kind == kTrUpdate && t->item_count > 0);
}

bool SwapsPdd(const TransNode* t) {
  return AddsPartition(t) || t->kind == kTrMrg || t->kind == kTrSqueeze || t->kind == kTrDefrag;
}

int RequestKindOf(int trans_kind) {
  switch (trans_kind) {
    case kTrBulkDelete:
      return kReqBulkDelete;
    case kTrBulkUpdate:
      return kReqBulkUpdate;
    default:
      return kReqBulkAdd;
  }
}

// Puts a request at the head of the pending list.
int RequeueFront(Gsv* gsv, TransLog* log, int kind, const char* text, int64_t offset, int64_t count,
                 int flag) {
  RequestNode* r = RequestNew();
  if (r == nullptr) return -2;
  r->kind = kind;
  r->text = strdup(text != nullptr ? text : "");
  if (r->text == nullptr) {
    RequestFree(r);
    return -2;
  }
  r->offset = offset;
  r->count = count;
  r->flag = flag;
  return RequestAdd(gsv, log, &r, 0);
}

}  // namespace

void WorkSetJob(int kind, WorkJobFn run, WorkJobCommitFn commit) {
  if (kind < 0 || kind >= kTrKinds) return;
  g_jobs[kind] = JobSlot{run, commit};
}

void DiskSetStat(DiskStatFn fn) { g_stat.store(fn != nullptr ? fn : SysStat); }

int WorkStatusCode(int kind) {
  switch (kind) {
    case kTrAdd:
    case kTrBulkAdd:
    case kTrUpdate:
      return kProgressAdding;
    case kTrDel:
    case kTrDelById:
      return kProgressDeleting;
    case kTrMrg:
    case kTrOpt:
    case kTrSqueeze:
    case kTrDefrag:
      return kProgressMerging;
    case kTrClean:
    case kTrAbout:
      return kProgressCleaning;
    case kTrBackup:
      return kProgressBackup;
    case kTrWords:
      return kProgressWords;
    default:
      return -1;
  }
}

int DiskFreeKb(Gsv* gsv, const char* path, uint32_t* kilobytes) {
  uint64_t bytes = 0;
  if (g_stat.load()(path, &bytes) != 0) {
    // Unlike a drive that cannot be asked, a path that cannot be asked is
    // not taken for one with room to spare.
    MSG_push(gsv, kMsgError, kMsgDiskQuery, "statvfs", path);
    *kilobytes = 0;
    return -2;
  }
  const uint64_t kb = bytes / 1024;
  *kilobytes = kb > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(kb);
  return 0;
}

int CollDiskCheck(Coll* coll) {
  uint32_t free_kb = 0;
  if (DiskFreeKb(coll->task, coll->path, &free_kb) != 0) return -2;
  const uint32_t minimum = coll->policy != nullptr ? coll->policy->min_disk_free : 0;
  if (free_kb >= minimum) return 0;
  MSG_push(coll->task, kMsgError, kMsgDiskLow, static_cast<long>(free_kb), static_cast<long>(minimum));
  return -2;
}

int WorkExecute(TaskRoot* root, Coll* coll, TransNode* t) {
  void* session = coll->session;
  int rc = 0;
  switch (t->kind) {
    case kTrAdd:
      rc = JobAdd(session, coll, t->part_number, t->items, t->item_count);
      break;
    case kTrBulkAdd: {
      int64_t resume = -1, remaining = 0, added = 0;
      rc = JobBulkAdd(session, coll, t->part_number, t->items, t->offset, t->count, &resume, &remaining,
                      &added);
      t->offset = resume;
      t->count = remaining;
      t->mrg_number = added;
      break;
    }
    case kTrBulkDelete: {
      int64_t resume = -1, remaining = 0, added = 0;
      rc = JobBulkDelete(session, coll, t->items, t->offset, t->count, &resume, &remaining, &added);
      if (rc == 0) {
        t->offset = resume;
        t->count = remaining;
      }
      break;
    }
    case kTrUpdate: {
      char** requeue = nullptr;
      int32_t requeue_count = 0;
      rc = JobUpdate(coll, t->part_number, t->items, &t->item_count, &requeue, &requeue_count);
      t->requeue = requeue;
      t->requeue_count = requeue_count;
      break;
    }
    case kTrDel:
    case kTrDelById:
      if (CollDeleteFn del = CollDeleteHook()) {
        rc = del(coll, t->items, t->item_count, t->kind == kTrDelById, 1) == 0 ? 0 : -2;
      }
      break;
    case kTrAbout:
      rc = t->item_count > 0 ? CollAboutInstall(coll, t->items[0]) : 0;
      break;
    case kTrOpt:
    case kTrBulkUpdate:
      break;
    default:
      if (t->kind >= 0 && t->kind < kTrKinds && g_jobs[t->kind].run != nullptr) {
        rc = g_jobs[t->kind].run(root, coll, t);
      }
      break;
  }
  if (t->kind != kTrClean) coll->clean_counter = 0;
  if (rc == 0) return kDone;
  // The transaction stays in the log as running; with its lock file free
  // the planner takes it up again once its deadline has passed.
  TransLockFileRelease(root, coll, t->number);
  return TASK_getattr(coll->task, TASK_self(coll->task), 7) > 0 ? kStopped : kFailed;
}

int WorkCommit(TaskRoot* root, Coll* coll, TransNode* t) {
  Gsv* gsv = coll->task;
  if (TransLockTake(root, coll) != 0) {
    TransLockFileRelease(root, coll, t->number);
    return kDone;
  }
  const int refreshed = PddRefresh(coll);
  if (refreshed != 0) {
    TransLockRelease(root, coll);
    return refreshed;
  }
  auto* log = static_cast<TransLog*>(std::calloc(1, sizeof(TransLog)));
  if (log == nullptr) {
    TransLockFileRelease(root, coll, t->number);
    TransLockRelease(root, coll);
    return kNoMemory;
  }
  auto fail = [&]() {
    TransLogFree(log);
    std::free(log);
    unlink(coll->temp_log);
    TransLockFileRelease(root, coll, t->number);
    TransLockRelease(root, coll);
    return kFailed;
  };
  int found = 0;
  if (TransLogFind(coll, t, log, &found, coll->data_log) != 0) return fail();
  if (!found) {
    TransLogFree(log);
    std::free(log);
    TransLockFileRelease(root, coll, t->number);
    TransLockRelease(root, coll);
    return kDone;
  }
  int rc = 0;
  if (AddsPartition(t)) {
    rc = JobAddCommit(coll, t->part_number);
  } else if (t->kind >= 0 && t->kind < kTrKinds && g_jobs[t->kind].commit != nullptr) {
    rc = g_jobs[t->kind].commit(coll, t);
  }
  if (rc != 0) return fail();
  if (TransKindIsBulk(t->kind) && t->item_count > 0) {
    const char* file = t->items[0];
    if (t->offset == -1 && t->flag != 0) {
      std::string path = file[0] == '/' ? std::string(file) : std::string(coll->path) + "/" + file;
      unlink(path.c_str());
    } else if (t->offset > 0 && t->count >= 0) {
      if (RequeueFront(gsv, log, RequestKindOf(t->kind), file, t->offset, t->count, t->flag) != 0)
        return fail();
    }
  }
  if (t->kind == kTrUpdate) {
    for (int32_t i = 0; i < t->requeue_count; i++) {
      if (RequeueFront(gsv, log, kReqUpdate, t->requeue[i], -1, 0, 0) != 0) return fail();
    }
  }
  TransRemove(gsv, log, t->number);
  if (TransTempWrite(coll, log) != 0) return fail();
  const int swapped = SwapsPdd(t) ? TransCommitPdd(coll) : TransCommitPlain(coll);
  TransLogFree(log);
  std::free(log);
  TransLockFileRelease(root, coll, t->number);
  TransLockRelease(root, coll);
  if (swapped != 0) {
    unlink(coll->temp_log);
    return kFailed;
  }
  if ((gsv->debug & 0x80) != 0) WorkTrace(gsv, t, 0);
  const int code = WorkStatusCode(t->kind);
  if (code >= 0) CollProgress(coll, code, 2, 100);
  return kDone;
}
