// Catalog and multi-database searches: the member databases' collections and
// the result table of rich entries.
//
// Result table, as the core reads it (little-endian): u32 hit count; u16
// flags (kTableRich, plus kTableScores with score bytes); u16 total text
// bytes; then one 62-byte entry per hit; then the texts of all entries in
// entry order. Entry: database id (8); note originator id (16: the two 8-byte
// halves of the note's universal id); modified time and second time from the
// database's "M_" stamp (8 each); revision time (8); u16 flags; u16 lengths
// of the "S_", "T_", "DbCategories", "H_" and "_Summary" texts (the order
// their texts follow in); score byte; 0.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fulltext/provider/ftq_search_internal.h"
#include "fulltext/provider/srk_doc.h"
#include "platform/cairn/kcairn.h"
#include "platform/win/byte_io.h"

namespace {

constexpr uint32_t kMaxEntries = 1062;
constexpr uint32_t kTableLimit = 65406;  // header, entries and texts together
constexpr uint32_t kHeaderSize = 8;
constexpr uint32_t kEntrySize = 62;
constexpr uint16_t kTableScores = 0x0001;
constexpr uint16_t kTableRich = 0x0002;
constexpr uint16_t kRestricted = 0x0001;   // "_RestrictedDoc" starts with "1"
constexpr uint16_t kRestricted2 = 0x0002;  // its second character is "1"
constexpr uint16_t kMemType = 0x4F08;
constexpr uint32_t kCollectionStep = 3;
// The lowest index format a multi-database search reads.
constexpr uint32_t kMultiDbMinFormat = 5;
constexpr uint16_t kDbListKind = 1;
constexpr uint16_t kDbListFlags = 0x10;
// Field and stamp sizes, terminator included.
constexpr int32_t kRevisionSize = 256;
constexpr int32_t kRestrictedSize = 10;
constexpr int32_t kSummarySize = 256;
constexpr int32_t kCategoriesSize = 128;
constexpr size_t kTStampSize = 128;
constexpr size_t kSStampSize = 384;
constexpr size_t kHStampSize = 768;
constexpr size_t kCollPathMax = 286;

void PutWords(uint8_t* p, uint32_t w0, uint32_t w1) {
  kro::PutLe32(p, w0);
  kro::PutLe32(p + 4, w1);
}

// 8 hex digits as a word.
bool HexWord(const char* text, uint32_t* out) {
  char word[9] = {};
  std::memcpy(word, text, 8);
  for (int i = 0; i < 8; i++) {
    if (!std::isxdigit(static_cast<unsigned char>(word[i]))) return false;
  }
  *out = static_cast<uint32_t>(std::strtoul(word, nullptr, 16));
  return true;
}
// 16 hex digits as the two words of an 8-byte value, first word first.
bool HexValue(const char* text, uint32_t* w0, uint32_t* w1) {
  return HexWord(text, w0) && HexWord(text + 8, w1);
}

std::string HexId(const uint32_t w[2]) {
  char text[17];
  std::snprintf(text, sizeof text, "%08lx%08lx", static_cast<unsigned long>(w[0]),
                static_cast<unsigned long>(w[1]));
  return text;
}

// Every stamp of a collection.
std::map<std::string, std::string> ReadStamps(Coll* coll) {
  std::map<std::string, std::string> stamps;
  SrkCollectionInfoRequest rq{};
  rq.header = {sizeof rq, kSrkVersion};
  rq.partitions = kSrkNo;
  rq.about = kSrkYes;
  SrkCollectionInfoRecord* info = nullptr;
  if (SrkCollectionGetInfo(coll, &rq, &info) != 0 || info == nullptr) return stamps;
  for (uint16_t i = 0; i < info->about_count; i++) {
    const AboutProperty& p = info->about[i];
    if (p.name != nullptr) stamps.emplace(p.name, p.value != nullptr ? p.value : "");
  }
  SrkCollectionInfoFree(info);
  return stamps;
}

// The text (kind 3) or raw bytes (kind 2) of a document field, cut at its
// first NUL and to `size` - 1 bytes; empty when the document has no value.
std::string DocField(SrkSession* session, uint32_t doc, const char* field, int32_t type, int32_t size) {
  std::vector<char> buffer(static_cast<size_t>(size) + 1, 0);
  SrkDocFieldRequest rq{};
  rq.header = {sizeof rq, kSrkVersion};
  rq.doc_id = doc;
  rq.field = field;
  rq.type = type;
  rq.buffer_size = size;
  rq.buffer = buffer.data();
  SrkDocFieldValue* value = nullptr;
  std::string out;
  if (SrkDocGetInfo(session, &rq, &value) == 0 && value != nullptr) {
    const size_t length = std::min<size_t>(static_cast<size_t>(std::max(value->length[0], 0)), size - 1);
    out.assign(buffer.data(), strnlen(buffer.data(), length));
  }
  if (value != nullptr) SrkDocInfoFree(value);
  return out;
}

// The time-text settings revision dates are read with: the core's
// international settings with month-day-year order and the 12-hour texts.
struct RevisionSettings {
  CairnIntlSettings intl;
  CairnTimeFormat format;
};

RevisionSettings PrepareRevisionSettings() {
  RevisionSettings s{};
  CairnIntlGet(&s.intl);
  s.intl.flags = 0x2C;
  std::snprintf(s.intl.am_text, sizeof s.intl.am_text, "AM");
  std::snprintf(s.intl.pm_text, sizeof s.intl.pm_text, "PM");
  std::snprintf(s.intl.date_sep, sizeof s.intl.date_sep, "/");
  std::snprintf(s.intl.time_sep, sizeof s.intl.time_sep, ":");
  s.format = CairnTimeFormat{0, 1, 0, 0};
  return s;
}

// A revision date written day-month-year with a month abbreviation
// ("05-Mar-97 10:20:30") is rewritten month-day-year ("03-05-97  10:20:30")
// and read as a time; a text without an abbreviation leaves the time zero.
CairnTime RevisionTime(const RevisionSettings& settings, const std::string& text) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  CairnTime time{};
  // Room past the text, so that the moves near its end stay inside.
  char t[kRevisionSize + 8] = {};
  std::memcpy(t, text.data(), std::min<size_t>(text.size(), kRevisionSize - 1));
  for (int m = 0; m < 12; m++) {
    const char* found = std::strstr(t, kMonths[m]);
    if (found == nullptr) continue;
    const size_t at = static_cast<size_t>(found - t);
    const char saved[2] = {t[0], t[1]};
    t[0] = static_cast<char>('0' + (m + 1) / 10);
    t[1] = static_cast<char>('0' + (m + 1) % 10);
    t[at] = saved[0];
    t[at + 1] = saved[1];
    t[at + 2] = '-';
    t[at + 3] = t[at + 4];
    t[at + 4] = t[at + 5];
    t[at + 5] = ' ';
    CairnTime read{};
    if (CairnTextToTime(&settings.intl, &settings.format, t, static_cast<uint16_t>(std::strlen(t)), &read) ==
        0) {
      time = read;
    }
  }
  return time;
}

}  // namespace

// The collections of one search's member databases are opened by the walk
// over the core's list of them.
static CairnStatus FtqMultiDbCollection(void* context, const CairnDbListEntry* entry) {
  auto* search = static_cast<FTQSearchHandle*>(context);
  char dir[CAIRN_MAX_PATH], joined[CAIRN_MAX_PATH], path[CAIRN_MAX_PATH];
  if (CairnDataDirGet(dir, sizeof dir) != 0 || CairnPathJoin(dir, entry->path, joined, sizeof joined) != 0 ||
      CairnPathNormalize(joined, path, sizeof path) != 0) {
    return 0;
  }
  path[CairnPathExtension(path)] = 0;
  if (std::strlen(path) + 3 > kCollPathMax) return 0;
  std::strcat(path, ".ft");
  Coll* coll = nullptr;
  FTQCollOpen(static_cast<SrkSession*>(search->session), path, &coll, 0);
  if (coll == nullptr) return 0;
  const auto stamps = ReadStamps(coll);
  const auto version = stamps.find("CAIRN_ODSVERSION");
  uint32_t format = 0;
  if (version == stamps.end() || version->second.size() != 8 || !HexWord(version->second.c_str(), &format) ||
      (format >> 16) < kMultiDbMinFormat) {
    FTQCollClose(coll);
    return 0;
  }
  if (search->collection_count == search->collection_capacity) {
    const uint32_t capacity = search->collection_capacity + kCollectionStep;
    CairnMemUnlock(search->collections_handle);
    CairnMemUnlock(search->id_pairs_handle);
    const bool grown = CairnMemRealloc(search->collections_handle, capacity * sizeof(void*)) == 0 &&
                       CairnMemRealloc(search->id_pairs_handle, capacity * 8) == 0;
    search->collections = static_cast<void**>(CairnMemLock(search->collections_handle));
    search->id_pairs = static_cast<uint32_t*>(CairnMemLock(search->id_pairs_handle));
    if (!grown) {
      FTQCollClose(coll);
      return CAIRN_ERR_MEMORY;
    }
    search->collection_capacity = capacity;
  }
  search->collections[search->collection_count] = coll;
  search->id_pairs[2 * search->collection_count] = entry->id.w[0];
  search->id_pairs[2 * search->collection_count + 1] = entry->id.w[1];
  search->collection_count++;
  return 0;
}

uint16_t FtqMultiDbCollectionsOpen(FTQSearchHandle* search) {
  if (search->collection_count > 0) return 0;
  if (search->collections_handle == 0) {
    if (const CairnStatus st =
            CairnMemAlloc(kMemType, kCollectionStep * sizeof(void*), &search->collections_handle)) {
      return st;
    }
    if (const CairnStatus st = CairnMemAlloc(kMemType, kCollectionStep * 8, &search->id_pairs_handle))
      return st;
    search->collections = static_cast<void**>(CairnMemLock(search->collections_handle));
    search->id_pairs = static_cast<uint32_t*>(CairnMemLock(search->id_pairs_handle));
    search->collection_capacity = kCollectionStep;
  }
  char canonical[CAIRN_MAX_PATH] = {};
  if (const CairnStatus st = STODbPathGet(search->db, canonical, nullptr)) return st;
  CairnMemHandle list = 0;
  if (const CairnStatus st = CairnDbListCreate(canonical, kDbListKind, kDbListFlags, &list)) return st;
  const CairnStatus st = CairnDbListWalk(list, FtqMultiDbCollection, search);
  CairnMemFree(list);
  return st;
}

struct FtqCatalogTable {
  FTQSearchHandle* search = nullptr;
  RevisionSettings settings{};
  CairnMemHandle handle = 0;  // the table handed out; header and entries
  uint8_t* entries = nullptr;
  uint32_t count = 0;
  std::string texts;  // the texts of every entry, in entry order
  // Stamps of each collection hits came from, read once.
  std::map<Coll*, std::map<std::string, std::string>> stamps;
  // Member databases of a multi-database search, by id, opened on the first
  // hit that needs one.
  bool members_listed = false;
  std::map<std::pair<uint32_t, uint32_t>, std::string> member_paths;
  std::map<std::pair<uint32_t, uint32_t>, CairnDbHandle> member_dbs;

  ~FtqCatalogTable() {
    if (handle != 0) CairnMemFree(handle);
    for (const auto& [id, db] : member_dbs) {
      if (db != 0) STODbClose(db);
    }
  }

  const std::map<std::string, std::string>& StampsOf(Coll* coll) {
    auto it = stamps.find(coll);
    if (it == stamps.end()) it = stamps.emplace(coll, ReadStamps(coll)).first;
    return it->second;
  }

  // The member database of an id pair, or 0.
  CairnDbHandle Member(const uint32_t* id_pair) {
    if (!members_listed) {
      members_listed = true;
      char canonical[CAIRN_MAX_PATH] = {};
      CairnMemHandle list = 0;
      if (STODbPathGet(search->db, canonical, nullptr) == 0 &&
          CairnDbListCreate(canonical, kDbListKind, kDbListFlags, &list) == 0) {
        CairnDbListWalk(
            list,
            [](void* self, const CairnDbListEntry* e) -> CairnStatus {
              static_cast<FtqCatalogTable*>(self)->member_paths.emplace(
                  std::make_pair(e->id.w[0], e->id.w[1]), e->path);
              return 0;
            },
            this);
        CairnMemFree(list);
      }
    }
    const auto id = std::make_pair(id_pair[0], id_pair[1]);
    const auto open = member_dbs.find(id);
    if (open != member_dbs.end()) return open->second;
    CairnDbHandle db = 0;
    const auto path = member_paths.find(id);
    if (path != member_paths.end() && STODbOpen(path->second.c_str(), &db) != 0) db = 0;
    member_dbs.emplace(id, db);
    return db;
  }
};

uint16_t FtqCatalogTableNew(FTQSearchHandle* search, FtqCatalogTable** out) {
  *out = nullptr;
  auto table = std::make_unique<FtqCatalogTable>();
  table->search = search;
  table->settings = PrepareRevisionSettings();
  if (const CairnStatus st = CairnMemAlloc(kMemType, kTableLimit, &table->handle)) return st;
  table->entries = static_cast<uint8_t*>(CairnMemLock(table->handle)) + kHeaderSize;
  table->texts.reserve(kTableLimit);
  *out = table.release();
  return 0;
}

uint16_t FtqCatalogTableAdd(FtqCatalogTable* table, SrkSession* session, uint32_t doc, const char* key,
                            uint8_t score, const uint32_t* id_pair, bool* full) {
  *full = false;
  if (table->count >= kMaxEntries) {
    *full = true;
    return 0;
  }
  FTQSearchHandle* search = table->search;
  uint8_t entry[kEntrySize] = {};

  // Database and originator: a catalog key holds both; the key of a member
  // database's own index is the note id, whose originator the member gives.
  uint32_t db_id[2] = {}, oid[4] = {};
  const size_t key_len = key != nullptr ? std::strlen(key) : 0;
  const bool catalog_key = key_len == 50 && key[16] == ':' && key[33] == ':' &&
                           HexValue(key, &db_id[0], &db_id[1]) && HexValue(key + 17, &oid[0], &oid[1]) &&
                           HexValue(key + 34, &oid[2], &oid[3]);
  if (!catalog_key && id_pair != nullptr) {
    db_id[0] = id_pair[0];
    db_id[1] = id_pair[1];
    char* end = nullptr;
    const unsigned long note = key_len > 0 ? std::strtoul(key, &end, 16) : 0;
    const CairnDbHandle member = table->Member(id_pair);
    CairnOriginatorId origin{};
    if (member != 0 && end != nullptr && *end == 0 &&
        STODbGetNoteInfo(member, static_cast<CairnNoteId>(note), &origin, nullptr, nullptr) == 0) {
      oid[0] = origin.unid.file.w[0];
      oid[1] = origin.unid.file.w[1];
      oid[2] = origin.unid.note.w[0];
      oid[3] = origin.unid.note.w[1];
    }
  }
  PutWords(entry, db_id[0], db_id[1]);
  PutWords(entry + 8, oid[0], oid[1]);
  PutWords(entry + 16, oid[2], oid[3]);

  // The stamps of the database in the document's collection: a member's is
  // the one beside its id pair, a catalog's its only one.
  Coll* coll = search->collection_count > 0 ? static_cast<Coll*>(search->collections[0]) : nullptr;
  if (id_pair != nullptr && search->id_pairs != nullptr && id_pair >= search->id_pairs &&
      id_pair < search->id_pairs + 2 * search->collection_count) {
    coll = static_cast<Coll*>(search->collections[(id_pair - search->id_pairs) / 2]);
  }
  static const std::map<std::string, std::string> kNone;
  const auto& stamps = coll != nullptr ? table->StampsOf(coll) : kNone;
  // Only a catalog's documents carry the catalog fields.
  const bool catalog_doc = stamps.count("CAIRN_CATALOG") != 0;
  const std::string id = HexId(db_id);
  auto stamp = [&](const char* prefix, size_t size) {
    const auto s = stamps.find(prefix + id);
    return s == stamps.end() ? std::string() : s->second.substr(0, size - 1);
  };
  const std::string modified = stamp("M_", 64);
  uint32_t w0 = 0, w1 = 0;
  if (modified.size() >= 16 && HexValue(modified.c_str(), &w0, &w1)) {
    CairnTime t{};
    CairnTimeFromWords(w0, w1, &t);
    PutWords(entry + 24, t.w[0], t.w[1]);
  }
  if (modified.size() >= 32 && HexValue(modified.c_str() + 16, &w0, &w1)) {
    CairnTime t{};
    CairnTimeFromWords(w0, w1, &t);
    PutWords(entry + 32, t.w[0], t.w[1]);
  }
  const CairnTime revised =
      RevisionTime(table->settings, DocField(session, doc, "_RevisionDate", kSrkValueText, kRevisionSize));
  PutWords(entry + 40, revised.w[0], revised.w[1]);

  const std::string restricted =
      catalog_doc ? DocField(session, doc, "_RestrictedDoc", kSrkValueText, kRestrictedSize) : std::string();
  uint16_t flags = 0;
  if (restricted.size() > 0 && restricted[0] == '1') flags |= kRestricted;
  if (restricted.size() > 1 && restricted[1] == '1') flags |= kRestricted2;
  const bool open = (flags & kRestricted) == 0;
  const std::string s_text = stamp("S_", kSStampSize);
  const std::string t_text = (flags & kRestricted2) == 0 ? stamp("T_", kTStampSize) : std::string();
  const std::string categories = catalog_doc && open && (search->options & FTQ_SEARCH_CATEGORIES) != 0
                                     ? DocField(session, doc, "DbCategories", kSrkValueText, kCategoriesSize)
                                     : std::string();
  const std::string h_text =
      open && (search->options & FTQ_SEARCH_H_STAMP) != 0 ? stamp("H_", kHStampSize) : std::string();
  const std::string summary =
      catalog_doc && open ? DocField(session, doc, "_Summary", kSrkValueRaw, kSummarySize) : std::string();

  const size_t texts = s_text.size() + t_text.size() + categories.size() + h_text.size() + summary.size();
  if (kHeaderSize + kEntrySize * (table->count + 1) + table->texts.size() + texts > kTableLimit) {
    *full = true;
    return 0;
  }
  kro::PutLe16(entry + 48, flags);
  kro::PutLe16(entry + 50, static_cast<uint16_t>(s_text.size()));
  kro::PutLe16(entry + 52, static_cast<uint16_t>(t_text.size()));
  kro::PutLe16(entry + 54, static_cast<uint16_t>(categories.size()));
  kro::PutLe16(entry + 56, static_cast<uint16_t>(h_text.size()));
  kro::PutLe16(entry + 58, static_cast<uint16_t>(summary.size()));
  entry[60] = (search->options & FTQ_SEARCH_SCORES) != 0 ? score : 0;
  std::memcpy(table->entries + kEntrySize * table->count, entry, kEntrySize);
  for (const std::string* text : {&s_text, &t_text, &categories, &h_text, &summary}) table->texts += *text;
  table->count++;
  return 0;
}

uint16_t FtqCatalogTableFinish(FtqCatalogTable* table, CairnMemHandle* result) {
  *result = 0;
  uint8_t* base = table->entries - kHeaderSize;
  kro::PutLe32(base, table->count);
  kro::PutLe16(base + 4, static_cast<uint16_t>(
                             kTableRich | ((table->search->options & FTQ_SEARCH_SCORES) ? kTableScores : 0)));
  kro::PutLe16(base + 6, static_cast<uint16_t>(table->texts.size()));
  const uint32_t used = kHeaderSize + kEntrySize * table->count;
  if (!table->texts.empty()) std::memcpy(base + used, table->texts.data(), table->texts.size());
  CairnMemUnlock(table->handle);
  table->entries = nullptr;
  const uint32_t size = used + static_cast<uint32_t>(table->texts.size());
  if (const CairnStatus st = CairnMemRealloc(table->handle, size)) return st;
  *result = table->handle;
  table->handle = 0;
  return 0;
}

void FtqCatalogTableFree(FtqCatalogTable* table) {
  std::unique_ptr<FtqCatalogTable> owned(table);
  if (owned != nullptr && owned->entries != nullptr) CairnMemUnlock(owned->handle);
}

CairnTime FtqRevisionTime(const char* text) { return RevisionTime(PrepareRevisionSettings(), text); }
