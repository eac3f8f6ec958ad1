// Lexer definition files: the input is written as a ".lex" file and loaded
// by a fresh task into a reader; a scanner it compiles then reads a short
// text. The ".lxt" table a good definition writes is removed, so that every
// run reads the definition again.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "fulltext/query/lex_defs.h"
#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/heap.h"
#include "fuzz/fulltext/fuzz_task.h"

namespace {

struct TextReader {
  const char* text;
  size_t pos;
  static int Read(void* a) {
    auto* r = static_cast<TextReader*>(a);
    return r->text[r->pos] != '\0' ? static_cast<uint8_t>(r->text[r->pos++]) : -1;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = FuzzFolder("/tmp/lexdef_fuzz_XXXXXX");
  const std::string name = dir + "/input";
  std::remove((name + ".lxt").c_str());
  if (!WriteFuzzInput(name + ".lex", data, size)) return 0;
  Gsv* gsv = StartFuzzTask();
  if (gsv == nullptr) return 0;
  auto* reader = static_cast<CtlListSet*>(HEAP_alloc(gsv, gsv->heap, sizeof(CtlListSet), 0x3E));
  if (reader != nullptr) {
    *reader = CtlListSet{};
    if (LexDefLoad(gsv, reader, name.c_str()) == 0 && reader->work->scanner != nullptr) {
      TextReader r{"Words and 12 numbers.\n\n<b>Next</b>\tpara", 0};
      for (int guard = 0; guard < 200; guard++) {
        const char* text = nullptr;
        if (ScanNextToken(gsv, reader->work->scanner, &text, TextReader::Read, &r) < 0) break;
      }
      // The table just written loads back.
      LexDefLoad(gsv, reader, name.c_str());
    }
    CtlFree(gsv, reader);
  }
  ENG_end(gsv, 1);
  return 0;
}
