// Charmap definition files: the input is written to a file and read as a
// definition file by a fresh task; every table it registers then converts a
// text both ways.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "fulltext/query/charmap.h"
#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/heap.h"
#include "fuzz/fulltext/fuzz_task.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = FuzzFolder("/tmp/charmap_fuzz_XXXXXX");
  const std::string path = dir + "/input.cmp";
  if (!WriteFuzzInput(path, data, size)) return 0;
  Gsv* gsv = StartFuzzTask();
  if (gsv == nullptr) return 0;
  CmapTable* list = nullptr;
  if (CmapDefLoad(gsv, path.c_str(), &list) == 0) {
    std::string sample;
    for (int c = 1; c < 256; c++) sample.push_back(static_cast<char>(c));
    for (CmapTable* t = list; t != nullptr; t = t->next) {
      Charmap* map = nullptr;
      if (CmapLoad(gsv, t->name, &map) != 0 || map == nullptr) continue;
      char* in = CmapImportDup(gsv, nullptr, -1, map, sample.c_str());
      char* out = CmapExportDup(gsv, nullptr, -1, map, in != nullptr ? in : "");
      CmapStrFree(gsv, in);
      CmapStrFree(gsv, out);
      CmapFree(gsv, map);
    }
  }
  ENG_end(gsv, 1);
  return 0;
}
