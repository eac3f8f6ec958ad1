/*
 * Exercises the collection's policy list from the caller's side: the built-in records, lookup by
 * name, reading style.plc and rewriting it as read-only. Most tests write a small style.plc into
 * the test directory, read it into the collection's list, then look a mode up by name and compare
 * its derived fields with hand-worked numbers. The corrections posted during the read are a second
 * result, and several tests compare them in exact order. Reading depends on state kept in the
 * collection, namely the records already in the list and the engine state, so a test that needs a
 * certain state sets it before the read.
 */
#include "fulltext/collection/policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fulltext/collection/coll_test_util.h"
#include "fulltext/runtime/engine.h"

namespace {

class PolicyTest : public CollTask {
 protected:
  // Passes report 0, so a miss shows up as a test failure carrying the name rather than as a
  // posted message. The record still belongs to the collection's list, so the pointer is good only
  // until PolicyListFree.
  Policy* Find(const char* name) {
    Policy* p = nullptr;
    EXPECT_EQ(PolicyFind(coll, name, &p, 0), 0) << name;
    return p;
  }
  // The body goes in as the inside of the policy block, so it must end in a newline and close its
  // own braces; the last brace added here closes the policy. Messages are cleared just before the
  // read, so what Corrections returns belongs to the latest read alone.
  int ReadPlc(const std::string& body) {
    WriteFile("style.plc", "$control: 1\npolicy:\n{\n" + body + "}\n");
    msgs.clear();
    return PolicyFileRead(coll, Path("style.plc").c_str());
  }
  // The corrections posted, as "key=value".
  std::vector<std::string> Corrections() const {
    std::vector<std::string> out;
    // The path in the message changes with the test directory, so it is checked and cut off,
    // leaving text the tests can compare literally.
    const std::string lead = "Policy " + Path("style.plc") + ": ";
    for (const std::string& t : Texts(kMsgPolicyCorrected)) {
      EXPECT_EQ(t.rfind(lead, 0), 0u) << t;
      std::string rest = t.substr(lead.size());
      const size_t at = rest.find(" corrected to ");
      // The 14 skips " corrected to ", blanks included: "merge_maxparts corrected to 64" becomes
      // "merge_maxparts=64".
      out.push_back(rest.substr(0, at) + "=" + rest.substr(at + 14));
    }
    return out;
  }
};

// GENERIC is checked field by field because it is the base the other styles are measured against;
// for those, mainly the differing fields are listed. Changing a GENERIC default can therefore also
// shift the expected numbers of the file-reading tests below, which start from 16, 2 and 4
// partitions.
TEST_F(PolicyTest, BuiltinStylesInListOrderWithTheirValues) {
  std::vector<std::string> names;
  for (Policy* p = coll->policies; p != nullptr; p = p->next) names.push_back(p->name);
  EXPECT_EQ(names, (std::vector<std::string>{"DEFAULT", "READONLY", "NEWSFEEDOPT", "NEWSFEEDIDX", "BULKLOAD",
                                             "FASTSEARCH", "_SRK10COMPAT", "GENERIC"}));
  const Policy* g = Find("GENERIC");
  EXPECT_EQ(g->housekeeping_age, 600u);
  EXPECT_EQ(g->instances_ceiling, 524288u);
  EXPECT_EQ(g->instances_floor, 16384u);
  EXPECT_EQ(g->goal_docs, 60000);
  EXPECT_EQ(g->max_docs, 65520);
  EXPECT_EQ(g->merge_min_docs, 0);
  EXPECT_EQ(g->goal_parts, 4);
  EXPECT_EQ(g->max_parts, 16);
  EXPECT_EQ(g->min_parts, 2);
  EXPECT_EQ(g->work_interval, 30);
  EXPECT_EQ(g->est_work_length, 300);
  EXPECT_EQ(g->max_new_docs, 4000);
  EXPECT_EQ(g->lock_retry_count, 40);
  EXPECT_EQ(g->general_retry_count, 3);
  EXPECT_EQ(g->locking_disabled, 0);
  EXPECT_EQ(g->min_disk_free, 1000u);
  EXPECT_EQ(g->disk_free_interval, 300);
  EXPECT_EQ(g->min_log_size, 500);
  EXPECT_EQ(g->max_log_size, 1000);
  EXPECT_EQ(g->max_new_work, 500);
  EXPECT_EQ(g->maintenance_interval, 28800);
  EXPECT_EQ(g->permissions, 0);
  EXPECT_EQ(g->housekeeping_interval, 300);
  EXPECT_EQ(g->keep_revisions, 5);
  EXPECT_EQ(g->defragment, 1);
  EXPECT_EQ(g->merge, 1);
  EXPECT_EQ(g->merge_fully, 0);
  EXPECT_EQ(g->spanning_index, 0);
  EXPECT_EQ(g->compress_deleted, 0);
  EXPECT_EQ(g->typical_doc_size, 2000u);
  EXPECT_EQ(g->doc_throughput, 60u);
  EXPECT_EQ(g->doc_latency, 200u);
  EXPECT_EQ(g->builtin, 1);

  const Policy* c = Find("_SRK10COMPAT");
  EXPECT_EQ(c->goal_docs, 16380);
  EXPECT_EQ(c->max_docs, 16380);
  EXPECT_EQ(c->defragment, 0);
  EXPECT_EQ(c->disk_free_interval, 120);
  EXPECT_EQ(c->max_parts, 16);  // the rest is GENERIC's

  // The two styles share these values, so one loop checks both and the name in the failure text
  // tells which one broke.
  for (const char* name : {"FASTSEARCH", "BULKLOAD"}) {
    const Policy* f = Find(name);
    EXPECT_EQ(f->goal_docs, 65520) << name;
    EXPECT_EQ(f->max_new_docs, 65520) << name;
    EXPECT_EQ(f->spanning_index, 1) << name;
    EXPECT_EQ(f->merge_fully, 1) << name;
    EXPECT_EQ(f->work_interval, 10) << name;
    EXPECT_EQ(f->est_work_length, 2400) << name;
    EXPECT_EQ(f->disk_free_interval, 60) << name;
    EXPECT_EQ(f->builtin, 1) << name;
  }
  const Policy* i = Find("NEWSFEEDIDX");
  EXPECT_EQ(i->max_new_docs, 1000);
  EXPECT_EQ(i->goal_docs, 1000);
  EXPECT_EQ(i->max_docs, 1000);
  EXPECT_EQ(i->defragment, 0);
  EXPECT_EQ(i->work_interval, 10);
  EXPECT_EQ(i->est_work_length, 300);
  EXPECT_EQ(i->max_parts, 32);
  EXPECT_EQ(i->goal_parts, 8);
  EXPECT_EQ(i->min_parts, 4);
  EXPECT_EQ(i->housekeeping_interval, 150);
  EXPECT_EQ(i->housekeeping_age, 300u);
  EXPECT_EQ(i->disk_free_interval, 60);
  EXPECT_EQ(i->doc_throughput, 1000u);
  EXPECT_EQ(i->doc_latency, 60u);
  EXPECT_EQ(i->maintenance_interval, -1);
  const Policy* o = Find("NEWSFEEDOPT");
  EXPECT_EQ(o->merge_min_docs, 1000);
  EXPECT_EQ(o->work_interval, 300);
  EXPECT_EQ(o->defragment, 1);
  EXPECT_EQ(o->spanning_index, 1);
  EXPECT_EQ(o->disk_free_interval, 1200);
  EXPECT_EQ(o->max_parts, 16);
  EXPECT_EQ(Find("READONLY")->read_only, 1);
  const Policy* d = Find("DEFAULT");
  // DEFAULT is made along with the built-in styles but carries mark 0. That mark is what lets a
  // style.plc define a DEFAULT mode, while FASTSEARCH with mark 1 is refused.
  EXPECT_EQ(d->builtin, 0);
  EXPECT_EQ(d->max_docs, 65520);
}

TEST_F(PolicyTest, CompatibilityDefaultCopiesCompatStyle) {
  Policy* def = Find("DEFAULT");
  // The link is saved first because the call overwrites the record in place. If the source's link
  // were copied along with its values, the records between DEFAULT and _SRK10COMPAT would drop out
  // of the list.
  Policy* next = def->next;
  ASSERT_EQ(PolicyCompatDefault(coll), 0);
  EXPECT_STREQ(def->name, "DEFAULT");
  EXPECT_EQ(def->next, next);
  EXPECT_EQ(def->builtin, 0);
  // This was 65520 before the call, so 16380 shows that the values really came from _SRK10COMPAT.
  EXPECT_EQ(def->max_docs, 16380);
  EXPECT_EQ(def->disk_free_interval, 120);
}

// A miss with report 1 both returns -2 and posts the name as the caller spelled it. The last
// lookup differs from the stored FASTSEARCH only in case and must succeed.
TEST_F(PolicyTest, UnknownStyleIsReported) {
  Policy* p = nullptr;
  EXPECT_EQ(PolicyFind(coll, "nosuch", &p, 1), -2);
  EXPECT_EQ(Texts(kMsgStyleUnknown), (std::vector<std::string>{"No such style: nosuch"}));
  EXPECT_EQ(PolicyFind(coll, "fastSearch", &p, 1), 0);  // case-blind
}

// One style.plc mode per case, the values it must give and the corrections
// it must post.
TEST_F(PolicyTest, PolicyFileRules) {
  struct Case {
    const char* body;
    int state;
    const char* style;
    int max_parts, min_parts, goal_parts;
    std::vector<std::string> corrections;
  };
  // The counts start at max 16, min 2, goal 4, and the rules keep min <= goal <= max. A lone
  // minparts of 10 lifts the goal from 4 to 10. A lone 20 also passes the maximum, which becomes
  // 40, twice the minimum. With minparts 10 and maxparts 5 both given, the maximum stands and the
  // minimum returns to 2. A goal outside the range moves the nearer bound: goal 1 lowers min to 1,
  // goal 20 raises max to 20. These corrections name the key merge_maxparts even where the file
  // says maxparts.
  const Case cases[] = {
      {"mode: DEFAULT\n{\nmaxparts: 8\n}\n", kCollNormal, "DEFAULT", 8, 2, 4, {}},
      {"mode: X\n{\nmaxparts: 100\n}\n", kCollNormal, "X", 64, 2, 4, {"merge_maxparts=64"}},
      {"mode: X\n{\nminparts: 10\nmaxparts: 5\n}\n", kCollNormal, "X", 5, 2, 4, {"merge_minparts=2"}},
      {"mode: X\n{\nminparts: 10\n}\n", kCollNormal, "X", 16, 10, 10, {"merge_goalparts=10"}},
      {"mode: X\n{\nminparts: 20\n}\n",
       kCollNormal,
       "X",
       40,
       20,
       20,
       {"merge_maxparts=40", "merge_goalparts=20"}},
      {"mode: X\n{\ngoalparts: 1\n}\n", kCollNormal, "X", 16, 1, 1, {"merge_minparts=1"}},
      {"mode: X\n{\ngoalparts: 20\n}\n", kCollNormal, "X", 20, 2, 20, {"merge_maxparts=20"}},
      {"mode: X\n{\nmaxparts: 1\n}\n", kCollNormal, "X", 1, 1, 1, {"merge_minparts=1", "merge_goalparts=1"}},
      // Sections give the counts too, and keys directly under the mode win.
      {"mode: X\n{\noptimize_policy:\n{\nmerge_maxparts: 12\n}\nmaxparts: 10\n}\n",
       kCollNormal,
       "X",
       10,
       2,
       4,
       {}},
      {"mode: X\n{\nindex_policy:\n{\nminparts: 3\n}\n}\n", kCollNormal, "X", 16, 3, 4, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // The list is rebuilt for each case; otherwise the DEFAULT with 8 partitions from the first
    // case would still be there, hiding the built-in one, when later cases run.
    PolicyListFree(coll);
    ASSERT_EQ(PolicyBuiltins(coll), 0);
    coll->eng.state = c.state;
    ASSERT_EQ(ReadPlc(c.body), 0);
    Policy* p = Find(c.style);
    // Stops the test before the null record would be dereferenced below; the cases after it are
    // then not run.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->builtin, 0);
    EXPECT_EQ(p->max_parts, c.max_parts);
    EXPECT_EQ(p->min_parts, c.min_parts);
    EXPECT_EQ(p->goal_parts, c.goal_parts);
    EXPECT_EQ(Corrections(), c.corrections);
  }
}

TEST_F(PolicyTest, BuiltinRedefinitionIsRefusedAndLaterModesHideEarlierOnes) {
  // A refused mode does not fail the read: the result is still 0 and the modes after it are taken.
  ASSERT_EQ(ReadPlc("mode: FASTSEARCH\n{\nmaxparts: 8\n}\n"
                    "mode: Mine\n{\nmaxparts: 8\n}\n"
                    "mode: mine\n{\nmaxparts: 10\n}\n"),
            0);
  EXPECT_EQ(Texts(kMsgPolicyBuiltin),
            (std::vector<std::string>{"Policy mode FASTSEARCH: a built-in style cannot be redefined"}));
  EXPECT_EQ(Find("FASTSEARCH")->max_parts, 16);
  EXPECT_EQ(Find("FASTSEARCH")->builtin, 1);
  // "Mine" and "mine" are the same name to the lookup, which stops at the first match. The later
  // record sits in front, so 10 is found and not 8.
  EXPECT_EQ(Find("MINE")->max_parts, 10);
  // Both records stay in the list, the later first.
  EXPECT_STREQ(coll->policies->name, "mine");
  EXPECT_STREQ(coll->policies->next->name, "Mine");
}

TEST_F(PolicyTest, MergeSwitchesAndDocumentLimits) {
  ASSERT_EQ(
      ReadPlc("mode: Off\n{\nmerge_fully: yes\nmaxparts: 0\n}\n"
              "mode: Full\n{\nmerge_parts: no\nmerge_fully: yes\n}\n"
              "mode: Big\n{\npartition_max_size: 70000\n}\n"
              "mode: Docs\n{\nmaxdocs: 70000\ngoaldocs: 30000\nmaxdocs: 20000\nmax_new_work: 9000\n}\n"),
      0);
  // A maximum of 0 partitions switches merging off and outranks merge_fully, which is cleared too
  // although the file asks for it.
  const Policy* off = Find("Off");
  EXPECT_EQ(off->merge, 0);
  EXPECT_EQ(off->merge_fully, 0);
  EXPECT_EQ(off->max_parts, 0);
  const Policy* full = Find("Full");
  EXPECT_EQ(full->merge, 1);  // merge fully implies merge
  const Policy* big = Find("Big");
  // 70000 does not fit the 16-bit field and would wrap to 4464; it is cut to 65520 instead. The
  // one key partition_max_size sets all three document limits.
  EXPECT_EQ(big->max_docs, 65520);
  EXPECT_EQ(big->goal_docs, 65520);
  EXPECT_EQ(big->max_new_docs, 65520);
  const Policy* docs = Find("Docs");
  // maxdocs is given twice and the later 20000 wins. The goal of 30000 is then above the maximum
  // and is lowered to it, which requires the limits to be compared after all the keys are in.
  EXPECT_EQ(docs->max_docs, 20000);
  EXPECT_EQ(docs->goal_docs, 20000);
  EXPECT_EQ(docs->max_new_work, 4000);
  const std::vector<std::string> got = Corrections();
  // Only membership is checked, since the other modes in this file may post corrections of their
  // own.
  EXPECT_NE(std::find(got.begin(), got.end(), "partition_max_size=65520"), got.end());
}

TEST_F(PolicyTest, ThroughputAndLatencyDerivations) {
  ASSERT_EQ(ReadPlc("mode: Slow\n{\ndocument_latency: 5\n}\n"
                    "mode: Zero\n{\ndocument_throughput: 0\n}\n"
                    "mode: Busy\n{\ndocument_throughput: 10000\ndocument_latency: 600\n"
                    "typical_document_size: 100000\n}\n"),
            0);
  const Policy* slow = Find("Slow");
  // A latency of 5 is below the lower bound and is raised to 10 before anything is derived from
  // it.
  EXPECT_EQ(slow->doc_latency, 10u);
  // t = 60, l = 10: work min(3, 50); h = 3000; 30 <= 3000 gives min(3000, 900).
  EXPECT_EQ(slow->work_interval, 3);
  EXPECT_EQ(slow->housekeeping_age, 900u);
  // The interval comes out as half the housekeeping age, 900 / 2 here and 120 / 2 for Busy.
  EXPECT_EQ(slow->housekeeping_interval, 450);
  const Policy* zero = Find("Zero");
  EXPECT_EQ(zero->doc_throughput, 0u);
  // A throughput of 0 is kept in the record but counts as 1 when it is the divisor.
  EXPECT_EQ(zero->work_interval, 66);  // min(200 / 3, 3000 / 1)
  EXPECT_EQ(zero->housekeeping_age, 900u);
  EXPECT_EQ(zero->max_parts, 8);
  EXPECT_EQ(zero->goal_parts, 4);
  const Policy* busy = Find("Busy");
  // t = 10000: h = 18, 3l > h gives 1800; 10000 * 1800 / 3600 > 200 with
  // l > 120: l = max(180000 / 30000, 40) = 40; age = min(120, 120).
  EXPECT_EQ(busy->doc_latency, 40u);
  EXPECT_EQ(busy->housekeeping_age, 120u);
  EXPECT_EQ(busy->housekeeping_interval, 60);
  // Integer division takes this to 0: min(40 / 3, 3000 / 10000) is min(13, 0).
  EXPECT_EQ(busy->work_interval, 0);
  EXPECT_EQ(busy->instances_ceiling, 500000u);
  EXPECT_EQ(busy->instances_floor, 1000000u);
  // L(10000) = 13, L(100000 / 4096) = 4: 13 * 4 / 5 = 10.
  EXPECT_EQ(busy->max_parts, 10);
  EXPECT_EQ(busy->goal_parts, 4);
  // Only latencies changed from what the file gave are posted, in file order. Zero's derived
  // values replace nothing that was written there, so they post nothing.
  EXPECT_EQ(Corrections(), (std::vector<std::string>{"document_latency=10", "document_latency=40"}));
}

// The values sit at the edges of the 32-bit types, where a product or a narrowing store could
// wrap. The goal is checked only as lying between min and max, because that relation is the rule
// and the exact figure is not.
TEST_F(PolicyTest, ExtremeValuesNeitherWrapNorDivideByZero) {
  ASSERT_EQ(
      ReadPlc("mode: Huge\n{\ndocument_throughput: 4294967295\ndocument_latency: 4294967295\n"
              "typical_document_size: 4294967295\nwork_interval: 2147483647\n"
              "housekeeping_age: 4294967294\nmaxparts: 2147483647\nminparts: -2147483648\n}\n"
              "mode: Neg\n{\ndocument_throughput: -5\ndocument_latency: -5\npartition_max_size: -1\n}\n"),
      0);
  const Policy* huge = Find("Huge");
  EXPECT_EQ(huge->max_parts, 64);
  EXPECT_GE(huge->goal_parts, huge->min_parts);
  EXPECT_LE(huge->goal_parts, huge->max_parts);
  // The derived floor is too large for its field and stops at the top value instead of wrapping to
  // a small one.
  EXPECT_EQ(huge->instances_floor, UINT32_MAX);
  const Policy* neg = Find("Neg");
  EXPECT_EQ(neg->doc_latency, 10u);
  // A size of -1 becomes 0; stored unchecked in the 16-bit field it would read as 65535, the
  // largest limit possible.
  EXPECT_EQ(neg->max_docs, 0);
}

TEST_F(PolicyTest, CompatibilityCollectionsCutDocumentLimits) {
  // Set before the read because the reader looks at the state while it applies the keys. In this
  // state 60000 documents become 16380, and the two yes switches in the section come out as 0.
  coll->eng.state = kCollCompat;
  ASSERT_EQ(
      ReadPlc("mode: Old\n{\nmaxdocs: 60000\ngoaldocs: 60000\noptimize_policy:\n{\ndefragment_parts: yes\n"
              "spanning_index: yes\n}\n}\n"),
      0);
  const Policy* old = Find("Old");
  EXPECT_EQ(old->max_docs, 16380);
  EXPECT_EQ(old->goal_docs, 16380);
  EXPECT_EQ(old->defragment, 0);
  EXPECT_EQ(old->spanning_index, 0);
}

TEST_F(PolicyTest, InheritAndReadOnlyAndWorkKeys) {
  // Cleared first so that the 1 checked below can only come from the file's top-level read_only
  // key.
  coll->read_only = 0;
  ASSERT_EQ(ReadPlc("read_only: yes\n"
                    "mode: A\n{\ninherit: NEWSFEEDIDX\nwork_policy:\n{\nwork_interval: 100\n"
                    "housekeeping_age: 150\n}\n}\n"
                    "mode: B\n{\ninherit: nosuch\n}\n"),
            0);
  EXPECT_EQ(coll->read_only, 1);
  const Policy* a = Find("A");
  EXPECT_EQ(a->max_new_docs, 1000);
  // The values are inherited but the built-in mark is not; with mark 1 the mode would count as a
  // built-in style.
  EXPECT_EQ(a->builtin, 0);
  EXPECT_EQ(a->work_interval, 100);
  EXPECT_EQ(a->housekeeping_age, 300u);  // 2 * 100 > 150 gives 3 * 100
  EXPECT_TRUE(Posted(kMsgPolicyInherit));
  // An unknown base does not fail the read; B is still made, with the usual 65520 limit.
  EXPECT_EQ(Find("B")->max_docs, 65520);
}

// Text that is not a number, a number with a trailing letter and one too long for even 64 bits are
// treated alike: the field keeps its default and that default is posted.
TEST_F(PolicyTest, BadValuesKeepTheirDefaults) {
  ASSERT_EQ(ReadPlc("read_only: perhaps\n"
                    "mode: X\n{\nmaxparts: lots\nmerge_fully: maybe\ndocument_latency: 5x\n"
                    "work_policy:\n{\nwork_interval: 99999999999999999999\n}\nminparts: 3\n}\n"),
            0);
  const Policy* x = Find("X");
  EXPECT_EQ(x->max_parts, 16);
  EXPECT_EQ(x->merge_fully, 0);
  EXPECT_EQ(x->doc_latency, 200u);
  EXPECT_EQ(x->work_interval, 30);
  EXPECT_EQ(x->min_parts, 3);  // the good keys still apply
  EXPECT_EQ(coll->read_only, 0);
  // The order is that of processing, not of the file: document_latency comes before maxparts
  // although it is written after it, and the section's work_interval comes before the keys
  // directly under the mode. Here the key is named as written, maxparts, unlike in the range
  // corrections.
  EXPECT_EQ(Corrections(), (std::vector<std::string>{"read_only=0", "document_latency=200",
                                                     "work_interval=30", "maxparts=16", "merge_fully=0"}));
}

TEST_F(PolicyTest, UnreadableAndMalformedFilesFail) {
  EXPECT_EQ(PolicyFileRead(coll, Path("missing.plc").c_str()), -2);
  // An unknown key fails the whole read, whereas a bad value for a known key is only corrected.
  EXPECT_EQ(ReadPlc("mode: X\n{\nunknown_key: 1\n}\n"), -2);
  // The brace ReadPlc adds closes the mode here, so the policy block is left open at the end of
  // the file.
  EXPECT_EQ(ReadPlc("mode: X\n{\nmaxparts: 1\n"), -2);
  Policy* p = nullptr;
  // Neither failed read may leave its mode X behind in the list.
  EXPECT_EQ(PolicyFind(coll, "X", &p, 0), -2);
}

TEST_F(PolicyTest, ReadOnlyConversion) {
  const std::string program = ENG_progname(gsv);
  // Each line of the old file: the comment and the policy line are kept,
  // read_only lines after it dropped, everything from the first mode on kept.
  WriteFile("old.plc",
            "# style.plc - upgraded by x - y\n# my style\n$control: 1\npolicy: # main\n{\n"
            "  /read_only = no\n  read_only: no\n  mode: A\n  {\n    read_only: no\n  }\n}\n");
  ASSERT_EQ(PolicyFileMakeReadOnly(gsv, Path("old.plc").c_str(), Path("new.plc").c_str()), 0);
  const std::string got = ReadFile("new.plc");
  const std::string head = "# old.plc - upgraded by " + program + " - ";
  ASSERT_EQ(got.rfind(head, 0), 0u) << got;
  const size_t eol = got.find('\n');
  // The comparison starts after the first line because that line ends in text that varies from run
  // to run. The new setting goes directly after the policy line, ahead of the brace. Both old
  // read_only spellings are gone, while the one inside mode A stays because copying is verbatim
  // from the first mode on.
  EXPECT_EQ(got.substr(eol + 1),
            "# my style\n$control: 1\npolicy: # main\n  /read_only = yes\n{\n"
            "  mode: A\n  {\n    read_only: no\n  }\n}\n");
  // The result reads as a read-only policy.
  coll->read_only = 0;
  // The converted file must also parse, and the setting placed before the brace must win for the
  // collection even though mode A still says no.
  ASSERT_EQ(PolicyFileRead(coll, Path("new.plc").c_str()), 0);
  EXPECT_EQ(coll->read_only, 1);

  // A missing old file and one without a policy line give the same minimal result, and its header
  // says "created" instead of "upgraded". The second pass writes over the first one's made.plc.
  for (const char* old : {"nosuch.plc", "nopolicy.plc"}) {
    WriteFile("nopolicy.plc", "$control: 1\n# nothing\n");
    ASSERT_EQ(PolicyFileMakeReadOnly(gsv, Path(old).c_str(), Path("made.plc").c_str()), 0);
    const std::string made = ReadFile("made.plc");
    const std::string lead = "# style.plc - created by " + program + " - ";
    ASSERT_EQ(made.rfind(lead, 0), 0u) << made;
    EXPECT_EQ(made.substr(made.find('\n') + 1), "$control: 1\npolicy:\n  /read_only = yes\n");
  }
  // No temporary file is left beside the output.
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir)) files += e.is_regular_file() ? 1 : 0;
  // The four are old.plc, new.plc, nopolicy.plc and made.plc; a fifth would be a leftover from
  // writing the output.
  EXPECT_EQ(files, 4);
}

}  // namespace
