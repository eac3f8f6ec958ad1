// Tool bars, their docking and their saved layout.
#include "platform/ui/tool_bar.h"

#include <wx/aui/aui.h>
#include <wx/aui/auibar.h>
#include <wx/frame.h>
#include <wx/control.h>
#include <wx/image.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "platform/gdi/bitmap.h"
#include "platform/ui/input.h"
#include "platform/ui/resources.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/win_app.h"
#include "platform/ui/wx_start.h"
#include "platform/win/codepage.h"

namespace kro::ui {

namespace {
// Strings here are in Windows code page 1252, while wx wants Unicode, so they pass through UTF-8
// on the way. Handing the raw bytes to wx would garble characters above 127.
wxString WxText(const std::string& cp1252) { return wxString::FromUTF8(win::Cp1252ToUtf8(cp1252)); }
}  // namespace
namespace {

// Profile entries of a bar's state.
constexpr const char* kVisibleEntry = "Visible";
constexpr const char* kDockEntry = "DockSide";
constexpr const char* kButtonsEntry = "Buttons";
// The most buttons a saved layout may name (a bound on what the profile can make us build).
constexpr size_t kMaxSavedButtons = 512;
// Command ids are 16-bit.
constexpr unsigned kMaxCommandId = 0xFFFF;

// The bar's id is part of the section name, so several bars can share one profile name: "Main"
// with id 0xE800 gives "Main-Bar59392". A null profile counts as empty, and snprintf cuts a very
// long name to the buffer.
std::string BarSection(LPCSTR profile, UINT id) {
  char section[300];
  std::snprintf(section, sizeof section, "%s-Bar%u", profile != nullptr ? profile : "", id);
  return section;
}

// Zero is not a side, and LoadBarState relies on that: it reads a missing entry as 0 and then
// keeps the side the bar already has.
bool ValidSide(UINT side) {
  return side == AFX_IDW_DOCKBAR_TOP || side == AFX_IDW_DOCKBAR_LEFT || side == AFX_IDW_DOCKBAR_RIGHT ||
         side == AFX_IDW_DOCKBAR_BOTTOM;
}

// The frame's wxAUI manager, made the first time a bar needs it; the client
// area (the MDI client or the frame's first child) becomes the centre pane.
wxAuiManager* ManagerOf(CFrameWnd* frame) {
  wxWindow* window = frame != nullptr ? frame->GetWxWindow() : nullptr;
  if (window == nullptr) return nullptr;
  // A manager already attached to the window is reused, so the bars of one frame share a single
  // layout.
  if (wxAuiManager* manager = wxAuiManager::GetManager(window)) return manager;
  auto* manager = new wxAuiManager(window, wxAUI_MGR_DEFAULT);
  wxWindow* centre = nullptr;
  if (auto* main = dynamic_cast<CMDIFrameWnd*>(frame)) centre = main->client_area();
  if (centre != nullptr) manager->AddPane(centre, wxAuiPaneInfo().CenterPane().Name("client"));
  return manager;  // the frame deletes it (CFrameWnd's destructor)
}

}  // namespace

IMPLEMENT_DYNAMIC(CToolBar, CWnd)

CToolBar::~CToolBar() {
  // After OnFrameDestroyed `frame_` is null, so a bar that outlives its frame skips both steps and
  // touches neither the frame's list nor its manager.
  if (frame_ != nullptr) frame_->RemoveControlBar(this);
  if (wx_bar_ != nullptr && frame_ != nullptr && frame_->GetWxWindow() != nullptr) {
    if (wxAuiManager* manager = wxAuiManager::GetManager(frame_->GetWxWindow())) manager->DetachPane(wx_bar_);
  }
  wx_bar_ = nullptr;
}

// Rebuild puts the buttons' controls inside the bar's window, so they die with it. Each control
// must let go of its window here, before the bar drops its own pointers, or it would keep one to a
// destroyed window.
void CToolBar::OnFrameDestroyed() {
  for (Button& b : buttons_) {
    if (b.control != nullptr) b.control->DetachWxWindow();  // it goes with the bar's window
  }
  frame_ = nullptr;
  wx_bar_ = nullptr;
  SetParent(nullptr);
  AttachWx(nullptr);
}

// No toolkit window is made yet; the first Rebuild that finds a wx frame makes it. The order of
// Create calls matters, because the frame's list of bars decides which row each one gets.
BOOL CToolBar::Create(CFrameWnd* pParentWnd, UINT nID) {
  if (pParentWnd == nullptr) return FALSE;
  frame_ = pParentWnd;
  id_ = nID;
  SetParent(pParentWnd);
  pParentWnd->AddControlBar(this);
  return TRUE;
}

BOOL CToolBar::LoadBitmapStrip(const gdi::Bitmap& strip, int cx, int cy) {
  // A strip smaller than one image is refused before anything changes, so the bar keeps the images
  // it had.
  if (cx <= 0 || cy <= 0 || strip.width() < cx || strip.height() < cy) return FALSE;
  image_cx_ = cx;
  image_cy_ = cy;
  strip_width_ = strip.width();
  strip_height_ = strip.height();
  strip_rgba_.resize(static_cast<size_t>(strip_width_) * strip_height_ * 4);
  for (int y = 0; y < strip_height_; ++y) {
    for (int x = 0; x < strip_width_; ++x) {
      const gdi::Colour c = strip.Pixel(x, y);
      // Rows are packed without padding. In a strip 160 pixels wide, pixel (3, 2) starts at byte
      // (2 * 160 + 3) * 4 = 1292.
      unsigned char* p = &strip_rgba_[(static_cast<size_t>(y) * strip_width_ + x) * 4];
      p[0] = static_cast<unsigned char>(gdi::RedOf(c));
      p[1] = static_cast<unsigned char>((c >> 8) & 0xFF);
      p[2] = static_cast<unsigned char>((c >> 16) & 0xFF);
      // Every pixel is stored opaque; no colour in the strip is treated as transparent.
      p[3] = 0xFF;
    }
  }
  Rebuild();
  return TRUE;
}

BOOL CToolBar::LoadToolBar(UINT nIDResource) {
  const ResToolbar* res = FindToolbarResource(nIDResource);
  if (res == nullptr) return FALSE;
  // A missing bitmap is not an error: the buttons are still made, and the result tells only
  // whether the button map was found and accepted.
  if (std::unique_ptr<gdi::Bitmap> strip = LoadBitmapResource(nIDResource)) {
    LoadBitmapStrip(*strip, res->button_width, res->button_height);
  }
  return SetButtons(res->ids, static_cast<int>(res->count));
}

BOOL CToolBar::SetButtons(const UINT* lpIDArray, int nIDCount) {
  // A null array is accepted with a count of 0, which empties the bar.
  if (nIDCount < 0 || (lpIDArray == nullptr && nIDCount > 0)) return FALSE;
  buttons_.clear();
  int image = 0;
  for (int i = 0; i < nIDCount; ++i) {
    Button b;
    b.id = lpIDArray[i];
    if (b.id == ID_SEPARATOR) {
      b.style = TBBS_SEPARATOR;
    } else {
      // Separators use up no image, so the ids {A, 0, B} get the images 0, -1 and 1. The strip
      // must therefore hold images for the real buttons only.
      b.image = image++;
      images_of_[b.id] = b.image;
    }
    buttons_.push_back(b);
  }
  Rebuild();
  return TRUE;
}

// Only id, style and image are replaced; a control set by SetControlAt stays in its place. An
// index out of range is ignored.
void CToolBar::SetButtonInfo(int nIndex, UINT nID, UINT nStyle, int iImage) {
  if (nIndex < 0 || nIndex >= GetCount()) return;
  Button& b = buttons_[static_cast<size_t>(nIndex)];
  b.id = nID;
  b.style = nStyle;
  b.image = iImage;
  if (iImage >= 0 && (nStyle & TBBS_SEPARATOR) == 0) images_of_[nID] = iImage;
  Rebuild();
}

void CToolBar::GetButtonInfo(int nIndex, UINT& nID, UINT& nStyle, int& iImage) const {
  // With an index out of range the three outputs are left untouched, so the caller should set them
  // beforehand.
  if (nIndex < 0 || nIndex >= GetCount()) return;
  const Button& b = buttons_[static_cast<size_t>(nIndex)];
  nID = b.id;
  nStyle = b.style;
  iImage = b.image;
}

UINT CToolBar::GetItemID(int nIndex) const {
  if (nIndex < 0 || nIndex >= GetCount()) return 0;
  const Button& b = buttons_[static_cast<size_t>(nIndex)];
  // A separator may carry an id of its own through SetButtonInfo, but it is still reported as
  // ID_SEPARATOR. That is 0, the same answer as for an index out of range.
  return (b.style & TBBS_SEPARATOR) != 0 ? ID_SEPARATOR : b.id;
}

// Separators are passed over even when they carry the id. If two buttons share an id, the first
// one is found.
int CToolBar::CommandToIndex(UINT nIDFind) const {
  for (int i = 0; i < GetCount(); ++i) {
    if ((buttons_[static_cast<size_t>(i)].style & TBBS_SEPARATOR) == 0 &&
        buttons_[static_cast<size_t>(i)].id == nIDFind) {
      return i;
    }
  }
  return -1;
}

void CToolBar::MoveButton(int nFrom, int nTo) {
  if (nFrom < 0 || nFrom >= GetCount() || nTo < 0 || nTo >= GetCount() || nFrom == nTo) return;
  const Button moved = buttons_[static_cast<size_t>(nFrom)];
  buttons_.erase(buttons_.begin() + nFrom);
  // `nTo` is the button's index in the finished list. Moving 0 to 2 in A B C D first leaves B C D,
  // then gives B C A D. After the erase `nTo` is at most the new size, so the insert position is
  // valid.
  buttons_.insert(buttons_.begin() + nTo, moved);
  Rebuild();
}

void CToolBar::InsertButton(int nIndex, UINT nID) {
  // An index equal to GetCount() is allowed and appends the button.
  if (nIndex < 0 || nIndex > GetCount()) return;
  Button b;
  b.id = nID;
  if (nID == ID_SEPARATOR) {
    b.style = TBBS_SEPARATOR;
  } else if (const int existing = CommandToIndex(nID); existing >= 0) {
    // The image of a button now on the bar comes first, then the one remembered in `images_of_`.
    // With neither, the image stays -1 and Rebuild draws a blank button.
    b.image = buttons_[static_cast<size_t>(existing)].image;
  } else if (auto known = images_of_.find(nID); known != images_of_.end()) {
    b.image = known->second;
  }
  buttons_.insert(buttons_.begin() + nIndex, b);
  Rebuild();
}

int CToolBar::ButtonIndexAt(int screen_x, int screen_y) const {
  if (wx_bar_ == nullptr || !wx_bar_->IsShownOnScreen()) return -1;
  const wxPoint at = wx_bar_->ScreenToClient(wxPoint(screen_x, screen_y));
  // Rebuild adds exactly one toolkit item per button, separators and controls included, so item i
  // stands for button i. The smaller count keeps the loop inside both lists.
  const size_t count = std::min(wx_bar_->GetToolCount(), buttons_.size());
  for (size_t i = 0; i < count; ++i) {
    wxAuiToolBarItem* item = wx_bar_->FindToolByIndex(static_cast<int>(i));
    if (item == nullptr || item->GetSizerItem() == nullptr || buttons_[i].control != nullptr) continue;
    if (item->GetSizerItem()->GetRect().Contains(at)) return static_cast<int>(i);
  }
  return -1;
}

int CToolBar::DropIndexAt(int screen_x, int screen_y) const {
  if (wx_bar_ == nullptr || !wx_bar_->IsShownOnScreen()) return -1;
  const wxPoint at = wx_bar_->ScreenToClient(wxPoint(screen_x, screen_y));
  if (!wxRect(wx_bar_->GetClientSize()).Contains(at)) return -1;
  // After every button whose middle lies before the point.
  const bool upright = (wx_bar_->GetWindowStyleFlag() & wxAUI_TB_VERTICAL) != 0;
  // With button middles at x = 12, 36 and 60, a point at x = 40 gives index 2, between the second
  // and third buttons. An empty bar gives 0.
  int index = 0;
  const size_t count = std::min(wx_bar_->GetToolCount(), buttons_.size());
  for (size_t i = 0; i < count; ++i) {
    wxAuiToolBarItem* item = wx_bar_->FindToolByIndex(static_cast<int>(i));
    if (item == nullptr || item->GetSizerItem() == nullptr) continue;
    const wxRect r = item->GetSizerItem()->GetRect();
    const int middle = upright ? r.y + r.height / 2 : r.x + r.width / 2;
    if ((upright ? at.y : at.x) > middle) index = static_cast<int>(i) + 1;
  }
  return index;
}

void CToolBar::DeleteButton(int nIndex) {
  if (nIndex < 0 || nIndex >= GetCount()) return;
  buttons_.erase(buttons_.begin() + nIndex);
  Rebuild();
}

void CToolBar::SetControlAt(int nIndex, CWnd* pControl, int cx) {
  if (nIndex < 0 || nIndex >= GetCount()) return;
  Button& b = buttons_[static_cast<size_t>(nIndex)];
  // The bar keeps only the pointer and does not delete the control. Rebuild shows it if its window
  // is a wxControl, and otherwise puts a separator there.
  b.control = pControl;
  b.control_width = cx;
  Rebuild();
}

void CToolBar::OnUpdateCmdUI(CFrameWnd* pTarget) {
  // The bar is repainted only when a button's state changed: this runs on
  // every idle pass, and a repaint brings another one.
  bool changed = false;
  bool kind_changed = false;
  for (Button& b : buttons_) {
    if ((b.style & TBBS_SEPARATOR) != 0 || b.id == 0) continue;
    CCmdUI ui;
    ui.m_nID = b.id;
    // The update starts from the state the button has now, so whatever DoUpdate leaves alone
    // carries over.
    ui.enabled = (b.style & TBBS_DISABLED) == 0;
    ui.check = (b.style & TBBS_CHECKED) != 0 ? 1 : 0;
    ui.DoUpdate(pTarget, TRUE);
    // Only the disabled and checked bits are replaced; the others survive. A checked check button
    // (0x0802) whose command is now disabled and unchecked becomes 0x0402.
    UINT style = (b.style & ~(TBBS_DISABLED | TBBS_CHECKED)) | (ui.enabled ? 0 : TBBS_DISABLED) |
                 (ui.check != 0 ? TBBS_CHECKED : 0);
    // A button whose update rule sets a check becomes a check button, so it
    // shows pressed exactly while the rule says so (as a menu item shows its
    // check mark).
    if (ui.check_set && (style & TBBS_CHECKBOX) == 0) {
      style |= TBBS_CHECKBOX;
      kind_changed = true;
    }
    b.style = style;
    // A control in the button's place follows the button's state.
    if (b.control != nullptr && b.control->GetWxWindow() != nullptr)
      b.control->GetWxWindow()->Enable(ui.enabled != FALSE);
    // The toolkit's tool is compared with the wanted state, not with the old style, so a tool
    // freshly made by Rebuild also gets its state here.
    if (wx_bar_ != nullptr && wx_bar_->FindTool(WxIdOfCommand(b.id)) != nullptr) {
      const int wx_id = WxIdOfCommand(b.id);
      if (wx_bar_->GetToolEnabled(wx_id) != (ui.enabled != FALSE)) {
        wx_bar_->EnableTool(wx_id, ui.enabled != FALSE);
        changed = true;
      }
      if ((b.style & TBBS_CHECKBOX) != 0 && wx_bar_->GetToolToggled(wx_id) != (ui.check != 0)) {
        wx_bar_->ToggleTool(wx_id, ui.check != 0);
        changed = true;
      }
    }
  }
  if (kind_changed && wx_bar_ != nullptr) {
    // The toolkit's tools are made again with their new kind; the next pass
    // gives them their state.
    Rebuild();
    // This does not recurse without end: the check-box bit is kept in the style, so a button can
    // set `kind_changed` only once, and a deeper call needs another button that has just gained
    // the bit.
    OnUpdateCmdUI(pTarget);
    return;
  }
  if (wx_bar_ != nullptr && changed) wx_bar_->Refresh(false);
}

// Brings the toolkit's bar in line with the fields: the window is made once, but its tools are
// made afresh from `buttons_` on each call. Without a frame or on the headless toolkit it does
// nothing, so the fields can be changed freely before the bar has a window.
void CToolBar::Rebuild() {
  if (frame_ == nullptr || CurrentToolkit() != GuiToolkit::kWx) return;
  wxAuiManager* manager = ManagerOf(frame_);
  if (manager == nullptr) return;
  if (wx_bar_ == nullptr) {
    wx_bar_ = new wxAuiToolBar(frame_->GetWxWindow(), wxID_ANY, wxDefaultPosition, wxDefaultSize,
                               wxAUI_TB_DEFAULT_STYLE | wxAUI_TB_HORZ_LAYOUT);
    AttachWx(wx_bar_);
    wxWindow* frame_window = frame_->GetWxWindow();
    // The frame object is looked up by handle at each click and may come back null. The command
    // then goes to it as an ordinary WM_COMMAND, with the toolkit's id turned back into the
    // command id.
    wx_bar_->Bind(wxEVT_TOOL, [frame_window](wxCommandEvent& event) {
      if (CWnd* frame = CWnd::FromHandle(HandleOfWxWindow(frame_window))) {
        frame->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(CommandOfWxId(event.GetId())), 0));
      }
    });
    // A right click asks the frame for its context menu (the bar's window and
    // the screen point).
    CToolBar* self = this;
    wx_bar_->Bind(wxEVT_RIGHT_UP, [frame_window, self](wxMouseEvent& event) {
      CWnd* frame = CWnd::FromHandle(HandleOfWxWindow(frame_window));
      if (frame == nullptr || self->wx_bar_ == nullptr) return;
      const wxPoint at = self->wx_bar_->ClientToScreen(event.GetPosition());
      // MAKELPARAM keeps 16 bits of each coordinate, so the receiver must read them as signed to
      // get points left of or above the main screen right.
      frame->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(self->GetSafeHwnd()),
                         MAKELPARAM(at.x, at.y));
    });
    // The prompt of the button under the pointer shows in the frame's status
    // bar; leaving the button puts the bar's text back.
    wx_bar_->Bind(wxEVT_MOTION, [frame_window, self](wxMouseEvent& event) {
      // Skipping the event lets the tool bar's own mouse handling run as well.
      event.Skip();
      auto* frame = dynamic_cast<wxFrame*>(frame_window);
      if (frame == nullptr || self->wx_bar_ == nullptr) return;
      wxAuiToolBarItem* tool = self->wx_bar_->FindToolByPosition(event.GetX(), event.GetY());
      // A tool without a prompt counts as no tool, so moving onto it restores the status bar's
      // text.
      const int hovered = tool != nullptr && !tool->GetLongHelp().empty() ? tool->GetId() : 0;
      // Motion events arrive for every small move; the status bar is touched only when the hovered
      // button changes.
      if (hovered == self->hovered_tool_) return;
      self->hovered_tool_ = hovered;
      if (hovered != 0) {
        frame->DoGiveHelp(tool->GetLongHelp(), true);
      } else {
        frame->DoGiveHelp(wxEmptyString, false);
      }
    });
    wx_bar_->Bind(wxEVT_LEAVE_WINDOW, [frame_window, self](wxMouseEvent& event) {
      event.Skip();
      auto* frame = dynamic_cast<wxFrame*>(frame_window);
      if (frame == nullptr || self->hovered_tool_ == 0) return;
      self->hovered_tool_ = 0;
      frame->DoGiveHelp(wxEmptyString, false);
    });
    // The pane is added only once, with the window. Its side, row and visibility are set further
    // down on every call.
    manager->AddPane(wx_bar_, wxAuiPaneInfo().Name(wxString::Format("bar%u", id_)).ToolbarPane().Top());
  }
  wx_bar_->Clear();
  // The pane docks on its side first; a bar on the left or right then stands
  // upright and stays on those sides (the toolkit refuses an orientation its
  // pane could be docked against).
  {
    wxAuiPaneInfo& side = manager->GetPane(wx_bar_);
    switch (dock_side_) {
      case AFX_IDW_DOCKBAR_LEFT:
        side.Left().GripperTop();
        break;
      case AFX_IDW_DOCKBAR_RIGHT:
        side.Right().GripperTop();
        break;
      case AFX_IDW_DOCKBAR_BOTTOM:
        side.Bottom().Gripper();
        break;
      default:
        side.Top().Gripper();
        break;
    }
    const bool upright = dock_side_ == AFX_IDW_DOCKBAR_LEFT || dock_side_ == AFX_IDW_DOCKBAR_RIGHT;
    const long style = wx_bar_->GetWindowStyleFlag() & ~(wxAUI_TB_VERTICAL | wxAUI_TB_HORIZONTAL);
    // The bar has neither orientation while the dockable sides change; the wanted one is set only
    // after the pane has been limited to the sides that suit it.
    wx_bar_->SetWindowStyleFlag(style);
    side.TopDockable(!upright).BottomDockable(!upright).LeftDockable(upright).RightDockable(upright);
    wx_bar_->SetWindowStyleFlag(style | (upright ? wxAUI_TB_VERTICAL : wxAUI_TB_HORIZONTAL));
  }
  wxImage strip;
  if (!strip_rgba_.empty()) {
    strip.Create(strip_width_, strip_height_, false);
    // The alpha channel has to exist before SetAlpha can write to it.
    strip.InitAlpha();
    for (int y = 0; y < strip_height_; ++y) {
      for (int x = 0; x < strip_width_; ++x) {
        const unsigned char* p = &strip_rgba_[(static_cast<size_t>(y) * strip_width_ + x) * 4];
        strip.SetRGB(x, y, p[0], p[1], p[2]);
        strip.SetAlpha(x, y, p[3]);
      }
    }
  }
  for (const Button& b : buttons_) {
    if ((b.style & TBBS_SEPARATOR) != 0 || b.control != nullptr) {
      auto* control = b.control != nullptr ? dynamic_cast<wxControl*>(b.control->GetWxWindow()) : nullptr;
      if (control != nullptr) {
        control->Reparent(wx_bar_);
        control->SetSize(b.control_width, -1);
        wx_bar_->AddControl(control);
      } else {
        // Something is added even when the control has no usable window, because ButtonIndexAt and
        // DropIndexAt need items and buttons to line up.
        wx_bar_->AddSeparator();
      }
      continue;
    }
    wxBitmap bitmap;
    // The image must lie wholly inside the strip. With a width of 160 and images 16 wide, image 9
    // ends at 160 and is used, while image 10 would end at 176 and the button gets a blank bitmap.
    if (strip.IsOk() && b.image >= 0 && (b.image + 1) * image_cx_ <= strip_width_) {
      bitmap = wxBitmap(strip.GetSubImage(wxRect(b.image * image_cx_, 0, image_cx_, image_cy_)));
    } else {
      bitmap = wxBitmap(image_cx_, image_cy_);
    }
    // The tooltip and the status bar's prompt come from the command's string.
    const int wx_id = WxIdOfCommand(b.id);
    wx_bar_->AddTool(wx_id, wxEmptyString, bitmap, WxText(CommandTip(b.id)),
                     (b.style & TBBS_CHECKBOX) != 0 ? wxITEM_CHECK : wxITEM_NORMAL);
    wx_bar_->SetToolLongHelp(wx_id, WxText(CommandPrompt(b.id)));
  }
  // Realize lays out the tools just added, so it has to come before the best size is asked for.
  wx_bar_->Realize();
  wxAuiPaneInfo& pane = manager->GetPane(wx_bar_);
  pane.BestSize(wx_bar_->GetBestSize());
  // Each bar docked on a side takes a row of its own, in docking order.
  int row = 0;
  for (const CToolBar* other : frame_->control_bars()) {
    // Only bars created earlier are counted. With A on top, B on the left and C on top, C gets row
    // 1 and B row 0. Hidden bars count too.
    if (other == this) break;
    if (other->dock_side_ == dock_side_) ++row;
  }
  pane.Row(row).Position(0);
  pane.Show(visible_ != FALSE);
  // Changes to the pane reach the screen only with this call.
  manager->Update();
}

// ---- the frame's side of the bars ----

void CFrameWnd::AddControlBar(CToolBar* pBar) {
  // Adding a bar twice keeps its first place, so calling Create again on the same frame does not
  // change the docking order.
  if (std::find(m_bars.begin(), m_bars.end(), pBar) == m_bars.end()) m_bars.push_back(pBar);
}

void CFrameWnd::RemoveControlBar(CToolBar* pBar) {
  m_bars.erase(std::remove(m_bars.begin(), m_bars.end(), pBar), m_bars.end());
}

void CFrameWnd::DockControlBar(CToolBar* pBar, UINT nDockBarID) {
  if (pBar == nullptr) return;
  // An unknown side falls back to the top instead of being stored, so SaveBarState writes a side
  // that LoadBarState will accept.
  pBar->dock_side_ = ValidSide(nDockBarID) ? nDockBarID : AFX_IDW_DOCKBAR_TOP;
  pBar->Rebuild();
}

void CFrameWnd::ShowControlBar(CToolBar* pBar, BOOL bShow, BOOL) {
  if (pBar == nullptr) return;
  pBar->visible_ = bShow != FALSE;
  pBar->Rebuild();
}

void CFrameWnd::SaveBarState(LPCSTR lpszProfileName) const {
  CWinApp* app = AfxGetApp();
  if (app == nullptr) return;
  for (const CToolBar* bar : m_bars) {
    const std::string section = BarSection(lpszProfileName, bar->id_);
    std::ostringstream ids;
    for (size_t i = 0; i < bar->buttons_.size(); ++i) {
      const auto& b = bar->buttons_[i];
      if (i > 0) ids << ',';
      // Buttons are written as "id:image" in bar order, a separator with id 0. The buttons {57600,
      // 0, 57601} from SetButtons give "57600:0,0:-1,57601:1". Controls are not recorded.
      ids << ((b.style & TBBS_SEPARATOR) != 0 ? 0u : b.id) << ':' << b.image;
    }
    app->WriteProfileInt(section.c_str(), kVisibleEntry, bar->visible_ ? 1 : 0);
    app->WriteProfileInt(section.c_str(), kDockEntry, static_cast<int>(bar->dock_side_));
    app->WriteProfileString(section.c_str(), kButtonsEntry, ids.str().c_str());
  }
}

// The bars must already exist with their buttons, since the saved list is matched against them.
// Entries missing from the profile leave the bar's side, visibility or buttons as they are.
void CFrameWnd::LoadBarState(LPCSTR lpszProfileName) {
  CWinApp* app = AfxGetApp();
  if (app == nullptr) return;
  for (CToolBar* bar : m_bars) {
    const std::string section = BarSection(lpszProfileName, bar->id_);
    const UINT side = app->GetProfileInt(section.c_str(), kDockEntry, 0);
    if (ValidSide(side)) bar->dock_side_ = side;
    bar->visible_ = app->GetProfileInt(section.c_str(), kVisibleEntry, bar->visible_ ? 1 : 0) != 0;
    // Buttons: "id:image,..."; an entry that is not a command id is skipped,
    // a damaged list leaves the bar's buttons as they are.
    const std::string saved = app->GetProfileString(section.c_str(), kButtonsEntry, "");
    if (!saved.empty()) {
      std::vector<CToolBar::Button> order;
      // `pool` holds the buttons not placed yet. A match is copied with its style and control and
      // then taken out, so an id saved twice cannot use the same button twice.
      std::vector<CToolBar::Button> pool = bar->buttons_;
      std::istringstream in(saved);
      std::string item;
      bool valid = true;
      while (std::getline(in, item, ',') && order.size() < kMaxSavedButtons) {
        unsigned id = 0;
        int image = -1;
        // Both numbers are required; one malformed item rejects the whole list, not just itself.
        if (std::sscanf(item.c_str(), "%u:%d", &id, &image) != 2) {
          valid = false;
          break;
        }
        if (id > kMaxCommandId) continue;  // not a command id
        auto found = std::find_if(pool.begin(), pool.end(), [&](const CToolBar::Button& b) {
          return id == 0 ? (b.style & TBBS_SEPARATOR) != 0 : b.id == id && (b.style & TBBS_SEPARATOR) == 0;
        });
        if (found != pool.end()) {
          order.push_back(*found);
          pool.erase(found);
          continue;
        }
        // A separator, or a button put on the bar in customise mode.
        CToolBar::Button added;
        added.id = id;
        added.style = id == 0 ? TBBS_SEPARATOR : TBBS_BUTTON;
        // The saved image is checked against the strip now loaded: 160 / 16 allows images 0 to 9,
        // and anything else becomes -1, a blank button.
        const int images = bar->image_cx_ > 0 ? bar->strip_width_ / bar->image_cx_ : 0;
        added.image = id != 0 && image >= 0 && image < images ? image : -1;
        order.push_back(added);
      }
      if (valid) {
        // Buttons the saved layout does not name (new ones) go at the end.
        for (const CToolBar::Button& b : pool) {
          // Left-over separators are dropped, since at the end they would separate nothing useful.
          // With A, a separator, B and C on the bar and a saved order of B, A, the result is B, A,
          // C.
          if ((b.style & TBBS_SEPARATOR) == 0) order.push_back(b);
        }
        bar->buttons_ = std::move(order);
      }
    }
    // This runs even when the button list was rejected or empty, because the side and visibility
    // may have changed.
    bar->Rebuild();
  }
}

void CFrameWnd::OnIdleUpdateCmdUI() {
  // The loop runs over a copy because an update handler may add or remove bars, which would
  // invalidate iterators into `m_bars`.
  for (CToolBar* bar : std::vector<CToolBar*>(m_bars)) bar->OnUpdateCmdUI(this);
  if (m_pStatusBar != nullptr) m_pStatusBar->OnUpdateCmdUI(this);
}

void CFrameWnd::RecalcLayout() {
  if (m_pWx == nullptr) return;
  // The manager is only looked up, not made: a frame whose bars never needed one has nothing to
  // lay out here.
  if (wxAuiManager* manager = wxAuiManager::GetManager(m_pWx)) manager->Update();
}

}  // namespace kro::ui
