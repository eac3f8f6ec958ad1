// TIFF through libtiff: the first page, any photometric libtiff can turn
// into RGBA, shown over white. Warnings are dropped; the first error is the
// message returned.
#include <tiffio.h>

#include <algorithm>
#include <cstring>

#include "platform/imaging/picture.h"
#include "platform/imaging/picture_canvas.h"

namespace imaging {
namespace {

// Everything libtiff's callbacks share: the picture's bytes, the read position and the first error
// text. ReadTiff keeps one on its stack and hands out its address, so it must be declared before
// the TIFF handle and outlive it.
struct MemoryFile {
  std::span<const std::uint8_t> bytes;
  std::uint64_t at = 0;
  std::string error;
};

// Copies no more than is left: with 10 bytes, at = 8 and size = 4, it copies 2 and returns 2. The
// first test also covers a position beyond the end, where the subtraction would wrap.
tmsize_t ReadProc(thandle_t h, void* out, tmsize_t size) {
  auto* f = static_cast<MemoryFile*>(h);
  if (size <= 0 || f->at >= f->bytes.size()) return 0;
  const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), f->bytes.size() - f->at);
  std::memcpy(out, f->bytes.data() + f->at, n);
  f->at += n;
  return static_cast<tmsize_t>(n);
}
tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return -1; }
// The new position is not checked against the size, since ReadProc gives 0 bytes there. Offsets
// are unsigned, so a backward seek arrives as a huge number and comes out right by wrapping in the
// addition.
toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
  auto* f = static_cast<MemoryFile*>(h);
  std::uint64_t base = whence == SEEK_CUR ? f->at : whence == SEEK_END ? f->bytes.size() : 0;
  f->at = base + offset;
  return f->at;
}
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes.size(); }
// Returning 0 offers no mapping, so libtiff fetches its data through ReadProc.
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// Keeps the first message only, cut to 255 characters, because later ones are often consequences
// of it. The non-zero return tells libtiff that the message was dealt with, so its global handler
// stays silent.
int OnError(TIFF*, void* user, const char*, const char* format, va_list args) {
  auto* f = static_cast<MemoryFile*>(user);
  if (f->error.empty()) {
    char text[256];
    vsnprintf(text, sizeof text, format, args);
    f->error = text;
  }
  return 1;
}
int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
struct OptionsFree {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

bool Fail(std::string* error, const MemoryFile& file, const char* what) {
  *error = file.error.empty() ? std::string(what) + "." : std::string(what) + " (" + file.error + ").";
  return false;
}

}  // namespace

// Fills *picture only after the last step that can fail, so a false return leaves it untouched.
bool ReadTiff(std::span<const std::uint8_t> bytes, Picture* picture, std::string* error) {
  MemoryFile file{bytes, 0, {}};
  std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options) {
    *error = "Not enough memory for the picture.";
    return false;
  }
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &file);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, &file);
  // Bounds what one tag or strip may ask for; the pixels come on top.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), 256 << 20);
  // Declared after file and options, so it is closed first, while the state its callbacks use
  // still exists.
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt("picture", "rm", &file, ReadProc, WriteProc,
                                                          SeekProc, CloseProc, SizeProc, MapProc, UnmapProc,
                                                          options.get()));
  if (!tif) return Fail(error, file, "The TIFF picture cannot be read");
  std::uint32_t width = 0, height = 0;
  std::uint16_t bits = 1, samples = 1, unit = RESUNIT_INCH;
  float xres = 0, yres = 0;
  if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height)) {
    return Fail(error, file, "The TIFF picture has no size");
  }
  // An absent tag yields the TIFF default of 1, so a bilevel picture without either tag counts as
  // 1 bit a pixel.
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
  std::unique_ptr<gdi::Dib> dib =
      NewPictureCanvas(width, height, DibBitsFor(bits * samples), error, CanvasStart::kUnpainted);
  if (!dib) return false;
  char message[1024] = "";
  if (!TIFFRGBAImageOK(tif.get(), message)) {
    *error = std::string("The TIFF picture's kind is not supported (") + message + ").";
    return false;
  }
  // libtiff writes packed R, G, B, A words; the Dib's rows are as long as
  // the picture (32-bit words, no padding), so they take them in place and
  // each word is turned round to the Dib's order.
  std::uint32_t* raster = PictureRow(*dib, 0);
  // The remainder keeps the row number valid for a one-row picture: height 1 compares row 0 with
  // raster itself, greater heights compare row 1 with raster + width.
  if (PictureRow(*dib, 1 % static_cast<int>(height)) != raster + (height > 1 ? width : 0)) {
    *error = "The TIFF picture's rows cannot be laid out.";
    return false;
  }
  // The final 0 lets libtiff carry on after a bad strip or tile, so success alone proves little; a
  // recorded error also counts as damage.
  if (!TIFFReadRGBAImageOriented(tif.get(), width, height, raster, ORIENTATION_TOPLEFT, 0) ||
      !file.error.empty()) {
    return Fail(error, file, "The TIFF picture is damaged");
  }
  // Widened before multiplying, since 70000 * 70000 does not fit in 32 bits.
  const std::size_t count = static_cast<std::size_t>(width) * height;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t v = raster[i];
    const std::uint32_t a = TIFFGetA(v);
    if (a == 255) {
      raster[i] = PixelWord(TIFFGetR(v), TIFFGetG(v), TIFFGetB(v));
    } else {
      // libtiff's RGBA is premultiplied: over white, each channel gains
      // what the alpha leaves uncovered.
      const std::uint32_t white = 255 - a;
      // A red of 100 stored with alpha 128 gains 127 and becomes 227. The limit matters when a
      // channel exceeds its alpha: 200 + 127 would leave the byte range.
      raster[i] = PixelWord(std::min<std::uint32_t>(TIFFGetR(v) + white, 255),
                            std::min<std::uint32_t>(TIFFGetG(v) + white, 255),
                            std::min<std::uint32_t>(TIFFGetB(v) + white, 255));
    }
  }
  FinishPictureCanvas(*dib);
  // Both resolutions must be present and within range, otherwise both are reported as 0, meaning
  // unknown.
  if (TIFFGetField(tif.get(), TIFFTAG_XRESOLUTION, &xres) &&
      TIFFGetField(tif.get(), TIFFTAG_YRESOLUTION, &yres) && xres > 0 && yres > 0 && xres < 1e6 &&
      yres < 1e6) {
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
    // Dots per centimetre become dots per inch, so 100 gives 254. A file that names no absolute
    // unit gets 0.
    const double scale = unit == RESUNIT_CENTIMETER ? 2.54 : unit == RESUNIT_INCH ? 1.0 : 0.0;
    picture->x_ppi = xres * scale;
    picture->y_ppi = yres * scale;
  } else {
    picture->x_ppi = picture->y_ppi = 0;
  }
  picture->dib = std::move(dib);
  picture->source_bits = bits * samples;
  return true;
}

}  // namespace imaging
