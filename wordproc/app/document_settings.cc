#include "wordproc/app/document_settings.h"

#include "wordproc/app/app_prefs.h"
#include "wordproc/app/app_record.h"
#include "wordproc/app/commands/dialog_commands.h"
#include "wordproc/app/commands/view_layout.h"
#include "wordproc/app/commands/view_shell.h"
#include "wordproc/app/doc_fonts.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/native_doc.h"
#include "wordproc/app/unit_conversion.h"
#include "wordproc/dialogs/page_setup.h"
#include "wordproc/dialogs/page_setup_sheet.h"
#include "wordproc/dialogs/statistics.h"

namespace scrivane {
namespace {

// The document of the sheet that is open: both sheets are modal, so one at
// a time, from the first Get to the last Free.
DocWorld* g_stats_world = nullptr;
DocRecord* g_setup_doc = nullptr;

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

int32_t OptionsGet(DocWorld* world, void** block) {
  DocOptionsData* b = nullptr;
  if (!world || DocOptionsDataGet(world->owner, &b) != 0) return 1;
  g_setup_doc = world->owner;
  *block = b;
  return 0;
}

void InstallStatistics(DialogKit* kit) {
  kit->StatsDataGet = &StatsGet;
  kit->MoreStatsDataGet = &MoreStatsGet;
  kit->StatsDataApply = [](DocWorld* world, void* block) { StatsDataApply(world, static_cast<StatsData*>(block)); };
  kit->MoreStatsDataApply = [](DocWorld* world, void* block) {
    MoreStatsDataApply(world, static_cast<MoreStatsData*>(block));
  };
  kit->StatsDataFree = [](void** block) {
    StatsDataFree(g_stats_world, static_cast<StatsData*>(*block));
    *block = nullptr;
  };
  kit->MoreStatsDataFree = [](void** block) {
    MoreStatsDataFree(g_stats_world, static_cast<MoreStatsData*>(*block));
    *block = nullptr;
  };
  kit->statistics_sheet = [](SheetArgs* args) {
    return StatisticsSheetRun(g_stats_world, args->title, static_cast<StatsData*>(args->first),
                              static_cast<MoreStatsData*>(args->second));
  };
}

void InstallPageSetup(DialogKit* kit) {
  kit->PageSetupDataGet = &PageGet;
  kit->DocOptionsDataGet = &OptionsGet;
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

}  // namespace

void DocumentSettingsInstall() {
  DocumentSettingsServices services;
  services.page_geometry = [](DocRecord* doc, int32_t check_only) { return DocumentPageGeometry(doc, check_only); };
  services.one_page_across = &DocSetOnePageAcross;
  services.update_page_size = &ViewUpdatePageSize;
  services.refresh_view = &RefreshView;
  services.invalidate_view = &InvalidateView;
  services.fonts_refresh = &DocFontsRefresh;
  services.prefs = []() -> AppPrefs* { return &TheAppRecord()->prefs; };
  services.prefs_touch = []() { PrefsTouch(TheAppRecord()); };
  DocumentSettingsSetServices(&services);
}

void DocumentSettingsKitInstall() {
  DialogKit kit = DialogKitGet();
  // A kit that already has these sheets (a test's stand-ins) keeps them.
  if (!kit.statistics_sheet) InstallStatistics(&kit);
  if (!kit.page_setup_sheet) InstallPageSetup(&kit);
  DialogKitSet(&kit);
}

void DocumentSettingsRemove() {
  DocumentSettingsSetServices(nullptr);
  g_stats_world = nullptr;
  g_setup_doc = nullptr;
}

}  // namespace scrivane
