// Message boxes as wx dialogs on the GUI thread; the headless script answers
// where there is no display.
#include "platform/ui/wx_prompts.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include <string>

#include "platform/ui/wx_start.h"
#include "platform/win/choice_dialog.h"
#include "platform/win/codepage.h"

namespace kro::ui {
namespace {

// The dialog's three possible buttons, in the order wx lays them out, and the
// answer each one gives for a button set.
struct ButtonMap {
  long style;             // wxOK, wxYES_NO, wxCANCEL
  int yes_or_ok;          // answer of wxID_YES or wxID_OK
  int no;                 // answer of wxID_NO
  int cancel;             // answer of wxID_CANCEL
  const char* labels[3];  // relabelled buttons (yes/ok, no, cancel); null keeps the stock label
  bool ok_based;          // the first button is wxID_OK rather than wxID_YES
};

ButtonMap MapOf(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return {wxOK | wxCANCEL, IDOK, 0, IDCANCEL, {nullptr, nullptr, nullptr}, true};
    case MB_ABORTRETRYIGNORE:
      return {wxYES_NO | wxCANCEL, IDABORT, IDRETRY, IDIGNORE, {"&Abort", "&Retry", "&Ignore"}, false};
    case MB_YESNOCANCEL:
      return {wxYES_NO | wxCANCEL, IDYES, IDNO, IDCANCEL, {nullptr, nullptr, nullptr}, false};
    case MB_YESNO:
      return {wxYES_NO, IDYES, IDNO, 0, {nullptr, nullptr, nullptr}, false};
    case MB_RETRYCANCEL:
      return {wxOK | wxCANCEL, IDRETRY, 0, IDCANCEL, {"&Retry", nullptr, nullptr}, true};
    case MB_OK:
    default:
      return {wxOK, IDOK, 0, 0, {nullptr, nullptr, nullptr}, true};
  }
}

int WxIdOf(const ButtonMap& map, int answer) {
  if (answer != 0 && answer == map.yes_or_ok) return map.ok_based ? wxID_OK : wxID_YES;
  if (answer != 0 && answer == map.no) return wxID_NO;
  if (answer != 0 && answer == map.cancel) return wxID_CANCEL;
  return wxID_NONE;
}

// A dialog closed without a button (its close box, Escape) answers as Windows
// does: Cancel where there is one, else the set's last button.
int AnswerOf(const ButtonMap& map, int wx_id) {
  switch (wx_id) {
    case wxID_OK:
    case wxID_YES:
      return map.yes_or_ok;
    case wxID_NO:
      return map.no;
    default:
      if (map.cancel != 0) return map.cancel;
      return map.no != 0 ? map.no : map.yes_or_ok;
  }
}

long IconStyle(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
      return wxICON_ERROR;
    case MB_ICONQUESTION:
      return wxICON_QUESTION;
    case MB_ICONEXCLAMATION:
      return wxICON_WARNING;
    case MB_ICONASTERISK:
      return wxICON_INFORMATION;
    default:
      return 0;  // the generic dialog asserts on wxICON_NONE
  }
}

long DefaultStyle(const ButtonMap& map, UINT type) {
  const int answer = win::DefaultButtonOf(type);
  switch (WxIdOf(map, answer)) {
    case wxID_NO:
      return wxNO_DEFAULT;
    case wxID_CANCEL:
      return wxCANCEL_DEFAULT;
    case wxID_YES:
      return wxYES_DEFAULT;
    default:
      return wxOK_DEFAULT;
  }
}

wxString ToWx(std::string_view text) { return wxString::FromUTF8(win::Cp1252ToUtf8(text)); }

wxWindow* OwnerWindow(HWND owner) {
  wxWindow* window = owner != nullptr ? WxWindowFromHandle(owner) : nullptr;
  if (window == nullptr && wxTheApp != nullptr) window = wxTheApp->GetTopWindow();
  return window != nullptr ? wxGetTopLevelParent(window) : nullptr;
}

// Runs the box on the GUI thread.
int ShowWxBox(HWND owner, std::string_view text, std::string_view caption, UINT type) {
  const ButtonMap map = MapOf(type);
  // A queued script answer closes the box by itself; the headless backend
  // takes it off the queue (checking it against the buttons) and records the box.
  int scripted = 0;
  if (win::prompt_script::Pending() > 0) {
    scripted = win::HeadlessPromptBackend()->ShowMessageBox(owner, text, caption, type);
  }
  wxGenericMessageDialog dialog(OwnerWindow(owner), ToWx(text), ToWx(caption),
                                map.style | IconStyle(type) | DefaultStyle(map, type) | wxCENTRE);
  if (map.labels[0] != nullptr || map.labels[1] != nullptr || map.labels[2] != nullptr) {
    auto label = [&](int i, const wxString& stock) {
      return map.labels[i] != nullptr ? wxString::FromUTF8(map.labels[i]) : stock;
    };
    if (map.ok_based) {
      dialog.SetOKCancelLabels(label(0, _("&OK")), label(2, _("&Cancel")));
    } else {
      dialog.SetYesNoCancelLabels(label(0, _("&Yes")), label(1, _("&No")), label(2, _("&Cancel")));
    }
  }
  if (scripted != 0) {
    const int wx_id = WxIdOf(map, scripted);
    dialog.CallAfter([&dialog, wx_id] {
      if (dialog.IsModal()) dialog.EndModal(wx_id);
    });
  }
  const int result = dialog.ShowModal();
  return scripted != 0 ? scripted : AnswerOf(map, result);
}

win::PromptBackend* g_previous = nullptr;
GuiPrompts* g_installed = nullptr;

}  // namespace

int GuiPrompts::ShowMessageBox(HWND owner, std::string_view text, std::string_view caption, UINT type) {
  if (win::ButtonsOf(type).empty()) return 0;
  int answer = 0;
  // Copies: the call may run after the caller's views would have gone, were it not waiting.
  const std::string text_copy(text);
  const std::string caption_copy(caption);
  const bool ran = RunOnGuiThread([&] {
    if (CurrentToolkit() == GuiToolkit::kWx) {
      answer = ShowWxBox(owner, text_copy, caption_copy, type);
    } else {
      answer = win::HeadlessPromptBackend()->ShowMessageBox(owner, text_copy, caption_copy, type);
    }
  });
  if (!ran) return win::HeadlessPromptBackend()->ShowMessageBox(owner, text_copy, caption_copy, type);
  return answer;
}

void GuiPrompts::Beep(UINT type) {
  if (!PostToGuiThread([type] {
        if (CurrentToolkit() == GuiToolkit::kWx) {
          wxBell();
        } else {
          win::HeadlessPromptBackend()->Beep(type);
        }
      })) {
    win::HeadlessPromptBackend()->Beep(type);
  }
}

bool GuiPrompts::Flash(HWND window, bool invert) {
  bool was_active = false;
  const bool ran = RunOnGuiThread([&] {
    win::HeadlessPromptBackend()->Flash(window, invert);
    if (CurrentToolkit() != GuiToolkit::kWx) return;
    wxWindow* wx_window = WxWindowFromHandle(window);
    auto* top =
        wx_window != nullptr ? wxDynamicCast(wxGetTopLevelParent(wx_window), wxTopLevelWindow) : nullptr;
    if (top == nullptr) return;
    was_active = top->IsActive();
    if (invert && !was_active) top->RequestUserAttention(wxUSER_ATTENTION_INFO);
  });
  return ran && was_active;
}

namespace {

// The list dialog as a wx dialog: a list box (one or several choices), an
// edit control for a new value, OK and Cancel.
class WxChoiceDialogs final : public win::ChoiceDialogBackend {
 public:
  win::ChoiceDialogAnswer Run(HWND owner, const win::ChoiceDialogSpec& spec) override {
    win::ChoiceDialogAnswer answer;
    const bool ran = RunOnGuiThread([&] {
      if (CurrentToolkit() != GuiToolkit::kWx) {
        answer = previous->Run(owner, spec);
        return;
      }
      wxWindow* parent = WxWindowFromHandle(owner);
      wxDialog dialog(parent, wxID_ANY, ToWx(spec.title), wxPoint(spec.x, spec.y), wxDefaultSize,
                      wxDEFAULT_DIALOG_STYLE | wxSTAY_ON_TOP);
      auto* sizer = new wxBoxSizer(wxVERTICAL);
      wxArrayString choices;
      for (const auto& choice : spec.choices) choices.Add(ToWx(choice));
      auto* list = new wxListBox(&dialog, 1011, wxDefaultPosition, wxSize(260, 200), choices,
                                 spec.single_choice ? wxLB_SINGLE : wxLB_MULTIPLE);
      for (size_t i = 0; i < spec.selected.size() && i < spec.choices.size(); ++i) {
        if (spec.selected[i]) list->SetSelection(static_cast<int>(i));
      }
      auto* edit = new wxTextCtrl(&dialog, 1000);
      edit->Enable(spec.edit_enabled);
      sizer->Add(list, 1, wxEXPAND | wxALL, 8);
      sizer->Add(edit, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
      sizer->Add(dialog.CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
      dialog.SetSizerAndFit(sizer);
      if (dialog.ShowModal() != wxID_OK) return;
      answer.ok = true;
      wxArrayInt chosen;
      list->GetSelections(chosen);
      for (int i : chosen) answer.chosen.push_back(spec.choices[static_cast<size_t>(i)]);
      answer.edit_text = win::Utf8ToCp1252(std::string(edit->GetValue().utf8_str()));
    });
    if (!ran) return previous->Run(owner, spec);
    return answer;
  }
  win::ChoiceDialogBackend* previous = nullptr;
};

}  // namespace

void InstallGuiPrompts() {
  if (g_installed != nullptr) return;
  static GuiPrompts backend;
  g_installed = &backend;
  g_previous = win::SetPromptBackend(&backend);
  static WxChoiceDialogs choices;
  choices.previous = win::SetChoiceDialogBackend(&choices);
}

void RemoveGuiPrompts() {
  if (g_installed == nullptr) return;
  win::SetPromptBackend(g_previous);
  win::SetChoiceDialogBackend(nullptr);
  g_previous = nullptr;
  g_installed = nullptr;
}

}  // namespace kro::ui
