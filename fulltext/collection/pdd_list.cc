#include "fulltext/collection/pdd_list.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fulltext/collection/policy.h"
#include "fulltext/collection/topics.h"
#include "fulltext/runtime/fio.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/paths.h"

namespace {

constexpr char kPddPattern[] = "????????.pdd";
constexpr char kPddExtension[] = "pdd";
constexpr int kNameBytes = 256;

// The number of a "????????.pdd" name, or -1 when the name is not numbered.
int32_t NumberedName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  const char* name = slash != nullptr ? slash + 1 : path;
  if (std::strlen(name) != 12 || std::strcmp(name + 8, ".pdd") != 0) return -1;
  for (int i = 0; i < 8; i++) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return -1;
  }
  return static_cast<int32_t>(std::strtol(std::string(name, 8).c_str(), nullptr, 10));
}

}  // namespace

char* PartPathName(Coll* coll, int32_t number, char* buffer) {
  char name[kNameBytes];
  std::snprintf(name, sizeof name, "%s/%8.8ld", coll->parts_dir != nullptr ? coll->parts_dir : "",
                static_cast<long>(number));
  if (buffer != nullptr) return std::strcpy(buffer, name);
  return HEAP_strdup(coll->task, coll->task->heap, name, kColourApi);
}

int32_t PartNumberOf(const char* path) {
  const char* slash = std::strrchr(path, '/');
  const char* name = slash != nullptr ? slash + 1 : path;
  return static_cast<int32_t>(std::strtol(name, nullptr, 10));
}

int PddLatestName(Gsv* gsv, const char* folder, char* out) {
  return NumberedFileLatest(gsv, folder, out, kPddPattern, kPddExtension);
}

int PddNextName(Gsv* gsv, const char* folder, char* out) {
  return NumberedFileNext(gsv, folder, out, kPddPattern, kPddExtension);
}

bool PddChanged(Coll* coll) {
  int64_t time = 0;
  IO_filetime_ns(coll->task, coll->current_pdd, &time);
  return time != coll->directory_time;
}

bool PddSweepChecks(int32_t current, int32_t keep, int32_t d) {
  const int32_t low = current - keep;
  if (low > 0) return d > low || d == current;
  return d <= current || d > low + (kPddNumberSpan - 1);
}

int PddSweep(Coll* coll) {
  Gsv* gsv = coll->task;
  if (coll->pdd_dir == nullptr) return 0;
  const int32_t current = coll->current_pdd != nullptr ? NumberedName(coll->current_pdd) : -1;
  const int32_t keep = coll->policy != nullptr ? coll->policy->keep_revisions : 0;
  DirScan* scan = nullptr;
  const int opened = IO_diropen(gsv, &scan, coll->pdd_dir, kPddPattern, 0);
  if (opened != 0) return opened == -1 ? 0 : -2;
  char path[kPathMax];
  int result = 0;
  while (IO_dirnext(gsv, scan, path) == 0) {
    const int32_t d = NumberedName(path);
    if (d < 0 || current < 0 || !PddSweepChecks(current, keep, d)) continue;
    if (FIO_touch(gsv, kFioDevPlain, path) == 0) continue;
    // The revision in use is never removed: the failure is the sweep's.
    if (d == current) {
      result = -2;
      break;
    }
    if (IO_remove(gsv, path, 0) != 0 && access(path, F_OK) == 0) {
      result = -2;
      break;
    }
  }
  IO_dirclose(gsv, scan);
  return result;
}
