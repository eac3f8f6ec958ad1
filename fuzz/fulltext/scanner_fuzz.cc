// Scanner rules from configuration: each line up to a line "--" is a rule
// pattern; what follows is scanned with the compiled rules, then saved and
// loaded again.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "fulltext/runtime/scanner.h"
#include "fuzz/fulltext/fuzz_task.h"

namespace {

struct Text {
  const std::string* s;
  size_t pos;
  static int Read(void* a) {
    auto* t = static_cast<Text*>(a);
    return t->pos < t->s->size() ? static_cast<uint8_t>((*t->s)[t->pos++]) : -1;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 512) return 0;  // pattern blow-up is bounded, but slowly
  Gsv* gsv = FuzzTask();
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find("\n--\n");
  const std::string rules = input.substr(0, split);
  const std::string text = split == std::string::npos ? std::string("abc\ndef") : input.substr(split + 4);
  Scanner* sc = nullptr;
  if (ScanNew(gsv, &sc) != 0) return 0;
  ScanDefine(gsv, sc, "d", "[0-9]");
  int token = 1;
  size_t start = 0;
  while (start <= rules.size() && token <= 8) {
    size_t end = rules.find('\n', start);
    if (end == std::string::npos) end = rules.size();
    ScanAddRule(gsv, sc, rules.substr(start, end - start).c_str(), token++);
    start = end + 1;
  }
  if (ScanCompile(gsv, sc) == 0) {
    Text t{&text, 0};
    const char* tok = nullptr;
    for (int i = 0; i < 4096 && ScanNextToken(gsv, sc, &tok, Text::Read, &t) != -1; i++) {
    }
    static const std::string path = "/tmp/scanner_fuzz_" + std::to_string(::getpid()) + ".lex";
    if (ScanSave(gsv, sc, path.c_str()) == 0) {
      Scanner* again = nullptr;
      if (ScanNew(gsv, &again) == 0) {
        ScanLoad(gsv, again, path.c_str());
        ScanFree(gsv, again);
      }
      ::unlink(path.c_str());
    }
  }
  ScanFree(gsv, sc);
  return 0;
}
