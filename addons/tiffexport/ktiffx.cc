// The exported entries of libktiffx.so and the reporting of their statuses.
#include "addons/tiffexport/ktiffx.h"

#include <unistd.h>

#include <atomic>
#include <string>

#include "addons/tiffexport/bitmap_state.h"
#include "addons/tiffexport/tiff_writer.h"
#include "platform/cairn/cairn_composite.h"
#include "platform/cairn/cairn_file.h"
#include "platform/cairn/cairn_file_rename.h"
#include "platform/cairn/cairn_hooks.h"
#include "platform/cairn/cairn_status.h"
#include "platform/export.h"

namespace tiffx {
namespace {

// Statuses of these blocks are texts of a resource module, else the
// library's own.
constexpr uint16_t kTextBlockMask = 0x3F00;
constexpr uint16_t kTextBlockExport = 0x1E00;
constexpr uint16_t kTextBlockImport = 0x1D00;
constexpr uint16_t kMaxStatusText = 255;
constexpr const char* kFileType = "TIFF";

struct StatusText {
  uint16_t status;
  const char* text;
};

// The library's own texts.
constexpr StatusText kTexts[] = {
    {TIFFX_ERR_NO_BITMAP, "Document does not contain Bitmap"},
    {TIFFX_ERR_UNSUPPORTED_DEPTH,
     "Bitmap depth is not supported: only 1, 8 and 16 bits per pixel are exported"},
    {TIFFX_ERR_TOO_LARGE, "Bitmap is too large for a TIFF file"},
};

const char* OwnText(uint16_t status) {
  for (const StatusText& t : kTexts) {
    if (t.status == status) return t.text;
  }
  return nullptr;
}

// Hands the text of a failure to the core's error-text hook and marks the
// status reported.
uint16_t Report(uint16_t status, void* resource_module) {
  status &= static_cast<uint16_t>(~TIFFX_STATUS_REPORTED);
  char text[kMaxStatusText + 1] = "";
  uint16_t block = status & kTextBlockMask;
  if (block == kTextBlockExport || block == kTextBlockImport) {
    if (resource_module) CairnMessageLoad(resource_module, status, text, sizeof text);
    if (!text[0]) {
      if (const char* own = OwnText(status)) CairnTextFormat(text, sizeof text, "%s", own);
    }
  }
  if (!text[0]) CairnTextFormat(text, sizeof text, "#%d:%d", status >> 8, status & 0xFF);
  status |= TIFFX_STATUS_REPORTED;
  if (auto hook = reinterpret_cast<CairnErrorTextHook>(CairnHookGet(CAIRN_HOOK_ERROR_TEXT))) hook(text, 0);
  return status;
}

// Reads the records of the CD file at `source` and writes its bitmap (or the
// image file it holds) to `output`.
uint16_t ExportBitmap(const char* source, CairnFileHandle output) {
  CairnFileHandle file;
  uint16_t status = CairnFileOpen(source, CAIRN_FILE_READ, &file);
  if (status) return status;
  {
    BitmapState state(output);
    status = CairnCompositeFileEnum(file, &LoadCDRecs, &state);
    if (status == CAIRN_NOERROR) {
      status = TIFFX_ERR_NO_BITMAP;  // the records ended before a bitmap was whole
    } else if (status == TIFFX_STOP_COMPLETE) {
      status = state.header_seen() ? TiffWrite(state, output) : CAIRN_NOERROR;
    }
  }
  CairnFileClose(file);
  return status;
}

// A name beside `output` for the file the TIFF is written to before it
// replaces `output`.
std::string TempPathBeside(const char* output) {
  static std::atomic<unsigned> counter{0};
  return std::string(output) + "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
}

}  // namespace
}  // namespace tiffx

KRO_EXPORT uint16_t LoadCDRecs(const void* record, uint16_t signature, uint32_t length, void* context) {
  if (!record || !context) return CAIRN_ERR_BAD_ARGUMENT;
  return static_cast<tiffx::BitmapState*>(context)->OnRecord(static_cast<const uint8_t*>(record), signature,
                                                             length);
}

KRO_EXPORT uint16_t ExportTIFF(const char* source, uint32_t flags, void* resource_module, void* /*reserved*/,
                               const char* output) {
  if (!source || !output || !*output) return CAIRN_ERR_BAD_ARGUMENT;
  CairnFileHandle existing;
  uint16_t status = CairnFileOpen(output, CAIRN_FILE_READWRITE, &existing);
  if (status == CAIRN_NOERROR) {
    if (flags & TIFFX_FLAG_KEEP_POSITION) {
      uint32_t position;
      if (CairnFileTell(existing, &position) == CAIRN_NOERROR) CairnFileSeek(existing, position);
    }
    CairnFileClose(existing);
  } else if (status != CAIRN_ERR_NO_SUCH_FILE) {
    return status;
  }

  std::string temp = tiffx::TempPathBeside(output);
  CairnFileHandle file;
  status = CairnFileCreate(temp.c_str(), tiffx::kFileType, &file);
  if (status) return status;
  status = tiffx::ExportBitmap(source, file);
  uint16_t closed = CairnFileClose(file);
  if (!status) status = closed;
  if (!status) status = CairnFileRename(temp.c_str(), output);
  if (status) {
    CairnFileDelete(temp.c_str());
    status = tiffx::Report(status, resource_module);
  }
  return status;
}
