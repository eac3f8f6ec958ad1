// Partition maintenance jobs on real collections: partitions built by bulk
// adds through the work steps, then merged, squeezed, repacked and listed
// into word lists by the jobs, and read back through the partition
// directory.
#include "fulltext/collection/part_jobs.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fulltext/collection/coll_jobs.h"
#include "fulltext/collection/coll_lock.h"
#include "fulltext/collection/fw_merge.h"
#include "fulltext/collection/merge_plan.h"
#include "fulltext/collection/work_select.h"
#include "fulltext/collection/fw_words.h"
#include "fulltext/collection/part_merge.h"
#include "fulltext/collection/pdd_list.h"
#include "fulltext/collection/table_pack.h"
#include "fulltext/collection/word_list.h"
#include "fulltext/collection/work_test_util.h"
#include "fulltext/provider/serviced_work_test_util.h"
#include "fulltext/provider/dlst_kinds.h"
#include "fulltext/provider/doc_reader.h"
#include "fulltext/query/part_index.h"
#include "fulltext/query/wex.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/session.h"
#include "fulltext/storage/part.h"
#include "fulltext/storage/sdb_field.h"

namespace {

// Build makes real partitions through a bulk add, Merge and Step run a job and commit it under the
// transaction lock, and Dump, Words and DocsOf read the resulting tables back. Tests hold on to
// partition numbers, and PathOf turns a number into a path whenever a table is opened.
class PartJobsTest : public ServicedWorkTest {
 protected:
  void SetUp() override {
    ServicedWorkTest::SetUp();
    c->policy->defragment = 0;  // plain tables, which deletions can mark
  }
  // Puts the engine services back first and then calls WorkTest::TearDown by name.
  void TearDown() override {
    RestoreEngineServices(previous_services);
    WorkTest::TearDown();
  }
  // Random documents from a small vocabulary, the same for a seed.
  static std::vector<std::string> Corpus(unsigned seed, int n) {
    static const char* const kWords[] = {"apple", "Apple", "banana", "cherry", "delta",  "echo",
                                         "fox",   "golf",  "hotel",  "india",  "juliet", "kilo",
                                         "lima",  "mike",  "nov",    "oscar"};
    // The standard fixes the sequence of mt19937, and the plain remainders below avoid the
    // library's distributions, whose results may differ between implementations. A seed therefore
    // means the same documents everywhere.
    std::mt19937 rng(seed);
    std::vector<std::string> docs;
    for (int i = 0; i < n; i++) {
      std::string text;
      // Between 3 and 14 words, drawn from 16. "apple" and "Apple" are both among them, so the
      // case handling of the index is exercised as well.
      const int len = 3 + static_cast<int>(rng() % 12);
      for (int w = 0; w < len; w++) {
        text += kWords[rng() % 16];
        text += (rng() % 5 == 0) ? ". " : " ";
      }
      // For seed 102 the first document ends in "u102x0". A document that gets lost therefore
      // takes a word with it that no other document has.
      text += "u" + std::to_string(seed) + "x" + std::to_string(i);  // a word of its own
      docs.push_back(text);
    }
    return docs;
  }
  // Builds one partition of the documents through a bulk add; its number.
  int32_t Build(const std::vector<std::string>& docs, const std::string& tag) {
    std::string text;
    for (size_t i = 0; i < docs.size(); i++) {
      // The tag is part of the file name, so two builds in one test need different tags to keep
      // their documents apart.
      const std::string doc = "c/in/" + tag + "_" + std::to_string(i) + ".txt";
      WriteFile(doc, docs[i]);
      text += "SrkQgwKey: " + Path(doc) + "\n<<EOD>>\n";
    }
    WriteFile("c/in/" + tag + ".blk", text);
    EXPECT_EQ(Submit(kReqBulkAdd, {"in/" + tag + ".blk"}, 0, 0, 1), 0);
    Drain();
    // The partition just built is taken to be the last in the directory. An empty directory gives
    // -1.
    return Partitions().empty() ? -1 : Partitions().back()->number;
  }
  // Runs work steps until the engine returns something other than 1 or 2, and counts only the 1s.
  // A 2 means going round again without counting, and the bound of three times the limit, 120
  // calls by default, ends a run that would return 2 forever.
  int Drain(int limit = 40) {
    int steps = 0;
    for (int i = 0, r; i < 3 * limit && steps < limit && ((r = ENG_workstep(&c->eng)) == 1 || r == 2); i++) {
      steps += r == 1;
    }
    return steps;
  }
  // Refreshes the directory before walking it, so a committed job is visible. The pointers are the
  // collection's own entries, not copies.
  std::vector<PddEntry*> Partitions() {
    EXPECT_EQ(PddRefresh(c), 0);
    std::vector<PddEntry*> out;
    for (PddEntry* e = PddEntries(c); e != nullptr; e = e->next) out.push_back(e);
    return out;
  }
  // Keeps the order of the directory, which the squeeze and defrag tests check along with the
  // numbers.
  std::vector<int32_t> Numbers() {
    std::vector<int32_t> out;
    for (PddEntry* e : Partitions()) out.push_back(e->number);
    return out;
  }
  // The path has no extension; callers add ".ddd" for the document table, ".did" for the word
  // index or ".mrg" for the merge marker.
  std::string PathOf(int32_t number) {
    char path[256];
    PartPathName(c, number, path);
    return path;
  }
  // Runs a job's run and commit as a work step would, then installs the new
  // directory revision.
  bool Step(const std::function<int()>& run, const std::function<int()>& commit) {
    // The run works without the lock, and if it fails nothing is committed and the lock is never
    // taken.
    if (run() != 0) return false;
    if (TransLockTake(root, c) != 0) return false;
    // As the work commit does: the new directory first, then the log that
    // makes a recovery install it.
    bool ok = PddRefresh(c) == 0 && commit() == 0;
    if (ok) {
      std::filesystem::copy_file(c->data_log, c->temp_log, std::filesystem::copy_options::overwrite_existing);
      ok = TransCommitPdd(c) == 0;
    }
    // Reached after a failed commit as well, so that the next taker does not find the lock still
    // held.
    TransLockRelease(root, c);
    return ok;
  }
  bool Merge(const std::vector<int32_t>& numbers, int32_t into) {
    // Holds the strings that the items point into. It is filled completely first, because a
    // growing vector moves its strings and would leave earlier pointers dangling.
    std::vector<std::string> paths;
    for (int32_t n : numbers) paths.push_back(PathOf(n));
    std::vector<const char*> items;
    for (auto& p : paths) items.push_back(p.c_str());
    items.push_back(nullptr);
    // Does not include the null that ends the item list.
    const int32_t count = static_cast<int32_t>(numbers.size());
    return Step([&] { return JobMerge(nullptr, c, items.data(), count, into, 0); },
                [&] { return JobMergeCommit(nullptr, c, items.data(), count, into); });
  }
  // A transaction of SQUEEZE or DEFRAG over the partitions.
  TransNode* Trans(const std::vector<int32_t>& numbers, int32_t last) {
    TransNode* t = TransNew();
    for (int32_t n : numbers) {
      TransAttemptAdd(gsv, 0, t);
      TransItemAdd(gsv, PathOf(n).c_str(), t);
    }
    t->part_number = last;
    return t;
  }
  // Marks documents deleted in a partition's document table.
  void Delete(int32_t number, const std::set<int>& rows) {
    SdbTable* t = nullptr;
    ASSERT_EQ(SdbOpen(gsv, &t, (PathOf(number) + ".ddd").c_str(), kSdbUpdate | kSdbWritable), 0);
    const int f = SdbFieldFind(gsv, t, "_SECURITY");
    for (int r : rows) ASSERT_EQ(SdbFieldWriteInt(gsv, t, f, r, static_cast<int32_t>(0x40000000)), 0);
    SdbClose(gsv, t);
  }
  // Everything of a word index that a search reads, field by field.
  std::map<std::string, std::vector<std::string>> Dump(int32_t number) {
    std::map<std::string, std::vector<std::string>> out;
    SdbTable* t = nullptr;
    if (SdbOpen(gsv, &t, (PathOf(number) + ".did").c_str(), 0) != 0) return out;
    for (const char* name : {"FWWORD", "FWCOUNT", "CASEDEX", "STEMDEX", "SOUNDEX", "NUMWORDS", "FWZONE",
                             "FWZONEDATA", "Location", "Qualify"}) {
      const int f = SdbFieldFind(gsv, t, name);
      if (f < 0) continue;
      auto& rows = out[name];
      for (int32_t r = 0; r < SdbNumRecords(gsv, t, f); r++) {
        void* value = nullptr;
        int32_t length = 0;
        SdbFieldReadAlloc(gsv, t, f, r, &value, &length);
        // Built from pointer and length, so zero bytes inside binary fields are kept.
        rows.emplace_back(static_cast<const char*>(value), static_cast<const char*>(value) + length);
        HEAP_freeif(gsv, value);
      }
    }
    int32_t docs = 0;
    FwIdxStamp(t, &docs);
    // The document count from the index stamp is filed as if it were a field, in decimal: "3" for
    // three documents.
    out["docs"] = {std::to_string(docs)};
    SdbClose(gsv, t);
    return out;
  }
  // Only declared here; the body follows once the header that declares FwIdxGetStamp is included.
  void FwIdxStamp(SdbTable* t, int32_t* docs);
  std::set<std::string> Words(int32_t number) {
    std::set<std::string> out;
    const auto dump = Dump(number);
    if (dump.count("FWWORD")) {
      // Going through c_str() cuts the raw row at its first zero byte, so what is stored behind
      // the word does not become part of it.
      for (auto& w : dump.at("FWWORD")) out.insert(w.c_str());
    }
    return out;
  }
  // The documents of a word in a partition through the word index.
  std::set<int> DocsOf(int32_t number, const char* word);
};

}  // namespace

#include "fulltext/collection/fw_index.h"
#include "fulltext/storage/fw_idx.h"

namespace {

void PartJobsTest::FwIdxStamp(SdbTable* t, int32_t* docs) { FwIdxGetStamp(gsv, t, docs); }

// Goes through all rows of the word table, takes those that equal the word exactly, case included,
// and joins the documents of each. A word that is missing and a table that does not open both give
// an empty set.
std::set<int> PartJobsTest::DocsOf(int32_t number, const char* word) {
  std::set<int> out;
  SdbTable* t = nullptr;
  if (SdbOpen(gsv, &t, (PathOf(number) + ".did").c_str(), 0) != 0) return out;
  const int f = SdbFieldFind(gsv, t, "FWWORD");
  FwIndex idx{};
  FwIndexOpen(gsv, &idx, t, nullptr, 0);
  for (int32_t r = 0; r < SdbNumRecords(gsv, t, f); r++) {
    char w[256];
    FwWordRead(gsv, t, f, r, w, sizeof w);
    if (std::string(w) != word) continue;
    // One bit for each of 65536 possible document numbers, which takes 8192 bytes.
    std::vector<uint8_t> marks(65536 / 8 + 1, 0);
    const int32_t rows[] = {r};
    FwRowList list{1, rows};
    uint16_t count = 0;
    FwRowsMark(gsv, &idx, 0, &list, 0, marks.data(), nullptr, &count, 1);
    for (int d = 0; d < 65536; d++) {
      // The upper bits of the number pick the byte and the lower three the bit: document 10 is bit
      // 2 of byte 1.
      if (marks[d >> 3] & (1 << (d & 7))) out.insert(d);
    }
  }
  SdbClose(gsv, t);
  return out;
}

// Merging k partitions gives, after renumbering, the partition built in one
// go from the same documents.
TEST_F(PartJobsTest, MergeEqualsBuildInOneGo) {
  for (int k : {2, 3, 17}) {
    // Gives 13, 17 and 73 documents, none a multiple of its k, so the inputs are of unequal size.
    const auto docs = Corpus(static_cast<unsigned>(100 + k), 4 * k + 5);
    const int32_t reference = Build(docs, "ref" + std::to_string(k));
    ASSERT_GT(reference, 0) << Log();
    std::vector<int32_t> parts;
    size_t at = 0;
    for (int i = 0; i < k; i++) {
      // The last input takes what the division leaves over: for k = 17, sixteen inputs of 4
      // documents and a last one of 9.
      const size_t n = i == k - 1 ? docs.size() - at : docs.size() / k;
      parts.push_back(Build(std::vector<std::string>(docs.begin() + static_cast<long>(at),
                                                     docs.begin() + static_cast<long>(at + n)),
                            "p" + std::to_string(k) + "_" + std::to_string(i)));
      at += n;
    }
    // Reserved before the job starts, since the run already needs the number to name its output.
    const int32_t merged = static_cast<int32_t>(PartNumberNext(c));
    ASSERT_TRUE(Merge(parts, merged)) << Log();
    const auto numbers = Numbers();
    // The commit has to swap the entries: the merged partition is listed once and its inputs no
    // longer at all.
    EXPECT_EQ(std::count(numbers.begin(), numbers.end(), merged), 1);
    for (int32_t p : parts) EXPECT_EQ(std::count(numbers.begin(), numbers.end(), p), 0);
    auto want = Dump(reference);
    auto got = Dump(merged);
    // Without this, a reference that failed to open would have no fields and the loop below would
    // pass without comparing anything.
    ASSERT_FALSE(want["FWWORD"].empty());
    for (auto& [field, rows] : want) EXPECT_EQ(got[field], rows) << field << " with " << k << " inputs";
    for (PddEntry* e : Partitions()) {
      if (e->number == merged) {
        EXPECT_EQ(e->part->count, static_cast<int>(docs.size()));
      }
    }
    // Every input carries its merge marker.
    for (int32_t p : parts) EXPECT_TRUE(std::filesystem::exists(PathOf(p) + ".mrg"));
  }
}

TEST_F(PartJobsTest, WordsOfTwoInputsMergeWithShiftedDocuments) {
  const int32_t a = Build({"apple cherry", "cherry"}, "a");
  const int32_t b = Build({"banana cherry"}, "b");
  const int32_t m = static_cast<int32_t>(PartNumberNext(c));
  ASSERT_TRUE(Merge({a, b}, m)) << Log();
  EXPECT_EQ(Words(m), (std::set<std::string>{"apple", "banana", "cherry"}));
  // The first input has documents 0 and 1, so document 0 of the second becomes 0 + 2 = 2.
  EXPECT_EQ(DocsOf(m, "cherry"), (std::set<int>{0, 1, 2}));
  EXPECT_EQ(DocsOf(m, "banana"), (std::set<int>{2}));
  EXPECT_EQ(Dump(m)["docs"][0], "3");
}

TEST_F(PartJobsTest, MergeRequestChecks) {
  char out[256] = "x";
  const char* in[] = {"a", nullptr};
  // Each case takes a valid request and spoils one thing in it, so the message can have only that
  // cause. The first adds a second form of input beside the list that is already set.
  struct Case {
    int number;
    std::function<void(PartMergeRequest&)> set;
  } cases[] = {
      {kMsgPartMergeTwoForms, [&](PartMergeRequest& r) { r.input_block = "a\0"; }},
      {kMsgPartMergeNoInputs, [&](PartMergeRequest& r) { r.input_count = 0; }},
      {kMsgPartMergeNoOutput, [&](PartMergeRequest& r) { r.output = nullptr; }},
      {kMsgPartMergeNoStyle, [&](PartMergeRequest& r) { r.style = nullptr; }},
  };
  for (auto& k : cases) {
    PartMergeRequest r{};
    r.output = out;
    r.style = "s";
    r.inputs = in;
    r.input_count = 1;
    k.set(r);
    // Drops the messages of earlier cases, so that Posted sees only what this call reported.
    msgs.clear();
    EXPECT_EQ(PartMerge(gsv, &r), -2);
    EXPECT_TRUE(Posted(k.number)) << k.number;
  }
  char rel[256];
  // An absolute path is returned as it is. The others are written relative to the directory of the
  // second argument: its own directory falls away, and from "a/b" two steps up are needed to reach
  // "z".
  EXPECT_STREQ(PathRelative("/abs/x.arc", "a/b.ddd", rel), "/abs/x.arc");
  EXPECT_STREQ(PathRelative("a/b/x.arc", "a/b/t.ddd", rel), "x.arc");
  EXPECT_STREQ(PathRelative("z/x.arc", "a/b/t.ddd", rel), "../../z/x.arc");
}

// A merge whose inputs' stamps do not fit or whose documents overflow leaves
// no output and the inputs as they were.
TEST_F(PartJobsTest, FailedMergeLeavesNoOutput) {
  const int32_t a = Build({"apple", "banana"}, "a");
  const int32_t b = Build({"cherry"}, "b");
  // Taken before the merge, so the check at the end shows that the failed job left the tables of
  // its input alone.
  const auto before = Dump(a);
  // The second input claims more documents than fit.
  SdbTable* t = nullptr;
  ASSERT_EQ(SdbOpen(gsv, &t, (PathOf(b) + ".did").c_str(), kSdbUpdate), 0);
  // Only the stamp changes; the partition still holds a single document. With the two of the first
  // input the claimed sum is 65522, which the merge refuses.
  ASSERT_EQ(FwIdxSetStamp(gsv, t, 65520), 0);
  SdbClose(gsv, t);
  const int32_t m = static_cast<int32_t>(PartNumberNext(c));
  EXPECT_FALSE(Merge({a, b}, m));
  EXPECT_TRUE(Posted(kMsgMergeMoreDocs)) << Log();
  EXPECT_FALSE(std::filesystem::exists(PathOf(m) + ".ddd"));
  EXPECT_FALSE(std::filesystem::exists(PathOf(m) + ".did"));
  EXPECT_EQ(Dump(a), before);
  // Both inputs are still listed, in their old order, and no entry was added.
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{a, b}));
}

TEST_F(PartJobsTest, SqueezeDropsDeletedDocumentsAndEmptyPartitions) {
  const int32_t a = Build({"apple one", "banana two", "cherry three", "apple four"}, "a");
  const int32_t b = Build({"delta", "echo"}, "b");
  const int32_t keep = Build({"fox"}, "k");
  // Leaves "apple one" and "apple four" in the first partition, rows 0 and 3, and nothing in the
  // second.
  Delete(a, {1, 2});
  Delete(b, {0, 1});
  TransNode* t = Trans({a, b}, 0);
  // One number is drawn for each of the two partitions, and the transaction carries the last.
  t->part_number = static_cast<int32_t>(PartNumberNext(c));
  t->part_number = static_cast<int32_t>(PartNumberNext(c));
  ASSERT_TRUE(Step([&] { return JobSqueeze(nullptr, c, t, 1); },
                   [&] {
                     // Set after Step has refreshed the directory and right before the commit, so
                     // the 8 below shows exactly one increase.
                     c->revision = 7;
                     return JobSqueezeCommit(c, t, 1);
                   }))
      << Log();
  EXPECT_EQ(c->revision, 8u);
  const auto numbers = Numbers();
  ASSERT_EQ(numbers.size(), 2u);  // b had nothing left
  // The squeezed partition stands where its source stood, ahead of the untouched one, but under a
  // new number.
  const int32_t squeezed = numbers[0];
  EXPECT_EQ(numbers[1], keep);
  EXPECT_NE(squeezed, a);
  // The remaining rows close up: old document 0 stays 0 and old document 3 becomes 1.
  EXPECT_EQ(DocsOf(squeezed, "apple"), (std::set<int>{0, 1}));
  EXPECT_EQ(DocsOf(squeezed, "four"), (std::set<int>{1}));
  EXPECT_TRUE(DocsOf(squeezed, "banana").empty());
  EXPECT_TRUE(Words(squeezed).count("banana"));  // the word keeps its row
  EXPECT_EQ(Dump(squeezed)["docs"][0], "2");
  EXPECT_EQ(Partitions()[0]->part->count, 2);
  for (const std::string& f : Files("c/parts")) EXPECT_NE(f[0], 't') << f;  // no working copy left
  TransFree(t);
  // A squeeze of a partition without deletions keeps its lists.
  const auto before = Dump(keep);
  TransNode* u = Trans({keep}, static_cast<int32_t>(PartNumberNext(c)));
  ASSERT_TRUE(Step([&] { return JobSqueeze(nullptr, c, u, 1); }, [&] { return JobSqueezeCommit(c, u, 1); }));
  // The partition kept its second place in the directory, which is why it is looked up by index;
  // its number has changed.
  EXPECT_EQ(Dump(Numbers()[1])["FWCOUNT"], before.at("FWCOUNT"));
  TransFree(u);
}

// A copy named like its input is built beside it and takes its place; the
// old tables step aside as "_pmerge_".
TEST_F(PartJobsTest, CopyUnderTheInputsNameReplacesIt) {
  const int32_t a = Build({"apple one", "banana two", "apple three"}, "a");
  Delete(a, {1});
  // A writable buffer, because the merge gets a char pointer for its output. The check after the
  // call shows that the name in it is still that of the input.
  char output[256];
  std::snprintf(output, sizeof output, "%s", PathOf(a).c_str());
  const std::string style = std::string(c->parts_dir) + "/" + c->style_ref;
  const std::string input = PathOf(a);
  const char* inputs[] = {input.c_str(), nullptr};
  PartMergeRequest rq{};
  rq.output = output;
  rq.style = style.c_str();
  rq.inputs = inputs;
  rq.input_count = 1;
  rq.copy_mode = 1;
  rq.coll = c;
  ASSERT_EQ(PartMerge(gsv, &rq), 0) << Log();
  EXPECT_STREQ(output, PathOf(a).c_str());
  // Documents 0 and 2 survive and are numbered 0 and 1, now read under the old name.
  EXPECT_EQ(DocsOf(a, "apple"), (std::set<int>{0, 1}));
  EXPECT_TRUE(DocsOf(a, "banana").empty());
  EXPECT_TRUE(std::filesystem::exists(Path("c/parts/_pmerge_.ddd")));
  EXPECT_TRUE(std::filesystem::exists(Path("c/parts/_pmerge_.did")));
  // A partition the directory does not list is no copy source.
  char other[256] = "x";
  const std::string missing = PathOf(999);
  const char* none[] = {missing.c_str(), nullptr};
  // The request is used again with a new output and input only, so the unlisted source is what
  // makes it fail.
  rq.output = other;
  rq.inputs = none;
  EXPECT_EQ(PartMerge(gsv, &rq), -2);
  EXPECT_TRUE(Posted(kMsgPartMergeNotListed));
}

TEST_F(PartJobsTest, DefragKeepsOrderAndRevision) {
  const int32_t a = Build({"apple"}, "a");
  const int32_t b = Build({"banana"}, "b");
  const int32_t d = Build({"cherry"}, "d");
  TransNode* t = Trans({b}, static_cast<int32_t>(PartNumberNext(c)));
  // The final 0 repacks where 1 squeezes. Both go through the same run and commit, but only the
  // squeeze raises the revision, so the 7 set below has to stay.
  ASSERT_TRUE(Step([&] { return JobSqueeze(nullptr, c, t, 0); },
                   [&] {
                     c->revision = 7;
                     return JobSqueezeCommit(c, t, 0);
                   }))
      << Log();
  EXPECT_EQ(c->revision, 7u);
  const auto numbers = Numbers();
  ASSERT_EQ(numbers.size(), 3u);
  // The new partition takes the place of its source between the two neighbours; it is not added at
  // the end.
  EXPECT_EQ(numbers[0], a);
  EXPECT_NE(numbers[1], b);
  EXPECT_EQ(numbers[2], d);
  EXPECT_EQ(PartTablesPacked(c, numbers[1]), 1);
  EXPECT_EQ(Words(numbers[1]), std::set<std::string>{"banana"});
  TransFree(t);
}

TEST_F(PartJobsTest, SqueezeCandidatesPickDeletedOrUnpacked) {
  const int32_t a = Build({"apple", "x"}, "a");
  const int32_t b = Build({"banana"}, "b");
  Delete(b, {0});
  char** list = nullptr;
  int32_t n = 0;
  // With 1, only partitions with deleted documents are picked. The list ends in a null and belongs
  // to the caller, who frees it with TextArrayFree.
  ASSERT_EQ(SqueezeCandidates(c, &list, &n, 1), 0);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(list[0], PathOf(b));
  EXPECT_EQ(list[1], nullptr);
  TextArrayFree(gsv, list, -1);
  // Unpacked containers are repacked; a packed partition is left alone.
  ASSERT_EQ(SqueezeCandidates(c, &list, &n, 0), 0);
  EXPECT_EQ(n, 2);
  TextArrayFree(gsv, list, -1);
  TransNode* t = Trans({a}, static_cast<int32_t>(PartNumberNext(c)));
  ASSERT_TRUE(Step([&] { return JobSqueeze(nullptr, c, t, 0); }, [&] { return JobSqueezeCommit(c, t, 0); }));
  TransFree(t);
  // Called for its refresh, so the candidates are chosen from the directory that the repack has
  // just changed.
  Partitions();
  ASSERT_EQ(SqueezeCandidates(c, &list, &n, 0), 0);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(list[0], PathOf(b));
  TextArrayFree(gsv, list, -1);
}

TEST_F(PartJobsTest, WordListCoversThePartitionsAndCachesLookups) {
  ASSERT_EQ(CollAssistOpen(c), 0);  // no word list yet
  EXPECT_EQ(c->assists->wordlist, nullptr);
  const int32_t a = Build({"apple cherry", "Apple"}, "a");
  const int32_t b = Build({"banana cherry"}, "b");
  const int32_t d = Build({"delta"}, "d");
  ASSERT_EQ(JobWords(nullptr, c), 0) << Log();
  auto* list = static_cast<WordList*>(c->word_list);
  ASSERT_NE(list, nullptr);
  // The list names the partitions in directory order, and the positions used below follow that
  // order.
  EXPECT_EQ(list->part_count, 3);
  EXPECT_EQ(list->parts[0], a);
  EXPECT_EQ(list->parts[2], d);
  ASSERT_EQ(CollAssistOpen(c), 0);
  EXPECT_NE(c->assists->wordlist, nullptr);
  EXPECT_FALSE(WordListStale(c));

  // A bare Part with just its collection and number is enough here: the cache is found through
  // these two.
  Part part{};
  part.owner = c;
  part.number = b;
  WldCache* chain = nullptr;
  WldCache* cache = nullptr;
  int position = 0;
  ASSERT_EQ(WldCacheFor(gsv, &part, &chain, &cache, &position), 0);
  // Positions count from 1, so the second partition in the list is at 2.
  EXPECT_EQ(position, 2);
  // The lookup returns an array that starts with its own length, followed by the rows, and the
  // caller has to free it. A failed lookup becomes the single row -1, so it cannot pass for an
  // empty result.
  auto rows = [&](int pos, const char* word, int code) {
    int32_t* r = nullptr;
    std::vector<int32_t> out;
    if (WldCacheLookup(gsv, cache, pos, word, code, nullptr, &r) != 0) return std::vector<int32_t>{-1};
    out.assign(r + 1, r + 1 + r[0]);
    HEAP_free_huge(gsv, gsv->heap, r);
    return out;
  };
  // "cherry" occurs in the first two partitions but not in the third, so the same word gives
  // different results by position.
  EXPECT_EQ(rows(3, "cherry", kFwMatchWord), std::vector<int32_t>{});
  EXPECT_EQ(rows(2, "cherry", kFwMatchWord).size(), 1u);
  EXPECT_EQ(rows(1, "cherry", kFwMatchWord).size(), 1u);
  EXPECT_EQ(rows(1, "nothing", kFwMatchWord), std::vector<int32_t>{});
  EXPECT_EQ(rows(2, "nothing", kFwMatchWord), std::vector<int32_t>{});
  rows(1, "apple", kFwMatchWord);
  // The same word with the case modifier is a different question and needs an entry of its own,
  // hence the two entries counted below.
  rows(1, "apple", kFwMatchWord | kFwCaseModifier);
  int entries = 0;
  for (WldCacheEntry* e : cache->buckets) {
    for (; e != nullptr; e = e->next) entries += std::string(e->word) == "apple";
  }
  EXPECT_EQ(entries, 2);
  // Released once for each partition in the list, after which the chain is empty.
  for (int i = 0; i < list->part_count; i++) WldCacheRelease(gsv, &chain, cache);
  EXPECT_EQ(chain, nullptr);
  // A partition outside the list has no cache.
  part.number = 999;
  EXPECT_EQ(WldCacheFor(gsv, &part, &chain, &cache, &position), -2);
}

TEST_F(PartJobsTest, WordListBesideADirectory) {
  const int32_t a = Build({"apple"}, "a");
  const int32_t b = Build({"banana apple"}, "b");
  // One partition path to a line. The builder is given the name of this file behind an "@".
  WriteFile("c/parts/side.lst", PathOf(a) + "\n" + PathOf(b) + "\n");
  char made[256] = {};
  // The second argument selects the action: 2 builds the list, 1 adds the table named in the
  // fourth argument, and 3 removes the list. The path of the list is written into the buffer.
  ASSERT_EQ(WordListBuild(gsv, 2, ("@" + Path("c/parts/side.lst")).c_str(), nullptr, made), 0) << Log();
  EXPECT_EQ(made, Path("c/parts/words.wld"));
  SdbTable* t = nullptr;
  ASSERT_EQ(SdbOpen(gsv, &t, made, 0), 0);
  EXPECT_EQ(SdbNumRecords(gsv, t, SdbFieldFind(gsv, t, "PARTNUM")), 2);
  // "apple" is in both partitions but takes only one row, so two partitions with three words in
  // all give two rows.
  EXPECT_EQ(SdbNumRecords(gsv, t, SdbFieldFind(gsv, t, "FWWORD")), 2);
  SdbClose(gsv, t);
  // Adding a partition's table to the existing list.
  const int32_t d = Build({"cherry"}, "d");
  ASSERT_EQ(
      WordListBuild(gsv, 1, ("@" + Path("c/parts/side.lst")).c_str(), (PathOf(d) + ".did").c_str(), made), 0)
      << Log();
  ASSERT_EQ(SdbOpen(gsv, &t, made, 0), 0);
  // "cherry" is new to the list, so it adds one row to the two.
  EXPECT_EQ(SdbNumRecords(gsv, t, SdbFieldFind(gsv, t, "FWWORD")), 3);
  SdbClose(gsv, t);
  ASSERT_EQ(WordListBuild(gsv, 3, ("@" + Path("c/parts/side.lst")).c_str(), nullptr, made), 0);
  EXPECT_FALSE(std::filesystem::exists(made));
}

TEST_F(PartJobsTest, WordListOfOnePartitionIsNotUsed) {
  Build({"apple"}, "a");
  // The job itself succeeds with a single partition; it is the lookup that finds no list to use.
  ASSERT_EQ(JobWords(nullptr, c), 0) << Log();
  EXPECT_EQ(WldOpen(gsv, c->path), nullptr);
}

// A merge killed anywhere leaves a directory that names only whole
// partitions, and every word is still found.
TEST_F(PartJobsTest, KilledMergeLeavesTheDirectoryWhole) {
  const auto docs = Corpus(7, 30);
  std::vector<int32_t> parts;
  for (int i = 0; i < 3; i++) {
    parts.push_back(Build(std::vector<std::string>(docs.begin() + 10 * i, docs.begin() + 10 * i + 10),
                          "k" + std::to_string(i)));
  }
  // The words of all three partitions before a merge is tried. Each trial has to find exactly this
  // set again, so a lost partition shows up.
  std::set<std::string> words;
  for (int32_t p : parts) {
    for (auto& w : Words(p)) words.insert(w);
  }
  std::mt19937 rng(11);
  for (int trial = 0; trial < 50; trial++) {
    // As the planner does: inside the lock, after any recovery.
    ASSERT_EQ(TransLockTake(root, c), 0);
    // Read anew in each trial, because a merge that got through in an earlier one has already
    // replaced its inputs.
    const auto numbers = Numbers();
    const int32_t m = static_cast<int32_t>(PartNumberNext(c));
    TransLockRelease(root, c);
    // The child shares the files on disk but has its own copy of memory, so killing it stops the
    // merge as a crash of the process would.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // SIGKILL cannot be caught, so no cleanup runs and the files stay as they were at that
      // moment.
      signal(SIGALRM, [](int) { raise(SIGKILL); });
      // Between 1 and 40000 microseconds, so the kill lands at a different stage of the merge from
      // trial to trial.
      ualarm(static_cast<useconds_t>(rng() % 40000 + 1), 0);
      Merge(numbers, m);
      // A child whose merge finishes before the alarm has to end here as well, or it would go on
      // running the test as a second process.
      raise(SIGKILL);
    }
    // The child drew its delay from its own copy of the generator. The parent has to advance too,
    // or each trial would use the same delay.
    rng();
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // What a reader sees now, and once the next worker has recovered.
    for (int recovered = 0; recovered < 2; recovered++) {
      if (recovered) {
        // Taking the lock is what sets off the recovery, so it is released again at once.
        ASSERT_EQ(TransLockTake(root, c), 0);
        TransLockRelease(root, c);
      }
      std::set<std::string> found;
      for (PddEntry* e : Partitions()) {
        ASSERT_NE(e->part, nullptr) << "partition " << e->number << " in trial " << trial;
        for (auto& w : Words(e->number)) found.insert(w);
      }
      // Holds before and after the recovery: an interrupted commit may show the old partitions or
      // the new one, but in both cases the same words.
      ASSERT_EQ(found, words) << trial << Log();
    }
  }
}

}  // namespace
