// Logical palettes. The drawing layer's devices are true-colour: a palette
// selected into a context is kept and realised but changes no pixel. The
// device reports itself as a palette device only while a test asks it to
// (SetPaletteDeviceForTesting), so that code with a palette branch can run
// that branch.
#ifndef PLATFORM_GDI_PALETTE_H_
#define PLATFORM_GDI_PALETTE_H_

#include <memory>
#include <vector>

#include "platform/gdi/types.h"

namespace gdi {

class Palette {
 public:
  // Null when there are no entries or more than 256.
  static std::unique_ptr<Palette> Create(const std::vector<Colour>& entries);
  const std::vector<Colour>& entries() const { return entries_; }

 private:
  explicit Palette(std::vector<Colour> entries) : entries_(std::move(entries)) {}
  std::vector<Colour> entries_;
};

// While on, every device context reports a palette device: the raster caps
// carry kRasterCapPalette and the palette size is 256. For tests only.
void SetPaletteDeviceForTesting(bool on);
bool PaletteDeviceForTesting();

}  // namespace gdi

#endif  // PLATFORM_GDI_PALETTE_H_
