// pagerepl: the job runner, started by the local server with a job's id.
#include <cstdio>
#include <string>

#include "platform/ui/desktop_shell_wx.h"
#include "platform/win/desktop_shell.h"
#include "webtool/pagerepl/job_runner.h"

int main(int argc, char** argv) {
  kro::ui::StartDesktopShell(kro::ui::GuiChoice::kAuto, &argc, argv);
  // Without a desktop, a question nobody scripted is answered No or Cancel.
  kro::win::SetSafePromptDefaults();
  std::string command_line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command_line += ' ';
    command_line += argv[i];
  }
  const int code = pagerepl::pagerepl_main(command_line);
  std::fflush(nullptr);
  return code;
}
