// The folder chooser: a title, the folder it starts at, and on OK the chosen
// folder. It never changes the process's working directory.
//
// A test script answers it on both toolkits: each answer is a folder (a
// relative one is taken in the starting folder) or a cancel; an answer that
// names no existing folder is passed over for the next one, and without one
// the chooser is cancelled. With no answer queued, wx shows the desktop's
// folder chooser and headless cancels.
#ifndef PLATFORM_UI_FOLDER_DIALOG_H_
#define PLATFORM_UI_FOLDER_DIALOG_H_

#include <string>
#include <vector>

#include "platform/ui/frame_wnd.h"

namespace kro::ui {

class CFolderDialog {
 public:
  // title and folder are Windows-1252; an empty or missing folder starts the
  // chooser where the desktop's chooser starts by itself.
  CFolderDialog(const std::string& title, const std::string& folder, CWnd* pParentWnd = nullptr);

  // IDOK with the chosen folder in GetPathName(), IDCANCEL otherwise.
  int DoModal();
  const std::string& GetPathName() const { return chosen_; }

 private:
  std::string title_;
  std::string folder_;
  HWND owner_;
  std::string chosen_;
};

namespace folder_dialog_script {
// Queues an answer: a folder (relative: in the starting folder), or a cancel.
void PushFolder(const std::string& folder);
void PushCancel();
void Reset();
size_t Pending();
// The title and starting folder of each chooser shown since Reset, oldest first.
struct Shown {
  std::string title;
  std::string folder;
};
std::vector<Shown> ShownSoFar();
}  // namespace folder_dialog_script

}  // namespace kro::ui

#endif  // PLATFORM_UI_FOLDER_DIALOG_H_
