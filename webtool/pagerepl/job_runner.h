// The job runner program: started by the local server once per job with the
// note id of a job document of "wxconfig.sto". It opens its jobs window (a
// list-box log and a menu) and a tray icon, runs the job on a worker thread,
// tidies up finished documents, optionally builds the repository's full-text
// index, and writes a final line to the status file.
//
// Job kinds: a web crawl into a repository (web_job.h) and the replication
// of a database (replication_job.h).
#ifndef WEBTOOL_PAGEREPL_JOB_RUNNER_H_
#define WEBTOOL_PAGEREPL_JOB_RUNNER_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/cairn/kvapi45.h"
#include "platform/win/win32.h"
#include "webtool/common/job_log.h"
#include "webtool/pagerepl/web_job.h"

namespace pagerepl {

namespace RunnerMessage {
inline constexpr int kWindowTitle = 5000;
inline constexpr int kVerboseToggled = 5001;
inline constexpr int kStarted = 5008;
inline constexpr int kCommandLine = 5009;  // command line
inline constexpr int kReading = 5010;
inline constexpr int kNoJob = 5011;  // API status
inline constexpr int kCancelled = 5016;
inline constexpr int kFinished = 5017;
inline constexpr int kFinalLink = 5018;  // host part, path part, job kind, result link, time
inline constexpr int kFinalPlain = 5019;
inline constexpr int kConfigRead = 5035;
inline constexpr int kNoErrorText = 5057;
inline constexpr int kErrorCaption = 5058;
inline constexpr int kError = 5059;  // error text
inline constexpr int kIndexing = 5068;
inline constexpr int kIndexingStatus = 5069;
inline constexpr int kIndexFailed = 5070;  // error text
inline constexpr int kIndexedStatus = 5071;
inline constexpr int kReplicationKind = 5084;
inline constexpr int kWebKind = 5085;
}  // namespace RunnerMessage

inline constexpr UINT kStopCommand = 40001;
inline constexpr UINT kVerboseCommand = 40002;
inline constexpr UINT kRunnerResource = 101;  // icon and menu

// The job id of a command line: its decimal number, else the number after
// "/D/" or, failing that, after "/E/"; 0 when there is none.
uint32_t job_id_from_command_line(std::string_view command_line);

// What the timed dialog shows of a text: for a text starting with a link,
// what follows the link's first '>'; then cut at the first "</a>".
std::string timed_dialog_text(std::string_view text);

// The final status text: message 5018 with the host part, the path part, the
// job-kind text, the result link and the time when there is a result link,
// else 5019. The result link (a page title) and the path are escaped.
std::string final_status_text(std::string_view host_part, std::string_view path_part,
                              std::string_view kind_text, std::string_view result_link,
                              std::string_view time_text);

// Waits and limits a test can shorten; the defaults are the program's.
struct RunnerTimings {
  std::chrono::milliseconds init_retry_wait{2'000};
  std::chrono::milliseconds retry_wait{20'000};
  std::chrono::milliseconds key_view_wait{15'000};
  std::chrono::milliseconds idle_timeout = kDefaultIdleTimeout;
  std::chrono::milliseconds reply_timeout = kDefaultReplyTimeout;
  std::chrono::milliseconds replication_end_wait{3'000};
};

class JobRunner : public webtool::JobLog, public JobUi {
 public:
  explicit JobRunner(std::string command_line, RunnerTimings timings = {});
  ~JobRunner() override;

  // The worker: runs the job and returns the process's exit status.
  int RunWorker();

  // The window's side.
  void SetWindow(HWND window) { window_.store(window); }
  void Stop();    // menu command 40001
  void Cancel();  // the window was closed
  void ToggleVerbose();

  std::atomic<uint32_t>& run_state() { return run_state_; }
  const std::string& final_text() const { return final_text_; }

  // JobLog: a line in the window's list while verbose logging is on.
  void Line(int id, const std::string& text) override;
  // JobUi.
  void TimedDialog(const std::string& text, int milliseconds, bool force) override;
  bool AskYesNo(const std::string& text, const std::string& caption) override;

 private:
  KVSTATUS LoadConfiguration();
  void CleanUp(bool web_job, const std::string& server, const std::string& path);
  std::string CurrentTimeText();
  void ShowErrorBox();

  std::string command_line_;
  RunnerTimings timings_;
  std::atomic<uint32_t> run_state_{kRun};
  std::atomic<HWND> window_{nullptr};
  std::atomic<bool> verbose_{true};
  bool quiet_ = false;
  bool index_switch_ = false;
  KVHANDLE config_db_ = 0;
  uint32_t config_note_ = 0;
  std::string proxy_, proxy_bypass_, proxy_auth_line_, results_category_;
  std::string final_text_;
};

// The program: loads "runres", makes the jobs window and tray icon through
// the desktop shell, runs the worker and returns its exit status.
int pagerepl_main(const std::string& command_line);

}  // namespace pagerepl

#endif  // WEBTOOL_PAGEREPL_JOB_RUNNER_H_
