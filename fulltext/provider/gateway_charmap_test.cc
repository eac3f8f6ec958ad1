// The gateway client's conversions through a session's character map.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fulltext/provider/gateway_client.h"
#include "fulltext/query/charmap.h"
#include "fulltext/runtime/driver_registry.h"
#include "fulltext/runtime/test_task.h"

namespace {

namespace fs = std::filesystem;

// An application gateway that keeps what it was given and answers in
// Windows-1252.
struct Recorder {
  // Reads and existence checks both append here, so after a second call the newest key is at
  // back().
  std::vector<std::string> keys;
  std::string stream_key;
  std::string counted;
  // Both values are Windows-1252 bytes: E9 is é and 80 is the euro sign. They fill the one row of
  // two columns that result announces.
  char* values[2] = {const_cast<char*>("Caf\xE9"), const_cast<char*>("\x80 5")};
  GwReadResult result{{sizeof(GwReadResult), kSrkVersion}, 1, 2, values};
  int frees = 0;
  GatewayToken tokens[3] = {};
  // The item size is left at 0, which the client takes to mean sizeof(GatewayToken).
  GatewayTokenBatch batch{{sizeof(GatewayTokenBatch), kSrkVersion}, 0, 3, tokens};
  // An empty block may carry a null item pointer, because the client asks for items only when the
  // count is above zero.
  GatewayTokenBatch end{{sizeof(GatewayTokenBatch), kSrkVersion}, 0, 0, nullptr};
  int reads = 0;
};

// The handle is a dummy non-null number that nothing here dereferences. Entries take their
// pointers as intptr_t words, hence the casts in all of them.
long SessionNew(intptr_t, intptr_t out, intptr_t) {
  *reinterpret_cast<void**>(out) = reinterpret_cast<void*>(1);
  return 0;
}
long TableNew(intptr_t, intptr_t, intptr_t out, intptr_t) {
  *reinterpret_cast<void**>(out) = reinterpret_cast<void*>(2);
  return 0;
}
long TableRead(intptr_t app, intptr_t, intptr_t request, intptr_t out) {
  auto* r = reinterpret_cast<Recorder*>(app);
  auto* req = reinterpret_cast<GwReadRequest*>(request);
  // The keys are copied into strings because the client destroys the heap holding the converted
  // ones as soon as this entry returns.
  for (uint32_t i = 0; i < req->row_count; i++) r->keys.push_back(req->keys[i]);
  *reinterpret_cast<GwReadResult**>(out) = &r->result;
  return 0;
}
long TableReadFree(intptr_t app, intptr_t, intptr_t) {
  reinterpret_cast<Recorder*>(app)->frees++;
  return 0;
}
long TableExist(intptr_t app, intptr_t, intptr_t request) {
  auto* r = reinterpret_cast<Recorder*>(app);
  auto* req = reinterpret_cast<GwExistRequest*>(request);
  for (uint32_t i = 0; i < req->count; i++) r->keys.push_back(req->keys[i]);
  return 0;
}
long StreamNew(intptr_t app, intptr_t, intptr_t out, intptr_t request) {
  const char* key = reinterpret_cast<GwStreamRequest*>(request)->key;
  // A std::string cannot be built from a null pointer, so a request without a key is recorded as
  // empty text.
  reinterpret_cast<Recorder*>(app)->stream_key = key != nullptr ? key : "";
  *reinterpret_cast<void**>(out) = reinterpret_cast<void*>(3);
  return 0;
}
// The first call hands out the three-token block and later calls the empty one; reads counts them
// all.
long StreamRead(intptr_t app, intptr_t, intptr_t out) {
  auto* r = reinterpret_cast<Recorder*>(app);
  *reinterpret_cast<GatewayTokenBatch**>(out) = r->reads++ == 0 ? &r->batch : &r->end;
  return 0;
}

// A converting library: import writes every byte twice.
long DoubleImport(intptr_t, intptr_t out, intptr_t text, intptr_t size) {
  const std::string in(reinterpret_cast<const char*>(text));
  std::string doubled;
  for (char c : in) doubled += std::string(2, c);
  // The size includes the closing NUL, so at most size - 1 bytes are copied and longer output is
  // cut.
  const size_t n = std::min(doubled.size(), static_cast<size_t>(size) - 1);
  std::memcpy(reinterpret_cast<char*>(out), doubled.data(), n);
  reinterpret_cast<char*>(out)[n] = 0;
  // The answer is the space needed, NUL included, even when the output was cut: 600 bytes in give
  // 1201. That is how a caller can learn that its buffer was too small.
  return static_cast<long>(doubled.size() + 1);
}
// A driver table starts with its class name, goes on in name and value pairs and ends with a null
// pair.
void* const kDoubler[] = {const_cast<char*>(kCmapClass), const_cast<char*>("Import"),
                          reinterpret_cast<void*>(DoubleImport), nullptr, nullptr};

class GatewayCharmapTest : public TaskTest {
 protected:
  // The doubling library and the gateway must both be registered before Open, since the
  // description it writes refers to them by name.
  void SetUp() override {
    TaskTest::SetUp();
    char tmpl[] = "/tmp/ftq_gwcmXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    CmapTable* list = nullptr;
    ASSERT_EQ(CmapDefLoad(gsv, KRO_SOURCE_DIR "/fulltext/query/data/srk10.cmp", &list), 0);
    const DrvDescriptor doubler{"doubler", kDoubler};
    ASSERT_EQ(DRV_register(gsv, &doubler), 0);
    // The free entries for sessions, tables and streams stay null, so these tests also run the
    // client's paths for a gateway that lacks them.
    GatewayRecord rec{};
    rec.header = {sizeof(GatewayRecord), kSrkVersion};
    rec.app_data = &app;
    rec.name = "Recorder";
    rec.session_new = reinterpret_cast<void*>(SessionNew);
    rec.table_new = reinterpret_cast<void*>(TableNew);
    rec.table_read = reinterpret_cast<void*>(TableRead);
    rec.table_read_free = reinterpret_cast<void*>(TableReadFree);
    rec.table_exist = reinterpret_cast<void*>(TableExist);
    rec.stream_new = reinterpret_cast<void*>(StreamNew);
    rec.stream_read = reinterpret_cast<void*>(StreamRead);
    ASSERT_EQ(GatewayRegister(gsv, &rec), 0);
  }
  void TearDown() override {
    // The table goes first because freeing it reaches the gateway through its session.
    if (table != nullptr) QgwTableFree(gsv, table);
    if (session != nullptr) QgwSessionFree(gsv, session);
    TaskTest::TearDown();
    fs::remove_all(dir);
  }
  // Writes a description naming the Recorder gateway and the given map, then opens a session and a
  // table on it. The table has to be DOCUMENTS: this gateway has no TableGetInfo, and the client's
  // built-in field list covers no other name.
  void Open(const char* charmap) {
    const std::string desc = dir + "/g.gwd";
    std::ofstream(desc) << "$control: 1\ngateway:\n{\n  dda: Recorder\n  charmap: \"" << charmap
                        << "\"\n}\n$$\n";
    ASSERT_EQ(QgwSessionNew(gsv, nullptr, &session, desc.c_str(), nullptr, nullptr, 0), 0);
    ASSERT_NE(session->charmap, nullptr);
    ASSERT_EQ(QgwTableNew(gsv, session, &table, "DOCUMENTS"), 0);
  }
  Recorder app;
  std::string dir;
  QgwSession* session = nullptr;
  QgwTable* table = nullptr;
};

TEST_F(GatewayCharmapTest, KeysGoOutAndValuesComeInThroughTheSessionMap) {
  Open("1252");
  // The import table is indexed by the gateway's byte, so in[0x80] is what the euro sign must turn
  // into.
  const uint8_t* in = LngTableGet(gsv, "1252");
  // An engine key (code page 850 é) reaches the gateway in Windows-1252.
  const char* keys[] = {"\x82t\x82"};
  GwReadRequest req{{sizeof(GwReadRequest), kSrkVersion}, 1, keys, 0, nullptr};
  QgwReadResult* res = nullptr;
  ASSERT_EQ(QgwTableRead(gsv, table, &req, &res), 0);
  ASSERT_EQ(app.keys.size(), 1u);
  EXPECT_EQ(app.keys[0], "\xE9t\xE9");
  EXPECT_EQ(app.frees, 1);  // the gateway's result went back at once
  ASSERT_EQ(res->rows, 1);
  ASSERT_EQ(res->columns, 2);
  EXPECT_STREQ(res->values[0], "Caf\x82");
  EXPECT_EQ(static_cast<uint8_t>(res->values[1][0]), in[0x80]);  // the euro sign's internal code
  // With a map the values are the client's own copies. No gateway result is kept, so the free
  // below must not raise app.frees again.
  EXPECT_EQ(res->gateway_result, nullptr);
  EXPECT_EQ(QgwTableReadFree(gsv, table, res), 0);
  EXPECT_EQ(app.frees, 1);
  GwExistRequest exist{{sizeof(GwExistRequest), kSrkVersion}, 1, keys, nullptr};
  EXPECT_EQ(QgwTableExist(gsv, table, &exist), 0);
  EXPECT_EQ(app.keys.back(), "\xE9t\xE9");
}

TEST_F(GatewayCharmapTest, StreamsGiveOneConvertedTokenPerCall) {
  Open("1252");
  const char counted[] = "na\xEFve\0x";  // a counted run with a NUL inside
  // Kind 256 carries a pointer to NUL-terminated text in its first word.
  app.tokens[0] = GatewayToken{256, {reinterpret_cast<intptr_t>("\xC4pfel"), 0, 0, 0}};
  // A counted token has its length first and its pointer second. The 7 bytes are n, a, EF, v, e,
  // NUL and x, so a conversion that stopped at the NUL would lose the last two.
  app.tokens[1] = GatewayToken{kTokenBytes, {7, reinterpret_cast<intptr_t>(counted), 0, 0}};
  // Kind 300 is neither plain nor counted text, so its 42 must come through untouched.
  app.tokens[2] = GatewayToken{300, {42, 0, 0, 0}};
  GwStreamRequest req{{sizeof(GwStreamRequest), kSrkVersion}, nullptr, 0, 0, nullptr, "DOC", "\x82t\x82", {}};
  QgwStream* s = nullptr;
  ASSERT_EQ(QgwStreamNew(gsv, table, &s, &req), 0);
  EXPECT_EQ(app.stream_key, "\xE9t\xE9");
  GatewayTokenBatch* b = nullptr;
  ASSERT_EQ(QgwStreamRead(gsv, s, &b), 0);
  ASSERT_EQ(b->item_count, 1u);
  EXPECT_STREQ(reinterpret_cast<const char*>(b->items[0].words[0]), "\x8Epfel");
  ASSERT_EQ(QgwStreamRead(gsv, s, &b), 0);
  ASSERT_EQ(b->items[0].kind, kTokenBytes);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->items[0].words[1]), b->items[0].words[0]),
            std::string("na\x8Bve\0x", 7));
  ASSERT_EQ(QgwStreamRead(gsv, s, &b), 0);
  EXPECT_EQ(b->items[0].kind, 300);
  EXPECT_EQ(b->items[0].words[0], 42);
  // All three tokens came out of one block; the next read finds it used up and goes back to the
  // gateway.
  EXPECT_EQ(app.reads, 1);
  ASSERT_EQ(QgwStreamRead(gsv, s, &b), 0);
  EXPECT_EQ(b->item_count, 0u);  // the end of the document
  EXPECT_EQ(QgwStreamFree(gsv, s), 0);
}

TEST_F(GatewayCharmapTest, ExpandingMapGrowsTheBufferOnce) {
  Open("doubler");
  const std::string text(600, 'q');
  app.tokens[0] = GatewayToken{kTokenBytes, {600, reinterpret_cast<intptr_t>(text.data()), 0, 0}};
  // Offers just the first token, as the other two are not filled in here.
  app.batch.item_count = 1;
  GwStreamRequest req{{sizeof(GwStreamRequest), kSrkVersion}, nullptr, 0, 0, nullptr, "DOC", nullptr, {}};
  QgwStream* s = nullptr;
  ASSERT_EQ(QgwStreamNew(gsv, table, &s, &req), 0);
  EXPECT_EQ(s->buffer_size, 1024u);
  GatewayTokenBatch* b = nullptr;
  ASSERT_EQ(QgwStreamRead(gsv, s, &b), 0);
  // The 600 bytes fit the first buffer of 1024, but doubled they need 1200. The first attempt
  // reports that, the buffer grows to exactly this size and the second attempt succeeds.
  EXPECT_EQ(b->items[0].words[0], 1200);
  EXPECT_EQ(s->buffer_size, 1200u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->items[0].words[1]), 1200), std::string(1200, 'q'));
  EXPECT_EQ(QgwStreamFree(gsv, s), 0);
}

TEST_F(GatewayCharmapTest, UnknownSessionMapFailsTheSession) {
  const std::string desc = dir + "/g.gwd";
  std::ofstream(desc) << "$control: 1\ngateway:\n{\n  dda: Recorder\n  charmap: nosuch\n}\n$$\n";
  // Messages left from the setup are dropped, so the one checked below must come from this call.
  msgs.clear();
  EXPECT_EQ(QgwSessionNew(gsv, nullptr, &session, desc.c_str(), nullptr, nullptr, 0), -2);
  // The output stays null on failure, so TearDown has no session to free.
  EXPECT_EQ(session, nullptr);
  EXPECT_TRUE(Posted(kMsgCmapNoTable));
}

}  // namespace
