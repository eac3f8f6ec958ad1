/*
 * Runs the two property pages that edit a text frame's margins and its columns. FillFromObject
 * turns the stored slots into member values, DoDataExchange moves those between members and
 * controls, and a kill-focus handler per field writes one slot back. Lengths travel as text and go
 * through CommitUnitField, while the column count is a plain number that its handler checks and
 * writes itself.
 */
#include "wordproc/objects/inspector/text_frame_pages.h"

#include "core/units.h"
#include "wordproc/objects/host_calls.h"

namespace scrivane {

using kro::ui::CDataExchange;

namespace {

// Control id and help id pairs, ended by 0, 0. The field ids 1135 to 1138 repeat the kMargin
// constants of the header as plain numbers, so the two have to change together.
constexpr DWORD kMarginsHelp[] = {1255, 583,  1137, 582,  1256, 577,  1138, 576, 1253,
                                  579,  1135, 578,  1254, 581,  1136, 580,  0,   0};
constexpr DWORD kColumnsHelp[] = {1258, 585, 1140, 584, 1259, 587, 1139, 586, 0, 0};

// Shared by the margin and gap fields, so that every length on these pages has the same limit of
// kFieldChars characters.
void LengthText(CDataExchange* pDX, int id, std::string& text) {
  kro::ui::DDX_Text(pDX, id, text);
  kro::ui::DDV_MaxChars(pDX, text, kFieldChars);
}

}  // namespace

// --- Margins ------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(QmTextFrameMarginsPPage, kro::ui::CPropertyPage)

BEGIN_MESSAGE_MAP(QmTextFrameMarginsPPage, QmObjectPage)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kMarginBottomField, OnKillFocusBottom)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kMarginLeftField, OnKillFocusLeft)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kMarginRightField, OnKillFocusRight)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kMarginTopField, OnKillFocusTop)
END_MESSAGE_MAP()

QmTextFrameMarginsPPage::QmTextFrameMarginsPPage()
    : QmObjectPage(kTextFrameMarginsTemplate, kPageKindMargins, kMarginsHelp) {}

void QmTextFrameMarginsPPage::FillFromObject() {
  m_strTop = FormatLength(objects::SlotValue(m_pObject, kFrameTopMarginSlot));
  m_strBottom = FormatLength(objects::SlotValue(m_pObject, kFrameBottomMarginSlot));
  m_strLeft = FormatLength(objects::SlotValue(m_pObject, kFrameLeftMarginSlot));
  m_strRight = FormatLength(objects::SlotValue(m_pObject, kFrameRightMarginSlot));
}

void QmTextFrameMarginsPPage::DoDataExchange(CDataExchange* pDX) {
  QmObjectPage::DoDataExchange(pDX);
  LengthText(pDX, kMarginBottomField, m_strBottom);
  LengthText(pDX, kMarginLeftField, m_strLeft);
  LengthText(pDX, kMarginRightField, m_strRight);
  LengthText(pDX, kMarginTopField, m_strTop);
}

// UpdateData(TRUE) reads all four margin fields, but only the bottom text is committed, so leaving
// this field does not write the other three slots. The handlers below work the same way for their
// own margin.
void QmTextFrameMarginsPPage::OnKillFocusBottom() {
  UpdateData(TRUE);
  CommitUnitField(m_strBottom, kFrameBottomMarginSlot, KROUnitCurrent);
}

void QmTextFrameMarginsPPage::OnKillFocusLeft() {
  UpdateData(TRUE);
  CommitUnitField(m_strLeft, kFrameLeftMarginSlot, KROUnitCurrent);
}

void QmTextFrameMarginsPPage::OnKillFocusRight() {
  UpdateData(TRUE);
  CommitUnitField(m_strRight, kFrameRightMarginSlot, KROUnitCurrent);
}

void QmTextFrameMarginsPPage::OnKillFocusTop() {
  UpdateData(TRUE);
  CommitUnitField(m_strTop, kFrameTopMarginSlot, KROUnitCurrent);
}

// --- Columns ------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(QmTextFrameColumnsPPage, kro::ui::CPropertyPage)

BEGIN_MESSAGE_MAP(QmTextFrameColumnsPPage, QmObjectPage)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kColumnGapField, OnKillFocusGap)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kColumnCountField, OnKillFocusNumber)
END_MESSAGE_MAP()

QmTextFrameColumnsPPage::QmTextFrameColumnsPPage()
    : QmObjectPage(kTextFrameColumnsTemplate, kPageKindColumns, kColumnsHelp) {}

void QmTextFrameColumnsPPage::FillFromObject() {
  m_strGap = FormatLength(objects::SlotValue(m_pObject, kFrameGapSlot));
  // The slot is signed and the member is not; OnKillFocusNumber casts back before it compares.
  m_nNumber = static_cast<UINT>(objects::SlotValue(m_pObject, kFrameColumnsSlot));
}

void QmTextFrameColumnsPPage::DoDataExchange(CDataExchange* pDX) {
  QmObjectPage::DoDataExchange(pDX);
  // The gap first: an out-of-range number does not keep it from being read.
  LengthText(pDX, kColumnGapField, m_strGap);
  kro::ui::DDX_Text(pDX, kColumnCountField, m_nNumber);
  kro::ui::DDV_MinMaxUInt(pDX, m_nNumber, kMinColumns, kMaxColumns);
}

void QmTextFrameColumnsPPage::OnKillFocusGap() {
  UpdateData(TRUE);
  CommitUnitField(m_strGap, kFrameGapSlot, KROUnitCurrent);
}

void QmTextFrameColumnsPPage::OnKillFocusNumber() {
  // Out of range the exchange has shown its prompt; the frame keeps its columns.
  UpdateData(TRUE);
  // As a signed number, a huge unsigned entry fails the lower bound: 4294967295 becomes -1, which
  // is below kMinColumns. An entry of 31 fails the upper bound.
  const auto number = static_cast<int32_t>(m_nNumber);
  // The range is tested again here because the handler goes on after a failed exchange. The null
  // test comes before SlotValue and WriteSlots are reached.
  if (m_pObject == nullptr || number < kMinColumns || number > kMaxColumns) return;
  // An unchanged number is not written, so merely passing through the field leaves the slot alone.
  if (number != objects::SlotValue(m_pObject, kFrameColumnsSlot)) WriteSlots({{kFrameColumnsSlot, number}});
}

}  // namespace scrivane
