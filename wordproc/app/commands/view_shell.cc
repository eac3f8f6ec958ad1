/*
 * Holds the global tables of shell and dialog callbacks and the helpers the view commands use to
 * redraw a layout, notify other views and place the rulers. A callback left null is skipped.
 */
#include "wordproc/app/commands/view_shell.h"

#include "platform/gdi/window.h"
#include "wordproc/app/page_rulers.h"
#include "wordproc/app/page_scroll.h"

namespace scrivane {
namespace {

ViewShellCalls g_shell;
ViewDialogCalls g_dialogs;

}  // namespace

// The table is copied, so the caller's may be temporary; null puts back an empty one.
void ViewSetShellCalls(const ViewShellCalls* calls) { g_shell = calls ? *calls : ViewShellCalls{}; }
const ViewShellCalls& ViewGetShellCalls() { return g_shell; }
void ViewSetDialogCalls(const ViewDialogCalls* calls) { g_dialogs = calls ? *calls : ViewDialogCalls{}; }
const ViewDialogCalls& ViewGetDialogCalls() { return g_dialogs; }

void ViewInvalidateLayout(PageLayout* layout, DocRecord* doc) {
  if (!layout) return;
  if (layout->view) layout->view->Invalidate(nullptr);
  if (doc) ViewUpdateScrollBars(layout, doc);
}

void ViewUpdateAllViews(DocRecord* doc, void* sender, int32_t hint) {
  if (auto* update = g_shell.update_views) update(doc, sender, hint);
}

void ViewLayoutRulers(PageLayout* layout, const DocRecord* doc) {
  if (!layout || !doc) return;
  // The page area is what the rulers leave: a 1200-pixel client with a 16-pixel vertical ruler
  // keeps 1184 across, starting at 16.
  layout->ruler_width = doc->vertical_ruler ? kVerticalRulerWidth : 0;
  layout->ruler_height = doc->horizontal_ruler ? kHorizontalRulerHeight : 0;
  layout->visible_left = layout->ruler_width;
  layout->visible_top = layout->ruler_height;
  layout->visible_width = layout->client_width - layout->ruler_width;
  layout->visible_height = layout->client_height - layout->ruler_height;
}

}  // namespace scrivane
