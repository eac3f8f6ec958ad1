/*
 * Lets the user compose a short text from a grid of character buttons and sends it to the current
 * text frame for insertion. OnInitDialog picks the font and creates a button for each usable slot;
 * SymbolCode ties slot to character, both for the captions and when OnCommand appends a click. The
 * text member carries the result: it fills the edit field at the start and is read back on OK,
 * after which InsertSymbolCommandMsgFunc copies and sends it.
 */
#include "wordproc/dialogs/insert_symbol.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/commands.h"
#include "core/definitions.h"
#include "core/events.h"
#include "wordproc/dialogs/dialog_services.h"
#include "wordproc/objects/host_calls.h"
#include "wordproc/text/text_commands.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_story.h"

namespace scrivane {
namespace {

constexpr int32_t kMsgTextCommandMessage = 27;
constexpr char kBulletSymbolFace[] = "Arial";

}  // namespace

uint8_t SymbolCode(int slot) {
  if (slot < 0 || slot >= kSymbolSlots || slot == kSymbolEmptySlot) return 0;
  // Skips the codes 127 to 159: slot 0 gives 32 and slot 94 gives 126, then slot 96 gives 160 and
  // slot 191 gives 255.
  return static_cast<uint8_t>(slot < 96 ? slot + 32 : slot + 64);
}

kro::ui::RECT SymbolButtonRect(int slot) {
  const int column = slot % 24, row = slot / 24;
  // Rows are 24 pixels apart, with 8 more from slot 96 on: slot 94 in row 3 starts at 116, slot 96
  // in row 4 at 148.
  const int top = 44 + 24 * row + (slot >= 96 ? 8 : 0);
  return {column * 24 + 11, top, column * 24 + 34, top + 23};
}

QmInsertSymbolDialog::QmInsertSymbolDialog(Object* text, DocWorld* world, kro::ui::CWnd* parent)
    : QmHelpDialog(kSymbolTemplate, parent), frame_(text), world_(world) {}

BOOL QmInsertSymbolDialog::OnInitDialog() {
  QmHelpDialog::OnInitDialog();
  TextStory* story = frame_ && frame_->def && frame_->def->id == kTextFrameId ? FrameStory(frame_) : nullptr;
  font_face.clear();
  font_weight = 400;
  font_italic = false;
  if (story) {
    // The pending typing format's face, else the story's current font.
    GFontSpec spec{};
    if (story->typing_pending) {
      std::memcpy(&spec, story->typing_spec, std::min(sizeof spec, sizeof story->typing_spec));
    } else if (GFont* font = StoryFontOf(story, story->font_id)) {
      spec = font->spec;
    }
    font_face = spec.face;
    const uint8_t bits = story->style1;
    font_weight = (bits & 1) ? 700 : 400;
    font_italic = (bits & 2) != 0;
  } else {
    DocRecord* doc = world_ ? world_->owner : nullptr;
    font_face = doc && doc->bullet_font ? doc->bullet_font->spec.face : kBulletSymbolFace;
    SetWindowText(objects::CoreText(kMsgBulletSymbolTitle));
  }
  // Also catches a story with neither a pending format nor a font, whose zeroed spec gives an
  // empty face.
  if (font_face.empty()) font_face = kBulletSymbolFace;
  for (int i = 0; i < kSymbolSlots; ++i) {
    if (i == kSymbolEmptySlot) continue;
    const char caption[2] = {static_cast<char>(SymbolCode(i)), '\0'};
    buttons_[i] = CreateItem(kro::ui::ControlKind::kButton, static_cast<UINT>(kSymbolFirstButton + i),
                             caption, kro::ui::BS_FLAT);
    if (buttons_[i]) buttons_[i]->Place(SymbolButtonRect(i));
  }
  SetDlgItemText(kSymbolText, text.c_str());
  return TRUE;
}

BOOL QmInsertSymbolDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = static_cast<int>(wParam & 0xFFFF);
  if (id >= kSymbolFirstButton && id <= kSymbolFirstButton + kSymbolSlots - 1) {
    // Read back first so that what was typed into the field by hand is kept. The character goes at
    // the end, and at 255 characters a click adds nothing.
    text = GetDlgItemText(kSymbolText);
    const uint8_t code = SymbolCode(id - kSymbolFirstButton);
    if (code && text.size() < static_cast<size_t>(kSymbolMaxText)) text.push_back(static_cast<char>(code));
    SetDlgItemText(kSymbolText, text.c_str());
  }
  // Taken before the base class handles OK, since the caller reads text after the dialog has
  // ended.
  if (id == IDOK) text = GetDlgItemText(kSymbolText);
  return QmHelpDialog::OnCommand(wParam, lParam);
}

int32_t InsertSymbolCommandMsgFunc(void* self, int32_t message, void* pointer, intptr_t value) {
  (void)pointer;
  (void)value;
  auto* world = static_cast<DocWorld*>(self);
  if (message != KROMsgCommandExecute) return 0;
  Object* text = world ? DialogTextObject(world) : nullptr;
  if (!text) return 1;
  QmInsertSymbolDialog dialog(text, world);
  if (dialog.DoModal() != IDOK) return 0;
  // Room for 255 bytes and the terminator; a longer text typed into the field is cut here.
  char copy[kSymbolMaxText + 1];
  std::snprintf(copy, sizeof copy, "%s", dialog.text.c_str());
  return objects::SendObject(text, kMsgTextCommandMessage, copy, kCmdInsertText);
}

}  // namespace scrivane
