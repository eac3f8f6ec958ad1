// Query evaluation: the word leaf.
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

// Evaluates one word leaf of a query over a partition, either as a bit per matching document or as
// a score per document. The row list comes from the combiner through ctx->rows or, failing that,
// from LeafRows, and CountOccurrences turns it into document bits and, for scoring, occurrence
// counts. Scores land in ctx->vector under the document number. A missing index or an empty lookup
// is a plain no-match and returns 0, leaving ctx->vector untouched.
int EvalWord(Gsv* gsv, AccessObject* node, EvalContext* ctx) {
  int32_t parameter = 0;
  const char* word = LeafWordText(node, &parameter);
  if (word == nullptr) return -2;
  PartReader* reader = ctx->reader;
  int status = 0;
  FwIndex* idx = Words(gsv, reader, &status);
  if (status < 0) return -2;
  if (idx == nullptr) return 0;  // no word index: no matches
  // Rows found by the combiner are its own.
  int32_t* own = nullptr;
  const int32_t* rows = ctx->rows;
  // The rows belong to this one leaf; left in place, they would be taken for the next word
  // evaluated with the same context.
  ctx->rows = nullptr;
  if (rows == kAbsentRows) return 0;
  if (rows == nullptr) {
    if (LeafRows(gsv, reader, idx, node->op, word, &own) != 0 || own == nullptr) return 0;
    rows = own;
  }
  int r = 0;
  if (ctx->kind == kEvalBits) {
    // With no count array, the document bits go straight into ctx->vector.
    r = CountOccurrences(gsv, idx, rows, reader->count, nullptr, ctx->vector, ctx->candidates, parameter);
  } else {
    if (EvalDocLengths(gsv, reader) != 0) {
      RowsFree(gsv, own);
      return -2;
    }
    // Rounded up to whole bytes: 9 documents need (9 + 7) / 8 = 2.
    const size_t bytes = (reader->count + 7u) / 8;
    std::vector<uint16_t> counts(reader->count, 0);
    std::vector<uint8_t> seen(bytes, 0);
    const uint8_t* candidates = ctx->candidates;
    r = CountOccurrences(gsv, idx, rows, reader->count, counts.data(), seen.data(), candidates, parameter);
    // Only the candidates among the documents seen are scored.
    for (size_t b = 0; r == 0 && b < bytes; b++) {
      for (unsigned bits = seen[b] & (candidates != nullptr ? candidates[b] : 0xFFu); bits != 0;
           bits &= bits - 1) {
        // For b = 2 and bits 00010100, ctz gives 2, so d = 18; clearing the lowest set bit then
        // leaves 00010000 and d = 20.
        const size_t d = b * 8 + static_cast<size_t>(__builtin_ctz(bits));
        ctx->vector[d] = ScoreScale(counts[d], reader->doc_lengths[d]);
      }
    }
  }
  // Null when the combiner supplied the rows, so its list is not released here.
  RowsFree(gsv, own);
  if (r != 0) {
    char name[kOpNameSize];
    std::snprintf(name, sizeof name, "%s", OpName(gsv, node->op, 0));
    MSG_push(gsv, kMsgError, kMsgEvalScorer, name, word);
    return -2;
  }
  return 0;
}

}  // namespace ftq_eval
