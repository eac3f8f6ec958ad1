/*
 * Lets a document password be edited or checked through a modal dialog, working on a copy rather
 * than on the record. The commands at the end find the record through the world, take a zeroed
 * block from the record's dialog slot, run the dialog, write its text into the block and hand that
 * to the set or check step. The filled slot doubles as a lock: a second Get answers 1 until Free
 * empties it. Block, dialog text and the record's old password are overwritten with zeros when
 * done with.
 */
#include "wordproc/dialogs/password.h"

#include <cstdlib>
#include <cstring>

#include "core/commands.h"
#include "core/events.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/dialogs/dialog_blocks.h"

namespace scrivane {
namespace {

// Overwrites a secret before its memory goes back (not optimised away).
void Wipe(void* p, size_t n) {
  // Writes through a volatile pointer count as observable, so the compiler must keep them although
  // nothing reads the bytes again.
  auto* v = static_cast<volatile unsigned char*>(p);
  while (n--) *v++ = 0;
}
void Wipe(std::string* s) {
  // The bytes go first: after clear() the size is 0 and nothing would be overwritten.
  if (!s->empty()) Wipe(s->data(), s->size());
  s->clear();
}

// The slot owns the block and the caller only borrows it. On failure a non-null out holds null.
// The zeroed allocation already reads as the empty text.
int32_t NewBlock(DocRecord* doc, PasswordData** out) {
  if (out) *out = nullptr;
  if (!doc || !out || doc->dialog_blocks[kPasswordSlot]) return 1;
  auto* b = static_cast<PasswordData*>(std::calloc(1, sizeof(PasswordData)));
  if (!b) return 1;
  doc->dialog_blocks[kPasswordSlot] = b;
  *out = b;
  return 0;
}

// Taking the array by reference fixes its size at compile time. Longer text is cut: of 40
// characters 31 are copied, and the terminator goes to index 31.
void Put(char (&field)[kPasswordChars + 1], const std::string& text) {
  const size_t n = std::min(text.size(), static_cast<size_t>(kPasswordChars));
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

DocRecord* Doc(void* self) {
  auto* world = static_cast<DocWorld*>(self);
  return world ? world->owner : nullptr;
}

}  // namespace

int32_t PasswordDataGet(DocRecord* doc, PasswordData** out) {
  if (NewBlock(doc, out) != 0) return 1;
  // Copies 31 bytes only, so the block's last byte stays the zero from the allocation and ends the
  // text.
  std::memcpy((*out)->text, doc->password, kPasswordChars);
  return 0;
}

int32_t PasswordDataSet(DocRecord* doc, const PasswordData* block) {
  if (!doc || !block) return 0;
  // A new password is a change of the document: it must be saved to hold.
  const bool changed = std::strncmp(doc->password, block->text, kPasswordChars + 1) != 0;
  // Must follow the comparison above, which still needs the old password. It also clears what a
  // shorter new text would leave behind.
  Wipe(doc->password, sizeof doc->password);
  std::memcpy(doc->password, block->text, kPasswordChars);
  if (changed && doc->world) ReportChange(doc->world);
  return 0;
}

int32_t PasswordEntryGet(DocRecord* doc, PasswordData** out) { return NewBlock(doc, out); }

int32_t PasswordEntryCheck(DocRecord* doc, const PasswordData* block) {
  if (!doc) return 0;
  // A null block counts as a wrong entry.
  if (!block || std::strncmp(block->text, doc->password, kPasswordChars + 1) != 0)
    Wipe(doc->password, sizeof doc->password);
  return 0;
}

// The slot decides what is freed, not the pointer passed in, so a repeated call finds null and
// does nothing.
int32_t PasswordDataFree(DocRecord* doc, PasswordData*) {
  if (!doc || !doc->dialog_blocks[kPasswordSlot]) return 0;
  Wipe(doc->dialog_blocks[kPasswordSlot], sizeof(PasswordData));
  std::free(doc->dialog_blocks[kPasswordSlot]);
  doc->dialog_blocks[kPasswordSlot] = nullptr;
  return 0;
}

QmPasswordDialog::QmPasswordDialog(UINT template_id, int edit_id, const char* initial, kro::ui::CWnd* parent)
    : QmHelpDialog(template_id, parent), text(initial ? initial : ""), edit_id_(edit_id) {}

QmPasswordDialog::~QmPasswordDialog() { Wipe(&text); }

void QmPasswordDialog::DoDataExchange(kro::ui::CDataExchange* pDX) {
  QmHelpDialog::DoDataExchange(pDX);
  kro::ui::DDX_Text(pDX, edit_id_, text);
  kro::ui::DDV_MaxChars(pDX, text, kPasswordChars);
}

int32_t SetPasswordCommandMsgFunc(void* self, int32_t message, void* pointer, intptr_t value) {
  auto* world = static_cast<DocWorld*>(self);
  if (message == KROMsgEvent) return TextCommandState(world, pointer, value);
  if (message != KROMsgCommandExecute) return 0;
  DocRecord* doc = Doc(self);
  PasswordData* block = nullptr;
  // A null world ends here too: it gives a null record, which Get answers with 1.
  if (PasswordDataGet(doc, &block) != 0) return 1;
  {
    TimerHold hold(doc);
    QmPasswordDialog dialog(kSetPasswordTemplate, kSetPasswordEdit, block->text);
    if (dialog.DoModal() == IDOK) {
      Put(block->text, dialog.text);
      PasswordDataSet(doc, block);
    }
  }
  // Reached after OK and Cancel alike; skipping it would leave the slot filled and block both
  // commands.
  PasswordDataFree(doc, block);
  return 0;
}

int32_t EnterPasswordCommandMsgFunc(void* self, int32_t message, void*, intptr_t) {
  if (message != KROMsgCommandExecute) return 0;
  DocRecord* doc = Doc(self);
  PasswordData* block = nullptr;
  if (PasswordEntryGet(doc, &block) != 0) return 1;
  {
    TimerHold hold(doc);
    QmPasswordDialog dialog(kPasswordTemplate, kPasswordEdit, "");
    // A cancelled entry is the empty text.
    Put(block->text, dialog.DoModal() == IDOK ? dialog.text : std::string());
  }
  PasswordEntryCheck(doc, block);
  PasswordDataFree(doc, block);
  return 0;
}

}  // namespace scrivane
