/*
 * Gives each test a temporary folder, a scripted answer to prompts and the hooks that document
 * reading calls through, then builds document records on request. NewDoc puts each record into
 * docs_, and TearDown frees from that list, so a test must not free one itself. The base fixture
 * is set up first and torn down last. The static helpers turn a story back into strings and move
 * whole files to and from disk.
 */
#include "wordproc/app/testing/document_fixture.h"

#include <unistd.h>

#include <ctime>
#include <fstream>
#include <iterator>

#include "core/variables.h"
#include "platform/win/prompts.h"
#include "wordproc/app/doc_fonts.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/host_service.h"
#include "wordproc/app/markers.h"
#include "wordproc/app/native_doc.h"
#include "wordproc/app/styles.h"
#include "wordproc/app/testing/doc_record_setup.h"
#include "wordproc/text/text_chunks.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_notes.h"
#include "wordproc/text/text_services.h"

namespace scrivane::testing {

void DocumentTest::SetUp() {
  WorldTest::SetUp();
  previous_ = KROSetVariable(KROV_HOSTSERVICE, reinterpret_cast<intptr_t>(&HostServiceFunc));
  TextSetMarkerChunkReader(&NativeReadMarkerChunk);
  // The table is fetched, changed in two entries and set back whole, so the other services stay as
  // they were.
  TextServices services = TextGetServices();
  services.marker_ref_add = &MarkerRefAdd;
  services.marker_ref_release = [](TextStory*, TextRun* run, DocRecord* d) {
    return MarkerRefRelease(run, d);
  };
  TextSetServices(&services);
  // The process id keeps test programs running at the same time out of each other's folders.
  dir_ = std::filesystem::temp_directory_path() /
         ("document_test_" + std::to_string(getpid()) + "_" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::create_directories(dir_);
  kro::win::prompt_script::Reset();
  kro::win::prompt_script::SetDefault(MB_OK, IDOK);
}

void DocumentTest::TearDown() {
  for (DocRecord* r : docs_) {
    // What hangs on the record goes first, because FreeDocRecord ends by deleting the record's own
    // block.
    if (r->bullet_font) DocFontRelease(r->bullet_font, &r->host);
    MarkersFree(r);
    NoteTextListFree(r);
    FreeDocRecord(r);
  }
  docs_.clear();
  TextSetMarkerChunkReader(nullptr);
  KROSetVariable(KROV_HOSTSERVICE, previous_);
  std::filesystem::remove_all(dir_);
  WorldTest::TearDown();
}

DocRecord* DocumentTest::NewDoc(bool facing) {
  DocRecord* r = nullptr;
  EXPECT_EQ(NewDocRecord("Arial", &r), 0);
  docs_.push_back(r);
  MarkersInit(r);
  SListNew(&r->note_texts);
  SListNew(&r->writer_paras);
  // At 72000 units to the inch this is 8.27 by 11.713 inches; the margins are one inch and the
  // column gap a quarter.
  r->page_width = r->host.page_width = 595440;
  r->page_height = 843336;
  r->margin_top = r->margin_bottom = r->margin_left = r->margin_right = 72000;
  r->header_distance = r->footer_distance = 36000;
  r->columns = 1;
  r->column_gap = 18000;
  r->pages_across = 2;
  r->zoom = 100;
  r->facing_pages = facing;
  r->made = std::time(nullptr) + 100000;
  // This follows the page fields above and precedes DocWorldNew, which is given geometry.setup.
  DocumentPageGeometry(r);
  DocWorld* world = nullptr;
  EXPECT_EQ(DocWorldNew(&world, &r->geometry.setup, r), 0);
  r->world = world;
  StyleListInit(r);
  return r;
}

TextStory* DocumentTest::Body(DocRecord* r) { return FrameStory(DocFindFrame(r->world, 0)); }
Object* DocumentTest::BodyFrame(DocRecord* r) { return DocFindFrame(r->world, 0); }

// Lines are joined by their stored lengths with nothing between them, so a wrapped paragraph comes
// back as one string. A paragraph without lines gives an empty string, which keeps indexes in step
// with the story.
std::vector<std::string> DocumentTest::Texts(TextStory* s) {
  std::vector<std::string> out;
  for (SListNode* n = SListFirst(&s->paras); n; n = SListNext(n)) {
    std::string text;
    for (SListNode* l = SListFirst(&ParaOf(n)->lines); l; l = SListNext(l))
      text.append(reinterpret_cast<const char*>(LineOf(l)->start), static_cast<size_t>(LineOf(l)->length));
    out.push_back(text);
  }
  return out;
}

// A file that cannot be opened reads as an empty string.
std::string DocumentTest::ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void DocumentTest::WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  // The temporary stream closes at the end of this statement, so the bytes can be read back as
  // soon as the call returns.
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace scrivane::testing
