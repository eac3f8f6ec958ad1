/*
 * Exercises FwMerge on small tables built in the test's own directory. The main test merges two
 * chunk tables and compares the result with one table built from the same documents in a single
 * run, so the single build serves as the expected value. The others cover refused requests, word
 * lists with spans and partition numbers, and the document limit. Inputs are closed before each
 * merge because FwMerge opens them by path, while outputs are passed in open and read afterwards.
 */
#include "fulltext/collection/fw_merge.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fulltext/collection/fw_words.h"
#include "fulltext/collection/testing/idx_docs.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/storage/fw_idx.h"

namespace {

class FwMergeTest : public IdxTask {
 protected:
  // Creates an empty table from the shared style, open for update. A failed create is recorded as
  // a test failure but does not stop the test.
  SdbTable* NewWords(const std::string& name) {
    SdbTable* t = nullptr;
    EXPECT_EQ(SdbCreate(gsv, &t, Path(name + ".did").c_str(), 0, kSdbUpdate, Path("style/style.did").c_str()),
              0);
    return t;
  }
};

TEST_F(FwMergeTest, ChunksJoinIntoTheSingleBuild) {
  ListStream stream;
  // Words recur across the chunk boundary and in different cases, so the merge has to join lists
  // as well as copy them; the <z marks give it a zone.
  stream.docs = {Words("apple cherry . Apple"), Words("cherry <z pie >z"), Words("banana cherry"),
                 Words("Banana split | cherry"), Words("date")};
  SdbTable *docs = nullptr, *whole = nullptr;
  MakePartition("p", 5, &docs, &whole);
  ASSERT_EQ(BuildChunk(&stream, docs, whole, 0, 5), 5);

  SdbTable* a = NewWords("run1");
  SdbTable* b = NewWords("run2");
  // The chunks split the documents 0-1 and 2-4; BuildChunk returns the end of its range, hence 2
  // and 5.
  ASSERT_EQ(BuildChunk(&stream, docs, a, 0, 2), 2);
  ASSERT_EQ(BuildChunk(&stream, docs, b, 2, 5), 5);
  SdbClose(gsv, a);
  SdbClose(gsv, b);
  SdbTable* merged = NewWords("merged");
  open_tables.push_back(merged);
  // Paths go in without an extension, as the merge adds "did" by default.
  const std::string in1 = Path("run1"), in2 = Path("run2");
  const char* inputs[] = {in1.c_str(), in2.c_str()};
  // Flags stay 0, so the default set runs: occurrences, zones, side tables, trees and "NUMWORDS".
  FwMergeRequest rq{};
  rq.output = merged;
  rq.inputs = inputs;
  rq.input_count = 2;
  rq.drop_inputs = 1;
  rq.stamp = 0x12345678;
  rq.built = 7;
  ASSERT_EQ(FwMerge(gsv, &rq), 0);
  EXPECT_EQ(WordOrder(merged), WordOrder(whole));
  EXPECT_EQ(Dump(merged), Dump(whole));
  // Entries read document:position. The last two come from run2, whose first two documents become
  // 2 and 3 after the base of 2 that run1 leaves.
  EXPECT_EQ(Dump(merged)["cherry"], "0:2 1:1 2:2 3:4");
  EXPECT_EQ(Dump(merged, "FWZONE"), Dump(whole, "FWZONE"));
  for (const char* f : {"CASEDEX", "STEMDEX", "SOUNDEX", "NUMWORDS"})
    EXPECT_EQ(Ints(merged, f), Ints(whole, f)) << f;
  // The chunk wrote its side tables from the words it held; from the words
  // read back out of its table they come out the same.
  for (int which = 0; which < 3; which++) {
    // Saved first, because the next call overwrites the same field.
    const auto built = Ints(whole, kFwSideIndexes[which].field);
    ASSERT_EQ(FwSideTableWrite(gsv, whole, which), 0);
    EXPECT_EQ(Ints(whole, kFwSideIndexes[which].field), built) << kFwSideIndexes[which].field;
  }
  int32_t value = 0;
  FwIdxGetStamp(gsv, merged, &value);
  // The documents of both inputs added up, 2 + 3.
  EXPECT_EQ(value, 5);
  // The inputs are gone after a good merge.
  EXPECT_FALSE(std::filesystem::exists(Path("run1.did")));
}

// One request is completed step by step. FwMerge checks the output, then the input count, then
// opens the inputs, so each repair lets the call reach the next error.
TEST_F(FwMergeTest, RequestErrors) {
  FwMergeRequest rq{};
  EXPECT_EQ(FwMerge(gsv, &rq), -2);
  EXPECT_TRUE(Posted(kMsgMergeNoOutput));
  SdbTable* out = NewWords("o");
  open_tables.push_back(out);
  rq.output = out;
  EXPECT_EQ(FwMerge(gsv, &rq), -2);
  EXPECT_TRUE(Posted(kMsgMergeNoInputs));
  const std::string missing = Path("missing");
  const char* inputs[] = {missing.c_str()};
  rq.inputs = inputs;
  rq.input_count = 1;
  EXPECT_EQ(FwMerge(gsv, &rq), -2);
  EXPECT_TRUE(Posted(kMsgMergeInputOpen));
}

// A word list: each word's places in the partitions holding it, tagged by
// the partition's position, and the partitions' numbers by position.
TEST_F(FwMergeTest, WordListSpansAndPartitionNumbers) {
  std::string style;
  {
    std::ifstream in(Path("style/style.did"));
    std::stringstream text;
    text << in.rdbuf();
    style = text.str();
  }
  const std::string word_rows = "    varwidth: FWWORD\tdiv\n";
  // The insert position is computed from this match; if the line were absent, the text would land
  // in the wrong place.
  ASSERT_NE(style.find(word_rows), std::string::npos);
  // The shared style is extended in a copy, adding "FWSPAN" beside the word field and a "PARTNUM"
  // table, without which the merge would drop the span flag.
  style.insert(style.find(word_rows) + word_rows.size(),
               "    varwidth: FWSPAN\tdis\n    fixwidth: FWSPAN_OF\t4 unsigned-integer\n"
               "    fixwidth: FWSPAN_SZ\t4 unsigned-integer\n");
  style.insert(style.find("  data-table: dia"),
               "  data-table: dip\n  {\n    fixwidth: PARTNUM\t4 unsigned-integer\n  }\n");
  WriteFile("style/words.wld", style);

  ListStream stream;
  stream.docs = {Words("apple cherry"), Words("banana cherry")};
  SdbTable* docs = nullptr;
  SdbTable* unused = nullptr;
  MakePartition("p", 2, &docs, &unused);
  std::filesystem::create_directories(Path("parts"));
  SdbTable* a = nullptr;
  SdbTable* b = nullptr;
  // The digits in the file names matter: the merge reads the partition numbers 11 and 12 from
  // them.
  ASSERT_EQ(
      SdbCreate(gsv, &a, Path("parts/00000011.did").c_str(), 0, kSdbUpdate, Path("style/style.did").c_str()),
      0);
  ASSERT_EQ(
      SdbCreate(gsv, &b, Path("parts/00000012.did").c_str(), 0, kSdbUpdate, Path("style/style.did").c_str()),
      0);
  ASSERT_EQ(BuildChunk(&stream, docs, a, 0, 1), 1);
  ASSERT_EQ(BuildChunk(&stream, docs, b, 1, 2), 2);
  SdbClose(gsv, a);
  SdbClose(gsv, b);

  struct Case {
    const char* name;
    int inputs;
    std::vector<int32_t> parts;
    std::vector<std::vector<uint32_t>> spans;  // by word: apple, banana, cherry
  } cases[] = {
      {"two partitions", 2, {11, 12}, {{0x01000000}, {0x02000000}, {0x01000001, 0x02000001}}},
      {"one partition: no tags", 1, {}, {{}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SdbTable* list = nullptr;
    ASSERT_EQ(SdbCreate(gsv, &list, Path(std::string("list") + std::to_string(c.inputs) + ".wld").c_str(), 0,
                        kSdbUpdate, Path("style/words.wld").c_str()),
              0);
    open_tables.push_back(list);
    const std::string in1 = Path("parts/00000011"), in2 = Path("parts/00000012");
    const char* inputs[] = {in1.c_str(), in2.c_str()};
    FwMergeRequest rq{};
    rq.output = list;
    rq.inputs = inputs;
    rq.input_count = c.inputs;
    // Neither occurrences nor zones are asked for, so the merge writes plain words and no joined
    // lists.
    rq.flags = kFwMergeSpans | kFwMergeCasedex;
    ASSERT_EQ(FwMerge(gsv, &rq), 0);
    EXPECT_EQ(Ints(list, "PARTNUM"), c.parts);
    const int span = SdbFieldFind(gsv, list, "FWSPAN");
    std::vector<std::vector<uint32_t>> spans;
    for (int32_t r = 0; r < SdbNumRecords(gsv, list, span); r++) {
      void* bytes = nullptr;
      int32_t length = 0;
      ASSERT_EQ(SdbFieldReadAlloc(gsv, list, span, r, &bytes, &length), 0);
      std::vector<uint32_t> values(static_cast<size_t>(length) / 4);
      if (!values.empty()) std::memcpy(values.data(), bytes, values.size() * 4);
      HEAP_freeif(gsv, bytes);
      // An untagged list yields empty values, on which back() must not be called.
      if (!values.empty()) {
        EXPECT_EQ(values.back(), 0u);  // each run ends with 0
        values.pop_back();
      }
      spans.push_back(values);
    }
    EXPECT_EQ(spans, c.spans);
    EXPECT_EQ(WordOrder(list).size(), c.inputs == 2 ? 3u : 2u);
  }
}

TEST_F(FwMergeTest, OnlyMergesThatShiftDocumentsStopAt65520) {
  ListStream stream;
  stream.docs = {Words("apple cherry"), Words("banana cherry")};
  SdbTable* docs = nullptr;
  SdbTable* unused = nullptr;
  MakePartition("p", 2, &docs, &unused);
  std::filesystem::create_directories(Path("big"));
  for (int k = 0; k < 2; k++) {
    SdbTable* t = nullptr;
    const std::string name = Path("big/0000002" + std::to_string(k) + ".did");
    ASSERT_EQ(SdbCreate(gsv, &t, name.c_str(), 0, kSdbUpdate, Path("style/style.did").c_str()), 0);
    ASSERT_EQ(BuildChunk(&stream, docs, t, k, k + 1), k + 1);
    // Two inputs of 40,000 make 80,000, so the limit is passed only when the second is added.
    ASSERT_EQ(FwIdxSetStamp(gsv, t, 40000), 0);  // as though it held 40,000 documents
    SdbClose(gsv, t);
  }
  const std::string in1 = Path("big/00000020"), in2 = Path("big/00000021");
  const char* inputs[] = {in1.c_str(), in2.c_str()};
  const struct {
    uint32_t flags;
    // The first set has no flag that shifts document numbers and may pass the limit; the default
    // set has all three and is refused.
    int status;
  } cases[] = {{kFwMergeCasedex | kFwMergeTrees, 0}, {kFwMergeDefaultFlags, -2}};
  for (const auto& c : cases) {
    // The flags in the name give each case its own output table.
    SdbTable* out = NewWords("merged" + std::to_string(c.flags));
    open_tables.push_back(out);
    // `drop_inputs` stays 0, so the first case's successful merge leaves the inputs for the
    // second.
    FwMergeRequest rq{};
    rq.output = out;
    rq.inputs = inputs;
    rq.input_count = 2;
    rq.flags = c.flags;
    EXPECT_EQ(FwMerge(gsv, &rq), c.status) << c.flags;
    if (c.status == 0) {
      // Apple, banana and cherry, the last held by both inputs but written once.
      EXPECT_EQ(WordOrder(out).size(), 3u);
    }
  }
}

}  // namespace
