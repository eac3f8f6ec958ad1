// Key codes and characters between wx and the system's messages.
#include "platform/ui/input.h"

#include <wx/bitmap.h>
#include <wx/cursor.h>
#include <wx/defs.h>
#include <wx/image.h>
#include <wx/utils.h>

#include <map>
#include <memory>
#include <string>

#include "platform/ui/wx_start.h"
#include "platform/win/codepage.h"

namespace kro::ui {

// Translates keys, characters and cursors between wx and Windows-style codes. Key codes go through
// a pair of mappings that use 0 for "no equivalent", and accelerator text is built on the
// virtual-key names. Cursors work through handles: a picture table is registered first,
// LoadCursorA turns an id into a handle to a cached record, and SetCursor builds the wx cursor
// from that record when it is first shown. The picture table, the records and the current handle
// are state shared by the whole process. Without the wx toolkit, key state reads as 0 and cursor
// handles are still tracked, but nothing is drawn.
int VirtualKeyFromWx(int wx_key) {
  if (wx_key >= 'A' && wx_key <= 'Z') return wx_key;
  // Virtual-key codes for letters are the upper-case characters, so 'a' and 'A' both give 'A'.
  if (wx_key >= 'a' && wx_key <= 'z') return wx_key - 'a' + 'A';
  if (wx_key >= '0' && wx_key <= '9') return wx_key;
  // Both ranges are contiguous, so the offset carries over: WXK_F5 is WXK_F1 + 4 and becomes VK_F1
  // + 4.
  if (wx_key >= WXK_F1 && wx_key <= WXK_F24) return VK_F1 + (wx_key - WXK_F1);
  if (wx_key >= WXK_NUMPAD0 && wx_key <= WXK_NUMPAD9) return VK_NUMPAD0 + (wx_key - WXK_NUMPAD0);
  switch (wx_key) {
    case WXK_BACK:
      return VK_BACK;
    case WXK_TAB:
      return VK_TAB;
    // The main and keypad keys share one virtual key here and in the navigation cases below, so
    // the way back through WxKeyFromVirtual yields the main key.
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
      return VK_RETURN;
    case WXK_SHIFT:
      return VK_SHIFT;
    case WXK_CONTROL:
      return VK_CONTROL;
    case WXK_ALT:
      return VK_MENU;
    case WXK_PAUSE:
      return VK_PAUSE;
    case WXK_CAPITAL:
      return VK_CAPITAL;
    case WXK_ESCAPE:
      return VK_ESCAPE;
    case WXK_SPACE:
      return VK_SPACE;
    case WXK_PAGEUP:
    case WXK_NUMPAD_PAGEUP:
      return VK_PRIOR;
    case WXK_PAGEDOWN:
    case WXK_NUMPAD_PAGEDOWN:
      return VK_NEXT;
    case WXK_END:
    case WXK_NUMPAD_END:
      return VK_END;
    case WXK_HOME:
    case WXK_NUMPAD_HOME:
      return VK_HOME;
    case WXK_LEFT:
    case WXK_NUMPAD_LEFT:
      return VK_LEFT;
    case WXK_UP:
    case WXK_NUMPAD_UP:
      return VK_UP;
    case WXK_RIGHT:
    case WXK_NUMPAD_RIGHT:
      return VK_RIGHT;
    case WXK_DOWN:
    case WXK_NUMPAD_DOWN:
      return VK_DOWN;
    case WXK_INSERT:
    case WXK_NUMPAD_INSERT:
      return VK_INSERT;
    case WXK_DELETE:
    case WXK_NUMPAD_DELETE:
      return VK_DELETE;
    case WXK_MULTIPLY:
    case WXK_NUMPAD_MULTIPLY:
      return VK_MULTIPLY;
    case WXK_ADD:
    case WXK_NUMPAD_ADD:
      return VK_ADD;
    case WXK_SUBTRACT:
    case WXK_NUMPAD_SUBTRACT:
      return VK_SUBTRACT;
    case WXK_DECIMAL:
    case WXK_NUMPAD_DECIMAL:
      return VK_DECIMAL;
    case WXK_DIVIDE:
    case WXK_NUMPAD_DIVIDE:
      return VK_DIVIDE;
    case WXK_NUMLOCK:
      return VK_NUMLOCK;
    case WXK_SCROLL:
      return VK_SCROLL;
    default:
      return 0;
  }
}

// Covers fewer keys than VirtualKeyFromWx: modifiers, lock keys and keypad operators give 0.
// Lower-case letters must not be accepted here, because their codes are other virtual keys: 'a' is
// 0x61, which is VK_NUMPAD1.
int WxKeyFromVirtual(int virtual_key) {
  if ((virtual_key >= 'A' && virtual_key <= 'Z') || (virtual_key >= '0' && virtual_key <= '9'))
    return virtual_key;
  if (virtual_key >= VK_F1 && virtual_key < VK_F1 + 24) return WXK_F1 + (virtual_key - VK_F1);
  if (virtual_key >= VK_NUMPAD0 && virtual_key <= VK_NUMPAD0 + 9)
    return WXK_NUMPAD0 + (virtual_key - VK_NUMPAD0);
  switch (virtual_key) {
    case VK_BACK:
      return WXK_BACK;
    case VK_TAB:
      return WXK_TAB;
    case VK_RETURN:
      return WXK_RETURN;
    case VK_ESCAPE:
      return WXK_ESCAPE;
    case VK_SPACE:
      return WXK_SPACE;
    case VK_PRIOR:
      return WXK_PAGEUP;
    case VK_NEXT:
      return WXK_PAGEDOWN;
    case VK_END:
      return WXK_END;
    case VK_HOME:
      return WXK_HOME;
    case VK_LEFT:
      return WXK_LEFT;
    case VK_UP:
      return WXK_UP;
    case VK_RIGHT:
      return WXK_RIGHT;
    case VK_DOWN:
      return WXK_DOWN;
    case VK_INSERT:
      return WXK_INSERT;
    case VK_DELETE:
      return WXK_DELETE;
    default:
      return 0;
  }
}

std::string VirtualKeyName(int virtual_key) {
  if ((virtual_key >= 'A' && virtual_key <= 'Z') || (virtual_key >= '0' && virtual_key <= '9')) {
    return std::string(1, static_cast<char>(virtual_key));
  }
  // Names stop at F12. Later function keys return an empty string, which AccelKeyText replaces
  // with a number.
  if (virtual_key >= VK_F1 && virtual_key < VK_F1 + 12) return "F" + std::to_string(virtual_key - VK_F1 + 1);
  switch (virtual_key) {
    case VK_RETURN:
      return "Enter";
    case VK_INSERT:
      return "Ins";
    case VK_DELETE:
      return "Del";
    case VK_HOME:
      return "Home";
    case VK_END:
      return "End";
    case VK_PRIOR:
      return "PgUp";
    case VK_NEXT:
      return "PgDn";
    default:
      return std::string();
  }
}

// Modifiers are added in the fixed order Ctrl, Alt, Shift, so FVIRTKEY | FCONTROL | FSHIFT with
// 'S' gives "Ctrl+Shift+S".
std::string AccelKeyText(const ACCEL& accel) {
  std::string text;
  if ((accel.fVirt & FCONTROL) != 0) text += "Ctrl+";
  if ((accel.fVirt & FALT) != 0) text += "Alt+";
  if ((accel.fVirt & FSHIFT) != 0) text += "Shift+";
  std::string key = (accel.fVirt & FVIRTKEY) != 0 ? VirtualKeyName(accel.key) : std::string();
  // A character accelerator shows its character if it is visible ASCII (0x21 to 0x7E). Everything
  // else still gets some text: a virtual key without a name, such as F13, becomes "Key 124".
  if (key.empty())
    key = (accel.fVirt & FVIRTKEY) == 0 && accel.key > 0x20 && accel.key < 0x7F
              ? std::string(1, static_cast<char>(accel.key))
              : "Key " + std::to_string(accel.key);
  return text + key;
}

int Cp1252FromUnicode(unsigned int code_point) {
  // Surrogates and values above 0x10FFFF have no valid UTF-8 form, so they are refused before
  // encoding.
  if (code_point == 0 || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) return 0;
  // ASCII returns here, including a real '?'. That lets the check after the conversion treat '?'
  // as a failure.
  if (code_point < 0x80) return static_cast<int>(code_point);
  // Encode as UTF-8 and let the code page decide.
  std::string utf8;
  // The length follows the code point: U+00E9 becomes C3 A9, and U+20AC becomes E2 82 AC, which
  // the code page maps to 0x80.
  if (code_point < 0x800) {
    utf8 += static_cast<char>(0xC0 | (code_point >> 6));
    utf8 += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    utf8 += static_cast<char>(0xE0 | (code_point >> 12));
    utf8 += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    utf8 += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    utf8 += static_cast<char>(0xF0 | (code_point >> 18));
    utf8 += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    utf8 += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    utf8 += static_cast<char>(0x80 | (code_point & 0x3F));
  }
  const std::string byte = win::Utf8ToCp1252(utf8);
  // Characters outside the code page come back as '?'.
  if (byte.size() != 1 || byte[0] == '?') return 0;
  // Goes through unsigned char so that bytes from 0x80 up stay positive: 0xE9 gives 233 even where
  // char is signed.
  return static_cast<unsigned char>(byte[0]);
}

SHORT GetKeyState(int nVirtKey) {
  if (CurrentToolkit() != GuiToolkit::kWx) return 0;
  wxKeyCode key;
  switch (nVirtKey) {
    case VK_SHIFT:
      key = WXK_SHIFT;
      break;
    case VK_CONTROL:
      key = WXK_CONTROL;
      break;
    case VK_MENU:
      key = WXK_ALT;
      break;
    // For lock keys wx reports the toggled state, which belongs in the low bit, unlike the held
    // state of the modifiers.
    case VK_CAPITAL:
      return wxGetKeyState(WXK_CAPITAL) ? 1 : 0;
    case VK_NUMLOCK:
      return wxGetKeyState(WXK_NUMLOCK) ? 1 : 0;
    case VK_SCROLL:
      return wxGetKeyState(WXK_SCROLL) ? 1 : 0;
    default:
      return 0;
  }
  // The high bit means held, so the SHORT is negative and a caller can test for < 0.
  return wxGetKeyState(key) ? static_cast<SHORT>(0x8000) : 0;
}

namespace {

// An HCURSOR is the address of one of these records.
struct CursorRecord {
  unsigned id;
  std::unique_ptr<wxCursor> cursor;  // made when first shown on wx
};

// Borrowed from the caller of RegisterCursorPictures, so the table must outlive its use here.
const CursorPicture* g_pictures = nullptr;
int g_picture_count = 0;
HCURSOR g_current = nullptr;

// Handles point into this map. std::map keeps its elements in place as others are added, so a
// handle stays valid; a container that moves its elements would break it.
std::map<unsigned, CursorRecord>& Cursors() {
  static std::map<unsigned, CursorRecord> cursors;
  return cursors;
}

// With duplicate ids the first entry wins.
const CursorPicture* PictureOf(unsigned id) {
  for (int i = 0; i < g_picture_count; ++i)
    if (g_pictures[i].id == id) return &g_pictures[i];
  return nullptr;
}

wxStockCursor StockOf(unsigned id) {
  switch (id) {
    case IDC_IBEAM:
      return wxCURSOR_IBEAM;
    case IDC_WAIT:
      return wxCURSOR_WAIT;
    case IDC_CROSS:
      return wxCURSOR_CROSS;
    case IDC_SIZENWSE:
      return wxCURSOR_SIZENWSE;
    case IDC_SIZENESW:
      return wxCURSOR_SIZENESW;
    case IDC_SIZEWE:
      return wxCURSOR_SIZEWE;
    case IDC_SIZENS:
      return wxCURSOR_SIZENS;
    default:
      return wxCURSOR_ARROW;
  }
}

// A registered picture takes precedence over the stock cursor of the same id; an id with neither
// becomes the arrow.
std::unique_ptr<wxCursor> MakeCursor(unsigned id) {
  const CursorPicture* picture = PictureOf(id);
  if (!picture) return std::make_unique<wxCursor>(StockOf(id));
  wxImage image(32, 32);
  image.InitAlpha();
  for (int y = 0; y < 32; ++y) {
    const char* row = picture->rows[y];
    // A null row is wholly clear. Once set, the flag stays set for the row, so nothing is read
    // past the terminator.
    bool ended = row == nullptr;
    for (int x = 0; x < 32; ++x) {
      // A short row is clear past its end.
      if (!ended && row[x] == '\0') ended = true;
      const char c = ended ? ' ' : row[x];
      // 'O' is white, a space is transparent and any other character is opaque black.
      const unsigned char v = c == 'O' ? 255 : 0;
      image.SetRGB(x, y, v, v, v);
      image.SetAlpha(x, y, c == ' ' ? 0 : 255);
    }
  }
  // wxCursor reads the hot spot from the image options, so they must be set before it is
  // constructed.
  image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, picture->hot_x);
  image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, picture->hot_y);
  return std::make_unique<wxCursor>(image);
}

}  // namespace

void RegisterCursorPictures(const CursorPicture* pictures, int count) {
  g_pictures = pictures;
  // A null table forces the count to 0, which keeps PictureOf from reading through it.
  g_picture_count = pictures ? count : 0;
}

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
  // The name carries a numeric id in the pointer value and is never read as text; ids run from 1
  // to 0xFFFF.
  const unsigned id = static_cast<unsigned>(reinterpret_cast<uintptr_t>(name));
  if (id == 0 || id > 0xFFFF) return nullptr;
  const bool system = id == IDC_ARROW || id == IDC_IBEAM || id == IDC_WAIT || id == IDC_CROSS ||
                      (id >= IDC_SIZENWSE && id <= IDC_SIZENS);
  // Without an instance only the system ids load; with one, only ids that have a registered
  // picture.
  if (instance == nullptr ? !system : !PictureOf(id)) return nullptr;
  // Repeated loads of an id return the same handle and share its wx cursor.
  CursorRecord& record = Cursors()[id];
  record.id = id;
  return reinterpret_cast<HCURSOR>(&record);
}

// Expects null or a handle from LoadCursorA, since it is cast straight to a record. Null is
// remembered as the current cursor but leaves the wx cursor unchanged.
HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR previous = g_current;
  g_current = cursor;
  if (cursor && CurrentToolkit() == GuiToolkit::kWx) {
    auto* record = reinterpret_cast<CursorRecord*>(cursor);
    // Built once and kept, so registering other pictures later does not alter a cursor that has
    // already been shown.
    if (!record->cursor) record->cursor = MakeCursor(record->id);
    wxSetCursor(*record->cursor);
  }
  return previous;
}

// Returns 0 for null, which LoadCursorA never accepts as an id.
unsigned CursorId(HCURSOR cursor) { return cursor ? reinterpret_cast<CursorRecord*>(cursor)->id : 0; }

}  // namespace kro::ui
