/*
 * Lets the user edit the place and size of circles, ellipses, pictures and regular polygons, along
 * with a picture's keep-proportions flag and a polygon's sides and angle. A handler first pulls
 * the controls into the page's members with UpdateData(TRUE), then commits one member to the
 * object's slots, and a refused write brings the object's own value back. The message maps chain
 * directly to QmObjectPage, not to the shared base or the ellipse page, so a page has to list the
 * inherited left, top, width and height handlers itself or they would not run.
 */
#include "wordproc/objects/inspector/position_pages.h"

#include "core/units.h"
#include "wordproc/objects/host_calls.h"

namespace scrivane {

using kro::ui::CDataExchange;

namespace {

constexpr int32_t kWidthSlot = 2;
constexpr int32_t kHeightSlot = 3;
// Both limits are allowed: 3 and 20 sides pass, 2 and 21 do not. The exchange and OnKillFocusSides
// share them.
constexpr int32_t kMinSides = 3;
constexpr int32_t kMaxSides = 20;

// Help tables: each label and its control, ended by (0, 0).
constexpr DWORD kCircleHelp[] = {1191, 533, 1124, 532, 1192, 535, 1125, 534, 1193, 531, 1126, 530, 0, 0};
constexpr DWORD kEllipseHelp[] = {1191, 533,  1124, 532,  1192, 535,  1125, 534, 1199,
                                  541,  1130, 540,  1200, 537,  1131, 536,  0,   0};
constexpr DWORD kPictureHelp[] = {1191, 533, 1124, 532, 1192, 535, 1125, 534, 1199, 541,
                                  1130, 540, 1200, 537, 1131, 536, 1145, 460, 0,    0};
constexpr DWORD kRegPolyHelp[] = {1191, 533,  1124, 532,  1192, 535,  1125, 534,  1193, 531, 1126,
                                  530,  1225, 539,  1132, 538,  1226, 529,  1127, 528,  0,   0};

// The value stays text here, and units are parsed at commit. The length check directly follows the
// exchange, so on a save it tests the text just read.
void UnitText(CDataExchange* pDX, int id, std::string& value) {
  kro::ui::DDX_Text(pDX, id, value);
  kro::ui::DDV_MaxChars(pDX, value, kFieldChars);
}

}  // namespace

// --- Left and top -------------------------------------------------------------

void QmPositionPage::ExchangeLeftTop(CDataExchange* pDX) {
  kro::ui::DDX_Control(pDX, kTopField, m_editTop);
  kro::ui::DDX_Control(pDX, kLeftField, m_editLeft);
  UnitText(pDX, kLeftField, m_strLeft);
  UnitText(pDX, kTopField, m_strTop);
}

// The exchange reads the whole page, but just the left text is committed.
void QmPositionPage::OnKillFocusLeft() {
  UpdateData(TRUE);
  CommitUnitField(m_strLeft, kSlotFromLeft, KROUnitCurrent);
}

void QmPositionPage::OnKillFocusTop() {
  UpdateData(TRUE);
  // Relies on the top slot coming right after the left one.
  CommitUnitField(m_strTop, kSlotFromLeft + 1, KROUnitCurrent);
}

// Serves circles and regular polygons, whose width and height are kept equal.
void QmPositionPage::CommitDiameter(std::string& field) {
  if (m_pObject == nullptr) return;
  int32_t value = 0;
  // Text that cannot be parsed is replaced by the object's width, and no slot is written.
  if (!ParseField(field.substr(0, kFieldChars), KROUnitCurrent, &value)) {
    RestoreField(field, kWidthSlot, KROUnitCurrent);
    return;
  }
  // The height alone is never compared: the width is the diameter.
  if (value == objects::SlotValue(m_pObject, kWidthSlot)) {
    RestoreField(field, kWidthSlot, KROUnitCurrent);
    return;
  }
  // Both slots go in one call, so a typed diameter of 200 reaches width and height together. A
  // nonzero result means the write failed, and the field goes back to the width.
  if (WriteSlots({{kWidthSlot, value}, {kHeightSlot, value}}) != 0)
    RestoreField(field, kWidthSlot, KROUnitCurrent);
}

// --- Circle -----------------------------------------------------------------------

IMPLEMENT_DYNCREATE(QmCirclePositionPPage, kro::ui::CPropertyPage)

BEGIN_MESSAGE_MAP(QmCirclePositionPPage, QmObjectPage)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kDiameterField, OnKillFocusDiameter)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kLeftField, OnKillFocusLeft)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kTopField, OnKillFocusTop)
END_MESSAGE_MAP()

QmCirclePositionPPage::QmCirclePositionPPage() : QmPositionPage(kCirclePositionTemplate, kCircleHelp) {}

void QmCirclePositionPPage::DoDataExchange(CDataExchange* pDX) {
  QmObjectPage::DoDataExchange(pDX);
  kro::ui::DDX_Control(pDX, kDiameterField, m_editDiameter);
  ExchangeLeftTop(pDX);
  UnitText(pDX, kDiameterField, m_strDiameter);
  // Runs after the exchange and on loading alone; a save pass leaves the enabled state as it is.
  if (!pDX->m_bSaveAndValidate) EnableControls({kLeftField, kTopField, kDiameterField}, !m_bLocked);
}

void QmCirclePositionPPage::OnKillFocusDiameter() {
  UpdateData(TRUE);
  CommitDiameter(m_strDiameter);
}

// --- Ellipse (and every type with a width and a height) ---------------------------

IMPLEMENT_DYNCREATE(QmEllipsePositionPPage, kro::ui::CPropertyPage)

BEGIN_MESSAGE_MAP(QmEllipsePositionPPage, QmObjectPage)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kLeftField, OnKillFocusLeft)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kTopField, OnKillFocusTop)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kWidthField, OnKillFocusWidth)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kHeightField, OnKillFocusHeight)
END_MESSAGE_MAP()

QmEllipsePositionPPage::QmEllipsePositionPPage() : QmPositionPage(kEllipsePositionTemplate, kEllipseHelp) {}

void QmEllipsePositionPPage::DoDataExchange(CDataExchange* pDX) {
  QmObjectPage::DoDataExchange(pDX);
  kro::ui::DDX_Control(pDX, kWidthField, m_editWidth);
  kro::ui::DDX_Control(pDX, kHeightField, m_editHeight);
  ExchangeLeftTop(pDX);
  UnitText(pDX, kHeightField, m_strHeight);
  UnitText(pDX, kWidthField, m_strWidth);
  if (!pDX->m_bSaveAndValidate)
    EnableControls({kLeftField, kTopField, kWidthField, kHeightField}, !m_bLocked);
}

// Width and height are committed one at a time here, unlike a diameter. The picture page inherits
// both handlers.
void QmEllipsePositionPPage::OnKillFocusWidth() {
  UpdateData(TRUE);
  CommitUnitField(m_strWidth, kWidthSlot, KROUnitCurrent);
}

void QmEllipsePositionPPage::OnKillFocusHeight() {
  UpdateData(TRUE);
  CommitUnitField(m_strHeight, kHeightSlot, KROUnitCurrent);
}

// --- Picture ------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(QmPicturePositionPPage, kro::ui::CPropertyPage)

BEGIN_MESSAGE_MAP(QmPicturePositionPPage, QmObjectPage)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kLeftField, OnKillFocusLeft)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kTopField, OnKillFocusTop)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kHeightField, OnKillFocusHeight)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kWidthField, OnKillFocusWidth)
ON_CONTROL(kro::ui::BN_CLICKED, kKeepProportionsBox, OnKeepProportions)
END_MESSAGE_MAP()

QmPicturePositionPPage::QmPicturePositionPPage()
    : QmEllipsePositionPPage(kPicturePositionTemplate, kPictureHelp) {}

void QmPicturePositionPPage::DoDataExchange(CDataExchange* pDX) {
  // The ellipse page exchanges and enables the four length fields, which leaves just the check box
  // to handle here.
  QmEllipsePositionPPage::DoDataExchange(pDX);
  kro::ui::DDX_Control(pDX, kKeepProportionsBox, m_checkKeep);
  kro::ui::DDX_Check(pDX, kKeepProportionsBox, m_nKeepProportions);
  if (!pDX->m_bSaveAndValidate) EnableControls({kKeepProportionsBox}, !m_bLocked);
}

void QmPicturePositionPPage::OnKeepProportions() {
  UpdateData(TRUE);
  // Only the flag: keeping the proportions is the picture type's own work.
  if (WriteSlots({{kKeepProportionsSlot, m_nKeepProportions != 0 ? 1 : 0}}) != 0) {
    // After a failed write the flag is read back from the slot, reduced to 0 or 1, and shown, so
    // the box agrees with the object again.
    m_nKeepProportions = objects::SlotValue(m_pObject, kKeepProportionsSlot) != 0 ? 1 : 0;
    UpdateData(FALSE);
  }
}

// --- Regular polygon ----------------------------------------------------------------

IMPLEMENT_DYNCREATE(QmRegPolyPositionPPage, kro::ui::CPropertyPage)

BEGIN_MESSAGE_MAP(QmRegPolyPositionPPage, QmObjectPage)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kAngleField, OnKillFocusAngle)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kDiameterField, OnKillFocusDiameter)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kLeftField, OnKillFocusLeft)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kTopField, OnKillFocusTop)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kSidesField, OnKillFocusSides)
END_MESSAGE_MAP()

QmRegPolyPositionPPage::QmRegPolyPositionPPage() : QmPositionPage(kRegPolyPositionTemplate, kRegPolyHelp) {}

void QmRegPolyPositionPPage::DoDataExchange(CDataExchange* pDX) {
  QmObjectPage::DoDataExchange(pDX);
  kro::ui::DDX_Control(pDX, kSidesField, m_editSides);
  kro::ui::DDX_Control(pDX, kAngleField, m_editAngle);
  kro::ui::DDX_Control(pDX, kDiameterField, m_editDiameter);
  ExchangeLeftTop(pDX);
  UnitText(pDX, kDiameterField, m_strDiameter);
  // The one field on these pages exchanged as a number rather than as text with a unit.
  kro::ui::DDX_Text(pDX, kSidesField, m_nSides);
  kro::ui::DDV_MinMaxUInt(pDX, m_nSides, kMinSides, kMaxSides);
  UnitText(pDX, kAngleField, m_strAngle);
  if (!pDX->m_bSaveAndValidate) {
    EnableControls({kLeftField, kTopField, kDiameterField, kSidesField, kAngleField}, !m_bLocked);
  }
}

void QmRegPolyPositionPPage::OnKillFocusAngle() {
  UpdateData(TRUE);
  // The angle is read in degrees, not in the user's current length unit. In the slot's 16.16
  // format 45 degrees is 45 * 65536 = 2949120.
  CommitUnitField(m_strAngle, kAngleSlot, KROUnitDegree);
}

void QmRegPolyPositionPPage::OnKillFocusDiameter() {
  UpdateData(TRUE);
  CommitDiameter(m_strDiameter);
}

void QmRegPolyPositionPPage::OnKillFocusSides() {
  // Out of range the exchange has shown its prompt; nothing is written.
  UpdateData(TRUE);
  // The result of UpdateData is not consulted, so the range is tested again here. The cast also
  // turns huge unsigned values negative, for example 4294967295 into -1, and the lower limit then
  // rejects them.
  const auto sides = static_cast<int32_t>(m_nSides);
  if (m_pObject == nullptr || sides < kMinSides || sides > kMaxSides) return;
  // Leaving the field with the same number of sides writes nothing.
  if (sides == objects::SlotValue(m_pObject, kSidesSlot)) return;
  if (WriteSlots({{kSidesSlot, sides}}) != 0) {
    // On a failed write the object's own count replaces the typed one and is pushed back to the
    // control.
    m_nSides = static_cast<UINT>(objects::SlotValue(m_pObject, kSidesSlot));
    UpdateData(FALSE);
  }
}

}  // namespace scrivane
