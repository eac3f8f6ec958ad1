// spellfolder <built language folder> <Spell folder>: lays out the
// program's spelling data folder.
#include <cstdio>
#include <string>

#include "spell/tools/spell_folder.h"
#include "platform/win/tool_args.h"

int main(int argc, char** argv) {
  if (kro::win::ToolArgsRefused(argc, argv, "spellfolder <built language folder> <Spell folder>")) return 2;
  if (argc != 3) {
    std::fprintf(stderr, "usage: spellfolder <built language folder> <Spell folder>\n");
    return 2;
  }
  std::string error;
  if (!qmspell::tools::SpellFolderLayout(argv[1], argv[2], &error)) {
    std::fprintf(stderr, "spellfolder: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
