#include "wordproc/app/styles.h"

#include <cstring>

#include "core/memory.h"
#include "wordproc/app/catalogue.h"
#include "wordproc/objects/colours.h"

namespace {

void* NewZeroed(uint32_t size) {
  void* block = nullptr;
  if (_MemNew(&block, size) != 0) return nullptr;
  std::memset(block, 0, size);
  return block;
}

void Release(void* block, uint32_t size) { _MemDelete(&block, size); }

void CopyText(char* out, size_t room, const char* text) {
  size_t n = ::strnlen(text, room - 1);
  std::memcpy(out, text, n);
  out[n] = '\0';
}

// Appends a tab stop; false when memory runs out.
bool AddTab(StyleEntry* entry, int32_t kind, int32_t position) {
  auto* tab = static_cast<StyleTab*>(NewZeroed(sizeof(StyleTab)));
  if (!tab) return false;
  tab->kind = kind;
  tab->position = position;
  SListAddBefore(tab, &entry->tabs.tail);
  return true;
}

// "Normal", from the document's default paragraph settings and font.
StyleEntry* NormalStyle(DocRecord* record) {
  auto* s = static_cast<StyleEntry*>(NewZeroed(sizeof(StyleEntry)));
  if (!s) return nullptr;
  SListNew(&s->tabs);
  std::memcpy(s->para_bytes, record->default_para_bytes, sizeof s->para_bytes);
  std::memcpy(s->spacing, record->default_style_bytes, sizeof s->spacing);
  std::memcpy(s->char_bytes, record->default_run_bytes, sizeof record->default_run_bytes);
  for (const DefaultTab& tab : record->default_tabs) {
    if (tab.position == 0) break;
    if (!AddTab(s, tab.kind, tab.position)) {
      StyleFree(s);
      return nullptr;
    }
  }
  DocWorld* world = record->world;
  s->char_bytes[kStyleTextColour] =
      static_cast<uint8_t>(ColourListIndexOf(DocColourList(world, kColourListPlain), 0));
  s->char_bytes[kStyleBackColour] =
      static_cast<uint8_t>(ColourListIndexOf(DocColourList(world, kColourListNone), kColourNone));
  CopyText(s->face, sizeof s->face, kStyleDefaultFace);
  s->size = kStyleDefaultSize;
  s->scales[0] = kStyleNormalWidth;
  GFont* font = nullptr;
  if (GFontNew(&font, nullptr, world) == 0 && font) {
    GFontMetrics m;
    GFontGetMetrics(font, &m);
    CopyText(s->face, sizeof s->face, m.spec.face);
    s->size = m.spec.size / 1000;
    s->font_value = m.spec.weight;
    s->scales[0] = static_cast<int16_t>(m.spec.scale >> 16);
    s->scales[1] = static_cast<int16_t>(m.spec.spacing >> 16);
    GFontDelete(&font);
  }
  s->number = 1;
  CopyText(s->name, sizeof s->name, scrivane::CoreMessageText(kMsgNormalStyle));
  s->based_on = 1;
  s->following = 1;
  s->third = 0;
  s->kind = kStyleAny;
  return s;
}

}  // namespace

int32_t StyleListInit(DocRecord* record) {
  if (!record->world) {
    SListNew(&record->styles);
    SListNew(&record->working_styles);
    SListNew(&record->import_styles);
    return 0;
  }
  if (!SListIsEmpty(&record->styles)) return 0;
  StyleEntry* normal = NormalStyle(record);
  if (!normal) return kErrOutOfMemory;
  SListAddBefore(normal, &record->styles.tail);
  return 0;
}

void StyleFree(StyleEntry* entry) {
  if (!entry) return;
  while (void* tab = SListRemHead(&entry->tabs)) Release(tab, sizeof(StyleTab));
  Release(entry, sizeof(StyleEntry));
}

void StyleListClear(SList* list) {
  while (void* entry = SListRemHead(list)) StyleFree(static_cast<StyleEntry*>(entry));
}

StyleEntry* StyleCopy(const StyleEntry* entry) {
  auto* copy = static_cast<StyleEntry*>(NewZeroed(sizeof(StyleEntry)));
  if (!copy) return nullptr;
  *copy = *entry;
  copy->node = {};
  SListNew(&copy->tabs);
  for (SListNode* n = SListFirst(&entry->tabs); n; n = SListNext(n)) {
    auto* tab = reinterpret_cast<StyleTab*>(n);
    if (!AddTab(copy, tab->kind, tab->position)) {
      StyleFree(copy);
      return nullptr;
    }
  }
  return copy;
}

int32_t StyleListCopy(SList* target, const SList* source) {
  StyleListClear(target);
  for (SListNode* n = SListFirst(source); n; n = SListNext(n)) {
    StyleEntry* copy = StyleCopy(reinterpret_cast<StyleEntry*>(n));
    if (!copy) {
      StyleListClear(target);
      return 0;
    }
    SListAddBefore(copy, &target->tail);
  }
  return 1;
}

void StyleFontSpec(const StyleEntry* entry, GFontSpec* spec) {
  std::memset(spec, 0, sizeof *spec);
  CopyText(spec->face, sizeof spec->face, entry->face);
  spec->size = entry->size * 1000;
  spec->scale = static_cast<int32_t>(entry->scales[0]) << 16;
}
