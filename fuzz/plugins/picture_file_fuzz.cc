// Feeds arbitrary bytes to the object file reader with the picture type
// registered beside the drawing tools, as the program has them after
// loading both plug-ins. Every object loaded is then drawn into a small
// image, hit tested and saved again, so that whatever a stored picture
// holds (its record, its embedded file) must decode, draw and save to
// something defined. A leak, a read outside the input or a crash is a
// finding.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/gdraw.h"
#include "core/object_file.h"
#include "core/objects.h"
#include "core/registry.h"
#include "fuzz/wordproc/object_file_pages.h"
#include "platform/gdi/dc.h"
#include "platform/plugins/drawing_tools/shape.h"
#include "platform/plugins/picture/picture.h"
#include "wordproc/app/byte_file.h"
#include "wordproc/app/tag_file.h"
#include "wordproc/objects/attribute_types.h"

namespace {

constexpr int kMaxPages = 16;

intptr_t Place(Object* o) {
  GRect bounds = o->bounds;
  return o->def->msgfunc(o, KROMsgSetPosition, &bounds, 1);
}

std::unique_ptr<gdi::Dc>& Image() {
  static std::unique_ptr<gdi::Dc> image = gdi::Dc::CreateImage(160, 160);
  return image;
}

// Draws, hit tests and asks for the text flow of every shape of a page.
void Exercise(KROPage* page) {
  GInfo g;
  std::memset(&g, 0, sizeof g);
  g.dc = Image().get();
  g.pixel_x = g.pixel_y = 3000;  // a whole page in the small image
  g.clip_right = g.clip_bottom = 159;
  g.reserved1 = 1;
  g.draw_mode = kGDrawModeCopy;
  g.dash = kGDashSolid;
  GSetPenThickness(&g, 1);
  for (SListNode* n = SListFirst(&page->objects); n; n = SListNext(n)) {
    auto* o = reinterpret_cast<Object*>(n);
    if (o->def->msgfunc != &picture::PictureMsgFunc) continue;
    KRODrawRecord record{&g, o->bounds, 0};
    for (intptr_t sub : {0, 2, 4}) picture::PictureMsgFunc(o, KROMsgDraw, &record, sub);
    KROHitRecord hit{o->bounds.left + 100, o->bounds.top + 100, 750, 750, 0, 0, 0, 0, 0};
    picture::PictureMsgFunc(o, KROMsgHitTest, &hit, 0);
    // A resize with the proportions kept.
    GRect r{o->bounds.left, o->bounds.top,
            o->bounds.right < (1 << 29) ? o->bounds.right + 5000 : o->bounds.right, o->bounds.bottom};
    picture::PictureMsgFunc(o, KROMsgSetPosition, &r, 0);
  }
}

void SaveAgain(fuzz::Pages* pages) {
  scrivane::MemoryByteFile file;
  TagFile handle;
  if (scrivane::TagFileBeginWrite(&handle, &file, nullptr) != scrivane::kTagOk) return;
  KROSaveFile(pages, 0, &handle);
  scrivane::TagFileEndWrite(&handle);
}

bool Start() {
  if (GroupTypesRegister() != 0) return false;
  if (DrawingToolsRegister() != 0) return false;
  if (PictureRegister() != 0) return false;
  fuzz::InstallPagesHost(kMaxPages, &Place);
  return Image() != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = Start();
  if (!started) std::abort();
  if (size > 1 << 16) return 0;
  fuzz::ScopedPages pages;
  pages.Load(data, size);
  Exercise(&pages.pages().master);
  for (KROPage* page : pages.pages().pages) Exercise(page);
  SaveAgain(&pages.pages());
  return 0;
}
