/*
 * Exercises the range tree through its public calls on a live task. A fixture owns one tree, and
 * small helpers write, delete and walk it, reducing its contents to {key, end} pairs that compare
 * directly with the expected runs. Logging callbacks turn payload traffic into text lines through
 * a global log, so tests can pin the exact offsets and order of merges, splits and reads. Two
 * longer tests drive pseudo-random writes and deletes against a plain model, one comparing
 * membership, the other the payload held for each number.
 */
#include "fulltext/storage/avl_tree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fulltext/runtime/out_writer.h"
#include "fulltext/runtime/test_task.h"
#include "fulltext/storage/storage_defs.h"

namespace {

using Runs = std::vector<std::pair<uint32_t, uint32_t>>;  // {key, end}

// A test payload: the number each run's first element stands for, so that
// payload moves can be followed. A range's payload is the caller's text label.
struct Tag {
  uint32_t origin;  // the first number the payload came from
};
// AvlRange is 8 bytes, aligned to 8, so the tag sits directly behind the head, exactly where
// AvlData() looks for the payload.
struct TagRange {
  AvlRange head;
  Tag tag;
};

struct CallLog {
  std::vector<std::string> lines;
};
// The callbacks' signatures leave no room for a log, hence a global. While it is null they succeed
// silently, which lets a test build its tree first and record only the step it is about.
CallLog* g_log = nullptr;

// Logs "split key offset count", with the key the run has at the moment of the call.
int LogSplit(Gsv*, AvlRange* run, uint32_t offset, uint32_t count) {
  if (g_log != nullptr) {
    g_log->lines.push_back("split " + std::to_string(run->key) + " " + std::to_string(offset) + " " +
                           std::to_string(count));
  }
  return 0;
}
// Logs "merge source+offset -> destination+offset xcount"; "12+0 -> 10+2 x1" puts the payload of
// number 12 into the third place of the run at 10.
int LogMerge(Gsv*, AvlRange* source, AvlRange* dest, int, uint32_t so, uint32_t dof, uint32_t count) {
  if (g_log != nullptr) {
    g_log->lines.push_back("merge " + std::to_string(source->key) + "+" + std::to_string(so) + " -> " +
                           std::to_string(dest->key) + "+" + std::to_string(dof) + " x" +
                           std::to_string(count));
  }
  return 0;
}
// A null run marks a gap and is never dereferenced here; the three numbers are range offset, run
// offset and length.
int LogRead(Gsv*, AvlRange*, AvlRange* run, uint32_t ro, uint32_t rno, uint32_t length) {
  if (g_log != nullptr) {
    g_log->lines.push_back(std::string(run == nullptr ? "gap " : "run ") + std::to_string(ro) + " " +
                           std::to_string(rno) + " " + std::to_string(length));
  }
  return 0;
}

class AvlTest : public TaskTest {
 protected:
  // The global pointer is dropped first because it may point at this fixture's own log. The tree
  // goes before the base class tears down, as freeing it still takes the task.
  void TearDown() override {
    g_log = nullptr;
    AvlFree(gsv, tree);
    TaskTest::TearDown();
  }
  // Frees the previous tree first, so one test can go through several run limits. A test that
  // never got this far still tears down well, since AvlFree accepts null.
  void Make(uint32_t max_run, const AvlCallbacks& cb = {}) {
    AvlFree(gsv, tree);
    ASSERT_EQ(AvlNew(gsv, &tree, 7, max_run, sizeof(Tag), cb), 0);
  }
  int Write(uint32_t key, uint32_t count) {
    TagRange r{{key, count}, {key}};
    return AvlWrite(gsv, tree, &r.head, kAvlTreeKind);
  }
  int Delete(uint32_t key, uint32_t count) {
    AvlRange r{key, count};
    return AvlDelete(gsv, tree, &r);
  }
  // Ends are exclusive: key 10 with count 5 gives {10, 15}. The walk moves the tree's current
  // node, so it must not be called in the middle of another walk.
  Runs Walk() {
    Runs runs;
    for (AvlRange* r = AvlFirst(gsv, tree); r != nullptr; r = AvlNext(gsv, tree)) {
      runs.emplace_back(r->key, r->key + r->count);
    }
    return runs;
  }
  AvlHead* tree = nullptr;
  CallLog log;
};

// Two runs of five make ten numbers: a limit of 8 keeps them apart, while a limit of 10 is met
// exactly and still joins.
TEST_F(AvlTest, TouchingRunsJoinByMaximumRun) {
  struct Case {
    uint32_t max_run;
    Runs want;
  } cases[] = {{kAvlRunAlways, {{10, 20}}},
               {kAvlRunNever, {{10, 15}, {15, 20}}},
               {8, {{10, 15}, {15, 20}}},
               {10, {{10, 20}}}};
  for (const Case& c : cases) {
    Make(c.max_run);
    ASSERT_EQ(Write(10, 5), 0);
    ASSERT_EQ(Write(15, 5), 0);
    EXPECT_EQ(Walk(), c.want) << c.max_run;
    // The same from the other side.
    Make(c.max_run);
    ASSERT_EQ(Write(15, 5), 0);
    ASSERT_EQ(Write(10, 5), 0);
    EXPECT_EQ(Walk(), c.want) << c.max_run;
  }
}

TEST_F(AvlTest, WriteInsideARunOnlyMergesPayload) {
  AvlCallbacks cb;
  cb.merge = LogMerge;
  Make(kAvlRunAlways, cb);
  ASSERT_EQ(Write(10, 10), 0);
  g_log = &log;
  ASSERT_EQ(Write(12, 1), 0);
  EXPECT_EQ(Walk(), (Runs{{10, 20}}));
  EXPECT_EQ(log.lines, (std::vector<std::string>{"merge 12+0 -> 10+2 x1"}));
}

// Writing 5..24 meets 1..7, 10..11 and 20..29. The result keeps 1..4 (four numbers), takes twenty
// new ones, then 25..29 from offset 5 of the old run. The run at 10 is covered whole and
// contributes nothing. kAvlRunNever does not prevent this: it holds back touching runs, not
// overlapped ones.
TEST_F(AvlTest, WriteAcrossRunsKeepsTheirOuterParts) {
  AvlCallbacks cb;
  cb.merge = LogMerge;
  Make(kAvlRunNever, cb);
  ASSERT_EQ(Write(1, 7), 0);
  ASSERT_EQ(Write(10, 2), 0);
  ASSERT_EQ(Write(20, 10), 0);
  ASSERT_EQ(Write(40, 2), 0);
  g_log = &log;
  ASSERT_EQ(Write(5, 20), 0);
  EXPECT_EQ(Walk(), (Runs{{1, 30}, {40, 42}}));
  EXPECT_EQ(log.lines, (std::vector<std::string>{"merge 1+0 -> 1+0 x4", "merge 5+0 -> 1+4 x20",
                                                 "merge 20+5 -> 1+24 x5"}));
  EXPECT_EQ(AvlCheck(gsv, tree, "test"), 0);
}

TEST_F(AvlTest, DeleteTrimsSplitsAndRemoves) {
  AvlCallbacks cb;
  cb.split = LogSplit;
  cb.merge = LogMerge;
  Make(kAvlRunAlways, cb);
  ASSERT_EQ(Write(10, 10), 0);
  g_log = &log;
  // Removing 13..14 from 10..19 first copies 15..19 (old offset 5) into a new run, then cuts seven
  // numbers at offset 3 from the old one. The order matters: cutting first would lose the tail's
  // payload.
  ASSERT_EQ(Delete(13, 2), 0);
  EXPECT_EQ(Walk(), (Runs{{10, 13}, {15, 20}}));
  EXPECT_EQ(log.lines, (std::vector<std::string>{"merge 10+5 -> 15+0 x5", "split 10 3 7"}));
  // Deleting numbers that are not held is a success and changes nothing.
  ASSERT_EQ(Delete(0, 5), 0);
  EXPECT_EQ(Walk(), (Runs{{10, 13}, {15, 20}}));
  ASSERT_EQ(Delete(12, 5), 0);  // cut a tail and a head
  EXPECT_EQ(Walk(), (Runs{{10, 12}, {17, 20}}));
  ASSERT_EQ(Delete(10, 10), 0);
  EXPECT_EQ(Walk(), Runs{});
  EXPECT_EQ(Write(5, 0), -2);
  EXPECT_EQ(Delete(5, 0), -2);
  EXPECT_EQ(Write(0xFFFFFFF0, 0x10), -2);  // would pass the last number
  EXPECT_EQ(Walk(), Runs{});
}

TEST_F(AvlTest, FindByDirection) {
  Make(kAvlRunNever);
  Write(1, 2);
  Write(10, 2);
  EXPECT_EQ(AvlFind(gsv, tree, 9, -1)->key, 1u);
  EXPECT_EQ(AvlFind(gsv, tree, 9, 1)->key, 10u);
  EXPECT_EQ(AvlFind(gsv, tree, 9, 0), nullptr);
  EXPECT_EQ(AvlNext(gsv, tree), nullptr);  // no current node after a miss
  EXPECT_EQ(AvlFind(gsv, tree, 11, 0)->key, 10u);
  // The last run is 10..11, so 12 is just past its exclusive end and nothing follows it.
  EXPECT_EQ(AvlFind(gsv, tree, 12, 1), nullptr);
  EXPECT_EQ(AvlFind(gsv, tree, 0, -1), nullptr);
}

TEST_F(AvlTest, ReadReportsRunsAndGapsInOrder) {
  AvlCallbacks cb;
  cb.read = LogRead;
  Make(kAvlRunNever, cb);
  Write(5, 5);
  Write(20, 5);
  g_log = &log;
  AvlRange range{0, 30};
  ASSERT_EQ(AvlRead(gsv, tree, &range), 0);
  // Range offsets count from the range's key, here 0. A gap reports run offset 0.
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{"gap 0 0 5", "run 5 0 5", "gap 10 0 10", "run 20 0 5", "gap 25 0 5"}));
  log.lines.clear();
  // The range 7..26 starts at offset 2 of the run 5..9, which leaves 7, 8 and 9 to read.
  AvlRange first{7, 20};
  ASSERT_EQ(AvlReadFirst(gsv, tree, &first, false), 0);
  EXPECT_EQ(first.count, 3u);  // cut to the length read
  // Skipping from 12 to 20 uses up eight of the ten numbers, leaving 20 and 21. The logged range
  // offset is 0 because it counts from the moved key.
  AvlRange skip{12, 10};
  ASSERT_EQ(AvlReadFirst(gsv, tree, &skip, true), 0);
  EXPECT_EQ(skip.key, 20u);
  EXPECT_EQ(skip.count, 2u);
  // 12..14 lies wholly in the gap: no run holds 12, and the next one starts at 20, beyond the
  // range. Neither call reaches the callback, so the log stays at two lines.
  AvlRange none{12, 3};
  EXPECT_EQ(AvlReadFirst(gsv, tree, &none, false), -2);
  EXPECT_EQ(AvlReadFirst(gsv, tree, &none, true), -2);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"run 0 2 3", "run 0 0 2"}));
}

TEST_F(AvlTest, CheckCatchesABrokenBalance) {
  Make(kAvlRunNever);
  // Keys two apart with one number each never touch, which gives ten separate nodes.
  for (uint32_t k = 0; k < 20; k += 2) Write(k, 1);
  ASSERT_EQ(AvlCheck(gsv, tree, "ok"), 0);
  // Corrupt a node's balance through its run: the node's balance lies just
  // before its flags and key.
  AvlRange* run = AvlFind(gsv, tree, 6, 0);
  // This depends on the node's private layout: a field added or moved between balance and key
  // changes the distance of 8 bytes.
  auto* balance = reinterpret_cast<int16_t*>(reinterpret_cast<char*>(run) - 8);
  int16_t saved = *balance;
  *balance = static_cast<int16_t>(saved + 1);
  // The failed check dumps the tree on the display: keep it in a file.
  std::string path = ::testing::TempDir() + "avl_check_dump.txt";
  OutWriter* writer = nullptr;
  ASSERT_EQ(IO_openout(gsv, &writer, path.c_str(), 0), 0);
  gsv->display[0] = writer;
  // Emptied so that msgs[0] below is the first message the failing check posts.
  msgs.clear();
  EXPECT_EQ(AvlCheck(gsv, tree, "broken:"), -2);
  // Detached before the writer is closed, so that later output cannot reach a closed writer.
  gsv->display[0] = nullptr;
  OUT_close(gsv, writer);
  std::remove(path.c_str());
  ASSERT_FALSE(msgs.empty());
  EXPECT_EQ(msgs[0].number, kMsgAvlBalance);
  EXPECT_EQ(msgs[0].level, kMsgFatal);
  *balance = saved;
}

TEST_F(AvlTest, DumpPrintsEveryNodeInPreorder) {
  std::string path = ::testing::TempDir() + "avl_dump.txt";
  OutWriter* writer = nullptr;
  ASSERT_EQ(IO_openout(gsv, &writer, path.c_str(), 0), 0);
  gsv->display[0] = writer;
  Make(kAvlRunNever);
  AvlDump(gsv, tree);
  // The counts come out as 3, 2 and 4 for keys 10, 5 and 15. Inserted in this order the tree needs
  // no rotation: 10 stays the root, and pre-order lists 10, 5, 15.
  for (uint32_t k : {10u, 5u, 15u}) Write(k, 1 + k / 5);
  AvlDump(gsv, tree);
  gsv->display[0] = nullptr;
  ASSERT_EQ(OUT_close(gsv, writer), 0);
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "<Empty Tree>");
  // rfind with position 0 tests for a prefix; the match stops at "0x" because node addresses
  // differ from run to run.
  EXPECT_EQ(lines[1].rfind(" :: Key: 10, Range: 3, Node: 0x", 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find(", PL: 0x0, Bal: 0, Flag: 0x0"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2].rfind("    L:: Key: 5, Range: 2, Node: 0x", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3].rfind("    R:: Key: 15, Range: 4, Node: 0x", 0), 0u) << lines[3];
  EXPECT_NE(lines[3].find("Flag: 0x1"), std::string::npos) << lines[3];
  std::remove(path.c_str());
}

bool g_refuse = false;
// -7 is distinct from the tree's own -2, so a test can tell a callback result passed through from
// a failure the tree reports itself.
int MaybeRefuseMerge(Gsv*, AvlRange*, AvlRange*, int, uint32_t, uint32_t, uint32_t) {
  return g_refuse ? -7 : 0;
}

TEST_F(AvlTest, FailedMergeLeavesTheTreeAsItWas) {
  AvlCallbacks cb;
  cb.merge = MaybeRefuseMerge;
  Make(kAvlRunAlways, cb);
  g_refuse = true;
  EXPECT_EQ(Write(10, 5), -7);  // a new leaf whose payload fails goes again
  EXPECT_EQ(Walk(), Runs{});
  g_refuse = false;
  ASSERT_EQ(Write(10, 5), 0);
  ASSERT_EQ(Write(30, 5), 0);
  g_refuse = true;
  // 12..31 reaches into both 10..14 and 30..34, so payload from several sources would have to be
  // merged into one run.
  EXPECT_EQ(Write(12, 20), -2);  // a join that fails changes nothing
  EXPECT_EQ(Write(12, 1), -7);   // inside a run: the callback's own result
  EXPECT_EQ(Write(20, 2), -7);
  g_refuse = false;
  EXPECT_EQ(Walk(), (Runs{{10, 15}, {30, 35}}));
  EXPECT_EQ(AvlCheck(gsv, tree, "after"), 0);
}

// Random writes and deletes against a std::set model, with the tree checked
// after every step.
TEST_F(AvlTest, RandomWritesAndDeletesMatchASetModel) {
  // Bounds the first number only: a write of 60 at 599 reaches 658. The small space makes overlaps
  // and joins frequent.
  constexpr uint32_t kUniverse = 600;
  gsv->debug |= kDebugTreeCheck;  // the tree checks itself on every write and delete
  for (uint32_t max_run : {kAvlRunAlways, kAvlRunNever, 8u}) {
    Make(max_run);
    std::set<uint32_t> model;
    // Fixed seeds make a failing step repeatable. The sum is unsigned and wraps for kAvlRunAlways,
    // giving 12344, so each limit still gets its own sequence.
    std::mt19937 rng(12345 + max_run);
    for (int step = 0; step < 3000; ++step) {
      uint32_t key = rng() % kUniverse;
      // About one step in four draws a length up to 60, the others up to 6, mixing writes that
      // swallow several runs with small edits.
      uint32_t count = 1 + rng() % (rng() % 4 == 0 ? 60 : 6);
      bool write = rng() % 3 != 0;
      if (write) {
        ASSERT_EQ(Write(key, count), 0);
        for (uint32_t k = key; k < key + count; ++k) model.insert(k);
      } else {
        ASSERT_EQ(Delete(key, count), 0);
        for (uint32_t k = key; k < key + count; ++k) model.erase(k);
      }
      ASSERT_EQ(AvlCheck(gsv, tree, "step"), 0) << step;
      Runs runs = Walk();
      std::set<uint32_t> held;
      uint32_t previous_end = 0;
      for (size_t i = 0; i < runs.size(); ++i) {
        ASSERT_LT(runs[i].first, runs[i].second);
        if (i > 0) {
          ASSERT_GE(runs[i].first, previous_end) << "runs overlap at step " << step;
        }
        // Only the unlimited tree must leave a gap between neighbours; under the other limits
        // touching runs are legal.
        if (i > 0 && max_run == kAvlRunAlways) {
          ASSERT_GT(runs[i].first, previous_end) << "touching runs not joined";
        }
        previous_end = runs[i].second;
        // Runs are expanded into single numbers, so the comparison does not depend on where the
        // tree puts its run boundaries.
        for (uint32_t k = runs[i].first; k < runs[i].second; ++k) held.insert(k);
      }
      ASSERT_EQ(held, model) << "step " << step << " max run " << max_run;
    }
  }
  EXPECT_FALSE(Posted(kMsgAvlHeights) || Posted(kMsgAvlBalance) || Posted(kMsgAvlRightFlag) ||
               Posted(kMsgAvlParent));
}

// Payload moves: a tree whose payload records the first number it stands for
// checks that joins and splits hand payload from the right offsets.
struct Owner {
  uint32_t numbers[64];  // the origin of each number of the run (run <= 64)
};
struct OwnerRange {
  AvlRange head;
  Owner owner;
};
// Serves both kinds of source, a caller's OwnerRange and another run of the tree, because each has
// an Owner right behind its AvlRange.
int OwnerMerge(Gsv*, AvlRange* source, AvlRange* dest, int, uint32_t so, uint32_t dof, uint32_t count) {
  auto* s = static_cast<Owner*>(AvlData(source));
  auto* d = static_cast<Owner*>(AvlData(dest));
  std::memmove(d->numbers + dof, s->numbers + so, count * sizeof(uint32_t));
  return 0;
}
// Relies on run->count still being the length before the cut. For "split 3 7" on a run of ten, 10
// - 3 - 7 = 0 numbers move; with an already reduced count the unsigned difference would wrap.
int OwnerSplit(Gsv*, AvlRange* run, uint32_t offset, uint32_t count) {
  auto* p = static_cast<Owner*>(AvlData(run));
  std::memmove(p->numbers + offset, p->numbers + offset + count,
               (run->count - offset - count) * sizeof(uint32_t));
  return 0;
}

TEST_F(AvlTest, PayloadFollowsItsNumbersThroughJoinsAndSplits) {
  AvlCallbacks cb;
  cb.merge = OwnerMerge;
  cb.split = OwnerSplit;
  AvlFree(gsv, tree);
  ASSERT_EQ(AvlNew(gsv, &tree, 1, 64, sizeof(Owner), cb), 0);
  // Keys stop at 179 and lengths at 8, so the highest number touched is 186, within the 200
  // entries.
  std::vector<uint32_t> model(200, 0);  // 0 = absent, else a stamp
  std::mt19937 rng(777);
  uint32_t stamp = 1;
  for (int step = 0; step < 4000; ++step) {
    uint32_t key = rng() % 180;
    uint32_t count = 1 + rng() % 8;
    if (rng() % 3 != 0) {
      // A write whose joins could pass 64 numbers is skipped: the test
      // payload holds 64.
      uint32_t lo = key, hi = key + count;
      while (lo > 0 && model[lo - 1] != 0) --lo;
      while (hi < model.size() && model[hi] != 0) ++hi;
      // The tree's limit of 64 cannot replace this test, since overlapped runs merge whatever the
      // limit. The span counts the new range plus all held numbers adjoining it, the longest run
      // that could result.
      if (hi - lo > 64) continue;
      OwnerRange r{{key, count}, {}};
      for (uint32_t i = 0; i < count; ++i) r.owner.numbers[i] = stamp + i;
      ASSERT_EQ(AvlWrite(gsv, tree, &r.head, kAvlTreeKind), 0);
      for (uint32_t i = 0; i < count; ++i) model[key + i] = stamp + i;
      // Stamps are never reused, so an old payload left under an overwritten number shows up as a
      // mismatch.
      stamp += count;
    } else {
      AvlRange r{key, count};
      ASSERT_EQ(AvlDelete(gsv, tree, &r), 0);
      for (uint32_t i = 0; i < count; ++i) model[key + i] = 0;
    }
    ASSERT_EQ(AvlCheck(gsv, tree, "step"), 0);
    std::vector<uint32_t> held(200, 0);
    for (AvlRange* run = AvlFirst(gsv, tree); run != nullptr; run = AvlNext(gsv, tree)) {
      auto* p = static_cast<Owner*>(AvlData(run));
      // Reads each number's stamp from the payload, so one comparison covers both membership and
      // the offsets used by merge and split.
      for (uint32_t i = 0; i < run->count; ++i) held[run->key + i] = p->numbers[i];
    }
    ASSERT_EQ(held, model) << "step " << step;
  }
}

TEST_F(AvlTest, CopyWritesEveryRunWithTheSourceKind) {
  Make(kAvlRunAlways);
  Write(1, 3);
  Write(10, 3);
  AvlHead* other = nullptr;
  ASSERT_EQ(AvlNew(gsv, &other, 7, kAvlRunAlways, sizeof(Tag), {}), 0);
  TagRange r{{4, 2}, {4}};
  AvlWrite(gsv, other, &r.head, kAvlTreeKind);
  // The copied run 1..3 touches 4..5 in the destination and joins it, giving {1, 6}; 10..12
  // arrives as a run of its own.
  ASSERT_EQ(AvlCopy(gsv, other, tree), 0);
  // Walk() reads the fixture's tree, so the destination is swapped in. The source is then freed
  // here and the destination by TearDown.
  std::swap(other, tree);
  EXPECT_EQ(Walk(), (Runs{{1, 6}, {10, 13}}));
  AvlFree(gsv, other);
  EXPECT_EQ(AvlClear(gsv, nullptr), -2);
}

}  // namespace
