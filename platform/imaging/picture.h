// Picture import: the readers of the picture formats a document can place
// (BMP, GIF, TIFF, PNG and JPEG), each turning a file's bytes into a
// gdi::Dib. Picture files are outside input: every reader checks its counts,
// offsets and palette indexes, refuses oversized pictures before allocating
// any pixel, and fails on truncated data. Transparent parts show white.
#ifndef PLATFORM_IMAGING_PICTURE_H_
#define PLATFORM_IMAGING_PICTURE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/gdi/bitmap.h"

namespace imaging {

// Largest picture file read, in bytes.
constexpr std::uint64_t kMaxPictureFileBytes = 256ull << 20;
// Largest side of a picture, in pixels.
constexpr int kMaxPictureSide = 32767;
// Largest picture, in pixels.
constexpr std::uint64_t kMaxPicturePixels = 64ull << 20;

// The formats, numbered as they are tagged in stored pictures.
enum class PictureFormat : std::uint8_t {
  kUnknown = 0,
  kBmp = 1,
  kGif = 2,
  kTiff = 3,
  kPng = 4,
  kJpeg = 5,
};

// A decoded picture. The Dib's bits_per_pixel is the nearest Dib depth to
// the file's own; `source_bits` is the file's bits per pixel as stored.
// A resolution of 0 means the file gives none.
struct Picture {
  std::unique_ptr<gdi::Dib> dib;
  int source_bits = 0;
  double x_ppi = 0;
  double y_ppi = 0;
};

// The format the bytes start like; kUnknown when none.
PictureFormat DetectPictureFormat(std::span<const std::uint8_t> bytes);

// Decodes a picture of any known format. False with `*error` set (and
// `*picture` untouched) on failure.
bool ReadPicture(std::span<const std::uint8_t> bytes, Picture* picture, std::string* error);

// The readers of each format, for callers that know the format already.
bool ReadBmp(std::span<const std::uint8_t> bytes, Picture* picture, std::string* error);
bool ReadGif(std::span<const std::uint8_t> bytes, Picture* picture, std::string* error);
bool ReadTiff(std::span<const std::uint8_t> bytes, Picture* picture, std::string* error);
bool ReadPngPicture(std::span<const std::uint8_t> bytes, Picture* picture, std::string* error);
bool ReadJpeg(std::span<const std::uint8_t> bytes, Picture* picture, std::string* error);

// Reads a picture file's bytes: only a regular file (opened without
// blocking, checked after opening), at most kMaxPictureFileBytes. False with
// `*error` set otherwise.
bool ReadPictureFile(const std::string& path, std::vector<std::uint8_t>* bytes, std::string* error);

// Makes gdi::Dib::ReadPng read through ReadPngPicture (from a regular file,
// as ReadPictureFile). Done once when this reader is linked in; callable again.
void InstallPngReader();

}  // namespace imaging

#endif  // PLATFORM_IMAGING_PICTURE_H_
