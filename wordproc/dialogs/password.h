// The document password: set, changed or removed through the "Set
// Password" dialog (template 2001), checked through the "Password" dialog
// (template 2002) when a protected document opens. Both exchange the
// PasswordData block, held in the document record from Get to Free.
//
// The password is the document's text of at most 31 characters (empty:
// none); the file keeps it masked, not encrypted. Both fields are password
// fields and their text is never logged or shown. A wrong or cancelled
// entry clears the password held in memory: the reader then refuses the
// document.
#ifndef WORDPROC_DIALOGS_PASSWORD_H_
#define WORDPROC_DIALOGS_PASSWORD_H_

#include <cstdint>
#include <string>

#include "wordproc/dialogs/help_dialog.h"

struct DocRecord;

namespace scrivane {

inline constexpr int kPasswordSlot = 12;
inline constexpr int kPasswordChars = 31;
inline constexpr UINT kSetPasswordTemplate = 2001;
inline constexpr UINT kPasswordTemplate = 2002;
inline constexpr int kSetPasswordEdit = 1291;
inline constexpr int kPasswordEdit = 1293;

typedef struct PasswordData {
  char text[kPasswordChars + 1];
} PasswordData;

// For setting: a block with a copy of the current password. 0, or 1 when
// one is out or memory ran out.
int32_t PasswordDataGet(DocRecord* doc, PasswordData** out);
// The block's text becomes the password (empty removes it); a change
// marks the document modified. 0.
int32_t PasswordDataSet(DocRecord* doc, const PasswordData* block);
// For checking: a block with the empty text. 0, or 1.
int32_t PasswordEntryGet(DocRecord* doc, PasswordData** out);
// Compares the entry with the password, case-sensitively; a difference
// clears the password. 0 either way.
int32_t PasswordEntryCheck(DocRecord* doc, const PasswordData* block);
// Frees the block (wiping it). 0, also when none is out.
int32_t PasswordDataFree(DocRecord* doc, PasswordData* block);

// Both dialogs: one masked field of at most 31 characters.
class QmPasswordDialog : public QmHelpDialog {
 public:
  QmPasswordDialog(UINT template_id, int edit_id, const char* text, kro::ui::CWnd* parent = nullptr);
  ~QmPasswordDialog() override;
  std::string text;

 protected:
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;

 private:
  int edit_id_;
};

// "SetPassword" and "EnterPassword" (self: the DocWorld): message 37 runs
// the dialog on its block; the answer is Get's.
int32_t SetPasswordCommandMsgFunc(void* self, int32_t message, void* pointer, intptr_t value);
int32_t EnterPasswordCommandMsgFunc(void* self, int32_t message, void* pointer, intptr_t value);

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_PASSWORD_H_
