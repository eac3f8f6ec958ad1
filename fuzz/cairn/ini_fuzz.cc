// The settings file "cairn.ini": reading it, and writing a setting back into it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/cairn/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  cairn::IniParse parse = cairn::ParseIni(text);
  std::string updated = cairn::IniWithSetting(text, "FT_MAX_INSTANCES", "300000");
  cairn::IniParse again = cairn::ParseIni(updated);
  // The setting written is the one read back.
  std::string_view value;
  for (const auto& e : again.entries) {
    if (cairn::IniNameEquals(e.name, "FT_MAX_INSTANCES")) value = e.value;
  }
  if (value != "300000") __builtin_trap();
  (void)parse;
  return 0;
}
