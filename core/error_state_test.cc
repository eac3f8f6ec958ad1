/*
 * Checks the error state through its public calls: how texts are formatted and cut, what clearing
 * hides, and what the two message boxes show. Boxes are answered and recorded by prompt_script, so
 * a test can push answers first and inspect Shown() afterwards.
 */
#include "core/error_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/win/prompts.h"

namespace {

// The error state and the prompt script outlive a single test, so both are reset before and after
// each one.
class ErrorStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kro::win::prompt_script::Reset();
    ErrClear();
  }
  void TearDown() override {
    kro::win::prompt_script::Reset();
    ErrClear();
  }
};

// Size 4 leaves room for three characters and the NUL, and 14 is the exact fit for the 13
// characters. The repeated reads also show that fetching does not consume the error.
TEST_F(ErrorStateTest, GetTextCutsToTheBuffer) {
  EXPECT_EQ(ErrGen(2, "Out of memory"), 2);
  struct Case {
    int size;
    const char* text;
  } cases[] = {{4, "Out"}, {1, ""}, {14, "Out of memory"}, {64, "Out of memory"}};
  for (const Case& c : cases) {
    char buffer[64];
    EXPECT_EQ(ErrGetText(buffer, c.size), 2);
    EXPECT_STREQ(buffer, c.text);
  }
}

TEST_F(ErrorStateTest, ClearKeepsTheTextButReportsNothing) {
  ErrGen(605, "Dependancy %s missing for %s '%s'", "COLR", "object", "Box");
  char buffer[64];
  ASSERT_EQ(ErrGetText(buffer, sizeof buffer), 605);
  EXPECT_STREQ(buffer, "Dependancy COLR missing for object 'Box'");
  ErrClear();
  EXPECT_EQ(ErrGetText(buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
  ErrReplace(1, "Event %.4s not found", "SelcXYZ");
  EXPECT_EQ(ErrGetText(buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "Event Selc not found");
  // A null format still makes the error pending, with an empty text in place of the earlier one.
  ErrGen(7, nullptr);
  EXPECT_EQ(ErrGetText(buffer, sizeof buffer), 7);
  EXPECT_STREQ(buffer, "");
}

TEST_F(ErrorStateTest, LongTextsStayInsideTheBuffer) {
  std::string huge(5000, 'x');
  ErrGen(3, "%s%s", huge.c_str(), "tail");
  // Larger than the state's own buffer, so the 639 characters measured below are the state's limit
  // and not this buffer's.
  char buffer[kErrTextBytes + 100];
  ASSERT_EQ(ErrGetText(buffer, sizeof buffer), 3);
  EXPECT_EQ(std::strlen(buffer), size_t(kErrTextBytes - 1));
}

TEST_F(ErrorStateTest, ReportShowsThePendingErrorOnceAndClearsIt) {
  EXPECT_EQ(ErrReport(), 0);  // nothing pending: no box
  EXPECT_TRUE(kro::win::prompt_script::Shown().empty());
  ErrGen(600, "Attribute not found");
  EXPECT_EQ(ErrReport(), IDOK);
  auto shown = kro::win::prompt_script::Shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "Attribute not found");
  EXPECT_EQ(shown[0].caption, "Error");
  EXPECT_EQ(shown[0].type, MB_OK | MB_ICONERROR | MB_TASKMODAL);
  char buffer[8];
  EXPECT_EQ(ErrGetText(buffer, sizeof buffer), 0);
  // The first report cleared the code, so a second one has nothing to show.
  EXPECT_EQ(ErrReport(), 0);
}

TEST_F(ErrorStateTest, BongAsksAboutABreakpointAndLeavesTheStateAlone) {
  ErrGen(42, "pending");
  kro::win::prompt_script::Push({IDYES, IDNO});
  // Yes without a debugger attached must not stop the process.
  EXPECT_EQ(ErrBong("bad slot %d", 7), IDYES);
  EXPECT_EQ(ErrBong("again"), IDNO);
  auto shown = kro::win::prompt_script::Shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, "bad slot 7\nAttempt breakpoint?");
  EXPECT_EQ(shown[0].caption, "Error");
  EXPECT_EQ(shown[0].type, MB_YESNO | MB_DEFBUTTON2 | MB_ICONERROR | MB_TASKMODAL);
  char buffer[16];
  EXPECT_EQ(ErrGetText(buffer, sizeof buffer), 42);
  EXPECT_STREQ(buffer, "pending");
  // With no script the box takes its default, No.
  EXPECT_EQ(ErrBong("third"), IDNO);
}

}  // namespace
