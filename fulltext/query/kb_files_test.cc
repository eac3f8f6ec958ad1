/*
 * Tests attaching, naming, sharing and detaching of knowledge-base files, their rows and expansion
 * lists, and the loading of language drivers. An in-memory gateway installed by the fixture stands
 * in for real ones and counts open sessions and tables. TearDown ends the task first and then
 * expects both counts to be zero, so each test also checks that links it left attached are closed.
 * The session pointers are just addresses of two fixture members.
 */
#include "fulltext/query/kb_files.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fulltext/query/kb_gateway.h"
#include "fulltext/runtime/fio_test_util.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/lng_adapters.h"

namespace {

// A small gateway in memory: one table of rows a session, each row a map of
// fields; sessions and tables are counted so that closing can be checked.
struct FakeTable {
  // Row key to field name to text. The map keeps keys sorted, so finds come back in key order.
  std::map<std::string, std::map<std::string, std::string>> rows;
};
struct FakeGateway {
  int sessions = 0;
  int tables = 0;
  // The read-only status still opens a session; any other non-zero value refuses it.
  int open_status = 0;  // what the next session_new gives
  std::vector<std::string> gateways;
};
// The gateway calls are plain function pointers made from lambdas without captures, so they can
// reach the current test's counters only through a global.
FakeGateway* g_fake = nullptr;

char* Copy(Gsv* gsv, const std::string& text) {
  return HEAP_strdup(gsv, gsv->heap, text.c_str(), kColourDefault);
}

// Initialised by position, so the entries must follow the member order of KbGatewayOps.
const KbGatewayOps kFakeOps = {
    [](Gsv*, const char* gateway, const char*, const char*, void** session) {
      g_fake->gateways.push_back(gateway != nullptr ? gateway : "");
      // Returns before anything is allocated or counted, as a refused session is never closed.
      if (g_fake->open_status != 0 && g_fake->open_status != kKbGatewayReadOnly) return g_fake->open_status;
      *session = new FakeTable;
      g_fake->sessions++;
      return g_fake->open_status;
    },
    [](Gsv*, void* session) {
      delete static_cast<FakeTable*>(session);
      g_fake->sessions--;
      return 0;
    },
    [](Gsv*, void* session, const char* name, void** table) {
      // The session and its table are one object. Closing the table therefore only counts, and the
      // session's close deletes the rows.
      if (std::string(name) != "KB") return -2;
      *table = session;
      g_fake->tables++;
      return 0;
    },
    [](Gsv*, void*) {
      g_fake->tables--;
      return 0;
    },
    [](Gsv* gsv, void* table, const char* key, const char* field, char** text) {
      *text = nullptr;
      auto& rows = static_cast<FakeTable*>(table)->rows;
      auto row = rows.find(key);
      // A missing row or field is status 0 with a null text, as KbGatewayOps asks.
      if (row == rows.end() || row->second.count(field) == 0) return 0;
      *text = Copy(gsv, row->second[field]);
      return 0;
    },
    [](Gsv*, void* table, const char* key, const char* field, const char* text) {
      static_cast<FakeTable*>(table)->rows[key][field] = text;
      return 0;
    },
    [](Gsv*, void* table, const char* key) {
      return static_cast<FakeTable*>(table)->rows.count(key) != 0 ? 0 : 1;
    },
    [](Gsv*, void* table, const char* key) {
      static_cast<FakeTable*>(table)->rows.erase(key);
      return 0;
    },
    [](Gsv* gsv, void* table, int mode, const char* text, intptr_t, int* count, char*** texts) {
      std::vector<std::string> found;
      for (auto& [key, fields] : static_cast<FakeTable*>(table)->rows) {
        // Mode 1 matches keys that begin with the text, any other mode only the whole key.
        if (mode == 1 ? key.rfind(text, 0) == 0 : key == text) found.push_back(key);
      }
      *count = static_cast<int>(found.size());
      *texts =
          static_cast<char**>(HEAP_alloc(gsv, gsv->heap, sizeof(char*) * (found.size() + 1), kColourDefault));
      for (size_t i = 0; i < found.size(); i++) (*texts)[i] = Copy(gsv, found[i]);
      return 0;
    },
    nullptr,  // no browse
};

// Zeroes the term count, terms and options, so a request differs from a plain query text only
// where a test sets more.
KbExpansionRequest Expand(const char* key, const char* query, const char* parent = nullptr) {
  KbExpansionRequest r{};
  r.key = key;
  r.query = query;
  r.parent = parent;
  return r;
}

// Gives each test a fresh fake gateway and two empty files to attach. The files only have to
// exist, as their rows live in FakeTable.
class KbFilesTest : public FioTask {
 protected:
  void SetUp() override {
    FioTask::SetUp();
    g_fake = &fake;
    KbSetGatewayOps(&kFakeOps);
    for (const char* f : {"My KB!.skb", "b.skb"}) WriteFile(f, "");
  }
  void TearDown() override {
    // Has to come before the counts are checked and the gateway is taken away, because closing a
    // file goes through the installed calls.
    FioTask::TearDown();  // links left are detached at the task's end
    EXPECT_EQ(fake.sessions, 0);
    EXPECT_EQ(fake.tables, 0);
    KbSetGatewayOps(nullptr);
    g_fake = nullptr;
  }
  // Attaches with application word 7, the value that tests compare with later.
  KbLink* Attach(void* session, const std::string& path, const char* name = nullptr) {
    KbLink* link = nullptr;
    const KbAttachRequest request{7, path.c_str(), name};
    EXPECT_EQ(KbAttach(gsv, session, &link, &request), 0) << path;
    return link;
  }
  // The expansion of a key, or an empty string when there is none; frees the text that KbRowRead
  // allocates.
  std::string Expansion(KbLink* link, const char* key) {
    char* text = nullptr;
    int32_t length = 0;
    std::string out;
    if (KbRowRead(gsv, link, key, kKbExpansionField, &text, kKbTextLimit, &length) == 0 && text != nullptr) {
      out = text;
      HEAP_free(gsv, gsv->heap, text);
    }
    return out;
  }
  FakeGateway fake;
  // Only their addresses matter, as two different session identities.
  int session_a = 0, session_b = 0;
};

TEST_F(KbFilesTest, SessionsShareOneFileUnderPathsThatDifferInCaseOrSeparators) {
  KbLink* a = Attach(&session_a, Path("My KB!.skb"));
  // The replacement inserts a '/' in front of the path, so it differs from the first one in a
  // separator as well as in case.
  KbLink* b = Attach(&session_b, Path("MY kb!.SKB").replace(0, 0, "/").c_str());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->file, b->file);
  // Two links but one gateway session: the second attach found the open file and only raised its
  // use count.
  EXPECT_EQ(a->file->uses, 2);
  EXPECT_EQ(fake.sessions, 1);
  EXPECT_EQ(fake.gateways, (std::vector<std::string>{"QuarryKBSkbGateway"}));
  // No name was given, so the default one made from the file name is used, with '-' for the blank
  // and the '!'.
  EXPECT_STREQ(a->name, "My-KB-");
  EXPECT_EQ(a->app_word, 7);
  ASSERT_EQ(KbDetach(gsv, a), 0);
  EXPECT_EQ(fake.sessions, 1);  // the other session still uses it
  ASSERT_EQ(KbDetach(gsv, b), 0);
  // The last detach closes the file at once, without waiting for the task's end.
  EXPECT_EQ(fake.sessions, 0);
  EXPECT_EQ(fake.tables, 0);
}

// Covers the ways to set a name, then attaches that must be refused without leaving a link or an
// open session behind.
TEST_F(KbFilesTest, NamesAndRefusals) {
  KbLink* a = Attach(&session_a, Path("b.skb"), "thes");
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->name, "thes");
  EXPECT_EQ(KbLinkRename(gsv, a, KbDefaultNameMark()), 0);
  EXPECT_STREQ(a->name, "b");
  EXPECT_EQ(KbLinkRename(gsv, a, nullptr), 0);
  EXPECT_STREQ(a->name, "b");
  // The blank makes the name invalid. Here and with the empty text the link must keep the name it
  // had.
  EXPECT_EQ(KbLinkRename(gsv, a, "bad name"), kApiBadValue);
  EXPECT_TRUE(Posted(kMsgKbBadLinkName));
  EXPECT_EQ(KbLinkRename(gsv, a, ""), kApiBadValue);
  EXPECT_STREQ(a->name, "b");
  ASSERT_EQ(KbSetInfo(gsv, a, 0, "renamed"), 0);
  EXPECT_EQ(a->app_word, 7);  // a null word leaves it
  // A null name leaves the name alone while the word changes, the reverse of the call before.
  ASSERT_EQ(KbSetInfo(gsv, a, 9, nullptr), 0);
  KbInfo* info = nullptr;
  // No character map, so the texts are compared as they are stored.
  ASSERT_EQ(KbInfoMake(gsv, a, nullptr, &info), 0);
  EXPECT_STREQ(info->name, "renamed");
  EXPECT_EQ(info->app_word, 9);
  EXPECT_EQ(info->kind, 10);
  EXPECT_EQ(std::string(info->path), Path("b.skb"));
  KbInfoRelease(gsv, info);

  struct Case {
    std::string path;
    const char* name;
    int result;
  };
  const Case refused[] = {
      {"", nullptr, kApiMissingText},
      {Path("b.skb"), "", kApiBadValue},
      {Path("b.skb"), reinterpret_cast<const char*>(static_cast<intptr_t>(-1)), kApiBadValue},
      {Path("b.skb"), "no!", kApiBadValue},
      {Path("nothing.skb"), nullptr, -2},
      {Path("odd.txt"), nullptr, -2},
  };
  // This file exists, so its refusal comes from the kind of file, while "nothing.skb" is never
  // created.
  WriteFile("odd.txt", "");
  for (const Case& c : refused) {
    // Starts as a non-null value to show that KbAttach clears the link even when it refuses the
    // request.
    KbLink* link = reinterpret_cast<KbLink*>(1);
    const KbAttachRequest request{0, c.path.c_str(), c.name};
    EXPECT_EQ(KbAttach(gsv, &session_b, &link, &request), c.result) << c.path;
    EXPECT_EQ(link, nullptr);
  }
  KbLink** links = nullptr;
  EXPECT_EQ(KbSessionLinks(gsv, &session_b, &links), 0);
  EXPECT_EQ(fake.sessions, 1);  // the refused name dropped its use of b.skb again

  // A gateway that refuses the session leaves nothing open.
  fake.open_status = 5;
  KbLink* none = nullptr;
  const std::string my = Path("My KB!.skb");
  const KbAttachRequest request{0, my.c_str(), nullptr};
  // The gateway's own status comes back unchanged, and the count stays at the one session that
  // "b.skb" holds.
  EXPECT_EQ(KbAttach(gsv, &session_b, &none, &request), 5);
  EXPECT_EQ(fake.sessions, 1);
}

// One attach of a list makes a link for each entry, named by the list and not by the file.
TEST_F(KbFilesTest, ListFilesAttachEveryEntry) {
  WriteFile("list.kbm",
            "$control: 1\nkbases:\n{\n  kb: \"first\"\n  {\n    kb-path: \"b.skb\"\n  }\n"
            "  kb: \"second\"\n  {\n    kb-path: \"My KB!.skb\"\n  }\n}\n$$\n");
  KbLink* none = reinterpret_cast<KbLink*>(1);
  // The leading '@' asks for the path to be read as a list.
  const std::string at = "@" + Path("list.kbm");
  const KbAttachRequest request{0, at.c_str(), nullptr};
  ASSERT_EQ(KbAttach(gsv, &session_a, &none, &request), 0);
  EXPECT_EQ(none, nullptr);
  KbLink** links = nullptr;
  ASSERT_EQ(KbSessionLinks(gsv, &session_a, &links), 2);
  EXPECT_STREQ(links[0]->name, "first");
  EXPECT_STREQ(links[1]->name, "second");
  // The array is in attach order, while the chain leads from the newer link to the older one.
  EXPECT_EQ(links[1]->next_in_session, links[0]);
  // "name:word" finds the link by name.
  KbLink* found = nullptr;
  char* word = nullptr;
  // The link name matches without regard to case, and the blanks around the word are dropped.
  ASSERT_EQ(KbSpecParse(gsv, 2, links, "SECOND: cats ", &found, &word, nullptr, nullptr), 0);
  EXPECT_EQ(found, links[1]);
  EXPECT_STREQ(word, "cats");
  HEAP_free_huge(gsv, gsv->heap, word);
}

// Follows "$ROOT", parent and child rows through adding, refusing and removing keys, then uses the
// row and find calls directly.
TEST_F(KbFilesTest, ExpansionListsKeepRootAndParentsInStep) {
  KbLink* link = Attach(&session_a, Path("b.skb"), "thes");
  ASSERT_NE(link, nullptr);
  KbExpansionRequest pets = Expand("pets", "animal");
  ASSERT_EQ(KbExpansionAdd(gsv, link, &pets), 0);
  // Two ways to name the same link: by its name and by '.'. Both prefixes are gone from the stored
  // keys.
  KbExpansionRequest cat = Expand("thes:cat", "kitten", "pets");
  KbExpansionRequest dog = Expand(".:dog", "puppy", "pets");
  ASSERT_EQ(KbExpansionAdd(gsv, link, &cat), 0);
  ASSERT_EQ(KbExpansionAdd(gsv, link, &dog), 0);
  ASSERT_EQ(KbExpansionAdd(gsv, link, &dog), 0);  // a second time changes no list
  EXPECT_EQ(Expansion(link, kKbRootKey), "pets");
  // The parent's own text "animal" is the first item of its list, and the repeated "dog" was not
  // added again.
  EXPECT_EQ(Expansion(link, "pets"), "animal <Or> cat <Or> dog");
  EXPECT_EQ(Expansion(link, "cat"), "kitten");
  KbExpansionRequest birds = Expand("birds", "tit");
  ASSERT_EQ(KbExpansionAdd(gsv, link, &birds), 0);
  KbExpansionRequest tit = Expand("tit", "small bird", "birds");
  ASSERT_EQ(KbExpansionAdd(gsv, link, &tit), 0);
  EXPECT_EQ(Expansion(link, kKbRootKey), "pets, birds");
  EXPECT_EQ(Expansion(link, "birds"), "tit");

  // Refusals: another link, no query, a parent below the top.
  KbExpansionRequest other = Expand("elsewhere:x", "y");
  EXPECT_EQ(KbExpansionAdd(gsv, link, &other), kApiBadValue);
  KbExpansionRequest empty = Expand("x", "");
  EXPECT_EQ(KbExpansionAdd(gsv, link, &empty), kApiMissingText);
  // "cat" has a row but is listed under "pets" and not in "$ROOT", so it cannot be a parent.
  KbExpansionRequest deep = Expand("kitten", "small cat", "cat");
  EXPECT_EQ(KbExpansionAdd(gsv, link, &deep), kApiBadValue);
  EXPECT_TRUE(Posted(kMsgKbExpansionParent));
  // The refusal came before the key's row was written.
  EXPECT_NE(KbRowExists(gsv, link, "kitten"), 0);

  // Removing: a missing key, a child among others, then the only child of
  // "birds", which takes its parent out of "$ROOT" too.
  EXPECT_EQ(KbExpansionRemove(gsv, link, "nothing", nullptr), kApiBadValue);
  EXPECT_TRUE(Posted(kMsgKbExpansionKey));
  ASSERT_EQ(KbExpansionRemove(gsv, link, "cat", "pets"), 0);
  EXPECT_NE(KbRowExists(gsv, link, "cat"), 0);
  EXPECT_EQ(Expansion(link, "pets"), "animal <Or> dog");
  // "tit" was the only item of "birds", so the parent goes as well. "pets" stayed after losing
  // "cat" because it still had two items.
  ASSERT_EQ(KbExpansionRemove(gsv, link, "tit", "birds"), 0);
  EXPECT_NE(KbRowExists(gsv, link, "birds"), 0);
  EXPECT_EQ(Expansion(link, kKbRootKey), "pets");
  ASSERT_EQ(KbExpansionRemove(gsv, link, "pets", nullptr), 0);
  // The list is rewritten as an empty text once its last key is gone.
  EXPECT_EQ(Expansion(link, kKbRootKey), "");

  // Rows and finds through the link.
  ASSERT_EQ(KbRowWrite(gsv, link, "alpha", "EXPANSION", "a very long text"), 0);
  char* text = nullptr;
  int32_t length = 0;
  // A limit of 7 leaves room for 6 bytes and the closing zero.
  ASSERT_EQ(KbRowRead(gsv, link, "alpha", "EXPANSION", &text, 7, &length), 0);
  EXPECT_STREQ(text, "a very");
  EXPECT_EQ(length, 6);
  HEAP_free(gsv, gsv->heap, text);
  int count = 0;
  char** found = nullptr;
  // Kind 2 becomes mode 1, which the fake treats as a search for keys beginning with "al".
  ASSERT_EQ(KbTableFind(gsv, link, "al", 2, 0, &count, &found), 0);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(found[0], "alpha");
  StrListFree(gsv, found, count);
  // Only kinds 2 and 3 are passed on to the gateway.
  EXPECT_EQ(KbTableFind(gsv, link, "al", 4, 0, &count, &found), -2);
}

// A read-only session still attaches normally; only the expansion calls refuse.
TEST_F(KbFilesTest, ReadOnlyFilesRefuseExpansionChanges) {
  fake.open_status = kKbGatewayReadOnly;
  KbLink* link = Attach(&session_a, Path("b.skb"));
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->file->read_only, 1);
  KbExpansionRequest pets = Expand("pets", "cat");
  EXPECT_EQ(KbExpansionAdd(gsv, link, &pets), kApiReadOnly);
  // "pets" was never added, so getting the read-only status shows that this check comes before the
  // search for the key.
  EXPECT_EQ(KbExpansionRemove(gsv, link, "pets", nullptr), kApiReadOnly);
}

// An empty name does nothing, an unknown one fails, and a driver without matching entry points
// changes no handler.
TEST_F(KbFilesTest, LanguageDriversLoadByName) {
  // A non-null start value shows that the driver is cleared even when the name is empty.
  Driver* driver = reinterpret_cast<Driver*>(1);
  EXPECT_EQ(LngLoad(gsv, "", &driver), 0);
  EXPECT_EQ(driver, nullptr);
  EXPECT_EQ(LngLoad(gsv, "NoSuchLanguage", &driver), -2);
  // The test library's language has none of the handlers: the task keeps its own.
  const auto compare = gsv->lng.compare;
  ASSERT_EQ(LngLoad(gsv, "DLL:ftq_testdrv:TestLanguage", &driver), 0);
  ASSERT_NE(driver, nullptr);
  // The entry table is installed although its entries are null, so the unchanged compare handler
  // is what shows that nothing was replaced.
  ASSERT_NE(gsv->lng_driver, nullptr);
  EXPECT_EQ(gsv->lng_driver->strcmp, nullptr);
  EXPECT_EQ(gsv->lng.compare, compare);
}

// Runs each refused combination against the same link, then a request that passes once a builder
// is installed.
TEST_F(KbFilesTest, ExpansionRequestsAreCheckedBeforeAnythingIsWritten) {
  KbLink* link = Attach(&session_a, Path("b.skb"), "thes");
  ASSERT_NE(link, nullptr);
  // Only the address is used: KbExpansionAdd does not look into the terms, and the builder below
  // reads just their count.
  const int terms[2] = {1, 2};
  struct Case {
    const char* label;
    const char* query;
    uint32_t count;
    intptr_t option1;
    bool option2;
    int result;
  } cases[] = {
      {"neither", nullptr, 0, 0, false, kApiMissingText},
      {"both", "cat", 2, 0, false, kApiBadValue},
      {"count 0xFFFF", nullptr, 0xFFFF, 0, false, kApiBadValue},
      {"option -1", "cat", 0, -1, false, kApiBadValue},
      {"option without its partner", "cat", 0, 3, false, kApiBadValue},
      {"terms without a builder", nullptr, 2, 0, false, -2},
  };
  for (const Case& c : cases) {
    KbExpansionRequest r = Expand("pets", c.query);
    r.term_count = c.count;
    r.terms = c.count != 0 ? terms : nullptr;
    r.option1 = c.option1;
    r.option2 = c.option2 ? terms : nullptr;
    EXPECT_EQ(KbExpansionAdd(gsv, link, &r), c.result) << c.label;
    // "$ROOT" is the first row an add writes, so its absence shows that the request was refused
    // before any write.
    EXPECT_NE(KbRowExists(gsv, link, kKbRootKey), 0) << c.label;
  }
  // A builder makes the text from the terms.
  KbSetExpansionBuilder([](Gsv* g, void*, const KbExpansionRequest* r, char** text) {
    *text = HEAP_strdup(g, g->heap, ("terms " + std::to_string(r->term_count)).c_str(), kColourDefault);
    return 0;
  });
  KbExpansionRequest r = Expand("pets", nullptr);
  r.term_count = 2;
  r.terms = terms;
  // A non-zero option passes here because option2 is given with it.
  r.option1 = 3;
  r.option2 = terms;
  EXPECT_EQ(KbExpansionAdd(gsv, link, &r), 0);
  // The builder is process-wide and not reset by the fixture, so leaving it installed would change
  // the expansions of other tests.
  KbSetExpansionBuilder(nullptr);
  EXPECT_EQ(Expansion(link, "pets"), "terms 2");
  EXPECT_EQ(Expansion(link, kKbRootKey), "pets");
}

}  // namespace
