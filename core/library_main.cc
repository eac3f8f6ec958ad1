// Load and unload of the shared core library: the registries exist while the
// library is loaded.
#include <cstdio>

#include "core/core_startup.h"
#include "core/error_state.h"

namespace {

__attribute__((constructor)) void CoreLibraryLoad() {
  if (kro::CoreStartup() != 0) {
    char text[kErrTextBytes];
    ErrGetText(text, sizeof text);
    std::fprintf(stderr, "krocore: start-up failed: %s\n", text);
  }
}

__attribute__((destructor)) void CoreLibraryUnload() { kro::CoreShutdown(); }

}  // namespace
