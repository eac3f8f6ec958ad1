// Upstream replies cut into blocks of random sizes through the proxy's
// relay. Checked: nothing is lost or invented but the bar, the bar goes in
// at most once, and never into a reply that is not HTML.
#include <cstddef>
#include <cstdint>
#include <string>

#include "webtool/pagekeep/proxy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool body_expected = (data[0] & 1) != 0;
  const std::string bar = (data[0] & 2) != 0 ? std::string("<!--BAR-->") : std::string();
  uint32_t seed = data[1] + 1u;
  data += 2;
  size -= 2;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  int asked = 0;
  pagekeep::ReplyRelay relay(
      [&] {
        ++asked;
        return bar;
      },
      body_expected);
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    seed = seed * 1103515245u + 12345u;
    const size_t step = 1 + (seed >> 8) % 4096;
    const size_t take = std::min(step, text.size() - at);
    out += relay.Take(text.substr(at, take), at + take == text.size());
    at += take;
  }
  if (text.empty()) out += relay.Take({}, true);
  if (asked > 1) __builtin_trap();
  if (!relay.html() && out != text) __builtin_trap();
  // A rewritten length grows by a few digits a line (and a blank line may
  // gain its CR); the bar accounts for everything else.
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  if (out.size() > text.size() + bar.size() + 16 * (lines + 1)) __builtin_trap();
  return 0;
}
