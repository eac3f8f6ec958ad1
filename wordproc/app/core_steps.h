// The program's start-up and shut-down of the core: a catalogue step, a
// registration step and one shut-down step, separate so that the shell can
// count how far start-up got and undo only that much.
//
// The catalogue step opens the core's message catalogue once and places it
// and the decimal separator in the core's variables. The registration step
// installs the host and view services before anything registers, then
// registers the program's commands and lists (program_commands.h), the text
// frame types and the drawing plug-ins (a missing plug-in is passed over);
// a failure leaves nothing of the step registered. Results: 0 or the error.
#ifndef WORDPROC_APP_CORE_STEPS_H_
#define WORDPROC_APP_CORE_STEPS_H_

#include <cstdint>

#include "core/definitions.h"
#include "wordproc/app/catalogue.h"

namespace scrivane {

inline constexpr uint32_t kDecimalSeparatorMessage = 472;
// Default of registration tag 12: the types' pixel outsets.
inline constexpr intptr_t kDefaultTypeValue = 0x02020202;

int32_t CoreCatalogueStep();
int32_t CoreRegistrationStep();
void CoreShutdownStep();

// The "Undo" command remembered by the registration step.
CommandDef* UndoCommand();
// The plug-ins loaded (0-2).
int CorePluginCount();

}  // namespace scrivane

#endif  // WORDPROC_APP_CORE_STEPS_H_
