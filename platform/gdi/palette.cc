/*
 * Builds palettes of 1 to 256 entries and keeps one process-wide flag, off at the start, that
 * makes contexts report a palette device.
 */
#include "platform/gdi/palette.h"

namespace gdi {
namespace {

constexpr std::size_t kMaxEntries = 256;
bool palette_device = false;

}  // namespace

std::unique_ptr<Palette> Palette::Create(const std::vector<Colour>& entries) {
  if (entries.empty() || entries.size() > kMaxEntries) return nullptr;
  return std::unique_ptr<Palette>(new Palette(entries));
}

void SetPaletteDeviceForTesting(bool on) { palette_device = on; }
bool PaletteDeviceForTesting() { return palette_device; }

}  // namespace gdi
