// The default printer, the print dialogs, the view's print loop and preview.
#include "platform/ui/printing.h"

#include <unistd.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>

#include "platform/ui/document.h"
#include "platform/ui/wx_start.h"
#include "platform/win/codepage.h"
#include "platform/win/prompts.h"

namespace kro::ui {

// Prints a view's document to a PDF file and shows it on screen as a preview. The application's
// printer is a pair of global memory blocks, a device mode and the device names, kept for the
// whole process; the dialogs work on them through the handles in m_pd, and SyncApplication copies
// their contents to the application object. PrintDocument prepares the dialog, opens a job on a
// temporary file, draws page by page and renames the file when it is complete. The preview drives
// the same view callbacks with image contexts, whose pages stay in a shared list that the preview
// window shows as bitmaps.
IMPLEMENT_DYNAMIC(CPrintDialog, CDialog)

const char kPrinterDriver[] = "kropdf";
const char kPrinterName[] = "PDF";
const char kPrinterPort[] = "FILE:";

namespace {

// Shared by the labels that the dialog code does not look up again. The printer line has an id of
// its own because OnInitDialog replaces its text.
constexpr UINT kStatic = 0xFFFF;
// WS_GROUP goes on the first radio button of a group; the ones after it use kRadio and belong to
// the same group.
constexpr DWORD kGroupRadio = 0x9 | WS_GROUP;
constexpr DWORD kRadio = 0x9;
constexpr UINT kPrinterText = 1093;

const char* const kPapers[] = {"Letter", "Legal", "A4", "A5"};
// Runs parallel to kPapers: the combo box's selection indexes this table, so both must keep the
// same order and length.
const short kPaperCodes[] = {DMPAPER_LETTER, DMPAPER_LEGAL, DMPAPER_A4, DMPAPER_A5};

const ResDialogControl kPrintControls[] = {
    {ControlKind::kText, kPrinterText, "Printer: PDF", 0, 0, 0, 0, nullptr, 0},
    {ControlKind::kRadio, kPrintAll, "&All", kGroupRadio, 0, 0, 0, nullptr, 0},
    {ControlKind::kRadio, kPrintSelection, "S&election", kRadio, 0, 0, 0, nullptr, 0},
    {ControlKind::kRadio, kPrintPages, "&Pages", kRadio, 0, 0, 0, nullptr, 0},
    {ControlKind::kText, kStatic, "&From:", 0, 0, 0, 0, nullptr, 0},
    {ControlKind::kEdit, kPrintFrom, "", 0, 5, 0, 0, nullptr, 0},
    {ControlKind::kText, kStatic, "&To:", 0, 0, 0, 0, nullptr, 0},
    {ControlKind::kEdit, kPrintTo, "", 0, 5, 0, 0, nullptr, 0},
    {ControlKind::kText, kStatic, "&Copies:", 0, 0, 0, 0, nullptr, 0},
    {ControlKind::kEdit, kPrintCopies, "", 0, 4, 0, 0, nullptr, 0},
    {ControlKind::kCheck, kPrintCollate, "C&ollate", 0x3, 0, 0, 0, nullptr, 0},
    {ControlKind::kText, kStatic, "Print to &file:", 0, 0, 0, 0, nullptr, 0},
    {ControlKind::kEdit, kPrintFile, "", 0, 1023, 0, 0, nullptr, 0},
    {ControlKind::kDefButton, IDOK, "OK", 0, 0, 0, 0, nullptr, 0},
    {ControlKind::kButton, IDCANCEL, "Cancel", 0, 0, 0, 0, nullptr, 0},
};
const ResDialog kPrintTemplate = {0, "Print",        "MS Sans Serif",          8, 260, 230, 0,
                                  0, kPrintControls, std::size(kPrintControls)};

const ResDialogControl kSetupControls[] = {
    {ControlKind::kText, kPrinterText, "Printer: PDF", 0, 0, 0, 0, nullptr, 0},
    {ControlKind::kCombo, kSetupPaper, "Si&ze:", CBS_DROPDOWNLIST, 0, 0, 0, kPapers, 4},
    {ControlKind::kRadio, kSetupPortrait, "P&ortrait", kGroupRadio, 0, 0, 0, nullptr, 0},
    {ControlKind::kRadio, kSetupLandscape, "L&andscape", kRadio, 0, 0, 0, nullptr, 0},
    {ControlKind::kDefButton, IDOK, "OK", 0, 0, 0, 0, nullptr, 0},
    {ControlKind::kButton, IDCANCEL, "Cancel", 0, 0, 0, 0, nullptr, 0},
};
const ResDialog kSetupTemplate = {0, "Print Setup",  "MS Sans Serif",          8, 220, 110, 0,
                                  0, kSetupControls, std::size(kSetupControls)};

// Owns both blocks. Dialogs receive copies of the handles, so a block may be freed just where its
// replacement is stored here.
struct Printer {
  HGLOBAL dev_mode = nullptr;
  HGLOBAL dev_names = nullptr;
};
// Creates each block on first use. One whose allocation failed is still null and is tried again at
// the next call.
Printer& AppPrinter() {
  static Printer printer;
  if (printer.dev_mode == nullptr) printer.dev_mode = MakeDefaultDevMode();
  if (printer.dev_names == nullptr) {
    printer.dev_names = MakeDevNames(kPrinterDriver, kPrinterName, kPrinterPort, DN_DEFAULTPRN);
  }
  return printer;
}

// The unprintable margins of the setting, printer pixels.
void PrinterOffsets(int* x, int* y) {
  *x = 0;
  *y = 0;
  const char* setting = std::getenv("KRO_PRINTER_OFFSET");
  if (setting == nullptr) return;
  int a = 0;
  int b = 0;
  // Both numbers must be present and lie from 0 to 1999, otherwise the offsets stay 0,0. A setting
  // of "50,40" gives x 50 and y 40, while "50" alone is ignored.
  if (std::sscanf(setting, "%d,%d", &a, &b) == 2 && a >= 0 && b >= 0 && a < 2000 && b < 2000) {
    *x = a;
    *y = b;
  }
}

// Allocated once and not deleted, so the page contexts are not destroyed during static destruction
// at exit; Reset or the next preview empties the list.
std::vector<std::unique_ptr<gdi::Dc>>& PreviewPages() {
  static auto* pages = new std::vector<std::unique_ptr<gdi::Dc>>;
  return *pages;
}

void ShowPrinterError(HWND owner, const std::string& path, const std::string& reason) {
  const std::string text = "The document could not be printed to " + path + ".\n" + reason;
  ::MessageBoxA(owner, text.c_str(), "Print", MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace

// ---- blocks -------------------------------------------------------------------

HGLOBAL MakeDevNames(const std::string& driver, const std::string& device, const std::string& output,
                     WORD flags) {
  if (driver.empty() || device.empty() || output.empty()) return nullptr;
  // Four WORDs of header, then three strings with a terminator each. For "kropdf", "PDF" and
  // "FILE:" that is 8 + 6 + 3 + 5 + 3 = 25 bytes, with the strings at offsets 8, 15 and 19.
  const size_t size = sizeof(WORD) * 4 + driver.size() + device.size() + output.size() + 3;
  // The offsets are 16-bit, so a larger block could not be described by its own header.
  if (size > 0xFFFF) return nullptr;
  HGLOBAL block = GlobalAlloc(GHND, size);
  if (block == nullptr) return nullptr;
  auto* bytes = static_cast<char*>(GlobalLock(block));
  const WORD driver_at = 8;
  const WORD device_at = static_cast<WORD>(driver_at + driver.size() + 1);
  const WORD output_at = static_cast<WORD>(device_at + device.size() + 1);
  const WORD words[4] = {driver_at, device_at, output_at, flags};
  std::memcpy(bytes, words, sizeof words);
  std::memcpy(bytes + driver_at, driver.c_str(), driver.size() + 1);
  std::memcpy(bytes + device_at, device.c_str(), device.size() + 1);
  std::memcpy(bytes + output_at, output.c_str(), output.size() + 1);
  GlobalUnlock(block);
  return block;
}

// Copies the three strings out of a names block and checks every offset against the block's size
// first. The outputs are written together after all three have been read, so a malformed block
// leaves them untouched; a null output pointer skips that string.
bool ReadDevNames(HGLOBAL block, std::string* driver, std::string* device, std::string* output) {
  const size_t size = GlobalSize(block);
  if (block == nullptr || size < 8) return false;
  const auto* bytes = static_cast<const char*>(GlobalLock(block));
  WORD words[4];
  std::memcpy(words, bytes, sizeof words);
  auto text = [&](WORD at, std::string* out) {
    // An offset must lie past the 8-byte header and inside the block, and the search for the
    // terminator stops at the block's end.
    if (at < 8 || at >= size) return false;
    const void* end = std::memchr(bytes + at, '\0', size - at);
    if (end == nullptr) return false;
    *out = std::string(bytes + at, static_cast<const char*>(end));
    return true;
  };
  std::string a;
  std::string b;
  std::string c;
  const bool ok = text(words[0], &a) && text(words[1], &b) && text(words[2], &c);
  GlobalUnlock(block);
  if (ok) {
    if (driver != nullptr) *driver = a;
    if (device != nullptr) *device = b;
    if (output != nullptr) *output = c;
  }
  return ok;
}

// The caller receives the new block and has to keep or free it; null means the allocation failed.
HGLOBAL MakeDefaultDevMode() {
  HGLOBAL block = GlobalAlloc(GHND, sizeof(DEVMODE));
  if (block == nullptr) return nullptr;
  DEVMODE mode;
  std::snprintf(mode.dmDeviceName, CCHDEVICENAME, "%s", kPrinterName);
  std::memcpy(GlobalLock(block), &mode, sizeof mode);
  GlobalUnlock(block);
  return block;
}

// Returns a copy, so changes reach the block just through WriteDevMode. A null or undersized block
// yields a mode with the default printer's name, which spares callers a failure check.
DEVMODE ReadDevMode(HGLOBAL block) {
  DEVMODE mode;
  if (block != nullptr && GlobalSize(block) >= sizeof(DEVMODE)) {
    std::memcpy(&mode, GlobalLock(block), sizeof mode);
    GlobalUnlock(block);
  } else {
    std::snprintf(mode.dmDeviceName, CCHDEVICENAME, "%s", kPrinterName);
  }
  return mode;
}

namespace {
void WriteDevMode(HGLOBAL block, const DEVMODE& mode) {
  // A block smaller than the structure is left alone, since the copy would run past its end.
  if (block == nullptr || GlobalSize(block) < sizeof(DEVMODE)) return;
  std::memcpy(GlobalLock(block), &mode, sizeof mode);
  GlobalUnlock(block);
}
}  // namespace

// Gives the sheet size in printer pixels, rounded to the nearest one. A paper code without a case
// here counts as Letter, 8.5 by 11 inches.
void PaperPixels(const DEVMODE& mode, int* width, int* height) {
  double w = 8.5;  // inches
  double h = 11;
  switch (mode.dmPaperSize) {
    case DMPAPER_LEGAL:
      h = 14;
      break;
    case DMPAPER_A4:
      w = 210 / 25.4;
      h = 297 / 25.4;
      break;
    case DMPAPER_A5:
      w = 148 / 25.4;
      h = 210 / 25.4;
      break;
    default:
      break;
  }
  // The sizes above are upright, so landscape swaps them: A4 goes from about 8.27 by 11.69 inches
  // to 11.69 by 8.27.
  if (mode.dmOrientation == DMORIENT_LANDSCAPE) std::swap(w, h);
  *width = static_cast<int>(w * kPrinterDpi + 0.5);
  *height = static_cast<int>(h * kPrinterDpi + 0.5);
}

// ---- the printer ------------------------------------------------------------------

namespace {
// Tells the application's printer defaults what the blocks now hold.
void SyncApplication(const Printer& printer) {
  CWinApp* app = AfxGetApp();
  PrinterDefaults* defaults = app != nullptr ? app->LockPrinterDefaults() : nullptr;
  if (defaults == nullptr) return;
  const DEVMODE mode = ReadDevMode(printer.dev_mode);
  defaults->orientation = mode.dmOrientation;
  defaults->copies = mode.dmCopies;
  std::string driver;
  std::string device;
  std::string port;
  if (ReadDevNames(printer.dev_names, &driver, &device, &port)) {
    defaults->driver = driver;
    defaults->device = device;
    defaults->port = port;
  }
}
}  // namespace

// Refreshes the process-wide blocks from the application's defaults and lends their handles to the
// dialog. The caller must not free them. The names block is replaced on the way, so a handle
// fetched by an earlier call may be stale and has to be fetched again.
BOOL GetPrinterDeviceDefaults(PRINTDLG* pPrintDlg) {
  if (pPrintDlg == nullptr) return FALSE;
  Printer& printer = AppPrinter();
  if (CWinApp* app = AfxGetApp()) {
    PrinterDefaults defaults;
    if (!app->GetPrinterDeviceDefaults(&defaults)) return FALSE;
    // The old names are freed after the new block exists, so a failed allocation or an empty name
    // leaves the previous printer in place.
    if (HGLOBAL names = MakeDevNames(defaults.driver, defaults.device, defaults.port, DN_DEFAULTPRN)) {
      GlobalFree(printer.dev_names);
      printer.dev_names = names;
    }
    // Reading the mode first keeps fields the application does not supply, such as the paper size.
    // Copies are raised to at least 1.
    DEVMODE mode = ReadDevMode(printer.dev_mode);
    std::snprintf(mode.dmDeviceName, CCHDEVICENAME, "%s", defaults.device.c_str());
    mode.dmOrientation = defaults.orientation;
    mode.dmCopies = std::max<short>(defaults.copies, 1);
    WriteDevMode(printer.dev_mode, mode);
  }
  pPrintDlg->hDevMode = printer.dev_mode;
  pPrintDlg->hDevNames = printer.dev_names;
  return printer.dev_mode != nullptr && printer.dev_names != nullptr;
}

// Takes over the blocks it is given; the caller must not free them afterwards. A null handle keeps
// the present block, and the comparison keeps a block already in use from being freed and then
// stored again.
void SelectPrinter(HGLOBAL hDevNames, HGLOBAL hDevMode) {
  Printer& printer = AppPrinter();
  if (hDevNames != nullptr && hDevNames != printer.dev_names) {
    GlobalFree(printer.dev_names);
    printer.dev_names = hDevNames;
  }
  if (hDevMode != nullptr && hDevMode != printer.dev_mode) {
    GlobalFree(printer.dev_mode);
    printer.dev_mode = hDevMode;
  }
  SyncApplication(printer);
}

// Opens a PDF context that writes beside the target, so an existing file at path stays as it was
// until FinishPrinterDC renames the new one over it. On failure it returns null with the reason in
// error.
std::unique_ptr<PrinterJob> CreatePrinterDC(const DEVMODE& mode, const std::string& path,
                                            std::string* error) {
  int width = 0;
  int height = 0;
  PaperPixels(mode, &width, &height);
  int offset_x = 0;
  int offset_y = 0;
  PrinterOffsets(&offset_x, &offset_y);
  auto job = std::make_unique<PrinterJob>();
  job->path = path;
  // A temporary file beside the target, renamed over it when complete.
  std::string pattern = path + ".XXXXXX";
  // mkstemp replaces the X's with a unique suffix and creates the file, which reserves the name.
  // The descriptor is closed because the PDF context is given the name instead.
  const int fd = mkstemp(pattern.data());
  if (fd < 0) {
    *error = std::strerror(errno);
    return nullptr;
  }
  close(fd);
  job->temporary = pattern;
  job->dc = gdi::Dc::CreatePdf(job->temporary, width, height, kPrinterDpi, offset_x, offset_y);
  if (!job->dc) {
    // mkstemp has already created the file, so it must be removed when no context can be made for
    // it.
    std::remove(job->temporary.c_str());
    *error = "The printer cannot write the file.";
    return nullptr;
  }
  return job;
}

// Consumes the job whatever the outcome. A failed write or rename removes the temporary file and
// sets error; a null job returns false and leaves error unchanged.
bool FinishPrinterDC(std::unique_ptr<PrinterJob> job, std::string* error) {
  if (!job) return false;
  const bool written = job->dc->Finish();
  // The context is released before the rename, so nothing in this job still uses the temporary
  // file when it takes its final name.
  job->dc.reset();
  std::error_code ec;
  if (written) std::filesystem::rename(job->temporary, job->path, ec);
  if (!written || ec) {
    std::remove(job->temporary.c_str());
    *error = !written ? "The file could not be written completely (is the disk full?)." : ec.message();
    return false;
  }
  return true;
}

// Has the same paper size, resolution and offsets as a real job, so measurements agree with it,
// while the output is discarded.
std::unique_ptr<gdi::Dc> CreatePrinterMeasuringDC(const DEVMODE& mode) {
  int width = 0;
  int height = 0;
  PaperPixels(mode, &width, &height);
  int offset_x = 0;
  int offset_y = 0;
  PrinterOffsets(&offset_x, &offset_y);
  return gdi::Dc::CreatePdf("/dev/null", width, height, kPrinterDpi, offset_x, offset_y);
}

// ---- the print dialog -----------------------------------------------------------

CPrintDialog::CPrintDialog(BOOL bPrintSetupOnly, DWORD dwFlags, CWnd* pParentWnd)
    : CDialog(0, pParentWnd), m_setup(bPrintSetupOnly != FALSE) {
  // The dialog comes from the built-in templates, which is why the base class gets resource id 0.
  m_builtin = m_setup ? &kSetupTemplate : &kPrintTemplate;
  m_pd.Flags = dwFlags | (m_setup ? PD_PRINTSETUP : 0);
  m_pd.hwndOwner = pParentWnd != nullptr ? pParentWnd->m_hWnd : nullptr;
}

CPrintDialog::~CPrintDialog() = default;

std::string CPrintDialog::GetDeviceName() const {
  std::string device;
  return ReadDevNames(m_pd.hDevNames, nullptr, &device, nullptr) ? device : std::string(kPrinterName);
}

// Without a chosen page range the whole document counts: the first page is the minimum and the
// last the maximum.
int CPrintDialog::GetFromPage() const { return PrintRange() ? m_pd.nFromPage : m_pd.nMinPage; }
int CPrintDialog::GetToPage() const { return PrintRange() ? m_pd.nToPage : m_pd.nMaxPage; }
int CPrintDialog::GetCopies() const {
  // PD_USEDEVMODECOPIES decides where the count lives. OnOK stores it by the same flag, so the two
  // must stay in step.
  return (m_pd.Flags & PD_USEDEVMODECOPIES) != 0 ? GetDevMode().dmCopies : m_pd.nCopies;
}

void CWinApp::OnFilePrintSetup() {
  CPrintDialog dialog(TRUE, PD_ALLPAGES | PD_USEDEVMODECOPIES | PD_NOPAGENUMS | PD_NOSELECTION, m_pMainWnd);
  // Qualified because CWinApp has a member of the same name that would hide the free function. The
  // dialog's result is not needed, as OnOK writes the settings into the shared block itself.
  kro::ui::GetPrinterDeviceDefaults(&dialog.m_pd);
  dialog.DoModal();
}

int CPrintDialog::DoModal() {
  if (m_pd.hDevMode == nullptr || m_pd.hDevNames == nullptr) GetPrinterDeviceDefaults(&m_pd);
  // The caller wants the default printer's handles alone, so no window opens.
  if ((m_pd.Flags & PD_RETURNDEFAULT) != 0) return IDOK;
  return CDialog::DoModal();
}

BOOL CPrintDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  const DEVMODE mode = GetDevMode();
  SetDlgItemText(kPrinterText, ("Printer: " + GetDeviceName()).c_str());
  if (m_setup) {
    // The position in kPaperCodes is the combo box index. A paper that is not offered selects
    // index 2, A4.
    const auto found = std::find(std::begin(kPaperCodes), std::end(kPaperCodes), mode.dmPaperSize);
    GetDlgItem(kSetupPaper)
        ->SetCurSel(found != std::end(kPaperCodes) ? static_cast<int>(found - std::begin(kPaperCodes)) : 2);
    CheckRadioButton(kSetupPortrait, kSetupLandscape,
                     mode.dmOrientation == DMORIENT_LANDSCAPE ? kSetupLandscape : kSetupPortrait);
    return TRUE;
  }
  // A page range takes precedence when both flags are set.
  const UINT choice = (m_pd.Flags & PD_PAGENUMS) != 0    ? kPrintPages
                      : (m_pd.Flags & PD_SELECTION) != 0 ? kPrintSelection
                                                         : kPrintAll;
  // The call names the first and last id of the group, so the three ids must be consecutive with
  // kPrintAll first and kPrintPages last.
  CheckRadioButton(kPrintAll, kPrintPages, choice);
  GetDlgItem(kPrintSelection)->EnableWindow((m_pd.Flags & PD_NOSELECTION) == 0);
  GetDlgItem(kPrintPages)->EnableWindow((m_pd.Flags & PD_NOPAGENUMS) == 0);
  // Page numbers from the caller are brought into the document's range before they are shown; with
  // pages 1 to 10, a last page of 50 appears as 10.
  const WORD from = std::clamp(m_pd.nFromPage, m_pd.nMinPage, m_pd.nMaxPage);
  const WORD to = std::clamp(m_pd.nToPage, m_pd.nMinPage, m_pd.nMaxPage);
  SetDlgItemText(kPrintFrom, std::to_string(from).c_str());
  SetDlgItemText(kPrintTo, std::to_string(to).c_str());
  const int copies = (m_pd.Flags & PD_USEDEVMODECOPIES) != 0 ? mode.dmCopies : m_pd.nCopies;
  SetDlgItemText(kPrintCopies, std::to_string(std::max(copies, 1)).c_str());
  // Either the dialog flag or, when copies live in the device mode, the mode's own collate field
  // turns the box on.
  CheckDlgButton(kPrintCollate, (m_pd.Flags & PD_COLLATE) != 0 || ((m_pd.Flags & PD_USEDEVMODECOPIES) != 0 &&
                                                                   mode.dmCollate == DMCOLLATE_TRUE));
  SetDlgItemText(kPrintFile, m_strOutput.c_str());
  return TRUE;
}

// Checks all input before changing any state, so a refused value keeps the dialog open with m_pd,
// m_strOutput and the device mode as they were.
void CPrintDialog::OnOK() {
  DEVMODE mode = GetDevMode();
  if (m_setup) {
    const int paper = GetDlgItem(kSetupPaper)->GetCurSel();
    // A negative index means nothing is selected, and the mode then keeps its paper.
    if (paper >= 0) mode.dmPaperSize = kPaperCodes[paper];
    mode.dmOrientation =
        GetCheckedRadioButton(kSetupPortrait, kSetupLandscape) == static_cast<int>(kSetupLandscape)
            ? DMORIENT_LANDSCAPE
            : DMORIENT_PORTRAIT;
    WriteDevMode(m_pd.hDevMode, mode);
    // The application is told just when the dialog edited its own block; a caller's private device
    // mode stays private.
    if (m_pd.hDevMode == AppPrinter().dev_mode) SyncApplication(AppPrinter());
    EndDialog(IDOK);
    return;
  }
  // Numbers first: a page or copy count that is not a number is refused.
  auto number = [this](UINT id, int low, int high, int* value) {
    const std::string text = GetDlgItemText(static_cast<int>(id));
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    // The end pointer must reach the terminator, so "12x" is refused. An empty field needs its own
    // test, because strtol stops at the terminator there too.
    if (text.empty() || *end != '\0' || parsed < low || parsed > high) {
      const std::string message =
          "Please enter a number from " + std::to_string(low) + " to " + std::to_string(high) + ".";
      ::MessageBoxA(m_hWnd, message.c_str(), "Print", MB_OK | MB_ICONEXCLAMATION);
      // The focus goes to the refused field, so the user can correct it at once.
      GotoDlgCtrl(GetDlgItem(static_cast<int>(id)));
      return false;
    }
    *value = static_cast<int>(parsed);
    return true;
  };
  const int choice = GetCheckedRadioButton(kPrintAll, kPrintPages);
  int copies = 1;
  // The upper limit of 9999 also fits the short that holds dmCopies.
  if (!number(kPrintCopies, 1, 9999, &copies)) return;
  int from = m_pd.nMinPage;
  int to = m_pd.nMaxPage;
  if (choice == static_cast<int>(kPrintPages)) {
    // The page fields are read just for a page range, so leftover text in them cannot block
    // printing the whole document.
    if (!number(kPrintFrom, 0, 0xFFFF, &from) || !number(kPrintTo, 0, 0xFFFF, &to)) return;
  }
  std::string output = GetDlgItemText(kPrintFile);
  if (output.empty()) {
    ::MessageBoxA(m_hWnd, "Please enter the name of the file to print to.", "Print",
                  MB_OK | MB_ICONEXCLAMATION);
    GotoDlgCtrl(GetDlgItem(kPrintFile));
    return;
  }
  m_strOutput = output;
  // The old choice is cleared first; otherwise a page range from an earlier run would remain after
  // the user picks All.
  m_pd.Flags &= ~(PD_PAGENUMS | PD_SELECTION | PD_COLLATE);
  if (choice == static_cast<int>(kPrintPages)) m_pd.Flags |= PD_PAGENUMS;
  if (choice == static_cast<int>(kPrintSelection)) m_pd.Flags |= PD_SELECTION;
  // A range beyond the document is clamped to it.
  m_pd.nFromPage =
      static_cast<WORD>(std::clamp(from, static_cast<int>(m_pd.nMinPage), static_cast<int>(m_pd.nMaxPage)));
  m_pd.nToPage =
      static_cast<WORD>(std::clamp(to, static_cast<int>(m_pd.nMinPage), static_cast<int>(m_pd.nMaxPage)));
  const bool collate = IsDlgButtonChecked(kPrintCollate) == BST_CHECKED;
  // The count goes to one place and the other is set to 1, so whoever honours both does not
  // multiply them. Three copies become dmCopies 3 and nCopies 1, or the reverse without the flag.
  if ((m_pd.Flags & PD_USEDEVMODECOPIES) != 0) {
    mode.dmCopies = static_cast<short>(copies);
    mode.dmCollate = collate ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;
    m_pd.nCopies = 1;
  } else {
    mode.dmCopies = 1;
    m_pd.nCopies = static_cast<WORD>(copies);
  }
  if (collate) m_pd.Flags |= PD_COLLATE;
  WriteDevMode(m_pd.hDevMode, mode);
  EndDialog(IDOK);
}

// ---- print information and the loop ------------------------------------------------

CPrintInfo::CPrintInfo()
    : m_pPD(new CPrintDialog(FALSE, PD_ALLPAGES | PD_USEDEVMODECOPIES | PD_NOSELECTION)) {
  // Until the view sets real limits the range is open, from 1 to 65535. A view that leaves it so
  // has to clear m_bContinuePrinting in OnPrepareDC to end the loop.
  SetMinPage(1);
  SetMaxPage(0xFFFF);
}

CPrintInfo::~CPrintInfo() { delete m_pPD; }

UINT CPrintInfo::GetFromPage() const {
  // Clamped again because the view may have changed the limits after the dialog stored its pages.
  return static_cast<UINT>(std::clamp<int>(m_pPD->GetFromPage(), GetMinPage(), GetMaxPage()));
}
UINT CPrintInfo::GetToPage() const {
  return static_cast<UINT>(std::clamp<int>(m_pPD->GetToPage(), GetMinPage(), GetMaxPage()));
}

// Puts the PDF beside the document, so a file notes.txt suggests notes.pdf in the same directory.
// An unsaved document uses its title in the current directory, converted from Windows-1252 to
// UTF-8 for the file system.
std::string DefaultPrintPath(const CDocument* document) {
  std::filesystem::path path;
  if (document != nullptr && !document->GetPathName().empty()) {
    path = document->GetPathName();
  } else {
    const std::string title =
        document != nullptr && !document->GetTitle().empty() ? document->GetTitle() : "Untitled";
    path = std::filesystem::current_path() / win::Cp1252ToUtf8(title);
  }
  path.replace_extension(".pdf");
  return path.string();
}

BOOL CView::OnPreparePrinting(CPrintInfo* pInfo) { return DoPreparePrinting(pInfo); }
void CView::OnBeginPrinting(gdi::Dc*, CPrintInfo*) {}
void CView::OnPrepareDC(gdi::Dc*, CPrintInfo*) {}
void CView::OnPrint(gdi::Dc* pDC, CPrintInfo*) { OnDraw(pDC); }
void CView::OnEndPrinting(gdi::Dc*, CPrintInfo*) {}

// Fills in the output path and the printer, then asks the user unless this is a preview or a
// direct print. FALSE means the dialog was not confirmed, and the callers stop before any
// OnBeginPrinting.
BOOL CView::DoPreparePrinting(CPrintInfo* pInfo) {
  CPrintDialog* dialog = pInfo->m_pPD;
  if (dialog->m_strOutput.empty()) dialog->m_strOutput = DefaultPrintPath(GetDocument());
  if (pInfo->m_bPreview || pInfo->m_bDirect) {
    // No dialog: the application's printer as it stands.
    GetPrinterDeviceDefaults(&dialog->m_pd);
    return TRUE;
  }
  GetPrinterDeviceDefaults(&dialog->m_pd);
  return dialog->DoModal() == IDOK;
}

// Runs one job through the view's callbacks. OnBeginPrinting and OnEndPrinting are called as a
// pair once the job exists, also when the loop stops early. FALSE covers both a cancelled dialog
// and a failure, but just a failure shows a message.
BOOL CView::PrintDocument(BOOL bDirect) {
  CPrintInfo info;
  info.m_bDirect = bDirect;
  if (!OnPreparePrinting(&info)) return FALSE;
  const std::string path = info.m_pPD->m_strOutput;
  std::string error;
  std::unique_ptr<PrinterJob> job = CreatePrinterDC(info.m_pPD->GetDevMode(), path, &error);
  if (!job) {
    ShowPrinterError(m_hWnd, path, error);
    return FALSE;
  }
  gdi::Dc* dc = job->dc.get();
  OnBeginPrinting(dc, &info);
  const UINT from = info.GetFromPage();
  const UINT to = info.GetToPage();
  // A reversed range prints backwards: from 5 to 3 gives step -1 and end 2, so pages 5, 4 and 3
  // are drawn. The loop tests for inequality because it must work in both directions.
  const int step = to < from ? -1 : 1;
  const UINT end = to + step;
  for (info.m_nCurPage = from; info.m_nCurPage != end; info.m_nCurPage += step) {
    OnPrepareDC(dc, &info);
    // OnPrepareDC can end the document here, before anything is drawn, so no empty page is added.
    if (!info.m_bContinuePrinting) break;
    info.m_rectDraw =
        RECT{0, 0, dc->GetDeviceCaps(gdi::DeviceCap::kHorzRes), dc->GetDeviceCaps(gdi::DeviceCap::kVertRes)};
    // The pair undoes what OnPrint changes in the context. OnPrepareDC has run before the save, so
    // its settings are not undone by the restore.
    dc->SaveDC();
    OnPrint(dc, &info);
    dc->RestoreDC(-1);
    dc->EndPage();
  }
  // Must come before FinishPrinterDC, which destroys the context that dc points to.
  OnEndPrinting(dc, &info);
  if (!FinishPrinterDC(std::move(job), &error)) {
    ShowPrinterError(m_hWnd, path, error);
    return FALSE;
  }
  return TRUE;
}

namespace print_preview {
const std::vector<std::unique_ptr<gdi::Dc>>& Pages() { return PreviewPages(); }
void Reset() { PreviewPages().clear(); }

// Page numbers count from 0. With 5 pages and two shown, Next stops at page 3, because 3 + 2 is
// not below 5 and the last two pages are already visible. Print and Close fall to the default and
// stay enabled.
bool Enabled(const State& state, Button button) {
  const int shown = state.two ? 2 : 1;
  switch (button) {
    case Button::kNext:
      return state.page + shown < state.pages;
    case Button::kPrev:
      return state.page > 0;
    case Button::kTwoPage:
      return state.pages > 1 && state.zoom == 0;
    case Button::kZoomIn:
      return state.zoom < 2;
    case Button::kZoomOut:
      return state.zoom > 0;
    default:
      return true;
  }
}

// Applies a button to the state. The check at the top keeps page and zoom in range, so the cases
// below need no limits of their own.
bool Press(State* state, Button button) {
  if (!Enabled(*state, button)) return false;
  switch (button) {
    case Button::kNext:
      ++state->page;
      break;
    case Button::kPrev:
      --state->page;
      break;
    case Button::kTwoPage:
      state->two = !state->two;
      // Moves back so that both places are filled: on page 4 of 5, 4 + 2 exceeds 5 and the page
      // becomes 3. With fewer than two pages it would stop at 0.
      if (state->two && state->page + 2 > state->pages) state->page = std::max(0, state->pages - 2);
      break;
    case Button::kZoomIn:
      ++state->zoom;
      state->two = false;  // a zoomed page stands alone
      break;
    case Button::kZoomOut:
      --state->zoom;
      break;
    default:
      break;
  }
  return true;
}

const char* Caption(const State& state, Button button) {
  switch (button) {
    case Button::kPrint:
      return "&Print...";
    case Button::kNext:
      return "&Next Page";
    case Button::kPrev:
      return "Pre&v Page";
    case Button::kTwoPage:
      return state.two ? "&One Page" : "&Two Page";
    case Button::kZoomIn:
      return "Zoom &In";
    case Button::kZoomOut:
      return "Zoom &Out";
    case Button::kClose:
      return "&Close";
  }
  return "";
}
}  // namespace print_preview

namespace {

// The preview window: the bar of buttons over the page display.
class PreviewWindow : public wxFrame {
 public:
  // Buttons and display are created before Update at the end, which uses both. The child windows
  // belong to this frame, and wx destroys them with it.
  PreviewWindow(wxWindow* parent, HWND view, std::vector<wxBitmap> pages)
      : wxFrame(parent, wxID_ANY, "Print Preview", wxDefaultPosition, wxSize(900, 700)),
        view_(view),
        pages_(std::move(pages)) {
    state_.pages = static_cast<int>(pages_.size());
    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* bar = new wxBoxSizer(wxHORIZONTAL);
    for (int i = 0; i < print_preview::kButtonCount; ++i) {
      const auto which = static_cast<print_preview::Button>(i);
      buttons_[i] = new wxButton(this, wxID_ANY, wxString::FromUTF8(print_preview::Caption(state_, which)));
      buttons_[i]->Bind(wxEVT_BUTTON, [this, which](wxCommandEvent&) { OnButton(which); });
      bar->Add(buttons_[i], 0, wxALL, 4);
    }
    column->Add(bar, 0, wxEXPAND);
    display_ = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL | wxHSCROLL);
    display_->SetBackgroundColour(wxColour(128, 128, 128));
    display_->SetScrollRate(10, 10);
    display_->Bind(wxEVT_PAINT, [this](wxPaintEvent&) { Paint(); });
    display_->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
      // Skip lets the scrolled window do its own size handling as well.
      event.Skip();
      Relayout();
    });
    column->Add(display_, 1, wxEXPAND);
    SetSizer(column);
    // The hook sees keys before the focused button does, so Escape closes the window wherever the
    // focus is.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
      if (event.GetKeyCode() == WXK_ESCAPE) {
        Close();
        return;
      }
      event.Skip();
    });
    Update();
  }

 private:
  // The scale of a page on the display.
  double Scale() const {
    if (pages_.empty()) return 1;
    if (state_.zoom == 1) return 1;
    if (state_.zoom == 2) return 2;
    const wxSize room = display_->GetClientSize();
    const wxSize page = pages_[0].GetSize();
    const int across = state_.two ? 2 : 1;
    const double by_width = (room.x - kGap * (across + 1)) / static_cast<double>(page.x * across);
    const double by_height = (room.y - 2 * kGap) / static_cast<double>(page.y);
    return std::max(0.05, std::min(by_width, by_height));
  }

  void Relayout() {
    if (pages_.empty()) return;
    const double scale = Scale();
    const wxSize page = pages_[0].GetSize();
    const int across = state_.two ? 2 : 1;
    // The gaps around and between the pages belong to the scroll area: one 816 by 1056 page at
    // scale 1 needs 840 by 1080.
    display_->SetVirtualSize(static_cast<int>(page.x * scale * across) + kGap * (across + 1),
                             static_cast<int>(page.y * scale) + 2 * kGap);
    display_->Refresh();
  }

  void Paint() {
    // Created before the test for pages, since wx expects a paint handler to make a paint context
    // even when it draws nothing.
    wxPaintDC dc(display_);
    // Shifts the origin by the scroll position, so the drawing below can use page coordinates.
    display_->DoPrepareDC(dc);
    if (pages_.empty()) return;
    const double scale = Scale();
    const int across = state_.two ? 2 : 1;
    const wxSize room = display_->GetClientSize();
    const wxSize page = pages_[0].GetSize();
    const int width = static_cast<int>(page.x * scale);
    const int height = static_cast<int>(page.y * scale);
    const int total = width * across + kGap * (across - 1);
    // Centres the pages but keeps the left gap when they are wider than the window. Two pages of
    // 400 take 812 pixels, so a room of 900 starts them at 44.
    int x = std::max(kGap, (room.x - total) / 2);
    for (int i = 0; i < across && state_.page + i < state_.pages; ++i) {
      const wxImage image = pages_[static_cast<size_t>(state_.page + i)].ConvertToImage().Scale(
          std::max(1, width), std::max(1, height), wxIMAGE_QUALITY_HIGH);
      dc.SetPen(*wxBLACK_PEN);
      dc.SetBrush(*wxBLACK_BRUSH);
      dc.DrawRectangle(x + 3, kGap + 3, width, height);  // the page's shadow
      dc.DrawBitmap(wxBitmap(image), x, kGap);
      x += width + kGap;
    }
  }

  void OnButton(print_preview::Button which) {
    if (which == print_preview::Button::kClose) {
      Close();
      return;
    }
    if (which == print_preview::Button::kPrint) {
      // The handle is copied before Close so that no member is needed afterwards. FromHandle then
      // looks the view up again, and nothing is sent if it gives null.
      const HWND view = view_;
      Close();
      if (CWnd* wnd = CWnd::FromHandle(view)) wnd->SendMessage(WM_COMMAND, MAKEWPARAM(ID_FILE_PRINT, 0));
      return;
    }
    print_preview::Press(&state_, which);
    Update();
  }

  // Brings captions, enabled states and title in line with state_. It runs after each press, and
  // Layout makes room for a changed caption before the page area is measured.
  void Update() {
    for (int i = 0; i < print_preview::kButtonCount; ++i) {
      const auto which = static_cast<print_preview::Button>(i);
      buttons_[i]->SetLabel(wxString::FromUTF8(print_preview::Caption(state_, which)));
      buttons_[i]->Enable(print_preview::Enabled(state_, which));
    }
    SetTitle(wxString::Format("Print Preview - Page %d", state_.page + 1));
    Layout();
    Relayout();
  }

  static constexpr int kGap = 12;  // pixels around and between the pages
  HWND view_;
  std::vector<wxBitmap> pages_;
  print_preview::State state_;
  wxButton* buttons_[print_preview::kButtonCount] = {};
  wxScrolledWindow* display_ = nullptr;
};

}  // namespace

// Draws every page up front into the shared list, then opens a window on bitmaps of them. The old
// pages are dropped first, so a preview that is not confirmed leaves the list empty.
void CView::OnFilePrintPreview() {
  CPrintInfo info;
  info.m_bPreview = TRUE;
  PreviewPages().clear();
  if (!OnPreparePrinting(&info)) return;
  // The pages at the screen's resolution, on the printer's paper.
  const DEVMODE mode = info.m_pPD->GetDevMode();
  int width = 0;
  int height = 0;
  PaperPixels(mode, &width, &height);
  constexpr int kScreen = 96;
  // OnBeginPrinting needs a context before any page exists, so a 1 by 1 image at the screen's
  // resolution serves for measuring and is handed to OnEndPrinting too.
  std::unique_ptr<gdi::Dc> measure = gdi::Dc::CreateImage(1, 1, kScreen);
  OnBeginPrinting(measure.get(), &info);
  const UINT from = info.GetMinPage();
  const UINT to = info.GetMaxPage();
  for (info.m_nCurPage = from; info.m_nCurPage <= to && info.m_nCurPage >= from; ++info.m_nCurPage) {
    // Converts printer pixels to screen pixels by way of inches: a Letter sheet, 8.5 by 11 inches,
    // becomes 816 by 1056.
    std::unique_ptr<gdi::Dc> page =
        gdi::Dc::CreateImage(width * kScreen / kPrinterDpi, height * kScreen / kPrinterDpi, kScreen);
    if (!page) break;
    OnPrepareDC(page.get(), &info);
    if (!info.m_bContinuePrinting) break;
    info.m_rectDraw = RECT{0, 0, page->GetDeviceCaps(gdi::DeviceCap::kHorzRes),
                           page->GetDeviceCaps(gdi::DeviceCap::kVertRes)};
    // OnPrint may change the current page through info, so the number is kept here and put back
    // after drawing. PrintDocument does not restore it.
    const UINT drawn = info.m_nCurPage;
    page->SaveDC();
    OnPrint(page.get(), &info);
    page->RestoreDC(-1);
    PreviewPages().push_back(std::move(page));
    info.m_nCurPage = drawn;  // the preview shows each page once
  }
  OnEndPrinting(measure.get(), &info);

  // Without wx the drawn pages stay available through print_preview::Pages.
  if (CurrentToolkit() != GuiToolkit::kWx || PreviewPages().empty()) return;
  // The window: the bar over the pages.
  wxWindow* parent = GetWxWindow() != nullptr ? wxGetTopLevelParent(GetWxWindow()) : nullptr;
  std::vector<wxBitmap> pages;
  // The process id keeps two running programs from sharing the file. It is overwritten for each
  // page and removed after the loop.
  const std::string png =
      (std::filesystem::temp_directory_path() / ("kro_preview_" + std::to_string(getpid()) + ".png"))
          .string();
  for (const auto& page : PreviewPages()) {
    // A page that cannot be written or read back is left out, so the window may hold fewer pages
    // than the list.
    if (!page->WritePng(png)) continue;
    wxImage image(png, wxBITMAP_TYPE_PNG);
    if (image.IsOk()) pages.emplace_back(image);
  }
  std::remove(png.c_str());
  if (pages.empty()) return;
  // Not deleted here: a wx frame destroys itself when it is closed.
  auto* frame = new PreviewWindow(parent, m_hWnd, std::move(pages));
  frame->Show();
}

}  // namespace kro::ui
