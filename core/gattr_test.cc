/*
 * Exercises the attribute calls, picture records and handle drawing against a DrawingHost, whose
 * image is then read back pixel by pixel. The hosts are built with 100 as first argument, at which
 * 750 internal units make one pixel, so coordinates are written as pixel * 750. Core variables and
 * the allocation failure switch are shared beyond a single test, so each test that changes them
 * puts them back.
 */
#include "core/gattr.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/gdraw_internal.h"
#include "core/gfont.h"
#include "core/variables.h"
#include "core/testing/drawing_host.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/metafile.h"

namespace {

using kro::testing::DrawingHost;

// Sets a core variable for the length of a test.
class ScopedVariable {
 public:
  // The set call hands back the value it replaces, which the destructor writes again. Nested
  // instances unwind in reverse order.
  ScopedVariable(int32_t index, intptr_t value) : index_(index), old_(KROSetVariable(index, value)) {}
  ~ScopedVariable() { KROSetVariable(index_, old_); }

 private:
  int32_t index_;
  intptr_t old_;
};

TEST(GAttrTest, SaveKeepsOneLevelAndRestoreGoesThroughTheSetters) {
  DrawingHost h(100, 10, 10);
  // The scale attribute and 99 have no slot, so they check that such numbers pass through both
  // calls without effect.
  const int32_t list[] = {
      kGAttrPenX, kGAttrPenColour, kGAttrFillColour, kGAttrDrawMode, kGAttrTextStyle, kGAttrScaleA,
      99,         kGAttrEnd};
  GMove(&h.g, 100, 200);
  GSetPenColour(&h.g, 1);
  GSaveAttrs(&h.g, list);
  GMove(&h.g, 300, 400);
  GSetPenColour(&h.g, 2);
  GSetFillColour(&h.g, 3);
  GSaveAttrs(&h.g, list);  // the second save replaces the first
  GMove(&h.g, 0, 0);
  GSetPenColour(&h.g, 9);
  GSetFillColour(&h.g, 9);
  GSetDrawMode(&h.g, kGDrawModeInvert);
  GRestoreAttrs(&h.g, list);
  // 300 comes from the second save; 100 would mean the first one had survived.
  EXPECT_EQ(GGetAttr(&h.g, kGAttrPenX), 300);
  EXPECT_EQ(GGetAttr(&h.g, kGAttrPenY), 0);  // not in the list
  EXPECT_EQ(h.g.pen_colour, 2u);
  EXPECT_EQ(h.g.fill_colour, 3u);
  // No mode was set before the saves, so the host's starting mode replaces the invert.
  EXPECT_EQ(h.g.draw_mode, kGDrawModeCopy);
  // A list that starts with the end mark does nothing.
  const int32_t none[] = {kGAttrEnd};
  // The slot still holds 2 from the earlier save, so a restore that ignored the end mark would
  // show up here.
  GSetPenColour(&h.g, 5);
  GSaveAttrs(&h.g, none);
  GRestoreAttrs(&h.g, none);
  EXPECT_EQ(h.g.pen_colour, 5u);
}

TEST(GAttrTest, AttributesReadByNumber) {
  DrawingHost h(100, 10, 10);
  h.g.origin_x = 999;  // the pen is reported as given, not moved by the origin
  GMove(&h.g, 7, 8);
  for (int32_t n : {kGAttrScaleA, kGAttrScaleB, kGAttrScaleC}) EXPECT_EQ(GGetAttr(&h.g, n), 1);
  EXPECT_EQ(GGetAttr(&h.g, kGAttrPenX), 7);
  EXPECT_EQ(GGetAttr(&h.g, kGAttrPenY), 8);
  // 18 is the gap between the font and kerning numbers.
  EXPECT_EQ(GGetAttr(&h.g, 18), 0);
  EXPECT_EQ(GGetAttr(&h.g, 1234), 0);
  GSetKerning(&h.g, 40);
  GSetTracking(&h.g, -20);
  EXPECT_EQ(GGetAttr(&h.g, kGAttrKerning), 40);
  EXPECT_EQ(GGetAttr(&h.g, kGAttrTracking), -20);
}

TEST(GAttrTest, PushAndPopUseTheCallersBuffer) {
  DrawingHost h(100, 10, 10);
  GFont* font = h.Font("Arial", 12000);
  const int32_t list[] = {kGAttrPenColour, kGAttrFillColour, kGAttrEnd};
  const int32_t with_font[] = {kGAttrFont, kGAttrTextStyle, kGAttrTextFg, kGAttrEnd};
  // Two entries more than the list needs, filled with -7 to reveal a write past the end.
  std::vector<intptr_t> buffer(4, -7);
  GSetPenColour(&h.g, 0x112233);
  GSetFillColour(&h.g, 0x445566);
  GPushAttrs(&h.g, list, buffer.data());
  EXPECT_EQ(buffer, (std::vector<intptr_t>{0x112233, 0x445566, -7, -7}));
  std::vector<intptr_t> outer(3);
  GSetFont(&h.g, font);
  GPushAttrs(&h.g, with_font, outer.data());
  GSetPenColours(&h.g, 0, 0, kGDrawModeCopy);
  GSetFont(&h.g, nullptr);
  GSetTextStyle(&h.g, kGStyleBold);
  // The two lists share no number, so the order of these pops does not matter.
  GPopAttrs(&h.g, list, buffer.data());
  GPopAttrs(&h.g, with_font, outer.data());
  EXPECT_EQ(h.g.pen_colour, 0x112233u);
  EXPECT_EQ(h.g.fill_colour, 0x445566u);
  EXPECT_EQ(h.g.font, font);
  EXPECT_EQ(h.g.text_style, 0);
  // Takes the font out of the handle before it is deleted, so that no dangling pointer stays
  // behind.
  GSetFont(&h.g, nullptr);
  GFontDelete(&font);
}

TEST(GAttrTest, PictureRecordsNewCloneInfoAndDelete) {
  GBitmap* empty = nullptr;
  ASSERT_EQ(GMetafileNew(&empty), 0);
  int32_t info[3];
  GMetafileGetInfo(empty, info);
  EXPECT_EQ(info[0], 200000);
  EXPECT_EQ(info[1], 200000);
  EXPECT_EQ(info[2], 256);
  GMetafileDelete(&empty);
  EXPECT_EQ(empty, nullptr);

  GBitmap* bitmap = nullptr;
  ASSERT_EQ(GBitmapNew(&bitmap), 0);
  auto dib = gdi::Dib::Create(4, 2, 8);
  dib->SetPixel(0, 0, gdi::Rgb(255, 0, 0));
  // Ownership moves to the record here, and GBitmapDelete destroys the picture.
  bitmap->handle = dib.release();
  GBitmap* copy = nullptr;
  ASSERT_EQ(GBitmapClone(bitmap, &copy), 0);
  // Deleting the original first shows that the copy has its own pixels.
  GBitmapDelete(&bitmap);
  int32_t bits[5];
  GBitmapGetInfo(copy, bits);
  EXPECT_EQ(std::vector<int32_t>(bits, bits + 5), (std::vector<int32_t>{4, 2, 8, 4000, 2000}));

  DrawingHost h(100, 40, 40);
  // Covers 20 by 10 pixels, so the 4 by 2 bitmap grows five times each way. Its red pixel fills 0
  // to 4, and 5 is already its white neighbour.
  const GRect r{0, 0, 20 * 750, 10 * 750};
  GDrawBitmap(&h.g, &r, 0, copy);
  EXPECT_EQ(h.image->Pixel(4, 4), gdi::Rgb(255, 0, 0));
  EXPECT_EQ(h.image->Pixel(5, 4), gdi::kWhite);
  // Zero width must draw nothing rather than fail.
  const GRect none{0, 0, 0, 10};
  GDrawBitmap(&h.g, &none, 0, copy);
  GBitmapDelete(&copy);

  gdi::MetafileRecorder recorder({0, 0, 30, 20});
  recorder.dc().FillRect({0, 0, 30, 20}, gdi::Brush::Solid(gdi::Rgb(0, 0, 255)));
  GMetafile* metafile = nullptr;
  ASSERT_EQ(GMetafileNew(&metafile), 0);
  metafile->handle = recorder.Close().release();
  GMetafileGetInfo(metafile, info);
  EXPECT_EQ(info[0], 30000);
  EXPECT_EQ(info[1], 20000);
  EXPECT_EQ(info[2], 0);
  GMetafile* metacopy = nullptr;
  ASSERT_EQ(GMetafileClone(metafile, &metacopy), 0);
  GMetafileDelete(&metafile);
  // Pixels 20 up to but not including 30, which is why 25 is blue and 30 stays white.
  const GRect place{20 * 750, 20 * 750, 30 * 750, 30 * 750};
  GDrawMetafile(&h.g, &place, 0, metacopy);
  EXPECT_EQ(h.image->Pixel(25, 25), gdi::Rgb(0, 0, 255));
  EXPECT_EQ(h.image->Pixel(30, 25), gdi::kWhite);
  GMetafileDelete(&metacopy);
}

TEST(GAttrTest, PictureRecordsReportOutOfMemory) {
  kro::MemFailAt(1);
  // Starts as a non-null value to prove that the failing call itself clears the slot.
  GBitmap* bitmap = reinterpret_cast<GBitmap*>(1);
  EXPECT_EQ(GBitmapNew(&bitmap), kErrOutOfMemory);
  EXPECT_EQ(bitmap, nullptr);
  // Turns the forced failure off again for the tests that follow.
  kro::MemFailAt(0);
}

// The number of separate filled squares on a row.
int Runs(const gdi::Dc& dc, int y, int width) {
  // Counts changes from white to ink, so squares that touch would count as one.
  int runs = 0;
  bool in = false;
  for (int x = 0; x < width; ++x) {
    const bool ink = dc.Pixel(x, y) != gdi::kWhite;
    if (ink && !in) ++runs;
    in = ink;
  }
  return runs;
}

TEST(GAttrTest, HandleSquaresTakeTheirSizeFromVariableSeven) {
  DrawingHost h(100, 60, 60);
  GSetFillColour(&h.g, 0);
  {
    // 3 pixels to each side and 2 up and down, so with the centre the square is 7 by 5.
    ScopedVariable size(kGHandleSizeVariable, 0x0302);
    GDrawHandle(&h.g, 20 * 750, 20 * 750, 0);
  }
  int width = 0, height = 0;
  for (int x = 0; x < 60; ++x) width += h.image->Pixel(x, 20) == gdi::kBlack;
  for (int y = 0; y < 60; ++y) height += h.image->Pixel(20, y) == gdi::kBlack;
  EXPECT_EQ(width, 7);
  EXPECT_EQ(height, 5);
  EXPECT_EQ(h.image->Pixel(17, 18), gdi::kBlack);
  EXPECT_EQ(h.image->Pixel(23, 22), gdi::kBlack);
}

TEST(GAttrTest, RectanglesGetFourHandlesOrEight) {
  for (intptr_t flags : {0, 1}) {
    // A new host for each pass, so handles from the four-handle pass cannot be counted in the
    // next.
    DrawingHost h(100, 100, 100);
    GSetFillColour(&h.g, 0);
    // Just the low two bytes count, giving 5 by 5 squares; the upper ones check that they are
    // masked off.
    ScopedVariable size(kGHandleSizeVariable, 0x02020202);
    ScopedVariable edge(KROV_FLAGS, flags);
    const GRect r{10 * 750, 10 * 750, 81 * 750, 61 * 750};
    GDrawRectHandles(&h.g, &r, 0);
    // Corners at 10 and the last pixel inside (80, 60); middles at 45 and 35.
    EXPECT_EQ(h.image->Pixel(10, 10), gdi::kBlack);
    EXPECT_EQ(h.image->Pixel(80, 60), gdi::kBlack);
    // The corner handle is centred on 80 and reaches two pixels further, so 82 is its last column.
    EXPECT_EQ(h.image->Pixel(82, 62), gdi::kBlack);
    EXPECT_EQ(h.image->Pixel(83, 62), gdi::kWhite);
    // Row 10 crosses the two top corners plus the top middle; row 35 meets nothing but the left
    // and right middles.
    EXPECT_EQ(Runs(*h.image, 10, 100), flags ? 3 : 2);
    EXPECT_EQ(Runs(*h.image, 35, 100), flags ? 2 : 0);
    EXPECT_EQ(h.image->Pixel(45, 60), flags ? gdi::kBlack : gdi::kWhite);
    // Outlined handles leave their middles empty.
    GDrawHandle(&h.g, 50 * 750, 90 * 750, 1);
    EXPECT_EQ(h.image->Pixel(48, 88), gdi::kBlack);
    EXPECT_EQ(h.image->Pixel(50, 90), gdi::kWhite);
  }
}

TEST(GAttrTest, ExportsWithoutEffectAnswerZero) {
  // Null pointers and differing argument counts would crash or change the result if the arguments
  // were used.
  EXPECT_EQ(AttribGroupMsgFunc(nullptr, 3, nullptr, 0), 0);
  EXPECT_EQ(BorderMsgFunc(), 0);
  EXPECT_EQ(GDrawTextJustify(nullptr, "x", 1), 0);
  EXPECT_EQ(GSetFixedTracking(nullptr, 5), 0);
  GSetOrigin(nullptr, 1, 2);
  GSetScale(nullptr);
}

}  // namespace
