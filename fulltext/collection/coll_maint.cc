// Purge and backup of a collection.
#include "fulltext/collection/coll_maint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "fulltext/collection/about.h"
#include "fulltext/collection/coll_clean.h"
#include "fulltext/collection/coll_jobs.h"
#include "fulltext/collection/coll_lock.h"
#include "fulltext/collection/coll_open.h"
#include "fulltext/collection/coll_progress.h"
#include "fulltext/collection/part_jobs.h"
#include "fulltext/collection/pdd_list.h"
#include "fulltext/collection/policy.h"
#include "fulltext/collection/text_escape.h"
#include "fulltext/collection/topics.h"
#include "fulltext/collection/work_log.h"
#include "fulltext/collection/work_queue.h"
#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/runtime/session.h"
#include "fulltext/runtime/task_hooks.h"

namespace {

constexpr int kProgressPurge = 6;

// Widened to long before multiplying: 5,000,000 ms becomes 5,000,000,000, which no longer fits in
// 32 bits.
void SleepMs(Gsv* gsv, uint32_t ms) { ENG_sleep(gsv, static_cast<long>(ms) * 1000); }
// Atomic because PurgeSetSleep can replace it while a purge on another thread reads it.
std::atomic<PurgeSleepFn> g_sleep{SleepMs};

// Follows symbolic links, so a link to nothing counts as missing; null does too.
bool Exists(const char* path) { return path != nullptr && access(path, F_OK) == 0; }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The blank-separated fields of at most kMaintArgMax bytes of text.
std::vector<std::string> Fields(const char* text, size_t length) {
  // The text need not end in a zero byte: scanning stops at the length, at the limit or at a zero
  // byte, whichever comes first.
  if (length > kMaintArgMax) length = kMaintArgMax;
  std::vector<std::string> out;
  size_t i = 0;
  while (i < length && text[i] != 0) {
    while (i < length && text[i] != 0 && IsBlank(text[i])) i++;
    const size_t start = i;
    while (i < length && text[i] != 0 && !IsBlank(text[i])) i++;
    // Blanks at the end leave an empty field, which is not added.
    if (i > start) out.emplace_back(text + start, i - start);
  }
  return out;
}

// Reads at most kMaintArgMax bytes of an argument file (a relative name is
// the collection's).
int ArgFileRead(Coll* coll, const char* path, std::string* out) {
  const std::string full = path[0] == '/' ? std::string(path) : std::string(coll->path) + "/" + path;
  const int fd = open(full.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -2;
  char buffer[kMaintArgMax];
  size_t got = 0;
  while (got < sizeof buffer) {
    const ssize_t n = read(fd, buffer + got, sizeof buffer - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  out->assign(buffer, got);
  return 0;
}

// Writes an argument file under a fresh name of the temp folder that no
// other writer can take: "t" and seven random hexadecimal digits.
int ArgFileWrite(Coll* coll, const char* extension, const std::string& text, char* path) {
  Gsv* gsv = coll->task;
  // One generator per thread, so no lock is needed.
  static thread_local std::mt19937 rng(std::random_device{}());
  // Only a taken name is worth another attempt; any other error ends the loop at once.
  for (int attempt = 0; attempt < 64; attempt++) {
    // Masked to 28 bits so that the number fits the seven digits of the name.
    const unsigned long name =
        (rng() ^ static_cast<uint32_t>(reinterpret_cast<uintptr_t>(coll))) & 0x0FFFFFFFu;
    std::snprintf(path, kPathMax, "%s/t%7.7lx.%s", coll->temp_dir, name, extension);
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      break;
    }
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // Closing is checked as well, because a write error may show up only there. A file that is not
    // whole is removed so that no job can read half of its arguments.
    if (close(fd) == 0 && ok) return 0;
    unlink(path);
    break;
  }
  MSG_push(gsv, kMsgError, kMsgMaintArgFile, path);
  return -2;
}

// After a submission: the service works at once and hears of it.
void Nudge(Coll* coll) {
  if (coll->service_mode != kServiceOff) {
    // Zero makes the next service call due at once, whatever the work interval.
    coll->eng.last_service = 0;
    if (coll->root != nullptr) MSG_statusnotify(coll->task, coll->root, 0);
  }
  if (coll->service_task != nullptr) TASK_signal(coll->task, coll->service_task, 0);
}

// The file is written first because the queued request carries nothing but its path. Once queued
// it must stay for the job; if queuing fails nobody would read it, so it is removed.
int Submit(Coll* coll, int kind, const char* extension, const std::string& text) {
  char path[kPathMax];
  if (ArgFileWrite(coll, extension, text, path) != 0) return -2;
  const char* texts[] = {path};
  if (WorkSubmit(coll, kind, texts, 1, -1, 0, 0) != 0) {
    unlink(path);
    return -2;
  }
  Nudge(coll);
  return 0;
}

// The real path of an existing folder, or "".
std::string Real(const char* path) {
  // With a null buffer realpath allocates the result, which has to go back through free.
  char* r = realpath(path, nullptr);
  if (r == nullptr) return std::string();
  std::string out(r);
  std::free(r);
  return out;
}

// The byte after the prefix must be a slash: /a/b lies within /a, but /ab does not. The root
// already ends in its slash and is handled apart. Equal paths do not count as within.
bool Within(const std::string& inner, const std::string& outer) {
  return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
         (outer == "/" || inner[outer.size()] == '/');
}

// Whether a folder may be replaced by a backup: it holds a collection (its
// style folder and files, pdd and parts), is no symbolic link, and is neither the
// source, inside it, nor one of its ancestors.
bool Replaceable(Coll* coll, const char* target) {
  // lstat looks at the name itself, so a link to a folder is refused here.
  struct stat st {};
  if (lstat(target, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // Resolved paths are compared, since a link or ".." could otherwise hide that both names mean
  // the same folder. Failing to resolve either one refuses the target.
  const std::string t = Real(target);
  const std::string s = Real(coll->path);
  if (t.empty() || s.empty() || t == s || Within(t, s) || Within(s, t)) return false;
  struct stat style {};
  return lstat((t + "/style").c_str(), &style) == 0 && S_ISDIR(style.st_mode) &&
         CollPathCheck(coll->root, t.c_str()) == 0;
}

// One top-level entry of the collection folder during a purge.
int PurgeEntry(Coll* coll, const char* path) {
  Gsv* gsv = coll->task;
  const char* name = IO_basename(path);
  struct stat st {};
  if (lstat(path, &st) != 0) return -2;
  if (S_ISDIR(st.st_mode)) {
    // The style folder describes the collection and outlives its contents.
    if (std::strcmp(name, "style") == 0) return 0;
    if (std::strcmp(name, "assists") == 0) {
      // Removes the numbered word lists only; other files here stay, about files among them, and
      // PurgeReset then adds a new one.
      char pattern[kPathMax];
      std::snprintf(pattern, sizeof pattern, "%s/????????.wld", path);
      return DirRemoveMatching(gsv, path, pattern);
    }
    if (std::strcmp(name, "trans") == 0) {
      // Removes the data log alone, which leaves lock files in this folder in place. A failed
      // removal is accepted if the file is gone anyway.
      return IO_remove(gsv, coll->data_log, 0) == 0 || !Exists(coll->data_log) ? 0 : -2;
    }
    // Other folders are removed whole and made again empty, because the collection still expects
    // them.
    const char* paths[] = {path};
    if (IO_removefiles(gsv, 1, paths, 0, 1) != 0) return -2;
    return IO_mkdir(gsv, path);
  }
  // The state file must keep saying DOWN until the purge is complete; CollStateClear removes it at
  // the end.
  if (std::strcmp(name, "collectn.stp") == 0 || std::strcmp(name, "collectn.lck") == 0) return 0;
  return IO_remove(gsv, path, 0) == 0 || !Exists(path) ? 0 : -2;
}

int PurgeWalk(Coll* coll) {
  Gsv* gsv = coll->task;
  // The names first: the walk changes the folder it lists.
  std::vector<std::string> entries;
  DirScan* scan = nullptr;
  if (IO_diropen(gsv, &scan, coll->path, "*", 0) != 0) return -2;
  char path[kPathMax];
  while (IO_dirnext(gsv, scan, path) == 0) entries.emplace_back(path);
  IO_dirclose(gsv, scan);
  for (const std::string& e : entries) {
    if (TASK_wait(gsv, 0, 0, 0, 0) != 0) break;
    if (PurgeEntry(coll, e.c_str()) != 0) {
      MSG_push(gsv, kMsgError, kMsgPurgeWalk, coll->path);
      return -2;
    }
  }
  return 0;
}

// The new string is made before the old one is freed, so the field stays usable when memory runs
// out. The field owns the copy.
int SetPattern(Coll* coll, char** field, const char* dir, const char* pattern) {
  Gsv* gsv = coll->task;
  char text[kPathMax];
  std::snprintf(text, sizeof text, "%s/%s", dir, pattern);
  char* copy = HEAP_strdup(gsv, gsv->heap, text, kColourApi);
  if (copy == nullptr) return -2;
  HEAP_freeif(gsv, *field);
  *field = copy;
  return 0;
}

// Step 7 and 8 of the purge: empty paths, a new about file and work log.
int PurgeReset(Coll* coll) {
  Gsv* gsv = coll->task;
  PddRelease(coll);
  CollAssistClose(coll);
  // The pattern itself stands as the current name while there is no numbered file.
  if (SetPattern(coll, &coll->current_pdd, coll->pdd_dir, "????????.pdd") != 0) return -2;
  coll->directory_time = 0;
  coll->highest_part = 0;
  // A collection may have no assists; it then gets no about file.
  if (coll->assists != nullptr) {
    CollAssist* a = coll->assists;
    if (SetPattern(coll, &a->wordlist_pattern, a->dir, "????????.wld") != 0 ||
        SetPattern(coll, &a->about_pattern, a->dir, "????????.abt") != 0) {
      return -2;
    }
    HEAP_freeif(gsv, a->wordlist_current);
    a->wordlist_current = nullptr;
    char about[kPathMax];
    if (NumberedFileNext(gsv, a->dir, about, "????????.abt", "abt") != 0 ||
        CollAboutWrite(coll, about) != 0) {
      return -2;
    }
    // Null times set both file times to now.
    utimensat(AT_FDCWD, about, nullptr, 0);
    // Loads the values just written, so that the handle matches the new file.
    CollAboutLoad(coll);
  }
  if (TransLogCreate(coll) != 0) return -2;
  // Documents are numbered from the start again, as none are left.
  coll->next_doc_id = CollFirstDocId(coll);
  return 0;
}

// Copies just the file NumberedFileLatest picks. A missing folder or no numbered file means there
// is nothing to copy, which is success.
int CopyNumbered(Coll* coll, const char* dir, const char* pattern, const char* extension,
                 const char* target) {
  char newest[kPathMax] = "";
  if (!IO_isdir(dir) || NumberedFileLatest(coll->task, dir, newest, pattern, extension) != 0) return 0;
  if (newest[0] == 0 || !Exists(newest)) return 0;
  return BackupCopyFile(coll->task, dir, newest, target);
}

// Copies under the collection lock: the directory, the log and the queue.
int BackupLocked(TaskRoot* root, Coll* coll, const char* target) {
  Gsv* gsv = coll->task;
  TASK_wait(gsv, 0, 0, 0, 0);
  TASK_wait(gsv, 0, 0, 0, 0);
  if (TransLockTake(root, coll) != 0) return -2;
  int rc = 0;
  // The handle may know an older directory, so it is refreshed under the lock before current_pdd
  // is copied.
  if (PddRefresh(coll) != 0) {
    MSG_push(gsv, kMsgError, kMsgBackupRefresh);
    rc = -2;
  }
  // A collection without a directory file yet has just the pattern here, which names no file and
  // is skipped.
  if (rc == 0 && Exists(coll->current_pdd))
    rc = BackupCopyFile(gsv, coll->pdd_dir, coll->current_pdd, target);
  // Log and queue are copied under the same lock as the directory, so the three fit together. Part
  // files follow later, outside the lock.
  if (rc == 0) rc = BackupCopyFile(gsv, coll->trans_dir, coll->data_log, target);
  if (rc == 0) rc = BackupCopyWork(coll, target);
  TransLockRelease(root, coll);
  return rc;
}

}  // namespace

// A wait given by the caller wins. Otherwise each unit of the work interval counts 20 seconds, so
// an interval of 3 gives 60000 ms. The cap is tested before multiplying, and a zero or negative
// interval means no wait.
uint32_t PurgeWait(uint32_t given, int32_t work_interval) {
  if (given != 0) return given;
  if (work_interval > kPurgeIntervalCap) return kPurgeWaitCap;
  if (work_interval <= 0) return 0;
  return static_cast<uint32_t>(work_interval) * 20000u;
}

// Null brings back the real sleep.
void PurgeSetSleep(PurgeSleepFn fn) { g_sleep.store(fn != nullptr ? fn : SleepMs); }

// Text that is no number reads as 0, which PurgeWait takes as "work it out from the interval".
// Empty text is an error.
int PurgeArgsParse(const char* text, size_t length, uint32_t* wait_ms) {
  const std::vector<std::string> f = Fields(text, length);
  if (f.empty()) return -2;
  *wait_ms = static_cast<uint32_t>(std::strtoul(f[0].c_str(), nullptr, 10));
  return 0;
}

// Splits from the end: "/data/my copy 1 0" gives the folder "/data/my copy", create set and
// replace not set. The outputs are set only once the field count has been checked.
int BackupArgsParse(const char* text, size_t length, std::string* target, int* create, int* replace) {
  // Cut here as well, so that the target below is taken from the same bytes as the fields.
  if (length > kMaintArgMax) length = kMaintArgMax;
  const std::vector<std::string> f = Fields(text, length);
  if (f.size() <= 2) return -2;
  // The two flags are the last fields; a target folder may hold blanks.
  std::string t(text, strnlen(text, length));
  while (!t.empty() && IsBlank(t.back())) t.pop_back();
  // Each pass strips one flag and the blanks before it: "/data/my copy 1 0" becomes "/data/my copy
  // 1" and then "/data/my copy".
  for (int i = 0; i < 2; i++) {
    while (!t.empty() && !IsBlank(t.back())) t.pop_back();
    while (!t.empty() && IsBlank(t.back())) t.pop_back();
  }
  size_t start = 0;
  while (start < t.size() && IsBlank(t[start])) start++;
  *target = t.substr(start);
  if (target->empty()) return -2;
  *create = std::atoi(f[f.size() - 2].c_str()) != 0;
  *replace = std::atoi(f[f.size() - 1].c_str()) != 0;
  return 0;
}

int PurgeSubmit(Coll* coll, const PurgeArgs* args) {
  char text[32];
  std::snprintf(text, sizeof text, "%lu%c", static_cast<unsigned long>(args->wait_ms), 10);
  return Submit(coll, kReqPurge, "prg", text);
}

// The conditions run in order and stop at the first failure, so the purge starts only with
// arguments that could be read. Any failure ends in the same message, with the file's name.
int JobPurge(void*, Coll* coll, const char* file) {
  std::string text;
  PurgeArgs args{};
  if (file == nullptr || ArgFileRead(coll, file, &text) != 0 ||
      PurgeArgsParse(text.data(), text.size(), &args.wait_ms) != 0 || PurgeRun(coll, &args) != 0) {
    MSG_push(coll->task, kMsgError, kMsgMaintArgFile, file != nullptr ? file : "");
    return -2;
  }
  return 0;
}

int PurgeRun(Coll* coll, const PurgeArgs* args) {
  Gsv* gsv = coll->task;
  TaskRoot* root = coll->root;
  // The mark goes first so that other processes see DOWN during the wait and can let go before
  // files disappear.
  if (CollMarkState(coll, kCollMarkDown) != 0) return -2;
  const uint32_t wait = PurgeWait(args->wait_ms, coll->policy != nullptr ? coll->policy->work_interval : 0);
  MSG_push(gsv, kMsgInfo, kMsgPurgeWait, static_cast<long>(wait / 1000), coll->path);
  for (int round = 1; round <= kPurgeRounds; round++) {
    // Announces how long this round will last before the sleep begins.
    if (root != nullptr) MSG_statusnotify(gsv, root, static_cast<int>(wait / kPurgeRounds));
    // The wait is split into equal rounds so that progress can be shown, rising by 5 after each.
    g_sleep.load()(gsv, wait / kPurgeRounds);
    CollProgress(coll, kProgressPurge, 1, 5 * round);
  }
  if (TransLockTake(root, coll) != 0) return -2;
  int rc = PurgeWalk(coll);
  if (rc == 0) rc = PurgeReset(coll);
  // Cleared only after both the removal and the reset succeeded; a purge that failed halfway
  // leaves the collection marked DOWN.
  if (rc == 0) rc = CollStateClear(coll);
  TransLockRelease(root, coll);
  return rc;
}

// Refuses here what the job could not carry out later, so that the caller hears of it at once
// rather than after queuing.
int BackupSubmit(Coll* coll, const BackupArgs* args) {
  Gsv* gsv = coll->task;
  // The argument file holds one line: a target that would break it, or
  // that the reader could not give back whole, is refused.
  const size_t length = args->target != nullptr ? std::strlen(args->target) : 0;
  // The parser trims outer blanks, so a target that has them would come back changed. The 5 stands
  // for the two flags, their blanks and the newline, as in " 1 0\n".
  if (length == 0 || std::strpbrk(args->target, "\r\n") != nullptr || IsBlank(args->target[0]) ||
      IsBlank(args->target[length - 1]) || length + 5 > kMaintArgMax) {
    MSG_push(gsv, kMsgError, kMsgBackupPrepare);
    return -2;
  }
  if (IO_isdir(args->target) && CollPathCheck(coll->root, args->target) == 0 && coll->root != nullptr) {
    // Real paths are compared, because an open collection may have been given under another name.
    const std::string t = Real(args->target);
    for (Coll* o = coll->root->open_collections != nullptr ? CollFromEng(coll->root->open_collections)
                                                           : nullptr;
         o != nullptr; o = o->next_open) {
      if (o->path != nullptr && Real(o->path) == t) {
        MSG_push(gsv, kMsgError, kMsgBackupOpenTarget, args->target);
        return -2;
      }
    }
  }
  std::string text = args->target;
  text += args->create ? " 1" : " 0";
  text += args->replace ? " 1" : " 0";
  text += '\n';
  return Submit(coll, kReqBackup, "bkp", text);
}

int JobBackup(void* session, Coll* coll, const char* file, int32_t trans_number) {
  std::string text;
  std::string target;
  BackupArgs args{};
  if (file == nullptr || ArgFileRead(coll, file, &text) != 0 ||
      BackupArgsParse(text.data(), text.size(), &target, &args.create, &args.replace) != 0) {
    MSG_push(coll->task, kMsgError, kMsgMaintArgFile, file != nullptr ? file : "");
    return -2;
  }
  // Points into the local string, which therefore has to live until BackupRun returns.
  args.target = target.c_str();
  if (BackupRun(session, coll, trans_number, &args) != 0) {
    MSG_push(coll->task, kMsgError, kMsgMaintArgFile, file);
    return -2;
  }
  return 0;
}

// Leaves behind a checked, closed collection at the target, ready to receive files. An existing
// target is removed first, and only if replacing was asked for and Replaceable agrees.
int BackupPrepare(Coll* coll, const BackupArgs* args) {
  Gsv* gsv = coll->task;
  auto fail = [&]() {
    MSG_push(gsv, kMsgError, kMsgBackupPrepare);
    return -2;
  };
  if (args->target == nullptr || args->target[0] == 0) return fail();
  struct stat st {};
  // lstat also notices a link that leads nowhere, which would still occupy the name.
  if (lstat(args->target, &st) == 0) {
    if (!args->replace || !Replaceable(coll, args->target)) return fail();
    const char* paths[] = {args->target};
    // The second lstat confirms that the name is free, whatever the removal reported.
    if (IO_removefiles(gsv, 1, paths, 0, 1) != 0 || lstat(args->target, &st) == 0) return fail();
  }
  char style[kPathMax];
  // The new collection is made with the source's style folder.
  std::snprintf(style, sizeof style, "%s/%s", coll->path, "style");
  CollOpenRecord record{};
  record.path = args->target;
  record.mode = args->create ? kCollModeCreate : kCollModeOpen;
  Coll* made = nullptr;
  const int opened = CollOpen(coll->session, coll->root, &made, &record, style, args->create ? 1 : 0);
  if (opened < 0 || made == nullptr) return fail();
  if (opened == 1) return fail();  // a collection open here is no target
  const int disk = CollDiskCheck(made);
  // Released before the result of the check is looked at, so the handle does not leak when the
  // check fails.
  CollRelease(made);
  return disk == 0 ? 0 : fail();
}

// Files land in the folder of the same name in the target: /c/pdd/00000001.pdd goes to
// /b/pdd/00000001.pdd for target /b. A source that does not exist is no error, since many files
// are optional.
int BackupCopyFile(Gsv* gsv, const char* source_dir, const char* source, const char* target) {
  if (!Exists(source)) return 0;
  char dir[kPathMax];
  std::snprintf(dir, sizeof dir, "%s", source_dir);
  // Without its closing slashes the path ends in the folder name, which is what the target path
  // needs. The root keeps its one slash.
  size_t n = std::strlen(dir);
  while (n > 1 && dir[n - 1] == '/') dir[--n] = 0;
  char file[kPathMax * 2];
  std::snprintf(file, sizeof file, "%s/%s/%s", target, IO_basename(dir), IO_basename(source));
  // Clears the way for the copy. The result is ignored because the file is usually not there.
  IO_remove(gsv, file, 0);
  if (IO_copy(gsv, file, source) == 0) return 0;
  MSG_push(gsv, kMsgError, kMsgBackupCopy, IO_basename(source), target);
  return -2;
}

// Copies regular files of this one level; subfolders and links are passed over. The first failed
// copy ends the scan, and the scan is closed on either path.
int BackupCopyDir(Gsv* gsv, const char* source_dir, const char* target) {
  DirScan* scan = nullptr;
  if (IO_diropen(gsv, &scan, source_dir, "*", 0) != 0) return -2;
  char path[kPathMax];
  int rc = 0;
  while (rc == 0 && IO_dirnext(gsv, scan, path) == 0) {
    struct stat st {};
    if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    rc = BackupCopyFile(gsv, source_dir, path, target);
  }
  IO_dirclose(gsv, scan);
  return rc;
}

int BackupCopyWork(Coll* coll, const char* target) {
  Gsv* gsv = coll->task;
  DirScan* scan = nullptr;
  if (IO_diropen(gsv, &scan, coll->work_dir, "t???????.wrk", 0) != 0) return -2;
  char path[kPathMax];
  int rc = 0;
  while (rc == 0 && IO_dirnext(gsv, scan, path) == 0) rc = BackupCopyFile(gsv, coll->work_dir, path, target);
  IO_dirclose(gsv, scan);
  return rc;
}

// The copied log still lists the backup that is running. That entry is taken out, or the copy
// would show a transaction that nobody there will finish. The new log is written beside the old
// one and then copied over it.
int BackupFixLog(Coll* coll, const char* target, int32_t trans_number) {
  Gsv* gsv = coll->task;
  char log_path[kPathMax];
  char temp_path[kPathMax];
  std::snprintf(log_path, sizeof log_path, "%s/trans/data.trn", target);
  std::snprintf(temp_path, sizeof temp_path, "%s/trans/temp.trn", target);
  TransLog log{};
  int rc = CollLogPeek(coll, log_path, &log);
  if (rc == 0) {
    TransRemove(gsv, &log, trans_number);
    const int fd = open(temp_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    rc = fd < 0 ? -2 : TransLogWrite(gsv, &log, fd);
    // A failed close means the log may not be complete, so it must not replace the copy.
    if (fd >= 0 && close(fd) != 0) rc = -2;
  }
  TransLogFree(&log);
  if (rc == 0) rc = IO_copy(gsv, log_path, temp_path);
  // Removed after success and failure alike, so the backup holds no extra file.
  unlink(temp_path);
  if (rc != 0) return -2;
  // The argument and bulk files that queued requests name.
  if (IO_isdir(coll->temp_dir) && BackupCopyDir(gsv, coll->temp_dir, target) != 0) return -2;
  char sde[kPathMax];
  std::snprintf(sde, sizeof sde, "%s/sde", coll->path);
  // This folder is optional, and is made in the target only if the source has it.
  if (IO_isdir(sde)) {
    char made[kPathMax * 2];
    std::snprintf(made, sizeof made, "%s/sde", target);
    if (!IO_isdir(made) && IO_mkdir(gsv, made) != 0) return -2;
    if (BackupCopyDir(gsv, sde, target) != 0) return -2;
  }
  return 0;
}

// Prepares the target, copies what must match under the lock, then parts and assists, and corrects
// the log last. The first failure skips the remaining steps and is reported once at the end.
int BackupRun(void*, Coll* coll, int32_t trans_number, const BackupArgs* args) {
  Gsv* gsv = coll->task;
  CollProgress(coll, kProgressBackup, 1, 1);
  if (BackupPrepare(coll, args) != 0) return -2;
  const char* target = args->target;
  int rc = BackupLocked(coll->root, coll, target);
  // Follows the list that BackupLocked refreshed; after a failure there it is not looked at.
  for (PddEntry* e = rc == 0 ? PddEntries(coll) : nullptr; e != nullptr && rc == 0; e = e->next) {
    char part[kPathMax];
    PartPathName(coll, e->number, part);
    // Each part may have two files, and one that is missing is skipped by BackupCopyFile.
    for (const char* ext : {"ddd", "did"}) {
      char file[kPathMax + 8];
      std::snprintf(file, sizeof file, "%s.%s", part, ext);
      if (rc == 0) rc = BackupCopyFile(gsv, coll->parts_dir, file, target);
    }
  }
  if (rc == 0) TASK_wait(gsv, 0, 0, 0, 0);
  if (rc == 0 && coll->assists != nullptr) {
    rc = CopyNumbered(coll, coll->assists->dir, "????????.wld", "wld", target);
    if (rc == 0) rc = CopyNumbered(coll, coll->assists->dir, "????????.abt", "abt", target);
  }
  // A negative number means that no transaction of this backup is in the log. The log is then left
  // as copied, and the temp and sde folders are not copied either.
  if (rc == 0 && trans_number >= 0) rc = BackupFixLog(coll, target, trans_number);
  if (rc != 0) {
    MSG_push(gsv, kMsgError, kMsgBackupFailed);
    return -2;
  }
  CollProgress(coll, kProgressBackup, 1, 99);
  return 0;
}

namespace {

// The counter starts again only when CollClean reports a positive result; with 0 it stays as it
// was, though the job still succeeds.
int RunClean(TaskRoot*, Coll* coll, TransNode*) {
  const int r = CollClean(coll);
  if (r < 0) return -2;
  if (r > 0) coll->clean_counter = 0;
  return 0;
}

// Null for a request without items; the job functions then report an empty file name and fail.
const char* FirstItem(const TransNode* t) { return t->item_count > 0 ? t->items[0] : nullptr; }

int RunLogClean(TaskRoot* root, Coll* coll, TransNode*) { return CollEventLogTrim(root, coll); }

int RunPurge(TaskRoot*, Coll* coll, TransNode* t) { return JobPurge(coll->session, coll, FirstItem(t)); }

// Hands on the request's own number, which BackupFixLog needs to find its entry in the copied log.
int RunBackup(TaskRoot*, Coll* coll, TransNode* t) {
  return JobBackup(coll->session, coll, FirstItem(t), t->number);
}

}  // namespace

// Must run before the queue meets these four request types; calling it again just sets the same
// functions.
void CollMaintInstall() {
  WorkSetJob(kTrClean, RunClean, nullptr);
  WorkSetJob(kTrLogClean, RunLogClean, nullptr);
  WorkSetJob(kTrPurge, RunPurge, nullptr);
  WorkSetJob(kTrBackup, RunBackup, nullptr);
}
