#include "fulltext/query/wex.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fulltext/collection/fw_words.h"
#include "fulltext/collection/testing/idx_docs.h"
#include "fulltext/storage/fw_idx.h"
#include "fulltext/collection/fw_index.h"

namespace {

class WexTest : public IdxTask {
 protected:
  // Runs the build over `stream`'s documents into a new word index `name`:
  // the run's result.
  int Run(const std::string& name, ListStream* stream, uint32_t budget = 0, SdbTable** words_out = nullptr) {
    SdbTable *docs = nullptr, *words = nullptr;
    MakePartition(name, static_cast<int32_t>(stream->docs.size()), &docs, &words);
    const std::string style = Path("style/style.did");
    WexRequest rq{};
    rq.docs = docs;
    rq.words = words;
    rq.words_style = style.c_str();
    rq.budget = budget;
    rq.stream = &stream->head;
    const int rc = WexRun(gsv, &rq);
    if (rq.state != nullptr) {
      EXPECT_EQ(WexFree(gsv, &rq), 0);
    }
    if (words_out != nullptr) *words_out = words;
    return rc;
  }
};

TEST_F(WexTest, ManySmallChunksGiveTheOneChunkTables) {
  ListStream stream;
  for (int d = 0; d < 40; d++) {
    std::string text;
    for (int w = 0; w < 12; w++) text += "w" + std::to_string((d * 7 + w * 3) % 50) + (w % 5 == 4 ? " . " : " ");
    text += "<zone Doc" + std::to_string(d % 3) + " >zone";
    stream.docs.push_back(Words(text));
  }
  SdbTable *one = nullptr, *many = nullptr;
  ASSERT_EQ(Run("one", &stream, 0, &one), 0);
  ASSERT_EQ(Run("many", &stream, 16384, &many), 0);
  // A budget of 16384 records cannot be had smaller: force chunks through a
  // tiny buffer instead.
  SdbTable* tiny = nullptr;
  {
    SdbTable* docs = nullptr;
    MakePartition("tiny", 40, &docs, &tiny);
    const std::string style = Path("style/style.did");
    WexRequest rq{};
    rq.docs = docs;
    rq.words = tiny;
    rq.words_style = style.c_str();
    rq.stream = &stream.head;
    ASSERT_EQ(WexStart(gsv, &rq), 0);
    rq.state->capacity = 50;  // about four documents a chunk
    ASSERT_EQ(WexRun(gsv, &rq), 0);
    EXPECT_TRUE(Posted(kStatusWexMerge));
    EXPECT_EQ(WexFree(gsv, &rq), 0);
  }
  EXPECT_EQ(WordOrder(tiny), WordOrder(one));
  EXPECT_EQ(Dump(tiny), Dump(one));
  EXPECT_EQ(Dump(tiny, "FWZONE"), Dump(one, "FWZONE"));
  for (const char* f : {"CASEDEX", "STEMDEX", "SOUNDEX", "NUMWORDS"}) EXPECT_EQ(Ints(tiny, f), Ints(one, f)) << f;
  int32_t docs = 0;
  FwIdxGetStamp(gsv, tiny, &docs);
  EXPECT_EQ(docs, 40);
  EXPECT_EQ(Dump(many), Dump(one));
  // No run table stays behind.
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    EXPECT_EQ(e.path().filename().string().find("tinyr"), std::string::npos) << e.path();
  }
}

TEST_F(WexTest, SearchTreesFrom4096Words) {
  for (int n : {4095, 4096}) {
    SCOPED_TRACE(n);
    ListStream stream;
    std::string text;
    for (int w = 0; w < n; w++) text += "t" + std::to_string(100000 + w) + " ";
    stream.docs = {Words(text)};
    SdbTable* words = nullptr;
    ASSERT_EQ(Run("t" + std::to_string(n), &stream, 0, &words), 0);
    int32_t tree = 0;
    FwIdxGetPair(gsv, words, &tree, 1);
    uint8_t row1[3] = {};
    SdbFieldRead(gsv, words, SdbFieldFind(gsv, words, "FWIDX"), 1, row1, 3);
    if (n == 4095) {
      EXPECT_EQ(row1[0], 0);
    } else {
      EXPECT_EQ(row1[0], 7);  // 4096 / 128 = 32 >= 20
      EXPECT_EQ(FwTreeBuild(gsv, words, 0, 0), kMsgFwTreeExists);
    }
  }
}

TEST_F(WexTest, StopAndIndexLists) {
  ListStream stream;
  stream.docs = {Words("The cat and the dog ran to the barn")};
  struct Case {
    const char* name;
    const char* file;
    const char* text;
    std::vector<std::string> want;
  } cases[] = {
      {"stop list", "s1.stp", "the and\nto\n", {"barn", "cat", "dog", "ran"}},
      {"index list", "s2.go", "cat dog\n", {"cat", "dog"}},
      {"patterns", "s3.stp", "$patterns\nt.*\n[ab].*\n", {"cat", "dog", "ran"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(c.file, c.text);
    const std::string base = std::string(c.file).substr(0, 2);
    SdbTable* words = nullptr;
    ASSERT_EQ(Run(base, &stream, 0, &words), 0);
    EXPECT_EQ(WordOrder(words), c.want);
  }
}

TEST_F(WexTest, TheSameListIsNotReloaded) {
  WriteFile("l.stp", "the\n");
  gsv->level_mask |= 1u << kMsgInfo;
  WexState s{};
  ASSERT_EQ(WexWordList(gsv, &s, Path("l").c_str()), 0);
  EXPECT_TRUE(Posted(kStatusWexList));
  msgs.clear();
  ASSERT_EQ(WexWordList(gsv, &s, Path("l").c_str()), 0);
  EXPECT_TRUE(Posted(kStatusWexListKept));
  EXPECT_FALSE(Posted(kStatusWexList));
  // Without a list the previous one is dropped.
  ASSERT_EQ(WexWordList(gsv, &s, Path("none").c_str()), 0);
  EXPECT_EQ(s.build.stop, nullptr);
}

TEST_F(WexTest, BrokenListFailsTheRunAndRemovesItsWordIndex) {
  WriteFile("b.stp", "$patterns\n[unclosed\n");
  ListStream stream;
  stream.docs = {Words("some words")};
  SdbTable* docs = nullptr;
  SdbTable* unused = nullptr;
  MakePartition("x", 1, &docs, &unused);
  const std::string style = Path("style/style.did"), words = Path("b");
  WexRequest rq{};
  rq.docs = docs;
  rq.words_path = words.c_str();
  rq.words_style = style.c_str();
  rq.stream = &stream.head;
  EXPECT_EQ(WexRun(gsv, &rq), -2);
  EXPECT_TRUE(Posted(kMsgWexNoList));
  EXPECT_EQ(rq.state, nullptr);
  EXPECT_FALSE(std::filesystem::exists(Path("b.did")));
}

TEST_F(WexTest, WordIndexWithoutWordField) {
  WriteFile("style/bad.did", "$control: 1\ndescriptor:\n{\n data-table: h\n {\n  fixwidth: FWIDX 3 TEXT\n }\n}\n$$\n");
  ListStream stream;
  stream.docs = {Words("a")};
  SdbTable* docs = nullptr;
  SdbTable* unused = nullptr;
  MakePartition("y", 1, &docs, &unused);
  const std::string style = Path("style/bad.did"), words = Path("bad");
  WexRequest rq{};
  rq.docs = docs;
  rq.words_path = words.c_str();
  rq.words_style = style.c_str();
  rq.stream = &stream.head;
  EXPECT_EQ(WexRun(gsv, &rq), -2);
  EXPECT_TRUE(Posted(kMsgIdxNoWordField));
  EXPECT_FALSE(std::filesystem::exists(Path("bad.did")));
}

TEST_F(WexTest, NoStreamAndNoStyle) {
  WexRequest rq{};
  EXPECT_EQ(WexStart(gsv, &rq), -2);
  EXPECT_TRUE(Posted(kMsgWexNoStyle));
}

}  // namespace
