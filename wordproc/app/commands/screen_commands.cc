/*
 * Carries out the two table commands and the screen-clearing command, and registers a command that
 * listens to 'ActO'. Both table commands run through TableMsg, told apart by one flag: an event
 * sets whether they are enabled, an execute asks a dialog and sends a request to the active table,
 * and closing the undo step goes to the table that execute remembered. Clearing the screen is a
 * toggle: one run records and hides, the next restores if the screen is still clear. The
 * remembered table, choices and bar states are single globals, not kept per document.
 */
#include "wordproc/app/commands/screen_commands.h"

#include <array>

#include "core/commands.h"
#include "core/events.h"
#include "core/registry.h"
#include "core/tag_list.h"
#include "wordproc/app/app_record.h"
#include "wordproc/app/commands/view_shell.h"
#include "wordproc/app/host_service.h"
#include "wordproc/objects/host_calls.h"

namespace scrivane {
namespace {

constexpr uint32_t kEvActO = KROFourCC("ActO");
constexpr int32_t kHostCommandStateOp = 7;
constexpr intptr_t kStateDisabled = 1;
constexpr uint32_t kKeepName = 2;
constexpr uint32_t kUpdateRulerFlags = 3;

constexpr KROEventClaim kClaimsActive[] = {{kEvActO, 0}, {0, 0}};

const TagItem kTableList[] = {
    {KRORegFlags, 2},
    {KRORegCommand, reinterpret_cast<TagData>("Tables")},
    {KRORegClaims, reinterpret_cast<TagData>(kClaimsActive)},
    {KRORegMsgFunc, reinterpret_cast<TagData>(&TablesCommandMsgFunc)},
    {KRORegCommand, reinterpret_cast<TagData>("Calculate")},
    {KRORegMsgFunc, reinterpret_cast<TagData>(&CalculateCommandMsgFunc)},
    {TagEnd, 0},
};
const TagItem kTableGone[] = {
    {KRORegCommand, reinterpret_cast<TagData>("Tables")},
    {KRORegCommand, reinterpret_cast<TagData>("Calculate")},
    {TagEnd, 0},
};
const TagItem kUpdateRulerList[] = {
    {KRORegCommand, reinterpret_cast<TagData>("UpdateRuler")},
    {KRORegFlags, kUpdateRulerFlags},
    {KRORegMsgFunc, reinterpret_cast<TagData>(&UpdateRulerMsgFunc)},
    {KRORegClaims, reinterpret_cast<TagData>(kClaimsActive)},
    {KRORegVariable, 0},
    {TagEnd, 0},
};
const TagItem kUpdateRulerGone[] = {
    {KRORegCommand, reinterpret_cast<TagData>("UpdateRuler")},
    {TagEnd, 0},
};
const TagItem kCleanScreenGone[] = {
    {KRORegCommand, reinterpret_cast<TagData>("CleanScreen")},
    {TagEnd, 0},
};

// Calculate's choices kept from one run to the next, as the dialog's
// choices: direction 0 the cells above, 1 the cells to the left; the
// operation 0 total, 1 average, 2 minimum, 3 maximum.
int32_t g_last_direction = 0;
int32_t g_last_operation = 0;
// The table the last request went to; the closing of its undo step goes there.
Object* g_table = nullptr;

const CommandDef* Claimer(void* pointer) {
  auto* delivery = static_cast<KROEventDelivery*>(pointer);
  return delivery ? delivery->claimer : nullptr;
}

int32_t TableMsg(DocWorld* world, int32_t message, void* pointer, intptr_t value, bool tables) {
  const int32_t sub_code = tables ? kTableFormat : kTableCalculate;
  switch (message) {
    case KROMsgEvent: {
      const CommandDef* def = Claimer(pointer);
      // The definition comes from the delivery, so this one handler sets the state of whichever
      // command claimed the event: 0 with an active table, kStateDisabled without one.
      HostServiceFunc(world, kHostCommandStateOp, reinterpret_cast<intptr_t>(def),
                      ActiveTable(world) ? 0 : kStateDisabled, def ? def->name : "");
      return 0;
    }
    case KROMsgCommandExecute: {
      Object* table = ActiveTable(world);
      // ActiveTable gives null for a null world too, so past this return world can be
      // dereferenced. Leaving here keeps the table remembered from an earlier run.
      if (!table) return 1;
      g_table = table;
      PageLayout* layout = world->owner ? world->owner->host.layout : nullptr;
      const int32_t focus = layout ? layout->focus : 0;
      // The focus is zero while the dialog is open and the request is carried out, and is put back
      // below whether or not the dialog was accepted.
      if (layout) layout->focus = 0;
      const ViewDialogCalls& dialogs = ViewGetDialogCalls();
      if (tables) {
        int32_t choices[3] = {0, 0, 1};  // rows, insert after, one
        if (dialogs.tables && dialogs.tables(choices)) {
          // The range is tested before the cast, since a count of -1 would turn into 4294967295.
          // Choices {0, 2, 5} go on as TablesRequest(0, 2, 5); a count of 0 or 1000 sends nothing,
          // and the command still returns 0.
          if (choices[2] >= 1 && choices[2] <= 999 && choices[1] >= 0 && choices[1] <= 2) {
            TableRequest request = TablesRequest(choices[0], choices[1], static_cast<uint32_t>(choices[2]));
            objects::SendObject(table, kMsgTableRequest, &request, sub_code);
          }
        }
      } else {
        // The dialog works on a copy, so a refused one leaves the remembered choices alone.
        int32_t choices[2] = {g_last_direction, g_last_operation};
        if (dialogs.calculate && dialogs.calculate(choices)) {
          g_last_direction = choices[0];
          g_last_operation = choices[1];
          TableRequest request = CalculateRequest(choices[0], choices[1]);
          objects::SendObject(table, kMsgTableRequest, &request, sub_code);
        }
      }
      if (layout) layout->focus = focus;
      return 0;
    }
    case KROMsgCommandCloseStep: {
      // Prefers the table the execute used, because another object may have become active since.
      // The pointer is handed on as it came, under the same sub-code as the request.
      Object* table = g_table ? g_table : ActiveTable(world);
      if (table) objects::SendObject(table, kMsgTableRequest, pointer, sub_code);
      (void)value;
      HostServiceFunc(world, kHostWaitCursor, 2, 0);
      return 0;
    }
    default:
      return 0;
  }
}

// The bars Clean Screen hides, in the order it hides them (0 the status
// bar), and what it found shown, so that running it again restores exactly
// that.
constexpr std::array<uint32_t, 4> kCleanScreenBars = {kBarDrawing, kBarFormatting, 0u, kBarStandard};
// The other fields mean something only while active is true. shown runs parallel to
// kCleanScreenBars, so shown[2] belongs to the status bar.
struct CleanScreenMemory {
  bool active = false;
  bool shown[kCleanScreenBars.size()] = {};
  uint8_t horizontal_ruler = 0;
  uint8_t vertical_ruler = 0;
  uint8_t formatting_hidden = 0;
  uint8_t drawing_hidden = 0;
};
CleanScreenMemory g_clean_screen;

}  // namespace

Object* ActiveTable(DocWorld* world) {
  if (!world || !world->active || !world->active->def) return nullptr;
  return world->active->def->id == kTableType ? world->active : nullptr;
}

int32_t TableCommandsRegister() {
  if (!ObjectFindDef(kTableType)) return 0;
  return KRORegister(TagContinue, reinterpret_cast<TagData>(kTableList));
}

// Finding "Tables" is enough to take both names off, as one list registers them together. g_table
// is cleared in either case, so a later closing step turns to the active table.
void TableCommandsUnregister() {
  if (CommandFindDef("Tables")) KROUnregister(TagContinue, reinterpret_cast<TagData>(kTableGone));
  g_table = nullptr;
}

int32_t TablesCommandMsgFunc(void* self, int32_t message, void* pointer, intptr_t value) {
  return TableMsg(static_cast<DocWorld*>(self), message, pointer, value, true);
}

int32_t CalculateCommandMsgFunc(void* self, int32_t message, void* pointer, intptr_t value) {
  return TableMsg(static_cast<DocWorld*>(self), message, pointer, value, false);
}

void CalculateResetChoices() { g_last_direction = g_last_operation = 0; }

int32_t CleanScreenMsgFunc(void* self, int32_t message, void*, intptr_t) {
  if (message != KROMsgCommandExecute) return 0;
  auto* world = static_cast<DocWorld*>(self);
  DocRecord* doc = world ? world->owner : nullptr;
  if (!doc) return 0;
  const ViewShellCalls& shell = ViewGetShellCalls();
  AppRecord* app = doc->app;
  CleanScreenMemory& memory = g_clean_screen;
  // The screen is still clean when nothing it hid has been shown since.
  bool clean = memory.active && doc->horizontal_ruler == 0 && doc->vertical_ruler == 0;
  // One bar back on screen ends the clean state, and so does a shell that cannot say what is
  // shown. If the standard bar was reopened after a clearing, this run clears again and records
  // afresh instead of restoring.
  for (uint32_t bar : kCleanScreenBars) clean = clean && shell.bar_shown && !shell.bar_shown(bar);
  if (clean) {
    // Again: what the clean screen hid comes back, and only that.
    memory.active = false;
    doc->horizontal_ruler = memory.horizontal_ruler;
    doc->vertical_ruler = memory.vertical_ruler;
    if (app) {
      app->prefs.formatting_bar_hidden = memory.formatting_hidden;
      app->prefs.drawing_bar_hidden = memory.drawing_hidden;
    }
    if (shell.show_bar) {
      // With shown {false, true, true, true} the formatting, status and standard bars return, and
      // the drawing bar stays hidden as it was found.
      for (size_t i = 0; i < kCleanScreenBars.size(); ++i)
        if (memory.shown[i]) shell.show_bar(kCleanScreenBars[i], true);
    }
  } else {
    memory.active = true;
    // Everything is recorded before anything is hidden; the other way round the record would hold
    // the cleared state and the next run could bring nothing back.
    memory.horizontal_ruler = doc->horizontal_ruler;
    memory.vertical_ruler = doc->vertical_ruler;
    memory.formatting_hidden = app ? app->prefs.formatting_bar_hidden : 0;
    memory.drawing_hidden = app ? app->prefs.drawing_bar_hidden : 0;
    for (size_t i = 0; i < kCleanScreenBars.size(); ++i)
      memory.shown[i] = !shell.bar_shown || shell.bar_shown(kCleanScreenBars[i]);
    doc->horizontal_ruler = doc->vertical_ruler = 0;
    if (app) {
      app->prefs.formatting_bar_hidden = 1;
      app->prefs.drawing_bar_hidden = 1;
    }
    if (shell.show_bar) {
      for (uint32_t bar : kCleanScreenBars) shell.show_bar(bar, false);
    }
    if (shell.close_inspectors) shell.close_inspectors(world);
  }
  // Both branches only set the ruler fields, so the rulers are laid out anew here before the
  // layout is invalidated.
  PageLayout* layout = doc->host.layout;
  ViewLayoutRulers(layout, doc);
  ViewInvalidateLayout(layout, doc);
  return 0;
}

int32_t CleanScreenUnregister(int32_t previous) {
  if (previous != 0) return previous;
  return KROUnregister(TagContinue, reinterpret_cast<TagData>(kCleanScreenGone));
}

int32_t UpdateRulerRegister() {
  return KRORegister(TagContinue, reinterpret_cast<TagData>(kUpdateRulerList));
}

void UpdateRulerUnregister() { KROUnregister(TagContinue, reinterpret_cast<TagData>(kUpdateRulerGone)); }

// Answers 0 to every message without looking at it, so the claimed event changes nothing through
// this command.
int32_t UpdateRulerMsgFunc(void*, int32_t, void*, intptr_t) { return 0; }

}  // namespace scrivane
