// The line ('LINE') and the curve ('BEZR'): shapes placed by their points.
// A line keeps its ends in slots 11-14, a curve its start, end and control
// point in slots 8-13 (the control point mirrored in private words 6 and 7);
// slots 0-3 follow from the points, and a change of slots 0-3 made from
// outside (a move, a resize, a group) moves the points with them.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/geometry.h"
#include "platform/plugins/common/plugin_io.h"
#include "platform/plugins/drawing_tools/shape.h"

namespace drawing_tools {

using plugins::SlotValue;

namespace {

constexpr int32_t kNotMine = INT32_MIN;

int32_t FirstPointSlot(const Object* o) { return TypeOf(o) == kLine ? kLinePointSlot : kCurvePointSlot; }
int32_t PointSlotCount(const Object* o) { return TypeOf(o) == kLine ? 4 : 6; }

// Moves p onto the nearest multiple of 45 degrees round the reference.
GPoint Snap45(GPoint p, GPoint reference) {
  const double dx = double(p.x) - reference.x, dy = double(p.y) - reference.y;
  const double len = std::hypot(dx, dy);
  if (len == 0) return p;
  const double step = 3.14159265358979323846 / 4;
  const double angle = std::round(std::atan2(dy, dx) / step) * step;
  // Diagonals keep equal steps on both axes, so that they land on pixels.
  const double ax = std::cos(angle), ay = std::sin(angle);
  if (std::fabs(ax) > 0.1 && std::fabs(ay) > 0.1) {
    const double d = std::max(std::fabs(dx), std::fabs(dy));
    return {Clip(std::llround(reference.x + (ax > 0 ? d : -d))),
            Clip(std::llround(reference.y + (ay > 0 ? d : -d)))};
  }
  // Along an axis the point keeps its distance on that axis.
  const double along = dx * ax + dy * ay;
  return {Clip(std::llround(reference.x + ax * along)), Clip(std::llround(reference.y + ay * along))};
}

// The points of the shape, in slot order (x, y pairs).
std::vector<int32_t> PointValues(const Object* o) {
  std::vector<int32_t> v;
  for (int32_t i = 0; i < PointSlotCount(o); ++i) v.push_back(Coord(o, FirstPointSlot(o) + i));
  return v;
}

int32_t SetPoints(Object* o, const std::vector<int32_t>& values) {
  int32_t slots[6];
  for (int32_t i = 0; i < PointSlotCount(o); ++i) slots[i] = FirstPointSlot(o) + i;
  return SetSlots(o, slots, values.data(), PointSlotCount(o));
}

// The position that follows from the points: the box of the line, or of
// the flattened curve.
GRect PointBox(const Object* o) {
  const std::vector<GPoint> outline = Outline(o);
  GRect r{outline[0].x, outline[0].y, outline[0].x, outline[0].y};
  for (const GPoint& p : outline) {
    r.left = std::min(r.left, p.x);
    r.top = std::min(r.top, p.y);
    r.right = std::max(r.right, p.x);
    r.bottom = std::max(r.bottom, p.y);
  }
  return r;
}

// Slots 0-3 from the points, without moving the points again.
int32_t FollowPoints(Object* o) {
  const GRect r = PointBox(o);
  const int32_t slots[4] = {kSlotFromLeft, kSlotFromTop, kSlotWidth, kSlotHeight};
  const int32_t values[4] = {r.left, r.top, r.right - r.left, r.bottom - r.top};
  ShapeData* d = Data(o);
  d->syncing = 1;
  // The points carry the undo step; the position that follows them makes
  // none of its own.
  const uint8_t flags = o->flags;
  o->flags |= kObjectNoUndo;
  const int32_t err = SetSlots(o, slots, values, 4);
  o->flags = static_cast<uint8_t>((o->flags & ~kObjectNoUndo) | (flags & kObjectNoUndo));
  d->syncing = 0;
  return err;
}

int32_t MapAxis(int32_t v, int32_t a0, int32_t a1, int32_t b0, int32_t b1) {
  const int64_t from = int64_t(a1) - a0, to = int64_t(b1) - b0;
  if (from == 0) return Clip(int64_t(b0) + (int64_t(v) - a0));
  return Clip(int64_t(b0) + std::llround(double(int64_t(v) - a0) * double(to) / double(from)));
}

// The points moved from one position to another.
int32_t MovePoints(Object* o, const GRect& from, const GRect& to) {
  std::vector<int32_t> v = PointValues(o);
  for (size_t i = 0; i + 1 < v.size(); i += 2) {
    v[i] = MapAxis(v[i], from.left, from.right, to.left, to.right);
    v[i + 1] = MapAxis(v[i + 1], from.top, from.bottom, to.top, to.bottom);
  }
  ShapeData* d = Data(o);
  d->syncing = 1;
  const int32_t err = SetPoints(o, v);
  d->syncing = 0;
  return err;
}

int32_t OldSlot(Object* o, SList* changes, int32_t slot) {
  int32_t v = 0;
  if (void* p = ObjectGetChangingPtr(o, slot, changes, 1)) std::memcpy(&v, p, 4);
  return v;
}

int32_t Changed(Object* o, SList* changes) {
  ShapeData* d = Data(o);
  const int32_t first = FirstPointSlot(o);
  bool points = false;
  for (int32_t i = 0; i < PointSlotCount(o); ++i)
    points = points || ObjectIsAttribChanging(changes, first + i);
  if (TypeOf(o) == kCurve) {
    d->control_x = Coord(o, kCurvePointSlot + 4);
    d->control_y = Coord(o, kCurvePointSlot + 5);
  }
  if (!d->syncing) {
    int32_t err = 0;
    if (points) {
      err = FollowPoints(o);
    } else if (ObjectAreAttribsChanging(changes, kSlotFromLeft, kSlotFromTop, kSlotWidth, kSlotHeight, -1)) {
      const int32_t left = Clip(OldSlot(o, changes, kSlotFromLeft)),
                    top = Clip(OldSlot(o, changes, kSlotFromTop));
      const GRect from{left, top, Clip(int64_t(left) + ClipSize(OldSlot(o, changes, kSlotWidth))),
                       Clip(int64_t(top) + ClipSize(OldSlot(o, changes, kSlotHeight)))};
      err = MovePoints(o, from, Position(o));
    }
    if (err) return err;
  }
  return kNotMine;  // the core's default sets the bounds
}

// Message 8: 0 move or resize to a rectangle, 1 the same for a bounding
// rectangle, 2 the end points, 3 the remembered handle to a point.
int32_t SetPosition(Object* o, void* pointer, intptr_t value) {
  if (!pointer) return 0;
  ShapeData* d = Data(o);
  std::vector<int32_t> v = PointValues(o);
  if (value == 2) {
    const auto* r = static_cast<const KROPointRecord*>(pointer);
    const bool fresh =
        TypeOf(o) == kCurve && std::all_of(v.begin(), v.end(), [](int32_t x) { return x == 0; });
    v[0] = Clip(r->start_x);
    v[1] = Clip(r->start_y);
    v[2] = Clip(r->end_x);
    v[3] = Clip(r->end_y);
    if (fresh) {
      // A new curve bows to the left of its drag by a quarter of its length.
      const double dx = double(v[2]) - v[0], dy = double(v[3]) - v[1];
      v[4] = Clip(std::llround((v[0] + double(v[2])) / 2 + dy / 4));
      v[5] = Clip(std::llround((v[1] + double(v[3])) / 2 - dx / 4));
    }
    return SetPoints(o, v);
  }
  if (value == 3) {
    if (TypeOf(o) == kCurve && (d->control_x != v[4] || d->control_y != v[5])) {
      // The control page wrote the private words: the slots follow.
      v[4] = Clip(d->control_x);
      v[5] = Clip(d->control_y);
      return SetPoints(o, v);
    }
    const int32_t handle = d->handle;
    if (handle < 0 || 2 * handle + 1 >= static_cast<int32_t>(v.size())) return 0;
    const auto* p = static_cast<const GPoint*>(pointer);
    v[static_cast<size_t>(2 * handle)] = Clip(p->x);
    v[static_cast<size_t>(2 * handle + 1)] = Clip(p->y);
    return SetPoints(o, v);
  }
  GRect to = *static_cast<const GRect*>(pointer);
  const GRect from = Position(o);
  if (value == 1) {
    // A new bounding rectangle: keep the margins round the position.
    const GRect b = o->bounds;
    to = {Clip(int64_t(to.left) + (from.left - b.left)), Clip(int64_t(to.top) + (from.top - b.top)),
          Clip(int64_t(to.right) - (b.right - from.right)),
          Clip(int64_t(to.bottom) - (b.bottom - from.bottom))};
  }
  GRectSort(&to);
  if (GRectEqual(&to, &from)) {
    UpdateBounds(o, -1);
    return 0;
  }
  const int32_t err = MovePoints(o, from, to);
  return err ? err : FollowPoints(o);
}

// Message 21: -1 keeps the drag's direction, -2 snaps it to 45 degrees, -4
// snaps a dragged handle round its neighbour.
int32_t Adjust(Object* o, void* pointer, intptr_t value) {
  if (!pointer) return 0;
  if (value == -1 || value == -3) return 0;
  if (value == -2) {
    auto* r = static_cast<GRect*>(pointer);
    const GPoint p = Snap45({r->right, r->bottom}, {r->left, r->top});
    r->right = p.x;
    r->bottom = p.y;
    return 0;
  }
  if (value == -4) {
    auto* p = static_cast<GPoint*>(pointer);
    const std::vector<GPoint> handles = PointHandles(o);
    const int32_t handle = Data(o)->handle;
    if (handle < 0 || handle >= static_cast<int32_t>(handles.size())) return 0;
    GPoint reference = handles[handle == 0 ? 1 : 0];
    if (handle == 2)
      reference = {Clip((int64_t(handles[0].x) + handles[1].x) / 2),
                   Clip((int64_t(handles[0].y) + handles[1].y) / 2)};
    *p = Snap45(*p, reference);
    return 0;
  }
  return kNotMine;
}

int32_t PointsMessage(Object* o, int32_t message, void* pointer, intptr_t value) {
  switch (message) {
    case KROMsgChanged:
      return value == 0 && pointer ? Changed(o, static_cast<SList*>(pointer)) : kNotMine;
    case KROMsgSetPosition:
      return SetPosition(o, pointer, value);
    case KROMsgBounds:
      if (value == 2 && pointer) {
        *static_cast<KROPointRecord*>(pointer) = EndPoints(o);
        return 0;
      }
      return kNotMine;
    case KROMsgChanging:
      return value < 0 ? Adjust(o, pointer, value) : kNotMine;
    default:
      return kNotMine;
  }
}

}  // namespace

int32_t LineMessage(Object* o, int32_t message, void* pointer, intptr_t value) {
  return PointsMessage(o, message, pointer, value);
}

int32_t CurveMessage(Object* o, int32_t message, void* pointer, intptr_t value) {
  return PointsMessage(o, message, pointer, value);
}

}  // namespace drawing_tools
