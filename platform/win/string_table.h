// String tables: numbered texts compiled into a program or library and looked
// up by id, as resource string tables are.
//
// A module declares its table as a static array of entries and registers it
// under its module name once (a static StringTableRegistration does it at load
// time; a module that registers a table must stay loaded). The
// registration is process-wide (kept by libkrouser.so), so every module finds
// every table. The handle of a table is an HINSTANCE; the null handle stands
// for the program's own table, registered under the empty name.
//
// Texts are the system's own 8-bit text (Windows-1252); write bytes above 0x7F
// as escapes in the source.
#ifndef PLATFORM_WIN_STRING_TABLE_H_
#define PLATFORM_WIN_STRING_TABLE_H_

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "platform/win/win32.h"

namespace kro::win {

struct StringEntry {
  UINT id;
  const char* text;  // static storage; never null
};

// Registers `entries` (static storage, kept by reference) under `module`;
// a later table of the same module replaces the earlier one. Returns the
// table's handle.
HINSTANCE RegisterStringTable(std::string_view module, std::span<const StringEntry> entries);

// The handle of the table registered under `module` (case is ignored), or
// nullptr when there is none.
HINSTANCE FindStringTable(std::string_view module);

// The text of `id` in the table of `instance` (nullptr: the program's own
// table), or nothing when the table or the id is unknown. The view stays valid
// for the life of the process.
std::optional<std::string_view> LookupString(HINSTANCE instance, UINT id);

// Registers a table when the module loads.
struct StringTableRegistration {
  StringTableRegistration(std::string_view module, std::span<const StringEntry> entries) {
    RegisterStringTable(module, entries);
  }
};

}  // namespace kro::win

// Process-wide table registry, exported by libkrouser.so; the functions above
// wrap them.
extern "C" {
HINSTANCE KroStringTableRegister(const char* module, size_t module_length,
                                 const kro::win::StringEntry* entries, size_t count);
HINSTANCE KroStringTableFind(const char* module, size_t module_length);
// The text of `id` and its length, or null.
const char* KroStringTableLookup(HINSTANCE instance, UINT id, size_t* length);

// Copies the text of `id` into `buffer` (at most size - 1 bytes and a zero
// byte) and returns the number of bytes copied without the zero byte; 0 when
// the text is unknown (the buffer is then empty) or the buffer has no room.
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int buffer_size);
}

#endif  // PLATFORM_WIN_STRING_TABLE_H_
