#include "webtool/pagerepl/job_commands.h"

#include <filesystem>
#include <system_error>

#include "platform/win/process.h"

namespace pagerepl {

std::optional<std::vector<std::string>> split_command(std::string_view command, std::string_view url) {
  std::vector<std::string> args;
  bool url_placed = false;
  size_t i = 0;
  const size_t n = command.size();
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (i < n) {
    while (i < n && blank(command[i])) ++i;
    if (i >= n) break;
    if (args.size() == kMostCommandArguments) return std::nullopt;
    std::string arg;
    bool quoted = false;
    while (i < n && (quoted || !blank(command[i]))) {
      const char c = command[i];
      if (c == '"') {
        quoted = !quoted;
        ++i;
        continue;
      }
      // The marker is matched in the command text, so a URL can never bring
      // in a second one nor a quote or blank that splits its argument.
      if (!url_placed && c == '$' && command.substr(i, kCurrentUrlMarker.size()) == kCurrentUrlMarker) {
        arg.append(url);
        url_placed = true;
        i += kCurrentUrlMarker.size();
        continue;
      }
      arg.push_back(c);
      ++i;
    }
    if (quoted) return std::nullopt;
    args.push_back(std::move(arg));
  }
  return args;
}

CommandResult run_job_command(std::string_view command, std::string_view url, bool wait, int* exit_code) {
  auto args = split_command(command, url);
  if (!args) return CommandResult::kRefused;
  if (args->empty() || (*args)[0].empty())
    return args->empty() ? CommandResult::kNothingToRun : CommandResult::kFailed;
  const std::string program = (*args)[0];
  args->erase(args->begin());
  if (!wait) {
    return kro::win::StartDetached(program, *args) == ERROR_SUCCESS ? CommandResult::kStarted
                                                                    : CommandResult::kFailed;
  }
  kro::win::Process process;
  if (process.Start(program, *args) != ERROR_SUCCESS) return CommandResult::kFailed;
  if (process.Wait(INFINITE) != WAIT_OBJECT_0) return CommandResult::kFailed;
  if (exit_code) *exit_code = process.exit_code();
  return CommandResult::kEnded;
}

std::string pre_processor_command(std::string_view pre_processor, std::string_view page_file,
                                  std::string_view output_file, std::string_view url_file) {
  // A pre-processor is a program: when its whole text names a file, a blank
  // in that path belongs to the name.
  std::string command(pre_processor);
  std::error_code error;
  if (command.find('"') == std::string::npos && command.find(' ') != std::string::npos &&
      std::filesystem::is_regular_file(command, error)) {
    command = '"' + command + '"';
  }
  for (std::string_view file : {page_file, output_file, url_file}) {
    command += " \"";
    command += file;
    command += '"';
  }
  return command;
}

}  // namespace pagerepl
