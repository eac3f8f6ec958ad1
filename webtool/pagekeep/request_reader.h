// Reads one HTTP request from the bytes of a connection, as they arrive:
// the request ends at the end of its headers plus its Content-Length.
#ifndef WEBTOOL_PAGEKEEP_REQUEST_READER_H_
#define WEBTOOL_PAGEKEEP_REQUEST_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "webtool/common/url_grammar.h"

namespace pagekeep {

inline constexpr size_t kMaxRequestHeaders = 64 * 1024;

enum class ReadState {
  kMore,             // the request is not complete yet
  kComplete,         // text() holds the whole request
  kBadRequest,       // 400
  kLengthRequired,   // 411: a body without a length
  kBodyTooLarge,     // 413
  kLineTooLong,      // 414
  kHeadersTooLarge,  // 431
};

// The status line of the reply to a request the reader refused.
const char* read_state_status(ReadState state);

class RequestReader {
 public:
  explicit RequestReader(size_t max_body) : max_body_(max_body) {}

  // Takes the next bytes of the connection; returns the state after them.
  // Bytes past the end of a complete request are not kept.
  ReadState Feed(std::string_view bytes);
  ReadState state() const { return state_; }
  const std::string& text() const { return text_; }

 private:
  ReadState CheckHead();

  size_t max_body_;
  std::string text_;
  size_t header_end_ = 0;  // offset of the body, once the headers have ended
  size_t body_length_ = 0;
  ReadState state_ = ReadState::kMore;
};

}  // namespace pagekeep

#endif  // WEBTOOL_PAGEKEEP_REQUEST_READER_H_
