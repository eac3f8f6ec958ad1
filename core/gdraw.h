// The core's drawing layer: graphics handles and the line, shape and fill
// primitives (the G... family).
//
// A graphics handle (GInfo) is made, filled and owned by the host; the core
// never makes or frees one. Coordinates are signed 32-bit internal units
// (1/72000 inch) from the handle's origin; the layer turns them into device
// pixels with the pixel size of the handle and draws through the handle's
// device context in its text mapping (one logical unit per pixel). Device
// pixels are 32-bit throughout.
//
// Colours are 0x00BBGGRR. Draw mode 10 inverts; every other mode draws
// normally. Nothing here reports errors: a primitive that cannot draw draws
// nothing.
#ifndef CORE_GDRAW_H_
#define CORE_GDRAW_H_

#include <cstdint>

#include "core/grect.h"
#include "platform/export.h"

namespace gdi {
class Dc;
class Font;
class Window;
}  // namespace gdi

struct GFont;
struct GFontSpec;
struct GHostRecord;

// Draw mode that inverts; the host prepares handles with kGDrawModeCopy.
inline constexpr uint8_t kGDrawModeInvert = 10;
inline constexpr uint8_t kGDrawModeCopy = 13;

// Dash patterns (only one-pixel lines are dashed).
inline constexpr uint16_t kGDashSolid = 0xFFFF;
inline constexpr uint16_t kGDashDashed = 0xFF00;

// Line flag: lines keep the far end pixels they would otherwise lose.
inline constexpr int32_t kGLineKeepEnds = 8;

// Colour arguments meaning "the handle's fill colour" and "nothing".
inline constexpr int32_t kGColourFill = -1;
inline constexpr int32_t kGColourNone = -2;

// The page layout of one view of the host. The core reads the fields marked
// "core"; the page view owns and fills all of them. Pixel fields are 32-bit: a
// page grid at 200 % passes 32767 pixels.
//
// Names of the view's layout record: ppi = pixels per inch; first_visible_row
// = first visible page; scroll_x, scroll_y = horizontal position and vertical
// offset; visible_left, visible_top = page area left and top (the ruler
// sizes); visible_width, visible_height = area width and height (client size
// minus the page area's left and top); paint_dc = device context; view = the
// window drawn into; owner_view = the view object that last used the layout.
typedef struct PageLayout {
  int32_t ppi_x;         // core: pixels per inch across at the zoom
  int32_t ppi_y;         // core: the same, down; also the gap between page rows
  int32_t device_ppi_x;  // core: the display's own pixels per inch across
  int32_t device_ppi_y;  // core: the same, down
  uint16_t first_visible_row;
  int32_t zoom;               // percent, 25-200; 0 until the view sets the layout up
  int32_t units_per_pixel_x;  // core
  int32_t units_per_pixel_y;  // core
  int32_t scroll_x;
  int32_t scroll_y;
  int32_t visible_left;  // core: fills are clamped to the visible area
  int32_t visible_top;
  int32_t visible_right;  // inclusive
  int32_t visible_bottom;
  int32_t client_width;  // the view window's client size
  int32_t client_height;
  int32_t visible_width;
  int32_t visible_height;
  int32_t page_width;  // pixels
  int32_t page_height;
  int32_t ruler_width;   // 16 or 0
  int32_t ruler_height;  // 26 or 0 (24 or 0 at set-up)
  GFont* ruler_font;
  gdi::Dc* paint_dc;    // the device context of the paint in progress
  gdi::Window* view;    // core: fonts are measured on its device context
  void* owner_view;     // the host's view object; opaque to the core
  int32_t focus;        // non-zero while the view has the keyboard focus
  int32_t full_redraw;  // the next draw redraws everything; cleared by it
  int32_t palette_flag;
  int32_t offscreen_paint;
  int32_t band_height;
  int32_t units_per_inch;  // 72000, set when the layout is made
} PageLayout;

// Internal units per inch, the value of PageLayout::units_per_inch.
inline constexpr int32_t kPageLayoutUnitsPerInch = 72000;

// Font callbacks of the host (see core/gfont.h).
typedef GFont* (*GFontCreateFunc)(const GFontSpec* spec, int32_t zero, GHostRecord* host);
typedef void (*GFontReleaseFunc)(GFont* font, GHostRecord* host);
typedef GFont* (*GFontFindFunc)(int32_t number, GHostRecord* host);
typedef int32_t (*GFontNumberFunc)(GFont* font, GHostRecord* host);

// What the core reads of the host's record; the word processor keeps it in
// its document record.
typedef struct GHostRecord {
  uint8_t raised_size;      // superscript and subscript size, percent (25-100)
  uint8_t small_caps_size;  // small capitals size, percent (25-100)
  int32_t page_width;       // internal units; right pages of a spread start here
  uint8_t default_font;     // font number GFontNew uses without a description
  PageLayout* layout;
  int32_t underline_thickness;  // internal units; 0 means the default 1000
  int32_t underline_offset;     // below the baseline, internal units (default 1000)
  GFontCreateFunc font_create;
  GFontReleaseFunc font_release;
  GFontFindFunc font_find;
  GFontNumberFunc font_number;
} GHostRecord;

// One slot of saved drawing attributes (see core/gattr.h).
typedef struct GAttrSlot {
  int32_t pen_x;
  int32_t pen_y;
  uint32_t text_fg;
  uint32_t text_bg;
  uint32_t pen_colour;
  uint32_t fill_colour;
  uint8_t draw_mode;
  uint8_t text_mode;
  GFont* font;
  int32_t text_style;
  int32_t kerning;
  int32_t tracking;
} GAttrSlot;

// The graphics handle. "host" fields are the host's alone.
typedef struct GInfo {
  void* world;                // host: the document world
  int32_t reserved0;          // host
  int32_t subject;            // host: subject of a queued redraw
  void* document;             // host: the document record
  GHostRecord* host;          // page width, size percentages, underline, layout, fonts
  PageLayout* layout;         // whose scale converts units to pixels
  gdi::Dc* dc;                // the device context drawn into
  int32_t page_index;         // host
  int32_t first_visible_row;  // host
  int32_t spread;             // host
  int32_t side;               // host: 0 left or only page, 1 right page
  int32_t origin_x;           // internal units added to every coordinate
  int32_t origin_y;
  int32_t pixel_x;  // internal units per device pixel across
  int32_t pixel_y;  // and down
  int32_t page_x;   // host: the page's top-left corner in window pixels
  int32_t page_y;
  int32_t offset_x;  // device pixels added after rounding
  int32_t offset_y;
  int32_t pen_base_x;  // internal units; the pen is kept relative to it
  int32_t pen_base_y;
  int32_t request_right;   // host
  int32_t request_bottom;  // host
  int16_t redraw_box[4];   // host
  int32_t clip_left;       // device pixels, all inclusive: lines wholly
  int32_t clip_top;        // beyond one side are skipped
  int32_t clip_right;
  int32_t clip_bottom;
  int32_t clipped_to_page;  // host
  int32_t saved_clip[4];    // host
  int32_t pen_x;            // relative to the pen base
  int32_t pen_y;
  int32_t reserved1;      // host (1)
  int32_t pen_thickness;  // internal units; 1 is a one-pixel hairline
  int16_t pen_pixels_x;   // pen width in pixels across
  int16_t pen_pixels_y;   // and down
  int16_t host_words[5];  // host
  uint32_t text_fg;
  uint32_t text_bg;  // kept, not used for drawing
  uint32_t pen_colour;
  uint32_t fill_colour;
  uint8_t draw_mode;
  uint8_t text_mode;   // kept, not used for drawing
  GFont* font;         // the selected font, null when none
  int32_t text_style;  // style bits, core/gfont.h
  int32_t kerning;     // kept for the attribute calls
  int32_t tracking;
  int16_t reserved2;
  int16_t no_clip_test;  // non-zero: lines are never skipped
  int32_t line_flags;    // kGLineKeepEnds; set by the host
  int32_t draw_flags;    // the host's; GGetDrawFlags
  int32_t kind;          // the host's; 0 is the live screen view
  int32_t reserved3;     // host
  uint16_t dash;         // dash pattern
  int16_t host_area[8];  // host
  GAttrSlot saved;       // GSaveAttrs/GRestoreAttrs
} GInfo;

// Pen position.
KRO_EXPORT void GMove(GInfo* g, int32_t x, int32_t y);
KRO_EXPORT int32_t GMoveX(GInfo* g, int32_t x);  // returns the previous x
KRO_EXPORT int32_t GMoveY(GInfo* g, int32_t y);  // returns the previous y
KRO_EXPORT void GMoveRel(GInfo* g, int32_t dx, int32_t dy);
KRO_EXPORT int32_t GMoveRelX(GInfo* g, int32_t dx);
KRO_EXPORT int32_t GMoveRelY(GInfo* g, int32_t dy);

// Lines and shapes.
KRO_EXPORT uint16_t GSetLineDash(GInfo* g, uint16_t pattern);  // returns the previous pattern
KRO_EXPORT void GDrawLineTo(GInfo* g, int32_t x, int32_t y);
KRO_EXPORT void GDrawLine(GInfo* g, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
KRO_EXPORT void GDrawPolyLine(GInfo* g, const GPoint* points, int32_t count);
KRO_EXPORT void GDrawRect(GInfo* g, const GRect* rect);
KRO_EXPORT void GFillRect(GInfo* g, const GRect* rect, int32_t colour);
KRO_EXPORT void GDrawEllipse(GInfo* g, const GRect* rect);
KRO_EXPORT void GFillEllipse(GInfo* g, const GRect* rect, int32_t colour);
KRO_EXPORT void GDrawFillEllipse(GInfo* g, const GRect* rect);
KRO_EXPORT void GDrawPolygon(GInfo* g, const GPoint* points, int32_t count);
KRO_EXPORT void GFillPolygon(GInfo* g, const GPoint* points, int32_t count, int32_t colour);
KRO_EXPORT void GDrawFillPolygon(GInfo* g, const GPoint* points, int32_t count);

// Pixels.
KRO_EXPORT void GGetPixelSize(GInfo* g, GPoint* out);
KRO_EXPORT void GGetPixelPosition(GInfo* g, GPoint* out, int32_t x, int32_t y);

// Attributes; each returns the previous value.
KRO_EXPORT int32_t GSetPenThickness(GInfo* g, int32_t thickness);
KRO_EXPORT uint32_t GSetPenColour(GInfo* g, uint32_t colour);
KRO_EXPORT uint32_t GSetFillColour(GInfo* g, uint32_t colour);
KRO_EXPORT uint32_t GSetTextFgColour(GInfo* g, uint32_t colour);
KRO_EXPORT uint32_t GSetTextBgColour(GInfo* g, uint32_t colour);
KRO_EXPORT int32_t GSetDrawMode(GInfo* g, int32_t mode);
KRO_EXPORT int32_t GSetPenStyle(GInfo* g, uint32_t colour, int32_t thickness);           // previous thickness
KRO_EXPORT int32_t GSetPenColours(GInfo* g, uint32_t fill, uint32_t pen, int32_t mode);  // previous mode
KRO_EXPORT void GSetTextColours(GInfo* g, uint32_t foreground, uint32_t background, int32_t mode);
// Stores the text mode (never used for drawing: text is always transparent);
// returns the previous one.
KRO_EXPORT int32_t GSetTextMode(GInfo* g, int32_t mode);
KRO_EXPORT int32_t GGetGHandleType(GInfo* g);
KRO_EXPORT int32_t GGetDrawFlags(GInfo* g);

#endif  // CORE_GDRAW_H_
