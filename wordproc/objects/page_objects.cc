/*
 * Handles selection, hit testing, drawing and repainting of the objects on a page, and reaches the
 * screen through a table of installed hooks. Without the hooks the selection state still changes,
 * but no marks are toggled on screen. A selection change first asks the object by message, then
 * records the state and toggles the marks by drawing them inverted, so one change must lead to one
 * drawing. A page redraw goes through the object list from back to front, a hit test from front to
 * back.
 */
#include "wordproc/objects/page_objects.h"

#include <cstddef>
#include <vector>

#include "core/array.h"
#include "wordproc/objects/host_calls.h"

using scrivane::objects::SendObject;

namespace {

PageViewHooks hooks{};
bool hooks_set = false;

// Longest chain of linked objects followed (a guard against a cycle).
constexpr int kMaxChain = 100000;
constexpr uint16_t kMasterBit = 0x8000;
constexpr int32_t kMsgLinkedNext = 0;
constexpr int32_t kMsgLinkedPrevious = 1;
constexpr int32_t kHitSelected = 2;

DocWorld* WorldOf(const Object* object) {
  return static_cast<DocWorld*>(object->document ? object->document : object->owner);
}

DocRecord* RecordOf(const DocWorld* world) { return world ? world->owner : nullptr; }

Object* ObjectOfHostNode(SListNode* node) {
  return reinterpret_cast<Object*>(reinterpret_cast<char*>(node) - offsetof(Object, hostnode));
}

bool Overlaps(const GRect& a, const GRect& b) {
  // Edges that merely touch do not overlap: a right edge at 10 and a left edge at 10 fail the
  // test.
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

int32_t Cells(const DocWorld* world) { return world->cells_per_page > 1 ? world->cells_per_page : 1; }

// A cell's rectangle on its page.
GRect CellRect(const DocWorld* world, int32_t cell) {
  const int32_t across = world->setup.across > 0 ? world->setup.across : 1;
  const int32_t down = world->setup.down > 0 ? world->setup.down : 1;
  // Whole-number division: a width of 1000 with 3 across gives cells of 333. Cell 4 then lies in
  // column 1 and row 1, at x 333.
  const int32_t w = world->setup.width / across, h = world->setup.height / down;
  const int32_t x = (cell % across) * w, y = (cell / across) * h;
  return GRect{x, y, x + w, y + h};
}

// The page view's spread and side of a cell of a page.
void SpreadOf(const DocWorld* world, int32_t page, int32_t cell, int32_t* spread, int32_t* side) {
  *spread = page;
  *side = 0;
  // Cells are numbered through the document: with 4 cells per page, cell 1 of page 2 is number 9.
  if (hooks_set && hooks.page_to_spread)
    hooks.page_to_spread(RecordOf(world), page * Cells(world) + cell, spread, side);
}

// Sends message 0 to the object on every cell of its page that `area` meets
// (every cell when null), in the inverting mode unless sub_code is
// kDrawFull; with `cell_rect` the record carries each cell's rectangle.
void DrawOnCells(Object* object, const GRect* area, KRODrawRecord* record, int32_t sub_code, bool cell_rect) {
  DocWorld* world = WorldOf(object);
  DocRecord* doc = RecordOf(world);
  if (!doc || !hooks_set || !hooks.begin_draw || (object->page & kMasterBit)) return;
  const int32_t cells = Cells(world);
  for (int32_t cell = 0; cell < cells; ++cell) {
    if (cells > 1 && area && !Overlaps(*area, CellRect(world, cell))) continue;
    int32_t spread = 0, side = 0;
    SpreadOf(world, object->page, cell, &spread, &side);
    GInfo* g = nullptr;
    if (hooks.begin_draw(&g, doc, spread, side, 0) != 0 || !g) continue;
    if (cell_rect && cells > 1) record->rect = CellRect(world, cell);
    const int32_t old_mode = sub_code == kDrawFull ? g->draw_mode : GSetDrawMode(g, kGDrawModeInvert);
    record->g = g;
    SendObject(object, KROMsgDraw, record, sub_code);
    GSetDrawMode(g, old_mode);
    hooks.end_draw(&g);
  }
}

// Sets the state and toggles the marks on screen.
void MarkToggle(Object* object, int32_t state) {
  // Marks are drawn by inversion, so a second drawing would take them off again; a call that
  // changes nothing has to leave before that.
  if (ObjectSelectionState(object) == state) return;
  ObjectSetSelected(object, state);
  DocWorld* world = WorldOf(object);
  DocRecord* doc = RecordOf(world);
  if (!doc || (object->page & kMasterBit)) return;
  GRect mark{};
  ObjectMarkRect(object, world, &mark, nullptr);
  if (Cells(world) > 1) {
    int32_t spread = 0, side = 0;
    SpreadOf(world, object->page, 0, &spread, &side);
    if (hooks_set && hooks.is_page_rect_visible && !hooks.is_page_rect_visible(doc, &mark, spread)) return;
  }
  KRODrawRecord record{nullptr, mark, world->active ? kMarksEditing : kMarksPlain};
  DrawOnCells(object, &mark, &record, kDrawMarks, true);
}

void ChainToggle(Object* object, int32_t state) {
  for (int32_t direction : {kMsgLinkedNext, kMsgLinkedPrevious}) {
    Object* at = object;
    for (int i = 0; i < kMaxChain; ++i) {
      Object* next = nullptr;
      SendObject(at, KROMsgLinked, &next, direction);
      // Linked objects may form a ring. With A, B, C and back to A, the first direction toggles B
      // and C and stops at A; the second finds both in the new state already, and MarkToggle
      // returns at once.
      if (!next || next == object) break;
      MarkToggle(next, state);
      at = next;
    }
  }
}

}  // namespace

// The table is copied, so the caller's need not outlive the call; null uninstalls it.
void PageViewSetHooks(const PageViewHooks* installed) {
  hooks = installed ? *installed : PageViewHooks{};
  hooks_set = installed != nullptr;
}

const PageViewHooks* PageViewGetHooks() { return hooks_set ? &hooks : nullptr; }

int32_t ObjectSelect(Object* object, int32_t state, SelectRecord* record) {
  const int32_t current = ObjectSelectionState(object);
  SelectRecord local{};
  if (!record) {
    local.state = current;
    record = &local;
  }
  if (state == current) return 0;
  // The object has to answer with exactly the requested state; any other answer is a refusal and
  // gives 1.
  if (SendObject(object, KROMsgState, record, state) != state) return 1;
  // This second message can still stop the change, since the state and marks are set after it.
  const int32_t error = SendObject(object, KROMsgState + 1, record, state);
  if (error) return error;
  MarkToggle(object, state);
  // Entering or leaving the active state carries over to the objects linked with this one.
  if (state == kSelectActive || current == kSelectActive) ChainToggle(object, state);
  return 0;
}

int32_t ObjectRequestSelection(Object* object, int32_t* state, SelectRecord* record) {
  const int32_t current = ObjectSelectionState(object);
  SelectRecord local{};
  if (!record) record = &local;
  record->state = current;
  const int32_t answer = SendObject(object, KROMsgState, record, *state);
  if (answer == current) {
    *state = current;
    return 0;
  }
  if (answer == kSelectActive) SelectionClearExcept(WorldOf(object), object);
  record->state = current;
  // The object may have chosen another state than the one asked for, and ObjectSelect now puts
  // that answer to it again.
  const int32_t error = ObjectSelect(object, answer, record);
  *state = error ? current : answer;
  return error;
}

int32_t SelectionClearExcept(DocWorld* world, Object* keep) {
  if (!world) return 0;
  if (world->active && world->active != keep) {
    // The active object goes first, and if it refuses, the rest of the selection stays as it was.
    const int32_t error = ObjectSelect(world->active, kSelectNone, nullptr);
    if (error) return error;
  }
  // Collected first, so that the walk over the selection lists is finished before any of these
  // objects is deselected.
  std::vector<Object*> selected;
  for (SListNode* p = SListFirst(&world->selected_pages); p; p = SListNext(p)) {
    auto* page = reinterpret_cast<DocPage*>(p);
    for (SListNode* n = SListFirst(&page->selected); n; n = SListNext(n))
      selected.push_back(ObjectOfHostNode(n));
  }
  for (Object* object : selected)
    if (object != keep) ObjectSelect(object, kSelectNone, nullptr);
  return 0;
}

int32_t SelectionSelectPlaced(Object* object) {
  DocWorld* world = WorldOf(object);
  if (!world) return 1;
  if (int32_t err = SelectionClearExcept(world, nullptr)) return err;
  return ObjectSelect(object, kSelectOn, nullptr);
}

void ObjectInvalidate(Object* object, int32_t with_marks) {
  if (object->page & kMasterBit) return;
  DocWorld* world = WorldOf(object);
  DocRecord* doc = RecordOf(world);
  if (!doc || !hooks_set || !hooks.invalidate_page_rect) return;
  GRect rect = object->bounds;
  if (with_marks) ObjectMarkRect(object, world, &rect, nullptr);
  int32_t spread = 0, side = 0;
  SpreadOf(world, object->page, 0, &spread, &side);
  hooks.invalidate_page_rect(doc, spread, &rect, 0, 0);
}

void ObjectMarkRect(Object* object, DocWorld* owner, GRect* out, const GPoint* units_per_pixel) {
  DocWorld* world = owner ? owner : WorldOf(object);
  DocRecord* doc = RecordOf(world);
  const bool view = doc && doc->host.layout && hooks_set;
  GPoint upp{1, 1};
  if (units_per_pixel) {
    upp = *units_per_pixel;
  } else if (view && hooks.units_per_pixel) {
    hooks.units_per_pixel(doc, &upp);
  }
  GPoint a{object->bounds.left, object->bounds.top}, b{object->bounds.right, object->bounds.bottom};
  if (view && hooks.snap_point) {
    hooks.snap_point(doc, &a, a.x, a.y);
    hooks.snap_point(doc, &b, b.x, b.y);
  }
  // The type's margins, one byte each in memory order: left, top, right,
  // bottom.
  const uint32_t margins = object->def->typevalue;
  const unsigned char bytes[4] = {
      static_cast<unsigned char>(margins), static_cast<unsigned char>(margins >> 8),
      static_cast<unsigned char>(margins >> 16), static_cast<unsigned char>(margins >> 24)};
  // Margins are in pixels and scaled to units: with bytes of 2 and 15 units per pixel, a left edge
  // at 100 moves to 70. Right and bottom get one pixel more, so a right edge at 200 moves to 245.
  out->left = a.x - bytes[0] * upp.x;
  out->top = a.y - bytes[1] * upp.y;
  out->right = b.x + (bytes[2] + 1) * upp.x;
  out->bottom = b.y + (bytes[3] + 1) * upp.y;
}

void ObjectDrawFeedback(Object* object, KRODrawRecord* record, int32_t sub_code) {
  DrawOnCells(object, nullptr, record, sub_code, false);
}

Object* PageHitTest(DocWorld* world, int32_t page, KROHitRecord* hit, int32_t* code) {
  *code = 0;
  hit->anchor_x = hit->x;
  hit->anchor_y = hit->y;
  DocRecord* doc = RecordOf(world);
  GPoint upp{1, 1};
  if (doc && doc->host.layout && hooks_set && hooks.units_per_pixel) hooks.units_per_pixel(doc, &upp);
  hit->upp_x = upp.x;
  hit->upp_y = upp.y;
  // The last entry of the array is not a page, hence the count less one; anchor and scale in the
  // record are filled in before this exit.
  if (!world || page < 0 || page >= KROArrayCount(world->pages) - 1 || !world->pages[page]) return nullptr;
  Object* candidate = nullptr;
  int32_t candidate_detail = 0;
  for (SListNode* n = SListFirst(&world->pages[page]->objects); n; n = SListNext(n)) {
    auto* object = reinterpret_cast<Object*>(n);
    // A watermark can be hit just while Ctrl is held.
    if ((object->flags & kObjectWatermark) && !(hit->modifiers & kModifierCtrl)) continue;
    GRect mark{};
    ObjectMarkRect(object, world, &mark, &upp);
    if (hit->x < mark.left || hit->x >= mark.right || hit->y < mark.top || hit->y >= mark.bottom) continue;
    const int32_t selected = ObjectSelectionState(object) != kSelectNone ? kHitSelected : 0;
    const int32_t result = SendObject(object, KROMsgHitTest, hit, selected);
    if (result == 0) continue;
    if (result == kHitObject) {
      // A plain hit on the object is only a fallback: the frontmost one is remembered while the
      // search goes on behind it, and any other hit found there wins.
      if (!candidate) {
        candidate = object;
        candidate_detail = hit->detail;
      }
      continue;
    }
    *code = result;
    return object;
  }
  // Later hit tests share the record and may have overwritten the detail.
  if (candidate) hit->detail = candidate_detail;
  return candidate;
}

int32_t PageDrawObjects(DocWorld* world, KRODrawRecord* record) {
  DocRecord* doc = RecordOf(world);
  if (doc && hooks_set && hooks.redraw_offscreen) {
    const int32_t refused = hooks.redraw_offscreen(doc, record->g);
    if (refused) return refused;
  }
  // The record's mode field carries the page number.
  const int32_t page = record->mode;
  if (!world || page < 0 || page >= KROArrayCount(world->pages) - 1 || !world->pages[page]) return 0;
  DocPage* p = world->pages[page];
  // Back to front: the tail of the list is the back.
  for (int pass = 0; pass < 2; ++pass) {
    // The walk ends where there is no predecessor, at an entry that belongs to the list itself and
    // is not an object.
    for (SListNode* n = p->objects.tailpred; n && n->pred; n = n->pred) {
      auto* object = reinterpret_cast<Object*>(n);
      const bool frame = object->flags & kObjectPageFrame;
      const bool watermark = (object->flags & kObjectWatermark) && !frame;
      // The first pass draws the watermarks and the second all else, so watermarks lie beneath
      // every other object whatever their place in the list.
      if (watermark != (pass == 0)) continue;
      GRect area = object->bounds;
      if (ObjectSelectionState(object) != kSelectNone && !frame)
        ObjectMarkRect(object, world, &area, nullptr);
      if (Overlaps(area, record->rect)) {
        object->flags |= kObjectInRedraw;
        SendObject(object, KROMsgDraw, record, kDrawFull);
      } else {
        // The flag tells the marks loop below who was redrawn. It has to be cleared on the others,
        // since inverting marks that are still on screen would erase them.
        object->flags &= static_cast<uint8_t>(~kObjectInRedraw);
      }
    }
  }
  if (!SListIsEmpty(&p->selected) && GGetGHandleType(record->g) == 0) {
    KRODrawRecord marks{record->g, record->rect, world->active ? kMarksEditing : kMarksPlain};
    const int32_t old_mode = GSetDrawMode(record->g, kGDrawModeInvert);
    for (SListNode* n = SListFirst(&p->selected); n; n = SListNext(n)) {
      Object* object = ObjectOfHostNode(n);
      if (object->flags & kObjectInRedraw) SendObject(object, KROMsgDraw, &marks, kDrawMarks);
    }
    GSetDrawMode(record->g, old_mode);
  }
  return 0;
}
