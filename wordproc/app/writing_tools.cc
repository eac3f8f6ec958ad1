/*
 * Connects the spelling, hyphenation, sorting, searching and dialog code to the application by
 * handing out tables of function pointers. Most of the small functions are adapters that fit one
 * module's signature to what another expects, often turning a typed block into a plain value or
 * pointer. WritingToolsInstall fills the tables and WritingToolsRemove withdraws the dialogs,
 * settings, hyphenator and spelling calls. Between the two, the opened and closed functions attach
 * and release what a single document needs. The dialog kit is shared, so its entries are added
 * only where none exist and removed only where they are still the ones put in here.
 */
#include "wordproc/app/writing_tools.h"

#include <algorithm>

#include "platform/ui/win_app.h"
#include "wordproc/app/app_prefs.h"
#include "wordproc/app/app_record.h"
#include "wordproc/app/app_status.h"
#include "wordproc/app/document.h"
#include "wordproc/app/document_settings.h"
#include "wordproc/app/error_report.h"
#include "wordproc/app/find_data.h"
#include "wordproc/app/commands/dialog_commands.h"
#include "wordproc/app/commands/view_layout.h"
#include "wordproc/app/commands/view_shell.h"
#include "wordproc/app/page_draw.h"
#include "wordproc/app/page_place.h"
#include "wordproc/app/page_scroll.h"
#include "wordproc/dialogs/find_replace.h"
#include "wordproc/dialogs/go_to.h"
#include "wordproc/dialogs/insert_dialog.h"
#include "wordproc/dialogs/librarian.h"
#include "wordproc/dialogs/sort_paragraphs.h"
#include "wordproc/dialogs/spell_check.h"
#include "wordproc/dialogs/spell_glue.h"
#include "wordproc/dialogs/text_frames_send.h"
#include "wordproc/dialogs/zoom_dialog.h"
#include "wordproc/text/text_break.h"
#include "wordproc/text/text_services.h"

namespace scrivane {
namespace {

// The text frames' message: hyphenation was switched or its data changed.
constexpr int32_t kHyphenationMessage = 49;

void ReportCode(int32_t code, DocRecord* doc) { ErrReportCode(code, 0, doc); }
int32_t Choice(const char* text, const char* first, const char* second, DocRecord* doc) {
  return RequesterChoice(text, nullptr, first, second, doc);
}
void Touch() { PrefsTouch(TheAppRecord()); }
const char* Folder() { return TheAppRecord()->program_folder; }
AppPrefs* Prefs() { return &TheAppRecord()->prefs; }
// The next node is read after the visit returns, so a visitor must not unlink or free the node of
// the document it was given. Nodes without a record are passed over.
void EachDocument(void (*visit)(DocRecord*, void*), void* context) {
  AppRecord* app = TheAppRecord();
  if (!app->documents.head) return;
  for (SListNode* n = SListFirst(&app->documents); n; n = SListNext(n))
    if (DocRecord* r = reinterpret_cast<AppDocNode*>(n)->record) visit(r, context);
}
void RefreshViews(int32_t change, DocRecord* source) { AppRefreshAllViews(TheAppRecord(), change, source); }

void Hyphenator(uint8_t* word, uint8_t* marks, TextStory* story) {
  scrivane::HyphenateWord(word, marks, story);
}

// The Find and Replace dialog's requests go to the remembered document.
int32_t FindNext(DocRecord* doc, FindData* data) {
  // A document without a world has nothing to search, so this and the two replace calls answer 0
  // for it.
  return doc->world ? FindDataFindNext(doc->world, data) : 0;
}
int32_t Replace(DocRecord* doc, FindData* data) { return doc->world ? FindDataReplace(doc->world, data) : 0; }
int32_t ReplaceAll(DocRecord* doc, FindData* data) {
  return doc->world ? FindDataReplaceAll(doc->world, data) : 0;
}

void FindBlockFree(FindBlock* block) { FindDataFree(block); }

// The caller gets a pointer to the order inside the block, not a copy. That pointer is also the
// only handle on the block, and SortFree casts it back, so it must come back unchanged.
int32_t SortGet(DocWorld* world, int16_t** order) {
  SortData* block = nullptr;
  const int32_t result = SortDataGet(world, &block);
  *order = block ? &block->order : nullptr;
  return result;
}
void SortApply(DocWorld* world, int16_t order) { SortDataApply(world, order); }
void SortFree(int16_t** order) {
  // The order is the block's first and only field.
  if (*order) SortDataFree(nullptr, reinterpret_cast<SortData*>(*order));
  *order = nullptr;
}
int SortDialog(int16_t* order) {
  QmSortDialog dialog(kro::ui::AfxGetMainWnd());
  dialog.radio = *order;
  const int answer = static_cast<int>(dialog.DoModal());
  // The order is written only on OK, and any radio value other than 1 is stored as 0. After a
  // cancel the caller's value stands.
  if (answer == IDOK) *order = static_cast<int16_t>(dialog.radio == 1 ? 1 : 0);
  return answer;
}

// The block of the Go To dialog that runs (it is modal: one at a time).
GoToData* g_go_to = nullptr;
// The block stays in g_go_to while the caller gets only a copy of the page number. A second call
// before GoToFree answers 1, so each successful get needs its free or the dialog cannot be opened
// again.
int32_t GoToGet(DocWorld* world, int32_t* page) {
  if (g_go_to) return 1;
  if (int32_t failed = GoToDataGet(world, &g_go_to)) return failed;
  *page = static_cast<int32_t>(g_go_to->page);
  return 0;
}
void GoToApply(DocWorld* world, int32_t page) {
  // Negative pages become 0 before the conversion to unsigned; -1 would otherwise turn into
  // 4294967295.
  GoToDataApply(world, static_cast<uint32_t>(std::max(page, 0)));
}
void GoToFree(DocWorld* world) {
  GoToDataFree(world, g_go_to);
  g_go_to = nullptr;
}
int GoToDialog(int32_t* page) {
  QmGoToDialog dialog(kro::ui::AfxGetMainWnd());
  // The dialog's number is unsigned, so the page is first brought into the range 0 to
  // kGoToPageMax.
  dialog.number = static_cast<UINT>(std::clamp<int32_t>(*page, 0, static_cast<int32_t>(kGoToPageMax)));
  const int answer = static_cast<int>(dialog.DoModal());
  if (answer == IDOK) *page = static_cast<int32_t>(dialog.number);
  return answer;
}

// The Zoom Custom window, modeless; it deletes itself when it goes.
void* ZoomCustomMake(AppRecord* app, DocRecord* doc, PageLayout* layout, int32_t pages, const char* zoom) {
  auto* dialog = new QmZoomDialog(app, doc, layout, kro::ui::AfxGetMainWnd());
  // The values are set before Create so that they are in place while the window is being made.
  dialog->pages = pages;
  dialog->zoom = zoom ? zoom : "";
  if (!dialog->Create(kZoomTemplate, kro::ui::AfxGetMainWnd())) {
    // A dialog whose window was never made cannot delete itself when the window goes, so it is
    // deleted here.
    delete dialog;
    return nullptr;
  }
  return dialog;
}

int32_t InsertGet(DocWorld* world, void** block) {
  InsertData* data = nullptr;
  const int32_t result = InsertDataGet(world, &data);
  *block = data;
  return result;
}
void InsertFree(void** block) {
  InsertDataFree(nullptr, static_cast<InsertData*>(*block));
  *block = nullptr;
}
// The Insert window, modeless; it frees its block and deletes itself when it
// goes. Null when it cannot be made (the block is the caller's again).
kro::ui::CWnd* InsertWindow(DocRecord* doc, void* block) {
  // The document's own application record is preferred; the shared one stands in when the document
  // has none.
  AppRecord* app = doc->app ? doc->app : TheAppRecord();
  auto* dialog = new QmInsertDialog(app, static_cast<InsertData*>(block), kro::ui::AfxGetMainWnd());
  if (!dialog->Create(kInsertTemplate, kro::ui::AfxGetMainWnd())) {
    delete dialog;
    return nullptr;
  }
  return dialog;
}

// The dialogs and blocks of the view's dialog commands, where none are
// installed yet (tests put their own in first).
void DialogsInstall() {
  static constexpr FindDataCalls kFind{&FindNext, &Replace, &ReplaceAll};
  FindDataSetCalls(&kFind);
  // The kit is changed as a local copy and takes effect at DialogKitSet below. Each group is
  // filled as a whole, judged by its get function alone, so that a block is freed by the partner
  // of the function that made it.
  DialogKit kit = DialogKitGet();
  if (!kit.FindDataGet) {
    kit.FindDataGet = &FindDataGet;
    kit.FindDataFree = &FindBlockFree;
  }
  if (!kit.InsertDataGet) {
    kit.InsertDataGet = &InsertGet;
    kit.InsertDataFree = &InsertFree;
    kit.insert_window = &InsertWindow;
  }
  if (!kit.GoToDataGet) {
    kit.GoToDataGet = &GoToGet;
    kit.GoToDataApply = &GoToApply;
    kit.GoToDataFree = &GoToFree;
    kit.goto_dialog = &GoToDialog;
  }
  ZoomDialogCalls zoom;
  zoom.refresh = [](DocRecord* doc, PageLayout* layout, int32_t value) {
    // The layout is put into the document before the refresh, so that the view is refreshed with
    // the layout the dialog worked on.
    doc->host.layout = layout;
    ViewRefresh(value, 0, doc);
  };
  zoom.closed = &ZoomCustomClosed;
  ZoomDialogSetCalls(&zoom);
  ViewDialogCalls view = ViewGetDialogCalls();
  // The zoom window sits in the view's own table, not in the kit, so it has its own check and its
  // own set call.
  if (!view.zoom_custom) {
    view.zoom_custom = &ZoomCustomMake;
    ViewSetDialogCalls(&view);
  }
  static constexpr GoToViewCalls kView{&PageIndexToSpread, &ViewScrollToPageRect};
  GoToSetViewCalls(&kView);
  if (!kit.SortDataGet) {
    kit.SortDataGet = &SortGet;
    kit.SortDataApply = &SortApply;
    kit.SortDataFree = &SortFree;
    kit.sort_dialog = &SortDialog;
  }
  DialogKitSet(&kit);
}

void DialogsRemove() {
  FindDataSetCalls(nullptr);
  DialogKit kit = DialogKitGet();
  // The free function marks who owns a group: if it is still the one from this file, the whole
  // group is cleared, otherwise another installer's functions stay. The find, zoom and go-to view
  // tables are cleared without such a check.
  if (kit.FindDataFree == &FindBlockFree) {
    kit.FindDataGet = nullptr;
    kit.FindDataFree = nullptr;
  }
  GoToSetViewCalls(nullptr);
  ZoomDialogSetCalls(nullptr);
  ViewDialogCalls view = ViewGetDialogCalls();
  if (view.zoom_custom == &ZoomCustomMake) {
    view.zoom_custom = nullptr;
    ViewSetDialogCalls(&view);
  }
  if (kit.InsertDataFree == &InsertFree) {
    kit.InsertDataGet = nullptr;
    kit.InsertDataFree = nullptr;
    kit.insert_window = nullptr;
  }
  if (kit.GoToDataFree == &GoToFree) {
    kit.GoToDataGet = nullptr;
    kit.GoToDataApply = nullptr;
    kit.GoToDataFree = nullptr;
    kit.goto_dialog = nullptr;
  }
  if (kit.SortDataFree == &SortFree) {
    kit.SortDataGet = nullptr;
    kit.SortDataApply = nullptr;
    kit.SortDataFree = nullptr;
    kit.sort_dialog = nullptr;
  }
  // Up to here only the local copy has changed; this call makes the removals count.
  DialogKitSet(&kit);
}

}  // namespace

// The services may be null. The spelling calls, the hyphenator, the document settings and the
// dialogs are then still installed, and only the hooks in the text services are left out.
void WritingToolsInstall(TextServices* services) {
  SpellHostCalls calls;
  calls.report_code = &ReportCode;
  calls.flash = &AppFlash;
  calls.alert = &AppAlert;
  calls.status_text = &StatusSetText;
  calls.status_idle = &StatusSetIdle;
  calls.choice = &Choice;
  calls.update_window = &ViewUpdateWindow;
  calls.prefs_touch = &Touch;
  calls.program_folder = &Folder;
  calls.app_prefs = &Prefs;
  calls.each_document = &EachDocument;
  calls.refresh_views = &RefreshViews;
  SpellSetHostCalls(&calls);
  TextSetHyphenator(&Hyphenator);
  DocumentSettingsInstall();
  DocumentSettingsKitInstall();
  DialogsInstall();
  if (!services) return;
  services->librarian_lookup = &LibrarianTypedLookup;
  // Any non-null value asks for the shared record's list of that kind.
  static int user_list_tag, day_month_tag;
  // The tags are static so that their addresses stay valid after this function returns; only the
  // addresses are used here, never the values.
  services->correction_list = &user_list_tag;
  services->day_month_list = &day_month_tag;
  services->speller_open = &SpellerOpen;
  services->speller_close = &SpellerClose;
  services->spell_check = &SpellCheckTyped;
  services->sort_paragraphs = &SortParagraphs;
}

// Passing null withdraws the hyphenator and the spelling calls, so nothing in those two places
// points at this file's adapters any longer.
void WritingToolsRemove() {
  DialogsRemove();
  DocumentSettingsRemove();
  TextSetHyphenator(nullptr);
  SpellSetHostCalls(nullptr);
}

// The text frames are told to lay out again only when the document wants hyphenation, had no
// hyphenator and HyphenationOpen succeeds. A document that already has one is not laid out a
// second time. Lexicons are opened here only for spelling as you type.
void WritingToolsDocumentOpened(DocRecord* doc) {
  if (!doc) return;
  // Text laid out before the patterns came is laid out again with them.
  if (doc->hyphenate && !doc->hyphenator && HyphenationOpen(doc))
    DocumentTextFramesSend(doc, kHyphenationMessage, 0, 1);
  if (doc->spell_as_you_type) SpellLexiconsOpen(doc);
  LibrarianDocumentOpened(doc);
}

// All four releases run whatever the document's settings are, since the options may have changed
// after opening. The record must still be valid here, because each call takes it.
void WritingToolsDocumentClosed(DocRecord* doc) {
  if (!doc) return;
  SpellLexiconsClose(doc);
  HyphenationClose(doc);
  LibrarianDocumentClosed(doc);
  SpellDocForget(doc);
}

}  // namespace scrivane
