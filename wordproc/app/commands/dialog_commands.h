// The view's dialog commands: when a dialog runs, what it is given, what
// happens with its result, how an Apply followed by Cancel is undone, and
// which dialogs are modeless and single.
//
// The dialogs and the data blocks they exchange with the current text belong
// to the writing tools, which install them as a DialogKit at start-up. Until
// they do, every Get fails ("no text frame") and the commands open nothing.
#ifndef WORDPROC_APP_COMMANDS_DIALOG_COMMANDS_H_
#define WORDPROC_APP_COMMANDS_DIALOG_COMMANDS_H_

#include <cstdint>

#include "wordproc/doc/doc_record.h"
#include "wordproc/dialogs/find_replace.h"

namespace kro::ui {
class CWnd;
}

namespace scrivane {

// The Options sheet: the page it opens at and, back, the page it was left
// at; the View, Spelling and File pages' values in and, on OK, out.
struct OptionsArgs {
  int32_t start_page;
  int32_t left_page;
  DocRecord* doc;
  void* view_options;   // the view-options block
  void* spell_options;  // the spelling-options block
  uint8_t hyphenation;  // the document's hyphenation flag
  uint8_t spell_as_you_type;
  char documents_folder[256];
  char clipart_folder[256];
  char organiser_file[256];
};

// What the Statistics and Page Setup sheets are given: their title and the
// two pages' blocks; `changed` tells that the second page differs.
struct SheetArgs {
  const char* title;
  void* first;
  void* second;
  int32_t changed;
};

// The dialogs and data blocks (the writing tools'). Get answers 0 with a
// newly allocated block, non-zero when the text is busy or there is no text
// frame; dialogs answer IDOK (1) or IDCANCEL (2).
struct DialogKit {
  int32_t (*InsertDataGet)(DocWorld* world, void** block) = nullptr;
  void (*InsertDataFree)(void** block) = nullptr;
  // Makes the modeless Insert window (template 149): null when it cannot be made.
  kro::ui::CWnd* (*insert_window)(DocRecord* doc, void* block) = nullptr;

  int32_t (*FindDataGet)(DocWorld* world, FindBlock* block) = nullptr;
  void (*FindDataFree)(FindBlock* block) = nullptr;

  int (*options_sheet)(OptionsArgs* args) = nullptr;
  int32_t (*ViewOptionsDataGet)(DocWorld* world, void** block) = nullptr;
  void (*ViewOptionsDataApply)(DocWorld* world, void* block) = nullptr;
  void (*ViewOptionsDataFree)(void** block) = nullptr;
  int32_t (*SpellOptionsDataGet)(DocWorld* world, void** block) = nullptr;
  void (*SpellOptionsDataApply)(DocWorld* world, void* block, uint8_t as_you_type) = nullptr;
  void (*SpellOptionsDataFree)(void** block) = nullptr;

  int32_t (*GoToDataGet)(DocWorld* world, int32_t* current_page) = nullptr;
  void (*GoToDataApply)(DocWorld* world, int32_t page) = nullptr;
  void (*GoToDataFree)(DocWorld* world) = nullptr;
  int (*goto_dialog)(int32_t* page) = nullptr;

  int32_t (*SortDataGet)(DocWorld* world, int16_t** order) = nullptr;
  void (*SortDataApply)(DocWorld* world, int16_t order) = nullptr;
  void (*SortDataFree)(int16_t** order) = nullptr;
  int (*sort_dialog)(int16_t* order) = nullptr;

  int32_t (*StatsDataGet)(DocWorld* world, void** block) = nullptr;
  void (*StatsDataApply)(DocWorld* world, void* block) = nullptr;
  void (*StatsDataFree)(void** block) = nullptr;
  int32_t (*MoreStatsDataGet)(DocWorld* world, void** block) = nullptr;
  void (*MoreStatsDataApply)(DocWorld* world, void* block) = nullptr;
  void (*MoreStatsDataFree)(void** block) = nullptr;
  int (*statistics_sheet)(SheetArgs* args) = nullptr;

  int32_t (*PageSetupDataGet)(DocWorld* world, void** block) = nullptr;
  void (*PageSetupDataStore)(DocWorld* world, void* block) = nullptr;
  void (*PageSetupDataApply)(DocWorld* world, void* block) = nullptr;
  void (*PageSetupDataFree)(void** block) = nullptr;
  int32_t (*DocOptionsDataGet)(DocWorld* world, void** block) = nullptr;
  void (*DocOptionsDataApply)(DocWorld* world, void* block) = nullptr;
  void (*DocOptionsDataFree)(void** block) = nullptr;
  int (*page_setup_sheet)(SheetArgs* args) = nullptr;
};

void DialogKitSet(const DialogKit* kit);
const DialogKit& DialogKitGet();

// A dialog command of the view (ViewDialogCalls::dialog): the prologue has
// run. Commands without a handler here do nothing.
void ViewDialogCommand(DocRecord* doc, PageLayout* layout, uint32_t command);
// The Options sheet at a page (-1 from the menu, 3 from the Toolbars dialog).
void ViewOptionsSheet(DocRecord* doc, int32_t page);
// The Style Sheets dialog at a style number (0 from the menu).
void ViewStyleSheets(DocRecord* doc, PageLayout* layout, int32_t number);
// The open find dialog's form (0 Find, 1 Replace; -1 none) and the
// Insert dialog (null when none is open).
int32_t ViewFindDialogForm();
kro::ui::CWnd*& ViewInsertDialog();
// Forgets the modeless dialogs (they were closed).
void ViewDialogsClosed();

}  // namespace scrivane

#endif  // WORDPROC_APP_COMMANDS_DIALOG_COMMANDS_H_
