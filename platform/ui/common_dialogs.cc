// The common dialogs on the layer's own templates.
#include "platform/ui/common_dialogs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "platform/gdi/font_catalog.h"
#include "platform/ui/cmd_target.h"
#include "platform/win/prompts.h"

namespace kro::ui {

// Builds the font, find, replace and colour dialogs from static control tables and moves values
// between the controls and the caller's records. The font and colour dialogs load their controls
// in OnInitDialog, and their OnOK checks the input and stores the result before it ends the
// dialog. Find and replace share one modeless class that works on the caller's own record and
// sends it to the owner with each request. A map from window handle to dialog lets other code
// reach an open find dialog.
IMPLEMENT_DYNAMIC(CFontDialog, CDialog)
IMPLEMENT_DYNAMIC(CColorDialog, CDialog)

namespace {

constexpr UINT kStatic = 0xFFFF;
constexpr DWORD kDropDownList = CBS_DROPDOWNLIST;
constexpr DWORD kAuto3 = BS_AUTO3STATE;
// WS_GROUP on the first radio button starts the group that the next one joins, so the Up button
// has to stay ahead of Down in the table.
constexpr DWORD kGroupRadio = 0x9 | WS_GROUP;
constexpr DWORD kRadio = 0x9;

// The order is a bit code: index bit 1 means italic and bit 2 means bold, so 3 is "Bold Italic".
// OnInitDialog and GetCurrentFont compute with these indexes, so reordering the names would change
// the font chosen.
const char* const kStyles[] = {"Regular", "Italic", "Bold", "Bold Italic"};
const char* const kSizes[] = {"8",  "9",  "10", "11", "12", "14", "16", "18",
                              "20", "22", "24", "26", "28", "36", "48", "72"};
// Runs parallel to kColourValues: the index picked in the colour box is used directly to fetch the
// value, so both tables must keep the same order and length.
const char* const kColours[] = {"Black",  "Maroon", "Green", "Olive",  "Navy", "Purple",  "Teal", "Gray",
                                "Silver", "Red",    "Lime",  "Yellow", "Blue", "Fuchsia", "Aqua", "White"};
const COLORREF kColourValues[] = {RGB(0, 0, 0),       RGB(128, 0, 0),   RGB(0, 128, 0),   RGB(128, 128, 0),
                                  RGB(0, 0, 128),     RGB(128, 0, 128), RGB(0, 128, 128), RGB(128, 128, 128),
                                  RGB(192, 192, 192), RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(255, 255, 0),
                                  RGB(0, 0, 255),     RGB(255, 0, 255), RGB(0, 255, 255), RGB(255, 255, 255)};

const ResDialogControl kFontControls[] = {
    {ControlKind::kCombo, kFontFaceBox, "&Font:", CBS_DROPDOWN, 0, 0, 0, nullptr, 0},
    {ControlKind::kCombo, kFontStyleBox, "Font st&yle:", kDropDownList, 0, 0, 0, kStyles, 4},
    {ControlKind::kCombo, kFontSizeBox, "&Size:", CBS_DROPDOWN, 0, 0, 0, kSizes, 16},
    {ControlKind::kCheck, kFontStrikeout, "Stri&keout", kAuto3, 0, 0, 0, nullptr, 0},
    {ControlKind::kCheck, kFontUnderline, "&Underline", kAuto3, 0, 0, 0, nullptr, 0},
    {ControlKind::kCombo, kFontColourBox, "&Color:", kDropDownList, 0, 0, 0, kColours, 16},
    {ControlKind::kDefButton, IDOK, "OK", 0, 0, 0, 0, nullptr, 0},
    {ControlKind::kButton, IDCANCEL, "Cancel", 0, 0, 0, 0, nullptr, 0},
    {ControlKind::kButton, kFontApply, "&Apply", 0, 0, 0, 0, nullptr, 0},
    {ControlKind::kButton, kFontHelp, "&Help", 0, 0, 0, 0, nullptr, 0},
};
const ResDialog kFontTemplate = {0, "Font",        "MS Sans Serif",         8, 240, 150, 0,
                                 0, kFontControls, std::size(kFontControls)};

const ResDialogControl kFindControls[] = {
    {ControlKind::kText, kStatic, "Fi&nd what:", 0, 0, 0, 0, nullptr, 0},
    {ControlKind::kEdit, kFindWhat, "", 0, 0, 0, 0, nullptr, 0},
    {ControlKind::kCheck, kFindWholeWord, "Match &whole word only", 0x3, 0, 0, 0, nullptr, 0},
    {ControlKind::kCheck, kFindMatchCase, "Match &case", 0x3, 0, 0, 0, nullptr, 0},
    {ControlKind::kRadio, kFindUp, "&Up", kGroupRadio, 0, 0, 0, nullptr, 0},
    {ControlKind::kRadio, kFindDown, "&Down", kRadio, 0, 0, 0, nullptr, 0},
    {ControlKind::kDefButton, IDOK, "&Find Next", 0, 0, 0, 0, nullptr, 0},
    {ControlKind::kButton, IDCANCEL, "Cancel", 0, 0, 0, 0, nullptr, 0},
};
const ResDialog kFindTemplate = {0, "Find",        "MS Sans Serif",         8, 230, 100, 0,
                                 0, kFindControls, std::size(kFindControls)};

const ResDialogControl kReplaceControls[] = {
    {ControlKind::kText, kStatic, "Fi&nd what:", 0, 0, 0, 0, nullptr, 0},
    {ControlKind::kEdit, kFindWhat, "", 0, 0, 0, 0, nullptr, 0},
    {ControlKind::kText, kStatic, "Re&place with:", 0, 0, 0, 0, nullptr, 0},
    {ControlKind::kEdit, kReplaceWith, "", 0, 0, 0, 0, nullptr, 0},
    {ControlKind::kCheck, kFindWholeWord, "Match &whole word only", 0x3, 0, 0, 0, nullptr, 0},
    {ControlKind::kCheck, kFindMatchCase, "Match &case", 0x3, 0, 0, 0, nullptr, 0},
    {ControlKind::kDefButton, IDOK, "&Find Next", 0, 0, 0, 0, nullptr, 0},
    {ControlKind::kButton, kFindReplace, "&Replace", 0, 0, 0, 0, nullptr, 0},
    {ControlKind::kButton, kFindReplaceAll, "Replace &All", 0, 0, 0, 0, nullptr, 0},
    {ControlKind::kButton, IDCANCEL, "Cancel", 0, 0, 0, 0, nullptr, 0},
};
const ResDialog kReplaceTemplate = {
    0, "Replace", "MS Sans Serif", 8, 260, 120, 0, 0, kReplaceControls, std::size(kReplaceControls)};

const ResDialogControl kColourControls[] = {
    {ControlKind::kText, kStatic, "&Red:", 0, 0, 0, 0, nullptr, 0},
    {ControlKind::kEdit, kColourRed, "", 0, 3, 0, 0, nullptr, 0},
    {ControlKind::kText, kStatic, "&Green:", 0, 0, 0, 0, nullptr, 0},
    {ControlKind::kEdit, kColourGreen, "", 0, 3, 0, 0, nullptr, 0},
    {ControlKind::kText, kStatic, "&Blue:", 0, 0, 0, 0, nullptr, 0},
    {ControlKind::kEdit, kColourBlue, "", 0, 3, 0, 0, nullptr, 0},
    {ControlKind::kDefButton, IDOK, "OK", 0, 0, 0, 0, nullptr, 0},
    {ControlKind::kButton, IDCANCEL, "Cancel", 0, 0, 0, 0, nullptr, 0},
};
const ResDialog kColourTemplate = {0, "Color",         "MS Sans Serif",           8, 160, 110, 0,
                                   0, kColourControls, std::size(kColourControls)};

// The screen's pixels per inch for font heights.
constexpr int kScreenDpi = 96;

// Clears the whole field and copies at most 31 bytes, so the name always ends in a zero; a longer
// face name is cut.
void CopyFace(LOGFONT* lf, const std::string& face) {
  std::memset(lf->lfFaceName, 0, LF_FACESIZE);
  std::memcpy(lf->lfFaceName, face.data(), std::min(face.size(), LF_FACESIZE - 1));
}

// The modeless find dialog: it tells its owner about every button.
class FindReplaceDialog : public CDialog {
 public:
  // Keeps the caller's pointer, not a copy, so the record and its text buffers must live as long
  // as the dialog does. The message number comes from a registered name, so an owner that
  // registers the same string gets the same number.
  FindReplaceDialog(FINDREPLACE* record, bool replace) : CDialog(0), record_(record) {
    m_builtin = replace ? &kReplaceTemplate : &kFindTemplate;
    message_ = RegisterWindowMessageA(FINDMSGSTRING);
  }

 protected:
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    // The length is bounded by the buffer size, so a buffer without a terminator is not read past
    // its end.
    auto text = [](LPSTR buffer, WORD size) {
      return buffer != nullptr && size > 0 ? std::string(buffer, strnlen(buffer, size)) : std::string();
    };
    SetDlgItemText(kFindWhat, text(record_->lpstrFindWhat, record_->wFindWhatLen).c_str());
    SetDlgItemText(kReplaceWith, text(record_->lpstrReplaceWith, record_->wReplaceWithLen).c_str());
    // One byte is held back for the terminator: a buffer of 80 takes 79 characters of text.
    if (CDialogItem* what = GetDlgItem(kFindWhat))
      what->LimitText(record_->wFindWhatLen > 0 ? record_->wFindWhatLen - 1 : 0);
    if (CDialogItem* with = GetDlgItem(kReplaceWith)) {
      with->LimitText(record_->wReplaceWithLen > 0 ? record_->wReplaceWithLen - 1 : 0);
    }
    CheckDlgButton(kFindWholeWord, (record_->Flags & FR_WHOLEWORD) != 0);
    CheckDlgButton(kFindMatchCase, (record_->Flags & FR_MATCHCASE) != 0);
    CheckRadioButton(kFindUp, kFindDown, (record_->Flags & FR_DOWN) != 0 ? kFindDown : kFindUp);
    return TRUE;
  }
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    if (HIWORD(wParam) == BN_CLICKED) {
      switch (LOWORD(wParam)) {
        case IDOK:
          Tell(FR_FINDNEXT);
          return TRUE;
        case kFindReplace:
          Tell(FR_REPLACE);
          return TRUE;
        case kFindReplaceAll:
          Tell(FR_REPLACEALL);
          return TRUE;
        // The owner is told first, while the window and record are still in use. DestroyWindow may
        // end in PostNcDestroy, which deletes this object, so no member may be touched after it.
        case IDCANCEL:
          Tell(FR_DIALOGTERM);
          DestroyWindow();
          return TRUE;
        default:
          break;
      }
    }
    return CDialog::OnCommand(wParam, lParam);
  }
  // The dialog owns itself once OpenFind has created it, so it must come from new and callers must
  // not delete it.
  void PostNcDestroy() override { delete this; }

 private:
  // Copies the controls into the record and posts the request to the owner.
  void Tell(DWORD request) {
    // Cuts the text to fit and always writes the terminator; a missing or zero-sized buffer is
    // skipped.
    auto copy = [](const std::string& text, LPSTR buffer, WORD size) {
      if (buffer == nullptr || size == 0) return;
      const size_t n = std::min<size_t>(text.size(), size - 1u);
      std::memcpy(buffer, text.data(), n);
      buffer[n] = '\0';
    };
    copy(GetDlgItemText(kFindWhat), record_->lpstrFindWhat, record_->wFindWhatLen);
    // The Find form has no such control, so the caller's replacement buffer is left as it was.
    if (GetDlgItem(kReplaceWith) != nullptr) {
      copy(GetDlgItemText(kReplaceWith), record_->lpstrReplaceWith, record_->wReplaceWithLen);
    }
    // The options and the previous request are cleared before the new ones go in, so one request
    // bit is set at a time, while the caller's other bits survive. On the Replace form, flags of
    // 0x09 (down, find next) become 0x15 after Replace with only "Match case" ticked: down, match
    // case, replace.
    DWORD flags = record_->Flags & ~(FR_DOWN | FR_WHOLEWORD | FR_MATCHCASE | FR_FINDNEXT | FR_REPLACE |
                                     FR_REPLACEALL | FR_DIALOGTERM);
    if (IsDlgButtonChecked(kFindWholeWord) == BST_CHECKED) flags |= FR_WHOLEWORD;
    if (IsDlgButtonChecked(kFindMatchCase) == BST_CHECKED) flags |= FR_MATCHCASE;
    // The Replace form has no direction: it searches down.
    if (GetDlgItem(kFindUp) == nullptr || IsDlgButtonChecked(kFindDown) == BST_CHECKED) flags |= FR_DOWN;
    record_->Flags = flags | request;
    // Sent, not queued: the owner reads the record while it holds this request.
    kro::ui::SendMessage(record_->hwndOwner, message_, 0, reinterpret_cast<LPARAM>(record_));
  }

  FINDREPLACE* record_;
  UINT message_;
};

// Allocated once and never freed, so the map stays usable even while other static objects are
// being destroyed at exit.
std::unordered_map<HWND, CDialog*>& FindDialogs() {
  static auto* dialogs = new std::unordered_map<HWND, CDialog*>;
  return *dialogs;
}

HWND OpenFind(FINDREPLACE* lpfr, bool replace) {
  // Text is written back into the caller's buffers, so Find needs a search buffer with a size and
  // Replace needs a second one as well. Otherwise no dialog is made.
  if (lpfr == nullptr || lpfr->lpstrFindWhat == nullptr || lpfr->wFindWhatLen == 0) return nullptr;
  if (replace && (lpfr->lpstrReplaceWith == nullptr || lpfr->wReplaceWithLen == 0)) return nullptr;
  auto* dialog = new FindReplaceDialog(lpfr, replace);
  if (!dialog->Create(0, CWnd::FromHandle(lpfr->hwndOwner))) {
    delete dialog;
    return nullptr;
  }
  const HWND handle = dialog->m_hWnd;
  // The entry is not removed when the dialog closes; FindReplaceDialogFromHandle drops it at the
  // next lookup, and a new dialog that gets the same handle overwrites it.
  FindDialogs()[handle] = dialog;
  return handle;
}

}  // namespace

// ---- font -------------------------------------------------------------------

CFontDialog::CFontDialog(LOGFONT* lplfInitial, DWORD dwFlags, gdi::Dc* pdcPrinter, CWnd* pParentWnd)
    : CDialog(0, pParentWnd) {
  m_builtin = &kFontTemplate;
  m_cf.Flags = dwFlags;
  m_cf.hDC = pdcPrinter;
  m_cf.hwndOwner = pParentWnd != nullptr ? pParentWnd->m_hWnd : nullptr;
  if (lplfInitial != nullptr) {
    // The font is copied, so the caller's LOGFONT is not written to; the result is read from m_lf,
    // which lpLogFont points to. The added flag makes OnInitDialog show these values instead of
    // blank boxes.
    m_lf = *lplfInitial;
    m_cf.Flags |= CF_INITTOLOGFONTSTRUCT;
  }
  m_cf.lpLogFont = &m_lf;
}

// Only records the id; the template is looked up in DoModal.
void CFontDialog::SetTemplate(UINT nIDTemplate) {
  m_cf.Flags |= CF_ENABLETEMPLATE;
  m_cf.nTemplateId = nIDTemplate;
}

int CFontDialog::LogPixelsY() const {
  // Needs both the flag and a context. OnInitDialog and GetCurrentFont both convert with this
  // value, so a height shown as points turns back into the same units.
  if ((m_cf.Flags & CF_PRINTERFONTS) != 0 && m_cf.hDC != nullptr) {
    return m_cf.hDC->GetDeviceCaps(gdi::DeviceCap::kLogPixelsY);
  }
  return kScreenDpi;
}

// Chooses the template anew on each run. An id that finds no template gives -1 before any dialog
// is opened.
int CFontDialog::DoModal() {
  if ((m_cf.Flags & CF_ENABLETEMPLATE) != 0) {
    m_builtin = FindDialogResource(m_cf.nTemplateId);
    if (m_builtin == nullptr) return -1;
  } else {
    m_builtin = &kFontTemplate;
  }
  return CDialog::DoModal();
}

BOOL CFontDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  // The three lists are filled only when empty, so items from a program's template are kept. Its
  // style list must still follow the order of kStyles, because the styles are read by index.
  if (CDialogItem* faces = GetDlgItem(kFontFaceBox); faces != nullptr && faces->GetCount() == 0) {
    for (const std::string& face : gdi::FontCatalog::Get().Families()) faces->AddString(face.c_str());
  }
  if (CDialogItem* styles = GetDlgItem(kFontStyleBox); styles != nullptr && styles->GetCount() == 0) {
    for (const char* style : kStyles) styles->AddString(style);
  }
  if (CDialogItem* sizes = GetDlgItem(kFontSizeBox); sizes != nullptr && sizes->GetCount() == 0) {
    for (const char* size : kSizes) sizes->AddString(size);
  }
  const bool init = (m_cf.Flags & CF_INITTOLOGFONTSTRUCT) != 0;
  if (CDialogItem* faces = GetDlgItem(kFontFaceBox)) {
    faces->SetWindowText(init && (m_cf.Flags & CF_NOFACESEL) == 0 ? m_lf.lfFaceName : "");
  }
  if (CDialogItem* sizes = GetDlgItem(kFontSizeBox)) {
    std::string size;
    // Height becomes points, rounded to a tenth, and its sign is ignored. At 96 pixels per inch,
    // -16 shows as "12", and -13 is 9.75 points and shows as "9.8". A height of 0 leaves the box
    // blank.
    if (init && (m_cf.Flags & CF_NOSIZESEL) == 0 && m_lf.lfHeight != 0) {
      const double points = std::abs(static_cast<double>(m_lf.lfHeight)) * 72.0 / LogPixelsY();
      char text[16];
      std::snprintf(text, sizeof text, "%g", std::round(points * 10) / 10);
      size = text;
    }
    sizes->SetWindowText(size.c_str());
  }
  if (CDialogItem* styles = GetDlgItem(kFontStyleBox)) {
    if (init && (m_cf.Flags & CF_NOSTYLESEL) == 0) {
      // Adds 1 for italic and 2 for bold to get the index in kStyles; weight 700 with italic gives
      // 3. Weights below 700 count as regular.
      styles->SetCurSel((m_lf.lfItalic != 0 ? 1 : 0) + (m_lf.lfWeight >= FW_BOLD ? 2 : 0));
    } else {
      // No selection means an undecided style, which GetCurrentFont takes as a reason to leave
      // weight and italic alone.
      styles->SetCurSel(LB_ERR);
    }
  }
  const bool effects = (m_cf.Flags & CF_EFFECTS) != 0;
  for (UINT id : {kFontStrikeout, kFontUnderline, kFontColourBox}) {
    if (CDialogItem* item = GetDlgItem(static_cast<int>(id)))
      item->ShowWindow(effects ? SW_SHOWNORMAL : SW_HIDE);
  }
  if (effects) {
    CheckDlgButton(kFontStrikeout, m_lf.lfStrikeOut != 0);
    CheckDlgButton(kFontUnderline, m_lf.lfUnderline != 0);
    if (CDialogItem* colours = GetDlgItem(kFontColourBox)) {
      // The position in the value table is also the item's index. A colour that is not among the
      // sixteen selects the first item, Black.
      const auto found = std::find(std::begin(kColourValues), std::end(kColourValues), m_cf.rgbColors);
      colours->SetCurSel(
          found != std::end(kColourValues) ? static_cast<int>(found - std::begin(kColourValues)) : 0);
    }
  }
  if (CDialogItem* apply = GetDlgItem(kFontApply))
    apply->ShowWindow((m_cf.Flags & CF_APPLY) != 0 ? SW_SHOWNORMAL : SW_HIDE);
  if (CDialogItem* help = GetDlgItem(kFontHelp))
    help->ShowWindow((m_cf.Flags & CF_SHOWHELP) != 0 ? SW_SHOWNORMAL : SW_HIDE);
  return TRUE;
}

// Starts from m_lf so that fields without a control, such as the width, escapement and character
// set, pass through unchanged. It validates nothing and can be called while the user is still
// editing.
void CFontDialog::GetCurrentFont(LOGFONT* lplf) {
  if (lplf == nullptr) return;
  LOGFONT lf = m_lf;
  CopyFace(&lf, GetDlgItemText(kFontFaceBox));
  const std::string size = GetDlgItemText(kFontSizeBox);
  const double points = std::atof(size.c_str());
  // Inverse of the conversion in OnInitDialog, negative because it is a character height: 12
  // points at 96 pixels per inch gives -16, and 9.8 gives 13.07, rounded to -13. Blank or
  // non-numeric text gives 0.
  lf.lfHeight = points > 0 ? -static_cast<LONG>(std::lround(points * LogPixelsY() / 72.0)) : 0;
  if (CDialogItem* styles = GetDlgItem(kFontStyleBox); styles != nullptr && styles->GetCurSel() >= 0) {
    const int style = styles->GetCurSel();
    lf.lfItalic = (style & 1) != 0;
    lf.lfWeight = (style & 2) != 0 ? FW_BOLD : FW_NORMAL;
  }
  if (GetDlgItem(kFontStrikeout) != nullptr)
    lf.lfStrikeOut = IsDlgButtonChecked(kFontStrikeout) == BST_CHECKED;
  if (GetDlgItem(kFontUnderline) != nullptr)
    lf.lfUnderline = IsDlgButtonChecked(kFontUnderline) == BST_CHECKED;
  *lplf = lf;
}

// The size is checked before anything is stored, so a refused entry leaves the dialog open and
// m_lf and m_cf unchanged.
void CFontDialog::OnOK() {
  const std::string size = GetDlgItemText(kFontSizeBox);
  if (!size.empty()) {
    char* end = nullptr;
    const double points = std::strtod(size.c_str(), &end);
    // The whole text must be a number, so "12pt" is refused along with values outside the range. A
    // blank box skips this check and means that no size was chosen.
    if (end == size.c_str() || *end != '\0' || points < 1 || points > 1638) {
      ::MessageBoxA(m_hWnd, "Size must be a number between 1 and 1638.", "Font", MB_OK | MB_ICONINFORMATION);
      GotoDlgCtrl(GetDlgItem(kFontSizeBox));
      return;
    }
  }
  if (!UpdateData(TRUE)) return;
  GetCurrentFont(&m_lf);
  // Sets or clears each bit, because m_cf may still hold the bit from before: a face left open at
  // the start and then filled in must lose CF_NOFACESEL.
  auto flag = [this](DWORD bit, bool on) { m_cf.Flags = on ? (m_cf.Flags | bit) : (m_cf.Flags & ~bit); };
  flag(CF_NOFACESEL, m_lf.lfFaceName[0] == '\0');
  flag(CF_NOSIZESEL, size.empty());
  CDialogItem* styles = GetDlgItem(kFontStyleBox);
  flag(CF_NOSTYLESEL, styles != nullptr && styles->GetCurSel() < 0);
  // Stored in tenths of a point, so "10.5" becomes 105; a blank size gives 0.
  m_cf.iPointSize = size.empty() ? 0 : static_cast<int>(std::lround(std::strtod(size.c_str(), nullptr) * 10));
  // With nothing selected the previous colour stays; otherwise the index goes straight into the
  // value table.
  if (CDialogItem* colours = GetDlgItem(kFontColourBox); colours != nullptr && colours->GetCurSel() >= 0) {
    m_cf.rgbColors = kColourValues[colours->GetCurSel()];
  }
  EndDialog(IDOK);
}

// ---- find and replace ---------------------------------------------------------

HWND FindTextA(FINDREPLACE* lpfr) { return OpenFind(lpfr, false); }
HWND ReplaceTextA(FINDREPLACE* lpfr) { return OpenFind(lpfr, true); }

// A handle that no longer maps to a window means the dialog has gone, so its stored pointer must
// not be used; the entry is erased and null returned. Null also comes back for handles that
// OpenFind never recorded.
CDialog* FindReplaceDialogFromHandle(HWND hWnd) {
  auto found = FindDialogs().find(hWnd);
  if (found == FindDialogs().end()) return nullptr;
  if (CWnd::FromHandle(hWnd) == nullptr) {  // closed since
    FindDialogs().erase(found);
    return nullptr;
  }
  return found->second;
}

// ---- colour -------------------------------------------------------------------

CColorDialog::CColorDialog(COLORREF clrInit, DWORD dwFlags, CWnd* pParentWnd) : CDialog(0, pParentWnd) {
  m_builtin = &kColourTemplate;
  m_cc.rgbResult = clrInit;
  // Black as the initial colour does not set CC_RGBINIT, which makes no difference to the display
  // because OnInitDialog starts from 0 without the flag.
  m_cc.Flags = dwFlags | (clrInit != 0 ? CC_RGBINIT : 0);
  m_cc.hwndOwner = pParentWnd != nullptr ? pParentWnd->m_hWnd : nullptr;
}

// The members are split out before the base call, because that call loads the edit boxes from them
// through DoDataExchange. Reversing the order would show the old values.
BOOL CColorDialog::OnInitDialog() {
  const COLORREF start = (m_cc.Flags & CC_RGBINIT) != 0 ? m_cc.rgbResult : 0;
  m_red = GetRValue(start);
  m_green = GetGValue(start);
  m_blue = GetBValue(start);
  return CDialog::OnInitDialog();
}

// Runs in both directions, to fill the boxes and to read them. Each range check directly follows
// the exchange of its own field, since a failed check refers to the control exchanged last.
void CColorDialog::DoDataExchange(CDataExchange* pDX) {
  DDX_Text(pDX, kColourRed, m_red);
  DDV_MinMaxInt(pDX, m_red, 0, 255);
  DDX_Text(pDX, kColourGreen, m_green);
  DDV_MinMaxInt(pDX, m_green, 0, 255);
  DDX_Text(pDX, kColourBlue, m_blue);
  DDV_MinMaxInt(pDX, m_blue, 0, 255);
}

// A value outside 0 to 255 makes UpdateData fail, which keeps the dialog open and rgbResult as it
// was. After it succeeds, the casts to BYTE lose nothing: 255, 128, 0 is stored as 0x000080FF.
void CColorDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  m_cc.rgbResult = RGB(static_cast<BYTE>(m_red), static_cast<BYTE>(m_green), static_cast<BYTE>(m_blue));
  EndDialog(IDOK);
}

}  // namespace kro::ui
