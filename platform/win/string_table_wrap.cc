// The C++ face of the process-wide string table registry of libkrouser.so.
#include "platform/win/string_table.h"

namespace kro::win {

HINSTANCE RegisterStringTable(std::string_view module, std::span<const StringEntry> entries) {
  return KroStringTableRegister(module.data(), module.size(), entries.data(), entries.size());
}

HINSTANCE FindStringTable(std::string_view module) {
  return KroStringTableFind(module.data(), module.size());
}

std::optional<std::string_view> LookupString(HINSTANCE instance, UINT id) {
  size_t length = 0;
  const char* text = KroStringTableLookup(instance, id, &length);
  if (text == nullptr) return std::nullopt;
  return std::string_view(text, length);
}

}  // namespace kro::win
