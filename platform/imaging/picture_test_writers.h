// Writers of small picture files for the readers' tests, made with each
// format's own library (and by hand for BMP).
#ifndef PLATFORM_IMAGING_PICTURE_TEST_WRITERS_H_
#define PLATFORM_IMAGING_PICTURE_TEST_WRITERS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace imaging::testing {

using Bytes = std::vector<std::uint8_t>;

// A PNG: `samples` holds the rows packed as libpng takes them (big-endian
// 16-bit samples). `palette` is RGB triples, `trns` the palette alphas.
Bytes WritePngBytes(int width, int height, int bit_depth, int colour_type, bool interlaced,
                    const Bytes& samples, const Bytes& palette = {}, const Bytes& trns = {}, double ppi = 0);

// A GIF of palette indexes, one byte a pixel. `transparent` is -1 for none.
Bytes WriteGifBytes(int width, int height, const Bytes& indexes, const Bytes& palette_rgb, bool interlaced,
                    int transparent);

// A TIFF of 8-bit contiguous samples (`samples_per_pixel` 1, 3 or 4 with
// the fourth unassociated alpha), or palette indexes when `palette16` (the
// 3 * 2^bits 16-bit colour map) is given.
Bytes WriteTiffBytes(const std::string& path, int width, int height, int samples_per_pixel,
                     const Bytes& samples, const std::vector<std::uint16_t>& palette16 = {});

// A JPEG at quality 100: 1 (grey), 3 (RGB) or 4 (CMYK, stored inverted as
// Adobe writes it) components a pixel.
Bytes WriteJpegBytes(int width, int height, int components, const Bytes& samples, int dpi = 0);

}  // namespace imaging::testing

#endif  // PLATFORM_IMAGING_PICTURE_TEST_WRITERS_H_
