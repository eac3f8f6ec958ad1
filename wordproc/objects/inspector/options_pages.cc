/*
 * Shows the options of a grid or a picture and writes each choice back as soon as it is made.
 * FillFromObject copies the slot values into members, DoDataExchange carries them to and from the
 * controls, and the notification handlers store the result. The grid page leaves its writing to
 * routines inherited from the colour page, while the picture page swaps in a whole link value
 * itself. Slot 12 means thickness for one and link for the other, so each page must only be given
 * its own type of object.
 */
#include "wordproc/objects/inspector/options_pages.h"

#include "core/builtin_types.h"
#include "platform/ui/combo_box.h"
#include "wordproc/objects/host_calls.h"
#include "wordproc/objects/inspector/inspector.h"

namespace scrivane {

using kro::ui::CDataExchange;

namespace {

// For example, the colour combo 1294 leads to help id 415 and the thickness combo 1296 to 417.
constexpr DWORD kGridHelp[] = {1295, 416, 1294, 415, 1297, 418, 1296, 417, 0, 0};
constexpr DWORD kPictureHelp[] = {1222, 525, 1146, 524, 1223, 523, 1147, 522, 1224, 527, 1148, 526, 0, 0};
// The message that makes a string attribute copy its text into a given buffer.
constexpr int32_t kStringCopy = 53;
constexpr int kSummaryChars = 256;

// Id and size are both checked before the cast, so another attribute in this slot gives null. The
// result points into the object's own value: copy it and go through AttributeChange to alter it,
// or the change is not recorded.
KROFileLink* LinkOf(Object* object) {
  Attribute* a = objects::SlotAttribute(object, kPictureLinkSlot);
  if (a == nullptr || a->def->id != kAttrLink || a->def->datasize < sizeof(KROFileLink)) return nullptr;
  return reinterpret_cast<KROFileLink*>(a->value);
}

}  // namespace

// --- Grid ---------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(QmGridOptionsPPage, kro::ui::CPropertyPage)

BEGIN_MESSAGE_MAP(QmGridOptionsPPage, QmColourPage)
ON_CBN_SELCHANGE(kGridColourCombo, OnSelChangeColour)
ON_CBN_SELCHANGE(kGridThicknessCombo, OnSelChangeThickness)
ON_CONTROL(kro::ui::CBN_KILLFOCUS, kGridThicknessCombo, OnKillFocusThickness)
END_MESSAGE_MAP()

QmGridOptionsPPage::QmGridOptionsPPage() : QmColourPage(kGridOptionsTemplate, kPageKindOptions, kGridHelp) {}

void QmGridOptionsPPage::FillFromObject() {
  m_nGridColour = ObjectColourIndex(m_pObject, kGridColourSlot);
  m_strThickness = FormatThickness(objects::SlotValue(m_pObject, kGridThicknessSlot));
  // Needed by both the colour exchange and SampleOf, so it must be set before the combo is filled
  // or drawn.
  m_pColourList = DocColourList(ObjectWorld(m_pObject), kColourListPlain);
}

void QmGridOptionsPPage::DoDataExchange(CDataExchange* pDX) {
  QmObjectPage::DoDataExchange(pDX);
  ExchangeColour(pDX, kGridColourCombo, m_nGridColour, m_pColourList);
  kro::ui::DDX_CBString(pDX, kGridThicknessCombo, m_strThickness);
  // Must directly follow the exchange of the same field, since a failed check returns the focus to
  // the control exchanged last.
  kro::ui::DDV_MaxChars(pDX, m_strThickness, kFieldChars);
}

bool QmGridOptionsPPage::SampleOf(UINT id, int item, SampleItem* sample) {
  if (id == kGridColourCombo) {
    sample->kind = SampleKind::kColour;
    sample->colour = ColourListValue(m_pColourList, item);
    return true;
  }
  if (id == kGridThicknessCombo) {
    // No more is needed: the drawing code picks the bar from the item's index.
    sample->kind = SampleKind::kThickness;
    return true;
  }
  return false;
}

void QmGridOptionsPPage::OnSelChangeColour() { ChooseColour(m_nGridColour, kGridColourSlot, false); }

void QmGridOptionsPPage::OnSelChangeThickness() {
  ChosenThickness(kGridThicknessCombo, m_strThickness, kGridThicknessSlot);
}

void QmGridOptionsPPage::OnKillFocusThickness() {
  // Brings the typed text into m_strThickness first; without it the commit would work on the old
  // text.
  UpdateData(TRUE);
  CommitThickness(m_strThickness, kGridThicknessSlot);
}

// --- Picture ------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(QmPictureOptionsPPage, kro::ui::CPropertyPage)

BEGIN_MESSAGE_MAP(QmPictureOptionsPPage, QmObjectPage)
ON_CBN_SELCHANGE(kLinkCombo, OnSelChangeLink)
END_MESSAGE_MAP()

QmPictureOptionsPPage::QmPictureOptionsPPage()
    : QmObjectPage(kPictureOptionsTemplate, kPageKindOptions, kPictureHelp) {}

void QmPictureOptionsPPage::FillFromObject() {
  const KROFileLink* link = LinkOf(m_pObject);
  // A hot link shows as the cool link.
  m_nLink = link != nullptr && (link->kind == 1 || link->kind == 2) ? 1 : 0;
  // A std::string must not be built from a null pointer, so a missing path becomes an empty name.
  m_strFileName = link != nullptr && link->path != nullptr ? link->path : "";
  m_strSummary.clear();
  if (Attribute* summary = objects::SlotAttribute(m_pObject, kPictureSummarySlot);
      summary != nullptr && summary->def->id == kAttrString) {
    // Zero-filled, so the summary is empty if the copy writes nothing.
    char text[kSummaryChars] = {};
    summary->def->msgfunc(summary, kStringCopy, text, kSummaryChars);
    m_strSummary = text;
  }
}

void QmPictureOptionsPPage::DoDataExchange(CDataExchange* pDX) {
  QmObjectPage::DoDataExchange(pDX);
  kro::ui::DDX_CBIndex(pDX, kLinkCombo, m_nLink);
  kro::ui::DDX_Text(pDX, kFileNameField, m_strFileName);
  kro::ui::DDX_Text(pDX, kSummaryField, m_strSummary);
}

void QmPictureOptionsPPage::OnSelChangeLink() {
  UpdateData(TRUE);
  // -1 means that nothing is selected in the combo.
  if (m_nLink < 0) return;
  Attribute* attribute = objects::SlotAttribute(m_pObject, kPictureLinkSlot);
  const KROFileLink* link = LinkOf(m_pObject);
  if (link == nullptr) return;
  // The same path and picture with the new kind: the value is swapped in
  // whole, so the change is recorded and the document marked modified.
  KROFileLink value = *link;
  // Choosing entry 1 stores kind 1, even where the link was of kind 2 before.
  value.kind = m_nLink != 0 ? 1 : 0;
  if (AttributeChange(attribute, &value, nullptr) == 0) ReportChange();
}

}  // namespace scrivane
