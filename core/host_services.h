// The core's calls into the program: the host service (variable 10) and the
// view service (variable 0), with the operation numbers the core uses.
//
// Both services belong to the program; when one is not installed every call
// answers 0 and does nothing. Pointers passed to a service stay the caller's.
#ifndef CORE_HOST_SERVICES_H_
#define CORE_HOST_SERVICES_H_

#include <cstdint>

#include "core/grect.h"

namespace kro {

// Host service operations.
inline constexpr int32_t kHostOpCommandState = 7;  // a = CommandDef or null, b = state bits, c = name
inline constexpr int32_t kHostOpPages = 10;        // b = query, a = in/out
inline constexpr int32_t kHostOpChunkFile = 12;    // target = chunk file, b = sub-operation, a, c
inline constexpr int32_t kHostOpMessage = 19;      // a = out text, b = catalogue, c = number
inline constexpr int32_t kHostOpUndoText = 21;     // a = the Undo menu text

// Bits of operation 7's state word.
inline constexpr intptr_t kCommandStateDisabled = 1;
inline constexpr intptr_t kCommandStateChecked = 2;

// Queries of operation 10.
inline constexpr intptr_t kPagesCount = 1;
inline constexpr intptr_t kPagesRecord = 2;  // page number in, page record out
inline constexpr intptr_t kPagesRect = 3;

// Sub-operations of operation 12.
inline constexpr intptr_t kChunkRead = 6;
inline constexpr intptr_t kChunkWrite = 7;

// View service operations.
inline constexpr int32_t kViewOpInvalidate = 1;      // a = rectangle, b = flags
inline constexpr int32_t kViewOpChanged = 2;         // a = 0, b = slot or -1
inline constexpr int32_t kViewOpReveal = 4;          // a = rectangle (b 0) or ViewRevealPair (b 1)
inline constexpr int32_t kViewOpPageNumber = 5;      // a = out number, b = 1 for the last page's
inline constexpr int32_t kViewOpHandleTest = 7;      // a = handle probe, b
inline constexpr int32_t kViewOpHandleSquare = 8;    // a = handle record, b
inline constexpr int32_t kViewOpDrawNow = 13;        // a = rectangle, b
inline constexpr int32_t kViewOpBoundsChanged = 16;  // a = old bounds
inline constexpr int32_t kViewOpColours = 17;        // a colour attribute changed

// What view operation 4 takes with b non-zero: the rectangle to show on
// the asking object's page, and a second rectangle on `object`'s page; the
// view centres on the first when the second is out of view.
struct ViewRevealPair {
  GRect show;
  GRect other;
  void* object;
};

// Calls the host service with a further argument c (for the operations that
// read one); 0 when no host service is installed.
intptr_t HostCallC(void* target, int32_t operation, intptr_t a, intptr_t b, intptr_t c);
// Calls the view service about object; 0 when none is installed.
intptr_t ViewCall(void* object, int32_t operation, intptr_t a, intptr_t b);

// The text of a message of the core's catalogue (variable 17), through host
// operation 19; never null (an empty text when the host gives none).
const char* CoreMessage(int32_t number);

// Sets a command's state through host operation 7: by definition, or by name
// when def is null.
void SetCommandState(void* document, void* def, intptr_t state, const char* name);

}  // namespace kro

#endif  // CORE_HOST_SERVICES_H_
