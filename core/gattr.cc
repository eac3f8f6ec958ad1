/*
 * Reads and writes the drawing attributes of a GInfo by number, manages picture records, and draws
 * pictures and selection handles. Two save schemes share the same walk over a list ended by
 * kGAttrEnd: GSaveAttrs keeps values in the single slot set g->saved, while GPushAttrs writes them
 * to a buffer the caller owns. Both read through GGetAttr and write back through SetAttr, so
 * restored values pass through the normal setters. Picture records own an untyped handle, so the
 * bitmap and metafile entry points differ mainly in the type they give the shared templates.
 */
#include "core/gattr.h"

#include <memory>

#include "core/gdraw_internal.h"
#include "core/gfont.h"
#include "core/memory.h"
#include "core/variables.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/metafile.h"

namespace {

// Reads one attribute from a saved slot.
intptr_t SlotValue(const GAttrSlot& s, int32_t number) {
  switch (number) {
    case kGAttrPenX:
      return s.pen_x;
    case kGAttrPenY:
      return s.pen_y;
    case kGAttrPenColour:
      return s.pen_colour;
    case kGAttrFillColour:
      return s.fill_colour;
    case kGAttrDrawMode:
      return s.draw_mode;
    case kGAttrTextFg:
      return s.text_fg;
    case kGAttrTextBg:
      return s.text_bg;
    case kGAttrTextMode:
      return s.text_mode;
    case kGAttrTextStyle:
      return s.text_style;
    case kGAttrFont:
      return reinterpret_cast<intptr_t>(s.font);
    case kGAttrKerning:
      return s.kerning;
    case kGAttrTracking:
      return s.tracking;
    default:
      // The same 0 could be a stored value, so GRestoreAttrs filters out numbers without a slot
      // before it asks.
      return 0;
  }
}

// Narrows a pointer-sized value to the width of its field; the two modes keep just 8 bits. Numbers
// without a slot are dropped, which lets a list name the scale attributes harmlessly.
void StoreSlot(GAttrSlot& s, int32_t number, intptr_t value) {
  switch (number) {
    case kGAttrPenX:
      s.pen_x = static_cast<int32_t>(value);
      break;
    case kGAttrPenY:
      s.pen_y = static_cast<int32_t>(value);
      break;
    case kGAttrPenColour:
      s.pen_colour = static_cast<uint32_t>(value);
      break;
    case kGAttrFillColour:
      s.fill_colour = static_cast<uint32_t>(value);
      break;
    case kGAttrDrawMode:
      s.draw_mode = static_cast<uint8_t>(value);
      break;
    case kGAttrTextFg:
      s.text_fg = static_cast<uint32_t>(value);
      break;
    case kGAttrTextBg:
      s.text_bg = static_cast<uint32_t>(value);
      break;
    case kGAttrTextMode:
      s.text_mode = static_cast<uint8_t>(value);
      break;
    case kGAttrTextStyle:
      s.text_style = static_cast<int32_t>(value);
      break;
    case kGAttrFont:
      s.font = reinterpret_cast<GFont*>(value);
      break;
    case kGAttrKerning:
      s.kerning = static_cast<int32_t>(value);
      break;
    case kGAttrTracking:
      s.tracking = static_cast<int32_t>(value);
      break;
    default:
      break;
  }
}

// Sets one attribute through its setter.
void SetAttr(GInfo* g, int32_t number, intptr_t value) {
  // Keeps the low 32 bits for the integer setters. The font case must use the full value, since a
  // pointer would be cut on a 64-bit build.
  const auto v32 = static_cast<int32_t>(value);
  switch (number) {
    case kGAttrPenX:
      GMoveX(g, v32);
      break;
    case kGAttrPenY:
      GMoveY(g, v32);
      break;
    case kGAttrPenColour:
      GSetPenColour(g, static_cast<uint32_t>(value));
      break;
    case kGAttrFillColour:
      GSetFillColour(g, static_cast<uint32_t>(value));
      break;
    case kGAttrDrawMode:
      GSetDrawMode(g, v32);
      break;
    case kGAttrTextFg:
      GSetTextFgColour(g, static_cast<uint32_t>(value));
      break;
    case kGAttrTextBg:
      GSetTextBgColour(g, static_cast<uint32_t>(value));
      break;
    case kGAttrTextMode:
      GSetTextMode(g, v32);
      break;
    case kGAttrTextStyle:
      GSetTextStyle(g, v32);
      break;
    case kGAttrFont:
      // Slots and buffers carry just the address of the font, so the font must still exist when it
      // is restored.
      GSetFont(g, reinterpret_cast<GFont*>(value));
      break;
    case kGAttrKerning:
      GSetKerning(g, v32);
      break;
    case kGAttrTracking:
      GSetTracking(g, v32);
      break;
    default:
      break;
  }
}

// Clears the caller's slot before allocating, so a failure leaves null there. A new record is
// zeroed, and its null handle means it holds no picture yet.
int32_t NewRecord(GPicture** out) {
  void* memory = nullptr;
  *out = nullptr;
  if (_MemNew(&memory, sizeof(GPicture)) != 0) return kErrOutOfMemory;
  *out = static_cast<GPicture*>(memory);
  **out = GPicture{};
  return 0;
}

// Frees the record alone, not the picture behind its handle. The size must match the one NewRecord
// allocated with.
void FreeRecord(GPicture** slot) {
  void* memory = *slot;
  _MemDelete(&memory, sizeof(GPicture));
  *slot = nullptr;
}

template <typename Picture>
void DeletePicture(GPicture** slot) {
  // A second delete through the same slot ends here, because FreeRecord has set it to null.
  if (!slot || !*slot) return;
  // The handle has to be read before the record is freed; the picture itself goes when this
  // pointer leaves scope. Picture must be the type that was stored, as a void pointer cannot tell.
  std::unique_ptr<Picture> owned(static_cast<Picture*>((*slot)->handle));  // the record owns it
  FreeRecord(slot);
}

// Copies the picture as well as the record, so either one can be deleted first. A null or empty
// source still succeeds and yields an empty record. Whatever the slot held before is overwritten,
// not freed.
template <typename Picture>
int32_t ClonePicture(const GPicture* source, GPicture** out) {
  if (const int32_t error = NewRecord(out)) return error;
  if (!source || !source->handle) return 0;
  std::unique_ptr<Picture> copy = static_cast<const Picture*>(source->handle)->Clone();
  if (!copy) {
    // The handle is still null at this point, so freeing the record is enough.
    FreeRecord(out);
    return 1;
  }
  (*out)->handle = copy.release();
  return 0;
}

// The pixel rectangle a picture is drawn over; empty when there is nothing to draw.
gdi::Rect PictureBox(const GInfo* g, const GRect* rect) {
  // Reversed and zero-sized rectangles are turned away before conversion. A non-empty box
  // therefore also tells the callers that g->dc can be dereferenced.
  if (!g->dc || rect->right <= rect->left || rect->bottom <= rect->top) return {};
  return {kro::gdraw::ToPixelX(g, rect->left), kro::gdraw::ToPixelY(g, rect->top),
          kro::gdraw::ToPixelX(g, rect->right), kro::gdraw::ToPixelY(g, rect->bottom)};
}

}  // namespace

intptr_t GGetAttr(GInfo* g, int32_t number) {
  switch (number) {
    case kGAttrPenX:
      return kro::gdraw::PenX(g);
    case kGAttrPenY:
      return kro::gdraw::PenY(g);
    case kGAttrScaleA:
    case kGAttrScaleB:
    case kGAttrScaleC:
      // The scale attributes are constants, with no field behind them and no case in SetAttr.
      return 1;
    case kGAttrPenColour:
      return g->pen_colour;
    case kGAttrFillColour:
      return g->fill_colour;
    case kGAttrDrawMode:
      return g->draw_mode;
    case kGAttrTextFg:
      return g->text_fg;
    case kGAttrTextBg:
      return g->text_bg;
    case kGAttrTextMode:
      return g->text_mode;
    case kGAttrTextStyle:
      return g->text_style;
    case kGAttrFont:
      return reinterpret_cast<intptr_t>(g->font);
    case kGAttrKerning:
      return g->kerning;
    case kGAttrTracking:
      return g->tracking;
    default:
      return 0;
  }
}

// Overwrites just the slots named in the list; others keep what an earlier save put there. Saves
// do not nest: a second save of the same number loses the first value.
void GSaveAttrs(GInfo* g, const int32_t* list) {
  for (const int32_t* n = list; *n != kGAttrEnd; ++n) StoreSlot(g->saved, *n, GGetAttr(g, *n));
}

// Runs the setters in list order and leaves the slots as they are, so restoring twice gives the
// same values.
void GRestoreAttrs(GInfo* g, const int32_t* list) {
  for (const int32_t* n = list; *n != kGAttrEnd; ++n) {
    // Numbers without a slot (the scale attributes, unknown ones) are ignored.
    switch (*n) {
      case kGAttrPenX:
      case kGAttrPenY:
      case kGAttrPenColour:
      case kGAttrFillColour:
      case kGAttrDrawMode:
      case kGAttrTextFg:
      case kGAttrTextBg:
      case kGAttrTextMode:
      case kGAttrTextStyle:
      case kGAttrFont:
      case kGAttrKerning:
      case kGAttrTracking:
        SetAttr(g, *n, SlotValue(g->saved, *n));
        break;
      default:
        break;
    }
  }
}

// Takes one entry for every number, even one that cannot be set. The list 10, 7, 11 fills three
// entries, the middle one being 1.
void GPushAttrs(GInfo* g, const int32_t* list, intptr_t* buffer) {
  for (const int32_t* n = list; *n != kGAttrEnd; ++n) *buffer++ = GGetAttr(g, *n);
}

// Needs the list that was pushed, in the same order. With 10, 7, 11 the entry for 7 is consumed
// and ignored, which keeps the fill colour lined up with the third entry.
void GPopAttrs(GInfo* g, const int32_t* list, const intptr_t* buffer) {
  for (const int32_t* n = list; *n != kGAttrEnd; ++n) SetAttr(g, *n, *buffer++);
}

int32_t GBitmapNew(GPicture** out) { return NewRecord(out); }
int32_t GMetafileNew(GPicture** out) { return NewRecord(out); }
void GBitmapDelete(GPicture** slot) { DeletePicture<gdi::Dib>(slot); }
void GMetafileDelete(GPicture** slot) { DeletePicture<gdi::Metafile>(slot); }
int32_t GBitmapClone(const GPicture* source, GPicture** out) { return ClonePicture<gdi::Dib>(source, out); }
int32_t GMetafileClone(const GPicture* source, GPicture** out) {
  return ClonePicture<gdi::Metafile>(source, out);
}

void GBitmapGetInfo(const GPicture* bitmap, int32_t out[5]) {
  // A null record and a record without a picture both report five zeros, unlike a metafile, which
  // falls back to default sizes.
  const auto* dib = bitmap ? static_cast<const gdi::Dib*>(bitmap->handle) : nullptr;
  const int32_t w = dib ? dib->width() : 0, h = dib ? dib->height() : 0;
  out[0] = w;
  out[1] = h;
  out[2] = dib ? dib->bits_per_pixel() : 0;
  out[3] = w * kGUnitsPerPicturePixel;
  out[4] = h * kGUnitsPerPicturePixel;
}

void GMetafileGetInfo(const GPicture* metafile, int32_t out[3]) {
  const auto* picture = metafile ? static_cast<const gdi::Metafile*>(metafile->handle) : nullptr;
  // Empty bounds count as no picture, so a caller does not get a zero size to lay out.
  if (!picture || picture->bounds().IsEmpty()) {
    out[0] = kGPictureDefaultSize;
    out[1] = kGPictureDefaultSize;
    out[2] = kGPictureDefaultPalette;
    return;
  }
  out[0] = picture->bounds().Width() * kGUnitsPerPicturePixel;
  out[1] = picture->bounds().Height() * kGUnitsPerPicturePixel;
  out[2] = picture->palette_entries();
}

void GDrawBitmap(GInfo* g, const GRect* rect, intptr_t, const GPicture* bitmap) {
  const gdi::Rect box = PictureBox(g, rect);
  // The box is tested again after conversion because a small rectangle may round to no pixels.
  if (box.IsEmpty() || !bitmap || !bitmap->handle) return;
  static_cast<const gdi::Dib*>(bitmap->handle)->DrawStretched(*g->dc, box);
}

void GDrawMetafile(GInfo* g, const GRect* rect, intptr_t, const GPicture* metafile) {
  const gdi::Rect box = PictureBox(g, rect);
  if (box.IsEmpty() || !metafile || !metafile->handle) return;
  static_cast<const gdi::Metafile*>(metafile->handle)->Play(*g->dc, box);
}

void GDrawHandle(GInfo* g, int32_t x, int32_t y, int32_t outline) {
  GPoint p;
  GGetPixelPosition(g, &p, x, y);
  const intptr_t size = KROGetVariable(kGHandleSizeVariable);
  // Bits above the low 16 are ignored. For 0x0302, hx is 3 and hy is 2.
  const int32_t hx = static_cast<int32_t>((size >> 8) & 0xFF), hy = static_cast<int32_t>(size & 0xFF);
  // The extra pixel counts the centre, giving 2 * hx + 1 across. With hx 3 around pixel 20 the
  // square runs from 17 up to, but not including, 24.
  const GRect square{p.x - hx * g->pixel_x, p.y - hy * g->pixel_y, p.x + (hx + 1) * g->pixel_x,
                     p.y + (hy + 1) * g->pixel_y};
  if (outline) {
    GDrawRect(g, &square);
  } else {
    GFillRect(g, &square, kGColourFill);
  }
}

void GDrawRectHandles(GInfo* g, const GRect* rect, int32_t outline) {
  GPoint corner;
  GGetPixelPosition(g, &corner, rect->right, rect->bottom);
  // The right and bottom edges lie just outside the rectangle, so those handles move in by one
  // pixel. At 750 units per pixel, a right edge of 81 * 750 puts the handle on pixel 80.
  const int32_t r = corner.x - g->pixel_x, b = corner.y - g->pixel_y;
  GDrawHandle(g, rect->left, rect->top, outline);
  GDrawHandle(g, r, rect->top, outline);
  GDrawHandle(g, r, b, outline);
  GDrawHandle(g, rect->left, b, outline);
  if (KROGetVariable(KROV_FLAGS) & kGFlagEdgeHandles) {
    // The middle is taken from the rectangle's own edges, not from r. Edges at pixels 10 and 81
    // give 45.5, which falls in pixel 45.
    const int32_t m = rect->left + ((rect->right - rect->left) >> 1);
    const int32_t n = rect->top + ((rect->bottom - rect->top) >> 1);
    GDrawHandle(g, m, rect->top, outline);
    GDrawHandle(g, m, b, outline);
    GDrawHandle(g, rect->left, n, outline);
    GDrawHandle(g, r, n, outline);
  }
}

int32_t GSetKerning(GInfo* g, int32_t kerning) {
  g->kerning = kerning;
  return 0;
}

int32_t GSetTracking(GInfo* g, int32_t tracking) {
  g->tracking = tracking;
  return 0;
}

// Leaves g->tracking alone, so GGetAttr keeps reporting what GSetTracking stored.
int32_t GSetFixedTracking(GInfo*, int32_t) { return 0; }

// A bare ellipsis accepts any argument list, even an empty one, so callers with different
// signatures can share these definitions.
int32_t AttribGroupMsgFunc(...) { return 0; }
int32_t BorderMsgFunc(...) { return 0; }
int32_t GBitmapGetPalette(...) { return 0; }
int32_t GBitmapRegister(...) { return 0; }
int32_t GBitmapRepelText(...) { return 0; }
int32_t GDrawTextJustify(...) { return 0; }
int32_t GFontGetCharPoint(...) { return 0; }
int32_t GGetHandleSize(...) { return 0; }
int32_t GMetafileGetPalette(...) { return 0; }
int32_t GMetafileRegister(...) { return 0; }
int32_t GSetHandleSize(...) { return 0; }
void DrawBitmap(...) {}
void GBitmapGetBounding(...) {}
void GBitmapUnregister(...) {}
void GDrawFillRect(...) {}
void GDrawRelLine(...) {}
void GDrawTags(...) {}
void GMetafileUnregister(...) {}
void GSetOrigin(...) {}
void GSetScale(...) {}
void HotLinkUnregister(...) {}
void ShadedThickRect(...) {}
