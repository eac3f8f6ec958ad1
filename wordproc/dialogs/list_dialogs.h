// The Insert List Entry dialog (template 2017) and the Create List dialog
// (template 2019), and the message functions of the commands
// "InsertListEntry" and "CreateList" that run them on their blocks.
#ifndef WORDPROC_DIALOGS_LIST_DIALOGS_H_
#define WORDPROC_DIALOGS_LIST_DIALOGS_H_

#include <string>

#include "wordproc/dialogs/help_dialog.h"
#include "wordproc/dialogs/list_blocks.h"

namespace scrivane {

inline constexpr UINT kListEntryTemplate = 2017;
inline constexpr int kListEntryInsert = 1, kListEntryLists = 1386, kListEntryListName = 1388;
inline constexpr int kListEntryText = 1389, kListEntryEntries = 1390, kListEntryLevel = 1392;

inline constexpr UINT kCreateListTemplate = 2019;
inline constexpr int kCreateListLists = 1041, kCreateListEntryStyle = 1404, kCreateListTitleStyle = 1406;
inline constexpr int kCreateListPrefix = 1408, kCreateListFirst = 1410, kCreateListLast = 1412;
inline constexpr int kCreateListTitle = 1414, kCreateListNumbers = 1415, kCreateListLastOnly = 1416;
inline constexpr int kCreateListAllLevels = 1417, kCreateListRange = 1418;

class QmListEntryDialog : public QmHelpDialog {
 public:
  QmListEntryDialog(DocWorld* world, ListEntryData* block, kro::ui::CWnd* parent = nullptr);

  int level = 1;
  std::string list_name;
  std::string entry_text;
  int chosen_list = -1;
  int chosen_entry = -1;

 protected:
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
  void OnTextChange();
  void OnListChosen();
  void OnEntryChosen();
  void OnListNameLeave();

 private:
  void FillLists();
  DocWorld* world_;
  ListEntryData* block_;
  bool filled_ = false;

  DECLARE_MESSAGE_MAP()
};

class QmCreateListDialog : public QmHelpDialog {
 public:
  QmCreateListDialog(CreateListData* block, kro::ui::CWnd* parent = nullptr);

  int title_style = -1;
  int entry_style = -1;
  int page_numbers = 0;
  int last_level_only = 0;
  int chosen_list = -1;
  std::string title;
  std::string sub_prefix;
  int level_range = 0;  // 0 all levels, 1 a range
  int first_level = 1;
  int last_level = 7;

 protected:
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
  void OnNumbers();
  void OnListChosen();
  void OnAllLevels();
  void OnLevelLeave();

 private:
  CreateListData* block_;
  bool filled_ = false;

  DECLARE_MESSAGE_MAP()
};

// Command message functions (self: the DocWorld): message 37 runs the
// dialog on its block and answers Get's result; "CreateList" follows the
// text object on message 34.
int32_t InsertListEntryCommandMsgFunc(void* self, int32_t message, void* pointer, intptr_t value);
int32_t CreateListCommandMsgFunc(void* self, int32_t message, void* pointer, intptr_t value);

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_LIST_DIALOGS_H_
