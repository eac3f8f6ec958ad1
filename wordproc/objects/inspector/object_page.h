// What every page of the object inspector shares: the edited object, the
// page kind it records when it becomes active, Enter turned into Tab, context
// help for its controls, unit fields committed the moment the user leaves
// them, and the change report that follows every write.
//
// A page reaches its object only through the core: attribute slots,
// AttributeChange and the object's message function.
#ifndef WORDPROC_OBJECTS_INSPECTOR_OBJECT_PAGE_H_
#define WORDPROC_OBJECTS_INSPECTOR_OBJECT_PAGE_H_

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "core/objects.h"
#include "platform/ui/property_sheet.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/objects/inspector/owner_draw.h"

namespace scrivane {

// The kind of the property page last active in a document.
enum PageKind : int32_t {
  kPageKindNone = 0,
  kPageKindPosition = 1,
  kPageKindTextFlow = 2,
  kPageKindStart = 3,
  kPageKindEnd = 4,
  kPageKindControl = 5,
  kPageKindMargins = 6,
  kPageKindColumns = 7,
  kPageKindOptions = 8,
  kPageKindStyle = 9,
};

// Unit fields and thickness combos hold at most this many characters.
inline constexpr int kFieldChars = 10;

using kro::ui::MSG;

// Turns the Return key of a key-down or key-up message into Tab, so that
// Return moves to the next field. False: the message goes on as it is.
bool ReturnBecomesTab(MSG* msg);

// The text of a length in `unit` (0: the current measuring unit), at most
// kFieldChars - 1 characters.
std::string FormatLength(int32_t value, int32_t unit = 0);
// Reads a field typed in `unit`. False, with *value untouched, when the text
// holds no number or names a unit the parser does not know.
bool ParseField(const std::string& text, int32_t unit, int32_t* value);

// The document of an object (its owner).
inline DocWorld* ObjectWorld(const Object* object) {
  return object ? static_cast<DocWorld*>(object->owner) : nullptr;
}
// The control under a screen point of a window (static labels skipped), for
// the pages' context help. The program installs the help dialog base's
// routine at start-up; without one a right click names no control.
using ChildAtPointFunc = HWND (*)(HWND parent, int x, int y);
void InspectorSetChildAtPoint(ChildAtPointFunc find);
// The installed routine's answer, or null without one.
HWND InspectorChildAtPoint(HWND parent, int x, int y);

// The display offsets: from where objects count their coordinates (the
// page's edge) to the rulers' zero, which is the same place.
inline constexpr int32_t kRulerFrameOffset = 0;
int32_t LeftOffset(const Object* object);
int32_t TopOffset(const Object* object);

class QmObjectPage : public kro::ui::CPropertyPage {
 public:
  // `help` is the page's (control id, help id) table ended by (0, 0).
  QmObjectPage(UINT template_id, PageKind kind, const DWORD* help);

  // Writes the page kind into the object's document, then the base.
  BOOL OnSetActive() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  PageKind kind() const { return m_kind; }
  // Takes the page's own values from the object (beyond the common ones the
  // inspector fills in); the inspector calls it before the window exists.
  virtual void FillFromObject() {}

  Object* m_pObject = nullptr;

 protected:
  LRESULT OnHelpInfo(WPARAM wParam, LPARAM lParam);
  LRESULT OnContextMenu(WPARAM wParam, LPARAM lParam);
  // Owner-drawn combos: the sample of an item of control `id`; false for a
  // control without samples (it gets the base drawing).
  virtual bool SampleOf(UINT id, int item, SampleItem* sample);
  LRESULT OnDrawItem(WPARAM wParam, LPARAM lParam);

  // The offset a slot is shown with: the left margin for slot 0, the top one
  // for slot 1, none for the others.
  int32_t DisplayOffset(int32_t slot) const;
  // The slot's value as the page shows it (offset added).
  int32_t ShownValue(int32_t slot) const;

  // Commits a unit field that shows `slot`: an unreadable text or a refused
  // change puts the object's value back; the same value is written back in
  // the current unit's form when `rewrite_equal`; a new value is written
  // (offset taken off) and reported. True when a change was made.
  bool CommitUnitField(std::string& field, int32_t slot, int32_t unit, bool rewrite_equal = true);
  // Writes (slot, value) pairs in one AttributeChange and reports it. A
  // change the core refuses (a locked attribute) is not reported. 0, or the
  // core's error.
  int32_t WriteSlots(std::initializer_list<std::pair<int32_t, int32_t>> changes);
  // The host's change report (operation 4, sub-operation 0) after a write
  // through AttributeChange: the document's report word holds -1 meanwhile,
  // so the undo step the change recorded stays open and "Undo" takes the
  // change back.
  void ReportChange();
  // The change report after a write that records no undo step (a colour
  // attached from the palette): it closes the pending step, so that "Undo"
  // never takes back an older change in its place.
  void ReportClosingChange();
  // Enables or disables the controls, redrawn at once.
  void EnableControls(std::initializer_list<int> ids, bool enable);
  // Puts a field's value back from the object, then shows it.
  void RestoreField(std::string& field, int32_t slot, int32_t unit);

  DECLARE_MESSAGE_MAP()

 private:
  PageKind m_kind;
  const DWORD* m_help;
};

}  // namespace scrivane

#endif  // WORDPROC_OBJECTS_INSPECTOR_OBJECT_PAGE_H_
