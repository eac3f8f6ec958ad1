/*
 * Runs the path chooser against real files in a scratch folder and the phrase reader against short
 * texts. The fixture builds and removes the folder around each test, and its Find helper folds the
 * two possible results and the failure into one string to compare.
 */
#include "fulltext/query/kb_gateway.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/test_task.h"

namespace {

namespace fs = std::filesystem;

class KbGatewayTest : public TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    // The process id in the name keeps test processes running side by side out of each other's
    // folder.
    root = fs::path(KRO_TEST_OUTPUT) / ("kb_gateway_" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override {
    // The probe outlives a test, so it is taken out here lest the next one inherit it.
    KbSetTopsetProbe(nullptr);
    fs::remove_all(root);
    TaskTest::TearDown();
  }
  void Touch(const fs::path& path) { std::ofstream(path) << "x"; }

  // "gateway:NAME", "file:BASENAME" or "error".
  std::string Find(const fs::path& path) {
    char* gateway = nullptr;
    char* description = nullptr;
    // Emptied first, so that a later check for a message concerns this lookup alone.
    msgs.clear();
    if (KbGatewayFind(gsv, path.c_str(), &gateway, &description) != 0) {
      EXPECT_EQ(gateway, nullptr);
      EXPECT_EQ(description, nullptr);
      return "error";
    }
    // Success must set one of the two texts, not both and not neither.
    EXPECT_TRUE((gateway == nullptr) != (description == nullptr));
    std::string out = gateway != nullptr ? std::string("gateway:") + gateway
                                         : "file:" + fs::path(description).filename().string();
    HEAP_freeif(gsv, gateway);
    HEAP_freeif(gsv, description);
    return out;
  }

  fs::path root;
};

bool HoldsTopset(Gsv*, const char* directory) { return fs::exists(fs::path(directory) / "topics"); }

TEST_F(KbGatewayTest, ChoosesTheGateway) {
  KbSetTopsetProbe(HoldsTopset);
  fs::create_directories(root / "both");
  // This folder would also pass the probe; the expected "file:b.qgw" shows that a description file
  // goes before a topic set, and that b wins over a.
  Touch(root / "both" / "topics");
  Touch(root / "both" / "b.qgw");
  Touch(root / "both" / "a.qgw");
  fs::create_directories(root / "topset");
  Touch(root / "topset" / "topics");
  fs::create_directories(root / "empty");
  Touch(root / "words.THD");
  Touch(root / "syn.syd");
  Touch(root / "kb.skb");
  Touch(root / "notes.txt");

  EXPECT_EQ(Find(root / "both"), "file:b.qgw");
  EXPECT_EQ(Find(root / "topset"), "gateway:QuarryKBStdGateway");
  EXPECT_EQ(Find(root / "words.THD"), "gateway:QuarryKBThesGateway");
  EXPECT_EQ(Find(root / "syn.syd"), "gateway:QuarryKBThesGateway");
  EXPECT_EQ(Find(root / "kb.skb"), "gateway:QuarryKBSkbGateway");
  EXPECT_EQ(Find(root / "missing"), "error");
  EXPECT_TRUE(Posted(kMsgKbPathMissing));
  EXPECT_EQ(Find(root / "notes.txt"), "error");
  EXPECT_TRUE(Posted(kMsgKbUnknownKind));
  EXPECT_EQ(Find(root / "empty"), "error");
  EXPECT_TRUE(Posted(kMsgKbUnknownKind));
  // Without the collection layer no directory holds a topic set.
  KbSetTopsetProbe(nullptr);
  EXPECT_EQ(Find(root / "topset"), "error");
}

TEST_F(KbGatewayTest, ReadsPhraseLists) {
  struct Case {
    const char* text;
    std::vector<std::string> items;
  } cases[] = {
      {"alpha  beta, <Or> gamma", {"alpha beta", "gamma"}},
      {"", {}},
      {"one", {"one"}},
      {"a (b c) d", {"a", "b c", "d"}},
      {"\"quoted words\" x", {"x"}},
  };
  for (const Case& c : cases) {
    char** items = nullptr;
    // Starts at -1, so the empty text proves that the call itself writes 0.
    int count = -1;
    ASSERT_EQ(PqListRead(gsv, nullptr, c.text, &items, &count), 0) << c.text;
    // For an empty text this is the range from null to null, which gives an empty vector.
    std::vector<std::string> got(items, items + count);
    EXPECT_EQ(got, c.items) << c.text;
    if (count == 0) {
      EXPECT_EQ(items, nullptr);
    }
    StrListFree(gsv, items, count);
  }
  // Long phrases are cut; many phrases grow the list.
  std::string many;
  // 40 short phrases and the long one below make 41, which forces the list to grow beyond its
  // first 16 slots twice.
  for (int i = 0; i < 40; i++) many += "w" + std::to_string(i) + ",";
  many += std::string(300, 'x') + " " + std::string(300, 'y');
  char** items = nullptr;
  int count = 0;
  ASSERT_EQ(PqListRead(gsv, nullptr, many.c_str(), &items, &count), 0);
  ASSERT_EQ(count, 41);
  // The x run is cut from 300 to 255, and the y run that joins it is cut away entirely.
  EXPECT_EQ(std::string(items[40]), std::string(255, 'x'));
  StrListFree(gsv, items, count);
  // A scan error fails the whole list.
  ASSERT_EQ(PqListRead(gsv, nullptr, "a, b ! c", &items, &count), -2);
  // Both variables still held the values of the list freed above, so these checks show that a
  // failure resets them.
  EXPECT_EQ(items, nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(StrListFree(gsv, nullptr, 3), 0);
}

}  // namespace
