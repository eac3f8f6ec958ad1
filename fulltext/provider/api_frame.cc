#include "fulltext/provider/api_frame.h"

#include <chrono>
#include <cstring>

#include "fulltext/collection/coll.h"
#include "fulltext/collection/coll_open.h"
#include "fulltext/provider/dlst_kinds.h"
#include "fulltext/provider/srk_api.h"
#include "fulltext/provider/srk_doc_view.h"
#include "fulltext/provider/srk_search.h"
#include "fulltext/storage/dlst.h"
#include "fulltext/query/kb_registry.h"
#include "fulltext/runtime/api_objects.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/task_hooks.h"

namespace {

// The collection layer tells the root's status callback its values as
// (record, context); the application hears them as (user value, record).
long StatusBridge(intptr_t record, intptr_t root) {
  const auto* r = reinterpret_cast<const SrkStatusRecord*>(record);
  return ApiStatusNotify(reinterpret_cast<TaskRoot*>(root), r->value);
}

int ApiInit(TaskRoot* root) {
  Gsv* gsv = root->task;
  auto* state = static_cast<SrkRootState*>(HEAP_alloc(gsv, gsv->heap, sizeof(SrkRootState), kColourApi));
  if (state == nullptr) {
    gsv->api_error = kSrkNoMemory;
    return -2;
  }
  std::memset(state, 0, sizeof *state);
  if (StyleDefaults(gsv) != 0) {
    HEAP_free(gsv, gsv->heap, state);
    return -2;
  }
  root->dlst_kind = DlstKindEntry(gsv, 3);
  state->release_head = kApiQueueEnd;
  root->api_state = state;
  root->api_word = 0;
  return 0;
}

void ApiRelease(TaskRoot* root) {
  Gsv* gsv = root->task;
  if (root->api_state != nullptr) HEAP_free(gsv, gsv->heap, root->api_state);
  root->api_state = nullptr;
  root->status_callback = nullptr;
  root->status_context = nullptr;
}

void SessionFreeSlot(Gsv* gsv, void* session) {
  auto* s = static_cast<SrkSession*>(session);
  TaskRoot* root = s->root;
  // The root is closing: take the session out first so that its release does
  // not end the root a second time.
  const uint16_t depth = gsv->callback_depth;
  gsv->callback_depth = 0;
  root->busy++;
  SesFree(gsv, s);
  root->busy--;
  gsv->callback_depth = depth;
}

void CollectionCloseSlot(Gsv* gsv, EngCollection* collection) { SesCollClose(gsv, CollFromEng(collection)); }

intptr_t MessageObject(TaskRoot* root) {
  SrkRootState* state = ApiRootState(root);
  return state != nullptr ? reinterpret_cast<intptr_t>(state->current_session) : 0;
}

}  // namespace

SrkRootState* ApiRootState(TaskRoot* root) {
  return root != nullptr ? static_cast<SrkRootState*>(root->api_state) : nullptr;
}

int64_t ApiTickMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int16_t API_result(TaskRoot* root, int status) {
  Gsv* gsv = root->task;
  auto result = static_cast<int16_t>(status);
  if (result == kSrkFailed && gsv->api_error != 0) result = static_cast<int16_t>(gsv->api_error);
  gsv->api_error = 0;
  gsv->api_scratch = 0;
  // Collections released during a service step end with the entry that ran it.
  if (root->in_service == 0 && root->deferred != nullptr) CollReleaseDeferred(root);
  return result;
}

void ApiQueueRelease(TaskRoot* root, void* object) {
  SrkRootState* state = ApiRootState(root);
  static_cast<ApiHead*>(object)->release = state->release_head;
  state->release_head = object;
}

int API_freeall(TaskRoot* root) {
  SrkRootState* state = ApiRootState(root);
  if (state == nullptr) return 0;
  void* head = state->release_head;
  state->release_head = kApiQueueEnd;
  // The queue is last-in first-out: reverse it to release in queue order.
  void* ordered = kApiQueueEnd;
  while (head != kApiQueueEnd && head != nullptr) {
    auto* object = static_cast<ApiHead*>(head);
    head = object->release;
    object->release = ordered;
    ordered = object;
  }
  Gsv* gsv = root->task;
  int last = 0;
  while (ordered != kApiQueueEnd && ordered != nullptr) {
    auto* object = static_cast<ApiHead*>(ordered);
    ordered = object->release;
    object->release = nullptr;
    int status = 0;
    switch (object->type) {
      case kSrkSession: {
        // The root stays: whoever drains the queue still holds it.
        root->busy++;
        status = SesFree(gsv, reinterpret_cast<SrkSession*>(object));
        root->busy--;
        break;
      }
      case kSrkCollection:
        status = SesCollClose(gsv, reinterpret_cast<Coll*>(object));
        break;
      case kSrkSearch:
        status = SrchFree(gsv, reinterpret_cast<SrkSearch*>(object));
        break;
      case kSrkParser:
        status = ParserRelease(gsv, reinterpret_cast<SrkParser*>(object));
        break;
      case kSrkDocView:
        status = DocViewRelease(gsv, reinterpret_cast<SrkDocView*>(object));
        break;
      default:
        status = kSrkBadHandle;
        break;
    }
    if (status != 0) last = status;
  }
  return last;
}

int ApiStatusNotify(TaskRoot* root, intptr_t value) {
  SrkRootState* state = ApiRootState(root);
  if (state == nullptr || state->status_callback == nullptr) return 0;
  SrkStatusRecord record{{sizeof(SrkStatusRecord), kSrkVersion}, state->current_session, value};
  const long answer = API_invoke(root->task, 8, reinterpret_cast<void*>(state->status_callback),
                                 state->status_user, reinterpret_cast<intptr_t>(&record), 0, 0, 0);
  return static_cast<int16_t>(answer);
}

int ApiYieldHook(Gsv* gsv) {
  auto* root = static_cast<TaskRoot*>(gsv->root);
  SrkRootState* state = ApiRootState(root);
  if (state == nullptr || state->service_word == 0) return 0;
  if (gsv->task_mode != 0 && TASK_getattr(gsv, TASK_self(gsv), 0) == -1) return 0;
  const int64_t now = ApiTickMs();
  const int64_t elapsed = now > state->slice_tick ? now - state->slice_tick : state->slice_tick - now;
  if (elapsed < kApiSliceMs) return 0;
  if (state->yield_callback != nullptr) {
    SrkYieldRecord record{{sizeof(SrkYieldRecord), kSrkVersion}, state->current_session, elapsed};
    const long answer = API_invoke(gsv, 8, reinterpret_cast<void*>(state->yield_callback), state->yield_user,
                                   reinterpret_cast<intptr_t>(&record), 0, 0, 0);
    if (static_cast<int16_t>(answer) == 0) {
      state->slice_tick = ApiTickMs();
      return 0;
    }
  }
  if (gsv->task_mode != 0) TASK_signal(gsv, TASK_self(gsv), 5);
  return -2;
}

Gsv* ApiHeap(SrkSession* session) {
  return session != nullptr && session->root != nullptr ? session->root->task : nullptr;
}

bool ApiLive(const void* handle, int32_t type) {
  if (handle == nullptr) return false;
  int32_t word = 0;
  std::memcpy(&word, handle, sizeof word);
  if (word != type) return false;
  switch (type) {
    case kSrkCollection:
      return static_cast<const Coll*>(handle)->closing_word == nullptr &&
             static_cast<const Coll*>(handle)->eng.state != kCollReleased;
    case kSrkKbLink:
      return static_cast<const KbLink*>(handle)->closing == 0;
    default:
      return static_cast<const ApiHead*>(handle)->release == nullptr;
  }
}

TaskRoot* ApiRootOf(const void* handle, int32_t type) {
  switch (type) {
    case kSrkSession:
      return static_cast<const SrkSession*>(handle)->root;
    case kSrkCollection:
      return static_cast<const Coll*>(handle)->root;
    case kSrkKbLink:
      return static_cast<TaskRoot*>(static_cast<const KbLink*>(handle)->root);
    case kSrkSearch:
      return static_cast<const SrkSearch*>(handle)->session->root;
    case kSrkParser:
      return static_cast<const SrkParser*>(handle)->root;
    case kSrkDocView:
      return static_cast<const SrkDocView*>(handle)->session->root;
    default:
      return nullptr;
  }
}

void ApiFillSessionServices(SessionServices* services) {
  services->api_init = ApiInit;
  services->api_release = ApiRelease;
  services->api_freeall = API_freeall;
  services->search_prep = SearchPrep;
  services->search_unprep = SearchUnprep;
  services->session_free = SessionFreeSlot;
  services->collection_close = CollectionCloseSlot;
  services->yield_hook = ApiYieldHook;
  services->message_object = MessageObject;
}

// Used by SesNew once the root's callbacks are known.
void ApiSetCallbacks(TaskRoot* root, const SrkSessionArgs* args) {
  SrkRootState* state = ApiRootState(root);
  state->yield_callback = args->yield_callback;
  state->yield_user = args->yield_user;
  state->status_callback = args->status_callback;
  state->status_user = args->status_user;
  state->style_callback = args->style_callback;
  state->style_user = args->style_user;
  if (args->status_callback != nullptr) {
    root->status_callback = reinterpret_cast<void*>(StatusBridge);
    root->status_context = root;
  }
}
