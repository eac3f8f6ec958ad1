// The interface frame, sessions and the service step, driven through the
// entries as an application would.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "fulltext/collection/coll_lock.h"
#include "fulltext/collection/fw_index.h"
#include "fulltext/query/score.h"
#include "fulltext/provider/retrieval.h"
#include "fulltext/provider/srk_api_test_util.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/prefs.h"

namespace {

// A lock hook that makes every lock take last `g_lock_ms` milliseconds.
int g_lock_ms = 0;
int SlowLock(LockRequest* request, void*) {
  // Only the first lock is slow: the steps after it run at full speed.
  if (request->kind == kLockTake && g_lock_ms > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(g_lock_ms));
    // Clearing the delay here makes it a one-shot: the first lock take that reaches the hook uses
    // it up, whichever call makes that take. A test that wants another slow lock has to set it
    // again.
    g_lock_ms = 0;
  }
  // The default hook still does the real locking, so this hook adds time and changes no result.
  return LockDefault(request->collection->task, request);
}

// What a yield callback saw, reached through the session's user value. The four codes start at 99,
// which matches none of the expected answers, so a callback that did not run its nested calls
// cannot pass as one that did.
struct YieldLog {
  int calls = 0;
  long answer = 0;
  SrkSession* victim = nullptr;  // freed from inside the callback
  int16_t first_free = 99, second_free = 99, nested_service = 99, entry_on_victim = 99;
};

// The return value steers the service step: 0 lets it carry on, while 1 makes SrkService return 0
// with work left over.
long OnYield(intptr_t user, intptr_t record) {
  auto* log = reinterpret_cast<YieldLog*>(user);
  const auto* r = reinterpret_cast<const SrkYieldRecord*>(record);
  EXPECT_GE(r->elapsed_ms, kApiSliceMs);
  log->calls++;
  // The nested calls run on the first yield alone. A second round would overwrite first_free with
  // the refusal that an already freed handle gets.
  if (log->victim != nullptr && log->calls == 1) {
    // The order matters: the first free has to succeed, and the three calls after it then show
    // that the handle is refused by a second free, a settings call and a service call.
    log->first_free = SrkSessionFree(log->victim);
    log->second_free = SrkSessionFree(log->victim);
    SrkSessionSettings set{};
    // With a proper size and version in the header, a refusal of this call points to the dead
    // handle and not to the record.
    set.header = {sizeof set, kSrkVersion};
    log->entry_on_victim = SrkSessionSet(log->victim, &set);
    log->nested_service = SrkService(log->victim);
  }
  return log->answer;
}

// Shared by all tests in the process, so a test that reads it has to clear it first.
std::vector<intptr_t> g_status;
long OnStatus(intptr_t, intptr_t record) {
  g_status.push_back(reinterpret_cast<const SrkStatusRecord*>(record)->value);
  return 0;
}

class SrkSessionTest : public SrkTest {
 protected:
  // A collection in `s` whose single queued document takes a slow lock.
  Coll* SlowWork(SrkSession* s, int ms) {
    // Set before the open, because the hook goes in with the open record and may be called from
    // then on.
    g_lock_ms = ms;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the document is submitted.
    std::ofstream(Path("doc.txt")) << "alpha beta gamma";
    const std::string path = Path("slow");
    SrkCollectionOpenRecord r = OpenRecord(path);
    r.service_mode = 0x0002 | 0x0020;
    r.lock_hook = reinterpret_cast<void*>(SlowLock);
    Coll* c = nullptr;
    EXPECT_EQ(SrkCollectionOpen(s, &c, &r), 0);
    // A named string keeps the characters behind doc.c_str() alive until the submit call has
    // returned.
    const std::string doc = Path("doc.txt");
    const SrkSubmitRecord sub = SubmitRecord(1, {doc.c_str()});
    EXPECT_EQ(SrkSubmit(c, &sub), 0);
    return c;
  }
  // The lock delay and the allocation failure setting outlive a test that stops at a failed
  // assertion. Both are reset before the base class cleans up, so that its calls run undelayed and
  // can allocate.
  void TearDown() override {
    g_lock_ms = 0;
    HEAP_failafter(-1);
    SrkTest::TearDown();
  }
};

TEST_F(SrkSessionTest, GetInfoWithoutSessionGivesTheBuiltInRecord) {
  EXPECT_EQ(SrkSessionGetInfo(nullptr, nullptr, nullptr), 0);
  SrkSessionInfo* info = nullptr;
  ASSERT_EQ(SrkSessionGetInfo(nullptr, nullptr, &info), 0);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->version, kSrkVersion);
  EXPECT_EQ(info->banner_count, kSrkBannerLines);
  EXPECT_EQ(SrkSessionInfoFree(info), 0);  // accepted and left alone
  // Reading the record after its free works only because the built-in one is not released; a
  // session's own info must not be touched after this call.
  EXPECT_EQ(info->banner_count, kSrkBannerLines);
}

// The engine's start-up gives weighted document marking the query layer's
// score arithmetic: a count scores by its weight, not a flat 100.
TEST_F(SrkSessionTest, EngineStartInstallsTheScoreArithmetic) {
  SrkEngineInstall();
  EXPECT_EQ(FwScoreScale(1, 1000), 80);
  EXPECT_EQ(FwScoreScale(3, 1000), 87);
  EXPECT_EQ(FwScoreScale(0, 7), 0);
  EXPECT_EQ(FwScoreCombine(80, 90), ScoreCombine(80, 90));
}

TEST_F(SrkSessionTest, NewSessionHasNoDefaultCollectionsAndReportsItself) {
  SrkSessionArgs a = Args();
  a.user_value = 77;
  a.server_name = "srv";
  SrkSession* s = NewSession(a);
  ASSERT_NE(s, nullptr);
  SrkSessionInfoRequest q{};
  q.header = {sizeof q, kSrkVersion};
  q.banner = q.default_collections = q.open_collections = kSrkYes;
  SrkSessionInfo* info = nullptr;
  ASSERT_EQ(SrkSessionGetInfo(s, &q, &info), 0);
  EXPECT_EQ(info->session, s);
  EXPECT_EQ(info->user_value, 77);
  EXPECT_STREQ(info->server_name, "srv");
  EXPECT_STREQ(info->charmap, "850");
  EXPECT_EQ(info->session_value, 1);
  EXPECT_EQ(info->default_collections.count, 0);
  EXPECT_EQ(info->banner_count, kSrkBannerLines);
  EXPECT_EQ(SrkSessionInfoFree(info), 0);
}

// A security text that cannot be compiled (no knowledge base to hold it)
// refuses the session instead of leaving its searches unguarded; without a
// text the session starts.
TEST_F(SrkSessionTest, UncompiledSecurityTextRefusesTheSession) {
  SrkSessionArgs a = Args();
  a.security_query = "apple";
  SrkSession* s = nullptr;
  EXPECT_EQ(SrkSessionNew(&s, &a), kSrkFailed);
  EXPECT_EQ(s, nullptr);
  // Nothing but the security text changes between the two attempts, which ties the refusal to that
  // text.
  a.security_query = nullptr;
  EXPECT_NE(NewSession(a), nullptr);
}

// The query text of a term list through the interface: built in the
// session, refused for a wrong record or an empty list, freed once.
TEST_F(SrkSessionTest, QueryTextsFromTermLists) {
  SrkSession* s = NewSession();
  ASSERT_NE(s, nullptr);
  // The second term is blank and has to drop out: the text built from both is plain "alpha", with
  // no trace of an empty term.
  const RetTerm terms[] = {{"alpha", nullptr, -1}, {"  ", nullptr, 100}};
  RetTermList list{sizeof(RetTermList), kRetVersion, 2, 2, terms, 0, nullptr};
  RetQueryText* text = nullptr;
  ASSERT_EQ(SrkQueryBuild(s, &list, &text), 0);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text->text, "alpha");
  EXPECT_EQ(text->session, s);
  EXPECT_EQ(SrkQueryFree(text), 0);
  list.count = 0;
  EXPECT_EQ(SrkQueryBuild(s, &list, &text), kSrkBadArg);
  // The count is still 0 here, yet the answer changes from kSrkBadArg to kSrkBadRecord: the
  // record's size is checked before its contents.
  list.size = 4;
  EXPECT_EQ(SrkQueryBuild(s, &list, &text), kSrkBadRecord);
  // Until the refused builds, this variable held the address of the text freed above, so null
  // shows that a refusal clears the result.
  EXPECT_EQ(text, nullptr);
}

TEST_F(SrkSessionTest, MissingApplicationNameMakesNoRoot) {
  SrkSessionArgs a = Args();
  a.app_name = "";
  // A non-null start value shows that the failing call itself writes null. It is no real address
  // and must not be dereferenced.
  SrkSession* s = reinterpret_cast<SrkSession*>(1);
  EXPECT_EQ(SrkSessionNew(&s, &a), kSrkMissingArg);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(SrkSessionNew(nullptr, &a), kSrkBadArg);
}

TEST_F(SrkSessionTest, RecordSizeOneTooLargeIsRefusedBeforeTheRoot) {
  SrkSession* s = NewSession();
  ASSERT_NE(s, nullptr);
  SrkSessionRecord rec{};
  rec.header = {sizeof rec, kSrkVersion};
  SrkSessionInfoRequest q{};
  q.header = {sizeof q, kSrkVersion};
  SrkCollectionOpenRecord open = OpenRecord(Path("c"));
  s->root->busy = 1;  // the root would answer -21
  SrkSession* out = nullptr;
  SrkSessionInfo* info = nullptr;
  Coll* c = nullptr;
  EXPECT_EQ(SrkSessionNewFrom(s, &out, &rec), kSrkRootBusy);
  EXPECT_EQ(SrkSessionGetInfo(s, &q, &info), kSrkRootBusy);
  EXPECT_EQ(SrkCollectionOpen(s, &c, &open), kSrkRootBusy);
  // The root is still busy, so getting kSrkBadRecord in place of kSrkRootBusy proves that the size
  // check comes first. One byte too many is enough.
  rec.header.size++;
  q.header.size++;
  open.header.size++;
  EXPECT_EQ(SrkSessionNewFrom(s, &out, &rec), kSrkBadRecord);
  EXPECT_EQ(SrkSessionGetInfo(s, &q, &info), kSrkBadRecord);
  EXPECT_EQ(SrkCollectionOpen(s, &c, &open), kSrkBadRecord);
  EXPECT_EQ(SrkService(s), kSrkRootBusy);
  // Released again so that the calls below and the fixture's clean-up do not meet a busy root.
  s->root->busy = 0;
  // A failed handle check leaves a stored code alone.
  Gsv* gsv = ApiHeap(s);
  // A planted code stands in for one left by an earlier failure; the two refused handles below
  // must neither consume nor replace it.
  gsv->api_error = kSrkNoMemory;
  EXPECT_EQ(SrkService(nullptr), kSrkBadHandle);
  EXPECT_EQ(SrkSessionFree(reinterpret_cast<SrkSession*>(&rec)), kSrkBadHandle);
  EXPECT_EQ(gsv->api_error, kSrkNoMemory);
  gsv->api_error = 0;
}

TEST_F(SrkSessionTest, StoredInterfaceCodeReplacesFailureOnce) {
  SrkSession* s = NewSession();
  ASSERT_NE(s, nullptr);
  SrkSessionRecord rec{};
  rec.header = {sizeof rec, kSrkVersion};
  SrkSession* out = nullptr;
  HEAP_failafter(0);  // the new session object
  EXPECT_EQ(SrkSessionNewFrom(s, &out, &rec), kSrkNoMemory);
  HEAP_failafter(-1);
  EXPECT_EQ(out, nullptr);
  // This failure stores no interface code of its own. The plain kSrkFailed therefore also shows
  // that the kSrkNoMemory of the call before was used up and is not reported twice.
  rec.charmap = "no-such-charmap";
  EXPECT_EQ(SrkSessionNewFrom(s, &out, &rec), kSrkFailed);
  // A default list holding something other than a collection: -11.
  rec.charmap = nullptr;
  void* items[] = {s};
  rec.default_count = 1;
  rec.default_collections = items;
  EXPECT_EQ(SrkSessionNewFrom(s, &out, &rec), kSrkBadHandle);
  // Three children failed at different points and none stayed linked: the root still counts just
  // the first session.
  EXPECT_EQ(s->root->sessions.count, 1);
}

TEST_F(SrkSessionTest, SettingsRecordSizesOutsideTheRangeAreRefused) {
  SrkSession* s = NewSession();
  ASSERT_NE(s, nullptr);
  // A settings record may end right before default_collections or run to the full structure. Both
  // ends of that range are accepted, and one byte beyond either is refused.
  const size_t shortest = offsetof(SrkSessionSettings, default_collections);
  const struct {
    size_t size;
    int16_t status;
  } cases[] = {{shortest - 1, kSrkBadRecord},
               {shortest, kSrkOk},
               {sizeof(SrkSessionSettings), kSrkOk},
               {sizeof(SrkSessionSettings) + 1, kSrkBadRecord},
               {0, kSrkBadRecord}};
  for (const auto& c : cases) {
    // The bytes past a short record's end say "change the user value": they
    // must not be read.
    SrkSessionSettings set{};
    std::memset(static_cast<void*>(&set), 0, sizeof set);
    set.header = {static_cast<uint16_t>(c.size), kSrkVersion};
    set.user_value = 5;
    set.kb_count = kSrkNoKbLinks;
    set.action = 0x7777;
    EXPECT_EQ(SrkSessionSet(s, &set), c.status) << c.size;
  }
  EXPECT_EQ(s->user_value, 5);
}

TEST_F(SrkSessionTest, SettingsChangeDatesAndValues) {
  SrkSession* s = NewSession();
  ASSERT_NE(s, nullptr);
  SrkSessionSettings set{};
  set.header = {sizeof set, kSrkVersion};
  set.date_format = "$dd.$mm.$yyyy";
  set.session_value = 9;
  set.default_parser = -2;
  ASSERT_EQ(SrkSessionSet(s, &set), 0);
  EXPECT_STREQ(PREF_gettext(ApiHeap(s), "datefmt"), "$dd.$mm.$yyyy");
  EXPECT_EQ(s->session_value, 9);
  EXPECT_EQ(s->default_parser, -2);
  set = SrkSessionSettings{};
  set.header = {sizeof set, kSrkVersion};
  // The pointer value -1 is a marker that asks for the format to be reset; it is not the address
  // of a text.
  set.date_format = reinterpret_cast<const char*>(static_cast<intptr_t>(-1));
  ASSERT_EQ(SrkSessionSet(s, &set), 0);
  const char* reset = PREF_gettext(ApiHeap(s), "datefmt");
  // The message is streamed only when the check fails, and then reset is a non-empty text, so a
  // null pointer does not reach the stream.
  EXPECT_TRUE(reset == nullptr || *reset == 0) << reset;
  EXPECT_EQ(s->session_value, 9);  // 0 leaves it
}

TEST_F(SrkSessionTest, KnowledgeBaseLinksApplyInReverseOrder) {
  SrkSession* s = NewSession();
  ASSERT_NE(s, nullptr);
  KbLink a{}, b{};
  a.type = b.type = kSrkKbLink;
  void* links[] = {&a, &b};
  SrkSessionRecord rec{};
  rec.header = {sizeof rec, kSrkVersion};
  rec.kb_count = 2;
  rec.kb_links = links;
  SrkSession* child = nullptr;
  ASSERT_EQ(SrkSessionNewFrom(s, &child, &rec), 0);
  ASSERT_EQ(child->query_kb_links.count, 2);
  // The list holds the caller's own pointers, not copies: {&a, &b} comes out as {&b, &a}.
  EXPECT_EQ(child->query_kb_links.items[0], &b);  // the last link is searched first
  EXPECT_EQ(child->query_kb_links.items[1], &a);
  // 0 takes over the parent's list, 0xFFFF none.
  SrkSession* grandchild = nullptr;
  rec.kb_count = 0;
  ASSERT_EQ(SrkSessionNewFrom(child, &grandchild, &rec), 0);
  EXPECT_EQ(grandchild->query_kb_links.count, 2);
  // kb_links still points at the two links, so the count alone decides that the session gets none.
  rec.kb_count = kSrkNoKbLinks;
  SrkSession* none = nullptr;
  ASSERT_EQ(SrkSessionNewFrom(child, &none, &rec), 0);
  EXPECT_EQ(none->query_kb_links.count, 0);
  // A link that is not a link: -11.
  a.closing = 1;
  rec.kb_count = 2;
  SrkSession* bad = nullptr;
  EXPECT_EQ(SrkSessionNewFrom(s, &bad, &rec), kSrkBadHandle);
}

TEST_F(SrkSessionTest, ServiceWithNothingToDoReportsTheIdleWait) {
  g_status.clear();
  SrkSessionArgs a = Args();
  a.status_callback = OnStatus;
  SrkSession* s = NewSession(a);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SrkService(s), 1);
  ASSERT_FALSE(g_status.empty());
  // Other reports may come before it, so only the last one is compared.
  EXPECT_EQ(g_status.back(), kApiIdleWait);
}

TEST_F(SrkSessionTest, StepWithoutYieldCallbackEndsAfterItsSlice) {
  SrkSession* s = NewSession();
  ASSERT_NE(s, nullptr);
  Coll* c = SlowWork(s, 150);
  ASSERT_NE(c, nullptr);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(SrkService(s), 0);  // the slice ran out: call again
  // The lock sleeps 150 ms, so the 100 ms bound leaves room to spare. The steady clock keeps
  // changes of the system time out of the measurement.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_EQ(Drain(s), 1);
  EXPECT_EQ(Keys(c).size(), 1u);
}

TEST_F(SrkSessionTest, YieldCallbackThatAnswersZeroKeepsTheStepGoing) {
  YieldLog log;
  SrkSessionArgs a = Args();
  a.yield_callback = OnYield;
  a.yield_user = reinterpret_cast<intptr_t>(&log);
  SrkSession* s = NewSession(a);
  ASSERT_NE(s, nullptr);
  Coll* c = SlowWork(s, 150);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Drain(s), 1);
  // How often the callback runs depends on timing, so only a lower bound is checked.
  EXPECT_GE(log.calls, 1);
  EXPECT_EQ(Keys(c).size(), 1u);
}

TEST_F(SrkSessionTest, SessionFreedInsideYieldCallbackWaitsForTheNextStep) {
  YieldLog log;
  log.answer = 1;
  SrkSessionArgs a = Args();
  a.yield_callback = OnYield;
  a.yield_user = reinterpret_cast<intptr_t>(&log);
  SrkSession* s = NewSession(a);
  ASSERT_NE(s, nullptr);
  SrkSessionRecord rec{};
  rec.header = {sizeof rec, kSrkVersion};
  SrkSession* victim = nullptr;
  ASSERT_EQ(SrkSessionNewFrom(s, &victim, &rec), 0);
  log.victim = victim;
  // The work belongs to s and not to the victim, so the running step keeps its own session while
  // the callback frees the other one.
  ASSERT_NE(SlowWork(s, 150), nullptr);
  EXPECT_EQ(SrkService(s), 0);
  ASSERT_EQ(log.calls, 1);
  EXPECT_EQ(log.first_free, 0);
  EXPECT_EQ(log.second_free, kSrkBadHandle);
  EXPECT_EQ(log.entry_on_victim, kSrkBadHandle);
  EXPECT_EQ(log.nested_service, kSrkBadHandle);
  // Still allocated and queued; the next step frees it first.
  EXPECT_EQ(victim->type, kSrkSession);
  EXPECT_NE(victim->release, nullptr);
  EXPECT_EQ(s->root->sessions.count, 2);
  // The next step frees the victim, so the callback must not be left with a pointer to it.
  log.victim = nullptr;
  SrkService(s);
  EXPECT_EQ(s->root->sessions.count, 1);
}

TEST_F(SrkSessionTest, NestedServiceFromACallbackIsRefused) {
  struct Nest {
    SrkSession* s;
    int16_t answer = 99;
  } nest{};
  SrkSessionArgs a = Args();
  // A lambda without captures converts to a plain function pointer, which is why its state travels
  // through the user value. The session is filled in after its creation, before the first step can
  // call back.
  a.yield_callback = [](intptr_t user, intptr_t) -> long {
    auto* n = reinterpret_cast<Nest*>(user);
    n->answer = SrkService(n->s);
    return 0;
  };
  a.yield_user = reinterpret_cast<intptr_t>(&nest);
  SrkSession* s = NewSession(a);
  ASSERT_NE(s, nullptr);
  nest.s = s;
  ASSERT_NE(SlowWork(s, 150), nullptr);
  EXPECT_EQ(Drain(s), 1);
  // The handle is live here, so the busy check answers. A queued session gets kSrkBadHandle from
  // the same nested call, so its handle is refused before the busy state counts.
  EXPECT_EQ(nest.answer, kSrkServiceBusy);
}

TEST_F(SrkSessionTest, YieldCallbackFreeingItsOwnSessionEndsTheRootAfterTheStep) {
  YieldLog log;
  log.answer = 1;
  SrkSessionArgs a = Args();
  a.yield_callback = OnYield;
  a.yield_user = reinterpret_cast<intptr_t>(&log);
  SrkSession* s = NewSession(a);
  ASSERT_NE(s, nullptr);
  log.victim = s;
  ASSERT_NE(SlowWork(s, 150), nullptr);
  // The step finishes and returns normally although its session was freed midway. After this line
  // s is gone and must not be read.
  EXPECT_EQ(SrkService(s), 0);
  EXPECT_EQ(log.first_free, 0);
  EXPECT_EQ(log.second_free, kSrkBadHandle);
  sessions.clear();  // gone with its root
}

TEST_F(SrkSessionTest, FreeAllReleasesInQueueOrder) {
  SrkSession* s = NewSession();
  ASSERT_NE(s, nullptr);
  SrkSessionRecord rec{};
  rec.header = {sizeof rec, kSrkVersion};
  SrkSession* k[2] = {};
  for (auto& x : k) ASSERT_EQ(SrkSessionNewFrom(s, &x, &rec), 0);
  TaskRoot* root = s->root;
  // Two releases that fail in their own way: a session of no root's list
  // (-12) and an object of no releasable type (-11). The result is the last
  // failure in queue order.
  SrkSession stray{};
  // Typed as a session but absent from root->sessions, so its release fails. It lives on the
  // stack, as does the odd object.
  stray.type = kSrkSession;
  stray.root = root;
  ApiHead odd{99, nullptr};
  ApiQueueRelease(root, k[1]);
  ApiQueueRelease(root, &stray);
  ApiQueueRelease(root, k[0]);
  ApiQueueRelease(root, &odd);
  EXPECT_EQ(SrkSessionSet(k[1], nullptr), kSrkBadHandle);  // queued: dead for every entry
  std::vector<void*> queue;
  // The queue is linked through the release field and ends in the marker kApiQueueEnd, not in
  // null. So even the last queued object has a non-null release, and null means not queued.
  for (void* p = ApiRootState(root)->release_head; p != kApiQueueEnd; p = static_cast<ApiHead*>(p)->release) {
    queue.push_back(p);
  }
  EXPECT_EQ(queue, (std::vector<void*>{&odd, k[0], &stray, k[1]}));  // last in, first out
  // Queued in the order k[1], stray, k[0], odd: odd failed and was queued later than stray, so its
  // -11 is the result. Neither failure stops the others: the root's sessions drop from three to
  // one.
  EXPECT_EQ(API_freeall(root), kSrkBadHandle);
  EXPECT_EQ(root->sessions.count, 1);
  EXPECT_EQ(ApiRootState(root)->release_head, kApiQueueEnd);
  // A failed release still takes the object off the queue and resets its link, which lets the same
  // two be queued again below.
  EXPECT_EQ(stray.release, nullptr);
  // The other order gives the other failure.
  ApiQueueRelease(root, &odd);
  ApiQueueRelease(root, &stray);
  EXPECT_EQ(API_freeall(root), kSrkNotLinked);
}

TEST_F(SrkSessionTest, SessionFreeOfTheLastSessionEndsTheRoot) {
  SrkSession* s = NewSession();
  ASSERT_NE(s, nullptr);
  SrkSessionRecord rec{};
  rec.header = {sizeof rec, kSrkVersion};
  SrkSession* child = nullptr;
  ASSERT_EQ(SrkSessionNewFrom(s, &child, &rec), 0);
  EXPECT_EQ(SrkSessionFree(s), 0);
  // Freeing the first session does not take its child along. The root is read through the child
  // because s is no longer valid.
  EXPECT_EQ(child->root->sessions.count, 1);
  EXPECT_EQ(SrkSessionFree(child), 0);
  // The handle that NewSession returned is dead, so it must not stay in the fixture's list.
  sessions.clear();
}

}  // namespace
