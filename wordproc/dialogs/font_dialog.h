// The Font dialog: the platform's common font dialog on the program's own
// template 1543, which adds text and background colours, strikeout, small
// capitals, single or double underline, superscript and subscript, an Apply
// button and a drawn sample. Its choices live in members; ApplyChoice turns
// the chosen font and the choices into the FontData block and applies it.
#ifndef WORDPROC_DIALOGS_FONT_DIALOG_H_
#define WORDPROC_DIALOGS_FONT_DIALOG_H_

#include <string>

#include "platform/ui/common_dialogs.h"
#include "wordproc/dialogs/dialog_blocks.h"
#include "wordproc/dialogs/font_data.h"

namespace gdi {
class Dc;
}

namespace scrivane {

inline constexpr UINT kFontTemplate = 1543;
inline constexpr int kFontTextColour = 1131, kFontBackColour = 1132, kFontStrike = 1264,
                     kFontSmallCaps = 1042;
inline constexpr int kFontUnderlineCheck = 1265, kFontUnderlineKind = 1078, kFontPosition = 1079;
inline constexpr int kFontSample = 1281;
// Screen and printer fonts, the help button, the start font, effects and
// the Apply button.
inline constexpr DWORD kFontDialogFlags = 0x347;

// Load states of the dialog's controls.
inline constexpr int32_t kFontLoadFirst = 0, kFontLoaded = 1, kFontLoadColours = 2;

class QmFontDialog : public kro::ui::CFontDialog {
 public:
  QmFontDialog(kro::ui::LOGFONT* initial, DWORD flags, gdi::Dc* printer, kro::ui::CWnd* parent);

  // The chosen font and the choices into the block, then FontDataApply:
  // its result. The first call of a run begins the character undo record.
  int32_t ApplyChoice(const kro::ui::LOGFONT* chosen);
  // The sample as it would be drawn, into dc at rect.
  void DrawSample(gdi::Dc* dc, const kro::ui::RECT& rect);
  // The pixels per inch the font heights are in.
  int32_t Ppi() const { return pixels_per_inch > 0 ? pixels_per_inch : LogPixelsY(); }

  // Set by the owner before each run.
  DocRecord* doc = nullptr;
  FontData* block = nullptr;
  FormatDialogRun* run = nullptr;  // the undo side of the run (the applied flag)
  int32_t load_state = kFontLoadFirst;
  int32_t pixels_per_inch = 0;  // 0: the dialog's own

  std::string face_name;
  int position = -1;
  int underline_kind = -1;
  int small_caps = 0;
  int text_colour = -1;
  int back_colour = -1;
  int underline = 0;
  int strikeout = 0;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
  void OnApply();
  void OnStyleChange();
  void OnTextColour();
  void OnBackColour();
  void OnSampleChange();
  void OnSmallCapsClicked();
  void OnStrikeClicked();
  void OnUnderlineClicked();
  LRESULT OnDrawItem(WPARAM wParam, LPARAM lParam);
  LRESULT OnMeasureItem(WPARAM wParam, LPARAM lParam);
  LRESULT OnHelpInfo(WPARAM wParam, LPARAM lParam);
  LRESULT OnContextMenu(WPARAM wParam, LPARAM lParam);

 private:
  void ColourChosen(int id, int* choice, bool background);
  void FillColourBox(int id, const ColourList* list, int choice);
  void DrawColourItem(const kro::ui::DRAWITEMSTRUCT* draw, const ColourList* list);
  DecidedChecks checks_;

  DECLARE_MESSAGE_MAP()
};

// The starting font record of the dialog for a block at ppi pixels per inch,
// and the no-selection flags it needs.
struct FontDialogStart {
  kro::ui::LOGFONT font;
  DWORD flags = 0;
};
FontDialogStart FontDialogStartOf(const FontData& block, int32_t ppi);
// The choices of the dialog from a block.
void FontDialogChoicesOf(const FontData& block, QmFontDialog* dialog);

// The view's Font command: Get, the dialog, one undo step "Font", Free.
int32_t FontFormatDialog(DocRecord* doc, kro::ui::CWnd* owner);

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_FONT_DIALOG_H_
