/*
 * Translates what reaches the view into the document's terms: mouse points into page, cell and
 * sheet coordinates, keys and characters into what is passed on, scroll bar codes into distances,
 * and the document's colours into a 256-entry palette. Scrolling takes two steps. A target
 * function works out the new position without changing the layout and tells whether it differs,
 * and then ViewVScroll or ViewHScroll hands the difference to ViewScrollBy.
 */
#include "wordproc/app/view_input.h"

#include <sys/time.h>

#include <algorithm>
#include <cstring>

#include "core/array.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/page_place.h"
#include "wordproc/app/page_scroll.h"
#include "wordproc/objects/colours.h"
#include "wordproc/objects/selection_mouse.h"

namespace {

// One set for the whole process, replaced as a whole; setting null puts the empty set back.
ViewInputHandlers g_handlers;

constexpr int32_t kLineUp = 0;
constexpr int32_t kLineDown = 1;
constexpr int32_t kPageUp = 2;
constexpr int32_t kPageDown = 3;
constexpr int32_t kThumbTrack = 5;

// Any value other than 2 or 4 counts as 1, so callers can divide by the answer.
int32_t PagesAcross(const DocRecord* doc) {
  return doc->pages_across == 2 || doc->pages_across == 4 ? doc->pages_across : 1;
}

// The clamp of a scroll position to the bar's range (see ViewVScrollTarget).
double Clamp(double position, double low, double high) { return std::max(low, std::min(position, high)); }

// Where a scroll bar code moves a position: a line, an area, or the thumb's
// own place; false for a code that does not scroll.
bool ScrollStep(int32_t code, double current, double line, double area, double thumb_position,
                double* position) {
  switch (code) {
    case kLineUp:
      *position = current - line;
      return true;
    case kLineDown:
      *position = current + line;
      return true;
    case kPageUp:
      *position = current - area;
      return true;
    case kPageDown:
      *position = current + area;
      return true;
    case kThumbTrack:
      *position = thumb_position;
      return true;
    default:
      return false;
  }
}

}  // namespace

void ViewPointOfEvent(const DocRecord* doc, const ViewInputEvent* event, PagePoint* out) {
  *out = PagePoint{};
  // Without a layout nothing can be located, so the point is zeroed and flagged as outside both
  // page and view.
  if (!doc || !doc->host.layout) {
    out->flags = kPointOffPage | kPointOutsideView;
    return;
  }
  ViewPageAtPoint(doc, out, GPoint{event->x, event->y});
  const int32_t index = SpreadToPageIndex(doc, out->spread, out->side, 0);
  const DocWorld* world = doc->world;
  // At least 1, as it divides the index below.
  const int32_t cells = world && world->cells_per_page > 1 ? world->cells_per_page : 1;
  // The index counts cells, not sheets: with 4 cells per page, index 5 is cell 1 of page 1. A
  // negative index gives page -1, cell 0.
  out->page = index < 0 ? -1 : index / cells;
  out->cell = index < 0 ? 0 : index % cells;
  if (cells > 1 && world) {
    // The view shows each cell as a page of its own; objects measure from
    // the sheet's corner.
    GRect cell{};
    DocGetCellRect(world, &cell, out->cell);
    out->x += cell.left;
    out->y += cell.top;
  }
  // The last entry of world->pages does not count as a page here: with 4 entries, pages 0 to 2
  // pass.
  if (!world || out->page >= KROArrayCount(world->pages) - 1) out->flags |= kPointOffPage;
}

void ViewSelectionMouse(DocRecord* doc, ViewInputEvent* event) {
  if (!doc || !doc->world) return;
  PagePoint point{};
  ViewPointOfEvent(doc, event, &point);
  SelectionMouseEvent(doc->world, &point, event);
}

void ViewSetInputHandlers(const ViewInputHandlers* handlers) {
  g_handlers = handlers ? *handlers : ViewInputHandlers{};
}
const ViewInputHandlers& ViewGetInputHandlers() { return g_handlers; }

// Only Enter is renumbered. Key 68 itself answers 0, so a result of 68 can only mean Enter. The
// paging, Home, End and arrow keys (33 to 40) keep their codes.
int32_t ViewKeyCode(int32_t key) {
  if (key == 13) return 68;
  switch (key) {
    case 8:
    case 9:
    case 16:
    case 17:
    case 18:
    case 27:
    case 46:
      return key;
    default:
      return key >= 33 && key <= 40 ? key : 0;
  }
}

// Enter, backspace and Escape are refused as characters; ViewKeyCode has codes for them as keys.
// Tab passes only with Ctrl held.
bool ViewCharPassed(int32_t ch, bool ctrl_down) {
  if (ch == 13 || ch == 8 || ch == 27) return false;
  if (ch == 9) return ctrl_down;
  return true;
}

ViewInputEvent ViewMakeEvent(int32_t kind, int16_t phase, uint16_t modifiers, int32_t x, int32_t y) {
  ViewInputEvent e{};
  e.kind = kind;
  e.phase = phase;
  e.modifiers = modifiers;
  // Coordinates are kept in 16 bits, so they must lie between -32768 and 32767.
  e.x = static_cast<int16_t>(x);
  e.y = static_cast<int16_t>(y);
  timeval now{};
  gettimeofday(&now, nullptr);
  // Seconds of the UTC day, starting again from 0 at midnight. The microseconds are cut to whole
  // milliseconds: 123456 becomes 123000.
  e.seconds = static_cast<int32_t>(now.tv_sec % 86400);
  e.microseconds = static_cast<int32_t>(now.tv_usec / 1000 * 1000);
  return e;
}

// The edges belong to the area, so a point exactly at client_width or at the ruler's width is
// inside.
bool ViewInPageArea(const PageLayout* layout, int32_t x, int32_t y) {
  return x >= layout->ruler_width && x <= layout->client_width && y >= layout->ruler_height &&
         y <= layout->client_height;
}

int32_t ViewScrollRows(const DocRecord* doc) {
  const int32_t count = doc->page_count;
  const int32_t extra = doc->geometry.last;
  switch (PagesAcross(doc)) {
    case 2:
      // Rounds up to whole rows: 5 pages with an extra of 1 take 3 rows two across, and 2 rows
      // four across. One across ignores the extra.
      return (count + extra + 1) / 2;
    case 4:
      return (count + extra + 3) / 4;
    default:
      return count;
  }
}

// Treats the rows as one tall strip measured in pixels, moves and clamps the position on it, then
// splits the result into the first page of a row and an offset within that row.
bool ViewVScrollTarget(const PageLayout* layout, const DocRecord* doc, int32_t code, int32_t thumb,
                       int32_t range_min, int32_t range_max, int32_t* page, int32_t* offset) {
  const int32_t across = PagesAcross(doc);
  const double area = layout->visible_height;
  const double gap = layout->ppi_y;
  // Each row is followed by a gap of one inch; the pitch must be above 0 for the loop below to
  // end.
  const double pitch = layout->page_height + gap;
  double total = ViewScrollRows(doc) * pitch;
  const bool fits = area >= total;
  if (fits) total -= gap;
  const double current = (layout->first_visible_row / across) * pitch + layout->scroll_y;
  // A strip longer than the bar's range makes one thumb unit stand for several pixels. At twice
  // the range the scale is 2, and thumb 100 means 200 pixels less the gap.
  const double scale = total + gap > kScrollBarRange ? (total + gap) / kScrollBarRange : 1.0;
  double position;
  if (!ScrollStep(code, current, layout->ppi_y / 4, area, fits ? total + thumb - area : thumb * scale - gap,
                  &position))
    return false;
  if (fits)
    position = Clamp(position, range_min + total - area, range_max - area);
  else
    position = Clamp(position, range_min * scale - gap, range_max * scale - area - gap);
  int32_t index = 0;
  // With a pitch of 1000 and two pages across, position 2300 gives page 4 and offset 300. A
  // negative position stays in the first row with a negative offset, which shows space above it.
  while (position >= pitch) {
    position -= pitch;
    index += across;
  }
  *page = index;
  *offset = static_cast<int32_t>(position);
  return !(*offset == layout->scroll_y && index == layout->first_visible_row);
}

void ViewVScroll(PageLayout* layout, DocRecord* doc, int32_t code, int32_t thumb, int32_t range_min,
                 int32_t range_max) {
  int32_t page = 0, offset = 0;
  if (!ViewVScrollTarget(layout, doc, code, thumb, range_min, range_max, &page, &offset)) return;
  const int32_t across = PagesAcross(doc);
  const int32_t pitch = layout->page_height + layout->ppi_y;
  int32_t dx = 0;
  // Both page numbers are turned into rows first. Going from page 2, offset 500 to page 4, offset
  // 300, two across with a pitch of 1000, gives 1000 + 300 - 500 = 800.
  int32_t dy = (page / across - layout->first_visible_row / across) * pitch + offset - layout->scroll_y;
  ViewScrollBy(&dx, &dy, kScrollWindow, layout, doc);
}

// Works like the vertical target but on a single width, so there are no rows to split off and
// thumb units are pixels.
bool ViewHScrollTarget(const PageLayout* layout, const DocRecord* doc, int32_t code, int32_t thumb,
                       int32_t range_min, int32_t range_max, int32_t* out) {
  const double area = layout->visible_width;
  const double half = layout->ppi_x / 2;
  double total = ViewContentWidth(layout, doc, 1);
  const bool fits = area >= total;
  if (fits) total -= half;
  const double current = layout->scroll_x;
  double position;
  if (!ScrollStep(code, current, layout->ppi_x / 4, area, fits ? total + thumb - area : thumb - half,
                  &position))
    return false;
  // For content wider than the view, a range from 0 at 96 pixels per inch allows positions down to
  // -96, an inch of space at the left, and up to range_max - area - 48.
  if (fits)
    position = Clamp(position, range_min + total - area, range_max - area);
  else
    position = Clamp(position, range_min - layout->ppi_x, range_max - area - half);
  *out = static_cast<int32_t>(position);
  return *out != layout->scroll_x;
}

void ViewHScroll(PageLayout* layout, DocRecord* doc, int32_t code, int32_t thumb, int32_t range_min,
                 int32_t range_max) {
  int32_t position = 0;
  if (!ViewHScrollTarget(layout, doc, code, thumb, range_min, range_max, &position)) return;
  int32_t dx = position - layout->scroll_x;
  int32_t dy = 0;
  ViewScrollBy(&dx, &dy, kScrollWindow, layout, doc);
}

void ViewLogicalPalette(const DocWorld* world, uint8_t out[256][3]) {
  auto set = [&](int i, int r, int g, int b) {
    out[i][0] = static_cast<uint8_t>(r);
    out[i][1] = static_cast<uint8_t>(g);
    out[i][2] = static_cast<uint8_t>(b);
  };
  for (int i = 0; i < kPaletteEntries; ++i) {
    // Red is in the low byte: 0x112233 gives red 0x33, green 0x22, blue 0x11. Without a world or
    // palette these entries are black.
    const uint32_t c = world != nullptr && world->palette != nullptr
                           ? static_cast<uint32_t>(PaletteColourValue(world, i))
                           : 0;
    set(i, c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  }
  // Twelve ramps of 16 steps fill entries 24 to 215. Levels run from 0 to 240, so entry 39 is red
  // 240.
  for (int k = 0; k < 16; ++k) {
    const int c = 16 * k;
    set(24 + k, c, 0, 0);
    set(40 + k, 0, c, 0);
    set(56 + k, 0, 0, c);
    set(72 + k, c, c, 0);
    set(88 + k, c, 0, c);
    set(104 + k, 0, c, c);
    set(120 + k, c, 128, 128);
    set(136 + k, 128, c, 128);
    set(152 + k, 128, 128, c);
    set(168 + k, c, c, 128);
    set(184 + k, c, 128, c);
    set(200 + k, 128, c, c);
  }
  // Greys from 0 to 248 in entries 216 to 247.
  for (int k = 0; k < 32; ++k) set(216 + k, 8 * k, 8 * k, 8 * k);
  // The last eight entries are the system's; white here.
  for (int i = 248; i < 256; ++i) set(i, 255, 255, 255);
}
