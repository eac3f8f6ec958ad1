/*
 * Runs the mouse as a state machine held in world->mouse. A press hit-tests the page and picks a
 * mode, moves and ticks feed DragStep while that mode lasts, and the release either treats the
 * gesture as a click or carries out its work, then returns to idle. Idle moves only choose the
 * cursor. A finished move goes through SelectionMove, which hands the old pages and positions to
 * the DataChange command; SelectionMoveUndo puts objects back from items of that same form.
 */
#include "wordproc/objects/selection_mouse.h"

#include <cstring>
#include <vector>

#include "core/commands.h"
#include "core/events.h"
#include "core/registry.h"
#include "core/geometry.h"
#include "wordproc/objects/host_calls.h"
#include "wordproc/objects/page_objects.h"
#include "wordproc/objects/selection_drag.h"
#include "wordproc/objects/tool_commands.h"

using namespace scrivane::objects;

namespace {

// Each entry may be null and is tested before it is called.
SelectionServices g_services;

constexpr uint32_t kPolygonType = KROFourCC("POLY");
constexpr uint32_t kFreehandType = KROFourCC("FRHD");
constexpr uint32_t kTextFrameType = KROFourCC("QMTF");
constexpr uint16_t kShift = kModShift;
constexpr uint16_t kCtrl = kModCtrl;
// A seconds difference above this (unsigned) is never a click.
constexpr uint32_t kMaxClickSeconds = 4293;

// The cursor of a detail code 0 to 19; 20 and more give the cross.
int32_t CursorOfDetail(int32_t detail) {
  // Detail 3 gives cursor 7 and detail 19 gives 9; a negative detail gets the cross too.
  static constexpr int32_t kTable[20] = {0, 6, 5, 7, 0, 6, 0, 8, 0, 0, 5, 8, 0, 0, 0, 7, 3, 0, 2, 9};
  return detail >= 0 && detail < 20 ? kTable[detail] : kCursorCross;
}

// The range tests come before the lookup so that the index is valid; a page slot may still be
// null.
bool OnPage(const DocWorld* world, const PagePoint* point) {
  return !(point->flags & kPointOffPage) && point->page >= 0 && point->page < PageCountOf(world) &&
         world->pages[point->page];
}

// The back object of a page when it is a page frame.
Object* BackFrame(DocWorld* world, int32_t page) {
  if (page < 0 || page >= PageCountOf(world) || !world->pages[page]) return nullptr;
  SListNode* tail = world->pages[page]->objects.tailpred;
  // A node without a predecessor is the head end of the list and not an object, so an empty page
  // answers null.
  if (!tail || !tail->pred) return nullptr;
  auto* object = reinterpret_cast<Object*>(tail);
  return IsPageFrame(object) ? object : nullptr;
}

// The cases run from strongest to weakest: fast format, outside the view, off the page, a handle
// or content, an armed tool, the edited object, a locked one. What matches none of them keeps the
// arrow.
void HoverCursor(DocWorld* world, const PagePoint* point, uint16_t modifiers) {
  MouseState& m = world->mouse;
  int32_t code = kCursorArrow;
  if (world->fast_format) {
    Object* text = g_services.text_object ? g_services.text_object(world) : nullptr;
    code = text && text->def->id == kTextFrameType && g_services.format_picked_up &&
                   g_services.format_picked_up(text)
               ? kCursorFastFormatPicked
               : kCursorFastFormat;
  } else if (point->flags & kPointOutsideView) {
    code = kCursorArrow;
  } else if (!OnPage(world, point)) {
    code = IsPageFrame(world->active) ? kCursorBeam : kCursorArrow;
  } else {
    KROHitRecord hit{};
    hit.x = point->x;
    hit.y = point->y;
    hit.modifiers = modifiers;
    int32_t hit_code = 0;
    Object* object = PageHitTest(world, point->page, &hit, &hit_code);
    if (object && hit_code != 0 && hit_code != kHitObject) {
      // A locked object refuses its handles, but its content can still be dragged.
      if (ObjectIsLocked(object) && hit.detail != kHitContent)
        code = kCursorRefused;
      else if (hit.detail == kHitContent)
        code = kCursorArrow;
      else
        code = CursorOfDetail(hit.detail);
    } else if (world->tool_object) {
      code = kCursorCross;
    } else if (object && (object == world->active || (IsPageFrame(object) && IsPageFrame(world->active)))) {
      code = hit.detail == kDetailSpecialSpot ? kCursorSpecialSpot : kCursorBeam;
    } else if (object && ObjectIsLocked(object)) {
      code = kCursorRefused;
    }
  }
  // Setting m.cursor to -1 beforehand forces the cursor to be set even if the code is the same as
  // before.
  if (code != m.cursor) ToolSetCursor(world, code);
}

// The reason is 0 when a Shift press asks the active object to step back, 1 for the pressed object
// and 2 for a click at release.
SelectRecord RecordAt(GPoint p, uint16_t modifiers, int32_t reason) {
  return SelectRecord{0, reason, p.x, p.y, modifiers, 1};
}

// Stores the start of the gesture first, because the drag steps and the release measure against
// it, then settles who gets the press. An early return before a mode is set leaves the state idle,
// so the matching release is ignored.
void Press(DocWorld* world, const PagePoint* point, const ViewInputEvent* event) {
  MouseState& m = world->mouse;
  const uint16_t mods = event->modifiers;
  m.clicks = event->double_click ? 2 : 1;
  m.down_seconds = event->seconds;
  m.down_micros = event->microseconds;
  m.down = m.last = GPoint{point->x, point->y};
  m.down_page = m.page = point->page;
  m.down_cell = m.cell = point->cell;
  m.modifiers = mods;
  m.target = nullptr;
  m.anchor = GPoint{0, 0};
  const bool on_page = OnPage(world, point);
  m.flags = on_page ? kMouseOnPage : 0;
  KROHitRecord hit{};
  hit.x = point->x;
  hit.y = point->y;
  hit.modifiers = mods;
  int32_t code = 0;
  Object* object = nullptr;
  if (on_page) {
    object = PageHitTest(world, point->page, &hit, &code);
  } else if (IsPageFrame(world->active)) {
    // With a page frame active, a press off the page counts as one on that page's back frame, with
    // code 0.
    object = BackFrame(world, point->page);
  }
  m.hit = object;
  m.code = code;
  m.detail = object ? hit.detail : 0;
  const bool frames = IsPageFrame(object) && IsPageFrame(world->active);
  // The edited object takes the press itself.
  if (object && object == world->active && !world->tool_object &&
      (code == 0 || (code == kHitContent && m.clicks == 2))) {
    MouseRecord record{point->x, point->y, mods, static_cast<uint16_t>(m.clicks)};
    // Only an answer of 0 starts the object mode; with another answer the state stays idle.
    if (SendObject(object, kObjectMsgMouse, &record, 1) == 0)
      SetMouseMode(world, kMouseObject, m.detail == kDetailSpecialSpot ? kCursorSpecialSpot : kCursorBeam);
    return;
  }
  // Content drags and a press from one page frame to another keep the selection. Otherwise a press
  // without Shift clears all but the hit object, or everything when a tool is armed and no handle
  // was hit. With Shift the active object is asked to become merely selected, and if it stays
  // active the press ends.
  if (code != kHitContent && !frames) {
    if (!(mods & kShift)) {
      if (SelectionClearExcept(world, world->tool_object && code == 0 ? nullptr : object) != 0) return;
    } else if (world->active) {
      int32_t state = kSelectOn;
      SelectRecord record = RecordAt(m.down, mods, 0);
      if (ObjectRequestSelection(world->active, &state, &record) != 0 || state == kSelectActive) return;
    }
  }
  // Has to be read after the clearing and before the request below selects the object, since the
  // release uses it to tell a first click from a repeated one.
  if (on_page && object && ObjectSelectionState(object) != kSelectNone) m.flags |= kMouseWasSelected;
  if (object && code != 0) {
    if (ObjectIsLocked(object) && code != kHitContent) {
      SetMouseMode(world, kMouseRefused, kCursorRefused);
      return;
    }
    m.target = object;
    int32_t cursor = CursorOfDetail(m.detail);
    if (code == kHitContent) cursor = (mods & kCtrl) ? kCursorDragCopy : kCursorDragContent;
    SetMouseMode(world, kMouseDrag, cursor);
    if (code < 16) {
      // Turns the handle code into the edge mask that ResizedRect takes: 15 becomes 15 ^ 3 = 12,
      // left and top; 10 becomes 8, left; 2 stays 2, right. The result stays below 16, so the
      // release can still tell an edge drag by that test.
      m.code = code ^ (code >> 2);
      KRODrawRecord record{nullptr, ObjectPosition(object), 0};
      ObjectDrawFeedback(object, &record, kDrawOutline);
    } else {
      DrawPointFeedback(object, GPoint{hit.anchor_x, hit.anchor_y}, code);
      // Keeps the distance from the pointer to the spot so that the spot does not jump: a spot at
      // 100 pressed at 103 stores -3, and a release at 150 asks for 147.
      m.anchor = GPoint{hit.anchor_x - m.down.x, hit.anchor_y - m.down.y};
    }
    return;
  }
  if (Object* tool = world->tool_object) {
    if (!on_page) return;
    // The tool needs its document and page before it is sent the message that starts its points.
    tool->document = world;
    tool->page = static_cast<uint16_t>(point->page);
    if (tool->def->id == kPolygonType || tool->def->id == kFreehandType)
      SendObject(tool, kObjectMsgStartPoints, nullptr, 0);
    SetMouseMode(world, kMouseCreate, kCursorCross);
    return;
  }
  if (!object) {
    SetMouseMode(world, kMouseBand, kCursorArrow);
    return;
  }
  int32_t state = kSelectOn;
  if (object == world->active || frames) {
    state = kSelectActive;
    // Set directly, before the request, so a request that answers nonzero leaves this mode in
    // place.
    if (frames) m.mode = kMouseBand;
  }
  // The state is passed both ways: it holds the wish going in and what the object granted coming
  // out, and the branches below follow the latter.
  SelectRecord record = RecordAt(m.down, mods, 1);
  if (ObjectRequestSelection(object, &state, &record) != 0) return;
  if (state == kSelectNone) {
    SetMouseMode(world, kMouseBand, kCursorArrow);
  } else if (state == kSelectActive) {
    SetMouseMode(world, kMouseObject, kCursorBeam);
  } else if (m.clicks == 2 && (m.flags & kMouseWasSelected) && !(mods & kShift)) {
    // A double click on an object that was already selected opens the inspector; the idle mode
    // makes the coming release do nothing.
    m.mode = kMouseIdle;
    if (g_services.inspect) g_services.inspect(world, object);
  } else {
    SelectionLimits(world, point->cell);
    // Empty limits leave no room to move, so the press is refused; bit 2 of the extent decides
    // whether the cursor says so.
    if (m.limits.right <= m.limits.left || m.limits.bottom <= m.limits.top) {
      SetMouseMode(world, kMouseRefused, (m.extent_bits & 2) ? kCursorRefused : kCursorArrow);
      return;
    }
    SetMouseMode(world, kMouseMove, kCursorArrow);
    DrawMoveOutlines(world, GPoint{0, 0}, 0);
    // Set after SetMouseMode, which clears this flag.
    m.flags |= kMouseFeedback;
    // Any extent bit ties the move to its own page. Otherwise the pointer may go as far as every
    // selected page still lands on a page: with 10 pages, pages 2 to 4 selected and a press on
    // page 3, low is 3 - 2 = 1 and high is 3 + (9 - 4) = 8. This needs selected_pages in page
    // order.
    if (m.extent_bits) {
      m.low_page = m.high_page = m.down_page;
    } else {
      const SListNode* first = SListFirst(&world->selected_pages);
      const int32_t first_page =
          first ? WorldPageNumber(world, reinterpret_cast<DocPage*>(const_cast<SListNode*>(first)))
                : m.down_page;
      const int32_t last_page =
          SListIsEmpty(&world->selected_pages)
              ? m.down_page
              : WorldPageNumber(world, reinterpret_cast<DocPage*>(world->selected_pages.tailpred));
      m.low_page = m.down_page - first_page;
      m.high_page = m.down_page + (PageCountOf(world) - 1 - last_page);
    }
  }
}

bool QuickRelease(const MouseState& m, const ViewInputEvent* event) {
  // The subtraction is unsigned, so a release whose seconds lie before the press wraps to a huge
  // value: from 86399 to 0 gives 4294880897, which is no click.
  const uint32_t seconds = static_cast<uint32_t>(event->seconds) - static_cast<uint32_t>(m.down_seconds);
  if (seconds > kMaxClickSeconds) return false;
  // The fraction may be smaller than at the press: 10 s 900000 to 11 s 100000 gives 200000
  // microseconds.
  const int64_t elapsed = int64_t{seconds} * 1000000 + event->microseconds - m.down_micros;
  return elapsed < kClickMicros;
}

void Release(DocWorld* world, const PagePoint* point, const ViewInputEvent* event) {
  MouseState& m = world->mouse;
  const uint16_t mods = event->modifiers;
  // Runs before anything is judged, so that the tests below see the state after the last step.
  DragStep(world, point, mods, true, false);
  const int32_t mode = m.mode;
  const bool quick = QuickRelease(m, event);
  const bool near = m.page == m.down_page && !FarFrom(world, m.down, m.last, kClickPixels);
  bool click = false;
  // A move or content drag is a click when it was short in both time and distance, a handle drag
  // when it was short and drew no feedback. Creating, the band and a refused press ignore the time
  // and look at the feedback alone.
  switch (mode) {
    case kMouseMove:
      click = quick && near;
      break;
    case kMouseDrag:
      click = m.code == kHitContent ? quick && near : quick && !(m.flags & kMouseFeedback);
      break;
    case kMouseCreate:
    case kMouseBand:
    case kMouseRefused:
      click = !(m.flags & kMouseFeedback);
      break;
    default:
      break;
  }
  if (click) {
    if (mode == kMouseDrag) {
      if (m.code == kHitContent && m.target && m.target == world->active) {
        MouseRecord record{m.last.x, m.last.y, mods, static_cast<uint16_t>(m.clicks)};
        SendObject(m.target, kObjectMsgMouse, &record, 1);
      }
    } else if (m.hit && (mode != kMouseMove || (m.flags & kMouseWasSelected))) {
      int32_t state = kSelectOn;
      if (m.flags & kMouseWasSelected) state = (mods & kShift) ? kSelectNone : kSelectActive;
      SelectRecord record = RecordAt(m.last, mods, 2);
      ObjectRequestSelection(m.hit, &state, &record);
    }
  } else if (mode >= kMouseMove && mode <= kMouseBand) {
    if (mode <= kMouseCreate) ToolSetCursor(world, kCursorWait);
    switch (mode) {
      case kMouseMove:
        SelectionMove(world, m.last.x - m.down.x, m.last.y - m.down.y, m.page - m.down_page);
        break;
      case kMouseDrag:
        if (!m.target) break;
        if (m.code < 16) {
          GRect r = ResizedRect(ObjectPosition(m.target), m.code, m.last.x - m.down.x, m.last.y - m.down.y);
          SendObject(m.target, KROMsgSetPosition, &r, kPlaceMove);
        } else if (m.code == kHitContent) {
          DropContent(world);
          // Leaves the switch before the update is counted below.
          break;
        } else {
          GPoint p = AdjustedPoint(m.target, GPoint{m.last.x + m.anchor.x, m.last.y + m.anchor.y},
                                   m.flags & kMouseConstrained);
          SendObject(m.target, KROMsgSetPosition, &p, kPlacePoint);
        }
        world->undo_replay = -1;
        CountUpdate(world, kUpdateMade);
        world->undo_replay = 0;
        break;
      case kMouseCreate:
        CreateFromTool(world, mods);
        break;
      case kMouseBand:
        BandSelect(world, mods);
        break;
      default:
        break;
    }
    if (mode <= kMouseCreate) {
      const PageViewHooks* hooks = PageViewGetHooks();
      if (hooks && hooks->update_window && world->owner) hooks->update_window(world->owner);
    }
  }
  if (world->tool_object && (click || mode != kMouseCreate)) ToolDrop(world);
  if (mode == kMouseCreate && !click && world->tool_object == nullptr) ToolCurrentIndex(world);
  m.mode = kMouseIdle;
  m.flags &= static_cast<uint8_t>(~kMouseFeedback);
  // The wait cursor may still be showing, so HoverCursor must set one whatever was stored.
  m.cursor = -1;
  HoverCursor(world, point, mods);
}

// The band takes a step on every tick, idle mode blinks the caret, and the other modes step only
// when the view has scrolled under the pointer.
void Tick(DocWorld* world, PagePoint* point, ViewInputEvent* event) {
  MouseState& m = world->mouse;
  if (m.mode == kMouseBand) {
    DragStep(world, point, event->modifiers, false, false);
    return;
  }
  if (m.mode == kMouseIdle) {
    if (world->blinking) {
      world->blink_countdown -= kTickMicros;
      // Tested for exactly zero, so kCaretInterval must be a whole multiple of kTickMicros.
      if (world->blink_countdown == 0) {
        world->blink_countdown = kCaretInterval;
        if (Object* active = world->active ? world->active : world->blinking)
          SendObject(active, KROMsgBlink, nullptr, 0);
      }
    }
    // After a reset or Escape this picks a cursor without waiting for the mouse to move.
    if (m.cursor == -1) HoverCursor(world, point, event->modifiers);
    return;
  }
  const PageViewHooks* hooks = PageViewGetHooks();
  if (!hooks || !hooks->auto_scroll || !world->owner) return;
  int32_t spread = 0, side = 0;
  SpreadOfCell(world, point->page, point->cell, &spread, &side);
  GPoint p{point->x, point->y};
  if (hooks->auto_scroll(world->owner, spread, side, &p))
    DragStep(world, point, event->modifiers, false, false);
}

}  // namespace

// Keeps a copy, so the caller's struct may go away; null removes all services.
void SelectionSetServices(const SelectionServices* services) {
  g_services = services ? *services : SelectionServices{};
}

const SelectionServices& SelectionGetServices() { return g_services; }

void SelectionMouseReset(DocWorld* world) {
  if (!world) return;
  world->mouse = MouseState{};
  world->mouse.cursor = -1;
}

// A press counts only when idle and a release only when not, so a second button press during a
// drag changes nothing. The off-page flag is written into the caller's point.
int32_t SelectionMouseEvent(DocWorld* world, PagePoint* point, ViewInputEvent* event) {
  if (!world || !point || !event) return 0;
  MouseState& m = world->mouse;
  // A page removed meanwhile is off the page.
  if (point->page < 0 || point->page >= PageCountOf(world)) point->flags |= kPointOffPage;
  switch (event->kind) {
    case kInputButton:
      if (event->phase == kPhaseDown && m.mode == kMouseIdle) {
        Press(world, point, event);
      } else if (event->phase == kPhaseUp && m.mode != kMouseIdle) {
        Release(world, point, event);
      }
      return 0;
    case kInputTick:
      Tick(world, point, event);
      return 0;
    case kInputMove:
      if (m.mode == kMouseIdle) {
        HoverCursor(world, point, event->modifiers);
      } else {
        DragStep(world, point, event->modifiers, false, false);
      }
      return 0;
    default:
      return 0;
  }
}

// Checks all objects before touching the first, so a move that cannot be done on every page
// changes nothing: with objects on pages 2 and 4, a dpage of -3 would reach page -1 and is dropped
// whole. Objects whose page has the 0x8000 bit cannot change page.
void SelectionMove(DocWorld* world, int32_t dx, int32_t dy, int32_t dpage) {
  if (!world || (dx == 0 && dy == 0 && dpage == 0)) return;
  const int32_t count = PageCountOf(world);
  std::vector<Object*> selected = SelectedObjects(world);
  // Every page the move reaches must exist.
  if (dpage != 0) {
    for (Object* o : selected) {
      const int32_t to = int32_t{o->page} + dpage;
      if ((o->page & 0x8000) || to < 0 || to >= count) return;
    }
  }
  // The objects record no step of their own: the move is one step.
  std::vector<ObjectMoveItem> items;
  for (Object* o : selected) {
    // The item must be taken before the page number changes, because undo needs the old one.
    items.push_back(ObjectMoveItem{o, ObjectPosition(o), o->page});
    if (dpage != 0) ObjectInvalidate(o, 1);
    o->page = static_cast<uint16_t>(o->page + dpage);
    GRect r = ObjectPosition(o);
    GRectOffset(&r, dx, dy);
    const uint8_t flags = o->flags;
    o->flags |= kObjectNoUndo;
    SendObject(o, KROMsgSetPosition, &r, kPlaceMove);
    // Restores only the undo bit and keeps what the message changed in the other flags.
    o->flags = static_cast<uint8_t>((o->flags & ~kObjectNoUndo) | (flags & kObjectNoUndo));
  }
  if (dpage != 0) {
    // A snapshot, because the loop below unlinks pages from the list it was read from.
    std::vector<DocPage*> sources;
    for (SListNode* p = SListFirst(&world->selected_pages); p; p = SListNext(p))
      sources.push_back(reinterpret_cast<DocPage*>(p));
    // Going forward, the last page must go first. With pages 1 and 2 moved by 1, page 2 empties
    // into 3 before 1 fills it; the other way round, page 1's objects would be carried on to 3.
    if (dpage > 0) std::vector<DocPage*>(sources.rbegin(), sources.rend()).swap(sources);
    for (DocPage* source : sources) {
      const int32_t number = WorldPageNumber(world, source);
      DocPage* target = world->pages[number + dpage];
      // Back to front, each to the front of the target: the order holds.
      std::vector<Object*> moving;
      // Collected first, since unlinking a node during the walk would break its pred chain.
      for (SListNode* n = source->objects.tailpred; n && n->pred; n = n->pred) {
        auto* o = reinterpret_cast<Object*>(n);
        if (ObjectSelectionState(o) != kSelectNone) moving.push_back(o);
      }
      for (Object* o : moving) {
        SListRemove(o);
        SListAddAfter(o, &target->objects);
      }
      while (SListNode* n = SListFirst(&source->selected)) {
        SListRemove(n);
        SListAddBefore(n, &target->selected.tail);
      }
      SListRemove(source);
      source->node.succ = source->node.pred = nullptr;
      // Keeps selected_pages in page order, which Press relies on: backward moves run in ascending
      // order and append, forward moves run in descending order and prepend.
      if (dpage < 0) {
        SListAddBefore(target, &world->selected_pages.tail);
      } else {
        SListAddAfter(target, &world->selected_pages);
      }
    }
  }
  // The record points into a local vector, so it is valid only during the command.
  ObjectMoveRecord record{{nullptr, nullptr}, nullptr, static_cast<int32_t>(items.size()), items.data()};
  if (CommandDef* data_change = CommandFindDef("DataChange"))
    CommandExecute(world, data_change, reinterpret_cast<intptr_t>(&record));
  world->undo_replay = -1;
  CountUpdate(world, kUpdateMade);
  world->undo_replay = 0;
  EventsRaise(world, kEventSelection, 0);
}

// Puts each object back on its recorded page and position, passing over items without an object or
// whose page does not exist. An error does not stop the loop; the first one is the answer.
int32_t SelectionMoveUndo(DocWorld* world, const ObjectMoveItem* items, int32_t count) {
  if (!world || !items) return 0;
  const int32_t pages = PageCountOf(world);
  int32_t result = 0;
  for (int32_t i = 0; i < count; ++i) {
    Object* o = items[i].object;
    const uint16_t page = items[i].page;
    if (!o || page >= pages || !world->pages[page]) continue;
    // Invalidated here at the place it leaves and again at the end at the place it returns to.
    ObjectInvalidate(o, 1);
    if (o->page != page) {
      const int32_t state = ObjectSelectionState(o);
      // Deselected while it still has its old page and selected again only once it is linked to
      // the new one.
      ObjectSetSelected(o, kSelectNone);
      SListRemove(o);
      o->page = page;
      SListAddAfter(o, &world->pages[page]->objects);
      if (state != kSelectNone) ObjectSetSelected(o, state);
    }
    // A copy, because the message takes a writable pointer and the items are const.
    GRect r = items[i].position;
    const uint8_t flags = o->flags;
    o->flags |= kObjectNoUndo;
    const int32_t err = SendObject(o, KROMsgSetPosition, &r, kPlaceMove);
    o->flags = static_cast<uint8_t>((o->flags & ~kObjectNoUndo) | (flags & kObjectNoUndo));
    if (err && !result) result = err;
    ObjectInvalidate(o, 1);
  }
  EventsRaise(world, kEventSelection, 0);
  return result;
}
