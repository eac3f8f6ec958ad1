// The bitmap conversion kit: a picture file's format from its name, its
// header, palette and pixel data, and the writing of a GIF file. Reading goes
// through the picture readers; pictures of more than 256 colours are
// quantized to a 256-colour palette.
#ifndef PLATFORM_IMAGING_IMAGING_KIT_H_
#define PLATFORM_IMAGING_IMAGING_KIT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/imaging/picture.h"

namespace imaging {

// Capability bits of a format: the depths it can write.
inline constexpr uint32_t kKitWrites1Bit = 16;
inline constexpr uint32_t kKitWrites4Bit = 32;
inline constexpr uint32_t kKitWrites8Bit = 64;
inline constexpr uint32_t kKitWrites24Bit = 128;

// The format of a file by its extension (case does not matter); kUnknown
// when the name has none the kit knows.
PictureFormat KitFormatByName(std::string_view path);
// The capability bits of a format.
uint32_t KitFormatFlags(PictureFormat format);

// A picture being converted: its header, then its palette (0x00RRGGBB) and
// one palette index per pixel, rows top to bottom.
struct KitImage {
  int width = 0;
  int height = 0;
  int bits_per_pixel = 0;
  std::vector<uint32_t> palette;
  std::vector<uint8_t> indexes;
};

// A source picture opened for reading.
class KitSource {
 public:
  // Reads and decodes the file as `format`; false with *error set.
  bool Open(const std::string& path, PictureFormat format, std::string* error);
  // Width, height and the file's bits per pixel.
  void ReadHeader(KitImage* image) const;
  // The palette and the pixels as indexes into it (quantized beyond 256
  // colours). False with *error set when memory runs out.
  bool ReadPaletteAndData(KitImage* image, std::string* error) const;
  void Close() { picture_ = Picture(); }

 private:
  Picture picture_;
};

// Writes `image` as a GIF file at `path` (created or truncated, owner read
// and write). False with *error set; a file partly written is removed.
bool KitWriteGif(const std::string& path, const KitImage& image, std::string* error);

}  // namespace imaging

#endif  // PLATFORM_IMAGING_IMAGING_KIT_H_
