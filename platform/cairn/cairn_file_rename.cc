/*
 * Renames through the C library after refusing null or empty paths, and reduces errno to two
 * failure statuses.
 */
#include "platform/cairn/cairn_file_rename.h"

#include <cerrno>
#include <cstdio>

#include "platform/cairn/cairn_status.h"

CairnStatus CairnFileRename(const char* from, const char* to) {
  if (!from || !*from || !to || !*to) return CAIRN_ERR_BAD_ARGUMENT;
  if (std::rename(from, to) == 0) return CAIRN_NOERROR;
  return errno == ENOENT ? CAIRN_ERR_NO_SUCH_FILE : CAIRN_ERR_FILE_IO;
}
