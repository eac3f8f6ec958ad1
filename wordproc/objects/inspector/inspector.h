// The object inspector: a modeless property sheet per inspected object,
// whose pages depend on the object's type. Each open inspector has a record
// in its document's inspector list; the object's flag 0x02 says it has one,
// and while it is set the core reports every change of the object through
// view-service operation 2, which lands in InspectorObjectChanged.
#ifndef WORDPROC_OBJECTS_INSPECTOR_INSPECTOR_H_
#define WORDPROC_OBJECTS_INSPECTOR_INSPECTOR_H_

#include <cstdint>
#include <string>

#include "core/objects.h"
#include "platform/ui/property_sheet.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/objects/inspector/object_page.h"

namespace scrivane {

// The page classes, one slot each in an inspector record, in this order.
enum InspectorPageSlot : int32_t {
  kCirclePositionSlot,
  kCircleTextflowSlot,
  kCircleStyleSlot,
  kEllipsePositionSlot,
  kCurveStyleSlot,
  kRegPolyPositionSlot,
  kRectangleStyleSlot,
  kRectangleTextFlowSlot,
  kLineStartSlot,
  kLineEndSlot,
  kLineStyleSlot,
  kCurveStartSlot,
  kCurveEndSlot,
  kCurveControlSlot,
  kTextFrameMarginsSlot,
  kTextFrameColumnsSlot,
  kPicturePositionSlot,
  kPictureStyleSlot,
  kPictureOptionsSlot,
  kGroupTextFlowSlot,
  kGridOptionsSlot,
  kInspectorPageSlots,
};

class QmObjectInspector;

// One open inspector, allocated with _MemNew. It owns the sheet and the
// pages; the object is not owned.
struct InspectorRecord {
  SListNode link;
  QmObjectInspector* sheet;
  kro::ui::CPropertyPage* pages[kInspectorPageSlots];
  Object* object;
};

// The object flags the inspector uses.
inline constexpr uint8_t kObjectInspected = kObjectShown;       // 0x02: an inspector is open
inline constexpr uint8_t kObjectPageFrame = kObjectMasterCopy;  // 0x04: a page's own text frame

class QmObjectInspector : public kro::ui::CPropertySheet {
 public:
  // Every field applies itself: the sheet has no Apply button, and its help
  // comes from the title bar's "?".
  QmObjectInspector(const char* caption, Object* object)
      : kro::ui::CPropertySheet(caption), m_pObject(object) {
    m_psh.dwFlags = (m_psh.dwFlags | kro::ui::PSH_NOAPPLYNOW) & ~kro::ui::PSH_HASHELP;
  }
  BOOL PreTranslateMessage(MSG* msg) override;
  Object* m_pObject;

 protected:
  // The sheet is deleted, then its pages, then the record.
  void PostNcDestroy() override;
  BOOL OnInitDialog() override;
  // WM_CLOSE goes to the sheet's own close, which destroys it.
  LRESULT OnCloseMessage(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()
};

// The table the inspector builds a sheet from, by type: the caption (core
// catalogue number), the pages in the order they are added, and the page
// each last active page kind opens on (positions in that order).
struct InspectorTypeRow {
  uint32_t type;
  int32_t caption;
  InspectorPageSlot pages[6];
  int32_t page_count;
  int32_t first_page[10];  // by PageKind; index 0 unused
};
// The row of a type, or null when the inspector does not show it.
const InspectorTypeRow* InspectorTypeRowOf(uint32_t type);
// The class name of each page slot.
const char* InspectorPageClassName(InspectorPageSlot slot);
// The position among the type's pages (not all of which may exist) that a
// sheet for `type` opens on after `kind`.
int32_t InspectorFirstPage(uint32_t type, int32_t kind);

// Thickness text: "None" for 0, "Hairline" for 1, otherwise points.
std::string FormatThickness(int32_t thickness);
// The fill colour of a slot as an index of the kind 1 list (0 "Transparent").
int32_t FillColourItem(Object* object, int32_t slot);

int32_t InspectObject(DocWorld* world, Object* object);
int32_t InspectorOpen(DocWorld* world, Object* object);
InspectorRecord* InspectorFind(DocWorld* world, Object* object);
void InspectorClose(InspectorRecord* record);
void ObjectInspectorsCloseAll(DocWorld* world);
void InspectorObjectChanged(DocWorld* world, Object* object, Attribute* attribute, int32_t index);
void InspectorsRefreshColours(DocWorld* world);
// The "Information" command's message function (state 34, execute 37).
int32_t InformationMsgFunc(void* world, int32_t message, void* pointer, intptr_t argument);

// The text-effects sheet that 'PTXT' objects open (text_effects_sheet.h).
int32_t TextEffectsSheetRun(DocWorld* world, Object* object);

}  // namespace scrivane

#endif  // WORDPROC_OBJECTS_INSPECTOR_INSPECTOR_H_
