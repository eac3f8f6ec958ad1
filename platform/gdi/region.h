// A clipping region: a set of device pixels made of rectangles.
#ifndef PLATFORM_GDI_REGION_H_
#define PLATFORM_GDI_REGION_H_

#include <vector>

#include "platform/gdi/types.h"

typedef struct _cairo_region cairo_region_t;

namespace gdi {

class Region {
 public:
  Region();  // empty
  explicit Region(const Rect& rect);
  Region(const Region& other);
  Region& operator=(const Region& other);
  ~Region();

  bool IsEmpty() const;
  // The smallest rectangle holding the region (empty when the region is).
  Rect Box() const;
  std::vector<Rect> Rects() const;
  bool Contains(int x, int y) const;

  void Union(const Region& other);
  void Intersect(const Region& other);
  void Subtract(const Region& other);
  void Offset(int dx, int dy);

  friend bool operator==(const Region& a, const Region& b);

 private:
  cairo_region_t* region_;
};

}  // namespace gdi

#endif  // PLATFORM_GDI_REGION_H_
