#include "wordproc/objects/inspector/inspector.h"

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/window.h>

#include <cstddef>

#include <string>
#include <vector>

#include "core/commands.h"
#include "core/units.h"
#include "core/variables.h"
#include "platform/plugins/drawing_tools/testing/shape_fixture.h"
#include "platform/plugins/common/plugin_io.h"
#include "platform/plugins/picture/picture.h"
#include "platform/ui/input.h"
#include "platform/ui/testutil.h"
#include "platform/ui/wx_start.h"
#include "platform/win/prompts.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/dialogs/help_dialog.h"
#include "wordproc/objects/colours.h"
#include "wordproc/objects/group_type.h"
#include "wordproc/objects/host_calls.h"
#include "wordproc/objects/inspector/position_pages.h"
#include "wordproc/objects/inspector/text_flow_pages.h"
#include "wordproc/objects/selection.h"

namespace scrivane {
namespace {

using drawing_tools::kCircle;
using drawing_tools::kCurve;
using drawing_tools::kEllipse;
using drawing_tools::kLine;
using drawing_tools::kRectangle;
using drawing_tools::kRegularPolygon;
using kro::ui::GuiToolkit;

constexpr int32_t kInch = 72000;

// The program's pages driven on the drawing tools' shapes, headless and on
// wx: a world with one-inch margins, the program's host and view services.
class InspectorTest : public drawing_tools::testing::ShapeTest, public ::testing::WithParamInterface<GuiToolkit> {
 protected:
  void SetUp() override {
    kro::win::prompt_script::Reset();
    const GuiToolkit got =
        kro::ui::StartGui(GetParam() == GuiToolkit::kWx ? kro::ui::GuiChoice::kWx : kro::ui::GuiChoice::kHeadless);
    if (got == GuiToolkit::kNone) GTEST_SKIP() << "no display";
    ASSERT_EQ(got, GetParam());
    started_ = true;
    ShapeTest::SetUp();
    InspectorSetChildAtPoint(&ChildControlAtPoint);
    previous_unit_ = KROSetVariable(KROV_NUMBERFORMAT, KROUnitInch);
  }
  void TearDown() override {
    if (!started_) return;
    KROSetVariable(KROV_NUMBERFORMAT, previous_unit_);
    ShapeTest::TearDown();
    kro::ui::StopGui();
    kro::win::prompt_script::Reset();
  }

  // A shape on page 0 at (left, top) from the margin corner, w x h.
  Object* Shape(uint32_t type, int32_t left, int32_t top, int32_t w, int32_t h) {
    return Add(type, GRect{left, top, left + w, top + h});
  }
  Object* Group(std::initializer_list<Object*> members) {
    Object* group = Add(kGroupType);
    for (Object* member : members) {
      SListRemove(member);
      std::erase(shapes, member);
      SListAddBefore(&member->node, &GroupMembers(group)->tail);
    }
    Set(group, kSlotFromLeft, kInch);
    Set(group, kSlotFromLeft + 1, kInch);
    Set(group, kSlotFromLeft + 2, kInch);
    Set(group, kSlotFromLeft + 3, kInch);
    return group;
  }
  InspectorRecord* Open(Object* o) {
    EXPECT_EQ(InspectObject(world, o), 0);
    return InspectorFind(world, o);
  }
  void DeselectAll() {
    while (SListNode* p = SListFirst(&world->selected_pages)) {
      SListNode* n = SListFirst(&reinterpret_cast<DocPage*>(p)->selected);
      ObjectSetSelected(reinterpret_cast<Object*>(reinterpret_cast<char*>(n) - offsetof(Object, hostnode)),
                        kSelectNone);
    }
  }
  int Inspectors() const { return SListLength(&world->inspectors); }
  template <typename Page>
  Page* PageOf(InspectorRecord* r, InspectorPageSlot slot) {
    auto* page = dynamic_cast<Page*>(r->pages[slot]);
    EXPECT_NE(page, nullptr);
    if (page != nullptr && !page->IsCreated()) r->sheet->SetActivePage(page);
    return page;
  }
  // Types into a field and leaves it, as a user does.
  static void Type(kro::ui::CPropertyPage* page, int id, const std::string& text) {
    kro::ui::CDialogItem* item = page->GetDlgItem(id);
    ASSERT_NE(item, nullptr) << id;
    item->UserType(text);
    item->UserLeave();
  }
  static std::string Field(kro::ui::CPropertyPage* page, int id) { return page->GetDlgItemText(id); }
  int32_t Reports() const { return world->change_counter; }

 private:
  bool started_ = false;
  intptr_t previous_unit_ = 0;
};

TEST_P(InspectorTest, OneInspectorPerObjectAndDeletionClosesOnlyItsOwn) {
  // The new document's body frame is selected: a page frame gets none.
  EXPECT_EQ(InformationMsgFunc(world, KROMsgCommandExecute, nullptr, 0), 1);
  EXPECT_EQ(Inspectors(), 0);
  DeselectAll();
  Object* a = Shape(kRectangle, 0, 0, kInch, kInch);
  Object* b = Shape(kCircle, kInch, 0, kInch, kInch);
  Object* c = Shape(kEllipse, 0, kInch, kInch, kInch);
  for (Object* o : {a, b, c}) ObjectSetSelected(o, kSelectOn);
  EXPECT_EQ(InformationMsgFunc(world, KROMsgCommandExecute, nullptr, 0), 0);
  EXPECT_EQ(Inspectors(), 3);
  // Twice: still one each, the same sheets.
  QmObjectInspector* first = InspectorFind(world, a)->sheet;
  EXPECT_EQ(InformationMsgFunc(world, KROMsgCommandExecute, nullptr, 0), 0);
  EXPECT_EQ(Inspectors(), 3);
  EXPECT_EQ(InspectorFind(world, a)->sheet, first);
  for (Object* o : {a, b, c}) EXPECT_TRUE(o->flags & kObjectInspected);

  ObjectSetSelected(b, kSelectNone);
  SListRemove(b);
  std::erase(shapes, b);
  ObjectDelete(&b);
  EXPECT_EQ(Inspectors(), 2);
  EXPECT_NE(InspectorFind(world, a), nullptr);
  EXPECT_NE(InspectorFind(world, c), nullptr);

  ObjectInspectorsCloseAll(world);
  EXPECT_EQ(Inspectors(), 0);
  EXPECT_FALSE(a->flags & kObjectInspected);
  // A report for an object whose inspector is gone does nothing.
  InspectorObjectChanged(world, a, nullptr, 0);
  InspectorObjectChanged(world, a, nullptr, -1);
}

TEST_P(InspectorTest, InformationSkipsPageFramesAndHandsTextEffectsOn) {
  DeselectAll();
  EXPECT_EQ(InformationMsgFunc(world, KROMsgCommandExecute, nullptr, 0), 1);  // nothing selected
  Object* frame = Shape(kRectangle, 0, 0, kInch, kInch);
  frame->flags |= kObjectPageFrame;
  EXPECT_EQ(InspectObject(world, frame), 1);
  EXPECT_EQ(Inspectors(), 0);
  frame->flags &= static_cast<uint8_t>(~kObjectPageFrame);
  const int32_t calls = TextEffectsSheetCalls();
  EXPECT_EQ(TextEffectsSheetRun(world, frame), 0);
  EXPECT_EQ(TextEffectsSheetCalls(), calls + 1);
  EXPECT_EQ(TextEffectsSheetLastObject(), frame);
}

TEST_P(InspectorTest, PositionFollowsTheObjectWithTheMarginsAndIgnoresOtherSlots) {
  Object* box = Shape(kRectangle, kInch, 2 * kInch, kInch, kInch / 2);
  InspectorRecord* r = Open(box);
  auto* page = PageOf<QmEllipsePositionPPage>(r, kEllipsePositionSlot);
  // Shown from the page's edge: one-inch margins.
  EXPECT_EQ(page->m_strLeft, FormatLength(2 * kInch));
  EXPECT_EQ(page->m_strTop, FormatLength(3 * kInch));
  EXPECT_EQ(Field(page, kWidthField), FormatLength(kInch));
  Set(box, kSlotFromLeft, 3 * kInch);
  Set(box, kSlotFromLeft + 1, 0);
  EXPECT_EQ(Field(page, kLeftField), FormatLength(4 * kInch));
  EXPECT_EQ(Field(page, kTopField), FormatLength(kInch));
  // A slot of 6 or above changes no field.
  page->GetDlgItem(kWidthField)->UserType("9");
  Set(box, drawing_tools::kOutlineThicknessSlot, 5000);
  EXPECT_EQ(Field(page, kWidthField), "9");
}

TEST_P(InspectorTest, ThicknessTextsAndNoFillShowsTransparent) {
  const struct {
    int32_t thickness;
    std::string text;
  } cases[] = {{0, "None"}, {1, "Hairline"}, {1000, FormatLength(1000, KROUnitPoint)}, {2000, "2 pt"}};
  for (const auto& c : cases) EXPECT_EQ(FormatThickness(c.thickness), c.text) << c.thickness;
  int32_t points = 0;
  ASSERT_TRUE(ParseField(FormatThickness(1000), KROUnitPoint, &points));
  EXPECT_EQ(points, 1000);

  Object* circle = Shape(kCircle, 0, 0, kInch, kInch);
  ASSERT_EQ(ObjectSetColourIndex(circle, drawing_tools::kFillSlot, 3), 0);
  EXPECT_EQ(FillColourItem(circle, drawing_tools::kFillSlot), 4);
  ASSERT_EQ(ObjectSetColourIndex(circle, drawing_tools::kFillSlot, -1), 0);
  EXPECT_EQ(FillColourItem(circle, drawing_tools::kFillSlot), 0);  // "Transparent"
}

TEST_P(InspectorTest, FirstPageFollowsTheLastPageKindForEveryTypeAndKind) {
  DeselectAll();
  std::vector<Object*> objects;
  for (uint32_t type : {kLine, kRectangle, drawing_tools::kRoundRect, kCircle, kEllipse, kRegularPolygon, kCurve})
    objects.push_back(Shape(type, 0, 0, kInch, kInch));
  objects.push_back(Group({Shape(kCircle, 0, 0, kInch, kInch)}));
  for (Object* o : objects) {
    const InspectorTypeRow* row = InspectorTypeRowOf(o->def->id);
    ASSERT_NE(row, nullptr);
    for (int32_t kind = 0; kind <= 9; ++kind) {
      world->last_page_kind = kind;
      InspectorRecord* r = Open(o);
      ASSERT_NE(r, nullptr);
      // The page the table names, or the first page when that page's class
      // does not exist.
      std::string expected;
      for (int32_t i = 0; i < row->page_count && expected.empty(); ++i)
        if (r->pages[row->pages[i]] != nullptr) expected = InspectorPageClassName(row->pages[i]);
      const InspectorPageSlot named = row->pages[InspectorFirstPage(o->def->id, kind)];
      if (r->pages[named] != nullptr) expected = InspectorPageClassName(named);
      EXPECT_EQ(r->sheet->GetActivePage()->GetRuntimeClass()->m_lpszClassName, expected)
          << InspectorPageClassName(row->pages[0]) << " kind " << kind;
      ObjectInspectorsCloseAll(world);
    }
  }
  // After a Text Flow page a group opens on its Text Flow page; after kinds
  // 6 to 9 on its Position page.
  EXPECT_EQ(InspectorFirstPage(kGroupType, kPageKindTextFlow), 1);
  for (int32_t kind = 6; kind <= 9; ++kind) EXPECT_EQ(InspectorFirstPage(kGroupType, kind), 0);
}

TEST_P(InspectorTest, LastPageKindIsKeptByTheDocument) {
  Object* circle = Shape(kCircle, 0, 0, kInch, kInch);
  Object* box = Shape(kRectangle, 0, 0, kInch, kInch);
  InspectorRecord* r = Open(circle);
  EXPECT_EQ(world->last_page_kind, kPageKindPosition);
  r->sheet->UserSelectTab(1);
  EXPECT_EQ(world->last_page_kind, kPageKindTextFlow);
  InspectorRecord* other = Open(box);
  EXPECT_EQ(other->sheet->GetActivePage(), other->pages[kRectangleTextFlowSlot]);
}

TEST_P(InspectorTest, LockChangeReloadsOnlyThePositionPageAndStyleFieldsStillWork) {
  Object* circle = Shape(kCircle, 0, 0, kInch, kInch);
  InspectorRecord* r = Open(circle);
  auto* position = PageOf<QmCirclePositionPPage>(r, kCirclePositionSlot);
  auto* flow = PageOf<QmCircleTextflowPPage>(r, kCircleTextflowSlot);
  flow->GetDlgItem(kStandOffField)->UserType("7");  // typed, not yet left
  ObjectLockAttributes(circle, 0, 3, 1);
  EXPECT_TRUE(position->m_bLocked);
  for (int id : {kLeftField, kTopField, kDiameterField})
    EXPECT_FALSE(position->GetDlgItem(id)->IsWindowEnabled()) << id;
  EXPECT_EQ(Field(flow, kStandOffField), "7");
  const int32_t reports = Reports();
  Type(flow, kStandOffField, "0.5");
  EXPECT_EQ(Get(circle, kStandOffSlot), kInch / 2);
  EXPECT_EQ(Reports(), reports + 1);
  ObjectLockAttributes(circle, 0, 3, 0);
  EXPECT_FALSE(position->m_bLocked);
  EXPECT_TRUE(position->GetDlgItem(kLeftField)->IsWindowEnabled());
}

TEST_P(InspectorTest, UnitFieldsCommitOnceRewriteEqualValuesAndRefuseWhatCannotBeRead) {
  Object* box = Shape(kRectangle, 0, 0, kInch, kInch);
  InspectorRecord* r = Open(box);
  auto* page = PageOf<QmEllipsePositionPPage>(r, kEllipsePositionSlot);
  const int32_t reports = Reports();
  // The same value in another unit: rewritten in inches, nothing changes.
  Type(page, kWidthField, "72pt");
  EXPECT_EQ(Field(page, kWidthField), FormatLength(kInch));
  EXPECT_EQ(Reports(), reports);
  // A new value: one change, one report, the field follows the object.
  Type(page, kWidthField, "2");
  EXPECT_EQ(Get(box, kSlotFromLeft + 2), 2 * kInch);
  EXPECT_EQ(Reports(), reports + 1);
  EXPECT_EQ(Field(page, kWidthField), FormatLength(2 * kInch));
  // Unreadable text gives the value back and writes nothing.
  for (const char* text : {"abc", "3 qq", "", "-"}) {
    Type(page, kWidthField, text);
    EXPECT_EQ(Field(page, kWidthField), FormatLength(2 * kInch)) << text;
    EXPECT_EQ(Get(box, kSlotFromLeft + 2), 2 * kInch) << text;
    EXPECT_EQ(Reports(), reports + 1) << text;
  }
  // At most ten characters.
  page->GetDlgItem(kHeightField)->UserType("12345678901234");
  EXPECT_LE(Field(page, kHeightField).size(), 10u);
  // A change the core refuses (a locked attribute) is put back, unreported.
  plugins::SlotAttribute(box, kSlotFromLeft + 3)->flags |= kAttrLocked;
  Type(page, kHeightField, "3");
  EXPECT_EQ(Get(box, kSlotFromLeft + 3), kInch);
  EXPECT_EQ(Field(page, kHeightField), FormatLength(kInch));
  EXPECT_EQ(Reports(), reports + 1);
  plugins::SlotAttribute(box, kSlotFromLeft + 3)->flags &= static_cast<uint8_t>(~kAttrLocked);
}

TEST_P(InspectorTest, LeftAndTopShowFromThePageEdgeAndApplyBack) {
  Object* box = Shape(kEllipse, kInch / 2, kInch / 4, kInch, kInch);
  InspectorRecord* r = Open(box);
  auto* page = PageOf<QmEllipsePositionPPage>(r, kEllipsePositionSlot);
  EXPECT_EQ(Field(page, kLeftField), FormatLength(kInch + kInch / 2));
  const int32_t reports = Reports();
  Type(page, kLeftField, Field(page, kLeftField));
  Type(page, kTopField, Field(page, kTopField));
  EXPECT_EQ(Reports(), reports);
  Type(page, kLeftField, "3");
  Type(page, kTopField, "2");
  EXPECT_EQ(Get(box, kSlotFromLeft), 2 * kInch);
  EXPECT_EQ(Get(box, kSlotFromLeft + 1), kInch);
  EXPECT_EQ(Reports(), reports + 2);
}

TEST_P(InspectorTest, DiameterIsComparedWithTheWidthAndSetsBothSidesAtOnce) {
  Object* circle = Shape(kCircle, 0, 0, kInch, kInch);
  Set(circle, kSlotFromLeft + 3, kInch * 3 / 2);
  InspectorRecord* r = Open(circle);
  auto* page = PageOf<QmCirclePositionPPage>(r, kCirclePositionSlot);
  const int32_t reports = Reports();
  Type(page, kDiameterField, "1");
  EXPECT_EQ(Get(circle, kSlotFromLeft + 3), kInch * 3 / 2);
  EXPECT_EQ(Reports(), reports);
  Type(page, kDiameterField, "2");
  EXPECT_EQ(Get(circle, kSlotFromLeft + 2), 2 * kInch);
  EXPECT_EQ(Get(circle, kSlotFromLeft + 3), 2 * kInch);
  EXPECT_EQ(Reports(), reports + 1);
}

TEST_P(InspectorTest, RegularPolygonAngleInDegreesAndSidesInRange) {
  Object* poly = Shape(kRegularPolygon, 0, 0, kInch, kInch);
  InspectorRecord* r = Open(poly);
  auto* page = PageOf<QmRegPolyPositionPPage>(r, kRegPolyPositionSlot);
  for (int32_t unit : {KROUnitPoint, KROUnitInch, KROUnitCentimetre, KROUnitMillimetre, KROUnitPica}) {
    KROSetVariable(KROV_NUMBERFORMAT, unit);
    Set(poly, kAngleSlot, 0);
    Type(page, kAngleField, "45");
    EXPECT_EQ(Get(poly, kAngleSlot), 45 << 16) << unit;
  }
  const int32_t sides = Get(poly, kSidesSlot);
  for (const char* text : {"2", "21"}) {
    const size_t prompts = kro::win::prompt_script::Shown().size();
    Type(page, kSidesField, text);
    EXPECT_EQ(Get(poly, kSidesSlot), sides) << text;
    EXPECT_EQ(kro::win::prompt_script::Shown().size(), prompts + 1) << text;
  }
  Type(page, kSidesField, "7");
  EXPECT_EQ(Get(poly, kSidesSlot), 7);
}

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
    EXPECT_EQ(Get(c.object, kRepelSlot), 6);
    page->GetDlgItem(kFlowList)->UserSelect(4);  // the same again is written again
    EXPECT_EQ(Reports(), reports + 2);
    ObjectInspectorsCloseAll(world);
    page = PageOf<QmTextFlowPage>(Open(c.object), c.slot);
    EXPECT_EQ(page->m_nFlow, 4);
    EXPECT_EQ(page->GetDlgItem(kFlowList)->GetCurSel(), 4);
    ObjectInspectorsCloseAll(world);
  }
  // The group's member count is shown and cannot be typed over.
  auto* group_page = PageOf<QmGroupTextFlowPPage>(Open(group), kGroupTextFlowSlot);
  EXPECT_EQ(Field(group_page, kMembersField), "2");
  group_page->GetDlgItem(kMembersField)->UserType("5");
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
  box_page->GetDlgItem(kFlowList)->UserSelect(1);
  EXPECT_EQ(Get(box, kRepelSlot), 2);
  EXPECT_EQ(box_page->GetDlgItem(kFlowList)->GetCurSel(), 2);
  EXPECT_EQ(Reports(), reports);
  plugins::SlotAttribute(box, kRepelSlot)->flags &= static_cast<uint8_t>(~kAttrLocked);
}

TEST_P(InspectorTest, StandOffTypedInAnotherUnitIsRewrittenExceptOnTheCirclePage) {
  Object* circle = Shape(kCircle, 0, 0, kInch, kInch);
  Object* box = Shape(kRectangle, 0, 0, kInch, kInch);
  Object* group = Group({Shape(kEllipse, 0, 0, kInch, kInch)});
  const struct {
    Object* object;
    InspectorPageSlot slot;
    bool rewritten;
  } cases[] = {{circle, kCircleTextflowSlot, false}, {box, kRectangleTextFlowSlot, true},
               {group, kGroupTextFlowSlot, true}};
  for (const auto& c : cases) {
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

TEST_P(InspectorTest, PagesGiveContextHelpFromTheirTables) {
  auto* page = PageOf<QmCirclePositionPPage>(Open(Shape(kCircle, 0, 0, kInch, kInch)), kCirclePositionSlot);
  kro::ui::help_record::Reset();
  page->UserHelpClick(kDiameterField);
  page->UserRightClick(kLeftField);
  const std::vector<kro::ui::HelpRequest> requests = kro::ui::help_record::Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].command, kro::ui::HELP_WM_HELP);
  EXPECT_EQ(requests[1].command, kro::ui::HELP_CONTEXTMENU);
  const std::vector<DWORD> pairs{1191, 533, 1124, 532, 1192, 535, 1125, 534, 1193, 531, 1126, 530};
  EXPECT_EQ(requests[0].pairs, pairs);
}

TEST_P(InspectorTest, SheetIsATopToolWindowWithHelpAndClosingFreesTheRecord) {
  Object* box = Shape(kRectangle, 0, 0, kInch, kInch);
  InspectorRecord* r = Open(box);
  EXPECT_EQ(r->sheet->GetExStyle(), 0x188u | kro::ui::WS_EX_CONTEXTHELP);
  EXPECT_EQ(r->sheet->GetPageCount(), 2);  // position and text flow; no style page yet
  EXPECT_FALSE(r->sheet->HasButton(kro::ui::ID_APPLY_NOW));
  MSG msg{nullptr, kro::ui::WM_KEYDOWN, kro::ui::VK_RETURN, 0};
  r->sheet->PreTranslateMessage(&msg);
  EXPECT_EQ(msg.wParam, static_cast<WPARAM>(kro::ui::VK_TAB));
  // The user closes the sheet: the record goes with it.
  r->sheet->SendMessage(kro::ui::WM_CLOSE);
  kro::ui::WaitServingGui([] { return false; }, 20);
  EXPECT_EQ(Inspectors(), 0);
  EXPECT_FALSE(box->flags & kObjectInspected);
}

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

TEST_P(InspectorTest, ReturnMovesToTheNextFieldAndAppliesTheValue) {
  Object* box = Shape(kRectangle, 0, 0, kInch, kInch);
  InspectorRecord* r = Open(box);
  auto* page = PageOf<QmEllipsePositionPPage>(r, kEllipsePositionSlot);
  page->GetDlgItem(kWidthField)->SetFocus();
  page->GetDlgItem(kWidthField)->UserType("2");
  page->UserPressKey(kro::ui::VK_RETURN);
  kro::ui::WaitServingGui([&] { return Get(box, kSlotFromLeft + 2) == 2 * kInch; }, 1000);
  EXPECT_EQ(Get(box, kSlotFromLeft + 2), 2 * kInch);
  EXPECT_EQ(Inspectors(), 1);
  if (GetParam() == GuiToolkit::kHeadless) {
    EXPECT_EQ(kro::ui::CWnd::GetFocus(), page->GetDlgItem(kHeightField));
  }
}

TEST_P(InspectorTest, KeepProportionsChangesOnlyThePictureFlag) {
  ASSERT_EQ(PictureRegister(), 0);
  Object* picture = Shape(KROFourCC("PICT"), 0, 0, kInch, kInch / 2);
  ASSERT_NE(picture, nullptr);
  InspectorRecord* r = Open(picture);
  ASSERT_NE(r, nullptr);
  auto* page = PageOf<QmPicturePositionPPage>(r, kPicturePositionSlot);
  const std::string width = Field(page, kWidthField);
  const int32_t reports = Reports();
  std::vector<int32_t> before;
  for (int32_t slot = 0; slot < picture->def->attribcount; ++slot) before.push_back(Get(picture, slot));
  page->GetDlgItem(kKeepProportionsBox)->UserClick();
  EXPECT_EQ(Get(picture, kKeepProportionsSlot), before[kKeepProportionsSlot] ? 0 : 1);
  for (int32_t slot = 0; slot < picture->def->attribcount; ++slot) {
    if (slot != kKeepProportionsSlot) {
      EXPECT_EQ(Get(picture, slot), before[slot]) << slot;
    }
  }
  EXPECT_EQ(Field(page, kWidthField), width);
  EXPECT_EQ(Reports(), reports + 1);
  ObjectInspectorsCloseAll(world);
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
  r->sheet->GetWxWindow()->Move(40, 40);
  auto* page = PageOf<QmEllipsePositionPPage>(r, kEllipsePositionSlot);
  Type(page, kWidthField, "2.5");
  EXPECT_EQ(Get(box, kSlotFromLeft + 2), kInch * 5 / 2);
  EXPECT_EQ(Field(page, kWidthField), FormatLength(kInch * 5 / 2));
  kro::ui::WaitServingGui([] { return false; }, 300);
  const wxImage image = kro::ui::testing::ScreenImage();
  EXPECT_TRUE(image.SaveFile(KRO_TEST_OUTPUT "/inspector_screenshot.png", wxBITMAP_TYPE_PNG));
  const wxPoint inside = r->sheet->GetWxWindow()->ClientToScreen(wxPoint(5, 5));
  EXPECT_FALSE(image.GetRed(inside.x, inside.y) == 0 && image.GetGreen(inside.x, inside.y) == 0 &&
               image.GetBlue(inside.x, inside.y) == 0);
}

TEST_P(InspectorTest, PaletteChangeReloadsNoPageButAnActiveColourPage) {
  Object* circle = Shape(kCircle, 0, 0, kInch, kInch);
  InspectorRecord* r = Open(circle);
  auto* page = PageOf<QmCirclePositionPPage>(r, kCirclePositionSlot);
  page->GetDlgItem(kLeftField)->UserType("5");
  InspectorsRefreshColours(world);
  EXPECT_EQ(Field(page, kLeftField), "5");
}

INSTANTIATE_TEST_SUITE_P(BothToolkits, InspectorTest, ::testing::Values(GuiToolkit::kHeadless, GuiToolkit::kWx),
                         kro::ui::testing::ToolkitName);

}  // namespace
}  // namespace scrivane
