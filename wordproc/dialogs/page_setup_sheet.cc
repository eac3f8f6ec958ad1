/*
 * Runs the page-setup property sheet: PageSetupSheetRun fills three pages, shows them and, on OK,
 * reads them back. Lengths sit in the pages as text, made by LengthText and parsed by LengthValue,
 * while DoDataExchange moves the members to and from the controls. The first two pages write only
 * to the caller's blocks; the notes page writes straight to the document record and rebuilds the
 * notes. Two flags steer the pages: filling_ silences OnPaperEdited while the program itself sets
 * a text, and first_filled_ decides whether a fill also sets which controls are enabled.
 */
#include "wordproc/dialogs/page_setup_sheet.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/units.h"
#include "platform/ui/combo_box.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/doc/style_records.h"
#include "wordproc/dialogs/dialog_services.h"
#include "wordproc/dialogs/help_dialog.h"
#include "wordproc/dialogs/note_texts.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_notes.h"

namespace scrivane {
namespace {

using kro::ui::CDialogItem;

constexpr UINT kPercentMin = 10;
constexpr UINT kPercentMax = 100;

void Enable(kro::ui::CDialog* page, int id, bool on) {
  if (CDialogItem* item = page->GetDlgItem(id)) item->EnableWindow(on ? TRUE : FALSE);
}

// Percentages are kept in 16.16 fixed point: 50 is stored as 3276800. Whole drops any fraction, so
// a stored 66.5 is shown as 66 and read back as 66.
int32_t Fixed(UINT percent) { return static_cast<int32_t>(percent << 16); }
UINT Whole(int32_t fixed) { return static_cast<uint32_t>(fixed) >> 16; }

// Compares member by member, because padding bytes in the struct carry no meaning. A new option
// must be added here, or a change to it alone goes unreported.
bool SameOptions(const DocOptionsData& a, const DocOptionsData& b) {
  return a.first_page_number == b.first_page_number && a.number_style == b.number_style &&
         a.date_format == b.date_format && a.time_format == b.time_format &&
         a.header_margin == b.header_margin && a.footer_margin == b.footer_margin &&
         a.use_headers == b.use_headers && a.show_on_first_page == b.show_on_first_page &&
         a.superscript_size == b.superscript_size && a.small_caps_size == b.small_caps_size;
}

}  // namespace

std::string LengthText(int32_t value) {
  // Room for kLengthChars characters and the terminator, the same limit the exchange sets for
  // typed lengths. A failed conversion gives an empty text.
  char text[kLengthChars + 1];
  if (KROFormatUnits(text, value, sizeof text, 0) != 0) return {};
  return text;
}

int32_t LengthValue(const std::string& text) {
  int32_t value = 0;
  // The parser's result is not looked at; value starts at 0, so that is the answer when the parser
  // writes nothing.
  KROParseUnits(text.c_str(), &value, 0, nullptr);
  return value;
}

// --- "Page" -------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(QmDocumentDialog, kro::ui::CPropertyPage)
ON_CBN_SELCHANGE(kPageSize, OnSize)
ON_CONTROL(kro::ui::EN_CHANGE, kPageWidth, OnPaperEdited)
ON_CONTROL(kro::ui::EN_CHANGE, kPageHeight, OnPaperEdited)
ON_COMMAND(kPageLandscape, OnLandscape)
ON_COMMAND(kPageFacing, OnFacing)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kPageLeft, OnLeaveLeft)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kPageRight, OnLeaveRight)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kPageTop, OnLeaveTop)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kPageBottom, OnLeaveBottom)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kPageWidth, OnLeaveWidth)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kPageHeight, OnLeaveHeight)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kPageGap, OnLeaveGap)
END_MESSAGE_MAP()

void QmDocumentDialog::Fill(const PageSetupData& b) {
  paper_index = b.paper_index;
  width = LengthText(b.width);
  height = LengthText(b.height);
  left = LengthText(b.left);
  right = LengthText(b.right);
  top = LengthText(b.top);
  bottom = LengthText(b.bottom);
  gap = LengthText(b.gap);
  // A document that refuses landscape shows portrait.
  landscape = (b.orientation & kOrientationRefused) ? 0 : (b.orientation & kOrientationLandscape);
  facing = b.facing;
  double_spread = b.double_spread;
  mirror = b.mirror;
  columns = b.columns;
}

void QmDocumentDialog::Read(PageSetupData* b) const {
  // No selection in the list counts as Custom, so PageSetupUpdate takes the size in the edit
  // boxes.
  b->paper_index = static_cast<int16_t>(paper_index < 0 ? kPaperCustom : paper_index);
  b->width = LengthValue(width);
  b->height = LengthValue(height);
  b->left = LengthValue(left);
  b->right = LengthValue(right);
  b->top = LengthValue(top);
  b->bottom = LengthValue(bottom);
  b->gap = LengthValue(gap);
  // The refusal bit is carried over from the block, since the page has no control for it and Fill
  // merely shows such a document as portrait.
  b->orientation = static_cast<uint8_t>((b->orientation & kOrientationRefused) | (landscape ? 1 : 0));
  b->facing = facing ? 1 : 0;
  b->double_spread = double_spread ? 1 : 0;
  b->mirror = mirror ? 1 : 0;
  b->columns = columns;
}

void QmDocumentDialog::DoDataExchange(kro::ui::CDataExchange* pDX) {
  using namespace kro::ui;
  CPropertyPage::DoDataExchange(pDX);
  // Setting the edit boxes raises change notices. Without the flag OnPaperEdited would take them
  // for typing and switch the list to Custom.
  if (!pDX->m_bSaveAndValidate) filling_ = true;
  DDX_CBIndex(pDX, kPageSize, paper_index);
  for (auto [id, text] : {std::pair<int, std::string*>{kPageWidth, &width},
                          {kPageHeight, &height},
                          {kPageLeft, &left},
                          {kPageRight, &right},
                          {kPageTop, &top},
                          {kPageBottom, &bottom},
                          {kPageGap, &gap}}) {
    DDX_Text(pDX, id, *text);
    DDV_MaxChars(pDX, *text, kLengthChars);
  }
  DDX_Check(pDX, kPageLandscape, landscape);
  DDX_Check(pDX, kPageFacing, facing);
  DDX_Check(pDX, kPageDoubleSpread, double_spread);
  DDX_Check(pDX, kPageMirror, mirror);
  DDX_Text(pDX, kPageColumns, columns);
  if (pDX->m_bSaveAndValidate) return;
  filling_ = false;
  // Mirror and double spread can be used only with facing pages. Their state is set on the first
  // fill and again after OnFacing clears the flag.
  if (!first_filled_) {
    Enable(this, kPageMirror, facing != 0);
    Enable(this, kPageDoubleSpread, facing != 0);
    first_filled_ = true;
  }
}

void QmDocumentDialog::OnSize() {
  CDialogItem* list = GetDlgItem(kPageSize);
  const int index = list ? list->GetCurSel() : -1;
  if (index < 0) return;
  paper_index = index;
  int32_t w = 0, h = 0;
  PaperSizeGet(doc_, index, &w, &h);
  // The table sizes are portrait. The box is read directly because the landscape member does not
  // follow a click until the next exchange. A4 with the box ticked gives width 843336 and height
  // 595440.
  const CDialogItem* box = GetDlgItem(kPageLandscape);
  if (box && box->GetCheck() == kro::ui::BST_CHECKED) std::swap(w, h);
  filling_ = true;
  SetDlgItemText(kPageWidth, LengthText(w).c_str());
  SetDlgItemText(kPageHeight, LengthText(h).c_str());
  filling_ = false;
}

void QmDocumentDialog::OnPaperEdited() {
  if (filling_) return;
  paper_index = kPaperCustom;
  if (CDialogItem* list = GetDlgItem(kPageSize)) list->SetCurSel(kPaperCustom);
}

// Swaps the texts as they stand, without parsing, so ticking and clearing the box brings back the
// same texts. The chosen paper stays, since PageSetupUpdate turns a named size by the orientation
// itself.
void QmDocumentDialog::OnLandscape() {
  const std::string w = GetDlgItemText(kPageWidth);
  const std::string h = GetDlgItemText(kPageHeight);
  filling_ = true;
  SetDlgItemText(kPageWidth, h.c_str());
  SetDlgItemText(kPageHeight, w.c_str());
  filling_ = false;
}

void QmDocumentDialog::OnFacing() {
  // Clearing the flag makes the second exchange set the dependent boxes anew. The saving exchange
  // has to come first, as it brings the clicked state into facing; if it fails, nothing is
  // refilled.
  first_filled_ = false;
  if (UpdateData(TRUE)) UpdateData(FALSE);
}

// Rewrites a typed length in the form LengthText gives. The earlier value of filling_ is put back
// instead of false, so a call made during a fill would not lift the guard early.
void QmDocumentDialog::Reformat(int id) {
  const bool was = filling_;
  filling_ = true;
  SetDlgItemText(id, LengthText(LengthValue(GetDlgItemText(id))).c_str());
  filling_ = was;
}

// --- "Options" ----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(QmDocOptionsDialog, kro::ui::CPropertyPage)
ON_COMMAND(kOptUseHeaders, OnUseHeaders)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kOptHeaderMargin, OnLeaveHeader)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kOptFooterMargin, OnLeaveFooter)
END_MESSAGE_MAP()

void QmDocOptionsDialog::Fill(const DocOptionsData& b) {
  use_headers = b.use_headers;
  show_on_first_page = b.show_on_first_page;
  header_margin = LengthText(b.header_margin);
  footer_margin = LengthText(b.footer_margin);
  start_at = b.first_page_number;
  style = b.number_style;
  date_format = b.date_format;
  time_format = b.time_format;
  superscript = Whole(b.superscript_size);
  small_caps = Whole(b.small_caps_size);
}

void QmDocOptionsDialog::Read(DocOptionsData* b) const {
  b->use_headers = use_headers ? 1 : 0;
  b->show_on_first_page = show_on_first_page ? 1 : 0;
  b->header_margin = LengthValue(header_margin);
  b->footer_margin = LengthValue(footer_margin);
  b->first_page_number = start_at;
  b->number_style = static_cast<int16_t>(style);
  b->date_format = static_cast<int16_t>(date_format);
  b->time_format = static_cast<int16_t>(time_format);
  b->superscript_size = Fixed(superscript);
  b->small_caps_size = Fixed(small_caps);
}

void QmDocOptionsDialog::DoDataExchange(kro::ui::CDataExchange* pDX) {
  using namespace kro::ui;
  CPropertyPage::DoDataExchange(pDX);
  DDX_Check(pDX, kOptUseHeaders, use_headers);
  DDX_Check(pDX, kOptFirstPage, show_on_first_page);
  DDX_Text(pDX, kOptHeaderMargin, header_margin);
  DDV_MaxChars(pDX, header_margin, kLengthChars);
  DDX_Text(pDX, kOptFooterMargin, footer_margin);
  DDV_MaxChars(pDX, footer_margin, kLengthChars);
  DDX_Text(pDX, kOptStartAt, start_at);
  DDX_CBIndex(pDX, kOptStyle, style);
  DDX_CBIndex(pDX, kOptDate, date_format);
  DDX_CBIndex(pDX, kOptTime, time_format);
  DDX_Text(pDX, kOptSuperscript, superscript);
  DDV_MinMaxUInt(pDX, superscript, kPercentMin, kPercentMax);
  DDX_Text(pDX, kOptSmallCaps, small_caps);
  DDV_MinMaxUInt(pDX, small_caps, kPercentMin, kPercentMax);
  // A saving exchange stops here. The three header controls follow the use_headers box, on the
  // first fill and after OnUseHeaders clears the flag.
  if (pDX->m_bSaveAndValidate || first_filled_) return;
  const bool on = use_headers != 0;
  for (int id : {kOptFirstPage, kOptHeaderMargin, kOptFooterMargin}) Enable(this, id, on);
  first_filled_ = true;
}

void QmDocOptionsDialog::OnUseHeaders() {
  first_filled_ = false;
  if (UpdateData(TRUE)) UpdateData(FALSE);
}

void QmDocOptionsDialog::Reformat(int id) {
  // Needs no filling_ guard, because this page handles no change notices of its edit boxes.
  SetDlgItemText(id, LengthText(LengthValue(GetDlgItemText(id))).c_str());
}

// --- "Notes" ------------------------------------------------------------------------------

void QmDocumentNotesPPage::Fill() {
  if (!doc_) return;
  placement = doc_->note_settings[kNotePlacementAt] == kNotesAtFoot ? 0 : 1;
  start = static_cast<UINT>(std::clamp<int>(doc_->note_offset, 0, kNotesStartMax));
  // Stays -1, no selection, when no style carries the stored number. The index counts from the
  // head of the list, in the order DoDataExchange adds the rows.
  style = -1;
  int index = 0;
  for (SListNode* n = doc_->styles.head ? SListFirst(&doc_->styles) : nullptr; n; n = SListNext(n), ++index)
    if (reinterpret_cast<const StyleEntry*>(n)->number == doc_->note_settings[kNoteStyleAt]) style = index;
}

void QmDocumentNotesPPage::DoDataExchange(kro::ui::CDataExchange* pDX) {
  using namespace kro::ui;
  CPropertyPage::DoDataExchange(pDX);
  if (!pDX->m_bSaveAndValidate) {
    if (CDialogItem* list = GetDlgItem(kNotesStyle); list && doc_ && doc_->styles.head) {
      // Emptied first, because each fill adds all the styles again. The rows must keep the list's
      // order, as Fill and Store match rows and styles by counting.
      list->ResetContent();
      for (SListNode* n = SListFirst(&doc_->styles); n; n = SListNext(n))
        list->AddString(reinterpret_cast<const StyleEntry*>(n)->name);
    }
  }
  DDX_Radio(pDX, kNotesFootnotes, placement);
  DDX_Text(pDX, kNotesStart, start);
  DDV_MinMaxUInt(pDX, start, 0, kNotesStartMax);
  DDX_CBIndex(pDX, kNotesStyle, style);
}

bool QmDocumentNotesPPage::Store() {
  if (!doc_) return false;
  uint8_t* settings = doc_->note_settings;
  const uint8_t where = placement == 0 ? kNotesAtFoot : 0;
  // Starts from the stored number, so a style index of -1 keeps it.
  uint8_t number = settings[kNoteStyleAt];
  int index = 0;
  for (SListNode* n = doc_->styles.head ? SListFirst(&doc_->styles) : nullptr; n; n = SListNext(n), ++index)
    if (index == style) number = static_cast<uint8_t>(reinterpret_cast<const StyleEntry*>(n)->number);
  const int16_t offset = static_cast<int16_t>(std::min<UINT>(start, kNotesStartMax));
  // Returns before writing when all three values are the same, which spares the rebuild of the
  // notes.
  if (settings[kNotePlacementAt] == where && settings[kNoteStyleAt] == number && doc_->note_offset == offset)
    return false;
  settings[kNotePlacementAt] = where;
  settings[kNoteStyleAt] = number;
  doc_->note_offset = offset;
  if (DocWorld* world = doc_->world) {
    // The notes belong to the body, whose first frame selector 0 finds.
    Object* first = DialogFindFrame(world, 0);
    if (first)
      if (TextStory* story = FrameStory(first)) NoteTextsRebuild(first, story);
  }
  return true;
}

// --- Running the sheet --------------------------------------------------------------------

int PageSetupSheetRun(DocRecord* doc, const char* caption, PageSetupData* page, DocOptionsData* options,
                      int32_t* options_changed) {
  if (options_changed) *options_changed = 0;
  if (!doc || !page || !options) return IDCANCEL;
  // The pages outlive the sheet, which lets go of them when it goes.
  QmDocumentDialog page_page(doc);
  QmDocOptionsDialog options_page;
  QmDocumentNotesPPage notes_page(doc);
  QmDocumentPSheet sheet(caption);
  sheet.AddPage(&page_page);
  sheet.AddPage(&options_page);
  sheet.AddPage(&notes_page);
  page_page.Fill(*page);
  // Kept because Read overwrites options in place, and the comparison needs the values from
  // before.
  const DocOptionsData kept = *options;
  options_page.Fill(*options);
  notes_page.Fill();
  for (kro::ui::CPropertyPage* p :
       {static_cast<kro::ui::CPropertyPage*>(&page_page), static_cast<kro::ui::CPropertyPage*>(&options_page),
        static_cast<kro::ui::CPropertyPage*>(&notes_page)})
    p->m_psp.dwFlags &= ~kro::ui::PSP_HASHELP;
  sheet.m_psh.dwFlags &= ~kro::ui::PSH_HASHELP;
  sheet.m_psh.dwFlags |= kro::ui::PSH_NOAPPLYNOW;
  const int answer = sheet.DoModal();
  // Any answer but OK leaves both blocks and the record's note settings as they were.
  if (answer != IDOK) return answer;
  options_page.Read(options);
  if (options_changed) *options_changed = SameOptions(*options, kept) ? 0 : 1;
  page_page.Read(page);
  // Takes effect on the record at once, whereas the two blocks read above wait for the caller to
  // apply them. A change of the notes does not set options_changed.
  notes_page.Store();
  return answer;
}

}  // namespace scrivane
