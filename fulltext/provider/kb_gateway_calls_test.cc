#include "fulltext/provider/kb_gateway_calls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fulltext/provider/gateway_client.h"
#include "fulltext/query/kb_files.h"
#include "fulltext/query/kb_gateway.h"
#include "fulltext/runtime/driver_registry.h"
#include "fulltext/runtime/fio_test_util.h"

namespace {

class KbGatewayCallsTest : public FioTask {};

TEST_F(KbGatewayCallsTest, AttachGoesThroughTheGatewayClient) {
  KbGatewayCallsInstall();
  // No knowledge-base gateway serves ".skb" files yet: the session cannot be
  // had, and nothing stays attached.
  WriteFile("terms.skb", "");
  const std::string path = Path("terms.skb");
  int session = 0;
  KbLink* link = reinterpret_cast<KbLink*>(1);
  const KbAttachRequest request{0, path.c_str(), nullptr};
  EXPECT_NE(KbAttach(gsv, &session, &link, &request), 0);
  EXPECT_EQ(link, nullptr);
  KbLink** links = nullptr;
  EXPECT_EQ(KbSessionLinks(gsv, &session, &links), 0);
}

// A knowledge-base gateway standing in for the engine's own: its "KB" table
// finds the names that start with the key and browses them in order.
struct TestKbGateway {
  std::vector<std::string> names;
  std::string last_key;
  uint32_t last_maximum = 0;
  uint32_t last_window = 0;
  int frees = 0;
  GwFindResult find{};
  GwBrowseResult browse{};
  std::vector<char*> handed;
};

long GwSessionNew(intptr_t, intptr_t out, intptr_t) {
  *reinterpret_cast<void**>(out) = reinterpret_cast<void*>(1);
  return 0;
}
long GwHandleFree(intptr_t, intptr_t) { return 0; }
long GwTableNew(intptr_t, intptr_t, intptr_t out, intptr_t) {
  *reinterpret_cast<void**>(out) = reinterpret_cast<void*>(2);
  return 0;
}
long GwTableGetInfo(intptr_t, intptr_t, intptr_t, intptr_t out) {
  static const GwTableInfo info{{sizeof(GwTableInfo), kSrkVersion}, 0, nullptr};
  *reinterpret_cast<const GwTableInfo**>(out) = &info;
  return 0;
}
long GwInfoFree(intptr_t, intptr_t, intptr_t) { return 0; }
long GwTableFind(intptr_t value, intptr_t, intptr_t request, intptr_t out) {
  auto* g = reinterpret_cast<TestKbGateway*>(value);
  const auto* r = reinterpret_cast<const GwFindRequest*>(request);
  g->last_key = r->key;
  g->last_maximum = r->maximum;
  g->handed.clear();
  for (const std::string& n : g->names) {
    if (n.rfind(r->key, 0) == 0) g->handed.push_back(const_cast<char*>(n.c_str()));
  }
  g->find = GwFindResult{{sizeof(GwFindResult), kSrkVersion}, static_cast<uint32_t>(g->handed.size()),
                         static_cast<uint32_t>(std::min<size_t>(g->handed.size(), r->maximum)), g->handed.data()};
  *reinterpret_cast<void**>(out) = &g->find;
  return 0;
}
long GwTableBrowse(intptr_t value, intptr_t, intptr_t request, intptr_t out) {
  auto* g = reinterpret_cast<TestKbGateway*>(value);
  const auto* r = reinterpret_cast<const GwBrowseRequest*>(request);
  g->last_window = r->window;
  if (g->names.empty()) return 1;
  g->handed.clear();
  for (size_t i = 0; i < g->names.size() && i < r->window; i++) g->handed.push_back(const_cast<char*>(g->names[i].c_str()));
  g->browse = GwBrowseResult{};
  g->browse.total = static_cast<uint32_t>(g->names.size());
  g->browse.kind = 10;
  g->browse.length = 1000;
  g->browse.key_index = r->key != nullptr && g->names[0] == r->key ? 0 : -1;
  g->browse.count = static_cast<uint32_t>(g->handed.size());
  g->browse.names = g->handed.data();
  *reinterpret_cast<void**>(out) = &g->browse;
  return 0;
}
long GwResultFree(intptr_t value, intptr_t, intptr_t) {
  reinterpret_cast<TestKbGateway*>(value)->frees++;
  return 0;
}

class KbGatewayFindBrowseTest : public FioTask {
 protected:
  void SetUp() override {
    FioTask::SetUp();
    KbGatewayCallsInstall();
    void* const table[] = {const_cast<char*>("Qgw"),
                           const_cast<char*>("AppData"), &gateway,
                           const_cast<char*>("SessionNew"), reinterpret_cast<void*>(GwSessionNew),
                           const_cast<char*>("SessionFree"), reinterpret_cast<void*>(GwHandleFree),
                           const_cast<char*>("TableNew"), reinterpret_cast<void*>(GwTableNew),
                           const_cast<char*>("TableFree"), reinterpret_cast<void*>(GwHandleFree),
                           const_cast<char*>("TableGetInfo"), reinterpret_cast<void*>(GwTableGetInfo),
                           const_cast<char*>("TableGetInfoFree"), reinterpret_cast<void*>(GwInfoFree),
                           const_cast<char*>("TableFind"), reinterpret_cast<void*>(GwTableFind),
                           const_cast<char*>("TableFindFree"), reinterpret_cast<void*>(GwResultFree),
                           const_cast<char*>("TableBrowse"), reinterpret_cast<void*>(GwTableBrowse),
                           const_cast<char*>("TableBrowseFree"), reinterpret_cast<void*>(GwResultFree),
                           nullptr};
    const DrvDescriptor d{kKbSkbGateway, table};
    ASSERT_EQ(DRV_register(gsv, &d), 0);
    WriteFile("terms.skb", "");
    const std::string path = Path("terms.skb");
    const KbAttachRequest request{0, path.c_str(), nullptr};
    ASSERT_EQ(KbAttach(gsv, &session, &link, &request), 0);
    ASSERT_NE(link, nullptr);
  }
  void TearDown() override {
    // The gateway calls stay installed: they are the ones the engine
    // interface installs for the process, which later sessions need.
    if (link != nullptr) KbDetach(gsv, link);
    FioTask::TearDown();
  }
  TestKbGateway gateway;
  int session = 0;
  KbLink* link = nullptr;
};

TEST_F(KbGatewayFindBrowseTest, FindCopiesTheNamesTheGatewayReturns) {
  gateway.names = {"cat", "catalog", "category", "dog"};
  int count = 0;
  char** texts = nullptr;
  ASSERT_EQ(KbTableFind(gsv, link, "cat", 2, 2, &count, &texts), 0);
  EXPECT_EQ(gateway.last_key, "cat");
  EXPECT_EQ(gateway.last_maximum, 2u);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(texts[0], "cat");
  EXPECT_STREQ(texts[1], "catalog");
  EXPECT_EQ(gateway.frees, 1);  // the gateway's answer went back to it
  StrListFree(gsv, texts, count);
  // Nothing found: no texts; a kind the table does not know is refused here.
  ASSERT_EQ(KbTableFind(gsv, link, "emu", 3, 5, &count, &texts), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(texts, nullptr);
  EXPECT_EQ(KbTableFind(gsv, link, "cat", 1, 5, &count, &texts), -2);
}

TEST_F(KbGatewayFindBrowseTest, BrowsePacksTheWindowIntoOneBlock) {
  // Names longer than 16 bytes make the block grow more than once.
  for (int i = 0; i < 12; i++) gateway.names.push_back("a-rather-long-topic-name-" + std::to_string(i));
  KbFile* file = link->file;
  KbBrowseRequest request{0, 0, 0, 0, 10};
  KbBrowseResult result{};
  ASSERT_EQ(KbTableBrowse(gsv, file, gateway.names[0].c_str(), &request, &result), 0);
  EXPECT_EQ(gateway.last_window, 10u);
  EXPECT_EQ(result.total, 12u);
  EXPECT_EQ(result.kind, 10u);
  EXPECT_EQ(result.key_index, 0);
  ASSERT_EQ(result.count, 10u);
  EXPECT_EQ(result.names[0], result.block);
  for (uint32_t i = 0; i < result.count; i++) {
    EXPECT_EQ(result.names[i], gateway.names[i]);
    if (i > 0) {
      EXPECT_EQ(result.names[i], result.names[i - 1] + std::strlen(result.names[i - 1]) + 1);
    }
  }
  EXPECT_EQ(gateway.frees, 1);
  KbBrowseResultFree(gsv, &result);
  EXPECT_EQ(result.names, nullptr);
  // An empty table answers 1 and hands back nothing.
  gateway.names.clear();
  EXPECT_EQ(KbTableBrowse(gsv, file, nullptr, &request, &result), 1);
  EXPECT_EQ(result.count, 0u);
  EXPECT_EQ(result.names, nullptr);
}

}  // namespace
