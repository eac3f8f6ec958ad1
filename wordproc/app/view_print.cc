// The document view's printing: preparing the print dialog, a mail merge's
// records printed in turn, each page drawn at the printer's resolution, and
// the view set back after the job.
#include "wordproc/app/shell.h"

#include "platform/ui/common_dialogs.h"
#include "platform/ui/printing.h"
#include "wordproc/app/commands/view_layout.h"
#include "wordproc/app/doc_fonts.h"
#include "wordproc/app/unit_conversion.h"
#include "wordproc/dialogs/merge_fields.h"

namespace scrivane {

using namespace kro::ui;

namespace {

CScrivaneApp* App() { return dynamic_cast<CScrivaneApp*>(AfxGetApp()); }

}  // namespace

// Returns null until the layout has a zoom and the record has a world. The other print handlers
// then do nothing, while OnPreparePrinting still runs the plain dialog.
DocRecord* CScrivaneView::PrintRecord() {
  DocRecord* record = Record();
  if (layout_.zoom == 0 || record == nullptr || record->world == nullptr) return nullptr;
  return record;
}

BOOL CScrivaneView::OnPreparePrinting(CPrintInfo* pInfo) {
  DocRecord* record = PrintRecord();
  if (record == nullptr) return DoPreparePrinting(pInfo);
  record->printed = std::time(nullptr);
  pInfo->SetMaxPage(std::max<UINT>(record->page_count, 1));
  if (CScrivaneApp* app = App()) {
    app->AppSetPrinterOrientation(record->landscape);
    app->AppSetPrinterCopies(record->prefs.copies);
  }
  CPrintDialog* dialog = pInfo->m_pPD;
  // The program makes the copies: the dialog keeps the count for it.
  dialog->m_pd.Flags &= ~PD_USEDEVMODECOPIES;
  dialog->m_pd.nCopies = static_cast<WORD>(std::max<int>(record->prefs.copies, 1));
  if (record->prefs.collate) dialog->m_pd.Flags |= PD_COLLATE;
  // A cancelled dialog returns here, before the copies and collate choices are written back.
  if (!DoPreparePrinting(pInfo)) return FALSE;
  const int device_copies = std::max<int>(dialog->GetDevMode().dmCopies, 1);
  if (dialog->PrintCollate()) {
    record->prefs.collate = 1;
    record->collate = 1;
    // When collating, a dialog count of 1 defers to the device's own count: 1 with dmCopies 3
    // stores 3, while 2 stores 2.
    record->prefs.copies =
        static_cast<int16_t>(dialog->m_pd.nCopies == 1 ? device_copies : dialog->m_pd.nCopies);
  } else {
    record->prefs.collate = 0;
    record->collate = 0;
    record->prefs.copies = static_cast<int16_t>(device_copies);
  }
  // This is the number of passes OnPrint makes itself; prefs.copies is only what the next dialog
  // opens with.
  record->copies = std::max<int>(dialog->m_pd.nCopies, 1);
  record->copies_left = record->copies;
  return TRUE;
}

void CScrivaneView::OnBeginPrinting(gdi::Dc*, CPrintInfo*) {
  DocRecord* record = PrintRecord();
  if (record == nullptr) return;
  record->host.layout = &layout_;
  // Cleared first, so that the test below sees only a refresh asked for during MergeSaveCarets.
  record->print_refresh = 0;
  MergeSaveCarets(record);
  if (record->merge_state == 0) {
    if (record->print_refresh) ViewAfterPrint(record, &layout_);
    return;
  }
  // The first record; whether there is one shows after its pages.
  MergePrintBegin(1, record);
  record->merge_substituted = 1;
  ViewAfterPrint(record, &layout_);
}

// Borrows layout_ for one page at the printer's resolution, puts the screen's values back, then
// picks the next page. The print loop adds its step to m_nCurPage after this returns, so repeating
// or restarting pages means setting the number one step early.
void CScrivaneView::OnPrint(gdi::Dc* pDC, CPrintInfo* pInfo) {
  DocRecord* record = PrintRecord();
  if (record == nullptr) return;
  record->host.layout = &layout_;
  const PageLayout saved = layout_;
  // The printer's pixels per inch: one inch in twips mapped to the device.
  const gdi::MapMode mode = pDC->SetMapMode(gdi::MapMode::kTwips);
  const gdi::Point origin = pDC->LogicalToDevice({0, 0});
  // Twips run upwards, hence the negative y. Subtracting the mapped origin leaves the bare length
  // of an inch.
  const gdi::Point inch = pDC->LogicalToDevice({1440, -1440});
  pDC->SetMapMode(mode);
  // At least 1, because the units per pixel are divided by it.
  const int32_t dpi_x = std::max(std::abs(inch.x - origin.x), 1);
  const int32_t dpi_y = std::max(std::abs(inch.y - origin.y), 1);
  layout_.zoom = 100;
  layout_.device_ppi_x = layout_.ppi_x = dpi_x;
  layout_.device_ppi_y = layout_.ppi_y = dpi_y;
  layout_.units_per_pixel_x = kPageLayoutUnitsPerInch / dpi_x;
  layout_.units_per_pixel_y = kPageLayoutUnitsPerInch / dpi_y;
  // Scrolling by the unprintable margin makes positions count from the paper's corner although
  // drawing starts at the printable area.
  layout_.scroll_x = pDC->GetDeviceCaps(gdi::DeviceCap::kPhysicalOffsetX);
  layout_.scroll_y = pDC->GetDeviceCaps(gdi::DeviceCap::kPhysicalOffsetY);
  layout_.ruler_width = 0;
  layout_.ruler_height = 0;
  // Rows equal pages only because pages_across is set to 0 below; m_nCurPage counts from 1 and
  // rows from 0.
  layout_.first_visible_row = static_cast<uint16_t>(pInfo->m_nCurPage - 1);
  const int16_t across = record->pages_across;
  record->pages_across = 0;
  // Fonts and page size depend on the resolution, so both are refreshed after the layout changes
  // and again after it is restored.
  DocFontsRefresh(record);
  ViewUpdatePageSize(record);
  record->printing = 1;
  CView::OnPrint(pDC, pInfo);
  record->printing = 0;
  // The screen's layout again, whole (the drawing set its client area).
  layout_ = saved;
  record->pages_across = across;
  record->host.layout = &layout_;
  DocFontsRefresh(record);
  ViewUpdatePageSize(record);

  const UINT first = pInfo->GetFromPage();
  const UINT last = pInfo->GetToPage();
  // A range of 3 to 1 runs backwards: step is -1 and end is 0.
  const int step = last < first ? -1 : 1;
  const UINT end = last + step;
  if (record->copies > 1) {
    if (!record->collate) {
      // Uncollated, with 2 copies of page 1: the count drops to 1 and the page number to 0, so the
      // loop's step comes back to page 1. The next time the count reaches 0, is refilled, and page
      // 2 follows.
      if (--record->copies_left == 0)
        record->copies_left = record->copies;
      else
        pInfo->m_nCurPage -= step;
    } else if (pInfo->m_nCurPage + step == end) {
      // Collated copies go back to the start of the range only after its last page.
      if (--record->copies_left != 0) pInfo->m_nCurPage = first - step;
    }
  }
  // The copies code above may have moved m_nCurPage back, so this holds only once the last copy is
  // done. Each record therefore gets its full set of copies before the next one begins.
  if (record->merge_state && pInfo->m_nCurPage + step == end) {
    MergePrintEnd(1, record);
    // When no record is left, m_nCurPage stays as it is and the loop runs out of the range.
    if (MergePrintBegin(1, record)) {
      record->merge_substituted = 1;
      pInfo->m_nCurPage = first - step;
      record->copies_left = record->copies;
    }
  }
  ViewAfterPrint(record, &layout_);
}

void CScrivaneView::OnEndPrinting(gdi::Dc*, CPrintInfo*) {
  DocRecord* record = PrintRecord();
  if (record == nullptr) return;
  record->host.layout = &layout_;
  if (record->merge_state) {
    // Read once, so that both steps below go by the same value.
    const bool substituted = record->merge_substituted != 0;
    if (substituted) MergePrintEnd(1, record);
    MergeRelayoutStories(record);
    // The field codes show again.
    if (substituted) ViewAfterPrint(record, &layout_);
  } else {
    MergeRestoreCarets(record);
  }
  // Cleared so that the next job prints as a plain document unless a new merge sets it.
  record->merge_state = 0;
}

}  // namespace scrivane
