/*
 * Checks which tables each load kind opens, how stored document indexes are decoded or refused,
 * and which failures mark a partition as failed. Each test makes tables on disk, calls InitSet,
 * then takes a registered but unloaded partition from Lazy and loads it.
 */
#include "fulltext/collection/part_tables.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fulltext/collection/part_test_util.h"
#include "fulltext/runtime/heap.h"

namespace {

class PartTablesTest : public PartTask {
 protected:
  // A registered partition of `count` documents whose tables, count and
  // index are not loaded yet; Drop frees it.
  Part* Lazy(const std::string& name, uint16_t count) {
    uint32_t ranges[1] = {0};
    PartDesc desc{};
    std::string path = Path(name);
    desc.path = path.c_str();
    desc.count = count;
    desc.ranges = ranges;  // keeps PartNew from opening the tables
    desc.copy_ranges = 1;
    Part* part = nullptr;
    EXPECT_EQ(PartNew(gsv, &part, &desc), 0);
    // Closing the tables and clearing the count puts the record back to its state before first
    // use. The real count is kept in the map, and Drop restores it before PartFree.
    PartTablesClose(gsv, part);
    part->count = 0;
    registered[part] = count;
    return part;
  }
  void Drop(Part* part) {
    part->count = registered[part];
    PartFree(gsv, part, 0);
  }
  std::map<Part*, uint16_t> registered;
};

TEST_F(PartTablesTest, KindsOpenWhatTheyAskFor) {
  MakeDocs("p", {11, 12, 13}, DocIndexBytes({{11, 3}}));
  MakeWords("p", 77, 0x00012345);
  InitSet();
  struct Case {
    int kind;
    bool words;
    bool index;
  } cases[] = {{kPartLoadCount, false, false},
               {kPartLoadDocs, false, true},
               {kPartLoadIndex, false, true},
               {kPartLoadWords, true, true},
               {9, true, true}};
  // Kind 9 has no name and stands for the fall-through case: it passes the word index and goes on
  // to the topic step, which flags of 0 leave out.
  for (const Case& c : cases) {
    Part* part = Lazy("p", 3);
    ASSERT_EQ(PartTablesLoad(gsv, part, c.kind, 0), 0) << c.kind;
    EXPECT_EQ(part->state, kPartReady);
    EXPECT_NE(part->docs, nullptr);
    EXPECT_EQ(part->count, 3);
    EXPECT_EQ(part->words != nullptr, c.words) << c.kind;
    EXPECT_EQ(part->ranges != nullptr, c.index) << c.kind;
    // The second load finds everything in the record and must answer 1 instead of 0.
    EXPECT_EQ(PartTablesLoad(gsv, part, c.kind, 0), 1) << c.kind;
    Drop(part);
  }
  EXPECT_TRUE(msgs.empty());
}

// The rebase is 0 here, so the expected ids equal the stored ones. "cut" keeps 6 bytes, an id and
// half its value; "wide" is the first id beyond 24 bits.
TEST_F(PartTablesTest, DocumentIndexIsRebasedAndBounded) {
  struct Case {
    const char* name;
    std::string index;
    int result;
    std::vector<uint32_t> ranges;
  } cases[] = {
      {"empty", std::string(12, '\0'), 0, {0}},
      {"two", DocIndexBytes({{100, 2}, {200, 1}}), 0, {100, 2, 200, 1, 0}},
      {"bare", DocIndexBytes({{100, 3}}, 4), 0, {100, 3, 0}},
      {"unended", DocIndexBytes({{100, 3}}, 0), kMsgPartDocIndex, {}},
      {"cut", DocIndexBytes({{100, 3}}, 0).substr(0, 6), kMsgPartDocIndex, {}},
      {"nothing", std::string(), kMsgPartDocIndex, {}},
      {"wide", DocIndexBytes({{0x1000000, 1}}), kMsgPartDocIndex, {}},
      {"overflow", DocIndexBytes({{0xFFFFFE, 5}}), kMsgPartDocIndex, {}},
  };
  InitSet();
  for (const Case& c : cases) {
    MakeDocs(c.name, {1, 2, 3}, c.index);
    Part* part = Lazy(c.name, 3);
    msgs.clear();
    EXPECT_EQ(PartTablesLoad(gsv, part, kPartLoadDocs, 0), c.result) << c.name;
    if (c.result == 0) {
      ASSERT_NE(part->ranges, nullptr) << c.name;
      std::vector<uint32_t> got;
      for (size_t i = 0;; i += 2) {
        got.push_back(part->ranges[i]);
        // Stops before reading a count, because the array ends with a single 0 word and not with a
        // pair.
        if (part->ranges[i] == 0) break;
        got.push_back(part->ranges[i + 1]);
      }
      EXPECT_EQ(got, c.ranges) << c.name;
    } else {
      EXPECT_EQ(part->state, kPartFailed) << c.name;
      EXPECT_TRUE(Posted(c.result)) << c.name;
      EXPECT_NE(part->docs, nullptr);  // stays open in the record
    }
    Drop(part);
  }
}

// MakeDocs stamps its tables with 77, so the 76 of "old" is stale; "none" has no word index file
// at all.
TEST_F(PartTablesTest, WordIndexMustMatchTheDocumentTable) {
  MakeDocs("old", {1, 2}, DocIndexBytes({{1, 2}}));
  MakeWords("old", 76, 5);
  MakeDocs("none", {1, 2}, DocIndexBytes({{1, 2}}));
  InitSet();
  Part* part = Lazy("old", 2);
  EXPECT_EQ(PartTablesLoad(gsv, part, kPartLoadWords, 0), kMsgPartWordsStale);
  EXPECT_EQ(part->state, kPartFailed);
  Part* none = Lazy("none", 2);
  EXPECT_EQ(PartTablesOpen(gsv, none, kPartLoadWords), kMsgPartWordsOpen);
  EXPECT_EQ(none->state, kPartFailed);
  // An empty or missing document count fails too.
  MakeDocs("zero", {}, DocIndexBytes({}));
  // The count of 1 serves the registration alone. Lazy clears it, so the load has to read the
  // count from the empty table.
  Part* zero = Lazy("zero", 1);
  EXPECT_EQ(PartTablesLoad(gsv, zero, kPartLoadCount, 0), kMsgPartCount);
}

}  // namespace
