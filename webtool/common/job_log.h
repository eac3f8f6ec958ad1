// The job runner's log: numbered messages with their arguments.
//
// The texts belong to the job runner's resource library; the numbers and the
// arguments are fixed by the code that logs them. A JobLog receives the number
// and the formatted line; what it does with them (a list box, a test's
// vector) is its own affair. Log lines never carry credentials.
#ifndef WEBTOOL_COMMON_JOB_LOG_H_
#define WEBTOOL_COMMON_JOB_LOG_H_

#include <initializer_list>
#include <string>
#include <string_view>

namespace webtool {

// Message numbers of the job runner used by the links and the HTTP client.
namespace JobMessage {
inline constexpr int kHostResolved = 5002;    // host
inline constexpr int kHostUnresolved = 5003;  // host
inline constexpr int kSocketFailed = 5004;
inline constexpr int kLingerFailed = 5005;
inline constexpr int kKeepAliveFailed = 5006;
inline constexpr int kConnectFailed = 5007;     // host
inline constexpr int kRequest = 5046;           // counter, level - 1, URL
inline constexpr int kSameLevelRequest = 5047;  // counter, URL
inline constexpr int kImageSkipped = 5048;      // fidelity letter
inline constexpr int kTypeRefused = 5049;       // content type, fidelity letter
inline constexpr int kTooBig = 5050;            // expected size, limit
inline constexpr int kExpectedSize = 5051;      // expected size
inline constexpr int kOutsideBounds = 5055;     // URL
inline constexpr int kBounds = 5056;            // bounds
inline constexpr int kTooOld = 5080;            // limit in days
inline constexpr int kNoMemory = 5081;
inline constexpr int kRedirectBounds = 5083;  // URL
// Lines of this client that the job runner's table does not number.
inline constexpr int kTimedOut = 5990;  // URL
inline constexpr int kBadUrl = 5991;    // URL
inline constexpr int kBadReply = 5992;  // URL
}  // namespace JobMessage

// Formats message id of the job runner's resource library ("runres") with its
// arguments: "%1" … "%9" in the text stand for the arguments in order. Without
// the library, or for an unknown id, the line is "Message <id>" and the
// arguments.
std::string FormatJobMessage(int id, std::initializer_list<std::string_view> args);

class JobLog {
 public:
  virtual ~JobLog() = default;
  virtual void Line(int id, const std::string& text) = 0;

  void Log(int id, std::initializer_list<std::string_view> args = {}) {
    Line(id, FormatJobMessage(id, args));
  }
};

}  // namespace webtool

#endif  // WEBTOOL_COMMON_JOB_LOG_H_
