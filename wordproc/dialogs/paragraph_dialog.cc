/*
 * Moves paragraph formatting between a ParagraphData block, the dialog's members and its controls.
 * FillControls turns the block into texts, indexes and check states, DoDataExchange carries these
 * to and from the controls, and ReadControls turns them back, then sets and applies the block. A
 * mixed value travels as an empty text, index -1 or an indeterminate check, and must come back as
 * mixed so that the paragraphs keep their own values. ParagraphFormatDialog runs the whole
 * sequence as one undo step.
 */
#include "wordproc/dialogs/paragraph_dialog.h"

#include "core/units.h"
#include "wordproc/dialogs/dialog_services.h"

namespace scrivane {
namespace {

using kro::ui::CDataExchange;
using kro::ui::CDialogItem;

// These catalogue words are both shown in the fields and compared with them on reading, so the two
// directions must use the same numbers.
constexpr uint32_t kMsgNone = 75, kMsgAuto = 83, kMsgLoose = 84, kMsgSixLpi = 85, kMsgEightLpi = 86;
constexpr int32_t kUnitCurrent = 0;
constexpr int32_t kUnitPoints = 1;

std::string Catalogue(uint32_t number) { return DialogProgramText(number); }

// The buffer takes kParaFieldChars characters and the terminator, the same limit DoDataExchange
// puts on typed text. A length that cannot be formatted gives an empty text, which reads back as
// mixed.
std::string Length(int32_t value, int32_t unit) {
  char text[kParaFieldChars + 1];
  if (KROFormatUnits(text, value, sizeof text, unit) != 0) return {};
  return text;
}

int32_t Parse(const std::string& text, int32_t unit) {
  int32_t value = 0;
  KROParseUnits(text.c_str(), &value, unit, nullptr);
  return value;
}

std::string Indent(int32_t value) {
  return value == kParaMixed ? std::string() : Length(value, kUnitCurrent);
}

// Zero is shown as a length and not as the word for none; ReadSpace accepts that word as 0 too.
std::string Space(int32_t value) {
  if (value == kParaAuto) return Catalogue(kMsgAuto);
  if (value == kParaMixed) return {};
  return Length(value, kUnitPoints);
}

// Before or after from its field.
void ReadSpace(const std::string& text, int32_t* value, uint16_t* state) {
  *state = 0;
  // The words are matched whole and before any parsing, so only other text is read as a length in
  // points. Just the empty field sets the mixed state.
  if (text == Catalogue(kMsgNone)) {
    *value = 0;
  } else if (text == Catalogue(kMsgAuto)) {
    *value = kParaAuto;
  } else if (text.empty()) {
    *value = kParaMixed;
    *state = kParaMixed16;
  } else {
    *value = Parse(text, kUnitPoints);
  }
}

// The mixed value 0xFF is tested first, as it is nonzero and would otherwise show as ticked.
// ValueOfCheck has the same order for the same reason.
int CheckOf(uint8_t value) { return value == kParaMixed8 ? kro::ui::BST_INDETERMINATE : value ? 1 : 0; }
uint8_t ValueOfCheck(int check) { return check == kro::ui::BST_INDETERMINATE ? kParaMixed8 : check ? 1 : 0; }
// -1 is a combo box with nothing selected, and ValueOfIndex turns it back into mixed.
int IndexOf(uint16_t value) { return value == kParaMixed16 ? -1 : value; }
uint16_t ValueOfIndex(int index) { return index < 0 ? kParaMixed16 : static_cast<uint16_t>(index); }

}  // namespace

// The kill-focus handlers take no argument, so each indent has a small one of its own that passes
// its id to OnKillFocusIndent.
BEGIN_MESSAGE_MAP(QmParagraphDialog, QmHelpDialog)
ON_COMMAND(kParaApply, OnApply)
ON_CONTROL(kEditKillFocus, kParaLeft, OnKillFocusLeft)
ON_CONTROL(kEditKillFocus, kParaRight, OnKillFocusRight)
ON_CONTROL(kEditKillFocus, kParaFirst, OnKillFocusFirst)
ON_COMMAND(kParaKeep, OnKeepClicked)
ON_COMMAND(kParaHyphenate, OnHyphenateClicked)
END_MESSAGE_MAP()

QmParagraphDialog::QmParagraphDialog(kro::ui::CWnd* parent) : QmHelpDialog(kParagraphTemplate, parent) {}

// Sets members only, so it must run before DoModal for the controls to show them. The block and
// document pointers are kept for OnApply and must outlive the dialog.
void QmParagraphDialog::FillControls(ParagraphData* b, DocRecord* record) {
  block = b;
  doc = record;
  justification = IndexOf(b->justification);
  keep_together = CheckOf(b->keep_together);
  hyphenate = CheckOf(b->hyphenate);
  left = Indent(b->left);
  right = Indent(b->right);
  first_line = Indent(b->first_line);
  before = Space(b->before);
  after = Space(b->after);
  // The codes lie near the top of the int32_t range, far above the largest exact height of
  // 4095000, so a real height cannot be taken for one.
  switch (b->line_height) {
    case kParaAuto:
      line_height = Catalogue(kMsgAuto);
      break;
    case kParaLoose:
      line_height = Catalogue(kMsgLoose);
      break;
    case kParaSixLpi:
      line_height = Catalogue(kMsgSixLpi);
      break;
    case kParaEightLpi:
      line_height = Catalogue(kMsgEightLpi);
      break;
    case kParaMixed:
      line_height.clear();
      break;
    default:
      line_height = Length(b->line_height, kUnitPoints);
  }
  spacing = IndexOf(b->spacing);
}

int32_t QmParagraphDialog::ReadControls(ParagraphData* b, DocRecord* record) {
  if (!b || !record) return 1;
  // Must come before the paragraphs change. Style edits and dialogs without a run skip it.
  if (run && b->mode != kParaModeStyle) run->Applying();
  b->justification = ValueOfIndex(justification);
  b->keep_together = ValueOfCheck(keep_together);
  b->hyphenate = ValueOfCheck(hyphenate);
  b->left = left.empty() ? kParaMixed : Parse(left, kUnitCurrent);
  b->right = right.empty() ? kParaMixed : Parse(right, kUnitCurrent);
  b->first_line = first_line.empty() ? kParaMixed : Parse(first_line, kUnitCurrent);
  ReadSpace(before, &b->before, &b->before_state);
  ReadSpace(after, &b->after, &b->after_state);
  b->line_kind = 0;
  if (line_height == Catalogue(kMsgAuto)) {
    b->line_height = kParaAuto;
  } else if (line_height == Catalogue(kMsgLoose)) {
    b->line_height = kParaLoose;
  } else if (line_height == Catalogue(kMsgSixLpi)) {
    b->line_height = kParaSixLpi;
  } else if (line_height == Catalogue(kMsgEightLpi)) {
    b->line_height = kParaEightLpi;
  } else if (line_height.empty()) {
    b->line_height = kParaMixed;
    b->line_kind = kParaMixed16;
  } else {
    b->line_height = Parse(line_height, kUnitPoints);
  }
  b->spacing = ValueOfIndex(spacing);
  // Apply comes after Set has stored the new values in the story's live block.
  ParagraphDataSet(record->world, b);
  return ParagraphDataApply(record->world, b);
}

void QmParagraphDialog::DoDataExchange(CDataExchange* pDX) {
  QmHelpDialog::DoDataExchange(pDX);
  using namespace kro::ui;
  DDX_CBString(pDX, kParaBefore, before);
  DDV_MaxChars(pDX, before, kParaFieldChars);
  DDX_CBString(pDX, kParaAfter, after);
  DDV_MaxChars(pDX, after, kParaFieldChars);
  DDX_CBString(pDX, kParaLineHeight, line_height);
  DDV_MaxChars(pDX, line_height, kParaFieldChars);
  DDX_CBIndex(pDX, kParaSpacing, spacing);
  DDX_Text(pDX, kParaLeft, left);
  DDV_MaxChars(pDX, left, kParaFieldChars);
  DDX_Text(pDX, kParaRight, right);
  DDV_MaxChars(pDX, right, kParaFieldChars);
  DDX_Text(pDX, kParaFirst, first_line);
  DDV_MaxChars(pDX, first_line, kParaFieldChars);
  DDX_CBIndex(pDX, kParaJustification, justification);
  DDX_Check(pDX, kParaKeep, keep_together);
  DDX_Check(pDX, kParaHyphenate, hyphenate);
  // The rest runs once, on the first load, after DDX_Check has given the boxes their starting
  // state. first_load is not set again, so each run needs a new dialog object.
  if (pDX->m_bSaveAndValidate || !first_load) return;
  first_load = false;
  // A check box that starts decided cannot go back to "mixed".
  checks_.Decide(this, {kParaKeep, kParaHyphenate});
  if (block && block->mode == kParaModeStyle)
    if (CDialogItem* apply = GetDlgItem(kParaApply)) apply->EnableWindow(FALSE);
}

void QmParagraphDialog::OnApply() {
  // When a field fails its check the members may be half updated, so nothing is applied.
  if (!UpdateData(TRUE)) return;
  ReadControls(block, doc);
}

void QmParagraphDialog::OnKillFocusIndent(int id) {
  CDialogItem* field = GetDlgItem(id);
  if (!field) return;
  const std::string text = field->GetWindowText();
  // Empty means mixed; reformatting it would put a length there and lose that.
  if (text.empty()) return;
  // Parsing and formatting again shows the value as understood: "36pt" becomes 36000 and then that
  // length in the current unit.
  field->SetWindowText(Length(Parse(text, kUnitCurrent), kUnitCurrent).c_str());
}

int32_t ParagraphFormatDialog(DocRecord* doc) {
  DocWorld* world = doc ? doc->world : nullptr;
  ParagraphData* block = nullptr;
  // A nonzero result ends here, before the undo run or a window exists.
  if (const int32_t got = ParagraphDataGet(world, &block, kParaModeSelection)) return got;
  FormatDialogRun run(world, kUndoKindParagraph);
  int answer = IDCANCEL;
  {
    // The inner block ends the hold and the dialog before run.Finish; run is declared outside it
    // because the dialog points to it.
    TimerHold hold(doc);
    QmParagraphDialog dialog;
    dialog.run = &run;
    dialog.FillControls(block, doc);
    answer = dialog.DoModal();
    if (answer == IDOK) dialog.ReadControls(block, doc);
  }
  // Finish is handed the freeing of the block, so it must not be freed here as well.
  run.Finish(answer, [&] { ParagraphDataFree(world, block); });
  return 0;
}

}  // namespace scrivane
