/*
 * Edits an object's colours, thickness and border or line style through combo boxes. The layout
 * flags tell which combos a page has and whether its colour is a fill, and they steer
 * FillFromObject, which reads the object into members, and DoDataExchange, which moves those
 * members to and from the combos. The selection handlers then write one choice back, most of them
 * to a slot, the border style by a message to the border attribute. A fill colour's combo position
 * is one higher than the index stored for it, so loading, drawing and writing must agree on the
 * flag and the list.
 */
#include "wordproc/objects/inspector/style_pages.h"

#include <strings.h>

#include "core/builtin_types.h"
#include "core/units.h"
#include "platform/ui/combo_box.h"
#include "wordproc/objects/host_calls.h"
#include "wordproc/objects/inspector/inspector.h"

namespace scrivane {

using kro::ui::CDataExchange;

namespace {

constexpr int32_t kBorderMessage = 10;
constexpr int32_t kBorderSet = 0;
constexpr int32_t kBorderGetIndex = 3;
// Type codes that decide, in the ColourSlot overrides below, which slot holds the colour.
constexpr uint32_t kRoundedBox = KROFourCC("RRCT");
constexpr uint32_t kTable = KROFourCC("TABL");

// Label and control help pairs, by control.
constexpr DWORD kCircleHelp[] = {1196, 638, 1129, 637, 1197, 633, 1130, 632, 1198, 643, 1131, 642, 0, 0};
constexpr DWORD kRectangleHelp[] = {1196, 638,  1129, 637,  1197, 633,  1130, 632, 1257,
                                    635,  1132, 634,  1198, 643,  1131, 642,  0,   0};
constexpr DWORD kPictureHelp[] = {1197, 633, 1130, 632, 1257, 635, 1132, 634, 1198, 643, 1131, 642, 0, 0};
constexpr DWORD kLineHelp[] = {1196, 638, 1129, 637, 1214, 640, 1134, 639, 1198, 643, 1131, 642, 0, 0};
constexpr DWORD kCurveHelp[] = {1196, 638, 1129, 637, 1198, 643, 1131, 642, 0, 0};

// Answers 0 also when the slot has no attribute or the attribute no message function, so 0 alone
// does not prove that a border exists. OnSelChangeBorderStyle tests for both itself before it
// compares.
int32_t BorderStyleIndex(Object* object, int32_t slot) {
  Attribute* border = objects::SlotAttribute(object, slot);
  int32_t index = 0;
  if (border != nullptr && border->def->msgfunc != nullptr)
    border->def->msgfunc(border, kBorderMessage, &index, kBorderGetIndex);
  return index;
}

}  // namespace

bool ParseThickness(const std::string& text, int32_t* thickness) {
  // The two words come from the program's text table and are matched whole, ignoring case, before
  // any number is tried. This one gives 0.
  if (strcasecmp(text.c_str(), objects::CoreText(kMsgNone)) == 0) {
    *thickness = 0;
    return true;
  }
  // This word gives 1 in stored units, without any conversion from points.
  if (strcasecmp(text.c_str(), objects::CoreText(541)) == 0) {
    *thickness = 1;
    return true;
  }
  // Anything else is parsed with points as its unit; a false result lets CommitThickness restore
  // the old text.
  return ParseField(text, KROUnitPoint, thickness);
}

// One map serves the five pages; a combo that a page does not have sends no notifications.
BEGIN_MESSAGE_MAP(QmStylePage, QmColourPage)
ON_CBN_SELCHANGE(kColourCombo, OnSelChangeColour)
ON_CBN_SELCHANGE(kBorderColourCombo, OnSelChangeBorderColour)
ON_CBN_SELCHANGE(kThicknessCombo, OnSelChangeThickness)
ON_CONTROL(kro::ui::CBN_KILLFOCUS, kThicknessCombo, OnKillFocusThickness)
ON_CBN_SELCHANGE(kBorderStyleCombo, OnSelChangeBorderStyle)
ON_CBN_SELCHANGE(kLineStyleCombo, OnSelChangeLineStyle)
END_MESSAGE_MAP()

void QmStylePage::FillFromObject() {
  Object* object = m_pObject;
  DocWorld* world = ObjectWorld(object);
  if (m_layout.colour) {
    // The same flag picks the index and the list. A mismatch would show, and later write, the
    // neighbouring colour.
    m_nColour =
        m_layout.fill ? FillColourItem(object, ColourSlot()) : ObjectColourIndex(object, ColourSlot());
    m_pColourList = DocColourList(world, m_layout.fill ? kColourListTransparent : kColourListPlain);
  }
  if (m_layout.border_colour) {
    m_nBorderColour = ObjectColourIndex(object, kBorderColourSlot);
    m_pBorderList = DocColourList(world, kColourListPlain);
  }
  // Both styles use kStyleSlot, but in different ways: a border's is asked of the attribute in the
  // slot, a line's is the slot's plain value.
  if (m_layout.border_style) m_nBorderStyle = BorderStyleIndex(object, kStyleSlot);
  if (m_layout.line_style) m_nLineStyle = objects::SlotValue(object, kStyleSlot);
  m_strThickness = FormatThickness(objects::SlotValue(object, ThicknessSlot()));
}

void QmColourPage::ExchangeColour(CDataExchange* pDX, int id, int& index, ColourList* list) {
  kro::ui::DDX_CBIndex(pDX, id, index);
  // On a save the index is all that is needed, and without a list the combo keeps the entries it
  // has.
  if (pDX->m_bSaveAndValidate || list == nullptr) return;
  kro::ui::CDialogItem* combo = GetDlgItem(id);
  if (combo == nullptr) return;
  combo->ResetContent();
  // The cast needs the list node to sit at the very start of ColourItem. Entries are added in list
  // order because a combo position is used as an index into this list.
  for (SListNode* n = SListFirst(&list->items); n; n = SListNext(n))
    combo->AddString(reinterpret_cast<ColourItem*>(n)->text);
  // Emptying the combo dropped its selection, so the index is set a second time now that the
  // entries exist.
  kro::ui::DDX_CBIndex(pDX, id, index);
}

void QmStylePage::DoDataExchange(CDataExchange* pDX) {
  QmObjectPage::DoDataExchange(pDX);
  kro::ui::DDX_CBString(pDX, kThicknessCombo, m_strThickness);
  kro::ui::DDV_MaxChars(pDX, m_strThickness, kFieldChars);
  if (m_layout.colour) ExchangeColour(pDX, kColourCombo, m_nColour, m_pColourList);
  if (m_layout.border_colour) ExchangeColour(pDX, kBorderColourCombo, m_nBorderColour, m_pBorderList);
  if (m_layout.border_style) kro::ui::DDX_CBIndex(pDX, kBorderStyleCombo, m_nBorderStyle);
  if (m_layout.line_style) kro::ui::DDX_CBIndex(pDX, kLineStyleCombo, m_nLineStyle);
}

bool QmStylePage::SampleOf(UINT id, int item, SampleItem* sample) {
  switch (id) {
    case kColourCombo:
    case kBorderColourCombo:
      sample->kind = SampleKind::kColour;
      // The item is a position in the list that filled this combo, so the two combos must each
      // look in their own list.
      sample->colour = ColourListValue(id == kColourCombo ? m_pColourList : m_pBorderList, item);
      return true;
    case kThicknessCombo:
      sample->kind = SampleKind::kThickness;
      return true;
    case kBorderStyleCombo:
      sample->kind = SampleKind::kBorderStyle;
      return true;
    case kLineStyleCombo:
      sample->kind = SampleKind::kLineStyle;
      return true;
    default:
      return false;
  }
}

void QmColourPage::ChooseColour(int& index, int32_t slot, bool fill) {
  // Index refers to the page's own member, which UpdateData overwrites, so the former choice is
  // saved first.
  const int old = index;
  UpdateData(TRUE);
  if (index < 0) return;
  // For a fill, item 3 becomes colour index 2 and item 0 becomes -1; other colours pass unchanged.
  if (ObjectSetColourIndex(m_pObject, slot, fill ? index - 1 : index) != 0) {
    // The colour it has already, or "Define..." (the dialog has run).
    index = old;
    UpdateData(FALSE);
    return;
  }
  ReportClosingChange();
}

void QmStylePage::OnSelChangeColour() { ChooseColour(m_nColour, ColourSlot(), m_layout.fill); }

// A border colour comes from the plain list, so its index needs no shift.
void QmStylePage::OnSelChangeBorderColour() { ChooseColour(m_nBorderColour, kBorderColourSlot, false); }

void QmColourPage::ChosenThickness(int id, std::string& text, int32_t slot) {
  UpdateData(TRUE);
  kro::ui::CDialogItem* combo = GetDlgItem(id);
  if (combo == nullptr || combo->GetCurSel() < 0) return;
  // While a selection change is being reported, the combo's edit part may still hold the former
  // text, so the chosen entry is read from the list itself.
  text = combo->GetText(combo->GetCurSel());
  CommitThickness(text, slot);
}

void QmColourPage::CommitThickness(std::string& text, int32_t slot) {
  int32_t thickness = 0;
  // The text is cut to kFieldChars before parsing. The parsed value, not the wording, is compared
  // with the slot, so another spelling of the same thickness writes nothing.
  if (!ParseThickness(text.substr(0, kFieldChars), &thickness)) {
    // Not a thickness: the object's own comes back.
    text = FormatThickness(objects::SlotValue(m_pObject, slot));
    UpdateData(FALSE);
    return;
  }
  // The typed text stays as it is.
  if (thickness != objects::SlotValue(m_pObject, slot)) WriteSlots({{slot, thickness}});
}

void QmStylePage::OnSelChangeThickness() {
  ChosenThickness(kThicknessCombo, m_strThickness, ThicknessSlot());
}

// Handles typed text. After a pick from the list it runs again when focus leaves, but the slot
// then already has the value and is not written twice.
void QmStylePage::OnKillFocusThickness() {
  UpdateData(TRUE);
  CommitThickness(m_strThickness, ThicknessSlot());
}

void QmStylePage::OnSelChangeBorderStyle() {
  UpdateData(TRUE);
  if (m_nBorderStyle < 0) return;
  Attribute* border = objects::SlotAttribute(m_pObject, kStyleSlot);
  if (border == nullptr || border->def->msgfunc == nullptr) return;
  if (m_nBorderStyle == BorderStyleIndex(m_pObject, kStyleSlot)) return;
  // The message takes a pointer, so it gets a copy and the page's member stays out of its reach.
  int32_t index = m_nBorderStyle;
  // The style is set on the attribute without WriteSlots, so the change is reported here, and just
  // when the message returns 0.
  if (border->def->msgfunc(border, kBorderMessage, &index, kBorderSet) == 0) ReportChange();
}

void QmStylePage::OnSelChangeLineStyle() {
  UpdateData(TRUE);
  // Written even when the line has that style.
  if (m_nLineStyle >= 0) WriteSlots({{kStyleSlot, m_nLineStyle}});
}

// --- The five pages --------------------------------------------------------------

IMPLEMENT_DYNCREATE(QmCircleStylePPage, kro::ui::CPropertyPage)
QmCircleStylePPage::QmCircleStylePPage()
    : QmStylePage(kCircleStyleTemplate, kCircleHelp, {true, true, true, false, false}) {}
// The page also serves rounded boxes, which keep their colour in slot 9 instead of 6. Without an
// object it answers 6.
int32_t QmCircleStylePPage::ColourSlot() const {
  return m_pObject != nullptr && m_pObject->def->id == kRoundedBox ? 9 : 6;
}

IMPLEMENT_DYNCREATE(QmRectangleStylePPage, kro::ui::CPropertyPage)
QmRectangleStylePPage::QmRectangleStylePPage()
    : QmStylePage(kRectangleStyleTemplate, kRectangleHelp, {true, true, true, true, false}) {}
// Tables keep their colour one slot later than the other types shown on this page.
int32_t QmRectangleStylePPage::ColourSlot() const {
  return m_pObject != nullptr && m_pObject->def->id == kTable ? 10 : 9;
}

IMPLEMENT_DYNCREATE(QmPictureStylePPage, kro::ui::CPropertyPage)
QmPictureStylePPage::QmPictureStylePPage()
    : QmStylePage(kPictureStyleTemplate, kPictureHelp, {false, false, true, true, false}) {}

IMPLEMENT_DYNCREATE(QmLineStylePPage, kro::ui::CPropertyPage)
QmLineStylePPage::QmLineStylePPage()
    : QmStylePage(kLineStyleTemplate, kLineHelp, {true, false, false, false, true}) {}

IMPLEMENT_DYNCREATE(QmCurveStylePPage, kro::ui::CPropertyPage)
QmCurveStylePPage::QmCurveStylePPage()
    : QmStylePage(kCurveStyleTemplate, kCurveHelp, {true, false, false, false, false}) {}

}  // namespace scrivane
