// Events: four-character codes that tell the commands claiming them that
// something happened in a document.
//
// A definition claims events at registration (tag 15) or with EventsClaim;
// EventsRaise only queues ids per document (in the per-document value of the
// built-in command "FlushEventQueue", a growable array of ids, oldest first,
// each id at most once); the host pops them with EventPop and each is
// delivered to its claimers of kind command as command message 34.
//
// The variadic calls end their lists with a 0 id. Event ids and claim values
// are passed as int or uint32_t.
#ifndef CORE_EVENTS_H_
#define CORE_EVENTS_H_

#include <cstdint>

#include "core/definitions.h"
#include "platform/export.h"

// Error codes.
inline constexpr int32_t kErrEventNotFound = 1;  // also: release of a claim not made
inline constexpr int32_t kErrNoEventPending = 612;

// Command and event messages of this family.
inline constexpr int32_t KROMsgEvent = 34;       // an event the command claims has happened
inline constexpr int32_t KROMsgEventState = 35;  // get (integer 0) or set (1) an event's state

// Names of the built-in commands events rely on.
inline constexpr char kCommandFlushEventQueue[] = "FlushEventQueue";
inline constexpr char kCommandUndo[] = "Undo";
inline constexpr char kCommandTyping[] = "Typing";

// Growth of a document's event queue.
inline constexpr int32_t kEventQueueGrowth = 10;

// Pointer argument of message 34 (unless it is a pending typing step).
typedef struct KROEventDelivery {
  void* document;
  EventDef* event;
  CommandDef* claimer;
} KROEventDelivery;

// Pointer argument of message 35.
typedef struct KROEventStateRecord {
  int32_t* value;
  EventDef* event;
} KROEventStateRecord;

// claimer claims each (id, value) pair; the first unknown id fails with 604
// and the claims before it stay. 0, 604 or 2.
KRO_EXPORT int32_t EventsClaim(void* claimer, int32_t kind, ...);
// Removes claimer's claims of each id; 604 for an unknown id, 1 when claimer
// did not claim it; goes on after an error and returns the last one.
KRO_EXPORT int32_t EventsRelease(void* claimer, int32_t kind, ...);
// Queues each id not already queued for the document; 0, or 2 when the last
// append failed (the others are still tried).
KRO_EXPORT int32_t EventsRaise(void* document, ...);
// Takes the oldest queued id off the document's queue and distributes it; 0,
// or 612 (no text) when nothing is queued.
KRO_EXPORT int32_t EventPop(void* document);
// Delivers the event to its command claimers in claim order; an id that is not
// registered is ignored. Returns 0.
KRO_EXPORT int32_t EventDistribute(void* document, uint32_t id);
// Sends message to the event definition's own message function; 1 "Event
// %.4s not found" when the id is not registered.
KRO_EXPORT int32_t EventIDMessage(uint32_t id, void* self, int32_t message, void* pointer, intptr_t value);
// Sends the event message 35 to read (write) its state through value; 1 "Event
// %.4s not found" when the id is not registered.
KRO_EXPORT int32_t EventGetState(void* document, uint32_t id, int32_t* value);
KRO_EXPORT int32_t EventSetState(void* document, uint32_t id, int32_t* value);

namespace kro {
// The message function of "FlushEventQueue": frees a document's queue on
// message 33, answers 0 to everything.
int32_t FlushEventQueueMsgFunc(void* document, int32_t message, void* pointer, intptr_t value);
}  // namespace kro

#endif  // CORE_EVENTS_H_
