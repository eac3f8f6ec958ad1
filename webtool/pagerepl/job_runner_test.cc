/*
 * Checks the runner in two ways: JobRunnerTest calls RunWorker inside the test process with a
 * headless shell, and ProgramTest starts the built program as a child process. Both make job
 * documents in a configuration database, hand its id over as the command line, and compare logs,
 * dialogs, the status file and stored pages afterwards. The fixture's handle to that database is
 * closed before each run and opened again after it, so MakeJob and the checks work between runs.
 */
#include "webtool/pagerepl/job_runner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "platform/win/desktop_shell.h"
#include "platform/win/process.h"
#include "webtool/pagerepl/pagerepl_testutil.h"

namespace pagerepl {
namespace {

using testing::Html;
using testing::TestSite;
namespace fs = std::filesystem;

// Both texts must agree with the runner's message resources. The first is searched for in the log,
// the second is compared with the whole final text.
constexpr char kIndexing[] = "Building the full-text index";
constexpr char kNoResult[] = "The last job finished without a result.";

class JobRunnerTest : public testing::JobTest {
 protected:
  // What a run leaves behind: log holds the lines of the window's list, dialogs the captured
  // standard error, where the headless shell writes its dialogs.
  struct Outcome {
    int code = 0;
    std::string final_text, log, dialogs, status_file;
  };

  // Runs the worker in this process with the headless shell; `state`
  // is JobRunState as the window would have set it before the job.
  Outcome Run(const std::string& command_line, uint32_t state = kRun) {
    // RunWorker starts and ends the KV API itself, so the fixture gives up its handle and its own
    // use of the API first.
    KVDatabaseClose(config_, 0);
    config_ = 0;
    KVTerm(1);
    RunnerTimings timings;
    // Short waits keep the tests quick; the timeouts stay at three seconds so that the local site
    // has time to answer.
    timings.retry_wait = timings.key_view_wait = std::chrono::milliseconds(10);
    timings.idle_timeout = timings.reply_timeout = std::chrono::milliseconds(3000);
    JobRunner runner(command_line, timings);
    kro::win::DesktopShell& shell = kro::win::Shell();
    kro::win::MainWindowSpec spec;
    spec.title = "jobs";
    const HWND window = shell.CreateMainWindow(spec, {});
    runner.SetWindow(window);
    // Stands in for the menu or a closed window. It works before the start because RunWorker does
    // not reset the state on entry.
    runner.run_state().store(state);
    ::testing::internal::CaptureStderr();
    Outcome outcome;
    outcome.code = runner.RunWorker();
    outcome.dialogs = ::testing::internal::GetCapturedStderr();
    // The list belongs to the window, so it is read before the window is destroyed.
    for (const auto& line : shell.Inspect(window).log) outcome.log += line + "\n";
    shell.DestroyMainWindow(window);
    outcome.final_text = runner.final_text();
    outcome.status_file = StatusFile();
    // RunWorker has ended the API, so it is started again before the fixture's database is
    // reopened.
    EXPECT_EQ(KVInit(KV_VERSION, 0, 0, 0), KV_OK);
    EXPECT_EQ(tr_KVDatabaseOpen("Local", webtool::kConfigDatabase, 0, &config_), KV_OK);
    return outcome;
  }
};

TEST_F(JobRunnerTest, CommandLinesNameTheJob) {
  TestSite site;
  site.Page("/", Html("<title>Home</title>"));
  // The angle brackets in the title show both forms: escaped in the status text, plain in the
  // dialog.
  const uint32_t note = MakeJob({{"StartingURL", site.Url()}, {"CutOffLevels", "0"}, {"Title", "My <Site>"}});
  {
    // The leading 0 is no job id, which makes the runner look for the number behind "/E/".
    const Outcome run = Run("0 /E/" + std::to_string(note));
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(site.Count("/"), 1);
    // The link's text shows in the dialog; the status file has the whole text.
    EXPECT_NE(run.dialogs.find("[dialog 5000 ms] My <Site>\n"), std::string::npos) << run.dialogs;
    EXPECT_EQ(run.status_file, run.final_text);
    EXPECT_NE(run.final_text.find(">My &lt;Site&gt;</a> (Web retrieval, finished "), std::string::npos)
        << run.final_text;
    EXPECT_NE(run.final_text.find(site.Host() + "/"), std::string::npos) << run.final_text;
  }
  // Three ways to get id 0: no digits, an empty line, and a 0 followed by a marker the runner does
  // not know. The exit status is still 0, and the plain final text reaches the status file.
  for (const char* line : {"abc", "", "0 /X/12"}) {
    const Outcome run = Run(line);
    EXPECT_EQ(run.code, 0);
    EXPECT_NE(run.log.find("No job to run"), std::string::npos) << run.log;
    EXPECT_EQ(run.final_text, kNoResult);
    EXPECT_EQ(run.status_file, kNoResult);
  }
}

// The index-only branch creates no WebJob, so the site sees no request. It sets no result link
// either, which is why the final text is the plain one although the index was built.
TEST_F(JobRunnerTest, BackgroundIndexRunsOnlyTheIndexStep) {
  TestSite site;
  site.Page("/", Html("<title>Home</title>"));
  const uint32_t note = MakeJob({{"StartingURL", site.Url()}, {"BackgroundFullTextIndex", "B"}});
  const Outcome run = Run(std::to_string(note));
  EXPECT_TRUE(site.Fetched().empty());
  EXPECT_NE(run.log.find(kIndexing), std::string::npos) << run.log;
  EXPECT_EQ(run.final_text, kNoResult);
}

// CleanUp builds the index only in state kRun, so the same job is run with each of the three
// states set beforehand. Only kCancel brings up the forced three-second dialog.
TEST_F(JobRunnerTest, AutoIndexFollowsTheJobButNotAStopOrCancel) {
  const struct {
    uint32_t state;
    bool indexed;
    bool cancel_dialog;
  } cases[] = {{kRun, true, false}, {kStop, false, false}, {kCancel, false, true}};
  for (const auto& c : cases) {
    TestSite site;
    site.Page("/", Html("<title>Home</title>"));
    const uint32_t note = MakeJob({{"StartingURL", site.Url()},
                                   {"CutOffLevels", "0"},
                                   {"AutoFullTextIndex", "Y"},
                                   {"QuietMode", "Y"},
                                   {"Title", "T"}});
    const Outcome run = Run(std::to_string(note), c.state);
    EXPECT_EQ(run.log.find(kIndexing) != std::string::npos, c.indexed) << c.state << run.log;
    // Quiet mode hides the final dialog, never the cancel question.
    EXPECT_EQ(run.dialogs.find("[dialog 3000 ms] The job was cancelled.") != std::string::npos,
              c.cancel_dialog)
        << run.dialogs;
    EXPECT_EQ(run.dialogs.find("[dialog 5000 ms]"), std::string::npos) << run.dialogs;
    // A cancel clears the result link, so the title "T" does not appear in the final text.
    if (c.state == kCancel) {
      EXPECT_EQ(run.final_text, kNoResult);
    }
  }
}

// The program itself, started as the local server starts it: its folder is
// the server's work folder and its one argument the job's note id.
class ProgramTest : public testing::JobTest {
 protected:
  // Runs the program to its end and returns its exit status. The extra variables are set in this
  // process for the child to inherit, then put back right after the start. Unlike Run above, this
  // leaves the API running here, because the child starts its own.
  int Start(const std::string& argument, const std::vector<std::pair<const char*, std::string>>& env = {}) {
    KVDatabaseClose(config_, 0);
    config_ = 0;
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
    for (const auto& [name, value] : env) {
      const char* old = std::getenv(name);
      // The old value is copied, since setenv may invalidate the pointer from getenv. A variable
      // that was not set is kept as nullopt and is unset again below, not set to an empty string.
      saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      setenv(name, value.c_str(), 1);
    }
    kro::win::Process process;
    const DWORD started = process.Start(std::string(KRO_BIN_DIR) + "/pagerepl", {argument}, work_);
    for (const auto& [name, value] : saved) {
      if (value) {
        setenv(name, value->c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
    EXPECT_EQ(started, ERROR_SUCCESS);
    EXPECT_EQ(process.Wait(60'000), WAIT_OBJECT_0);
    EXPECT_EQ(tr_KVDatabaseOpen("Local", webtool::kConfigDatabase, 0, &config_), KV_OK);
    return process.exit_code();
  }

  // A page document of the repository at `path`.
  void AddPage(const char* path, const std::string& key, const std::string& return_code) {
    // The ASSERT macros need a function that returns void, and a failure leaves only this helper;
    // the calling test goes on.
    KVHANDLE db = 0;
    ASSERT_EQ(tr_KVDatabaseOpen("Local", path, 0, &db), KV_OK);
    KVHANDLE doc = 0;
    ASSERT_EQ(KVDocumentCreate(db, tr_KVFormLocateByName(db, webtool::kElementForm), &doc), KV_OK);
    tr_KVItemPut(doc, "KeyURLC", 0, static_cast<uint32_t>(key.size()), KV_TYPE_TEXT, key.c_str(), 0);
    // Stored as text, because the clean-up formula compares ReturnCode with the text "0".
    tr_KVItemPut(doc, "ReturnCode", 0, static_cast<uint32_t>(return_code.size()), KV_TYPE_TEXT,
                 return_code.c_str(), 0);
    ASSERT_EQ(KVDocumentSave(doc, KV_DOC_SAVE), KV_OK);
    KVDocumentClose(doc, KV_DOC_DISCARD);
    KVDatabaseClose(db, 0);
  }
};

TEST_F(ProgramTest, RunsAJobAsTheServerStartsIt) {
  TestSite site;
  site.Page("/", Html("<title>Home</title><a href=\"/a.html\">a</a>"));
  site.Page("/a.html", Html("<title>A</title>"));
  const uint32_t note =
      MakeJob({{"StartingURL", site.Url()}, {"CutOffLevels", "1"}, {"Title", "Site"}, {"QuietMode", "Y"}});
  // One level is enough to reach /a.html, which the start page links to; the checks below look at
  // the request, the stored page and the status file.
  EXPECT_EQ(Start(std::to_string(note)), 0);
  EXPECT_EQ(site.Count("/a.html"), 1);
  EXPECT_EQ(Stored(site.Host() + "/a.html").title, "A");
  EXPECT_NE(StatusFile().find(">Site</a> (Web retrieval"), std::string::npos) << StatusFile();
}

// Old pages whose fetch gave nothing are tidied in a web job's repository;
// a replication job's replica is never touched.
TEST_F(ProgramTest, CleanUpDeletesOldFailedPagesOnlyInAWebRepository) {
  const char* faketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
  if (!fs::exists(faketime)) GTEST_SKIP() << "libfaketime is not installed";
  ASSERT_EQ(tr_KVDatabaseCreate("Local", "replica.sto", "Replica", nullptr, "Local",
                                webtool::kRepositoryTemplate, 0, 0),
            KV_OK);
  // The failed page exists in both databases, so only the kind of job can explain a difference.
  // The good page is just as old and tests the return code condition.
  AddPage(webtool::kRepositoryDatabase, "h/failed", "0");
  AddPage(webtool::kRepositoryDatabase, "h/good", "200");
  AddPage("replica.sto", "h/failed", "0");
  TestSite site;
  site.Page("/", Html("<title>Home</title>"));
  const uint32_t web = MakeJob({{"StartingURL", site.Url()}, {"CutOffLevels", "0"}, {"QuietMode", "Y"}});
  const uint32_t replication =
      MakeJob({{"IsCairn", "Y"}, {"LocalReplica", "replica.sto"}, {"QuietMode", "Y"}});
  // Three days on, the pages were last changed before yesterday.
  // A sanitizer build lets the preloaded clock come first.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  // Preloading the library moves the clock of the child only, as the variables are read when a
  // program starts. The sanitizer option is appended after a colon, which keeps options already
  // set.
  const std::vector<std::pair<const char*, std::string>> later = {
      {"LD_PRELOAD", faketime},
      {"FAKETIME", "+3d"},
      {"ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":verify_asan_link_order=0"}};
  // The replication runs first and must leave its replica alone; the last check repeats this after
  // the web job, whose clean-up opens only its own repository.
  EXPECT_EQ(Start(std::to_string(replication), later), 0);
  EXPECT_TRUE(Stored("h/failed", "replica.sto").exists);
  EXPECT_EQ(Start(std::to_string(web), later), 0);
  EXPECT_FALSE(Stored("h/failed").exists);
  EXPECT_TRUE(Stored("h/good").exists);
  EXPECT_TRUE(Stored("h/failed", "replica.sto").exists);
}

}  // namespace
}  // namespace pagerepl
