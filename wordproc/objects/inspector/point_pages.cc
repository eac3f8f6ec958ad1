/*
 * Shows one point of a line or curve as left and top distances, plus a line's arrowhead, and
 * writes an edit back when its control reports it. FillFromObject turns stored coordinates into
 * text by adding an offset, and CommitCoordinate parses the text, takes the offset off again and
 * places the point. Start and end points travel together in one record, while a control point is
 * read straight from the object's data words. The concrete pages at the end differ just in the
 * arguments they hand to their base constructors.
 */
#include "wordproc/objects/inspector/point_pages.h"

#include <cstring>

#include "core/units.h"
#include "platform/ui/resources.h"
#include "wordproc/objects/host_calls.h"

namespace scrivane {

using kro::ui::CDataExchange;

namespace {

constexpr int32_t kMsgPoints = 14;  // with 2: the end points
constexpr int32_t kMsgPlace = 8;    // with 2: the end points; with 3: the control point
constexpr int32_t kEndPoints = 2;
constexpr int32_t kControlPoint = 3;
constexpr int32_t kControlCode = 25;

// Pairs of a control id and a help id, closed by a zero pair. The curve table lacks the arrowhead
// combo (1133) and its label.
constexpr DWORD kLinePointHelp[] = {1191, 533, 1124, 532, 1192, 535, 1125, 534, 1206, 468, 1133, 467, 0, 0};
constexpr DWORD kCurvePointHelp[] = {1191, 533, 1124, 532, 1192, 535, 1125, 534, 0, 0};

// A type without its own message function falls back to ObjectMsgFunc. The result goes back
// unchanged; for a control point, CommitCoordinate takes nonzero as a refusal.
int32_t SendToObject(Object* object, int32_t message, void* pointer, intptr_t value) {
  MsgFunc f = object->def->msgfunc != nullptr ? object->def->msgfunc : &ObjectMsgFunc;
  return f(object, message, pointer, value);
}

// Does not test data for null: callers go through StoredPoint first, which does.
int32_t* ControlWords(Object* object) { return static_cast<int32_t*>(object->data); }

}  // namespace

// --- What the five pages share ----------------------------------------------------

BEGIN_MESSAGE_MAP(QmPointPage, QmObjectPage)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kPointLeftField, OnKillFocusLeft)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kPointTopField, OnKillFocusTop)
END_MESSAGE_MAP()

bool QmPointPage::StoredPoint(int32_t* x, int32_t* y) const {
  if (m_pObject == nullptr) return false;
  if (m_point == PagePoint::kControl) {
    if (m_pObject->data == nullptr) return false;
    *x = ControlWords(m_pObject)[kControlWordX];
    *y = ControlWords(m_pObject)[kControlWordY];
    return true;
  }
  // One message returns both ends, and m_point then picks the pair this page shows.
  KROPointRecord points{};
  SendToObject(m_pObject, kMsgPoints, &points, kEndPoints);
  *x = m_point == PagePoint::kStart ? points.start_x : points.end_x;
  *y = m_point == PagePoint::kStart ? points.start_y : points.end_y;
  return true;
}

void QmPointPage::FillFromObject() {
  int32_t x = 0;
  int32_t y = 0;
  // Without a point the texts and the lock flag keep their former values.
  if (!StoredPoint(&x, &y)) return;
  // A stored x of 100 with a left offset of 50 is shown as the length 150.
  m_strLeft = FormatLength(x + LeftOffset(m_pObject));
  m_strTop = FormatLength(y + TopOffset(m_pObject));
  m_bLocked = ObjectIsLocked(m_pObject) ? TRUE : FALSE;
}

void QmPointPage::DoDataExchange(CDataExchange* pDX) {
  QmObjectPage::DoDataExchange(pDX);
  kro::ui::DDX_Control(pDX, kPointTopField, m_editTop);
  kro::ui::DDX_Control(pDX, kPointLeftField, m_editLeft);
  kro::ui::DDX_Text(pDX, kPointLeftField, m_strLeft);
  kro::ui::DDV_MaxChars(pDX, m_strLeft, kFieldChars);
  kro::ui::DDX_Text(pDX, kPointTopField, m_strTop);
  kro::ui::DDV_MaxChars(pDX, m_strTop, kFieldChars);
  // Done on the way to the controls, so the lock state read by FillFromObject takes effect when
  // the page is shown or refreshed.
  if (!pDX->m_bSaveAndValidate) EnableControls({kPointLeftField, kPointTopField}, !m_bLocked);
}

void QmPointPage::OnKillFocusLeft() {
  UpdateData(TRUE);
  CommitCoordinate(m_strLeft, true);
}

void QmPointPage::OnKillFocusTop() {
  UpdateData(TRUE);
  CommitCoordinate(m_strTop, false);
}

void QmPointPage::CommitCoordinate(std::string& field, bool horizontal) {
  int32_t x = 0;
  int32_t y = 0;
  // Also guards the code below: after it the object is not null, nor is its data on a control
  // page.
  if (!StoredPoint(&x, &y)) return;
  const int32_t offset = horizontal ? LeftOffset(m_pObject) : TopOffset(m_pObject);
  const int32_t shown = (horizontal ? x : y) + offset;
  int32_t typed = 0;
  // The comparison is made on the shown value, offset included, so leaving an untouched field
  // moves nothing.
  if (!ParseField(field.substr(0, kFieldChars), KROUnitCurrent, &typed) || typed == shown) {
    // Unreadable, or the point as it is: the field shows the point again.
    field = FormatLength(shown);
    UpdateData(FALSE);
    return;
  }
  // With an offset of 50, a typed 170 is stored as 120.
  const int32_t value = typed - offset;
  if (m_point == PagePoint::kControl) {
    int32_t* words = ControlWords(m_pObject);
    const int32_t word = horizontal ? kControlWordX : kControlWordY;
    const int32_t old = words[word];
    // Written before the message is built, so the record carries the new coordinate beside the
    // unchanged other one; the old word is kept for a refusal.
    words[word] = value;
    KROControlRecord record{};
    record.x = words[kControlWordX];
    record.y = words[kControlWordY];
    record.code = kControlCode;
    if (SendToObject(m_pObject, kMsgPlace, &record, kControlPoint) != 0) {
      // Refused: the curve keeps its point, and so do its words.
      words[word] = old;
      field = FormatLength(shown);
      UpdateData(FALSE);
      return;
    }
  } else {
    // The place message takes both ends, so they are read afresh and one of the four numbers is
    // replaced; the other three go back as they came.
    KROPointRecord points{};
    SendToObject(m_pObject, kMsgPoints, &points, kEndPoints);
    int32_t& target = m_point == PagePoint::kStart ? (horizontal ? points.start_x : points.start_y)
                                                   : (horizontal ? points.end_x : points.end_y);
    target = value;
    SendToObject(m_pObject, kMsgPlace, &points, kEndPoints);
  }
  ReportChange();
}

// --- Lines ----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(QmLinePointPage, QmPointPage)
ON_CBN_SELCHANGE(kArrowheadCombo, OnSelChangeArrowhead)
END_MESSAGE_MAP()

QmLinePointPage::QmLinePointPage(UINT template_id, PageKind kind, const DWORD* help, PagePoint point,
                                 int32_t arrow_slot)
    : QmPointPage(template_id, kind, help, point),
      m_arrowSlot(arrow_slot),
      m_arrowheads(kro::ui::LoadBitmapResource(kArrowheadBitmap)) {}

void QmLinePointPage::FillFromObject() {
  QmPointPage::FillFromObject();
  m_nArrowhead = objects::SlotValue(m_pObject, m_arrowSlot);
}

void QmLinePointPage::DoDataExchange(CDataExchange* pDX) {
  QmPointPage::DoDataExchange(pDX);
  kro::ui::DDX_CBIndex(pDX, kArrowheadCombo, m_nArrowhead);
}

bool QmLinePointPage::SampleOf(UINT id, int, SampleItem* sample) {
  if (id != kArrowheadCombo) return false;
  sample->kind = SampleKind::kArrowhead;
  // The bitmap is lent to the sample; this page keeps ownership.
  sample->arrowheads = m_arrowheads.get();
  return true;
}

void QmLinePointPage::OnSelChangeArrowhead() {
  UpdateData(TRUE);
  // Written even when the line has that arrowhead.
  if (m_nArrowhead >= 0) WriteSlots({{m_arrowSlot, m_nArrowhead}});
}

IMPLEMENT_DYNCREATE(QmLineStartPPage, kro::ui::CPropertyPage)
QmLineStartPPage::QmLineStartPPage()
    : QmLinePointPage(kLineStartTemplate, kPageKindStart, kLinePointHelp, PagePoint::kStart,
                      kStartArrowSlot) {}

IMPLEMENT_DYNCREATE(QmLineEndPPage, kro::ui::CPropertyPage)
QmLineEndPPage::QmLineEndPPage()
    : QmLinePointPage(kLineEndTemplate, kPageKindEnd, kLinePointHelp, PagePoint::kEnd, kEndArrowSlot) {}

// --- Curves ---------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(QmCurveStartPPage, kro::ui::CPropertyPage)
QmCurveStartPPage::QmCurveStartPPage()
    : QmPointPage(kCurveStartTemplate, kPageKindStart, kCurvePointHelp, PagePoint::kStart) {}

IMPLEMENT_DYNCREATE(QmCurveEndPPage, kro::ui::CPropertyPage)
QmCurveEndPPage::QmCurveEndPPage()
    : QmPointPage(kCurveEndTemplate, kPageKindEnd, kCurvePointHelp, PagePoint::kEnd) {}

// Shares the curves' help table and the base's handlers, but kControl sends its edits down the
// data-word path of CommitCoordinate.
IMPLEMENT_DYNCREATE(QmCurveControlPPage, kro::ui::CPropertyPage)
QmCurveControlPPage::QmCurveControlPPage()
    : QmPointPage(kCurveControlTemplate, kPageKindControl, kCurvePointHelp, PagePoint::kControl) {}

}  // namespace scrivane
