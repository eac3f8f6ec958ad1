// The external commands of a web job: the command for every request, the
// commands run on a found title, a redirect and after every notification,
// and the pre-processor. Their texts come from the job document; the URL
// and the file names put into them come from the crawled site.
//
// A command text is split into an argument vector (blanks separate, double
// quotes group and are dropped), the first "$WCTX_CurURL" is replaced by the
// URL inside the one argument that holds it, and the program runs from that
// vector. No shell ever reads a command.
#ifndef WEBTOOL_PAGEREPL_JOB_COMMANDS_H_
#define WEBTOOL_PAGEREPL_JOB_COMMANDS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pagerepl {

inline constexpr size_t kMostCommandArguments = 256;
inline constexpr std::string_view kCurrentUrlMarker = "$WCTX_CurURL";

// The argument vector of a command; none when the text holds more than
// kMostCommandArguments arguments or a quote that is never closed. An empty
// or blank text gives an empty vector.
std::optional<std::vector<std::string>> split_command(std::string_view command, std::string_view url);

enum class CommandResult {
  kNothingToRun,  // empty command
  kStarted,       // started without waiting
  kEnded,         // waited for and ended
  kRefused,       // the text could not be split
  kFailed,        // the program could not be started
};

// Runs a command for a URL, waiting for it to end when `wait` is set.
// `exit_code` (may be null) gets the program's exit code after a wait.
CommandResult run_job_command(std::string_view command, std::string_view url, bool wait,
                              int* exit_code = nullptr);

// The pre-processor's command: the pre-processor's own text, then the page
// file, the output file and the URL file, each quoted.
std::string pre_processor_command(std::string_view pre_processor, std::string_view page_file,
                                  std::string_view output_file, std::string_view url_file);

}  // namespace pagerepl

#endif  // WEBTOOL_PAGEREPL_JOB_COMMANDS_H_
