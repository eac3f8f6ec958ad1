// Windows of registered classes and windows of their own, on both toolkits:
// creation and its refusals, the procedure's messages, painting into the
// surface, invalidation from another thread, and a dialog's CUSTOM control.
#include "platform/ui/window_class.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/testutil.h"

namespace kro::ui {
namespace {

using testing::GuiTest;

constexpr char kTicker[] = "kro_test_ticker";

// What the test class's procedure saw, and how it answers creation.
struct Seen {
  // In order of arrival, so tests can compare whole creation and destruction sequences.
  std::vector<UINT> messages;
  std::string text;
  // The default answers let creation succeed; a test sets FALSE here or -1 in `create` to refuse
  // it at either stage.
  LRESULT nccreate = TRUE;
  LRESULT create = 0;
  const void* font = nullptr;
};
// Global because a window procedure is a plain function with no room for a test's state. Resetting
// it clears the record and restores the accepting answers.
Seen g_seen;

LRESULT TickerProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Recorded before any answer is given, so a refused creation leaves its messages in the list as
  // well.
  g_seen.messages.push_back(message);
  switch (message) {
    case WM_NCCREATE:
      return g_seen.nccreate;
    case WM_CREATE:
      return g_seen.create;
    case WM_SETTEXT:
      g_seen.text = reinterpret_cast<LPCSTR>(lParam);
      return TRUE;
    case WM_SETFONT:
      g_seen.font = reinterpret_cast<const void*>(wParam);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      gdi::Dc* dc = BeginPaint(hWnd, &ps);
      // Only the top left 4 x 4 pixels turn red; the paint test reads (1, 1), which lies inside
      // them.
      if (dc != nullptr) dc->FillRect(gdi::Rect{0, 0, 4, 4}, gdi::Brush::Solid(gdi::Rgb(255, 0, 0)));
      EndPaint(hWnd, &ps);
      return 0;
    }
    default:
      return DefWindowProc(hWnd, message, wParam, lParam);
  }
}

class WindowClassTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // The record outlives each test, so it is cleared before the next one creates windows.
    g_seen = Seen{};
    WNDCLASS wc;
    wc.lpfnWndProc = &TickerProc;
    wc.lpszClassName = kTicker;
    RegisterClass(&wc);  // the first test registers it; later ones find it taken
  }
};

TEST_P(WindowClassTest, ClassesAreRegisteredOnceByName) {
  WNDCLASS wc;
  wc.lpfnWndProc = &TickerProc;
  wc.lpszClassName = kTicker;
  EXPECT_EQ(RegisterClass(&wc), 0) << "the name is taken";
  wc.lpfnWndProc = nullptr;
  // A name not taken, so that the refusal can come only from the missing procedure.
  wc.lpszClassName = "kro_test_other";
  EXPECT_EQ(RegisterClass(&wc), 0) << "no procedure";
  EXPECT_EQ(CreateWindowEx(0, "kro_no_such_class", "", WS_CHILD, 0, 0, 10, 10, nullptr, 0, nullptr, nullptr),
            nullptr);
}

TEST_P(WindowClassTest, CreationRunsThroughTheProcedureAndCanBeRefused) {
  g_seen.nccreate = FALSE;
  EXPECT_EQ(CreateWindowEx(0, kTicker, "x", WS_CHILD, 0, 0, 10, 10, nullptr, 0, nullptr, nullptr), nullptr);
  // A window refused at this stage never fully existed, hence no WM_DESTROY.
  EXPECT_EQ(g_seen.messages, (std::vector<UINT>{WM_NCCREATE, WM_NCDESTROY}));
  g_seen = Seen{};
  g_seen.create = -1;
  EXPECT_EQ(CreateWindowEx(0, kTicker, "x", WS_CHILD, 0, 0, 10, 10, nullptr, 0, nullptr, nullptr), nullptr);
  // Refused one step later, the window goes through the full destruction, with both messages.
  EXPECT_EQ(g_seen.messages, (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
  g_seen = Seen{};
  HWND window = CreateWindowEx(0, kTicker, "x", WS_CHILD, 0, 0, 10, 10, nullptr, 7, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(IsWindow(window));
  EXPECT_EQ(GetWindowLongPtr(window, GWL_ID), 7);
  SetWindowLongPtr(window, GWLP_USERDATA, 99);
  EXPECT_EQ(GetWindowLongPtr(window, GWLP_USERDATA), 99);
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(g_seen.messages.back(), WM_NCDESTROY);
  // The first call erased the window's entry, so a second one finds nothing to destroy and sends
  // no messages.
  EXPECT_FALSE(DestroyWindow(window));
}

TEST_P(WindowClassTest, PaintsIntoItsSurfaceWhenInvalidFromAnyThread) {
  HWND window = CreateWindowEx(0, kTicker, "x", WS_CHILD, 0, 0, 20, 10, nullptr, 0, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  RECT client;
  ASSERT_TRUE(GetClientRect(window, &client));
  EXPECT_EQ(client.right, 20);
  EXPECT_EQ(client.bottom, 10);
  UpdateWindow(window);  // new windows are invalid
  EXPECT_FALSE(WindowInvalid(window));
  EXPECT_EQ(WindowSurface(window)->Pixel(1, 1), gdi::Rgb(255, 0, 0));
  // Compared with a count taken beforehand, so the check does not depend on how many invalidations
  // came earlier.
  const int before = WindowInvalidations(window);
  std::thread worker([window] { InvalidateRect(window, nullptr, FALSE); });
  worker.join();
  // The worker only posts its request; the count rises once this thread serves the GUI queue, so
  // joining the worker alone would not be enough.
  EXPECT_TRUE(WaitServingGui([&] { return WindowInvalidations(window) > before; }, 10000));
  DestroyWindow(window);
  // A request for a window that is gone is dropped.
  std::thread late([window] { InvalidateRect(window, nullptr, FALSE); });
  // Joined before the queue is served, so the late request is already posted when ServeGuiOnce
  // runs.
  late.join();
  ServeGuiOnce();
  // An unknown handle counts 0, so this also shows that the late request did not bring an entry
  // back.
  EXPECT_EQ(WindowInvalidations(window), 0);
}

TEST_P(WindowClassTest, DialogMakesItsCustomControlsAndEndsThem) {
  HWND custom = nullptr;
  // The script runs while DoModal is showing the dialog and must end it, or the call would not
  // return. The control's handle is saved outside so it can be checked after the dialog has
  // closed.
  dialog_script::Push([&custom](CDialog* d) {
    CDialogItem* item = d->GetDlgItem(351);
    ASSERT_NE(item, nullptr);
    custom = item->custom_window();
    ASSERT_NE(custom, nullptr);
    EXPECT_NE(g_seen.font, nullptr) << "the dialog's font";
    d->SetDlgItemText(351, "changed");
    EXPECT_EQ(g_seen.text, "changed");
    d->EndDialog(IDOK);
  });
  CDialog dialog(350);
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_FALSE(IsWindow(custom));
  EXPECT_EQ(g_seen.messages.back(), WM_NCDESTROY);
  // A dialog whose control cannot be made does not show.
  g_seen = Seen{};
  // The control's WM_CREATE now fails, so DoModal returns -1 without running the dialog; that is
  // why no script is pushed for it.
  g_seen.create = -1;
  CDialog refused(350);
  EXPECT_EQ(refused.DoModal(), -1);
}

// Runs each test once per toolkit. The class registry is shared by the whole process, so a test
// has to accept that the class is already registered.
INSTANTIATE_TEST_SUITE_P(BothToolkits, WindowClassTest,
                         ::testing::Values(GuiToolkit::kHeadless, GuiToolkit::kWx), testing::ToolkitName);

}  // namespace
}  // namespace kro::ui
