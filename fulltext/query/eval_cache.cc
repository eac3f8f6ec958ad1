// Query evaluation: the result cache, a stamped topic's result in the
// partition's topic index (the user index for a negative cache stamp, else
// the system index).
#include "fulltext/query/eval.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <iterator>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fulltext/collection/access_classes.h"
#include "fulltext/collection/fw_words.h"
#include "fulltext/collection/part_set.h"
#include "fulltext/collection/part_tables.h"
#include "fulltext/collection/topic_index.h"
#include "fulltext/collection/topic_program.h"
#include "fulltext/collection/word_list.h"
#include "fulltext/query/kb.h"
#include "fulltext/query/op_table.h"
#include "fulltext/query/pos_eval.h"
#include "fulltext/query/score.h"
#include "fulltext/query/thesaurus.h"
#include "fulltext/runtime/file_pool.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/task_hooks.h"
#include "fulltext/storage/bits.h"
#include "fulltext/storage/dlfd.h"
#include "fulltext/storage/dlst.h"
#include "fulltext/storage/keyed_table.h"
#include "fulltext/storage/number_map.h"
#include "fulltext/storage/op_compare.h"
#include "fulltext/storage/field_match.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"
#include "fulltext/query/eval_internal.h"

namespace ftq_eval {

int CachePair(const AccessObject* node) {
  if (node->stamp <= 0) return -1;
  return node->weight < 0 ? 1 : 0;
}

// The stamp stored beside a result; never 0, which marks an empty row.
uint32_t CacheStamp(const AccessObject* node) {
  return node->weight == 0 ? kEvalCacheNoStamp : static_cast<uint16_t>(node->weight);
}

TopicIndexCursor* CacheCursor(Gsv* gsv, PartReader* reader, int pair) {
  if (reader->topics_open[pair]) return &reader->topics[pair];
  if (reader->topics_missing[pair]) return nullptr;
  void* out = nullptr;
  const int r = PartValidate(gsv, reader, pair == 0 ? kValidateSystemTopics : kValidateUserTopics, &out);
  if (r != 0 || out == nullptr) {
    reader->topics_missing[pair] = true;
    return nullptr;
  }
  return static_cast<TopicIndexCursor*>(out);
}

// Serves the node from the cache: 1 when the vector holds the stored result,
// 0 when the node must be evaluated.
int CacheLoad(Gsv* gsv, AccessObject* node, EvalContext* ctx, TopicIndexCursor* c) {
  const int32_t slot = node->stamp;
  if (slot >= SdbNumRecords(gsv, c->table, c->stamp) || slot >= SdbNumRecords(gsv, c->table, c->flag))
    return 0;
  int32_t stamp = 0, flag = 0;
  if (SdbFieldReadInt(gsv, c->table, c->stamp, slot, &stamp) != 0 ||
      static_cast<uint32_t>(stamp) != CacheStamp(node) ||
      SdbFieldReadInt(gsv, c->table, c->flag, slot, &flag) != 0) {
    return 0;
  }
  const auto form = static_cast<uint16_t>(flag);
  if (form == kTopicRowEmpty) return 1;
  const bool bytes = (form & kTopicRowBytes) != 0;
  if (!bytes && ctx->kind == kEvalBytes) return 0;  // a match set cannot give scores
  const uint32_t lead = form & 0x7FFFu;
  const uint32_t count = ctx->reader->count;
  const uint32_t room = bytes ? count : (count + 7) / 8;
  if (slot >= SdbNumRecords(gsv, c->table, c->tinv)) return 0;
  const int32_t size = SdbFieldSize(gsv, c->table, c->tinv, slot);
  if (size < 0 || lead > room) return 0;
  // A stored run never reaches past the partition's documents.
  const auto n = static_cast<uint32_t>(std::min<int64_t>(size, room - lead));
  std::vector<uint8_t> run(static_cast<size_t>(size) + 1);
  if (size > 0 && SdbFieldRead(gsv, c->table, c->tinv, slot, run.data(), size) != 0) return 0;
  if (bytes) {
    for (uint32_t i = 0; i < n; i++) {
      if (run[i] != 0) Put(ctx, lead + i, std::min<uint8_t>(run[i], 100));  // scores never pass 100
    }
  } else {
    for (uint32_t i = 0; i < n; i++) ctx->vector[lead + i] = run[i];
    if ((count & 7) != 0 && lead + n == room)
      ctx->vector[room - 1] &= static_cast<uint8_t>((1u << (count & 7)) - 1);
  }
  return 1;
}

int PartEvaluate(Gsv* gsv, PartReader* reader, AccessObject* object, int kind, uint8_t* target,
                 const uint8_t* candidates) {
  EvalContext ctx{};
  ctx.reader = reader;
  ctx.vector = target;
  ctx.candidates = candidates;
  ctx.kind = kind;
  return EvalNode(gsv, 0, object, &ctx);
}

}  // namespace ftq_eval
