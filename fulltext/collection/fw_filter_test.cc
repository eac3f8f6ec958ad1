// The occurrence filter an application gives when it opens a collection
// reaches the word indexes of the collection's partitions.
#include <gtest/gtest.h>

#include <vector>

#include "fulltext/collection/coll.h"
#include "fulltext/collection/fw_index.h"
#include "fulltext/collection/fw_test_util.h"
#include "fulltext/storage/part.h"

namespace {

class FwFilterTest : public FwTask {};

// Gets one entry per filter call, rejected occurrences included, so the lengths show how often the
// filter ran.
struct Seen {
  std::vector<int32_t> doc_ids;
  std::vector<void*> owners;
};

// Keeps the occurrences at even positions.
int EvenPositions(void* owner, FwFilterBlock* block) {
  auto* seen = static_cast<Seen*>(owner);
  seen->doc_ids.push_back(block->doc_id);
  seen->owners.push_back(block->part_owner);
  // The flat reader keeps an occurrence when the low 16 bits of the result are not zero, so 100
  // keeps and 0 skips.
  return block->position % 2 == 0 ? 100 : 0;
}

TEST_F(FwFilterTest, ThePartitionsCollectionFilterSkipsTheOccurrencesItRejects) {
  SdbTable* t = Create("f.did", "fwf");
  ASSERT_EQ(SdbFieldWriteInt(gsv, t, SdbFieldFind(gsv, t, "Qualify_Bytes"), 0, 0), 0);
  // Opened without a partition, so writing the list does not involve the filter.
  FwIndex plain{};
  ASSERT_EQ(FwIndexOpen(gsv, &plain, t, nullptr, 0), 0);
  PutWord(&plain, 0, "cat", {{1, 2}, {1, 3}, {4, 6}});

  Seen seen;
  Coll coll{};
  coll.occurrence_filter = reinterpret_cast<void*>(&EvenPositions);
  coll.occurrence_context = &seen;
  Part part{};
  part.owner = &coll;
  part.base = 0x1000000;
  FwIndex idx{};
  ASSERT_EQ(FwIndexOpen(gsv, &idx, t, &part, 0), 0);
  EXPECT_EQ(idx.filter, reinterpret_cast<intptr_t>(&EvenPositions));
  EXPECT_EQ(idx.filter_owner, &seen);

  FwCursor cur{};
  cur.row = 0;
  // Filtering also needs a nonzero value in the cursor; left at 0, the filter would not be called.
  cur.filter_value = 1;
  ASSERT_EQ(kFwFlat.load(gsv, &idx, &cur, 0), 0);
  EXPECT_EQ(Walk(&idx, &cur), (std::vector<FwOcc>{{1, 2}, {4, 6}}));
  // Position 3 is odd and dropped, yet the filter saw it. Document numbers arrive with the
  // partition's base added: 0x1000000 + 1.
  EXPECT_EQ(seen.doc_ids, (std::vector<int32_t>{0x1000001, 0x1000001, 0x1000004}));
  EXPECT_EQ(seen.owners, (std::vector<void*>{&coll, &coll, &coll}));
  FwBufFree(gsv, &cur);

  // A collection opened without a filter keeps every occurrence.
  coll.occurrence_filter = nullptr;
  // Reopened because the index holds its own filter value, set at open.
  ASSERT_EQ(FwIndexOpen(gsv, &idx, t, &part, 0), 0);
  EXPECT_EQ(idx.filter, 0);
  cur = FwCursor{};
  cur.filter_value = 1;
  ASSERT_EQ(kFwFlat.load(gsv, &idx, &cur, 0), 0);
  EXPECT_EQ(Walk(&idx, &cur).size(), 3u);
  FwBufFree(gsv, &cur);
}

}  // namespace
