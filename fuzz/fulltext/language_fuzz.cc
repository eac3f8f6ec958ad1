// Language definition files, stem tables included: the input is written to a
// file and read by a fresh task; a language it installs then stems, compares
// and matches a few words.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "fulltext/query/lng_files.h"
#include "fulltext/runtime/engine.h"
#include "fuzz/fulltext/fuzz_task.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = FuzzFolder("/tmp/language_fuzz_XXXXXX");
  const std::string path = dir + "/input.lng";
  if (!WriteFuzzInput(path, data, size)) return 0;
  Gsv* gsv = StartFuzzTask();
  if (gsv == nullptr) return 0;
  if (LngDefLoad(gsv, path.c_str()) == 0) {
    static const char* const kWords[] = {
        "classes", "running", "STRASSE", "\x84pfel", "aaaaaaaaaaaaaaaaaaaaaaaa", "a", ""};
    for (const char* w : kWords) {
      for (int out_size : {1, 4, 16, 64}) {
        char out[64];
        LngStem(gsv, out, w, out_size);
      }
      gsv->lng.compare(gsv, w, "Classes");
      gsv->lng.fold_compare_n(gsv, w, "RUN", 3);
      LngNextCollating(gsv, static_cast<uint8_t>(w[0]));
    }
    LngPhraseMatch(gsv, "run* cl?sses", "Running classes, running glasses", -1, -1, 0);
  }
  ENG_end(gsv, 1);
  return 0;
}
