/*
 * Answers the hooks with fixed values: lock, wait and signal calls return 0 at once, while
 * TASK_start, TASK_create and NULL_open fail with -2. No state is kept between calls, so they need
 * no pairing or order.
 */
#include "fulltext/runtime/task_hooks.h"

#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/msg_numbers.h"

int TASK_wait(Gsv*, int, int, long, int) { return 0; }
int TASK_signal(Gsv*, void*, int) { return 0; }
void TASK_done(Gsv*, void*, int) {}
int TASK_count(Gsv*, long, long) { return 0; }
int TASK_getattr(Gsv*, void*, int) { return 0; }
void TASK_setattr(Gsv*, void*, int, long) {}
void* TASK_self(Gsv*) { return nullptr; }
int TASK_id(Gsv*) { return -1; }
void TASK_setentry(Gsv*, void*) {}
int MUTEX_lock(Gsv*, void*) { return 0; }
int MUTEX_unlock(Gsv*, void*) { return 0; }
int MUTEX_new(Gsv*, void*) { return 0; }
int MUTEX_free(Gsv*, void*) { return 0; }
void TASK_exit(Gsv*, int) {}
void HEAP_checkhook(Gsv*, void*, void*) {}
void HEAP_walkhook(Gsv*, void*, void*) {}
void HEAP_blockhook(Gsv*, void*, void*) {}

int TASK_start(Gsv* gsv) {
  MSG_push(gsv, kMsgError, kMsgNoThreads);
  return -2;
}

int TASK_create(Gsv*, void** task, void*, int, void*, void*, int, const char*) {
  // The out pointer is optional. It is cleared before the failure is returned, so a caller that
  // tests the pointer sees null.
  if (task != nullptr) *task = nullptr;
  return -2;
}

int NULL_open(Gsv*, void** handle) {
  if (handle != nullptr) *handle = nullptr;
  return -2;
}
