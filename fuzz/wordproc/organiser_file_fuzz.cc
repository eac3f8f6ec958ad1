// Feeds arbitrary bytes to the organiser file reader, as a plain archive or
// (when they start so) a compound file: it reads addresses or refuses the
// file, and every address keeps at most four phones.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "wordproc/dialogs/organiser_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  std::vector<scrivane::OrganiserAddress> addresses;
  scrivane::OrganiserReadBytes(data, size, &addresses);
  for (const auto& a : addresses)
    if (a.phones.size() > 4 || a.name_format < 1 || a.name_format > 2) std::abort();
  return 0;
}
