// The commands "Group", "Ungroup", "Lock" and "Unlock" on the selected
// objects of a document.
//
// "Group" makes one group of the selected objects of each page that has at
// least two; "Ungroup" puts the members of each selected group back on its
// page, selected; "Lock" and "Unlock" set or clear the lock bits of the
// position attributes (0 to 3) of every selected object, passing them on to
// the members of groups at every depth. Results: 0, 1 when there was
// nothing to do or the command refused, or an object's error.
#ifndef WORDPROC_OBJECTS_GROUP_COMMANDS_H_
#define WORDPROC_OBJECTS_GROUP_COMMANDS_H_

#include <cstdint>

// Command message functions (self: the document world).
int32_t GroupCommandMsgFunc(void* self, int32_t message, void* pointer, intptr_t value);
int32_t UngroupCommandMsgFunc(void* self, int32_t message, void* pointer, intptr_t value);
int32_t LockCommandMsgFunc(void* self, int32_t message, void* pointer, intptr_t value);
int32_t UnlockCommandMsgFunc(void* self, int32_t message, void* pointer, intptr_t value);

#endif  // WORDPROC_OBJECTS_GROUP_COMMANDS_H_
