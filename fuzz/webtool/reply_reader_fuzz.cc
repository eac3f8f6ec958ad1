// Replies of web servers, in steps of varying size, through the job
// runner's reply reader under limits taken from the first bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "webtool/pagerepl/http_date.h"
#include "webtool/pagerepl/reply_reader.h"

namespace {

// The first three bytes choose the limits and the step. The rest is fed piecewise until it runs
// out or Feed returns false, and Finish then gives the reply whose size is checked. Last, the same
// text goes whole to the date and status parsers, whose results are ignored.
struct NullLog : webtool::JobLog {
  void Line(int, const std::string&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static const char kFidelities[] = "HNMLSX";
  pagerepl::ReplyLimits limits;
  limits.fidelity = kFidelities[data[0] % 6];
  // One byte sets both limits: 0x12 gives 18 * 64 = 1152 and an age of 1, while an odd byte gives
  // size limit 0.
  limits.size_limit = (data[1] & 1) ? 0 : static_cast<long>(data[1]) * 64;
  limits.age_limit_days = data[1] >> 4;
  limits.hard_cap = 1 << 20;
  // Ranges from 1 to 1 + 63 * 67 = 4222, so it is never zero and the feeding loop advances.
  const size_t step = 1 + data[2] % 64 * 67;
  data += 3;
  size -= 3;

  NullLog log;
  pagerepl::ReplyReader reader(limits, &log, [](const pagerepl::HttpDate& d) -> std::optional<long> {
    return 2026L * 365 - d.year * 365L - d.month * 30L - d.day;
  });
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (size_t at = 0; at < text.size(); at += step) {
    if (!reader.Feed(text.substr(at, step))) break;
  }
  int status = 0;
  auto reply = reader.Finish(&status);
  if (reply && reply->size() > limits.hard_cap + pagerepl::kReceiveStep) __builtin_trap();

  pagerepl::parse_http_date(text, 2026);
  pagerepl::reply_status(text);
  return 0;
}
