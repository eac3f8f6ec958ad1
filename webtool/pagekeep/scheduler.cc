/*
 * Starts an external job runner for a schedule document that has come due, and creates or edits
 * such documents from a dialog. timer_loop runs on its own thread and reaches run_due_schedules
 * through db_call; jobs_network_ok, set just before the call, decides whether that scan counts or
 * starts. A started schedule has its next activation moved on and saved before its process is
 * launched, so a later scan does not find it due again too early. The waiting threads keep
 * running_job_runners, which the scan compares with the limit. schedule_page finds an existing
 * document through find_schedule_document or creates one, and enabling it with the present time
 * hands it to the next scan.
 */
#include "webtool/pagekeep/scheduler.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/win/process.h"
#include "platform/win/prompts.h"
#include "webtool/common/default_databases.h"
#include "webtool/common/job_document.h"
#include "webtool/common/shared_services.h"
#include "webtool/common/text_util.h"
#include "webtool/common/tr_kvapi.h"
#include "webtool/common/url_grammar.h"
#include "webtool/pagekeep/commands.h"
#include "webtool/pagekeep/db_service.h"
#include "webtool/pagekeep/host_cache.h"
#include "webtool/pagekeep/page_tag.h"
#include "webtool/pagekeep/program_entry.h"
#include "webtool/pagekeep/server_dialogs.h"

namespace pagekeep {

namespace {

using namespace std::chrono_literals;

constexpr char kScheduleForm[] = "Schedule";
constexpr char kReplicaForm[] = "Web Element Replica";
constexpr char kSchedulesFormula[] = "Select Form=\"Schedule\"";
constexpr uint32_t kSecondsUnit = 5;
constexpr size_t kItemMax = 4096;
constexpr size_t kDialogTitleMax = 1024;
constexpr int32_t kLargestStep = 1'000'000'000;  // seconds KVDatetimeAdjust is given at once

namespace text {
constexpr int kNoRepository = 5021;
constexpr int kNoTitle = 5027;
constexpr int kRequestTitle = 5028;
constexpr int kScheduled = 5030;
constexpr int kScheduledNew = 5031;
constexpr int kRequestScheduledOffline = 5032;
constexpr int kRequestScheduled = 5033;
}  // namespace text

// Guards g_program, which the runner threads read through job_runner_program while another thread
// may set it.
std::mutex g_program_lock;
std::string g_program;

// Gives an empty string for document 0, for a failed fetch and for an empty item alike, so callers
// can't tell these apart. The text ends at the first zero byte or after `most` bytes.
std::string ItemText(KVHANDLE doc, const char* item, size_t most = kItemMax) {
  if (doc == 0) return {};
  // The extra byte and the zero fill end the text even when the fetch writes no terminator.
  std::vector<char> buffer(most + 1, '\0');
  uint32_t length = 0;
  uint32_t type = KV_TYPE_TEXT;
  if (tr_KVItemFetch(doc, item, static_cast<uint32_t>(most), &length, &type, buffer.data()) != KV_OK)
    return {};
  return std::string(buffer.data(), strnlen(buffer.data(), most));
}

void PutText(KVHANDLE doc, const char* item, const std::string& value) {
  tr_KVItemPut(doc, item, 0, static_cast<uint32_t>(value.size()), KV_TYPE_TEXT, value.c_str(), 0);
}

// Gives no value when the item is missing or holds another type; without the type check, foreign
// bytes would be taken for a time.
std::optional<KVDATETIME> ItemTime(KVHANDLE doc, const char* item) {
  KVDATETIME value{};
  uint32_t length = 0;
  uint32_t type = KV_TYPE_DATETIME;
  if (tr_KVItemFetch(doc, item, sizeof value, &length, &type, &value) != KV_OK || type != KV_TYPE_DATETIME) {
    return std::nullopt;
  }
  return value;
}

void PutTime(KVHANDLE doc, const char* item, const KVDATETIME& value) {
  tr_KVItemPut(doc, item, 0, sizeof value, KV_TYPE_DATETIME, &value, 0);
}

KVDATETIME Now() {
  KVDATETIME now{};
  KVDatetimeGetCurrent(&now);
  return now;
}

// Moves the time in steps that fit the 32-bit field of KVDATETIMEPARTS. For example, 2,500,000,000
// seconds are added as 1,000,000,000 twice and then 500,000,000. Negative amounts move it back in
// the same way.
void AddSeconds(KVDATETIME* time, int64_t seconds) {
  while (seconds != 0) {
    const int32_t step = static_cast<int32_t>(std::clamp<int64_t>(seconds, -kLargestStep, kLargestStep));
    const KVDATETIMEPARTS delta{0, 0, 0, 0, 0, step, 0};
    if (KVDatetimeAdjust(time, &delta) != KV_OK) return;
    seconds -= step;
  }
}

// The seconds of one period of a schedule: "Frequency" × "FrequencyUnits";
// 0 for a one-time schedule.
int64_t PeriodSeconds(KVHANDLE doc) {
  const long frequency = webtool::ParseDecimalPrefix(ItemText(doc, "Frequency", 8));
  if (frequency <= 0) return 0;
  const std::string units = ItemText(doc, "FrequencyUnits", 16);
  // The first letter decides: none or 'd' is days, 'h' is hours, anything else is minutes. A
  // frequency of 3 with "hours" gives 3 × 3600 = 10800.
  const int64_t unit = units.empty() || units[0] == 'd' ? 86400 : units[0] == 'h' ? 3600 : 60;
  // The cap bounds the result at 100000 days, or 8,640,000,000 seconds. That is beyond 32 bits,
  // hence the 64-bit type and the steps in AddSeconds.
  return std::min<int64_t>(frequency, 100000) * unit;
}

bool IsLocal(const std::string& server) { return webtool::EqualsIgnoreCase(server, "Local"); }

// Accepts both kinds of slash: "docs/a.sto" gives "a.sto". A path without a slash comes back
// whole, and one that ends in a slash gives an empty name.
std::string FileName(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The note ids a search of "wxconfig.sto" finds.
std::vector<uint32_t> SearchConfig(KVHANDLE config, const char* formula, size_t most = SIZE_MAX) {
  // The ids are collected first and the index is closed before the caller opens documents. A
  // failed open or search gives an empty list.
  std::vector<uint32_t> notes;
  KVHANDLE index = 0;
  if (KVIndexOpen(config, &index) != KV_OK) return notes;
  if (tr_KVIndexSearch(index, formula, 0, 0) == KV_OK) {
    uint32_t note = 0, level = 0;
    uint32_t mode = KV_NAV_POSITION, step = KV_NAV_BACK;
    while (notes.size() < most && KVIndexNavigate(index, mode, step, &note, &level) == KV_OK) {
      // Category rows stand for no document, so they are passed over and don't count towards
      // `most`.
      if (note != KV_CATEGORY_NOTE_ID) notes.push_back(note);
      mode = KV_NAV_NEXT;
      step = 0;
    }
  }
  KVIndexClose(index);
  return notes;
}

// Gives 0 when the database can't be opened. The handle belongs to the cached entry, so the
// callers here use it without closing it.
KVHANDLE ConfigDatabase(ThreadHandle* handle) {
  DbCacheEntry* config = database_open_cached("Local", webtool::kConfigDatabase, handle);
  return config != nullptr ? config->handle : 0;
}

// The repository: the one in use, else the default one on "Local".
DbCacheEntry* Repository(ThreadHandle* handle) {
  ServerState* state = handle->state;
  DbCacheEntry* repository = state->repository_db;
  if (repository != nullptr && repository->handle != 0) return repository;
  DbCacheEntry* current = state->current_db;
  repository = database_open_cached("Local", state->default_web_database.c_str(), handle);
  // Opening the default database may change the current one, so the earlier one is put back. The
  // fallback thus doesn't switch the database the user is in.
  if (current != nullptr) state->current_db = current;
  return repository;
}

std::string UrlWithoutQuestion(const char* url) { return std::string(url[0] == '?' ? url + 1 : url); }

bool IsDatabaseUrl(const std::string& url) { return webtool::StartsWithIgnoreCase(url, "http://[wx]"); }
// The closing bracket is left out of the comparison, so more text may stand between "[wr" and "]".
// Unlike the database test above, this one is case-sensitive.
bool IsReplicaUrl(const std::string& url) { return url.compare(0, 10, "http://[wr") == 0; }

}  // namespace

// Returns a copy made under the lock, so the result stays valid if the path is changed afterwards.
std::string job_runner_program() {
  std::lock_guard lock(g_program_lock);
  return g_program.empty() ? kro::win::ProgramBeside("pagerepl.exe") : g_program;
}

// An empty path brings back the default program beside this one.
void set_job_runner_program(std::string path) {
  std::lock_guard lock(g_program_lock);
  g_program = std::move(path);
}

void timer_thread(ThreadHandle* handle, const std::string&) { timer_loop(handle); }

void timer_loop(ThreadHandle* handle) {
  ServerState* state = handle->state;
  // Waits in slices of 10 ms so that a stop request ends even a long wait quickly. The steady
  // clock keeps the wait unaffected by changes to the system time.
  auto sleep = [state](std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (state->stop == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  };
  jobs_network_ok = test_network(handle, 30) == 1 ? 1 : 0;
  // The first wait is four periods long, and the loop then adds one more before the first scan.
  sleep(state->scheduler_period * 4);
  while (state->stop == 0) {
    sleep(state->scheduler_period);
    if (state->stop != 0) break;
    // With the flag at 0 the scan just counts and returns minus the number due: three due
    // schedules give -3. The network is therefore tested when there is something to start, not in
    // every period. If the test fails, the flag stays 0 and the second call counts again without
    // starting anything.
    jobs_network_ok = 0;
    if (db_call(handle, kOpRunDueSchedules) < 0) {
      jobs_network_ok = test_network(handle, 0) == 1 ? 1 : 0;
      db_call(handle, kOpRunDueSchedules);
    }
  }
}

// A suggested time that is not in the past is returned unchanged. A past one is stepped forward by
// whole distances, which keeps the schedule on its rhythm, or becomes now if the distance is 0 or
// negative.
KVDATETIME next_activation_after(const KVDATETIME& suggested, int32_t seconds, const KVDATETIME& now) {
  KVDATETIME next = suggested;
  // A step backwards would never reach now: only forward steps are taken.
  if (seconds > 0 && KVDatetimeCompare(&next, &now) < 0) {
    int32_t behind = 0;
    KVDatetimeGetDiff(&now, &next, kSecondsUnit, &behind);
    // Rounds up to the first step that is not before now. With a suggestion of 10:00, now at 10:25
    // and 600 seconds, behind is 1500 and steps is (1500 + 599) / 600 = 3, giving 10:30. At
    // exactly 10:20 it gives 2, and now itself is accepted. The sum is 64-bit so that it can't
    // overflow.
    const int64_t steps = (static_cast<int64_t>(behind) + seconds - 1) / seconds;
    AddSeconds(&next, steps * seconds);
    while (KVDatetimeCompare(&next, &now) < 0) AddSeconds(&next, seconds);
  }
  return KVDatetimeCompare(&next, &now) < 0 ? now : next;
}

intptr_t run_due_schedules(ThreadHandle* handle) {
  ServerState* state = handle->state;
  const KVHANDLE config = ConfigDatabase(handle);
  // While counting, a missing configuration database reads as nothing due, which spares timer_loop
  // the network test.
  if (config == 0) return jobs_network_ok == 0 ? 0 : running_job_runners.load();
  KVHANDLE index = 0;
  if (KVIndexOpen(config, &index) != KV_OK) return running_job_runners.load();
  if (tr_KVIndexSearch(index, kDueSchedulesFormula, 0, 0) != KV_OK) {
    KVIndexClose(index);
    return running_job_runners.load();
  }
  uint32_t note = 0, level = 0;
  uint32_t mode = KV_NAV_POSITION, step = KV_NAV_BACK;
  // Moves to the next document, leaving its id in `note`. The position is kept in the index and in
  // mode and step, so a later call continues where the last one stopped.
  auto next_hit = [&] {
    while (KVIndexNavigate(index, mode, step, &note, &level) == KV_OK) {
      mode = KV_NAV_NEXT;
      step = 0;
      if (note != KV_CATEGORY_NOTE_ID) return true;
    }
    return false;
  };
  if (jobs_network_ok == 0) {
    intptr_t due = 0;
    while (next_hit()) ++due;
    KVIndexClose(index);
    return -due;
  }
  // The limit and the stop flag are tested before the index moves on. Schedules left over stay due
  // and are found by a later scan.
  while (running_job_runners < state->job_runner_limit && state->stop == 0 && next_hit()) {
    KVHANDLE doc = 0;
    // A document that can't be opened is passed over unchanged, so it stays due.
    if (KVDocumentOpen(config, note, 0, &doc) != KV_OK) continue;
    const std::string frequency = ItemText(doc, "Frequency", 8);
    const KVDATETIME now = Now();
    const std::optional<KVDATETIME> old_next = ItemTime(doc, "NextActivation");
    // Records the time the schedule was due, not the moment it is really started.
    if (old_next) PutTime(doc, "LastActivation", *old_next);
    KVDocumentSave(doc, KV_DOC_SAVE);
    // A schedule whose form did not compute its suggested time gets it from
    // its period, so that a repeating schedule is not started again at once.
    const int64_t period = PeriodSeconds(doc);
    std::optional<KVDATETIME> suggested = ItemTime(doc, "NextSuggestedActivation");
    if (!suggested && old_next && period > 0) {
      suggested = *old_next;
      AddSeconds(&*suggested, period);
    }
    int32_t distance = 0;
    // The distance between the two times serves as the repeat period. It stays 0 if either is
    // missing, and the next activation then can't be stepped forward.
    if (suggested && old_next) KVDatetimeGetDiff(&*suggested, &*old_next, kSecondsUnit, &distance);
    // Take an hourly schedule due at 08:00 with no suggestion, scanned at 10:30. The suggestion
    // becomes 09:00 and the distance 3600; it is 5400 seconds behind, so two steps give 11:00, and
    // 12:00 is stored as the following suggestion.
    const KVDATETIME next = next_activation_after(suggested.value_or(now), distance, now);
    PutTime(doc, "NextActivation", next);
    if (distance > 0) {
      // What the next start steps from, one distance on.
      KVDATETIME following = next;
      AddSeconds(&following, distance);
      PutTime(doc, "NextSuggestedActivation", following);
    }
    // A one-time schedule has no later time to move to and would be found due again, so it is
    // switched off here.
    if (webtool::ParseDecimalPrefix(frequency) == 0) PutText(doc, "Enabled", "Disabled");
    // The runner process receives nothing but the note id, so the changed document is saved and
    // closed before it starts.
    KVDocumentClose(doc, KV_DOC_SAVE);
    spawn_job_runner(note);
    // The new thread raises running_job_runners itself; the pause gives it time to do so before
    // the loop tests the limit again.
    std::this_thread::sleep_for(100ms);
  }
  KVIndexClose(index);
  return running_job_runners.load();
}

void spawn_job_runner(uint32_t note_id) {
  // Sixteen bytes hold the longest 32-bit decimal, "-2147483648", with its terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(note_id));
  // The thread gets its own copy of the text, because the buffer ends with this function.
  run_on_thread([copy = std::string(text)] { run_job_waiting(copy); });
}

// Blocks its thread for the whole life of the runner. If the start fails, the wait is skipped and
// the count drops at once, so a failed start doesn't use up a place under the limit.
void run_job_waiting(std::string note_id_text) {
  ++running_job_runners;
  kro::win::Process runner;
  if (runner.Start(job_runner_program(), {note_id_text}) == ERROR_SUCCESS) runner.Wait(INFINITE);
  --running_job_runners;
}

// Sorts the URL into one of three kinds and then compares every schedule with it in search order
// until one matches. A database URL is matched by server and path, a stored page by its address
// without the scheme, and any other URL by its full text.
KVHANDLE find_schedule_document(const char* url_text, ThreadHandle* handle) {
  if (url_text == nullptr) return 0;
  const std::string url = UrlWithoutQuestion(url_text);
  std::optional<webtool::DbUrl> db_url;
  if (IsDatabaseUrl(url)) {
    // The parser works on a request line, so a method is put before the URL.
    db_url = webtool::parse_db_url("GET " + url);
    if (!db_url || !db_url->server || !db_url->database) return 0;
  }
  const bool replica = !db_url && IsReplicaUrl(url);
  std::string replica_address;
  if (replica) {
    const size_t close = url.find(']');
    if (close == std::string::npos) return 0;
    replica_address = url.substr(close + 1);
    Repository(handle);
  }
  const KVHANDLE config = ConfigDatabase(handle);
  if (config == 0) return 0;
  for (uint32_t note : SearchConfig(config, kSchedulesFormula)) {
    KVHANDLE doc = 0;
    if (KVDocumentOpen(config, note, 0, &doc) != KV_OK) continue;
    bool match;
    if (db_url) {
      // A local database is known by the replica path on this machine; a remote one needs both its
      // server and its source path to match.
      if (IsLocal(*db_url->server)) {
        match = webtool::EqualsIgnoreCase(ItemText(doc, "LocalReplica"), *db_url->database);
      } else {
        match = webtool::EqualsIgnoreCase(ItemText(doc, "RemoteServer"), *db_url->server) &&
                webtool::EqualsIgnoreCase(ItemText(doc, "RemoteSource"), *db_url->database);
      }
    } else if (!replica) {
      match = ItemText(doc, "StartingURL", webtool::kJobStartingUrlMax) == url;
    } else {
      const std::string starting = ItemText(doc, "StartingURL", webtool::kJobStartingUrlMax);
      match = starting.size() >= 7 && starting.substr(7) == replica_address;
    }
    // The matching document is handed over open; those that don't match are closed without saving.
    if (match) return doc;
    KVDocumentClose(doc, KV_DOC_DISCARD);
  }
  return 0;
}

intptr_t schedule_page_for_url(const char* url, ThreadHandle* handle) {
  if (url == nullptr) return -1;
  const std::string copy = url;
  return schedule_page(copy.c_str(), nullptr, handle);
}

// Choice 1 enables the schedule to run at once and returns -1, as cancelling and failures do.
// Choice 2 saves it and returns a URL that opens the document. A database takes the second way
// without a dialog. From the moment the schedule is found or created, each exit has to close it,
// and `stored` too if it is open.
intptr_t schedule_page(const char* url_text, const char* second, ThreadHandle* handle) {
  ServerState* state = handle->state;
  if (url_text == nullptr) return -1;
  const std::string original = url_text;
  // Eight characters leave at least seven once a leading '?' is removed, so the later substr(7)
  // calls stay within the string.
  if (original.size() < 8 || original.find('/') == std::string::npos) return -1;
  const std::string argument = second != nullptr ? second : "";
  // The first letter tells the uses of the second argument apart: 'P' or 'G' begins a request
  // method, while 'h', tested further down, begins a return URL.
  const bool request_call = !argument.empty() && (argument[0] == 'P' || argument[0] == 'G');

  // The page's web address (a stored page's URL names it after its bracket).
  std::string address = UrlWithoutQuestion(url_text);
  if (IsReplicaUrl(address)) {
    const size_t close = address.find(']');
    if (close == std::string::npos) return -1;
    address = "http://" + address.substr(close + 1);
  }

  std::optional<webtool::DbUrl> db_url;
  std::string local_replica;
  if (IsDatabaseUrl(address)) {
    db_url = webtool::parse_db_url("GET " + address);
    // A database URL without a server or database goes back as an unchanged copy, which the caller
    // frees like any other result.
    if (!db_url || !db_url->server || !db_url->database) return reinterpret_cast<intptr_t>(strdup(url_text));
    local_replica = "Replicas.Crn\\" + FileName(*db_url->database);
  }
  const bool web_page = !db_url;

  std::string repository_text;
  DbCacheEntry* repository = web_page ? Repository(handle) : nullptr;
  if (repository != nullptr) {
    // Builds title{server;path}, for instance "Pages{Local;web.sto}", which is then parsed into
    // the separate fields written to the schedule. Without a repository, a message text takes this
    // place.
    repository_text = repository->title + "{" + repository->server + ";" + repository->path + "}";
  } else {
    repository_text = server_text(text::kNoRepository);
  }
  webtool::JobDocument parsed;
  webtool::job_repository_parse(repository_text, &parsed);

  const KVHANDLE config = ConfigDatabase(handle);
  if (config == 0) return -1;
  KVHANDLE schedule = find_schedule_document(url_text, handle);
  const bool existing = schedule != 0;

  KVHANDLE stored = 0;
  // The stored page matters just for a new schedule, which takes its title from it; an existing
  // schedule has a title of its own.
  if (!existing && web_page && repository != nullptr && address.size() > 7) {
    const uint32_t note = find_stored_element(repository, address.substr(7), handle);
    if (note != 0 && KVDocumentOpen(repository->handle, note, 0, &stored) != KV_OK) stored = 0;
  }

  ScheduleDialogValues values;
  std::string bounding;
  std::optional<KVDATETIME> next;
  std::string fidelity;
  if (!existing) {
    if (KVDocumentCreate(config, tr_KVFormLocateByName(config, kScheduleForm), &schedule) != KV_OK) {
      if (stored != 0) KVDocumentClose(stored, KV_DOC_DISCARD);
      return -1;
    }
    PutText(schedule, "Form", kScheduleForm);
    if (db_url) {
      PutText(schedule, "RemoteServer", *db_url->server);
      PutText(schedule, "RemoteSource", *db_url->database);
      PutText(schedule, "LocalReplica", local_replica);
      PutText(schedule, "Frequency", "0");
      PutText(schedule, "Enabled", "Disabled");
    } else {
      PutText(schedule, "StartingURL", address);
      // Stays disabled until the user chooses to run it, so that a scan doesn't start it in the
      // meantime.
      PutText(schedule, "Enabled", "Disabled");
      const std::string rest = address.size() > 7 ? address.substr(7) : std::string();
      const size_t from = rest.find_first_of("./");
      if (from != std::string::npos) {
        std::string tail = rest.substr(from);
        const size_t slash = tail.find('/');
        if (slash != std::string::npos) tail.resize(slash + 1);
        bounding = "*" + tail;
        PutText(schedule, "BoundingURLs", bounding);
      }
    }
    next = ItemTime(schedule, "NextActivation");
    values.frequency = "0";
    values.levels = "0";
    // The title comes from the first source that applies: a fixed text for a request, the stored
    // page's user title or else its own title, the page fetched over the network, or a fixed text.
    if (request_call) {
      values.title = server_text(text::kRequestTitle);
    } else if (stored != 0) {
      values.title = ItemText(stored, "UserTitle", kDialogTitleMax);
      if (values.title.empty()) values.title = ItemText(stored, "Title", kDialogTitleMax);
    } else if (web_page && state->network_ok != 0) {
      values.title = fetch_page_title(address.c_str(), handle);
    } else {
      values.title = server_text(text::kNoTitle);
    }
    values.fidelity = true;
  } else {
    if (db_url) {
      local_replica = ItemText(schedule, "LocalReplica");
    } else {
      bounding = ItemText(schedule, "BoundingURLs", webtool::kJobBoundingUrlsMax);
    }
    next = ItemTime(schedule, "NextActivation");
    values.frequency = ItemText(schedule, "Frequency", 8);
    values.levels = ItemText(schedule, "CutOffLevels", 8);
    values.levels_on = webtool::ParseDecimalPrefix(values.levels) > 0;
    fidelity = ItemText(schedule, "Fidelity", webtool::kJobFidelityMax);
    // Anything but a leading 'S' counts as on, including a missing item.
    values.fidelity = fidelity.empty() || fidelity[0] != 'S';
    values.title = ItemText(schedule, "Title", kDialogTitleMax);
    const std::string units = ItemText(schedule, "FrequencyUnits", 16);
    // Uses the numbers that are turned back into words on saving: 1 is minutes, 2 is hours, 3 is
    // days.
    values.unit = !units.empty() && units[0] == 'm' ? 1 : !units.empty() && units[0] == 'h' ? 2 : 3;
    values.repeat = true;
  }
  if (values.title.size() > kDialogTitleMax) values.title.resize(kDialogTitleMax);

  int choice = 2;  // a database opens its schedule for editing
  if (web_page) {
    choice = run_server_dialog(state, existing || stored != 0 ? kScheduleAgainDialog : kNewScheduleDialog,
                               schedule_dialog_proc, &values);
  }
  // Any other choice cancels. A new schedule has not been saved yet, so discarding it leaves
  // nothing in the database.
  if (choice != 1 && choice != 2) {
    KVDocumentClose(schedule, KV_DOC_DISCARD);
    if (stored != 0) KVDocumentClose(stored, KV_DOC_DISCARD);
    return -1;
  }

  const KVDATETIME now = Now();
  // Gives a newly scheduled page an entry in the repository, with the chosen title, before any
  // runner has fetched it. An entry found earlier is updated instead of a second one being
  // created. If the lock isn't obtained, this step is skipped and the scheduling goes on.
  if (!existing && web_page && !request_call && repository != nullptr) {
    const bool locked = webtool::process_mutex_lock();
    if (locked) {
      if (stored == 0 &&
          KVDocumentCreate(repository->handle, tr_KVFormLocateByName(repository->handle, kReplicaForm),
                           &stored) != KV_OK) {
        stored = 0;
      }
      if (stored != 0) {
        PutText(stored, "Form", kReplicaForm);
        // The address without its scheme is the same form that find_stored_element was given
        // above.
        PutText(stored, "KeyURLC", address.substr(7));
        PutText(stored, "Supports", address);
        PutText(stored, "UserTitle", values.title);
        PutTime(stored, "DateDownloaded", now);
        PutText(stored, "ReturnCode", "0");
        KVDocumentClose(stored, KV_DOC_SAVE);
        // Marks the document as closed, so the cleanup at the end doesn't close it twice.
        stored = 0;
      }
      webtool::process_mutex_unlock();
    }
  }

  if (db_url) {
    PutText(schedule, "LocalReplica", local_replica);
    PutText(schedule, "UserTitle", values.title);
    PutText(schedule, "StartingURL", db_url->request_line);
    PutText(schedule, "IsCairn", "Y");
  } else {
    PutText(schedule, "BoundingURLs", bounding);
    PutText(schedule, "WebDatabase", parsed.repository_title);
    PutText(schedule, "OwningServer", parsed.repository_server);
    PutText(schedule, "WebDatabaseFilename", parsed.repository_path);
    PutText(schedule, "Repository", repository_text);
    PutText(schedule, "Title", values.title);
  }
  if (next) PutTime(schedule, "NextActivation", *next);
  PutText(schedule, "Frequency", values.frequency);
  PutText(schedule, "FrequencyUnits", values.unit == 1 ? "minutes" : values.unit == 2 ? "hours" : "days");
  // Applies to a web page that is started right away without repeating; a schedule opened for
  // editing is kept.
  PutText(schedule, "DeleteSelfAfterRun", web_page && !values.repeat && choice == 1 ? "Y" : "N");
  PutText(schedule, "CutOffLevels", values.levels_on ? values.levels : "0");
  if (!existing && request_call) {
    PutText(schedule, "OfflineFormMethod", argument);
    // Clears the bounding pattern written above, so this has to come after it.
    PutText(schedule, "BoundingURLs", "");
    // A stored form is sent again as a request: its method and a blank
    // come before the address, as the job runner reads it.
    if (argument[0] == 'P') PutText(schedule, "StartingURL", "POST " + address);
  }
  const bool fidelity_s = !fidelity.empty() && fidelity[0] == 'S';
  // The item is written when the setting really changes. A value that already means "on", or a
  // missing one, is therefore left as it was.
  if (!values.fidelity && !fidelity_s) PutText(schedule, "Fidelity", "S");
  if (values.fidelity && fidelity_s) PutText(schedule, "Fidelity", "N");
  KVDocumentSave(schedule, KV_DOC_SAVE);

  intptr_t result = -1;
  if (choice == 1) {
    PutText(schedule, "Enabled", "Enabled");
    // The search for due schedules wants a time earlier than the present, so the next scan after
    // this moment picks the schedule up. This replaces any activation time written back above.
    PutTime(schedule, "NextActivation", now);
    int message = existing ? text::kScheduled : text::kScheduledNew;
    if (!existing && request_call) {
      message = state->network_ok == 0 ? text::kRequestScheduledOffline : text::kRequestScheduled;
    }
    const std::string shown = server_text(message);
    MessageBoxA(state->main_window, shown.c_str(), state->title.c_str(),
                MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
    webtool::status_file_write(shown);
  } else {
    uint32_t note = 0;
    KVDocumentGetProperty(schedule, KV_DOCPROP_NOTE_ID, &note);
    // For a return URL or a request, a fixed address takes the place of the original URL between
    // the braces.
    const std::string context =
        (!argument.empty() && argument[0] == 'h') || request_call ? "http://[wc]/" : original;
    // The buffer holds the fixed text and the note id; the context can be of any length, so it is
    // appended as a string afterwards.
    char head[96];
    std::snprintf(head, sizeof head, "http://[wx]/Local:/wxconfig.sto:/E/%ld/LR/0/What's Next/{",
                  static_cast<long>(note));
    result = reinterpret_cast<intptr_t>(strdup((head + context + "}").c_str()));
  }
  // Saves again, because the branch for choice 1 changes items after the save above.
  KVDocumentClose(schedule, KV_DOC_SAVE);
  if (stored != 0) KVDocumentClose(stored, KV_DOC_DISCARD);
  return result;
}

}  // namespace pagekeep
