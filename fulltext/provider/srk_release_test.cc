// Releasing a collection while searches and named document sets hold its
// documents: they forget its ids, and nothing reaches the released handle.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "fulltext/provider/srk_api_test_util.h"
#include "fulltext/provider/srk_search.h"
#include "fulltext/storage/dlfd.h"
#include "fulltext/storage/keyed_table.h"

namespace {

class SrkReleaseTest : public SrkTest {
 protected:
  Coll* Filled(SrkSession* s, const std::string& name, int n) {
    Coll* c = Open(s, Path(name));
    if (c == nullptr) return nullptr;
    std::filesystem::create_directories(Path(name + "-texts"));
    std::vector<std::string>& files = file_sets.emplace_back();
    for (int i = 0; i < n; i++) {
      files.push_back(Path(name + "-texts/d" + std::to_string(i) + ".txt"));
      std::ofstream(files.back()) << "apple " << name << "\n";
    }
    std::vector<const char*> keys;
    for (const auto& f : files) keys.push_back(f.c_str());
    const SrkSubmitRecord sub = SubmitRecord(1, keys);
    EXPECT_EQ(SrkSubmit(c, &sub), 0) << Messages();
    return c;
  }
  static std::vector<uint32_t> Ids(SrkSearch* search) {
    std::vector<uint32_t> out;
    uint32_t id = 0;
    uint8_t score = 0;
    for (int32_t n = 0; SrkSearchGetResult(search, n, &id, &score) == 0; n++) out.push_back(id);
    return out;
  }
  std::vector<std::vector<std::string>> file_sets;
};

TEST_F(SrkReleaseTest, SearchesAndNamedSetsForgetAReleasedCollection) {
  SrkSession* s = NewSession();
  ASSERT_NE(s, nullptr);
  Coll* a = Filled(s, "a", 3);
  Coll* b = Filled(s, "b", 2);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(Drain(s), 1) << Messages();
  const uint32_t a_first = static_cast<uint32_t>(a->number - 1) << 24;
  const uint32_t b_first = static_cast<uint32_t>(b->number - 1) << 24;

  SrkSearchRecord r{};
  r.header = {sizeof r, kSrkVersion};
  r.selection = "apple";
  r.limit = -1;
  SrkSearch* search = nullptr;
  ASSERT_EQ(SrkSearchNew(s, &search, &r), 0) << Messages();
  const std::vector<uint32_t> before = Ids(search);
  ASSERT_EQ(before.size(), 5u);
  // A named set holding every hit.
  Gsv* gsv = ApiHeap(s);
  char name[] = "$kept";
  DlfdCreate block{};
  block.kind = 1;
  block.set_type1 = 1;
  ASSERT_EQ(DlfdNew(gsv, name, &block), 0);
  Dlfd* kept = DlfdFind(gsv, name, 1);
  ASSERT_NE(kept, nullptr);
  for (uint32_t id : before) ASSERT_EQ(KtabSet(gsv, kept->set, id, 1), 0);

  ASSERT_EQ(SrkCollectionClose(a), 0) << Messages();
  // The search's next read gives only the other collection's documents.
  const std::vector<uint32_t> after = Ids(search);
  EXPECT_EQ(after.size(), 2u);
  for (uint32_t id : after) EXPECT_EQ(id >> 24, b_first >> 24) << id;
  EXPECT_EQ(search->collections.count, 1);
  EXPECT_EQ(search->collections.items[0], b);
  // The named set forgot the released collection's ids only.
  uint32_t members = 0, nonzero = 0;
  ASSERT_GE(KtabCount(gsv, kept->set, a_first, 0x1000000u, &members, &nonzero), 0);
  EXPECT_EQ(nonzero, 0u);
  ASSERT_GE(KtabCount(gsv, kept->set, b_first, 0x1000000u, &members, &nonzero), 0);
  EXPECT_EQ(nonzero, 2u);
  // The released handle is refused; a new search runs on what is left.
  EXPECT_EQ(SrkCollectionClose(a), kSrkBadHandle);
  EXPECT_EQ(SrkSearchFree(search), 0);
  search = nullptr;
  ASSERT_EQ(SrkSearchNew(s, &search, &r), 0) << Messages();
  EXPECT_EQ(Ids(search).size(), 2u);
  EXPECT_EQ(SrkSearchFree(search), 0);
}

// A collection released from a status callback during the service step is
// closed when the step's entry ends, not under the step.
Coll* g_release_me = nullptr;
TaskRoot* g_root = nullptr;
int16_t g_release_status = 99;
bool g_deferred = false;
long ReleaseFromCallback(intptr_t, intptr_t) {
  if (g_release_me != nullptr) {
    g_release_status = SrkCollectionClose(g_release_me);
    g_release_me = nullptr;
    g_deferred = g_root->deferred != nullptr && g_root->in_service > 0;
  }
  return 0;
}

TEST_F(SrkReleaseTest, ReleaseDuringAServiceStepWaitsForTheStepsEnd) {
  SrkSession* s = NewSession();
  ASSERT_NE(s, nullptr);
  SrkCollectionOpenRecord r = OpenRecord(Path("a"));
  r.service_mode = 0x0002 | 0x0020;
  r.status_callback = reinterpret_cast<void*>(ReleaseFromCallback);
  r.notify_mask = 0xFFFF;
  Coll* a = nullptr;
  ASSERT_EQ(SrkCollectionOpen(s, &a, &r), 0) << Messages();
  std::filesystem::create_directories(Path("texts"));
  const std::string file = Path("texts/d.txt");
  std::ofstream(file) << "apple\n";
  const SrkSubmitRecord sub = SubmitRecord(1, {file.c_str()});
  ASSERT_EQ(SrkSubmit(a, &sub), 0) << Messages();
  TaskRoot* root = a->root;
  g_root = root;
  // The progress of the step's transaction reaches the callback, which
  // releases the collection under the step.
  g_release_me = a;
  Drain(s);
  EXPECT_EQ(g_release_me, nullptr);
  EXPECT_EQ(g_release_status, 0) << Messages();
  EXPECT_TRUE(g_deferred);
  EXPECT_EQ(root->deferred, nullptr);
  EXPECT_EQ(root->open_collections, nullptr);
  EXPECT_EQ(root->in_service, 0);
}

}  // namespace
