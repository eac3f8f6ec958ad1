// The Tabs dialog (template 150): the list of tab stops as items, buttons to
// add and delete them, the kind of the selected or new stop, its position,
// the fill characters and the default tab distance. The item list is the
// TabsData block's; Apply and OK write it back (ApplyTabs).
#ifndef WORDPROC_DIALOGS_TABS_DIALOG_H_
#define WORDPROC_DIALOGS_TABS_DIALOG_H_

#include <string>

#include "wordproc/dialogs/help_dialog.h"
#include "wordproc/dialogs/dialog_blocks.h"
#include "wordproc/dialogs/tabs_data.h"

namespace scrivane {

inline constexpr UINT kTabsTemplate = 150;
inline constexpr int kTabsList = 1306, kTabsNew = 1000, kTabsDelete = 1042, kTabsDeleteAll = 1043;
inline constexpr int kTabsKindFirst = 1044, kTabsKindLast = 1047;
inline constexpr int kTabsPosition = 1048, kTabsFill = 1049, kTabsDefault = 1050, kTabsApply = 1051;
inline constexpr int kTabsFieldChars = 10;
inline constexpr int kTabsFillChars = 3;

class QmTabsDialog : public QmHelpDialog {
 public:
  // The fields are filled from the block (FormatPosition).
  QmTabsDialog(DocWorld* world, TabsData* block, kro::ui::CWnd* parent = nullptr);

  // Starts the undo record on the first call, reads the default distance,
  // kind and fill into the block, then Store and Apply: Apply's result.
  int32_t ApplyTabs();

  int selected = -1;
  int kind = 0;
  std::string position;
  std::string fill;
  std::string default_distance;
  FormatDialogRun* run = nullptr;  // the undo side of the run (the applied flag)

 protected:
  void FormatPosition();
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnNew();
  void OnDelete();
  void OnDeleteAll();
  void OnSelectionChange();
  void OnKind(UINT id);
  void OnPositionChange();
  void OnLeavePosition() { Reformat(kTabsPosition); }
  void OnLeaveDefault() { Reformat(kTabsDefault); }
  void OnApply();

 private:
  void Reformat(int id);
  void ReloadList();
  void EnableEditing(bool on);
  DocWorld* world_;
  TabsData* block_;
  bool filling_ = false;

  DECLARE_MESSAGE_MAP()
};

// The view's Tabs command: Get, the dialog, one undo step "Tabs", Free.
int32_t TabsFormatDialog(DocRecord* doc);

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_TABS_DIALOG_H_
