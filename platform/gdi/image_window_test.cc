/*
 * Exercises the image window's cycle of invalidating, painting and scrolling by reading pixels
 * back, then the palette switch, palette selection and the fixed system values.
 */
#include "platform/gdi/image_window.h"

#include <gtest/gtest.h>

#include "platform/gdi/palette.h"
#include "platform/gdi/system_values.h"

namespace gdi {
namespace {

TEST(ImageWindowTest, PaintsWhatIsInvalidAndScrollingMovesContent) {
  auto window = ImageWindow::Create(100, 80);
  ASSERT_NE(window, nullptr);
  Rect painted{};
  window->set_paint([&](Dc& dc, const Rect& update) {
    painted = update;
    dc.FillRect({0, 0, 100, 80}, Brush::Solid(Rgb(255, 0, 0)));  // clipped to the invalid region
  });
  const Rect area{10, 10, 30, 20};
  window->Invalidate(&area);
  window->UpdateNow();
  EXPECT_EQ(painted, area);
  EXPECT_EQ(window->image().Pixel(10, 10), Rgb(255, 0, 0));
  // The right edge is exclusive: columns 10 to 29 are red and column 30 keeps the white fill from
  // creation.
  EXPECT_EQ(window->image().Pixel(30, 10), kWhite);
  EXPECT_TRUE(window->invalid().IsEmpty());
  // Down by 5 within the top 50 rows: the content moves, the top strip waits.
  window->ScrollContent(0, 5, {0, 0, 100, 50});
  // The red rows 10 to 19 now lie at 15 to 24, and row 10 shows what was at row 5. Only rows 0 to
  // 4 have no source, so they become invalid.
  EXPECT_EQ(window->image().Pixel(10, 15), Rgb(255, 0, 0));
  EXPECT_EQ(window->image().Pixel(10, 10), kWhite);
  EXPECT_EQ(window->invalid().Box(), (Rect{0, 0, 100, 5}));
  window->UpdateNow();
  EXPECT_EQ(painted, (Rect{0, 0, 100, 5}));
  EXPECT_EQ(window->paints(), 2);
  window->SetScrollInfo(ScrollBar::kVertical, {0, 300, 80, 12});
  EXPECT_EQ(window->scroll_info(ScrollBar::kVertical), (ScrollInfo{0, 300, 80, 12}));
}

TEST(ImageWindowTest, PaletteDeviceOnlyUnderTheTestSwitch) {
  auto dc = Dc::CreateImage(4, 4);
  EXPECT_EQ(dc->GetDeviceCaps(DeviceCap::kRasterCaps) & kRasterCapPalette, 0);
  SetPaletteDeviceForTesting(true);
  EXPECT_NE(dc->GetDeviceCaps(DeviceCap::kRasterCaps) & kRasterCapPalette, 0);
  EXPECT_EQ(dc->GetDeviceCaps(DeviceCap::kSizePalette), 256);
  // The switch is global to the process, so it is turned off again before other tests can see it.
  SetPaletteDeviceForTesting(false);
  auto palette = Palette::Create({kBlack, kWhite});
  // Selecting returns the palette selected before: null at first, then the one just put in.
  EXPECT_EQ(dc->SelectPalette(palette.get(), false), nullptr);
  EXPECT_EQ(dc->SelectPalette(nullptr, false), palette.get());
  EXPECT_EQ(Palette::Create({}), nullptr);
  EXPECT_NE(RulerFont(96), nullptr);
  EXPECT_EQ(RulerFont(96), RulerFont(96));
  EXPECT_EQ(GetSysColour(SystemColour::kHighlightText), kWhite);
}

}  // namespace
}  // namespace gdi
