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

// A laid-out line's box on the page.
struct Box {
  double left, top, right, bottom;
};

// How near the shape's outline comes to the box (0 when they meet).
using Distance = double (*)(const GRect& shape, const Box& box);

struct FlowCase {
  const char* name;
  uint32_t type;
  GRect position;
  int32_t repel;  // 2: text beside it; 6: beside its contour
  Distance distance;
};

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

  void CheckFlow(const FlowCase* cases, int count);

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

double Gap(double a0, double a1, double b0, double b1) { return std::max({0.0, b0 - a1, a0 - b1}); }

double PointToBox(double x, double y, const Box& b) {
  return std::hypot(Gap(x, x, b.left, b.right), Gap(y, y, b.top, b.bottom));
}

double BoxDistance(const GRect& r, const Box& b) {
  return std::hypot(Gap(r.left, r.right, b.left, b.right), Gap(r.top, r.bottom, b.top, b.bottom));
}

double CircleDistance(const GRect& r, const Box& b) {
  const double radius = (r.right - r.left) / 2.0;
  return std::max(0.0, PointToBox(r.left + radius, r.top + radius, b) - radius);
}

double PointToSegment(double x, double y, double x0, double y0, double x1, double y1) {
  const double dx = x1 - x0, dy = y1 - y0;
  const double t = std::clamp(((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(x - (x0 + t * dx), y - (y0 + t * dy));
}

// r holds the line's start (left, top) and end (right, bottom).
double LineDistance(const GRect& r, const Box& b) {
  const double x0 = r.left, y0 = r.top, x1 = r.right, y1 = r.bottom;
  // The segment crosses the box when the box's corners lie on both sides.
  const auto side = [&](double x, double y) { return (x1 - x0) * (y - y0) - (y1 - y0) * (x - x0); };
  const double corners[4][2] = {{b.left, b.top}, {b.right, b.top}, {b.left, b.bottom}, {b.right, b.bottom}};
  bool below = false, above = false;
  double nearest = std::min(PointToBox(x0, y0, b), PointToBox(x1, y1, b));
  for (const auto& c : corners) {
    (side(c[0], c[1]) < 0 ? below : above) = true;
    nearest = std::min(nearest, PointToSegment(c[0], c[1], x0, y0, x1, y1));
  }
  const bool spans = std::min(x0, x1) <= b.right && std::max(x0, x1) >= b.left &&
                     std::min(y0, y1) <= b.bottom && std::max(y0, y1) >= b.top;
  return below && above && spans ? 0 : nearest;
}

void TextFlowTest::CheckFlow(const FlowCase* cases, int count) {
  std::string text;
  for (int i = 0; i < 33; ++i) text += "text flows round the shape ";  // within the first block
  for (const FlowCase* it = cases; it != cases + count; ++it) {
    const FlowCase& c = *it;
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
        // Only lines level with the shape and its stand-off count.
        if (band_bottom + kStandOff < std::min(outline.top, outline.bottom) ||
            band_top - kStandOff > std::max(outline.top, outline.bottom))
          continue;
        ++beside;
        // Positions are whole points: a point of slack.
        const Box box{double(frame->bounds.left + from), double(band_top), double(frame->bounds.left + to),
                      double(band_bottom)};
        EXPECT_GE(c.distance(outline, box), kStandOff - 1000)
            << "line " << lines << " [" << box.left << ", " << box.right << "] at " << band_top;
      }
    }
    EXPECT_GT(beside, 3) << "lines run beside the shape";
    EXPECT_GT(lines, 5);
    Drop(frame);
    SListRemove(shape);
    ObjectDelete(&shape);
  }
}

// The shapes stand beside the frame, across its right edge (the frame runs
// from 72000 to 576000): a shape wholly inside the band a line asks about is
// passed over by the view's repel operation.
TEST_F(TextFlowTest, LaidOutLinesKeepTheStandOff) {
  const FlowCase cases[] = {
      {"rectangle", kRectangle, {480000, 110000, 640000, 200000}, 2, BoxDistance},
  };
  CheckFlow(cases, 1);
}

// "Contour right" on shapes with little room on their right: the few lines
// that fit there keep the stand-off from the outline, the others go to the
// shape's left.
TEST_F(TextFlowTest, LaidOutLinesKeepTheStandOffFromContours) {
  const FlowCase cases[] = {
      {"circle", kCircle, {470000, 100000, 630000, 260000}, 6, CircleDistance},
      {"sloping line", kLine, {440000, 90000, 620000, 260000}, 6, LineDistance},
  };
  CheckFlow(cases, 2);
}

}  // namespace
}  // namespace drawing_tools::testing
