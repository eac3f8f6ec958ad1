/*
 * Adds documents to a collection as one new partition, from a list of keys or from a bulk file,
 * and deletes the documents a bulk file names. An adding job opens a document table, writes one
 * row per document, builds the word index, closes both tables and may pack them; JobAddCommit then
 * enters the partition into the partition directory. PartBuild carries the tables and paths
 * through these steps, which share its path buffers and so must keep their order. An update
 * deletes the documents its keys already have before it adds. The index builder and the document
 * lookup are hooks installed at run time.
 */
#include "fulltext/collection/coll_jobs.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fulltext/collection/bulk.h"
#include "fulltext/collection/idx_build.h"
#include "fulltext/collection/pdd_list.h"
#include "fulltext/collection/policy.h"
#include "fulltext/collection/table_pack.h"
#include "fulltext/collection/topic_index.h"
#include "fulltext/runtime/dates.h"
#include "fulltext/runtime/fio_stream.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/task_hooks.h"
#include "fulltext/storage/sdb_field.h"
#include "fulltext/storage/sdb_index.h"

namespace {

constexpr int kMsgLevelTrace = 4;
constexpr int kMsgLevelDoc = 5;
// Bulk-load mode starts above this count: 8 rows are written normally, 9 switch it on.
constexpr int32_t kBulkLoadRows = 8;
constexpr int32_t kPackLaterDocs = 1000;
constexpr int32_t kDeleteBatchMax = 16000;

// Null until PartIndexSetHook is called; until then PartBuildIndex fails with -2, and so does
// every adding job that has a document.
std::atomic<PartIndexFn> g_index{nullptr};

// The monotonic clock keeps measured durations right when the system time is changed during a
// build.
int64_t TickMs() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Replaces the extension in place, or appends one if there is none. A dot before the last slash
// belongs to a folder and is left alone: "a.b/00000005" becomes "a.b/00000005.ddd". The buffer
// needs room for the longer text.
void SetExt(char* path, const char* ext) {
  char* slash = std::strrchr(path, '/');
  char* dot = std::strrchr(path, '.');
  if (dot != nullptr && (slash == nullptr || dot > slash)) *dot = 0;
  std::strcat(path, ".");
  std::strcat(path, ext);
}

// A missing policy or a limit of 0 means 4000 documents.
uint32_t MaxNewDocs(const Coll* coll) {
  const uint32_t n = coll->policy != nullptr ? coll->policy->max_new_docs : 0;
  return n > 0 ? n : 4000;
}

// Decides from the expected count, not from what is written later: 1000 documents are not packed,
// 1001 are. Debug bit 0x100 packs at any size, but the policy's defragment setting must be on in
// either case.
bool PackLater(const Coll* coll, int32_t expected) {
  return coll->policy != nullptr && coll->policy->defragment != 0 &&
         ((coll->task->debug & 0x100) != 0 || expected > kPackLaterDocs);
}

// The bulk file relative to the collection's path.
std::string BulkPath(const Coll* coll, const char* text) {
  // An empty result stands for "no file named"; FileExists turns it down, so the job reports the
  // file as missing.
  if (text == nullptr || text[0] == 0) return std::string();
  if (text[0] == '/') return text;
  return std::string(coll->path) + "/" + text;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

void PartIndexSetHook(PartIndexFn fn) { g_index.store(fn); }

int PartBuildOpen(Coll* coll, int32_t number, PartBuild* build, int create, int32_t expected) {
  Gsv* gsv = coll->task;
  // Null table pointers make PartBuildClose harmless on every later path, including the early
  // return below for a number already committed.
  std::memset(build, 0, sizeof *build);
  build->start_ms = TickMs();
  build->number = number;
  PartPathName(coll, number, build->path);
  std::snprintf(build->style, sizeof build->style, "%s/%s", coll->parts_dir, coll->style_ref);
  SetExt(build->path, "ddd");
  SetExt(build->style, "ddd");
  build->pack = PackLater(coll, expected) ? 1 : 0;
  build->create_flags = kSdbUpdate;
  int rc = 0;
  if (create) {
    for (PddEntry* e = PddEntries(coll); e != nullptr; e = e->next) {
      if (e->number == number) return -2;  // a committed partition is never rebuilt
    }
    // A job cut off before its commit may have left tables under this
    // number; nothing in the partition directory names them.
    unlink(build->path);
    // The word table's name is made in a copy, since build->path must keep "ddd" for the create
    // that follows.
    char words[kPathMax];
    std::snprintf(words, sizeof words, "%s", build->path);
    SetExt(words, "did");
    unlink(words);
    rc = SdbCreate(gsv, &build->docs, build->path, 0, build->create_flags, build->style);
    if (rc == 0) rc = PartDescWrite(gsv, build->docs);
    if (rc == 0) rc = DddStampSet(gsv, build->docs, static_cast<int32_t>(TIME_now(gsv)));
  } else {
    rc = SdbOpen(gsv, &build->docs, build->path, kSdbUpdate);
  }
  if (rc != 0) {
    // Closes what was opened before the failure. Callers close again on their common exit path,
    // which does nothing because PartBuildClose clears both pointers.
    PartBuildClose(coll, build);
    return -2;
  }
  return 0;
}

void PartBuildClose(Coll* coll, PartBuild* build) {
  if (build->docs != nullptr) SdbClose(coll->task, build->docs);
  if (build->words != nullptr) SdbClose(coll->task, build->words);
  build->docs = nullptr;
  build->words = nullptr;
}

// Turns build->path and build->style from "ddd" to "did" and leaves them so. The document table
// must still be open, as the index function gets both tables.
int PartBuildIndex(Coll* coll, PartBuild* build, int32_t count) {
  Gsv* gsv = coll->task;
  SetExt(build->path, "did");
  SetExt(build->style, "did");
  PartIndexFn index = g_index.load();
  if (index == nullptr) return -2;
  if (SdbCreate(gsv, &build->words, build->path, 0, build->create_flags, build->style) != 0) return -2;
  // The budget is 3000 per document, raised to the policy's floor and then cut to its ceiling, so
  // the ceiling wins if the two conflict; a ceiling of 0 means none. 1000 documents give 3000000
  // before these limits. The sum is done in 64 bits and capped when it is passed on as 32 bits.
  uint64_t budget = static_cast<uint64_t>(count) * 3000;
  if (coll->policy != nullptr) {
    budget = std::max<uint64_t>(budget, coll->policy->instances_floor);
    if (coll->policy->instances_ceiling > 0)
      budget = std::min<uint64_t>(budget, coll->policy->instances_ceiling);
  }
  PartIndexArgs args{coll,           build->docs,
                     build->words,   build->style,
                     coll->temp_dir, static_cast<uint32_t>(std::min<uint64_t>(budget, 0xFFFFFFFFu))};
  return index(gsv, &args) == 0 ? 0 : -2;
}

// Completes a build whose rows are all written: word index, then the minimum and maximum update,
// then leaving bulk-load mode, all while the document table is open. Any -2 leaves the partition
// uncommitted, and the caller still has to call PartBuildClose.
int PartBuildFinish(void*, Coll* coll, PartBuild* build, int32_t count) {
  Gsv* gsv = coll->task;
  if (PartBuildIndex(coll, build, count) != 0) return -2;
  if (SdbUpdateMinMax(gsv, build->docs) != 0) return -2;
  if (build->bulk_load) {
    SdbSetFlags(gsv, build->docs, kSdbNoIndexUpdate, 0);
    build->bulk_load = 0;
  }
  SdbTable* docs = build->docs;
  SdbTable* words = build->words;
  // Ownership moves to the locals before closing, so that the caller's PartBuildClose cannot close
  // a table a second time if one of these closes fails.
  build->docs = nullptr;
  build->words = nullptr;
  // Both closes run before either result is tested; a failure of the first must not leave the
  // second table open.
  const int a = SdbClose(gsv, docs);
  const int b = SdbClose(gsv, words);
  if (a != 0 || b != 0) return -2;
  char base[kPathMax];
  std::snprintf(base, sizeof base, "%s", build->path);
  char* dot = std::strrchr(base, '.');
  if (dot != nullptr) *dot = 0;
  // Packing works on the files by path, after both tables are closed. A failure here fails the
  // whole build, unlike the topic index below.
  if (build->pack) {
    MSG_push(gsv, kMsgLevelTrace, kMsgJobPacking);
    TASK_wait(gsv, 0, 0, 0, 0);
    for (const char* ext : {"ddd", "did"}) {
      char path[kPathMax + 8];
      std::snprintf(path, sizeof path, "%s.%s", base, ext);
      if (TablePack(gsv, path, nullptr) != 0) return -2;
      TASK_wait(gsv, 0, 0, 0, 0);
    }
  }
  // The session's topics over the new partition; a topic index is a store
  // of results, so a failure leaves the partition to be evaluated directly.
  PartTopicIndexOpen(coll, build->number);
  MSG_push(gsv, kMsgLevelTrace, kMsgJobTiming, static_cast<long>(TickMs() - build->start_ms),
           static_cast<long>(count), base);
  return 0;
}

int JobAdd(void* session, Coll* coll, int32_t number, const char* const* keys, int count) {
  Gsv* gsv = coll->task;
  const int c = count > 0 ? count : 500;
  // Scales the row number to a progress of 0 to about 20. For 500 keys the step is 40, so row 150
  // gives 150 * 40 / 1000 = 6, the first value reported, and row 499 gives 19, just below the 20
  // sent before the index build.
  const int step = std::max(1, 20000 / c);
  CollProgress(coll, kProgressAdding, 1, 1);
  PartBuild build{};
  int rc = PartBuildOpen(coll, number, &build, 1, count);
  if (rc == 0) {
    const int key = SdbFieldFind(gsv, build.docs, "SrkQgwKey");
    const int docid = SdbFieldFind(gsv, build.docs, "_DOCID");
    int fn = -1, sz = -1;
    // When this yields 1, each row also gets its content through BulkVarFieldFile, with the key as
    // the text that names it.
    const bool content = BulkFnField(gsv, build.docs, 0, "DOC", &fn, &sz) == 1;
    if (key < 0 || docid < 0) rc = -2;
    if (rc == 0 && count > kBulkLoadRows) {
      SdbSetFlags(gsv, build.docs, kSdbNoIndexUpdate, 1);
      build.bulk_load = 1;
    }
    int last = 0;
    for (int i = 0; rc == 0 && i < count; i++) {
      if (SdbFieldWriteStr(gsv, build.docs, key, i, keys[i]) != 0 ||
          SdbFieldWriteInt(gsv, build.docs, docid, i, 0) != 0 ||
          (content && BulkVarFieldFile(gsv, build.docs, i, keys[i], fn, sz) != 0)) {
        rc = -2;
        break;
      }
      const int m = static_cast<int>(static_cast<int64_t>(i) * step / 1000);
      // Reports only when progress has grown by more than 5, to keep progress records few.
      if (m > last + 5) {
        CollProgress(coll, kProgressAdding, 1, m);
        last = m;
      }
    }
    if (rc == 0) {
      CollProgress(coll, kProgressAdding, 1, 20);
      rc = PartBuildFinish(session, coll, &build, count);
    }
  }
  if (rc != 0 && build.path[0] != 0) {
    // The name is made anew because build.path carries a "ddd" or "did" extension, depending on
    // how far the build came.
    char base[256];
    PartPathName(coll, number, base);
    MSG_push(gsv, kMsgError, kMsgJobNotBuilt, 1L, base);
  }
  PartBuildClose(coll, &build);
  CollProgress(coll, kProgressAdding, 1, 99);
  return rc == 0 ? 0 : -2;
}

// Returns 0 with *resume and *remaining at -1 when the file is missing or holds no usable
// document, so the job counts as run and not as failed. On success *resume is -1 when nothing is
// left, else the offset at which a follow-up request continues.
int JobBulkAdd(void* session, Coll* coll, int32_t number, const char* const* texts, int64_t offset,
               int64_t count, int64_t* resume, int64_t* remaining, int64_t* added) {
  Gsv* gsv = coll->task;
  *added = 0;
  const char* file = texts != nullptr && texts[0] != nullptr ? texts[0] : "";
  const std::string path = BulkPath(coll, file);
  BulkReadState* state = BulkStateNew(gsv, path.c_str());
  if (state == nullptr) return -2;
  MSG_push(gsv, kMsgLevelTrace, kMsgJobBulkAdd, coll->path, static_cast<long>(number), file,
           static_cast<long>(offset), static_cast<long>(count));
  CollProgress(coll, kProgressAdding, 1, 1);
  InStream* in = nullptr;
  if (!FileExists(path) ||
      InStreamOpen(gsv, &in, path.c_str(), 0, std::max<int64_t>(offset, 0), kInStreamNoLimit) != 0) {
    MSG_push(gsv, kMsgError, kMsgJobBulkMissing, file);
    BulkStateClear(gsv, state, 1);
    *resume = -1;
    *remaining = -1;
    CollProgress(coll, kProgressAdding, 1, 99);
    return 0;
  }
  // The smaller of the partition limit and the request's count applies; a count of 0 or less means
  // up to the partition limit.
  int64_t n = MaxNewDocs(coll);
  if (count > 0 && count < n) n = count;
  PartBuild build{};
  int rc = PartBuildOpen(coll, number, &build, 1, static_cast<int32_t>(n));
  const int docid = rc == 0 ? SdbFieldFind(gsv, build.docs, "_DOCID") : -1;
  if (rc == 0 && docid < 0) rc = -2;
  if (rc == 0 && n > kBulkLoadRows) {
    SdbSetFlags(gsv, build.docs, kSdbNoIndexUpdate, 1);
    build.bulk_load = 1;
  }
  int64_t done = 0;
  bool at_end = false;
  while (rc == 0 && done < n) {
    // Taken before the read, which moves state->resume on; the message about a missing key needs
    // the offset where the record began.
    const int64_t record_at = state->resume > 0 ? state->resume : std::max<int64_t>(offset, 0);
    const int r = BulkRecordRead(gsv, state, in);
    if (r == -2) {
      rc = -2;
      break;
    }
    if (state->entries != nullptr) {
      // A record without exactly one key is reported and skipped. It does not advance `done`, so
      // row numbers stay without gaps.
      if (state->key_count != 1 || state->key == nullptr) {
        MSG_push(gsv, kMsgError, kMsgJobNoKey, coll->path, file, static_cast<long>(record_at));
      } else {
        MSG_push(gsv, kMsgLevelDoc, kMsgJobDocTrace, static_cast<long>(done + 1), "SrkQgwKey",
                 state->key->value);
        state->document = static_cast<int32_t>(done);
        if (SdbFieldWriteInt(gsv, build.docs, docid, state->document, 0) != 0 ||
            BulkRecordApply(gsv, build.docs, state) != 0) {
          rc = -2;
          break;
        }
        done++;
      }
    }
    BulkStateClear(gsv, state, 0);
    // Tested only after the record is handled, because the read that reaches the end of the file
    // can still deliver a last document.
    if (r == -1) {
      at_end = true;
      break;
    }
  }
  int64_t position = state->resume;
  bool more = false;
  // Looks further only if the partition limit, not the request's count, ended the loop. With a
  // limit of 4000 and a count of 10000, 4000 are done and, if another document follows, 6000
  // remain; with a count of 3000 the request is complete and nothing is read ahead.
  if (rc == 0 && !at_end && (count <= 0 || done < count)) {
    // Read ahead: is there another document after the limit?
    for (;;) {
      const int r = BulkRecordRead(gsv, state, in);
      const bool doc = state->entries != nullptr;
      BulkStateClear(gsv, state, 0);
      if (r == -2) {
        rc = -2;
        break;
      }
      if (doc) {
        more = true;
        break;
      }
      if (r == -1) break;
      // Moves past reads that held no document only, so the position stays in front of the
      // document found and the next job reads it again.
      position = state->resume;
    }
  }
  InStreamFree(gsv, in);
  if (rc == 0 && done > 0) {
    CollProgress(coll, kProgressAdding, 1, 20);
    rc = PartBuildFinish(session, coll, &build, static_cast<int32_t>(done));
    if (more) {
      *resume = position;
      *remaining = count - done > 0 ? count - done : 0;
    } else {
      *resume = -1;
      *remaining = 0;
    }
  } else if (rc == 0) {
    MSG_push(gsv, kMsgError, kMsgJobNoDocument, coll->path, file);
    *resume = -1;
    *remaining = -1;
  }
  if (rc != 0) {
    char base[256];
    PartPathName(coll, number, base);
    MSG_push(gsv, kMsgError, kMsgJobNotBuilt, 1L, base);
  }
  PartBuildClose(coll, &build);
  BulkStateClear(gsv, state, 1);
  CollProgress(coll, kProgressAdding, 1, 99);
  *added = done;
  return rc == 0 ? 0 : -2;
}

int JobBulkDelete(void*, Coll* coll, const char* const* texts, int64_t offset, int64_t count, int64_t* resume,
                  int64_t* remaining, int64_t* added) {
  Gsv* gsv = coll->task;
  *added = 0;
  const char* file = texts != nullptr && texts[0] != nullptr ? texts[0] : "";
  const std::string path = BulkPath(coll, file);
  BulkReadState* state = BulkStateNew(gsv, path.c_str());
  if (state == nullptr) return -2;
  MSG_push(gsv, kMsgLevelTrace, kMsgJobBulkDelete, coll->path, file, static_cast<long>(offset),
           static_cast<long>(count));
  CollProgress(coll, kProgressDeleting, 1, 1);
  InStream* in = nullptr;
  if (!FileExists(path) ||
      InStreamOpen(gsv, &in, path.c_str(), 0, std::max<int64_t>(offset, 0), kInStreamNoLimit) != 0) {
    MSG_push(gsv, kMsgError, kMsgJobBulkMissing, file);
    BulkStateClear(gsv, state, 1);
    *resume = -1;
    *remaining = -1;
    CollProgress(coll, kProgressDeleting, 1, 99);
    return 0;
  }
  // A batch holds at most 16000 values: a max_new_docs of 50000 gives 16000, the default gives
  // 4000, and a count of 100 lowers it to 100.
  int32_t batch = static_cast<int32_t>(std::min<uint32_t>(MaxNewDocs(coll), kDeleteBatchMax));
  if (count > 0 && count < batch) batch = static_cast<int32_t>(count);
  int rc = 0;
  for (;;) {
    const int r = BulkDeleteRead(gsv, state, in, batch);
    if (r == -2) {
      rc = -2;
      break;
    }
    std::vector<const char*> values;
    for (BulkEntry* e = state->entries; e != nullptr; e = e->next) values.push_back(e->value);
    std::reverse(values.begin(), values.end());  // entries are kept last first
    if (!values.empty()) {
      // One entry's field name decides for the whole batch whether its values are document ids or
      // keys. The list is not empty here, so the entry exists.
      const bool by_id = strcasecmp(state->entries->name, "_SrkDocId") == 0;
      CollDeleteFn del = CollDeleteHook();
      // A batch that cannot be deleted fails the job: the planner retries it
      // with the bulk file still in place.
      if (del == nullptr ||
          del(coll, values.data(), static_cast<int>(values.size()), by_id ? 1 : 0, 1) != 0) {
        rc = -2;
        break;
      }
    }
    BulkStateClear(gsv, state, 0);
    // The end is checked after the deletion, so the values that came with the last read are not
    // lost.
    if (r == -1) break;
  }
  InStreamFree(gsv, in);
  BulkStateClear(gsv, state, 1);
  *resume = -1;
  *remaining = 0;
  CollProgress(coll, kProgressDeleting, 1, 99);
  return rc;
}

namespace {
std::atomic<const CollDocIdServices*> g_doc_ids{nullptr};
}  // namespace

// Only the pointer is kept, so the services object must live as long as update jobs can run.
void CollSetDocIdServices(const CollDocIdServices* services) { g_doc_ids.store(services); }

// Collects the documents of the keys, deletes them, then divides the keys by outcome. With no keys
// or no services installed, all keys stay and nothing is deleted. A -2 can come after documents
// were already deleted, but `keys` and *count are then still unchanged.
int JobUpdateSplit(Coll* coll, char** keys, int32_t* count, char*** requeue, int32_t* requeue_count) {
  *requeue = nullptr;
  *requeue_count = 0;
  const CollDocIdServices* services = g_doc_ids.load();
  if (*count <= 0 || services == nullptr) return 0;
  Gsv* gsv = coll->task;
  int32_t* ids = nullptr;
  DocIdPair* pairs = nullptr;
  int found = 0;
  const int report = coll->policy != nullptr && coll->policy->error_on_bad_update ? 1 : 0;
  if (services->collect(gsv, coll, keys, *count, &ids, &found, &pairs, report) != 0) return -2;
  if (found == 0) {
    // The pairs array may exist even though no document was found, so it is released here too.
    services->release(gsv, ids, found, pairs);
    return 0;
  }
  std::vector<uint8_t> marks(static_cast<size_t>(found), 0);
  int rc = services->secure(coll->root, ids, found, 1, marks.data());
  // The numbers come back sorted with their marks.
  std::vector<int32_t> kept;
  for (int i = 0; i < found; i++) {
    if (marks[static_cast<size_t>(i)] != 0) kept.push_back(ids[i]);
  }
  std::vector<char*> stay, again;
  // Both halves keep the caller's order. If A has document 7, B has none and C has 9, and 9 could
  // not be deleted, then A and B stay, C is requeued and *count becomes 2. Two keys with the same
  // undeleted document are both requeued.
  for (int32_t i = 0; i < *count; i++) {
    const DocIdPair& p = pairs[i];
    const bool undeleted = p.found && std::binary_search(kept.begin(), kept.end(), p.id);
    (undeleted ? again : stay).push_back(keys[i]);
  }
  // Comes before the test of rc so that the arrays are freed on failure as well; `pairs` is not
  // used after this.
  services->release(gsv, ids, found, pairs);
  if (rc != 0) return -2;
  if (!again.empty()) {
    *requeue = static_cast<char**>(std::malloc(sizeof(char*) * again.size()));
    if (*requeue == nullptr) return -2;
    std::copy(again.begin(), again.end(), *requeue);
    *requeue_count = static_cast<int32_t>(again.size());
  }
  // Moves pointers, not texts: the requeued texts now belong to the requeue list, and entries of
  // `keys` beyond the new *count are stale and must not be used or freed.
  std::copy(stay.begin(), stay.end(), keys);
  *count = static_cast<int32_t>(stay.size());
  return 0;
}

int JobUpdate(Coll* coll, int32_t number, char** keys, int32_t* count, char*** requeue,
              int32_t* requeue_count) {
  if (JobUpdateSplit(coll, keys, count, requeue, requeue_count) != 0) return -2;
  // With every key requeued no partition is built, yet the result is 0; the caller has to look at
  // *count before it commits the number.
  if (*count <= 0) return 0;
  return JobAdd(coll->session, coll, number, keys, *count);
}

// Call it only after the build succeeded, since this is what makes the partition visible to
// searches. The path goes in without an extension, in a list ended by null.
int JobAddCommit(Coll* coll, int32_t number) {
  char path[256];
  PartPathName(coll, number, path);
  const char* paths[] = {path, nullptr};
  if (PddAppend(coll, paths) != 0) return -2;
  return PddCommit(coll, 0, 1);
}
