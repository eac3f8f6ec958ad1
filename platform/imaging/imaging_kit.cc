/*
 * Turns a picture file into a palette with one index per pixel, and such an image into a GIF file.
 * A KitSource holds the decoded picture between calls, so Open must succeed before
 * ReadPaletteAndData can deliver anything; ReadHeader and ReadPaletteAndData then fill separate
 * fields of the same KitImage. KitWriteGif needs both sets of fields and checks that they agree
 * before it touches the disk.
 */
#include "platform/imaging/imaging_kit.h"

#include <cairo.h>
#include <fcntl.h>
#include <gif_lib.h>
#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <unordered_map>

namespace imaging {

PictureFormat KitFormatByName(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a directory: "a.b/c" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return PictureFormat::kUnknown;
  }
  // Copied into a string because strcasecmp needs a terminating zero, which a string_view does not
  // promise.
  const std::string extension(path.substr(dot + 1));
  static constexpr struct {
    const char* extension;
    PictureFormat format;
  } kNames[] = {{"tif", PictureFormat::kTiff}, {"tiff", PictureFormat::kTiff}, {"gif", PictureFormat::kGif},
                {"bmp", PictureFormat::kBmp},  {"png", PictureFormat::kPng},   {"jpg", PictureFormat::kJpeg},
                {"jpeg", PictureFormat::kJpeg}};
  for (const auto& name : kNames) {
    if (strcasecmp(extension.c_str(), name.extension) == 0) return name.format;
  }
  return PictureFormat::kUnknown;
}

uint32_t KitFormatFlags(PictureFormat format) {
  // Only GIF is written; a true-colour picture is quantized on the way.
  if (format == PictureFormat::kGif)
    return kKitWrites1Bit | kKitWrites4Bit | kKitWrites8Bit | kKitWrites24Bit;
  return 0;
}

bool KitSource::Open(const std::string& path, PictureFormat format, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!ReadPictureFile(path, &bytes, error)) return false;
  // The content must match the format asked for, so a PNG named .gif is refused. With kUnknown the
  // content alone decides.
  if (format != PictureFormat::kUnknown && DetectPictureFormat(bytes) != format) {
    *error = "the file is not of the format its name gives";
    return false;
  }
  // Decoded into a local first, so a failed Open keeps the picture that was open before.
  Picture picture;
  if (!ReadPicture(bytes, &picture, error)) return false;
  picture_ = std::move(picture);
  return true;
}

void KitSource::ReadHeader(KitImage* image) const {
  image->width = picture_.dib ? picture_.dib->width() : 0;
  image->height = picture_.dib ? picture_.dib->height() : 0;
  image->bits_per_pixel = picture_.source_bits;
}

bool KitSource::ReadPaletteAndData(KitImage* image, std::string* error) const {
  if (!picture_.dib) {
    *error = "no picture is open";
    return false;
  }
  cairo_surface_t* surface = picture_.dib->surface();
  // Cairo requires a flush before its pixel memory is read directly.
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const size_t width = static_cast<size_t>(picture_.dib->width());
  const size_t height = static_cast<size_t>(picture_.dib->height());
  // Rows are found by stride, which may exceed width * 4. The top byte is dropped so that it
  // cannot make equal colours look different.
  auto pixel = [&](size_t x, size_t y) {
    uint32_t argb;
    memcpy(&argb, data + y * static_cast<size_t>(stride) + x * 4, 4);
    return argb & 0x00FFFFFF;
  };

  image->palette.clear();
  image->indexes.assign(width * height, 0);
  // Exact palette while the picture has at most 256 colours.
  std::unordered_map<uint32_t, uint8_t> seen;
  bool exact = true;
  for (size_t y = 0; y < height && exact; ++y) {
    for (size_t x = 0; x < width; ++x) {
      const uint32_t rgb = pixel(x, y);
      auto found = seen.find(rgb);
      if (found == seen.end()) {
        // The 257th distinct colour ends the exact attempt. The break leaves only the inner loop;
        // `exact` stops the outer one.
        if (seen.size() == 256) {
          exact = false;
          break;
        }
        // The new index is the map's size before insertion, at most 255, and equals the colour's
        // position in the palette because both grow together.
        found = seen.emplace(rgb, static_cast<uint8_t>(seen.size())).first;
        image->palette.push_back(rgb);
      }
      image->indexes[y * width + x] = found->second;
    }
  }
  if (exact) return true;

  // giflib's quantizer takes each colour component as a separate plane.
  std::vector<GifByteType> red(width * height), green(width * height), blue(width * height);
  for (size_t y = 0; y < height; ++y) {
    for (size_t x = 0; x < width; ++x) {
      const uint32_t rgb = pixel(x, y);
      red[y * width + x] = static_cast<GifByteType>(rgb >> 16);
      green[y * width + x] = static_cast<GifByteType>(rgb >> 8);
      blue[y * width + x] = static_cast<GifByteType>(rgb);
    }
  }
  // In and out: the room in the map on entry, the number of colours used on return.
  int colours = 256;
  GifColorType map[256];
  if (GifQuantizeBuffer(static_cast<unsigned>(width), static_cast<unsigned>(height), &colours, red.data(),
                        green.data(), blue.data(), image->indexes.data(), map) != GIF_OK) {
    *error = "the picture's colours cannot be reduced";
    return false;
  }
  // Drops the 256 colours gathered by the exact attempt. The quantizer has already overwritten the
  // indexes from that attempt.
  image->palette.clear();
  for (int i = 0; i < colours; ++i) {
    image->palette.push_back(uint32_t{map[i].Red} << 16 | uint32_t{map[i].Green} << 8 | map[i].Blue);
  }
  return true;
}

bool KitWriteGif(const std::string& path, const KitImage& image, std::string* error) {
  if (image.width <= 0 || image.height <= 0 || image.palette.empty() || image.palette.size() > 256 ||
      image.indexes.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height)) {
    *error = "the picture cannot be written as GIF";
    return false;
  }
  // GIF colour tables hold a power of two entries: 5 colours need 3 bits and a table of 8, and the
  // 3 spare entries stay black from the zeroed array.
  int bits = 1;
  while ((size_t{1} << bits) < image.palette.size()) ++bits;
  GifColorType colours[256] = {};
  for (size_t i = 0; i < image.palette.size(); ++i) {
    colours[i].Red = static_cast<GifByteType>(image.palette[i] >> 16);
    colours[i].Green = static_cast<GifByteType>(image.palette[i] >> 8);
    colours[i].Blue = static_cast<GifByteType>(image.palette[i]);
  }

  // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link. The mode
  // applies only when the file is created; an existing file keeps its own.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    *error = "cannot create " + path + ": " + strerror(errno);
    return false;
  }
  int status = 0;
  GifFileType* gif = EGifOpenFileHandle(fd, &status);
  if (gif == nullptr) {
    close(fd);
    unlink(path.c_str());
    *error = GifErrorString(status);
    return false;
  }
  ColorMapObject* map = GifMakeMapObject(1 << bits, colours);
  bool ok = map != nullptr;
  // Selects GIF89a. It has to precede the screen descriptor, since the version is written along
  // with it.
  EGifSetGifVersion(gif, true);
  // From here on each step runs only if the ones before it succeeded, so a failed map allocation
  // skips all the writing yet still reaches the clean-up.
  ok = ok && EGifPutScreenDesc(gif, image.width, image.height, bits, 0, map) == GIF_OK;
  ok = ok && EGifPutImageDesc(gif, 0, 0, image.width, image.height, false, nullptr) == GIF_OK;
  for (int y = 0; ok && y < image.height; ++y) {
    GifPixelType* row = const_cast<GifPixelType*>(image.indexes.data() +
                                                  static_cast<size_t>(y) * static_cast<size_t>(image.width));
    ok = EGifPutLine(gif, row, image.width) == GIF_OK;
  }
  // Read before the close below, which frees `gif`.
  if (!ok) *error = GifErrorString(gif->Error);
  GifFreeMapObject(map);
  // The close runs even after a failure, as it also closes the descriptor. Its own error is
  // reported only when nothing failed earlier, so the first cause is kept.
  if (EGifCloseFile(gif, &status) != GIF_OK && ok) {
    ok = false;
    *error = GifErrorString(status);
  }
  if (!ok) unlink(path.c_str());
  return ok;
}

}  // namespace imaging
