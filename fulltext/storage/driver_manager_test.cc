/*
 * Exercises the driver manager against a small shared library and a driver registered in the task,
 * then the task's value slots, the knowledge-base hooks and the gateway description reader. The
 * fixture loads the library itself and resets its counters, so a test attaches a driver by its
 * text and then reads the counters to see which entries ran. Failures are checked by the return
 * value, by the pointer handed back and, for drivers, by the messages the task captured.
 */
#include "fulltext/storage/driver_manager.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fulltext/runtime/driver_registry.h"
#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/msg_numbers.h"
#include "fulltext/runtime/prefs.h"
#include "fulltext/runtime/test_task.h"

namespace {

// The record that the library's ftq_testdrv_state function returns. The tests read it through this
// declaration, so the layout here has to match the library's own.
struct TestDriverState {
  int creates;
  int destroys;
  int word_count;
  char words[4][64];
  const char* tag_names[8];
  void* tag_values[8];
  int tag_count;
};

// The addresses of these two matter more than their results: a test compares them with the ERRFUNC
// and YieldFunc values handed to the creation entry.
long TestError(intptr_t, intptr_t, intptr_t) { return 0; }
long TestYield(intptr_t) { return 0; }

// Drivers registered in the task's link space.
int g_link_creates;
int g_link_destroys;
long LinkCreate(intptr_t, intptr_t, intptr_t, intptr_t) { return g_link_creates++, 0; }
long LinkDestroy(intptr_t, intptr_t) { return g_link_destroys++, 0; }
long LinkEntry(intptr_t, intptr_t) { return 0; }

// The class name comes first, then pairs of an entry name and its function, closed by a null pair.
// STEM is absent, so of the names in kStemNames this table offers just STEMCPY.
void* const kLinkTable[] = {const_cast<char*>("STEMMER"),
                            const_cast<char*>("DriverNew"),
                            reinterpret_cast<void*>(LinkCreate),
                            const_cast<char*>("DriverFree"),
                            reinterpret_cast<void*>(LinkDestroy),
                            const_cast<char*>("STEMCPY"),
                            reinterpret_cast<void*>(LinkEntry),
                            nullptr,
                            nullptr};

// Position decides the slot: STEM goes to slots[0] and STEMCPY to slots[1]. The null ends the
// list.
const char* const kStemNames[] = {"STEM", "STEMCPY", nullptr};

class DriverManagerTest : public TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    DRV_setcallbacks(TestError, TestYield);
    // Opening the same file twice gives one copy of its data, so the counters seen here are the
    // ones the driver manager's load changes. This handle also keeps the library mapped after a
    // last detach, when the tests still read them.
    library_ = dlopen(KRO_BIN_DIR "/ftq_testdrv.so", RTLD_NOW);
    ASSERT_NE(library_, nullptr) << dlerror();
    auto state = reinterpret_cast<TestDriverState* (*)()>(dlsym(library_, "ftq_testdrv_state"));
    ASSERT_NE(state, nullptr);
    lib = state();
    *lib = TestDriverState{};
    // These counters and the library's data outlive a test, so both start again from zero.
    g_link_creates = g_link_destroys = 0;
    DrvDescriptor d{"LinkStemmer", kLinkTable};
    ASSERT_EQ(DRV_register(gsv, &d), 0);
  }
  void TearDown() override {
    // Ending the task may still call the destroy entry of an attached driver, so the callbacks and
    // the library have to stay until this returns.
    TaskTest::TearDown();
    DRV_setcallbacks(nullptr, nullptr);
    if (library_ != nullptr) dlclose(library_);
  }
  // The numbers posted, in order.
  std::vector<int> Numbers() const {
    std::vector<int> out;
    for (const CapturedMsg& m : msgs) out.push_back(m.number);
    return out;
  }
  std::string TempDir() {
    char tmpl[] = "/tmp/ftq_drvXXXXXX";
    const char* dir = mkdtemp(tmpl);
    return dir != nullptr ? dir : "";
  }
  TestDriverState* lib = nullptr;
  void* library_ = nullptr;
};

TEST_F(DriverManagerTest, OneSpecificationAttachedTwiceIsOneDriverUntilTheLastDetach) {
  for (const char* text : {"LINK:0:LinkStemmer", "LinkStemmer extra", "DLL:ftq_testdrv:TestStemmer"}) {
    bool link = std::strncmp(text, "DLL", 3) != 0;
    int* creates = link ? &g_link_creates : &lib->creates;
    int* destroys = link ? &g_link_destroys : &lib->destroys;
    *creates = *destroys = 0;
    Driver* a = nullptr;
    Driver* b = nullptr;
    ASSERT_EQ(DRV_attach(gsv, text, "STEMMER", kStemNames, &a), 0) << text;
    ASSERT_EQ(DRV_attach(gsv, text, "STEMMER", kStemNames, &b), 0) << text;
    EXPECT_EQ(a, b);
    EXPECT_EQ(*creates, 1) << text;
    EXPECT_STREQ(a->driver_name, "STEMMER");
    // Two attaches need two detaches: the first leaves the driver alive for b, the second destroys
    // it.
    EXPECT_EQ(DRV_detach(gsv, a), 0);
    EXPECT_EQ(*destroys, 0);
    EXPECT_EQ(DRV_detach(gsv, b), 0);
    EXPECT_EQ(*destroys, 1) << text;
  }
}

TEST_F(DriverManagerTest, CreationEntryGetsEveryWordAndTheTagList) {
  Driver* d = nullptr;
  // Blanks around and between words, tabs included, are dropped, and quotes keep beta gamma
  // together, which makes three words.
  ASSERT_EQ(
      DRV_attach(gsv, "  DLL:ftq_testdrv:TestStemmer   alpha\t\"beta gamma\" ", "STEMMER", kStemNames, &d),
      0);
  ASSERT_EQ(lib->word_count, 3);
  EXPECT_STREQ(lib->words[0], "DLL:ftq_testdrv:TestStemmer");
  EXPECT_STREQ(lib->words[1], "alpha");
  EXPECT_STREQ(lib->words[2], "beta gamma");
  EXPECT_STREQ(d->entry_name, "TestStemmer");
  const char* names[] = {"GSV", "ERRFUNC", "ERRARG", "YieldFunc", "YieldArg", "DriverInfo"};
  // The driver itself is the argument of both callbacks, and DriverInfo carries the address of its
  // info field, so the entry can write there.
  void* values[] = {gsv,     reinterpret_cast<void*>(TestError), d, reinterpret_cast<void*>(TestYield), d,
                    &d->info};
  ASSERT_EQ(lib->tag_count, 6);
  for (int i = 0; i < 6; i++) {
    EXPECT_STREQ(lib->tag_names[i], names[i]);
    EXPECT_EQ(lib->tag_values[i], values[i]) << names[i];
  }
  EXPECT_EQ(d->info, 77);
  // Wanted entries fill their slots in the caller's order; others stay null.
  EXPECT_NE(d->slots[0], nullptr);
  EXPECT_EQ(d->slots[1], nullptr);
  EXPECT_NE(d->handle, static_cast<void*>(gsv));  // the creation entry stored its own
  EXPECT_EQ(DRV_detach(gsv, d), 0);
}

TEST_F(DriverManagerTest, FailedAttachesLeaveNothingAttached) {
  struct Case {
    const char* text;
    const char* driver_class;
    // Zero means that no message is checked; that case is the one whose creation entry runs and
    // fails.
    int number;
  } cases[] = {
      {"DLL:ftq_testdrv:TestLanguage", "CMap", kMsgDrvClass},
      {"LinkStemmer", "Lng", kMsgDrvClass},
      {" \t  ", "STEMMER", kMsgDrvNoWords},
      {"", "STEMMER", kMsgDrvNoWords},
      {"DLL:ftq_testdrv:NoSuchEntry", "STEMMER", kMsgDrvNoEntry},
      {"DLL:ftq_testdrv:TestRefuses", "STEMMER", kMsgDrvNoEntry},
      {"ZIP:x:Entry", "STEMMER", kMsgDrvKind},
      {"DLL:ftq_testdrv:TestFailing", "STEMMER", 0},
  };
  for (const Case& c : cases) {
    msgs.clear();
    int creates = lib->creates;
    // A non-null start value shows that a failed attach clears the pointer.
    Driver* d = reinterpret_cast<Driver*>(1);
    EXPECT_EQ(DRV_attach(gsv, c.text, c.driver_class, kStemNames, &d), -2) << c.text;
    EXPECT_EQ(d, nullptr);
    if (c.number != 0) {
      EXPECT_TRUE(Posted(c.number)) << c.text;
    }
    EXPECT_EQ(lib->destroys, 0) << "nothing was created: " << c.text;
    // A failed driver text is not kept: attaching it again runs it again.
    if (c.number == 0) {
      EXPECT_EQ(DRV_attach(gsv, c.text, c.driver_class, kStemNames, &d), -2);
      EXPECT_EQ(lib->creates, creates + 2);
    }
  }
  Driver* d = nullptr;
  ASSERT_EQ(DRV_attach(gsv, "DLL:ftq_testdrv:TestLanguage", "Lng", nullptr, &d), 0);
  // Two runs of TestFailing and this one make three, so the other refused texts added no creation.
  EXPECT_EQ(lib->creates, 3);
  EXPECT_EQ(DRV_detach(gsv, d), 0);
}

TEST_F(DriverManagerTest, LibraryNamesArePlainNamesInTheDriverFolder) {
  for (const char* text : {"DLL:../ftq_testdrv:TestStemmer", "DLL:/usr/lib/x:Entry", "DLL:a\\b:Entry",
                           "DLL:bin/ftq_testdrv:TestStemmer", "DLL::Entry"}) {
    msgs.clear();
    Driver* d = nullptr;
    EXPECT_EQ(DRV_attach(gsv, text, "STEMMER", kStemNames, &d), -2) << text;
    EXPECT_EQ(Numbers(), (std::vector<int>{kMsgLibLoadCall, kMsgLibLoadPath})) << text;
  }
  std::string long_module = "DLL:" + std::string(300, 'x') + ":Entry";
  msgs.clear();
  Driver* refused = nullptr;
  EXPECT_EQ(DRV_attach(gsv, long_module.c_str(), "STEMMER", kStemNames, &refused), -2);
  EXPECT_EQ(Numbers(), (std::vector<int>{kMsgLibLoadCall, kMsgLibLoadPath}));
  EXPECT_EQ(lib->creates, 0);
  // The library exists beside the tests, but not in the configured folder.
  std::string empty = TempDir();
  ASSERT_EQ(PREF_setstr(gsv, kDriverDirPref, empty.c_str()), 0);
  msgs.clear();
  Driver* d = nullptr;
  EXPECT_EQ(DRV_attach(gsv, "DLL:ftq_testdrv:TestStemmer", "STEMMER", kStemNames, &d), -2);
  EXPECT_EQ(Numbers(), (std::vector<int>{kMsgLibLoadCall, kMsgLibLoadPath}));
  EXPECT_EQ(lib->creates, 0);
  ASSERT_EQ(PREF_setstr(gsv, kDriverDirPref, KRO_BIN_DIR), 0);
  // With the folder set back, a module name that already ends in .so loads as well.
  ASSERT_EQ(DRV_attach(gsv, "DLL:ftq_testdrv.so:TestStemmer", "STEMMER", kStemNames, &d), 0);
  EXPECT_EQ(DRV_detach(gsv, d), 0);
}

TEST_F(DriverManagerTest, FreeAllDestroysWhatIsStillAttached) {
  Driver* d = nullptr;
  ASSERT_EQ(DRV_attach(gsv, "DLL:ftq_testdrv:TestStemmer", "STEMMER", kStemNames, &d), 0);
  // The second attach raises the use count of the same driver, yet ending the task destroys it
  // once.
  ASSERT_EQ(DRV_attach(gsv, "DLL:ftq_testdrv:TestStemmer", "STEMMER", kStemNames, &d), 0);
  ENG_end(gsv, 1);
  // The task is gone, so the fixture must not find it again in TearDown.
  gsv = nullptr;
  EXPECT_EQ(lib->destroys, 1);
}

// Knowledge-base calls of the query layer, faked.
struct FakeTopics {
  int inits = 0, frees = 0;
  std::string system, user;
};
// The hooks below capture nothing and reach the current test's record through this pointer. It has
// to be set before they are installed and stay valid until they are removed.
FakeTopics* g_topics;

const TopicsHooks kFakeHooks{
    [](Gsv*) { return g_topics->inits++, 0; },
    [](Gsv*, const char* s, const char* u) {
      g_topics->system = s != nullptr ? s : "";
      g_topics->user = u != nullptr ? u : "";
      return 0;
    },
    [](Gsv*) { g_topics->frees++; },
};

TEST_F(DriverManagerTest, ValueSlotsOfTheTaskRecord) {
  intptr_t v = 5;
  EXPECT_EQ(ENG_setslot(gsv, 0, 1), -2);  // no record yet
  EXPECT_EQ(ENG_getslot(gsv, 0, &v), -2);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(ENG_lock(gsv, 1), 0);
  ASSERT_EQ(ENG_topicsinit(gsv, nullptr), 0);
  struct Case {
    int slot;
    int set;  // ENG_setslot's answer
    int get;  // ENG_getslot's answer
    // Slot 3 can be read but not set and holds 0; slots -1, 6 and 7 refuse both calls, and the
    // failed read still writes 0 over the -7.
    intptr_t read;
  } cases[] = {{0, 0, 0, 100}, {1, 0, 0, 101}, {2, 0, 0, 102},  {3, -2, 0, 0}, {4, 0, 0, 104},
               {5, 0, 0, 105}, {6, -2, -2, 0}, {-1, -2, -2, 0}, {7, -2, -2, 0}};
  // All the sets come before the first read, so a set that spilled into another slot would show
  // up.
  for (const Case& c : cases) EXPECT_EQ(ENG_setslot(gsv, c.slot, 100 + c.slot), c.set) << c.slot;
  for (const Case& c : cases) {
    v = -7;
    EXPECT_EQ(ENG_getslot(gsv, c.slot, &v), c.get) << c.slot;
    EXPECT_EQ(v, c.read) << c.slot;
  }
  // With a mutex in slot 5 the lock goes through the runtime's mutex calls.
  EXPECT_EQ(ENG_lock(gsv, 0x101), 0);
  EXPECT_EQ(ENG_lock(gsv, 0x100), 0);
  ASSERT_EQ(ENG_setslot(gsv, kSlotMutex, 0), 0);
  EXPECT_EQ(ENG_lock(gsv, 1), 0);
}

TEST_F(DriverManagerTest, TopicsInitOpensTheNamedKnowledgeBasesAndItsExitsRunOnce) {
  FakeTopics topics;
  g_topics = &topics;
  ENG_settopicshooks(&kFakeHooks);
  std::string dir = TempDir();
  std::string prefs = dir + "/defaults";
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // read.
  std::ofstream(prefs) << "$control: 1\nsys_topics: systop\nusr_topics: mine\n$$\n";
  ASSERT_EQ(ENG_topicsinit(gsv, prefs.c_str()), 0);
  ASSERT_EQ(ENG_topicsinit(gsv, nullptr), 0);  // one record per task
  EXPECT_EQ(topics.system, "systop");
  EXPECT_EQ(topics.user, "mine");
  ASSERT_EQ(ENG_setslot(gsv, 1, 9), 0);
  ENG_atexit_run(gsv);
  ENG_atexit_run(gsv);
  EXPECT_EQ(topics.frees, 1);
  intptr_t v = 1;
  EXPECT_EQ(ENG_getslot(gsv, 1, &v), -2);  // the record went with its exit function
  ENG_end(gsv, 1);
  gsv = nullptr;
  EXPECT_EQ(topics.frees, 1);
  // The hooks would otherwise reach topics after it is gone. ENG_end comes first so that a second
  // free would still be counted.
  ENG_settopicshooks(nullptr);
  g_topics = nullptr;
}

class GwDescTest : public DriverManagerTest {
 protected:
  // The folder is made on first use and the files are numbered, as in gw0.gwd and gw1.gwd, so one
  // test can write several.
  std::string Write(const std::string& text) {
    if (dir_.empty()) dir_ = TempDir();
    std::string path = dir_ + "/gw" + std::to_string(files_++) + ".gwd";
    std::ofstream(path) << text;
    return path;
  }
  std::string dir_;
  int files_ = 0;
};

TEST_F(GwDescTest, ReadsTheKeysAndKeepsTableCopiesLastFirst) {
  std::string path = Write(
      "$control: 1\n"
      "gateway:\n{\n"
      "  dda: \"MyGateway\"\n  repository: repo\n  user: someone\n  configuration: conf\n  charmap: 8859\n"
      "  copy: top level\n"
      "  cache:\n  {\n    field: Title 3\n  }\n"
      "  table: DOCUMENTS\n  {\n    gwkey: KEY\n    copy: a b\n    copy: c d\n    copy: e f\n"
      "    stream:\n    {\n      key: k\n      order: o\n    }\n  }\n"
      "}\n$$\n");
  GatewayDesc* desc = nullptr;
  ASSERT_EQ(GwDescRead(gsv, &desc, path.c_str()), 0);
  ASSERT_NE(desc, nullptr);
  EXPECT_STREQ(desc->dda, "MyGateway");
  EXPECT_STREQ(desc->repository, "repo");
  EXPECT_STREQ(desc->user, "someone");
  EXPECT_STREQ(desc->configuration, "conf");
  EXPECT_STREQ(desc->charmap, "8859");
  EXPECT_STREQ(desc->gwkey, "KEY");
  EXPECT_STREQ(desc->gwtable, "DOCUMENTS");  // the default
  std::vector<std::string> pairs;
  // A later copy stands before an earlier one, so a b, c d, e f come back as ef, cd, ab. The copy
  // line outside the table section is not among them.
  for (GatewayCopy* c = desc->copies; c != nullptr; c = c->next)
    pairs.push_back(std::string(c->from) + c->to);
  EXPECT_EQ(pairs, (std::vector<std::string>{"ef", "cd", "ab"}));
  GwDescFree(gsv, desc);
}

TEST_F(GwDescTest, WithoutATableSectionKeyAndTableStayUnset) {
  std::string path = Write("$control: 1\ngateway:\n{\n  dda: QuarryFileSystemGateway\n}\n$$\n");
  GatewayDesc* desc = nullptr;
  ASSERT_EQ(GwDescRead(gsv, &desc, path.c_str()), 0);
  EXPECT_STREQ(desc->dda, "QuarryFileSystemGateway");
  EXPECT_EQ(desc->gwkey, nullptr);
  EXPECT_EQ(desc->gwtable, nullptr);
  EXPECT_EQ(desc->copies, nullptr);
  GwDescFree(gsv, desc);
}

TEST_F(GwDescTest, FilesTheReaderRejectsGiveNoDescription) {
  for (const char* text : {
           "not a control file\n",
           "$control: 1\nother:\n{\n  dda: x\n}\n$$\n",        // no gateway section
           "$control: 1\ngateway:\n{\n  dda: a b\n}\n$$\n",    // too many values
           "$control: 1\ngateway:\n{\n  unknown: x\n}\n$$\n",  // unknown key
           "$control: 1\ngateway:\n{\n  table: DOCUMENTS\n  {\n    copy: one\n  }\n}\n$$\n",
           "$control: 1\ngateway:\n{\n  dda: x\n",  // unclosed
       }) {
    GatewayDesc* desc = reinterpret_cast<GatewayDesc*>(1);
    EXPECT_EQ(GwDescRead(gsv, &desc, Write(text).c_str()), -2) << text;
    EXPECT_EQ(desc, nullptr);
  }
  GatewayDesc* desc = nullptr;
  // dir_ is filled by the Write calls above, so this has to follow the loop.
  EXPECT_EQ(GwDescRead(gsv, &desc, (dir_ + "/missing.gwd").c_str()), -2);
}

}  // namespace
