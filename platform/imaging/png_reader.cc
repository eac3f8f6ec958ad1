// PNG through libpng, with user limits on size and chunk memory. libpng
// reports errors by a long jump; the jumps land in the two functions below,
// which hold nothing with a destructor, so no C++ object is jumped over.
#include <png.h>

#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "platform/imaging/picture.h"
#include "platform/imaging/picture_canvas.h"

namespace imaging {
namespace {

// Largest memory one ancillary chunk may take, in bytes.
constexpr png_alloc_size_t kMaxChunkBytes = 8u << 20;
// Most ancillary chunks kept.
constexpr png_uint_32 kMaxCachedChunks = 1000;

// All a decode needs, plain data only (see the file comment).
struct PngJob {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at;
  png_structp png;
  png_infop info;
  char error[200];
  png_uint_32 width, height;
  int bit_depth, colour_type, channels, interlace;
  png_uint_32 x_ppm, y_ppm;
  png_bytepp rows;
  // 8-bit RGB without interlace or transparency: rows are read as they are
  // stored and widened to BGRA here, in one pass, instead of through
  // libpng's swap and filler steps.
  bool plain_rgb;
  png_bytep row_buffer;  // width * 3 bytes, for plain_rgb
};

void ReadData(png_structp png, png_bytep out, png_size_t length) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  if (length > job->size - job->at) png_error(png, "the data is truncated");
  std::memcpy(out, job->data + job->at, length);
  job->at += length;
}

void OnError(png_structp png, png_const_charp message) {
  auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
  std::snprintf(job->error, sizeof job->error, "%s", message);
  png_longjmp(png, 1);
}
void OnWarning(png_structp, png_const_charp) {}

// Reads the header and sets up the transforms to 8-bit BGRA. False on error.
bool ReadPngHeader(PngJob* job) {
  if (setjmp(png_jmpbuf(job->png))) return false;
  png_set_user_limits(job->png, kMaxPictureSide, kMaxPictureSide);
  png_set_chunk_malloc_max(job->png, kMaxChunkBytes);
  png_set_chunk_cache_max(job->png, kMaxCachedChunks);
  png_set_read_fn(job->png, job, ReadData);
  png_read_info(job->png, job->info);
  png_get_IHDR(job->png, job->info, &job->width, &job->height, &job->bit_depth, &job->colour_type,
               &job->interlace, nullptr, nullptr);
  job->channels = png_get_channels(job->png, job->info);
  int unit = 0;
  if (png_get_pHYs(job->png, job->info, &job->x_ppm, &job->y_ppm, &unit) && unit != PNG_RESOLUTION_METER) {
    job->x_ppm = job->y_ppm = 0;
  }
  job->plain_rgb = job->bit_depth == 8 && job->colour_type == PNG_COLOR_TYPE_RGB &&
                   job->interlace == PNG_INTERLACE_NONE && !png_get_valid(job->png, job->info, PNG_INFO_tRNS);
  if (!job->plain_rgb) {
    png_set_expand(job->png);
    png_set_strip_16(job->png);
    png_set_gray_to_rgb(job->png);
    png_set_bgr(job->png);
    png_set_filler(job->png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(job->png);
  }
  png_read_update_info(job->png, job->info);
  const png_size_t pixel_bytes = job->plain_rgb ? 3 : 4;
  if (png_get_rowbytes(job->png, job->info) != static_cast<png_size_t>(job->width) * pixel_bytes) {
    png_error(job->png, "unexpected row layout");
  }
  return true;
}

// Widens a row of R, G, B bytes to opaque BGRA words.
void WidenRgbRow(const png_byte* in, std::uint32_t* out, png_uint_32 width) {
  for (png_uint_32 x = 0; x < width; ++x, in += 3) {
    out[x] = 0xFF000000u | static_cast<std::uint32_t>(in[0]) << 16 | static_cast<std::uint32_t>(in[1]) << 8 |
             in[2];
  }
}

// Reads every row into job->rows. False on error.
bool ReadPngRows(PngJob* job) {
  if (setjmp(png_jmpbuf(job->png))) return false;
  if (job->plain_rgb) {
    for (png_uint_32 y = 0; y < job->height; ++y) {
      png_read_row(job->png, job->row_buffer, nullptr);
      WidenRgbRow(job->row_buffer, reinterpret_cast<std::uint32_t*>(job->rows[y]), job->width);
    }
  } else {
    png_read_image(job->png, job->rows);
  }
  png_read_end(job->png, nullptr);
  return true;
}

struct PngFree {
  PngJob* job;
  ~PngFree() { png_destroy_read_struct(&job->png, &job->info, nullptr); }
};

}  // namespace

bool ReadPngPicture(std::span<const std::uint8_t> bytes, Picture* picture, std::string* error) {
  PngJob job{};
  job.data = bytes.data();
  job.size = bytes.size();
  job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, OnError, OnWarning);
  if (!job.png) {
    *error = "Not enough memory for the picture.";
    return false;
  }
  PngFree free_job{&job};
  job.info = png_create_info_struct(job.png);
  auto fail = [&](const char* what) {
    *error = job.error[0] ? std::string(what) + " (" + job.error + ")." : std::string(what) + ".";
    return false;
  };
  if (!job.info) return fail("Not enough memory for the picture");
  if (!ReadPngHeader(&job)) return fail("The PNG picture cannot be read");
  const int source_bits = job.bit_depth * job.channels;
  std::unique_ptr<gdi::Dib> dib =
      NewPictureCanvas(job.width, job.height, DibBitsFor(source_bits), error, CanvasStart::kUnpainted);
  if (!dib) return false;
  // libpng writes B, G, R, A bytes: the Dib's native words on a
  // little-endian machine.
  static_assert(std::endian::native == std::endian::little);
  std::vector<png_bytep> rows(job.height);
  for (png_uint_32 y = 0; y < job.height; ++y) {
    rows[y] = reinterpret_cast<png_bytep>(PictureRow(*dib, static_cast<int>(y)));
  }
  job.rows = rows.data();
  std::vector<png_byte> row_buffer(job.plain_rgb ? static_cast<std::size_t>(job.width) * 3 : 0);
  job.row_buffer = row_buffer.data();
  if (!ReadPngRows(&job)) return fail("The PNG picture is damaged");
  const bool alpha =
      (job.colour_type & PNG_COLOR_MASK_ALPHA) || png_get_valid(job.png, job.info, PNG_INFO_tRNS);
  // Without alpha the filler made every word opaque already.
  for (png_uint_32 y = 0; alpha && y < job.height; ++y) {
    std::uint32_t* row = PictureRow(*dib, static_cast<int>(y));
    for (png_uint_32 x = 0; x < job.width; ++x) {
      const std::uint32_t v = row[x];
      const std::uint32_t a = v >> 24;
      if (a != 255) row[x] = PixelOverWhite((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF, a);
    }
  }
  FinishPictureCanvas(*dib);
  picture->dib = std::move(dib);
  picture->source_bits = source_bits;
  picture->x_ppi = job.x_ppm * 0.0254;
  picture->y_ppi = job.y_ppm * 0.0254;
  return true;
}

namespace {

std::unique_ptr<gdi::Dib> ReadPngDib(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  Picture picture;
  if (!ReadPictureFile(path, &bytes, &error) || !ReadPngPicture(bytes, &picture, &error)) return nullptr;
  return std::move(picture.dib);
}

[[maybe_unused]] const bool png_reader_installed = (InstallPngReader(), true);

}  // namespace

void InstallPngReader() { gdi::Dib::SetPngReader(&ReadPngDib); }

}  // namespace imaging
