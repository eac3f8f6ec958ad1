// Go To on a real document world: the block, the page chosen by number and
// the dialog's page field.
#include "wordproc/dialogs/go_to.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/win/prompts.h"
#include "wordproc/dialogs/testing/dialogs_fixture.h"

namespace scrivane {
namespace {

using kro::ui::CDialog;
namespace dialog_script = kro::ui::dialog_script;
namespace prompt_script = kro::win::prompt_script;

// One recorded scroll: the page index last asked for, and the spread and rectangle that were then
// scrolled to.
struct Scrolled {
  int32_t index;
  int32_t spread;
  GRect rect;
};
std::vector<Scrolled>* g_scrolled = nullptr;
// The view calls are plain function pointers, so their lambdas can't capture the fixture.
// page_spread leaves its index here for the scroll_to_rect call that follows it.
int32_t g_last_index = -1;

class GoToTest : public testing::DialogsTest {
 protected:
  void SetUp() override {
    DialogsTest::SetUp();
    // Leaving early keeps g_scrolled unset, which tells TearDown that the record was not changed.
    if (HasFatalFailure() || IsSkipped()) return;
    g_scrolled = &scrolled;
    GoToViewCalls calls;
    calls.page_spread = [](const DocRecord*, int32_t index, int32_t* spread, int32_t* side) {
      g_last_index = index;
      *spread = index / 2;
      *side = index % 2;
    };
    calls.scroll_to_rect = [](DocRecord*, int32_t spread, const GRect* rect) {
      g_scrolled->push_back({g_last_index, spread, *rect});
      return 1;
    };
    GoToSetViewCalls(&calls);
    saved_count_ = record->page_count;
    record->page_count = 5;
    record->first_page_number = 1;
    prompt_script::Reset();
  }
  void TearDown() override {
    // The record is restored only when SetUp got as far as changing it.
    if (g_scrolled == &scrolled) {
      record->page_count = saved_count_;
      GoToSetViewCalls(nullptr);
      g_scrolled = nullptr;
      dialog_script::Reset();
      prompt_script::Reset();
    }
    DialogsTest::TearDown();
  }
  static int Beeps() {
    int n = 0;
    for (const kro::win::PromptRecord& r : prompt_script::Shown()) n += r.kind == kro::win::PromptKind::kBeep;
    return n;
  }

  std::vector<Scrolled> scrolled;
  uint16_t saved_count_ = 0;
};

TEST_F(GoToTest, GetShowsThePageOfTheTextFrame) {
  Build({"text"});
  GoToData* block = nullptr;
  ASSERT_EQ(GoToDataGet(world, &block), 0);
  EXPECT_EQ(block->page, 1u + frame->page);
  EXPECT_EQ(block->bookmarks, &record->bookmark_names);
  GoToData* second = nullptr;
  EXPECT_EQ(GoToDataGet(world, &second), 1) << "one block per document";
  EXPECT_EQ(GoToDataFree(world, block), 0);

  record->first_page_number = 7;
  // Without an active object the page comes from the view, whose first visible index of 0 is added
  // to the first page number 7.
  world->active = nullptr;
  ASSERT_EQ(GoToDataGet(world, &block), 0) << "no text frame: the page the view shows";
  EXPECT_EQ(block->page, 7u);
  GoToDataFree(world, block);
}

TEST_F(GoToTest, PageNumbersOutsideTheDocumentGoToItsEnds) {
  Build({"text"});
  struct Case {
    int16_t first_page;
    uint32_t page;
    int32_t index;
    bool beep;
  };
  // The document has five pages. Page 9999 gives index 9998, which is cut to 4 and beeps; page 5
  // gives 4 and is still in range. Starting at 10, page 3 falls before the document and goes to
  // index 0 without a beep.
  const std::vector<Case> cases = {
      {1, 0, 0, false},   {1, 1, 0, false}, {1, 4, 3, false},  {1, 5, 4, false},
      {1, 9999, 4, true}, {1, 6, 4, true},  {10, 3, 0, false}, {10, 12, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    record->first_page_number = c.first_page;
    scrolled.clear();
    prompt_script::Reset();
    EXPECT_EQ(GoToDataApply(world, c.page), 0);
    ASSERT_EQ(scrolled.size(), 1u);
    EXPECT_EQ(scrolled[0].index, c.index);
    // The top inch of the page, across its width; a right-hand page one
    // page width on.
    const int32_t left = c.index % 2 ? record->page_width : 0;
    EXPECT_EQ(scrolled[0].rect.left, left);
    EXPECT_EQ(scrolled[0].rect.right, left + record->page_width);
    EXPECT_EQ(scrolled[0].rect.bottom - scrolled[0].rect.top, kGoToTopHeight);
    EXPECT_EQ(Beeps() > 0, c.beep);
  }
}

TEST_F(GoToTest, DialogTakesPagesUpTo9999) {
  QmGoToDialog dialog;
  EXPECT_EQ(dialog.number, 0u);
  dialog.number = 3;
  std::string shown, typed;
  // The script is queued first and runs inside DoModal. It captures by reference, so the texts it
  // reads can be checked after the dialog has closed.
  dialog_script::Push([&](CDialog* d) {
    shown = d->GetDlgItemText(kGoToPage);
    d->GetDlgItem(kGoToPage)->UserType("12345");
    typed = d->GetDlgItemText(kGoToPage);
    // Control 1 is the OK button, whose click makes DoModal return IDOK and brings the typed
    // number into the member.
    d->GetDlgItem(1)->UserClick();
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(shown, "3");
  EXPECT_EQ(typed, "1234") << "four digits at most";
  EXPECT_EQ(dialog.number, 1234u);
}

}  // namespace
}  // namespace scrivane
