// Build helper: installs the engine home's default style.
//
//   ftq_stylebuild <engine home>
//       writes <engine home>/style, the folder a new collection's style is
//       copied from (its document table, word index and partition directory
//       descriptors with the fields the platform's feed hands over).
#include <cstdio>
#include <cstring>

#include "fulltext/provider/ftq_provider.h"
#include "fulltext/runtime/engine.h"
#include "fulltext/storage/sdb.h"

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: ftq_stylebuild <engine home>\n");
    return 2;
  }
  static int (*volatile file_layer)(Gsv*, int, int) = ENG_ioinit;
  (void)file_layer;
  SdbInstall();
  Gsv* gsv = nullptr;
  EngOptions options{};
  if (ENG_start(&gsv, nullptr, nullptr, 0, &options) != 0 || gsv == nullptr) return 1;
  const int status = FtqHomeStyleWrite(gsv, argv[1]);
  ENG_end(gsv, 0);
  if (status != 0) std::fprintf(stderr, "cannot write the style of %s\n", argv[1]);
  return status == 0 ? 0 : 1;
}
