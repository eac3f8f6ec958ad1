// The work queue: every change to a collection is first written as a request
// file "t???????.wrk" in its work folder, one SUBMIT line per text and an
// end-of-stream line. The service reads the files, oldest first, into the
// pending requests of the work log and deletes them once the log holding them
// is committed.
//
// A writer holds an exclusive lock on its file until the file is complete;
// the scan passes over a locked file. An unlocked file without its EOS line
// is withheld once (a ".bad" marker) and moved to the morgue the next time.
#ifndef FULLTEXT_COLLECTION_WORK_QUEUE_H_
#define FULLTEXT_COLLECTION_WORK_QUEUE_H_

#include <cstdint>

#include "fulltext/collection/coll.h"
#include "fulltext/collection/work_log.h"

inline constexpr int kMsgWorkNotCreated = -26615;   // level 2: work folder
inline constexpr int kMsgWorkNotWritten = -26614;   // level 2
inline constexpr int kMsgWorkNotFound = -26569;     // level 2: text
inline constexpr int kMsgWorkTooLong = -26359;      // level 2: limit, tail
inline constexpr int kMsgWorkLineEnd = -26358;      // level 2: text
inline constexpr int kMsgWorkBacklog = -26485;      // level 3: collection path
inline constexpr int kMsgWorkMorgueBegin = -26483;  // level 2
inline constexpr int kMsgWorkMorgueEnd = -26482;    // level 2
inline constexpr int kMsgWorkMovedAside = -26598;   // level 2: from, to
inline constexpr int kMsgDirMissing = -31922;       // level 2: path

inline constexpr int kWorkScanMax = 4000;
inline constexpr int kWorkYieldReason = 709;
inline constexpr int kWorkTextMax = 255;

// Whether the collection's disk keeps the policy's free kilobytes (else
// -26619). 0 or -2.
int CollDiskCheck(Coll* coll);
int WorkSubmit(Coll* coll, int kind, const char* const* texts, int count, int64_t offset, int64_t doc_count,
               int flag);
// Writes one SUBMIT line; an offset below 0 selects the ordinary form.
int WorkLineWrite(Gsv* gsv, int fd, const char* word, const char* text, int64_t offset, int64_t count,
                  int flag);
int WorkWordsSubmit(Coll* coll, int kind);
int WorkQueueScan(Gsv* gsv, Coll* coll, TransLog* log);
int WorkFileRead(Gsv* gsv, Coll* coll, TransLog* log, const char* path, const char* root_name);
int WorkFileIncomplete(Gsv* gsv, Coll* coll, TransLog* log, const char* path);
// Orders (path, time) pairs by time.
struct WorkFileEntry {
  char* path;
  EngTime time;
};
int WorkTimeCompare(const void* a, const void* b);
// Whether the path is inside the collection's folder tree (bulk and argument
// files named by requests must be).
bool WorkPathConfined(Coll* coll, const char* path);
// Whether a request file's root name is one the log can carry (letters,
// digits, '_' and '-').
bool WorkSourceName(const char* text);
// Whether a parsed request may enter the log: a request naming a file must
// name one inside the collection (else -26569).
bool WorkRequestAccept(Coll* coll, const RequestNode* request);
// Whether a request kind's text names a file (bulk, about, backup, purge).
bool WorkNamesFile(int kind);

// The start of a work step: plans the next transaction inside the collection
// lock and installs the new log. *trans is the chosen transaction (the
// caller frees it with TransFree) or null; *blocked tells that work waits.
// 0, 3 when the transaction's lock cannot be taken, 4 out of memory, or the
// partition list refresh's code.
int WorkStart(TaskRoot* root, Coll* coll, TransNode** trans, int* blocked);
// Fills the session's work-step slots and the about update's queue hook.
void WorkFillSessionServices(SessionServices* services);

#endif  // FULLTEXT_COLLECTION_WORK_QUEUE_H_
