// The Toolbars dialog and the customise mode.
#include "platform/ui/toolbar_manager.h"

#include <wx/button.h>
#include <wx/checklst.h>
#include <wx/dialog.h>
#include <wx/sizer.h>

#include <algorithm>
#include <deque>
#include <mutex>

#include "platform/ui/answer_queue.h"
#include "platform/ui/wx_start.h"
#include "platform/win/codepage.h"

namespace kro::ui {
namespace {

// Runs the modal dialog that shows or hides a frame's tool bars, and lets a bar's buttons be
// edited through the manager only in customise mode. DoToolbarsDialog takes the choice from the
// user or from a queued scripted answer, passes the flags to ShowBars and turns customise mode on
// if Customize closed the dialog. Flags and bars are matched by position in control_bars(), so
// that order must hold from reading to applying. The answer queue and the list of managers are
// shared by the whole process.
struct Answer {
  std::vector<bool> shown;
  int result = IDCANCEL;
};

AnswerQueue<Answer>& TheScript() {
  // Allocated once and never deleted, so it still exists while static destructors run.
  static auto* script = new AnswerQueue<Answer>;
  return *script;
}

bool NextAnswer(Answer* answer) { return TheScript().Next(answer); }

std::string BarName(const CToolBar* bar) {
  const std::string text = bar->GetWindowText();
  // An untitled bar with id 7 is listed as "Toolbar 7".
  return text.empty() ? "Toolbar " + std::to_string(bar->bar_id()) : text;
}

// The wx dialog: the bars as a check list, OK, Cancel and Customize.
class ToolbarsDialog final : public wxDialog {
 public:
  ToolbarsDialog(wxWindow* parent, const std::vector<CToolBar*>& bars)
      : wxDialog(parent, wxID_ANY, "Toolbars") {
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    list_ = new wxCheckListBox(this, wxID_ANY, wxDefaultPosition, wxSize(220, 160));
    for (size_t i = 0; i < bars.size(); ++i) {
      // FromUTF8 gives an empty string for invalid UTF-8, which a lone Windows-1252 byte such as
      // 0xE9 would be, hence the conversion first.
      list_->Append(wxString::FromUTF8(win::Cp1252ToUtf8(BarName(bars[i]))));
      list_->Check(static_cast<unsigned>(i), bars[i]->visible() != FALSE);
    }
    sizer->Add(list_, 1, wxEXPAND | wxALL, 8);
    auto* buttons = new wxBoxSizer(wxVERTICAL);
    buttons->Add(new wxButton(this, wxID_OK, "OK"), 0, wxEXPAND | wxBOTTOM, 4);
    buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0, wxEXPAND | wxBOTTOM, 4);
    auto* customize = new wxButton(this, wxID_ANY, "&Customize...");
    // Unlike OK and Cancel, a wxID_ANY button does not close a wxDialog by itself.
    customize->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(kToolbarsCustomize); });
    buttons->Add(customize, 0, wxEXPAND);
    sizer->Add(buttons, 0, wxALL, 8);
    SetSizerAndFit(sizer);
  }
  wxCheckListBox* list() const { return list_; }

 private:
  // Owned by the dialog as its child window, so it is not deleted here.
  wxCheckListBox* list_;
};

}  // namespace

int CToolBarManager::DoToolbarsDialog() {
  const std::vector<CToolBar*> bars = frame_->control_bars();
  std::vector<bool> shown;
  for (CToolBar* bar : bars) shown.push_back(bar->visible() != FALSE);
  int result = IDCANCEL;
  Answer answer;
  const bool scripted = NextAnswer(&answer);
  if (scripted) {
    // Bars beyond the script keep their state: {1,1,0} answered with {0} becomes {0,1,0}. Extra
    // flags are ignored.
    for (size_t i = 0; i < shown.size() && i < answer.shown.size(); ++i) shown[i] = answer.shown[i];
    result = answer.result;
  }
  if (CurrentToolkit() == GuiToolkit::kWx) {
    ToolbarsDialog dialog(frame_->GetWxWindow(), bars);
    if (scripted) {
      // The real dialog shows, takes the scripted checks and closes itself.
      const int close_with = result == IDOK ? wxID_OK : result == IDCANCEL ? wxID_CANCEL : result;
      // Must be queued before ShowModal blocks; the modal loop then runs it. The captured
      // references stay valid because both locals outlive that loop.
      dialog.CallAfter([&dialog, &shown, close_with] {
        for (size_t i = 0; i < shown.size(); ++i) dialog.list()->Check(static_cast<unsigned>(i), shown[i]);
        if (dialog.IsModal()) dialog.EndModal(close_with);
      });
    }
    const int code = dialog.ShowModal();
    // Any other way of closing the dialog counts as Cancel.
    result = code == wxID_OK ? IDOK : code == kToolbarsCustomize ? kToolbarsCustomize : IDCANCEL;
    for (size_t i = 0; i < shown.size(); ++i) shown[i] = dialog.list()->IsChecked(static_cast<unsigned>(i));
  } else if (!scripted) {
    return IDCANCEL;  // headless without an answer: the user closed it
  }
  if (result == IDCANCEL) return IDCANCEL;
  ShowBars(shown);
  if (result == kToolbarsCustomize) BeginCustomize();
  return result;
}

void CToolBarManager::ShowBars(const std::vector<bool>& shown) {
  const std::vector<CToolBar*> bars = frame_->control_bars();
  for (size_t i = 0; i < bars.size() && i < shown.size(); ++i)
    frame_->ShowControlBar(bars[i], shown[i] ? TRUE : FALSE);
}

namespace {
std::vector<CToolBarManager*>& Managers() {
  static auto* managers = new std::vector<CToolBarManager*>;
  return *managers;
}
}  // namespace

CToolBarManager::CToolBarManager(CFrameWnd* frame) : frame_(frame) { Managers().push_back(this); }

CToolBarManager::~CToolBarManager() {
  // Without this, Of could return a destroyed manager.
  Managers().erase(std::remove(Managers().begin(), Managers().end(), this), Managers().end());
}

CToolBarManager* CToolBarManager::Of(const CFrameWnd* frame) {
  for (CToolBarManager* manager : Managers()) {
    // If a frame has several managers, the earliest registered one wins.
    if (manager->frame_ == frame) return manager;
  }
  return nullptr;
}

BOOL CToolBarManager::InsertButton(CToolBar* bar, int index, UINT id) {
  if (!customizing_ || bar == nullptr) return FALSE;
  // A separator belongs to no group, so it is accepted without a search.
  const bool offered =
      id == ID_SEPARATOR || std::any_of(groups_.begin(), groups_.end(), [id](const ButtonGroup& g) {
        return std::find(g.ids.begin(), g.ids.end(), id) != g.ids.end();
      });
  // An index equal to the count appends: with 3 buttons, 0 to 3 are valid here but only 0 to 2 in
  // RemoveButton and MoveButton.
  if (!offered || index < 0 || index > bar->GetCount()) return FALSE;
  bar->InsertButton(index, id);
  return TRUE;
}

BOOL CToolBarManager::RemoveButton(CToolBar* bar, int index) {
  if (!customizing_ || bar == nullptr || index < 0 || index >= bar->GetCount()) return FALSE;
  bar->DeleteButton(index);
  return TRUE;
}

BOOL CToolBarManager::MoveButton(CToolBar* bar, int from, int to) {
  if (!customizing_ || bar == nullptr || from < 0 || from >= bar->GetCount() || to < 0 ||
      to >= bar->GetCount()) {
    return FALSE;
  }
  bar->MoveButton(from, to);
  return TRUE;
}

namespace toolbars_dialog_script {

void Push(std::vector<bool> shown, int result) { TheScript().Push({std::move(shown), result}); }

void Reset() { TheScript().Clear(); }

size_t Pending() { return TheScript().Pending(); }

}  // namespace toolbars_dialog_script

}  // namespace kro::ui
