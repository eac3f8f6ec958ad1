// Property sheets and their pages.
#include "platform/ui/property_sheet.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/notebook.h>
#include <wx/panel.h>

#include <algorithm>
#include <deque>
#include <utility>

#include "platform/ui/wx_start.h"
#include "platform/win/codepage.h"
#include "platform/win/string_table.h"

namespace kro::ui {

// Runs tabbed sheets of dialog pages, with wxWidgets windows or headless. DoModal and Create both
// go through BuildWindow, which makes the frame and tabs, activates the first page and sizes the
// whole; SetActivePage builds the other pages on demand. Clicks arrive at UserClick, which applies
// or cancels the pages and passes the outcome to End. A sheet holds plain pointers to its pages
// and does not delete them, so a page must outlive its sheet's destructor. The queue of scripts is
// shared by the whole program.
IMPLEMENT_DYNAMIC(CPropertyPage, CDialog)
IMPLEMENT_DYNAMIC(CPropertySheet, CWnd)

namespace {

std::deque<std::function<void(CPropertySheet*)>>& Script() {
  // Allocated once and not freed, so no destructor runs at exit while other static objects may
  // still use the queue.
  static auto* script = new std::deque<std::function<void(CPropertySheet*)>>;
  return *script;
}

// A string of the program's own table; empty when it has none.
std::string ProgramString(UINT id) {
  // Zero is the default caption id of a page; the empty result makes GetTabText fall back to the
  // template's caption.
  if (id == 0) return {};
  const std::optional<std::string_view> text = win::LookupString(win::FindStringTable(""), id);
  return text ? std::string(*text) : std::string();
}

// Captions are held as Windows-1252 bytes and wx wants Unicode: the single byte E9 (é) becomes C3
// A9 in UTF-8 first.
wxString ToWx(const std::string& cp1252) { return wxString::FromUTF8(win::Cp1252ToUtf8(cp1252)); }

constexpr int kButtonWidth = 80;  // pixels
constexpr int kButtonHeight = 28;
constexpr int kGap = 8;
// A tool window on top of the others.
constexpr DWORD kToolWindowStyles = WS_EX_TOPMOST | WS_EX_TOOLWINDOW;

}  // namespace

namespace property_sheet_script {
void Push(std::function<void(CPropertySheet*)> call) { Script().push_back(std::move(call)); }
void Reset() { Script().clear(); }
}  // namespace property_sheet_script

// ---- pages ------------------------------------------------------------------

CPropertyPage::CPropertyPage(UINT nIDTemplate, UINT nIDCaption)
    : CDialog(nIDTemplate), m_nIDCaption(nIDCaption) {}

// The first activation after a build skips the refresh; later ones copy the members back into the
// controls, so changes made to them meanwhile show up.
BOOL CPropertyPage::OnSetActive() {
  if (m_firstSetActive) {
    m_firstSetActive = false;  // OnInitDialog has just shown the members
  } else {
    UpdateData(FALSE);
  }
  return TRUE;
}

// Saves the controls into the members; a failed check returns FALSE, which keeps SetActivePage on
// this page and stops Apply.
BOOL CPropertyPage::OnKillActive() { return UpdateData(TRUE); }

BOOL CPropertyPage::OnApply() {
  OnOK();
  return TRUE;
}

LRESULT CPropertyPage::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if ((message == WM_HELP || message == WM_CONTEXTMENU) && m_pSheet != nullptr && m_pSheet->m_hWnd != nullptr)
    return kro::ui::SendMessage(m_pSheet->m_hWnd, message, wParam, lParam);
  return CDialog::DefWindowProc(message, wParam, lParam);
}

void CPropertyPage::SetModified(BOOL bChanged) {
  // Only the flag changes here. Apply is enabled while at least one page has it set, so clearing
  // one page may leave the button on.
  m_modified = bChanged;
  if (m_pSheet != nullptr) m_pSheet->UpdateButtons();
}

std::string CPropertyPage::GetTabText() const {
  std::string caption = ProgramString(m_nIDCaption);
  if (caption.empty()) {
    if (const ResDialog* res = PageTemplate()) caption = res->caption;
  }
  return caption;
}

const ResDialog* CPropertyPage::PageTemplate() const {
  return m_builtin != nullptr ? m_builtin : FindDialogResource(template_id());
}

// ---- sheets -----------------------------------------------------------------

namespace {

// The size a page's template takes once laid out (a column may widen its
// dialog), before the page is made.
std::pair<int, int> LaidOutSize(const ResDialog* res) {
  struct Probe : CDialog {
    // Setting m_builtin hands the probe the template already found by the caller. The using lines
    // open protected layout members to this function.
    explicit Probe(const ResDialog* page) : CDialog(page->id) { m_builtin = page; }
    using CDialog::layout_height;
    using CDialog::layout_width;
    using CDialog::LayOutTemplate;
  } probe(res);
  // A zero size drops out of the caller's std::max, so a template that can't be laid out doesn't
  // affect the sheet's size.
  if (!probe.LayOutTemplate()) return {0, 0};
  return {probe.layout_width(), probe.layout_height()};
}

}  // namespace

CPropertySheet::CPropertySheet(LPCSTR pszCaption, CWnd* pParentWnd, UINT iSelectPage) {
  m_text = pszCaption != nullptr ? pszCaption : "";
  m_pParent = pParentWnd;
  m_active = static_cast<int>(iSelectPage);
}

CPropertySheet::CPropertySheet(UINT nIDCaption, CWnd* pParentWnd, UINT iSelectPage)
    : CPropertySheet(ProgramString(nIDCaption).c_str(), pParentWnd, iSelectPage) {}

CPropertySheet::~CPropertySheet() {
  for (CPropertyPage* page : m_pages) {
    // A page added to another sheet later points there, and that link must survive.
    if (page->m_pSheet == this) page->m_pSheet = nullptr;
  }
  DestroyWx();
}

void CPropertySheet::AddPage(CPropertyPage* pPage) {
  if (pPage == nullptr) return;
  pPage->m_pSheet = this;
  pPage->SetParent(this);
  m_pages.push_back(pPage);
  // On a live wx sheet the tab appears at once with an empty panel; the page's own window waits
  // for SetActivePage. The sheet is not resized.
  if (m_created && m_notebook != nullptr) {
    auto* notebook = static_cast<wxNotebook*>(m_notebook);
    notebook->AddPage(new wxPanel(notebook), ToWx(pPage->GetTabText()));
  }
}

CPropertyPage* CPropertySheet::GetPage(int nPage) const {
  // An index of -1 gives null, which BuildWindow relies on to say that no page is active yet.
  return nPage >= 0 && nPage < GetPageCount() ? m_pages[nPage] : nullptr;
}

BOOL CPropertySheet::SetActivePage(CPropertyPage* pPage) {
  auto found = std::find(m_pages.begin(), m_pages.end(), pPage);
  return found != m_pages.end() && SetActivePage(static_cast<int>(found - m_pages.begin()));
}

BOOL CPropertySheet::SetActivePage(int nPage) {
  if (nPage < 0 || nPage >= GetPageCount()) return FALSE;
  // Before the window exists this only records which page to open first.
  if (!m_created) {
    m_active = nPage;
    return TRUE;
  }
  CPropertyPage* old = GetActivePage();
  // The old page may refuse to be left, and it is asked before anything changes. Choosing the page
  // already active skips this question but still runs OnSetActive below.
  if (old != nullptr && old->IsCreated() && nPage != m_active && !old->OnKillActive()) return FALSE;
  CPropertyPage* page = m_pages[nPage];
  if (!page->IsCreated()) {
    // The host panel must be set before Build, as it is the tab's panel that holds the page's
    // controls.
    if (m_notebook != nullptr) page->m_wxHost = static_cast<wxNotebook*>(m_notebook)->GetPage(nPage);
    if (!page->Build()) return FALSE;
  }
  m_active = nPage;
  if (m_notebook != nullptr) {
    auto* notebook = static_cast<wxNotebook*>(m_notebook);
    // ChangeSelection sends no page-changing event, whereas SetSelection would run into the veto
    // bound in BuildWindow.
    if (notebook->GetSelection() != nPage) notebook->ChangeSelection(static_cast<size_t>(nPage));
  }
  page->OnSetActive();
  return TRUE;
}

BOOL CPropertySheet::ModifyStyleEx(DWORD remove, DWORD add) {
  const DWORD old = m_exStyle;
  // Bits given in both masks end up set, because the add comes last. Only the stored value
  // changes: BuildWindow reads it when making the window, so later calls don't alter a wx window's
  // look.
  m_exStyle = (m_exStyle & ~remove) | add;
  return old != m_exStyle;
}

BOOL CPropertySheet::HasButton(UINT id) const {
  switch (id) {
    case IDOK:
    case IDCANCEL:
      return TRUE;
    case ID_APPLY_NOW:
      return (m_psh.dwFlags & PSH_NOAPPLYNOW) == 0;
    case ID_PSHELP:
      return (m_psh.dwFlags & PSH_HASHELP) != 0;
    default:
      return FALSE;
  }
}

BOOL CPropertySheet::IsApplyEnabled() const {
  if (!HasButton(ID_APPLY_NOW)) return FALSE;
  return std::any_of(m_pages.begin(), m_pages.end(), [](const CPropertyPage* p) { return p->IsModified(); });
}

void CPropertySheet::UpdateButtons() {
  // The list is filled only under wx, so a headless sheet has nothing to do here.
  for (auto& [id, button] : m_buttons) {
    if (id == ID_APPLY_NOW) button->Enable(IsApplyEnabled() != FALSE);
  }
}

BOOL CPropertySheet::OnInitDialog() { return TRUE; }

bool CPropertySheet::BuildWindow() {
  // These checks come before any window is made, so a failure leaves nothing to tear down.
  if (m_pages.empty()) return false;
  for (CPropertyPage* page : m_pages) {
    if (page->PageTemplate() == nullptr) return false;
  }
  m_result = IDCANCEL;
  m_ended = false;
  if (CurrentToolkit() == GuiToolkit::kWx) {
    long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;
    if ((m_exStyle & WS_EX_TOPMOST) != 0) style |= wxSTAY_ON_TOP;
    if ((m_exStyle & WS_EX_TOOLWINDOW) != 0) style |= wxFRAME_TOOL_WINDOW;
    wxWindow* parent = m_pParent != nullptr ? m_pParent->GetWxWindow() : nullptr;
    auto* dialog = new wxDialog(parent, wxID_ANY, ToWx(m_text), wxDefaultPosition, wxDefaultSize, style);
    AttachWx(dialog);
    auto* notebook = new wxNotebook(dialog, wxID_ANY);
    m_notebook = notebook;
    for (CPropertyPage* page : m_pages) notebook->AddPage(new wxPanel(notebook), ToWx(page->GetTabText()));
    const HWND handle = m_hWnd;
    // Handlers look the sheet up by handle at each call instead of keeping a pointer, since a
    // modeless sheet may delete itself while events are still pending.
    auto self = [handle] { return static_cast<CPropertySheet*>(CWnd::FromHandle(handle)); };
    notebook->Bind(wxEVT_NOTEBOOK_PAGE_CHANGING, [self](wxBookCtrlEvent& event) {
      CPropertySheet* sheet = self();
      if (sheet == nullptr) return;
      event.Veto();  // the sheet changes the page itself, after the pages agree
      const int wanted = event.GetSelection();
      // Put off until the veto has been processed, so the change doesn't run inside the notebook's
      // own handling of the click.
      sheet->m_notebook->CallAfter([self, wanted] {
        if (CPropertySheet* s = self()) s->SetActivePage(wanted);
      });
    });
    dialog->Bind(wxEVT_CLOSE_WINDOW, [self](wxCloseEvent& event) {
      CPropertySheet* sheet = self();
      // When the close can't be refused, or the sheet is gone, wx goes on with its own handling.
      if (sheet == nullptr || !event.CanVeto()) {
        event.Skip();
        return;
      }
      event.Veto();
      LRESULT result = 0;
      // The message map gets the first chance at WM_CLOSE; OnClose is the fallback.
      if (!sheet->DispatchWindowMessage(WM_CLOSE, 0, 0, &result)) sheet->OnClose();
    });
    m_buttons.clear();
    for (UINT id : {UINT{IDOK}, UINT{IDCANCEL}, ID_APPLY_NOW, ID_PSHELP}) {
      if (!HasButton(id)) continue;
      static const char* const kLabels[] = {"OK", "Cancel", "&Apply", "Help"};
      const int label = id == IDOK ? 0 : id == IDCANCEL ? 1 : id == ID_APPLY_NOW ? 2 : 3;
      auto* button = new wxButton(dialog, wxID_ANY, kLabels[label]);
      if (id == IDOK) button->SetDefault();
      button->Bind(wxEVT_BUTTON, [self, id](wxCommandEvent&) {
        if (CPropertySheet* sheet = self()) sheet->UserClick(id);
      });
      m_buttons.emplace_back(id, button);
    }
  }
  m_created = TRUE;
  const int first = m_active;
  // With no active page, SetActivePage doesn't ask a page that has no window to give up its data.
  // The wanted index is clamped: 7 with two pages opens page 1.
  m_active = -1;
  if (!SetActivePage(std::clamp(first, 0, GetPageCount() - 1))) SetActivePage(0);
  // Runs with the first page already built, but before the sheet is sized.
  OnInitDialog();
  if (auto* dialog = dynamic_cast<wxDialog*>(m_pWx)) {
    // The pages' size, then the buttons in a row below them on the right.
    int width = 0;
    int height = 0;
    for (CPropertyPage* page : m_pages) {
      if (!page->IsCreated()) {
        if (const ResDialog* res = page->PageTemplate()) {
          // Pages not opened yet are measured from their templates, so the sheet needn't grow when
          // their tabs are clicked.
          const auto [page_width, page_height] = LaidOutSize(res);
          width = std::max(width, page_width);
          height = std::max(height, page_height);
        }
      } else {
        width = std::max(width, page->layout_width());
        height = std::max(height, page->layout_height());
      }
    }
    const int tabs = 40;
    // The sheet must be wide enough for its buttons. Four need 4 * 88 - 8 = 344 pixels, so a
    // widest page of 200 gives max(208, 344) - 8 = 336, and the notebook becomes 344 wide.
    width = std::max(width + 8, static_cast<int>(m_buttons.size()) * (kButtonWidth + kGap) - kGap) - 8;
    m_notebook->SetSize(kGap, kGap, width + 8, height + tabs);
    const int bottom = kGap + height + tabs + kGap;
    // Right-aligns the row with the notebook. For a width of 400 and two buttons x starts at 8 +
    // 408 - 176 + 8 = 248; the second button sits at 336 and ends at 416, the notebook's right
    // edge.
    int x = kGap + width + 8 - static_cast<int>(m_buttons.size()) * (kButtonWidth + kGap) + kGap;
    for (auto& [id, button] : m_buttons) {
      button->SetSize(x, bottom, kButtonWidth, kButtonHeight);
      x += kButtonWidth + kGap;
    }
    dialog->SetClientSize(width + 8 + 2 * kGap, bottom + kButtonHeight + kGap);
    UpdateButtons();
  }
  return true;
}

int CPropertySheet::DoModal() {
  m_modal = TRUE;
  if (!BuildWindow()) {
    m_modal = FALSE;
    return -1;
  }
  std::function<void(CPropertySheet*)> script;
  if (!Script().empty()) {
    // Taken off the queue before it runs, so a modal sheet opened by the script gets the next
    // entry. A failed build returns earlier and leaves the queue as it was.
    script = std::move(Script().front());
    Script().pop_front();
  }
  if (auto* dialog = dynamic_cast<wxDialog*>(m_pWx)) {
    const HWND handle = m_hWnd;
    if (script) {
      // Queued now, but run by the event loop that ShowModal starts.
      dialog->CallAfter([handle, script] {
        auto* self = static_cast<CPropertySheet*>(CWnd::FromHandle(handle));
        if (self == nullptr) return;
        script(self);
        if (!self->m_ended) self->UserClick(IDCANCEL);
      });
    }
    if (!m_ended) dialog->ShowModal();
  } else {
    // A close request from outside ends the sheet as its Cancel would.
    ModalRun run([this] {
      if (!m_ended) UserClick(IDCANCEL);
    });
    if (script) script(this);
    if (!m_ended) UserClick(IDCANCEL);
  }
  const int result = m_result;
  // The result is read first. The sheet is still written to after this call, so a class run
  // modally must not delete itself in PostNcDestroy.
  DestroyWindow();
  m_modal = FALSE;
  return result;
}

// The window style argument is ignored; only the extended style counts, and it must be stored
// before BuildWindow reads it.
BOOL CPropertySheet::Create(CWnd* pParentWnd, DWORD, DWORD dwExStyle) {
  if (pParentWnd != nullptr) m_pParent = pParentWnd;
  m_modal = FALSE;
  m_exStyle = dwExStyle;
  if (!BuildWindow()) return FALSE;
  ShowWindow(SW_SHOWNORMAL);
  return TRUE;
}

bool CPropertySheet::Apply() {
  CPropertyPage* active = GetActivePage();
  // Only the active page can hold unsaved input, since the others were saved and checked when they
  // were left.
  if (active != nullptr && active->IsCreated() && !active->OnKillActive()) return false;
  for (CPropertyPage* page : m_pages) {
    if (!page->IsCreated()) continue;
    if (!page->OnApply()) {
      // Brings the refusing page forward. Pages before it have already been applied and are not
      // rolled back.
      SetActivePage(page);
      return false;
    }
    page->m_modified = FALSE;
  }
  UpdateButtons();
  return true;
}

void CPropertySheet::UserClick(UINT button) {
  if (!m_created) return;
  switch (button) {
    case IDOK:
      if (Apply()) End(IDOK);
      break;
    case IDCANCEL:
      // Nothing is saved from the active page here, but values stored when a page was left earlier
      // stay in its members.
      for (CPropertyPage* page : m_pages) {
        if (page->IsCreated()) page->OnCancel();
      }
      End(IDCANCEL);
      break;
    case ID_APPLY_NOW:
      if (IsApplyEnabled()) Apply();
      break;
    default:
      break;
  }
}

void CPropertySheet::UserSelectTab(int nPage) { SetActivePage(nPage); }

void CPropertySheet::End(int result) {
  m_result = result;
  m_ended = true;
  if (!m_modal) {
    DestroyWindow();  // may delete this
    return;
  }
  // EndModal is valid only while ShowModal is running. If the sheet ends sooner, m_ended alone
  // makes DoModal skip showing it.
  if (auto* dialog = dynamic_cast<wxDialog*>(m_pWx); dialog != nullptr && dialog->IsModal())
    dialog->EndModal(result);
}

void CPropertySheet::OnClose() {
  if (m_modal) {
    UserClick(IDCANCEL);
  } else {
    DestroyWindow();
  }
}

BOOL CPropertySheet::DestroyWindow() {
  if (!m_created) return FALSE;
  // Cleared first, so a nested call returns at once and late clicks are ignored by UserClick.
  m_created = FALSE;
  for (CPropertyPage* page : m_pages) {
    if (page->IsCreated()) page->DestroyWindow();
    // Lets the sheet be opened again: the next build counts as a first activation, with a new host
    // panel.
    page->m_firstSetActive = true;
    page->m_wxHost = nullptr;
  }
  // The buttons and the notebook are children of the dialog and go with it, so the pointers are
  // dropped beforehand.
  m_buttons.clear();
  m_notebook = nullptr;
  if (m_pWx != nullptr) m_pWx->Hide();  // gone from the screen now, deleted at idle time
  DestroyWx();
  m_visible = FALSE;
  PostNcDestroy();  // the last use of this object
  return TRUE;
}

}  // namespace kro::ui
