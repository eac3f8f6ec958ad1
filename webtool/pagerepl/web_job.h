// The web job: reads its settings from the job document, opens (or makes)
// the repository, and crawls level by level from the starting URL, storing
// every URL it reaches as one document of the repository. Before every page
// it tests the run-time, repository-size and disk-space limits; for every
// page with a title it makes a notification (a status line, a dialog or a
// command); the job's commands run without a shell.
#ifndef WEBTOOL_PAGEREPL_WEB_JOB_H_
#define WEBTOOL_PAGEREPL_WEB_JOB_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cairn/kvapi45.h"
#include "webtool/common/job_document.h"
#include "webtool/common/job_log.h"
#include "webtool/common/links.h"
#include "webtool/common/stored_pages.h"
#include "webtool/pagerepl/http_client.h"
#include "webtool/pagerepl/kv_datetime.h"

namespace pagerepl {

// Values of JobRunState.
inline constexpr uint32_t kRun = 0;
inline constexpr uint32_t kStop = 1;
inline constexpr uint32_t kRunTimeReached = 6;
inline constexpr uint32_t kRepositoryFull = 7;
inline constexpr uint32_t kCancel = 8;

namespace CrawlMessage {
inline constexpr int kRunTimeText = 5012;
inline constexpr int kRunTimeLimit = 5013;  // minutes
inline constexpr int kSizeText = 5014;
inline constexpr int kSizeLimit = 5015;  // megabytes
inline constexpr int kFidelity = 5022;   // fidelity letter
inline constexpr int kFetching = 5023;
inline constexpr int kOpenFailed = 5040;         // server, path, error
inline constexpr int kKeyViewFailed = 5042;      // path
inline constexpr int kSearchTextMissing = 5044;  // search text
inline constexpr int kNoPreProcessorOutput = 5045;
inline constexpr int kLowDisk = 5052;
inline constexpr int kDiskFull = 5053;
inline constexpr int kTitle = 5060;       // title, fidelity 'S'
inline constexpr int kFetched = 5061;     // title
inline constexpr int kAskCommand = 5062;  // message, command
inline constexpr int kAskCaption = 5063;
inline constexpr int kRedirected = 5064;  // title
inline constexpr int kNotFetched = 5065;  // title
inline constexpr int kReply = 5086;       // status code
}  // namespace CrawlMessage

// Kinds of a notification.
inline constexpr int kNotifyRedirect = 1;
inline constexpr int kNotifyTitleS = 2;
inline constexpr int kNotifyTitle = 3;

// The runner's dialogs as a job sees them.
class JobUi {
 public:
  virtual ~JobUi() = default;
  // Writes text to the status file and, unless quiet mode hides it and
  // `force` is off, shows it for `milliseconds`.
  virtual void TimedDialog(const std::string& text, int milliseconds, bool force) = 0;
  // A Yes/No question; true for Yes.
  virtual bool AskYesNo(const std::string& text, const std::string& caption) = 0;
};

// The level the crawl goes to: CutOffLevels + 1 for 0 to 200, else 1.
int last_crawl_level(long cut_off_levels);
// The levels the level loop runs: with iterative deepening 1, 2, 3, 4 and
// then straight to the last level; without, only the last level.
std::vector<int> crawl_levels(int last_level, bool iterative);

// What the runner gives the job.
struct WebJobSettings {
  std::atomic<uint32_t>* run_state = nullptr;
  webtool::JobLog* log = nullptr;  // may be null
  JobUi* ui = nullptr;
  KvDatetimeCalls* datetime = nullptr;
  bool verbose = true;
  std::string proxy, proxy_bypass, proxy_auth_line;
  std::string results_category;  // of the configuration
  KVDATETIME job_start{};
  std::string temp_folder;  // empty: "wtemp" of the current folder
  // Waits: before the retry of a busy page, after an unusable key view.
  std::chrono::milliseconds retry_wait{20'000};
  std::chrono::milliseconds key_view_wait{15'000};
  // Timeouts of the client (tests shorten them).
  std::chrono::milliseconds idle_timeout = kDefaultIdleTimeout;
  std::chrono::milliseconds reply_timeout = kDefaultReplyTimeout;
  // Free bytes of the disk the repository lies on; null: the real figure.
  uint64_t (*free_disk_bytes)(const std::string& path) = nullptr;
};

class WebJob : public JobHooks {
 public:
  explicit WebJob(WebJobSettings settings);
  ~WebJob() override;

  // Set-up from the open job document: reads it (correcting the starting
  // URL), saves and closes it, creates and opens the repository and its key
  // view. Returns false when the crawl cannot run; *exit_code is then -1
  // when the key view could not be opened, else 0.
  bool SetUp(KVHANDLE job_doc, int* exit_code);
  // The level loop; closes the repository.
  void Run();

  // Limits, tested before every page.
  void TestLimits();
  // The notification for a page found.
  void Notify(int kind, std::string title, std::string_view url);

  const webtool::JobDocument& job() const { return job_; }
  const std::string& replica_context() const { return replica_context_; }
  const std::string& result_link() const { return store_.result_link; }
  const std::string& form_key() const { return store_.form_key; }
  bool auto_index() const { return job_.auto_ft_index; }
  std::string repository_server() const { return job_.repository_server; }
  std::string repository_path() const { return job_.repository_path; }
  const std::vector<int>& levels_run() const { return levels_run_; }
  long requests() const { return client_ ? client_->request_count() : 0; }

  // JobHooks of the client.
  void RunRequestCommand(const std::string& url) override;
  void RefreshViews() override;
  bool CancelRequested() override;

 private:
  void ProcessUrl(int pass, std::string_view referring_url, std::string_view link, int depth);
  bool Stopped() const;
  void Log(int id, std::initializer_list<std::string_view> args = {});
  void ShowTimed(int id, int milliseconds, bool force);
  std::string RepositoryFile() const;
  std::string repository_file_;  // read once at set-up, for the size check

  WebJobSettings settings_;
  webtool::JobDocument job_;
  webtool::StoreJob store_;
  // The repository writes since the last wait; ended before every fetch,
  // command and dialog.
  std::unique_ptr<webtool::StoreBatch> batch_;
  webtool::LinkContext links_;
  std::unique_ptr<HttpClient> client_;
  std::string starting_host_;
  std::string replica_context_;
  std::string site_auth_line_;
  KVHANDLE repository_ = 0;
  KVHANDLE key_index_ = 0;
  int level_limit_ = 1;
  int last_level_ = 1;
  std::chrono::steady_clock::time_point run_start_;
  std::vector<int> levels_run_;
};

}  // namespace pagerepl

#endif  // WEBTOOL_PAGEREPL_WEB_JOB_H_
