#include "core/palette.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/memory.h"
#include "core/testing/object_fixture.h"

namespace {

using kro::testing::kSlotColour;
using kro::testing::ObjectTest;
using kro::testing::TestPage;
using Colours = std::vector<uint32_t>;

class PaletteTest : public ObjectTest {
 protected:
  void TearDown() override {
    for (auto& p : extra_) {
      while (SListNode* n = SListFirst(&p->objects)) {
        auto* o = reinterpret_cast<Object*>(n);
        Drop(o);
      }
    }
    ObjectTest::TearDown();
  }
  // A box on page index with its two colour slots (border colour, colour).
  void AddBox(size_t index, uint32_t border, uint32_t colour, GRect where = {0, 0, 1000, 1000}) {
    while (doc.pages.size() <= index) {
      extra_.push_back(std::make_unique<TestPage>());
      doc.pages.push_back(extra_.back().get());
    }
    Object* o = NewBox(where.left, where.top, where.right - where.left, where.bottom - where.top);
    SListRemove(o);
    SListAddBefore(o, &doc.pages[index]->objects.tail);  // in order
    std::memcpy(o->slots[kSlotBorderColour], &border, 4);
    std::memcpy(o->slots[kSlotColour], &colour, 4);
  }
  Colours Calculate(int32_t first, int32_t last, const GRect* r1, const GRect* r2, int32_t n) {
    uint32_t* out = nullptr;
    EXPECT_EQ(PaletteCalculate(&doc, first, last, r1, r2, n, &out), 0);
    if (!out) return {};
    Colours c(out, out + n);
    void* block = out;
    _MemFree(&block);
    return c;
  }
  std::vector<std::unique_ptr<TestPage>> extra_;
};

TEST_F(PaletteTest, OnePageGetsEveryEntryAndTheRestStaysZero) {
  AddBox(0, 0x10, 0x20);
  AddBox(0, 0x30, 0x20);  // its colour is already there
  EXPECT_EQ(Calculate(0, 0, nullptr, nullptr, 5), (Colours{0x20, 0x10, 0x30, 0, 0}));
  EXPECT_EQ(Calculate(0, 0, nullptr, nullptr, 2), (Colours{0x20, 0x10}));
}

TEST_F(PaletteTest, PagesShareTheEntries) {
  AddBox(0, 0x01, 0x02);
  AddBox(1, 0x11, 0x12);
  AddBox(1, 0x13, 0x14);
  AddBox(2, 0x21, 0x22);
  // Share = ceil(6 / 3) = 2 per page: the page between first, then the first
  // and the last page.
  EXPECT_EQ(Calculate(0, 2, nullptr, nullptr, 6), (Colours{0x12, 0x11, 0x02, 0x01, 0x22, 0x21}));
  // The first page limited to a quarter of its area weighs 2 (sqrt of 4):
  // share = ceil(6 / (2 + 1 + 1)) = 2, the first page's budget 4.
  const GRect quarter{0, 0, doc.page_rect.right / 2, doc.page_rect.bottom / 2};
  EXPECT_EQ(Calculate(0, 2, &quarter, nullptr, 6), (Colours{0x12, 0x11, 0x02, 0x01, 0x22, 0x21}));
}

TEST_F(PaletteTest, ARectangleWithoutAreaWeighsNothing) {
  AddBox(0, 0x01, 0x02);
  AddBox(1, 0x11, 0x12);
  const GRect line{0, 0, 0, 5000};
  EXPECT_EQ(Calculate(0, 1, &line, nullptr, 3), (Colours{0x12, 0x11, 0}));
  doc.page_rect = GRect{0, 0, 0, 0};  // a page of no area: nothing divides by zero
  EXPECT_EQ(Calculate(0, 1, nullptr, nullptr, 3), (Colours{0, 0, 0}));
}

TEST_F(PaletteTest, AllocationFailuresStoreNothing) {
  AddBox(0, 0x01, 0x02);
  for (long n = 1; n <= 2; ++n) {
    uint32_t* out = reinterpret_cast<uint32_t*>(uintptr_t{8});
    kro::MemFailAt(n);
    EXPECT_EQ(PaletteCalculate(&doc, 0, 0, nullptr, nullptr, 4, &out), kErrOutOfMemory);
    kro::MemFailAt(0);
    EXPECT_EQ(out, reinterpret_cast<uint32_t*>(uintptr_t{8}));
  }
}

TEST(PaletteIsEntry, LooksOnlyAtTheFirstCountEntries) {
  const uint32_t colours[] = {5, 6, 7};
  EXPECT_EQ(PaletteIsEntry(colours, 7, 3), 1);
  EXPECT_EQ(PaletteIsEntry(colours, 5, 1), 1);
  EXPECT_EQ(PaletteIsEntry(colours, 7, 2), 0);
  EXPECT_EQ(PaletteIsEntry(colours, 5, 0), 0);
}

}  // namespace
