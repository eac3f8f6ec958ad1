// The device context: the one object every drawing call of the system goes
// through, over a cairo surface.
//
// Coordinates passed in are logical units of the current mapping mode (text:
// pixels, y down; twips: 1/1440 inch, y up), turned into device pixels with
// the window and viewport origins. Device coordinates are 32-bit; geometry
// far outside the surface is clipped before it reaches cairo.
//
// Pixel rules follow the classic device: a line leaves its end pixel out;
// rectangles and fills cover left..right-1 and top..bottom-1; shapes are not
// antialiased; one-pixel dashed and dotted lines leave the gaps untouched
// (transparent background). Text is antialiased and placed glyph by glyph at
// the advances the caller gives.
//
// Objects selected into a context (fonts, bitmaps) belong to the caller and
// must outlive their selection; pens and brushes are values.
//
// Surfaces: an image (WritePng), a PDF file (printing), a cairo surface the
// toolkit owns (a window), a memory context for off-screen bitmaps, and a
// recording context that keeps a list of the calls made for tests.
#ifndef PLATFORM_GDI_DC_H_
#define PLATFORM_GDI_DC_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/font.h"
#include "platform/gdi/palette.h"
#include "platform/gdi/region.h"
#include "platform/gdi/types.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct cairo_path cairo_path_t;
typedef struct _PangoGlyphString PangoGlyphString;

namespace gdi {

enum class PenStyle { kSolid, kDash, kDot, kNull };
enum class LineCap { kRound, kSquare, kFlat };
enum class LineJoin { kRound, kMiter, kBevel };

struct Pen {
  PenStyle style = PenStyle::kSolid;
  std::int32_t width = 1;  // logical units for a geometric pen; cosmetic pens are one pixel
  bool geometric = false;
  bool inside_frame = false;  // closed shapes keep the whole line inside their frame
  LineCap cap = LineCap::kRound;
  LineJoin join = LineJoin::kRound;
  Colour colour = kBlack;

  // A one-pixel pen; dashed and dotted ones are drawn with gaps left as they were.
  static Pen Cosmetic(PenStyle style, Colour colour);
  // A solid pen `width` logical units wide.
  static Pen Geometric(std::int32_t width, Colour colour, LineCap cap, LineJoin join, bool inside_frame);
  static Pen Null();
  friend bool operator==(const Pen&, const Pen&) = default;
};

struct Brush {
  bool null = false;
  Colour colour = kWhite;
  static Brush Solid(Colour colour) { return {false, colour}; }
  static Brush Null() { return {true, kBlack}; }
  friend bool operator==(const Brush&, const Brush&) = default;
};

// One call made on a recording context.
struct DcCall {
  std::string op;                  // the method's name
  std::vector<std::int64_t> args;  // its numbers, logical units as passed
  std::string text;                // text or face name, when the call has one
};

enum class DcKind { kImage, kPdf, kWindow, kMemory, kRecording, kMetafile };

// One step of a path in device coordinates: start a figure, draw to the
// point, or close the figure (the point unused).
struct PathPoint {
  enum class Op : std::uint8_t { kMove, kLine, kClose };
  double x;
  double y;
  Op op;
};

// A point in device coordinates, between pixels.
struct DPoint {
  double x, y;
};

class Dc {
 public:
  // An image of width x height pixels at `dpi` pixels per inch, white.
  // Null when the image cannot be allocated.
  static std::unique_ptr<Dc> CreateImage(int width, int height, int dpi = 96);
  // A PDF file for printing: pages of width x height device pixels at `dpi`.
  // With physical offsets the printable area starts that far in from the
  // paper's top left corner (and ends as far from its other edges); the
  // context's (0, 0) is there. Null when the file cannot be created.
  static std::unique_ptr<Dc> CreatePdf(const std::string& path, int width, int height, int dpi = 600,
                                       int offset_x = 0, int offset_y = 0);
  // A context on a surface owned by the toolkit (a window); keeps a reference.
  static std::unique_ptr<Dc> CreateForSurface(cairo_surface_t* surface, int width, int height, int dpi = 96);
  // A memory context like `reference` (same resolution; it records its calls
  // when the reference does); it draws into the bitmap selected into it, and
  // into a 1 x 1 bitmap until one is.
  static std::unique_ptr<Dc> CreateMemory(const Dc* reference);
  // A context that records its calls (calls()) and its drawing.
  static std::unique_ptr<Dc> CreateRecording(int width, int height, int dpi = 96);
  // A context over a surface that records a picture (MetafileRecorder).
  static std::unique_ptr<Dc> CreateForRecordingSurface(cairo_surface_t* surface, const Rect& bounds, int dpi);

  ~Dc();
  Dc(const Dc&) = delete;
  Dc& operator=(const Dc&) = delete;

  DcKind kind() const { return kind_; }
  bool IsPrinting() const { return kind_ == DcKind::kPdf; }
  int GetDeviceCaps(DeviceCap cap) const;

  // Image and memory contexts: the pixels drawn so far.
  Colour Pixel(int x, int y) const;
  bool WritePng(const std::string& path) const;
  // PDF: ends the page and starts the next one.
  void EndPage();
  // Ends a PDF file: writes what is left and closes it. False when any of it
  // could not be written (the context draws nothing more afterwards).
  bool Finish();
  // Recording: every call made so far.
  const std::vector<DcCall>& calls() const { return calls_; }
  // Turns the call list on or off on any context (recording contexts start with it on).
  void set_logging(bool on) { logging_ = on; }
  // Records the calls into `sink` (owned by the caller, who keeps it alive
  // while the context lives) instead of the context's own list; null goes
  // back to the own list.
  void set_call_sink(std::vector<DcCall>* sink) { sink_ = sink; }
  void ClearCalls() { calls_.clear(); }

  // State.
  int SaveDC();               // returns the new depth (1 for the first save)
  bool RestoreDC(int level);  // -1 restores the last save; false for an unknown level
  MapMode SetMapMode(MapMode mode);
  MapMode GetMapMode() const { return state_.map_mode; }
  Point SetWindowOrg(Point origin);
  Point SetViewportOrg(Point origin);
  Point GetWindowOrg() const { return state_.window_org; }
  Point GetViewportOrg() const { return state_.viewport_org; }
  Point LogicalToDevice(Point p) const;
  Point DeviceToLogical(Point p) const;

  Pen SelectPen(const Pen& pen);
  Brush SelectBrush(const Brush& brush);
  const Pen& GetPen() const { return state_.pen; }
  const Brush& GetBrush() const { return state_.brush; }
  Point SetBrushOrg(Point origin);  // device pixels; returns the previous origin
  Rop2 SetROP2(Rop2 rop);
  Rop2 GetROP2() const { return state_.rop2; }
  PolyFillMode SetPolyFillMode(PolyFillMode mode);
  Colour SetTextColor(Colour colour);
  Colour GetTextColor() const { return state_.text_colour; }
  Colour GetBkColor() const { return state_.bk_colour; }
  Colour SetBkColor(Colour colour);
  BkMode SetBkMode(BkMode mode);
  TextAlign SetTextAlign(TextAlign align);

  // Lines and shapes. Positions are logical.
  Point MoveTo(Point p);  // returns the previous position
  Point GetCurrentPosition() const { return state_.position; }
  void LineTo(Point p);
  Colour SetPixel(Point p, Colour colour);
  void Polyline(std::span<const Point> points);
  void Polygon(std::span<const Point> points);
  void Rectangle(const Rect& r);
  void Ellipse(const Rect& r);
  // Counter-clockwise from the ray towards `start` to the ray towards `end`;
  // the whole ellipse when the two rays are the same.
  void Arc(const Rect& r, Point start, Point end);
  void FillRect(const Rect& r, const Brush& brush);
  void InvertRect(const Rect& r);

  // Paths: between BeginPath and EndPath, lines, shapes and text add outlines
  // to the path instead of drawing.
  void BeginPath();
  void EndPath();
  void FillPath();    // fills with the brush and discards the path
  void StrokePath();  // outlines with the pen and discards the path
  void StrokeAndFillPath();
  void AbortPath();

  // Clipping (logical rectangles; the region is in device pixels).
  void SelectClipRgn(const Region* region);  // null removes the clip
  void IntersectClipRect(const Rect& r);
  void ExcludeClipRect(const Rect& r);
  Rect GetClipBox() const;  // logical; the whole surface when there is no clip
  std::optional<Region> GetClipRgn() const { return state_.clip; }

  // Bit-block transfers between contexts (logical units of each).
  Bitmap* SelectBitmap(Bitmap* bitmap);  // memory contexts; returns the previous one
  void BitBlt(const Rect& dest, const Dc& source, Point source_origin, Rop rop);
  void StretchBlt(const Rect& dest, const Dc& source, const Rect& source_rect, Rop rop);
  // Draws the area of a surface stretched over `dest` with a plain copy and
  // no smoothing (pictures); `op` names the call on a recording context.
  void StretchSurface(const Rect& dest, cairo_surface_t* surface, const Rect& area, const char* op);

  // Palettes: the selected palette is kept (the caller owns it); realising
  // maps nothing on a true-colour device and answers the entries mapped (0).
  const Palette* SelectPalette(const Palette* palette, bool background);  // returns the previous one
  const Palette* GetPalette() const { return palette_; }
  int RealizePalette();

  // Text (Windows-1252).
  const Font* SelectFont(const Font* font);  // returns the previous font
  const Font* GetFont() const { return state_.font; }
  TextMetrics GetTextMetrics() const;
  Size GetTextExtentPoint32(std::string_view text) const;
  // Draws a run at (x, y), the top or the baseline by the text alignment.
  // `advances` gives the distance to each next character in logical units;
  // empty means the font's own advances. Longer runs than advances use the
  // font's own advances for the rest.
  void ExtTextOut(Point p, std::string_view text, std::span<const std::int32_t> advances = {});
  void TextOut(Point p, std::string_view text) { ExtTextOut(p, text); }
  // Fills `r` with the background colour, whatever the background mode (an
  // opaque run with no text).
  void ExtTextOutOpaque(const Rect& r);
  // One line of text in `r`, from its left edge and centred vertically,
  // clipped to `r` (single-line, vertically centred drawing).
  void DrawText(std::string_view text, const Rect& r);
  // The focus frame: every other pixel of r's edge inverted, so that drawing
  // it twice takes it away.
  void DrawFocusRect(const Rect& r);

  // The em height, in logical units, of the selected font.
  double FontEmHeight() const;

 private:
  struct State {
    MapMode map_mode = MapMode::kText;
    Point window_org;
    Point viewport_org;
    Pen pen;
    Brush brush;
    const Font* font = nullptr;
    Colour text_colour = kBlack;
    Colour bk_colour = kWhite;
    BkMode bk_mode = BkMode::kOpaque;
    TextAlign text_align = TextAlign::kTop;
    Rop2 rop2 = Rop2::kCopyPen;
    PolyFillMode fill_mode = PolyFillMode::kAlternate;
    Point brush_org;
    Point position;
    std::optional<Region> clip;
  };

  // On a printer every paint is an operation of its own in the file, and the
  // file's writer keeps track of the area of each: consecutive fills of
  // convex figures in one colour, and consecutive strokes of one opaque pen,
  // go out as one path. Anything else draws what is pending first.
  // kEllipse: the fill of an ellipse in `box`, kept back in case its outline
  // follows.
  enum class BatchKind { kNone, kFill, kStroke, kEllipse };
  struct Batch {
    BatchKind kind = BatchKind::kNone;
    Colour colour = 0;
    double width = 0;
    LineCap cap = LineCap::kFlat;
    LineJoin join = LineJoin::kMiter;
    std::vector<PathPoint> points;
    // A fill of one figure as it was given: its fill rule and which way it
    // turns (1 or -1 when it is convex, 0 when not). Further figures join
    // only convex ones, all turned one way and filled by the winding rule.
    bool lone = false;
    int turn = 0;
    PolyFillMode rule = PolyFillMode::kAlternate;
    Rect box;
  };

  Dc(DcKind kind, cairo_surface_t* surface, int width, int height, int dpi_x, int dpi_y);
  // Batches on vector surfaces; pen and brush paints only in the plain copy mode.
  bool Batches() const { return kind_ == DcKind::kPdf; }
  bool BatchesPen() const { return Batches() && state_.rop2 != Rop2::kNot; }
  // Paints what is pending.
  void Flush() const {
    if (batch_.kind != BatchKind::kNone) FlushBatch();
  }
  void FlushBatch() const;
  // Adds a closed figure that turns as ConvexTurn says, or strokes, to the batch.
  void BatchFill(Colour colour, std::span<const PathPoint> figure, int turn);
  void BatchStroke(Colour colour, double width, LineCap cap, LineJoin join,
                   std::span<const PathPoint> points);
  // Inline, so that a context that keeps no call list pays only the test.
  void Log(const char* op, std::initializer_list<std::int64_t> args, std::string_view text = {}) {
    if (logging_) LogCall(op, args, text);
  }
  void LogCall(const char* op, std::initializer_list<std::int64_t> args, std::string_view text);
  void LogPoints(const char* op, std::span<const Point> points);
  // Adds the points (logical) to the path being built.
  void AppendPath(std::span<const Point> points, bool close);
  void SetFillRule();
  void ResetCairo();
  void ApplyClip();
  double ScaleX() const;
  double ScaleY() const;
  double DevX(double x) const;
  double DevY(double y) const;
  int PixX(std::int64_t x) const;
  int PixY(std::int64_t y) const;
  Rect DeviceRect(const Rect& r) const;  // normalised, right/bottom exclusive
  double PenWidth() const;               // device pixels
  void SetOperatorFor(Colour colour);    // rop2 and colour as the cairo source
  void RasterLine(int x0, int y0, int x1, int y1, PenStyle style);
  void RasterPixels(int x0, int y0, int x1, int y1, PenStyle style, bool gaps);
  // Inverts the pixels of the runs (device pixels, within the visible box)
  // straight in an image surface's memory, as the inverting mode paints
  // them; false, having done nothing, when the target is no plain image.
  bool InvertRuns(std::span<const Rect> runs);
  // RasterLine on a vector surface.
  void VectorLine(int x0, int y0, int x1, int y1, PenStyle style);
  // A solid one-pixel Polyline on a vector surface.
  void VectorPolyline(std::span<const Point> points);
  void DrawLine(Point from, Point to);
  void FillPolygonPixels(std::span<const Point> device_points);
  void EllipsePath(double cx, double cy, double rx, double ry) const;
  void ShapeOutline(const Rect& box, bool is_ellipse);
  Rect VisibleBox() const;  // device pixels where drawing can land
  void CombineBlit(const Rect& dest, cairo_surface_t* source, const Rect& source_rect, Rop rop);
  // A one-to-one copy by rows; false when the case is not one it takes.
  bool CopyRows(const Rect& dest, cairo_surface_t* source, const Rect& source_rect);

  DcKind kind_;
  cairo_surface_t* surface_;  // one reference held
  cairo_t* cr_ = nullptr;
  int width_;
  int height_;
  int dpi_x_;
  int dpi_y_;
  int offset_x_ = 0;  // unprintable margins of a printer's paper, device pixels
  int offset_y_ = 0;
  State state_;
  std::vector<State> saved_;
  mutable Batch batch_;
  bool path_open_ = false;
  cairo_path_t* path_ = nullptr;  // the last path ended with EndPath
  Bitmap* bitmap_ = nullptr;      // selected into a memory context
  const Palette* palette_ = nullptr;
  std::unique_ptr<Bitmap> stock_bitmap_;
  bool logging_ = false;
  std::vector<DcCall> calls_;
  std::vector<DcCall>* sink_ = nullptr;
  std::vector<std::int64_t> text_offsets_;  // scratch of ExtTextOut
  // Scratch of Polygon and FillPolygonPixels.
  std::vector<Point> scratch_device_;
  std::vector<DPoint> scratch_points_;
  std::vector<PathPoint> scratch_path_;
  PangoGlyphString* glyphs_ = nullptr;  // scratch of ExtTextOut
};

}  // namespace gdi

#endif  // PLATFORM_GDI_DC_H_
