/*
 * Turns mouse events on the horizontal ruler into changes of indents and tab stops.
 * RulerMouseEvent finds the marker under a press, or has a new tab stop added, and starts a drag;
 * later moves, ticks and the release go through RulerDrag, which shifts markers with
 * RulerMoveMarker. Marks are not written here: each change is sent to the document's ruler frame,
 * and the marks are then read again. A drag lives in both g_drag and doc->ruler_drag, which are
 * set together at the press and cleared together at the release. The guide line inverts the
 * screen, so each drawing needs a second one at the same x.
 */
#include "wordproc/app/commands/ruler_mouse.h"

#include <memory>

#include "core/events.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/system_values.h"
#include "platform/gdi/window.h"
#include "wordproc/app/commands/view_shell.h"
#include "wordproc/app/page_place.h"
#include "wordproc/app/page_rulers.h"
#include "wordproc/app/page_scroll.h"
#include "wordproc/objects/host_calls.h"
#include "wordproc/text/column_geometry.h"
#include "wordproc/text/text_frame.h"

namespace scrivane {
namespace {

constexpr uint32_t kEvTab = KROFourCC("Tab ");

// The drag in progress (one at a time: the view holds the mouse).
struct DragState {
  DocRecord* doc = nullptr;
  int32_t mode = 0;
  // Window x of the last press or move, from which the next delta is counted. A tick leaves it
  // alone.
  int32_t last_x = 0;
};
DragState g_drag;

bool IsTab(int32_t kind) { return kind >= kMarkLeftTab && kind <= kMarkDecimalTab; }

int32_t DragModeOf(int32_t kind, uint16_t modifiers) {
  switch (kind) {
    case kMarkLeftIndent:
      // Shift counts at the press alone, because the mode is then kept for the whole drag.
      return (modifiers & kModShift) ? kDragLeftIndent : kDragBothIndents;
    case kMarkFirstIndent:
      return kDragFirstIndent;
    case kMarkRightIndent:
      return kDragRightIndent;
    default:
      // The tab kinds are consecutive, so they get 1, 2, 4 and 8 in turn; a kind that cannot be
      // dragged gets 0.
      return IsTab(kind) ? 1 << (kind - kMarkLeftTab) : 0;
  }
}

// The marker's hit box around (x, band top): left, top, right, bottom,
// inclusive; false for markers that are only shown.
bool HitBox(int32_t kind, int32_t x, int32_t band, int32_t box[4]) {
  switch (kind) {
    // With the band at 13, this box covers y 19 to 26 and the first-line indent's covers 13 to 20.
    // In the shared rows 19 and 20 the mark listed earlier wins the press.
    case kMarkLeftIndent:
      box[0] = x - 2, box[1] = band + 6, box[2] = x + 6, box[3] = band + 13;
      return true;
    case kMarkFirstIndent:
      box[0] = x - 2, box[1] = band, box[2] = x + 6, box[3] = band + 7;
      return true;
    case kMarkRightIndent:
      box[0] = x - 8, box[1] = band, box[2] = x + 2, box[3] = band + 12;
      return true;
    default:
      if (!IsTab(kind)) return false;
      box[0] = x - 4, box[1] = band, box[2] = x + 4, box[3] = band + 11;
      return true;
  }
}

int32_t BandTop(const PageLayout* layout) { return layout->visible_top - layout->ruler_height / 2; }

int32_t SendRuler(DocRecord* doc, int32_t message, RulerChange* change) {
  if (!doc->ruler_frame) return 0;
  return objects::SendObject(doc->ruler_frame, message, change, change ? change->mode : 0);
}

// The ruler page's spread and whether positions may lie on its right page.
bool FacingSpread(const DocRecord* doc) { return doc->facing_pages != 0; }

void FinishDrag(DocRecord* doc, PageLayout* layout) {
  doc->ruler_drag = -1;
  g_drag = DragState{};
  ViewInvalidateHRuler(doc);
  ViewUpdateAllViews(doc, layout->owner_view, 0);
  // Set again after the update, so that work on the document goes on with the layout the drag
  // used.
  doc->host.layout = layout;
}

}  // namespace

// On a facing spread the side comes from the position, not from the ruler's page. With pages
// 612000 wide and 750 units to a pixel, position 650000 lies on the right page at offset 38000, 50
// pixels from that page's left edge. On failure x is left untouched.
bool RulerMarkerX(const DocRecord* doc, int32_t position, int32_t* x) {
  const PageLayout* layout = doc->host.layout;
  if (!layout || doc->ruler_page < 0 || doc->ruler_page >= doc->page_count) return false;
  int32_t spread = 0, side = 0;
  PageIndexToSpread(doc, doc->ruler_page, &spread, &side);
  int64_t offset = position;
  if (FacingSpread(doc)) {
    side = position >= doc->page_width ? 1 : 0;
    if (side == 1) offset -= doc->page_width;
  }
  const int32_t page = SpreadToPageIndex(doc, spread, side, 1);
  if (page < 0) return false;
  int32_t page_x = 0;
  ViewPlacePage(page, &page_x, nullptr, nullptr, nullptr, layout, doc);
  const int32_t ux = layout->units_per_pixel_x > 0 ? layout->units_per_pixel_x : 1;
  *x = page_x + static_cast<int32_t>(offset / ux);
  return true;
}

void RulerGuideLine(int32_t x, DocRecord* doc) {
  PageLayout* layout = doc->host.layout;
  if (!layout || !layout->view) return;
  std::unique_ptr<gdi::Dc> dc = layout->view->GetDc();
  if (!dc) return;
  gdi::Pen pen;
  pen.inside_frame = true;
  pen.colour = gdi::GetSysColour(gdi::SystemColour::kInactiveBorder);
  dc->SelectPen(pen);
  // Inverting ignores the pen's colour. The usual mode is put back below before the device context
  // is released.
  dc->SetROP2(gdi::Rop2::kNot);
  dc->MoveTo({x, layout->visible_top});
  dc->LineTo({x, layout->client_height});
  dc->SetROP2(gdi::Rop2::kCopyPen);
}

// Sends nothing when the position stays the same, so a delta of 0 just draws the line at the
// marker. At 750 units to a pixel, a delta of 20 asks for 15000 units more.
int32_t RulerMoveMarker(int32_t mode, int32_t index, int32_t delta, DocRecord* doc) {
  PageLayout* layout = doc->host.layout;
  if (!layout || index < 0 || index >= kRulerMarkPairs) return 0;
  int32_t* mark = &doc->ruler_marks[2 * index];
  const int32_t old_position = mark[1];
  int32_t position = old_position + delta * layout->units_per_pixel_x;
  // One page across, a marker stays on its side of a facing spread.
  if (FacingSpread(doc) && doc->pages_across == 0 &&
      (old_position < doc->page_width) != (position < doc->page_width))
    position = old_position;
  if (position != old_position) {
    RulerChange change{doc->ruler_marks, index, position, old_position, kRulerMoved};
    SendRuler(doc, 43, &change);
  }
  int32_t x = 0;
  if (!RulerMarkerX(doc, mark[1], &x)) return 0;
  const int32_t reach = mark[0] == kMarkRightIndent ? 0 : 7;
  int32_t dx = 0, dy = 0;
  // The marker needs 7 pixels of room on its right, the right indent none. In a window 600 wide, x
  // 596 gives 603, so the view scrolls by 40 and the marker is then at 556.
  if (x + reach > layout->client_width) {
    dx = kRulerScrollStep;
  } else if (x < layout->visible_left) {
    dx = -kRulerScrollStep;
  }
  if (dx != 0) {
    ViewScrollBy(&dx, &dy, kScrollWindow, layout, doc);
    ViewInvalidateHRuler(doc);
    x -= dx;
  }
  // In a combined drag the left indent has the guide line; a second one for the first-line indent
  // would be left on the screen.
  const bool carried = mode == kDragFirstIndent && g_drag.mode == kDragBothIndents;
  if (!carried) RulerGuideLine(x, doc);
  ViewInvalidateHRuler(doc);
  return x;
}

void RulerDrag(const ViewInputEvent* event, int32_t mode, int32_t index, DocRecord* doc) {
  PageLayout* layout = doc->host.layout;
  if (!layout || !event) return;
  // The combined drag moves the left indent (slot 1) with the guide line and
  // carries the first-line indent (slot 0) along.
  const bool both = mode == kDragBothIndents;
  auto move = [&](int32_t delta) {
    if (both) {
      RulerMoveMarker(kDragLeftIndent, 1, delta, doc);
      RulerMoveMarker(kDragFirstIndent, 0, delta, doc);
    } else {
      RulerMoveMarker(mode, index, delta, doc);
    }
  };
  const int32_t guided = both ? 1 : index;
  if (event->kind == kInputButton && event->phase == kPhaseDown) {
    int32_t x = 0;
    if (RulerMarkerX(doc, doc->ruler_marks[2 * guided + 1], &x)) RulerGuideLine(x, doc);
    g_drag.last_x = event->x;
    return;
  }
  if (event->kind == kInputMove) {
    if (event->x == g_drag.last_x) return;
    const int32_t delta = event->x - g_drag.last_x;
    // The zero step inverts the old guide line away before the marker moves; the second step draws
    // it at the new place.
    move(0);
    move(delta);
    g_drag.last_x = event->x;
    return;
  }
  // Ticks keep the drag going while the pointer rests at the window's edge. Leftwards, at least 40
  // pixels must be scrolled already, so that a full step is left to go back.
  if (event->kind == kInputTick) {
    int32_t delta = 0;
    if (event->x >= layout->client_width) {
      delta = kRulerScrollStep;
    } else if (event->x <= layout->visible_left && layout->scroll_x > 39) {
      delta = -kRulerScrollStep;
    }
    if (delta != 0) {
      move(0);
      move(delta);
    }
    return;
  }
  if (event->kind == kInputButton && event->phase == kPhaseUp) {
    int32_t x = 0;
    if (RulerMarkerX(doc, doc->ruler_marks[2 * guided + 1], &x)) RulerGuideLine(x, doc);
    // A release below the ruler is tested first and so outranks the combined flag.
    const int32_t flag = event->y > layout->visible_top ? kRulerTabDropped
                         : both                         ? kRulerLeftWithFirst
                                                        : kRulerMoved;
    // Old and new position are the same here, because the moves have already been sent one by one.
    RulerChange change{doc->ruler_marks, guided, doc->ruler_marks[2 * guided + 1],
                       doc->ruler_marks[2 * guided + 1], flag};
    SendRuler(doc, 44, &change);
    FinishDrag(doc, layout);
  }
}

void RulerMouseEvent(const ViewInputEvent* event, DocRecord* doc) {
  PageLayout* layout = doc ? doc->host.layout : nullptr;
  if (!layout || !event || !doc->horizontal_ruler || layout->ruler_height <= 0) return;
  const int32_t band = BandTop(layout);
  const bool in_band = layout->visible_left <= event->x && event->x <= layout->client_width &&
                       band <= event->y && event->y <= layout->visible_top;
  const bool press = event->kind == kInputButton && event->phase == kPhaseDown;
  const bool carries = event->kind == kInputMove || event->kind == kInputTick ||
                       (event->kind == kInputButton && event->phase == kPhaseUp);
  if (!in_band && !carries) return;
  if (!doc->ruler_frame) return;
  if (!press) {
    // Moves and ticks without a drag, or with one that belongs to another document, end here.
    if (!carries || doc->ruler_drag < 0 || g_drag.doc != doc) return;
    RulerDrag(event, g_drag.mode, doc->ruler_drag, doc);
    return;
  }
  auto start = [&](int32_t index, int32_t kind) {
    // The drag state has to be complete before RulerDrag runs; the press itself then draws the
    // first guide line.
    g_drag = DragState{doc, DragModeOf(kind, event->modifiers), event->x};
    doc->ruler_drag = index;
    RulerDrag(event, g_drag.mode, index, doc);
  };
  int32_t count = 0;
  for (; count < kRulerMarkPairs && doc->ruler_marks[2 * count] != kMarkEnd; ++count) {
    const int32_t kind = doc->ruler_marks[2 * count];
    int32_t x = 0;
    if (!RulerMarkerX(doc, doc->ruler_marks[2 * count + 1], &x)) return;  // its page is missing
    int32_t box[4];
    if (!HitBox(kind, x, band, box)) continue;
    if (event->x < box[0] || event->x > box[2] || event->y < box[1] || event->y > box[3]) continue;
    SendRuler(doc, 59, nullptr);
    start(count, kind);
    return;
  }
  // A press beside the markers adds a tab stop of the current type.
  int32_t tab_type = 0;
  if (doc->world && EventGetState(doc->world, kEvTab, &tab_type) == 0)
    doc->current_tab_kind = static_cast<uint8_t>(tab_type);
  // A full table has no room for another mark, so the press does nothing.
  if (count >= kRulerMarkPairs || count >= kRulerMarkMax) return;
  const int32_t ux = layout->units_per_pixel_x > 0 ? layout->units_per_pixel_x : 1;
  const int32_t column = doc->page_width / ux;
  int32_t origin = 0;
  int32_t position = -1;
  // Tries the left page, then the right one of a facing spread. At 750 units to a pixel, a press
  // 150 pixels from the page's left edge gives 112500, plus a page width on the right page.
  for (int32_t side = 0; side < (FacingSpread(doc) ? 2 : 1) && position < 0; ++side) {
    if (!RulerMarkerX(doc, side * doc->page_width, &origin)) continue;
    if (event->x >= origin && event->x <= origin + column)
      position = side * doc->page_width + (event->x - origin) * ux;
  }
  if (position < 0) return;
  SendRuler(doc, 59, nullptr);
  RulerChange change{doc->ruler_marks, -1, position, 0, kRulerMoved};
  SendRuler(doc, 45, &change);
  // The index was sent as -1, so a valid one now comes from the frame. The same press then goes on
  // to drag the new stop.
  if (change.index >= 0 && change.index < kRulerMarkPairs)
    start(change.index, doc->ruler_marks[2 * change.index]);
}

}  // namespace scrivane
