/*
 * Puts a document page around the shapes under test and gives tests short ways to make, change,
 * locate and print them. SetUp installs the services and commands before it makes the world, and
 * TearDown undoes this backwards once the shapes are gone. Add links a new shape into the first
 * page's list and also keeps it in the shapes vector that TearDown walks, so a test that deletes a
 * shape itself must take it out of both. Set goes through AttributeChange, while Poke writes the
 * stored bytes directly.
 */
#include "platform/plugins/drawing_tools/testing/shape_fixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/gdraw.h"
#include "core/variables.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/testing/ppm.h"
#include "platform/plugins/common/plugin_io.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/host_service.h"
#include "wordproc/app/page_place.h"
#include "wordproc/app/program_commands.h"
#include "wordproc/objects/page_objects.h"
#include "wordproc/objects/selection.h"

namespace drawing_tools::testing {

void ShapeTest::SetUp() {
  PageViewTest::SetUp();
  previous_host_ = KROSetVariable(KROV_HOSTSERVICE, reinterpret_cast<intptr_t>(&scrivane::HostServiceFunc));
  previous_view_ = KROSetVariable(KROV_VIEWSERVICE, reinterpret_cast<intptr_t>(&scrivane::ViewServiceFunc));
  scrivane::ProgramListsSet(nullptr, 0);
  ASSERT_EQ(scrivane::ProgramCommandsRegister(), 0);
  ASSERT_EQ(DrawingToolsRegister(), 0);
  world = MakeWorld(Setup(1, 0));
  ASSERT_NE(world, nullptr);
  Pages(1);
}

void ShapeTest::TearDown() {
  // The loop variable is a copy, so ObjectDelete clears that copy and the vector holds stale
  // pointers until it is emptied below. The shapes go before the world, because they are linked
  // into its page list.
  for (Object* o : shapes) {
    ObjectSetSelected(o, kSelectNone);
    SListRemove(o);
    ObjectDelete(&o);
  }
  shapes.clear();
  DocWorldFree(&record->world);
  DrawingToolsUnregister();
  scrivane::ProgramCommandsUnregister();
  KROSetVariable(KROV_VIEWSERVICE, previous_view_);
  KROSetVariable(KROV_HOSTSERVICE, previous_host_);
  PageViewTest::TearDown();
}

Object* ShapeTest::Add(uint32_t type) {
  Object* o = nullptr;
  EXPECT_EQ(ObjectNew(&o, type, 1), 0);
  if (!o) return nullptr;
  o->owner = o->document = world;
  o->page = 0;
  SListAddAfter(o, &world->pages[0]->objects);
  shapes.push_back(o);
  return o;
}

// The message takes a writable pointer, so it gets a copy of the rectangle. For a line the four
// numbers are start and end, and right may be less than left.
Object* ShapeTest::Add(uint32_t type, const GRect& r) {
  Object* o = Add(type);
  if (!o) return nullptr;
  GRect copy = r;
  EXPECT_EQ(plugins::SendObject(o, KROMsgSetPosition, &copy, 2), 0);
  return o;
}

void ShapeTest::Set(Object* o, int32_t slot, int32_t value) {
  Attribute* a = plugins::SlotAttribute(o, slot);
  ASSERT_NE(a, nullptr) << slot;
  // Sized for slots of one or four bytes; a one-byte slot keeps just the low byte of the value.
  unsigned char buffer[8] = {};
  if (a->def->datasize == 1) {
    buffer[0] = static_cast<unsigned char>(value);
  } else {
    std::memcpy(buffer, &value, 4);
  }
  const int32_t err = AttributeChange(a, buffer, nullptr);
  EXPECT_EQ(err, 0) << slot;
}

void ShapeTest::Poke(Object* o, int32_t slot, int32_t value) {
  Attribute* a = plugins::SlotAttribute(o, slot);
  if (!a) return;
  if (a->def->datasize == 1) {
    a->value[0] = static_cast<unsigned char>(value);
  } else {
    std::memcpy(a->value, &value, 4);
  }
}

int32_t ShapeTest::Get(const Object* o, int32_t slot) { return plugins::SlotValue(o, slot); }

int ShapeTest::PixelX(int32_t x) const {
  int32_t px = 0, py = 0;
  ::ViewPlacePage(0, &px, &py, nullptr, nullptr, const_cast<PageLayout*>(&layout), record);
  const int32_t s = layout.units_per_pixel_x;
  // An exact half goes down: with 750 units to a pixel, 375 gives 749 / 750 = 0 and 376 gives 750
  // / 750 = 1. The 64-bit sum cannot overflow.
  return px + static_cast<int>((int64_t(x) + (s >> 1) - 1) / s);
}

int ShapeTest::PixelY(int32_t y) const {
  int32_t px = 0, py = 0;
  ::ViewPlacePage(0, &px, &py, nullptr, nullptr, const_cast<PageLayout*>(&layout), record);
  const int32_t s = layout.units_per_pixel_y;
  return py + static_cast<int>((int64_t(y) + (s >> 1) - 1) / s);
}

bool ShapeTest::PrintedPage(const std::string& stem, int* width, int* height,
                            std::vector<unsigned char>* rgb) {
  const std::string pdf = stem + ".pdf";
  constexpr int kDpi = 600;
  // 72000 units to the inch over 600 dots gives 120 units a pixel, so the page becomes 4962 by
  // 7027 pixels.
  const int32_t upp = 72000 / kDpi;
  std::unique_ptr<gdi::Dc> dc = gdi::Dc::CreatePdf(pdf, 595440 / upp, 843336 / upp, kDpi);
  if (dc == nullptr) {
    ADD_FAILURE() << "no PDF surface for " << pdf;
    return false;
  }
  GInfo g;
  std::memset(&g, 0, sizeof g);
  g.dc = dc.get();
  g.pixel_x = g.pixel_y = upp;
  g.clip_right = g.clip_bottom = INT32_MAX / 2;
  g.clip_left = g.clip_top = INT32_MIN / 2;
  g.reserved1 = 1;
  g.kind = 1;
  g.world = world;  // the document fonts text is drawn in
  g.draw_mode = kGDrawModeCopy;
  g.dash = kGDashSolid;
  GSetPenThickness(&g, 1);
  KRODrawRecord print{&g, {0, 0, 595440, 843336}, 0};
  if (PageDrawObjects(world, &print) != 0) {
    ADD_FAILURE() << "the page objects did not print";
    return false;
  }
  if (!dc->Finish()) {
    ADD_FAILURE() << "the PDF did not finish";
    return false;
  }
  // The handle g still holds this pointer, so it must not be drawn with from here on.
  dc.reset();
  if (std::system(("pdftoppm -r 96 -f 1 -l 1 '" + pdf + "' '" + stem + "'").c_str()) != 0) {
    ADD_FAILURE() << "pdftoppm failed on " << pdf;
    return false;
  }
  if (!gdi::testing::ReadPpm(stem + "-1.ppm", width, height, rgb)) {
    ADD_FAILURE() << "no page image from " << pdf;
    return false;
  }
  return true;
}

}  // namespace drawing_tools::testing
