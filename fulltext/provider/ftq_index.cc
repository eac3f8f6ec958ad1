// Indexing a database: the index directory, the collection's start step,
// its style files and stamps, full builds through bulk files, updates and
// deletions by key, and the last index time.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fulltext/collection/about.h"
#include "fulltext/collection/coll.h"
#include "fulltext/collection/coll_check.h"
#include "fulltext/collection/coll_lock.h"
#include "fulltext/collection/pdd_list.h"
#include "fulltext/collection/policy.h"
#include "fulltext/provider/ftq_provider.h"
#include "fulltext/provider/srk_api.h"
#include "fulltext/provider/srk_doc.h"
#include "platform/cairn/kcairn.h"

namespace {

// Upper bound for keys in one submit and documents in one bulk file. IndexOnce clamps its batch to
// this value, whether it comes from the environment or from the sizing formula.
constexpr uint32_t kMaxBatch = 5000;
// The longest key is three groups of 16 hex digits and two colons, 50 characters, and the
// terminator makes 51. A change to the key layout in FTQNoteToRecord has to change this too, as
// snprintf would cut the key short.
constexpr size_t kKeyMax = 51;  // a catalog key and its end
// Set by FTQIndexStart once it has created the collection in this run. It makes IndexOnce stamp
// the minimum time first, leave out the deletions, ask for housekeeping at the end, and remove the
// whole directory on an abort.
constexpr uint32_t kFlagMade = 0x04;
// Documents go to the engine through bulk files instead of as lists of keys. Set for a new
// collection, and for an existing catalog index that has no time stamp yet for this database.
constexpr uint32_t kFlagBulk = 0x08;
constexpr uint32_t kFlagMany = 0x10;
// The high 16 bits tell the two formats apart: 9 here and 2 for a catalog. FTQIndexStart accepts
// no other high half when it reads the stamp back.
constexpr uint32_t kFormatDatabase = 0x90000;
constexpr uint32_t kFormatCatalog = 0x20000;
constexpr uint16_t kServiceMask = 0x23F;
// SrkCollectionOptimize's housekeeping: every superseded file is old.
constexpr uint16_t kOptimizeHousekeeping = 0x10;

// The bits used here are 0x01 for timings and totals, 0x10 for the index time and the batch
// figures, and 0x80 for the directory lookup.
bool IndexTrace(uint32_t flag) { return (FtqSettingsOf().debug_index & flag) != 0; }

// Copies a path into a 256-byte buffer; paths that do not fit are refused
// before they get here.
void SetPath(char* out, const std::string& path) {
  const size_t n = std::min<size_t>(path.size(), FTQ_TEXT_MAX - 1);
  std::memcpy(out, path.data(), n);
  out[n] = 0;
}

enum class Kind { kNone, kDir, kFile };
// stat follows symbolic links, so a link to a directory counts as kDir. Anything that exists and
// is not a directory counts as kFile, and a failed stat for whatever reason reads as kNone.
Kind KindOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Kind::kNone;
  return S_ISDIR(st.st_mode) ? Kind::kDir : Kind::kFile;
}

// A candidate "<name>.ft": a directory is the index directory; a file is a
// link whose first word names one. 0 found, kFtqNoIndex when the candidate
// does not exist (or the link names no directory), kFtqBadLink for a link
// without a word or naming a file.
uint16_t TryCandidate(const std::string& candidate, char* path) {
  if (IndexTrace(0x80)) CairnLogPrintf("GetIndexDir: Try: %s\n", candidate.c_str());
  const Kind kind = KindOf(candidate);
  if (kind == Kind::kDir) {
    SetPath(path, candidate);
    return 0;
  }
  if (kind == Kind::kNone) return kFtqNoIndex;
  if (IndexTrace(0x80)) CairnLogPrintf("GetIndexDir: Try filelink: %s\n", candidate.c_str());
  // One byte longer than the largest read, so that link[n] = 0 stays inside the array when 256
  // bytes arrive.
  char link[257] = {};
  const int fd = ::open(candidate.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kFtqBadLink;
  const ssize_t n = ::read(fd, link, 256);
  ::close(fd);
  if (n <= 0) return kFtqBadLink;
  link[n] = 0;
  // Takes the first word between separators. " /ft/a.ft\r\n" gives start 1 and end 9, so the
  // target is "/ft/a.ft". strchr also finds the terminator of its set, so the separate tests for 0
  // are needed to make a zero byte end the scan rather than pass as a separator.
  size_t start = 0;
  while (start < static_cast<size_t>(n) && std::strchr(" ,;\n\r", link[start]) != nullptr && link[start] != 0)
    start++;
  size_t end = start;
  while (end < static_cast<size_t>(n) && link[end] != 0 && std::strchr(" ,;\n\r", link[end]) == nullptr)
    end++;
  if (end == start) return kFtqBadLink;
  const std::string target(link + start, end - start);
  // The link names an existing directory, resolved; it is never created.
  char resolved[PATH_MAX];
  // realpath fails when the target does not exist, which is reported as no index rather than as a
  // bad link. A relative target is resolved against the current directory of the process, not the
  // directory of the link file.
  if (::realpath(target.c_str(), resolved) == nullptr) return kFtqNoIndex;
  const Kind target_kind = KindOf(resolved);
  if (target_kind == Kind::kFile) return kFtqBadLink;
  // The resolved path can be longer than the text in the link, so its length is tested here.
  // SetPath would otherwise cut it and yield the name of some other directory.
  if (target_kind != Kind::kDir || std::strlen(resolved) >= FTQ_TEXT_MAX) return kFtqNoIndex;
  SetPath(path, resolved);
  return 0;
}

// Cuts the name at the offset where its extension starts and appends ext: "/d/a.db" with ".ft"
// gives "/d/a.ft", and with an empty ext gives "/d/a".
std::string WithExtension(const char* file, const char* ext) {
  std::string s(file);
  s.resize(CairnPathExtension(file));
  return s + ext;
}

// Only ever clears *ok, so a caller can write several files in a row and test the flag once at the
// end. An empty list still creates or truncates the file.
void WriteLines(const std::string& path, const std::vector<std::string>& lines, bool* ok) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    *ok = false;
    return;
  }
  for (const std::string& line : lines) std::fprintf(f, "%s\r\n", line.c_str());
  if (std::fclose(f) != 0) *ok = false;
}

// The result of closing the output counts as well, since buffered bytes may not reach the file
// before fclose.
bool CopyFile(const std::string& from, const std::string& to) {
  FILE* in = std::fopen(from.c_str(), "rb");
  if (in == nullptr) return false;
  FILE* out = std::fopen(to.c_str(), "wb");
  if (out == nullptr) {
    std::fclose(in);
    return false;
  }
  char buf[8192];
  size_t n;
  bool ok = true;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) ok &= std::fwrite(buf, 1, n, out) == n;
  std::fclose(in);
  return std::fclose(out) == 0 && ok;
}

// The run's engine calls.
struct Run {
  FTQIndexContext* ctx;
  SrkSession* session = nullptr;
  Coll* coll = nullptr;
  // Set by Service, or by IndexOnce when the progress hook asks to stop during deletions. It is
  // never reset within a run; the common exit reads it to leave out the optional optimize pass and
  // the restart.
  bool aborting = false;

  // Runs the service step until the engine has nothing left: 0 when the
  // work is complete, kFtqAborted on an abort, else the mapped failure.
  uint16_t Service() {
    // Result 1 means nothing is left. Other results from 0 up, and -17, lead straight to another
    // step; the remaining negative results end the loop as a mapped failure. The abort is tested
    // before the result, so a request made during the last step still counts as an abort.
    for (;;) {
      const int16_t r = SrkService(session);
      if (FTQAbortRequested()) {
        aborting = true;
        return kFtqAborted;
      }
      if (r == 1) return 0;
      if (r < 0 && r != -17) return FTQMapError(r);
    }
  }
};

// Writes two 32-bit words as 16 lowercase hex digits with leading zeros: 0x12 and 0xab give
// "00000012000000ab". The caller passes the second word because ids and times fetch it through
// different accessors.
std::string Hex8(const void* value8, uint32_t word1) {
  char text[17];
  std::snprintf(text, sizeof text, "%08lx%08lx", static_cast<unsigned long>(CairnTimeWord0(value8)),
                static_cast<unsigned long>(word1));
  return text;
}

// The reverse of Hex8 for times. The halves are copied into buffers of their own because strtoul
// would otherwise read on through all 16 digits. Text of another length, or with a character that
// stops the conversion early, is refused and leaves *out untouched.
bool ReadTimeText(const char* text, CairnTime* out) {
  if (std::strlen(text) != 16) return false;
  char w0[9] = {}, w1[9] = {};
  std::memcpy(w0, text, 8);
  std::memcpy(w1, text + 8, 8);
  char* e0 = nullptr;
  char* e1 = nullptr;
  const unsigned long a = std::strtoul(w0, &e0, 16);
  const unsigned long b = std::strtoul(w1, &e1, 16);
  if (*e0 != 0 || *e1 != 0) return false;
  CairnTimeFromWords(static_cast<uint32_t>(a), static_cast<uint32_t>(b), out);
  return true;
}

// "M_" followed by the catalogued database's id.
std::string CatalogStamp(const FTQIndexContext* ctx, const char* prefix) {
  // The prefix can also be "V_", "S_", "H_" or "T_". With the database id in the name, one catalog
  // index keeps a separate set of stamps for each catalogued database.
  return prefix + Hex8(&ctx->catalog_db_id, CairnId8Word1(&ctx->catalog_db_id));
}

// A missing stamp comes back with the status of FTQStampGet, which FTQIndexStart treats as a new
// database in a catalog index. Text that is present but unreadable gives kFtqDamaged. A catalog
// stamp has 17 characters, 16 digits and the option, and must lose the last one before
// ReadTimeText will take it.
uint16_t FTQReadIndexTime(FTQIndexContext* ctx, Coll* coll, CairnTime* out) {
  char text[64];
  const std::string name = ctx->catalog ? CatalogStamp(ctx, "M_") : std::string("CAIRN_INDEXTIME");
  const uint16_t st = FTQStampGet(coll, name.c_str(), text, sizeof text);
  if (st != 0) return st;
  // The catalog's time is followed by the option character.
  if (ctx->catalog && std::strlen(text) == 17) text[16] = 0;
  if (!ReadTimeText(text, out)) return kFtqDamaged;
  if (IndexTrace(0x10)) CairnLogPrintf("Read index time: %08x%08x %s\n", out->w[0], out->w[1], text);
  return 0;
}

// The document key of a note: its id as 8 hex digits, or in catalog mode
// the catalogued database's id and the two halves of the note's universal
// id, 16 hex digits each, joined by ':' (50 characters).
uint16_t FTQNoteToRecord(FTQIndexContext* ctx, CairnNoteId note, char* key) {
  // The deleted flag is masked off so that a deleted note yields the same key it was indexed
  // under. Otherwise the deletion pass would name a document the index does not hold.
  if (!ctx->catalog) {
    std::snprintf(key, kKeyMax, "%08lx", static_cast<unsigned long>(note & ~CAIRN_NOTE_ID_DELETED));
    return 0;
  }
  // Catalog keys need the originator id from the catalogued database, so this can fail for a note
  // that is gone. The addition loop stops on such a failure, while the deletion loop passes over
  // the note.
  CairnOriginatorId oid{};
  if (const CairnStatus st =
          STODbGetNoteInfo(ctx->db2, note & ~CAIRN_NOTE_ID_DELETED, &oid, nullptr, nullptr))
    return st;
  const std::string text = Hex8(&ctx->catalog_db_id, CairnId8Word1(&ctx->catalog_db_id)) + ":" +
                           Hex8(&oid.unid.file, CairnId8Word1(&oid.unid.file)) + ":" +
                           Hex8(&oid.unid.note, CairnId8Word1(&oid.unid.note));
  std::snprintf(key, kKeyMax, "%s", text.c_str());
  return 0;
}

// A new index gets this twice: with the minimum time before any document goes in, and with the
// real time once all work has succeeded. If the process dies in between, the minimum time remains
// and the next run takes up all documents again.
uint16_t FTQWriteStamps(Run& run, const CairnTime& index_time) {
  FTQIndexContext* ctx = run.ctx;
  CairnId8 id{};
  if (const CairnStatus st = STODbIDGet(ctx->reader.db, &id)) return st;
  char format[16];
  std::snprintf(format, sizeof format, "%08lx", static_cast<unsigned long>(ctx->format));
  std::string dbid = Hex8(&id, CairnId8Word1(&id));
  std::string time = Hex8(&index_time, CairnTimeWord1(&index_time));
  std::vector<std::pair<std::string, std::string>> stamps = {
      {"CAIRN_ODSVERSION", format}, {"CAIRN_DBID", dbid}, {"CAIRN_INDEXTIME", time}};
  if (ctx->catalog) {
    // Option bit 0x0040 wins over 0x0200: options of 0x0240 give '3', 0x0200 alone gives '1', and
    // neither bit gives '2'. The character is appended to the 16 time digits.
    const char option = (ctx->options & 0x0040) ? '3' : (ctx->options & 0x0200) ? '1' : '2';
    stamps.emplace_back(CatalogStamp(ctx, "M_"), time + option);
    stamps.emplace_back("CAIRN_CATALOG", "1");
    stamps.emplace_back(CatalogStamp(ctx, "V_"), Hex8(&ctx->v_ids[0], CairnId8Word1(&ctx->v_ids[0])) +
                                                     Hex8(&ctx->v_ids[1], CairnId8Word1(&ctx->v_ids[1])));
    // strnlen bounds the read because these texts may fill their arrays without a terminator.
    stamps.emplace_back(CatalogStamp(ctx, "S_"),
                        std::string(ctx->s_text, strnlen(ctx->s_text, sizeof ctx->s_text)));
    stamps.emplace_back(CatalogStamp(ctx, "H_"),
                        std::string(ctx->h_text, strnlen(ctx->h_text, sizeof ctx->h_text)));
    stamps.emplace_back(CatalogStamp(ctx, "T_"),
                        std::string(ctx->t_text, strnlen(ctx->t_text, sizeof ctx->t_text)));
  }
  std::vector<AboutProperty> props;
  // The properties point straight into the strings of stamps. The list must therefore be complete
  // before this loop, since a later emplace_back could move the strings, and it must outlive the
  // call that reads them.
  for (auto& [name, value] : stamps) props.push_back(AboutProperty{0, name.data(), nullptr, value.data()});
  SrkCollectionSettings settings{};
  settings.header = {sizeof settings, kSrkVersion};
  settings.about_count = static_cast<uint16_t>(props.size());
  settings.about = props.data();
  const int16_t r = SrkCollectionInfo(run.coll, &settings);
  if (r != 0) return FTQMapError(r);
  return run.Service() == kFtqAborted ? kFtqAborted : 0;
}

// "style.dts": one line per numeric or time item of the database.
std::vector<std::string> FieldDecls(FTQIndexContext* ctx) {
  std::vector<std::string> lines;
  // A limit of zero or less means no limit. It counts the lines produced, so items of other types
  // or with unusable names do not use it up.
  const int32_t max = CairnEnvGetNumber("FTQ_MAX_FIELDS");
  const void* table = ctx->item_defs != 0 ? CairnMemLock(ctx->item_defs) : nullptr;
  for (uint16_t i = 0; table != nullptr && i < ctx->item_def_count; i++) {
    if (max > 0 && static_cast<int32_t>(lines.size()) >= max) break;
    uint16_t type = 0, len = 0;
    const char* name = nullptr;
    if (CairnItemDefEntry(table, i, &type, &name, &len) != 0) continue;
    if (std::memchr(name, ' ', len) != nullptr || !CairnItemNameIsValid(name, len)) continue;
    // The name comes with a length and is printed through a precision, capped at 50 characters.
    // The longest line is then 14 + 50 + 8 = 72 characters, well inside the 128-byte buffer.
    const int n = len > 50 ? 50 : len;
    char line[128];
    if (type == CAIRN_TYPE_NUMBER || type == CAIRN_TYPE_NUMBER_RANGE) {
      std::snprintf(line, sizeof line, "    fixwidth:\t%.*s\t8 float", n, name);
    } else if (type == CAIRN_TYPE_TIME || type == CAIRN_TYPE_TIME_RANGE) {
      std::snprintf(line, sizeof line, "    fixwidth:\t%.*s\t4 xdate", n, name);
    } else {
      continue;
    }
    lines.emplace_back(line);
  }
  if (table != nullptr) CairnMemUnlock(ctx->item_defs);
  return lines;
}

// Writes into the style directory inside the index directory, so the collection must already have
// been created, and it must be opened again afterwards to pick the files up. FTQIndexStart keeps
// that order. Any file that cannot be written makes the result kFtqDamaged.
uint16_t FTQWriteFieldDecls(FTQIndexContext* ctx, const char* stop_file) {
  const std::string style = std::string(ctx->index_dir) + "/style";
  bool ok = true;
  char custom[256] = {};
  char db_path[CAIRN_MAX_PATH] = {};
  STODbPathGet(ctx->reader.db, nullptr, db_path);
  // The setting is named after the database file: "/data/mail.db" looks up "FTQ_FIELDS_mail.db".
  // Its value is the path of a file that replaces the generated declarations as a whole. A catalog
  // does not consult it and uses a fixed list of fields.
  const std::string setting = std::string("FTQ_FIELDS_") + (db_path + CairnPathFileName(db_path));
  if (ctx->catalog) {
    std::vector<std::string> lines;
    for (const char* name : kFtqCatalogFields)
      lines.push_back(std::string("    varwidth:\t") + name + "\t_dv");
    WriteLines(style + "/style.dts", lines, &ok);
  } else if (CairnEnvGetText(setting.c_str(), custom, 255) && custom[0] != 0) {
    ok = CopyFile(custom, style + "/style.dts");
  } else {
    WriteLines(style + "/style.dts", FieldDecls(ctx), &ok);
  }
  // The file is written even when no option is set, so that the word index style's include of
  // "style.prf" finds it. EnablePSW is the name that the block added by FtqStyleAddWordPositions
  // tests.
  std::vector<std::string> defines;
  if (ctx->options & 0x0004) defines.emplace_back("$define EnableCase");
  if (ctx->options & 0x0008) defines.emplace_back("$define EnableStem");
  if (ctx->options & 0x0010) defines.emplace_back("$define EnablePSW");
  WriteLines(style + "/style.prf", defines, &ok);
  if (stop_file != nullptr && stop_file[0] != 0) {
    std::string source = stop_file;
    // A bare name is looked for in the engine home first and then by CairnPathSearch. If neither
    // finds it, the name is used as given. A name with a slash is used as it stands.
    if (std::strchr(stop_file, '/') == nullptr) {
      const std::string in_home = std::string(FtqSettingsOf().home) + "/" + stop_file;
      char found[CAIRN_MAX_PATH] = {};
      if (KindOf(in_home) == Kind::kFile) {
        source = in_home;
      } else if (CairnPathSearch(stop_file, 0, found, sizeof found) == 0) {
        source = found;
      }
    }
    ok &= CopyFile(source, style + "/style.stp");
  }
  return ok ? 0 : kFtqDamaged;
}

// Opens the collection at the context's index directory; `create` makes a
// new one.
uint16_t OpenCollection(Run& run, bool create) {
  // Failures to open are reported as kFtqDamaged, which IndexOnce answers with one rebuild. After
  // a failure the collection may still be open, so callers must run CloseCollection.
  SrkCollectionOpenRecord r{};
  r.header = {sizeof r, kSrkVersion};
  r.user_value = reinterpret_cast<intptr_t>(run.ctx);
  r.path = run.ctx->index_dir;
  r.style = "default";
  r.create = create ? kSrkYes : kSrkNo;
  // A new collection copies the engine home's style.
  const std::string style = std::string(FtqSettingsOf().home) + "/style";
  if (create) r.title = style.c_str();
  r.service_mode = kServiceMask;
  r.add_to_defaults = kSrkNo;
  Coll* c = nullptr;
  const int16_t st = SrkCollectionOpen(run.session, &c, &r);
  if (st < 0 || c == nullptr) return kFtqDamaged;
  // Stored before the checks below, so that a caller that gets a failure can still close the
  // collection.
  run.coll = c;
  run.ctx->collection = c;
  // With result 10 the engine first gets a service pass. A new collection then goes on to the
  // checks below, while an existing one ends as damaged even if the pass succeeded.
  if (st == 10 && run.Service() == kFtqAborted) return kFtqAborted;
  // An existing collection marked DOWN or for repair, or whose partition
  // list did not load: what the marks stand for may have cost documents
  // (a repair moves the partitions it cannot read aside), so the index is
  // rebuilt from the database's notes.
  if (st == 10 && !create) {
    CairnLogEvent(CAIRN_MSG_FT_INDEX_DAMAGED, 0, 0, run.ctx->index_dir);
    return kFtqDamaged;
  }
  SrkCollectionInfoRequest rq{};
  rq.header = {sizeof rq, kSrkVersion};
  rq.partitions = kSrkNo;
  rq.about = kSrkNo;
  SrkCollectionInfoRecord* info = nullptr;
  const int16_t got = SrkCollectionGetInfo(c, &rq, &info);
  // Result -35 or a record of kind 4 means the collection is down, and that is logged. Other
  // failures also return kFtqDamaged but without the log entry. The record is freed whenever one
  // was handed out, whatever the result.
  const bool down = got == -35 || (got == 0 && info != nullptr && info->kind == 4);
  if (info != nullptr) SrkCollectionInfoFree(info);
  if (down) CairnLogEvent(CAIRN_MSG_FT_INDEX_DAMAGED, 0, 0, run.ctx->index_dir);
  if (down || got != 0) return kFtqDamaged;
  return 0;
}

// Whether an open collection is damaged: marked DOWN or for repair (a
// search that met a partition it could not read marks it so), or failing
// the check of its work log, assists, partition directory and partitions.
// The check runs inside the collection lock and changes nothing on disk.
// A collection with no partition directory at all (purged, say) holds
// nothing to lose; its stamps decide.
bool CollectionDamaged(Coll* c) {
  // The marks are tested first because they cost nothing. The full check at the end reads the
  // collection's files and runs only when no mark has settled the matter and there is a partition
  // directory.
  if (c->state_mark == kCollMarkDown || c->state_mark == kCollMarkRepair) return true;
  char latest[kPathMax] = "";
  if (c->pdd_dir != nullptr && PddLatestName(c->task, c->pdd_dir, latest) == 0 && latest[0] == 0)
    return false;
  return CollCheck(c->root, c, 1) != 0;
}

// Clears both pointers, so it can be called again on a path that has already closed the
// collection, and the context is not left pointing at a closed one.
void CloseCollection(Run& run) {
  if (run.coll != nullptr) SrkCollectionClose(run.coll);
  run.coll = nullptr;
  run.ctx->collection = nullptr;
}

// Finds or creates the collection and reports in *since the time from which notes are to be taken,
// the minimum time meaning all of them. When reading a stamp fails, the collection stays open in
// run.coll, and the common exit of IndexOnce closes it.
uint16_t FTQIndexStart(Run& run, CairnTime* since, const char* stop_file) {
  FTQIndexContext* ctx = run.ctx;
  CairnTimeConstant(CAIRN_TIME_MINIMUM, since);
  uint16_t st = GetIndexDir(ctx->reader.db, ctx->index_dir);
  // kFtqNoIndex is the normal result for a first build and does not stop the run, because
  // GetIndexDir has by then put the name to create into index_dir.
  if (st != 0 && st != kFtqNoIndex) return st;
  // A file link naming a missing directory: nothing is made in its place.
  if (st == kFtqNoIndex && KindOf(ctx->index_dir) == Kind::kFile) return st;
  if (ctx->options & 0x0001) CairnLogPrintf("Index Directory: %s\n", ctx->index_dir);
  const bool exists = KindOf(ctx->index_dir) == Kind::kDir;
  if (exists) {
    Coll* found = nullptr;
    // The directory is there but holds no collection. If "style.ddd" is present it was once one,
    // and kFtqDamaged lets IndexOnce delete and rebuild it. Without that file the directory may
    // hold something else, so kFtqNoCollection ends the run and leaves it alone.
    if (SrkCollectionFind(run.session, ctx->index_dir, &found) != 0) {
      return KindOf(std::string(ctx->index_dir) + "/style.ddd") != Kind::kNone ? kFtqDamaged
                                                                               : kFtqNoCollection;
    }
  }
  st = OpenCollection(run, !exists);
  if (st == 0 && exists && CollectionDamaged(run.coll)) {
    CairnLogEvent(CAIRN_MSG_FT_INDEX_DAMAGED, 0, 0, ctx->index_dir);
    st = kFtqDamaged;
  }
  if (st != 0) {
    CloseCollection(run);
    return st;
  }
  // A new collection is opened twice. The first open creates it with a copy of the home's style,
  // the declarations are then written into that copy, and the second open reads them.
  if (!exists) {
    CloseCollection(run);
    ctx->format = ctx->catalog ? kFormatCatalog : kFormatDatabase;
    if ((st = FTQWriteFieldDecls(ctx, stop_file)) != 0) return st;
    if ((st = OpenCollection(run, false)) != 0) {
      CloseCollection(run);
      return st;
    }
    ctx->flags |= kFlagMade | kFlagBulk;
  } else {
    char text[64];
    if ((st = FTQStampGet(run.coll, "CAIRN_ODSVERSION", text, sizeof text)) != 0) return st;
    // The stamp is hex text: "00090000" gives 0x90000 and a high half of 9. The low 16 bits are
    // kept in ctx->format but not tested.
    const unsigned long version = std::strtoul(text, nullptr, 16);
    const unsigned long high = version >> 16;
    if (high != 9 && high != 2) return kFtqDamaged;
    ctx->format = static_cast<uint32_t>(version);
    st = FTQReadIndexTime(ctx, run.coll, since);
    // The catalog index exists, but this database has never been completed in it. All its notes
    // are new to the index, so they go through bulk files although the collection itself was not
    // made in this run.
    if (st == kFtqStampMissing && ctx->catalog) {
      ctx->flags |= kFlagBulk;
      CairnTimeConstant(CAIRN_TIME_MINIMUM, since);
    } else if (st != 0) {
      CairnTimeConstant(CAIRN_TIME_MINIMUM, since);
      return st;
    }
  }
  ctx->cleared = 0;
  return 0;
}

// A bulk file becomes one new partition rather than a full one and a short
// one beside it: for this run the collection's policy builds up to a batch
// per partition, never past its own largest partition.
void FitNewPartitions(Coll* coll, uint32_t batch) {
  // A max_docs of 0 falls back to kPolicyMaxDocs. With a batch of 5000, max_new_docs of 1000 and
  // max_docs of 4000, the new value is 4000, provided kPolicyMaxDocs is no lower. The outer max
  // keeps the policy from dropping below what it already allowed.
  Policy* p = coll != nullptr ? coll->policy : nullptr;
  if (p == nullptr || p->read_only || p->max_new_docs >= batch) return;
  const uint32_t ceiling =
      p->max_docs != 0 ? std::min<uint32_t>(p->max_docs, kPolicyMaxDocs) : kPolicyMaxDocs;
  p->max_new_docs = static_cast<uint16_t>(std::max<uint32_t>(p->max_new_docs, std::min(batch, ceiling)));
}

// One run of FTQIndex from the session on; restarts ask for a rebuild.
uint16_t IndexOnce(FTQThreadBlock* thread, FTQIndexContext* ctx, uint16_t options, const char* stop_file,
                   bool* restart) {
  *restart = false;
  // Taken before FTQApiGet so that the thread's earlier session can be put back on both ways out.
  // FTQApiRelease is called only when FTQApiGet has succeeded.
  FtqSavedSession saved = FtqSaveSession(thread);
  uint16_t status = FTQApiGet(thread, 1);
  if (status != 0) {
    FtqRestoreSession(thread, saved);
    return status;
  }
  Run run{ctx};
  run.session = static_cast<SrkSession*>(thread->session);
  ctx->options = options;
  ctx->session = run.session;
  ctx->flags = 0;
  // The feed stays bound to this context until FtqFeedBind(nullptr) at the common exit. Leaving
  // the function in between would leave it bound to a context whose run is over.
  FtqFeedBind(ctx);
  const uint32_t started = CairnTimerMilliseconds();
  auto progress = reinterpret_cast<CairnProgressHook>(CairnHookGet(CAIRN_HOOK_PROGRESS));
  CairnDbHandle db = ctx->reader.db;
  bool controls = false;
  CairnMemHandle modified = 0, deletions = 0;
  std::string bulk_path;
  FILE* bulk = nullptr;
  uint32_t bulk_counter = 0;
  std::vector<std::string> keys;
  std::vector<const char*> key_ptrs;

  auto submit = [&](int kind, const std::vector<const char*>& list, bool queue_only) -> uint16_t {
    SrkSubmitRecord r{};
    r.header = {sizeof r, kSrkVersion};
    r.kind = kind;
    r.count = static_cast<int32_t>(list.size());
    r.keys = list.data();
    r.queue_only = queue_only ? kSrkYes : kSrkNo;
    const int16_t st = SrkSubmit(run.coll, &r);
    if (st < 0) return FTQMapError(st);
    return run.Service();
  };

  // Each break at this level leads to the common exit, which closes and frees what was opened. A
  // break with status 0 means there is nothing to do. Breaks inside the batch loops leave only
  // those loops, so status is tested again after them.
  do {
    // A rebuild deletes first, so that FTQIndexStart finds no directory and takes the path for a
    // new collection. If the deletion is refused, say because the index is in use, the run ends
    // with that status.
    if (options & 0x0002) {
      if ((status = FTQDeleteIndex(thread, db)) != 0) break;
    }
    uint32_t count = 0;
    if ((status = CairnDbFullTextControl(db, CAIRN_FT_BEGIN, 0, nullptr)) != 0) break;
    // Set before the test for other indexers, so that leaving with kFtqIndexedElsewhere still
    // issues the closing controls at the common exit.
    controls = true;
    CairnDbFullTextControl(db, CAIRN_FT_INDEXERS, 0, &count);
    CairnDbFullTextControl(db, 5, 0, nullptr);
    CairnDbFullTextControl(db, CAIRN_FT_END, 0, nullptr);
    if (count > 1) {
      status = kFtqIndexedElsewhere;
      break;
    }
    if (IndexTrace(0x01))
      CairnLogPrintf("FTQIndex: Before call to FTQIndexStart %u ms.\n", CairnTimerMilliseconds() - started);
    CairnTime since{};
    status = FTQIndexStart(run, &since, stop_file);
    // Damage asks for a second run with option 0x0002. A run that already has that option returns
    // the failure instead, which keeps the restart from repeating without end.
    if (status == kFtqDamaged && !(options & 0x0002)) {
      *restart = true;
      break;
    }
    if (status != 0) break;
    const bool made = (ctx->flags & kFlagMade) != 0;
    // Comparing sequence times makes sense only when an earlier run was completed. With the
    // minimum time or no readable stamp, each listed note is submitted again.
    bool sequence_check = false;
    if (!made) {
      CairnTime stamped{};
      if (FTQReadIndexTime(ctx, run.coll, &stamped) == 0)
        sequence_check = !CairnTimeIsConstant(&stamped, CAIRN_TIME_MINIMUM);
    } else {
      // The minimum time is stamped before any document goes in, so an index left half built does
      // not pass for a current one.
      CairnTime minimum{};
      CairnTimeConstant(CAIRN_TIME_MINIMUM, &minimum);
      if ((status = FTQWriteStamps(run, minimum)) != 0) break;
    }
    if (IndexTrace(0x01))
      CairnLogPrintf("FTQIndex: After call to FTQIndexStart %u ms.\n", CairnTimerMilliseconds() - started);
    // From here db is the catalogued database. The closing controls therefore use ctx->reader.db,
    // on which the opening ones were issued.
    if (ctx->catalog) db = ctx->db2;
    // Removing a database from the catalog index. A minimum time means none of its runs was
    // completed, and there is nothing to do. Otherwise the time is reset so that the table below
    // lists all its documents, which then all go to the deletions.
    if (ctx->removal) {
      if (CairnTimeIsConstant(&since, CAIRN_TIME_MINIMUM)) break;
      CairnTimeConstant(CAIRN_TIME_MINIMUM, &since);
    }
    CairnTime db_modified{};
    STODbModifiedTime(db, &db_modified);
    // Saves building the note table when the last run is later than the last change to the
    // database. Equal times still go on, since a note may have changed at that very moment.
    if (!CairnTimeIsConstant(&since, CAIRN_TIME_MINIMUM) && CairnTimeCompare(&since, &db_modified) > 0) break;
    // The new index time comes from the same call as the table, not from the end of the run. Notes
    // changed while this run is working therefore fall to the next one.
    const CairnStatus got =
        STODbGetModifiedNoteTable(db, CAIRN_NOTE_CLASS_DOCUMENT, &since, &ctx->new_index_time, &modified);
    if (got == CAIRN_ERR_NO_MODIFIED_NOTES) break;
    if (got != 0) {
      status = got;
      break;
    }
    // The stamp goes back to the minimum time, so that the database counts as never indexed and a
    // later run takes all its documents.
    if (ctx->removal) CairnTimeConstant(CAIRN_TIME_MINIMUM, &ctx->new_index_time);
    if (IndexTrace(0x01))
      CairnLogPrintf("FTQIndex: Get modified NoteID table %u ms.\n", CairnTimerMilliseconds() - started);
    ctx->docs_to_index = CairnIdTableCount(modified);
    if (ctx->docs_to_index == 0) break;

    // Batch size.
    const uint32_t initial = static_cast<uint16_t>(CairnEnvGetNumber("FT_INITIAL_DOCS"));
    uint32_t batch = initial;
    if (batch == 0) {
      if (ctx->catalog && CairnDbIsCatalog(db)) {
        batch = kMaxBatch;
      } else {
        uint32_t limit = static_cast<uint32_t>(CairnEnvGetNumber("FT_MAX_INSTANCES"));
        if (limit == 0) limit = CairnPlatformKind(0) == 2 ? 200000 : 100000;
        // The formula works on all documents of the database, not just the changed ones. If that
        // second table cannot be had, the number of changed documents stands in.
        uint32_t all = ctx->docs_to_index;
        CairnTime minimum{}, until{};
        CairnTimeConstant(CAIRN_TIME_MINIMUM, &minimum);
        CairnMemHandle every = 0;
        if (STODbGetModifiedNoteTable(db, CAIRN_NOTE_CLASS_DOCUMENT, &minimum, &until, &every) == 0) {
          all = CairnIdTableCount(every);
          CairnIdTableFree(every);
        }
        uint32_t value = 0;
        CairnDbFullTextControl(db, CAIRN_FT_BATCH, 0, &value);
        // The divisor is the high half of the value; 0 becomes 1 to avoid a division by zero.
        const uint64_t divisor = (value >> 16) != 0 ? (value >> 16) : 1;
        // With a limit of 100000, limit >> 14 is 6, so 300 documents and a divisor of 8 give 6 *
        // 300 * 20 / 8 = 4500. With a divisor of 1 the result is 36000, which is cut to 5000. The
        // 64-bit arithmetic keeps large databases from overflowing.
        const uint64_t size = (static_cast<uint64_t>(limit >> 14) * all * 20) / divisor;
        batch = static_cast<uint32_t>(size > kMaxBatch ? kMaxBatch : size);
      }
    }
    if (batch > kMaxBatch) batch = kMaxBatch;
    // The formula gives 0 when the limit is below 16384 or the divisor outweighs the product. A
    // batch of 0 would keep the loops below from moving on, so one batch then takes all the
    // documents, up to kMaxBatch.
    if (batch == 0) batch = ctx->docs_to_index < kMaxBatch ? ctx->docs_to_index : kMaxBatch;
    if (IndexTrace(0x10)) {
      CairnLogPrintf("FTQIndex: NumDocs: %lu; MaxInstances: %lu; InitialDocs: %u DocsToBeIndexed: %u\n",
                     static_cast<unsigned long>(ctx->docs_to_index), 0ul, initial, batch);
    }
    if (ctx->flags & kFlagBulk) FitNewPartitions(run.coll, batch);
    CairnIdTableCreate(&deletions);
    if (progress != nullptr) {
      progress(0, 0, 0);
      progress(2, ctx->docs_to_index, 0);
      char format[128] = {}, text[160] = {};
      CairnMessageLoad(nullptr, CAIRN_MSG_FT_INDEXING, format, sizeof format);
      std::snprintf(text, sizeof text, format, static_cast<int>(ctx->docs_to_index));
      progress(3, reinterpret_cast<uintptr_t>(text), 0);
    }
    if (ctx->docs_to_index > 500) ctx->flags |= kFlagMany;
    keys.reserve(batch);
    key_ptrs.reserve(batch);

    // Additions and updates, batch by batch.
    CairnNoteId id = 0;
    bool more = CairnIdTableNext(modified, 1, &id) != 0;
    while (more && status == 0) {
      keys.clear();
      key_ptrs.clear();
      while (more && keys.size() < batch) {
        const CairnNoteId note = id;
        // The next id is fetched before the current note is handled, so each continue below moves
        // on to a new note instead of meeting the same one again.
        more = CairnIdTableNext(modified, 0, &id) != 0;
        // Deleted notes are set aside and submitted after the additions. In a removal run each
        // note goes this way, so no document is submitted for indexing.
        if ((note & CAIRN_NOTE_ID_DELETED) != 0 || ctx->removal) {
          CairnIdTableInsert(deletions, note & ~CAIRN_NOTE_ID_DELETED, nullptr);
          continue;
        }
        char key[kKeyMax];
        if ((status = FTQNoteToRecord(ctx, note, key)) != 0) break;
        if (ctx->flags & kFlagBulk) {
          // The file is opened only when the batch has its first key, so a batch made up of
          // deletions creates none. Names run bulk0.tmp, bulk1.tmp and so on from 0 in each run,
          // which is why a leftover of the same name is removed first. A failed mkdir shows up
          // when the file cannot be opened.
          if (bulk == nullptr) {
            char name[32];
            std::snprintf(name, sizeof name, "bulk%u.tmp", bulk_counter++);
            const std::string temp = std::string(ctx->index_dir) + "/temp";
            ::mkdir(temp.c_str(), 0755);
            bulk_path = temp + "/" + name;
            std::remove(bulk_path.c_str());
            bulk = std::fopen(bulk_path.c_str(), "wb");
            if (bulk == nullptr) {
              status = CAIRN_ERR_FILE_IO;
              break;
            }
          }
          // The record holds only the document key and the end mark; no text of the note is
          // written here.
          std::fprintf(bulk, "SrkQgwKey: %s\n<<EOD>>\n", key);
        } else if (!made) {
          SrkDocFindRecord find{};
          find.header = {sizeof find, kSrkVersion};
          find.collection = run.coll;
          find.key = key;
          SrkDocFindResult* found = nullptr;
          const int16_t r = SrkDocFind(run.session, &find, &found);
          // Result -25 means the index does not hold this key, so the note counts as added. Any
          // other failure ends the run.
          if (r == -25) {
            ctx->docs_added++;
          } else if (r != 0 || found == nullptr) {
            status = FTQMapError(r);
            break;
          } else {
            bool unchanged = false;
            if (sequence_check) {
              char buffer[16] = {};
              SrkDocFieldRequest rq{};
              rq.header = {sizeof rq, kSrkVersion};
              rq.doc_id = found->doc_id;
              rq.field = "_SEQUENCE_TIME";
              rq.type = kSrkValueRaw;
              rq.buffer_size = sizeof buffer;
              rq.buffer = buffer;
              SrkDocFieldValue* value = nullptr;
              CairnOriginatorId oid{};
              if (SrkDocGetInfo(run.session, &rq, &value) == 0 && value != nullptr &&
                  STODbGetNoteInfo(db, note, &oid, nullptr, nullptr) == 0) {
                // The note is passed over when the index already holds its sequence time. If the
                // stored field cannot be read or has fewer than 8 bytes, the note counts as
                // changed and is indexed again rather than missed.
                unchanged = value->length[0] >= 8 && std::memcmp(value->value, &oid.sequence_time, 8) == 0;
              }
              if (value != nullptr) SrkDocInfoFree(value);
            }
            // Released before the continue below, so that unchanged notes do not leak their
            // result. The document id in it is no longer needed by then.
            SrkDocFindFree(found);
            if (unchanged) continue;
            ctx->docs_updated++;
          }
        } else {
          ctx->docs_added++;
        }
        keys.emplace_back(key);
      }
      // After a failure in the middle of a batch the bulk file may still be open. The common exit
      // closes and deletes it.
      if (status != 0) break;
      if (ctx->flags & kFlagBulk) {
        // The batch held only deletions, so there is nothing to submit, and the outer loop goes on
        // with the next one.
        if (bulk == nullptr) continue;
        // The file must be closed before it is submitted, as the engine reads it by name and
        // buffered records would be missing. The pointer is cleared so that the common exit does
        // not close it again.
        const bool closed = std::fclose(bulk) == 0;
        bulk = nullptr;
        if (!closed) {
          status = CAIRN_ERR_FILE_IO;
          break;
        }
        ctx->docs_added += static_cast<uint32_t>(keys.size());
        // For kind 4 the single entry in the key list is the path of the bulk file. It points into
        // bulk_path, which stays unchanged until the service step has returned.
        key_ptrs = {bulk_path.c_str()};
        SrkSubmitRecord r{};
        r.header = {sizeof r, kSrkVersion};
        r.kind = 4;
        r.count = 1;
        r.keys = key_ptrs.data();
        r.queue_only = kSrkYes;
        const int16_t st = SrkSubmit(run.coll, &r);
        status = st < 0 ? FTQMapError(st) : run.Service();
      } else if (!keys.empty()) {
        // The pointers are collected only when the batch is complete, because adding to keys could
        // move the strings they point to.
        for (const std::string& k : keys) key_ptrs.push_back(k.c_str());
        status = submit(2, key_ptrs, false);
      }
    }
    if (status != 0) break;

    // Deletions.
    if (!made && !run.aborting && CairnIdTableCount(deletions) > 0) {
      CairnNoteId gone = 0;
      bool next = CairnIdTableNext(deletions, 1, &gone) != 0;
      while (next && status == 0) {
        keys.clear();
        key_ptrs.clear();
        while (next && keys.size() < batch) {
          char key[kKeyMax];
          if (FTQNoteToRecord(ctx, gone, key) != 0) {
            // A catalogued note whose originator is gone cannot be named.
            next = CairnIdTableNext(deletions, 0, &gone) != 0;
            continue;
          }
          keys.emplace_back(key);
          ctx->docs_indexed++;
          ctx->docs_deleted++;
          // A result other than 0 from the progress hook is a request to stop. Setting
          // run.aborting as well makes the common exit treat it like an abort seen in Service.
          if (progress != nullptr && progress(4, ctx->docs_indexed, 0) != 0) {
            status = kFtqAborted;
            run.aborting = true;
            break;
          }
          next = CairnIdTableNext(deletions, 0, &gone) != 0;
        }
        if (status != 0) break;
        for (const std::string& k : keys) key_ptrs.push_back(k.c_str());
        status = submit(3, key_ptrs, false);
      }
    }
    if (status != 0) break;
    if (IndexTrace(0x01))
      CairnLogPrintf("FTQIndex: About to call SrkService: %u ms.\n", CairnTimerMilliseconds() - started);
    // The engine must have finished all queued work before the new time is stamped below.
    if ((status = run.Service()) != 0) break;
    if (made) {
      // A new index has had no reader: the partitions its merges superseded
      // and the bulk files they were built from go at once rather than at
      // some later housekeeping. A failure leaves them to that.
      SrkOptimizeRecord clean{};
      clean.header = {sizeof clean, kSrkVersion};
      clean.collection = run.coll;
      clean.flags = kOptimizeHousekeeping;
      if (SrkCollectionOptimize(run.session, &clean) >= 0 && (status = run.Service()) != 0) break;
    }
    if (IndexTrace(0x01))
      CairnLogPrintf("FTQIndex: SrkService finished: %u ms.\n", CairnTimerMilliseconds() - started);
    // Comes last on purpose. Any earlier failure leaves the old time in place, so the next run
    // lists the same notes again instead of skipping those that were not done.
    status = FTQWriteStamps(run, ctx->new_index_time);
  } while (false);

  // A run that failed on what it could not read rebuilds the index from the
  // database's notes, as a damaged index found at the start does.
  if (status != 0 && status != kFtqAborted && !run.aborting && !*restart && !(options & 0x0002) &&
      run.coll != nullptr && (ctx->flags & kFlagMade) == 0 && CollectionDamaged(run.coll)) {
    // Neither a rebuild nor a run that made its own collection gets here, so one call to FTQIndex
    // rebuilds at most once.
    CairnLogEvent(CAIRN_MSG_FT_INDEX_DAMAGED, 0, 0, ctx->index_dir);
    *restart = true;
  }

  // Common exit.
  if (!run.aborting && run.coll != nullptr &&
      ((options & 0x0020) || CairnEnvGetNumber("FT_INDEX_CDROM") != 0)) {
    SrkOptimizeRecord opt{};
    opt.header = {sizeof opt, kSrkVersion};
    opt.collection = run.coll;
    opt.flags = 21;
    SrkCollectionOptimize(run.session, &opt);
    // The result of this extra pass is not kept, so a failure in it leaves the status of the run
    // as it was. An abort is still noticed through run.aborting and turned into kFtqAborted below.
    run.Service();
    if (IndexTrace(0x01))
      CairnLogPrintf("FTQIndex: Optimize for CDROM: %u ms.\n", CairnTimerMilliseconds() - started);
  }
  FtqFeedFree(ctx);
  CloseCollection(run);
  if (controls) {
    CairnDbFullTextControl(ctx->reader.db, 6, 0, nullptr);
    CairnDbFullTextControl(ctx->reader.db, CAIRN_FT_DONE, 0, nullptr);
  }
  if (progress != nullptr && ctx->docs_to_index > 0) progress(1, 0, 0);
  if (modified != 0) CairnIdTableFree(modified);
  if (deletions != 0) CairnIdTableFree(deletions);
  // Still open only when a batch stopped before it could be submitted, so the engine has not been
  // given this file and it can be deleted.
  if (bulk != nullptr) {
    std::fclose(bulk);
    std::remove(bulk_path.c_str());
  }
  FtqFeedBind(nullptr);
  ctx->session = nullptr;
  FTQApiRelease(thread);
  FtqRestoreSession(thread, saved);
  if (run.aborting && status == 0) status = kFtqAborted;
  // When a second run follows, the totals and the final log lines are left to it.
  if (!*restart) {
    ctx->bytes_indexed = ctx->total_text_bytes + ctx->total_numeric_bytes;
    if (IndexTrace(0x01)) {
      CairnLogPrintf("%lu documents indexed: %lu text bytes; %lu numeric bytes\n",
                     static_cast<unsigned long>(ctx->docs_indexed),
                     static_cast<unsigned long>(ctx->total_text_bytes),
                     static_cast<unsigned long>(ctx->total_numeric_bytes));
      CairnLogPrintf("FTQIndex: All Done: %u ms.\n", CairnTimerMilliseconds() - started);
    }
    // An aborted first build is removed whole, so that no partial index stays behind. This needs
    // the collection closed, which has happened above. An aborted update keeps its directory.
    if (status == kFtqAborted && (ctx->flags & kFlagMade) != 0) CairnPathRemoveTree(ctx->index_dir);
  }
  return status;
}

// A style file whole, or false when it cannot be read.
bool ReadStyleFile(const std::string& path, std::string* text) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text->append(buf, n);
  std::fclose(f);
  return true;
}

// Makes an empty file at path unless one is there.
bool EnsureFile(const std::string& path) {
  if (::access(path.c_str(), F_OK) == 0) return true;
  FILE* empty = std::fopen(path.c_str(), "wb");
  return empty != nullptr && std::fclose(empty) == 0;
}

// Writes a style file beside itself and renames it into place, so that a
// reader never sees half of it; a failed write leaves no temporary file.
bool ReplaceStyleFile(const std::string& path, const std::string& text) {
  // The process id keeps two processes from writing the same temporary file. The file lies in the
  // same directory as its target because rename cannot move a file across file systems.
  const std::string temp = path + "." + std::to_string(::getpid()) + ".tmp";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose stands first in the condition, so the file is closed whether or not the write
  // succeeded.
  if (std::fclose(f) != 0 || !ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

// Looks a stamp up among the collection's about properties. out is emptied first, so it holds an
// empty string when the stamp is missing. A value longer than max - 1 characters is cut, and one
// without text reads as empty. A failed information call also counts as a missing stamp.
uint16_t FTQStampGet(Coll* coll, const char* name, char* out, size_t max) {
  out[0] = 0;
  SrkCollectionInfoRequest rq{};
  rq.header = {sizeof rq, kSrkVersion};
  rq.partitions = kSrkNo;
  rq.about = kSrkYes;
  SrkCollectionInfoRecord* info = nullptr;
  if (SrkCollectionGetInfo(coll, &rq, &info) != 0 || info == nullptr) return kFtqStampMissing;
  uint16_t status = kFtqStampMissing;
  for (uint16_t i = 0; i < info->about_count; i++) {
    const AboutProperty& p = info->about[i];
    if (p.name != nullptr && std::strcmp(p.name, name) == 0) {
      std::snprintf(out, max, "%s", p.value != nullptr ? p.value : "");
      status = 0;
      break;
    }
  }
  SrkCollectionInfoFree(info);
  return status;
}

// The document table of the collection's style keeps the fields the feed
// hands over with every note.
bool FtqStyleAddFeedFields(const std::string& ddd) {
  std::string text;
  if (!ReadStyleFile(ddd, &text)) return false;
  // The line must match exactly, tab included. Without it the function returns false and leaves
  // the file as it was.
  const std::string anchor = "fixwidth: _INDEX_DATE\t4 unsigned-integer\n";
  const size_t at = text.find(anchor);
  if (at == std::string::npos) return false;
  // The database's own numeric and time fields come from "style.dts", which
  // an index run writes into the collection's copy of the style; the home
  // keeps an empty one for the include to find.
  const std::string dts = ddd.substr(0, ddd.rfind('/') + 1) + "style.dts";
  // The name is built from the directory part of ddd: "/h/style/style.ddd" gives
  // "/h/style/style.dts". A path without a slash also works, because npos + 1 wraps to 0 and
  // leaves the bare file name.
  if (!EnsureFile(dts)) return false;
  const std::string include = "    $include style.dts\n";
  // The two additions are tested separately, so a file that has one gets only the other, and a
  // second call changes nothing.
  const bool has_feed = text.find("_SEQUENCE_TIME") != std::string::npos;
  const bool has_include = text.find(include) != std::string::npos;
  if (has_feed && has_include) return true;
  std::string fields;
  if (!has_feed) {
    fields +=
        "    varwidth: _CAIRN_FIELDPARA\tdfm\n"
        "    fixwidth: _SEQUENCE_TIME\t8 text\n"
        "    varwidth: RLK_QUARRY_TITLE\tdtt\n"
        "    varwidth: RLK_QUARRY_DATE\tdcd\n"
        "    varwidth: RLK_QUARRY_REV_DATE\tdrd\n";
  }
  if (!has_include) fields += include;
  text.insert(at + anchor.size(), fields);
  return ReplaceStyleFile(ddd, text);
}

// Makes the word index style depend on the options of each collection: it includes "style.prf" and
// chooses between two sets of fields by EnablePSW. The include line also serves as the mark that
// the change was made, so a second call does nothing. False means that a file could not be read or
// written, not that the style was unsuited.
bool FtqStyleAddWordPositions(const std::string& did) {
  std::string text;
  if (!ReadStyleFile(did, &text)) return false;
  // The index options of a collection come from its "style.prf", which an
  // index run writes into the collection's copy of the style; the home
  // keeps an empty one for the include to find.
  const std::string prf = did.substr(0, did.rfind('/') + 1) + "style.prf";
  if (!EnsureFile(prf)) return false;
  const std::string include = "$include style.prf\n";
  if (text.find(include) != std::string::npos) return true;
  const std::string header = "$control: 1\n";
  const std::string flat =
      "    varwidth: FWCOUNT\tdic\n"
      "    fixwidth: FWCOUNT_OF\t4 unsigned-integer\n"
      "    fixwidth: FWCOUNT_SZ\t4 unsigned-integer\n";
  const size_t at_header = text.find(header);
  const size_t at_flat = text.find(flat);
  // A word index of another make is left as it stands.
  if (at_header == std::string::npos || at_flat == std::string::npos || at_flat < at_header) return true;
  // A paragraph index keeps packed paragraph, sentence and word numbers
  // ("FWDATA"); any other keeps word numbers ("FWCOUNT").
  text.replace(at_flat, flat.size(),
               "$ifdef EnablePSW\n"
               "    varwidth: FWDATA\tdic\n"
               "    fixwidth: FWDATA_OF\t4 unsigned-integer\n"
               "    fixwidth: FWDATA_SZ\t4 unsigned-integer\n"
               "$else\n" +
                   flat + "$endif\n");
  // Done after the replacement, which lies further down, so that at_header is still right;
  // inserting first would shift at_flat. The include has to stand above the $ifdef, as it brings
  // in the definition tested there.
  text.insert(at_header + header.size(), include);
  return ReplaceStyleFile(did, text);
}

// For "/data/mail.db" the order is "/data/mail.ft", then a directory "/data/mail", then "mail.ft"
// in each search-path directory. If none is found, path gets "/data/mail.ft" with kFtqNoIndex, and
// an index run creates that name.
uint16_t GetIndexDir(CairnDbHandle db, char* path) {
  char canonical[CAIRN_MAX_PATH] = {}, expanded[CAIRN_MAX_PATH] = {};
  path[0] = 0;
  if (const CairnStatus st = STODbPathGet(db, canonical, expanded)) return st;
  if (IndexTrace(0x80)) CairnLogPrintf("GetIndexDir: CanName: %s; ExpName: %s\n", canonical, expanded);
  const std::string first = WithExtension(expanded, ".ft");
  if (first.size() >= FTQ_TEXT_MAX) return kFtqNoIndex;
  uint16_t st = TryCandidate(first, path);
  // A candidate that exists ends the search even if it is unusable. A link to a missing directory
  // returns kFtqNoIndex with the link itself as the path, which FTQIndexStart recognizes as a file
  // and does not build over.
  if (st == 0 || st == kFtqBadLink || KindOf(first) != Kind::kNone) {
    if (st != 0 && st != kFtqBadLink) SetPath(path, first);
    if (st == 0 && IndexTrace(0x80)) CairnLogPrintf("GetIndexDir: final name: %s\n", path);
    return st;
  }
  const std::string bare = WithExtension(expanded, "");
  // For a database without an extension the bare name is the database's own path, so it is not
  // considered.
  if (KindOf(bare) == Kind::kDir && bare != expanded) {
    SetPath(path, bare);
    return 0;
  }
  const char* file = expanded + CairnPathFileName(expanded);
  const std::string list = FtqSettingsOf().search_path;
  size_t at = 0;
  // Entries are separated by ',' or ';', and empty ones are skipped: "a;;b" tries a and b. After
  // the last entry, at becomes size + 1, which ends the loop.
  while (at <= list.size()) {
    size_t end = list.find_first_of(",;", at);
    if (end == std::string::npos) end = list.size();
    const std::string entry = list.substr(at, end - at);
    at = end + 1;
    if (entry.empty()) continue;
    // A search-path entry is an existing directory, taken resolved.
    char resolved[PATH_MAX];
    if (::realpath(entry.c_str(), resolved) == nullptr || KindOf(resolved) != Kind::kDir) continue;
    if (IndexTrace(0x80)) CairnLogPrintf("GetIndexDir: Search path %s; Filename: %s\n", resolved, file);
    const std::string candidate = WithExtension((std::string(resolved) + "/" + file).c_str(), ".ft");
    if (candidate.size() >= FTQ_TEXT_MAX) continue;
    if (IndexTrace(0x80)) CairnLogPrintf("GetIndexDir: Try path %s\n", candidate.c_str());
    st = TryCandidate(candidate, path);
    if (st == 0 || st == kFtqBadLink) return st;
    if (KindOf(candidate) != Kind::kNone) return st;
  }
  SetPath(path, first);
  return kFtqNoIndex;
}

uint16_t FTQIndex(FTQThreadBlock* thread, FTQIndexContext* ctx, uint16_t options, const char* stop_file) {
  // Read at every run (the core caches its settings), so that runs on
  // several threads share no state.
  if (CairnEnvGetNumber("FT_INTL_SETTING") != 0) {
    // With this setting, stemming (0x0008) is switched off, case (0x0004) is switched on and no
    // stop file is used, whatever the caller asked for: options of 0x000a become 0x0006.
    options = static_cast<uint16_t>((options & ~0x0008) | 0x0004);
    stop_file = nullptr;
  }
  bool restart = false;
  // The second call carries the rebuild option, under which IndexOnce does not ask for another
  // restart, so there are at most two runs.
  uint16_t status = IndexOnce(thread, ctx, options, stop_file, &restart);
  if (restart) status = IndexOnce(thread, ctx, static_cast<uint16_t>(options | 0x0002), stop_file, &restart);
  return status;
}

// *time is set to the minimum first and changes only when a stamp has been read, so it is defined
// on failure too. A catalog index without a general time stamp returns 0 with the minimum time.
uint16_t FTQGetLastIndexTime(FTQThreadBlock* thread, CairnDbHandle db, CairnTime* time) {
  CairnTimeConstant(CAIRN_TIME_MINIMUM, time);
  FtqSavedSession saved = FtqSaveSession(thread);
  uint16_t status = FTQApiGet(thread, 1);
  if (status != 0) {
    FtqRestoreSession(thread, saved);
    return status;
  }
  FTQIndexContext* ctx = new FTQIndexContext();
  ctx->reader.db = db;
  Run run{ctx};
  run.session = static_cast<SrkSession*>(thread->session);
  bool controls = false;
  do {
    if ((status = GetIndexDir(db, ctx->index_dir)) != 0) break;
    if ((status = CairnDbFullTextControl(db, CAIRN_FT_CHECK, 0, nullptr)) != 0) break;
    controls = true;
    CairnDbFullTextControl(db, 5, 0, nullptr);
    CairnDbFullTextControl(db, CAIRN_FT_TOUCH, 0, nullptr);
    SrkCollectionOpenRecord r{};
    r.header = {sizeof r, kSrkVersion};
    r.path = ctx->index_dir;
    r.style = "default";
    r.create = kSrkNo;
    r.add_to_defaults = kSrkNo;
    Coll* c = nullptr;
    const int16_t st = SrkCollectionOpen(run.session, &c, &r);
    // Results 0 and 1 both count as open; 10 is reported as busy and anything else as no index. A
    // handle that came with a failure is closed here and not stored in run.coll, so the close at
    // the end does not meet it again.
    if ((st != 0 && st != 1) || c == nullptr) {
      status = st == 10 ? kFtqCollectionBusy : kFtqNoIndex;
      if (c != nullptr) SrkCollectionClose(c);
      break;
    }
    run.coll = c;
    char text[64];
    status = FTQStampGet(c, "CAIRN_INDEXTIME", text, sizeof text);
    if (status == 0) {
      if (text[0] == 0 || !ReadTimeText(text, time)) status = kFtqNoIndex;
    } else {
      char catalog[8];
      if (FTQStampGet(c, "CAIRN_CATALOG", catalog, sizeof catalog) == 0) {
        status = 0;
      } else {
        // As in FTQIndexStart, "style.ddd" tells a collection that has lost its stamps from a
        // directory that lacks the stamp for another reason.
        status = KindOf(std::string(ctx->index_dir) + "/style.ddd") != Kind::kNone ? kFtqDamaged
                                                                                   : kFtqStampMissing;
      }
    }
  } while (false);
  if (run.coll != nullptr) SrkCollectionClose(run.coll);
  if (controls) CairnDbFullTextControl(db, 6, 0, nullptr);
  delete ctx;
  FTQApiRelease(thread);
  FtqRestoreSession(thread, saved);
  return status;
}

// No index counts as success, so a rebuild can call this without looking first. Where GetIndexDir
// followed a link, dir is the directory the link names, and that directory is what gets removed;
// the link file stays.
uint16_t FTQDeleteIndex(FTQThreadBlock*, CairnDbHandle db) {
  char dir[FTQ_TEXT_MAX];
  const uint16_t found = GetIndexDir(db, dir);
  if (found == kFtqNoIndex) return 0;
  if (found != 0) return found;
  const size_t n = std::strlen(dir);
  // Only a directory whose name ends in ".ft", in either case, may be removed. GetIndexDir can
  // also return a bare directory or a link target of any name, and those are refused here. The
  // length test keeps dir + n - 3 inside the buffer.
  if (n < 3 || CairnTextCompareNoCase(dir + n - 3, ".ft", 3) != 0) return kFtqNotFtDir;
  // The count of users and the removal both lie between CAIRN_FT_BEGIN and CAIRN_FT_END, and the
  // end is issued whether or not the index was in use.
  if (const CairnStatus st = CairnDbFullTextControl(db, CAIRN_FT_BEGIN, 0, nullptr)) return st;
  uint32_t users = 0;
  CairnDbFullTextControl(db, CAIRN_FT_USERS, 0, &users);
  uint16_t status = 0;
  if (users != 0) {
    status = kFtqIndexInUse;
  } else {
    CairnPathRemoveTree(dir);
  }
  CairnDbFullTextControl(db, CAIRN_FT_END, 0, nullptr);
  return status;
}
