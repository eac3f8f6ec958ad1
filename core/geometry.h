// Geometry on rectangles, points, segments, circles and polygons, in internal
// units (1/72000 inch), for bounds, hit tests and text repel.
//
// Rectangles (GRect, core/grect.h) have exclusive right and bottom edges. A
// segment is a GRect-shaped record {x1, y1, x2, y2} holding its two end points
// in any order. A polygon is an array of GPoint: when the first and last points
// are equal they close it, otherwise an edge from the last point back to the
// first is added.
//
// Text repel narrows a "span", a GRect-shaped record whose top and bottom give
// a band of text lines and whose left and right give the horizontal extent
// still free for text. The side flag says where the text lies: 0 on the left
// of the obstacle (the obstacle lowers the span's right edge), non-zero on its
// right (the obstacle raises the span's left edge).
//
// Nothing here allocates or fails; pointers are the caller's.
#ifndef CORE_GEOMETRY_H_
#define CORE_GEOMETRY_H_

#include <cstdint>

#include "core/grect.h"
#include "platform/export.h"

// Answer of the point hit tests that find a point inside (the same code as
// object message 20).
inline constexpr int32_t kHitInside = 12;

// Rectangles and points.
KRO_EXPORT int32_t GRectEmpty(const GRect* r);
KRO_EXPORT int32_t GRectEqual(const GRect* a, const GRect* b);
KRO_EXPORT int32_t GRectPoint(const GRect* r, int32_t x, int32_t y);
KRO_EXPORT int32_t GPointInRect(const GPoint* point, const GRect* r);
// 1 when a lies inside b, edges may touch.
KRO_EXPORT int32_t GRectInRect(const GRect* a, const GRect* b);
KRO_EXPORT int32_t GRectOverlap(const GRect* a, const GRect* b);
// a becomes the union; an empty a becomes b; b is ignored only when it is
// empty in both directions.
KRO_EXPORT void GRectUnion(GRect* a, const GRect* b);
// a becomes the union without any emptiness test; returns a.
KRO_EXPORT GRect* GRectFastUnion(GRect* a, const GRect* b);
// a becomes the intersection; 1 when it is not empty.
KRO_EXPORT int32_t GRectIntersect(GRect* a, const GRect* b);
KRO_EXPORT void GRectOffset(GRect* r, int32_t dx, int32_t dy);
KRO_EXPORT void GRectOffsetCopy(GRect* out, const GRect* r, int32_t dx, int32_t dy);
// left - dx, top - dy, right + dx, bottom + dy.
KRO_EXPORT void GRectGrow(GRect* r, int32_t dx, int32_t dy);
// Puts the corners in order; 1 when anything was swapped.
KRO_EXPORT int32_t GRectSort(GRect* r);
// Clamps the point into the rectangle, right and bottom themselves allowed.
KRO_EXPORT void GPointConstrain(GPoint* point, const GRect* r);
// Keeps the point on the horizontal or the vertical through the reference,
// whichever it is nearer to (the horizontal on a tie).
KRO_EXPORT void GPointAlign(GPoint* point, const GPoint* reference);
// Grows r to include the point (x >= right sets right = x + 1).
KRO_EXPORT void GRectPointUnion(GRect* r, const GPoint* point);
KRO_EXPORT void GRectPolygonUnion(GRect* r, const GPoint* points, int32_t count);

// Segments, circles and polygons.
// Length and angle (radians, 0 to 2 pi) of a segment; both 0 for a zero-length
// segment. Either out pointer may be null.
KRO_EXPORT void LineCalcRTheta(const GRect* segment, double* length, double* angle);
// When the line y cuts the circle in a chord overlapping x1 .. x2, stores the
// chord's ends (truncated) in x1, x2 and answers 1; otherwise 0.
KRO_EXPORT int32_t CircleIntersectHLine(int32_t y, int32_t* x1, int32_t* x2, int32_t cx, int32_t cy,
                                        int32_t radius);
// Narrows left .. right by the chord of the line y (side as for text repel).
KRO_EXPORT void CircleClipHLine(int32_t y, int32_t* left, int32_t* right, int32_t side, int32_t cx,
                                int32_t cy, int32_t radius);
KRO_EXPORT int32_t CircleRepel(int32_t cx, int32_t cy, int32_t radius, GRect* span, int32_t side);
KRO_EXPORT int32_t CircleHitRect(int32_t cx, int32_t cy, int32_t radius, const GRect* r);
// 12 when the point lies within the radius (distance truncated), else 0.
KRO_EXPORT int32_t CircleHitPoint(int32_t cx, int32_t cy, int32_t radius, const GPoint* point);
// Narrows the span so that the text keeps the stand-off from the segment.
KRO_EXPORT void LineClipRectH(GRect* span, int32_t standoff, int32_t side, const GRect* segment);
// Even-odd rule: 1 inside, 0 outside.
KRO_EXPORT int32_t PolygonHitPoint(const GPoint* points, int32_t count, const GPoint* point);
// 1 when the polygon touches the rectangle; r is put in order first.
KRO_EXPORT int32_t PolygonHitRect(const GPoint* points, int32_t count, GRect* r);
KRO_EXPORT void PolygonRepel(const GPoint* points, int32_t count, GRect* span, int32_t standoff,
                             int32_t side);
// Flags 0: nothing. Flag bit 1 (value 2): text on the right of r; otherwise on
// its left.
KRO_EXPORT void RectangleRepelText(const GRect* r, GRect* span, int32_t flags, int32_t standoff);

#endif  // CORE_GEOMETRY_H_
