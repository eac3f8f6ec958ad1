#include "core/core_startup.h"

#include "core/builtin_types.h"
#include "core/commands.h"
#include "core/events.h"
#include "core/registry.h"
#include "core/variables.h"

namespace kro {
namespace {

// Built-in commands: the undo list and the per-document event queue. Version
// and flags come first and carry over to every command of the list. Filled at
// each call: the list is used while the library loads, before dynamic
// initialisation.
TagItem* BuiltinCommands() {
  static TagItem list[9];
  TagItem items[] = {
      {KRORegVersion, kDefDefaultVersion},
      {KRORegFlags, KROCommandKeepName},
      {KRORegCommand, reinterpret_cast<TagData>(kCommandUndo)},
      {KRORegMsgFunc, reinterpret_cast<TagData>(&UndoMsgFunc)},
      {KRORegVariable, 0},
      {KRORegCommand, reinterpret_cast<TagData>(kCommandFlushEventQueue)},
      {KRORegMsgFunc, reinterpret_cast<TagData>(&FlushEventQueueMsgFunc)},
      {KRORegVariable, 0},
      {TagEnd, 0},
  };
  static_assert(sizeof items == sizeof list);
  for (size_t i = 0; i < sizeof items / sizeof items[0]; ++i) list[i] = items[i];
  return list;
}

}  // namespace

int32_t CoreStartup() {
  VariablesInit();
  RegistryInit();
  int32_t err = RegisterList(BuiltinCommands());
  if (!err) {
    err = RegisterBorderType();
    if (!err) {
      err = RegisterBuiltinTypes();
      if (err) UnregisterBorderType();
    }
    if (err) UnregisterList(BuiltinCommands(), false);
  }
  if (err) {
    RegistryFreeAll();
    VariablesFree();
    return err;
  }
  return 0;
}

void CoreShutdown() {
  UnregisterBuiltinTypes();
  UnregisterBorderType();
  UnregisterList(BuiltinCommands(), false);
  RegistryFreeAll();
  VariablesFree();
}

}  // namespace kro
