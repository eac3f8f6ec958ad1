// Command lines and argument texts: split in place, then parsed as options;
// backslash escapes of control files.
#include <cstdint>
#include <string>
#include <vector>

#include "fulltext/runtime/args_parse.h"
#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/str_util.h"
#include "fuzz/fulltext/fuzz_task.h"

namespace {
// Each splitter gets its own copy of the input because it works in place, while the escape reader
// walks the untouched original; the words of the first split, led by a made-up program name, are
// matched against this option table.
const ArgsOption kOptions[] = {
    {'v', "VERBOSE", kArgFlag},
    {0, "PATTERN", kArgText},
    {'n', "COUNT", kArgNumber},
    {'d', "_DEBUG", kArgNumber},
};

struct Reader {
  const std::string* text;
  size_t at;
  static int Next(void* arg) {
    auto* r = static_cast<Reader*>(arg);
    // The cast to unsigned char turns byte 0xFF into 255, so -1 can only mean the end of the text.
    return r->at < r->text->size() ? static_cast<unsigned char>((*r->text)[r->at++]) : -1;
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Gsv* gsv = FuzzTask();
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string copy = text;
  char* vec[kEngMaxArgs + 1];
  int n = ENG_splitargs(copy.data(), vec, kEngMaxArgs);
  std::vector<char*> argv(vec, vec + n);
  argv.insert(argv.begin(), const_cast<char*>("tool"));
  argv.push_back(nullptr);
  int argc = n + 1;
  char** pargv = argv.data();
  ArgsValue values[4];
  ArgsParse(gsv, &argc, &pargv, 4, kOptions, values);
  std::string other = text;
  // Five bytes such as "a b c" hold three words: 5 / 2 + 2 gives four slots and a limit of three,
  // which leaves one spare.
  std::vector<char*> split(other.size() / 2 + 2);
  int count = 0;
  STR_splitargs(gsv, other.data(), split.data(), &count, static_cast<int>(split.size()) - 1);
  Reader r{&text, 0};
  int next;
  while (r.at < text.size()) STR_escapechar(gsv, Reader::Next, &r, &next);
  return 0;
}
