// The work log: a collection's durable memory of queued and running work.
//
// data.trn in the trans folder holds the LAST times of the periodic
// housekeeping, the running transactions (START ... END) and the pending
// requests (SUBMIT). It is never edited in place: every change is written in
// full to temp.trn, which then replaces data.trn by a rename, inside the
// collection lock. A temp.trn left by a crash is rolled forward by the next
// lock.
//
// Texts are quoted; a '"' or '\' in a text is written behind a backslash and
// read back unchanged.
#ifndef FULLTEXT_COLLECTION_WORK_LOG_H_
#define FULLTEXT_COLLECTION_WORK_LOG_H_

#include <cstdint>
#include <string>

#include "fulltext/collection/coll.h"
#include "fulltext/runtime/dates.h"

inline constexpr int kMsgTransLogged = -26486;         // level 2: line / kind and text
inline constexpr int kMsgTransTraceBegin = -26488;     // level 2
inline constexpr int kMsgTransTraceEnd = -26487;       // level 2
inline constexpr int kMsgTransBadLine = -26494;        // level 2: first word
inline constexpr int kMsgTransNoMemory = -26496;       // level 2
inline constexpr int kMsgTransLockFile = -26608;       // level 2: path
inline constexpr int kMsgTransUnrecoverable = -26493;  // level 2: pdd folder, data.trn
inline constexpr int kMsgTransLogOpen = -26490;        // level 2: path
inline constexpr int kMsgTransLogClose = -26491;       // level 2: path
inline constexpr int kMsgTransCommit = -26489;         // level 2: temp.pdd, temp.trn
inline constexpr int kMsgCollPathListMemory = -26624;

inline constexpr int kTransLineMax = 256;  // lines of at most 255 characters
inline constexpr int kTransFieldMax = 32;
inline constexpr int kTransItemStep = 1024;
inline constexpr char kTransDateTemplate[] = "$Dy $Mon $dd $hh24:$mi:$ss $yyyy";

// Request kinds (numbers kept in SUBMIT lines).
enum WorkRequestKind : int {
  kReqAdd = 0,
  kReqDel = 1,
  kReqClean = 2,
  kReqWords = 3,
  kReqDelById = 4,
  kReqBulkAdd = 5,
  kReqAbout = 6,
  kReqBackup = 7,
  kReqUpdate = 8,
  kReqNone = 9,
  kReqPurge = 10,
  kReqBulkUpdate = 11,
  kReqBulkDelete = 12,
  kReqKinds = 13,
};

// Transaction kinds (names in START and item lines).
enum TransKind : int {
  kTrAdd = 0,
  kTrMrg = 1,
  kTrDel = 2,
  kTrClean = 3,
  kTrOpt = 4,
  kTrLogClean = 5,
  kTrWords = 6,
  kTrDelById = 7,
  kTrBulkAdd = 8,
  kTrAbout = 9,
  kTrBackup = 10,
  kTrUpdate = 11,
  kTrNone = 12,
  kTrPurge = 13,
  kTrSqueeze = 14,
  kTrDefrag = 15,
  kTrBulkUpdate = 16,
  kTrBulkDelete = 17,
  kTrKinds = 18,
};

// The kind's name, or null for an unnamed or unknown number.
const char* WorkRequestName(int kind);
const char* TransKindName(int kind);
inline bool WorkRequestIsBulk(int kind) {
  return kind == kReqBulkAdd || kind == kReqBulkUpdate || kind == kReqBulkDelete;
}
inline bool TransKindIsBulk(int kind) {
  return kind == kTrBulkAdd || kind == kTrBulkUpdate || kind == kTrBulkDelete;
}

// One pending request.
struct RequestNode {
  RequestNode* next;
  int32_t kind;         // WorkRequestKind
  char* text;           // owned
  char* source;         // root name of the request file, owned, or null
  EngTime source_time;  // modification time of the request file
  int64_t offset;       // bulk kinds
  int64_t count;
  int32_t flag;
  uint16_t attempts;
  uint8_t taken;  // moved into a transaction by the planner
  uint8_t eos;    // the parsed line was the end-of-stream line
  uint8_t fresh;  // read from its request file in this pass (the file is due for deletion)
};

// One transaction.
struct TransNode {
  TransNode* next;
  int32_t kind;  // TransKind
  int32_t number;
  EngTime time1;
  EngTime time2;
  int32_t part_number;  // 0 or below: none
  int32_t item_count;
  int32_t item_capacity;
  char** items;
  int32_t attempt_capacity;
  uint16_t* item_attempts;
  char* squeeze_names[2];
  int32_t requeue_count;
  char** requeue;
  int64_t mrg_number;  // MRG: document total; BULKADD: documents added
  int64_t offset;      // bulk kinds: resume offset, remaining count, delete flag
  int64_t count;
  int32_t flag;
  uint16_t attempts;
};

struct TransLog {
  RequestNode* pending;
  RequestNode* pending_tail;
  TransNode* trans;
  int32_t highest;
  EngTime now;
  EngTime last_clean;
  EngTime last_optimize;
  EngTime last_logcheck;
  EngTime last_maintenance;
  int32_t pending_count;
  int32_t request_counts[kReqKinds];
  int32_t trans_counts[kTrKinds];
  // The plan changed nothing and took no request file: data.trn already
  // says it, so no temp.trn was written and there is nothing to commit.
  bool unchanged;
};

// The line reader's read-ahead: one per task and open file.
struct TransReader;

// Reads one line (carriage returns dropped, no line feed kept) into buffer.
// 0, or -2 at the end of the file, on a line longer than size - 1 and on a
// last line without a line feed.
int TransLineRead(Gsv* gsv, char* buffer, int size, int fd);
// Closes the descriptor and drops its read-ahead.
int TransFileClose(Gsv* gsv, int fd);

// Splits a line in place (at most 32 fields) and undoes the writer's text
// escapes in every field; the field count.
int TransSplit(Gsv* gsv, char* line, char** fields);
// Appends text escaped for a quoted field.
void TransEscape(std::string* out, const char* text);

int TransStartParse(Gsv* gsv, Coll* coll, char** fields, int count, TransNode* node, TransLog* log);
// Fills `request` from a SUBMIT line: 0 parsed (request->eos for the EOS
// line), -1 rejected after -26494.
int TransSubmitParse(Gsv* gsv, char** fields, int count, RequestNode* request);
int TransLastParse(Gsv* gsv, char** fields, int count, TransLog* log);

// Reads a log from an open descriptor into the state, then, with scan, the
// work queue. 0 or -2.
int TransLogRead(Coll* coll, int fd, TransLog* log, int scan);
// The log's whole text (LAST lines, transactions, pending requests).
int TransLogText(Gsv* gsv, TransLog* log, std::string* out);
// Writes the whole log to the descriptor. 0 or -2.
int TransLogWrite(Gsv* gsv, TransLog* log, int fd);
// Writes one transaction (START, items, END) to a descriptor, or with -1 or
// -2 posts each line as -26486 (level 2 or 7).
int TransStartWrite(Gsv* gsv, TransNode* trans, int fd);
int TransStartText(Gsv* gsv, TransNode* trans, std::string* out, bool to_file);
int TransSubmitWrite(Gsv* gsv, RequestNode* request, std::string* out);
int TransLastWrite(Gsv* gsv, TransLog* log, std::string* out);
// A time as "%ld" (file, normal collection) or a date text.
void TransTimeText(Gsv* gsv, EngTime time, bool to_file, char* out, size_t size);
// Whether times go to files as engine seconds (a current, non-compatibility
// collection).
bool TransTimesAsSeconds(Gsv* gsv);
// The longest escaped text a request of the kind can carry so that every line
// it becomes fits the reader.
int TransTextRoom(int request_kind);

// The policy's lock retries of the collection.
int LockRetriesOf(const Coll* coll);
int TransLockTake(TaskRoot* root, Coll* coll);
int TransLockRelease(TaskRoot* root, Coll* coll);

// Opens data.trn (made when absent) and temp.trn around the planner.
int TransPlanOpen(TaskRoot* root, Coll* coll, TransNode** out, TransLog* log, int mode, int* blocked);
// Writes the state to temp.trn, synced and closed. 0 or -2.
int TransTempWrite(Coll* coll, TransLog* log);
// Whether the state is what data.trn holds now, with no request file to
// consume (a service step that found no work then writes nothing).
bool TransLogUnchanged(Coll* coll, TransLog* log);
int TransCommitPlain(Coll* coll);
int TransCommitRequests(Coll* coll, TransLog* log);
int TransCommitPdd(Coll* coll);
int TransRecover(Gsv* gsv, Coll* coll);
int TransReplay(Gsv* gsv, Coll* coll);
int TransRequestFilesDelete(Gsv* gsv, Coll* coll, TransLog* log);

// Log list operations.
int RequestAdd(Gsv* gsv, TransLog* log, RequestNode** request, int at_tail);
int TransAdd(Gsv* gsv, TransLog* log, TransNode** trans, int renew);
int TransRemove(Gsv* gsv, TransLog* log, int32_t number);
int TransRemoveWrite(Gsv* gsv, TransLog* log, TransNode* trans, int fd);
int TransAddWrite(Gsv* gsv, TransNode* trans, TransLog* log, int fd);
int TransItemAdd(Gsv* gsv, const char* text, TransNode* trans);
int TransAttemptAdd(Gsv* gsv, uint16_t value, TransNode* trans);
RequestNode* RequestNew();
TransNode* TransNew();
void TransFree(TransNode* trans);
void TransListFree(TransNode* list);
void RequestFree(RequestNode* request);
void RequestListFree(RequestNode* list);
void TransLogFree(TransLog* log);
// Empties the state for another read.
void TransLogReset(TransLog* log);
int TransLogFind(Coll* coll, TransNode* trans, TransLog* log, int* found, const char* file);

int ReservedNumberAdd(Coll* coll, uint32_t number);
int ReservedNumbersClear(Coll* coll);
int TransTrace(Gsv* gsv, TransNode* trans);
int RequestTrace(Gsv* gsv, RequestNode* request, const char* text);
int WorkTrace(Gsv* gsv, TransNode* trans, int start);
int PartPathList(Coll* coll, char*** out, int* count);
void TextArrayFree(Gsv* gsv, char** array, int count);

// The collection side of the engine interface's submit entry.
int CollSubmit(TaskRoot* root, Coll* coll, int kind, const char* const* items, int count, int64_t offset,
               int64_t doc_count, int mode);
// The document deletion that submissions of DEL, DELBYID and UPDATE hand
// their items to at once (progress 0: the documents are only hidden) and
// that the delete jobs run (progress 1: deleted, with progress records);
// the provider installs it. 0 or -2.
using CollDeleteFn = int (*)(Coll* coll, const char* const* items, int count, int by_id, int progress);
void CollSetDeleteHook(CollDeleteFn fn);
CollDeleteFn CollDeleteHook();

#endif  // FULLTEXT_COLLECTION_WORK_LOG_H_
