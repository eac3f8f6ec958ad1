/*
 * Draws document pages into a window in two ways: through a queue of rectangles per page, and
 * through a handle for drawing at once. Changed areas are merged into the queue by
 * ViewQueueRedraw, and ViewDrawPending later empties it, either by invalidating the window or by
 * drawing each area, with banded ones going through an off-screen bitmap. ViewDrawPages paints the
 * workspace, frames and shadows and queues page content for that later step. Immediate drawing
 * runs between ViewBeginDraw and ViewEndDraw, one at a time per document. DocRecordListsInit has
 * to run first, because both ways depend on the handles it allocates.
 */
#include "wordproc/app/page_draw.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/memory.h"
#include "core/slist.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/palette.h"
#include "platform/gdi/region.h"
#include "platform/gdi/system_values.h"
#include "platform/gdi/window.h"
#include "wordproc/app/page_place.h"
#include "wordproc/app/page_scroll.h"
#include "wordproc/objects/page_objects.h"

namespace {

constexpr int32_t kSubjectScreen = 0;
constexpr int32_t kPaletteColours = 256;
// Band heights of off-screen painting (units) and the resolutions below
// which the taller ones apply (pixels per inch down).
constexpr int32_t kBandTall = 144000;
constexpr int32_t kBandMiddle = 72000;
constexpr int32_t kBandShort = 24000;
constexpr int32_t kBandTallBelow = 19;
constexpr int32_t kBandMiddleBelow = 37;
// Host words of a prepared handle (the third is the record's text colour entry).
constexpr int16_t kHostWords[5] = {0, 1, 0, 1, 3};

// Pixels are clamped to this before they reach a context, far from the
// 32-bit edge.
constexpr int64_t kPixelLimit = 1 << 28;

// Takes 64 bits so that callers can finish their sums before narrowing. The limit of 268435456
// leaves room for the + 1 in ToRect and for the difference of two clamped edges.
int32_t ClampPixel(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, -kPixelLimit, kPixelLimit));
}

// With inclusive edges a box of one pixel has left equal to right, so a box is empty only once an
// edge has crossed its opposite, as with left 5 and right 4.
struct Box {  // pixels, all inclusive
  int32_t left, top, right, bottom;
  bool Empty() const { return left > right || top > bottom; }
};

// Boxes that do not meet give crossed edges: 0 to 9 with 20 to 29 yields left 20 and right 9. Test
// the result with Empty before turning it into a rectangle.
Box Intersect(const Box& a, const Box& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

Box VisibleBox(const PageLayout* layout) {
  return {layout->visible_left, layout->visible_top, layout->visible_right, layout->visible_bottom};
}

// The right and bottom of a gdi rectangle are exclusive, so 0 to 9 becomes 0 to 10, still ten
// pixels wide.
gdi::Rect ToRect(const Box& b) { return {b.left, b.top, b.right + 1, b.bottom + 1}; }

gdi::Window* WindowOf(const DocRecord* doc) { return doc->host.layout ? doc->host.layout->view : nullptr; }

// Both tests must pass: the device reports palette support and its system palette has at least 256
// entries. Otherwise the document's palette is not selected.
bool IsPaletteDevice(const gdi::Dc* dc) {
  return (dc->GetDeviceCaps(gdi::DeviceCap::kRasterCaps) & gdi::kRasterCapPalette) &&
         dc->GetDeviceCaps(gdi::DeviceCap::kSizePalette) >= kPaletteColours;
}

// Side 1 counts as a right page only with facing pages on; otherwise no page gets the horizontal
// shift of one page width.
bool IsRightPage(const DocRecord* doc, int32_t side) { return doc->facing_pages && side == 1; }

// The two flags that hide guides are passed on only while margins are shown, since without
// kDrawGuides there is nothing for them to hide.
int32_t DrawFlags(const DocRecord* doc, int32_t subject) {
  int32_t flags = subject ? kDrawForPrinting : 0;
  if (doc->show_codes) flags |= kDrawCodes;
  if (doc->show_margins) {
    flags |= kDrawGuides;
    if (doc->margin_guides_hidden) flags |= kDrawMarginGuidesOff;
    if (doc->frame_guides_hidden) flags |= kDrawFrameGuidesOff;
  }
  return flags;
}

// Resets a handle's attributes as a page is prepared.
void ResetAttributes(GInfo* g, const DocRecord* doc) {
  g->kind = 0;
  g->pen_x = g->pen_y = 0;
  g->pen_thickness = 1;
  g->pen_pixels_x = g->pen_pixels_y = 1;
  g->font = nullptr;
  g->text_style = 0;
  g->text_mode = 0;
  g->draw_mode = 0;
  g->draw_mode = kGDrawModeCopy;
  g->dash = kGDashSolid;
  g->pen_colour = 0;
  g->text_fg = 0;
  g->reserved1 = 1;
  std::memcpy(g->host_words, kHostWords, sizeof(kHostWords));
  // Has to follow the copy, which would overwrite this entry with the table's 0.
  g->host_words[2] = doc->text_colour_entry;
}

void SetupHandle(GInfo* g, DocRecord* doc, PageLayout* layout) {
  g->world = doc->world;
  g->document = doc;
  g->host = &doc->host;
  g->layout = layout;
}

// The pixel area of a page inside its offsets (inclusive), from the page's
// top-left pixel.
Box PageInside(const DocRecord* doc, const PageLayout* layout, int32_t x, int32_t y) {
  // The offsets are stored in the order top, bottom, left, right. The - 1 in the result keeps the
  // far edges inclusive: a page 600 pixels wide at x 10 with zero offsets covers 10 to 609.
  const int32_t l = ViewUnitsToPixelsX(doc->extra_offsets[2], layout);
  const int32_t t = ViewUnitsToPixelsY(doc->extra_offsets[0], layout);
  const int32_t r = ViewUnitsToPixelsX(doc->extra_offsets[3], layout);
  const int32_t b = ViewUnitsToPixelsY(doc->extra_offsets[1], layout);
  return {x + l, y + t, x + layout->page_width - 1 - r, y + layout->page_height - 1 - b};
}

// Places the live handle's page and sets its clip box.
void PlaceLiveHandle(GInfo* g, DocRecord* doc) {
  PageLayout* layout = doc->host.layout;
  const Box visible = VisibleBox(layout);
  // A negative index stands for the whole window: no page origin is applied and drawing may reach
  // the entire visible area.
  if (g->page_index < 0) {
    g->page_x = g->page_y = 0;
    g->offset_x = g->offset_y = 0;
    g->clip_left = visible.left, g->clip_top = visible.top;
    g->clip_right = visible.right, g->clip_bottom = visible.bottom;
    return;
  }
  int32_t x = 0, y = 0;
  // Two positions are needed: x and y place the page for the clip box, while the origin from
  // ViewPageOrigin becomes the offset added to converted coordinates.
  ViewPlacePage(g->page_index, &x, &y, nullptr, nullptr, layout, doc);
  ViewPageOrigin(g->page_index, &g->page_x, &g->page_y, layout, doc);
  g->offset_x = g->page_x;
  g->offset_y = g->page_y;
  Box clip = visible;
  // Without clipped_to_page the clip stays at the visible area, so drawing may run past the page's
  // edges.
  if (g->clipped_to_page) clip = Intersect(PageInside(doc, layout, x, y), visible);
  g->clip_left = clip.left, g->clip_top = clip.top, g->clip_right = clip.right, g->clip_bottom = clip.bottom;
  g->first_visible_row = layout->first_visible_row;
}

// Replaces the context's clip region with the handle's clip box. A box with crossed edges becomes
// an empty rectangle, so that nothing is drawn instead of a reversed rectangle being used.
void ApplyClip(GInfo* g) {
  if (!g->dc) return;
  const Box clip{g->clip_left, g->clip_top, g->clip_right, g->clip_bottom};
  const gdi::Region region(clip.Empty() ? gdi::Rect{} : ToRect(clip));
  g->dc->SelectClipRgn(&region);
}

// Request pool.
RedrawRequest* RequestNew(DocRecord* doc) {
  // The first free slot of the fixed pool is taken, and the heap is used only once all slots are
  // busy. The result is null when the heap fails too.
  for (int32_t i = 0; i < kRedrawPoolSize; ++i) {
    if (doc->redraw_in_use[i]) continue;
    doc->redraw_in_use[i] = 1;
    RedrawRequest* r = &doc->redraw_pool[i];
    *r = RedrawRequest{};
    // Set after the reset, which clears it. RequestFree reads this index to tell a pool slot from
    // a heap block.
    r->pool_index = i;
    return r;
  }
  void* block = nullptr;
  if (_MemNew(&block, sizeof(RedrawRequest)) != 0 || !block) return nullptr;
  auto* r = static_cast<RedrawRequest*>(block);
  *r = RedrawRequest{};
  r->pool_index = kRedrawFromHeap;
  return r;
}

// Does not unlink the request. It must already be off the queue, because a freed slot can be
// handed out again by the next RequestNew while the list would still point to it.
void RequestFree(DocRecord* doc, RedrawRequest* r) {
  if (r->pool_index >= 0 && r->pool_index < kRedrawPoolSize) {
    doc->redraw_in_use[r->pool_index] = 0;
    return;
  }
  void* block = r;
  _MemDelete(&block, sizeof(RedrawRequest));
}

// Unlinks before freeing, since the list links lie inside the request itself. Read the next node
// before calling this in a loop.
void RequestDrop(DocRecord* doc, RedrawRequest* r) {
  SListRemove(r);
  RequestFree(doc, r);
}

// Equal rectangles contain each other, so a repeated request is absorbed instead of being queued
// twice.
bool Contains(const GRect& outer, const GRect& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
         outer.bottom >= inner.bottom;
}

// One direction of the overlap test; rectangles with right and bottom
// exclusive.
bool OverlapPass(const GRect& a, const GRect& b) {
  // b has to start within the rows of a; the opposite arrangement is left to the second pass with
  // the arguments swapped. For a of 0, 0, 10, 10 and b of 5, 5, 15, 15 the top 5 lies within 0 to
  // 10 and right_part holds, so they overlap.
  if (!(a.top <= b.top && b.top < a.bottom)) return false;
  const bool left_part = b.left < a.left && a.left < b.right && b.right < a.right;
  const bool right_part = a.left < b.left && b.left < a.right && a.right < b.right;
  if (b.bottom < a.bottom) return left_part || right_part;
  const bool spans = b.left < a.left && b.right >= a.right;
  const bool within = a.left <= b.left && b.right < a.right;
  return spans || left_part || right_part || within;
}

// Requests use inclusive edges, so one is added to right and bottom before the test. Two passes
// are made because each accepts only one vertical order of the pair.
bool Overlap(const GRect& added, const GRect& pending) {
  const GRect a{added.left, added.top, added.right + 1, added.bottom + 1};
  const GRect b{pending.left, pending.top, pending.right + 1, pending.bottom + 1};
  return OverlapPass(a, b) || OverlapPass(b, a);
}

// Requests merge only for the same page, subject and document, and only when both arguments are 0.
// One with a non-zero argument therefore keeps its own entry.
bool Candidate(const RedrawRequest* r, const DocRecord* doc, int32_t page, int32_t subject,
               int32_t argument) {
  return r->page == page && r->subject == subject && r->document == doc && r->argument == 0 && argument == 0;
}

// ViewDrawPending takes from the head, so urgent requests are drawn before waiting ones, while the
// others go in at the tail and keep their order of arrival.
void Enqueue(DocRecord* doc, RedrawRequest* r, bool urgent) {
  if (urgent) {
    SListAddAfter(r, &doc->redraw_queue);
  } else {
    SListAddBefore(r, &doc->redraw_queue.tail);
  }
}

// The layout the record's view draws with.
PageLayout* LayoutOf(DocRecord* doc) { return doc->host.layout; }

// Either the record or its world can hold back drawing. Requests stay queued meanwhile and are
// handled by a later ViewDrawPending.
bool RedrawSuppressed(const DocRecord* doc) {
  return doc->redraw_suppressed || (doc->world && (doc->world->view_flags & kWorldRedrawSuppressed));
}

// The off-screen context and bitmap of the record, made or grown to at
// least width x height; false when none can be made.
bool EnsureOffscreen(DocRecord* doc, const gdi::Dc* reference, int32_t width, int32_t height) {
  if (doc->offscreen_exists && doc->offscreen_width >= width && doc->offscreen_height >= height) return true;
  if (!doc->offscreen_dc) {
    std::unique_ptr<gdi::Dc> dc = gdi::Dc::CreateMemory(reference);
    if (!dc) return false;
    doc->offscreen_dc = dc.release();
  }
  // Neither side shrinks when the bitmap grows, so alternating shapes do not cause a new bitmap
  // each time: 800 by 50 followed by a need for 300 by 200 asks for 800 by 200. If that is too
  // much, the bare size needed is tried.
  const int32_t w = std::max(width, doc->offscreen_width), h = std::max(height, doc->offscreen_height);
  std::unique_ptr<gdi::Bitmap> bitmap = gdi::Bitmap::Create(w, h);
  if (!bitmap) bitmap = gdi::Bitmap::Create(width, height);
  if (!bitmap) return false;
  // The new bitmap is selected before the old one is deleted, because GDI does not delete a bitmap
  // that is still selected. The first time round, previous is the context's own bitmap, which is
  // remembered and not deleted.
  gdi::Bitmap* previous = doc->offscreen_dc->SelectBitmap(bitmap.get());
  if (doc->offscreen_exists) {
    std::unique_ptr<gdi::Bitmap> old(previous);  // ours: the grown one replaces it
  } else {
    doc->replaced_bitmap = previous;
  }
  doc->offscreen_bitmap = bitmap.release();
  doc->offscreen_width = doc->offscreen_bitmap->width();
  doc->offscreen_height = doc->offscreen_bitmap->height();
  doc->offscreen_exists = 1;
  return true;
}

// Puts the layout values back after an off-screen draw and copies the box
// to the window context.
void FinishOffscreen(DocRecord* doc, GInfo* g, gdi::Dc* window_dc) {
  // Lets ViewDrawPending call this after every draw: when the draw went straight to the window
  // there is nothing to copy.
  if (!doc->offscreen_active) return;
  doc->offscreen_active = 0;
  if (g->dc != doc->offscreen_dc) return;
  PageLayout* layout = g->layout;
  int32_t* saved = doc->offscreen_saved;
  // The order of the values matches the saving in ViewRedrawOffscreen. They go back before the box
  // is worked out below, as VisibleBox would otherwise return the bitmap's extent instead of the
  // window's.
  layout->scroll_x = saved[0], layout->scroll_y = saved[1];
  layout->visible_left = saved[2], layout->visible_top = saved[3];
  layout->visible_right = saved[4], layout->visible_bottom = saved[5];
  layout->visible_width = saved[6], layout->visible_height = saved[7];
  layout->ruler_width = saved[8], layout->ruler_height = saved[9];
  g->dc = window_dc;
  g->no_clip_test = 0;
  const Box box{doc->redraw_box[0], doc->redraw_box[1], doc->redraw_box[2], doc->redraw_box[3]};
  int32_t x = 0, y = 0;
  ViewPlacePage(g->page_index, &x, &y, nullptr, nullptr, layout, doc);
  const Box shown = Intersect(Intersect(box, PageInside(doc, layout, x, y)), VisibleBox(layout));
  if (shown.Empty() || !window_dc) return;
  const gdi::Region clip(ToRect(shown));
  window_dc->SelectClipRgn(&clip);
  // The bitmap's top-left pixel corresponds to that of the box, so the source starts where the
  // clipped part does: with box.left 100 and shown.left 120, copying begins at bitmap column 20.
  window_dc->BitBlt(ToRect(shown), *doc->offscreen_dc, {shown.left - box.left, shown.top - box.top},
                    gdi::Rop::kSrcCopy);
}

// Coarser resolutions get taller bands: 18 gives 144000, 19 to 36 give 72000, and 37 or more give
// 24000.
int32_t BandRule(int32_t ppi_y) {
  if (ppi_y < kBandTallBelow) return kBandTall;
  return ppi_y < kBandMiddleBelow ? kBandMiddle : kBandShort;
}

}  // namespace

// A positive height stored in the layout, as ViewDrawPages does before off-screen painting, wins
// over the rule.
int32_t ViewBandHeight(const PageLayout* layout) {
  return layout->band_height > 0 ? layout->band_height : BandRule(layout->ppi_y);
}

void PageViewInstall() {
  // Static so that the pointer handed over stays valid after the return. The entries are
  // positional and must keep the order of the members in PageViewHooks.
  static const PageViewHooks kHooks = {
      &ViewBeginDraw,         &ViewEndDraw,         &ViewIsPageRectVisible,  &ViewSnapPointToPixels,
      &ViewGetUnitsPerPixel,  &ViewRedrawOffscreen, &ViewInvalidatePageRect, &PageIndexToSpread,
      &ViewAutoScrollToPoint, &ViewScrollToPoint,   &ViewUpdateWindow,       &ViewMovePointToPage,
  };
  PageViewSetHooks(&kHooks);
}

// Returns 0, or 2 when memory runs out. The record's handle pointers are assigned only after both
// blocks exist, and a failure on the second block frees the first.
int32_t DocRecordListsInit(DocRecord* doc) {
  SListNew(&doc->redraw_queue);
  std::memset(doc->redraw_in_use, 0, sizeof(doc->redraw_in_use));
  void* handles[2] = {nullptr, nullptr};
  for (void*& h : handles) {
    if (_MemNew(&h, sizeof(GInfo)) != 0 || !h) {
      for (void*& made : handles)
        if (made) _MemDelete(&made, sizeof(GInfo));
      return 2;
    }
    // Zeroed so that document and layout are null, which makes the first ViewBeginDraw see a
    // mismatch and set the handle up.
    std::memset(h, 0, sizeof(GInfo));
  }
  doc->redraw_handle = static_cast<GInfo*>(handles[0]);
  doc->immediate_handle = static_cast<GInfo*>(handles[1]);
  doc->immediate_busy = 0;
  doc->offscreen_exists = doc->offscreen_active = 0;
  PageViewInstall();
  return 0;
}

void DocRecordListsFree(DocRecord* doc) {
  if (doc->redraw_queue.head) {
    while (auto* r = static_cast<RedrawRequest*>(SListRemHead(&doc->redraw_queue))) RequestFree(doc, r);
  }
  if (doc->offscreen_dc) {
    // Palette and bitmap are deselected and the context is destroyed before the bitmap is deleted
    // further down, since GDI keeps an object alive while it is selected.
    doc->offscreen_dc->SelectPalette(nullptr, false);
    doc->offscreen_dc->SelectBitmap(nullptr);
    std::unique_ptr<gdi::Dc> dc(doc->offscreen_dc);
    doc->offscreen_dc = nullptr;
  }
  std::unique_ptr<gdi::Bitmap> bitmap(doc->offscreen_bitmap);
  // The replaced bitmap came with the context and is not owned here, so its pointer is merely
  // cleared.
  doc->offscreen_bitmap = doc->replaced_bitmap = nullptr;
  doc->offscreen_exists = doc->offscreen_width = doc->offscreen_height = 0;
  // Not null only if a ViewBeginDraw was never ended; its window context is released here.
  std::unique_ptr<gdi::Dc> live(doc->draw_dc);
  doc->draw_dc = nullptr;
  // Goes through the addresses of the fields so that they can be cleared, which lets a second call
  // find nothing to free.
  for (GInfo** h : {&doc->redraw_handle, &doc->immediate_handle}) {
    void* block = *h;
    if (block) _MemDelete(&block, sizeof(GInfo));
    *h = nullptr;
  }
}

// Returns 0 with the handle in out, or 1 with out null. A negative side means that the caller
// names no page of the spread: a default is chosen and the clip is not narrowed to it. Each
// success has to be followed by ViewEndDraw, or later calls keep failing on immediate_busy.
int32_t ViewBeginDraw(GInfo** out, DocRecord* doc, int32_t spread, int32_t side, int32_t no_palette) {
  *out = nullptr;
  PageLayout* layout = LayoutOf(doc);
  if (!layout || !doc->immediate_handle) return 1;
  int32_t index = kPageEmptyLeft;
  const bool explicit_side = side >= 0;
  if (spread != kDrawWholeWindow) {
    if (explicit_side) {
      // Only a page named by the caller must be visible. With a default side this test is skipped,
      // since drawing may touch the whole visible area.
      if (!ViewIsPageVisible(doc, spread, side)) return 1;
    } else {
      // The default is the left page, except on the first spread of a facing document that begins
      // on the right.
      side = spread == 0 && doc->facing_pages && doc->first_page_right ? 1 : 0;
    }
    index = SpreadToPageIndex(doc, spread, side, 1);
    if (index < 0) return 1;
  }
  GInfo* g = doc->immediate_handle;
  // There is a single immediate handle, so a nested call is refused before a window context is
  // obtained.
  if (doc->immediate_busy) return 1;
  gdi::Window* window = WindowOf(doc);
  std::unique_ptr<gdi::Dc> dc = window ? window->GetDc() : nullptr;
  if (!dc) return 1;
  doc->immediate_busy = 1;
  doc->draw_dc = dc.release();
  // Despite its name this flag records that a palette was selected, and tells ViewEndDraw to put
  // the previous one back.
  doc->draw_dc_in_use = 0;
  if (!no_palette && doc->palette && IsPaletteDevice(doc->draw_dc)) {
    doc->draw_dc_palette = const_cast<gdi::Palette*>(doc->draw_dc->SelectPalette(doc->palette, false));
    doc->draw_dc_in_use = 1;
    doc->draw_dc->RealizePalette();
  }
  // The links are rewritten only when the document or layout has changed; the world is refreshed
  // on each call.
  if (g->document != doc || g->layout != layout) SetupHandle(g, doc, layout);
  g->world = doc->world;
  ResetAttributes(g, doc);
  g->dc = doc->draw_dc;
  g->subject = 0;
  g->page_index = index;
  g->spread = spread;
  g->side = side;
  // Objects on a right page have coordinates that begin at the page width. With a width of 12000,
  // an x of 12500 becomes 500 on the page itself.
  g->origin_x = index >= 0 && IsRightPage(doc, side) ? -doc->page_width : 0;
  g->origin_y = 0;
  g->pixel_x = layout->units_per_pixel_x;
  g->pixel_y = layout->units_per_pixel_y;
  g->draw_flags = DrawFlags(doc, 0);
  g->no_clip_test = 0;
  g->clipped_to_page = index >= 0 && explicit_side ? 1 : 0;
  PlaceLiveHandle(g, doc);
  ApplyClip(g);
  *out = g;
  return 0;
}

// Clears the caller's pointer first, so ending twice does nothing. A handle other than the
// document's immediate one is ignored.
void ViewEndDraw(GInfo** slot) {
  GInfo* g = *slot;
  *slot = nullptr;
  if (!g) return;
  auto* doc = static_cast<DocRecord*>(g->document);
  if (!doc || g != doc->immediate_handle) return;
  if (doc->draw_dc) {
    // The former palette has to be selected again while the context still exists; the context is
    // released right after.
    if (doc->draw_dc_in_use) doc->draw_dc->SelectPalette(doc->draw_dc_palette, false);
    std::unique_ptr<gdi::Dc> dc(doc->draw_dc);
  }
  doc->draw_dc = nullptr;
  doc->draw_dc_palette = nullptr;
  doc->draw_dc_in_use = 0;
  g->dc = nullptr;
  doc->immediate_busy = 0;
}

// Recomputes position and clip of a draw in progress, for when the layout changes between
// ViewBeginDraw and ViewEndDraw. Does nothing if no draw is open.
void ViewRefreshDrawHandle(DocRecord* doc) {
  GInfo* g = doc->immediate_handle;
  if (!g || !doc->immediate_busy || !doc->host.layout) return;
  PlaceLiveHandle(g, doc);
  ApplyClip(g);
}

// A call with on set narrows the clip to the object's bounds and must be matched by one with on
// zero. saved_clip holds a single level, so the pairs must not be nested on one handle.
void ViewSetClipRect(GInfo* g, Object* object, int32_t on) {
  if (!g->dc) return;
  if (!on) {
    g->dc->RestoreDC(-1);
    g->clip_left = g->saved_clip[0], g->clip_top = g->saved_clip[1];
    g->clip_right = g->saved_clip[2], g->clip_bottom = g->saved_clip[3];
    return;
  }
  g->dc->SaveDC();
  g->saved_clip[0] = g->clip_left, g->saved_clip[1] = g->clip_top;
  g->saved_clip[2] = g->clip_right, g->saved_clip[3] = g->clip_bottom;
  auto pixel = [](int64_t v, int32_t origin, int32_t s, int32_t offset) {
    s = std::max(s, 1);
    // Rounds to the nearest pixel with halves going down. At 20 units per pixel and no offsets,
    // 110 gives (110 + 10 - 1) / 20 = 5, while 111 gives 6.
    return ClampPixel((v + origin + (s >> 1) - 1) / s + offset);
  };
  const GRect& b = object->bounds;
  // Right and bottom are converted as exclusive edges and then reduced by one, so objects that
  // share an edge do not share a pixel column or row.
  const Box bounds{pixel(b.left, g->origin_x, g->pixel_x, g->offset_x),
                   pixel(b.top, g->origin_y, g->pixel_y, g->offset_y),
                   pixel(b.right, g->origin_x, g->pixel_x, g->offset_x) - 1,
                   pixel(b.bottom, g->origin_y, g->pixel_y, g->offset_y) - 1};
  const Box clip = Intersect(bounds, {g->clip_left, g->clip_top, g->clip_right, g->clip_bottom});
  // The handle's box and the context's clip are narrowed together, so code that tests the box
  // agrees with what GDI lets through.
  g->clip_left = clip.left, g->clip_top = clip.top, g->clip_right = clip.right, g->clip_bottom = clip.bottom;
  g->dc->IntersectClipRect(clip.Empty() ? gdi::Rect{} : ToRect(clip));
}

// Tries to fold the rectangle into a pending request before adding a new one. Rectangles are in
// page units with inclusive edges. At most one pending request is enlarged, and the scan stops
// there.
void ViewQueueRedraw(DocRecord* doc, int32_t page, const GRect* rect, int32_t flags, int32_t subject,
                     int32_t argument, int32_t from_view) {
  const bool urgent = flags & kRedrawUrgent;
  const bool banded = flags & kRedrawBanded;
  const GRect added = *rect;
  for (SListNode* n = SListFirst(&doc->redraw_queue); n;) {
    // Fetched before anything else because the current request may be dropped and its memory
    // reused.
    SListNode* next = SListNext(n);
    auto* c = reinterpret_cast<RedrawRequest*>(n);
    if (!Candidate(c, doc, page, subject, argument)) {
      n = next;
      continue;
    }
    // An urgent rectangle will repaint whatever it covers sooner, so covered requests are dropped
    // whatever their own urgency. The scan then goes on and the new one is still placed.
    if (urgent && Contains(added, c->rect)) {
      RequestDrop(doc, c);
      n = next;
      continue;
    }
    // Merging across urgency would move an area ahead of or behind its turn.
    if (((c->flags & kRedrawUrgent) != 0) != urgent) {
      n = next;
      continue;
    }
    if (Contains(c->rect, added)) return;
    bool grown = false;
    if (Contains(added, c->rect)) {
      c->rect = added;
      grown = true;
    } else if (added.left == c->rect.left && added.right == c->rect.right) {
      // With equal left and right edges the two can be joined without covering extra area if they
      // overlap or touch. As edges are inclusive, 0 to 99 and 100 to 199 touch and become 0 to
      // 199. The sum is done in 64 bits so that a bottom at the integer limit does not wrap.
      const GRect& upper = added.top <= c->rect.top ? added : c->rect;
      const GRect& lower = added.top <= c->rect.top ? c->rect : added;
      if (int64_t{lower.top} <= int64_t{upper.bottom} + 1) {
        c->rect.top = std::min(added.top, c->rect.top);
        c->rect.bottom = std::max(added.bottom, c->rect.bottom);
        grown = true;
      }
    } else if (added.top == c->rect.top && added.bottom == c->rect.bottom) {
      // The same joining for neighbours side by side with equal top and bottom.
      const GRect& first = added.left <= c->rect.left ? added : c->rect;
      const GRect& second = added.left <= c->rect.left ? c->rect : added;
      if (int64_t{second.left} <= int64_t{first.right} + 1) {
        c->rect.left = std::min(added.left, c->rect.left);
        c->rect.right = std::max(added.right, c->rect.right);
        grown = true;
      }
    }
    // Requests from the view accept the bounding rectangle of a partial overlap, which may repaint
    // some area neither asked for. Other callers get separate requests instead.
    if (!grown && from_view && Overlap(added, c->rect)) {
      c->rect = GRect{std::min(added.left, c->rect.left), std::min(added.top, c->rect.top),
                      std::max(added.right, c->rect.right), std::max(added.bottom, c->rect.bottom)};
      if (banded) c->offscreen = 1;
      return;
    }
    if (!grown) {
      n = next;
      continue;
    }
    // Taking in an unbanded area turns the request into an unbanded one, so it will be drawn
    // directly to the window.
    if ((c->flags & kRedrawBanded) && !banded) c->flags = 0;
    if (banded) c->offscreen = 1;
    // The enlarged rectangle may now cover requests that the old one did not, so those of the same
    // urgency are removed to avoid drawing them twice.
    for (SListNode* m = SListFirst(&doc->redraw_queue); m;) {
      SListNode* after = SListNext(m);
      auto* other = reinterpret_cast<RedrawRequest*>(m);
      if (other != c && Candidate(other, doc, page, subject, argument) &&
          ((other->flags & kRedrawUrgent) != 0) == urgent && Contains(c->rect, other->rect))
        RequestDrop(doc, other);
      m = after;
    }
    return;
  }
  // Nothing took it: queue it, banded ones cut into bands.
  const int32_t band = banded && doc->host.layout ? ViewBandHeight(doc->host.layout) : 0;
  // The list header is treated as a node, so inserting after it puts the first band at the head.
  // The position then advances with each band, otherwise they would end up in reverse order.
  SListNode* urgent_after = reinterpret_cast<SListNode*>(&doc->redraw_queue);
  // With a band of 24000, rows 0 to 59999 become 0 to 23999, 24000 to 47999 and 48000 to 59999. A
  // band of 0 means no cutting. The counter is 64-bit because bottom + 1 can pass the 32-bit
  // limit.
  for (int64_t top = added.top; top <= added.bottom;) {
    const int64_t bottom = band > 0 ? std::min<int64_t>(added.bottom, top + band - 1) : added.bottom;
    RedrawRequest* r = RequestNew(doc);
    if (!r) return;  // not queued: the area waits for the next paint
    r->document = doc;
    r->argument = argument;
    r->page = page;
    r->rect = GRect{added.left, static_cast<int32_t>(top), added.right, static_cast<int32_t>(bottom)};
    r->flags = flags;
    r->subject = subject;
    r->offscreen = banded ? 1 : 0;
    if (urgent) {
      SListAddAfter(r, urgent_after);  // keeps the bands in order at the head
      urgent_after = &r->node;
    } else {
      Enqueue(doc, r, false);
    }
    top = bottom + 1;
  }
}

// Takes a rectangle in spread units and splits it at the page width into page units. With a width
// of 12000, columns 11000 to 13000 give 11000 to 11999 on the left page and 0 to 1000 on the
// right. A side that has no page is skipped.
void ViewInvalidatePageRect(DocRecord* doc, int32_t spread, const GRect* rect, int32_t first, int32_t value) {
  if (!doc || !rect || !doc->redraw_handle) return;
  const int32_t flags = kRedrawBanded | (first ? kRedrawUrgent : 0);
  const int32_t pw = doc->page_width;
  if (!doc->facing_pages) {
    const int32_t page = SpreadToPageIndex(doc, spread, 0, 1);
    if (page >= 0) ViewQueueRedraw(doc, page, rect, flags, kSubjectScreen, value, 1);
  } else {
    if (rect->left < pw) {
      const int32_t page = SpreadToPageIndex(doc, spread, 0, 1);
      GRect left{rect->left, rect->top, std::min(rect->right, pw - 1), rect->bottom};
      if (page >= 0) ViewQueueRedraw(doc, page, &left, flags, kSubjectScreen, value, 1);
    }
    if (rect->right >= pw) {
      const int32_t page = SpreadToPageIndex(doc, spread, 1, 1);
      GRect right{std::max(rect->left, pw) - pw, rect->top, rect->right - pw, rect->bottom};
      if (page >= 0) ViewQueueRedraw(doc, page, &right, flags, kSubjectScreen, value, 1);
    }
  }
  // Passing 1 only invalidates the window areas and empties the queue; the content is queued again
  // when ViewDrawPages paints them. While redrawing is suppressed, the requests remain queued.
  if (!RedrawSuppressed(doc) && doc->host.layout) ViewDrawPending(doc, doc->host.layout, 1);
}

// Works from the head of the queue until it is empty or redrawing is suppressed. With invalidate
// set no drawing takes place. Otherwise the layout's paint context is used, or the window's own if
// there is none.
void ViewDrawPending(DocRecord* doc, PageLayout* layout, int32_t invalidate) {
  GInfo* g = doc->redraw_handle;
  if (!g || !layout || !doc->redraw_queue.head) return;
  gdi::Window* window = layout->view;
  std::unique_ptr<gdi::Dc> own_dc;
  gdi::Dc* window_dc = layout->paint_dc;
  bool first = true;
  bool saved = false;
  // Suppression is tested again for each request, so it can take effect partway and leave the rest
  // queued.
  while (!SListIsEmpty(&doc->redraw_queue) && !RedrawSuppressed(doc)) {
    auto* r = reinterpret_cast<RedrawRequest*>(SListFirst(&doc->redraw_queue));
    if (r->page < 0 || r->page >= doc->page_count) {
      RequestDrop(doc, r);
      continue;
    }
    if (first) {
      g->world = doc->world;
      g->pixel_x = layout->units_per_pixel_x;
      g->pixel_y = layout->units_per_pixel_y;
      first = false;
    }
    g->document = doc;
    g->host = &doc->host;
    g->layout = layout;
    g->reserved0 = r->argument;
    g->page_index = r->page;
    // The request's rectangle travels in these handle fields, where ViewRedrawOffscreen reads it
    // to decide whether there is an area to draw.
    g->pen_base_x = r->rect.left, g->pen_base_y = r->rect.top;
    g->request_right = r->rect.right, g->request_bottom = r->rect.bottom;
    doc->redraw_offscreen = r->offscreen;
    doc->redraw_flags = r->flags;
    g->subject = r->subject;
    g->draw_flags = DrawFlags(doc, r->subject);
    ResetAttributes(g, doc);
    g->kind = r->subject;
    // The request's pixel box on its page.
    const int64_t pw = doc->page_width, ph = doc->page_height;
    // Cut to the page, 0 to width - 1 and 0 to height - 1, before conversion, so a request
    // reaching beyond the page yields no pixels outside it.
    const int64_t l = std::max<int64_t>(r->rect.left, 0), t = std::max<int64_t>(r->rect.top, 0);
    const int64_t rt = std::min<int64_t>(r->rect.right, pw - 1),
                  b = std::min<int64_t>(r->rect.bottom, ph - 1);
    int32_t ox = 0, oy = 0;
    ViewPageOrigin(r->page, &ox, &oy, layout, doc);
    const int32_t ux = std::max(layout->units_per_pixel_x, 1), uy = std::max(layout->units_per_pixel_y, 1);
    const Box box{ClampPixel(ox + l / ux), ClampPixel(oy + t / uy), ClampPixel(ox + rt / ux),
                  ClampPixel(oy + b / uy)};
    const bool meets = !Intersect(box, VisibleBox(layout)).Empty();
    // Requests with a subject or an argument are drawn even outside the visible area. The strict
    // comparisons also discard rectangles that are empty or only one unit wide or high.
    const bool drawn = (r->subject || r->argument || meets) && l < rt && t < b;
    // Copied because the request is freed just below, before drawing, and its slot may be taken by
    // a request queued in the meantime.
    const GRect rect = r->rect;
    const int32_t page = r->page;
    const bool banded = r->flags & kRedrawBanded;
    RequestDrop(doc, r);
    if (!drawn) continue;
    doc->redraw_box[0] = box.left, doc->redraw_box[1] = box.top;
    doc->redraw_box[2] = box.right, doc->redraw_box[3] = box.bottom;
    int32_t spread = 0, side = 0;
    PageIndexToSpread(doc, page, &spread, &side);
    g->spread = spread;
    g->side = side;
    g->origin_x = IsRightPage(doc, side) ? -doc->page_width : 0;
    g->origin_y = 0;
    g->page_x = ox;
    g->page_y = oy;
    g->first_visible_row = layout->first_visible_row;
    if (invalidate) {
      if (window) {
        const gdi::Rect area = ToRect(box);
        window->Invalidate(&area);
      }
      // Tells the coming ViewDrawPages to leave the page area unfilled and to queue its content in
      // bands.
      if (banded) layout->offscreen_paint = 1;
      continue;
    }
    if (!window_dc) {
      own_dc = window ? window->GetDc() : nullptr;
      window_dc = own_dc.get();
      // Without a context the requests not yet taken stay in the queue.
      if (!window_dc) return;
    }
    // The context is saved once for the whole run; the single restore after the loop undoes the
    // clip regions selected for the individual requests.
    if (!saved) {
      window_dc->SaveDC();
      saved = true;
    }
    g->dc = window_dc;
    // The objects compare their bounds with the rectangle in their own
    // coordinates: spread units on a right page, right and bottom exclusive.
    const int32_t shift = IsRightPage(doc, side) ? doc->page_width : 0;
    // On a right page with a width of 12000, columns 0 to 1000 become 12000 to 13001, the last
    // being exclusive.
    KRODrawRecord record{g, GRect{rect.left + shift, rect.top, rect.right + shift + 1, rect.bottom + 1},
                         page};
    // With no world there are no objects to visit, so only the surface is prepared and cleared.
    if (doc->world) {
      PageDrawObjects(doc->world, &record);
    } else {
      ViewRedrawOffscreen(doc, g);
    }
    // Also puts the window context and the layout back, so it must run before the next request
    // computes its pixel box.
    FinishOffscreen(doc, g, window_dc);
  }
  if (saved && window_dc) window_dc->RestoreDC(-1);
  // The context may be released on return, so the handle must not keep it.
  g->dc = nullptr;
}

// Prepares the surface for one request: the off-screen bitmap for a banded request with an area,
// otherwise the window itself. Relies on the box and flags that ViewDrawPending stored in the
// record, and acts only on the redraw handle.
int32_t ViewRedrawOffscreen(DocRecord* doc, GInfo* g) {
  PageLayout* layout = g->layout;
  if (!layout || g != doc->redraw_handle) return 0;
  // Kept across the reset, which sets it to 0.
  const int32_t kind = g->kind;
  ResetAttributes(g, doc);
  g->kind = kind;
  g->pen_base_x = g->pen_base_x;  // the request rectangle stays in the pen base
  const Box box{doc->redraw_box[0], doc->redraw_box[1], doc->redraw_box[2], doc->redraw_box[3]};
  const bool has_area = g->request_right > g->pen_base_x && g->request_bottom > g->pen_base_y;
  bool offscreen = (doc->redraw_flags & kRedrawBanded) && has_area && g->dc;
  gdi::Dc* window_dc = g->dc;
  // Inclusive edges need right - left + 1 pixels, and one more is spare. If no bitmap can be made,
  // the request is drawn directly to the window.
  if (offscreen && !EnsureOffscreen(doc, window_dc, box.right - box.left + 2, box.bottom - box.top + 2))
    offscreen = false;
  if (!offscreen) {
    int32_t x = 0, y = 0;
    ViewPlacePage(g->page_index, &x, &y, nullptr, nullptr, layout, doc);
    const Box clip = Intersect(Intersect(box, PageInside(doc, layout, x, y)), VisibleBox(layout));
    g->clip_left = clip.left, g->clip_top = clip.top, g->clip_right = clip.right,
    g->clip_bottom = clip.bottom;
    g->offset_x = g->page_x;
    g->offset_y = g->page_y;
    g->no_clip_test = 0;
    if (g->dc) {
      // ViewDrawPages leaves the page unfilled for off-screen painting, so when such a request
      // ends up drawn directly the background has to be whitened here.
      if (doc->redraw_offscreen && !clip.Empty())
        g->dc->FillRect(ToRect(clip), gdi::Brush::Solid(gdi::kWhite));
      ApplyClip(g);
    }
    doc->offscreen_active = 0;
    return 0;
  }
  int32_t* saved = doc->offscreen_saved;
  saved[0] = layout->scroll_x, saved[1] = layout->scroll_y;
  saved[2] = layout->visible_left, saved[3] = layout->visible_top;
  saved[4] = layout->visible_right, saved[5] = layout->visible_bottom;
  saved[6] = layout->visible_width, saved[7] = layout->visible_height;
  saved[8] = layout->ruler_width, saved[9] = layout->ruler_height;
  const int32_t w = doc->offscreen_width, h = doc->offscreen_height;
  // The layout now describes the bitmap as if it were the window, unscrolled and without rulers.
  // FinishOffscreen has to undo this before the layout is used for the window again.
  layout->scroll_x = layout->scroll_y = 0;
  layout->visible_left = layout->visible_top = 0;
  layout->visible_right = w - 1, layout->visible_bottom = h - 1;
  layout->visible_width = w, layout->visible_height = h;
  layout->ruler_width = layout->ruler_height = 0;
  gdi::Dc* dc = doc->offscreen_dc;
  g->dc = dc;
  // Moves the top-left of the box to the bitmap's corner: with page_x 50 and box.left 200 the
  // offset is -150, so window column 200 falls on bitmap column 0.
  g->offset_x = g->page_x - box.left;
  g->offset_y = g->page_y - box.top;
  g->clip_left = g->clip_top = 0;
  g->clip_right = box.right - box.left, g->clip_bottom = box.bottom - box.top;
  g->no_clip_test = 1;
  if (doc->palette && IsPaletteDevice(dc)) {
    const gdi::Palette* replaced = dc->SelectPalette(doc->palette, false);
    // Remembered only if it differs, because from the second band on the document's own palette is
    // the one replaced and would overwrite the original.
    if (replaced != doc->palette) doc->offscreen_replaced_palette = const_cast<gdi::Palette*>(replaced);
    dc->RealizePalette();
  }
  // The clip left by the previous band would limit the white fill, so it is removed first and set
  // for this band afterwards.
  dc->SelectClipRgn(nullptr);
  // Only the box reaches the window: the rest of a bitmap grown for a wider
  // or taller band is left as it is.
  dc->FillRect({0, 0, std::min(w, box.right - box.left + 2), std::min(h, box.bottom - box.top + 2)},
               gdi::Brush::Solid(gdi::kWhite));
  ApplyClip(g);
  doc->offscreen_active = 1;
  return 0;
}

void ViewUpdateWindow(DocRecord* doc) {
  if (gdi::Window* window = WindowOf(doc)) window->UpdateNow();
}

// Paints everything around the pages at once but leaves their content in the queue, so a
// ViewDrawPending without invalidate has to follow. Right and bottom are exclusive here, hence the
// - 1 when the update box is formed.
void ViewDrawPages(DocRecord* doc, PageLayout* layout, int32_t left, int32_t top, int32_t right,
                   int32_t bottom, int32_t printing, int32_t, int32_t, int32_t) {
  gdi::Dc* dc = layout->paint_dc;
  if (!dc) return;
  dc->SetMapMode(gdi::MapMode::kText);
  const Box update = Intersect(Box{left, top, right - 1, bottom - 1}, VisibleBox(layout));
  if (update.Empty()) return;
  const bool offscreen = layout->offscreen_paint && !printing;
  const int32_t subject = printing ? 1 : 0;
  // Fixed before anything is queued, since ViewQueueRedraw cuts its bands by this value.
  if (offscreen) layout->band_height = BandRule(layout->ppi_y);
  const gdi::Colour workspace = gdi::GetSysColour(gdi::SystemColour::kAppWorkspace);
  const gdi::Brush workspace_brush = gdi::Brush::Solid(workspace);
  const gdi::Brush black = gdi::Brush::Solid(gdi::kBlack);
  const gdi::Brush white = gdi::Brush::Solid(gdi::kWhite);
  dc->SaveDC();
  dc->IntersectClipRect(ToRect(update));
  const int32_t across = ViewPagesAcross(doc);
  const int32_t w = layout->page_width, h = layout->page_height;
  // Workspace strips extend below a page by the pixels of one inch, and the shadow is a sixth of
  // that: at 96 pixels per inch, 96 and 16.
  const int32_t g = layout->ppi_x, gy = layout->ppi_y;
  const int32_t s = g / 6, sy = gy / 6;
  const int32_t ux = std::max(layout->units_per_pixel_x, 1), uy = std::max(layout->units_per_pixel_y, 1);
  // The first visible row is counted in page slots, so it is divided by the pages across to get a
  // row of pages.
  const int32_t first_row = layout->first_visible_row / across;
  int32_t row_y = 0;
  ViewPlaceSlot(first_row * across, nullptr, &row_y, nullptr, nullptr, layout, doc);
  // The frame's upper line lies at row_y - 1, so the workspace above it ends at row_y - 2.
  if (row_y - 1 > layout->visible_top)
    dc->FillRect(ToRect({layout->visible_left, layout->visible_top, layout->visible_right, row_y - 2}),
                 workspace_brush);
  const gdi::Rect visible_rect = ToRect(VisibleBox(layout));
  // Bounds the loop even if the slot positions never pass the bottom edge. The visible height adds
  // rows beyond the last page so that the space below is filled as well.
  const int64_t rows_limit = ViewRowCount(doc) + (int64_t{layout->visible_height} / std::max(h + gy, 1)) + 2;
  // Starts one row early so that any part of that row's page, shadow or gap still in view is
  // painted.
  for (int32_t row = first_row > 0 ? first_row - 1 : 0; row <= first_row + rows_limit; ++row) {
    int32_t y = 0;
    ViewPlaceSlot(row * across, nullptr, &y, nullptr, nullptr, layout, doc);
    if (y - 1 > layout->visible_bottom) break;
    // Starts as the full strip of the row with the gap below it; pages, frames and shadows are cut
    // out and the remainder is filled. Painting no pixel first in workspace colour and then again
    // as page avoids flicker.
    gdi::Region surround(gdi::Rect{visible_rect.left, y - 1, visible_rect.right, y + h + gy - 1});
    struct Place {
      // Holds one row, so the number of pages across must not exceed four.
      int32_t x, index;
    } places[4];
    for (int32_t column = 0; column < across; ++column) {
      int32_t x = 0;
      ViewPlaceSlot(row * across + column, &x, nullptr, nullptr, nullptr, layout, doc);
      const int32_t index = ViewSlotToPageIndex(doc, row * across + column);
      places[column] = {x, index};
      // An empty slot is not cut out, so it is filled with workspace colour.
      if (index < 0) continue;
      // These three cuts, the framed page and the right and lower shadow, must cover the same
      // pixels as the black and white fills below, or gaps would stay unpainted.
      surround.Subtract(gdi::Region(gdi::Rect{x - 1, y - 1, x + w + 1, y + h + 1}));
      surround.Subtract(gdi::Region(gdi::Rect{x + w, y + sy, x + w + s, y + h}));
      surround.Subtract(gdi::Region(gdi::Rect{x + s, y + h, x + w + s, y + h + sy}));
    }
    for (const gdi::Rect& r : surround.Rects()) dc->FillRect(r, workspace_brush);
    for (int32_t column = 0; column < across; ++column) {
      const int32_t x = places[column].x, index = places[column].index;
      if (index < 0) continue;
      // Frame and shadow.
      dc->FillRect({x - 1, y - 1, x + w + 1, y}, black);
      dc->FillRect({x - 1, y, x, y + h + 1}, black);
      dc->FillRect({x + w, y, x + w + 1, y + h}, black);
      dc->FillRect({x - 1, y + h, x + w + 1, y + h + 1}, black);
      dc->FillRect({x + w, y + sy, x + w + s, y + h}, black);
      dc->FillRect({x + s, y + h, x + w + s, y + h + sy}, black);
      // The uncovered part of the page: white now, its content queued.
      const Box part = Intersect({x, y, x + w - 1, y + h - 1}, update);
      if (part.Empty()) continue;
      // For off-screen painting the fill is skipped, because the copied band brings its own white
      // background and an early fill would flash.
      if (!offscreen) dc->FillRect(ToRect(part), white);
      int32_t ox = 0, oy = 0;
      ViewPageOrigin(index, &ox, &oy, layout, doc);
      // Converts inclusive pixels to the units they cover, up to the last unit of the last pixel:
      // with an origin of 10 and 20 units per pixel, columns 10 to 19 give 0 to 199. The products
      // are 64-bit and clamped before narrowing.
      const GRect units{
          static_cast<int32_t>(std::clamp<int64_t>(int64_t{part.left - ox} * ux, INT32_MIN, INT32_MAX)),
          static_cast<int32_t>(std::clamp<int64_t>(int64_t{part.top - oy} * uy, INT32_MIN, INT32_MAX)),
          static_cast<int32_t>(
              std::clamp<int64_t>(int64_t{part.right + 1 - ox} * ux - 1, INT32_MIN, INT32_MAX)),
          static_cast<int32_t>(
              std::clamp<int64_t>(int64_t{part.bottom + 1 - oy} * uy - 1, INT32_MIN, INT32_MAX))};
      // The last argument is 0, so a partial overlap with a pending request does not enlarge that
      // request to a bounding rectangle.
      ViewQueueRedraw(doc, index, &units, offscreen ? kRedrawBanded : 0, subject, 0, 0);
    }
  }
  dc->RestoreDC(-1);
}
