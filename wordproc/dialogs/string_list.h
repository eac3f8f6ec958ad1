// Lists of string nodes: the name, word and suggestion lists the dialogs
// fill from the document's records and free with their blocks.
#ifndef WORDPROC_DIALOGS_STRING_LIST_H_
#define WORDPROC_DIALOGS_STRING_LIST_H_

#include <cstdint>

#include "core/slist.h"

struct DocRecord;

namespace scrivane {

// A node of a string list. The text is its own size-prefixed block
// (_MemAlloc); records that extend the node keep these two fields first.
typedef struct StringNode {
  SListNode node;
  char* text;
} StringNode;

// A new node holding a copy of text, not linked; null when memory runs out.
StringNode* StringNodeNew(const char* text);
// Appends a copy of text to the list: the node, or null without memory.
StringNode* StringListAppend(SList* list, const char* text);
// The text of the node at the zero-based index, or null past the end (and
// for a negative index).
const char* StringListItem(DocRecord* doc, SList* list, int32_t index);
// Unlinks and frees every node and its text; the list stays usable, empty.
void SListFreeNodes(SList* list);
// The case-blind comparison of two nodes' texts (the compare function of
// SListAddSort for sorted word lists).
int32_t StringNodeCompareNoCase(SList* list, void* existing, void* added);

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_STRING_LIST_H_
