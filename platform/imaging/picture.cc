/*
 * Loads a picture file into memory and hands its bytes to the reader that matches their first few
 * bytes. The file's name plays no part in that choice. ReadPictureFile and ReadPicture are
 * separate steps, so bytes from elsewhere can be decoded the same way.
 */
#include "platform/imaging/picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace imaging {

PictureFormat DetectPictureFormat(std::span<const std::uint8_t> bytes) {
  // The length is passed in because the TIFF signatures contain a zero byte, where a string
  // comparison would stop.
  auto starts = [&](const char* magic, std::size_t n) {
    return bytes.size() >= n && std::memcmp(bytes.data(), magic, n) == 0;
  };
  if (starts("BM", 2)) return PictureFormat::kBmp;
  if (starts("GIF87a", 6) || starts("GIF89a", 6)) return PictureFormat::kGif;
  if (starts("II*\0", 4) || starts("MM\0*", 4)) return PictureFormat::kTiff;
  if (starts("\x89PNG\r\n\x1a\n", 8)) return PictureFormat::kPng;
  if (starts("\xFF\xD8\xFF", 3)) return PictureFormat::kJpeg;
  return PictureFormat::kUnknown;
}

bool ReadPicture(std::span<const std::uint8_t> bytes, Picture* picture, std::string* error) {
  switch (DetectPictureFormat(bytes)) {
    case PictureFormat::kBmp:
      return ReadBmp(bytes, picture, error);
    case PictureFormat::kGif:
      return ReadGif(bytes, picture, error);
    case PictureFormat::kTiff:
      return ReadTiff(bytes, picture, error);
    case PictureFormat::kPng:
      return ReadPngPicture(bytes, picture, error);
    case PictureFormat::kJpeg:
      return ReadJpeg(bytes, picture, error);
    case PictureFormat::kUnknown:
      break;
  }
  *error = "The file is not a picture of a known format.";
  return false;
}

bool ReadPictureFile(const std::string& path, std::vector<std::uint8_t>* bytes, std::string* error) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang before the file type could be
  // checked.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *error = "The picture file cannot be opened.";
    return false;
  }
  struct stat st;
  // Asks about the open descriptor, not the path, so the file checked is the file read even if the
  // path is replaced meanwhile.
  bool ok = fstat(fd, &st) == 0;
  if (!ok || !S_ISREG(st.st_mode)) {
    *error = "The picture is not a regular file.";
  } else if (static_cast<std::uint64_t>(st.st_size) > kMaxPictureFileBytes) {
    *error = "The picture file is too large.";
    ok = false;
  } else {
    std::vector<std::uint8_t> data(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    // One read may return less than asked. An interrupted call is repeated; end of file or another
    // error stops the loop and leaves `done` short, as when the file shrinks meanwhile.
    while (done < data.size()) {
      const ssize_t n = read(fd, data.data() + done, data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    if (done != data.size()) {
      *error = "The picture file cannot be read.";
      ok = false;
    } else {
      *bytes = std::move(data);
    }
  }
  close(fd);
  // A non-regular file leaves `ok` true, so the type is tested again here. If fstat failed, `ok`
  // is false and `st` is not read.
  return ok && S_ISREG(st.st_mode);
}

}  // namespace imaging
