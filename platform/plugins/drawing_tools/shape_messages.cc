// The message function every shape type shares: drawing, bounds, hit tests,
// adjusting, slot defaults and text flow, with the families' own messages
// first and the core's default last.
#include <algorithm>
#include <climits>
#include <cstring>

#include "core/gattr.h"
#include "core/geometry.h"
#include "core/memory.h"
#include "platform/plugins/common/plugin_io.h"
#include "platform/plugins/drawing_tools/shape.h"

namespace drawing_tools {

using plugins::SlotAttribute;
using plugins::SlotValue;

namespace {

// A value set apart from the answers in use here, 0 among them, by which a family's function
// passes a message on.
constexpr int32_t kNotMine = INT32_MIN;
constexpr uint32_t kBlack = 0x000000;
constexpr int32_t kDefaultThickness = 1000;
constexpr int32_t kDefaultCorner = 9000;
constexpr int32_t kDefaultStandOffSlotValue = 18000;

bool HasPointHandles(uint32_t type) { return type == kLine || type == kCurve || type == kPolygon; }

// Writes the default in the slot's own width, four bytes or one. For a missing attribute or
// another width put writes nothing and still answers 0. Slots that no rule claims go to the core.
int32_t InitSlot(Object* o, void* value, intptr_t slot) {
  const uint32_t type = TypeOf(o);
  Attribute* a = SlotAttribute(o, static_cast<int32_t>(slot));
  const uint32_t size = a ? a->def->datasize : 0;
  auto put = [&](int32_t v) {
    if (size >= 4) {
      std::memcpy(value, &v, 4);
    } else if (size == 1) {
      *static_cast<uint8_t*>(value) = static_cast<uint8_t>(v);
    }
    return 0;
  };
  if (slot == ColourSlotOf(type) && slot != kSlotBorderColour) return put(static_cast<int32_t>(kBlack));
  // The border colour is kept apart from the rule above because a rectangle leaves its border,
  // colour and thickness alike, to the core's defaults.
  if (slot == kSlotBorderColour && type != kRectangle) return put(static_cast<int32_t>(kBlack));
  if (slot == ThicknessSlotOf(type) && type != kRectangle) return put(kDefaultThickness);
  if (type == kLine && (slot == kLineStyleSlot || slot == kLineStartArrowSlot || slot == kLineEndArrowSlot ||
                        (slot >= kLinePointSlot && slot < kLinePointSlot + 4)))
    return put(0);
  if (type == kCurve && slot >= kCurvePointSlot && slot < kCurvePointSlot + 6) return put(0);
  if ((type == kCircle || type == kEllipse || type == kPolygon || type == kRegularPolygon) &&
      slot == kFillSlot)
    return put(kGColourNone);
  if ((type == kRectangle || type == kRoundRect) && slot == kBoxFillSlot) return put(kGColourNone);
  if (type == kRoundRect && slot == kCornerSlot) return put(kDefaultCorner);
  if (type == kRegularPolygon && slot == kAngleSlot) return put(0);
  if (type == kRegularPolygon && slot == kSidesSlot) return put(kDefaultSides);
  if (slot == kSlotStandOff) return put(kDefaultStandOffSlotValue);
  return ObjectMsgFunc(o, KROMsgInitSlot, value, slot);
}

// Message 21 for a slot: the values each type accepts.
int32_t Changing(Object* o, void* value, intptr_t slot) {
  // Corrects the proposed value in place and answers 0, so a value out of range is adjusted and
  // not refused: a polygon asked for fewer than kMinSides sides gets kMinSides. Slots without a
  // rule here go to the core.
  const uint32_t type = TypeOf(o);
  Attribute* a = SlotAttribute(o, static_cast<int32_t>(slot));
  if (!a || !value) return 0;
  auto clamp = [&](int32_t low, int32_t high) {
    if (a->def->datasize == 4) {
      int32_t v;
      std::memcpy(&v, value, 4);
      v = std::clamp(v, low, high);
      std::memcpy(value, &v, 4);
    } else if (a->def->datasize == 1) {
      auto* b = static_cast<uint8_t*>(value);
      *b = static_cast<uint8_t>(std::clamp<int32_t>(*b, low, high));
    }
    return 0;
  };
  // Only the point-based types take the plain limit; the size of the others is judged by the core.
  if ((slot == kSlotWidth || slot == kSlotHeight) && (HasPointSlots(type) || HasPointList(type)))
    return clamp(0, kMaxObjectSize);
  if (slot == ThicknessSlotOf(type) && type != kRectangle) return clamp(0, kMaxThickness);
  if (type == kLine && slot == kLineStyleSlot) return clamp(0, kLineStyles - 1);
  if (type == kLine && (slot == kLineStartArrowSlot || slot == kLineEndArrowSlot))
    return clamp(0, kArrowheads - 1);
  if (type == kRegularPolygon && slot == kSidesSlot) return clamp(kMinSides, kMaxSides);
  if (type == kRoundRect && slot == kCornerSlot) return clamp(0, kMaxObjectSize);
  return ObjectMsgFunc(o, KROMsgChanging, value, slot);
}

int32_t Draw(Object* o, KRODrawRecord* record, intptr_t value) {
  if (!record || !record->g) return 0;
  GInfo* g = record->g;
  switch (value) {
    case 0:
    case 1:
      DrawOutline(o, g, record->rect);
      return 0;
    case 2:
      DrawShape(o, g);
      // The core's own drawing for a rectangle follows after the shape, and its result is the
      // answer.
      return TypeOf(o) == kRectangle ? ObjectMsgFunc(o, KROMsgDraw, record, 2) : 0;
    case 4: {
      if (record->mode == kDrawModeNoHandles) return 0;
      if (!HasPointHandles(TypeOf(o))) return ObjectMsgFunc(o, KROMsgDraw, record, 4);
      const int32_t locked = ObjectIsLocked(o);
      for (const GPoint& p : PointHandles(o)) GDrawHandle(g, p.x, p.y, locked);
      // A polygon shows both its corner points and the core's handles; a line or curve has only
      // its points.
      if (TypeOf(o) == kPolygon) ObjectMsgFunc(o, KROMsgDraw, record, 4);
      return 0;
    }
    case 6:
      DrawPointFeedback(o, g, {record->rect.left, record->rect.top});
      return 0;
    default:
      return 0;
  }
}

// Value 1 tests a rectangle, so pointer is a GRect; for other values it is a hit record. Value 2
// tries the handles first and then falls through to the shape itself.
int32_t HitTest(Object* o, void* pointer, intptr_t value) {
  if (!pointer) return 0;
  if (value == 1) return HitRect(o, static_cast<GRect*>(pointer));
  auto* hit = static_cast<KROHitRecord*>(pointer);
  if (value == 2) {
    if (HasPointHandles(TypeOf(o))) {
      const std::vector<GPoint> handles = PointHandles(o);
      const int32_t n = static_cast<int32_t>(std::min<size_t>(handles.size(), kMaxPoints));
      const int32_t code = n ? ObjectWhichHandle(o, hit, handles.data(), n, kFirstPointHandle) : 0;
      // Remembers which point was grabbed, as an index into PointHandles, and clears an older
      // choice when none was hit.
      Data(o)->handle = code ? code - kFirstPointHandle : kNoHandle;
      if (code) return code;
    } else {
      Data(o)->handle = kNoHandle;
    }
    if (TypeOf(o) != kLine && TypeOf(o) != kCurve) {
      const int32_t code = ObjectMsgFunc(o, KROMsgHitTest, pointer, 2);
      // The core's plain object hit is not taken as final, nor is a miss: HitPoint decides by the
      // real outline, so a click in the empty corner of a circle's box does not select it. Other
      // codes are returned as they are.
      if (code != 0 && code != kHitObject) return code;
    }
  }
  return HitPoint(o, hit);
}

int32_t Copy(Object* o, Object* source) {
  ShapeData* d = Data(o);
  if (source && source->def == o->def) {
    std::memcpy(d, source->data, sizeof(ShapeData));
    // The block just copied carries the source's pointer. It is cleared before anything can fail,
    // or both shapes would own and free the same points.
    d->points = nullptr;
    d->collecting = 0;
    d->syncing = 0;
    const ShapeData* s = Data(source);
    if (s->points && s->count > 0) {
      void* block = nullptr;
      if (int32_t err = _MemAlloc(&block, static_cast<uint32_t>(s->count) * sizeof(GPoint))) {
        // The count must agree with the missing list when memory runs out, since readers of the
        // shape go by both.
        d->count = 0;
        return err;
      }
      std::memcpy(block, s->points, static_cast<size_t>(s->count) * sizeof(GPoint));
      d->points = static_cast<GPoint*>(block);
    } else {
      d->count = 0;
    }
  } else if (!source) {
    d->handle = kNoHandle;
  }
  return 0;
}

void Free(Object* o) {
  // The kept outline is filed under this address, which a later shape may get.
  ForgetOutline(o);
  ShapeData* d = Data(o);
  if (d->points) {
    void* block = d->points;
    _MemFree(&block);
  }
  // Pointer and count are cleared together, so a second call finds nothing to free.
  d->points = nullptr;
  d->count = 0;
}

}  // namespace

// Changes several slots in one call to the core instead of one by one. A slot that is missing or
// not four bytes wide is skipped without an error, and with nothing left the answer is 0.
int32_t SetSlots(Object* o, const int32_t* slots, const int32_t* values, int count) {
  struct Pair {
    Attribute* attribute;
    void* value;
  };
  Pair pairs[16] = {};
  int32_t buffers[16] = {};
  int n = 0;
  // Stops at 15 of the 16 pairs: the list is passed without a count, and the zeroed pair after the
  // last one marks its end.
  for (int i = 0; i < count && n < 15; ++i) {
    Attribute* a = SlotAttribute(o, slots[i]);
    if (!a || a->def->datasize != 4) continue;
    buffers[n] = values[i];
    pairs[n] = {a, &buffers[n]};
    ++n;
  }
  if (!n) return 0;
  return AttributeChange(reinterpret_cast<void*>(intptr_t{-1}), pairs);
}

// Starts from the position, since the bounds message only widens the rectangle it is given. A
// shape outside a document just stores the result; within one the core is told.
void UpdateBounds(Object* o, int32_t mode) {
  GRect bounds = Position(o);
  ShapeMsgFunc(o, KROMsgBounds, &bounds, 1);
  if (o->document) {
    ObjectSetBounding(o, &bounds, 1, mode);
  } else {
    o->bounds = bounds;
  }
}

// The family's function sees each message first and can keep it from all the cases below by giving
// an answer other than kNotMine.
int32_t ShapeMsgFunc(void* self, int32_t message, void* pointer, intptr_t value) {
  auto* o = static_cast<Object*>(self);
  const uint32_t type = TypeOf(o);
  int32_t answer = kNotMine;
  if (type == kLine) {
    answer = LineMessage(o, message, pointer, value);
  } else if (type == kCurve) {
    answer = CurveMessage(o, message, pointer, value);
  } else if (HasPointList(type)) {
    answer = PolygonMessage(o, message, pointer, value);
  }
  if (answer != kNotMine) return answer;
  switch (message) {
    case KROMsgDraw:
      return Draw(o, static_cast<KRODrawRecord*>(pointer), value);
    case KROMsgNew:
      return Copy(o, static_cast<Object*>(pointer));
    case KROMsgFree:
      Free(o);
      return 0;
    case KROMsgSetPosition:
      if (pointer && (type == kCircle || type == kRegularPolygon) && value != 1) {
        // A circle's diameter is its width; its height follows.
        GRect r = *static_cast<GRect*>(pointer);
        GRectSort(&r);
        // The longer side wins and the top left corner stays: a drag of 80000 by 50000 gives 80000
        // by 80000. All four slots go in one change, so width and height do not part in between.
        const int32_t d = std::max(r.right - r.left, r.bottom - r.top);
        const int32_t slots[4] = {kSlotFromLeft, kSlotFromTop, kSlotWidth, kSlotHeight};
        const int32_t values[4] = {r.left, r.top, d, d};
        return SetSlots(o, slots, values, 4);
      }
      if (value == 1) {
        // A new bounding rectangle (as the host places a loaded object):
        // the bounds are ours again afterwards, strokes included.
        const int32_t err = ObjectMsgFunc(o, message, pointer, value);
        // Only after the core has accepted the rectangle, because it sets the bounds without
        // knowing the stroke and arrowheads that DrawnBounds adds.
        if (!err) UpdateBounds(o, -1);
        return err;
      }
      return ObjectMsgFunc(o, message, pointer, value);
    case KROMsgBounds:
      if (value == 1 && pointer && type != kRectangle) {
        GRect drawn = DrawnBounds(o);
        GRectUnion(static_cast<GRect*>(pointer), &drawn);
        return 0;
      }
      return ObjectMsgFunc(o, message, pointer, value);
    case KROMsgInitSlot:
      return pointer ? InitSlot(o, pointer, value) : 0;
    case KROMsgHitTest:
      return HitTest(o, pointer, value);
    case KROMsgChanging:
      // A slot number is 0 or more; a negative value is a change to the whole object and belongs
      // to the core, unless the family took it above.
      if (value >= 0) return Changing(o, pointer, value);
      return ObjectMsgFunc(o, message, pointer, value);
    case KROMsgRepelSpan:
      return pointer ? RepelSpan(o, static_cast<GRect*>(pointer), value) : 0;
    case KROMsgSave:
      if (value == kro::kSaveSizePass || value == kro::kSaveDataPass || value == kro::kSaveDeferred)
        return SaveShape(o, static_cast<KROSaver*>(pointer), value);
      return ObjectMsgFunc(o, message, pointer, value);
    case KROMsgLoad:
      // Loading an object whole is the core's work; the other load steps go to LoadShape.
      if (value != kro::kLoadWhole) return LoadShape(o, static_cast<KROLoader*>(pointer), value);
      return ObjectMsgFunc(o, message, pointer, value);
    default:
      return ObjectMsgFunc(o, message, pointer, value);
  }
}

}  // namespace drawing_tools
