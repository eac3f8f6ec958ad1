/*
 * Each dialog command of the view is carried out here, from fetching the data to applying and
 * freeing it. ViewDialogCommand checks its arguments once and hands over to a handler; several
 * handlers get a block through the installed DialogKit, run the dialog, apply on OK and free the
 * block either way. Modal handlers switch the layout's focus flag off through a guard, while
 * Insert and Find outlive their handler and leave it off once their window is open. The state
 * shared between calls is the kit, the find record and the Insert window's slot in the application
 * record.
 */
#include "wordproc/app/commands/dialog_commands.h"

#include <algorithm>
#include <cstring>

#include "core/commands.h"
#include "core/registry.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/dialog.h"
#include "platform/ui/printing.h"
#include "platform/ui/view.h"
#include "platform/ui/win_app.h"
#include "wordproc/app/app_record.h"
#include "wordproc/app/catalogue.h"
#include "wordproc/app/host_service.h"
#include "wordproc/app/styles.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/program_commands.h"
#include "wordproc/dialogs/dialog_blocks.h"
#include "wordproc/dialogs/font_dialog.h"
#include "wordproc/dialogs/librarian.h"
#include "wordproc/dialogs/spell_check.h"
#include "wordproc/dialogs/spell_glue.h"
#include "wordproc/dialogs/thesaurus.h"
#include "wordproc/dialogs/merge_data_dialog.h"
#include "wordproc/dialogs/merge_field_dialogs.h"
#include "wordproc/dialogs/paragraph_dialog.h"
#include "wordproc/dialogs/style_sheets_dialog.h"
#include "wordproc/dialogs/tabs_dialog.h"
#include "wordproc/dialogs/text_frames_send.h"
#include "wordproc/text/para_format.h"
#include "wordproc/text/text_frame.h"

namespace scrivane {
namespace {

using kro::ui::CWnd;

constexpr uint32_t kFont = 57696;
constexpr uint32_t kParagraph = 32772;
constexpr uint32_t kTabs = 32773;
// "Mail Merge" with the companion products' files: the first product's
// two editions and the second product.
constexpr uint32_t kFiscaloMerge = 32857;
constexpr uint32_t kFiscaloMergeOther = 32879;
constexpr uint32_t kLedgerlyMerge = 32859;
constexpr uint32_t kInsert = 32822;
constexpr uint32_t kFind = 57636;
constexpr uint32_t kReplace = 57641;
constexpr uint32_t kSpellCheck = 32785;
constexpr uint32_t kLibrarian = 32801;
constexpr uint32_t kOptions = 32877;
constexpr uint32_t kGoTo = 32821;
constexpr uint32_t kSort = 32805;
constexpr uint32_t kStyleSheets = 32775;
constexpr uint32_t kStatistics = 32804;
constexpr uint32_t kPageSetup = 32774;
constexpr uint32_t kMailMerge = 32787;
constexpr uint32_t kThesaurus = 32802;
constexpr uint32_t kHyphenationMessage = 49;

// Every entry is null until a kit is installed, so handlers test the entries before calling them.
DialogKit g_kit;

// The find dialog: its message, window, block, form and the record it shows.
struct FindState {
  UINT message = 0;
  HWND window = nullptr;
  // The record below points into this block's buffers, so both have static storage and outlive the
  // call that opens the dialog.
  FindBlock block{};
  // True while the block still has to go back through FindDataFree. Clearing it after the free
  // prevents a second one.
  bool has_block = false;
  int32_t form = -1;
  kro::ui::FINDREPLACE record;
} g_find;

// The result is a reference to the slot itself, so assigning to it changes the application record
// directly.
CWnd*& InsertSlot() {
  void*& slot = TheAppRecord()->insert_dialog;
  return reinterpret_cast<CWnd*&>(slot);
}

// The current text frame's text gets its owner frame again.
void RefreshOwner(DocRecord* doc) {
  Object* text = DocGetTextObject(doc->world);
  if (text && text->def && text->def->id == kTextFrameType)
    if (TextStory* story = FrameStory(text)) story->owner = text;
}

// A modal dialog around a block: the focus flag off while it runs.
struct FocusOff {
  // The old value is read in the initialiser, before the body clears the flag. The destructor puts
  // it back on every way out, and a flag that was already 0 stays 0. The layout must not be null.
  explicit FocusOff(PageLayout* l) : layout(l), saved(l->focus) { layout->focus = 0; }
  ~FocusOff() { layout->focus = saved; }
  PageLayout* layout;
  int32_t saved;
};

void GoToCommand(DocRecord* doc, PageLayout* layout) {
  if (!g_kit.GoToDataGet || !g_kit.goto_dialog) return;
  int32_t page = 0;
  // A failed Get leaves before the focus flag is touched and without a Free, as nothing was
  // obtained.
  if (g_kit.GoToDataGet(doc->world, &page) != 0) return;
  FocusOff off(layout);
  if (g_kit.goto_dialog(&page) == IDOK && g_kit.GoToDataApply) g_kit.GoToDataApply(doc->world, page);
  // Reached after OK and after Cancel, since the data was obtained in both cases.
  if (g_kit.GoToDataFree) g_kit.GoToDataFree(doc->world);
}

void SortCommand(DocRecord* doc, PageLayout* layout) {
  if (!g_kit.SortDataGet || !g_kit.SortDataFree || !g_kit.sort_dialog) return;
  int16_t* block = nullptr;
  if (g_kit.SortDataGet(doc->world, &block) != 0) return;
  FocusOff off(layout);
  // The dialog edits a copy, so Cancel leaves the block as it was, and Apply is given the value
  // rather than the block.
  int16_t order = *block;
  if (g_kit.sort_dialog(&order) == IDOK && g_kit.SortDataApply) g_kit.SortDataApply(doc->world, order);
  g_kit.SortDataFree(&block);
}

void StatisticsCommand(DocRecord* doc, PageLayout* layout) {
  // The Free entries are required up front, because a block obtained without one could not be
  // given back. The Apply entries are optional.
  if (!g_kit.StatsDataGet || !g_kit.StatsDataFree || !g_kit.MoreStatsDataGet || !g_kit.MoreStatsDataFree ||
      !g_kit.statistics_sheet)
    return;
  void* first = nullptr;
  void* second = nullptr;
  if (g_kit.StatsDataGet(doc->world, &first) != 0) return;
  // When the second block cannot be had, the first is returned before leaving, so no block is left
  // over.
  if (g_kit.MoreStatsDataGet(doc->world, &second) != 0) {
    g_kit.StatsDataFree(&first);
    return;
  }
  FocusOff off(layout);
  SheetArgs args{Message(CoreCatalogueHandle(), 626), first, second, 0};
  // Both pages are applied on OK; unlike Page Setup, this handler does not look at `changed`.
  if (g_kit.statistics_sheet(&args) == IDOK) {
    if (g_kit.StatsDataApply) g_kit.StatsDataApply(doc->world, first);
    if (g_kit.MoreStatsDataApply) g_kit.MoreStatsDataApply(doc->world, second);
  }
  g_kit.StatsDataFree(&first);
  g_kit.MoreStatsDataFree(&second);
}

void PageSetupCommand(DocRecord* doc, PageLayout* layout) {
  if (!g_kit.PageSetupDataGet || !g_kit.PageSetupDataFree || !g_kit.DocOptionsDataGet ||
      !g_kit.DocOptionsDataFree || !g_kit.page_setup_sheet)
    return;
  void* page = nullptr;
  void* options = nullptr;
  if (g_kit.PageSetupDataGet(doc->world, &page) != 0) return;
  if (g_kit.DocOptionsDataGet(doc->world, &options) != 0) {
    g_kit.PageSetupDataFree(&page);
    return;
  }
  FocusOff off(layout);
  SheetArgs args{Message(CoreCatalogueHandle(), 624), page, options, 0};
  if (g_kit.page_setup_sheet(&args) == IDOK) {
    // `changed` starts at 0, so the second page is applied only if the sheet has set it. The
    // options go first, then the page block is stored and then applied.
    if (args.changed && g_kit.DocOptionsDataApply) g_kit.DocOptionsDataApply(doc->world, options);
    if (g_kit.PageSetupDataStore) g_kit.PageSetupDataStore(doc->world, page);
    if (g_kit.PageSetupDataApply) g_kit.PageSetupDataApply(doc->world, page);
    // The application's printer takes the document's orientation.
    kro::ui::PrinterDefaults defaults;
    // The copy in `defaults` only shows that printer defaults can be had. The orientation is
    // written through the locked pointer, and it is read from the document only now, after the
    // page setup has been applied.
    if (kro::ui::CWinApp* app = kro::ui::AfxGetApp(); app && app->GetPrinterDeviceDefaults(&defaults))
      if (kro::ui::PrinterDefaults* mode = app->LockPrinterDefaults())
        mode->orientation = doc->landscape ? kro::ui::DMORIENT_LANDSCAPE : kro::ui::DMORIENT_PORTRAIT;
  }
  g_kit.PageSetupDataFree(&page);
  g_kit.DocOptionsDataFree(&options);
}

void MailMergeCommand(DocRecord* doc, PageLayout* layout) {
  if (!layout || !doc) return;
  // MailMergeRun is given the document but no layout, so the layout is stored in the document
  // beforehand.
  doc->host.layout = layout;
  MailMergeRun(
      doc,
      [](void* view) {
        // The lambda captures nothing; the view to print arrives as its argument and may be null.
        if (view) static_cast<kro::ui::CView*>(view)->OnFilePrint();
      },
      layout->owner_view);
}

void InsertCommand(DocRecord* doc, PageLayout* layout) {
  CWnd*& insert = InsertSlot();
  // Only one Insert window exists at a time; while the slot is filled the command does nothing.
  if (insert || !g_kit.InsertDataGet || !g_kit.InsertDataFree || !g_kit.insert_window) return;
  void* block = nullptr;
  if (g_kit.InsertDataGet(doc->world, &block) != 0) return;
  AppRecord* app = doc->app ? doc->app : TheAppRecord();
  // Saved by hand instead of with FocusOff, because the flag has to stay off after this function
  // returns with the window open. It is restored only when no window could be made.
  const int32_t focus = layout->focus;
  layout->focus = 0;
  // Set before the window is made, so that the document and layout are already in the application
  // record during its creation.
  app->dialog_record = doc;
  app->dialog_layout = layout;
  app->active_document = doc;
  app->active_layout = layout;
  // The assignment goes through the reference and so fills the slot. On success the block is left
  // to the window; it is freed here only on failure.
  insert = g_kit.insert_window(doc, block);
  if (!insert) {
    g_kit.InsertDataFree(&block);
    app->dialog_record = nullptr;
    app->dialog_layout = nullptr;
    layout->focus = focus;
  }
}

void FindCommand(DocRecord* doc, PageLayout* layout, int32_t form) {
  // The stored handle can outlast its dialog. If it no longer leads to one, the old state is
  // cleared first, or the command would take the dialog for open.
  if (g_find.window && !kro::ui::FindReplaceDialogFromHandle(g_find.window)) ViewDialogsClosed();
  if (g_find.window) {
    // Asking for the form that is already open changes nothing. With Find open (form 0), Replace
    // (form 1) frees the block, destroys the window and goes on to build a new one from fresh
    // data.
    if (g_find.form == form) return;
    if (g_find.has_block && g_kit.FindDataFree) g_kit.FindDataFree(&g_find.block);
    g_find.has_block = false;
    if (kro::ui::CDialog* open = kro::ui::FindReplaceDialogFromHandle(g_find.window)) open->DestroyWindow();
    g_find.window = nullptr;
    g_find.form = -1;
  }
  if (!g_kit.FindDataGet) return;
  // Cleared first, so nothing from an earlier search remains in fields that Get does not fill.
  g_find.block = FindBlock{};
  if (g_kit.FindDataGet(doc->world, &g_find.block) != 0) return;
  g_find.has_block = true;
  AppRecord* app = doc->app ? doc->app : TheAppRecord();
  app->dialog_record = doc;
  app->dialog_layout = layout;
  app->active_document = doc;
  app->active_layout = layout;
  kro::ui::FINDREPLACE& r = g_find.record;
  r = kro::ui::FINDREPLACE{};
  r.lStructSize = 40;
  CWnd* main = kro::ui::AfxGetMainWnd();
  r.hwndOwner = main ? main->m_hWnd : nullptr;
  // The block's settings become dialog flags, and direction 0 means down. With match_case 1,
  // whole_word 0 and direction 0 the result is FR_MATCHCASE | FR_DOWN.
  r.Flags = (g_find.block.match_case ? kro::ui::FR_MATCHCASE : 0) |
            (g_find.block.whole_word ? kro::ui::FR_WHOLEWORD : 0) |
            (g_find.block.direction == 0 ? kro::ui::FR_DOWN : 0);
  // The dialog works directly in the block's own buffers, so the block must not be freed or
  // replaced while the dialog uses them.
  r.lpstrFindWhat = g_find.block.find;
  r.lpstrReplaceWith = g_find.block.replace;
  // These are the buffer sizes given to the dialog, so both arrays in FindBlock must hold at least
  // 50 characters.
  r.wFindWhatLen = r.wReplaceWithLen = 50;
  // The dialog reports to its owner under this registered message. Registering the same string
  // again returns the same number, so repeating it for each dialog does no harm.
  g_find.message = kro::ui::RegisterWindowMessageA(kro::ui::FINDMSGSTRING);
  const int32_t focus = layout->focus;
  layout->focus = 0;
  g_find.window = form == 0 ? kro::ui::FindTextA(&r) : kro::ui::ReplaceTextA(&r);
  // Keeps form and window in step: the form is -1 whenever there is no window.
  g_find.form = g_find.window ? form : -1;
  if (!g_find.window) {
    // No window: the block goes and the caret blinks again.
    if (g_kit.FindDataFree) g_kit.FindDataFree(&g_find.block);
    g_find.has_block = false;
    layout->focus = focus;
  }
}

// The merge-field list of a companion product opens on the current text
// frame, as the Insert dialog's own lists do.
void CompanionMergeFields(DocRecord* doc, uint32_t command) {
  // DialogTextStory fills in the frame along with the story; without a story there is nowhere to
  // insert and nothing opens.
  Object* frame = nullptr;
  TextStory* story = DialogTextStory(doc->world, &frame);
  if (!story) return;
  // Only this one number is tested, so both Fiscalo commands take the other branch. A further
  // product would need its own test here as well as a case in the switch.
  if (command == kLedgerlyMerge)
    InsertLedgerlyMergeFields(story, frame);
  else
    InsertFiscaloMergeFields(story, frame);
}

}  // namespace

// The kit is copied, so the caller's struct need not stay alive. Null resets every entry, after
// which commands that depend on the kit open nothing.
void DialogKitSet(const DialogKit* kit) { g_kit = kit ? *kit : DialogKit{}; }
const DialogKit& DialogKitGet() { return g_kit; }

void ViewDialogCommand(DocRecord* doc, PageLayout* layout, uint32_t command) {
  // The handlers rely on this test and use the document, its world and the layout without checking
  // all of them again.
  if (!doc || !doc->world || !layout) return;
  switch (command) {
    case kFont:
      // The current frame is made the owner of its story before the Font dialog opens; the
      // thesaurus gets the same preparation.
      RefreshOwner(doc);
      FontFormatDialog(doc, static_cast<CWnd*>(layout->owner_view));
      break;
    case kParagraph:
      ParagraphFormatDialog(doc);
      break;
    case kTabs:
      TabsFormatDialog(doc);
      break;
    case kInsert:
      InsertCommand(doc, layout);
      break;
    case kFind:
      FindCommand(doc, layout, 0);
      break;
    case kReplace:
      FindCommand(doc, layout, 1);
      break;
    case kSpellCheck:
      SpellCheckCommand(doc);
      break;
    case kLibrarian:
      LibrarianCommand(doc);
      break;
    case kOptions:
      // -1 keeps the page at which the sheet was last left.
      ViewOptionsSheet(doc, -1);
      break;
    case kGoTo:
      GoToCommand(doc, layout);
      break;
    case kSort:
      SortCommand(doc, layout);
      break;
    case kStyleSheets:
      ViewStyleSheets(doc, layout, 0);
      break;
    case kStatistics:
      StatisticsCommand(doc, layout);
      break;
    case kPageSetup:
      PageSetupCommand(doc, layout);
      break;
    case kMailMerge:
      MailMergeCommand(doc, layout);
      break;
    case kThesaurus:
      RefreshOwner(doc);
      ThesaurusCommand(doc);
      break;
    case kFiscaloMerge:
    case kFiscaloMergeOther:
    case kLedgerlyMerge:
      CompanionMergeFields(doc, command);
      break;
    default:
      break;
  }
}

void ViewOptionsSheet(DocRecord* doc, int32_t page) {
  if (!doc || !doc->world || !g_kit.options_sheet) return;
  // A given page also becomes the remembered one. After a call with 3 the sheet starts at 3; if it
  // is left at 1, the next call with -1 starts at 1.
  if (page != -1) doc->last_options_page = page;
  AppRecord* app = doc->app ? doc->app : TheAppRecord();
  // Zeroed, so a block whose Get entry is missing stays null and the tests before the Free calls
  // skip it.
  OptionsArgs args{};
  args.start_page = args.left_page = doc->last_options_page;
  args.doc = doc;
  // A block that cannot be had shows nothing; the one already taken goes back.
  if (g_kit.ViewOptionsDataGet && g_kit.ViewOptionsDataGet(doc->world, &args.view_options) != 0) return;
  if (g_kit.SpellOptionsDataGet && g_kit.SpellOptionsDataGet(doc->world, &args.spell_options) != 0) {
    if (args.view_options && g_kit.ViewOptionsDataFree) g_kit.ViewOptionsDataFree(&args.view_options);
    return;
  }
  args.hyphenation = doc->hyphenate;
  args.spell_as_you_type = doc->spell_as_you_type;
  // snprintf cuts a path that is too long for the field and still terminates it; the copies back
  // after OK work the same way.
  std::snprintf(args.documents_folder, sizeof args.documents_folder, "%s", app->documents_folder);
  std::snprintf(args.clipart_folder, sizeof args.clipart_folder, "%s", app->clipart_folder);
  std::snprintf(args.organiser_file, sizeof args.organiser_file, "%s", app->organiser_file);
  const int result = g_kit.options_sheet(&args);
  // The page is remembered after Cancel too; a negative value leaves the old one in place.
  if (args.left_page >= 0) doc->last_options_page = args.left_page;
  if (result == IDOK) {
    // Both flags are reduced to 0 or 1 before the comparison, so 255 against a stored 1 is no
    // change and the frames are not notified.
    const uint8_t on = args.hyphenation ? 1 : 0;
    if (on != (doc->hyphenate ? 1 : 0)) {
      doc->hyphenate = on;
      app->prefs.hyphenation = on;
      // Hyphenation is opened or closed before the text frames get the message, so they receive it
      // with the new state in place.
      if (on) HyphenationOpen(doc);
      if (!on) HyphenationClose(doc);
      DocumentTextFramesSend(doc, kHyphenationMessage, 0, 1);
      // Within this function only a switch of hyphenation reports a change to the host.
      HostServiceFunc(doc->world, kHostChangeCounter, kChangeMade, 0);
    }
    if (g_kit.SpellOptionsDataApply)
      g_kit.SpellOptionsDataApply(doc->world, args.spell_options, args.spell_as_you_type);
    if (g_kit.ViewOptionsDataApply) g_kit.ViewOptionsDataApply(doc->world, args.view_options);
    std::snprintf(app->documents_folder, sizeof app->documents_folder, "%s", args.documents_folder);
    std::snprintf(app->clipart_folder, sizeof app->clipart_folder, "%s", args.clipart_folder);
    std::snprintf(app->organiser_file, sizeof app->organiser_file, "%s", args.organiser_file);
    // Runs after every OK, even if the organiser file has stayed the same.
    OrganiserAddressDialogClose(app);
  }
  // Shared by OK and Cancel, and placed after the Apply calls, which still need the blocks.
  if (args.view_options && g_kit.ViewOptionsDataFree) g_kit.ViewOptionsDataFree(&args.view_options);
  if (args.spell_options && g_kit.SpellOptionsDataFree) g_kit.SpellOptionsDataFree(&args.spell_options);
}

void ViewStyleSheets(DocRecord* doc, PageLayout* layout, int32_t number) {
  if (!doc || !doc->world || !layout) return;
  // The flag stays off until the dialog has returned, which also covers the changes it applies
  // itself.
  FocusOff off(layout);
  StyleSheetsFormatDialog(doc, number);  // the dialog applies its own changes
}

int32_t ViewFindDialogForm() {
  // Asking for the form also tidies up: if the dialog has gone, its block is freed and the answer
  // is -1.
  if (g_find.window && !kro::ui::FindReplaceDialogFromHandle(g_find.window)) ViewDialogsClosed();
  return g_find.form;
}

// Callers get the slot itself and can clear it when the window goes, which lets the Insert command
// open a new one.
kro::ui::CWnd*& ViewInsertDialog() { return InsertSlot(); }

void ViewDialogsClosed() {
  // Tests has_block and not the window, so a repeated call frees nothing twice. No window is
  // destroyed here; only the stored handles are dropped.
  if (g_find.has_block && g_kit.FindDataFree) g_kit.FindDataFree(&g_find.block);
  g_find.has_block = false;
  g_find.window = nullptr;
  g_find.form = -1;
  InsertSlot() = nullptr;
}

}  // namespace scrivane
