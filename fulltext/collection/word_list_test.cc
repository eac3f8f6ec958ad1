// Word lists: the partitions they cover and the cache of expansions.
#include "fulltext/collection/word_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fulltext/collection/coll_test_util.h"
#include "fulltext/collection/fw_merge.h"
#include "fulltext/collection/fw_words.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/storage/part.h"
#include "fulltext/storage/sdb_field.h"

namespace {

class WordListCacheTest : public CollTask {
 protected:
  void SetUp() override {
    CollTask::SetUp();
    std::filesystem::create_directories(Path("c/assists"));
    std::filesystem::create_directories(Path("c/style"));
    std::filesystem::create_directories(Path("parts"));
    ASSERT_EQ(WldDescriptorWrite(gsv, Path("c/style/style.wld").c_str()), 0);
  }
  void TearDown() override {
    if (list != nullptr) WldRelease(gsv, list);
    CollTask::TearDown();
  }
  SdbTable* NewList() {
    SdbTable* t = nullptr;
    EXPECT_EQ(SdbCreate(gsv, &t, Path("c/assists/00000001.wld").c_str(), 0, kSdbUpdate, "../style/style.wld"),
              0);
    return t;
  }
  void Spans(SdbTable* t, int32_t row, const std::vector<uint32_t>& entries) {
    std::vector<uint32_t> v = entries;
    v.push_back(0);
    ASSERT_EQ(SdbFieldWrite(gsv, t, SdbFieldFind(gsv, t, "FWSPAN"), row, v.data(),
                            static_cast<int32_t>(v.size() * 4)),
              0);
  }
  WordList* list = nullptr;
};

// The word-table merge of a word list tags the first 255 inputs only.
TEST_F(WordListCacheTest, MorePartitionsThan255GiveAListOfTheFirst255) {
  std::vector<std::string> names;
  for (int i = 1; i <= 256; i++) {
    char name[64];
    std::snprintf(name, sizeof name, "parts/%08d", i);
    names.push_back(Path(name));
    SdbTable* t = nullptr;
    ASSERT_EQ(
        SdbCreate(gsv, &t, (names.back() + ".did").c_str(), 0, kSdbUpdate, Path("c/style/style.wld").c_str()),
        0);
    const int f = SdbFieldFind(gsv, t, "FWWORD");
    ASSERT_EQ(SdbFieldWriteStr(gsv, t, f, 0, "common"), 0);
    SdbClose(gsv, t);
  }
  std::vector<const char*> inputs;
  for (auto& n : names) inputs.push_back(n.c_str());
  SdbTable* out = NewList();
  FwMergeRequest rq{};
  rq.output = out;
  rq.inputs = inputs.data();
  rq.input_count = 256;
  rq.flags = 0x200F;
  rq.stamp = 7;
  ASSERT_EQ(FwMerge(gsv, &rq), 0);
  SdbClose(gsv, out);
  list = WldOpen(gsv, Path("c").c_str());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->part_count, 255);
  EXPECT_EQ(list->parts[0], 1);
  EXPECT_EQ(list->parts[254], 255);
  EXPECT_EQ(list->header_value, 7u);
}

// A word whose expansion would pass 8192 entries fails every lookup, and
// the entry is not built again.
TEST_F(WordListCacheTest, OversizedExpansionFailsEveryTimeWithoutRebuilding) {
  SdbTable* t = NewList();
  const int parts = SdbFieldFind(gsv, t, "PARTNUM");
  ASSERT_EQ(SdbFieldWriteInt(gsv, t, parts, 0, 11), 0);
  ASSERT_EQ(SdbFieldWriteInt(gsv, t, parts, 1, 12), 0);
  const int words = SdbFieldFind(gsv, t, "FWWORD");
  ASSERT_EQ(SdbFieldWriteStr(gsv, t, words, 0, "big"), 0);
  ASSERT_EQ(SdbFieldWriteStr(gsv, t, words, 1, "small"), 0);
  std::vector<uint32_t> many;
  for (uint32_t i = 0; i < 8190; i++) many.push_back((1u + (i & 1)) << 24 | i);
  Spans(t, 0, many);
  Spans(t, 1, {2u << 24 | 5, 1u << 24 | 3, 2u << 24 | 9});
  for (int which = 0; which < 3; which++) ASSERT_EQ(FwSideTableWrite(gsv, t, which), 0);
  SdbClose(gsv, t);
  list = WldOpen(gsv, Path("c").c_str());
  ASSERT_NE(list, nullptr);
  coll->word_list = list;
  Part part{};
  part.owner = coll;
  part.number = 12;
  WldCache* chain = nullptr;
  WldCache* cache = nullptr;
  int position = 0;
  ASSERT_EQ(WldCacheFor(gsv, &part, &chain, &cache, &position), 0);
  EXPECT_EQ(position, 2);
  int32_t* r = nullptr;
  for (int i = 0; i < 2; i++) EXPECT_EQ(WldCacheLookup(gsv, cache, 2, "big", kFwMatchWord, nullptr, &r), -2);
  int entries = 0;
  for (WldCacheEntry* e : cache->buckets) {
    for (; e != nullptr; e = e->next) entries++;
  }
  EXPECT_EQ(entries, 1);
  // Sections are read from the highest position down, then again from the top.
  auto numbers = [&](int pos) {
    std::vector<int32_t> out;
    EXPECT_EQ(WldCacheLookup(gsv, cache, pos, "small", kFwMatchWord, nullptr, &r), 0);
    out.assign(r + 1, r + 1 + r[0]);
    HEAP_free_huge(gsv, gsv->heap, r);
    return out;
  };
  EXPECT_EQ(numbers(2), (std::vector<int32_t>{5, 9}));
  EXPECT_EQ(numbers(1), (std::vector<int32_t>{3}));
  EXPECT_EQ(numbers(2), (std::vector<int32_t>{5, 9}));
  WldCacheRelease(gsv, &chain, cache);
  EXPECT_EQ(chain, cache);  // one reference per partition of the list
  WldCacheRelease(gsv, &chain, cache);
  EXPECT_EQ(chain, nullptr);
  coll->word_list = nullptr;
}

}  // namespace
