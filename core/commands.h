// Commands and undo steps.
//
// A command runs with CommandExecute on a target document. The core keeps one
// undo list per document (core/undo_list.h), held as the per-document value of
// the built-in command "Undo": an undoable command (flag 4) leaves a step with
// its private undo data, at most core variable 13 of them, newest first; any
// other command empties the list. Commands hear of execution and undo in the
// command numbering of messages below. The core owns the steps; a command only
// fills and frees the data inside them.
#ifndef CORE_COMMANDS_H_
#define CORE_COMMANDS_H_

#include <cstdint>

#include "core/definitions.h"
#include "core/undo_list.h"
#include "platform/export.h"

// Command messages of this family (self is the target document).
inline constexpr int32_t KROMsgCommandFreeStep = 4;  // pointer: the step; free its data
inline constexpr int32_t KROMsgCommandMayRun = 36;   // to a claimed event: pointer EventDef, value the claim
inline constexpr int32_t KROMsgCommandExecute = 37;  // pointer: the new step; value: the caller's argument
inline constexpr int32_t KROMsgCommandUndo = 38;     // pointer: the step to undo
inline constexpr int32_t KROMsgCommandCloseStep = 55;  // "Typing": join this typing; "Undo": empty the list

// Error code of an unknown command name.
inline constexpr int32_t kErrUnknownCommand = 603;

// Command state byte bits (CommandDef.state), kept by the host.
inline constexpr uint8_t kCommandStateChangedBit = 1;
inline constexpr uint8_t kCommandStateDisabledBit = 2;
inline constexpr uint8_t kCommandStateCheckedBit = 4;
inline constexpr uint8_t kCommandStateWatchedBit = 8;

// Runs the command on the document with the caller's argument (a number or an
// address, as the command defines). Returns 0; the first non-zero answer of a
// claimed event that refuses it (nothing happens then); 2 when the step could
// not be allocated; or the command's own failure, which leaves the undo list as
// it was.
KRO_EXPORT int32_t CommandExecute(void* document, CommandDef* command, intptr_t argument);
// CommandFindDef, then CommandExecute; 603 "Cannot execute unknown command
// '%s'" when no command has that name.
KRO_EXPORT int32_t CommandExecuteByName(void* document, const char* name, intptr_t argument);
// The message function of the built-in "Undo" command; its per-document value
// is the document's UndoList.
KRO_EXPORT int32_t UndoMsgFunc(void* document, int32_t message, void* pointer, intptr_t value);

namespace kro {
// The document's undo list, or null when it has none.
UndoList* DocumentUndoList(void* document);
// The text last passed to the host for the Undo menu item.
const char* UndoMenuText();
// Whether some document's undo list still keeps a step of command.
bool CommandHasSteps(const CommandDef* command);
// A command unregistered while steps of it were kept (CommandHasSteps): it is
// out of the registry and its message function is gone (its owner may have been
// unloaded), but the definition stays until the last step is freed, which
// calls FreeRetiredCommand.
bool CommandIsRetired(const CommandDef* command);
void FreeRetiredCommand(CommandDef* command);
}  // namespace kro

#endif  // CORE_COMMANDS_H_
