// Build-time tool: writes a sample document with the native writer, the
// document that `make run` prints and the printing benchmark opens: PAGES
// generated pages (4 by default) in two columns, each page starting with a
// "Heading 1" paragraph in a larger bold face, the body in "Normal", and a
// header and footer on every page. With --frames: one page whose text runs
// through three chained free text frames (numbered lines, "Line 01 ..." to
// "Line 30 ..."), the first at 1 x 1 inch, the second at 4.5 x 3.5 inches,
// the third at 1 x 6 inches, each 3 inches wide and 2 inches high.
//
// Usage: sample_document OUTPUT [PAGES]
//        sample_document --frames OUTPUT
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/slist.h"
#include "core/variables.h"
#include "wordproc/app/app_prefs.h"
#include "wordproc/app/app_record.h"
#include "wordproc/app/catalogue.h"
#include "wordproc/app/core_steps.h"
#include "wordproc/app/doc_fonts.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/document.h"
#include "wordproc/app/host_service.h"
#include "wordproc/app/native_doc.h"
#include "wordproc/app/styles.h"
#include "wordproc/objects/attribute_types.h"
#include "wordproc/text/frame_slots.h"
#include "wordproc/text/testing/story_builder.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_services.h"
#include "platform/win/tool_args.h"

namespace {

using namespace scrivane;

int32_t Write(DocRecord* record, void* stream, void*) {
  return NativeWriteHandler(record, static_cast<FILE*>(stream));
}

// Body paragraphs of a page: a heading, then text enough for two columns.
constexpr int kParagraphsPerPage = 9;

std::vector<std::string> Texts(int pages) {
  std::mt19937 rng(54);
  std::vector<std::string> texts;
  for (int page = 0; page < pages; ++page) {
    texts.push_back("Chapter " + std::to_string(page + 1) + ": " + testing::Words(rng, 4));
    for (int i = 1; i < kParagraphsPerPage; ++i)
      texts.push_back(testing::Words(rng, 30 + static_cast<int>(rng() % 40)));
  }
  return texts;
}

bool Fill(DocRecord* record, int pages) {
  DocWorld* world = record->world;
  Object* body = DocFindFrame(world, kRoleBody);
  if (!body || testing::StoryFillParagraphs(FrameStory(body), body, Texts(pages)) != 0) return false;
  // "Heading 1": Normal in a larger bold face.
  StyleEntry* normal = reinterpret_cast<StyleEntry*>(SListFirst(&record->styles));
  StyleEntry* heading = normal ? StyleCopy(normal) : nullptr;
  if (!heading) return false;
  heading->number = 2;
  std::snprintf(heading->name, sizeof heading->name, "%s", "Heading 1");
  heading->size = 18;
  SListAddBefore(heading, &record->styles.tail);
  GFontSpec spec{};
  std::snprintf(spec.face, sizeof spec.face, "%s", "Arial");
  spec.size = 18000;
  spec.scale = 100 << 16;
  spec.spacing = 1 << 16;
  GFont* large = DocFontCreate(&spec, 0, record);
  if (!large) return false;
  int i = 0;
  for (SListNode* n = SListFirst(&FrameStory(body)->paras); n; n = SListNext(n), ++i) {
    Paragraph* p = ParaOf(n);
    if (i % kParagraphsPerPage == 0) {
      p->style = 2;
      TextRun* run = FirstRun(p);
      run->font = static_cast<uint8_t>(large->number);
      run->style1 = 1;  // bold
      ++large->use_count;
    }
    if (i % kParagraphsPerPage == kParagraphsPerPage - 1) p->break_after = 1;  // the next page
  }
  // Headers and footers of both master pages.
  const struct {
    int32_t selector;
    const char* text;
  } margins[] = {{13, "Sample document - printed by scrivane"},
                 {5, "Sample document - printed by scrivane"},
                 {14, "The end of a page of the sample"},
                 {6, "The end of a page of the sample"}};
  for (const auto& m : margins) {
    Object* frame = DocFindFrame(world, m.selector);
    if (frame && testing::StoryBuild(FrameStory(frame), frame, testing::Paras({m.text})) != 0) return false;
  }
  return true;
}

// The chained frames of --frames, each at (left, top) in inches.
constexpr int32_t kUnitsPerInch = 72000;
constexpr int kChainLines = 30;
const struct { double left, top; } kChainFrames[] = {{1, 1}, {4.5, 3.5}, {1, 6}};

Object* NewFreeFrame(DocRecord* record, double left, double top) {
  Object* frame = nullptr;
  if (ObjectNew(&frame, kTextFrameType, 1) != 0 || !frame) return nullptr;
  DocWorld* world = record->world;
  frame->owner = frame->document = world;
  frame->page = 0;
  SListAddAfter(frame, &world->pages[0]->objects);
  const int32_t x = static_cast<int32_t>(left * kUnitsPerInch), y = static_cast<int32_t>(top * kUnitsPerInch);
  const int32_t values[] = {x, y, 3 * kUnitsPerInch, 2 * kUnitsPerInch};
  for (int32_t slot = 0; slot < 4; ++slot) FrameSlotSet(frame, slot, values[slot]);
  for (int32_t slot : {kSlotTopMargin, kSlotBottomMargin, kSlotLeftMargin, kSlotRightMargin})
    FrameSlotSet(frame, slot, 3600);
  FrameSlotSet(frame, kSlotColumns, 1);
  frame->bounds = GRect{x, y, x + 3 * kUnitsPerInch, y + 2 * kUnitsPerInch};
  if (ObjectAdopt(nullptr, frame, 1) != 0) return nullptr;
  return frame;
}

bool FillChain(DocRecord* record) {
  Object* frames[3] = {};
  for (int i = 0; i < 3; ++i) {
    frames[i] = NewFreeFrame(record, kChainFrames[i].left, kChainFrames[i].top);
    if (!frames[i]) return false;
    if (i > 0 && TextFrameMsgFunc(frames[i - 1], kMsgLink, frames[i], 0) != 0) return false;
  }
  std::vector<std::string> lines;
  for (int i = 1; i <= kChainLines; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "Line %02d of the chained story", i);
    lines.push_back(line);
  }
  return testing::StoryBuild(FrameStory(frames[0]), frames[0], testing::Paras(lines)) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (kro::win::ToolArgsRefused(
          argc, argv, "sample_document OUTPUT [PAGES]\n       sample_document --frames OUTPUT", {"--frames"}))
    return 2;
  const bool chain = argc == 3 && std::strcmp(argv[1], "--frames") == 0;
  if (chain) {
    argv[1] = argv[2];
    argc = 2;
  }
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s OUTPUT [PAGES]\n       %s --frames OUTPUT\n", argv[0], argv[0]);
    return 2;
  }
  const int pages = argc == 3 ? std::atoi(argv[2]) : 4;
  if (pages < 1 || pages > 2000) {
    std::fprintf(stderr, "%s: PAGES must be from 1 to 2000\n", argv[0]);
    return 2;
  }
  KROSetVariable(KROV_HOSTSERVICE, reinterpret_cast<intptr_t>(&scrivane::HostServiceFunc));
  KROSetVariable(KROV_VIEWSERVICE, reinterpret_cast<intptr_t>(&scrivane::ViewServiceFunc));
  int status = 1;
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
      if (record) {
        if (!chain) {
          record->columns = 2;
          record->header_on_first = 1;
        }
        DocumentPageGeometry(record);
      }
      if (record && DocWorldNew(&world, &record->geometry.setup, record) == 0) {
        record->world = world;
        if (StyleListInit(record) == 0 && (chain ? FillChain(record) : Fill(record, pages)) &&
            DocSaveToPath(record, argv[1], &Write, nullptr))
          status = chmod(argv[1], 0644);
      }
      DocRecordRelease(&world, record);
      TextFrameUnregister();
    }
    TextSetServices(nullptr);
    GroupTypesUnregister();
  }
  if (status != 0) std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
  return status;
}
