/*
 * Moves values between the text-effects pages' members and their dialog controls, and reacts to
 * edits there. The sheet's code sets the members from the object, DoDataExchange carries them to
 * the controls on load and back on save, and TextEffectsApply later reads the members, not the
 * controls. Leaving a measure field sends its text through TidyMeasure. The Font and Shadows pages
 * fill their lists once per refill request and pass a colour choice to TextEffectsDefineColour.
 * The shared base draws the colour entries, asking the page through ColourListOf which list a
 * control shows.
 */
#include "wordproc/objects/inspector/text_effects_pages.h"

#include <algorithm>

#include "core/units.h"
#include "platform/gdi/dc.h"
#include "wordproc/objects/host_calls.h"
#include "wordproc/objects/inspector/owner_draw.h"
#include "wordproc/objects/inspector/text_effects_sheet.h"

namespace scrivane {

using kro::ui::CDataExchange;

namespace {

// Rebuilds the combo in list order, so that a combo index is also a position in the colour list;
// ObjectSetColourIndex and the drawing code count on that match. The cast needs the list node to
// sit at the start of ColourItem. With no combo or no list the old entries stay.
void FillColours(kro::ui::CDialogItem* combo, ColourList* list) {
  if (combo == nullptr || list == nullptr) return;
  combo->ResetContent();
  for (SListNode* n = SListFirst(&list->items); n; n = SListNext(n))
    combo->AddString(reinterpret_cast<ColourItem*>(n)->text);
}

// The position of the "Define..." entry in a filled colour list. A missing or empty combo gives
// -1, which cannot equal a chosen index, since the caller has already turned negative ones away.
int LastIndex(kro::ui::CDialogItem* combo) { return combo != nullptr ? combo->GetCount() - 1 : -1; }

}  // namespace

// --- What the pages share ---------------------------------------------------------

BEGIN_MESSAGE_MAP(QmTextEffectsPage, kro::ui::CPropertyPage)
ON_MESSAGE(kro::ui::WM_DRAWITEM, OnDrawItem)
ON_MESSAGE(kro::ui::WM_MEASUREITEM, OnMeasureItem)
END_MESSAGE_MAP()

void QmTextEffectsPage::OnOK() {
  // One page's OnOK is enough for the whole sheet: TextEffectsApply reaches the five pages through
  // the sheet's globals and reads their members, so what was edited must have been exchanged into
  // those members by then.
  TextEffectsApply(m_pObject);
  kro::ui::CPropertyPage::OnOK();
}

// Remembers the page in the document's world, where TextEffectsSheetRun looks it up to choose the
// opening page. Leaving the sheet on Shadows stores 6, which FirstPageOf turns into position 3.
// Without a world nothing is remembered.
BOOL QmTextEffectsPage::OnSetActive() {
  if (DocWorld* world = ObjectWorld(m_pObject)) world->last_page_kind = m_kind;
  return kro::ui::CPropertyPage::OnSetActive();
}

void QmTextEffectsPage::TidyMeasure(std::string& field, int32_t unit) {
  // The old text has to be copied before UpdateData(TRUE), which overwrites the member that
  // `field` refers to.
  const std::string before = field;
  // This saves every control of the page, not just the one that was left. If a check fails on the
  // way, the controls are left as typed and nothing is reformatted.
  if (!UpdateData(TRUE)) return;
  int32_t value = 0;
  if (ParseField(field.substr(0, kFieldChars), unit, &value)) {
    field = FormatLength(value, unit);
  } else {
    field = before;
  }
  // Writes the whole page back, so the control shows either the formatted measure or the restored
  // text.
  UpdateData(FALSE);
}

// wParam is the control's id. A control for which the page names no colour list gets FALSE,
// meaning the message was not handled here.
LRESULT QmTextEffectsPage::OnDrawItem(WPARAM wParam, LPARAM lParam) {
  const auto* draw = reinterpret_cast<const kro::ui::DRAWITEMSTRUCT*>(lParam);
  ColourList* list = ColourListOf(static_cast<UINT>(wParam));
  if (draw == nullptr || list == nullptr) return FALSE;
  SampleItem sample;
  sample.kind = SampleKind::kColour;
  // An empty combo sends an itemID of all ones, which becomes -1 here; the text is then left empty
  // instead of being asked for at a negative index.
  const int item = static_cast<int>(draw->itemID);
  sample.colour = ColourListValue(list, item);
  if (kro::ui::CDialogItem* combo = GetDlgItem(static_cast<int>(wParam)); combo != nullptr && item >= 0)
    sample.text = combo->GetText(item);
  DrawSampleItem(*draw, sample);
  return TRUE;
}

// Offers the page's client width as the item width. The client height is fetched along with it but
// not used: the inner `height` is the item height that counts.
LRESULT QmTextEffectsPage::OnMeasureItem(WPARAM wParam, LPARAM lParam) {
  auto* measure = reinterpret_cast<kro::ui::MEASUREITEMSTRUCT*>(lParam);
  if (measure == nullptr || ColourListOf(static_cast<UINT>(wParam)) == nullptr) return FALSE;
  int width = 0, height = 0;
  GetClientSize(&width, &height);
  measure->itemWidth = static_cast<UINT>(std::max(width, 0));
  // A one-pixel image is enough, as the device context serves for measuring and nothing is drawn
  // on it. If it cannot be made, or the measured height is 0, itemHeight keeps the value it
  // arrived with.
  auto dc = gdi::Dc::CreateImage(1, 1);
  if (dc != nullptr) {
    if (const UINT height = SampleItemHeight(*dc)) measure->itemHeight = height;
  }
  return TRUE;
}

// Handles a choice in any of the four colour lists. An ordinary entry just marks the page modified
// and waits in the member for TextEffectsApply; the last entry goes on to the dialog. With 17
// entries, choosing 5 stops at the LastIndex test, while choosing 16 passes it. `index` and
// `lists_filled` are references to the page's own members, so changes made here reach its next
// data exchange.
void TextEffectsDefineColour(kro::ui::CPropertyPage* page, Object* object, int32_t slot, int& index,
                             int previous, ColourList*, BOOL& lists_filled) {
  page->SetModified(TRUE);
  if (index < 0) return;
  kro::ui::CDialogItem* combo = nullptr;
  switch (slot) {
    case kTeFirstColourSlot:
      combo = page->GetDlgItem(kFirstCharColourList);
      break;
    case kTeLastColourSlot:
      combo = page->GetDlgItem(kLastCharColourList);
      break;
    case kTeFirstShadowColourSlot:
      combo = page->GetDlgItem(kFirstShadowColourList);
      break;
    // Any slot other than the three above is taken as the last shadow colour, so a new colour slot
    // needs a case of its own.
    default:
      combo = page->GetDlgItem(kLastShadowColourList);
      break;
  }
  if (index != LastIndex(combo)) return;
  // The Colours dialog for the slot: confirmed, the slot takes its colour at
  // once. The list shows its former entry again, refilled from the palette.
  ObjectSetColourIndex(object, slot, index);
  // Both members must be set before UpdateData(FALSE): the cleared flag makes DoDataExchange
  // rebuild the lists, and the restored index is what it then selects.
  index = previous;
  lists_filled = FALSE;
  page->UpdateData(FALSE);
}

// --- Position ---------------------------------------------------------------------

BEGIN_MESSAGE_MAP(QmTextEffectsPositionPPage, QmTextEffectsPage)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kEffectLeftField, OnKillFocusLeft)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kEffectTopField, OnKillFocusTop)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kEffectWidthField, OnKillFocusWidth)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kEffectHeightField, OnKillFocusHeight)
ON_CONTROL(kro::ui::EN_CHANGE, kEffectLeftField, OnChanged)
ON_CONTROL(kro::ui::EN_CHANGE, kEffectTopField, OnChanged)
ON_CONTROL(kro::ui::EN_CHANGE, kEffectWidthField, OnChanged)
ON_CONTROL(kro::ui::EN_CHANGE, kEffectHeightField, OnChanged)
END_MESSAGE_MAP()

QmTextEffectsPositionPPage::QmTextEffectsPositionPPage()
    : QmTextEffectsPage(kTextEffectsPositionTemplate, kEffectPageKindPosition) {}

// The control pointers are bound first because the enabling step below uses them. As in MFC, each
// length check directly follows the exchange of its own field, so that a failure refers to the
// control exchanged last; keep the pairs together when adding a field.
void QmTextEffectsPositionPPage::DoDataExchange(CDataExchange* pDX) {
  kro::ui::CPropertyPage::DoDataExchange(pDX);
  kro::ui::DDX_Control(pDX, kEffectWidthField, m_editWidth);
  kro::ui::DDX_Control(pDX, kEffectHeightField, m_editHeight);
  kro::ui::DDX_Control(pDX, kEffectTopField, m_editTop);
  kro::ui::DDX_Control(pDX, kEffectLeftField, m_editLeft);
  kro::ui::DDX_Text(pDX, kEffectLeftField, m_strLeft);
  kro::ui::DDV_MaxChars(pDX, m_strLeft, kFieldChars);
  kro::ui::DDX_Text(pDX, kEffectTopField, m_strTop);
  kro::ui::DDV_MaxChars(pDX, m_strTop, kFieldChars);
  kro::ui::DDX_Text(pDX, kEffectHeightField, m_strHeight);
  kro::ui::DDV_MaxChars(pDX, m_strHeight, kFieldChars);
  kro::ui::DDX_Text(pDX, kEffectWidthField, m_strWidth);
  kro::ui::DDV_MaxChars(pDX, m_strWidth, kFieldChars);
  // Runs on the first load after FillPages has cleared m_bEnabledSet, so a refill applies the
  // object's lock state anew while ordinary loads, such as those of TidyMeasure, leave the
  // controls alone.
  if (!pDX->m_bSaveAndValidate && !m_bEnabledSet) {
    for (kro::ui::CDialogItem* edit : {m_editWidth, m_editHeight, m_editTop, m_editLeft}) {
      if (edit == nullptr) continue;
      // The layer redraws a control whose enabled state changes.
      edit->EnableWindow(m_bLocked ? FALSE : TRUE);
    }
    m_bEnabledSet = TRUE;
  }
}

// --- Effect -----------------------------------------------------------------------

BEGIN_MESSAGE_MAP(QmTextEffectsEffectPPage, QmTextEffectsPage)
ON_CBN_SELCHANGE(kEffectPresetList, OnSelChangePreset)
ON_CBN_SELCHANGE(kEffectTypeList, OnChanged)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kEffectRotateField, OnKillFocusRotate)
ON_CONTROL(kro::ui::EN_CHANGE, kEffectRotateField, OnChanged)
ON_CONTROL(kro::ui::EN_CHANGE, kEffectContentsField, OnChanged)
END_MESSAGE_MAP()

QmTextEffectsEffectPPage::QmTextEffectsEffectPPage()
    : QmTextEffectsPage(kTextEffectsEffectTemplate, kEffectPageKindEffect) {}

// The contents have their own limit, kContentsChars, since they are free text and not a measure.
// Both list members hold -1 while nothing is selected; for the type, TextEffectsApplyEffect reads
// that as "leave it".
void QmTextEffectsEffectPPage::DoDataExchange(CDataExchange* pDX) {
  kro::ui::CPropertyPage::DoDataExchange(pDX);
  kro::ui::DDX_Text(pDX, kEffectContentsField, m_strContents);
  kro::ui::DDV_MaxChars(pDX, m_strContents, kContentsChars);
  kro::ui::DDX_CBIndex(pDX, kEffectPresetList, m_nPreset);
  kro::ui::DDX_CBIndex(pDX, kEffectTypeList, m_nType);
  kro::ui::DDX_Text(pDX, kEffectRotateField, m_strRotate);
  kro::ui::DDV_MaxChars(pDX, m_strRotate, kFieldChars);
}

// The preset changes the object straight away, after which TextEffectsApplyPreset has the pages
// refilled from it. Edits not yet applied on any page are therefore replaced by the object's
// values.
void QmTextEffectsEffectPPage::OnSelChangePreset() {
  if (!UpdateData(TRUE) || m_nPreset < 0) return;
  TextEffectsApplyPreset(ObjectWorld(m_pObject), m_nPreset);
}

// --- Font -------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(QmTextEffectsFontPPage, QmTextEffectsPage)
ON_CBN_SELCHANGE(kFirstCharColourList, OnSelChangeFirst)
ON_CBN_SELCHANGE(kLastCharColourList, OnSelChangeLast)
ON_CBN_SELCHANGE(kTypefaceList, OnChanged)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kCharRotateField, OnKillFocusRotate)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kLastSizeField, OnKillFocusLastSize)
ON_CONTROL(kro::ui::EN_CHANGE, kCharRotateField, OnChanged)
ON_CONTROL(kro::ui::EN_CHANGE, kLastSizeField, OnChanged)
ON_CONTROL(kro::ui::BN_CLICKED, kBoldCheck, OnChanged)
ON_CONTROL(kro::ui::BN_CLICKED, kItalicCheck, OnChanged)
ON_CONTROL(kro::ui::BN_CLICKED, kSmallCapsCheck, OnChanged)
END_MESSAGE_MAP()

QmTextEffectsFontPPage::QmTextEffectsFontPPage()
    : QmTextEffectsPage(kTextEffectsFontTemplate, kEffectPageKindFont) {}

// The typeface list is left out on purpose: a null answer makes the draw and measure handlers
// return FALSE for it.
ColourList* QmTextEffectsFontPPage::ColourListOf(UINT id) {
  return id == kFirstCharColourList || id == kLastCharColourList ? m_pColourList : nullptr;
}

// The first exchange of the list indices serves saving and loads with filled lists. The part below
// the return runs just on a load that has to fill the lists.
void QmTextEffectsFontPPage::DoDataExchange(CDataExchange* pDX) {
  kro::ui::CPropertyPage::DoDataExchange(pDX);
  kro::ui::DDX_Control(pDX, kTypefaceList, m_comboTypeface);
  kro::ui::DDX_Control(pDX, kLastCharColourList, m_comboLast);
  kro::ui::DDX_Control(pDX, kFirstCharColourList, m_comboFirst);
  kro::ui::DDX_CBIndex(pDX, kFirstCharColourList, m_nFirstColour);
  kro::ui::DDX_CBIndex(pDX, kLastCharColourList, m_nLastColour);
  kro::ui::DDX_Text(pDX, kCharRotateField, m_strRotate);
  kro::ui::DDV_MaxChars(pDX, m_strRotate, kFieldChars);
  kro::ui::DDX_Text(pDX, kLastSizeField, m_strLastSize);
  kro::ui::DDV_MaxChars(pDX, m_strLastSize, kFieldChars);
  kro::ui::DDX_CBIndex(pDX, kTypefaceList, m_nTypeface);
  kro::ui::DDX_Check(pDX, kBoldCheck, m_bBold);
  kro::ui::DDX_Check(pDX, kItalicCheck, m_bItalic);
  kro::ui::DDX_Check(pDX, kSmallCapsCheck, m_bSmallCaps);
  if (pDX->m_bSaveAndValidate || m_bListsFilled) return;
  FillColours(m_comboFirst, m_pColourList);
  FillColours(m_comboLast, m_pColourList);
  if (m_comboTypeface != nullptr) {
    m_comboTypeface->ResetContent();
    for (const std::string& face : TextEffectsTypefaces()) m_comboTypeface->AddString(face.c_str());
  }
  // Set even when no colour list was available, so the filling is not tried again until FillPages
  // or TextEffectsDefineColour clears the flag.
  m_bListsFilled = TRUE;
  // ResetContent dropped the selections made at the top of this method, so they are made again now
  // that the entries exist.
  kro::ui::DDX_CBIndex(pDX, kFirstCharColourList, m_nFirstColour);
  kro::ui::DDX_CBIndex(pDX, kLastCharColourList, m_nLastColour);
  kro::ui::DDX_CBIndex(pDX, kTypefaceList, m_nTypeface);
}

// `previous` is read before UpdateData(TRUE), which replaces the member with the new choice; read
// afterwards, it could no longer bring back the former entry after "Define...".
void QmTextEffectsFontPPage::OnSelChangeFirst() {
  const int previous = m_nFirstColour;
  if (!UpdateData(TRUE)) return;
  TextEffectsDefineColour(this, m_pObject, kTeFirstColourSlot, m_nFirstColour, previous, m_pColourList,
                          m_bListsFilled);
}

// Works as OnSelChangeFirst does, for the last character's colour; here too the old index must be
// taken before the exchange.
void QmTextEffectsFontPPage::OnSelChangeLast() {
  const int previous = m_nLastColour;
  if (!UpdateData(TRUE)) return;
  TextEffectsDefineColour(this, m_pObject, kTeLastColourSlot, m_nLastColour, previous, m_pColourList,
                          m_bListsFilled);
}

// --- Shadows ----------------------------------------------------------------------

BEGIN_MESSAGE_MAP(QmTextEffectsShadowsPPage, QmTextEffectsPage)
ON_CBN_SELCHANGE(kFirstShadowColourList, OnSelChangeFirst)
ON_CBN_SELCHANGE(kLastShadowColourList, OnSelChangeLast)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kShadowAcrossField, OnKillFocusAcross)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kShadowDownField, OnKillFocusDown)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kShadowSizeField, OnKillFocusSize)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kShadowRotationField, OnKillFocusRotation)
ON_CONTROL(kro::ui::EN_CHANGE, kShadowCountField, OnChanged)
ON_CONTROL(kro::ui::EN_CHANGE, kShadowAcrossField, OnChanged)
ON_CONTROL(kro::ui::EN_CHANGE, kShadowDownField, OnChanged)
ON_CONTROL(kro::ui::EN_CHANGE, kShadowSizeField, OnChanged)
ON_CONTROL(kro::ui::EN_CHANGE, kShadowRotationField, OnChanged)
END_MESSAGE_MAP()

QmTextEffectsShadowsPPage::QmTextEffectsShadowsPPage()
    : QmTextEffectsPage(kTextEffectsShadowsTemplate, kEffectPageKindShadows) {}

// Both shadow lists show the same colours, so they share one list and differ just in the slot they
// edit.
ColourList* QmTextEffectsShadowsPPage::ColourListOf(UINT id) {
  return id == kFirstShadowColourList || id == kLastShadowColourList ? m_pColourList : nullptr;
}

// A shadow count above 99 fails its check on saving, so UpdateData(TRUE) reports failure and the
// handlers that call it stop there. On loading the count is already in range, because FillPages
// clamps it: a stored 150 arrives as 99.
void QmTextEffectsShadowsPPage::DoDataExchange(CDataExchange* pDX) {
  kro::ui::CPropertyPage::DoDataExchange(pDX);
  kro::ui::DDX_Control(pDX, kLastShadowColourList, m_comboLast);
  kro::ui::DDX_Control(pDX, kFirstShadowColourList, m_comboFirst);
  kro::ui::DDX_Text(pDX, kShadowCountField, m_nShadows);
  kro::ui::DDV_MinMaxUInt(pDX, m_nShadows, 0, kMaxShadowCount);
  kro::ui::DDX_Text(pDX, kShadowAcrossField, m_strAcross);
  kro::ui::DDV_MaxChars(pDX, m_strAcross, kFieldChars);
  kro::ui::DDX_Text(pDX, kShadowDownField, m_strDown);
  kro::ui::DDV_MaxChars(pDX, m_strDown, kFieldChars);
  kro::ui::DDX_Text(pDX, kShadowSizeField, m_strSize);
  kro::ui::DDV_MaxChars(pDX, m_strSize, kFieldChars);
  kro::ui::DDX_Text(pDX, kShadowRotationField, m_strRotation);
  kro::ui::DDV_MaxChars(pDX, m_strRotation, kFieldChars);
  kro::ui::DDX_CBIndex(pDX, kFirstShadowColourList, m_nFirstColour);
  kro::ui::DDX_CBIndex(pDX, kLastShadowColourList, m_nLastColour);
  // Saving and loads with filled lists end here. Otherwise the lists are rebuilt and both indices
  // are exchanged again, since rebuilding clears the selections.
  if (pDX->m_bSaveAndValidate || m_bListsFilled) return;
  FillColours(m_comboFirst, m_pColourList);
  FillColours(m_comboLast, m_pColourList);
  m_bListsFilled = TRUE;
  kro::ui::DDX_CBIndex(pDX, kFirstShadowColourList, m_nFirstColour);
  kro::ui::DDX_CBIndex(pDX, kLastShadowColourList, m_nLastColour);
}

// Keeps the old index from before the exchange, as TextEffectsDefineColour needs it to put the
// list back after "Define...".
void QmTextEffectsShadowsPPage::OnSelChangeFirst() {
  const int previous = m_nFirstColour;
  if (!UpdateData(TRUE)) return;
  TextEffectsDefineColour(this, m_pObject, kTeFirstShadowColourSlot, m_nFirstColour, previous, m_pColourList,
                          m_bListsFilled);
}

// The same steps for the last shadow's colour, with its own slot and member.
void QmTextEffectsShadowsPPage::OnSelChangeLast() {
  const int previous = m_nLastColour;
  if (!UpdateData(TRUE)) return;
  TextEffectsDefineColour(this, m_pObject, kTeLastShadowColourSlot, m_nLastColour, previous, m_pColourList,
                          m_bListsFilled);
}

// --- Text Flow --------------------------------------------------------------------

BEGIN_MESSAGE_MAP(QmTextEffectsTextflowPPage, QmTextEffectsPage)
ON_CBN_SELCHANGE(kEffectFlowList, OnChanged)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kEffectStandOffField, OnKillFocusStandOff)
ON_CONTROL(kro::ui::EN_CHANGE, kEffectStandOffField, OnChanged)
END_MESSAGE_MAP()

QmTextEffectsTextflowPPage::QmTextEffectsTextflowPPage()
    : QmTextEffectsPage(kTextEffectsTextflowTemplate, kEffectPageKindTextFlow) {}

// The fields in the order of the rectangle's Text Flow page.
void QmTextEffectsTextflowPPage::DoDataExchange(CDataExchange* pDX) {
  // m_nFlow is a position in the list, not always the stored mode: TextEffectsApplyEffect turns
  // positions 3 and 4 into modes 5 and 6, and treats -1 as no choice.
  kro::ui::CPropertyPage::DoDataExchange(pDX);
  kro::ui::DDX_Text(pDX, kEffectStandOffField, m_strStandOff);
  kro::ui::DDV_MaxChars(pDX, m_strStandOff, kFieldChars);
  kro::ui::DDX_CBIndex(pDX, kEffectFlowList, m_nFlow);
}

}  // namespace scrivane
