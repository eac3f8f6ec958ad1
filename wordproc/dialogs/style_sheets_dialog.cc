/*
 * Runs the Style Sheets dialog on top of the style list operations. StyleSheetsFormatDialog gets
 * the block, runs the dialog and frees the block again. A typical handler reads the controls with
 * UpdateData(TRUE), changes the working list, re-reads the result through ShowStyle or Describe
 * and writes it back with UpdateData(FALSE). The main list has "No Style" as row 0, so its index
 * equals the style's position, while the base and following boxes begin with the first style and
 * sit one lower. Edits that take no position act on the style StyleSelect chose last.
 */
#include "wordproc/dialogs/style_sheets_dialog.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/ui/file_dialog.h"
#include "platform/ui/printing.h"
#include "wordproc/doc/style_records.h"
#include "wordproc/dialogs/dialog_blocks.h"
#include "wordproc/dialogs/dialog_services.h"
#include "wordproc/dialogs/font_dialog.h"
#include "wordproc/dialogs/paragraph_data.h"
#include "wordproc/dialogs/paragraph_dialog.h"
#include "wordproc/dialogs/string_list.h"
#include "wordproc/dialogs/tabs_data.h"
#include "wordproc/dialogs/tabs_dialog.h"

namespace scrivane {
namespace {

using kro::ui::CDialogItem;

constexpr int kStateControls[] = {kSheetName,      kSheetAppliesTo, kSheetModify, kSheetBasedOn,
                                  kSheetFollowing, kSheetCopy,      kSheetDelete};
// The import's file filter (string 32978).
constexpr char kImportFilter[] = "Scrivane Documents (*.qmd)|*.qmd|All Files (*.*)|*.*||";

// The filter index the last import left, program-wide.
DWORD& ImportFilterIndex() {
  // Static, so the filter chosen in one import is offered again by the next, even from another
  // dialog object; 0 until an import has been confirmed.
  static DWORD index = 0;
  return index;
}

// Replaces a box's rows with the strings of a list. The reset comes first so that a refill doesn't
// double the rows. A null list, or one whose head is null, leaves the box empty.
void Fill(CDialogItem* item, SList* list) {
  if (!item) return;
  item->ResetContent();
  for (SListNode* n = list && list->head ? SListFirst(list) : nullptr; n; n = SListNext(n))
    item->AddString(reinterpret_cast<StringNode*>(n)->text);
}

}  // namespace

BEGIN_MESSAGE_MAP(QmStyleSheetsDialog, QmHelpDialog)
ON_CONTROL(kro::ui::LBN_SELCHANGE, kSheetList, OnSelectStyle)
ON_COMMAND(kSheetNew, OnNew)
ON_COMMAND(kSheetCopy, OnCopy)
ON_COMMAND(kSheetDelete, OnDelete)
ON_CBN_SELCHANGE(kSheetAppliesTo, OnAppliesTo)
ON_CBN_SELCHANGE(kSheetModify, OnModify)
ON_CBN_SELCHANGE(kSheetFollowing, OnFollowing)
ON_CBN_SELCHANGE(kSheetBasedOn, OnBasedOn)
ON_CONTROL(kEditKillFocus, kSheetName, OnNameKillFocus)
ON_COMMAND(kSheetApply, OnApply)
ON_COMMAND(kSheetImport, OnImport)
END_MESSAGE_MAP()

QmStyleSheetsDialog::QmStyleSheetsDialog(DocRecord* doc, StyleSheetData* block, kro::ui::CWnd* parent)
    : QmHelpDialog(kStyleSheetsTemplate, parent), doc_(doc), block_(block) {}

// Position 0 ("No Style") and -1 (nothing chosen) disable all seven controls. Position 1, the
// first style, leaves Modify, Following and Copy usable, so it can't be renamed, rebased or
// deleted from here. From 2 up everything is enabled.
void QmStyleSheetsDialog::SetControlStates(int position) {
  for (int id : kStateControls) {
    BOOL on = position >= 2;
    if (position == 1) on = id == kSheetModify || id == kSheetFollowing || id == kSheetCopy;
    if (CDialogItem* item = GetDlgItem(id)) item->EnableWindow(on);
  }
}

// The lines are joined into description at once because the next StyleDescribe call reuses their
// buffers. The control shows the text at the next exchange.
void QmStyleSheetsDialog::Describe(int position) {
  const char* lines[4];
  StyleDescribe(World(), block_, position, lines);
  char text[1024];
  std::snprintf(text, sizeof text, "%s\n%s\n%s\n%s", lines[0], lines[1], lines[2], lines[3]);
  description = text;
}

// StyleListFind answers in 1-based positions and the boxes count from 0, so a base at position 2
// becomes index 1. With with_name false the name stays as it is; the first load uses this to keep
// the one StyleSheetsFormatDialog supplied.
void QmStyleSheetsDialog::ShowStyle(int position, bool with_name) {
  char found[kStyleNameMax + 1];
  int16_t base = 1, follow = 1;
  int32_t kind = 0;
  StyleListFind(World(), block_, position, found, &base, &follow, &kind);
  based_on = base - 1;
  following = follow - 1;
  applies_to = kind;
  Describe(position);
  if (with_name) name = found;
  SetControlStates(position);
}

// Called after an operation that changes the names. Emptying the boxes drops their selections, so
// the callers finish with UpdateData(FALSE) to set them again.
void QmStyleSheetsDialog::ReloadLists() {
  Fill(GetDlgItem(kSheetList), block_->all_names);
  Fill(GetDlgItem(kSheetBasedOn), block_->based_on_names);
  Fill(GetDlgItem(kSheetFollowing), block_->following_names);
}

void QmStyleSheetsDialog::DoDataExchange(kro::ui::CDataExchange* pDX) {
  QmHelpDialog::DoDataExchange(pDX);
  using namespace kro::ui;
  // The boxes are filled before the DDX calls below, since an index can be selected only when its
  // row exists. Once loaded is 1 later exchanges skip this; it stays 0 while nothing is selected.
  if (!pDX->m_bSaveAndValidate && !loaded && block_) {
    Fill(GetDlgItem(kSheetList), block_->all_names);
    for (int id : {kSheetDelete, kSheetCopy, kSheetName})
      if (CDialogItem* item = GetDlgItem(id)) item->EnableWindow(FALSE);
    Fill(GetDlgItem(kSheetBasedOn), block_->based_on_names);
    Fill(GetDlgItem(kSheetFollowing), block_->following_names);
    SetControlStates(selected);
    if (selected >= 0) {
      ShowStyle(selected, false);
      loaded = 1;
    }
  }
  DDX_Text(pDX, kSheetName, name);
  DDV_MaxChars(pDX, name, kStyleNameMax);
  DDX_CBIndex(pDX, kSheetAppliesTo, applies_to);
  DDX_CBIndex(pDX, kSheetModify, modify);
  DDX_CBIndex(pDX, kSheetBasedOn, based_on);
  DDX_CBIndex(pDX, kSheetFollowing, following);
  DDX_LBIndex(pDX, kSheetList, selected);
  DDX_Text(pDX, kSheetDescription, description);
}

void QmStyleSheetsDialog::OnSelectStyle() {
  UpdateData(TRUE);
  ShowStyle(selected);
  UpdateData(FALSE);
}

// Shows a style just made by New or Copy. The lists are reloaded first so that its row exists.
// Focus ends on the name, and leaving that field renames the style through OnNameKillFocus.
void QmStyleSheetsDialog::Added(int16_t position) {
  ReloadLists();
  selected = position;
  applies_to = based_on = 0;
  modify = kModifyNone;
  ShowStyle(position);
  for (int id : kStateControls)
    if (CDialogItem* item = GetDlgItem(id)) item->EnableWindow(TRUE);
  UpdateData(FALSE);
  GotoDlgCtrl(GetDlgItem(kSheetName));
}

void QmStyleSheetsDialog::OnNew() {
  int16_t position = 0;
  if (StyleCreate(World(), block_, &position) == 0) Added(position);
}

void QmStyleSheetsDialog::OnCopy() {
  UpdateData(TRUE);
  int16_t position = 0;
  if (selected >= 1 && StyleDuplicate(World(), block_, selected, &position) == 0) Added(position);
}

void QmStyleSheetsDialog::OnDelete() {
  UpdateData(TRUE);
  // Keeps "No Style" at 0 and the first style at 1 from being deleted.
  if (selected < 2) return;
  if (StyleDelete(World(), block_, selected) == 0) {
    ReloadLists();
    char found[kStyleNameMax + 1];
    int16_t base, follow;
    int32_t kind;
    // After a delete the same position holds the style that came next. If the last one went, the
    // lookup fails and the selection steps back: with four styles, deleting 4 selects 3, while
    // deleting 2 stays on 2.
    if (StyleListFind(World(), block_, selected, found, &base, &follow, &kind) != 0) --selected;
  }
  ShowStyle(selected);
  UpdateData(FALSE);
}

void QmStyleSheetsDialog::OnAppliesTo() {
  UpdateData(TRUE);
  // StyleSetAppliesTo takes no position, so StyleSelect has to come first. The description is
  // rebuilt because a character style shows no paragraph lines.
  if (selected >= 1 && StyleSelect(World(), block_, selected) == 0)
    StyleSetAppliesTo(World(), block_, applies_to);
  Describe(selected);
  UpdateData(FALSE);
}

void QmStyleSheetsDialog::OnFollowing() {
  UpdateData(TRUE);
  if (selected >= 1 && StyleSelect(World(), block_, selected) == 0)
    StyleSetFollowing(World(), block_, following + 1);
  UpdateData(FALSE);
}

void QmStyleSheetsDialog::OnBasedOn() {
  UpdateData(TRUE);
  if (selected < 1 || StyleSelect(World(), block_, selected) != 0) return;
  // ShowStyle overwrites based_on, so the choice is kept and put back after it. The style has to
  // be shown afresh because basing it on another copies that style's values into it.
  const int chosen = based_on;
  StyleBaseOn(World(), block_, chosen + 1);
  Fill(GetDlgItem(kSheetList), block_->all_names);
  Fill(GetDlgItem(kSheetFollowing), block_->following_names);
  ShowStyle(selected);
  based_on = chosen;
  for (int id : kStateControls)
    if (CDialogItem* item = GetDlgItem(id)) item->EnableWindow(TRUE);
  UpdateData(FALSE);
}

void QmStyleSheetsDialog::OnNameKillFocus() {
  UpdateData(TRUE);
  if (selected < 1) return;
  // A refused name, such as one already in use, leaves the lists and the typed text as they are.
  if (StyleRename(World(), block_, selected, name.c_str()) == 0) {
    ReloadLists();
    UpdateData(FALSE);
  }
}

void QmStyleSheetsDialog::ModifyFont() {
  DocWorld* world = World();
  FontData* font = nullptr;
  if (FontDataGet(world, &font, kFontModeStyle) != 0) return;
  kro::ui::PRINTDLG printer_blocks;
  kro::ui::GetPrinterDeviceDefaults(&printer_blocks);
  // Declared before the dialog so that it outlives the raw pointer the dialog receives. When it is
  // null, the printer font flag is cleared below.
  std::unique_ptr<gdi::Dc> printer =
      kro::ui::CreatePrinterMeasuringDC(kro::ui::ReadDevMode(printer_blocks.hDevMode));
  QmFontDialog dialog(nullptr, kro::ui::CF_EFFECTS | kro::ui::CF_SCREENFONTS, printer.get(), this);
  dialog.m_cf.Flags |= kFontDialogFlags | kro::ui::CF_INITTOLOGFONTSTRUCT;
  if (!printer) dialog.m_cf.Flags &= ~kro::ui::CF_PRINTERFONTS;
  const FontDialogStart start = FontDialogStartOf(*font, dialog.Ppi());
  dialog.m_lf = start.font;
  dialog.m_cf.Flags |= start.flags;
  FontDialogChoicesOf(*font, &dialog);
  dialog.doc = doc_;
  dialog.block = font;
  dialog.load_state = kFontLoadFirst;
  if (dialog.DoModal() == IDOK) {
    dialog.ApplyChoice(&dialog.m_lf);
    Describe(selected);
  }
  FontDataFree(world, font);
}

void QmStyleSheetsDialog::ModifyParagraph() {
  DocWorld* world = World();
  ParagraphData* para = nullptr;
  if (ParagraphDataGet(world, &para, kParaModeStyle) != 0) return;
  QmParagraphDialog dialog(this);
  dialog.FillControls(para, doc_);
  if (dialog.DoModal() == IDOK) {
    dialog.ReadControls(para, doc_);
    Describe(selected);
  }
  ParagraphDataFree(world, para);
}

void QmStyleSheetsDialog::ModifyTabs() {
  DocWorld* world = World();
  TabsData* tabs = nullptr;
  if (TabsDataGet(world, &tabs, kTabsModeStyle) != 0) return;
  {
    // The dialog is given the tabs block, so this scope destroys it before TabsDataFree.
    QmTabsDialog dialog(world, tabs, this);
    if (dialog.DoModal() == IDOK) {
      dialog.ApplyTabs();
      Describe(selected);
    }
  }
  TabsDataFree(world, tabs);
}

void QmStyleSheetsDialog::OnModify() {
  UpdateData(TRUE);
  // The style-mode Get calls work on the edited style, so StyleSelect must succeed before one of
  // the three dialogs opens.
  if (selected >= 1 && StyleSelect(World(), block_, selected) == 0) {
    if (modify == 0) ModifyFont();
    if (modify == 1) ModifyParagraph();
    if (modify == 2) ModifyTabs();
  }
  modify = kModifyNone;
  UpdateData(FALSE);
}

void QmStyleSheetsDialog::OnApply() {
  UpdateData(TRUE);
  // The commit comes first so that the selection receives the style as edited. A later Cancel
  // doesn't take this commit back.
  StyleSheetDataApply(World());
  StyleApplyToSelection(World(), selected);
}

void QmStyleSheetsDialog::OnOK() {
  StyleSheetDataApply(World());
  QmHelpDialog::OnOK();
}

void QmStyleSheetsDialog::OnImport() {
  if (!doc_) return;
  // A leading byte of 1 is left out of the name offered in the file dialog.
  const char* own = doc_->file_name[0] == 1 ? doc_->file_name + 1 : doc_->file_name;
  kro::ui::CFileDialog dialog(TRUE, "qmd", own,
                              kro::ui::OFN_HIDEREADONLY | kro::ui::OFN_OVERWRITEPROMPT |
                                  kro::ui::OFN_NOCHANGEDIR | kro::win::OFN_LONGNAMES,
                              kImportFilter, this);
  dialog.m_ofn.lpstrTitle = DialogProgramText(kMsgImportTitle);
  dialog.m_ofn.nFilterIndex = ImportFilterIndex();
  if (dialog.DoModal() != IDOK) return;
  ImportFilterIndex() = dialog.m_ofn.nFilterIndex;
  // The import reads the path from the record's file name; the document's
  // own name is put back afterwards so the rest of the program still sees it.
  char saved[sizeof doc_->file_name];
  // The whole array is saved, so a leading byte of 1 comes back too.
  std::memcpy(saved, doc_->file_name, sizeof saved);
  std::snprintf(doc_->file_name, sizeof doc_->file_name, "%s", dialog.GetPathName().c_str());
  StyleImport(World(), block_);
  std::memcpy(doc_->file_name, saved, sizeof saved);
  // Makes the exchange below refill the boxes from the names the import changed.
  loaded = 0;
  UpdateData(FALSE);
}

int32_t StyleSheetsFormatDialog(DocRecord* doc, int32_t number) {
  DocWorld* world = doc ? doc->world : nullptr;
  TimerHold hold(doc);
  StyleSheetData* block = nullptr;
  if (StyleSheetDataGet(world, &block) != 0) return 1;
  {
    // The dialog keeps a pointer to the block, so it must be gone before StyleSheetDataFree.
    QmStyleSheetsDialog dialog(doc, block);
    dialog.name = block->name;
    dialog.selected = block->current;
    if (number > 0) {
      int32_t position = 1;
      // A style's number is not its place in the list, so the position is found by counting: with
      // numbers 1, 7, 3, number 3 opens position 3. Without a match the block's current position
      // stands.
      for (SListNode* n = SListFirst(&doc->working_styles); n; n = SListNext(n), ++position)
        if (reinterpret_cast<StyleEntry*>(n)->number == number) {
          dialog.selected = position;
          if (const char* found = StringListItem(doc, block->all_names, position)) dialog.name = found;
          break;
        }
    }
    dialog.applies_to = block->zero;
    dialog.modify = kModifyNone;
    dialog.based_on = 0;
    dialog.following = -1;
    dialog.argument = number;
    dialog.loaded = 0;
    dialog.DoModal();
  }
  StyleSheetDataFree(world, block);
  return 0;
}

}  // namespace scrivane
