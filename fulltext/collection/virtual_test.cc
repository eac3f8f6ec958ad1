// Virtual collections over real collections, and the range-set shorthands.
#include "fulltext/collection/virtual.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fulltext/collection/coll_open.h"
#include "fulltext/collection/work_test_util.h"
#include "fulltext/storage/number_map.h"

namespace {

// Checks virtual collections against real ones on disk. The fixture creates five plain
// collections, tests write definition files that name them, open these through CollOpen and
// compare the members, the posted messages and what is still open after release. Messages gather
// in a list shared within a test, so a test clears it before a step whose own messages matter. The
// last test needs no definitions and covers the range sets and name lists.
class VirtualTest : public WorkTest {
 protected:
  void SetUp() override {
    WorkTest::SetUp();
    for (const char* name : {"c1", "c2", "c3", "c4", "c5"}) {
      Coll* made = nullptr;
      const std::string path = Path(name);
      CollOpenRecord record{};
      record.path = path.c_str();
      record.mode = kCollModeCreate;
      ASSERT_EQ(CollOpen(nullptr, root, &made, &record, nullptr, 1), 0);
      // Released at once, so that tests find the collections on disk but not already open.
      ASSERT_EQ(CollRelease(made), 0);
    }
  }
  // A definition file of (name, path or "", host or "") nodes.
  void Define(const std::string& file, const std::vector<std::vector<std::string>>& nodes,
              const std::string& title = "") {
    std::string text = "$control: 1\nvirtual-collection: \"" + title + "\"\n{\n";
    for (const auto& n : nodes) {
      text += "  node: \"" + n[0] + "\"\n";
      // A node given only a name gets no braces at all, which is the case for a member with
      // neither path nor host.
      if (n.size() > 1) {
        text += "  {\n";
        if (!n[1].empty()) text += "    collection-path: \"" + n[1] + "\"\n";
        if (n.size() > 2 && !n[2].empty()) text += "    host-name: \"" + n[2] + "\"\n";
        text += "  }\n";
      }
    }
    WriteFile(file, text + "}\n");
  }
  // The leading "@" asks for a virtual collection. A failure prints the log, and the result is
  // null when the open gives none.
  Coll* OpenVirtual(const std::string& path, int expect = 0) {
    Coll* v = nullptr;
    const std::string p = "@" + Path(path);
    CollOpenRecord record{};
    record.path = p.c_str();
    record.mode = kCollModeOpen;
    EXPECT_EQ(CollOpen(nullptr, root, &v, &record, nullptr, 0), expect) << Log();
    return v;
  }
  std::vector<std::string> Flat(Coll* v) {
    int n = 0;
    VirtualFlatten(gsv, v, nullptr, &n);
    // The spare element keeps data() usable when there are no members, as an empty vector may
    // return null.
    std::vector<Coll*> out(static_cast<size_t>(n) + 1);
    VirtualFlatten(gsv, v, out.data(), &n);
    std::vector<std::string> names;
    for (int i = 0; i < n; i++) names.push_back(out[i]->name);
    return names;
  }
  bool Posted(int number) {
    for (auto& m : msgs) {
      if (m.number == number) return true;
    }
    return false;
  }
};

// The definition sub.clm sits in the middle of top.clm, so its three members must appear between
// "one" and "two" and not at the end.
TEST_F(VirtualTest, NestedMembersFlattenInDefinitionOrder) {
  Define("sub.clm", {{"three", "c3"}, {"four", "c4"}, {"five", "c5"}});
  Define("top.clm", {{"one", "c1"}, {"sub", "@sub.clm"}, {"two", "c2"}}, "Top");
  Coll* v = OpenVirtual("top.clm");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->eng.state, kCollVirtual);
  EXPECT_STREQ(v->name, "Top");
  EXPECT_EQ(v->member_count, 3);
  EXPECT_EQ(v->member_total, 3 + 3);  // the nested definition counts its members plus 1
  EXPECT_EQ(Flat(v), (std::vector<std::string>{"one", "three", "four", "five", "two"}));
  // The tree: depth 1 lists the direct members, depth 2 all of them, the
  // children after their parents.
  VirtualInfo info{};
  ASSERT_EQ(VirtualTree(gsv, v, 1, &info), 0);
  ASSERT_EQ(info.member_count, 3);
  EXPECT_STREQ(info.members[1]->name, "sub");
  // Depth 1 stops above the nested members, although the collection does have them.
  EXPECT_EQ(info.members[1]->members, nullptr);
  VirtualTreeFree(gsv, &info);
  ASSERT_EQ(VirtualTree(gsv, v, 2, &info), 0);
  ASSERT_EQ(info.members[1]->member_count, 3);
  EXPECT_STREQ(info.members[1]->members[2]->name, "five");
  // The direct members fill slots 0 to 2, so the first nested run starts at 3.
  EXPECT_EQ(info.members[1]->members, info.members + 3);
  VirtualTreeFree(gsv, &info);
  // Releasing the virtual collection releases the members it opened.
  ASSERT_EQ(CollRelease(v), 0);
  // A single entry is left in the open list, so the nested definition and its members are gone
  // too.
  EXPECT_EQ(root->open_collections, &c->eng);
  EXPECT_EQ(c->next_open, nullptr);
}

// The four nodes fail or fall through in different ways, and the open still succeeds with the one
// member that remains.
TEST_F(VirtualTest, FailingNodesAreDroppedNotFatal) {
  const std::string open_path = Path("c1");
  Define("bad.clm", {{"remote", "", "host.example"},  // remote members are not served
                     {"gone", "missing"},             // no collection there
                     {"wrongname", open_path},        // open under another name
                     {"nothing"}});                   // neither: an empty nested member
  // c1 open under its own name first.
  Coll* one = nullptr;
  CollOpenRecord record{};
  record.path = open_path.c_str();
  record.mode = kCollModeOpen;
  ASSERT_EQ(CollOpen(nullptr, root, &one, &record, nullptr, 0), 0);
  // Drops the messages from opening c1, so those checked below come from the virtual open.
  msgs.clear();
  Coll* v = OpenVirtual("bad.clm");
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(Posted(kMsgVirtualRemote));
  EXPECT_TRUE(Posted(kMsgVirtualMemberFailed));
  EXPECT_TRUE(Posted(kMsgVirtualNameClash));
  ASSERT_EQ(v->member_count, 1);
  EXPECT_EQ(v->members[0]->eng.state, kCollVirtual);
  // The name matches no open collection, so an empty nested collection is made for it and kept as
  // a member.
  EXPECT_EQ(v->members[0]->member_count, 0);
  EXPECT_EQ(Flat(v).size(), 0u);
  ASSERT_EQ(CollRelease(v), 0);
  // The collection the application opened stays open.
  EXPECT_EQ(CollRelease(one), 0);
  // A missing definition fails the open.
  msgs.clear();
  EXPECT_EQ(OpenVirtual("none.clm", -2), nullptr);
  EXPECT_TRUE(Posted(kMsgVirtualMissing));
}

// Covers a direct loop and one through a second definition. While b.clm loads inside a.clm, both
// are in progress, so its nodes "a" and "self" are dropped and "two" stays.
TEST_F(VirtualTest, SelfIncludingDefinitionsDropTheLoopingMember) {
  Define("a.clm", {{"one", "c1"}, {"b", "@b.clm"}});
  Define("b.clm", {{"two", "c2"}, {"a", "@a.clm"}, {"self", "@b.clm"}});
  Define("self.clm", {{"me", "@self.clm"}, {"three", "c3"}});
  Coll* a = OpenVirtual("a.clm");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(Flat(a), (std::vector<std::string>{"one", "two"}));
  // A looping member is reported under the same message number as a remote one.
  EXPECT_TRUE(Posted(kMsgVirtualRemote));
  Coll* s = OpenVirtual("self.clm");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Flat(s), (std::vector<std::string>{"three"}));
  EXPECT_EQ(CollRelease(s), 0);
  EXPECT_EQ(CollRelease(a), 0);
}

TEST_F(VirtualTest, IdSetsAndEmptyNameLists) {
  Nmap* set = nullptr;
  ASSERT_EQ(IdSetNew(gsv, &set), 0);
  ASSERT_EQ(IdSetAdd(gsv, set, 20, 5), 0);
  ASSERT_EQ(IdSetAdd(gsv, set, 25, 5), 0);  // touching ranges join
  uint32_t advance = 0, rest = 0;
  // The joined range ends at 29, so 10 of the 15 are passed and 5 are left.
  EXPECT_EQ(IdSetStep(gsv, set, 20, 15, &advance, &rest), 0);
  EXPECT_EQ(advance, 10u);
  EXPECT_EQ(rest, 5u);
  EXPECT_EQ(IdSetStep(gsv, set, 20, 10, &advance, &rest), 1);
  ASSERT_EQ(IdSetRemove(gsv, set, 20, 10), 0);
  // With the range removed the position cannot move, and the whole count is left, which gives 0
  // and not 1.
  EXPECT_EQ(IdSetStep(gsv, set, 20, 10, &advance, &rest), 0);
  EXPECT_EQ(advance, 0u);
  IdSetFree(gsv, set);
  IdSetFree(gsv, nullptr);

  const CollNameRecord empty[] = {{"", 0, {}}, {nullptr, 0, {}}};
  // Each of these differs from the empty list in one respect: a flag, a name, a second entry, or
  // no first entry.
  const CollNameRecord flagged[] = {{"", 2, {}}, {nullptr, 0, {}}};
  const CollNameRecord named[] = {{"x", 0, {}}, {nullptr, 0, {}}};
  const CollNameRecord two[] = {{"", 0, {}}, {"y", 0, {}}, {nullptr, 0, {}}};
  const CollNameRecord null_name[] = {{nullptr, 0, {}}};
  EXPECT_EQ(CollNameIsEmpty(empty), 1);
  EXPECT_EQ(CollNameIsEmpty(flagged), 0);
  EXPECT_EQ(CollNameIsEmpty(named), 0);
  EXPECT_EQ(CollNameIsEmpty(two), 0);
  EXPECT_EQ(CollNameIsEmpty(null_name), 0);
  EXPECT_EQ(CollNameIsEmpty(nullptr), 0);
}

}  // namespace
