// The handler of the commands whose work arrives with later parts of the
// program (the dialogs, the view commands, "CleanScreen"): each such command
// reports itself disabled and refuses to run until its own handler replaces
// this one in the command table.
#include "core/commands.h"
#include "core/events.h"
#include "wordproc/app/host_service.h"
#include "wordproc/app/program_commands.h"

namespace scrivane {

int32_t PendingMsgFunc(void* self, int32_t message, void* pointer, intptr_t) {
  switch (message) {
    case KROMsgEvent: {
      auto* delivery = static_cast<KROEventDelivery*>(pointer);
      const CommandDef* def = delivery ? delivery->claimer : nullptr;
      HostServiceFunc(self, 7, reinterpret_cast<intptr_t>(def), 1, def ? def->name : "");
      return 0;
    }
    case KROMsgCommandExecute:
      return 1;
    default:
      return 0;
  }
}

}  // namespace scrivane
