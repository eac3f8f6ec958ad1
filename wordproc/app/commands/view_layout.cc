/*
 * Carries out the zoom, pages-across and ruler commands of a document window, and opens and closes
 * the one Zoom Custom window. A command code enters at ViewModeCommand; zoom and pages-across
 * changes go through ApplyZoom to ViewRefresh, which turns the setting into a percentage, a
 * resolution and a scroll position, while the rulers take a path of their own. Settings are
 * mirrored into the document's preferences and, when there is one, the application's. The Zoom
 * Custom state stays in the AppRecord from opening to closing.
 */
#include "wordproc/app/commands/view_layout.h"

#include <algorithm>
#include <cstdio>

#include "core/events.h"
#include "wordproc/app/commands/view_shell.h"
#include "wordproc/app/doc_fonts.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/page_place.h"
#include "wordproc/app/page_scroll.h"
#include "wordproc/app/unit_conversion.h"
#include "wordproc/text/text_caret.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_frame.h"

namespace scrivane {
namespace {

constexpr uint32_t kEvZoom = KROFourCC("Zoom");
// Bit of the record's flag byte: one page across.
constexpr uint8_t kFlagOnePageAcross = 2;

int32_t ClampZoom(int32_t zoom) { return std::clamp(zoom, kZoomMin, kZoomMax); }

// The zoom that fits a page length (1/1000 point) with a quarter inch of
// margin into `area` pixels at `ppi` device pixels per inch.
int32_t FitZoom(int32_t area, int32_t length, int32_t ppi) {
  // A length of 595000 at 96 ppi is 793 pixels, plus 24 of margin; an area of 600 pixels then
  // gives 60000 / 817 = 73. The result is not clamped yet.
  const int64_t page = int64_t{length} * ppi / 72000 + ppi / 4;
  if (page <= 0) return kZoomMax;
  return static_cast<int32_t>(int64_t{area} * 100 / page);
}

// The zoom change every mode but the rulers ends with: the setting, the
// other views, the layout made current, the refresh and the zoom field.
void ApplyZoom(DocRecord* doc, PageLayout* layout, int32_t setting) {
  doc->zoom = setting;
  ViewUpdateAllViews(doc, layout->owner_view, 1);
  // Set after the views' callback and before ViewRefresh, which works on host.layout, so the
  // refresh gets this layout whatever the callback left there.
  doc->host.layout = layout;
  ViewRefresh(setting, 0, doc);
  if (auto* status = ViewGetShellCalls().zoom_status) status(doc);
}

// Mode is 0 for one page across, else 2 or 4. The record, both preference copies, the flag bit and
// the world have to agree, so they change together here.
void SetPagesAcross(DocRecord* doc, int16_t mode) {
  doc->pages_across = mode;
  doc->prefs.pages_across = mode;
  if (doc->app) doc->app->prefs.pages_across = mode;
  if (mode == 0) {
    doc->flag_byte |= kFlagOnePageAcross;
  } else {
    doc->flag_byte &= static_cast<uint8_t>(~kFlagOnePageAcross);
  }
  if (doc->world) DocSetOnePageAcross(doc->world, mode == 0 ? 1 : 0);
}

}  // namespace

void DocUndoScrapFree(DocRecord* doc) {
  if (!doc || doc->undo_state == 0) return;
  Object* text = doc->world ? DocGetTextObject(doc->world) : nullptr;
  if (text && text->def && text->def->id == kTextFrameType) {
    if (TextStory* story = FrameStory(text)) TextUndoFlush(story);
  }
  doc->undo_flag = 0;
}

// The code is checked before the document: an unknown one answers kErrUnknownViewMode even for a
// null document, while a known one without a layout answers 0 and does nothing.
int32_t ViewModeCommand(DocRecord* doc, int32_t code) {
  switch (code) {
    case kModeZoom100:
    case kModeZoomIn:
    case kModeZoomOut:
    case kModeFitWidth:
    case kModeFitPage:
    case kModeRulers:
    case kModeOneAcross:
    case kModeTwoAcross:
    case kModeFourAcross:
      break;
    default:
      return kErrUnknownViewMode;
  }
  PageLayout* layout = doc ? doc->host.layout : nullptr;
  if (!layout) return 0;
  if (code == kModeZoom100 || code == kModeFitWidth || code == kModeFitPage || code == kModeOneAcross ||
      code == kModeTwoAcross || code == kModeFourAcross)
    DocUndoScrapFree(doc);
  switch (code) {
    case kModeZoom100:
      ApplyZoom(doc, layout, 100);
      return 0;
    case kModeFitWidth:
      ApplyZoom(doc, layout, kZoomFitWidth);
      return 0;
    case kModeFitPage:
      ApplyZoom(doc, layout, kZoomFitPage);
      return 0;
    case kModeRulers:
      RulersToggle(doc);
      return 0;
    case kModeZoomIn:
      if (layout->zoom >= kZoomMax) return 0;
      // Only the percentage moves here; ppi_x and ppi_y keep the old resolution, from which
      // ViewRefresh scales the scroll position.
      layout->zoom = std::min(layout->zoom + kZoomStep, kZoomMax);
      break;
    case kModeZoomOut:
      if (layout->zoom <= kZoomMin) return 0;
      layout->zoom = std::max(layout->zoom - kZoomStep, kZoomMin);
      break;
    default: {
      const int16_t mode = code == kModeOneAcross ? 0 : code == kModeTwoAcross ? 2 : 4;
      if (doc->pages_across == mode) return 0;
      SetPagesAcross(doc, mode);
      break;
    }
  }
  // Passing the percentage instead of doc->zoom ends a fit mode: zooming in from a fit width of 73
  // leaves a plain 83.
  ApplyZoom(doc, layout, layout->zoom);
  return 0;
}

void ViewRefresh(int32_t zoom, int32_t centre, DocRecord* doc) {
  PageLayout* layout = doc ? doc->host.layout : nullptr;
  if (!layout) return;
  // Saved before the resolution is overwritten, because the scroll offsets are scaled by new over
  // old below; at least 1, as it is a divisor.
  const int32_t old_ppi_x = std::max(layout->ppi_x, 1);
  const int32_t old_ppi_y = std::max(layout->ppi_y, 1);
  const int32_t rx = layout->device_ppi_x > 0 ? layout->device_ppi_x : 96;
  const int32_t ry = layout->device_ppi_y > 0 ? layout->device_ppi_y : 96;
  const int32_t mode = zoom;
  if (mode == kZoomFitWidth || mode == kZoomFitPage) {
    zoom = FitZoom(layout->visible_width, doc->page_width, rx);
    // Fit page takes the tighter of the two: 146 for the width and 52 for the height give 52.
    if (mode == kZoomFitPage) zoom = std::min(zoom, FitZoom(layout->visible_height, doc->page_height, ry));
  }
  zoom = ClampZoom(zoom);
  const int32_t across = ViewPagesAcross(doc);
  if (across == 2 || across == 4) {
    // The top page becomes the first of its row: page 5 turns into 4 with two across, page 7 into
    // 4 with four.
    layout->first_visible_row = static_cast<uint16_t>(layout->first_visible_row / across * across);
    layout->scroll_x = 0;
  }
  // Adding 50 rounds to the nearest: 96 ppi at 110 % is 10610 / 100 = 106.
  layout->ppi_x = (rx * zoom + 50) / 100;
  layout->ppi_y = (ry * zoom + 50) / 100;
  layout->zoom = zoom;
  // A fit mode is kept as the setting, while layout->zoom holds the percentage computed from it.
  doc->zoom = mode == kZoomFitWidth || mode == kZoomFitPage ? mode : zoom;
  if (doc->app) doc->app->prefs.zoom = doc->zoom;
  doc->prefs.zoom = doc->zoom;
  doc->prefs.ppi_x = static_cast<int16_t>(layout->ppi_x);
  doc->prefs.ppi_y = static_cast<int16_t>(layout->ppi_y);
  layout->units_per_pixel_x = kPageLayoutUnitsPerInch / std::max(layout->ppi_x, 1);
  layout->units_per_pixel_y = kPageLayoutUnitsPerInch / std::max(layout->ppi_y, 1);
  layout->scroll_x = static_cast<int32_t>(static_cast<double>(layout->scroll_x) * layout->ppi_x / old_ppi_x);
  layout->scroll_y = static_cast<int32_t>(static_cast<double>(layout->scroll_y) * layout->ppi_y / old_ppi_y);
  ViewUpdatePageSize(doc);
  // Fill the window: near the end of the document earlier rows come into
  // view rather than empty space.
  const int32_t row_height = layout->page_height + layout->ppi_y;
  int64_t counted = row_height;
  // Each pass counts one more row, so the loop ends once the window is full. The top row steps
  // back only while it is the last: with 6 pages and page 5 on top, 5 + 1 >= 6 moves it to 4, and
  // 4 + 1 leaves it there.
  while (counted < layout->visible_height && layout->first_visible_row != 0 && row_height > 0) {
    if (layout->first_visible_row + across >= doc->page_count) {
      layout->first_visible_row = static_cast<uint16_t>(std::max(layout->first_visible_row - across, 0));
      layout->scroll_y = 0;
    }
    counted += row_height;
  }
  // A position scaled past the new range (the grey margin a fit mode left
  // beside a page that is now wider than the window) comes back inside it,
  // so that the pages stay in the window.
  int32_t keep_x = 0, keep_y = 0;
  ViewScrollBy(&keep_x, &keep_y, kScrollPositionOnly, layout, doc);
  DocFontsRefresh(doc);
  if (mode == kZoomFitWidth || mode == kZoomFitPage) {
    int32_t dx = 0, dy = 0;
    const int32_t width = across == 2 ? 2 * layout->page_width : layout->page_width;
    // The delta removes the present offset and puts in half the spare width, as a negative offset:
    // a 1000-pixel window, a 600-pixel page and offset 40 give -240, which leads to -200.
    if ((across == 1 || across == 2) && layout->visible_width > width)
      dx = -((layout->visible_width - width) / 2 + layout->scroll_x);
    if (mode == kZoomFitPage && layout->visible_height > layout->page_height)
      dy = -((layout->visible_height - layout->page_height) / 2 + layout->scroll_y);
    if (dx != 0 || dy != 0) ViewScrollBy(&dx, &dy, kScrollPositionOnly, layout, doc);
  }
  if (centre) layout->scroll_x = -((layout->visible_width - ViewContentWidth(layout, doc, 0)) / 2);
  ViewInvalidateLayout(layout, doc);
  if (doc->world) {
    // The percentage goes into the upper 16 bits, so 100 is sent as 6553600.
    int32_t state = zoom << 16;
    EventSetState(doc->world, kEvZoom, &state);
  }
  if (doc->redraw_suppressed == 0 && doc->world) {
    Object* text = DocGetTextObject(doc->world);
    if (text && text->def && text->def->id == kTextFrameType) {
      if (TextStory* story = FrameStory(text)) TextUpdateCaretFont(story, text);
    }
  }
}

void RulersToggle(DocRecord* doc) {
  if (!doc) return;
  AppRecord* app = doc->app;
  // Hiding leaves the application's last_ fields alone, since the next toggle brings the rulers
  // back from them. Without an application both rulers come up.
  if (doc->horizontal_ruler || doc->vertical_ruler) {
    doc->horizontal_ruler = doc->vertical_ruler = 0;
    doc->prefs.horizontal_ruler = doc->prefs.vertical_ruler = 0;
    if (app) app->prefs.horizontal_ruler = app->prefs.vertical_ruler = 0;
  } else {
    uint8_t h = app ? app->last_horizontal_ruler : 0;
    uint8_t v = app ? app->last_vertical_ruler : 0;
    if (h == 0 && v == 0) {
      h = v = 1;
      if (app) app->last_horizontal_ruler = app->last_vertical_ruler = 1;
    }
    doc->horizontal_ruler = h;
    doc->vertical_ruler = v;
    doc->prefs.horizontal_ruler = h;
    doc->prefs.vertical_ruler = v;
    if (app) {
      app->prefs.horizontal_ruler = h;
      app->prefs.vertical_ruler = v;
    }
  }
  PageLayout* layout = doc->host.layout;
  // The page area changes before ViewInvalidateLayout recomputes the scroll bars. With a null
  // layout both helpers return, and the null sender addresses every view.
  ViewLayoutRulers(layout, doc);
  ViewInvalidateLayout(layout, doc);
  ViewUpdateAllViews(doc, layout ? layout->owner_view : nullptr, 0);
  doc->host.layout = layout;
}

void ViewAfterPrint(DocRecord* doc, PageLayout* layout) {
  if (!doc || !layout) return;
  ViewInvalidateLayout(layout, doc);
  ViewUpdateAllViews(doc, layout->owner_view, 0);
  doc->host.layout = layout;
}

void ViewZoomCustom(AppRecord* app, DocRecord* doc, PageLayout* layout) {
  if (!app || !doc || !layout || app->zoom_dialog) return;
  app->active_document = doc;
  app->active_layout = layout;
  // The window takes a choice index, not a page count: four across is 2, two across is 1, one is
  // 0.
  const int32_t pages = doc->pages_across == 4 ? 2 : doc->pages_across == 2 ? 1 : 0;
  char zoom[16];
  std::snprintf(zoom, sizeof zoom, "%d%%", layout->zoom);
  app->zoom_dialog_layout = layout;
  app->zoom_dialog_focus = layout->focus;
  layout->focus = 0;
  // Marks the record while the window is made, so that a window closing at
  // once finds itself recorded.
  app->zoom_dialog = app;
  void* window = nullptr;
  if (auto* make = ViewGetDialogCalls().zoom_custom) window = make(app, doc, layout, pages, zoom);
  // ZoomCustomClosed ran inside make and has already restored the focus flag; storing the window
  // now would record a closed one and keep the command from opening another.
  if (app->zoom_dialog == nullptr) return;  // it has closed already
  if (!window) {
    ZoomCustomClosed(app);
    return;
  }
  app->zoom_dialog = window;
}

void ZoomCustomClosed(AppRecord* app) {
  // Clearing zoom_dialog makes a second call do nothing. The layout recorded at opening is written
  // through here, so it has to live as long as the window.
  if (!app || !app->zoom_dialog) return;
  app->zoom_dialog = nullptr;
  if (PageLayout* layout = app->zoom_dialog_layout) layout->focus = app->zoom_dialog_focus;
  app->zoom_dialog_layout = nullptr;
}

}  // namespace scrivane
