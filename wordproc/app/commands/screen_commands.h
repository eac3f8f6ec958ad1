// The commands the program registers for itself beside its main list: the
// table commands "Tables" and "Calculate", which exist only while an object
// type 'TABL' is registered and send their requests to the active table;
// "CleanScreen", which clears the window of tool bars, palette, status bar
// and rulers; and "UpdateRuler", which only listens to 'ActO'.
#ifndef WORDPROC_APP_COMMANDS_SCREEN_COMMANDS_H_
#define WORDPROC_APP_COMMANDS_SCREEN_COMMANDS_H_

#include <cstdint>

#include "core/objects.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/dialogs/table_dialogs.h"

namespace scrivane {

inline constexpr uint32_t kTableType = KROFourCC("TABL");
// The object message a table hears its requests through, and its sub-codes.
inline constexpr int32_t kMsgTableRequest = 55;
inline constexpr int32_t kTableCalculate = 0;
inline constexpr int32_t kTableFormat = 1;

// The requests themselves are TableRequest records (table_dialogs.h).

// Registers "Tables" and "Calculate" when the type 'TABL' is registered;
// otherwise nothing (0).
int32_t TableCommandsRegister();
// Unregisters them when "Tables" is registered.
void TableCommandsUnregister();
// The active object when it is a table, else null.
Object* ActiveTable(DocWorld* world);
int32_t TablesCommandMsgFunc(void* self, int32_t message, void* pointer, intptr_t value);
int32_t CalculateCommandMsgFunc(void* self, int32_t message, void* pointer, intptr_t value);
// Calculate starts again with its first direction and operation.
void CalculateResetChoices();

int32_t CleanScreenMsgFunc(void* self, int32_t message, void* pointer, intptr_t value);
// A previous result of 0 unregisters "CleanScreen"; any other is passed on.
int32_t CleanScreenUnregister(int32_t previous);

int32_t UpdateRulerRegister();
void UpdateRulerUnregister();
int32_t UpdateRulerMsgFunc(void* self, int32_t message, void* pointer, intptr_t value);

}  // namespace scrivane

#endif  // WORDPROC_APP_COMMANDS_SCREEN_COMMANDS_H_
