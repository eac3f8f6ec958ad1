// Printing: the default printer (it writes PDF files through cairo), its
// DEVMODE and DEVNAMES blocks, the print and print setup dialogs, the view's
// print loop with CPrintInfo, and print preview.
//
// The printer's paper and orientation come from its DEVMODE, its copies too
// when a program leaves them to it (PD_USEDEVMODECOPIES); the unprintable
// margins come from the setting KRO_PRINTER_OFFSET ("x,y" in printer pixels
// at 600 per inch; 0 by default) and show as PHYSICALOFFSETX/Y of its
// context. The output file is chosen in the print dialog and defaults to the
// document's name with ".pdf" beside it; a direct print (the command line's
// print and print-to) takes the default without asking. A PDF is written to
// a temporary file beside its name and renamed at the end: one that cannot
// be written leaves no file and fails the print with the printer's message.
#ifndef PLATFORM_UI_PRINTING_H_
#define PLATFORM_UI_PRINTING_H_

#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/dc.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/dialog.h"
#include "platform/ui/view.h"
#include "platform/ui/win_app.h"

namespace kro::ui {

// ---- DEVMODE and DEVNAMES -----------------------------------------------------

constexpr DWORD DM_ORIENTATION = 0x00000001;
constexpr DWORD DM_PAPERSIZE = 0x00000002;
constexpr DWORD DM_COPIES = 0x00000100;
constexpr DWORD DM_COLLATE = 0x00008000;
constexpr short DMPAPER_LETTER = 1;
constexpr short DMPAPER_LEGAL = 5;
constexpr short DMPAPER_A4 = 9;
constexpr short DMPAPER_A5 = 11;
constexpr short DMCOLLATE_FALSE = 0;
constexpr short DMCOLLATE_TRUE = 1;
constexpr size_t CCHDEVICENAME = 32;

struct DEVMODE {
  char dmDeviceName[CCHDEVICENAME] = {};
  WORD dmSpecVersion = 0x0401;
  WORD dmDriverVersion = 0;
  WORD dmSize = sizeof(DEVMODE);
  WORD dmDriverExtra = 0;
  DWORD dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_COLLATE;
  short dmOrientation = DMORIENT_PORTRAIT;
  short dmPaperSize = DMPAPER_A4;
  short dmCopies = 1;
  short dmCollate = DMCOLLATE_FALSE;
};

struct DEVNAMES {
  WORD wDriverOffset;
  WORD wDeviceOffset;
  WORD wOutputOffset;
  WORD wDefault;
};
constexpr WORD DN_DEFAULTPRN = 0x0001;

// The default printer's names.
extern const char kPrinterDriver[];
extern const char kPrinterName[];
extern const char kPrinterPort[];

// A movable block holding a DEVNAMES with its three texts; null when one is missing.
HGLOBAL MakeDevNames(const std::string& driver, const std::string& device, const std::string& output,
                     WORD flags = 0);
// The texts of a DEVNAMES block (driver, device, output); false when it is malformed.
bool ReadDevNames(HGLOBAL block, std::string* driver, std::string* device, std::string* output);
// A movable block holding the default printer's DEVMODE.
HGLOBAL MakeDefaultDevMode();
// A copy of the DEVMODE in `block`; the default one when it is null or short.
DEVMODE ReadDevMode(HGLOBAL block);

// The paper of a DEVMODE in printer pixels at 600 per inch (width and height,
// turned for landscape).
void PaperPixels(const DEVMODE& mode, int* width, int* height);
constexpr int kPrinterDpi = 600;

// ---- the print dialog -----------------------------------------------------------

constexpr DWORD PD_ALLPAGES = 0x00000000;
constexpr DWORD PD_SELECTION = 0x00000001;
constexpr DWORD PD_PAGENUMS = 0x00000002;
constexpr DWORD PD_NOSELECTION = 0x00000004;
constexpr DWORD PD_NOPAGENUMS = 0x00000008;
constexpr DWORD PD_COLLATE = 0x00000010;
constexpr DWORD PD_PRINTSETUP = 0x00000040;
constexpr DWORD PD_RETURNDC = 0x00000100;
constexpr DWORD PD_RETURNDEFAULT = 0x00000400;
constexpr DWORD PD_USEDEVMODECOPIES = 0x00040000;

struct PRINTDLG {
  DWORD lStructSize = 66;
  HWND hwndOwner = nullptr;
  HGLOBAL hDevMode = nullptr;
  HGLOBAL hDevNames = nullptr;
  DWORD Flags = 0;
  WORD nFromPage = 1;
  WORD nToPage = 0xFFFF;
  WORD nMinPage = 1;
  WORD nMaxPage = 0xFFFF;
  WORD nCopies = 1;
};

// The print dialog's controls.
constexpr UINT kPrintAll = 1056;
constexpr UINT kPrintSelection = 1057;
constexpr UINT kPrintPages = 1058;
constexpr UINT kPrintFrom = 1152;
constexpr UINT kPrintTo = 1153;
constexpr UINT kPrintCopies = 1154;
constexpr UINT kPrintCollate = 1041;
constexpr UINT kPrintFile = 1155;
constexpr UINT kSetupPaper = 1137;
constexpr UINT kSetupPortrait = 1056;
constexpr UINT kSetupLandscape = 1057;

class CPrintDialog : public CDialog {
  DECLARE_DYNAMIC(CPrintDialog)

 public:
  explicit CPrintDialog(BOOL bPrintSetupOnly,
                        DWORD dwFlags = PD_ALLPAGES | PD_USEDEVMODECOPIES | PD_NOPAGENUMS | PD_NOSELECTION,
                        CWnd* pParentWnd = nullptr);
  ~CPrintDialog() override;

  // IDOK with the choices in m_pd (and its DEVMODE); runs no window with
  // PD_RETURNDEFAULT, which only fills the default printer's blocks.
  int DoModal() override;
  int GetFromPage() const;
  int GetToPage() const;
  int GetCopies() const;
  BOOL PrintCollate() const { return (m_pd.Flags & PD_COLLATE) != 0; }
  BOOL PrintAll() const { return (m_pd.Flags & (PD_PAGENUMS | PD_SELECTION)) == 0; }
  BOOL PrintRange() const { return (m_pd.Flags & PD_PAGENUMS) != 0; }
  BOOL PrintSelection() const { return (m_pd.Flags & PD_SELECTION) != 0; }
  DEVMODE GetDevMode() const { return ReadDevMode(m_pd.hDevMode); }
  std::string GetDeviceName() const;
  // The PDF file the print goes to.
  std::string m_strOutput;

  PRINTDLG m_pd;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  bool m_setup;
  bool m_ownsBlocks = false;
};

// The application's printer as DEVMODE and DEVNAMES blocks (the layer keeps
// them): the names, orientation and copies of the application's printer
// defaults (CWinApp) with the paper chosen in print setup. FALSE when the
// application has no printer.
BOOL GetPrinterDeviceDefaults(PRINTDLG* pPrintDlg);
// Installs the blocks as the application's printer (the layer takes them);
// the application's defaults follow.
void SelectPrinter(HGLOBAL hDevNames, HGLOBAL hDevMode);
// The printer's context writing to the PDF file at `path` (a temporary file
// beside it until FinishPrinterDC); null with `*error` when it cannot be made.
struct PrinterJob {
  std::unique_ptr<gdi::Dc> dc;
  std::string path;
  std::string temporary;
};
std::unique_ptr<PrinterJob> CreatePrinterDC(const DEVMODE& mode, const std::string& path, std::string* error);
// Ends the job: the file is complete under its name, or gone (with `*error`).
bool FinishPrinterDC(std::unique_ptr<PrinterJob> job, std::string* error);
// A printer context to measure with (fonts, metrics): no file is written.
std::unique_ptr<gdi::Dc> CreatePrinterMeasuringDC(const DEVMODE& mode);

// ---- the print loop -----------------------------------------------------------

class CPrintInfo {
 public:
  CPrintInfo();
  ~CPrintInfo();
  CPrintInfo(const CPrintInfo&) = delete;
  CPrintInfo& operator=(const CPrintInfo&) = delete;

  void SetMinPage(UINT nMinPage) { m_pPD->m_pd.nMinPage = static_cast<WORD>(nMinPage); }
  void SetMaxPage(UINT nMaxPage) { m_pPD->m_pd.nMaxPage = static_cast<WORD>(nMaxPage); }
  UINT GetMinPage() const { return m_pPD->m_pd.nMinPage; }
  UINT GetMaxPage() const { return m_pPD->m_pd.nMaxPage; }
  // The range the user chose, clamped to the lowest and highest page.
  UINT GetFromPage() const;
  UINT GetToPage() const;

  CPrintDialog* m_pPD;
  BOOL m_bDirect = FALSE;
  BOOL m_bPreview = FALSE;
  BOOL m_bContinuePrinting = TRUE;
  UINT m_nCurPage = 1;
  RECT m_rectDraw;
  std::string m_strPageDesc;
};

// The last preview's pages, as drawn (for tests and the preview window).
namespace print_preview {
const std::vector<std::unique_ptr<gdi::Dc>>& Pages();
void Reset();

// The preview window's bar, in its order: Print closes the preview and
// prints, Next and Prev Page turn the pages, Two Page shows the next page
// beside the current one (its caption becomes "One Page"), Zoom In and Zoom
// Out step between the whole page, the page at its size and twice its size,
// Close ends the preview.
enum class Button { kPrint, kNext, kPrev, kTwoPage, kZoomIn, kZoomOut, kClose };
inline constexpr int kButtonCount = 7;
// What the window shows, and the buttons' states.
struct State {
  int page = 0;   // 0-based, the left page
  int pages = 0;  // in the preview
  bool two = false;
  int zoom = 0;  // 0 the whole page, 1 its size, 2 twice its size
};
bool Enabled(const State& state, Button button);
// A click on an enabled button; false for a disabled one (nothing changes).
bool Press(State* state, Button button);
// A button's caption in that state.
const char* Caption(const State& state, Button button);
}  // namespace print_preview

// The path a document prints to by default: its file's name with ".pdf"
// (beside it), or its title's in the current folder when it has no file.
std::string DefaultPrintPath(const CDocument* document);

}  // namespace kro::ui

#endif  // PLATFORM_UI_PRINTING_H_
