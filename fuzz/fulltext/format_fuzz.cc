// Format texts and "$" templates as they come from configuration files.
#include <cstdint>
#include <cstring>
#include <string>

#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/msg_numbers.h"
#include "fulltext/runtime/num.h"
#include "fulltext/runtime/str_expand.h"
#include "fulltext/runtime/str_format.h"
#include "fuzz/fulltext/fuzz_task.h"

namespace {
int Lookup(Gsv*, void*, const char* name, char* out, size_t room) {
  if (std::strcmp(name, "A") == 0) return std::snprintf(out, room, "value"), 0;
  if (std::strcmp(name, "P") == 0) return std::snprintf(out, room, "/x/y"), 1;
  return -1;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Gsv* gsv = FuzzTask();
  std::string text(reinterpret_cast<const char*>(data), size);
  uint32_t start = ENG_tickcount();
  NumValue value{{0x3F, 0xF0, 0, 0, 0, 0, 0, 0}};
  char out[300];
  // The format decides; the arguments are fixed. Nothing it says can read
  // beyond them.
  STR_sprintf(gsv, out, sizeof out, text.c_str(), "text", 42, -7L, 'c', &start, &value, nullptr, 3u);
  STR_sprintf(gsv, out, 17, text.c_str(), 1, 2, 3);
  MSG_push(gsv, kMsgError, kMsgFormatArg, text.c_str(), "a", 5);
  ExpandVar vars[] = {{"B", "bee", nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr, nullptr, nullptr}};
  STR_expand(gsv, text.c_str(), out, sizeof out, "dollar", vars, Lookup, nullptr);
  STR_expand(gsv, text.c_str(), out, 9, nullptr, nullptr, nullptr, nullptr);
  // Keep the error stack from filling up across inputs.
  ErrStackClear(gsv);
  return 0;
}
