/*
 * Reads and edits topic nodes and links through the operation table of the knowledge base that
 * owns each handle. Node and link edits here typically check that the base is writable, validate
 * the request, record the change with TpcNodeTouch and call the operation; TpcNodeSet and
 * TpcNodeSetText skip the record. Creators hand out the new handle only once all steps succeed and
 * delete a half-made node or link otherwise. The finders start at a text's position in the text
 * index and walk outwards over its neighbours. Fetched texts live in a ring of four per base, and
 * reference texts for messages in two alternating buffers of the registry.
 */
#include "fulltext/query/topic_nodes.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include <strings.h>

#include "fulltext/query/kb_registry.h"
#include "fulltext/query/topic_names.h"
#include "fulltext/query/topic_state.h"
#include "fulltext/runtime/engine_types.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"

namespace {

// Upper bound (32767) on the steps along one chain of links, so that a chain which loops back on
// itself still ends.
constexpr int kWalkLimit = 0x7FFF;

// Every failure becomes -2: a zero handle, no owning base, no read operation or a failed read. The
// value is set to 0 first because TpcNodeGet and TpcLinkWeight use it without looking at the
// status.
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
  // A single value is stored bare, so TpcListSplit must accept text both with and without
  // parentheses. A null value becomes empty text: a, null, c gives "(a, , c)", which splits back
  // into three values with the middle one empty.
  if (count == 1) return values[0] != nullptr ? values[0] : "";
  std::string text = "(";
  for (int i = 0; i < count; i++) {
    if (i > 0) text += ", ";
    if (values[i] != nullptr) text += values[i];
  }
  return text + ")";
}

// Only the low byte of an operator code selects its row; the higher bits are ignored here.
bool IsIn(OpCode op) { return (op & 0xFF) == kOpRowIn; }

}  // namespace

// A stored 0 and a failed read look the same to the caller; the walks below rely on this to stop
// at a link they cannot read.
int32_t TpcNodeGet(Gsv* gsv, uint32_t handle, int attribute) {
  int32_t v = 0;
  GetValue(gsv, handle, attribute, &v);
  return v;
}

const char* TpcNodeGetText(Gsv* gsv, uint32_t handle, int attribute) {
  Kb* kb = KbOfHandle(gsv, handle);
  if (kb == nullptr || kb->ops.GetText == nullptr) return nullptr;
  // Slots are used in turn, so after slot 3 comes slot (3 + 1) % 4 = 0, which holds the oldest
  // text.
  const int next = (kb->ring_index + 1) % 4;
  KbTextRingEntry& entry = kb->ring[next];
  if (entry.text != nullptr) {
    // The text goes back with the handle and attribute it was fetched with, which is why the ring
    // entry keeps both. Clearing the pointer afterwards prevents a second free if the fetch below
    // fails.
    kb->ops.FreeText(gsv, kb, entry.handle, entry.attribute, entry.text);
    entry.text = nullptr;
  }
  char* text = nullptr;
  int32_t length = 0;
  if (kb->ops.GetText(gsv, kb, handle, attribute, &text, &length) != 0 || text == nullptr) return nullptr;
  entry = KbTextRingEntry{handle, attribute, text};
  // The index moves only after a successful fetch, so a failed one leaves the slot empty and the
  // next call uses it again.
  kb->ring_index = next;
  return text;
}

// Fetches outside the ring: the caller owns the text and must return it through TpcNodeFreeText
// with the same handle and attribute. Use this where a text has to outlive further fetches.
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
  // A creator has no handle yet and passes 0; the base's first handle then stands in, so that the
  // message still identifies the knowledge base.
  if (handle == 0 && kb != nullptr) handle = kb->slot.handle_base;
  return TpcError(gsv, handle, kMsgTpcNotWritable, 1, nullptr);
}

int TpcNodeSet(Gsv* gsv, uint32_t handle, int attribute, int32_t value) {
  Kb* kb = KbOfHandle(gsv, handle);
  if (kb == nullptr) return -2;
  // The check has already posted the message, so callers need only pass the number on.
  if (TpcWritableCheck(gsv, kb, handle) != 0) return kMsgTpcNotWritable;
  return kb->ops.SetValue(gsv, kb, handle, attribute, value);
}

int TpcNodeSetText(Gsv* gsv, uint32_t handle, int attribute, const char* text, int32_t length) {
  Kb* kb = KbOfHandle(gsv, handle);
  if (kb == nullptr) return -2;
  if (TpcWritableCheck(gsv, kb, handle) != 0) return kMsgTpcNotWritable;
  return kb->ops.SetText(gsv, kb, handle, attribute, text, length);
}

// The result points into a shared buffer. With a registry, two buffers alternate, so a reference
// text survives one further call and is overwritten by the second; without one, a single buffer
// per thread is reused every time. Callers that keep the text copy it.
const char* TpcRefText(Gsv* gsv, uint32_t handle, int use_name) {
  KbRegistry* r = KbRegistryGet(gsv, true);
  static thread_local char fallback[32];
  char* buffer = fallback;
  if (r != nullptr) {
    r->ref_toggle ^= 1;
    buffer = r->ref_text[r->ref_toggle];
  }
  const bool link = (handle & kTpcLinkBit) != 0;
  // Links have no name to show. The busy flag also guards against recursion: reading the name may
  // raise an error, whose own reference text would otherwise read the name again.
  if (use_name != 0 && !link && r != nullptr && r->ref_busy == 0) {
    r->ref_busy = 1;
    char* name = nullptr;
    int32_t length = 0;
    const int status = TpcNodeGetRaw(gsv, handle, kTpcName, &name, &length);
    r->ref_busy = 0;
    if (status == 0 && name != nullptr) {
      const bool named = name[0] != 0;
      // Names are cut to 31 characters to fit the buffer, so a reference is meant for display and
      // not for looking the node up.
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
  // Copied at once, because the shared buffer may be reused before the message is complete.
  const std::string ref = TpcRefText(gsv, handle, use_name);
  MSG_push(gsv, kMsgError, number, ref.c_str(), argument != nullptr ? argument : "");
  return number;
}

int TpcReadOnlyError(Gsv* gsv, uint32_t handle) { return TpcError(gsv, handle, kMsgTpcBaseRow, 1, nullptr); }

// Counts links, not distinct parents: a parent that holds the node twice counts twice. The result
// is capped at kWalkLimit.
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
    // A negative n never matches here, so the walk runs to the end and the last link is returned.
    // With links L1, L2, L3, n = 1 gives L2, n = -1 gives L3 and n = 5 gives 0.
    if (i == n) return static_cast<TpcLinkId>(link);
    last = link;
    link = TpcNodeGet(gsv, static_cast<uint32_t>(link), kTpcLinkNextChild);
  }
  return n < 0 ? static_cast<TpcLinkId>(last) : 0;
}

// Mind the sense of the result: 0 means yes, so callers compare with 0 rather than treating the
// result as a truth value.
int TpcIsBelow(Gsv* gsv, TpcNodeId a, TpcNodeId b) {
  if (a == b) return 0;
  // Depth first through the child links, each node once: a damaged file may
  // hold cycles, and shared nodes are walked only the first time.
  std::vector<TpcNodeId> pending{b};
  std::unordered_set<TpcNodeId> seen{b};
  while (!pending.empty()) {
    const TpcNodeId node = pending.back();
    pending.pop_back();
    int32_t link = TpcNodeGet(gsv, node, kTpcFirstChild);
    for (int i = 0; link != 0 && i < kWalkLimit; i++) {
      const TpcNodeId child =
          static_cast<TpcNodeId>(TpcNodeGet(gsv, static_cast<uint32_t>(link), kTpcLinkChild));
      if (child == a) return 0;
      // A link may have no child (0), which is skipped. The insert succeeds only on the first
      // visit, so a node enters the pending list at most once and the walk ends even when the
      // links form a cycle.
      if (child != 0 && seen.insert(child).second) pending.push_back(child);
      link = TpcNodeGet(gsv, static_cast<uint32_t>(link), kTpcLinkNextChild);
    }
  }
  return -2;
}

int TpcNodeIsEmptyCombiner(Gsv* gsv, TpcNodeId node) {
  const OpCode op = static_cast<OpCode>(TpcNodeGet(gsv, node, kTpcOperator));
  const int cls = OpClass(gsv, op);
  return (cls == kOpClassCombiner || cls == kOpClassProximity) && TpcNodeGet(gsv, node, kTpcFirstChild) == 0
             ? 1
             : 0;
}

// A node counts as used when it has a parent or a name, since it can then still be reached. The
// result is 0 both when the node is kept and when it is deleted, so it does not tell the caller
// which happened.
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
  // The deletion is recorded while the node still exists; if recording fails, the node stays.
  if (TpcNodeTouch(gsv, kb, node, kTpcDeleted, nullptr) != 0) return -2;
  return kb->ops.NodeDelete(gsv, kb, node, depth) == 0 ? 0 : -2;
}

// Stores field and value as one text with a blank between them. The readers split at the first
// blank, so the field itself must not contain one, while the value may. Whether the name is
// already in use is not tested here; TpcRelFindOrMake does that before calling.
int TpcRelNodeNew(Gsv* gsv, Kb* kb, TpcNodeId* node, const char* name, const char* field, OpCode op,
                  const char* value) {
  *node = 0;
  if (OpClass(gsv, op) != kOpClassRelational || kb == nullptr || field == nullptr) return -2;
  if (TpcWritableCheck(gsv, kb, 0) != 0) return -2;
  TpcNodeId n = 0;
  if (kb->ops.NodeCreate(gsv, kb, &n, name != nullptr && name[0] != 0 ? name : nullptr, op) != 0) return -2;
  // The blank is written even without a value, so field "price" with a null value is stored as
  // "price ".
  const std::string text = std::string(field) + " " + (value != nullptr ? value : "");
  // The stored length counts the closing zero: "price 10" has 8 characters and is written with
  // length 9.
  int status = kb->ops.SetText(gsv, kb, n, kTpcText, text.c_str(), static_cast<int32_t>(text.size() + 1));
  if (status == 0 && (field[0] == '$' || field[0] == '#'))
    status = kb->ops.SetValue(gsv, kb, n, kTpcSerial, -1);
  if (status == 0) status = TpcNodeTouch(gsv, kb, n, kTpcCreated, nullptr);
  if (status != 0) {
    // The node already exists in the base at this point, so any failed step must delete it or an
    // incomplete node would remain.
    kb->ops.NodeDelete(gsv, kb, n, 0);
    return -2;
  }
  *node = n;
  return 0;
}

// Works like TpcRelNodeNew, except that the serial is set to -1 for every list node, whatever its
// values. An empty list is refused before anything is created.
int TpcListNodeNew(Gsv* gsv, Kb* kb, TpcNodeId* node, const char* name, OpCode op, const char* const* values,
                   int count) {
  *node = 0;
  if (!IsIn(op) || kb == nullptr || count <= 0) return -2;
  if (TpcWritableCheck(gsv, kb, 0) != 0) return -2;
  TpcNodeId n = 0;
  if (kb->ops.NodeCreate(gsv, kb, &n, name != nullptr && name[0] != 0 ? name : nullptr, op) != 0) return -2;
  const std::string text = ListText(values, count);
  int status = kb->ops.SetValue(gsv, kb, n, kTpcSerial, -1);
  if (status == 0)
    status = kb->ops.SetText(gsv, kb, n, kTpcText, text.c_str(), static_cast<int32_t>(text.size() + 1));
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
    // The number of values is the number of commas plus one, so "(a, b, c)" gives 3. Without an
    // opening parenthesis the count stays 1 and the text after a comma is ignored.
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
    // Remembered before the delimiter is overwritten with a zero, since afterwards the end of the
    // text and a delimiter look alike. Without it the scan could step past the end of the copy.
    const bool more = *end != 0;
    *end = 0;
    for (char* b = p; *b != 0; b++) {
      if (Blank(*b)) {
        *b = 0;  // a blank ends the value
        break;
      }
    }
    // At the end of the text the position stays on the closing zero, so any values still to come
    // are empty strings inside the copy.
    p = more ? end + 1 : end;
  }
  *values = out;
  *count = n;
  return 0;
}

int TpcNodeGetList(Gsv* gsv, TpcNodeId node, char*** values, int* count) {
  *values = nullptr;
  *count = 0;
  // The ring text needs no free, and TpcListSplit copies it, so the values stay valid after the
  // ring has moved on.
  const char* text = TpcNodeGetText(gsv, node, kTpcText);
  if (text == nullptr) return -2;
  return TpcListSplit(gsv, text, values, count);
}

void TpcListFree(Gsv* gsv, char** values, int count) {
  if (count <= 0 || values == nullptr) return;
  HEAP_free_huge(gsv, gsv->heap, values);
}

// Validates, records the change on the parent, creates the link, then sets its weights. Here check
// controls only the containment rules; a parent that takes a text argument and a link that would
// close a cycle are refused in either case.
int TpcLinkNew(Gsv* gsv, TpcLinkId* link, TpcNodeId parent, TpcNodeId child, int position,
               const TpcLinkWeightRecord* weight, int check) {
  *link = 0;
  Kb* kb = KbOfHandle(gsv, parent);
  if (kb == nullptr) return -2;
  if (TpcWritableCheck(gsv, kb, parent) != 0) return kMsgTpcNotWritable;
  if (parent != 0) {
    const OpCode parent_op = static_cast<OpCode>(TpcNodeGet(gsv, parent, kTpcOperator));
    const OpCode child_op = child != 0 ? static_cast<OpCode>(TpcNodeGet(gsv, child, kTpcOperator)) : 0;
    // Posts the message with both nodes and both operators, then returns its number. Each
    // reference text is copied into its own string because TpcRefText reuses its buffers.
    auto refuse = [&](int number) {
      const std::string child_ref = child != 0 ? TpcRefText(gsv, child, 1) : "";
      const std::string ops =
          std::string(OpName(gsv, parent_op, 0)) + " " + (child != 0 ? OpName(gsv, child_op, 0) : "");
      const std::string parent_ref = TpcRefText(gsv, parent, 1);
      MSG_push(gsv, kMsgError, number, parent_ref.c_str(), child_ref.c_str(), ops.c_str());
      return number;
    };
    if (OpHasTextArg(gsv, parent_op)) return refuse(kMsgTpcTextArgParent);
    if (child != 0) {
      if (check != 0) {
        // OpCanContain answers 0 when the child is allowed, so any other result is a refusal.
        if (OpCanContain(gsv, parent_op, child_op) != 0) return refuse(kMsgTpcCannotHold);
        if ((parent_op & 0xFF) == kOpRowAny) {
          // Through Any, every ancestor must hold the child too.
          int32_t up = TpcNodeGet(gsv, parent, kTpcFirstParent);
          for (int i = 0; up != 0 && i < kWalkLimit; i++) {
            const TpcNodeId above =
                static_cast<TpcNodeId>(TpcNodeGet(gsv, static_cast<uint32_t>(up), kTpcLinkParent));
            const OpCode above_op = static_cast<OpCode>(TpcNodeGet(gsv, above, kTpcOperator));
            if (OpCanContain(gsv, above_op, child_op) != 0) return refuse(kMsgTpcCannotHold);
            up = TpcNodeGet(gsv, static_cast<uint32_t>(up), kTpcLinkNextParent);
          }
        }
      }
      // The new link closes a cycle exactly when the parent is the child itself or already lies
      // below it. If A holds B, linking A under B asks whether B is below A; the answer is 0 and
      // the link is refused.
      if (TpcIsBelow(gsv, parent, child) == 0) return refuse(kMsgTpcCycle);
    }
  }
  if (TpcNodeTouch(gsv, kb, parent, kTpcChanged, nullptr) != 0) return -2;
  TpcLinkId l = 0;
  if (kb->ops.LinkCreate(gsv, kb, &l, parent, child, position) != 0) return -2;
  // Bits 0 to 6 hold the weight and bit 7 the negation. Weight 80 with negation is stored as 80 +
  // 128 = 208, and TpcLinkWeight takes it apart again; 127 marks a link without a weight.
  int32_t w = 127;
  if (weight != nullptr) w = (weight->weight & 0x7F) | (weight->not_flag != 0 ? 0x80 : 0);
  int status = kb->ops.SetValue(gsv, kb, l, kTpcLinkWeight, w);
  // A zero second weight is not written; TpcLinkWeight reports 0 when it cannot read one.
  if (status == 0 && weight != nullptr && weight->second != 0) {
    status = kb->ops.SetValue(gsv, kb, l, kTpcLinkWeight2, weight->second);
  }
  if (status != 0) {
    // Removes the link again so that no link remains with its weight missing or half set.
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
  // The parent has to be read and its change recorded before the removal, because it is found
  // through the link itself.
  const TpcNodeId parent = static_cast<TpcNodeId>(TpcNodeGet(gsv, link, kTpcLinkParent));
  if (parent != 0 && TpcNodeTouch(gsv, kb, parent, kTpcChanged, nullptr) != 0) return -2;
  return kb->ops.LinkRemove(gsv, kb, link);
}

int TpcLinkWeight(Gsv* gsv, TpcLinkId link, TpcLinkWeightRecord* out) {
  int32_t w = 0, second = 0;
  if (GetValue(gsv, link, kTpcLinkWeight, &w) != 0) return -2;
  // The status is ignored on purpose: the second weight is optional and falls back to 0, while a
  // missing first weight fails the call.
  GetValue(gsv, link, kTpcLinkWeight2, &second);
  out->weight = static_cast<uint8_t>(w & 0x7F);
  out->not_flag = (w & 0x80) != 0 ? 1 : 0;
  out->second = static_cast<uint8_t>(second);
  return 0;
}

namespace {

bool Empty(const char* text) { return text == nullptr || text[0] == 0; }

// A text attribute as a string, without the ring ("" none).
std::string RawText(Gsv* gsv, uint32_t handle, int attribute) {
  char* text = nullptr;
  int32_t length = 0;
  std::string out;
  if (TpcNodeGetRaw(gsv, handle, attribute, &text, &length) == 0 && text != nullptr) {
    out = text;
    TpcNodeFreeText(gsv, handle, attribute, text);
  }
  return out;
}

bool HasSpace(const char* text) {
  for (; *text != 0; text++) {
    if (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') return true;
  }
  return false;
}

// The word check of a word-expansion node: a quoted word needs its
// operator's quote on both ends; white space is refused.
int WordCheck(Gsv* gsv, const char* word, OpCode op) {
  // An empty word is accepted, which allows a node to be created first and given its word later,
  // or to have its word cleared.
  if (Empty(word)) return 0;
  const int row = static_cast<int>(op & 0xFF);
  if (LexQuoteKind(word) != 0) {
    // Operator rows in the quote range demand their own kind of quote; for other operators the
    // kind passed on is 0.
    const int kind = row >= kQuoteDouble && row <= kQuoteAt ? row : 0;
    return TpcQuotedNameCheck(gsv, word, kind, true) == 1 ? 0 : kMsgTpcWord;
  }
  if (HasSpace(word)) {
    MSG_push(gsv, kMsgError, kMsgTpcWord, word, OpName(gsv, op, 0));
    return kMsgTpcWord;
  }
  return 0;
}

// The node named `name` in kb, or 0.
TpcNodeId Named(Gsv* gsv, Kb* kb, const char* name) {
  intptr_t found = 0;
  // Calls the operation directly rather than TpcNodeResolve, which would post a message for a null
  // name; here an empty name simply finds nothing.
  if (Empty(name) || kb->ops.Resolve(gsv, kb, 2, reinterpret_cast<intptr_t>(name), &found) != 0) return 0;
  return static_cast<TpcNodeId>(found);
}

int NameUsed(Gsv* gsv, const char* name) {
  MSG_push(gsv, kMsgError, kMsgTpcNameUsed, name);
  return kMsgTpcNameUsed;
}

// The part of a relational text before its first blank.
std::string FieldPart(const std::string& text) { return text.substr(0, text.find(' ')); }

// Walks the text index around the position of `text`: `match` tells 1 for
// the node wanted, 0 to skip an entry, -1 to end the walk in that direction.
template <typename Match>
int IndexWalk(Gsv* gsv, Kb* kb, const char* text, TpcNodeId* node, Match match) {
  *node = 0;
  int32_t position = 0;
  intptr_t count = 0;
  // The position is only a starting point, as the text may be absent or shared by several nodes.
  // Item 8 serves as the upper bound for index positions.
  if (kb->ops.FindText(gsv, kb, text, &position) != 0 || kb->ops.InfoGet(gsv, kb, 8, &count) != 0) return -2;
  auto at = [&](int32_t i) -> int {
    int32_t v = 0;
    // The text index is read as an attribute of rows: row i of the base holds the node at position
    // i. A failed read, 0 or -1 ends the walk in that direction.
    if (kb->ops.GetValue(gsv, kb, kb->slot.handle_base | static_cast<uint32_t>(i), kTpcTextIndex, &v) != 0 ||
        v == 0 || v == -1) {
      return -1;
    }
    const int m = match(static_cast<TpcNodeId>(v));
    if (m == 1) *node = static_cast<TpcNodeId>(v);
    return m;
  };
  // Only a match counts at the starting position. A -1 here does not stop the search, since wanted
  // entries may still lie on either side of it.
  if (position >= 0 && position < count && at(position) == 1) return 0;
  for (int32_t i = position - 1; i >= 0 && i < count; i--) {
    const int m = at(i);
    if (m == 1) return 0;
    if (m < 0) break;
  }
  for (int32_t i = position + 1; i < count; i++) {
    const int m = at(i);
    if (m == 1) return 0;
    if (m < 0) break;
  }
  return -2;
}

// An empty name matches only an unnamed node, so a search without a name never returns a named
// one.
bool SameName(Gsv* gsv, TpcNodeId node, const char* name) {
  const std::string have = RawText(gsv, node, kTpcName);
  if (Empty(name)) return have.empty();
  return strcasecmp(have.c_str(), name) == 0;
}

}  // namespace

int TpcNodeResolve(Gsv* gsv, Kb* kb, int kind, intptr_t value, intptr_t* out) {
  *out = 0;
  // Handled before a knowledge base is looked up, because masking out the row needs none.
  if (kind == -2) {
    *out = value & static_cast<intptr_t>(kTpcRowMask);
    return 0;
  }
  kb = KbDefault(gsv, kb);
  if (kb == nullptr) return -2;
  if (kind == -1) {
    const uint32_t row = static_cast<uint32_t>(value) & kTpcRowMask;
    if (row == 0) return 0;
    const TpcNodeId node = kb->slot.handle_base | row;
    // A deleted node is reported as 0 with a successful status, so callers must test the output
    // and not just the result.
    if ((TpcNodeGet(gsv, node, kTpcFlags) & 1) == 0) *out = static_cast<intptr_t>(node);
    return 0;
  }
  if ((kind == 0 || kind == 2) && value == 0) {
    MSG_push(gsv, kMsgError, kMsgTpcNoName);
    return kMsgTpcNoName;
  }
  return kb->ops.Resolve(gsv, kb, kind, value, out);
}

int TpcNodeFindText(Gsv* gsv, Kb* kb, const char* text, int32_t* position) {
  *position = 0;
  kb = KbDefault(gsv, kb);
  if (kb == nullptr) return -2;
  return kb->ops.FindText(gsv, kb, text, position);
}

int KbInfoGet(Gsv* gsv, Kb* kb, int item, intptr_t* value) {
  kb = KbDefault(gsv, kb);
  return kb != nullptr ? kb->ops.InfoGet(gsv, kb, item, value) : -2;
}

int KbInfoSet(Gsv* gsv, Kb* kb, int item, intptr_t value) {
  kb = KbDefault(gsv, kb);
  return kb != nullptr ? kb->ops.InfoSet(gsv, kb, item, value) : -2;
}

int TpcNodeNew(Gsv* gsv, Kb* kb, TpcNodeId* node, const char* name, OpCode op) {
  *node = 0;
  kb = KbDefault(gsv, kb);
  if (kb == nullptr) return -2;
  if (TpcWritableCheck(gsv, kb, 0) != 0) return kMsgTpcNotWritable;
  if (Empty(name)) name = nullptr;
  const char* word = nullptr;
  // For a word operator the text passed as name becomes the word, so it gets the word check and
  // neither the name check nor the search for an existing name.
  if (OpClass(gsv, op) == kOpClassWord) {
    word = name;
    name = nullptr;
    const int status = WordCheck(gsv, word, op);
    if (status != 0) return status;
  } else if (name != nullptr) {
    if (TpcNameCheck(gsv, name, op, true) != 1) return -2;
    if (Named(gsv, kb, name) != 0) return NameUsed(gsv, name);
  }
  TpcNodeId n = 0;
  if (kb->ops.NodeCreate(gsv, kb, &n, name, op) != 0) return -2;
  // The word can be set only after creation, because TpcNodeSetWord reads the operator back from
  // the node.
  if ((word != nullptr && TpcNodeSetWord(gsv, n, word) != 0) ||
      TpcNodeTouch(gsv, kb, n, kTpcCreated, nullptr) != 0) {
    kb->ops.NodeDelete(gsv, kb, n, 0);
    return -2;
  }
  *node = n;
  return 0;
}

int TpcRelNodeGet(Gsv* gsv, TpcNodeId node, char* field, size_t size, OpCode* op, char** value) {
  *value = nullptr;
  if (size > 0) field[0] = 0;
  *op = static_cast<OpCode>(TpcNodeGet(gsv, node, kTpcOperator));
  if (OpClass(gsv, *op) != kOpClassRelational) return -2;
  const std::string text = RawText(gsv, node, kTpcText);
  // Splits at the first blank only: "price 10 20" gives field "price" and value "10 20". Without a
  // blank the whole text is the field and the value is an empty string, still allocated for the
  // caller to free.
  const size_t blank = text.find(' ');
  const std::string f = text.substr(0, blank);
  if (size > 0) std::snprintf(field, size, "%s", f.c_str());
  *value =
      HEAP_strdup(gsv, gsv->heap, blank == std::string::npos ? "" : text.c_str() + blank + 1, kColourDefault);
  return *value != nullptr ? 0 : -2;
}

// Replaces the whole list with the text ListText builds. A count of 0 or less is refused, so the
// list cannot be emptied this way.
int TpcListNodeSet(Gsv* gsv, TpcNodeId node, const char* const* values, int count) {
  if (!IsIn(static_cast<OpCode>(TpcNodeGet(gsv, node, kTpcOperator))) || count <= 0) return -2;
  const std::string text = ListText(values, count);
  return TpcNodeSetText(gsv, node, kTpcText, text.c_str(), static_cast<int32_t>(text.size() + 1)) == 0 ? 0
                                                                                                       : -2;
}

int TpcNodeRename(Gsv* gsv, TpcNodeId node, const char* name) {
  Kb* kb = KbOfHandle(gsv, node);
  if (kb == nullptr) return -2;
  if (TpcWritableCheck(gsv, kb, node) != 0) return kMsgTpcNotWritable;
  if (Empty(name)) name = nullptr;
  const OpCode op = static_cast<OpCode>(TpcNodeGet(gsv, node, kTpcOperator));
  if (name != nullptr && TpcNameCheck(gsv, name, op, true) != 1) return -2;
  // A copy outside the ring, since the old name is needed until the change is recorded, after
  // further fetches.
  const std::string old = RawText(gsv, node, kTpcName);
  // The comparison is exact, so changing "Cats" to "CATS" still counts as a rename, while an
  // identical name writes and records nothing.
  if ((name == nullptr && old.empty()) || (name != nullptr && old == name)) return 0;
  if (name == nullptr && TpcParentCount(gsv, node) >= 2)
    return TpcError(gsv, node, kMsgTpcManyParents, 1, nullptr);
  // A change of case alone skips the lookup, since the name found would be the node's own.
  if (name != nullptr && strcasecmp(old.c_str(), name) != 0) {
    const TpcNodeId other = Named(gsv, kb, name);
    if (other != 0 && other != node) return NameUsed(gsv, name);
  }
  // The old name is passed on before the write below replaces it; a node that had no name passes
  // null.
  if (TpcNodeTouch(gsv, kb, node, kTpcRenamed, old.empty() ? nullptr : old.c_str()) != 0) return -2;
  return kb->ops.SetText(gsv, kb, node, kTpcName, name,
                         name != nullptr ? static_cast<int32_t>(std::strlen(name) + 1) : 0) == 0
             ? 0
             : -2;
}

// Each selected part is compared first and written only when it differs. Unlike renaming, the
// change is recorded after the writes, once for both parts and not at all when nothing changed.
int TpcNodeSetOp(Gsv* gsv, TpcNodeId node, int what, OpCode op, int32_t argument, int check) {
  Kb* kb = KbOfHandle(gsv, node);
  if (kb == nullptr) return -2;
  if (TpcWritableCheck(gsv, kb, node) != 0) return kMsgTpcNotWritable;
  bool changed = false;
  if ((what & 1) != 0 && static_cast<OpCode>(TpcNodeGet(gsv, node, kTpcOperator)) != op) {
    if (check != 0 && TpcOpCheck(gsv, node, op, op, kb) != 0) {
      return TpcError(gsv, node, kMsgTpcOpMisfit, 1, OpName(gsv, op, 0));
    }
    if (kb->ops.SetValue(gsv, kb, node, kTpcOperator, static_cast<int32_t>(op)) != 0) return -2;
    changed = true;
  }
  if ((what & 2) != 0 && TpcNodeGet(gsv, node, kTpcArgument) != argument) {
    if (kb->ops.SetValue(gsv, kb, node, kTpcArgument, argument) != 0) return -2;
    changed = true;
  }
  return changed && TpcNodeTouch(gsv, kb, node, kTpcChanged, nullptr) != 0 ? -2 : 0;
}

int TpcNodeSetWord(Gsv* gsv, TpcNodeId node, const char* word) {
  Kb* kb = KbOfHandle(gsv, node);
  if (kb == nullptr) return -2;
  if (TpcWritableCheck(gsv, kb, node) != 0) return kMsgTpcNotWritable;
  const OpCode op = static_cast<OpCode>(TpcNodeGet(gsv, node, kTpcOperator));
  if (OpClass(gsv, op) != kOpClassWord) {
    MSG_push(gsv, kMsgError, kMsgTpcWord, word != nullptr ? word : "", OpName(gsv, op, 0));
    return kMsgTpcWord;
  }
  const int status = WordCheck(gsv, word, op);
  if (status != 0) return status;
  const std::string old = RawText(gsv, node, kTpcText);
  // Null and empty text are treated alike, so clearing a node that has no word does nothing.
  if (old == (word != nullptr ? word : "")) return 0;
  if (TpcNodeTouch(gsv, kb, node, kTpcChanged, nullptr) != 0) return -2;
  return kb->ops.SetText(gsv, kb, node, kTpcText, word,
                         Empty(word) ? 0 : static_cast<int32_t>(std::strlen(word) + 1)) == 0
             ? 0
             : -2;
}

int TpcNodeFindEqual(Gsv* gsv, Kb* kb, TpcNodeId* node, const char* name, const char* text, OpCode op,
                     int32_t argument) {
  *node = 0;
  kb = KbDefault(gsv, kb);
  if (kb == nullptr || text == nullptr) return -2;
  return IndexWalk(gsv, kb, text, node, [&](TpcNodeId n) {
    const std::string t = RawText(gsv, n, kTpcText);
    // Decides how far the index walk goes. Searching for "cat", an entry "Cat" is skipped because
    // an exact match may follow, while "cats" ends the walk in that direction.
    if (t != text) return strcasecmp(t.c_str(), text) == 0 ? 0 : -1;
    return static_cast<OpCode>(TpcNodeGet(gsv, n, kTpcOperator)) == op &&
                   TpcNodeGet(gsv, n, kTpcArgument) == argument && SameName(gsv, n, name)
               ? 1
               : 0;
  });
}

int TpcNodeFindOrMake(Gsv* gsv, Kb* kb, TpcNodeId* node, const char* name, const char* text, OpCode op,
                      int32_t argument, int reuse) {
  *node = 0;
  kb = KbDefault(gsv, kb);
  if (kb == nullptr) return -2;
  // Reuse needs a text, because the search goes by the text index; without one a new node is
  // always made.
  if (reuse != 0 && !Empty(text) && TpcNodeFindEqual(gsv, kb, node, name, text, op, argument) == 0) return 1;
  if (!Empty(name) && Named(gsv, kb, name) != 0) return NameUsed(gsv, name);
  TpcNodeId n = 0;
  // Created without a name so that name and word can be set separately. For a word operator,
  // TpcNodeNew would take the name as the word, and the node could not have both.
  if (TpcNodeNew(gsv, kb, &n, nullptr, op) != 0) return -2;
  int status = Empty(name) ? 0 : TpcNodeRename(gsv, n, name);
  if (status == 0 && !Empty(text)) status = TpcNodeSetWord(gsv, n, text);
  // The value 2 selects the argument alone, so the operator 0 passed here is ignored. An argument
  // of 0 is not written.
  if (status == 0 && argument != 0) status = TpcNodeSetOp(gsv, n, 2, 0, argument, 0);
  if (status != 0) {
    TpcNodeFree(gsv, n, 0);
    // Message numbers lie below -2 and are passed on, so the caller learns of a bad name or word;
    // other failures become -2.
    return status < -2 ? status : -2;
  }
  *node = n;
  return 0;
}

int TpcRelFindEqual(Gsv* gsv, Kb* kb, TpcNodeId* node, const char* name, const char* field, OpCode op,
                    const char* value) {
  *node = 0;
  kb = KbDefault(gsv, kb);
  if (kb == nullptr || field == nullptr) return -2;
  const std::string text = std::string(field) + " " + (value != nullptr ? value : "");
  const std::string want_field = FieldPart(text);
  return IndexWalk(gsv, kb, text.c_str(), node, [&](TpcNodeId n) {
    const std::string t = RawText(gsv, n, kTpcText);
    // Entries with the same field, in any case, are skipped and others end the walk. For "price
    // 10", an entry "Price 20" is passed over and "size 3" stops that direction.
    if (t != text) return strcasecmp(FieldPart(t).c_str(), want_field.c_str()) == 0 ? 0 : -1;
    return static_cast<OpCode>(TpcNodeGet(gsv, n, kTpcOperator)) == op && SameName(gsv, n, name) ? 1 : 0;
  });
}

int TpcRelFindOrMake(Gsv* gsv, Kb* kb, TpcNodeId* node, const char* name, const char* field, OpCode op,
                     const char* value, int reuse) {
  *node = 0;
  // The default must be resolved here, since TpcRelNodeNew refuses a null knowledge base.
  kb = KbDefault(gsv, kb);
  if (kb == nullptr) return -2;
  if (reuse != 0 && TpcRelFindEqual(gsv, kb, node, name, field, op, value) == 0) return 1;
  if (!Empty(name) && Named(gsv, kb, name) != 0) return NameUsed(gsv, name);
  return TpcRelNodeNew(gsv, kb, node, name, field, op, value);
}
