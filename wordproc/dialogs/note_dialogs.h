// The Notes dialog (template 2013) and the Insert Bookmark dialog (template
// 2011), and the message functions of the commands "Notes" and
// "InsertBookmark" that run them on their data blocks.
#ifndef WORDPROC_DIALOGS_NOTE_DIALOGS_H_
#define WORDPROC_DIALOGS_NOTE_DIALOGS_H_

#include <cstdint>
#include <string>

#include "wordproc/dialogs/help_dialog.h"
#include "wordproc/dialogs/notes_data.h"

struct DocWorld;

namespace scrivane {

inline constexpr UINT kNotesTemplate = 2013;
inline constexpr int kNotesNumber = 1357, kNotesText = 1355, kNotesInsert = 3;
inline constexpr UINT kBookmarkTemplate = 2011;
inline constexpr int kBookmarkName = 1350, kBookmarkList = 1352;

class QmNotesDialog : public QmHelpDialog {
 public:
  QmNotesDialog(DocWorld* world, NotesData* block, kro::ui::CWnd* parent = nullptr);

  int selected = -1;  // the chosen note
  std::string text;

 protected:
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
  void OnInsert();
  void OnNumber();
  void OnLeaveText();

 private:
  // The list again from the block's lines; the next load takes the block's
  // chosen note.
  void Refresh();
  DocWorld* world_;
  NotesData* block_;
  bool filled_ = false;

  DECLARE_MESSAGE_MAP()
};

class QmBookmarkDialog : public QmHelpDialog {
 public:
  QmBookmarkDialog(DocWorld* world, BookmarkData* block, kro::ui::CWnd* parent = nullptr);

  std::string name;
  int selected = -1;

 protected:
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
  void OnChoose();

 private:
  DocWorld* world_;
  BookmarkData* block_;
  bool filled_ = false;

  DECLARE_MESSAGE_MAP()
};

// "Notes" and "InsertBookmark": message 34 follows the text object; 37 runs
// the dialog and answers the block's Get.
int32_t NotesCommandMsgFunc(void* self, int32_t message, void* pointer, intptr_t value);
int32_t InsertBookmarkCommandMsgFunc(void* self, int32_t message, void* pointer, intptr_t value);

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_NOTE_DIALOGS_H_
