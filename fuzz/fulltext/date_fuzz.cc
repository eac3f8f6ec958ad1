// Date texts and date templates from queries and configuration: the input is
// parsed as a date in each order, as a number field of a written control
// file, and used as a template.
#include <cstdint>
#include <string>

#include "fulltext/runtime/control_file.h"
#include "fulltext/runtime/dates.h"
#include "fuzz/fulltext/fuzz_task.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Gsv* gsv = FuzzTask();
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const char* order : {"MDY", "DMY", "YMD"}) {
    DATE_setorder(gsv, order);
    EngTime t = 0;
    DATE_parse(gsv, text.c_str(), &t);
    LongTime m = 0;
    DATE_parseabs(gsv, text.c_str(), &m);
    int64_t number = 0;
    CtlParseNumber(gsv, &number, text.c_str());
  }
  char out[256];
  DATE_tostr(gsv, text.c_str(), 3000000000LL, out, sizeof out);
  DATE_tostr_checked(gsv, text.c_str(), 1000000000, out, sizeof out);
  return 0;
}
