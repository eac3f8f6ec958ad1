// A window the drawing layer can draw into and measure on. The GUI toolkit's
// views implement it; code that only measures text asks it for a context.
#ifndef PLATFORM_GDI_WINDOW_H_
#define PLATFORM_GDI_WINDOW_H_

#include <memory>

#include "platform/gdi/dc.h"

namespace gdi {

class Window {
 public:
  virtual ~Window() = default;
  // A device context on the window's client area (the caller owns it);
  // null when the window cannot give one.
  virtual std::unique_ptr<Dc> GetDc() = 0;
};

}  // namespace gdi

#endif  // PLATFORM_GDI_WINDOW_H_
