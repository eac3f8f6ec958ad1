// A window the drawing layer can draw into and measure on. The GUI toolkit's
// views implement it; code that only measures text asks it for a context.
//
// Beyond a device context, the page view asks its window for the client size,
// for invalidation (never erasing: the view paints every pixel itself), for
// moving a rectangle's content when it scrolls, for an immediate paint and
// for its two scroll bars. Every call but GetDc has a default that does
// nothing, so a window that only measures implements GetDc alone.
#ifndef PLATFORM_GDI_WINDOW_H_
#define PLATFORM_GDI_WINDOW_H_

#include <memory>

#include "platform/gdi/dc.h"

namespace gdi {

enum class ScrollBar { kHorizontal, kVertical };

// A scroll bar's settings: the range min..max, the page size and the thumb
// position, in the bar's own units.
struct ScrollInfo {
  int min = 0;
  int max = 0;
  int page = 0;
  int pos = 0;
  friend bool operator==(const ScrollInfo&, const ScrollInfo&) = default;
};

class Window {
 public:
  virtual ~Window() = default;
  // A device context on the window's client area (the caller owns it);
  // null when the window cannot give one.
  virtual std::unique_ptr<Dc> GetDc() = 0;
  // The client area's size in pixels.
  virtual Size ClientSize() const { return {}; }
  // Marks a client rectangle (null: all of it) for the next paint, without
  // erasing it first.
  virtual void Invalidate(const Rect* rect) { (void)rect; }
  // Moves the content of `area` by (dx, dy), clipped to `area`, and
  // invalidates what the move uncovers.
  virtual void ScrollContent(int dx, int dy, const Rect& area) { (void)dx, (void)dy, (void)area; }
  // Paints what is invalid now, before returning.
  virtual void UpdateNow() {}
  virtual void SetScrollInfo(ScrollBar bar, const ScrollInfo& info) { (void)bar, (void)info; }
};

}  // namespace gdi

#endif  // PLATFORM_GDI_WINDOW_H_
