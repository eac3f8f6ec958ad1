// Fonts of the drawing layer (the GFont... family, GSetFont, GSetTextStyle).
//
// Font records belong to the host: the core asks for them through the four
// callbacks of the GHostRecord and the host frees them when their use count
// reaches 0. On first use the core fills in what it draws and measures with:
// a width table per style (plain, bold, italic, bold italic), the device
// fonts at full, small-capitals and raised size, and the metrics. The host
// drops these (GFontDropCache) when the zoom or the display changes, and they
// are built again at the new scale.
//
// Width tables: 256 signed 32-bit widths in twips of the page (the same at
// every zoom, so that the layout never depends on it), allocated with
// _MemNew; device fonts: gdi::Font objects owned by the record.
#ifndef CORE_GFONT_H_
#define CORE_GFONT_H_

#include <cstdint>
#include <memory>

#include "core/gdraw.h"
#include "core/memory.h"
#include "platform/export.h"
#include "platform/gdi/font.h"

// Text style bits (GInfo::text_style).
inline constexpr int32_t kGStyleIndexMask = 3;  // 0 plain, 1 bold, 2 italic, 3 bold italic
inline constexpr int32_t kGStyleBold = 1;
inline constexpr int32_t kGStyleItalic = 2;
inline constexpr int32_t kGStyleUnderline = 4;
inline constexpr int32_t kGStyleDoubleUnderline = 0x80;
inline constexpr int32_t kGStyleSuperscript = 0x100;
inline constexpr int32_t kGStyleSubscript = 0x200;
inline constexpr int32_t kGStyleSmallCaps = 0x400;
inline constexpr int32_t kGStyleStrikeOut = 0x800;

// Smallest font size made, internal units (3 points).
inline constexpr int32_t kGFontMinSize = 3000;
// Entries of a width table: one per byte value.
inline constexpr int32_t kGWidthTableSize = 256;
inline constexpr int32_t kGFontStyles = 4;

// The font description.
typedef struct GFontSpec {
  char face[32];     // NUL-terminated, Windows-1252
  int32_t size;      // internal units (1000 per point); negative is taken as positive
  int32_t weight;    // not read by the core
  int32_t reserved;  // 0
  int32_t flag;      // not read by the core
  int32_t angle;     // whole degrees in the high 16 bits; 360 counts as 0
  int32_t spacing;   // 16.16; part of the identity, not read by the core
  int32_t scale;     // 16.16 width percent; part of the identity, not read by the core
} GFontSpec;

// Metrics of a font (GFontGetMetrics), internal units.
typedef struct GFontMetrics {
  GFontSpec spec;
  int32_t internal_leading;
  int32_t external_leading;
  int32_t ascent;
  int32_t descent;
  int32_t line_height;  // height plus external leading
  int32_t ave_width;
} GFontMetrics;

// Indexes into GFont::metrics.
enum GFontMetric : int32_t {
  kGMetricInternalLeading = 0,
  kGMetricExternalLeading,
  kGMetricAscent,
  kGMetricDescent,
  kGMetricLineHeight,
  kGMetricAveWidth,
  kGMetricCount
};

// One font record, made by the host's create callback.
typedef struct GFont {
  struct GFont* succ;  // the host's font list
  struct GFont* pred;
  GHostRecord* host;  // whose callbacks made it and release it
  int32_t use_count;
  int16_t deletable;  // non-zero: freed when the count reaches 0
  uint16_t number;    // 1-255, unique in the host's list
  GFontSpec spec;
  int32_t* widths[kGFontStyles];        // null until built
  gdi::Font* normal[kGFontStyles];      // full size
  gdi::Font* small_caps[kGFontStyles];  // small-capitals size
  gdi::Font* raised[kGFontStyles];      // superscript and subscript size
  int32_t metrics_cached;
  int32_t metrics[kGMetricCount];
} GFont;

KRO_EXPORT int32_t GFontNew(GFont** out, const GFontSpec* spec, void* world);
KRO_EXPORT int32_t GFontClone(GFont** out, GFont* font);
KRO_EXPORT void GFontDelete(GFont** slot);
KRO_EXPORT int32_t GFontGetHandle(GFont** out, int32_t number, void* world);
KRO_EXPORT int32_t GFontGetID(GFont* font);
KRO_EXPORT void GFontGetMetrics(GFont* font, GFontMetrics* out);
KRO_EXPORT GFont* GSetFont(GInfo* g, GFont* font);
KRO_EXPORT int32_t GSetTextStyle(GInfo* g, int32_t style);

// For the host: frees a record's width tables and device fonts and forgets
// its metrics, so that they are built again at the next use (after a zoom or
// display change, and before the record itself is freed). Inline, so that it
// runs in the host's own module.
inline void GFontDropCache(GFont* font) {
  for (int i = 0; i < kGFontStyles; ++i) {
    if (font->widths[i]) {
      void* table = font->widths[i];
      _MemDelete(&table, kGWidthTableSize * sizeof(int32_t));
      font->widths[i] = nullptr;
    }
    for (gdi::Font** slot : {&font->normal[i], &font->small_caps[i], &font->raised[i]}) {
      std::unique_ptr<gdi::Font> owned(*slot);  // the record owns its device fonts
      *slot = nullptr;
    }
  }
  font->metrics_cached = 0;
}

#endif  // CORE_GFONT_H_
