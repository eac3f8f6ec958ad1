// The document's paragraph and character styles: the list helpers, the
// "Normal" style every document starts with, and applying a style
// (wordproc/doc/style_records.h holds the entries themselves).
#ifndef WORDPROC_APP_STYLES_H_
#define WORDPROC_APP_STYLES_H_

#include <cstdint>

#include "core/gfont.h"
#include "core/slist.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/doc/style_records.h"

// Without a world, makes the record's style lists empty; once the record has
// its world, adds "Normal" (number 1) when the list is empty. 0, or 2 when
// memory runs out (the list stays empty).
int32_t StyleListInit(DocRecord* record);
// Frees the entry's tab stops and the entry (which must be unlinked).
void StyleFree(StyleEntry* entry);
// Unlinks and frees every entry.
void StyleListClear(SList* list);
// A copy with every field and its own tab list; null when memory runs out.
StyleEntry* StyleCopy(const StyleEntry* entry);
// Empties target and appends copies of the source's entries in order: 1, or
// 0 when a copy failed (target then empty).
int32_t StyleListCopy(SList* target, const SList* source);
// The font description of a style's face and size: the 60-byte face keeps at
// most 31 characters and the NUL.
void StyleFontSpec(const StyleEntry* entry, GFontSpec* spec);

// Appends to the working list a copy of source numbered `number` (based on
// and following it too) named "New Style #" and the first free number from
// number - 1 on. The new entry, or null when memory runs out.
StyleEntry* StyleUniqueName(DocRecord* record, const StyleEntry* source, int32_t number);
// The style box's rows: the list's entries and "No Style".
int32_t StyleCount(DocRecord* record);
// The row text of `index` (at most kStyleRowBytes with the NUL; "+" added
// when the caret's paragraph deviates from the style) and 1 when that row is
// the current one.
int32_t StyleDisplayName(int32_t index, char* text, DocRecord* record);
// StyleApply on the record's world.
int32_t StyleApplyByIndex(int32_t index, int32_t mode, DocRecord* record);
// Applies the row `index` to the caret's paragraph or every selected one.
int32_t StyleApply(DocWorld* world, int32_t index, int32_t mode);

#endif  // WORDPROC_APP_STYLES_H_
