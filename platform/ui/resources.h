// Compiled resources: menus, accelerator tables, tool bar button maps,
// bitmaps and cursors that the resource compiler (platform/ui/tools/rescomp)
// turns into tables of a module; its string tables go to the Win32 layer's
// string tables (LoadStringA). A module registers its tables when it loads;
// lookups search every registered module, the latest first.
//
// Resource files are text. A file holds blocks, each opened by its kind and
// closed by END (BITMAP and CURSOR are one line):
//
//   STRINGTABLE                      id "text"            one a line
//   MENU id                          POPUP "text" ... END, MENUITEM id "text" [GRAYED] [CHECKED], SEPARATOR
//   ACCELERATORS id                  key id [VIRTKEY] [CONTROL] [SHIFT] [ALT]   (key: "A", 'A', VK_F7 or a
//   number) TOOLBAR id width height          BUTTON id, SEPARATOR BITMAP id "file.png" CURSOR id "file.png"
//   hot_x hot_y DIALOG id "caption" "face" points cx cy [CONTEXTHELP] [STYLE n] [EXSTYLE n]
//                                    KIND id "label" [STYLE n] [LIMIT n] [HELP n] [BITMAP n] [ITEMS
//                                    "text"...] [CLASS "name"]
//
// A dialog's controls come in tab order; KIND is TEXT, EDIT, COMBO, LIST,
// CHECK, RADIO, BUTTON, DEFBUTTON, LISTVIEW (ITEMS: the columns), TRACKBAR,
// SAMPLE (owner-drawn), PICTURE (BITMAP: the bitmap; without one it only
// holds a place) or CUSTOM (CLASS: a window of a registered window class,
// see window_class.h). Ids are unique in a
// dialog except the static id 65535. Sizes are dialog units; the placement
// of the controls is the layer's own.
//
// Texts are UTF-8 in the file and Windows-1252 in the tables, with the escapes
// \t \n \\ \" and \xHH (a byte). '#' starts a comment outside texts.
#ifndef PLATFORM_UI_RESOURCES_H_
#define PLATFORM_UI_RESOURCES_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/win32.h"

namespace gdi {
class Bitmap;
}

namespace kro::ui {

class CMenu;

// Accelerator flags.
constexpr BYTE FVIRTKEY = 0x01;
constexpr BYTE FSHIFT = 0x04;
constexpr BYTE FCONTROL = 0x08;
constexpr BYTE FALT = 0x10;

struct ACCEL {
  BYTE fVirt;  // FVIRTKEY and the modifier flags
  WORD key;    // a virtual-key code with FVIRTKEY, else a character
  WORD cmd;
};

// A menu item of the flattened tree: a POPUP item is followed by its items
// (one level deeper) and closed by an item of kind kEnd.
struct ResMenuItem {
  enum Kind : BYTE { kItem, kPopup, kSeparator, kEnd };
  Kind kind;
  UINT flags;  // MF_GRAYED, MF_CHECKED
  UINT id;
  const char* text;
};

struct ResMenu {
  UINT id;
  const ResMenuItem* items;
  size_t count;
};

struct ResAccelTable {
  UINT id;
  const ACCEL* entries;
  size_t count;
};

struct ResToolbar {
  UINT id;
  int button_width;
  int button_height;
  const UINT* ids;  // 0 for a separator
  size_t count;
};

struct ResFile {
  UINT id;
  const unsigned char* bytes;  // the PNG file
  size_t size;
  int hot_x;  // cursors only
  int hot_y;
};

enum class ControlKind : BYTE {
  kText,
  kEdit,
  kCombo,
  kList,
  kCheck,
  kRadio,
  kButton,
  kDefButton,
  kListView,
  kTrackBar,
  kSample,
  kPicture,
  kCustom,
};

struct ResDialogControl {
  ControlKind kind;
  UINT id;
  const char* text;
  DWORD style;
  UINT limit;     // bytes an edit control takes (0: no limit)
  DWORD help_id;  // the context help id (0: none)
  UINT bitmap;    // a picture's bitmap resource
  const char* const* items;
  size_t item_count;
  const char* window_class = nullptr;  // kCustom: the registered class of its window
};

struct ResDialog {
  UINT id;
  const char* caption;
  const char* face;
  int point_size;
  int cx;  // dialog units
  int cy;
  DWORD style;
  DWORD ex_style;
  const ResDialogControl* controls;
  size_t count;
};

struct ResourceModule {
  const char* name;
  const ResMenu* menus;
  size_t menu_count;
  const ResAccelTable* accelerators;
  size_t accelerator_count;
  const ResToolbar* toolbars;
  size_t toolbar_count;
  const ResFile* bitmaps;
  size_t bitmap_count;
  const ResFile* cursors;
  size_t cursor_count;
  const ResDialog* dialogs;
  size_t dialog_count;
};

// Registers a module's tables (static storage) for the process.
void RegisterResourceModule(const ResourceModule* module);
struct ResourceModuleRegistration {
  explicit ResourceModuleRegistration(const ResourceModule* module) { RegisterResourceModule(module); }
};

const ResMenu* FindMenuResource(UINT id);
const ResAccelTable* FindAcceleratorResource(UINT id);
const ResToolbar* FindToolbarResource(UINT id);
const ResFile* FindCursorResource(UINT id);
const ResDialog* FindDialogResource(UINT id);
// Every dialog template of the module registered under `module`, in its order.
std::vector<const ResDialog*> DialogResources(const char* module);
// The bitmap decoded; null when there is none or its PNG does not decode.
std::unique_ptr<gdi::Bitmap> LoadBitmapResource(UINT id);

// Builds `menu` from the menu resource `id`; FALSE when there is none.
BOOL LoadMenuResource(CMenu* menu, UINT id);
// The command of a key (virtual-key code and FSHIFT/FCONTROL/FALT held) in
// the accelerator table `id`; 0 when none.
UINT FindAccelerator(UINT id, int virtual_key, BYTE modifiers);

// A command's string resource holds the prompt the status bar shows while
// the command's button or menu item is under the pointer, then after "\n"
// the button's tooltip. Each is empty when the string or its part is missing.
std::string CommandPrompt(UINT id);
std::string CommandTip(UINT id);

}  // namespace kro::ui

#endif  // PLATFORM_UI_RESOURCES_H_
