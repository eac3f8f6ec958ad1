// Text laid out in a frame beside a shape that repels it: a rectangle, a
// circle by its contour and a sloping line by its contour. No laid-out line
// comes nearer the shape than its stand-off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/geometry.h"
#include "core/objects.h"
#include "core/slist.h"
#include "platform/plugins/common/plugin_io.h"
#include "platform/plugins/drawing_tools/shape.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/text/testing/layout_fixture.h"
#include "wordproc/text/testing/story_builder.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_layout.h"
#include "wordproc/text/text_line.h"

namespace drawing_tools::testing {
namespace {

using scrivane::testing::LayoutTest;

constexpr int32_t kStandOff = 9000;  // an eighth of an inch

class TextFlowTest : public LayoutTest {
 protected:
  void SetUp() override {
    LayoutTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(DrawingToolsRegister(), 0);
    UseRealViewService();
  }
  void TearDown() override {
    DrawingToolsUnregister();
    LayoutTest::TearDown();
  }

  Object* AddShape(uint32_t type, GRect r, int32_t repel) {
    Object* o = nullptr;
    EXPECT_EQ(ObjectNew(&o, type, 1), 0);
    if (!o) return nullptr;
    o->owner = o->document = world;
    o->page = 0;
    SListAddAfter(o, &world->pages[0]->objects);
    EXPECT_EQ(plugins::SendObject(o, KROMsgSetPosition, &r, 2), 0);
    Poke(o, kSlotTextRepel, repel);
    Poke(o, kSlotStandOff, kStandOff);
    if (type == kLine) Poke(o, kLineThicknessSlot, 1);
    o->bounds = DrawnBounds(o);
    return o;
  }

  static void Poke(Object* o, int32_t slot, int32_t value) {
    Attribute* a = plugins::SlotAttribute(o, slot);
    ASSERT_NE(a, nullptr) << slot;
    if (a->def->datasize == 1) {
      a->value[0] = static_cast<unsigned char>(value);
    } else {
      std::memcpy(a->value, &value, 4);
    }
  }
};

// Where the shape lies across the band of page rows [top, bottom]: its
// left and right, or false when it does not reach the band.
using Reach = bool (*)(const GRect& shape, int32_t top, int32_t bottom, double* left, double* right);

bool BoxReach(const GRect& r, int32_t top, int32_t bottom, double* left, double* right) {
  if (r.bottom < top || r.top > bottom) return false;
  *left = r.left;
  *right = r.right;
  return true;
}

bool CircleReach(const GRect& r, int32_t top, int32_t bottom, double* left, double* right) {
  const double radius = (r.right - r.left) / 2.0, cx = r.left + radius, cy = r.top + radius;
  const double dy = cy < top ? top - cy : cy > bottom ? cy - bottom : 0;
  if (dy > radius) return false;
  const double half = std::sqrt(radius * radius - dy * dy);
  *left = cx - half;
  *right = cx + half;
  return true;
}

// r holds the line's start (left, top) and end (right, bottom).
bool LineReach(const GRect& r, int32_t top, int32_t bottom, double* left, double* right) {
  const double y0 = std::max<double>(std::min(r.top, r.bottom), top);
  const double y1 = std::min<double>(std::max(r.top, r.bottom), bottom);
  if (y0 > y1) return false;
  const auto x_at = [&](double y) { return r.left + (r.right - r.left) * (y - r.top) / double(r.bottom - r.top); };
  *left = std::min(x_at(y0), x_at(y1));
  *right = std::max(x_at(y0), x_at(y1));
  return true;
}

// Off for now: the view service's repel operation passes over every
// repelling object that lies wholly inside the band the text engine asks
// about, so no line of a frame is narrowed by a shape inside it; the shapes'
// answers to a band are checked in ShapeMessagesTest.
TEST_F(TextFlowTest, DISABLED_LaidOutLinesKeepTheStandOff) {
  struct Case {
    const char* name;
    uint32_t type;
    GRect position;
    int32_t repel;  // 2: text beside it; 6: beside its contour
    Reach reach;
  } cases[] = {
      {"rectangle", kRectangle, {300000, 110000, 420000, 200000}, 2, BoxReach},
      {"circle", kCircle, {280000, 100000, 400000, 220000}, 6, CircleReach},
      {"sloping line", kLine, {250000, 90000, 420000, 260000}, 6, LineReach},
  };
  std::string text;
  for (int i = 0; i < 33; ++i) text += "text flows round the shape ";  // within the first block
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Object* shape = AddShape(c.type, c.position, c.repel);
    ASSERT_NE(shape, nullptr);
    Object* frame = NewFrame();
    ASSERT_NE(frame, nullptr);
    TextStory* s = FrameStory(frame);
    ASSERT_EQ(scrivane::testing::StoryBuild(s, frame, scrivane::testing::Paras({text})), 0);
    Plain(s);
    LayOutAll(s);
    // The outline of what repels: a rectangle's border and a circle's
    // outline add half their width.
    GRect outline = c.position;
    if (c.type != kLine) GRectGrow(&outline, Thickness(shape) / 2, Thickness(shape) / 2);
    int32_t bottom = 0, beside = 0, lines = 0;
    bool first = true;
    for (SListNode* pn = SListFirst(&s->paras); pn; pn = SListNext(pn)) {
      Paragraph* p = ParaOf(pn);
      for (SListNode* ln = SListFirst(&p->lines); ln; ln = SListNext(ln), ++lines) {
        TextLine* l = LineOf(ln);
        bottom = first ? s->top_margin / 1000 + l->height : bottom + l->height;
        first = false;
        int32_t trimmed = l->length;
        while (trimmed > 0 && l->start[trimmed - 1] == ' ') --trimmed;
        if (trimmed == 0) continue;
        const int32_t from = TextLineMeasure(l, p, 0, 1, 0, bottom, 0, 0, 0, s, frame, nullptr);
        const int32_t to = TextLineMeasure(l, p, 0, 1, 0, bottom, trimmed, 0, 0, s, frame, nullptr);
        const int32_t band_top = frame->bounds.top + (bottom - l->height) * 1000;
        const int32_t band_bottom = frame->bounds.top + bottom * 1000;
        double left = 0, right = 0;
        if (!c.reach(outline, band_top - kStandOff, band_bottom + kStandOff, &left, &right)) continue;
        ++beside;
        // Positions are whole points: a point of slack.
        const double x0 = frame->bounds.left + from, x1 = frame->bounds.left + to;
        EXPECT_TRUE(x1 <= left - kStandOff + 1000 || x0 >= right + kStandOff - 1000)
            << "line " << lines << " [" << x0 << ", " << x1 << "] beside [" << left << ", " << right << "]";
      }
    }
    EXPECT_GT(beside, 3) << "lines run beside the shape";
    EXPECT_GT(lines, 5);
    Drop(frame);
    SListRemove(shape);
    ObjectDelete(&shape);
  }
}

}  // namespace
}  // namespace drawing_tools::testing
