// Feeds arbitrary bytes to the native document reader as a document file,
// into a new document of the default preferences with its world (body,
// header and footer frames), then writes the document again and frees it.
// The chunk operations go through the program's host service; a refused
// password is answered headlessly. A crash, a leak or a read outside the
// input is a finding.
#include <cstdint>
#include <cstdlib>

#include "core/variables.h"
#include "platform/win/prompts.h"
#include "wordproc/app/app_prefs.h"
#include "wordproc/app/app_record.h"
#include "wordproc/app/byte_file.h"
#include "wordproc/app/catalogue.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/document.h"
#include "wordproc/app/host_service.h"
#include "wordproc/app/markers.h"
#include "wordproc/app/native_doc.h"
#include "wordproc/objects/attribute_types.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_services.h"

namespace {

int32_t MarkerRelease(TextStory*, TextRun* run, DocRecord* document) {
  return MarkerRefRelease(run, document);
}

AppRecord* Start() {
  kro::win::SetPromptBackend(kro::win::HeadlessPromptBackend());
  KROSetVariable(KROV_HOSTSERVICE, reinterpret_cast<intptr_t>(&scrivane::HostServiceFunc));
  if (GroupTypesRegister() != 0) return nullptr;
  TextServices services{};
  services.catalogue_handle = &scrivane::ProgramCatalogueHandle();
  services.marker_ref_add = &MarkerRefAdd;
  services.marker_ref_release = &MarkerRelease;
  TextSetServices(&services);
  TextSetMarkerChunkReader(&scrivane::NativeReadMarkerChunk);
  if (TextFrameRegister() != 0) return nullptr;
  static AppRecord app{};
  SListNew(&app.documents);
  PrefsSetDefaults(&app);
  return &app;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static AppRecord* app = Start();
  if (!app) std::abort();
  if (size > 1 << 18) return 0;
  DocRecord* record = DocRecordCreate(app);
  if (!record) return 0;
  DocWorld* world = nullptr;
  if (DocWorldNew(&world, &record->geometry.setup, record) == 0) {
    record->world = world;
    scrivane::MemoryByteFile file({data, size});
    if (scrivane::NativeRead(0, record, &file) == scrivane::kReadOk) {
      scrivane::MemoryByteFile out;
      scrivane::NativeWrite(record, 0, 0, &out);
    }
  }
  DocRecordRelease(&world, record);
  return 0;
}
