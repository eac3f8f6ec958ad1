/*
 * A right click is turned into a menu number in stages: rulers first, then the page background,
 * then a hit test whose result is refined by the text selection or by a simulated left click.
 * ViewContextMenu stores that number before it loads and tracks the pop-up, and the "What's This?"
 * functions later read it back to find the help context. The number is one value for the whole
 * program, not one for each view. Insert Address shares the lookup of the current text frame.
 */
#include "wordproc/app/commands/context_menus.h"

#include <string>

#include "core/array.h"
#include "core/events.h"
#include "platform/ui/dialog.h"
#include "platform/ui/menu.h"
#include "wordproc/app/commands/view_shell.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/page_place.h"
#include "wordproc/app/view_input.h"
#include "wordproc/objects/page_objects.h"
#include "wordproc/objects/selection.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_story.h"

namespace scrivane {
namespace {

// The part of an object its hit test names for a locked object's frame.
constexpr int32_t kPartLockedFrame = 19;

// The object is passed on without a null test, so callers test for null first.
bool Active(const Object* o) { return ObjectSelectionState(o) == kSelectActive; }
// A text frame holding the caret.
bool InTextEditing(const Object* o) { return o && o->def && o->def->id == kTextFrameType && Active(o); }

// The frame need not hold the caret; InTextEditing asks for that in addition.
Object* CurrentTextFrame(DocWorld* world) {
  Object* text = DocGetTextObject(world);
  return text && text->def && text->def->id == kTextFrameType ? text : nullptr;
}

// Equal ends are a bare caret. Only inequality is tested, so the order of the two ends does not
// matter.
bool HasSelection(const TextStory* s) {
  return s->sel_start.para != s->sel_end.para || s->sel_start.line != s->sel_end.line ||
         s->sel_start.offset != s->sel_end.offset;
}

}  // namespace

// Stays at the last chosen menu after the pop-up has closed; a click that yields 0 does not change
// it.
int32_t& ContextMenuLast() {
  static int32_t last = 0;
  return last;
}

uint32_t& ContextMenuBarsHelp() {
  static uint32_t context = 0;
  return context;
}

// A zoom of 0 is refused along with a missing layout or world, before any coordinates are
// converted.
int32_t ViewContextMenuChoose(const ViewContext& context, int32_t x, int32_t y) {
  DocRecord* doc = context.doc;
  PageLayout* layout = context.layout;
  if (!layout || layout->zoom == 0 || !doc || !doc->world) return 0;
  DocWorld* world = doc->world;
  // The page lookup and the mouse handlers receive only the document, so layout and view must be
  // stored in it first.
  doc->host.layout = layout;
  layout->owner_view = context.view;
  // One coordinate is enough: with a ruler_width of 20, x = 19 gives the rulers' menu and x = 20
  // goes on to the page test.
  if (x < layout->ruler_width || y < layout->ruler_height) return kMenuRulers;
  PagePoint at{};
  ViewPageAtPoint(doc, &at, GPoint{x, y});
  if (at.flags & (kPointOutsideView | kPointOffPage)) return kMenuPage;
  const int32_t page = SpreadToPageIndex(doc, at.spread, at.side, 0);
  // The last entry of the page array is not accepted as a page: with four entries, only 0 to 2
  // pass.
  if (page < 0 || page >= KROArrayCount(world->pages) - 1) return kMenuPage;

  KROHitRecord hit{};
  hit.x = at.x;
  hit.y = at.y;
  int32_t code = 0;
  Object* object = PageHitTest(world, page, &hit, &code);
  int32_t menu;
  // With code 0, a miss or a hit on the active object counts as text for now; the block for
  // kMenuText below settles it.
  if (code == 0) {
    if (!object || Active(object))
      menu = kMenuText;
    else if (!InTextEditing(object))
      menu = kMenuObject;
    else
      menu = InTextEditing(world->active) ? kMenuText : kMenuObject;
  } else if (ObjectIsLocked(object) && hit.detail != kPartLockedFrame) {
    // A locked object gets its menu wherever it is hit, except on part 19, which is judged by the
    // comparison below.
    menu = kMenuObject;
  } else {
    menu = hit.detail < kHitDetailHandle ? kMenuText : kMenuObject;
  }

  // Text is only provisional: it becomes the selection menu when the two ends differ, and the page
  // menu when there is no current text frame.
  if (menu == kMenuText) {
    if (Object* frame = CurrentTextFrame(world)) {
      TextStory* story = FrameStory(frame);
      if (story) story->owner = frame;
      if (story && HasSelection(story)) menu = kMenuSelection;
    } else {
      menu = kMenuPage;
    }
  }
  if (menu == kMenuObject) {
    // Selected as a left click would select it.
    if (auto mouse = ViewGetInputHandlers().mouse) {
      // Press and release use the same client point, so the handler sees a click without a drag.
      ViewInputEvent down = ViewMakeEvent(kInputButton, kPhaseDown, 0, x, y);
      mouse(doc, &down);
      ViewInputEvent up = ViewMakeEvent(kInputButton, kPhaseUp, 0, x, y);
      mouse(doc, &up);
    }
    // Events are popped until the call answers non-zero, before the state after the click is read
    // below.
    while (EventPop(world) == 0) {
    }
    // The click may have put the caret into a text frame, and then the text menu is the right one
    // after all.
    if (InTextEditing(CurrentTextFrame(world))) menu = kMenuText;
  }
  return menu;
}

void ViewContextMenu(const ViewContext& context, int32_t x, int32_t y, int32_t screen_x, int32_t screen_y,
                     kro::ui::CWnd* owner) {
  const int32_t menu = ViewContextMenuChoose(context, x, y);
  if (menu == 0) return;
  // Stored before loading, so the help lookup knows the menu even if its resource cannot be
  // loaded.
  ContextMenuLast() = menu;
  kro::ui::CMenu resource;
  if (!resource.LoadMenu(static_cast<UINT>(menu))) return;
  // The pop-up is the first submenu of the loaded resource, so `resource` has to live until
  // tracking ends.
  kro::ui::CMenu* popup = resource.GetSubMenu(0);
  if (!popup) return;
  // TRUE selects by position, counted from 0 with separators included, so inserting an item above
  // "P&roperties" means changing the constant.
  if (menu == kMenuObject) popup->SetDefaultItem(kObjectMenuDefault, TRUE);
  popup->TrackPopupMenu(kro::ui::TPM_LEFTALIGN | kro::ui::TPM_RIGHTBUTTON, screen_x, screen_y, owner);
}

uint32_t ViewWhatsThisContext() { return ContextMenuHelp(ContextMenuLast()); }

uint32_t ContextMenuHelp(int32_t menu) {
  switch (menu) {
    case kMenuText:
      return kHelpTextMenu;
    case kMenuSelection:
      return kHelpSelectionMenu;
    case kMenuObject:
      return kHelpObjectMenu;
    case kMenuBars:
      // The only context that is not a constant: it is whatever was last stored through
      // ContextMenuBarsHelp.
      return ContextMenuBarsHelp();
    case kMenuRulers:
      return kHelpRulersMenu;
    case kMenuPage:
      return kHelpPageMenu;
    default:
      return 0;
  }
}

void ViewWhatsThis(kro::ui::CWnd* window) {
  const uint32_t help = ViewWhatsThisContext();
  if (help == 0) return;
  kro::ui::WinHelp(window ? window->GetSafeHwnd() : nullptr, kHelpFile, kHelpContextPopup, help);
}

std::string ContextHelpText(uint32_t context) {
  switch (context) {
    case kHelpPageMenu:
      return "The page background. Its context menu closes, saves or prints the document and sets the zoom.";
    case kHelpTextMenu:
      return "The text. Its context menu cuts, copies and pastes, inserts fields and breaks, formats the "
             "font and "
             "the paragraph and zooms in or out.";
    case kHelpSelectionMenu:
      return "The selected text. Its context menu cuts, copies and pastes it, makes it bold, italic or "
             "underlined, "
             "formats its font and paragraphs and zooms in or out.";
    case kHelpObjectMenu:
      return "A drawing object. Its context menu cuts, copies, pastes and duplicates it, moves it forward or "
             "back, "
             "zooms in or out and opens its properties.";
    case kHelpRulersMenu:
      return "The rulers. They show the margins, indents and tab stops of the paragraph; their context menu "
             "shows "
             "or hides the bars and rulers and opens the Tabs dialog.";
    default:
      return std::string();
  }
}

void ViewInsertAddress(const ViewContext& context) {
  DocRecord* doc = ViewCommandPrologue(context);
  if (!doc) return;
  Object* frame = CurrentTextFrame(doc->world);
  if (!frame) return;
  if (TextStory* story = FrameStory(frame)) story->owner = frame;
  // The call is made even for a frame without a story; only the owner update depends on one.
  if (auto insert = ViewGetDialogCalls().insert_address) insert(doc, frame);
}

}  // namespace scrivane
