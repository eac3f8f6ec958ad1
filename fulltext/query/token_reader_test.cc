/*
 * Documents held in memory go through the gateway hooks, and what comes out is checked at three
 * levels. The lowest calls the batch check alone, the next pulls tokens one by one through a
 * reader, and the last builds a word index from whole documents. The hooks turn a key into a
 * document, give its batches in order, and end with an empty batch. The fixture installs them
 * before each test and removes them after it, so a test outside the fixture has no streams.
 */
#include "fulltext/query/token_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fulltext/collection/testing/idx_docs.h"
#include "fulltext/query/wex.h"

namespace {

// A gateway of batches held in memory: key "k<n>" reads documents[n].
struct MemGateway {
  std::vector<std::vector<GatewayTokenBatch>> documents;
};
struct MemStream {
  std::vector<GatewayTokenBatch>* batches;
  size_t next;
  // The empty batch that ends the stream. It is a member so that the pointer MemRead hands out
  // stays good until MemClose.
  GatewayTokenBatch end;
};

int MemOpen(Gsv*, void* gateway, const char* key, void** stream) {
  auto* g = static_cast<MemGateway*>(gateway);
  // Skips the leading letter: "k2" gives 2. An index past the documents fails the open, as "k9"
  // does below with one document.
  const size_t n = std::stoul(key + 1);
  if (n >= g->documents.size()) return -2;
  *stream = new MemStream{&g->documents[n], 0, {{sizeof(GatewayTokenBatch), 0x120}, 0, 0, nullptr}};
  return 0;
}
// Once the batches run out, every further read gives the empty batch again.
int MemRead(Gsv*, void* stream, GatewayTokenBatch** batch) {
  auto* s = static_cast<MemStream*>(stream);
  *batch = s->next < s->batches->size() ? &(*s->batches)[s->next++] : &s->end;
  return 0;
}
int MemClose(Gsv*, void* stream) {
  delete static_cast<MemStream*>(stream);
  return 0;
}

// The batch borrows the vector's storage, so the vector must outlive it and must not grow. A size
// of 0 leaves the spacing unstated.
GatewayTokenBatch Batch(std::vector<GatewayToken>* tokens, uint32_t size = 0) {
  return GatewayTokenBatch{
      {sizeof(GatewayTokenBatch), 0x120}, size, static_cast<uint32_t>(tokens->size()), tokens->data()};
}
// The first word is the byte count, the second the address. The text is borrowed, so callers keep
// it in a named string.
GatewayToken Bytes(const std::string& text) {
  return GatewayToken{258,
                      {static_cast<intptr_t>(text.size()), reinterpret_cast<intptr_t>(text.data()), 0, 0}};
}

class TokenReaderTest : public IdxTask {
 protected:
  void SetUp() override {
    IdxTask::SetUp();
    const GatewayStreamHooks hooks{MemOpen, MemRead, MemClose};
    GatewayStreamInstall(&hooks);
  }
  void TearDown() override {
    GatewayStreamInstall(nullptr);
    IdxTask::TearDown();
  }
};

TEST_F(TokenReaderTest, BatchChecks) {
  const std::string text = "abc";
  struct Case {
    const char* name;
    GatewayToken token;
    uint32_t size;
    uint32_t count;
    int want;
  } cases[] = {
      {"bytes", Bytes(text), 0, 1, 0},
      {"wide entries", Bytes(text), sizeof(GatewayToken) * 2, 1, 0},
      {"entries too close", Bytes(text), 20, 1, -2},
      {"entries too far", Bytes(text), kGatewayEntryMax + 8, 1, -2},
      {"count too large", Bytes(text), 0, kGatewayBatchMax + 1, -2},
      {"negative byte count", GatewayToken{258, {-1, 1, 0, 0}}, 0, 1, -2},
      {"bytes without data", GatewayToken{258, {5, 0, 0, 0}}, 0, 1, -2},
      {"word without text", GatewayToken{303, {0, 0, 0, 0}}, 0, 1, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<GatewayToken> tokens(8, c.token);
    GatewayTokenBatch b = Batch(&tokens, c.size);
    // The declared count replaces the 8 of the vector. For kGatewayBatchMax + 1 only 8 tokens
    // exist, so the check has to refuse before it walks them.
    b.item_count = c.count;
    EXPECT_EQ(GatewayBatchCheck(&b), c.want);
  }
  // Count and data are harmless here; the header size of 12 is what must be refused.
  GatewayTokenBatch bad = {{12, 0x120}, 0, 0, nullptr};
  EXPECT_EQ(GatewayBatchCheck(&bad), -2);
}

TEST_F(TokenReaderTest, ReaderGivesKindsAndData) {
  const std::string body = "Hello world";
  const char* word = "extra";
  std::vector<GatewayToken> tokens = {Bytes(body),
                                      {303, {reinterpret_cast<intptr_t>(word), 0, 0, 0}},
                                      {341, {reinterpret_cast<intptr_t>("title"), 1, 0, 0}}};
  MemGateway gw;
  gw.documents = {{Batch(&tokens)}};
  TokenReader* r = nullptr;
  ASSERT_EQ(GatewayTokenReader(gsv, &r, &gw, "k0"), 0);
  EXPECT_EQ(r->kind, kReaderGateway);
  ASSERT_EQ(r->next(gsv, r), 258);
  // For kind 258 the data is the whole word array, so its first word is the byte count: 11 for
  // "Hello world".
  EXPECT_EQ(static_cast<const intptr_t*>(r->data)[0], 11);
  ASSERT_EQ(r->next(gsv, r), 303);
  // For kind 303 the data is the first word itself, here the text pointer.
  EXPECT_STREQ(static_cast<const char*>(r->data), "extra");
  ASSERT_EQ(r->next(gsv, r), 341);
  EXPECT_STREQ(reinterpret_cast<const char*>(static_cast<const intptr_t*>(r->data)[0]), "title");
  EXPECT_EQ(r->next(gsv, r), -1);
  EXPECT_EQ(r->reset(gsv, r, nullptr), -2);
  r->destroy(gsv, r);
  EXPECT_EQ(GatewayTokenReader(gsv, &r, &gw, "k9"), -2);
}

TEST_F(TokenReaderTest, BuildRunOverGatewayDocuments) {
  const std::string a1 = "The quick brown fox. It jum", a2 = "ped over\n\nthe lazy dog.";
  const std::string b1 = "Dogs and foxes";
  std::vector<GatewayToken> t0 = {Bytes(a1)}, t0b = {Bytes(a2)};
  std::vector<GatewayToken> t1 = {Bytes(b1),
                                  {341, {reinterpret_cast<intptr_t>("z"), 0, 0, 0}},
                                  {303, {reinterpret_cast<intptr_t>("inside"), 0, 0, 0}},
                                  {341, {reinterpret_cast<intptr_t>("z"), 1, 0, 0}}};
  // A refused batch fails its document only.
  std::vector<GatewayToken> t2 = {Bytes(b1)};
  MemGateway gw;
  // The third document gives a spacing of 8 bytes, less than one token, so its only batch is
  // refused.
  gw.documents = {{Batch(&t0), Batch(&t0b)}, {Batch(&t1)}, {Batch(&t2, 8)}};
  IdxTokenStream* stream = nullptr;
  ASSERT_EQ(GatewayDocStreamNew(gsv, &stream, &gw), 0);
  SdbTable *docs = nullptr, *words = nullptr;
  MakePartition("g", 3, &docs, &words);
  const std::string style = Path("style/style.did");
  WexRequest rq{};
  rq.docs = docs;
  rq.words = words;
  rq.words_style = style.c_str();
  rq.stream = stream;
  ASSERT_EQ(WexRun(gsv, &rq), 0);
  ASSERT_EQ(WexFree(gsv, &rq), 0);
  // Freed after the request, which still holds the pointer until then.
  GatewayDocStreamFree(gsv, stream);
  auto lists = Dump(words);
  // A word cut between two batches is one word; the paragraph end leaves a gap.
  EXPECT_EQ(lists["jumped"], "0:7");
  EXPECT_EQ(lists["over"], "0:8");
  EXPECT_EQ(lists["the"], "0:10");
  EXPECT_EQ(lists["inside"], "1:4");
  EXPECT_EQ(Dump(words, "FWZONE")["z"], "1:4-4");
  EXPECT_TRUE(Posted(kMsgIdxStream));
  // The refused third document keeps its row and counts 0 words.
  EXPECT_EQ(Ints(words, "NUMWORDS"), (std::vector<int32_t>{14, 5, 0}));
}

}  // namespace
