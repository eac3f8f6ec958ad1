// Selection state of drawing objects: which objects of a document are
// selected, in which page order, and which one is active.
//
// State of an object: 0 not selected, 1 selected, 2 active (selected and
// being edited; at most one active object per document). An object is
// selected exactly when its hostnode is linked into its page's selection
// list (hostnode.pred non-null). All state lives in the DocWorld and the
// objects; nothing here allocates or fails.
#ifndef WORDPROC_OBJECTS_SELECTION_H_
#define WORDPROC_OBJECTS_SELECTION_H_

#include <cstdint>

#include "core/objects.h"
#include "wordproc/doc/doc_record.h"

// Events raised as the selection changes.
inline constexpr uint32_t kEventActiveObject = KROFourCC("ActO");
inline constexpr uint32_t kEventSelectionEmpty = KROFourCC("NSel");
inline constexpr uint32_t kEventSelection = KROFourCC("Selc");
inline constexpr uint32_t kEventLock = KROFourCC("Lock");

inline constexpr int32_t kSelectNone = 0;
inline constexpr int32_t kSelectOn = 1;
inline constexpr int32_t kSelectActive = 2;

int32_t ObjectSelectionState(const Object* object);
// Sets the state without asking the object; 1 when something changed, 0 when
// the object already had the requested selection.
int32_t ObjectSetSelected(Object* object, int32_t state);

// The page record an object's page number names in its world (ordinary pages
// and the two masters), or null.
DocPage* WorldPageOf(DocWorld* world, uint16_t page);
// The number of a page record of the world: its index, or the master number;
// 0x10000 when the world does not hold it.
int32_t WorldPageNumber(DocWorld* world, DocPage* page);

#endif  // WORDPROC_OBJECTS_SELECTION_H_
