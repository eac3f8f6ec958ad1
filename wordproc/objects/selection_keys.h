// The selection layer's key entry: the page view hands it every key press
// and typed text of a document.
//
// For now it only routes the key to the object being edited; dragging and
// the object keys come with the rest of the selection layer.
#ifndef WORDPROC_OBJECTS_SELECTION_KEYS_H_
#define WORDPROC_OBJECTS_SELECTION_KEYS_H_

#include <cstdint>

#include "core/objects.h"
#include "wordproc/app/doc_record.h"

// The object message of a key (pointer: KeyRecord; integer: the key code).
inline constexpr int32_t kObjectMsgKey = 2;

// A key (a virtual-key code, Enter as 68; text null) or typed text (key 0,
// length characters) for the document's active object, sent as object
// message 2. Answers the object's answer; 0 without an active object or for
// typed text of length 0.
int32_t SelectionKeyInput(DocWorld* world, int32_t key, int32_t modifiers, const char* text, int32_t length);

#endif  // WORDPROC_OBJECTS_SELECTION_KEYS_H_
