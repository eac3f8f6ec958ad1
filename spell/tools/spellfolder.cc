// spellfolder <built language folder> <Spell folder>: lays out the
// program's spelling data folder.
#include <cstdio>
#include <string>

#include "spell/tools/spell_folder.h"

int main(int argc, char** argv) {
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
