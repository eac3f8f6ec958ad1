/*
 * Draws a window's content into a bitmap and tracks which part needs painting. Invalidate and
 * ScrollContent change the invalid region, and UpdateNow empties it through the paint function.
 * The contexts from GetDc and the window's own image context share the bitmap's surface, so each
 * sees what the others drew.
 */
#include "platform/gdi/image_window.h"

namespace gdi {

std::unique_ptr<ImageWindow> ImageWindow::Create(int width, int height, int dpi) {
  if (dpi <= 0) return nullptr;
  auto bitmap = Bitmap::Create(width, height);
  if (!bitmap) return nullptr;
  auto image = Dc::CreateForSurface(bitmap->surface(), width, height, dpi);
  if (!image) return nullptr;
  image->FillRect({0, 0, width, height}, Brush::Solid(kWhite));
  return std::unique_ptr<ImageWindow>(new ImageWindow(std::move(bitmap), std::move(image), dpi));
}

// The sizes are read from the member bitmap_, which is declared first and so already set; the
// parameter is empty after the move.
ImageWindow::ImageWindow(std::unique_ptr<Bitmap> bitmap, std::unique_ptr<Dc> image, int dpi)
    : bitmap_(std::move(bitmap)),
      image_(std::move(image)),
      dpi_(dpi),
      width_(bitmap_->width()),
      height_(bitmap_->height()) {}

std::unique_ptr<Dc> ImageWindow::GetDc() {
  auto dc = Dc::CreateForSurface(bitmap_->surface(), width_, height_, dpi_);
  if (dc && logging_) {
    dc->set_call_sink(&calls_);
    dc->set_logging(true);
  }
  return dc;
}

void ImageWindow::Invalidate(const Rect* rect) {
  const Rect client{0, 0, width_, height_};
  Region area(rect ? *rect : client);
  area.Intersect(Region(client));
  invalid_.Union(area);
}

void ImageWindow::ScrollContent(int dx, int dy, const Rect& area) {
  const Rect moved{area.left + dx, area.top + dy, area.right + dx, area.bottom + dy};
  // The clip to the area applies to this move only; the save and restore keep it from limiting
  // later drawing on the image.
  image_->SaveDC();
  image_->IntersectClipRect(area);
  image_->BitBlt(moved, *image_, {area.left, area.top}, Rop::kSrcCopy);
  image_->RestoreDC(-1);
  // What was invalid moves with the content; what the move uncovers joins it.
  Region kept = invalid_;
  kept.Offset(dx, dy);
  Region uncovered(area);
  uncovered.Subtract(Region(moved));
  kept.Union(uncovered);
  kept.Intersect(Region(area));
  // Invalid parts outside the scrolled area did not move, so they are added back unshifted.
  Region outside = invalid_;
  outside.Subtract(Region(area));
  kept.Union(outside);
  invalid_ = kept;
}

void ImageWindow::UpdateNow() {
  if (invalid_.IsEmpty()) return;
  // The region is copied and cleared before painting, so whatever the paint function invalidates
  // stays pending for the next update.
  const Region region = invalid_;
  invalid_ = Region();
  if (!paint_) return;
  auto dc = GetDc();
  if (!dc) return;
  dc->SelectClipRgn(&region);
  ++paints_;
  paint_(*dc, region.Box());
}

void ImageWindow::SetScrollInfo(ScrollBar bar, const ScrollInfo& info) {
  (bar == ScrollBar::kVertical ? vertical_ : horizontal_) = info;
}

}  // namespace gdi
