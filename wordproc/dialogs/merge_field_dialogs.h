// The small modeless lists that insert into the current text frame: the
// merge codes of a headerless data file and the directives, the organiser
// source's fields, the two companion products' fields, and the organiser's
// addresses. Each exists at most once in the program (its slot is in the
// application record) and inserts into the document the modeless dialogs
// work on; a double click inserts and leaves the list open, "Insert"
// inserts and closes it.
#ifndef WORDPROC_DIALOGS_MERGE_FIELD_DIALOGS_H_
#define WORDPROC_DIALOGS_MERGE_FIELD_DIALOGS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "wordproc/dialogs/help_dialog.h"

struct AppRecord;
struct DocRecord;
struct DocWorld;
struct Object;
struct TextStory;

namespace scrivane {

// The merge-field lists.
enum class FieldListKind : int { kMerge, kOrganiser, kLedgerly, kFiscalo };

inline constexpr UINT kMergeFieldsTemplate = 1548, kOrganiserFieldsTemplate = 1581;
inline constexpr UINT kLedgerlyFieldsTemplate = 1549, kFiscaloFieldsTemplate = 1547;
inline constexpr UINT kOrganiserAddressTemplate = 1582;
inline constexpr int kMergeFieldsList = 1309, kOrganiserFieldsList = 1310, kLedgerlyFieldsList = 1308;
inline constexpr int kFiscaloFieldsList = 1311, kOrganiserAddressList = 1307, kNameAboveAddress = 1298;

// The list block: the texts shown.
struct NameListBlock {
  std::vector<std::string> names;
};

// A list of a kind: the texts shown and the codes inserted, by position.
const std::vector<std::string>& FieldListShown(FieldListKind kind);
const std::vector<std::string>& FieldListCodes(FieldListKind kind);

// 0 with the block, or 1 when the current text object is not a text frame.
int32_t MergeFieldListGet(DocWorld* world, NameListBlock** out);
int32_t OrganiserFieldListGet(DocWorld* world, NameListBlock** out);
void MergeFieldListFree(NameListBlock** block);
void OrganiserFieldListFree(NameListBlock** block);
void LedgerlyFieldListFree(NameListBlock** block);
void FiscaloFieldListFree(NameListBlock** block);
// Types the code at position into the current text frame: 0, or 1 without
// a text frame.
int32_t MergeFieldInsert(DocWorld* world, int position);
int32_t OrganiserFieldInsert(DocWorld* world, int position);
int32_t LedgerlyFieldInsert(DocWorld* world, int position);
int32_t FiscaloFieldInsert(DocWorld* world, int position);
// Opens a list for the document of the story (the frame is not used).
void InsertMergeFields(TextStory* story, Object* frame);
void InsertOrganiserMergeFields(TextStory* story, Object* frame);
void InsertLedgerlyMergeFields(TextStory* story, Object* frame);
void InsertFiscaloMergeFields(TextStory* story, Object* frame);

// The organiser's addresses: the display names of the program's organiser
// file (chosen first when none is). 0, or 1 without a text frame, when the
// user cancelled the choice or the file cannot be read.
int32_t OrganiserAddressListGet(DocWorld* world, NameListBlock** out);
void OrganiserAddressListFree(NameListBlock** block);
// Inserts the address at index (read again from the file) at the caret as
// paragraphs, the display name first when the program's flag says so. 0,
// or 1 without a text frame.
int32_t OrganiserAddressInsertAt(DocWorld* world, int index);
void InsertOrganiserAddress(TextStory* story, Object* frame);
// Closes the open address list (the organiser file changed).
void OrganiserAddressDialogClose(AppRecord* app);

// The modeless list: fills its list box from the block, inserts the
// selection, and on closing frees the block and clears its program slot.
class QmFieldListDialog : public QmHelpDialog {
 public:
  QmFieldListDialog(UINT template_id, int list_id, AppRecord* app, void** slot, NameListBlock* block,
                    int32_t (*insert)(DocWorld*, int));
  ~QmFieldListDialog() override;

  int selected = -1;
  AppRecord* app() const { return app_; }

 protected:
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
  void OnOK() override;
  void OnCancel() override;
  void PostNcDestroy() override;
  void OnDoubleClick();
  // Inserts the list's selection into the program's active document.
  void InsertSelection();

 private:
  int list_id_;
  AppRecord* app_;
  void** slot_;
  NameListBlock* block_;
  int32_t (*insert_)(DocWorld*, int);

  DECLARE_MESSAGE_MAP()
};

class QmOrganiserAddressDialog : public QmFieldListDialog {
 public:
  QmOrganiserAddressDialog(AppRecord* app, NameListBlock* block);
  int name_above = 0;

 protected:
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
  void OnNameAbove();

  DECLARE_MESSAGE_MAP()
};

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_MERGE_FIELD_DIALOGS_H_
