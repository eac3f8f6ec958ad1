// The shapes saved into the object file and loaded again, through the
// program's host service and the chunk file in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/error_state.h"
#include "core/geometry.h"
#include "core/object_file.h"
#include "platform/plugins/common/plugin_io.h"
#include "platform/plugins/drawing_tools/testing/shape_fixture.h"
#include "wordproc/app/byte_file.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/tag_context.h"
#include "wordproc/app/tag_file.h"
#include "wordproc/objects/selection.h"

namespace drawing_tools::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// Holds every world made by Fresh() in others_, so a test may return early from a failed ASSERT
// and TearDown still frees them. The base fixture's world is the one saved from.
class ShapeFileTest : public ShapeTest {
 protected:
  void TearDown() override {
    for (DocWorld*& w : others_) DocWorldFree(&w);
    ShapeTest::TearDown();
  }

  // Returns a copy of the bytes, as the memory file ends with this call. The checks are EXPECT
  // because gtest's ASSERT macros return without a value and can't stand in a function that
  // returns one.
  Bytes Save(DocWorld* w) {
    scrivane::MemoryByteFile file;
    TagFile handle;
    EXPECT_EQ(scrivane::TagFileBeginWrite(&handle, &file, nullptr), scrivane::kTagOk);
    EXPECT_EQ(KROSaveFile(w, 0, &handle), 0);
    EXPECT_EQ(scrivane::TagFileEndWrite(&handle), 0);
    return file.bytes();
  }

  // Gives 0 only when the form opened, the objects loaded and the form closed. -100 means the
  // bytes did not open or do not start with a form chunk, -101 that the form itself would not
  // open; other values come from the loader or from the close.
  int32_t Load(const Bytes& bytes, DocWorld* w) {
    scrivane::MemoryByteFile file(bytes);
    scrivane::TagContext top;
    if (scrivane::TagOpenRead(&file, &top, nullptr) != scrivane::kTagOk ||
        scrivane::TagReadChunkHeader(&top) != scrivane::kTagForm)
      return -100;
    TagFile handle;
    scrivane::TagFileBeginRead(&handle, &file, &top, nullptr);
    int32_t type = 0, size = 0;
    if (TagFormOpen(&handle, &type, &size)) return -101;
    int32_t unknown = 0;
    const int32_t answer = KROLoadFileEx(w, &handle, &unknown);
    // The form is closed after a failed load too, and the load's error wins over the close's.
    const int32_t closed = TagFormClose(&handle);
    return answer ? answer : closed;
  }

  DocWorld* Fresh() {
    DocWorld* w = nullptr;
    EXPECT_EQ(DocWorldNew(&w, &setup_, record), 0);
    others_.push_back(w);
    return w;
  }

  // Every shape type with values other than its defaults.
  void MakeAll() {
    // Runs from right to left, so a load that sorted the corners would turn the line round and
    // show up in the comparison.
    Object* line = Add(kLine, {200000, 10000, 20000, 90000});
    Set(line, kLineStyleSlot, 3);
    Set(line, kLineStartArrowSlot, 9);
    Set(line, kLineEndArrowSlot, 4);
    Set(line, kLineColourSlot, 0x123456);
    Object* box = Add(kRectangle, {10000, 100000, 90000, 150000});
    // The shadow index goes in through the border attribute's own message function, with value 0;
    // Describe asks for it again with value 3.
    int32_t shadow = 5;
    Attribute* border = plugins::SlotAttribute(box, kSlotBorderStyle);
    ASSERT_EQ(border->def->msgfunc(border, KROMsgAttribValue, &shadow, 0), 0);
    Set(box, kBoxFillSlot, 0x00FF00);
    Object* round = Add(kRoundRect, {100000, 100000, 190000, 150000});
    Set(round, kCornerSlot, 4000);
    Add(kCircle, {10000, 200000, 80000, 270000});
    Object* ellipse = Add(kEllipse, {100000, 200000, 250000, 270000});
    Set(ellipse, kSlotTextRepel, 5);
    Set(ellipse, kSlotStandOff, 9000);
    Object* regular = Add(kRegularPolygon, {300000, 200000, 380000, 280000});
    Set(regular, kSidesSlot, 5);
    // The angle is in 65536ths of a degree, so 15 << 16 is 15 degrees.
    Set(regular, kAngleSlot, 15 << 16);
    Object* curve = Add(kCurve, {10000, 300000, 150000, 320000});
    Set(curve, kCurveThicknessSlot, 1);
    Object* polygon = Add(kPolygon);
    Drag(polygon, {{200000, 300000}, {260000, 300000}, {230000, 360000}});
    Object* freehand = Add(kFreehand);
    Drag(freehand, {{300000, 300000}, {310000, 305000}, {320000, 300000}, {330000, 310000}});
  }

  // Plays the messages of a mouse drag: a start with a null pointer, one change for each point
  // after the first, then the final position. The first point travels as left and top of every
  // rectangle. A path needs two points or more, or the last rectangle stays zero.
  static void Drag(Object* o, const std::vector<GPoint>& path) {
    ASSERT_EQ(plugins::SendObject(o, KROMsgInitSlot, nullptr, 0), 0);
    GRect last{};
    for (size_t i = 1; i < path.size(); ++i) {
      last = {path[0].x, path[0].y, path[i].x, path[i].y};
      // The message gets a copy it may write to; last must stay as it was for the closing message.
      GRect r = last;
      plugins::SendObject(o, KROMsgChanging, &r, -1);
    }
    ASSERT_EQ(plugins::SendObject(o, KROMsgSetPosition, &last, 2), 0);
  }

  // Walks page 0 in list order, which lets two worlds be compared position by position. The cast
  // needs the list node to sit at the start of Object.
  static std::vector<Object*> Objects(DocWorld* w) {
    std::vector<Object*> out;
    for (SListNode* n = SListFirst(&w->pages[0]->objects); n; n = SListNext(n)) {
      auto* o = reinterpret_cast<Object*>(n);
      if (o->def->id != KROFourCC("QMTF")) out.push_back(o);
    }
    return out;
  }

  // The slots' values and the private data that the type keeps.
  static std::string Describe(const Object* o) {
    // Turns a shape into one line of text, so that a mismatch prints readably. A slot without an
    // attribute shows as -99999.
    std::string out = o->def->name;
    for (int32_t slot = 0; slot < o->def->attribcount; ++slot) {
      Attribute* a = plugins::SlotAttribute(o, slot);
      out += " " + std::to_string(a ? Get(o, slot) : -99999);
      if (a && slot == kSlotBorderStyle && o->def->id == kRectangle) {
        int32_t index = -1;
        a->def->msgfunc(a, KROMsgAttribValue, &index, 3);
        out += "/" + std::to_string(index);
      }
    }
    const ShapeData* d = Data(o);
    if (o->def->id == kCurve)
      out += " control " + std::to_string(d->control_x) + "," + std::to_string(d->control_y);
    // These are the points mapped into the shape's position, not the stored ones, so a wrong frame
    // or a wrong position also makes a difference. Shapes without a point list add nothing.
    for (const GPoint& p : ListPoints(o)) out += " (" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
    return out;
  }

  PageSetup setup_ = Setup(1, 0);
  std::vector<DocWorld*> others_;
};

TEST_F(ShapeFileTest, EveryTypeComesBackWithItsAttributesAndPoints) {
  MakeAll();
  const Bytes file = Save(world);
  {
    std::ofstream out(std::string(KRO_TEST_OUTPUT) + "/all_shapes.krod", std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  DocWorld* loaded = Fresh();
  ASSERT_EQ(Load(file, loaded), 0);
  std::vector<std::string> before, after;
  for (Object* o : Objects(world)) before.push_back(Describe(o));
  for (Object* o : Objects(loaded)) after.push_back(Describe(o));
  // One for each Add in MakeAll. Without this check two empty lists would compare as equal.
  ASSERT_EQ(before.size(), 9u);
  EXPECT_EQ(after, before);
  // Saving the loaded world gives the same bytes.
  EXPECT_EQ(Save(loaded), file);
  // The loaded shapes have their drawn bounds.
  for (Object* o : Objects(loaded)) {
    GRect drawn = DrawnBounds(o);
    // A rectangle's bounds message goes to the core's default instead of DrawnBounds, so the two
    // need not agree.
    if (o->def->id != kRectangle) {
      EXPECT_TRUE(GRectEqual(&o->bounds, &drawn)) << o->def->name;
    }
  }
}

TEST_F(ShapeFileTest, ASmallFileEqualsTheGoldenFile) {
  Object* line = Add(kLine, {10000, 20000, 30000, 40000});
  Set(line, kLineEndArrowSlot, 5);
  Object* polygon = Add(kPolygon);
  Drag(polygon, {{50000, 50000}, {90000, 50000}, {70000, 80000}});
  const Bytes file = Save(world);
  {
    // Written before the comparison, so the new bytes are on disk when they differ from the golden
    // file.
    std::ofstream out(std::string(KRO_TEST_OUTPUT) + "/shapes.krod", std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  std::ifstream in(std::string(KRO_TEST_DATA) + "/shapes.krod", std::ios::binary);
  ASSERT_TRUE(in.good());
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const Bytes golden((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(file, golden);
}

// The point chunk's count word, found by its id.
size_t CountAt(const Bytes& file) {
  // Twelve bytes must remain: the id, the four bytes after it and the count. A match gives an
  // index of at least 8, which leaves 0 free to mean not found.
  for (size_t i = 0; i + 12 <= file.size(); ++i)
    if (std::memcmp(&file[i], "PNTS", 4) == 0) return i + 8;
  return 0;
}

TEST_F(ShapeFileTest, BadPointCountsAreRejectedWithoutLeaks) {
  Object* polygon = Add(kPolygon);
  Drag(polygon, {{50000, 50000}, {90000, 50000}, {70000, 80000}});
  const Bytes file = Save(world);
  const size_t at = CountAt(file);
  ASSERT_NE(at, 0u);
  // The polygon is dragged through three points, so a count of 4 asks for one more than the chunk
  // should hold, while 2 is a shorter list that still loads.
  struct Case {
    const char* name;
    uint32_t count;
    bool loads;
  } cases[] = {
      {"above 65535", 70000, false},
      {"beyond the chunk", 4, false},
      {"negative", 0x80000000u, false},
      {"fewer than three", 2, true},
  };
  for (const Case& c : cases) {
    Bytes bad = file;
    // The count is stored high byte first: 70000 is 0x00011170 and becomes 00 01 11 70.
    bad[at] = static_cast<uint8_t>(c.count >> 24);
    bad[at + 1] = static_cast<uint8_t>(c.count >> 16);
    bad[at + 2] = static_cast<uint8_t>(c.count >> 8);
    bad[at + 3] = static_cast<uint8_t>(c.count);
    DocWorld* loaded = Fresh();
    // Drops the error left by the rejected case before, so each case starts clean.
    ErrClear();
    EXPECT_EQ(Load(bad, loaded) == 0, c.loads) << c.name;
    if (c.loads) {
      std::vector<Object*> objects = Objects(loaded);
      ASSERT_EQ(objects.size(), 1u);
      EXPECT_EQ(Data(objects[0])->count, 2);
      // The answer is ignored; the hit test only has to get through with two points, too few for
      // an area. HitPoint then measures the distance to the edges alone.
      KROHitRecord hit{70000, 60000, 750, 750, 0, 0, 0, 0, 0};
      plugins::SendObject(objects[0], KROMsgHitTest, &hit, 0);
    }
  }
}

}  // namespace
}  // namespace drawing_tools::testing
