/*
 * Drives the inspector's property pages the way a user would and checks what reaches the object,
 * the fields and the document. Actions go through InspectObject, or the Information command, to an
 * InspectorRecord whose pages are fetched by slot; text typed into a field is committed when the
 * field is left, and the core's report of the change then flows back into the open pages. The
 * fixture holds the shared state: a world, the list of shapes, the GUI toolkit and the number
 * format, all set up before a test body and put back after it. Most checks compare the document's
 * change counter before and after an action, because whether a change is reported matters as much
 * as the value stored. Later tests also play the Colours dialog from a script that must be queued
 * before the call that opens it.
 */
#include "wordproc/objects/inspector/inspector.h"

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/window.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <cstring>

#include <string>
#include <vector>

#include "core/builtin_types.h"
#include "core/commands.h"
#include "core/memory.h"
#include "core/registry.h"
#include "core/units.h"
#include "core/variables.h"
#include "platform/plugins/drawing_tools/testing/shape_fixture.h"
#include "platform/plugins/common/plugin_io.h"
#include "platform/plugins/picture/picture.h"
#include "platform/gdi/palette.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/resources.h"
#include "platform/ui/testutil.h"
#include "platform/ui/window_class.h"
#include "platform/ui/wx_start.h"
#include "platform/win/prompts.h"
#include "wordproc/app/commands/screen_commands.h"
#include "wordproc/app/commands/view_layout.h"
#include "wordproc/app/commands/view_shell.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/host_service.h"
#include "wordproc/dialogs/help_dialog.h"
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
#include "wordproc/objects/selection.h"
#include "wordproc/text/text_frame.h"

namespace scrivane {
namespace {

using drawing_tools::kCircle;
using drawing_tools::kCurve;
using drawing_tools::kEllipse;
using drawing_tools::kLine;
using drawing_tools::kRectangle;
using drawing_tools::kRegularPolygon;
using kro::ui::GuiToolkit;

// Lengths are held in thousandths of a point: 72 points to the inch times 1000 gives 72000, so a
// thickness of 2000 reads "2 pt".
constexpr int32_t kInch = 72000;

// The program's pages driven on the drawing tools' shapes, headless and on
// wx: a world with one-inch margins, the program's host and view services.
class InspectorTest : public drawing_tools::testing::ShapeTest,
                      public ::testing::WithParamInterface<GuiToolkit> {
 protected:
  // Both the skip and the failed assertion return from here early, yet gtest still calls TearDown,
  // so the order of the steps decides what TearDown has to undo.
  void SetUp() override {
    kro::win::prompt_script::Reset();
    const GuiToolkit got = kro::ui::StartGui(GetParam() == GuiToolkit::kWx ? kro::ui::GuiChoice::kWx
                                                                           : kro::ui::GuiChoice::kHeadless);
    // A machine without a display gets no wx toolkit; the wx run is then skipped instead of
    // failing.
    if (got == GuiToolkit::kNone) GTEST_SKIP() << "no display";
    ASSERT_EQ(got, GetParam());
    // Set only once the requested toolkit runs and before the base fixture is built, so TearDown
    // leaves alone whatever was not started.
    started_ = true;
    ShapeTest::SetUp();
    InspectorSetChildAtPoint(&ChildControlAtPoint);
    // With inches as the number format a bare "2" in a length field means 144000. The call hands
    // back the former setting, which TearDown restores.
    previous_unit_ = KROSetVariable(KROV_NUMBERFORMAT, KROUnitInch);
  }
  // Undoes SetUp in reverse: the world and its open sheets need the toolkit, so the base fixture
  // goes down before StopGui.
  void TearDown() override {
    if (!started_) return;
    KROSetVariable(KROV_NUMBERFORMAT, previous_unit_);
    ShapeTest::TearDown();
    kro::ui::StopGui();
    kro::win::prompt_script::Reset();
  }

  // A shape on page 0 at (left, top) from the page's edge, w x h.
  Object* Shape(uint32_t type, int32_t left, int32_t top, int32_t w, int32_t h) {
    return Add(type, GRect{left, top, left + w, top + h});
  }
  // Builds a group from shapes already on the page. The members change lists rather than being
  // copied, so afterwards they are reached through the group and no longer through the fixture's
  // list.
  Object* Group(std::initializer_list<Object*> members) {
    Object* group = Add(kGroupType);
    for (Object* member : members) {
      // An object has one list node, so it must leave the page's list before that same node is
      // linked into the group.
      SListRemove(member);
      // The fixture's list must forget a member as well, since the group now holds it.
      std::erase(shapes, member);
      // Inserting before the tail keeps the members in the order in which they were passed.
      SListAddBefore(&member->node, &GroupMembers(group)->tail);
    }
    // The four consecutive slots are left, top, width and height, so every group sits one inch
    // from both page edges and measures one inch each way.
    Set(group, kSlotFromLeft, kInch);
    Set(group, kSlotFromLeft + 1, kInch);
    Set(group, kSlotFromLeft + 2, kInch);
    Set(group, kSlotFromLeft + 3, kInch);
    return group;
  }
  // Opens an inspector, or finds the one already open, and returns its record. The record dies
  // with its sheet, so a pointer from here must not be used after ObjectInspectorsCloseAll.
  InspectorRecord* Open(Object* o) {
    EXPECT_EQ(InspectObject(world, o), 0);
    return InspectorFind(world, o);
  }
  // Takes the first selected object of the first selected page until no page is left. It ends only
  // because deselecting unlinks the object, and unlinks the page with its last one; a listed page
  // must therefore have at least one selected object.
  void DeselectAll() {
    while (SListNode* p = SListFirst(&world->selected_pages)) {
      SListNode* n = SListFirst(&reinterpret_cast<DocPage*>(p)->selected);
      // The selection list links objects through their hostnode member, not their first one, so
      // the member's offset is subtracted to get back to the object.
      ObjectSetSelected(reinterpret_cast<Object*>(reinterpret_cast<char*>(n) - offsetof(Object, hostnode)),
                        kSelectNone);
    }
  }
  int Inspectors() const { return SListLength(&world->inspectors); }
  // Fetches a page by slot, typed, and makes sure its controls exist. The cast gives null both for
  // an empty slot and for a page of another class, and either fails the test.
  template <typename Page>
  Page* PageOf(InspectorRecord* r, InspectorPageSlot slot) {
    auto* page = dynamic_cast<Page*>(r->pages[slot]);
    EXPECT_NE(page, nullptr);
    // A page has no controls until it is first shown. Activating it creates them, and also records
    // its kind in last_page_kind, which several tests rely on.
    if (page != nullptr && !page->IsCreated()) r->sheet->SetActivePage(page);
    return page;
  }
  // Types into a field and leaves it, as a user does.
  static void Type(kro::ui::CPropertyPage* page, int id, const std::string& text) {
    // Typing alone changes only the text; the page reads and applies the value when the field is
    // left. Tests that want an uncommitted text call UserType by themselves.
    kro::ui::CDialogItem* item = page->GetDlgItem(id);
    ASSERT_NE(item, nullptr) << id;
    item->UserType(text);
    item->UserLeave();
  }
  static std::string Field(kro::ui::CPropertyPage* page, int id) { return page->GetDlgItemText(id); }
  // The counter is compared as a difference around an action, because creating and setting shapes
  // may have moved it already.
  int32_t Reports() const { return world->change_counter; }
  int32_t EntryValueAt(int32_t n) const { return PaletteColourValue(world, n); }
  // The view's pixel in the middle of an object's rectangle.
  gdi::Colour InsideColour(Object* o) const {
    // Samples the midpoint of the rectangle, converted from document units to view pixels. The
    // mask drops the top byte so that the pixel compares equal to a plain palette value.
    GRect r;
    ObjectGetPosition(o, &r);
    return At(PixelX((r.left + r.right) / 2), PixelY((r.top + r.bottom) / 2)) & 0xFFFFFF;
  }

 private:
  // Stays false when the toolkit could not be started, which turns TearDown into a no-op.
  bool started_ = false;
  intptr_t previous_unit_ = 0;
};

// The command works on the selection: it answers 1 when no inspector could be opened and 0 when
// the selected objects have theirs.
TEST_P(InspectorTest, OneInspectorPerObjectAndDeletionClosesOnlyItsOwn) {
  // The new document's body frame is selected: a page frame gets none.
  EXPECT_EQ(InformationMsgFunc(world, KROMsgCommandExecute, nullptr, 0), 1);
  EXPECT_EQ(Inspectors(), 0);
  DeselectAll();
  Object* a = Shape(kRectangle, 0, 0, kInch, kInch);
  Object* b = Shape(kCircle, kInch, 0, kInch, kInch);
  Object* c = Shape(kEllipse, 0, kInch, kInch, kInch);
  // The command opens one inspector for each selected object, so three selected shapes must give
  // three records.
  for (Object* o : {a, b, c}) ObjectSetSelected(o, kSelectOn);
  EXPECT_EQ(InformationMsgFunc(world, KROMsgCommandExecute, nullptr, 0), 0);
  EXPECT_EQ(Inspectors(), 3);
  // Twice: still one each, the same sheets.
  QmObjectInspector* first = InspectorFind(world, a)->sheet;
  // All three objects already carry the inspected flag, so running the command again must find the
  // existing records and add none.
  EXPECT_EQ(InformationMsgFunc(world, KROMsgCommandExecute, nullptr, 0), 0);
  EXPECT_EQ(Inspectors(), 3);
  EXPECT_EQ(InspectorFind(world, a)->sheet, first);
  for (Object* o : {a, b, c}) EXPECT_TRUE(o->flags & kObjectInspected);

  // The object is taken out of the selection and out of its page's list before it is deleted, and
  // the fixture's list must drop it too, or both would keep a pointer to freed memory.
  ObjectSetSelected(b, kSelectNone);
  SListRemove(b);
  std::erase(shapes, b);
  ObjectDelete(&b);
  // Only the deleted object's record goes: three become two, and the other two are still found by
  // object.
  EXPECT_EQ(Inspectors(), 2);
  EXPECT_NE(InspectorFind(world, a), nullptr);
  EXPECT_NE(InspectorFind(world, c), nullptr);

  ObjectInspectorsCloseAll(world);
  EXPECT_EQ(Inspectors(), 0);
  EXPECT_FALSE(a->flags & kObjectInspected);
  // A report for an object whose inspector is gone does nothing.
  InspectorObjectChanged(world, a, nullptr, 0);
  // With the record gone there is no page to update, so the report must be ignored for a slot
  // number of 0 as well as for -1, here with a null attribute each time.
  InspectorObjectChanged(world, a, nullptr, -1);
}

// It is the flag, not the type, that bars an object: a plain rectangle, which normally gets a
// sheet, is refused once it is marked as a page frame.
TEST_P(InspectorTest, InformationSkipsPageFrames) {
  DeselectAll();
  EXPECT_EQ(InformationMsgFunc(world, KROMsgCommandExecute, nullptr, 0), 1);  // nothing selected
  Object* frame = Shape(kRectangle, 0, 0, kInch, kInch);
  frame->flags |= kObjectPageFrame;
  // Called directly, without a selection, to show that InspectObject itself refuses the flagged
  // object and leaves no record behind.
  EXPECT_EQ(InspectObject(world, frame), 1);
  EXPECT_EQ(Inspectors(), 0);
}

// Changes made to the object from outside must reach the open page, but only through the slots
// that the page shows.
TEST_P(InspectorTest, PositionFollowsTheObjectInTheRulersFrameAndIgnoresOtherSlots) {
  Object* box = Shape(kRectangle, kInch, 2 * kInch, kInch, kInch / 2);
  InspectorRecord* r = Open(box);
  // A rectangle has no position page of its own; it uses the ellipse's, which has separate width
  // and height fields.
  auto* page = PageOf<QmEllipsePositionPPage>(r, kEllipsePositionSlot);
  // Shown as the rulers read them, from the page's edge like the object's
  // own coordinates: the one-inch margins add nothing.
  EXPECT_EQ(page->m_strLeft, FormatLength(kInch));
  EXPECT_EQ(page->m_strTop, FormatLength(2 * kInch));
  EXPECT_EQ(Field(page, kWidthField), FormatLength(kInch));
  // These writes do not come from the page. The core reports them because the inspected flag is
  // set, and the page then reloads its fields.
  Set(box, kSlotFromLeft, 3 * kInch);
  Set(box, kSlotFromLeft + 1, 0);
  EXPECT_EQ(Field(page, kLeftField), FormatLength(3 * kInch));
  EXPECT_EQ(Field(page, kTopField), FormatLength(0));
  // A slot of 6 or above changes no field.
  page->GetDlgItem(kWidthField)->UserType("9");
  // The uncommitted "9" acts as a marker: had the thickness change reloaded the page, the field
  // would show the one-inch width again.
  Set(box, drawing_tools::kOutlineThicknessSlot, 5000);
  EXPECT_EQ(Field(page, kWidthField), "9");
}

// Covers the conversions between stored numbers and what the style pages show. 0 and 1 are special
// thicknesses with names; other values are written in points.
TEST_P(InspectorTest, ThicknessTextsAndNoFillShowsTransparent) {
  const struct {
    int32_t thickness;
    std::string text;
  } cases[] = {{0, "None"}, {1, "Hairline"}, {1000, FormatLength(1000, KROUnitPoint)}, {2000, "2 pt"}};
  for (const auto& c : cases) EXPECT_EQ(FormatThickness(c.thickness), c.text) << c.thickness;
  int32_t points = 0;
  // The text must survive the way back: 1000 is written with its unit, and parsing that text gives
  // 1000 again.
  ASSERT_TRUE(ParseField(FormatThickness(1000), KROUnitPoint, &points));
  EXPECT_EQ(points, 1000);

  Object* circle = Shape(kCircle, 0, 0, kInch, kInch);
  ASSERT_EQ(ObjectSetColourIndex(circle, drawing_tools::kFillSlot, 3), 0);
  // "Transparent" takes item 0 of the list and pushes the palette down by one, so palette entry 3
  // is item 4 and "no colour", index -1, is item 0.
  EXPECT_EQ(FillColourItem(circle, drawing_tools::kFillSlot), 4);
  ASSERT_EQ(ObjectSetColourIndex(circle, drawing_tools::kFillSlot, -1), 0);
  EXPECT_EQ(FillColourItem(circle, drawing_tools::kFillSlot), 0);  // "Transparent"
}

// Checks each listed type against each page kind, using the type table itself for the expected
// page.
TEST_P(InspectorTest, FirstPageFollowsTheLastPageKindForEveryTypeAndKind) {
  DeselectAll();
  std::vector<Object*> objects;
  for (uint32_t type :
       {kLine, kRectangle, drawing_tools::kRoundRect, kCircle, kEllipse, kRegularPolygon, kCurve})
    objects.push_back(Shape(type, 0, 0, kInch, kInch));
  // A group needs a member, so it is built by the helper instead of Shape.
  objects.push_back(Group({Shape(kCircle, 0, 0, kInch, kInch)}));
  for (Object* o : objects) {
    const InspectorTypeRow* row = InspectorTypeRowOf(o->def->id);
    ASSERT_NE(row, nullptr);
    for (int32_t kind = 0; kind <= 9; ++kind) {
      // Written straight into the document, standing in for a page of that kind having been the
      // last one active.
      world->last_page_kind = kind;
      InspectorRecord* r = Open(o);
      ASSERT_NE(r, nullptr);
      // The page the table names, or the first page when that page's class
      // does not exist.
      std::string expected;
      // Starts from the fallback, the first page that really exists; the named page replaces it
      // below if it exists too.
      for (int32_t i = 0; i < row->page_count && expected.empty(); ++i)
        if (r->pages[row->pages[i]] != nullptr) expected = InspectorPageClassName(row->pages[i]);
      // InspectorFirstPage returns a position in the type's own page order, not a slot, so it has
      // to go through the row's page list before it can index the record.
      const InspectorPageSlot named = row->pages[InspectorFirstPage(o->def->id, kind)];
      if (r->pages[named] != nullptr) expected = InspectorPageClassName(named);
      EXPECT_EQ(r->sheet->GetActivePage()->GetRuntimeClass()->m_lpszClassName, expected)
          << InspectorPageClassName(row->pages[0]) << " kind " << kind;
      // The sheet must go before the next kind is tried: opening an already inspected object keeps
      // its sheet, and the new kind would have no effect.
      ObjectInspectorsCloseAll(world);
    }
  }
  // After a Text Flow page a group opens on its Text Flow page; after kinds
  // 6 to 9 on its Position page.
  EXPECT_EQ(InspectorFirstPage(kGroupType, kPageKindTextFlow), 1);
  // Kinds 6 to 9 have no counterpart among a group's pages, so the table sends them to position 0.
  for (int32_t kind = 6; kind <= 9; ++kind) EXPECT_EQ(InspectorFirstPage(kGroupType, kind), 0);
}

// The kind lives in the document, not in a sheet, so the page last shown for one object decides
// how the sheet of another object opens.
TEST_P(InspectorTest, LastPageKindIsKeptByTheDocument) {
  Object* circle = Shape(kCircle, 0, 0, kInch, kInch);
  Object* box = Shape(kRectangle, 0, 0, kInch, kInch);
  InspectorRecord* r = Open(circle);
  EXPECT_EQ(world->last_page_kind, kPageKindPosition);
  // Tabs count from 0, so this is the third page of the circle's sheet, its text flow page.
  r->sheet->UserSelectTab(2);
  EXPECT_EQ(world->last_page_kind, kPageKindTextFlow);
  InspectorRecord* other = Open(box);
  // The box has a different text flow class in a different slot; it is the shared page kind that
  // links the two.
  EXPECT_EQ(other->sheet->GetActivePage(), other->pages[kRectangleTextFlowSlot]);
}

// Locking the position attributes must disable the position fields at once without disturbing the
// other pages of the same sheet.
TEST_P(InspectorTest, LockChangeReloadsOnlyThePositionPageAndStyleFieldsStillWork) {
  Object* circle = Shape(kCircle, 0, 0, kInch, kInch);
  InspectorRecord* r = Open(circle);
  auto* position = PageOf<QmCirclePositionPPage>(r, kCirclePositionSlot);
  auto* flow = PageOf<QmCircleTextflowPPage>(r, kCircleTextflowSlot);
  // If the lock reloaded the flow page too, this uncommitted 7 would be replaced by the stored
  // stand-off.
  flow->GetDlgItem(kStandOffField)->UserType("7");  // typed, not yet left
  ObjectLockAttributes(circle, 0, 3, 1);
  EXPECT_TRUE(position->m_bLocked);
  for (int id : {kLeftField, kTopField, kDiameterField})
    EXPECT_FALSE(position->GetDlgItem(id)->IsWindowEnabled()) << id;
  EXPECT_EQ(Field(flow, kStandOffField), "7");
  const int32_t reports = Reports();
  // The stand-off is not among the locked attributes, so it still commits: 0.5 inch is stored as
  // 36000, with one report.
  Type(flow, kStandOffField, "0.5");
  EXPECT_EQ(Get(circle, kStandOffSlot), kInch / 2);
  EXPECT_EQ(Reports(), reports + 1);
  ObjectLockAttributes(circle, 0, 3, 0);
  EXPECT_FALSE(position->m_bLocked);
  EXPECT_TRUE(position->GetDlgItem(kLeftField)->IsWindowEnabled());
}

// The rules of a length field: an equal value is only rewritten in the current unit, a new one
// makes exactly one change, and text that cannot be read or a refused change gives back the
// object's value.
TEST_P(InspectorTest, UnitFieldsCommitOnceRewriteEqualValuesAndRefuseWhatCannotBeRead) {
  Object* box = Shape(kRectangle, 0, 0, kInch, kInch);
  InspectorRecord* r = Open(box);
  auto* page = PageOf<QmEllipsePositionPPage>(r, kEllipsePositionSlot);
  const int32_t reports = Reports();
  // The same value in another unit: rewritten in inches, nothing changes.
  Type(page, kWidthField, "72pt");
  // 72pt is 72 times 1000, the 72000 already stored, so the field is put into inches and the
  // object is not touched.
  EXPECT_EQ(Field(page, kWidthField), FormatLength(kInch));
  EXPECT_EQ(Reports(), reports);
  // A new value: one change, one report, the field follows the object.
  Type(page, kWidthField, "2");
  EXPECT_EQ(Get(box, kSlotFromLeft + 2), 2 * kInch);
  EXPECT_EQ(Reports(), reports + 1);
  EXPECT_EQ(Field(page, kWidthField), FormatLength(2 * kInch));
  // Unreadable text gives the value back and writes nothing.
  for (const char* text : {"abc", "3 qq", "", "-"}) {
    // Each text fails for its own reason: letters, an unknown unit, nothing at all, and a sign
    // without digits. The field must go back to two inches, and the counter must stay at the one
    // report of the valid change.
    Type(page, kWidthField, text);
    EXPECT_EQ(Field(page, kWidthField), FormatLength(2 * kInch)) << text;
    EXPECT_EQ(Get(box, kSlotFromLeft + 2), 2 * kInch) << text;
    EXPECT_EQ(Reports(), reports + 1) << text;
  }
  // At most ten characters.
  page->GetDlgItem(kHeightField)->UserType("12345678901234");
  // The limit applies while typing, so the surplus characters never enter the field.
  EXPECT_LE(Field(page, kHeightField).size(), 10u);
  // A change the core refuses (a locked attribute) is put back, unreported.
  plugins::SlotAttribute(box, kSlotFromLeft + 3)->flags |= kAttrLocked;
  // 3 parses well and differs from the stored height, so it gets as far as the core. The refusal
  // there has to send the page back to the object for its text.
  Type(page, kHeightField, "3");
  EXPECT_EQ(Get(box, kSlotFromLeft + 3), kInch);
  EXPECT_EQ(Field(page, kHeightField), FormatLength(kInch));
  EXPECT_EQ(Reports(), reports + 1);
  // The complement of the flag is computed as an int; the cast brings it back to the eight bits of
  // the flags.
  plugins::SlotAttribute(box, kSlotFromLeft + 3)->flags &= static_cast<uint8_t>(~kAttrLocked);
}

// What the field shows must mean the same when read back, with no page margin added on the way in
// or out.
TEST_P(InspectorTest, LeftAndTopShowFromThePageEdgeAndApplyBack) {
  Object* box = Shape(kEllipse, kInch / 2, kInch / 4, kInch, kInch);
  InspectorRecord* r = Open(box);
  auto* page = PageOf<QmEllipsePositionPPage>(r, kEllipsePositionSlot);
  EXPECT_EQ(Field(page, kLeftField), FormatLength(kInch / 2));
  const int32_t reports = Reports();
  // Committing the shown text unchanged is the sharpest check: any offset between showing and
  // applying would move the box and count a report.
  Type(page, kLeftField, Field(page, kLeftField));
  Type(page, kTopField, Field(page, kTopField));
  EXPECT_EQ(Reports(), reports);
  Type(page, kLeftField, "3");
  Type(page, kTopField, "2");
  EXPECT_EQ(Get(box, kSlotFromLeft), 3 * kInch);
  EXPECT_EQ(Get(box, kSlotFromLeft + 1), 2 * kInch);
  // Left and top are committed separately, so two fields make two changes.
  EXPECT_EQ(Reports(), reports + 2);
}

// A circle has one field for two attributes. The typed value is compared with the width alone, and
// a difference sets width and height together.
TEST_P(InspectorTest, DiameterIsComparedWithTheWidthAndSetsBothSidesAtOnce) {
  Object* circle = Shape(kCircle, 0, 0, kInch, kInch);
  // Makes the height 108000 while the width stays 72000, so it can be told which of the two the
  // field is compared with.
  Set(circle, kSlotFromLeft + 3, kInch * 3 / 2);
  InspectorRecord* r = Open(circle);
  auto* page = PageOf<QmCirclePositionPPage>(r, kCirclePositionSlot);
  const int32_t reports = Reports();
  // One inch equals the width, so nothing is written, and the differing height is not evened out.
  Type(page, kDiameterField, "1");
  EXPECT_EQ(Get(circle, kSlotFromLeft + 3), kInch * 3 / 2);
  EXPECT_EQ(Reports(), reports);
  Type(page, kDiameterField, "2");
  EXPECT_EQ(Get(circle, kSlotFromLeft + 2), 2 * kInch);
  EXPECT_EQ(Get(circle, kSlotFromLeft + 3), 2 * kInch);
  // Both sides change, but they go to the object as one change, so the counter moves by one and
  // not by two.
  EXPECT_EQ(Reports(), reports + 1);
}

// The angle is stored as degrees times 65536, so 45 becomes 2949120. It is not a length and must
// come out the same whatever unit the rulers use.
TEST_P(InspectorTest, RegularPolygonAngleInDegreesAndSidesInRange) {
  Object* poly = Shape(kRegularPolygon, 0, 0, kInch, kInch);
  InspectorRecord* r = Open(poly);
  auto* page = PageOf<QmRegPolyPositionPPage>(r, kRegPolyPositionSlot);
  for (int32_t unit : {KROUnitPoint, KROUnitInch, KROUnitCentimetre, KROUnitMillimetre, KROUnitPica}) {
    KROSetVariable(KROV_NUMBERFORMAT, unit);
    // Back to 0 in each round, otherwise the angle would already be 45 from the round before and
    // the check would prove nothing.
    Set(poly, kAngleSlot, 0);
    Type(page, kAngleField, "45");
    EXPECT_EQ(Get(poly, kAngleSlot), 45 << 16) << unit;
  }
  const int32_t sides = Get(poly, kSidesSlot);
  // 2 and 21 are refused with one prompt each, and the polygon keeps its sides; 7 below is
  // accepted without trouble.
  for (const char* text : {"2", "21"}) {
    // The prompts pile up in the script's record, so the check is on one more than before rather
    // than on a total.
    const size_t prompts = kro::win::prompt_script::Shown().size();
    Type(page, kSidesField, text);
    EXPECT_EQ(Get(poly, kSidesSlot), sides) << text;
    EXPECT_EQ(kro::win::prompt_script::Shown().size(), prompts + 1) << text;
  }
  Type(page, kSidesField, "7");
  EXPECT_EQ(Get(poly, kSidesSlot), 7);
}

// A flow mode must survive closing the sheet, which also tests the way from the stored value back
// to the list item.
TEST_P(InspectorTest, FlowModesAreStoredAndShownAgainOnReopening) {
  Object* circle = Shape(kCircle, 0, 0, kInch, kInch);
  Object* group = Group({Shape(kCircle, 0, 0, kInch, kInch), Shape(kRectangle, 0, 0, kInch, kInch)});
  const struct {
    Object* object;
    InspectorPageSlot slot;
  } cases[] = {{circle, kCircleTextflowSlot}, {group, kGroupTextFlowSlot}};
  for (const auto& c : cases) {
    auto* page = PageOf<QmTextFlowPage>(Open(c.object), c.slot);
    const int32_t reports = Reports();
    page->GetDlgItem(kFlowList)->UserSelect(4);  // "Contour Right"
    // On the circle and group pages the item is not the stored value: item 4 stands for 6. The
    // page needs the mapping in both directions, as the reopened page shows.
    EXPECT_EQ(Get(c.object, kRepelSlot), 6);
    page->GetDlgItem(kFlowList)->UserSelect(4);  // the same again is written again
    // Flow choices are written without comparing them first, so two identical selections count two
    // reports.
    EXPECT_EQ(Reports(), reports + 2);
    ObjectInspectorsCloseAll(world);
    // Closing the sheet deleted the old page, so the pointer has to be fetched anew.
    page = PageOf<QmTextFlowPage>(Open(c.object), c.slot);
    EXPECT_EQ(page->m_nFlow, 4);
    EXPECT_EQ(page->GetDlgItem(kFlowList)->GetCurSel(), 4);
    ObjectInspectorsCloseAll(world);
  }
  // The group's member count is shown and cannot be typed over.
  auto* group_page = PageOf<QmGroupTextFlowPPage>(Open(group), kGroupTextFlowSlot);
  EXPECT_EQ(Field(group_page, kMembersField), "2");
  group_page->GetDlgItem(kMembersField)->UserType("5");
  // The field is read-only, so the typed 5 is dropped and the count of the two members stays.
  EXPECT_EQ(Field(group_page, kMembersField), "2");
  // The rectangle's page: three modes, the index is the value.
  Object* box = Shape(kRectangle, 0, 0, kInch, kInch);
  auto* box_page = PageOf<QmTextFlowPage>(Open(box), kRectangleTextFlowSlot);
  EXPECT_EQ(box_page->GetDlgItem(kFlowList)->GetCount(), 3);
  box_page->GetDlgItem(kFlowList)->UserSelect(2);
  EXPECT_EQ(Get(box, kRepelSlot), 2);
  // A refused change (a locked attribute) shows the object's mode again.
  plugins::SlotAttribute(box, kRepelSlot)->flags |= kAttrLocked;
  const int32_t reports = Reports();
  // The core refuses the write, so the list must not stay on the item picked; it returns to mode
  // 2, which the object still has, and nothing is reported.
  box_page->GetDlgItem(kFlowList)->UserSelect(1);
  EXPECT_EQ(Get(box, kRepelSlot), 2);
  EXPECT_EQ(box_page->GetDlgItem(kFlowList)->GetCurSel(), 2);
  EXPECT_EQ(Reports(), reports);
  plugins::SlotAttribute(box, kRepelSlot)->flags &= static_cast<uint8_t>(~kAttrLocked);
}

// 36pt is 36000, the half inch already stored, so no page writes anything. They differ only in the
// text: the rectangle and group pages turn it into inches, while the circle page leaves it as
// typed.
TEST_P(InspectorTest, StandOffTypedInAnotherUnitIsRewrittenExceptOnTheCirclePage) {
  Object* circle = Shape(kCircle, 0, 0, kInch, kInch);
  Object* box = Shape(kRectangle, 0, 0, kInch, kInch);
  Object* group = Group({Shape(kEllipse, 0, 0, kInch, kInch)});
  const struct {
    Object* object;
    InspectorPageSlot slot;
    bool rewritten;
  } cases[] = {{circle, kCircleTextflowSlot, false},
               {box, kRectangleTextFlowSlot, true},
               {group, kGroupTextFlowSlot, true}};
  for (const auto& c : cases) {
    // Set before the inspector opens, so the page loads it and the report this write causes is not
    // in the count taken below.
    Set(c.object, kStandOffSlot, kInch / 2);
    auto* page = PageOf<QmTextFlowPage>(Open(c.object), c.slot);
    const int32_t reports = Reports();
    Type(page, kStandOffField, "36pt");
    EXPECT_EQ(Field(page, kStandOffField), c.rewritten ? FormatLength(kInch / 2) : "36pt")
        << InspectorPageClassName(c.slot);
    EXPECT_EQ(Reports(), reports);
    EXPECT_EQ(Get(c.object, kStandOffSlot), kInch / 2);
  }
}

// The question-mark click and the right click ask for help by two different commands but draw on
// the page's table.
TEST_P(InspectorTest, PagesGiveContextHelpFromTheirTables) {
  auto* page = PageOf<QmCirclePositionPPage>(Open(Shape(kCircle, 0, 0, kInch, kInch)), kCirclePositionSlot);
  kro::ui::help_record::Reset();
  page->UserHelpClick(kDiameterField);
  page->UserRightClick(kLeftField);
  const std::vector<kro::ui::HelpRequest> requests = kro::ui::help_record::Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].command, kro::ui::HELP_WM_HELP);
  EXPECT_EQ(requests[1].command, kro::ui::HELP_CONTEXTMENU);
  // The request carries the page's whole table, control and help numbers by turns, and not just
  // the pair of the field that was clicked.
  const std::vector<DWORD> pairs{1191, 533, 1124, 532, 1192, 535, 1125, 534, 1193, 531, 1126, 530};
  EXPECT_EQ(requests[0].pairs, pairs);
}

// Covers the sheet as a window: its styles, the missing Apply button, the Return key and the
// clean-up when the user closes it.
TEST_P(InspectorTest, SheetIsATopToolWindowWithHelpAndClosingFreesTheRecord) {
  Object* box = Shape(kRectangle, 0, 0, kInch, kInch);
  InspectorRecord* r = Open(box);
  // 0x188 is the Win32 palette window style: topmost (8), tool window (0x80) and window edge
  // (0x100). The context help bit adds the "?" to the title bar.
  EXPECT_EQ(r->sheet->GetExStyle(), 0x188u | kro::ui::WS_EX_CONTEXTHELP);
  EXPECT_EQ(r->sheet->GetPageCount(), 3);  // position, style, text flow
  EXPECT_FALSE(r->sheet->HasButton(kro::ui::ID_APPLY_NOW));
  // Handed straight to the sheet's filter, which changes the message in place; without that,
  // Return would press the sheet's default button.
  MSG msg{nullptr, kro::ui::WM_KEYDOWN, kro::ui::VK_RETURN, 0};
  r->sheet->PreTranslateMessage(&msg);
  EXPECT_EQ(msg.wParam, static_cast<WPARAM>(kro::ui::VK_TAB));
  // The user closes the sheet: the record goes with it.
  r->sheet->SendMessage(kro::ui::WM_CLOSE);
  // The condition is never true, so events are served until the limit runs out, which lets any
  // clean-up that waits for the event loop finish.
  kro::ui::WaitServingGui([] { return false; }, 20);
  EXPECT_EQ(Inspectors(), 0);
  EXPECT_FALSE(box->flags & kObjectInspected);
}

// Needs no sheet and no toolkit, so it stands outside the fixture and runs once. Key down and key
// up are both changed, to keep the pair consistent; the character message and other keys pass
// untouched.
TEST(InspectorFormat, ReturnBecomesTabOnKeyDownAndUp) {
  struct Case {
    UINT message;
    WPARAM key;
    WPARAM after;
  };
  const Case cases[] = {
      {kro::ui::WM_KEYDOWN, kro::ui::VK_RETURN, kro::ui::VK_TAB},
      {kro::ui::WM_KEYUP, kro::ui::VK_RETURN, kro::ui::VK_TAB},
      {kro::ui::WM_CHAR, kro::ui::VK_RETURN, kro::ui::VK_RETURN},
      {kro::ui::WM_KEYDOWN, 'A', 'A'},
  };
  for (const Case& c : cases) {
    MSG msg{nullptr, c.message, c.key, 0};
    ReturnBecomesTab(&msg);
    EXPECT_EQ(msg.wParam, c.after) << c.message << " " << c.key;
  }
}

// Return acts like Tab: the focus moves on, and leaving the width field is what commits the 2.
TEST_P(InspectorTest, ReturnMovesToTheNextFieldAndAppliesTheValue) {
  Object* box = Shape(kRectangle, 0, 0, kInch, kInch);
  InspectorRecord* r = Open(box);
  auto* page = PageOf<QmEllipsePositionPPage>(r, kEllipsePositionSlot);
  page->GetDlgItem(kWidthField)->SetFocus();
  page->GetDlgItem(kWidthField)->UserType("2");
  page->UserPressKey(kro::ui::VK_RETURN);
  // Waits for the value itself rather than a fixed time, since the field may only be left once the
  // event loop has run.
  kro::ui::WaitServingGui([&] { return Get(box, kSlotFromLeft + 2) == 2 * kInch; }, 1000);
  EXPECT_EQ(Get(box, kSlotFromLeft + 2), 2 * kInch);
  // Return must not have closed the sheet, as it would in an ordinary dialog with a default
  // button.
  EXPECT_EQ(Inspectors(), 1);
  if (GetParam() == GuiToolkit::kHeadless) {
    EXPECT_EQ(kro::ui::CWnd::GetFocus(), page->GetDlgItem(kHeightField));
  }
}

// Ticking the box sets one attribute and must not resize the picture there and then.
TEST_P(InspectorTest, KeepProportionsChangesOnlyThePictureFlag) {
  // The picture type is not built in here, so it is registered before a picture can be made.
  ASSERT_EQ(PictureRegister(), 0);
  Object* picture = Shape(KROFourCC("PICT"), 0, 0, kInch, kInch / 2);
  ASSERT_NE(picture, nullptr);
  InspectorRecord* r = Open(picture);
  ASSERT_NE(r, nullptr);
  auto* page = PageOf<QmPicturePositionPPage>(r, kPicturePositionSlot);
  const std::string width = Field(page, kWidthField);
  const int32_t reports = Reports();
  // Keeps every slot's value, so that a write to any attribute other than the flag shows up.
  std::vector<int32_t> before;
  for (int32_t slot = 0; slot < picture->def->attribcount; ++slot) before.push_back(Get(picture, slot));
  page->GetDlgItem(kKeepProportionsBox)->UserClick();
  // The click toggles: a stored non-zero becomes 0, and 0 becomes 1.
  EXPECT_EQ(Get(picture, kKeepProportionsSlot), before[kKeepProportionsSlot] ? 0 : 1);
  for (int32_t slot = 0; slot < picture->def->attribcount; ++slot) {
    if (slot != kKeepProportionsSlot) {
      EXPECT_EQ(Get(picture, slot), before[slot]) << slot;
    }
  }
  EXPECT_EQ(Field(page, kWidthField), width);
  EXPECT_EQ(Reports(), reports + 1);
  ObjectInspectorsCloseAll(world);
  // The picture has to go before its type is unregistered, as deleting an object still needs its
  // type definition.
  SListRemove(picture);
  std::erase(shapes, picture);
  ObjectDelete(&picture);
  PictureUnregister();
}

// The real sheet on the private display: a rectangle's inspector takes a new
// width; the screen is kept as a picture.
TEST_P(InspectorTest, RealSheetOnScreenTakesANewWidth) {
  if (GetParam() != GuiToolkit::kWx) GTEST_SKIP() << "the real sheet only";
  Object* box = Shape(kRectangle, 0, 0, kInch, kInch);
  InspectorRecord* r = Open(box);
  ASSERT_NE(r->sheet->GetWxWindow(), nullptr);
  // Puts the window at a known place on the screen, so the pixel sampled later lies on the visible
  // display.
  r->sheet->GetWxWindow()->Move(40, 40);
  auto* page = PageOf<QmEllipsePositionPPage>(r, kEllipsePositionSlot);
  Type(page, kWidthField, "2.5");
  EXPECT_EQ(Get(box, kSlotFromLeft + 2), kInch * 5 / 2);
  EXPECT_EQ(Field(page, kWidthField), FormatLength(kInch * 5 / 2));
  // Gives the real window time to paint before the screen is captured.
  kro::ui::WaitServingGui([] { return false; }, 300);
  const wxImage image = kro::ui::testing::ScreenImage();
  EXPECT_TRUE(image.SaveFile(KRO_TEST_OUTPUT "/inspector_screenshot.png", wxBITMAP_TYPE_PNG));
  // The picture covers the whole screen, so the client point (5, 5) is converted to screen
  // coordinates first. A pure black pixel there would mean that the sheet was not drawn.
  const wxPoint inside = r->sheet->GetWxWindow()->ClientToScreen(wxPoint(5, 5));
  EXPECT_FALSE(image.GetRed(inside.x, inside.y) == 0 && image.GetGreen(inside.x, inside.y) == 0 &&
               image.GetBlue(inside.x, inside.y) == 0);
}

// Refreshing the colours must not reload a page without colours: the uncommitted 5 would otherwise
// give way to the stored left edge.
TEST_P(InspectorTest, PaletteChangeReloadsNoPageButAnActiveColourPage) {
  Object* circle = Shape(kCircle, 0, 0, kInch, kInch);
  InspectorRecord* r = Open(circle);
  auto* page = PageOf<QmCirclePositionPPage>(r, kCirclePositionSlot);
  page->GetDlgItem(kLeftField)->UserType("5");
  InspectorsRefreshColours(world);
  EXPECT_EQ(Field(page, kLeftField), "5");
}

// Each type keeps its fill in a slot of its own, and the style page must write to the right one
// even when several types share a page class.
TEST_P(InspectorTest, FillChoicesGoToTheTypesSlotAndTransparentShowsAgain) {
  Object* box = Shape(kRectangle, 0, 0, kInch, kInch);
  Object* rounded = Shape(drawing_tools::kRoundRect, 0, 0, kInch, kInch);
  const struct {
    Object* object;
    InspectorPageSlot slot;
    int32_t fill_slot;
  } cases[] = {{box, kRectangleStyleSlot, drawing_tools::kBoxFillSlot}, {rounded, kCircleStyleSlot, 9}};
  for (const auto& c : cases) {
    InspectorRecord* r = Open(c.object);
    auto* page = PageOf<QmStylePage>(r, c.slot);
    kro::ui::CDialogItem* combo = page->GetDlgItem(kColourCombo);
    // "Transparent", the palette, "Define...".
    ASSERT_EQ(combo->GetCount(), PaletteCount(world) + 2);
    EXPECT_EQ(combo->GetText(0), "Transparent");
    const int32_t reports = Reports();
    // Item 3 less the one for "Transparent" is palette entry 2.
    combo->UserSelect(3);
    EXPECT_EQ(ObjectColourIndex(c.object, c.fill_slot), 2);
    EXPECT_EQ(Reports(), reports + 1);
    combo->UserSelect(3);  // the colour it has: nothing written, the choice stays
    EXPECT_EQ(Reports(), reports + 1);
    EXPECT_EQ(combo->GetCurSel(), 3);
    // Item 0 is no palette entry: it stores index -1, and after reopening that has to lead back to
    // item 0.
    combo->UserSelect(0);
    EXPECT_EQ(ObjectColourIndex(c.object, c.fill_slot), -1);
    ObjectInspectorsCloseAll(world);
    r = Open(c.object);
    EXPECT_EQ(PageOf<QmStylePage>(r, c.slot)->GetDlgItem(kColourCombo)->GetCurSel(), 0);
    ObjectInspectorsCloseAll(world);
  }
}

// Two lists on the style pages follow different rules: the border style is written only if it
// differs, the line style on every selection.
TEST_P(InspectorTest, BorderStyleOnlyWhenNewLineStyleAlwaysWritten) {
  Object* box = Shape(kRectangle, 0, 0, kInch, kInch);
  auto* page = PageOf<QmStylePage>(Open(box), kRectangleStyleSlot);
  kro::ui::CDialogItem* borders = page->GetDlgItem(kBorderStyleCombo);
  int32_t reports = Reports();
  // Selects what is already selected, so the border rule must swallow it.
  borders->UserSelect(borders->GetCurSel());
  EXPECT_EQ(Reports(), reports);
  borders->UserSelect(2);
  EXPECT_EQ(Reports(), reports + 1);
  ObjectInspectorsCloseAll(world);
  // The choice has to come from the object this time, because the page that made it has been
  // deleted.
  EXPECT_EQ(PageOf<QmStylePage>(Open(box), kRectangleStyleSlot)->m_nBorderStyle, 2);

  Object* line = Shape(kLine, 0, 0, kInch, kInch);
  auto* line_page = PageOf<QmStylePage>(Open(line), kLineStyleSlot);
  reports = Reports();
  line_page->GetDlgItem(kLineStyleCombo)->UserSelect(3);
  line_page->GetDlgItem(kLineStyleCombo)->UserSelect(3);
  EXPECT_EQ(Get(line, drawing_tools::kLineStyleSlot), 3);
  // The second selection changes no value but is still written, hence two reports.
  EXPECT_EQ(Reports(), reports + 2);
}

// The thickness combo takes both typed text and list items. A bare number means points even though
// the rulers are in inches: "0.25" is stored as 250.
TEST_P(InspectorTest, ThicknessTypedOrChosenAndUnreadableTextRefused) {
  Object* curve = Shape(kCurve, 0, 0, kInch, kInch);
  auto* page = PageOf<QmStylePage>(Open(curve), kCurveStyleSlot);
  const struct {
    std::string text;
    int32_t thickness;
  } cases[] = {{"0.25", 250}, {"hAIRline", 1}, {"3", 3000}, {"NONE", 0}, {"2pt", 2000}};
  for (const auto& c : cases) {
    // The names are matched without regard to case, and "2pt" needs no space before its unit.
    Type(page, kThicknessCombo, c.text);
    EXPECT_EQ(Get(curve, drawing_tools::kCurveThicknessSlot), c.thickness) << c.text;
    EXPECT_EQ(Field(page, kThicknessCombo), c.text);  // kept as typed
  }
  const int32_t reports = Reports();
  Type(page, kThicknessCombo, "thick");
  EXPECT_EQ(Get(curve, drawing_tools::kCurveThicknessSlot), 2000);
  // After a refusal the text comes from the object again, in the standard form: the "2pt" typed
  // last comes back as FormatThickness writes 2000.
  EXPECT_EQ(Field(page, kThicknessCombo), FormatThickness(2000));
  EXPECT_EQ(Reports(), reports);
  page->GetDlgItem(kThicknessCombo)->UserSelect(6);  // "8 pt"
  EXPECT_EQ(Get(curve, drawing_tools::kCurveThicknessSlot), 8000);
}

// A table as the view commands know it: border, colour, thickness, fill in
// slot 10, grid colour and grid thickness.
class TableTypeScope {
 public:
  // Registers a table type for the life of the scope. The flag remembers whether registration
  // succeeded, so the destructor removes only what was added here.
  TableTypeScope() {
    // Two codes describe each slot, its attribute type and a second code, and a zero ends the
    // list. Counting pairs from 0, pair 10 is the COLR of the fill, pair 11 the grid colour and
    // pair 12 the MEAS of the grid thickness. The order of the pairs is thus the slot numbering.
    static const uint32_t kSlots[] = {M, P, M, P, M, P, M, P, R, P, M, P, kAttrBorder, P, C,
                                      P, M, P, M, P, C, P, C, P, M, P, 0};
    registered_ =
        KRORegister(KRORegObject, TagData{kTableType}, KRORegName, reinterpret_cast<TagData>("Table"),
                    KRORegMsgFunc, reinterpret_cast<TagData>(&ObjectMsgFunc), KRORegDepends,
                    reinterpret_cast<TagData>(kSlots), KRORegDataSize, TagData{0}, TagEnd) == 0;
  }
  ~TableTypeScope() {
    if (registered_) KROUnregister(KRORegObject, TagData{kTableType}, TagEnd);
  }
  bool registered() const { return registered_; }

 private:
  static constexpr uint32_t M = KROFourCC("MEAS");
  static constexpr uint32_t P = KROFourCC("GPOS");
  static constexpr uint32_t R = KROFourCC("REPL");
  static constexpr uint32_t C = KROFourCC("COLR");
  bool registered_ = false;
};

// A table shares the rectangle's style page, but its fill is in slot 10; the grid's colour and
// thickness have a page of their own.
TEST_P(InspectorTest, TableFillGoesToSlotTenAndGridThicknessFollowsTheRule) {
  TableTypeScope scope;
  ASSERT_TRUE(scope.registered());
  Object* table = Add(kTableType);
  ASSERT_NE(table, nullptr);
  InspectorRecord* r = Open(table);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->sheet->GetPageCount(), 4);
  auto* style = PageOf<QmStylePage>(r, kRectangleStyleSlot);
  // Slot 9 holds the fill of other shapes and a measure here, so a fill sent to the wrong slot
  // would change it.
  const int32_t slot9 = Get(table, 9);
  style->GetDlgItem(kColourCombo)->UserSelect(5);
  EXPECT_EQ(ObjectColourIndex(table, 10), 4);
  EXPECT_EQ(Get(table, 9), slot9);

  auto* grid = PageOf<QmGridOptionsPPage>(r, kGridOptionsSlot);
  EXPECT_EQ(world->last_page_kind, kPageKindOptions);
  Type(grid, kGridThicknessCombo, "1");
  EXPECT_EQ(Get(table, kGridThicknessSlot), 1000);
  grid->GetDlgItem(kGridThicknessCombo)->UserSelect(1);  // "Hairline"
  EXPECT_EQ(Get(table, kGridThicknessSlot), 1);
  // The grid colour list has no "Transparent" item, so the item number is the palette index: 2
  // stays 2.
  grid->GetDlgItem(kGridColourCombo)->UserSelect(2);
  EXPECT_EQ(ObjectColourIndex(table, kGridColourSlot), 2);
  ObjectInspectorsCloseAll(world);
  // The table is deleted here, while its type still exists; the scope unregisters the type only
  // when the test returns.
  SListRemove(table);
  std::erase(shapes, table);
  ObjectDelete(&table);
}

// The link list shows two choices for three stored kinds, so a selection is written even when the
// list seems not to change.
TEST_P(InspectorTest, PictureLinkChoiceIsStoredAsAChangeAndTheTextsAreReadOnly) {
  ASSERT_EQ(PictureRegister(), 0);
  Object* picture = Shape(KROFourCC("PICT"), 0, 0, kInch, kInch / 2);
  ASSERT_NE(picture, nullptr);
  // The attribute's value is a pointer to the link record. Changing the kind through it bypasses
  // the page and the change report.
  auto* link = reinterpret_cast<KROFileLink*>(objects::SlotAttribute(picture, kPictureLinkSlot)->value);
  link->kind = 2;  // a hot link
  InspectorRecord* r = Open(picture);
  auto* page = PageOf<QmPictureOptionsPPage>(r, kPictureOptionsSlot);
  kro::ui::CDialogItem* combo = page->GetDlgItem(kLinkCombo);
  EXPECT_EQ(combo->GetCurSel(), 1);  // shown as the cool link
  int32_t reports = Reports();
  // The list already stands on item 1, but the stored kind is 2. Selecting it again must still
  // write 1, which is how a hot link becomes a cool one.
  combo->UserSelect(1);
  EXPECT_EQ(link->kind, 1);
  EXPECT_EQ(Reports(), reports + 1);
  combo->UserSelect(0);
  // Fetched again after the change, so the check does not depend on the attribute keeping the same
  // record.
  link = reinterpret_cast<KROFileLink*>(objects::SlotAttribute(picture, kPictureLinkSlot)->value);
  EXPECT_EQ(link->kind, 0);
  EXPECT_EQ(Reports(), reports + 2);  // the document knows it changed
  for (int id : {kFileNameField, kSummaryField}) {
    const std::string before = Field(page, id);
    page->GetDlgItem(id)->UserType("edited");
    EXPECT_EQ(Field(page, id), before) << id;
  }
  ObjectInspectorsCloseAll(world);
  SListRemove(picture);
  std::erase(shapes, picture);
  ObjectDelete(&picture);
  PictureUnregister();
}

// The document's body frame, inspected as a frame of the user's own.
class BodyFrameScope {
 public:
  // Looks through page 0 for a text frame, keeping the last one found, and lifts the flag that
  // would make InspectObject refuse it. With no text frame, frame() stays null and callers must
  // check it.
  explicit BodyFrameScope(DocWorld* world) {
    for (SListNode* n = SListFirst(&world->pages[0]->objects); n; n = SListNext(n)) {
      auto* o = reinterpret_cast<Object*>(n);
      if (o->def->id == kTextFrameType) frame_ = o;
    }
    if (frame_ != nullptr) frame_->flags &= static_cast<uint8_t>(~kObjectPageFrame);
  }
  ~BodyFrameScope() {
    if (frame_ == nullptr) return;
    // The inspectors are closed before the flag returns, so no sheet is left open on an object
    // that must not have one.
    ObjectInspectorsCloseAll(static_cast<DocWorld*>(frame_->owner));
    frame_->flags |= kObjectPageFrame;
  }
  Object* frame() const { return frame_; }

 private:
  Object* frame_ = nullptr;
};

// Frame fields must reach three places at once: the attribute, the text field and the story that
// lays out the text.
TEST_P(InspectorTest, TextFrameGapAndMarginsApplyAtOnceAndEqualValuesAreRewritten) {
  BodyFrameScope scope(world);
  Object* frame = scope.frame();
  ASSERT_NE(frame, nullptr);
  InspectorRecord* r = Open(frame);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->sheet->GetPageCount(), 5);
  auto* columns = PageOf<QmTextFrameColumnsPPage>(r, kTextFrameColumnsSlot);
  EXPECT_EQ(world->last_page_kind, kPageKindColumns);
  // The later check types this gap as whole points, dividing by 1000, so it relies on a default
  // gap without a fraction of a point.
  const int32_t gap = Get(frame, kFrameGapSlot);
  int32_t reports = Reports();
  // The current gap typed in points: rewritten in inches, nothing changes.
  Type(columns, kColumnGapField, std::to_string(gap / 1000) + "pt");
  EXPECT_EQ(Field(columns, kColumnGapField), FormatLength(gap));
  EXPECT_EQ(Reports(), reports);
  Type(columns, kColumnGapField, "0.5");
  EXPECT_EQ(Get(frame, kFrameGapSlot), kInch / 2);
  EXPECT_EQ(Field(columns, kColumnGapField), "0.5");
  // The frame's story takes the new geometry at once.
  ASSERT_NE(FrameStory(frame), nullptr);
  // The story keeps its own copy of the gap, so a stored attribute alone would not show that the
  // layout follows.
  EXPECT_EQ(FrameStory(frame)->gap, kInch / 2);
  EXPECT_EQ(Reports(), reports + 1);
  Type(columns, kColumnGapField, "wide");  // unreadable: refused
  EXPECT_EQ(Get(frame, kFrameGapSlot), kInch / 2);

  auto* margins = PageOf<QmTextFrameMarginsPPage>(r, kTextFrameMarginsSlot);
  EXPECT_EQ(world->last_page_kind, kPageKindMargins);
  // A snapshot of all slots shows that one margin field writes one slot: 0.25 inch puts 18000 in
  // the left margin and leaves the rest alone.
  std::vector<int32_t> before;
  for (int32_t slot = 0; slot < frame->def->attribcount; ++slot) before.push_back(Get(frame, slot));
  Type(margins, kMarginLeftField, "0.25");
  EXPECT_EQ(FrameStory(frame)->left_margin, kInch / 4);
  for (int32_t slot = 0; slot < frame->def->attribcount; ++slot) {
    EXPECT_EQ(Get(frame, slot), slot == kFrameLeftMarginSlot ? kInch / 4 : before[slot]) << slot;
  }
}

// The two fields of the page are checked together but applied one by one, so a bad column number
// cannot hold back a good gap.
TEST_P(InspectorTest, ColumnNumberOutOfRangeChangesNothingButTheGapStillApplies) {
  BodyFrameScope scope(world);
  Object* frame = scope.frame();
  ASSERT_NE(frame, nullptr);
  auto* columns = PageOf<QmTextFrameColumnsPPage>(Open(frame), kTextFrameColumnsSlot);
  const int32_t count = Get(frame, kFrameColumnsSlot);
  for (const char* text : {"0", "31"}) {
    // Clears the earlier prompts, so that finding any means this very value caused one.
    kro::win::prompt_script::Reset();
    Type(columns, kColumnCountField, text);
    EXPECT_EQ(Get(frame, kFrameColumnsSlot), count) << text;
    EXPECT_FALSE(kro::win::prompt_script::Shown().empty()) << text;
  }
  // The number still holds 31: leaving the gap prompts and applies the gap.
  kro::win::prompt_script::Reset();
  Type(columns, kColumnGapField, "0.75");
  EXPECT_FALSE(kro::win::prompt_script::Shown().empty());
  // The 31 left in the other field prompts again, yet the gap of three quarters of an inch, 54000,
  // is stored.
  EXPECT_EQ(Get(frame, kFrameGapSlot), kInch * 3 / 4);
  Type(columns, kColumnCountField, "3");
  EXPECT_EQ(Get(frame, kFrameColumnsSlot), 3);
}

// Asks the object for its end points through the bounds message, so the tests see where the ends
// are and need not know how a type stores them.
KROPointRecord EndsOf(Object* o) {
  KROPointRecord r{};
  plugins::SendObject(o, KROMsgBounds, &r, 2);
  return r;
}

// Each point page moves one end of the line only, although moving an end also changes the line's
// rectangle.
TEST_P(InspectorTest, LinePointsMoveOneEndAndEqualValuesAreRewritten) {
  Object* line = Shape(kLine, kInch / 2, kInch / 2, kInch, kInch);
  const KROPointRecord before = EndsOf(line);
  InspectorRecord* r = Open(line);
  auto* start = PageOf<QmPointPage>(r, kLineStartSlot);
  EXPECT_EQ(Field(start, kPointLeftField), FormatLength(before.start_x));
  int32_t reports = Reports();
  // The shown coordinate typed in points: rewritten, nothing sent.
  Type(start, kPointLeftField, std::to_string(before.start_x / 1000) + "pt");
  EXPECT_EQ(Field(start, kPointLeftField), FormatLength(before.start_x));
  EXPECT_EQ(Reports(), reports);
  // This puts the start below or level with the end, so the object must still know which end is
  // which once its rectangle is recomputed.
  Type(start, kPointTopField, "2");
  KROPointRecord after = EndsOf(line);
  EXPECT_EQ(after.start_y, 2 * kInch);
  EXPECT_EQ(after.start_x, before.start_x);
  EXPECT_EQ(after.end_x, before.end_x);  // the end stays where it was
  EXPECT_EQ(after.end_y, before.end_y);
  EXPECT_EQ(Reports(), reports + 1);
  Type(start, kPointTopField, "far");  // unreadable: refused
  EXPECT_EQ(EndsOf(line).start_y, 2 * kInch);
  EXPECT_EQ(Field(start, kPointTopField), FormatLength(2 * kInch));

  auto* end = PageOf<QmPointPage>(r, kLineEndSlot);
  Type(end, kPointLeftField, "3");
  after = EndsOf(line);
  EXPECT_EQ(after.end_x, 3 * kInch);
  // Moving the end afterwards must not undo the earlier move of the start.
  EXPECT_EQ(after.start_y, 2 * kInch);
  // A move from elsewhere reaches the page of that end.
  GRect position;
  ObjectGetPosition(line, &position);
  // Shifting both edges by an inch moves the line without stretching it: the end typed as 3 inches
  // must then read 4.
  position.left += kInch;
  position.right += kInch;
  ASSERT_EQ(plugins::SendObject(line, KROMsgSetPosition, &position, 0), 0);
  EXPECT_EQ(Field(end, kPointLeftField), FormatLength(4 * kInch));
}

// Arrowheads are not part of the position. Locking the position disables the two coordinates and
// leaves the arrowhead list working.
TEST_P(InspectorTest, ArrowheadsAreAlwaysWrittenAndStayEnabledOnALockedLine) {
  Object* line = Shape(kLine, 0, 0, kInch, kInch);
  InspectorRecord* r = Open(line);
  auto* start = dynamic_cast<QmLinePointPage*>(PageOf<QmPointPage>(r, kLineStartSlot));
  ASSERT_NE(start, nullptr);
  kro::ui::CDialogItem* arrows = start->GetDlgItem(kArrowheadCombo);
  ASSERT_EQ(arrows->GetCount(), 10);
  EXPECT_EQ(arrows->GetText(9), "Splat");
  const int32_t reports = Reports();
  arrows->UserSelect(4);
  arrows->UserSelect(4);
  EXPECT_EQ(Get(line, drawing_tools::kLineStartArrowSlot), 4);
  // Like the line style, an arrowhead is written without comparing it, so choosing item 4 twice
  // makes two reports.
  EXPECT_EQ(Reports(), reports + 2);

  ObjectLockAttributes(line, 0, 3, 1);
  EXPECT_TRUE(start->m_bLocked);
  EXPECT_FALSE(start->GetDlgItem(kPointLeftField)->IsWindowEnabled());
  EXPECT_FALSE(start->GetDlgItem(kPointTopField)->IsWindowEnabled());
  EXPECT_TRUE(arrows->IsWindowEnabled());
  arrows->UserSelect(7);
  EXPECT_EQ(Get(line, drawing_tools::kLineStartArrowSlot), 7);
  ObjectLockAttributes(line, 0, 3, 0);
  ObjectInspectorsCloseAll(world);
  // A line locked before its inspector opens shows its coordinates disabled.
  ObjectLockAttributes(line, 0, 3, 1);
  auto* end = PageOf<QmPointPage>(Open(line), kLineEndSlot);
  EXPECT_FALSE(end->GetDlgItem(kPointLeftField)->IsWindowEnabled());
  EXPECT_TRUE(end->GetDlgItem(kArrowheadCombo)->IsWindowEnabled());
  // The lock is lifted again, so the line is left as it was found.
  ObjectLockAttributes(line, 0, 3, 0);
}

// The control point is held twice, in attribute slots and in the object's data words. Both copies
// must agree after a change from the page and after one from outside.
TEST_P(InspectorTest, ControlPageMovesTheCurvesControlPointAndFollowsItsSlots) {
  Object* curve = Shape(kCurve, 0, kInch, 2 * kInch, 0);
  // The control point is the third coordinate pair counted from kCurvePointSlot, hence offsets 4
  // and 5.
  const int32_t x = Get(curve, drawing_tools::kCurvePointSlot + 4);
  const int32_t y = Get(curve, drawing_tools::kCurvePointSlot + 5);
  const KROPointRecord ends = EndsOf(curve);
  InspectorRecord* r = Open(curve);
  auto* control = PageOf<QmPointPage>(r, kCurveControlSlot);
  EXPECT_EQ(world->last_page_kind, kPageKindControl);
  EXPECT_EQ(Field(control, kPointLeftField), FormatLength(x));
  const int32_t reports = Reports();
  Type(control, kPointLeftField, "1.5");
  EXPECT_EQ(Get(curve, drawing_tools::kCurvePointSlot + 4), kInch * 3 / 2);
  EXPECT_EQ(Get(curve, drawing_tools::kCurvePointSlot + 5), y);
  EXPECT_EQ(static_cast<int32_t*>(curve->data)[kControlWordX], kInch * 3 / 2);
  const KROPointRecord ends_after = EndsOf(curve);
  // Moving the control point must leave both ends exactly where they were, so the two records are
  // compared whole.
  EXPECT_EQ(std::memcmp(&ends, &ends_after, sizeof ends), 0);
  EXPECT_EQ(Reports(), reports + 1);
  // Put back through the slots, as an undo does: the page follows.
  Set(curve, drawing_tools::kCurvePointSlot + 4, x);
  EXPECT_EQ(Field(control, kPointLeftField), FormatLength(x));
  // The data word has to follow a plain slot write too, or the curve would be drawn from the old
  // point.
  EXPECT_EQ(static_cast<int32_t*>(curve->data)[kControlWordX], x);
}

// A page's change is one undo step: "Undo" puts the object back and the
// page follows; a colour from the palette keeps no step, so "Undo" does not
// take back the change before it instead.
TEST_P(InspectorTest, UndoTakesBackAPageChange) {
  Object* box = Shape(kRectangle, 0, 0, kInch, kInch);
  Object* circle = Shape(kCircle, 0, 0, kInch, kInch);
  Object* line = Shape(kLine, kInch / 2, kInch / 2, kInch, kInch);
  Object* curve = Shape(kCurve, 0, kInch, 2 * kInch, 0);
  const struct {
    const char* what;
    Object* object;
    InspectorPageSlot page;
    int field;
    const char* typed;
  } cases[] = {
      {"width", box, kEllipsePositionSlot, kWidthField, "2.5"},
      {"left", box, kEllipsePositionSlot, kLeftField, "3"},
      {"diameter", circle, kCirclePositionSlot, kDiameterField, "2"},
      {"line start", line, kLineStartSlot, kPointTopField, "3"},
      {"line end", line, kLineEndSlot, kPointLeftField, "4"},
      {"control point", curve, kCurveControlSlot, kPointLeftField, "2.5"},
  };
  for (const auto& c : cases) {
    std::vector<int32_t> before;
    for (int32_t slot = 0; slot < c.object->def->attribcount; ++slot) before.push_back(Get(c.object, slot));
    InspectorRecord* r = Open(c.object);
    // The base class is enough here, since the cases only type into fields and read them back.
    auto* page = PageOf<QmObjectPage>(r, c.page);
    const std::string shown = Field(page, c.field);
    const int32_t reports = Reports();
    Type(page, c.field, c.typed);
    EXPECT_EQ(Reports(), reports + 1) << c.what;
    bool changed = false;
    // Makes sure that typing changed something; otherwise the comparison after "Undo" would pass
    // with nothing undone.
    for (int32_t slot = 0; slot < c.object->def->attribcount; ++slot)
      changed |= Get(c.object, slot) != before[slot];
    ASSERT_TRUE(changed) << c.what;
    ASSERT_EQ(CommandExecuteByName(world, "Undo", 0), 0) << c.what;
    // All slots are compared, because one field can change several: the diameter, for instance,
    // sets two.
    for (int32_t slot = 0; slot < c.object->def->attribcount; ++slot)
      EXPECT_EQ(Get(c.object, slot), before[slot]) << c.what << " slot " << slot;
    EXPECT_EQ(Field(page, c.field), shown) << c.what;
    ObjectInspectorsCloseAll(world);
  }
  // After the undo the curve's data word must match its slot again, not only the slot its old
  // value.
  EXPECT_EQ(static_cast<int32_t*>(curve->data)[kControlWordX],
            Get(curve, drawing_tools::kCurvePointSlot + 4));

  // A width change, then a fill from the palette: "Undo" has nothing left.
  InspectorRecord* r = Open(box);
  Type(PageOf<QmObjectPage>(r, kEllipsePositionSlot), kWidthField, "2");
  ASSERT_EQ(Get(box, kSlotFromLeft + 2), 2 * kInch);
  PageOf<QmStylePage>(r, kRectangleStyleSlot)->GetDlgItem(kColourCombo)->UserSelect(3);
  ASSERT_EQ(ObjectColourIndex(box, drawing_tools::kBoxFillSlot), 2);
  // A non-zero answer means there was nothing to undo. The fill discarded the width's step, so the
  // two-inch width stays along with the new fill.
  EXPECT_NE(CommandExecuteByName(world, "Undo", 0), 0);
  EXPECT_EQ(Get(box, kSlotFromLeft + 2), 2 * kInch);
  EXPECT_EQ(ObjectColourIndex(box, drawing_tools::kBoxFillSlot), 2);
}

// The Colours dialog, played through the dialog script.
void PlayColours(std::function<void(QmColoursDialog*)> play) {
  // Queues a script for the next dialog that opens. Play is copied into the lambda, because it
  // runs later, when the command opens the dialog; tests must therefore queue first and call the
  // command afterwards.
  kro::ui::dialog_script::Push([play](kro::ui::CDialog* d) {
    auto* dialog = dynamic_cast<QmColoursDialog*>(d);
    ASSERT_NE(dialog, nullptr);
    play(dialog);
  });
}

int32_t EntryValue(DocWorld* world, int32_t n) { return PaletteColourValue(world, n); }

// Apply writes the edits into the document straight away, so the Cancel that follows has nothing
// left to take back.
TEST_P(InspectorTest, ColoursCommandEditsThePaletteAndApplyThenCancelKeepsTheChange) {
  Object* circle = Shape(kCircle, 0, 0, kInch, kInch);
  ASSERT_EQ(ObjectSetColourIndex(circle, drawing_tools::kFillSlot, 3), 0);
  InspectorRecord* r = Open(circle);
  auto* style = PageOf<QmStylePage>(r, kCircleStyleSlot);
  // The checks inside the script count for nothing if the dialog never opens, so the flag proves
  // that it did.
  bool ran = false;
  PlayColours([&](QmColoursDialog* dialog) {
    ran = true;
    // While the dialog is up, its working data marks the command as running. That is what makes
    // the nested call return 1, and it must be null again at the end.
    EXPECT_EQ(ColoursRunning(), dialog->m_pWork);
    // A second request while this one runs changes nothing.
    EXPECT_EQ(CommandExecuteByName(world, "Colours", 0), 1);
    EXPECT_EQ(dialog->m_nSelected, 0);
    kro::ui::CDialogItem* list = dialog->GetDlgItem(kColoursList);
    ASSERT_EQ(list->GetCount(), 24);
    list->UserSelect(3);
    // Red bar to the top (255), green and blue to the bottom (0): pure red.
    dialog->GetDlgItem(kRedBar)->UserSetPos(0);
    dialog->GetDlgItem(kGreenBar)->UserSetPos(255);
    dialog->GetDlgItem(kBlueBar)->UserSetPos(255);
    kro::ui::CDialogItem* name = dialog->GetDlgItem(kColourNameField);
    name->UserType("Signal");
    name->UserLeave();
    EXPECT_EQ(list->GetText(3), "Signal");
    dialog->GetDlgItem(kColoursApply)->UserClick();
    // Colours are packed with red in the lowest byte, so pure red is 0x0000FF.
    EXPECT_EQ(EntryValue(world, 3), 0x0000FF);
    dialog->GetDlgItem(2)->UserClick();  // Cancel
  });
  EXPECT_EQ(CommandExecuteByName(world, "Colours", 0), 0);
  EXPECT_TRUE(ran);
  EXPECT_EQ(ColoursRunning(), nullptr);
  // Apply's change stays; every user of the entry has the new colour.
  EXPECT_EQ(EntryValue(world, 3), 0x0000FF);
  // The circle still refers to entry 3; its value changed because the entry did, not because the
  // circle was rewritten.
  EXPECT_EQ(ObjectColourIndex(circle, drawing_tools::kFillSlot), 3);
  EXPECT_EQ(Get(circle, drawing_tools::kFillSlot), 0x0000FF);
  EXPECT_STREQ(world->palette->entries[3].name, "Signal");
  // The inspector's active colour page shows the new name.
  EXPECT_EQ(style->GetDlgItem(kColourCombo)->GetText(4), "Signal");
}

// Dragging a bar updates the edited node and the sample at once, while the longer list is redrawn
// only at the end of the drag.
TEST_P(InspectorTest, BarsShowTheSelectedNodeAndTheListFollowsOnlyWhenABarIsReleased) {
  bool ran = false;
  PlayColours([&](QmColoursDialog* dialog) {
    ran = true;
    // The 7 comes from the last argument of the host service call below, which opens the dialog on
    // that entry.
    EXPECT_EQ(dialog->m_nSelected, 7);
    const ColourEditNode* node = dialog->m_pNode;
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(dialog->GetDlgItem(kRedBar)->GetPos(), 255 - node->red);
    EXPECT_EQ(dialog->GetDlgItem(kGreenBar)->GetPos(), 255 - node->green);
    EXPECT_EQ(dialog->GetDlgItem(kBlueBar)->GetPos(), 255 - node->blue);
    kro::ui::CDialogItem* green = dialog->GetDlgItem(kGreenBar);
    const int samples = dialog->sample_draws();
    const int lists = dialog->list_draws();
    green->SetPos(0);
    // A tracking message while the thumb is held: position 0 gives green 255 in the node, but no
    // list drawing.
    dialog->SendMessage(kro::ui::WM_VSCROLL, kThumbTrack, reinterpret_cast<LPARAM>(green->m_hWnd));
    EXPECT_EQ(node->green, 255);
    EXPECT_GT(dialog->sample_draws(), samples);
    EXPECT_EQ(dialog->list_draws(), lists);
    // Code 8 is the Win32 end-of-scroll notice, sent when the bar is let go; now the list catches
    // up.
    dialog->SendMessage(kro::ui::WM_VSCROLL, 8, reinterpret_cast<LPARAM>(green->m_hWnd));
    EXPECT_GT(dialog->list_draws(), lists);
    // The sample shows the node's colour.
    auto dc = gdi::Dc::CreateImage(40, 20);
    kro::ui::DRAWITEMSTRUCT draw;
    draw.CtlID = kColourSample;
    draw.hDC = dc.get();
    draw.rcItem = {0, 0, 40, 20};
    dialog->SendMessage(kro::ui::WM_DRAWITEM, kColourSample, reinterpret_cast<LPARAM>(&draw));
    EXPECT_EQ(dc->Pixel(20, 10) & 0xFFFFFF,
              static_cast<gdi::Colour>(node->red | 255 << 8 | node->blue << 16));
    // A 13-character name does not reach the node.
    kro::ui::CDialogItem* name = dialog->GetDlgItem(kColourNameField);
    // "Thirteen char" has 13 characters and a name may have 12, so the node must not end up with
    // the full text.
    name->UserType("Thirteen char");
    name->UserLeave();
    EXPECT_LE(std::strlen(node->name), 12u);
    EXPECT_STRNE(node->name, "Thirteen char");
    dialog->GetDlgItem(2)->UserClick();
  });
  const int32_t before = EntryValue(world, 7);
  // Asked for through the host service (operation 15, entry 7).
  EXPECT_EQ(HostServiceFunc(world, kHostColourDialog, 0, 7), 0);
  EXPECT_TRUE(ran);
  // The bars changed the dialog's own node only, so Cancel leaves the document's entry as it was.
  EXPECT_EQ(EntryValue(world, 7), before);  // cancelled
}

// Covers the two ways from a colour choice into the dialog, the combo's last item and a colour
// index equal to the palette's size, and the entry each starts on.
TEST_P(InspectorTest, DefineRunsTheDialogFromTheComboAndPreselectsTheNearestEntry) {
  Object* circle = Shape(kCircle, 0, 0, kInch, kInch);
  ObjectSetColourIndex(circle, drawing_tools::kFillSlot, -1);
  ASSERT_EQ(ObjectColourIndex(circle, drawing_tools::kFillSlot), -1);
  auto* style = PageOf<QmStylePage>(Open(circle), kCircleStyleSlot);
  kro::ui::CDialogItem* fill = style->GetDlgItem(kColourCombo);
  int preselected = -1;
  PlayColours([&](QmColoursDialog* dialog) {
    preselected = dialog->m_nSelected;
    dialog->GetDlgItem(kColoursList)->UserSelect(5);
    dialog->GetDlgItem(1)->UserClick();  // OK
  });
  const int32_t reports = Reports();
  fill->UserSelect(fill->GetCount() - 1);  // "Define..."
  EXPECT_EQ(preselected, 0);               // no colour: entry 0
  // OK hands the chosen entry to the object that asked, so the fill goes from none to entry 5.
  EXPECT_EQ(ObjectColourIndex(circle, drawing_tools::kFillSlot), 5);
  EXPECT_EQ(fill->GetCurSel(), 0);  // the combo shows its old choice
  // The page reports nothing; the dialog's change marks the document once.
  EXPECT_EQ(Reports(), reports + 1);

  // A private colour preselects its nearest entry.
  Object* box = Shape(kCircle, 0, 0, kInch, kInch);
  ASSERT_EQ(ObjectSetColourIndex(box, drawing_tools::kOutlineColourSlot, 2), 0);
  // Setting the same index again is answered with kColourUnchanged, showing that the first call
  // took effect.
  ASSERT_EQ(ObjectSetColourIndex(box, drawing_tools::kOutlineColourSlot, 2), kColourUnchanged);
  Attribute* copy = nullptr;
  // An attribute set by index is shared with the palette, so a clone is changed instead; otherwise
  // entry 2 itself would take the new colour.
  ASSERT_EQ(AttributeClone(&copy, objects::SlotAttribute(box, drawing_tools::kOutlineColourSlot)), 0);
  // Flipping the lowest bit of each component gives a colour one step away from entry 9 in red,
  // green and blue, which makes entry 9 its nearest neighbour.
  const int32_t near = EntryValue(world, 9) ^ 0x010101;
  int32_t buffer = near;  // receives the old value
  ASSERT_EQ(AttributeChange(copy, &buffer, nullptr), 0);
  ASSERT_EQ(ObjectAttachColour(box, copy, drawing_tools::kOutlineColourSlot), 0);
  // An index equal to the palette's size stands for a colour that belongs to no entry.
  ASSERT_EQ(ObjectColourIndex(box, drawing_tools::kOutlineColourSlot), PaletteCount(world));
  PlayColours([&](QmColoursDialog* dialog) {
    preselected = dialog->m_nSelected;
    dialog->GetDlgItem(2)->UserClick();
  });
  EXPECT_EQ(ObjectSetColourIndex(box, drawing_tools::kOutlineColourSlot, PaletteCount(world)),
            kColourDialogRan);
  EXPECT_EQ(preselected, 9);
}

// Follows an edited palette through the three places that hold it: the entries, the logical
// palette built from them and the saved chunk.
TEST_P(InspectorTest, EditedPaletteSavesAndLoadsBackAndTheLogicalPaletteFollows) {
  // A logical palette is made only for a palette device, so the tests pretend to have one; without
  // it the document gets none, as the second dialog shows.
  gdi::SetPaletteDeviceForTesting(true);
  auto logical = ColourLogicalPaletteCreate(world);
  ASSERT_NE(logical, nullptr);
  const std::vector<gdi::Colour>& entries = logical->entries();
  ASSERT_EQ(entries.size(), 256u);
  for (int32_t i = 0; i < 24; ++i) EXPECT_EQ(entries[i], static_cast<gdi::Colour>(EntryValue(world, i))) << i;
  // After the 24 entries come ramps of 12 colours for each level, with level n at 16 times n.
  // Level 1, first colour, is index 36 with red 16; level 15, seventh colour, is index 210 with
  // 240 and 128.
  EXPECT_EQ(entries[24 + 12 * 1 + 0], 0x000010u);   // the red ramp at 16
  EXPECT_EQ(entries[24 + 12 * 15 + 6], 0x8080F0u);  // (240, 128, 128)
  // The greys start after the 24 entries and 192 ramp colours and rise by 8, so the one at offset
  // 31 is 248, or 0xF8.
  EXPECT_EQ(entries[24 + 192 + 31], 0xF8F8F8u);     // the grey ramp's last
  // Release hands the palette over to the document record, so from here on it must not be freed by
  // the test.
  world->owner->palette = logical.release();
  // The document's palette is the application's current one: the swatches
  // are drawn through it, and the remade palette takes its place.
  ColoursSetCurrentPalette(world->owner->palette);
  int selected = 0;
  PlayColours([&](QmColoursDialog* dialog) {
    dialog->GetDlgItem(kColoursList)->UserSelect(2);
    dialog->GetDlgItem(kBlueBar)->UserSetPos(0);
    auto dc = gdi::Dc::CreateImage(40, 20);
    dc->set_logging(true);
    kro::ui::DRAWITEMSTRUCT draw;
    draw.CtlID = kColourSample;
    draw.hDC = dc.get();
    draw.rcItem = {0, 0, 40, 20};
    dialog->SendMessage(kro::ui::WM_DRAWITEM, kColourSample, reinterpret_cast<LPARAM>(&draw));
    // Counts how often the 256-colour palette was selected while drawing the sample; once is
    // expected.
    for (const gdi::DcCall& call : dc->calls())
      selected += call.op == "SelectPalette" && call.args == std::vector<std::int64_t>{256, 0};
    dialog->GetDlgItem(1)->UserClick();
  });
  EXPECT_EQ(CommandExecuteByName(world, "Colours", 0), 0);
  EXPECT_EQ(selected, 1);
  ASSERT_NE(world->owner->palette, nullptr);
  // Blue went to 255 with the bar at position 0, while green 0x47 and red 0xFF stay as they were.
  EXPECT_EQ(EntryValue(world, 2), 0xFF47FF);
  EXPECT_EQ(world->owner->palette->entries()[2], static_cast<gdi::Colour>(EntryValue(world, 2)));
  // OK replaces the palette object, so the application's pointer must move to the new one or it
  // would go on pointing at the old.
  ASSERT_EQ(ColoursCurrentPalette(), world->owner->palette);
  EXPECT_EQ(ColoursCurrentPalette()->entries()[2], static_cast<gdi::Colour>(EntryValue(world, 2)));
  // When no new palette can be made the document has none, and nor has the
  // application.
  PlayColours([&](QmColoursDialog* dialog) {
    dialog->GetDlgItem(kColoursList)->UserSelect(2);
    dialog->GetDlgItem(kGreenBar)->UserSetPos(0);
    // Switched off while the dialog is open, so remaking the palette fails on OK. The entry still
    // takes its new colour; only the logical palette is lost, in both places.
    gdi::SetPaletteDeviceForTesting(false);
    dialog->GetDlgItem(1)->UserClick();
  });
  EXPECT_EQ(CommandExecuteByName(world, "Colours", 0), 0);
  EXPECT_EQ(EntryValue(world, 2), 0xFFFFFF);
  EXPECT_EQ(world->owner->palette, nullptr);
  EXPECT_EQ(ColoursCurrentPalette(), nullptr);
  gdi::SetPaletteDeviceForTesting(false);

  // 'QKCO' round trip.
  void* block = nullptr;
  // The writer allocates the block, and the test frees it at the end; its size comes from the
  // allocator.
  ASSERT_EQ(PaletteWriteChunk(world, &block), 0);
  const int32_t saved = EntryValue(world, 1);
  // Flipping all green bits guarantees a different value, so the later match can only come from
  // reading the chunk.
  const int32_t other = saved ^ 0x00FF00;
  int32_t buffer = other;
  ASSERT_EQ(AttributeChange(world->palette->entries[1].attribute, &buffer, nullptr), 0);
  ASSERT_EQ(EntryValue(world, 1), other);
  ASSERT_EQ(
      PaletteReadChunk(world, static_cast<const uint8_t*>(block), static_cast<int32_t>(_MemSize(block))), 0);
  EXPECT_EQ(EntryValue(world, 1), saved);
  _MemFree(&block);
}

// A fill chosen on a rectangle's style page is what the page shows.
TEST_P(InspectorTest, ChosenFillShowsOnThePageImage) {
  Object* box = Shape(kRectangle, kInch, kInch, kInch, kInch);
  auto* page = PageOf<QmStylePage>(Open(box), kRectangleStyleSlot);
  // The view must be large enough to show the box, or there would be no pixel to sample.
  Client(900, 1200);
  for (int item : {4, 20}) {  // "Green", "Cyan" (after "Transparent")
    page->GetDlgItem(kColourCombo)->UserSelect(item);
    PaintAll();
    // One less for "Transparent": item 4 is entry 3 and item 20 is entry 19.
    const gdi::Colour expected = static_cast<gdi::Colour>(EntryValueAt(item - 1));
    EXPECT_EQ(InsideColour(box), expected) << item;
  }
  // "Transparent": the page shows through.
  page->GetDlgItem(kColourCombo)->UserSelect(0);
  PaintAll();
  EXPECT_EQ(InsideColour(box), gdi::kWhite);
  SavePng("chosen_fill");
}

// An edited entry recolours every object that uses it at once: the shell's
// redraw repaints the view, and the inspector's colour page follows.
TEST_P(InspectorTest, EditedEntryRecoloursEveryUserOnThePage) {
  Object* box = Shape(kRectangle, 0, 0, kInch, kInch);
  Object* circle = Shape(kCircle, 2 * kInch, 0, kInch, kInch);
  Object* other = Shape(kRectangle, 0, 2 * kInch, kInch, kInch);
  ASSERT_EQ(ObjectSetColourIndex(box, drawing_tools::kBoxFillSlot, 3), 0);
  ASSERT_EQ(ObjectSetColourIndex(circle, drawing_tools::kFillSlot, 3), 0);
  // Uses another entry, so it shows that the edit recolours only the users of entry 3.
  ASSERT_EQ(ObjectSetColourIndex(other, drawing_tools::kBoxFillSlot, 4), 0);
  Client(900, 1200);
  PaintAll();
  ASSERT_EQ(InsideColour(box), static_cast<gdi::Colour>(EntryValueAt(3)));
  const gdi::Colour untouched = InsideColour(other);
  // Installs the repaint step that follows a palette edit. The hook is global, so it is set back
  // to null below, before another test can reach it.
  ColoursSetRedraw([](DocRecord* doc) { ViewAfterPrint(doc, doc->host.layout); });
  PlayColours([](QmColoursDialog* dialog) {
    dialog->GetDlgItem(kColoursList)->UserSelect(3);
    // The bars run downwards, so red 0x20 needs position 223; green and blue are worked out the
    // same way.
    dialog->GetDlgItem(kRedBar)->UserSetPos(255 - 0x20);
    dialog->GetDlgItem(kGreenBar)->UserSetPos(255 - 0x40);
    dialog->GetDlgItem(kBlueBar)->UserSetPos(255 - 0x90);
    dialog->GetDlgItem(1)->UserClick();
  });
  const int32_t reports = Reports();
  EXPECT_EQ(CommandExecuteByName(world, "Colours", 0), 0);
  ColoursSetRedraw(nullptr);
  EXPECT_EQ(Reports(), reports + 1);  // the edit marks the document modified
  EXPECT_FALSE(window->invalid().IsEmpty());
  // Paints just the invalid area. The new colour at both shapes therefore proves that the redraw
  // covered each of them.
  Paint();  // only what the redraw asked for
  const gdi::Colour edited = gdi::Rgb(0x20, 0x40, 0x90);
  EXPECT_EQ(InsideColour(box), edited);
  EXPECT_EQ(InsideColour(circle), edited);
  EXPECT_EQ(InsideColour(other), untouched);
  SavePng("recoloured");
}

// The arrowhead items of a line's point page show the ten cells of the
// arrowhead picture.
TEST_P(InspectorTest, ArrowheadItemsShowTheTenPictures) {
  Object* line = Shape(kLine, 0, 0, kInch, kInch);
  auto* start = PageOf<QmPointPage>(Open(line), kLineStartSlot);
  kro::ui::CDialogItem* combo = start->GetDlgItem(kArrowheadCombo);
  ASSERT_EQ(combo->GetCount(), 10);
  // The expected pictures come from the resource itself: ten cells side by side in one bitmap,
  // item n starting at n cell widths.
  const std::unique_ptr<gdi::Bitmap> cells = kro::ui::LoadBitmapResource(kArrowheadBitmap);
  ASSERT_NE(cells, nullptr);
  std::set<std::string> pictures;
  for (int item = 0; item < 10; ++item) {
    auto dc = gdi::Dc::CreateImage(200, 20);
    ASSERT_NE(dc, nullptr);
    kro::ui::DRAWITEMSTRUCT draw;
    draw.CtlType = kro::ui::ODT_COMBOBOX;
    draw.CtlID = kArrowheadCombo;
    draw.itemID = static_cast<UINT>(item);
    draw.itemAction = kro::ui::ODA_DRAWENTIRE;
    draw.hDC = dc.get();
    draw.rcItem = {0, 0, 200, 20};
    // The list items are drawn by their owner, so the page is sent the drawing message directly,
    // with an off-screen image in place of the real combo.
    start->SendMessage(kro::ui::WM_DRAWITEM, kArrowheadCombo, reinterpret_cast<LPARAM>(&draw));
    std::string picture;
    for (int y = 0; y < kArrowCellHeight; ++y) {
      for (int x = 0; x < kArrowCellWidth; ++x) {
        const bool ink = cells->Pixel(item * kArrowCellWidth + x, y) == gdi::kBlack;
        picture += ink ? '#' : '.';
        // The page draws each cell two pixels in and one pixel down from the item's corner; only
        // black counts as ink.
        EXPECT_EQ(dc->Pixel(2 + x, 1 + y) == gdi::kBlack, ink) << item << " " << x << "," << y;
      }
    }
    // Equal pictures fall together in the set, so a size of ten means that no two cells are alike.
    pictures.insert(picture);
  }
  EXPECT_EQ(pictures.size(), 10u);  // ten different pictures
}

// "CleanScreen" (through the hook the shell installs) and the document's
// world going away close every inspector and its sheet window.
TEST_P(InspectorTest, CleanScreenAndTheWorldsEndCloseEveryInspector) {
  DeselectAll();
  Object* a = Shape(kRectangle, 0, 0, kInch, kInch);
  Object* b = Shape(kCircle, kInch, 0, kInch, kInch);
  // Returns window handles rather than records: the records and sheets are freed on closing, but a
  // handle can still be asked whether its window exists.
  auto open_both = [&] {
    std::vector<HWND> windows;
    for (Object* o : {a, b}) {
      InspectorRecord* r = Open(o);
      EXPECT_NE(r, nullptr);
      if (r) windows.push_back(r->sheet->GetSafeHwnd());
    }
    EXPECT_EQ(Inspectors(), 2);
    return windows;
  };
  const ViewShellCalls previous = ViewGetShellCalls();
  // Works on a copy of the shell's calls, with the bar call emptied and the closing call set, and
  // restores the previous ones as soon as the command has run.
  ViewShellCalls calls = previous;
  calls.show_bar = nullptr;
  calls.close_inspectors = &ObjectInspectorsCloseAll;
  ViewSetShellCalls(&calls);
  std::vector<HWND> windows = open_both();
  EXPECT_EQ(CleanScreenMsgFunc(world, KROMsgCommandExecute, nullptr, 0), 0);
  ViewSetShellCalls(&previous);
  EXPECT_EQ(Inspectors(), 0);
  for (Object* o : {a, b}) EXPECT_FALSE(o->flags & kObjectInspected);
  for (HWND w : windows) EXPECT_FALSE(kro::ui::IsWindow(w));

  windows = open_both();
  // The world deletes its page objects itself.
  std::erase(shapes, a);
  std::erase(shapes, b);
  // The world is freed through the record's pointer, so the fixture's own copy is set to null
  // next; TearDown would otherwise use a freed world.
  DocWorldFree(&record->world);
  world = nullptr;
  for (HWND w : windows) EXPECT_FALSE(kro::ui::IsWindow(w));
}

// Runs every TEST_P above once per toolkit and puts the toolkit's name into the test name. The
// plain InspectorFormat test is not affected.
INSTANTIATE_TEST_SUITE_P(BothToolkits, InspectorTest,
                         ::testing::Values(GuiToolkit::kHeadless, GuiToolkit::kWx),
                         kro::ui::testing::ToolkitName);

}  // namespace
}  // namespace scrivane
