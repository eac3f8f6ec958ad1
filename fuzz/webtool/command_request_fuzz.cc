// Command requests as a browser could send them: the request line read as a
// command URL and the Referer turned into the redirect target.
#include <cstddef>
#include <cstdint>
#include <string>

#include "webtool/common/url_grammar.h"
#include "webtool/pagekeep/commands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string request(reinterpret_cast<const char*>(data), size);
  static pagekeep::ServerState state;
  webtool::classify_request_url(request, state.aliases);
  const pagekeep::CommandRequest command = pagekeep::parse_command_request(request);
  if (command.method.size() > pagekeep::kMostCommandMethod) __builtin_trap();
  if (command.argument) {
    if (command.argument->size() > pagekeep::kMostCommandArgument) __builtin_trap();
    if (command.argument->find_first_of("\r\n") != std::string::npos) __builtin_trap();
  }
  const std::string target = pagekeep::command_redirect_target(request, &state);
  // The target goes into a Location header: it never carries a line end, and
  // it never leaves the tool's own hosts.
  if (target.find_first_of("\r\n") != std::string::npos) __builtin_trap();
  if (target.rfind("http://[wc]/", 0) != 0 && target.rfind("http://[wx]/", 0) != 0 &&
      target.rfind("http://db.pagekeep.invalid", 0) != 0 &&
      target.rfind("http://cmd.pagekeep.invalid", 0) != 0 && target.rfind("http://pagekeep-page", 0) != 0) {
    // Hosts are compared without regard to case.
    std::string lower = target;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (lower.rfind("http://db.pagekeep.invalid", 0) != 0 &&
        lower.rfind("http://cmd.pagekeep.invalid", 0) != 0 && lower.rfind("http://pagekeep-page", 0) != 0) {
      __builtin_trap();
    }
  }
  return 0;
}
