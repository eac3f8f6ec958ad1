/*
 * Queues event ids per document and carries messages to the commands and event definitions
 * concerned. EventsRaise appends ids to an array kept in the document's value of the
 * FlushEventQueue slot; EventPop takes the oldest off and passes it to EventDistribute, which
 * walks the event's claims and calls the commands among them. FlushEventQueueMsgFunc frees the
 * array when the document's variables are destructed. The document's variables must be built
 * before raising: without a slot, raising queues nothing and popping reports no event.
 */
#include "core/events.h"

#include <cstdarg>
#include <cstring>

#include "core/array.h"
#include "core/error_state.h"
#include "core/registry.h"
#include "core/registry_internal.h"
#include "core/undo_list.h"
#include "core/variables.h"

namespace {

// The document's value of a built-in command's variable slot, or null.
intptr_t* CommandValue(void* document, const char* command) {
  CommandDef* c = CommandFindDef(command);
  if (!c || c->varslot < 0) return nullptr;
  return kro::VariableAddress(document, c->varslot, 0);
}

// The document's event queue slot (holding a growable array of ids, or 0).
intptr_t* QueueSlot(void* document) { return CommandValue(document, kCommandFlushEventQueue); }

// The newest undo step of the document, or null.
UndoStep* NewestUndoStep(void* document) {
  intptr_t* value = CommandValue(document, kCommandUndo);
  if (!value || !*value) return nullptr;
  auto* list = reinterpret_cast<UndoList*>(*value);
  // The node's address is taken as the step's address, so the list node has to stay at the start
  // of UndoStep.
  return static_cast<UndoStep*>(static_cast<void*>(SListFirst(&list->steps)));
}

bool IsTyping(const CommandDef* c) { return c && c->name && std::strcmp(c->name, kCommandTyping) == 0; }

int32_t EventNotFound(uint32_t id) {
  return ErrGen(kErrEventNotFound, "Event %.4s not found", kro::FourCC(id).text);
}

// An event without a message function counts as success, and *value keeps what the caller put
// there.
int32_t SendState(void* document, uint32_t id, int32_t* value, int32_t set) {
  EventDef* e = EventFindDef(id);
  if (!e) return EventNotFound(id);
  if (!e->msgfunc) return 0;
  KROEventStateRecord record{value, e};
  return e->msgfunc(document, KROMsgEventState, &record, set);
}

}  // namespace

namespace kro {

// The slot is zeroed after the free so that it holds no stale array pointer.
int32_t FlushEventQueueMsgFunc(void* /*document*/, int32_t message, void* pointer, intptr_t /*value*/) {
  if (message == KROMsgVariableDestruct && pointer) {
    auto* record = static_cast<KROVariableRecord*>(pointer);
    void* queue = reinterpret_cast<void*>(*record->value);
    _ArrayDelete(&queue);
    *record->value = 0;
  }
  return 0;
}

}  // namespace kro

// The list is read in pairs, so a 0 ends it only in the id position: in (Selc, 0, Font, 0, 0) the
// first two zeros are claim values and the last is the end.
int32_t EventsClaim(void* claimer, int32_t kind, ...) {
  va_list args;
  va_start(args, kind);
  int32_t result = 0;
  while (uint32_t id = va_arg(args, uint32_t)) {
    int32_t value = va_arg(args, int32_t);
    EventDef* e = EventFindDef(id);
    if (!e) {
      result = ErrGen(kErrEventMissing, "Cannot claim unknown event %.4s", kro::FourCC(id).text);
      break;
    }
    if ((result = kro::AddClaim(e, claimer, kind, value)) != 0) break;
  }
  va_end(args);
  return result;
}

int32_t EventsRelease(void* claimer, int32_t kind, ...) {
  (void)kind;  // a claimer is one definition whatever its kind
  va_list args;
  va_start(args, kind);
  // Written only on errors, so a later success does not hide an earlier failure: an unknown id
  // followed by a claimed one still returns 604.
  int32_t result = 0;
  while (uint32_t id = va_arg(args, uint32_t)) {
    EventDef* e = EventFindDef(id);
    if (!e) {
      result = ErrGen(kErrEventMissing, "Cannot release unknown event %.4s", kro::FourCC(id).text);
      continue;
    }
    int32_t removed = 0;
    kro::RemoveClaims(e, claimer, &removed);
    if (!removed) {
      result = ErrGen(kErrEventNotFound, "Attempt to release non-claimed event %.4s", kro::FourCC(id).text);
    }
  }
  va_end(args);
  return result;
}

int32_t EventsRaise(void* document, ...) {
  va_list args;
  va_start(args, document);
  intptr_t* slot = QueueSlot(document);
  int32_t result = 0;
  while (uint32_t id = va_arg(args, uint32_t)) {
    // The ids are still read to the end, but nothing is queued and the result stays 0.
    if (!slot) continue;
    void* queue = reinterpret_cast<void*>(*slot);
    auto* ids = static_cast<uint32_t*>(queue);
    bool queued = false;
    // With {Selc, Font} queued, raising Selc and Zoom leaves {Selc, Font, Zoom}.
    for (int32_t i = KROArrayCount(queue) - 1; i >= 0 && !queued; --i) queued = ids[i] == id;
    if (queued) continue;
    if (!queue) {
      result = _ArrayNew(&queue, sizeof(uint32_t), 0, kEventQueueGrowth);
      if (result) continue;
    }
    // The slot is written back even when the resize fails, because a newly made array would
    // otherwise be lost to the document.
    int32_t n = KROArrayCount(queue);
    result = _ArrayResize(&queue, n + 1);
    if (!result) static_cast<uint32_t*>(queue)[n] = id;
    *slot = reinterpret_cast<intptr_t>(queue);
  }
  va_end(args);
  return result;
}

int32_t EventPop(void* document) {
  intptr_t* slot = QueueSlot(document);
  void* queue = slot ? reinterpret_cast<void*>(*slot) : nullptr;
  if (KROArrayCount(queue) == 0) return kErrNoEventPending;
  uint32_t id = static_cast<uint32_t*>(queue)[0];
  // The id leaves the queue before delivery, so a command being served can raise it again; still
  // queued, it would be skipped as a duplicate.
  _ArrayRemove(&queue, queue, 1);
  *slot = reinterpret_cast<intptr_t>(queue);
  EventDistribute(document, id);
  return 0;
}

int32_t EventDistribute(void* document, uint32_t id) {
  EventDef* e = EventFindDef(id);
  if (!e) return 0;
  // Claims may be added or removed by the commands served; the array is
  // re-read after every delivery.
  for (int32_t i = 0; i < KROArrayCount(e->claims); ++i) {
    // Copied, because the message function may change the claims array while it runs.
    EventClaim claim = e->claims[i];
    if (claim.kind != KROKindCommand) continue;
    auto* command = static_cast<CommandDef*>(claim.claimer);
    if (!command->msgfunc) continue;
    // The undo list is looked up only for Typing, so other commands can be served with a null
    // document.
    UndoStep* step = IsTyping(command) ? NewestUndoStep(document) : nullptr;
    if (step && IsTyping(step->command)) {
      // The pending typing step hears of the event itself.
      if (step->command->msgfunc) {
        step->command->msgfunc(document, KROMsgEvent, step, static_cast<int32_t>(id));
      }
    } else {
      KROEventDelivery delivery{document, e, command};
      command->msgfunc(document, KROMsgEvent, &delivery, static_cast<int32_t>(id));
    }
    e = EventFindDef(id);  // the command may have unregistered the event
    if (!e) break;
  }
  return 0;
}

int32_t EventIDMessage(uint32_t id, void* self, int32_t message, void* pointer, intptr_t value) {
  EventDef* e = EventFindDef(id);
  if (!e) return EventNotFound(id);
  return e->msgfunc ? e->msgfunc(self, message, pointer, value) : 0;
}

int32_t EventGetState(void* document, uint32_t id, int32_t* value) {
  return SendState(document, id, value, 0);
}

int32_t EventSetState(void* document, uint32_t id, int32_t* value) {
  return SendState(document, id, value, 1);
}
