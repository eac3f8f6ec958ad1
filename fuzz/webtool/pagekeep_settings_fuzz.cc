// What the local server reads from outside at start: its settings file, a
// start's URL argument, and the text helpers they go through.
#include <cstddef>
#include <cstdint>
#include <string>

#include "webtool/common/shared_services.h"
#include "webtool/pagekeep/program_entry.h"
#include "webtool/pagekeep/startup.h"

// Passes the same input to several independent text helpers and traps when a result breaks its
// bound. No state is kept between inputs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  if (pagekeep::ini_text_value(input, "Cairn", "Directory").size() > 256) __builtin_trap();
  if (pagekeep::ini_text_value(input, nullptr, "PagekeepType").size() > 256) __builtin_trap();

  const std::string url = pagekeep::launch_url(input);
  if (url.size() > input.size()) __builtin_trap();
  // For an argument that opens with a quote, no quote may remain anywhere in the URL.
  if (!input.empty() && input[0] == '"' && url.find('"') != std::string::npos) __builtin_trap();

  const size_t half = size / 2;
  const std::string text = input.substr(0, half);
  // The pattern is at most eight bytes from the start of the second half, and is empty only for
  // empty input.
  const std::string pattern = input.substr(half, 8);
  const size_t first = webtool::find_nocase('<', text, pattern);
  const size_t last = webtool::find_nocase('>', text, pattern);
  if ((first == std::string::npos) != (last == std::string::npos)) __builtin_trap();
  // In "abab" the pattern "AB" gives first 0 and last 2, and 2 + 2 still fits the length of 4.
  if (first != std::string::npos && (first > last || last + pattern.size() > text.size())) __builtin_trap();

  const std::string status = webtool::status_text(input, webtool::StatusStyle::kJobRunner);
  if (status.find('\n') != std::string::npos || status.find('"') != std::string::npos) __builtin_trap();
  return 0;
}
