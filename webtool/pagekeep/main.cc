// pagekeep: the tool's local web server.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/ui/desktop_shell_wx.h"
#include "platform/win/desktop_shell.h"
#include "webtool/pagekeep/program_entry.h"

namespace {

// The work folder: PAGEKEEP_WORK_DIR, else "pagekeep" in $XDG_DATA_HOME,
// else in ~/.local/share.
std::string WorkFolder() {
  if (const char* dir = std::getenv("PAGEKEEP_WORK_DIR"); dir != nullptr && *dir != '\0') return dir;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/') {
    return std::string(data) + "/pagekeep";
  }
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "/tmp") + "/.local/share/pagekeep";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string work = WorkFolder();
  std::error_code error;
  std::filesystem::create_directories(work, error);
  if (chdir(work.c_str()) != 0) {
    std::fprintf(stderr, "pagekeep: cannot use the work folder %s\n", work.c_str());
    return 1;
  }
  kro::ui::StartDesktopShell(kro::ui::GuiChoice::kAuto, &argc, argv);
  kro::win::SetSafePromptDefaults();
  std::string command_line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command_line += ' ';
    command_line += argv[i];
  }
  const int code = pagekeep::pagekeep_main(nullptr, 0, command_line.c_str(), 1);
  // Threads that did not end in time end with the process.
  pagekeep::end_process(code);
}
