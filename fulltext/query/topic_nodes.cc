#include "fulltext/query/topic_nodes.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "fulltext/query/kb_registry.h"
#include "fulltext/query/topic_state.h"
#include "fulltext/runtime/engine_types.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"

namespace {

constexpr int kWalkLimit = 0x7FFF;

int GetValue(Gsv* gsv, uint32_t handle, int attribute, int32_t* value) {
  *value = 0;
  if (handle == 0) return -2;
  Kb* kb = KbOfHandle(gsv, handle);
  if (kb == nullptr || kb->ops.GetValue == nullptr) return -2;
  return kb->ops.GetValue(gsv, kb, handle, attribute, value) == 0 ? 0 : -2;
}

bool Blank(char c) { return c == ' ' || c == '\t'; }

// The list text of In: the value alone, or "(a, b, c)".
std::string ListText(const char* const* values, int count) {
  if (count == 1) return values[0] != nullptr ? values[0] : "";
  std::string text = "(";
  for (int i = 0; i < count; i++) {
    if (i > 0) text += ", ";
    if (values[i] != nullptr) text += values[i];
  }
  return text + ")";
}

bool IsIn(OpCode op) { return (op & 0xFF) == kOpRowIn; }

}  // namespace

int32_t TpcNodeGet(Gsv* gsv, uint32_t handle, int attribute) {
  int32_t v = 0;
  GetValue(gsv, handle, attribute, &v);
  return v;
}

const char* TpcNodeGetText(Gsv* gsv, uint32_t handle, int attribute) {
  Kb* kb = KbOfHandle(gsv, handle);
  if (kb == nullptr || kb->ops.GetText == nullptr) return nullptr;
  const int next = (kb->ring_index + 1) % 4;
  KbTextRingEntry& entry = kb->ring[next];
  if (entry.text != nullptr) {
    kb->ops.FreeText(gsv, kb, entry.handle, entry.attribute, entry.text);
    entry.text = nullptr;
  }
  char* text = nullptr;
  int32_t length = 0;
  if (kb->ops.GetText(gsv, kb, handle, attribute, &text, &length) != 0 || text == nullptr) return nullptr;
  entry = KbTextRingEntry{handle, attribute, text};
  kb->ring_index = next;
  return text;
}

int TpcNodeGetRaw(Gsv* gsv, uint32_t handle, int attribute, char** text, int32_t* length) {
  *text = nullptr;
  *length = 0;
  Kb* kb = KbOfHandle(gsv, handle);
  if (kb == nullptr || kb->ops.GetText == nullptr) return -2;
  return kb->ops.GetText(gsv, kb, handle, attribute, text, length);
}

int TpcNodeFreeText(Gsv* gsv, uint32_t handle, int attribute, char* text) {
  Kb* kb = KbOfHandle(gsv, handle);
  if (kb == nullptr || kb->ops.FreeText == nullptr) return -2;
  return kb->ops.FreeText(gsv, kb, handle, attribute, text);
}

int TpcWritableCheck(Gsv* gsv, Kb* kb, uint32_t handle) {
  if (kb != nullptr && (kb->flags & kKbWritable) != 0) return 0;
  if (handle == 0 && kb != nullptr) handle = kb->slot.handle_base;
  return TpcError(gsv, handle, kMsgTpcNotWritable, 1, nullptr);
}

int TpcNodeSet(Gsv* gsv, uint32_t handle, int attribute, int32_t value) {
  Kb* kb = KbOfHandle(gsv, handle);
  if (kb == nullptr) return -2;
  if (TpcWritableCheck(gsv, kb, handle) != 0) return kMsgTpcNotWritable;
  return kb->ops.SetValue(gsv, kb, handle, attribute, value);
}

int TpcNodeSetText(Gsv* gsv, uint32_t handle, int attribute, const char* text, int32_t length) {
  Kb* kb = KbOfHandle(gsv, handle);
  if (kb == nullptr) return -2;
  if (TpcWritableCheck(gsv, kb, handle) != 0) return kMsgTpcNotWritable;
  return kb->ops.SetText(gsv, kb, handle, attribute, text, length);
}

const char* TpcRefText(Gsv* gsv, uint32_t handle, int use_name) {
  KbRegistry* r = KbRegistryGet(gsv, true);
  static thread_local char fallback[32];
  char* buffer = fallback;
  if (r != nullptr) {
    r->ref_toggle ^= 1;
    buffer = r->ref_text[r->ref_toggle];
  }
  const bool link = (handle & kTpcLinkBit) != 0;
  if (use_name != 0 && !link && r != nullptr && r->ref_busy == 0) {
    r->ref_busy = 1;
    char* name = nullptr;
    int32_t length = 0;
    const int status = TpcNodeGetRaw(gsv, handle, kTpcName, &name, &length);
    r->ref_busy = 0;
    if (status == 0 && name != nullptr) {
      const bool named = name[0] != 0;
      if (named) std::snprintf(buffer, 32, "%s", name);
      TpcNodeFreeText(gsv, handle, kTpcName, name);
      if (named) return buffer;
    }
  }
  std::snprintf(buffer, 32, link ? "[Link:  0x%lX]" : "[Topic: 0x%lX]", static_cast<unsigned long>(handle));
  return buffer;
}

int TpcError(Gsv* gsv, uint32_t handle, int number, int use_name, const char* argument) {
  KbRegistry* r = KbRegistryGet(gsv, false);
  // While a name is fetched for a reference text, errors go back unposted.
  if (r != nullptr && r->ref_busy != 0) return number;
  const std::string ref = TpcRefText(gsv, handle, use_name);
  MSG_push(gsv, kMsgError, number, ref.c_str(), argument != nullptr ? argument : "");
  return number;
}

int TpcReadOnlyError(Gsv* gsv, uint32_t handle) { return TpcError(gsv, handle, kMsgTpcBaseRow, 1, nullptr); }

int TpcParentCount(Gsv* gsv, TpcNodeId node) {
  int count = 0;
  int32_t link = TpcNodeGet(gsv, node, kTpcFirstParent);
  while (link != 0 && count < kWalkLimit) {
    count++;
    link = TpcNodeGet(gsv, static_cast<uint32_t>(link), kTpcLinkNextParent);
  }
  return count;
}

TpcLinkId TpcNthChildLink(Gsv* gsv, TpcNodeId node, int n) {
  int32_t link = TpcNodeGet(gsv, node, kTpcFirstChild);
  int32_t last = 0;
  for (int i = 0; link != 0 && i < kWalkLimit; i++) {
    if (i == n) return static_cast<TpcLinkId>(link);
    last = link;
    link = TpcNodeGet(gsv, static_cast<uint32_t>(link), kTpcLinkNextChild);
  }
  return n < 0 ? static_cast<TpcLinkId>(last) : 0;
}

int TpcIsBelow(Gsv* gsv, TpcNodeId a, TpcNodeId b) {
  if (a == b) return 0;
  int32_t link = TpcNodeGet(gsv, b, kTpcFirstChild);
  for (int i = 0; link != 0 && i < kWalkLimit; i++) {
    const TpcNodeId child = static_cast<TpcNodeId>(TpcNodeGet(gsv, static_cast<uint32_t>(link), kTpcLinkChild));
    if (child != 0 && TpcIsBelow(gsv, a, child) == 0) return 0;
    link = TpcNodeGet(gsv, static_cast<uint32_t>(link), kTpcLinkNextChild);
  }
  return -2;
}

int TpcNodeIsEmptyCombiner(Gsv* gsv, TpcNodeId node) {
  const OpCode op = static_cast<OpCode>(TpcNodeGet(gsv, node, kTpcOperator));
  const int cls = OpClass(gsv, op);
  return (cls == kOpClassCombiner || cls == kOpClassProximity) && TpcNodeGet(gsv, node, kTpcFirstChild) == 0 ? 1
                                                                                                          : 0;
}

int TpcNodeFreeIfUnused(Gsv* gsv, TpcNodeId node) {
  if (node == 0) return -2;
  if (TpcNodeGet(gsv, node, kTpcFirstParent) != 0) return 0;
  const char* name = TpcNodeGetText(gsv, node, kTpcName);
  if (name != nullptr && name[0] != 0) return 0;
  return TpcNodeFree(gsv, node, 1);
}

int TpcNodeFree(Gsv* gsv, TpcNodeId node, int depth) {
  Kb* kb = KbOfHandle(gsv, node);
  if (kb == nullptr) return -2;
  if (TpcWritableCheck(gsv, kb, node) != 0) return -2;
  if (TpcNodeTouch(gsv, kb, node, kTpcDeleted, nullptr) != 0) return -2;
  return kb->ops.NodeDelete(gsv, kb, node, depth) == 0 ? 0 : -2;
}

int TpcRelNodeNew(Gsv* gsv, Kb* kb, TpcNodeId* node, const char* name, const char* field, OpCode op,
                  const char* value) {
  *node = 0;
  if (OpClass(gsv, op) != kOpClassRelational || kb == nullptr || field == nullptr) return -2;
  if (TpcWritableCheck(gsv, kb, 0) != 0) return -2;
  TpcNodeId n = 0;
  if (kb->ops.NodeCreate(gsv, kb, &n, name != nullptr && name[0] != 0 ? name : nullptr, op) != 0) return -2;
  const std::string text = std::string(field) + " " + (value != nullptr ? value : "");
  int status = kb->ops.SetText(gsv, kb, n, kTpcText, text.c_str(), static_cast<int32_t>(text.size() + 1));
  if (status == 0 && (field[0] == '$' || field[0] == '#')) status = kb->ops.SetValue(gsv, kb, n, kTpcSerial, -1);
  if (status == 0) status = TpcNodeTouch(gsv, kb, n, kTpcCreated, nullptr);
  if (status != 0) {
    kb->ops.NodeDelete(gsv, kb, n, 0);
    return -2;
  }
  *node = n;
  return 0;
}

int TpcListNodeNew(Gsv* gsv, Kb* kb, TpcNodeId* node, const char* name, OpCode op, const char* const* values,
                   int count) {
  *node = 0;
  if (!IsIn(op) || kb == nullptr || count <= 0) return -2;
  if (TpcWritableCheck(gsv, kb, 0) != 0) return -2;
  TpcNodeId n = 0;
  if (kb->ops.NodeCreate(gsv, kb, &n, name != nullptr && name[0] != 0 ? name : nullptr, op) != 0) return -2;
  const std::string text = ListText(values, count);
  int status = kb->ops.SetValue(gsv, kb, n, kTpcSerial, -1);
  if (status == 0) status = kb->ops.SetText(gsv, kb, n, kTpcText, text.c_str(), static_cast<int32_t>(text.size() + 1));
  if (status == 0) status = TpcNodeTouch(gsv, kb, n, kTpcCreated, nullptr);
  if (status != 0) {
    kb->ops.NodeDelete(gsv, kb, n, 0);
    return -2;
  }
  *node = n;
  return 0;
}

int TpcListSplit(Gsv* gsv, const char* text, char*** values, int* count) {
  *values = nullptr;
  *count = 0;
  if (text == nullptr) return -2;
  while (Blank(*text)) text++;
  int n = 1;
  const bool list = *text == '(';
  if (list) {
    for (const char* p = text + 1; *p != 0; p++) n += *p == ',' ? 1 : 0;
    text++;
  }
  const size_t length = std::strlen(text);
  // One block: the pointer array, then the copy of the text.
  auto* block = static_cast<char*>(
      HEAP_alloc_huge(gsv, gsv->heap, sizeof(char*) * static_cast<size_t>(n) + length + 1, kColourDefault));
  if (block == nullptr) return -2;
  char** out = reinterpret_cast<char**>(block);
  char* copy = block + sizeof(char*) * static_cast<size_t>(n);
  std::memcpy(copy, text, length + 1);
  char* p = copy;
  for (int i = 0; i < n; i++) {
    while (Blank(*p)) p++;
    out[i] = p;
    char* end = p;
    while (*end != 0 && *end != ',' && *end != ')') end++;
    const bool more = *end != 0;
    *end = 0;
    for (char* b = p; *b != 0; b++) {
      if (Blank(*b)) {
        *b = 0;  // a blank ends the value
        break;
      }
    }
    p = more ? end + 1 : end;
  }
  *values = out;
  *count = n;
  return 0;
}

int TpcNodeGetList(Gsv* gsv, TpcNodeId node, char*** values, int* count) {
  *values = nullptr;
  *count = 0;
  const char* text = TpcNodeGetText(gsv, node, kTpcText);
  if (text == nullptr) return -2;
  return TpcListSplit(gsv, text, values, count);
}

void TpcListFree(Gsv* gsv, char** values, int count) {
  if (count <= 0 || values == nullptr) return;
  HEAP_free_huge(gsv, gsv->heap, values);
}

int TpcLinkNew(Gsv* gsv, TpcLinkId* link, TpcNodeId parent, TpcNodeId child, int position,
               const TpcLinkWeightRecord* weight, int check) {
  *link = 0;
  Kb* kb = KbOfHandle(gsv, parent);
  if (kb == nullptr) return -2;
  if (TpcWritableCheck(gsv, kb, parent) != 0) return kMsgTpcNotWritable;
  if (parent != 0) {
    const OpCode parent_op = static_cast<OpCode>(TpcNodeGet(gsv, parent, kTpcOperator));
    const OpCode child_op = child != 0 ? static_cast<OpCode>(TpcNodeGet(gsv, child, kTpcOperator)) : 0;
    auto refuse = [&](int number) {
      const std::string child_ref = child != 0 ? TpcRefText(gsv, child, 1) : "";
      const std::string ops = std::string(OpName(gsv, parent_op, 0)) + " " + (child != 0 ? OpName(gsv, child_op, 0) : "");
      const std::string parent_ref = TpcRefText(gsv, parent, 1);
      MSG_push(gsv, kMsgError, number, parent_ref.c_str(), child_ref.c_str(), ops.c_str());
      return number;
    };
    if (OpHasTextArg(gsv, parent_op)) return refuse(kMsgTpcTextArgParent);
    if (child != 0) {
      if (check != 0) {
        if (OpCanContain(gsv, parent_op, child_op) != 0) return refuse(kMsgTpcCannotHold);
        if ((parent_op & 0xFF) == kOpRowAny) {
          // Through Any, every ancestor must hold the child too.
          int32_t up = TpcNodeGet(gsv, parent, kTpcFirstParent);
          for (int i = 0; up != 0 && i < kWalkLimit; i++) {
            const TpcNodeId above = static_cast<TpcNodeId>(TpcNodeGet(gsv, static_cast<uint32_t>(up), kTpcLinkParent));
            const OpCode above_op = static_cast<OpCode>(TpcNodeGet(gsv, above, kTpcOperator));
            if (OpCanContain(gsv, above_op, child_op) != 0) return refuse(kMsgTpcCannotHold);
            up = TpcNodeGet(gsv, static_cast<uint32_t>(up), kTpcLinkNextParent);
          }
        }
      }
      if (TpcIsBelow(gsv, parent, child) == 0) return refuse(kMsgTpcCycle);
    }
  }
  if (TpcNodeTouch(gsv, kb, parent, kTpcChanged, nullptr) != 0) return -2;
  TpcLinkId l = 0;
  if (kb->ops.LinkCreate(gsv, kb, &l, parent, child, position) != 0) return -2;
  int32_t w = 127;
  if (weight != nullptr) w = (weight->weight & 0x7F) | (weight->not_flag != 0 ? 0x80 : 0);
  int status = kb->ops.SetValue(gsv, kb, l, kTpcLinkWeight, w);
  if (status == 0 && weight != nullptr && weight->second != 0) {
    status = kb->ops.SetValue(gsv, kb, l, kTpcLinkWeight2, weight->second);
  }
  if (status != 0) {
    kb->ops.LinkRemove(gsv, kb, l);
    return -2;
  }
  *link = l;
  return 0;
}

int TpcLinkAdd(Gsv* gsv, TpcLinkId* link, TpcNodeId parent, TpcNodeId child, int position,
               const TpcLinkWeightRecord* weight) {
  return TpcLinkNew(gsv, link, parent, child, position, weight, 1);
}

int TpcLinkRemove(Gsv* gsv, TpcLinkId link) {
  Kb* kb = KbOfHandle(gsv, link);
  if (kb == nullptr) return -2;
  if (TpcWritableCheck(gsv, kb, link) != 0) return kMsgTpcNotWritable;
  const TpcNodeId parent = static_cast<TpcNodeId>(TpcNodeGet(gsv, link, kTpcLinkParent));
  if (parent != 0 && TpcNodeTouch(gsv, kb, parent, kTpcChanged, nullptr) != 0) return -2;
  return kb->ops.LinkRemove(gsv, kb, link);
}

int TpcLinkWeight(Gsv* gsv, TpcLinkId link, TpcLinkWeightRecord* out) {
  int32_t w = 0, second = 0;
  if (GetValue(gsv, link, kTpcLinkWeight, &w) != 0) return -2;
  GetValue(gsv, link, kTpcLinkWeight2, &second);
  out->weight = static_cast<uint8_t>(w & 0x7F);
  out->not_flag = (w & 0x80) != 0 ? 1 : 0;
  out->second = static_cast<uint8_t>(second);
  return 0;
}
