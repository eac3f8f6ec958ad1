// The "Mail Merge ASCII Data File" dialog (template 146): the data file's
// name, its format and separators, and whether it begins with a header
// record. Choosing a format fills the separators; typing a separator makes
// the format "Custom"; the organiser format needs no file and no separators.
#ifndef WORDPROC_DIALOGS_MERGE_DATA_DIALOG_H_
#define WORDPROC_DIALOGS_MERGE_DATA_DIALOG_H_

#include <string>

#include "wordproc/dialogs/help_dialog.h"
#include "wordproc/dialogs/merge_data.h"

namespace scrivane {

inline constexpr UINT kMergeDataTemplate = 146;
inline constexpr int kMergeName = 1034, kMergeBrowse = 1000, kMergeHeader = 1035, kMergeFormat = 1036;
inline constexpr int kMergeFieldSeparator = 1037, kMergeRecordSeparator = 1038;
inline constexpr int kMergeNameChars = 256;
inline constexpr int kMergeSeparatorChars = 10;

// The format list's positions: "Scrivane", "Organiser Addresses", "Comma
// Separated Values (CSV)", "Data Interchange Format (DIF)", "Custom".
int MergeFormatToList(uint16_t format);
uint16_t MergeFormatFromList(int index);
// A separator string as the dialog shows it (a named character by its
// catalogue name), and back (a name, matched exactly, as its character).
std::string MergeSeparatorText(const char* separator);
void MergeSeparatorFromText(const std::string& text, char* separator);

class QmMergeDataDialog : public QmHelpDialog {
 public:
  explicit QmMergeDataDialog(kro::ui::CWnd* parent = nullptr) : QmHelpDialog(kMergeDataTemplate, parent) {}

  std::string name;
  int header = 0;
  int format = -1;
  std::string field_separator;
  std::string record_separator;

 protected:
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
  void OnBrowse();
  void OnFormat();
  void OnSeparator();

 private:
  void EnableForFormat();
  bool filling_ = false;

  DECLARE_MESSAGE_MAP()
};

// The Mail Merge command: the dialog on the document's block, then, on
// "Print...", the source loaded and print() run (the view's File Print,
// whose hooks run the merge). The merge state is 0 when it returns.
void MailMergeRun(DocRecord* doc, void (*print)(void* context), void* context);

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_MERGE_DATA_DIALOG_H_
