// Design fixture files: the JSON reader and the fixture reader on any text;
// every element read must write out as JSON that reads back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/cairn/design_elements.h"
#include "platform/cairn/kv_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  kvapi::JsonValue value;
  std::string error;
  if (!kvapi::JsonParse(text, &value, &error) && error.empty()) __builtin_trap();
  kvapi::DesignFixture fixture;
  if (!kvapi::ParseDesignFixture(text, &fixture, &error)) return 0;
  for (const auto& form : fixture.forms) {
    if (!kvapi::JsonParse(kvapi::FormToJson(form), &value, &error)) __builtin_trap();
  }
  for (const auto& view : fixture.views) {
    if (!kvapi::JsonParse(kvapi::ViewToJson(view), &value, &error)) __builtin_trap();
  }
  return 0;
}
