// A small application for the tests that run a whole program: it opens a main
// frame with one document and waits. On start it writes "ready" to the file
// named by its first argument; its close handler writes "closed" there.
#include <cstdio>
#include <string>

#include "platform/ui/document.h"
#include "platform/ui/frame_wnd.h"
#include "platform/ui/view.h"
#include "platform/ui/win_app.h"

namespace {

using namespace kro::ui;

std::string g_report;

void Report(const char* what) {
  if (FILE* f = std::fopen(g_report.c_str(), "a")) {
    std::fprintf(f, "%s\n", what);
    std::fclose(f);
  }
}

class AppDoc : public CDocument {
  DECLARE_DYNCREATE(AppDoc)
};
IMPLEMENT_DYNCREATE(AppDoc, CDocument)

class AppView : public CView {
  DECLARE_DYNCREATE(AppView)
};
IMPLEMENT_DYNCREATE(AppView, CView)

class AppMain : public CMDIFrameWnd {
 public:
  void OnClose() override {
    Report("closed");
    CMDIFrameWnd::OnClose();
  }
};

class TestApp : public CWinApp {
 public:
  TestApp() : CWinApp("ui_test_app") {}
  BOOL InitInstance() override {
    CCommandLineInfo info;
    ParseCommandLine(info);
    g_report = info.m_strFileName;
    AddDocTemplate(
        new CMultiDocTemplate(0, RUNTIME_CLASS(AppDoc), RUNTIME_CLASS(CMDIChildWnd), RUNTIME_CLASS(AppView)));
    m_pMainWnd = new AppMain;
    OnFileNew();
    Report("ready");
    return TRUE;
  }
};

TestApp the_app;

}  // namespace

int main(int argc, char** argv) { return kro::ui::AfxWinMain(argc, argv); }
