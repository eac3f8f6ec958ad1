/*
 * Runs the scheduler against databases made for each test and checks which schedules start a job
 * runner, when they fall due next, and what scheduling a URL stores. Tests write schedule
 * documents into the configuration database, call the scheduler directly and read the documents
 * back by note id. A shell script takes the place of the job runner and appends its argument to a
 * file, so starts can be counted. Dialogs run headless and are answered by handlers queued before
 * the call. Runners go on after the call that started them, so a test waits for them before it
 * counts lines.
 */
#include "webtool/pagekeep/scheduler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/ui/dialog.h"
#include "platform/ui/wx_start.h"
#include "webtool/common/default_databases.h"
#include "webtool/pagekeep/pagekeep_testutil.h"
#include "webtool/pagekeep/page_tag.h"
#include "webtool/pagekeep/server_dialogs.h"

namespace pagekeep {
namespace {

using namespace std::chrono_literals;
namespace sc = schedule_control;

// The sixth part is seconds, and a negative count gives a time in the past. The count is narrowed
// to 32 bits, so it must fit an int32_t.
KVDATETIME SecondsFromNow(int64_t seconds) {
  KVDATETIME time{};
  KVDatetimeGetCurrent(&time);
  const KVDATETIMEPARTS delta{0, 0, 0, 0, 0, static_cast<int32_t>(seconds), 0};
  KVDatetimeAdjust(&time, &delta);
  return time;
}

// Positive when `time` is still to come, negative when it has passed. The clock is read again on
// each call, so checks on the result allow a margin for the time the test itself takes.
int64_t SecondsAfterNow(const KVDATETIME& time) {
  KVDATETIME now{};
  KVDatetimeGetCurrent(&now);
  int32_t diff = 0;
  KVDatetimeGetDiff(&time, &now, 5, &diff);
  return diff;
}

class SchedulerTest : public ServiceThreadTest {
 protected:
  // The base SetUp can fail fatally, which only returns from that function, so the failure is
  // checked here before its handle and state are used.
  void SetUp() override {
    ServiceThreadTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(kro::ui::StartGui(kro::ui::GuiChoice::kHeadless), kro::ui::GuiToolkit::kNone);
    kro::ui::dialog_script::Reset();
    // Keeps the mutex directory under the test's own root.
    setenv("KRO_MUTEX_DIR", (root_ + "/mutex").c_str(), 1);
    std::ifstream in(std::string(KRO_SOURCE_DIR) + "/webtool/data/wbxrep.json");
    std::stringstream fixture;
    fixture << in.rdbuf();
    Make("rep.sto", fixture.str());
    ASSERT_NE(database_open_cached("Local", "rep.sto", handle_), nullptr);
    // The handle belongs to the cached entry, so the tests use config_ without closing it.
    config_ = database_open_cached("Local", webtool::kConfigDatabase, handle_)->handle;
    // The job runner stands in as a script that records its argument.
    runner_ = root_ + "/runner.sh";
    // The sleep keeps a runner counted as running for about a second, long enough for a test to
    // call the scheduler again while its runners still occupy their places.
    Write(runner_, "#!/bin/sh\necho \"$1\" >> " + root_ + "/started\nsleep 1\n");
    std::filesystem::permissions(runner_, std::filesystem::perms::owner_all);
    set_job_runner_program(runner_);
    // Without network a new page gets a placeholder title, so no test here depends on an outside
    // site. The scheduler's own check uses jobs_network_ok, which the tests set separately.
    state_->network_ok = 0;
  }
  void TearDown() override {
    // Runners still alive would write under this test's root and stay in the running count, so
    // they get up to ten seconds to end before the base class tears down.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (running_job_runners != 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(10ms);
    set_job_runner_program("");
    jobs_network_ok = 0;
    kro::ui::dialog_script::Reset();
    ServiceThreadTest::TearDown();
  }

  // Saves a schedule with the given text and time items and returns its note id, by which the
  // other helpers find it. The checks are EXPECT because a fatal assertion cannot be used in a
  // function that returns a value.
  uint32_t MakeSchedule(const std::map<std::string, std::string>& items,
                        const std::map<std::string, KVDATETIME>& times = {}) {
    KVHANDLE doc = 0;
    EXPECT_EQ(KVDocumentCreate(config_, tr_KVFormLocateByName(config_, "Schedule"), &doc), KV_OK);
    // The length 8 is that of "Schedule" without its terminator. The form matters because
    // Schedules() selects documents by it.
    tr_KVItemPut(doc, "Form", 0, 8, KV_TYPE_TEXT, "Schedule", 0);
    for (const auto& [name, value] : items) {
      tr_KVItemPut(doc, name.c_str(), 0, static_cast<uint32_t>(value.size()), KV_TYPE_TEXT, value.c_str(), 0);
    }
    for (const auto& [name, value] : times) {
      tr_KVItemPut(doc, name.c_str(), 0, sizeof value, KV_TYPE_DATETIME, &value, 0);
    }
    EXPECT_EQ(KVDocumentSave(doc, KV_DOC_SAVE), KV_OK);
    uint32_t note = 0;
    KVDocumentGetProperty(doc, KV_DOCPROP_NOTE_ID, &note);
    // The document was saved above, so closing with discard loses nothing.
    KVDocumentClose(doc, KV_DOC_DISCARD);
    return note;
  }
  // Gives the item's text, "(none)" when it cannot be fetched, or "(no document)" when the note
  // cannot be opened, so a failed comparison shows which of these happened.
  std::string Item(uint32_t note, const char* item) {
    KVHANDLE doc = 0;
    if (KVDocumentOpen(config_, note, 0, &doc) != KV_OK) return "(no document)";
    // The zeroed buffer and the limit of one byte less than its size keep the text terminated.
    char buffer[4096] = {};
    uint32_t length = 0, type = KV_TYPE_TEXT;
    const KVSTATUS status = tr_KVItemFetch(doc, item, sizeof buffer - 1, &length, &type, buffer);
    KVDocumentClose(doc, KV_DOC_DISCARD);
    return status == KV_OK ? buffer : "(none)";
  }
  // Returns an all-zero time when the document cannot be opened, and value also starts out zeroed
  // for the fetch.
  KVDATETIME Time(uint32_t note, const char* item) {
    KVHANDLE doc = 0;
    KVDATETIME value{};
    if (KVDocumentOpen(config_, note, 0, &doc) != KV_OK) return value;
    uint32_t length = 0, type = KV_TYPE_DATETIME;
    tr_KVItemFetch(doc, item, sizeof value, &length, &type, &value);
    KVDocumentClose(doc, KV_DOC_DISCARD);
    return value;
  }
  std::vector<uint32_t> Schedules() {
    std::vector<uint32_t> notes;
    KVHANDLE index = 0;
    KVIndexOpen(config_, &index);
    tr_KVIndexSearch(index, "Select Form=\"Schedule\"", 0, 0);
    // The first pass positions the index on a result and later passes move to the next one. The
    // loop ends at the first status other than KV_OK, so an empty search gives an empty list.
    uint32_t note = 0, level = 0, mode = KV_NAV_POSITION, step = KV_NAV_BACK;
    while (KVIndexNavigate(index, mode, step, &note, &level) == KV_OK) {
      notes.push_back(note);
      mode = KV_NAV_NEXT;
      step = 0;
    }
    KVIndexClose(index);
    return notes;
  }
  // Holds one line for each runner started, and is empty while none has been.
  std::string Started() { return Read(root_ + "/started"); }
  // A result other than -1 or 0 is a pointer to a malloc'd string that the caller owns. It is
  // copied and freed here, so a result must be passed in only once.
  std::string TakeUrl(intptr_t result) {
    if (result == -1 || result == 0) return "(none)";
    char* url = reinterpret_cast<char*>(result);
    std::string text = url;
    std::free(url);
    return text;
  }

  KVHANDLE config_ = 0;
  std::string runner_;
};

// Five schedules are due, one is due but disabled and one is not due yet. Only the five may count,
// and the limit of 3 lets three of them start.
TEST_F(SchedulerTest, StartsNoMoreRunnersThanTheLimitAndOnlyWithNetwork) {
  std::vector<uint32_t> due;
  for (int i = 0; i < 5; ++i) {
    due.push_back(MakeSchedule({{"Enabled", "Enabled"}, {"Frequency", "1"}, {"FrequencyUnits", "hours"}},
                               {{"NextActivation", SecondsFromNow(-600)}}));
  }
  const uint32_t disabled =
      MakeSchedule({{"Enabled", "Disabled"}}, {{"NextActivation", SecondsFromNow(-600)}});
  const uint32_t later = MakeSchedule({{"Enabled", "Enabled"}}, {{"NextActivation", SecondsFromNow(600)}});
  state_->job_runner_limit = 3;

  jobs_network_ok = 0;
  // With no network the result is the number of due schedules held back, negated. They stay due,
  // which is why three of them can still start below.
  EXPECT_EQ(run_due_schedules(handle_), -5);
  EXPECT_EQ(Started(), "");

  jobs_network_ok = 1;
  // With network the result is the number of runners running, here the limit. Only the schedules
  // that were started have their next activation moved on.
  EXPECT_EQ(run_due_schedules(handle_), 3);
  int moved_on = 0;
  for (uint32_t note : due) {
    if (SecondsAfterNow(Time(note, "NextActivation")) > 0) ++moved_on;
  }
  EXPECT_EQ(moved_on, 3);
  jobs_network_ok = 0;
  // The two schedules beyond the limit are still due, so they are what is held back now.
  EXPECT_EQ(run_due_schedules(handle_), -2);
  // Each runner was given its schedule's note id.
  const auto until = std::chrono::steady_clock::now() + 10s;
  // A runner writes its line before it sleeps, so once the count is zero the file is complete.
  while (running_job_runners != 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(10ms);
  std::istringstream lines(Started());
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    EXPECT_NE(std::find(due.begin(), due.end(), std::stoul(line)), due.end()) << line;
  }
  EXPECT_EQ(count, 3);
  EXPECT_EQ(Item(disabled, "Enabled"), "Disabled");
  EXPECT_EQ(SecondsAfterNow(Time(later, "NextActivation")) > 0, true);
}

TEST_F(SchedulerTest, NextActivationMovesOnByWholePeriodsNeverIntoThePast) {
  // The schedule was due 11400 seconds ago and its suggested time is an hour later, at -7800.
  // Whole hours from there give -4200, -600 and then 3000, the first time still to come, which
  // fits the bounds checked below.
  const KVDATETIME three_overdue = SecondsFromNow(-3 * 3600 - 600);
  KVDATETIME suggested = three_overdue;
  const KVDATETIMEPARTS hour{0, 0, 0, 1, 0, 0, 0};
  KVDatetimeAdjust(&suggested, &hour);
  const uint32_t hourly =
      MakeSchedule({{"Enabled", "Enabled"}, {"Frequency", "1"}, {"FrequencyUnits", "hours"}},
                   {{"NextActivation", three_overdue}, {"NextSuggestedActivation", suggested}});
  const KVDATETIME once_at = SecondsFromNow(-60);
  // A suggested time equal to the activation leaves no distance to step by, so the schedule runs
  // once: its next activation becomes the present time and it is disabled.
  const uint32_t once = MakeSchedule({{"Enabled", "Enabled"}, {"Frequency", "0"}},
                                     {{"NextActivation", once_at}, {"NextSuggestedActivation", once_at}});
  // No suggested time: the period steps it on.
  const uint32_t daily =
      MakeSchedule({{"Enabled", "Enabled"}, {"Frequency", "2"}, {"FrequencyUnits", "days"}},
                   {{"NextActivation", SecondsFromNow(-60)}});
  jobs_network_ok = 1;
  EXPECT_EQ(run_due_schedules(handle_), 3);

  const int64_t hourly_next = SecondsAfterNow(Time(hourly, "NextActivation"));
  EXPECT_GT(hourly_next, 0);
  EXPECT_LE(hourly_next, 3600);
  // LastActivation takes the time the schedule had been due, not the time the runner started.
  KVDATETIME last = Time(hourly, "LastActivation");
  EXPECT_EQ(KVDatetimeCompare(&last, &three_overdue), 0);
  EXPECT_EQ(Item(hourly, "Enabled"), "Enabled");

  EXPECT_LE(std::abs(SecondsAfterNow(Time(once, "NextActivation"))), 2);
  EXPECT_EQ(Item(once, "Enabled"), "Disabled");

  const int64_t daily_next = SecondsAfterNow(Time(daily, "NextActivation"));
  // Two days are 172800 seconds, counted from a time 60 seconds ago, so about 172740 remain. The
  // bounds leave a minute either way.
  EXPECT_GT(daily_next, 2 * 86400 - 120);
  EXPECT_LE(daily_next, 2 * 86400);

  // A second pass finds none of them due.
  EXPECT_EQ(run_due_schedules(handle_), running_job_runners.load());
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (running_job_runners != 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(10ms);
  std::istringstream lines(Started());
  int count = 0;
  for (std::string line; std::getline(lines, line);) ++count;
  EXPECT_EQ(count, 3);
}

// Calls the calculation directly with one fixed `now` for all cases, so the results do not depend
// on how long the test takes.
TEST_F(SchedulerTest, NextActivationCases) {
  const KVDATETIME now = SecondsFromNow(0);
  const struct {
    const char* what;
    int64_t suggested;  // seconds from now
    // Distance in seconds between activations. Zero or a negative value cannot lead forward, and
    // the answer is then the present time.
    int32_t step;
    int64_t low, high;  // expected, seconds from now
  } cases[] = {
      {"no distance gives now", -500, 0, 0, 0},
      {"three steps overdue", -3 * 600 - 10, 600, 1, 600},
      {"exactly due steps once", -600, 600, 0, 600},
      {"suggested in the future stays", 900, 600, 900, 900},
      {"a backward distance gives now", -500, -600, 0, 0},
      {"a long way behind", -40LL * 365 * 86400 - 7, 60, 1, 60},
  };
  for (const auto& c : cases) {
    KVDATETIME suggested = now;
    const KVDATETIMEPARTS delta{0, 0, 0, 0, 0, static_cast<int32_t>(c.suggested), 0};
    KVDatetimeAdjust(&suggested, &delta);
    // For the case three steps overdue, -1810 plus four steps of 600 gives 590. For the one a long
    // way behind, the start is 7 seconds short of a whole number of minutes, so steps of 60 end at
    // 53.
    const KVDATETIME next = next_activation_after(suggested, c.step, now);
    int32_t after = 0;
    KVDatetimeGetDiff(&next, &now, 5, &after);
    EXPECT_GE(after, c.low) << c.what;
    EXPECT_LE(after, c.high) << c.what;
  }
}

TEST_F(SchedulerTest, DatabaseOnLocalIsFoundByItsReplicaAndOpensForEditing) {
  // The replica is stored with a backslash while the URLs below use a slash, and the two must
  // still match.
  const uint32_t note = MakeSchedule({{"LocalReplica", "Replicas.Crn\\crm.sto"}, {"IsCairn", "Y"}});
  // Names the same file on another server. A URL on Local must not find this one.
  MakeSchedule({{"RemoteServer", "Hub"}, {"RemoteSource", "crm.sto"}});
  // The leading question mark and the view part after the database name must not prevent the
  // match. The handle returned is open, so it is closed below.
  const KVHANDLE found = find_schedule_document("?http://[wx]/Local:/Replicas.Crn/crm.sto:/V/All/", handle_);
  ASSERT_NE(found, 0u);
  uint32_t id = 0;
  KVDocumentGetProperty(found, KV_DOCPROP_NOTE_ID, &id);
  KVDocumentClose(found, KV_DOC_DISCARD);
  EXPECT_EQ(id, note);
  EXPECT_EQ(find_schedule_document("http://[wx]/Local:/other.sto:/", handle_), 0u);

  // No dialog for a database: its schedule opens for editing.
  const std::string url =
      TakeUrl(schedule_page("http://[wx]/Local:/Replicas.Crn/crm.sto:/", "http://[wc]/", handle_));
  // The address opens the note in the configuration database for editing and carries the page to
  // return to in braces.
  EXPECT_EQ(
      url, "http://[wx]/Local:/wxconfig.sto:/E/" + std::to_string(note) + "/LR/0/What's Next/{http://[wc]/}");
  EXPECT_EQ(kro::ui::dialog_script::Pending(), 0u);
  EXPECT_EQ(Item(note, "IsCairn"), "Y");
  EXPECT_EQ(Item(note, "StartingURL"), "http://[wx]/Local:/Replicas.Crn/crm.sto:/");

  // Another server's database gets a new schedule with its replica's name.
  const std::string other = TakeUrl(schedule_page("http://[wx]/Hub:/Sales/deals.sto:/", nullptr, handle_));
  // The note id follows "/E/", and stoul stops at the slash after it.
  const uint32_t created = static_cast<uint32_t>(std::stoul(other.substr(other.find("/E/") + 3)));
  // Only the file name is kept from Sales/deals.sto; the folder on the other server is dropped.
  // The new schedule starts disabled.
  EXPECT_EQ(Item(created, "LocalReplica"), "Replicas.Crn\\deals.sto");
  EXPECT_EQ(Item(created, "RemoteServer"), "Hub");
  EXPECT_EQ(Item(created, "Enabled"), "Disabled");
}

TEST_F(SchedulerTest, SchedulingAPageAgainShowsItsStoredValues) {
  const uint32_t note = MakeSchedule({{"StartingURL", "http://www.example.com/a"},
                                      {"Title", "Example"},
                                      {"Frequency", "2"},
                                      {"FrequencyUnits", "hours"},
                                      {"CutOffLevels", "3"},
                                      {"Fidelity", "S"}});
  struct Shown {
    UINT id = 0;
    std::string title, frequency, levels;
    bool hours = false, fidelity = true, levels_on = false, repeat = false;
  } shown;
  // The handler runs when schedule_page opens the dialog. It records the controls before it clicks
  // anything, so `shown` holds what came from the stored document.
  kro::ui::dialog_script::Push([&shown](kro::ui::CDialog* dialog) {
    shown.id = dialog->dialog_template() != nullptr ? dialog->dialog_template()->id : 0;
    shown.title = dialog->GetDlgItemText(sc::kTitle);
    shown.frequency = dialog->GetDlgItemText(sc::kFrequency);
    shown.levels = dialog->GetDlgItemText(sc::kLevels);
    shown.hours = dialog->IsDlgButtonChecked(sc::kHours) == kro::ui::BST_CHECKED;
    shown.fidelity = dialog->IsDlgButtonChecked(sc::kFidelity) == kro::ui::BST_CHECKED;
    shown.levels_on = dialog->IsDlgButtonChecked(sc::kLevelsSwitch) == kro::ui::BST_CHECKED;
    shown.repeat = dialog->IsDlgButtonChecked(sc::kRepeat) == kro::ui::BST_CHECKED;
    // Turn pictures back on, then open the schedule for editing.
    dialog->GetDlgItem(sc::kFidelity)->UserClick();
    dialog->GetDlgItem(sc::kEdit)->UserClick();
  });
  const std::string url = TakeUrl(schedule_page("?http://www.example.com/a", "http://[wc]/", handle_));
  EXPECT_EQ(shown.id, kScheduleAgainDialog);
  EXPECT_EQ(shown.title, "Example");
  EXPECT_EQ(shown.frequency, "2");
  EXPECT_EQ(shown.levels, "3");
  EXPECT_TRUE(shown.hours);
  EXPECT_FALSE(shown.fidelity);
  EXPECT_TRUE(shown.levels_on);
  EXPECT_TRUE(shown.repeat);
  EXPECT_EQ(
      url, "http://[wx]/Local:/wxconfig.sto:/E/" + std::to_string(note) + "/LR/0/What's Next/{http://[wc]/}");
  // The stored "S" showed as an unticked box. The click ticked it, and that is saved as "N".
  EXPECT_EQ(Item(note, "Fidelity"), "N");
  EXPECT_EQ(Item(note, "FrequencyUnits"), "hours");
  EXPECT_EQ(Item(note, "DeleteSelfAfterRun"), "N");
  // The page already had a schedule, so that one was changed and no second one was made.
  EXPECT_EQ(Schedules().size(), 1u);
}

TEST_F(SchedulerTest, NewPageRunsAtOnceOrIsLeftAloneWhenCancelled) {
  // Headless and unanswered: cancelled, nothing made.
  EXPECT_EQ(schedule_page("http://www.example.org/news/today.html", nullptr, handle_), -1);
  kro::ui::dialog_script::Push(
      [](kro::ui::CDialog* dialog) { dialog->GetDlgItem(sc::kCancel)->UserClick(); });
  EXPECT_EQ(schedule_page("http://www.example.org/news/today.html", nullptr, handle_), -1);
  EXPECT_TRUE(Schedules().empty());

  UINT id = 0;
  kro::ui::dialog_script::Push([&id](kro::ui::CDialog* dialog) {
    id = dialog->dialog_template()->id;
    // The switch starts off for a new page. Turning it on puts "1" in the levels field, which is
    // the CutOffLevels checked below.
    dialog->GetDlgItem(sc::kLevelsSwitch)->UserClick();
    dialog->GetDlgItem(sc::kRun)->UserClick();
  });
  // Running at once returns -1 just as cancelling does, so the stored schedule has to show the
  // difference.
  EXPECT_EQ(schedule_page("http://www.example.org/news/today.html", nullptr, handle_), -1);
  EXPECT_EQ(id, kNewScheduleDialog);
  const std::vector<uint32_t> made = Schedules();
  ASSERT_EQ(made.size(), 1u);
  const uint32_t note = made.front();
  EXPECT_EQ(Item(note, "StartingURL"), "http://www.example.org/news/today.html");
  EXPECT_EQ(Item(note, "BoundingURLs"), "*.example.org/");
  EXPECT_EQ(Item(note, "Enabled"), "Enabled");
  EXPECT_EQ(Item(note, "CutOffLevels"), "1");
  // A page fetched without repeat needs its schedule only once, so it is marked for deletion after
  // the run.
  EXPECT_EQ(Item(note, "DeleteSelfAfterRun"), "Y");
  EXPECT_EQ(Item(note, "Repository"), "Web Page Replicas{Local;rep.sto}");
  EXPECT_LE(std::abs(SecondsAfterNow(Time(note, "NextActivation"))), 2);
  // Without network the title is the placeholder; the page is listed in the
  // repository under its address.
  EXPECT_EQ(Item(note, "Title"), server_text(5027));
  DbCacheEntry* repository = database_open_cached("Local", "rep.sto", handle_);
  EXPECT_NE(find_stored_element(repository, "www.example.org/news/today.html", handle_), 0u);
  const auto prompts = kro::win::prompt_script::Shown();
  ASSERT_FALSE(prompts.empty());
  EXPECT_EQ(prompts.back().text, server_text(5031));
}

TEST_F(SchedulerTest, UnusableUrlsAreRefused) {
  // In turn: empty, cut off after the scheme, no scheme at all, and a bracket that is never
  // closed.
  for (const char* url : {"", "http:/", "abcdefghij", "http://[wr;Local;rep.sto"}) {
    EXPECT_EQ(schedule_page(url, nullptr, handle_), -1) << url;
  }
  EXPECT_EQ(schedule_page(nullptr, nullptr, handle_), -1);
  EXPECT_TRUE(Schedules().empty());
}

}  // namespace
}  // namespace pagekeep
