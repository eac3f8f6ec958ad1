/*
 * Plans the next transaction of a collection from its log and pending requests. WorkSelect reads
 * the log and prepares a blank transaction, Select tries the kinds of work in a fixed order,
 * Gather moves requests into the transaction, and Start numbers it and enters it into the log,
 * which is then written out as a temporary file. A Planner carries the shared state through these
 * steps, and at most one transaction is started per call. Transactions whose runner is gone are
 * first turned back into requests, so the same call can choose them again. The caller must hold
 * the log's lock, since counters, numbers and lists change without any locking here.
 */
#include "fulltext/collection/work_select.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "fulltext/collection/coll_lock.h"
#include "fulltext/collection/merge_plan.h"
#include "fulltext/collection/pdd_list.h"
#include "fulltext/collection/policy.h"
#include "fulltext/collection/word_list.h"
#include "fulltext/collection/work_queue.h"
#include "fulltext/runtime/msg.h"

namespace {

// Stays null until WorkSetSqueezeCandidates supplies a function; while it is null, neither
// squeezing nor defragmenting is planned.
std::atomic<SqueezeCandidatesFn> g_squeeze{nullptr};

// Indexed by transaction kind, so its order must follow the kTr values. A -1 marks a kind whose
// items cannot go back as requests; TransRequeue treats those separately.
constexpr int kRequeueKind[kTrKinds] = {
    kReqAdd, -1,         kReqDel,    -1, -1,        -1, -1, kReqDelById,    kReqBulkAdd,
    -1,      kReqBackup, kReqUpdate, -1, kReqPurge, -1, -1, kReqBulkUpdate, kReqBulkDelete};

struct Planner {
  TaskRoot* root;
  Coll* coll;
  Gsv* gsv;
  TransLog* log;
  TransNode* trans;
  const Policy* policy;
  int mask;
  int* blocked;
};

// Relies on trans_counts matching the transaction list, which is why Select lowers the count when
// it unlinks a dead transaction.
bool Running(const Planner& p, std::initializer_list<int> kinds) {
  for (int k : kinds) {
    if (p.log->trans_counts[k] > 0) return true;
  }
  return false;
}

bool Pending(const Planner& p, int kind) { return p.log->request_counts[kind] > 0; }

// Reports that some work has to wait. It is no failure: the selection goes on and may still start
// work of another kind.
void Block(Planner& p) { *p.blocked = 1; }

// Whether an UPDATE item equals an item of a running ADD or UPDATE.
bool InRunningUpdate(const Planner& p, const char* text) {
  for (TransNode* t = p.log->trans; t != nullptr; t = t->next) {
    if (t->kind != kTrAdd && t->kind != kTrUpdate) continue;
    for (int i = 0; i < t->item_count; i++) {
      // Case is ignored, so an update of "Doc.txt" waits while "doc.txt" is being added or
      // updated.
      if (strcasecmp(t->items[i], text) == 0) return true;
    }
  }
  return false;
}

// Whether a transaction of the log has lost its runner. A runner holds the
// transaction's lock file from the moment the transaction enters the log (both
// happen under the log's lock), so a free lock file means the runner is gone,
// however far its deadline. Where locks cannot be tested (locking switched
// off), only a passed deadline tells.
bool TransDead(const Planner& p, const TransNode* t) {
  // Zero means that the lock file is held, so the runner is alive even if its deadline has passed.
  if (TransLockFileBusy(p.root, p.coll, t->number) == 0) return false;
  if (CollLocksTestable(p.coll)) return true;
  return t->time2 < p.log->now;
}

// Collects pending requests of one kind into the new transaction: 1 when
// something was taken, 0 when none, -2 on failure.
int Gather(Planner& p, int kind) {
  if (!Pending(p, kind)) return 0;
  // The limit is tested after an item is added, so 0 still lets one request through: taken is 1,
  // and 1 >= 0 ends the loop.
  const int limit = p.policy != nullptr ? p.policy->max_new_docs : 0;
  const bool limited = kind == kReqAdd || kind == kReqDel || kind == kReqDelById || kind == kReqUpdate;
  // These kinds run one request per transaction, for bulk work because offset, count and flag are
  // stored once on the transaction. A kind in neither set, such as kReqClean, takes every pending
  // request of its kind.
  const bool single = kind == kReqBulkAdd || kind == kReqAbout || kind == kReqBackup || kind == kReqPurge ||
                      kind == kReqBulkUpdate || kind == kReqBulkDelete || kind == kReqWords;
  int taken = 0;
  for (RequestNode* r = p.log->pending; r != nullptr; r = r->next) {
    if (r->taken || r->kind != kind) continue;
    // The request stays pending for a later selection, so the result can be 0 although requests of
    // this kind are waiting.
    if (kind == kReqUpdate && InRunningUpdate(p, r->text)) continue;
    if (TransAttemptAdd(p.gsv, r->attempts, p.trans) != 0 || TransItemAdd(p.gsv, r->text, p.trans) != 0)
      return -2;
    // The node stays in the list and is only marked; the counts drop at once, so later Pending
    // checks no longer see it.
    r->taken = 1;
    p.log->request_counts[kind]--;
    p.log->pending_count--;
    taken++;
    if (WorkRequestIsBulk(kind)) {
      p.trans->offset = r->offset;
      p.trans->count = r->count;
      p.trans->flag = r->flag;
    }
    // Kept on the transaction as well, because Maintenance throws the gathered items away and
    // TransRequeue reads the attempts of a word list run from here.
    if (kind == kReqWords) p.trans->attempts = r->attempts;
    if (single || (limited && taken >= limit)) break;
  }
  return taken > 0 ? 1 : 0;
}

// Finishes the new transaction as kind `kind` and enters it into the log.
int Start(Planner& p, int kind) {
  TransNode* t = p.trans;
  t->kind = kind;
  // highest is the last number given out, so it is raised before use.
  t->number = ++p.log->highest;
  t->time1 = p.log->now;
  t->time2 = p.log->now + (p.policy != nullptr ? p.policy->est_work_length : 0);
  switch (kind) {
    case kTrAdd:
    case kTrMrg:
    case kTrBulkAdd:
    case kTrUpdate:
    case kTrBulkUpdate:
      t->part_number = static_cast<int32_t>(PartNumberNext(p.coll));
      break;
    case kTrSqueeze:
    case kTrDefrag:
      t->part_number = -1;
      // One number is drawn for each item, and the transaction keeps the last one drawn.
      for (int i = 0; i < t->item_count; i++) t->part_number = static_cast<int32_t>(PartNumberNext(p.coll));
      break;
    default:
      t->part_number = -1;
  }
  return TransAdd(p.gsv, p.log, &p.trans, 0);
}

// Drops UPDATE items equal to the one before them in text order.
void DropDuplicates(TransNode* t) {
  std::vector<int> order(static_cast<size_t>(t->item_count));
  for (int i = 0; i < t->item_count; i++) order[static_cast<size_t>(i)] = i;
  // A stable sort keeps equal texts in request order, so the earliest request survives with its
  // own attempt count. For b, a, b the result is a, b, and the second b is freed.
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return std::strcmp(t->items[a], t->items[b]) < 0; });
  std::vector<char*> items;
  std::vector<uint16_t> attempts;
  for (size_t k = 0; k < order.size(); k++) {
    const int i = order[k];
    // Compared with the item kept last: the one before may be a duplicate already freed.
    if (!items.empty() && std::strcmp(t->items[i], items.back()) == 0) {
      std::free(t->items[i]);
      continue;
    }
    items.push_back(t->items[i]);
    attempts.push_back(t->item_attempts[i]);
  }
  for (size_t i = 0; i < items.size(); i++) {
    t->items[i] = items[i];
    t->item_attempts[i] = attempts[i];
  }
  // Slots past the new count still hold old pointers, some already freed, so the count must shrink
  // with the copy.
  t->item_count = static_cast<int32_t>(items.size());
}

int NewRequest(Gsv* gsv, TransLog* log, int kind, const char* text, uint16_t attempts,
               const TransNode* from) {
  RequestNode* r = RequestNew();
  if (r == nullptr || (r->text = strdup(text)) == nullptr) {
    RequestFree(r);
    MSG_push(gsv, kMsgError, kMsgTransNoMemory);
    return -2;
  }
  r->kind = kind;
  r->attempts = attempts;
  // A requeued bulk job needs its range and flag again; they are on the old transaction, not in
  // the item text.
  if (from != nullptr && WorkRequestIsBulk(kind)) {
    r->offset = from->offset;
    r->count = from->count;
    r->flag = from->flag;
  }
  return RequestAdd(gsv, log, &r, 0);
}

// Adds items (SQUEEZE, DEFRAG, MRG) from a path list that is freed here.
int ItemsFrom(Planner& p, char** paths) {
  int rc = 0;
  int n = 0;
  // The loop runs to the null end even after a failure, because n must cover the whole list for it
  // to be freed.
  for (; paths[n] != nullptr; n++) {
    if (rc == 0 && (TransAttemptAdd(p.gsv, 0, p.trans) != 0 || TransItemAdd(p.gsv, paths[n], p.trans) != 0))
      rc = -2;
  }
  TextArrayFree(p.gsv, paths, n);
  return rc;
}

// Steps 8-10: deletions, additions and updates. 1 started, 0 none, -2.
int Documents(Planner& p) {
  const Policy* pol = p.policy;
  (void)pol;
  int g = 0;
  if ((p.mask & kWorkAllowDelete) &&
      (Pending(p, kReqDelById) || Pending(p, kReqDel) || Pending(p, kReqBulkDelete))) {
    // These kinds keep deletions waiting, but additions below may still start in the same call.
    if (Running(p, {kTrMrg, kTrDefrag, kTrDel, kTrDelById, kTrBulkDelete, kTrSqueeze})) {
      Block(p);
    } else {
      if ((g = Gather(p, kReqDelById)) != 0) return g < 0 ? -2 : (Start(p, kTrDelById) == 0 ? 1 : -2);
      if ((g = Gather(p, kReqDel)) != 0) return g < 0 ? -2 : (Start(p, kTrDel) == 0 ? 1 : -2);
      if ((g = Gather(p, kReqBulkDelete)) != 0) return g < 0 ? -2 : (Start(p, kTrBulkDelete) == 0 ? 1 : -2);
    }
  }
  if (p.mask & kWorkAllowAdd) {
    if ((g = Gather(p, kReqAdd)) != 0) return g < 0 ? -2 : (Start(p, kTrAdd) == 0 ? 1 : -2);
    if ((g = Gather(p, kReqBulkAdd)) != 0) return g < 0 ? -2 : (Start(p, kTrBulkAdd) == 0 ? 1 : -2);
    if (Pending(p, kReqUpdate) || Pending(p, kReqBulkUpdate)) {
      if (Running(p, {kTrMrg, kTrDefrag, kTrSqueeze})) {
        Block(p);
      } else {
        if ((g = Gather(p, kReqUpdate)) != 0) {
          if (g < 0) return -2;
          // Runs after gathering, so duplicates count towards max_new_docs: a limit of 3 met by b,
          // a, b starts with two items.
          DropDuplicates(p.trans);
          return Start(p, kTrUpdate) == 0 ? 1 : -2;
        }
        if ((g = Gather(p, kReqBulkUpdate)) != 0) return g < 0 ? -2 : (Start(p, kTrBulkUpdate) == 0 ? 1 : -2);
      }
    }
  }
  return 0;
}

// Steps 11-14: cleaning, optimisation, word lists and log cleaning.
int Maintenance(Planner& p) {
  const Policy* pol = p.policy;
  const EngTime now = p.log->now;
  const int32_t housekeeping = pol != nullptr ? pol->housekeeping_interval : 0;
  Coll* coll = p.coll;
  // Maintenance has its turn now, so the count of passes that went by without it starts again.
  coll->pass_counter = 0;
  int g = 0;
  if (p.mask & kWorkAllowClean) {
    if (Running(p, {kTrBackup})) {
      Block(p);
    } else if ((g = Gather(p, kReqClean)) != 0) {
      if (g < 0) return -2;
      coll->clean_counter++;
      return Start(p, kTrClean) == 0 ? 1 : -2;
    } else if (!(coll->sync_work && coll->clean_counter > 3)) {
      // The comparison is strict: with last_clean 1000 and an interval of 600, 1600 is too early
      // and 1601 is due.
      if (p.log->last_clean + housekeeping < now) {
        p.log->last_clean = now;
        coll->clean_counter++;
        return Start(p, kTrClean) == 0 ? 1 : -2;
      }
      coll->clean_counter = 0;
    }
  }
  if (p.mask & kWorkAllowOptimize) {
    // Waiting deletions hold this step back too, since they cannot run beside a merge,
    // defragmentation or squeeze; otherwise one such run after another could keep them waiting.
    if (Running(p, {kTrUpdate, kTrBulkUpdate, kTrDel, kTrDelById, kTrDefrag, kTrSqueeze}) ||
        Pending(p, kReqDel) || Pending(p, kReqDelById)) {
      Block(p);
    } else {
      // Squeezing, defragmenting and the timed word list share this clock, and it moves only when
      // one of them has work, so an empty search leaves the others due.
      const bool due = p.log->last_optimize + (pol != nullptr ? pol->maintenance_interval : 0) < now;
      const bool merging = Running(p, {kTrMrg});
      SqueezeCandidatesFn squeeze = g_squeeze.load();
      if (due && pol != nullptr && pol->compress_deleted && !merging && squeeze != nullptr) {
        if (char** list = squeeze(coll, 1)) {
          if (ItemsFrom(p, list) != 0) return -2;
          p.log->last_optimize = now;
          return Start(p, kTrSqueeze) == 0 ? 1 : -2;
        }
      }
      // Merging looks at neither the clock nor a running merge, so it can follow as soon as
      // MergePlan offers partitions.
      if (pol != nullptr && pol->merge) {
        char** paths = nullptr;
        uint32_t count = 0;
        uint32_t total = 0;
        if (MergePlan(coll, &paths, &count, &total) != 0) return -2;
        if (paths != nullptr) {
          if (ItemsFrom(p, paths) != 0) return -2;
          p.trans->mrg_number = total;
          return Start(p, kTrMrg) == 0 ? 1 : -2;
        }
      }
      if (due && pol != nullptr && pol->defragment && !merging && squeeze != nullptr) {
        if (char** list = squeeze(coll, 0)) {
          if (ItemsFrom(p, list) != 0) return -2;
          p.log->last_optimize = now;
          return Start(p, kTrDefrag) == 0 ? 1 : -2;
        }
      }
      if (due && pol != nullptr && pol->spanning_index && !merging && !Running(p, {kTrWords}) &&
          WordListStale(coll)) {
        p.log->last_optimize = now;
        char** parts = nullptr;
        if (PartPathList(coll, &parts, nullptr) != 0 || ItemsFrom(p, parts) != 0) return -2;
        return Start(p, kTrWords) == 0 ? 1 : -2;
      }
    }
  }
  if ((p.mask & kWorkAllowWords) && Pending(p, kReqWords)) {
    if (Running(p, {kTrWords, kTrDefrag, kTrSqueeze})) {
      Block(p);
    } else if (WordListStale(coll)) {
      TransNode* t = p.trans;
      if (Gather(p, kReqWords) < 0) return -2;
      // The request's own text is not a partition path, so it is freed and the list of partitions
      // takes its place; the attempts were already copied to the transaction.
      for (int i = 0; i < t->item_count; i++) std::free(t->items[i]);
      t->item_count = 0;
      char** parts = nullptr;
      if (PartPathList(coll, &parts, nullptr) != 0 || ItemsFrom(p, parts) != 0) return -2;
      return Start(p, kTrWords) == 0 ? 1 : -2;
    }
  }
  // Comes last, so a log cleaning starts only when no other maintenance was chosen.
  if ((p.mask & kWorkAllowClean) && !Running(p, {kTrLogClean}) && p.log->last_logcheck + housekeeping < now) {
    p.log->last_logcheck = now;
    return Start(p, kTrLogClean) == 0 ? 1 : -2;
  }
  return 0;
}

int Select(Planner& p) {
  Coll* coll = p.coll;
  int g = 0;
  // Stands before the state check below, so a purge can start even when the collection is not up.
  if ((p.mask & kWorkAllowPurge) && Pending(p, kReqPurge)) {
    if (Running(p, {kTrPurge})) {
      Block(p);
    } else if ((g = Gather(p, kReqPurge)) != 0) {
      return g < 0 ? -2 : (Start(p, kTrPurge) == 0 ? 1 : -2);
    }
  }
  if (coll->state_mark != kCollMarkUp) return 0;
  // Dead transactions: nobody holds their lock.
  for (TransNode** link = &p.log->trans; *link != nullptr;) {
    TransNode* t = *link;
    if (!TransDead(p, t)) {
      link = &t->next;
      continue;
    }
    *link = t->next;
    // The count falls before the steps below run, so a dead transaction no longer blocks them, and
    // its requeued requests can be gathered in this same call.
    if (t->kind >= 0 && t->kind < kTrKinds) p.log->trans_counts[t->kind]--;
    t->next = nullptr;
    const int rc = TransRequeue(p.gsv, coll, p.log, t);
    TransFree(t);
    if (rc != 0) return -2;
  }
  if ((p.mask & kWorkAllowBackup) && Pending(p, kReqBackup)) {
    if (Running(p, {kTrBackup, kTrClean})) {
      Block(p);
    } else if ((g = Gather(p, kReqBackup)) != 0) {
      return g < 0 ? -2 : (Start(p, kTrBackup) == 0 ? 1 : -2);
    }
  }
  if ((p.mask & (kWorkAllowAdd | kWorkAllowDelete)) && Pending(p, kReqAbout)) {
    if (Running(p, {kTrAbout})) {
      Block(p);
    } else if ((g = Gather(p, kReqAbout)) != 0) {
      return g < 0 ? -2 : (Start(p, kTrAbout) == 0 ? 1 : -2);
    }
  }
  bool maintenance_first = false;
  if (p.mask & (kWorkAllowOptimize | kWorkAllowClean)) {
    // Tested before it is raised: when documents use up eleven passes in a row, the twelfth sees
    // 11 and lets maintenance go first, so a steady stream of requests cannot hold it off.
    maintenance_first = coll->pass_counter > 10;
    coll->pass_counter++;
  }
  if (!maintenance_first) {
    if ((g = Documents(p)) != 0) return g;
  }
  if ((g = Maintenance(p)) != 0) return g;
  if (maintenance_first) return Documents(p);
  return 0;
}

}  // namespace

void WorkSetSqueezeCandidates(SqueezeCandidatesFn fn) { g_squeeze.store(fn); }

bool WordListStale(Coll* coll) {
  auto* list = static_cast<WordList*>(coll->word_list);
  // Without a loaded list there is nothing to compare, and the answer is that it is not stale.
  if (list == nullptr) return false;
  int32_t current = 0;
  if (coll->current_pdd != nullptr) {
    const char* base = std::strrchr(coll->current_pdd, '/');
    base = base != nullptr ? base + 1 : coll->current_pdd;
    // The number is the leading digits of the file name, read as decimal: "00000123.pdd" gives
    // 123. A name that starts otherwise, or no current file, counts as 0.
    if (base[0] >= '0' && base[0] <= '9') current = static_cast<int32_t>(std::strtol(base, nullptr, 10));
  }
  return static_cast<uint32_t>(current) != list->header_value;
}

int TransRequeue(Gsv* gsv, Coll* coll, TransLog* log, TransNode* t) {
  const int limit = coll->policy != nullptr ? coll->policy->general_retry_count : 0;
  switch (t->kind) {
    // Nothing is queued for these; the planner finds such work again from the partitions or the
    // clock.
    case kTrMrg:
    case kTrLogClean:
    case kTrSqueeze:
      return 0;
    case kTrAbout:
      // The argument file still holds the update: run it again.
      for (int i = 0; i < t->item_count; i++) {
        if (NewRequest(gsv, log, kReqAbout, t->items[i], static_cast<uint16_t>(t->item_attempts[i] + 1), t) !=
            0) {
          return -2;
        }
      }
      return 0;
    default:
      break;
  }
  const int kind = t->kind >= 0 && t->kind < kTrKinds ? kRequeueKind[t->kind] : -1;
  if (kind < 0) {
    char now[48];
    DATE_tostr(gsv, kTransDateTemplate, log->now, now, sizeof now);
    // These kinds have no item that could serve as a request, so one request is made with the
    // current time as its text.
    return NewRequest(gsv, log, t->kind == kTrWords ? kReqWords : kReqClean, now,
                      static_cast<uint16_t>(t->attempts + 1), nullptr);
  }
  for (int i = 0; i < t->item_count; i++) {
    const uint16_t attempts = t->item_attempts != nullptr ? t->item_attempts[i] : 0;
    // With a limit of 2, items with 0, 1 or 2 attempts go back as 1, 2 or 3, and one that already
    // has 3 is given up.
    if (attempts <= limit) {
      if (NewRequest(gsv, log, kind, t->items[i], static_cast<uint16_t>(attempts + 1), t) != 0) return -2;
      continue;
    }
    // Given up: said for every kind, so no document or job vanishes silently.
    char line[kTransLineMax * 2];
    std::snprintf(line, sizeof line, "%s %s", TransKindName(t->kind), t->items[i]);
    MSG_push(gsv, kMsgError, kMsgTransTraceBegin);
    MSG_push(gsv, kMsgError, kMsgTransLogged, line);
    MSG_push(gsv, kMsgError, kMsgTransTraceEnd);
  }
  return 0;
}

int WorkSelect(TaskRoot* root, Coll* coll, TransNode** out, int data_fd, TransLog* log, int mask,
               int* blocked) {
  Gsv* gsv = coll->task;
  *out = nullptr;
  int ignored = 0;
  if (blocked == nullptr) blocked = &ignored;
  *blocked = 0;
  if (TransLogRead(coll, data_fd, log, 1) != 0) return -2;
  // Read once, so deadlines, intervals and start times in this selection all use the same moment.
  log->now = TIME_now(gsv);
  Planner p{root, coll, gsv, log, TransNew(), coll->policy, mask, blocked};
  if (p.trans == nullptr) {
    MSG_push(gsv, kMsgError, kMsgTransNoMemory);
    return -2;
  }
  const int chosen = Select(p);
  if (chosen < 0) {
    TransFree(p.trans);
    return -2;
  }
  if (chosen == 0) TransFree(p.trans);
  // An idle pass needs no write, but requeued transactions or newly read requests do change the
  // log and must be written even when nothing was chosen.
  if (chosen == 0 && TransLogUnchanged(coll, log)) {
    log->unchanged = true;
    return 0;
  }
  if (TransTempWrite(coll, log) != 0) {
    // The transaction was not recorded, so it is taken out of the log in memory as well and is not
    // handed to the caller.
    if (chosen > 0) TransRemove(gsv, log, log->trans->number);
    return -2;
  }
  // Start has just entered the new transaction at the head of the list; the caller gets that node
  // itself, not a copy.
  if (chosen > 0) *out = log->trans;
  return 0;
}
