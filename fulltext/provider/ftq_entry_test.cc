// The provider's entry: block sizes, settings, the engine session cache
// across threads, the yield rule, the status map and the message callback.
#include <atomic>
#include <barrier>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fulltext/provider/ftq_provider.h"
#include "fulltext/provider/ftq_test_util.h"
#include "fulltext/runtime/session.h"

namespace {

// Tests the provider's entry points through a context block that the fixture fills as the core
// would. Start resets that block and runs FTQInit on it, Thread makes blocks that share it, and
// TearDown ends it with FTQTerm before the base class cleans up. Engine settings live in one
// global, not in the context, so the tests that change an environment setting take it back at the
// end.
class FtqEntryTest : public FtqTest {
 protected:
  // A process block as the core makes it, started by the provider linked
  // into the test.
  FTQContext* Start() {
    ctx_ = FTQContext{};
    ctx_.index_size = kFtqIndexSize;
    ctx_.search_size = kFtqSearchSize;
    ctx_.thread_size = kFtqThreadSize;
    ctx_.process_size = kFtqProcessSize;
    EXPECT_EQ(FTQInit(&ctx_), 0);
    return &ctx_;
  }
  void TearDown() override {
    if (ctx_.term != nullptr) FTQTerm(&ctx_);
    FtqTest::TearDown();
  }
  FTQThreadBlock Thread() {
    FTQThreadBlock t{};
    t.context = &ctx_;
    return t;
  }
  FTQContext ctx_{};
};

TEST_F(FtqEntryTest, BlocksShortOfTheirSizeAreRefusedAndExactSizesAccepted) {
  void* entry = nullptr;
  ASSERT_EQ(CairnLibraryLoad(CAIRN_LIBRARY_FULLTEXT, "FTQInit", nullptr, &entry), 0);
  auto init = reinterpret_cast<FTQInitFn>(entry);
  // Member pointers let one loop shorten each of the four sizes in turn while the other three stay
  // exact.
  uint16_t FTQContext::*sizes[] = {&FTQContext::index_size, &FTQContext::search_size,
                                   &FTQContext::thread_size, &FTQContext::process_size};
  const std::string wanted = "(FTQ)CTX= " + std::to_string(sizeof(FTQIndexContext)) +
                             ", SEARCH = " + std::to_string(sizeof(FTQSearchHandle)) +
                             ", THREAD = " + std::to_string(sizeof(FTQThreadBlock)) +
                             ", PROCESS = " + std::to_string(sizeof(FTQContext));
  for (auto size : sizes) {
    FTQContext c{};
    c.index_size = sizeof(FTQIndexContext);
    c.search_size = sizeof(FTQSearchHandle);
    c.thread_size = sizeof(FTQThreadBlock);
    c.process_size = sizeof(FTQContext);
    c.*size = static_cast<uint16_t>(c.*size - 1);
    // Emptied in each round, so the two lines have to come from this refusal and not from an
    // earlier one.
    log.clear();
    EXPECT_EQ(init(&c), 0x0F0F);
    EXPECT_TRUE(
        Logged("(FT)CTX= " + std::to_string(c.index_size) + ", SEARCH = " + std::to_string(c.search_size)));
    EXPECT_TRUE(Logged(wanted));
    EXPECT_EQ(c.term, nullptr) << "a refused block is left unfilled";
    EXPECT_EQ(c.provider_id[0], 0);
  }
  FTQContext c{};
  c.index_size = sizeof(FTQIndexContext);
  c.search_size = sizeof(FTQSearchHandle);
  c.thread_size = sizeof(FTQThreadBlock);
  c.process_size = sizeof(FTQContext);
  ASSERT_EQ(init(&c), 0);
  EXPECT_EQ(std::string(c.provider_id, 2), "SR");
  EXPECT_NE(c.index, nullptr);
  EXPECT_NE(c.get_last_index_time, nullptr);
  EXPECT_EQ(c.term(&c), 0);
}

// Covers unset, given and zero sizes. A "0" has to act like an unset value: 64 for the index, and
// the platform's size for searches.
TEST_F(FtqEntryTest, CacheSizesComeFromTheSettingsOrThePlatformKind) {
  // This host's kind: 2 gives 192, 0 gives 64, any other 128.
  const uint16_t by_kind = CairnPlatformKind(0) == 2 ? 192 : CairnPlatformKind(0) == 0 ? 64 : 128;
  const struct {
    const char* index;
    const char* search;
    uint16_t index_size, search_size;
  } cases[] = {
      {nullptr, nullptr, 64, by_kind},
      {"100", "50", 100, 50},
      {"0", nullptr, 64, by_kind},
  };
  for (const auto& c : cases) {
    c.index ? setenv("FTQ_INDEXCACHE", c.index, 1) : unsetenv("FTQ_INDEXCACHE");
    c.search ? setenv("FTQ_SEARCHCACHE", c.search, 1) : unsetenv("FTQ_SEARCHCACHE");
    // FTQInit reads both sizes anew, so each case needs its own Start after its environment is
    // set.
    Start();
    EXPECT_EQ(FtqSettingsOf().index_cache, c.index_size);
    EXPECT_EQ(FtqSettingsOf().search_cache, c.search_size);
  }
  unsetenv("FTQ_INDEXCACHE");
  unsetenv("FTQ_SEARCHCACHE");
}

TEST_F(FtqEntryTest, SearchSessionsReturnToTheCacheAndServeTheNextThread) {
  // Bit 4 switches on the line about where a handle came from, which is checked below. It is set
  // before Start because FTQInit reads it.
  setenv("DEBUG_FTQ_SEARCH", "4", 1);
  Start();
  FTQThreadBlock a = Thread();
  ASSERT_EQ(FTQApiGet(&a, 0), 0);
  void* first = a.session;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(a.session_uses, 1);
  ASSERT_EQ(FTQApiGet(&a, 0), 0) << "a second search of the thread shares its session";
  EXPECT_EQ(a.session, first);
  EXPECT_EQ(FTQApiRelease(&a), 0);
  // Two gets make the use count 2 and the first release leaves 1, so the session must stay with
  // the thread.
  EXPECT_EQ(ctx_.cached_session, nullptr) << "still in use by one search";
  EXPECT_EQ(FTQApiRelease(&a), 0);
  EXPECT_EQ(ctx_.cached_session, first);
  EXPECT_EQ(a.session, nullptr);
  void* got = nullptr;
  std::thread other([&] {
    // This block starts without a session, so its search has to take the one in the cache slot.
    FTQThreadBlock b = Thread();
    EXPECT_EQ(FTQApiGet(&b, 0), 0);
    got = b.session;
    FTQApiRelease(&b);
  });
  other.join();
  EXPECT_EQ(got, first);
  EXPECT_TRUE(Logged("Obtained API handle from cache"));
  // An index session is never cached.
  FTQThreadBlock c = Thread();
  ASSERT_EQ(FTQApiGet(&c, 1), 0);
  // The first session is still alive in the cache, so a different pointer does prove that a new
  // session was made.
  EXPECT_NE(c.session, first);
  EXPECT_EQ(FTQApiRelease(&c), 0);
  // Releasing the index session must leave the cache slot as it was.
  EXPECT_EQ(ctx_.cached_session, first);
  unsetenv("DEBUG_FTQ_SEARCH");
}

TEST_F(FtqEntryTest, WithTheCacheOffEverySessionIsFreed) {
  setenv("FTQ_DISABLE_API_CACHE", "1", 1);
  Start();
  FTQThreadBlock a = Thread();
  ASSERT_EQ(FTQApiGet(&a, 0), 0);
  EXPECT_EQ(FTQApiRelease(&a), 0);
  EXPECT_EQ(ctx_.cached_session, nullptr);
  EXPECT_EQ(a.session, nullptr);
  unsetenv("FTQ_DISABLE_API_CACHE");
}

// The slot has room for one session. Which thread wins is left open; the test requires that one of
// the two is cached and that neither block keeps a pointer.
TEST_F(FtqEntryTest, TwoThreadsReleasingAtOnceCacheOneSessionAndFreeTheOther) {
  Start();
  FTQThreadBlock blocks[2] = {Thread(), Thread()};
  // Both hold sessions of their own before either releases.
  ASSERT_EQ(FTQApiGet(&blocks[0], 0), 0);
  // The cache is empty and this block has no session, so a second one is made.
  ASSERT_EQ(FTQApiGet(&blocks[1], 0), 0);
  void* sessions[2] = {blocks[0].session, blocks[1].session};
  ASSERT_NE(sessions[0], sessions[1]);
  // Holds both threads until each is ready, so that the releases meet at the cache's lock as
  // closely as possible.
  std::barrier go(2);
  std::vector<std::thread> threads;
  for (FTQThreadBlock& b : blocks) {
    threads.emplace_back([&go, &b] {
      go.arrive_and_wait();
      EXPECT_EQ(FTQApiRelease(&b), 0);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_TRUE(ctx_.cached_session == sessions[0] || ctx_.cached_session == sessions[1]);
  EXPECT_EQ(blocks[0].session, nullptr);
  EXPECT_EQ(blocks[1].session, nullptr);
}

TEST_F(FtqEntryTest, TitleFieldNamesKeepTheFirstTwenty) {
  Start();
  std::string names;
  for (int i = 0; i < 25; i++)
    names += (i ? (i % 2 ? "," : " ") : "") + std::string("Name") + std::to_string(i);
  // The cut at 149 keeps 20 whole names and more: Name19 starts at 50 + 54 + 19 = 123 and ends at
  // 129, so the remaining 20 characters hold names that must be dropped. The test needs
  // CairnEnvSet to move the generation, as FtqReadSessionSettings would otherwise return early.
  ASSERT_EQ(CairnEnvSet("Srk_TitleFieldnames", names.substr(0, 149).c_str()), 0);
  FtqReadSessionSettings();
  const FtqSettings& s = FtqSettingsOf();
  ASSERT_EQ(s.title_count, 20);
  EXPECT_EQ(std::string(s.title_names + s.title_offsets[0], s.title_lengths[0]), "Name0");
  EXPECT_EQ(std::string(s.title_names + s.title_offsets[19], s.title_lengths[19]), "Name19");
  ASSERT_EQ(CairnEnvSet("Srk_TitleFieldnames", nullptr), 0);
  FtqReadSessionSettings();
  EXPECT_EQ(FtqSettingsOf().title_count, 4) << "WindowTitle,Subject,Title,$WebCrawler";
}

int g_abort = 0;
int AbortHook() { return g_abort; }

TEST_F(FtqEntryTest, YieldAsksForAnAbortOnlyAfterTwentyCallsThatMayAbort) {
  CairnHookSet(CAIRN_HOOK_ABORT, reinterpret_cast<void*>(&AbortHook));
  g_abort = 1;
  // Brings the counter to its reset.
  int guard = 0;
  // The counter is shared by the whole process and may start anywhere. The first -1 shows that it
  // has just gone back to 0.
  while (FTQYield(nullptr, 1) == 0 && guard++ < 100) {
  }
  // These calls bring the counter to 20, which is not yet over the limit; the next makes it 21 and
  // asks the hook.
  for (int i = 0; i < 20; i++) EXPECT_EQ(FTQYield(nullptr, 1), 0) << i;
  EXPECT_EQ(FTQYield(nullptr, 1), -1);
  for (int i = 0; i < 100; i++) EXPECT_EQ(FTQYield(nullptr, 0), 0);
  EXPECT_EQ(FTQYield(nullptr, 1), -1) << "calls that may not abort still count";
  g_abort = 0;
  // The 21st of these asks, hears no and resets the counter; the other 19 leave it at 19.
  for (int i = 0; i < 40; i++) EXPECT_EQ(FTQYield(nullptr, 1), 0);
  CairnInterruptSet(1);
  guard = 0;
  while (FTQYield(nullptr, 1) == 0 && guard++ < 100) {
  }
  EXPECT_LE(guard, 21) << "the core's interrupt aborts too";
  CairnInterruptSet(0);
  CairnHookSet(CAIRN_HOOK_ABORT, nullptr);
}

TEST_F(FtqEntryTest, EngineStatusesMapToPlatformStatuses) {
  const struct {
    int engine;
    uint16_t platform;
  } cases[] = {{0, 0},       {-25, 0},      {-10, 0x0F2F}, {-11, 0x0F30},
               {12, 0x0F34}, {-20, 0x0F31}, {-40, 0x0F09}, {-3, 0x0F11}};
  for (const auto& c : cases) {
    // Emptied for each case, so the text "-3" can come only from the status being mapped.
    log.clear();
    EXPECT_EQ(FTQMapError(c.engine), c.platform) << c.engine;
    EXPECT_EQ(Logged("-3"), c.engine == -3) << "only an unmapped status is logged";
  }
}

TEST_F(FtqEntryTest, EngineMessagesAreLoggedWithTheirNumberButForTheQuietOnes) {
  Start();
  auto send = [](const char* text) {
    SesMsgRecord m{};
    m.size = kSesMsgRecordSize;
    m.text = text;
    FTQMessageCallback(0, reinterpret_cast<intptr_t>(&m));
  };
  send("Error   E1-0105 (x): something failed");
  EXPECT_TRUE(Logged("something failed (-30651)"));
  log.clear();
  // E0-1300 is -32768 + 13 * 64 = -31936, one of the numbers that the callback keeps quiet.
  send("Error   E0-1300 (x): not worth a line");
  EXPECT_FALSE(Logged("not worth a line"));
  // A text without an id still has to be logged, with 0 as its number.
  send("no id in this one");
  EXPECT_TRUE(Logged("no id in this one (0)"));
}

}  // namespace
