// What the view commands need of the program shell and of the dialogs that
// come later: updating a document's other views, the main frame's bars, the
// object inspectors, and the dialogs the command map opens. The shell and the
// dialogs install these at start-up; a call that is not installed does
// nothing (a dialog that is not installed closes at once, as cancelled).
#ifndef WORDPROC_APP_COMMANDS_VIEW_SHELL_H_
#define WORDPROC_APP_COMMANDS_VIEW_SHELL_H_

#include <cstdint>

#include "wordproc/doc/doc_record.h"

namespace scrivane {

// Ids of the main frame's control bars and of the status bar.
inline constexpr uint32_t kBarStandard = 59392;
inline constexpr uint32_t kBarFormatting = 59397;
inline constexpr uint32_t kBarDrawing = 59398;

struct ViewShellCalls {
  // Every view of the document but `sender` (null: every one) updates with
  // the hint (0 redraw, 1 the zoom or layout changed).
  void (*update_views)(DocRecord* doc, void* sender, int32_t hint) = nullptr;
  // Shows or hides a control bar of the main frame (kBar...), 0 the status
  // bar, at once.
  void (*show_bar)(uint32_t id, bool show) = nullptr;
  // Whether that bar is shown.
  bool (*bar_shown)(uint32_t id) = nullptr;
  // Closes every object inspector open on the world.
  void (*close_inspectors)(DocWorld* world) = nullptr;
  // The zoom field of the status bar shows the current layout's zoom.
  void (*zoom_status)(DocRecord* doc) = nullptr;
};

// The dialogs the view opens. Each answers 1 for OK, 0 otherwise.
struct ViewDialogCalls {
  // A dialog command of the view (Font, Paragraph, Tabs, Find, Options …),
  // by its command id.
  void (*dialog)(DocRecord* doc, PageLayout* layout, uint32_t command) = nullptr;
  // Applies the style of the style box at `index` (mode 0: the selection).
  void (*style_apply)(DocRecord* doc, int32_t index, int32_t mode) = nullptr;
  // The tool bar manager's dialog: its result (20584 its customise button).
  int32_t (*toolbars)() = nullptr;
  // The Options sheet at a page.
  void (*options)(DocRecord* doc, int32_t page) = nullptr;
  // The Zoom Custom window: made modeless with the view-pages choice (0, 1,
  // 2) and the zoom text; null when it cannot be made. It calls
  // ZoomCustomClosed when it goes.
  void* (*zoom_custom)(AppRecord* app, DocRecord* doc, PageLayout* layout, int32_t pages,
                       const char* zoom) = nullptr;
  // The table dialogs: "Tables" fills {what (0 rows, 1 columns), action (0
  // insert after, 1 before, 2 delete), count}, "Calculate" {direction (0 the
  // cells above, 1 to the left), operation}; they come in with the starting
  // choices.
  int32_t (*tables)(int32_t choices[3]) = nullptr;
  int32_t (*calculate)(int32_t choices[2]) = nullptr;
  // The organiser's address dialog, for the current text frame.
  void (*insert_address)(DocRecord* doc, Object* frame) = nullptr;
};

// Installs the calls (copied; null removes them) and reads them.
void ViewSetShellCalls(const ViewShellCalls* calls);
const ViewShellCalls& ViewGetShellCalls();
void ViewSetDialogCalls(const ViewDialogCalls* calls);
const ViewDialogCalls& ViewGetDialogCalls();

// Shell helpers the commands share: the layout's window is invalidated
// without erasing and its scroll bars recomputed; the document's other views
// updated.
void ViewInvalidateLayout(PageLayout* layout, DocRecord* doc);
void ViewUpdateAllViews(DocRecord* doc, void* sender, int32_t hint);
// The layout's ruler sizes and page area follow the document's ruler flags.
void ViewLayoutRulers(PageLayout* layout, const DocRecord* doc);

}  // namespace scrivane

#endif  // WORDPROC_APP_COMMANDS_VIEW_SHELL_H_
