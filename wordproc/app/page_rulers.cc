/*
 * Paints the page view's rulers, with ticks, labels and tab or indent markers, and keeps the
 * marker list they show. An object hands in its markers first; they are copied into the document
 * record and drawn at the next paint, if their page is in the first visible row. Painting takes
 * the layout's paint DC, draws the vertical ruler straight into it and the horizontal one through
 * a bitmap kept in the record, then paints the corner and updates the scroll bars. Positions come
 * from the page placement functions, so ticks follow the zoom and scroll position.
 */
#include "wordproc/app/page_rulers.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/region.h"
#include "platform/gdi/system_values.h"
#include "platform/gdi/window.h"
#include "wordproc/app/page_place.h"
#include "wordproc/app/page_scroll.h"
#include "wordproc/objects/host_calls.h"
#include "wordproc/res/ruler_icons.h"

namespace {

// One ruler unit: tick step (units), the class of each tick of a pattern
// (one label per pattern), tick lengths for classes 1-3 and the label step.
struct RulerUnit {
  int32_t step;
  int32_t ticks;
  // Only the first `ticks` entries are used. Each is a class from 1 to 3, and class c takes
  // lengths[c - 1]; a 0 within that range would index before the array.
  int32_t pattern[12];
  int32_t lengths[3];
  int32_t label_step;
};

// Step times ticks is the distance between labels: 8 x 9000 = 72000 units, one inch, labelled 1,
// 2, 3.
constexpr RulerUnit kInches = {9000, 8, {3, 1, 2, 1, 3, 1, 2, 1}, {3, 4, 6}, 1};
// A millimetre is 72000 / 25.4 = 2834.6 units, rounded to 2835, so labels stand 28350 units apart.
constexpr RulerUnit kCentimetres = {2835, 10, {3, 1, 1, 1, 1, 2, 1, 1, 1, 1}, {2, 4, 6}, 1};
constexpr RulerUnit kPicas = {12000, 6, {3, 1, 2, 1, 2, 1}, {3, 4, 6}, 6};
// A point is 1000 units, so ticks are 6 points apart and 12 of them make the 72 that each label
// adds.
constexpr RulerUnit kPoints = {6000, 12, {3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {3, 4, 6}, 72};
constexpr RulerUnit kMillimetres = {2835, 10, {3, 1, 1, 1, 1, 2, 1, 1, 1, 1}, {2, 4, 6}, 10};

// Any value above 3 falls back to millimetres, so an unknown setting still gives a usable ruler.
const RulerUnit& UnitOf(uint8_t value) {
  switch (value) {
    case 0:
      return kInches;
    case 1:
      return kCentimetres;
    case 2:
      return kPicas;
    case 3:
      return kPoints;
    default:
      return kMillimetres;
  }
}

// How a marker is drawn: its icon and where its top-left lies from (x, the
// ruler's middle).
struct MarkStyle {
  int32_t kind;
  int icon;
  // The left indent sits 6 pixels below the first-line indent, so both stay visible when they
  // share an x.
  int32_t dx, dy;
};

constexpr MarkStyle kMarkStyles[] = {
    {kMarkLeftIndent, scrivane::res::kIconLeftIndent, 0, 6},
    {kMarkFirstIndent, scrivane::res::kIconFirstLineIndent, 0, 0},
    {kMarkRightIndent, scrivane::res::kIconRightEdge, -6, 0},
    {kMarkImplicitTab, scrivane::res::kIconDefaultTab, -1, 0},
    {kMarkLeftTab, scrivane::res::kIconLeftTab, -3, 0},
    {kMarkRightTab, scrivane::res::kIconRightTab, -3, 0},
    {kMarkCentreTab, scrivane::res::kIconCentreTab, -3, 0},
    {kMarkDecimalTab, scrivane::res::kIconDecimalTab, -3, 0},
};
constexpr int32_t kGapBarWidth = 2;
constexpr int32_t kGapBarHeight = 11;
// Labels: 2 pixels right of (or below) their tick.
constexpr int32_t kLabelGap = 2;
// Longest run of ticks on one page (a bound for absurd page sizes).
constexpr int32_t kMaxTicks = 100000;

void Fill(gdi::Dc& dc, int32_t l, int32_t t, int32_t r, int32_t b, gdi::Colour colour) {
  dc.FillRect({l, t, r, b}, gdi::Brush::Solid(colour));
}

void Label(gdi::Dc& dc, int32_t x, int32_t y, int32_t value) {
  // 16 bytes hold any 32-bit value: at most 11 characters with the sign, plus the terminator.
  char text[16];
  std::snprintf(text, sizeof(text), "%d", value);
  dc.TextOut({x, y}, text);
}

// Must run between SaveDC and RestoreDC, which undo these settings. The transparent background
// keeps a label from wiping out ticks beneath it.
void PrepareText(gdi::Dc& dc) {
  dc.SelectFont(gdi::RulerFont(dc.GetDeviceCaps(gdi::DeviceCap::kLogPixelsY)));
  dc.SetBkMode(gdi::BkMode::kTransparent);
  dc.SetTextColor(gdi::kBlack);
  dc.SetTextAlign(gdi::TextAlign::kTop);
}

void DrawVertical(DocRecord* doc, PageLayout* layout, gdi::Dc& dc, const gdi::Rect& update) {
  const int32_t width = layout->ruler_width;
  // visible_bottom is the last visible pixel row, while rectangles exclude their bottom, hence the
  // + 1.
  const gdi::Rect strip{0, layout->visible_top, width, layout->visible_bottom + 1};
  const gdi::Rect area{std::max(strip.left, update.left), std::max(strip.top, update.top),
                       std::min(strip.right, update.right), std::min(strip.bottom, update.bottom)};
  if (area.IsEmpty()) return;
  const gdi::Colour face = gdi::GetSysColour(gdi::SystemColour::kInactiveBorder);
  dc.SaveDC();
  dc.IntersectClipRect(area);
  Fill(dc, 0, strip.top, width, strip.bottom, face);
  Fill(dc, width - 1, strip.top, width, strip.bottom, gdi::kBlack);
  Fill(dc, 0, strip.top, 1, strip.bottom, gdi::kWhite);
  Fill(dc, 0, strip.top, width - 1, strip.top + 1, gdi::kWhite);
  Fill(dc, 0, strip.bottom - 1, width, strip.bottom, gdi::kBlack);
  PrepareText(dc);
  const RulerUnit& unit = UnitOf(doc->ruler_unit);
  const int32_t uy = std::max(layout->units_per_pixel_y, 1);
  const int32_t across = ViewPagesAcross(doc);
  int32_t y = 0;
  // first_visible_row holds a slot, not a row number, so it goes to ViewPlaceSlot as it is and is
  // divided by the pages across to get the row.
  ViewPlaceSlot(layout->first_visible_row, nullptr, &y, nullptr, nullptr, layout, doc);
  // Rows are a page height plus one inch apart: an A4 page at 100 % and 96 ppi gives 1124 + 96 =
  // 1220 pixels.
  const int32_t pitch = layout->page_height + layout->ppi_y;
  for (int32_t row = layout->first_visible_row / across;
       row < ViewRowCount(doc) && y <= layout->visible_bottom; ++row, y += pitch) {
    for (int32_t n = 0; n < kMaxTicks && int64_t{n} * unit.step < doc->page_height; ++n) {
      // Each tick is worked out from n, not by adding a rounded step, so truncation doesn't build
      // up. In centimetres at 750 units per pixel, tick 10 lies at 28350 / 750 = 37; adding a
      // truncated 3 each time would give 30. The product is 64-bit to avoid overflow.
      const int32_t ty = y + static_cast<int32_t>(int64_t{n} * unit.step / uy);
      if (ty > layout->visible_bottom) break;
      const int32_t length = unit.lengths[unit.pattern[n % unit.ticks] - 1];
      Fill(dc, width - 1 - length, ty, width - 1, ty + 1, gdi::kBlack);
      Fill(dc, width - 1 - length, ty + 1, width - 1, ty + 2, gdi::kWhite);
      if (n % unit.ticks == 0) Label(dc, kLabelGap, ty + kLabelGap, n / unit.ticks * unit.label_step);
    }
  }
  dc.RestoreDC(-1);
}

void DrawMarkers(DocRecord* doc, PageLayout* layout, gdi::Dc& dc, int32_t middle, gdi::Colour face) {
  if (!doc->ruler_frame) return;
  // Sent before the page and marks are read, so whatever the frame changes while handling it is
  // already in this drawing.
  scrivane::objects::SendObject(doc->ruler_frame, kMsgRulerRefresh, nullptr, 0);
  const int32_t page = doc->ruler_page;
  if (page < 0 || page >= doc->page_count) return;
  const int32_t across = ViewPagesAcross(doc);
  const int32_t slot = ViewPageIndexToSlot(doc, page);
  // The ruler measures only the first visible row, so markers for a page in another row are left
  // out. With two across, slots 2 and 3 are both row 1.
  if (slot / across != layout->first_visible_row / across) return;  // not in the ruler's row
  int32_t x0 = 0;
  ViewPlacePage(page, &x0, nullptr, nullptr, nullptr, layout, doc);
  int32_t spread = 0, side = 0;
  PageIndexToSpread(doc, page, &spread, &side);
  const int32_t ux = std::max(layout->units_per_pixel_x, 1);
  // Marks on a right page count from the left edge of the spread, but x0 is the page's own edge. A
  // mark at 595440 + 72000 on A4 becomes 72000, or 96 pixels from x0 at 750 units per pixel.
  const int64_t base = doc->facing_pages && side == 1 ? doc->page_width : 0;
  for (int32_t i = 0; i < kRulerMarkPairs && doc->ruler_marks[2 * i] != kMarkEnd; ++i) {
    const int32_t kind = doc->ruler_marks[2 * i];
    const int32_t x = x0 + static_cast<int32_t>((doc->ruler_marks[2 * i + 1] - base) / ux);
    if (kind == kMarkGapEdge) {
      Fill(dc, x, middle, x + kGapBarWidth, middle + kGapBarHeight, gdi::kBlack);
      continue;
    }
    // A kind without an entry in the table draws nothing.
    for (const MarkStyle& style : kMarkStyles)
      if (style.kind == kind)
        scrivane::res::RulerIconDraw(dc, style.icon, x + style.dx, middle + style.dy, face);
  }
}

void DrawHorizontal(DocRecord* doc, PageLayout* layout, gdi::Dc& window_dc, const gdi::Rect& update) {
  const int32_t height = layout->ruler_height;
  const int32_t left = layout->visible_left;
  const int32_t right = layout->visible_left + layout->visible_width;  // exclusive
  const gdi::Rect strip{left, 0, right, height};
  if (std::max(strip.left, update.left) >= std::min(strip.right, update.right) ||
      std::max(strip.top, update.top) >= std::min(strip.bottom, update.bottom))
    return;
  // Drawn through the off-screen bitmap, in window coordinates.
  const int32_t width = right;
  // The bitmap uses window coordinates from x 0, so it must reach `right`, not just the strip's
  // own width.
  gdi::Dc* dc = nullptr;
  if (!doc->offscreen_dc) {
    std::unique_ptr<gdi::Dc> made = gdi::Dc::CreateMemory(&window_dc);
    doc->offscreen_dc = made.release();
  }
  if (doc->offscreen_dc &&
      (!doc->offscreen_exists || doc->offscreen_width < width || doc->offscreen_height < height)) {
    // Taking the larger of old and new in both directions means growing one never shrinks the
    // other, so later paints can reuse the bitmap.
    std::unique_ptr<gdi::Bitmap> bitmap =
        gdi::Bitmap::Create(std::max(width, doc->offscreen_width), std::max(height, doc->offscreen_height));
    if (bitmap) {
      // The new bitmap is selected first, because a bitmap must not be deleted while a DC still
      // holds it. Later replacements free the previous one here; the first time, it is the one the
      // DC came with, so it is kept in the record instead.
      gdi::Bitmap* previous = doc->offscreen_dc->SelectBitmap(bitmap.get());
      if (doc->offscreen_exists) {
        std::unique_ptr<gdi::Bitmap> old(previous);
      } else {
        doc->replaced_bitmap = previous;
      }
      doc->offscreen_bitmap = bitmap.release();
      doc->offscreen_width = doc->offscreen_bitmap->width();
      doc->offscreen_height = doc->offscreen_bitmap->height();
      doc->offscreen_exists = 1;
    }
  }
  // Without a DC or bitmap the ruler is drawn directly into the window, clipped to the strip.
  const bool offscreen = doc->offscreen_dc && doc->offscreen_exists;
  dc = offscreen ? doc->offscreen_dc : &window_dc;
  dc->SaveDC();
  dc->SelectClipRgn(nullptr);
  if (!offscreen) dc->IntersectClipRect(strip);
  const gdi::Colour face = gdi::GetSysColour(gdi::SystemColour::kInactiveBorder);
  Fill(*dc, left, 0, right, height, face);
  Fill(*dc, left, 0, right, 1, gdi::kWhite);
  Fill(*dc, left, height - 1, right, height, gdi::kBlack);
  PrepareText(*dc);
  const int32_t middle = height / 2;
  const RulerUnit& unit = UnitOf(doc->ruler_unit);
  const int32_t across = ViewPagesAcross(doc);
  const int32_t ux = std::max(layout->units_per_pixel_x, 1);
  // Rounds down to the first slot of the row: with two across, slot 3 gives 2.
  const int32_t first = layout->first_visible_row / across * across;
  for (int32_t column = 0; column < across; ++column) {
    const int32_t index = ViewSlotToPageIndex(doc, first + column);
    // Skips rather than stops, because an empty left side in the first column can be followed by a
    // page in the second.
    if (index < 0) continue;
    int32_t x = 0;
    ViewPlaceSlot(first + column, &x, nullptr, nullptr, nullptr, layout, doc);
    if (x > right) break;
    Fill(*dc, x, middle, x + layout->page_width, middle + 1, gdi::kBlack);
    Fill(*dc, x, middle + 1, x + layout->page_width, middle + 2, gdi::kWhite);
    for (int32_t n = 0; n < kMaxTicks && int64_t{n} * unit.step < doc->page_width; ++n) {
      const int32_t tx = x + static_cast<int32_t>(int64_t{n} * unit.step / ux);
      if (tx > right) break;
      const int32_t length = unit.lengths[unit.pattern[n % unit.ticks] - 1];
      Fill(*dc, tx, middle - length, tx + 1, middle, gdi::kBlack);
      Fill(*dc, tx + 1, middle - length, tx + 2, middle, gdi::kWhite);
      if (n % unit.ticks == 0) Label(*dc, tx + kLabelGap, -1, n / unit.ticks * unit.label_step);
    }
  }
  // The side borders are drawn again because lines and ticks of a page scrolled partly out of view
  // can run over them.
  Fill(*dc, left, 0, left + 1, height, gdi::kWhite);
  Fill(*dc, right - 1, 0, right, height, gdi::kBlack);
  DrawMarkers(doc, layout, *dc, middle, face);
  dc->RestoreDC(-1);
  // The whole strip is copied, which is why all of it is redrawn even for a small update.
  if (offscreen) window_dc.BitBlt(strip, *doc->offscreen_dc, {strip.left, strip.top}, gdi::Rop::kSrcCopy);
}

}  // namespace

// The list is pairs of kind and position in units, ended by kMarkEnd. It is copied, so the caller
// may drop it afterwards, but `source` is kept as a plain pointer that later paints send messages
// to, so it must outlive its use there. Nothing is stored when no document is found.
void ViewSetRulerTabs(Object* source, const int32_t* list) {
  auto* world = static_cast<DocWorld*>(source->document ? source->document : source->owner);
  DocRecord* doc = world ? world->owner : nullptr;
  if (!doc) return;
  int32_t i = 0;
  for (; i < kRulerMarkPairs && list[2 * i] != kMarkEnd; ++i) {
    doc->ruler_marks[2 * i] = list[2 * i];
    doc->ruler_marks[2 * i + 1] = list[2 * i + 1];
  }
  doc->ruler_marks[2 * i] = kMarkEnd;
  doc->ruler_frame = source;
  doc->ruler_page = source->page;
}

void ViewInvalidateHRuler(DocRecord* doc) {
  PageLayout* layout = doc->host.layout;
  if (!layout || !layout->view || layout->ruler_height <= 0) return;
  // Starts at window x 0 instead of visible_left, so the area left of the pages is repainted too.
  const gdi::Rect strip{0, 0, layout->visible_left + layout->visible_width, layout->ruler_height};
  layout->view->Invalidate(&strip);
}

void ViewDrawRulers(DocRecord* doc, PageLayout* layout, int32_t left, int32_t top, int32_t right,
                    int32_t bottom) {
  gdi::Dc* dc = layout->paint_dc;
  if (dc) {
    const gdi::Rect update{left, top, right, bottom};
    const bool vertical = doc->vertical_ruler && layout->ruler_width > 0;
    const bool horizontal = doc->horizontal_ruler && layout->ruler_height > 0;
    if (vertical) DrawVertical(doc, layout, *dc, update);
    if (horizontal) DrawHorizontal(doc, layout, *dc, update);
    // Painted last so that the corner covers anything the two rulers drew there.
    if (vertical && horizontal) {
      const int32_t w = layout->ruler_width, h = layout->ruler_height;
      Fill(*dc, 0, 0, w, h, gdi::GetSysColour(gdi::SystemColour::kInactiveBorder));
      Fill(*dc, 0, 0, w, 1, gdi::kWhite);
      Fill(*dc, 0, 0, 1, h, gdi::kWhite);
      Fill(*dc, w - 1, 0, w, h, gdi::kBlack);
      Fill(*dc, 0, h - 1, w, h, gdi::kBlack);
    }
  }
  // Runs even without a paint DC, when no ruler is drawn.
  ViewUpdateScrollBars(layout, doc);
}
