// The word processor's application object, document and view classes, and
// its main and child frames.
//
// Start-up rises through levels (1 core catalogue open, 2 core started, 3
// application record and lists ready) and ExitInstance releases exactly what
// the level reached. The document owns its record and, once the first view
// has built it, its world; the first view also reads the document's file.
// The document readers and writers come through DocFileHandlers; without
// them File Open and the saves are disabled.
#ifndef WORDPROC_APP_SHELL_H_
#define WORDPROC_APP_SHELL_H_

#include <cstdio>
#include <string>
#include <vector>

#include "platform/gdi/window.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/document.h"
#include "platform/ui/frame_wnd.h"
#include "platform/ui/splitter.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/tool_bar.h"
#include "platform/ui/toolbar_manager.h"
#include "platform/ui/view.h"
#include "platform/ui/win_app.h"
#include "wordproc/app/app_record.h"
#include "wordproc/app/commands/view_commands.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/app/find_data.h"
#include "wordproc/app/format_bar.h"

namespace kro::ui {
struct FINDREPLACE;
}

namespace scrivane {

// The document readers and writers. read: 0, or -1 when the file could not
// be read (the reader has reported why). write: 0, or non-zero on failure.
struct DocFileHandlers {
  int32_t (*read)(DocRecord* record, FILE* file) = nullptr;
  int32_t (*write)(DocRecord* record, FILE* file) = nullptr;
};
void ShellSetFileHandlers(const DocFileHandlers* handlers);

// Start-up levels.
enum StartLevel { kLevelNone = 0, kLevelCatalogue = 1, kLevelCore = 2, kLevelRecord = 3 };

// The program folder from the program's own path: the text before the last
// separator (a root folder keeps its separator; a name without one is kept
// whole). False when the folder does not fit 255 characters.
bool AppProgramFolder(const char* module_path, char (&out)[kAppPathSize]);

// Ids of the main frame's bars, and the Formatting bar's second id, which
// commands and notifications may name it by.
inline constexpr UINT kStandardBarId = 59392;
inline constexpr UINT kFormattingBarId = 59397;
inline constexpr UINT kFormattingBarAlias = 59408;
inline constexpr UINT kDrawingBarId = 59398;
inline constexpr UINT kStatusBarId = 59393;
// The three combos of the Formatting bar.
inline constexpr UINT kStyleCombo = 133;
inline constexpr UINT kFontCombo = 134;
inline constexpr UINT kSizeCombo = 135;
// Help contexts of "What's This?" over the frame and its bars.
inline constexpr DWORD kHelpFrame = 0x1006B;
inline constexpr DWORD kHelpFormatting = 0x1006C;
inline constexpr DWORD kHelpDrawing = 0x1006D;
inline constexpr DWORD kHelpStatusBar = 0x1006E;
// The help context for a point over the bar with this id (0: the frame).
DWORD MainFrameHelpContext(UINT bar_id);
// The eight button groups the Options sheet's commands page offers, named
// from the catalogue.
std::vector<kro::ui::CToolBarManager::ButtonGroup> CommandButtonGroups();
// What the help pop-up says of a help context: a command's prompt, the
// window's parts, a context menu's item; empty for any other.
std::string ProgramHelpText(ULONG_PTR context);

// Whether a new child frame opens maximised: always until the first view has
// finished its first update, then only when there is no active child or the
// active one is maximised.
bool ChildFrameOpensMaximised(bool first_view_done, const kro::ui::CMDIChildWnd* active);
// Set once the program's first document view has finished its first update.
bool& FirstViewDone();

class CScrivaneDoc : public kro::ui::CDocument {
  DECLARE_DYNCREATE(CScrivaneDoc)

 public:
  ~CScrivaneDoc() override;
  BOOL OnNewDocument() override;
  // Makes the record and keeps the path (a leading byte 1 marks a template
  // loaded untitled); the first view reads the file. Fails when the file
  // cannot be opened for reading.
  BOOL OnOpenDocument(LPCSTR path) override;
  BOOL OnSaveDocument(LPCSTR path) override;
  void OnCloseDocument() override;
  BOOL DoSave(LPCSTR path, BOOL replace = TRUE) override;
  // Writes the document to `path` through the writer (save type applied):
  // a temporary file renamed over the target.
  BOOL Serialize(LPCSTR path);

  DocRecord* record() const { return record_; }
  DocWorld*& world() { return world_; }
  int32_t save_type() const { return save_type_; }
  // The first view found the file unreadable: the window goes.
  bool read_failed() const { return read_failed_; }
  // Builds the world from the record's geometry (the first view); false
  // when memory runs out.
  bool CreateWorld();
  // Reads the record's file as the first view does (template, Normal
  // template, or nothing): false when the read failed; the record is then
  // a fresh one and the document untitled.
  bool LoadContent();

 private:
  void ReleaseRecord();
  DocWorld* world_ = nullptr;
  DocRecord* record_ = nullptr;
  int32_t save_type_ = -1;
  bool read_failed_ = false;
};

class CScrivaneView : public kro::ui::CView {
  DECLARE_DYNCREATE(CScrivaneView)

 public:
  CScrivaneView();
  ~CScrivaneView() override;
  BOOL Create(kro::ui::CWnd* parent) override;
  void OnInitialUpdate() override;
  void OnUpdate(kro::ui::CView* sender, LPARAM hint, kro::ui::CObject* object) override;
  void OnDraw(gdi::Dc* pDC) override;
  void OnVScroll(UINT code, UINT position) override;
  void OnHScroll(UINT code, UINT position) override;

  // Printing: the program makes the copies itself and draws each page with
  // OnDraw at the printer's resolution; mail merge printing repeats the
  // range once per record.
  BOOL OnPreparePrinting(kro::ui::CPrintInfo* pInfo) override;
  void OnBeginPrinting(gdi::Dc* pDC, kro::ui::CPrintInfo* pInfo) override;
  void OnPrint(gdi::Dc* pDC, kro::ui::CPrintInfo* pInfo) override;
  void OnEndPrinting(gdi::Dc* pDC, kro::ui::CPrintInfo* pInfo) override;

  // gdi::Window for the page view: client size, invalidation, scrolling
  // the content, painting now, and the scroll bars.
  gdi::Size ClientSize() const override;
  void Invalidate(const gdi::Rect* rect) override;
  void Invalidate(BOOL erase = TRUE) override { kro::ui::CView::Invalidate(erase); }
  void ScrollContent(int dx, int dy, const gdi::Rect& area) override;
  void UpdateNow() override;
  void SetScrollInfo(gdi::ScrollBar bar, const gdi::ScrollInfo& info) override;
  // The client size without a toolkit window.
  void SetHeadlessClientSize(int width, int height);

  PageLayout* layout() { return &layout_; }
  CScrivaneDoc* document() const;
  DocRecord* Record() const;
  // What the command map's handlers work with for this view.
  ViewContext Context();

  // The view's commands, their update handlers and the Formatting bar's
  // notifications go through the command map.
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, kro::ui::AFX_CMDHANDLERINFO* pHandlerInfo) override;
  void OnActivateView(BOOL activate, kro::ui::CView* activated, kro::ui::CView* deactivated) override;

 protected:
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // The handlers' common check: layout, record and world present; the
  // record's current layout becomes this one.
  DocRecord* Enter();
  // The print hooks act only with the layout set up and the world built.
  DocRecord* PrintRecord();
  void ViewLayoutFromClient();
  void SetUpLayout(DocRecord* record);
  void OnKeyDown(int key);
  void OnChar(int ch);
  void OnMouse(UINT message, WPARAM flags, LPARAM point);
  void OnTimer();
  void OnDestroy();

  PageLayout layout_{};
  int headless_width_ = 800;
  int headless_height_ = 600;
  bool created_world_ = false;
  bool fit_pending_ = false;  // the preference's fit mode waits for the window's size
};

class CChildFrame : public kro::ui::CMDIChildWnd {
  DECLARE_DYNCREATE(CChildFrame)

 public:
  BOOL Create(LPCSTR name, kro::ui::CWnd* parent = nullptr) override;
  void InitialUpdateFrame(kro::ui::CDocument* doc, BOOL visible) override;
  ~CChildFrame() override;

 private:
  kro::ui::CSplitterWnd splitter_;
  bool maximise_ = true;
  bool has_splitter_ = false;
};

class CMainFrame : public kro::ui::CMDIFrameWnd {
  DECLARE_DYNAMIC(CMainFrame)

 public:
  BOOL Create(LPCSTR name, kro::ui::CWnd* parent = nullptr) override;
  void OnClose() override;
  // The saved placement (or the show command alone when none was saved).
  void RestorePlacement(int fallback_show);

  kro::ui::CToolBar& bar(UINT id);
  kro::ui::CComboBox& combo(UINT id);
  kro::ui::CStatusBar& status_bar() { return status_; }
  // The frame's tool bar manager (View > Toolbars...).
  kro::ui::CToolBarManager& toolbar_manager() { return toolbar_manager_; }
  // The help context "What's This?" was last given.
  DWORD help_context() const { return help_context_; }
  // Records the help context for a point over the bar `bar_id` (0: the frame).
  void RecordHelpContext(UINT bar_id) { help_context_ = MainFrameHelpContext(bar_id); }

  // Program-wide palette flags: the application is active; the views should
  // realise their palette again.
  static bool& application_active();
  static bool& realise_palette();
  // The application became active or inactive.
  void OnActivateApp(BOOL active);
  // Shows or hides a control bar (0: the status bar); whether it is shown.
  void ShowBar(UINT id, bool show);
  bool BarShown(UINT id);
  // A window changed the system palette: the views hear of it (WM_USER with
  // the changing view, or 0 when the change came from outside the frame).
  void OnPaletteChanged(kro::ui::CWnd* changer);

  // The Formatting bar's combos (main_frame_bars.cc). The bar made a combo's
  // window: its font, list, drop-down width and text limit.
  void ComboMade(UINT control);
  // The font box draws its entries (before the box is made).
  void DrawFontEntries();
  // Fills the font box with the printer's or the screen's faces.
  void FillFontList();
  const std::vector<FontEntry>& font_entries() const { return font_entries_; }
  // The update of a combo's place: enabled state and, unless the user is in
  // it, its refresh from the active view.
  void UpdateCombo(UINT control, kro::ui::CCmdUI* ui);
  // A combo's notification (CBN_...).
  void OnComboNotify(UINT control, UINT code);
  // A key in a combo's edit field; true when taken.
  bool OnComboKey(kro::ui::CComboBox* box, UINT key, bool alt, bool ctrl);
  // The bars' context menu over a window (a bar, the status bar or the
  // frame) at a screen point.
  void OnBarsContextMenu(kro::ui::CWnd* window, int x, int y);
  // The Find and Replace dialog's message.
  void OnFindReplace(kro::ui::FINDREPLACE* request);
  FindData* find_data() const { return find_data_; }
  // Whether the font list comes from the printer (the PDF printer's fonts
  // are the screen's).
  static bool& use_printer_fonts();

 protected:
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, kro::ui::AFX_CMDHANDLERINFO* pHandlerInfo) override;

 private:
  BOOL MakeBar(kro::ui::CToolBar& bar, UINT id, const UINT* buttons, size_t count, UINT side);
  bool CombosEnabled() const;
  void SavePlacement();

  kro::ui::CStatusBar status_;
  kro::ui::CToolBarManager toolbar_manager_{this};
  kro::ui::CToolBar standard_;
  kro::ui::CToolBar formatting_;
  kro::ui::CToolBar drawing_;
  kro::ui::CComboBox combos_[3];
  DWORD help_context_ = 0;
  // The combos' state.
  LRESULT FormatNotify(UINT control, int code, void* record, size_t bytes);
  DocRecord* StyleDocument();
  void RefreshStyles();
  void RefreshFontAndSize();
  void ShowSize(int32_t twips);
  void FillSizeList();
  std::vector<FontEntry> font_entries_;
  bool rebuilding_fonts_ = false;
  int32_t last_size_ = -1;
  FindData* find_data_ = nullptr;
  kro::ui::CWnd* find_dialog_ = nullptr;
};

class CScrivaneApp : public kro::ui::CWinApp {
 public:
  CScrivaneApp();
  ~CScrivaneApp() override;
  BOOL InitInstance() override;
  int ExitInstance() override;
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, kro::ui::AFX_CMDHANDLERINFO* pHandlerInfo) override;

  // File dialog: 1 on OK. `type` in and out: the file type index (30000 on
  // entry marks the first save of an untitled document).
  int AppPromptFileName(std::string& name, UINT title, DWORD flags, BOOL open, int32_t* type);
  // A new untitled document from template `index` (0 Normal; k the k-th
  // other template in name order); without one, a plain new document.
  void NewFromTemplate(int index);
  // The New command: with templates besides Normal, the New dialog, and on
  // its OK a new document from the file of the chosen entry; else a plain
  // new document.
  void NewFromDialog();
  // Runs EasyStart and makes or opens what the user chose; the check box
  // becomes the "ShowEasyStart" setting however it ends.
  void EasyStartRun();
  // The splash takes a key or mouse press first.
  BOOL PreTranslateMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  // Help requests go to the help stand-in; a context number opens the index.
  void WinHelp(ULONG_PTR data, UINT command) override;
  // Sends the registered printer-change message to every view window.
  void AppBroadcastPrinterChanged(BOOL refresh);
  void AppSetPrinterOrientation(BOOL landscape);
  void AppSetPrinterCopies(int copies);
  // The views' windows that hear of printer changes.
  void AddPrinterWindow(kro::ui::CWnd* window);
  void RemovePrinterWindow(kro::ui::CWnd* window);
  const std::vector<kro::ui::CWnd*>& printer_windows() const { return printer_windows_; }

  int level() const { return level_; }
  bool complete() const { return complete_; }
  int fiscalo_present() const { return fiscalo_; }
  int ledgerly_present() const { return ledgerly_; }
  // For tests: start-up fails at this stage (1 catalogue, 2 core, 3 record,
  // 4 settings, 5 main frame, 6 first document; 0 none).
  static void InjectStartFault(int stage);

 private:
  void ProbeSiblingProducts();
  void SetProfile(const char* key, const char* profile);
  // A new document and frame for `path`: a template opens untitled, a
  // document under its own name (and in the recent files).
  void OpenNewDocument(const std::string& path, bool as_template);

  kro::ui::CCommandLineInfo command_line_;
  std::vector<kro::ui::CWnd*> printer_windows_;
  int level_ = kLevelNone;
  bool complete_ = false;
  int fiscalo_ = 0;
  int ledgerly_ = 0;
  int open_filter_ = 0;
  bool documents_folder_used_ = false;
  std::string profile_name_;
};

// The registered message "ScrivanePrinterChanged".
// Registers the window message "ScrivanePrinterChanged" and keeps its
// number (done as the program loads); AppPrinterMessage gives the number.
void AppRegisterPrinterMessage();
UINT AppPrinterMessage();

}  // namespace scrivane

#endif  // WORDPROC_APP_SHELL_H_
