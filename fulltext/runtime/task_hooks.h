// Task and lock hooks. The engine is single-threaded: these stand at every
// place where a threaded build would switch, signal or lock, and do nothing.
#ifndef FULLTEXT_RUNTIME_TASK_HOOKS_H_
#define FULLTEXT_RUNTIME_TASK_HOOKS_H_

#include "fulltext/runtime/gsv.h"

int TASK_wait(Gsv* gsv, int kind, int zero, long milliseconds, int zero2);
int TASK_signal(Gsv* gsv, void* task, int code);
void TASK_done(Gsv* gsv, void* task, int status);
int TASK_count(Gsv* gsv, long a, long b);
int TASK_getattr(Gsv* gsv, void* task, int attribute);
void TASK_setattr(Gsv* gsv, void* task, int attribute, long value);
void* TASK_self(Gsv* gsv);
int TASK_id(Gsv* gsv);
void TASK_setentry(Gsv* gsv, void* entry);
int MUTEX_lock(Gsv* gsv, void* lock);
int MUTEX_unlock(Gsv* gsv, void* lock);
int MUTEX_new(Gsv* gsv, void* lock_area);
int MUTEX_free(Gsv* gsv, void* lock_area);
void TASK_exit(Gsv* gsv, int code);
void HEAP_checkhook(Gsv* gsv, void* heap, void* block);
void HEAP_walkhook(Gsv* gsv, void* heap, void* block);
void HEAP_blockhook(Gsv* gsv, void* heap, void* block);
// Posts Error -32749 and returns -2: there are no threads.
int TASK_start(Gsv* gsv);
// Sets *task to null and returns -2.
int TASK_create(Gsv* gsv, void** task, void* parent, int zero, void* entry, void* argument, int priority,
                const char* name);
// Background-task registration: sets *handle to null and returns -2.
int NULL_open(Gsv* gsv, void** handle);

#endif  // FULLTEXT_RUNTIME_TASK_HOOKS_H_
