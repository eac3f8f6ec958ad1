// Query evaluation: field tests.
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

// Bytes of working room for SdbFieldMatchBits, taken from the same heap block as the match bits.
constexpr int32_t kFieldScratch = 8192;

// A field test on a descriptor: its vector compared with the value.
int EvalRelationalNamed(Gsv* gsv, intptr_t parameter, AccessObject* node, EvalContext* ctx, const char* field,
                        const char* value) {
  const uint32_t count = ctx->reader->count;
  EvalContext named = *ctx;
  // The comparison needs each document's own score. If candidates limited the set, a skipped
  // document's 0 could pass a test such as less than 50.
  named.candidates = nullptr;
  named.store = 0;
  // Starts zeroed, so a document EvalNamedSet leaves unwritten is compared as 0.
  std::vector<uint8_t> vector(count + 8u);
  named.vector = vector.data();
  // Scores are compared as numbers, a match set as 0 and 1.
  named.kind = kEvalBytes;
  if (EvalNamedSet(gsv, parameter, field, &named) != 0) return -2;
  // Only leading digits count: "75" gives 75, and text without digits gives 0.
  const auto operand = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
  for (uint32_t d = 0; d < count; d++) {
    // Documents that fail the test are not written, so they keep what the caller's vector already
    // held.
    if (OpCmpUnsigned(gsv, static_cast<int>(node->op), vector[d], operand) > 0) Put(ctx, d, 100);
  }
  return 0;
}

// Tries the cheap answers first: a descriptor goes to EvalRelationalNamed, then the partition's
// range may rule the value out, and only then are rows matched. Returns 0, -2 on failure, or 2 as
// noted below.
int EvalRelational(Gsv* gsv, intptr_t parameter, AccessObject* node, EvalContext* ctx) {
  if (node->data == nullptr) return -2;
  PartReader* reader = ctx->reader;
  const char* field = RelField(node);
  const char* value = RelValue(node);
  if (NamesDescriptor(field)) return EvalRelationalNamed(gsv, parameter, node, ctx, field, value);
  int may = 1;
  // `may` starts at 1, so a partition without a name, or a field that does not resolve, still has
  // its rows read.
  if (reader->part->name != nullptr &&
      PartFieldResolve(gsv, reader->part->name, field, static_cast<int>(node->op), value, &may) == 0 &&
      may == 0) {
    return 0;  // the partition's range excludes the value: no row is read
  }
  void* docs_out = nullptr;
  const int v = PartValidate(gsv, reader, kValidateDocs, &docs_out);
  if (v < 0) return -2;
  SdbTable* docs = reader->part->docs;
  // A partition without a documents table or without the field matches nothing, which is not an
  // error.
  if (docs_out == nullptr || docs == nullptr) return 0;
  const int f = SdbFieldFind(gsv, docs, field);
  if (f < 0) return 0;
  // With a negative store, an indexed field is not evaluated here: 2 tells the caller so, and the
  // vector is left untouched.
  if (ctx->store < 0 && SdbFieldIndexField(gsv, docs, f) >= 0) return 2;
  // Rounded up to whole bytes: 9 documents take 2.
  const size_t bytes = static_cast<size_t>(reader->count + 7) / 8;
  // One block holds the bits first and the scratch after them, so a single free releases both.
  auto* work = static_cast<uint8_t*>(HEAP_alloc_huge(gsv, gsv->heap, bytes + kFieldScratch, kColourDefault));
  if (work == nullptr) return NoMemory(gsv);
  uint8_t* bits = work;
  uint8_t* scratch = work + bytes;
  const int r = SdbFieldMatchBits(gsv, docs, f, 0, reader->count, static_cast<int>(node->op), value, bits,
                                  scratch, kFieldScratch, kBitsCopy);
  if (r == 0) {
    for (uint32_t d = 0; d < reader->count; d++) {
      // Document 10 is bit 2 of byte 1.
      if ((bits[d >> 3] & (1u << (d & 7))) != 0) Put(ctx, d, 100);
    }
  }
  HEAP_free_huge(gsv, gsv->heap, work);
  return r == 0 ? 0 : -2;
}

}  // namespace ftq_eval
