/*
 * Drives topic sets through their operation table against database files: creating and reopening
 * them, reusing freed rows, refusing the wrong class, tidying orphans, keeping the name index
 * sorted and copying a system set into a user set. Several tests write a set, close it and open it
 * again, because only a second open shows what reached the file. A node handle joins the slot's
 * base to a row number, so a handle kept across a reopen has to be cut down to its row and joined
 * to the new base. The engine task and the posted messages are shared through the fixture.
 */
#include "fulltext/query/topic_set.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fulltext/query/topic_nodes.h"
#include "fulltext/query/topset_test_util.h"
#include "fulltext/storage/sdb_field.h"

namespace {

class TopicSetTest : public TopsetTask {
 protected:
  TpcNodeId Make(Kb* kb, const char* name, OpCode op = kOpRowOr) {
    TpcNodeId n = 0;
    EXPECT_EQ(kb->ops.NodeCreate(gsv, kb, &n, name, op), 0);
    return n;
  }
  // A null text comes back as an empty string, so a check against "" holds both for a text never
  // set and for one that was cleared.
  std::string Text(TpcNodeId node, int attribute) {
    const char* t = TpcNodeGetText(gsv, node, attribute);
    return t != nullptr ? t : "";
  }
  // The names in name-index order.
  std::vector<std::string> NameOrder(Kb* kb) {
    // Item 5 gives the number of name-index entries, and lookup 3 turns a position below that
    // number into its node. Unnamed nodes have no entry and so do not appear in the list.
    intptr_t count = 0;
    EXPECT_EQ(kb->ops.InfoGet(gsv, kb, 5, &count), 0);
    std::vector<std::string> out;
    for (intptr_t i = 0; i < count; i++) {
      intptr_t node = 0;
      EXPECT_EQ(kb->ops.Resolve(gsv, kb, 3, i, &node), 0);
      out.push_back(Text(static_cast<TpcNodeId>(node), kTpcName));
    }
    return out;
  }
  // Lookup 2 takes the address of the name in its integer argument. Any nonzero result code is
  // turned into handle 0, which the checks read as "not found".
  TpcNodeId Find(Kb* kb, const char* name) {
    intptr_t node = 0;
    return kb->ops.Resolve(gsv, kb, 2, reinterpret_cast<intptr_t>(name), &node) == 0
               ? static_cast<TpcNodeId>(node)
               : 0;
  }
};

TEST_F(TopicSetTest, NewSetKeepsHeaderRowsAndIsReadByAnotherTaskAndProcess) {
  Kb* kb = Open("sys.std", kKbSystemClass | kKbCreate | kKbReadWrite | 0x80);
  ASSERT_NE(kb, nullptr);
  intptr_t rows = 0, links = 0;
  ASSERT_EQ(kb->ops.InfoGet(gsv, kb, 3, &rows), 0);
  ASSERT_EQ(kb->ops.InfoGet(gsv, kb, 4, &links), 0);
  // A new set already counts one row of each kind, because row 0 heads the free chain. The first
  // real node and the first real link therefore get row 1.
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(links, 1);
  const TpcNodeId first = Make(kb, "first");
  EXPECT_EQ(first & kTpcRowMask, 1u);
  const TpcNodeId child = Make(kb, nullptr, kOpRowAnd);
  TpcLinkId link = 0;
  ASSERT_EQ(TpcLinkAdd(gsv, &link, first, child, 0, nullptr), 0);
  EXPECT_EQ(link & kTpcRowMask, 1u);
  ASSERT_EQ(kb->ops.InfoSet(gsv, kb, kKbInfoStampMajor, 7), 0);
  TpcSetClose(gsv, kb);

  // Another task reads what this one wrote, stamps and links included.
  Restart();
  kb = Open("sys.std", kKbSystemClass);
  ASSERT_NE(kb, nullptr);
  const TpcNodeId again = Find(kb, "first");
  ASSERT_NE(again, 0u);
  EXPECT_EQ(TpcNodeGet(gsv, again, kTpcOperator), kOpRowOr);
  // The first-child attribute holds a link handle, not a node; a second read through the link's
  // child attribute reaches the unnamed And node.
  const TpcLinkId l = static_cast<TpcLinkId>(TpcNodeGet(gsv, again, kTpcFirstChild));
  EXPECT_EQ(TpcNodeGet(gsv, TpcNodeGet(gsv, l, kTpcLinkChild), kTpcOperator), kOpRowAnd);
  // The link was added with 0 and null as its last arguments and reads back weight 127, the one
  // weight TopicShow leaves unprinted.
  EXPECT_EQ(TpcNodeGet(gsv, l, kTpcLinkWeight), 127);
  intptr_t major = 0;
  ASSERT_EQ(kb->ops.InfoGet(gsv, kb, kKbInfoStampMajor, &major), 0);
  EXPECT_EQ(major, 7);
  // A set opened to read refuses writes through the storage layer.
  EXPECT_NE(kb->ops.SetText(gsv, kb, again, kTpcName, "x", 2), 0);
  TpcSetClose(gsv, kb);

  // And so does another process.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // A failed check in the child would not reach the parent's test run, so the child reports by
  // exit code: 10 start, 11 search path, 12 open, 13 name not found. Each step runs only while the
  // code is 0, which keeps the first failure. _exit skips the exit handlers and buffered output
  // inherited from the parent.
  if (pid == 0) {
    Gsv* task = nullptr;
    EngOptions options{};
    options.home = home.c_str();
    int code = ENG_start(&task, nullptr, nullptr, 0, &options) == 0 ? 0 : 10;
    if (code == 0 && IO_setsearchpath(task, KRO_SOURCE_DIR "/fulltext/query/data", nullptr) != 0) code = 11;
    Kb* other = nullptr;
    if (code == 0 && TpcSetNew(task, &other, Path("sys.std").c_str(), kKbSystemClass, 0) != 0) code = 12;
    intptr_t node = 0;
    if (code == 0 && other->ops.Resolve(task, other, 2, reinterpret_cast<intptr_t>("first"), &node) != 0)
      code = 13;
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The exit code has a meaning only after a normal exit; a child ended by a signal must fail here
  // first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(TopicSetTest, DeletedRowIsReusedWithoutItsOldTexts) {
  Kb* kb = Open("u.utd", kKbUserClass | kKbCreate | kKbReadWrite | 0x80);
  ASSERT_NE(kb, nullptr);
  const TpcNodeId old = Make(kb, "old", kOpRowWord);
  ASSERT_EQ(kb->ops.SetText(gsv, kb, old, kTpcText, "word", 5), 0);
  ASSERT_EQ(kb->ops.SetText(gsv, kb, old, 19, "a note", 7), 0);
  const TpcNodeId keep = Make(kb, "keep");
  ASSERT_EQ(TpcNodeFree(gsv, old, 1), 0);
  EXPECT_EQ(Find(kb, "old"), 0u);
  // Bit 1 of the flags marks a freed row; the handle still reads it although the name lookup no
  // longer finds it.
  EXPECT_EQ(TpcNodeGet(gsv, old, kTpcFlags) & 1, 1);

  // The freed row is next in the chain, so the new node gets the very same handle. Any text left
  // in the row would now show up as the new node's own.
  const TpcNodeId fresh = Make(kb, nullptr);
  EXPECT_EQ(fresh, old);
  EXPECT_EQ(TpcNodeGet(gsv, fresh, kTpcFlags), 0);
  for (int a : {kTpcName, kTpcText, 19, 20, 21}) EXPECT_EQ(Text(fresh, a), "") << a;
  intptr_t found = 0;
  // A result of -2 would mean that the lookup itself failed. A plain miss is accepted, and the
  // count of 0 below shows that the entry is gone.
  EXPECT_NE(kb->ops.FindText(gsv, kb, "word", reinterpret_cast<int32_t*>(&found)), -2);
  intptr_t count = 0;
  ASSERT_EQ(kb->ops.InfoGet(gsv, kb, 8, &count), 0);
  EXPECT_EQ(count, 0);  // the old word left the text index
  EXPECT_EQ(Find(kb, "keep"), keep);

  // A damaged chain head naming a node in use is not followed.
  ASSERT_EQ(kb->ops.SetValue(gsv, kb, kb->slot.handle_base, kTpcFirstParent, static_cast<int32_t>(keep)), 0);
  const TpcNodeId appended = Make(kb, "appended");
  EXPECT_NE(appended, keep);
  EXPECT_EQ(Find(kb, "keep"), keep);

  // A freed link row is taken again too.
  TpcLinkId a = 0, b = 0;
  ASSERT_EQ(TpcLinkAdd(gsv, &a, keep, fresh, 0, nullptr), 0);
  ASSERT_EQ(TpcLinkRemove(gsv, a), 0);
  ASSERT_EQ(TpcLinkAdd(gsv, &b, keep, fresh, 0, nullptr), 0);
  EXPECT_EQ(a, b);
  TpcSetClose(gsv, kb);
}

TEST_F(TopicSetTest, OpeningAsTheOtherClassIsRefused) {
  struct Case {
    const char* file;
    uint32_t create;
    uint32_t open;
    int number;
  };
  const Case cases[] = {
      {"s.std", kKbSystemClass, kKbUserClass | kKbReadWrite | 0x80, kMsgTopsetNotUser},
      {"u.utd", kKbUserClass, kKbSystemClass, kMsgTopsetNotSystem},
  };
  for (const Case& c : cases) {
    Kb* kb = Open(c.file, c.create | kKbCreate | kKbReadWrite | 0x80);
    ASSERT_NE(kb, nullptr);
    TpcSetClose(gsv, kb);
    // Emptied so that the messages checked below come from the refused open and not from creating
    // the file.
    msgs.clear();
    Kb* other = nullptr;
    // With report set to 1 two messages are expected: the one naming the class mismatch and the
    // general open failure.
    EXPECT_EQ(TpcSetNew(gsv, &other, Path(c.file).c_str(), c.open, 1), -2);
    EXPECT_EQ(other, nullptr);
    EXPECT_TRUE(Posted(c.number)) << c.file;
    EXPECT_TRUE(Posted(kMsgTopsetOpen)) << c.file;
  }
  // A file that is no topic set at all.
  WriteFile("junk.std", "not a table");
  Kb* kb = nullptr;
  EXPECT_EQ(TpcSetNew(gsv, &kb, Path("junk.std").c_str(), kKbSystemClass, 0), -2);
  EXPECT_EQ(kb, nullptr);
}

TEST_F(TopicSetTest, WritableOpenRemovesOrphanUnnamedNodes) {
  Kb* kb = Open("u.utd", kKbUserClass | kKbCreate | kKbReadWrite | 0x80);
  ASSERT_NE(kb, nullptr);
  const TpcNodeId named = Make(kb, "named");
  const TpcNodeId kept = Make(kb, nullptr);
  const TpcNodeId orphan = Make(kb, nullptr);
  const TpcNodeId below = Make(kb, nullptr, kOpRowAnd);
  TpcLinkId l = 0;
  // Two pairs are built, `named` over `kept` and `orphan` over `below`. Only `orphan` is both
  // unnamed and without a parent; `below` has a parent but must go with it, while `kept` is held
  // by a named one.
  ASSERT_EQ(TpcLinkAdd(gsv, &l, named, kept, 0, nullptr), 0);
  ASSERT_EQ(TpcLinkAdd(gsv, &l, orphan, below, 0, nullptr), 0);
  TpcSetClose(gsv, kb);

  // Reading leaves the set alone.
  kb = Open("u.utd", kKbUserClass);
  ASSERT_NE(kb, nullptr);
  const uint32_t row_orphan = orphan & kTpcRowMask, row_below = below & kTpcRowMask;
  // Takes a row, not a handle, because the old handles carry the base of a closed slot. `kb` is
  // captured by reference, so the same lambda follows the set through the next open.
  auto Flags = [&](uint32_t row) { return TpcNodeGet(gsv, kb->slot.handle_base | row, kTpcFlags) & 1; };
  EXPECT_EQ(Flags(row_orphan), 0);
  TpcSetClose(gsv, kb);

  kb = Open("u.utd", kKbUserClass | kKbReadWrite | 0x80);
  ASSERT_NE(kb, nullptr);
  EXPECT_EQ(Flags(row_orphan), 1);
  EXPECT_EQ(Flags(row_below), 1);
  EXPECT_EQ(Flags(named & kTpcRowMask), 0);
  EXPECT_EQ(Flags(kept & kTpcRowMask), 0);
  EXPECT_EQ(TpcParentCount(gsv, kb->slot.handle_base | (kept & kTpcRowMask)), 1);
  TpcSetClose(gsv, kb);
}

TEST_F(TopicSetTest, RenamesKeepTheNameIndexSorted) {
  Kb* kb = Open("u.utd", kKbUserClass | kKbCreate | kKbReadWrite | 0x80);
  ASSERT_NE(kb, nullptr);
  std::vector<TpcNodeId> nodes;
  for (const char* n : {"delta", "alpha", "charlie", "bravo"}) nodes.push_back(Make(kb, n));
  EXPECT_EQ(NameOrder(kb), (std::vector<std::string>{"alpha", "bravo", "charlie", "delta"}));
  // The length counts the closing zero, so "echo" is passed as 5 bytes. A null text with length 0
  // clears the name.
  ASSERT_EQ(kb->ops.SetText(gsv, kb, nodes[1], kTpcName, "echo", 5), 0);   // alpha -> echo
  ASSERT_EQ(kb->ops.SetText(gsv, kb, nodes[2], kTpcName, nullptr, 0), 0);  // charlie cleared
  EXPECT_EQ(NameOrder(kb), (std::vector<std::string>{"bravo", "delta", "echo"}));
  EXPECT_EQ(Find(kb, "echo"), nodes[1]);
  EXPECT_EQ(Find(kb, "charlie"), 0u);
  EXPECT_EQ(Find(kb, "alpha"), 0u);
  intptr_t position = 0;
  // Lookup 1 goes from node to position: delta stands between bravo (0) and echo (2), hence 1. For
  // a node without an index entry the result code itself is 1.
  EXPECT_EQ(kb->ops.Resolve(gsv, kb, 1, static_cast<intptr_t>(nodes[0]), &position), 0);
  EXPECT_EQ(position, 1);
  EXPECT_EQ(kb->ops.Resolve(gsv, kb, 1, static_cast<intptr_t>(nodes[2]), &position), 1);
  // With the switch set, names are written without their index.
  ASSERT_EQ(kb->ops.InfoSet(gsv, kb, 9, 1), 0);
  // The index still reads bravo, delta, echo after this, so cutting it to one entry below leaves
  // just bravo.
  ASSERT_EQ(kb->ops.SetText(gsv, kb, nodes[2], kTpcName, "zulu", 5), 0);
  EXPECT_EQ(Find(kb, "zulu"), 0u);
  ASSERT_EQ(kb->ops.InfoSet(gsv, kb, 9, 0), 0);
  // Item 5 cuts the index.
  ASSERT_EQ(kb->ops.InfoSet(gsv, kb, 5, 1), 0);
  EXPECT_EQ(NameOrder(kb), (std::vector<std::string>{"bravo"}));
  TpcSetClose(gsv, kb);
}

TEST_F(TopicSetTest, NameIndexStaysSortedThroughRenamesDeletesAndReuse) {
  // Renames, clears, deletions and reused rows in one writable set; the index
  // must agree with the names on disk, as a fresh read-only open sees them.
  Kb* kb = Open("churn.std", kKbSystemClass | kKbCreate | kKbReadWrite | 0x80);
  ASSERT_NE(kb, nullptr);
  std::map<TpcNodeId, std::string> live;
  uint32_t seed = 58;
  // A fixed seed makes every run repeat the same steps; unsigned arithmetic wraps at 32 bits by
  // definition. The low 8 bits are dropped because they repeat with a short period in such a
  // generator. From 58 the state becomes 3874354411, which shifted gives 15134196 and so a first
  // pick of 196.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 1000; };
  for (int step = 0; step < 300; step++) {
    const uint32_t pick = next();
    const std::string name = "n" + std::to_string(next());
    // Picks 0 to 449 create, 450 to 749 rename or clear, and 750 to 999 delete. An empty map
    // forces a create, since the other branches take a remainder by its size.
    if (live.empty() || pick < 450) {
      const TpcNodeId n = Make(kb, name.c_str());
      live[n] = name;
    } else if (pick < 750) {
      auto it = std::next(live.begin(), static_cast<long>(pick % live.size()));
      // The same pick also chooses the victim and whether to clear: 600 with 7 live nodes takes
      // the one at index 5 and, being a multiple of 5, clears its name.
      const bool clear = pick % 5 == 0;
      ASSERT_EQ(kb->ops.SetText(gsv, kb, it->first, kTpcName, clear ? nullptr : name.c_str(),
                                clear ? 0 : static_cast<int32_t>(name.size() + 1)),
                0);
      it->second = clear ? "" : name;
    } else {
      auto it = std::next(live.begin(), static_cast<long>(pick % live.size()));
      ASSERT_EQ(kb->ops.NodeRelease(gsv, kb, it->first), 0);
      live.erase(it);
    }
  }
  std::vector<std::string> expected;
  for (const auto& [node, name] : live) {
    if (!name.empty()) expected.push_back(name);
  }
  // Names compare as bytes, so "n10" comes before "n2". Two nodes may draw the same name, and both
  // copies stay in the list.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(NameOrder(kb), expected);
  TpcSetClose(gsv, kb);
  kb = Open("churn.std", kKbSystemClass);
  ASSERT_NE(kb, nullptr);
  EXPECT_EQ(NameOrder(kb), expected);
  for (const auto& [node, name] : live) {
    if (!name.empty()) {
      // Compares the name of the node found rather than its handle: the base may differ after the
      // reopen, and a duplicated name may lead to either node.
      EXPECT_EQ(Text(Find(kb, name.c_str()), kTpcName), name);
    }
  }
  TpcSetClose(gsv, kb);
}

TEST_F(TopicSetTest, EmptySetReadsEmptyAndRefusesWrites) {
  Kb* kb = nullptr;
  ASSERT_EQ(TpcSetNew(gsv, &kb, nullptr, kKbUserClass | 0x80, 0), 0);
  // Starts nonzero so that the check for 0 proves the refused create cleared it.
  TpcNodeId n = 1;
  EXPECT_NE(kb->ops.NodeCreate(gsv, kb, &n, "x", 1), 0);
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(Posted(kMsgTopsetNoDatabase));
  EXPECT_EQ(TpcNodeGet(gsv, kb->slot.handle_base | 1, kTpcOperator), 0);
  EXPECT_EQ(TpcSetTable(gsv, kb), nullptr);
  TpcSetClose(gsv, kb);
  // No class at all is the caller's fault, reported and survived.
  msgs.clear();
  EXPECT_EQ(TpcSetNew(gsv, &kb, nullptr, 0x80, 0), -2);
  EXPECT_FALSE(msgs.empty());
}

TEST_F(TopicSetTest, UserSetMadeFromTheSystemSet) {
  Kb* sys = Open("sys.std", kKbSystemClass | kKbCreate | kKbReadWrite | 0x80);
  ASSERT_NE(sys, nullptr);
  Make(sys, "shipped");
  // A nonzero value, so that the 0 read from the user set shows the counter was reset and not just
  // copied.
  ASSERT_EQ(sys->ops.InfoSet(gsv, sys, kKbInfoMaxIid, 40), 0);
  Kb* user = nullptr;
  ASSERT_EQ(TpcSetMakeUser(gsv, &user, sys, Path("mine.utd").c_str()), 0);
  EXPECT_EQ(user->flags & (kKbSystemClass | kKbUserClass), static_cast<uint32_t>(kKbUserClass));
  EXPECT_NE(Find(user, "shipped"), 0u);
  intptr_t iid = 0;
  ASSERT_EQ(user->ops.InfoGet(gsv, user, kKbInfoMaxIid, &iid), 0);
  EXPECT_EQ(iid, 0);
  char backup[kPathMax];
  // Item 7 writes a path into a buffer whose address is handed in through the value argument. For
  // "mine.utd" the path ends in "mine.ubk".
  intptr_t out = reinterpret_cast<intptr_t>(backup);
  ASSERT_EQ(user->ops.InfoGet(gsv, user, 7, &out), 0);
  EXPECT_EQ(std::string(backup), Path("mine.ubk"));
  TpcSetClose(gsv, user);
  TpcSetClose(gsv, sys);
  // The copy now opens as a user set and no longer as a system set.
  user = Open("mine.utd", kKbUserClass);
  ASSERT_NE(user, nullptr);
  TpcSetClose(gsv, user);
  Kb* wrong = nullptr;
  EXPECT_EQ(TpcSetNew(gsv, &wrong, Path("mine.utd").c_str(), kKbSystemClass, 0), -2);
  // A target that cannot be written leaves nothing behind.
  sys = Open("sys.std", kKbSystemClass);
  // The parent directory does not exist, so the copy itself fails before any set could be opened.
  EXPECT_EQ(TpcSetMakeUser(gsv, &user, sys, Path("no/such/dir/x.utd").c_str()), -2);
  EXPECT_FALSE(std::filesystem::exists(Path("no/such/dir/x.utd")));
  TpcSetClose(gsv, sys);
}

}  // namespace
