// Reading one HTTP reply as it arrives, step by step, with the job's limits.
//
// The reader keeps the whole reply (status line, headers, body) in one
// growing buffer. After each step it decides whether the page is still
// wanted: the content type against the fidelity, the size against the size
// limit and the hard cap, and the Last-modified date against the age limit.
// Once it gives up it keeps nothing more. It never holds more than the hard
// cap plus one step.
#ifndef WEBTOOL_PAGEREPL_REPLY_READER_H_
#define WEBTOOL_PAGEREPL_REPLY_READER_H_

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "webtool/common/job_log.h"
#include "webtool/pagerepl/http_date.h"

namespace pagerepl {

inline constexpr size_t kReceiveStep = 4096;          // bytes read at a time
inline constexpr size_t kMaxReplyBytes = 64u << 20;   // hard cap of any reply
inline constexpr size_t kMaxHeaderBytes = 64u << 10;  // headers are looked for only this far

// The status of a reply whose first line is not a status line, or whose
// code lies outside 100-999 (so that no server can pass off its reply as one
// of the client's own verdicts, "no reply" and "gave up").
inline constexpr int kStatusBadReply = -2;

struct ReplyLimits {
  char fidelity = 'H';
  long size_limit = 0;      // bytes; 0: none
  long age_limit_days = 0;  // days; 0: none
  size_t hard_cap = kMaxReplyBytes;
};

// Days since a Last-modified date, or none when it cannot be told.
using AgeInDays = std::function<std::optional<long>(const HttpDate&)>;

class ReplyReader {
 public:
  // log may be null; age may be empty when there is no age limit.
  ReplyReader(const ReplyLimits& limits, webtool::JobLog* log, AgeInDays age);

  // Takes the next step of the reply. Returns false once the page is given
  // up (the reason is logged); later steps are then ignored.
  bool Feed(std::string_view step);

  bool given_up() const { return given_up_; }
  size_t received() const { return text_.size(); }
  size_t expected_size() const { return expected_; }
  const std::string& content_type() const { return content_type_; }

  // Ends the reply: the run of line ends after the header end has its NUL
  // bytes turned into blanks, and the status is read from the first line.
  // Returns the reply, or none when the page was given up (status 0),
  // nothing came (-1) or the first line is no status line with a code of
  // 100-999 (kStatusBadReply).
  std::optional<std::string> Finish(int* status);

 private:
  // One header looked for as the headers arrive. Each step searches only
  // the bytes that came since the last (a dripped header section costs
  // time in proportion to its length).
  struct HeaderField {
    std::string_view name;
    size_t from = 0;                     // the name was not found before this
    size_t at = std::string_view::npos;  // where the name was found
    size_t line_from = 0;                // no line end before this
    std::optional<std::string_view> Value(std::string_view headers);
  };

  bool GiveUp();
  void ScanHeaders();
  bool CheckSize();
  bool Grow();

  ReplyLimits limits_;
  webtool::JobLog* log_;
  AgeInDays age_;
  std::string text_;
  size_t expected_ = kReceiveStep;
  size_t header_end_ = std::string::npos;  // where the body starts
  size_t header_scan_ = 0;                 // header end searched before this
  bool given_up_ = false;
  bool type_known_ = false;
  std::string content_type_;
  std::optional<long> content_length_;
  bool content_length_used_ = false;
  bool age_checked_ = false;
  bool headers_done_ = false;
  HeaderField type_field_{"Content-Type:"};
  HeaderField length_field_{"Content-length: "};
  HeaderField modified_field_{"Last-modified:"};
};

// Where the body of a reply starts: after the first "\r\n\r\n" or "\n\n"
// at or after from; npos when neither is there.
size_t HeaderEnd(std::string_view text, size_t from = 0);

// Reads the status code of a reply's first line ("HTTP/1.0 200 OK" gives
// 200); -1 when the line holds none.
int reply_status(std::string_view reply);

}  // namespace pagerepl

#endif  // WEBTOOL_PAGEREPL_REPLY_READER_H_
