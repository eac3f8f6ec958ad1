// Query operator texts: the input is read as an operator text; a code it
// names must show a name that reads back as the same code.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fulltext/query/op_table.h"
#include "fuzz/fulltext/fuzz_task.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Gsv* gsv = FuzzTask();
  const std::string text(reinterpret_cast<const char*>(data), size);
  long distance = 0;
  const OpCode code = OpLookup(gsv, text.c_str(), &distance);
  if (code == 0) return 0;
  const std::string shown = OpName(gsv, code, distance);
  long again_distance = 0;
  const OpCode again = OpLookup(gsv, shown.c_str(), &again_distance);
  // Modifier rows alone read back as themselves; a Near distance only shows
  // when it is not zero.
  if (again != code) std::abort();
  OpArity(gsv, code);
  OpPrecedence(gsv, code);
  OpCanContain(gsv, code, code);
  return 0;
}
