/*
 * Encodes raw samples as PNG, GIF, TIFF or JPEG bytes with the usual libraries, as input for the
 * reader tests. PNG and GIF output is appended to a byte vector through callbacks, JPEG goes to a
 * memory buffer, and TIFF goes through a real file that is read back. Samples are top row first
 * without padding, and must cover the whole picture, since their length is not checked.
 */
#include "platform/imaging/picture_test_writers.h"

#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace imaging::testing {
namespace {

// The I/O pointer is the output vector that WritePngBytes registered.
void AppendPng(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
// Needed although it does nothing: given a null flush function, libpng may fall back on its own,
// which treats the I/O pointer as a FILE.
void FlushPng(png_structp) {}

int WriteGifData(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  // giflib takes a smaller count as a write error.
  return length;
}

}  // namespace

Bytes WritePngBytes(int width, int height, int bit_depth, int colour_type, bool interlaced,
                    const Bytes& samples, const Bytes& palette, const Bytes& trns, double ppi) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here. The empty result then trips the caller's check for
  // an empty file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, AppendPng, FlushPng);
  png_set_IHDR(png, info, width, height, bit_depth, colour_type,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> colours(palette.size() / 3);
  for (std::size_t i = 0; i < colours.size(); ++i) {
    colours[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
  }
  if (!colours.empty()) png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
  if (!trns.empty()) png_set_tRNS(png, info, trns.data(), static_cast<int>(trns.size()), nullptr);
  if (ppi > 0) {
    // PNG counts whole pixels per metre, rounded here: 150 per inch becomes 5906.
    const png_uint_32 ppm = static_cast<png_uint_32>(ppi / 0.0254 + 0.5);
    png_set_pHYs(png, info, ppm, ppm, PNG_RESOLUTION_METER);
  }
  png_write_info(png, info);
  const std::size_t row_bytes = png_get_rowbytes(png, info);
  std::vector<png_bytep> rows(height);
  for (int y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(samples.data() + row_bytes * y);
  // Handles the Adam7 passes itself, so interlaced output needs no reordering of rows.
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

Bytes WriteGifBytes(int width, int height, const Bytes& indexes, const Bytes& palette_rgb, bool interlaced,
                    int transparent) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, WriteGifData, &error);
  const int count = static_cast<int>(palette_rgb.size() / 3);
  // GIF tables have a power of two of entries, so the count is rounded up: three colours need 2
  // bits and a table of four, whose spare entry stays black.
  int bits = 1;
  while ((1 << bits) < count) ++bits;
  std::vector<GifColorType> colours(1 << bits);
  for (int i = 0; i < count; ++i) {
    colours[i] = {palette_rgb[3 * i], palette_rgb[3 * i + 1], palette_rgb[3 * i + 2]};
  }
  ColorMapObject* map = GifMakeMapObject(1 << bits, colours.data());
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, width, height, bits, 0, map);
  if (transparent >= 0) {
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = transparent;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    // The control block applies to the image that follows, so it must precede the image
    // descriptor.
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
  }
  EGifPutImageDesc(gif, 0, 0, width, height, interlaced, nullptr);
  std::vector<GifPixelType> line(width);
  auto put = [&](int y) {
    // EGifPutLine wants a writable line, so each row is copied out of the constant input.
    std::memcpy(line.data(), indexes.data() + static_cast<std::size_t>(y) * width, width);
    EGifPutLine(gif, line.data(), width);
  };
  if (interlaced) {
    // giflib stores lines in the order given, so the four interlace passes are made here. For 11
    // rows the order is 0, 8, then 4, then 2, 6, 10, then the odd rows.
    const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
      for (int y = start[pass]; y < height; y += step[pass]) put(y);
    }
  } else {
    for (int y = 0; y < height; ++y) put(y);
  }
  // Closing writes the trailer, so `out` is complete only after this call.
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

Bytes WriteTiffBytes(const std::string& path, int width, int height, int samples_per_pixel,
                     const Bytes& samples, const std::vector<std::uint16_t>& palette16) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples_per_pixel);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  // Two rows per strip split an 11-row picture into six strips, the last with a single row.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2);
  if (!palette16.empty()) {
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
    TIFFSetField(tif, TIFFTAG_COLORMAP, palette16.data(), palette16.data() + 256, palette16.data() + 512);
  } else {
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples_per_pixel == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  }
  if (samples_per_pixel == 4) {
    // Declares colours that are not multiplied by alpha, as the samples hold them.
    const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  for (int y = 0; y < height; ++y) {
    TIFFWriteScanline(
        tif,
        const_cast<std::uint8_t*>(samples.data()) + static_cast<std::size_t>(y) * width * samples_per_pixel,
        y, 0);
  }
  // Closing writes the directory, so it must come before the file is read back.
  TIFFClose(tif);
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Bytes WriteJpegBytes(int width, int height, int components, const Bytes& samples, int dpi) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  // The standard handler ends the process on a fatal error, so there is no failure to return.
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer the library allocates one and may replace it as it grows; the caller frees
  // it.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  // Derives its settings from the input colour space, so that is set first; density and sampling
  // come later, or they would be reset.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 100, TRUE);
  // No chroma subsampling, so that colours compare closely.
  for (int i = 0; i < cinfo.num_components; ++i) {
    cinfo.comp_info[i].h_samp_factor = 1;
    cinfo.comp_info[i].v_samp_factor = 1;
  }
  if (dpi > 0) {
    // Unit 1 means dots per inch.
    cinfo.density_unit = 1;
    cinfo.X_density = cinfo.Y_density = static_cast<UINT16>(dpi);
  }
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(samples.data() +
                                        static_cast<std::size_t>(cinfo.next_scanline) * width * components);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  // Pointer and size are final only after jpeg_finish_compress.
  Bytes out(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return out;
}

}  // namespace imaging::testing
