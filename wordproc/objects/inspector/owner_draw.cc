/*
 * Paints one combo item in a fixed order: row background, sample, text, then focus frame. The
 * sample's marks are placed from the width W, which follows from the row height, and from the
 * middle row, so they move with the item. No state is kept between calls, and a full drawing saves
 * the context first and restores it at the end. Empty combos and pure focus changes return early
 * with at most a focus frame.
 */
#include "wordproc/objects/inspector/owner_draw.h"

#include <algorithm>

#include "platform/gdi/system_values.h"

namespace scrivane {

using kro::ui::RECT;

namespace {

constexpr gdi::Colour kNoColour = static_cast<gdi::Colour>(-2);
constexpr UINT kNoItem = static_cast<UINT>(-1);

gdi::Rect ToGdi(const RECT& r) { return gdi::Rect{r.left, r.top, r.right, r.bottom}; }

// A black mark, right and bottom edges exclusive.
void Mark(gdi::Dc* dc, int left, int top, int right, int bottom) {
  // Very low rows give inverted bounds: at height 3, W is 3, so a bar from 4 to 3 is left out.
  if (left < right && top < bottom)
    dc->FillRect(gdi::Rect{left, top, right, bottom}, gdi::Brush::Solid(gdi::kBlack));
}

// Rows of a thickness item, by its index (from, to); none for 0.
bool ThicknessRows(int index, int mid, int* top, int* bottom) {
  // Items 1 and 2 share a one-row bar; items 3 to 6 get 2, 3, 5 and 10 rows. With mid at 10, item
  // 4 fills rows 9 to 11.
  switch (index) {
    case 1:
    case 2:
      *top = mid;
      *bottom = mid + 1;
      return true;
    case 3:
      *top = mid - 1;
      *bottom = mid + 1;
      return true;
    case 4:
      *top = mid - 1;
      *bottom = mid + 2;
      return true;
    case 5:
      *top = mid - 2;
      *bottom = mid + 3;
      return true;
    case 6:
      *top = mid - 5;
      *bottom = mid + 5;
      return true;
    default:
      return false;
  }
}

// A line style's runs in rows mid - 1 to mid + 1, from offset 4 to W.
void LineStyle(gdi::Dc* dc, const RECT& r, int w, int mid, int style) {
  if (w <= 4) return;
  const int from = r.left + 4;
  const int to = r.left + w;
  // Each pattern as (run, gap) pairs repeated.
  struct Pattern {
    // Even places are marks and odd places gaps, so count must be even or the two would trade
    // roles on each repeat.
    int runs[4];
    int count;
  };
  static const Pattern kPatterns[] = {
      {{0, 0, 0, 0}, 0},  // one bar
      {{4, 2, 0, 0}, 2},  // dash 4 every 6
      {{7, 2, 0, 0}, 2},  // dash 7 every 9
      {{4, 2, 2, 2}, 4},  // dash 4, gap 2, dot 2, gap 2
      {{7, 2, 2, 2}, 4},  // dash 7, gap 2, dot 2, gap 2
  };
  if (style < 0 || style > 4) return;
  const Pattern& p = kPatterns[style];
  // Also keeps a zero count away from the modulo in the loop below.
  if (p.count == 0) {
    Mark(dc, from, mid - 1, to, mid + 1);
    return;
  }
  int x = from;
  for (int i = 0; x < to; i = (i + 1) % p.count) {
    const int length = p.runs[i];
    // The last run is cut at the edge: for style 2 from 4 to 34, the marks start at 4, 13, 22 and
    // 31, and the last keeps 3 of its 7 pixels.
    if (i % 2 == 0) Mark(dc, x, mid - 1, std::min(x + length, to), mid + 1);
    x += length;
  }
}

void BorderStyle(gdi::Dc* dc, const RECT& r, int w, int mid, int style) {
  switch (style) {
    case 0:
      Mark(dc, r.left + 4, mid - 1, r.left + w, mid + 1);
      break;
    case 1:
      // With mid at 10 the bars fill rows 7 to 8 and 11 to 12, leaving two rows between them.
      Mark(dc, r.left + 4, mid - 3, r.left + w, mid - 1);
      Mark(dc, r.left + 4, mid + 1, r.left + w, mid + 3);
      break;
    case 2:
    case 3:
    case 4:
      LineStyle(dc, r, w, mid, style - 1);
      break;
    case 5:  // a drop shadow
      Mark(dc, r.left + 4, r.bottom - 7, r.left + w, r.bottom - 3);
      // Ends one row below the top of the bottom bar, so the two join at the corner without a
      // break.
      Mark(dc, r.left + w - 4, r.top + 3, r.left + w, r.bottom - 6);
      break;
    default:
      break;
  }
}

}  // namespace

// A height of 20 gives 19 x 1.8 = 34.2, so 34.
int SampleWidth(const RECT& r) { return static_cast<int>((r.bottom - r.top - 1) * 1.8); }

UINT SampleItemHeight(const gdi::Dc& dc) {
  const int height = dc.GetTextMetrics().height;
  // A negative height would turn into a huge unsigned value, hence the test.
  return height > 0 ? static_cast<UINT>(height) : 0;
}

void DrawSampleItem(const kro::ui::DRAWITEMSTRUCT& draw, const SampleItem& item) {
  gdi::Dc* dc = draw.hDC;
  if (dc == nullptr) return;
  const RECT& r = draw.rcItem;
  const bool focus = (draw.itemState & kro::ui::ODS_FOCUS) != 0;
  if (draw.itemID == kNoItem) {
    if (focus) dc->DrawFocusRect(ToGdi(r));
    return;
  }
  if (draw.itemAction != kro::ui::ODA_DRAWENTIRE && draw.itemAction != kro::ui::ODA_SELECT) {
    // The focus frame is drawn by inversion, so the same call shows it on gaining the focus and
    // removes it on losing it.
    if (draw.itemAction == kro::ui::ODA_FOCUS) dc->DrawFocusRect(ToGdi(r));
    return;
  }
  const int saved = dc->SaveDC();
  dc->SetBkColor(gdi::GetSysColour(gdi::SystemColour::kWindow));
  dc->SetTextColor(gdi::GetSysColour(gdi::SystemColour::kWindowText));
  if (draw.itemState & kro::ui::ODS_SELECTED) {
    dc->SetBkColor(gdi::GetSysColour(gdi::SystemColour::kHighlight));
    // The opaque fill uses the current background colour, so that must be set first.
    dc->ExtTextOutOpaque(ToGdi(r));
    dc->SetTextColor(gdi::GetSysColour(gdi::SystemColour::kHighlightText));
  } else {
    dc->ExtTextOutOpaque(ToGdi(r));
  }
  const int w = SampleWidth(r);
  const int index = static_cast<int>(draw.itemID);
  const int mid = r.top + (r.bottom - r.top) / 2;
  if (item.kind == SampleKind::kArrowhead) {
    // The strip has ten cells; item 3 is copied from x = 84.
    if (item.arrowheads != nullptr && index >= 0 && index < 10) {
      std::unique_ptr<gdi::Dc> source = gdi::Dc::CreateMemory(dc);
      if (source) {
        source->SelectBitmap(item.arrowheads);
        // With the AND operation, white parts of the cell let the row's background through and
        // black parts stay black, so a selected row keeps its highlight.
        dc->BitBlt(
            gdi::Rect{r.left + 2, r.top + 1, r.left + 2 + kArrowCellWidth, r.top + 1 + kArrowCellHeight},
            *source, gdi::Point{kArrowCellWidth * index, 0}, gdi::Rop::kSrcAnd);
      }
    }
  } else {
    // The sample box, then the marks.
    const bool coloured = item.kind == SampleKind::kColour && item.colour != kNoColour;
    dc->SelectPen(gdi::Pen::Cosmetic(gdi::PenStyle::kSolid, gdi::kBlack));
    dc->SelectBrush(gdi::Brush::Solid(coloured ? gdi::PaletteRgb(item.colour) : gdi::kWhite));
    // Right and bottom are exclusive: with W = 34 the frame stands at x = 2 and 35, one clear
    // pixel away from marks in 4 to 33.
    dc->Rectangle(gdi::Rect{r.left + 2, r.top + 1, r.left + w + 2, r.bottom - 1});
    int top = 0;
    int bottom = 0;
    if (item.kind == SampleKind::kThickness && ThicknessRows(index, mid, &top, &bottom)) {
      Mark(dc, r.left + 4, top, r.left + w, bottom);
    }
    if (item.kind == SampleKind::kLineStyle) LineStyle(dc, r, w, mid, index);
    if (item.kind == SampleKind::kBorderStyle) BorderStyle(dc, r, w, mid, index);
  }
  // The gap is an eighth of an inch: at 96 dots per inch it is 12 pixels, so with W = 34 the text
  // starts at 46.
  int text_left = r.left + w + dc->GetDeviceCaps(gdi::DeviceCap::kLogPixelsX) / 8;
  if (item.kind == SampleKind::kArrowhead) text_left -= 3;
  dc->DrawText(item.text, gdi::Rect{text_left, r.top, r.right, r.bottom});
  // Drawn last, because the background fill above wiped out any earlier frame.
  if (focus) dc->DrawFocusRect(ToGdi(r));
  dc->RestoreDC(saved);
}

}  // namespace scrivane
