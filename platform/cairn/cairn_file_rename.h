// Replacing a file whole: a caller writes the new content to a temporary file
// beside the target and renames it over the target, so that readers see either
// the old file or the new one, never a half-written one.
#ifndef PLATFORM_CAIRN_CAIRN_FILE_RENAME_H_
#define PLATFORM_CAIRN_CAIRN_FILE_RENAME_H_

#include "platform/cairn/cairn_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Renames the file at `from` to `to` in one step, replacing a file at `to`.
// Both paths must lie on one file system (a temporary file beside the target
// does). CAIRN_ERR_NO_SUCH_FILE when `from` does not exist, CAIRN_ERR_FILE_IO
// for any other failure (`from` is then left as it was).
CAIRN_API CairnStatus CairnFileRename(const char* from, const char* to);

#ifdef __cplusplus
}
#endif

#endif  // PLATFORM_CAIRN_CAIRN_FILE_RENAME_H_
