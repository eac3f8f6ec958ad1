// Test helper: an access object evaluated over a whole partition by a reader
// without a search.
#ifndef FULLTEXT_PROVIDER_EVAL_TEST_UTIL_H_
#define FULLTEXT_PROVIDER_EVAL_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fulltext/collection/part_reader.h"
#include "fulltext/query/eval.h"

// The partition's bits (kEvalBits) or score bytes (kEvalBytes).
inline std::vector<uint8_t> EvalOverPartition(Gsv* gsv, Part* part, AccessObject* object, int kind) {
  PartReader* reader = nullptr;
  EXPECT_EQ(PartReaderNew(gsv, &reader, nullptr, part, 0, 0), 0);
  if (reader == nullptr) return {};
  std::vector<uint8_t> vector(kind == kEvalBits ? (part->count + 7) / 8 : part->count, 0xEE);
  EvalContext ctx{};
  ctx.reader = reader;
  ctx.vector = vector.data();
  ctx.kind = kind;
  EXPECT_EQ(EvalNode(gsv, 0, object, &ctx), 0);
  PartReaderFree(gsv, reader, 0);
  return vector;
}

#endif  // FULLTEXT_PROVIDER_EVAL_TEST_UTIL_H_
