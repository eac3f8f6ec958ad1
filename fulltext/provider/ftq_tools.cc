// The tool entries: building a synonym database from a control file and
// writing a synonym or thesaurus database back as one (mksyd), and listing
// the word or zone table of a partition (didump).
//
// Each runs as an engine task started from its command line. What the tool
// prints goes to the task's message output; its status goes out through the
// task's end messages, and the entries always return 0.
#include <cstring>

#include "fulltext/collection/fw_index.h"
#include "fulltext/provider/ftq_provider.h"
#include "fulltext/provider/srk_api.h"
#include "fulltext/query/synonyms.h"
#include "fulltext/runtime/args_parse.h"
#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/runtime/str_format.h"
#include "fulltext/storage/bits.h"
#include "fulltext/storage/field_match.h"
#include "fulltext/storage/fw_idx.h"
#include "fulltext/storage/op_compare.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"

namespace {

// ---- mksyd -------------------------------------------------------------------

enum MkSydArg { kMkSydControl, kMkSydSyd, kMkSydThd, kMkSydDump, kMkSydArgCount };

const ArgsOption kMkSydOptions[kMkSydArgCount] = {
    {'f', "CONTROL", kArgFileName},
    {0, "SYD", kArgFileName},
    {0, "THD", kArgFileName},
    {0, "DUMP", kArgFlag},
};

constexpr const char* kMkSydUsage[] = {
    "Usage: mksyd -f <control_file> -syd <synonym db>\n",         " or\n",
    "Usage: mksyd -dump -syd <synonym db> -f <control_file>\n",   " or\n",
    "Usage: mksyd -dump -thd <thesaurus db> -f <control_file>\n",
};

constexpr int kToolFailed = -2;  // mksyd's status after a usage message or a failure

int MkSydUsage(Gsv* gsv) {
  for (const char* line : kMkSydUsage) MSG_display(gsv, line, 1);
  return kToolFailed;
}

// `name` with the extension `ext` (replacing one it has) into `out`
// (kPathMax bytes); false when it does not fit.
bool WithExtension(const char* name, const char* ext, char* out) {
  const size_t n = std::strlen(name);
  if (n == 0 || n + 1 + std::strlen(ext) >= static_cast<size_t>(kPathMax)) return false;
  std::memcpy(out, name, n + 1);
  IO_setext(out, ext, 1);
  return true;
}

int MkSydBuild(Gsv* gsv, const char* control_path, const char* name) {
  char path[kPathMax];
  if (!WithExtension(name, "syd", path)) return MSG_push(gsv, kMsgError, kMsgSydOutput, name), kToolFailed;
  SydControl* control = nullptr;
  if (SydReadControl(gsv, control_path, &control) != 0) return kToolFailed;
  // The database is built beside its name and renamed over it; the build
  // stores the time of the build as "THDSTAMP".
  const int status = SydBuildFile(gsv, path, control);
  SydControlFree(gsv, control);
  return status == 0 ? 0 : kToolFailed;
}

int MkSydDump(Gsv* gsv, const char* control_path, const char* name, bool thesaurus) {
  char path[kPathMax];
  if (!WithExtension(name, thesaurus ? "thd" : "syd", path)) {
    return MSG_push(gsv, kMsgError, kMsgSdbNotFound, name), kToolFailed;
  }
  SdbTable* table = nullptr;
  if (SdbOpen(gsv, &table, path, 0) != 0) return kToolFailed;
  int status = thesaurus ? ThdDump(gsv, table, control_path) : SydDump(gsv, table, control_path);
  if (SdbClose(gsv, table) != 0) status = -2;
  return status == 0 ? 0 : kToolFailed;
}

int MkSydRun(Gsv* gsv, int argc, char** argv) {
  if (argc < 2) return MkSydUsage(gsv);
  ArgsValue v[kMkSydArgCount];
  if (ArgsParse(gsv, &argc, &argv, kMkSydArgCount, kMkSydOptions, v) != 0 || argc > 1) return MkSydUsage(gsv);
  if (!v[kMkSydControl].set || (v[kMkSydSyd].set && v[kMkSydThd].set)) return MkSydUsage(gsv);
  const char* control = v[kMkSydControl].text();
  if (!v[kMkSydDump].set) {
    if (!v[kMkSydSyd].set) return MkSydUsage(gsv);
    return MkSydBuild(gsv, control, v[kMkSydSyd].text());
  }
  if (v[kMkSydThd].set) return MkSydDump(gsv, control, v[kMkSydThd].text(), true);
  if (v[kMkSydSyd].set) return MkSydDump(gsv, control, v[kMkSydSyd].text(), false);
  return MkSydUsage(gsv);
}

// ---- didump ------------------------------------------------------------------

enum DidumpArg { kDidumpVerbose, kDidumpZones, kDidumpPattern, kDidumpArgCount };

const ArgsOption kDidumpOptions[kDidumpArgCount] = {
    {'v', "VERBOSE", kArgFlag},
    {'z', "ZONES", kArgFlag},
    {0, "PATTERN", kArgText},
};

constexpr char kDidumpUsage[] = "Usage: didump [-v] [-pattern <word pattern>] <partition name>\n";
constexpr int kDidumpUsageStatus = 2;
constexpr int kDidumpLine = 512;     // bytes of one printed line
constexpr int kDidumpWordMax = 256;  // bytes of a word read
constexpr int32_t kMatchScratch = 16384;
constexpr int kColourPatternBits = 0x3E;

// Lists the rows of the word table (or the zone table) with the printer of
// their occurrence lists, only those matching the pattern when one is given.
int DidumpList(Gsv* gsv, FwIndex* idx, const ArgsValue* v) {
  SdbTable* table = idx->table;
  const bool zones = v[kDidumpZones].set != 0;
  const bool verbose = v[kDidumpVerbose].set != 0;
  const int field = SdbFieldIndex(gsv, table, zones ? "FWZONE" : "FWWORD");
  if (field < 0) return kToolFailed;
  const int32_t rows = SdbNumRecords(gsv, table, field);
  int32_t documents = 0;
  if (rows < 0 || FwIdxGetStamp(gsv, table, &documents) != 0) return kToolFailed;
  FwCursor probe{};
  probe.zone = zones ? 1 : 0;
  const FwFormat* printer = FwCursorFormat(idx, &probe);

  MSG_displayf(gsv, "%d Documents\n", documents);
  char line[kDidumpLine];
  STR_sprintf(gsv, line, sizeof line, "%-28s\tSize\t", "Word");
  if (printer->dump(gsv, idx, nullptr, line, sizeof line, 0) != 0) return kToolFailed;

  uint8_t* marks = nullptr;
  uint8_t* scratch = nullptr;
  auto release = [&](int status) {
    if (marks != nullptr) HEAP_free_huge(gsv, gsv->heap, marks);
    if (scratch != nullptr) HEAP_free_huge(gsv, gsv->heap, scratch);
    return status;
  };
  if (v[kDidumpPattern].set && rows > 0) {
    const size_t bytes = static_cast<size_t>(rows) / 8 + 1;
    marks = static_cast<uint8_t*>(HEAP_alloc_huge(gsv, gsv->heap, bytes, kColourPatternBits));
    scratch = static_cast<uint8_t*>(HEAP_alloc_huge(gsv, gsv->heap, kMatchScratch, kColourPatternBits));
    if (marks == nullptr || scratch == nullptr) {
      MSG_push(gsv, kMsgError, kMsgSdbNoMemory);
      return release(kToolFailed);
    }
    std::memset(marks, 0, bytes);
    if (SdbFieldMatchBits(gsv, table, field, 0, rows, kOpCmpMatches, v[kDidumpPattern].text(), marks, scratch,
                          kMatchScratch, kBitsCopy) != 0) {
      return release(kToolFailed);
    }
  }
  for (int32_t row = 0; row < rows; row++) {
    if (v[kDidumpPattern].set && (marks[row >> 3] & (1u << (row & 7))) == 0) continue;
    char word[kDidumpWordMax + 1];
    if (SdbFieldRead(gsv, table, field, row, word, kDidumpWordMax) != 0) return release(kToolFailed);
    word[kDidumpWordMax] = 0;
    FwCursor cur{};
    cur.row = row;
    cur.zone = probe.zone;
    if (printer->load(gsv, idx, &cur, verbose ? 1 : 0) != 0) {
      FwBufFree(gsv, &cur);
      return release(kToolFailed);
    }
    STR_sprintf(gsv, line, sizeof line, "%-28s\t", word);
    const int printed = printer->dump(gsv, idx, &cur, line, sizeof line, verbose ? 1 : 0);
    FwBufFree(gsv, &cur);
    if (printed != 0) return release(kToolFailed);
  }
  return release(0);
}

int DidumpRun(Gsv* gsv, const char* partition, const ArgsValue* v) {
  char path[kPathMax];
  if (!WithExtension(partition, "did", path))
    return MSG_push(gsv, kMsgError, kMsgSdbNotFound, partition), kToolFailed;
  SdbTable* table = nullptr;
  if (SdbOpen(gsv, &table, path, 0) != 0) return kToolFailed;
  FwIndex idx;
  int status = FwIndexOpen(gsv, &idx, table, nullptr, 1) == 0 ? DidumpList(gsv, &idx, v) : kToolFailed;
  if (SdbClose(gsv, table) != 0) status = kToolFailed;
  return status;
}

}  // namespace

int FTQMkSyd(int argc, char** argv) {
  SrkEngineInstall();
  Gsv* gsv = nullptr;
  if (ENG_start(&gsv, &argc, &argv, 0, nullptr) < 0 || gsv == nullptr) return 0;
  MSG_displaycode(gsv, MkSydRun(gsv, argc, argv));
  return 0;
}

int FTQDidump(int argc, char** argv) {
  SrkEngineInstall();
  // The tool's own options are taken off the command line before the task
  // starts from what is left: the start's options include "-v" (the engine
  // home, with a value), which would otherwise take didump's "-v" and the
  // argument after it. A task without arguments parses them.
  ArgsValue v[kDidumpArgCount];
  int parsed = -2;
  {
    Gsv* parser = nullptr;
    EngOptions quiet{};
    quiet.debug = kDebugQuiet;
    if (ENG_start(&parser, nullptr, nullptr, 0, &quiet) < 0 || parser == nullptr) return 0;
    parsed = ArgsParse(parser, &argc, &argv, kDidumpArgCount, kDidumpOptions, v);
    ENG_end(parser, 1);
  }
  Gsv* gsv = nullptr;
  if (ENG_start(&gsv, &argc, &argv, 0, nullptr) < 0 || gsv == nullptr) return 0;
  if (parsed != 0 || argc != 2 || ArgsIsOption(argv[1])) {
    MSG_display(gsv, kDidumpUsage, 1);
    MSG_displaycode(gsv, kDidumpUsageStatus);
    return 0;
  }
  MSG_displaycode(gsv, DidumpRun(gsv, argv[1], v));
  return 0;
}
