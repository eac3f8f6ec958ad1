// Keyboard and mouse messages, timers, capture, focus and the wait cursor.
#include "platform/ui/input.h"

#include <gtest/gtest.h>
#include <wx/event.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <vector>

#include "platform/ui/testutil.h"
#include "platform/ui/view.h"

namespace kro::ui {
namespace {

using testing::GuiTest;

// Checks the path from wx key codes, characters and events to the window messages a view receives,
// along with timers, mouse capture, focus and cursors. The mapping tests compare tables of pairs
// with the conversion functions and need no window. InputView records what its message map
// delivers, so the later tests can act on a view or feed events to its canvas and then read back
// message, wParam and lParam. Tests on GuiTest run once per parameter, while the wx event test
// starts the toolkit itself and skips when there is no display.
TEST(InputMapping, WxKeysBecomeVirtualKeys) {
  const std::pair<int, int> keys[] = {
      {'a', 'A'},
      {'Z', 'Z'},
      {'7', '7'},
      {WXK_F1, VK_F1},
      {WXK_F12, VK_F1 + 11},
      {WXK_RETURN, VK_RETURN},
      {WXK_NUMPAD_ENTER, VK_RETURN},
      {WXK_PAGEUP, VK_PRIOR},
      {WXK_NUMPAD3, VK_NUMPAD0 + 3},
      {WXK_DELETE, VK_DELETE},
      {WXK_ALT, VK_MENU},
      {WXK_WINDOWS_LEFT, 0},
  };
  for (const auto& [wx_key, vk] : keys) EXPECT_EQ(VirtualKeyFromWx(wx_key), vk) << wx_key;
}

// 0xE9 keeps its value, while the euro sign 0x20AC becomes byte 0x80. A character outside the code
// page, a zero, a lone surrogate (0xD800) and a value past the end of Unicode (0x110000) all give
// 0.
TEST(InputMapping, TypedCharactersBecomeWindows1252Bytes) {
  const std::pair<unsigned int, int> chars[] = {
      {'A', 'A'},  {0xE9, 0xE9}, {0x20AC, 0x80}, {0x2019, 0x92}, {0x152, 0x8C},
      {0x4E2D, 0}, {0, 0},       {0xD800, 0},    {0x110000, 0},  {'?', '?'},
  };
  for (const auto& [code_point, byte] : chars) EXPECT_EQ(Cp1252FromUnicode(code_point), byte) << code_point;
}

// Each handler sets current before it calls OnMessage, because OnMessage gets just the two
// parameters and takes the message number from that field. A new handler needs both the assignment
// and an entry in the message map.
class InputView : public CView {
 public:
  LRESULT OnMessage(WPARAM w, LPARAM l) {
    seen.push_back({current, w, l});
    return 0;
  }
  LRESULT OnKeyDown(WPARAM w, LPARAM l) {
    current = WM_KEYDOWN;
    return OnMessage(w, l);
  }
  LRESULT OnChar(WPARAM w, LPARAM l) {
    current = WM_CHAR;
    return OnMessage(w, l);
  }
  LRESULT OnLButtonDblClk(WPARAM w, LPARAM l) {
    current = WM_LBUTTONDBLCLK;
    return OnMessage(w, l);
  }
  LRESULT OnTimer(WPARAM w, LPARAM l) {
    current = WM_TIMER;
    return OnMessage(w, l);
  }
  struct Seen {
    UINT message;
    WPARAM w;
    LPARAM l;
  };
  std::vector<Seen> seen;
  UINT current = 0;
  int Count(UINT message) const {
    int n = 0;
    for (const Seen& s : seen) n += s.message == message ? 1 : 0;
    return n;
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(InputView, CView)
ON_MESSAGE(WM_KEYDOWN, OnKeyDown)
ON_MESSAGE(WM_CHAR, OnChar)
ON_MESSAGE(WM_LBUTTONDBLCLK, OnLButtonDblClk)
ON_MESSAGE(WM_TIMER, OnTimer)
END_MESSAGE_MAP()

TEST_P(GuiTest, TimersCaptureFocusAndTheWaitCursor) {
  InputView view;
  InputView other;
  view.SetTimer(7, 20);
  ASSERT_TRUE(WaitServingGui([&] { return view.Count(WM_TIMER) >= 2; }, 10000));
  EXPECT_EQ(view.seen.back().w, 7u);
  EXPECT_TRUE(view.KillTimer(7));
  EXPECT_FALSE(view.KillTimer(7));
  const int fired = view.Count(WM_TIMER);
  // The condition is false throughout, so this serves events for the full 80 ms. That is four
  // periods of the 20 ms timer, enough for one that is still running to exceed the allowance
  // below.
  WaitServingGui([] { return false; }, 80);
  EXPECT_LE(view.Count(WM_TIMER), fired + 1);  // at most one already on its way

  EXPECT_EQ(view.SetCapture(), nullptr);
  EXPECT_EQ(CWnd::GetCapture(), &view);
  // SetCapture returns the previous holder, so taking the mouse from another window shows who had
  // it.
  EXPECT_EQ(other.SetCapture(), &view);
  CWnd::ReleaseCapture();
  EXPECT_EQ(CWnd::GetCapture(), nullptr);

  view.SetFocus();
  EXPECT_EQ(CWnd::GetFocus(), &view);
  other.SetFocus();
  EXPECT_EQ(CWnd::GetFocus(), &other);

  CCmdTarget target;
  target.BeginWaitCursor();
  target.BeginWaitCursor();
  target.EndWaitCursor();
  // Wait cursors nest: two begins and one end leave a depth of 1, and the cursor stays busy until
  // the second end.
  EXPECT_EQ(WaitCursorDepth(), 1);
  const bool wx = Toolkit() == GuiToolkit::kWx;
  EXPECT_EQ(wxIsBusy(), wx);
  target.EndWaitCursor();
  target.EndWaitCursor();  // one too many does nothing
  EXPECT_EQ(WaitCursorDepth(), 0);
  EXPECT_FALSE(wxIsBusy());
}

// Key and mouse events of the view's window arrive as messages.
TEST(WxInputTest, ToolkitInputArrivesAsMessages) {
  if (StartGui(GuiChoice::kWx) != GuiToolkit::kWx) GTEST_SKIP() << "no display";
  CFrameWnd* frame = new CFrameWnd;
  frame->Create("input");
  auto* view = new InputView;
  frame->AddView(view);
  view->Create(frame);
  wxWindow* canvas = view->GetWxWindow();
  ASSERT_NE(canvas, nullptr);

  wxKeyEvent down(wxEVT_KEY_DOWN);
  down.m_keyCode = WXK_F7;
  canvas->GetEventHandler()->ProcessEvent(down);
  wxKeyEvent typed(wxEVT_CHAR);
  typed.m_keyCode = 0xE9;
  typed.m_uniChar = 0xE9;
  canvas->GetEventHandler()->ProcessEvent(typed);
  wxMouseEvent click(wxEVT_LEFT_DCLICK);
  click.m_x = 12;
  click.m_y = 34;
  // The button and Shift states become key flags, so wParam is expected to be 0x0001 | 0x0004 =
  // 0x0005.
  click.m_leftDown = true;
  click.m_shiftDown = true;
  canvas->GetEventHandler()->ProcessEvent(click);

  ASSERT_EQ(view->seen.size(), 3u);
  EXPECT_EQ(view->seen[0].message, WM_KEYDOWN);
  EXPECT_EQ(view->seen[0].w, static_cast<WPARAM>(VK_F1 + 6));
  EXPECT_EQ(view->seen[1].message, WM_CHAR);
  EXPECT_EQ(view->seen[1].w, 0xE9u);
  EXPECT_EQ(view->seen[2].message, WM_LBUTTONDBLCLK);
  EXPECT_EQ(view->seen[2].w, MK_LBUTTON | MK_SHIFT);
  EXPECT_EQ(GET_X_LPARAM(view->seen[2].l), 12);
  EXPECT_EQ(GET_Y_LPARAM(view->seen[2].l), 34);
  std::unique_ptr<gdi::Dc> dc = view->GetDc();
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(dc->GetDeviceCaps(gdi::DeviceCap::kLogPixelsY), 96);  // the test display is pinned at 96
  frame->DestroyWindow();
  StopGui();
}

TEST_P(GuiTest, SystemCursorsAndRegisteredPicturesLoadAndShow) {
  static const char* const kRows[32] = {"XO"};
  static const CursorPicture kPictures[] = {{104, kRows, 0, 0}};
  RegisterCursorPictures(kPictures, 1);
  // The address serves as a non-null instance, since a null one selects the system cursors.
  static char module;
  HINSTANCE program = reinterpret_cast<HINSTANCE>(&module);
  HCURSOR arrow = LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_ARROW));
  HCURSOR sizing = LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_SIZENS));
  HCURSOR own = LoadCursorA(program, MAKEINTRESOURCEA(104));
  ASSERT_NE(arrow, nullptr);
  ASSERT_NE(sizing, nullptr);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_ARROW)), arrow) << "loaded once";
  EXPECT_EQ(LoadCursorA(program, MAKEINTRESOURCEA(106)), nullptr) << "no picture";
  EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(104)), nullptr) << "not a system cursor";
  EXPECT_EQ(CursorId(own), 104u);
  SetCursor(arrow);
  EXPECT_EQ(SetCursor(own), arrow);
  EXPECT_EQ(SetCursor(sizing), own);
  EXPECT_EQ(SetCursor(nullptr), sizing);
  // The registration outlives this test, so it is cleared to keep picture 104 from later ones.
  RegisterCursorPictures(nullptr, 0);
}

}  // namespace
}  // namespace kro::ui
