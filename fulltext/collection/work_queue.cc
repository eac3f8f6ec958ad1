#include "fulltext/collection/work_queue.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fulltext/collection/policy.h"
#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/wildcard.h"

namespace {

constexpr uint32_t kCounterMask = 0xFFFFFFF;
constexpr int kMsgKindRefused = -26499;  // level 2: kind name

// An exclusive open-file-description lock over the whole file.
bool LockWhole(int fd, short type, bool test_only, bool* held_elsewhere) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  if (test_only) {
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
    *held_elsewhere = fl.l_type != F_UNLCK;
    return true;
  }
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

}  // namespace

namespace {

// Gives the locked file `made` the name `path` unless that name exists.
bool NameWithoutReplacing(const char* made, const char* path) {
  if (renameat2(AT_FDCWD, made, AT_FDCWD, path, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a second link, then the first goes.
  if (link(made, path) != 0) return false;
  unlink(made);
  return true;
}

// Creates a new request file and locks it before it shows under its final
// name, so a scan never meets it unlocked and half written (a writer held up
// between creating and locking looked abandoned). The fd, or -1 with `path`
// holding the last name tried.
int RequestFileCreate(Coll* coll, char* path, size_t size) {
  const int tries = coll->policy != nullptr && coll->policy->general_retry_count > 0
                        ? coll->policy->general_retry_count
                        : 1;
  for (int i = 0; i < tries; i++) {
    const unsigned long number = coll->temp_counter & kCounterMask;
    std::snprintf(path, size, "%s/t%7.7lx.%s", coll->work_dir, number, "wrk");
    coll->temp_counter++;
    char made[kPathMax + 8];
    std::snprintf(made, sizeof made, "%s/t%7.7lx.%s", coll->work_dir, number, "new");
    const int fd = open(made, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    int error = errno;
    if (fd >= 0) {
      if (!LockWhole(fd, F_WRLCK, false, nullptr)) {
        close(fd);
        unlink(made);
        return -1;
      }
      if (NameWithoutReplacing(made, path)) return fd;
      error = errno;
      close(fd);
      unlink(made);
    }
    if (error != EEXIST) return -1;
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint32_t ticks = static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
    coll->temp_counter += (ticks & kCounterMask) + 255;
  }
  return -1;
}

}  // namespace

bool WorkNamesFile(int kind) {
  return kind == kReqBulkAdd || kind == kReqBulkUpdate || kind == kReqBulkDelete || kind == kReqAbout ||
         kind == kReqBackup || kind == kReqPurge;
}

namespace {

bool NamesFile(int kind) { return WorkNamesFile(kind); }

// The request files' modification time in engine seconds.
int FileTime(Gsv* gsv, const char* path, EngTime* out) {
  struct stat st {};
  if (stat(path, &st) != 0) return -2;
  *out = TIME_fromsys(gsv, st.st_mtime);
  return 0;
}

}  // namespace

bool WorkPathConfined(Coll* coll, const char* path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path p(path);
  if (p.is_relative()) p = fs::path(coll->path) / p;
  const fs::path full = fs::weakly_canonical(p, ec);
  if (ec) return false;
  const fs::path base = fs::weakly_canonical(fs::path(coll->path), ec);
  if (ec) return false;
  const std::string b = base.string() + "/";
  const std::string f = full.string();
  return f.compare(0, b.size(), b) == 0;
}

bool WorkRequestAccept(Coll* coll, const RequestNode* request) {
  if (NamesFile(request->kind) && !WorkPathConfined(coll, request->text)) {
    MSG_push(coll->task, kMsgError, kMsgWorkNotFound, request->text);
    return false;
  }
  // A text that another writer let through must still fit every line it
  // becomes in the log, or the log could not be read back.
  const int room = TransTextRoom(request->kind);
  int escaped = 0;
  for (const char* p = request->text; *p != 0; p++) escaped += *p == '"' || *p == '\\' ? 2 : 1;
  if (escaped > room) {
    const size_t n = std::strlen(request->text);
    MSG_push(coll->task, kMsgError, kMsgWorkTooLong, static_cast<long>(room + 1),
             request->text + (n > 20 ? n - 20 : 0));
    return false;
  }
  return true;
}

int WorkLineWrite(Gsv*, int fd, const char* word, const char* text, int64_t offset, int64_t count, int flag) {
  std::string line = "SUBMIT 0 ";
  line += word;
  line += offset < 0 ? "  \"" : " \"";
  TransEscape(&line, text);
  line += "\"";
  if (offset >= 0) {
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, " %" PRId64 " %" PRId64 " %d", offset, count, flag);
    line += numbers;
  }
  line += "\n";
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    const ssize_t put = write(fd, p, left);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return -2;
    p += put;
    left -= static_cast<size_t>(put);
  }
  return 0;
}

int WorkSubmit(Coll* coll, int kind, const char* const* texts, int count, int64_t offset, int64_t doc_count,
               int flag) {
  Gsv* gsv = coll->task;
  const char* name = WorkRequestName(kind);
  if (kind == kReqBulkUpdate || kind == kReqClean || name == nullptr) {
    // No job executes these; they are planned by the service or not at all.
    MSG_push(gsv, kMsgError, kMsgKindRefused, name != nullptr ? name : "?");
    return -2;
  }
  if (CollDiskCheck(coll) != 0) return -2;
  char path[kPathMax];
  const int fd = RequestFileCreate(coll, path, sizeof path);
  if (fd < 0) {
    MSG_push(gsv, kMsgError, kMsgWorkNotCreated, coll->work_dir);
    return -2;
  }
  const bool verify = coll->policy != nullptr && coll->policy->verify_on_submit;
  const bool bulk = WorkRequestIsBulk(kind);
  const int room = TransTextRoom(kind);
  int rc = 0;
  int written = 0;
  for (int i = 0; i < count && rc == 0; i++) {
    const char* text = texts[i] != nullptr ? texts[i] : "";
    if (NamesFile(kind) && !WorkPathConfined(coll, text)) {
      MSG_push(gsv, kMsgError, kMsgWorkNotFound, text);
      continue;
    }
    if (verify && (kind == kReqAdd || bulk || kind == kReqUpdate)) {
      char found[kPathMax];
      if (IO_findfile(gsv, coll->path, text, found, 3) != 0) {
        MSG_push(gsv, kMsgError, kMsgWorkNotFound, text);
        continue;
      }
    }
    // The escaped length decides whether every line the text becomes fits.
    size_t n = 0;
    int escaped = 0;
    for (; text[n] != 0 && text[n] != '\n' && text[n] != '\r' && text[n] != 26; n++) {
      escaped += text[n] == '"' || text[n] == '\\' ? 2 : 1;
    }
    if (escaped > room || n > kWorkTextMax) {
      const char* tail = text + (n > 20 ? n - 20 : 0);
      MSG_push(gsv, kMsgError, kMsgWorkTooLong, static_cast<long>(room < kWorkTextMax ? room + 1 : 256),
               tail);
      continue;
    }
    if (text[n] != 0) {
      MSG_push(gsv, kMsgError, kMsgWorkLineEnd, text);
      continue;
    }
    rc = WorkLineWrite(gsv, fd, name, text, bulk ? offset : -1, doc_count, flag);
    written++;
  }
  if (rc == 0 && written == 0) {
    // Nothing to do: a file without requests would never be consumed.
    unlink(path);
    close(fd);
    return 0;
  }
  if (rc == 0) rc = WorkLineWrite(gsv, fd, "EOS", "", -1, 0, 0);
  if (rc != 0) MSG_push(gsv, kMsgError, kMsgWorkNotWritten);
  // Closing drops the lock: the file is complete.
  if (close(fd) != 0) rc = -2;
  // Queued work makes the collection due at its next service call, whatever
  // its work interval.
  if (rc == 0) coll->eng.last_service = 0;
  return rc == 0 ? 0 : -2;
}

int WorkWordsSubmit(Coll* coll, int) {
  Gsv* gsv = coll->task;
  if (coll->reference_time == 0) coll->reference_time = static_cast<uint32_t>(TIME_now(gsv));
  char text[256];
  if (DATE_tostr(gsv, kTransDateTemplate, coll->reference_time, text, sizeof text) != 0) return -2;
  const char* texts[] = {text};
  return WorkSubmit(coll, kReqWords, texts, 1, -1, 0, 0);
}

int WorkTimeCompare(const void* a, const void* b) {
  const EngTime x = static_cast<const WorkFileEntry*>(a)->time;
  const EngTime y = static_cast<const WorkFileEntry*>(b)->time;
  return x < y ? -1 : (x > y ? 1 : 0);
}

int WorkQueueScan(Gsv* gsv, Coll* coll, TransLog* log) {
  DIR* dir = opendir(coll->work_dir);
  if (dir == nullptr) {
    MSG_push(gsv, kMsgError, kMsgDirMissing, coll->work_dir);
    return -2;
  }
  std::vector<WorkFileEntry> table;
  int rc = 0;
  while (dirent* e = readdir(dir)) {
    const size_t len = std::strlen(e->d_name);
    if (len != 12 || std::strcmp(e->d_name + 8, ".wrk") != 0) continue;
    if (!WorkSourceName(std::string(e->d_name, 8).c_str())) continue;  // not a name a writer makes
    if (table.size() >= static_cast<size_t>(kWorkScanMax)) break;
    const std::string path = std::string(coll->work_dir) + "/" + e->d_name;
    WorkFileEntry entry{strdup(path.c_str()), 0};
    if (entry.path == nullptr || FileTime(gsv, entry.path, &entry.time) != 0) {
      std::free(entry.path);
      if (errno == ENOENT) continue;  // taken by another scan meanwhile
      rc = -2;
      break;
    }
    table.push_back(entry);
  }
  closedir(dir);
  if (rc == 0) {
    if (!table.empty()) std::qsort(table.data(), table.size(), sizeof(WorkFileEntry), WorkTimeCompare);
    const int limit = coll->policy != nullptr ? coll->policy->max_new_work : kPolicyMaxNewWork;
    const size_t take = table.size() < static_cast<size_t>(limit) ? table.size() : static_cast<size_t>(limit);
    for (size_t i = 0; i < take && rc == 0; i++) {
      if (gsv->yield != nullptr && ENG_yield(gsv, kWorkYieldReason) != 0) {
        rc = -2;
        break;
      }
      const char* base = std::strrchr(table[i].path, '/') + 1;
      const std::string root(base, 8);
      rc = WorkFileRead(gsv, coll, log, table[i].path, root.c_str());
    }
    const int max_docs = coll->policy != nullptr ? coll->policy->max_new_docs : 0;
    if (rc == 0 && (table.size() >= 3 * static_cast<size_t>(limit) || log->pending_count >= 3 * max_docs)) {
      MSG_push(gsv, kMsgWarn, kMsgWorkBacklog, coll->path);
    }
  }
  for (WorkFileEntry& e : table) std::free(e.path);
  return rc;
}

int WorkFileRead(Gsv* gsv, Coll* coll, TransLog* log, const char* path, const char* root_name) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : -2;
  bool locked = false;
  if (LockWhole(fd, F_RDLCK, true, &locked) && locked) {
    close(fd);  // its writer is still at it
    return 0;
  }
  RequestNode* request = RequestNew();
  if (request == nullptr) {
    close(fd);
    MSG_push(gsv, kMsgError, kMsgTransNoMemory);
    return -2;
  }
  int rc = 0;
  bool eos = false;
  bool stopped = false;
  int lines = 0;
  int accepted = 0;
  char line[kTransLineMax];
  for (;;) {
    if (TransLineRead(gsv, line, sizeof line, fd) != 0) break;  // the end, or a line too long
    if (++lines % 16 == 0 && gsv->yield != nullptr && ENG_yield(gsv, kWorkYieldReason) != 0) {
      rc = -2;
      stopped = true;
      break;
    }
    if (eos) continue;
    char* fields[kTransFieldMax + 3];
    int count = TransSplit(gsv, line, fields);
    if (count == 0 || count >= 29) continue;
    // The request forms only: a stray field would stand in for the source.
    const bool bulk_line =
        count >= 3 && (std::strcmp(fields[2], "BULKADD") == 0 || std::strcmp(fields[2], "BULKDELETE") == 0);
    if (count != (bulk_line ? 7 : 4)) {
      MSG_push(gsv, kMsgError, kMsgTransBadLine, fields[0]);
      continue;
    }
    EngTime time = 0;
    if (FileTime(gsv, path, &time) != 0) {
      rc = -2;
      stopped = true;
      break;
    }
    char time_text[32];
    std::snprintf(time_text, sizeof time_text, "%" PRId64, time);
    fields[count++] = const_cast<char*>(root_name);
    fields[count++] = time_text;
    fields[count] = nullptr;
    if (std::strcmp(fields[0], "SUBMIT") != 0) {
      MSG_push(gsv, kMsgError, kMsgTransBadLine, fields[0]);
      continue;
    }
    if (TransSubmitParse(gsv, fields, count, request) != 0) continue;
    if (request->eos) {
      eos = true;
      continue;
    }
    if (!WorkRequestAccept(coll, request)) continue;
    accepted++;
    request->fresh = 1;
    if (RequestAdd(gsv, log, &request, 1) != 0) {
      rc = -2;
      stopped = true;
      break;
    }
  }
  RequestFree(request);
  TransFileClose(gsv, fd);
  if (!eos && !stopped) return WorkFileIncomplete(gsv, coll, log, path);
  if (eos && accepted == 0) {
    // A complete file that brought no request would hold its place in the
    // queue for ever; nothing in it needs the log.
    unlink(path);
    const std::string file(path);
    unlink((file.substr(0, file.size() - 3) + "bad").c_str());
  }
  return rc;
}

int WorkFileIncomplete(Gsv* gsv, Coll* coll, TransLog* log, const char* path) {
  const std::string file(path);
  const std::string marker = file.substr(0, file.size() - 3) + "bad";
  const char* base = std::strrchr(path, '/');
  base = base != nullptr ? base + 1 : path;
  const std::string root(base, std::strlen(base) >= 8 ? 8 : std::strlen(base));
  // Requests read from this very file in this pass; an older request may
  // name a file of the same name that is long gone.
  auto from_file = [&](const RequestNode* r) {
    return r->fresh && r->source != nullptr && root == r->source;
  };
  if (access(marker.c_str(), F_OK) != 0) {
    // First sighting: mark it and withhold its requests.
    const int fd = open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd >= 0) {
      const ssize_t put = write(fd, "test", 5);
      close(fd);
      if (put != 5) return -2;
    }
    RequestNode** link = &log->pending;
    log->pending_tail = nullptr;
    while (*link != nullptr) {
      RequestNode* r = *link;
      if (!from_file(r)) {
        log->pending_tail = r;
        link = &r->next;
        continue;
      }
      *link = r->next;
      log->pending_count--;
      if (r->kind >= 0 && r->kind < kReqKinds) log->request_counts[r->kind]--;
      RequestFree(r);
    }
    return 0;
  }
  // Second sighting: into the morgue; its complete requests stay pending.
  unlink(marker.c_str());
  const std::string target = std::string(coll->morgue_dir) + "/" + base;
  MSG_push(gsv, kMsgError, kMsgWorkMovedAside, path, target.c_str());
  if (rename(path, target.c_str()) != 0 && (IO_copy(gsv, target.c_str(), path) != 0 || unlink(path) != 0)) {
    return -2;
  }
  MSG_push(gsv, kMsgError, kMsgWorkMorgueBegin);
  for (RequestNode* r = log->pending; r != nullptr; r = r->next) {
    if (!from_file(r)) continue;
    MSG_push(gsv, kMsgError, kMsgTransLogged, r->text);
    // The file is gone: its requests no longer name it.
    std::free(r->source);
    r->source = nullptr;
  }
  MSG_push(gsv, kMsgError, kMsgWorkMorgueEnd);
  return 0;
}
