// Where the registry's hives live on disk, and how they are read and changed.
//
// One file per hive, "<hive>.reg" (HKEY_CURRENT_USER.reg,
// HKEY_LOCAL_MACHINE.reg), in the folder named by KRO_REGISTRY_DIR, or else
// "kro/registry" under $XDG_CONFIG_HOME (default ~/.config). The folder is
// looked up on every call, so a test can point it at a temporary folder.
//
// Readers take no lock: a hive file is only ever replaced whole, by renaming a
// finished temporary file over it, so a reader sees the old or the new hive.
// A change runs read-modify-write under an exclusive lock on "<hive>.lock"
// beside it, so two processes changing one hive never lose each other's
// writes, and a process that dies mid-way leaves the old file as it was.
#ifndef PLATFORM_WIN_REGISTRY_STORE_H_
#define PLATFORM_WIN_REGISTRY_STORE_H_

#include <functional>
#include <string>

#include "platform/win/registry_file.h"
#include "platform/win/win32.h"

namespace kro::win {

enum class Hive { kCurrentUser, kLocalMachine };

// The folder of the hive files (no trailing slash).
std::string RegistryDir();
// The file of a hive.
std::string HiveFilePath(Hive hive);

// Reads the hive and runs `read` over it. Returns `read`'s answer, or an
// error of its own: ERROR_CANTREAD when the file cannot be read, ERROR_BADDB
// when its text is malformed (the line is reported on stderr). A missing file
// is an empty hive.
LONG ReadHive(Hive hive, const std::function<LONG(const RegKey& root)>& read);

// Runs `change` over the hive under the hive's lock; when it answers
// ERROR_SUCCESS and set `changed`, writes the hive back (temporary file,
// flushed, renamed over the old one). Returns `change`'s answer or
// ERROR_CANTREAD / ERROR_BADDB (as ReadHive; the file is then left alone) or
// ERROR_CANTWRITE.
LONG ChangeHive(Hive hive, const std::function<LONG(RegKey& root, bool& changed)>& change);

// Makes the renames of the hive's folder durable.
LONG FlushHiveDir();

// Test hook: called while a change is being written, with the stage reached:
// 1 after the first half of the temporary file is written, 2 after the whole
// temporary file is written and flushed, before the rename. nullptr removes it.
void SetHiveWriteHookForTesting(void (*hook)(int stage));

}  // namespace kro::win

#endif  // PLATFORM_WIN_REGISTRY_STORE_H_
