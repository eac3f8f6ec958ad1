/*
 * Gathers the stamped topics of a topic set into a batch, then evaluates them over a partition.
 * TopicBatchNew hangs the batch on its owner and lets Build walk down from the nodes without a
 * parent; Collect follows the links, Append records the topics found, and an access object is then
 * made for each. TopicBatchStamp needs that batch and a partition, and has each topic evaluated
 * into a target handed out by one shared reader. Entries of the AccessNodeOps table can be null,
 * so they are checked before the work that needs them.
 */
#include "fulltext/storage/topic_batch.h"

#include <cstring>
#include <vector>

#include "fulltext/runtime/engine_types.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/storage/part.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"

namespace {

constexpr int32_t kVisitedCollected = 1;
constexpr int32_t kVisitedWalked = 2;  // an unstamped node whose links were followed

// A level is a bit number in level_mask, so level 3 tests the mask against 8.
bool Enabled(Gsv* gsv, int level) { return (gsv->level_mask & (1u << level)) != 0; }

// A topic that arrives at count 64 and capacity 64 raises the capacity to 128. b->topics changes
// only after the allocation has succeeded, so on failure the batch still holds its old array and
// count.
int Append(Gsv* gsv, TopicBatch* b, uint32_t node) {
  if (b->count == b->capacity) {
    const size_t slots = static_cast<size_t>(b->capacity) + kBatchGrowth;
    auto* grown = static_cast<uint32_t*>(
        HEAP_realloc_huge(gsv, gsv->heap, b->topics, slots * sizeof(uint32_t), kColourDefault));
    if (grown == nullptr) {
      MSG_push(gsv, kMsgError, kMsgBatchTopicsGrow);
      return -2;
    }
    b->topics = grown;
    b->capacity = static_cast<int32_t>(slots);
  }
  b->topics[b->count++] = node;
  return 0;
}

// Collects `node`: a stamped topic is appended once; an unstamped node hands
// on to the targets of its links. Walks with its own stack, so deep trees
// and links shared by several topics cost one visit each.
int Collect(Gsv* gsv, TopicBatch* b, uint32_t node) {
  const AccessNodeOps* ops = AccessNodeOpsGet();
  std::vector<uint32_t> pending{node};
  while (!pending.empty()) {
    const uint32_t n = pending.back();
    pending.pop_back();
    // Duplicates are dropped here and not when pushed, so one target may wait on the stack several
    // times.
    if (n == 0 || ops->array_get(gsv, b->visited, n) != 0) continue;
    if (AccessNodeGet(gsv, n, kAccessAttrStamp) <= 0) {
      // Marked before its targets are pushed, so a link that leads back to this node finds it
      // visited and the walk ends.
      if (ops->array_set(gsv, b->visited, n, kVisitedWalked) != 0) return -2;
      std::vector<uint32_t> targets;
      // The limit also ends a link chain that runs in a circle and would not reach 0.
      for (uint32_t link = static_cast<uint32_t>(AccessNodeGet(gsv, n, kAccessAttrFirstLink));
           link != 0 && targets.size() < kAccessLinkLimit;
           link = static_cast<uint32_t>(AccessNodeGet(gsv, link, kAccessAttrNextLink))) {
        targets.push_back(static_cast<uint32_t>(AccessNodeGet(gsv, link, kAccessAttrLinkTarget)));
      }
      // In link order: the first target is taken next.
      pending.insert(pending.end(), targets.rbegin(), targets.rend());
      continue;
    }
    if (ops->array_set(gsv, b->visited, n, kVisitedCollected) != 0 || Append(gsv, b, n) != 0) return -2;
  }
  return 0;
}

// The order matters: Collect reads the visited array, so that comes first, and the access array
// can be sized only once the walk has settled the count.
int Build(Gsv* gsv, TopicBatchOwner* owner, TopicBatch* b) {
  const AccessNodeOps* ops = AccessNodeOpsGet();
  if (ops->array_new == nullptr || ops->array_get == nullptr || ops->array_set == nullptr ||
      ops->info == nullptr || ops->resolve == nullptr) {
    return -2;
  }
  const bool info = Enabled(gsv, kMsgInfo);
  if (info) MSG_push(gsv, kMsgInfo, kStBatchBegin);
  if (ops->array_new(gsv, &b->visited, owner->topics, 1) != 0) return -2;
  intptr_t nodes = 0, records = 0;
  if (ops->info(gsv, owner->topics, kBatchInfoNodeCount, &nodes) != 0 ||
      ops->info(gsv, owner->topics, kBatchInfoRecordCount, &records) != 0) {
    return -2;
  }
  b->node_count = static_cast<int32_t>(nodes);
  b->record_count = static_cast<int32_t>(records);
  if (info) MSG_push(gsv, kMsgInfo, kStBatchNodes, b->node_count);
  for (int32_t i = 0; i < b->node_count; i++) {
    intptr_t node = 0;
    if (ops->resolve(gsv, owner->topics, 3, i, &node) != 0) return -2;
    const auto n = static_cast<uint32_t>(node);
    // Walks start at nodes without a parent; a node that has one is collected only if a link leads
    // to it from there.
    if (AccessNodeGet(gsv, n, kAccessAttrFirstParent) == 0 && Collect(gsv, b, n) != 0) return -2;
  }
  if (info) {
    MSG_push(gsv, kMsgInfo, kStBatchTopics, b->count);
    MSG_push(gsv, kMsgInfo, kStBatchEnd);
  }
  if (b->count == 0) return 0;
  b->access = static_cast<AccessObject**>(
      HEAP_alloc_huge(gsv, gsv->heap, static_cast<size_t>(b->count) * sizeof(AccessObject*), kColourDefault));
  if (b->access == nullptr) {
    MSG_push(gsv, kMsgError, kMsgAccessNoMemory);
    return -2;
  }
  for (int32_t i = 0; i < b->count; i++) {
    if (AccessNew(gsv, &b->access[i], b->topics[i], nullptr) != 0) return -2;
  }
  return 0;
}

// The name of a topic for the progress message: its name, else its text
// when the operator takes a text argument or is Phrase.
const char* TopicName(Gsv* gsv, const AccessObject* object) {
  const AccessNodeOps* ops = AccessNodeOpsGet();
  const char* name = ops->get_text != nullptr ? ops->get_text(gsv, object->node, kAccessAttrName) : nullptr;
  // An empty name is treated like a missing one, so the text is tried next.
  if (name != nullptr && *name != 0) return name;
  constexpr uint32_t kRowPhrase = 14;
  const bool text = ops->op_text_arg != nullptr && ops->op_text_arg(gsv, object->op);
  // The row is the low byte of op; higher bits do not affect the comparison.
  if ((text || (object->op & 0xFF) == kRowPhrase) && ops->display_text != nullptr) {
    return ops->display_text(gsv, object->node);
  }
  return nullptr;
}

}  // namespace

int TopicBatchNew(Gsv* gsv, TopicBatchOwner* owner) {
  auto* b = static_cast<TopicBatch*>(HEAP_alloc(gsv, gsv->heap, sizeof(TopicBatch), kColourDefault));
  if (b == nullptr) {
    MSG_push(gsv, kMsgError, kMsgAccessNoMemory);
    return -2;
  }
  // Attached before Build runs, because TopicBatchFree finds the batch only through the owner.
  owner->batch = b;
  if (Build(gsv, owner, b) != 0) {
    TopicBatchFree(gsv, owner);
    return -2;
  }
  return 0;
}

int TopicBatchFree(Gsv* gsv, TopicBatchOwner* owner) {
  TopicBatch* b = owner->batch;
  if (b == nullptr) return 0;
  if (b->access != nullptr) {
    for (int32_t i = 0; i < b->count; i++) AccessFree(gsv, b->access[i]);
    HEAP_free_huge(gsv, gsv->heap, b->access);
  }
  if (b->topics != nullptr) HEAP_free_huge(gsv, gsv->heap, b->topics);
  const AccessNodeOps* ops = AccessNodeOpsGet();
  if (b->visited != nullptr && ops->array_free != nullptr) ops->array_free(gsv, b->visited);
  HEAP_free(gsv, gsv->heap, b);
  owner->batch = nullptr;
  return 0;
}

// Whatever is missing is found before the reader is made and returns -2 at once. After that a
// failed topic only sets the result, so the loop runs to its end and the reader is released.
int TopicBatchStamp(Gsv* gsv, TopicBatchOwner* owner) {
  TopicBatch* b = owner->batch;
  Part* part = owner->part;
  if (b == nullptr || part == nullptr) return -2;
  const bool status = Enabled(gsv, kMsgStatus);
  if (status) MSG_push(gsv, kMsgStatus, kStBatchStamping, part->path != nullptr ? part->path : "");
  if (part->system_topics == nullptr) return -2;
  const int stamp = SdbFieldIndex(gsv, part->system_topics, "STAMP");
  if (stamp < 0 || SdbFieldExtend(gsv, part->system_topics, stamp, b->record_count) != 0) return -2;
  const AccessNodeOps* ops = AccessNodeOpsGet();
  if (ops->reader_new == nullptr || ops->reader_free == nullptr || ops->reader_target == nullptr ||
      ops->evaluate == nullptr) {
    return -2;
  }
  void* reader = nullptr;
  if (ops->reader_new(gsv, part, &reader) != 0) return -2;
  int result = 0;
  bool armed = false;
  for (int32_t i = 0; i < b->count; i++) {
    AccessObject* object = b->access[i];
    // Arms at topics 25, 50 and so on. If topic 25 has no name the flag stays up, and topic 26 is
    // reported in its place when it has one.
    if (status && (i + 1) % kBatchProgressEvery == 0) armed = true;
    if (armed) {
      const char* name = TopicName(gsv, object);
      if (name != nullptr) {
        MSG_push(gsv, kMsgStatus, kStBatchTopic, i + 1, b->count, static_cast<int32_t>(object->stamp), name);
        armed = false;
      }
    }
    size_t length = 0;
    uint8_t* target = ops->reader_target(gsv, reader, AccessOpArity(gsv, object->op) == 1 ? 1 : 8, &length);
    if (target == nullptr) {
      result = -2;
      continue;
    }
    // The target is cleared over the length the reader reported, so evaluation starts from zeros.
    std::memset(target, 0, length);
    if (ops->evaluate(gsv, reader, object, target) != 0) result = -2;
  }
  ops->reader_free(gsv, reader);
  return result;
}
