/*
 * Exercises the preference settings of an engine task from each way in: a defaults file, program
 * calls, command line arguments and start options. The tests mostly judge by effect, setting a
 * value, applying it, then looking at how a date is read, which temporary directory is in use or
 * what the query parser options hold. Loading or setting a value and applying it are separate
 * steps, and several tests check that a value takes effect once per change. The fixture supplies
 * the task and a scratch directory.
 */
#include "fulltext/runtime/prefs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fulltext/runtime/dates.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/runtime/test_task.h"

namespace {

namespace fs = std::filesystem;

// Each test process gets its own scratch directory, named by process id, so that test programs
// running at the same time do not remove each other's files.
class PrefsTest : public TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    dir = fs::temp_directory_path() / ("prefs_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    fs::remove_all(dir);
    TaskTest::TearDown();
  }
  // Replaces the one "defaults" file and returns its path. The stream is a temporary, so the file
  // is flushed and closed before the path is handed out.
  std::string Write(const std::string& text) {
    std::ofstream(dir / "defaults", std::ios::binary) << text;
    return (dir / "defaults").string();
  }
  // Shows which date order is in force: "6/3/1997" comes back as "1997-03-06" under DMY and as
  // "1997-06-03" under MDY. Text that cannot be read gives "fail".
  std::string Parse(const char* text) {
    EngTime t = 0;
    if (DATE_parse(gsv, text, &t) != 0) return "fail";
    char buf[32];
    DATE_tostr(gsv, "${yyyy}-${mm}-${dd}", t, buf, sizeof buf);
    return buf;
  }
  fs::path dir;
};

TEST_F(PrefsTest, FileLoadsAndAppliesOnce) {
  std::string path = Write("$control: 1\ndatefmt: DMY\n_gmtoff: 0\nthesaurus: th\n_disearch: yes\n");
  ASSERT_EQ(PREF_loaddefaults(gsv, path.c_str(), 0), 0);
  // PREF_reset is what puts the loaded lines into force, so it has to come before the checks
  // below.
  ASSERT_EQ(PREF_reset(gsv), 0);
  EXPECT_EQ(Parse("6/3/1997"), "1997-03-06");
  EXPECT_STREQ(PREF_gettext(gsv, "THESAURUS"), "th");
  EXPECT_EQ(PREF_getstr(gsv, "_disearch"), 1);
  EXPECT_NE(PREF_filename(gsv), nullptr);
  // Applied once: a later order change by the program is not undone.
  DATE_setorder(gsv, "MDY");
  EXPECT_EQ(PREF_apply(gsv), 0);
  EXPECT_EQ(Parse("6/3/1997"), "1997-06-03");
  // A change from the program applies at the next PREF_apply.
  ASSERT_EQ(PREF_setstr(gsv, "datefmt", "YMD"), 0);
  EXPECT_EQ(PREF_apply(gsv), 0);
  EXPECT_EQ(Parse("1997/3/6"), "1997-03-06");
  // PREF_apply has already used up the change, so nothing is left to report.
  EXPECT_EQ(PREF_changed(gsv, "datefmt"), 0);
  // The answer is the changed flag itself; asking clears it.
  ASSERT_EQ(PREF_setstr(gsv, "thesaurus", "other"), 0);
  EXPECT_EQ(PREF_changed(gsv, "thesaurus"), 2);
  EXPECT_EQ(PREF_changed(gsv, "thesaurus"), 0);
  EXPECT_EQ(PREF_changed(gsv, "no_such_key"), 0);
}

TEST_F(PrefsTest, BadOptionValuesFail) {
  // Setting a value does not check it. The bad order is accepted here and refused only when it is
  // applied.
  ASSERT_EQ(PREF_setstr(gsv, "datefmt", "XYZ"), 0);
  EXPECT_EQ(PREF_apply(gsv), 1);
  EXPECT_TRUE(Posted(kMsgDateOrder));
  std::string path = Write("$control: 1\n_gmtoff: lots\n");
  // Loading the file succeeds in the same way; the unusable offset comes out as -2 from
  // PREF_reset.
  ASSERT_EQ(PREF_loaddefaults(gsv, path.c_str(), 0), 0);
  EXPECT_EQ(PREF_reset(gsv), -2);
  EXPECT_EQ(PREF_loaddefaults(gsv, (dir / "none").c_str(), 0), -2);
}

TEST_F(PrefsTest, ArgumentsSetOptions) {
  // Covers three spellings: a dash with the value in the next argument, a slash with the value
  // after "=", and an option named directly. All of them are taken out, so of seven arguments only
  // "prog" and "rest" remain.
  char a0[] = "prog", a1[] = "-_pref", a2[] = "datefmt:DMY", a3[] = "/_pref=flagword", a4[] = "-datefmt",
       a5[] = "EUR", a6[] = "rest";
  char* v[] = {a0, a1, a2, a3, a4, a5, a6, nullptr};
  char** argv = v;
  int argc = 7;
  ASSERT_EQ(PREF_fromargs(gsv, &argc, &argv), 0) << (msgs.empty() ? 0 : msgs[0].number);
  EXPECT_EQ(argc, 2);
  EXPECT_STREQ(argv[1], "rest");
  EXPECT_STREQ(PREF_gettext(gsv, "datefmt"), "DMY");
  // The name alone makes a node without a value (not yet checked by any list).
  bool found = false;
  for (CdbNode* c = PREF_root(gsv)->child; c != nullptr; c = c->next) {
    if (c->name != nullptr && std::string(c->name) == "flagword") found = c->count == 0;
  }
  EXPECT_TRUE(found);
  // A task option named without a value is made and leaves the setting alone.
  char c0[] = "prog", c1[] = "/_pref=datefmt";
  char* u[] = {c0, c1, nullptr};
  argv = u;
  argc = 2;
  EXPECT_EQ(PREF_fromargs(gsv, &argc, &argv), 0);
  EXPECT_EQ(argc, 1);
  EXPECT_EQ(Parse("6/3/1997"), "1997-03-06");
  // Here the option is the last argument, so there is no text for it to take and the call fails
  // with a message.
  char b0[] = "prog", b1[] = "-_pref";
  char* w[] = {b0, b1, nullptr};
  argv = w;
  argc = 2;
  EXPECT_EQ(PREF_fromargs(gsv, &argc, &argv), -2);
  EXPECT_TRUE(Posted(kMsgPrefArgs));
}

const CdbDef kOne{.name = "one",
                  .key = 0,
                  .min_values = 0,
                  .max_values = 1,
                  .kinds = nullptr,
                  .children = nullptr,
                  .flags = 0,
                  .letter = -1};
// Nine lists with equal contents but different addresses, so the test can tell a known list from a
// new one.
const CdbDef* const kLists[9][2] = {{&kOne, nullptr}, {&kOne, nullptr}, {&kOne, nullptr},
                                    {&kOne, nullptr}, {&kOne, nullptr}, {&kOne, nullptr},
                                    {&kOne, nullptr}, {&kOne, nullptr}, {&kOne, nullptr}};

TEST_F(PrefsTest, NinthListIsRefused) {
  ASSERT_EQ(PREF_adddefs(gsv, kPrefTaskOptions), 0);
  // The task options and these seven make eight lists. Adding kLists[0] again needs no new place,
  // while kLists[8], equal in content, is refused as the ninth.
  for (int i = 0; i < 7; i++) ASSERT_EQ(PREF_adddefs(gsv, kLists[i]), 0) << i;
  EXPECT_EQ(PREF_adddefs(gsv, kLists[0]), 0);  // known lists are applied again
  EXPECT_EQ(PREF_adddefs(gsv, kLists[8]), -2);
  EXPECT_TRUE(Posted(kMsgPrefLists));
}

TEST_F(PrefsTest, TaskStartAppliesOptionsAndArguments) {
  // The fixture's task is ended first, since start options can only be given to a new one.
  ENG_end(gsv, 1);
  gsv = nullptr;
  EngOptions o{};
  o.datefmt = "DMY";
  Start(o);
  EXPECT_EQ(Parse("6/3/1997"), "1997-03-06");
  ENG_end(gsv, 1);
  char a0[] = "prog", a1[] = "-datefmt", a2[] = "YMD", a3[] = "left";
  char* v[] = {a0, a1, a2, a3, nullptr};
  char** argv = v;
  int argc = 4;
  EngOptions quiet{};
  quiet.debug = kDebugQuiet;
  ASSERT_EQ(ENG_start(&gsv, &argc, &argv, 0, &quiet), 0);
  // "-datefmt" and its value were taken by the start, which leaves "prog" and "left".
  EXPECT_EQ(argc, 2);
  EXPECT_EQ(Parse("1997/3/6"), "1997-03-06");
}

TEST_F(PrefsTest, TemporaryDirectoryMovesOncePerChange) {
  fs::create_directories(dir / "t1");
  fs::create_directories(dir / "t2");
  ASSERT_EQ(PREF_setstr(gsv, "tmp_dir", (dir / "t1").c_str()), 0);
  EXPECT_EQ(PREF_apply(gsv), 0);
  EXPECT_EQ(std::string(IO_tmpdir(gsv)), (dir / "t1").string() + "/");
  ASSERT_EQ(IO_settmpdir(gsv, (dir / "t2").c_str()), 0);
  EXPECT_EQ(PREF_apply(gsv), 0);  // unchanged since: not applied again
  EXPECT_EQ(std::string(IO_tmpdir(gsv)), (dir / "t2").string() + "/");
  // A directory that does not exist can be set as a value; the failure shows at PREF_apply.
  ASSERT_EQ(PREF_setstr(gsv, "tmp_dir", (dir / "none").c_str()), 0);
  EXPECT_EQ(PREF_apply(gsv), 1);
}

TEST_F(PrefsTest, QueryParserOptions) {
  QpOptions* qp = nullptr;
  // With no section to read, the call returns 1 and still delivers options, which the test must
  // free. With a section, further down, it returns 0.
  ASSERT_EQ(PREF_qparser(gsv, kQpSimple, nullptr, 0, &qp), 1);
  EXPECT_EQ(qp->def_leaf, 0x413u);
  EXPECT_EQ(qp->def_phrase, 0x40Eu);
  EXPECT_EQ(qp->def_combiner, 5u);
  EXPECT_EQ(qp->automatch, 1u);
  EXPECT_EQ(qp->autowild, 1u);
  PREF_qparserfree(gsv, qp);
  // A section read from the preferences, with an operator table installed.
  static const PrefOpTable table{
      [](Gsv*, const char* name) -> uint32_t { return std::string(name) == "Or" ? 6 : 0; }, nullptr};
  PREF_setoptable(&table);
  std::string path =
      Write("$control: 1\n_bplus_parser_cfg: SIMPLE\n*op_defcomb: Or\n*autoop: yes\n*deffield: title\n");
  ASSERT_EQ(PREF_loaddefaults(gsv, path.c_str(), 0), 0);
  ASSERT_EQ(PREF_reset(gsv), 0);
  // The caller asks for kQpBplus, but the mode named in the section wins, as def_leaf shows.
  ASSERT_EQ(PREF_qparser(gsv, kQpBplus, PREF_node(gsv, "_bplus_parser_cfg"), 1, &qp), 0);
  EXPECT_EQ(qp->def_leaf, 0x413u);  // mode SIMPLE from the section
  EXPECT_EQ(qp->def_combiner, 6u);
  EXPECT_EQ(qp->autoop, 1u);
  EXPECT_STREQ(qp->deffield, "title");
  PREF_qparserfree(gsv, qp);
  EXPECT_EQ(PREF_oplookup(gsv, "Nope"), 0u);
  EXPECT_TRUE(Posted(kMsgQpOperator));
  // The call takes no task, so the table is removed here to keep it from affecting later tests.
  PREF_setoptable(nullptr);
}

}  // namespace
