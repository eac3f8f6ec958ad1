/*
 * Tests the partition set by registering partitions and asking for them back through each kind of
 * lookup. Most cases use Fake, which supplies count and ranges so that no table files are needed;
 * the last two write real tables to check what is read from disk. A seeded random run compares the
 * set with a simple model, and the other tests fix exact numbers at the edges of blocks, sequences
 * and freed ranges. Refused registrations are checked for leftovers as well as for their return
 * code.
 */
#include "fulltext/collection/part_set.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "fulltext/collection/part_tables.h"
#include "fulltext/collection/part_test_util.h"

namespace {

using PartSetTest = PartTask;

// Registers a partition without tables: its count and ranges are given.
Part* Fake(Gsv* gsv, const std::string& path, uint16_t count, uint32_t first_id, uint32_t base = 0,
           int32_t number = 0, int32_t sequence = 0) {
  // This array dies when Fake returns, so the partition must take its own copy of the ranges.
  uint32_t ranges[3] = {first_id, count, 0};
  PartDesc desc{};
  desc.path = path.c_str();
  desc.count = count;
  desc.ranges = ranges;
  desc.copy_ranges = 1;
  desc.base = base;
  desc.number = number;
  desc.sequence = sequence;
  Part* part = nullptr;
  EXPECT_EQ(PartNew(gsv, &part, &desc), 0) << path;
  return part;
}

TEST_F(PartSetTest, RandomAddAndFreeAgreeWithAModel) {
  InitSet();
  struct Entry {
    Part* part;
    uint32_t base;
    uint16_t count;
    int32_t sequence;
    uint32_t first_id;
  };
  std::map<uint16_t, Entry> model;  // by handle
  // The fixed seed makes each run take the same steps, so a failure can be repeated.
  std::mt19937 random(7);
  uint32_t next_base = 1;
  uint32_t next_id = 1000;
  int32_t next_number = 1;
  for (int step = 0; step < 400; step++) {
    // About two steps in three add a partition, so the set grows while frees keep punching holes
    // in the number space.
    if (model.empty() || random() % 3 != 0) {
      uint16_t count = static_cast<uint16_t>(1 + random() % 6);
      Part* part = Fake(gsv, "part" + std::to_string(step), count, next_id);
      ASSERT_NE(part, nullptr);
      // Blocks are adjacent and numbers and sequences count up together.
      EXPECT_EQ(part->base, next_base);
      EXPECT_EQ(part->number, next_number);
      EXPECT_EQ(part->sequence, next_number);
      model[part->handle] = {part, next_base, count, part->sequence, next_id};
      next_base += count;
      // Steps of 100 are far above the largest count of 6, so the id ranges of two partitions
      // never meet.
      next_id += 100;
      next_number++;
    } else {
      auto it = model.begin();
      std::advance(it, random() % model.size());
      // Flags of 0 make PartFree post a message when a map disagrees, so the empty message list
      // checked below also covers the removal.
      PartFree(gsv, it->second.part, 0);
      model.erase(it);
    }
    EXPECT_TRUE(msgs.empty()) << msgs[0].number;
    // Every document number maps to its partition and row, or to none.
    for (int probe = 0; probe < 8; probe++) {
      // Probes run from 1 to next_base itself, the first number not yet given out. Freed blocks
      // are not reused, so probes also land in gaps, where the lookup must fail.
      uint32_t number = 1 + random() % next_base;
      const Entry* owner = nullptr;
      for (auto& [handle, e] : model) {
        if (number >= e.base && number < e.base + e.count) owner = &e;
      }
      Part* part = nullptr;
      uint32_t offset = 0;
      int r = PartSetDocMapLookup(gsv, number, &part, &offset);
      if (owner == nullptr) {
        EXPECT_EQ(r, -2) << number;
      } else {
        ASSERT_EQ(r, 0) << number;
        EXPECT_EQ(part, owner->part);
        EXPECT_EQ(offset, number - owner->base);
        uint32_t internal = 0;
        ASSERT_EQ(PartSetIdLookup(gsv, owner->first_id + offset, &internal), 0);
        EXPECT_EQ(internal, number);
      }
    }
    // The sequence walk visits the model in order.
    std::vector<Part*> walk;
    int32_t cursor = 0;
    while (Part* part = PartNext(gsv, &cursor)) walk.push_back(part);
    // Keyed by sequence, because the model is ordered by handle and need not match the order of
    // the walk.
    std::map<int32_t, Part*> by_sequence;
    for (auto& [handle, e] : model) by_sequence[e.sequence] = e.part;
    std::vector<Part*> want;
    for (auto& [sequence, part] : by_sequence) want.push_back(part);
    ASSERT_EQ(walk, want);
    uint32_t documents = 0;
    int32_t partitions = 0;
    PartSetStats(gsv, nullptr, nullptr, &documents, &partitions);
    EXPECT_EQ(partitions, static_cast<int32_t>(model.size()));
    if (!model.empty()) {
      Entry& e = model.begin()->second;
      EXPECT_EQ(PartFind(gsv, e.part->path, 0), e.part);
      EXPECT_EQ(PartGet(gsv, e.part->handle, 0), e.part);
    }
  }
}

TEST_F(PartSetTest, NumbersSequencesAndNeighbours) {
  InitSet();
  Part* a = Fake(gsv, "a", 3, 10);
  // A given number with sequence -1 takes the next number as its sequence,
  // and the next number moves once.
  Part* b = Fake(gsv, "b", 2, 20, 0, 40, -1);
  EXPECT_EQ(b->number, 40);
  EXPECT_EQ(b->sequence, 2);
  Part* c = Fake(gsv, "c", 2, 30);
  EXPECT_EQ(c->number, 3);
  EXPECT_EQ(c->sequence, 3);
  int32_t next = 0;
  PartSetStats(gsv, &next, nullptr, nullptr, nullptr);
  EXPECT_EQ(next, 4);
  // Sequences are now 1, 2 and 3: above 1 comes "b", and above 3 there is nothing, with no number
  // given to fall back on.
  EXPECT_EQ(PartSeqNext(gsv, 0, 1), b);
  EXPECT_EQ(PartSeqNext(gsv, 0, 3), nullptr);
  // Above every sequence with a number: the largest number below it.
  EXPECT_EQ(PartSeqNext(gsv, 40, 9), c);
  EXPECT_EQ(PartSeqNext(gsv, 100, 9), b);
  EXPECT_EQ(PartSeqNext(gsv, 1, 9), nullptr);
  // A number that is taken is refused, and nothing is left behind.
  PartDesc desc{};
  desc.path = "d";
  desc.count = 1;
  uint32_t ranges[3] = {90, 1, 0};
  desc.ranges = ranges;
  desc.number = 40;
  // Sequence 7 is free, so only the number 40 held by "b" can cause the refusal.
  desc.sequence = 7;
  EXPECT_EQ(PartNew(gsv, nullptr, &desc), -2);
  EXPECT_TRUE(Posted(kMsgPartMaps));
  EXPECT_EQ(PartFind(gsv, "d", 0), nullptr);
  // Would find "d" at sequence 7 if the failed call had left it in the map.
  EXPECT_EQ(PartSeqNext(gsv, 0, 6), nullptr);
  // A block that overlaps a registered one is refused.
  desc.number = 0;
  // The block of "a" holds three numbers, so base + 2 is its last one and even a block of one
  // document collides. The number is now assigned, which leaves the block as the only conflict.
  desc.base = a->base + 2;
  EXPECT_EQ(PartNew(gsv, nullptr, &desc), -2);
}

TEST_F(PartSetTest, DocumentMapEdgesAndFreeRange) {
  InitSet();
  // Four touching blocks: 10 to 11, 12 to 14, 15, and 16 to 19. Numbers 9 and 20 lie just outside
  // them.
  Part* p10 = Fake(gsv, "p10", 2, 100, 10);
  Part* p12 = Fake(gsv, "p12", 3, 200, 12);
  Fake(gsv, "p15", 1, 300, 15);
  Part* p16 = Fake(gsv, "p16", 4, 400, 16);
  Part* part = nullptr;
  uint32_t offset = 0;
  ASSERT_EQ(PartSetDocMapLookup(gsv, 14, &part, &offset), 0);
  EXPECT_EQ(part, p12);
  EXPECT_EQ(offset, 2u);
  ASSERT_EQ(PartSetDocMapLookup(gsv, 11, &part, &offset), 0);
  EXPECT_EQ(part, p10);
  EXPECT_EQ(offset, 1u);
  EXPECT_EQ(PartSetDocMapLookup(gsv, 20, &part, &offset), -2);
  EXPECT_EQ(PartSetDocMapLookup(gsv, 9, &part, &offset), -2);

  // The end is inclusive: base 15 equals 10 + 5 and is freed, and base 16 is the first to stay.
  ASSERT_EQ(PartSetFreeRange(gsv, 10, 5), 0);
  EXPECT_EQ(PartFind(gsv, "p10", 0), nullptr);
  EXPECT_EQ(PartFind(gsv, "p12", 0), nullptr);
  EXPECT_EQ(PartFind(gsv, "p15", 0), nullptr);
  EXPECT_EQ(PartFind(gsv, "p16", 0), p16);
  EXPECT_TRUE(msgs.empty());
  EXPECT_EQ(PartSetDocMapLookup(gsv, 12, &part, &offset), -2);
  uint32_t internal = 0;
  // Id 201 belonged to "p12", so its external ids must be gone too. Id 403 is the fourth id of
  // "p16" and gives 16 + 3 = 19.
  EXPECT_EQ(PartSetIdLookup(gsv, 201, &internal), -2);
  ASSERT_EQ(PartSetIdLookup(gsv, 403, &internal), 0);
  EXPECT_EQ(internal, 19u);
}

TEST_F(PartSetTest, EmptyPartitionIsMadeReadyAtCreation) {
  MakeDocs("empty", {5, 6, 7}, DocIndexBytes({{5, 3}}));
  InitSet();
  Part* part = Register("empty");
  ASSERT_NE(part, nullptr);
  // No count was passed in, so 3 can only have come from the partition's own table, and the same
  // holds for the ranges below.
  EXPECT_EQ(part->count, 3);
  EXPECT_NE(part->docs, nullptr);
  EXPECT_EQ(part->words, nullptr);
  ASSERT_NE(part->ranges, nullptr);
  EXPECT_EQ(part->ranges[0], 5u);
  EXPECT_EQ(part->ranges[1], 3u);
  EXPECT_EQ(part->ranges[2], 0u);
  EXPECT_EQ(part->name, std::string("empty"));
  // A partition whose table is missing is not registered.
  msgs.clear();
  PartDesc desc{};
  std::string missing = Path("missing");
  desc.path = missing.c_str();
  // With neither count nor ranges the docs table must be opened. Its absence fails the call after
  // the path was already entered, so the lookup below checks that the entry was undone.
  EXPECT_EQ(PartNew(gsv, nullptr, &desc), -2);
  EXPECT_TRUE(Posted(kMsgPartDocsOpen));
  EXPECT_EQ(PartFind(gsv, missing.c_str(), 0), nullptr);
}

TEST_F(PartSetTest, InitFromPathsPatternsAndDirectory) {
  MakeDocs("one", {1, 2, 3}, DocIndexBytes({{1, 3}}));
  MakeDocs("two", {4, 5, 6, 7, 8}, DocIndexBytes({{4, 5}}));
  // The second path carries a table extension on purpose; the partition must still be found as
  // "two". The two NULs at the end close that path and then the list.
  std::string paths = Path("one") + '\0' + Path("two.ddd") + '\0' + '\0';
  PartSetInitRecord record{};
  record.paths = paths.c_str();
  record.first_docnum = 100;
  InitSet(record);
  int32_t partitions = 0;
  uint32_t documents = 0;
  PartSetStats(gsv, nullptr, nullptr, &documents, &partitions);
  EXPECT_EQ(partitions, 2);
  EXPECT_EQ(documents, 8u);
  ASSERT_NE(PartFind(gsv, Path("two").c_str(), 0), nullptr);
  // "one" takes 100 to 102, so the next block starts at 103.
  EXPECT_EQ(PartFind(gsv, Path("two").c_str(), 0)->base, 103u);

  std::string pattern = Path("o*.ddd");
  // The record is cleared because a path list left in it would win over the patterns.
  record = {};
  record.patterns = pattern.c_str();
  InitSet(record);
  PartSetStats(gsv, nullptr, nullptr, &documents, &partitions);
  EXPECT_EQ(partitions, 1);
  EXPECT_EQ(documents, 3u);

  // A partition directory table lists paths, counts and document indexes.
  SdbTable* t = nullptr;
  ASSERT_EQ(SdbCreate(gsv, &t, Path("dir.pdd").c_str(), 0, kSdbUpdate, "pdd"), 0);
  int f_path = SdbFieldFind(gsv, t, "_PDD_PARTPATH");
  int f_docs = SdbFieldFind(gsv, t, "_PDD_NUMDOCS");
  int f_index = SdbFieldFind(gsv, t, "_PDD_DOCIDX");
  const char* names[] = {"one", "two"};
  uint32_t counts[] = {3, 5};
  for (int row = 0; row < 2; row++) {
    ASSERT_EQ(SdbFieldWriteStr(gsv, t, f_path, row, names[row]), 0);
    ASSERT_EQ(SdbFieldWriteInt(gsv, t, f_docs, row, static_cast<int32_t>(counts[row])), 0);
    std::string index = DocIndexBytes({{row == 0 ? 1u : 4u, counts[row]}});
    ASSERT_EQ(SdbFieldWrite(gsv, t, f_index, row, index.data(), static_cast<int32_t>(index.size())), 0);
  }
  ASSERT_EQ(SdbClose(gsv, t), 0);
  // Given without an extension, so the init must add ".pdd" itself. The rows hold bare names,
  // which must resolve to the folder of that table.
  std::string directory = Path("dir");
  record = {};
  record.directory = directory.c_str();
  InitSet(record);
  PartSetStats(gsv, nullptr, nullptr, &documents, &partitions);
  EXPECT_EQ(partitions, 2);
  EXPECT_EQ(documents, 8u);
  Part* two = PartFind(gsv, Path("two").c_str(), 0);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->docs, nullptr);  // counts and ranges came from the directory
  uint32_t internal = 0;
  ASSERT_EQ(PartSetIdLookup(gsv, 6, &internal), 0);
  // "one" holds numbers 1 to 3 and "two" starts at 4 with id 4, so id 6 is two rows on, at number
  // 6.
  EXPECT_EQ(internal, 6u);

  // "-" registers nothing; a directory that cannot be read fails the init.
  record.directory = "-";
  InitSet(record);
  PartSetStats(gsv, nullptr, nullptr, &documents, &partitions);
  EXPECT_EQ(partitions, 0);
  std::string absent = Path("absent");
  record.directory = absent.c_str();
  EXPECT_EQ(PartSetInit(gsv, &record), -2);
  // A failed init leaves no set at all, not even the empty one that was there before the call.
  EXPECT_EQ(PartSetOf(gsv), nullptr);
}

}  // namespace
