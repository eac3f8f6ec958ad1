// The context menus of a document window: which of the six pop-ups a right
// click opens (rulers, page background, text, selected text, a drawing
// object; the bars' menu is the main frame's), the "What's This?" help of
// the menu last opened, and Insert Address.
#ifndef WORDPROC_APP_COMMANDS_CONTEXT_MENUS_H_
#define WORDPROC_APP_COMMANDS_CONTEXT_MENUS_H_

#include <cstdint>
#include <string>

#include "wordproc/app/commands/view_commands.h"

namespace kro::ui {
class CWnd;
}

namespace scrivane {

enum ContextMenuKind : int32_t {
  kMenuText = 197,       // the caret, no selection
  kMenuSelection = 198,  // selected text
  kMenuObject = 199,     // a drawing object
  kMenuBars = 200,       // the tool bars and the status bar (the main frame's)
  kMenuRulers = 201,
  kMenuPage = 202,  // the page background
};
// The position of "P&roperties" in menu 199: its default item.
inline constexpr int kObjectMenuDefault = 16;
// Help contexts of the menus.
inline constexpr uint32_t kHelpPageMenu = 0x10067;
inline constexpr uint32_t kHelpTextMenu = 0x10068;
inline constexpr uint32_t kHelpSelectionMenu = 0x10069;
inline constexpr uint32_t kHelpObjectMenu = 0x1006A;
inline constexpr uint32_t kHelpRulersMenu = 0x1006F;
// HELP_CONTEXTPOPUP and the program's help file.
inline constexpr uint32_t kHelpContextPopup = 8;
inline constexpr char kHelpFile[] = "scrivane.hlp";

// The menu a right click at the client point opens; 0 when the view has no
// layout or its document no world. A click on an object that is not being
// edited selects it first as a left click would.
int32_t ViewContextMenuChoose(const ViewContext& context, int32_t x, int32_t y);
// Chooses the menu, remembers it and tracks it at the screen point, owned by
// `owner`; 199 gets "P&roperties" as its default item.
void ViewContextMenu(const ViewContext& context, int32_t x, int32_t y, int32_t screen_x, int32_t screen_y,
                     kro::ui::CWnd* owner);

// The menu last opened (0 none) and the help context the main frame stored
// for its menu 200.
int32_t& ContextMenuLast();
uint32_t& ContextMenuBarsHelp();
// The help context of the menu last opened; 0 when nothing is to be shown.
uint32_t ViewWhatsThisContext();
// The help context of a menu (0 for none or an unknown menu).
uint32_t ContextMenuHelp(int32_t menu);
// What the help pop-up says of the item of a menu's help context; empty for
// any other context.
std::string ContextHelpText(uint32_t context);
// "What's This?": the help pop-up of the menu last opened, for the window.
void ViewWhatsThis(kro::ui::CWnd* window);
// "Insert Address": the organiser's address into the current text frame.
void ViewInsertAddress(const ViewContext& context);

}  // namespace scrivane

#endif  // WORDPROC_APP_COMMANDS_CONTEXT_MENUS_H_
