// The word processor program: its application object, document and view
// classes and its main and child frames. Start-up brings up the core and its
// registered types, the document template and the main frame with its status
// bar, then opens one untitled document whose view shows its pages through
// the page view; shut-down releases only what start-up reached.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/error_state.h"
#include "core/memory.h"
#include "platform/ui/document.h"
#include "platform/ui/frame_wnd.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/tool_bar.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/view.h"
#include "platform/ui/win_app.h"
#include "platform/win/prompts.h"
#include "platform/win/win32.h"
#include "wordproc/app/app_status.h"
#include "wordproc/app/core_steps.h"
#include "wordproc/app/host_service.h"
#include "wordproc/app/doc_fonts.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/page_draw.h"
#include "wordproc/app/page_rulers.h"
#include "wordproc/app/styles.h"
#include "wordproc/app/unit_conversion.h"
#include "wordproc/objects/colours.h"

namespace scrivane {
namespace {

using namespace kro::ui;

// A4 in page units.
constexpr int32_t kA4Width = 595440;
constexpr int32_t kA4Height = 843336;
constexpr int32_t kInch = 72000;

// Where the program reports its progress for scripts and tests
// ("SCRIVANE_REPORT": a file that gains "ready" once the first document
// shows and "closed" when the main frame closes).
void Report(const char* what) {
  const char* path = std::getenv("SCRIVANE_REPORT");
  if (path == nullptr || *path == '\0') return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", what);
    std::fclose(f);
  }
}

void DocRecordRelease(DocRecord* record) {
  if (record == nullptr) return;
  DocWorldFree(&record->world);
  DocRecordListsFree(record);
  StyleListClear(&record->styles);
  StyleListClear(&record->working_styles);
  DocFontsFreeAll(record);
  void* block = record;
  _MemDelete(&block, sizeof(DocRecord));
}

// The document's record with its fonts, palette, styles, redraw lists and
// world. Null when anything fails (nothing is left allocated).
DocRecord* DocRecordCreate() {
  void* block = nullptr;
  if (_MemNew(&block, sizeof(DocRecord)) != 0) return nullptr;
  std::memset(block, 0, sizeof(DocRecord));
  auto* record = static_cast<DocRecord*>(block);
  DocFontListInit(record);
  PaletteToPrefs(nullptr, record->prefs.palette);
  record->prefs.page_width = record->page_width = record->host.page_width = kA4Width;
  record->prefs.page_height = record->page_height = kA4Height;
  GFontSpec spec{};
  std::strcpy(spec.face, "Arial");
  spec.size = 12000;
  spec.scale = 100 << 16;
  record->default_font = DocFontCreate(&spec, 0, record);
  bool ok = record->default_font != nullptr;
  if (ok) record->host.default_font = static_cast<uint8_t>(record->default_font->number);
  ok = ok && StyleListInit(record) == 0;
  ok = ok && DocRecordListsInit(record) == 0;
  if (ok) {
    PageSetup s{};
    s.width = kA4Width;
    s.height = kA4Height;
    s.margin_top = s.margin_bottom = s.margin_left = s.margin_right = kInch;
    s.header = s.footer = kInch / 2;
    s.columns = 1;
    s.gap = kInch / 4;
    s.across = 1;
    s.down = 1;
    s.flags = 1;
    DocWorld* world = nullptr;
    ok = DocWorldNew(&world, &s, record) == 0;
    record->world = world;
  }
  record->page_count = record->world ? static_cast<uint16_t>(DocPageCount(record->world)) : 1;
  record->horizontal_ruler = record->vertical_ruler = 1;
  if (!ok) {
    DocRecordRelease(record);
    return nullptr;
  }
  return record;
}

class CScrivaneDoc : public CDocument {
  DECLARE_DYNCREATE(CScrivaneDoc)

 public:
  ~CScrivaneDoc() override { DocRecordRelease(record_); }
  BOOL OnNewDocument() override {
    if (!CDocument::OnNewDocument()) return FALSE;
    DocRecordRelease(record_);
    record_ = DocRecordCreate();
    return record_ != nullptr;
  }
  void DeleteContents() override {
    DocRecordRelease(record_);
    record_ = nullptr;
  }
  DocRecord* record() const { return record_; }

 private:
  DocRecord* record_ = nullptr;
};
IMPLEMENT_DYNCREATE(CScrivaneDoc, CDocument)

class CScrivaneView : public CView {
  DECLARE_DYNCREATE(CScrivaneView)

 public:
  CScrivaneView() {
    layout_.units_per_inch = kPageLayoutUnitsPerInch;
    layout_.zoom = 0;
  }
  ~CScrivaneView() override {
    if (DocRecord* record = Record(); record != nullptr && record->host.layout == &layout_)
      record->host.layout = nullptr;
  }

  void OnInitialUpdate() override {
    CView::OnInitialUpdate();
    DocRecord* record = Record();
    if (record == nullptr) return;
    SetUpLayout(100, 96);
    // A border of 16 pixels before the first page.
    layout_.scroll_x = layout_.scroll_y = -16;
    record->host.layout = &layout_;
    ViewUpdatePageSize(record);
  }

  void OnDraw(gdi::Dc* pDC) override {
    DocRecord* record = Record();
    if (record == nullptr || record->world == nullptr) return;
    std::unique_ptr<gdi::Dc> measure = GetDc();
    const gdi::Rect whole = measure->GetClipBox();
    Place(record, whole.right - whole.left, whole.bottom - whole.top);
    const gdi::Rect update = pDC->GetClipBox();
    layout_.paint_dc = pDC;
    ViewDrawRulers(record, &layout_, update.left, update.top, update.right, update.bottom);
    pDC->ExcludeClipRect({0, 0, layout_.ruler_width, layout_.client_height});
    pDC->ExcludeClipRect({0, 0, layout_.client_width, layout_.ruler_height});
    ViewDrawPages(record, &layout_, update.left, update.top, update.right, update.bottom, 0, 0, -1, -1);
    ViewDrawPending(record, &layout_, 0);
    layout_.offscreen_paint = 0;
    layout_.paint_dc = nullptr;
  }

 private:
  DocRecord* Record() const {
    auto* doc = dynamic_cast<CScrivaneDoc*>(GetDocument());
    return doc ? doc->record() : nullptr;
  }

  void SetUpLayout(int zoom, int device_ppi) {
    layout_.zoom = zoom;
    layout_.device_ppi_x = layout_.device_ppi_y = static_cast<int16_t>(device_ppi);
    layout_.ppi_x = layout_.ppi_y = static_cast<int16_t>((device_ppi * zoom + 50) / 100);
    layout_.units_per_pixel_x = layout_.units_per_pixel_y = kPageLayoutUnitsPerInch / layout_.ppi_x;
  }

  // The layout's window, rulers and visible area for a client size.
  void Place(DocRecord* record, int width, int height) {
    record->host.layout = &layout_;
    layout_.view = this;
    layout_.ruler_width = record->vertical_ruler ? 16 : 0;
    layout_.ruler_height = record->horizontal_ruler ? 26 : 0;
    layout_.client_width = static_cast<int16_t>(width);
    layout_.client_height = static_cast<int16_t>(height);
    layout_.visible_left = layout_.ruler_width;
    layout_.visible_top = layout_.ruler_height;
    layout_.visible_width = static_cast<int16_t>(width - layout_.visible_left);
    layout_.visible_height = static_cast<int16_t>(height - layout_.visible_top);
    layout_.visible_right = static_cast<int16_t>(width - 1);
    layout_.visible_bottom = static_cast<int16_t>(height - 1);
  }

  PageLayout layout_{};
};
IMPLEMENT_DYNCREATE(CScrivaneView, CView)

class CChildFrame : public CMDIChildWnd {
  DECLARE_DYNCREATE(CChildFrame)
};
IMPLEMENT_DYNCREATE(CChildFrame, CMDIChildWnd)

// Status bar panes: the message pane, the caret position and the three lock
// indicators.
constexpr UINT kIndicators[] = {0, 2569, 59137, 59138, 59139};

// The default tool bars (0 is a separator).
constexpr UINT kStandardBar = 59392;
constexpr UINT kFormattingBar = 59397;
constexpr UINT kDrawingBar = 59398;
constexpr UINT kStandardButtons[] = {
    32884, 57601, 57603, 0,     57608, 57609, 0,     57635, 57634, 57637, 0,     57643, 0,
    32822, 32885, 0,     57636, 32821, 0,     57696, 32772, 0,     32813, 32790, 0,     32791,
    32792, 32793, 32794, 0,     32785, 32801, 0,     32826, 32815, 0,     57671, 0,     57669};
constexpr UINT kFormattingButtons[] = {32865, 0,     32833, 0,     32834, 0,     32779, 32780,
                                       32781, 0,     32835, 0,     32836, 32837, 32838, 32839,
                                       0,     32846, 32848, 0,     32850, 32851, 32852, 32853};
constexpr UINT kDrawingButtons[] = {32866, 32867, 32868, 32869, 32870, 32871,
                                    32872, 32873, 32874, 32875, 32876, 32878};
// The Formatting bar's combos: command, control number, width in average
// character widths.
struct ComboPlace {
  UINT command;
  UINT control;
  int chars;
};
constexpr ComboPlace kCombos[] = {{32865, 133, 14}, {32833, 134, 24}, {32834, 135, 9}};
constexpr int kAverageCharWidth = 7;

// The status timer: a mode 0 text stays kStatusTicks ticks.
constexpr UINT_PTR kStatusTimer = 1;
constexpr UINT kStatusTimerPeriod = 100;

constexpr char kSettings[] = "Settings";
constexpr char kToolbars[] = "Toolbars";

class CMainFrame : public CMDIFrameWnd {
 public:
  BOOL Create(LPCSTR name, CWnd* parent = nullptr) override {
    if (!CMDIFrameWnd::Create(name, parent)) return FALSE;
    EnableDocking(CBRS_ALIGN_ANY);
    if (!status_.Create(this) || !status_.SetIndicators(kIndicators, 5)) return FALSE;
    StatusBind(&status_, this);
    StatusSetIdle();
    SetTimer(kStatusTimer, kStatusTimerPeriod);
    if (!MakeBar(standard_, kStandardBar, kStandardButtons, std::size(kStandardButtons), AFX_IDW_DOCKBAR_TOP) ||
        !MakeBar(formatting_, kFormattingBar, kFormattingButtons, std::size(kFormattingButtons),
                 AFX_IDW_DOCKBAR_TOP) ||
        !MakeBar(drawing_, kDrawingBar, kDrawingButtons, std::size(kDrawingButtons), AFX_IDW_DOCKBAR_LEFT))
      return FALSE;
    for (size_t i = 0; i < std::size(kCombos); ++i) {
      if (!combos_[i].Create(kCombos[i].control, this, &formatting_)) return FALSE;
      formatting_.SetControlAt(formatting_.CommandToIndex(kCombos[i].command), &combos_[i],
                               kCombos[i].chars * kAverageCharWidth);
    }
    LoadBarState(kToolbars);
    formatting_hidden_ = formatting_.visible() ? 0 : 1;
    drawing_hidden_ = drawing_.visible() ? 0 : 1;
    return TRUE;
  }

  void OnClose() override {
    KillTimer(kStatusTimer);
    StatusBind(nullptr, nullptr);
    SaveBarState(kToolbars);
    SavePlacement();
    Report("closed");
    CMDIFrameWnd::OnClose();
  }

  // Puts the frame where the settings say it was (maximised without them).
  void RestorePlacement() {
    CWinApp* app = AfxGetApp();
    Placement placement;
    placement.show = static_cast<int>(app->GetProfileInt(kSettings, "WindowShowCmd", SW_SHOWMAXIMIZED));
    const int width = static_cast<int>(app->GetProfileInt(kSettings, "WindowWidth", 0));
    const int height = static_cast<int>(app->GetProfileInt(kSettings, "WindowHeight", 0));
    if (width > 1 && height > 1) {
      placement.left = static_cast<int>(app->GetProfileInt(kSettings, "WindowLeft", 0));
      placement.top = static_cast<int>(app->GetProfileInt(kSettings, "WindowTop", 0));
      // The stored sizes are one greater than the edge differences.
      placement.right = placement.left + width - 1;
      placement.bottom = placement.top + height - 1;
    }
    SetWindowPlacement(placement);
  }

  const CStatusBar& status_bar() const { return status_; }

 protected:
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_TIMER && wParam == kStatusTimer) {
      StatusTick();
      return 0;
    }
    return CMDIFrameWnd::DefWindowProc(message, wParam, lParam);
  }

 private:
  BOOL MakeBar(CToolBar& bar, UINT id, const UINT* buttons, size_t count, UINT side) {
    if (!bar.Create(this, id) || !bar.SetButtons(buttons, static_cast<int>(count))) return FALSE;
    bar.EnableDocking(CBRS_ALIGN_ANY);
    DockControlBar(&bar, side);
    return TRUE;
  }

  // The show command and the normal rectangle: width and height one greater
  // than the edge differences, the form the setting has always had.
  void SavePlacement() {
    const Placement placement = GetWindowPlacement();
    CWinApp* app = AfxGetApp();
    app->WriteProfileInt(kSettings, "WindowShowCmd", placement.show);
    app->WriteProfileInt(kSettings, "WindowLeft", placement.left);
    app->WriteProfileInt(kSettings, "WindowTop", placement.top);
    app->WriteProfileInt(kSettings, "WindowWidth", placement.right - placement.left + 1);
    app->WriteProfileInt(kSettings, "WindowHeight", placement.bottom - placement.top + 1);
  }

  CStatusBar status_;
  CToolBar standard_;
  CToolBar formatting_;
  CToolBar drawing_;
  CComboBox combos_[3];
  int formatting_hidden_ = 0;
  int drawing_hidden_ = 0;
};

// The program folder: the executable's, with a trailing slash; "Templates",
// "Documents" and "Mail Merge Documents" lie beside the program.
char g_program_folder[256];

// Finds the program folder; false (with a message) when it cannot be read or
// is longer than the 255 characters the settings and records hold.
bool FindProgramFolder() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) {
    MessageBoxA(nullptr, "The program folder cannot be found.", "Scrivane", MB_OK | MB_ICONERROR);
    return false;
  }
  path[n] = '\0';
  char* slash = std::strrchr(path, '/');
  if (slash != nullptr) slash[1] = '\0';
  if (std::strlen(path) > 255) {
    MessageBoxA(nullptr, "The program folder's path is longer than 255 characters. Move the program to a shorter path.",
                "Scrivane", MB_OK | MB_ICONERROR);
    return false;
  }
  std::strcpy(g_program_folder, path);
  return true;
}

// How far start-up got, for ExitInstance.
enum StartLevel { kNothing = 0, kCoreCatalogue = 1, kCoreRegistered = 2, kComplete = 3 };

class CScrivaneApp : public CWinApp {
 public:
  CScrivaneApp() : CWinApp("Scrivane") {}

  BOOL InitInstance() override {
    CCommandLineInfo info;
    ParseCommandLine(info);
    if (!FindProgramFolder()) return FALSE;
    if (CoreCatalogueStep() != 0) return FALSE;
    level_ = kCoreCatalogue;
    if (CoreRegistrationStep() != 0) return FALSE;
    level_ = kCoreRegistered;
    HostShell shell;
    shell.status = &StatusShowText;
    HostSetShell(&shell);
    SetRegistryKey("Tarrow International");
    AddDocTemplate(new CMultiDocTemplate(0, RUNTIME_CLASS(CScrivaneDoc), RUNTIME_CLASS(CChildFrame),
                                         RUNTIME_CLASS(CScrivaneView)));
    auto* frame = new CMainFrame;
    m_pMainWnd = frame;
    if (!frame->Create("Scrivane")) return FALSE;
    frame->RestorePlacement();
    level_ = kComplete;
    OnFileNew();
    if (auto* child = frame->MDIGetActive()) child->MDIMaximize();
    Report("ready");
    return TRUE;
  }

  int ExitInstance() override {
    HostSetShell(nullptr);
    StatusBind(nullptr, nullptr);
    if (level_ >= kCoreCatalogue) CoreShutdownStep();
    level_ = kNothing;
    return CWinApp::ExitInstance();
  }

 private:
  int level_ = kNothing;
};

CScrivaneApp the_app;

}  // namespace
}  // namespace scrivane

int main(int argc, char** argv) { return kro::ui::AfxWinMain(argc, argv); }
