// KVAPI45: view indexes — opening views and searches, navigation,
// positions, key search, columns and cells.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cairn/cairn_db.h"
#include "platform/cairn/cairn_ftq.h"
#include "platform/cairn/cairn_mem.h"
#include "platform/cairn/cairn_refine.h"
#include "platform/cairn/cairn_status.h"
#include "platform/cairn/kv_state.h"
#include "platform/cairn/kvapi45.h"

using namespace kvapi;

namespace {

// Resolves the index handle first and then the database it was opened on, so each entry point that
// calls this works with both objects live. The pointers belong to the handle tables; callers only
// borrow them for the call. On failure *db may be unset, so return the status before touching
// either.
KVSTATUS GetIndex(KVHANDLE h, IndexObject** ix, DbObject** db) {
  *ix = Indexes().Get(h);
  if (!*ix) return Fail(KV_ERR_BAD_HANDLE, "Invalid index handle");
  *db = Dbs().Get((*ix)->db);
  if (!*db) return Fail(KV_ERR_BAD_HANDLE, "The index's database is closed");
  return KV_OK;
}

// Guards calls that need listed entries. The flag goes false before a new view or search is built
// and true only when Build succeeds, so a failed open is caught here too.
KVSTATUS NeedBuilt(IndexObject* ix) {
  return ix->built ? KV_OK : Fail(KV_ERR_NO_VIEW, "No view or search is open in the index");
}

// A nonzero ix->view picks the view branch; zero means the formula in ix->search is run, and only
// that branch uses class_mask. Both branches fill a local index and move it into ix->index only on
// success, so after a failure the object still holds its former index.
KVSTATUS Build(IndexObject* ix, DbObject* db) {
  FormulaError error;
  CairnStatus st;
  FormulaEnv env = Env();
  if (ix->view) {
    auto design = DesignOf(*db);
    const ViewDesign* v = design->ViewById(ix->view);
    if (!v) return Fail(KV_ERR_VIEW_NOT_FOUND, "View not found: " + std::to_string(ix->view));
    std::shared_ptr<const ViewIndex> index;
    // View indexes come from a shared store and are held as const, so nothing here may alter one
    // in place. A full-text result is therefore made as a separate restricted index.
    st = SharedViewIndex(db->core, db->design_signature, *v, env, &error, &index);
    if (!st) ix->index = std::move(index);
  } else {
    auto index = std::make_shared<ViewIndex>();
    st = index->BuildSearch(db->core, ix->search, ix->class_mask, env, &error);
    if (!st) ix->index = std::move(index);
  }
  // Only a syntax error carries a useful offset and message in error, so it is reported apart from
  // the other core statuses.
  if (st == CAIRN_ERR_FORMULA_SYNTAX)
    return Fail(KV_ERR_FORMULA, "Formula error at " + std::to_string(error.offset) + ": " + error.message);
  if (st) return FromCore(st, "building the index");
  ix->built = true;
  return KV_OK;
}

// Common end of navigation and key search: moves the position to entry at and hands out its note
// id and level. A negative at means the lookup found nothing; the old position and the outputs
// then stay as they were. Either output may be null.
KVSTATUS Report(IndexObject* ix, int at, uint32_t* note_id, uint32_t* level) {
  if (at < 0) return Fail(KV_ERR_NO_MORE_ENTRIES, "No entry there");
  ix->position = at;
  const ViewEntry& e = ix->index->entry(static_cast<size_t>(at));
  if (note_id) *note_id = e.note_id;
  if (level) *level = e.level;
  return KV_OK;
}

// The caller passes the 1-based column number, since the design does not know its own place.
// Clearing the record first makes every field not set below read as zero.
void FillColumn(const ColumnDesign& c, uint32_t number, KVCOLUMNREC* rec) {
  std::memset(rec, 0, sizeof *rec);
  rec->attributes = c.attributes;
  rec->number = number;
  rec->data_type = KV_TYPE_TEXT;
  rec->width = c.width * 4;
  CopyText(rec->item_name, sizeof rec->item_name, c.item);
  // The names are copied into the record, but the formula is a pointer into the column design. It
  // lasts no longer than the index that owns the design, so opening another view can end its life.
  rec->formula = c.formula.c_str();
  CopyText(rec->title, sizeof rec->title, c.title);
}

constexpr uint16_t kSearchRecordType = 0x0F2C;

// Closes the index's full-text search, if any, and lists the whole view again.
void ClearFullText(IndexObject* ix) {
  // The record must be closed through the provider while it is locked, and freed only after the
  // unlock. Without a provider the close is skipped and just the memory is freed.
  if (ix->ft_record) {
    if (FTQContext* provider = CairnFtProvider(nullptr)) {
      auto* rec = static_cast<FTQSearchHandle*>(CairnMemLock(ix->ft_record));
      provider->close_search(CairnFtThreadBlock(), rec);
      // The record's platform state named the refinement set; the close
      // released both.
      if (rec->platform_state) CairnSearchRelease(rec->platform_state);
      // The set went away together with the platform state, so the handle is zeroed here to keep
      // the free further down from releasing it a second time.
      ix->ft_refine = 0;
      CairnMemUnlock(ix->ft_record);
    }
    CairnMemFree(ix->ft_record);
    ix->ft_record = 0;
  }
  // Reached with a live handle only if the record's close did not already take the set, for
  // example when no provider was available.
  if (ix->ft_refine) CairnRefineFree(ix->ft_refine);
  ix->ft_refine = 0;
  // unrestricted is set only while a full-text result is listed; without one, the current index is
  // already the whole view and stays.
  if (ix->unrestricted) ix->index = std::move(ix->unrestricted);
  ix->unrestricted.reset();
  ix->query.clear();
  ix->ft_result = false;
}

// A failed search's status as the API's.
KVSTATUS FromProviderSearch(uint16_t status) {
  // Tested before the range check so that a missing index gets its own API error instead of the
  // general provider one.
  if (status == 0x0F02) return Fail(KV_ERR_NO_FT_INDEX, "The database has no full-text index");
  if (status >= CAIRN_FT_FIRST && status <= CAIRN_FT_LAST) {
    // The buffer starts zeroed, so if no message text is loaded, text[0] is still zero and the
    // status number is shown instead.
    char text[256] = {};
    CairnMessageLoad(nullptr, status, text, sizeof text);
    return Fail(KV_ERR_FT_PROVIDER, std::string("searching the full-text index: ") +
                                        (text[0] ? text : "full-text error " + std::to_string(status)));
  }
  return FromCore(status, "searching the full-text index");
}

}  // namespace

namespace kvapi {

// Gives every caller the same index with nothing in it, so code can dereference an index pointer
// without a null test.
std::shared_ptr<const ViewIndex> EmptyViewIndex() {
  // The shared pointer is allocated once and deliberately not deleted, so it stays valid even
  // while other static objects are destroyed at exit.
  static const auto* empty = new std::shared_ptr<const ViewIndex>(std::make_shared<ViewIndex>());
  return *empty;
}

}  // namespace kvapi

extern "C" {

// Only the database handle is stored, not a pointer, and GetIndex looks it up again on later
// calls. The output is zeroed before the checks, so a caller never keeps a stale handle after a
// failure.
KVSTATUS KVIndexOpen(KVHANDLE db, KVHANDLE* index) {
  if (!index) return Fail(KV_ERR_BAD_ARGUMENT, "No handle");
  *index = 0;
  if (!Dbs().Get(db)) return Fail(KV_ERR_BAD_HANDLE, "Invalid database handle");
  auto ix = std::make_unique<IndexObject>();
  ix->db = db;
  *index = Indexes().Add(std::move(ix));
  return *index ? KV_OK : Fail(KV_ERR_MEMORY, "Too many open indexes");
}

// Drops the full-text state before anything else, because that state refers to the old listing.
// The new view id is stored before Build runs, so if Build fails the index names the new view but
// counts as unbuilt until another open or search succeeds.
KVSTATUS KVIndexOpenView(KVHANDLE index, uint32_t, uint32_t view, uint32_t) {
  IndexObject* ix;
  DbObject* db;
  if (KVSTATUS st = GetIndex(index, &ix, &db)) return st;
  if (!view) return Fail(KV_ERR_VIEW_NOT_FOUND, "No view given");
  ClearFullText(ix);
  ix->view = view;
  ix->search.clear();
  ix->query.clear();
  ix->ft_result = false;
  // A position of -1 means before the first entry; the next forward KV_NAV_NEXT then lands on
  // entry 0.
  ix->position = -1;
  ix->built = false;
  return Build(ix, db);
}

// The full-text record and refinement set are plain handles, so they are released here before the
// object is removed. The lookup bypasses GetIndex, which lets an index be closed even when its
// database already is.
KVSTATUS KVIndexClose(KVHANDLE index) {
  if (IndexObject* ix = Indexes().Get(index)) ClearFullText(ix);
  return Indexes().Remove(index) ? KV_OK : Fail(KV_ERR_BAD_HANDLE, "Invalid index handle");
}

// Rebuilds the same view or search and ends any full-text restriction, so the whole listing
// returns. If Build fails, the old index, position and full-text result all remain.
KVSTATUS KVIndexRefresh(KVHANDLE index) {
  IndexObject* ix;
  DbObject* db;
  if (KVSTATUS st = GetIndex(index, &ix, &db)) return st;
  if (KVSTATUS st = NeedBuilt(ix)) return st;
  // Entry numbers can shift when documents come or go, so the place is remembered as position
  // text, taken from the old index before Build replaces it.
  std::string position = ix->position >= 0 ? ix->index->Position(ix->position) : std::string();
  // A view takes its kept index, brought up to date from the documents
  // changed since.
  if (KVSTATUS st = Build(ix, db)) return st;
  ix->ft_result = false;
  ix->query.clear();
  ix->unrestricted.reset();
  // When the old position no longer exists, the last entry is used. An index that had no position
  // keeps -1.
  if (!position.empty()) {
    int at = ix->index->FindPosition(position);
    ix->position = at >= 0 ? at : ix->index->Last();
  }
  return KV_OK;
}

// Setting view to 0 is what makes Build, now and at each later refresh, take the formula branch.
// The class mask is read during Build, so it has to be set before this call.
KVSTATUS KVIndexSearch(KVHANDLE index, const char* formula, uint32_t, uint32_t) {
  IndexObject* ix;
  DbObject* db;
  if (KVSTATUS st = GetIndex(index, &ix, &db)) return st;
  if (!formula || !*formula) return Fail(KV_ERR_FORMULA, "No search formula");
  ClearFullText(ix);
  ix->view = 0;
  ix->search = formula;
  ix->query.clear();
  ix->ft_result = false;
  ix->position = -1;
  ix->built = false;
  return Build(ix, db);
}

// Runs the query through the provider, gathers the hits in the refinement set and replaces the
// listing with a restricted copy of the view. The search record and the set live on between calls,
// which is what lets KV_FT_SEARCH_REFINE narrow an earlier result. A view or search must already
// be built.
KVSTATUS KVIndexFTSearch(KVHANDLE index, const char* query, uint32_t flags, uint32_t sort,
                         uint32_t max_hits) {
  IndexObject* ix;
  DbObject* db;
  if (KVSTATUS st = GetIndex(index, &ix, &db)) return st;
  if (KVSTATUS st = NeedBuilt(ix)) return st;
  // An empty query counts as a request to clear, so it brings back the whole view and succeeds
  // even where no provider is installed.
  if (flags & KV_FT_SEARCH_CLEAR || !query || !*query) {
    ClearFullText(ix);
    return KV_OK;
  }
  if (sort > KV_FT_SORT_OLDEST)
    return Fail(KV_ERR_BAD_ARGUMENT, "Unknown full-text order " + std::to_string(sort));
  CairnStatus status;
  FTQContext* provider = CairnFtProvider(&status);
  if (!provider) return Fail(KV_ERR_NO_FT_INDEX, "No full-text provider is installed");
  // Made once and reused until the search is closed. The set comes first, since the platform state
  // is created around it, and the record then carries that state.
  if (!ix->ft_record) {
    if (KVSTATUS st = FromCore(CairnRefineCreate(&ix->ft_refine), "making a refinement set")) return st;
    CairnMemHandle state = 0;
    if (CairnSearchStateNew(ix->ft_refine, &state) != CAIRN_NOERROR ||
        CairnMemAlloc(kSearchRecordType, provider->search_size, &ix->ft_record) != CAIRN_NOERROR) {
      // Once the state exists it owns the set, so releasing the state is enough; freeing the set
      // as well would release it twice. Only if the state was never made is the set freed
      // directly.
      if (state)
        CairnSearchRelease(state);
      else
        CairnRefineFree(ix->ft_refine);
      ix->ft_refine = 0;
      return Fail(KV_ERR_MEMORY, "No room for a full-text search");
    }
    auto* fresh = static_cast<FTQSearchHandle*>(CairnMemLock(ix->ft_record));
    fresh->platform_state = state;
    CairnMemUnlock(ix->ft_record);
  }
  auto* rec = static_cast<FTQSearchHandle*>(CairnMemLock(ix->ft_record));
  rec->db = db->core;
  rec->refine_set = ix->ft_refine;
  // The record's field has 16 bits. Clamping turns a request for 70000 hits into 65535, where a
  // bare cast would wrap it to 4464.
  rec->max_hits = static_cast<uint16_t>(std::min<uint32_t>(max_hits, 0xFFFF));
  rec->options = FTQ_SEARCH_SCORES | (flags & (KV_FT_SEARCH_STEM | KV_FT_SEARCH_THESAURUS));
  if (flags & KV_FT_SEARCH_REFINE) rec->options |= FTQ_SEARCH_REFINE;
  if (sort == KV_FT_SORT_NEWEST) rec->options |= FTQ_SEARCH_SORT_DATE;
  if (sort == KV_FT_SORT_OLDEST) rec->options |= FTQ_SEARCH_SORT_DATE | FTQ_SEARCH_ASCENDING;
  rec->state = 0;  // a new query text is translated again
  CairnMemHandle table = 0;
  const uint16_t searched = provider->search(CairnFtThreadBlock(), rec, 0, query, nullptr, &table);
  // A zero platform state shows that the provider closed the search itself. It must be read before
  // the unlock, while rec still points to the locked record.
  const bool closed = rec->platform_state == 0;
  CairnMemUnlock(ix->ft_record);
  if (searched) {
    if (table) CairnMemFree(table);
    if (closed) {
      // The provider closed the search, and with it the refinement set;
      // the next search starts a new one. The view keeps what it lists.
      CairnMemFree(ix->ft_record);
      ix->ft_record = 0;
      ix->ft_refine = 0;
    }
    return FromProviderSearch(searched);
  }
  // The result becomes the set a refinement searches next (a refinement's
  // table went there already); the set lists the hits in the table's order.
  if (table) {
    // table is zero for a refinement, whose hits are already in the set, so the count below reads
    // the right result either way.
    if (KVSTATUS st = FromCore(CairnRefineTakeTable(ix->ft_refine, table), "keeping the full-text result"))
      return st;
  }
  std::vector<std::pair<uint32_t, uint32_t>> hits;
  uint32_t count = 0;
  CairnRefineCount(ix->ft_refine, &count);
  for (uint32_t n = 0; n < count; n++) {
    CairnNoteId id = 0;
    uint8_t score = 0;
    if (CairnRefineEntry(ix->ft_refine, n, &id, &score) == CAIRN_NOERROR) hits.emplace_back(id, score);
  }
  // Saved only by the first search, so that it always holds the whole view. A second search
  // without refinement then restricts all entries again, not just the rows the first one left.
  if (!ix->unrestricted) ix->unrestricted = ix->index;
  // Only KV_FT_SORT_VIEW asks for the view's own order; the other sorts pass false and rely on the
  // order of hits.
  ix->index = ix->unrestricted->Restricted(hits, sort == KV_FT_SORT_VIEW);
  ix->query = query;
  ix->ft_result = true;
  ix->position = -1;
  return KV_OK;
}

// Each mode computes a target entry number, negative when there is none, and Report turns it into
// a move or KV_ERR_NO_MORE_ENTRIES. A failed step leaves the position alone, so the caller can try
// another direction.
KVSTATUS KVIndexNavigate(KVHANDLE index, uint32_t mode, uint32_t step, uint32_t* note_id, uint32_t* level) {
  IndexObject* ix;
  DbObject* db;
  if (KVSTATUS st = GetIndex(index, &ix, &db)) return st;
  if (KVSTATUS st = NeedBuilt(ix)) return st;
  const ViewIndex& v = *ix->index;
  int at = ix->position;
  bool back = step == KV_NAV_BACK;
  switch (mode) {
    // Without a position, stepping forward starts at entry 0, or fails if the index is empty, and
    // stepping back always fails.
    case KV_NAV_NEXT:
      if (back) return Report(ix, at < 0 ? -1 : v.Prev(at), note_id, level);
      return Report(ix, at < 0 ? (v.size() ? 0 : -1) : v.Next(at), note_id, level);
    // With KV_NAV_BACK this jumps to the first entry; otherwise it reports the current one without
    // moving.
    case KV_NAV_POSITION:
      if (back) return Report(ix, v.size() ? 0 : -1, note_id, level);
      return Report(ix, at, note_id, level);
    case KV_NAV_SIBLING:
      return Report(ix, back ? v.PrevSibling(at) : v.NextSibling(at), note_id, level);
    case KV_NAV_CHILD: {
      int child = v.FirstChild(at);
      // Peeking answers from the child entry directly instead of through Report, because Report
      // would move the position there. Only the child mode honours KV_NAV_PEEK.
      if (step == KV_NAV_PEEK) {
        if (child < 0) return Fail(KV_ERR_NO_MORE_ENTRIES, "No child entries");
        const ViewEntry& e = v.entry(static_cast<size_t>(child));
        if (note_id) *note_id = e.note_id;
        if (level) *level = e.level;
        return KV_OK;
      }
      return Report(ix, child, note_id, level);
    }
    case KV_NAV_PARENT:
      return Report(ix, v.Parent(at), note_id, level);
    case KV_NAV_LAST:
      return Report(ix, v.Last(), note_id, level);
    case KV_NAV_CURRENT:
      return Report(ix, at, note_id, level);
    default:
      return Fail(KV_ERR_BAD_ARGUMENT, "Unknown navigation mode");
  }
}

// Moves to the first match that the index finds for a text, a text prefix or a number. On a miss
// or a wrong key type the position is unchanged.
KVSTATUS KVIndexKeySearch(KVHANDLE index, uint32_t, KVKEY* key, uint32_t* note_id, uint32_t* count) {
  IndexObject* ix;
  DbObject* db;
  if (KVSTATUS st = GetIndex(index, &ix, &db)) return st;
  if (KVSTATUS st = NeedBuilt(ix)) return st;
  if (!key || !key->value) return Fail(KV_ERR_BAD_ARGUMENT, "No key");
  if (ix->index->KeyColumn() < 0) return Fail(KV_ERR_NO_KEY, "The view is not sorted");
  // API columns count from 1 and the index's from 0, so column 3 becomes 2. An unset column, 0,
  // becomes -1, meaning that the caller named none.
  int column = key->column ? static_cast<int>(key->column) - 1 : -1;
  uint32_t matches = 0;
  int at;
  switch (key->type) {
    case KV_TYPE_TEXT:
    case KV_TYPE_TEXT_PREFIX:
      at = ix->index->FindText(column, static_cast<const char*>(key->value), key->type == KV_TYPE_TEXT_PREFIX,
                               &matches);
      break;
    case KV_TYPE_NUMBER: {
      double d;
      // The key value is an untyped pointer that may not be aligned for a double, so its bytes are
      // copied rather than read through a cast.
      std::memcpy(&d, key->value, sizeof d);
      at = ix->index->FindNumber(column, d, &matches);
      break;
    }
    default:
      return Fail(KV_ERR_WRONG_TYPE, "Keys are texts or numbers");
  }
  // Stored before the miss is reported, so the caller gets a count along with KV_ERR_KEY_NOT_FOUND
  // as well.
  if (count) *count = matches;
  if (at < 0) return Fail(KV_ERR_KEY_NOT_FOUND, "Key not found");
  return Report(ix, at, note_id, nullptr);
}

// Describes the column the view is sorted by: its 1-based number and its item name, or its title
// when it has no item. The type is text because the value returned is that name, not a key found
// in the column.
KVSTATUS KVIndexListKey(KVHANDLE index, uint32_t, KVKEY* key) {
  IndexObject* ix;
  DbObject* db;
  if (KVSTATUS st = GetIndex(index, &ix, &db)) return st;
  if (KVSTATUS st = NeedBuilt(ix)) return st;
  if (!key) return Fail(KV_ERR_BAD_ARGUMENT, "No key record");
  int column = ix->index->KeyColumn();
  if (column < 0) return Fail(KV_ERR_NO_KEY, "The view is not sorted");
  const ColumnDesign& c = ix->index->columns()[static_cast<size_t>(column)];
  key->column = static_cast<uint32_t>(column + 1);
  key->type = KV_TYPE_TEXT;
  CopyText(key->text, sizeof key->text, c.item.empty() ? c.title : c.item);
  // The value points into the same record, so a copy of the record would still point at the
  // original's text.
  key->value = key->text;
  return KV_OK;
}

// Unlike most calls this one accepts an unbuilt index and answers "0", the same text
// KVIndexSetViewPosition takes to mean no position. A saved position can thus be handed back
// unchanged.
KVSTATUS KVIndexGetViewPosition(KVHANDLE index, uint32_t size, char* position) {
  IndexObject* ix;
  DbObject* db;
  if (KVSTATUS st = GetIndex(index, &ix, &db)) return st;
  if (!position || size == 0) return Fail(KV_ERR_BAD_ARGUMENT, "No buffer");
  std::string text = ix->built && ix->position >= 0 ? ix->index->Position(ix->position) : "0";
  // The terminator needs a byte too, so "1.2", three characters, needs a size of at least 4. A
  // position is refused rather than cut, since a shortened one could name another entry.
  if (text.size() >= size) return Fail(KV_ERR_BUFFER_TOO_SMALL, "Position does not fit");
  CopyText(position, size, text);
  return KV_OK;
}

// Null, empty and "0" all reset to before the first entry. Any other text must match an entry, or
// the old position stays.
KVSTATUS KVIndexSetViewPosition(KVHANDLE index, const char* position) {
  IndexObject* ix;
  DbObject* db;
  if (KVSTATUS st = GetIndex(index, &ix, &db)) return st;
  if (KVSTATUS st = NeedBuilt(ix)) return st;
  if (!position || !*position || std::strcmp(position, "0") == 0) {
    ix->position = -1;
    return KV_OK;
  }
  int at = ix->index->FindPosition(position);
  if (at < 0) return Fail(KV_ERR_POSITION, std::string("No entry at position ") + position);
  ix->position = at;
  return KV_OK;
}

KVSTATUS KVIndexSetPosition(KVHANDLE index, uint32_t number) {
  IndexObject* ix;
  DbObject* db;
  if (KVSTATUS st = GetIndex(index, &ix, &db)) return st;
  if (KVSTATUS st = NeedBuilt(ix)) return st;
  int at = ix->index->Top(number);
  if (at < 0) return Fail(KV_ERR_POSITION, "No entry at position " + std::to_string(number));
  ix->position = at;
  return KV_OK;
}

// Counts what is listed now, so after a full-text search the number comes from the restricted
// index, not the whole view.
KVSTATUS KVIndexGetCount(KVHANDLE index, uint32_t* count) {
  IndexObject* ix;
  DbObject* db;
  if (KVSTATUS st = GetIndex(index, &ix, &db)) return st;
  if (KVSTATUS st = NeedBuilt(ix)) return st;
  if (!count) return Fail(KV_ERR_BAD_ARGUMENT, "No count");
  *count = ix->index->TopCount();
  return KV_OK;
}

// The id decides what out must point to: an int32_t for the result flag, score and class mask, or
// a character buffer of KV_MAX_TITLE bytes for the view name and KV_MAX_PATH bytes for the query.
// No size is passed, so the caller has to provide the full length.
KVSTATUS KVIndexGetProperty(KVHANDLE index, uint32_t id, void* out) {
  IndexObject* ix;
  DbObject* db;
  if (KVSTATUS st = GetIndex(index, &ix, &db)) return st;
  if (!out) return Fail(KV_ERR_BAD_ARGUMENT, "No buffer");
  auto* number = static_cast<int32_t*>(out);
  switch (id) {
    case KV_IXPROP_FT_RESULT:
      *number = ix->ft_result ? 1 : 0;
      return KV_OK;
    case KV_IXPROP_SCORE:
      *number =
          ix->built && ix->position >= 0 ? static_cast<int32_t>(ix->index->entry(ix->position).score) : 0;
      return KV_OK;
    // A formula search has view 0 and so yields an empty name, as does a view whose design is
    // gone.
    case KV_IXPROP_VIEW_NAME: {
      std::string name;
      if (ix->view) {
        const ViewDesign* v = DesignOf(*db)->ViewById(ix->view);
        if (v) name = v->Name();
      }
      CopyText(static_cast<char*>(out), KV_MAX_TITLE, name);
      return KV_OK;
    }
    case KV_IXPROP_CLASS_MASK:
      *number = ix->class_mask;
      return KV_OK;
    case KV_IXPROP_QUERY:
      CopyText(static_cast<char*>(out), KV_MAX_PATH, ix->query);
      return KV_OK;
    default:
      return Fail(KV_ERR_UNKNOWN_PROPERTY, "Unknown index property " + std::to_string(id));
  }
}

KVSTATUS KVIndexSetProperty(KVHANDLE index, uint32_t id, intptr_t value) {
  IndexObject* ix;
  DbObject* db;
  if (KVSTATUS st = GetIndex(index, &ix, &db)) return st;
  switch (id) {
    // Only stored here; it takes effect when a formula search is next built or refreshed. The
    // accepted range is 1 to 0x7FFF, which always fits the 16-bit field.
    case KV_IXPROP_CLASS_MASK:
      if (value <= 0 || value > 0x7FFF) return Fail(KV_ERR_BAD_ARGUMENT, "Bad class mask");
      ix->class_mask = static_cast<uint16_t>(value);
      return KV_OK;
    // Changes only the remembered text and runs no search. Opening a view, searching or refreshing
    // clears it again.
    case KV_IXPROP_QUERY:
      ix->query = value ? reinterpret_cast<const char*>(value) : "";
      return KV_OK;
    default:
      return Fail(KV_ERR_UNKNOWN_PROPERTY, "Unknown index property " + std::to_string(id));
  }
}

// Deletes the documents at the current entry and beneath it from the database. The index itself is
// not changed, so the deleted entries stay listed until a refresh.
KVSTATUS KVIndexDeleteHierarchy(KVHANDLE index) {
  IndexObject* ix;
  DbObject* db;
  if (KVSTATUS st = GetIndex(index, &ix, &db)) return st;
  if (KVSTATUS st = NeedBuilt(ix)) return st;
  if (ix->position < 0) return Fail(KV_ERR_POSITION, "The index has no position");
  const ViewIndex& v = *ix->index;
  size_t start = static_cast<size_t>(ix->position);
  uint16_t depth = v.entry(start).depth;
  // Descendants follow their parent directly and lie deeper, so the walk ends at the first entry
  // of equal or smaller depth. Starting at depth 1 with depths 2, 3, 2, 1 after it, it covers four
  // entries and stops at the fifth.
  for (size_t i = start; i < v.size() && (i == start || v.entry(i).depth > depth); ++i) {
    uint32_t note = v.entry(i).note_id;
    // Category rows have no document of their own, but the walk goes on to the documents beneath
    // them.
    if (note == KV_CATEGORY_NOTE_ID) continue;
    CairnStatus st = STONoteDelete(db->core, note, 0);
    // A document may be listed under several categories, so finding it already gone is not an
    // error. Any other failure stops the walk, and deletions made before it are not undone.
    if (st && st != CAIRN_ERR_NOTE_DELETED && st != CAIRN_ERR_NOTE_NOT_FOUND)
      return FromCore(st, "deleting a document");
  }
  return KV_OK;
}

// The column calls do not ask for a built index; they rely on ix->index never being null.
KVSTATUS KVColumnGetCount(KVHANDLE index, uint32_t* count) {
  IndexObject* ix;
  DbObject* db;
  if (KVSTATUS st = GetIndex(index, &ix, &db)) return st;
  if (!count) return Fail(KV_ERR_BAD_ARGUMENT, "No count");
  *count = static_cast<uint32_t>(ix->index->columns().size());
  return KV_OK;
}

// Hands out one column per call. Any mode except KV_LIST_NEXT restarts the list, and opening
// another view does not, so a new listing should begin with such a mode.
KVSTATUS KVColumnList(KVHANDLE index, uint32_t mode, uint32_t* column, uint32_t, KVCOLUMNREC* rec) {
  IndexObject* ix;
  DbObject* db;
  if (KVSTATUS st = GetIndex(index, &ix, &db)) return st;
  if (!rec) return Fail(KV_ERR_BAD_ARGUMENT, "No record");
  if (mode != KV_LIST_NEXT) ix->column_cursor = 0;
  const auto& cols = ix->index->columns();
  if (ix->column_cursor >= cols.size()) return Fail(KV_ERR_NO_MORE_ENTRIES, "No more columns");
  // The cursor counts the columns already handed out, so its raised value is the 1-based number
  // and one less is the array index. With two columns the calls give 1, 2 and then
  // KV_ERR_NO_MORE_ENTRIES.
  uint32_t number = ++ix->column_cursor;
  FillColumn(cols[number - 1], number, rec);
  if (column) *column = number;
  return KV_OK;
}

KVSTATUS KVColumnFetch(KVHANDLE index, uint32_t column, uint32_t, KVCOLUMNREC* rec) {
  IndexObject* ix;
  DbObject* db;
  if (KVSTATUS st = GetIndex(index, &ix, &db)) return st;
  if (!rec) return Fail(KV_ERR_BAD_ARGUMENT, "No record");
  const auto& cols = ix->index->columns();
  // Testing for 0 matters because column is unsigned and column - 1 would wrap to a huge index.
  if (column < 1 || column > cols.size()) return Fail(KV_ERR_COLUMN, "No column " + std::to_string(column));
  FillColumn(cols[column - 1], column, rec);
  return KV_OK;
}

// Reads a cell of the current entry as text. On input *length limits the bytes copied, and on
// output it holds the number copied; a longer cell is cut without an error.
KVSTATUS KVViewcellFetch(KVHANDLE index, uint32_t column, uint32_t* type, uint32_t* length, char* buffer) {
  IndexObject* ix;
  DbObject* db;
  if (KVSTATUS st = GetIndex(index, &ix, &db)) return st;
  if (KVSTATUS st = NeedBuilt(ix)) return st;
  if (!buffer) return Fail(KV_ERR_BAD_ARGUMENT, "No buffer");
  if (ix->position < 0) return Fail(KV_ERR_POSITION, "The index has no position");
  if (column < 1 || column > ix->index->column_count())
    return Fail(KV_ERR_COLUMN, "No column " + std::to_string(column));
  std::string_view cell = ix->index->Cell(static_cast<size_t>(ix->position), column - 1);
  // A null length or a limit of 0 selects kMaxCellText, so zero does not mean that nothing is
  // copied.
  size_t max = length && *length ? *length : kMaxCellText;
  size_t n = std::min(cell.size(), max);
  std::memcpy(buffer, cell.data(), n);
  buffer[n] = '\0';
  if (length) *length = static_cast<uint32_t>(n);
  // An empty cell reports type 0, which lets the caller tell it from a cell with text.
  if (type) *type = n ? KV_TYPE_TEXT : 0;
  return KV_OK;
}

}  // extern "C"
