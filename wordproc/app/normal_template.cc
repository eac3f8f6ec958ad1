// Build-time tool: writes the template that every new document reads
// ("Templates/Normal.qmd" beside the program) with the native writer: a new
// document of the default preferences, its "Normal" style and an empty body.
//
// Usage: normal_template OUTPUT
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "core/variables.h"
#include "wordproc/app/app_prefs.h"
#include "wordproc/app/app_record.h"
#include "wordproc/app/catalogue.h"
#include "wordproc/app/core_steps.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/document.h"
#include "wordproc/app/host_service.h"
#include "wordproc/app/native_doc.h"
#include "wordproc/app/page_draw.h"
#include "wordproc/app/styles.h"
#include "wordproc/objects/attribute_types.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_services.h"
#include "platform/win/tool_args.h"

namespace {

// The stream arrives untyped and is cast back to the FILE* the native writer takes; the last
// argument goes unused.
int32_t Write(DocRecord* record, void* stream, void*) {
  return scrivane::NativeWriteHandler(record, static_cast<FILE*>(stream));
}

}  // namespace

int main(int argc, char** argv) {
  if (kro::win::ToolArgsRefused(argc, argv, "normal_template OUTPUT")) return 2;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  using namespace scrivane;
  KROSetVariable(KROV_HOSTSERVICE, reinterpret_cast<intptr_t>(&scrivane::HostServiceFunc));
  KROSetVariable(KROV_VIEWSERVICE, reinterpret_cast<intptr_t>(&scrivane::ViewServiceFunc));
  // Failure is assumed: only a finished save replaces the 1, and then with chmod's result, 0 or
  // -1.
  int status = 1;
  // The calls that undo a registration sit inside the block entered when it succeeded, so a failed
  // step is not undone.
  if (CoreCatalogueStep() == 0 && GroupTypesRegister() == 0) {
    TextServices services{};
    services.catalogue_handle = &ProgramCatalogueHandle();
    TextSetServices(&services);
    if (TextFrameRegister() == 0) {
      static AppRecord app{};
      SListNew(&app.documents);
      PrefsSetDefaults(&app);
      DocRecord* record = DocRecordCreate(&app);
      DocWorld* world = nullptr;
      // record is tested first because the address of its setup is taken through it.
      if (record && DocWorldNew(&world, &record->geometry.setup, record) == 0) {
        record->world = world;
        if (StyleListInit(record) == 0 && DocSaveToPath(record, argv[1], &Write, nullptr))
          status = chmod(argv[1], 0644);
      }
      // Reached after a failure above as well, so world or record can still be null here.
      DocRecordRelease(&world, record);
      TextFrameUnregister();
    }
    // services is a local of this block, so the pointer handed out is withdrawn before the block
    // ends.
    TextSetServices(nullptr);
    GroupTypesUnregister();
  }
  if (status != 0) std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
  return status;
}
