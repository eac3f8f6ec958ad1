// Page titles and URLs from crawled sites through the status lines the job
// runner writes: whatever they hold, a line is one link whose address stays
// inside its quotes and whose text holds no markup.
#include <cstddef>
#include <cstdint>
#include <string>

#include "webtool/common/shared_services.h"
#include "webtool/pagerepl/job_runner.h"
#include "webtool/pagerepl/status_line.h"

namespace {

// Traps unless a line is the fixed opening, an address, '>, the text and a closing tag, in that
// order. The fuzzer splits its input into URL and title and passes the notification line through
// here. The final text of a job gets a looser test of its own, then goes to the dialog text along
// with the raw title.
void Check(const std::string& line) {
  constexpr std::string_view kOpen = "<a target=_top href='http://";
  if (line.compare(0, kOpen.size(), kOpen) != 0) __builtin_trap();
  // The search starts past kOpen because kOpen itself ends its href=' with a quote.
  const size_t quote = line.find('\'', kOpen.size());
  if (quote == std::string::npos || line.compare(quote, 2, "'>") != 0) __builtin_trap();
  const std::string_view address(line.data() + kOpen.size(), quote - kOpen.size());
  if (address.find_first_of(" \"<>\r\n\t") != std::string_view::npos) __builtin_trap();
  const std::string_view text(line.data() + quote + 2, line.size() - quote - 2 - 4);
  // This has to precede the search of text: if the line stopped right after '>, the length
  // computed for text would wrap around.
  if (line.compare(line.size() - 4, 4, "</a>") != 0) __builtin_trap();
  if (text.find_first_of("<>\"'") != std::string_view::npos) __builtin_trap();
  const std::string stored = webtool::status_text(line, webtool::StatusStyle::kJobRunner);
  if (stored.find_first_of("\r\n") != std::string::npos) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find('\0');
  const std::string_view url = input.substr(0, cut);
  // Without a NUL the whole input is the URL and the title is empty; "h/a", NUL, "T" gives URL
  // "h/a" and title "T".
  const std::string_view title = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);

  Check(pagerepl::notification_status_line("[wr;Local;Replicas.Web;wxwebrs.sto]", url, title));
  const std::string final_text =
      pagerepl::final_status_text("[wr;Local;r.sto]", url, "Web retrieval", title, "now");
  if (!title.empty() && final_text.find("<script") != std::string::npos) __builtin_trap();
  pagerepl::timed_dialog_text(final_text);
  pagerepl::timed_dialog_text(title);
  return 0;
}
