/*
 * Crawls a site and keeps each URL it stores as a document of a repository. SetUp fills the store,
 * the link context and the client from the job document and opens the repository; Run then walks
 * from the starting URL once per level step and closes it. The walk is ProcessUrl calling itself:
 * pass 0 fetches a page and its elements, pass 1 reads the links back from the stored document to
 * go deeper. The steps share the run state, which ends the walk at the next check once it leaves
 * kRun. Writes gather in batch_, which is ended before a wait.
 */
#include "webtool/pagerepl/web_job.h"

#include <sys/statvfs.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/cairn/cairn_env.h"
#include "platform/net/socket.h"
#include "platform/win/prompts.h"
#include "webtool/common/shared_services.h"
#include "webtool/common/tr_kvapi.h"
#include "webtool/pagerepl/basic_auth.h"
#include "webtool/pagerepl/http_date.h"
#include "webtool/pagerepl/job_commands.h"
#include "webtool/pagerepl/status_line.h"

namespace pagerepl {

namespace {

constexpr std::string_view kHttp = "http://";
// Deepening goes one level at a time up to here and then jumps: a last level of 7 gives 1, 2, 3,
// 4, 7.
constexpr int kLastDeepeningStep = 4;

bool StartsNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    // The cast keeps bytes above 127 from reaching tolower as negative values, which is undefined.
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

// ProcessUrl tries such a page once more after retry_wait; if it is still busy, the links in its
// document are not followed in that call.
bool Busy(int status) { return status == kStatusNoReply || status == 408 || status == 503 || status == 504; }

// A missing item and a failed fetch both give an empty string, so a caller cannot tell them from
// an empty item.
std::string DocText(KVHANDLE doc, const char* item) {
  uint32_t type = 0, length = 0, flags = 0;
  if (tr_KVItemGetInfo(doc, item, &type, &length, &flags) != KV_OK) return {};
  // The 64 spare bytes leave room past the stored length, and the fetch is told one byte less than
  // the buffer holds, so the last byte stays zero.
  std::vector<char> buffer(length + 64, '\0');
  type = KV_TYPE_TEXT;
  uint32_t got = 0;
  if (tr_KVItemFetch(doc, item, static_cast<uint32_t>(buffer.size() - 1), &got, &type, buffer.data()) !=
      KV_OK) {
    return {};
  }
  // The text ends at the first zero byte, at the fetched length or at the buffer's last byte,
  // whichever comes first.
  return std::string(buffer.data(), strnlen(buffer.data(), std::min<size_t>(got, buffer.size() - 1)));
}

void PutDocText(KVHANDLE doc, const char* item, std::string_view value) {
  // The copy gives the call a terminated string; a view may point into the middle of a longer
  // text.
  const std::string text(value);
  tr_KVItemPut(doc, item, 0, static_cast<uint32_t>(text.size()), KV_TYPE_TEXT, text.c_str(), 0);
}

// The header's value, from after its colon to the line end.
std::string HeaderValue(std::string_view reply, std::string_view name) {
  // Without a blank line `end` is npos and substr takes the whole reply, so a reply that is
  // headers only is searched too.
  const size_t end = reply.find("\r\n\r\n");
  const std::string_view head = reply.substr(0, end);
  size_t at = webtool::find_nocase('<', head, name);
  // A match counts only at the start of a line: "X-Content-type:" does not answer for
  // "Content-type:", and the search goes on behind it.
  while (at != std::string_view::npos && at != 0 && head[at - 1] != '\n') {
    const size_t next = webtool::find_nocase('<', head.substr(at + 1), name);
    // `next` counts from at + 1, so both are added back: a match at 10 and then 5 in the rest
    // gives 16.
    at = next == std::string_view::npos ? next : at + 1 + next;
  }
  if (at == std::string_view::npos) return {};
  // Callers pass the name with its colon, so the value starts right behind the name.
  size_t start = at + name.size();
  while (start < head.size() && head[start] == ' ') ++start;
  // A header on the last line has no line end inside `head`, because the cut at the blank line
  // took it away; the value then runs to the end.
  const size_t stop = head.find_first_of("\r\n", start);
  return std::string(head.substr(start, stop == std::string_view::npos ? head.size() - start : stop - start));
}

// The URL's last dot starts `ending` (case-blind).
bool LastDotStarts(std::string_view url, std::string_view ending) {
  const size_t dot = url.rfind('.');
  return dot != std::string_view::npos && StartsNoCase(url.substr(dot), ending);
}

std::optional<std::string> ReplyTitle(std::string_view reply) {
  const size_t open = webtool::find_nocase('<', reply, "<title>");
  if (open == std::string_view::npos) return std::nullopt;
  // 7 is the length of "<title>". The closing tag is then searched from `start`, which makes
  // `close` the length of the title.
  const size_t start = open + 7;
  const size_t close = webtool::find_nocase('<', reply.substr(start), "</title");
  if (close == std::string_view::npos) return std::nullopt;
  // A title goes into dialogs and the status line: a site's title is cut
  // where the job's own title would be.
  return std::string(reply.substr(start, std::min(close, webtool::kJobTitleMax)));
}

// A file that cannot be opened gives nullopt, an empty one gives an empty string; ProcessUrl uses
// this to tell no output from empty output.
std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

uint64_t RealFreeDiskBytes(const std::string& path) {
  struct statvfs info {};
  // A failed query counts as unlimited space, so it never trips the limits in TestLimits.
  if (statvfs(path.empty() ? "." : path.c_str(), &info) != 0) return UINT64_MAX;
  // The count is widened before the multiplication, so large disks do not overflow: 1,000 blocks
  // of 4,096 bytes give 4,096,000.
  return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
}

}  // namespace

int last_crawl_level(long cut_off_levels) {
  // 0 gives level 1, 2 gives 3 and 200 gives 201; a negative value or 250 falls back to 1, the
  // starting page alone.
  return cut_off_levels >= 0 && cut_off_levels <= 200 ? static_cast<int>(cut_off_levels) + 1 : 1;
}

std::vector<int> crawl_levels(int last_level, bool iterative) {
  std::vector<int> levels;
  // The loop has no step of its own; the body sets the next level. With a last level of 3 it gives
  // 1, 2, 3, and with 4 the jump is skipped, so that 4 is not pushed twice.
  for (int level = iterative ? 1 : last_level; level <= last_level;) {
    levels.push_back(level);
    level = level == kLastDeepeningStep && level != last_level ? last_level : level + 1;
  }
  return levels;
}

WebJob::WebJob(WebJobSettings settings) : settings_(std::move(settings)) {
  links_.log = settings_.log;
  store_.log = settings_.log;
  store_.job_start = settings_.job_start;
}

// The batch works on the repository, so it goes first, then the index, then the database. After
// Run the pointer is null and both handles are 0, and nothing is closed twice.
WebJob::~WebJob() {
  batch_.reset();
  if (key_index_ != 0) KVIndexClose(key_index_);
  if (repository_ != 0) KVDatabaseClose(repository_, 3);
}

// Any state but kRun counts as a stop. The pointer is read without a test, so run_state must be
// set before the job is used.
bool WebJob::Stopped() const { return settings_.run_state->load() != kRun; }

void WebJob::Log(int id, std::initializer_list<std::string_view> args) {
  if (settings_.log != nullptr) settings_.log->Log(id, args);
}

void WebJob::ShowTimed(int id, int milliseconds, bool force) {
  // The dialog may stay up for seconds, so no batch is left open behind it.
  if (batch_) batch_->End();
  if (settings_.ui != nullptr)
    settings_.ui->TimedDialog(webtool::FormatJobMessage(id, {}), milliseconds, force);
}

bool WebJob::SetUp(KVHANDLE job_doc, int* exit_code) {
  *exit_code = 0;
  webtool::job_document_read(job_doc, &job_);
  std::string& url = job_.starting_url;
  if (job_.form_method != 'P') {
    const size_t cr = url.rfind('\r');
    if (cr != std::string::npos) url.resize(cr);
    const size_t lf = url.rfind('\n');
    if (lf != std::string::npos) url.resize(lf);
  }
  if (StartsNoCase(url, kHttp)) {
    const std::string_view rest = std::string_view(url).substr(kHttp.size());
    starting_host_ = std::string(rest.substr(0, rest.find('/')));
  }
  if (!job_.user_name.empty())
    site_auth_line_ = basic_auth_line(kSiteAuthPrefix, job_.user_name, job_.password);

  replica_context_ = "[wr;" + job_.repository_server + ";" + job_.repository_path + "]";
  // Starts behind "[wr;" and stops before the closing bracket. Server "Local" and path
  // "web/pages.db" give "[wr;Local;web;pages.db]".
  for (size_t i = 4; i + 1 < replica_context_.size(); ++i) {
    if (replica_context_[i] == '\\' || replica_context_[i] == '/') replica_context_[i] = ';';
  }
  store_.title = job_.title;
  store_.fidelity = job_.fidelity;
  store_.form_method = job_.form_method;
  if (!settings_.results_category.empty()) {
    std::string_view title = job_.title;
    // Only the title's part before its first comma names the subcategory: "Start, here" under
    // category "Web" gives "Web\Start".
    title = title.substr(0, title.find(','));
    while (!title.empty() && title.front() == ' ') title.remove_prefix(1);
    store_.results_category = settings_.results_category + "\\" + std::string(title);
  }
  // SetUp takes over job_doc and closes it on every path; the caller must not use the handle
  // afterwards.
  KVDocumentClose(job_doc, KV_DOC_SAVE);

  const char* server = job_.repository_server.c_str();
  const char* path = job_.repository_path.c_str();
  const uint32_t encryption = job_.encryption == '4'   ? 0x3000000u
                              : job_.encryption == '3' ? 0x2000000u
                              : job_.encryption == '2' ? 0x1000000u
                                                       : 0u;
  // The result is not looked at, because the repository may exist from an earlier crawl; the open
  // below decides whether the job can go on.
  tr_KVDatabaseCreate(server, path, job_.repository_title.c_str(), nullptr, "Local", "WBXREP.CTF", 0,
                      encryption);
  if (tr_KVDatabaseOpen(server, path, 2, &repository_) != KV_OK) {
    char error[512] = {};
    // The error text is fetched before any other repository call is made.
    KVErrorFetch(0, sizeof error, error);
    Log(CrawlMessage::kOpenFailed, {server, path, error});
    // The handle is zeroed so that neither Run nor the destructor closes a database that was not
    // opened. exit_code stays 0 here.
    repository_ = 0;
    return false;
  }
  tr_KVDatabaseSetProperty(repository_, KV_DBPROP_TITLE,
                           reinterpret_cast<intptr_t>(job_.repository_title.c_str()));
  KVDatabaseSetProperty(repository_, KV_DBPROP_CUTOFF_DAYS, 1);
  const uint32_t view = repository_ != 0 ? tr_KVViewLocateByName(repository_, webtool::kElementKeyView) : 0;
  // The index is opened before the view is tested, so key_index_ may be set on this failure path;
  // Run or the destructor closes it.
  if (KVIndexOpen(repository_, &key_index_) != KV_OK || view == 0 ||
      KVIndexOpenView(key_index_, 0, view, 0) != KV_OK) {
    Log(CrawlMessage::kKeyViewFailed, {path});
    std::this_thread::sleep_for(settings_.key_view_wait);
    *exit_code = -1;
    return false;
  }
  // The store borrows both handles; this object keeps owning and closing them.
  store_.repository = repository_;
  store_.key_index = key_index_;
  repository_file_ = RepositoryFile();
  batch_ = std::make_unique<webtool::StoreBatch>(repository_, settings_.log);

  ClientSettings client;
  client.proxy = settings_.proxy;
  client.proxy_bypass = settings_.proxy_bypass;
  client.proxy_auth_line = settings_.proxy_auth_line;
  client.site_auth_line = site_auth_line_;
  client.site_host = starting_host_;
  client.fidelity = job_.fidelity;
  client.form_method = job_.form_method;
  client.size_limit = job_.cut_off_size;
  client.age_limit_days = job_.cut_off_days;
  client.idle_timeout = settings_.idle_timeout;
  client.reply_timeout = settings_.reply_timeout;
  // The client gets this job as its hooks, so it may call RunRequestCommand, RefreshViews and
  // CancelRequested in the middle of a fetch.
  client_ = std::make_unique<HttpClient>(client, settings_.datetime, settings_.log, this);
  links_.bounds = job_.bounding_urls;
  last_level_ = last_crawl_level(job_.cut_off_levels);
  // Without a host there is nothing to crawl, unless the form method is 'P'. The repository is
  // already open then, and the destructor closes it if Run is not called.
  return !starting_host_.empty() || job_.form_method == 'P';
}

void WebJob::Run() {
  kronet::StartupInfo socket_info;
  const bool sockets = kronet::Startup(kronet::kVersion11, &socket_info) == 0;
  if (settings_.verbose) {
    if (settings_.log != nullptr) settings_.log->Line(0, socket_info.description);
    if (settings_.log != nullptr) settings_.log->Line(0, socket_info.system_status);
  }
  Log(CrawlMessage::kFidelity, {std::string(1, job_.fidelity)});
  // Without a successful open in SetUp the crawl is skipped, and the closing steps below still
  // run.
  if (repository_ != 0 && key_index_ != 0 && client_) {
    if (job_.fidelity != 'S') ShowTimed(CrawlMessage::kFetching, 3000, false);
    // TestLimits measures the run time from here, so this must be set before the first ProcessUrl
    // call.
    run_start_ = std::chrono::steady_clock::now();
    bool first = true;
    // Every step starts again at the starting URL with a higher limit. Without deepening there is
    // one step, straight to the last level.
    for (int level : crawl_levels(last_level_, !job_.dig_to_last_level)) {
      if (Stopped()) break;
      level_limit_ = level;
      levels_run_.push_back(level);
      KVDatetimeGetCurrent(&store_.level_start);
      // Pass 0 stores the starting page, and pass 1 needs its stored link list. ProcessUrl clears
      // starting_page after a save, so it is set again for each pass.
      for (int pass = 0; pass < 2; ++pass) {
        store_.starting_page = first;
        ProcessUrl(pass, "", job_.starting_url, 0);
      }
      store_.starting_page = false;
      first = false;
      if (batch_) batch_->End();
    }
  }
  // The batch must go before the database it writes to is closed.
  batch_.reset();
  webtool::status_file_flush();
  if (key_index_ != 0) KVIndexClose(key_index_);
  if (repository_ != 0) KVDatabaseClose(repository_, 3);
  // Zeroed for the destructor, which would otherwise close both handles again.
  key_index_ = repository_ = 0;
  if (sockets) kronet::Cleanup();
}

std::string WebJob::RepositoryFile() const {
  // The data folder: the "Directory" setting, else where the platform keeps
  // its databases when no setting names it.
  char directory[2049] = {};
  // One byte less than the array is offered, so the text stays terminated. An empty setting is
  // treated like a missing one.
  if (KVGetEnvironmentString("Directory", sizeof directory - 1, directory) != KV_OK || directory[0] == '\0') {
    CairnDataDirGet(directory, sizeof directory - 1);
  }
  return std::string(directory) + "/" + job_.repository_path;
}

void WebJob::TestLimits() {
  if (job_.max_run_time > 0) {
    // Whole minutes count: with a limit of 2, a run of 1:59 gives 1 and goes on, and 2:00 stops
    // it. A limit of 0 or less switches the test off.
    const auto minutes =
        std::chrono::duration_cast<std::chrono::minutes>(std::chrono::steady_clock::now() - run_start_)
            .count();
    if (minutes >= job_.max_run_time) {
      Log(CrawlMessage::kRunTimeLimit, {std::to_string(job_.max_run_time)});
      ShowTimed(CrawlMessage::kRunTimeText, 8000, true);
      settings_.run_state->store(kRunTimeReached);
      return;
    }
  }
  const long limit = job_.max_db_size > 0 ? job_.max_db_size : webtool::kJobDefaultMaxDbSize;
  // The repository's bytes on disk: its file and the write-ahead log that
  // holds its latest changes until they are folded in.
  uint64_t bytes = 0;
  for (const char* suffix : {"", "-wal"}) {
    // A file that is missing, such as a log not yet written, adds nothing instead of failing the
    // test.
    std::error_code error;
    const auto size = std::filesystem::file_size(repository_file_ + suffix, error);
    if (!error) bytes += size;
  }
  // Both sides are in thousands of bytes. With a limit of 1, 1,000,999 bytes give 1000 and pass,
  // while 1,001,000 give 1001 and stop the job.
  if (bytes / 1000 > static_cast<uint64_t>(limit) * 1000) {
    Log(CrawlMessage::kSizeLimit, {std::to_string(limit)});
    ShowTimed(CrawlMessage::kSizeText, 8000, false);
    settings_.run_state->store(kRepositoryFull);
    return;
  }
  const uint64_t free =
      settings_.free_disk_bytes ? settings_.free_disk_bytes(repository_file_) : RealFreeDiskBytes(".");
  // Two thresholds: 900,000 free bytes only warn, again before each page, while 499,999 show both
  // dialogs and stop the job.
  if (free < 1'000'000) {
    ShowTimed(CrawlMessage::kLowDisk, 8000, false);
    if (free <= 499'999) {
      ShowTimed(CrawlMessage::kDiskFull, 8000, false);
      settings_.run_state->store(kRepositoryFull);
    }
  }
}

// Ends batch_ without a null test, so it may be called only after SetUp has opened the repository
// and before Run ends.
void WebJob::Notify(int kind, std::string title, std::string_view url) {
  if (title.empty()) return;
  batch_->End();  // commands and dialogs may wait
  // The title becomes part of a one-line message, so line breaks turn into blanks.
  for (char& c : title) {
    if (c == '\n') c = ' ';
  }
  std::string message;
  bool ask = false;
  switch (kind) {
    case kNotifyRedirect:
      run_job_command(job_.post_processor_f, url, false);
      message = webtool::FormatJobMessage(CrawlMessage::kRedirected, {title});
      break;
    case kNotifyTitleS:
    case kNotifyTitle:
      message = webtool::FormatJobMessage(
          kind == kNotifyTitleS ? CrawlMessage::kTitle : CrawlMessage::kFetched, {title});
      ask = true;
      break;
    default:
      message = webtool::FormatJobMessage(CrawlMessage::kNotFetched, {title});
  }
  if (ask) {
    // With a title command set, show_dialog decides whether the user is asked first. Without a UI
    // the question counts as No; without show_dialog the command runs unasked.
    if (!job_.post_processor_t.empty()) {
      const std::string question =
          webtool::FormatJobMessage(CrawlMessage::kAskCommand, {message, job_.post_processor_t});
      if (job_.show_dialog) {
        const std::string& shown = job_.override_text.empty() ? question : job_.override_text;
        if (settings_.ui != nullptr &&
            settings_.ui->AskYesNo(shown, webtool::FormatJobMessage(CrawlMessage::kAskCaption, {}))) {
          run_job_command(job_.post_processor_t, url, false);
        }
      } else {
        run_job_command(job_.post_processor_t, url, false);
      }
    } else if (!(job_.quiet_mode && !job_.show_dialog) && settings_.ui != nullptr) {
      // Reached only without a title command. Quiet mode suppresses this dialog unless show_dialog
      // is on as well; the override text replaces the message here but not in the status line.
      settings_.ui->TimedDialog(job_.override_text.empty() ? message : job_.override_text, 8000, false);
    }
  }
  // Runs for each kind of notification, after the command or dialog of that kind.
  run_job_command(job_.post_processor_r, url, false);
  // One line per page found: written at most every half second, the last one
  // always (Run flushes it).
  webtool::status_file_write_throttled(notification_status_line(replica_context_, url, message),
                                       webtool::StatusStyle::kJobRunner);
}

void WebJob::RunRequestCommand(const std::string& url) { run_job_command(job_.pre_processor_r, url, false); }

void WebJob::RefreshViews() {
  // The client calls this through its hooks, and the batch is ended before the views are worked
  // on.
  batch_->End();
  webtool::refresh_repository_views(repository_, settings_.log);
}

bool WebJob::CancelRequested() { return Stopped(); }

// `depth` is the level of the page above, so the URL itself is on depth + 1. The string views must
// outlive the whole recursion below; the callers keep them in locals.
void WebJob::ProcessUrl(int pass, std::string_view referring_url, std::string_view link, int depth) {
  if (Stopped()) return;
  TestLimits();
  // Tested again because TestLimits may just have stopped the job.
  if (Stopped()) return;
  int level = depth + 1;
  // With a limit of 1 the starting page (depth 0) passes, its elements pass because they are also
  // given depth 0, and its page links (depth 1) end here.
  if (level > level_limit_) return;
  const auto resolved = webtool::resolve_link(links_, level, referring_url, link);
  if (!resolved) return;
  const std::string& url = resolved->url;
  std::string key = resolved->key;
  std::string since;
  KVHANDLE doc = 0;
  // Any other step ends the visit without a save. A chain of redirects stays on one level, so the
  // level limit cannot end a loop of them; that is left to this step and to resolve_link.
  if (webtool::find_or_create_element(store_, pass, level, key, &since, &doc) != webtool::ElementStep::kReady)
    return;

  int status = 0;
  bool fetched = false;
  bool redirected = false;
  if (pass == 0) {
    fetched = true;
    FetchRequest request{url, since, level, links_.same_level, store_.starting_page};
    // Nothing of the repository is held while the site is waited for.
    batch_->End();
    std::optional<std::string> reply = client_->Fetch(request, &status);
    if (settings_.verbose) Log(CrawlMessage::kReply, {std::to_string(status)});
    // One retry only; whatever the second fetch gives is taken.
    if (Busy(status)) {
      const auto until = std::chrono::steady_clock::now() + settings_.retry_wait;
      while (std::chrono::steady_clock::now() < until && !Stopped()) {
        // The wait is cut into slices of at most 100 ms so that a stop is noticed early: 20
        // seconds make about 200 slices.
        std::this_thread::sleep_for(
            std::min<std::chrono::milliseconds>(std::chrono::milliseconds(100), settings_.retry_wait));
      }
      reply = client_->Fetch(request, &status);
      if (settings_.verbose) Log(CrawlMessage::kReply, {std::to_string(status)});
    }
    if ((status == 301 || status == 302) && reply) {
      links_.redirect_flag = true;
      redirected = true;
      // A redirect costs no level. A page at depth 1 is on level 2; set back to 1, its target is
      // visited with depth 1 and lands on level 2 again.
      level = depth;
    }
    if (!reply) {
      // No reply is kept as code 0. The document is still saved, and its old link list is not
      // followed.
      PutDocText(doc, "ReturnCode", "0");
      uint32_t note = 0;
      if (batch_->Save(doc, &note)) webtool::element_stored(store_, key, note);
      store_.starting_page = false;
      return;
    }
    bool do_not_store = false;
    if (!job_.pre_processor.empty() && !reply->empty()) {
      const char* folder = settings_.temp_folder.empty() ? nullptr : settings_.temp_folder.c_str();
      const auto output = webtool::job_temp_name(folder, "wpo");
      const auto url_file = webtool::job_temp_name(folder, "wpu");
      const auto page_file = webtool::job_temp_name(folder, "wpp");
      if (output && url_file && page_file) {
        std::ofstream(*url_file, std::ios::binary) << url;
        std::ofstream(*page_file, std::ios::binary) << *reply;
        std::error_code error;
        // Removed before the command runs, so a file found there afterwards is the command's own
        // work.
        std::filesystem::remove(*output, error);
        // The output is read on the next line, so this call must not return before the command has
        // ended.
        run_job_command(pre_processor_command(job_.pre_processor, *page_file, *output, *url_file), url, true);
        if (auto processed = ReadFile(*output)) {
          *reply = std::move(*processed);
          char word[64];
          int code = 0;
          // The output replaces the whole reply, status line included: "HTTP/1.0 200 OK" gives
          // 200. If it does not start with a word and a number, the fetched status stays. The
          // width 63 fits the buffer with its end.
          if (std::sscanf(reply->c_str(), "%63s %d", word, &code) == 2) status = code;
        } else {
          Log(CrawlMessage::kNoPreProcessorOutput);
          do_not_store = true;
          if (status != 302) PutDocText(doc, "ReturnCode", "0");
        }
      }
      std::error_code error;
      // Each name that was made is removed, also when another one could not be made and the
      // command did not run.
      for (const auto& file : {output, url_file, page_file}) {
        if (file) std::filesystem::remove(*file, error);
      }
    }
    bool text_page = false;
    std::string content_type;
    if (status == 200 && !reply->empty()) {
      content_type = HeaderValue(*reply, "Content-type:");
      // The ending overrules the type the server sent.
      if (LastDotStarts(url, ".class")) content_type = "application/x-java-class";
      // A plain "text" type is not enough: "text/plain" counts for "/a.txt" or a URL ending in a
      // slash, but not for "/a.log".
      text_page = content_type.find("text") != std::string::npos &&
                  (content_type.find("text/html") != std::string::npos || LastDotStarts(url, ".txt") ||
                   LastDotStarts(url, ".htm") || url.back() == '/');
      if (text_page && !job_.search_text.empty()) {
        const size_t blank_line = reply->find("\r\n\r\n");
        const std::string_view body =
            std::string_view(*reply).substr(blank_line == std::string::npos ? 0 : blank_line);
        bool found = false;
        // One term is enough, and terms are not trimmed: "alpha, beta" looks for "alpha" and "
        // beta". Empty terms are skipped, so a lone comma finds nothing and the page counts as
        // missing its text.
        std::string_view terms = job_.search_text;
        while (!found) {
          const size_t comma = terms.find(',');
          const std::string_view term = terms.substr(0, comma);
          if (!term.empty() && webtool::find_nocase('<', body, term) != std::string_view::npos) found = true;
          if (comma == std::string_view::npos) break;
          terms.remove_prefix(comma + 1);
        }
        if (!found) {
          Log(CrawlMessage::kSearchTextMissing, {job_.search_text});
          do_not_store = true;
          if (status != 302) PutDocText(doc, "ReturnCode", "0");
        }
      }
    }
    // A 304 reply brings no new page, so the stored items and copy stay, and the links kept from
    // the earlier fetch are followed below.
    if (!reply->empty() && status != 304) {
      if (status == 302) {
        Notify(kNotifyRedirect, DocText(doc, "Title"), url);
      }
      // The date form of a good reply's Last-modified header, read as the
      // client reads dates.
      std::optional<KVDATETIME> last_modified;
      if (status == 200) {
        // A missing or unreadable date leaves last_modified empty.
        if (const auto date = parse_http_date(HeaderValue(*reply, "Last-modified:"))) {
          const KVDATETIMEPARTS parts{date->year,   date->month,  date->day, date->hour,
                                      date->minute, date->second, 0};
          KVDATETIME value{};
          if (KVDatetimeCreate(&parts, &value) == KV_OK) last_modified = value;
        }
      }
      webtool::FetchedReply items{*reply, status, text_page, do_not_store, url, last_modified};
      webtool::put_reply_items(doc, items, store_);
      if (!content_type.empty()) PutDocText(doc, "ContentType", content_type);
      webtool::store_copy(doc, items, job_.fidelity, job_.compression);
      if (text_page && status == 200) {
        if (auto title = ReplyTitle(*reply)) {
          Notify(job_.fidelity == 'S' ? kNotifyTitleS : kNotifyTitle, *title, url);
        }
      }
    }
  }
  if (!referring_url.empty()) webtool::add_supports(doc, referring_url);
  std::string list;
  // Read before the save, after which `doc` is not touched again.
  if (level <= level_limit_ && !Busy(status)) list = DocText(doc, "RefList");
  // Pass 1 has no reply of its own, so a redirect is recognised by the code pass 0 stored, and the
  // level is set back in the same way.
  if (pass == 1 && !list.empty() && !fetched) {
    const std::string code = DocText(doc, "ReturnCode");
    if (code == "301" || code == "302") {
      links_.redirect_flag = true;
      redirected = true;
      level -= 1;
    }
  }
  uint32_t note = 0;
  if (batch_->Save(doc, &note)) webtool::element_stored(store_, key, note);
  store_.starting_page = false;

  // Elements belong to the page's own level: a page on level 2 gives them depth 1. For a redirect
  // `level` has already been lowered to that value.
  const int element_depth = redirected ? level : level - 1;
  std::string page_url = url;
  if (pass == 1) page_url = page_url.substr(0, page_url.find('\r'));
  size_t start = 0;
  // Each line holds one mark character and then the link; the last line may lack its line break.
  while (start < list.size() && !Stopped()) {
    size_t end = list.find('\n', start);
    if (end == std::string::npos) end = list.size();
    const std::string line = list.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    const char mark = line[0];
    // Points into `line`, which lives until the nested calls below have returned.
    const std::string_view target = std::string_view(line).substr(1);
    if (pass == 0) {
      // Page links wait for pass 1, so a page's elements are fetched before the crawl goes deeper.
      if (mark != webtool::kElementLinkMark) continue;
      links_.same_level = true;
      ProcessUrl(0, page_url, target, element_depth);
      continue;
    }
    const bool redirect_before = links_.redirect_flag;
    if (mark == webtool::kPageLinkMark) {
      links_.same_level = false;
      // The linked page is fetched first, with pass 0, because the pass 1 call below reads the
      // link list this one stores.
      ProcessUrl(0, page_url, target, level);
      links_.same_level = true;
    }
    // The nested fetch may have met a redirect of its own; its flag must not carry over to the
    // next links of this page.
    links_.redirect_flag = redirect_before;
    // Elements were fetched in pass 0 and are only walked here for links of their own, on this
    // page's level.
    ProcessUrl(1, page_url, target, mark == webtool::kPageLinkMark ? level : element_depth);
  }
}

}  // namespace pagerepl
