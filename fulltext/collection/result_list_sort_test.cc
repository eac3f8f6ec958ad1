/*
 * Checks two kinds of result list, one that sorts documents into buckets by score and one that
 * orders them by sort columns, mostly through the ops both offer. A test builds documents, makes a
 * list over them, adds batches of document numbers and reads the keys back in order. The first
 * batch shows at once, while a later one stays hidden until Settle merges it. A score list carries
 * the score in the top byte of its handles; a sorted list uses the document number itself as the
 * handle.
 */
#include "fulltext/storage/result_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fulltext/runtime/heap.h"
#include "fulltext/storage/dlfd.h"
#include "fulltext/storage/keyed_table.h"
#include "fulltext/storage/num_array.h"
#include "fulltext/collection/testing/sort_docs.h"

namespace {

// Holds the list under test in rl and the ResultKey list above it in rk. Freeing rk also releases
// rl, so a test that frees rk early must set it to null, or TearDown would free it a second time.
class ResultListTest : public SortDocsTask {
 protected:
  void TearDown() override {
    if (rk != nullptr) DlstFree(gsv, rk);
    SortDocsTask::TearDown();
  }
  // One partition; the "keep" column and the named set "$keep" (one byte
  // per document) hold the scores.
  void Docs(const std::vector<int32_t>& scores, const std::vector<std::string>& titles = {}) {
    std::vector<SortDoc> group;
    for (size_t i = 0; i < scores.size(); i++) {
      group.push_back(SortDoc{i < titles.size() ? titles[i] : "t", 0, scores[i]});
    }
    MakeParts({group});
    DlfdCreate block{};
    block.kind = 1;
    block.set_type1 = 8;
    char name[8] = "$keep";
    ASSERT_EQ(DlfdNew(gsv, name, &block), 0);
    // Scores are narrowed to one byte here, so they must lie within 0 to 255. The write below
    // covers one run starting at numbers[0], which relies on the documents being numbered without
    // gaps.
    std::vector<uint8_t> bytes(scores.begin(), scores.end());
    ASSERT_EQ(KtabWrite(gsv, DlfdFind(gsv, name, 1)->set, static_cast<uint32_t>(numbers[0]),
                        static_cast<uint32_t>(bytes.size()), reinterpret_cast<uintptr_t>(bytes.data())),
              0);
  }
  // A list over the documents, with the ResultKey list above it.
  void MakeScore(int32_t flags, int32_t maximum, const char* score_field) {
    ResultListDesc d{list, score_field, nullptr, nullptr, flags, maximum};
    ASSERT_EQ(ResultScoreNew(gsv, &d, &rl), 0);
    Wrap();
  }
  void MakeSorted(const KeyColumnSpec* sort, int32_t flags, int32_t maximum) {
    ResultListDesc d{list, nullptr, nullptr, sort, flags, maximum};
    ASSERT_EQ(ResultSortedNew(gsv, &d, &rl), 0);
    Wrap();
  }
  void Wrap() {
    ASSERT_EQ(DlstNew(gsv, &rk, kDlstResultKey, 0), 0);
    rk->state = rl;
  }
  // Adds documents [first, first + n) of the numbers as one batch.
  int Add(size_t first, size_t n) {
    // The batch is a base number plus offsets from it: with numbers 11 to 16, Add(3, 3) passes
    // base 14 and offsets 0, 1, 2. No scores are passed, so a score list takes them from its score
    // field, or uses 100 when it has none.
    std::vector<int32_t> offsets;
    for (size_t i = first; i < first + n; i++) offsets.push_back(numbers[i] - numbers[first]);
    return rl->ops->AddBatch(gsv, rl, offsets.data(), numbers[first], static_cast<int32_t>(n),
                             static_cast<int32_t>(n), nullptr);
  }
  // The document keys in list order.
  std::vector<int32_t> Keys() {
    std::vector<int32_t> keys;
    const int32_t root = rl->ops->GetRoot(gsv, rl);
    for (int32_t i = 0; i < rl->ops->GetCount(gsv, rl, root); i++) {
      int32_t key = 0;
      EXPECT_EQ(rl->ops->GetKey(gsv, rl, rl->ops->GetEntry(gsv, rl, root, i), &key), 0);
      keys.push_back(key);
    }
    return keys;
  }
  std::vector<int32_t> Numbers(const std::vector<int>& indexes) const {
    std::vector<int32_t> v;
    for (int i : indexes) v.push_back(numbers[static_cast<size_t>(i)]);
    return v;
  }
  intptr_t Info(int code) {
    intptr_t value = 0;
    EXPECT_EQ(DlstGetInfo(gsv, rk, code, &value), 0);
    return value;
  }
  ResultList* rl = nullptr;
  Dlst* rk = nullptr;
};

// Five documents compete for three places, once with the highest scores winning and once,
// ascending, with the lowest. Documents of equal score keep their batch order in both directions.
TEST_F(ResultListTest, ScoreListKeepsTheBestOfItsMaximum) {
  struct Case {
    int32_t flags;
    std::vector<int> want;
  } cases[] = {
      {0, {0, 1, 2}},                 // 90, 90, 50
      {kResultAscending, {3, 4, 2}},  // 40, 40, 50
  };
  Docs({90, 90, 50, 40, 40});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    const uint16_t refs = DlfdFind(gsv, "$keep", 1)->refs;
    MakeScore(c.flags, 3, "$keep");
    EXPECT_EQ(DlfdFind(gsv, "$keep", 1)->refs, refs + 1);  // held while the list lives
    ASSERT_EQ(Add(0, 5), 0);
    EXPECT_EQ(Keys(), Numbers(c.want));
    EXPECT_EQ(Info(19), 3);
    EXPECT_EQ(Info(20), 5);
    EXPECT_EQ(Info(21), 5);
    EXPECT_EQ(Info(23), 100);
    const int32_t root = rl->ops->GetRoot(gsv, rl);
    const int32_t first = rl->ops->GetEntry(gsv, rl, root, 0);
    EXPECT_EQ(rl->ops->GetEntry(gsv, rl, first, 0), 0);  // a parent that is not the root
    EXPECT_EQ(rl->ops->GetCount(gsv, rl, first), 0);
    EXPECT_EQ(rl->ops->CompareHandles(gsv, rl, root, first), -1);
    EXPECT_EQ(rl->ops->CompareHandles(gsv, rl, first, rl->ops->GetEntry(gsv, rl, root, 2)), -1);
    // GetRank counts from 1, but GetRankOfKey counts from 0: the first entry has rank 1 here,
    // while the entry at index 2 is reported as 2 below.
    EXPECT_EQ(rl->ops->GetRank(gsv, rl, first), 1);
    EXPECT_EQ(rl->ops->GetParent(gsv, rl, first), root);
    int32_t rank = 0;
    ASSERT_EQ(rl->ops->GetRankOfKey(gsv, rl, root, numbers[2], &rank), 0);
    EXPECT_EQ(rank, 2);
    // Asks for a document that the maximum pushed out: index 3 with score 40 when the best are
    // kept, index 0 with score 90 when the order is ascending.
    EXPECT_EQ(rl->ops->GetRankOfKey(gsv, rl, root, numbers[c.flags ? 0 : 3], &rank), -2);
    DlstFree(gsv, rk);
    rk = nullptr;
    EXPECT_EQ(DlfdFind(gsv, "$keep", 1)->refs, refs);
  }
}

TEST_F(ResultListTest, WithoutAScoreFieldEverythingScores100) {
  Docs({1, 2, 3, 4, 5, 6});
  MakeScore(0, 0, nullptr);
  ASSERT_EQ(Add(0, 3), 0);
  const int32_t root = rl->ops->GetRoot(gsv, rl);
  EXPECT_EQ(root, kResultScoreRoot);
  const int32_t handle = rl->ops->GetEntry(gsv, rl, root, 1);
  // The top byte of a handle is the score: 100 is 0x64, so this handle lies between 0x64000000 and
  // 0x64FFFFFF.
  EXPECT_EQ(static_cast<uint32_t>(handle) >> 24, 100u);
  // The score pseudo-field by every mode, then the rank.
  DlstIo io{};
  char text[16] = "x";
  io.buffer = text;
  io.length = sizeof text;
  ASSERT_EQ(rk->ops->Access(gsv, rk, handle, "", 2, &io), 0);
  EXPECT_EQ(io.value, 100);
  ASSERT_EQ(rk->ops->Access(gsv, rk, handle, "", 0, &io), 0);
  EXPECT_EQ(io.type, 0x22);
  ASSERT_EQ(rk->ops->Access(gsv, rk, handle, "", 4, &io), 0);
  EXPECT_STREQ(text, "");
  const char* rank_label = RetLabel(gsv, 1);
  ASSERT_EQ(rk->ops->Access(gsv, rk, handle, rank_label, 2, &io), 0);
  EXPECT_EQ(io.value, 2);
  ASSERT_EQ(rk->ops->Access(gsv, rk, handle, rank_label, 4, &io), 0);
  EXPECT_STREQ(text, "2");
  ASSERT_EQ(rk->ops->Access(gsv, rk, handle, rank_label, 1, &io), 0);
  EXPECT_EQ(io.value, 1);
  // Other fields come from the document.
  ASSERT_EQ(rk->ops->Access(gsv, rk, handle, "keep", 2, &io), 0);
  EXPECT_EQ(io.value, 2);
  msgs.clear();
  EXPECT_EQ(rk->ops->Access(gsv, rk, handle, rank_label, 7, &io), -2);
  EXPECT_TRUE(Posted(kMsgResultAccess));
  // The ResultKey list maps handles to documents.
  EXPECT_EQ(DlstGetBase(gsv, rk, handle), numbers[1]);
  int32_t found = 0;
  ASSERT_EQ(DlstFindRow(gsv, rk, numbers[2], &found), 0);
  EXPECT_EQ(rl->ops->GetRank(gsv, rl, found), 3);
}

// With equal scores the order of the batches decides. Without the flag a later batch of higher
// numbers goes in front as a block, giving 3, 4, 5, 0, 1, 2; the order inside a batch does not
// change.
TEST_F(ResultListTest, LaterBatchesOfHigherNumbersComeFirstUnlessReversed) {
  Docs({1, 2, 3, 4, 5, 6, 7});
  struct Case {
    int32_t flags;
    std::vector<int> want;
  } cases[] = {
      {0, {3, 4, 5, 0, 1, 2}},
      {kResultReversedDocs, {0, 1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    MakeScore(c.flags, 0, nullptr);
    ASSERT_EQ(Add(0, 3), 0);
    ASSERT_EQ(Add(3, 3), 0);
    // Until the next settle the second batch is hidden.
    EXPECT_EQ(Keys(), Numbers({0, 1, 2}));
    ASSERT_EQ(rl->ops->Settle(gsv, rl), 0);
    EXPECT_EQ(Keys(), Numbers(c.want));
    // Nothing was left untouched at the head when the new batch went first.
    EXPECT_EQ(Info(26), 0);
    // A second settle changes nothing.
    const int32_t held = rl->held;
    ASSERT_EQ(rl->ops->Settle(gsv, rl), 0);
    EXPECT_EQ(Info(26), 0);
    EXPECT_EQ(rl->held, held);
    EXPECT_EQ(Keys(), Numbers(c.want));
    DlstFree(gsv, rk);
    rk = nullptr;
  }
}

int g_called = 0;
// Packs the user value and the code into one number, so user 4 and code 2 give 42. Each call
// overwrites the last, so a test sees only the latest notification.
int Changed(Gsv*, intptr_t user, Dlst*, int code) {
  g_called = static_cast<int>(user) * 10 + code;
  return 0;
}

TEST_F(ResultListTest, RemovingHandlesMarksTheOnesThatNameNoEntry) {
  Docs({90, 80, 80, 70, 60});
  MakeScore(0, 0, "$keep");
  rl->callback = Changed;
  rl->user_data = 4;
  ASSERT_EQ(Add(0, 5), 0);
  const int32_t root = rl->ops->GetRoot(gsv, rl);
  const int32_t h80a = rl->ops->GetEntry(gsv, rl, root, 1);
  const int32_t h80b = rl->ops->GetEntry(gsv, rl, root, 2);
  const int32_t h60 = rl->ops->GetEntry(gsv, rl, root, 4);
  // Four handles that name no entry: score 101, beyond the highest bucket; a slot in bucket 80 far
  // past its two entries; the root; and zero.
  const int32_t bad[] = {0x65000000, static_cast<int32_t>((80u << 24) | 0xFFFFFF), root, 0};
  // Both entries of one bucket go, whatever order they come in.
  std::vector<int32_t> keys = {h80a, bad[0], h80b, bad[1], h60, h60, bad[2], bad[3]};
  std::vector<uint8_t> flags(keys.size(), 9);
  ASSERT_EQ(DlstBulk(gsv, rk, keys.data(), static_cast<int>(keys.size()), 0, nullptr, flags.data()), 0);
  // The second h60 is flagged because the first one in the same call has already removed the
  // entry.
  EXPECT_EQ(flags, (std::vector<uint8_t>{0, 1, 0, 1, 0, 1, 1, 1}));
  EXPECT_EQ(g_called, 42);
  EXPECT_EQ(Keys(), Numbers({0, 3}));
  EXPECT_EQ(Info(19), 2);
  // Without flags a failed key fails the call; a freed entry names nothing.
  EXPECT_EQ(DlstBulk(gsv, rk, &h60, 1, 0, nullptr, nullptr), -2);
  int32_t key = 0;
  EXPECT_EQ(rl->ops->GetKey(gsv, rl, h60, &key), -2);
  EXPECT_EQ(key, 0);
  EXPECT_EQ(rl->ops->GetRank(gsv, rl, bad[1]), -2);
  EXPECT_EQ(DlstGetBase(gsv, rk, bad[0]), 0);
}

// Runs one set of checks on both kinds of list. Scores rise from 10 to 60 while titles fall from f
// to a, so highest score first and lowest title first agree on the order.
TEST_F(ResultListTest, RangesAndKeysOfBothKinds) {
  Docs({10, 20, 30, 40, 50, 60}, {"f", "e", "d", "c", "b", "a"});
  static const KeyColumnSpec kByTitle[] = {{"title", 0, {}}, {nullptr, 0, {}}};
  for (int kind = 0; kind < 2; kind++) {
    SCOPED_TRACE(kind);
    if (kind == 0) {
      MakeScore(0, 0, "$keep");
    } else {
      MakeSorted(kByTitle, 1, 0);
    }
    ASSERT_EQ(Add(0, 6), 0);
    // Both orders put the last document first.
    EXPECT_EQ(Keys(), Numbers({5, 4, 3, 2, 1, 0}));
    // The range is given by document numbers, not by list positions: three numbers from numbers[1]
    // on take out indexes 1, 2 and 3.
    ASSERT_EQ(rl->ops->RemoveRange(gsv, rl, numbers[1], 3), 0);
    EXPECT_EQ(Keys(), Numbers({5, 4, 0}));
    EXPECT_EQ(rl->held, 3);
    int32_t* keys = nullptr;
    // GetKeys returns the count and hands over an array that belongs to the caller, which must
    // free it.
    ASSERT_EQ(rl->ops->GetKeys(gsv, rl, -1, &keys), 3);
    EXPECT_EQ(std::vector<int32_t>(keys, keys + 3), Numbers({5, 4, 0}));
    HEAP_free_huge(gsv, gsv->heap, keys);
    EXPECT_EQ(rl->ops->FindKey(gsv, rl, 0, numbers[2]), 0);
    ASSERT_EQ(rl->ops->MarkAll(gsv, rl, "size"), 0);
    int32_t size = 0;
    ASSERT_EQ(DlstGetLong(gsv, list, numbers[4], "size", &size), 0);
    EXPECT_EQ(size, 1);
    DlstFree(gsv, rk);
    rk = nullptr;
  }
}

// Eight documents in two batches compete for five places, so the cut has to hold across the
// settle. Title a appears four times and b twice, and the flags decide which b survives, index 4
// or index 0.
TEST_F(ResultListTest, SortedListOrdersBySortFieldsWithinItsMaximum) {
  std::vector<std::string> titles = {"b", "a", "c", "a", "b", "a", "d", "a"};
  Docs(std::vector<int32_t>(titles.size(), 1), titles);
  static const KeyColumnSpec kByTitle[] = {{"title", 0, {}}, {nullptr, 0, {}}};
  struct Case {
    int32_t flags;
    std::vector<int> want;
  } cases[] = {
      {1, {7, 5, 3, 1, 4}},  // equal titles by falling document number
      {0, {1, 3, 5, 7, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    MakeSorted(kByTitle, c.flags, 5);
    ASSERT_EQ(Add(0, 4), 0);
    ASSERT_EQ(Add(4, 4), 0);
    EXPECT_EQ(Keys().size(), 4u);  // the main tree waits for the settle
    ASSERT_EQ(rl->ops->Settle(gsv, rl), 0);
    const std::vector<int32_t> want = Numbers(c.want);
    EXPECT_EQ(Keys(), want);
    EXPECT_EQ(Info(19), 5);
    EXPECT_EQ(Info(20), 8);
    const int32_t root = rl->ops->GetRoot(gsv, rl);
    EXPECT_EQ(root, kResultSortedRoot);
    // In a sorted list the document number itself serves as the handle, so the wanted numbers go
    // straight into these calls.
    EXPECT_EQ(rl->ops->GetEntry(gsv, rl, want[0], 0), 0);
    EXPECT_EQ(rl->ops->CompareHandles(gsv, rl, root, want[0]), -1);
    EXPECT_EQ(rl->ops->CompareHandles(gsv, rl, want[0], want[4]), -1);
    EXPECT_EQ(rl->ops->GetRank(gsv, rl, want[2]), 3);
    int32_t rank = 0;
    ASSERT_EQ(rl->ops->GetRankOfKey(gsv, rl, root, want[3], &rank), 0);
    EXPECT_EQ(rank, 3);
    EXPECT_EQ(rl->ops->GetRankOfKey(gsv, rl, root, numbers[6], &rank), -2);  // "d" was cut
    EXPECT_EQ(rank, -1);
    int32_t key = 0;
    EXPECT_EQ(rl->ops->GetKey(gsv, rl, numbers[6], &key), -2);
    // Removing keys: one held, one not.
    std::vector<int32_t> keys = {want[1], numbers[6]};
    std::vector<uint8_t> flags(2, 9);
    ASSERT_EQ(rl->ops->Remove(gsv, rl, keys.data(), 2, 0, nullptr, flags.data()), 0);
    EXPECT_EQ(flags, (std::vector<uint8_t>{0, 1}));
    EXPECT_EQ(rl->ops->GetCount(gsv, rl, root), 4);
    // A deleting mode deletes the document through the documents' list
    // before it leaves the result list.
    ASSERT_EQ(rl->ops->Remove(gsv, rl, &want[0], 1, 6, nullptr, nullptr), 0);
    EXPECT_EQ(rl->ops->GetCount(gsv, rl, root), 3);
    int32_t security = 0;
    ASSERT_EQ(DlstGetLong(gsv, list, want[0], "_SECURITY", &security), 0);
    // The first case marks the document at index 7 as deleted, yet the second still expects it in
    // its list: AddBatch does not leave out deleted documents.
    EXPECT_NE(static_cast<uint32_t>(security) & kSecurityDeleted, 0u);
    DlstFree(gsv, rk);
    rk = nullptr;
  }
}

TEST_F(ResultListTest, BatchesLargerThanTheMaximumKeepTheirBest) {
  Docs({1, 1, 1, 1}, {"d", "c", "b", "a"});
  static const KeyColumnSpec kByTitle[] = {{"title", 0, {}}, {nullptr, 0, {}}};
  MakeSorted(kByTitle, 1, 2);
  ASSERT_EQ(Add(0, 4), 0);
  EXPECT_EQ(Keys(), Numbers({3, 2}));
}

TEST_F(ResultListTest, ScoresOutsideOneToHundred) {
  Docs({1, 1, 1, 1});
  MakeScore(0, 0, nullptr);
  const int32_t offsets[] = {0, 1, 2, 3};
  const uint8_t scores[] = {150, 0, 100, 99};
  ASSERT_EQ(rl->ops->AddBatch(gsv, rl, offsets, numbers[0], 4, 4, scores), 0);
  // Above 100 counts as 100; 0 is kept out of sight.
  EXPECT_EQ(Keys(), Numbers({0, 2, 3}));
  EXPECT_EQ(static_cast<uint32_t>(rl->ops->GetEntry(gsv, rl, kResultScoreRoot, 1)) >> 24, 100u);
}

TEST_F(ResultListTest, InterleavedScoresFillEveryReservedSlot) {
  Docs({1, 1, 1, 1, 1});
  MakeScore(0, 0, nullptr);
  const int32_t offsets[] = {0, 1, 2, 3, 4};
  const uint8_t scores[] = {50, 90, 50, 90, 50};
  ASSERT_EQ(rl->ops->AddBatch(gsv, rl, offsets, numbers[0], 5, 5, scores), 0);
  EXPECT_EQ(Keys(), Numbers({1, 3, 0, 2, 4}));
}

// A partition can match more documents of one score than one reservation
// of a bucket holds: every one is kept, in batch order, whichever side of
// the bucket a batch goes to.
TEST_F(ResultListTest, BatchesLargerThanOneReservationKeepEveryDocument) {
  Docs({1});
  // With m for kNumReserveMost, n is 3m + 5. Every third document scores 40, which makes m + 2 of
  // them and leaves 2m + 3 with 100, so both buckets outgrow one reservation in each batch.
  const int32_t n = 3 * kNumReserveMost + 5;
  std::vector<int32_t> offsets(static_cast<size_t>(n));
  std::vector<uint8_t> scores(static_cast<size_t>(n), 100);
  for (int32_t i = 0; i < n; i++) offsets[static_cast<size_t>(i)] = i;
  for (int32_t i = 0; i < n; i += 3) scores[static_cast<size_t>(i)] = 40;
  // The second base follows directly on the first batch, so the ranges do not overlap. The numbers
  // need not belong to real documents, because the list has no score field and the scores come
  // with the batch.
  const int32_t bases[] = {1000, 1000 + n};
  for (int32_t flags : {0, kResultReversedDocs}) {
    SCOPED_TRACE(flags);
    // A maximum of 2n admits both batches whole, so a missing document is a loss and not a cut.
    MakeScore(flags, 2 * n, nullptr);
    for (int32_t base : bases)
      ASSERT_EQ(rl->ops->AddBatch(gsv, rl, offsets.data(), base, n, n, scores.data()), 0);
    ASSERT_EQ(rl->ops->Settle(gsv, rl), 0);
    // Within a score the later batch of higher numbers comes first, unless
    // the order is reversed.
    std::vector<int32_t> want;
    for (uint8_t score : {100, 40}) {
      for (int b : flags == 0 ? std::vector<int>{1, 0} : std::vector<int>{0, 1}) {
        for (int32_t i = 0; i < n; i++) {
          if (scores[static_cast<size_t>(i)] == score) want.push_back(bases[b] + i);
        }
      }
    }
    const std::vector<int32_t> got = Keys();
    ASSERT_EQ(got.size(), want.size());
    // Finds the first difference, since printing whole vectors of this size would bury it. Equal
    // sizes are asserted first because mismatch reads want as far as got goes.
    const auto differ = std::mismatch(got.begin(), got.end(), want.begin());
    EXPECT_TRUE(differ.first == got.end())
        << "from " << differ.first - got.begin() << ": " << *differ.first << " for " << *differ.second;
    DlstFree(gsv, rk);
    rk = nullptr;
  }
}

TEST_F(ResultListTest, SortRecordAndFailedConstruction) {
  Docs({1});
  ResultSortRec* rec = nullptr;
  ASSERT_EQ(ResultSortRecNew(gsv, nullptr, 3, 1, 0, &rec), 0);
  EXPECT_EQ(rec->kind, 2);
  EXPECT_EQ(rec->options, 3);
  ResultSortRecFree(gsv, rec);
  ResultSortRecFree(gsv, nullptr);
  // Every failing allocation of a sorted list's construction leaves nothing.
  static const KeyColumnSpec kByTitle[] = {{"title", 0, {}}, {nullptr, 0, {}}};
  ResultListDesc d{list, nullptr, nullptr, kByTitle, 1, 0};
  // Lets construction fail at one allocation after another until an attempt gets through. The
  // failing is switched off right after each try, before the checks run.
  for (long n = 0;; n++) {
    HEAP_failafter(n);
    int r = ResultSortedNew(gsv, &d, &rl);
    HEAP_failafter(-1);
    if (r == 0) {
      // A first success only past n = 3 shows that the tries 0 to 3 each met a failing allocation
      // and returned an error.
      EXPECT_GT(n, 3);
      rl->ops->Free(gsv, rl);
      rl = nullptr;
      break;
    }
    EXPECT_EQ(rl, nullptr);
  }
}

}  // namespace
