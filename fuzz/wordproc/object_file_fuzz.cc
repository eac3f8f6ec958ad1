// Feeds arbitrary bytes to the object file reader as a chunk file whose top
// FORM is the 'KROD' group. The chunk operations go through the program's
// host service; the pages are the small page host the object file targets
// share (a right master and up to kMaxPages pages, appended as objects are
// placed), so that the reader's checks of counts, slots, links and page
// numbers are what is exercised. Every object loaded is freed again; a leak or a read outside
// the input is a finding.
#include <cstdint>
#include <cstdlib>

#include "core/builtin_types.h"
#include "core/objects.h"
#include "core/registry.h"
#include "fuzz/wordproc/object_file_pages.h"
#include "wordproc/objects/attribute_types.h"
#include "wordproc/objects/colours.h"

namespace {

constexpr uint32_t kShape = KROFourCC("SHAP");
constexpr uint32_t kDrawing = KROFourCC("DRAW");
constexpr int kMaxPages = 64;

bool Start() {
  if (GroupTypesRegister() != 0) return false;
  static const uint32_t kSlots[] = {
      kAttrMeasure,   kGroupPosition, kAttrMeasure,   kGroupPosition, kAttrMeasure,
      kGroupPosition, kAttrMeasure,   kGroupPosition, kAttrRepel,     kGroupPosition,
      kAttrColour,    kGroupPosition, kAttrString,    kGroupPosition, 0};
  static const uint32_t kDrawingSlots[] = {kAttrMeasure,
                                           kGroupPosition,
                                           kAttrMeasure,
                                           kGroupPosition,
                                           kAttrMeasure,
                                           kGroupPosition,
                                           kAttrMeasure,
                                           kGroupPosition,
                                           kAttrColour,
                                           kGroupPosition,
                                           0};
  if (KRORegister(KRORegObject, TagData{kShape}, KRORegName, reinterpret_cast<TagData>("Shape"),
                  KRORegDepends, reinterpret_cast<TagData>(kSlots), KRORegDataSize, TagData{8}, KRORegObject,
                  TagData{kDrawing}, KRORegName, reinterpret_cast<TagData>("Drawing"), KRORegDepends,
                  reinterpret_cast<TagData>(kDrawingSlots), TagEnd) != 0)
    return false;
  fuzz::InstallPagesHost(kMaxPages);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = Start();
  if (!started) std::abort();
  if (size > 1 << 16) return 0;
  fuzz::ScopedPages pages;
  pages.Load(data, size);
  return 0;
}
