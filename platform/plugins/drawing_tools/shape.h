// The shape object types of the drawing tools and what they share: slot
// numbers, the private data, the outline of each type in page units, and the
// pieces of drawing, hit testing and text flow that every type uses.
//
// Coordinates are internal units (1/72000 inch) on the axes of slots 0 and 1.
// Values read from slots are clipped to a range in which sums and products
// cannot overflow, so that any loaded value draws to something defined.
#ifndef PLATFORM_PLUGINS_DRAWING_TOOLS_SHAPE_H_
#define PLATFORM_PLUGINS_DRAWING_TOOLS_SHAPE_H_

#include <cstdint>
#include <vector>

#include "core/definitions.h"
#include "core/gdraw.h"
#include "core/grect.h"
#include "core/object_io.h"
#include "core/objects.h"

namespace drawing_tools {

inline constexpr uint32_t kLine = KROFourCC("LINE");
inline constexpr uint32_t kRectangle = KROFourCC("RECT");
inline constexpr uint32_t kRoundRect = KROFourCC("RRCT");
inline constexpr uint32_t kCircle = KROFourCC("CIRC");
inline constexpr uint32_t kEllipse = KROFourCC("ELLP");
inline constexpr uint32_t kPolygon = KROFourCC("POLY");
inline constexpr uint32_t kRegularPolygon = KROFourCC("RPOL");
inline constexpr uint32_t kCurve = KROFourCC("BEZR");
inline constexpr uint32_t kFreehand = KROFourCC("FRHD");

// Slots of a line.
inline constexpr int32_t kLineStyleSlot = 6;  // one byte, 0-4
inline constexpr int32_t kLineColourSlot = 7;
inline constexpr int32_t kLineThicknessSlot = 8;
inline constexpr int32_t kLineStartArrowSlot = 9;  // one byte, 0-9
inline constexpr int32_t kLineEndArrowSlot = 10;
inline constexpr int32_t kLinePointSlot = 11;  // 11-14: start x, start y, end x, end y
// Slots of a curve and a freehand line.
inline constexpr int32_t kCurveColourSlot = 6;
inline constexpr int32_t kCurveThicknessSlot = 7;
inline constexpr int32_t kCurvePointSlot = 8;  // 8-13: start, end, control (x, y each)
// Slots of the filled types (circle, ellipse, polygons).
inline constexpr int32_t kFillSlot = 6;
inline constexpr int32_t kOutlineColourSlot = 7;
inline constexpr int32_t kOutlineThicknessSlot = 8;
inline constexpr int32_t kAngleSlot = 9;   // regular polygon: 16.16 degrees
inline constexpr int32_t kSidesSlot = 10;  // regular polygon
// Slots of the rectangles: 6 border style ('RECT') or corner radius ('RRCT').
inline constexpr int32_t kCornerSlot = 6;
inline constexpr int32_t kBoxFillSlot = 9;

inline constexpr int32_t kLineStyles = 5;
inline constexpr int32_t kArrowheads = 10;
inline constexpr int32_t kMinSides = 3;
inline constexpr int32_t kMaxSides = 20;
inline constexpr int32_t kDefaultSides = 6;
inline constexpr int32_t kMaxPoints = 65535;
// Thicker values draw as this (two inches).
inline constexpr int32_t kMaxThickness = 144000;
// Coordinates are clipped to +-kFar, sizes to 0..kFar.
inline constexpr int32_t kFar = 1 << 29;
// The first number of point handles (below it lie the rectangle handles and
// the codes the selection layer gives a meaning: 19 is selected content).
inline constexpr int32_t kFirstPointHandle = 32;
inline constexpr int32_t kNoHandle = -1;
// Hit margin around strokes, in pixels.
inline constexpr int32_t kHitMarginPixels = 3;

// The private data of every shape, 32-bit words first; the pointer is
// pointer-sized. A curve keeps its control point in words 6 and 7 (the
// control page writes them), mirrored in slots 12 and 13.
struct ShapeData {
  int32_t handle;   // the point handle the last hit test found (index), -1 none
  int32_t syncing;  // set while the shape itself changes its position slots
  int32_t spare[3];
  int32_t control_x;
  int32_t control_y;
  GRect frame;         // polygon, freehand: the rectangle the points were made in
  int32_t count;       // polygon, freehand: the number of points
  int32_t collecting;  // polygon, freehand: a pointer path is being collected
  GPoint* points;      // polygon, freehand: count points (core memory), or null
};

inline ShapeData* Data(const Object* o) { return static_cast<ShapeData*>(o->data); }
inline uint32_t TypeOf(const Object* o) { return o->def->id; }

int32_t Clip(int64_t v);
int32_t ClipSize(int64_t v);
// A slot's number, clipped as a coordinate.
int32_t Coord(const Object* o, int32_t slot);
// The position rectangle {left, top, left + width, top + height}, clipped.
GRect Position(const Object* o);
// The thickness to draw with (0 none, 1 hairline, clipped), the stroke and
// fill colours (-2 none), the line style and arrowheads (out of range: 0).
int32_t Thickness(const Object* o);
int32_t StrokeColour(const Object* o);
int32_t FillColour(const Object* o);
int32_t LineStyle(const Object* o);
int32_t Arrowhead(const Object* o, int32_t slot);
int32_t Sides(const Object* o);
// The slot of the stroke colour and the thickness of a type, -1 when none.
int32_t ColourSlotOf(uint32_t type);
int32_t ThicknessSlotOf(uint32_t type);
// Whether a type's position follows its points (line and curve: slots;
// polygon and freehand: point list).
bool HasPointSlots(uint32_t type);
bool HasPointList(uint32_t type);
bool IsClosed(uint32_t type);

// The outline of the shape in page units: an open path for lines, curves
// and freehand lines, a closed one (no repeated first point) for the rest.
std::vector<GPoint> Outline(const Object* o);
// Drops what Outline keeps for a shape that goes.
void ForgetOutline(const Object* o);
// The same fitted into another rectangle (for drag outlines).
std::vector<GPoint> OutlineIn(const Object* o, const GRect& r);
// The quadratic curve through start and end with control point, flattened.
void FlattenCurve(GPoint start, GPoint control, GPoint end, std::vector<GPoint>& out);
// An ellipse inscribed in r, flattened.
void FlattenEllipse(const GRect& r, std::vector<GPoint>& out);
// The point handles of a type (line: start, end; curve: start, end, control;
// polygon: its points).
std::vector<GPoint> PointHandles(const Object* o);
// The point list of a polygon or freehand line mapped into its position.
std::vector<GPoint> ListPoints(const Object* o);
// The end points of a line or a curve.
KROPointRecord EndPoints(const Object* o);
// The rectangle the shape draws into (strokes, arrowheads and borders).
GRect DrawnBounds(Object* o);

// Drawing. Every function draws in the handle's current mode and leaves the
// pen, fill colour, thickness and dash as it found them.
void StrokePath(GInfo* g, const std::vector<GPoint>& path, bool closed, int32_t thickness, int32_t colour,
                int32_t style);
void DrawArrowhead(GInfo* g, GPoint tip, GPoint from, int32_t code, int32_t thickness, int32_t colour);
// How far the line gives way to an arrowhead at its end.
int32_t ArrowSetBack(int32_t code, int32_t thickness);
// How far arrowheads reach beyond the line's end points.
int32_t ArrowReach(int32_t thickness);
void DrawShape(Object* o, GInfo* g);
void DrawOutline(Object* o, GInfo* g, const GRect& r);
void DrawPointFeedback(Object* o, GInfo* g, GPoint point);

// Geometry of hits.
int64_t DistanceSquared(GPoint p, GPoint a, GPoint b);
bool NearPath(const std::vector<GPoint>& path, bool closed, GPoint p, int32_t reach);
int32_t HitPoint(Object* o, const KROHitRecord* hit);
int32_t HitRect(Object* o, GRect* r);
int32_t RepelSpan(Object* o, GRect* span, intptr_t flags);

// Changes slots through AttributeChange: (slot, value) pairs.
int32_t SetSlots(Object* o, const int32_t* slots, const int32_t* values, int count);
// Refreshes the bounding rectangle after the private data changed.
void UpdateBounds(Object* o, int32_t mode);

// The message function of every shape type.
int32_t ShapeMsgFunc(void* self, int32_t message, void* pointer, intptr_t value);
// Messages of the families (answer -1 for "not mine": the common handling
// and the core's default follow).
int32_t LineMessage(Object* o, int32_t message, void* pointer, intptr_t value);
int32_t CurveMessage(Object* o, int32_t message, void* pointer, intptr_t value);
int32_t PolygonMessage(Object* o, int32_t message, void* pointer, intptr_t value);
// The points a pointer path gives a polygon (simplified, without a repeated
// closing point; a triangle of the box when too short) and a freehand line
// (thinned; the box's diagonal when too short).
std::vector<GPoint> PolygonFromPath(const std::vector<GPoint>& path, const GRect& box);
std::vector<GPoint> FreehandFromPath(const std::vector<GPoint>& path, const GRect& box);
int32_t SaveShape(Object* o, KROSaver* saver, intptr_t sub);
int32_t LoadShape(Object* o, KROLoader* loader, intptr_t sub);

// The border styles.
int32_t BordersRegister();
void BordersUnregister();

}  // namespace drawing_tools

// Registers the shape types and the border styles; 0 or the error, with
// nothing left registered. Unregisters them again.
int32_t DrawingToolsRegister();
void DrawingToolsUnregister();

#endif  // PLATFORM_PLUGINS_DRAWING_TOOLS_SHAPE_H_
