// The word processor as the document benchmarks run it: the whole program
// on the GUI layer's headless driver, with its settings in a temporary
// folder of its own; and the office suite's command lines they time beside
// it.
#ifndef BENCH_WORDPROC_HEADLESS_PROGRAM_H_
#define BENCH_WORDPROC_HEADLESS_PROGRAM_H_

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "core/core_startup.h"
#include "platform/ui/wx_start.h"
#include "wordproc/app/native_doc.h"
#include "wordproc/app/shell.h"
#include "wordproc/app/splash.h"
#include "wordproc/app/testing/start_settings.h"

namespace wordproc_bench {

struct HeadlessProgram {
  explicit HeadlessProgram(const std::string& name) {
    dir = std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    setenv("KRO_REGISTRY_DIR", (dir / "settings").c_str(), 1);
    kro::CoreStartup();
    kro::ui::StartGui(kro::ui::GuiChoice::kHeadless);
    scrivane::NativeInstallFileHandlers();
    app = std::make_unique<scrivane::CScrivaneApp>();
    scrivane::testing::WriteShowEasyStart(0);  // the bench's own documents come instead
    ok = app->InitInstance();
    scrivane::SplashHide();  // the start's splash would take the first press
  }
  ~HeadlessProgram() {
    if (app) {
      if (auto* f = dynamic_cast<scrivane::CMainFrame*>(app->m_pMainWnd)) f->OnClose();
      app->ExitInstance();
      app.reset();
    }
    kro::ui::StopGui();
    kro::CoreShutdown();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  HeadlessProgram(const HeadlessProgram&) = delete;
  HeadlessProgram& operator=(const HeadlessProgram&) = delete;

  std::filesystem::path dir;
  std::unique_ptr<scrivane::CScrivaneApp> app;
  bool ok = false;
};

// Times a command line of the office suite: a first run, not timed, makes
// its profile; then one run per iteration.
inline void TimeCommand(benchmark::State& state, const std::string& command) {
  static std::set<std::string> warm;
  if (!warm.count(command)) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("soffice failed");
      return;
    }
    warm.insert(command);
  }
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("soffice failed");
      break;
    }
}

// The page count of a PDF (pdfinfo), 0 when it cannot be read.
inline int PdfPages(const std::filesystem::path& pdf) {
  int pages = 0;
  const std::string info = "pdfinfo '" + pdf.string() + "' 2>/dev/null";
  if (FILE* pipe = popen(info.c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, pipe))
      if (std::string(line).rfind("Pages:", 0) == 0) pages = std::atoi(line + 6);
    pclose(pipe);
  }
  return pages;
}

}  // namespace wordproc_bench

#endif  // BENCH_WORDPROC_HEADLESS_PROGRAM_H_
