/*
 * Finds which of three style lists holds an entry and spreads an edit of it to the styles based on
 * it, through a callback and then a pass over the marks.
 */
#include "wordproc/dialogs/style_marks.h"

namespace scrivane {

SList* StyleListHolding(DocRecord* doc, const StyleEntry* entry) {
  if (!doc || !entry) return nullptr;
  for (SList* list : {&doc->styles, &doc->working_styles, &doc->import_styles}) {
    if (!list->head) continue;
    for (SListNode* n = SListFirst(list); n; n = SListNext(n))
      if (reinterpret_cast<const StyleEntry*>(n) == entry) return list;
  }
  return nullptr;
}

void StyleChangePassOn(DocRecord* doc, StyleEntry* entry, const StyleEntry& old,
                       const std::function<void(StyleEntry*, const StyleEntry*, StyleEntry*)>& inherit) {
  entry->mark = kStyleMarkChanged;
  SList* list = StyleListHolding(doc, entry);
  if (!list) return;
  for (SListNode* n = SListFirst(list); n; n = SListNext(n)) {
    auto* e = reinterpret_cast<StyleEntry*>(n);
    if (e != entry && e->based_on == entry->number) inherit(entry, &old, e);
  }
  // This needs a loop of its own: StyleInherit skips styles by their visited mark, so turning
  // marks back during the first loop would let it visit a style twice.
  for (SListNode* n = SListFirst(list); n; n = SListNext(n)) {
    auto* e = reinterpret_cast<StyleEntry*>(n);
    if (e->mark == kStyleMarkVisited) e->mark = kStyleMarkChanged;
  }
}

}  // namespace scrivane
