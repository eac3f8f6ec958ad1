/*
 * Keeps a collection's work log as text lines (LAST times, SUBMIT requests, START to END
 * transactions), parses them into a TransLog and writes that back. TransLockTake gets the lock and
 * rolls a leftover temp log forward, TransPlanOpen passes the data log to WorkSelect,
 * TransTempWrite stores the new state beside the old, and a commit renames it into place.
 * TransLockRelease then deletes the temp files and gives up the lock, so a plan not committed by
 * then is dropped. Line reading shares one read-ahead buffer per thread, so a file read with
 * TransLineRead must be closed with TransFileClose.
 */
#include "fulltext/collection/work_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "fulltext/collection/coll_lock.h"
#include "fulltext/collection/coll_open.h"
#include "fulltext/collection/pdd_list.h"
#include "fulltext/collection/policy.h"
#include "fulltext/collection/work_queue.h"
#include "fulltext/collection/work_select.h"
#include "fulltext/runtime/control_file.h"
#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/fio.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/str_util.h"

namespace {

// The position is the request kind, so the order here must follow the kind numbers. The null slot
// is a kind without a name: FindName steps over it and TransSubmitWrite writes no line for it.
constexpr const char* kRequestNames[kReqKinds] = {"ADD",     "DEL",        "CLEAN",     "WORDS",  "DELBYID",
                                                  "BULKADD", "ABOUT",      "BACKUP",    "UPDATE", nullptr,
                                                  "PURGE",   "BULKUPDATE", "BULKDELETE"};
// Indexed by transaction kind. The null slot matters more here than among the requests:
// TransStartText fails for such a kind, and with it the whole log text.
constexpr const char* kTransNames[kTrKinds] = {
    "ADD",   "MRG",    "DEL",    "CLEAN", "OPT",   "LOGCLEAN", "WORDS",  "DELBYID",    "BULKADD",
    "ABOUT", "BACKUP", "UPDATE", nullptr, "PURGE", "SQUEEZE",  "DEFRAG", "BULKUPDATE", "BULKDELETE"};
// Kinds whose item lines a reader accepts.
constexpr const char* kItemKinds[] = {"ADD",   "BULKADD", "BULKDELETE", "UPDATE",  "DEL",    "MRG",  "ABOUT",
                                      "PURGE", "BACKUP",  "DELBYID",    "SQUEEZE", "DEFRAG", "WORDS"};
constexpr long kLockWaitUs = 250000;
constexpr int kReadAhead = 512;
constexpr char kTempNew[] = "temp.new";
// Lists the request files that the temp log consumes, one root name and time per line, so that
// recovery can still delete them.
constexpr char kTempSources[] = "temp.src";

// The line reader's read-ahead of the task.
struct ReadAhead {
  Gsv* gsv = nullptr;
  int fd = -1;
  // The bytes from pos up to fill have been read from fd but not yet handed out; equal values mean
  // the buffer is empty.
  int pos = 0;
  int fill = 0;
  char buffer[kReadAhead];
};
// Allocated by the first TransLineRead of a thread and freed by TransFileClose.
thread_local ReadAhead* t_reader = nullptr;

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string TransFile(const Coll* coll, const char* name) {
  return std::string(coll->trans_dir) + "/" + name;
}

// Accepts an optional minus sign and at least one digit, so an empty text and a lone "-" fail.
// Size is not checked: strtoll clamps a value beyond 64 bits.
bool IsNumber(const char* text) {
  if (*text == '-') text++;
  if (*text == 0) return false;
  for (; *text != 0; text++) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

int64_t ToLong(const char* text) { return std::strtoll(text, nullptr, 10); }

// A request file's root name: written unquoted, so only name characters.
bool SourceName(const char* text) {
  if (*text == 0) return false;
  for (; *text != 0; text++) {
    const char c = *text;
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
          c == '-')) {
      return false;
    }
  }
  return true;
}

// A time field: engine seconds, or a date text. Seconds are read in 64 bits
// (engine seconds passed 2^31 long ago).
int TimeParse(Gsv* gsv, int64_t* value, const char* text) {
  const auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
  // The second character is tested too so that a signed value such as -5 counts as seconds. Only a
  // text with no digit in its first two places goes to CtlParseNumber.
  if (digit(text[0]) || (text[0] != 0 && digit(text[1]))) {
    *value = ToLong(text);
    return 0;
  }
  return CtlParseNumber(gsv, value, text);
}

// Returns -2 so that a parser can report and fail in one statement; TransSubmitParse replaces that
// result with its own -1.
int BadLine(Gsv* gsv, const char* word) {
  MSG_push(gsv, kMsgError, kMsgTransBadLine, word != nullptr ? word : "");
  return -2;
}

int FindName(const char* const* names, int n, const char* word) {
  for (int i = 0; i < n; i++) {
    if (names[i] != nullptr && std::strcmp(names[i], word) == 0) return i;
  }
  return -1;
}

// The number of the root name of a path ("/x/00000042.ext" -> 42), or -1.
int32_t RootNumber(const char* path) {
  const char* base = std::strrchr(path, '/');
  base = base != nullptr ? base + 1 : path;
  int32_t n = 0;
  int digits = 0;
  for (; *base >= '0' && *base <= '9'; base++, digits++) n = n * 10 + (*base - '0');
  // Eight digits at most, so 99999999 is the largest result; a root name without leading digits,
  // or with nine or more, gives -1.
  return digits > 0 && digits <= 8 ? n : -1;
}

// write may take only part of the text, so the loop goes on from where it stopped. A result of 0
// counts as failure, which keeps the loop from spinning.
int WriteAll(int fd, const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t put = write(fd, p, left);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return -2;
    p += put;
    left -= static_cast<size_t>(put);
  }
  return 0;
}

void Appendf(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Meant for short pieces only, since anything past 63 characters is cut. The widest one used here,
// two 64-bit numbers and a flag, needs at most 55; free text goes through AppendQuoted instead.
void Appendf(std::string* out, const char* format, ...) {
  char line[64];
  va_list ap;
  va_start(ap, format);
  const int n = std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  // vsnprintf returns the length the full text would have had, so it is capped at what the buffer
  // really holds.
  if (n > 0) out->append(line, static_cast<size_t>(n < static_cast<int>(sizeof line) ? n : sizeof line - 1));
}

void AppendQuoted(std::string* out, const char* text) {
  out->push_back('"');
  TransEscape(out, text);
  out->push_back('"');
}

// Writes the text to path by way of a new file that is synced and renamed
// over it, so the name never holds a partial text.
int WriteWhole(const std::string& path, const std::string& text, const std::string& staging) {
  const int fd = open(staging.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return -2;
  int rc = WriteAll(fd, text);
  if (rc == 0 && fdatasync(fd) != 0) rc = -2;
  if (close(fd) != 0) rc = -2;
  if (rc == 0 && rename(staging.c_str(), path.c_str()) != 0) rc = -2;
  // After a failure path still holds its former content, and only the staging file has to go.
  if (rc != 0) unlink(staging.c_str());
  return rc;
}

// Deletes the request files a temp.src list names (root name and time).
void SourcesDelete(Gsv* gsv, Coll* coll, const std::string& list_path) {
  const int fd = open(list_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  TransLog log{};
  char line[kTransLineMax];
  while (TransLineRead(gsv, line, sizeof line, fd) == 0) {
    char* fields[kTransFieldMax + 1];
    if (TransSplit(gsv, line, fields) != 2) continue;
    RequestNode* r = RequestNew();
    if (r == nullptr) break;
    r->source = strdup(fields[0]);
    r->source_time = ToLong(fields[1]);
    r->text = strdup("");
    r->kind = kReqAdd;
    r->fresh = 1;
    RequestAdd(gsv, &log, &r, 0);
  }
  TransFileClose(gsv, fd);
  TransRequestFilesDelete(gsv, coll, &log);
  TransLogFree(&log);
}

void Release(Coll* coll) { CollLockRequest(coll, coll->lock_file, LockRetriesOf(coll), kLockRelease); }

}  // namespace

bool WorkSourceName(const char* text) { return SourceName(text); }

int LockRetriesOf(const Coll* coll) { return coll->policy != nullptr ? coll->policy->lock_retry_count : 0; }

const char* WorkRequestName(int kind) {
  return kind >= 0 && kind < kReqKinds ? kRequestNames[kind] : nullptr;
}
const char* TransKindName(int kind) { return kind >= 0 && kind < kTrKinds ? kTransNames[kind] : nullptr; }

// ---------------------------------------------------------------------------
// Lines and fields.

int TransLineRead(Gsv* gsv, char* buffer, int size, int fd) {
  ReadAhead* r = t_reader;
  if (r == nullptr) {
    r = new (std::nothrow) ReadAhead;
    if (r == nullptr) return -2;
    t_reader = r;
  }
  if (r->fd != fd || r->gsv != gsv) {
    // Hands back what was read ahead from the previous file: with fill 512 and pos 100 its offset
    // moves back 412 bytes, and reading it can resume where its last line ended.
    if (r->fd >= 0 && r->fill > r->pos) lseek(r->fd, -(r->fill - r->pos), SEEK_CUR);
    r->gsv = gsv;
    r->fd = fd;
    r->pos = r->fill = 0;
  }
  int n = 0;
  for (;;) {
    if (r->pos >= r->fill) {
      const ssize_t got = read(fd, r->buffer, sizeof r->buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        buffer[n < size ? n : size - 1] = 0;
        return -2;  // the end, or a last line without a line feed
      }
      r->pos = 0;
      r->fill = static_cast<int>(got);
    }
    const char c = r->buffer[r->pos++];
    if (c == '\n') {
      buffer[n] = 0;
      return 0;
    }
    // Carriage returns are dropped wherever they stand, so lines ending in CR LF read the same as
    // those ending in LF.
    if (c == '\r') continue;
    // One place is kept for the closing zero, so a buffer of 10 takes a line of 9 characters.
    if (n >= size - 1) {
      buffer[size - 1] = 0;
      return -3;  // longer than the reader takes
    }
    buffer[n++] = c;
  }
}

// Use this rather than plain close after TransLineRead. The kernel reuses descriptor numbers, and
// a reader left behind would serve old bytes to the next file that gets the same number. The
// reader is freed whichever file it was serving, so finish reading one file before closing
// another.
int TransFileClose(Gsv*, int fd) {
  if (t_reader != nullptr) {
    delete t_reader;
    t_reader = nullptr;
  }
  if (fd < 0) return 0;
  return close(fd) == 0 ? 0 : -2;
}

// The counterpart of the unescaping in TransSplit: a"b\c is written as a\"b\\c.
void TransEscape(std::string* out, const char* text) {
  for (const char* p = text; *p != 0; p++) {
    if (*p == '"' || *p == '\\') out->push_back('\\');
    out->push_back(*p);
  }
}

// Splits the line, then removes the escapes inside each field in place, which works because a
// field can only shrink. A backslash is dropped only before another backslash or a quote, so
// C:\dir stays as it is. The array needs room for kTransFieldMax + 1 pointers, as the callers
// declare it.
int TransSplit(Gsv* gsv, char* line, char** fields) {
  int count = 0;
  STR_splitargs(gsv, line, fields, &count, kTransFieldMax);
  for (int i = 0; i < count; i++) {
    char* out = fields[i];
    for (const char* p = fields[i]; *p != 0; p++) {
      if (*p == '\\' && (p[1] == '\\' || p[1] == '"')) p++;
      *out++ = *p;
    }
    *out = 0;
  }
  return count;
}

// Gives the characters left for the request text as it stands in the log, where each escaped quote
// or backslash takes two. For ADD the fixed part is 28 + 24 + 3 = 55, leaving kTransLineMax - 56.
// The extra 1 is the closing zero TransLineRead needs; a longer line would come back as -3 and
// make TransLogRead fail.
int TransTextRoom(int kind) {
  // The longest line a request becomes: a SUBMIT line in the log with the
  // largest attempt count, the request file's root name and a date text.
  const char* name = WorkRequestName(kind);
  int fixed = static_cast<int>(std::strlen("SUBMIT 65535  \"\" t0000000 \"\"")) + 24 +
              static_cast<int>(std::strlen(name != nullptr ? name : "BULKDELETE"));
  // Three spaces, two 64-bit numbers of up to 20 characters and a 32-bit flag of up to 11,
  // matching what TransSubmitWrite adds for bulk kinds.
  if (WorkRequestIsBulk(kind)) fixed += 3 + 20 + 20 + 11;
  return kTransLineMax - 1 - fixed;
}

// ---------------------------------------------------------------------------
// Parsing.

int TransStartParse(Gsv* gsv, Coll* coll, char** fields, int count, TransNode* node, TransLog* log) {
  if (count < 7) return BadLine(gsv, fields[0]);
  const int kind = FindName(kTransNames, kTrKinds, fields[3]);
  if (kind < 0) return BadLine(gsv, fields[0]);
  if (kind == kTrMrg && count != 8) return BadLine(gsv, fields[0]);
  if (!IsNumber(fields[1]) || !IsNumber(fields[2])) return BadLine(gsv, fields[0]);
  int64_t t1 = 0;
  int64_t t2 = 0;
  if (TimeParse(gsv, &t1, fields[5]) != 0 || TimeParse(gsv, &t2, fields[6]) != 0) {
    return BadLine(gsv, fields[0]);
  }
  if (kind == kTrMrg && !IsNumber(fields[7])) return BadLine(gsv, fields[0]);
  node->kind = kind;
  node->attempts = static_cast<uint16_t>(ToLong(fields[1]));
  node->number = static_cast<int32_t>(ToLong(fields[2]));
  if (node->number > log->highest) log->highest = node->number;
  // "-" stands for no partition and becomes 0; TransStartText writes "-" again for any value that
  // is not positive.
  node->part_number = std::strcmp(fields[4], "-") == 0 ? 0 : static_cast<int32_t>(ToLong(fields[4]));
  // A partition number named by an open transaction is reserved in the collection. TransLogRead
  // clears the reservations first, so they always follow the log just read; without a collection
  // this step is skipped.
  if (node->part_number > 0 && coll != nullptr &&
      ReservedNumberAdd(coll, static_cast<uint32_t>(node->part_number)) != 0) {
    return -2;
  }
  node->time1 = t1;
  node->time2 = t2;
  if (kind == kTrMrg) node->mrg_number = ToLong(fields[7]);
  return 0;
}

// Expects SUBMIT, attempts, kind and text, then offset, count and flag for bulk kinds, then
// optionally a source and its time. It fails with -1, which TransLogRead takes as a line to skip,
// unlike a bad START or LAST line.
int TransSubmitParse(Gsv* gsv, char** fields, int count, RequestNode* request) {
  if (count >= 10 || count < 3) return BadLine(gsv, fields[0]), -1;
  if (std::strcmp(fields[2], "EOS") == 0) {
    request->eos = 1;
    return 0;
  }
  const int kind = FindName(kRequestNames, kReqKinds, fields[2]);
  const bool bulk = kind == kReqBulkAdd || kind == kReqBulkDelete;
  if (kind < 0 || count < (bulk ? 7 : 4) || !IsNumber(fields[1])) return BadLine(gsv, fields[0]), -1;
  if (bulk && (!IsNumber(fields[4]) || !IsNumber(fields[5]) || !IsNumber(fields[6]))) {
    return BadLine(gsv, fields[0]), -1;
  }
  const int source_at = bulk ? 7 : 4;
  int64_t time = 0;
  const bool sourced = count >= source_at + 2;
  if (sourced && (!SourceName(fields[source_at]) || TimeParse(gsv, &time, fields[source_at + 1]) != 0)) {
    return BadLine(gsv, fields[0]), -1;
  }
  // Both copies are made before the old strings are freed, so running out of memory leaves the
  // request as it was.
  char* text = strdup(fields[3]);
  char* source = sourced ? strdup(fields[source_at]) : nullptr;
  if (text == nullptr || (sourced && source == nullptr)) {
    std::free(text);
    std::free(source);
    MSG_push(gsv, kMsgError, kMsgTransNoMemory);
    return -1;
  }
  std::free(request->text);
  std::free(request->source);
  request->kind = kind;
  request->attempts = static_cast<uint16_t>(ToLong(fields[1]));
  request->text = text;
  request->source = source;
  request->source_time = time;
  // The node is reused from line to line, so the mark left by an earlier EOS line has to be
  // cleared.
  request->eos = 0;
  if (bulk) {
    request->offset = ToLong(fields[4]);
    request->count = ToLong(fields[5]);
    request->flag = static_cast<int32_t>(ToLong(fields[6]));
  }
  return 0;
}

int TransLastParse(Gsv* gsv, char** fields, int count, TransLog* log) {
  if (count < 3) return BadLine(gsv, fields[0]);
  int64_t value = 0;
  EngTime* slot = nullptr;
  if (std::strcmp(fields[1], "OPTIMIZE") == 0)
    slot = &log->last_optimize;
  else if (std::strcmp(fields[1], "MAINTENANCE") == 0)
    slot = &log->last_maintenance;
  else if (std::strcmp(fields[1], "CLEAN") == 0)
    slot = &log->last_clean;
  else if (std::strcmp(fields[1], "LOGCHECK") == 0)
    slot = &log->last_logcheck;
  // The slot is set only once the time has parsed, and an unknown name is an error that makes
  // TransLogRead fail.
  if (slot == nullptr || TimeParse(gsv, &value, fields[2]) != 0) return BadLine(gsv, fields[0]);
  *slot = value;
  return 0;
}

namespace {

// Marks the partition of an MRG item as being merged.
void MergeMark(Coll* coll, const char* text) {
  const int32_t number = RootNumber(text);
  for (PddEntry* e = PddEntries(coll); e != nullptr; e = e->next) {
    if (e->number == number) e->busy = 1;
  }
}

// Adds one item line to the open transaction. The result is 0 also for an item that is dropped
// with a message; -2 stops the reading of the log.
int ItemParse(Gsv* gsv, Coll* coll, char** fields, int count, TransNode* node) {
  bool known = false;
  for (const char* k : kItemKinds) known = known || std::strcmp(k, fields[0]) == 0;
  if (!known || count < 3 || !IsNumber(fields[1])) return BadLine(gsv, fields[0]);
  const bool bulk = std::strcmp(fields[0], "BULKADD") == 0 || std::strcmp(fields[0], "BULKDELETE") == 0;
  if (bulk && (count < 5 || !IsNumber(fields[3]) || !IsNumber(fields[4]))) return BadLine(gsv, fields[0]);
  const bool names_file = bulk || std::strcmp(fields[0], "ABOUT") == 0 ||
                          std::strcmp(fields[0], "PURGE") == 0 || std::strcmp(fields[0], "BACKUP") == 0;
  // These kinds carry a path, which must pass WorkPathConfined. Failing that loses only this item;
  // its transaction stays in the log with the others.
  if (names_file && !WorkPathConfined(coll, fields[2])) {
    MSG_push(gsv, kMsgError, kMsgWorkNotFound, fields[2]);  // the item is dropped
    return 0;
  }
  if (TransAttemptAdd(gsv, static_cast<uint16_t>(ToLong(fields[1])), node) != 0 ||
      TransItemAdd(gsv, fields[2], node) != 0) {
    return -2;
  }
  if (std::strcmp(fields[0], "MRG") == 0) MergeMark(coll, fields[2]);
  // Offset, count and flag belong to the transaction, not the item: the last bulk line wins, and
  // TransStartText repeats the same values on each item. A line with only five fields gives flag
  // 0.
  if (bulk) {
    node->offset = ToLong(fields[3]);
    node->count = ToLong(fields[4]);
    node->flag = count >= 6 ? static_cast<int32_t>(ToLong(fields[5])) : 0;
  }
  if (std::strcmp(fields[0], "WORDS") == 0) {
    const int32_t n = RootNumber(fields[2]);
    if (n > 0 && ReservedNumberAdd(coll, static_cast<uint32_t>(n)) != 0) return -2;
  }
  return 0;
}

}  // namespace

// Rebuilds the log from its lines, and with it the reserved numbers and the busy marks of the
// partitions. Outside a transaction only START, SUBMIT and LAST are accepted; inside, each line is
// an item until END. A nonzero result means log may be only partly filled.
int TransLogRead(Coll* coll, int fd, TransLog* log, int scan) {
  Gsv* gsv = coll->task;
  TransLogReset(log);
  // One node of each kind is filled in line by line. The loop goes on using both pointers after
  // TransAdd and RequestAdd, so they must come back holding a node that can be filled again; the
  // last ones are freed at the end.
  TransNode* node = TransNew();
  RequestNode* request = RequestNew();
  if (node == nullptr || request == nullptr) {
    TransFree(node);
    RequestFree(request);
    MSG_push(gsv, kMsgError, kMsgTransNoMemory);
    return -2;
  }
  // Both are derived from the log, so remains of an earlier reading must go before the lines set
  // them anew.
  ReservedNumbersClear(coll);
  for (PddEntry* e = PddEntries(coll); e != nullptr; e = e->next) e->busy = 0;
  int rc = 0;
  bool inside = false;
  char line[kTransLineMax];
  for (;;) {
    const int got = TransLineRead(gsv, line, sizeof line, fd);
    if (got == -3) {  // a line the reader cannot take: the log is damaged
      rc = BadLine(gsv, "");
      break;
    }
    // The end of the file ends the loop with rc still 0. A transaction whose END was not reached
    // is never added and goes away with the spare node.
    if (got != 0) break;
    char* fields[kTransFieldMax + 1];
    const int count = TransSplit(gsv, line, fields);
    if (count == 0) continue;
    if (!inside) {
      if (std::strcmp(fields[0], "START") == 0) {
        if ((rc = TransStartParse(gsv, coll, fields, count, node, log)) != 0) break;
        inside = true;
      } else if (std::strcmp(fields[0], "SUBMIT") == 0) {
        // A SUBMIT line that is malformed, marks EOS or is not accepted is passed over; only a
        // failing RequestAdd ends the reading.
        if (TransSubmitParse(gsv, fields, count, request) == 0 && !request->eos &&
            WorkRequestAccept(coll, request)) {
          if ((rc = RequestAdd(gsv, log, &request, 1)) != 0) break;
        }
      } else if (std::strcmp(fields[0], "LAST") == 0) {
        if ((rc = TransLastParse(gsv, fields, count, log)) != 0) break;
      } else {
        rc = -2;
        break;
      }
    } else if (std::strcmp(fields[0], "END") == 0) {
      if ((rc = TransAdd(gsv, log, &node, 1)) != 0) break;
      inside = false;
    } else if ((rc = ItemParse(gsv, coll, fields, count, node)) != 0) {
      break;
    }
  }
  TransFree(node);
  RequestFree(request);
  // The queue is scanned only after the whole log was read without error, and not at all when
  // TransReplay reads a temp log.
  if (rc == 0 && scan) rc = WorkQueueScan(gsv, coll, log);
  return rc;
}

// ---------------------------------------------------------------------------
// Writing.

bool TransTimesAsSeconds(Gsv* gsv) {
  const ApiStatusRecord* st = gsv->api_status;
  if (st == nullptr || st->current_collection == nullptr) return false;
  return static_cast<const EngCollection*>(st->current_collection)->state != kCollCompat;
}

void TransTimeText(Gsv* gsv, EngTime time, bool to_file, char* out, size_t size) {
  if (to_file && TransTimesAsSeconds(gsv)) {
    std::snprintf(out, size, "%" PRId64, time);
    return;
  }
  EngTime back = 0;
  // For a file the date text is parsed again and must give the same time, since TimeParse will
  // have to read it later. For a message any date text that could be made is good enough.
  if (DATE_tostr(gsv, kTransDateTemplate, time, out, size < 40 ? size : 40) != 0 ||
      (to_file && (DATE_parse(gsv, out, &back) != 0 || back != time))) {
    // A date text that would not read back as the same time: seconds do.
    std::snprintf(out, size, "%" PRId64, time);
  }
}

int TransLastWrite(Gsv* gsv, TransLog* log, std::string* out) {
  const struct {
    const char* name;
    EngTime time;
  } lasts[] = {{"LOGCHECK", log->last_logcheck},
               {"CLEAN", log->last_clean},
               {"OPTIMIZE", log->last_optimize},
               {"MAINTENANCE", log->last_maintenance}};
  for (const auto& l : lasts) {
    // Only the log of a current, non-compatibility collection keeps it.
    if (std::strcmp(l.name, "MAINTENANCE") == 0 && !TransTimesAsSeconds(gsv)) continue;
    // An unset time is written as "0", which TransLastParse reads back as 0, so it never goes
    // through the date conversion.
    char t[48] = "0";
    if (l.time != 0) TransTimeText(gsv, l.time, true, t, sizeof t);
    *out += "LAST ";
    *out += l.name;
    *out += " \"";
    *out += t;
    *out += "\"\n";
  }
  return 0;
}

// Produces the block that TransStartParse and ItemParse read back: the START line, one line per
// item and END. Partition 42 is written as 0000042, and none as "-".
int TransStartText(Gsv* gsv, TransNode* trans, std::string* out, bool to_file) {
  const char* name = TransKindName(trans->kind);
  if (name == nullptr) return -2;
  char t1[48];
  char t2[48];
  TransTimeText(gsv, trans->time1, to_file, t1, sizeof t1);
  TransTimeText(gsv, trans->time2, to_file, t2, sizeof t2);
  char part[16] = "-";
  if (trans->part_number > 0)
    std::snprintf(part, sizeof part, "%07ld", static_cast<long>(trans->part_number));
  Appendf(out, "START %ld %ld %s %s ", static_cast<long>(trans->attempts), static_cast<long>(trans->number),
          name, part);
  *out += "\"";
  *out += t1;
  *out += "\" \"";
  *out += t2;
  *out += "\" ";
  if (trans->kind == kTrMrg) Appendf(out, "%" PRId64 " ", trans->mrg_number);
  *out += "\n";
  // These three kinds get no item lines; ItemParse does not know their names and would fail the
  // whole log.
  if (trans->kind != kTrClean && trans->kind != kTrOpt && trans->kind != kTrLogClean) {
    for (int i = 0; i < trans->item_count; i++) {
      *out += name;
      Appendf(out, " %d ", trans->item_attempts != nullptr ? trans->item_attempts[i] : 0);
      AppendQuoted(out, trans->items[i]);
      if (TransKindIsBulk(trans->kind)) {
        Appendf(out, " %" PRId64 " %" PRId64 " %d", trans->offset, trans->count, trans->flag);
      }
      *out += "\n";
    }
  }
  *out += "END\n";
  return 0;
}

// A descriptor writes the block to the file. With -1 its lines become error messages, and with any
// other negative value debug messages.
int TransStartWrite(Gsv* gsv, TransNode* trans, int fd) {
  std::string text;
  if (TransStartText(gsv, trans, &text, fd >= 0) != 0) return -2;
  if (fd >= 0) return WriteAll(fd, text);
  const int level = fd == -1 ? kMsgError : kMsgDbg;
  size_t at = 0;
  while (at < text.size()) {
    // A newline is found each time because the text ends with the one after END.
    const size_t end = text.find('\n', at);
    MSG_push(gsv, level, kMsgTransLogged, text.substr(at, end - at).c_str());
    at = end + 1;
  }
  return 0;
}

int TransSubmitWrite(Gsv* gsv, RequestNode* r, std::string* out) {
  const char* name = WorkRequestName(r->kind);
  if (name == nullptr) return 0;
  Appendf(out, "SUBMIT %d %s ", r->attempts, name);
  AppendQuoted(out, r->text);
  const bool bulk = WorkRequestIsBulk(r->kind);
  // CLEAN and WORDS requests are written without their source, even when they have one.
  const bool sourced = r->source != nullptr && r->kind != kReqClean && r->kind != kReqWords;
  if (bulk) Appendf(out, " %" PRId64 " %" PRId64 "%s%d", r->offset, r->count, sourced ? " " : "  ", r->flag);
  if (sourced) {
    char t[48];
    TransTimeText(gsv, r->source_time, true, t, sizeof t);
    *out += " ";
    *out += r->source;
    *out += " \"";
    *out += t;
    *out += "\"";
  } else if (bulk) {
    *out += " ";
  }
  *out += "\n";
  return 0;
}

// Puts the LAST lines first, then the transactions, then the requests not marked taken.
// TransLogUnchanged compares this text byte by byte with the file, so any change in order or
// spacing makes every existing log look changed.
int TransLogText(Gsv* gsv, TransLog* log, std::string* out) {
  if (TransLastWrite(gsv, log, out) != 0) return -2;
  for (TransNode* t = log->trans; t != nullptr; t = t->next) {
    if (TransStartText(gsv, t, out, true) != 0) return -2;
  }
  for (RequestNode* r = log->pending; r != nullptr; r = r->next) {
    if (!r->taken && TransSubmitWrite(gsv, r, out) != 0) return -2;
  }
  return 0;
}

// The text is complete before the first byte is written, so a transaction that cannot be written
// leaves the file untouched.
int TransLogWrite(Gsv* gsv, TransLog* log, int fd) {
  std::string text;
  if (TransLogText(gsv, log, &text) != 0) return -2;
  return WriteAll(fd, text);
}

// ---------------------------------------------------------------------------
// The locked section, the plan and the commits.

int TransLockTake(TaskRoot*, Coll* coll) {
  Gsv* gsv = coll->task;
  if (CollLockRequest(coll, coll->lock_file, 0, kLockCreate) != 0) {
    MSG_push(gsv, kMsgError, kMsgTransLockFile, coll->lock_file);
    return -2;
  }
  if (CollLockRequest(coll, coll->lock_file, LockRetriesOf(coll), kLockTake) != 0) return -2;
  // A complete temp.trn left by a crash is the newest log: roll it forward
  // before anything reads data.trn.
  if (TransRecover(gsv, coll) != 0) {
    MSG_push(gsv, kMsgError, kMsgTransUnrecoverable, coll->pdd_dir != nullptr ? coll->pdd_dir : "",
             coll->data_log);
    // Only the lock is given up. TransLockRelease would also delete the temp log, which is still
    // needed for another attempt at recovery.
    Release(coll);
    return -2;
  }
  const int tries = coll->policy != nullptr ? coll->policy->general_retry_count : 0;
  // Gives the data log some time to appear, but its absence is no failure: TransPlanOpen creates
  // it when needed.
  for (int i = 0; i < tries; i++) {
    if (Exists(coll->data_log)) return 0;
    ENG_sleep(gsv, kLockWaitUs);
  }
  return 0;
}

// The temp files go while the lock is still held. A temp log left behind would be rolled forward
// by the next TransLockTake as if it had been committed, and after the release another task may be
// writing files of the same names.
int TransLockRelease(TaskRoot*, Coll* coll) {
  for (const char* name : {kTempNew, kTempSources}) unlink(TransFile(coll, name).c_str());
  if (coll->temp_pdd != nullptr) unlink(coll->temp_pdd);
  unlink(coll->temp_log);
  return CollLockRequest(coll, coll->lock_file, LockRetriesOf(coll), kLockRelease) == 0 ? 0 : -2;
}

// The source list is written before the temp log, because the presence of the temp log is what
// makes TransRecover act. A crash between the two leaves only the list, which recovery deletes.
int TransTempWrite(Coll* coll, TransLog* log) {
  Gsv* gsv = coll->task;
  std::string text;
  if (TransLogText(gsv, log, &text) != 0) return -2;
  // The request files this log consumes, for a roll-forward after a crash
  // (their requests may sit in transactions, which name no source).
  std::string sources;
  char t[32];
  for (RequestNode* r = log->pending; r != nullptr; r = r->next) {
    if (r->source == nullptr || !r->fresh) continue;
    std::snprintf(t, sizeof t, " %" PRId64 "\n", r->source_time);
    sources += r->source;
    sources += t;
  }
  const std::string src = TransFile(coll, kTempSources);
  // A list from an earlier plan must not stay beside a log that consumes no files, or a replay
  // would act on it.
  if (sources.empty()) {
    unlink(src.c_str());
  } else if (WriteWhole(src, sources, src + ".new") != 0) {
    return -2;
  }
  if (WriteWhole(coll->temp_log, text, TransFile(coll, kTempNew)) != 0) {
    MSG_push(gsv, kMsgError, kMsgTransLogClose, coll->temp_log);
    return -2;
  }
  return 0;
}

// Tells whether a rewrite would leave the data log as it is. Any doubt gives false: a read that
// fails or falls short, or a fresh request whose file is still to be consumed.
bool TransLogUnchanged(Coll* coll, TransLog* log) {
  for (RequestNode* r = log->pending; r != nullptr; r = r->next) {
    if (r->source != nullptr && r->fresh) return false;
  }
  std::string text;
  if (TransLogText(coll->task, log, &text) != 0) return false;
  const int fd = open(coll->data_log, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // One byte more than the text, so that a longer file shows: for a text of 100 bytes, got reaches
  // 101 and the comparison fails.
  std::string now(text.size() + 1, '\0');
  size_t got = 0;
  ssize_t n;
  while (got < now.size() && (n = read(fd, now.data() + got, now.size() - got)) > 0)
    got += static_cast<size_t>(n);
  close(fd);
  return got == text.size() && now.compare(0, got, text) == 0;
}

int TransPlanOpen(TaskRoot* root, Coll* coll, TransNode** out, TransLog* log, int mode, int* blocked) {
  Gsv* gsv = coll->task;
  *out = nullptr;
  if (!Exists(coll->data_log) && TransLogCreate(coll) != 0) return -2;
  const int fd = open(coll->data_log, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    MSG_push(gsv, kMsgError, kMsgTransLogOpen, coll->data_log);
    return -2;
  }
  const int rc = WorkSelect(root, coll, out, fd, log, mode, blocked);
  TransFileClose(gsv, fd);
  return rc;
}

int TransCommitPlain(Coll* coll) {
  if (!Exists(coll->temp_log)) return -2;
  if (rename(coll->temp_log, coll->data_log) != 0) {
    // A temp log left here would be rolled forward later, although the caller is told that the
    // commit failed.
    unlink(coll->temp_log);
    return -2;
  }
  unlink(TransFile(coll, kTempSources).c_str());
  return 0;
}

// The request files go only once a temp log exists to carry their requests. After a crash before
// the rename, TransRecover finds that log and finishes the work from the source list.
int TransCommitRequests(Coll* coll, TransLog* log) {
  if (!Exists(coll->temp_log)) return -2;
  TransRequestFilesDelete(coll->task, coll, log);
  return TransCommitPlain(coll);
}

// The partition list is put in place before the log. If a crash falls between the two renames,
// TransRecover finds the temp log but no temp list, skips the list and renames just the log.
int TransCommitPdd(Coll* coll) {
  Gsv* gsv = coll->task;
  PddClose(coll);
  char next[kPathMax];
  auto fail = [&]() {
    MSG_push(gsv, kMsgError, kMsgTransCommit, coll->temp_pdd != nullptr ? coll->temp_pdd : "",
             coll->temp_log);
    unlink(coll->temp_log);
    return -2;
  };
  if (coll->temp_pdd == nullptr || !Exists(coll->temp_pdd) || !Exists(coll->temp_log) ||
      PddNextName(gsv, coll->pdd_dir, next) != 0) {
    return fail();
  }
  // An existing current list has its time touched or, if that fails, is deleted; the commit fails
  // only when neither works.
  if (coll->current_pdd != nullptr && RootNumber(coll->current_pdd) >= 0 && Exists(coll->current_pdd) &&
      FIO_touch(gsv, kFioDevPlain, coll->current_pdd) != 0 && unlink(coll->current_pdd) != 0) {
    return fail();
  }
  if (rename(coll->temp_pdd, next) != 0) return fail();
  if (rename(coll->temp_log, coll->data_log) != 0) return fail();
  unlink(TransFile(coll, kTempSources).c_str());
  return 0;
}

int TransRequestFilesDelete(Gsv* gsv, Coll* coll, TransLog* log) {
  // Only files read in this pass: a source named by an older log line was
  // deleted by its own commit, and its name may since have been taken again.
  for (RequestNode* r = log->pending; r != nullptr; r = r->next) {
    if (r->source == nullptr || !r->fresh) continue;
    // A source is normally a root name, so "abc" means abc.wrk in the work folder; when no such
    // file exists, the source itself is tried as the path.
    std::string path = std::string(coll->work_dir) + "/" + r->source + ".wrk";
    if (!Exists(path)) path = r->source;
    // Only a name of the work folder, never a path a log line makes up.
    if (path.compare(0, std::strlen(coll->work_dir) + 1, std::string(coll->work_dir) + "/") != 0 ||
        path.find("/..") != std::string::npos) {
      continue;
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) continue;
    // A different modification time means the name now belongs to another request, so that file
    // stays.
    if (TIME_fromsys(gsv, st.st_mtime) != r->source_time) continue;
    unlink(path.c_str());
    // The file of the same root name ending in "bad" goes too: abc.wrk takes abc.bad with it.
    const std::string bad = path.substr(0, path.size() - 3) + "bad";
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".wrk") == 0) unlink(bad.c_str());
  }
  return 0;
}

// Reads the whole temp log before anything is deleted, so a damaged one changes no request files.
// Only then are the listed files removed and PddSweep run, while the reservations and busy marks
// from that reading are in place.
int TransReplay(Gsv* gsv, Coll* coll) {
  const int fd = open(coll->temp_log, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -2;
  TransLog log{};
  const int rc = TransLogRead(coll, fd, &log, 0);
  TransFileClose(gsv, fd);
  // The files this log consumed are listed beside it.
  if (rc == 0) SourcesDelete(gsv, coll, TransFile(coll, kTempSources));
  TransLogFree(&log);
  if (rc != 0) return -2;
  return PddSweep(coll) == 0 ? 0 : -2;
}

// The temp log is renamed last, so a recovery that is itself interrupted starts over. Repeating it
// does no harm: request files already gone are skipped, and so is a partition list already
// renamed.
int TransRecover(Gsv* gsv, Coll* coll) {
  if (!Exists(coll->temp_log)) {
    for (const char* name : {kTempNew, kTempSources}) unlink(TransFile(coll, name).c_str());
    return 0;
  }
  if (TransReplay(gsv, coll) != 0) return -2;
  if (coll->temp_pdd != nullptr && Exists(coll->temp_pdd)) {
    char next[kPathMax];
    if (PddNextName(gsv, coll->pdd_dir, next) != 0 || rename(coll->temp_pdd, next) != 0) return -2;
  }
  if (rename(coll->temp_log, coll->data_log) != 0) return -2;
  unlink(TransFile(coll, kTempSources).c_str());
  return 0;
}
