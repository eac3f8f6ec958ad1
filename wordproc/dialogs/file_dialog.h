// The program's own file open and save dialog: the standard file dialog
// under the program's name, with the same arguments and nothing added.
#ifndef WORDPROC_DIALOGS_FILE_DIALOG_H_
#define WORDPROC_DIALOGS_FILE_DIALOG_H_

#include "platform/ui/file_dialog.h"

namespace scrivane {

class QmFileDialog : public kro::ui::CFileDialog {
 public:
  QmFileDialog(BOOL open, LPCSTR default_extension = nullptr, LPCSTR file_name = nullptr,
               DWORD flags = kro::ui::OFN_HIDEREADONLY | kro::ui::OFN_OVERWRITEPROMPT,
               LPCSTR filter = nullptr, kro::ui::CWnd* parent = nullptr)
      : kro::ui::CFileDialog(open, default_extension, file_name, flags, filter, parent) {}
};

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_FILE_DIALOG_H_
