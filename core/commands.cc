#include "core/commands.h"

#include <cstring>
#include <unordered_map>

#include "core/error_state.h"
#include "core/events.h"
#include "core/host_services.h"
#include "core/memory.h"
#include "core/registry.h"
#include "core/variables.h"
#include "platform/win/string_table.h"

namespace {

// The Undo menu text of each undoable command, by string id of the program's
// own string table.
struct UndoTextId {
  const char* command;
  UINT id;
};
constexpr UndoTextId kUndoTexts[] = {
    {"Erase", 32952},        {"Plain", 32953},         {"Bold", 32954},          {"Italic", 32955},
    {"Underline", 32956},    {"Superscript", 32957},   {"Subscript", 32958},     {"SmallCaps", 32959},
    {"SetFont", 32960},      {"SetFontSize", 32961},   {"Font", 32962},          {"LeftJustify", 32963},
    {"RightJustify", 32964}, {"CentreJustify", 32965}, {"FullJustify", 32966},   {"SingleSpace", 32967},
    {"DoubleSpace", 32968},  {"BulletPoint", 32969},   {"HangingIndent", 32970}, {"IndentLeft", 32971},
    {"IndentRight", 32972},  {"Paragraph", 32973},     {"Tabs", 32974},          {"MarkersChanged", 32975},
    {"Typing", 32976},       {"DataChange", 32977},    {"Cut", 32978},
};

// The one buffer the Undo menu text is loaded into; it keeps the previous text
// for a command without an entry.
constexpr int kUndoTextBytes = 128;
char g_undo_text[kUndoTextBytes];

bool NamedAs(const CommandDef* c, const char* name) {
  return c && c->name && std::strcmp(c->name, name) == 0;
}

// Steps kept in undo lists, by the command that made them. A command
// unregistered while steps of it are kept is retired rather than freed: its
// definition stays for the steps to point at, and goes with the last of them.
std::unordered_map<const CommandDef*, int32_t> g_kept_steps;

void ForgetKeptStep(CommandDef* command) {
  auto it = g_kept_steps.find(command);
  if (it == g_kept_steps.end()) return;
  if (--it->second > 0) return;
  g_kept_steps.erase(it);
  if (kro::CommandIsRetired(command)) kro::FreeRetiredCommand(command);
}

// Frees a step; kept says it was counted in an undo list.
void FreeStep(void* document, UndoStep* step, bool kept = true) {
  CommandDef* command = step->command;
  if (command && command->msgfunc) command->msgfunc(document, KROMsgCommandFreeStep, step, 0);
  void* block = step;
  _MemDelete(&block, 0);
  if (kept && command) ForgetKeptStep(command);
}

// The step "Undo" is undoing. Its command may run other commands meanwhile,
// which can trim or clear the list; a step taken out of the list then is
// freed only once its undo has returned.
UndoStep* g_undoing = nullptr;
bool g_undoing_dropped = false;

// Frees a step that has left its list, unless it is being undone.
void ReleaseStep(void* document, UndoStep* step) {
  if (step == g_undoing) {
    g_undoing_dropped = true;
    return;
  }
  FreeStep(document, step);
}

// Unlinks and frees the steps that have been undone (those in front of the
// current step).
void DropUndoneSteps(void* document, UndoList* list) {
  while (SListNode* head = SListFirst(&list->steps)) {
    auto* step = reinterpret_cast<UndoStep*>(head);
    if (step == list->current) break;
    SListRemove(step);
    --list->count;
    ReleaseStep(document, step);
  }
}

void FreeAllSteps(void* document, UndoList* list) {
  while (void* node = SListRemHead(&list->steps)) ReleaseStep(document, static_cast<UndoStep*>(node));
  list->count = 0;
  list->current = nullptr;
}

UndoStep* NewestStep(UndoList* list) {
  return list ? reinterpret_cast<UndoStep*>(SListFirst(&list->steps)) : nullptr;
}

void PassUndoText(void* document, const char* command) {
  for (const UndoTextId& t : kUndoTexts) {
    if (std::strcmp(t.command, command) == 0) {
      LoadStringA(nullptr, t.id, g_undo_text, kUndoTextBytes);
      break;
    }
  }
  kro::HostCallC(document, kro::kHostOpUndoText, reinterpret_cast<intptr_t>(g_undo_text), 0, 0);
}

void SetUndoEnabled(void* document, bool enabled) {
  kro::SetCommandState(document, nullptr, enabled ? 0 : kro::kCommandStateDisabled, kCommandUndo);
}

// Keeps a new step of an undoable command.
void AddStep(void* document, UndoList* list, UndoStep* step) {
  DropUndoneSteps(document, list);
  intptr_t depth = KROGetVariable(KROV_UNDODEPTH);
  if (depth < 1) depth = 1;
  while (list->count >= depth) {
    auto* oldest = static_cast<UndoStep*>(SListRemTail(&list->steps));
    if (!oldest) break;
    --list->count;
    if (list->current == oldest) list->current = nullptr;
    ReleaseStep(document, oldest);
  }
  SListAddAfter(step, &list->steps);
  ++g_kept_steps[step->command];
  ++list->count;
  list->current = step;
}

}  // namespace

namespace kro {

UndoList* DocumentUndoList(void* document) {
  CommandDef* undo = CommandFindDef(kCommandUndo);
  if (!undo || undo->varslot < 0) return nullptr;
  intptr_t* value = VariableAddress(document, undo->varslot, 0);
  return value ? reinterpret_cast<UndoList*>(*value) : nullptr;
}

const char* UndoMenuText() { return g_undo_text; }

bool CommandHasSteps(const CommandDef* command) { return g_kept_steps.contains(command); }

}  // namespace kro

int32_t CommandExecute(void* document, CommandDef* command, intptr_t argument) {
  if (!command) return 0;
  // Every claimed event may refuse the command.
  for (int i = 0; i < command->eventcount; ++i) {
    EventDef* e = command->events[i];
    if (!e || !e->msgfunc) continue;  // the event was unregistered
    int32_t claim = command->claimlist ? command->claimlist[i].value : 0;
    if (int32_t refused = e->msgfunc(document, KROMsgCommandMayRun, e, claim)) return refused;
  }
  UndoList* list = kro::DocumentUndoList(document);
  if (NamedAs(command, kCommandTyping) && list) {
    DropUndoneSteps(document, list);
    UndoStep* newest = NewestStep(list);
    if (newest && NamedAs(newest->command, kCommandTyping) && newest->command->msgfunc &&
        newest->command->msgfunc(document, KROMsgCommandCloseStep, newest, argument) == 0) {
      return 0;  // joined the pending typing step
    }
  }
  void* block = nullptr;
  size_t bytes = sizeof(UndoStep) + command->datasize;
  if (int32_t err = _MemNew(&block, static_cast<uint32_t>(bytes))) return err;
  std::memset(block, 0, bytes);
  auto* step = static_cast<UndoStep*>(block);
  step->command = command;
  if (command->msgfunc) {
    if (int32_t failed = command->msgfunc(document, KROMsgCommandExecute, step, argument)) {
      _MemDelete(&block, 0);
      return failed;
    }
  }
  // The command may have changed the list (a new document, "Undo" itself).
  list = kro::DocumentUndoList(document);
  if (command->flags & KROCommandUndoable) {
    if (!list) {
      FreeStep(document, step, false);  // nowhere to keep it
      return 0;
    }
    AddStep(document, list, step);
    PassUndoText(document, command->name);
    SetUndoEnabled(document, true);
    return 0;
  }
  // Any other command ends what can be undone, except "Undo" itself, which
  // walks back through the list.
  CommandDef* undo = CommandFindDef(kCommandUndo);
  if (undo && undo != command && !(undo->state & kCommandStateDisabledBit) && undo->msgfunc) {
    undo->msgfunc(document, KROMsgCommandCloseStep, NewestStep(list), argument);
  }
  _MemDelete(&block, 0);
  return 0;
}

int32_t CommandExecuteByName(void* document, const char* name, intptr_t argument) {
  CommandDef* command = name ? CommandFindDef(name) : nullptr;
  if (!command) return ErrGen(kErrUnknownCommand, "Cannot execute unknown command '%s'", name ? name : "");
  return CommandExecute(document, command, argument);
}

int32_t UndoMsgFunc(void* document, int32_t message, void* pointer, intptr_t /*value*/) {
  switch (message) {
    case KROMsgVariableConstruct: {
      auto* record = static_cast<KROVariableRecord*>(pointer);
      void* block = nullptr;
      if (int32_t err = _MemNew(&block, sizeof(UndoList))) return err;
      auto* list = static_cast<UndoList*>(block);
      SListNew(&list->steps);
      list->count = 0;
      list->current = nullptr;
      *record->value = reinterpret_cast<intptr_t>(list);
      return 0;
    }
    case KROMsgVariableDestruct: {
      auto* record = static_cast<KROVariableRecord*>(pointer);
      auto* list = reinterpret_cast<UndoList*>(*record->value);
      if (!list) return 0;
      FreeAllSteps(document, list);
      void* block = list;
      _MemDelete(&block, 0);
      *record->value = 0;
      return 0;
    }
    case KROMsgCommandCloseStep: {
      if (UndoList* list = kro::DocumentUndoList(document)) FreeAllSteps(document, list);
      SetUndoEnabled(document, false);
      return 0;
    }
    case KROMsgCommandExecute: {
      UndoList* list = kro::DocumentUndoList(document);
      if (!list || !list->count || !list->current) return 1;
      UndoStep* step = list->current;
      if (step->command && step->command->msgfunc) {
        UndoStep* outer = g_undoing;
        const bool outer_dropped = g_undoing_dropped;
        g_undoing = step;
        g_undoing_dropped = false;
        const int32_t failed = step->command->msgfunc(document, KROMsgCommandUndo, step, 0);
        const bool dropped = g_undoing_dropped;
        g_undoing = outer;
        g_undoing_dropped = outer_dropped;
        if (dropped) {
          // The commands the undo ran took the step out of the list.
          FreeStep(document, step);
          return failed;
        }
        if (failed) return failed;
      }
      list = kro::DocumentUndoList(document);  // the undo may have run other commands
      if (!list || list->current != step) return 0;
      list->current = reinterpret_cast<UndoStep*>(SListNext(step));
      if (!list->current) SetUndoEnabled(document, false);
      return 0;
    }
    case KROMsgEvent: {
      UndoList* list = kro::DocumentUndoList(document);
      kro::SetCommandState(document, CommandFindDef(kCommandUndo),
                           !list || !list->current ? kro::kCommandStateDisabled : 0, kCommandUndo);
      return 0;
    }
    default:
      return 0;
  }
}
