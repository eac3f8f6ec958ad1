/*
 * Implements pixel sets on cairo regions. Each object owns its own cairo region, so copies are
 * independent, and the set operations change the object they are called on. Rectangles are
 * converted between edges here and origin plus size in cairo.
 */
#include "platform/gdi/region.h"

#include <cairo.h>

namespace gdi {
namespace {

cairo_rectangle_int_t ToCairo(const Rect& r) {
  // An inverted rectangle would give cairo a negative size: left 5 and right 2 make a width of -3.
  // It becomes an empty region instead.
  if (r.IsEmpty()) return {0, 0, 0, 0};
  return {r.left, r.top, r.Width(), r.Height()};
}

}  // namespace

Region::Region() : region_(cairo_region_create()) {}

Region::Region(const Rect& rect) {
  const cairo_rectangle_int_t r = ToCairo(rect);
  region_ = cairo_region_create_rectangle(&r);
}

Region::Region(const Region& other) : region_(cairo_region_copy(other.region_)) {}

Region& Region::operator=(const Region& other) {
  if (this != &other) {
    cairo_region_t* copy = cairo_region_copy(other.region_);
    cairo_region_destroy(region_);
    region_ = copy;
  }
  return *this;
}

Region::~Region() { cairo_region_destroy(region_); }

bool Region::IsEmpty() const { return cairo_region_is_empty(region_); }

Rect Region::Box() const {
  // Every empty region gives the same all-zero rectangle, wherever it was before.
  if (IsEmpty()) return {};
  cairo_rectangle_int_t r;
  cairo_region_get_extents(region_, &r);
  // Back to exclusive edges: x 10 with width 20 gives right 30.
  return {r.x, r.y, r.x + r.width, r.y + r.height};
}

std::vector<Rect> Region::Rects() const {
  std::vector<Rect> rects;
  const int n = cairo_region_num_rectangles(region_);
  rects.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(region_, i, &r);
    rects.push_back({r.x, r.y, r.x + r.width, r.y + r.height});
  }
  return rects;
}

bool Region::Contains(int x, int y) const { return cairo_region_contains_point(region_, x, y); }

void Region::Union(const Region& other) { cairo_region_union(region_, other.region_); }
void Region::Intersect(const Region& other) { cairo_region_intersect(region_, other.region_); }
void Region::Subtract(const Region& other) { cairo_region_subtract(region_, other.region_); }
void Region::Offset(int dx, int dy) { cairo_region_translate(region_, dx, dy); }

bool operator==(const Region& a, const Region& b) { return cairo_region_equal(a.region_, b.region_); }

}  // namespace gdi
