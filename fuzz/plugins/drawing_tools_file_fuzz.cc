// Feeds arbitrary bytes to the object file reader with the drawing tools'
// shapes and border styles registered, as the program has them after
// loading the plug-in. Every shape loaded is then drawn into a small image,
// hit tested, asked for its text flow and saved again, so that whatever
// values a file holds must draw, hit and save to something defined. The
// pages are a small host of their own (a right master and up to kMaxPages
// pages); a leak, a read outside the input or a crash is a finding.
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/gdraw.h"
#include "core/host_services.h"
#include "core/object_file.h"
#include "core/objects.h"
#include "core/registry.h"
#include "core/variables.h"
#include "platform/gdi/dc.h"
#include "platform/plugins/drawing_tools/shape.h"
#include "wordproc/app/byte_file.h"
#include "wordproc/app/host_service.h"
#include "wordproc/app/tag_context.h"
#include "wordproc/app/tag_file.h"
#include "wordproc/objects/attribute_types.h"

namespace {

constexpr int kMaxPages = 16;

struct Pages {
  KROPage master;
  std::vector<KROPage*> pages;
};
Pages* g_pages = nullptr;

KROPage* NewPage() {
  auto* page = new KROPage;
  SListNew(&page->objects);
  SListNew(&page->selected);
  return page;
}

intptr_t Host(void* target, int32_t operation, intptr_t a, intptr_t b, ...) {
  va_list args;
  va_start(args, b);
  intptr_t answer = 0;
  if (operation == 10 && target == g_pages) {
    if (b == kro::kPagesCount) {
      *reinterpret_cast<int32_t*>(a) = static_cast<int32_t>(g_pages->pages.size());
    } else if (b == kro::kPagesRecord) {
      auto* slot = reinterpret_cast<intptr_t*>(a);
      intptr_t n = *slot;
      *slot = n == -1 || n == 65535 ? reinterpret_cast<intptr_t>(&g_pages->master)
              : n >= 0 && n < static_cast<intptr_t>(g_pages->pages.size())
                  ? reinterpret_cast<intptr_t>(g_pages->pages[static_cast<size_t>(n)])
                  : 0;
    } else if (b == 4) {
      *reinterpret_cast<int32_t*>(a) = -1;
    } else if (b == 5) {
      *reinterpret_cast<GRect*>(a) = GRect{18000, 9000, 0, 0};
    } else {
      answer = 1;
    }
  } else if (operation == 5 && target == g_pages) {
    auto* o = reinterpret_cast<Object*>(a);
    auto number = static_cast<int32_t>(b & 0xFFFF);
    KROPage* page = &g_pages->master;
    if (!(number & 0x8000)) {
      if (number >= kMaxPages) {
        answer = 1;
      } else {
        while (static_cast<int32_t>(g_pages->pages.size()) <= number) g_pages->pages.push_back(NewPage());
        page = g_pages->pages[static_cast<size_t>(number)];
      }
    }
    if (!answer) {
      o->page = static_cast<uint16_t>(number & 0x8000 ? 65535 : number);
      SListAddAfter(&o->node, &page->objects);
      ObjectGetPosition(o, &o->bounds);
      GRect bounds = o->bounds;
      answer = drawing_tools::ShapeMsgFunc(o, KROMsgSetPosition, &bounds, 1);
    }
  } else {
    answer = scrivane::HostServiceV(target, operation, a, b, args);
  }
  va_end(args);
  return answer;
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

void SaveAgain(Pages* pages) {
  scrivane::MemoryByteFile file;
  TagFile handle;
  if (scrivane::TagFileBeginWrite(&handle, &file, nullptr) != scrivane::kTagOk) return;
  KROSaveFile(pages, 0, &handle);
  scrivane::TagFileEndWrite(&handle);
}

bool Start() {
  if (GroupTypesRegister() != 0) return false;
  if (DrawingToolsRegister() != 0) return false;
  KROSetVariable(KROV_HOSTSERVICE, reinterpret_cast<intptr_t>(&Host));
  return Image() != nullptr;
}

void FreeObjects(KROPage* page) {
  while (auto* o = static_cast<Object*>(SListRemHead(&page->objects))) ObjectDelete(&o);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = Start();
  if (!started) std::abort();
  if (size > 1 << 16) return 0;
  Pages pages;
  SListNew(&pages.master.objects);
  SListNew(&pages.master.selected);
  pages.pages.push_back(NewPage());
  g_pages = &pages;

  scrivane::MemoryByteFile file(std::span<const uint8_t>(data, size));
  scrivane::TagContext top;
  if (scrivane::TagOpenRead(&file, &top, nullptr) == scrivane::kTagOk &&
      scrivane::TagReadChunkHeader(&top) == scrivane::kTagForm) {
    TagFile handle;
    scrivane::TagFileBeginRead(&handle, &file, &top, nullptr);
    int32_t type = 0, form_size = 0;
    if (TagFormOpen(&handle, &type, &form_size) == 0 && type == static_cast<int32_t>(kObjectFileForm)) {
      KROLoadFile(&pages, &handle);
      TagFormClose(&handle);
    }
  }
  Exercise(&pages.master);
  for (KROPage* page : pages.pages) Exercise(page);
  SaveAgain(&pages);

  FreeObjects(&pages.master);
  for (KROPage* page : pages.pages) {
    FreeObjects(page);
    delete page;
  }
  g_pages = nullptr;
  return 0;
}
