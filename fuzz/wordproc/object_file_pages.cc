/*
 * Answers the object reader's page requests from a list of pages in memory and loads one chunk
 * file into it. InstallPagesHost makes Host the program's host service and must run before a load.
 * A ScopedPages then makes its own pages current through g_pages, and Load passes those same pages
 * to the reader as the target. Host answers page operations for that target and passes other calls
 * on to the normal service. Since the current pages are one global, only one ScopedPages may live
 * at a time.
 */
#include "fuzz/wordproc/object_file_pages.h"

#include <cstdarg>
#include <span>

#include "core/host_services.h"
#include "core/object_file.h"
#include "core/variables.h"
#include "wordproc/app/byte_file.h"
#include "wordproc/app/host_service.h"
#include "wordproc/app/tag_context.h"
#include "wordproc/app/tag_file.h"

namespace fuzz {
namespace {

Pages* g_pages = nullptr;
int g_max_pages = 0;
intptr_t (*g_placed)(Object*) = nullptr;

KROPage* NewPage() {
  auto* page = new KROPage;
  SListNew(&page->objects);
  SListNew(&page->selected);
  return page;
}

// Takes each object off the list before deleting it, so the list never points at a freed object.
void FreeObjects(KROPage* page) {
  while (auto* o = static_cast<Object*>(SListRemHead(&page->objects))) ObjectDelete(&o);
}

intptr_t Host(void* target, int32_t operation, intptr_t a, intptr_t b, ...) {
  va_list args;
  va_start(args, b);
  intptr_t answer = 0;
  if (operation == 10 && target == g_pages) {
    if (b == kro::kPagesCount) {
      *reinterpret_cast<int32_t*>(a) = static_cast<int32_t>(g_pages->pages.size());
    } else if (b == kro::kPagesRecord) {
      // The slot carries a page number in and a page address out. Both -1 and 65535 mean the
      // master; a number outside the list gives 0. With two pages, 1 finds the second and 2 gives
      // 0.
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
    // Only the low 16 bits of b count, and bit 15 selects the master, so numbered pages run up to
    // 32767 before the bound applies.
    if (!(number & 0x8000)) {
      // Tested before the list grows, or one large number would make thousands of pages. With a
      // bound of 64, 63 is the last one accepted. Missing pages in between are made too.
      if (number >= g_max_pages) {
        answer = 1;
      } else {
        while (static_cast<int32_t>(g_pages->pages.size()) <= number) g_pages->pages.push_back(NewPage());
        page = g_pages->pages[static_cast<size_t>(number)];
      }
    }
    if (!answer) {
      o->page = static_cast<uint16_t>(number & 0x8000 ? 65535 : number);
      // Linked before placed is called, so the object is freed with its page even when placed
      // answers with an error.
      SListAddAfter(&o->node, &page->objects);
      ObjectGetPosition(o, &o->bounds);
      if (g_placed) answer = g_placed(o);
    }
  } else {
    answer = scrivane::HostServiceV(target, operation, a, b, args);
  }
  va_end(args);
  return answer;
}

}  // namespace

void InstallPagesHost(int max_pages, intptr_t (*placed)(Object*)) {
  g_max_pages = max_pages;
  g_placed = placed;
  KROSetVariable(KROV_HOSTSERVICE, reinterpret_cast<intptr_t>(&Host));
}

ScopedPages::ScopedPages() {
  SListNew(&pages_.master.objects);
  SListNew(&pages_.master.selected);
  // Page 0 exists from the start, so the page count is never 0.
  pages_.pages.push_back(NewPage());
  g_pages = &pages_;
}

ScopedPages::~ScopedPages() {
  FreeObjects(&pages_.master);
  for (KROPage* page : pages_.pages) {
    FreeObjects(page);
    delete page;
  }
  g_pages = nullptr;
}

void ScopedPages::Load(const uint8_t* data, size_t size) {
  scrivane::MemoryByteFile file(std::span<const uint8_t>(data, size));
  scrivane::TagContext top;
  if (scrivane::TagOpenRead(&file, &top, nullptr) != scrivane::kTagOk ||
      scrivane::TagReadChunkHeader(&top) != scrivane::kTagForm)
    return;
  TagFile handle;
  scrivane::TagFileBeginRead(&handle, &file, &top, nullptr);
  int32_t type = 0, form_size = 0;
  if (TagFormOpen(&handle, &type, &form_size) == 0 && type == static_cast<int32_t>(kObjectFileForm)) {
    // The result is not needed: objects placed before a failed load stay on their pages, and the
    // destructor frees them.
    KROLoadFile(&pages_, &handle);
    TagFormClose(&handle);
  }
}

}  // namespace fuzz
