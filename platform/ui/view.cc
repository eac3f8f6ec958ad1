// Views: painting through the drawing layer, scrolling.
#include "platform/ui/view.h"

#include <cairo.h>
#include <wx/dcclient.h>
#include <wx/gdicmn.h>
#include <wx/window.h>

#include <algorithm>

#include "platform/ui/document.h"
#include "platform/ui/input.h"
#include "platform/ui/wx_start.h"

namespace kro::ui {
namespace {

// Screen resolution, pixels per inch: 96 unless the desktop says otherwise.
constexpr int kScreenDpi = 96;

// Asks wx for the display's vertical resolution only when wx is the running toolkit. A reading
// outside 48 to 960, such as 0, gives 96, so the drawing layer gets a usable resolution.
int ScreenDpi() {
  if (CurrentToolkit() != GuiToolkit::kWx) return kScreenDpi;
  const int dpi = wxGetDisplayPPI().y;
  return dpi >= 48 && dpi <= 960 ? dpi : kScreenDpi;
}
// Pixels a line step of a scroll bar moves.
constexpr int kScrollLine = 16;

// The wx window of a view: paints and scrolls through the view object.
class ViewCanvas final : public wxWindow {
 public:
  // wxFULL_REPAINT_ON_RESIZE repaints the whole client area after a size change, not just the
  // uncovered strip. wxWANTS_CHARS lets keys that dialog navigation would take, such as Tab and
  // Enter, reach the key handlers below.
  explicit ViewCanvas(wxWindow* parent)
      : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                 wxHSCROLL | wxVSCROLL | wxFULL_REPAINT_ON_RESIZE | wxWANTS_CHARS) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);  // the view paints every pixel; no erase
    Bind(wxEVT_PAINT, &ViewCanvas::OnPaint, this);
    Bind(wxEVT_SCROLLWIN_TOP, &ViewCanvas::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_BOTTOM, &ViewCanvas::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_LINEUP, &ViewCanvas::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_LINEDOWN, &ViewCanvas::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_PAGEUP, &ViewCanvas::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_PAGEDOWN, &ViewCanvas::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_THUMBTRACK, &ViewCanvas::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_THUMBRELEASE, &ViewCanvas::OnScroll, this);
    Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) { OnKey(e, WM_KEYDOWN); });
    Bind(wxEVT_KEY_UP, [this](wxKeyEvent& e) { OnKey(e, WM_KEYUP); });
    Bind(wxEVT_CHAR, &ViewCanvas::OnChar, this);
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) { OnMouse(e, WM_LBUTTONDOWN); });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) { OnMouse(e, WM_LBUTTONUP); });
    Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent& e) { OnMouse(e, WM_LBUTTONDBLCLK); });
    Bind(wxEVT_RIGHT_DOWN, [this](wxMouseEvent& e) { OnMouse(e, WM_RBUTTONDOWN); });
    Bind(wxEVT_RIGHT_UP, [this](wxMouseEvent& e) { OnMouse(e, WM_RBUTTONUP); });
    Bind(wxEVT_RIGHT_DCLICK, [this](wxMouseEvent& e) { OnMouse(e, WM_RBUTTONDBLCLK); });
    Bind(wxEVT_MOTION, [this](wxMouseEvent& e) { OnMouse(e, WM_MOUSEMOVE); });
    // wx expects a window that can hold the mouse capture to handle its loss; the handler brings
    // the CWnd side's record in line.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [](wxMouseCaptureLostEvent&) { CWnd::ReleaseCapture(); });
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
      e.Skip();
      // The focus test stops a loop: SetFocus on a view that already has the focus could raise
      // this event again.
      if (CView* view = View(); view != nullptr && CWnd::GetFocus() != view) view->SetFocus();
    });
  }

 private:
  // Looks the view up by window handle for each event instead of storing a pointer. The result is
  // null when the handle has no CView behind it, so the handlers test it before use.
  CView* View() const { return dynamic_cast<CView*>(CWnd::FromHandle(HandleOfWxWindow(this))); }

  void OnPaint(wxPaintEvent&) {
    // Constructed before any early return, since wx requires a paint handler to create a wxPaintDC
    // even when it draws nothing.
    wxPaintDC dc(this);
    CView* view = View();
    auto* cr = static_cast<cairo_t*>(dc.GetHandle());
    if (view == nullptr || cr == nullptr) return;
    const wxSize size = GetClientSize();
    view->PaintOnCairo(cr, size.x, size.y);
  }

  // Turns a wx key event into WM_KEYDOWN or WM_KEYUP with a virtual key code. A key that maps to 0
  // sends no message to the view, but has already been passed on to wx.
  void OnKey(wxKeyEvent& event, UINT message) {
    const int vk = VirtualKeyFromWx(event.GetKeyCode());
    // The char event still follows; the page, Home, End and arrow keys make
    // none and stay with the view (passed on, they would move the focus
    // away).
    if (vk < VK_PRIOR || vk > VK_DOWN) event.Skip();
    CView* view = View();
    if (view == nullptr || vk == 0) return;
    // Repeat count 1; bits 30 and 31 set for a key going up.
    const LPARAM flags = message == WM_KEYUP ? static_cast<LPARAM>(0xC0000001u) : 1;
    view->SendMessage(message, static_cast<WPARAM>(vk), flags);
  }

  // Sends typed text as WM_CHAR with one code page 1252 byte. A character that maps to 0 is left
  // to wx. Ctrl with Alt still counts as text, because many keyboard layouts report AltGr that
  // way.
  void OnChar(wxKeyEvent& event) {
    CView* view = View();
    const int byte = Cp1252FromUnicode(static_cast<unsigned int>(event.GetUnicodeKey()));
    // Alt with a letter is the menu bar's mnemonic, not text.
    const bool system_key = event.AltDown() && !event.ControlDown();
    if (view == nullptr || byte == 0 || system_key) {
      event.Skip();
      return;
    }
    view->SendMessage(WM_CHAR, static_cast<WPARAM>(byte), 1);
  }

  void OnMouse(wxMouseEvent& event, UINT message) {
    // Skipped first so that wx still does its own work for the event, such as giving the window
    // the focus on a click.
    event.Skip();
    CView* view = View();
    if (view == nullptr) return;
    // The wParam carries the buttons and modifier keys held during the event; the lParam packs the
    // client x in its low word and y in its high word.
    WPARAM keys = 0;
    if (event.LeftIsDown()) keys |= MK_LBUTTON;
    if (event.RightIsDown()) keys |= MK_RBUTTON;
    if (event.MiddleIsDown()) keys |= MK_MBUTTON;
    if (event.ShiftDown()) keys |= MK_SHIFT;
    if (event.ControlDown()) keys |= MK_CONTROL;
    view->SendMessage(message, keys, MAKELPARAM(event.GetX(), event.GetY()));
  }

  void OnScroll(wxScrollWinEvent& event) {
    CView* view = View();
    if (view == nullptr) return;
    const wxEventType type = event.GetEventType();
    // A type that matches none of the tests below stays SB_ENDSCROLL, which CView::Scroll ignores.
    UINT code = SB_ENDSCROLL;
    if (type == wxEVT_SCROLLWIN_TOP)
      code = SB_TOP;
    else if (type == wxEVT_SCROLLWIN_BOTTOM)
      code = SB_BOTTOM;
    else if (type == wxEVT_SCROLLWIN_LINEUP)
      code = SB_LINEUP;
    else if (type == wxEVT_SCROLLWIN_LINEDOWN)
      code = SB_LINEDOWN;
    else if (type == wxEVT_SCROLLWIN_PAGEUP)
      code = SB_PAGEUP;
    else if (type == wxEVT_SCROLLWIN_PAGEDOWN)
      code = SB_PAGEDOWN;
    else if (type == wxEVT_SCROLLWIN_THUMBTRACK)
      code = SB_THUMBTRACK;
    else if (type == wxEVT_SCROLLWIN_THUMBRELEASE)
      code = SB_THUMBPOSITION;
    const UINT message = event.GetOrientation() == wxHORIZONTAL ? WM_HSCROLL : WM_VSCROLL;
    // Code in the low word, position in the high word, as DefWindowProc unpacks them. The position
    // counts from 0 here; Scroll adds the bar's minimum back.
    view->SendMessage(message, MAKEWPARAM(static_cast<WORD>(code), static_cast<WORD>(event.GetPosition())));
  }
};

}  // namespace

IMPLEMENT_DYNAMIC(CView, CWnd)

CView::~CView() {
  // Frame and document both refer to their views, so the view leaves both lists before its memory
  // goes.
  if (CFrameWnd* frame = GetParentFrame()) frame->RemoveView(this);
  if (m_pDocument != nullptr) m_pDocument->RemoveView(this);
}

// The view's own message map gets the command first, the document only when the view did not
// handle it.
BOOL CView::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  return m_pDocument != nullptr && m_pDocument->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// The parent link is set before the toolkit test, so a headless view still finds its frame. A view
// that already has a window does not get a second one.
BOOL CView::Create(CWnd* pParent) {
  if (pParent != nullptr) SetParent(pParent);
  if (CurrentToolkit() != GuiToolkit::kWx || m_pWx != nullptr || pParent == nullptr ||
      pParent->GetWxWindow() == nullptr) {
    return TRUE;
  }
  wxWindow* parent = pParent->GetWxWindow();
  // The wx parent owns its child windows and deletes them, so the canvas needs no owner here.
  AttachWx(new ViewCanvas(parent));
  m_pWx->SetSize(parent->GetClientSize());
  return TRUE;
}

void CView::OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }

// Ignores sender and hint and repaints the whole view; an override can use the hint to repaint
// less.
void CView::OnUpdate(CView*, LPARAM, CObject*) { Invalidate(TRUE); }

void CView::OnActivateView(BOOL, CView*, CView*) {}

void CView::OnDraw(gdi::Dc*) {}

void CView::PaintOnCairo(cairo_t* cr, int width, int height) {
  if (cr == nullptr || width <= 0 || height <= 0) return;
  // The toolkit's context draws on a surface shared with other widgets,
  // translated to this one; the drawing layer gets a sub-surface at that place,
  // so its device pixels are the view's client pixels and nothing spills out.
  double x = 0;
  double y = 0;
  // Maps the user-space origin to the place of the view's top left corner on the shared surface.
  cairo_user_to_device(cr, &x, &y);
  cairo_surface_t* target = cairo_get_target(cr);
  cairo_surface_t* sub = cairo_surface_create_for_rectangle(target, x, y, width, height);
  // On failure cairo returns an error surface, not null, so the status is tested and the destroy
  // below is right in both cases. The device context ends with the if statement, before the
  // surface it draws on is released.
  if (cairo_surface_status(sub) == CAIRO_STATUS_SUCCESS) {
    if (std::unique_ptr<gdi::Dc> dc = gdi::Dc::CreateForSurface(sub, width, height, ScreenDpi()))
      OnDraw(dc.get());
  }
  cairo_surface_destroy(sub);
}

// Counts the request with or without a window, so the calls can be observed headless.
void CView::Invalidate(BOOL) {
  ++m_invalidations;
  if (m_pWx != nullptr) m_pWx->Refresh(false);
}

// Stores the range and pulls the position back into it. The last position is max - page + 1, where
// the thumb touches the end: range 0 to 99 with page 20 stops at 80.
void CView::SetScrollRange(int nBar, int nMinPos, int nMaxPos, int nPage) {
  ScrollBar& bar = m_scroll[nBar == SB_HORZ ? 0 : 1];
  bar.min = nMinPos;
  bar.max = std::max(nMinPos, nMaxPos);
  bar.page = std::max(0, nPage);
  bar.pos = std::clamp(bar.pos, bar.min, std::max(bar.min, bar.max - bar.page + 1));
  if (m_pWx != nullptr) {
    // A wx bar starts at 0, so position and length are given relative to the minimum. Range 10 to
    // 109 at position 30 becomes position 20 of 100.
    m_pWx->SetScrollbar(nBar == SB_HORZ ? wxHORIZONTAL : wxVERTICAL, bar.pos - bar.min, bar.page,
                        bar.max - bar.min + 1);
  }
}

// Clamps as SetScrollRange does and returns the position before the call; it does not move the
// content.
int CView::SetScrollPos(int nBar, int nPos) {
  ScrollBar& bar = m_scroll[nBar == SB_HORZ ? 0 : 1];
  const int old = bar.pos;
  bar.pos = std::clamp(nPos, bar.min, std::max(bar.min, bar.max - bar.page + 1));
  if (m_pWx != nullptr) m_pWx->SetScrollPos(nBar == SB_HORZ ? wxHORIZONTAL : wxVERTICAL, bar.pos - bar.min);
  return old;
}

void CView::ScrollWindow(int xAmount, int yAmount) {
  if (m_pWx != nullptr) {
    m_pWx->ScrollWindow(xAmount, yAmount);
  } else {
    ++m_invalidations;
  }
}

// Moves the bar and then the content by the distance the bar really went. With range 0 to 999,
// page 200 and position 790, a line down asks for 806, is clamped to 800, and the content moves up
// 10 pixels.
void CView::Scroll(int nBar, UINT nSBCode, UINT nPos) {
  const ScrollBar& bar = m_scroll[nBar == SB_HORZ ? 0 : 1];
  int target = bar.pos;
  switch (nSBCode) {
    case SB_LINEUP:
      target -= kScrollLine;
      break;
    case SB_LINEDOWN:
      target += kScrollLine;
      break;
    case SB_PAGEUP:
      // At least 1, so a bar without a page size still moves.
      target -= std::max(1, bar.page);
      break;
    case SB_PAGEDOWN:
      target += std::max(1, bar.page);
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
      target = bar.min + static_cast<int>(nPos);
      break;
    case SB_TOP:
      target = bar.min;
      break;
    case SB_BOTTOM:
      // Past the last position when the page is larger than 1; SetScrollPos clamps it.
      target = bar.max;
      break;
    default:
      return;
  }
  const int old = SetScrollPos(nBar, target);
  const int moved = GetScrollPos(nBar) - old;
  if (moved != 0) ScrollWindow(nBar == SB_HORZ ? -moved : 0, nBar == SB_HORZ ? 0 : -moved);
}

// Scroll messages end here when nothing handled them earlier, and go to the virtual OnHScroll and
// OnVScroll, which an override can replace.
LRESULT CView::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_HSCROLL) {
    OnHScroll(LOWORD(wParam), HIWORD(wParam));
  } else if (message == WM_VSCROLL) {
    OnVScroll(LOWORD(wParam), HIWORD(wParam));
  } else {
    return CWnd::DefWindowProc(message, wParam, lParam);
  }
  return 0;
}

void CView::OnHScroll(UINT nSBCode, UINT nPos) { Scroll(SB_HORZ, nSBCode, nPos); }
void CView::OnVScroll(UINT nSBCode, UINT nPos) { Scroll(SB_VERT, nSBCode, nPos); }

// The context draws on a separate image as large as the client area, so nothing drawn on it
// reaches the screen. Without a window the image is 1 by 1, which is enough to measure text.
std::unique_ptr<gdi::Dc> CView::GetDc() {
  int width = 1;
  int height = 1;
  if (m_pWx != nullptr) m_pWx->GetClientSize(&width, &height);
  return gdi::Dc::CreateImage(std::max(1, width), std::max(1, height), ScreenDpi());
}

}  // namespace kro::ui
