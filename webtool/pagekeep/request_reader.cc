/*
 * Collects the bytes of one request and decides when it is whole or must be refused. Feed first
 * gathers text until the headers end, has CheckHead validate them once and set the body length,
 * then takes only as many body bytes as that length allows. A header_end_ of zero marks the first
 * phase. Any state other than kMore is final, and later bytes are ignored.
 */
#include "webtool/pagekeep/request_reader.h"

#include <algorithm>

#include "webtool/common/text_util.h"

namespace pagekeep {

namespace {

bool IsTokenChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

}  // namespace

const char* read_state_status(ReadState state) {
  switch (state) {
    case ReadState::kBadRequest:
      return "HTTP/1.0 400 Bad Request";
    case ReadState::kLengthRequired:
      return "HTTP/1.0 411 Length Required";
    case ReadState::kBodyTooLarge:
      return "HTTP/1.0 413 Payload Too Large";
    case ReadState::kLineTooLong:
      return "HTTP/1.0 414 URI Too Long";
    case ReadState::kHeadersTooLarge:
      return "HTTP/1.0 431 Request Header Fields Too Large";
    // kMore and kComplete are no refusals; they fall back to 400 as well.
    default:
      return "HTTP/1.0 400 Bad Request";
  }
}

ReadState RequestReader::Feed(std::string_view bytes) {
  if (state_ != ReadState::kMore) return state_;
  if (header_end_ == 0) {
    const size_t before = text_.size();
    // Four bytes beyond the limit let an oversized head be noticed. The subtraction cannot wrap,
    // since text above the limit has already led to a final state.
    const size_t take = std::min(bytes.size(), kMaxRequestHeaders + 4 - before);
    text_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    // Up to three bytes of the four-byte end mark may have come earlier, so the search backs up by
    // three instead of starting over.
    const size_t from = before >= 3 ? before - 3 : 0;
    const size_t crlf = text_.find("\r\n\r\n", from);
    const size_t lf = text_.find("\n\n", from);
    size_t end = std::string::npos;
    if (crlf != std::string::npos) end = crlf + 4;
    // Whichever end mark comes first counts; npos is the largest value, so a lone "\n\n" wins too.
    if (lf != std::string::npos && lf + 2 < end) end = lf + 2;
    const size_t line_end = text_.find('\n');
    // An unfinished line is measured as well, so an endless request line is refused before any
    // line feed arrives.
    if ((line_end == std::string::npos ? text_.size() : line_end) > webtool::kMaxRequestLineLength) {
      return state_ = ReadState::kLineTooLong;
    }
    if (end == std::string::npos) {
      if (text_.size() > kMaxRequestHeaders) state_ = ReadState::kHeadersTooLarge;
      return state_;
    }
    if (end > kMaxRequestHeaders) return state_ = ReadState::kHeadersTooLarge;
    header_end_ = end;
    if (const ReadState head = CheckHead(); head != ReadState::kMore) return state_ = head;
  }
  const size_t want = header_end_ + body_length_;
  // The header phase may already have taken in body bytes, even too many. Only the missing ones
  // are added, and the resize below cuts a surplus: with a length of 5, "abcdefgh" is kept as
  // "abcde".
  if (text_.size() < want) text_.append(bytes.substr(0, std::min(bytes.size(), want - text_.size())));
  if (text_.size() >= want) {
    text_.resize(want);
    state_ = ReadState::kComplete;
  }
  return state_;
}

ReadState RequestReader::CheckHead() {
  const std::string_view head(text_.data(), header_end_);
  // The request line: a method, one blank, a target.
  size_t method_end = 0;
  while (method_end < head.size() && IsTokenChar(head[method_end])) ++method_end;
  if (method_end == 0 || method_end >= head.size() || head[method_end] != ' ') return ReadState::kBadRequest;
  const size_t line_end = head.find('\n');
  const std::string_view target = Trim(head.substr(method_end + 1, line_end - method_end - 1));
  if (target.empty()) return ReadState::kBadRequest;
  const std::string_view method = head.substr(0, method_end);
  bool has_length = false;
  bool chunked = false;
  uint64_t length = 0;
  size_t at = line_end + 1;
  while (at < head.size()) {
    const size_t end = std::min(head.find('\n', at), head.size());
    std::string_view line = head.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return ReadState::kBadRequest;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = Trim(line.substr(colon + 1));
    if (webtool::EqualsIgnoreCase(name, "Transfer-Encoding")) chunked = true;
    if (!webtool::EqualsIgnoreCase(name, "Content-Length")) continue;
    // Fifteen digits fit easily in 64 bits, so the sum below cannot overflow; longer values are
    // refused unread, leading zeros included.
    if (value.empty() || value.size() > 15)
      return value.empty() ? ReadState::kBadRequest : ReadState::kBodyTooLarge;
    uint64_t number = 0;
    for (char c : value) {
      if (c < '0' || c > '9') return ReadState::kBadRequest;
      number = number * 10 + static_cast<uint64_t>(c - '0');
    }
    // Repeated lengths are accepted only when they agree.
    if (has_length && number != length) return ReadState::kBadRequest;
    has_length = true;
    length = number;
  }
  // Tested after the loop, so a malformed header line gives 400 before this gives 411.
  if (chunked) return ReadState::kLengthRequired;
  const bool needs_body =
      webtool::EqualsIgnoreCase(method, "POST") || webtool::EqualsIgnoreCase(method, "PUT");
  if (needs_body && !has_length) return ReadState::kLengthRequired;
  // Applies to every method: a GET with a length is held to the limit and has its body read too.
  if (length > max_body_) return ReadState::kBodyTooLarge;
  body_length_ = static_cast<size_t>(length);
  return ReadState::kMore;
}

}  // namespace pagekeep
