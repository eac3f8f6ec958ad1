// Feeds arbitrary bytes as a Data Interchange Format file to its converter:
// the converted data is never longer than the file.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "wordproc/dialogs/merge_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  const std::string file(reinterpret_cast<const char*>(data), size);
  std::string out;
  bool labels = false;
  const bool converted = scrivane::MergeConvertDif(file, &out, &labels);
  if (out.size() > file.size() || (converted && out.empty())) std::abort();
  return 0;
}
