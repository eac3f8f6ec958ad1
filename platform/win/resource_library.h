// Outside resource libraries: shared libraries of texts, menus and icons that
// a program loads by name and reads by number.
//
// A resource library "name" is the file libname.so. It registers its string
// table under "name" when it loads (see string_table.h) and exports two C
// functions, KroResourceMenu and KroResourceIcon, for its menus and icons.
// The loader looks for the file in the program's own folder first, then along
// the dynamic linker's search path. A loaded library stays loaded for the life
// of the process.
//
// Texts are the system's own 8-bit text (Windows-1252). A text is never used
// as a printf format: arguments go in through "%1" … "%9".
#ifndef PLATFORM_WIN_RESOURCE_LIBRARY_H_
#define PLATFORM_WIN_RESOURCE_LIBRARY_H_

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/win32.h"

typedef struct HICON__* HICON;

namespace kro::win {

// Flags of a menu resource entry (the values menu resources use).
inline constexpr UINT kMenuGrayed = 0x0001;      // shown disabled
inline constexpr UINT kMenuChecked = 0x0008;     // shown with a check mark
inline constexpr UINT kMenuPopup = 0x0010;       // starts a drop-down menu; its entries follow
inline constexpr UINT kMenuSeparator = 0x0800;   // a line between entries
inline constexpr UINT kMenuCheckable = 0x10000;  // can carry a check mark (drawn with a check box)

// One entry of a menu resource. A popup entry (id 0) starts a drop-down menu
// titled `text`; the item entries after it belong to it.
struct MenuResourceEntry {
  UINT id;
  const char* text;  // static storage; never null ("" for a separator)
  UINT flags;
};

// Loads the resource library `name` ("srvres", "srvres.dll" and "libsrvres.so"
// all name libsrvres.so) and returns the handle of its string table, the same
// handle on every later call. nullptr when the file is missing or registers no
// table; the reason goes to stderr.
HINSTANCE LoadResourceLibrary(std::string_view name);

// The text of `id`, or an empty text (and a line on stderr) when the library
// or the id is unknown.
std::string ResourceText(HINSTANCE library, UINT id);

// The text of `id` with "%1" … "%9" replaced by the arguments in order ("%%"
// is one '%'; a missing argument is empty). An unknown id gives
// "Message <id>" followed by the arguments, so a log line keeps its data.
std::string FormatResourceText(HINSTANCE library, UINT id, std::initializer_list<std::string_view> args);
std::string FormatText(std::string_view text, const std::vector<std::string_view>& args);

// Menu `id` of the library: its entries in order, empty when unknown.
std::vector<MenuResourceEntry> LoadResourceMenu(HINSTANCE library, UINT id);

// Icon `id` of the library, or nullptr. The handle stays valid for the life
// of the process; IconImage gives its picture (XPM lines, static storage).
HICON LoadResourceIcon(HINSTANCE library, UINT id);
const char* const* IconImage(HICON icon);
UINT IconId(HICON icon);

}  // namespace kro::win

// What a resource library exports (C linkage, looked up by name).
extern "C" {
typedef const kro::win::MenuResourceEntry* (*KroResourceMenuFunction)(UINT id, size_t* count);
typedef const char* const* (*KroResourceIconFunction)(UINT id);
}

#endif  // PLATFORM_WIN_RESOURCE_LIBRARY_H_
