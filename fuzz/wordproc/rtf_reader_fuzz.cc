// Feeds arbitrary bytes to the RTF reader as a document file, into a new
// document of the default preferences with its world (body, header and
// footer frames), checks the stories it built, writes the document as RTF
// and frees it. Template questions are answered headlessly. A crash, a leak,
// a read outside the input or a broken story is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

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
#include "wordproc/app/rtf_reader.h"
#include "wordproc/app/rtf_writer.h"
#include "wordproc/objects/attribute_types.h"
#include "wordproc/text/testing/story_check.h"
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
  if (TextFrameRegister() != 0) return nullptr;
  static AppRecord app{};
  SListNew(&app.documents);
  PrefsSetDefaults(&app);
  return &app;
}

void Check(DocRecord* record, int32_t selector) {
  Object* frame = DocFindFrame(record->world, selector);
  if (!frame) return;
  const std::string broken = scrivane::testing::StoryCheck(FrameStory(frame));
  if (!broken.empty()) {
    std::fprintf(stderr, "story %d: %s\n", selector, broken.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static AppRecord* app = Start();
  if (!app) std::abort();
  // Documents up to the 1 MB the file-format runs take.
  if (size > 1 << 20) return 0;
  DocRecord* record = DocRecordCreate(app);
  if (!record) return 0;
  DocWorld* world = nullptr;
  if (DocWorldNew(&world, &record->geometry.setup, record) == 0) {
    record->world = world;
    scrivane::MemoryByteFile file({data, size});
    const int32_t answer = scrivane::RtfRead(record, 0, &file);
    for (int32_t selector : {0, 13, 5, 14, 6}) Check(record, selector);
    if (answer == scrivane::kRtfReadOk) {
      scrivane::MemoryByteFile out;
      scrivane::RtfWrite(record, 0, 0, &out);
    }
  }
  DocRecordRelease(&world, record);
  return 0;
}
