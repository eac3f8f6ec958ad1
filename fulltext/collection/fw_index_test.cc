/*
 * Checks full-text word lists by encoding, storing, reading and changing them, and holds the
 * results against expected bytes or a plain model. FwWordEncode packs a chain of occurrences
 * (document and position) into a cursor, FwWordWrite stores its list in a table row, and the
 * format's load, next, seek_doc, window and count read it back. Opening the index picks the
 * format: kFwFlat with variable-length numbers, or kFwPara with paragraph, sentence and word
 * bytes. Reading moves the cursor, so it is loaded again before a new pass. Random lists come from
 * fixed seeds, so a failure repeats.
 */
#include "fulltext/collection/fw_index.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <tuple>

#include "fulltext/collection/coll_test_util.h"
#include "fulltext/collection/fw_test_util.h"
#include "fulltext/runtime/heap.h"

namespace {

// Copies the bytes out, so the result can still be compared after FwBufFree has released the
// cursor's list. The length is cur.stored, which after encoding a flat list does not include the
// end mark.
std::vector<uint8_t> Bytes(const FwCursor& cur) { return {cur.list, cur.list + cur.stored}; }

TEST(FwNumber, EncodesInOneToFourBytesAndReadsBack) {
  // The values sit on both sides of each change of length. Three bytes carry 7 bits each and the
  // fourth all 8, so the largest value is 2^29 - 1 = 536870911.
  const struct {
    uint32_t value;
    int size;
  } cases[] = {{0, 1},     {127, 1},     {128, 2},     {16383, 2},
               {16384, 3}, {2097151, 3}, {2097152, 4}, {536870911, 4}};
  for (const auto& c : cases) {
    uint8_t b[4];
    EXPECT_EQ(FwNumPut(b, c.value), c.size) << c.value;
    EXPECT_EQ(FwNumSize(c.value), c.size) << c.value;
    const uint8_t* p = b;
    uint32_t back = 0;
    ASSERT_EQ(FwNumGet(&p, b + c.size, &back), 0);
    EXPECT_EQ(back, c.value);
    EXPECT_EQ(p, b + c.size);
    // One byte short is refused, never read past.
    p = b;
    // For a one-byte value the range is empty here, and that must give -1 as well.
    EXPECT_EQ(FwNumGet(&p, b + c.size - 1, &back), -1) << c.value;
  }
  uint8_t b[4];
  ASSERT_EQ(FwNumPut(b, 0xFFFF), 3);
  // The low 7 bits come first, with the high bit set while more follow: 127 + 127 * 128 + 3 *
  // 16384 = 65535. These three bytes are also the end mark of a flat list.
  EXPECT_EQ(std::vector<uint8_t>(b, b + 3), (std::vector<uint8_t>{0xFF, 0xFF, 0x03}));
}

class FwFlatTest : public FwTask {};

TEST_F(FwFlatTest, WordAndZoneListsHaveTheirStoredBytes) {
  SdbTable* t = Create("w.did", "fwf");
  FwIndex idx{};
  ASSERT_EQ(FwIndexOpen(gsv, &idx, t, nullptr, 0), 0);
  EXPECT_EQ(idx.format, &kFwFlat);
  std::vector<FwOccRecord> records;
  int32_t first = Chain(&records, {{9, 1}, {9, 5}, {9, 6}});
  FwCursor cur{};
  ASSERT_EQ(FwWordEncode(gsv, &idx, &cur, records.data(), "w", first, nullptr, nullptr, 0, 0), 0);
  // Document 9, then each position as the difference from the one before (1, 5 - 1 = 4, 6 - 5 =
  // 1), then a 0 that closes the document. Positions start at 1 and ascend, so no difference is 0
  // and the closing byte cannot be mistaken for one.
  EXPECT_EQ(Bytes(cur), (std::vector<uint8_t>{9, 1, 4, 1, 0}));
  FwBufFree(gsv, &cur);

  // A zone from 3, closed at 8: the two records of one instance.
  records.assign(3, FwOccRecord{});
  // The chain is entered at record 2, which leads to record 1, where link 0 ends it. Record 0
  // stays unused because 0 means no record.
  records[1] = {0, 3, 9, 0};
  records[2] = {1, 8, 0, 0};
  FwCursor zone{};
  zone.zone = 1;
  ASSERT_EQ(FwWordEncode(gsv, &idx, &zone, records.data(), "Z", 2, nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(Bytes(zone), (std::vector<uint8_t>{9, 7, 5, 0}));
  ASSERT_EQ(FwWordWrite(gsv, &idx, &zone, 0, SdbFieldFind(gsv, t, "FWZONE"), "Z"), 0);
  FwBufFree(gsv, &zone);
  zone.row = 0;
  ASSERT_EQ(kFwFlat.load(gsv, &idx, &zone, 0), 0);
  ASSERT_EQ(kFwFlat.next(gsv, &idx, &zone), 0);
  EXPECT_EQ(zone.doc, 9);
  EXPECT_EQ(zone.position, 3);
  // The closing position is exclusive: a zone from 3 closed at 8 covers 3 to 7.
  EXPECT_EQ(zone.last, 7);
  EXPECT_EQ(kFwFlat.next(gsv, &idx, &zone), 1);
  FwBufFree(gsv, &zone);
}

TEST_F(FwFlatTest, AuxiliaryValuesFollowOccurrencesThroughFiltersAndRenumbering) {
  SdbTable* t = Create("a.did", "fwf");
  // The widths are written before FwIndexOpen, which takes them up as aux1_width and aux0_width.
  ASSERT_EQ(SdbFieldWriteInt(gsv, t, SdbFieldFind(gsv, t, "Qualify_Bytes"), 0, 1), 0);
  ASSERT_EQ(SdbFieldWriteInt(gsv, t, SdbFieldFind(gsv, t, "Location_Bytes"), 0, 2), 0);
  FwIndex idx{};
  ASSERT_EQ(FwIndexOpen(gsv, &idx, t, nullptr, 1), 0);
  ASSERT_EQ(idx.aux1_width, 1);
  ASSERT_EQ(idx.aux0_width, 2);
  std::vector<FwOccRecord> records;
  const int32_t first = Chain(&records, {{1, 1}, {1, 3}, {2, 2}, {4, 5}});
  // Both arrays are indexed by record number, so entry 0 is filler and the four occurrences use
  // entries 1 to 4. The locations are two bytes each, low byte first: 100, 200, 300 (44 + 256) and
  // 400 (144 + 256).
  const uint8_t qualify[] = {0, 1, 2, 1, 2};
  const uint8_t location[] = {0, 0, 100, 0, 200, 0, 44, 1, 144, 1};
  FwCursor cur{};
  ASSERT_EQ(FwWordEncode(gsv, &idx, &cur, records.data(), "w", first, qualify, location, 0, 0), 0);
  ASSERT_EQ(FwWordWrite(gsv, &idx, &cur, 0, SdbFieldFind(gsv, t, "FWWORD"), "w"), 0);
  FwBufFree(gsv, &cur);
  // Only occurrences whose Qualify has bit 2.
  idx.filter = kFwFilterAnd;
  cur.row = 0;
  cur.filter_value = 2;
  ASSERT_EQ(kFwFlat.load(gsv, &idx, &cur, 1), 0);
  // Qualify is 1, 2, 1, 2 along the chain, so the value 2 lets the second and fourth occurrences
  // through.
  EXPECT_EQ(Walk(&idx, &cur), (std::vector<FwOcc>{{1, 3}, {4, 5}}));
  char text[64];
  EXPECT_EQ(FwAuxText(gsv, &idx, &cur, 3, text, sizeof(text)), 1);
  // Ordinal 3 is the fourth occurrence, counted from 0: Qualify 2 and location 400, which the text
  // shows in hexadecimal as 190.
  EXPECT_STREQ(text, "[TL:2,190]");
  // Renumbering drops document 1 and carries the values of the rest.
  idx.filter = 0;
  // One entry for each 16-bit document number. The map leaves every number as it is except
  // document 1, whose 0xFFFF means drop.
  std::vector<uint16_t> map(65536);
  for (int d = 0; d < 65536; d++) map[d] = static_cast<uint16_t>(d);
  map[1] = 0xFFFF;
  ASSERT_EQ(kFwFlat.load(gsv, &idx, &cur, 1), 0);
  EXPECT_EQ(kFwFlat.renumber_aux(gsv, &idx, &cur, map.data(), nullptr), 2);
  // The two occurrences of document 1 take their values with them. Left are Qualify 1 and 2 and
  // locations 300 and 400, those of documents 2 and 4.
  EXPECT_EQ(std::vector<uint8_t>(cur.aux1, cur.aux1 + cur.aux1_size), (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(std::vector<uint8_t>(cur.aux0, cur.aux0 + cur.aux0_size), (std::vector<uint8_t>{44, 1, 144, 1}));
  FwBufFree(gsv, &cur);
}

TEST_F(FwFlatTest, OccurrencesOfOneDocumentComeInPositionOrder) {
  SdbTable* t = Create("o.did", "fwf");
  FwIndex idx{};
  ASSERT_EQ(FwIndexOpen(gsv, &idx, t, nullptr, 0), 0);
  ASSERT_EQ(SdbFieldWriteInt(gsv, t, SdbFieldFind(gsv, t, "Location_Bytes"), 0, 0), 0);
  PutWord(&idx, 0, "cat", {{1, 2}, {3, 4}, {3, 9}});
  PutWord(&idx, 1, "horse", {{3, 1}, {3, 6}, {5, 2}});
  const int32_t rows[] = {0, 1};
  FwRowList list{2, rows};
  FwOccNode* nodes = nullptr;
  ASSERT_EQ(FwOccurrencesRead(gsv, &idx, &list, 0, 3, nullptr, &nodes, 1, 1), 0);
  std::vector<std::tuple<int32_t, int, int32_t>> got;
  for (FwOccNode* n = nodes; n != nullptr; n = n->next) got.emplace_back(n->position, n->word, n->value);
  // Only document 3 is asked for, so the occurrences in documents 1 and 5 are absent. Positions 1
  // and 6 come from row 1 and 4 and 9 from row 0, which shows the rows are merged by position and
  // not listed one after the other. The middle numbers match the lengths of the words, 5 for horse
  // and 3 for cat.
  EXPECT_EQ(got,
            (std::vector<std::tuple<int32_t, int, int32_t>>{{1, 5, 1}, {4, 3, 0}, {6, 5, 1}, {9, 3, 0}}));
  FwOccurrencesFree(gsv, nullptr, nodes);
}

TEST_F(FwFlatTest, TableWithoutListFieldDoesNotOpen) {
  SdbTable* t = Create("n.did", "fwn");
  FwIndex idx{};
  EXPECT_EQ(FwIndexOpen(gsv, &idx, t, nullptr, 0), kMsgFwNoList);
  EXPECT_TRUE(Posted(kMsgFwNoList));
}

// Random word lists, both formats, against sorted vectors.
class FwModelTest : public FwTask, public ::testing::WithParamInterface<const char*> {
 protected:
  bool Para() const { return std::string(GetParam()) == "fwp"; }
  // A random list: documents ascending, positions ascending within each.
  std::vector<FwOcc> RandomList(std::mt19937* rng, int docs, int max_doc, int per_doc) {
    // Sets give distinct, ascending values, the order an encoded list needs. The loop draws until
    // there are enough, so docs must not exceed max_doc or it would never end.
    std::set<uint16_t> ds;
    while (static_cast<int>(ds.size()) < docs) ds.insert(static_cast<uint16_t>((*rng)() % max_doc));
    std::vector<FwOcc> out;
    for (uint16_t d : ds) {
      std::set<int32_t> ps;
      const int n = 1 + static_cast<int>((*rng)() % per_doc);
      while (static_cast<int>(ps.size()) < n) {
        if (Para()) {
          // Paragraphs run to 699, past what one byte can hold, so the lists also contain escaped
          // paragraph numbers.
          ps.insert(static_cast<int32_t>(((*rng)() % 700) << 16 | ((*rng)() % 5) << 8 | ((*rng)() % 9)));
        } else {
          // Flat positions start at 1, since a first difference of 0 would read as the end of the
          // document.
          ps.insert(1 + static_cast<int32_t>((*rng)() % 3000));
        }
      }
      for (int32_t p : ps) out.emplace_back(d, p);
    }
    return out;
  }
  void SetUp() override {
    FwTask::SetUp();
    table = Create("m.did", GetParam());
    ASSERT_EQ(FwIndexOpen(gsv, &idx, table, nullptr, 0), 0);
    // With this seed both formats are tested on lists that are the same from run to run. Rows 0 to
    // 5 are filled, and their documents stay below 400.
    std::mt19937 rng(56);
    for (int w = 0; w < 6; w++) {
      lists.push_back(RandomList(&rng, 1 + static_cast<int>(rng() % 40), 400, 12));
      PutWord(&idx, w, "w" + std::to_string(w), lists.back());
    }
  }
  SdbTable* table = nullptr;
  FwIndex idx{};
  std::vector<std::vector<FwOcc>> lists;
};

TEST_P(FwModelTest, NextSeekWindowAndCountFollowTheModel) {
  for (int32_t row = 0; row < static_cast<int32_t>(lists.size()); row++) {
    const std::vector<FwOcc>& model = lists[static_cast<size_t>(row)];
    EXPECT_EQ(Read(&idx, row), model) << row;
    std::set<uint16_t> docs;
    for (auto& o : model) docs.insert(o.first);
    FwCursor cur{};
    cur.row = row;
    const FwFormat* f = idx.format;
    // SeekDoc to every document of 0..420 in order: 0 on a listed one, -2
    // and the next listed one on a skipped one.
    ASSERT_EQ(f->load(gsv, &idx, &cur, 0), 0);
    for (int d = 0; d <= 420; d++) {
      // The model's answer is the first listed document at or after d. Documents end at 399 at the
      // latest, so the targets from 400 on run off the end.
      auto it = docs.lower_bound(static_cast<uint16_t>(d));
      const uint16_t before = cur.doc;
      const int r = f->seek_doc(gsv, &idx, &cur, static_cast<uint16_t>(d));
      // A cursor already at or past the target stays put and returns 0. One that has reached the
      // end is kept out of this case, because it answers -2.
      if (before != kFwEndDoc && before >= d) {
        EXPECT_EQ(r, 0);
        EXPECT_EQ(cur.doc, before);
      } else if (it == docs.end()) {
        EXPECT_EQ(r, -2);
        EXPECT_EQ(cur.doc, kFwEndDoc);
      } else {
        EXPECT_EQ(r, *it == d ? 0 : -2) << d;
        EXPECT_EQ(cur.doc, *it) << d;
      }
    }
    // A seek returns -2 both for a skipped document and for a broken list, so the damaged flag is
    // what tells them apart.
    EXPECT_FALSE(cur.damaged);
    // Back to an earlier document: 0 without moving.
    ASSERT_EQ(f->load(gsv, &idx, &cur, 0), 0);
    const uint16_t last = *docs.rbegin();
    f->seek_doc(gsv, &idx, &cur, last);
    EXPECT_EQ(f->seek_doc(gsv, &idx, &cur, 0), 0);
    EXPECT_EQ(cur.doc, last);
    // Window over the middle of each document's positions.
    for (uint16_t d : docs) {
      std::vector<int32_t> ps;
      for (auto& o : model) {
        if (o.first == d) ps.push_back(o.second);
      }
      // Both bounds are positions that occur, so the hit must begin and end exactly on them. With
      // 12 positions the window runs from ps[4] to ps[8] and holds 5; with one position both
      // bounds are ps[0].
      const int32_t from = ps[ps.size() / 3], to = ps[(2 * ps.size()) / 3];
      int want = 0;
      for (int32_t p : ps) want += p >= from && p <= to;
      ASSERT_EQ(f->load(gsv, &idx, &cur, 0), 0);
      FwWindowHit hit{};
      EXPECT_EQ(f->window(gsv, &idx, &cur, d, from, to, 0, &hit), want);
      EXPECT_EQ(hit.first, from);
      EXPECT_EQ(hit.last, to);
      ASSERT_EQ(f->load(gsv, &idx, &cur, 0), 0);
      // With 1 in place of 0 the answer is 1 however many positions the window holds.
      EXPECT_EQ(f->window(gsv, &idx, &cur, d, from, to, 1, &hit), 1);
      // Count of one document.
      ASSERT_EQ(f->load(gsv, &idx, &cur, 0), 0);
      FwCounts c{};
      ASSERT_EQ(f->count(gsv, &idx, &cur, d, &c), 0);
      EXPECT_EQ(c.docs, 1);
      EXPECT_EQ(c.words, static_cast<int32_t>(ps.size()));
    }
    ASSERT_EQ(f->load(gsv, &idx, &cur, 0), 0);
    FwCounts c{};
    // Document -1 asks for the totals of the whole list instead of one document.
    ASSERT_EQ(f->count(gsv, &idx, &cur, -1, &c), 0);
    EXPECT_EQ(c.docs, static_cast<int32_t>(docs.size()));
    EXPECT_EQ(c.words, static_cast<int32_t>(model.size()));
    FwBufFree(gsv, &cur);
  }
}

TEST_P(FwModelTest, UnionConcatAndRenumberFollowTheModel) {
  // Union of rows 0, 2 and 5.
  const int32_t rows[] = {0, 2, 5};
  FwRowList list{3, rows};
  FwCursor cur{};
  ASSERT_EQ(FwRowsUnion(gsv, &idx, &cur, &list, 0, 1), 0);
  // A set, because an occurrence found in several of the rows must come out of the union once.
  std::set<FwOcc> merged;
  for (int32_t r : rows)
    merged.insert(lists[static_cast<size_t>(r)].begin(), lists[static_cast<size_t>(r)].end());
  EXPECT_EQ(Walk(&idx, &cur), std::vector<FwOcc>(merged.begin(), merged.end()));
  FwBufFree(gsv, &cur);

  // Marking the documents of the same rows.
  std::vector<uint8_t> marks(64);
  uint16_t marked = 0;
  ASSERT_EQ(FwRowsMark(gsv, &idx, 0, &list, 0, marks.data(), nullptr, &marked, 1), 0);
  std::set<uint16_t> docs;
  for (auto& o : merged) docs.insert(o.first);
  // The rows share documents, and each counts once.
  EXPECT_EQ(marked, docs.size());
  for (int d = 0; d < 512; d++)
    EXPECT_EQ((marks[d >> 3] >> (d & 7)) & 1, docs.count(static_cast<uint16_t>(d))) << d;

  // Concat of rows 1 and 3 with offsets 0 and 400, dropping every third
  // merged document.
  FwCursor a{}, b{}, out{};
  a.row = 1;
  b.row = 3;
  FwCursor* sources[] = {&a, &b};
  // Row 1 has documents below 400, so adding 400 to those of row 3 keeps the two ranges apart and
  // the joined list ascending.
  const uint16_t offsets[] = {0, 400};
  std::vector<uint8_t> deleted(8192 / 8);
  // The bitmap is looked up by the number after the offset is added. Document 5 of row 3 becomes
  // 405, a multiple of 3, and is dropped, while document 4 becomes 404 and stays.
  for (int d = 0; d < 8192; d += 3) deleted[d >> 3] |= static_cast<uint8_t>(1 << (d & 7));
  ASSERT_EQ(FwWordConcat(gsv, &idx, &out, nullptr, sources, offsets, 2, 0, "w", deleted.data()), 0);
  std::vector<FwOcc> want;
  for (int k = 0; k < 2; k++) {
    for (auto o : lists[k == 0 ? 1 : 3]) {
      const int m = o.first + offsets[k];
      if (m % 3 != 0) want.emplace_back(static_cast<uint16_t>(m), o.second);
    }
  }
  // Write the joined list and read it back.
  ASSERT_EQ(FwWordWrite(gsv, &idx, &out, 6, -1, nullptr), 0);
  ASSERT_EQ(SdbFieldWriteStr(gsv, table, SdbFieldFind(gsv, table, "FWWORD"), 6, "x"), 0);
  EXPECT_EQ(Read(&idx, 6), want);
  FwBufFree(gsv, &a);
  FwBufFree(gsv, &b);
  FwBufFree(gsv, &out);

  // Renumber: drop the odd documents and halve the even ones.
  std::vector<uint16_t> map(65536, 0xFFFF);
  // Document 6 becomes 3 and document 7 is dropped. Halving the even numbers keeps their order, so
  // the differences between documents stay positive.
  for (int d = 0; d < 65536; d += 2) map[d] = static_cast<uint16_t>(d / 2);
  cur.row = 4;
  ASSERT_EQ(idx.format->load(gsv, &idx, &cur, 0), 0);
  want.clear();
  std::set<uint16_t> kept;
  for (auto o : lists[4]) {
    if (o.first % 2 == 0)
      want.emplace_back(static_cast<uint16_t>(o.first / 2), o.second), kept.insert(o.first);
  }
  // The result is the number of documents kept, not of occurrences.
  EXPECT_EQ(idx.format->renumber(gsv, &idx, &cur, map.data()), static_cast<int>(kept.size()));
  EXPECT_EQ(Walk(&idx, &cur), want);
  // Every document dropped leaves only the end mark.
  std::vector<uint16_t> none(65536, 0xFFFF);
  ASSERT_EQ(idx.format->load(gsv, &idx, &cur, 0), 0);
  EXPECT_EQ(idx.format->renumber(gsv, &idx, &cur, none.data()), 0);
  // Here the stored bytes do include the end mark, 0xFFFF written as two plain bytes in the
  // paragraph format and as a three-byte number in the flat one.
  EXPECT_EQ(Bytes(cur),
            Para() ? (std::vector<uint8_t>{0xFF, 0xFF}) : (std::vector<uint8_t>{0xFF, 0xFF, 0x03}));
  EXPECT_EQ(cur.doc, kFwEndDoc);
  FwBufFree(gsv, &cur);
}

INSTANTIATE_TEST_SUITE_P(Formats, FwModelTest, ::testing::Values("fwf", "fwp"));

TEST_F(FwFlatTest, ConcatKeepsOccurrencesBesideAKeptStopWord) {
  SdbTable* t = Create("c.did", "fwf");
  FwIndex idx{};
  ASSERT_EQ(FwIndexOpen(gsv, &idx, t, nullptr, 0), 0);
  PutWord(&idx, 0, "the", {});  // a kept stop word: empty list
  PutWord(&idx, 1, "the", {{2, 4}, {5, 1}});
  FwCursor a{}, b{}, out{};
  a.row = 0;
  b.row = 1;
  FwCursor* sources[] = {&a, &b};
  const uint16_t offsets[] = {0, 10};
  // The 2 is the number of sources and the 0 after it the size limit, where 0 sets none. A null
  // bitmap deletes nothing.
  ASSERT_EQ(FwWordConcat(gsv, &idx, &out, nullptr, sources, offsets, 2, 0, "the", nullptr), 0);
  EXPECT_FALSE(Posted(kMsgFwConcatEmpty));
  ASSERT_EQ(FwWordWrite(gsv, &idx, &out, 2, SdbFieldFind(gsv, t, "FWWORD"), "the"), 0);
  // Offset 10 turns documents 2 and 5 into 12 and 15. The empty list of row 0 adds nothing and
  // does not empty the result.
  EXPECT_EQ(Read(&idx, 2), (std::vector<FwOcc>{{12, 4}, {15, 1}}));
  FwBufFree(gsv, &out);
  // Empty in every source: the empty list and the warning.
  FwCursor* empties[] = {&a, &a};
  ASSERT_EQ(FwWordConcat(gsv, &idx, &out, nullptr, empties, offsets, 2, 0, "the", nullptr), 0);
  EXPECT_TRUE(Posted(kMsgFwConcatEmpty));
  EXPECT_EQ(out.stored, 0u);
  // Larger than the limit: a failure, not a silently empty word.
  ASSERT_EQ(FwWordConcat(gsv, &idx, &out, nullptr, sources, offsets, 2, 5, "the", nullptr), -2);
  EXPECT_TRUE(Posted(kMsgFwConcatSize));
  FwBufFree(gsv, &a);
  FwBufFree(gsv, &b);
  FwBufFree(gsv, &out);
}

TEST_F(FwFlatTest, ListOverTheLimitFailsTheEncode) {
  SdbTable* t = Create("l.did", "fwf");
  FwIndex idx{};
  ASSERT_EQ(FwIndexOpen(gsv, &idx, t, nullptr, 0), 0);
  std::vector<FwOccRecord> records;
  const int32_t first = Chain(&records, {{1, 1}, {1, 2}, {2, 1}});
  FwCursor cur{};
  // The list would be 1, 1, 1, 0 for document 1 and 1, 1, 0 for document 2. That is seven bytes,
  // and a limit of 7 still refuses it, so stored bytes equal to the limit do not pass.
  ASSERT_EQ(FwWordEncode(gsv, &idx, &cur, records.data(), "big", first, nullptr, nullptr, 7, 0), -2);
  ASSERT_FALSE(msgs.empty());
  EXPECT_EQ(msgs.back().number, kMsgFwWordSize);
  EXPECT_EQ(msgs.back().level, 2);
  EXPECT_EQ(cur.list, nullptr);
  // A chain without records is a stop word.
  EXPECT_EQ(FwWordEncode(gsv, &idx, &cur, records.data(), "the", 0, nullptr, nullptr, 0, 0), 1);
}

TEST_F(FwFlatTest, BigListIsWrittenAndReadWhole) {
  SdbTable* t = Create("b.did", "fwf");
  FwIndex idx{};
  ASSERT_EQ(FwIndexOpen(gsv, &idx, t, nullptr, 0), 0);
  std::vector<FwOcc> occ;
  occ.reserve(6000000);
  for (int d = 0; d < 60000; d++) {
    // Each document takes 102 bytes: its number, 100 differences of 3 and the closing 0. That
    // makes 6,120,000 bytes, well over the 2,097,152 checked below.
    for (int p = 1; p <= 100; p++) occ.emplace_back(static_cast<uint16_t>(d), p * 3);
  }
  PutWord(&idx, 0, "often", occ);
  EXPECT_GT(SdbFieldSize(gsv, t, idx.list_field, 0), 0x200000);
  FwCursor cur{};
  ASSERT_EQ(kFwFlat.load(gsv, &idx, &cur, 0), 0);
  FwCounts c{};
  ASSERT_EQ(kFwFlat.count(gsv, &idx, &cur, -1, &c), 0);
  EXPECT_EQ(c.docs, 60000);
  EXPECT_EQ(c.words, 6000000);
  ASSERT_EQ(kFwFlat.load(gsv, &idx, &cur, 0), 0);
  EXPECT_EQ(kFwFlat.seek_doc(gsv, &idx, &cur, 59999), 0);
  // A seek stops in front of the document's first occurrence, so next has to be called before
  // position is valid.
  ASSERT_EQ(kFwFlat.next(gsv, &idx, &cur), 0);
  EXPECT_EQ(cur.position, 3);
  FwBufFree(gsv, &cur);
}

TEST_F(FwFlatTest, DamagedListsFailWithTheirMessage) {
  SdbTable* t = Create("d.did", "fwf");
  FwIndex idx{};
  ASSERT_EQ(FwIndexOpen(gsv, &idx, t, nullptr, 0), 0);
  // In the third list the four 0xFF bytes are 536870911 itself, and the 1 after them goes past it.
  // In the fourth, 0xF1 0xFF 0x03 is 113 + 127 * 128 + 3 * 16384 = 65521, one past the largest
  // document.
  const std::vector<std::vector<uint8_t>> damaged = {
      {0x85},                             // a number cut short
      {3, 2, 0, 0xFF, 0x7F},              // a document difference past 65520
      {3, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0},  // a position past 536870911
      {0xF1, 0xFF, 0x03, 1, 0},           // a first document past 65520
  };
  int32_t row = 0;
  for (const auto& bytes : damaged) {
    ASSERT_EQ(SdbFieldWrite(gsv, t, idx.list_field, row, bytes.data(), static_cast<int32_t>(bytes.size())),
              0);
    ASSERT_EQ(SdbFieldWriteStr(gsv, t, SdbFieldFind(gsv, t, "FWWORD"), row, "x"), 0);
    FwCursor cur{};
    cur.row = row++;
    msgs.clear();
    // A list may be refused by load or by a later next, depending on where the damage lies. The
    // loop also ends on 1, the normal end, which the check below then rejects.
    int r = kFwFlat.load(gsv, &idx, &cur, 0);
    while (r == 0) r = kFwFlat.next(gsv, &idx, &cur);
    EXPECT_EQ(r, -2) << row;
    EXPECT_TRUE(Posted(kMsgFwRead)) << row;
    FwBufFree(gsv, &cur);
  }
}

// A plain number-by-number SeekDoc over a flat list (its stored bytes plus
// the end mark), for the block skip to be held against.
struct PlainSeek {
  std::vector<uint8_t> bytes;
  // Offset of the next unread byte. After Rewind or a successful Seek it lies just behind the
  // number of the current document.
  size_t at = 0;
  uint32_t doc = kFwEndDoc;
  // Index of the last occurrence passed, so -1 before the first one.
  int32_t ordinal = -1;
  bool damaged = false;

  bool Num(uint32_t* v) {
    const uint8_t* p = bytes.data() + at;
    // A number that fails leaves the offset where it was.
    if (FwNumGet(&p, bytes.data() + bytes.size(), v) != 0) return false;
    at = static_cast<size_t>(p - bytes.data());
    return true;
  }
  int Damaged() {
    damaged = true;
    doc = kFwEndDoc;
    return -2;
  }
  int Rewind() {
    uint32_t first;
    // 0xFFFF in first place is the end mark of an empty list and no error. Any other number above
    // kFwMaxDoc is damage.
    if (!Num(&first) || (first != 0xFFFF && first > static_cast<uint32_t>(kFwMaxDoc))) return Damaged();
    doc = first;
    return 0;
  }
  int Seek(uint16_t target) {
    if (doc == kFwEndDoc) return -2;
    if (doc >= target) return 0;
    for (;;) {
      // The document ends at a 0 byte where a number starts.
      for (;;) {
        // The byte itself is tested, not the decoded value. The pair 0x80 0x00 also decodes to 0
        // but does not close a document, so it counts as an occurrence.
        if (at < bytes.size() && bytes[at] == 0) {
          at++;
          break;
        }
        uint32_t v;
        // Numbers are passed over without being added up, so a position beyond the largest is not
        // noticed here, and seek_doc has to agree with that.
        if (!Num(&v)) return Damaged();
        ordinal++;
      }
      uint32_t d;
      if (!Num(&d)) return Damaged();
      // The end mark stands where a document difference would, so it is recognised before the
      // difference is added.
      if (d == 0xFFFF) {
        doc = kFwEndDoc;
        return -2;
      }
      if (doc + d > static_cast<uint32_t>(kFwMaxDoc)) return Damaged();
      doc += d;
      if (doc >= target) return doc == target ? 0 : -2;
    }
  }
};

// Random flat lists, whole and damaged, sought in random steps: the skip
// over whole blocks of documents must stop where a plain decode stops, with
// the same document, occurrence count and place, and fail where it fails.
// A random flat list of up to 200 documents with numbers of every length;
// with `damaged`, bytes changed, a non-shortest 0 put in, or cut short.
// Documents of fewer than `most` numbers of any length; with `small` numbers
// nearly all of one or two bytes, in documents of up to 400 numbers when
// `long_docs`, else of up to 5.
std::vector<uint8_t> RandomFlatList(std::mt19937& rng, bool damaged, bool small = false,
                                    bool long_docs = false, uint32_t most = 14) {
  auto number = [&](uint8_t* out) {
    // The draws start at 1, as a 0 would close the document early.
    if (small && rng() % 64 != 0) return FwNumPut(out, 1 + rng() % (rng() % 2 ? 127 : 16383));
    switch (rng() % 16) {
      case 0:
        return FwNumPut(out, 128 + rng() % 16000);
      case 1:
        return FwNumPut(out, 16384 + rng() % 2000000);
      case 2:
        return FwNumPut(out, 2097152 + rng() % (kFwMaxPosition - 2097152));
      case 3:
        return FwNumPut(out, (1u << 28) + rng() % (1u << 28));  // 4th byte with the high bit
      default:
        return FwNumPut(out, 1 + rng() % 127);
    }
  };
  std::vector<uint8_t> list;
  uint8_t num[4];
  uint32_t doc = rng() % 50;
  // FwNumPut fills num while the end of the range is being worked out, which happens before insert
  // copies it.
  list.insert(list.end(), num, num + FwNumPut(num, doc));
  const int docs = 1 + static_cast<int>(rng() % 200);
  for (int k = 0; k < docs; k++) {
    // The count can be 0, so some documents are closed at once without any occurrence.
    const int occ = static_cast<int>(rng() % (!small ? most : long_docs ? 400 : 6));
    for (int i = 0; i < occ; i++) list.insert(list.end(), num, num + number(num));
    list.push_back(0);
    // About one step in eight is 128 or more and takes two bytes.
    const uint32_t step = rng() % 8 == 0 ? 128 + rng() % 300 : 1 + rng() % 40;
    // The last document gets its closing 0 but no further difference. What follows it is the end
    // mark.
    if (doc + step > static_cast<uint32_t>(kFwMaxDoc) || k == docs - 1) break;
    doc += step;
    list.insert(list.end(), num, num + FwNumPut(num, step));
  }
  if (damaged) {
    for (int i = 0, n = 1 + static_cast<int>(rng() % 3); i < n; i++) {
      const size_t at = rng() % list.size();
      switch (rng() % 4) {
        case 0:
          list[at] = static_cast<uint8_t>(rng());
          break;
        case 1:
          list[at] = 0;
          break;
        case 2:
          // This is 0 written in two bytes, which a decoder must read as a number and not as the
          // end of a document.
          list.insert(list.begin() + static_cast<long>(at), {0x80, 0x00});
          break;
        default:
          // At least one byte is kept, so the list never becomes empty and the modulo by its size
          // above stays valid.
          list.resize(at + 1);
      }
    }
  }
  return list;
}

TEST_F(FwFlatTest, SeekDocSkipsAsAPlainDecodeDoes) {
  SdbTable* t = Create("s.did", "fwf");
  FwIndex idx{};
  ASSERT_EQ(FwIndexOpen(gsv, &idx, t, nullptr, 0), 0);
  const int text = SdbFieldFind(gsv, t, "FWWORD");
  const int zone_text = SdbFieldFind(gsv, t, "FWZONE");
  std::mt19937 rng(5656);
  for (int round = 0; round < 400; round++) {
    std::vector<uint8_t> list = RandomFlatList(rng, round % 2 == 1);
    // Zone lists skip the same way but count no occurrences.
    const bool zone = round % 5 == 0;
    ASSERT_EQ(SdbFieldWrite(gsv, t, zone ? idx.zone_field : idx.list_field, 0, list.data(),
                            static_cast<int32_t>(list.size())),
              0);
    ASSERT_EQ(SdbFieldWriteStr(gsv, t, zone ? zone_text : text, 0, "x"), 0);
    PlainSeek plain;
    plain.bytes = list;
    // A number cut short at the end of the list reads on into these bytes, so they have to be
    // present for both decodes to take the same path.
    plain.bytes.insert(plain.bytes.end(), {0xFF, 0xFF, 0x03});
    FwCursor cur{};
    cur.zone = zone;
    const int loaded = kFwFlat.load(gsv, &idx, &cur, 0);
    ASSERT_EQ(loaded, plain.Rewind()) << round;
    if (loaded != 0) continue;
    // A step can be 0, which asks for the same document twice and must not move the cursor. The
    // target has 32 bits, so it passes 0xFFFF and ends the loop instead of wrapping round.
    for (uint32_t target = rng() % 30; target <= 0xFFFF; target += rng() % 90) {
      const int want = plain.Seek(static_cast<uint16_t>(target));
      ASSERT_EQ(kFwFlat.seek_doc(gsv, &idx, &cur, static_cast<uint16_t>(target)), want)
          << round << " " << target;
      ASSERT_EQ(cur.doc, plain.doc) << round << " " << target;
      ASSERT_EQ(cur.damaged != 0, plain.damaged) << round << " " << target;
      if (plain.damaged || plain.doc == kFwEndDoc) break;
      // After a seek that lands on a document, both must stand at the same byte, or the next read
      // would start in the wrong place.
      ASSERT_EQ(cur.ptr - cur.list, static_cast<long>(plain.at)) << round << " " << target;
      if (!cur.zone) {
        ASSERT_EQ(cur.ordinal, plain.ordinal) << round << " " << target;
      }
    }
    FwBufFree(gsv, &cur);
  }
}

TEST_F(FwFlatTest, DocCountsEqualAnOccurrenceByOccurrenceDecode) {
  SdbTable* t = Create("c.did", "fwf");
  FwIndex idx{};
  ASSERT_EQ(FwIndexOpen(gsv, &idx, t, nullptr, 0), 0);
  const int text = SdbFieldFind(gsv, t, "FWWORD");
  std::mt19937 rng(6767);
  for (int round = 0; round < 900; round++) {
    // Whole and damaged lists alternate, so dividing by 2 first gives each shape both kinds: mixed
    // lengths, short numbers, and short numbers in long documents.
    const int shape = round / 2 % 3;
    const std::vector<uint8_t> list = RandomFlatList(rng, round % 2 == 1, shape != 0, shape == 2);
    ASSERT_EQ(SdbFieldWrite(gsv, t, idx.list_field, 0, list.data(), static_cast<int32_t>(list.size())), 0);
    ASSERT_EQ(SdbFieldWriteStr(gsv, t, text, 0, "x"), 0);
    FwCursor plain{}, cur{};
    if (kFwFlat.load(gsv, &idx, &plain, 0) != 0) continue;
    std::vector<uint16_t> seen;  // the document of every occurrence
    int decoded = 0;
    while ((decoded = kFwFlat.next(gsv, &idx, &plain)) == 0) seen.push_back(plain.doc);
    // Partitions that hold every document, or end at one of the list's.
    uint32_t docs = static_cast<uint32_t>(kFwMaxDoc) + 1;
    // The document chosen is itself in the list, and valid numbers are those below docs. These
    // rounds must therefore fail with -2, even on a whole list.
    if (round % 3 == 0 && !seen.empty()) docs = seen[rng() % seen.size()];
    std::vector<uint16_t> want_counts(kFwMaxDoc + 1, 0), counts(kFwMaxDoc + 1, 0);
    std::vector<uint8_t> want_bits(kFwMaxDoc / 8 + 1, 0), bits(kFwMaxDoc / 8 + 1, 0);
    // The plain decode ends with 1 at the end mark and a negative result on damage, while
    // FwDocCounts answers 0 and -2.
    int want = decoded < 0 ? -2 : 0;
    for (uint16_t doc : seen) {
      if (doc >= docs) {
        want = -2;
        break;
      }
      want_counts[doc]++;
      want_bits[doc >> 3] |= static_cast<uint8_t>(1u << (doc & 7));
    }
    ASSERT_EQ(kFwFlat.load(gsv, &idx, &cur, 0), 0);
    ASSERT_EQ(FwDocCounts(gsv, &idx, &cur, docs, counts.data(), bits.data()), want) << round;
    if (want == 0) {
      EXPECT_EQ(counts, want_counts) << round;
      EXPECT_EQ(bits, want_bits) << round;
      EXPECT_EQ(cur.doc, kFwEndDoc);
      EXPECT_EQ(cur.ordinal, plain.ordinal) << round;
      // The two cursors have separate buffers, so places are compared as offsets from the start of
      // each list.
      EXPECT_EQ(cur.ptr, cur.list + (plain.ptr - plain.list)) << round;
    } else {
      EXPECT_NE(cur.damaged, 0) << round;
    }
    // Nothing is counted past the partition, whatever the list holds.
    for (uint32_t d = docs; d <= static_cast<uint32_t>(kFwMaxDoc); d++)
      ASSERT_EQ(counts[d], 0) << round << " " << d;
    FwBufFree(gsv, &plain);
    FwBufFree(gsv, &cur);
  }
}

// Two-byte numbers alone can pass the largest position: 32,770 of 16,383
// stay within it, 32,771 pass it.
TEST_F(FwFlatTest, DocCountsFindAPositionPastTheLargest) {
  SdbTable* t = Create("o.did", "fwf");
  FwIndex idx{};
  ASSERT_EQ(FwIndexOpen(gsv, &idx, t, nullptr, 0), 0);
  const int text = SdbFieldFind(gsv, t, "FWWORD");
  ASSERT_EQ(SdbFieldWriteStr(gsv, t, text, 0, "x"), 0);
  // 32,770 * 16,383 = 536,870,910, one below the largest position, so one more number of any size
  // above 1 goes past it.
  for (const int numbers : {32767, 32770, 32771}) {
    std::vector<uint8_t> list = {7};
    uint8_t num[4];
    for (int i = 0; i < numbers; i++) list.insert(list.end(), num, num + FwNumPut(num, 16383));
    list.push_back(0);
    ASSERT_EQ(SdbFieldWrite(gsv, t, idx.list_field, 0, list.data(), static_cast<int32_t>(list.size())), 0);
    FwCursor cur{};
    ASSERT_EQ(kFwFlat.load(gsv, &idx, &cur, 0), 0);
    std::vector<uint16_t> counts(kFwMaxDoc + 1, 0);
    const int want = numbers <= 32770 ? 0 : -2;
    // The bitmap is optional: with null the documents are counted without being marked.
    EXPECT_EQ(FwDocCounts(gsv, &idx, &cur, kFwMaxDoc + 1, counts.data(), nullptr), want) << numbers;
    if (want == 0) {
      EXPECT_EQ(counts[7], numbers);
    }
    FwBufFree(gsv, &cur);
  }
}

TEST_F(FwFlatTest, DocPositionsReadAsRepeatedNextDoes) {
  SdbTable* t = Create("p.did", "fwf");
  FwIndex idx{};
  ASSERT_EQ(FwIndexOpen(gsv, &idx, t, nullptr, 0), 0);
  const int text = SdbFieldFind(gsv, t, "FWWORD");
  std::mt19937 rng(6768);
  using Occurrence = std::pair<uint16_t, uint32_t>;
  // Runs of one-byte numbers up to the largest position: one that ends on
  // it, and one that passes it.
  std::vector<std::vector<uint8_t>> fixed;
  for (const uint32_t below : {20u, 40u}) {
    uint8_t num[4];
    std::vector<uint8_t> to_max = {0};  // document 0
    to_max.insert(to_max.end(), num, num + FwNumPut(num, static_cast<uint32_t>(kFwMaxPosition) - below));
    // Ten 2s follow the largest position less 20, and twenty follow it less 40, so both runs land
    // exactly on the largest.
    to_max.insert(to_max.end(), below / 2, 2);
    std::vector<uint8_t> ends = to_max, passes = to_max;
    ends.insert(ends.end(), {0, 3});  // document 3 holds a run of its own
    ends.insert(ends.end(), 30, 1);
    ends.push_back(0);
    // The document is not closed here, so the first of these 1s already goes past the largest
    // position.
    passes.insert(passes.end(), 30, 1);
    fixed.push_back(ends);
    fixed.push_back(passes);
  }
  for (int round = 0; round < 600 + static_cast<int>(fixed.size()); round++) {
    // Documents of many occurrences also hold long runs of one-byte numbers.
    const std::vector<uint8_t> list =
        round >= 600 ? fixed[static_cast<size_t>(round - 600)]
                     : RandomFlatList(rng, round % 2 == 1, false, false, round < 300 ? 14 : 90);
    ASSERT_EQ(SdbFieldWrite(gsv, t, idx.list_field, 0, list.data(), static_cast<int32_t>(list.size())), 0);
    ASSERT_EQ(SdbFieldWriteStr(gsv, t, text, 0, "x"), 0);
    FwCursor plain{}, cur{};
    if (kFwFlat.load(gsv, &idx, &plain, 0) != 0) continue;
    std::vector<Occurrence> want;
    int want_end = 0;
    while ((want_end = kFwFlat.next(gsv, &idx, &plain)) == 0) want.emplace_back(plain.doc, plain.position);
    ASSERT_EQ(kFwFlat.load(gsv, &idx, &cur, 0), 0);
    std::vector<Occurrence> got;
    FwPositions positions;
    int end = 0;
    for (int calls = 0; end == 0 && calls < 100000; calls++) {
      // The document is noted before the call, because the call moves the cursor on to the next
      // one.
      const uint16_t doc = cur.doc;
      positions.clear();
      end = FwDocPositions(gsv, &idx, &cur, &positions);
      for (uint32_t p : positions) got.emplace_back(doc, p);
      // On 0 the cursor stands on the first occurrence of another document. That occurrence is not
      // in positions, so it is added here, and the next call returns what follows it.
      if (end == 0) {
        ASSERT_NE(cur.doc, doc) << round;
        got.emplace_back(cur.doc, cur.position);
      }
    }
    // Positions read before a failure were added too, so a damaged list must yield the same
    // occurrences as next up to the point where it breaks.
    EXPECT_EQ(end, want_end) << round;
    EXPECT_EQ(got, want) << round;
    EXPECT_EQ(cur.damaged, plain.damaged) << round;
    EXPECT_EQ(cur.ordinal, plain.ordinal) << round;
    FwBufFree(gsv, &plain);
    FwBufFree(gsv, &cur);
  }
}

// A task that speaks the message database's texts.
class FwMessageTest : public CollTask {};

TEST_F(FwMessageTest, MessagesShowTheirCatalogueTexts) {
  // The structure has a word field but neither FWCOUNT nor FWDATA, so the open has nowhere to find
  // lists.
  WriteFile("srk10.fwn",
            "$control: 1\ndescriptor:\n{\n data-table: rec\n {\n  varwidth: FWWORD wrd\n }\n}\n$$\n");
  SdbTable* t = nullptr;
  ASSERT_EQ(SdbCreate(gsv, &t, Path("n.did").c_str(), 0, kSdbUpdate, "fwn"), 0);
  FwIndex idx{};
  EXPECT_EQ(FwIndexOpen(gsv, &idx, t, nullptr, 0), kMsgFwNoList);
  const std::vector<std::string> texts = Texts(kMsgFwNoList);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0],
            std::string("Table ") + SdbGetPath(gsv, t) + " has no occurrence field (FWCOUNT or FWDATA)");
  SdbClose(gsv, t);
}

class FwParaTest : public FwTask {
 protected:
  void SetUp() override {
    FwTask::SetUp();
    t = Create("p.did", "fwp");
    ASSERT_EQ(FwIndexOpen(gsv, &idx, t, nullptr, 0), 0);
    ASSERT_EQ(idx.format, &kFwPara);
  }
  // Packs paragraph, sentence and word so that comparing the integers orders them by paragraph
  // first, then sentence, then word. Sentence and word have 8 bits each, so 255 is their limit.
  static int32_t Pos(int p, int s, int w) { return p << 16 | s << 8 | w; }
  std::vector<uint8_t> Encode(const std::vector<FwOcc>& occ) {
    std::vector<FwOccRecord> records;
    const int32_t first = Chain(&records, occ);
    FwCursor cur{};
    EXPECT_EQ(FwWordEncode(gsv, &idx, &cur, records.data(), "w", first, nullptr, nullptr, 0, 0), 0);
    std::vector<uint8_t> out = Bytes(cur);
    FwBufFree(gsv, &cur);
    return out;
  }
  SdbTable* t = nullptr;
  FwIndex idx{};
};

TEST_F(FwParaTest, OccurrencesHaveTheirStoredBytes) {
  // The document takes two bytes, low byte first. Each 0xFE adds 254 to the byte that follows it,
  // so 300 is 0xFE 0x2E (254 + 46). The first 0xFF closes the document and the other two are the
  // end mark.
  EXPECT_EQ(Encode({{7, Pos(300, 2, 5)}}), (std::vector<uint8_t>{7, 0, 0xFE, 0x2E, 2, 5, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Encode({{1, Pos(10, 1, 2)}, {1, Pos(600, 3, 4)}}),
            (std::vector<uint8_t>{1, 0, 0x0A, 1, 2, 0xFE, 0xFE, 0x5C, 3, 4, 0xFF, 0xFF, 0xFF}));
  // Encode with D = 1, K = 10 and limit 34 is too big.
  std::vector<FwOcc> ten;
  for (int w = 0; w < 10; w++) ten.emplace_back(1, Pos(0, 0, w));
  std::vector<FwOccRecord> records;
  const int32_t first = Chain(&records, ten);
  FwCursor cur{};
  // Ten occurrences take 2 + 3 * 10 + 1 = 33 bytes, and the end mark brings that to 35, one over
  // the limit. The format's own encode answers 2 and leaves just the end mark.
  EXPECT_EQ(kFwPara.encode(gsv, &idx, &cur, records.data(), 1, 1, 10, 34), 2);
  EXPECT_EQ(Bytes(cur), (std::vector<uint8_t>{0xFF, 0xFF}));
  EXPECT_NE(first, 0);
  FwBufFree(gsv, &cur);
}

TEST_F(FwParaTest, CountGivesDocumentsParagraphsSentencesAndWords) {
  PutWord(&idx, 0, "w", {{4, Pos(1, 1, 1)}, {4, Pos(1, 1, 2)}, {4, Pos(1, 2, 1)}, {4, Pos(3, 1, 1)}});
  FwCursor cur{};
  ASSERT_EQ(kFwPara.load(gsv, &idx, &cur, 0), 0);
  FwCounts c{};
  ASSERT_EQ(kFwPara.count(gsv, &idx, &cur, -1, &c), 0);
  EXPECT_EQ(c.docs, 1);
  EXPECT_EQ(c.paragraphs, 2);
  // Sentence 1 of paragraph 3 is not sentence 1 of paragraph 1, so there are three sentences: 1.1,
  // 1.2 and 3.1.
  EXPECT_EQ(c.sentences, 3);
  EXPECT_EQ(c.words, 4);
  FwBufFree(gsv, &cur);
}

TEST_F(FwParaTest, UnionReachingTheEscapeOffsetWritesAnExtraEscape) {
  // Two words whose union places a document's 255 at offset 0xFFFE: the
  // first document holds n occurrences (2 + 3n bytes), then documents of one
  // occurrence (2 + 3 + 1 = 6 bytes each).
  std::vector<FwOcc> a, b;
  const int n = (0xFFFE - 2 - 6 * 10) / 3;  // 21824 occurrences, leaving room for ten documents
  // Odd and even occurrences go to different lists, so neither source comes near the offset and it
  // is reached in the union. Paragraphs stay at 109 or less, which keeps every occurrence at three
  // bytes.
  for (int i = 0; i < n; i++) (i % 2 ? a : b).emplace_back(0, Pos(i / 200, (i / 10) % 20, i % 10));
  // Two documents more than the ten needed, so reading has to go on correctly behind the extra
  // escape.
  for (int d = 1; d <= 12; d++) a.emplace_back(static_cast<uint16_t>(d), Pos(0, 0, 0));
  PutWord(&idx, 0, "a", a);
  PutWord(&idx, 1, "b", b);
  const int32_t rows[] = {0, 1};
  FwRowList list{2, rows};
  FwCursor cur{};
  ASSERT_EQ(FwRowsUnion(gsv, &idx, &cur, &list, 0, 1), 0);
  // Document 0 ends at 2 + 3n; every later document adds 6 bytes.
  const uint32_t end0 = 2 + 3 * n;
  // Document 0 ends at 2 + 65472 = 65474, and ten documents of 6 bytes lead to 65534, so the
  // closing 255 of document 10 would fall exactly there.
  ASSERT_EQ((0xFFFE - end0) % 6, 0u);
  const uint32_t at = 0xFFFE;
  ASSERT_GT(cur.stored, at + 1);
  // The escape takes the offset and pushes the 255 one byte on.
  EXPECT_EQ(cur.list[at], 0xFE);
  EXPECT_EQ(cur.list[at + 1], 0xFF);
  std::set<FwOcc> model(a.begin(), a.end());
  model.insert(b.begin(), b.end());
  EXPECT_EQ(Walk(&idx, &cur), std::vector<FwOcc>(model.begin(), model.end()));
  FwBufFree(gsv, &cur);
}

TEST(FieldPara, LookupFindsFieldAndOffset) {
  // count 2, kind 1, shift 4, entries (0, 1) and (2, 3).
  const uint8_t map[] = {2, 0, 1, 0, 4, 0, 0, 0, 0, 0, 1, 0, 2, 0, 3, 0};
  const struct {
    uint32_t coordinate;
    int field;
    uint32_t offset;
  } cases[] = {{0, 1, 0}, {31, 1, 31}, {32, 3, 0}, {40, 3, 8}};
  // Shift 4 makes units of 16: 31 is in unit 1, still under the entry that starts at 0, while 32
  // is in unit 2, where the second entry starts. The offset counts from the start of the entry, so
  // 40 gives 40 - 32 = 8.
  for (const auto& c : cases) {
    int field, run;
    uint32_t offset;
    ASSERT_EQ(FieldParaLookup(nullptr, map, sizeof(map), c.coordinate, &field, &offset, &run), 0);
    EXPECT_EQ(field, c.field) << c.coordinate;
    EXPECT_EQ(offset, c.offset) << c.coordinate;
    EXPECT_EQ(run, 1);
  }
  int field, run;
  uint32_t offset;
  // The size passed covers the first 8 bytes, although the count in them still says 2. The size
  // therefore bounds the entries, and field 0 means none was found.
  FieldParaLookup(nullptr, map, 8, 5, &field, &offset, &run);  // no entries
  EXPECT_EQ(field, 0);
}

}  // namespace
