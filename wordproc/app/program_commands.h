// The program's commands and events: one registration list the core holds
// from start-up to shut-down, the handlers behind them and the execution
// wrapper that menus, tool bars and keys go through.
//
// Most commands end in the document's current text object as a numbered text
// command (object message 27); the character styles toggle a bit of the
// document's style byte first; "Typing" joins consecutive typing into one
// undo step; "DataChange" records attribute changes for undo. The commands
// whose handlers arrive with the dialogs and the view commands answer through
// PendingMsgFunc until then.
//
// Results are the core's: 0, or the failing answer (1 when a command has no
// text object to work on).
#ifndef WORDPROC_APP_PROGRAM_COMMANDS_H_
#define WORDPROC_APP_PROGRAM_COMMANDS_H_

#include <cstdint>

#include "core/definitions.h"
#include "wordproc/doc/doc_record.h"

namespace scrivane {

// Text command codes the handlers send beyond the table's.
inline constexpr int32_t kTextTyping = 170;
inline constexpr int32_t kTextTypingJoin = 171;
inline constexpr int32_t kTextDataChange = 172;
// Object messages about a text command's undo data.
inline constexpr int32_t kMsgTextUndo = 38;
inline constexpr int32_t kMsgTextFreeUndo = 40;
// Longest typing one undo step takes (characters).
inline constexpr int32_t kTypingStepMax = 199;
// Object flag bit: changes are not recorded for undo (kObjectNoUndo).

// The do-nothing message function: 0 to every message.
int32_t NullMsgFunc(void* self, int32_t message, void* pointer, intptr_t value);
// The handler of commands whose work is not here yet: reports itself disabled
// on an event (message 34) and refuses to run (1 on message 37).
int32_t PendingMsgFunc(void* self, int32_t message, void* pointer, intptr_t value);

// Registers the main list, remembers "Repeat", then the program lists
// installed with ProgramListsSet in their order; a failure unregisters what
// came before, in reverse order, and answers the error.
int32_t ProgramCommandsRegister();
// Unregisters the program lists in reverse order, then the main list.
void ProgramCommandsUnregister();
// Installs what the dialogs call on the document's marker and style lists
// and the application record (wordproc/dialogs/record_calls.h); the command
// registration does it, and the calls stay installed after it.
void DialogRecordCallsInstall();

// A further list of the program (object commands, tool commands, the
// program's own lists), registered after the main list.
struct ProgramList {
  int32_t (*add)();
  void (*remove)();
};
// Installs the lists in registration order (copied; at most 8).
void ProgramListsSet(const ProgramList* lists, int count);

// The "Repeat" command remembered at registration, or null.
CommandDef* RepeatCommand();
// Enables "Repeat" when the document's repeat memory holds a change, else
// disables it (host operation 7).
void RepeatUpdateState(DocRecord* document);

// Runs command on the document: 1 for a null command; while fast formatting
// is on, any command but "FastFormat" first ends it ("FastFormat" with 0).
int32_t DocCommandExecute(DocWorld* world, CommandDef* command, intptr_t argument);
int32_t DocCommandExecuteByName(DocWorld* world, const char* name, intptr_t argument);

}  // namespace scrivane

#endif  // WORDPROC_APP_PROGRAM_COMMANDS_H_
