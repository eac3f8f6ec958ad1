// The main frame's Formatting bar combos (style, font and size), the bars'
// context menu and the Find and Replace dialog's requests.
#include <cstring>
#include <string>
#include <vector>

#include "core/commands.h"
#include "core/registry.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/menu.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/tool_bar.h"
#include "wordproc/app/commands/context_menus.h"
#include "wordproc/app/shell.h"
#include "wordproc/app/styles.h"

namespace scrivane {

using namespace kro::ui;

namespace {

// The combos' widths in average character widths when their lists are open.
constexpr int kStyleDropChars = 18;
constexpr int kFontDropChars = 32;
// The dropped widths are products with this value: 18 * 7 = 126 pixels for the style list and 32 *
// 7 = 224 for the font list.
constexpr int kAverageChar = 7;
constexpr int kFontTextLimit = 32;
constexpr int kSizeTextLimit = 4;
// The tool bar's notification that a control window was made.
constexpr UINT kControlMade = 257;
// Keys of the combos' edit fields.
constexpr UINT kKeyTab = 0x09;
constexpr UINT kKeyReturn = 0x0D;
constexpr UINT kKeyUp = 0x26;
constexpr UINT kKeyDown = 0x28;
// The font box's entries: as high as the combo font, at least 15 pixels.
constexpr int kFontItemHeight = 18;

template <typename Record>
struct Notification {
  NMHDR header;
  Record record;
};

bool g_printer_fonts = true;

}  // namespace

bool& CMainFrame::use_printer_fonts() { return g_printer_fonts; }

// Sends a combo's request through OnNotify by a direct call and hands back the handler's result.
// The record travels both ways: it is copied in behind the header and copied out again afterwards,
// so a query such as kNotifyGetFormat fills the caller's own variable. The result starts at 0,
// which the querying callers below take as "no answer".
LRESULT CMainFrame::FormatNotify(UINT control, int code, void* record, size_t bytes) {
  // The record follows the header, as the views read it.
  std::vector<unsigned char> buffer(sizeof(NMHDR) + bytes + sizeof(void*));
  auto* header = reinterpret_cast<NMHDR*>(buffer.data());
  header->hwndFrom = combo(control).GetSafeHwnd();
  header->idFrom = control;
  header->code = code;
  if (record && bytes) std::memcpy(header + 1, record, bytes);
  LRESULT result = 0;
  OnNotify(0, reinterpret_cast<LPARAM>(header), &result);
  if (record && bytes) std::memcpy(record, header + 1, bytes);
  return result;
}

// The document pointer itself is the record, so the handler's answer lands in doc. A null return
// tells RefreshStyles that there is nothing to list.
DocRecord* CMainFrame::StyleDocument() {
  DocRecord* doc = nullptr;
  if (FormatNotify(kStyleCombo, kNotifyGetDocument, &doc, sizeof doc) == 0) return nullptr;
  return doc;
}

// Collects the wanted rows first and compares them with the box, so that the repeated idle updates
// rebuild the list just when a name, the count or the current row differs.
void CMainFrame::RefreshStyles() {
  DocRecord* doc = StyleDocument();
  if (!doc) return;
  CComboBox& box = combo(kStyleCombo);
  const int32_t count = StyleCount(doc);
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(count));
  int current = CB_ERR;
  for (int32_t i = 0; i < count; ++i) {
    char text[kStyleRowBytes];
    // The first row reported as current wins; a later one cannot replace it. If none is reported,
    // current stays CB_ERR and the box ends up without a selection.
    if (StyleDisplayName(i, text, doc) && current == CB_ERR) current = i;
    names.emplace_back(text);
  }
  // Nothing changes while the box holds exactly these rows and shows the
  // current one.
  bool same = box.GetCount() == count && box.GetCurSel() == current;
  // The counts were found equal before this loop, so the row numbers exist in both lists; the
  // first mismatch ends it.
  for (int i = 0; same && i < count; ++i) same = box.GetLBText(i) == names[static_cast<size_t>(i)];
  if (same) return;
  box.ResetContent();
  for (const std::string& name : names) box.AddString(name.c_str());
  box.SetCurSel(current);
}

// Clears the list selection and then sets the text by hand, since a size need not be one of the
// list's rows. An invalid size blanks the box but leaves last_size_ alone, so a refused entry can
// still be replaced by the last good one.
void CMainFrame::ShowSize(int32_t twips) {
  CComboBox& box = combo(kSizeCombo);
  box.SetCurSel(CB_ERR);
  if (SizeValid(twips)) {
    last_size_ = twips;
    box.SetWindowText(SizeText(twips).c_str());
  } else {
    box.SetWindowText("");
  }
}

// Asks for the format at the caret and shows it in both boxes. Without an answer they keep what
// they show.
void CMainFrame::RefreshFontAndSize() {
  ViewCharFormat format{};
  format.size = sizeof format;
  if (FormatNotify(kFontCombo, kNotifyGetFormat, &format, sizeof format) == 0) return;
  CComboBox& fonts = combo(kFontCombo);
  // An entry is looked up by face and charset together, so both must be valid in the mask; with
  // just one of them the font box goes blank.
  const uint32_t face_valid = kFormatMaskFace | kFormatMaskCharset;
  if ((format.mask & face_valid) == face_valid) {
    // One byte longer than the record's face and zeroed, so the text is terminated even when the
    // name fills the whole field.
    char face[sizeof format.face + 1] = {};
    std::memcpy(face, format.face, sizeof format.face);
    const int at = FontEntryFind(font_entries_, face, format.charset);
    if (at >= 0) {
      fonts.SetCurSel(at);
    } else {
      fonts.SetCurSel(CB_ERR);
      fonts.SetWindowText(face);
    }
  } else {
    fonts.SetCurSel(CB_ERR);
    fonts.SetWindowText("");
  }
  // The -1 stands for a size that the mask does not vouch for; ShowSize then gets a value meant to
  // blank the box.
  ShowSize((format.mask & kFormatMaskSize) ? format.height : -1);
}

// Follows the state of the Font command for all three combos. A missing command counts as not
// disabled, and while it is disabled the boxes are not refreshed either.
void CMainFrame::UpdateCombo(UINT control, CCmdUI* ui) {
  const CommandDef* font = CommandFindDef("Font");
  const bool disabled = font != nullptr && (font->state & 2) != 0;
  ui->Enable(!disabled && CombosEnabled() ? TRUE : FALSE);
  if (disabled) return;
  CComboBox& box = combo(control);
  CWnd* focus = CWnd::GetFocus();
  // The focus may be on the combo or on its edit field, a child window. In both cases a refresh
  // would overwrite what the user is typing.
  if (focus == &box || (focus != nullptr && focus->GetParent() == &box)) return;
  if (control == kStyleCombo)
    RefreshStyles();
  else
    RefreshFontAndSize();
}

void CMainFrame::DrawFontEntries() {
  // The drawing function looks the entry up at paint time, so it follows font_entries_ when the
  // list is rebuilt; the range check covers a row without an entry.
  combo(kFontCombo)
      .SetOwnerDraw(
          [this](gdi::Dc* dc, const gdi::Rect& rect, int index, bool selected, bool focused) {
            if (index >= 0 && static_cast<size_t>(index) < font_entries_.size())
              FontEntryDraw(dc, rect, font_entries_[static_cast<size_t>(index)], selected, focused);
          },
          kFontItemHeight);
}

void CMainFrame::FillFontList() {
  CComboBox& box = combo(kFontCombo);
  const std::string text = box.GetWindowText();
  // While this is set, OnComboNotify drops the font box's loss of focus, which would otherwise
  // apply a half-built list's text.
  rebuilding_fonts_ = true;
  box.ResetContent();
  TrueTypeFaceList().clear();
  // The printer is the PDF printer: its fonts are the screen's, found on the
  // printer; the screen's TrueType faces are listed all the same.
  const std::vector<FontEnumFace> faces = FontEnumerate();
  std::vector<std::string> true_type;
  // Built without the printer's fonts, for the sake of the TrueType names it collects; the entries
  // shown come from the second call, which follows g_printer_fonts.
  FontListBuild(faces, false, false, &true_type);
  TrueTypeFaceList() = true_type;
  TrueTypeFaceListSort();
  font_entries_ = FontListBuild(faces, g_printer_fonts, false, nullptr);
  // The rows are added in the order of font_entries_, because other methods use a row number
  // directly as an index into it.
  for (const FontEntry& e : font_entries_) box.AddString(e.text.c_str());
  const int at = box.FindStringExact(-1, text.c_str());
  if (at >= 0)
    box.SetCurSel(at);
  else
    box.SetWindowText(text.c_str());
  rebuilding_fonts_ = false;
}

void CMainFrame::ComboMade(UINT control) {
  CComboBox& box = combo(control);
  box.SetKeyHandler(
      [this](CComboBox* b, UINT key, bool alt, bool ctrl) { return OnComboKey(b, key, alt, ctrl); });
  if (control == kStyleCombo) {
    box.SetDroppedWidth(kStyleDropChars * kAverageChar);
    RefreshStyles();
  } else if (control == kFontCombo) {
    box.SetDroppedWidth(kFontDropChars * kAverageChar);
    box.LimitText(kFontTextLimit);
    // The list has to be filled before the refresh, which selects the caret's face by its row.
    FillFontList();
    RefreshFontAndSize();
  } else {
    box.LimitText(kSizeTextLimit);
    RefreshFontAndSize();
  }
}

void CMainFrame::FillSizeList() {
  CComboBox& sizes = combo(kSizeCombo);
  const std::string text = sizes.GetWindowText();
  sizes.ResetContent();
  const int at = combo(kFontCombo).GetCurSel();
  // True when the selected entry is neither a TrueType nor a device font and is not on the
  // printer. With a typed face that has no row, GetCurSel is negative and the result is false.
  const bool raster =
      at >= 0 && static_cast<size_t>(at) < font_entries_.size() &&
      (font_entries_[static_cast<size_t>(at)].item.kind & (kFontTrueType | kFontDevice)) == 0 &&
      (font_entries_[static_cast<size_t>(at)].item.kind & kFontOnPrinter) == 0;
  for (const std::string& size : SizeList(raster, {})) sizes.AddString(size.c_str());
  // The previous size again (the last valid one when the text is not).
  const int32_t twips = SizeFromText(text);
  ShowSize(SizeValid(twips) ? twips : last_size_);
}

// Applies a combo's text when the focus leaves it, not while it is edited. Closing the list merely
// sends kNotifyReturn, as the Return key does.
void CMainFrame::OnComboNotify(UINT control, UINT code) {
  CComboBox& box = combo(control);
  switch (code) {
    case CBN_SETFOCUS:
      if (control != kStyleCombo) FormatNotify(control, kNotifySetFocus, nullptr, 0);
      return;
    case CBN_CLOSEUP:
      FormatNotify(control, kNotifyReturn, nullptr, 0);
      return;
    case CBN_DROPDOWN:
      if (control == kSizeCombo) FillSizeList();
      return;
    case CBN_KILLFOCUS:
      break;
    default:
      return;
  }
  if (control == kFontCombo && rebuilding_fonts_) return;
  FormatNotify(control, kNotifyKillFocus, nullptr, 0);
  const std::string text = box.GetWindowText();
  if (control == kStyleCombo) {
    for (int i = 0; i < box.GetCount(); ++i) {
      // The text must equal a row exactly. The first such row is applied by its number, and a text
      // matching none sends no style.
      if (box.GetLBText(i) != text) continue;
      intptr_t index = i;
      FormatNotify(control, kNotifyApplyStyle, &index, sizeof index);
      return;
    }
  } else if (control == kFontCombo) {
    ViewCharFormat format;
    if (FontChosenFormat(font_entries_, text, &format))
      FormatNotify(control, kNotifySetFormat, &format, sizeof format);
  } else {
    const int32_t twips = SizeFromText(text);
    // A refused size puts the last valid one back: with 12 set, typing "0.5" shows 12 again and
    // sends no format.
    if (!SizeValid(twips)) {
      ShowSize(last_size_);
      return;
    }
    last_size_ = twips;
    ViewCharFormat format{};
    format.size = sizeof format;
    format.mask = kFormatMaskSize;
    format.height = twips;
    FormatNotify(control, kNotifySetFormat, &format, sizeof format);
  }
}

bool CMainFrame::OnComboKey(CComboBox* box, UINT key, bool alt, bool ctrl) {
  const UINT order[] = {kStyleCombo, kFontCombo, kSizeCombo};
  switch (key) {
    case kKeyTab: {
      size_t i = 0;
      while (i < 3 && &combo(order[i]) != box) ++i;
      // Goes round the three boxes: from the size box, index 2, (2 + 1) % 3 = 0 leads back to the
      // style box.
      combo(order[(i + 1) % 3]).SetFocus();
      return true;
    }
    case kKeyReturn:
      FormatNotify(static_cast<UINT>(box->GetDlgCtrlID()), kNotifyReturn, nullptr, 0);
      return true;
    case kKeyUp:
    case kKeyDown:
      // False leaves the key to the box itself, so the arrows still move through a list that is
      // already open.
      if (alt || ctrl || box->GetDroppedState()) return false;
      box->ShowDropDown(TRUE);
      return true;
    default:
      return false;
  }
}

void CMainFrame::OnBarsContextMenu(CWnd* window, int x, int y) {
  UINT bar_id = 0;
  if (window == &status_bar()) bar_id = kStatusBarId;
  for (UINT id : {kStandardBarId, kFormattingBarId, kDrawingBarId})
    if (window != nullptr && window == &bar(id)) bar_id = id;
  // A combo is a window of its own, so a click on it has to be mapped to the bar that holds it.
  for (const UINT control : {kStyleCombo, kFontCombo, kSizeCombo})
    if (window != nullptr && window == &combo(control)) bar_id = kFormattingBarId;
  RecordHelpContext(bar_id);
  // Copied after RecordHelpContext has run, so that What's This? on this menu can later ask for
  // the topic of the bar that was clicked.
  ContextMenuBarsHelp() = help_context();
  ContextMenuLast() = kMenuBars;
  CMenu resource;
  if (!resource.LoadMenu(kMenuBars)) return;
  if (CMenu* popup = resource.GetSubMenu(0))
    popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, x, y, this);
}

void CMainFrame::OnFindReplace(FINDREPLACE* request) {
  if (request == nullptr) return;
  // The document that opened the dialog; none once it has closed.
  DocRecord* doc = TheAppRecord()->dialog_record;
  const DWORD flags = request->Flags;
  if (doc && (flags & (FR_FINDNEXT | FR_REPLACE | FR_REPLACEALL))) {
    // Made on the first request and kept for the following ones until the dialog ends; each
    // request sets the options and texts anew.
    if (!find_data_) find_data_ = new FindData;
    find_data_->match_case = (flags & FR_MATCHCASE) ? 1 : 0;
    find_data_->whole_word = (flags & FR_WHOLEWORD) ? 1 : 0;
    // The dialog flags the downward direction, so a request without FR_DOWN searches backward.
    find_data_->backward = (flags & FR_DOWN) ? 0 : 1;
    FindDataSetText(doc, find_data_, request->lpstrFindWhat, request->lpstrReplaceWith);
    BeginWaitCursor();
    if (flags & FR_FINDNEXT) {
      FindDataFindNext(doc, find_data_);
    } else if (flags & FR_REPLACE) {
      // Replaces the current match and then moves on to the next one, so repeated presses walk
      // through the document.
      FindDataReplace(doc, find_data_);
      FindDataFindNext(doc, find_data_);
    } else {
      FindDataReplaceAll(doc, find_data_);
    }
    EndWaitCursor();
  }
  // Checked apart from the requests above, so the data is released and both pointers are cleared
  // even when the document is gone.
  if (flags & FR_DIALOGTERM) {
    FindDataFree(doc, find_data_);
    find_data_ = nullptr;
    find_dialog_ = nullptr;
  }
}

}  // namespace scrivane
