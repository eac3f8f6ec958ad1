// Passing a style's format change on to the styles based on it, through
// every generation: a derived style's field that equalled the base's old
// value takes the new one. Each style is visited once (mark 10), so a cycle
// of based-on references ends; afterwards every visited style is marked
// changed (1).
#ifndef WORDPROC_DIALOGS_STYLE_MARKS_H_
#define WORDPROC_DIALOGS_STYLE_MARKS_H_

#include <functional>

#include "core/slist.h"
#include "wordproc/doc/style_records.h"

namespace scrivane {

inline constexpr int32_t kStyleMarkChanged = 1;
inline constexpr int32_t kStyleMarkVisited = 10;

// The document list that holds the entry (the style list, the working list
// of the Style Sheets dialog or the import list), or null.
SList* StyleListHolding(DocRecord* doc, const StyleEntry* entry);

// Fields: a type with Same(a, b, field), Take(to, from, field) and kCount.
template <class Fields>
void StyleInherit(DocRecord* doc, StyleEntry* base, const StyleEntry* old_base, StyleEntry* derived) {
  const StyleEntry copy = *derived;
  for (int f = 0; f < Fields::kCount; ++f)
    if (Fields::Same(*derived, *old_base, f)) Fields::Take(*derived, *base, f);
  derived->mark = kStyleMarkVisited;
  SList* list = StyleListHolding(doc, derived);
  if (!list) return;
  for (SListNode* n = SListFirst(list); n; n = SListNext(n)) {
    auto* e = reinterpret_cast<StyleEntry*>(n);
    if (e == derived || e->based_on != derived->number || e->mark == kStyleMarkVisited) continue;
    StyleInherit<Fields>(doc, derived, &copy, e);
  }
}

// Marks the edited entry changed, hands every other style based on it to
// inherit (new base, old base, derived), then marks the visited ones changed.
void StyleChangePassOn(DocRecord* doc, StyleEntry* entry, const StyleEntry& old,
                       const std::function<void(StyleEntry*, const StyleEntry*, StyleEntry*)>& inherit);

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_STYLE_MARKS_H_
