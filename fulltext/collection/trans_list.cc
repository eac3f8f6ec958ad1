// List operations on the work log state, the reserved partition numbers,
// traces of transactions and the collection side of submitting work.
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fulltext/collection/pdd_list.h"
#include "fulltext/collection/policy.h"
#include "fulltext/collection/work_log.h"
#include "fulltext/collection/work_queue.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/session.h"
#include "fulltext/runtime/task_hooks.h"

namespace {

// Keeps the two linked lists of a work log, pending requests and transactions, in step with their
// per-kind counts and tail pointer, and frees what the nodes own. Callers build a node, hand it to
// an add function and may have the log written to a descriptor in the same step. Tracing, part
// paths and reserved numbers are served beside the lists. Work enters through CollSubmit, which
// passes the items to WorkSubmit, runs the delete hook held here for deletions and updates, then
// signals the service task.
std::atomic<CollDeleteFn> g_delete{nullptr};

// Grows an array to hold `count + 1` entries in steps of 1024.
template <typename T>
bool Grow(T** array, int32_t* capacity, int32_t count, int32_t size) {
  if (count < *capacity) return true;
  // Rounds down to a whole step, so callers pass at least count plus one step: a count of 2 steps
  // with a size of 3 steps gives a capacity of 3 steps.
  const int32_t wanted = size / kTransItemStep * kTransItemStep;
  T* grown = static_cast<T*>(std::realloc(*array, sizeof(T) * static_cast<size_t>(wanted)));
  // After a failed realloc the old block is still valid and *array still points to it.
  if (grown == nullptr) return false;
  *array = grown;
  *capacity = wanted;
  return true;
}

}  // namespace

RequestNode* RequestNew() { return static_cast<RequestNode*>(std::calloc(1, sizeof(RequestNode))); }
TransNode* TransNew() { return static_cast<TransNode*>(std::calloc(1, sizeof(TransNode))); }

// A head insert leaves *request pointing at the node now in the list; a tail insert replaces it
// with a fresh node for the caller to fill next.
int RequestAdd(Gsv* gsv, TransLog* log, RequestNode** request, int at_tail) {
  RequestNode* r = *request;
  log->pending_count++;
  // A kind outside the table is still linked and counted in pending_count, but has no slot here.
  if (r->kind >= 0 && r->kind < kReqKinds) log->request_counts[r->kind]++;
  if (!at_tail) {
    r->next = log->pending;
    log->pending = r;
    // The first node of an empty list is also its last. Without this the next tail insert would
    // overwrite log->pending and lose the node.
    if (log->pending_tail == nullptr) log->pending_tail = r;
    return 0;
  }
  r->next = nullptr;
  if (log->pending_tail != nullptr)
    log->pending_tail->next = r;
  else
    log->pending = r;
  log->pending_tail = r;
  *request = RequestNew();
  // The request is already linked and owned by the log when this fails; -2 means that *request is
  // null.
  if (*request == nullptr) {
    MSG_push(gsv, kMsgError, kMsgTransNoMemory);
    return -2;
  }
  return 0;
}

// Pushes at the head, so the list runs newest first. Without renew, *trans still points at the
// listed node, which TransAddWrite relies on.
int TransAdd(Gsv* gsv, TransLog* log, TransNode** trans, int renew) {
  TransNode* t = *trans;
  t->next = log->trans;
  log->trans = t;
  if (t->kind >= 0 && t->kind < kTrKinds) log->trans_counts[t->kind]++;
  if (!renew) return 0;
  *trans = TransNew();
  if (*trans == nullptr) {
    MSG_push(gsv, kMsgError, kMsgTransNoMemory);
    return -2;
  }
  return 0;
}

int TransRemove(Gsv*, TransLog* log, int32_t number) {
  // Walking by the address of the link lets the head and inner nodes be unhooked alike. The first
  // match ends the search, and finding none also returns 0.
  for (TransNode** link = &log->trans; *link != nullptr; link = &(*link)->next) {
    TransNode* t = *link;
    if (t->number != number) continue;
    *link = t->next;
    if (t->kind >= 0 && t->kind < kTrKinds) log->trans_counts[t->kind]--;
    TransFree(t);
    return 0;
  }
  return 0;
}

int TransRemoveWrite(Gsv* gsv, TransLog* log, TransNode* trans, int fd) {
  TransRemove(gsv, log, trans->number);
  return TransLogWrite(gsv, log, fd);
}

// Writes the log as if trans were part of it, then takes it out again, so the node stays the
// caller's whether or not the write succeeds.
int TransAddWrite(Gsv* gsv, TransNode* trans, TransLog* log, int fd) {
  if (trans == nullptr) return TransLogWrite(gsv, log, fd);
  TransAdd(gsv, log, &trans, 0);
  const int rc = TransLogWrite(gsv, log, fd);
  // Unlinks by hand because TransRemove would free the node.
  log->trans = trans->next;
  trans->next = nullptr;
  if (trans->kind >= 0 && trans->kind < kTrKinds) log->trans_counts[trans->kind]--;
  return rc;
}

int TransItemAdd(Gsv* gsv, const char* text, TransNode* trans) {
  if (!Grow(&trans->items, &trans->item_capacity, trans->item_count, trans->item_count + kTransItemStep)) {
    // A failed growth empties the node's items, whereas a failed strdup below keeps those already
    // stored.
    for (int i = 0; i < trans->item_count; i++) std::free(trans->items[i]);
    std::free(trans->items);
    trans->items = nullptr;
    trans->item_count = trans->item_capacity = 0;
    MSG_push(gsv, kMsgError, kMsgTransNoMemory);
    return -2;
  }
  char* copy = strdup(text != nullptr ? text : "");
  if (copy == nullptr) {
    MSG_push(gsv, kMsgError, kMsgTransNoMemory);
    return -2;
  }
  trans->items[trans->item_count++] = copy;
  return 0;
}

int TransAttemptAdd(Gsv* gsv, uint16_t value, TransNode* trans) {
  // Attempts are appended before their item, so the item count is the index.
  const int32_t at = trans->item_count;
  // The slot follows item_count, so a second call before TransItemAdd overwrites the first value.
  if (!Grow(&trans->item_attempts, &trans->attempt_capacity, at, at + kTransItemStep + 1)) {
    MSG_push(gsv, kMsgError, kMsgTransNoMemory);
    return -2;
  }
  trans->item_attempts[at] = value;
  return 0;
}

// Does not follow next, which is why TransListFree reads next before calling it.
void TransFree(TransNode* trans) {
  if (trans == nullptr) return;
  for (int i = 0; i < trans->item_count; i++) std::free(trans->items[i]);
  std::free(trans->items);
  std::free(trans->item_attempts);
  for (char* s : trans->squeeze_names) std::free(s);
  for (int i = 0; i < trans->requeue_count; i++) std::free(trans->requeue[i]);
  std::free(trans->requeue);
  std::free(trans);
}

void TransListFree(TransNode* list) {
  while (list != nullptr) {
    TransNode* next = list->next;
    TransFree(list);
    list = next;
  }
}

void RequestFree(RequestNode* request) {
  if (request == nullptr) return;
  std::free(request->text);
  std::free(request->source);
  std::free(request);
}

void RequestListFree(RequestNode* list) {
  while (list != nullptr) {
    RequestNode* next = list->next;
    RequestFree(list);
    list = next;
  }
}

void TransLogReset(TransLog* log) {
  RequestListFree(log->pending);
  TransListFree(log->trans);
  // Saved because assigning a fresh TransLog would lose it.
  const EngTime now = log->now;
  *log = TransLog{};
  log->now = now;
}

// Frees the lists only; the struct itself stays with the caller and can be used again.
void TransLogFree(TransLog* log) { TransLogReset(log); }

// Looks for trans->number among the transactions read from the file. They stay in log for the
// caller to free.
int TransLogFind(Coll* coll, TransNode* trans, TransLog* log, int* found, const char* file) {
  *found = 0;
  const int fd = open(file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -2;
  const int rc = TransLogRead(coll, fd, log, 0);
  TransFileClose(coll->task, fd);
  if (rc != 0) return -2;
  for (TransNode* t = log->trans; t != nullptr; t = t->next) {
    if (t->number == trans->number) *found = 1;
  }
  return 0;
}

int ReservedNumberAdd(Coll* coll, uint32_t number) {
  auto* r = static_cast<CollReserved*>(std::malloc(sizeof(CollReserved)));
  if (r == nullptr) {
    MSG_push(coll->task, kMsgError, kMsgTransNoMemory);
    return -2;
  }
  r->number = number;
  r->next = coll->reserved;
  coll->reserved = r;
  // ReservedNumbersClear does not lower this again.
  if (number > coll->highest_part) coll->highest_part = number;
  return 0;
}

int ReservedNumbersClear(Coll* coll) {
  while (coll->reserved != nullptr) {
    CollReserved* next = coll->reserved->next;
    std::free(coll->reserved);
    coll->reserved = next;
  }
  return 0;
}

int TransTrace(Gsv* gsv, TransNode* trans) {
  MSG_push(gsv, kMsgError, kMsgTransTraceBegin);
  // A failure here leaves the begin message without its end message.
  if (TransStartWrite(gsv, trans, -1) != 0) return -2;
  MSG_push(gsv, kMsgError, kMsgTransTraceEnd);
  return 0;
}

int RequestTrace(Gsv* gsv, RequestNode* request, const char* text) {
  switch (request->kind) {
    case kReqAdd:
    case kReqDel:
    case kReqDelById:
    case kReqBulkAdd:
    case kReqBulkUpdate:
    case kReqBulkDelete:
      break;
    default:
      return -2;
  }
  char line[kTransLineMax * 2];
  std::snprintf(line, sizeof line, "%s %s", WorkRequestName(request->kind), text != nullptr ? text : "");
  MSG_push(gsv, kMsgError, kMsgTransTraceBegin);
  MSG_push(gsv, kMsgError, kMsgTransLogged, line);
  MSG_push(gsv, kMsgError, kMsgTransTraceEnd);
  return 0;
}

int WorkTrace(Gsv* gsv, TransNode* trans, int start) {
  MSG_push(gsv, kMsgDbg, -3, start ? "StartWork: Start Trans" : "CommitWork: Start Trans");
  if (TransStartWrite(gsv, trans, -2) != 0) return -2;
  MSG_push(gsv, kMsgDbg, -3, start ? "StartWork: End Trans" : "CommitWork: End Trans");
  return 0;
}

int PartPathList(Coll* coll, char*** out, int* count) {
  *out = nullptr;
  if (count != nullptr) *count = 0;
  int n = 0;
  for (PddEntry* e = PddEntries(coll); e != nullptr; e = e->next) n++;
  // The extra zeroed slot ends the array with a null, so TextArrayFree can also free it with a
  // negative count.
  auto** list = static_cast<char**>(std::calloc(static_cast<size_t>(n) + 1, sizeof(char*)));
  if (list == nullptr) {
    MSG_push(coll->task, kMsgError, kMsgCollPathListMemory);
    return -2;
  }
  int i = 0;
  for (PddEntry* e = PddEntries(coll); e != nullptr; e = e->next, i++) {
    char path[256];
    list[i] = strdup(e->path != nullptr ? e->path : PartPathName(coll, e->number, path));
    if (list[i] == nullptr) {
      // Exactly i entries are filled here, and *out and *count still hold null and 0.
      TextArrayFree(coll->task, list, i);
      return -2;
    }
  }
  *out = list;
  if (count != nullptr) *count = n;
  return 0;
}

// A positive count frees that many strings, a negative one frees up to the first null, and 0 frees
// the array alone.
void TextArrayFree(Gsv*, char** array, int count) {
  if (array == nullptr) return;
  if (count > 0) {
    for (int i = 0; i < count; i++) std::free(array[i]);
  } else if (count < 0) {
    for (int i = 0; array[i] != nullptr; i++) std::free(array[i]);
  }
  std::free(array);
}

void CollSetDeleteHook(CollDeleteFn fn) { g_delete.store(fn); }
CollDeleteFn CollDeleteHook() { return g_delete.load(); }

int CollSubmit(TaskRoot* root, Coll* coll, int kind, const char* const* items, int count, int64_t offset,
               int64_t doc_count, int mode) {
  if (count == 0) return 0;
  // Turns the policy's permissions into a mask, so that 0640 gives 0137. The mask belongs to the
  // whole process and is put back once the hook has run.
  const mode_t previous =
      umask(coll->policy != nullptr ? static_cast<mode_t>(~coll->policy->permissions & 0777)
                                    : static_cast<mode_t>(022));
  int rc = WorkSubmit(coll, kind, items, count, offset, doc_count, mode == 11);
  if (rc == 0 && (kind == kReqDel || kind == kReqDelById || kind == kReqUpdate)) {
    // One load keeps the null test and the call on the same pointer even if the hook is replaced
    // meanwhile.
    if (CollDeleteFn del = g_delete.load())
      rc = del(coll, items, count, kind == kReqDelById, 0) == 0 ? 0 : -2;
  }
  umask(previous);
  if (coll->service_mode != 1) {
    coll->eng.last_service = 0;
    if (root != nullptr) MSG_statusnotify(coll->task, root, 0);
  }
  // Signalled even when the submit or the hook failed.
  if (coll->service_task != nullptr) TASK_signal(coll->task, coll->service_task, 0);
  return rc == 0 ? 0 : -2;
}
