// EasyStart and the About box: filling the three lists from a Documents
// folder of 1,000 documents, and one frame of the scrolling credits. No
// other program does this work; the figures stand alone.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ui/dialog.h"
#include "platform/ui/window_class.h"
#include "platform/ui/wx_start.h"
#include "wordproc/app/about_dialog.h"
#include "wordproc/app/credits.h"
#include "wordproc/app/easy_start.h"

namespace {

using namespace kro::ui;

// A program folder with `count` documents, named in no particular order.
std::string MakeProgramFolder(int count) {
  const std::filesystem::path root = std::filesystem::temp_directory_path() / "easy_start_bench";
  // Leftovers of an interrupted run would add to the list and upset the comparison with count.
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "Documents");
  std::filesystem::create_directories(root / "Templates");
  std::ofstream(root / "Templates" / "Normal.qmd") << "normal";
  unsigned seed = 12345;
  for (int i = 0; i < count; ++i) {
    // Unsigned arithmetic wraps, so the fixed seed gives the same names in every run. With a
    // 32-bit unsigned the first seed becomes 3554416254, which names the file "Letter
    // 16254-0.qmd". The index at the end keeps names distinct when a remainder comes up twice.
    seed = seed * 1103515245u + 12345u;
    std::ofstream(root / "Documents" /
                  ("Letter " + std::to_string(seed % 100000) + "-" + std::to_string(i) + ".qmd"))
        << "x";
  }
  return root.string();
}

// range(1): 0 headless, 1 the wx toolkit (on a display).
void BM_EasyStartFill(benchmark::State& state) {
  const bool wx = state.range(1) != 0;
  // StartGui reports the toolkit it really started, so a different answer from the one asked for
  // ends the benchmark before any folder is made.
  if (StartGui(wx ? GuiChoice::kWx : GuiChoice::kHeadless) !=
      (wx ? GuiToolkit::kWx : GuiToolkit::kHeadless)) {
    state.SkipWithError("no display");
    return;
  }
  const int count = static_cast<int>(state.range(0));
  const std::string program = MakeProgramFolder(count);
  const scrivane::EasyStartFolders folders = scrivane::EasyStartFoldersOf(program.c_str(), "");
  for (auto _ : state) {
    int shown = 0;
    // The script has to be queued before DoModal, which returns only once the dialog ends. It
    // reads the list's length and closes the dialog; one is pushed for each pass.
    dialog_script::Push([&shown](CDialog* d) {
      shown = d->GetDlgItem(scrivane::kDocumentsList)->GetItemCount();
      d->EndDialog(IDCANCEL);
    });
    scrivane::QmEasyStartDialog dialog(folders);
    dialog.DoModal();
    // shown starts at 0, so a script that never ran is reported here too.
    if (shown != count) state.SkipWithError("not every document was listed");
  }
  state.SetItemsProcessed(state.iterations() * count);
  std::filesystem::remove_all(program);
  StopGui();
}
BENCHMARK(BM_EasyStartFill)->Args({1000, 0})->Args({1000, 1})->Unit(benchmark::kMillisecond);

void BM_CreditsFrame(benchmark::State& state) {
  StartGui(GuiChoice::kHeadless);
  // The class must be registered before CreateWindowEx can find it by name.
  scrivane::CreditsRegisterClass(nullptr);
  gdi::LogFont request;
  request.SetFace("MS Sans Serif");
  // A negative height asks for the character height, without internal leading, rather than the
  // cell height.
  request.height = -11;
  std::unique_ptr<gdi::Font> font = gdi::Font::Create(request);
  HWND window = CreateWindowEx(0, scrivane::kCreditsClassName, "", WS_CHILD, 0, 0, 360, 130, nullptr, 1263,
                               nullptr, nullptr);
  // The window only borrows the font, which therefore has to outlive it; the window is destroyed
  // below, before the font is released.
  SendMessage(window, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), 0);
  const std::string text =
      "Scrivane\nA word processor\n\nWriting and layout\nThe text frame engine\nPages, rulers and views\n\n"
      "Drawing\nDrawing objects and tools\nColours and "
      "palettes\n\nLanguages\nSpelling\nHyphenation\nThesaurus\n";
  SendMessage(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  for (auto _ : state) {
    // UpdateWindow paints at once, but only if some area is invalid. Without this call the passes
    // after the first would have nothing to draw.
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
  }
  DestroyWindow(window);
  StopGui();
}
BENCHMARK(BM_CreditsFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
