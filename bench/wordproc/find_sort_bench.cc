// The Replace dialog's Replace All and the Sort command at document size,
// each beside a peer on the same text: Replace All of 10,000 hits in a
// 500-page story through the find block (the document's find state, batch
// replacements, one layout at the end) beside a search-and-replace loop on
// a GtkTextBuffer; and sorting 5,000 paragraphs of several lines each
// (shuffled anew, untimed, before every run) beside `sort -f` on a file of
// their first lines, with Select All and Delete over those paragraphs.
// Replace All alternates between the two marker words so that every
// iteration does the same work; `sort -f` is timed as a user would run it,
// process start included.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/wordproc/bench_document.h"
#include "bench/wordproc/find_text.h"
#include "wordproc/app/find_data.h"
#include "wordproc/app/catalogue.h"
#include "wordproc/dialogs/dialog_services.h"
#include "wordproc/dialogs/find_replace.h"
#include "wordproc/dialogs/sort_paragraphs.h"
#include "wordproc/text/text_caret.h"
#include "wordproc/text/text_editing.h"

extern char** environ;

namespace {

using namespace scrivane;

constexpr int kPageChars = 3500;
constexpr int kPages = 500;
constexpr int kHits = 10000;
constexpr int kSortParagraphs = 5000;
// A frame as tall as the layout allows (points).
constexpr int32_t kTallFrame = 30000 * 1000;

using wordproc_bench::Joined;
using wordproc_bench::kMarkA;
using wordproc_bench::kMarkB;
using wordproc_bench::Paragraphs;

using Program = wordproc_bench::DocumentProgram;

// The program's services, with what the dialogs need of the shell: the
// current text object and the program's texts.
Program& TheProgram() {
  static Program program;
  static const bool installed = [] {
    DialogServices services = DialogGetServices();
    services.text_object = &DocGetTextObject;
    services.program_text = &ProgramCatalogueText;
    DialogSetServices(&services);
    return true;
  }();
  (void)installed;
  return program;
}

const std::vector<std::string>& ReplaceParas() {
  static const auto paras = Paragraphs(kPages * kPageChars, kHits);
  return paras;
}

void BM_ReplaceAll10000In500Pages(benchmark::State& state) {
  Program& program = TheProgram();
  TextStory* s = program.Open(ReplaceParas(), kTallFrame);
  FindData data;
  bool forward = true;
  for (auto _ : state) {
    FindDataSetText(program.record, &data, forward ? kMarkA : kMarkB, forward ? kMarkB : kMarkA);
    Program::Caret(s, FirstPara(s), FirstLine(FirstPara(s)), 0);
    int32_t count = 0;
    FindDataReplaceAll(program.world, &data, &count);
    if (count != kHits) {
      state.SkipWithError(("wrong count " + std::to_string(count)).c_str());
      break;
    }
    forward = !forward;
  }
}
BENCHMARK(BM_ReplaceAll10000In500Pages)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_GtkReplaceAll10000In500Pages(benchmark::State& state) {
  const std::string text = Joined(ReplaceParas());
  GtkTextBuffer* buffer = gtk_text_buffer_new(nullptr);
  gtk_text_buffer_set_text(buffer, text.data(), static_cast<int>(text.size()));
  bool forward = true;
  for (auto _ : state) {
    const char* find = forward ? kMarkA : kMarkB;
    const char* replace = forward ? kMarkB : kMarkA;
    int32_t count = 0;
    GtkTextIter at, start, end;
    gtk_text_buffer_get_start_iter(buffer, &at);
    while (gtk_text_iter_forward_search(&at, find, GTK_TEXT_SEARCH_TEXT_ONLY, &start, &end, nullptr)) {
      gtk_text_buffer_delete(buffer, &start, &end);
      gtk_text_buffer_insert(buffer, &start, replace, -1);
      at = start;
      ++count;
    }
    if (count != kHits) state.SkipWithError("wrong count");
    forward = !forward;
  }
  g_object_unref(buffer);
}
BENCHMARK(BM_GtkReplaceAll10000In500Pages)->Unit(benchmark::kMillisecond)->Iterations(4);

// 5,000 paragraphs of 40 to 100 words, in the order of run `round`.
std::vector<std::string> SortParas(int round) {
  static const std::vector<std::string> paras = [] {
    std::mt19937 rng(91);
    std::vector<std::string> out;
    for (int i = 0; i < kSortParagraphs; ++i)
      out.push_back(scrivane::testing::Words(rng, 40 + static_cast<int>(rng() % 60)));
    return out;
  }();
  std::vector<std::string> shuffled = paras;
  std::mt19937 rng(static_cast<uint32_t>(round));
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  return shuffled;
}

void BM_SortParagraphs5000(benchmark::State& state) {
  Program& program = TheProgram();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TextStory* s = program.Open(SortParas(++round), kTallFrame);
    TextSelectAll(s, program.frame, 0);
    state.ResumeTiming();
    if (SortParagraphs(program.world, 0) != 0) {
      state.SkipWithError("sort failed");
      break;
    }
  }
  program.Close();
}
BENCHMARK(BM_SortParagraphs5000)->Unit(benchmark::kMillisecond)->Iterations(5);

// Select All and Delete over the same 5,000 paragraphs: the deletion the sort
// makes, with its copy into the undo scrap (figures only).
void BM_SelectAllDelete5000(benchmark::State& state) {
  Program& program = TheProgram();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TextStory* s = program.Open(SortParas(++round), kTallFrame);
    TextSelectAll(s, program.frame, 0);
    state.ResumeTiming();
    TextDeleteSelection(0, s);
    if (SListNext(FirstPara(s))) {
      state.SkipWithError("text left");
      break;
    }
  }
  program.Close();
}
BENCHMARK(BM_SelectAllDelete5000)->Unit(benchmark::kMillisecond)->Iterations(5);

// The first lines of the paragraphs as the layout breaks them, one a line.
std::string FirstLinesFile() {
  Program& program = TheProgram();
  TextStory* s = program.Open(SortParas(1), kTallFrame);
  std::string lines;
  for (SListNode* n = SListFirst(&s->paras); n; n = SListNext(n)) lines += SortKeyExtract(ParaOf(n)) + "\n";
  program.Close();
  const std::string path =
      (std::filesystem::temp_directory_path() / ("sort_bench_" + std::to_string(getpid()))).string();
  std::ofstream(path, std::ios::binary) << lines;
  return path;
}

void BM_SortDashF5000FirstLines(benchmark::State& state) {
  const std::string path = FirstLinesFile();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string program = "sort", flag = "-f";
  char* argv[] = {program.data(), flag.data(), const_cast<char*>(path.c_str()), nullptr};
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawnp(&pid, "sort", &actions, nullptr, argv, environ) != 0) {
      state.SkipWithError("no sort");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("sort failed");
  }
  posix_spawn_file_actions_destroy(&actions);
  std::filesystem::remove(path);
}
BENCHMARK(BM_SortDashF5000FirstLines)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  gtk_init_check(&argc, &argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
