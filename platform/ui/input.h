// Keyboard and mouse input as window messages: virtual-key codes, WM_CHAR in
// Windows-1252, mouse messages with their key flags and client coordinates,
// and the key state the program asks for.
#ifndef PLATFORM_UI_INPUT_H_
#define PLATFORM_UI_INPUT_H_

#include <string>

#include "platform/ui/resources.h"
#include "platform/win/win32.h"

namespace kro::ui {

// Virtual-key codes.
constexpr int VK_BACK = 0x08;
constexpr int VK_TAB = 0x09;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;
constexpr int VK_PAUSE = 0x13;
constexpr int VK_CAPITAL = 0x14;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_PRIOR = 0x21;
constexpr int VK_NEXT = 0x22;
constexpr int VK_END = 0x23;
constexpr int VK_HOME = 0x24;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;
constexpr int VK_INSERT = 0x2D;
constexpr int VK_DELETE = 0x2E;
constexpr int VK_NUMPAD0 = 0x60;
constexpr int VK_MULTIPLY = 0x6A;
constexpr int VK_ADD = 0x6B;
constexpr int VK_SUBTRACT = 0x6D;
constexpr int VK_DECIMAL = 0x6E;
constexpr int VK_DIVIDE = 0x6F;
constexpr int VK_F1 = 0x70;
constexpr int VK_NUMLOCK = 0x90;
constexpr int VK_SCROLL = 0x91;

// Key flags of mouse messages (wParam).
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;

inline LPARAM MAKELPARAM(int low, int high) {
  return static_cast<LPARAM>((static_cast<uint32_t>(static_cast<uint16_t>(low))) |
                             (static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16));
}
// Signed client coordinates of a mouse message.
inline int GET_X_LPARAM(LPARAM l) { return static_cast<int16_t>(l & 0xFFFF); }
inline int GET_Y_LPARAM(LPARAM l) { return static_cast<int16_t>((l >> 16) & 0xFFFF); }

// The virtual-key code of a wx key code; 0 for keys without one.
int VirtualKeyFromWx(int wx_key);
// The wx key code of a virtual-key code; 0 for keys without one.
int WxKeyFromVirtual(int virtual_key);
// The name of a virtual key as menus show it ("A", "F7", "Del", "PgUp");
// empty for keys the keyboard page does not offer.
std::string VirtualKeyName(int virtual_key);
// An accelerator's key as menus show it: "Ctrl+Shift+N", "Alt+Enter", "F7".
std::string AccelKeyText(const ACCEL& accel);
// The Windows-1252 byte of a character typed; 0 when it has none (the
// character is then not delivered as WM_CHAR).
int Cp1252FromUnicode(unsigned int code_point);

// The state of a key: bit 15 set while it is down, bit 0 while a toggle key
// is on. Headless: nothing is down.
SHORT GetKeyState(int nVirtKey);

// Cursors. A system cursor is loaded with a null instance and its IDC_
// number as the name (MAKEINTRESOURCE); the program's own cursors with any
// instance and their resource number, once their picture is registered.
typedef struct HCURSOR__* HCURSOR;
inline LPCSTR MAKEINTRESOURCEA(unsigned id) { return reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(id)); }
constexpr unsigned IDC_ARROW = 32512;
constexpr unsigned IDC_IBEAM = 32513;
constexpr unsigned IDC_WAIT = 32514;
constexpr unsigned IDC_CROSS = 32515;
constexpr unsigned IDC_SIZENWSE = 32642;
constexpr unsigned IDC_SIZENESW = 32643;
constexpr unsigned IDC_SIZEWE = 32644;
constexpr unsigned IDC_SIZENS = 32645;
// A program cursor's picture: 32 rows of 32 characters, ' ' transparent,
// 'X' black, 'O' white; the hot spot.
struct CursorPicture {
  unsigned id;
  const char* const* rows;
  int hot_x, hot_y;
};
// Registers the program's cursor pictures (the table is kept, not copied).
void RegisterCursorPictures(const CursorPicture* pictures, int count);
// The cursor, or null for a name that is neither a system cursor nor a
// registered picture.
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
// Shows the cursor over the program's windows at once; the one shown
// before. Headless: only remembered.
HCURSOR SetCursor(HCURSOR cursor);
// The IDC_ or resource number of a cursor (0 for null).
unsigned CursorId(HCURSOR cursor);

}  // namespace kro::ui

#endif  // PLATFORM_UI_INPUT_H_
