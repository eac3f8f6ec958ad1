// Driver texts and filter texts, as descriptors, gateway descriptions
// and format descriptions hand them over: attached (and
// detached again) against the task's link space, with library drivers looked
// up in an empty driver folder, then trimmed and selected as a filter text.
#include <stdlib.h>

#include <cstdint>
#include <string>

#include "fulltext/runtime/driver_registry.h"
#include "fulltext/runtime/prefs.h"
#include "fulltext/storage/char_filter.h"
#include "fulltext/storage/driver_manager.h"
#include "fuzz/fulltext/fuzz_task.h"
#include "fuzz/fuzz_folder.h"

namespace {

long Create(intptr_t, intptr_t count, intptr_t words, intptr_t) {
  // Every word handed over must be readable.
  auto** w = reinterpret_cast<char**>(words);
  size_t total = 0;
  for (intptr_t i = 0; i < count; i++) total += std::string(w[i]).size();
  return total > 100000 ? 1 : 0;
}
long Destroy(intptr_t, intptr_t) { return 0; }
long Entry(intptr_t, intptr_t) { return 0; }

void* const kTable[] = {const_cast<char*>("STEMMER"),
                        const_cast<char*>("DriverNew"),
                        reinterpret_cast<void*>(Create),
                        const_cast<char*>("DriverFree"),
                        reinterpret_cast<void*>(Destroy),
                        const_cast<char*>("STEM"),
                        reinterpret_cast<void*>(Entry),
                        nullptr,
                        nullptr};
const char* const kNames[] = {"STEM", "STEMCPY", nullptr};

Gsv* Task() {
  static Gsv* gsv = [] {
    Gsv* g = FuzzTask();
    DrvDescriptor d{"Stem", kTable};
    DRV_register(g, &d);
    char tmpl[] = "/tmp/driver_fuzz_XXXXXX";
    const char* dir = FuzzMkdtemp(tmpl);
    PREF_setstr(g, kDriverDirPref, dir != nullptr ? dir : "/nonexistent");
    return g;
  }();
  return gsv;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Gsv* gsv = Task();
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // up to the first NUL, as a text would be
  Driver* a = nullptr;
  Driver* b = nullptr;
  if (DRV_attach(gsv, text.c_str(), "STEMMER", kNames, &a) == 0) {
    DRV_attach(gsv, text.c_str(), "STEMMER", kNames, &b);
    DRV_detach(gsv, b);
    DRV_detach(gsv, a);
  }
  std::string filter = text;
  CharStream s{};
  s.filter = filter.data();
  FilterSelect(gsv, &s);
  if (s.close != nullptr) s.close(gsv, &s);
  return 0;
}
