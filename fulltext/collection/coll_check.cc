// Check and repair of a collection.
#include "fulltext/collection/coll_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "fulltext/collection/about.h"
#include "fulltext/collection/coll_lock.h"
#include "fulltext/collection/coll_open.h"
#include "fulltext/collection/part_jobs.h"
#include "fulltext/collection/part_set.h"
#include "fulltext/collection/part_tables.h"
#include "fulltext/collection/pdd_list.h"
#include "fulltext/collection/policy.h"
#include "fulltext/collection/topics.h"
#include "fulltext/collection/work_log.h"
#include "fulltext/collection/work_queue.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/runtime/task_hooks.h"

namespace {

// Runs a chain of checks on a collection under its transaction lock and, when repairing, sets
// aside what fails to open so that an older or empty file can take over. CollCheck drives the
// chain and stops at the first step that fails. PddCheck has to run before PartsCheck, because it
// loads coll->partition_list, which PartsCheck then walks and prunes. The steps share that list
// and coll->current_pdd on the handle, and most of them tell the driver through a flag whether
// they found damage.
bool Exists(const char* path) { return path != nullptr && access(path, F_OK) == 0; }

// The morgue path of a file kept under its last name.
void MorguePath(Coll* coll, const char* file, char* out) {
  std::snprintf(out, kPathMax, "%s/%s", coll->morgue_dir, IO_basename(file));
}

int MoveToMorgue(Coll* coll, const char* file) {
  char target[kPathMax];
  MorguePath(coll, file, target);
  return FileMoveAside(coll->task, file, target);
}

bool Yielded(Gsv* gsv) { return TASK_wait(gsv, 0, 0, 0, 0) != 0; }

// The copy is made before the old path is freed, so when memory runs out the handle keeps its
// former, still valid path.
int SetCurrentPdd(Coll* coll, const char* path) {
  Gsv* gsv = coll->task;
  char* copy = HEAP_strdup(gsv, gsv->heap, path, kColourApi);
  if (copy == nullptr) return MSG_push(gsv, kMsgError, kMsgCollNoMemory), -2;
  HEAP_freeif(gsv, coll->current_pdd);
  coll->current_pdd = copy;
  return 0;
}

// The newest numbered file of the assists folder, or "" when none.
int NewestAssist(Coll* coll, const char* pattern, const char* extension, char* out) {
  out[0] = 0;
  // A collection without an assists folder yields an empty name and 0, which AssistCheck takes as
  // nothing to check.
  if (coll->assists == nullptr || !IO_isdir(coll->assists->dir)) return 0;
  return NumberedFileLatest(coll->task, coll->assists->dir, out, pattern, extension);
}

// The word-list and about checks: the newest file must open; a repair moves
// one that does not and tries the next older one.
int AssistCheck(Coll* coll, int check_only, int* changed, const char* pattern, const char* extension,
                int (*opens)(Coll*)) {
  // Each repair round takes the newest file out of the folder, so the next lookup finds the one
  // before it. With files 3, 4 and 5 where only 3 opens, 5 and then 4 are moved and the third
  // round returns 0. When none is left the check passes too.
  for (;;) {
    char newest[kPathMax];
    if (NewestAssist(coll, pattern, extension, newest) != 0) return -2;
    if (newest[0] == 0 || !Exists(newest) || opens(coll) == 0) return 0;
    *changed = 1;
    if (check_only) return -2;
    // FileMoveAside does not report a source it could not remove, so the file is looked for again;
    // if it were still there, the loop would pick it forever.
    if (MoveToMorgue(coll, newest) != 0 || Exists(newest)) return -2;
  }
}

int WordListOpens(Coll* coll) {
  const int r = CollAssistOpen(coll);
  // Closed whatever the open answered, so that the next round of AssistCheck opens the next older
  // list and not one left on the handle.
  CollAssistClose(coll);
  return r;
}

int AboutOpens(Coll* coll) { return CollAboutReload(coll); }

}  // namespace

int FileMoveAside(Gsv* gsv, const char* file, const char* target) {
  // A missing file counts as moved, which lets callers pass names that may not exist, such as the
  // two table files of a partition.
  if (!Exists(file)) return 0;
  // An earlier file of the same name in the target place is given up for the new one.
  IO_remove(gsv, target, 0);
  MSG_push(gsv, kMsgError, kMsgCheckMoved, file, target);
  if (IO_copy(gsv, target, file) != 0) return -2;
  // The source goes only after the copy succeeded, so a failed copy loses nothing of it.
  IO_remove(gsv, file, 0);
  return 0;
}

int PddMoveAside(Coll* coll) {
  // The directory is closed first, as its file is about to be removed from under the handle.
  PddClose(coll);
  return MoveToMorgue(coll, coll->current_pdd);
}

int PartMoveAside(Coll* coll, int32_t number) {
  char part[kPathMax];
  PartPathName(coll, number, part);
  int rc = 0;
  // Both table files are tried even if the first move fails. Partition 12 ends up as 00000012.ddd
  // and 00000012.did in the morgue folder.
  for (const char* ext : {"ddd", "did"}) {
    char file[kPathMax + 8];
    char target[kPathMax + 16];
    std::snprintf(file, sizeof file, "%s.%s", part, ext);
    std::snprintf(target, sizeof target, "%s/%8.8ld.%s", coll->morgue_dir, static_cast<long>(number), ext);
    if (FileMoveAside(coll->task, file, target) != 0) rc = -2;
  }
  return rc;
}

int PartTopicIndexRemove(Coll* coll, int32_t number) {
  char name[16];
  std::snprintf(name, sizeof name, "%8.8ld", static_cast<long>(number));
  char path[kPathMax];
  if (TopicIndexPath(coll, kTopicsSystem, nullptr, name, path, 0) == nullptr) return 0;
  // A removal that fails because the index is already gone still counts as success; only a file
  // that remains gives -2.
  return IO_remove(coll->task, path, 0) == 0 || !Exists(path) ? 0 : -2;
}

int PartVerify(Coll* coll, int32_t number) {
  Gsv* gsv = coll->task;
  char path[kPathMax];
  PartPathName(coll, number, path);
  // A description of its own, outside the partition set: the collection's
  // registered record of the same partition is left alone, and the open
  // reports which table failed.
  char name[16];
  std::snprintf(name, sizeof name, "%8.8ld", static_cast<long>(number));
  Part part{};
  part.path = path;
  part.name = name;
  part.owner = coll;
  part.number = number;
  part.open_flags = kPartReadOnly;
  const int r = PartTablesLoad(gsv, &part, kPartLoadWords, 0);
  // Called after a failed load as well, since some tables may have been opened before the one that
  // failed.
  PartTablesClose(gsv, &part);
  if (r >= 0) return 0;
  // The load answers with a message number, and the range it falls in tells which table failed.
  // PartsCheck depends on -5 being kept apart, because a broken topic index does not cost the
  // partition.
  if (r >= kMsgPartDocsOpen && r <= kMsgPartCount) return -3;
  if (r >= kMsgPartWordsOpen && r <= kMsgPartWordsStale) return -4;
  if (r == kMsgPartTopics) return -5;
  return -2;
}

int DirAccessCheck(Gsv* gsv, const char* path) {
  // A null path passes, as an unset folder has no rights to check. Search permission is asked for
  // besides read and write, because files inside cannot be reached without it.
  if (path == nullptr || access(path, R_OK | W_OK | X_OK) == 0) return 0;
  MSG_push(gsv, kMsgError, kMsgCheckAccess, path);
  return -2;
}

int FileAccessCheck(Gsv* gsv, const char* path) {
  // A missing file passes: only one that exists but cannot be both read and written is an error.
  if (path == nullptr || !Exists(path) || access(path, R_OK | W_OK) == 0) return 0;
  MSG_push(gsv, kMsgError, kMsgCheckAccess, path);
  return -2;
}

int CollDirsCheck(Coll* coll) {
  Gsv* gsv = coll->task;
  char style[kPathMax];
  std::snprintf(style, sizeof style, "%s/style", coll->path);
  int rc = 0;
  // The loop goes on after a missing folder, so one run reports each of the four that is absent.
  for (const char* dir :
       {static_cast<const char*>(coll->path), static_cast<const char*>(style),
        static_cast<const char*>(coll->pdd_dir), static_cast<const char*>(coll->parts_dir)}) {
    if (dir == nullptr || !IO_isdir(dir)) {
      MSG_push(gsv, kMsgError, kMsgCheckDirMissing, dir != nullptr ? dir : "");
      rc = -2;
    }
  }
  return rc;
}

int CollAccessCheck(Coll* coll) {
  Gsv* gsv = coll->task;
  char style[kPathMax];
  std::snprintf(style, sizeof style, "%s/style", coll->path);
  int rc = 0;
  for (const char* dir : {coll->pdd_dir, coll->parts_dir, coll->work_dir, coll->temp_dir, coll->morgue_dir,
                          coll->trans_dir, static_cast<char*>(style)}) {
    if (DirAccessCheck(gsv, dir) != 0) rc = -2;
  }
  for (const char* file : {coll->current_pdd, coll->lock_file, coll->data_log, coll->temp_log, coll->temp_pdd,
                           coll->event_log, coll->event_lock, coll->state_file}) {
    if (FileAccessCheck(gsv, file) != 0) rc = -2;
  }
  return rc;
}

int WorkLogCheck(Coll* coll, int check_only, int* changed) {
  Gsv* gsv = coll->task;
  TransLog log{};
  int rc = -2;
  const int fd = open(coll->data_log, O_RDONLY | O_CLOEXEC);
  // A log that cannot be opened leaves rc at -2 and is handled like an unreadable one. If it is
  // simply absent, the move below does nothing and an empty log is created.
  if (fd >= 0) {
    rc = TransLogRead(coll, fd, &log, 0);
    TransFileClose(gsv, fd);
  }
  TransLogFree(&log);
  if (rc == 0) return 0;
  *changed = 1;
  if (check_only) return -2;
  MSG_push(gsv, kMsgError, kMsgCheckLogMoved, coll->data_log);
  if (MoveToMorgue(coll, coll->data_log) != 0) return -2;
  // An empty log takes its place: the queued work it held is lost, the
  // collection itself works on.
  return TransLogCreate(coll);
}

int WordListCheck(Coll* coll, int check_only, int* changed) {
  return AssistCheck(coll, check_only, changed, "????????.wld", "wld", WordListOpens);
}

int AboutCheck(Coll* coll, int check_only, int* changed) {
  return AssistCheck(coll, check_only, changed, "????????.abt", "abt", AboutOpens);
}

int PddCheck(Coll* coll, int check_only, int* changed) {
  Gsv* gsv = coll->task;
  // The loaded directory is dropped first, so the list that PartsCheck later walks comes from the
  // file that passes here.
  PddRelease(coll);
  char pattern[kPathMax];
  std::snprintf(pattern, sizeof pattern, "%s/????????.pdd", coll->pdd_dir);
  if (SetCurrentPdd(coll, pattern) != 0) return -2;
  int rc = -2;
  // Goes from the newest directory file to older ones until one both opens and reads. A check
  // alone stops at the first bad file; a repair sets it aside and tries again.
  for (;;) {
    char newest[kPathMax] = "";
    if (PddLatestName(gsv, coll->pdd_dir, newest) != 0 || newest[0] == 0 || !Exists(newest)) break;
    // The handle must name this file before the open, and PddMoveAside moves whatever current_pdd
    // names.
    if (SetCurrentPdd(coll, newest) != 0) break;
    PddEntry* list = nullptr;
    if (PddOpen(coll) == 0 && PddRead(coll, &list) == 0) {
      coll->partition_list = list;
      IO_filetime_ns(gsv, newest, &coll->directory_time);
      rc = 0;
      break;
    }
    *changed = 1;
    if (check_only || PddMoveAside(coll) != 0 || Exists(newest)) break;
  }
  if (rc != 0) *changed = 1;
  // Only the file is closed here; the list stays on the handle for PartsCheck.
  PddClose(coll);
  return rc;
}

int PartsCheck(Coll* coll, int check_only, int* changed) {
  int rc = 0;
  // Walks by the link that points at the entry, so an entry can be cut out without tracking its
  // predecessor; after a cut the link already points at the next one.
  PddEntry** link = reinterpret_cast<PddEntry**>(&coll->partition_list);
  while (*link != nullptr) {
    PddEntry* e = *link;
    const int verified = PartVerify(coll, e->number);
    if (verified == 0) {
      link = &e->next;
      continue;
    }
    *changed = 1;
    if (check_only) {
      rc = -2;
      link = &e->next;
      continue;
    }
    // Only the topic index is deleted and the partition stays listed. The changed flag is set all
    // the same, so CollCheck writes a new directory in this case too.
    if (verified == -5) {
      if (PartTopicIndexRemove(coll, e->number) != 0) rc = -2;
      link = &e->next;
      continue;
    }
    // If the files could not be moved, the entry stays in the list and the step fails.
    if (PartMoveAside(coll, e->number) != 0) {
      rc = -2;
      link = &e->next;
      continue;
    }
    *link = e->next;
    // Cut off from the rest before freeing, since PddListFree takes a list and would otherwise
    // reach the entries still in use.
    e->next = nullptr;
    PddListFree(coll, e);
  }
  return rc;
}

int PddReinstall(Coll* coll) {
  Gsv* gsv = coll->task;
  PddClose(coll);
  // Needs a directory already written to temp_pdd, which is why CollCheck runs PddWriteNew first.
  if (!Exists(coll->temp_pdd)) return -2;
  char next[kPathMax];
  if (PddNextName(gsv, coll->pdd_dir, next) != 0 || SetCurrentPdd(coll, next) != 0) return -2;
  if (IO_rename(gsv, coll->temp_pdd, next) != 0) return -2;
  PddSweep(coll);
  return 0;
}

int CollCheck(TaskRoot* root, Coll* coll, int check_only) {
  Gsv* gsv = coll->task;
  // A repair request is turned into a plain check when the service mode lacks the repair bit.
  if ((coll->service_mode & kServiceRepair) == 0) check_only = 1;
  if (TransLockTake(root, coll) != 0) return -2;
  const bool repair = check_only == 0;
  if (repair) MSG_push(gsv, kMsgWarn, kMsgCheckRepairStart, coll->path);
  int changed = 0;
  int failed = 0;  // the message of the step that failed, -1 for none
  // Keeps the number of the first failure only. Its result feeds the && chain below, so later
  // steps do not run after a failure.
  auto step = [&](int ok, int number) {
    if (ok != 0 && failed == 0) failed = number;
    return failed == 0;
  };
  // Lets other tasks run between the long steps. A nonzero answer ends the run with -1, which has
  // no step message of its own.
  auto yield = [&]() {
    if (failed == 0 && Yielded(gsv)) failed = -1;
    return failed == 0;
  };
  int dropped = 0;
  int created = 0;
  bool ok = step(CollDirsCheck(coll), kMsgCheckDirs) && step(CollDiskCheck(coll), -1) &&
            step(CollDirsEnsure(coll, repair, &created, repair), kMsgCheckDirs) &&
            step(CollAccessCheck(coll), kMsgCheckAccessStep) && yield() &&
            step(WorkLogCheck(coll, !repair, &changed), kMsgCheckWorkLog) && yield() &&
            step(WordListCheck(coll, !repair, &changed), kMsgCheckWordList) &&
            step(AboutCheck(coll, !repair, &changed), kMsgCheckAbout) &&
            step(PddCheck(coll, !repair, &changed), kMsgCheckPdd) &&
            step(PartsCheck(coll, !repair, &dropped), kMsgCheckParts) && yield();
  // Runs only if PartsCheck found damage. Faults repaired in the work log, word list, about file
  // or directory file need no new revision.
  if (ok && repair && dropped) {
    changed = 1;
    ok = step(PddWriteNew(coll, -1, 1) == 0 && PddReinstall(coll) == 0 ? 0 : -2, -1) && yield();
  }
  // The mark is cleared last, once each earlier step has succeeded.
  if (ok && repair) ok = step(CollStateClear(coll), -1);
  if (ok) {
    TransLockRelease(root, coll);
    if (repair && changed) MSG_push(gsv, kMsgWarn, kMsgCheckRepaired, coll->path);
    PddRelease(coll);
    PddSweep(coll);
    return 0;
  }
  if (!repair) {
    // Step messages are numbers such as -26576, so the test leaves out -1, which stands for a
    // failure without a message here.
    if (failed < -1) MSG_push(gsv, kMsgError, failed, coll->path);
  } else {
    CollMarkState(coll, kCollMarkDown);
    MSG_push(gsv, kMsgError, kMsgCheckRepairFailed, coll->path);
  }
  TransLockRelease(root, coll);
  PddRelease(coll);
  PddSweep(coll);
  return -2;
}

int CollRepairAfterFailure(TaskRoot* root, Coll* coll) {
  MSG_push(coll->task, kMsgError, kMsgCheckStart);
  return CollCheck(root, coll, 0);
}

namespace {

// A failed step (the work log or a commit answered 2) is told and repaired;
// a check alone runs as asked.
void QueueClose(TaskRoot* root, EngCollection* e, int check_only) {
  if (check_only == 0) {
    CollRepairAfterFailure(root, CollFromEng(e));
  } else {
    CollCheck(root, CollFromEng(e), check_only);
  }
}

}  // namespace

void CollCheckFillSessionServices(SessionServices* services) { services->queue_close = QueueClose; }
