// The Insert Index Entry dialog (template 2016) and the Create Index dialog
// (template 2018), and the message functions of the commands
// "InsertIndexEntry" and "CreateIndex" that run them on their blocks.
#ifndef WORDPROC_DIALOGS_INDEX_DIALOGS_H_
#define WORDPROC_DIALOGS_INDEX_DIALOGS_H_

#include <string>

#include "wordproc/dialogs/help_dialog.h"
#include "wordproc/dialogs/index_blocks.h"

namespace scrivane {

inline constexpr UINT kIndexEntryTemplate = 2016;
inline constexpr int kIndexEntryMain = 1379, kIndexEntryList = 1380, kIndexEntryFirst = 1381;
inline constexpr int kIndexEntrySecond = 1383, kIndexEntryExclude = 1385, kIndexEntryIncludeAll = 1386;

inline constexpr UINT kCreateIndexTemplate = 2018;
inline constexpr int kCreateIndexTitle = 1390, kCreateIndexTitleStyle = 1401, kCreateIndexHeadingStyle = 1403;
inline constexpr int kCreateIndexEntryStyle = 1405, kCreateIndexHeadings = 1399, kCreateIndexRanges = 1400;
inline constexpr int kCreateIndexPrefix = 1392, kCreateIndexSeparator = 1394,
                     kCreateIndexRangeSeparator = 1396;
inline constexpr int kCreateIndexSubPrefix = 1398;
// Characters the short fields of Create Index and the texts take.
inline constexpr int kCreateIndexShortChars = 9;
inline constexpr int kEntryTextChars = kEntryTextBytes - 1;

class QmIndexEntryDialog : public QmHelpDialog {
 public:
  QmIndexEntryDialog(DocWorld* world, IndexEntryData* block, kro::ui::CWnd* parent = nullptr);

  std::string main;
  std::string first;
  std::string second;
  int include_all = 0;
  int exclude = 0;
  int selected = -1;

 protected:
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
  void OnMainChange();
  void OnFirstChange();
  void OnFirstLeave();
  void OnLinePicked();

 private:
  void Enable(int id, bool on);
  DocWorld* world_;
  IndexEntryData* block_;
  bool filled_ = false;

  DECLARE_MESSAGE_MAP()
};

class QmCreateIndexDialog : public QmHelpDialog {
 public:
  QmCreateIndexDialog(CreateIndexData* block, kro::ui::CWnd* parent = nullptr);

  int entry_style = -1;
  int heading_style = -1;
  int title_style = -1;
  int letter_headings = 0;
  int page_ranges = 0;
  std::string number_prefix;
  std::string number_separator;
  std::string range_separator;
  std::string sub_prefix;
  std::string title;

 protected:
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;

 private:
  CreateIndexData* block_;
  bool filled_ = false;
};

// Command message functions (self: the DocWorld): message 37 runs the
// dialog on its block and answers Get's result; "CreateIndex" follows the
// text object on message 34.
int32_t InsertIndexEntryCommandMsgFunc(void* self, int32_t message, void* pointer, intptr_t value);
int32_t CreateIndexCommandMsgFunc(void* self, int32_t message, void* pointer, intptr_t value);

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_INDEX_DIALOGS_H_
