// Feeds arbitrary text to the registry hive parser: it must never crash, and
// whatever it accepts must write back to text that reads to the same hive.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/win/registry_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kro::win::RegKey root;
  if (kro::win::ParseHive(text, root)) return 0;
  const std::string once = kro::win::SerializeHive(root, "fuzz");
  kro::win::RegKey again;
  if (kro::win::ParseHive(once, again)) std::abort();
  if (kro::win::SerializeHive(again, "fuzz") != once) std::abort();
  return 0;
}
