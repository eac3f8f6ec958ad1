// Mail merge beside an office suite: the program merges a one-page letter
// of 50 merge codes with 10,000 records through its Mail Merge command and
// prints the letters to one PDF on the GUI layer's headless driver.
//
// The suite's own mail merge needs its database component (a registered
// data source), which the headless package of the benchmark list does not
// hold; so the suite converts the same 10,000 letters, merged beforehand
// into one RTF with a page break after each, to PDF ("soffice --headless
// --convert-to pdf"). Without the suite its run is skipped.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/wordproc/headless_program.h"
#include "platform/ui/dialog.h"
#include "platform/ui/printing.h"
#include "wordproc/app/commands/view_commands.h"
#include "wordproc/app/shell.h"
#include "wordproc/dialogs/merge_data_dialog.h"

namespace {

using namespace scrivane;
namespace fs = std::filesystem;

constexpr int kRecords = 10000;
constexpr int kCodes = 50;

// A record's name and town.
std::string Name(int i) { return "Person" + std::to_string(i); }
std::string Town(int i) { return "Town" + std::to_string(i % 97); }

// The letter's lines: ten codes each, name and town in turn.
std::vector<std::string> LetterLines(int record) {
  std::vector<std::string> lines;
  std::string line;
  for (int i = 0; i < kCodes; ++i) {
    const bool name = i % 2 == 0;
    line += record < 0 ? (name ? "\xABName\xBB" : "\xABTown\xBB") : (name ? Name(record) : Town(record));
    line += i % 10 == 9 ? "." : (name ? " of " : ", ");
    if (i % 10 == 9) {
      lines.push_back(line);
      line.clear();
    }
  }
  return lines;
}

// The program, the letter and the records.
struct Program : wordproc_bench::HeadlessProgram {
  Program() : HeadlessProgram("merge_bench") {
    letter = dir / "letter.txt";
    {
      std::ofstream out(letter, std::ios::binary);
      for (const std::string& line : LetterLines(-1)) out << line << "\r\n";
    }
    records = dir / "records.txt";
    std::ofstream out(records, std::ios::binary);
    out << "Name\tTown\r\n";
    for (int i = 0; i < kRecords; ++i) out << Name(i) << '\t' << Town(i) << "\r\n";
  }
  fs::path letter;
  fs::path records;
};

Program& TheProgram() {
  static Program program;
  return program;
}

void BM_ScrivaneMailMergeToPdf(benchmark::State& state) {
  Program& program = TheProgram();
  kro::ui::CDocument* doc = program.ok ? program.app->OpenDocumentFile(program.letter.c_str()) : nullptr;
  auto* view = doc ? dynamic_cast<CScrivaneView*>(doc->views().front()) : nullptr;
  if (!view) {
    state.SkipWithError("the program or the letter could not be opened");
    return;
  }
  const fs::path pdf = program.dir / "merged.pdf";
  for (auto _ : state) {
    kro::ui::dialog_script::Push([&](kro::ui::CDialog* d) {
      d->GetDlgItem(kMergeName)->UserType(program.records.string());
      d->GetDlgItem(kMergeFormat)->UserSelect(0);
      d->GetDlgItem(IDOK)->UserClick();
    });
    kro::ui::dialog_script::Push([&](kro::ui::CDialog* d) {
      d->GetDlgItem(kro::ui::kPrintFile)->UserType(pdf.string());
      d->GetDlgItem(IDOK)->UserClick();
    });
    ViewCommandRun(view->Context(), 32787);
  }
  state.counters["pages"] = wordproc_bench::PdfPages(pdf);
  doc->OnCloseDocument();
}
BENCHMARK(BM_ScrivaneMailMergeToPdf)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

void BM_SofficePreMergedRtfToPdf(benchmark::State& state) {
  Program& program = TheProgram();
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) {
    state.SkipWithError("soffice is not installed (make bench installs it)");
    return;
  }
  const fs::path rtf = program.dir / "letters.rtf";
  {
    std::ofstream out(rtf, std::ios::binary);
    out << "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times New "
           "Roman;}}\\paperw11906\\paperh16838\\margl1440\\margr1440"
           "\\margt1440\\margb1440\n";
    for (int r = 0; r < kRecords; ++r) {
      for (const std::string& line : LetterLines(r)) out << "\\pard\\fs24 " << line << "\\par\n";
      if (r + 1 < kRecords) out << "\\page\n";
    }
    out << "}";
  }
  const std::string profile = "-env:UserInstallation=file://" + (program.dir / "office-profile").string();
  const std::string command = "soffice " + profile + " --headless --convert-to pdf --outdir " +
                              (program.dir / "office").string() + " " + rtf.string() + " >/dev/null 2>&1";
  wordproc_bench::TimeCommand(state, command);
  state.counters["pages"] = wordproc_bench::PdfPages(program.dir / "office" / "letters.pdf");
}
BENCHMARK(BM_SofficePreMergedRtfToPdf)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
