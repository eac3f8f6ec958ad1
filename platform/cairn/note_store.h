// Open databases and notes as the core keeps them (internal to the core).
#ifndef PLATFORM_CAIRN_NOTE_STORE_H_
#define PLATFORM_CAIRN_NOTE_STORE_H_

#include <sqlite3.h>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/cairn/cairn_db.h"
#include "platform/cairn/handle_table.h"

namespace cairn {

// Times and ids are kept as one 64-bit column (the two words' bit pattern).
inline int64_t Pack(const uint32_t w[2]) { return static_cast<int64_t>(uint64_t{w[1]} << 32 | w[0]); }
inline void Unpack(int64_t v, uint32_t w[2]) {
  w[0] = static_cast<uint32_t>(static_cast<uint64_t>(v));
  w[1] = static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32);
}

// The platform status for an SQLite result code.
inline CairnStatus SqlStatus(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
      return CAIRN_NOERROR;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return CAIRN_ERR_DB_BUSY;
    case SQLITE_NOMEM:
      return CAIRN_ERR_MEMORY;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      return CAIRN_ERR_DB_DAMAGED;
    case SQLITE_CANTOPEN:
      return CAIRN_ERR_NO_SUCH_FILE;
    default:
      return CAIRN_ERR_STORAGE;
  }
}

// A prepared statement that is reset when the holder goes out of scope.
class Statement {
 public:
  Statement() = default;
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  int Prepare(sqlite3* db, const char* sql) {
    return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
  }
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

class ResetOnExit {
 public:
  explicit ResetOnExit(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~ResetOnExit() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  ResetOnExit(const ResetOnExit&) = delete;
  ResetOnExit& operator=(const ResetOnExit&) = delete;

 private:
  sqlite3_stmt* stmt_;
};

// Lower-cased item names to their positions in the item definition table.
using ItemDefPositions = std::unordered_map<std::string, uint16_t>;

struct Database {
  sqlite3* db = nullptr;
  std::string canonical;                       // the name the caller opened
  std::string expanded;                        // full path
  std::mutex mutex;                            // one caller at a time on the connection
  CairnId8 file_id{};                          // the database id, fixed at creation
  std::unordered_set<std::string> known_defs;  // lower-cased item names in item_defs
  // The definitions by name as last read (under `mutex`); definitions are
  // only ever added, so a position once read stays true.
  std::shared_ptr<const ItemDefPositions> def_positions;
  Statement get_meta, last_change, max_id, insert_note, update_note, delete_items, insert_item, load_note,
      load_items, insert_def, note_info, modified_notes, begin_read, begin_write, commit, rollback,
      insert_object, note_by_unid, objects_of_note, delete_object, savepoint, release, rollback_to;
  // Open STODbBatchBegin calls (under `mutex`): while above 0, a write
  // transaction is open and each write is a savepoint inside it.
  int batch_depth = 0;
  // Full-text state of this handle (cairn_fulltext.cc): the lock files it
  // holds, -1 when none.
  int ft_section_fd = -1;
  int ft_index_fd = -1;
  // close_v2 lets the connection go once the member statements, finalized
  // after this body, are gone.
  ~Database();
};

struct Item {
  std::string name;
  uint16_t flags = 0;
  std::vector<uint8_t> value;  // the 2-byte type word (little-endian), then the data
  // The file of an attachment made since the note was opened, stored (and
  // its object id written into the value) by the next update.
  std::shared_ptr<const std::vector<uint8_t>> pending_file;
  uint16_t type() const { return static_cast<uint16_t>(value[0] | value[1] << 8); }
};

struct Note {
  CairnDbHandle db = 0;
  CairnNoteId id = 0;
  CairnUnid unid{};
  uint16_t note_class = CAIRN_NOTE_CLASS_DOCUMENT;
  uint16_t flags = 0;
  uint32_t sequence = 0;
  CairnTime sequence_time{};
  CairnTime created{};
  CairnTime modified{};
  std::vector<std::unique_ptr<Item>> items;
  // Files of this note may be stored (it had attachments when opened or
  // stored); without them a store need not look for files to drop.
  bool stored_objects = false;
};

// Stores the note's new attachments and drops the stored files its items no
// longer name; under the caller's write transaction.
CairnStatus StoreObjects(Database& d, CairnNoteId id, Note& note);

HandleTable<Database>& Databases();
HandleTable<Note>& Notes();

// The database's item definitions by name: read from the store on the first
// call and again when `reload` (a name was not found); null for a bad
// handle or a table that cannot be read.
std::shared_ptr<const ItemDefPositions> ItemDefsByName(CairnDbHandle db, bool reload);

// Appends an item (value without its type word) to a note; checks the name
// and size.
CairnStatus AppendItem(Note& note, uint16_t flags, const char* name, uint16_t name_len, uint16_t type,
                       const void* value, uint32_t value_len);

}  // namespace cairn

#endif  // PLATFORM_CAIRN_NOTE_STORE_H_
