// The file forms of the built-in attribute types: any chunk bytes load into a
// 'STRG', 'LINK' and 'BRDR' value or fail with the chunk's status, never
// reading past the chunk, and leave nothing allocated when freed.
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/builtin_types.h"
#include "core/core_startup.h"
#include "core/object_io.h"
#include "core/objects.h"
#include "core/variables.h"

namespace {

const uint8_t* g_data = nullptr;
size_t g_size = 0;
size_t g_pos = 0;

// A host that answers chunk reads from the fuzz data (1 past its end).
intptr_t Host(void*, int32_t operation, intptr_t a, intptr_t b, ...) {
  if (operation != 12 || b != 6) return 0;
  va_list args;
  va_start(args, b);
  auto n = static_cast<size_t>(va_arg(args, intptr_t));
  va_end(args);
  if (n > g_size - g_pos) return 1;
  std::memcpy(reinterpret_cast<void*>(a), g_data + g_pos, n);
  g_pos += n;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = kro::CoreStartup() == 0;
  if (!started) return 0;
  KROSetVariable(KROV_HOSTSERVICE, reinterpret_cast<intptr_t>(&Host));
  g_data = data;
  g_size = size;
  g_pos = 0;
  int file = 0;
  KROLoader loader{};
  loader.file = &file;
  for (uint32_t id : {kAttrString, kAttrLink, kAttrBorder, kAttrPreview}) {
    Attribute* a = nullptr;
    if (AttributeNew(&a, id, 1) != 0) std::abort();
    kro::SendAttribute(a, KROMsgLoad, &loader, kro::kLoadData);
    if (id == kAttrString) {
      const char* text = *reinterpret_cast<char**>(a->value);
      if (text && std::strlen(text) > 0xFFFF) std::abort();
    }
    AttributeDelete(&a);
  }
  return 0;
}
