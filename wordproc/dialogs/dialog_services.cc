/*
 * Passes the dialogs' requests on to functions installed by the program shell. One program-wide
 * table holds the pointers, and each wrapper tests its own pointer at the time of the call, so a
 * dialog can run with some or none of them installed and gets a fixed answer instead.
 */
#include "wordproc/dialogs/dialog_services.h"

namespace scrivane {
namespace {

DialogServices g_services;

}  // namespace

void DialogSetServices(const DialogServices* services) {
  // Null assigns a fresh table whose pointers are all null, so no earlier call survives.
  g_services = services ? *services : DialogServices{};
}
const DialogServices& DialogGetServices() { return g_services; }

Object* DialogTextObject(DocWorld* world) {
  return g_services.text_object ? g_services.text_object(world) : nullptr;
}

int32_t DialogNextTextObject(DocWorld* world, Object** object, int32_t flags) {
  if (g_services.next_text_object) return g_services.next_text_object(world, object, flags);
  // The object is cleared as well, so a loop that tests only the object also ends.
  if (object) *object = nullptr;
  return 1;
}

Object* DialogFindFrame(DocWorld* world, int32_t selector) {
  return g_services.find_frame ? g_services.find_frame(world, selector) : nullptr;
}

int32_t DialogCommandExecute(DocWorld* world, const char* name, intptr_t argument) {
  return g_services.execute_by_name ? g_services.execute_by_name(world, name, argument) : 1;
}

void DialogFlash() {
  if (g_services.flash) g_services.flash();
}

void DialogUpdateScrollBars(DocRecord* record) {
  if (g_services.update_scroll_bars && record) g_services.update_scroll_bars(record);
}

int32_t DialogImportStyles(DocRecord* record, const char* path) {
  // The && binds tighter than the ?:, so a null record also answers -1.
  return g_services.import_styles && record ? g_services.import_styles(record, path) : -1;
}

const char* DialogProgramText(uint32_t number) {
  // A null from the installed call becomes "" too, so callers can format the result directly.
  const char* text = g_services.program_text ? g_services.program_text(number) : nullptr;
  return text ? text : "";
}

void DialogReportError(DocWorld* world, int32_t code) {
  if (g_services.report_error) g_services.report_error(world, code);
}

}  // namespace scrivane
