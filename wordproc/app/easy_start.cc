/*
 * Runs the start-up chooser, from working out its folders to handing back the path picked.
 * EasyStartFoldersOf derives the folders, FillList searches them on the first data exchange, and
 * the list handlers turn a click into a kind and an item data value that ChosenPath resolves.
 * Within one list paths_ and texts_ grow together, and an item's data value is its index in both,
 * whatever row sorting gives it. File names are searched as the file system gives them but shown
 * and ordered as Windows-1252 text.
 */
#include "wordproc/app/easy_start.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/ui/window_class.h"
#include "platform/win/codepage.h"
#include "wordproc/app/catalogue.h"

namespace scrivane {

namespace ui = kro::ui;

namespace {

constexpr uint32_t kNormalMessage = 70;

// The masked pictures: placeholder control, picture and mask.
struct PictureSpot {
  UINT placeholder;
  UINT picture;
  UINT mask;
};
// The constructor and OnPaint walk this table by the index of pictures_, so its seven rows and the
// array's size must stay equal.
constexpr PictureSpot kPictureSpots[] = {
    {1277, 115, 175}, {1185, 113, 181}, {1187, 114, 177}, {1189, 112, 179},
    {1186, 116, 178}, {1188, 117, 176}, {1190, 118, 180},
};

// Windows-1252 letters without case: A-Z and the accented capitals.
unsigned char FoldCase(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  // 0xC9 becomes 0xE9, for example. 0xD7, the multiplication sign, is left out because adding 32
  // would make it 0xF7, the division sign.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 32);
  if (c == 0x8A || c == 0x8C || c == 0x8E) return static_cast<unsigned char>(c + 16);
  if (c == 0x9F) return 0xFF;
  return c;
}

bool EndsWithIgnoringCase(const std::string& name, const char* ending) {
  const size_t n = std::char_traits<char>::length(ending);
  if (name.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (FoldCase(static_cast<unsigned char>(name[name.size() - n + i])) !=
        FoldCase(static_cast<unsigned char>(ending[i])))
      return false;
  }
  return true;
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

BEGIN_MESSAGE_MAP(QmEasyStartDialog, QmHelpDialog)
ON_NOTIFY(kro::ui::NM_CLICK, kMailMergeList, OnClickMailMerge)
ON_NOTIFY(kro::ui::NM_CLICK, kTemplatesList, OnClickTemplates)
ON_NOTIFY(kro::ui::NM_CLICK, kDocumentsList, OnClickDocuments)
ON_NOTIFY(kro::ui::NM_DBLCLK, kMailMergeList, OnDblClk)
ON_NOTIFY(kro::ui::NM_DBLCLK, kTemplatesList, OnDblClk)
ON_NOTIFY(kro::ui::NM_DBLCLK, kDocumentsList, OnDblClk)
ON_COMMAND(IDCANCEL, OnClose)
ON_MESSAGE(kro::ui::WM_PAINT, OnPaint)
END_MESSAGE_MAP()

EasyStartFolders EasyStartFoldersOf(const char* program_folder, const char* documents_setting) {
  const std::string program = program_folder != nullptr ? program_folder : "";
  EasyStartFolders folders;
  folders.templates = Join(program, "Templates");
  folders.mail_merge = Join(program, "Mail Merge Documents");
  std::string setting = documents_setting != nullptr ? documents_setting : "";
  // For a setting of blanks alone find_first_not_of returns npos and the erase empties the string.
  // The test below looks at the untrimmed setting, so that case still takes the else branch.
  setting.erase(0, setting.find_first_not_of(' '));
  if (documents_setting == nullptr || documents_setting[0] == '\0') {
    folders.documents = Join(program, "Documents");
  } else {
    // A folder of the setting matches every name that ends in "qmd".
    folders.documents = !setting.empty() && setting[0] == '/' ? setting : Join(program, setting);
    folders.documents_ending = "qmd";
  }
  return folders;
}

std::vector<std::string> EasyStartSearch(const std::string& folder, const char* ending) {
  std::vector<std::string> names;
  std::error_code error;
  // A missing or unreadable folder sets the error, so the loop body does not run and the result is
  // empty; a failure midway keeps the names found so far.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    // A separate code keeps one entry that cannot be examined from ending the whole search.
    std::error_code type_error;
    if (!it->is_regular_file(type_error)) continue;
    std::string name = it->path().filename().string();
    if (EndsWithIgnoringCase(name, ending)) names.push_back(std::move(name));
  }
  // Directory order is unspecified, so sorting makes the result repeatable. It goes by bytes,
  // which puts Z.qmd before b.qmd.
  std::sort(names.begin(), names.end());
  return names;
}

std::string EasyStartItemText(const std::string& cp1252_name) {
  return cp1252_name.size() > 4 ? cp1252_name.substr(0, cp1252_name.size() - 4) : cp1252_name;
}

// The values a and b are indices into the texts, not rows. A value outside the vector makes the
// pair compare equal instead of being read.
int EasyStartCompareItems(LPARAM a, LPARAM b, LPARAM texts) {
  const auto* list = reinterpret_cast<const std::vector<std::string>*>(texts);
  if (list == nullptr || a < 0 || b < 0 || static_cast<size_t>(a) >= list->size() ||
      static_cast<size_t>(b) >= list->size())
    return 0;
  const std::string& x = (*list)[static_cast<size_t>(a)];
  const std::string& y = (*list)[static_cast<size_t>(b)];
  const size_t n = std::min(x.size(), y.size());
  for (size_t i = 0; i < n; ++i) {
    const int cx = FoldCase(static_cast<unsigned char>(x[i]));
    const int cy = FoldCase(static_cast<unsigned char>(y[i]));
    if (cx != cy) return cx < cy ? -1 : 1;
  }
  return x.size() == y.size() ? 0 : x.size() < y.size() ? -1 : 1;
}

QmEasyStartDialog::QmEasyStartDialog(const EasyStartFolders& folders, ui::CWnd* parent)
    : QmHelpDialog(kEasyStartTemplate, parent), folders_(folders) {
  for (size_t i = 0; i < pictures_.size(); ++i) {
    pictures_[i] = std::make_unique<MaskedBitmap>(nullptr, kPictureSpots[i].picture, kPictureSpots[i].mask);
  }
}

std::string QmEasyStartDialog::ChosenPath() const {
  // Valid kinds run from 1 to 3 and pick index kind - 1, so kEasyNone must be turned away before
  // the subtraction.
  if (chosen_kind < kEasyTemplates || chosen_kind > kEasyMailMerge || chosen_item < 0) return {};
  const std::vector<std::string>& paths = paths_[static_cast<size_t>(chosen_kind - 1)];
  return static_cast<size_t>(chosen_item) < paths.size() ? paths[static_cast<size_t>(chosen_item)]
                                                         : std::string();
}

void QmEasyStartDialog::FillList(ui::CDialogItem* list, int kind, const std::string& folder,
                                 const char* ending) {
  std::vector<std::string>& paths = paths_[static_cast<size_t>(kind - 1)];
  std::vector<std::string>& texts = texts_[static_cast<size_t>(kind - 1)];
  list->SetImageCount(1);
  const std::string normal = ProgramCatalogueText(kNormalMessage);
  if (kind == kEasyTemplates) {
    // "Normal" first, for the Normal template wherever the search finds it.
    paths.emplace_back();
    texts.push_back(normal);
    list->InsertItem(0, normal.c_str(), 0);
    list->SetItemData(0, 0);
    list->SetCurSel(0);
  }
  for (const std::string& name : EasyStartSearch(folder, ending)) {
    const std::string text = EasyStartItemText(kro::win::Utf8ToCp1252(name));
    // The comparison heeds case, and the first match in search order gives entry 0 its path;
    // further matches get no item. Without a match that path stays empty.
    if (kind == kEasyTemplates && text == normal) {
      if (paths[0].empty()) paths[0] = Join(folder, name);
      continue;
    }
    const int data = static_cast<int>(paths.size());
    paths.push_back(Join(folder, name));
    texts.push_back(text);
    const int index = list->InsertItem(list->GetItemCount(), text.c_str(), 0);
    list->SetItemData(index, static_cast<DWORD_PTR>(data));
  }
  // Sorting moves rows but leaves the texts and data values alone. Templates are skipped so that
  // Normal stays on top.
  if (kind != kEasyTemplates) list->SortItems(&EasyStartCompareItems, reinterpret_cast<DWORD_PTR>(&texts));
}

void QmEasyStartDialog::DoDataExchange(ui::CDataExchange* pDX) {
  QmHelpDialog::DoDataExchange(pDX);
  ui::DDX_Control(pDX, kTemplatesList, templates_);
  ui::DDX_Control(pDX, kDocumentsList, documents_);
  ui::DDX_Control(pDX, kMailMergeList, mail_merge_);
  ui::DDX_Check(pDX, kShowEasyStartCheck, show_check);
  // Clicks and closing call UpdateData as well, so the lists are filled on the first load only; a
  // refill would append the items a second time.
  if (pDX->m_bSaveAndValidate || lists_filled != 0) return;
  if (templates_ != nullptr) FillList(templates_, kEasyTemplates, folders_.templates, ".qmd");
  // The initial choice matches the selected Normal row, so OK without any click means Normal.
  chosen_kind = kEasyTemplates;
  chosen_item = 0;
  if (documents_ != nullptr)
    FillList(documents_, kEasyDocuments, folders_.documents, folders_.documents_ending);
  if (mail_merge_ != nullptr) FillList(mail_merge_, kEasyMailMerge, folders_.mail_merge, ".qmd");
  lists_filled = 1;
}

void QmEasyStartDialog::Clicked(ui::CDialogItem* list, int kind, const char* button) {
  SetDlgItemText(IDOK, button);
  UpdateData(TRUE);
  const int selected = list != nullptr ? list->GetCurSel() : -1;
  // The data value is stored rather than the row, since rows need not match paths_ after sorting.
  // No selection gives -1, which ChosenPath answers with an empty string.
  chosen_item = selected >= 0 ? static_cast<int>(list->GetItemData(selected)) : -1;
  chosen_kind = kind;
}

void QmEasyStartDialog::OnClickTemplates(ui::NMHDR*, LRESULT* result) {
  Clicked(templates_, kEasyTemplates, "Create");
  if (result != nullptr) *result = 0;
}

void QmEasyStartDialog::OnClickDocuments(ui::NMHDR*, LRESULT* result) {
  Clicked(documents_, kEasyDocuments, "Open");
  if (result != nullptr) *result = 0;
}

void QmEasyStartDialog::OnClickMailMerge(ui::NMHDR*, LRESULT* result) {
  Clicked(mail_merge_, kEasyMailMerge, "Open");
  if (result != nullptr) *result = 0;
}

// Ends the dialog with the choice already stored. The selection is not read here, so the click
// notification has to come before the double-click.
void QmEasyStartDialog::OnDblClk(ui::NMHDR*, LRESULT* result) {
  OnOK();
  if (result != nullptr) *result = 0;
}

void QmEasyStartDialog::OnClose() {
  // The check box counts however the dialog closes.
  UpdateData(TRUE);
  // The base version is named because the virtual OnCancel leads back here and would recurse
  // without end.
  QmHelpDialog::OnCancel();
}

void QmEasyStartDialog::OnCancel() { OnClose(); }

LRESULT QmEasyStartDialog::OnPaint(WPARAM, LPARAM) {
  ui::PAINTSTRUCT ps;
  gdi::Dc* dc = ui::BeginPaint(m_hWnd, &ps);
  // A null device context skips the drawing, yet EndPaint still runs to match BeginPaint.
  for (size_t i = 0; i < pictures_.size() && dc != nullptr; ++i) {
    if (ui::CDialogItem* spot = GetDlgItem(static_cast<int>(kPictureSpots[i].placeholder))) {
      const ui::RECT place = spot->client_rect();
      pictures_[i]->Draw(dc, place.left, place.top);
    }
  }
  ui::EndPaint(m_hWnd, &ps);
  return 0;
}

}  // namespace scrivane
