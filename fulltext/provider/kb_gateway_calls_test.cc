/*
 * Checks the installed gateway calls from the query layer's side: each test but the last writes a
 * small knowledge-base file, attaches it and works through the Kb functions, which reach the file
 * by way of the gateway client. The fixture holds the link and detaches it before the task ends.
 */
#include "fulltext/provider/kb_gateway_calls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fulltext/provider/gateway_client.h"
#include "fulltext/query/kb_files.h"
#include "fulltext/query/kb_gateway.h"
#include "fulltext/runtime/fio_test_util.h"
#include "fulltext/runtime/heap.h"

namespace {

// Knowledge-base files attached through the gateway client, served by the
// simple knowledge-base gateway over a real ".skb" file.
class KbGatewayCallsTest : public FioTask {
 protected:
  void SetUp() override {
    FioTask::SetUp();
    KbGatewayCallsInstall();
  }
  void TearDown() override {
    // The gateway calls stay installed: they are the ones the engine
    // interface installs for the process, which later sessions need.
    if (link != nullptr) KbDetach(gsv, link);
    FioTask::TearDown();
  }
  // The file must be written before the attach, which reads it by path. The status is returned so
  // that each test decides what to expect.
  int Attach(const std::string& text) {
    WriteFile("terms.skb", text);
    const std::string path = Path("terms.skb");
    const KbAttachRequest request{0, path.c_str(), nullptr};
    return KbAttach(gsv, &session, &link, &request);
  }
  // Marks a null text as "(null)", so a missing row differs from an empty one; the read answers 0
  // for both. The text is a heap copy that the caller frees.
  std::string Row(const char* key) {
    char* text = nullptr;
    int32_t length = 0;
    EXPECT_EQ(KbRowRead(gsv, link, key, "EXPANSION", &text, kKbTextLimit, &length), 0);
    std::string out = text != nullptr ? text : "(null)";
    HEAP_freeif(gsv, text);
    return out;
  }
  int session = 0;
  KbLink* link = nullptr;
};

TEST_F(KbGatewayCallsTest, RowsReadAndWriteThroughTheFile) {
  ASSERT_EQ(Attach("pets: cat, dog\n"), 0);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(Row("pets"), "cat, dog");
  EXPECT_EQ(Row("birds"), "(null)");
  EXPECT_EQ(KbRowExists(gsv, link, "pets"), 0);
  EXPECT_NE(KbRowExists(gsv, link, "birds"), 0);
  ASSERT_EQ(KbRowWrite(gsv, link, "birds", "EXPANSION", "owl"), 0);
  // The write lays out the file anew: the space after the colon of pets is gone, and the new row
  // stands at the end.
  EXPECT_EQ(ReadFile("terms.skb"), "pets:cat, dog\nbirds:owl\n");
  ASSERT_EQ(KbExpansionRemove(gsv, link, "birds", nullptr), 0);
  EXPECT_EQ(Row("birds"), "(null)");
}

TEST_F(KbGatewayCallsTest, FindAndBrowseCopyTheGatewayAnswers) {
  ASSERT_EQ(Attach("$ROOT: pets, birds\npets: cat, catalog\nbirds: owl, cat\nfish: carp\n"), 0);
  int count = 0;
  char** texts = nullptr;
  // Kind 2 searches the expansions (case-blind) and names the entries.
  ASSERT_EQ(KbTableFind(gsv, link, "CAT", 2, 5, &count, &texts), 0);
  // "CAT" is found in "cat, catalog" and in "owl, cat" but not in "carp". An entry with two hits,
  // pets, is named once, and the names come in file order.
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(texts[0], "pets");
  EXPECT_STREQ(texts[1], "birds");
  StrListFree(gsv, texts, count);
  // Kind 3 lists expansions, which a simple knowledge base answers empty.
  ASSERT_EQ(KbTableFind(gsv, link, "cat", 3, 5, &count, &texts), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(texts, nullptr);
  // Kind 1 is refused, unlike kind 3, which succeeds with nothing.
  EXPECT_EQ(KbTableFind(gsv, link, "cat", 1, 5, &count, &texts), -2);

  KbFile* file = link->file;
  KbBrowseRequest request{0, 0, 0, 0, 10};
  KbBrowseResult result{};
  ASSERT_EQ(KbTableBrowse(gsv, file, "birds", &request, &result), 0);
  // The three entries are pets, birds and fish; the $ROOT line is not counted. Indexes start at 0,
  // so birds is 1.
  EXPECT_EQ(result.total, 3u);
  EXPECT_EQ(result.kind, 10u);
  EXPECT_EQ(result.key_index, 1);
  ASSERT_EQ(result.count, 3u);
  EXPECT_STREQ(result.names[0], "pets");
  EXPECT_STREQ(result.names[2], "fish");
  // The names must be freed before the next browse fills the same result.
  KbBrowseResultFree(gsv, &result);
  // A non-zero mode browses the root names.
  request.mode = 1;
  ASSERT_EQ(KbTableBrowse(gsv, file, nullptr, &request, &result), 0);
  EXPECT_EQ(result.total, 2u);
  // Without a key there is no position to report, hence -1.
  EXPECT_EQ(result.key_index, -1);
  KbBrowseResultFree(gsv, &result);
}

TEST_F(KbGatewayCallsTest, AnEmptyFileHasNothingToBrowse) {
  ASSERT_EQ(Attach(""), 0);
  KbBrowseRequest request{0, 0, 0, 0, 10};
  KbBrowseResult result{};
  // Nothing to browse is status 1, not a failure, and leaves no names to free.
  EXPECT_EQ(KbTableBrowse(gsv, link->file, nullptr, &request, &result), 1);
  EXPECT_EQ(result.count, 0u);
  EXPECT_EQ(result.names, nullptr);
}

// The link stays null, so TearDown has nothing to detach.
TEST_F(KbGatewayCallsTest, AMissingFileAttachesNothing) {
  const std::string path = Path("missing.skb");
  const KbAttachRequest request{0, path.c_str(), nullptr};
  EXPECT_NE(KbAttach(gsv, &session, &link, &request), 0);
  EXPECT_EQ(link, nullptr);
}

}  // namespace
