/*
 * Fills the New dialog's list from the template files on disk and keeps the path of each entry
 * beside the shown names. The first load reads the folder; from then on list index and path index
 * match, with index 0 reserved for Normal. Saving stores the chosen index, which ChosenPath turns
 * into a path without looking at the disk again.
 */
#include "wordproc/dialogs/new_dialog.h"

#include <strings.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/win/codepage.h"
#include "wordproc/dialogs/dialog_services.h"

namespace scrivane {
namespace {

constexpr uint32_t kNormalMessage = 70;
constexpr char kTemplatesFolder[] = "Templates";
constexpr char kTemplateEnding[] = ".qmd";

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// A file name without its last four characters (the extension) when it is
// longer than four.
std::string WithoutExtension(const std::string& name) {
  // A file named just ".qmd" keeps its name, so its entry is not blank.
  return name.size() > 4 ? name.substr(0, name.size() - 4) : name;
}

}  // namespace

std::vector<std::string> NewTemplateFiles(const std::string& program_folder) {
  const std::string folder = Join(program_folder, kTemplatesFolder);
  std::vector<std::string> files;
  std::error_code error;
  // With the error code a missing folder gives an empty result instead of an exception, and an
  // error midway ends the loop with the files found so far.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code type_error;
    if (!it->is_regular_file(type_error)) continue;
    const std::string name = it->path().filename().string();
    if (name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, kTemplateEnding) == 0)
      files.push_back(Join(folder, name));
  }
  // Directory order is unspecified. Sorting goes by bytes, so capitals come before small letters:
  // Fax before memo.
  std::sort(files.begin(), files.end());
  return files;
}

BEGIN_MESSAGE_MAP(QmNewDialog, QmHelpDialog)
ON_CONTROL(kro::ui::LBN_DBLCLK, kNewList, OnListDoubleClick)
END_MESSAGE_MAP()

QmNewDialog::QmNewDialog(kro::ui::CWnd* parent) : QmHelpDialog(kNewTemplate, parent) {}

std::string QmNewDialog::ChosenPath() const {
  // No choice (-1) counts as entry 0.
  const size_t index = selected > 0 ? static_cast<size_t>(selected) : 0;
  return index < paths_.size() ? paths_[index] : std::string();
}

void QmNewDialog::FillList(kro::ui::CDialogItem* list) {
  const std::string normal = DialogProgramText(kNormalMessage);
  paths_.assign(1, std::string());
  list->ResetContent();
  // The text goes in as it stands: a file's name is never a format.
  list->AddString(normal.c_str());
  for (const std::string& path : NewTemplateFiles(program_folder)) {
    const std::string name = std::filesystem::path(path).filename().string();
    const std::string stem = WithoutExtension(name);
    // The match respects case. The first file with this stem becomes entry 0, and further ones are
    // not listed.
    if (stem == normal) {
      if (paths_[0].empty()) paths_[0] = path;
      continue;
    }
    // Path and list entry are added together, which keeps their indexes equal.
    paths_.push_back(path);
    list->AddString(WithoutExtension(kro::win::Utf8ToCp1252(name)).c_str());
  }
  list->SetCurSel(0);
}

void QmNewDialog::DoDataExchange(kro::ui::CDataExchange* pDX) {
  QmHelpDialog::DoDataExchange(pDX);
  kro::ui::CDialogItem* list = GetDlgItem(kNewList);
  if (!list) return;
  if (pDX->m_bSaveAndValidate) {
    selected = list->GetCurSel();
    return;
  }
  // Filling again would rebuild paths_ and set the choice back to entry 0.
  if (first_filled == 0) {
    FillList(list);
    first_filled = 1;
  }
}

void QmNewDialog::OnListDoubleClick() { DialogOkOnDoubleClick(); }

}  // namespace scrivane
