/*
 * Stores a topic set in a database table, with one field per attribute, and offers it to the rest
 * of the program as a Kb through the kSetOps table. Handles carry the slot's base bits over a row
 * number; rows are stored bare and the base is put back on reading. Row 0 of the nodes and of the
 * links is a header that holds the head of a chain of released rows. Two sorted index columns,
 * ended by -1, follow the name and text columns and are searched by bisection. TpcSetNew must
 * finish before the operations run, and TpcSetClose undoes even a partial opening.
 */
#include "fulltext/query/topic_set.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "fulltext/query/kb_registry.h"
#include "fulltext/query/overlay.h"
#include "fulltext/query/topic_nodes.h"
#include "fulltext/runtime/engine_types.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/ierr.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"

namespace {

// What an attribute's value is.
constexpr uint8_t kLinkRef = 1;
constexpr uint8_t kNodeRef = 2;
// Marks attributes that live on link rows. SetSetValue checks their row against the link count
// instead of the node count, and AppendNodeRow passes over them.
constexpr uint8_t kLinkRow = 4;
constexpr uint8_t kText = 8;
// Indexed by attribute number, with the bits above added up. Attributes 13 and 14 have 6, which is
// kNodeRef plus kLinkRow: they sit on a link row and refer to a node. Entry 0 is a filler, since
// ValidAttr starts at 1.
constexpr uint8_t kAttrFlags[kTopAttrCount] = {0, 0, 0, 0, 0, 0, 0, 1, 1, 8, 2,
                                               8, 2, 6, 6, 5, 5, 4, 4, 8, 8, 8};

constexpr int kTypeSystem = 16;
constexpr int kTypeUser = 32;

// The single-value fields.
enum Stamp { kStampMajor, kStampMinor, kStampType, kStampMaxIid, kStampCount };
// The order must follow the Stamp enum, because stamp_fields is filled and used by the same index.
constexpr const char* kStampNames[kStampCount] = {"TOPSTAMP_MAJ", "TOPSTAMP_MIN", "TOPTYPE", "MAXIID"};

// The attributes a released node row loses.
constexpr int kReleased[] = {1, 2, 3, 4, 5, 7, 9, 19, 11, 20, 21};

// The name and text columns of a set open to write, as this process wrote or
// last read them: the index searches compare texts from here instead of
// reading each probe through the table again. Only this process writes a set
// it holds open to write, and every text write goes through RawSetText.
struct IndexTexts {
  std::vector<std::string> texts[2];
  // A zero means that the text at the same position must be read from the table. It keeps an
  // unread row apart from a row whose text is known to be empty.
  std::vector<uint8_t> known[2];
};

struct TopicSet {
  // Must stay the first member: Of casts a Kb pointer straight to the TopicSet around it.
  Kb head;
  SdbTable* table;    // null for an empty set
  IndexTexts* cache;  // null unless open to write
  // Field numbers in the table, looked up by name when the set is opened and indexed by attribute.
  // Entry 0 is not filled.
  int32_t fields[kTopAttrCount];
  int32_t stamp_fields[kStampCount];
  int32_t stamp_major;
  int32_t stamp_minor;
  int32_t max_iid;
  char* path;
};

TopicSet* Of(Kb* kb) { return reinterpret_cast<TopicSet*>(kb); }
// Drops the base bits and the link bit, so the same call serves node and link handles.
int32_t Row(uint32_t handle) { return static_cast<int32_t>(handle & kTpcRowMask); }
bool ValidAttr(int a) { return a >= 1 && a < kTopAttrCount; }

int NoDatabase(Gsv* gsv, uint32_t handle) { return TpcError(gsv, handle, kMsgTopsetNoDatabase, 1, nullptr); }

int ReadFail(Gsv* gsv, uint32_t handle, int attribute) {
  TpcError(gsv, handle, kMsgTopsetRead, 1, TopAttrName(gsv, attribute));
  return kMsgTopsetRead;
}
int WriteFail(Gsv* gsv, uint32_t handle, int attribute) {
  TpcError(gsv, handle, kMsgTopsetWrite, 1, TopAttrName(gsv, attribute));
  return kMsgTopsetWrite;
}

// The length of the flags column stands for the number of node rows, header and released rows
// included. LinkRows does the same with the link parent column.
int32_t NodeRows(Gsv* gsv, TopicSet* s) { return SdbNumRecords(gsv, s->table, s->fields[kTpcFlags]); }
int32_t LinkRows(Gsv* gsv, TopicSet* s) { return SdbNumRecords(gsv, s->table, s->fields[kTpcLinkParent]); }
int32_t FieldRows(Gsv* gsv, TopicSet* s, int attribute) {
  return SdbNumRecords(gsv, s->table, s->fields[attribute]);
}

// ---------------------------------------------------------------- raw access

// A stored integer; a row never written reads 0.
int RawGet(Gsv* gsv, TopicSet* s, int attribute, int32_t row, int32_t* value) {
  *value = 0;
  // The count is checked before the read so that a short column gives 0 and success, while a count
  // that cannot be had is an error.
  const int32_t rows = FieldRows(gsv, s, attribute);
  if (rows < 0) return -2;
  if (row < 0 || row >= rows) return 0;
  return SdbFieldReadInt(gsv, s->table, s->fields[attribute], row, value);
}

// A set opened to read is never written, whatever the file layer allows.
bool ReadOnly(const TopicSet* s) { return (s->head.flags & (kKbReadWrite | kKbCreate)) == 0; }

int RawSet(Gsv* gsv, TopicSet* s, int attribute, int32_t row, int32_t value) {
  if (ReadOnly(s)) return -2;
  return SdbFieldWriteInt(gsv, s->table, s->fields[attribute], row, value);
}

// Gives the cache column of an attribute: 0 for names, 1 for texts, -1 for those that are not
// cached.
int CacheColumn(int attribute) { return attribute == kTpcName ? 0 : attribute == kTpcText ? 1 : -1; }

// A stored text into `out` ("" none).
int StoredText(Gsv* gsv, TopicSet* s, int attribute, int32_t row, std::string* out) {
  out->clear();
  const int32_t rows = FieldRows(gsv, s, attribute);
  if (rows < 0) return -2;
  if (row < 0 || row >= rows) return 0;
  const int32_t size = SdbFieldSize(gsv, s->table, s->fields[attribute], row);
  if (size < 0) return -2;
  if (size == 0) return 0;
  // One byte more than the stored size leaves room for a zero even if the stored bytes lack one.
  // The last resize then cuts at the first zero: "alpha" stored in 6 bytes is read into 7 and ends
  // up 5 long.
  out->resize(static_cast<size_t>(size) + 1);
  if (SdbFieldRead(gsv, s->table, s->fields[attribute], row, out->data(), size + 1) != 0) return -2;
  out->resize(std::strlen(out->c_str()));
  return 0;
}

// The text of a row: from the cache where the set keeps one (`scratch` is
// then untouched), else read into `scratch`. Null when it cannot be read.
const std::string* RowText(Gsv* gsv, TopicSet* s, int attribute, int32_t row, std::string* scratch) {
  const int column = CacheColumn(attribute);
  // The upper limit keeps a wild row number from a damaged index from growing the cache; such a
  // row is read directly.
  if (s->cache == nullptr || column < 0 || row < 0 || row >= kTpcMaxNodeRows) {
    return StoredText(gsv, s, attribute, row, scratch) == 0 ? scratch : nullptr;
  }
  std::vector<std::string>& texts = s->cache->texts[column];
  std::vector<uint8_t>& known = s->cache->known[column];
  const size_t at = static_cast<size_t>(row);
  // The pointer returned here or below goes into a vector that a later miss can enlarge and move.
  // Use it before the next call on the same set, or copy it as RawText does.
  if (at < known.size() && known[at] != 0) return &texts[at];
  if (StoredText(gsv, s, attribute, row, scratch) != 0) return nullptr;
  if (at >= known.size()) {
    known.resize(at + 1, 0);
    texts.resize(at + 1);
  }
  texts[at] = *scratch;
  known[at] = 1;
  return &texts[at];
}

int RawText(Gsv* gsv, TopicSet* s, int attribute, int32_t row, std::string* out) {
  const std::string* text = RowText(gsv, s, attribute, row, out);
  if (text == nullptr) return -2;
  // When RowText read straight into the caller's string the two pointers are equal and no copy is
  // needed.
  if (text != out) *out = *text;
  return 0;
}

// Keeps the cache in step with a text write: the new text on success, else
// the row is read again next time.
void CacheNote(TopicSet* s, int attribute, int32_t row, const char* text, bool written) {
  const int column = CacheColumn(attribute);
  if (s->cache == nullptr || column < 0 || row < 0) return;
  const size_t at = static_cast<size_t>(row);
  // After a failed write of a row the cache has no slot for, there is nothing to mark as unread,
  // so the cache is not enlarged.
  if (at >= s->cache->known[column].size() && !written) return;
  std::vector<std::string>& texts = s->cache->texts[column];
  std::vector<uint8_t>& known = s->cache->known[column];
  if (at >= known.size()) {
    known.resize(at + 1, 0);
    texts.resize(at + 1);
  }
  texts[at] = written && text != nullptr ? text : "";
  // A failed write may have left either text in the table, so the slot is marked unread and the
  // next RowText asks the table.
  known[at] = written ? 1 : 0;
}

int RawSetText(Gsv* gsv, TopicSet* s, int attribute, int32_t row, const char* text, int32_t length) {
  if (ReadOnly(s)) return -2;
  // Writing at row equal to the count appends and needs no extension. With 3 rows and a write to
  // row 5, the column is first extended to 5 rows and the write then makes the sixth.
  const int32_t rows = FieldRows(gsv, s, attribute);
  if (rows < 0) return -2;
  // A text column is extended to the row first: the rows of a set are whole.
  if (row > rows && SdbFieldExtend(gsv, s->table, s->fields[attribute], row) != 0) return -2;
  const bool empty = text == nullptr || length <= 0;
  const int status = empty ? SdbFieldWrite(gsv, s->table, s->fields[attribute], row, "", 0)
                           : SdbFieldWrite(gsv, s->table, s->fields[attribute], row, text, length);
  CacheNote(s, attribute, row, empty ? nullptr : text, status == 0);
  return status;
}

// The one ordering of both indexes. Insertion and search have to agree on it, so an index built
// under one compare function cannot be bisected reliably under another.
int Compare(Gsv* gsv, const char* a, const char* b) {
  return gsv->lng.compare != nullptr ? gsv->lng.compare(gsv, a, b) : std::strcmp(a, b);
}

// ---------------------------------------------------------------- indexes

// The rows an index column may use: its own, never more than the node rows
// (a damaged file may say otherwise).
int32_t IndexRows(Gsv* gsv, TopicSet* s, int index_attr) {
  const int32_t own = FieldRows(gsv, s, index_attr);
  const int32_t nodes = NodeRows(gsv, s);
  if (own < 0 || nodes < 0) return -2;
  return own < nodes ? own : nodes;
}

// The entries of an index column, up to the first -1.
int IndexRead(Gsv* gsv, TopicSet* s, int index_attr, std::vector<int32_t>* entries) {
  entries->clear();
  const int32_t rows = IndexRows(gsv, s, index_attr);
  if (rows < 0) return -2;
  for (int32_t i = 0; i < rows; i++) {
    int32_t v = 0;
    if (SdbFieldReadInt(gsv, s->table, s->fields[index_attr], i, &v) != 0) return -2;
    if (v == -1) break;
    // The mask drops base bits from a stored entry so that callers can compare it with a bare row.
    entries->push_back(static_cast<int32_t>(static_cast<uint32_t>(v) & kTpcRowMask));
  }
  return 0;
}

// The number of entries: positions past the count hold -1 in a set this code
// wrote, so the count is found by bisection; a stray -1 in a foreign file
// only shortens the index.
int IndexCount(Gsv* gsv, TopicSet* s, int index_attr, int32_t* count) {
  *count = 0;
  const int32_t rows = IndexRows(gsv, s, index_attr);
  if (rows < 0) return -2;
  // Positions below lo hold entries and those from hi on hold -1. With 8 rows and 3 entries,
  // position 4 is -1, position 2 is an entry and position 3 is -1, so both ends meet at 3.
  int32_t lo = 0, hi = rows;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    int32_t v = 0;
    if (SdbFieldReadInt(gsv, s->table, s->fields[index_attr], mid, &v) != 0) return -2;
    if (v == -1) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  *count = lo;
  return 0;
}

// The position of the first entry whose text sorts after `text`, among the
// first `count` entries; the -1 entries that end the index sort last, so a
// count of all rows needs no count of the entries first.
int IndexUpper(Gsv* gsv, TopicSet* s, int index_attr, int text_attr, int32_t count, const char* text,
               int32_t* position) {
  int32_t lo = 0, hi = count;
  std::string probe;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    int32_t row = 0;
    if (SdbFieldReadInt(gsv, s->table, s->fields[index_attr], mid, &row) != 0) return -2;
    if (row == -1) {
      hi = mid;
      continue;
    }
    // RowText is used instead of RawText so that a cached probe costs no string copy.
    const std::string* stored = RowText(gsv, s, text_attr, row & static_cast<int32_t>(kTpcRowMask), &probe);
    if (stored == nullptr) return -2;
    // Equal texts count as before, so the search ends behind the last of them. Among a, b, b, d a
    // search for b gives 3, and a caller wanting a match looks at the position before.
    if (Compare(gsv, stored->c_str(), text) <= 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  *position = lo;
  return 0;
}

int IndexRemove(Gsv* gsv, TopicSet* s, int index_attr, int32_t row) {
  std::vector<int32_t> entries;
  if (IndexRead(gsv, s, index_attr, &entries) != 0) return -2;
  const int32_t n = static_cast<int32_t>(entries.size());
  // The search goes by row number and not by text, because by now the row may already carry its
  // new text and no longer fit its old place. A row that is not in the index is left at that and
  // gives success.
  for (int32_t i = 0; i < n; i++) {
    if (entries[static_cast<size_t>(i)] != row) continue;
    // Closes the gap, then ends the index one entry earlier. Removing 7 from 4, 7, 9 moves the
    // last entry down to give 4, 9, 9, and the write of -1 then leaves 4, 9, -1.
    if (i + 1 < n && SdbFieldMoveRows(gsv, s->table, s->fields[index_attr], i + 1, i, n - i - 1) != 0)
      return -2;
    return RawSet(gsv, s, index_attr, n - 1, -1);
  }
  return 0;
}

int IndexInsert(Gsv* gsv, TopicSet* s, int index_attr, int text_attr, int32_t row, const char* text) {
  int32_t n = 0, at = 0;
  // The true count is needed here, and not just the column length, because it also says how many
  // entries have to move up.
  if (IndexCount(gsv, s, index_attr, &n) != 0) return -2;
  if (IndexUpper(gsv, s, index_attr, text_attr, n, text, &at) != 0) return -2;
  // Entries from the insertion point on move up one place first, otherwise the write below would
  // overwrite the entry that belongs after the new one.
  if (at < n && SdbFieldMoveRows(gsv, s->table, s->fields[index_attr], at, at + 1, n - at) != 0) return -2;
  return RawSet(gsv, s, index_attr, at, row);
}

// Keeps index 10 (or 12) in step with a text 9 (or 11) that changed from
// `old` to `fresh`.
int TpcIndexUpdate(Gsv* gsv, TopicSet* s, int text_attr, int32_t row, const std::string& old,
                   const char* fresh) {
  const int index_attr = text_attr == kTpcName ? kTpcNameIndex : kTpcTextIndex;
  // Empty texts have no index entry. Giving a first name just inserts, clearing a name just
  // removes, and a change does both.
  const bool had = !old.empty();
  const bool has = fresh != nullptr && fresh[0] != 0;
  // Removal has to come first. The new text is already stored, so an entry left at its old place
  // would break the order that the bisection in IndexInsert relies on.
  if (had && IndexRemove(gsv, s, index_attr, row) != 0) return -2;
  if (has && IndexInsert(gsv, s, index_attr, text_attr, row, fresh) != 0) return -2;
  return 0;
}

// ---------------------------------------------------------------- operations

int SetGetText(Gsv* gsv, Kb* kb, uint32_t handle, int attribute, char** text, int32_t* length) {
  *text = nullptr;
  *length = 0;
  TopicSet* s = Of(kb);
  // An empty set answers reads with nothing and success, while writes to it fail with the
  // no-database message.
  if (s->table == nullptr) return 0;
  if (!ValidAttr(attribute) || (kAttrFlags[attribute] & kText) == 0) return ReadFail(gsv, handle, attribute);
  const int32_t row = Row(handle);
  const int32_t rows = FieldRows(gsv, s, attribute);
  if (rows < 0) return ReadFail(gsv, handle, attribute);
  if (row >= rows) return 0;
  const int32_t size = SdbFieldSize(gsv, s->table, s->fields[attribute], row);
  if (size < 0) return ReadFail(gsv, handle, attribute);
  if (size == 0) return 0;
  // The caller owns the returned block and gives it back through SetFreeText, which uses the
  // matching heap call. The extra byte is for the ending zero set after the read.
  auto* out =
      static_cast<char*>(HEAP_alloc_huge(gsv, gsv->heap, static_cast<size_t>(size) + 1, kColourDefault));
  if (out == nullptr) return ReadFail(gsv, handle, attribute);
  if (SdbFieldRead(gsv, s->table, s->fields[attribute], row, out, size + 1) != 0) {
    HEAP_free_huge(gsv, gsv->heap, out);
    return ReadFail(gsv, handle, attribute);
  }
  out[size] = 0;
  // A stored text that is empty is reported like a missing one, with a null pointer and length 0.
  // For a real text the length counts the ending zero, so "alpha" gives 6.
  if (out[0] == 0) {
    HEAP_free_huge(gsv, gsv->heap, out);
    return 0;
  }
  *text = out;
  *length = static_cast<int32_t>(std::strlen(out) + 1);
  return 0;
}

int SetFreeText(Gsv* gsv, Kb*, uint32_t, int, char* text) {
  if (text != nullptr) HEAP_free_huge(gsv, gsv->heap, text);
  return 0;
}

int SetSetText(Gsv* gsv, Kb* kb, uint32_t handle, int attribute, const char* text, int32_t length) {
  TopicSet* s = Of(kb);
  if (s->table == nullptr) return NoDatabase(gsv, handle);
  // Texts belong to node rows. A link handle is refused here, since its row number alone would
  // look like that of a node.
  if (!ValidAttr(attribute) || (kAttrFlags[attribute] & kText) == 0 || (handle & kTpcLinkBit) != 0) {
    return WriteFail(gsv, handle, attribute);
  }
  const int32_t row = Row(handle);
  if (row >= NodeRows(gsv, s)) return WriteFail(gsv, handle, attribute);
  if (text == nullptr || text[0] == 0) length = 0;
  // A text is stored with its ending zero.
  std::string copy;
  if (length > 0) {
    // The copy stops at the given length or at the first zero, whichever comes first, and brings
    // its own ending zero. "alpha" with length 3 is stored as "alp" in 4 bytes.
    copy.assign(text, strnlen(text, static_cast<size_t>(length)));
    length = static_cast<int32_t>(copy.size() + 1);
  }
  // While name_index_off is not zero, texts are stored without touching either index, the text
  // index included.
  const bool indexed = (attribute == kTpcName || attribute == kTpcText) && kb->name_index_off == 0;
  std::string old;
  // The old text must be read before the write replaces it, as it tells TpcIndexUpdate whether the
  // row has an entry to remove.
  if (indexed && RawText(gsv, s, attribute, row, &old) != 0) return WriteFail(gsv, handle, attribute);
  if (RawSetText(gsv, s, attribute, row, length > 0 ? copy.c_str() : nullptr, length) != 0) {
    return WriteFail(gsv, handle, attribute);
  }
  if (indexed && TpcIndexUpdate(gsv, s, attribute, row, old, length > 0 ? copy.c_str() : nullptr) != 0) {
    return WriteFail(gsv, handle, attribute);
  }
  return 0;
}

int SetGetValue(Gsv* gsv, Kb* kb, uint32_t handle, int attribute, int32_t* value) {
  *value = 0;
  TopicSet* s = Of(kb);
  if (s->table == nullptr) return 0;
  if (!ValidAttr(attribute) || (kAttrFlags[attribute] & kText) != 0) return ReadFail(gsv, handle, attribute);
  int32_t v = 0;
  if (RawGet(gsv, s, attribute, Row(handle), &v) != 0) return ReadFail(gsv, handle, attribute);
  // 0 means no reference and -1 ends an index, so both are passed on as they are. Adding base bits
  // to them would make them look like real handles.
  if (v != 0 && v != -1) {
    const uint32_t bare = static_cast<uint32_t>(v) & kTpcRowMask;
    // References are stored as bare rows, which keeps the file independent of the slot the set is
    // opened in. Node references get the handle base and link references the writable base.
    if ((kAttrFlags[attribute] & kNodeRef) != 0) v = static_cast<int32_t>(kb->slot.handle_base | bare);
    if ((kAttrFlags[attribute] & kLinkRef) != 0) v = static_cast<int32_t>(kb->slot.writable_base | bare);
  }
  *value = v;
  return 0;
}

int SetSetValue(Gsv* gsv, Kb* kb, uint32_t handle, int attribute, int32_t value) {
  TopicSet* s = Of(kb);
  if (s->table == nullptr) return NoDatabase(gsv, handle);
  if (!ValidAttr(attribute) || (kAttrFlags[attribute] & kText) != 0) return WriteFail(gsv, handle, attribute);
  // Base bits are taken off before storing, but -1 must keep all its bits or it would no longer
  // end an index.
  if ((kAttrFlags[attribute] & (kNodeRef | kLinkRef)) != 0 && value != -1) {
    value = static_cast<int32_t>(static_cast<uint32_t>(value) & kTpcRowMask);
  }
  const int32_t row = Row(handle);
  const bool link = (kAttrFlags[attribute] & kLinkRow) != 0;
  // Both kinds of row must exist already; new ones come from SetNodeAlloc and SetLinkAlloc. A
  // negative count from a failed query is refused by the same test.
  if (row >= (link ? LinkRows(gsv, s) : NodeRows(gsv, s))) return WriteFail(gsv, handle, attribute);
  if (RawSet(gsv, s, attribute, row, value) != 0) return WriteFail(gsv, handle, attribute);
  return 0;
}

// A new node row at the end: every node column is extended to it, the
// index columns with -1.
int AppendNodeRow(Gsv* gsv, TopicSet* s, int32_t row) {
  for (int a = 1; a < kTopAttrCount; a++) {
    if ((kAttrFlags[a] & kLinkRow) != 0) continue;
    if ((kAttrFlags[a] & kText) != 0) {
      if (SdbFieldExtend(gsv, s->table, s->fields[a], row + 1) != 0) return -2;
    } else {
      // The number columns share their records: every one is written.
      const int32_t v = a == kTpcNameIndex || a == kTpcTextIndex ? -1 : 0;
      // The index columns grow along with the nodes, and their new position has to read as unused.
      // A 0 there would count as an entry for the header row.
      if (RawSet(gsv, s, a, row, v) != 0) return -2;
    }
  }
  return 0;
}

int SetNodeAlloc(Gsv* gsv, Kb* kb, TpcNodeId* node) {
  *node = 0;
  TopicSet* s = Of(kb);
  if (s->table == nullptr) return NoDatabase(gsv, kb->slot.handle_base);
  const int32_t rows = NodeRows(gsv, s);
  if (rows < 0) return WriteFail(gsv, kb->slot.handle_base, kTpcOperator);
  int32_t row = 0;
  // In the header row the first-parent field holds the first released node instead of a parent,
  // and 0 there means that the chain is empty.
  if (rows > 0 && RawGet(gsv, s, kTpcFirstParent, 0, &row) != 0)
    return WriteFail(gsv, kb->slot.handle_base, 1);
  row &= static_cast<int32_t>(kTpcRowMask);
  // Only a deleted row is taken from the chain: a damaged chain never hands
  // out a node that is in use.
  int32_t flags = 0;
  if (row > 0 && row < rows && RawGet(gsv, s, kTpcFlags, row, &flags) != 0) {
    return WriteFail(gsv, kb->slot.handle_base, kTpcOperator);
  }
  if (row > 0 && row < rows && (flags & 1) != 0) {
    int32_t next = 0;
    // Takes the first row off the chain. If the header holds 5 and row 5 holds 3, the header ends
    // up with 3 and row 5 with 0, so that the reused node starts without a parent.
    if (RawGet(gsv, s, kTpcFirstParent, row, &next) != 0 || RawSet(gsv, s, kTpcFirstParent, 0, next) != 0 ||
        RawSet(gsv, s, kTpcFirstParent, row, 0) != 0) {
      return WriteFail(gsv, kb->slot.handle_base, kTpcOperator);
    }
  } else {
    // In a new set there are no rows, so the first node made this way is row 0, the header.
    // TpcSetNew relies on this.
    row = rows;
    if (row >= kTpcMaxNodeRows) return MSG_push(gsv, kMsgError, kMsgTpcNodeRows), kMsgTpcNodeRows;
    if (AppendNodeRow(gsv, s, row) != 0) return WriteFail(gsv, kb->slot.handle_base, kTpcOperator);
  }
  // For a reused row this clears the deleted bit, which it must lose before it is handed out.
  if (RawSet(gsv, s, kTpcFlags, row, 0) != 0) return WriteFail(gsv, kb->slot.handle_base, kTpcOperator);
  *node = kb->slot.handle_base | static_cast<uint32_t>(row);
  return 0;
}

int SetNodeRelease(Gsv* gsv, Kb* kb, TpcNodeId node) {
  TopicSet* s = Of(kb);
  if (s->table == nullptr) return NoDatabase(gsv, node);
  const int32_t row = Row(node);
  // The header row cannot be released, as it holds the head of the chain.
  if (row <= 0 || row >= NodeRows(gsv, s)) return WriteFail(gsv, node, kTpcFlags);
  int32_t flags = 0;
  if (RawGet(gsv, s, kTpcFlags, row, &flags) != 0 || RawSet(gsv, s, kTpcFlags, row, flags | 1) != 0) {
    return WriteFail(gsv, node, kTpcFlags);
  }
  // Clearing goes through the checked setters and not RawSet, so that the name and text also leave
  // their indexes. Links to the node are not followed here, so the caller has to remove them
  // first.
  for (int a : kReleased) {
    const int status = (kAttrFlags[a] & kText) != 0 ? SetSetText(gsv, kb, node, a, nullptr, 0)
                                                    : SetSetValue(gsv, kb, node, a, 0);
    if (status != 0) return status;
  }
  int32_t head = 0;
  // The released row goes to the front of the chain and will be the next one reused. From here its
  // first-parent field means the next released row, so readers must test the deleted bit before
  // they trust it as a parent.
  if (RawGet(gsv, s, kTpcFirstParent, 0, &head) != 0 || RawSet(gsv, s, kTpcFirstParent, row, head) != 0 ||
      RawSet(gsv, s, kTpcFirstParent, 0, row) != 0) {
    return WriteFail(gsv, node, kTpcFirstParent);
  }
  return 0;
}

int SetNodeCreate(Gsv* gsv, Kb* kb, TpcNodeId* node, const char* name, uint32_t op) {
  TpcNodeId n = 0;
  const int status = SetNodeAlloc(gsv, kb, &n);
  if (status != 0) {
    *node = 0;
    return status;
  }
  int r = SetSetValue(gsv, kb, n, kTpcOperator, static_cast<int32_t>(op));
  // An empty name is not written, which leaves the node unnamed and out of the name index.
  if (r == 0 && name != nullptr && name[0] != 0) {
    r = SetSetText(gsv, kb, n, kTpcName, name, static_cast<int32_t>(std::strlen(name) + 1));
  }
  if (r != 0) {
    // A node that cannot be completed is given back to the chain, except for row 0, which
    // SetNodeRelease would refuse with another message.
    if (Row(n) != 0) SetNodeRelease(gsv, kb, n);
    *node = 0;
    return r;
  }
  *node = n;
  return 0;
}

int SetLinkAlloc(Gsv* gsv, Kb* kb, TpcLinkId* link) {
  *link = 0;
  TopicSet* s = Of(kb);
  if (s->table == nullptr) return NoDatabase(gsv, kb->slot.handle_base);
  const uint32_t ref = kb->slot.writable_base;
  const int32_t rows = LinkRows(gsv, s);
  if (rows < 0) return WriteFail(gsv, ref, kTpcOperator);
  int32_t row = 0;
  // Released links are chained through the next-parent field, starting in link row 0.
  if (rows > 0 && RawGet(gsv, s, kTpcLinkNextParent, 0, &row) != 0) return WriteFail(gsv, ref, kTpcOperator);
  row &= static_cast<int32_t>(kTpcRowMask);
  // Links have no deleted bit to test, so a chain entry is accepted if it lies within the rows;
  // otherwise a new row is appended.
  if (row > 0 && row < rows) {
    int32_t next = 0;
    if (RawGet(gsv, s, kTpcLinkNextParent, row, &next) != 0 ||
        RawSet(gsv, s, kTpcLinkNextParent, 0, next) != 0 || RawSet(gsv, s, kTpcLinkNextParent, row, 0) != 0) {
      return WriteFail(gsv, ref, kTpcOperator);
    }
  } else {
    row = rows;
    if (row >= kTpcMaxLinkRows) return MSG_push(gsv, kMsgError, kMsgTpcLinkRows), kMsgTpcLinkRows;
    // LinkRows counts the parent column, so this write is what makes the new row exist for later
    // calls.
    if (RawSet(gsv, s, kTpcLinkParent, row, 0) != 0) return WriteFail(gsv, ref, kTpcOperator);
  }
  *link = ref | static_cast<uint32_t>(row);
  return 0;
}

int SetLinkRelease(Gsv* gsv, Kb* kb, TpcLinkId link) {
  TopicSet* s = Of(kb);
  if (s->table == nullptr) return NoDatabase(gsv, link);
  const int32_t row = Row(link);
  if (row <= 0 || row >= LinkRows(gsv, s)) return WriteFail(gsv, link, kTpcLinkParent);
  // The loop needs the link attributes to be numbered without gaps from the parent to the second
  // weight. It runs before the chaining below, which stores the next released row in a link field.
  for (int a = kTpcLinkParent; a <= kTpcLinkWeight2; a++) {
    if (RawSet(gsv, s, a, row, 0) != 0) return WriteFail(gsv, link, a);
  }
  int32_t head = 0;
  if (RawGet(gsv, s, kTpcLinkNextParent, 0, &head) != 0 ||
      RawSet(gsv, s, kTpcLinkNextParent, row, head) != 0 || RawSet(gsv, s, kTpcLinkNextParent, 0, row) != 0) {
    return WriteFail(gsv, link, kTpcLinkNextParent);
  }
  return 0;
}

int SetResolve(Gsv* gsv, Kb* kb, int kind, intptr_t value, intptr_t* out) {
  *out = 0;
  TopicSet* s = Of(kb);
  if (s->table == nullptr) return 1;
  int32_t n = 0;
  // Kind 0 turns a name into an index position, 2 a name into a node, 1 a node into a position and
  // 3 a position into a node. The result is 0 when found, 1 when not, and -2 for a bad argument.
  switch (kind) {
    case 0:
    case 2: {
      if (value == 0) return -2;
      const char* name = reinterpret_cast<const char*>(value);
      int32_t at = 0;
      // The column length is enough as a limit, because IndexUpper treats the -1 entries as
      // sorting last. That saves a separate count.
      n = IndexRows(gsv, s, kTpcNameIndex);
      if (n < 0 || IndexUpper(gsv, s, kTpcNameIndex, kTpcName, n, name, &at) != 0) {
        return ReadFail(gsv, kb->slot.handle_base, kTpcNameIndex);
      }
      bool found = false;
      int32_t row = 0;
      // A match can stand just before the upper position. In a, b, d a search for b gives 2 and
      // entry 1 matches; a search for c also gives 2, but entry 1 is b.
      if (at > 0) {
        std::string probe;
        if (RawGet(gsv, s, kTpcNameIndex, at - 1, &row) != 0 || RawText(gsv, s, kTpcName, row, &probe) != 0) {
          return ReadFail(gsv, kb->slot.handle_base, kTpcNameIndex);
        }
        found = Compare(gsv, probe.c_str(), name) == 0;
      }
      // For kind 0 a missing name still yields a useful position, the place where it would be
      // inserted, together with the status 1.
      if (kind == 0) {
        *out = found ? at - 1 : at;
      } else {
        *out = found
                   ? static_cast<intptr_t>(kb->slot.handle_base | (static_cast<uint32_t>(row) & kTpcRowMask))
                   : 0;
      }
      return found ? 0 : 1;
    }
    case 1: {
      // The index is sorted by name and not by row, so a node is found by scanning the entries.
      std::vector<int32_t> entries;
      if (IndexRead(gsv, s, kTpcNameIndex, &entries) != 0)
        return ReadFail(gsv, kb->slot.handle_base, kTpcNameIndex);
      const int32_t row = Row(static_cast<uint32_t>(value));
      for (size_t i = 0; i < entries.size(); i++) {
        if (entries[i] == row) {
          *out = static_cast<intptr_t>(i);
          return 0;
        }
      }
      return 1;
    }
    case 3: {
      // The entries are counted here so that a position in the unused tail is refused. Its -1
      // would otherwise be masked and returned as a node handle.
      if (IndexCount(gsv, s, kTpcNameIndex, &n) != 0)
        return ReadFail(gsv, kb->slot.handle_base, kTpcNameIndex);
      if (value < 0 || value >= n) return -2;
      int32_t row = 0;
      if (RawGet(gsv, s, kTpcNameIndex, static_cast<int32_t>(value), &row) != 0) {
        return ReadFail(gsv, kb->slot.handle_base, kTpcNameIndex);
      }
      *out = static_cast<intptr_t>(kb->slot.handle_base | (static_cast<uint32_t>(row) & kTpcRowMask));
      return 0;
    }
    default:
      return -2;
  }
}

int SetFindText(Gsv* gsv, Kb* kb, const char* text, int32_t* position) {
  *position = 0;
  TopicSet* s = Of(kb);
  if (s->table == nullptr) return 0;
  int32_t n = 0;
  // The result is a position behind the texts that sort up to the given one, with no word on
  // whether one matched. A null text is searched as an empty string.
  if (IndexCount(gsv, s, kTpcTextIndex, &n) != 0 ||
      IndexUpper(gsv, s, kTpcTextIndex, kTpcText, n, text != nullptr ? text : "", position) != 0) {
    return ReadFail(gsv, kb->slot.handle_base, kTpcTextIndex);
  }
  return 0;
}

// Writes a single-value field into its first row.
int StampWrite(Gsv* gsv, TopicSet* s, int stamp, int32_t value) {
  // Without a writable table this succeeds without storing anything, so a stamp set on such a set
  // lasts until the set is closed.
  if (s->table == nullptr || ReadOnly(s)) return 0;
  return SdbFieldWriteInt(gsv, s->table, s->stamp_fields[stamp], 0, value);
}

int StampRead(Gsv* gsv, TopicSet* s, int stamp, int32_t* value) {
  *value = 0;
  const int32_t rows = SdbNumRecords(gsv, s->table, s->stamp_fields[stamp]);
  if (rows < 0) return -2;
  // A field that has no row yet reads as 0. TpcSetNew takes a type of 0 to mean that the set has
  // not been marked as system or user.
  if (rows == 0) return 0;
  return SdbFieldReadInt(gsv, s->table, s->stamp_fields[stamp], 0, value);
}

int SetInfoSet(Gsv* gsv, Kb* kb, int item, intptr_t value);

int SetInfoGet(Gsv* gsv, Kb* kb, int item, intptr_t* value) {
  TopicSet* s = Of(kb);
  int32_t* stored = item == kKbInfoStampMajor   ? &s->stamp_major
                    : item == kKbInfoStampMinor ? &s->stamp_minor
                    : item == kKbInfoMaxIid     ? &s->max_iid
                                                : nullptr;
  if (stored != nullptr) {
    // A value other than 0 on entry asks for a change, and the stored result comes back: 0x12345
    // for the largest iid returns 0x2345. Callers who just want to read must pass 0, and storing a
    // 0 takes SetInfoSet.
    if (*value != 0) return SetInfoSet(gsv, kb, item, *value) != 0 ? -2 : (*value = *stored, 0);
    *value = *stored;
    return 0;
  }
  int32_t n = 0;
  switch (item) {
    case 3:
      *value = s->table != nullptr ? NodeRows(gsv, s) : 0;
      return 0;
    case 4:
      *value = s->table != nullptr ? LinkRows(gsv, s) : 0;
      return 0;
    case 5:
    case 8:
      if (s->table != nullptr && IndexCount(gsv, s, item == 5 ? kTpcNameIndex : kTpcTextIndex, &n) != 0)
        return -2;
      *value = n;
      return 0;
    // The pointer still belongs to the set and ends with it. It is null for a set made without a
    // path.
    case 6:
      *value = reinterpret_cast<intptr_t>(s->path);
      return 0;
    case 7: {
      // The backup path: the database path with "ubk" (user class) or "sbk".
      char* out = reinterpret_cast<char*>(*value);
      if (out == nullptr) return -2;
      out[0] = 0;
      if (s->path == nullptr) return 0;
      std::string p = s->path;
      const size_t dot = p.rfind('.');
      const size_t sep = p.find_last_of("/\\");
      // A dot counts as an extension if it comes after the last separator. For a system set
      // "a/b.std" becomes "a/b.sbk", while "kb.d/base" keeps its directory name and becomes
      // "kb.d/base.sbk".
      if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) p.erase(dot);
      p += (kb->flags & kKbUserClass) != 0 ? ".ubk" : ".sbk";
      std::snprintf(out, kPathMax, "%s", p.c_str());
      return 0;
    }
    case 9:
      *value = kb->name_index_off;
      return 0;
    default:
      return IERR_report(gsv, 0, "TPC info usage (%d)", item), -2;
  }
}

// Cuts an index to `count` entries.
int IndexTruncate(Gsv* gsv, TopicSet* s, int index_attr, int32_t count) {
  int32_t n = 0;
  if (s->table == nullptr) return 0;
  if (IndexCount(gsv, s, index_attr, &n) != 0) return -2;
  // Cutting 5 entries to 2 writes -1 at positions 2, 3 and 4. A negative count empties the index,
  // and a count beyond the end changes nothing. The texts themselves stay.
  for (int32_t i = count < 0 ? 0 : count; i < n; i++) {
    if (RawSet(gsv, s, index_attr, i, -1) != 0) return -2;
  }
  return 0;
}

int SetInfoSet(Gsv* gsv, Kb* kb, int item, intptr_t value) {
  TopicSet* s = Of(kb);
  const auto v = static_cast<int32_t>(value);
  switch (item) {
    case kKbInfoStampMajor:
      s->stamp_major = v;
      return StampWrite(gsv, s, kStampMajor, v);
    case kKbInfoStampMinor:
      s->stamp_minor = v;
      return StampWrite(gsv, s, kStampMinor, v);
    case kKbInfoMaxIid:
      // Just the low 16 bits are kept, the same cut that TpcSetNew makes when it reads the field.
      s->max_iid = v & 0xFFFF;
      return StampWrite(gsv, s, kStampMaxIid, s->max_iid);
    case 5:
      return IndexTruncate(gsv, s, kTpcNameIndex, v);
    case 8:
      return IndexTruncate(gsv, s, kTpcTextIndex, v);
    case 9:
      kb->name_index_off = v;
      return 0;
    default:
      return IERR_report(gsv, 0, "TPC info usage (%d)", item), -2;
  }
}

// ---------------------------------------------------------------- opening

int OpenFail(Gsv* gsv, TopicSet* s, const char* path, int report) {
  // Frees the set as well, so the caller must not touch it afterwards. The message therefore uses
  // the caller's path and not the copy in the set.
  TpcSetClose(gsv, &s->head);
  if (report != 0) MSG_push(gsv, kMsgError, kMsgTopsetOpen, path);
  return -2;
}

// Removes every node from row 1 on that is not deleted, has no parent and no
// name, with its unnamed children; inside one exclusive update.
int Tidy(Gsv* gsv, TopicSet* s) {
  Kb* kb = &s->head;
  if (SdbExclusiveBegin(gsv, s->table) != 0) return -2;
  int status = 0;
  const int32_t rows = NodeRows(gsv, s);
  std::string name;
  // Starts behind the header row, which has neither name nor parent and would otherwise be
  // removed. Children freed along with an earlier row are met later with the deleted bit set and
  // passed over.
  for (int32_t row = 1; row < rows && status == 0; row++) {
    int32_t flags = 0, parent = 0;
    status = RawGet(gsv, s, kTpcFlags, row, &flags);
    // The parent is read for rows in use, because in a deleted row that field holds the chain of
    // released rows.
    if (status == 0 && (flags & 1) == 0) status = RawGet(gsv, s, kTpcFirstParent, row, &parent);
    if (status != 0 || (flags & 1) != 0 || parent != 0) continue;
    status = RawText(gsv, s, kTpcName, row, &name);
    if (status == 0 && name.empty())
      status = TpcNodeFree(gsv, kb->slot.handle_base | static_cast<uint32_t>(row), 1);
  }
  // The update is ended after a failure too, with 0 in place of 1, so that the begin above is
  // matched on both paths. Success needs both the loop and this call to succeed.
  const int end = SdbExclusiveEnd(gsv, s->table, status == 0 ? 1 : 0);
  return status == 0 && end == 0 ? 0 : -2;
}

// Filled by position, so the order must match the members of KbOps. The KbCommon entries take the
// place of functions of this set's own.
const KbOps kSetOps = {
    SetGetText,         SetFreeText,   SetSetText,         SetGetValue,  SetSetValue,    SetNodeAlloc,
    SetNodeRelease,     SetNodeCreate, KbCommonNodeDelete, SetLinkAlloc, SetLinkRelease, KbCommonLinkCreate,
    KbCommonLinkRemove, SetResolve,    SetFindText,        SetInfoGet,   SetInfoSet,     nullptr};

}  // namespace

const char* TopAttrName(Gsv* gsv, int row) {
  // Numbers outside the table share the name of entry 0, so an error report can pass in a bad
  // attribute without harm to the lookup.
  if (row < 1 || row >= kTopAttrCount) row = 0;
  KbRegistry* r = KbRegistryGet(gsv, true);
  if (r == nullptr) return "???";
  // The names are loaded together on first use, and entry 0 tells whether that has happened.
  // TpcSetNew also looks up the table fields by these names, so a name missing from the messages
  // makes an opening fail and not just a report look odd.
  if (r->attr_names[0] == nullptr) {
    for (int i = 0; i < kTopAttrCount; i++) {
      char text[256];
      const bool found = MSG_lookup(gsv, kTopAttrNameBase + i, nullptr, nullptr, text) == 0;
      r->attr_names[i] = HEAP_strdup(gsv, gsv->heap, found ? text : "???", kColourDefault);
    }
  }
  return r->attr_names[row] != nullptr ? r->attr_names[row] : "???";
}

void TopAttrNamesFree(Gsv* gsv, KbRegistry* r) {
  for (char*& n : r->attr_names) {
    HEAP_freeif(gsv, n);
    // Cleared pointers make the next TopAttrName load the names again instead of returning freed
    // memory.
    n = nullptr;
  }
}

int TpcSetNew(Gsv* gsv, Kb** out, const char* path, uint32_t flags, int report) {
  *out = nullptr;
  if ((flags & (kKbSystemClass | kKbUserClass)) == 0) {
    IERR_report(gsv, 0, "TpcSetNew: no class in flags 0x%X", static_cast<int>(flags));
    return -2;
  }
  auto* s = static_cast<TopicSet*>(HEAP_alloc(gsv, gsv->heap, sizeof(TopicSet), kColourDefault));
  if (s == nullptr) {
    if (report != 0 && path != nullptr) MSG_push(gsv, kMsgError, kMsgTopsetOpen, path);
    return -2;
  }
  // TpcSetClose looks at the table, cache, path and ring of a set that may be half built, so they
  // must be null before the first step that can fail.
  std::memset(s, 0, sizeof *s);
  Kb* kb = &s->head;
  if (KbSlotAlloc(gsv, &kb->slot) != 0) {
    // Without a slot the set cannot go through OpenFail, because TpcSetClose would free a slot
    // that was not obtained.
    HEAP_free(gsv, gsv->heap, s);
    if (report != 0 && path != nullptr) MSG_push(gsv, kMsgError, kMsgTopsetOpen, path);
    return -2;
  }
  kb->kind = kKbKindTopicSet;
  kb->flags = flags;
  kb->ops = kSetOps;
  // No path means an empty set: it has a slot and operations but no table, so reads find nothing
  // and writes are refused.
  if (path == nullptr) {
    *out = kb;
    return 0;
  }
  const bool user = (flags & kKbUserClass) != 0;
  s->path = HEAP_strdup(gsv, gsv->heap, path, kColourDefault);
  if (s->path == nullptr) return OpenFail(gsv, s, path, report);
  int status;
  if ((flags & kKbCreate) != 0) {
    status = SdbCreate(gsv, &s->table, path, 0, kSdbUpdate, user ? "utd" : "std");
  } else {
    status = SdbOpen(gsv, &s->table, path, (flags & kKbReadWrite) != 0 ? kSdbUpdate | 1u : 1u);
  }
  if (status != 0) return OpenFail(gsv, s, path, report);
  KbCloseBeforeTables(gsv);
  for (int a = 1; a < kTopAttrCount; a++) {
    s->fields[a] = SdbFieldFind(gsv, s->table, TopAttrName(gsv, a));
    if (s->fields[a] < 0) {
      MSG_push(gsv, kMsgError, kMsgSdbNoField, SdbGetName(gsv, s->table), TopAttrName(gsv, a));
      return OpenFail(gsv, s, path, report);
    }
  }
  for (int i = 0; i < kStampCount; i++) {
    s->stamp_fields[i] = SdbFieldFind(gsv, s->table, kStampNames[i]);
    if (s->stamp_fields[i] < 0) {
      MSG_push(gsv, kMsgError, kMsgSdbNoField, SdbGetName(gsv, s->table), kStampNames[i]);
      return OpenFail(gsv, s, path, report);
    }
  }
  const bool writable = (flags & (kKbReadWrite | kKbCreate)) != 0;
  if (writable) {
    // Made with new and not from the heap, since its vectors need constructing. TpcSetClose
    // deletes it to match.
    s->cache = new (std::nothrow) IndexTexts;
    if (s->cache == nullptr) return OpenFail(gsv, s, path, report);
  }
  // The header rows of a new set: node row 0 and link row 0.
  if (NodeRows(gsv, s) == 0) {
    TpcNodeId head = 0;
    TpcLinkId link = 0;
    // Both allocations find no rows and so make row 0. A set without rows that is opened to read
    // cannot be given them and fails to open.
    if (!writable || SetNodeCreate(gsv, kb, &head, nullptr, 0) != 0 || SetLinkAlloc(gsv, kb, &link) != 0) {
      return OpenFail(gsv, s, path, report);
    }
  }
  int32_t type = 0;
  if (StampRead(gsv, s, kStampType, &type) != 0) return OpenFail(gsv, s, path, report);
  const int want = user ? kTypeUser : kTypeSystem;
  // An unmarked set takes the class it is opened with if it can be written. Opened to read, it is
  // accepted and left unmarked.
  if (type == 0 && writable) {
    if (SdbFieldWriteInt(gsv, s->table, s->stamp_fields[kStampType], 0, want) != 0)
      return OpenFail(gsv, s, path, report);
  } else if (type != want && type != 0) {
    MSG_push(gsv, kMsgError, user ? kMsgTopsetNotUser : kMsgTopsetNotSystem);
    return OpenFail(gsv, s, path, report);
  }
  int32_t major = 0, minor = 0, max_iid = 0;
  if (StampRead(gsv, s, kStampMajor, &major) != 0 || StampRead(gsv, s, kStampMinor, &minor) != 0 ||
      StampRead(gsv, s, kStampMaxIid, &max_iid) != 0) {
    return OpenFail(gsv, s, path, report);
  }
  s->stamp_major = major;
  s->stamp_minor = minor;
  s->max_iid = max_iid & 0xFFFF;
  // Runs after the fields, headers and stamps are in place, as it frees nodes through the normal
  // node calls. A set opened without kKbReadWrite is not tidied.
  if ((flags & kKbReadWrite) != 0 && (kb->flags & kKbWritable) != 0 && Tidy(gsv, s) != 0) {
    return OpenFail(gsv, s, path, report);
  }
  if (writable && SdbTableControl(gsv, s->table, 0) != 0) return OpenFail(gsv, s, path, report);
  *out = kb;
  return 0;
}

void TpcSetClose(Gsv* gsv, Kb* kb) {
  if (kb == nullptr) return;
  TopicSet* s = Of(kb);
  // The class entries are cleared first, so that a lookup by class cannot return a set that is
  // being taken apart.
  if (KbByClass(gsv, kKbClassSystem, 0) == kb) KbSetClass(gsv, kKbClassSystem, nullptr);
  if (KbByClass(gsv, kKbClassUser, 0) == kb) KbSetClass(gsv, kKbClassUser, nullptr);
  // Texts still held in the ring are freed with the set, so pointers handed out from it must not
  // be used after closing.
  for (KbTextRingEntry& e : kb->ring) {
    if (e.text != nullptr) SetFreeText(gsv, kb, e.handle, e.attribute, e.text);
    e.text = nullptr;
  }
  // A failure is reported but does not stop the closing, so the memory and the slot are released
  // in any case.
  if (s->table != nullptr && SdbClose(gsv, s->table) != 0) MSG_push(gsv, kMsgError, kMsgTopsetClose);
  s->table = nullptr;
  delete s->cache;
  s->cache = nullptr;
  HEAP_freeif(gsv, s->path);
  KbSlotFree(gsv, &kb->slot);
  // Comes last because the Kb with its slot lies inside this block.
  HEAP_free(gsv, gsv->heap, s);
}

SdbTable* TpcSetTable(Gsv*, Kb* kb) {
  // The kind is tested before the cast, since another kind of Kb is not the head of a TopicSet.
  // The result is also null for an empty set.
  return kb != nullptr && kb->kind == kKbKindTopicSet ? Of(kb)->table : nullptr;
}

int TpcSetMakeUser(Gsv* gsv, Kb** out, Kb* system, const char* user_path) {
  *out = nullptr;
  if (system == nullptr || system->kind != kKbKindTopicSet || user_path == nullptr) return -2;
  intptr_t source = 0;
  // A system set that was made without a path has no file to copy and is refused.
  if (system->ops.InfoGet(gsv, system, 6, &source) != 0 || source == 0) return -2;
  TopicSet* sys = Of(system);
  if (sys->table != nullptr && !ReadOnly(sys)) SdbTableControl(gsv, sys->table, 0);
  // The copy is made beside the target and renamed over it, so that the
  // user path never holds half a file.
  std::error_code ec;
  const std::string target = user_path;
  const std::string temp = target + ".tmp";
  std::filesystem::copy_file(reinterpret_cast<const char*>(source), temp,
                             std::filesystem::copy_options::overwrite_existing, ec);
  // The rename is tried if the copy succeeded, and shares its error code, so the one test below
  // covers both steps.
  if (!ec) std::filesystem::rename(temp, target, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    MSG_push(gsv, kMsgError, kMsgTopsetOpen, user_path);
    return -2;
  }
  Kb* kb = nullptr;
  // The copy still says it is a system set: it is opened as one and turned.
  if (TpcSetNew(gsv, &kb, user_path, 0x91, 1) != 0) {
    // From here on the target is already in place, so a failure has to delete it or a copy still
    // marked as a system set would stay at the user path.
    std::filesystem::remove(target, ec);
    return -2;
  }
  TopicSet* s = Of(kb);
  // The mark in the file is changed before the flags in memory. The largest iid starts again from
  // 0 in the user set instead of carrying on from the system set.
  if (SdbFieldWriteInt(gsv, s->table, s->stamp_fields[kStampType], 0, kTypeUser) != 0 ||
      SetInfoSet(gsv, kb, kKbInfoMaxIid, 0) != 0 || SdbTableControl(gsv, s->table, 0) != 0) {
    TpcSetClose(gsv, kb);
    std::filesystem::remove(target, ec);
    return -2;
  }
  // Swapping the class bits makes the open set agree with its file; the backup path, for one, now
  // ends in "ubk". Registering it as the user set is left to the caller.
  kb->flags = (kb->flags & ~static_cast<uint32_t>(kKbSystemClass)) | kKbUserClass;
  *out = kb;
  return 0;
}
