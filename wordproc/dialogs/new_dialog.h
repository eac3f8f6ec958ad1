// The New dialog (template 1544): the templates a new document can start
// from. "Normal" comes first; the other templates of the program's
// "Templates" folder follow, sorted by file name as the New command's own
// search sorts them, each shown without its extension (a name Windows-1252
// cannot show has "?" for what it cannot). Every entry keeps the path of its
// file, so a template added to or taken from the folder while the dialog is
// open does not change which file an entry opens.
#ifndef WORDPROC_DIALOGS_NEW_DIALOG_H_
#define WORDPROC_DIALOGS_NEW_DIALOG_H_

#include <string>
#include <vector>

#include "wordproc/dialogs/help_dialog.h"

namespace scrivane {

inline constexpr UINT kNewTemplate = 1544;
inline constexpr int kNewList = 1090;

// The template files of the program folder's "Templates" folder (relative
// to the working directory when the program folder is empty): every
// regular file whose name ends in ".qmd" in any case, sorted by name.
std::vector<std::string> NewTemplateFiles(const std::string& program_folder);

class QmNewDialog : public QmHelpDialog {
 public:
  explicit QmNewDialog(kro::ui::CWnd* parent = nullptr);
  // The entry chosen on OK (-1 before a choice); 0 is "Normal".
  int selected = -1;
  // Set once the list is filled; the caller clears it before running.
  int first_filled = 0;
  // The folder the "Templates" folder lies in.
  std::string program_folder;

  // The file of the chosen entry: for "Normal" (or no choice) the Normal
  // template when the folder had one, else empty.
  std::string ChosenPath() const;
  // The files of the entries, by index.
  const std::vector<std::string>& Paths() const { return paths_; }

 protected:
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
  void OnListDoubleClick();

  DECLARE_MESSAGE_MAP()

 private:
  void FillList(kro::ui::CDialogItem* list);
  std::vector<std::string> paths_;
};

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_NEW_DIALOG_H_
