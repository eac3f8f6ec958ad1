// The common dialogs: font, find and replace, colour, print and print
// setup. Each is a CDialog on a template of the layer's own (the font dialog
// takes the program's template in its place with CF_ENABLETEMPLATE), so
// tests drive them like any dialog (dialog_script and the User* calls) on
// both toolkits.
#ifndef PLATFORM_UI_COMMON_DIALOGS_H_
#define PLATFORM_UI_COMMON_DIALOGS_H_

#include <string>

#include "platform/gdi/dc.h"
#include "platform/ui/dialog.h"

namespace kro::ui {

// A colour as 0x00BBGGRR.
typedef DWORD COLORREF;
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
  return r | (static_cast<DWORD>(g) << 8) | (static_cast<DWORD>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }

// ---- font -------------------------------------------------------------------

constexpr DWORD CF_SCREENFONTS = 0x00000001;
constexpr DWORD CF_PRINTERFONTS = 0x00000002;
constexpr DWORD CF_SHOWHELP = 0x00000004;
constexpr DWORD CF_ENABLETEMPLATE = 0x00000010;
constexpr DWORD CF_INITTOLOGFONTSTRUCT = 0x00000040;
constexpr DWORD CF_EFFECTS = 0x00000100;
constexpr DWORD CF_APPLY = 0x00000200;
constexpr DWORD CF_NOFACESEL = 0x00080000;
constexpr DWORD CF_NOSTYLESEL = 0x00100000;
constexpr DWORD CF_NOSIZESEL = 0x00200000;

// The font dialog's controls (a program's template uses the same ids).
constexpr UINT kFontFaceBox = 1136;
constexpr UINT kFontStyleBox = 1137;
constexpr UINT kFontSizeBox = 1138;
constexpr UINT kFontColourBox = 1139;
constexpr UINT kFontStrikeout = 1040;
constexpr UINT kFontUnderline = 1041;
constexpr UINT kFontApply = 1026;
constexpr UINT kFontHelp = 1038;

constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;
constexpr size_t LF_FACESIZE = 32;

struct LOGFONT {
  LONG lfHeight = 0;  // negative: the character height in the device's pixels
  LONG lfWidth = 0;
  LONG lfEscapement = 0;
  LONG lfOrientation = 0;
  LONG lfWeight = 0;
  BYTE lfItalic = 0;
  BYTE lfUnderline = 0;
  BYTE lfStrikeOut = 0;
  BYTE lfCharSet = 0;
  char lfFaceName[LF_FACESIZE] = {};
};

struct CHOOSEFONT {
  HWND hwndOwner = nullptr;
  gdi::Dc* hDC = nullptr;  // the printer's context (CF_PRINTERFONTS)
  LOGFONT* lpLogFont = nullptr;
  int iPointSize = 0;  // tenths of a point, out
  DWORD Flags = 0;
  COLORREF rgbColors = 0;
  UINT nTemplateId = 0;  // with CF_ENABLETEMPLATE
};

class CFontDialog : public CDialog {
  DECLARE_DYNAMIC(CFontDialog)

 public:
  CFontDialog(LOGFONT* lplfInitial = nullptr, DWORD dwFlags = CF_EFFECTS | CF_SCREENFONTS,
              gdi::Dc* pdcPrinter = nullptr, CWnd* pParentWnd = nullptr);
  // A program's template in place of the layer's: it must hold the face,
  // style and size boxes; OK, Cancel and the effects are taken when present.
  void SetTemplate(UINT nIDTemplate);

  // IDOK fills m_cf (and its LOGFONT) from the controls.
  int DoModal() override;
  // The font the controls show now.
  void GetCurrentFont(LOGFONT* lplf);
  std::string GetFaceName() const { return m_lf.lfFaceName; }
  int GetSize() const { return m_cf.iPointSize; }  // tenths of a point
  BOOL IsBold() const { return m_lf.lfWeight >= FW_BOLD; }
  BOOL IsItalic() const { return m_lf.lfItalic != 0; }
  BOOL IsUnderline() const { return m_lf.lfUnderline != 0; }
  BOOL IsStrikeOut() const { return m_lf.lfStrikeOut != 0; }
  int GetWeight() const { return m_lf.lfWeight; }
  COLORREF GetColor() const { return m_cf.rgbColors; }
  // The pixels per inch the heights are in (the printer's, else 96).
  int LogPixelsY() const;

  CHOOSEFONT m_cf;
  LOGFONT m_lf;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
};

// ---- find and replace ---------------------------------------------------------

constexpr DWORD FR_DOWN = 0x00000001;
constexpr DWORD FR_WHOLEWORD = 0x00000002;
constexpr DWORD FR_MATCHCASE = 0x00000004;
constexpr DWORD FR_FINDNEXT = 0x00000008;
constexpr DWORD FR_REPLACE = 0x00000010;
constexpr DWORD FR_REPLACEALL = 0x00000020;
constexpr DWORD FR_DIALOGTERM = 0x00000040;
// The message the dialog sends its owner, by name.
constexpr char FINDMSGSTRING[] = "commdlg_FindReplace";

struct FINDREPLACE {
  DWORD lStructSize = 40;
  HWND hwndOwner = nullptr;
  HANDLE hInstance = nullptr;
  DWORD Flags = 0;
  LPSTR lpstrFindWhat = nullptr;
  LPSTR lpstrReplaceWith = nullptr;
  WORD wFindWhatLen = 0;
  WORD wReplaceWithLen = 0;
};

// The find and replace dialog's controls.
constexpr UINT kFindWhat = 1152;
constexpr UINT kReplaceWith = 1153;
constexpr UINT kFindWholeWord = 1040;
constexpr UINT kFindMatchCase = 1041;
constexpr UINT kFindUp = 1056;
constexpr UINT kFindDown = 1057;
constexpr UINT kFindReplace = 1024;
constexpr UINT kFindReplaceAll = 1025;

// Opens the modeless Find or Replace dialog over `lpfr`; each button sends
// "commdlg_FindReplace" to the owner with the record as the long parameter
// and the request in its flags (FR_FINDNEXT, FR_REPLACE, FR_REPLACEALL,
// FR_DIALOGTERM when it closes, with FR_DOWN, FR_WHOLEWORD, FR_MATCHCASE).
// The dialog window's handle; null when the record is unusable.
HWND FindTextA(FINDREPLACE* lpfr);
HWND ReplaceTextA(FINDREPLACE* lpfr);
// The open find dialog of a handle (for tests and the owner's message
// handling); null when it is gone.
CDialog* FindReplaceDialogFromHandle(HWND hWnd);

// ---- colour -------------------------------------------------------------------

struct CHOOSECOLOR {
  HWND hwndOwner = nullptr;
  COLORREF rgbResult = 0;
  COLORREF* lpCustColors = nullptr;
  DWORD Flags = 0;
};
constexpr DWORD CC_RGBINIT = 0x00000001;
constexpr UINT kColourRed = 706;
constexpr UINT kColourGreen = 707;
constexpr UINT kColourBlue = 708;

class CColorDialog : public CDialog {
  DECLARE_DYNAMIC(CColorDialog)

 public:
  explicit CColorDialog(COLORREF clrInit = 0, DWORD dwFlags = 0, CWnd* pParentWnd = nullptr);
  COLORREF GetColor() const { return m_cc.rgbResult; }
  CHOOSECOLOR m_cc;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  void OnOK() override;

 private:
  int m_red = 0;
  int m_green = 0;
  int m_blue = 0;
};

}  // namespace kro::ui

#endif  // PLATFORM_UI_COMMON_DIALOGS_H_
