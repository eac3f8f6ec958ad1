// The plug-in library: its shapes and border styles are registered with the
// core when the library is loaded and unregistered when it is unloaded. It
// exports nothing.
#include <cstdio>

#include "core/error_state.h"
#include "platform/plugins/drawing_tools/shape.h"

namespace {

bool g_registered = false;

__attribute__((constructor)) void DrawingToolsLoad() {
  if (DrawingToolsRegister() == 0) {
    g_registered = true;
    return;
  }
  char text[kErrTextBytes];
  ErrGetText(text, sizeof text);
  std::fprintf(stderr, "Drawing Tools: not registered: %s\n", text);
}

__attribute__((destructor)) void DrawingToolsUnload() {
  if (g_registered) DrawingToolsUnregister();
  g_registered = false;
}

}  // namespace
