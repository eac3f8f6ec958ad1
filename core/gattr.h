// Drawing attributes by number, saved and restored around a piece of
// drawing; picture records (device-independent bitmaps and recorded
// pictures); selection handles; and the drawing exports that do nothing.
//
// Attribute values are pointer-sized (attribute 17 is the font record), so a
// caller's buffer for GPushAttrs holds one intptr_t per number of the list.
#ifndef CORE_GATTR_H_
#define CORE_GATTR_H_

#include <cstdint>

#include "core/gdraw.h"
#include "platform/export.h"

namespace gdi {
class Dib;
class Metafile;
}  // namespace gdi

// Attribute numbers.
inline constexpr int32_t kGAttrPenX = 3;
inline constexpr int32_t kGAttrPenY = 4;
inline constexpr int32_t kGAttrScaleA = 7;  // scale attributes read 1, never set
inline constexpr int32_t kGAttrScaleB = 8;
inline constexpr int32_t kGAttrScaleC = 9;
inline constexpr int32_t kGAttrPenColour = 10;
inline constexpr int32_t kGAttrFillColour = 11;
inline constexpr int32_t kGAttrDrawMode = 12;
inline constexpr int32_t kGAttrTextFg = 13;
inline constexpr int32_t kGAttrTextBg = 14;
inline constexpr int32_t kGAttrTextMode = 15;
inline constexpr int32_t kGAttrTextStyle = 16;
inline constexpr int32_t kGAttrFont = 17;
inline constexpr int32_t kGAttrKerning = 19;
inline constexpr int32_t kGAttrTracking = 20;
// Ends an attribute list.
inline constexpr int32_t kGAttrEnd = 0x8000;

// Core variable 7: half-size of a handle square in pixels, across in bits
// 8-15 and down in bits 0-7. Core variable 8 bit 1: handles at the middles of
// the edges too.
inline constexpr int32_t kGHandleSizeVariable = 7;
inline constexpr intptr_t kGFlagEdgeHandles = 1;

// Default size of a picture whose record holds nothing, internal units, and
// its palette entries.
inline constexpr int32_t kGPictureDefaultSize = 200000;
inline constexpr int32_t kGPictureDefaultPalette = 256;
// Internal units per picture pixel (72 pixels per inch).
inline constexpr int32_t kGUnitsPerPicturePixel = 1000;

// A picture record. `handle` is a gdi::Dib for a bitmap and a gdi::Metafile
// for a metafile, owned by the record once the loader stores it.
typedef struct GPicture {
  int32_t reserved0;
  void* handle;
  int32_t reserved1;
} GPicture;
typedef GPicture GBitmap;
typedef GPicture GMetafile;

KRO_EXPORT intptr_t GGetAttr(GInfo* g, int32_t number);
KRO_EXPORT void GSaveAttrs(GInfo* g, const int32_t* list);
KRO_EXPORT void GRestoreAttrs(GInfo* g, const int32_t* list);
KRO_EXPORT void GPushAttrs(GInfo* g, const int32_t* list, intptr_t* buffer);
KRO_EXPORT void GPopAttrs(GInfo* g, const int32_t* list, const intptr_t* buffer);

// 0, or 2 "Out of memory" (the slot then holds null).
KRO_EXPORT int32_t GBitmapNew(GPicture** out);
KRO_EXPORT int32_t GMetafileNew(GPicture** out);
KRO_EXPORT void GBitmapDelete(GPicture** slot);
KRO_EXPORT void GMetafileDelete(GPicture** slot);
// 0, 2 "Out of memory", or 1 when the picture cannot be copied (the slot then
// holds null).
KRO_EXPORT int32_t GBitmapClone(const GPicture* source, GPicture** out);
KRO_EXPORT int32_t GMetafileClone(const GPicture* source, GPicture** out);
// Width and height in pixels, bits per pixel, width and height x 1000.
KRO_EXPORT void GBitmapGetInfo(const GPicture* bitmap, int32_t out[5]);
// Width and height in internal units and the palette entries.
KRO_EXPORT void GMetafileGetInfo(const GPicture* metafile, int32_t out[3]);
KRO_EXPORT void GDrawBitmap(GInfo* g, const GRect* rect, intptr_t spare, const GPicture* bitmap);
KRO_EXPORT void GDrawMetafile(GInfo* g, const GRect* rect, intptr_t spare, const GPicture* metafile);

KRO_EXPORT void GDrawHandle(GInfo* g, int32_t x, int32_t y, int32_t outline);
KRO_EXPORT void GDrawRectHandles(GInfo* g, const GRect* rect, int32_t outline);

// Kerning and tracking are kept in the handle for the attribute calls and
// never used for drawing, so measured and drawn widths stay equal.
KRO_EXPORT int32_t GSetKerning(GInfo* g, int32_t kerning);
KRO_EXPORT int32_t GSetTracking(GInfo* g, int32_t tracking);
KRO_EXPORT int32_t GSetFixedTracking(GInfo* g, int32_t tracking);

// Exports without effect: their arguments are not read.
KRO_EXPORT int32_t AttribGroupMsgFunc(...);
KRO_EXPORT int32_t BorderMsgFunc(...);
KRO_EXPORT int32_t GBitmapGetPalette(...);
KRO_EXPORT int32_t GBitmapRegister(...);
KRO_EXPORT int32_t GBitmapRepelText(...);
KRO_EXPORT int32_t GDrawTextJustify(...);
KRO_EXPORT int32_t GFontGetCharPoint(...);
KRO_EXPORT int32_t GGetHandleSize(...);
KRO_EXPORT int32_t GMetafileGetPalette(...);
KRO_EXPORT int32_t GMetafileRegister(...);
KRO_EXPORT int32_t GSetHandleSize(...);
KRO_EXPORT void DrawBitmap(...);
KRO_EXPORT void GBitmapGetBounding(...);
KRO_EXPORT void GBitmapUnregister(...);
KRO_EXPORT void GDrawFillRect(...);
KRO_EXPORT void GDrawRelLine(...);
KRO_EXPORT void GDrawTags(...);
KRO_EXPORT void GMetafileUnregister(...);
KRO_EXPORT void GSetOrigin(...);
KRO_EXPORT void GSetScale(...);
KRO_EXPORT void HotLinkUnregister(...);
KRO_EXPORT void ShadedThickRect(...);

#endif  // CORE_GATTR_H_
