#include "fulltext/collection/fw_merge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fulltext/collection/testing/idx_docs.h"

namespace {

class FwMergeTest : public IdxTask {
 protected:
  SdbTable* NewWords(const std::string& name) {
    SdbTable* t = nullptr;
    EXPECT_EQ(SdbCreate(gsv, &t, Path(name + ".did").c_str(), 0, kSdbUpdate, Path("style/style.did").c_str()), 0);
    return t;
  }
};

TEST_F(FwMergeTest, ChunksJoinIntoTheSingleBuild) {
  ListStream stream;
  stream.docs = {Words("apple cherry . Apple"), Words("cherry <z pie >z"), Words("banana cherry"),
                 Words("Banana split | cherry"), Words("date")};
  SdbTable *docs = nullptr, *whole = nullptr;
  MakePartition("p", 5, &docs, &whole);
  ASSERT_EQ(BuildChunk(&stream, docs, whole, 0, 5), 5);

  SdbTable* a = NewWords("run1");
  SdbTable* b = NewWords("run2");
  ASSERT_EQ(BuildChunk(&stream, docs, a, 0, 2), 2);
  ASSERT_EQ(BuildChunk(&stream, docs, b, 2, 5), 5);
  SdbClose(gsv, a);
  SdbClose(gsv, b);
  SdbTable* merged = NewWords("merged");
  open_tables.push_back(merged);
  const std::string in1 = Path("run1"), in2 = Path("run2");
  const char* inputs[] = {in1.c_str(), in2.c_str()};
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
  EXPECT_EQ(Dump(merged)["cherry"], "0:2 1:1 2:2 3:4");
  EXPECT_EQ(Dump(merged, "FWZONE"), Dump(whole, "FWZONE"));
  for (const char* f : {"CASEDEX", "STEMDEX", "SOUNDEX", "NUMWORDS"}) EXPECT_EQ(Ints(merged, f), Ints(whole, f)) << f;
  int32_t value = 0;
  FwIdxGetStamp(gsv, merged, &value);
  EXPECT_EQ(value, 5);
  // The inputs are gone after a good merge.
  EXPECT_FALSE(std::filesystem::exists(Path("run1.did")));
}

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

}  // namespace
