// Setting a picture from a file's bytes: decoding, keeping the bytes, the
// link's file name and the summary ("name, 640 × 480 pixels, 24 bits").
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/builtin_types.h"
#include "core/error_state.h"
#include "core/gattr.h"
#include "core/memory.h"
#include "core/objects.h"
#include "platform/imaging/picture.h"
#include "platform/plugins/common/plugin_io.h"
#include "platform/plugins/picture/picture.h"

namespace picture {
namespace {

constexpr int32_t kUnreadable = 1;
// The multiplication sign in the system's single-byte text.
constexpr char kTimes[] = "\xD7";

KROFileLink* Link(const Object* o) {
  Attribute* a = plugins::SlotAttribute(o, kLinkSlot);
  return a && a->def->datasize >= sizeof(KROFileLink) ? reinterpret_cast<KROFileLink*>(a->value) : nullptr;
}

// Replaces a size-prefixed core text with a copy of `text`; 0 or 2.
int32_t ReplaceText(char** slot, const char* text) {
  void* block = nullptr;
  const size_t n = std::strlen(text);
  if (int32_t err = _MemAlloc(&block, static_cast<uint32_t>(n + 1))) return err;
  std::memcpy(block, text, n + 1);
  if (*slot) {
    void* old = *slot;
    _MemFree(&old);
  }
  *slot = static_cast<char*>(block);
  return 0;
}

std::string BaseName(const char* path) {
  if (!path || !*path) return "Picture";
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// A resolution x 100. Files that count per metre (BMP, PNG) give 144 ppi as
// 5669 per metre, 143.99 ppi: near a whole number, the whole number holds.
int32_t PpiX100(double ppi) {
  if (!(ppi > 0) || ppi > 1e6) return 0;
  const double whole = std::round(ppi);
  return static_cast<int32_t>((std::fabs(ppi - whole) < 0.05 ? whole : ppi) * 100 + 0.5);
}

}  // namespace

int32_t PictureSetFile(Object* o, std::span<const uint8_t> bytes, const char* path) {
  KROFileLink* link = Link(o);
  if (!link) return ErrGen(kUnreadable, "The object has no file link");
  imaging::Picture decoded;
  std::string error;
  if (!imaging::ReadPicture(bytes, &decoded, &error)) return ErrGen(kUnreadable, "%s", error.c_str());

  GPicture* bitmap = nullptr;
  if (int32_t err = GBitmapNew(&bitmap)) return err;
  void* block = nullptr;
  if (!bytes.empty()) {
    if (int32_t err = _MemAlloc(&block, static_cast<uint32_t>(bytes.size()))) {
      GBitmapDelete(&bitmap);
      return err;
    }
    std::memcpy(block, bytes.data(), bytes.size());
  }
  if (path) {
    if (int32_t err = ReplaceText(&link->path, path)) {
      GBitmapDelete(&bitmap);
      if (block) _MemFree(&block);
      return err;
    }
  }
  const int width = decoded.dib->width(), height = decoded.dib->height();
  bitmap->handle = decoded.dib.release();
  if (link->picture) GBitmapDelete(&link->picture);
  link->picture = bitmap;

  PictureData* d = Data(o);
  if (d->bytes) {
    void* old = d->bytes;
    _MemFree(&old);
  }
  d->bytes = static_cast<uint8_t*>(block);
  d->size = static_cast<uint32_t>(bytes.size());
  d->format = static_cast<int32_t>(imaging::DetectPictureFormat(bytes));
  d->x_ppi_x100 = PpiX100(decoded.x_ppi);
  d->y_ppi_x100 = PpiX100(decoded.y_ppi);
  d->bits = decoded.source_bits;

  char summary[512];
  std::snprintf(summary, sizeof summary, "%s, %d %s %d pixels, %d bits", BaseName(link->path).c_str(), width,
                kTimes, height, decoded.source_bits);
  if (Attribute* a = plugins::SlotAttribute(o, kSummarySlot)) StringMsgFunc(a, KROMsgSetText, summary, 0);
  return 0;
}

int32_t PictureReadFile(Object* o, const char* path) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!path || !imaging::ReadPictureFile(path, &bytes, &error)) {
    return ErrGen(kUnreadable, "%s", path ? error.c_str() : "No picture file is named");
  }
  // The link's own path is kept as it is written (a copy would free it).
  KROFileLink* link = Link(o);
  return PictureSetFile(o, bytes, link && link->path == path ? nullptr : path);
}

int32_t PictureReadLink(Object* o, void* document) {
  KROFileLink* link = Link(o);
  if (!link || !link->path || !*link->path) return ErrGen(kUnreadable, "No picture file is named");
  std::string path = link->path;
  if (path[0] != '/') {
    // A name relative to the document: never to wherever the program runs.
    char folder[4096];
    if (ObjectDocumentFolder(document, folder, sizeof folder) != 0) {
      return ErrGen(kUnreadable, "The picture %s is named from a document folder that is not known",
                    link->path);
    }
    path = std::string(folder) + "/" + path;
  }
  std::vector<uint8_t> bytes;
  std::string error;
  if (!imaging::ReadPictureFile(path, &bytes, &error)) return ErrGen(kUnreadable, "%s", error.c_str());
  return PictureSetFile(o, bytes, nullptr);
}

}  // namespace picture
