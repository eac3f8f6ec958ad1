// The task's default lexer state.
#include "fulltext/query/lex_default.h"

#include <cstring>
#include <map>

#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/scanner.h"

namespace {

// One state a task; the engine runs a task per thread.
thread_local std::map<Gsv*, LexState*> t_states;

// Runs as the task's exit hook, and does nothing for a Gsv that never asked for a state.
void Release(Gsv* gsv) {
  auto it = t_states.find(gsv);
  if (it == t_states.end()) return;
  LexState* s = it->second;
  for (LexDefineEntry* e = s->defines; e != nullptr;) {
    LexDefineEntry* next = e->next;
    HEAP_freeif(gsv, e->name);
    HEAP_freeif(gsv, e->value);
    HEAP_free(gsv, gsv->heap, e);
    e = next;
  }
  if (s->scanner != nullptr) ScanFree(gsv, s->scanner);
  HEAP_free(gsv, gsv->heap, s);
  // Without the erase, a later task on this thread whose Gsv got the same address would be handed
  // the freed state.
  t_states.erase(it);
}

}  // namespace

LexState* LexDefaultState(Gsv* gsv) {
  auto it = t_states.find(gsv);
  if (it != t_states.end()) return it->second;
  LexState* s = ThesWorkAlloc(gsv);
  if (s == nullptr) return nullptr;
  static const LexState kBuiltin{0, nullptr, nullptr};
  std::memcpy(static_cast<void*>(s), &kBuiltin, sizeof kBuiltin);
  t_states[gsv] = s;
  // Reached only by the call that made the state, so the hook is registered once for it.
  ENG_atexit(gsv, Release);
  return s;
}
