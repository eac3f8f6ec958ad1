/*
 * Builds and empties string lists in which a node and its text are two separate memory blocks.
 * StringListAppend makes a node through StringNodeNew and links it at the tail, so list order is
 * call order, and SListFreeNodes gives back both blocks node by node.
 */
#include "wordproc/dialogs/string_list.h"

#include <strings.h>

#include <cstring>

#include "core/memory.h"

namespace scrivane {

StringNode* StringNodeNew(const char* text) {
  if (!text) text = "";
  void* node = nullptr;
  if (_MemNew(&node, sizeof(StringNode)) != 0 || !node) return nullptr;
  const size_t length = std::strlen(text);
  void* copy = nullptr;
  if (_MemAlloc(&copy, static_cast<uint32_t>(length + 1)) != 0 || !copy) {
    // The node is not linked anywhere yet, so it would be lost if a failed text copy did not
    // release it here.
    _MemDelete(&node, sizeof(StringNode));
    return nullptr;
  }
  std::memcpy(copy, text, length + 1);
  auto* n = static_cast<StringNode*>(node);
  n->text = static_cast<char*>(copy);
  return n;
}

StringNode* StringListAppend(SList* list, const char* text) {
  if (!list) return nullptr;
  StringNode* node = StringNodeNew(text);
  if (node) SListAddBefore(node, &list->tail);
  return node;
}

const char* StringListItem(DocRecord*, SList* list, int32_t index) {
  if (!list || index < 0) return nullptr;
  auto* node = static_cast<StringNode*>(SListFindNumber(list, index));
  return node ? node->text : nullptr;
}

void SListFreeNodes(SList* list) {
  // A list that never went through SListNew has a null head and is left alone.
  if (!list || !list->head) return;
  while (auto* node = static_cast<StringNode*>(SListRemHead(list))) {
    if (node->text) {
      void* text = node->text;
      _MemFree(&text);
    }
    void* block = node;
    _MemDelete(&block, sizeof(StringNode));
  }
}

int32_t StringNodeCompareNoCase(SList*, void* existing, void* added) {
  const char* a = existing ? static_cast<StringNode*>(existing)->text : nullptr;
  const char* b = added ? static_cast<StringNode*>(added)->text : nullptr;
  return strcasecmp(a ? a : "", b ? b : "");
}

}  // namespace scrivane
