// Feeds arbitrary bytes to the object file reader with the drawing tools'
// shapes, text effects and border styles registered, as the program has them
// after loading the plug-in. Every shape loaded is then drawn into a small
// image (text effects in the fonts of a document record),
// hit tested, asked for its text flow and saved again, so that whatever
// values a file holds must draw, hit and save to something defined. The
// pages are the object file targets' small page host (a right master and up
// to kMaxPages pages); a leak, a read outside the input or a crash is a finding.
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
#include "wordproc/app/byte_file.h"
#include "wordproc/app/tag_file.h"
#include "wordproc/app/testing/doc_record_setup.h"
#include "platform/plugins/drawing_tools/text_effect.h"
#include "wordproc/objects/attribute_types.h"

namespace {

constexpr int kMaxPages = 16;

intptr_t Place(Object* o) {
  GRect bounds = o->bounds;
  return o->def->msgfunc(o, KROMsgSetPosition, &bounds, 1);
}

// A world whose first word leads to a document record's fonts, for drawing
// text effects.
struct FontWorld {
  DocRecord* record = nullptr;
};
FontWorld& Fonts() {
  static FontWorld world;
  return world;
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
    if (o->def->msgfunc == &drawing_tools::TextEffectMsgFunc) {
      g.world = &Fonts();
      KRODrawRecord record{&g, o->bounds, 0};
      for (intptr_t sub : {0, 2, 4}) drawing_tools::TextEffectMsgFunc(o, KROMsgDraw, &record, sub);
      g.world = nullptr;
      KROHitRecord hit{o->bounds.left + 100, o->bounds.top + 100, 750, 750, 0, 0, 0, 0, 0};
      drawing_tools::TextEffectMsgFunc(o, KROMsgHitTest, &hit, 0);
      continue;
    }
    if (o->def->msgfunc != &drawing_tools::ShapeMsgFunc) continue;
    KRODrawRecord record{&g, o->bounds, 0};
    for (intptr_t sub : {0, 2, 4, 6}) drawing_tools::ShapeMsgFunc(o, KROMsgDraw, &record, sub);
    KROHitRecord hit{o->bounds.left + 100, o->bounds.top + 100, 750, 750, 0, 0, 0, 0, 0};
    drawing_tools::ShapeMsgFunc(o, KROMsgHitTest, &hit, 0);
    GRect band = o->bounds;
    drawing_tools::ShapeMsgFunc(o, KROMsgHitTest, &band, 1);
    for (intptr_t side : {1, 2}) {
      GRect span{-100000, o->bounds.top, 1000000, o->bounds.top + 14000};
      drawing_tools::ShapeMsgFunc(o, KROMsgRepelSpan, &span, side);
    }
    KROPointRecord ends{};
    drawing_tools::ShapeMsgFunc(o, KROMsgBounds, &ends, 2);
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
  if (scrivane::testing::NewDocRecord("Arial", &Fonts().record) != 0) return false;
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
