// Writing a bitmap as a baseline TIFF file: little-endian, one image, one
// uncompressed strip, the pixels first and the image file directory after
// them.
//
// File layout: the 8-byte header ("II", 42, the directory's offset), the rows
// from offset 8, the directory (a 16-bit entry count, 14 or 15 entries of 12
// bytes, a 4-byte next-directory offset of 0), then for RGB the three
// bits-per-sample SHORTs 8, 8, 8, or for a palette the colour map of 768
// SHORTs (red, green, blue), each colour byte b as b * 257.
#ifndef ADDONS_TIFFEXPORT_TIFF_WRITER_H_
#define ADDONS_TIFFEXPORT_TIFF_WRITER_H_

#include <cstdint>

#include "addons/tiffexport/bitmap_state.h"
#include "platform/cairn/cairn_composite.h"
#include "platform/cairn/cairn_types.h"

namespace tiffx {

// The form a bitmap takes in the TIFF.
enum class TiffForm {
  kBilevel,  // 1 bit per pixel, one sample, min-is-black
  kGrey,     // 8 bits with a 256-entry grey ramp (i, i, i): one sample, min-is-black
  kRgb,      // 16 bits (5 bits each of red, green, blue): three 8-bit samples
  kPalette,  // 8 bits otherwise: one sample and a colour map
};

// The largest file the TIFF's 32-bit offsets (and the core's file positions)
// can reach.
constexpr uint64_t kMaxTiffSize = 0xFFFFFFFFu;

// An upper bound of the size of the TIFF a header gives, in bytes.
uint64_t TiffSizeBound(const CairnCdBitmapHeader& header);

// The form the bitmap of a complete state is written in.
TiffForm TiffChooseForm(const BitmapState& state);

// Writes the complete bitmap of `state` to `output` from its start. Returns 0,
// the decoder's or the file's status, or CAIRN_ERR_BITMAP_DATA when the
// segments hold fewer rows than the header's height (rows past the height are
// not written).
CairnStatus TiffWrite(const BitmapState& state, CairnFileHandle output);

}  // namespace tiffx

#endif  // ADDONS_TIFFEXPORT_TIFF_WRITER_H_
