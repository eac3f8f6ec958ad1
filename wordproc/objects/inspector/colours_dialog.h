// The Colours dialog: renames and recolours the entries of the document
// palette on a working copy, which reaches the document on OK or Apply. Every
// object using an edited entry is recoloured with it, open inspectors reload
// their colour lists, and the logical palette of palette displays is made
// again.
#ifndef WORDPROC_OBJECTS_INSPECTOR_COLOURS_DIALOG_H_
#define WORDPROC_OBJECTS_INSPECTOR_COLOURS_DIALOG_H_

#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/palette.h"
#include "platform/ui/dialog.h"
#include "wordproc/objects/colours.h"

namespace scrivane {

inline constexpr UINT kColoursTemplate = 1576;
inline constexpr int kColoursList = 1041;
inline constexpr int kColourNameField = 1148;
inline constexpr int kRedBar = 1151;
inline constexpr int kBlueBar = 1152;
inline constexpr int kGreenBar = 1153;
inline constexpr int kColourSample = 1000;
inline constexpr int kColoursApply = 1051;
// The track bars' notification while the thumb is dragged.
inline constexpr WPARAM kThumbTrack = 5;

class QmColoursDialog : public kro::ui::CDialog {
 public:
  explicit QmColoursDialog(kro::ui::CWnd* parent = nullptr) : kro::ui::CDialog(kColoursTemplate, parent) {}

  int m_nSelected = -1;
  std::string m_strName;
  ColoursWork* m_pWork = nullptr;
  ColourEditNode* m_pNode = nullptr;
  int m_bListFilled = 0;
  DocWorld* m_pWorld = nullptr;
  PaletteEntry* m_pEntries = nullptr;

  // The node at a list index, or null.
  ColourEditNode* NodeAt(int index) const;
  // How many times the sample and the list were invalidated (their drawing).
  int sample_draws() const { return m_sampleDraws; }
  int list_draws() const { return m_listDraws; }

 protected:
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
  void OnSelChange();
  void OnNameKillFocus();
  LRESULT OnVScroll(WPARAM wParam, LPARAM lParam);
  void OnApply();
  LRESULT OnDrawItem(WPARAM wParam, LPARAM lParam);
  LRESULT OnMeasureItem(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  void InvalidateSample();
  void InvalidateList();
  kro::ui::CDialogItem* m_sample = nullptr;
  kro::ui::CDialogItem* m_green = nullptr;
  kro::ui::CDialogItem* m_red = nullptr;
  kro::ui::CDialogItem* m_blue = nullptr;
  kro::ui::CDialogItem* m_list = nullptr;
  int m_sampleDraws = 0;
  int m_listDraws = 0;
};

// Writes the working copy into the palette: names, and each changed colour
// through the change protocol; sets the run's object to entry `index`;
// reloads the inspectors' colour pages; makes the logical palette again; and
// redraws the document's views. A change marks the document modified
// (through the host's change report, which also closes the undo step: a
// palette edit cannot be undone).
void ColourPaletteApply(DocWorld* world, int32_t index, ColoursWork* work, PaletteEntry* entries);

// The 256 entries of the logical palette: the palette's colours, twelve ramps
// of 16, a grey ramp of 32 and eight fixed entries.
std::vector<gdi::Colour> ColourLogicalPaletteEntries(const DocWorld* world);
// The logical palette for a palette display (at least 256 entries), else null.
std::unique_ptr<gdi::Palette> ColourLogicalPaletteCreate(const DocWorld* world);

// The application's current palette: the logical palette that drawing on a
// palette display selects before a document's own, or null. Not owned: it is
// always some document's logical palette, and a palette edit that remakes
// that palette keeps the slot on the new one.
gdi::Palette* ColoursCurrentPalette();
void ColoursSetCurrentPalette(gdi::Palette* palette);

// Redraws a document's views after its palette changed; the program's view
// layer installs it.
typedef void (*ColoursRedrawFunc)(DocRecord* doc);
void ColoursSetRedraw(ColoursRedrawFunc redraw);

// The dialog run of the "Colours" command and of "Define...".
int32_t ColoursDialogRun(DocWorld* world, ColoursWork* work, int32_t select);

}  // namespace scrivane

#endif  // WORDPROC_OBJECTS_INSPECTOR_COLOURS_DIALOG_H_
