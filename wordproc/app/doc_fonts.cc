/*
 * Keeps one document's list of shared font entries and offers it to the host record through
 * callbacks. A request first looks for an equal entry and raises its use count; failing that, a
 * new entry gets a number and goes to the end of the list. Release, purge and teardown all end in
 * DocFontFree, which lowers numbered_fonts for each numbered entry it frees, so the count stays in
 * step with the list. DocFontListInit has to run before the other functions walk the list.
 */
#include "wordproc/app/doc_fonts.h"

#include <strings.h>

#include <cstring>

#include "core/memory.h"

namespace {

DocRecord* RecordOf(GHostRecord* host) { return DocRecordOfHost(host); }

// The comparison stops at the size of the face field, so a name that fills the field without a
// terminating zero is not read past its end.
bool SameFace(const char* a, const char* b) { return ::strncasecmp(a, b, sizeof(GFontSpec::face)) == 0; }

// Compares addresses only and does not look into font, so DocFontNumber can be asked about an
// entry that is not in this list.
bool InList(DocRecord* record, const GFont* font) {
  for (SListNode* n = SListFirst(&record->fonts); n; n = SListNext(n))
    if (reinterpret_cast<GFont*>(n) == font) return true;
  return false;
}

}  // namespace

void DocFontListInit(DocRecord* record) {
  SListNew(&record->fonts);
  record->numbered_fonts = 0;
  record->host.font_create = &DocFontAdd;
  record->host.font_release = &DocFontRelease;
  record->host.font_find = &DocFontFind;
  record->host.font_number = &DocFontNumber;
}

GFont* DocFontMatch(const GFontSpec* spec, DocRecord* record) {
  for (SListNode* n = SListFirst(&record->fonts); n; n = SListNext(n)) {
    auto* f = reinterpret_cast<GFont*>(n);
    if (SameFace(f->spec.face, spec->face) && f->spec.size == spec->size && f->spec.angle == spec->angle &&
        f->spec.spacing == spec->spacing && f->spec.scale == spec->scale) {
      return f;
    }
  }
  return nullptr;
}

GFont* DocFontAdd(const GFontSpec* spec, int32_t wanted, GHostRecord* host) {
  DocRecord* record = RecordOf(host);
  // Matching comes before the limit check, so a full list can still share the entries it has.
  if (GFont* f = DocFontMatch(spec, record)) {
    ++f->use_count;
    return f;
  }
  if (record->numbered_fonts >= kFontNumberedLimit) return nullptr;
  GFont* f = DocFontCreate(spec, wanted, record);
  // DocFontCreate makes permanent entries; this flag is what lets DocFontRelease and DocFontsPurge
  // free the entry later.
  if (f) f->deletable = 1;
  return f;
}

GFont* DocFontCreate(const GFontSpec* spec, int32_t wanted, DocRecord* record) {
  int32_t number = wanted == 0 ? 1 : wanted;
  if (record->numbered_fonts >= kFontNumberedLimit) return nullptr;
  const bool numbered = spec->angle == 0;
  if (numbered && (number < 1 || number > kFontNumberMax)) return nullptr;
  // The next higher free number, an angled font's too (it then goes
  // unnumbered); the search never wraps.
  while (DocFontFind(number, &record->host)) {
    if (number == kFontNumberMax) return nullptr;
    ++number;
  }
  void* block = nullptr;
  if (_MemNew(&block, sizeof(GFont)) != 0) return nullptr;
  std::memset(block, 0, sizeof(GFont));
  auto* f = static_cast<GFont*>(block);
  f->host = &record->host;
  f->use_count = 1;
  f->deletable = 0;
  // Number 0 marks an unnumbered entry. DocFontFind refuses 0, so such an entry is found by its
  // description, not by number.
  f->number = numbered ? static_cast<uint16_t>(number) : 0;
  f->spec = *spec;
  SListAddBefore(f, &record->fonts.tail);
  if (numbered) ++record->numbered_fonts;
  return f;
}

GFont* DocFontFind(int32_t number, GHostRecord* host) {
  if (number < 1 || number > kFontNumberMax) return nullptr;
  for (SListNode* n = SListFirst(&RecordOf(host)->fonts); n; n = SListNext(n)) {
    auto* f = reinterpret_cast<GFont*>(n);
    if ((f->number & 0xFF) == number) return f;
  }
  return nullptr;
}

GFont* DocFontRef(int32_t number, DocRecord* record) { return DocFontFind(number, &record->host); }

int32_t DocFontNumber(GFont* font, GHostRecord* host) {
  return font && InList(RecordOf(host), font) ? font->number : 0;
}

void DocFontAddRef(GFont* font) { ++font->use_count; }

void DocFontRelease(GFont* font, GHostRecord* host) {
  if (!font) return;
  // A permanent entry stays listed with a count of 0 and can be shared again by DocFontAdd.
  if (--font->use_count <= 0 && font->deletable) DocFontRemove(font, RecordOf(host));
}

void DocFontRemove(GFont* font, DocRecord* record) {
  SListRemove(font);
  DocFontFree(font, record);
}

void DocFontFree(GFont* font, DocRecord* record) {
  if (font->number) --record->numbered_fonts;
  GFontDropCache(font);
  void* block = font;
  _MemDelete(&block, sizeof(GFont));
}

void DocFontsRefresh(DocRecord* record) {
  for (SListNode* n = SListFirst(&record->fonts); n; n = SListNext(n))
    GFontDropCache(reinterpret_cast<GFont*>(n));
}

void DocFontsPurge(DocRecord* record) {
  SListNode* n = SListFirst(&record->fonts);
  while (n) {
    // The successor is read first because DocFontRemove frees the node that holds the link.
    SListNode* next = SListNext(n);
    auto* f = reinterpret_cast<GFont*>(n);
    if (f->use_count <= 0 && f->deletable) DocFontRemove(f, record);
    n = next;
  }
}

void DocFontsFreeAll(DocRecord* record) {
  while (void* n = SListRemHead(&record->fonts)) DocFontFree(static_cast<GFont*>(n), record);
  record->default_font = nullptr;
}

void DocFontGetMetrics(void*, GFont* font, int32_t* size, int32_t* line_height, int32_t* ascent) {
  GFontMetrics m;
  GFontGetMetrics(font, &m);
  *size = font->spec.size;
  *line_height = m.line_height;
  *ascent = m.ascent;
}
