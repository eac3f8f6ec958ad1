/*
 * Runs the modal options sheet: view, spelling and file pages followed by two pages of the tool
 * bar layer. OptionsSheetRun fills the page members from the caller's blocks and values, and
 * copies them back only when the sheet ends with IDOK; applying them to the document is left to
 * the caller. In between, each page's DoDataExchange moves its members to and from the controls.
 * The spelling page's word list is the exception: its handlers change the document's list, and the
 * dictionary while it is open, as the user works, so those edits outlast a cancelled sheet.
 */
#include "wordproc/dialogs/options_sheet.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/ui/customize_pages.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/folder_dialog.h"
#include "platform/ui/toolbar_manager.h"
#include "platform/ui/win_app.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/dialogs/dialog_services.h"
#include "wordproc/dialogs/help_dialog.h"

namespace scrivane {
namespace {

using kro::ui::CDialogItem;

void Enable(kro::ui::CDialog* page, int id, bool on) {
  if (CDialogItem* item = page->GetDlgItem(id)) item->EnableWindow(on ? TRUE : FALSE);
}

// The page lays its buttons out in one row at the bottom; these stand
// beside the control they act on instead (pixels).
constexpr LONG kBesideWidth = 84;
constexpr LONG kBesideGap = 8;
// Splits the control's rectangle: the button takes the right end and the control gives up that
// width plus the gap. A control from 10 to 310 ends at 218, and its button runs from 226 to 310.
// Controls of 168 pixels or less are left alone, since the button would take half or more.
void PlaceBeside(kro::ui::CDialog* page, int control, int button) {
  CDialogItem* c = page->GetDlgItem(control);
  CDialogItem* b = page->GetDlgItem(button);
  if (!c || !b) return;
  const kro::ui::RECT r = c->client_rect();
  if (r.right - r.left <= 2 * kBesideWidth) return;
  c->Place(kro::ui::RECT{r.left, r.top, r.right - kBesideWidth - kBesideGap, r.bottom});
  // The button keeps its own height, so beside a tall list it stands at the top and is not
  // stretched.
  const LONG height = std::max<LONG>(b->client_rect().bottom - b->client_rect().top, 1);
  b->Place(kro::ui::RECT{r.right - kBesideWidth, r.top, r.right, r.top + height});
}

void StoreActivePage(DocRecord* doc, int32_t page) {
  if (doc) doc->last_options_page = page;
}

// Taking the array by reference keeps its size known to sizeof, so a longer text is cut to
// kOptionsPathChars and still terminated.
void CopyText(char (&out)[kOptionsPathChars + 1], const std::string& text) {
  std::snprintf(out, sizeof out, "%s", text.c_str());
}

}  // namespace

// --- "View" -------------------------------------------------------------------------------

void QmOptionsViewPPage::Fill(const ViewOptionsData& b) {
  frame_guides = b.showFrameGuides ? 1 : 0;
  margin_guides = b.showMarginGuides ? 1 : 0;
  handles = b.eightHandles ? 1 : 0;
  unit = b.unitIndex;
}

// Writes only the settings this page shows. The rulers, handleMode and the unnamed flags keep what
// ViewOptionsDataGet put there, so applying the block carries them through unchanged.
void QmOptionsViewPPage::Read(ViewOptionsData* b) const {
  b->showFrameGuides = frame_guides ? 1 : 0;
  b->showMarginGuides = margin_guides ? 1 : 0;
  b->eightHandles = static_cast<int16_t>(handles == 1 ? 1 : 0);
  b->unitIndex = static_cast<int16_t>(unit);
}

BOOL QmOptionsViewPPage::OnSetActive() {
  StoreActivePage(doc_, kOptionsViewPage);
  return kro::ui::CPropertyPage::OnSetActive();
}

void QmOptionsViewPPage::DoDataExchange(kro::ui::CDataExchange* pDX) {
  using namespace kro::ui;
  CPropertyPage::DoDataExchange(pDX);
  DDX_Check(pDX, kOptFrameGuides, frame_guides);
  DDX_Check(pDX, kOptMarginGuides, margin_guides);
  DDX_CBIndex(pDX, kOptHandles, handles);
  DDX_CBIndex(pDX, kOptUnit, unit);
}

// --- "Spelling" ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(QmOptionsSpellPPage, kro::ui::CPropertyPage)
ON_CONTROL(kro::ui::LBN_SELCHANGE, kOptWordList, OnSelect)
ON_COMMAND(kOptNewWord, OnNew)
ON_COMMAND(kOptDeleteWord, OnDelete)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kOptWord, OnLeaveWord)
END_MESSAGE_MAP()

BOOL QmOptionsSpellPPage::OnInitDialog() {
  const BOOL result = kro::ui::CPropertyPage::OnInitDialog();
  PlaceBeside(this, kOptWord, kOptNewWord);
  PlaceBeside(this, kOptWordList, kOptDeleteWord);
  return result;
}

BOOL QmOptionsSpellPPage::OnSetActive() {
  StoreActivePage(doc_, kOptionsSpellPage);
  return kro::ui::CPropertyPage::OnSetActive();
}

void QmOptionsSpellPPage::DoDataExchange(kro::ui::CDataExchange* pDX) {
  using namespace kro::ui;
  CPropertyPage::DoDataExchange(pDX);
  // The list is filled only on the first transfer to the controls; after that, the handlers that
  // change the words call Refill themselves.
  if (!pDX->m_bSaveAndValidate && !first_filled_) {
    Refill();
    first_filled_ = true;
  }
  DDX_Text(pDX, kOptWord, word);
  DDV_MaxChars(pDX, word, kUserWordChars);
  DDX_Check(pDX, kOptHyphenation, hyphenation);
  DDX_Check(pDX, kOptSpellAsYouType, spell_as_you_type);
}

void QmOptionsSpellPPage::Refill() {
  CDialogItem* list = GetDlgItem(kOptWordList);
  if (!list) return;
  list->ResetContent();
  SList* words = Words();
  // Items are added in list order, so selection serves as an index both into the list box and into
  // the word list. The handlers rely on the two staying aligned.
  for (SListNode* n = words && words->head ? SListFirst(words) : nullptr; n; n = SListNext(n))
    list->AddString(reinterpret_cast<StringNode*>(n)->text);
  if (selection >= list->GetCount()) selection = -1;
  list->SetCurSel(selection);
  Enable(this, kOptDeleteWord, selection >= 0);
}

void QmOptionsSpellPPage::OnSelect() {
  const CDialogItem* list = GetDlgItem(kOptWordList);
  selection = list ? list->GetCurSel() : -1;
  const char* text = StringListItem(doc_, Words(), selection);
  // Field and member both take the selected word, because OnLeaveWord compares the field with that
  // word to tell whether it was edited.
  word = text ? text : "";
  SetDlgItemText(kOptWord, word.c_str());
  Enable(this, kOptDeleteWord, selection >= 0);
}

void QmOptionsSpellPPage::OnNew() {
  // With no selection, OnLeaveWord adds the typed word as a new one; a selection left standing
  // would make it replace that item.
  selection = -1;
  word.clear();
  if (CDialogItem* list = GetDlgItem(kOptWordList)) list->SetCurSel(-1);
  SetDlgItemText(kOptWord, "");
  Enable(this, kOptDeleteWord, false);
  if (CDialogItem* field = GetDlgItem(kOptWord)) GotoDlgCtrl(field);
}

void QmOptionsSpellPPage::OnLeaveWord() {
  SList* words = Words();
  if (!words) return;
  word = GetDlgItemText(kOptWord).substr(0, kUserWordChars);
  const char* selected = StringListItem(doc_, words, selection);
  // Without this return, merely passing through the field would remove the word and add it again.
  // The comparison is exact, so a change of letter case counts as an edit.
  if (selected && word == selected) return;  // nothing was edited
  // An edit is a removal followed by an addition. Emptying the field of a selected word therefore
  // deletes it, as nothing is added below.
  if (selected) UserWordRemove(doc_, words, selection);
  selection = -1;
  // The position is looked up after adding, since sorting, or the removal of an equal word, can
  // put the item anywhere. An item numbered 3 becomes selection 2.
  if (StringNode* added = word.empty() ? nullptr : UserWordAdd(doc_, words, word.c_str()))
    selection = SListNodeNumber(words, added) - 1;  // 1-based
  Refill();
}

void QmOptionsSpellPPage::OnDelete() {
  SList* words = Words();
  if (!words || selection < 0) return;
  UserWordRemove(doc_, words, selection);
  // The selection stays at its place, or moves to the new last word.
  const int32_t count = SListLength(words);
  // Deleting index 4 of five words leaves four and selects 3; deleting the only word gives -1,
  // which means no selection.
  if (selection >= count) selection = count - 1;
  // The field shows the selected word, so that leaving it never takes a
  // word the user did not edit out of the dictionary.
  const char* text = StringListItem(doc_, words, selection);
  word = text ? text : "";
  SetDlgItemText(kOptWord, word.c_str());
  Refill();
}

// --- "File" -------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(QmOptionsFilePPage, kro::ui::CPropertyPage)
ON_COMMAND(kOptBrowseDocuments, OnBrowseDocuments)
ON_COMMAND(kOptBrowsePictures, OnBrowsePictures)
ON_COMMAND(kOptBrowseOrganiser, OnBrowseOrganiser)
END_MESSAGE_MAP()

BOOL QmOptionsFilePPage::OnInitDialog() {
  const BOOL result = kro::ui::CPropertyPage::OnInitDialog();
  PlaceBeside(this, kOptDocuments, kOptBrowseDocuments);
  PlaceBeside(this, kOptPictures, kOptBrowsePictures);
  PlaceBeside(this, kOptOrganiser, kOptBrowseOrganiser);
  return result;
}

BOOL QmOptionsFilePPage::OnSetActive() {
  StoreActivePage(doc_, kOptionsFilePage);
  return kro::ui::CPropertyPage::OnSetActive();
}

void QmOptionsFilePPage::DoDataExchange(kro::ui::CDataExchange* pDX) {
  using namespace kro::ui;
  CPropertyPage::DoDataExchange(pDX);
  for (auto [id, text] : {std::pair<int, std::string*>{kOptDocuments, &documents},
                          {kOptPictures, &pictures},
                          {kOptOrganiser, &organiser}}) {
    DDX_Text(pDX, id, *text);
    DDV_MaxChars(pDX, *text, kOptionsPathChars);
  }
}

void QmOptionsFilePPage::BrowseFolder(int field, uint32_t title) {
  kro::ui::CFolderDialog chooser(DialogProgramText(title), GetDlgItemText(field), this);
  if (chooser.DoModal() != IDOK) return;
  const std::string& folder = chooser.GetPathName();
  if (folder.size() > static_cast<size_t>(kOptionsPathChars)) {
    DialogFlash();  // the field cannot hold it; it keeps its folder
    return;
  }
  // Only the control changes here; the page's member follows when DoDataExchange next saves the
  // fields.
  SetDlgItemText(field, folder.c_str());
}

void QmOptionsFilePPage::OnBrowseOrganiser() {
  const std::string current = GetDlgItemText(kOptOrganiser);
  kro::ui::CFileDialog dialog(TRUE, "pln", current.c_str(),
                              kro::ui::OFN_HIDEREADONLY | kro::ui::OFN_NOCHANGEDIR,
                              DialogProgramText(kMsgOrganiserFilter), this);
  const std::string title = DialogProgramText(kMsgChooseOrganiser);
  // The dialog structure holds bare pointers into title and folder, so both strings must stay
  // alive and unchanged until DoModal returns.
  dialog.m_ofn.lpstrTitle = title.c_str();
  // The chooser starts in the file's folder; a path the field cannot hold
  // is refused there.
  const std::string folder = std::filesystem::path(current).parent_path().string();
  if (!folder.empty()) dialog.m_ofn.lpstrInitialDir = folder.c_str();
  dialog.m_ofn.nMaxFile = kOptionsPathChars + 1;
  if (dialog.DoModal() != IDOK) return;
  SetDlgItemText(kOptOrganiser, dialog.GetPathName().c_str());
}

// --- Running the sheet --------------------------------------------------------------------

int OptionsSheetRun(DocRecord* doc, const char* caption, ViewOptionsData* view, SpellOptionsData* spell,
                    OptionsSheetValues* values) {
  if (!doc || !view || !spell || !values) return IDCANCEL;
  // A start page outside the sheet's range opens the view page instead.
  const int32_t start =
      values->start_page >= 0 && values->start_page < kOptionsPages ? values->start_page : kOptionsViewPage;
  // The pages outlive the sheet, which lets go of them when it goes.
  QmOptionsViewPPage view_page(doc);
  QmOptionsSpellPPage spell_page(doc, spell);
  QmOptionsFilePPage file_page(doc);
  kro::ui::CFrameWnd* frame =
      values->frame ? values->frame : dynamic_cast<kro::ui::CFrameWnd*>(kro::ui::AfxGetMainWnd());
  kro::ui::CToolbarsPage toolbars_page(frame);
  kro::ui::CCommandsPage commands_page(kro::ui::CToolBarManager::Of(frame));
  QmOptionsDialog sheet(caption, nullptr, static_cast<UINT>(start));
  view_page.Fill(*view);
  // Both switches travel in values; the spelling block is handed to its page for the word list.
  spell_page.spell_as_you_type = values->spell_as_you_type ? 1 : 0;
  spell_page.hyphenation = values->hyphenation ? 1 : 0;
  file_page.documents = values->documents_folder;
  file_page.pictures = values->clipart_folder;
  file_page.organiser = values->organiser_file;
  // The order of adding sets the page indices, so it must agree with the page constants used for
  // the start page and the stored last page. The tool bar pages come last, which the test after
  // DoModal depends on.
  for (kro::ui::CPropertyPage* p :
       {static_cast<kro::ui::CPropertyPage*>(&view_page), static_cast<kro::ui::CPropertyPage*>(&spell_page),
        static_cast<kro::ui::CPropertyPage*>(&file_page),
        static_cast<kro::ui::CPropertyPage*>(&toolbars_page),
        static_cast<kro::ui::CPropertyPage*>(&commands_page)}) {
    p->m_psp.dwFlags &= ~kro::ui::PSP_HASHELP;
    sheet.AddPage(p);
  }
  sheet.m_psh.dwFlags &= ~kro::ui::PSH_HASHELP;
  // With no Apply button, the members need reading back only once, after the sheet has closed.
  sheet.m_psh.dwFlags |= kro::ui::PSH_NOAPPLYNOW;
  const int answer = sheet.DoModal();
  // The tool bar layer's pages do not know the document: the page the sheet
  // closed on is stored here.
  if (sheet.GetActiveIndex() >= kOptionsToolbarsPage) doc->last_options_page = sheet.GetActiveIndex();
  // Any other answer leaves the view block and values as the caller passed them, though the last
  // page has already been stored.
  if (answer != IDOK) return answer;
  view_page.Read(view);
  values->hyphenation = spell_page.hyphenation ? 1 : 0;
  values->spell_as_you_type = spell_page.spell_as_you_type ? 1 : 0;
  CopyText(values->documents_folder, file_page.documents);
  CopyText(values->clipart_folder, file_page.pictures);
  CopyText(values->organiser_file, file_page.organiser);
  return answer;
}

}  // namespace scrivane
