// "Erase" until the object edit commands arrive: it only records the text
// engine's undo step (argument 777). Undoing the step sends the text frame
// that was edited message 38 with text command 28, which restores the
// deleted text.
#ifndef WORDPROC_APP_ERASE_COMMAND_H_
#define WORDPROC_APP_ERASE_COMMAND_H_

#include <cstdint>

// Registers and unregisters the command (a program list).
int32_t EraseCommandRegister();
void EraseCommandUnregister();

#endif  // WORDPROC_APP_ERASE_COMMAND_H_
