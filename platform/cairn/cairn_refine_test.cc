// Refinement sets and the release of a search's platform state: bad
// handles and malformed tables answer a status, never a crash.
#include "platform/cairn/cairn_refine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/cairn/cairn_mem.h"
#include "platform/cairn/cairn_status.h"

namespace {

// A result table of `ids`, with score bytes when `scores` is given; `count`
// overrides the count written.
CairnMemHandle Table(const std::vector<uint32_t>& ids, const std::vector<uint8_t>& scores,
                     int64_t count = -1) {
  const uint32_t size = static_cast<uint32_t>(8 + 4 * ids.size() + scores.size());
  CairnMemHandle h = 0;
  EXPECT_EQ(CairnMemAlloc(1, size, &h), CAIRN_NOERROR);
  auto* p = static_cast<uint8_t*>(CairnMemLock(h));
  const uint32_t n = count >= 0 ? static_cast<uint32_t>(count) : static_cast<uint32_t>(ids.size());
  std::memcpy(p, &n, 4);
  p[4] = scores.empty() ? 0 : 1;
  for (size_t i = 0; i < ids.size(); i++) std::memcpy(p + 8 + 4 * i, &ids[i], 4);
  if (!scores.empty()) std::memcpy(p + 8 + 4 * ids.size(), scores.data(), scores.size());
  CairnMemUnlock(h);
  return h;
}

int Member(uint16_t set, CairnNoteId id) {
  int m = -1;
  EXPECT_EQ(CairnRefineIsMember(set, id, &m), CAIRN_NOERROR);
  return m;
}

TEST(CairnRefineTest, ASetRestrictsToTheTableItTookOver) {
  uint16_t set = 0;
  ASSERT_EQ(CairnRefineCreate(&set), CAIRN_NOERROR);
  ASSERT_NE(set, 0);
  // New: every note is a member, and none is listed.
  EXPECT_EQ(Member(set, 4), 1);
  uint32_t count = 7;
  ASSERT_EQ(CairnRefineCount(set, &count), CAIRN_NOERROR);
  EXPECT_EQ(count, 0u);
  const CairnMemHandle t = Table({12, 4, 8}, {90, 50, 10});
  ASSERT_EQ(CairnRefineTakeTable(set, t), CAIRN_NOERROR);
  EXPECT_EQ(CairnMemSize(t), 0u);  // freed by the set
  EXPECT_EQ(Member(set, 4), 1);
  EXPECT_EQ(Member(set, 16), 0);
  ASSERT_EQ(CairnRefineCount(set, &count), CAIRN_NOERROR);
  ASSERT_EQ(count, 3u);
  CairnNoteId id = 0;
  uint8_t score = 0;
  ASSERT_EQ(CairnRefineEntry(set, 0, &id, &score), CAIRN_NOERROR);
  EXPECT_EQ(id, 12u);
  EXPECT_EQ(score, 90);
  EXPECT_EQ(CairnRefineEntry(set, 3, &id, &score), CAIRN_ERR_BAD_ARGUMENT);
  // A table without scores gives 0 for each.
  ASSERT_EQ(CairnRefineTakeTable(set, Table({8}, {})), CAIRN_NOERROR);
  ASSERT_EQ(CairnRefineEntry(set, 0, &id, &score), CAIRN_NOERROR);
  EXPECT_EQ(score, 0);
  EXPECT_EQ(Member(set, 12), 0);
  EXPECT_EQ(CairnRefineFree(set), CAIRN_NOERROR);
}

TEST(CairnRefineTest, BadHandlesAndTablesAnswerAStatus) {
  uint16_t set = 0;
  ASSERT_EQ(CairnRefineCreate(&set), CAIRN_NOERROR);
  int member = 0;
  uint32_t count = 0;
  EXPECT_EQ(CairnRefineCreate(nullptr), CAIRN_ERR_BAD_ARGUMENT);
  EXPECT_EQ(CairnRefineIsMember(0, 4, &member), CAIRN_ERR_BAD_HANDLE);
  EXPECT_EQ(CairnRefineCount(static_cast<uint16_t>(set + 1), &count), CAIRN_ERR_BAD_HANDLE);
  EXPECT_EQ(CairnRefineEntry(0, 0, nullptr, nullptr), CAIRN_ERR_BAD_HANDLE);
  EXPECT_EQ(CairnRefineTakeTable(set, 0), CAIRN_ERR_BAD_HANDLE);
  EXPECT_EQ(CairnRefineTakeTable(set, 0x7FFFFFF0u), CAIRN_ERR_BAD_HANDLE);
  // A count beyond the block, a block shorter than a header, a table for a
  // freed set: refused, and the block is freed all the same.
  const CairnMemHandle tables[] = {Table({4, 8}, {}, 1000), Table({}, {}), Table({4}, {1})};
  CairnMemHandle short_block = 0;
  ASSERT_EQ(CairnMemAlloc(1, 3, &short_block), CAIRN_NOERROR);
  EXPECT_EQ(CairnRefineTakeTable(set, tables[0]), CAIRN_ERR_BAD_ARGUMENT);
  EXPECT_EQ(CairnMemSize(tables[0]), 0u);
  EXPECT_EQ(CairnRefineTakeTable(set, short_block), CAIRN_ERR_BAD_ARGUMENT);
  EXPECT_EQ(Member(set, 4), 1);  // nothing was taken: the set still restricts nothing
  ASSERT_EQ(CairnRefineTakeTable(set, tables[1]), CAIRN_NOERROR);  // empty: nothing is left
  EXPECT_EQ(Member(set, 4), 0);
  EXPECT_EQ(CairnRefineFree(set), CAIRN_NOERROR);
  EXPECT_EQ(CairnRefineFree(set), CAIRN_ERR_BAD_HANDLE);
  EXPECT_EQ(CairnRefineTakeTable(set, tables[2]), CAIRN_ERR_BAD_HANDLE);
  EXPECT_EQ(CairnMemSize(tables[2]), 0u);
}

TEST(CairnRefineTest, ReleasingASearchFreesItsStateAndItsSet) {
  uint16_t set = 0;
  ASSERT_EQ(CairnRefineCreate(&set), CAIRN_NOERROR);
  CairnMemHandle state = 0;
  ASSERT_EQ(CairnSearchStateNew(set, &state), CAIRN_NOERROR);
  EXPECT_EQ(CairnSearchRelease(state), CAIRN_NOERROR);
  EXPECT_EQ(CairnRefineFree(set), CAIRN_ERR_BAD_HANDLE);
  EXPECT_EQ(CairnSearchRelease(state), CAIRN_ERR_BAD_HANDLE);
  EXPECT_EQ(CairnSearchRelease(0), CAIRN_NOERROR);
  // A block that is not a search's state is refused and left alone.
  CairnMemHandle other = 0;
  ASSERT_EQ(CairnMemAlloc(1, 8, &other), CAIRN_NOERROR);
  EXPECT_EQ(CairnSearchRelease(other), CAIRN_ERR_BAD_ARGUMENT);
  EXPECT_EQ(CairnMemSize(other), 8u);
  CairnMemFree(other);
  EXPECT_EQ(CairnSearchStateNew(0, nullptr), CAIRN_ERR_BAD_ARGUMENT);
}

}  // namespace
