/*
 * Drives named descriptors through their public calls: creation under '$' and '#' names, lookup,
 * walking and copying keyed sets, reference counting, and access objects made by installed
 * operations. Each case builds a DlfdCreate block, makes descriptors on the fixture's task, and
 * checks both return codes and posted messages. Later steps in a case depend on earlier ones,
 * because numbers and reference counts carry over within the task.
 */
#include "fulltext/storage/dlfd.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fulltext/runtime/test_task.h"
#include "fulltext/storage/keyed_table.h"

namespace {

using DlfdTest = TaskTest;

TEST_F(DlfdTest, NamesAndNumbers) {
  DlfdCreate block{};
  block.kind = 1;
  block.set_type1 = 8;
  // A name that is neither empty nor begins with '$' is refused before anything is created. The
  // buffers have 8 bytes, enough for "#0001" with its terminator, which needs 6.
  char bad[8] = "plain";
  EXPECT_EQ(DlfdNew(gsv, bad, &block), -2);
  EXPECT_TRUE(Posted(kMsgDlfdBadName));
  char named[8] = "$set";
  ASSERT_EQ(DlfdNew(gsv, named, &block), 0);
  EXPECT_EQ(DlfdNew(gsv, named, &block), -2);
  EXPECT_TRUE(Posted(kMsgDlfdExists));
  // The empty string asks for a number, and the call writes the resulting name back into the
  // buffer.
  char first[8] = "";
  ASSERT_EQ(DlfdNew(gsv, first, &block), 0);
  EXPECT_STREQ(first, "#0001");
  char second[8] = "";
  block.kind = 3;
  ASSERT_EQ(DlfdNew(gsv, second, &block), 0);
  EXPECT_STREQ(second, "#0002");
  Dlfd* d = DlfdFind(gsv, "#0001", 1);
  ASSERT_NE(d, nullptr);
  // "#1" and "#0001" reach the same descriptor, so '#' names are matched by number and not by
  // text.
  EXPECT_EQ(DlfdFind(gsv, "#1", 0), d);
  EXPECT_EQ(DlfdFind(gsv, "$SET", 0), DlfdFind(gsv, "$set", 0));  // names compare without case
  EXPECT_EQ(DlfdFind(gsv, "other", 0), nullptr);
  // Cleared so that the check below can only be met by a message from the required lookup.
  msgs.clear();
  EXPECT_EQ(DlfdFind(gsv, "$none", 1), nullptr);
  EXPECT_TRUE(Posted(kMsgDlfdNotFound));
  // A kind-1 descriptor holds a keyed set of its type.
  EXPECT_EQ(DlfdAddKey(gsv, d, 42, 7), 0);
  Ktab* set = nullptr;
  ASSERT_EQ(DlfdInfo(gsv, "#0001", kDlfdInfoSet, &set), 0);
  uint32_t value = 0;
  EXPECT_EQ(KtabGet(gsv, set, 42, &value), 0);
  EXPECT_EQ(value, 7u);
  int type = 0;
  // Kind 3 has no set, yet it keeps the set_type1 given at creation, so selector 5 still answers
  // 8.
  EXPECT_EQ(DlfdInfo(gsv, "#0002", kDlfdInfoSetType, &type), 0);
  EXPECT_EQ(type, 8);
  EXPECT_EQ(DlfdAddKey(gsv, DlfdFind(gsv, "#0002", 0), 1, 1), -2);  // kind 3 has no set
  EXPECT_EQ(DlfdInfo(gsv, "#0002", 9, &type), -2);
  std::set<std::string> names;
  // Pass 0 walks the '#' names and pass 1 the '$' names; both must leave the cursor at -1.
  for (int named = 0; named < 2; named++) {
    intptr_t cursor = 0;
    while (Dlfd* next = DlfdNext(gsv, &cursor, named)) names.insert(next->name);
    EXPECT_EQ(cursor, -1);
  }
  EXPECT_EQ(names, (std::set<std::string>{"$set", "#0001", "#0002"}));
  // A refused kind must leave the name buffer empty, with no number written to it.
  block.kind = 7;
  char odd[8] = "";
  EXPECT_EQ(DlfdNew(gsv, odd, &block), -2);
  EXPECT_STREQ(odd, "");
}

TEST_F(DlfdTest, SetsAreWalkedAndCopiedByName) {
  DlfdCreate block{};
  block.kind = 1;
  block.set_type1 = 8;
  char a[8] = "$a", b[8] = "$b", none[8] = "";
  ASSERT_EQ(DlfdNew(gsv, a, &block), 0);
  ASSERT_EQ(DlfdNew(gsv, b, &block), 0);
  block.kind = 3;
  ASSERT_EQ(DlfdNew(gsv, none, &block), 0);
  // Keys 10, 11 and 12 share the value 5 and so come back as the one run {10, 3, 5}; key 20 with
  // value 6 forms a run of its own.
  for (uint32_t key : {10u, 11u, 12u}) ASSERT_EQ(DlfdAddKey(gsv, DlfdFind(gsv, "$a", 1), key, 5), 0);
  ASSERT_EQ(DlfdAddKey(gsv, DlfdFind(gsv, "$a", 1), 20, 6), 0);
  ASSERT_EQ(DlfdCopy(gsv, "$b", "$a", 0), 0);
  struct Run {
    uint32_t first, count, value;
    bool operator==(const Run&) const = default;
  };
  std::vector<Run> runs;
  uint32_t cursor = 0, first = 0, count = 0, value = 0;
  while (DlfdNextRun(gsv, "$b", &cursor, &first, &count, &value) == 0) runs.push_back({first, count, value});
  EXPECT_EQ(runs, (std::vector<Run>{{10, 3, 5}, {20, 1, 6}}));
  // Unknown names are posted; a descriptor without a set has nothing to give.
  msgs.clear();
  cursor = 0;
  EXPECT_EQ(DlfdNextRun(gsv, "$gone", &cursor, &first, &count, &value), -2);
  EXPECT_TRUE(Posted(kMsgDlfdNotFound));
  EXPECT_EQ(DlfdNextRun(gsv, none, &cursor, &first, &count, &value), -2);
  EXPECT_EQ(DlfdCopy(gsv, "$b", "$gone", 0), -2);
  EXPECT_EQ(DlfdCopy(gsv, none, "$a", 0), -2);
}

TEST_F(DlfdTest, ReferencesCountDown) {
  // Creation counts as one reference, so two DlfdRef calls make three. Two releases leave one and
  // the name is still found; the third removes it.
  DlfdCreate block{};
  block.kind = 2;
  char name[8] = "$r";
  ASSERT_EQ(DlfdNew(gsv, name, &block), 0);
  EXPECT_EQ(DlfdRef(gsv, "$r"), 0);
  EXPECT_EQ(DlfdRef(gsv, "$r"), 0);
  EXPECT_EQ(DlfdRelease(gsv, "$r"), 0);
  EXPECT_EQ(DlfdRelease(gsv, "$r"), 0);
  EXPECT_NE(DlfdFind(gsv, "$r", 0), nullptr);
  EXPECT_EQ(DlfdRelease(gsv, "$r"), 0);
  EXPECT_EQ(DlfdFind(gsv, "$r", 0), nullptr);
  EXPECT_EQ(DlfdRelease(gsv, "$r"), -2);
  EXPECT_EQ(DlfdRelease(gsv, nullptr), -2);
  // A freed number is given out again.
  char a[8] = "";
  ASSERT_EQ(DlfdNew(gsv, a, &block), 0);
  EXPECT_EQ(DlfdRelease(gsv, a), 0);
  char b[8] = "";
  ASSERT_EQ(DlfdNew(gsv, b, &block), 0);
  EXPECT_STREQ(a, b);
  EXPECT_STREQ(DlfdSetCurrent(gsv, b), b);
  // One reference from creation and one from DlfdSetCurrent.
  EXPECT_EQ(DlfdFind(gsv, b, 0)->refs, 2);
  EXPECT_EQ(DlfdDropNamed(gsv, nullptr, "$gone"), kSrkNotLinked);
  EXPECT_EQ(DlfdDropNamed(gsv, nullptr, b), 0);
  // What is left goes at the task end (the heap check would report a leak).
}

// The operations are plain function pointers, so their lambdas cannot capture and count in these
// variables instead.
int g_opened = 0;
int g_freed = 0;

TEST_F(DlfdTest, AccessObjectsOpenAndFreeThroughTheStorageOps) {
  static const DlfdAccessOps ops = {
      [](Gsv*, void** out, const char* table, const void*) {
        if (std::strcmp(table, "bad") == 0) return -2;
        g_opened++;
        *out = &g_opened;
        return 0;
      },
      [](Gsv*, void*) { g_freed++; },
  };
  DlfdSetAccessOps(&ops);
  DlfdCreate block{};
  block.kind = 3;
  block.table = "docs";
  char name[8] = "$t";
  ASSERT_EQ(DlfdNew(gsv, name, &block), 0);
  void* access = nullptr;
  EXPECT_EQ(DlfdInfo(gsv, "$t", kDlfdInfoAccess, &access), 0);
  EXPECT_EQ(access, &g_opened);
  // When the open fails, creation must fail too and leave no entry under the name.
  block.table = "bad";
  char other[8] = "$u";
  EXPECT_EQ(DlfdNew(gsv, other, &block), -2);
  EXPECT_EQ(DlfdFind(gsv, "$u", 0), nullptr);
  EXPECT_EQ(DlfdRelease(gsv, "$t"), 0);
  EXPECT_EQ(g_opened, 1);
  EXPECT_EQ(g_freed, 1);
  // The operations are process-wide, so they are taken out again to keep later tests from using
  // these lambdas.
  DlfdSetAccessOps(nullptr);
}

}  // namespace
