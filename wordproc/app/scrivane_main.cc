// The word processor program: its one application object and the entry
// point (wordproc/app/shell.h holds the classes).
#include "platform/ui/win_app.h"
#include "wordproc/app/native_doc.h"
#include "wordproc/app/shell.h"

namespace {
scrivane::CScrivaneApp the_app;
}  // namespace

int main(int argc, char** argv) {
  // Documents open and save through the native reader and writer.
  scrivane::NativeInstallFileHandlers();
  return kro::ui::AfxWinMain(argc, argv);
}
