// The file dialog: open or save, with type filters ("Text (*.txt)|*.txt|All
// (*.*)|*.*||", or the same pairs separated by NUL in m_ofn.lpstrFilter), the
// filter index in and out (1-based), a default extension, an initial folder,
// and the overwrite and must-exist checks.
//
// A test script answers it on both toolkits: each answer is a file name (a
// relative one is taken in the initial folder) with an optional filter index,
// or a cancel. An answer the checks refuse (a missing file under
// OFN_FILEMUSTEXIST, a missing folder under OFN_PATHMUSTEXIST, an existing file
// whose replacement is refused under OFN_OVERWRITEPROMPT) shows the same
// message box a user would see and the dialog takes the next answer; without
// one it is cancelled. With no answer queued, wx shows the desktop's dialog
// and headless cancels.
//
// Whenever this dialog is part of a process it is also the process's
// GetOpenFileNameA (platform/win/file_dialogs.h), so plug-ins show it too.
#ifndef PLATFORM_UI_FILE_DIALOG_H_
#define PLATFORM_UI_FILE_DIALOG_H_

#include <string>
#include <vector>

#include "platform/ui/frame_wnd.h"
#include "platform/win/file_dialogs.h"

namespace kro::ui {

using win::OFN_EXPLORER;
using win::OFN_FILEMUSTEXIST;
using win::OFN_HIDEREADONLY;
using win::OFN_NOCHANGEDIR;
using win::OFN_OVERWRITEPROMPT;
using win::OFN_PATHMUSTEXIST;
using win::OFN_READONLY;
using win::OPENFILENAME;

class CFileDialog {
 public:
  CFileDialog(BOOL bOpenFileDialog, LPCSTR lpszDefExt = nullptr, LPCSTR lpszFileName = nullptr,
              DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCSTR lpszFilter = nullptr,
              CWnd* pParentWnd = nullptr);
  virtual ~CFileDialog() = default;
  CFileDialog(const CFileDialog&) = delete;  // m_ofn points into the object
  CFileDialog& operator=(const CFileDialog&) = delete;

  // IDOK with the chosen path in m_ofn.lpstrFile (cut to nMaxFile - 1 bytes;
  // a longer path is refused) and the filter index in m_ofn.nFilterIndex;
  // IDCANCEL otherwise.
  virtual int DoModal();

  std::string GetPathName() const;
  std::string GetFileName() const;   // the name without its folder
  std::string GetFileExt() const;    // the extension without its period
  std::string GetFileTitle() const;  // the name without folder and extension

  OPENFILENAME m_ofn;

 private:
  // Whether a chosen path passes the checks (asking about overwriting); the
  // path may gain the default extension.
  bool Accept(std::string& path, DWORD filter_index);
  bool Store(const std::string& path);

  BOOL open_;
  std::string filter_;  // NUL-separated pairs
  std::string def_ext_;
  char file_[260] = {};
};

// The name `name` (without its folder) gets when the user picks filter
// `filter_index` (1-based) of `filters` in a save dialog: the filter's
// extension in place of one a filter gives ("Untitled1.qmd" becomes
// "Untitled1.rtf"), else added ("notes.v2" becomes "notes.v2.rtf"). A filter
// without one extension (such as "*.*") and an empty name leave it as it is.
std::string NameForFilter(const std::string& name,
                          const std::vector<std::pair<std::string, std::string>>& filters,
                          DWORD filter_index);

// The filter pairs of a NUL-separated list (descriptions and patterns).
std::vector<std::pair<std::string, std::string>> ParseFilterList(LPCSTR list);

namespace file_dialog_script {
// Queues an answer: a path (relative: in the initial folder) and the filter
// index chosen with it (0: keep the dialog's).
void PushFile(const std::string& path, DWORD filter_index = 0);
void PushCancel();
void Reset();
size_t Pending();
// The titles of the dialogs shown since Reset, oldest first.
std::vector<std::string> Shown();
}  // namespace file_dialog_script

}  // namespace kro::ui

#endif  // PLATFORM_UI_FILE_DIALOG_H_
