// The Style Sheets Format dialog (template 1551): the document's styles in a
// list, with New, Copy, Delete, the name, what a style applies to, its base
// and following style, Modify through the Font, Paragraph Format and Tabs
// dialogs in style mode, Import and Apply. Every change goes to the working
// list; OK and Apply commit it, Cancel throws it away.
#ifndef WORDPROC_DIALOGS_STYLE_SHEETS_DIALOG_H_
#define WORDPROC_DIALOGS_STYLE_SHEETS_DIALOG_H_

#include <cstdint>
#include <string>

#include "wordproc/dialogs/help_dialog.h"
#include "wordproc/dialogs/style_sheets.h"

namespace scrivane {

inline constexpr UINT kStyleSheetsTemplate = 1551;
inline constexpr int kSheetList = 1095, kSheetNew = 1093, kSheetCopy = 1097, kSheetDelete = 1094;
inline constexpr int kSheetName = 1096, kSheetAppliesTo = 1098, kSheetModify = 1099;
inline constexpr int kSheetBasedOn = 1100, kSheetFollowing = 1101;
inline constexpr int kSheetApply = 1051, kSheetImport = 1052, kSheetDescription = 1102;
// The Modify box shows no item between uses: a toolkit that gives no notice
// when the shown item is chosen again could otherwise never run "Font...".
inline constexpr int kModifyNone = -1;
// The string resource of the import's file filter.
inline constexpr uint32_t kImportFilterString = 32978;

class QmStyleSheetsDialog : public QmHelpDialog {
 public:
  QmStyleSheetsDialog(DocRecord* doc, StyleSheetData* block, kro::ui::CWnd* parent = nullptr);

  std::string name;
  int applies_to = -1;
  int modify = -1;
  int based_on = -1;
  int following = -1;
  int selected = -1;
  std::string description;
  int32_t argument = 0;
  int loaded = 0;

 protected:
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
  void OnOK() override;
  void OnSelectStyle();
  void OnNew();
  void OnCopy();
  void OnDelete();
  void OnAppliesTo();
  void OnModify();
  void OnFollowing();
  void OnBasedOn();
  void OnNameKillFocus();
  void OnApply();
  void OnImport();

 private:
  DocWorld* World() const { return doc_ ? doc_->world : nullptr; }
  void ShowStyle(int position, bool with_name = true);
  void ReloadLists();
  void SetControlStates(int position);
  void Added(int16_t position);
  void Describe(int position);
  void ModifyFont();
  void ModifyParagraph();
  void ModifyTabs();

  DocRecord* doc_;
  StyleSheetData* block_;

  DECLARE_MESSAGE_MAP()
};

// The view's "Style Sheets..." handler: Get, the dialog modally (opening on
// the style numbered `number` when above 0), Free. 0, or 1 when Get failed.
int32_t StyleSheetsFormatDialog(DocRecord* doc, int32_t number);

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_STYLE_SHEETS_DIALOG_H_
