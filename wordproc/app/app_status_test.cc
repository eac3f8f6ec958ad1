/*
 * Drives the status functions against a bar of five panes and reads the pane texts back, calling
 * StatusTick by hand in place of a timer. TearDown unbinds, because the bar and frame die with the
 * fixture while the binding is global.
 */
#include "wordproc/app/app_status.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/ui/frame_wnd.h"
#include "platform/ui/status_bar.h"

namespace scrivane {
namespace {

using kro::ui::CStatusBar;

// mode stands right before the ellipsis because va_start needs the last named parameter; the
// format's arguments follow it.
void Show(const char* format, int32_t mode, ...) {
  va_list args;
  va_start(args, mode);
  StatusShowMessage(nullptr, format, args, mode);
  va_end(args);
}

class StatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bar.Create(&frame));
    const UINT panes[] = {0, 2569, 59137, 59138, 59139};
    ASSERT_TRUE(bar.SetIndicators(panes, 5));
    StatusBind(&bar, &frame);
  }
  void TearDown() override { StatusBind(nullptr, nullptr); }

  kro::ui::CFrameWnd frame;
  CStatusBar bar;
};

TEST_F(StatusTest, ModesChoosePaneAndLifetime) {
  Show("Page %d of %d", 0, 3, 7);
  EXPECT_EQ(bar.GetPaneText(0), "Page 3 of 7");
  // Starts at 1, so 39 ticks pass with the text still shown and the 40th brings the prompt.
  for (int i = 1; i < kStatusTicks; ++i) StatusTick();
  EXPECT_EQ(bar.GetPaneText(0), "Page 3 of 7");
  StatusTick();
  EXPECT_EQ(bar.GetPaneText(0), kIdlePrompt);

  Show("kept", 1);
  for (int i = 0; i < 2 * kStatusTicks; ++i) StatusTick();
  EXPECT_EQ(bar.GetPaneText(0), "kept");

  Show("Column %d", 2, 4);
  EXPECT_EQ(bar.GetPaneText(1), "Column 4");
  EXPECT_EQ(bar.GetPaneText(0), "kept");

  Show(nullptr, 1);
  EXPECT_EQ(bar.GetPaneText(0), kIdlePrompt);
}

TEST_F(StatusTest, LongTextsAreCutTo255Characters) {
  // The 256-byte buffer keeps one byte for the terminator, hence 255.
  const std::string long_text(600, 'x');
  Show("%s", 1, long_text.c_str());
  EXPECT_EQ(bar.GetPaneText(0), std::string(255, 'x'));
}

TEST(StatusUnbound, CallsWithoutABarDoNothing) {
  StatusBind(nullptr, nullptr);
  StatusSetText("nothing");
  StatusSetIdle();
  StatusTick();
  AppAlert(nullptr);
}

}  // namespace
}  // namespace scrivane
