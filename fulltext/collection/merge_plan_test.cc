/*
 * Checks run building, scoring, planning and part numbering on a partition list held in memory.
 * List fills the fixture's vector and hooks it into the collection, Plan runs MergePlan on it and
 * turns the returned paths back into partition numbers. The policy is shared by the cases of a
 * test, so each case sets the fields it depends on before it plans.
 */
#include "fulltext/collection/merge_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fulltext/collection/coll_test_util.h"

namespace {

class MergePlanTest : public CollTask {
 protected:
  void SetUp() override {
    CollTask::SetUp();
    coll->parts_dir = parts.data();
  }
  void TearDown() override {
    // The nodes belong to the vector and the directory name to the string, so both are unhooked
    // before the base class tears the collection down.
    coll->partition_list = nullptr;
    coll->parts_dir = nullptr;
    CollTask::TearDown();
  }
  // Partitions numbered 1.. with these document counts; a negative count is
  // a busy partition of that many documents.
  void List(const std::vector<int>& counts) {
    // Sized in full before linking, because the next pointers refer to elements of the vector and
    // a later growth would leave them dangling.
    entries.assign(counts.size(), PddEntry{});
    for (size_t i = 0; i < counts.size(); i++) {
      entries[i].number = static_cast<int32_t>(i + 1);
      entries[i].count = static_cast<uint16_t>(counts[i] < 0 ? -counts[i] : counts[i]);
      entries[i].busy = counts[i] < 0;
      entries[i].next = i + 1 < counts.size() ? &entries[i + 1] : nullptr;
    }
    coll->partition_list = entries.empty() ? nullptr : entries.data();
  }
  // The planned partition numbers, "" for none.
  std::string Plan(uint32_t* total = nullptr) {
    char** paths = nullptr;
    uint32_t count = 0;
    uint32_t docs = 0;
    EXPECT_EQ(MergePlan(coll, &paths, &count, &docs), 0);
    if (total != nullptr) *total = docs;
    std::string out;
    for (uint32_t i = 0; i < count; i++) {
      // Skips the directory and its slash; stoi then drops the leading zeros, so the expected
      // plans can be written as plain numbers.
      out += (i ? " " : "") + std::to_string(std::stoi(std::string(paths[i]).substr(parts.size() + 1)));
    }
    if (paths != nullptr) {
      EXPECT_EQ(paths[count], nullptr);
    }
    MergePlanFree(gsv, paths, count);
    return out;
  }
  std::string parts = "/c/parts";
  std::vector<PddEntry> entries;
};

TEST_F(MergePlanTest, RunsUnderTheMaximumTotal) {
  const struct {
    std::vector<int> counts;
    std::vector<std::pair<int, int>> runs;  // first number, entries
  } cases[] = {
      {{60, 30, 20, 10}, {{1, 2}, {3, 2}}},
      {{150, 120, 101}, {}},
      {{30, 150, 30, 30, 50, 10}, {{3, 2}, {5, 2}}},
      {{}, {}},
      {{40}, {}},
  };
  // In the third case the limit of 100 leaves 30 alone, since 150 does not fit after it, and 150
  // itself is skipped. Then 30+30 closes because 50 more would make 110, and 50+10 forms the
  // second run.
  for (const auto& t : cases) {
    List(t.counts);
    int n = 0;
    MergeRun* runs = nullptr;
    // A capacity of 0 makes MergeRuns start with kMergeRunStep places.
    ASSERT_EQ(MergeRuns(gsv, PddEntries(coll), 100, 0, &n, &runs), 0);
    ASSERT_EQ(n, static_cast<int>(t.runs.size()));
    EXPECT_EQ(runs == nullptr, t.runs.empty());
    for (int i = 0; i < n; i++) {
      EXPECT_EQ(runs[i].first->number, t.runs[i].first);
      EXPECT_EQ(runs[i].entries, t.runs[i].second);
    }
    free(runs);
  }
}

TEST_F(MergePlanTest, ScoresAndChoices) {
  List({10, 10, 10});
  MergeChoice best{};
  // Counts up to 16 all flatten to 1, so both divisors are 1 and the score is 3 * 3 * 1024 = 9216.
  MergeScore(PddEntries(coll), 3, 2, 100, 0, &best, 1);
  EXPECT_EQ(best.score, 9216u);
  // A total at the minimum is never chosen, whatever it scores.
  MergeChoice none{};
  MergeScore(PddEntries(coll), 3, 2, 100, 30, &none, 1);
  EXPECT_EQ(none.entries, 0);
  // 48 partitions of 1000 in mode 0 score above 2^32.
  List(std::vector<int>(48, 1000));
  MergeChoice big{};
  // Largest and smallest are equal, so the spread is 1 and the total of 48000 is subtracted once.
  // The product is 4720066560.
  MergeScore(PddEntries(coll), 48, 2, 65520, 0, &big, 0);
  EXPECT_EQ(big.score, 48ull * 48 * (32ull * 65520 - 48000));
  EXPECT_EQ(PartNumberNext(coll), 1u);
  coll->highest_part = 41;
  EXPECT_EQ(PartNumberNext(coll), 42u);
  coll->highest_part = 99999999;
  EXPECT_EQ(PartNumberNext(coll), 0u);
  EXPECT_EQ(PartNumberNext(coll), 1u);
}

TEST_F(MergePlanTest, PlansUnderThePolicy) {
  Policy* p = coll->policy;
  // In the case with 90, 5, 5 before the 200, those three fill the limit of 100 exactly. In mode 0
  // they score 9 * (3200 - 5 * 100) = 24300, ahead of 12760 for the pair 5, 5 and 10900 for 90, 5.
  const struct {
    const char* name;
    std::vector<int> counts;
    uint16_t max_docs, goal_docs, min_docs;
    int16_t max_parts, goal_parts, min_parts;
    bool fully;
    std::string plan;
  } cases[] = {
      {"first pass takes all five", {10, 10, 10, 10, 10}, 100, 0, 0, 16, 4, 2, false, "1 2 3 4 5"},
      {"three are too few for the first pass, nothing before them",
       {10, 10, 10},
       100,
       0,
       0,
       16,
       4,
       2,
       false,
       ""},
      {"second pass looks at the runs before the last",
       {90, 5, 5, 200, 10, 10, 10},
       100,
       0,
       0,
       16,
       4,
       2,
       false,
       "1 2 3"},
      {"merge_fully lets the second pass see the last run", {10, 10, 10}, 100, 0, 0, 16, 4, 2, true, "1 2 3"},
      {"maxdocs 0 takes goaldocs", {30000, 30000}, 0, 60000, 0, 16, 2, 2, true, "1 2"},
      {"maxdocs 0 takes goaldocs, too little room", {30000, 30001}, 0, 60000, 0, 16, 2, 2, true, ""},
      {"a busy partition cuts the run", {10, 10, -10, 10, 10, 10}, 100, 0, 0, 16, 3, 2, false, "4 5 6"},
      {"the minimum total is never enough", {10, 10}, 100, 0, 20, 16, 2, 2, false, ""},
      {"one partition", {10}, 100, 0, 0, 16, 2, 2, false, ""},
      {"every partition too big", {150, 150}, 100, 0, 0, 16, 2, 2, false, ""},
  };
  for (const auto& t : cases) {
    List(t.counts);
    p->max_docs = t.max_docs;
    p->goal_docs = t.goal_docs;
    p->merge_min_docs = t.min_docs;
    p->max_parts = t.max_parts;
    p->goal_parts = t.goal_parts;
    p->min_parts = t.min_parts;
    p->merge_fully = t.fully;
    EXPECT_EQ(Plan(), t.plan) << t.name;
  }
  // max_parts, min_parts and merge_min_docs keep the 16, 2 and 0 that the last case left.
  List({10, 10, 10, 10, 10});
  p->max_docs = 100;
  p->merge_fully = 0;
  p->goal_parts = 4;
  uint32_t total = 0;
  EXPECT_EQ(Plan(&total), "1 2 3 4 5");
  EXPECT_EQ(total, 50u);
}

}  // namespace
