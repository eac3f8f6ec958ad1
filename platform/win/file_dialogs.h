// The desktop's Open dialog as a Win32 call: GetOpenFileNameA.
//
// Like the prompts, the dialog goes through one backend per process, kept by
// libkrouser.so, so that a program and the plug-ins it loads show the same
// dialog and tests answer it through one script. The GUI layer installs its
// file dialog as the backend whenever it is part of the process. Without a
// backend the call answers FALSE, as a cancelled dialog does.
#ifndef PLATFORM_WIN_FILE_DIALOGS_H_
#define PLATFORM_WIN_FILE_DIALOGS_H_

#include "platform/win/win32.h"

namespace kro::win {

constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
constexpr DWORD OFN_EXPLORER = 0x00080000;
constexpr DWORD OFN_LONGNAMES = 0x00200000;

struct OPENFILENAME {
  DWORD lStructSize = sizeof(OPENFILENAME);
  HWND hwndOwner = nullptr;
  LPCSTR lpstrFilter =
      nullptr;             // pairs of (description, pattern), each NUL-ended, the list ended by another NUL
  DWORD nFilterIndex = 1;  // 1-based; 0 means the first
  LPSTR lpstrFile = nullptr;  // in: the initial name; out: the chosen path
  DWORD nMaxFile = 0;
  LPCSTR lpstrInitialDir = nullptr;
  LPCSTR lpstrTitle = nullptr;
  DWORD Flags = 0;
  LPCSTR lpstrDefExt = nullptr;  // without the period ("rtf"; a leading "*." is skipped)
};

// What a backend must do: run the Open dialog on `ofn` and, on OK, leave the
// chosen path in lpstrFile and the filter index in nFilterIndex.
class FileDialogBackend {
 public:
  virtual ~FileDialogBackend() = default;
  virtual BOOL GetOpenFileName(OPENFILENAME* ofn) = 0;
};

}  // namespace kro::win

// The process-wide state, exported by libkrouser.so.
extern "C" {
// Installs `backend` for the whole process and returns the one it replaces
// (nullptr: none). The caller keeps ownership.
kro::win::FileDialogBackend* KroFileDialogSetBackend(kro::win::FileDialogBackend* backend);
// Win32 entry point: TRUE with the chosen file, FALSE when cancelled, when
// `ofn` is null or when no dialog can be shown.
BOOL GetOpenFileNameA(kro::win::OPENFILENAME* ofn);
}

#endif  // PLATFORM_WIN_FILE_DIALOGS_H_
