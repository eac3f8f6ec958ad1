// Printing beside an office suite: the program opens a generated 500-page
// document (two columns, headings, header and footer; written by the build's
// sample_document tool), lays it out and prints it to PDF through its view's
// print loop on the GUI layer's headless driver; the office suite converts
// the same document, as RTF, to PDF ("soffice --headless --convert-to pdf").
// The suite comes from the benchmark-only package list; without it its run
// is skipped.
//
// The RTF is written here from the opened document's body, headers and
// footers (plain paragraphs, the headings in a large bold face, two
// columns, a page break after each page's last paragraph).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/wordproc/headless_program.h"
#include "platform/ui/printing.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/shell.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_story.h"

namespace {

using namespace scrivane;
namespace fs = std::filesystem;

constexpr int kPages = 500;

std::string RtfEscape(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 128) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\'%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string StoryText(TextStory* s, Paragraph* p) {
  (void)s;
  std::string text;
  for (SListNode* n = SListFirst(&p->lines); n; n = SListNext(n)) {
    const TextLine* line = reinterpret_cast<const TextLine*>(n);
    text.append(reinterpret_cast<const char*>(line->start), static_cast<size_t>(line->length));
  }
  return text;
}

// The document as a small RTF of its own: what the office suite converts.
bool WriteRtf(DocRecord* record, const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  out << "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\paperw11906\\paperh16838\\margl1440\\margr1440"
         "\\margt1440\\margb1440\\sectd\\cols2\\colsx360";
  auto margin = [&](int32_t selector, const char* word) {
    Object* frame = DocFindFrame(record->world, selector);
    TextStory* s = frame ? FrameStory(frame) : nullptr;
    if (!s) return;
    out << "{\\" << word << "\\pard\\fs20 " << RtfEscape(StoryText(s, ParaOf(SListFirst(&s->paras))))
        << "\\par}";
  };
  margin(13, "header");
  margin(14, "footer");
  TextStory* body = FrameStory(DocFindFrame(record->world, kRoleBody));
  for (SListNode* n = SListFirst(&body->paras); n; n = SListNext(n)) {
    Paragraph* p = ParaOf(n);
    out << (p->style == 2 ? "\\pard\\b\\fs36 " : "\\pard\\fs20 ") << RtfEscape(StoryText(body, p))
        << (p->style == 2 ? "\\b0" : "") << "\\par";
    if (p->break_after) out << "\\page";
    out << '\n';
  }
  out << "}";
  return out.good();
}

// The program on the headless driver and the generated document.
struct Program : wordproc_bench::HeadlessProgram {
  Program() : HeadlessProgram("print_bench") {
    document = dir / "sample.qmd";
    const std::string make =
        std::string(KRO_BIN_DIR) + "/sample_document '" + document.string() + "' " + std::to_string(kPages);
    ok = ok && std::system(make.c_str()) == 0;
  }
  fs::path document;
};

Program& TheProgram() {
  static Program program;
  return program;
}

void BM_ScrivaneOpenLayOutPrintPdf(benchmark::State& state) {
  Program& program = TheProgram();
  if (!program.ok) {
    state.SkipWithError("the sample document or the program could not be made");
    return;
  }
  int pages = 0;
  for (auto _ : state) {
    kro::ui::CDocument* doc = program.app->OpenDocumentFile(program.document.c_str());
    auto* view = doc ? dynamic_cast<CScrivaneView*>(doc->views().front()) : nullptr;
    if (!view || !view->PrintDocument(TRUE)) {
      state.SkipWithError("printing failed");
      break;
    }
    pages = view->Record()->page_count;
    doc->OnCloseDocument();
  }
  state.counters["pages"] = pages;
}
BENCHMARK(BM_ScrivaneOpenLayOutPrintPdf)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SofficeRtfToPdf(benchmark::State& state) {
  Program& program = TheProgram();
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) {
    state.SkipWithError("soffice is not installed (make bench installs it)");
    return;
  }
  const fs::path rtf = program.dir / "sample.rtf";
  {
    kro::ui::CDocument* doc = program.app->OpenDocumentFile(program.document.c_str());
    auto* view = doc ? dynamic_cast<CScrivaneView*>(doc->views().front()) : nullptr;
    // The program's own RTF writer takes this line's place once it lands.
    const bool written = view && WriteRtf(view->Record(), rtf);
    if (doc) doc->OnCloseDocument();
    if (!written) {
      state.SkipWithError("the RTF could not be written");
      return;
    }
  }
  const std::string profile = "-env:UserInstallation=file://" + (program.dir / "office-profile").string();
  const std::string command = "soffice " + profile + " --headless --convert-to pdf --outdir " +
                              (program.dir / "office").string() + " " + rtf.string() + " >/dev/null 2>&1";
  wordproc_bench::TimeCommand(state, command);
  state.counters["pages"] = wordproc_bench::PdfPages(program.dir / "office" / "sample.pdf");
}
BENCHMARK(BM_SofficeRtfToPdf)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
