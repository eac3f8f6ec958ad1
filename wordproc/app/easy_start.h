// EasyStart, the start-up chooser: three lists (templates, documents, mail
// merge documents) from which the user makes a new document from a template
// or opens a document. Each list item keeps the path of its file, so the
// item clicked is the file opened even when its folder changed meanwhile.
#ifndef WORDPROC_APP_EASY_START_H_
#define WORDPROC_APP_EASY_START_H_

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "wordproc/app/credits.h"
#include "wordproc/dialogs/help_dialog.h"

namespace scrivane {

inline constexpr UINT kEasyStartTemplate = 1579;
inline constexpr UINT kEasyStartCommand = 32861;
inline constexpr UINT kTemplatesList = 1015;
inline constexpr UINT kDocumentsList = 1014;
inline constexpr UINT kMailMergeList = 1016;
inline constexpr UINT kShowEasyStartCheck = 1306;
inline constexpr UINT kListIcon = 129;

// The chosen list: templates, documents, mail merge documents (-1: none).
enum EasyStartKind { kEasyNone = -1, kEasyTemplates = 1, kEasyDocuments = 2, kEasyMailMerge = 3 };

// The folders and the patterns' endings EasyStart searches, from the program
// folder and the "Documents" setting: an absolute setting is used as it
// stands, another is taken below the program folder.
struct EasyStartFolders {
  std::string templates;
  std::string documents;
  const char* documents_ending = ".qmd";  // "*qmd" for a folder of the setting
  std::string mail_merge;
};
EasyStartFolders EasyStartFoldersOf(const char* program_folder, const char* documents_setting);
// The files of `folder` whose names end in `ending` (case ignored), in the
// order the search gives them: by name.
std::vector<std::string> EasyStartSearch(const std::string& folder, const char* ending);
// An item's text: the name without its last 4 characters when it is longer.
std::string EasyStartItemText(const std::string& cp1252_name);
// Orders two items of a list by their texts, case ignored; `texts` is the
// list's texts by item data.
int EasyStartCompareItems(LPARAM a, LPARAM b, LPARAM texts);

class QmEasyStartDialog : public QmHelpDialog {
 public:
  QmEasyStartDialog(const EasyStartFolders& folders, kro::ui::CWnd* parent = nullptr);

  int show_check = 1;  // the check box
  int lists_filled = 0;
  int chosen_kind = kEasyNone;  // EasyStartKind
  int chosen_item = -1;         // the chosen item's data value
  // The file of the chosen item; empty when there is none (the Normal entry
  // without a Normal template too).
  std::string ChosenPath() const;

 protected:
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
  void OnCancel() override;
  void OnClickTemplates(kro::ui::NMHDR* header, LRESULT* result);
  void OnClickDocuments(kro::ui::NMHDR* header, LRESULT* result);
  void OnClickMailMerge(kro::ui::NMHDR* header, LRESULT* result);
  void OnDblClk(kro::ui::NMHDR* header, LRESULT* result);
  void OnClose();
  LRESULT OnPaint(WPARAM wParam, LPARAM lParam);

 private:
  void FillList(kro::ui::CDialogItem* list, int kind, const std::string& folder, const char* ending);
  void Clicked(kro::ui::CDialogItem* list, int kind, const char* button);

  EasyStartFolders folders_;
  kro::ui::CDialogItem* templates_ = nullptr;
  kro::ui::CDialogItem* documents_ = nullptr;
  kro::ui::CDialogItem* mail_merge_ = nullptr;
  // Per list (kind - 1): each item's file and text by its data value.
  std::array<std::vector<std::string>, 3> paths_;
  std::array<std::vector<std::string>, 3> texts_;
  std::array<std::unique_ptr<MaskedBitmap>, 7> pictures_;

  DECLARE_MESSAGE_MAP()
};

}  // namespace scrivane

#endif  // WORDPROC_APP_EASY_START_H_
