// The Insert Symbol dialog (template 2020): a grid of 191 character buttons
// made at run time (codes 32-126 and 160-255, Windows-1252) that compose a
// text of at most 255 characters, and the message function of the
// "InsertSymbol" command, which inserts that text. The Format Bullet Point
// dialog uses it without a text frame to pick the bullet character.
#ifndef WORDPROC_DIALOGS_INSERT_SYMBOL_H_
#define WORDPROC_DIALOGS_INSERT_SYMBOL_H_

#include <cstdint>
#include <string>

#include "wordproc/doc/doc_record.h"
#include "wordproc/dialogs/help_dialog.h"

struct Object;

namespace scrivane {

inline constexpr UINT kSymbolTemplate = 2020;
inline constexpr int kSymbolText = 1419;
inline constexpr int kSymbolFirstButton = 12000;
inline constexpr int kSymbolSlots = 192;
inline constexpr int kSymbolEmptySlot = 95;
inline constexpr int kSymbolMaxText = 255;
inline constexpr uint32_t kMsgBulletSymbolTitle = 625;

// The character of button slot i (0 for the empty slot).
uint8_t SymbolCode(int slot);
// The rectangle of slot i in the dialog's client area, pixels.
kro::ui::RECT SymbolButtonRect(int slot);

class QmInsertSymbolDialog : public QmHelpDialog {
 public:
  // text: the current text frame, or null for the bullet's use.
  QmInsertSymbolDialog(Object* text, DocWorld* world, kro::ui::CWnd* parent = nullptr);

  std::string text;
  std::string font_face;  // the symbol font's face, 16 pixels high
  int font_weight = 400;
  bool font_italic = false;

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  kro::ui::CDialogItem* buttons_[kSymbolSlots] = {};
  Object* frame_;
  DocWorld* world_;
};

int32_t InsertSymbolCommandMsgFunc(void* self, int32_t message, void* pointer, intptr_t value);

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_INSERT_SYMBOL_H_
