// Collection cleaning.
#include "fulltext/collection/coll_clean.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "fulltext/collection/coll_jobs.h"
#include "fulltext/collection/coll_progress.h"
#include "fulltext/collection/pdd_list.h"
#include "fulltext/collection/policy.h"
#include "fulltext/collection/text_escape.h"
#include "fulltext/collection/topics.h"
#include "fulltext/collection/work_log.h"
#include "fulltext/collection/work_queue.h"
#include "fulltext/runtime/dates.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/runtime/str_util.h"

namespace {

// Removes files a collection no longer needs: superseded partition directories, word lists, about
// files and topic indexes, then the files of orphaned partitions, and last temp files. CollClean
// calls the cleaners in that order and gives up with -2 at the first one that fails. Nearly all
// deletions pass through CleanFileOld, which compares a file's time with coll->reference_time, so
// a recent file survives even if nothing refers to it. What is still in use is decided by the
// newest numbered file, by the partition list and reserved numbers, or, for temp files, by the
// names found in the work logs.
uint32_t HousekeepingAge(const Coll* coll) {
  return coll->policy != nullptr ? coll->policy->housekeeping_age : 0;
}

// Eight digits and the extension.
bool NumberedName(const char* name, int32_t* number) {
  // The length of 12 is eight digits, the dot and a three-character extension: "00000042.pdd"
  // gives 42. Eight digits always fit in int32_t, and on failure the output is left untouched.
  if (std::strlen(name) != 12 || name[8] != '.') return false;
  int32_t n = 0;
  for (int i = 0; i < 8; i++) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    n = n * 10 + (name[i] - '0');
  }
  *number = n;
  return true;
}

bool SameText(const char* a, const char* b) {
  for (; *a != 0 && *b != 0; a++, b++) {
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
      return false;
  }
  // True only when both strings ended together, so a name that is a mere prefix of the other does
  // not match.
  return *a == *b;
}

// Removes every old file of the folder matching the pattern except `keep`.
int RemoveOldExcept(Coll* coll, const char* dir, const char* pattern, const char* keep) {
  Gsv* gsv = coll->task;
  DirScan* scan = nullptr;
  if (IO_diropen(gsv, &scan, dir, pattern, 0) != 0) return -2;
  char path[kPathMax];
  const uint32_t age = HousekeepingAge(coll);
  while (IO_dirnext(gsv, scan, path) == 0) {
    // The file to keep is spared at any age. An empty or null name spares nothing.
    if (keep != nullptr && keep[0] != 0 && SameText(IO_basename(path), IO_basename(keep))) continue;
    if (CleanFileOld(coll, path, age)) IO_remove(gsv, path, 0);
  }
  IO_dirclose(gsv, scan);
  return 0;
}

struct AboutWalk {
  Coll* coll;
  const char* keep;
};

int CleanAboutEntry(Gsv* gsv, void* argument, const char* path, DirScan*) {
  auto* w = static_cast<AboutWalk*>(argument);
  if (SameText(IO_basename(path), IO_basename(w->keep))) return 0;
  if (CleanFileOld(w->coll, path, HousekeepingAge(w->coll))) IO_remove(gsv, path, 0);
  return 0;
}

struct TopicSetWalk {
  Coll* coll;
  const char* current;  // the current revision's name
  std::string set_dir;  // the topic set's folder
};

// Judges a revision folder by the age of the .std file of the same name in the topic set's folder,
// not by its own time. If that file's time cannot be read, the folder stays.
int CleanTopicSetDir(Gsv* gsv, void* argument, const char* path, DirScan*) {
  auto* w = static_cast<TopicSetWalk*>(argument);
  if (!IO_isdir(path)) return 0;
  const char* last = IO_basename(path);
  if (SameText(last, w->current)) return 0;
  char file[kPathMax];
  if (std::snprintf(file, sizeof file, "%s/%s.%s", w->set_dir.c_str(), last, "std") >= kPathMax) return 0;
  if (CleanFileOld(w->coll, file, HousekeepingAge(w->coll))) {
    const char* paths[] = {path};
    IO_removefiles(gsv, 1, paths, 1, 1);
  }
  return 0;
}

int OrphanCollect(Gsv*, void* argument, const char* path, DirScan*) {
  auto* coll = static_cast<Coll*>(argument);
  // The table holds kCollOrphanMax numbers; further orphans are left for a later cleaning.
  if (coll->orphan_count >= kCollOrphanMax) return -1;
  int32_t n = 0;
  if (!NumberedName(IO_basename(path), &n)) return 0;
  const auto number = static_cast<uint32_t>(n);
  // Numbers at or above the handle's highest_part are not treated as orphans.
  if (number >= coll->highest_part) return 0;
  // A partition has several files with the same number, such as 00000007.ddd and 00000007.did, and
  // must be entered once.
  for (int i = 0; i < coll->orphan_count; i++) {
    if (coll->orphans[i] == number) return 0;
  }
  if (PartNumberInUse(coll, number)) return 0;
  coll->orphans[coll->orphan_count++] = number;
  return coll->orphan_count >= kCollOrphanMax ? -1 : 0;
}

using FileId = std::pair<dev_t, ino_t>;

// A stand-in for reading logs: the reads reset and fill the reserved
// numbers and busy marks of the handle they are given, which belong to the
// work step.
Coll Scratch(Coll* coll) {
  // The pointers are borrowed from the real handle, so the copy must not be released like a
  // collection. Only its reserved numbers belong to it, and users clear them with
  // ReservedNumbersClear.
  Coll scratch{};
  scratch.task = coll->task;
  scratch.root = coll->root;
  scratch.path = coll->path;
  scratch.policy = coll->policy;
  scratch.eng.state = coll->eng.state;
  return scratch;
}

// Relative names are taken from the collection's folder. Files are remembered by device and inode,
// so different spellings of a path, or a link to it, still match in CleanTemp. A name with no file
// behind it adds nothing.
void NameFile(Coll* coll, const char* text, std::set<FileId>* named) {
  if (text == nullptr || text[0] == 0) return;
  const std::string path = text[0] == '/' ? std::string(text) : std::string(coll->path) + "/" + text;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) named->insert({st.st_dev, st.st_ino});
}

void NameLogFiles(Coll* coll, TransLog* log, std::set<FileId>* named) {
  for (RequestNode* r = log->pending; r != nullptr; r = r->next) {
    // The text of a pending request is a path only for some kinds of work, whereas the items of a
    // transaction are all taken as names.
    if (WorkNamesFile(r->kind)) NameFile(coll, r->text, named);
  }
  for (TransNode* t = log->trans; t != nullptr; t = t->next) {
    for (int32_t i = 0; i < t->item_count; i++) NameFile(coll, t->items[i], named);
  }
}

// The files the work log and the queued request files name. -2 when the
// log cannot be read: then no temp file is safe to judge.
int NamedFiles(Coll* coll, std::set<FileId>* named) {
  Gsv* gsv = coll->task;
  TransLog log{};
  if (coll->data_log != nullptr && access(coll->data_log, F_OK) == 0) {
    if (CollLogPeek(coll, coll->data_log, &log) != 0) {
      TransLogFree(&log);
      return -2;
    }
    NameLogFiles(coll, &log, named);
    TransLogFree(&log);
  }
  if (coll->work_dir == nullptr || !IO_isdir(coll->work_dir)) return 0;
  DirScan* scan = nullptr;
  if (IO_diropen(gsv, &scan, coll->work_dir, "*.wrk", 0) != 0) return -2;
  Coll scratch = Scratch(coll);
  char path[kPathMax];
  int rc = 0;
  while (rc == 0 && IO_dirnext(gsv, scan, path) == 0) {
    TransLog queued{};
    // One unreadable request file ends the loop with -2, because it might name a temp file that
    // would then be deleted.
    if (WorkFileRead(gsv, &scratch, &queued, path, IO_rootname(gsv, path)) != 0) rc = -2;
    NameLogFiles(coll, &queued, named);
    TransLogFree(&queued);
  }
  IO_dirclose(gsv, scan);
  ReservedNumbersClear(&scratch);
  return rc;
}

}  // namespace

// Reads a log without disturbing the handle's own reserved numbers. The caller frees the log with
// TransLogFree, after a failure as well.
int CollLogPeek(Coll* coll, const char* path, TransLog* log) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -2;
  Coll scratch = Scratch(coll);
  const int rc = TransLogRead(&scratch, fd, log, 0);
  TransFileClose(coll->task, fd);
  ReservedNumbersClear(&scratch);
  return rc;
}

bool CleanFileOld(Coll* coll, const char* path, uint32_t age) {
  uint32_t time = 0;
  // A file whose time is unknown is never called old, so it is kept.
  if (IO_filetime(coll->task, path, &time) != 0 || time == 0) return false;
  // The comparison is strict: with time 1000 and age 600, the file is old at reference time 1601
  // but not at 1600. While reference_time is 0, no file is old.
  return time + age < coll->reference_time;
}

bool PartNumberInUse(Coll* coll, uint32_t number) {
  for (PddEntry* e = PddEntries(coll); e != nullptr; e = e->next) {
    if (static_cast<uint32_t>(e->number) == number) return true;
  }
  // Reserved numbers count as used although no directory entry exists for them yet; without this a
  // partition still being built could look like an orphan.
  for (CollReserved* r = coll->reserved; r != nullptr; r = r->next) {
    if (r->number == number) return true;
  }
  return false;
}

int CleanOldPdd(Coll* coll) {
  Gsv* gsv = coll->task;
  int32_t current = -1;
  // With no usable current name the limit stays -1, which no file number is below, so nothing is
  // removed.
  if (coll->current_pdd != nullptr && !NumberedName(IO_basename(coll->current_pdd), &current)) current = -1;
  DirScan* scan = nullptr;
  if (IO_diropen(gsv, &scan, coll->pdd_dir, "????????.pdd", 0) != 0) return -2;
  char path[kPathMax];
  const uint32_t age = HousekeepingAge(coll);
  while (IO_dirnext(gsv, scan, path) == 0) {
    int32_t n = 0;
    // Only revisions below the current one can go. With 12 current, an old 11 is removed, while 12
    // and any 13 stay.
    if (NumberedName(IO_basename(path), &n) && n < current && CleanFileOld(coll, path, age))
      IO_remove(gsv, path, 0);
  }
  IO_dirclose(gsv, scan);
  return 0;
}

int CleanOldWordLists(Coll* coll) {
  if (coll->assists == nullptr) return -2;
  char newest[kPathMax] = "";
  if (NumberedFileLatest(coll->task, coll->assists->dir, newest, "????????.wld", "wld") != 0) return -2;
  // The bracket pattern also finds extensions in upper case, and the list found as newest is
  // passed on to be spared.
  return RemoveOldExcept(coll, coll->assists->dir, "????????.[wW][lL][dD]", newest);
}

int CleanOldAbout(Coll* coll) {
  if (coll->assists == nullptr) return -2;
  char newest[kPathMax] = "";
  if (NumberedFileLatest(coll->task, coll->assists->dir, newest, "????????.abt", "abt") != 0) return -2;
  AboutWalk walk{coll, newest};
  return IO_dirwalk(coll->task, coll->assists->dir, "????????.abt", 0, CleanAboutEntry, &walk) < 0 ? -2 : 0;
}

int CleanTopicIndex(Coll* coll) {
  Gsv* gsv = coll->task;
  char path[kPathMax];
  // The number only serves to obtain a full path, from which the folders are cut off. A null
  // answer means there is no topic index to clean.
  if (TopicIndexPath(coll, kTopicsSystem, nullptr, "00000000", path, 0) == nullptr) return 0;
  int sep = IO_lastsep(path);
  if (sep <= 0) return 0;
  path[sep] = 0;  // the topic-index folder
  DirScan* scan = nullptr;
  if (IO_diropen(gsv, &scan, path, "????????.sid", 0) != 0) return -2;
  char file[kPathMax];
  const uint32_t age = HousekeepingAge(coll);
  while (IO_dirnext(gsv, scan, file) == 0) {
    int32_t n = 0;
    // An index goes only if its partition is neither listed nor reserved and the file is old as
    // well.
    if (NumberedName(IO_basename(file), &n) && !PartNumberInUse(coll, static_cast<uint32_t>(n)) &&
        CleanFileOld(coll, file, age)) {
      IO_remove(gsv, file, 0);
    }
  }
  IO_dirclose(gsv, scan);
  // The two cuts give both folders: from a/b/00000000.sid the first leaves a/b, whose last name b
  // is the current revision, and the second leaves a, where the sibling revisions are walked.
  std::string current = IO_basename(path);
  sep = IO_lastsep(path);
  if (sep <= 0) return 0;
  path[sep] = 0;  // the folder of the topic set's revisions
  TopicSetWalk walk{coll, current.c_str(), SysTopicsDir(gsv)};
  IO_dirwalk(gsv, path, "*", 0, CleanTopicSetDir, &walk);
  return 0;
}

int CleanTemp(Coll* coll) {
  Gsv* gsv = coll->task;
  std::set<FileId> named;
  // Done before anything is deleted: if a log cannot be read, the step fails with the temp folder
  // untouched.
  if (NamedFiles(coll, &named) != 0) return -2;
  DirScan* scan = nullptr;
  if (IO_diropen(gsv, &scan, coll->temp_dir, "*", 0) != 0) return -2;
  char path[kPathMax];
  while (IO_dirnext(gsv, scan, path) == 0) {
    struct stat st {};
    // lstat does not follow links, so symbolic links and folders are passed over.
    if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (named.count({st.st_dev, st.st_ino}) != 0) continue;
    // Temp files use a fixed age, not the housekeeping age of the collection's style.
    if (CleanFileOld(coll, path, kCleanTempAge)) IO_remove(gsv, path, 0);
  }
  IO_dirclose(gsv, scan);
  return 0;
}

// Returns 1 when files of at least one orphaned partition were cleared, 0 when none were, and -2
// on failure. A failure in CleanTemp gives -2 even if orphans have already gone.
int CollClean(Coll* coll) {
  Gsv* gsv = coll->task;
  CollProgress(coll, kProgressCleaning, 1, 1);
  if (CleanOldPdd(coll) != 0 || CleanOldWordLists(coll) != 0 || CleanOldAbout(coll) != 0 ||
      CleanTopicIndex(coll) != 0) {
    return -2;
  }
  // The table lives on the handle, so numbers from an earlier cleaning must be dropped before the
  // walk fills it again.
  coll->orphan_count = 0;
  IO_dirwalk(gsv, coll->parts_dir, "*", 0, OrphanCollect, coll);
  if (coll->reference_time == 0) coll->reference_time = static_cast<uint32_t>(TIME_now(gsv));
  bool removed = false;
  for (int i = 0; i < coll->orphan_count; i++) {
    char part[kPathMax];
    PartPathName(coll, static_cast<int32_t>(coll->orphans[i]), part);
    char merge[kPathMax + 8];
    std::snprintf(merge, sizeof merge, "%s.mrg", part);
    // The .mrg file alone decides the age: if it is old, each file matching the partition's path
    // and ".*" goes with it, and if its time cannot be read, the orphan's files stay.
    if (!CleanFileOld(coll, merge, HousekeepingAge(coll))) continue;
    char pattern[kPathMax + 8];
    std::snprintf(pattern, sizeof pattern, "%s.*", part);
    DirRemoveMatching(gsv, coll->parts_dir, pattern);
    removed = true;
  }
  if (CleanTemp(coll) != 0) return -2;
  CollProgress(coll, kProgressCleaning, 1, 99);
  return coll->orphan_count > 0 && removed ? 1 : 0;
}
