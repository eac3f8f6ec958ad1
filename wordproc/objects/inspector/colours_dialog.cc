/*
 * Runs the palette editor on a list of colour nodes and carries the result into the document.
 * Control notifications go through the data exchange, which moves values between controls and
 * members; the name field and the bars then change the current node, and the owner-drawn swatches
 * are painted from the nodes. ColourPaletteApply writes nodes into palette entries, for the Apply
 * button and for OK alike, and then remakes the logical palette and calls the redraw hook. That
 * hook and the current palette are state shared by the whole file. ColoursDialogRun has to set the
 * work, world, entries and node members before DoModal, because the exchange and the handlers read
 * them.
 */
#include "wordproc/objects/inspector/colours_dialog.h"

#include <algorithm>
#include <cstring>

#include "core/objects.h"
#include "platform/gdi/dc.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window_class.h"
#include "wordproc/objects/host_calls.h"
#include "wordproc/objects/inspector/inspector.h"
#include "wordproc/objects/inspector/owner_draw.h"

namespace scrivane {

using kro::ui::CDataExchange;

namespace {

constexpr int kChannelMax = 255;
constexpr int kLogicalEntries = 256;

// Red is the low byte: red 255, green 128, blue 0 gives 255 + 128 * 256 = 33023.
int32_t NodeValue(const ColourEditNode* node) { return node->red | node->green << 8 | node->blue << 16; }

// Copies the four bytes instead of casting the pointer, so the attribute's storage needs no
// alignment. The result is compared with NodeValue, so both must keep the same byte order.
int32_t EntryValue(const PaletteEntry& entry) {
  int32_t value = 0;
  std::memcpy(&value, entry.attribute->value, 4);
  return value;
}

ColoursRedrawFunc g_redraw = nullptr;
gdi::Palette* g_current_palette = nullptr;

// Both tests are needed: a device may have a palette yet hold fewer than 256 entries, and it then
// counts as a plain display.
bool IsPaletteDisplay(const gdi::Dc& dc) {
  return (dc.GetDeviceCaps(gdi::DeviceCap::kRasterCaps) & gdi::kRasterCapPalette) != 0 &&
         dc.GetDeviceCaps(gdi::DeviceCap::kSizePalette) >= kLogicalEntries;
}

// Swatches on a palette display take their colours from the application's
// current palette (the context is saved around the drawing).
void SelectCurrentPalette(gdi::Dc& dc) {
  if (g_current_palette != nullptr && IsPaletteDisplay(dc)) dc.SelectPalette(g_current_palette, false);
}

// Installed with the inspector: the program's dialog layer runs the dialog.
[[maybe_unused]] const bool kRunnerInstalled = (ColoursSetDialogRunner(&ColoursDialogRun), true);

}  // namespace

// --- The dialog ---------------------------------------------------------------------

BEGIN_MESSAGE_MAP(QmColoursDialog, kro::ui::CDialog)
ON_CONTROL(kro::ui::LBN_SELCHANGE, kColoursList, OnSelChange)
ON_CONTROL(kro::ui::EN_KILLFOCUS, kColourNameField, OnNameKillFocus)
ON_MESSAGE(kro::ui::WM_VSCROLL, OnVScroll)
ON_MESSAGE(kro::ui::WM_HSCROLL, OnVScroll)
ON_CONTROL(kro::ui::BN_CLICKED, kColoursApply, OnApply)
ON_MESSAGE(kro::ui::WM_DRAWITEM, OnDrawItem)
ON_MESSAGE(kro::ui::WM_MEASUREITEM, OnMeasureItem)
END_MESSAGE_MAP()

ColourEditNode* QmColoursDialog::NodeAt(int index) const {
  // Index -1, a list without a selection, gives null here, as does an index past the end. Rows,
  // nodes and palette entries share one order, so the same index serves all three.
  if (m_pWork == nullptr || index < 0) return nullptr;
  int i = 0;
  for (SListNode* n = SListFirst(&m_pWork->edits); n; n = SListNext(n), ++i)
    if (i == index) return reinterpret_cast<ColourEditNode*>(n);
  return nullptr;
}

// The count goes up even before the control is attached, so it counts requests, not paints.
void QmColoursDialog::InvalidateSample() {
  ++m_sampleDraws;
  if (m_sample != nullptr) kro::ui::InvalidateRect(m_sample->m_hWnd, nullptr, TRUE);
}

void QmColoursDialog::InvalidateList() {
  ++m_listDraws;
  if (m_list != nullptr) kro::ui::InvalidateRect(m_list->m_hWnd, nullptr, TRUE);
}

void QmColoursDialog::DoDataExchange(CDataExchange* pDX) {
  kro::ui::CDialog::DoDataExchange(pDX);
  kro::ui::DDX_Control(pDX, kColourSample, m_sample);
  kro::ui::DDX_Control(pDX, kGreenBar, m_green);
  kro::ui::DDX_Control(pDX, kRedBar, m_red);
  kro::ui::DDX_Control(pDX, kBlueBar, m_blue);
  kro::ui::DDX_Control(pDX, kColoursList, m_list);
  kro::ui::DDX_LBIndex(pDX, kColoursList, m_nSelected);
  kro::ui::DDX_Text(pDX, kColourNameField, m_strName);
  kro::ui::DDV_MaxChars(pDX, m_strName, kColourNameMax);
  // Saving ends here; what follows only pushes members out to the controls.
  if (pDX->m_bSaveAndValidate) return;
  // The rows are built once and kept; OnNameKillFocus clears the flag to have them built again.
  if (!m_bListFilled && m_list != nullptr) {
    m_list->ResetContent();
    for (SListNode* n = SListFirst(&m_pWork->edits); n; n = SListNext(n))
      m_list->AddString(reinterpret_cast<ColourEditNode*>(n)->name);
    // The index was exchanged above while the list still had its old rows or none, so the
    // selection is set again on the new ones.
    m_list->SetCurSel(m_nSelected);
    for (kro::ui::CDialogItem* bar : {m_red, m_green, m_blue}) {
      if (bar != nullptr) bar->SetRange(0, kChannelMax);
    }
    m_bListFilled = 1;
  }
  if (m_pNode != nullptr) {
    // The bars run upside down: position 0 is the full channel, so red 200 puts the thumb at 55.
    // OnVScroll turns it back the same way.
    if (m_red != nullptr) m_red->SetPos(kChannelMax - m_pNode->red);
    if (m_green != nullptr) m_green->SetPos(kChannelMax - m_pNode->green);
    if (m_blue != nullptr) m_blue->SetPos(kChannelMax - m_pNode->blue);
  }
  InvalidateSample();
}

void QmColoursDialog::OnSelChange() {
  // Reads the new index, but also the name field; m_strName is therefore replaced by the new
  // node's name before the second exchange writes the controls. The index is exchanged ahead of
  // the name's length check, so a refused name does not hold it back.
  UpdateData(TRUE);
  if (ColourEditNode* node = NodeAt(m_nSelected)) {
    m_pNode = node;
    m_strName = node->name;
  }
  UpdateData(FALSE);
}

void QmColoursDialog::OnNameKillFocus() {
  // A name over 12 characters is refused by the exchange: the node keeps its own.
  if (!UpdateData(TRUE) || m_pNode == nullptr) return;
  // Clearing the whole field first leaves no tail of a longer old name behind the new one.
  std::memset(m_pNode->name, 0, sizeof m_pNode->name);
  std::memcpy(m_pNode->name, m_strName.data(), std::min<size_t>(m_strName.size(), kColourNameMax));
  // Makes the next exchange rebuild the rows, so that the list shows the new name.
  m_bListFilled = 0;
  UpdateData(FALSE);
}

// Serves vertical and horizontal bars alike. lParam holds the bar's window handle, and comparing
// its object with the attached controls picks the channel; other senders change nothing.
LRESULT QmColoursDialog::OnVScroll(WPARAM wParam, LPARAM lParam) {
  UpdateData(TRUE);
  auto* bar = static_cast<kro::ui::CDialogItem*>(kro::ui::CWnd::FromHandle(reinterpret_cast<HWND>(lParam)));
  if (m_pNode == nullptr || bar == nullptr) return 0;
  // Clamping before the subtraction keeps the result within a byte: position 55 gives 200, and a
  // position of 300 counts as 255 and gives 0.
  const auto channel = static_cast<uint8_t>(kChannelMax - std::clamp(bar->GetPos(), 0, kChannelMax));
  if (bar == m_red) {
    m_pNode->red = channel;
  } else if (bar == m_green) {
    m_pNode->green = channel;
  } else if (bar == m_blue) {
    m_pNode->blue = channel;
  } else {
    return 0;
  }
  InvalidateSample();
  // The list's swatch follows once the thumb is released.
  if (kro::ui::LOWORD(wParam) != kThumbTrack) InvalidateList();
  return 0;
}

void QmColoursDialog::OnApply() {
  // Kept as a fallback: if the exchange reads no selection, the entry selected before is still the
  // one applied.
  int32_t index = m_nSelected;
  UpdateData(TRUE);
  if (m_nSelected >= 0) index = m_nSelected;
  ColourPaletteApply(m_pWorld, index, m_pWork, m_pEntries);
}

LRESULT QmColoursDialog::OnDrawItem(WPARAM wParam, LPARAM lParam) {
  const auto* draw = reinterpret_cast<const kro::ui::DRAWITEMSTRUCT*>(lParam);
  if (draw == nullptr || draw->hDC == nullptr) return FALSE;
  gdi::Dc* dc = draw->hDC;
  if (static_cast<int>(wParam) == kColourSample) {
    // Answers TRUE with nothing painted, since there is no colour to show.
    if (m_pNode == nullptr) return TRUE;
    const int saved = dc->SaveDC();
    SelectCurrentPalette(*dc);
    const gdi::Rect r{draw->rcItem.left, draw->rcItem.top, draw->rcItem.right, draw->rcItem.bottom};
    dc->FillRect(r, gdi::Brush::Solid(gdi::PaletteRgb(static_cast<gdi::Colour>(NodeValue(m_pNode)))));
    dc->SelectPen(gdi::Pen::Cosmetic(gdi::PenStyle::kSolid, gdi::kBlack));
    // Without the null brush the outline's rectangle would fill over the colour just painted.
    dc->SelectBrush(gdi::Brush::Null());
    dc->Rectangle(r);
    dc->RestoreDC(saved);
    return TRUE;
  }
  if (static_cast<int>(wParam) != kColoursList) return FALSE;
  SampleItem item;
  item.kind = SampleKind::kColour;
  const int index = static_cast<int>(draw->itemID);
  if (const ColourEditNode* node = NodeAt(index)) {
    item.colour = static_cast<gdi::Colour>(NodeValue(node));
  } else {
    // A row without a node falls back to the document's own colour at that index.
    item.colour = static_cast<gdi::Colour>(ColourListValue(DocColourList(m_pWorld, kColourListPlain), index));
  }
  // An empty list box can send item -1, which has no text to fetch.
  if (m_list != nullptr && index >= 0) item.text = m_list->GetText(index);
  const int saved = dc->SaveDC();
  SelectCurrentPalette(*dc);
  DrawSampleItem(*draw, item);
  dc->RestoreDC(saved);
  return TRUE;
}

LRESULT QmColoursDialog::OnMeasureItem(WPARAM wParam, LPARAM lParam) {
  auto* measure = reinterpret_cast<kro::ui::MEASUREITEMSTRUCT*>(lParam);
  if (measure == nullptr || static_cast<int>(wParam) != kColoursList) return FALSE;
  // Only a context to measure text with is needed, so a one-pixel image will do. If it cannot be
  // made, or the height comes out as 0, the height already in the structure stands.
  auto dc = gdi::Dc::CreateImage(1, 1);
  if (dc != nullptr) {
    if (const UINT height = SampleItemHeight(*dc)) measure->itemHeight = height;
  }
  return TRUE;
}

// --- Applying -------------------------------------------------------------------------

std::vector<gdi::Colour> ColourLogicalPaletteEntries(const DocWorld* world) {
  // The document's colours come first, so each keeps its palette index and they are the last to be
  // cut. With 20 colours the total is 20 + 192 + 32 + 8 = 252, and four blacks fill up; with 40 it
  // reaches 264 before the fixed ones, which are left out, and the last eight greys are cut.
  std::vector<gdi::Colour> entries;
  entries.reserve(kLogicalEntries);
  const int32_t count = PaletteCount(world);
  for (int32_t i = 0; i < count; ++i)
    entries.push_back(static_cast<gdi::Colour>(PaletteColourValue(world, i)));
  auto rgb = [](int r, int g, int b) { return static_cast<gdi::Colour>(r | g << 8 | b << 16); };
  // Sixteen steps of twelve colours make 192. The ramps end at 240, so the full primaries are not
  // among them.
  for (int i = 0; i < 256; i += 16) {
    for (gdi::Colour c : {rgb(i, 0, 0), rgb(0, i, 0), rgb(0, 0, i), rgb(i, i, 0), rgb(i, 0, i), rgb(0, i, i),
                          rgb(i, 128, 128), rgb(128, i, 128), rgb(128, 128, i), rgb(i, i, 128),
                          rgb(i, 128, i), rgb(128, i, i)})
      entries.push_back(c);
  }
  // Ends at 248, which is why white is among the fixed entries.
  for (int i = 0; i < 256; i += 8) entries.push_back(rgb(i, i, i));
  // The fixed rest: white, then the light greys and pale primaries.
  for (gdi::Colour c : {rgb(255, 255, 255), rgb(192, 192, 192), rgb(160, 160, 164), rgb(255, 251, 240),
                        rgb(255, 255, 128), rgb(128, 255, 255), rgb(255, 128, 255), rgb(255, 192, 192)}) {
    if (entries.size() < kLogicalEntries) entries.push_back(c);
  }
  // Pads with black or cuts, so the size is 256 whatever the document holds.
  entries.resize(kLogicalEntries, rgb(0, 0, 0));
  return entries;
}

std::unique_ptr<gdi::Palette> ColourLogicalPaletteCreate(const DocWorld* world) {
  auto probe = gdi::Dc::CreateImage(1, 1);
  if (probe == nullptr || !IsPaletteDisplay(*probe)) return nullptr;
  return gdi::Palette::Create(ColourLogicalPaletteEntries(world));
}

gdi::Palette* ColoursCurrentPalette() { return g_current_palette; }

void ColoursSetCurrentPalette(gdi::Palette* palette) { g_current_palette = palette; }

void ColourPaletteApply(DocWorld* world, int32_t index, ColoursWork* work, PaletteEntry* entries) {
  if (world == nullptr || work == nullptr || entries == nullptr) return;
  const int32_t count = PaletteCount(world);
  bool changed = false;
  bool renamed = false;
  int32_t i = 0;
  // Stops at the shorter of the two lists, so surplus nodes are ignored and surplus entries keep
  // their values.
  for (SListNode* n = SListFirst(&work->edits); n && i < count; n = SListNext(n), ++i) {
    auto* node = reinterpret_cast<ColourEditNode*>(n);
    PaletteEntry& entry = entries[i];
    // Has to be compared before the copy below makes the two names equal.
    renamed |= std::strncmp(entry.name, node->name, kColourNameMax) != 0;
    std::memcpy(entry.name, node->name, kColourNameMax);
    // A name of full length fills all the copied characters and brings no terminator of its own.
    entry.name[kColourNameMax] = 0;
    int32_t value = NodeValue(node);
    if (value != EntryValue(entry)) {
      // Every object using the entry changes with it.
      AttributeChange(entry.attribute, &value, nullptr);
      changed = true;
    }
  }
  bool chosen = false;
  // Success is 0. An index of -1, or a run without an object, recolours entries but assigns none.
  if (work->object != nullptr && index >= 0 && index < count)
    chosen = ObjectSetColourIndex(work->object, work->slot, index) == 0;
  InspectorsRefreshColours(world);
  // Names and colours are saved with the document: the edit marks it
  // modified, as an object's own change does.
  if (changed || renamed || chosen) objects::CountUpdate(world, objects::kUpdateMade);
  DocRecord* doc = world->owner;
  if (doc == nullptr) return;
  if (changed && doc->palette != nullptr) {
    // Asked before the delete, while the pointers can still be compared. The slot is cleared at
    // once, so it stays null if no new palette can be made.
    const bool was_current = g_current_palette == doc->palette;
    if (was_current) g_current_palette = nullptr;
    // GDI does not free a palette properly while it is selected into a context, so the drawing
    // context gets its other palette back first.
    if (doc->draw_dc_in_use && doc->draw_dc != nullptr && doc->draw_dc_palette != nullptr) {
      doc->draw_dc->SelectPalette(doc->draw_dc_palette, false);
      doc->draw_dc_palette = nullptr;
    }
    delete doc->palette;
    doc->palette = ColourLogicalPaletteCreate(world).release();
    if (was_current && doc->palette != nullptr) g_current_palette = doc->palette;
  }
  if (g_redraw != nullptr) g_redraw(doc);
}

void ColoursSetRedraw(ColoursRedrawFunc redraw) { g_redraw = redraw; }

int32_t ColoursDialogRun(DocWorld* world, ColoursWork* work, int32_t select) {
  if (world == nullptr || work == nullptr || world->palette == nullptr) return 1;
  DocRecord* doc = world->owner;
  const int32_t realise = doc != nullptr ? doc->palette_realise : 0;
  // Held at 0 while the dialog is up and put back after OK and Cancel alike.
  if (doc != nullptr) doc->palette_realise = 0;
  QmColoursDialog dialog(kro::ui::AfxGetMainWnd());
  dialog.m_pWork = work;
  dialog.m_pWorld = world;
  dialog.m_pEntries = world->palette->entries;
  // The entry to select, or the last one beyond the list.
  const int32_t count = PaletteCount(world);
  // With 16 entries, 40 selects row 15 and -1 selects row 0. An empty palette uses 0 as upper
  // bound, because std::clamp needs a range that is not reversed.
  dialog.m_nSelected = std::clamp(select, 0, count > 0 ? count - 1 : 0);
  dialog.m_pNode = dialog.NodeAt(dialog.m_nSelected);
  if (dialog.m_pNode != nullptr) dialog.m_strName = dialog.m_pNode->name;
  // Cancel writes nothing, but what Apply wrote earlier stays in the document.
  if (dialog.DoModal() == IDOK) {
    const int32_t index = dialog.m_nSelected >= 0 ? dialog.m_nSelected : select;
    ColourPaletteApply(world, index, work, dialog.m_pEntries);
  }
  if (doc != nullptr) doc->palette_realise = realise;
  return 0;
}

}  // namespace scrivane
