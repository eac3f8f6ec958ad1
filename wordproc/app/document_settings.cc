/*
 * Joins the statistics, page-setup and options sheets to the program by filling two tables of
 * function pointers: the shell services page setup calls, and the dialog kit behind the view's
 * commands. A Get call fetches a block and notes its document in a file-level pointer; the sheet
 * runs over the blocks, Apply or Store writes them back, and Free releases them. Free receives no
 * document and relies on the pointer the last successful Get left, so Get must come first and
 * sheets must not overlap.
 */
#include "wordproc/app/document_settings.h"

#include <cstdio>

#include "wordproc/app/app_prefs.h"
#include "wordproc/app/app_record.h"
#include "wordproc/app/catalogue.h"
#include "wordproc/app/commands/dialog_commands.h"
#include "wordproc/app/commands/view_layout.h"
#include "wordproc/app/commands/view_shell.h"
#include "wordproc/app/doc_fonts.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/native_doc.h"
#include "wordproc/app/unit_conversion.h"
#include "wordproc/dialogs/page_setup.h"
#include "wordproc/dialogs/options_data.h"
#include "wordproc/dialogs/options_sheet.h"
#include "wordproc/dialogs/page_setup_sheet.h"
#include "wordproc/dialogs/statistics.h"

namespace scrivane {
namespace {

// The core catalogue's caption of the Options sheet.
constexpr uint32_t kMsgOptionsCaption = 620;

// The document of the sheet that is open: both sheets are modal, so one at
// a time, from the first Get to the last Free.
DocWorld* g_stats_world = nullptr;
// Shared by PageSetupData and DocOptionsData, the two blocks of the page-setup sheet.
DocRecord* g_setup_doc = nullptr;
DocRecord* g_options_doc = nullptr;

// The layout's zoom wins: it is copied to the record before the refresh. Without a layout nothing
// happens, and the zoom status is told only if the shell supplied that call.
void RefreshView(DocRecord* doc) {
  PageLayout* layout = doc->host.layout;
  if (!layout) return;
  doc->zoom = layout->zoom;
  ViewRefresh(layout->zoom, 0, doc);
  if (auto* status = ViewGetShellCalls().zoom_status) status(doc);
}

void InvalidateView(DocRecord* doc) {
  if (PageLayout* layout = doc->host.layout) ViewInvalidateLayout(layout, doc);
}

// The text is counted here, before the sheet opens. On failure the result is 1, and *block and
// g_stats_world stay as they were.
int32_t StatsGet(DocWorld* world, void** block) {
  StatsData* b = nullptr;
  if (StatsDataGet(world, &b) != 0) return 1;
  StatsCountText(world, b);
  g_stats_world = world;
  *block = b;
  return 0;
}

int32_t MoreStatsGet(DocWorld* world, void** block) {
  MoreStatsData* b = nullptr;
  if (MoreStatsDataGet(world, &b) != 0) return 1;
  g_stats_world = world;
  *block = b;
  return 0;
}

int32_t PageGet(DocWorld* world, void** block) {
  PageSetupData* b = nullptr;
  if (!world || PageSetupDataGet(world->owner, &b) != 0) return 1;
  g_setup_doc = world->owner;
  *block = b;
  return 0;
}

// This block belongs to the page-setup sheet, not the Options sheet, so its document goes into
// g_setup_doc, where DocOptionsDataFree below looks for it.
int32_t OptionsGet(DocWorld* world, void** block) {
  DocOptionsData* b = nullptr;
  if (!world || DocOptionsDataGet(world->owner, &b) != 0) return 1;
  g_setup_doc = world->owner;
  *block = b;
  return 0;
}

// The kit works with untyped blocks. These lambdas capture nothing, which lets them convert to
// plain function pointers, and they cast each block back to the type its Get handed out.
void InstallStatistics(DialogKit* kit) {
  kit->StatsDataGet = &StatsGet;
  kit->MoreStatsDataGet = &MoreStatsGet;
  kit->StatsDataApply = [](DocWorld* world, void* block) {
    StatsDataApply(world, static_cast<StatsData*>(block));
  };
  kit->MoreStatsDataApply = [](DocWorld* world, void* block) {
    MoreStatsDataApply(world, static_cast<MoreStatsData*>(block));
  };
  // Just the block's slot is passed in, so the world comes from the last Get. Clearing the slot
  // leaves the caller no pointer to freed memory.
  kit->StatsDataFree = [](void** block) {
    StatsDataFree(g_stats_world, static_cast<StatsData*>(*block));
    *block = nullptr;
  };
  kit->MoreStatsDataFree = [](void** block) {
    MoreStatsDataFree(g_stats_world, static_cast<MoreStatsData*>(*block));
    *block = nullptr;
  };
  // first and second must be the blocks of StatsGet and MoreStatsGet, in that order; the casts
  // cannot notice a swap.
  kit->statistics_sheet = [](SheetArgs* args) {
    return StatisticsSheetRun(g_stats_world, args->title, static_cast<StatsData*>(args->first),
                              static_cast<MoreStatsData*>(args->second));
  };
}

void InstallPageSetup(DialogKit* kit) {
  kit->PageSetupDataGet = &PageGet;
  kit->DocOptionsDataGet = &OptionsGet;
  // Store and Apply go by the world passed in and do nothing when it is null, while Free below
  // goes by g_setup_doc.
  kit->PageSetupDataStore = [](DocWorld* world, void* block) {
    if (world) PageSetupDataStore(world->owner, static_cast<PageSetupData*>(block));
  };
  kit->PageSetupDataApply = [](DocWorld* world, void* block) {
    if (world) PageSetupDataApply(world->owner, static_cast<PageSetupData*>(block));
  };
  kit->DocOptionsDataApply = [](DocWorld* world, void* block) {
    if (world) DocOptionsDataApply(world->owner, static_cast<DocOptionsData*>(block));
  };
  kit->PageSetupDataFree = [](void** block) {
    PageSetupDataFree(g_setup_doc, static_cast<PageSetupData*>(*block));
    *block = nullptr;
  };
  kit->DocOptionsDataFree = [](void** block) {
    DocOptionsDataFree(g_setup_doc, static_cast<DocOptionsData*>(*block));
    *block = nullptr;
  };
  kit->page_setup_sheet = [](SheetArgs* args) {
    return PageSetupSheetRun(g_setup_doc, args->title, static_cast<PageSetupData*>(args->first),
                             static_cast<DocOptionsData*>(args->second), &args->changed);
  };
}

// The Options sheet over its two blocks; the command copies the folders and
// switches in and out of OptionsArgs.
void InstallOptions(DialogKit* kit) {
  kit->ViewOptionsDataGet = [](DocWorld* world, void** block) -> int32_t {
    ViewOptionsData* b = nullptr;
    if (!world || ViewOptionsDataGet(world->owner, &b) != 0) return 1;
    g_options_doc = world->owner;
    *block = b;
    return 0;
  };
  kit->SpellOptionsDataGet = [](DocWorld* world, void** block) -> int32_t {
    SpellOptionsData* b = nullptr;
    if (!world || SpellOptionsDataGet(world->owner, &b) != 0) return 1;
    g_options_doc = world->owner;
    *block = b;
    return 0;
  };
  kit->ViewOptionsDataApply = [](DocWorld* world, void* block) {
    if (world) ViewOptionsDataApply(world->owner, static_cast<ViewOptionsData*>(block));
  };
  kit->SpellOptionsDataApply = [](DocWorld* world, void* block, uint8_t as_you_type) {
    if (!world || !block) return;
    // The switch travels apart from the block and must be put into it before Apply reads it; any
    // non-zero value becomes 1. This write is why a null block is turned away above.
    static_cast<SpellOptionsData*>(block)->spellAsYouType = as_you_type ? 1 : 0;
    SpellOptionsDataApply(world->owner, static_cast<SpellOptionsData*>(block));
  };
  kit->ViewOptionsDataFree = [](void** block) {
    ViewOptionsDataFree(g_options_doc, static_cast<ViewOptionsData*>(*block));
    *block = nullptr;
  };
  kit->SpellOptionsDataFree = [](void** block) {
    SpellOptionsDataFree(g_options_doc, static_cast<SpellOptionsData*>(*block));
    *block = nullptr;
  };
  kit->options_sheet = [](OptionsArgs* args) {
    // The sheet gets this copy of the folders and switches, so leaving it without OK keeps those
    // in args as they came.
    OptionsSheetValues values;
    values.start_page = args->start_page;
    values.hyphenation = args->hyphenation;
    values.spell_as_you_type = args->spell_as_you_type;
    std::snprintf(values.documents_folder, sizeof values.documents_folder, "%s", args->documents_folder);
    std::snprintf(values.clipart_folder, sizeof values.clipart_folder, "%s", args->clipart_folder);
    std::snprintf(values.organiser_file, sizeof values.organiser_file, "%s", args->organiser_file);
    const int answer = OptionsSheetRun(args->doc, Message(CoreCatalogueHandle(), kMsgOptionsCaption),
                                       static_cast<ViewOptionsData*>(args->view_options),
                                       static_cast<SpellOptionsData*>(args->spell_options), &values);
    // The pages store the page last shown in the document themselves.
    args->left_page = args->doc ? args->doc->last_options_page : -1;
    // left_page is set for any answer, but folders and switches go back on OK alone. start_page is
    // input and is not copied back.
    if (answer != IDOK) return answer;
    args->hyphenation = values.hyphenation;
    args->spell_as_you_type = values.spell_as_you_type;
    std::snprintf(args->documents_folder, sizeof args->documents_folder, "%s", values.documents_folder);
    std::snprintf(args->clipart_folder, sizeof args->clipart_folder, "%s", values.clipart_folder);
    std::snprintf(args->organiser_file, sizeof args->organiser_file, "%s", values.organiser_file);
    return answer;
  };
}

}  // namespace

void DocumentSettingsInstall() {
  DocumentSettingsServices services;
  services.page_geometry = [](DocRecord* doc, int32_t check_only) {
    return DocumentPageGeometry(doc, check_only);
  };
  services.one_page_across = &DocSetOnePageAcross;
  services.update_page_size = &ViewUpdatePageSize;
  services.refresh_view = &RefreshView;
  services.invalidate_view = &InvalidateView;
  services.fonts_refresh = &DocFontsRefresh;
  // The application record is looked up at each call, not when the services are installed.
  services.prefs = []() -> AppPrefs* { return &TheAppRecord()->prefs; };
  services.prefs_touch = []() { PrefsTouch(TheAppRecord()); };
  DocumentSettingsSetServices(&services);
}

// Works on a copy of the kit and sets it whole at the end, so other entries survive. Each group
// hangs on its sheet function alone: a kit with its own page_setup_sheet keeps its data calls too,
// even null ones.
void DocumentSettingsKitInstall() {
  DialogKit kit = DialogKitGet();
  // A kit that already has these sheets (a test's stand-ins) keeps them.
  if (!kit.statistics_sheet) InstallStatistics(&kit);
  if (!kit.page_setup_sheet) InstallPageSetup(&kit);
  if (!kit.options_sheet) InstallOptions(&kit);
  DialogKitSet(&kit);
}

void DocumentSettingsRemove() {
  DocumentSettingsSetServices(nullptr);
  // Cleared so that they do not outlive their documents. The dialog kit is not touched here.
  g_stats_world = nullptr;
  g_setup_doc = nullptr;
  g_options_doc = nullptr;
}

}  // namespace scrivane
