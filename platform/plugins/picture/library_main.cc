// The plug-in library: its picture type is registered with the core when
// the library is loaded and unregistered when it is unloaded. It exports
// nothing.
#include <cstdio>

#include "core/error_state.h"
#include "platform/plugins/picture/picture.h"

namespace {

bool g_registered = false;

__attribute__((constructor)) void PictureLoad() {
  if (PictureRegister() == 0) {
    g_registered = true;
    return;
  }
  char text[kErrTextBytes];
  ErrGetText(text, sizeof text);
  std::fprintf(stderr, "Picture: not registered: %s\n", text);
}

__attribute__((destructor)) void PictureUnload() {
  if (g_registered) PictureUnregister();
  g_registered = false;
}

}  // namespace
