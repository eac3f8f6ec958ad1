/*
 * Carries a mouse drag from step to step and applies its result to the page. DragStep turns each
 * pointer position into feedback for the current mode, and BandSelect, CreateFromTool and
 * DropContent act on the points and flags it leaves in world->mouse. Feedback is drawn inverting,
 * so drawing the same shape again removes it; a step therefore removes the old shape, scrolls, and
 * only then draws the new one. The last point, page and cell are what the next step needs to
 * rebuild the old shape, so they are stored at the end.
 */
#include "wordproc/objects/selection_drag.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdlib>

#include "core/array.h"
#include "core/events.h"
#include "core/geometry.h"
#include "wordproc/objects/colours.h"
#include "wordproc/objects/host_calls.h"
#include "wordproc/objects/page_objects.h"
#include "wordproc/objects/selection_mouse.h"
#include "wordproc/objects/tool_commands.h"

namespace scrivane::objects {
namespace {

constexpr uint32_t kEventMode = KROFourCC("Mode");
constexpr uint32_t kTableType = KROFourCC("TABL");
constexpr uint16_t kMasterBit = 0x8000;
constexpr uint16_t kLineDash = 0xff00;
constexpr uint16_t kLineSolid = 0xffff;
// Message 21's sub-codes.
constexpr intptr_t kAdjustNormalise = -1;
constexpr intptr_t kAdjustSquare = -2;
constexpr intptr_t kAdjustFreePoint = -3;
constexpr intptr_t kAdjustConstrainedPoint = -4;
// Definition flag of types that take dropped content.
constexpr uint32_t kDefTakesDrop = 0x10;
constexpr int32_t kHitTouches = 1;

// Selection lists run through hostnode, so its offset is subtracted to reach the object. A page's
// object list is linked at the object's start and needs only a cast.
Object* OfHostNode(SListNode* node) {
  return reinterpret_cast<Object*>(reinterpret_cast<char*>(node) - offsetof(Object, hostnode));
}

// Sums are formed in 64 bits and held at the int32_t limits here, so coordinates near the ends of
// the range do not wrap.
int32_t Clamp64(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The calls take world->owner as their document, so a world without one counts as having no view;
// callers need to test only this result.
const PageViewHooks* Hooks(DocWorld* world) { return world && world->owner ? PageViewGetHooks() : nullptr; }

// Opens drawing on a page's cell in the inverting mode; null when the view
// cannot draw.
GInfo* BeginInvert(DocWorld* world, int32_t page, int32_t cell, int32_t* old_mode) {
  const PageViewHooks* hooks = Hooks(world);
  if (!hooks || !hooks->begin_draw) return nullptr;
  int32_t spread = 0, side = 0;
  SpreadOfCell(world, page, cell < 0 ? 0 : cell, &spread, &side);
  GInfo* g = nullptr;
  if (hooks->begin_draw(&g, world->owner, spread, side, 0) != 0 || !g) return nullptr;
  *old_mode = GSetDrawMode(g, kGDrawModeInvert);
  return g;
}

// Call only with a g that BeginInvert returned: that proves the hooks exist. The mode is restored
// before g is handed back.
void EndInvert(DocWorld* world, GInfo* g, int32_t old_mode) {
  GSetDrawMode(g, old_mode);
  Hooks(world)->end_draw(&g);
}

GRect RectOf(GPoint a, GPoint b) { return GRect{a.x, a.y, b.x, b.y}; }

// The object edits the rectangle in place and its answer is ignored, so an object that leaves it
// alone gets the rectangle unchanged.
GRect AdjustedRect(Object* object, GRect rect, bool square) {
  SendObject(object, kObjectMsgAdjust, &rect, square ? kAdjustSquare : kAdjustNormalise);
  return rect;
}

// The window is brought up to date right after scrolling, so that the next inverted shape is drawn
// over settled content.
void ScrollTo(DocWorld* world, int32_t page, int32_t cell, GPoint point) {
  const PageViewHooks* hooks = Hooks(world);
  if (!hooks || !hooks->scroll_to_point) return;
  int32_t spread = 0, side = 0;
  SpreadOfCell(world, page, cell, &spread, &side);
  hooks->scroll_to_point(world->owner, spread, side, &point);
  if (hooks->update_window) hooks->update_window(world->owner);
}

// Both points are in units of the page where the button went down. A second call with the same
// points removes the band.
void DrawBand(DocWorld* world, GPoint a, GPoint b) {
  MouseState& m = world->mouse;
  int32_t old_mode = 0;
  GInfo* g = BeginInvert(world, m.down_page, -1, &old_mode);
  if (!g) return;
  const uint16_t old_dash = GSetLineDash(g, kLineDash);
  GRect band = RectOf(a, b);
  GRectSort(&band);
  GDrawRect(g, &band);
  // A former dash of 0 is put back as the solid pattern.
  GSetLineDash(g, old_dash == 0 ? kLineSolid : old_dash);
  EndInvert(world, g, old_mode);
}

// The page's object under a point that takes dropped content (drop) or has
// the active look (chain switch), or null.
Object* ObjectUnderPoint(DocWorld* world, int32_t page, GPoint point, bool drop) {
  if (page < 0 || page >= PageCountOf(world) || !world->pages[page]) return nullptr;
  const GPoint upp = UnitsPerPixel(world);
  for (SListNode* n = SListFirst(&world->pages[page]->objects); n; n = SListNext(n)) {
    auto* object = reinterpret_cast<Object*>(n);
    // Two uses share the walk: a drop looks at the type's definition flag, a chain switch at the
    // object's own active flag.
    if (drop ? !(object->def->flags & kDefTakesDrop) : !(object->flags & kObjectActive)) continue;
    GRect mark{};
    // The mark rectangle is a cheap first test; only objects that pass it are sent the hit
    // message. The first to answer wins, which is the one nearest the front.
    ObjectMarkRect(object, world, &mark, &upp);
    if (!GPointInRect(&point, &mark)) continue;
    KROHitRecord hit{point.x, point.y, upp.x, upp.y, 0, 0, point.x, point.y, 0};
    if (SendObject(object, KROMsgHitTest, &hit, 0) != 0) return object;
  }
  return nullptr;
}

// Mode 6: the active chain's frame under the pointer takes over.
void SwitchChainFrame(DocWorld* world, int32_t page, GPoint point) {
  Object* active = world->active;
  if (!active) return;
  GRect bounds = active->bounds;
  // The active frame keeps the mouse while the point is inside its bounds, even if another frame
  // of the chain lies there too.
  if (active->page == page && GPointInRect(&point, &bounds)) return;
  Object* other = ObjectUnderPoint(world, page, point, false);
  if (other && other != active) {
    // The chain shares the active look: the new frame becomes the active one.
    world->active = other;
    EventsRaise(world, kEventActiveObject, 0);
  }
}

// Passes the step to the active object as a mouse message, sub-code 4 while dragging and 2 at the
// end. The final step neither scrolls nor switches frames, so the end goes to the frame that is
// already active.
int32_t DragActive(DocWorld* world, const PagePoint* point, uint16_t modifiers, bool final) {
  MouseState& m = world->mouse;
  Object* active = world->active;
  GPoint p{point->x, point->y};
  if (!final) {
    if (point->flags & kPointOutsideView) ScrollTo(world, point->page, point->cell, p);
    SwitchChainFrame(world, point->page, p);
    // Read again because the switch may have made another frame active.
    active = world->active;
  }
  if (!active) return 0;
  // The object expects the point in units of its own page. Objects on a master are left out, as
  // their number does not name an ordinary page.
  if (active->page != point->page && !(active->page & kMasterBit)) {
    const int32_t cell = DocCellOf(world, active->bounds.left, active->bounds.top);
    MovePointToPage(world, &p, point->page, point->cell, active->page, cell);
  }
  MouseRecord record{p.x, p.y, modifiers, static_cast<uint16_t>(m.clicks)};
  return SendObject(active, kObjectMsgMouse, &record, final ? 2 : 4);
}

}  // namespace

GPoint UnitsPerPixel(DocWorld* world) {
  // Stays at one unit a pixel when there is no view or no layout.
  GPoint upp{1, 1};
  const PageViewHooks* hooks = Hooks(world);
  if (hooks && hooks->units_per_pixel && world->owner->host.layout)
    hooks->units_per_pixel(world->owner, &upp);
  return upp;
}

// The array's count includes its null end marker, hence one less; a world without pages gives 0.
int32_t PageCountOf(const DocWorld* world) {
  return world && world->pages ? KROArrayCount(world->pages) - 1 : 0;
}

// At least 1, so callers can multiply by it or loop over it without a special case.
int32_t CellsOf(const DocWorld* world) { return world->cells_per_page > 1 ? world->cells_per_page : 1; }

// Adds the horizontal and vertical distances and compares them with the pixel limit in both
// directions together. At 20 units a pixel and a limit of 3 pixels the threshold is 3 * (20 + 20)
// = 120 units, so a move of 70 across and 50 down just counts.
bool FarFrom(DocWorld* world, GPoint a, GPoint b, int32_t pixels) {
  const GPoint upp = UnitsPerPixel(world);
  const int64_t distance = std::llabs(int64_t{a.x} - b.x) + std::llabs(int64_t{a.y} - b.y);
  return distance >= int64_t{pixels} * (int64_t{upp.x} + upp.y);
}

// Cells are numbered through the whole document: with 4 cells a page, cell 1 of page 2 is index 2
// * 4 + 1 = 9. A negative cell counts as 0, and without a view the page number serves as the
// spread.
void SpreadOfCell(DocWorld* world, int32_t page, int32_t cell, int32_t* spread, int32_t* side) {
  *spread = page;
  *side = 0;
  const PageViewHooks* hooks = Hooks(world);
  if (hooks && hooks->page_to_spread)
    hooks->page_to_spread(world->owner, page * CellsOf(world) + std::max(cell, 0), spread, side);
}

// Rewrites a point from one page's units to another's, so that it keeps its place in the view.
// Without a view and with pages 1000 high, y 100 on page 2 becomes 100 + (2 - 1) * 1000 = 1100 on
// page 1.
void MovePointToPage(DocWorld* world, GPoint* point, int32_t from_page, int32_t from_cell, int32_t to_page,
                     int32_t to_cell) {
  if (from_page == to_page && from_cell == to_cell) return;
  const PageViewHooks* hooks = Hooks(world);
  if (hooks && hooks->move_point_to_page && world->owner->host.layout) {
    int32_t from_spread = 0, from_side = 0, to_spread = 0, to_side = 0;
    SpreadOfCell(world, from_page, from_cell, &from_spread, &from_side);
    SpreadOfCell(world, to_page, to_cell, &to_spread, &to_side);
    hooks->move_point_to_page(world->owner, point, from_spread, to_spread, from_side, to_side);
    return;
  }
  // Without a view the pages lie one below the other.
  point->y = Clamp64(int64_t{point->y} + (int64_t{from_page} - to_page) * world->setup.height);
}

// Built from the position attributes, not from object->bounds, so resize outlines start from the
// values the attributes hold.
GRect ObjectPosition(const Object* object) {
  const int32_t left = SlotValue(object, kSlotFromLeft), top = SlotValue(object, kSlotFromTop);
  return GRect{left, top, Clamp64(int64_t{left} + SlotValue(object, kSlotWidth)),
               Clamp64(int64_t{top} + SlotValue(object, kSlotHeight))};
}

// The edge bits are 8 left, 4 top, 2 right and 1 bottom, and a corner combines two. Code 12 on {0,
// 0, 100, 100} moved by 120, 10 gives left 120 and top 10; sorting turns that into {100, 10, 120,
// 100}, so an edge may be dragged past its opposite.
GRect ResizedRect(GRect r, int32_t edges, int32_t dx, int32_t dy) {
  if (edges & 8) r.left = Clamp64(int64_t{r.left} + dx);
  if (edges & 2) r.right = Clamp64(int64_t{r.right} + dx);
  if (edges & 4) r.top = Clamp64(int64_t{r.top} + dy);
  if (edges & 1) r.bottom = Clamp64(int64_t{r.bottom} + dy);
  GRectSort(&r);
  return r;
}

bool IsPageFrame(const Object* object) { return object && (object->flags & kObjectPageFrame); }

// Pages come in ascending order, and within a page the latest selected object comes first. The
// result is a copy and does not follow later changes of the selection.
std::vector<Object*> SelectedObjects(DocWorld* world) {
  std::vector<Object*> out;
  for (SListNode* p = SListFirst(&world->selected_pages); p; p = SListNext(p)) {
    auto* page = reinterpret_cast<DocPage*>(p);
    for (SListNode* n = SListFirst(&page->selected); n; n = SListNext(n)) out.push_back(OfHostNode(n));
  }
  return out;
}

// Clears the feedback flag without drawing, so a visible outline must be removed before the call
// or no later step will remove it.
void SetMouseMode(DocWorld* world, int32_t mode, int32_t cursor) {
  MouseState& m = world->mouse;
  m.mode = mode;
  m.flags &= static_cast<uint8_t>(~kMouseFeedback);
  ToolSetCursor(world, world->fast_format ? kCursorFastFormatPicked : cursor);
  const PageViewHooks* hooks = Hooks(world);
  if (hooks && hooks->update_window) hooks->update_window(world->owner);
}

// Works out how far the pointer may go in a move so that every selected object keeps kKeepOnPage
// units on the page. With the button down at x 200, a page 1000 wide and one object from 100 to
// 300, the pointer may go from 200 - 300 + kKeepOnPage to 1000 + 200 - 100 - kKeepOnPage; at the
// left limit the object's right edge lies at kKeepOnPage.
void SelectionLimits(DocWorld* world, int32_t cell) {
  MouseState& m = world->mouse;
  int32_t bits = 0;
  bool locked_x = false, locked_y = false;
  int64_t least_right = INT64_MAX, most_left = INT64_MIN, least_bottom = INT64_MAX, most_top = INT64_MIN;
  GRect cell_union{0, 0, 0, 0};
  const bool cells = CellsOf(world) > 1;
  for (Object* o : SelectedObjects(world)) {
    if (SlotValue(o, kSlotTextRepel) != 0) bits |= 2;
    Attribute* from_left = SlotAttribute(o, kSlotFromLeft);
    Attribute* from_top = SlotAttribute(o, kSlotFromTop);
    if (from_left && SListLength(&from_left->users) > 1) bits |= 1;
    if (from_left && (from_left->flags & kAttrLocked)) locked_x = true;
    if (from_top && (from_top->flags & kAttrLocked)) locked_y = true;
    const GRect r = ObjectPosition(o);
    // The smallest right edge and the largest left edge decide, since those objects would be the
    // first to leave the page.
    least_right = std::min<int64_t>(least_right, r.right);
    most_left = std::max<int64_t>(most_left, r.left);
    least_bottom = std::min<int64_t>(least_bottom, r.bottom);
    most_top = std::max<int64_t>(most_top, r.top);
    if (cells && o->page == m.down_page) GRectUnion(&cell_union, &r);
  }
  const int64_t width = world->setup.width, height = world->setup.height;
  // These values make left dx + kKeepOnPage and right dx - kKeepOnPage, so the check at the end
  // closes the range to dx and a locked axis cannot move.
  if (locked_x) {
    least_right = 0;
    most_left = width;
    bits |= 2;
  }
  if (locked_y) {
    least_bottom = 0;
    most_top = height;
    bits |= 2;
  }
  // Nothing was selected: the starting extremes must go before the sums below, which they would
  // overflow.
  if (least_right == INT64_MAX) least_right = most_left = least_bottom = most_top = 0;
  const int64_t dx = m.down.x, dy = m.down.y;
  int64_t left = dx - least_right + kKeepOnPage, top = dy - least_bottom + kKeepOnPage;
  int64_t right = width + dx - most_left - kKeepOnPage, bottom = height + dy - most_top - kKeepOnPage;
  // The extent holds the limits for the whole page; m.limits, set last, may be narrowed further to
  // one cell.
  m.extent = GRect{Clamp64(left), Clamp64(top), Clamp64(right), Clamp64(bottom)};
  m.extent_bits = bits;
  m.cell_union = cell_union;
  if (cells && cell >= 0) {
    GRect c{};
    const int32_t across = world->setup.across > 0 ? world->setup.across : 1;
    const int32_t down = world->setup.down > 0 ? world->setup.down : 1;
    const int32_t w = world->setup.width / across, h = world->setup.height / down;
    // Cells count row by row: with 3 across, cell 5 is column 2 of row 1, so on a page 900 wide it
    // runs from x 600 to 900.
    c = GRect{(cell % across) * w, (cell / across) * h, (cell % across + 1) * w, (cell / across + 1) * h};
    left = std::max<int64_t>(left, int64_t{c.left} - cell_union.right + kKeepOnPage + dx);
    top = std::max<int64_t>(top, int64_t{c.top} - cell_union.bottom + kKeepOnPage + dy);
    right = std::min<int64_t>(right, int64_t{c.right} - cell_union.left - kKeepOnPage + dx);
    bottom = std::min<int64_t>(bottom, int64_t{c.bottom} - cell_union.top - kKeepOnPage + dy);
    // DragStep compares the pointer's cell with this one and works the limits out again when they
    // differ.
    m.cell = cell;
  }
  // An empty range is pinned to the point where the button went down, which means an offset of 0.
  if (right <= left) left = right = dx;
  if (bottom <= top) top = bottom = dy;
  m.limits = GRect{Clamp64(left), Clamp64(top), Clamp64(right), Clamp64(bottom)};
}

// Calling this twice with the same offset and page step draws the outlines and removes them again.
void DrawMoveOutlines(DocWorld* world, GPoint offset, int32_t page_delta) {
  const int32_t count = PageCountOf(world);
  const int32_t cells = CellsOf(world);
  for (SListNode* p = SListFirst(&world->selected_pages); p; p = SListNext(p)) {
    auto* page = reinterpret_cast<DocPage*>(p);
    const int32_t number = WorldPageNumber(world, page);
    const int32_t target = number + page_delta;
    // Leaves out pages that are not ordinary ones and targets outside the document: with 3 pages
    // and a step of 1, the selection on page 1 is drawn on page 2, but that on page 2 is not
    // drawn.
    if (number >= count || target < 0 || target >= count) continue;
    // Drawing opens once per cell of the target page for all its outlines.
    for (int32_t cell = 0; cell < cells; ++cell) {
      int32_t old_mode = 0;
      GInfo* g = BeginInvert(world, target, cell, &old_mode);
      if (!g) return;
      for (SListNode* n = SListFirst(&page->selected); n; n = SListNext(n)) {
        Object* o = OfHostNode(n);
        KRODrawRecord record{g, o->bounds, 0};
        // Only the record's copy is shifted; the object stays where it is until the move is
        // carried out.
        GRectOffset(&record.rect, offset.x, offset.y);
        SendObject(o, KROMsgDraw, &record, kDrawOutline);
      }
      EndInvert(world, g, old_mode);
    }
  }
}

// The point travels as a rectangle with equal corners and the handle code as the record's mode
// word. The record has no GInfo, since ObjectDrawFeedback handles the drawing for the object's
// page.
void DrawPointFeedback(Object* object, GPoint point, int32_t code) {
  KRODrawRecord record{nullptr, GRect{point.x, point.y, point.x, point.y}, code};
  ObjectDrawFeedback(object, &record, kDrawPoint);
}

GPoint AdjustedPoint(Object* object, GPoint point, bool constrained) {
  SendObject(object, kObjectMsgAdjust, &point, constrained ? kAdjustConstrainedPoint : kAdjustFreePoint);
  return point;
}

// Handles one pointer position. With `final` the old feedback is removed and no new one drawn;
// `forced` redraws even if the pointer has not moved. The result is 0 except while an active
// object has the mouse, when its answer is passed on.
int32_t DragStep(DocWorld* world, const PagePoint* point, uint16_t modifiers, bool final, bool forced) {
  MouseState& m = world->mouse;
  if (m.mode == kMouseObject) return DragActive(world, point, modifiers, final);
  const bool ctrl = modifiers & kModCtrl;
  const bool scroll = point->flags & kPointOutsideView;
  GPoint p{point->x, point->y};
  int32_t page = point->page, cell = point->cell;
  bool moved = true;
  if (m.mode == kMouseMove) {
    if (page != m.down_page) {
      // The target page is held between low_page and high_page: with 0 and 2, a pointer on page 4
      // is treated as being on page 2, its point converted to match.
      const int32_t clamped = std::clamp(page, m.low_page, m.high_page);
      if (clamped != page) {
        MovePointToPage(world, &p, page, cell, clamped, cell);
        page = clamped;
      }
    }
    // Aligning comes before the limits, so the limits have the last word.
    if (ctrl) GPointAlign(&p, &m.down);
    // The limits depend on the cell, so they must be renewed before the point is held to them.
    if (CellsOf(world) > 1 && cell != m.cell) SelectionLimits(world, cell);
    GPointConstrain(&p, &m.limits);
  } else if (page == m.down_page) {
    // On the starting page a small shake does not count as a move; on another page `moved` stays
    // true.
    moved = FarFrom(world, m.down, p, kDragPixels);
  } else if (!(m.mode == kMouseDrag && m.code == kHitContent)) {
    // Other drags are measured on the page where they began. Dragged content keeps the pointer's
    // own page, because the object to drop on is looked up there.
    MovePointToPage(world, &p, page, cell, m.down_page, m.down_cell);
  }
  const bool redraw = final || forced || p.x != m.last.x || p.y != m.last.y || page != m.page;
  const GPoint last = m.last;
  switch (m.mode) {
    case kMouseMove:
      if (!redraw) break;
      // Without this check, the first step would draw an outline where none is to be removed.
      if (m.flags & kMouseFeedback) {
        DrawMoveOutlines(world, GPoint{last.x - m.down.x, last.y - m.down.y}, m.page - m.down_page);
        m.flags &= static_cast<uint8_t>(~kMouseFeedback);
      }
      if (scroll) ScrollTo(world, page, cell, p);
      if (!final) {
        DrawMoveOutlines(world, GPoint{p.x - m.down.x, p.y - m.down.y}, page - m.down_page);
        m.flags |= kMouseFeedback;
      }
      break;
    case kMouseDrag: {
      Object* target = m.target;
      if (!target) break;
      if (redraw) {
        // Codes below 16 are the edge bits ResizedRect takes; the rest move a single point, offset
        // from the pointer by the anchor.
        if (m.code < 16) {
          // The old outline is not stored but rebuilt from the target's position and the last
          // point, so the target must keep its position during the drag.
          const GRect old = ResizedRect(ObjectPosition(target), m.code, last.x - m.down.x, last.y - m.down.y);
          KRODrawRecord record{nullptr, old, 0};
          ObjectDrawFeedback(target, &record, kDrawOutline);
        } else {
          GPoint old{last.x + m.anchor.x, last.y + m.anchor.y};
          if (m.code == kHitContent && m.page != target->page)
            MovePointToPage(world, &old, m.page, m.cell, target->page,
                            DocCellOf(world, target->bounds.left, target->bounds.top));
          // The old point has to be adjusted with the flag of the step that drew it; the flag
          // takes the present Ctrl state only afterwards.
          old = AdjustedPoint(target, old, m.flags & kMouseConstrained);
          if (ctrl) {
            m.flags |= kMouseConstrained;
          } else {
            m.flags &= static_cast<uint8_t>(~kMouseConstrained);
          }
          if (m.code == kHitContent) {
            Object* under = ObjectUnderPoint(world, page, p, true);
            if (under && under != m.hit) {
              DrawPointFeedback(m.hit, old, m.code);
              m.hit = under;
              // Marks the old feedback as already removed from the former object, so the call
              // below does not draw it on the new one.
              old = GPoint{INT32_MIN, INT32_MIN};
            }
          }
          if (old.x != INT32_MIN) DrawPointFeedback(m.hit ? m.hit : target, old, m.code);
        }
        if (scroll) ScrollTo(world, page, cell, p);
        if (!final) {
          if (m.code < 16) {
            const GRect now = ResizedRect(ObjectPosition(target), m.code, p.x - m.down.x, p.y - m.down.y);
            KRODrawRecord record{nullptr, now, 0};
            ObjectDrawFeedback(target, &record, kDrawOutline);
          } else {
            GPoint now{p.x + m.anchor.x, p.y + m.anchor.y};
            if (m.code == kHitContent && page != target->page)
              MovePointToPage(world, &now, page, cell, target->page,
                              DocCellOf(world, target->bounds.left, target->bounds.top));
            // Uses the same Ctrl state that was just stored, so the next step can rebuild this
            // very point.
            now = AdjustedPoint(target, now, ctrl);
            DrawPointFeedback(m.hit ? m.hit : target, now, m.code);
          }
        }
      }
      // In this mode the flag records whether the pointer has gone beyond the drag threshold.
      if (moved) {
        m.flags |= kMouseFeedback;
      } else {
        m.flags &= static_cast<uint8_t>(~kMouseFeedback);
      }
      break;
    }
    case kMouseCreate: {
      Object* tool = world->tool_object;
      if (!redraw || !tool) break;
      const GRect now = AdjustedRect(tool, RectOf(m.down, p), ctrl);
      if (m.flags & kMouseFeedback) {
        // Must run before the flags are rewritten below: the old outline was squared or not
        // according to the stored flag.
        const GRect old = AdjustedRect(tool, RectOf(m.down, last), m.flags & kMouseConstrained);
        KRODrawRecord record{nullptr, old, 0};
        ObjectDrawFeedback(tool, &record, kDrawNewOutline);
      }
      if (scroll) ScrollTo(world, page, cell, p);
      m.flags = static_cast<uint8_t>((m.flags & ~(kMouseConstrained | kMouseFeedback)) |
                                     (ctrl ? kMouseConstrained : 0) | (moved ? kMouseFeedback : 0));
      if (!final && moved) {
        KRODrawRecord record{nullptr, now, 0};
        ObjectDrawFeedback(tool, &record, kDrawNewOutline);
      }
      break;
    }
    case kMouseBand:
      if (!redraw) break;
      if (m.flags & kMouseFeedback) DrawBand(world, m.down, last);
      if (scroll) ScrollTo(world, page, cell, p);
      m.flags = static_cast<uint8_t>((m.flags & ~kMouseFeedback) | (moved ? kMouseFeedback : 0));
      if (!final && moved) DrawBand(world, m.down, p);
      break;
    case kMouseRefused:
      // A refused press ends as soon as the pointer really moves. The point is stored here because
      // the early return skips the common end of the function.
      if (moved) {
        m.last = p;
        m.page = page;
        m.cell = cell;
        SetMouseMode(world, kMouseIdle, -1);
        m.cursor = -1;
        return 0;
      }
      break;
    default:
      break;
  }
  m.last = p;
  m.page = page;
  m.cell = cell;
  return 0;
}

// Selects the objects in the band on each page it spans. With Ctrl an object must lie wholly
// inside; otherwise its own hit test decides whether the band touches it. Objects already selected
// stay so.
void BandSelect(DocWorld* world, uint16_t modifiers) {
  MouseState& m = world->mouse;
  GPoint a = m.down, b = m.last;
  int32_t first = m.down_page, last = m.page;
  // A band dragged to an earlier page has both points converted to that page, so the loop can run
  // forward in either case.
  if (m.page < m.down_page) {
    MovePointToPage(world, &a, m.down_page, m.down_cell, m.page, m.cell);
    MovePointToPage(world, &b, m.down_page, m.down_cell, m.page, m.cell);
    first = m.page;
    last = m.down_page;
  }
  GRect band = RectOf(a, b);
  GRectSort(&band);
  const GRect sheet{0, 0, world->setup.width, world->setup.height};
  const int32_t count = PageCountOf(world);
  for (int32_t page = first; page <= last && page < count; ++page) {
    if (page >= 0 && world->pages[page] && GRectOverlap(&band, &sheet)) {
      // Hits are collected first and selected afterwards, so no selection message runs while the
      // page's list is being walked.
      std::vector<Object*> hits;
      for (SListNode* n = SListFirst(&world->pages[page]->objects); n; n = SListNext(n)) {
        auto* o = reinterpret_cast<Object*>(n);
        if (ObjectSelectionState(o) != kSelectNone || !GRectOverlap(&o->bounds, &band)) continue;
        bool hit = false;
        if (modifiers & kModCtrl) {
          const GRect position = ObjectPosition(o);
          hit = GRectInRect(&position, &band);
        } else {
          GRect touch = band;
          hit = SendObject(o, KROMsgHitTest, &touch, kHitTouches) != 0;
        }
        if (hit) hits.push_back(o);
      }
      for (Object* o : hits) ObjectSelect(o, kSelectOn, nullptr);
    }
    // Carries the band into the next page's units. Without a view and with pages 1000 high, a band
    // from y 900 to 1200 becomes -100 to 200 there.
    GPoint top_left{band.left, band.top}, bottom_right{band.right, band.bottom};
    MovePointToPage(world, &top_left, page, 0, page + 1, 0);
    MovePointToPage(world, &bottom_right, page, 0, page + 1, 0);
    band = GRect{top_left.x, top_left.y, bottom_right.x, bottom_right.y};
  }
}

// Hands the tool's object over to the page, lets it take its position and selects it. An object
// that refuses its position is unlinked and deleted, and nothing is counted as made.
void CreateFromTool(DocWorld* world, uint16_t modifiers) {
  MouseState& m = world->mouse;
  Object* object = world->tool_object;
  if (!object || m.down_page < 0 || m.down_page >= PageCountOf(world)) return;
  world->tool_object = nullptr;
  EventsRaise(world, kEventMode, 0);
  const GRect rect = AdjustedRect(object, RectOf(m.down, m.last), m.flags & kMouseConstrained);
  // Noted before the new object is selected, since that would fill the list.
  if (SListIsEmpty(&world->selected_pages)) {
    m.flags |= kMouseNoneSelected;
  } else {
    m.flags &= static_cast<uint8_t>(~kMouseNoneSelected);
  }
  // Page and world must be set before ObjectSetSelected, which finds the selection list through
  // them.
  object->page = static_cast<uint16_t>(m.down_page);
  object->owner = object->document = world;
  SListAddAfter(object, &world->pages[m.down_page]->objects);
  GRect place = rect;
  if (SendObject(object, KROMsgSetPosition, &place, kPlaceFirst) != 0) {
    SListRemove(object);
    ObjectDelete(&object);
    return;
  }
  ObjectSnapColours(object);
  SelectRecord record{kSelectNone, 0, m.last.x, m.last.y, modifiers, 1};
  // The object first names the state it accepts for the wish to be active, then is told of it;
  // only if it agrees is the state set.
  int32_t state = SendObject(object, KROMsgState, &record, kSelectActive);
  if (state != kSelectNone && SendObject(object, KROMsgState + 1, &record, state) == 0) {
    ObjectSetSelected(object, state);
  } else {
    state = kSelectNone;
  }
  // If something was selected before, the window is brought up to date; otherwise the object and
  // its marks are drawn directly.
  if (!(m.flags & kMouseNoneSelected)) {
    const PageViewHooks* hooks = Hooks(world);
    if (hooks && hooks->update_window) hooks->update_window(world->owner);
  } else {
    KRODrawRecord full{nullptr, object->bounds, 0};
    ObjectDrawFeedback(object, &full, kDrawFull);
    if (state != kSelectNone) {
      KRODrawRecord marks{nullptr, object->bounds, state == kSelectActive ? kMarksEditing : kMarksPlain};
      ObjectDrawFeedback(object, &marks, kDrawMarks);
    }
  }
  CountUpdate(world, kUpdateMade);
}

// Gives the dragged content to the object under the pointer, or back to the source if none was
// picked. An error on the way does not stop the drop, and the first one is returned.
int32_t DropContent(DocWorld* world) {
  MouseState& m = world->mouse;
  Object* source = m.target;
  Object* target = m.hit ? m.hit : source;
  if (!target || !source) return 0;
  int32_t wish = kSelectActive;
  int32_t result = ObjectRequestSelection(target, &wish, nullptr);
  struct {
    GPoint point;
    Object* source;
  } record{m.last, source};
  if (source->def->id == kTableType) {
    // A table receives the address of record.source, so it can put another object there before the
    // drop message is sent.
    const int32_t err = SendObject(source, kObjectMsgTableText, &record.source, 2);
    if (!result) result = err;
  }
  const int32_t err = SendObject(target, kObjectMsgDrop, &record, (m.flags & kMouseConstrained) ? 1 : 0);
  return result ? result : err;
}

// Splits the page evenly and counts cells row by row: on a 1000 by 1000 page with 2 across and 2
// down, x 600, y 100 is column 1 of row 0, cell 1. Points off the page fall to the nearest cell,
// and a size of at least 1 prevents a division by zero.
int32_t DocCellOf(const DocWorld* world, int32_t x, int32_t y) {
  if (CellsOf(world) <= 1) return 0;
  const int32_t across = world->setup.across > 0 ? world->setup.across : 1;
  const int32_t down = world->setup.down > 0 ? world->setup.down : 1;
  const int32_t w = std::max(world->setup.width / across, 1), h = std::max(world->setup.height / down, 1);
  return std::clamp(y / h, 0, down - 1) * across + std::clamp(x / w, 0, across - 1);
}

}  // namespace scrivane::objects
