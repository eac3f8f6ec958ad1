// A window over an image: what the page view draws through when no GUI
// exists (tests, benchmarks, headless runs). It keeps an invalid region,
// paints it on UpdateNow through a paint function given the update box,
// moves content within the image when scrolled, and remembers its scroll
// bars.
#ifndef PLATFORM_GDI_IMAGE_WINDOW_H_
#define PLATFORM_GDI_IMAGE_WINDOW_H_

#include <functional>
#include <memory>
#include <vector>

#include "platform/gdi/dc.h"
#include "platform/gdi/region.h"
#include "platform/gdi/window.h"

namespace gdi {

class ImageWindow : public Window {
 public:
  // Paints the window: the context is on the image, clipped to the invalid
  // region; `update` is that region's box.
  using PaintFunc = std::function<void(Dc& dc, const Rect& update)>;

  // Null when the image cannot be made.
  static std::unique_ptr<ImageWindow> Create(int width, int height, int dpi = 96);

  std::unique_ptr<Dc> GetDc() override;
  Size ClientSize() const override { return {width_, height_}; }
  void Invalidate(const Rect* rect) override;
  void ScrollContent(int dx, int dy, const Rect& area) override;
  void UpdateNow() override;
  void SetScrollInfo(ScrollBar bar, const ScrollInfo& info) override;

  void set_paint(PaintFunc paint) { paint_ = std::move(paint); }
  // The image every context of the window draws into.
  Dc& image() { return *image_; }
  const Region& invalid() const { return invalid_; }
  ScrollInfo scroll_info(ScrollBar bar) const {
    return bar == ScrollBar::kVertical ? vertical_ : horizontal_;
  }
  int paints() const { return paints_; }
  // While on, the contexts GetDc gives record their calls into calls().
  void set_logging(bool on) { logging_ = on; }
  const std::vector<DcCall>& calls() const { return calls_; }

 private:
  ImageWindow(std::unique_ptr<Bitmap> bitmap, std::unique_ptr<Dc> image, int dpi);

  std::unique_ptr<Bitmap> bitmap_;
  std::unique_ptr<Dc> image_;
  int dpi_;
  int width_;
  int height_;
  Region invalid_;
  PaintFunc paint_;
  ScrollInfo horizontal_;
  ScrollInfo vertical_;
  int paints_ = 0;
  bool logging_ = false;
  std::vector<DcCall> calls_;
};

}  // namespace gdi

#endif  // PLATFORM_GDI_IMAGE_WINDOW_H_
