// The registry: hives HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE of keys with
// sub-keys and values, kept in the per-user file store of registry_store.h.
//
// Every call works on the files directly: a change is written (atomically)
// before the call returns, so other processes see it at once and RegFlushKey
// has only the folder's renames left to make durable.
//
// The calls answer as Win32 does: ERROR_SUCCESS, or an error code
// (ERROR_FILE_NOT_FOUND for a missing key or value, ERROR_MORE_DATA when a
// buffer is too small, with the size needed stored, ERROR_NO_MORE_ITEMS at the
// end of an enumeration, ERROR_INVALID_HANDLE for a handle that is not open,
// ERROR_KEY_DELETED for a handle whose key was deleted since it was opened,
// ERROR_BADDB when the hive file is malformed, ERROR_CANTWRITE when it
// cannot be written). An opened key's handle belongs to the caller until
// RegCloseKey. Key paths are "\"-separated; empty components are ignored.
//
// Text values (REG_SZ) are stored with their terminating zero byte; one set
// without it gets it added, so readers always get a terminated text.
// Only HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE are served; other predefined
// keys answer ERROR_INVALID_HANDLE. Access rights are accepted, not checked.
#ifndef PLATFORM_WIN_REGISTRY_H_
#define PLATFORM_WIN_REGISTRY_H_

#include "platform/win/win32.h"

extern "C" {
LONG RegCreateKeyExA(HKEY key, LPCSTR subkey, DWORD reserved, LPSTR key_class, DWORD options, REGSAM access,
                     const SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition);
LONG RegOpenKeyExA(HKEY key, LPCSTR subkey, DWORD options, REGSAM access, PHKEY result);
// `value_name` null or empty: the key's default value. With `data` null only
// the type and size are returned.
LONG RegQueryValueExA(HKEY key, LPCSTR value_name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD data_size);
LONG RegSetValueExA(HKEY key, LPCSTR value_name, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD data_size);
// Sub-keys in order of their names (without regard to case). `name_size`
// holds the buffer size in bytes on entry and the name's length on return.
LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD name_size, LPDWORD reserved, LPSTR key_class,
                   LPDWORD class_size, PFILETIME last_write);
// Values in the order they were first set.
LONG RegEnumValueA(HKEY key, DWORD index, LPSTR value_name, LPDWORD value_name_size, LPDWORD reserved,
                   LPDWORD type, LPBYTE data, LPDWORD data_size);
LONG RegDeleteValueA(HKEY key, LPCSTR value_name);
// Deletes a key that has no sub-keys (ERROR_ACCESS_DENIED when it has some).
LONG RegDeleteKeyA(HKEY key, LPCSTR subkey);
LONG RegFlushKey(HKEY key);
LONG RegCloseKey(HKEY key);
}

#endif  // PLATFORM_WIN_REGISTRY_H_
