// The partition maintenance jobs and the collection's assist word list.
#include "fulltext/collection/part_jobs.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "fulltext/collection/about.h"
#include "fulltext/collection/coll_jobs.h"
#include "fulltext/collection/coll_lock.h"
#include "fulltext/collection/coll_progress.h"
#include "fulltext/collection/fw_merge.h"
#include "fulltext/collection/idx_build.h"
#include "fulltext/collection/part_merge.h"
#include "fulltext/collection/pdd_list.h"
#include "fulltext/collection/policy.h"
#include "fulltext/collection/table_pack.h"
#include "fulltext/collection/topics.h"
#include "fulltext/collection/word_list.h"
#include "fulltext/collection/work_select.h"
#include "fulltext/runtime/dates.h"
#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/fio.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/runtime/task_hooks.h"
#include "fulltext/storage/sdb_field.h"

namespace {

// Carries out partition maintenance as transactions with a run step, which builds new table files,
// and a commit step, which puts them into the partition directory. PartJobsInstall registers the
// steps, and thin wrappers unpack the transaction for the job functions. A squeeze or
// defragmentation hands the names of its working copies from run to commit as text in
// squeeze_names[0], so the run has to finish first. The word list job has no commit: it builds
// under a temporary name and renames the result to the next number. CollAssistOpen then finds the
// newest numbered list and reopens it when file times differ.
int64_t TickMs() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::string StyleBase(Coll* coll) { return std::string(coll->parts_dir) + "/" + coll->style_ref; }

std::string WithExt(const std::string& base, const char* ext) { return base + "." + ext; }

// A dot starts an extension when it follows the last slash, so "/data.v2/00000007" comes back
// whole and "/data.v2/00000007.ddd" loses its last four characters.
std::string StripExt(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot) : path;
}

// The working copies of a SQUEEZE or DEFRAG, one line per item (an empty
// line for an item without a copy), kept with the transaction.
std::vector<std::string> WorkingCopies(const TransNode* t) {
  // Line i belongs to item i, so empty lines are kept as empty strings. A transaction without text
  // gives an empty vector, which is why JobSqueezeCommit checks the size before indexing.
  std::vector<std::string> out;
  const char* text = t->squeeze_names[0];
  if (text == nullptr) return out;
  for (const char* p = text;;) {
    const char* nl = std::strchr(p, '\n');
    if (nl == nullptr) break;
    out.emplace_back(p, static_cast<size_t>(nl - p));
    p = nl + 1;
  }
  return out;
}

// The text is malloc'ed because the squeeze functions release it with free. Three items whose
// second has no copy become "a", an empty line and "b", so positions survive.
void SetWorkingCopies(TransNode* t, const std::vector<std::string>& copies) {
  std::free(t->squeeze_names[0]);
  t->squeeze_names[0] = nullptr;
  std::string text;
  for (const std::string& c : copies) text += c + "\n";
  t->squeeze_names[0] = strdup(text.c_str());
}

// The leading digits of the file name give the number, so "/parts/00000012.pdd" yields 12. No
// current directory, or a name starting with another character, yields 0.
int32_t CurrentPddNumber(Coll* coll) {
  if (coll->current_pdd == nullptr) return 0;
  const char* base = std::strrchr(coll->current_pdd, '/');
  base = base != nullptr ? base + 1 : coll->current_pdd;
  return base[0] >= '0' && base[0] <= '9' ? static_cast<int32_t>(std::strtol(base, nullptr, 10)) : 0;
}

int RunMerge(TaskRoot*, Coll* coll, TransNode* t) {
  return JobMerge(coll->session, coll, t->items, t->item_count, t->part_number, t->mrg_number);
}

int CommitMerge(Coll* coll, TransNode* t) {
  return JobMergeCommit(coll->session, coll, t->items, t->item_count, t->part_number);
}

// The last argument picks the mode, and run and commit must agree on it: the commit drops an item
// without a copy from the directory for 1 and leaves it listed for 0.
int RunSqueeze(TaskRoot*, Coll* coll, TransNode* t) { return JobSqueeze(coll->session, coll, t, 1); }
int RunDefrag(TaskRoot*, Coll* coll, TransNode* t) { return JobSqueeze(coll->session, coll, t, 0); }
int CommitSqueeze(Coll* coll, TransNode* t) { return JobSqueezeCommit(coll, t, 1); }
int CommitDefrag(Coll* coll, TransNode* t) { return JobSqueezeCommit(coll, t, 0); }
int RunWords(TaskRoot*, Coll* coll, TransNode*) { return JobWords(coll->session, coll); }

// Folds the status and count into the one pointer that the planner hook takes. Failure and an
// empty result both become null; an empty result still has an allocated list to release.
char** Candidates(Coll* coll, int deleted_only) {
  char** list = nullptr;
  int32_t count = 0;
  if (SqueezeCandidates(coll, &list, &count, deleted_only) != 0 || count == 0) {
    if (list != nullptr) TextArrayFree(coll->task, list, -1);
    return nullptr;
  }
  return list;
}

}  // namespace

int JobMergeRun(Coll* coll, char* output, const char* const* items, int32_t count, int squeeze) {
  Gsv* gsv = coll->task;
  const std::string style = StyleBase(coll);
  PartMergeRequest rq{};
  rq.output = output;
  rq.style = style.c_str();
  rq.temp_dir = coll->temp_dir;
  rq.size_limit = -1;
  // A negative marker makes DocTableMerge put a .mrg file beside each input before copying its
  // rows.
  rq.marker = -1;
  rq.container = coll->policy != nullptr ? coll->policy->defragment : 0;
  rq.copy_mode = squeeze;
  rq.inputs = items;
  rq.input_count = count;
  rq.coll = coll;
  return PartMerge(gsv, &rq);
}

int JobMerge(void*, Coll* coll, const char* const* items, int32_t count, int32_t number, int64_t mrg_number) {
  Gsv* gsv = coll->task;
  char path[kPathMax];
  // The merge writes straight under the final number. The partition stays unlisted until
  // JobMergeCommit, and PartMerge refuses a number that the directory already lists.
  PartPathName(coll, number, path);
  MSG_push(gsv, kMsgStatus, kMsgJobMergeBegin, static_cast<long>(mrg_number), static_cast<long>(count), path);
  const int64_t start = TickMs();
  CollProgress(coll, kProgressMerging, 1, 1);
  const int rc = JobMergeRun(coll, path, items, count, 0);
  MSG_push(gsv, kMsgStatus, kMsgJobMergeEnd, static_cast<long>(TickMs() - start),
           static_cast<long>(mrg_number), static_cast<long>(count), path);
  CollProgress(coll, kProgressMerging, 1, 99);
  return rc == 0 ? 0 : -2;
}

// Marks the inputs, then exchanges them for the merged partition in one replacement, so the
// committed directory does not list the same documents twice. The path is rebuilt from `number`,
// which must be the one given to JobMerge.
int JobMergeCommit(void*, Coll* coll, const char* const* items, int32_t count, int32_t number) {
  Gsv* gsv = coll->task;
  std::vector<const char*> old;
  for (int32_t i = 0; i < count; i++) {
    if (MergeMarkInput(gsv, items[i]) != 0) return -2;
    old.push_back(items[i]);
  }
  old.push_back(nullptr);
  char path[kPathMax];
  PartPathName(coll, number, path);
  if (PddReplace(coll, path, old.data()) != 0 || PddCommit(coll, 0, 0) != 0) {
    PddRelease(coll);
    return -2;
  }
  return 0;
}

int PartCopyTables(Coll* coll, const char* new_path, const char* old_path) {
  Gsv* gsv = coll->task;
  for (const char* ext : {"ddd", "did"}) {
    const std::string to = WithExt(StripExt(new_path), ext);
    const std::string from = WithExt(StripExt(old_path), ext);
    unlink(to.c_str());
    if (TablePack(gsv, from.c_str(), to.c_str()) != 0) return -2;
    TASK_wait(gsv, 0, 0, 0, 0);
  }
  return 0;
}

int JobSqueeze(void*, Coll* coll, TransNode* t, int squeeze) {
  Gsv* gsv = coll->task;
  std::vector<std::string> copies(static_cast<size_t>(t->item_count));
  CollProgress(coll, kProgressMerging, 1, 1);
  // Removes the tables of the items handled so far, finished ones included, because a failed run
  // leaves nothing to commit. Empty slots, reached or not, are skipped.
  auto fail = [&]() {
    for (const std::string& c : copies) {
      if (c.empty()) continue;
      for (const char* ext : {"ddd", "did"}) unlink(WithExt(StripExt(c), ext).c_str());
    }
    std::free(t->squeeze_names[0]);
    t->squeeze_names[0] = nullptr;
    return -2;
  };
  for (int32_t i = 0; i < t->item_count; i++) {
    char work[kPathMax];
    if (CollTempReserve(coll, work, coll->parts_dir, "ddd") != 0) {
      MSG_push(gsv, kMsgError, kMsgJobSqueezeTemp, coll->parts_dir);
      return fail();
    }
    // The reserved name is stored before the work starts, so that fail() also finds the
    // half-written tables of this item.
    copies[static_cast<size_t>(i)] = work;
    const int64_t start = TickMs();
    MSG_push(gsv, kMsgStatus, kMsgJobSqueezeBegin, t->items[i]);
    int rc;
    char output[kPathMax];
    std::snprintf(output, sizeof output, "%s", StripExt(work).c_str());
    if (squeeze) {
      const char* one[] = {t->items[i], nullptr};
      rc = JobMergeRun(coll, output, one, 1, 1);
    } else {
      rc = PartCopyTables(coll, output, t->items[i]);
    }
    if (rc != 0) return fail();
    // PartMerge empties the name when no document is left and returns before touching any output
    // file, so the reserved file is removed here. The cleared slot tells the commit that there is
    // no copy.
    if (output[0] == 0) {
      unlink(work);
      copies[static_cast<size_t>(i)].clear();
    } else {
      copies[static_cast<size_t>(i)] = output;
    }
    MSG_push(gsv, kMsgStatus, kMsgJobSqueezeEnd, static_cast<long>(TickMs() - start), t->items[i]);
    // Three items report 33, 66 and 99.
    CollProgress(coll, kProgressMerging, 1, (i * 99 + 99) / t->item_count);
  }
  SetWorkingCopies(t, copies);
  return 0;
}

// Renames the copies to their final numbers and marks the old partitions before it changes the
// directory, so that the directory committed at the end names tables that are already in place.
int JobSqueezeCommit(Coll* coll, TransNode* t, int squeeze) {
  Gsv* gsv = coll->task;
  const std::vector<std::string> copies = WorkingCopies(t);
  std::vector<std::string> renamed(static_cast<size_t>(t->item_count));
  for (int32_t i = 0; i < t->item_count; i++) {
    const std::string copy = static_cast<size_t>(i) < copies.size() ? copies[static_cast<size_t>(i)] : "";
    if (!copy.empty()) {
      char path[kPathMax];
      // part_number is the last number of the transaction's run of numbers: with 12 and three
      // items the copies become 10, 11 and 12. An item without a copy leaves its number unused.
      PartPathName(coll, t->part_number - t->item_count + 1 + i, path);
      for (const char* ext : {"ddd", "did"}) {
        if (TableRenameTo(gsv, WithExt(copy, ext).c_str(), WithExt(path, ext).c_str()) != 0) return -2;
      }
      renamed[static_cast<size_t>(i)] = path;
    }
    if (MergeMarkInput(gsv, t->items[i]) != 0) return -2;
  }
  int rc = 0;
  if (squeeze) {
    // The list in its old order, each squeezed partition replaced by its
    // copy or left out when nothing of it remained.
    std::vector<std::string> paths;
    for (PddEntry* e = PddEntries(coll); e != nullptr; e = e->next) {
      char path[kPathMax];
      PartPathName(coll, e->number, path);
      int item = -1;
      for (int32_t i = 0; i < t->item_count && item < 0; i++) {
        if (PartNumberOf(t->items[i]) == e->number) item = i;
      }
      if (item < 0)
        paths.emplace_back(path);
      else if (!renamed[static_cast<size_t>(item)].empty())
        paths.push_back(renamed[static_cast<size_t>(item)]);
    }
    std::vector<const char*> list;
    for (const std::string& p : paths) list.push_back(p.c_str());
    list.push_back(nullptr);
    // The list is rebuilt from nothing, which is possible because `paths` holds its own copies of
    // the names. `paths` must not change while `list` points into it.
    PddRelease(coll);
    rc = PddAppend(coll, list.data());
  } else {
    for (int32_t i = 0; i < t->item_count && rc == 0; i++) {
      if (renamed[static_cast<size_t>(i)].empty()) continue;
      const char* old[] = {t->items[i], nullptr};
      rc = PddReplace(coll, renamed[static_cast<size_t>(i)].c_str(), old);
    }
  }
  if (rc == 0) rc = PddCommit(coll, 0, squeeze ? 1 : 0);
  if (rc != 0) PddRelease(coll);
  // After the renames the recorded names no longer exist, so the text goes whether or not the
  // directory was committed.
  std::free(t->squeeze_names[0]);
  t->squeeze_names[0] = nullptr;
  return rc == 0 ? 0 : -2;
}

int SqueezeCandidates(Coll* coll, char*** out, int32_t* count, int deleted_only) {
  Gsv* gsv = coll->task;
  *out = nullptr;
  *count = 0;
  // A max_parts of 20 gives room for 21 paths, and without a positive limit there is room for 65.
  // The zeroed extra slot ends the list with null.
  const int32_t room =
      (coll->policy != nullptr && coll->policy->max_parts > 0 ? coll->policy->max_parts : 64) + 1;
  auto** list = static_cast<char**>(std::calloc(static_cast<size_t>(room) + 1, sizeof(char*)));
  if (list == nullptr) return MSG_push(gsv, kMsgError, kMsgCollNoMemory), -2;
  int32_t n = 0;
  for (PddEntry* e = PddEntries(coll); e != nullptr && n < room; e = e->next) {
    char path[kPathMax];
    PartPathName(coll, e->number, path);
    bool keep = false;
    if (deleted_only) {
      SdbTable* docs = nullptr;
      if (SdbOpen(gsv, &docs, WithExt(path, "ddd").c_str(), 0) == 0) {
        const int32_t docs_count = IdxDocCount(gsv, docs);
        uint8_t* bits = nullptr;
        if (docs_count > 0 && PartDeletedBits(gsv, docs, docs_count, &bits) == 0 && bits != nullptr) {
          for (int32_t i = 0; i <= docs_count / 8 && !keep; i++) keep = bits[i] != 0;
        }
        HEAP_freeif(gsv, bits);
        SdbClose(gsv, docs);
      }
    } else {
      keep = PartTablesPacked(coll, e->number) == 0;
    }
    if (!keep) continue;
    list[n] = strdup(path);
    if (list[n] == nullptr) {
      TextArrayFree(gsv, list, n);
      return MSG_push(gsv, kMsgError, kMsgCollNoMemory), -2;
    }
    n++;
  }
  *out = list;
  *count = n;
  return 0;
}

// Merges the partitions' word tables into one new list. Without partitions it succeeds and leaves
// the existing list alone. Until the final rename a failure costs no more than the temporary file.
int JobWords(void*, Coll* coll) {
  Gsv* gsv = coll->task;
  char** parts = nullptr;
  int count = 0;
  if (PartPathList(coll, &parts, &count) != 0) return -2;
  if (count == 0) {
    TextArrayFree(gsv, parts, 0);
    std::free(parts);
    return 0;
  }
  if (coll->assists == nullptr && CollAssistInit(coll) != 0) {
    TextArrayFree(gsv, parts, count);
    return -2;
  }
  CollAssist* a = coll->assists;
  const bool compat = coll->eng.state == kCollCompat;
  const bool pack = !compat;
  if (!IO_isdir(a->dir)) IO_mkdir(gsv, a->dir);
  const std::string style = StyleBase(coll);
  char desc[kPathMax];
  std::snprintf(desc, sizeof desc, "%s", style.c_str());
  IO_setext(desc, "wld", 1);
  const char* temp = IO_tmpname_beside(gsv, a->temp_wordlist);
  std::string table_path = temp != nullptr ? temp : "";
  SdbTable* table = nullptr;
  int rc = table_path.empty() ? -2 : 0;
  if (rc == 0) {
    unlink(table_path.c_str());
    rc = SdbCreate(gsv, &table, table_path.c_str(), 0, kSdbUpdate, desc) == 0 ? 0 : -2;
  }
  if (rc == 0) {
    FwMergeRequest fw{};
    fw.output = table;
    fw.inputs = parts;
    fw.input_count = count > 255 ? 255 : count;
    fw.extension = "did";
    fw.temp_dir = coll->temp_dir;
    fw.progress = 0;
    fw.stamp = static_cast<uint32_t>(CurrentPddNumber(coll));
    fw.built = static_cast<uint32_t>(TIME_now(gsv));
    fw.flags = 0x200F;
    rc = FwMerge(gsv, &fw);
  }
  TextArrayFree(gsv, parts, count);
  if (rc != 0) {
    if (table != nullptr)
      SdbDrop(gsv, table, 1);
    else if (!table_path.empty())
      unlink(table_path.c_str());
    return -2;
  }
  if (SdbClose(gsv, table) != 0) {
    unlink(table_path.c_str());
    return -2;
  }
  if (pack && TablePack(gsv, table_path.c_str(), nullptr) != 0) {
    unlink(table_path.c_str());
    return -2;
  }
  // The number is taken last, after the table has been closed and packed, so a file that gets a
  // numbered name here is a finished list.
  char next[kPathMax];
  if (NumberedFileNext(gsv, a->dir, next, "????????.wld", "wld") != 0 ||
      TableRenameTo(gsv, table_path.c_str(), next) != 0) {
    unlink(table_path.c_str());
    return -2;
  }
  if (a->wordlist_current != nullptr) {
    // The touch changes the time of the old file. A holder that still has this list open compares
    // that time in CollAssistOpen, sees a difference and looks for the newest list.
    FIO_touch(gsv, kFioDevPlain, a->wordlist_current);
    HEAP_freeif(gsv, a->wordlist_current);
  }
  a->wordlist_current = HEAP_strdup(gsv, gsv->heap, next, kColourApi);
  if (!compat) {
    // The new list is opened before the old one is released, so a failed open leaves the
    // collection with the list it had.
    WordList* list = WldOpen(gsv, coll->path);
    if (list != nullptr) {
      WldRelease(gsv, static_cast<WordList*>(coll->word_list));
      coll->word_list = list;
    }
  }
  return 0;
}

// Forgets the table and what was read from it, with -1 for an absent field. wordlist_current
// stays, as it names the file and not the open table; closing twice is harmless.
void CollAssistClose(Coll* coll) {
  CollAssist* a = coll->assists;
  if (a == nullptr) return;
  if (a->wordlist != nullptr) SdbClose(coll->task, a->wordlist);
  a->wordlist = nullptr;
  a->wordlist_time = 0;
  a->wordlist_words = 0;
  a->f_word = a->f_case = a->f_stem = a->f_sound = -1;
}

// Keeps the open list while its file time is unchanged, otherwise closes it and opens the highest
// numbered file. Finding no list also returns 0, so callers must check that wordlist is not null
// before using it.
int CollAssistOpen(Coll* coll) {
  Gsv* gsv = coll->task;
  if (coll->assists == nullptr && CollAssistInit(coll) != 0) return -2;
  CollAssist* a = coll->assists;
  if (a->wordlist != nullptr && a->wordlist_current != nullptr) {
    int64_t time = 0;
    if (IO_filetime_ns(gsv, a->wordlist_current, &time) == 0 && time == a->wordlist_time) return 0;
  }
  CollAssistClose(coll);
  char found[kPathMax] = {};
  if (!IO_isdir(a->dir) || NumberedFileLatest(gsv, a->dir, found, "????????.wld", "wld") != 0 ||
      found[0] == 0) {
    return 0;
  }
  const char* dot = std::strrchr(found, '.');
  // The name needs a digit right before the dot: "00000003.wld" is accepted, while "abcdefgh.wld"
  // counts as no list at all.
  if (dot == nullptr || dot == found || dot[-1] < '0' || dot[-1] > '9' ||
      std::strlen(IO_basename(found)) <= 4) {
    return 0;
  }
  HEAP_freeif(gsv, a->wordlist_current);
  a->wordlist_current = HEAP_strdup(gsv, gsv->heap, found, kColourApi);
  if (a->wordlist_current == nullptr) return MSG_push(gsv, kMsgError, kMsgCollNoMemory), -2;
  if (SdbOpen(gsv, &a->wordlist, found, 0) != 0) {
    a->wordlist = nullptr;
    return -2;
  }
  IO_filetime_ns(gsv, found, &a->wordlist_time);
  a->f_word = SdbFieldFind(gsv, a->wordlist, "FWWORD");
  // A list without the FWWORD field or without a single word is closed again and reported as a
  // failure, unlike a missing list. The three fields looked up below may be absent.
  a->wordlist_words = a->f_word >= 0 ? SdbNumRecords(gsv, a->wordlist, a->f_word) : 0;
  if (a->f_word < 0 || a->wordlist_words < 1) {
    CollAssistClose(coll);
    return -2;
  }
  auto optional = [&](const char* name) {
    const int f = SdbFieldFind(gsv, a->wordlist, name);
    return f < 0 ? -1 : f;
  };
  a->f_case = optional("CASEDEX");
  a->f_stem = optional("STEMDEX");
  a->f_sound = optional("SOUNDEX");
  return 0;
}

void PartJobsInstall() {
  WorkSetJob(kTrMrg, RunMerge, CommitMerge);
  WorkSetJob(kTrSqueeze, RunSqueeze, CommitSqueeze);
  WorkSetJob(kTrDefrag, RunDefrag, CommitDefrag);
  // The word list job takes no commit function because JobWords puts its result in place itself
  // and does not change the partition directory.
  WorkSetJob(kTrWords, RunWords, nullptr);
  WorkSetSqueezeCandidates(Candidates);
}
