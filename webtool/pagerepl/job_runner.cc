/*
 * Runs one job document from start to end and reports the outcome in a log window, timed dialogs
 * and the status file. pagerepl_main keeps the GUI thread for the window and runs RunWorker on a
 * second thread; both sides share the run state, window handle and verbose switch as atomics.
 * RunWorker takes the job id from the command line, loads the configuration, picks an index-only
 * run, a replication or a web crawl, then calls CleanUp and composes the final text. CleanUp and
 * CurrentTimeText still need the configuration database, so it is closed after both.
 */
#include "webtool/pagerepl/job_runner.h"

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/ui/wx_start.h"
#include "platform/win/desktop_shell.h"
#include "platform/win/prompts.h"
#include "webtool/common/default_databases.h"
#include "webtool/common/job_document.h"
#include "webtool/common/resources.h"
#include "webtool/common/shared_services.h"
#include "webtool/common/stored_pages.h"
#include "webtool/common/tr_kvapi.h"
#include "webtool/common/tray_icon.h"
#include "webtool/pagerepl/basic_auth.h"
#include "webtool/pagerepl/kv_datetime_api.h"
#include "webtool/pagerepl/replication_job.h"
#include "webtool/pagerepl/status_line.h"

namespace pagerepl {

namespace {

// The icon is set in pagerepl_main and removed in RunWorker, and both must use the same id.
constexpr UINT kTrayId = 1;
constexpr char kConfigurationFormula[] = "Select Form=\"Configuration\"";
// Documents whose fetch gave nothing (a page scheduled and never fetched,
// a fetch without a reply) and that nobody changed since yesterday. The
// job documents write the code as text.
constexpr char kFinishedPagesFormula[] = "Select ReturnCode=\"0\" & (@modified < @yesterday)";
constexpr char kSelfDeletingFormula[] = "Select DeleteSelfAfterRun=\"Y\" ";

// Reads the digits from the given position up to the first other character: "12 /E/7" gives 12 at
// position 0. No digit there, or a position past the end, gives 0. So does a number that needs
// more than 32 bits: 4294967296 is caught by the 64-bit sum instead of wrapping.
uint32_t DecimalAt(std::string_view text, size_t at) {
  uint64_t value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    value = value * 10 + static_cast<uint64_t>(text[at] - '0');
    if (value > UINT32_MAX) return 0;
    ++at;
  }
  return static_cast<uint32_t>(value);
}

// Reads at most capacity bytes of an item as text. A failed fetch gives an empty string, so
// callers cannot tell it from an empty item.
std::string ItemText(KVHANDLE doc, const char* item, size_t capacity) {
  std::vector<char> buffer(capacity + 1, '\0');
  uint32_t length = 0;
  uint32_t type = KV_TYPE_TEXT;
  if (tr_KVItemFetch(doc, item, static_cast<uint32_t>(capacity), &length, &type, buffer.data()) != KV_OK) {
    return {};
  }
  // The text ends at the first NUL or at the fetched length, whichever comes first; the cap on the
  // length keeps the read inside the buffer.
  return std::string(buffer.data(), strnlen(buffer.data(), std::min<size_t>(length, capacity)));
}

// The note ids a search of the database's index finds.
std::vector<uint32_t> SearchNotes(KVHANDLE db, const char* formula) {
  // An index that does not open and a search that fails both give an empty list, just like a
  // search without a match.
  std::vector<uint32_t> notes;
  KVHANDLE index = 0;
  if (KVIndexOpen(db, &index) != KV_OK) return notes;
  if (tr_KVIndexSearch(index, formula, 0, 0) == KV_OK) {
    uint32_t note = 0, level = 0;
    // The first call positions the index and the later ones move to the next entry, until a call
    // returns something other than KV_OK.
    uint32_t mode = KV_NAV_POSITION, step = KV_NAV_BACK;
    while (KVIndexNavigate(index, mode, step, &note, &level) == KV_OK) {
      // Callers open or delete the ids they get, so entries that carry the category marker instead
      // of a document's id are left out.
      if (note != KV_CATEGORY_NOTE_ID) notes.push_back(note);
      mode = KV_NAV_NEXT;
      step = 0;
    }
  }
  KVIndexClose(index);
  return notes;
}

std::string Message(int id, std::initializer_list<std::string_view> args = {}) {
  return webtool::FormatJobMessage(id, args);
}

}  // namespace

// A leading number other than 0 wins. Otherwise the first marker present decides, even without a
// number behind it: "0 /E/12" gives 12, but "/D/x /E/7" gives 0, because "/E/" is not tried once
// "/D/" is found.
uint32_t job_id_from_command_line(std::string_view command_line) {
  size_t at = 0;
  while (at < command_line.size() && command_line[at] == ' ') ++at;
  if (uint32_t id = DecimalAt(command_line, at); id != 0) return id;
  for (std::string_view marker : {"/D/", "/E/"}) {
    const size_t found = command_line.find(marker);
    if (found != std::string_view::npos) return DecimalAt(command_line, found + marker.size());
  }
  return 0;
}

// Reduces a status line in HTML to the words of its link: a link around "A &amp; B" with more text
// behind it shows as "A & B". A leading link tag without its '>' gives an empty text.
std::string timed_dialog_text(std::string_view text) {
  if (text.size() >= 3 && webtool::find_nocase('<', text.substr(0, 3), "<a ") == 0) {
    const size_t close = text.find('>');
    text = close == std::string_view::npos ? std::string_view() : text.substr(close + 1);
  }
  const size_t end = webtool::find_nocase('<', text, "</a>");
  text = end == std::string_view::npos ? text : text.substr(0, end);
  // The dialog shows plain text: the references the status line needs go.
  static constexpr std::pair<std::string_view, char> kReferences[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}, {"&amp;", '&'}};
  std::string shown;
  shown.reserve(text.size());
  // A single pass, so that no character is decoded twice: "&amp;lt;" becomes "&lt;" and not "<",
  // as the scan continues behind the whole reference. An ampersand that starts none of the five
  // references is copied unchanged.
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&') {
      for (const auto& [reference, character] : kReferences) {
        if (text.substr(i, reference.size()) == reference) {
          shown += character;
          i += reference.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) shown += text[i++];
  }
  return shown;
}

// The arguments fill the message by position, so their order must agree with the message text.
// Host and path take the URL escaping, the other three the HTML escaping.
std::string final_status_text(std::string_view host_part, std::string_view path_part,
                              std::string_view kind_text, std::string_view result_link,
                              std::string_view time_text) {
  if (result_link.empty()) return Message(RunnerMessage::kFinalPlain);
  return Message(RunnerMessage::kFinalLink,
                 {url_attribute_escaped(host_part), url_attribute_escaped(path_part), html_escaped(kind_text),
                  html_escaped(result_link), html_escaped(time_text)});
}

JobRunner::JobRunner(std::string command_line, RunnerTimings timings)
    : command_line_(std::move(command_line)), timings_(timings) {}

JobRunner::~JobRunner() = default;

void JobRunner::Stop() {
  run_state_.store(kStop);
  Cancel();
}

// Clears the window before it changes the state: from then on Line finds no window and drops its
// text, while the worker learns of the cancel from the run state.
void JobRunner::Cancel() {
  window_.store(nullptr);
  run_state_.store(kCancel);
}

void JobRunner::ToggleVerbose() {
  verbose_.store(!verbose_.load());
  MessageBoxA(nullptr, Message(RunnerMessage::kVerboseToggled).c_str(),
              Message(RunnerMessage::kWindowTitle).c_str(), MB_OK);
}

// Loads the window handle once, since Cancel can clear it from the other thread between the test
// and the use. Lines that arrive while verbose is off are dropped, not kept for later.
void JobRunner::Line(int /*id*/, const std::string& text) {
  const HWND window = window_.load();
  if (window == nullptr || !verbose_.load()) return;
  kro::win::Shell().AddLogLine(window, text.size() > kro::win::kLogLineLimit
                                           ? std::string_view(text).substr(0, kro::win::kLogLineLimit)
                                           : std::string_view(text));
}

// The status file is written first and in every case. Quiet mode holds back only the dialog, and
// force overrides quiet mode.
void JobRunner::TimedDialog(const std::string& text, int milliseconds, bool force) {
  webtool::status_file_write(text, webtool::StatusStyle::kJobRunner);
  if (!force && quiet_) return;
  kro::win::Shell().ShowTimedDialog(window_.load(), timed_dialog_text(text), milliseconds);
}

bool JobRunner::AskYesNo(const std::string& text, const std::string& caption) {
  return MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND) ==
         IDYES;
}

// Falls back to a fixed message when the API supplies no text. The log line follows once the user
// has dismissed the box, because MessageBoxA blocks until then.
void JobRunner::ShowErrorBox() {
  char error[1024] = {};
  KVErrorFetch(0, sizeof error, error);
  std::string text = error[0] != '\0' ? std::string(error) : Message(RunnerMessage::kNoErrorText);
  MessageBoxA(nullptr, text.c_str(), Message(RunnerMessage::kErrorCaption).c_str(), MB_SETFOREGROUND);
  Log(RunnerMessage::kError, {text});
}

// Starts the KV API and takes the proxy and category settings from the first configuration
// document. With any status but KV_OK RunWorker skips the job; the database may already be open by
// then, and RunWorker closes it.
KVSTATUS JobRunner::LoadConfiguration() {
  KVSTATUS status = KVInit(KV_VERSION, 0, 0, 0);
  if (status != KV_OK) {
    // One retry after a wait, two seconds by default; a second failure is returned to the caller.
    std::this_thread::sleep_for(timings_.init_retry_wait);
    status = KVInit(KV_VERSION, 0, 0, 0);
    if (status != KV_OK) return status;
  }
  Log(RunnerMessage::kConfigRead);
  KVSetProperty(2, 1);
  KVSetProperty(1, reinterpret_cast<intptr_t>("Local"));
  KVSetProperty(19, 4);
  status = tr_KVDatabaseOpen("Local", webtool::kConfigDatabase, 0, &config_db_);
  if (status != KV_OK) {
    // Other methods take a handle other than 0 as an open database, so a failed open has to leave
    // 0 here.
    config_db_ = 0;
    return status;
  }
  const std::vector<uint32_t> found = SearchNotes(config_db_, kConfigurationFormula);
  if (found.empty()) return KV_ERR_NOT_FOUND;
  // Kept because CurrentTimeText opens the same document again.
  config_note_ = found.front();
  KVHANDLE doc = 0;
  status = KVDocumentOpen(config_db_, config_note_, 0, &doc);
  if (status != KV_OK) return status;
  const std::string login = ItemText(doc, "ProxyLogin", 4096);
  if (!login.empty()) {
    proxy_auth_line_ = basic_auth_line(kProxyAuthPrefix, login, ItemText(doc, "Password", 4090));
  }
  proxy_ = ItemText(doc, "HTTPProxy", 65536);
  proxy_bypass_ = ItemText(doc, "ProxyOverrides", 65536);
  results_category_ = ItemText(doc, "ResultsCategory", 256);
  KVDocumentClose(doc, KV_DOC_DISCARD);
  return KV_OK;
}

// RunWorker calls this once the job document is closed, whatever the run state. Old pages go
// first, so they are gone before the index is built.
void JobRunner::CleanUp(bool web_job, const std::string& server, const std::string& path) {
  // The pages' database is tidied only for a web job: the database of a
  // replication job is a replica, whose deletions would go back to its server.
  KVHANDLE db = 0;
  if (web_job && tr_KVDatabaseOpen(server.c_str(), path.c_str(), 2, &db) == KV_OK) {
    const std::vector<uint32_t> notes = SearchNotes(db, kFinishedPagesFormula);
    if (!notes.empty()) {
      // Documents are deleted only under the process mutex. If the lock is not obtained they stay
      // where they are, and a log line says so.
      if (webtool::process_mutex_lock()) {
        for (uint32_t note : notes) KVDocumentDelete(db, note, 0);
        webtool::process_mutex_unlock();
      } else {
        Log(webtool::StoreMessage::kRepositoryBusy);
      }
    }
    KVDatabaseClose(db, 2);
  }
  // A stop or cancel skips the index even when the job asks for it. The step does not depend on
  // the tidying above: a replica is indexed too when its job has the switch on.
  if (run_state_.load() == kRun && index_switch_) {
    Log(RunnerMessage::kIndexing);
    webtool::status_file_write(Message(RunnerMessage::kIndexingStatus), webtool::StatusStyle::kJobRunner);
    const KVSTATUS status = webtool::index_repository(server.c_str(), path.c_str(), false, true);
    if (status != KV_OK) {
      char error[1024] = {};
      KVErrorFetch(status, sizeof error, error);
      Log(RunnerMessage::kIndexFailed, {error[0] != '\0' ? error : Message(RunnerMessage::kNoErrorText)});
    }
    webtool::status_file_write(Message(RunnerMessage::kIndexedStatus), webtool::StatusStyle::kJobRunner);
  }
  if (config_db_ != 0) {
    // The search covers the whole configuration database, so the job that has just run goes too if
    // it carries the flag.
    const std::vector<uint32_t> notes = SearchNotes(config_db_, kSelfDeletingFormula);
    if (!notes.empty()) {
      if (webtool::process_mutex_lock()) {
        for (uint32_t note : notes) KVDocumentDelete(config_db_, note, 0);
        webtool::process_mutex_unlock();
      } else {
        Log(webtool::StoreMessage::kRepositoryBusy);
      }
    }
  }
}

// Lets the API format the time: the current time is put into the configuration document as a date
// item and read back as text. ProxyOverrides is only scratch space here, and closing with discard
// leaves the stored setting as it was.
std::string JobRunner::CurrentTimeText() {
  KVHANDLE doc = 0;
  if (config_db_ == 0 || KVDocumentOpen(config_db_, config_note_, 0, &doc) != KV_OK) return {};
  KVDATETIME now{};
  KVDatetimeGetCurrent(&now);
  tr_KVItemPut(doc, "ProxyOverrides", 0, sizeof now, KV_TYPE_DATETIME, &now, 0);
  const std::string text = ItemText(doc, "ProxyOverrides", 255);
  KVDocumentClose(doc, KV_DOC_DISCARD);
  return text;
}

// Does not reset the run state on entry, so a stop or cancel that arrives before the worker starts
// still holds.
int JobRunner::RunWorker() {
  proxy_.clear();
  proxy_bypass_.clear();
  proxy_auth_line_.clear();
  results_category_.clear();
  final_text_.clear();
  Log(RunnerMessage::kStarted);
  Log(RunnerMessage::kCommandLine, {command_line_});
  Log(RunnerMessage::kReading);

  std::string kind_text;
  std::string result_link, host_part, path_part;
  std::string server, path;
  bool web_job = false;
  const uint32_t id = job_id_from_command_line(command_line_);
  // Id 0 skips the configuration and takes the same path as a failed load; the log then shows 0 in
  // place of a status.
  const KVSTATUS config = id == 0 ? KV_ERR_NOT_FOUND : LoadConfiguration();
  if (config != KV_OK) {
    Log(RunnerMessage::kNoJob, {std::to_string(id == 0 ? 0 : config)});
  } else {
    KVDATETIME job_start{};
    KVDatetimeGetCurrent(&job_start);
    KVHANDLE doc = 0;
    if (KVDocumentOpen(config_db_, id, 0, &doc) != KV_OK) {
      ShowErrorBox();
    } else {
      // This first read serves to choose the kind of job and the quiet mode. The index-only flag
      // wins over replication, and a document with neither is a web crawl.
      webtool::JobDocument peek;
      webtool::job_document_read(doc, &peek);
      quiet_ = peek.quiet_mode;
      if (peek.background_ft_index) {
        index_switch_ = true;
        server = peek.repository_server;
        path = peek.repository_path;
        web_job = true;
      } else if (peek.is_replication) {
        kind_text = Message(RunnerMessage::kReplicationKind);
        ReplicationResult replication;
        run_replication_job(
            config_db_, id, this, this, [this] { ShowErrorBox(); }, &replication,
            timings_.replication_end_wait);
        server = "Local";
        path = replication.replica_path;
        index_switch_ = replication.auto_index;
        result_link = replication.result_link;
        if (!replication.database_link.empty()) host_part = replication.database_link.substr(7);
      } else {
        kind_text = Message(RunnerMessage::kWebKind);
        ApiKvDatetime datetime;
        WebJobSettings settings;
        // The job gets the address of the atomic, not its value, so a change made from the
        // window's thread reaches it while it runs.
        settings.run_state = &run_state_;
        settings.log = this;
        settings.ui = this;
        settings.datetime = &datetime;
        // Read once for the job; a later toggle changes what Line shows but not this setting.
        settings.verbose = verbose_.load();
        settings.proxy = proxy_;
        settings.proxy_bypass = proxy_bypass_;
        settings.proxy_auth_line = proxy_auth_line_;
        settings.results_category = results_category_;
        settings.job_start = job_start;
        settings.retry_wait = timings_.retry_wait;
        settings.key_view_wait = timings_.key_view_wait;
        settings.idle_timeout = timings_.idle_timeout;
        settings.reply_timeout = timings_.reply_timeout;
        WebJob job(settings);
        int exit_code = 0;
        const bool ready = job.SetUp(doc, &exit_code);
        doc = 0;  // the set-up saved and closed it
        if (exit_code != 0) return exit_code;
        // A set-up that is not ready but reports exit code 0 skips the crawl and still passes
        // through the clean-up and the final text.
        if (ready) job.Run();
        web_job = true;
        index_switch_ = job.auto_index();
        server = job.repository_server();
        path = job.repository_path();
        result_link = job.result_link();
        host_part = job.replica_context();
        path_part = !job.form_key().empty()             ? job.form_key()
                    : job.job().starting_url.size() > 7 ? job.job().starting_url.substr(7)
                                                        : std::string();
      }
      if (doc != 0) KVDocumentClose(doc, KV_DOC_DISCARD);
      CleanUp(web_job, server, path);
    }
  }
  // Has to come before the database is closed below, as it opens a document of it.
  const std::string time_text = CurrentTimeText();
  // The dialog is forced, so quiet mode does not hide it. Without the link the final text becomes
  // the plain message, which then replaces the cancel text in the status file.
  if (run_state_.load() == kCancel) {
    TimedDialog(Message(RunnerMessage::kCancelled), 3000, true);
    result_link.clear();
  }
  Log(RunnerMessage::kFinished);
  if (config_db_ != 0) KVDatabaseClose(config_db_, 0);
  config_db_ = 0;
  KVTerm(0);
  if (!kind_text.empty() && kind_text[0] == 'N') host_part.clear();
  final_text_ = final_status_text(host_part, path_part, kind_text, result_link, time_text);
  if (const HWND window = window_.load()) webtool::tray_icon_remove(window, kTrayId);
  TimedDialog(final_text_, 5000, false);
  run_state_.store(kStop);
  return 0;
}

int pagerepl_main(const std::string& command_line) {
  const HINSTANCE library = webtool::RequireResourceLibrary("runres", nullptr, nullptr);
  JobRunner runner(command_line);
  kro::win::MainWindowSpec spec;
  spec.title = kro::win::ResourceText(library, RunnerMessage::kWindowTitle);
  spec.menu = kro::win::LoadResourceMenu(library, kRunnerResource);
  spec.icon = kro::win::LoadResourceIcon(library, kRunnerResource);
  kro::win::MainWindowHandlers handlers;
  handlers.command = [&runner](UINT command) {
    if (command == kStopCommand) runner.Stop();
    if (command == kVerboseCommand) runner.ToggleVerbose();
  };
  handlers.close_request = [&runner] { runner.Cancel(); };
  kro::win::DesktopShell& shell = kro::win::Shell();
  const HWND window = shell.CreateMainWindow(spec, std::move(handlers));
  // Without a window the job still runs, and Line drops its text.
  if (window != nullptr) {
    shell.EnableMenuItem(window, kStopCommand, true);
    shell.EnableMenuItem(window, kVerboseCommand, true);
    webtool::tray_icon_set(window, kTrayId, spec.icon, spec.title.c_str());
    runner.SetWindow(window);
  }
  int code = 0;
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    code = runner.RunWorker();
    // Set before the post, because the wait tests this flag when it wakes; in the other order it
    // could see false and go on waiting.
    finished = true;
    kro::ui::PostToGuiThread([] {});  // wakes the wait below
  });
  // The worker's boxes and dialogs are shown by this thread: it serves them
  // while it waits.
  kro::ui::WaitServingGui([&finished] { return finished.load(); });
  // The join also makes the worker's write to the plain int code visible to this thread before it
  // is returned.
  worker.join();
  // Uses the local handle, since Cancel may have cleared the runner's. The window has to go while
  // the runner exists, because its handlers refer to it.
  if (window != nullptr) shell.DestroyMainWindow(window);
  return code;
}

}  // namespace pagerepl
