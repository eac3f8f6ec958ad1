#include "wordproc/app/testing/program_window.h"

#include <cstdio>
#include <cstdlib>

#include "platform/ui/input.h"
#include "platform/ui/wx_start.h"
#include "platform/win/prompts.h"
#include "wordproc/app/splash.h"
#include "wordproc/app/testing/start_settings.h"

namespace scrivane::testing {

using namespace kro::ui;

void ProgramWindowTest::SetUp() {
  kro::win::prompt_script::Reset();
  if (StartGui(GuiChoice::kWx) != GuiToolkit::kWx) GTEST_SKIP() << "no display";
  FirstViewDone() = false;
  app = std::make_unique<CScrivaneApp>();
  WriteShowEasyStart(0);
  ASSERT_TRUE(app->InitInstance());
  SplashHide();  // the start's splash would take the first press
}

void ProgramWindowTest::TearDown() {
  if (app) {
    if (auto* f = dynamic_cast<CMainFrame*>(app->m_pMainWnd)) f->OnClose();
    app->ExitInstance();
    app.reset();
    Settle();  // the closed windows go from the display
  }
  StopGui();
  kro::win::prompt_script::Reset();
}

void ProgramWindowTest::Settle() {
  for (int i = 0; i < 20; ++i) ServeGuiOnce();
  WaitServingGui([] { return false; }, 200);
}

CMainFrame* ProgramWindowTest::Main() const { return dynamic_cast<CMainFrame*>(app->m_pMainWnd); }

CScrivaneDoc* ProgramWindowTest::Doc() const {
  if (app->doc_templates().empty() || app->doc_templates().front()->documents().empty()) return nullptr;
  return dynamic_cast<CScrivaneDoc*>(app->doc_templates().front()->documents().front());
}

CScrivaneView* ProgramWindowTest::View() const { return dynamic_cast<CScrivaneView*>(Doc()->views().front()); }

void ProgramWindowTest::Menu(unsigned id) {
  Main()->SendMessage(WM_COMMAND, id, 0);
  Settle();
}

std::string ProgramWindowTest::ScreenshotPath(const std::string& name) const {
  return std::string(KRO_TEST_OUTPUT) + "/" + name + ".png";
}

bool ProgramWindowTest::Screenshot(const std::string& name) {
  const std::string path = ScreenshotPath(name);
  const std::string command = "import -window root '" + path + "' 2>/dev/null";
  if (std::system(command.c_str()) == 0) return true;
  std::fprintf(stderr, "no screenshot %s\n", path.c_str());
  return false;
}

}  // namespace scrivane::testing
