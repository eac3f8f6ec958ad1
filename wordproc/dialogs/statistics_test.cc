#include "wordproc/dialogs/statistics.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ui/dialog.h"
#include "wordproc/dialogs/dialog_blocks.h"
#include "wordproc/dialogs/testing/page_setup_fixture.h"

namespace scrivane::testing {
namespace {

using kro::ui::CPropertySheet;

constexpr uint32_t kStatisticsCommand = 32804;
constexpr time_t kStart = 1700000000;
time_t g_now = kStart;
time_t Clock() { return g_now; }

class StatisticsTest : public PageSetupTest {
 protected:
  void SetUp() override {
    PageSetupTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    StatsSetClock(&Clock);
    record->made = kStart;
    record->loaded = 0;
    record->editing_seconds = 0;
    dir_ = std::filesystem::temp_directory_path() / ("statistics_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_ / "docs");
  }
  void TearDown() override {
    StatsSetClock(nullptr);
    std::error_code ignored;
    std::filesystem::permissions(dir_ / "docs" / "Letter.qmd", std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(dir_, ignored);
    PageSetupTest::TearDown();
  }
  static std::string Text(CPropertySheet* s, int page, int id) {
    if (s->GetActiveIndex() != page) s->UserSelectTab(page);
    return s->GetPage(page)->GetDlgItemText(id);
  }
  // Get and count as the command does; the block, or null.
  StatsData* Counted() {
    StatsData* b = nullptr;
    if (StatsDataGet(world, &b) != 0) return nullptr;
    StatsCountText(world, b);
    return b;
  }

  std::filesystem::path dir_;
};

// Words are runs between spaces, no-break spaces and tabs; a selection
// counts a word only where it reaches the word's end, and shows no pages.
TEST_F(StatisticsTest, WordsFollowTheSelection) {
  BodyText({"one two", "three  four\tfive"});
  struct Case {
    int from_para, from, to_para, to;
    int32_t words;
  };
  const Case cases[] = {
      {0, 0, 0, 6, 1},   // "one tw": the cut word does not count
      {0, 0, 0, 7, 2},   // the whole paragraph
      {1, 0, 1, 16, 3},  // two spaces make no word, a tab ends one
  };
  for (const Case& c : cases) {
    Select(c.from_para, c.from, c.to_para, c.to);
    StatsData* b = Counted();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->selected_only, 1);
    EXPECT_EQ(b->words, c.words) << c.to;
    EXPECT_EQ(b->pages, 0);
    StatsDataFree(world, b);
  }
  Caret(0, 0);
  StatsData* all = Counted();
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(all->selected_only, 0);
  EXPECT_EQ(all->words, 5);
  EXPECT_EQ(all->paragraphs, 2);
  EXPECT_EQ(all->pages, record->page_count);
  StatsData* second = nullptr;
  EXPECT_EQ(StatsDataGet(world, &second), 1) << "one statistics block per story";
  StatsDataFree(world, all);
}

// The sheet opens on "&Selected text" for a selection; "&All text" counts
// again. The editing times are whole minutes followed by a space.
TEST_F(StatisticsTest, SheetShowsTheCountsAndTheTimes) {
  BodyText({"one two"});
  Select(0, 0, 0, 6);
  g_now = kStart + 59;
  record->editing_seconds = 3600;
  bool ran = false;
  RunSheet(
      kStatisticsCommand,
      [&](CPropertySheet* s) {
        EXPECT_EQ(s->GetPageCount(), 2);
        EXPECT_FALSE(s->HasButton(kro::ui::ID_APPLY_NOW));
        EXPECT_EQ(s->GetPage(0)->GetDlgItem(kStatsSelected)->GetCheck(), 1);
        EXPECT_EQ(Text(s, 0, kStatsWords), "1");
        EXPECT_EQ(Text(s, 0, kStatsPages), "0");
        EXPECT_EQ(Text(s, 0, kStatsEditTime), "0 ");
        EXPECT_EQ(Text(s, 0, kStatsTotal), "60 ");
        EXPECT_EQ(Text(s, 0, kStatsName), "") << "never saved";
        s->GetPage(0)->GetDlgItem(kStatsAll)->UserClick();
        EXPECT_EQ(Text(s, 0, kStatsWords), "2");
        EXPECT_EQ(Text(s, 0, kStatsCharacters), "7");
        ran = true;
      },
      IDCANCEL);
  EXPECT_TRUE(ran);
  EXPECT_EQ(StoryBlockLive(world, StoryBlock::kStats), nullptr);
  EXPECT_EQ(StoryBlockLive(world, StoryBlock::kMoreStats), nullptr);
}

// A saved document shows its file's name and folder and when it was last
// saved, also when the file is read-only.
TEST_F(StatisticsTest, SavedDocumentShowsItsFileEvenReadOnly) {
  const std::filesystem::path file = dir_ / "docs" / "Letter.qmd";
  std::ofstream(file) << "x";
  std::filesystem::permissions(file, std::filesystem::perms::owner_read);
  std::snprintf(record->file_name, sizeof record->file_name, "%s", file.c_str());
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  char saved[kTimeTextChars];
  StatsTimeText(st.st_mtime, false, saved);
  record->revision = 4;
  RunSheet(
      kStatisticsCommand,
      [&](CPropertySheet* s) {
        EXPECT_EQ(Text(s, 0, kStatsName), "Letter.qmd");
        EXPECT_EQ(Text(s, 0, kStatsFolder), (dir_ / "docs").string());
        EXPECT_EQ(Text(s, 1, kMoreSaved), saved);
        EXPECT_EQ(Text(s, 1, kMoreRevision), "4");
        EXPECT_EQ(Text(s, 1, kMorePrinted), "") << "never printed";
      },
      IDCANCEL);
}

// Looking changes nothing: Cancel, or OK without an edit, leaves the
// document unmodified and its undo history whole; an edited description or
// "Saved by" is kept and is one change.
TEST_F(StatisticsTest, OnlyAnEditMarksTheDocumentChanged) {
  BodyText({"Some text"});
  const auto changes = [&] { return host->recording().Count(4); };
  int before = changes();
  RunSheet(
      kStatisticsCommand, [](CPropertySheet*) {}, IDCANCEL);
  RunSheet(
      kStatisticsCommand, [](CPropertySheet*) {}, IDOK);
  EXPECT_EQ(changes(), before);

  RunSheet(
      kStatisticsCommand,
      [&](CPropertySheet* s) {
        s->GetPage(0)->GetDlgItem(kStatsDescription)->UserType("A letter");
        s->UserSelectTab(1);
        s->GetPage(1)->GetDlgItem(kMoreSavedBy)->UserType("Ann");
      },
      IDOK);
  EXPECT_STREQ(record->summary, "A letter");
  EXPECT_STREQ(record->saved_by, "Ann");
  EXPECT_GT(changes(), before);
}

// Times in the 24-character form; a time the calendar cannot show is empty.
TEST_F(StatisticsTest, TimesOutsideTheCalendarShowEmpty) {
  char text[kTimeTextChars];
  StatsTimeText(315626584, false, text);  // 1980-01-02 02:03:04 UTC
  EXPECT_STREQ(text, "Wed Jan 02 02:03:04 1980");
  StatsTimeText(static_cast<time_t>(LLONG_MAX), false, text);
  EXPECT_STREQ(text, "");
  record->created = static_cast<time_t>(LLONG_MAX);
  BodyText({"x"});
  StatsData* b = Counted();
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(b->created, "");
  StatsDataFree(world, b);
}

}  // namespace
}  // namespace scrivane::testing
