// The polygon ('POLY') and the freehand line ('FRHD'): a list of points in
// the private data, kept in the rectangle they were made in and drawn mapped
// into the position (slots 0-3), so that moves, resizes and their undo need
// nothing but the position slots.
//
// Creation: message 17 (no slot) at the press starts a pointer path, every
// drag step's message 21 adds the pointer's point, and the placement
// (message 8 with 2) turns the path into the points: a polygon simplified
// and closed, a freehand line thinned.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/geometry.h"
#include "core/memory.h"
#include "platform/plugins/common/plugin_io.h"
#include "platform/plugins/drawing_tools/shape.h"

namespace drawing_tools {

namespace {

constexpr int32_t kNotMine = INT32_MIN;
// Points of a polygon nearer than this to the simplified outline go; points
// of a freehand line nearer than this to the previous one go.
constexpr int32_t kSimplifyTolerance = 2000;
constexpr int32_t kThinDistance = 1000;

// Replaces the point list; the frame becomes the points' box.
int32_t StorePoints(Object* o, const std::vector<GPoint>& points) {
  ShapeData* d = Data(o);
  void* block = nullptr;
  const size_t n = std::min<size_t>(points.size(), kMaxPoints);
  if (n) {
    if (int32_t err = _MemAlloc(&block, static_cast<uint32_t>(n * sizeof(GPoint)))) return err;
    std::memcpy(block, points.data(), n * sizeof(GPoint));
  }
  if (d->points) {
    void* old = d->points;
    _MemFree(&old);
  }
  d->points = static_cast<GPoint*>(block);
  d->count = static_cast<int32_t>(n);
  GRect frame{0, 0, 0, 0};
  if (n) {
    frame = {points[0].x, points[0].y, points[0].x, points[0].y};
    for (size_t i = 0; i < n; ++i) {
      frame.left = std::min(frame.left, points[i].x);
      frame.top = std::min(frame.top, points[i].y);
      frame.right = std::max(frame.right, points[i].x);
      frame.bottom = std::max(frame.bottom, points[i].y);
    }
  }
  d->frame = frame;
  return 0;
}

int32_t PlaceFrame(Object* o) {
  const GRect& f = Data(o)->frame;
  const int32_t slots[4] = {kSlotFromLeft, kSlotFromTop, kSlotWidth, kSlotHeight};
  const int32_t values[4] = {f.left, f.top, f.right - f.left, f.bottom - f.top};
  const int32_t err = SetSlots(o, slots, values, 4);
  UpdateBounds(o, 0);
  return err;
}

void Simplify(const std::vector<GPoint>& in, size_t first, size_t last, std::vector<bool>& keep) {
  if (last <= first + 1) return;
  int64_t best = -1;
  size_t index = first;
  for (size_t i = first + 1; i < last; ++i) {
    const int64_t d = DistanceSquared(in[i], in[first], in[last]);
    if (d > best) {
      best = d;
      index = i;
    }
  }
  if (best > int64_t(kSimplifyTolerance) * kSimplifyTolerance) {
    keep[index] = true;
    Simplify(in, first, index, keep);
    Simplify(in, index, last, keep);
  }
}

}  // namespace

// The polygon's points: the path simplified, without a repeated closing
// point; a path too short for a polygon gives the triangle of its box.
std::vector<GPoint> PolygonFromPath(const std::vector<GPoint>& path, const GRect& box) {
  std::vector<GPoint> out;
  if (path.size() >= 3) {
    std::vector<bool> keep(path.size(), false);
    keep.front() = keep.back() = true;
    Simplify(path, 0, path.size() - 1, keep);
    for (size_t i = 0; i < path.size(); ++i)
      if (keep[i]) out.push_back(path[i]);
    while (out.size() > 1 && DistanceSquared(out.back(), out.front(), out.front()) <=
                                 int64_t(kSimplifyTolerance) * kSimplifyTolerance)
      out.pop_back();
  }
  if (out.size() < 3) {
    GRect r = box;
    GRectSort(&r);
    out = {{Clip((int64_t(r.left) + r.right) / 2), r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
  }
  return out;
}

// The freehand line's points: the path thinned, its last point kept.
std::vector<GPoint> FreehandFromPath(const std::vector<GPoint>& path, const GRect& box) {
  std::vector<GPoint> out;
  for (const GPoint& p : path) {
    if (out.empty() || DistanceSquared(p, out.back(), out.back()) >= int64_t(kThinDistance) * kThinDistance)
      out.push_back(p);
  }
  if (!path.empty() && out.size() >= 1 && (out.back().x != path.back().x || out.back().y != path.back().y)) {
    if (out.size() >= 2) {
      out.back() = path.back();
    } else {
      out.push_back(path.back());
    }
  }
  if (out.size() < 2) out = {{box.left, box.top}, {box.right, box.bottom}};
  return out;
}

int32_t PolygonMessage(Object* o, int32_t message, void* pointer, intptr_t value) {
  ShapeData* d = Data(o);
  switch (message) {
    case KROMsgInitSlot:
      if (pointer) return kNotMine;
      // Start a new pointer path.
      StorePoints(o, {});
      d->collecting = 1;
      return 0;
    case KROMsgChanging: {
      if (value >= 0 || !pointer || !d->collecting || (value != -1 && value != -2)) return kNotMine;
      const auto* r = static_cast<const GRect*>(pointer);
      std::vector<GPoint> path(d->points, d->points + d->count);
      if (path.empty()) path.push_back({Clip(r->left), Clip(r->top)});
      const GPoint p{Clip(r->right), Clip(r->bottom)};
      // Each drag step adjusts the new rectangle, then the previous one again:
      // a point equal to one of the last two is not new.
      const size_t n = path.size();
      const bool seen = (path[n - 1].x == p.x && path[n - 1].y == p.y) ||
                        (n >= 2 && path[n - 2].x == p.x && path[n - 2].y == p.y);
      if (!seen && path.size() < kMaxPoints) {
        path.push_back(p);
        if (int32_t err = StorePoints(o, path)) return err;
      }
      return kNotMine;  // the core sorts or squares the rectangle
    }
    case KROMsgSetPosition: {
      if (!pointer) return 0;
      if (value == 2) {
        GRect box = *static_cast<const GRect*>(pointer);
        GRectSort(&box);
        std::vector<GPoint> path;
        if (d->collecting && d->points) path.assign(d->points, d->points + d->count);
        d->collecting = 0;
        const std::vector<GPoint> points =
            TypeOf(o) == kPolygon ? PolygonFromPath(path, box) : FreehandFromPath(path, box);
        if (int32_t err = StorePoints(o, points)) return err;
        return PlaceFrame(o);
      }
      if (value == 3) {
        std::vector<GPoint> points = ListPoints(o);
        const int32_t handle = d->handle;
        if (handle < 0 || handle >= static_cast<int32_t>(points.size())) return 0;
        const auto* p = static_cast<const GPoint*>(pointer);
        points[static_cast<size_t>(handle)] = {Clip(p->x), Clip(p->y)};
        if (int32_t err = StorePoints(o, points)) return err;
        return PlaceFrame(o);
      }
      return kNotMine;
    }
    default:
      return kNotMine;
  }
}

}  // namespace drawing_tools
