/*
 * Runs the character format dialog and carries its settings between a FontData block, the dialog's
 * members and the controls. FontFormatDialog gets the block, FontDialogStartOf and
 * FontDialogChoicesOf spread it over the start font, the flags and the members, and ApplyChoice
 * packs them back, on OK as well as from the Apply button. Undecided settings travel as -1,
 * BST_INDETERMINATE or a no-selection flag in the dialog and as a kMixed value in the block.
 * load_state tells DoDataExchange which lists to fill before it copies members to controls. The
 * sample and the colour lists are painted here, from the members and the block's colour lists.
 */
#include "wordproc/dialogs/font_dialog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/gdi/dc.h"
#include "platform/gdi/font.h"
#include "platform/ui/printing.h"
#include "platform/ui/window_class.h"
#include "wordproc/dialogs/dialog_services.h"
#include "wordproc/dialogs/help_dialog.h"
#include "wordproc/objects/colours.h"
#include "wordproc/objects/host_calls.h"

namespace scrivane {
namespace {

using kro::ui::CDialogItem;
using kro::ui::LOGFONT;
using kro::ui::RECT;

constexpr uint32_t kMsgNormal = 70;  // 70-72: Normal, Superscript, Subscript
constexpr uint32_t kMsgSingle = 88, kMsgDouble = 90;
constexpr char kSampleText[] = "AaBbYyZz";
constexpr int kScreenPpi = 96;
constexpr int kDefaultRaised = 70;
constexpr int kDefaultSmallCaps = 80;

// Every value but zero and kMixed8 counts as checked, so a trip through CheckOf and ValueOfCheck
// leaves 0, 1 or kMixed8.
int CheckOf(uint8_t value) { return value == kMixed8 ? kro::ui::BST_INDETERMINATE : value ? 1 : 0; }
uint8_t ValueOfCheck(int check) { return check == kro::ui::BST_INDETERMINATE ? kMixed8 : check ? 1 : 0; }

// The low byte is red, the next green, the third blue: 0xFF8000 gives red 0, green 128 and blue
// 255.
gdi::Colour ColourOf(int32_t value) {
  return gdi::Rgb(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

// The colour of a box's choice, or fallback for none and the no-colour entry.
gdi::Colour ChoiceColour(const ColourList* list, int choice, gdi::Colour fallback) {
  if (!list || choice < 0) return fallback;
  const int32_t value = ColourListValue(list, choice);
  return value < 0 ? fallback : ColourOf(value);
}

}  // namespace

// The style box has two entries: losing the focus updates CF_NOSTYLESEL through OnStyleChange, a
// new selection only repaints the sample.
BEGIN_MESSAGE_MAP(QmFontDialog, kro::ui::CFontDialog)
ON_COMMAND(kro::ui::kFontApply, OnApply)
ON_CONTROL(4, kro::ui::kFontStyleBox, OnStyleChange)  // CBN_KILLFOCUS
ON_CBN_SELCHANGE(kFontTextColour, OnTextColour)
ON_CBN_SELCHANGE(kFontBackColour, OnBackColour)
ON_CBN_SELCHANGE(kFontUnderlineKind, OnSampleChange)
ON_CBN_SELCHANGE(kFontPosition, OnSampleChange)
ON_CBN_SELCHANGE(kro::ui::kFontFaceBox, OnSampleChange)
ON_CBN_EDITCHANGE(kro::ui::kFontFaceBox, OnSampleChange)
ON_CBN_SELCHANGE(kro::ui::kFontStyleBox, OnSampleChange)
ON_CBN_SELCHANGE(kro::ui::kFontSizeBox, OnSampleChange)
ON_CBN_EDITCHANGE(kro::ui::kFontSizeBox, OnSampleChange)
ON_COMMAND(kFontSmallCaps, OnSmallCapsClicked)
ON_COMMAND(kFontStrike, OnStrikeClicked)
ON_COMMAND(kFontUnderlineCheck, OnUnderlineClicked)
ON_MESSAGE(kro::ui::WM_DRAWITEM, OnDrawItem)
ON_MESSAGE(kro::ui::WM_MEASUREITEM, OnMeasureItem)
ON_MESSAGE(kro::ui::WM_HELP, OnHelpInfo)
ON_MESSAGE(kro::ui::WM_CONTEXTMENU, OnContextMenu)
END_MESSAGE_MAP()

QmFontDialog::QmFontDialog(LOGFONT* initial, DWORD flags, gdi::Dc* printer, kro::ui::CWnd* parent)
    : CFontDialog(initial, flags, printer, parent) {
  SetTemplate(kFontTemplate);
}

// Reads the members and not the controls, so while the dialog is open UpdateData(TRUE) has to come
// first, as in OnApply. Without a block, font or document it answers 1 and changes nothing.
int32_t QmFontDialog::ApplyChoice(const LOGFONT* chosen) {
  if (!block || !chosen || !doc) return 1;
  // The undo record has to begin before FontDataApply changes the text; a block in kFontModeStyle
  // begins none.
  if (run && block->mode != kFontModeStyle) run->Applying();
  FontData& b = *block;
  // FontDialogStartOf sets this flag for a block of mixed size, and OnApply sets or clears it from
  // the text of the size box.
  if (m_cf.Flags & kro::ui::CF_NOSIZESEL) {
    b.size = kMixed32;
  } else {
    // Whole points, half a point rounding up.
    const int64_t milli = int64_t{std::abs(chosen->lfHeight)} * 72000 / std::max(1, Ppi());
    // Heights are pixels at Ppi(), sizes thousandths of a point. At 96 pixels per inch a height of
    // -15 gives 15 * 72000 / 96 = 11250, which rounds to 11000. The product is 64 bits wide
    // because a large height would overflow 32.
    b.size = static_cast<int32_t>((milli + 500) / 1000 * 1000);
  }
  // No choice of the dialog feeds width or slant, so every apply writes these fixed values over
  // what the block held.
  b.width = 100 << 16;
  b.slant = 0;
  if (chosen->lfFaceName[0]) {
    std::snprintf(b.face_name, sizeof b.face_name, "%s", chosen->lfFaceName);
    b.name_state = 0;
  } else {
    b.face_name[0] = '\0';
    b.name_state = kMixed16;
  }
  // Bold, italic and underline share one byte, which can be mixed only as a whole. Both the style
  // list and the underline box have to be undecided for that; if only the underline is, it counts
  // as off.
  if ((m_cf.Flags & kro::ui::CF_NOSTYLESEL) && underline == kro::ui::BST_INDETERMINATE) {
    b.style = kMixed8;
  } else {
    // Bit 0 is bold, from weight 700 up, bit 1 italic and bit 2 underline: bold italic without
    // underline gives 3.
    b.style = static_cast<uint8_t>((chosen->lfItalic ? 2 : 0) | (chosen->lfWeight >= 700 ? 1 : 0) |
                                   (underline == 1 ? 4 : 0));
    // Only a chosen "Double" makes the underline double.
    b.double_underline = underline_kind == 1 ? 1 : 0;
  }
  // A list without a choice holds -1 and is stored as kMixed16; FontDialogChoicesOf takes the
  // opposite step. The two colours below follow the same rule.
  b.position = position < 0 ? kMixed16 : static_cast<uint16_t>(position);
  b.small_caps = ValueOfCheck(small_caps);
  b.strikeout = ValueOfCheck(strikeout);
  b.text_colour = text_colour < 0 ? kMixed16 : static_cast<uint16_t>(text_colour);
  b.back_colour = back_colour < 0 ? kMixed16 : static_cast<uint16_t>(back_colour);
  return FontDataApply(doc->world, block);
}

BOOL QmFontDialog::OnInitDialog() {
  CFontDialog::OnInitDialog();
  // Has to be set before UpdateData, which writes it into the face box. With CF_NOFACESEL the box
  // stays empty, and an empty name goes back to the block as mixed.
  face_name = (m_cf.Flags & kro::ui::CF_NOFACESEL) ? "" : m_lf.lfFaceName;
  UpdateData(FALSE);
  // Puts the question mark button in the title bar; a click on a control after it arrives as
  // WM_HELP in OnHelpInfo.
  ModifyStyleEx(0, kro::ui::WS_EX_CONTEXTHELP);
  return TRUE;
}

// Rows go in by list order, because the row number later serves as the index for ColourListValue.
// A choice of -1 leaves no row selected, and a null list leaves the box empty.
void QmFontDialog::FillColourBox(int id, const ColourList* list, int choice) {
  CDialogItem* box = GetDlgItem(id);
  if (!box) return;
  box->ResetContent();
  if (list)
    for (SListNode* n = SListFirst(&list->items); n; n = SListNext(n))
      box->AddString(reinterpret_cast<const ColourItem*>(n)->text);
  box->SetCurSel(choice);
}

void QmFontDialog::DoDataExchange(kro::ui::CDataExchange* pDX) {
  CFontDialog::DoDataExchange(pDX);
  using namespace kro::ui;
  // The lists have to be filled before the index exchanges below, since a row can be selected only
  // once it exists. Saving never touches the lists.
  if (!pDX->m_bSaveAndValidate && (load_state == kFontLoadFirst || load_state == kFontLoadColours)) {
    if (load_state == kFontLoadFirst) {
      if (CDialogItem* kinds = GetDlgItem(kFontUnderlineKind)) {
        kinds->ResetContent();
        // Row 0 is single and row 1 double; ApplyChoice and DrawSample test underline_kind against
        // 1.
        for (uint32_t m : {kMsgSingle, kMsgDouble}) kinds->AddString(DialogProgramText(m));
      }
      if (CDialogItem* places = GetDlgItem(kFontPosition)) {
        places->ResetContent();
        // The row numbers are the values stored in the block's position: 0 normal, 1 raised, 2
        // lowered. DrawSample relies on this order too.
        for (uint32_t m = kMsgNormal; m <= kMsgNormal + 2; ++m) places->AddString(DialogProgramText(m));
      }
    }
    FillColourBox(kFontTextColour, block ? block->text_colours : nullptr, text_colour);
    FillColourBox(kFontBackColour, block ? block->back_colours : nullptr, back_colour);
  }
  // The same calls serve both directions; m_bSaveAndValidate decides whether a member goes to its
  // control or the control to its member.
  DDX_CBIndex(pDX, kFontPosition, position);
  DDX_CBIndex(pDX, kFontUnderlineKind, underline_kind);
  DDX_Check(pDX, kFontSmallCaps, small_caps);
  DDX_CBIndex(pDX, kFontTextColour, text_colour);
  DDX_CBIndex(pDX, kFontBackColour, back_colour);
  DDX_Check(pDX, kFontUnderlineCheck, underline);
  DDX_Check(pDX, kFontStrike, strikeout);
  DDX_CBString(pDX, kFontFaceBox, face_name);
  if (pDX->m_bSaveAndValidate) return;
  if (load_state == kFontLoadFirst) {
    // A check box that starts decided cannot go back to "mixed".
    checks_.Decide(this, {kFontSmallCaps, kFontUnderlineCheck, kFontStrike});
  }
  // From here on a load copies the members and leaves the lists alone, until ColourChosen asks for
  // new colour rows.
  if (load_state != kFontLoaded) load_state = kFontLoaded;
}

void QmFontDialog::OnApply() {
  // Brings the members up to date for ApplyChoice; when the exchange fails, nothing is applied.
  if (!UpdateData(TRUE)) return;
  LOGFONT font;
  GetCurrentFont(&font);
  // The text of the face box replaces the name from GetCurrentFont, so a typed name counts like a
  // picked one. A name too long for the field is cut and still ends in a zero.
  std::snprintf(font.lfFaceName, sizeof font.lfFaceName, "%s", GetDlgItemText(kro::ui::kFontFaceBox).c_str());
  auto flag = [this](DWORD bit, bool on) { m_cf.Flags = on ? (m_cf.Flags | bit) : (m_cf.Flags & ~bit); };
  // Must be settled before ApplyChoice, which writes a mixed size while the flag is set. Typing a
  // size into a box that began empty clears it.
  flag(kro::ui::CF_NOSIZESEL, GetDlgItemText(kro::ui::kFontSizeBox).empty());
  ApplyChoice(&font);
}

// Keeps CF_NOSTYLESEL in step with the style box, as ApplyChoice needs the flag to tell whether
// the style byte may stay mixed. A missing box counts as no selection.
void QmFontDialog::OnStyleChange() {
  CDialogItem* styles = GetDlgItem(kro::ui::kFontStyleBox);
  const bool none = !styles || styles->GetCurSel() < 0;
  m_cf.Flags = none ? (m_cf.Flags | kro::ui::CF_NOSTYLESEL) : (m_cf.Flags & ~kro::ui::CF_NOSTYLESEL);
  OnSampleChange();
}

void QmFontDialog::ColourChosen(int id, int* choice, bool background) {
  CDialogItem* box = GetDlgItem(id);
  if (!box) return;
  const int picked = box->GetCurSel();
  // The first test matters for an empty box: GetCurSel gives -1 there, which equals a count of 0
  // minus 1.
  if (picked >= 0 && picked == box->GetCount() - 1) {
    // The last entry edits the colours; the previous choice stays.
    const int start = background ? std::max(*choice - 1, 0) : std::max(*choice, 0);
    // The colour dialog opens at the current choice, one lower for the background: a choice of 3
    // starts at 3 for text and at 2 for background. No choice starts at 0.
    if (doc && doc->world) objects::HostCall(doc->world, kHostOpColourDialog, 0, start, 0);
    // Makes the load below refill both colour lists, whose entries may have changed, and select
    // the kept choice again in place of the last row.
    load_state = kFontLoadColours;
    UpdateData(FALSE);
  } else {
    *choice = picked;
  }
  OnSampleChange();
}

void QmFontDialog::OnTextColour() { ColourChosen(kFontTextColour, &text_colour, false); }
void QmFontDialog::OnBackColour() { ColourChosen(kFontBackColour, &back_colour, true); }

// Only asks for a repaint; the drawing itself follows when WM_DRAWITEM reaches OnDrawItem.
void QmFontDialog::OnSampleChange() {
  if (CDialogItem* sample = GetDlgItem(kFontSample)) kro::ui::InvalidateRect(sample->m_hWnd, nullptr, TRUE);
}

void QmFontDialog::OnSmallCapsClicked() {
  checks_.Clicked(this, kFontSmallCaps);
  OnSampleChange();
}
void QmFontDialog::OnStrikeClicked() {
  checks_.Clicked(this, kFontStrike);
  OnSampleChange();
}
void QmFontDialog::OnUnderlineClicked() {
  checks_.Clicked(this, kFontUnderlineCheck);
  OnSampleChange();
}

// Works in two passes: the widths of the pieces are summed to centre the text, then the pieces are
// drawn from left to right, followed by the lines and the frame. The font and pen found in dc are
// selected again.
void QmFontDialog::DrawSample(gdi::Dc* dc, const RECT& rect) {
  const gdi::Rect r{rect.left, rect.top, rect.right, rect.bottom};
  const ColourList* backs = block ? block->back_colours : nullptr;
  const ColourList* texts = block ? block->text_colours : nullptr;
  dc->FillRect(r, gdi::Brush::Solid(ChoiceColour(backs, back_colour, gdi::kWhite)));
  const gdi::Colour ink = ChoiceColour(texts, text_colour, gdi::kBlack);
  LOGFONT chosen;
  // The height comes in pixels at Ppi() and is turned into screen pixels below: -100 at 600 pixels
  // per inch gives 100 * 96 / 600 = 16. A zero height is taken as -16.
  GetCurrentFont(&chosen);
  std::snprintf(chosen.lfFaceName, sizeof chosen.lfFaceName, "%s",
                GetDlgItemText(kro::ui::kFontFaceBox).c_str());
  // The sample shows the size on the screen.
  const int32_t height =
      std::max<int32_t>(1, static_cast<int32_t>(int64_t{std::abs(chosen.lfHeight ? chosen.lfHeight : -16)} *
                                                kScreenPpi / std::max(1, Ppi())));
  const int raised = doc && doc->host.raised_size ? doc->host.raised_size : kDefaultRaised;
  const int caps = doc && doc->host.small_caps_size ? doc->host.small_caps_size : kDefaultSmallCaps;
  auto make = [&](int32_t h) {
    gdi::LogFont lf;
    // A negative height asks for the character height, as in LOGFONT. At least 1 is needed because
    // zero would mean a default size.
    lf.height = -std::max<int32_t>(1, h);
    lf.weight = chosen.lfWeight ? chosen.lfWeight : gdi::kWeightNormal;
    lf.italic = chosen.lfItalic != 0;
    lf.SetFace(chosen.lfFaceName[0] ? chosen.lfFaceName : "Arial");
    return gdi::Font::Create(lf);
  };
  const bool raise = position == 1, lower = position == 2;
  // The sizes are percentages. With the defaults a height of 20 gives raised or lowered text of 20
  // * 70 / 100 = 14, and small capitals at normal position of 20 * 80 / 100 = 16.
  const int32_t text_height = raise || lower ? height * raised / 100 : height;
  std::unique_ptr<gdi::Font> full = make(text_height);
  std::unique_ptr<gdi::Font> small = make(text_height * caps / 100);
  // The baseline of the font at its own size, centred; a raised or lowered
  // sample moves from there.
  std::unique_ptr<gdi::Font> normal = make(height);
  // The previous font is kept to be selected again below, before the fonts made here are destroyed
  // at the end of the function; dc must not go on holding one of them.
  const gdi::Font* previous = dc->SelectFont(normal.get());
  const gdi::TextMetrics metrics = dc->GetTextMetrics();
  // The pieces to draw: the sample, or in small capitals each capital
  // followed by itself in the smaller font.
  struct Piece {
    std::string text;
    const gdi::Font* font;
  };
  std::vector<Piece> pieces;
  // Small capitals show only at normal position or with none chosen. A mixed check box is not 1
  // and gives the plain sample.
  if (small_caps == 1 && position <= 0) {
    for (const char c : std::string("ABYZ")) {
      pieces.push_back({std::string(1, c), full.get()});
      pieces.push_back({std::string(1, c), small.get()});
    }
  } else {
    pieces.push_back({kSampleText, full.get()});
  }
  int32_t width = 0;
  for (const Piece& p : pieces) {
    dc->SelectFont(p.font);
    width += dc->GetTextExtentPoint32(p.text).cx;
  }
  const int32_t box_width = r.right - r.left, box_height = r.bottom - r.top;
  // Text wider than the box starts 2 pixels from its left edge: a box of 100 and a text of 120
  // give max(2, -10) = 2.
  int32_t x = r.left + std::max(2, (box_width - width) / 2);
  // In a box 40 high, a font height of 20 with an ascent of 16 puts the baseline at 10 + 16 = 26
  // from the top. A sample of height 20 is then raised by 4 or lowered by 3.
  int32_t baseline = r.top + (box_height - metrics.height) / 2 + metrics.ascent;
  if (raise) baseline -= height / 5;
  if (lower) baseline += height / 6;
  dc->SetTextColor(ink);
  dc->SetBkMode(gdi::BkMode::kTransparent);
  // Aligning on the baseline makes large and small capitals stand on one line although their
  // heights differ.
  dc->SetTextAlign(gdi::TextAlign::kBaseline);
  // After the loop start and x are the two ends of the text, and the underline and strikeout run
  // between them.
  const int32_t start = x;
  for (const Piece& p : pieces) {
    dc->SelectFont(p.font);
    dc->TextOut({x, baseline}, p.text);
    x += dc->GetTextExtentPoint32(p.text).cx;
  }
  dc->SelectFont(previous);
  const gdi::Pen pen = gdi::Pen::Cosmetic(gdi::PenStyle::kSolid, ink);
  const gdi::Pen old_pen = dc->SelectPen(pen);
  auto line = [&](int32_t y) {
    dc->MoveTo({start, y});
    dc->LineTo({x, y});
  };
  if (underline == 1) {
    line(baseline + 1);
    if (underline_kind == 1) line(baseline + 4);
  }
  // Measured from the shifted baseline and the reduced height, so the line crosses raised or
  // lowered text too: a text height of 18 puts it 6 above.
  if (strikeout == 1) line(baseline - text_height / 3);
  dc->SelectPen(gdi::Pen::Cosmetic(gdi::PenStyle::kSolid, gdi::kBlack));
  // Right and bottom of the rectangle lie outside it, hence the - 1. LineTo leaves out its end
  // point, so the last line has to return to the start to close the frame.
  dc->MoveTo({r.left, r.top});
  dc->LineTo({r.right - 1, r.top});
  dc->LineTo({r.right - 1, r.bottom - 1});
  dc->LineTo({r.left, r.bottom - 1});
  dc->LineTo({r.left, r.top});
  dc->SelectPen(old_pen);
}

void QmFontDialog::DrawColourItem(const kro::ui::DRAWITEMSTRUCT* draw, const ColourList* list) {
  gdi::Dc* dc = draw->hDC;
  const RECT& rc = draw->rcItem;
  const gdi::Rect r{rc.left, rc.top, rc.right, rc.bottom};
  const bool selected = (draw->itemState & kro::ui::ODS_SELECTED) != 0;
  const gdi::Colour highlight = gdi::Rgb(0, 120, 215);
  dc->FillRect(r, gdi::Brush::Solid(selected ? highlight : gdi::kWhite));
  const int index = static_cast<int>(draw->itemID);
  // An itemID of -1 means there is no row to draw, as in an empty box; the background is painted
  // by then.
  if (index < 0 || !list) return;
  const int32_t value = ColourListValue(list, index);
  // In a row 16 high the swatch has a side of 12, and the name starts at 12 + 6 = 18. An entry
  // with a negative value gets no swatch but keeps the indent.
  const int32_t side = std::max<int32_t>(4, r.bottom - r.top - 4);
  if (value >= 0) {
    const gdi::Rect swatch{r.left + 2, r.top + 2, r.left + 2 + side, r.top + 2 + side};
    dc->FillRect(swatch, gdi::Brush::Solid(ColourOf(value)));
  }
  CDialogItem* box = GetDlgItem(static_cast<int>(draw->CtlID));
  const std::string name = box ? box->GetText(index) : std::string();
  dc->SetTextColor(selected ? gdi::kWhite : gdi::kBlack);
  dc->SetBkMode(gdi::BkMode::kTransparent);
  dc->SetTextAlign(gdi::TextAlign::kTop);
  dc->TextOut({r.left + side + 6, r.top + 1}, name);
  if (draw->itemState & kro::ui::ODS_FOCUS) {
    dc->SelectPen(gdi::Pen::Cosmetic(gdi::PenStyle::kDot, gdi::kBlack));
    dc->MoveTo({r.left, r.top});
    dc->LineTo({r.right - 1, r.top});
    dc->LineTo({r.right - 1, r.bottom - 1});
    dc->LineTo({r.left, r.bottom - 1});
    dc->LineTo({r.left, r.top});
  }
}

LRESULT QmFontDialog::OnDrawItem(WPARAM wParam, LPARAM lParam) {
  const auto* draw = reinterpret_cast<const kro::ui::DRAWITEMSTRUCT*>(lParam);
  if (!draw || !draw->hDC) return FALSE;
  const int id = static_cast<int>(wParam);
  if (id == kFontSample) {
    DrawSample(draw->hDC, draw->rcItem);
  } else if (id == kFontTextColour) {
    DrawColourItem(draw, block ? block->text_colours : nullptr);
  } else if (id == kFontBackColour) {
    DrawColourItem(draw, block ? block->back_colours : nullptr);
  } else {
    return FALSE;
  }
  return TRUE;
}

LRESULT QmFontDialog::OnMeasureItem(WPARAM, LPARAM lParam) {
  auto* measure = reinterpret_cast<kro::ui::MEASUREITEMSTRUCT*>(lParam);
  if (!measure) return FALSE;
  if (CDialogItem* box = GetDlgItem(static_cast<int>(measure->CtlID))) {
    const RECT r = box->client_rect();
    measure->itemWidth = static_cast<UINT>(r.right - r.left);
  }
  // Set even when the box is not found, in which case the width stays as it was sent.
  measure->itemHeight = 16;
  return TRUE;
}

LRESULT QmFontDialog::OnHelpInfo(WPARAM, LPARAM lParam) {
  if (const auto* info = reinterpret_cast<const kro::ui::HELPINFO*>(lParam)) HelpForItem(info);
  return FALSE;
}

LRESULT QmFontDialog::OnContextMenu(WPARAM, LPARAM lParam) {
  // The coordinates are signed, since a point left of or above the primary screen is negative:
  // 0xFFF6 has to become -10 and not 65526.
  const int x = static_cast<int16_t>(kro::ui::LOWORD(static_cast<WPARAM>(lParam)));
  const int y = static_cast<int16_t>(kro::ui::HIWORD(static_cast<WPARAM>(lParam)));
  HelpForPoint(m_hWnd, x, y);
  return 0;
}

// Covers face, size, bold and italic; the underline bit goes to a check box through
// FontDialogChoicesOf. A mixed style starts as weight 400 and not italic, with CF_NOSTYLESEL to
// mark it undecided.
FontDialogStart FontDialogStartOf(const FontData& block, int32_t ppi) {
  FontDialogStart start;
  LOGFONT& f = start.font;
  const bool style_mixed = block.style == kMixed8;
  f.lfWeight = !style_mixed && (block.style & 1) ? 700 : 400;
  f.lfItalic = !style_mixed && (block.style & 2) ? 1 : 0;
  if (style_mixed) start.flags |= kro::ui::CF_NOSTYLESEL;
  if (block.name_state == kMixed16) {
    start.flags |= kro::ui::CF_NOFACESEL;
  } else {
    std::snprintf(f.lfFaceName, sizeof f.lfFaceName, "%.*s", static_cast<int>(sizeof f.lfFaceName - 1),
                  block.face_name);
  }
  if (block.size == kMixed32) {
    start.flags |= kro::ui::CF_NOSIZESEL;
  } else {
    // Parts of a point are dropped before the conversion: 12500 at 96 pixels per inch gives 12 *
    // 96 / 72 = 16. ApplyChoice and DrawSample take the absolute value, so the sign does not
    // matter to them.
    f.lfHeight = static_cast<LONG>(int64_t{block.size / 1000} * ppi / 72);
  }
  return start;
}

void FontDialogChoicesOf(const FontData& block, QmFontDialog* dialog) {
  dialog->text_colour = block.text_colour == kMixed16 ? -1 : block.text_colour;
  dialog->back_colour = block.back_colour == kMixed16 ? -1 : block.back_colour;
  dialog->underline = block.style == kMixed8 ? kro::ui::BST_INDETERMINATE : (block.style & 4) ? 1 : 0;
  dialog->strikeout = CheckOf(block.strikeout);
  dialog->small_caps = CheckOf(block.small_caps);
  dialog->position = block.position == kMixed16 ? -1 : block.position;
  // Every value but 1 selects row 0, so the list does not start without a choice.
  dialog->underline_kind = block.double_underline == 1 ? 1 : 0;
}

int32_t FontFormatDialog(DocRecord* doc, kro::ui::CWnd* owner) {
  DocWorld* world = doc ? doc->world : nullptr;
  FontData* block = nullptr;
  // A failed Get ends the command with its code before the undo run or the dialog exists.
  if (const int32_t got = FontDataGet(world, &block, kFontModeSelection)) return got;
  FormatDialogRun run(world, kUndoKindFont);
  int answer = IDCANCEL;
  {
    // This block ends before run.Finish, so the hold, the printer context and the dialog with its
    // pointer to the block are gone when the run is finished.
    TimerHold hold(doc);
    // The application's printer context, when there is a printer.
    kro::ui::PRINTDLG printer_blocks;
    kro::ui::GetPrinterDeviceDefaults(&printer_blocks);
    std::unique_ptr<gdi::Dc> printer =
        kro::ui::CreatePrinterMeasuringDC(kro::ui::ReadDevMode(printer_blocks.hDevMode));
    // Declared after printer and so destroyed before it, as the dialog is given a bare pointer to
    // that context.
    QmFontDialog dialog(nullptr, kro::ui::CF_EFFECTS | kro::ui::CF_SCREENFONTS, printer.get(), owner);
    dialog.m_cf.Flags |= kFontDialogFlags | kro::ui::CF_INITTOLOGFONTSTRUCT;
    // Printer fonts cannot be listed without a printer context, so the flag set just above is
    // taken out again.
    if (!printer) dialog.m_cf.Flags &= ~kro::ui::CF_PRINTERFONTS;
    // Uses the dialog's own Ppi(), by which ApplyChoice converts back; another value would change
    // the size on an OK without edits.
    const FontDialogStart start = FontDialogStartOf(*block, dialog.Ppi());
    dialog.m_lf = start.font;
    dialog.m_cf.Flags |= start.flags;
    FontDialogChoicesOf(*block, &dialog);
    dialog.doc = doc;
    dialog.block = block;
    dialog.run = &run;
    dialog.load_state = kFontLoadFirst;
    answer = dialog.DoModal();
    if (answer == IDOK) dialog.ApplyChoice(&dialog.m_lf);
  }
  // Reached on Cancel too, as Apply may have changed the text before. The result of ApplyChoice is
  // not passed on: once the dialog has run, the command answers 0.
  run.Finish(answer, [&] { FontDataFree(world, block); });
  return 0;
}

}  // namespace scrivane
