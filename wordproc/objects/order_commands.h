// The front-to-back order of the selected objects: "MoveForward",
// "MoveBackward", "BringToFront", "SendToBack", and the "Watermark" switch.
//
// Each page of the selection is ordered on its own; the head of a page's
// object list is the front. Page frames stay where they are, at the back.
// A command that changes nothing answers 1 and raises nothing; otherwise it
// advances the update counter and raises 'Selc'. On an event (message 34)
// each reports its state.
#ifndef WORDPROC_OBJECTS_ORDER_COMMANDS_H_
#define WORDPROC_OBJECTS_ORDER_COMMANDS_H_

#include <cstdint>

int32_t MoveForwardMsgFunc(void* self, int32_t message, void* pointer, intptr_t argument);
int32_t MoveBackwardMsgFunc(void* self, int32_t message, void* pointer, intptr_t argument);
int32_t BringToFrontMsgFunc(void* self, int32_t message, void* pointer, intptr_t argument);
int32_t SendToBackMsgFunc(void* self, int32_t message, void* pointer, intptr_t argument);
int32_t WatermarkMsgFunc(void* self, int32_t message, void* pointer, intptr_t argument);

#endif  // WORDPROC_OBJECTS_ORDER_COMMANDS_H_
