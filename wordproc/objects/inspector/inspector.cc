/*
 * Opens a property sheet for an object, fills its pages from the object's slots and keeps them in
 * step with later changes. An InspectorRecord ties object, sheet and pages together; it is linked
 * into the world's inspector list, and the object's kObjectInspected flag tells that it exists.
 * The command handler goes through InspectObject to InspectorOpen, where the type table picks the
 * pages. Closing runs in two passes: InspectorClose destroys the window, whose PostNcDestroy
 * deletes sheet and pages and calls InspectorClose again to free the record.
 * InspectorObjectChanged and InspectorsRefreshColours push changes into pages already open.
 */
#include "wordproc/objects/inspector/inspector.h"

#include <cstddef>
#include <cstring>

#include "core/commands.h"
#include "core/events.h"
#include "core/memory.h"
#include "core/units.h"
#include "platform/ui/win_app.h"
#include "wordproc/objects/colours.h"
#include "wordproc/objects/group_type.h"
#include "wordproc/objects/host_calls.h"
#include "wordproc/objects/inspector/colours_dialog.h"
#include "wordproc/objects/inspector/options_pages.h"
#include "wordproc/objects/inspector/point_pages.h"
#include "wordproc/objects/inspector/position_pages.h"
#include "wordproc/objects/inspector/style_pages.h"
#include "wordproc/objects/inspector/text_flow_pages.h"
#include "wordproc/objects/inspector/text_frame_pages.h"

namespace scrivane {

namespace {

constexpr uint32_t kTextEffects = KROFourCC("PTXT");
constexpr int32_t kMsgCommandState = 34;
constexpr int32_t kTextNone = 125;
constexpr int32_t kTextHairline = 541;
// Topmost keeps the sheet above the document window while the user works there; a tool window has
// a small caption and no taskbar button.
constexpr DWORD kInspectorExStyle =
    kro::ui::WS_EX_TOPMOST | kro::ui::WS_EX_TOOLWINDOW | kro::ui::WS_EX_WINDOWEDGE;

// The sheets, by type.
const InspectorTypeRow kTypeRows[] = {
    {KROFourCC("LINE"),
     611,
     {kLineStartSlot, kLineEndSlot, kLineStyleSlot, kCircleTextflowSlot},
     4,
     {0, 0, 3, 0, 1, 0, 2, 2, 2, 2}},
    {KROFourCC("RECT"),
     609,
     {kEllipsePositionSlot, kRectangleStyleSlot, kRectangleTextFlowSlot},
     3,
     {0, 0, 2, 0, 0, 0, 1, 1, 1, 1}},
    {KROFourCC("RRCT"),
     610,
     {kEllipsePositionSlot, kCircleStyleSlot, kCircleTextflowSlot},
     3,
     {0, 0, 2, 0, 0, 0, 1, 1, 1, 1}},
    {KROFourCC("CIRC"),
     607,
     {kCirclePositionSlot, kCircleStyleSlot, kCircleTextflowSlot},
     3,
     {0, 0, 2, 0, 0, 0, 1, 1, 1, 1}},
    {KROFourCC("ELLP"),
     608,
     {kEllipsePositionSlot, kCircleStyleSlot, kCircleTextflowSlot},
     3,
     {0, 0, 2, 0, 0, 0, 1, 1, 1, 1}},
    {KROFourCC("POLY"),
     612,
     {kEllipsePositionSlot, kCircleStyleSlot, kCircleTextflowSlot},
     3,
     {0, 0, 2, 0, 0, 0, 1, 1, 1, 1}},
    {KROFourCC("RPOL"),
     613,
     {kRegPolyPositionSlot, kCircleStyleSlot, kCircleTextflowSlot},
     3,
     {0, 0, 2, 0, 0, 0, 1, 1, 1, 1}},
    {KROFourCC("BEZR"),
     614,
     {kCurveStartSlot, kCurveControlSlot, kCurveEndSlot, kCurveStyleSlot, kCircleTextflowSlot},
     5,
     {0, 0, 4, 0, 2, 1, 3, 3, 3, 3}},
    {KROFourCC("FRHD"),
     615,
     {kEllipsePositionSlot, kCurveStyleSlot, kRectangleTextFlowSlot},
     3,
     {0, 0, 2, 0, 0, 0, 1, 1, 1, 1}},
    {KROFourCC("QMTF"),
     616,
     {kEllipsePositionSlot, kTextFrameMarginsSlot, kTextFrameColumnsSlot, kRectangleStyleSlot,
      kRectangleTextFlowSlot},
     5,
     {0, 0, 4, 0, 0, 0, 1, 2, 3, 3}},
    {KROFourCC("PICT"),
     617,
     {kPicturePositionSlot, kPictureStyleSlot, kPictureOptionsSlot, kRectangleTextFlowSlot},
     4,
     {0, 0, 3, 0, 0, 0, 2, 2, 2, 1}},
    {KROFourCC("TABL"),
     618,
     {kEllipsePositionSlot, kRectangleStyleSlot, kGridOptionsSlot, kRectangleTextFlowSlot},
     4,
     {0, 0, 3, 0, 0, 0, 2, 2, 2, 1}},
    // A group has no page of kinds 6 to 9: it opens on its Position page.
    {KROFourCC("GROU"), 619, {kEllipsePositionSlot, kGroupTextFlowSlot}, 2, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
};

// Indexed by InspectorPageSlot, so the order must follow that enumeration: FillPage casts a page
// by its slot, and a name in the wrong place would have it cast to the wrong class. The spelling
// counts as well, since the classes are looked up by these strings.
const char* const kPageClassNames[kInspectorPageSlots] = {
    "QmCirclePositionPPage",  "QmCircleTextflowPPage",  "QmCircleStylePPage",      "QmEllipsePositionPPage",
    "QmCurveStylePPage",      "QmRegPolyPositionPPage", "QmRectangleStylePPage",   "QmRectangleTextFlowPPage",
    "QmLineStartPPage",       "QmLineEndPPage",         "QmLineStylePPage",        "QmCurveStartPPage",
    "QmCurveEndPPage",        "QmCurveControlPPage",    "QmTextFrameMarginsPPage", "QmTextFrameColumnsPPage",
    "QmPicturePositionPPage", "QmPictureStylePPage",    "QmPictureOptionsPPage",   "QmGroupTextFlowPPage",
    "QmGridOptionsPPage",
};

// The page classes found by name, kept linked in with the inspector: the
// program names none of them itself, so a page left out here is missing
// from every sheet of the program.
[[maybe_unused]] const kro::ui::CRuntimeClass* const kLinkedPages[] = {
    RUNTIME_CLASS(QmCirclePositionPPage),   RUNTIME_CLASS(QmEllipsePositionPPage),
    RUNTIME_CLASS(QmRegPolyPositionPPage),  RUNTIME_CLASS(QmPicturePositionPPage),
    RUNTIME_CLASS(QmCircleTextflowPPage),   RUNTIME_CLASS(QmRectangleTextFlowPPage),
    RUNTIME_CLASS(QmGroupTextFlowPPage),    RUNTIME_CLASS(QmCircleStylePPage),
    RUNTIME_CLASS(QmRectangleStylePPage),   RUNTIME_CLASS(QmPictureStylePPage),
    RUNTIME_CLASS(QmLineStylePPage),        RUNTIME_CLASS(QmCurveStylePPage),
    RUNTIME_CLASS(QmGridOptionsPPage),      RUNTIME_CLASS(QmPictureOptionsPPage),
    RUNTIME_CLASS(QmTextFrameMarginsPPage), RUNTIME_CLASS(QmTextFrameColumnsPPage),
    RUNTIME_CLASS(QmLineStartPPage),        RUNTIME_CLASS(QmLineEndPPage),
    RUNTIME_CLASS(QmCurveStartPPage),       RUNTIME_CLASS(QmCurveEndPPage),
    RUNTIME_CLASS(QmCurveControlPPage),
};
// The Colours dialog comes with the inspector.
[[maybe_unused]] const ColoursDialogRunner kColoursDialog = &ColoursDialogRun;

// The pages whose active state reloads after a palette change.
constexpr InspectorPageSlot kColourPages[] = {kCircleStyleSlot, kCurveStyleSlot, kRectangleStyleSlot,
                                              kLineStyleSlot};

// The values every page is filled from.
struct CommonValues {
  // Left and top are the slot values with LeftOffset and TopOffset added, not the raw slots.
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
  // The choice's index as FlowIndexOfMode gives it, not the mode stored in the slot.
  int32_t flow;
  BOOL locked;
};

// Reads the first four bytes of a value that has at least four, or the single byte of a one-byte
// value. A null attribute gives 0, and so does a size of two or three.
int32_t AttributeNumber(const Attribute* attribute) {
  if (attribute == nullptr) return 0;
  if (attribute->def->datasize >= 4) {
    int32_t value = 0;
    std::memcpy(&value, attribute->value, 4);
    return value;
  }
  return attribute->def->datasize == 1 ? attribute->value[0] : 0;
}

// Gives a page its values from the object.
void FillPage(InspectorPageSlot slot, kro::ui::CPropertyPage* page, Object* object, const CommonValues& v) {
  // One page can pass several of these steps: its own filling first, then the values it shares
  // with its base class, then those of its slot. Later steps overwrite what FillFromObject set.
  if (auto* own = dynamic_cast<QmObjectPage*>(page)) own->FillFromObject();
  auto* position = dynamic_cast<QmPositionPage*>(page);
  if (position != nullptr) {
    position->m_strLeft = FormatLength(v.left);
    position->m_strTop = FormatLength(v.top);
    position->m_bLocked = v.locked;
  }
  auto* flow = dynamic_cast<QmTextFlowPage*>(page);
  if (flow != nullptr) {
    flow->m_strStandOff = FormatLength(objects::SlotValue(object, kStandOffSlot));
    flow->m_nFlow = v.flow;
  }
  switch (slot) {
    case kCirclePositionSlot:
      static_cast<QmCirclePositionPPage*>(page)->m_strDiameter = FormatLength(v.width);
      break;
    case kEllipsePositionSlot:
    case kPicturePositionSlot: {
      // The picture page is filled through the ellipse page's members too, so it has to stay
      // derived from that class; only the proportions choice is its own.
      auto* ellipse = static_cast<QmEllipsePositionPPage*>(page);
      ellipse->m_strWidth = FormatLength(v.width);
      ellipse->m_strHeight = FormatLength(v.height);
      if (slot == kPicturePositionSlot) {
        static_cast<QmPicturePositionPPage*>(page)->m_nKeepProportions =
            objects::SlotValue(object, kKeepProportionsSlot) != 0 ? 1 : 0;
      }
      break;
    }
    case kRegPolyPositionSlot: {
      auto* poly = static_cast<QmRegPolyPositionPPage*>(page);
      poly->m_strDiameter = FormatLength(v.width);
      poly->m_nSides = static_cast<UINT>(objects::SlotValue(object, kSidesSlot));
      // The angle needs its unit named; the lengths around it use FormatLength's default.
      poly->m_strAngle = FormatLength(objects::SlotValue(object, kAngleSlot), KROUnitDegree);
      break;
    }
    case kGroupTextFlowSlot:
      static_cast<QmGroupTextFlowPPage*>(page)->m_nObjects = SListLength(GroupMembers(object));
      break;
    default:
      break;
  }
}

// Deletes the pages of a record.
void DeletePages(InspectorRecord* record) {
  // Taken by reference so that the slot itself becomes null. A second call then deletes nothing.
  for (kro::ui::CPropertyPage*& page : record->pages) {
    delete page;
    page = nullptr;
  }
}

// Clears the flag, unlinks (when linked) and frees a record.
void FreeRecord(InspectorRecord* record) {
  // Touches the object, so the object must still exist when its record is freed.
  record->object->flags &= static_cast<uint8_t>(~kObjectInspected);
  // A record that failed while being opened was never linked; its zeroed link tells so, and
  // removing it would follow null pointers.
  if (record->link.pred != nullptr) SListRemove(record);
  void* block = record;
  // Needs the same size that _MemNew was given.
  _MemDelete(&block, sizeof(InspectorRecord));
}

// Reloads a page whose window exists.
void Reload(kro::ui::CPropertyPage* page) {
  // A property page gets its window when it is first shown. Until then the changed members are
  // enough, as they fill the controls once the page is created.
  if (page != nullptr && page->IsCreated()) page->UpdateData(FALSE);
}

// Selection lists link objects through their hostnode member, which need not be at the start, so
// its offset is taken off to reach the object. A plain cast would point inside it.
Object* FromHostNode(SListNode* node) {
  return reinterpret_cast<Object*>(reinterpret_cast<char*>(node) - offsetof(Object, hostnode));
}

// Pages with an empty selection list are passed over; null means that nothing is selected on any
// page.
Object* FirstSelected(DocWorld* world) {
  for (SListNode* p = SListFirst(&world->selected_pages); p; p = SListNext(p)) {
    auto* page = reinterpret_cast<DocPage*>(p);
    if (SListNode* n = SListFirst(&page->selected)) return FromHostNode(n);
  }
  return nullptr;
}

}  // namespace

// Null means that the type has no sheet, which InspectObject and InspectorOpen answer with 1.
const InspectorTypeRow* InspectorTypeRowOf(uint32_t type) {
  for (const InspectorTypeRow& row : kTypeRows)
    if (row.type == type) return &row;
  return nullptr;
}

const char* InspectorPageClassName(InspectorPageSlot slot) {
  // An index out of range gives an empty string, not null, so the result can be used as text
  // unchecked.
  return slot >= 0 && slot < kInspectorPageSlots ? kPageClassNames[slot] : "";
}

int32_t InspectorFirstPage(uint32_t type, int32_t kind) {
  const InspectorTypeRow* row = InspectorTypeRowOf(type);
  // Kinds run from 1 to 9, and anything else opens the first page. For a BEZR object kind 4 gives
  // 2, the curve's end page, and kind 5 gives 1, its control page.
  if (row == nullptr || kind < 1 || kind > 9) return 0;
  return row->first_page[kind];
}

std::string FormatThickness(int32_t thickness) {
  // Thickness 0 and 1 are shown as words, so 2 is the smallest value that appears as a number of
  // points.
  if (thickness == 0) return objects::CoreText(kTextNone);
  if (thickness == 1) return objects::CoreText(kTextHairline);
  return FormatLength(thickness, KROUnitPoint);
}

// Shifted by one so that item 0 is free for no palette entry: entry 0 is item 1, and an index of
// -1 gives item 0.
int32_t FillColourItem(Object* object, int32_t slot) { return ObjectColourIndex(object, slot) + 1; }

// --- The sheet -------------------------------------------------------------------

BEGIN_MESSAGE_MAP(QmObjectInspector, kro::ui::CPropertySheet)
ON_MESSAGE(kro::ui::WM_CLOSE, OnCloseMessage)
END_MESSAGE_MAP()

LRESULT QmObjectInspector::OnCloseMessage(WPARAM, LPARAM) {
  OnClose();
  return 0;
}

BOOL QmObjectInspector::PreTranslateMessage(MSG* msg) {
  ReturnBecomesTab(msg);
  // FALSE lets the message go on to normal dispatch in the form ReturnBecomesTab left it.
  return FALSE;
}

BOOL QmObjectInspector::OnInitDialog() {
  kro::ui::CPropertySheet::OnInitDialog();
  ModifyStyleEx(0, kro::ui::WS_EX_CONTEXTHELP);
  return TRUE;
}

void QmObjectInspector::PostNcDestroy() {
  kro::ui::CPropertySheet::PostNcDestroy();
  // Copied out first, because the member is gone after the delete below, and the record can only
  // be found through the object.
  Object* object = m_pObject;
  delete this;
  InspectorRecord* record = InspectorFind(ObjectWorld(object), object);
  if (record == nullptr) return;
  // With the sheet cleared, InspectorClose below frees the record; otherwise it would try to
  // destroy the window again.
  record->sheet = nullptr;
  // The pages go after the sheet that holds them.
  DeletePages(record);
  InspectorClose(record);
}

// --- Opening and closing ---------------------------------------------------------

int32_t InspectObject(DocWorld* world, Object* object) {
  // Page frames are refused before anything else. Text effects have a sheet of their own and never
  // get a record here.
  if (object == nullptr || (object->flags & kObjectPageFrame)) return 1;
  if (object->def->id == kTextEffects) return TextEffectsSheetRun(world, object);
  if (!(object->flags & kObjectInspected) && InspectorTypeRowOf(object->def->id) == nullptr) return 1;
  return InspectorOpen(world, object);
}

int32_t InspectorOpen(DocWorld* world, Object* object) {
  // An object has at most one record, so asking again succeeds without building a second sheet.
  if (object->flags & kObjectInspected) {
    InspectorFind(world, object);
    return 0;
  }
  const InspectorTypeRow* row = InspectorTypeRowOf(object->def->id);
  if (row == nullptr) return 1;
  void* block = nullptr;
  if (int32_t err = _MemNew(&block, sizeof(InspectorRecord))) return err;
  // The failure paths below depend on the zeros: DeletePages goes through every slot and
  // FreeRecord looks at the link, possibly before either was set.
  std::memset(block, 0, sizeof(InspectorRecord));
  auto* record = static_cast<InspectorRecord*>(block);
  record->object = object;
  // Set before the pages are built; each failure below goes through FreeRecord, which clears it
  // again.
  object->flags |= kObjectInspected;

  CommonValues values{};
  // Left, top, width and height are four slots in a row from kSlotFromLeft.
  values.left = objects::SlotValue(object, kSlotFromLeft) + LeftOffset(object);
  values.top = objects::SlotValue(object, kSlotFromLeft + 1) + TopOffset(object);
  values.width = objects::SlotValue(object, kSlotFromLeft + 2);
  values.height = objects::SlotValue(object, kSlotFromLeft + 3);
  values.flow = FlowIndexOfMode(objects::SlotValue(object, kRepelSlot));
  values.locked = ObjectIsLocked(object) ? TRUE : FALSE;

  // The pages whose classes exist, in the type's order; a sheet opens on the
  // page the last page kind names, or on its first page when that page is
  // not among them.
  const int32_t wanted = InspectorFirstPage(object->def->id, world ? world->last_page_kind : 0);
  // Counts the pages really made, while i counts places in the type's row. If place 0 has no class
  // and place 2 is wanted, the sheet has to open on its page 1.
  int32_t added = 0;
  int32_t first = 0;
  for (int32_t i = 0; i < row->page_count; ++i) {
    const InspectorPageSlot slot = row->pages[i];
    const kro::ui::CRuntimeClass* page_class = kro::ui::CRuntimeClass::FromName(kPageClassNames[slot]);
    // A missing class only leaves its page out, whereas a page that cannot be created gives up the
    // whole sheet.
    if (page_class == nullptr) continue;
    auto* page = dynamic_cast<QmObjectPage*>(page_class->CreateObject());
    if (page == nullptr) {
      DeletePages(record);
      FreeRecord(record);
      return kErrOutOfMemory;
    }
    page->m_pObject = object;
    FillPage(slot, page, object, values);
    record->pages[slot] = page;
    // Taken before the count goes up, so it is this page's own position in the sheet.
    if (i == wanted) first = added;
    ++added;
  }
  if (added == 0) {
    FreeRecord(record);
    return 1;
  }
  record->sheet = new QmObjectInspector(objects::CoreText(row->caption), object);
  // The record keeps pages by slot, so the row is walked again to add them in tab order.
  for (int32_t i = 0; i < row->page_count; ++i)
    if (kro::ui::CPropertyPage* page = record->pages[row->pages[i]]) record->sheet->AddPage(page);
  record->sheet->SetActivePage(first);
  if (!record->sheet->Create(kro::ui::AfxGetMainWnd(), static_cast<DWORD>(-1), kInspectorExStyle)) {
    delete record->sheet;
    DeletePages(record);
    FreeRecord(record);
    return kErrOutOfMemory;
  }
  // Linked last, so InspectorFind sees only records whose window was created.
  if (world != nullptr) SListAddAfter(record, &world->inspectors);
  return 0;
}

InspectorRecord* InspectorFind(DocWorld* world, Object* object) {
  // The flag spares the walk for objects that have no sheet.
  if (world == nullptr || object == nullptr || !(object->flags & kObjectInspected)) return nullptr;
  for (SListNode* n = SListFirst(&world->inspectors); n; n = SListNext(n)) {
    auto* record = reinterpret_cast<InspectorRecord*>(n);
    if (record->object == object) return record;
  }
  return nullptr;
}

// The record may already be freed when this returns, so callers must not use it afterwards.
void InspectorClose(InspectorRecord* record) {
  if (record == nullptr) return;
  if (record->sheet != nullptr) {
    // The window's end deletes the sheet and the pages, then comes back here.
    record->sheet->DestroyWindow();
    return;
  }
  FreeRecord(record);
}

void ObjectInspectorsCloseAll(DocWorld* world) {
  if (world == nullptr) return;
  SListNode* n = SListFirst(&world->inspectors);
  while (n != nullptr) {
    // Read before the close, which frees the record that n points to.
    SListNode* next = SListNext(n);
    InspectorClose(reinterpret_cast<InspectorRecord*>(n));
    n = next;
  }
}

// --- Following the object ---------------------------------------------------------

void InspectorObjectChanged(DocWorld* world, Object* object, Attribute* attribute, int32_t index) {
  // Three kinds of call arrive here: index -1 closes the sheet, a null attribute reports a lock
  // change, and an attribute carries a new value for the slot. Objects without a sheet leave at
  // once.
  InspectorRecord* record = InspectorFind(world, object);
  if (record == nullptr) return;
  if (index == -1) {
    InspectorClose(record);
    return;
  }
  const uint32_t type = object->def->id;
  const bool curve = type == KROFourCC("BEZR");
  const bool line = type == KROFourCC("LINE");
  if (attribute == nullptr) {
    // A lock change: the pages with coordinates take the slot's lock bit.
    const Attribute* held = objects::SlotAttribute(object, index);
    // A slot without an attribute counts as unlocked.
    const BOOL locked = held != nullptr && (held->flags & kAttrLocked) ? TRUE : FALSE;
    for (int32_t slot = 0; slot < kInspectorPageSlots; ++slot) {
      kro::ui::CPropertyPage* page = record->pages[slot];
      if (page == nullptr) continue;
      const bool point_page = slot == kLineStartSlot || slot == kLineEndSlot || slot == kCurveStartSlot ||
                              slot == kCurveEndSlot || slot == kCurveControlSlot;
      // Lines and curves take the lock on their point pages, other types on their position page;
      // the casts below drop the pages that are neither.
      if ((curve || line) != point_page) continue;
      if (auto* position = dynamic_cast<QmPositionPage*>(page)) {
        position->m_bLocked = locked;
        Reload(page);
      } else if (auto* point = dynamic_cast<QmPointPage*>(page)) {
        point->m_bLocked = locked;
        Reload(page);
      }
    }
    return;
  }
  if (curve || line) {
    // The points are asked again. Any of slots 0-3 refreshes both ends: a
    // move changes only the left or top slot, yet carries the end point too.
    // A curve's slots 12 and 13 are its control point.
    std::initializer_list<InspectorPageSlot> refresh = {};
    // These lists are named because refresh only refers to their elements. Assigned straight from
    // braces, it would point to an array that ends with the statement.
    const std::initializer_list<InspectorPageSlot> line_ends = {kLineStartSlot, kLineEndSlot};
    const std::initializer_list<InspectorPageSlot> curve_ends = {kCurveStartSlot, kCurveEndSlot};
    const std::initializer_list<InspectorPageSlot> control = {kCurveControlSlot};
    if (index >= kSlotFromLeft && index <= kSlotFromLeft + 3) refresh = line ? line_ends : curve_ends;
    // For any slot not matched here or above, refresh stays empty and no page is touched.
    if (curve && (index == 12 || index == 13)) refresh = control;
    for (InspectorPageSlot slot : refresh) {
      if (auto* point = dynamic_cast<QmPointPage*>(record->pages[slot])) {
        // Carried over the refill, since the lock is followed by the branch above and not by a
        // value change.
        const BOOL locked = point->m_bLocked;
        point->FillFromObject();
        point->m_bLocked = locked;
        Reload(point);
      }
    }
    return;
  }
  // Read from the attribute handed in, so the pages show the value being reported.
  const int32_t value = AttributeNumber(attribute);
  for (InspectorPageSlot slot :
       {kEllipsePositionSlot, kCirclePositionSlot, kRegPolyPositionSlot, kPicturePositionSlot}) {
    auto* position = dynamic_cast<QmPositionPage*>(record->pages[slot]);
    // Slots the sheet does not have hold null and drop out here; no type in the table has more
    // than one of these four pages.
    if (position == nullptr) continue;
    // The round pages show one diameter, taken from the width slot, so a change of height alone
    // leaves them as they are.
    const bool round = slot == kCirclePositionSlot || slot == kRegPolyPositionSlot;
    bool changed = true;
    if (index == kSlotFromLeft) {
      // Adds the same offset as InspectorOpen, so the figure does not jump after the first change.
      position->m_strLeft = FormatLength(value + LeftOffset(object));
    } else if (index == kSlotFromLeft + 1) {
      position->m_strTop = FormatLength(value + TopOffset(object));
    } else if (index == kSlotFromLeft + 2 && slot == kCirclePositionSlot) {
      static_cast<QmCirclePositionPPage*>(position)->m_strDiameter = FormatLength(value);
    } else if (index == kSlotFromLeft + 2 && slot == kRegPolyPositionSlot) {
      static_cast<QmRegPolyPositionPPage*>(position)->m_strDiameter = FormatLength(value);
    } else if (index == kSlotFromLeft + 2 && !round) {
      static_cast<QmEllipsePositionPPage*>(position)->m_strWidth = FormatLength(value);
    } else if (index == kSlotFromLeft + 3 && !round) {
      static_cast<QmEllipsePositionPPage*>(position)->m_strHeight = FormatLength(value);
    } else if (index == kAngleSlot && slot == kRegPolyPositionSlot) {
      static_cast<QmRegPolyPositionPPage*>(position)->m_strAngle = FormatLength(value, KROUnitDegree);
    } else {
      // No reload for a slot the page does not show: writing the members out would replace text
      // the user has typed but not yet entered.
      changed = false;
    }
    if (changed) Reload(position);
  }
}

void InspectorsRefreshColours(DocWorld* world) {
  if (world == nullptr) return;
  for (SListNode* n = SListFirst(&world->inspectors); n; n = SListNext(n)) {
    auto* record = reinterpret_cast<InspectorRecord*>(n);
    if (record->sheet == nullptr) continue;
    // Only the page in front is reloaded. It is matched by pointer against the record's colour
    // pages, so a Position page in front is left alone.
    kro::ui::CPropertyPage* active = record->sheet->GetActivePage();
    for (InspectorPageSlot slot : kColourPages)
      if (active != nullptr && record->pages[slot] == active) Reload(active);
  }
}

// --- The "Information" command --------------------------------------------------

int32_t InformationMsgFunc(void* target, int32_t message, void* pointer, intptr_t) {
  auto* world = static_cast<DocWorld*>(target);
  if (world == nullptr) return 1;
  if (message == kMsgCommandState) {
    // The command's state depends on the first selected object alone: it is disabled when there is
    // none or when that object is a page frame.
    Object* first = world->selected_count > 0 ? FirstSelected(world) : nullptr;
    const bool disabled = first == nullptr || (first->flags & kObjectPageFrame);
    auto* delivery = static_cast<KROEventDelivery*>(pointer);
    if (delivery && delivery->claimer) {
      objects::ReportCommandState(world, delivery->claimer, disabled ? objects::kStateDisabled : 0);
    }
    return 0;
  }
  if (message != KROMsgCommandExecute) return 0;
  // Running the command without a selection is answered with 1, while messages this function does
  // not handle give 0.
  if (world->selected_count == 0 || FirstSelected(world) == nullptr) return 1;
  bool first_offered = true;
  int32_t result = 0;
  for (SListNode* p = SListFirst(&world->selected_pages); p; p = SListNext(p)) {
    auto* page = reinterpret_cast<DocPage*>(p);
    SListNode* n = SListFirst(&page->selected);
    while (n != nullptr) {
      // Read before the object is inspected, so the walk does not depend on the node afterwards.
      SListNode* next = SListNext(n);
      Object* object = FromHostNode(n);
      const bool effects = object->def->id == kTextEffects;
      // Text effects are offered only as the very first object. With a rectangle, a text effect
      // and a circle selected on one page, the rectangle and the circle get sheets and the text
      // effect is passed over.
      if (effects && !first_offered) {
        n = next;
        continue;
      }
      first_offered = false;
      const int32_t answer = InspectObject(world, object);
      // Keeps the first answer that is not 0 and still offers the remaining objects: answers of 0,
      // 1 and 0 give 1.
      if (result == 0) result = answer;
      // After a text-effects sheet, the rest of this page is not offered.
      if (effects) break;
      n = next;
    }
  }
  return result;
}

}  // namespace scrivane
