// The word-index build run and its stop and index lists.
#include "fulltext/query/wex.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "fulltext/collection/fw_merge.h"
#include "fulltext/collection/fw_words.h"
#include "fulltext/runtime/dates.h"
#include "fulltext/runtime/fio.h"
#include "fulltext/runtime/fio_stream.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/runtime/scanner.h"
#include "fulltext/storage/sdb_field.h"

namespace {

constexpr int kColourWex = 53;
constexpr size_t kListWordMax = 132;
WexStyleHooks g_hooks{};

// Works from names stored without an extension, so ".did" is added for the table itself and the
// pattern "name.*" finds the files beside it. The array is left null and the count zero, so a
// second call does nothing. The failure path in WexRun needs this: it calls here with `remove`
// set, and WexFree then calls again without it.
void FreeRuns(Gsv* gsv, WexState* s, bool remove) {
  for (int32_t i = 0; i < s->run_count; i++) {
    if (remove) {
      std::string path = s->runs[i];
      IO_remove(gsv, (path + ".did").c_str(), 0);
      // The run table's value files share its name.
      char pattern[kPathMax];
      std::snprintf(pattern, sizeof pattern, "%s.*", s->runs[i]);
      DirScan* scan = nullptr;
      // The directory part keeps its trailing separator, so a found name can be appended to it
      // directly. An empty part means the current directory.
      std::string dir = path.substr(0, static_cast<size_t>(IO_lastsep(path.c_str()) + 1));
      if (IO_diropen(gsv, &scan, dir.empty() ? "." : dir.c_str(), IO_basename(pattern), 0) == 0) {
        char name[kPathMax];
        while (IO_dirnext(gsv, scan, name) == 0) IO_remove(gsv, (dir + IO_basename(name)).c_str(), 0);
        IO_dirclose(gsv, scan);
      }
    }
    HEAP_free(gsv, gsv->heap, s->runs[i]);
  }
  HEAP_freeif(gsv, s->runs);
  s->runs = nullptr;
  s->run_count = 0;
}

// The count rises only after both allocations succeed, so `run_count` covers valid names only. The
// grown array is stored before the name is copied because the reallocation may have moved it.
bool AddRun(Gsv* gsv, WexState* s, const char* path) {
  auto** grown = static_cast<char**>(HEAP_realloc(
      gsv, gsv->heap, s->runs, sizeof(char*) * static_cast<size_t>(s->run_count + 1), kColourWex));
  if (grown == nullptr) return false;
  s->runs = grown;
  s->runs[s->run_count] = HEAP_strdup(gsv, gsv->heap, path, kColourWex);
  if (s->runs[s->run_count] == nullptr) return false;
  s->run_count++;
  return true;
}

// A list word as a scanner pattern matching exactly that text.
std::string Literal(Gsv* gsv, const char* word) {
  std::string out;
  for (size_t i = 0; word[i] != 0 && i < kListWordMax; i++) {
    // Characters are lower-cased through the language table, then anything outside a-z and 0-9
    // gets a backslash so that it cannot act as a pattern operator: "C++" becomes "c\+\+".
    const uint8_t c = gsv->lng.tolower[static_cast<uint8_t>(word[i])];
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) out += '\\';
    out += static_cast<char>(c);
  }
  return out;
}

// Scanner and path are cleared together, because WexWordList takes a matching path with a non-null
// scanner to mean that the list is already compiled.
void DropList(Gsv* gsv, WexState* s) {
  if (s->build.stop != nullptr) ScanFree(gsv, s->build.stop);
  s->build.stop = nullptr;
  s->list_path[0] = 0;
}

}  // namespace

// The hooks are copied, so the caller's struct need not outlive the call. Null clears them, after
// which WexStart succeeds only for requests that bring their own stream.
void WexSetStyleHooks(const WexStyleHooks* hooks) { g_hooks = hooks != nullptr ? *hooks : WexStyleHooks{}; }

// A stop list wins when both files exist. With neither, a list held from an earlier call is
// dropped and the result is still 0, as a build without lists is normal. A list that cannot be
// opened or compiled gives -2 and leaves no list held.
int WexWordList(Gsv* gsv, WexState* s, const char* base) {
  char path[kPathMax];
  bool stop = true;
  std::snprintf(path, sizeof path, "%s.stp", base);
  if (IO_access(gsv, path) == 0) {
    std::snprintf(path, sizeof path, "%s.go", base);
    stop = false;
    if (IO_access(gsv, path) == 0) {
      DropList(gsv, s);
      return 0;
    }
  }
  // The path alone decides whether the held list is kept; the file's contents are not compared.
  if (std::strcmp(path, s->list_path) == 0 && s->build.stop != nullptr) {
    MSG_push(gsv, kMsgInfo, kStatusWexListKept, path);
    return 0;
  }
  DropList(gsv, s);
  MSG_push(gsv, kMsgStatus, kStatusWexList, path);
  InStream* in = nullptr;
  if (InStreamOpen(gsv, &in, path, 0, 0, kInStreamNoLimit) != 0) {
    return MSG_push(gsv, kMsgError, kMsgWexNoList, path), -2;
  }
  Scanner* scanner = nullptr;
  int rc = ScanNew(gsv, &scanner);
  // The two answers swap with the kind of list: a word matched by a stop list is skipped and the
  // rest kept, while a word matched by an index list is kept and the rest skipped.
  const int listed = stop ? kIdxStopSkip : kIdxStopKeep;
  const int rest = stop ? kIdxStopKeep : kIdxStopSkip;
  bool first_line = true, patterns = false;
  while (rc == 0 && STR_readline(gsv, in) == kReadLine) {
    const char* line = in->line;
    // The marker counts only as the very first line. After it, each non-empty line is one scanner
    // pattern, used as written without lower-casing or escaping.
    if (first_line && std::strcmp(line, "$patterns") == 0) {
      patterns = true;
      first_line = false;
      continue;
    }
    first_line = false;
    if (patterns) {
      if (*line == 0) continue;
      // The anchors tie the pattern to the whole word, so "[ab].*" takes "barn" but not "cat",
      // which merely contains an a.
      rc = ScanAddRule(gsv, scanner, ("^" + std::string(line) + "$").c_str(), listed);
      continue;
    }
    // Every blank-separated token is a word.
    std::string text(line);
    size_t at = 0;
    while (rc == 0 && at < text.size()) {
      while (at < text.size() && (gsv->lng.ctype[static_cast<uint8_t>(text[at])] & kCtypeSpace)) at++;
      size_t end = at;
      while (end < text.size() && !(gsv->lng.ctype[static_cast<uint8_t>(text[end])] & kCtypeSpace)) end++;
      // Blanks at the end of a line leave `at` and `end` both at the text's length, and this check
      // keeps them from adding an empty rule. For "the and" the tokens are 0 to 3 and 4 to 7.
      if (end > at)
        rc = ScanAddRule(gsv, scanner, ("^" + Literal(gsv, text.substr(at, end - at).c_str()) + "$").c_str(),
                         listed);
      at = end;
    }
  }
  InStreamFree(gsv, in);
  // Follows the listed rules and carries the opposite answer, for text that none of them takes.
  if (rc == 0) rc = ScanAddRule(gsv, scanner, ".|\\n", rest);
  if (rc == 0) rc = ScanCompile(gsv, scanner);
  // Failures from creating the scanner onwards meet here, hence the null check. The stored path is
  // still empty, so the next call tries to load the list again.
  if (rc != 0) {
    if (scanner != nullptr) ScanFree(gsv, scanner);
    return MSG_push(gsv, kMsgError, kMsgWexNoList, path), -2;
  }
  s->build.stop = scanner;
  std::snprintf(s->list_path, sizeof s->list_path, "%s", path);
  s->list_patterns = patterns ? 1 : 0;
  return 0;
}

// The flags must be in the build before IdxBuildFields works on it. WexRun and WexMergeRuns later
// read kIdxTrees from the same place.
int WexFields(Gsv* gsv, WexState* s, SdbTable* words) {
  s->build.flags = s->field_flags;
  return IdxBuildFields(gsv, &s->build, words);
}

// Refuses a request that already has a state. It may be called ahead of WexRun, which starts a
// state only when there is none, so a caller can adjust the state in between. `rq->state` is set
// last and stays null on failure.
int WexStart(Gsv* gsv, WexRequest* rq) {
  if (rq->state != nullptr) return -2;
  auto* s = static_cast<WexState*>(HEAP_alloc(gsv, gsv->heap, sizeof(WexState), kColourWex));
  if (s == nullptr) return -2;
  std::memset(s, 0, sizeof *s);
  // The names cross over here: the request's `budget` counts occurrence records and becomes the
  // capacity, while its `size_limit` becomes the state's `budget`, which is later handed to
  // IdxRunWrite and the merge.
  s->capacity = rq->budget != 0 ? static_cast<int32_t>(rq->budget) : kIdxDefaultCapacity;
  s->budget = rq->size_limit != 0 ? rq->size_limit : kIdxDefaultLimit;
  s->field_flags = kIdxDefaultFlags;
  s->stream = rq->stream;
  if (s->stream == nullptr) {
    if (g_hooks.get == nullptr || g_hooks.get(gsv, &s->stream, &s->style) != 0 || s->stream == nullptr) {
      HEAP_free(gsv, gsv->heap, s);
      return MSG_push(gsv, kMsgError, kMsgWexNoStyle), -2;
    }
  }
  rq->state = s;
  return 0;
}

// Leaves run files on disk, since only the names are freed here; the merge or the failure path of
// WexRun removes the files. A failing style release is reported as 254, but the state is freed all
// the same.
int WexFree(Gsv* gsv, WexRequest* rq) {
  WexState* s = rq->state;
  if (s == nullptr) return 0;
  int result = 0;
  DropList(gsv, s);
  IdxBuildRelease(gsv, &s->build);
  if (s->records != nullptr) HEAP_free_huge(gsv, gsv->heap, s->records);
  FreeRuns(gsv, s, false);
  if (s->style != nullptr && g_hooks.release != nullptr && g_hooks.release(gsv, s->style) != 0) result = 254;
  HEAP_free(gsv, gsv->heap, s);
  rq->state = nullptr;
  return result;
}

// The request borrows the name array from the state. On success the names are freed here; on -2
// they stay, so that the caller's failure path can still delete the run files by name.
int WexMergeRuns(Gsv* gsv, WexState* s, SdbTable* words, uint32_t budget, uint32_t stamp, const char* base) {
  MSG_push(gsv, kMsgStatus, kStatusWexMerge, s->run_count);
  (void)base;
  FwMergeRequest mr{};
  mr.output = words;
  mr.inputs = s->runs;
  mr.input_count = s->run_count;
  mr.size_limit = budget;
  mr.stamp = stamp;
  mr.built = static_cast<uint32_t>(TIME_now(gsv));
  mr.drop_inputs = 1;
  // Trees only when the build asks for them; side tables and word counts
  // only where the word index has them.
  mr.flags = kFwMergeDefaultFlags;
  if (!(s->build.flags & kIdxTrees)) mr.remove |= kFwMergeTrees;
  if (FwMerge(gsv, &mr) != 0) return -2;
  // The merge dropped the run tables with their files.
  for (int32_t i = 0; i < s->run_count; i++) HEAP_free(gsv, gsv->heap, s->runs[i]);
  HEAP_freeif(gsv, s->runs);
  s->runs = nullptr;
  s->run_count = 0;
  return 0;
}

// On success the state stays with the request and the caller must pass it to WexFree; on failure
// it has already been freed, even if the caller made it with WexStart. Tables handed in open are
// not closed here, only those opened or created by this call.
int WexRun(Gsv* gsv, WexRequest* rq) {
  if (rq->state == nullptr && WexStart(gsv, rq) != 0) return -2;
  WexState* s = rq->state;
  FwBuild& b = s->build;
  // The occurrence buffer, halved while it cannot be had.
  while (s->records == nullptr) {
    s->records = static_cast<FwOccRecord*>(HEAP_alloc_huge(
        gsv, gsv->heap, sizeof(FwOccRecord) * (static_cast<size_t>(s->capacity) + 1), kColourWex));
    if (s->records != nullptr) break;
    // A capacity of 32767 or less is tried once and not halved. Starting from 40000, a failure may
    // lead to 20000 if kIdxMinCapacity permits, but 20000 is the last try.
    if (s->capacity <= 0x7FFF || s->capacity / 2 < kIdxMinCapacity) {
      MSG_push(gsv, kMsgError, kMsgIdxNoMemory);
      WexFree(gsv, rq);
      return -2;
    }
    MSG_push(gsv, kMsgWarn, kMsgIdxHalved, s->capacity, s->capacity / 2);
    s->capacity /= 2;
  }
  b.records = s->records;
  b.capacity = s->capacity;
  b.stream = s->stream;
  b.list = rq->list;
  b.auto_location = 1;

  SdbTable* docs = rq->docs;
  SdbTable* words = rq->words;
  bool docs_opened = false, words_created = false;
  int rc = 0;
  // Order matters: run files go while their names still exist, and WexFree comes last because it
  // frees `s`. This can run before a chunk has begun or just after one has ended. A word index
  // supplied by the caller is not dropped.
  auto fail = [&]() {
    FreeRuns(gsv, s, true);
    IdxChunkEnd(gsv, &b);
    if (words_created && words != nullptr) SdbDrop(gsv, words, 1);
    if (docs_opened && docs != nullptr) SdbClose(gsv, docs);
    rq->state = s;
    WexFree(gsv, rq);
    return -2;
  };
  if (docs == nullptr) {
    if (rq->docs_path == nullptr || SdbOpen(gsv, &docs, rq->docs_path, kSdbUpdate) != 0) return fail();
    docs_opened = true;
  }
  if (words == nullptr) {
    char path[kPathMax];
    std::snprintf(path, sizeof path, "%s", rq->words_path != nullptr ? rq->words_path : "");
    IO_setext(path, "did", 1);
    if (rq->words_path == nullptr || rq->words_style == nullptr ||
        SdbCreate(gsv, &words, path, 0, kSdbUpdate, rq->words_style) != 0) {
      words = nullptr;
      return fail();
    }
    words_created = true;
  }
  // The base name: given, or the word index's path without extension.
  std::snprintf(s->base, sizeof s->base, "%s", rq->base != nullptr ? rq->base : SdbGetPath(gsv, words));
  if (rq->base == nullptr) {
    // The dot is searched for only after the last separator, so "a.b/idx.did" gives "a.b/idx" and
    // a dot in a directory name is left alone.
    const int sep = IO_lastsep(s->base);
    char* dot = std::strrchr(s->base + sep + 1, '.');
    if (dot != nullptr) *dot = 0;
  }
  MSG_push(gsv, kMsgInfo, kStatusWexTables, SdbGetPath(gsv, docs), SdbGetPath(gsv, words));
  if (WexFields(gsv, s, words) != 0 || WexWordList(gsv, s, s->base) != 0) return fail();

  const int32_t count = IdxDocCount(gsv, docs);
  if (count < 0) return fail();
  int32_t stamp = 0;
  DddStampGet(gsv, docs, &stamp);
  uint16_t first = 0;
  const uint16_t end = static_cast<uint16_t>(count);
  // The body runs at least once, so a partition with no documents still gets its word index
  // written.
  do {
    if (IdxChunkBegin(gsv, &b) != 0) return fail();
    const uint16_t from = first;
    if (IdxDocumentsIndex(gsv, &b, docs, words, &first, end) != 0) return fail();
    if (first == from && first < end) return fail();  // no document could be taken
    // IdxDocumentsIndex has moved `first` past the documents it took. If the first chunk took them
    // all, it is written straight to the word index. Otherwise every chunk becomes a run, the last
    // one too: with 40 documents and four a chunk, the tenth chunk reaches 40 but `run_count` is
    // already 9.
    if (first < end || s->run_count > 0) {
      // This chunk goes to a run table of its own.
      char run[kPathMax + 32];
      const char* dir = rq->run_dir;
      if (dir != nullptr) {
        std::snprintf(run, sizeof run, "%s/%sr%d", dir, IO_basename(s->base), static_cast<int>(s->run_count));
      } else {
        std::snprintf(run, sizeof run, "%sr%d", s->base, static_cast<int>(s->run_count));
      }
      const char* style = rq->words_style;
      SdbTable* table = nullptr;
      if (style == nullptr ||
          SdbCreate(gsv, &table, (std::string(run) + ".did").c_str(), 0, kSdbUpdate, style) != 0 ||
          !AddRun(gsv, s, run)) {
        // The run is not yet listed in the state, so the failure path could not find its files and
        // the table is dropped here. Once AddRun has succeeded, closing is enough, as the files
        // are then deleted by name.
        if (table != nullptr) SdbDrop(gsv, table, 1);
        return fail();
      }
      // Run tables come from the word index's own descriptor: the build's
      // field numbers hold for them.
      if (IdxRunWrite(gsv, &b, docs, table, first - from, s->budget) != 0) {
        SdbClose(gsv, table);
        return fail();
      }
      rc = SdbClose(gsv, table);
    } else {
      rc = IdxRunWrite(gsv, &b, docs, words, first - from, s->budget);
    }
    IdxChunkEnd(gsv, &b);
    if (rc != 0) return fail();
  } while (first < end);

  if (s->run_count > 0) {
    if (WexMergeRuns(gsv, s, words, s->budget, static_cast<uint32_t>(stamp), s->base) != 0) return fail();
    SdbTableControl(gsv, words, 0);
  } else if (b.flags & kIdxTrees) {
    MSG_push(gsv, kMsgInfo, kStatusWexSingle);
    if (FwTreesBuild(gsv, words, b.flags) != 0) return fail();
  }
  if (IdxDocTableFinish(gsv, docs, count) != 0) return fail();
  if (docs_opened) SdbClose(gsv, docs);
  if (words_created) SdbClose(gsv, words);
  return 0;
}
