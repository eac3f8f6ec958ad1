/*
 * The tests register a probe object type whose message function answers from data stored in the
 * object and logs its draw calls, then run hit testing, page drawing and state requests over
 * probes laid on the fixture's pages. A test changes a probe's answers between calls through
 * DataOf. The log is one shared vector, so it is emptied before each run whose order is compared.
 */
#include "wordproc/objects/page_objects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/registry.h"
#include "wordproc/objects/attribute_types.h"
#include "wordproc/objects/testing/objects_fixture.h"

namespace scrivane::testing {
namespace {

constexpr uint32_t kProbe = KROFourCC("PROB");

// What a probe answers and what it was asked.
struct ProbeData {
  int32_t hit;       // answer to message 20
  int32_t detail;    // the detail code it writes
  int32_t editable;  // accepts state 2
  char name;
};

struct Drawn {
  char name;
  int32_t sub_code;
  int32_t mode;
  friend bool operator==(const Drawn&, const Drawn&) = default;
};

std::vector<Drawn> drawn;

// The probe's data block has the size registered as KRORegDataSize, so the cast holds for probe
// objects only.
ProbeData* DataOf(Object* o) { return static_cast<ProbeData*>(o->data); }

int32_t ProbeMsg(void* self, int32_t message, void* pointer, intptr_t value) {
  auto* o = static_cast<Object*>(self);
  ProbeData* d = DataOf(o);
  switch (message) {
    case KROMsgDraw: {
      auto* record = static_cast<KRODrawRecord*>(pointer);
      // The draw mode is read at the moment of the call, which lets a test tell marks drawn
      // inverting from plain drawing.
      drawn.push_back({d->name, static_cast<int32_t>(value), record->g->draw_mode});
      return 0;
    }
    case KROMsgHitTest:
      static_cast<KROHitRecord*>(pointer)->detail = d->detail;
      return d->hit;
    case KROMsgState:
      // An editable probe accepts whatever state it is offered; the others leave the answer to the
      // core's default, which turns a wish for active into plain selected.
      return d->editable ? static_cast<int32_t>(value) : ObjectMsgFunc(self, message, pointer, value);
    default:
      return ObjectMsgFunc(self, message, pointer, value);
  }
}

class PageObjectsTest : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    // Pairs of an attribute type and its group, ended by 0.
    static const uint32_t kSlots[] = {kAttrMeasure,   kGroupPosition, kAttrMeasure,
                                      kGroupPosition, kAttrMeasure,   kGroupPosition,
                                      kAttrMeasure,   kGroupPosition, 0};
    ASSERT_EQ(KRORegister(KRORegObject, TagData{kProbe}, KRORegName, reinterpret_cast<TagData>("Probe"),
                          KRORegDepends, reinterpret_cast<TagData>(kSlots), KRORegMsgFunc,
                          reinterpret_cast<TagData>(&ProbeMsg), KRORegDataSize, TagData{sizeof(ProbeData)},
                          KRORegTypeValue, TagData{0x02020202}, TagEnd),
              0);
    drawn.clear();
  }
  void TearDown() override {
    // Deselecting comes first: it unlinks hostnode from the page's selection list and clears
    // world.active, which would otherwise point at a deleted object. The type is unregistered once
    // its objects are gone.
    for (Object* o : probes_) {
      ObjectSetSelected(o, kSelectNone);
      SListRemove(o);
      ObjectDelete(&o);
    }
    KROUnregister(KRORegObject, TagData{kProbe}, TagEnd);
    ObjectsTest::TearDown();
  }
  // A probe behind the page's other objects.
  Object* Probe(char name, GRect bounds, uint8_t flags = 0, int32_t hit = kHitObject, uint16_t page = 0) {
    Object* o = nullptr;
    EXPECT_EQ(ObjectNew(&o, kProbe, 1), 0);
    // Selection looks for the world in document and then in owner, and for the page by number, so
    // these must be set before a probe can be selected.
    o->owner = o->document = &world;
    o->page = page;
    o->bounds = bounds;
    o->flags = flags;
    *DataOf(o) = ProbeData{hit, 0, 0, name};
    SListAddBefore(o, &pages[page].objects.tail);
    probes_.push_back(o);
    return o;
  }
  std::vector<Object*> probes_;
};

// Two probes share one spot: the front one answers with a weak hit, the back one with handle code
// 3. The watermark lies apart, from x 2000 to 3000, so each rule can be tried alone.
TEST_F(PageObjectsTest, HitTestsSkipWatermarksWithoutCtrlAndPreferHandles) {
  Object* front = Probe('f', {0, 0, 1000, 1000});
  Object* back = Probe('b', {0, 0, 1000, 1000}, 0, 3);  // a handle code
  DataOf(back)->detail = 20;
  Object* mark = Probe('w', {2000, 0, 3000, 1000}, kObjectWatermark);
  KROHitRecord hit{};
  hit.x = hit.y = 500;
  int32_t code = -1;
  EXPECT_EQ(PageHitTest(&world, 0, &hit, &code), back);  // the weak hit in front gives way
  EXPECT_EQ(code, 3);
  EXPECT_EQ(hit.detail, 20);
  // With 0 the back probe reports no hit, so the weak hit in front is returned after all, with
  // code 0.
  DataOf(back)->hit = 0;
  EXPECT_EQ(PageHitTest(&world, 0, &hit, &code), front);
  EXPECT_EQ(code, 0);
  // Only the watermark covers x 2500, and without Ctrl it is passed over.
  hit.x = 2500;
  EXPECT_EQ(PageHitTest(&world, 0, &hit, &code), nullptr);
  hit.modifiers = kModifierCtrl;
  EXPECT_EQ(PageHitTest(&world, 0, &hit, &code), mark);
  // Just outside the marks: they reach 2 units left (1 unit a pixel here) and 3 right.
  hit.x = 3002;
  EXPECT_EQ(PageHitTest(&world, 0, &hit, &code), mark);
  // The right edge 3000 widened by 3 gives 3003, and that edge itself lies outside the mark
  // rectangle.
  hit.x = 3003;
  EXPECT_EQ(PageHitTest(&world, 0, &hit, &code), nullptr);
  EXPECT_EQ(PageHitTest(&world, kPages + 3, &hit, &code), nullptr);
}

// Probe a was added first and is therefore in front, so the order is the watermark w, then b, then
// a. Only a is selected, and its marks follow in the inverting mode when the kind is 0.
TEST_F(PageObjectsTest, PagesDrawWatermarksFirstAndMarksOnlyOnScreen) {
  Object* a = Probe('a', {0, 0, 1000, 1000});
  Probe('b', {0, 0, 1000, 1000});
  Probe('w', {0, 0, 1000, 1000}, kObjectWatermark);
  Probe('x', {50000, 0, 60000, 1000});  // outside the area
  ASSERT_EQ(ObjectSetSelected(a, kSelectOn), 1);
  GInfo g{};
  KRODrawRecord record{&g, {0, 0, 2000, 2000}, 0};
  for (int32_t kind : {0, 1}) {
    drawn.clear();
    g.kind = kind;
    g.draw_mode = kGDrawModeCopy;
    ASSERT_EQ(PageDrawObjects(&world, &record), 0);
    std::vector<Drawn> want = {
        {'w', kDrawFull, kGDrawModeCopy}, {'b', kDrawFull, kGDrawModeCopy}, {'a', kDrawFull, kGDrawModeCopy}};
    if (kind == 0) want.push_back({'a', kDrawMarks, kGDrawModeInvert});
    EXPECT_EQ(drawn, want) << "kind " << kind;
    // Drawing marks must leave the caller's draw mode as it was.
    EXPECT_EQ(g.draw_mode, kGDrawModeCopy);
  }
  drawn.clear();
  record.mode = kPages;  // past the last page
  EXPECT_EQ(PageDrawObjects(&world, &record), 0);
  EXPECT_TRUE(drawn.empty());
}

// The plain probe settles for selected when asked to be active, while the editable one takes the
// active state and thereby clears the selection on the other page.
TEST_F(PageObjectsTest, ObjectsChooseTheStateTheyAccept) {
  Object* plain = Probe('p', {0, 0, 1000, 1000});
  Object* frame = Probe('t', {0, 0, 1000, 1000}, 0, kHitObject, 1);
  DataOf(frame)->editable = 1;
  int32_t state = kSelectActive;
  EXPECT_EQ(ObjectRequestSelection(plain, &state, nullptr), 0);
  EXPECT_EQ(state, kSelectOn);
  EXPECT_EQ(ObjectSelectionState(plain), kSelectOn);
  EXPECT_EQ(world.active, nullptr);
  state = kSelectActive;
  EXPECT_EQ(ObjectRequestSelection(frame, &state, nullptr), 0);
  EXPECT_EQ(state, kSelectActive);
  EXPECT_EQ(world.active, frame);
  EXPECT_EQ(ObjectSelectionState(plain), kSelectNone);  // becoming active cleared the rest
  // A refusal changes nothing.
  EXPECT_EQ(ObjectSelect(plain, kSelectActive, nullptr), 1);
  EXPECT_EQ(ObjectSelectionState(plain), kSelectNone);
  // With no object to keep, the active one is cleared too.
  EXPECT_EQ(SelectionClearExcept(&world, nullptr), 0);
  EXPECT_EQ(world.selected_count, 0);
  EXPECT_EQ(world.active, nullptr);
}

}  // namespace
}  // namespace scrivane::testing
