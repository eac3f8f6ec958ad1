/*
 * Judges an HTTP reply while it is still arriving and hands it over at the end. Each step goes
 * through Feed, which appends it to text_, looks for the header end, reads the type, length and
 * date headers once their lines are complete, and ends with the size check, which also reserves
 * room. A refusal frees the buffer and sets given_up_, after which Feed ignores its input and
 * Finish reports status 0. Finish belongs after the last step, since it moves the buffer out.
 */
#include "webtool/pagerepl/reply_reader.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "webtool/common/links.h"
#include "webtool/common/text_util.h"

namespace pagerepl {

namespace JobMessage = webtool::JobMessage;

namespace {

// reply_status takes the second word whatever the first one is, so "FTP/1.0 200 OK" yields 200;
// this check is what makes Finish turn such a reply down.
bool IsStatusLine(std::string_view reply) {
  size_t i = 0;
  while (i < reply.size() && (reply[i] == ' ' || reply[i] == '\t' || reply[i] == '\r')) ++i;
  return webtool::StartsWithIgnoreCase(reply.substr(i), "HTTP/");
}

}  // namespace

// The value of the header in the header text: its name found case-blind,
// then any blanks, up to the line end. None while the line is not complete.
std::optional<std::string_view> ReplyReader::HeaderField::Value(std::string_view headers) {
  // The place reached is kept between calls, so headers must be the same text grown at its end.
  // After a miss in 100 bytes, the 13-byte "Content-Type:" is next sought from byte 88, since a
  // match starting earlier would already have been complete.
  if (at == std::string_view::npos) {
    at = webtool::FindIgnoreCase(headers, name, from);
    if (at == std::string_view::npos) {
      // The name may yet end in bytes still to come.
      from = headers.size() >= name.size() ? headers.size() - name.size() + 1 : 0;
      return std::nullopt;
    }
    line_from = at + name.size();
  }
  size_t end = headers.find_first_of("\r\n", line_from);
  if (end == std::string_view::npos) {
    // The name is known but its line is still open. Returning the part that is there could take
    // "1234" for a length of 123456.
    line_from = std::max(line_from, headers.size());
    return std::nullopt;
  }
  std::string_view rest = headers.substr(at + name.size(), end - at - name.size());
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  return rest;
}

// The blank line that ends first wins, as a body may hold the other kind: in "a\n\nb\r\n\r\n" the
// ends are 3 and 8, and 3 is returned.
size_t HeaderEnd(std::string_view text, size_t from) {
  size_t crlf = text.find("\r\n\r\n", from);
  size_t lf = text.find("\n\n", from);
  if (crlf != std::string_view::npos && (lf == std::string_view::npos || crlf + 4 <= lf + 2)) return crlf + 4;
  return lf == std::string_view::npos ? lf : lf + 2;
}

ReplyReader::ReplyReader(const ReplyLimits& limits, webtool::JobLog* log, AgeInDays age)
    : limits_(limits), log_(log), age_(std::move(age)) {
  // A cap of 0 stands for the default, not for no cap, unlike a size_limit of 0.
  if (limits_.hard_cap == 0) limits_.hard_cap = kMaxReplyBytes;
  text_.reserve(kReceiveStep + 1);
}

bool ReplyReader::GiveUp() {
  given_up_ = true;
  // The swap releases the memory, which clear() need not do.
  std::string().swap(text_);
  return false;
}

void ReplyReader::ScanHeaders() {
  if (header_end_ != std::string::npos) return;
  size_t limit = std::min(text_.size(), kMaxHeaderBytes);
  // Up to three bytes of a four-byte blank line may lie in the part already searched, so "\r\n\r"
  // in one step and "\n" in the next are still found.
  size_t from = header_scan_ > 3 ? header_scan_ - 3 : 0;
  header_end_ = HeaderEnd(std::string_view(text_.data(), limit), from);
  header_scan_ = limit;
}

bool ReplyReader::CheckSize() {
  const long cap = static_cast<long>(limits_.hard_cap);
  const long limit = limits_.size_limit > 0 ? std::min(limits_.size_limit, cap) : cap;
  auto too_big = [&](long size) {
    if (log_ != nullptr) log_->Log(JobMessage::kTooBig, {std::to_string(size), std::to_string(limit)});
    return GiveUp();
  };
  if (static_cast<long>(text_.size()) > limit) return too_big(static_cast<long>(text_.size()));
  if (content_length_ && !content_length_used_ && *content_length_ > limit) return too_big(*content_length_);
  if (text_.size() > expected_) {
    size_t expected;
    if (content_length_ && !content_length_used_) {
      expected = static_cast<size_t>(std::max(*content_length_, 0L));
      content_length_used_ = true;
    } else {
      // In steps of 4096 without a length, the estimate is renewed at 8192 bytes held (to 16384),
      // at 20480 (to 40960) and at 45056 (to 90112). It must itself stay within the limit, so a
      // page can be refused before its bytes reach that limit.
      expected = text_.size() * 2;
    }
    expected_ = std::max(expected, text_.size() + 1);
    if (static_cast<long>(expected_) > limit) return too_big(static_cast<long>(expected_));
    if (log_ != nullptr) log_->Log(JobMessage::kExpectedSize, {std::to_string(expected_)});
    return Grow();
  }
  return true;
}

bool ReplyReader::Grow() {
  // Room for four times the expected size, else less; never past the cap.
  for (size_t factor = 4; factor >= 1; --factor) {
    // For an estimate of 16384 the sizes tried are 65537, 49153, 32769 and 16385, each only after
    // the larger one failed. The bound leaves room for one step past the cap because Feed appends
    // before it checks.
    size_t want = std::min(expected_ * factor + 1, limits_.hard_cap + kReceiveStep + 1);
    try {
      text_.reserve(want);
      return true;
    } catch (const std::bad_alloc&) {
      if (want <= text_.capacity()) return true;
    } catch (const std::length_error&) {
    }
  }
  if (log_ != nullptr) log_->Log(JobMessage::kNoMemory);
  return GiveUp();
}

bool ReplyReader::Feed(std::string_view step) {
  if (given_up_) return false;
  if (step.empty()) return true;
  text_.append(step);
  if (headers_done_) return CheckSize();
  ScanHeaders();
  std::string_view headers(
      text_.data(), header_end_ != std::string::npos ? header_end_ : std::min(text_.size(), kMaxHeaderBytes));
  // Once the headers are whole (or too long to be headers) they are read
  // one last time.
  headers_done_ = header_end_ != std::string::npos || text_.size() >= kMaxHeaderBytes;

  if (!type_known_) {
    if (auto type = type_field_.Value(headers)) {
      size_t end = type->find_first_of(" \t");
      content_type_ = std::string(type->substr(0, end));
      type_known_ = true;
      if (!webtool::StartsWithIgnoreCase(content_type_, "text") &&
          !webtool::fidelity_accepts(limits_.fidelity, content_type_)) {
        if (log_ != nullptr)
          log_->Log(JobMessage::kTypeRefused, {content_type_, std::string(1, limits_.fidelity)});
        return GiveUp();
      }
    }
  }
  if (!content_length_) {
    if (auto value = length_field_.Value(headers)) content_length_ = webtool::ParseDecimalPrefix(*value);
  }
  if (limits_.age_limit_days > 0 && !age_checked_ && age_) {
    if (auto value = modified_field_.Value(headers)) {
      // Set before the date is parsed, so an unreadable date is not tried again and the page is
      // kept.
      age_checked_ = true;
      if (auto date = parse_http_date(*value)) {
        auto days = age_(*date);
        if (days && *days > limits_.age_limit_days) {
          if (log_ != nullptr) log_->Log(JobMessage::kTooOld, {std::to_string(limits_.age_limit_days)});
          return GiveUp();
        }
      }
    }
  }
  return CheckSize();
}

std::optional<std::string> ReplyReader::Finish(int* status) {
  *status = -1;
  if (given_up_) {
    *status = 0;
    return std::nullopt;
  }
  if (text_.empty()) return std::nullopt;
  // Searched afresh in the whole buffer, since header_end_ is sought only in the first
  // kMaxHeaderBytes.
  size_t body = HeaderEnd(text_);
  if (body != std::string::npos) {
    for (size_t i = body; i < text_.size() && (text_[i] == '\r' || text_[i] == '\n' || text_[i] == '\0');
         ++i) {
      if (text_[i] == '\0') text_[i] = ' ';
    }
  }
  *status = reply_status(text_);
  if (*status < 100 || *status > 999 || !IsStatusLine(text_)) {
    *status = kStatusBadReply;
    std::string().swap(text_);
    return std::nullopt;
  }
  std::string out;
  out.swap(text_);
  return out;
}

int reply_status(std::string_view reply) {
  std::string_view line = reply.substr(0, reply.find('\n'));
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
  while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '-' || line[i] == '+')) negative = line[i++] == '-';
  if (i >= line.size() || line[i] < '0' || line[i] > '9') return -1;
  long value = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    value = value * 10 + (line[i] - '0');
    // Leaving once five digits are passed keeps a long run of digits from overflowing value.
    if (value > 99999) return -1;
  }
  return static_cast<int>(negative ? -value : value);
}

}  // namespace pagerepl
