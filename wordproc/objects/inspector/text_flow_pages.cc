/*
 * Runs the property pages that set how text flows round a circle, a rectangle or a group. Picking
 * a mode writes the repel slot at once; leaving the stand-off field hands its text to
 * CommitUnitField. Both handlers sit in the shared base class and begin with UpdateData(TRUE),
 * which goes through the page's DoDataExchange to bring the members up to date. The derived pages
 * supply the template, the help table and two flags that steer those handlers.
 */
#include "wordproc/objects/inspector/text_flow_pages.h"

#include "core/units.h"
#include "wordproc/objects/host_calls.h"

namespace scrivane {

using kro::ui::CDataExchange;

namespace {

// Pairs of control id and help id, closed by 0, 0. The ids are plain numbers: 1128 is kFlowList
// and 1127 is kStandOffField, so both tables must follow a change of those constants.
constexpr DWORD kFlowHelp[] = {1194, 707, 1128, 706, 1195, 711, 1127, 708, 0, 0};
constexpr DWORD kGroupFlowHelp[] = {1194, 707, 1128, 706, 1195, 711, 1127, 708, 1262, 710, 1129, 709, 0, 0};
constexpr int32_t kContourLeft = 5;
constexpr int32_t kContourRight = 6;
constexpr int kMaxMembers = 9999999;

}  // namespace

// Values other than 5 and 6 pass through, so 0, 1, 2, 5 and 6 survive a trip through both
// functions: 6 gives index 4, and FlowModeOfIndex(4) gives 6 again.
int32_t FlowIndexOfMode(int32_t mode) {
  if (mode == kContourLeft) return 3;
  if (mode == kContourRight) return 4;
  return mode;
}

int32_t FlowModeOfIndex(int32_t index) {
  if (index == 3) return kContourLeft;
  if (index == 4) return kContourRight;
  return index;
}

void QmTextFlowPage::ExchangeFlow(CDataExchange* pDX) {
  kro::ui::DDX_Control(pDX, kFlowList, m_comboFlow);
  kro::ui::DDX_Control(pDX, kStandOffField, m_editStandOff);
  kro::ui::DDX_Text(pDX, kStandOffField, m_strStandOff);
  kro::ui::DDV_MaxChars(pDX, m_strStandOff, kFieldChars);
  kro::ui::DDX_CBIndex(pDX, kFlowList, m_nFlow);
}

void QmTextFlowPage::OnSelChangeFlow() {
  UpdateData(TRUE);
  // A negative index means that no entry is selected, so there is no mode to write.
  if (m_nFlow < 0) return;
  // Written even when the object has that mode already.
  if (WriteSlots({{kRepelSlot, m_contours ? FlowModeOfIndex(m_nFlow) : m_nFlow}}) != 0) {
    // Refused (a locked attribute): the list shows the object's mode again.
    m_nFlow = FlowIndexOfMode(objects::SlotValue(m_pObject, kRepelSlot));
    UpdateData(FALSE);
  }
}

void QmTextFlowPage::OnKillFocusStandOff() {
  UpdateData(TRUE);
  CommitUnitField(m_strStandOff, kStandOffSlot, KROUnitCurrent, m_rewrite);
}

// --- Circle ---------------------------------------------------------------------

IMPLEMENT_DYNCREATE(QmCircleTextflowPPage, kro::ui::CPropertyPage)

BEGIN_MESSAGE_MAP(QmCircleTextflowPPage, QmObjectPage)
ON_CBN_SELCHANGE(kFlowList, OnSelChangeFlow)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kStandOffField, OnKillFocusStandOff)
END_MESSAGE_MAP()

QmCircleTextflowPPage::QmCircleTextflowPPage()
    : QmTextFlowPage(kCircleTextflowTemplate, kFlowHelp, true, false) {}

void QmCircleTextflowPPage::DoDataExchange(CDataExchange* pDX) {
  QmObjectPage::DoDataExchange(pDX);
  ExchangeFlow(pDX);
}

// --- Rectangle ------------------------------------------------------------------

IMPLEMENT_DYNCREATE(QmRectangleTextFlowPPage, kro::ui::CPropertyPage)

BEGIN_MESSAGE_MAP(QmRectangleTextFlowPPage, QmObjectPage)
ON_CBN_SELCHANGE(kFlowList, OnSelChangeFlow)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kStandOffField, OnKillFocusStandOff)
END_MESSAGE_MAP()

QmRectangleTextFlowPPage::QmRectangleTextFlowPPage()
    : QmTextFlowPage(kRectangleTextFlowTemplate, kFlowHelp, false, true) {}

void QmRectangleTextFlowPPage::DoDataExchange(CDataExchange* pDX) {
  QmObjectPage::DoDataExchange(pDX);
  ExchangeFlow(pDX);
}

// --- Group ------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(QmGroupTextFlowPPage, kro::ui::CPropertyPage)

BEGIN_MESSAGE_MAP(QmGroupTextFlowPPage, QmObjectPage)
ON_CBN_SELCHANGE(kFlowList, OnSelChangeFlow)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kStandOffField, OnKillFocusStandOff)
END_MESSAGE_MAP()

QmGroupTextFlowPPage::QmGroupTextFlowPPage()
    : QmTextFlowPage(kGroupTextFlowTemplate, kGroupFlowHelp, true, true) {}

void QmGroupTextFlowPPage::DoDataExchange(CDataExchange* pDX) {
  QmObjectPage::DoDataExchange(pDX);
  ExchangeFlow(pDX);
  kro::ui::DDX_Control(pDX, kMembersField, m_editObjects);
  kro::ui::DDX_Text(pDX, kMembersField, m_nObjects);
  // Both ends of the range are allowed. This page's message map has no entry for kMembersField, so
  // no handler here writes the count to the group.
  kro::ui::DDV_MinMaxInt(pDX, m_nObjects, 0, kMaxMembers);
}

}  // namespace scrivane
