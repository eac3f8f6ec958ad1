// Collections and gateways through the engine interface, on real collections
// in a temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fulltext/collection/coll_lock.h"
#include "fulltext/collection/pdd_list.h"
#include "fulltext/provider/srk_api_test_util.h"
#include "fulltext/runtime/driver_registry.h"
#include "fulltext/runtime/session.h"

namespace {

// Runs engine entries against collections on disk and checks both the returned status and what is
// left behind in handles, files and the index. A typical test takes a session from NewSession,
// opens a collection, submits file names through a record, lets Drain or the task loops work off
// what was queued, and reads the result back with Keys. Records carry their own size and version
// in a header, and several tests alter that size to see the record refused. Where a test frees its
// session itself, it also clears the fixture's `sessions` list so that no freed handle stays
// there. The knowledge-base test adds a small gateway whose callbacks share one session counter.
class SrkCollectionTest : public SrkTest {};

TEST_F(SrkCollectionTest, AnApplicationIndexesAFolderAndFindsItAgain) {
  constexpr int kFiles = 5000;
  std::filesystem::create_directories(Path("texts"));
  std::vector<std::string> files;
  for (int i = 0; i < kFiles; i++) {
    files.push_back(Path("texts/t" + std::to_string(i) + ".txt"));
    // The number after "word" differs in each file, while the remainder repeats after 97 files, so
    // file 0 and file 97 both hold "number 0". The temporary stream closes at the end of the
    // statement, so the text is on disk before anything is submitted.
    std::ofstream(files.back()) << "word" << i << " shared text number " << (i % 97) << ".\n";
  }
  const std::string path = Path("coll");
  SrkSession* s = NewSession();
  ASSERT_NE(s, nullptr);
  Coll* c = Open(s, path);
  ASSERT_NE(c, nullptr);
  std::vector<const char*> keys;
  // The keys only point into the strings of `files`, so this runs after that vector has stopped
  // growing; a later push_back could move the strings and leave the pointers dangling.
  for (const auto& f : files) keys.push_back(f.c_str());
  const SrkSubmitRecord sub = SubmitRecord(1, keys);
  ASSERT_EQ(SrkSubmit(c, &sub), 0) << Messages();
  ASSERT_EQ(Drain(s), 1) << Messages();
  // A set makes the comparison independent of the order in which documents were indexed.
  const std::set<std::string> want(files.begin(), files.end());
  EXPECT_EQ(Keys(c), want);
  ASSERT_EQ(SrkSessionFree(s), 0);
  sessions.clear();

  SrkSession* again = NewSession();
  ASSERT_NE(again, nullptr);
  // A non-null start value shows that the find itself writes null; with nullptr here, an untouched
  // output would pass as well.
  Coll* found = reinterpret_cast<Coll*>(1);
  EXPECT_EQ(SrkCollectionFind(again, path.c_str(), &found), 0);
  EXPECT_EQ(found, nullptr);  // on disk, not open
  SrkCollectionOpenRecord r = OpenRecord(path, false);
  Coll* reopened = nullptr;
  ASSERT_EQ(SrkCollectionOpen(again, &reopened, &r), 0);
  // The first session is gone by now, so an equal key set has to come from what it left on disk.
  EXPECT_EQ(Keys(reopened), want);
  EXPECT_EQ(SrkCollectionFind(again, path.c_str(), &found), 0);
  EXPECT_EQ(found, reopened);
}

TEST_F(SrkCollectionTest, SubmitKeyCountsAndKinds) {
  SrkSession* s = NewSession();
  ASSERT_NE(s, nullptr);
  Coll* c = Open(s, Path("c"));
  ASSERT_NE(c, nullptr);
  std::filesystem::create_directories(Path("c/in"));
  std::ofstream(Path("c/in/a.blk")) << "";
  const std::string bulk = Path("c/in/a.blk");
  std::vector<std::string> names(8001);
  std::vector<const char*> keys;
  // The vector has its full size before the loop, so the strings stay where they are while their
  // addresses are collected.
  for (size_t i = 0; i < names.size(); i++) {
    names[i] = Path("none" + std::to_string(i));
    keys.push_back(names[i].c_str());
  }
  SrkSubmitRecord r = SubmitRecord(3, keys);
  EXPECT_EQ(SrkSubmit(c, &r), kSrkBadArg);  // 8001
  // Only the count changes, from one above the limit to the limit itself. The named files do not
  // exist, and the submit is still accepted.
  r.count = 8000;
  EXPECT_EQ(SrkSubmit(c, &r), 0) << Messages();
  const struct {
    int32_t kind;
    int16_t status;
  } kinds[] = {{4, 0}, {5, kSrkBadArg}, {6, 0}, {0, kSrkBadArg}, {7, kSrkBadArg}};
  // With one existing file as the key, kinds 4 and 6 are accepted, while 5 between them and 0 and
  // 7 outside are refused. The kind is added to the message because the rows share one line.
  for (const auto& k : kinds) {
    SrkSubmitRecord one = SubmitRecord(k.kind, {bulk.c_str()});
    EXPECT_EQ(SrkSubmit(c, &one), k.status) << k.kind;
  }
  // An empty key list counts as a missing argument, whereas the negative count below is a bad one.
  SrkSubmitRecord none = SubmitRecord(1, {});
  EXPECT_EQ(SrkSubmit(c, &none), kSrkMissingArg);
  r.count = -1;
  EXPECT_EQ(SrkSubmit(c, &r), kSrkBadArg);
  r.count = 1;
  // The count is valid again, so the header's size, now one too large, is what must cause the
  // refusal.
  r.header.size++;
  EXPECT_EQ(SrkSubmit(c, &r), kSrkBadRecord);
}

TEST_F(SrkCollectionTest, SubmitThatRunsAtOnceNeedsTheServiceBits) {
  SrkSession* s = NewSession();
  ASSERT_NE(s, nullptr);
  std::ofstream(Path("d.txt")) << "delta";
  const std::string doc = Path("d.txt");
  Coll* off = Open(s, Path("off"), 0);
  ASSERT_NE(off, nullptr);
  // One record serves both collections, so the different results below come from how each
  // collection was opened.
  SrkSubmitRecord r = SubmitRecord(1, {doc.c_str()}, false);
  EXPECT_EQ(SrkSubmit(off, &r), kSrkBadArg);
  // This form of is_empty throws when the folder is absent, so the check also needs the work
  // folder to exist.
  EXPECT_TRUE(std::filesystem::is_empty(Path("off/work")));  // nothing queued
  Coll* on = Open(s, Path("on"));
  ASSERT_NE(on, nullptr);
  EXPECT_EQ(SrkSubmit(on, &r), 0);
  EXPECT_EQ(Keys(on), (std::set<std::string>{doc}));  // indexed before the entry returned
}

TEST_F(SrkCollectionTest, CollectionPathsOf235And236Characters) {
  SrkSession* s = NewSession();
  ASSERT_NE(s, nullptr);
  const std::string base = Path("");
  for (const auto& [length, status] : std::vector<std::pair<size_t, int16_t>>{{235, 0}, {236, kSrkFailed}}) {
    // Pads the name to an exact total length: with a base of 35 characters, 200 and 201 are added
    // to reach 235 and 236. The base must not be longer than the target, since the unsigned
    // subtraction would wrap.
    const std::string path = base + std::string(length - base.size(), 'p');
    ASSERT_EQ(path.size(), length);
    SrkCollectionOpenRecord r = OpenRecord(path);
    // Starts non-null so that the refused open has to clear the handle itself.
    Coll* c = reinterpret_cast<Coll*>(1);
    EXPECT_EQ(SrkCollectionOpen(s, &c, &r), status) << length << Messages();
    EXPECT_EQ(c != nullptr, status == 0);
  }
  // An empty path gives a different status from one that is too long: a missing argument, not a
  // failure.
  SrkCollectionOpenRecord empty = OpenRecord("");
  Coll* c = nullptr;
  EXPECT_EQ(SrkCollectionOpen(s, &c, &empty), kSrkMissingArg);
}

TEST_F(SrkCollectionTest, FindCloseAndReopen) {
  SrkSession* s = NewSession();
  ASSERT_NE(s, nullptr);
  const std::string path = Path("c");
  Coll* c = Open(s, path);
  ASSERT_NE(c, nullptr);
  // Opening adds the collection to the session's default list; the close further down must bring
  // the count back to 0.
  EXPECT_EQ(s->default_collections.count, 1);
  Coll* found = nullptr;
  // Trailing slashes do not matter to the lookup: the path with "//" added leads to the same
  // handle.
  EXPECT_EQ(SrkCollectionFind(s, (path + "//").c_str(), &found), 0);
  EXPECT_EQ(found, c);
  // A second open of the same path gives the open handle with status 1.
  SrkCollectionOpenRecord r = OpenRecord(path);
  Coll* twice = nullptr;
  // Status 1 is a success here, so a caller that takes every nonzero status for an error would
  // misread it.
  EXPECT_EQ(SrkCollectionOpen(s, &twice, &r), 1);
  EXPECT_EQ(twice, c);
  EXPECT_EQ(SrkCollectionClose(c), 0);
  // Two opens handed out the handle, yet a single close empties the list. Opens are not counted,
  // and neither `c` nor `twice` may be used after this.
  EXPECT_EQ(s->default_collections.count, 0);
  // A collection that is on disk but closed gives status 0 with a null handle; a path with nothing
  // behind it gives kSrkFailed. Callers have to look at both the status and the handle.
  EXPECT_EQ(SrkCollectionFind(s, path.c_str(), &found), 0);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(SrkCollectionFind(s, Path("nothing").c_str(), &found), kSrkFailed);
  EXPECT_EQ(SrkCollectionFind(s, path.c_str(), nullptr), kSrkBadArg);
}

TEST_F(SrkCollectionTest, InformationAndSettings) {
  SrkSession* s = NewSession();
  ASSERT_NE(s, nullptr);
  Coll* c = Open(s, Path("c"));
  ASSERT_NE(c, nullptr);
  // Zeroing the whole record first keeps the fields that are not set below from carrying stray
  // values.
  SrkCollectionSettings set{};
  set.header = {sizeof set, kSrkVersion};
  set.user_value = 42;
  set.state_action = 2;  // down
  ASSERT_EQ(SrkCollectionInfo(c, &set), 0);
  SrkCollectionInfoRequest q{};
  q.header = {sizeof q, kSrkVersion};
  q.partitions = kSrkYes;
  // The engine supplies this record, so a successful request is paired with SrkCollectionInfoFree.
  SrkCollectionInfoRecord* info = nullptr;
  ASSERT_EQ(SrkCollectionGetInfo(c, &q, &info), 0);
  EXPECT_EQ(info->user_value, 42);
  EXPECT_EQ(info->state, 2);
  EXPECT_EQ(info->kind, 1);
  // The root name is the last part of the collection's path, not the whole path.
  EXPECT_STREQ(info->root_name, "c");
  EXPECT_EQ(info->first_doc_id, 1u);
  EXPECT_EQ(info->notify_mask, kSrkDefaultNotify);
  EXPECT_EQ(SrkCollectionInfoFree(info), 0);
  // A collection marked down takes no submissions.
  const std::string doc = Path("x");
  SrkSubmitRecord r = SubmitRecord(1, {doc.c_str()});
  EXPECT_EQ(SrkSubmit(c, &r), kSrkCollDown);
  set = SrkCollectionSettings{};
  set.header = {sizeof set, kSrkVersion};
  set.state_action = 1;
  ASSERT_EQ(SrkCollectionInfo(c, &set), 0);
  // The very record that was refused above now passes, which ties the refusal to the state and not
  // to the submission.
  EXPECT_EQ(SrkSubmit(c, &r), 0);
}

TEST_F(SrkCollectionTest, OptimizeReturnsZeroEvenWhenItsWorkFails) {
  SrkSession* s = NewSession();
  ASSERT_NE(s, nullptr);
  std::ofstream(Path("d.txt")) << "delta";
  const std::string doc = Path("d.txt");
  // Work that can never take its lock.
  SrkCollectionOpenRecord r = OpenRecord(Path("c"));
  // The two bits make 0x0022, the value that each optimize below has to leave in place.
  r.service_mode = 0x0002 | 0x0020;
  // The hook answers every take request with -2 and passes the other kinds to the default, so only
  // taking a lock fails. The plus sign turns the captureless lambda into a plain function pointer,
  // which the cast to void* needs.
  r.lock_hook = reinterpret_cast<void*>(+[](LockRequest* request, void*) {
    return request->kind == kLockTake ? -2 : LockDefault(request->collection->task, request);
  });
  Coll* c = nullptr;
  ASSERT_EQ(SrkCollectionOpen(s, &c, &r), 0);
  SrkSubmitRecord sub = SubmitRecord(1, {doc.c_str()});
  ASSERT_EQ(SrkSubmit(c, &sub), 0);
  // The same pending submission meets three flag values in turn; the mode is checked after each,
  // so a change left by one round would show at once.
  for (uint16_t flags : {0, 0x04, 0x01}) {
    SrkOptimizeRecord o{{sizeof(SrkOptimizeRecord), kSrkVersion}, c, flags};
    EXPECT_EQ(SrkCollectionOptimize(s, &o), 0) << flags;
    EXPECT_EQ(c->service_mode, 0x0002 | 0x0020);  // restored
  }
  // A session pointer stands in for the collection: it is readable memory but the wrong kind of
  // object, so the handle check has to tell the two apart.
  SrkOptimizeRecord bad{{sizeof(SrkOptimizeRecord), kSrkVersion}, reinterpret_cast<Coll*>(s), 0};
  EXPECT_EQ(SrkCollectionOptimize(s, &bad), kSrkBadHandle);
}

// A collection whose partition directory keeps no revision is brought to the
// current one by an optimize that compresses deleted documents: the engine
// home's directory descriptor becomes its "style.pd1", and the directories
// made after it keep their revision. Without a template in the home the
// optimize fails and the collection stays as it was.
TEST_F(SrkCollectionTest, OptimizeBringsAnOldPartitionDirectoryToTheCurrentRevision) {
  SrkSession* s = NewSession();
  ASSERT_NE(s, nullptr);
  Coll* c = Open(s, Path("c"));
  ASSERT_NE(c, nullptr);
  std::vector<std::string> files;
  for (int i = 0; i < 5; i++) {
    files.push_back(Path("d" + std::to_string(i) + ".txt"));
    std::ofstream(files.back()) << "word" << i << " shared\n";
  }
  const SrkSubmitRecord first = SubmitRecord(1, {files[0].c_str(), files[1].c_str(), files[2].c_str()});
  ASSERT_EQ(SrkSubmit(c, &first), 0) << Messages();
  ASSERT_EQ(Drain(s), 1) << Messages();
  Gsv* gsv = ApiHeap(s);
  // Reads the answer from the partition directory itself: a negative field index means that the
  // column is absent. The directory is closed again before returning, so no optimize or submit
  // runs with it still open from here.
  auto keeps_revision = [&] {
    EXPECT_EQ(PddOpen(c), 0);
    const bool keeps = SdbFieldFind(gsv, c->directory_table, "_PDD_REVISION") >= 0;
    PddClose(c);
    return keeps;
  };
  ASSERT_FALSE(keeps_revision());

  // Without the template in the engine home the optimize fails.
  std::filesystem::rename(home + "/style", Path("home-style"));
  // The flag 0x02 asks for the compressing optimize that brings the directory up to date. The same
  // record is used again once the template is back.
  SrkOptimizeRecord o{{sizeof(SrkOptimizeRecord), kSrkVersion}, c, 0x02};
  // Unlike failed work, which an optimize reports as 0, a failed upgrade is returned. This is an
  // EXPECT and not an ASSERT, so the test goes on to move the style folder back even when the
  // check fails.
  EXPECT_EQ(SrkCollectionOptimize(s, &o), -2);
  EXPECT_FALSE(std::filesystem::exists(Path("c/style/style.pd1")));
  std::filesystem::rename(Path("home-style"), home + "/style");
  EXPECT_EQ(SrkCollectionOptimize(s, &o), 0) << Messages();
  EXPECT_NE(Messages().find("older revision"), std::string::npos) << Messages();
  EXPECT_TRUE(std::filesystem::exists(Path("c/style/style.pd1")));
  EXPECT_GE(SdbFieldFind(gsv, c->style_pdd, "_PDD_REVISION"), 0);
  // Two further files make the engine write a directory after the upgrade, which is where the
  // revision must now appear. The final key check covers all five files, so the three indexed
  // earlier must have survived.
  const SrkSubmitRecord more = SubmitRecord(1, {files[3].c_str(), files[4].c_str()});
  ASSERT_EQ(SrkSubmit(c, &more), 0) << Messages();
  ASSERT_EQ(Drain(s), 1) << Messages();
  EXPECT_TRUE(keeps_revision());
  EXPECT_EQ(Keys(c), std::set<std::string>(files.begin(), files.end())) << Messages();
}

TEST_F(SrkCollectionTest, OptimizeMakesACollectionReadOnly) {
  SrkSession* s = NewSession();
  ASSERT_NE(s, nullptr);
  Coll* c = Open(s, Path("c"));
  ASSERT_NE(c, nullptr);
  // With the flag 0x20 the call succeeds once, switches the service mode off and leaves a
  // style.plc file; from then on both submits and a repeat of the same optimize are refused.
  SrkOptimizeRecord o{{sizeof(SrkOptimizeRecord), kSrkVersion}, c, 0x20};
  ASSERT_EQ(SrkCollectionOptimize(s, &o), 0);
  EXPECT_EQ(c->service_mode, kServiceOff);
  EXPECT_TRUE(std::filesystem::exists(Path("c/style/style.plc")));
  const std::string doc = Path("x");
  SrkSubmitRecord r = SubmitRecord(1, {doc.c_str()});
  EXPECT_EQ(SrkSubmit(c, &r), kSrkCollReadOnly);
  EXPECT_EQ(SrkCollectionOptimize(s, &o), kSrkCollReadOnly);
}

TEST_F(SrkCollectionTest, LockingOffAnswersWithoutTouchingTheDisk) {
  SrkSession* s = NewSession();
  ASSERT_NE(s, nullptr);
  SrkCollectionOpenRecord r = OpenRecord(Path("c"));
  r.lock_hook = reinterpret_cast<void*>(LockNone);
  Coll* c = nullptr;
  ASSERT_EQ(SrkCollectionOpen(s, &c, &r), 0);
  const std::string lock = Path("c/test.lck");
  // The loop relies on the lock kinds being consecutive, with kLockCreate first and kLockTest
  // last. LockNone grants all of them except the test, which it answers with -2.
  for (int32_t kind = kLockCreate; kind <= kLockTest; kind++) {
    EXPECT_EQ(SesCollDocCallback(c, lock.c_str(), 1, kind), kind == kLockTest ? -2 : 0) << kind;
  }
  EXPECT_FALSE(std::filesystem::exists(lock));
  // With the built-in hook the same requests work on the file.
  c->lock_hook = nullptr;
  // The hook was replaced on the open handle, and the next request already follows the change; no
  // reopening is needed.
  EXPECT_EQ(SesCollDocCallback(c, lock.c_str(), 0, kLockCreate), 0) << Messages();
  EXPECT_TRUE(std::filesystem::exists(lock));
  EXPECT_EQ(SesCollDocCallback(c, lock.c_str(), 0, kLockExists), 0);
}

TEST_F(SrkCollectionTest, TaskModeLoopsRunTheWorkToTheEnd) {
  SrkSession* s = NewSession();
  ASSERT_NE(s, nullptr);
  std::ofstream(Path("d.txt")) << "delta";
  const std::string doc = Path("d.txt");
  Coll* a = Open(s, Path("a"));
  Coll* b = Open(s, Path("b"));
  ASSERT_TRUE(a != nullptr && b != nullptr);
  SrkSubmitRecord r = SubmitRecord(1, {doc.c_str()});
  ASSERT_EQ(SrkSubmit(a, &r), 0);
  ASSERT_EQ(SrkSubmit(b, &r), 0);
  // Runs only the work of `a`. An idle loop counts one round, as the last check shows for the
  // root, so two or more means that it went round again after the first.
  EXPECT_GE(ENG_collloop(&a->eng, 0), 2);
  EXPECT_EQ(Keys(a).size(), 1u);
  EXPECT_GE(ENG_rootloop(s->root, 0), 1);
  // `b` was never driven by a loop of its own, so its document has to be indexed by the time the
  // root loop returns.
  EXPECT_EQ(Keys(b).size(), 1u);
  EXPECT_EQ(ENG_rootloop(s->root, 0), 1);  // nothing left: one round
}

// A placeholder callback: the registration test looks for the name it is entered under, not for
// what it returns.
long NoStream(intptr_t, intptr_t, intptr_t) { return 0; }

TEST_F(SrkCollectionTest, GatewayRecordsRegisterTheirGivenEntries) {
  SrkSession* s = NewSession();
  ASSERT_NE(s, nullptr);
  Gsv* gsv = ApiHeap(s);
  GatewayRecord g{};
  g.header = {sizeof g, kSrkVersion};
  g.stream_read = reinterpret_cast<void*>(NoStream);
  // The name is still null from the zeroed record, and a gateway cannot be registered without one.
  EXPECT_EQ(SrkGatewayNew(s, &g), kSrkMissingArg);
  int app = 0;
  // Registers the same record with and without application data, to show that an entry left null
  // gets no row in the driver's table.
  for (void* data : {static_cast<void*>(&app), static_cast<void*>(nullptr)}) {
    const std::string name = data != nullptr ? "WithData" : "WithoutData";
    g.name = name.c_str();
    g.app_data = data;
    ASSERT_EQ(SrkGatewayNew(s, &g), 0);
    void** table = nullptr;
    ASSERT_EQ(DRV_find(gsv, name.c_str(), &table), 0);
    std::vector<std::string> names;
    // The table has one leading slot, then pairs of name and value, and ends at a null name. With
    // two entries the names sit at positions 1 and 3 and the null at 5, hence the start at 1 and
    // the step of 2.
    for (void** p = table + 1; *p != nullptr; p += 2) names.emplace_back(static_cast<const char*>(*p));
    EXPECT_EQ(names, data != nullptr ? (std::vector<std::string>{"AppData", "StreamRead"})
                                     : (std::vector<std::string>{"StreamRead"}))
        << name;
  }
  g.header.size--;
  EXPECT_EQ(SrkGatewayNew(s, &g), kSrkBadRecord);
  // Without TableGetInfo the gateway knows only "DOCUMENTS".
  QgwSession* qs = nullptr;
  ASSERT_EQ(QgwSessionNew(gsv, nullptr, &qs, nullptr, "WithData", nullptr, 0), 0);
  QgwTable* t = nullptr;
  ASSERT_EQ(QgwTableNew(gsv, qs, &t, "DOCUMENTS"), 0);
  EXPECT_GT(t->field_count, 0);
  // The table was made from the session, so it is freed first.
  QgwTableFree(gsv, t);
  QgwTable* other = nullptr;
  EXPECT_EQ(QgwTableNew(gsv, qs, &other, "OTHER"), -2);
  QgwSessionFree(gsv, qs);
}

TEST_F(SrkCollectionTest, QgwFieldGetChecksItsRoot) {
  SrkSession* s = NewSession();
  ASSERT_NE(s, nullptr);
  char buffer[64];
  // The context holds the address of a root pointer. Here that address is valid but the root
  // behind it is null, so the check has to look through both levels.
  TaskRoot* none = nullptr;
  SrkQgwContext bad{&none, nullptr, 0};
  EXPECT_EQ(SrkQgwFieldGet(&bad, "x", buffer, sizeof buffer), kSrkBadHandle);
  TaskRoot* root = s->root;
  SrkQgwContext ctx{&root, nullptr, 0};
  // Set by hand to look like a root in the middle of a call, and cleared again before the last
  // check.
  root->busy = 1;
  EXPECT_EQ(SrkQgwFieldGet(&ctx, SrkQgwKeyField(), buffer, sizeof buffer), kSrkRootBusy);
  root->busy = 0;
  // The idle root gets past the busy check, but the context's second member is null, and the call
  // ends in a failure instead of a value.
  EXPECT_EQ(SrkQgwFieldGet(&ctx, SrkQgwKeyField(), buffer, sizeof buffer), kSrkFailed);
}

}  // namespace

namespace {

// A knowledge-base gateway of the application's: sessions and a table "KB"
// with one field, nothing stored.
int g_kb_sessions = 0;
// Callback arguments arrive as integers, and `session` is the address where the handle goes. The
// counter's own address serves as a non-null handle for every session, so the count, not the
// handle, tells how many are open.
long KbSessionNew(intptr_t, intptr_t session, intptr_t) {
  *reinterpret_cast<void**>(session) = &g_kb_sessions;
  g_kb_sessions++;
  return 0;
}
long KbSessionFree(intptr_t, intptr_t) {
  g_kb_sessions--;
  return 0;
}
long KbTableNew(intptr_t, intptr_t, intptr_t table, intptr_t) {
  // Static, so the address given out as the handle stays valid after the return; that is also why
  // KbTableFree has nothing to release.
  static int handle;
  *reinterpret_cast<void**>(table) = &handle;
  return 0;
}
long KbTableFree(intptr_t, intptr_t) { return 0; }
const GatewayFieldDesc kKbField{"EXPANSION", 255, 0, kGwKindText, 0};
// Kept at namespace scope because the table information points to it for as long as the program
// runs.
const GatewayFieldDesc* const kKbFields[] = {&kKbField};
// The 1 is the number of entries in kKbFields and must be changed along with that array.
GwTableInfo g_kb_info{{sizeof(GwTableInfo), kSrkVersion}, 1, kKbFields};
long KbTableGetInfo(intptr_t, intptr_t, intptr_t, intptr_t out) {
  *reinterpret_cast<GwTableInfo**>(out) = &g_kb_info;
  return 0;
}
// The information handed out is a static object, so there is nothing to free.
long KbTableGetInfoFree(intptr_t, intptr_t, intptr_t) { return 0; }

TEST_F(SrkCollectionTest, KnowledgeBaseLinksThroughTheEntries) {
  SrkSession* s = NewSession();
  ASSERT_NE(s, nullptr);
  GatewayRecord g{};
  g.header = {sizeof g, kSrkVersion};
  g.name = "AppKb";
  g.session_new = reinterpret_cast<void*>(KbSessionNew);
  g.session_free = reinterpret_cast<void*>(KbSessionFree);
  g.table_new = reinterpret_cast<void*>(KbTableNew);
  g.table_free = reinterpret_cast<void*>(KbTableFree);
  g.table_get_info = reinterpret_cast<void*>(KbTableGetInfo);
  g.table_get_info_free = reinterpret_cast<void*>(KbTableGetInfoFree);
  ASSERT_EQ(SrkGatewayNew(s, &g), 0);
  std::filesystem::create_directories(Path("terms"));
  // The `dda` value has to match the name registered above, since that is how the file leads to
  // the callbacks. The attach below is given only the folder, and the file carries the folder's
  // name.
  std::ofstream(Path("terms/terms.qgw")) << "$control: 1\ngateway:\n{\n  dda: AppKb\n}\n$$\n";
  const std::string path = Path("terms");
  SrkKbAttachRecord a{{sizeof(SrkKbAttachRecord), kSrkVersion}, 5, path.c_str(), 0, nullptr};
  const struct {
    const char* name;
    // A pointer of -1 must be refused by its value alone; reading a name through it would be an
    // invalid access.
    int16_t status;
  } names[] = {{reinterpret_cast<const char*>(static_cast<intptr_t>(-1)), kSrkBadArg},
               {"", kSrkBadArg},
               {"bad name!", kSrkBadArg}};
  for (const auto& n : names) {
    a.name = n.name;
    // Non-null at the start, so the refused attach must clear the link itself.
    KbLink* link = reinterpret_cast<KbLink*>(1);
    EXPECT_EQ(SrkKBAttach(s, &link, &a), n.status);
    EXPECT_EQ(link, nullptr);
  }
  // A null name is allowed, unlike the empty one refused above: the link then takes its name from
  // the path, here "terms". The 5 in the record comes back as app_word.
  a.name = nullptr;
  a.path = "";
  KbLink* link = nullptr;
  EXPECT_EQ(SrkKBAttach(s, &link, &a), kSrkMissingArg);
  a.path = path.c_str();
  ASSERT_EQ(SrkKBAttach(s, &link, &a), 0) << Messages();
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(g_kb_sessions, 1);
  SrkKbInfoRequest q{{sizeof(SrkKbInfoRequest), kSrkVersion}, nullptr, 0};
  KbInfo* info = nullptr;
  ASSERT_EQ(SrkKBGetInfo(link, &q, &info), 0);
  EXPECT_STREQ(info->name, "terms");
  EXPECT_EQ(info->app_word, 5);
  EXPECT_EQ(SrkKBInfoFree(info), 0);
  SrkKbSetRecord set{{sizeof(SrkKbSetRecord), kSrkVersion}, 9, "thes"};
  // Replaces both the name and the application word of a link that is already attached, changing
  // "terms" and 5 to "thes" and 9.
  ASSERT_EQ(SrkKBSetInfo(link, &set), 0);
  ASSERT_EQ(SrkKBGetInfo(link, &q, &info), 0);
  EXPECT_STREQ(info->name, "thes");
  EXPECT_EQ(info->app_word, 9);
  EXPECT_EQ(SrkKBInfoFree(info), 0);
  set.header.size++;
  EXPECT_EQ(SrkKBSetInfo(link, &set), kSrkBadRecord);
  // A second link shares the file; the session's end detaches both.
  KbLink* second = nullptr;
  a.name = "second";
  ASSERT_EQ(SrkKBAttach(s, &second, &a), 0);
  EXPECT_EQ(g_kb_sessions, 1);
  // Only the first link is detached here; the second is left for the session's end, after which
  // the counter must be back at 0.
  EXPECT_EQ(SrkKBDetach(link), 0);
  ASSERT_EQ(SrkSessionFree(s), 0);
  sessions.clear();
  EXPECT_EQ(g_kb_sessions, 0);
}

// A virtual collection's information hands out its members, as deep as
// the member selector asks.
TEST_F(SrkCollectionTest, VirtualCollectionInformationListsItsMembers) {
  SrkSession* s = NewSession();
  ASSERT_NE(s, nullptr);
  for (const char* name : {"one", "two"}) {
    Coll* c = Open(s, Path(name));
    ASSERT_NE(c, nullptr);
    // Closed again so that the members exist on disk but are not open when the virtual collection
    // refers to them.
    ASSERT_EQ(SrkCollectionClose(c), 0);
  }
  std::ofstream(Path("both.clm")) << "$control: 1\nvirtual-collection: \"Both\"\n{\n"
                                  << "  node: \"one\"\n  {\n    collection-path: \"" << Path("one")
                                  << "\"\n  }\n"
                                  << "  node: \"two\"\n  {\n    collection-path: \"" << Path("two")
                                  << "\"\n  }\n}\n";
  SrkCollectionOpenRecord r = OpenRecord(Path("both.clm"), false);
  Coll* v = nullptr;
  ASSERT_EQ(SrkCollectionOpen(s, &v, &r), 0) << Messages();
  SrkCollectionInfoRequest rq{};
  rq.header = {sizeof rq, kSrkVersion};
  // Partitions are asked for on purpose: a virtual collection has kind 3, not 1, and must still
  // report none of its own.
  rq.partitions = kSrkYes;
  rq.about = kSrkNo;
  rq.members = 1;
  SrkCollectionInfoRecord* info = nullptr;
  ASSERT_EQ(SrkCollectionGetInfo(v, &rq, &info), 0) << Messages();
  EXPECT_EQ(info->kind, 3);
  EXPECT_EQ(info->partition_count, 0);
  // An ASSERT, because the lines below index the member array and would read past its end if there
  // were fewer than two.
  ASSERT_EQ(info->members.member_count, 2);
  EXPECT_STREQ(info->members.members[0]->name, "one");
  EXPECT_STREQ(info->members.members[1]->name, "two");
  // Both members were closed earlier, so a handle here means that opening the virtual collection
  // opened this one again.
  EXPECT_NE(info->members.members[0]->collection, nullptr);
  EXPECT_EQ(SrkCollectionInfoFree(info), 0);
  // Without the selector, no members.
  rq.members = 0;
  // `info` was freed above, and this call fills it with a new record that needs its own free.
  ASSERT_EQ(SrkCollectionGetInfo(v, &rq, &info), 0);
  EXPECT_EQ(info->members.member_count, 0);
  EXPECT_EQ(info->members.members, nullptr);
  EXPECT_EQ(SrkCollectionInfoFree(info), 0);
  EXPECT_EQ(SrkCollectionClose(v), 0);
}

}  // namespace
