// The selection layer's key entry: the page view hands it every key press
// and typed text of a document.
//
// During a drag, Escape ends the drag without changing anything and Ctrl
// redraws the feedback under the new constraint (or shows the copy cursor
// over dragged content); other keys are ignored. Otherwise a key goes to
// the active object as object message 2; without an active object, Delete
// and Backspace run "Erase".
#ifndef WORDPROC_OBJECTS_SELECTION_KEYS_H_
#define WORDPROC_OBJECTS_SELECTION_KEYS_H_

#include <cstdint>

#include "core/objects.h"
#include "wordproc/doc/doc_record.h"

// The object message of a key (pointer: KeyRecord; integer: the key code).
inline constexpr int32_t kObjectMsgKey = 2;

// A key (a virtual-key code, Enter as 68; text null) or typed text (key 0,
// length characters, passed on by its length alone). Answers the active
// object's answer, or 0.
int32_t SelectionKeyInput(DocWorld* world, int32_t key, int32_t modifiers, const char* text, int32_t length);

#endif  // WORDPROC_OBJECTS_SELECTION_KEYS_H_
