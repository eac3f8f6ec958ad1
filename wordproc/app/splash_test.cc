/*
 * Drives the splash through its public functions under the headless GUI, with a window standing in
 * for whatever lies below it. Presses are either sent to that window, to see what gets past the
 * application's message filter, or handed straight to SplashPreTranslate. The fixture resets the
 * bitmap id, the period and the splash flags around each test, as they are static and would
 * otherwise carry over.
 */
#include "wordproc/app/splash.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/resources.h"
#include "platform/ui/window_class.h"
#include "platform/ui/wx_start.h"
#include "platform/win/testutil.h"
#include "wordproc/app/shell.h"

namespace scrivane {
namespace {

using namespace kro::ui;

// A window below the splash that records the presses reaching it.
class Below : public CWnd {
 public:
  std::vector<UINT> seen;

 protected:
  LRESULT DefWindowProc(UINT message, WPARAM, LPARAM) override {
    seen.push_back(message);
    return 0;
  }
};

class SplashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(StartGui(GuiChoice::kHeadless), GuiToolkit::kHeadless);
    SplashWnd::bitmap_id() = kSplashBitmap;
    SplashWnd::period() = kSplashPeriod;
    // Also clears the shown-once flag that an earlier test may have left set.
    SplashEnable(true);
  }
  void TearDown() override {
    // The window has to go while the GUI still runs, so this comes before StopGui.
    SplashHide();
    SplashWnd::bitmap_id() = kSplashBitmap;
    SplashWnd::period() = kSplashPeriod;
    SplashEnable(false);
    StopGui();
  }
  kro::win::testing::ScopedRegistryDir registry;
  CScrivaneApp app;  // its PreTranslateMessage offers every message to the splash
  Below below;
};

TEST_F(SplashTest, ShowsTheBitmapOnceAndAPressClosesItWithoutReachingTheWindowBelow) {
  SplashShow(&below);
  SplashWnd* splash = SplashCurrent();
  ASSERT_NE(splash, nullptr);
  // Painted at once, the bitmap at its own size.
  std::unique_ptr<gdi::Bitmap> bitmap = LoadBitmapResource(kSplashBitmap);
  const gdi::Bitmap* surface = WindowSurface(splash->m_hWnd);
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->width(), 520);
  EXPECT_EQ(surface->height(), 317);
  for (const auto& [x, y] : {std::pair{0, 0}, {260, 150}, {519, 316}})
    EXPECT_EQ(surface->Pixel(x, y), bitmap->Pixel(x, y));
  // Centred over a 1024 x 768 screen (no parent window headless).
  EXPECT_EQ(WindowPosition(splash->m_hWnd).x, (1024 - 520) / 2);

  below.SendMessage(WM_MOUSEMOVE, 0, 0);  // not a press: it passes
  below.SendMessage(WM_LBUTTONDOWN, 0, 0);
  EXPECT_EQ(SplashCurrent(), nullptr);
  EXPECT_EQ(below.seen, std::vector<UINT>{WM_MOUSEMOVE});
  below.SendMessage(WM_LBUTTONDOWN, 0, 0);
  EXPECT_EQ(below.seen.back(), WM_LBUTTONDOWN);
  // Never a second time.
  SplashShow(&below);
  EXPECT_EQ(SplashCurrent(), nullptr);
}

TEST_F(SplashTest, EveryKindOfPressClosesIt) {
  for (const UINT press : {WM_KEYDOWN, WM_SYSKEYDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN, WM_NCLBUTTONDOWN,
                           WM_NCRBUTTONDOWN, WM_NCMBUTTONDOWN}) {
    // Each round needs this call, since the previous round used up the one showing.
    SplashEnable(true);
    SplashShow(&below);
    ASSERT_NE(SplashCurrent(), nullptr);
    EXPECT_FALSE(SplashPreTranslate(WM_KEYUP));
    EXPECT_TRUE(SplashPreTranslate(press)) << press;
    EXPECT_EQ(SplashCurrent(), nullptr);
    // With the splash gone the same press is no longer consumed and goes on to its window.
    EXPECT_FALSE(SplashPreTranslate(press));
  }
}

TEST_F(SplashTest, TheTimerClosesIt) {
  // Must be set before SplashShow, because the timer reads the period when the window is created.
  SplashWnd::period() = 10;
  SplashShow(&below);
  ASSERT_NE(SplashCurrent(), nullptr);
  // The 10000 is only an upper limit; the wait has to serve the GUI, as the hide is posted and
  // runs after the tick.
  EXPECT_TRUE(WaitServingGui([] { return SplashCurrent() == nullptr; }, 10000));
}

TEST_F(SplashTest, DisabledOrWithoutItsBitmapNoneShows) {
  SplashEnable(false);
  SplashShow(&below);
  EXPECT_EQ(SplashCurrent(), nullptr);
  SplashEnable(true);
  // An id whose bitmap does not load makes Create fail, which must leave no current splash behind.
  SplashWnd::bitmap_id() = 9999;
  SplashShow(&below);
  EXPECT_EQ(SplashCurrent(), nullptr);
}

}  // namespace
}  // namespace scrivane
