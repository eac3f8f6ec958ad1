// The command map of a document view: every menu, tool bar and accelerator
// command of a document window, run by name through the core for the
// window's own layout; the enable, check and text state of the items read
// back from the core command definitions and the document's current format;
// the Formatting bar's notifications; and view activation with its palette
// handling.
//
// Every handler begins with the prologue: the view needs its layout, the
// document its record and the record its world; then the record's current
// layout becomes this view's, so the page view and the dialogs act on the
// window the command came from.
#ifndef WORDPROC_APP_COMMANDS_VIEW_COMMANDS_H_
#define WORDPROC_APP_COMMANDS_VIEW_COMMANDS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "wordproc/app/app_record.h"
#include "wordproc/doc/doc_record.h"

namespace scrivane {

enum class ViewAction : uint8_t {
  kRun,            // the named core command, argument 0
  kDialog,         // a dialog of the view (ViewDialogCalls::dialog with the id)
  kZoomCustom,     // the Zoom Custom window
  kShowCodes,      // the show-codes flag flipped
  kShowGuides,     // the show-guides flag flipped
  kTabType,        // the current tab type becomes the entry's value
  kToolbars,       // the tool bar manager's dialog
  kFormattingBar,  // the prologue only; the main frame shows or hides the bar
  kTool,           // "ShowDrawingTools" with the entry's tool number
  kWhatsThis,      // the help pop-up of the context menu last opened
  kInsertAddress,  // the organiser's address into the current text frame
  kDrawingTools,   // the drawing-tool palette shown or hidden
  kFrame,          // printing and preview: the frame's own handling
};

enum class ViewUpdate : uint8_t {
  kAlways,  // no update handler: enabled
  kNamed,   // enabled unless the named command is disabled
  kRulers,  // checked when either ruler is shown
  kShowCodes,
  kShowGuides,
  kFindAgain,      // named, and a search text given before
  kRepeat,         // "Repeat" exists and is enabled
  kUndo,           // the Undo item's text and state
  kTabType,        // checked for the current tab type
  kFormattingBar,  // checked while the bar is shown
  kMergeFirst,     // the first sibling product's data folder found
  kMergeSecond,    // the second one's
  kTool,           // checked while the entry's tool is the current one
};

enum class ViewCheck : uint8_t {
  kNone,
  kPlain,      // the style byte is 0
  kStyleBit,   // style bit `value`
  kSmallCaps,  // the small-caps byte
  kJustify,    // justification == value
  kSpacing,    // spacing == value
};

struct ViewCommandEntry {
  uint32_t id;
  const char* text;  // the main menu's text, or the tool tip
  ViewAction action;
  const char* command;  // the core command run, or the one whose state counts
  ViewUpdate update;
  ViewCheck check;
  int32_t value;
};

// The command table and one of its entries (null when the id is not the
// view's).
const ViewCommandEntry* ViewCommandTable(size_t* count);
const ViewCommandEntry* ViewCommandFind(uint32_t id);

// The current drawing tool (0 the selection pointer): the drawing layer's
// tools keep it; the palette's buttons show it.
int32_t& DrawingToolNumber();

// The view a handler works for.
struct ViewContext {
  DocRecord* doc = nullptr;
  PageLayout* layout = nullptr;
  void* view = nullptr;     // the view object (the layout's owner)
  int32_t first_merge = 0;  // the sibling products' data folders found at start-up
  int32_t second_merge = 0;
  bool formatting_bar = true;  // the Formatting bar is shown
};

// The prologue: the record, or null when the handler must do nothing.
DocRecord* ViewCommandPrologue(const ViewContext& context);

// Runs the command `id`; false when the id is not the view's.
bool ViewCommandRun(const ViewContext& context, uint32_t id);

// What an update handler tells a menu item or button.
struct ViewItemState {
  bool enabled = true;
  int check = -1;    // -1 unchanged, 0 clear, 1 checked
  std::string text;  // empty: unchanged
};
// The update handler of `id`: false when the item has none (commands that
// are always enabled) or the prologue failed (the item stays as it is).
bool ViewCommandUpdate(const ViewContext& context, uint32_t id, ViewItemState* state);

// The Formatting bar's notifications (codes 4096-4099, -4, -7, -8). The
// record after the header is a CHARFORMAT of 60 bytes for 4096 and 4097, a
// pointer-sized field for 4098 and 4099.
inline constexpr int32_t kNotifySetFormat = 4096;
inline constexpr int32_t kNotifyGetFormat = 4097;
inline constexpr int32_t kNotifyGetDocument = 4098;
inline constexpr int32_t kNotifyApplyStyle = 4099;
inline constexpr int32_t kNotifyReturn = -4;
inline constexpr int32_t kNotifySetFocus = -7;
inline constexpr int32_t kNotifyKillFocus = -8;
inline constexpr uint32_t kFormatMaskFace = 0x20000000;
inline constexpr uint32_t kFormatMaskCharset = 0x08000000;
inline constexpr uint32_t kFormatMaskSize = 0x80000000;

typedef struct ViewCharFormat {
  uint32_t size;  // 60
  uint32_t mask;
  uint32_t effects;
  int32_t height;  // twips; -1 mixed
  int32_t offset;
  uint32_t colour;
  uint8_t charset;
  uint8_t pitch;
  char face[32];
  uint8_t pad[2];
} ViewCharFormat;
static_assert(sizeof(ViewCharFormat) == 60, "the bar's format record has 60 bytes");

// The result of the notification; *take_focus is set for the Return key,
// after which the view takes the keyboard focus.
intptr_t ViewNotify(const ViewContext& context, uint32_t sender, int32_t code, void* record,
                    bool* take_focus);

// The view is activated: its layout current, and for another document than
// the last active one the zoom field, 'ActD' and the caret's format;
// then the palette check. `just_activated`: the application has just become
// active.
void ViewActivate(AppRecord* app, const ViewContext& context, bool just_activated);
// The main frame's palette message: `self` when the change came from this
// view; `app_active` whether the application is active.
intptr_t ViewPaletteMessage(const ViewContext& context, bool self, bool app_active, bool just_activated);

}  // namespace scrivane

#endif  // WORDPROC_APP_COMMANDS_VIEW_COMMANDS_H_
