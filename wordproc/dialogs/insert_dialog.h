// Insert: a list of things to put in at the caret (breaks, page fields,
// dates and times, and the merge-field and address dialogs), in the
// modeless Insert dialog (template 149). One dialog exists at a time; it
// acts on the document that opened it (none once that has closed: then it
// does nothing) and clears its slot in the application record however it
// closes.
#ifndef WORDPROC_DIALOGS_INSERT_DIALOG_H_
#define WORDPROC_DIALOGS_INSERT_DIALOG_H_

#include <cstdint>

#include "core/slist.h"
#include "wordproc/doc/app_record.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/dialogs/help_dialog.h"

namespace scrivane {

inline constexpr UINT kInsertTemplate = 149;
inline constexpr int kInsertList = 1040;

// The entries by index.
enum InsertEntry : int32_t {
  kInsertPageBreak,
  kInsertColumnBreak,
  kInsertPageNumber,
  kInsertPageCount,
  kInsertCurrentDate,
  kInsertUpdatingDate,
  kInsertCurrentTime,
  kInsertUpdatingTime,
  kInsertMergeFields,
  kInsertOrganiserFields,
  kInsertOrganiserAddress,
  kInsertLedgerlyFields,  // only while that product was found
  kInsertFiscaloFields,   // likewise
};

// The Insert block (home: program-wide): the insert list (string nodes).
typedef struct InsertData {
  SList* list;
  uint32_t reserved;
} InsertData;

// The two accounting products the start-up found (their field lists follow
// the organiser's entries).
void InsertSetProducts(bool ledgerly, bool fiscalo);

// 1 without a text frame or while the block is out, else 0 with the list
// made anew.
int32_t InsertDataGet(DocWorld* world, InsertData** out);
// Runs the entry's action at the caret and reports a change. 1 without a
// text frame, else 0 (an index outside the list does nothing).
int32_t InsertDataApply(DocWorld* world, int32_t index);
// Frees the block and the list; 0.
int32_t InsertDataFree(DocWorld* world, InsertData* block);

class QmInsertDialog : public QmHelpDialog {
 public:
  // app: its insert_dialog slot and the document (dialog_record) it acts on.
  QmInsertDialog(AppRecord* app, InsertData* block, kro::ui::CWnd* parent = nullptr);
  int selected = -1;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void PostNcDestroy() override;

 private:
  void Release();
  AppRecord* app_;
  InsertData* block_;
};

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_INSERT_DIALOG_H_
