// The frame of the engine interface: handle checks, the result function, the
// release queue of handles freed while the engine calls the application, and
// the yield and status callbacks of a root.
//
// Every entry runs the same steps: its output pointer, its handle and its
// argument record are checked (each failure returns its code at once and
// leaves a stored interface code alone); the root reached through the handle
// must be a live root that is not busy; the worker then runs with the root's
// task record and its status leaves through API_result. ApiRun is that last
// part, written once; the entries in srk_*.cc put their checks before it.
//
// The root's interface state (`SrkRootState`) is made by the session start
// (the runtime's api_init slot) and freed with the root.
#ifndef FULLTEXT_PROVIDER_API_FRAME_H_
#define FULLTEXT_PROVIDER_API_FRAME_H_

#include <cstddef>
#include <cstdint>

#include "fulltext/runtime/engine_types.h"
#include "fulltext/runtime/gsv.h"
#include "fulltext/runtime/session.h"

struct SrkSession;

// The end of the release queue (and the head of an empty one).
inline void* const kApiQueueEnd = reinterpret_cast<void*>(static_cast<intptr_t>(-1));
// A time slice of a service step, in milliseconds.
inline constexpr int64_t kApiSliceMs = 100;
// What the status callback is told when a service step found nothing to do.
inline constexpr intptr_t kApiIdleWait = 30000;

// Common head of the interface objects this layer makes (sessions, searches,
// parser configurations, document views): the type word, then the release
// link (null while live; the next queued object, or kApiQueueEnd, once
// queued).
struct ApiHead {
  int32_t type;
  void* release;
};

// The yield and status callbacks: (user value, record address) -> a 16-bit
// answer. They are called through the callback trampoline, so both
// parameters are pointer-sized integers.
using SrkCallback = long (*)(intptr_t user, intptr_t record);

// The record the yield callback gets.
struct SrkYieldRecord {
  SrkArgHeader header;
  SrkSession* session;
  int64_t elapsed_ms;
};
// The record the status callback gets.
struct SrkStatusRecord {
  SrkArgHeader header;
  SrkSession* session;
  intptr_t value;
};

// The interface's state of a task root.
struct SrkRootState {
  void* release_head;     // kApiQueueEnd when empty
  uint16_t service_word;  // non-zero while a service step runs
  int64_t slice_tick;     // milliseconds
  SrkSession* current_session;
  SrkCallback yield_callback;
  intptr_t yield_user;
  SrkCallback status_callback;
  intptr_t status_user;
  void* style_callback;
  intptr_t style_user;
  void* parsers[3];  // the built-in parser configurations (selectors -1, -2, -3)
};

SrkRootState* ApiRootState(TaskRoot* root);

// Completes an entry: a worker's -2 becomes the stored interface code when
// one is stored; the code and the scratch word are cleared either way.
int16_t API_result(TaskRoot* root, int status);
// Releases the queued objects in the order they were queued. The last
// non-zero status of the releases, else 0.
int API_freeall(TaskRoot* root);
// Queues an object for release (its release link takes the queue head).
void ApiQueueRelease(TaskRoot* root, void* object);
// Tells the status callback `value`; 0 without a callback, else its answer.
int ApiStatusNotify(TaskRoot* root, intptr_t value);
// The time-slice check of a service step: 0 to go on, -2 to end the step.
int ApiYieldHook(Gsv* gsv);
// The task record of a session, through its root; nullptr without a session.
Gsv* ApiHeap(SrkSession* session);
// Milliseconds of a steady clock.
int64_t ApiTickMs();

// Handle checks: whether `handle` is a live object of `type` (for a
// collection or a knowledge-base link, its own closing word is read).
bool ApiLive(const void* handle, int32_t type);
// The root an object reaches (through its session for a search or a view);
// null for anything else.
TaskRoot* ApiRootOf(const void* handle, int32_t type);
// -10 unless the record's size word is `size`.
inline int ApiRecordCheck(const void* record, size_t size) {
  if (record == nullptr) return kSrkBadRecord;
  return static_cast<const SrkArgHeader*>(record)->size == size ? 0 : kSrkBadRecord;
}

// The last check of every entry and its run: the root must be a root that is
// not busy; the worker's status goes through API_result.
template <class Worker>
int16_t ApiRun(TaskRoot* root, Worker&& worker) {
  if (root == nullptr || root->type != kSrkRoot) return kSrkBadHandle;
  if (root->busy != 0) return kSrkRootBusy;
  return API_result(root, worker(root->task));
}

// Takes the root's yield, status and style callbacks from the session
// argument record.
struct SrkSessionArgs;
void ApiSetCallbacks(TaskRoot* root, const SrkSessionArgs* args);

// Fills the engine interface's slots of the session services: the root's
// interface state, the release queue, sessions and collections closed with
// the root, the yield hook and the messages' objects.
void ApiFillSessionServices(SessionServices* services);

#endif  // FULLTEXT_PROVIDER_API_FRAME_H_
