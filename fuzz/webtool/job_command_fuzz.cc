// Job commands as users write them, with URLs as crawled sites send them,
// through the argument splitter: the URL never adds or removes an argument,
// lands whole inside one, and no vector is longer than the limit.
#include <cstddef>
#include <cstdint>
#include <string>

#include "webtool/pagerepl/job_commands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find('\0');
  const std::string_view command = input.substr(0, cut);
  const std::string_view url = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);

  const auto args = pagerepl::split_command(command, url);
  const auto bare = pagerepl::split_command(command, "");
  if (args.has_value() != bare.has_value()) __builtin_trap();
  if (!args) return 0;
  if (args->size() > pagerepl::kMostCommandArguments || args->size() != bare->size()) __builtin_trap();
  if (command.find(pagerepl::kCurrentUrlMarker) != std::string_view::npos && !url.empty()) {
    bool found = false;
    for (const auto& arg : *args) found = found || arg.find(url) != std::string::npos;
    if (!found) __builtin_trap();
  }
  return 0;
}
