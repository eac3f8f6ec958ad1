// The status bar.
#include "platform/ui/status_bar.h"

#include <wx/frame.h>
#include <wx/statusbr.h>
#include <wx/utils.h>

#include "platform/gdi/dc.h"
#include "platform/gdi/font.h"
#include "platform/ui/input.h"
#include "platform/ui/wx_start.h"
#include "platform/win/codepage.h"
#include "platform/win/string_table.h"

namespace kro::ui {
namespace {

// Border pixels on each side of a pane's text.
constexpr int kPaneMargin = 4;
// What a GTK status field takes around its text (padding, frame, the size
// grip beside the last field), pixels.
constexpr int kWxFieldPadding = 24;
// The bar's font: the GUI font at 8 points on a 96-pixel-per-inch screen.
constexpr const char* kBarFace = "MS Sans Serif";
// 8 points * 96 / 72 is 10.67, rounded to 11; the minus sign asks for character height instead of
// cell height, as in a Win32 LOGFONT.
constexpr int kBarFontHeight = -11;
constexpr int kVkCapital = 0x14;
constexpr int kVkNumlock = 0x90;
constexpr int kVkScroll = 0x91;

// A string resource with the indicator's id takes precedence over the built-in English text, so a
// program can supply its own. An unknown id without a string gives an empty label.
std::string IndicatorText(UINT id) {
  char buffer[256];
  const int n = LoadStringA(nullptr, id, buffer, sizeof buffer);
  if (n > 0) return std::string(buffer, static_cast<size_t>(n));
  switch (id) {
    case ID_INDICATOR_CAPS:
      return "CAP";
    case ID_INDICATOR_NUM:
      return "NUM";
    case ID_INDICATOR_SCRL:
      return "SCRL";
    case ID_INDICATOR_EXT:
      return "EXT";
    default:
      return "";
  }
}

// The indicator panes follow their key; every other pane keeps its text.
class StatusCmdUI final : public CCmdUI {
 public:
  explicit StatusCmdUI(CStatusBar* bar) : bar_(bar) {}
  void Enable(BOOL on) override {
    CCmdUI::Enable(on);
    // Records that a handler made a decision, which the enabled flag alone cannot tell from its
    // starting value.
    enable_seen = true;
  }
  // Writes to the pane at m_nIndex, so the index has to be set before the update is sent.
  void SetText(LPCSTR text) override { bar_->SetPaneText(static_cast<int>(m_nIndex), text); }
  bool enable_seen = false;

 private:
  CStatusBar* bar_;
};

}  // namespace

IMPLEMENT_DYNAMIC(CStatusBar, CWnd)

bool ToggleKeyOn(int virtual_key) {
  // Key state is read through wx, so under another toolkit the lock keys count as off and their
  // panes go blank.
  if (CurrentToolkit() != GuiToolkit::kWx) return false;
  switch (virtual_key) {
    case kVkCapital:
      return wxGetKeyState(WXK_CAPITAL);
    case kVkNumlock:
      return wxGetKeyState(WXK_NUMLOCK);
    case kVkScroll:
      return wxGetKeyState(WXK_SCROLL);
    default:
      return false;
  }
}

int CStatusBar::TextWidth(const std::string& text) {
  // The 1 x 1 image serves only for measuring. It and the font are made on the first call and
  // reused after that.
  static std::unique_ptr<gdi::Dc> dc = gdi::Dc::CreateImage(1, 1, 96);
  static std::unique_ptr<gdi::Font> font = [] {
    gdi::LogFont request;
    request.height = kBarFontHeight;
    request.SetFace(kBarFace);
    return gdi::Font::Create(request);
  }();
  // Without a drawing context or font the width is estimated at 7 pixels a byte, so "CAP" counts
  // as 21.
  if (!dc || !font) return static_cast<int>(text.size()) * 7;
  dc->SelectFont(font.get());
  return dc->GetTextExtentPoint32(text).cx;
}

int CStatusBar::WidthFor(const std::string& text) {
  // On wx the pane shows in the desktop's font: measure there.
  if (auto* frame = frame_ != nullptr ? dynamic_cast<wxFrame*>(frame_->GetWxWindow()) : nullptr) {
    wxStatusBar* bar = frame->GetStatusBar();
    // Measuring needs a real bar for its font, so one is made with a single field; PushToWx sets
    // the final number of fields.
    if (bar == nullptr) bar = frame->CreateStatusBar(1);
    // Pane texts are Windows-1252. Passed on unconverted, a byte such as 0xE9 would be invalid
    // UTF-8 and FromUTF8 would return an empty string.
    return bar->GetTextExtent(wxString::FromUTF8(win::Cp1252ToUtf8(text))).x;
  }
  return TextWidth(text);
}

CStatusBar::~CStatusBar() {
  if (frame_ != nullptr && frame_->m_pStatusBar == this) frame_->m_pStatusBar = nullptr;
}

BOOL CStatusBar::Create(CFrameWnd* pParentWnd) {
  frame_ = pParentWnd;
  if (pParentWnd != nullptr) pParentWnd->m_pStatusBar = this;
  SetParent(pParentWnd);
  return TRUE;
}

// Replaces the whole set of panes. A null array or a count of 0 or less returns FALSE and keeps
// the old ones.
BOOL CStatusBar::SetIndicators(const UINT* lpIDArray, int nIDCount) {
  if (lpIDArray == nullptr || nIDCount <= 0) return FALSE;
  panes_.clear();
  for (int i = 0; i < nIDCount; ++i) {
    Pane pane;
    pane.id = lpIDArray[i];
    if (pane.id == ID_SEPARATOR) {
      // A separator has no label to measure; it takes whatever width the other panes leave.
      pane.style = SBPS_NOBORDERS | SBPS_STRETCH;
    } else {
      pane.label = IndicatorText(pane.id);
      // The text plus 4 pixels on each side: a 24-pixel label gives a pane of 32.
      pane.width = WidthFor(pane.label) + 2 * kPaneMargin;
      // `text` is what shows now and may be blanked; `label` stays unchanged so the indicator can
      // be restored when its key goes on again.
      pane.text = pane.label;
    }
    panes_.push_back(std::move(pane));
  }
  PushToWx();
  return TRUE;
}

BOOL CStatusBar::SetPaneText(int nIndex, LPCSTR lpszNewText) {
  if (nIndex < 0 || nIndex >= GetCount()) return FALSE;
  panes_[static_cast<size_t>(nIndex)].text = lpszNewText != nullptr ? lpszNewText : "";
  if (auto* frame = frame_ != nullptr ? dynamic_cast<wxFrame*>(frame_->GetWxWindow()) : nullptr) {
    // The wx bar can have fewer fields than there are panes until PushToWx has run, so its own
    // count is checked too. The text is already stored and reaches the bar then.
    if (wxStatusBar* bar = frame->GetStatusBar(); bar != nullptr && nIndex < bar->GetFieldsCount()) {
      bar->SetStatusText(wxString::FromUTF8(win::Cp1252ToUtf8(panes_[static_cast<size_t>(nIndex)].text)),
                         nIndex);
    }
  }
  return TRUE;
}

std::string CStatusBar::GetPaneText(int nIndex) const {
  if (nIndex < 0 || nIndex >= GetCount()) return "";
  return panes_[static_cast<size_t>(nIndex)].text;
}

void CStatusBar::GetPaneInfo(int nIndex, UINT& nID, UINT& nStyle, int& cxWidth) const {
  // A bad index leaves the three output arguments as the caller set them.
  if (nIndex < 0 || nIndex >= GetCount()) return;
  const Pane& pane = panes_[static_cast<size_t>(nIndex)];
  nID = pane.id;
  nStyle = pane.style;
  cxWidth = pane.width;
}

void CStatusBar::OnUpdateCmdUI(CFrameWnd* pTarget) {
  for (size_t i = 0; i < panes_.size(); ++i) {
    Pane& pane = panes_[i];
    // Separator panes are passed over, so a message shown there survives the update.
    if (pane.id == ID_SEPARATOR) continue;
    StatusCmdUI ui(this);
    ui.m_nID = pane.id;
    ui.m_nIndex = static_cast<UINT>(i);
    bool on = true;
    switch (pane.id) {
      case ID_INDICATOR_CAPS:
        on = ToggleKeyOn(kVkCapital);
        break;
      case ID_INDICATOR_NUM:
        on = ToggleKeyOn(kVkNumlock);
        break;
      case ID_INDICATOR_SCRL:
        on = ToggleKeyOn(kVkScroll);
        break;
      default:
        ui.DoUpdate(pTarget, FALSE);
        // A pane nobody answers for counts as on and keeps its text. It is blanked only when a
        // handler called Enable and left it disabled.
        on = !ui.enable_seen || ui.enabled != FALSE;
        if (!on) SetPaneText(static_cast<int>(i), "");
        // Goes on to the next pane, skipping the label write after the switch, which would
        // overwrite text a handler has just set.
        continue;
    }
    SetPaneText(static_cast<int>(i), on ? pane.label.c_str() : "");
  }
}

void CStatusBar::PushToWx() {
  auto* frame = frame_ != nullptr ? dynamic_cast<wxFrame*>(frame_->GetWxWindow()) : nullptr;
  if (frame == nullptr) return;
  wxStatusBar* bar = frame->GetStatusBar();
  if (bar == nullptr) {
    bar = frame->CreateStatusBar(static_cast<int>(panes_.size()));
    // A right click asks the frame for its context menu (this bar and the
    // screen point).
    CWnd* owner = frame_;
    const HWND self = GetSafeHwnd();
    // The lambda copies the pointers and handle, as the locals are gone when the click arrives.
    // The position is turned into screen coordinates and packed with x in the low word and y in
    // the high word.
    bar->Bind(wxEVT_RIGHT_UP, [owner, self, bar](wxMouseEvent& event) {
      const wxPoint at = bar->ClientToScreen(event.GetPosition());
      owner->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(self), MAKELPARAM(at.x, at.y));
    });
  }
  // In wx a width of -1 means a share of the free space. A fixed pane of 32 becomes a field of 56
  // with the padding added.
  std::vector<int> widths;
  for (const Pane& pane : panes_)
    widths.push_back((pane.style & SBPS_STRETCH) != 0 ? -1 : pane.width + kWxFieldPadding);
  // The fields have to exist before the loop below sets a text by index.
  bar->SetFieldsCount(static_cast<int>(widths.size()), widths.data());
  for (size_t i = 0; i < panes_.size(); ++i) {
    bar->SetStatusText(wxString::FromUTF8(win::Cp1252ToUtf8(panes_[i].text)), static_cast<int>(i));
  }
}

}  // namespace kro::ui
