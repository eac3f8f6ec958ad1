/*
 * Picks the newest of a folder's numbered files, resolves a topic set path to its file, derives
 * partition index paths, and keeps the session's system topic set loaded. The state belongs to the
 * installed registry, and functions that need it fetch it on entry. SysTopicsOpen puts a record
 * there and leaves the loading to SysTopicsRefresh, which can be called again later and reloads
 * when the current file's time has changed. A reload with marking also closes the partitions'
 * system index tables.
 */
#include "fulltext/collection/topics.h"

#include <strings.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "fulltext/collection/coll.h"
#include "fulltext/collection/part_tables.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"

namespace {

// Null until KbRegistrySetOps runs. The table is kept by pointer and not copied, so it must stay
// in place for as long as it is installed.
std::atomic<const KbRegistryOps*> g_registry{nullptr};

constexpr int32_t kSysTopicsType = 8;
// These bound the numeric differences accepted as newer: up to 55555554 when the candidate is
// larger, from 55555556 when it is smaller. A difference of 55555555 is newer in neither
// direction.
constexpr uint32_t kNewerWindowHigh = 55555554;
constexpr uint32_t kNewerWindowLow = 55555556;

KbTopicState* Registry(Gsv* gsv) {
  const KbRegistryOps* ops = g_registry.load();
  return ops != nullptr && ops->state != nullptr ? ops->state(gsv) : nullptr;
}

// The number of a name of eight digits and an extension, or -1.
long NumberOf(const char* name) {
  const char* dot = std::strrchr(name, '.');
  // The dot must be the ninth character, so the caller passes a base name without its folder.
  // 00000004.std gives 4, while 1234567.std gives -1.
  if (dot == nullptr || dot - name != 8) return -1;
  long n = 0;
  for (const char* p = name; p < dot; p++) {
    if (*p < '0' || *p > '9') return -1;
    n = n * 10 + (*p - '0');
  }
  return n;
}

// The newest number among the files of `folder` matching `pattern`;
// 1 found, 0 none, -2 unreadable.
int ScanNumbers(Gsv* gsv, const char* folder, const char* pattern, uint32_t* newest) {
  DirScan* scan = nullptr;
  if (IO_diropen(gsv, &scan, folder, pattern, 0) != 0) return -2;
  char path[kPathMax];
  int found = 0;
  while (IO_dirnext(gsv, scan, path) == 0) {
    const long n = NumberOf(IO_basename(path));
    if (n < 0) continue;
    if (found == 0 || NumberedNewer(*newest, static_cast<uint32_t>(n))) *newest = static_cast<uint32_t>(n);
    found = 1;
  }
  IO_dirclose(gsv, scan);
  return found;
}

// Scans with the pattern, then with its extension in lower case; *lower
// tells which one found.
int ScanEither(Gsv* gsv, const char* folder, const char* pattern, uint32_t* newest, bool* lower) {
  *lower = false;
  int found = ScanNumbers(gsv, folder, pattern, newest);
  // Both a hit and an unreadable folder end the search, so lower-case files count when the pattern
  // as given matched no numbered file.
  if (found != 0) return found;
  char low[kPathMax];
  std::snprintf(low, sizeof low, "%s", pattern);
  char* dot = std::strrchr(low, '.');
  if (dot == nullptr) return 0;
  bool changed = false;
  for (char* p = dot + 1; *p != 0; p++) {
    if (*p >= 'A' && *p <= 'Z') {
      *p = static_cast<char>(*p - 'A' + 'a');
      changed = true;
    }
  }
  if (!changed) return 0;
  found = ScanNumbers(gsv, folder, low, newest);
  *lower = found == 1;
  return found;
}

void FormatNumbered(char* out, const char* folder, uint32_t number, const char* extension, bool lower) {
  char ext[16];
  std::snprintf(ext, sizeof ext, "%s", extension);
  if (lower) {
    for (char* p = ext; *p != 0; p++) {
      if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
    }
  }
  std::snprintf(out, kPathMax, "%s/%08ld.%s", folder, static_cast<long>(number), ext);
}

bool ValidCurrent(const char* current) {
  if (NumberOf(IO_basename(current)) >= 0) return true;
  for (const char* p = current; *p != 0; p++) {
    if (strncasecmp(p, "systop", 6) == 0) return true;
  }
  return false;
}

void CloseSystemTopicIndexes(Gsv* gsv) {
  int32_t cursor = 0;
  while (Part* part = PartNext(gsv, &cursor)) {
    if (part->system_topics != nullptr) {
      SdbClose(gsv, part->system_topics);
      part->system_topics = nullptr;
      part->presence &= static_cast<uint8_t>(~kPartHasSystem);
    }
  }
}

bool ReadStamp(Gsv* gsv, SdbTable* table, const char* name, uint32_t want) {
  const int f = SdbFieldFind(gsv, table, name);
  if (f < 0) return false;
  int32_t value = 0;
  if (SdbFieldReadInt(gsv, table, f, 0, &value) != 0) return false;
  return static_cast<uint32_t>(value) == want;
}

int WriteStamp(Gsv* gsv, SdbTable* table, const char* name, uint32_t value) {
  const int f = SdbFieldFind(gsv, table, name);
  if (f < 0) return -2;
  return SdbFieldWriteInt(gsv, table, f, 0, static_cast<int32_t>(value)) == 0 ? 0 : -2;
}

}  // namespace

void KbRegistrySetOps(const KbRegistryOps* ops) { g_registry.store(ops); }

void* TopicSetKb(Gsv* gsv, int kind) {
  const KbRegistryOps* ops = g_registry.load();
  return ops != nullptr && ops->by_class != nullptr ? ops->by_class(gsv, kind, 0) : nullptr;
}

// The open record's path wins over system_path. The pointer belongs to the registry state, and one
// taken from the record ends with SysTopicsClose.
const char* TopicSetPath(Gsv* gsv, int kind) {
  KbTopicState* state = Registry(gsv);
  if (state == nullptr) return nullptr;
  if (kind == kTopicsUser) return state->user_path;
  return state->system != nullptr ? state->system->path : state->system_path;
}

// From 99999999 to 1 the difference is 99999998, which reaches the lower bound, so 1 is newer.
// From 6 to 5 it is 1, so 5 is not.
bool NumberedNewer(uint32_t a, uint32_t b) {
  if (a < b) return b - a <= kNewerWindowHigh;
  return a - b >= kNewerWindowLow;
}

// A miss also returns 0, so a caller that must notice it presets out, as TopsetFind does with an
// empty string.
int NumberedFileLatest(Gsv* gsv, const char* folder, char* out, const char* pattern, const char* extension) {
  uint32_t newest = 0;
  bool lower = false;
  const int found = ScanEither(gsv, folder, pattern, &newest, &lower);
  if (found < 0) return -2;
  if (found == 1) FormatNumbered(out, folder, newest, extension, lower);
  return 0;
}

int NumberedFileNext(Gsv* gsv, const char* folder, char* out, const char* pattern, const char* extension) {
  uint32_t newest = 0;
  bool lower = false;
  const int found = ScanEither(gsv, folder, pattern, &newest, &lower);
  if (found < 0) return -2;
  // 99999999 is followed by 0. Nothing is created here, so a second call gives the same name until
  // the file exists.
  const uint32_t next = found == 1 ? (newest + 1) % kNumberedWrap : 0;
  FormatNumbered(out, folder, next, extension, lower);
  return 0;
}

char* TopsetFind(Gsv* gsv, int flags, const char* path, char* out) {
  const bool user = flags == kTopicsUser;
  const char* ext = user ? "utd" : "std";
  char pattern[16];
  std::snprintf(pattern, sizeof pattern, "????????.%s", ext);
  char found[kPathMax] = "";
  if (IO_isdir(path) && NumberedFileLatest(gsv, path, found, pattern, ext) == 0 && found[0] != 0) {
    std::snprintf(out, kPathMax, "%s", found);
    return out;
  }
  const char* own = IO_extpos(path);
  if (own == nullptr || strcasecmp(own[0] == '.' ? own + 1 : own, ext) != 0) {
    char name[kPathMax];
    std::snprintf(name, sizeof name, "%s", IO_rootname(gsv, path));
    // A name cut off by the buffer is rejected rather than tested, as it would name a different
    // file.
    if (std::snprintf(found, sizeof found, "%s/%s/%s.%s", path, user ? "usrtop" : "systop", name, ext) <
            static_cast<int>(sizeof found) &&
        IO_access(gsv, found)) {
      std::snprintf(out, kPathMax, "%s", found);
      return out;
    }
  } else if (IO_access(gsv, path) && !IO_isdir(path)) {
    std::snprintf(out, kPathMax, "%s", path);
    return out;
  }
  // out is filled on a miss too, so callers have to test the result and not out.
  std::snprintf(out, kPathMax, "%s/%s", path, "????????.std");
  return nullptr;
}

bool TopsetProbe(Gsv* gsv, const char* directory) {
  char out[kPathMax];
  return TopsetFind(gsv, kTopicsSystem, directory, out) != nullptr;
}

std::string SysTopicsDir(Gsv* gsv) {
  KbTopicState* state = Registry(gsv);
  if (state == nullptr || state->system == nullptr || state->system->path == nullptr) return std::string();
  std::string dir = state->system->path;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

char* TopicIndexPath(Coll* coll, int kind, const char* topset, const char* part_name, char* out, int create) {
  Gsv* gsv = coll->task;
  out[0] = 0;
  if (topset == nullptr) {
    topset = TopicSetPath(gsv, kTopicsSystem);
    if (topset == nullptr) return nullptr;
  }
  const char* ext = kind == kTopicsSystem ? "sid" : "uid";
  int n;
  // A collection in the normal or compat state keeps the table in its own folder, under set name
  // and revision. In other states it lies inside the topic set's folder, and the set's file is not
  // looked up.
  if (coll->eng.state != kCollNormal && coll->eng.state != kCollCompat) {
    const char* sub = kind == kTopicsSystem ? "sysind" : kind == kTopicsUser ? "usrind" : nullptr;
    n = sub != nullptr ? std::snprintf(out, kPathMax, "%s/%s/%s.%s", topset, sub, part_name, ext)
                       : std::snprintf(out, kPathMax, "%s/%s.%s", topset, part_name, ext);
  } else {
    char file[kPathMax];
    if (coll->topicidx_dir == nullptr ||
        TopsetFind(gsv, kind == kTopicsUser ? kTopicsUser : kTopicsSystem, topset, file) == nullptr) {
      return nullptr;
    }
    char revision[kPathMax];
    std::snprintf(revision, sizeof revision, "%s", IO_rootname(gsv, file));
    char set[kPathMax];
    std::snprintf(set, sizeof set, "%s", topset);
    size_t len = std::strlen(set);
    while (len > 1 && set[len - 1] == '/') set[--len] = 0;
    const char* last = IO_basename(set);
    n = std::snprintf(out, kPathMax, "%s/%s/%s/%s.%s", coll->topicidx_dir, last, revision, part_name, ext);
    if (n > 0 && n < kPathMax && create) {
      char folder[kPathMax * 3];
      std::snprintf(folder, sizeof folder, "%s/%s", coll->topicidx_dir, last);
      if (!IO_isdir(folder)) IO_mkdir(gsv, folder);
      std::snprintf(folder, sizeof folder, "%s/%s/%s", coll->topicidx_dir, last, revision);
      if (!IO_isdir(folder) && IO_mkdir(gsv, folder) != 0) {
        out[0] = 0;
        return nullptr;
      }
    }
  }
  if (n < 0 || n >= kPathMax) {
    out[0] = 0;
    return nullptr;
  }
  return out;
}

int TopStampCheck(Gsv* gsv, SdbTable* table, uint32_t did_stamp, int kind, int write) {
  KbTopicState* state = Registry(gsv);
  if (state == nullptr || table == nullptr) return -2;
  const uint32_t* stamps = state->stamps[kind == kTopicsUser ? 1 : 0];
  if (write) {
    if (WriteStamp(gsv, table, "TOPSTAMP_MAJ", stamps[0]) != 0) return -2;
    if (WriteStamp(gsv, table, "TOPSTAMP_MIN", stamps[1]) != 0) return -2;
    if (did_stamp != 0 && WriteStamp(gsv, table, "_DIDSTAMP", did_stamp) != 0) return -2;
    return 0;
  }
  // The first mismatch decides the result: stored 10 and 20 against current 11 and 21 gives 2,
  // against 10 and 21 gives 3.
  if (did_stamp != 0 && !ReadStamp(gsv, table, "_DIDSTAMP", did_stamp)) return 1;
  if (!ReadStamp(gsv, table, "TOPSTAMP_MAJ", stamps[0])) return 2;
  if (!ReadStamp(gsv, table, "TOPSTAMP_MIN", stamps[1])) return 3;
  return 0;
}

// Releases the record and its path but not the knowledge base. Clearing the pointer makes a
// repeated call return at once.
void SysTopicsClose(TaskRoot* root) {
  Gsv* gsv = root->task;
  KbTopicState* state = Registry(gsv);
  if (state == nullptr || state->system == nullptr) return;
  HEAP_freeif(gsv, state->system->path);
  HEAP_freeif(gsv, state->system);
  state->system = nullptr;
}

int SysTopicsOpen(TaskRoot* root, const char* path, int required) {
  Gsv* gsv = root->task;
  if (path == nullptr || std::strlen(path) > static_cast<size_t>(kSysTopicsPathMax)) {
    MSG_push(gsv, kMsgError, kMsgTopicsPathLong, kSysTopicsPathMax);
    return required ? -2 : 0;
  }
  KbTopicState* state = Registry(gsv);
  if (state == nullptr) return -2;
  // The old record is freed before path is copied, so path must not be the string held by that
  // record.
  SysTopicsClose(root);
  auto* rec = static_cast<SysTopics*>(HEAP_alloc(gsv, gsv->heap, sizeof(SysTopics), kColourApi));
  char* copy = rec != nullptr ? HEAP_strdup(gsv, gsv->heap, path, kColourApi) : nullptr;
  if (copy == nullptr) {
    HEAP_freeif(gsv, rec);
    return -2;
  }
  rec->type = kSysTopicsType;
  rec->path = copy;
  std::snprintf(rec->current, sizeof rec->current, "%s/%s", path, "????????.std");
  state->system = rec;
  const int rc = SysTopicsRefresh(root, 1);
  // A failed refresh may already have freed rec, so it is not touched on this branch.
  if (state->system == nullptr || rc != 0) {
    if (required) return -2;
    MSG_push(gsv, kMsgError, kMsgTopicsNoFile, path);
    SysTopicsClose(root);
    return 0;
  }
  // The refresh returns 0 even when no file was found and current still holds the pattern. An
  // optional set is then closed; a required one stays open so that a later refresh can find a
  // file.
  if (!required && !ValidCurrent(rec->current)) {
    MSG_push(gsv, kMsgError, kMsgTopicsNoFile, path);
    SysTopicsClose(root);
  }
  return 0;
}

int SysTopicsRefresh(TaskRoot* root, int mark) {
  Gsv* gsv = root->task;
  const KbRegistryOps* ops = g_registry.load();
  KbTopicState* state = Registry(gsv);
  if (state == nullptr || state->system == nullptr) return -2;
  SysTopics* rec = state->system;
  // A matching time ends the refresh without a search, so a newer numbered file is noticed once
  // the current one has changed or can no longer be read.
  if (ValidCurrent(rec->current)) {
    uint32_t t = 0;
    if (IO_filetime(gsv, rec->current, &t) == 0 && t == rec->time) return 0;
  }
  char file[kPathMax];
  intptr_t old_root = 0, new_root = 0;
  bool noted = false;
  if (TopsetFind(gsv, kTopicsSystem, rec->path, file) != nullptr) {
    // The old root has to be read before the registry is freed, for the comparison at the end.
    if (void* kb = ops->by_class != nullptr ? ops->by_class(gsv, kTopicsSystem, 0) : nullptr) {
      old_root = ops->root_node != nullptr ? ops->root_node(gsv, kb) : 0;
    }
    if (ops->free != nullptr) ops->free(gsv);
    uint32_t t = 0;
    const bool opened = ops->open_by_name == nullptr || ops->open_by_name(gsv, rec->path, nullptr) == 0;
    if (!opened || IO_filetime(gsv, file, &t) != 0 || t == 0) {
      SysTopicsClose(root);
      return -2;
    }
    // Set after a successful open, so current and time describe the set that is loaded.
    std::snprintf(rec->current, sizeof rec->current, "%s", file);
    rec->time = t;
    if (void* kb = ops->by_class != nullptr ? ops->by_class(gsv, kTopicsSystem, 0) : nullptr) {
      new_root = ops->root_node != nullptr ? ops->root_node(gsv, kb) : 0;
      noted = true;
    }
  }
  if (mark == 0) return 0;
  if (gsv->api_status != nullptr) gsv->api_status->topicset_flag = 1;  // the topic-change flag
  CloseSystemTopicIndexes(gsv);
  // Engines are left alone if the new root was read and equals the old one. Without a file or an
  // open knowledge base, noted stays false and they are marked stale.
  if (!(noted && new_root == old_root) && ops->engines_stale != nullptr) ops->engines_stale(gsv);
  return 0;
}
