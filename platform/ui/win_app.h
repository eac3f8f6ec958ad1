// The application object: start and exit, the command line and the first
// document, profile settings, the recent-file list, the document templates and
// the printer defaults. One per process; AfxGetApp returns it.
#ifndef PLATFORM_UI_WIN_APP_H_
#define PLATFORM_UI_WIN_APP_H_

#include <string>
#include <vector>

#include "platform/ui/cmd_target.h"
#include "platform/ui/command_line.h"
#include "platform/win/profile.h"

namespace kro::ui {

class CDocTemplate;
class CDocument;
class CWnd;

// Command ids of the application's standard commands.
constexpr UINT ID_FILE_NEW = 0xE100;
constexpr UINT ID_FILE_OPEN = 0xE101;
constexpr UINT ID_FILE_CLOSE = 0xE102;
constexpr UINT ID_FILE_SAVE = 0xE103;
constexpr UINT ID_FILE_SAVE_AS = 0xE104;
constexpr UINT ID_FILE_PRINT_SETUP = 0xE106;
constexpr UINT ID_FILE_PRINT = 0xE107;
constexpr UINT ID_FILE_PRINT_DIRECT = 0xE108;
constexpr UINT ID_FILE_PRINT_PREVIEW = 0xE109;
constexpr UINT ID_FILE_MRU_FILE1 = 0xE110;
constexpr UINT ID_APP_ABOUT = 0xE140;
constexpr UINT ID_APP_EXIT = 0xE141;
// The largest recent-file list.
constexpr UINT kMaxRecentFiles = 16;

// Printer orientation of the device mode.
constexpr short DMORIENT_PORTRAIT = 1;
constexpr short DMORIENT_LANDSCAPE = 2;

// The printer defaults the application keeps: the printer's names and the
// device mode fields the program sets. No printer until one is named or the
// default is looked up.
struct PrinterDefaults {
  std::string driver;
  std::string device;
  std::string port;
  short orientation = DMORIENT_PORTRAIT;
  short copies = 1;
};

// The DEVNAMES block: offsets (16-bit, little-endian) of the driver, device
// and port texts, a default flag, then the three zero-ended texts.
std::vector<BYTE> EncodeDevNames(const std::string& driver, const std::string& device,
                                 const std::string& port);
// False when the block is too short or an offset points outside it.
bool DecodeDevNames(const std::vector<BYTE>& block, std::string* driver, std::string* device,
                    std::string* port);

class CWinApp : public CCmdTarget {
  DECLARE_DYNAMIC(CWinApp)

 public:
  explicit CWinApp(LPCSTR lpszAppName = nullptr);
  ~CWinApp() override;

  // Start-up, the loop and exit. Run serves the GUI loop until the main
  // window closes (or QuitGuiLoop) and returns ExitInstance's code.
  virtual BOOL InitInstance() { return TRUE; }
  virtual int ExitInstance();
  virtual int Run();
  // Idle work between messages; TRUE asks for more idle calls.
  virtual BOOL OnIdle(LONG lCount);
  // A message before it is dispatched; TRUE when it was consumed.
  virtual BOOL PreTranslateMessage(UINT message, WPARAM wParam, LPARAM lParam);

  // The command line of the process (set by AfxWinMain).
  void SetCommandLine(int argc, const char* const* argv);
  void ParseCommandLine(CCommandLineInfo& rCmdInfo) const;
  // New document, open the file, or open and print it; FALSE when that fails.
  BOOL ProcessShellCommand(CCommandLineInfo& rCmdInfo);

  // Profile settings under HKEY_CURRENT_USER\Software\<key>\<profile name>.
  void SetRegistryKey(LPCSTR lpszRegistryKey);
  UINT GetProfileInt(LPCSTR lpszSection, LPCSTR lpszEntry, int nDefault);
  std::string GetProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszDefault = nullptr);
  BOOL WriteProfileInt(LPCSTR lpszSection, LPCSTR lpszEntry, int nValue);
  BOOL WriteProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszValue);
  win::ProfileSettings& profile() { return m_profile; }

  // Recent files: loads the list of `nMaxMRU` entries from the profile
  // ("Recent File List", "File1"…); the list is saved back by ExitInstance.
  void LoadStdProfileSettings(UINT nMaxMRU = 4);
  void SaveStdProfileSettings();
  virtual void AddToRecentFileList(LPCSTR lpszPathName);
  const std::vector<std::string>& recent_files() const { return m_recentFiles; }

  // Templates and documents.
  void AddDocTemplate(CDocTemplate* pTemplate);  // the application deletes it
  const std::vector<CDocTemplate*>& doc_templates() const { return m_templates; }
  virtual CDocument* OpenDocumentFile(LPCSTR lpszFileName);
  void OnFileNew();
  // The file dialog for Open (`bOpenFileDialog`) or Save As; TRUE on OK with
  // the chosen path in `fileName`: the file dialog with the templates' types.
  virtual BOOL DoPromptFileName(std::string& fileName, UINT nIDSTitle, DWORD lFlags, BOOL bOpenFileDialog,
                                CDocTemplate* pTemplate);
  BOOL SaveAllModified();
  void CloseAllDocuments(BOOL bEndSession);
  // File Exit (ID_APP_EXIT, in the application's message map): the main
  // window is asked to close, as its close box would.
  void OnAppExit();

  // Printer defaults as data: a print-to command line names the printer; the
  // device mode holds orientation and copies.
  void SetPrinterDevNames(const std::vector<BYTE>& devnames);
  // FALSE when there is no printer; else fills `defaults`.
  BOOL GetPrinterDeviceDefaults(PrinterDefaults* defaults);
  PrinterDefaults* LockPrinterDefaults();  // null when there is no printer
  void UpdatePrinterSelection(BOOL bForceDefaults);
  // File Print Setup (ID_FILE_PRINT_SETUP): the printer dialog in setup mode
  // over the application's printer (paper and orientation); OK keeps them.
  void OnFilePrintSetup();

  // Opens the help file for `dwData` by the WinHelp command `nCmd` (the
  // context help of the frame's help commands comes here).
  virtual void WinHelp(ULONG_PTR dwData, UINT nCmd = 1);

  // Kept for the program's start-up order; there is nothing to start here.
  BOOL Enable3dControls() { return TRUE; }

  LPCSTR m_pszAppName = nullptr;
  LPCSTR m_pszProfileName = nullptr;
  LPCSTR m_pszRegistryKey = nullptr;
  // The help file: the program's path with the extension ".hlp" (set with
  // the command line). No help file exists; WinHelp only records it.
  LPCSTR m_pszHelpFilePath = "";
  CWnd* m_pMainWnd = nullptr;
  int m_nCmdShow = 1;  // SW_SHOWNORMAL

 protected:
  std::string m_appName;
  std::string m_profileName;
  std::string m_registryKey;
  std::string m_helpPath;
  win::ProfileSettings m_profile;
  std::vector<std::string> m_args;
  std::vector<std::string> m_recentFiles;
  UINT m_nMaxMRU = 0;
  std::vector<CDocTemplate*> m_templates;
  bool m_hasPrinter = false;
  PrinterDefaults m_printer;

  DECLARE_MESSAGE_MAP()
};

// The application object of the process; null before it is constructed.
CWinApp* AfxGetApp();
// The application's main window; null when none.
CWnd* AfxGetMainWnd();
// Sockets need no start-up here.
inline BOOL AfxSocketInit() { return TRUE; }

// Starts the GUI, runs the application's InitInstance, its loop and its exit;
// returns the exit code (non-zero when InitInstance fails).
int AfxWinMain(int argc, char** argv);

}  // namespace kro::ui

#endif  // PLATFORM_UI_WIN_APP_H_
