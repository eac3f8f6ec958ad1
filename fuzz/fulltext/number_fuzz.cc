// Numeric texts, and texts read with the engine's scanner.
#include <cstdint>
#include <cstring>
#include <string>

#include "fulltext/runtime/num.h"
#include "fulltext/runtime/str_sscanf.h"
#include "fulltext/runtime/str_util.h"
#include "fuzz/fulltext/fuzz_task.h"

// Tries the formatter on a parsed value and on raw bytes. The calls taking c_str() see the text
// only up to its first zero byte, while the raw value below takes zero bytes too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Gsv* gsv = FuzzTask();
  std::string text(reinterpret_cast<const char*>(data), size);
  NumValue v;
  if (NUM_parse(gsv, text.c_str(), &v) == 0) {
    char printed[64];
    NUM_format(gsv, &v, printed, sizeof printed);
    NumValue again;
    // What the formatter prints, the parser reads back.
    if (NUM_parse(gsv, printed, &again) != 0 && std::strcmp(printed, "ERR") != 0) __builtin_trap();
    NUM_compare(gsv, &v, &again);
    // The same value again, now with room for only three bytes.
    NUM_format(gsv, &v, printed, 3);
  }
  NumValue raw;
  // Skips the parser, so the formatter meets any bit pattern. An input of 3 bytes fills 3 and
  // leaves 5 zeroed.
  std::memcpy(raw.b, text.data(), text.size() < 8 ? text.size() : 8);
  if (text.size() < 8) std::memset(raw.b + text.size(), 0, 8 - text.size());
  char printed[64];
  NUM_format(gsv, &raw, printed, sizeof printed);
  STR_atol(text.c_str());
  int32_t a = 0, b = 0;
  int16_t h = 0;
  char word[16];
  STR_sscanf(gsv, text.c_str(), "%d %x %s %f %hd%n", &a, &b, word, &v, &h, &a);
  return 0;
}
