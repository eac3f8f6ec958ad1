// The five pages of the text-effects sheet: Position, Effect, Font, Shadows
// and Text Flow. Unlike the inspector's object pages they only hold values:
// the sheet fills them from the object, a measure is tidied when its field
// is left, and confirming applies the whole sheet at once
// (TextEffectsApply). The preset list alone applies at once. Return is not
// turned into Tab, so it confirms the sheet.
#ifndef WORDPROC_OBJECTS_INSPECTOR_TEXT_EFFECTS_PAGES_H_
#define WORDPROC_OBJECTS_INSPECTOR_TEXT_EFFECTS_PAGES_H_

#include <cstdint>
#include <string>

#include "core/objects.h"
#include "core/units.h"
#include "platform/ui/property_sheet.h"
#include "wordproc/objects/colours.h"
#include "wordproc/objects/inspector/object_page.h"

namespace scrivane {

inline constexpr UINT kTextEffectsPositionTemplate = 2006;
inline constexpr UINT kTextEffectsTextflowTemplate = 2007;
inline constexpr UINT kTextEffectsEffectTemplate = 2008;
inline constexpr UINT kTextEffectsShadowsTemplate = 2009;
inline constexpr UINT kTextEffectsFontTemplate = 2010;

// Controls.
inline constexpr int kEffectLeftField = 1124;
inline constexpr int kEffectTopField = 1125;
inline constexpr int kEffectWidthField = 1130;
inline constexpr int kEffectHeightField = 1131;
inline constexpr int kEffectStandOffField = 1127;
inline constexpr int kEffectFlowList = 1128;
inline constexpr int kEffectRotateField = 1318;
inline constexpr int kEffectTypeList = 1320;
inline constexpr int kEffectPresetList = 1322;
inline constexpr int kEffectContentsField = 1323;
inline constexpr int kShadowCountField = 1326;
inline constexpr int kFirstShadowColourList = 1328;
inline constexpr int kLastShadowColourList = 1330;
inline constexpr int kShadowAcrossField = 1331;
inline constexpr int kShadowDownField = 1333;
inline constexpr int kShadowSizeField = 1335;
inline constexpr int kShadowRotationField = 1337;
inline constexpr int kFirstCharColourList = 1340;
inline constexpr int kLastCharColourList = 1342;
inline constexpr int kTypefaceList = 1344;
inline constexpr int kLastSizeField = 1346;
inline constexpr int kCharRotateField = 1348;
inline constexpr int kBoldCheck = 1349;
inline constexpr int kItalicCheck = 1350;
inline constexpr int kSmallCapsCheck = 1351;

// Page kinds recorded on activation.
inline constexpr int32_t kEffectPageKindPosition = 1;
inline constexpr int32_t kEffectPageKindTextFlow = 2;
inline constexpr int32_t kEffectPageKindShadows = 6;
inline constexpr int32_t kEffectPageKindFont = 7;
inline constexpr int32_t kEffectPageKindEffect = 9;

// Contents hold at most this many characters; the shadows 0-99.
inline constexpr int kContentsChars = 256;
inline constexpr UINT kMaxShadowCount = 99;

// What the five pages share: the object, the kind recorded on activation,
// OnOK applying the whole sheet, and the tidying of measure fields.
class QmTextEffectsPage : public kro::ui::CPropertyPage {
 public:
  Object* m_pObject = nullptr;

  void OnOK() override;
  BOOL OnSetActive() override;

 protected:
  QmTextEffectsPage(UINT template_id, int32_t kind) : kro::ui::CPropertyPage(template_id, 0), m_kind(kind) {}
  // Leaving a measure field: its text read in `unit` and written back in
  // that unit's form; a text without a number, or with a unit the parser
  // does not know, is put back as it was.
  void TidyMeasure(std::string& field, int32_t unit);
  // The colour lists: drawn with swatches, measured by the page's font.
  LRESULT OnDrawItem(WPARAM wParam, LPARAM lParam);
  LRESULT OnMeasureItem(WPARAM wParam, LPARAM lParam);
  virtual ColourList* ColourListOf(UINT) { return nullptr; }
  // A change that only marks the page modified.
  void OnChanged() { SetModified(TRUE); }
  DECLARE_MESSAGE_MAP()

 private:
  int32_t m_kind;
};

class QmTextEffectsPositionPPage : public QmTextEffectsPage {
 public:
  QmTextEffectsPositionPPage();
  kro::ui::CDialogItem* m_editWidth = nullptr;
  kro::ui::CDialogItem* m_editHeight = nullptr;
  kro::ui::CDialogItem* m_editTop = nullptr;
  kro::ui::CDialogItem* m_editLeft = nullptr;
  std::string m_strLeft;
  std::string m_strTop;
  std::string m_strHeight;
  std::string m_strWidth;
  BOOL m_bLocked = FALSE;
  BOOL m_bEnabledSet = FALSE;

 protected:
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
  void OnKillFocusLeft() { TidyMeasure(m_strLeft, KROUnitCurrent); }
  void OnKillFocusTop() { TidyMeasure(m_strTop, KROUnitCurrent); }
  void OnKillFocusWidth() { TidyMeasure(m_strWidth, KROUnitCurrent); }
  void OnKillFocusHeight() { TidyMeasure(m_strHeight, KROUnitCurrent); }
  DECLARE_MESSAGE_MAP()
};

class QmTextEffectsEffectPPage : public QmTextEffectsPage {
 public:
  QmTextEffectsEffectPPage();
  std::string m_strContents;
  int m_nPreset = -1;
  int m_nType = -1;
  std::string m_strRotate;

 protected:
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
  void OnSelChangePreset();
  void OnKillFocusRotate() { TidyMeasure(m_strRotate, KROUnitDegree); }
  DECLARE_MESSAGE_MAP()
};

class QmTextEffectsFontPPage : public QmTextEffectsPage {
 public:
  QmTextEffectsFontPPage();
  kro::ui::CDialogItem* m_comboTypeface = nullptr;
  kro::ui::CDialogItem* m_comboLast = nullptr;
  kro::ui::CDialogItem* m_comboFirst = nullptr;
  int m_nFirstColour = -1;
  int m_nLastColour = -1;
  std::string m_strRotate;
  std::string m_strLastSize;
  int m_nTypeface = -1;
  int m_bBold = 0;
  int m_bItalic = 0;
  int m_bSmallCaps = 0;
  ColourList* m_pColourList = nullptr;
  BOOL m_bListsFilled = FALSE;

 protected:
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
  ColourList* ColourListOf(UINT id) override;
  void OnSelChangeFirst();
  void OnSelChangeLast();
  void OnKillFocusRotate() { TidyMeasure(m_strRotate, KROUnitDegree); }
  void OnKillFocusLastSize() { TidyMeasure(m_strLastSize, KROUnitPercent); }
  DECLARE_MESSAGE_MAP()
};

class QmTextEffectsShadowsPPage : public QmTextEffectsPage {
 public:
  QmTextEffectsShadowsPPage();
  kro::ui::CDialogItem* m_comboLast = nullptr;
  kro::ui::CDialogItem* m_comboFirst = nullptr;
  UINT m_nShadows = 0;
  std::string m_strAcross;
  std::string m_strDown;
  std::string m_strSize;
  std::string m_strRotation;
  int m_nFirstColour = -1;
  int m_nLastColour = -1;
  ColourList* m_pColourList = nullptr;
  BOOL m_bListsFilled = FALSE;

 protected:
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
  ColourList* ColourListOf(UINT id) override;
  void OnSelChangeFirst();
  void OnSelChangeLast();
  void OnKillFocusAcross() { TidyMeasure(m_strAcross, KROUnitCurrent); }
  void OnKillFocusDown() { TidyMeasure(m_strDown, KROUnitCurrent); }
  void OnKillFocusSize() { TidyMeasure(m_strSize, KROUnitPercent); }
  void OnKillFocusRotation() { TidyMeasure(m_strRotation, KROUnitDegree); }
  DECLARE_MESSAGE_MAP()
};

class QmTextEffectsTextflowPPage : public QmTextEffectsPage {
 public:
  QmTextEffectsTextflowPPage();
  int m_nFlow = -1;
  std::string m_strStandOff;

 protected:
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
  void OnKillFocusStandOff() { TidyMeasure(m_strStandOff, KROUnitCurrent); }
  DECLARE_MESSAGE_MAP()
};

// "Define..." chosen in a colour list: the Colours dialog for the list's own
// slot, then the list back on its former entry and refilled. Shared by the
// Font and Shadows pages.
void TextEffectsDefineColour(kro::ui::CPropertyPage* page, Object* object, int32_t slot, int& index,
                             int previous, ColourList* list, BOOL& lists_filled);

}  // namespace scrivane

#endif  // WORDPROC_OBJECTS_INSPECTOR_TEXT_EFFECTS_PAGES_H_
