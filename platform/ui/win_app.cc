// The application object.
#include "platform/ui/win_app.h"

#include <algorithm>
#include <cstdio>

#include "platform/ui/document.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/frame_wnd.h"
#include "platform/ui/view.h"
#include "platform/ui/wx_prompts.h"
#include "platform/ui/wx_start.h"
#include "platform/win/string_table.h"
#include "platform/win/byte_io.h"

namespace kro::ui {
namespace {

// Holds the one application object and runs the program around it. The constructor registers the
// object in g_app, and AfxWinMain finds it there, starts the toolkit, stores the command line and
// calls InitInstance, then Run, which ends with ExitInstance. Between these, the object opens
// documents through its templates, keeps the recent-file list in the profile and remembers the
// selected printer. Several public char pointers point into its own strings, so a change to such a
// string must be followed by setting its pointer again.
CWinApp* g_app = nullptr;

// Where the recent-file list lives in the profile.
constexpr const char* kRecentFileSection = "Recent File List";
// Numbered from 1: File1 is the most recent file.
constexpr const char* kRecentFileEntry = "File%u";
// The DEVNAMES header: three 16-bit offsets and the default flag.
constexpr size_t kDevNamesHeader = 8;

void PutWord(std::vector<BYTE>& block, size_t at, size_t value) {
  kro::PutLe16(block.data() + at, static_cast<uint16_t>(value));
}

size_t GetWord(const std::vector<BYTE>& block, size_t at) { return kro::GetLe16(block.data() + at); }

// The zero-ended text at `offset`; false when it runs off the block.
bool TextAt(const std::vector<BYTE>& block, size_t offset, std::string* text) {
  // An offset inside the header or past the end is refused, and so is a text without a closing
  // zero, so a damaged block cannot cause a read outside it.
  if (offset < kDevNamesHeader || offset >= block.size()) return false;
  auto end = std::find(block.begin() + static_cast<std::ptrdiff_t>(offset), block.end(), BYTE{0});
  if (end == block.end()) return false;
  text->assign(block.begin() + static_cast<std::ptrdiff_t>(offset), end);
  return true;
}

}  // namespace

// Packs the three names behind the header, each with a closing zero. For "PDF", "PDF" and "FILE:"
// the offsets are 8, 12 and 16 and the block is 22 bytes long.
std::vector<BYTE> EncodeDevNames(const std::string& driver, const std::string& device,
                                 const std::string& port) {
  // 11 is the 8 header bytes plus three closing zeros. Filling with 0 supplies the zeros, so the
  // copies below write only the text.
  std::vector<BYTE> block(driver.size() + device.size() + port.size() + 11, 0);
  const size_t driver_at = kDevNamesHeader;
  const size_t device_at = driver_at + driver.size() + 1;
  const size_t port_at = device_at + device.size() + 1;
  // Offsets are 16 bits wide. Names that would put the last closing zero beyond 65535 give an
  // empty block, which DecodeDevNames rejects.
  if (port_at + port.size() >= 0x10000) return {};
  PutWord(block, 0, driver_at);
  PutWord(block, 2, device_at);
  PutWord(block, 4, port_at);
  PutWord(block, 6, 0);
  std::copy(driver.begin(), driver.end(), block.begin() + static_cast<std::ptrdiff_t>(driver_at));
  std::copy(device.begin(), device.end(), block.begin() + static_cast<std::ptrdiff_t>(device_at));
  std::copy(port.begin(), port.end(), block.begin() + static_cast<std::ptrdiff_t>(port_at));
  return block;
}

// Stops at the first name that fails, so on false some outputs may already be set; a caller should
// use them only on true.
bool DecodeDevNames(const std::vector<BYTE>& block, std::string* driver, std::string* device,
                    std::string* port) {
  if (block.size() < kDevNamesHeader) return false;
  return TextAt(block, GetWord(block, 0), driver) && TextAt(block, GetWord(block, 2), device) &&
         TextAt(block, GetWord(block, 4), port);
}

IMPLEMENT_DYNAMIC(CWinApp, CCmdTarget)
BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
ON_COMMAND(ID_APP_EXIT, OnAppExit)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCSTR lpszAppName) {
  // Without a name the pointer stays null until SetCommandLine takes one from the program path.
  if (lpszAppName != nullptr) m_appName = lpszAppName;
  m_pszAppName = m_appName.empty() ? nullptr : m_appName.c_str();
  g_app = this;
}

CWinApp::~CWinApp() {
  // The application owns its templates. Each closes its documents before it is deleted, and g_app
  // is cleared only afterwards, so AfxGetApp still works while documents close.
  for (CDocTemplate* t : m_templates) {
    t->CloseAllDocuments(TRUE);
    delete t;
  }
  // A later application object may have taken the place; its registration is left alone.
  if (g_app == this) g_app = nullptr;
}

CWinApp* AfxGetApp() { return g_app; }
CWnd* AfxGetMainWnd() { return g_app != nullptr ? g_app->m_pMainWnd : nullptr; }

// Saves the recent files only when LoadStdProfileSettings set a limit above 0. An override that
// leaves out this call must save the list itself.
int CWinApp::ExitInstance() {
  if (m_nMaxMRU > 0) SaveStdProfileSettings();
  return 0;
}

// The idle handler captures this object, so it is removed as soon as the loop returns. A nonzero
// result of ExitInstance replaces the loop's exit code.
int CWinApp::Run() {
  SetIdleHandler([this] { return OnIdle(0) != FALSE; });
  const int code = RunGuiLoop();
  SetIdleHandler(nullptr);
  const int exit_code = ExitInstance();
  return exit_code != 0 ? exit_code : code;
}

// Refreshes the frame's command states on the first idle call, if the main window is a frame.
// FALSE says that no more idle work is waiting.
BOOL CWinApp::OnIdle(LONG lCount) {
  if (lCount == 0 && m_pMainWnd != nullptr && m_pMainWnd->IsFrameWnd()) {
    static_cast<CFrameWnd*>(m_pMainWnd)->OnIdleUpdateCmdUI();
  }
  return FALSE;
}

BOOL CWinApp::PreTranslateMessage(UINT, WPARAM, LPARAM) { return FALSE; }

// Stores copies of the arguments, with an empty string for a null one. It also derives the
// application name, if none was given, and the help path from the first argument.
void CWinApp::SetCommandLine(int argc, const char* const* argv) {
  m_args.clear();
  for (int i = 0; i < argc; ++i) m_args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  if (m_appName.empty() && !m_args.empty()) {
    const std::string& program = m_args[0];
    const size_t slash = program.find_last_of('/');
    m_appName = slash == std::string::npos ? program : program.substr(slash + 1);
    m_pszAppName = m_appName.c_str();
  }
  if (!m_args.empty()) {
    const std::string& program = m_args[0];
    const size_t slash = program.find_last_of('/');
    const size_t dot = program.find_last_of('.');
    // A dot counts as the start of an extension only after the last slash: "bin/demo.exe" gives
    // "bin/demo.hlp", while "app.d/demo" gives "app.d/demo.hlp".
    m_helpPath =
        (dot != std::string::npos && (slash == std::string::npos || dot > slash) ? program.substr(0, dot)
                                                                                 : program) +
        ".hlp";
    m_pszHelpFilePath = m_helpPath.c_str();
  }
}

void CWinApp::ParseCommandLine(CCommandLineInfo& rCmdInfo) const {
  // The pointers refer to the strings in m_args, which stay unchanged during the call.
  std::vector<const char*> argv;
  for (const std::string& a : m_args) argv.push_back(a.c_str());
  ::kro::ui::ParseCommandLine(static_cast<int>(argv.size()), argv.data(), rCmdInfo);
}

// Carries out what ParseCommandLine found. FALSE means that a document to open or print could not
// be opened.
BOOL CWinApp::ProcessShellCommand(CCommandLineInfo& rCmdInfo) {
  switch (rCmdInfo.m_nShellCommand) {
    case CCommandLineInfo::FileNew:
      OnFileNew();
      return TRUE;
    case CCommandLineInfo::FileOpen:
      return OpenDocumentFile(rCmdInfo.m_strFileName.c_str()) != nullptr;
    case CCommandLineInfo::FilePrint:
    case CCommandLineInfo::FilePrintTo: {
      if (rCmdInfo.m_nShellCommand == CCommandLineInfo::FilePrintTo) {
        // Selected before the document opens, so that the printer is in place when the print
        // command arrives.
        SetPrinterDevNames(
            EncodeDevNames(rCmdInfo.m_strDriverName, rCmdInfo.m_strPrinterName, rCmdInfo.m_strPortName));
      }
      CDocument* doc = OpenDocumentFile(rCmdInfo.m_strFileName.c_str());
      if (doc == nullptr) return FALSE;
      // Sent, not posted, so the printing is over before the close request is queued.
      if (m_pMainWnd != nullptr) m_pMainWnd->SendMessage(WM_COMMAND, ID_FILE_PRINT_DIRECT);
      // Printing from the command line ends the program.
      if (m_pMainWnd != nullptr) m_pMainWnd->PostMessage(WM_CLOSE);
      return TRUE;
    }
    case CCommandLineInfo::FileDDE:
    case CCommandLineInfo::AppUnregister:
    case CCommandLineInfo::FileNothing:
      return TRUE;
  }
  return TRUE;
}

// Sets the profile's key and name. An m_pszProfileName set beforehand is kept; otherwise the
// application name is used, so that name should be known by now.
void CWinApp::SetRegistryKey(LPCSTR lpszRegistryKey) {
  m_registryKey = lpszRegistryKey != nullptr ? lpszRegistryKey : "";
  m_pszRegistryKey = m_registryKey.empty() ? nullptr : m_registryKey.c_str();
  m_profile.SetRegistryKey(m_registryKey);
  if (m_pszProfileName == nullptr) {
    m_profileName = m_appName;
    m_pszProfileName = m_profileName.c_str();
  }
  m_profile.SetProfileName(m_pszProfileName);
}

UINT CWinApp::GetProfileInt(LPCSTR lpszSection, LPCSTR lpszEntry, int nDefault) {
  // Passed on again at each access, as in the three methods below, so a name assigned directly to
  // m_pszProfileName takes effect.
  if (m_pszProfileName != nullptr) m_profile.SetProfileName(m_pszProfileName);
  return m_profile.GetProfileInt(lpszSection, lpszEntry, nDefault);
}

std::string CWinApp::GetProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszDefault) {
  if (m_pszProfileName != nullptr) m_profile.SetProfileName(m_pszProfileName);
  return m_profile.GetProfileString(lpszSection, lpszEntry, lpszDefault);
}

BOOL CWinApp::WriteProfileInt(LPCSTR lpszSection, LPCSTR lpszEntry, int nValue) {
  if (m_pszProfileName != nullptr) m_profile.SetProfileName(m_pszProfileName);
  return m_profile.WriteProfileInt(lpszSection, lpszEntry, nValue);
}

BOOL CWinApp::WriteProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszValue) {
  if (m_pszProfileName != nullptr) m_profile.SetProfileName(m_pszProfileName);
  return m_profile.WriteProfileString(lpszSection, lpszEntry, lpszValue);
}

// Limits the count to kMaxRecentFiles and reads the entries in order. Empty ones are skipped, so
// the list has no gaps: with File1 and File3 set, File3 becomes the second file.
void CWinApp::LoadStdProfileSettings(UINT nMaxMRU) {
  m_nMaxMRU = std::min(nMaxMRU, kMaxRecentFiles);
  m_recentFiles.clear();
  for (UINT i = 1; i <= m_nMaxMRU; ++i) {
    char entry[16];
    std::snprintf(entry, sizeof entry, kRecentFileEntry, i);
    std::string path = GetProfileString(kRecentFileSection, entry, "");
    if (!path.empty()) m_recentFiles.push_back(std::move(path));
  }
}

// Writes each slot up to the limit, not just the used ones; a slot past the end of the list gets
// null instead of a path.
void CWinApp::SaveStdProfileSettings() {
  for (UINT i = 1; i <= m_nMaxMRU; ++i) {
    char entry[16];
    std::snprintf(entry, sizeof entry, kRecentFileEntry, i);
    WriteProfileString(kRecentFileSection, entry,
                       i <= m_recentFiles.size() ? m_recentFiles[i - 1].c_str() : nullptr);
  }
}

// Moves the path to the front, drops an earlier copy of it and cuts the list to the limit. With a
// limit of 3, adding d to a, b, c gives d, a, b; adding c instead gives c, a, b.
void CWinApp::AddToRecentFileList(LPCSTR lpszPathName) {
  if (m_nMaxMRU == 0 || lpszPathName == nullptr || *lpszPathName == '\0') return;
  // Copied before the erase, because the argument may point into an entry of the list itself.
  const std::string path(lpszPathName);
  m_recentFiles.erase(std::remove(m_recentFiles.begin(), m_recentFiles.end(), path), m_recentFiles.end());
  m_recentFiles.insert(m_recentFiles.begin(), path);
  if (m_recentFiles.size() > m_nMaxMRU) m_recentFiles.resize(m_nMaxMRU);
}

// Takes ownership: the destructor deletes each entry, so a template must be added once and live on
// the heap.
void CWinApp::AddDocTemplate(CDocTemplate* pTemplate) {
  if (pTemplate != nullptr) m_templates.push_back(pTemplate);
}

// Returns the open document with exactly this path, or lets the first template open the file. A
// null name gives null; a new, empty document comes from OnFileNew, which passes null to the
// template itself.
CDocument* CWinApp::OpenDocumentFile(LPCSTR lpszFileName) {
  if (m_templates.empty() || lpszFileName == nullptr) return nullptr;
  // A document already open is brought forward rather than opened twice.
  for (CDocTemplate* t : m_templates) {
    for (CDocument* doc : t->documents()) {
      if (doc->GetPathName() == lpszFileName) {
        if (!doc->views().empty()) {
          // Only an MDI child frame needs activating; in other frames the document is already the
          // one found and is simply returned.
          if (CFrameWnd* frame = doc->views().front()->GetParentFrame();
              frame != nullptr && frame->IsKindOf(RUNTIME_CLASS(CMDIChildWnd))) {
            static_cast<CMDIChildWnd*>(frame)->MDIActivate();
          }
        }
        return doc;
      }
    }
  }
  return m_templates.front()->OpenDocumentFile(lpszFileName);
}

void CWinApp::OnAppExit() {
  // Posted: the menu or accelerator that sent the command is done with the
  // main window before the window goes.
  if (m_pMainWnd != nullptr) m_pMainWnd->PostMessage(WM_CLOSE);
}

void CWinApp::OnFileNew() {
  if (!m_templates.empty()) m_templates.front()->OpenDocumentFile(nullptr);
}

// Asks for a file name and changes `fileName` only when the dialog ends with OK. With `pTemplate`,
// that template's type alone is offered, besides the entry for all files.
BOOL CWinApp::DoPromptFileName(std::string& fileName, UINT nIDSTitle, DWORD lFlags, BOOL bOpenFileDialog,
                               CDocTemplate* pTemplate) {
  // The filters: each template's type, then every file.
  std::string filter;
  std::string def_ext;
  for (CDocTemplate* t : m_templates) {
    if (pTemplate != nullptr && t != pTemplate) continue;
    std::string name;
    std::string ext;
    if (t->GetDocString(name, CDocTemplate::filterName) && t->GetDocString(ext, CDocTemplate::filterExt)) {
      // Name and pattern are separated by bars: "Text" with ".txt" gives "Text|*.txt|". The entry
      // added after the loop ends the list with a double bar.
      filter += name + "|*" + ext + "|";
      // The first template with both strings supplies the default extension, without its leading
      // dot: ".txt" becomes "txt".
      if (def_ext.empty()) def_ext = ext.rfind('.', 0) == 0 ? ext.substr(1) : ext;
    }
  }
  filter += "All Files (*.*)|*.*||";
  CFileDialog dialog(bOpenFileDialog, def_ext.empty() ? nullptr : def_ext.c_str(), fileName.c_str(),
                     lFlags | OFN_HIDEREADONLY | (bOpenFileDialog ? OFN_FILEMUSTEXIST : OFN_OVERWRITEPROMPT),
                     filter.c_str(), m_pMainWnd);
  char title[256];
  // The dialog keeps only a pointer to the title, so the buffer has to last until DoModal returns.
  if (LoadStringA(nullptr, nIDSTitle, title, sizeof title) > 0) dialog.m_ofn.lpstrTitle = title;
  if (dialog.DoModal() != IDOK) return FALSE;
  fileName = dialog.GetPathName();
  return TRUE;
}

// Stops at the first template that reports FALSE, so the caller can give up closing; the templates
// after it are not asked.
BOOL CWinApp::SaveAllModified() {
  for (CDocTemplate* t : m_templates) {
    if (!t->SaveAllModified()) return FALSE;
  }
  return TRUE;
}

void CWinApp::CloseAllDocuments(BOOL bEndSession) {
  for (CDocTemplate* t : m_templates) t->CloseAllDocuments(bEndSession);
}

// Decodes into local strings first, so a malformed block leaves the previous printer whole.
void CWinApp::SetPrinterDevNames(const std::vector<BYTE>& devnames) {
  std::string driver;
  std::string device;
  std::string port;
  if (!DecodeDevNames(devnames, &driver, &device, &port)) return;
  m_printer.driver = driver;
  m_printer.device = device;
  m_printer.port = port;
  m_hasPrinter = true;
}

// Selects the default printer on first use, then copies the settings out. `defaults` may be null
// to ask only whether there is a printer.
BOOL CWinApp::GetPrinterDeviceDefaults(PrinterDefaults* defaults) {
  if (!m_hasPrinter) UpdatePrinterSelection(FALSE);
  if (!m_hasPrinter) return FALSE;
  if (defaults != nullptr) *defaults = m_printer;
  return TRUE;
}

// Points at the application's own settings, so changes through it last. Unlike
// GetPrinterDeviceDefaults it selects no printer, and gives null until one is set.
PrinterDefaults* CWinApp::LockPrinterDefaults() { return m_hasPrinter ? &m_printer : nullptr; }

// Keeps a printer already chosen unless `bForceDefaults` asks for the default again.
void CWinApp::UpdatePrinterSelection(BOOL bForceDefaults) {
  if (m_hasPrinter && !bForceDefaults) return;
  // The default printer is the PDF printer of the printing layer.
  m_printer = PrinterDefaults{"PDF", "PDF", "FILE:", DMORIENT_PORTRAIT, 1};
  m_hasPrinter = true;
}

// Needs an application object constructed earlier, normally a global one. Returns 1 without that
// object or without a toolkit.
int AfxWinMain(int argc, char** argv) {
  CWinApp* app = AfxGetApp();
  if (app == nullptr) return 1;
  if (StartGui(GuiChoice::kAuto, &argc, argv) == GuiToolkit::kNone) return 1;
  InstallGuiPrompts();
  // A close request from outside (SIGINT, SIGTERM) closes the main window as
  // its close box would: the documents are asked, then the loop ends.
  SetCloseRequestHandler([app] {
    if (app->m_pMainWnd != nullptr) {
      app->m_pMainWnd->SendMessage(WM_CLOSE);
    } else {
      // With no main window there is nothing to close, so the loop is ended directly.
      QuitGuiLoop(0);
    }
  });
  // Comes after StartGui, which receives argc by address and may change it, and before
  // InitInstance, which may parse the arguments.
  app->SetCommandLine(argc, argv);
  int code = 0;
  if (app->InitInstance()) {
    code = app->Run();
  } else {
    // Run is skipped here, so ExitInstance is called directly. A result of 0 becomes 1, so a
    // failed start is not reported as success.
    code = app->ExitInstance();
    if (code == 0) code = 1;
  }
  RemoveGuiPrompts();
  StopGui();
  return code;
}

}  // namespace kro::ui
