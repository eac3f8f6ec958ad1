// Feeds arbitrary bytes to the object file reader as a chunk file whose top
// FORM is the 'KROD' group. The chunk operations go through the program's
// host service; the pages are a small host of their own here (a right master
// and up to kMaxPages pages, appended as objects are placed), so that the
// reader's checks of counts, slots, links and page numbers are what is
// exercised. Every object loaded is freed again; a leak or a read outside
// the input is a finding.
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/builtin_types.h"
#include "core/host_services.h"
#include "core/object_file.h"
#include "core/objects.h"
#include "core/registry.h"
#include "core/variables.h"
#include "wordproc/app/byte_file.h"
#include "wordproc/app/host_service.h"
#include "wordproc/app/tag_context.h"
#include "wordproc/app/tag_file.h"
#include "wordproc/objects/attribute_types.h"
#include "wordproc/objects/colours.h"

namespace {

constexpr uint32_t kShape = KROFourCC("SHAP");
constexpr uint32_t kDrawing = KROFourCC("DRAW");
constexpr int kMaxPages = 64;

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
    }
  } else {
    answer = scrivane::HostServiceV(target, operation, a, b, args);
  }
  va_end(args);
  return answer;
}

void FreeObjects(KROPage* page) {
  while (auto* o = static_cast<Object*>(SListRemHead(&page->objects))) ObjectDelete(&o);
}

bool Start() {
  if (GroupTypesRegister() != 0) return false;
  static const uint32_t kSlots[] = {kAttrMeasure, kGroupPosition, kAttrMeasure, kGroupPosition, kAttrMeasure,
                                    kGroupPosition, kAttrMeasure, kGroupPosition, kAttrRepel, kGroupPosition,
                                    kAttrColour, kGroupPosition, kAttrString, kGroupPosition, 0};
  static const uint32_t kDrawingSlots[] = {kAttrMeasure, kGroupPosition, kAttrMeasure, kGroupPosition, kAttrMeasure,
                                           kGroupPosition, kAttrMeasure, kGroupPosition, kAttrColour, kGroupPosition, 0};
  if (KRORegister(KRORegObject, TagData{kShape}, KRORegName, reinterpret_cast<TagData>("Shape"), KRORegDepends,
                  reinterpret_cast<TagData>(kSlots), KRORegDataSize, TagData{8}, KRORegObject, TagData{kDrawing},
                  KRORegName, reinterpret_cast<TagData>("Drawing"), KRORegDepends,
                  reinterpret_cast<TagData>(kDrawingSlots), TagEnd) != 0)
    return false;
  KROSetVariable(KROV_HOSTSERVICE, reinterpret_cast<intptr_t>(&Host));
  return true;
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

  FreeObjects(&pages.master);
  for (KROPage* page : pages.pages) {
    FreeObjects(page);
    delete page;
  }
  g_pages = nullptr;
  return 0;
}
