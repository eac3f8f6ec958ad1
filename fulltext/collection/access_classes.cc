/*
 * Builds and frees the private data behind three classes of query operator: relational tests,
 * proximity trees and score combiners. AccessClassesInstall registers a constructor and destructor
 * pair per class; a constructor reads a node through the callbacks of AccessNodeOps and sets
 * object->data only once its block is complete. Relational data is one packed block. Proximity
 * data is a table that ProxBuild fills by recursion, with indexes in place of pointers. A combiner
 * becomes a flat program in postfix order: CombSize numbers the nodes and bounds the length, then
 * CombCollect and CombEmit read those numbers, so sizing must come first.
 */
#include "fulltext/collection/access_classes.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "fulltext/collection/topic_program.h"
#include "fulltext/runtime/engine_types.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/ierr.h"
#include "fulltext/runtime/msg.h"

namespace {

// Operator rows and modifier bits the classes look at.
constexpr uint32_t kRowAccrue = 5;
constexpr uint32_t kRowOr = 6;
constexpr uint32_t kRowAverage = 7;
constexpr uint32_t kRowAnd = 8;
constexpr uint32_t kRowPhrase = 14;
constexpr uint32_t kRowAny = 15;
constexpr uint32_t kRowStem = 19;
constexpr uint32_t kRowThesaurus = 21;
constexpr uint32_t kRowNear = 40;
constexpr uint32_t kRowIn = 43;
constexpr uint32_t kRowSum = 45;
constexpr uint32_t kRowProduct = 46;
constexpr uint32_t kRowComplement = 47;
constexpr uint32_t kRowYesNo = 48;
constexpr uint32_t kModMany = 0x400;
constexpr uint32_t kModBits = 0xF00;

constexpr int kClassCombiner = 1;
constexpr int kClassProximity = 2;
constexpr int kClassWord = 3;

constexpr int kRelFieldMax = 128;   // the field name with its zero
constexpr int kProxMaxDepth = 512;  // nesting of proximity operators
// Lies outside the 0 to 100 range of real weights, so it can mark a link without one.
// LinkWeightUnder swaps it for the parent's default before a child is emitted.
constexpr int kLinkNoWeight = 127;

// The low byte is the operator row and bits 8 to 11 are modifiers, so 0x408 is And (8) with Many
// (0x400). Code that compares rows must mask first, or a modified operator will not match.
uint32_t Row(uint32_t op) { return op & 0xFF; }

uint32_t Get(Gsv* gsv, uint32_t handle, int attribute) {
  return static_cast<uint32_t>(AccessNodeGet(gsv, handle, attribute));
}

// A node's links in order: {target, weight 0..100 or 127, Not flag}.
struct Link {
  uint32_t target;
  int weight;
  int not_flag;
};

// Takes a snapshot of the link chain. The cap of kAccessLinkLimit entries also ends the walk when
// a chain loops back on itself. Targets of 0 are kept, so callers that cannot use them have to
// skip them.
std::vector<Link> Links(Gsv* gsv, uint32_t node) {
  const AccessNodeOps* ops = AccessNodeOpsGet();
  std::vector<Link> out;
  for (uint32_t link = Get(gsv, node, kAccessAttrFirstLink); link != 0 && out.size() < kAccessLinkLimit;
       link = Get(gsv, link, kAccessAttrNextLink)) {
    AccessLinkWeight w{kLinkNoWeight, 0};
    // A failing callback may have written part of w, so both fields are put back to no weight and
    // no Not.
    if (ops->link_weight != nullptr && ops->link_weight(gsv, link, &w) != 0) w = {kLinkNoWeight, 0};
    out.push_back({Get(gsv, link, kAccessAttrLinkTarget), w.weight, w.not_flag});
  }
  return out;
}

int NoMemory(Gsv* gsv) { return MSG_push(gsv, kMsgError, kMsgAccessNoMemory); }

// Turns a missing name into an empty string, so the message calls in Build have a string to
// format.
const char* RefText(Gsv* gsv, uint32_t node) {
  const AccessNodeOps* ops = AccessNodeOpsGet();
  const char* t = ops->ref_text != nullptr ? ops->ref_text(gsv, node) : nullptr;
  return t != nullptr ? t : "";
}

}  // namespace

// ---------------------------------------------------------------------------
// Relational operators.

int RelAccessNew(Gsv* gsv, AccessObject* object, uint32_t node, const void*) {
  // The block holds a 2-byte length n, the field with its zero, then the value with its zero.
  // Field "size" and value "10" give n = 5 and 2 + 5 + 3 = 10 bytes, with the value at offset 7.
  // The value string belongs to this function once relation returns, even on failure, so each exit
  // after that call frees it.
  const AccessNodeOps* ops = AccessNodeOpsGet();
  if (ops->relation == nullptr) return -2;
  // Two bytes larger than the limit, so a name one character too long can still arrive whole, give
  // n = 129 and be refused below.
  char field[kRelFieldMax + 2] = "";
  uint32_t op = 0;
  char* value = nullptr;
  if (ops->relation(gsv, node, field, sizeof field, &op, &value) != 0) {
    HEAP_freeif(gsv, value);
    return -2;
  }
  const size_t n = std::strlen(field) + 1;
  const char* v = value != nullptr ? value : "";
  const size_t v_length = std::strlen(v) + 1;
  // A name or value longer than the block can hold is refused, not cut.
  if (n > kRelFieldMax || 2 + n + v_length > kHeapMaxBlock) {
    HEAP_freeif(gsv, value);
    return -2;
  }
  auto* block = static_cast<uint8_t*>(HEAP_alloc(gsv, gsv->heap, 2 + n + v_length, kColourDefault));
  if (block == nullptr) {
    HEAP_freeif(gsv, value);
    return NoMemory(gsv);
  }
  const auto length = static_cast<uint16_t>(n);
  std::memcpy(block, &length, 2);
  std::memcpy(block + 2, field, n);
  std::memcpy(block + 2 + n, v, v_length);
  HEAP_freeif(gsv, value);
  object->data = block;
  return 0;
}

void RelAccessFree(Gsv* gsv, AccessObject* object) {
  if (object->data != nullptr) HEAP_free(gsv, gsv->heap, object->data);
  // Clearing the pointer makes a second call do nothing and lets RelField and RelValue fall back
  // to empty strings.
  object->data = nullptr;
}

// Returns a pointer into the object's block, past the 2-byte length; it is valid until
// RelAccessFree.
const char* RelField(const AccessObject* object) {
  return object->data != nullptr ? static_cast<const char*>(object->data) + 2 : "";
}

// The stored length counts the field's zero, so adding it to the 2-byte prefix lands on the first
// byte of the value.
const char* RelValue(const AccessObject* object) {
  if (object->data == nullptr) return "";
  uint16_t n = 0;
  std::memcpy(&n, object->data, 2);
  return static_cast<const char*>(object->data) + 2 + n;
}

// ---------------------------------------------------------------------------
// Proximity operators.

namespace {

// Grows an array of 8-byte entries to 2 * capacity + 4, within 16-bit indexes.
template <typename T>
bool Grow(Gsv* gsv, T** array, int32_t* capacity) {
  // From empty the capacity goes 0, 4, 12, 28 and so on up to 32767. The ceiling comes from the
  // signed 16-bit child field, which holds an item index as a positive number and a text index as
  // a negative one. At the ceiling the result is false with no message pushed.
  const int32_t grown = std::min<int32_t>(*capacity * 2 + 4, 0x7FFF);
  if (grown <= *capacity) return false;
  auto* p = static_cast<T*>(
      HEAP_realloc_huge(gsv, gsv->heap, *array, static_cast<size_t>(grown) * sizeof(T), kColourDefault));
  // The caller's pointer and capacity change only after success, so a failed growth leaves the old
  // array in place for ProxTableFree.
  if (p == nullptr) {
    NoMemory(gsv);
    return false;
  }
  *array = p;
  *capacity = grown;
  return true;
}

// Copes with a half-built table, since ProxAccessNew calls it after a failure at any stage. Text
// entries hold offsets into the pool, so they need no release of their own.
void ProxTableFree(Gsv* gsv, ProxTable* t) {
  if (t == nullptr) return;
  if (t->items != nullptr) HEAP_free_huge(gsv, gsv->heap, t->items);
  if (t->texts != nullptr) HEAP_free_huge(gsv, gsv->heap, t->texts);
  if (t->pool != nullptr) HEAP_free_huge(gsv, gsv->heap, t->pool);
  HEAP_free(gsv, gsv->heap, t);
}

// Builds the children of a proximity item through the node's links.
int ProxChildren(Gsv* gsv, ProxTable* table, int item, uint32_t node, uint32_t op, int in_phrase) {
  // A phrase passes its flag down, so operators nested in it also total their counts. For a phrase
  // of one word and an Any over a word and a two-word phrase, the Any takes max(1, 2) = 2 and the
  // outer phrase 1 + 2 = 3.
  const bool phrase = in_phrase != 0 || Row(op) == kRowPhrase;
  const bool any = Row(op) == kRowAny;
  int last = 0;
  if (Row(op) == kRowIn) {
    // The zone list leads the children as a text item of its own.
    char* zones = ProxZoneList(gsv, node);
    if (zones == nullptr) return -2;
    const int text = ProxTextAdd(gsv, table, zones, static_cast<uint16_t>(op), 0);
    HEAP_free(gsv, gsv->heap, zones);
    if (text < 0) return text;
    const int zone_item = ProxItemAdd(gsv, table, static_cast<uint16_t>(op));
    if (zone_item < 0) return zone_item;
    // The sign tells the two kinds of child apart: negative is a text entry, positive is an item,
    // and 0 is none. The zone item becomes the first child, and the real children are chained
    // after it through next.
    table->items[zone_item].child = static_cast<int16_t>(-text);
    table->items[item].child = static_cast<int16_t>(zone_item);
    last = zone_item;
  }
  uint32_t count = 0;
  for (const Link& link : Links(gsv, node)) {
    // Building a child can move the items array, so parent and sibling are addressed by index
    // afterwards; a reference held across this call could dangle.
    const int child = ProxBuild(gsv, table, link.target, phrase ? 1 : 0);
    if (child < 0) return child;
    if (last == 0) {
      table->items[item].child = static_cast<int16_t>(child);
    } else {
      table->items[last].next = static_cast<uint16_t>(child);
    }
    last = child;
    const uint32_t c = table->items[child].count;
    count = any ? std::max(count, c) : count + c;
  }
  // Near is left out because its count already holds the node's own value, set by ProxBuild, and a
  // total would overwrite it. Totals above 65535 are clamped to fit the field.
  if ((phrase || any) && Row(op) != kRowNear)
    table->items[item].count = static_cast<uint16_t>(std::min(count, 0xFFFFu));
  return item;
}

// A word-expansion leaf: its text in the pool, or the replacement of an
// expansion operator built in its place.
int ProxLeaf(Gsv* gsv, ProxTable* table, int item, uint32_t node, uint32_t op, int in_phrase) {
  const AccessNodeOps* ops = AccessNodeOpsGet();
  const char* word = ops->get_text != nullptr ? ops->get_text(gsv, node, kAccessAttrWord) : nullptr;
  // A copy: the knowledge base's text ring turns over while the leaf expands.
  const std::string text = word != nullptr ? word : "";
  const uint32_t key = Get(gsv, node, kAccessAttrValue);
  if (ops->op_expands != nullptr && ops->op_expands(gsv, op)) {
    uint32_t replacement = 0;
    if (ops->leaf_expand != nullptr &&
        ops->leaf_expand(gsv, op, text.c_str(), static_cast<int32_t>(key), &replacement) == 0 &&
        replacement != 0) {
      // This works because ProxBuild added the leaf's item just before and nothing has been added
      // since, so it is the last one. The replacement's top item then takes the same index.
      table->items_used--;  // the leaf's item gives way to the replacement
      DescSetWeight(gsv, node, static_cast<int>(Row(op)), 1);
      // The outer ProxBuild still holds its depth step here, so expansions that lead to further
      // expansions count toward kProxMaxDepth and cannot recurse without end.
      const int built = ProxBuild(gsv, table, replacement, in_phrase);
      // The replacement can be released now because the table keeps copies of its texts and
      // numbers, not node handles.
      if (ops->leaf_free != nullptr) ops->leaf_free(gsv, replacement);
      return built;
    }
    DescSetWeight(gsv, node, static_cast<int>(Row(op)), 0);
    // Without a replacement the word is matched as a Stem and keeps its modifiers: 0x415 becomes
    // 0x413. The item was added with the old operator, so it is updated as well.
    op = kRowStem | (op & kModBits);
    table->items[item].op = static_cast<uint16_t>(op);
  }
  const int entry = ProxTextAdd(gsv, table, text.c_str(), static_cast<uint16_t>(op), key);
  if (entry < 0) return entry;
  table->items[item].child = static_cast<int16_t>(-entry);
  table->items[item].count = 1;
  return item;
}

}  // namespace

// Returns the new item's index, or -2 when the table cannot grow. The array may move, so pointers
// into it do not survive the call. Child, next and count start at 0, where a child or next of 0
// means none.
int ProxItemAdd(Gsv* gsv, ProxTable* table, uint16_t op) {
  if (table->items_used == table->items_capacity && !Grow(gsv, &table->items, &table->items_capacity))
    return -2;
  const int index = table->items_used++;
  table->items[index] = {op, 0, 0, 0};
  return index;
}

// Text, operator and key must all agree for a match. The search skips the reserved entry 0, which
// leaves 0 free to mean not found.
int ProxTextFind(const ProxTable* table, const char* text, uint16_t op, uint32_t key) {
  for (int32_t i = 1; i < table->texts_used; i++) {
    const ProxText& e = table->texts[i];
    if (e.op == op && e.key == key && std::strcmp(table->pool + e.offset, text) == 0) return i;
  }
  return 0;
}

// Equal entries are shared, so one index may be used by several items. The text must not point
// into the pool, because growing the pool can move it.
int ProxTextAdd(Gsv* gsv, ProxTable* table, const char* text, uint16_t op, uint32_t key) {
  const int found = ProxTextFind(table, text, op, key);
  if (found > 0) return found;
  const auto length = static_cast<int32_t>(std::strlen(text) + 1);
  if (table->pool_used + length > 0xFFFF) return -2;  // pool offsets are 16 bits
  if (table->pool_used + length > table->pool_capacity) {
    // Doubling keeps reallocations rare, and the last term guarantees that the new text fits. With
    // 100 of 128 bytes used, a 200-byte text gives max(256, 128, 400, 300) = 400.
    const int32_t size = std::max({table->pool_capacity * 2, 128, 2 * length, table->pool_used + length});
    auto* p = static_cast<char*>(
        HEAP_realloc_huge(gsv, gsv->heap, table->pool, static_cast<size_t>(size), kColourDefault));
    if (p == nullptr) return NoMemory(gsv), -2;
    table->pool = p;
    table->pool_capacity = size;
  }
  // Both arrays are grown before either used count changes, so a failure here leaves the table's
  // contents as they were.
  if (table->texts_used == table->texts_capacity && !Grow(gsv, &table->texts, &table->texts_capacity))
    return -2;
  const int index = table->texts_used++;
  table->texts[index] = {static_cast<uint16_t>(table->pool_used), op, key};
  std::memcpy(table->pool + table->pool_used, text, static_cast<size_t>(length));
  table->pool_used += length;
  return index;
}

// Returns a heap string that the caller frees, or null when the names cannot be listed. One name
// stands bare as "a", two become "{a,b}" and none becomes "{}".
char* ProxZoneList(Gsv* gsv, uint32_t node) {
  const AccessNodeOps* ops = AccessNodeOpsGet();
  char** names = nullptr;
  int count = 0;
  if (ops->list == nullptr || ops->list(gsv, node, &names, &count) != 0) return nullptr;
  std::string text;
  if (count == 1) {
    text = names[0];
  } else {
    text = "{";
    for (int i = 0; i < count; i++) {
      if (i > 0) text += ",";
      text += names[i];
    }
    text += "}";
  }
  if (ops->list_free != nullptr) ops->list_free(gsv, names, count);
  return HEAP_strdup(gsv, gsv->heap, text.c_str(), kColourDefault);
}

int ProxBuild(Gsv* gsv, ProxTable* table, uint32_t node, int in_phrase) {
  uint32_t op = Get(gsv, node, kAccessAttrOperator);
  // Inside a proximity tree an Or is handled as an Any with the same modifiers, so 0x406 becomes
  // 0x40F. This has to precede the class test, which then sees the rewritten operator.
  if (Row(op) == kRowOr) op = kRowAny | (op & kModBits);
  const int c = AccessOpClass(gsv, op);
  if (c != kClassProximity && c != kClassWord) return -2;
  // Nodes are not marked as visited: one with two parents is built twice, and a loop in the links
  // is ended by this limit with -2.
  if (table->depth >= kProxMaxDepth) return -2;
  const int item = ProxItemAdd(gsv, table, static_cast<uint16_t>(op));
  if (item < 0) return item;
  table->depth++;
  int r = 0;
  if (c == kClassProximity) {
    if (Row(op) == kRowNear)
      table->items[item].count = static_cast<uint16_t>(Get(gsv, node, kAccessAttrValue));
    r = ProxChildren(gsv, table, item, node, op, in_phrase);
  } else {
    r = ProxLeaf(gsv, table, item, node, op, in_phrase);
  }
  table->depth--;
  return r;
}

int ProxAccessNew(Gsv* gsv, AccessObject* object, uint32_t node, const void*) {
  // The counters and pointers of the table are read before anything here sets them, so the block
  // has to arrive zeroed.
  auto* t = static_cast<ProxTable*>(HEAP_alloc(gsv, gsv->heap, sizeof(ProxTable), kColourDefault));
  if (t == nullptr) return NoMemory(gsv);
  // One reserved item, text entry and pool byte.
  if (ProxItemAdd(gsv, t, 0) < 0 || !Grow(gsv, &t->texts, &t->texts_capacity) ||
      (t->pool = static_cast<char*>(HEAP_alloc_huge(gsv, gsv->heap, 128, kColourDefault))) == nullptr) {
    // ProxItemAdd and Grow have already reported their own memory failures. A message is added
    // only when the texts array exists and the pool allocation was the one that failed.
    if (t->texts != nullptr && t->pool == nullptr) NoMemory(gsv);
    ProxTableFree(gsv, t);
    return -2;
  }
  t->texts[0] = {};
  // Index 0 is kept out of use in both arrays because child stores a negated text index or an item
  // index, and neither could be told from none if it were 0.
  t->texts_used = 1;
  t->pool_capacity = 128;
  t->pool_used = 1;
  const int r = ProxBuild(gsv, t, node, 0);
  if (r < 0) {
    ProxTableFree(gsv, t);
    return r;
  }
  object->data = t;
  return 0;
}

void ProxAccessFree(Gsv* gsv, AccessObject* object) {
  ProxTableFree(gsv, static_cast<ProxTable*>(object->data));
  object->data = nullptr;
}

// ---------------------------------------------------------------------------
// Combiners.

namespace {

bool IsCombiner(Gsv* gsv, uint32_t op) { return AccessOpClass(gsv, op) == kClassCombiner; }

// The operator as the class and arity tests see it: Thesaurus counts as Many.
uint32_t TestOp(uint32_t op) { return Row(op) == kRowThesaurus ? op | kModMany : op; }

// A code holds a kind in its high bits and an index in the low ones. A value of 0 means the node
// has not been numbered yet.
uint16_t Code(Gsv* gsv, CombProgram* p, uint32_t node) {
  return static_cast<uint16_t>(AccessNodeOpsGet()->array_get(gsv, p->codes, node) & 0xFFFF);
}

bool SetCode(Gsv* gsv, CombProgram* p, uint32_t node, uint16_t code) {
  return AccessNodeOpsGet()->array_set(gsv, p->codes, node, code) == 0;
}

// Inline: the root, or an unstamped combiner; anything else is a leaf.
bool Inline(Gsv* gsv, CombProgram* p, uint32_t node) {
  // The root counts as inline even when stamped; otherwise it would become a leaf of its own
  // program.
  if (node == p->root) return true;
  return IsCombiner(gsv, TestOp(Get(gsv, node, kAccessAttrOperator))) &&
         AccessNodeGet(gsv, node, kAccessAttrStamp) <= 0;
}

// Fills in the default for a link without a weight: 50 under Accrue and 100 under any other
// parent.
int LinkWeightUnder(uint32_t parent_op, int weight) {
  if (weight != kLinkNoWeight) return weight;
  return Row(parent_op) == kRowAccrue ? 50 : 100;
}

// Does no bounds check, so the emitter tests the room left before it writes.
void Put(CombProgram* p, uint32_t* position, uint16_t word) { p->code[(*position)++] = word; }

// Runs on finished programs and on ones where Build stopped halfway, so each table is tested
// before use. The codes array is released only when this program made it; in mode 1 it may be the
// caller's.
void CombFreeData(Gsv* gsv, CombProgram* p) {
  if (p == nullptr) return;
  for (int32_t i = 0; p->simple != nullptr && i < p->simple_count; i++) AccessFree(gsv, p->simple[i]);
  for (int32_t i = 0; p->nary != nullptr && i < p->nary_count; i++) AccessFree(gsv, p->nary[i]);
  if (p->simple != nullptr) HEAP_free_huge(gsv, gsv->heap, p->simple);
  if (p->nary != nullptr) HEAP_free_huge(gsv, gsv->heap, p->nary);
  if (p->shared_state != nullptr) HEAP_free_huge(gsv, gsv->heap, p->shared_state);
  if (p->groups != nullptr) HEAP_free_huge(gsv, gsv->heap, p->groups);
  if (p->flat != nullptr) HEAP_free_huge(gsv, gsv->heap, p->flat);
  const AccessNodeOps* ops = AccessNodeOpsGet();
  if (p->own_codes && p->codes != nullptr && ops->array_free != nullptr) ops->array_free(gsv, p->codes);
  HEAP_free(gsv, gsv->heap, p);
}

void* AllocZero(Gsv* gsv, size_t bytes) {
  // Zero bytes are raised to one so that null means failure and nothing else. Build asks for empty
  // tables whenever a program has no leaves of one kind or no shared slots.
  void* p = HEAP_alloc_huge(gsv, gsv->heap, std::max<size_t>(bytes, 1), kColourDefault);
  if (p == nullptr) NoMemory(gsv);
  return p;
}

// Sizes the program, lays out one block, then collects groups and emits code into it. On failure
// it leaves what it has made in p for CombFreeData. A size of 0, where no node yields a value,
// skips the tables and leaves a program of just the end word.
int Build(Gsv* gsv, CombProgram* p, uint32_t node) {
  const AccessNodeOps* ops = AccessNodeOpsGet();
  if (ops->array_get == nullptr || ops->array_set == nullptr) return -2;
  if (p->codes == nullptr) {
    if (ops->array_new == nullptr || ops->array_new(gsv, &p->codes, nullptr, 2) != 0) return -2;
    p->own_codes = true;
  }
  const int64_t size = CombSize(gsv, p, node, -1);
  if (size < 0) return -2;
  const int64_t words = size + 1;
  // CombSize may stop as soon as the limit is passed, so the length given in the message can be
  // less than the full one.
  if (words > kCombMaxWords) {
    MSG_push(gsv, kMsgError, kMsgCombTooLong, RefText(gsv, node), static_cast<int32_t>(words),
             static_cast<int32_t>(kCombMaxWords));
    return -2;
  }
  const size_t code_offset = kProgHeaderBytes + 4 * static_cast<size_t>(p->simple_count + p->nary_count) +
                             2 * static_cast<size_t>(p->shared);
  // Rounds the code's start up to a multiple of 4. If the header ends on such a multiple, 3 leaves
  // and 1 shared slot add 12 + 2 = 14 bytes, and the code begins 16 bytes after the header.
  const size_t aligned = (code_offset + 3) / 4 * 4;
  p->flat_capacity = aligned + 2 * static_cast<size_t>(words);
  p->flat = static_cast<uint8_t*>(AllocZero(gsv, p->flat_capacity));
  if (p->flat == nullptr) return -2;
  p->code = reinterpret_cast<uint16_t*>(p->flat + aligned);
  uint32_t position = 0;
  if (size > 0) {
    p->simple = static_cast<AccessObject**>(
        AllocZero(gsv, sizeof(AccessObject*) * static_cast<size_t>(p->simple_count)));
    p->nary = static_cast<AccessObject**>(
        AllocZero(gsv, sizeof(AccessObject*) * static_cast<size_t>(p->nary_count)));
    p->shared_state = static_cast<uint8_t*>(AllocZero(gsv, static_cast<size_t>(p->shared)));
    if (p->simple == nullptr || p->nary == nullptr || p->shared_state == nullptr) return -2;
    // The groups record leaf codes, so this must follow CombSize and come before the codes array
    // is released.
    if (CombCollect(gsv, p, node) != 0) return -2;
    position = CombEmit(gsv, p, 100, node, 0, 0);
    if (position == 0xFFFF) return -2;
    if (p->max_depth > kCombMaxDepth) {
      MSG_push(gsv, kMsgError, kMsgCombTooDeep, RefText(gsv, node), p->max_depth, kCombMaxDepth);
      return -2;
    }
    // The last three words are the root's opcode, child count and weight; the opcode is replaced
    // and the other two stay. An expected count of 0 means none was given, so the actual one is
    // stored there.
    if (p->mode == 2 && position >= 3) {
      // The root's instruction writes its values as outputs.
      p->code[position - 3] = kProgOutput;
      const int n = p->code[position - 2];
      if (p->expected == 0) {
        p->expected = n;
      } else if (p->expected != n) {
        IERR_report(gsv, 0, "error %d", -2);
      }
    }
  }
  // Needs no test for room, because sizing added a word for it and the emitter keeps that word
  // free.
  p->code[position++] = kProgEnd;
  p->length = position;
  p->flat_size = aligned + 2 * static_cast<size_t>(position);
  // The layout: leaf tables and shared slots after the header; the leaf
  // offsets are filled in when the leaves' vectors are placed.
  const uint32_t header[kProgHeaderWords] = {
      static_cast<uint32_t>(kProgHeaderBytes),
      static_cast<uint32_t>(p->simple_count),
      static_cast<uint32_t>(kProgHeaderBytes + 4 * static_cast<size_t>(p->simple_count)),
      static_cast<uint32_t>(p->nary_count),
      static_cast<uint32_t>(p->combiners),
      position,
      static_cast<uint32_t>(kProgHeaderBytes + 4 * static_cast<size_t>(p->simple_count + p->nary_count)),
      static_cast<uint32_t>(p->shared),
      static_cast<uint32_t>(aligned),
  };
  std::memcpy(p->flat, header, sizeof header);
  // Any padding before the code becomes one more variable, which nothing names.
  if (p->own_codes) {
    // The numbering matters only during the build. When the build fails, CombFreeData does this
    // release instead.
    ops->array_free(gsv, p->codes);
    p->codes = nullptr;
    p->own_codes = false;
  }
  return 0;
}

}  // namespace

// Converts a percentage to units of 1/32768 by adding a tens and a units entry. 35 gives 9830 +
// 1638 = 11468, while rounding 0.35 * 32768 = 11468.8 would give 11469, so a direct formula would
// change some weights. Values from 100 to 127 after the mask, the no-weight mark included, give
// kFixedOne.
uint16_t CombWeight(int percent) {
  static constexpr uint16_t kTens[10] = {0, 3277, 6554, 9830, 13107, 16384, 19661, 22938, 26214, 29491};
  static constexpr uint16_t kUnits[10] = {0, 328, 655, 983, 1311, 1638, 1966, 2294, 2621, 2949};
  percent &= 0x7F;
  if (percent >= 100) return kFixedOne;
  return static_cast<uint16_t>(kTens[percent / 10] + kUnits[percent % 10]);
}

// The count is of children that emitted code, not of links. With one child the operator has
// nothing to combine and becomes a bare weighting, except for Complement and YesNo, which keep
// their own opcodes. The plain form is the opcode plus one, so the two must stay adjacent in
// numbering.
uint16_t CombOpcode(Gsv* gsv, uint32_t op, int count, bool plain) {
  const uint32_t row = Row(op);
  uint16_t first = 0;
  if (count == 1 && row != kRowComplement && row != kRowYesNo) {
    first = kProgWeight;
  } else {
    switch (row) {
      case kRowAnd:
        first = kProgMinW;
        break;
      case kRowOr:
        first = kProgMaxW;
        break;
      case kRowAverage:
        first = kProgAvgW;
        break;
      case kRowAccrue:
        first = kProgAccrueW;
        break;
      case kRowSum:
        first = kProgSumW;
        break;
      case kRowProduct:
        first = kProgProductW;
        break;
      case kRowComplement:
        first = kProgComplementW;
        break;
      case kRowYesNo:
        first = kProgYesNoW;
        break;
      default:
        IERR_report(gsv, 0, "error %d", -2);
        return kProgEnd;
    }
  }
  return static_cast<uint16_t>(first + (plain ? 1 : 0));
}

// Returns an upper bound in words, without the end word, and numbers the nodes on the way. In mode
// 0 a leaf costs 3 and a combiner its children plus 3, so And(a, b, Or(c, d)) costs 3 + 3 + (3 + 3
// + 3) + 3 = 18. Mode 1 adds 6 for each combiner that has a cost. An explicit stack replaces
// recursion, so deep queries do not use up the call stack.
int64_t CombSize(Gsv* gsv, CombProgram* p, uint32_t root, int not_flag) {
  struct Frame {
    std::vector<Link> links;
    size_t next;
    int64_t sum;
    int extra;  // 2 when reached through a Not link
  };
  std::vector<Frame> stack;
  int64_t total = 0;  // what the finished node costs, handed to its parent
  // Sizes a node: a leaf or a repeated combiner at once (true), or pushes a
  // frame for a combiner met for the first time (false).
  auto enter = [&](uint32_t node, int link_not, int64_t* cost) -> int {
    // A Not adds its opcode and a weight word after the value. The -1 that Build passes for the
    // root counts as no Not.
    const int extra = link_not > 0 ? 2 : 0;
    uint16_t code = Code(gsv, p, node);
    if (Inline(gsv, p, node)) {
      if ((code & kCodeKindMask) == kCodeShared) return *cost = 3 + extra, 1;
      if ((code & kCodeKindMask) == kCodeCombiner) {
        if (p->shared > kCodeIndexMask) return -3;
        if (!SetCode(gsv, p, node, static_cast<uint16_t>(kCodeShared | p->shared++))) return -1;
        // A second visit turns the combiner into a shared slot. The 6 words are 3 to load the
        // value here and 3 for the store that its first emission now needs. A combiner still open
        // further up is caught here too, so a loop ends the walk, and CombEmit then rejects it.
        return *cost = 6 + extra, 1;
      }
      // Inline combiners are told apart by their kind alone: their index is
      // never emitted, so it may wrap.
      if (!SetCode(gsv, p, node, static_cast<uint16_t>(kCodeCombiner | (p->combiners++ & kCodeIndexMask)))) {
        return -1;
      }
      stack.push_back({Links(gsv, node), 0, 0, extra});
      return 0;
    }
    // A leaf is numbered on first sight and keeps that number, so repeated uses refer to one table
    // entry although each costs 3 words. Arity 8 puts it in the nary table, any other arity in the
    // simple one.
    if (code == 0) {
      const bool nary = AccessOpArity(gsv, TestOp(Get(gsv, node, kAccessAttrOperator))) == 8;
      int32_t& n = nary ? p->nary_count : p->simple_count;
      if (n > kCodeIndexMask) return -3;
      if (!SetCode(gsv, p, node, static_cast<uint16_t>((nary ? kCodeNary : kCodeSimple) | n++))) return -1;
    }
    return *cost = 3 + extra, 1;
  };
  std::vector<uint32_t> nodes;  // the node of each frame
  int64_t cost = 0;
  // More leaves or slots than 13 bits number need more words than a program
  // may have.
  const int64_t full = kCombMaxWords + 1;
  int r = enter(root, not_flag, &cost);
  if (r == -3) return full;
  if (r < 0) return -2;
  if (r > 0) return cost;
  nodes.push_back(root);
  int64_t running = 0;  // words so far, to stop early on a program that cannot fit
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next < f.links.size()) {
      const Link link = f.links[f.next++];
      if (link.target == 0) continue;
      r = enter(link.target, link.not_flag, &cost);
      if (r == -3) return std::max(running, full);
      if (r < 0) return -2;
      if (r > 0) {
        f.sum += cost;
        running += cost;
        if (running > kCombMaxWords) return running;
      } else {
        nodes.push_back(link.target);
      }
      continue;
    }
    // The combiner is done: nothing when its children cost nothing.
    total = f.sum == 0 ? 0 : f.sum + 3 + (p->mode == 1 ? 6 : 0) + f.extra;
    const uint32_t node = nodes.back();
    nodes.pop_back();
    stack.pop_back();
    if (p->mode == 1 && f.sum != 0 && (Code(gsv, p, node) & kCodeKindMask) == kCodeCombiner) {
      if (p->shared > kCodeIndexMask) return std::max(running, full);
      if (!SetCode(gsv, p, node, static_cast<uint16_t>(kCodeShared | p->shared++))) return -2;
    }
    running += total - f.sum;
    if (stack.empty()) return total;
    stack.back().sum += total;
    if (running > kCombMaxWords) return running;
  }
  return total;
}

// Writes the code after the children's code, so the program runs on a stack of values. Returns the
// next free position, or 0xFFFF on failure. It relies on the codes set by CombSize and must be
// given the same nodes.
uint32_t CombEmit(Gsv* gsv, CombProgram* p, int weight, uint32_t root, uint32_t position, int not_flag) {
  constexpr uint32_t kFail = 0xFFFF;
  struct Frame {
    uint32_t node;
    uint32_t op;
    int weight;
    int not_flag;
    std::vector<Link> links;
    size_t next;
    int emitted;  // children that emitted code
    uint16_t code;
  };
  std::vector<Frame> stack;
  std::unordered_set<uint32_t> active;  // combiners being emitted: a loop fails
  const uint32_t limit =
      static_cast<uint32_t>((p->flat_capacity - (reinterpret_cast<uint8_t*>(p->code) - p->flat)) / 2);
  auto room = [&](uint32_t words) { return position + words + 1 <= limit; };  // the end word stays
  // Emits a leaf or a stored shared slot (1), or nothing for a slot whose
  // combiner emitted nothing (0); pushes a frame for a combiner (2); -1 on
  // failure.
  auto enter = [&](uint32_t node, int w, int link_not) -> int {
    // Under a Not the value is emitted at full weight, and the link's real weight goes into the
    // Not instruction that follows, so the weight applies after the negation.
    const uint16_t ww = link_not > 0 ? kFixedOne : CombWeight(w);
    const uint16_t code = Code(gsv, p, node);
    const uint16_t kind = code & kCodeKindMask;
    const uint16_t index = code & kCodeIndexMask;
    if (kind == kCodeSimple || kind == kCodeNary) {
      if (kind == kCodeSimple ? index >= p->simple_count : index >= p->nary_count) return -1;
      AccessObject** slot = kind == kCodeSimple ? &p->simple[index] : &p->nary[index];
      // The leaf's object is made on first use and shared by later ones. A slot whose construction
      // failed is cleared, so CombFreeData does not release a half-made object.
      if (*slot == nullptr) {
        const void* argument = p->mode == 2 ? nullptr : reinterpret_cast<const void*>(p->caller);
        if (AccessNew(gsv, slot, node, argument) != 0) {
          *slot = nullptr;
          return -1;
        }
      }
      if (!room(3)) return -1;
      Put(p, &position, kind == kCodeSimple ? kProgBitLeaf : kProgByteLeaf);
      Put(p, &position, index);
      Put(p, &position, ww);
      p->max_depth = std::max(p->max_depth, ++p->depth);
    } else if (kind == kCodeShared && index < p->shared && p->shared_state[index] != 0) {
      // The state of a slot is 0 before its combiner is emitted, 1 once its value is stored and 2
      // when it produced no code.
      if (p->shared_state[index] == 2) return 0;  // it emitted nothing
      if (!room(3)) return -1;
      Put(p, &position, kProgLoad);
      Put(p, &position, index);
      Put(p, &position, ww);
      p->max_depth = std::max(p->max_depth, ++p->depth);
    } else if (kind == kCodeCombiner || kind == kCodeShared) {
      // The insert fails when the node is already open further up the stack, which means that the
      // links form a loop.
      if ((kind == kCodeShared && index >= p->shared) || !active.insert(node).second) return -1;
      stack.push_back({node, Get(gsv, node, kAccessAttrOperator), w, link_not, Links(gsv, node), 0, 0, code});
      return 2;
    } else {
      return -1;  // a node CombSize never saw
    }
    return 1;
  };
  auto negate = [&](int w) {
    if (!room(2)) return false;
    Put(p, &position, kProgNot);
    Put(p, &position, CombWeight(w));
    return true;
  };
  int r = enter(root, weight, not_flag);
  if (r < 0) return kFail;
  if (r == 1 && not_flag > 0 && !negate(weight)) return kFail;
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next < f.links.size()) {
      const Link link = f.links[f.next++];
      if (link.target == 0) continue;
      const int w = LinkWeightUnder(f.op, link.weight);
      r = enter(link.target, w, link.not_flag);
      if (r < 0) return kFail;
      if (r == 1) {
        // f still refers to the parent here, because a result of 1 pushes no frame. After a push
        // the stack may have moved, so that case goes on without touching f.
        f.emitted++;
        if (link.not_flag > 0 && !negate(w)) return kFail;
      }
      continue;
    }
    // The frame is moved out first, since f refers to the stack entry that is about to be removed.
    Frame done = std::move(f);
    stack.pop_back();
    active.erase(done.node);
    const uint16_t kind = done.code & kCodeKindMask;
    const uint16_t index = done.code & kCodeIndexMask;
    bool emitted = done.emitted > 0;
    if (!emitted) {
      // A combiner without a single emitted child writes nothing and is not counted by its parent.
      // Marking the slot makes later references skip it too, instead of loading a value that was
      // not stored.
      if (kind == kCodeShared) p->shared_state[index] = 2;
    } else {
      const bool six = kind == kCodeShared;
      const bool plain = six || done.weight == 100 || done.not_flag > 0;
      const uint16_t ww = done.not_flag > 0 ? kFixedOne : CombWeight(done.weight);
      if (!room(six ? 6 : 3)) return kFail;
      Put(p, &position, CombOpcode(gsv, done.op, done.emitted, plain));
      Put(p, &position, static_cast<uint16_t>(done.emitted));
      // A shared value is stored at full weight, and this use's own weight follows the store.
      // Later loads can then apply the weights of their own links to the same value.
      if (six) {
        Put(p, &position, kFixedOne);
        Put(p, &position, kProgStore);
        Put(p, &position, index);
        p->shared_state[index] = 1;
      }
      Put(p, &position, ww);
      // The instruction takes its children's values and leaves one. For And(a, b, Or(c, d)) the
      // depth climbs to 4, falls to 3 after the Or and to 1 after the And, so max_depth is 4.
      p->depth -= done.emitted - 1;
      if (done.not_flag > 0 && !negate(done.weight)) return kFail;
    }
    if (!stack.empty() && emitted) stack.back().emitted++;
  }
  return position;
}

// Lists the leaves under a tree of Or and Accrue as one group. Another combiner or a Not drops the
// whole group, which is not an error: for Or(a, And(b, c)) a list of just a would overlook matches
// through b and c. A leaf that hangs directly under an And forms a group of one.
int CombCollectGroup(Gsv* gsv, CombProgram* p, uint32_t node) {
  const int32_t start = p->group_entries;
  std::vector<uint32_t> pending{node};
  std::unordered_set<uint32_t> seen;
  auto discard = [&] {
    p->group_entries = start;
    return 0;
  };
  while (!pending.empty()) {
    const uint32_t n = pending.back();
    pending.pop_back();
    if (n == 0 || !seen.insert(n).second) continue;
    const uint32_t op = Get(gsv, n, kAccessAttrOperator);
    const bool stamped = AccessNodeGet(gsv, n, kAccessAttrStamp) > 0;
    if (IsCombiner(gsv, TestOp(op)) && !stamped) {
      if (Row(op) != kRowOr && Row(op) != kRowAccrue) return discard();
      const std::vector<Link> links = Links(gsv, n);
      // Pushed in reverse so that they are popped, and recorded, in link order.
      for (auto it = links.rbegin(); it != links.rend(); ++it) {
        if (it->not_flag > 0) return discard();
        pending.push_back(it->target);
      }
      continue;
    }
    const uint16_t code = Code(gsv, p, n);
    if (p->group_entries == p->group_capacity) {
      const int32_t grown = p->group_capacity + 32;
      auto* g = static_cast<uint32_t*>(
          HEAP_realloc_huge(gsv, gsv->heap, p->groups, static_cast<size_t>(grown) * 4, kColourDefault));
      if (g == nullptr) return NoMemory(gsv), -2;
      p->groups = g;
      p->group_capacity = grown;
    }
    // The group number sits in the high half and the leaf's code in the low half, so entries of
    // one group share their top 16 bits.
    p->groups[p->group_entries++] = static_cast<uint32_t>(p->group_count) << 16 | code;
  }
  // The number advances only when the group has entries, so dropped groups leave no gaps.
  if (p->group_entries > start) p->group_count++;
  return 0;
}

int CombCollect(Gsv* gsv, CombProgram* p, uint32_t node) {
  auto plain_and = [&](uint32_t n) {
    // Compares the whole operator and not just its row, so an And with a modifier is not treated
    // as plain.
    return Get(gsv, n, kAccessAttrOperator) == kRowAnd && AccessNodeGet(gsv, n, kAccessAttrStamp) <= 0;
  };
  // Groups are gathered only when the root is a plain, unstamped And. For And(And(a, b), c) the
  // direct child c becomes group 0, then the nested And gives a group 1 and b group 2. Negated
  // links add nothing.
  if (!plain_and(node)) return 0;
  std::vector<uint32_t> pending{node};
  std::unordered_set<uint32_t> seen;
  while (!pending.empty()) {
    const uint32_t n = pending.back();
    pending.pop_back();
    if (!seen.insert(n).second) continue;
    const std::vector<Link> links = Links(gsv, n);
    // Nested Ands are walked in place of their parent, in link order.
    std::vector<uint32_t> nested;
    for (const Link& link : links) {
      if (link.not_flag > 0 || link.target == 0) continue;
      if (plain_and(link.target)) {
        nested.push_back(link.target);
      } else if (CombCollectGroup(gsv, p, link.target) != 0) {
        return -2;
      }
    }
    pending.insert(pending.end(), nested.rbegin(), nested.rend());
  }
  return 0;
}

int CombAccessNew(Gsv* gsv, AccessObject* object, uint32_t node, const void* argument) {
  auto* p = static_cast<CombProgram*>(HEAP_alloc(gsv, gsv->heap, sizeof(CombProgram), kColourDefault));
  if (p == nullptr) return NoMemory(gsv);
  // Without arguments the program keeps the zeroes of its fresh block, which means mode 0 and no
  // expected count. In mode 1 the codes array is borrowed from the caller, so own_codes stays
  // false and the array outlives the program.
  if (argument != nullptr) {
    const auto* a = static_cast<const CombArgs*>(argument);
    p->mode = a->mode;
    p->caller = a->caller;
    p->expected = a->expected;
    if (a->mode == 1) p->codes = a->codes;
  }
  p->root = node;
  if (Build(gsv, p, node) != 0) {
    CombFreeData(gsv, p);
    return -2;
  }
  object->data = p;
  return 0;
}

void CombAccessFree(Gsv* gsv, AccessObject* object) {
  CombFreeData(gsv, static_cast<CombProgram*>(object->data));
  object->data = nullptr;
}

void AccessClassesInstall() {
  // The tables are static, so the pointers registered below stay valid for the life of the
  // process.
  static const AccessClass kCombiner = {CombAccessNew, CombAccessFree};
  static const AccessClass kProximity = {ProxAccessNew, ProxAccessFree};
  static const AccessClass kRelational = {RelAccessNew, RelAccessFree};
  AccessSetClass(kClassCombiner, &kCombiner);
  AccessSetClass(kClassProximity, &kProximity);
  AccessSetClass(4, &kRelational);
  AccessInstall();
}
