// textenvbuild: writes one language's text environment.
//
//   textenvbuild <language> <output folder>
//
// Writes TextEnv into the folder through a temporary file renamed over it.
#include <cstdio>
#include <string>

#include "spell/tools/language_build.h"
#include "spell/tools/text_env_build.h"
#include "platform/win/tool_args.h"

int main(int argc, char** argv) {
  if (kro::win::ToolArgsRefused(argc, argv, "textenvbuild <language> <output folder>")) return 2;
  using namespace qmspell::tools;
  if (argc != 3) {
    std::fprintf(stderr, "usage: textenvbuild <language> <output folder>\n");
    return 2;
  }
  const LanguageDef* lang = FindLanguage(argv[1]);
  if (lang == nullptr) {
    std::fprintf(stderr, "textenvbuild: unknown language %s\n", argv[1]);
    return 2;
  }
  std::vector<uint8_t> image = qmspell::TextEnvEncode(TextEnvForLanguage(lang->code));
  const std::string path = std::string(argv[2]) + "/" + kTextEnvFile;
  if (image.empty() || !WriteFileAtomic(path, image)) {
    std::fprintf(stderr, "textenvbuild %s: cannot write %s\n", lang->name, path.c_str());
    return 1;
  }
  return 0;
}
