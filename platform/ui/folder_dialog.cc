// The folder chooser, answered by script or by the desktop's chooser.
#include "platform/ui/folder_dialog.h"

#include <wx/dirdlg.h>

#include <filesystem>
#include <mutex>

#include "platform/ui/answer_queue.h"
#include "platform/ui/wx_start.h"
#include "platform/win/codepage.h"

namespace kro::ui {
namespace {

// Lets the user or a script pick a folder. DoModal first records the title and starting folder in
// one process-wide Script, then takes its result either from the queued answers or from a
// wxDirDialog. Whether answers are pending is checked once, so they have to be queued before
// DoModal is called. Paths are held as Windows-1252 and converted to UTF-8 for the filesystem and
// wx.
struct Answer {
  bool cancel = false;
  std::string folder;
};

struct Script {
  AnswerQueue<Answer> answers;
  std::mutex mutex;  // guards shown
  std::vector<folder_dialog_script::Shown> shown;
};

Script& TheScript() {
  // Created on first use and never deleted, so it stays valid even for calls made while static
  // objects are being destroyed at exit.
  static auto* script = new Script;
  return *script;
}

bool IsFolder(const std::string& cp1252) {
  std::error_code ec;
  // The error_code overload returns false instead of throwing when the path is missing or cannot
  // be examined.
  return std::filesystem::is_directory(std::filesystem::path(win::Cp1252ToUtf8(cp1252)), ec);
}

}  // namespace

CFolderDialog::CFolderDialog(const std::string& title, const std::string& folder, CWnd* pParentWnd)
    : title_(title), folder_(folder), owner_(pParentWnd != nullptr ? pParentWnd->GetSafeHwnd() : nullptr) {}

int CFolderDialog::DoModal() {
  {
    Script& s = TheScript();
    // The lock ends with this block, so it is not held while a modal chooser runs.
    std::lock_guard lock(s.mutex);
    s.shown.push_back({title_, folder_});
  }
  const std::string start = IsFolder(folder_) ? folder_ : std::string();
  // Headless comes in here even with nothing queued; Next then fails at once and the result is
  // IDCANCEL. On wx, a script that runs out also cancels and does not fall through to the
  // desktop's chooser.
  if (folder_dialog_script::Pending() > 0 || CurrentToolkit() != GuiToolkit::kWx) {
    Answer answer;
    while (TheScript().answers.Next(&answer)) {
      if (answer.cancel) return IDCANCEL;
      std::string folder = answer.folder;
      // With start "/docs", "Letters" becomes "/docs/Letters", while an answer beginning with '/'
      // is used as it is.
      if (!folder.empty() && folder[0] != '/' && !start.empty()) folder = start + "/" + folder;
      if (folder.empty() || !IsFolder(folder)) continue;
      chosen_ = folder;
      return IDOK;
    }
    return IDCANCEL;
  }
  // wxDD_CHANGE_DIR is left out: the working directory stays as it is.
  wxDirDialog dialog(WxWindowFromHandle(owner_), wxString::FromUTF8(win::Cp1252ToUtf8(title_)),
                     wxString::FromUTF8(win::Cp1252ToUtf8(start)), wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
  // Returning before chosen_ is assigned means a cancelled second run leaves the earlier choice in
  // GetPathName().
  if (dialog.ShowModal() != wxID_OK) return IDCANCEL;
  chosen_ = win::Utf8ToCp1252(dialog.GetPath().utf8_string());
  return IDOK;
}

namespace folder_dialog_script {

void PushFolder(const std::string& folder) { TheScript().answers.Push({false, folder}); }

void PushCancel() { TheScript().answers.Push({true, {}}); }

void Reset() {
  Script& s = TheScript();
  s.answers.Clear();
  std::lock_guard lock(s.mutex);
  s.shown.clear();
}

size_t Pending() { return TheScript().answers.Pending(); }

std::vector<Shown> ShownSoFar() {
  Script& s = TheScript();
  std::lock_guard lock(s.mutex);
  // The copy is made while the lock is still held, so the caller can read it freely afterwards.
  return s.shown;
}

}  // namespace folder_dialog_script

}  // namespace kro::ui
