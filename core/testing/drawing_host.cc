/*
 * Builds a host record, page layout and graphics handle that point at one another, so drawing code
 * can run against an in-memory image. The font callbacks receive only the host record and get back
 * to their DrawingHost through Of. Font records live in one list shared by use count: Create adds
 * or reuses them, Release drops them, and the destructor frees what remains.
 */
#include "core/testing/drawing_host.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

namespace kro::testing {

DrawingHost::DrawingHost(int zoom, int width, int height) {
  block.owner = this;
  world[0] = &host;
  host.layout = &layout;
  host.page_width = 8 * 72000;
  host.raised_size = 58;
  host.small_caps_size = 70;
  host.font_create = &Create;
  host.font_release = &Release;
  host.font_find = &Find;
  host.font_number = &Number;
  layout.device_ppi_x = layout.device_ppi_y = 96;
  layout.visible_left = 0;
  layout.visible_top = 0;
  // The right and bottom edges are inclusive: a width of 200 gives a right edge of 199.
  layout.visible_right = static_cast<int32_t>(width - 1);
  layout.visible_bottom = static_cast<int32_t>(height - 1);
  layout.visible_width = static_cast<int32_t>(width);
  layout.visible_height = static_cast<int32_t>(height);
  image = gdi::Dc::CreateImage(width, height, 96);
  g.host = &host;
  g.layout = &layout;
  g.dc = image.get();
  g.clip_left = 0;
  g.clip_top = 0;
  g.clip_right = width - 1;
  g.clip_bottom = height - 1;
  g.draw_mode = kGDrawModeCopy;
  g.dash = kGDashSolid;
  g.pen_colour = 0;
  g.fill_colour = 0x00FFFFFF;
  g.text_fg = 0;
  SetZoom(zoom);
  GSetPenThickness(&g, 1);
}

DrawingHost::~DrawingHost() {
  // Records still in the list are freed whatever their use count, so pointers returned by Font
  // must not outlive the host.
  for (GFont* font : fonts) {
    GFontDropCache(font);
    delete font;
  }
}

void DrawingHost::UseDc(gdi::Dc* dc) { g.dc = dc; }

void DrawingHost::SetZoom(int zoom) {
  layout.zoom = zoom;
  // Adding 50 rounds to the nearest pixel: zoom 33 gives 3218 / 100 = 32 pixels per inch and 2250
  // units per pixel. The zoom must be at least 1, or the next division is by zero.
  layout.ppi_x = layout.ppi_y = static_cast<int32_t>((96 * zoom + 50) / 100);
  layout.units_per_pixel_x = layout.units_per_pixel_y = 72000 / layout.ppi_x;
  g.pixel_x = layout.units_per_pixel_x;
  g.pixel_y = layout.units_per_pixel_y;
  for (GFont* font : fonts) GFontDropCache(font);
}

GFont* DrawingHost::Font(const char* face, int32_t size) {
  GFontSpec spec{};
  // The spec starts zeroed and its last byte is never written, so a long face name is cut but
  // stays terminated.
  std::strncpy(spec.face, face, sizeof spec.face - 1);
  spec.size = size;
  spec.weight = 400;
  spec.scale = 100 << 16;
  GFont* font = nullptr;
  GFontNew(&font, &spec, world);
  return font;
}

// The cast holds only while record is the first member of HostBlock and the host lies inside such
// a block.
DrawingHost* DrawingHost::Of(GHostRecord* host) { return reinterpret_cast<HostBlock*>(host)->owner; }

GFont* DrawingHost::Create(const GFontSpec* spec, int32_t, GHostRecord* host) {
  DrawingHost* self = Of(host);
  for (GFont* font : self->fonts) {
    const GFontSpec& s = font->spec;
    if (strcasecmp(s.face, spec->face) == 0 && s.size == spec->size && s.angle == spec->angle &&
        s.spacing == spec->spacing && s.scale == spec->scale) {
      // The record is shared, so each successful Create needs its own Release.
      ++font->use_count;
      return font;
    }
  }
  // Checked after the search, so a full list can still hand out a font it already has.
  if (static_cast<int>(self->fonts.size()) >= self->max_fonts) return nullptr;
  // Takes the lowest free number: with 1 and 3 in use, the new font gets 2.
  uint16_t number = 1;
  while (Find(number, host)) ++number;
  auto* font = new GFont{};
  font->host = host;
  font->use_count = 1;
  font->deletable = 1;
  font->number = number;
  font->spec = *spec;
  self->fonts.push_back(font);
  return font;
}

void DrawingHost::Release(GFont* font, GHostRecord* host) {
  DrawingHost* self = Of(host);
  // The count drops even for a record that is not deletable, which then stays in the list.
  if (--font->use_count > 0 || !font->deletable) return;
  self->fonts.erase(std::find(self->fonts.begin(), self->fonts.end(), font));
  GFontDropCache(font);
  delete font;
  ++self->freed;
}

GFont* DrawingHost::Find(int32_t number, GHostRecord* host) {
  for (GFont* font : Of(host)->fonts) {
    if (font->number == number) return font;
  }
  return nullptr;
}

int32_t DrawingHost::Number(GFont* font, GHostRecord*) { return font->number; }

}  // namespace kro::testing
