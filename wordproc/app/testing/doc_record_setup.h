// A document record made as the shell makes one, for tests and benchmarks:
// a font list with a permanent default font of a face at 12 points, default
// palette rows, an A4 page and empty style lists; and the freeing of it with
// its world.
#ifndef WORDPROC_APP_TESTING_DOC_RECORD_SETUP_H_
#define WORDPROC_APP_TESTING_DOC_RECORD_SETUP_H_

#include <cstdint>
#include <cstring>

#include "core/memory.h"
#include "wordproc/app/doc_fonts.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/styles.h"
#include "wordproc/objects/colours.h"

namespace scrivane::testing {

// 0, or the first error. *record is set as soon as its block is had, so that
// FreeDocRecord frees whatever a failure left.
inline int32_t NewDocRecord(const char* face, DocRecord** record) {
  *record = nullptr;
  void* block = nullptr;
  if (const int32_t error = _MemNew(&block, sizeof(DocRecord)); error != 0) return error;
  std::memset(block, 0, sizeof(DocRecord));
  DocRecord* r = *record = static_cast<DocRecord*>(block);
  DocFontListInit(r);
  PaletteToPrefs(nullptr, r->prefs.palette);
  r->bullet_char = 0xB7;
  r->prefs.page_width = 595440;
  r->prefs.page_height = 843336;
  GFontSpec spec{};
  std::strncpy(spec.face, face, sizeof spec.face - 1);
  spec.size = 12000;
  spec.scale = 100 << 16;
  r->default_font = DocFontCreate(&spec, 0, r);
  if (r->default_font == nullptr) return -1;
  r->host.default_font = static_cast<uint8_t>(r->default_font->number);
  return StyleListInit(r);
}

inline void FreeDocRecord(DocRecord* record) {
  if (record == nullptr) return;
  DocWorldFree(&record->world);
  StyleListClear(&record->styles);
  StyleListClear(&record->working_styles);
  DocFontsFreeAll(record);
  if (record->para_change_request != nullptr) _MemFree(&record->para_change_request);
  void* block = record;
  _MemDelete(&block, sizeof(DocRecord));
}

}  // namespace scrivane::testing

#endif  // WORDPROC_APP_TESTING_DOC_RECORD_SETUP_H_
