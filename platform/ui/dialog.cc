// Dialogs from templates, their controls, data exchange and context help.
#include "platform/ui/dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/dcclient.h>
#include <wx/listbox.h>
#include <wx/odcombo.h>
#include <wx/vlbox.h>
#include <wx/dataview.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/image.h>
#include <cairo.h>
#include <gtk/gtk.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <unordered_map>

#include "platform/gdi/bitmap.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/context_help.h"
#include "platform/ui/input.h"
#include "platform/ui/property_sheet.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window_class.h"
#include "platform/ui/wx_start.h"
#include "platform/win/codepage.h"
#include "platform/win/prompts.h"

namespace kro::ui {

// Builds dialogs from resource templates: the controls are created as items, laid out in dialog
// units, and given wxWidgets windows when that toolkit runs, while without a display the same
// objects work on their own state. Each item holds the master copy of its text, rows, selection
// and position; ToWidget pushes it out, widget events bring changes back, and m_syncing stops the
// two from feeding each other. Changes by the user reach the dialog as Windows messages, sent
// through a table of replaceable window procedures. Build must come before use and DestroyWindow
// ends it; data exchange runs between the two and reports a failed check by an exception that
// UpdateData catches.
IMPLEMENT_DYNAMIC(CDialogItem, CWnd)
IMPLEMENT_DYNAMIC(CDialog, CWnd)

const char kNoHelpTopic[] = "No help topic is associated with this item.";

namespace {

// Dialog units to pixels: a horizontal unit is a quarter of the dialog
// font's average character width, a vertical one an eighth of its height
// (both in pixels; 6 and 13 for an 8-point sans serif).
struct DialogBase {
  int x = 6;
  int y = 13;
};
// Layout sets this before it converts anything, and DuX, DuY and PxToDuY read it. A conversion
// made outside Layout therefore uses the base of the dialog last laid out on the same thread, or 6
// by 13 when there was none.
thread_local DialogBase g_base;  // the base of the dialog being laid out
// Integer division cuts the fraction off: with a base of 6, 7 units give 42 / 4 = 10 pixels.
// Convert an edge as one sum, as Layout does with DuX(x + kButtonWidth), rather than adding
// converted parts, so that neighbouring edges round the same way.
int DuX(int du) { return du * g_base.x / 4; }
int DuY(int du) { return du * g_base.y / 8; }
// Pixels down to whole vertical dialog units, rounded up.
int PxToDuY(int px) { return (px * 8 + g_base.y - 1) / g_base.y; }
constexpr int kMargin = 7;       // dialog units
constexpr int kLabelWidth = 60;  // dialog units, a label beside its control
constexpr int kButtonWidth = 50;
// Where a headless dialog's client area sits on the screen.
constexpr int kHeadlessOrigin = 100;

// The thrown end of a failed exchange.
struct ExchangeFailed {};

// Holds window procedures set through SetWindowLongPtr; a window without an entry uses
// DefaultProc. The map is allocated once and not freed, so it can still be reached while static
// objects are being destroyed. ReleaseItems and CDialog::DestroyWindow take the entries of their
// windows out. It has no lock, so its callers have to share one thread.
std::unordered_map<HWND, WNDPROC>& Procs() {
  static auto* procs = new std::unordered_map<HWND, WNDPROC>;
  return *procs;
}

// A zero is not stored: SetWindowLongPtr erases the entry instead, and GetWindowLongPtr reads a
// missing entry as 0, so both forms look the same to the caller.
std::unordered_map<HWND, LONG_PTR>& UserData() {
  static auto* data = new std::unordered_map<HWND, LONG_PTR>;
  return *data;
}

// Properties by window, then by atom. The inner map goes away with its last property, so a window
// that has removed what it set leaves no entry behind.
std::unordered_map<HWND, std::map<ATOM, HANDLE>>& Props() {
  static auto* props = new std::unordered_map<HWND, std::map<ATOM, HANDLE>>;
  return *props;
}

// The end of the procedure chain: it calls the object's own SendMessage member. The free
// SendMessage would look the window up in Procs again and come straight back here, or to the
// replacement that has just passed the message on. A handle without an object answers 0.
LRESULT DefaultProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* wnd = CWnd::FromHandle(hWnd);
  return wnd != nullptr ? wnd->SendMessage(message, wParam, lParam) : 0;
}

// Guards HelpRequests alone. WinHelp, Requests and Reset take it for the moment of the access, and
// none of them shows a window while holding it.
std::mutex& HelpMutex() {
  static std::mutex mutex;
  return mutex;
}
std::vector<HelpRequest>& HelpRequests() {
  static auto* requests = new std::vector<HelpRequest>;
  return *requests;
}

// Callbacks that stand in for a user, one for each modal dialog. DoModal takes the front one once
// its dialog is built, so they are used up in the order in which dialogs get that far.
std::deque<std::function<void(CDialog*)>>& Script() {
  static auto* script = new std::deque<std::function<void(CDialog*)>>;
  return *script;
}

bool IsButton(ControlKind kind) { return kind == ControlKind::kButton || kind == ControlKind::kDefButton; }
// Edits are left out although they take a label too, because the constructor and TakesLabel add
// them by a test of their own. A new kind that has its label in its template text belongs in this
// list.
bool HasSideLabel(ControlKind kind) {
  return kind == ControlKind::kCombo || kind == ControlKind::kList || kind == ControlKind::kListView ||
         kind == ControlKind::kTrackBar || kind == ControlKind::kSample;
}
// Lists and multi-line edits scroll inside a GTK scrolled window.
bool Scrolls(ControlKind kind, DWORD style) {
  return kind == ControlKind::kList || kind == ControlKind::kListView ||
         (kind == ControlKind::kEdit && (style & ES_MULTILINE) != 0);
}
// The least height of a scrolled control in dialog units (81 pixels): its
// scroll bar with both arrow buttons and the least thumb, and the frame
// around it (GTK complains below 73 pixels).
constexpr int kScrolledLeastDu = 50;
// Worked out once at start-up with the default base: 50 * 13 / 8 = 81 pixels. It stays at that
// value whatever font a dialog uses later, since it guards a size of the toolkit's scroll bar and
// not of the text.
const int kScrolledLeast = DuY(kScrolledLeastDu);

// The least height of a row in dialog units, without the gap below it. Layout adds spare room to
// lists and list views on top of this, and the other kinds keep exactly the value given here.
int RowHeight(const CDialogItem& item) {
  switch (item.kind()) {
    case ControlKind::kEdit:
      return (item.style() & ES_MULTILINE) != 0 ? kScrolledLeastDu : 14;
    case ControlKind::kCombo:
      return 14;
    case ControlKind::kList:
      return kScrolledLeastDu;
    case ControlKind::kListView:
      return 60;
    case ControlKind::kTrackBar:
      return 24;  // room for the value above the bar
    case ControlKind::kSample:
    case ControlKind::kPicture:
      return 30;
    case ControlKind::kCustom:
      return 80;
    default:
      return 12;
  }
}

// A bitmap resource as a wx bitmap; invalid when there is none.
wxBitmap WxBitmapOf(UINT id) {
  std::unique_ptr<gdi::Bitmap> bitmap = LoadBitmapResource(id);
  if (!bitmap) return wxBitmap();
  cairo_surface_t* surface = bitmap->surface();
  // Drawing that cairo still holds back has to reach the pixel memory before that memory is read
  // directly below.
  cairo_surface_flush(surface);
  const int width = bitmap->width();
  const int height = bitmap->height();
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  wxImage image(width, height);
  image.InitAlpha();
  for (int y = 0; y < height; ++y) {
    // Rows are found by the stride, which can be larger than width * 4 because cairo pads its
    // rows.
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      const uint32_t pixel = row[x];
      const unsigned alpha = pixel >> 24;
      // Cairo stores colours multiplied by alpha and wxImage wants them plain. A stored 64 at
      // alpha 128 becomes 64 * 255 / 128 = 127. Alpha 0 is answered first to avoid dividing by
      // zero, and the cap at 255 keeps a channel larger than its alpha from wrapping round in the
      // byte.
      auto channel = [&](int shift) {
        const unsigned v = (pixel >> shift) & 0xFF;
        return static_cast<unsigned char>(alpha == 0 ? 0
                                                     : std::min(255u, v * 255 / alpha));  // not premultiplied
      };
      image.SetRGB(x, y, channel(16), channel(8), channel(0));
      image.SetAlpha(x, y, static_cast<unsigned char>(alpha));
    }
  }
  return wxBitmap(image);
}

// Paints an item of an owner-drawn control through the dialog, on the
// toolkit's cairo context at `rect`.
void PaintItemOnCairo(HWND handle, cairo_t* cr, const wxRect& rect, int index, UINT state) {
  // The item is looked up by handle at each paint, so a widget that outlives its item finds null
  // here and paints nothing. An empty rectangle is turned away before a surface is made for it.
  auto* item = dynamic_cast<CDialogItem*>(CWnd::FromHandle(handle));
  if (item == nullptr || cr == nullptr || rect.width <= 0 || rect.height <= 0) return;
  double x = rect.x;
  double y = rect.y;
  // The rectangle is in the context's user coordinates, but a sub-surface is cut from the target
  // in device coordinates. Without this step an item would land in the wrong place whenever the
  // toolkit has moved the origin.
  cairo_user_to_device(cr, &x, &y);
  cairo_surface_t* sub =
      cairo_surface_create_for_rectangle(cairo_get_target(cr), x, y, rect.width, rect.height);
  if (cairo_surface_status(sub) == CAIRO_STATUS_SUCCESS) {
    // The drawing context lives in this inner scope, so it is gone before the surface it draws on
    // is destroyed below. Keep that order.
    if (std::unique_ptr<gdi::Dc> dc = gdi::Dc::CreateForSurface(sub, rect.width, rect.height)) {
      item->DrawItem(dc.get(), index, RECT{0, 0, rect.width, rect.height}, ODA_DRAWENTIRE, state);
    }
  }
  cairo_surface_destroy(sub);
}

// A combo box whose rows are drawn by the dialog. It keeps the item's handle and not a pointer, so
// a call that comes after the item is gone does no harm: painting is skipped and a row measures
// 16, the height MeasureItem also starts from.
class OwnerDrawnCombo : public wxOwnerDrawnComboBox {
 public:
  OwnerDrawnCombo(wxWindow* parent, const wxPoint& at, const wxSize& size, long style, HWND handle)
      : wxOwnerDrawnComboBox(parent, wxID_ANY, wxString(), at, size, 0, nullptr, style), handle_(handle) {}
  void OnDrawItem(wxDC& dc, const wxRect& rect, int item, int flags) const override {
    UINT state = (flags & wxODCB_PAINTING_SELECTED) != 0 ? ODS_SELECTED : 0;
    // The closed field and the rows of the open list are painted by the same call. This flag is
    // how the dialog's WM_DRAWITEM handler tells them apart.
    if ((flags & wxODCB_PAINTING_CONTROL) != 0) state |= ODS_COMBOBOXEDIT;
    PaintItemOnCairo(handle_, static_cast<cairo_t*>(dc.GetHandle()), rect, item, state);
  }
  wxCoord OnMeasureItem(size_t item) const override {
    auto* control = dynamic_cast<CDialogItem*>(CWnd::FromHandle(handle_));
    return control != nullptr ? static_cast<wxCoord>(control->MeasureItem(static_cast<int>(item))) : 16;
  }

 private:
  HWND handle_;
};

// The same arrangement for list boxes. The widget knows just the number of rows, which ToWidget
// sets, and asks for the height and look of a row when it needs them. It sends the same list box
// events as wxListBox, so CreateWidget binds one set of handlers for both.
class OwnerDrawnList : public wxVListBox {
 public:
  OwnerDrawnList(wxWindow* parent, const wxPoint& at, const wxSize& size, HWND handle)
      : wxVListBox(parent, wxID_ANY, at, size, wxBORDER_SUNKEN), handle_(handle) {}
  void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override {
    PaintItemOnCairo(handle_, static_cast<cairo_t*>(dc.GetHandle()), rect, static_cast<int>(n),
                     IsSelected(n) ? ODS_SELECTED : 0);
  }
  wxCoord OnMeasureItem(size_t n) const override {
    auto* control = dynamic_cast<CDialogItem*>(CWnd::FromHandle(handle_));
    return control != nullptr ? static_cast<wxCoord>(control->MeasureItem(static_cast<int>(n))) : 16;
  }

 private:
  HWND handle_;
};

// A label's mnemonic (Alt and its underlined letter) puts the focus in the
// field it labels, as the field's own mnemonic would.
void LinkMnemonic(wxWindow* label, wxWindow* field) {
  // A null field is an ordinary case: a picture without a bitmap and a CUSTOM control have no
  // widget, and a label in front of a CUSTOM control then simply stays unlinked.
  if (label == nullptr || field == nullptr) return;
  auto* text = static_cast<GtkWidget*>(label->GetHandle());
  auto* target = static_cast<GtkWidget*>(field->GetHandle());
  if (text == nullptr || target == nullptr || !GTK_IS_LABEL(text)) return;
  // A list's widget scrolls the view that takes the focus.
  if (GTK_IS_SCROLLED_WINDOW(target) && gtk_bin_get_child(GTK_BIN(target)) != nullptr) {
    target = gtk_bin_get_child(GTK_BIN(target));
  }
  gtk_label_set_mnemonic_widget(GTK_LABEL(text), target);
}

// Whether UTF-8 text survives Windows-1252 (every character has a byte).
bool FitsCp1252(const std::string& utf8) { return win::Cp1252ToUtf8(win::Utf8ToCp1252(utf8)) == utf8; }

// Controls hold their text in Windows-1252 while wx works in Unicode. Text for the widgets passes
// through here, and FromWidget and UserType convert the other way.
wxString ToWx(const std::string& cp1252) { return wxString::FromUTF8(win::Cp1252ToUtf8(cp1252)); }

// This does not return to its caller, as Fail throws. Code after a call can therefore rely on the
// value having passed its check. The message is shown first, and the focus moves to the field when
// UpdateData catches the exception.
void ShowExchangePrompt(CDataExchange* pDX, const std::string& text) {
  ::MessageBoxA(pDX->m_pDlgWnd->m_hWnd, text.c_str(), nullptr, MB_OK | MB_ICONEXCLAMATION);
  pDX->Fail();
}

}  // namespace

// ---- window procedures, properties and help -------------------------------

LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The procedure is copied out of the map before the call, since the procedure may itself add,
  // replace or erase entries and so invalidate the iterator.
  auto found = Procs().find(hWnd);
  WNDPROC proc = found != Procs().end() ? found->second : &DefaultProc;
  return proc(hWnd, message, wParam, lParam);
}

// Lets a replacement procedure hand a message on to the one it replaced, using the value that
// SetWindowLongPtr returned to it. A null procedure answers 0.
LRESULT CallWindowProc(WNDPROC proc, HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return proc != nullptr ? proc(hWnd, message, wParam, lParam) : 0;
}

LONG_PTR GetWindowLongPtr(HWND hWnd, int nIndex) {
  CWnd* wnd = CWnd::FromHandle(hWnd);
  if (wnd == nullptr) return 0;
  switch (nIndex) {
    case GWLP_WNDPROC: {
      auto found = Procs().find(hWnd);
      // A window that was not given a procedure reports DefaultProc rather than null, so code that
      // replaces it has something to pass messages on to.
      return reinterpret_cast<LONG_PTR>(found != Procs().end() ? found->second : &DefaultProc);
    }
    case GWL_ID:
      return static_cast<LONG_PTR>(wnd->GetDlgCtrlID());
    case GWL_EXSTYLE:
      if (auto* dialog = dynamic_cast<CDialog*>(wnd)) return static_cast<LONG_PTR>(dialog->GetExStyle());
      return 0;
    case GWLP_USERDATA: {
      auto found = UserData().find(hWnd);
      return found != UserData().end() ? found->second : 0;
    }
    default:
      return 0;
  }
}

// The old value is read before the switch changes anything and is returned, as the caller may need
// it to chain or restore. An unknown handle or index returns 0 and changes nothing. Putting
// DefaultProc back leaves an entry in Procs that acts just like having none.
LONG_PTR SetWindowLongPtr(HWND hWnd, int nIndex, LONG_PTR value) {
  CWnd* wnd = CWnd::FromHandle(hWnd);
  if (wnd == nullptr) return 0;
  const LONG_PTR old = GetWindowLongPtr(hWnd, nIndex);
  switch (nIndex) {
    case GWLP_WNDPROC:
      Procs()[hWnd] = reinterpret_cast<WNDPROC>(value);
      break;
    case GWL_ID:
      wnd->SetDlgCtrlID(static_cast<UINT>(value));
      break;
    case GWL_EXSTYLE:
      if (auto* dialog = dynamic_cast<CDialog*>(wnd)) {
        // Removing the old bits and then adding the new ones makes this a plain replacement. With
        // old 0x400 and value 0x1 the style becomes (0x400 & ~0x400) | 0x1 = 0x1.
        dialog->ModifyStyleEx(static_cast<DWORD>(old), static_cast<DWORD>(value));
      }
      break;
    case GWLP_USERDATA:
      if (value != 0) {
        UserData()[hWnd] = value;
      } else {
        UserData().erase(hWnd);
      }
      break;
    default:
      return 0;
  }
  return old;
}

HWND GetParent(HWND hWnd) {
  CWnd* wnd = CWnd::FromHandle(hWnd);
  return wnd != nullptr && wnd->GetParent() != nullptr ? wnd->GetParent()->m_hWnd : nullptr;
}

// Walks a dialog's controls in the order of its items: GW_CHILD on the dialog gives the first,
// GW_HWNDNEXT on a control gives the one after it, and null ends the walk. Other commands also
// give null. Each step searches from the start, which is fine for the few controls of a dialog.
HWND GetWindow(HWND hWnd, UINT uCmd) {
  CWnd* wnd = CWnd::FromHandle(hWnd);
  if (wnd == nullptr) return nullptr;
  if (uCmd == GW_CHILD) {
    auto* dialog = dynamic_cast<CDialog*>(wnd);
    if (dialog == nullptr) return nullptr;
    std::vector<CDialogItem*> list = dialog->items();
    return list.empty() ? nullptr : list.front()->m_hWnd;
  }
  if (uCmd == GW_HWNDNEXT) {
    auto* dialog = dynamic_cast<CDialog*>(wnd->GetParent());
    if (dialog == nullptr) return nullptr;
    std::vector<CDialogItem*> list = dialog->items();
    for (size_t i = 0; i + 1 < list.size(); ++i) {
      if (list[i] == wnd) return list[i + 1]->m_hWnd;
    }
  }
  return nullptr;
}

// Answers for dialog controls alone; a dialog's own handle gives FALSE and leaves the rectangle
// unset.
BOOL GetWindowRect(HWND hWnd, RECT* rect) {
  auto* item = dynamic_cast<CDialogItem*>(CWnd::FromHandle(hWnd));
  return item != nullptr && item->GetWindowRect(rect);
}

DWORD GetWindowContextHelpId(HWND hWnd) {
  auto* item = dynamic_cast<CDialogItem*>(CWnd::FromHandle(hWnd));
  return item != nullptr ? item->help_id() : 0;
}

ATOM GlobalAddAtom(LPCSTR name) {
  static std::mutex mutex;
  static auto* atoms = new std::map<std::string, ATOM>;
  std::lock_guard lock(mutex);
  // The new number is worked out before the insertion, so the first name gets 0xC000 and the
  // second 0xC001. For a name already present emplace changes nothing and its first atom is
  // returned. Null counts as the empty name.
  auto [it, added] = atoms->emplace(name != nullptr ? name : "", static_cast<ATOM>(0xC000 + atoms->size()));
  return it->second;
}

BOOL SetProp(HWND hWnd, ATOM atom, HANDLE data) {
  if (CWnd::FromHandle(hWnd) == nullptr) return FALSE;
  // The value is stored as it comes and nothing here frees it. RemoveProp hands it back, and what
  // it refers to stays the caller's to release.
  Props()[hWnd][atom] = data;
  return TRUE;
}

HANDLE GetProp(HWND hWnd, ATOM atom) {
  auto window = Props().find(hWnd);
  if (window == Props().end()) return nullptr;
  auto found = window->second.find(atom);
  return found != window->second.end() ? found->second : nullptr;
}

HANDLE RemoveProp(HWND hWnd, ATOM atom) {
  auto window = Props().find(hWnd);
  if (window == Props().end()) return nullptr;
  auto found = window->second.find(atom);
  if (found == window->second.end()) return nullptr;
  HANDLE data = found->second;
  window->second.erase(found);
  if (window->second.empty()) Props().erase(window);
  return data;
}

BOOL WinHelp(HWND hWndMain, LPCSTR lpszHelp, UINT uCommand, ULONG_PTR dwData) {
  HelpRequest request;
  request.file = lpszHelp != nullptr ? lpszHelp : "";
  request.command = uCommand;
  if ((uCommand == HELP_WM_HELP || uCommand == HELP_CONTEXTMENU) && dwData != 0) {
    // Pairs up to (0, 0), at most a few hundred: a list without its end stops there.
    const auto* pairs = reinterpret_cast<const DWORD*>(dwData);
    // The list is read two numbers at a time and ends at a pair of zeros: {10, 100, 11, 0, 0, 0}
    // records 10, 100, 11, 0. A pair with one zero is kept, so a control listed with topic 0 still
    // shows up in the record.
    for (size_t i = 0; i < 512 && (pairs[i] != 0 || pairs[i + 1] != 0); i += 2) {
      request.pairs.push_back(pairs[i]);
      request.pairs.push_back(pairs[i + 1]);
    }
  } else {
    request.context = dwData;
  }
  {
    // The lock ends with this block, before the message box opens. Held any longer, it would block
    // another thread that asks for the requests until the user closed the box.
    std::lock_guard lock(HelpMutex());
    HelpRequests().push_back(request);
  }
  // No help file to open: the program's text for the item, when it has one.
  const std::string text = request.context != 0 ? HelpTextOf(request.context) : std::string();
  const std::string shown = text.empty() ? std::string(kNoHelpTopic) : text + "\n\n" + kNoHelpFile;
  ::MessageBoxA(hWndMain, shown.c_str(), "Help", MB_OK | MB_ICONINFORMATION);
  return TRUE;
}

namespace help_record {
std::vector<HelpRequest> Requests() {
  std::lock_guard lock(HelpMutex());
  return HelpRequests();
}
void Reset() {
  std::lock_guard lock(HelpMutex());
  HelpRequests().clear();
}
}  // namespace help_record

namespace dialog_script {
// DoModal takes its callback off the queue before running it. A callback that opens a second modal
// dialog therefore uses up the next entry, which has to be queued by then, or that dialog falls
// under the rules for having no script.
void Push(std::function<void(CDialog*)> call) { Script().push_back(std::move(call)); }
void Reset() { Script().clear(); }
size_t Pending() { return Script().size(); }
}  // namespace dialog_script

// ---- controls ---------------------------------------------------------------

CDialogItem::CDialogItem(CDialog* dialog, const ResDialogControl& res)
    : m_dialog(dialog),
      m_kind(res.kind),
      m_style(res.style),
      m_limit(res.limit),
      m_helpId(res.help_id),
      m_bitmap(res.bitmap),
      m_class(res.window_class) {
  m_nID = res.id;
  m_pParent = dialog;
  m_text = res.text != nullptr ? res.text : "";
  // A field's text in the template is its label; the field starts empty.
  if (HasSideLabel(m_kind) || m_kind == ControlKind::kEdit) {
    // Layout reads this label to build the field's row and CreateWidget makes a static text of it.
    // A sample keeps its text as well, because it has no content of its own that the text could be
    // mistaken for.
    m_labelText = m_text;
    if (m_kind != ControlKind::kSample) m_text.clear();
  }
  for (size_t i = 0; i < res.item_count; ++i) {
    // The same template strings mean headings for a list view and rows for the other kinds. A new
    // row starts with one cell, item data 0 and image -1, which stands for no image.
    if (m_kind == ControlKind::kListView) {
      m_columns.emplace_back(res.items[i]);
    } else {
      m_items.push_back(Row{{res.items[i]}, 0, -1});
    }
  }
}

CDialogItem::~CDialogItem() { DestroyWidget(); }

// The label is a window of its own and has to be destroyed by hand. m_widget points to the window
// that was given to AttachWx, so it is just cleared here and DestroyWx deals with the window.
// After ReleaseItems has cleared these pointers there is nothing left to destroy.
void CDialogItem::DestroyWidget() {
  if (m_label != nullptr) {
    m_label->Destroy();
    m_label = nullptr;
  }
  m_widget = nullptr;
  DestroyWx();
}

// Returns whether the control was disabled before the call, not whether it worked. Nonzero thus
// means that it had been disabled.
BOOL CDialogItem::EnableWindow(BOOL enable) {
  const BOOL was_disabled = !m_enabled;
  m_enabled = enable;
  if (m_widget != nullptr) m_widget->Enable(enable != FALSE);
  return was_disabled;
}

void CDialogItem::SetWindowText(LPCSTR text) {
  if (m_custom != nullptr) {
    // The control's own window keeps its text.
    m_text = text != nullptr ? text : "";
    // The text is kept in m_text too, so a reader of the item gets the same text as the window was
    // sent.
    kro::ui::SendMessage(m_custom, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(m_text.c_str()));
    return;
  }
  m_text = text != nullptr ? text : "";
  // The limit counts bytes, which in Windows-1252 is also characters. With a limit of 5, "abcdefg"
  // is stored as "abcde". A limit of 0 means no limit.
  if (m_kind == ControlKind::kEdit && m_limit != 0 && m_text.size() > m_limit) m_text.resize(m_limit);
  if (m_kind == ControlKind::kCombo && (m_style & 3) == CBS_DROPDOWNLIST) {
    // In a drop-down list the selection has to follow the text, or ToWidget would show the old
    // choice. A text that matches no row leaves LB_ERR, that is, nothing selected.
    m_sel = FindStringExact(-1, m_text.c_str());
  }
  ToWidget();
}

int CDialogItem::AddString(LPCSTR text) { return InsertString(-1, text); }

int CDialogItem::InsertString(int index, LPCSTR text) {
  // An index out of range means the end, which is how AddString appends with -1. The index really
  // used is returned, and InsertItem depends on that.
  if (index < 0 || index > GetCount()) index = GetCount();
  m_items.insert(m_items.begin() + index, Row{{text != nullptr ? text : ""}, 0, -1});
  // Keeps the selection on the row it was on: with row 1 selected, inserting at 0 or 1 moves the
  // selection to 2. With nothing selected m_sel is -1, below any index here, and stays so.
  if (m_sel >= index) ++m_sel;
  ToWidget();
  return index;
}

void CDialogItem::ResetContent() {
  m_items.clear();
  m_sel = LB_ERR;
  ToWidget();
}

std::string CDialogItem::GetText(int index) const {
  return index >= 0 && index < GetCount() && !m_items[index].cells.empty() ? m_items[index].cells[0]
                                                                           : std::string();
}

int CDialogItem::SetCurSel(int index) {
  m_sel = index >= 0 && index < GetCount() ? index : LB_ERR;
  // A combo box's text is that of its selected row, so an index out of range also empties the
  // text.
  if (m_kind == ControlKind::kCombo) m_text = GetText(m_sel);
  ToWidget();
  return index >= 0 && index < GetCount() ? index : LB_ERR;
}

// Searches from the row after start, wraps round, and looks at start itself last. With 4 rows and
// start 2 the order is 3, 0, 1, 2; a negative start gives 0, 1, 2, 3. Case is ignored and lengths
// have to match. An empty list skips the loop, so the remainder by n does not meet a zero.
int CDialogItem::FindStringExact(int start, LPCSTR text) const {
  const std::string wanted = text != nullptr ? text : "";
  auto same = [&](const std::string& a) {
    return a.size() == wanted.size() && std::equal(a.begin(), a.end(), wanted.begin(), [](char x, char y) {
             // The casts matter for accented Windows-1252 letters: as plain char they can be
             // negative, which tolower does not accept.
             return std::tolower(static_cast<unsigned char>(x)) ==
                    std::tolower(static_cast<unsigned char>(y));
           });
  };
  const int n = GetCount();
  for (int k = 1; k <= n; ++k) {
    const int i = ((start < 0 ? -1 : start) + k) % n;
    if (same(GetText(i))) return i;
  }
  return LB_ERR;
}

DWORD_PTR CDialogItem::GetItemData(int index) const {
  return index >= 0 && index < GetCount() ? m_items[index].data : 0;
}

int CDialogItem::SetItemData(int index, DWORD_PTR data) {
  if (index < 0 || index >= GetCount()) return LB_ERR;
  m_items[index].data = data;
  return 0;
}

void CDialogItem::SetCheck(int state) {
  // The low four bits of the style hold the kind of button. The third state is accepted for the
  // two three-state kinds; elsewhere it becomes unchecked, as does a value that is no known state.
  const bool three = (m_style & 0xF) == BS_3STATE || (m_style & 0xF) == BS_AUTO3STATE;
  m_check = state == BST_CHECKED || (state == BST_INDETERMINATE && three) ? state : BST_UNCHECKED;
  ToWidget();
}

// The bounds may come in either order. The position is clamped again, so the widget is not handed
// a value outside its range: position 80 becomes 50 when the range shrinks to 0..50.
void CDialogItem::SetRange(int low, int high) {
  m_min = std::min(low, high);
  m_max = std::max(low, high);
  m_pos = std::clamp(m_pos, m_min, m_max);
  ToWidget();
}

void CDialogItem::SetPos(int pos) {
  m_pos = std::clamp(pos, m_min, m_max);
  ToWidget();
}

int CDialogItem::InsertColumn(int column, LPCSTR heading) {
  if (column < 0 || column > GetColumnCount()) column = GetColumnCount();
  m_columns.insert(m_columns.begin() + column, heading != nullptr ? heading : "");
  ToWidget();
  return column;
}

int CDialogItem::InsertItem(int index, LPCSTR text, int image) {
  // The index is replaced by the place the row really got, since the caller may pass -1 for the
  // end, which could not be used to index m_items on the next line.
  index = InsertString(index, text);
  m_items[index].image = image < m_images ? image : -1;
  ToWidget();
  return index;
}

BOOL CDialogItem::SetItemText(int item, int sub_item, LPCSTR text) {
  // The least of one column lets the first cell be written before any column has been added. Cells
  // are made on demand, so a row can hold fewer than there are columns, and GetItemText reads the
  // missing ones as empty.
  if (item < 0 || item >= GetCount() || sub_item < 0 || sub_item >= std::max(1, GetColumnCount()))
    return FALSE;
  std::vector<std::string>& cells = m_items[item].cells;
  if (static_cast<int>(cells.size()) <= sub_item) cells.resize(sub_item + 1);
  cells[sub_item] = text != nullptr ? text : "";
  ToWidget();
  return TRUE;
}

std::string CDialogItem::GetItemText(int item, int sub_item) const {
  if (item < 0 || item >= GetCount() || sub_item < 0) return {};
  const std::vector<std::string>& cells = m_items[item].cells;
  return sub_item < static_cast<int>(cells.size()) ? cells[sub_item] : std::string();
}

int CDialogItem::GetItemImage(int item) const {
  return item >= 0 && item < GetCount() ? m_items[item].image : -1;
}

BOOL CDialogItem::DeleteAllItems() {
  ResetContent();
  return TRUE;
}

// The comparison gets the item data of two rows, not their indices or texts. Row numbers are
// sorted instead of the rows, so that it is known where each row came from, and the stable sort
// leaves rows that compare equal in their order.
BOOL CDialogItem::SortItems(PFNLVCOMPARE compare, DWORD_PTR data) {
  if (compare == nullptr) return FALSE;
  // The selection follows its row.
  const std::vector<Row> rows = m_items;
  std::vector<size_t> order(rows.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return compare(static_cast<LPARAM>(rows[a].data), static_cast<LPARAM>(rows[b].data),
                   static_cast<LPARAM>(data)) < 0;
  });
  const int old_sel = m_sel;
  // Rows are copied back from the saved list, as m_items is overwritten on the way. With data 3,
  // 1, 2 the order is 1, 2, 0; if row 0 was selected, it is found at i = 2 and the selection
  // becomes 2.
  for (size_t i = 0; i < order.size(); ++i) {
    m_items[i] = rows[order[i]];
    if (old_sel >= 0 && order[i] == static_cast<size_t>(old_sel)) m_sel = static_cast<int>(i);
  }
  ToWidget();
  return TRUE;
}

bool CDialogItem::IsOwnerDrawn() const {
  switch (m_kind) {
    case ControlKind::kSample:
      return true;
    case ControlKind::kCombo:
      return (m_style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) != 0;
    case ControlKind::kList:
      return (m_style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0;
    default:
      return false;
  }
}

namespace {
UINT OwnerDrawType(ControlKind kind) {
  return kind == ControlKind::kCombo ? ODT_COMBOBOX : kind == ControlKind::kList ? ODT_LISTBOX : ODT_BUTTON;
}
}  // namespace

// Asks the dialog through WM_MEASUREITEM, whose handler may overwrite the suggested height of 16.
// The answer is held between 1 and 255, so a zero from the handler still gives each row some
// height.
UINT CDialogItem::MeasureItem(int index) {
  MEASUREITEMSTRUCT measure;
  measure.CtlType = OwnerDrawType(m_kind);
  measure.CtlID = m_nID;
  measure.itemID = static_cast<UINT>(index);
  measure.itemWidth = static_cast<UINT>(m_rect.right - m_rect.left);
  measure.itemHeight = 16;  // the dialog font's line when the dialog says nothing
  measure.itemData = index >= 0 && index < GetCount() ? m_items[index].data : 0;
  m_dialog->SendMessage(WM_MEASUREITEM, m_nID, reinterpret_cast<LPARAM>(&measure));
  return std::clamp<UINT>(measure.itemHeight, 1, 255);
}

void CDialogItem::DrawItem(gdi::Dc* dc, int index, const RECT& rect, UINT action, UINT state) {
  if (dc == nullptr) return;
  DRAWITEMSTRUCT draw;
  draw.CtlType = OwnerDrawType(m_kind);
  draw.CtlID = m_nID;
  // A sample has no rows, so it reports item 0 whatever index it was called with.
  draw.itemID = static_cast<UINT>(m_kind == ControlKind::kSample ? 0 : index);
  draw.itemAction = action;
  // The disabled and focus flags are added here from the item's own state, so callers pass only
  // what they know themselves: selected, or being the closed field of a combo box.
  draw.itemState = state | (m_enabled ? 0 : ODS_DISABLED) | (CWnd::GetFocus() == this ? ODS_FOCUS : 0);
  draw.hwndItem = m_hWnd;
  draw.hDC = dc;
  draw.rcItem = rect;
  draw.itemData = index >= 0 && index < GetCount() ? m_items[index].data : 0;
  // The handler may change the font, colours and other settings of the context. Saving and
  // restoring round the message keeps such changes from reaching the next row, which PaintOn draws
  // on the same context.
  dc->SaveDC();
  // As on Windows, the item's context comes with the control's font.
  if (const gdi::Font* font = m_dialog->DialogFont()) dc->SelectFont(font);
  m_dialog->SendMessage(WM_DRAWITEM, m_nID, reinterpret_cast<LPARAM>(&draw));
  dc->RestoreDC(-1);
}

// Draws the control without its widget, from its own top left corner. Rows are stacked by their
// measured heights: heights of 16 and 20 put the second row at 16..36. Rows past the bottom are
// drawn too, and cutting them off is left to the context.
void CDialogItem::PaintOn(gdi::Dc* dc) {
  const LONG width = m_rect.right - m_rect.left;
  if (m_kind == ControlKind::kSample) {
    DrawItem(dc, 0, RECT{0, 0, width, m_rect.bottom - m_rect.top}, ODA_DRAWENTIRE, 0);
    return;
  }
  LONG y = 0;
  for (int i = 0; i < GetCount(); ++i) {
    const LONG height = static_cast<LONG>(MeasureItem(i));
    DrawItem(dc, i, RECT{0, y, width, y + height}, ODA_DRAWENTIRE, i == m_sel ? ODS_SELECTED : 0);
    y += height;
  }
}

BOOL CDialogItem::GetWindowRect(RECT* rect) const {
  if (rect == nullptr) return FALSE;
  // The stored rectangle is relative to the dialog's client area, so its position on the screen
  // has to be added. Without a window that is (100, 100), and a control at left 10 reports 110.
  const POINT origin = m_dialog->ScreenOrigin();
  *rect =
      RECT{m_rect.left + origin.x, m_rect.top + origin.y, m_rect.right + origin.x, m_rect.bottom + origin.y};
  return TRUE;
}

void CDialogItem::Notify(WORD code) {
  // The control's number goes in the low word and the event in the high word, where
  // CDialog::OnCommand takes them apart again. The dialog's handler has run by the time this
  // returns.
  m_dialog->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(m_nID), code),
                        reinterpret_cast<LPARAM>(m_hWnd));
}

void CDialogItem::NotifyList(int code) {
  NMHDR header;
  header.hwndFrom = m_hWnd;
  header.idFrom = m_nID;
  header.code = code;
  m_dialog->SendMessage(WM_NOTIFY, m_nID, reinterpret_cast<LPARAM>(&header));
}

LRESULT CDialogItem::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Help a control does not handle goes to its dialog.
  if (message == WM_HELP) return kro::ui::SendMessage(m_dialog->m_hWnd, message, wParam, lParam);
  return 0;
}

// Acts as if the user had replaced the whole text. With a widget the text is put into it and the
// change comes back through FromWidget, with its checks and notification. Without one, the code at
// the end makes the same checks itself: text outside Windows-1252 is refused, text that is too
// long is cut, and unchanged text sends nothing.
void CDialogItem::UserType(const std::string& utf8) {
  if (m_kind == ControlKind::kCombo && (m_style & 3) == CBS_DROPDOWNLIST) {
    // A drop-down list takes no typing: the item of that name is picked.
    const int found = FindStringExact(-1, win::Utf8ToCp1252(utf8).c_str());
    if (found != LB_ERR) UserSelect(found);
    return;
  }
  if (m_kind == ControlKind::kEdit && (m_style & ES_READONLY) != 0) {
    ::MessageBeep(0xFFFFFFFF);
    return;
  }
  if (m_widget != nullptr && (m_kind == ControlKind::kEdit || m_kind == ControlKind::kCombo)) {
    if (auto* text = dynamic_cast<wxTextEntry*>(m_widget)) {
      text->SetValue(wxString::FromUTF8(utf8));  // its event brings the text back
      return;
    }
  }
  if (!FitsCp1252(utf8)) {
    ::MessageBeep(0xFFFFFFFF);
    return;
  }
  std::string text = win::Utf8ToCp1252(utf8);
  if (m_kind == ControlKind::kEdit && m_limit != 0 && text.size() > m_limit) text.resize(m_limit);
  if (text == m_text) return;
  m_text = text;
  if (m_kind == ControlKind::kCombo) m_sel = FindStringExact(-1, m_text.c_str());
  Notify(m_kind == ControlKind::kCombo ? CBN_EDITCHANGE : EN_CHANGE);
}

void CDialogItem::UserSelect(int index) {
  // LB_ERR is let through, as it clears the selection. Anything below it or past the last row is
  // ignored, and so is a disabled control, which a user could not operate either.
  if (index < LB_ERR || index >= GetCount() || !m_enabled) return;
  if (m_widget != nullptr) {
    m_sel = index;
    ToWidget();
    // Setting a selection from code does not make wx send the event that a user's click would. The
    // event is made by hand, so the handlers bound in CreateWidget run and the notification goes
    // out by the same path as for a real click.
    wxCommandEvent event(m_kind == ControlKind::kCombo ? wxEVT_COMBOBOX : wxEVT_LISTBOX, m_widget->GetId());
    if (m_kind == ControlKind::kListView) {
      auto* list = static_cast<wxDataViewListCtrl*>(m_widget);
      // The flag makes the handler ignore an event that SelectRow itself may cause. The event
      // processed below it arrives with the flag down, so one selection gives one notification.
      m_syncing = true;
      list->SelectRow(static_cast<unsigned>(index));
      m_syncing = false;
      wxDataViewEvent changed(wxEVT_DATAVIEW_SELECTION_CHANGED, list, list->RowToItem(index));
      list->GetEventHandler()->ProcessEvent(changed);  // brings the selection back
      return;
    }
    if (m_kind == ControlKind::kTrackBar) return;
    event.SetInt(index);
    event.SetEventObject(m_widget);
    m_widget->GetEventHandler()->ProcessEvent(event);
    return;
  }
  m_sel = index;
  if (m_kind == ControlKind::kCombo) m_text = GetText(index);
  // One code serves both kinds of control, as LBN_SELCHANGE and CBN_SELCHANGE have the same value
  // in Windows.
  Notify(LBN_SELCHANGE);
  if (m_kind == ControlKind::kListView) NotifyList(NM_CLICK);
}

void CDialogItem::UserDoubleClick(int index) {
  UserSelect(index);
  if (m_kind == ControlKind::kList) Notify(LBN_DBLCLK);
  if (m_kind == ControlKind::kListView) NotifyList(NM_DBLCLK);
}

void CDialogItem::UserCheck(int state) {
  if (!m_enabled) return;
  if (m_widget != nullptr && (m_kind == ControlKind::kCheck || m_kind == ControlKind::kRadio)) {
    // The setters below change the widget without an event, so one is sent by hand. The handler
    // for a check box then reads the new state back from the widget, which is why the widget has
    // to be set before the event is processed.
    wxCommandEvent event(m_kind == ControlKind::kCheck ? wxEVT_CHECKBOX : wxEVT_RADIOBUTTON,
                         m_widget->GetId());
    if (m_kind == ControlKind::kCheck) {
      static_cast<wxCheckBox*>(m_widget)->Set3StateValue(static_cast<wxCheckBoxState>(state));
    } else {
      static_cast<wxRadioButton*>(m_widget)->SetValue(state != 0);
    }
    event.SetInt(state);
    event.SetEventObject(m_widget);
    m_widget->GetEventHandler()->ProcessEvent(event);
    return;
  }
  // Without a widget nothing clears the other radio buttons. CheckRadioButton does that for the
  // whole group when its first and last number are the same, as they are here.
  SetCheck(state);
  if (m_kind == ControlKind::kRadio && m_check == BST_CHECKED)
    m_dialog->CheckRadioButton(m_nID, m_nID, m_nID);
  Notify(BN_CLICKED);
}

void CDialogItem::UserClick() {
  if (!m_enabled) return;
  // A check box steps through its states: 0, 1, 2 and back to 0 for the automatic three-state
  // kind, 0 and 1 for the others. A radio button can just be switched on by a click, not off.
  if (m_kind == ControlKind::kCheck)
    return UserCheck((m_check + 1) % ((m_style & 0xF) == BS_AUTO3STATE ? 3 : 2));
  if (m_kind == ControlKind::kRadio) return UserCheck(BST_CHECKED);
  if (m_widget != nullptr && IsButton(m_kind)) {
    wxCommandEvent event(wxEVT_BUTTON, m_widget->GetId());
    event.SetEventObject(m_widget);
    m_widget->GetEventHandler()->ProcessEvent(event);
    return;
  }
  Notify(BN_CLICKED);
}

void CDialogItem::UserLeave() {
  if (m_kind == ControlKind::kEdit) Notify(EN_KILLFOCUS);
  if (m_kind == ControlKind::kCombo) Notify(4);  // CBN_KILLFOCUS
}

void CDialogItem::UserSetPos(int pos) {
  if (m_widget != nullptr && m_kind == ControlKind::kTrackBar) {
    // Moving the slider from code sends no event either. The handler of the one made here reads
    // the position back and sends WM_HSCROLL; without a widget the lines at the end do both.
    static_cast<wxSlider*>(m_widget)->SetValue(std::clamp(pos, m_min, m_max));
    wxCommandEvent event(wxEVT_SLIDER, m_widget->GetId());
    event.SetEventObject(m_widget);
    m_widget->GetEventHandler()->ProcessEvent(event);
    return;
  }
  m_pos = std::clamp(pos, m_min, m_max);
  m_dialog->SendMessage(WM_HSCROLL, 0, reinterpret_cast<LPARAM>(m_hWnd));
}

// Pushes the item's whole state to its widget. The setters of wx may raise events in the middle of
// this, and the handlers that copy state back return at once while m_syncing is set. A nested call
// returns too, so the flag is cleared by the outermost call alone. Without a widget this does
// nothing, and callers need no test of their own.
void CDialogItem::ToWidget() {
  if (m_widget == nullptr || m_syncing) return;
  m_syncing = true;
  const wxString text = ToWx(m_text);
  switch (m_kind) {
    case ControlKind::kText:
    case ControlKind::kButton:
    case ControlKind::kDefButton:
    case ControlKind::kCheck:
    case ControlKind::kRadio:
      if (m_widget->GetLabel() != text) m_widget->SetLabel(text);
      if (m_kind == ControlKind::kCheck) {
        static_cast<wxCheckBox*>(m_widget)->Set3StateValue(static_cast<wxCheckBoxState>(m_check));
      }
      if (m_kind == ControlKind::kRadio)
        static_cast<wxRadioButton*>(m_widget)->SetValue(m_check == BST_CHECKED);
      break;
    case ControlKind::kEdit: {
      auto* edit = static_cast<wxTextCtrl*>(m_widget);
      // ChangeValue replaces the text without a text event. Equal text is left alone because a
      // replacement would also move the caret away from where the user is typing.
      if (edit->GetValue() != text) edit->ChangeValue(text);
      break;
    }
    case ControlKind::kCombo: {
      auto* combo = dynamic_cast<wxItemContainer*>(m_widget);
      auto* entry = dynamic_cast<wxTextEntry*>(m_widget);
      if (static_cast<int>(combo->GetCount()) != GetCount()) {
        combo->Clear();
        for (const Row& row : m_items) combo->Append(ToWx(row.cells[0]));
      }
      combo->SetSelection(m_sel);
      if ((m_style & 3) != CBS_DROPDOWNLIST && entry->GetValue() != text) entry->ChangeValue(text);
      break;
    }
    case ControlKind::kList: {
      if (auto* drawn = dynamic_cast<wxVListBox*>(m_widget)) {
        // This kind of list stores no texts. It needs the number of rows and a repaint, and then
        // asks for each visible row through OnDrawItem.
        drawn->SetItemCount(m_items.size());
        drawn->SetSelection(m_sel);
        drawn->RefreshAll();
        break;
      }
      auto* list = static_cast<wxListBox*>(m_widget);
      list->Clear();
      for (const Row& row : m_items) list->Append(ToWx(row.cells[0]));
      if (m_sel >= 0) list->SetSelection(m_sel);
      break;
    }
    case ControlKind::kListView: {
      auto* list = static_cast<wxDataViewListCtrl*>(m_widget);
      // New columns make the rows already shown unusable, so they are dropped together with the
      // record of them, and the loop below adds them all again. A list without headings gets one
      // unnamed column, since a row needs somewhere to go.
      if (list->GetColumnCount() != std::max<size_t>(1, m_columns.size())) {
        list->DeleteAllItems();
        m_shownRows.clear();
        list->ClearColumns();
        for (const std::string& column : m_columns) list->AppendTextColumn(ToWx(column));
        if (m_columns.empty()) list->AppendTextColumn(wxString());
      }
      // Only the rows that differ from what the widget shows change, so that
      // filling a list row by row stays linear.
      const size_t columns = list->GetColumnCount();
      if (m_items.empty() && !m_shownRows.empty()) {
        list->DeleteAllItems();
        m_shownRows.clear();
      }
      // Rows are taken off at the end, even if the one removed from m_items stood earlier. The
      // comparison below then rewrites the rows that moved up, and m_shownRows stays row for row
      // what the widget holds.
      while (m_shownRows.size() > m_items.size()) {
        list->DeleteItem(static_cast<unsigned>(m_shownRows.size() - 1));
        m_shownRows.pop_back();
      }
      for (size_t r = 0; r < m_items.size(); ++r) {
        // The row is padded with empty cells to the number of columns, because the widget expects
        // one value for each column when a row is appended. It also makes the comparison with the
        // shown row a simple one.
        std::vector<std::string> want(columns);
        for (size_t c = 0; c < columns && c < m_items[r].cells.size(); ++c) want[c] = m_items[r].cells[c];
        if (r < m_shownRows.size()) {
          if (m_shownRows[r] == want) continue;
          for (size_t c = 0; c < columns; ++c) {
            if (m_shownRows[r][c] == want[c]) continue;
            list->SetTextValue(ToWx(want[c]), static_cast<unsigned>(r), static_cast<unsigned>(c));
          }
          m_shownRows[r] = std::move(want);
          continue;
        }
        wxVector<wxVariant> cells;
        for (const std::string& cell : want) cells.push_back(wxVariant(ToWx(cell)));
        list->AppendItem(cells);
        m_shownRows.push_back(std::move(want));
      }
      if (m_sel >= 0) {
        list->SelectRow(static_cast<unsigned>(m_sel));
      } else {
        list->UnselectAll();
      }
      break;
    }
    case ControlKind::kTrackBar: {
      auto* slider = static_cast<wxSlider*>(m_widget);
      slider->SetRange(m_min, m_max);
      slider->SetValue(m_pos);
      break;
    }
    case ControlKind::kSample:
    case ControlKind::kPicture:
      m_widget->Refresh();
      break;
    case ControlKind::kCustom:
      break;
  }
  m_widget->Enable(m_enabled != FALSE);
  m_syncing = false;
}

// Takes over what the user typed in an edit or a combo box. Other kinds are read in their own
// event handlers. Text equal to what the item holds ends quietly, so a repeated event sends no
// second notification.
void CDialogItem::FromWidget() {
  if (m_widget == nullptr || m_syncing) return;
  switch (m_kind) {
    case ControlKind::kEdit:
    case ControlKind::kCombo: {
      auto* entry = dynamic_cast<wxTextEntry*>(m_widget);
      const std::string utf8 = entry->GetValue().utf8_string();
      std::string text = win::Utf8ToCp1252(utf8);
      const bool over = m_kind == ControlKind::kEdit && m_limit != 0 && text.size() > m_limit;
      // There are two ways to be refused. Text that is merely too long is cut and counts as a
      // change: with a limit of 5, "abcdefg" becomes "abcde" and EN_CHANGE is sent. Text within
      // the limit that has a character outside Windows-1252 is undone, and as nothing changed no
      // notification follows.
      if (!FitsCp1252(utf8) || over) {
        // Refused: the widget shows what the control holds (cut to its limit).
        if (FitsCp1252(utf8)) m_text = text.substr(0, m_limit);
        ::MessageBeep(0xFFFFFFFF);
        m_syncing = true;
        entry->ChangeValue(ToWx(m_text));
        m_syncing = false;
        if (!over) return;
        Notify(EN_CHANGE);
        return;
      }
      if (text == m_text) return;
      m_text = text;
      if (m_kind == ControlKind::kCombo) {
        m_sel = dynamic_cast<wxItemContainer*>(m_widget)->GetSelection();
        // The widget's own selection may still point to a row the user has since typed over, so it
        // counts only when its text equals the field. Otherwise the row is searched for by name,
        // which may find none.
        if (m_sel == wxNOT_FOUND || GetText(m_sel) != m_text) m_sel = FindStringExact(-1, m_text.c_str());
      }
      Notify(m_kind == ControlKind::kCombo ? CBN_EDITCHANGE : EN_CHANGE);
      break;
    }
    default:
      break;
  }
}

// Fixes the control at a place chosen by the program; Layout then leaves it alone and just grows
// the dialog round it. The rectangle is kept as asked for, while a scrolling widget is never made
// lower than its scroll bar allows.
void CDialogItem::Place(const RECT& rect) {
  m_rect = rect;
  m_placed = true;
  if (m_widget == nullptr) return;
  int height = rect.bottom - rect.top;
  if (Scrolls(m_kind, m_style)) height = std::max(height, kScrolledLeast);
  m_widget->SetSize(wxRect(rect.left, rect.top, rect.right - rect.left, height));
}

void CDialogItem::CreateWidget(wxWindow* parent) {
  m_shownRows.clear();
  const int id = wxID_ANY;  // events are bound to the widget, not its id
  const wxPoint at(m_rect.left, m_rect.top);
  const wxSize size(m_rect.right - m_rect.left, m_rect.bottom - m_rect.top);
  // A scrolled control shorter than its scroll bar's parts gives the bar a
  // negative length, which GTK refuses on every allocation.
  const wxSize made = Scrolls(m_kind, m_style) ? wxSize(size.x, std::max(size.y, kScrolledLeast)) : size;
  const HWND handle = m_hWnd;
  // The handlers hold the window handle and look the item up when an event arrives. A widget can
  // outlive its item for a while, because wx deletes a closed dialog later, and a stored pointer
  // would then be dangling. Keep to this pattern for any handler added here.
  auto self = [handle] { return static_cast<CDialogItem*>(CWnd::FromHandle(handle)); };
  wxWindow* w = nullptr;
  if (!m_labelText.empty() && m_hasLabel) {
    m_label =
        new wxStaticText(parent, wxID_ANY, ToWx(m_labelText), wxPoint(m_labelRect.left, m_labelRect.top),
                         wxSize(m_labelRect.right - m_labelRect.left, m_labelRect.bottom - m_labelRect.top),
                         wxST_ELLIPSIZE_END);
  }
  switch (m_kind) {
    case ControlKind::kText:
      w = new wxStaticText(parent, id, ToWx(m_text), at, size);
      break;
    case ControlKind::kEdit: {
      long style = (m_style & ES_MULTILINE) != 0 ? wxTE_MULTILINE : 0;
      if ((m_style & ES_PASSWORD) != 0) style |= wxTE_PASSWORD;
      if ((m_style & ES_READONLY) != 0) style |= wxTE_READONLY;
      w = new wxTextCtrl(parent, id, ToWx(m_text), at, made, style);
      w->Bind(wxEVT_TEXT, [self](wxCommandEvent&) {
        if (CDialogItem* item = self()) item->FromWidget();
      });
      // Skipping the event passes it on to the toolkit, which needs to see the loss of focus for
      // its own work.
      w->Bind(wxEVT_KILL_FOCUS, [self](wxFocusEvent& event) {
        event.Skip();
        if (CDialogItem* item = self()) item->Notify(EN_KILLFOCUS);
      });
      break;
    }
    case ControlKind::kCombo: {
      const long style = (m_style & 3) == CBS_DROPDOWNLIST ? wxCB_READONLY : wxCB_DROPDOWN;
      if (IsOwnerDrawn()) {
        w = new OwnerDrawnCombo(parent, at, size, style, handle);
      } else {
        w = new wxComboBox(parent, id, wxString(), at, size, 0, nullptr, style);
      }
      w->Bind(wxEVT_TEXT, [self](wxCommandEvent&) {
        if (CDialogItem* item = self()) item->FromWidget();
      });
      w->Bind(wxEVT_COMBOBOX, [self](wxCommandEvent& event) {
        CDialogItem* item = self();
        if (item == nullptr || item->m_syncing) return;
        item->m_sel = event.GetInt() >= 0 && event.GetInt() < item->GetCount() ? event.GetInt() : LB_ERR;
        // The text is brought up to date together with the selection. A text event for the same
        // choice that follows then finds nothing changed in FromWidget and sends no
        // CBN_EDITCHANGE.
        item->m_text = item->GetText(item->m_sel);
        item->ToWidget();
        item->Notify(CBN_SELCHANGE);
      });
      break;
    }
    case ControlKind::kList:
      if (IsOwnerDrawn()) {
        w = new OwnerDrawnList(parent, at, made, handle);
      } else {
        w = new wxListBox(parent, id, at, made);
      }
      w->Bind(wxEVT_LISTBOX, [self](wxCommandEvent& event) {
        CDialogItem* item = self();
        if (item == nullptr || item->m_syncing) return;
        item->m_sel = event.GetInt() >= 0 && event.GetInt() < item->GetCount() ? event.GetInt() : LB_ERR;
        item->Notify(LBN_SELCHANGE);
      });
      w->Bind(wxEVT_LISTBOX_DCLICK, [self](wxCommandEvent&) {
        if (CDialogItem* item = self()) item->Notify(LBN_DBLCLK);
      });
      break;
    case ControlKind::kCheck: {
      const bool three = (m_style & 0xF) == BS_3STATE || (m_style & 0xF) == BS_AUTO3STATE;
      w = new wxCheckBox(parent, id, ToWx(m_text), at, size,
                         three ? wxCHK_3STATE | wxCHK_ALLOW_3RD_STATE_FOR_USER : 0);
      w->Bind(wxEVT_CHECKBOX, [self](wxCommandEvent&) {
        CDialogItem* item = self();
        if (item == nullptr || item->m_syncing) return;
        item->m_check = static_cast<int>(static_cast<wxCheckBox*>(item->m_widget)->Get3StateValue());
        item->Notify(BN_CLICKED);
      });
      break;
    }
    case ControlKind::kRadio:
      // WS_GROUP starts a new group in the toolkit just as it does in CheckRadioButton. The two
      // have to agree, or a click would clear buttons on the screen that the items still hold as
      // checked.
      w = new wxRadioButton(parent, id, ToWx(m_text), at, size, (m_style & WS_GROUP) != 0 ? wxRB_GROUP : 0);
      w->Bind(wxEVT_RADIOBUTTON, [self](wxCommandEvent&) {
        CDialogItem* item = self();
        if (item == nullptr || item->m_syncing) return;
        item->m_dialog->CheckRadioButton(item->m_nID, item->m_nID, item->m_nID);
        item->Notify(BN_CLICKED);
      });
      break;
    case ControlKind::kButton:
    case ControlKind::kDefButton: {
      auto* button =
          new wxButton(parent, id, ToWx(m_text), at, size, (m_style & BS_FLAT) ? wxBU_EXACTFIT : 0);
      if (m_kind == ControlKind::kDefButton) button->SetDefault();
      w = button;
      w->Bind(wxEVT_BUTTON, [self](wxCommandEvent&) {
        if (CDialogItem* item = self()) item->Notify(BN_CLICKED);
      });
      break;
    }
    case ControlKind::kListView:
      w = new wxDataViewListCtrl(parent, id, at, made, wxDV_SINGLE | wxDV_ROW_LINES);
      w->Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, [self](wxDataViewEvent&) {
        CDialogItem* item = self();
        if (item == nullptr || item->m_syncing) return;
        // The selected row is asked of the widget rather than taken from the event, as the event
        // is also sent when the selection is cleared.
        item->m_sel = static_cast<wxDataViewListCtrl*>(item->m_widget)->GetSelectedRow();
        if (item->m_sel == wxNOT_FOUND) item->m_sel = LB_ERR;
        item->NotifyList(NM_CLICK);
      });
      w->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, [self](wxDataViewEvent&) {
        if (CDialogItem* item = self(); item != nullptr && !item->m_syncing) item->NotifyList(NM_DBLCLK);
      });
      break;
    case ControlKind::kTrackBar:
      // The bar shows its value beside the thumb.
      w = new wxSlider(parent, id, m_pos, m_min, m_max, at, size,
                       wxSL_HORIZONTAL | wxSL_VALUE_LABEL | ((m_style & TBS_VERT) != 0 ? wxSL_INVERSE : 0));
      w->Bind(wxEVT_SLIDER, [self](wxCommandEvent&) {
        CDialogItem* item = self();
        if (item == nullptr || item->m_syncing) return;
        item->m_pos = static_cast<wxSlider*>(item->m_widget)->GetValue();
        item->m_dialog->SendMessage(WM_HSCROLL, 0, reinterpret_cast<LPARAM>(item->m_hWnd));
      });
      break;
    case ControlKind::kSample: {
      auto* panel = new wxPanel(parent, id, at, size, wxBORDER_SUNKEN);
      panel->Bind(wxEVT_PAINT, [panel, handle](wxPaintEvent&) {
        wxPaintDC dc(panel);
        PaintItemOnCairo(handle, static_cast<cairo_t*>(dc.GetHandle()), wxRect(panel->GetClientSize()), 0, 0);
      });
      w = panel;
      break;
    }
    case ControlKind::kPicture: {
      // A picture without a bitmap only holds a place: what the dialog paints there shows.
      if (m_bitmap == 0) return;
      const wxBitmap bitmap = WxBitmapOf(m_bitmap);
      if (bitmap.IsOk()) {
        w = new wxStaticBitmap(parent, id, bitmap, at, size);
      } else {
        w = new wxPanel(parent, id, at, size, wxBORDER_SUNKEN);
      }
      break;
    }
    case ControlKind::kCustom:
      return;  // its window is made with the class's own
  }
  // A check box or radio button narrower than its label would make GTK
  // complain: it takes the width its label needs (the dialog clips it).
  if ((m_kind == ControlKind::kCheck || m_kind == ControlKind::kRadio) &&
      w->GetBestSize().x > w->GetSize().x) {
    w->SetSize(wxSize(w->GetBestSize().x, w->GetSize().y));
  }
  // m_widget has to be set before ToWidget runs at the end, as that returns at once on null.
  // ToWidget then supplies what the constructors above were not given, such as rows, selection,
  // check state and whether the control is enabled.
  m_widget = w;
  AttachWx(w);
  w->Bind(wxEVT_HELP, [self](wxHelpEvent&) {
    if (CDialogItem* item = self()) item->m_dialog->UserHelpClick(static_cast<int>(item->m_nID));
  });
  w->Bind(wxEVT_CONTEXT_MENU, [self](wxContextMenuEvent&) {
    if (CDialogItem* item = self()) item->m_dialog->UserRightClick(static_cast<int>(item->m_nID));
  });
  ToWidget();
}

// ---- dialogs ----------------------------------------------------------------

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDTemplate(nIDTemplate) { m_pParent = pParentWnd; }

CDialog::~CDialog() {
  // The items go first, while the window that holds their widgets still exists. A dialog inside
  // another window only lets go of its panel, which belongs to that host; a window of its own is
  // destroyed.
  ReleaseItems();
  if (m_wxHost != nullptr) DetachWxWindow();
  DestroyWx();
}

void CDialog::ReleaseItems() {
  // The dialog's window takes its children with it; the items only let go.
  // A CUSTOM control's window goes first (its end may wait for its work).
  for (auto& item : m_items) {
    if (item->m_custom != nullptr) {
      const HWND custom = item->m_custom;
      // The handle is cleared before the window is destroyed, so that code reached during the
      // destruction does not use it again. This loop is separate from the next so that the
      // controls still have their widgets and procedures while a custom window winds up.
      item->m_custom = nullptr;
      kro::ui::DestroyWindow(custom);
    }
  }
  for (auto& item : m_items) {
    Procs().erase(item->m_hWnd);
    Props().erase(item->m_hWnd);
    item->m_widget = nullptr;
    item->m_label = nullptr;
    // Letting go has to come before the items are deleted below. Their destructors call
    // DestroyWidget, which would otherwise destroy windows that the parent is going to destroy as
    // well.
    item->DetachWxWindow();
  }
  m_items.clear();
}

// Makes the dialog in a fixed order: items from the template, layout, widgets, custom windows, and
// then WM_INITDIALOG. The layout has to be known before the widgets are created at their places,
// and the program's start-up code may count on finding each control.
bool CDialog::Build() {
  m_template = m_builtin != nullptr ? m_builtin : FindDialogResource(m_nIDTemplate);
  if (m_template == nullptr) return false;
  m_text = m_template->caption;
  m_exStyle = m_template->ex_style;
  m_items.clear();
  // A dialog that closes without a result of its own thus reports Cancel. Both values are reset
  // before WM_INITDIALOG, because the program may call EndDialog during start-up and DoModal looks
  // at m_ended afterwards.
  m_result = IDCANCEL;
  m_ended = false;
  for (size_t i = 0; i < m_template->count; ++i) {
    m_items.push_back(std::make_unique<CDialogItem>(this, m_template->controls[i]));
  }
  Layout();
  if (CurrentToolkit() == GuiToolkit::kWx) BuildWx();
  // m_created is still unset at this point, so DestroyWindow would do nothing. The cleanup is
  // therefore done directly, and the program sees neither WM_INITDIALOG nor the end of a dialog
  // that did not come about.
  if (!MakeCustomWindows()) {
    ReleaseItems();
    DestroyWx();
    return false;
  }
  m_created = TRUE;
  SendMessage(WM_INITDIALOG);
  // A return of TRUE asks for the usual first focus: the first enabled control that is neither
  // text nor picture. FALSE means that the program has placed the focus itself, and it is left
  // there.
  if (OnInitDialog()) {
    for (auto& item : m_items) {
      if (item->kind() != ControlKind::kText && item->kind() != ControlKind::kPicture &&
          item->IsWindowEnabled()) {
        item->SetFocus();
        break;
      }
    }
  }
  return true;
}

// Makes the windows of the CUSTOM controls, in the dialog's font; false when
// one cannot be made (the dialog then fails as a whole).
bool CDialog::MakeCustomWindows() {
  for (auto& item : m_items) {
    if (item->kind() != ControlKind::kCustom) continue;
    const gdi::Font* font = DialogFont();
    const RECT r = item->client_rect();
    item->m_custom =
        CreateWindowEx(0, item->m_class, item->m_text.c_str(), WS_CHILD | WS_VISIBLE, r.left, r.top,
                       r.right - r.left, r.bottom - r.top, m_hWnd, item->GetDlgCtrlID(), nullptr, nullptr);
    if (item->m_custom == nullptr) return false;
    kro::ui::SendMessage(item->m_custom, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
  }
  return true;
}

// Made on first use and kept by the dialog, which hands out a plain pointer; callers do not free
// it. It needs m_template, so before the template is found it gives null.
const gdi::Font* CDialog::DialogFont() {
  if (!m_font && m_template != nullptr) {
    gdi::LogFont request;
    request.SetFace(m_template->face != nullptr && *m_template->face != '\0' ? m_template->face
                                                                             : "MS Sans Serif");
    // Points to pixels at 96 per inch, rounded to the nearest by adding half of 72: 8 points give
    // (768 + 36) / 72 = 11. The minus sign asks for a character height rather than a line height,
    // as in Windows font requests.
    request.height = -(std::max(m_template->point_size, 1) * 96 + 36) / 72;
    m_font = gdi::Font::Create(request);
  }
  return m_font.get();
}

namespace {

// Where a field and its label go: one row of the layout.
struct LayoutRow {
  CDialogItem* field = nullptr;
  CDialogItem* label = nullptr;  // a TEXT control that labels the field
  bool own_label = false;        // the field's template text is its label
  int height = 0;                // dialog units
  bool grows = false;            // a list takes the room left over
};

bool TakesLabel(ControlKind kind) { return HasSideLabel(kind) || kind == ControlKind::kEdit; }

// Dialog units a label's text needs (an average character is four units
// wide; a label's text runs a little wider; the mnemonic's "&" takes no room).
int LabelUnits(const std::string& text) {
  // For "&Name:" five characters count, which gives 5 * 5 + 6 = 31 units.
  int chars = 0;
  for (char c : text) chars += c == '&' ? 0 : 1;
  return chars * 5 + 6;
}

}  // namespace

// Finds the template, makes the items and lays them out, but creates no window and sends no
// message. Sizes and places can thus be learned without showing the dialog. Earlier items are
// thrown away, so pointers to them end here.
bool CDialog::LayOutTemplate() {
  m_template = m_builtin != nullptr ? m_builtin : FindDialogResource(m_nIDTemplate);
  if (m_template == nullptr) return false;
  m_items.clear();
  for (size_t i = 0; i < m_template->count; ++i) {
    m_items.push_back(std::make_unique<CDialogItem>(this, m_template->controls[i]));
  }
  Layout();
  return true;
}

// The controls go in tab order into one column, or two when one column
// would not fit the template's height: each field on a row of its own with
// its label (its own text, or the TEXT control just before it) at the
// row's left; pictures in rows while they fit; lists share the height left
// over. Buttons go in a row at the bottom right, or in a column at the
// right when the row would not fit the template's width.
static DialogBase DialogBaseOf(const gdi::Font* font) {
  DialogBase base;
  if (font == nullptr) return base;
  // The average width of the letters, as the system measures a dialog font.
  const double em = font->EmHeight(11);
  int letters = 0;
  for (int c = 'A'; c <= 'Z'; ++c) letters += font->Advance(static_cast<uint8_t>(c), em);
  for (int c = 'a'; c <= 'z'; ++c) letters += font->Advance(static_cast<uint8_t>(c), em);
  // Averages the 52 letters with rounding: a sum of 300 gives 300 / 26 = 11, then (11 + 1) / 2 =
  // 6. A font that yields no usable width or height leaves the default base, which keeps PxToDuY
  // from dividing by zero.
  const int x = (letters / 26 + 1) / 2;
  const int y = font->Height(em);
  if (x > 0 && y > 0) base = DialogBase{x, y};
  return base;
}

void CDialog::Layout() {
  // This comes first because each conversion below depends on it.
  g_base = DialogBaseOf(DialogFont());
  const int cx = m_template != nullptr ? m_template->cx : 200;
  const int cy = m_template != nullptr ? m_template->cy : 0;
  constexpr int kGap = 4;  // dialog units between rows
  constexpr int kButtonHeight = 14;
  // Placed controls keep their place; the dialog grows to hold them.
  int placed_right = 0, placed_bottom = 0;
  std::vector<CDialogItem*> buttons;
  std::vector<CDialogItem*> pictures;
  std::vector<LayoutRow> rows;
  for (size_t i = 0; i < m_items.size(); ++i) {
    CDialogItem* item = m_items[i].get();
    item->m_hasLabel = false;
    if (item->placed()) {
      placed_right = std::max(placed_right, static_cast<int>(item->client_rect().right));
      placed_bottom = std::max(placed_bottom, static_cast<int>(item->client_rect().bottom));
      continue;
    }
    if (IsButton(item->kind())) {
      buttons.push_back(item);
      continue;
    }
    if (item->kind() == ControlKind::kPicture) {
      pictures.push_back(item);
      continue;
    }
    CDialogItem* next = i + 1 < m_items.size() ? m_items[i + 1].get() : nullptr;
    // A TEXT before a field without a label of its own labels it; so does a
    // radio button before such an edit (the edit is the choice's value).
    const bool labels_next = next != nullptr && !next->placed() && TakesLabel(next->kind()) &&
                             next->label_text().empty() && !item->GetWindowText().empty() &&
                             (item->kind() == ControlKind::kText ||
                              (item->kind() == ControlKind::kRadio && next->kind() == ControlKind::kEdit));
    // The label and its field share one row with the field's height, and the extra step of i keeps
    // the field from getting a second row. A TEXT followed by an edit without text of its own thus
    // makes one row; if that edit had its own label, they would make two.
    if (labels_next) {
      rows.push_back({next, item, false, RowHeight(*next), false});
      ++i;
      continue;
    }
    rows.push_back(
        {item, nullptr, TakesLabel(item->kind()) && !item->label_text().empty(), RowHeight(*item), false});
  }
  for (LayoutRow& row : rows) {
    row.grows = row.field->kind() == ControlKind::kList || row.field->kind() == ControlKind::kListView;
  }

  // Buttons: a row when it fits, else a column at the right.
  const int row_width = static_cast<int>(buttons.size()) * (kButtonWidth + kGap) - kGap;
  const bool button_column = !buttons.empty() && row_width > cx - 2 * kMargin;
  // A button column takes its own width and two gaps away from the rest. In a template 200 wide
  // the content ends at 135 instead of 193.
  const int content_right = button_column ? cx - kMargin - kButtonWidth - kGap * 2 : cx - kMargin;

  // Pictures first: rows of pictures while they fit (pixels).
  int y = kMargin;
  {
    int row_x = 0;
    int row_bottom = 0;
    for (CDialogItem* item : pictures) {
      int width = DuX(30);
      int height = DuY(30);
      if (item->m_bitmap != 0) {
        if (std::unique_ptr<gdi::Bitmap> bitmap = LoadBitmapResource(item->m_bitmap)) {
          width = bitmap->width();
          height = bitmap->height();
        }
      }
      // Zero in row_x means that no row has been started, which works because a started row begins
      // at the margin. A picture wider than the whole content still gets placed, alone at the
      // start of a row. Going back to dialog units rounds up, so the next row cannot overlap the
      // pictures above.
      if (row_x == 0 || row_x + width > DuX(content_right)) {
        if (row_x != 0) y = PxToDuY(row_bottom) + kGap;
        row_x = DuX(kMargin);
        row_bottom = DuY(y);
      }
      item->SetClientRect(RECT{row_x, DuY(y), row_x + width, DuY(y) + height});
      row_x += width + DuX(kGap);
      row_bottom = std::max(row_bottom, static_cast<int>(DuY(y) + height));
    }
    if (row_x != 0) y = PxToDuY(row_bottom) + kGap;
  }

  // The room the rows have: down to the bottom buttons or the template's edge.
  const int rows_bottom = cy - kMargin - (button_column || buttons.empty() ? 0 : kButtonHeight + kGap);
  int needed = 0;
  for (const LayoutRow& row : rows) needed += row.height + kGap;
  // One gap is added because the sum in needed counts a gap after the last row as well.
  const int room = rows_bottom - y + kGap;
  // Two columns when one would run well past the template's height (a
  // little more height the dialog simply takes) and there are rows to share.
  constexpr int kGrowAllowance = 40;  // dialog units
  size_t split = rows.size();
  // The first column ends with the row that brings it to half the total or more. Ten rows of 18
  // units need 180, and the fifth reaches 90, so split is 5. A split equal to the number of rows
  // means a single column.
  if (needed > room + kGrowAllowance && rows.size() > 1) {
    int sum = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
      sum += rows[i].height + kGap;
      if (sum * 2 >= needed) {
        split = i + 1;
        break;
      }
    }
    // A tall last row can be the one that reaches the half. One row is then kept back for the
    // second column, so that it is not empty.
    if (split >= rows.size()) split = rows.size() - 1;
  }
  const bool two = split < rows.size();
  // A column is as wide as its widest row needs: a check box's or radio
  // button's mark and text, a one-line text, a label and the least of a
  // field beside it. The dialog widens by what its columns take more.
  constexpr int kLeastField = 40;  // dialog units
  const int given_width = two ? (content_right - kMargin - 2 * kGap) / 2 : content_right - kMargin;
  int column_width = given_width;
  for (const LayoutRow& row : rows) {
    const ControlKind kind = row.field->kind();
    if (row.label != nullptr || row.own_label) {
      // A list has its label above it and not beside it, so the label does not make the column
      // wider.
      if (row.grows) continue;
      const std::string& text = row.label != nullptr ? row.label->GetWindowText() : row.field->label_text();
      const int mark = row.label != nullptr && row.label->kind() == ControlKind::kRadio ? 12 : 0;
      column_width = std::max(column_width, LabelUnits(text) + mark + kLeastField);
    } else if (kind == ControlKind::kCheck || kind == ControlKind::kRadio) {
      // The 12 units are room for the mark: "Read only" has 9 characters and needs 9 * 5 + 6 + 12
      // = 63 units.
      column_width = std::max(column_width, LabelUnits(row.field->GetWindowText()) + 12);
    } else if (kind == ControlKind::kText && row.height <= RowHeight(*row.field)) {
      column_width = std::max(column_width, LabelUnits(row.field->GetWindowText()));
    }
  }
  // What the columns take beyond the template's share is added to the dialog's width further down.
  // With two columns the extra counts twice, as both have the same width.
  const int widened = (column_width - given_width) * (two ? 2 : 1);
  int bottom = y;
  for (int column = 0; column < (two ? 2 : 1); ++column) {
    const size_t first = column == 0 ? 0 : split;
    const size_t last = column == 0 ? split : rows.size();
    const int left = kMargin + column * (column_width + 2 * kGap);
    const int right = left + column_width;
    // Labels of a column share one width: the widest text, at most half the column.
    int label_width = 0;
    int used = 0;
    int growing = 0;
    for (size_t i = first; i < last; ++i) {
      const LayoutRow& row = rows[i];
      const std::string& text = row.label != nullptr ? row.label->GetWindowText() : row.field->label_text();
      // A radio button's circle takes room before its text.
      const int mark = row.label != nullptr && row.label->kind() == ControlKind::kRadio ? 12 : 0;
      if ((row.label != nullptr || row.own_label) && !row.grows) {
        label_width = std::max(label_width, LabelUnits(text) + mark);
      }
      used += row.height + kGap;
      growing += row.grows ? 1 : 0;
    }
    // The width is at least 40 units and at most the larger of half the column and what leaves the
    // field 40 units. A column of 180 allows labels up to 140, one of 60 allows 30. A longer label
    // is shortened with dots when its widget is made.
    label_width = std::min(std::max(label_width, 40), std::max(column_width / 2, column_width - kLeastField));
    // The height left over in this column is shared equally by its lists: room for 200 with 100
    // used gives two lists 50 units more each. A list grows by 160 at most, and when the rows are
    // already too tall nothing is added.
    const int spare = growing > 0 ? std::max(0, room - used) / growing : 0;
    int row_y = y;
    for (size_t i = first; i < last; ++i) {
      LayoutRow& row = rows[i];
      int height = row.height + (row.grows ? std::min(spare, 160) : 0);
      const bool labelled = row.label != nullptr || row.own_label;
      // A list's label stands above it; other fields have theirs at the left.
      const bool above = labelled && row.grows;
      const int field_left = labelled && !above ? left + label_width : left;
      const int field_top = above ? row_y + 11 : row_y;
      // The label takes 11 units off the top of the list's share, so the row as a whole stays the
      // same: a height of 50 becomes a label and a list of 39. The list keeps at least 20.
      if (above) height = std::max(height - 11, 20);
      row.field->SetClientRect(RECT{DuX(field_left), DuY(field_top), DuX(right), DuY(field_top + height)});
      if (labelled) {
        const RECT label = above ? RECT{DuX(left), DuY(row_y), DuX(right), DuY(row_y + 10)}
                                 : RECT{DuX(left), DuY(row_y + 1), DuX(field_left - 2), DuY(row_y + 11)};
        // Set for a separate TEXT control as well. CreateWidget makes no second label in that
        // case, because the field was chosen for having no label text of its own.
        row.field->m_hasLabel = true;
        row.field->m_labelRect = label;
        if (row.label != nullptr) row.label->SetClientRect(label);
      }
      row_y = field_top + height + kGap;
    }
    bottom = std::max(bottom, row_y);
  }

  // The buttons.
  const int width = cx + widened;
  // The last row has left a gap behind in bottom, which is replaced here by the margin. The dialog
  // can grow past the template's height, but it does not shrink below it.
  int height = std::max(cy, bottom - kGap + kMargin);
  if (button_column) {
    int by = kMargin;
    const int x = width - kMargin - kButtonWidth;
    for (CDialogItem* item : buttons) {
      item->SetClientRect(RECT{DuX(x), DuY(by), DuX(x + kButtonWidth), DuY(by + kButtonHeight)});
      by += kButtonHeight + kGap;
    }
    height = std::max(height, by - kGap + kMargin);
  } else if (!buttons.empty()) {
    // The buttons sit at the template's lower edge, or below the last row when the rows reach
    // further down.
    const int button_y = std::max(bottom, cy - kMargin - kButtonHeight);
    int x = width - kMargin - row_width;
    for (CDialogItem* item : buttons) {
      item->SetClientRect(RECT{DuX(x), DuY(button_y), DuX(x + kButtonWidth), DuY(button_y + kButtonHeight)});
      x += kButtonWidth + kGap;
    }
    height = std::max(height, button_y + kButtonHeight + kMargin);
  }
  // From here on sizes are in pixels. Controls placed by the program widen the dialog where they
  // reach beyond the computed size, with a margin beyond them.
  m_width = std::max(DuX(width), placed_right + DuX(kMargin));
  m_height = std::max(DuY(height), placed_bottom + DuY(kMargin));
}

void CDialog::BuildWx() {
  // A dialog with a host, such as a page inside another window, becomes a plain panel. It gets no
  // frame and none of the handlers below for painting, closing and keys.
  if (m_wxHost != nullptr) {
    auto* panel = new wxPanel(m_wxHost, wxID_ANY, wxDefaultPosition, wxSize(m_width, m_height));
    AttachWx(panel);
    for (auto& item : m_items) item->CreateWidget(panel);
    LinkLabels();
    return;
  }
  // A modal dialog without a parent belongs to the main window, so that it
  // stays in front of it.
  CWnd* owner = m_pParent;
  if (owner == nullptr && m_modal && AfxGetApp() != nullptr) owner = AfxGetApp()->m_pMainWnd;
  wxWindow* parent = owner != nullptr ? owner->GetWxWindow() : nullptr;
  long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;
  auto* dialog = new wxDialog();
  // The extra style has to be set before Create, as the toolkit reads it while making the window.
  // That is why the dialog is constructed empty and created in a second step.
  if ((m_exStyle & WS_EX_CONTEXTHELP) != 0) dialog->SetExtraStyle(wxDIALOG_EX_CONTEXTHELP);
  dialog->Create(parent, wxID_ANY, ToWx(m_text), wxDefaultPosition, wxDefaultSize, style);
  dialog->SetClientSize(m_width, m_height);
  AttachWx(dialog);
  const HWND handle = m_hWnd;
  // What the dialog draws itself goes under its controls (WM_PAINT).
  dialog->Bind(wxEVT_PAINT, [handle, dialog](wxPaintEvent&) {
    wxPaintDC dc(dialog);
    auto* cr = static_cast<cairo_t*>(dc.GetHandle());
    const wxSize size = dialog->GetClientSize();
    if (cr == nullptr || size.x <= 0 || size.y <= 0) return;
    double x = 0;
    double y = 0;
    cairo_user_to_device(cr, &x, &y);
    cairo_surface_t* sub = cairo_surface_create_for_rectangle(cairo_get_target(cr), x, y, size.x, size.y);
    if (cairo_surface_status(sub) == CAIRO_STATUS_SUCCESS) {
      if (std::unique_ptr<gdi::Dc> paint = gdi::Dc::CreateForSurface(sub, size.x, size.y)) {
        PaintWindow(handle, paint.get());
      }
    }
    cairo_surface_destroy(sub);
  });
  // A parent that goes first takes the dialog's window with it.
  dialog->Bind(wxEVT_DESTROY, [handle, dialog](wxWindowDestroyEvent& event) {
    event.Skip();
    auto* self = static_cast<CDialog*>(CWnd::FromHandle(handle));
    // Destroy events of child windows travel up to the dialog as well, so the source is compared.
    // If the object already holds another window or none, there is nothing to let go. The pointers
    // are just dropped, since the toolkit is destroying these windows itself.
    if (self == nullptr || event.GetEventObject() != dialog || self->m_pWx != dialog) return;
    for (auto& item : self->m_items) {
      item->m_widget = nullptr;
      item->m_label = nullptr;
      item->DetachWxWindow();
    }
    self->DetachWxWindow();
  });
  dialog->Bind(wxEVT_CLOSE_WINDOW, [handle](wxCloseEvent& event) {
    auto* self = static_cast<CDialog*>(CWnd::FromHandle(handle));
    // A close that cannot be refused is passed on to the toolkit. Any other is stopped and turned
    // into OnCancel, so that a dialog which overrides OnCancel can stay open.
    if (self == nullptr || !event.CanVeto()) {
      event.Skip();
      return;
    }
    event.Veto();
    self->OnCancel();
  });
  dialog->Bind(wxEVT_CHAR_HOOK, [handle](wxKeyEvent& event) {
    auto* self = static_cast<CDialog*>(CWnd::FromHandle(handle));
    if (self != nullptr && event.GetKeyCode() == WXK_F1) {
      self->UserPressF1();
      return;
    }
    if (self != nullptr && (event.GetKeyCode() == WXK_RETURN || event.GetKeyCode() == WXK_NUMPAD_ENTER)) {
      // The dialog (or a page's sheet) may turn Return into another key.
      MSG msg;
      msg.message = WM_KEYDOWN;
      msg.wParam = static_cast<WPARAM>(VK_RETURN);
      // There are three outcomes. A key that was handled ends here; one changed into Tab moves the
      // focus; and Return left unchanged goes on to the toolkit, which presses the default button.
      // This handler runs before the focused control sees the key.
      if (self->TranslateKey(&msg)) return;
      if (msg.wParam == static_cast<WPARAM>(VK_TAB)) {
        self->FocusNextControl();
        return;
      }
    }
    if (self != nullptr && event.GetKeyCode() == WXK_ESCAPE) {
      self->OnCancel();
      return;
    }
    event.Skip();
  });
  // A picture that only holds a place for what the dialog paints shows its
  // template text as the tooltip there.
  dialog->Bind(wxEVT_MOTION, [handle, dialog](wxMouseEvent& event) {
    event.Skip();
    auto* self = static_cast<CDialog*>(CWnd::FromHandle(handle));
    if (self == nullptr) return;
    const POINT at{event.GetX(), event.GetY()};
    std::string tip;
    for (auto& item : self->m_items) {
      const RECT r = item->client_rect();
      // Such a picture has no widget, so mouse movement over it arrives at the dialog. The tooltip
      // is set again only when its text changes, as this runs for each movement.
      if (item->kind() == ControlKind::kPicture && item->m_bitmap == 0 && PtInRect(&r, at))
        tip = item->GetWindowText();
    }
    if (tip.empty()) {
      dialog->UnsetToolTip();
    } else if (dialog->GetToolTipText() != ToWx(tip)) {
      dialog->SetToolTip(ToWx(tip));
    }
  });
  for (auto& item : m_items) item->CreateWidget(dialog);
  LinkLabels();
}

// Each label's mnemonic goes to its field: a field's own label, or a TEXT
// control's to the next control in tab order that takes the focus.
void CDialog::LinkLabels() {
  // Runs after the widgets have been made, because a TEXT control links forward to a control later
  // in the order. Pictures and further texts are passed over, and the first control of another
  // kind ends the search, even if it has no widget.
  for (size_t i = 0; i < m_items.size(); ++i) {
    CDialogItem* item = m_items[i].get();
    if (item->m_label != nullptr) LinkMnemonic(item->m_label, item->m_widget);
    if (item->kind() != ControlKind::kText || item->GetWindowText().find('&') == std::string::npos) continue;
    for (size_t j = i + 1; j < m_items.size(); ++j) {
      const ControlKind kind = m_items[j]->kind();
      if (kind == ControlKind::kText || kind == ControlKind::kPicture) continue;
      LinkMnemonic(item->m_widget, m_items[j]->m_widget);
      break;
    }
  }
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::OnOK() {
  // When a check fails the dialog stays open: UpdateData has shown the message and moved the focus
  // to the field by then. An override should call this last, since for a modeless dialog EndDialog
  // may delete the object.
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
  // The program's own handlers come first, so a handler for IDOK or IDCANCEL replaces the default
  // one below.
  if (CWnd::OnCommand(wParam, lParam)) return TRUE;
  if (HIWORD(wParam) != BN_CLICKED) return FALSE;
  if (LOWORD(wParam) == IDOK) {
    OnOK();
    return TRUE;
  }
  if (LOWORD(wParam) == IDCANCEL) {
    OnCancel();
    return TRUE;
  }
  return FALSE;
}

BOOL CDialog::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  return CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// Returns -1 when the dialog could not be built, and otherwise the value given to EndDialog.
// EndDialog only records the result and ends the loop; the window is destroyed here, after the
// loop has returned.
int CDialog::DoModal() {
  m_modal = TRUE;
  if (!Build()) {
    m_modal = FALSE;
    return -1;
  }
  std::function<void(CDialog*)> script;
  // Taken after Build, so a dialog that fails to open leaves the queue untouched. A modal dialog
  // that opens during this one's WM_INITDIALOG comes first and takes the front entry.
  if (!Script().empty()) {
    script = std::move(Script().front());
    Script().pop_front();
  }
  auto* dialog = static_cast<wxDialog*>(m_pWx);
  if (dialog != nullptr) {
    const HWND handle = m_hWnd;
    if (script) {
      // ShowModal does not return until the dialog ends, so the callback is queued to run inside
      // its event loop. It finds the dialog by handle, in case that is gone by then, and a
      // callback that leaves the dialog open has it closed with Cancel.
      dialog->CallAfter([handle, script] {
        auto* self = static_cast<CDialog*>(CWnd::FromHandle(handle));
        if (self == nullptr) return;
        script(self);
        if (!self->m_ended) self->EndDialog(IDCANCEL);
      });
    }
    // If the program ended the dialog while it was being built, the loop is not entered. EndDialog
    // has been called already, and nothing would be left to end the loop.
    if (!m_ended) dialog->ShowModal();
  } else {
    // A close request from outside ends the dialog as its Cancel would.
    ModalRun run([this] {
      OnCancel();
      if (!m_ended) EndDialog(IDCANCEL);
    });
    if (script) script(this);
    // Without a display no user can close the dialog. It runs its callback, if there is one, and
    // then counts as cancelled unless the callback has ended it.
    if (!m_ended) EndDialog(IDCANCEL);
  }
  DestroyWindow();
  m_modal = FALSE;
  return m_result;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
  m_nIDTemplate = nIDTemplate;
  if (pParentWnd != nullptr) m_pParent = pParentWnd;
  m_modal = FALSE;
  if (!Build()) return FALSE;
  ShowWindow(SW_SHOWNORMAL);
  return TRUE;
}

void CDialog::EndDialog(int nResult) {
  m_result = nResult;
  m_ended = true;
  if (!m_modal) {
    DestroyWindow();  // may delete this
    return;
  }
  // The cast fails for a panel in a host and for a dialog without a window. Before ShowModal has
  // started there is no loop to end, and m_ended set above tells DoModal not to start one.
  if (auto* dialog = dynamic_cast<wxDialog*>(m_pWx); dialog != nullptr && dialog->IsModal())
    dialog->EndModal(nResult);
}

BOOL CDialog::DestroyWindow() {
  if (!m_created) return FALSE;
  // Cleared before anything else, so a second call, or one made from a handler during the
  // destruction, returns FALSE and does not take things apart twice.
  m_created = FALSE;
  // The message goes through the free SendMessage, so replacement procedures get their chance to
  // clean up. It has to be sent before ReleaseItems, which erases those procedures along with the
  // controls.
  for (auto& item : m_items) kro::ui::SendMessage(item->m_hWnd, WM_NCDESTROY, 0, 0);
  ReleaseItems();
  Procs().erase(m_hWnd);
  Props().erase(m_hWnd);
  if (m_wxHost != nullptr) {
    DetachWxWindow();  // the host's window takes it
  } else {
    if (m_pWx != nullptr) m_pWx->Hide();  // gone from the screen now, deleted at idle time
    DestroyWx();
  }
  m_visible = FALSE;
  PostNcDestroy();  // the last use of this object
  return TRUE;
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
  // One run of DoDataExchange serves both directions, chosen by the flag. When a check fails the
  // exception skips the rest: fields already read keep their new values, later ones keep the old.
  // The last control prepared gets the focus, so the user sees which field to correct.
  CDataExchange dx(this, bSaveAndValidate);
  try {
    DoDataExchange(&dx);
  } catch (const ExchangeFailed&) {
    if (CDialogItem* item = GetDlgItem(dx.m_idLastControl)) GotoDlgCtrl(item);
    return FALSE;
  }
  return TRUE;
}

CDialogItem* CDialog::GetDlgItem(int nID) const {
  for (const auto& item : m_items) {
    if (static_cast<int>(item->GetDlgCtrlID()) == nID) return item.get();
  }
  return nullptr;
}

std::vector<CDialogItem*> CDialog::items() const {
  std::vector<CDialogItem*> list;
  for (const auto& item : m_items) list.push_back(item.get());
  return list;
}

CDialogItem* CDialog::CreateItem(ControlKind kind, UINT id, LPCSTR text, DWORD style) {
  // Adds a control to a dialog that may already be open. The description is needed just for the
  // constructor, which copies the text. The new control comes last in tab order.
  const ResDialogControl res{kind, id, text, style, 0, 0, 0, nullptr, 0};
  m_items.push_back(std::make_unique<CDialogItem>(this, res));
  CDialogItem* item = m_items.back().get();
  // One more control can change the columns and the size of the dialog, so the layout is done
  // again as a whole. In an open dialog the window and the existing widgets are then moved to
  // match before the new widget is made.
  Layout();
  if (auto* dialog = dynamic_cast<wxDialog*>(m_pWx)) {
    dialog->SetClientSize(m_width, m_height);
    for (auto& other : m_items) {
      if (other->widget() != nullptr)
        other->widget()->SetSize(wxRect(other->client_rect().left, other->client_rect().top,
                                        other->client_rect().right - other->client_rect().left,
                                        other->client_rect().bottom - other->client_rect().top));
    }
    item->CreateWidget(dialog);
  }
  return item;
}

void CDialog::SetDlgItemText(int nID, LPCSTR text) {
  if (CDialogItem* item = GetDlgItem(nID)) item->SetWindowText(text);
}

std::string CDialog::GetDlgItemText(int nID) const {
  CDialogItem* item = GetDlgItem(nID);
  return item != nullptr ? item->GetWindowText() : std::string();
}

void CDialog::CheckDlgButton(int nID, UINT nCheck) {
  if (CDialogItem* item = GetDlgItem(nID)) item->SetCheck(static_cast<int>(nCheck));
}

UINT CDialog::IsDlgButtonChecked(int nID) const {
  CDialogItem* item = GetDlgItem(nID);
  return item != nullptr ? static_cast<UINT>(item->GetCheck()) : 0;
}

void CDialog::CheckRadioButton(int nIDFirst, int nIDLast, int nIDCheck) {
  // The group of the checked button: from the button with WS_GROUP (or the
  // first of a run of radio buttons) to the next group.
  size_t at = m_items.size();
  for (size_t i = 0; i < m_items.size(); ++i) {
    if (static_cast<int>(m_items[i]->GetDlgCtrlID()) == nIDCheck) at = i;
  }
  // When no control has the number to be checked, the whole range is cleared and nothing is
  // selected.
  if (at == m_items.size()) {
    for (auto& item : m_items) {
      const int id = static_cast<int>(item->GetDlgCtrlID());
      if (id >= nIDFirst && id <= nIDLast) item->SetCheck(BST_UNCHECKED);
    }
    return;
  }
  // Steps back from the button to the start of its group. It stops at a button that carries
  // WS_GROUP itself, or when the control before it is no radio button.
  size_t first = at;
  while (first > 0 && (m_items[first]->style() & WS_GROUP) == 0 &&
         m_items[first - 1]->kind() == ControlKind::kRadio) {
    --first;
  }
  for (size_t i = first; i < m_items.size(); ++i) {
    if (i > first && ((m_items[i]->style() & WS_GROUP) != 0 || m_items[i]->kind() != ControlKind::kRadio))
      break;
    const int id = static_cast<int>(m_items[i]->GetDlgCtrlID());
    // Equal first and last numbers stand for the whole group, which is how a click uses this. With
    // buttons 10, 11 and 12, a call with (11, 11, 11) checks 11 and clears 10 and 12, while (10,
    // 11, 11) leaves 12 as it is.
    const bool in_range = (id >= nIDFirst && id <= nIDLast) || nIDFirst == nIDLast;
    if (in_range) m_items[i]->SetCheck(id == nIDCheck ? BST_CHECKED : BST_UNCHECKED);
  }
}

int CDialog::GetCheckedRadioButton(int nIDFirst, int nIDLast) const {
  for (const auto& item : m_items) {
    const int id = static_cast<int>(item->GetDlgCtrlID());
    if (id >= nIDFirst && id <= nIDLast && item->kind() == ControlKind::kRadio &&
        item->GetCheck() == BST_CHECKED) {
      return id;
    }
  }
  return 0;
}

void CDialog::GotoDlgCtrl(CWnd* control) {
  if (control != nullptr) control->SetFocus();
}

BOOL CDialog::ModifyStyleEx(DWORD remove, DWORD add) {
  const DWORD old = m_exStyle;
  // Bits named in both arguments end up set, because the adding comes last. SetWindowLongPtr
  // depends on that order to replace the style.
  m_exStyle = (m_exStyle & ~remove) | add;
  if (m_pWx != nullptr && ((old ^ m_exStyle) & WS_EX_CONTEXTHELP) != 0) {
    // GTK has no caption help button: "?" mode is the dialog's help key.
    m_pWx->SetExtraStyle((m_exStyle & WS_EX_CONTEXTHELP) != 0 ? wxDIALOG_EX_CONTEXTHELP : 0);
  }
  return old != m_exStyle;
}

POINT CDialog::ScreenOrigin() const {
  if (m_pWx != nullptr) {
    const wxPoint origin = m_pWx->ClientToScreen(wxPoint(0, 0));
    return POINT{origin.x, origin.y};
  }
  return POINT{kHeadlessOrigin, kHeadlessOrigin};
}

void CDialog::SendHelp(CDialogItem* item, POINT at) {
  HELPINFO info;
  info.iContextType = HELPINFO_WINDOW;
  info.iCtrlId = static_cast<int>(item->GetDlgCtrlID());
  info.hItemHandle = item->m_hWnd;
  info.dwContextId = item->help_id();
  info.MousePos = at;
  // The message goes to the control first and reaches the dialog through
  // CDialogItem::DefWindowProc if the control does not handle it. The record lives on this stack,
  // so a handler must not keep the pointer.
  kro::ui::SendMessage(item->m_hWnd, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
}

// TRUE means that the key is used up. On FALSE the message may still have been rewritten, Return
// into Tab for instance, so callers have to look at wParam again instead of the key they sent. A
// page asks itself first and then its sheet.
BOOL CDialog::TranslateKey(MSG* msg) {
  if (PreTranslateMessage(msg)) return TRUE;
  if (auto* page = dynamic_cast<CPropertyPage*>(this); page != nullptr && page->GetSheet() != nullptr)
    return page->GetSheet()->PreTranslateMessage(msg);
  return FALSE;
}

void CDialog::UserPressKey(UINT vk) {
  MSG msg;
  msg.message = WM_KEYDOWN;
  msg.wParam = vk;
  if (TranslateKey(&msg)) return;
  if (msg.wParam == static_cast<WPARAM>(VK_RETURN)) {
    // Return left as it is presses the default button: a page's sheet's OK.
    if (auto* page = dynamic_cast<CPropertyPage*>(this); page != nullptr && page->GetSheet() != nullptr)
      page->GetSheet()->UserClick(IDOK);
    return;
  }
  if (msg.wParam != static_cast<WPARAM>(VK_TAB)) return;
  FocusNextControl();
}

void CDialog::FocusNextControl() {
  if (m_items.empty()) return;
  // The control with the focus: the toolkit's on wx, the layer's headless.
  wxWindow* native = CurrentToolkit() == GuiToolkit::kWx ? wxWindow::FindFocus() : nullptr;
  CWnd* focus = CWnd::GetFocus();
  size_t at = m_items.size();
  for (size_t i = 0; i < m_items.size(); ++i) {
    const bool has = native != nullptr ? m_items[i]->widget() == native : m_items[i].get() == focus;
    if (has) at = i;
  }
  // With no control in focus the search starts from the last one, so that the first step wraps
  // round to index 0. With three controls and the second in focus the order is 2, 0, 1, and the
  // current control is tried last.
  const size_t from = at < m_items.size() ? at : m_items.size() - 1;
  for (size_t k = 1; k <= m_items.size(); ++k) {
    CDialogItem* next = m_items[(from + k) % m_items.size()].get();
    if (next->kind() == ControlKind::kText || next->kind() == ControlKind::kPicture ||
        !next->IsWindowEnabled())
      continue;
    // The control being left is told before the focus moves, so that its handler can still read
    // and check the field. With no control in focus there is nobody to tell.
    if (at < m_items.size()) m_items[at]->UserLeave();
    next->SetFocus();
    if (next->widget() != nullptr) next->widget()->SetFocus();
    return;
  }
}

void CDialog::UserPressF1() {
  CWnd* focus = CWnd::GetFocus();
  for (auto& item : m_items) {
    if (item.get() == focus) {
      RECT rect;
      item->GetWindowRect(&rect);
      // Help from the keyboard has no mouse position, so the top left corner of the control stands
      // in for it. If the focus is on none of the dialog's controls, nothing is sent.
      return SendHelp(item.get(), POINT{rect.left, rect.top});
    }
  }
}

void CDialog::UserHelpClick(int nID) {
  if (CDialogItem* item = GetDlgItem(nID)) {
    RECT rect;
    item->GetWindowRect(&rect);
    SendHelp(item, POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2});
  }
}

void CDialog::UserRightClick(int nID) {
  CDialogItem* item = GetDlgItem(nID);
  if (item == nullptr) return;
  RECT rect;
  item->GetWindowRect(&rect);
  const LONG x = (rect.left + rect.right) / 2;
  const LONG y = (rect.top + rect.bottom) / 2;
  // The dialog gets the message with the control's handle in wParam, and with the middle of the
  // control as the screen position, packed into 16 bits for each coordinate. UserRightClickAt
  // passes the dialog's own handle instead, which tells a click on the background from one on a
  // control.
  SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(item->m_hWnd),
              MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
}

void CDialog::UserRightClickAt(POINT screen) {
  SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_hWnd),
              MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y)));
}

// ---- data exchange ----------------------------------------------------------

CDialogItem* CDataExchange::PrepareCtrl(int nID) {
  // Remembered before the lookup, because UpdateData focuses this control when a check fails. The
  // DDV functions do not name a control, so each has to follow directly after the DDX call for its
  // field.
  m_idLastControl = nID;
  return m_pDlgWnd->GetDlgItem(nID);
}

void CDataExchange::Fail() { throw ExchangeFailed{}; }

void DDX_Text(CDataExchange* pDX, int nIDC, std::string& value) {
  CDialogItem* item = pDX->PrepareCtrl(nIDC);
  if (item == nullptr) return;
  if (pDX->m_bSaveAndValidate) {
    value = item->GetWindowText();
  } else {
    item->SetWindowText(value.c_str());
  }
}

namespace {
// Shared by the signed and unsigned forms. It works in long long, which holds the whole range of
// both, and narrows only after the range check. The bounds also choose the message: with a lowest
// value of 0 it asks for a positive number.
template <class T>
void ExchangeNumber(CDataExchange* pDX, int nIDC, T& value, long long low, long long high) {
  CDialogItem* item = pDX->PrepareCtrl(nIDC);
  if (item == nullptr) return;
  if (!pDX->m_bSaveAndValidate) {
    item->SetWindowText(std::to_string(value).c_str());
    return;
  }
  const std::string text = item->GetWindowText();
  const char* start = text.c_str();
  while (*start == ' ') ++start;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an older error would
  // otherwise make a good number fail.
  errno = 0;
  const long long parsed = std::strtoll(start, &end, 10);
  while (end != nullptr && *end == ' ') ++end;
  // Refuses an empty or blank field, text after the number such as "12a", and numbers that are too
  // large. Spaces round the number are accepted. "-3" parses, but falls below the lowest value of
  // an unsigned field.
  if (*start == '\0' || end == nullptr || *end != '\0' || errno != 0 || parsed < low || parsed > high) {
    ShowExchangePrompt(pDX,
                       low < 0 ? "Please enter a whole number." : "Please enter a positive whole number.");
  }
  // Reached only with a valid number, because the prompt above throws. After a refused entry the
  // variable keeps its old value.
  value = static_cast<T>(parsed);
}
}  // namespace

void DDX_Text(CDataExchange* pDX, int nIDC, int& value) {
  ExchangeNumber(pDX, nIDC, value, INT32_MIN, INT32_MAX);
}
void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value) { ExchangeNumber(pDX, nIDC, value, 0, UINT32_MAX); }

void DDX_Check(CDataExchange* pDX, int nIDC, int& value) {
  CDialogItem* item = pDX->PrepareCtrl(nIDC);
  if (item == nullptr) return;
  if (pDX->m_bSaveAndValidate) {
    value = item->GetCheck();
  } else {
    item->SetCheck(value);
  }
}

// The value is the position within the group, counted from the button nIDC, which has to be the
// group's first. With the second of three checked it is 1, and with none checked -1. In the other
// direction -1 clears them all. The group ends at the next WS_GROUP or at a control that is no
// radio button.
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value) {
  CDialogItem* first = pDX->PrepareCtrl(nIDC);
  if (first == nullptr) return;
  std::vector<CDialogItem*> list = pDX->m_pDlgWnd->items();
  auto at = std::find(list.begin(), list.end(), first);
  if (pDX->m_bSaveAndValidate) value = -1;
  int index = 0;
  for (auto it = at; it != list.end(); ++it, ++index) {
    if (it != at && ((*it)->style() & WS_GROUP) != 0) break;
    if ((*it)->kind() != ControlKind::kRadio) break;
    if (pDX->m_bSaveAndValidate) {
      if ((*it)->GetCheck() == BST_CHECKED) value = index;
    } else {
      (*it)->SetCheck(index == value ? BST_CHECKED : BST_UNCHECKED);
    }
  }
}

void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index) {
  CDialogItem* item = pDX->PrepareCtrl(nIDC);
  if (item == nullptr) return;
  if (pDX->m_bSaveAndValidate) {
    index = item->GetCurSel();
  } else {
    item->SetCurSel(index);
  }
}

void DDX_CBString(CDataExchange* pDX, int nIDC, std::string& value) {
  CDialogItem* item = pDX->PrepareCtrl(nIDC);
  if (item == nullptr) return;
  if (pDX->m_bSaveAndValidate) {
    value = item->GetWindowText();
  } else {
    // A value that matches a row, whatever its case, selects that row, and the field then shows
    // the row's spelling. Any other value is set as plain text, which a combo box with an edit
    // field can hold.
    const int found = item->FindStringExact(-1, value.c_str());
    if (found != LB_ERR) {
      item->SetCurSel(found);
    } else {
      item->SetWindowText(value.c_str());
    }
  }
}

// List and combo boxes keep their selection in the same item member, so one exchange serves both.
void DDX_LBIndex(CDataExchange* pDX, int nIDC, int& index) { DDX_CBIndex(pDX, nIDC, index); }

void DDX_Slider(CDataExchange* pDX, int nIDC, int& value) {
  CDialogItem* item = pDX->PrepareCtrl(nIDC);
  if (item == nullptr) return;
  if (pDX->m_bSaveAndValidate) {
    value = item->GetPos();
  } else {
    item->SetPos(value);
  }
}

// Runs the same way in both directions. The dialog owns the control, so the pointer is good until
// its items are released, and it is null when there is no such control.
void DDX_Control(CDataExchange* pDX, int nIDC, CDialogItem*& control) { control = pDX->PrepareCtrl(nIDC); }

// Checks only while saving, after the DDX call has stored the value, so a value that is too long
// is already in the variable when the prompt appears. UpdateData returning FALSE is what tells the
// caller not to use it.
void DDV_MaxChars(CDataExchange* pDX, const std::string& value, int nChars) {
  if (pDX->m_bSaveAndValidate && static_cast<int>(value.size()) > nChars) {
    ShowExchangePrompt(pDX, "Please enter no more than " + std::to_string(nChars) + " characters.");
  }
}

// Both bounds are allowed: with 1 to 10, the value 10 passes and 11 brings up the prompt.
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal) {
  if (pDX->m_bSaveAndValidate && (value < minVal || value > maxVal)) {
    ShowExchangePrompt(
        pDX, "Please enter a number from " + std::to_string(minVal) + " to " + std::to_string(maxVal) + ".");
  }
}

// A separate form for unsigned values, as those above the largest int would turn negative in the
// signed comparison.
void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minVal, UINT maxVal) {
  if (pDX->m_bSaveAndValidate && (value < minVal || value > maxVal)) {
    ShowExchangePrompt(
        pDX, "Please enter a number from " + std::to_string(minVal) + " to " + std::to_string(maxVal) + ".");
  }
}

}  // namespace kro::ui
