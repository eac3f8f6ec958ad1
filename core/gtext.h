// Text drawing and measuring of the drawing layer.
//
// A run is single-byte Windows-1252 text drawn at the pen of a handle in its
// font, style and text colour, glyph by glyph at the advances of the font's
// width tables, so that what is measured is exactly what is drawn at any
// zoom. The tables hold widths of the page: a run measures the same at every
// zoom, and drawing scales its advances to the zoom, each glyph placed where
// the page widths before it put it. Widths are internal units. A handle without a font draws nothing and
// measures 0; runs may be of any length.
#ifndef CORE_GTEXT_H_
#define CORE_GTEXT_H_

#include <cstdint>

#include "core/gfont.h"
#include "platform/export.h"

// `length` -1: the text ends with a NUL. Draws at the pen and moves it right
// by the width, which is returned.
KRO_EXPORT int32_t GDrawText(GInfo* g, const char* text, int32_t length);
KRO_EXPORT int32_t GDrawTextAt(GInfo* g, int32_t x, int32_t y, const char* text, int32_t length);
// The width GDrawText would advance, without drawing.
KRO_EXPORT int32_t GGetTextLength(GInfo* g, const char* text, int32_t length);
// The width of a run in `font` and `style` without a handle (measured on the
// view of the font's host); 0 for a null font.
KRO_EXPORT int32_t GFontTextLength(GFont* font, const char* text, int32_t length, int32_t style);

#endif  // CORE_GTEXT_H_
