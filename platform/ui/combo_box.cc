// The combo box over wxComboBox (wxOwnerDrawnComboBox when its owner draws the items) or as data.
#include "platform/ui/combo_box.h"

#include <strings.h>

#include <cairo.h>
#include <wx/combobox.h>
#include <wx/dc.h>
#include <wx/odcombo.h>

#include <cstring>
#include <memory>

#include "platform/ui/wx_start.h"
#include "platform/win/codepage.h"

namespace kro::ui {
namespace {

// Keeps items, selection and text as plain data and mirrors changes to a toolkit control when
// there is one, so the same calls work headless. Text is held in Windows-1252 and converted at the
// toolkit's edge. Events bound in Create come back as changes to that data, and Notify reports
// them to the owner as WM_COMMAND; UserSelect and UserType follow the same path without a control.
wxString ToWx(const std::string& text) { return wxString::FromUTF8(win::Cp1252ToUtf8(text)); }
std::string FromWx(const wxString& text) { return win::Utf8ToCp1252(text.utf8_string()); }

// A box whose items its CComboBox draws, on the toolkit's cairo context.
class DrawnBox : public wxOwnerDrawnComboBox {
 public:
  // Holds the handle instead of a pointer and looks the CComboBox up at each call, so a failed
  // lookup draws nothing.
  DrawnBox(wxWindow* parent, HWND handle) : wxOwnerDrawnComboBox(parent, wxID_ANY), handle_(handle) {}
  void OnDrawItem(wxDC& dc, const wxRect& rect, int item, int flags) const override {
    auto* combo = dynamic_cast<CComboBox*>(CWnd::FromHandle(handle_));
    auto* cr = static_cast<cairo_t*>(dc.GetHandle());
    if (combo == nullptr || cr == nullptr || rect.width <= 0 || rect.height <= 0) return;
    double x = rect.x, y = rect.y;
    // The sub-surface is placed in device coordinates while rect is in the context's own: with the
    // context moved down by 40, y = 20 becomes 60.
    cairo_user_to_device(cr, &x, &y);
    cairo_surface_t* sub =
        cairo_surface_create_for_rectangle(cairo_get_target(cr), x, y, rect.width, rect.height);
    if (cairo_surface_status(sub) == CAIRO_STATUS_SUCCESS) {
      // The inner scope ends the Dc before the surface under it is released.
      if (std::unique_ptr<gdi::Dc> out = gdi::Dc::CreateForSurface(sub, rect.width, rect.height)) {
        // The closed box's own field is drawn as item -1, which tells it from a row of the list.
        const bool control = (flags & wxODCB_PAINTING_CONTROL) != 0;
        combo->DrawItem(out.get(), {0, 0, rect.width, rect.height}, control ? -1 : item,
                        (flags & wxODCB_PAINTING_SELECTED) != 0, false);
      }
    }
    cairo_surface_destroy(sub);
  }
  wxCoord OnMeasureItem(size_t) const override {
    auto* combo = dynamic_cast<CComboBox*>(CWnd::FromHandle(handle_));
    return combo != nullptr ? combo->item_height() : 16;
  }

 private:
  HWND handle_;
};

// The cast of a null window gives null, so callers need no separate test for headless use.
wxItemContainer* ItemsOf(wxWindow* w) { return dynamic_cast<wxItemContainer*>(w); }
wxTextEntry* EntryOf(wxWindow* w) { return dynamic_cast<wxTextEntry*>(w); }

}  // namespace

IMPLEMENT_DYNAMIC(CComboBox, CWnd)

BOOL CComboBox::Create(UINT nID, CWnd* pNotify, CWnd* pParent) {
  SetDlgCtrlID(nID);
  notify_ = pNotify;
  SetParent(pParent != nullptr ? pParent : pNotify);
  wxWindow* parent = pParent != nullptr   ? pParent->GetWxWindow()
                     : pNotify != nullptr ? pNotify->GetWxWindow()
                                          : nullptr;
  // Id, owner and parent are already set here, so a box without a control still notifies.
  if (CurrentToolkit() != GuiToolkit::kWx || parent == nullptr) return TRUE;
  // The kind of control is fixed here; drawer_ has to be set before Create for the owner to draw
  // the items.
  wxWindow* box =
      drawer_ ? static_cast<wxWindow*>(new DrawnBox(parent, m_hWnd)) : new wxComboBox(parent, wxID_ANY);
  AttachWx(box);
  box->Bind(wxEVT_COMBOBOX, [box](wxCommandEvent& event) {
    if (auto* combo = dynamic_cast<CComboBox*>(CWnd::FromHandle(HandleOfWxWindow(box)))) {
      combo->UserSelect(event.GetSelection());
    }
  });
  auto self = [box]() { return dynamic_cast<CComboBox*>(CWnd::FromHandle(HandleOfWxWindow(box))); };
  box->Bind(wxEVT_SET_FOCUS, [self](wxFocusEvent& event) {
    event.Skip();
    // Brings the program's focus in line with the toolkit's; the test keeps SetFocus from being
    // called again once this box has it.
    if (CComboBox* combo = self(); combo != nullptr && CWnd::GetFocus() != combo) combo->SetFocus();
  });
  box->Bind(wxEVT_COMBOBOX_DROPDOWN, [self](wxCommandEvent&) {
    // ShowDropDown sets dropped_ before it opens the list, so an event caused by that call does
    // not notify twice.
    if (CComboBox* combo = self(); combo != nullptr && !combo->dropped_) {
      combo->dropped_ = true;
      combo->Notify(CBN_DROPDOWN);
    }
  });
  // GTK closes the list before it reports the item chosen there; the
  // owner hears of the close after the choice, as CBN_SELCHANGE comes
  // before CBN_CLOSEUP (the box's new text is what the owner then reads).
  box->Bind(wxEVT_COMBOBOX_CLOSEUP, [self, box](wxCommandEvent&) {
    box->CallAfter([self] {
      // dropped_ is tested when the delayed call runs; a close through ShowDropDown has cleared it
      // by then and was already reported.
      if (CComboBox* combo = self(); combo != nullptr && combo->dropped_) {
        combo->dropped_ = false;
        combo->Notify(CBN_CLOSEUP);
      }
    });
  });
  box->Bind(wxEVT_KEY_DOWN, [self](wxKeyEvent& event) {
    CComboBox* combo = self();
    const int code = event.GetKeyCode();
    UINT key = 0;
    if (code == WXK_TAB) key = 0x09;
    if (code == WXK_RETURN || code == WXK_NUMPAD_ENTER) key = 0x0D;
    if (code == WXK_UP) key = 0x26;
    if (code == WXK_DOWN) key = 0x28;
    // A key the handler takes is not skipped, which keeps the toolkit from acting on it too; keys
    // outside the table above go straight to the toolkit.
    if (combo == nullptr || key == 0 || !combo->UserKey(key, event.AltDown(), event.ControlDown()))
      event.Skip();
  });
  box->Bind(wxEVT_TEXT, [box](wxCommandEvent& event) {
    auto* combo = dynamic_cast<CComboBox*>(CWnd::FromHandle(HandleOfWxWindow(box)));
    if (combo == nullptr) return;
    const std::string text = FromWx(event.GetString());
    // SetCurSel stores m_text before it touches the control, so a text event from that change
    // compares equal here.
    if (text == combo->GetWindowText()) return;  // our own change
    combo->m_text = text;
    combo->Notify(CBN_EDITCHANGE);
  });
  return TRUE;
}

int CComboBox::AddString(LPCSTR lpszString) {
  items_.emplace_back(lpszString != nullptr ? lpszString : "");
  if (wxItemContainer* box = ItemsOf(m_pWx)) box->Append(ToWx(items_.back()));
  return GetCount() - 1;
}

void CComboBox::ResetContent() {
  items_.clear();
  selection_ = CB_ERR;
  m_text.clear();
  if (wxItemContainer* box = ItemsOf(m_pWx)) box->Clear();
}

int CComboBox::SetCurSel(int nSelect) {
  // Any index out of range, -1 included, clears the selection and the text and returns CB_ERR.
  if (nSelect < 0 || nSelect >= GetCount()) {
    selection_ = CB_ERR;
    m_text.clear();
    if (wxItemContainer* box = ItemsOf(m_pWx)) box->SetSelection(wxNOT_FOUND);
    return CB_ERR;
  }
  selection_ = nSelect;
  m_text = items_[static_cast<size_t>(nSelect)];
  if (wxItemContainer* box = ItemsOf(m_pWx)) box->SetSelection(nSelect);
  return nSelect;
}

std::string CComboBox::GetLBText(int nIndex) const {
  return nIndex >= 0 && nIndex < GetCount() ? items_[static_cast<size_t>(nIndex)] : std::string();
}

int CComboBox::FindStringExact(int nIndexStart, LPCSTR lpszFind) const {
  if (lpszFind == nullptr) return CB_ERR;
  // The search starts after nIndexStart and does not wrap: with "Arial" and "arial", a start of -1
  // finds 0 and a start of 0 finds 1.
  for (int i = nIndexStart < 0 ? 0 : nIndexStart + 1; i < GetCount(); ++i) {
    if (strcasecmp(items_[static_cast<size_t>(i)].c_str(), lpszFind) == 0) return i;
  }
  return CB_ERR;
}

void CComboBox::SetWindowText(LPCSTR text) {
  CWnd::SetWindowText(text);
  // ChangeValue raises no text event, so text set by the program is not reported as
  // CBN_EDITCHANGE.
  if (wxTextEntry* box = EntryOf(m_pWx)) box->ChangeValue(ToWx(m_text));
}

void CComboBox::LimitText(int bytes) {
  // Zero means no limit, both in UserType and for the toolkit; a negative value becomes zero.
  limit_ = bytes < 0 ? 0 : bytes;
  if (wxTextEntry* box = EntryOf(m_pWx)) box->SetMaxLength(static_cast<unsigned long>(limit_));
}

void CComboBox::ShowDropDown(BOOL show) {
  if ((show != FALSE) == dropped_) return;
  dropped_ = show != FALSE;
  // The owner hears first and can still fill the list before it opens. dropped_ is read again
  // below because its handler may have changed it.
  Notify(dropped_ ? CBN_DROPDOWN : CBN_CLOSEUP);
  if (auto* box = dynamic_cast<wxComboBox*>(m_pWx)) {
    if (dropped_)
      box->Popup();
    else
      box->Dismiss();
  } else if (auto* drawn = dynamic_cast<wxComboCtrl*>(m_pWx)) {
    if (dropped_)
      drawn->Popup();
    else
      drawn->Dismiss();
  }
}

bool CComboBox::UserKey(UINT key, bool alt, bool ctrl) {
  return key_handler_ && key_handler_(this, key, alt, ctrl);
}

LRESULT CComboBox::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETFOCUS) Notify(CBN_SETFOCUS);
  if (message == WM_KILLFOCUS) Notify(CBN_KILLFOCUS);
  return CWnd::DefWindowProc(message, wParam, lParam);
}

void CComboBox::UserSelect(int nIndex) {
  // The selection and text are stored before the notification, so the owner reads the new ones; a
  // bad index notifies nobody.
  if (SetCurSel(nIndex) == CB_ERR) return;
  Notify(CBN_SELCHANGE);
}

void CComboBox::UserType(LPCSTR text) {
  std::string typed = text != nullptr ? text : "";
  // With a limit of 4, "abcdef" becomes "abcd"; bytes are characters in this code page.
  if (limit_ > 0 && typed.size() > static_cast<size_t>(limit_)) typed.resize(static_cast<size_t>(limit_));
  SetWindowText(typed.c_str());
  // Typed text counts as no selection, even when it equals an item.
  selection_ = CB_ERR;
  Notify(CBN_EDITCHANGE);
}

void CComboBox::Notify(WORD code) {
  if (notify_ != nullptr) {
    // The low word is the control id and the high word the code, so id 0x20 with code 5 gives
    // 0x00050020.
    notify_->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID()), code),
                         reinterpret_cast<LPARAM>(m_hWnd));
  }
}

}  // namespace kro::ui
