// Windows of their own: registered classes, their windows' surfaces and
// painting, on both toolkits.
#include "platform/ui/window_class.h"

#include <cairo.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/window.h>

#include <map>
#include <memory>
#include <unordered_map>

#include "platform/gdi/system_values.h"
#include "platform/ui/frame_wnd.h"
#include "platform/ui/wx_start.h"

namespace kro::ui {
namespace {

// A registered class's entry in the registry. ClassWindow objects keep a pointer to it, so it must
// stay in place while any of them lives.
struct WindowClass {
  WNDCLASS wc;
  // The registry's own copy of the name; wc.lpszClassName is pointed at it, so the caller's string
  // may go away after RegisterClass.
  std::string name;
  ATOM atom = 0;
  // Live ClassWindow objects, counted by their constructor and destructor; UnregisterClass refuses
  // while this is above zero.
  int windows = 0;
};

// Map entries do not move when others are added or erased, which is what lets a window hold a
// plain pointer to its class. The map is never deleted, so it is still there for code that runs
// during process exit.
std::map<std::string, WindowClass>& Classes() {
  static auto* classes = new std::map<std::string, WindowClass>;
  return *classes;
}

// A window of a registered class: every message goes to the class's
// procedure, which passes what it does not handle to DefWindowProc.
class ClassWindow final : public CWnd {
 public:
  explicit ClassWindow(WindowClass* window_class) : window_class_(window_class) { ++window_class_->windows; }
  ~ClassWindow() override { --window_class_->windows; }
  WindowClass* window_class() const { return window_class_; }

 protected:
  // The procedure usually ends in the free DefWindowProc, which answers by itself and does not
  // come back to this member, so the two do not call each other in a circle.
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    return window_class_->wc.lpfnWndProc(m_hWnd, message, wParam, lParam);
  }

 private:
  WindowClass* window_class_;
};

// What a window of its own keeps beside its CWnd object.
struct OwnWindow {
  CWnd* wnd = nullptr;
  bool owned = false;  // a class window: DestroyWindow deletes the object
  DWORD style = 0;
  RECT rect;  // in the parent's client area, or on the screen for a pop-up
  std::unique_ptr<gdi::Bitmap> surface;
  // Declared after the surface it draws on, so it is destroyed first.
  std::unique_ptr<gdi::Dc> dc;  // on the surface
  // Set at creation and by InvalidateRect; cleared by PaintSurface, BeginPaint and the default
  // WM_PAINT handling.
  bool invalid = false;
  // Counts InvalidateRect calls alone; the invalid state a new window starts in is not counted.
  int invalidations = 0;
  // The canvas itself for a child, the frame around the canvas for a pop-up. Null when headless,
  // for a child whose parent has no toolkit window, and once the toolkit has destroyed it.
  wxWindow* widget = nullptr;
};

// Adding entries leaves pointers to the others valid, but erasing one ends its pointer. A message
// handler may destroy its window, so code that sends a message looks the entry up again
// afterwards.
std::unordered_map<HWND, OwnWindow>& Own() {
  static auto* own = new std::unordered_map<HWND, OwnWindow>;
  return *own;
}

// The context a PaintWindow call hands to WM_PAINT, per window.
std::unordered_map<HWND, gdi::Dc*>& Painting() {
  static auto* painting = new std::unordered_map<HWND, gdi::Dc*>;
  return *painting;
}

// Null for a handle without an entry here, such as an ordinary dialog control; callers use that to
// tell the two kinds of window apart.
OwnWindow* Find(HWND hWnd) {
  auto found = Own().find(hWnd);
  return found != Own().end() ? &found->second : nullptr;
}

// Sends WM_PAINT with the window's surface as its context; the toolkit then
// shows the surface.
void PaintSurface(HWND hWnd) {
  OwnWindow* own = Find(hWnd);
  if (own == nullptr) return;
  // Cleared before WM_PAINT goes out, so an InvalidateRect the handler makes after BeginPaint
  // still leaves the window waiting for another paint.
  own->invalid = false;
  if (own->dc) PaintWindow(hWnd, own->dc.get());
}

class OwnCanvas final : public wxWindow {
 public:
  // The canvas keeps the handle, not the object, and looks the object up for each event, so an
  // event that arrives after the object is gone is dropped. wxWANTS_CHARS lets keys such as Tab
  // and Enter reach it.
  OwnCanvas(wxWindow* parent, const wxPoint& at, const wxSize& size, HWND handle)
      : wxWindow(parent, wxID_ANY, at, size, wxBORDER_NONE | wxWANTS_CHARS), handle_(handle) {
    // Tells the toolkit not to erase the background first, since OnPaint covers the canvas with
    // the surface.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &OwnCanvas::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) { Mouse(e, WM_LBUTTONDOWN); });
    Bind(wxEVT_RIGHT_DOWN, [this](wxMouseEvent& e) { Mouse(e, WM_RBUTTONDOWN); });
    Bind(wxEVT_MIDDLE_DOWN, [this](wxMouseEvent& e) { Mouse(e, WM_MBUTTONDOWN); });
    Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
      e.Skip();
      if (CWnd* wnd = CWnd::FromHandle(handle_))
        wnd->SendMessage(WM_KEYDOWN, static_cast<WPARAM>(e.GetKeyCode()), 1);
    });
  }

 private:
  // Each toolkit paint sends WM_PAINT again, even if the window was not marked invalid, and then
  // copies the surface to the screen. The paint context is made first because wxWidgets needs one
  // in every paint handler, even when nothing gets drawn.
  void OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    PaintSurface(handle_);
    // Looked up only after the paint, since the WM_PAINT handler may have destroyed the window.
    OwnWindow* own = Find(handle_);
    auto* cr = static_cast<cairo_t*>(dc.GetHandle());
    if (own == nullptr || !own->surface || cr == nullptr) return;
    // Completes pending drawing on the surface before it is read as a source.
    cairo_surface_flush(own->surface->surface());
    cairo_save(cr);
    cairo_set_source_surface(cr, own->surface->surface(), 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  // Packs the canvas position into the long parameter, x in the low word and y in the high one: a
  // click at (3, 5) arrives as 0x00050003.
  void Mouse(wxMouseEvent& e, UINT message) {
    e.Skip();
    if (CWnd* wnd = CWnd::FromHandle(handle_)) wnd->SendMessage(message, 0, MAKELPARAM(e.GetX(), e.GetY()));
  }
  HWND handle_;
};

// A pop-up's top-level window: a borderless frame holding its canvas.
wxWindow* MakeWidget(HWND hWnd, OwnWindow* own, HWND parent) {
  // Null is not a failure to the caller: the window then lives with its surface only and is
  // painted by UpdateWindow.
  if (CurrentToolkit() != GuiToolkit::kWx) return nullptr;
  CWnd* parent_wnd = CWnd::FromHandle(parent);
  wxWindow* parent_wx = parent_wnd != nullptr ? parent_wnd->GetWxWindow() : nullptr;
  const wxSize size(own->rect.right - own->rect.left, own->rect.bottom - own->rect.top);
  if ((own->style & WS_CHILD) != 0) {
    if (parent_wx == nullptr) return nullptr;
    auto* canvas = new OwnCanvas(parent_wx, wxPoint(own->rect.left, own->rect.top), size, hWnd);
    canvas->Show((own->style & WS_VISIBLE) != 0);
    return canvas;
  }
  // Floating on the parent is asked for only when there is one, because wxWidgets requires a
  // parent for that style.
  auto* frame = new wxFrame(parent_wx, wxID_ANY, wxString(), wxPoint(own->rect.left, own->rect.top), size,
                            wxBORDER_NONE | wxFRAME_NO_TASKBAR | wxSTAY_ON_TOP |
                                (parent_wx != nullptr ? wxFRAME_FLOAT_ON_PARENT : 0));
  // The size given to the constructor is the whole frame's; this makes the client area match the
  // surface.
  frame->SetClientSize(size);
  new OwnCanvas(frame, wxPoint(0, 0), size, hWnd);
  if ((own->style & WS_VISIBLE) != 0) frame->Show();
  return frame;
}

// A toolkit window taken by its parent before DestroyWindow is forgotten.
void ForgetWhenDestroyed(HWND hWnd, wxWindow* widget) {
  // Captures the handle instead of the entry, because DestroyWindow may erase the entry before the
  // toolkit deletes the widget.
  widget->Bind(wxEVT_DESTROY, [hWnd, widget](wxWindowDestroyEvent& event) {
    event.Skip();
    // Destroy events travel up from child windows, so a pop-up's frame can also receive its
    // canvas's event; that one must not clear the frame.
    if (event.GetEventObject() != widget) return;
    if (OwnWindow* own = Find(hWnd); own != nullptr && own->widget == widget) {
      own->widget = nullptr;
      AttachWxWindow(hWnd, nullptr);
    }
  });
}

// Makes the window's surface and toolkit window and sends the creation
// messages; false (the window gone again) on failure.
bool Create(CWnd* wnd, bool owned, DWORD ex_style, LPCSTR class_name, LPCSTR name, DWORD style, int x, int y,
            int width, int height, HWND parent, UINT id, HINSTANCE instance, LPVOID param) {
  const HWND hWnd = wnd->m_hWnd;
  OwnWindow& own = Own()[hWnd];
  own.wnd = wnd;
  own.owned = owned;
  own.style = style;
  // Negative sizes become empty: x 10 with width -5 gives left and right both 10. Such a window
  // gets no surface and no context, while the creation message still carries the sizes as they
  // were passed.
  own.rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
  if (CWnd* parent_wnd = CWnd::FromHandle(parent)) wnd->SetParent(parent_wnd);
  wnd->SetDlgCtrlID(id);
  wnd->SetWindowText(name != nullptr ? name : "");
  if (width > 0 && height > 0) {
    own.surface = gdi::Bitmap::Create(width, height);
    if (own.surface) {
      own.dc = gdi::Dc::CreateForSurface(own.surface->surface(), width, height);
      // A new window shows the button face until it paints.
      if (own.dc)
        own.dc->FillRect(gdi::Rect{0, 0, width, height},
                         gdi::Brush::Solid(gdi::GetSysColour(gdi::SystemColour::kButtonFace)));
    }
  }
  // Lives on this stack frame, so a handler must copy what it needs from it before returning.
  CREATESTRUCT cs;
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hwndParent = parent;
  cs.cx = width;
  cs.cy = height;
  cs.x = x;
  cs.y = y;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = name;
  cs.lpszClass = class_name;
  cs.dwExStyle = ex_style;
  const LPARAM create = reinterpret_cast<LPARAM>(&cs);
  // Only class windows get WM_NCCREATE, and they get it before any toolkit window exists, so a
  // refusal has no widget to undo.
  if (owned && wnd->SendMessage(WM_NCCREATE, 0, create) == 0) {
    // The procedure refused the window: it gets WM_NCDESTROY alone.
    wnd->SendMessage(WM_NCDESTROY, 0, 0);
    // Removes the entry but not the object, which CreateWindowEx then deletes.
    Own().erase(hWnd);
    return false;
  }
  own.widget = MakeWidget(hWnd, &own, parent);
  if (own.widget != nullptr) {
    AttachWxWindow(hWnd, own.widget);
    ForgetWhenDestroyed(hWnd, own.widget);
  }
  own.invalid = true;
  if (wnd->SendMessage(WM_CREATE, 0, create) == static_cast<LRESULT>(-1)) {
    // Sends both destroy messages and deletes a class window's object, so `wnd` must not be used
    // after this for an owned window.
    DestroyWindow(hWnd);
    return false;
  }
  return true;
}

}  // namespace

ATOM RegisterClass(const WNDCLASS* wc) {
  if (wc == nullptr || wc->lpfnWndProc == nullptr || wc->lpszClassName == nullptr ||
      *wc->lpszClassName == '\0')
    return 0;
  // An existing entry is left untouched, so a second registration cannot change a class that
  // windows already use.
  auto [it, added] = Classes().emplace(wc->lpszClassName, WindowClass{});
  if (!added) return 0;
  it->second.wc = *wc;
  it->second.name = wc->lpszClassName;
  it->second.wc.lpszClassName = it->second.name.c_str();
  it->second.atom = GlobalAddAtom(wc->lpszClassName);
  return it->second.atom;
}

// A null name is looked up as the empty one, which RegisterClass never accepts, so it fails like
// an unknown class.
BOOL UnregisterClass(LPCSTR name, HINSTANCE) {
  auto found = Classes().find(name != nullptr ? name : "");
  if (found == Classes().end() || found->second.windows > 0) return FALSE;
  Classes().erase(found);
  return TRUE;
}

HWND CreateWindowEx(DWORD ex_style, LPCSTR class_name, LPCSTR name, DWORD style, int x, int y, int width,
                    int height, HWND parent, UINT id, HINSTANCE instance, LPVOID param) {
  auto found = Classes().find(class_name != nullptr ? class_name : "");
  if (found == Classes().end()) return nullptr;
  auto* wnd = new ClassWindow(&found->second);
  const HWND hWnd = wnd->m_hWnd;
  if (!Create(wnd, true, ex_style, class_name, name, style, x, y, width, height, parent, id, instance,
              param)) {
    // Two failures end here. After a refused WM_NCCREATE the object still exists and is deleted
    // now; after a failed WM_CREATE DestroyWindow has already deleted it, and the handle no longer
    // leads to it.
    if (Find(hWnd) == nullptr && CWnd::FromHandle(hWnd) == wnd) delete wnd;
    return nullptr;
  }
  return hWnd;
}

BOOL CreateWindowFor(CWnd* wnd, DWORD ex_style, LPCSTR name, DWORD style, int x, int y, int width, int height,
                     HWND parent, UINT id) {
  // One window per object at a time; after DestroyWindow the same object can be given a new one.
  if (wnd == nullptr || Find(wnd->m_hWnd) != nullptr) return FALSE;
  return Create(wnd, false, ex_style, nullptr, name, style, x, y, width, height, parent, id, nullptr, nullptr)
             ? TRUE
             : FALSE;
}

BOOL DestroyWindow(HWND hWnd) {
  OwnWindow* own = Find(hWnd);
  if (own == nullptr) return FALSE;
  // Both values are copied out before the messages, as the handlers may cause the entry to go
  // away.
  CWnd* wnd = own->wnd;
  const bool owned = own->owned;
  wnd->SendMessage(WM_DESTROY, 0, 0);
  wnd->SendMessage(WM_NCDESTROY, 0, 0);
  own = Find(hWnd);
  if (own != nullptr) {
    if (own->widget != nullptr) {
      AttachWxWindow(hWnd, nullptr);
      own->widget->Destroy();
    }
    Own().erase(hWnd);
  }
  Painting().erase(hWnd);
  SetWindowLongPtr(hWnd, GWLP_USERDATA, 0);
  // Comes last, because the steps above still use the handle. An object from CreateWindowFor lives
  // on, with its user data cleared.
  if (owned) delete wnd;
  return TRUE;
}

BOOL IsWindow(HWND hWnd) { return CWnd::FromHandle(hWnd) != nullptr ? TRUE : FALSE; }

LRESULT DefWindowProc(HWND hWnd, UINT message, WPARAM, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE:
      return TRUE;
    case WM_SETTEXT: {
      CWnd* wnd = CWnd::FromHandle(hWnd);
      if (wnd == nullptr) return FALSE;
      // The object's own text, without going back through its procedure.
      wnd->CWnd::SetWindowText(reinterpret_cast<LPCSTR>(lParam) != nullptr ? reinterpret_cast<LPCSTR>(lParam)
                                                                           : "");
      return TRUE;
    }
    case WM_PAINT:
      if (OwnWindow* own = Find(hWnd)) own->invalid = false;
      return 0;
    // Covers WM_CREATE too, where 0 lets the creation go on; only -1 stops it.
    default:
      return 0;
  }
}

// A context handed over by PaintWindow wins over the window's own, which lets a window without a
// surface here, such as a dialog, be painted. The result is null when there is neither.
gdi::Dc* BeginPaint(HWND hWnd, PAINTSTRUCT* ps) {
  gdi::Dc* dc = nullptr;
  auto painting = Painting().find(hWnd);
  if (painting != Painting().end()) {
    dc = painting->second;
  } else if (OwnWindow* own = Find(hWnd)) {
    dc = own->dc.get();
  }
  if (OwnWindow* own = Find(hWnd)) own->invalid = false;
  if (ps != nullptr) {
    ps->hdc = dc;
    ps->fErase = FALSE;
    // The paint rectangle is the whole client area, since invalid parts are not tracked.
    GetClientRect(hWnd, &ps->rcPaint);
  }
  return dc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT*) { return TRUE; }

BOOL InvalidateRect(HWND hWnd, const RECT*, BOOL) {
  if (!OnGuiThread()) {
    // Only the handle is carried over; the rectangle and erase flag are dropped because the whole
    // window is repainted. TRUE here means the request was queued, not that the window still
    // exists.
    return PostToGuiThread([hWnd] { InvalidateRect(hWnd, nullptr, FALSE); }) ? TRUE : FALSE;
  }
  OwnWindow* own = Find(hWnd);
  if (own == nullptr) {
    // Any other window (a dialog's control) repaints through its toolkit window.
    CWnd* window = CWnd::FromHandle(hWnd);
    if (window == nullptr) return FALSE;
    if (wxWindow* wx = window->GetWxWindow()) wx->Refresh(false);
    return TRUE;
  }
  own->invalid = true;
  ++own->invalidations;
  if (own->widget != nullptr) {
    if ((own->style & WS_CHILD) != 0) {
      own->widget->Refresh(false);
    } else {
      // A pop-up's widget is the bare frame, so its canvas child is what must be refreshed.
      for (wxWindow* child : own->widget->GetChildren()) child->Refresh(false);
    }
  }
  return TRUE;
}

BOOL UpdateWindow(HWND hWnd) {
  OwnWindow* own = Find(hWnd);
  if (own == nullptr) return FALSE;
  if (own->widget != nullptr) {
    own->widget->Update();
    for (wxWindow* child : own->widget->GetChildren()) child->Update();
  }
  // A toolkit update that really painted has already cleared the flag. It is still set when
  // headless or when the toolkit had nothing to paint, and then the surface is painted directly.
  if (Find(hWnd) != nullptr && Find(hWnd)->invalid) PaintSurface(hWnd);
  return TRUE;
}

void PaintWindow(HWND hWnd, gdi::Dc* dc) {
  CWnd* wnd = CWnd::FromHandle(hWnd);
  if (wnd == nullptr || dc == nullptr) return;
  // The entry exists only while WM_PAINT is being handled, so the context is borrowed for this
  // call and must not be kept by the handler.
  Painting()[hWnd] = dc;
  wnd->SendMessage(WM_PAINT, 0, 0);
  Painting().erase(hWnd);
}

gdi::Dc* GetDC(HWND hWnd) {
  OwnWindow* own = Find(hWnd);
  return own != nullptr ? own->dc.get() : nullptr;
}

// The result starts at (0, 0) whatever the window's position: a window at {10, 20, 30, 30} gives
// {0, 0, 20, 10}. The size comes from the entry here, from the dialog item, or from the object
// itself, in that order.
BOOL GetClientRect(HWND hWnd, RECT* rect) {
  if (rect == nullptr) return FALSE;
  if (OwnWindow* own = Find(hWnd)) {
    *rect = RECT{0, 0, own->rect.right - own->rect.left, own->rect.bottom - own->rect.top};
    return TRUE;
  }
  if (auto* item = dynamic_cast<CDialogItem*>(CWnd::FromHandle(hWnd))) {
    const RECT r = item->client_rect();
    *rect = RECT{0, 0, r.right - r.left, r.bottom - r.top};
    return TRUE;
  }
  CWnd* wnd = CWnd::FromHandle(hWnd);
  if (wnd == nullptr) return FALSE;
  int width = 0;
  int height = 0;
  wnd->GetClientSize(&width, &height);
  *rect = RECT{0, 0, width, height};
  return TRUE;
}

BOOL CenterWindow(HWND hWnd) {
  OwnWindow* own = Find(hWnd);
  if (own == nullptr) return FALSE;
  const int width = own->rect.right - own->rect.left;
  const int height = own->rect.bottom - own->rect.top;
  // Over the parent's window when it shows one, else over the screen
  // (headless: a 1024 x 768 screen).
  wxRect area(0, 0, 1024, 768);
  if (CurrentToolkit() == GuiToolkit::kWx) {
    CWnd* parent = own->wnd->GetParent();
    wxWindow* over = parent != nullptr ? parent->GetWxWindow() : nullptr;
    if (over != nullptr && over->IsShown()) {
      area = over->GetScreenRect();
    } else {
      area = wxDisplay(static_cast<unsigned>(0)).GetClientArea();
    }
  }
  // Splits the spare room evenly: a 200 x 100 pop-up on the headless screen goes to (412, 334). A
  // window larger than the area starts before its edge.
  const int x = area.x + (area.width - width) / 2;
  const int y = area.y + (area.height - height) / 2;
  own->rect = RECT{x, y, x + width, y + height};
  if (own->widget != nullptr && (own->style & WS_CHILD) == 0) own->widget->Move(x, y);
  return TRUE;
}

// The window owns the bitmap, so the pointer ends with DestroyWindow. Null also for a window
// created without a positive width and height.
const gdi::Bitmap* WindowSurface(HWND hWnd) {
  OwnWindow* own = Find(hWnd);
  return own != nullptr ? own->surface.get() : nullptr;
}

int WindowInvalidations(HWND hWnd) {
  OwnWindow* own = Find(hWnd);
  return own != nullptr ? own->invalidations : 0;
}

bool WindowInvalid(HWND hWnd) {
  OwnWindow* own = Find(hWnd);
  return own != nullptr && own->invalid;
}

// An unknown handle gives (0, 0), which cannot be told from a window at the screen's corner.
POINT WindowPosition(HWND hWnd) {
  OwnWindow* own = Find(hWnd);
  return own != nullptr ? POINT{own->rect.left, own->rect.top} : POINT{};
}

}  // namespace kro::ui
