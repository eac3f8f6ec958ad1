// The argument check every build tool makes before it reads its arguments:
// an argument that starts with a dash and is not one of the tool's own
// options is refused with the tool's usage line, so `tool --help` never
// becomes a file named "--help".
#ifndef PLATFORM_WIN_TOOL_ARGS_H_
#define PLATFORM_WIN_TOOL_ARGS_H_

#include <cstdio>
#include <initializer_list>
#include <string_view>

namespace kro::win {

// True when argv holds a dash argument outside `options` (a lone "-" is a
// plain argument); the usage line has then been written to stderr and the
// tool should exit with status 2.
inline bool ToolArgsRefused(int argc, char** argv, const char* usage,
                            std::initializer_list<std::string_view> options = {}) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.size() < 2 || arg[0] != '-') continue;
    bool known = false;
    for (std::string_view option : options) known = known || arg == option;
    if (known) continue;
    std::fprintf(stderr, "%.*s: unknown option %s\nusage: %s\n", 64, argv[0], argv[i], usage);
    return true;
  }
  return false;
}

}  // namespace kro::win

#endif  // PLATFORM_WIN_TOOL_ARGS_H_
