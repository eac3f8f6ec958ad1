// The view service: what the core asks of the page view about one object.
#include <algorithm>

#include "core/gdraw.h"
#include "core/host_services.h"
#include "core/objects.h"
#include "core/variables.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/objects/host_calls.h"
#include "wordproc/objects/inspector/inspector.h"
#include "wordproc/app/host_service.h"
#include "wordproc/app/page_draw.h"
#include "wordproc/app/page_place.h"
#include "wordproc/app/page_scroll.h"

namespace scrivane {
namespace {

// When this bit is set in an object's page field, the rest is no index into world->pages, so
// Repel, RepelAnywhere and the trimming in operation 14 test OnMaster before they use the page as
// one.
constexpr uint16_t kMasterBit = 0x8000;
// Flags of view operations 1 and 15.
constexpr intptr_t kInvalidateUrgent = 2;
constexpr intptr_t kInvalidateOutsets = 8;
// The low two bits of an object's repel mode name its sides. This flag makes Repel ask for bit 1
// instead of bit 2, and also mirrors the test for objects lying wholly within the line.
constexpr intptr_t kRepelFromRight = 1;
constexpr intptr_t kRepelAsIs = 2;
constexpr intptr_t kRepelEqualInside = 4;
constexpr intptr_t kRepelFlip = 8;
// Bit of core variable 8: handles in the middle of the edges.
constexpr intptr_t kFlagEdgeHandles = 1;
// Operation 13: the object draws itself at once (message 29) inverting.
constexpr int32_t kMsgDrawAtOnce = 29;
constexpr int32_t kInvertDrawMode = 10;

DocWorld* WorldOf(Object* o) { return o ? static_cast<DocWorld*>(o->owner) : nullptr; }
bool OnMaster(const Object* o) { return (o->page & kMasterBit) != 0; }

// Each factor is at least 1, so a pixel distance turned into page units never shrinks to nothing.
// Without a layout one pixel counts as one unit.
GPoint UnitsPerPixel(const DocRecord* doc) {
  if (doc && doc->host.layout)
    return GPoint{std::max(doc->host.layout->units_per_pixel_x, 1),
                  std::max(doc->host.layout->units_per_pixel_y, 1)};
  return GPoint{1, 1};
}

// PageIndexToSpread counts cells, not pages, so the page is multiplied first: page 3 with 2 cells
// per page asks for index 6, its first cell. Without a layout the page number itself comes back as
// the spread, with side 0. The world must not be null.
void SpreadOf(DocWorld* world, int32_t page, int32_t* spread, int32_t* side) {
  *spread = page;
  *side = 0;
  if (world->owner && world->owner->host.layout)
    PageIndexToSpread(world->owner, page * std::max(world->cells_per_page, 1), spread, side);
}

// Works on a copy, so the caller's rectangle keeps its values even when the outsets widen it. The
// world is tested before OnMaster because a null object gives a null world, and OnMaster reads the
// object.
intptr_t Invalidate(Object* o, GRect* rect, intptr_t flags) {
  DocWorld* world = WorldOf(o);
  if (!world || !rect || OnMaster(o) || (world->view_flags & kWorldRedrawSuppressed)) return 0;
  GRect r = *rect;
  if (flags & kInvalidateOutsets) {
    const GPoint upp = UnitsPerPixel(world->owner);
    // A value of 0x04030201 gives left 1, top 2, right 3 and bottom 4.
    const uint32_t outsets =
        o->def->typevalue;  // pixels, one byte each in memory order: left, top, right, bottom
    const int32_t left = static_cast<int32_t>(outsets & 0xFF),
                  top = static_cast<int32_t>((outsets >> 8) & 0xFF);
    const int32_t right = static_cast<int32_t>((outsets >> 16) & 0xFF),
                  bottom = static_cast<int32_t>(outsets >> 24);
    r.left -= left * upp.x;
    r.top -= top * upp.y;
    // Right and bottom take one pixel more than their outset. With outsets of 2 and 20 units per
    // pixel, the rectangle grows by 40 units at the left and 60 at the right.
    r.right += (right + 1) * upp.x;
    r.bottom += (bottom + 1) * upp.y;
  }
  if (!world->owner || !world->owner->host.layout) return 0;
  int32_t spread = 0, side = 0;
  SpreadOf(world, o->page, &spread, &side);
  ViewInvalidatePageRect(world->owner, spread, &r, (flags & kInvalidateUrgent) ? 1 : 0, 0);
  return 0;
}

// The extents change meaning here: they come in as pixel counts around the handle point and go out
// as edges in page units. The record therefore needs fresh counts before it is passed again with b
// other than 0; with b = 0 each count is set to 2.
intptr_t HandleSquare(Object* o, KROHandleRecord* h, intptr_t b) {
  if (!h) return 1;
  if (b == 0) std::fill(h->extent, h->extent + 4, 2);
  DocWorld* world = WorldOf(o);
  GPoint p{h->x, h->y};
  if (world && world->owner && world->owner->host.layout) ViewSnapPointToPixels(world->owner, &p, h->x, h->y);
  const int32_t ux = h->upp_x, uy = h->upp_y;
  // All four edges are worked out before any is stored, since the results overwrite the counts
  // they come from. With a point at 300, 15 units per pixel and counts of 2, the edges are 270 and
  // 345: five pixels, the point's own included.
  const int32_t left = p.x - h->extent[0] * ux, top = p.y - h->extent[1] * uy;
  const int32_t right = p.x + (h->extent[2] + 1) * ux, bottom = p.y + (h->extent[3] + 1) * uy;
  h->extent[0] = left;
  h->extent[1] = top;
  h->extent[2] = right;
  h->extent[3] = bottom;
  return 0;
}

GRect Placed(const GRect& square, int32_t x, int32_t y) {
  return GRect{square.left + x, square.top + y, square.right + x, square.bottom + y};
}

// Left and top belong to the rectangle, right and bottom do not, so a point on the border of two
// adjoining squares hits just one.
bool Inside(const GRect& r, int32_t x, int32_t y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// With b = 0 only the handle at the first point is tested and the answer is 1 or 0. Otherwise the
// two points span a box and the answer is a set of bits: 1 for a vertical hit, 2 for a horizontal
// one, with 4 added at the top and 8 at the left. Top left is thus 15, top right 7, bottom left 11
// and bottom right 3.
intptr_t HandleTest(Object* o, const KROHandleProbe* p, intptr_t b) {
  if (!p) return 0;
  const GRect r1 = Placed(p->square, p->x1, p->y1);
  if (b == 0) return Inside(r1, p->x, p->y) ? 1 : 0;
  const GPoint upp = UnitsPerPixel(WorldOf(o) ? WorldOf(o)->owner : nullptr);
  // The far corner is moved back by one pixel, so that its handle sits on the last pixel before x2
  // and y2.
  const GRect r2 = Placed(p->square, p->x2 - upp.x, p->y2 - upp.y);
  // Once points outside the outer box are gone, the band tests below need to compare one edge
  // each.
  if (p->x < r1.left || p->y < r1.top) return 0;
  if (p->x >= r2.right || p->y >= r2.bottom) return 0;
  // The top and left bands are tested first, so they win where the box is so small that opposite
  // handles overlap.
  const int32_t vertical = p->y < r1.bottom ? 5 : p->y >= r2.top ? 1 : 0;
  const int32_t horizontal = p->x < r1.right ? 10 : p->x >= r2.left ? 2 : 0;
  if (!vertical && !horizontal) return 0;
  if (vertical && horizontal) return vertical | horizontal;
  // A hit in one band only lies between two corners, which counts only when edge handles are
  // switched on, and then only within the middle square's width or height.
  if (!(KROGetVariable(KROV_FLAGS) & kFlagEdgeHandles)) return 0;
  const GRect mid = Placed(p->square, (p->x1 + p->x2) / 2, (p->y1 + p->y2) / 2);
  if (vertical) return p->x >= mid.left && p->x < mid.right ? vertical : 0;
  return p->y >= mid.top && p->y < mid.bottom ? horizontal : 0;
}

// The repelling objects of o's page other than o.
template <typename Visit>
bool ForRepellers(Object* o, Visit visit) {
  // The result is true only when a visit answered false and so ended the walk; a missing world or
  // page and a completed walk both give false. The page serves as an index here, so callers must
  // turn master objects away first.
  DocWorld* world = WorldOf(o);
  if (!world || o->page >= DocPageCount(world)) return false;
  DocPage* page = world->pages[o->page];
  if (!page) return false;
  for (SListNode* n = SListFirst(&page->objects); n; n = SListNext(n)) {
    auto* other = reinterpret_cast<Object*>(n);
    if (other == o || (other->flags & kObjectMasterCopy) || objects::SlotValue(other, kSlotTextRepel) == 0)
      continue;
    if (!visit(other)) return true;
  }
  return false;
}

// Narrows the line in place, object by object, and answers 0 as soon as no width is left,
// otherwise 1. A null line or an object on a master page gives 1 with nothing changed.
intptr_t Repel(Object* o, GRect* line, intptr_t flags) {
  if (!line || OnMaster(o)) return 1;
  bool none_left = false;
  ForRepellers(o, [&](Object* other) {
    const int32_t mode = objects::SlotValue(other, kSlotTextRepel);
    int32_t side = 0;
    // An object that lacks the wanted side bit is passed over, unless the caller takes modes as
    // they are or asks for the flip.
    if ((flags & kRepelAsIs) || (mode & ((flags & kRepelFromRight) ? 1 : 2))) {
      side = mode;
    } else if (flags & kRepelFlip) {
      // A one-sided object changes sides; a contour keeps its contour bit.
      const int32_t sides = mode & 3;
      // Flipping both low bits turns 1 into 2 and 6 into 5. A mode with neither side bit is left
      // alone, since the flip would give it both.
      side = sides == 1 || sides == 2 ? mode ^ 3 : mode;
    } else {
      return true;
    }
    const int32_t standoff = objects::SlotValue(other, kSlotStandOff);
    GRect bounds = other->bounds;
    bounds.left -= standoff;
    bounds.top -= standoff;
    bounds.right += standoff;
    bounds.bottom += standoff;
    // Edges that merely touch do not count as overlap, here with the standoff already added on all
    // four sides.
    if (bounds.left >= line->right || bounds.right <= line->left || bounds.top >= line->bottom ||
        bounds.bottom <= line->top)
      return true;
    const bool equal_inside = (flags & kRepelEqualInside) != 0;
    if (!(flags & kRepelFromRight)) {
      // Objects wholly within the line are skipped; those reaching past either end go on. For a
      // line from 100 to 500, an object at 200 to 300 is skipped, while 50 to 150 and 450 to 600
      // are sent the message. One at 100 to 150 shares the left edge and goes on only with
      // kRepelEqualInside. From the right, the shared edge that matters is 500.
      if (bounds.right <= line->right &&
          !(bounds.left < line->left || (equal_inside && bounds.left == line->left)))
        return true;
    } else if (bounds.left >= line->left &&
               !(bounds.right > line->right || (equal_inside && bounds.right == line->right))) {
      return true;
    }
    // The line goes out by pointer, so the width test below and the overlap test for the next
    // object read the edges as this object left them.
    objects::SendObject(other, KROMsgRepelSpan, line, side);
    if (line->right <= line->left) {
      none_left = true;
      return false;
    }
    return true;
  });
  return none_left ? 0 : 1;
}

// Scope 0 looks for a repeller overlapping the rectangle on the object's own page. Other scopes
// ignore the rectangle and look for any repeller from that page to the last, with scope 2 starting
// one page earlier.
intptr_t RepelAnywhere(Object* o, const GRect* rect, intptr_t scope) {
  if (OnMaster(o)) return 0;
  DocWorld* world = WorldOf(o);
  if (!world) return 0;
  if (scope == 0) {
    if (!rect) return 0;
    return ForRepellers(o,
                        [&](Object* other) {
                          // The visit answers true while the two are apart, so the first overlap
                          // ends the walk and makes ForRepellers return true. Bounds are compared
                          // without the standoff that Repel adds.
                          const GRect& b = other->bounds;
                          return b.left >= rect->right || b.right <= rect->left || b.top >= rect->bottom ||
                                 b.bottom <= rect->top;
                        })
               ? 1
               : 0;
  }
  const int32_t first = scope == 2 ? std::max(o->page - 1, 0) : o->page;
  for (int32_t p = first; p < DocPageCount(world); ++p) {
    DocPage* page = world->pages[p];
    if (!page) continue;
    for (SListNode* n = SListFirst(&page->objects); n; n = SListNext(n)) {
      auto* other = reinterpret_cast<Object*>(n);
      if (other != o && !(other->flags & kObjectMasterCopy) && objects::SlotValue(other, kSlotTextRepel) != 0)
        return 1;
    }
  }
  return 0;
}

// Draws the object at once on its page in inverting mode (the caret):
// message 29 with the lent handle, on every cell of the page, or with more
// than one cell on those the rectangle a (page units) overlaps.
intptr_t DrawNow(Object* o, DocWorld* world, intptr_t a, intptr_t b) {
  if (!world || !world->owner || !world->owner->host.layout) return 0;
  DocRecord* doc = world->owner;
  // Inverting depends on the pixels already on screen, so the window is brought up to date before
  // anything is drawn.
  ViewUpdateWindow(doc);
  const int32_t cells = std::max(world->cells_per_page, 1);
  const auto* rect = reinterpret_cast<const GRect*>(a);
  for (int32_t cell = 0; cell < cells; ++cell) {
    if (cells > 1 && rect) {
      GRect r{};
      DocGetCellRect(world, &r, cell);
      if (r.left >= rect->right || r.right <= rect->left || r.top >= rect->bottom || r.bottom <= rect->top)
        continue;
    }
    int32_t spread = 0, side = 0;
    if (OnMaster(o)) {
      SpreadOf(world, o->page, &spread, &side);
    } else {
      // Page 3 with 2 cells gives indexes 6 and 7, one for each turn of the loop.
      PageIndexToSpread(doc, o->page * cells + cell, &spread, &side);
    }
    GInfo* g = nullptr;
    // A cell whose drawing cannot begin is skipped and the rest are still tried; ViewEndDraw is
    // reached only after a successful begin.
    if (ViewBeginDraw(&g, doc, spread, side, 0) != 0 || !g) continue;
    const int32_t mode = g->draw_mode;
    GSetDrawMode(g, kInvertDrawMode);
    objects::SendObject(o, kMsgDrawAtOnce, g, b);
    GSetDrawMode(g, mode);
    ViewEndDraw(&g);
  }
  return 0;
}

// Scrolls the view so that a rectangle of the object's page shows; centred
// when the second rectangle (on its own object's page) is out of view.
intptr_t Reveal(Object* o, DocWorld* world, intptr_t a, intptr_t b) {
  if (!a || !world || !world->owner || !world->owner->host.layout || OnMaster(o)) return 0;
  // A view that has no area yet (before its window is sized) has nothing to
  // show the rectangle in.
  const PageLayout* layout = world->owner->host.layout;
  if (layout->visible_width <= 0 || layout->visible_height <= 0) return 0;
  int32_t spread = 0, side = 0;
  SpreadOf(world, o->page, &spread, &side);
  // The value of b decides what a points to: a plain GRect for 0, otherwise a ViewRevealPair. A
  // caller that mixes them up has its memory read as the wrong type.
  if (b == 0) {
    const auto* rect = reinterpret_cast<const GRect*>(a);
    ViewScrollToRectPair(world->owner, spread, rect, spread, rect);
    return 0;
  }
  const auto* pair = reinterpret_cast<const kro::ViewRevealPair*>(a);
  auto* other = static_cast<Object*>(pair->object);
  // The second rectangle is taken to lie on the first one's spread when its object is null,
  // belongs to another world or sits on a master page.
  int32_t other_spread = spread;
  if (other && WorldOf(other) == world && !OnMaster(other))
    SpreadOf(world, other->page, &other_spread, &side);
  ViewScrollToRectPair(world->owner, spread, &pair->show, other_spread, &pair->other);
  return 0;
}

// The number printed on the page and cell that hold the object's position,
// or (b = 1) that of the last page.
intptr_t PrintedPageNumber(Object* o, DocWorld* world, intptr_t a, intptr_t b) {
  auto* out = reinterpret_cast<int32_t*>(a);
  if (!out) return 0;
  DocRecord* doc = world ? world->owner : nullptr;
  if (!doc) {
    *out = 0;
    return 0;
  }
  if (b == 1) {
    *out = ViewLastPageNumber(doc);
    return 0;
  }
  const int32_t cells = std::max(world->cells_per_page, 1);
  // A master page prints on no page of its own: it answers as the first.
  const int32_t page = OnMaster(o) ? 0 : o->page;
  // The cell comes from the object's left and top position and is looked up only when pages are
  // divided. With first page number 1, page index 2, 2 cells per page and cell 1, the printed
  // number is 1 + 4 + 1 = 6.
  const int32_t cell = cells > 1 ? DocCellFromPoint(world, objects::SlotValue(o, kSlotFromLeft),
                                                    objects::SlotValue(o, kSlotFromTop))
                                 : 0;
  *out = doc->first_page_number + page * cells + cell;
  return 0;
}

}  // namespace

// The meaning of a and b, pointer or plain number, depends on the operation, so each case casts
// them for itself. A null object gives a null world, which is why cases 3, 6, 11, 12 and 14 test
// the world before reading the object. Unknown operations answer 1.
intptr_t ViewServiceFunc(void* object, int32_t operation, intptr_t a, intptr_t b) {
  auto* o = static_cast<Object*>(object);
  DocWorld* world = WorldOf(o);
  switch (operation) {
    case 1:
      return Invalidate(o, reinterpret_cast<GRect*>(a), b);
    case 2:
      InspectorObjectChanged(world, o, reinterpret_cast<Attribute*>(a), static_cast<int32_t>(b));
      return 0;
    case 3: {
      if (!world || !world->owner || !world->owner->host.layout || !a) return 0;
      int32_t spread = 0, side = 0;
      SpreadOf(world, o->page, &spread, &side);
      return ViewIsPageRectVisible(world->owner, reinterpret_cast<GRect*>(a), spread);
    }
    case 6:
      return world ? DocAppendPage(world, (o->flags & kObjectActive) ? 1 : 0, 0) : 1;
    case 7:
      return HandleTest(o, reinterpret_cast<KROHandleProbe*>(a), b);
    case 8:
      return HandleSquare(o, reinterpret_cast<KROHandleRecord*>(a), b);
    case 10:
      if (world && world->owner && world->owner->host.layout) ViewUpdateWindow(world->owner);
      return 0;
    case 11:
      // Only an object flagged active may hand the active place to another; a request from any
      // other object changes nothing.
      if (world && (o->flags & kObjectActive)) world->active = reinterpret_cast<Object*>(a);
      return 0;
    case 12:
      if (!world) return 0;
      // Starting replaces whichever object was blinking and restarts the countdown. Stopping works
      // only for the object that blinks now, so a late stop from an earlier one leaves its
      // successor alone.
      if (b) {
        world->blinking = o;
        world->blink_countdown = kBlinkPeriod;
      } else if (world->blinking == o) {
        world->blinking = nullptr;
      }
      return 0;
    case 14:
      if (!world || !(o->flags & kObjectMasterCopy)) return 1;
      // An active master copy takes over as the world's active object, and takes the blinking too,
      // but only if something was blinking already.
      if (o->flags & kObjectActive) {
        world->active = o;
        if (world->blinking) world->blinking = o;
      }
      if (!OnMaster(o)) DocTrimPages(world, o->page);
      return 0;
    case 15:
      return Repel(o, reinterpret_cast<GRect*>(a), b);
    case 18:
      return RepelAnywhere(o, reinterpret_cast<const GRect*>(a), b);
    case 13:
      return DrawNow(o, world, a, b);
    case 4:
      return Reveal(o, world, a, b);
    case 5:
      return PrintedPageNumber(o, world, a, b);
    default:
      return 1;
  }
}

}  // namespace scrivane
