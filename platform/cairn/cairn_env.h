// Environment settings and the data folder.
//
// Settings are named values read from the process environment first and then
// from the file "cairn.ini" in the data folder (lines "name=value"; blank lines
// and lines starting with ';' or '#' are ignored, a "[section]" line is
// skipped). Names compare without regard to case. CairnEnvSet writes a setting
// into "cairn.ini" (replacing the file whole) and raises the generation number;
// an edit of the file by another process is seen at the next read and also
// raises it, so callers that cache settings re-read them when it moves.
//
// The data folder is $CAIRN_DATA_DIR when set, else $XDG_DATA_HOME/cairn, else
// ~/.local/share/cairn; it is created on first use.
#ifndef PLATFORM_CAIRN_CAIRN_ENV_H_
#define PLATFORM_CAIRN_CAIRN_ENV_H_

#include "platform/cairn/cairn_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CAIRN_ENV_DATA_DIR "CAIRN_DATA_DIR"
#define CAIRN_INI_NAME "cairn.ini"

// The value of a setting read as a decimal (or 0x hexadecimal) number; 0 when
// the setting is unset or does not start with a number.
CAIRN_API int32_t CairnEnvGetNumber(const char* name);

// Copies a setting's text into `out` (at most max_len bytes and a NUL, so `out`
// holds max_len + 1 bytes). Returns 1 when the setting is set, else 0 with an
// empty text.
CAIRN_API int CairnEnvGetText(const char* name, char* out, uint16_t max_len);

// The generation number of the settings: it changes whenever a setting changes.
CAIRN_API uint16_t CairnEnvGeneration(void);

// Sets (value non-null) or removes (value null) a setting in "cairn.ini".
// CAIRN_ERR_BAD_ARGUMENT for an empty name or one holding '=', '[' or a line
// break, or a value with a line break; CAIRN_ERR_FILE_IO when the file cannot
// be written (it is then left as it was).
CAIRN_API CairnStatus CairnEnvSet(const char* name, const char* value);

// Copies the data folder's path (no trailing '/') into `out` (size bytes).
// CAIRN_ERR_BUFFER_TOO_SMALL when it does not fit; CAIRN_ERR_FILE_IO when the
// folder cannot be made.
CAIRN_API CairnStatus CairnDataDirGet(char* out, uint16_t size);

#ifdef __cplusplus
}
#endif

#endif  // PLATFORM_CAIRN_CAIRN_ENV_H_
