#include "webtool/common/job_log.h"

#include <vector>

namespace webtool {

namespace {

struct MessageText {
  int id;
  std::string_view text;
};

constexpr MessageText kTexts[] = {
    {JobMessage::kHostResolved, "Resolved host %1"},
    {JobMessage::kHostUnresolved, "Could not resolve host %1"},
    {JobMessage::kSocketFailed, "Could not open a socket"},
    {JobMessage::kLingerFailed, "Could not set the socket option SO_LINGER"},
    {JobMessage::kKeepAliveFailed, "Could not set the socket option SO_KEEPALIVE"},
    {JobMessage::kConnectFailed, "Could not connect to %1"},
    {JobMessage::kRequest, "%1: level %2: %3"},
    {JobMessage::kSameLevelRequest, "%1: %2"},
    {JobMessage::kImageSkipped, "Image not fetched at fidelity %1"},
    {JobMessage::kTypeRefused, "Content type %1 not wanted at fidelity %2"},
    {JobMessage::kTooBig, "Page of %1 bytes exceeds the size limit of %2 bytes"},
    {JobMessage::kExpectedSize, "Expecting %1 bytes"},
    {JobMessage::kOutsideBounds, "Outside the bounds: %1"},
    {JobMessage::kBounds, "Bounds: %1"},
    {JobMessage::kTooOld, "Page older than the limit of %1 days"},
    {JobMessage::kNoMemory, "Not enough memory for the page"},
    {JobMessage::kRedirectBounds, "Redirect followed beyond the bounds: %1"},
    {JobMessage::kTimedOut, "No complete reply in time: %1"},
    {JobMessage::kBadUrl, "URL refused: %1"},
    {JobMessage::kBadReply, "The reply is not an HTTP reply: %1"},
};

}  // namespace

std::string FormatJobMessage(int id, std::initializer_list<std::string_view> args) {
  std::vector<std::string_view> list(args);
  std::string_view text;
  for (const auto& t : kTexts) {
    if (t.id == id) text = t.text;
  }
  if (text.empty()) {
    std::string out = "Message " + std::to_string(id);
    for (auto arg : list) out.append(" ").append(arg);
    return out;
  }
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
      size_t n = static_cast<size_t>(text[i + 1] - '1');
      if (n < list.size()) out.append(list[n]);
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace webtool
