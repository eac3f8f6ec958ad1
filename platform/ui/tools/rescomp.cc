// The resource compiler's command:
//
//   rescomp --module NAME [--program] --output OUT.cc FILE.rc...
//
// --program: the module's string tables are also the program's own.
//
// Any error stops it with "file:line: error: ..." on stderr and exit code 1,
// and no output file is left behind.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ui/tools/resource_compiler.h"
#include "platform/win/tool_args.h"

int main(int argc, char** argv) {
  if (kro::win::ToolArgsRefused(argc, argv, "rescomp --module NAME [--program] --output OUT.cc FILE.rc...",
                                {"--module", "--program", "--output"}))
    return 2;
  std::string module;
  std::string output;
  std::vector<std::string> inputs;
  bool program = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--module" && i + 1 < argc) {
      module = argv[++i];
    } else if (arg == "--program") {
      program = true;
    } else if (arg == "--output" && i + 1 < argc) {
      output = argv[++i];
    } else {
      inputs.push_back(arg);
    }
  }
  if (output.empty() || inputs.empty()) {
    std::fprintf(stderr, "usage: rescomp --module NAME [--program] --output OUT.cc FILE.rc...\n");
    return 2;
  }
  std::string source;
  std::string error;
  std::error_code ec;
  if (!kro::ui::rescomp::Compile(module, inputs, &source, &error, program)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::filesystem::remove(output, ec);
    return 1;
  }
  // Written beside and renamed, so a failed write leaves no half file.
  const std::string temporary = output + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << source;
    if (!out.flush()) {
      std::fprintf(stderr, "%s: error: cannot write\n", output.c_str());
      std::filesystem::remove(temporary, ec);
      return 1;
    }
  }
  std::filesystem::rename(temporary, output, ec);
  if (ec) {
    std::fprintf(stderr, "%s: error: %s\n", output.c_str(), ec.message().c_str());
    return 1;
  }
  return 0;
}
