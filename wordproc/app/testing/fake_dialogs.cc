/*
 * Fills a DialogKit with lambdas that show nothing: they log calls, hand out small heap blocks and
 * give the answers the test chose beforehand. The test's FakeDialogs is the shared state, written
 * by the fakes and read by the test, and it is reached through one file-level pointer. A test sets
 * its answers in that state, installs it, runs a command and then checks the log.
 */
#include "wordproc/app/testing/fake_dialogs.h"

#include <cstdio>
#include <cstring>

#include "platform/ui/frame_wnd.h"
#include "platform/win/win32.h"

namespace scrivane::testing {
namespace {

// Not owned: the state must outlive its installation, since the lambdas capture nothing and go
// through this pointer.
FakeDialogs* g = nullptr;

int32_t Get(const char* name, void** block) {
  // The call is logged before the failure is chosen, so a refused get still shows in the log; the
  // block pointer is then left untouched.
  g->calls.push_back(std::string(name) + "Get");
  if (g->get_fails) return 1;
  *block = new int(0);
  return 0;
}
void Free(const char* name, void** block) {
  g->calls.push_back(std::string(name) + "Free");
  // Deletes as int because Get allocates an int; a null block is harmless here.
  delete static_cast<int*>(*block);
  *block = nullptr;
}

}  // namespace

void InstallFakeDialogs(FakeDialogs* state) {
  g = state;
  if (!state) {
    DialogKitSet(nullptr);
    return;
  }
  DialogKit kit;
  kit.InsertDataGet = [](DocWorld*, void** block) { return Get("InsertData", block); };
  kit.InsertDataFree = [](void** block) { Free("InsertData", block); };
  // Ownership of the block passes to the window, so no InsertDataFree is logged on this path.
  // Repeated calls return the same static window.
  kit.insert_window = [](DocRecord*, void* block) -> kro::ui::CWnd* {
    ++g->insert_windows;
    static kro::ui::CWnd window;
    delete static_cast<int*>(block);  // the window owns its block
    return &window;
  };
  // The search text is written whatever the result, so it is set even when the get reports
  // failure.
  kit.FindDataGet = [](DocWorld*, FindBlock* block) -> int32_t {
    g->calls.push_back("FindDataGet");
    std::snprintf(block->find, sizeof block->find, "%s", "needle");
    return g->get_fails ? 1 : 0;
  };
  kit.FindDataFree = [](FindBlock*) { g->calls.push_back("FindDataFree"); };
  // This sheet returns IDOK regardless of the answer field, and replaces the documents folder only
  // when the test supplied one.
  kit.options_sheet = [](OptionsArgs* args) {
    g->options_opened_at = args->start_page;
    args->left_page = g->options_leave_at;
    args->hyphenation = g->options_hyphenation;
    if (!g->options_documents.empty())
      std::snprintf(args->documents_folder, sizeof args->documents_folder, "%s",
                    g->options_documents.c_str());
    return IDOK;
  };
  kit.GoToDataGet = [](DocWorld*, int32_t* page) -> int32_t {
    *page = g->shown_page;
    return 0;
  };
  kit.GoToDataApply = [](DocWorld*, int32_t page) { g->calls.push_back("GoTo " + std::to_string(page)); };
  // The page is written even when the answer is cancel, so a test can check that a cancelled
  // choice is not applied.
  kit.goto_dialog = [](int32_t* page) {
    *page = g->chosen_page;
    return g->answer;
  };
  kit.SortDataGet = [](DocWorld*, int16_t** order) -> int32_t {
    *order = new int16_t(g->shown_order);
    return 0;
  };
  kit.SortDataApply = [](DocWorld*, int16_t order) { g->calls.push_back("Sort " + std::to_string(order)); };
  kit.SortDataFree = [](int16_t** order) {
    delete *order;
    *order = nullptr;
  };
  kit.sort_dialog = [](int16_t* order) {
    *order = 1;
    return g->answer;
  };
  // One pair serves four kinds of data, so the log reads BlockGet and BlockFree without telling
  // which kind was asked for.
  auto get = [](DocWorld*, void** block) { return Get("Block", block); };
  auto release = [](void** block) { Free("Block", block); };
  kit.StatsDataGet = kit.MoreStatsDataGet = kit.PageSetupDataGet = kit.DocOptionsDataGet = get;
  kit.StatsDataFree = kit.MoreStatsDataFree = kit.PageSetupDataFree = kit.DocOptionsDataFree = release;
  kit.StatsDataApply = [](DocWorld*, void*) { g->calls.push_back("StatsDataApply"); };
  kit.MoreStatsDataApply = [](DocWorld*, void*) { g->calls.push_back("MoreStatsDataApply"); };
  kit.DocOptionsDataApply = [](DocWorld*, void*) { g->calls.push_back("DocOptionsDataApply"); };
  kit.PageSetupDataStore = [](DocWorld*, void*) { g->calls.push_back("PageSetupDataStore"); };
  kit.PageSetupDataApply = [](DocWorld*, void*) { g->calls.push_back("PageSetupDataApply"); };
  kit.statistics_sheet = kit.page_setup_sheet = [](SheetArgs* args) {
    g->shown_title = args->title;
    args->changed = g->sheet_changed;
    return g->answer;
  };
  DialogKitSet(&kit);
}

}  // namespace scrivane::testing
