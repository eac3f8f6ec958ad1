/*
 * Turns the records of one graphic into a GIF by way of two files on disk. A collector writes the
 * records to a temporary file whose name it claims at the start; finishing closes that file, has
 * the export library write a TIFF beside it and hands the TIFF to the imaging kit. Whichever way
 * the export ends, the intermediate files are removed and only the GIF's path goes back to the
 * caller. The library handle, its entry point and the load count are shared by all collectors of
 * the process.
 */
#include "webtool/pagekeep/bitmap_export.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "addons/tiffexport/ktiffx.h"
#include "platform/cairn/cairn_loader.h"
#include "platform/imaging/imaging_kit.h"
#include "webtool/pagekeep/listen_server.h"

namespace pagekeep {

namespace {

// The export library, loaded the first time a graphic is complete.
void* export_module = nullptr;
ExportTIFFEntry export_entry = nullptr;
int library_loads = 0;

// The flags of the export: convert and keep the bitmap's own size.
constexpr uint32_t kExportFlags = 3;

}  // namespace

int export_library_loads() { return library_loads; }

int convert_image_file(const char* source, const char* destination) {
  if (source == nullptr || destination == nullptr) return 1;
  const imaging::PictureFormat source_format = imaging::KitFormatByName(source);
  const imaging::PictureFormat destination_format = imaging::KitFormatByName(destination);
  if (source_format == imaging::PictureFormat::kUnknown ||
      destination_format == imaging::PictureFormat::kUnknown) {
    return 1;
  }
  std::string error;
  imaging::KitSource picture;
  if (!picture.Open(source, source_format, &error)) return 1;
  imaging::KitImage image;
  picture.ReadHeader(&image);
  uint32_t needed = 0;
  // The header alone decides whether the destination can hold the picture's depth, so an
  // unsuitable pair is refused before the pixel data is read. An 8-bit picture needs
  // kKitWrites8Bit among the destination's flags.
  switch (image.bits_per_pixel) {
    case 1:
      needed = imaging::kKitWrites1Bit;
      break;
    case 4:
      needed = imaging::kKitWrites4Bit;
      break;
    case 8:
      needed = imaging::kKitWrites8Bit;
      break;
    case 24:
      needed = imaging::kKitWrites24Bit;
      break;
    // Other depths are written when the format writes true colour.
    default:
      needed = imaging::kKitWrites24Bit;
      break;
  }
  if ((imaging::KitFormatFlags(destination_format) & needed) == 0) return 1;
  if (!picture.ReadPaletteAndData(&image, &error)) return 1;
  picture.Close();
  // GIF is the one format written here; a destination of another format gives 1 even when its
  // flags allow the depth.
  if (destination_format != imaging::PictureFormat::kGif) return 1;
  return imaging::KitWriteGif(destination, image, &error) ? 0 : 1;
}

GraphicCollector::~GraphicCollector() { Abandon(); }

bool GraphicCollector::Start(const char* directory, const uint8_t* record, uint32_t length) {
  Abandon();
  std::optional<std::string> name = temp_file_name(directory, "CD");
  if (!name) return false;
  // temp_file_name claimed the name by creating the file: open that one, never
  // through a link.
  const int fd = open(name->c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    unlink(name->c_str());
    return false;
  }
  file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    close(fd);
    unlink(name->c_str());
    return false;
  }
  cd_path_ = *name;
  static const uint8_t kLead[2] = {1, 0};
  // The first record gets no pad even when its length is odd. A short write drops the file, so
  // collecting() then returns false.
  if (fwrite(kLead, 1, 2, file_) != 2 || fwrite(record, 1, length, file_) != length) Abandon();
  return collecting();
}

void GraphicCollector::Append(const uint8_t* record, uint32_t length) {
  if (file_ == nullptr) return;
  static const uint8_t kPad = 0;
  if (fwrite(record, 1, length, file_) != length || ((length & 1) != 0 && fwrite(&kPad, 1, 1, file_) != 1)) {
    Abandon();
  }
}

void GraphicCollector::Abandon() {
  if (file_ != nullptr) fclose(file_);
  file_ = nullptr;
  if (!cd_path_.empty()) unlink(cd_path_.c_str());
  cd_path_.clear();
}

bool GraphicCollector::Close() {
  // A closed collector keeps its path, so closing it again, as Finish does after a caller's own
  // Close, returns true. One that never started or was abandoned has no path and returns false.
  if (file_ == nullptr) return !cd_path_.empty();
  const bool written = fclose(file_) == 0;
  file_ = nullptr;
  if (!written) Abandon();
  return written;
}

int GraphicCollector::Finish(std::string* gif) {
  if (!Close()) return 2;
  // The entry is stored only after a good load, so a failed load is tried again with the next
  // graphic.
  if (export_entry == nullptr) {
    void* entry = nullptr;
    if (CairnLibraryLoad(CAIRN_LIBRARY_TIFF_EXPORT, nullptr, &export_module, &entry) != 0 ||
        entry == nullptr) {
      export_module = nullptr;
      Abandon();
      return 1;
    }
    export_entry = reinterpret_cast<ExportTIFFEntry>(entry);
    ++library_loads;
  }
  const std::string tiff = cd_path_ + ".TIF";
  *gif = cd_path_ + ".GIF";
  uint8_t reserved[64] = {};
  const uint16_t status = export_entry(cd_path_.c_str(), kExportFlags, nullptr, reserved, tiff.c_str());
  int result = 0;
  if (status != 0) {
    result = 2;
  } else {
    convert_image_file(tiff.c_str(), gif->c_str());
  }
  unlink(tiff.c_str());
  // Clears the path as well, which leaves the collector ready for another Start.
  Abandon();
  return result;
}

}  // namespace pagekeep
