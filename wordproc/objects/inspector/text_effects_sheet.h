// The text-effects sheet: the modal property sheet that edits a text-effect
// object ('PTXT'), built and filled from the object's attributes, a preset
// applied the moment it is chosen, and every page's values applied back when
// the sheet is confirmed.
//
// There is at most one sheet (it is modal). Its state is program-wide: the
// current text-effect object (kept after the sheet closes), the sheet and
// its five pages, which are null whenever no sheet runs.
#ifndef WORDPROC_OBJECTS_INSPECTOR_TEXT_EFFECTS_SHEET_H_
#define WORDPROC_OBJECTS_INSPECTOR_TEXT_EFFECTS_SHEET_H_

#include <cstdint>
#include <string>
#include <vector>

#include "core/objects.h"
#include "platform/ui/property_sheet.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/objects/inspector/text_effects_pages.h"

namespace scrivane {

inline constexpr uint32_t kTextEffectsType = KROFourCC("PTXT");
inline constexpr int32_t kTextEffectsCaption = 623;

// Slots of a text-effect object the sheet reads and writes.
enum TextEffectsSlot : int32_t {
  kTeLeftSlot = 0,
  kTeTopSlot = 1,
  kTeWidthSlot = 2,
  kTeHeightSlot = 3,
  kTeFlowSlot = 4,
  kTeStandOffSlot = 5,
  kTeRotationSlot = 6,
  kTeTypeSlot = 7,
  kTeContentsSlot = 9,
  kTeFirstColourSlot = 10,
  kTeLastColourSlot = 11,
  kTeLastShadowColourSlot = 12,
  kTeFirstShadowColourSlot = 13,
  kTeShadowsSlot = 14,
  kTeAcrossSlot = 15,
  kTeDownSlot = 16,
  kTeShadowSizeSlot = 17,
  kTeShadowRotationSlot = 18,
  kTeTypefaceSlot = 19,
  kTeLastSizeSlot = 21,
  kTeBoldSlot = 22,
  kTeStyleSlot = 23,
  kTeCharRotationSlot = 26,
  kTePresetSlot = 27,
};

class QmTextEffectsDialog : public kro::ui::CPropertySheet {
 public:
  QmTextEffectsDialog(const char* caption, kro::ui::CWnd* parent) : kro::ui::CPropertySheet(caption, parent) {
    m_psh.dwFlags &= ~kro::ui::PSH_HASHELP;
  }

 protected:
  // The base's, then the title bar's "?".
  BOOL OnInitDialog() override;
  LRESULT OnHelpInfo(WPARAM wParam, LPARAM lParam);
  LRESULT OnContextMenu(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()
};

// The values records TextEffectsApply builds from the pages. The object is
// not owned; the contents and typeface copies are _MemAlloc blocks the apply
// routines free.
struct EffectValues {
  Object* object;
  int32_t left, top, width, height;  // left and top from the page edges
  int32_t stand_off;
  int32_t rotation;  // 16.16 degrees
  char* contents;    // or null
  int16_t effect_type;
  int16_t flow_mode;  // list index, -1 none
};

struct ShadowValues {
  Object* object;
  int32_t shadows;
  int32_t across, down;
  int32_t size;                       // 16.16 percent
  int32_t rotation;                   // 16.16 degrees
  int16_t first_colour, last_colour;  // kind 0 colour list indexes
};

struct CharacterValues {
  Object* object;
  char* typeface;     // or null
  int32_t last_size;  // 16.16 percent
  int32_t rotation;   // 16.16 degrees
  int16_t first_colour, last_colour;
};

// 0; 1 when a sheet for another object runs or building the sheet fails.
int32_t TextEffectsSheetRun(DocWorld* world, Object* object);
// A preset chosen on the Effect page: applied at once, the pages refilled.
void TextEffectsApplyPreset(DocWorld* world, int32_t preset);
// Every colour of the object (and of the objects sharing its position) made
// its own. 0 or the first error of AttributeClone or ObjectConnectAttrib.
int32_t ObjectUnshareColours(Object* object);
// Applies all five pages' values to the object.
void TextEffectsApply(Object* object);
int32_t TextEffectsApplyEffect(DocWorld* world, EffectValues* values);
int32_t TextEffectsApplyShadows(DocWorld* world, ShadowValues* values);
int32_t TextEffectsApplyFont(DocWorld* world, CharacterValues* values);
// Sets the slot to the palette colour at a kind 0 list index; "Define..."
// and indexes beyond the list change nothing (0).
int32_t ObjectSetColourFromList(Object* object, int32_t slot, int32_t index);
// The first entry that begins with `name` (without case), else 0; its name
// into *out when given (left alone when the list is empty).
int32_t FontListFind(const std::vector<std::string>& list, const char* name, std::string* out);

// What the program installs at start-up: its typeface list (the sorted
// installed faces of the font box) and the repaint of a document's view.
using TypefaceListFunc = std::vector<std::string>& (*)();
using ViewUpdateFunc = void (*)(DocRecord* doc);
void TextEffectsSetHooks(TypefaceListFunc typefaces, ViewUpdateFunc update_window);
const std::vector<std::string>& TextEffectsTypefaces();

// The sheet's state, for its pages and tests.
Object* TextEffectsCurrentObject();
QmTextEffectsDialog* TextEffectsSheet();
QmTextEffectsPositionPPage* TextEffectsPositionPage();
QmTextEffectsEffectPPage* TextEffectsEffectPage();
QmTextEffectsFontPPage* TextEffectsFontPage();
QmTextEffectsShadowsPPage* TextEffectsShadowsPage();
QmTextEffectsTextflowPPage* TextEffectsTextflowPage();
// Tests: the n-th (1-based) of the sheet's and pages' allocations fails in
// the next build; 0 fails none.
void TextEffectsFailBuildAt(int n);

}  // namespace scrivane

#endif  // WORDPROC_OBJECTS_INSPECTOR_TEXT_EFFECTS_SHEET_H_
