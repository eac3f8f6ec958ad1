// Simple knowledge-base files, which users edit by hand: every input reads
// into entries and a root list or fails cleanly, and what the writer makes of
// the entries reads back to the same entries.
#include <cstdint>
#include <string>
#include <string_view>

#include "fulltext/storage/kb_skb.h"
#include "fuzz/fulltext/fuzz_task.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Gsv* gsv = FuzzTask();
  if (gsv == nullptr || size > 256 * 1024) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  SkbLists lists;
  const int status = SkbParse(gsv, text, &lists);
  if (status != 0 && status != -2) __builtin_trap();
  if (lists.names.size() != lists.expansions.size()) __builtin_trap();
  std::vector<std::string> values;
  CtlReadList(gsv, text, &values);
  if (status == 0) {
    const std::string written = SkbFormat(lists);
    SkbLists again;
    if (SkbParse(gsv, written, &again) != 0) __builtin_trap();
    if (again.names != lists.names || again.expansions != lists.expansions ||
        again.has_root != lists.has_root || again.root_names != lists.root_names) {
      __builtin_trap();
    }
  }
  return 0;
}
