// The "Auto Librarian" dialog (template 171): the two AutoCorrect settings,
// the user's list of (typed, replacement) pairs with fields to edit the
// selected one, and "Insert", which puts the selected replacement in place
// of the text's selection. It edits the shared record in place; the command
// writes the list file on OK and reads it back on Cancel.
#ifndef WORDPROC_DIALOGS_LIBRARIAN_DIALOG_H_
#define WORDPROC_DIALOGS_LIBRARIAN_DIALOG_H_

#include <string>

#include "wordproc/dialogs/help_dialog.h"
#include "wordproc/dialogs/librarian.h"

namespace scrivane {

inline constexpr UINT kLibrarianTemplate = 171;
inline constexpr int kLibAutoReplace = 1082, kLibCapitalise = 1083, kLibTyped = 1080, kLibReplacement = 1081;
inline constexpr int kLibList = 1084, kLibAdd = 4, kLibDelete = 5, kLibInsert = 3;

class QmLibrarianDialog : public QmHelpDialog {
 public:
  QmLibrarianDialog(DocWorld* world, LibrarianData* record);

  int auto_replace = 0;
  int capitalise = 0;
  std::string typed;
  std::string replacement;
  int selected = -1;

 protected:
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
  void OnSelect();
  void OnAdd();
  void OnLeaveReplacement();
  void OnDelete();
  void OnInsert();

 private:
  void Reload();
  void EnableDelete(bool on);
  DocWorld* world_;
  LibrarianData* record_;
  bool filled_ = false;

  DECLARE_MESSAGE_MAP()
};

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_LIBRARIAN_DIALOG_H_
