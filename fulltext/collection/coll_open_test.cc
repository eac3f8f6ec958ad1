/*
 * Drives the opening, service switching and release of collections on real folders, then the word
 * lists kept in a collection's assists folder. The collection tests share one TaskRoot, whose open
 * list, slot bits and deferred chain show whether a failed open or a release gave back what it
 * took. A handle comes from CollOpen through a small helper, and CollRelease or the teardown ends
 * it. Messages gather in msgs, so tests clear it where an earlier message could satisfy a later
 * check. The word list tests need no TaskRoot and build their tables directly.
 */
#include "fulltext/collection/coll_open.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "fulltext/collection/coll_lock.h"
#include "fulltext/collection/coll_test_util.h"
#include "fulltext/collection/part_set.h"
#include "fulltext/collection/pdd_list.h"
#include "fulltext/collection/policy.h"
#include "fulltext/collection/word_list.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/storage/sdb_field.h"

namespace {

namespace fs = std::filesystem;

// Supplies a hand-built TaskRoot with default style files in base/style. Tests may leave
// collections open, because the teardown releases what is still on the root's list.
class CollOpenTest : public CollTask {
 protected:
  void SetUp() override {
    CollTask::SetUp();
    fs::create_directories(Path("base/style"));
    ASSERT_EQ(CollDefaultStyleWrite(gsv, Path("base/style").c_str()), 0);
    root = static_cast<TaskRoot*>(HEAP_alloc(gsv, gsv->heap, sizeof(TaskRoot), kColourApi));
    ASSERT_NE(root, nullptr);
    root->type = kSrkRoot;
    root->task = gsv;
    base = Path("base");
    // The root borrows the bytes of the member string, so base must not be reassigned or resized
    // while the root is in use.
    root->base_dir = base.data();
    PartSetInitRecord record{};
    ASSERT_EQ(PartSetInit(gsv, &record), 0);
  }
  // The loop ends only because a release takes the handle off the open list. A deferred release
  // leaves it there, so in_service must be 0 again by the time a test finishes. The root goes
  // last, since the loop and PLIST_free still read it.
  void TearDown() override {
    // TearDown also runs after a fatal failure in SetUp, when the root may not have been
    // allocated.
    if (gsv != nullptr && root != nullptr) {
      while (root->open_collections != nullptr) CollRelease(CollFromEng(root->open_collections));
      PLIST_free(gsv, &root->collections);
      PartSetFree(gsv);
      HEAP_free(gsv, gsv->heap, root);
    }
    CollTask::TearDown();
  }
  // A leading '/' or '@' passes the name through unchanged. The '@' has to stay the first
  // character, or the path would no longer count as virtual. The create choice goes into both the
  // record's mode and the argument, so the two agree.
  int Open(const std::string& name, Coll** out, int create = 0, const char* source = nullptr,
           const char* style = nullptr) {
    const std::string path = name[0] == '/' || name[0] == '@' ? name : Path(name);
    CollOpenRecord record{};
    record.path = path.c_str();
    record.mode = create ? kCollModeCreate : kCollModeOpen;
    record.style = style;
    return CollOpen(nullptr, root, out, &record, source, create);
  }
  // Lists names one level deep. The set removes the dependence on directory order, so an equality
  // check catches extra entries as well as missing ones. A missing folder throws.
  std::set<std::string> Entries(const std::string& dir) {
    std::set<std::string> out;
    for (auto& e : fs::directory_iterator(Path(dir))) out.insert(e.path().filename().string());
    return out;
  }
  std::string Log() const {
    std::string t;
    for (auto& m : msgs) t += std::to_string(m.number) + " " + m.text + "\n";
    return t;
  }
  TaskRoot* root = nullptr;
  std::string base;
};

TEST_F(CollOpenTest, CreateMakesTheTreeAndAnotherSpellingGivesTheSameHandle) {
  Coll* c = nullptr;
  ASSERT_EQ(Open("news", &c, 1), 0) << Log();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->eng.state, kCollNormal);
  EXPECT_EQ(c->number, 1);
  // Document ids start at (slot << 24) + 1, so slot 0 gives 1, and "sport" in slot 1 below gives
  // 0x1000001.
  EXPECT_EQ(c->next_doc_id, 1u);
  EXPECT_EQ(Entries("news"), (std::set<std::string>{"style", "trans", "work", "morgue", "temp", "topicidx",
                                                    "pdd", "parts", "assists"}));
  EXPECT_EQ(Entries("news/style"), (std::set<std::string>{"style.ddd", "style.did", "style.pdd", "style.sid",
                                                          "style.uid", "style.wld"}));
  EXPECT_EQ(ReadFile("news/trans/data.trn"),
            "LAST LOGCHECK \"0\"\nLAST CLEAN \"0\"\nLAST OPTIMIZE \"0\"\nLAST MAINTENANCE \"0\"\n");
  // The file's name is not fixed, so only the count and the extension are checked.
  const auto assists = Entries("news/assists");
  ASSERT_EQ(assists.size(), 1u);
  EXPECT_EQ(fs::path(*assists.begin()).extension(), ".abt");
  EXPECT_EQ(std::string(c->style_ref), "../style/style");
  // The last pointer-sized bytes of the expansion area must match those of style_ref. Comparing
  // with memcmp makes no demand on the alignment of that offset.
  EXPECT_EQ(std::memcmp(c->expansion + kCollExpansionBytes - sizeof(char*), &c->style_ref, sizeof(char*)), 0);

  Coll* again = nullptr;
  // The spelling reduces to "news", so the open handle comes back with 1. This adds no hold of its
  // own: the single release further down is enough for the next open to return 0.
  EXPECT_EQ(Open("./news/../news//", &again), 1);
  EXPECT_EQ(again, c);
  Coll* second = nullptr;
  ASSERT_EQ(Open("sport", &second, 1), 0);
  EXPECT_EQ(second->next_doc_id, 0x1000001u);

  // Reopened after release: the existing style is kept and the tree is not
  // created again.
  ASSERT_EQ(CollRelease(c), 0);
  WriteFile("news/style/style.extra", "kept");
  ASSERT_EQ(Open("news", &c, 1), 0);
  EXPECT_EQ(c->number, 1);
  EXPECT_TRUE(fs::exists(Path("news/style/style.extra")));
}

TEST_F(CollOpenTest, SlotsRunOutAt128AndAFreedSlotIsReused) {
  Coll* a = nullptr;
  Coll* b = nullptr;
  ASSERT_EQ(Open("a", &a, 1), 0);
  ASSERT_EQ(Open("b", &b, 1), 0);
  EXPECT_EQ(b->number, 2);
  // Marks slots 2 to 127 as taken without opening 126 collections; 0 and 1 are already held. Slot
  // 10, for example, is byte 1, bit 2.
  for (int i = 2; i < kCollSlots; i++) root->slot_map[i >> 3] |= static_cast<uint8_t>(1u << (i & 7));
  Coll* c = nullptr;
  msgs.clear();
  EXPECT_EQ(Open("c", &c, 1), -2);
  EXPECT_EQ(c, nullptr);
  ASSERT_TRUE(Posted(kMsgCollNoSlot));
  // The refusal must come before anything is written, so no folder is left behind.
  EXPECT_FALSE(fs::exists(Path("c")));
  ASSERT_EQ(CollRelease(a), 0);
  ASSERT_EQ(Open("c", &c, 1), 0);
  // Slot 0, freed by the release of "a", is taken again, and its document ids start over at 1.
  EXPECT_EQ(c->number, 1);
  EXPECT_EQ(c->next_doc_id, 1u);
}

TEST_F(CollOpenTest, StyleSourcesAndVersions) {
  // A source without ".did" fails and gives the slot back.
  fs::create_directories(Path("src/style"));
  for (const char* e : {"ddd", "pdd"})
    fs::copy_file(Path(std::string("base/style/style.") + e), Path(std::string("src/style/style.") + e));
  Coll* c = nullptr;
  msgs.clear();
  EXPECT_EQ(Open("x", &c, 1, Path("src/style").c_str()), -2);
  EXPECT_TRUE(Posted(kMsgCollStyleIncomplete));
  EXPECT_EQ(root->open_collections, nullptr);
  EXPECT_EQ(root->slot_map[0], 0);
  // A source that is not a folder.
  msgs.clear();
  EXPECT_EQ(Open("y", &c, 1, Path("nowhere").c_str()), -2);
  EXPECT_TRUE(Posted(kMsgCollSourceNotDir));

  // A version beginning with "srk10" (any case) opens as compatibility.
  fs::copy_file(Path("base/style/style.did"), Path("src/style/style.did"));
  std::string pdd = ReadFile("src/style/style.pdd");
  // The replacement may be longer than the text it replaces, as only the beginning of the version
  // is matched. If "ftq20" were absent, replace would throw.
  pdd.replace(pdd.find("ftq20"), 5, "SRK10xyz");
  WriteFile("src/style/style.pdd", pdd);
  ASSERT_EQ(Open("old", &c, 1, Path("src/style").c_str(), "DEFAULT"), 0);
  EXPECT_EQ(c->eng.state, kCollCompat);
  // The handle's policy keeps the name DEFAULT and is not the built-in one, yet its limits must
  // equal those of _SRK10COMPAT.
  Policy* compat = nullptr;
  ASSERT_EQ(PolicyFind(c, "_SRK10COMPAT", &compat, 0), 0);
  EXPECT_EQ(std::string(c->policy->name), "DEFAULT");
  EXPECT_FALSE(c->policy->builtin);
  EXPECT_EQ(c->policy->max_parts, compat->max_parts);
  EXPECT_EQ(c->policy->goal_docs, compat->goal_docs);

  // A damaged style table fails the open cleanly.
  fs::create_directories(Path("bad"));
  fs::copy(Path("base/style"), Path("bad/style"));
  // The descriptor's brace is never closed, so the table description cannot be read to its end.
  WriteFile("bad/style/style.did", "$control: 1\ndescriptor:\n{\n");
  // An open without create makes no tree, so these folders are supplied by hand to let the open
  // get as far as the damaged style.
  for (const char* d : {"bad/pdd", "bad/parts"}) fs::create_directories(Path(d));
  msgs.clear();
  EXPECT_EQ(Open("bad", &c, 0), -2);
  EXPECT_TRUE(Posted(kMsgCollStyleDid));
  // Missing without create, and a path that is too long.
  EXPECT_EQ(Open("missing", &c, 0), -2);
  EXPECT_TRUE(Posted(kMsgCollMissing));
  msgs.clear();
  // The name alone exceeds kCollPathMax, whatever folder precedes it.
  EXPECT_EQ(Open(std::string(240, 'n'), &c, 1), -2);
  EXPECT_TRUE(Posted(kMsgCollPathLong));
  EXPECT_FALSE(fs::exists(Path(std::string(240, 'n'))));
  // Virtual paths take no slot.
  EXPECT_EQ(Open("@remote.def", &c, 1), -2);
  EXPECT_EQ(Open("x.CLM", &c, 1), -2);
  // Only bit 0 is set, held by "old". The failed opens and the virtual paths have left no slot
  // taken.
  EXPECT_EQ(root->slot_map[0], 1);
  EXPECT_TRUE(CollPathIsVirtual("@remote.def"));
  EXPECT_TRUE(CollPathIsVirtual("dir/x.CLM"));
  EXPECT_FALSE(CollPathIsVirtual("dir/x.ft"));
}

// Fields added to a collection's style after it was made are there when it
// opens again in the same task, and a document table made then keeps them.
TEST_F(CollOpenTest, FieldsAddedToTheStyleAfterCreationAreReadOnTheNextOpen) {
  Coll* c = nullptr;
  ASSERT_EQ(Open("news", &c, 1), 0) << Log();
  EXPECT_LT(SdbFieldFind(gsv, c->style_ddd, "Pages"), 0);
  ASSERT_EQ(CollRelease(c), 0);
  std::string ddd = ReadFile("news/style/style.ddd");
  const std::string anchor = "fixwidth: _INDEX_DATE\t4 unsigned-integer\n";
  ASSERT_NE(ddd.find(anchor), std::string::npos);
  // Inserting straight after the anchor line keeps the new field inside the same table
  // description.
  ddd.insert(ddd.find(anchor) + anchor.size(), "    fixwidth:\tPages\t4 unsigned-integer\n");
  WriteFile("news/style/style.ddd", ddd);

  ASSERT_EQ(Open("news", &c, 0), 0) << Log();
  ASSERT_GE(SdbFieldFind(gsv, c->style_ddd, "Pages"), 0);
  const std::string part = Path("news/parts/00000001.ddd");
  SdbTable* docs = nullptr;
  // The style path is relative to the table's own folder, news/parts, and so leads to the
  // style.ddd edited above.
  ASSERT_EQ(SdbCreate(gsv, &docs, part.c_str(), 0, kSdbUpdate, "../style/style.ddd"), 0) << Log();
  for (int32_t row = 0; row < 3; row++) {
    ASSERT_EQ(SdbFieldWriteStr(gsv, docs, SdbFieldFind(gsv, docs, "SrkQgwKey"), row,
                               ("k" + std::to_string(row)).c_str()),
              0);
    ASSERT_EQ(SdbFieldWriteInt(gsv, docs, SdbFieldFind(gsv, docs, "Pages"), row, 100 + row), 0);
  }
  ASSERT_EQ(SdbClose(gsv, docs), 0);
  ASSERT_EQ(CollRelease(c), 0);

  ASSERT_EQ(Open("news", &c, 0), 0) << Log();
  // No style path is passed this time, so Pages must be found through the table as it was stored.
  ASSERT_EQ(SdbOpen(gsv, &docs, part.c_str(), 0), 0) << Log();
  const int pages = SdbFieldFind(gsv, docs, "Pages");
  ASSERT_GE(pages, 0);
  for (int32_t row = 0; row < 3; row++) {
    int32_t v = 0;
    EXPECT_EQ(SdbFieldReadInt(gsv, docs, pages, row, &v), 0);
    EXPECT_EQ(v, 100 + row);
  }
  SdbClose(gsv, docs);
}

TEST_F(CollOpenTest, ReadOnlyKindsGetNoWorkFolders) {
  // A ".ft" folder with partind.pdd, and a single-file definition.
  fs::create_directories(Path("index.ft"));
  WriteFile("index.ft/partind.pdd", "");
  WriteFile("prefs.cfg", "$control: 1\npreferences: 1\n{\n part_index: index.ft/partind\n}\n");
  for (const char* name : {"index.ft", "prefs.cfg"}) {
    Coll* c = nullptr;
    // Create is requested on purpose: even so, neither kind may gain work folders. A result of 10
    // is accepted too, because the handle is open although its partition list did not come up.
    const int rc = Open(name, &c, 1);
    ASSERT_TRUE(rc == 0 || rc == 10) << name << " " << rc;
    EXPECT_EQ(c->eng.state, std::string(name) == "index.ft" ? kCollPathOnly : kCollSingleFile);
    EXPECT_TRUE(c->read_only);
    EXPECT_TRUE(c->policy->read_only);
    const uint16_t mode = c->service_mode;
    // 0x0201 combines kServiceCreateDirs with kServiceOff. On a read-only collection the call
    // reports success but leaves the mode as it was and creates nothing.
    EXPECT_EQ(IdxService(c, 0x0201), 0);
    EXPECT_EQ(c->service_mode, mode);
    EXPECT_EQ(CollPathCheck(root, Path(name).c_str()), 0) << name;
  }
  EXPECT_EQ(Entries("index.ft"), (std::set<std::string>{"partind.pdd"}));
  WriteFile("noindex.cfg", "$control: 1\npreferences: 1\n{\n data_path: .\n}\n");
  Coll* c = nullptr;
  msgs.clear();
  EXPECT_EQ(Open("noindex.cfg", &c, 0), -2);
  EXPECT_TRUE(Posted(kMsgCollNoPartIndex));
  EXPECT_EQ(CollPathCheck(root, Path("noindex.cfg").c_str()), -2);
  EXPECT_EQ(CollPathCheck(root, Path("nothing").c_str()), -2);
}

TEST_F(CollOpenTest, ServiceSwitchAndDeferredRelease) {
  Coll* c = nullptr;
  ASSERT_EQ(Open("news", &c, 1), 0);
  fs::remove_all(Path("news/work"));
  // An arbitrary nonzero value, so that the 0 expected below proves the switch reset it.
  c->eng.last_service = 99;
  SessionServices services{};
  CollLockFillSessionServices(&services);
  // Mode 2 does not carry kServiceCreateDirs, yet the removed work folder is expected back after
  // the switch.
  ASSERT_EQ(services.idx_service(&c->eng, 2), 0);
  EXPECT_EQ(c->service_mode, 2);
  EXPECT_EQ(c->eng.last_service, 0);
  EXPECT_TRUE(fs::is_directory(Path("news/work")));
  EXPECT_EQ(CollPathCheck(root, Path("news").c_str()), 0);

  // While the root is in service, a release returns 0 but only queues the handle: it stays on the
  // open list and becomes the head of deferred. CollReleaseDeferred then finishes the job and
  // frees the slot.
  root->in_service = 1;
  ASSERT_EQ(CollRelease(c), 0);
  EXPECT_NE(root->open_collections, nullptr);
  EXPECT_EQ(root->deferred, c);
  root->in_service = 0;
  CollReleaseDeferred(root);
  EXPECT_EQ(root->open_collections, nullptr);
  EXPECT_EQ(root->deferred, nullptr);
  EXPECT_EQ(root->slot_map[0], 0);
  EXPECT_EQ(root->collections.count, 0);
}

}  // namespace

namespace {

// Prepares a bare folder with a word list style and an empty assists folder. The style declares no
// field for case, which is why the opened list reports f_case as -1.
class WordListTest : public CollTask {
 protected:
  void SetUp() override {
    CollTask::SetUp();
    fs::create_directories(Path("c/style"));
    fs::create_directories(Path("c/assists"));
    WriteFile("c/style/style.wld",
              "$control: 1\ndescriptor:\n{\n data-table: wlp\n {\n  fixwidth: PARTNUM 4 signed-integer\n }\n"
              " data-table: wlw\n {\n  varwidth: FWWORD wlv\n  varwidth: FWSPAN wls\n }\n"
              " data-table: wlh\n {\n  fixwidth: FWIDX 3 text\n }\n}\n$$\n");
  }
  // assists/<number>.wld over `parts` partitions with two words.
  void Make(int number, int parts) {
    char name[32];
    std::snprintf(name, sizeof name, "c/assists/%08d.wld", number);
    SdbTable* t = nullptr;
    ASSERT_EQ(SdbCreate(gsv, &t, Path(name).c_str(), 0, kSdbUpdate, "../style/style.wld"), 0);
    for (int i = 0; i < parts; i++)
      ASSERT_EQ(SdbFieldWriteInt(gsv, t, SdbFieldFind(gsv, t, "PARTNUM"), i, 100 + i), 0);
    for (int w = 0; w < 2; w++) {
      ASSERT_EQ(SdbFieldWriteStr(gsv, t, SdbFieldFind(gsv, t, "FWWORD"), w, w == 0 ? "alpha" : "beta"), 0);
      const uint32_t span[2] = {(1u << 24) | 7, 0};
      ASSERT_EQ(SdbFieldWrite(gsv, t, SdbFieldFind(gsv, t, "FWSPAN"), w, span, 8), 0);
    }
    const int idx = SdbFieldFind(gsv, t, "FWIDX");
    // The header value comes from rows 3 and 4, bytes 1 and 2, low byte first: 0x1234 is the high
    // half and 0x5678 the low half, giving 0x12345678.
    const uint8_t rows[5][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0x34, 0x12}, {0, 0x78, 0x56}};
    for (int r = 0; r < 5; r++) ASSERT_EQ(SdbFieldWrite(gsv, t, idx, r, rows[r], 3), 0);
    ASSERT_EQ(SdbClose(gsv, t), 0);
  }
};

TEST_F(WordListTest, OpenCoversUpTo255PartitionsAndChangesByNumber) {
  const std::string c = Path("c");
  EXPECT_EQ(WldOpen(gsv, c.c_str()), nullptr);
  // With no list held and no file present, nothing has changed. Once file 1 exists the answer is
  // -2, even though that file cannot be opened as a list.
  EXPECT_EQ(WldChanged(gsv, nullptr, c.c_str()), 0);
  // One partition: not a usable list.
  Make(1, 1);
  EXPECT_EQ(WldOpen(gsv, c.c_str()), nullptr);
  EXPECT_EQ(WldChanged(gsv, nullptr, c.c_str()), -2);

  Make(2, 300);
  WordList* list = WldOpen(gsv, c.c_str());
  ASSERT_NE(list, nullptr);
  // The 300 partitions are cut to 255, so the last one kept is index 254 with the value 100 + 254
  // = 354.
  EXPECT_EQ(list->part_count, 255);
  EXPECT_EQ(list->parts[0], 100);
  EXPECT_EQ(list->parts[254], 354);
  EXPECT_EQ(list->words, 2);
  EXPECT_EQ(list->header_value, 0x12345678u);
  EXPECT_EQ(list->f_case, -1);
  EXPECT_EQ(WldChanged(gsv, list, c.c_str()), 0);
  // A higher file number alone marks the held list as outdated; the contents are not what differs
  // here.
  Make(3, 2);
  EXPECT_EQ(WldChanged(gsv, list, c.c_str()), -2);
  // A name without a digit before the extension is not a word list.
  fs::remove(Path("c/assists/00000003.wld"));
  fs::rename(Path("c/assists/00000001.wld"), Path("c/assists/0000000x.wld"));
  EXPECT_EQ(WldChanged(gsv, list, c.c_str()), 0);
  // The count goes from 1 to 2 and back, so the list can still be read after the first release.
  // The second release drops the last reference, and list must not be used after it.
  WldRef(gsv, list);
  WldRelease(gsv, list);
  EXPECT_EQ(list->refs, 1);
  WldRelease(gsv, list);
}

}  // namespace
