/*
 * Runs the Mail Merge command and its dialog. MailMergeRun fills the dialog from the document's
 * merge block, and on OK copies the answers back, loads the source, prints and frees the loaded
 * data. Inside the dialog the format list and the separator boxes steer each other: picking a
 * format rewrites the separators, editing a separator turns the format to Custom, and filling_
 * keeps the first from setting off the second.
 */
#include "wordproc/dialogs/merge_data_dialog.h"

#include <cstdio>
#include <cstring>

#include "platform/ui/combo_box.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/window_class.h"
#include "wordproc/dialogs/dialog_blocks.h"
#include "wordproc/dialogs/dialog_services.h"
#include "wordproc/dialogs/merge_fields.h"

namespace scrivane {
namespace {

using kro::ui::CDialogItem;

constexpr int kListOwn = 0, kListOrganiser = 1, kListCsv = 2, kListDif = 3, kListCustom = 4;
constexpr char kDataFilter[] =
    "Tarrow Organiser (*.pln)|*.pln|Text Documents (*.txt)|*.txt|Comma Seperated Values (*.csv)|*.csv|Data "
    "Interchange Format (*.dif)|*.dif|All Files (*.*)|*.*||";
constexpr uint32_t kCatalogueSelectDataFile = 228;

struct SeparatorName {
  char character;
  uint32_t catalogue;
};
// Searched in both directions, by character and by catalogue text, so a character or a text that
// occurred twice would only ever find its first row.
constexpr SeparatorName kSeparatorNames[] = {{'\t', 24}, {'\r', 127}, {',', 128}, {'.', 129}, {'\n', 130}};

// The filter chosen last, for the whole run of the program.
DWORD g_filter_index = 1;

}  // namespace

// kMergeFormatLines has no position of its own in the list and falls to Custom, so format 1
// becomes position 4 and comes back from MergeFormatFromList as 5.
int MergeFormatToList(uint16_t format) {
  switch (format) {
    case kMergeFormatOwn:
      return kListOwn;
    case kMergeFormatCsv:
      return kListCsv;
    case kMergeFormatDif:
      return kListDif;
    case kMergeFormatOrganiser:
      return kListOrganiser;
    default:
      return kListCustom;
  }
}

uint16_t MergeFormatFromList(int index) {
  switch (index) {
    case kListOwn:
      return kMergeFormatOwn;
    case kListOrganiser:
      return kMergeFormatOrganiser;
    case kListCsv:
      return kMergeFormatCsv;
    case kListDif:
      return kMergeFormatDif;
    default:
      return kMergeFormatCustom;
  }
}

// A longer separator, or a character without a name, is shown as it is. strnlen stops at the
// field's 20 bytes should no zero byte end the text.
std::string MergeSeparatorText(const char* separator) {
  if (separator[0] && !separator[1])
    for (const SeparatorName& n : kSeparatorNames)
      if (n.character == separator[0]) return DialogProgramText(n.catalogue);
  return std::string(separator, strnlen(separator, 20));
}

// "Tab" gives the tab character, while "tab" matches no name and is kept as three letters. Text
// without a match is cut to 19 bytes and a zero.
void MergeSeparatorFromText(const std::string& text, char* separator) {
  std::memset(separator, 0, 20);
  for (const SeparatorName& n : kSeparatorNames) {
    if (text == DialogProgramText(n.catalogue)) {
      separator[0] = n.character;
      return;
    }
  }
  std::snprintf(separator, 20, "%s", text.c_str());
}

BEGIN_MESSAGE_MAP(QmMergeDataDialog, QmHelpDialog)
ON_COMMAND(kMergeBrowse, OnBrowse)
ON_CBN_SELCHANGE(kMergeFormat, OnFormat)
ON_CBN_SELCHANGE(kMergeFieldSeparator, OnSeparator)
ON_CBN_EDITCHANGE(kMergeFieldSeparator, OnSeparator)
ON_CBN_SELCHANGE(kMergeRecordSeparator, OnSeparator)
ON_CBN_EDITCHANGE(kMergeRecordSeparator, OnSeparator)
END_MESSAGE_MAP()

void QmMergeDataDialog::DoDataExchange(kro::ui::CDataExchange* pDX) {
  QmHelpDialog::DoDataExchange(pDX);
  using namespace kro::ui;
  // Writing to the separator boxes can raise the same change messages as typing does; without the
  // flag OnSeparator would turn each format just chosen into Custom.
  filling_ = !pDX->m_bSaveAndValidate;
  DDX_Text(pDX, kMergeName, name);
  DDV_MaxChars(pDX, name, kMergeNameChars);
  DDX_Check(pDX, kMergeHeader, header);
  DDX_CBIndex(pDX, kMergeFormat, format);
  DDX_CBString(pDX, kMergeFieldSeparator, field_separator);
  DDV_MaxChars(pDX, field_separator, kMergeSeparatorChars);
  DDX_CBString(pDX, kMergeRecordSeparator, record_separator);
  DDV_MaxChars(pDX, record_separator, kMergeSeparatorChars);
  filling_ = false;
  if (!pDX->m_bSaveAndValidate) EnableForFormat();
}

void QmMergeDataDialog::EnableForFormat() {
  const BOOL on = format != kListOrganiser;
  for (int id : {kMergeName, kMergeBrowse, kMergeHeader, kMergeFieldSeparator, kMergeRecordSeparator})
    if (CDialogItem* item = GetDlgItem(id)) {
      item->EnableWindow(on);
      kro::ui::InvalidateRect(item->GetSafeHwnd(), nullptr, TRUE);
    }
}

// Reads the controls first, so that the final UpdateData(FALSE) writes back what the user has
// typed elsewhere. Custom leaves both separators as they stand.
void QmMergeDataDialog::OnFormat() {
  UpdateData(TRUE);
  switch (format) {
    case kListOwn:
      field_separator = DialogProgramText(24);
      record_separator = DialogProgramText(130);
      break;
    case kListOrganiser:
      field_separator = record_separator = "-";
      break;
    case kListCsv:
      field_separator = DialogProgramText(128);
      record_separator = DialogProgramText(130);
      break;
    case kListDif:
      field_separator.clear();
      record_separator.clear();
      break;
    default:
      break;
  }
  UpdateData(FALSE);
}

void QmMergeDataDialog::OnSeparator() {
  if (filling_) return;
  UpdateData(TRUE);
  format = kListCustom;
  // Moves the list selection alone; a full UpdateData(FALSE) would also rewrite the box the user
  // is typing in.
  if (CDialogItem* list = GetDlgItem(kMergeFormat)) list->SetCurSel(format);
  EnableForFormat();
}

void QmMergeDataDialog::OnBrowse() {
  // Takes in unsaved edits first, because the refill after a choice would overwrite them with the
  // old member values.
  UpdateData(TRUE);
  kro::ui::CFileDialog dialog(TRUE, "txt", name.c_str(),
                              kro::ui::OFN_HIDEREADONLY | kro::ui::OFN_NOCHANGEDIR |
                                  kro::ui::OFN_OVERWRITEPROMPT | kro::win::OFN_LONGNAMES,
                              kDataFilter, this);
  dialog.m_ofn.lpstrTitle = DialogProgramText(kCatalogueSelectDataFile);
  dialog.m_ofn.nFilterIndex = g_filter_index;
  if (dialog.DoModal() != IDOK) return;
  g_filter_index = dialog.m_ofn.nFilterIndex;
  name = dialog.GetPathName();
  UpdateData(FALSE);
}

void MailMergeRun(DocRecord* doc, void (*print)(void* context), void* context) {
  if (!doc || !doc->world) return;
  TimerHold hold(doc);
  QmMergeDataDialog dialog;
  MergeData* block = nullptr;
  if (MergeDataGet(doc->world, &block) != 0) return;
  MergeDataToDialog(block, &dialog, doc);
  if (dialog.DoModal() == IDOK) {
    MergeDataFromDialog(block, &dialog, doc);
    // The state must be set before MergeLoadSource, which loads for the state it finds, and it
    // depends on the format just copied into the block.
    doc->merge_state = block->format == kMergeFormatOrganiser ? kMergeFromOrganiser : kMergeFromFile;
    doc->merge_record = 0;
    doc->merge_substituted = 0;
    if (MergeLoadSource(doc) == 1) {
      if (print) print(context);
      // The data lives only for the length of print(); pointer and length are cleared together so
      // that nothing later reads or frees the released buffer.
      MergeDataBufferFree(doc->merge_data, doc->merge_data_length);
      doc->merge_data = nullptr;
      doc->merge_data_length = 0;
    }
  }
  MergeDataFree(doc->world);
  // A later ordinary print must not run as a merge.
  doc->merge_state = kMergeOff;
}

}  // namespace scrivane
