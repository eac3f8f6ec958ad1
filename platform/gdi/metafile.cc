/*
 * Records drawing on a cairo recording surface and replays it. The recorder owns the surface until
 * Close hands it to a metafile, which destroys it in the end.
 */
#include "platform/gdi/metafile.h"

#include <cairo.h>

#include "platform/gdi/dc.h"

namespace gdi {

Metafile::Metafile(cairo_surface_t* surface, const Rect& bounds, int dpi)
    : surface_(surface), bounds_(bounds), dpi_(dpi) {}

Metafile::~Metafile() { cairo_surface_destroy(surface_); }

std::unique_ptr<Metafile> Metafile::Clone() const {
  cairo_rectangle_t extents = {static_cast<double>(bounds_.left), static_cast<double>(bounds_.top),
                               static_cast<double>(bounds_.Width()), static_cast<double>(bounds_.Height())};
  cairo_surface_t* copy = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
  if (cairo_surface_status(copy) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(copy);
    return nullptr;
  }
  cairo_t* cr = cairo_create(copy);
  // The offset of 0, 0 keeps the picture's own coordinates, so the copy can carry the same bounds
  // even when they do not start at the origin.
  cairo_set_source_surface(cr, surface_, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  return std::unique_ptr<Metafile>(new Metafile(copy, bounds_, dpi_));
}

void Metafile::Play(Dc& dc, const Rect& dest) const {
  dc.StretchSurface(dest, surface_, bounds_, "PlayMetafile");
}

MetafileRecorder::MetafileRecorder(const Rect& bounds, int dpi) : bounds_(bounds), dpi_(dpi > 0 ? dpi : 96) {
  // An empty frame becomes one pixel, so playback never has a source of zero width or height to
  // scale from.
  if (bounds_.IsEmpty()) bounds_ = {0, 0, 1, 1};
  cairo_rectangle_t extents = {static_cast<double>(bounds_.left), static_cast<double>(bounds_.top),
                               static_cast<double>(bounds_.Width()), static_cast<double>(bounds_.Height())};
  surface_ = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
  dc_ = Dc::CreateForRecordingSurface(surface_, bounds_, dpi_);
}

MetafileRecorder::~MetafileRecorder() {
  // The context draws on the surface, so it goes first.
  dc_.reset();
  if (surface_) cairo_surface_destroy(surface_);
}

std::unique_ptr<Metafile> MetafileRecorder::Close() {
  dc_.reset();
  // Taking the pointer out keeps the destructor from destroying a surface the metafile now owns; a
  // second Close finds null and returns null.
  cairo_surface_t* surface = surface_;
  surface_ = nullptr;
  if (!surface) return nullptr;
  return std::unique_ptr<Metafile>(new Metafile(surface, bounds_, dpi_));
}

}  // namespace gdi
