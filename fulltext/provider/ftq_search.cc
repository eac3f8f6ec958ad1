// Searching a database's index: FTQSearch and FTQCloseSearch, the
// collections a search record keeps open, the result tables, and the search
// of a note-id table without an index through a one-query profile.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fulltext/collection/coll.h"
#include "fulltext/collection/coll_lock.h"
#include "fulltext/provider/ftq_search_internal.h"
#include "fulltext/provider/srk_doc.h"
#include "fulltext/query/profile.h"
#include "fulltext/query/token_reader.h"
#include "fulltext/storage/gateway.h"
#include "platform/cairn/kcairn.h"
#include "platform/win/byte_io.h"

namespace {

// Runs a query for a search record and hands back a note-id table, a table of ids with optional
// scores, or just a count. FTQSearch takes a session once per record, opens the collections once,
// translates the query, then either lets the engine search and walks its hits in rank order, or
// feeds each note of a table through a profile. A local Results owns what is being built until it
// is handed out, so an early exit frees it. The record carries session, collections and engine
// search from one call to the next, and FTQCloseSearch gives them back.
constexpr uint32_t kMaxTableHits = 5000;
// Catalog and multi-database tables are cut to this many rows instead of failing, but the test
// against kMaxTableHits comes first: 3000 hits to store end as 1062 rows, while 6000 give
// kFtqTooManyHits.
constexpr uint32_t kMaxCatalogHits = 1062;
constexpr uint32_t kStateTranslated = 0x02;
constexpr int32_t kLegacyCollectionKind = 4;
constexpr size_t kKeyMax = 51;
constexpr uint32_t kTableHead = 8;
constexpr uint16_t kTableScores = 0x0001;
constexpr uint16_t kTypeCollections = 0x0F29;
constexpr uint16_t kTypeResult = 0x0F2A;
constexpr uint16_t kTypeQuery = 0x0F2B;
constexpr intptr_t kFreeTextParser = -3;
constexpr uint16_t kFeedNoteMissing = CAIRN_ERR_NOTE_NOT_FOUND;

// Bits 0x01, 0x02 and 0x10 only write to the log, but 0x20 changes behaviour: it lets FTQSearch
// search a database that has no index.
bool SearchTrace(uint32_t flag) { return (FtqSettingsOf().debug_search & flag) != 0; }

// The database-index result table as it is built: a core memory block of
// the header, room for `capacity` ids and, with scores, a score byte each.
struct ResultTable {
  CairnMemHandle handle = 0;
  uint8_t* bytes = nullptr;
  uint32_t capacity = 0;
  uint32_t count = 0;
  bool scores = false;

  // Sizes the block for the largest possible result, because the final count is known only after
  // filtering: 10 hits with scores take 8 + 10 * 5 = 58 bytes. The 64-bit product keeps a huge hit
  // count from wrapping before the size check. When the lock fails the handle stays set, and the
  // destructor frees the block.
  uint16_t Make(uint32_t hits, bool with_scores) {
    capacity = hits;
    scores = with_scores;
    const uint64_t size = kTableHead + uint64_t{hits} * (with_scores ? 5 : 4);
    if (size > CAIRN_MEM_MAX_SIZE) return CAIRN_ERR_MEMORY;
    if (const CairnStatus st = CairnMemAlloc(kTypeResult, static_cast<uint32_t>(size), &handle)) return st;
    bytes = static_cast<uint8_t*>(CairnMemLock(handle));
    return bytes != nullptr ? 0 : CAIRN_ERR_MEMORY;
  }
  // While the table is being filled, score bytes sit behind the room for all `capacity` ids, not
  // behind the ids written so far, so adding an id never overwrites a score. Entries past the
  // capacity are dropped and not counted.
  void Add(CairnNoteId id, uint8_t score) {
    if (count >= capacity) return;
    kro::PutLe32(bytes + kTableHead + 4 * count, id);
    if (scores) bytes[kTableHead + 4 * capacity + count] = score;
    count++;
  }
  // Writes the count and flags and moves the score bytes down to follow
  // the last id; the block keeps its size.
  void Finish() {
    kro::PutLe32(bytes, count);
    kro::PutLe16(bytes + 4, scores ? kTableScores : 0);
    kro::PutLe16(bytes + 6, 0);
    // With capacity 10 and count 3 the scores move from byte 48 to byte 20. With count 9 they move
    // from 48 to 44 and the two ranges overlap, hence memmove.
    if (scores && count < capacity)
      std::memmove(bytes + kTableHead + 4 * count, bytes + kTableHead + 4 * capacity, count);
  }
  // Hands the block over (unlocked).
  CairnMemHandle Release() {
    if (bytes != nullptr) CairnMemUnlock(handle);
    bytes = nullptr;
    // Clearing the handle passes ownership to the caller, so the destructor does not free the
    // block again. The result is 0 when no table was made, which FTQSearch relies on for
    // count-only and id-only searches.
    const CairnMemHandle h = handle;
    handle = 0;
    return h;
  }
  ~ResultTable() {
    if (handle != 0) CairnMemFree(Release());
  }
};

// A reader of the tokens the document feed hands out for one note, read
// batch by batch through the feed's read callback until the end token.
struct FeedReader {
  // Must stay the first member: the profile is given only the address of `head`, and
  // FeedReaderNext casts that pointer back to the whole FeedReader.
  TokenReader head;
  FTQIndexContext* ctx;
  FTQTokenBatch* batch;
  uint32_t at;
  bool ended;
};

// Gives the next token's kind and leaves its data in `head`. A used-up batch is dropped and the
// feed asked for another; an empty or missing batch counts as a failure, since a stream has to
// finish with its end token of kind -1.
int FeedReaderNext(Gsv*, TokenReader* reader) {
  auto* r = reinterpret_cast<FeedReader*>(reader);
  for (;;) {
    if (r->batch != nullptr && r->at < r->batch->count) {
      FTQToken& t = r->batch->tokens[r->at++];
      // A word's data is its text; fields and zones give their words.
      r->head.data =
          t.kind == 303 ? reinterpret_cast<const void*>(t.text) : static_cast<const void*>(&t.text);
      if (t.kind == -1) r->ended = true;
      return t.kind;
    }
    // Once the end token has been given out, the feed is not asked for another batch.
    if (r->ended) return -1;
    r->batch = nullptr;
    r->at = 0;
    FTQTokenBatch* next = nullptr;
    if (FtqFeedRead(0, reinterpret_cast<intptr_t>(r->ctx), reinterpret_cast<intptr_t>(&next)) != 0 ||
        next == nullptr || next->count == 0) {
      return 257;  // a failed stream
    }
    r->batch = next;
  }
}

// Reset and destroy have nothing to do: a FeedReader is a local of FTQNoteFeed, made anew for each
// note and read through once.
int FeedReaderReset(Gsv*, TokenReader*, void*) { return 0; }
void FeedReaderDestroy(Gsv*, TokenReader*) {}

// The engine text of a translated record.
const char* EngineText(const FTQSearchHandle* search, std::string* keep) {
  // A short text is returned straight from the record. A long one is copied into `keep` so its
  // block can be unlocked at once, so the pointer is good only as long as `keep` lives and is not
  // changed.
  if (search->long_query == 0) return search->query;
  const auto* text = static_cast<const char*>(CairnMemLock(search->long_query));
  keep->assign(text != nullptr ? text : "");
  CairnMemUnlock(search->long_query);
  return keep->c_str();
}

// Keeps a translated engine text in the record: in place when it fits with
// its end, else as its own block.
uint16_t KeepEngineText(FTQSearchHandle* search, const char* text) {
  const size_t n = std::strlen(text);
  if (search->long_query != 0) CairnMemFree(search->long_query);
  search->long_query = 0;
  search->query[0] = 0;
  // The comparison is strict because the closing zero needs a byte too: a text exactly as long as
  // the field goes into its own block. The inline text was emptied above, so the record never
  // holds a stale short query beside a long one.
  if (n < sizeof search->query) {
    std::memcpy(search->query, text, n + 1);
    return 0;
  }
  if (n + 1 > CAIRN_MEM_MAX_SIZE) return CAIRN_ERR_MEMORY;
  if (const CairnStatus st = CairnMemAlloc(kTypeQuery, static_cast<uint32_t>(n + 1), &search->long_query))
    return st;
  auto* p = static_cast<char*>(CairnMemLock(search->long_query));
  std::memcpy(p, text, n + 1);
  CairnMemUnlock(search->long_query);
  return 0;
}

// Opens the collection of a single database into a one-entry array and
// reads its stamps: the catalog flag, the index format and the legacy key
// flag.
uint16_t OpenSingleCollection(FTQSearchHandle* search, const char* dir) {
  if (const CairnStatus st = CairnMemAlloc(kTypeCollections, sizeof(void*), &search->collections_handle))
    return st;
  // The block stays locked for as long as the record uses the array. On a later failure nothing is
  // undone here; FTQSearch closes the record, which frees the block and closes whatever collection
  // was entered in it.
  search->collections = static_cast<void**>(CairnMemLock(search->collections_handle));
  search->collection_capacity = 1;
  Coll* coll = nullptr;
  if (const uint16_t st = FTQCollOpen(static_cast<SrkSession*>(search->session), dir, &coll, 1)) return st;
  if (coll == nullptr) return kFtqNoIndex;
  // Entered before the stamps are read, so that a damaged or missing stamp still leaves the
  // collection where closing the record will find it.
  search->collections[0] = coll;
  search->collection_count = 1;
  char text[64];
  if (FTQStampGet(coll, "CAIRN_CATALOG", text, sizeof text) == 0) search->catalog = 1;
  // The stamp is a hexadecimal number whose upper 16 bits are the format: "00120034" gives 0x0012.
  // Trailing characters or no digits at all mean a damaged index.
  if (FTQStampGet(coll, "CAIRN_ODSVERSION", text, sizeof text) == 0) {
    char* end = nullptr;
    const unsigned long format = std::strtoul(text, &end, 16);
    if (end == text || *end != 0) return kFtqDamaged;
    search->format = static_cast<uint16_t>(format >> 16);
    return 0;
  }
  // A collection of the old layout has no stamps; its documents carry
  // their note's number in "_CAIRN_ID".
  SrkCollectionInfoRequest rq{};
  rq.header = {sizeof rq, kSrkVersion};
  rq.partitions = kSrkNo;
  rq.about = kSrkNo;
  SrkCollectionInfoRecord* info = nullptr;
  const bool legacy =
      SrkCollectionGetInfo(coll, &rq, &info) == 0 && info != nullptr && info->kind == kLegacyCollectionKind;
  if (info != nullptr) SrkCollectionInfoFree(info);
  // Without a format stamp only a collection of the legacy kind is accepted; a failed information
  // call counts as not legacy and ends in kFtqStampMissing.
  if (!legacy) return kFtqStampMissing;
  search->legacy_keys = 1;
  search->format = 0;
  return 0;
}

// The note id of a hit's key: hex, or with legacy keys a decimal n giving
// 4n + 2. False when the key is not one.
bool NoteIdOfKey(const char* key, bool legacy, CairnNoteId* id) {
  char* end = nullptr;
  const unsigned long n = std::strtoul(key, &end, legacy ? 10 : 16);
  // strtoul would accept a sign and wrap a negative number, so signs are turned away first. The
  // whole key has to be digits: an empty key or one with trailing text fails, and so does a number
  // beyond 32 bits.
  if (end == key || *end != 0 || key[0] == '-' || key[0] == '+' || n > 0xFFFFFFFFul) return false;
  if (legacy) {
    // Keeps 4n + 2 within 32 bits. The largest n allowed is 1073741823, giving 4294967294; the
    // next one would wrap round to 2. A small key such as "10" gives note id 42.
    if (n > (0xFFFFFFFFul - 2) / 4) return false;
    *id = static_cast<CairnNoteId>(4 * n + 2);
  } else {
    *id = static_cast<CairnNoteId>(n);
  }
  return true;
}

// The id pair of the member database whose collection holds document
// `doc`, or null.
const uint32_t* IdPairOf(FTQSearchHandle* search, SrkSession* session, uint32_t doc) {
  SrkDocFindRecord find{};
  find.header = {sizeof find, kSrkVersion};
  find.doc_id = doc;
  SrkDocFindResult* found = nullptr;
  const uint32_t* pair = nullptr;
  if (SrkDocFind(session, &find, &found) == 0 && found != nullptr) {
    // The id pairs run parallel to the collections, two values for each: collection 3 has its pair
    // at elements 6 and 7. The result points into the record's own array, so the caller must not
    // free it.
    for (uint32_t i = 0; i < search->collection_count && search->id_pairs != nullptr; i++) {
      if (search->collections[i] == found->collection) {
        pair = search->id_pairs + 2 * i;
        break;
      }
    }
  }
  if (found != nullptr) SrkDocFindFree(found);
  return pair;
}

// What one call of FTQSearch builds; freed unless handed out.
struct Results {
  bool want_ids = false;
  bool want_table = false;
  CairnMemHandle ids = 0;
  ResultTable table;
  FtqCatalogTable* catalog = nullptr;
  CairnMemHandle catalog_result = 0;
  uint32_t count = 0;

  // Whoever hands one of these out must zero its field first, or the caller would be left with a
  // freed handle. The catalog builder is not handed out; it is freed here even after its finished
  // block has gone.
  ~Results() {
    if (ids != 0) CairnIdTableFree(ids);
    if (catalog != nullptr) FtqCatalogTableFree(catalog);
    if (catalog_result != 0) CairnMemFree(catalog_result);
  }
};

// Marks the search's collections for repair: the next update of each
// checks it and rebuilds it from the database's notes.
void MarkDamaged(FTQSearchHandle* search) {
  for (uint32_t i = 0; i < search->collection_count; i++) {
    auto* c = static_cast<Coll*>(search->collections[i]);
    // Only a collection marked as up is changed; one that carries another mark keeps it.
    if (c != nullptr && c->state_mark == kCollMarkUp) CollMarkState(c, kCollMarkRepair);
  }
}

// Reads the engine's hits in rank order into the results.
uint16_t ReadHits(FTQSearchHandle* search, SrkSearch* engine, int32_t hits, CairnMemHandle note_table,
                  uint32_t to_store, Results& out) {
  auto* session = static_cast<SrkSession*>(search->session);
  const bool restrict = (search->options & FTQ_SEARCH_RESTRICT) != 0 && note_table != 0;
  const bool refine = (search->options & FTQ_SEARCH_REFINE) != 0;
  const bool grouped = search->catalog != 0 || search->multi_db != 0;
  const char* key_field = search->legacy_keys ? "_CAIRN_ID" : kSrkKeyField;
  // `n` walks the engine's hits while out.count counts those kept, so a filtered hit uses up no
  // room: with to_store 2 and hits 0 and 2 filtered out, hits 1 and 3 are stored and hit 4 is not
  // read.
  for (int32_t n = 0; n < hits && out.count < to_store; n++) {
    uint32_t doc = 0;
    uint8_t score = 0;
    const int16_t got = SrkSearchGetResult(engine, n, &doc, &score);
    if (got != 0) return FTQMapError(got);
    char key[kKeyMax] = {};
    SrkDocFieldRequest rq{};
    rq.header = {sizeof rq, kSrkVersion};
    rq.doc_id = doc;
    rq.field = key_field;
    rq.type = kSrkValueText;
    rq.buffer_size = sizeof key;
    rq.buffer = key;
    SrkDocFieldValue* value = nullptr;
    const int16_t read = SrkDocGetInfo(session, &rq, &value);
    // The key was asked for in the local buffer, so the value record can go before the status is
    // looked at, on success and failure alike.
    if (value != nullptr) SrkDocInfoFree(value);
    if (read != 0) {
      MarkDamaged(search);
      return FTQMapError(read);
    }
    // For a catalog the key is not turned into a number and the id stays 0. The restriction, the
    // refinement test and the id table are therefore skipped, and the key goes to the catalog
    // table as text.
    CairnNoteId id = 0;
    if (!search->catalog && !NoteIdOfKey(key, search->legacy_keys != 0, &id)) {
      // Every document the provider indexes carries its note's key: one
      // without is damage, which the next update repairs.
      MarkDamaged(search);
      return kFtqDamaged;
    }
    const uint32_t* pair = search->multi_db ? IdPairOf(search, session, doc) : nullptr;
    if (restrict && !search->catalog && !CairnIdTableIsMember(note_table, id)) continue;
    if (refine && !search->catalog) {
      int member = 0;
      if (const CairnStatus st = CairnRefineIsMember(search->refine_set, id, &member)) return st;
      if (!member) continue;
    }
    if (out.ids != 0 && !search->catalog) CairnIdTableInsert(out.ids, id, nullptr);
    if (out.want_table && grouped) {
      bool full = false;
      if (const uint16_t st = FtqCatalogTableAdd(out.catalog, session, doc, key, score, pair, &full))
        return st;
      // A full table ends the reading without an error, and the hit that did not fit is not
      // counted.
      if (full) break;
    } else if (out.want_table) {
      out.table.Add(id, score);
    }
    out.count++;
    if (SearchTrace(0x02)) CairnLogPrintf("NoteID: %lx; Score: %u\n", static_cast<unsigned long>(id), score);
  }
  return 0;
}

// The rows the search's result list holds now (its row counter).
int16_t ListedHits(SrkSearch* engine, int32_t* count) {
  SrkSearchInfoRequest rq{};
  rq.header = {sizeof rq, kSrkVersion};
  rq.collections = kSrkNo;
  rq.kb_links = kSrkNo;
  SrkSearchInfo* info = nullptr;
  const int16_t got = SrkSearchGetInfo(engine, &rq, &info);
  *count = got == 0 && info != nullptr ? info->counters[0] : 0;
  if (info != nullptr) SrkSearchInfoFree(info);
  return got;
}

// One note read through the document feed into the profile.
uint16_t FTQNoteFeed(FTQIndexContext* ctx, CairnNoteId note, Prf* profile) {
  char key[16];
  // The feed takes the note as eight hex digits: note 0x12A becomes "0000012a".
  std::snprintf(key, sizeof key, "%08lx", static_cast<unsigned long>(note));
  GwStreamRequest rq{};
  rq.header = {sizeof rq, kSrkVersion};
  rq.key = key;
  void* document = nullptr;
  if (FtqFeedOpen(0, reinterpret_cast<intptr_t>(ctx), reinterpret_cast<intptr_t>(&document),
                  reinterpret_cast<intptr_t>(&rq)) != 0 ||
      document == nullptr) {
    // A note gone since the table was made is skipped.
    return ctx->reader.status == kFeedNoteMissing ? 0 : FTQMapError(-2);
  }
  FeedReader reader{
      {kReaderGateway, FeedReaderReset, FeedReaderDestroy, FeedReaderNext, nullptr}, ctx, nullptr, 0, false};
  const int fed = PrfDocFeed(profile, &reader.head, 0);
  // The document is closed even when feeding failed, and the feeding error is the one reported if
  // both go wrong.
  const long closed = FtqFeedClose(0, reinterpret_cast<intptr_t>(document));
  if (fed != 0) return FTQMapError(fed);
  return closed == 0 ? 0 : FTQMapError(-2);
}

// Searches the notes of `table` without an index: the engine query goes
// into a profile as its one query and each note is fed through it.
uint16_t FTQSearchNoteTable(FTQThreadBlock*, FTQSearchHandle* search, const char* engine_query,
                            CairnMemHandle table, Results& out) {
  if (table == 0 || CairnIdTableCount(table) == 0) return kFtqNoNotes;
  auto* session = static_cast<SrkSession*>(search->session);
  const uint32_t notes = CairnIdTableCount(table);
  if (out.want_ids) {
    if (const CairnStatus st = CairnIdTableCreate(&out.ids)) return st;
  }
  if (out.want_table) {
    // Room for every note of the table is enough, since each note adds at most one row. Rows come
    // in the order of the id table, not ranked by score.
    if (const uint16_t st = out.table.Make(notes, (search->options & FTQ_SEARCH_SCORES) != 0)) return st;
  }
  auto ctx = std::make_unique<FTQIndexContext>();
  ctx->reader.db = search->db;
  // Item definitions are optional here: if they cannot be read the count stays 0 and the search
  // goes on.
  if (STODbItemDefTable(search->db, &ctx->item_defs) == 0) {
    if (const void* defs = CairnMemLock(ctx->item_defs)) {
      ctx->item_def_count = CairnItemDefCount(defs);
      CairnMemUnlock(ctx->item_defs);
    }
  }
  Gsv* gsv = ApiHeap(session);
  const std::string base = std::string(FtqSettingsOf().home) + "/style/style";
  Prf* profile = nullptr;
  PrfQuery* query = nullptr;
  uint16_t status = 0;
  if (PrfCreate(gsv, session, &profile, -1, base.c_str()) != 0) {
    status = FTQMapError(-2);
  } else if (const int added = PrfQueryAdd(profile, &query, -1, engine_query, 0);
             added != 0 || query == nullptr) {
    status = FTQMapError(added != 0 ? added : -2);
  }
  // The feed reads for the bound context, so it has to be bound before the first note is fed. From
  // here on there is no early return: errors go into `status`, so that the clean-up below always
  // runs.
  FtqFeedBind(ctx.get());
  CairnNoteId id = 0;
  for (bool more = status == 0 && CairnIdTableNext(table, 1, &id) != 0; more;
       more = CairnIdTableNext(table, 0, &id)) {
    if ((id & CAIRN_NOTE_ID_DELETED) != 0) continue;
    if ((status = FTQNoteFeed(ctx.get(), id, profile)) != 0) break;
    PrfQuery* hits = nullptr;
    PrfHitsGet(profile, &hits);
    if (hits == nullptr) continue;
    const auto score = static_cast<uint8_t>(PrfQueryScore(hits));
    if (out.ids != 0) CairnIdTableInsert(out.ids, id, nullptr);
    if (out.want_table) out.table.Add(id, score);
    out.count++;
    if (SearchTrace(0x02)) CairnLogPrintf("NoteID: %lx; Score: %u\n", static_cast<unsigned long>(id), score);
  }
  // Unbinding comes first, because the context dies with this function and the feed must not be
  // left pointing at it. The query is then freed ahead of the profile it was added to.
  FtqFeedBind(nullptr);
  FtqFeedFree(ctx.get());
  if (query != nullptr) PrfQueryFree(profile, query);
  PrfFree(profile);
  if (ctx->item_defs != 0) CairnMemFree(ctx->item_defs);
  return status;
}

}  // namespace

// Opens an existing collection by its platform path, never creating one. With `report` 0 a failure
// returns 0 and leaves `*out` null, so such a caller has to test the pointer; otherwise the mapped
// status is returned. Each successful call needs one FTQCollClose.
uint16_t FTQCollOpen(SrkSession* session, const char* path, Coll** out, int report) {
  *out = nullptr;
  char native[287] = {};
  const size_t n = std::strlen(path);
  if (n >= sizeof native) return report ? kFtqNoIndex : 0;
  CairnTextConvert(CAIRN_CONVERT_TO_NATIVE, path, static_cast<uint16_t>(n), native, sizeof native);
  SrkCollectionOpenRecord r{};
  r.header = {sizeof r, kSrkVersion};
  r.path = native;
  r.create = kSrkNo;
  r.service_mode = 1;
  r.add_to_defaults = kSrkNo;
  Coll* c = nullptr;
  int16_t st = SrkCollectionOpen(session, &c, &r);
  // Status 10 with a handle means the open still has work to do: the session is serviced until it
  // has none left, and the open then counts as a first one.
  if (st == 10 && c != nullptr) {
    while (SrkService(session) == 0) {
    }
    st = 0;
  }
  // Status 1 is accepted as a further open of the same collection and raises its count below. Any
  // other non-negative status that came with a handle closes it again.
  if ((st != 0 && st != 1) || c == nullptr) {
    if (st >= 0 && c != nullptr) SrkCollectionClose(c);
    return report ? FTQMapError(st < 0 ? st : -2) : 0;
  }
  // The application word counts the openers after the first.
  c->app_handle = st == 0 ? 0 : c->app_handle + 1;
  *out = c;
  return 0;
}

// Undoes one FTQCollOpen. After three opens the count is 2, so two closes only lower it and the
// third closes the collection in the engine.
void FTQCollClose(Coll* coll) {
  if (coll == nullptr) return;
  if (coll->app_handle != 0) {
    coll->app_handle--;
    return;
  }
  SrkCollectionClose(coll);
}

// Empties a record of its search, collections, query and tables but leaves session, platform state
// and hit count to FTQCloseSearch. Clearing `state` makes the next search translate its query
// again.
void FtqSearchRecordFree(FTQSearchHandle* search) {
  if (search->engine_search != nullptr) {
    if (SearchTrace(0x10))
      CairnLogPrintf("SrkSearchFree: api = %p, Search = %p\n", search->session, search->engine_search);
    SrkSearchFree(static_cast<SrkSearch*>(search->engine_search));
    search->engine_search = nullptr;
  }
  // The engine search went first because it holds hits in these collections. They are closed
  // before the handles below are freed, since the array itself lies in the collections block.
  for (uint32_t i = 0; search->collections != nullptr && i < search->collection_count; i++) {
    FTQCollClose(static_cast<Coll*>(search->collections[i]));
  }
  for (CairnMemHandle* h :
       {&search->collections_handle, &search->id_pairs_handle, &search->long_query, &search->item_defs}) {
    if (*h != 0) CairnMemFree(*h);
    *h = 0;
  }
  if (search->note_table != 0) CairnIdTableFree(search->note_table);
  search->note_table = 0;
  search->collections = nullptr;
  search->id_pairs = nullptr;
  search->collection_count = 0;
  search->collection_capacity = 0;
  search->catalog = 0;
  search->legacy_keys = 0;
  search->multi_db = 0;
  search->format = 0;
  search->state = 0;
  search->query[0] = 0;
}

// Gives up everything the record holds, with the session last because the search and collections
// belong to it. Fields are zeroed on the way, so closing a record twice does not release the
// session twice.
uint16_t FTQCloseSearch(FTQThreadBlock* thread, FTQSearchHandle* search) {
  if (search == nullptr) return 0;
  FtqSearchRecordFree(search);
  if (search->platform_state != 0) CairnSearchRelease(search->platform_state);
  search->platform_state = 0;
  if (search->session != nullptr && thread != nullptr) FTQApiRelease(thread);
  search->session = nullptr;
  search->in_use = 0;
  search->hit_count = 0;
  return 0;
}

// Runs one search, or refines an earlier one on the same record. A new result replaces the old
// only on success; a refinement that leaves nothing puts the old one back, and any other failure
// after the session is taken closes the record. `result` and `platform_query` may be null, and are
// zeroed at the start otherwise.
uint16_t FTQSearch(FTQThreadBlock* thread, FTQSearchHandle* search, CairnMemHandle note_table,
                   const char* query, CairnMemHandle* platform_query, CairnMemHandle* result) {
  if (thread == nullptr || search == nullptr) return CAIRN_ERR_BAD_ARGUMENT;
  if (result != nullptr) *result = 0;
  if (platform_query != nullptr) *platform_query = 0;
  if (query == nullptr) query = "";
  const uint32_t started = CairnTimerMilliseconds();
  uint32_t& options = search->options;
  Results out;
  out.want_ids = (options & FTQ_SEARCH_ID_TABLE) != 0;
  // A refinement needs the table for the core's set even when the caller asked for ids, so both
  // may be built. Counting only overrides the other options and builds neither.
  out.want_table = (options & FTQ_SEARCH_REFINE) != 0 || (options & FTQ_SEARCH_ID_TABLE) == 0;
  if ((options & FTQ_SEARCH_COUNT_ONLY) != 0) out.want_ids = out.want_table = false;
  // The old search is kept aside rather than freed, because a refinement that leaves nothing must
  // be able to restore it.
  void* const previous_search = search->engine_search;
  void* const previous_session = search->session;
  const bool had_session = previous_session != nullptr;
  CairnMemHandle platform_text = 0;
  CairnMemHandle modified = 0;  // the argument table made for a database without an index
  uint16_t status = 0;

  // A record keeps the session it took at its first search until it closes.
  if (!had_session) {
    if ((status = FTQApiGet(thread, 0)) != 0) return status;
    search->session = thread->session;
    if (SearchTrace(0x01))
      CairnLogPrintf("API handle obtained in %u ms.\n", CairnTimerMilliseconds() - started);
  }
  search->in_use = 1;
  auto* session = static_cast<SrkSession*>(search->session);

  do {
    uint16_t mode = 0;
    if ((status = STODbModeGet(search->db, &mode)) != 0) break;
    search->multi_db = mode == CAIRN_DB_MODE_MULTI ? 1 : 0;
    char dir[FTQ_TEXT_MAX] = {};
    if (!search->multi_db) {
      status = GetIndexDir(search->db, dir);
      if (status == kFtqNoIndex) {
        // With this trace bit on, a database without an index is searched through a table of its
        // notes modified since the earliest time. `options` refers to the record, so the flag set
        // here outlasts this call.
        if (SearchTrace(0x20) && (options & FTQ_SEARCH_NO_INDEX) == 0) {
          CairnTime since{};
          CairnTimeConstant(CAIRN_TIME_MINIMUM, &since);
          CairnTime until{};
          if (STODbGetModifiedNoteTable(search->db, 1, &since, &until, &modified) == 0) {
            note_table = modified;
            options |= FTQ_SEARCH_NO_INDEX;
          }
        }
        // Only a missing index is forgiven when searching without one; a bad link, for example,
        // still ends the search.
        if ((options & FTQ_SEARCH_NO_INDEX) != 0) status = 0;
      }
      if (status != 0) break;
    }
    // The collections opened by the first search serve later ones on the same record, so refining
    // does not open them again.
    if ((options & FTQ_SEARCH_NO_INDEX) == 0 && search->collection_count == 0) {
      status = search->multi_db ? FtqMultiDbCollectionsOpen(search) : OpenSingleCollection(search, dir);
      if (status != 0) break;
    }
    if ((options & FTQ_SEARCH_NO_INDEX) != 0) search->format = 9;

    // The query, translated once per record.
    if (SearchTrace(0x01)) CairnLogPrintf("Query: %s\n", query);
    std::string long_text;
    const char* engine_text = query;
    if ((search->state & kStateTranslated) == 0) {
      CairnMemHandle translated = 0;
      if ((status = FTQTranslateQuery(search, query, &translated, &platform_text)) != 0) break;
      const char* text = translated != 0 ? static_cast<const char*>(CairnMemLock(translated)) : nullptr;
      status = KeepEngineText(search, text != nullptr ? text : "");
      if (translated != 0) {
        CairnMemUnlock(translated);
        CairnMemFree(translated);
      }
      if (status != 0) break;
      search->state |= kStateTranslated;
      engine_text = EngineText(search, &long_text);
      if (SearchTrace(0x01)) CairnLogPrintf("Quarry Query: %s\n", engine_text);
    }

    uint32_t hits = 0;
    if ((options & FTQ_SEARCH_NO_INDEX) != 0) {
      if ((status = FTQSearchNoteTable(thread, search, engine_text, note_table, out)) != 0) break;
      hits = out.count;
      if (out.want_table) out.table.Finish();
    } else {
      if (SearchTrace(0x01))
        CairnLogPrintf("Setup for retrieval in %u ms.\n", CairnTimerMilliseconds() - started);
      SrkSearchRecord rec{};
      rec.header = {sizeof rec, kSrkVersion};
      rec.selection = engine_text;
      // The query ranks what it selects: without a ranking query every hit
      // would score 100 and come in document order.
      rec.ranking = engine_text;
      // A backslash as the second character marks free text, and the first character is tested so
      // that an empty query is not read past its end. Selection and ranking hold the same text, so
      // both need the same parser.
      if (engine_text[0] != 0 && engine_text[1] == '\\') {
        rec.selection_parser = kFreeTextParser;
        rec.ranking_parser = kFreeTextParser;
        if (SearchTrace(0x01)) CairnLogPrintf("Free text query\n");
      }
      rec.limit = -1;
      std::string sort;
      if ((options & FTQ_SEARCH_SORT_DATE) != 0) {
        sort = std::string("_RevisionDate") + ((options & FTQ_SEARCH_ASCENDING) != 0 ? " ASC" : " DESC");
        rec.sort = sort.c_str();
      }
      rec.collection_count = static_cast<uint16_t>(search->collection_count);
      rec.collections = search->collections;
      rec.kb_count = kSrkNoKbLinks;
      // Cleared so that a failed start leaves no search in the record; the old one is still held
      // in previous_search and is freed at the end.
      search->engine_search = nullptr;
      SrkSearch* engine = nullptr;
      const int16_t made = SrkSearchNew(session, &engine, &rec);
      if (made < 0 || engine == nullptr) {
        status = FTQMapError(made < 0 ? made : -2);
        break;
      }
      search->engine_search = engine;
      if (SearchTrace(0x10)) {
        CairnLogPrintf("SrkSearchNew: api = %p, Search = %p\n", static_cast<void*>(session),
                       static_cast<void*>(engine));
      }
      // The hit count is read only after the session has no more work, because the search may
      // still be running when SrkSearchNew returns.
      while (SrkService(session) == 0) {
      }
      int32_t found = 0;
      if (const int16_t got = ListedHits(engine, &found)) {
        status = FTQMapError(got);
        break;
      }
      if (SearchTrace(0x01)) {
        CairnLogPrintf("Retrieval performed in %u ms.  %ld documents found\n",
                       CairnTimerMilliseconds() - started, static_cast<long>(found));
      }

      // The lowest bound wins: 9000 found, a maximum of 250 and a restricting table of 40 notes
      // leave 40 to store.
      uint32_t to_store = static_cast<uint32_t>(found > 0 ? found : 0);
      if (search->max_hits != 0 && search->max_hits < to_store) to_store = search->max_hits;
      if ((options & FTQ_SEARCH_RESTRICT) != 0 && note_table != 0) {
        to_store = std::min(to_store, CairnIdTableCount(note_table));
      }
      const bool grouped = search->catalog != 0 || search->multi_db != 0;
      if (out.want_ids && (status = CairnIdTableCreate(&out.ids)) != 0) break;
      if (out.want_table) {
        // The limit is tested after the caps, so 9000 hits with a maximum of 250 pass. It applies
        // only when a table is built; an id table alone may hold more.
        if (to_store > kMaxTableHits) {
          status = kFtqTooManyHits;
          break;
        }
        if (grouped) {
          to_store = std::min(to_store, kMaxCatalogHits);
          if ((status = FtqCatalogTableNew(search, &out.catalog)) != 0) break;
        } else if ((status = out.table.Make(to_store, (options & FTQ_SEARCH_SCORES) != 0)) != 0) {
          break;
        }
      }
      if ((status = ReadHits(search, engine, found, note_table, to_store, out)) != 0) break;
      hits = out.count;
      if (out.want_table && grouped) {
        status = FtqCatalogTableFinish(out.catalog, &out.catalog_result);
        if (status != 0) break;
      } else if (out.want_table) {
        out.table.Finish();
      }
      if (SearchTrace(0x01)) {
        CairnLogPrintf("Built result tables (incl. refinement) in %u ms.  %ld documents Left\n",
                       CairnTimerMilliseconds() - started, static_cast<long>(hits));
      }
    }

    // A refinement hands its table to the core's set.
    CairnMemHandle table = out.catalog_result != 0 ? out.catalog_result : out.table.Release();
    out.catalog_result = 0;
    if ((options & FTQ_SEARCH_REFINE) != 0) {
      if (hits == 0) {
        if (table != 0) CairnMemFree(table);
        status = kFtqRefinedAway;
        break;
      }
      if (table != 0) {
        status = CairnRefineTakeTable(search->refine_set, table);
        // The set has the table from here on, even if the call failed, so it must be neither freed
        // nor returned. A refining caller gets a result only when it also asked for ids.
        table = 0;
        if (status != 0) break;
      }
    }
    if (result != nullptr) {
      if (out.want_ids) {
        *result = out.ids;
        out.ids = 0;
      } else {
        *result = table;
        table = 0;
      }
    }
    // Reached with a table only when the caller passed no place for the result.
    if (table != 0) CairnMemFree(table);

    if ((options & FTQ_SEARCH_NORMALISED) != 0 && platform_query != nullptr) {
      *platform_query = platform_text;
      platform_text = 0;
    }
    // Set only on success, so a refinement that leaves nothing keeps the count of the result it
    // falls back to. It counts hits kept after filtering, not those the engine found.
    search->hit_count = hits;
    if (SearchTrace(0x01))
      CairnLogPrintf("Total search time %lu ms.\n",
                     static_cast<unsigned long>(CairnTimerMilliseconds() - started));
  } while (false);

  if (platform_text != 0) CairnMemFree(platform_text);
  if (modified != 0) CairnIdTableFree(modified);
  if (!had_session) CairnDbFullTextControl(search->db, 5, 0, nullptr);
  if (status == 0) {
    // A search without an index leaves engine_search as it was, and the comparison then keeps the
    // record's own search from being freed.
    if (previous_search != nullptr && previous_search != search->engine_search) {
      SrkSearchFree(static_cast<SrkSearch*>(previous_search));
    }
    return 0;
  }
  // The mask drops the two top bits of the status before comparing. A first search has no earlier
  // result to fall back to, so it takes the path below and its record is closed.
  if ((status & 0x3FFF) == kFtqRefinedAway && had_session) {
    // The previous result stays the record's.
    if (search->engine_search != nullptr && search->engine_search != previous_search) {
      SrkSearchFree(static_cast<SrkSearch*>(search->engine_search));
    }
    search->engine_search = previous_search;
    search->session = previous_session;
    return status;
  }
  // If the failure came before a new search was begun, the record still holds the old one and
  // FTQCloseSearch frees it; freeing it here as well would be a double free.
  if (previous_search != nullptr && previous_search != search->engine_search) {
    SrkSearchFree(static_cast<SrkSearch*>(previous_search));
  }
  FTQCloseSearch(thread, search);
  return status;
}
