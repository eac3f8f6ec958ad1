// Paths of the platform: joins, tests, searches and folder removal.
//
// Texts are NUL-terminated file-system paths (UTF-8 on Linux). Calls that write
// a path take the output buffer and its size and return
// CAIRN_ERR_BUFFER_TOO_SMALL, leaving an empty text, when it does not fit.
#ifndef PLATFORM_CAIRN_CAIRN_PATH_H_
#define PLATFORM_CAIRN_CAIRN_PATH_H_

#include "platform/cairn/cairn_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CAIRN_MAX_PATH 1024

// Joins `dir` and `name` with one '/' between them into `out`. An empty dir
// gives `name` as it is.
CAIRN_API CairnStatus CairnPathJoin(const char* dir, const char* name, char* out, uint16_t size);
// 1 when something exists at `path` (file or folder), else 0.
CAIRN_API int CairnPathExists(const char* path);
// Offset of the extension's '.' in the last part of `path`, or the length of
// the path when it has none (so path + offset is where an extension goes).
CAIRN_API uint16_t CairnPathExtension(const char* path);
// Makes `path` absolute (relative paths are taken under the data folder) and
// removes "." and ".." parts and repeated '/' into `out`.
CAIRN_API CairnStatus CairnPathNormalize(const char* path, char* out, uint16_t size);
// Offset of the last part of `path` (after its last '/').
CAIRN_API uint16_t CairnPathFileName(const char* path);
// Looks for a file or folder named `name` (one plain name, no '/') in the data
// folder, then beside libkcairn.so, then in each folder of the setting
// "CAIRN_SEARCH_PATH" (separated by ':' or ';'); `reserved` must be 0. Fills
// `out` with the first path found; CAIRN_ERR_NO_SUCH_FILE when none.
CAIRN_API CairnStatus CairnPathSearch(const char* name, uint32_t reserved, char* out, uint16_t size);
// Removes a folder and everything in it; symbolic links are removed, never
// followed. CAIRN_ERR_NO_SUCH_FILE when it does not exist.
CAIRN_API CairnStatus CairnPathRemoveTree(const char* path);
// Resolves a database name against the data folder: a relative name is taken
// under it, an absolute one must lie inside it. CAIRN_ERR_PATH_REFUSED for a
// name with a ".." part or one that leaves the data folder, and for an empty
// name.
CAIRN_API CairnStatus CairnPathInDataDir(const char* name, char* out, uint16_t size);

#ifdef __cplusplus
}
#endif

#endif  // PLATFORM_CAIRN_CAIRN_PATH_H_
