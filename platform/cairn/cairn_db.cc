/*
 * Keeps notes, their named items and their objects in one SQLite file per database, and gives
 * callers handles to open databases and notes. Opening a database prepares its statements once;
 * later calls look up the handle, take the database's mutex, then bind and step those statements.
 * An open note is a copy in memory: STONoteOpen reads it whole, and STONoteUpdate writes it back
 * in one transaction. Every stored note change gets a time later than the last one, and a deleted
 * note leaves a stub row, so a caller can ask what changed since a given time. Batches join
 * several writes into one transaction.
 */
#include "platform/cairn/cairn_db.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "platform/cairn/cairn_idtable.h"
#include "platform/cairn/cairn_log.h"
#include "platform/cairn/cairn_mem.h"
#include "platform/cairn/cairn_path.h"
#include "platform/cairn/cairn_status.h"
#include "platform/cairn/cairn_time.h"
#include "platform/cairn/note_store.h"

namespace cairn {

// The table is made on first use and is not destroyed at exit, so code that runs during static
// destruction can still look up handles.
HandleTable<Database>& Databases() {
  static auto* table = new HandleTable<Database>(HandleKind::kDatabase);
  return *table;
}

HandleTable<Note>& Notes() {
  static auto* table = new HandleTable<Note>(HandleKind::kNote);
  return *table;
}

}  // namespace cairn

namespace {

using cairn::Database;
using cairn::Note;
using cairn::ResetOnExit;

// Stored when a database is made and compared for equality when it is opened, so changing it makes
// existing files fail to open with CAIRN_ERR_DB_DAMAGED.
constexpr int kFormat = 1;
// New note ids are multiples of this: 4, 8, 12 and so on.
constexpr CairnNoteId kNoteIdStep = 4;

// The CHECK on key holds cairn_db to a single row. In notes_unid the high half of the note part
// comes first, so entries sort by creation time. Items are stored in (note, seq) order without a
// rowid, which makes one note's items a single run already in order. The position in item_defs is
// a rowid that SQLite assigns, and NOCASE makes names that differ just in ASCII case the same
// definition.
constexpr const char* kSchema = R"sql(
CREATE TABLE cairn_db(
  key INTEGER PRIMARY KEY CHECK (key = 1),
  format INTEGER NOT NULL,
  id0 INTEGER NOT NULL, id1 INTEGER NOT NULL,
  mode INTEGER NOT NULL,
  replica0 INTEGER NOT NULL, replica1 INTEGER NOT NULL,
  replica_flags INTEGER NOT NULL DEFAULT 0,
  cutoff_days INTEGER NOT NULL DEFAULT 0,
  cutoff INTEGER NOT NULL DEFAULT 0);
CREATE TABLE notes(
  id INTEGER PRIMARY KEY,
  unid_file0 INTEGER NOT NULL, unid_file1 INTEGER NOT NULL,
  unid_note0 INTEGER NOT NULL, unid_note1 INTEGER NOT NULL,
  class INTEGER NOT NULL, flags INTEGER NOT NULL,
  seq INTEGER NOT NULL, seq_time INTEGER NOT NULL,
  created INTEGER NOT NULL, modified INTEGER NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0);
CREATE INDEX notes_modified ON notes(modified);
CREATE UNIQUE INDEX notes_unid ON notes(unid_note1, unid_note0, unid_file0, unid_file1);
CREATE TABLE objects(
  id INTEGER PRIMARY KEY,
  note INTEGER NOT NULL,
  data BLOB NOT NULL);
CREATE INDEX objects_note ON objects(note);
CREATE TABLE items(
  note INTEGER NOT NULL, seq INTEGER NOT NULL,
  name TEXT NOT NULL, type INTEGER NOT NULL, flags INTEGER NOT NULL, value BLOB NOT NULL,
  PRIMARY KEY (note, seq)) WITHOUT ROWID;
CREATE TABLE item_defs(
  position INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  type INTEGER NOT NULL);
)sql";

using cairn::Pack;
using cairn::SqlStatus;
using cairn::Unpack;

// A random non-zero 64-bit id. The engine is seeded again in a forked child,
// which would otherwise repeat its parent's ids.
uint64_t RandomId() {
  // One engine serves the whole process. It and the process id it was seeded for change together,
  // so both are touched under the mutex.
  static std::mutex mutex;
  static std::mt19937_64 engine;
  static pid_t seeded_for = 0;
  std::lock_guard<std::mutex> guard(mutex);
  pid_t pid = ::getpid();
  if (seeded_for != pid) {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), static_cast<unsigned>(pid)};
    engine.seed(seed);
    seeded_for = pid;
  }
  uint64_t v;
  do v = engine();
  while (v == 0);
  return v;
}

// Folds ASCII letters alone, whatever the locale, and leaves other bytes as they are. SQLite's
// NOCASE folds the same letters, so the keys in known_defs agree with the unique name column of
// item_defs.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// Runs statements that return no rows.
int Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// Runs one of the database's prepared transaction statements.
int Step(cairn::Statement& statement) {
  // The statement is reset at once so that it can run again, and the result of the step is kept
  // from before the reset. Turning SQLITE_DONE into SQLITE_OK lets callers test for one success
  // value.
  sqlite3_stmt* st = statement.get();
  int rc = sqlite3_step(st);
  sqlite3_reset(st);
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// A write transaction: BEGIN IMMEDIATE, and ROLLBACK unless committed.
// Inside a batch it is a savepoint of the batch's transaction instead.
class WriteTransaction {
 public:
  // BEGIN IMMEDIATE takes the write lock here, so a busy database shows up in status() before any
  // row is touched. Callers must check status() first. The caller holds the database's mutex
  // throughout, so batch_depth cannot change while this object lives.
  explicit WriteTransaction(Database& d) : d_(d), nested_(d.batch_depth > 0) {
    rc_ = Step(nested_ ? d.savepoint : d.begin_write);
  }
  // Any early return after a successful start undoes the writes. Statement guards declared after
  // the transaction are destroyed first, so their statements are reset before the rollback runs.
  ~WriteTransaction() {
    if (rc_ == SQLITE_OK && !done_) Undo();
  }
  int status() const { return rc_; }
  // done_ is set before the commit is tried, because a failed commit is undone here and the
  // destructor must not undo it a second time.
  int Commit() {
    done_ = true;
    int rc = Step(nested_ ? d_.release : d_.commit);
    if (rc != SQLITE_OK) Undo();
    return rc;
  }

 private:
  // ROLLBACK TO undoes the work but leaves the savepoint in place, so RELEASE has to follow to
  // remove it. The batch's earlier writes stay in its transaction.
  void Undo() {
    if (!nested_) {
      Step(d_.rollback);
      return;
    }
    Step(d_.rollback_to);
    Step(d_.release);
  }

  Database& d_;
  bool nested_;
  int rc_;
  bool done_ = false;
};

// A read transaction, so that the statements of one call see one state;
// inside a batch the batch's transaction already does.
class ReadTransaction {
 public:
  // A plain BEGIN takes no lock yet; the first SELECT fixes the state that the later statements
  // see.
  explicit ReadTransaction(Database& d) : d_(d), nested_(d.batch_depth > 0) {
    rc_ = nested_ ? SQLITE_OK : Step(d.begin_read);
  }
  // The COMMIT just ends the read, so its result is not needed.
  ~ReadTransaction() {
    if (rc_ == SQLITE_OK && !nested_) Step(d_.commit);
  }
  int status() const { return rc_; }

 private:
  Database& d_;
  bool nested_;
  int rc_;
};

// Pairs each statement of the Database with its SQL. The parameter numbers and the column order
// here are relied on by the functions that bind and read them, so a change must be made in both
// places.
CairnStatus Prepare(Database& d) {
  struct {
    cairn::Statement* stmt;
    const char* sql;
  } const statements[] = {
      {&d.get_meta,
       "SELECT format, id0, id1, mode, replica0, replica1, replica_flags, cutoff_days, cutoff "
       "FROM cairn_db WHERE key = 1"},
      {&d.last_change, "SELECT coalesce(max(modified), 0) FROM notes"},
      {&d.max_id, "SELECT max(id) FROM notes"},
      {&d.insert_note,
       "INSERT INTO notes(id, unid_file0, unid_file1, unid_note0, unid_note1, class, flags, seq, "
       "seq_time, created, modified) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)"},
      {&d.update_note,
       "UPDATE notes SET class = ?2, flags = ?3, seq = ?4, seq_time = ?5, modified = ?6, "
       "deleted = ?7 WHERE id = ?1"},
      {&d.delete_items, "DELETE FROM items WHERE note = ?1"},
      {&d.insert_item,
       "INSERT INTO items(note, seq, name, type, flags, value) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"},
      {&d.load_note,
       "SELECT unid_file0, unid_file1, unid_note0, unid_note1, class, flags, seq, seq_time, created, "
       "modified, deleted FROM notes WHERE id = ?1"},
      {&d.load_items, "SELECT name, type, flags, value FROM items WHERE note = ?1 ORDER BY seq"},
      {&d.insert_def, "INSERT OR IGNORE INTO item_defs(name, type) VALUES (?1, ?2)"},
      {&d.note_info,
       "SELECT unid_file0, unid_file1, unid_note0, unid_note1, seq, seq_time, modified, class "
       "FROM notes WHERE id = ?1"},
      {&d.modified_notes, "SELECT id, deleted FROM notes WHERE modified > ?1 AND (class & ?2) != 0"},
      {&d.insert_object, "INSERT INTO objects(note, data) VALUES (?1, ?2)"},
      {&d.note_by_unid,
       "SELECT id FROM notes WHERE unid_note0 = ?1 AND unid_note1 = ?2 AND unid_file0 = ?3 "
       "AND unid_file1 = ?4"},
      {&d.objects_of_note, "SELECT id FROM objects WHERE note = ?1"},
      {&d.delete_object, "DELETE FROM objects WHERE id = ?1"},
      {&d.begin_read, "BEGIN"},
      {&d.begin_write, "BEGIN IMMEDIATE"},
      {&d.commit, "COMMIT"},
      {&d.rollback, "ROLLBACK"},
      {&d.savepoint, "SAVEPOINT cairn_write"},
      {&d.release, "RELEASE cairn_write"},
      {&d.rollback_to, "ROLLBACK TO cairn_write"},
  };
  for (const auto& s : statements) {
    int rc = s.stmt->Prepare(d.db, s.sql);
    // SQLITE_ERROR from preparing means the SQL does not fit the file, such as a missing table or
    // column, so it is reported as damage. Other codes, such as a busy database, keep their own
    // status.
    if (rc != SQLITE_OK) return rc == SQLITE_ERROR ? CAIRN_ERR_DB_DAMAGED : SqlStatus(rc);
  }
  return CAIRN_NOERROR;
}

// Reads the database's last change time: the latest time a note (or its
// deletion stub) was stored. Under an open transaction.
CairnStatus ReadModified(Database& d, int64_t* modified) {
  // The coalesce gives a row holding 0 even when there are no notes, so getting no row is an
  // error.
  sqlite3_stmt* st = d.last_change.get();
  ResetOnExit reset(st);
  int rc = sqlite3_step(st);
  if (rc != SQLITE_ROW) return SqlStatus(rc);
  *modified = sqlite3_column_int64(st, 0);
  return CAIRN_NOERROR;
}

// Takes the time of a change: now, but always after the last change, so that
// a modified-note table taken up to the last change never misses a later one.
// Under the write transaction that stores the change.
CairnStatus NextChangeTime(Database& d, int64_t* when) {
  int64_t last = 0;
  if (CairnStatus status = ReadModified(d, &last)) return status;
  CairnTime now;
  CairnTimeNow(&now);
  int64_t t = Pack(now.w);
  // If the clock reads 990 after a change stored at 1000, this change gets 1001. Two changes
  // within one tick of the clock also get different times this way.
  if (static_cast<uint64_t>(t) <= static_cast<uint64_t>(last)) t = last + 1;
  *when = t;
  return CAIRN_NOERROR;
}

Database* GetDb(CairnDbHandle handle) { return cairn::Databases().Get(handle); }

// The side files go too: a write-ahead log or journal left behind could be applied to a new
// database of the same name. Files that are missing are no error, as the error code is not read.
void RemoveFiles(const std::string& path) {
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path + suffix, ec);
}

}  // namespace

// The caller gets a file, not a handle; STODbOpen is a separate step.
CairnStatus STODbCreate(const char* path, uint16_t mode, int overwrite) {
  char full[CAIRN_MAX_PATH];
  if (CairnStatus status = CairnPathInDataDir(path, full, sizeof full)) return status;
  std::error_code ec;
  if (std::filesystem::exists(full, ec) && !overwrite) return CAIRN_ERR_DB_EXISTS;
  std::filesystem::create_directories(std::filesystem::path(full).parent_path(), ec);
  // Build the new database beside its place and rename it in, so that no
  // half-made database is ever seen under the name.
  std::string temp = std::string(full) + ".new" + std::to_string(::getpid());
  // The process id in the name keeps two processes from building in the same file. A leftover from
  // an earlier process with the same id is cleared here.
  RemoveFiles(temp);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(temp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // DELETE mode leaves no log file beside the finished database, so renaming the one file moves
  // all of it. The open transaction makes the schema and the meta row appear together.
  if (rc == SQLITE_OK) rc = Exec(db, "PRAGMA journal_mode=DELETE; BEGIN");
  if (rc == SQLITE_OK) rc = Exec(db, kSchema);
  if (rc == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    rc = sqlite3_prepare_v2(db,
                            "INSERT INTO cairn_db(key, format, id0, id1, mode, replica0, replica1) "
                            "VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6)",
                            -1, &st, nullptr);
    if (rc == SQLITE_OK) {
      // One random number serves as both the database id and the first replica id, stored as low
      // and high halves: 0x1122334455667788 gives id0 0x55667788 and id1 0x11223344.
      uint64_t id = RandomId();
      sqlite3_bind_int(st, 1, kFormat);
      sqlite3_bind_int64(st, 2, static_cast<int64_t>(id & 0xFFFFFFFF));
      sqlite3_bind_int64(st, 3, static_cast<int64_t>(id >> 32));
      sqlite3_bind_int(st, 4, mode);
      sqlite3_bind_int64(st, 5, static_cast<int64_t>(id & 0xFFFFFFFF));
      sqlite3_bind_int64(st, 6, static_cast<int64_t>(id >> 32));
      rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db);
    }
    sqlite3_finalize(st);
  }
  if (rc == SQLITE_OK) rc = Exec(db, "COMMIT");
  // Closed on success and failure alike, before the file is renamed or removed. SQLite can hand
  // back a connection even when opening failed, and closing a null one does nothing.
  sqlite3_close_v2(db);
  if (rc != SQLITE_OK) {
    RemoveFiles(temp);
    return SqlStatus(rc);
  }
  // The rename replaces just the main file, so the old database's log files have to be removed
  // beforehand.
  if (overwrite) RemoveFiles(full);
  if (std::rename(temp.c_str(), full) != 0) {
    RemoveFiles(temp);
    return CAIRN_ERR_FILE_IO;
  }
  return CAIRN_NOERROR;
}

CairnStatus STODbOpen(const char* path, CairnDbHandle* handle) {
  if (!handle) return CAIRN_ERR_BAD_ARGUMENT;
  *handle = 0;
  char full[CAIRN_MAX_PATH];
  if (CairnStatus status = CairnPathInDataDir(path, full, sizeof full)) return status;
  if (!CairnPathExists(full)) return CAIRN_ERR_NO_SUCH_FILE;
  // The unique_ptr owns the database until the handle table takes it, so each early return below
  // also destroys what was set up so far.
  auto d = std::make_unique<Database>();
  // The path is kept as the caller gave it, next to the expanded one, and STODbPathGet returns
  // both.
  d->canonical = path;
  d->expanded = full;
  // NOMUTEX turns off SQLite's own locking of the connection, so once the handle is given out,
  // d->mutex has to cover its use. Without the CREATE flag a missing file is not made.
  int rc = sqlite3_open_v2(full, &d->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) return SqlStatus(rc);
  sqlite3_busy_timeout(d->db, CAIRN_DB_BUSY_MS);
  // WAL keeps readers of other processes going while one writes; NORMAL
  // syncing keeps every commit atomic (a crash loses at most the last ones).
  rc = Exec(d->db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=OFF");
  // SQLite reads the file at the first statement and not at the open, so a file that is no
  // database is found out here. That is why a general storage error is reported as damage at this
  // point.
  if (rc != SQLITE_OK) return SqlStatus(rc) == CAIRN_ERR_STORAGE ? CAIRN_ERR_DB_DAMAGED : SqlStatus(rc);
  if (CairnStatus status = Prepare(*d)) return status;
  {
    sqlite3_stmt* st = d->get_meta.get();
    ResetOnExit reset(st);
    rc = sqlite3_step(st);
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? CAIRN_ERR_DB_DAMAGED : SqlStatus(rc);
    if (sqlite3_column_int(st, 0) != kFormat) return CAIRN_ERR_DB_DAMAGED;
    // Kept in memory because STONoteUpdate puts it into the UNID of each new note.
    d->file_id.w[0] = static_cast<uint32_t>(sqlite3_column_int64(st, 1));
    d->file_id.w[1] = static_cast<uint32_t>(sqlite3_column_int64(st, 2));
  }
  {
    sqlite3_stmt* st = nullptr;
    // Fills the set that lets STONoteUpdate skip the insert for names already defined. A failure
    // here is harmless: an unknown name is inserted again, and INSERT OR IGNORE drops it.
    if (sqlite3_prepare_v2(d->db, "SELECT name FROM item_defs", -1, &st, nullptr) == SQLITE_OK) {
      while (sqlite3_step(st) == SQLITE_ROW) {
        d->known_defs.insert(Lower(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))));
      }
    }
    sqlite3_finalize(st);
  }
  *handle = cairn::Databases().Add(std::move(d));
  return *handle ? CAIRN_NOERROR : CAIRN_ERR_MEMORY;
}

CairnStatus STODbClose(CairnDbHandle db) {
  CairnStatus status = CAIRN_NOERROR;
  if (Database* d = GetDb(db)) {
    std::lock_guard<std::mutex> guard(d->mutex);
    // Closing commits an open batch whatever its depth. If that commit fails, the work is rolled
    // back and the error is returned, but the handle is still removed.
    if (d->batch_depth > 0) {
      d->batch_depth = 0;
      status = SqlStatus(Step(d->commit));
      if (status) Step(d->rollback);
    }
  }
  // The guard went out of scope with the block above, so this thread no longer holds the mutex
  // when the database is removed.
  if (!cairn::Databases().Remove(db)) return CAIRN_ERR_BAD_HANDLE;
  return status;
}

// Batches nest by counting: the first begin opens the transaction, and later ones just raise the
// depth. Writes made meanwhile become savepoints inside it.
CairnStatus STODbBatchBegin(CairnDbHandle db) {
  Database* d = GetDb(db);
  if (!d) return CAIRN_ERR_BAD_HANDLE;
  std::lock_guard<std::mutex> guard(d->mutex);
  if (d->batch_depth == 0) {
    // With no batch open, autocommit being off means some other transaction is running on this
    // connection, and SQLite does not allow a BEGIN inside it.
    if (!sqlite3_get_autocommit(d->db)) return CAIRN_ERR_BAD_ARGUMENT;
    if (int rc = Step(d->begin_write)) return SqlStatus(rc);
  }
  // Raised after BEGIN has succeeded, so a failed start leaves the depth at 0.
  ++d->batch_depth;
  return CAIRN_NOERROR;
}

CairnStatus STODbBatchEnd(CairnDbHandle db, int commit) {
  Database* d = GetDb(db);
  if (!d) return CAIRN_ERR_BAD_HANDLE;
  std::lock_guard<std::mutex> guard(d->mutex);
  if (d->batch_depth == 0) return CAIRN_ERR_BAD_ARGUMENT;
  // Inner ends just count down and their commit argument has no effect; the outermost call decides
  // for the whole batch. With two begins, the first end takes the depth from 2 to 1 and returns.
  if (--d->batch_depth > 0) return CAIRN_NOERROR;
  if (!commit) return SqlStatus(Step(d->rollback));
  const int rc = Step(d->commit);
  // A COMMIT that fails, for instance because the database is busy, can leave the transaction
  // open. Rolling back keeps the connection from staying inside one while the depth is 0.
  if (rc != SQLITE_OK) Step(d->rollback);
  return SqlStatus(rc);
}

CairnStatus STODbDelete(const char* path) {
  char full[CAIRN_MAX_PATH];
  if (CairnStatus status = CairnPathInDataDir(path, full, sizeof full)) return status;
  if (!CairnPathExists(full)) return CAIRN_ERR_NO_SUCH_FILE;
  RemoveFiles(full);
  return CAIRN_NOERROR;
}

CairnStatus STODbPathGet(CairnDbHandle db, char* canonical, char* expanded) {
  Database* d = GetDb(db);
  if (!d) return CAIRN_ERR_BAD_HANDLE;
  // Both lengths are checked before either copy, so a failure leaves both buffers untouched. Each
  // buffer given must have room for CAIRN_MAX_PATH bytes, as no size is passed in.
  if (d->canonical.size() >= CAIRN_MAX_PATH || d->expanded.size() >= CAIRN_MAX_PATH)
    return CAIRN_ERR_BUFFER_TOO_SMALL;
  if (canonical) std::memcpy(canonical, d->canonical.c_str(), d->canonical.size() + 1);
  if (expanded) std::memcpy(expanded, d->expanded.c_str(), d->expanded.size() + 1);
  return CAIRN_NOERROR;
}

namespace {

// Reads the meta row into its parts (any may be null).
CairnStatus ReadMeta(Database& d, CairnId8* id, uint16_t* mode, CairnReplicaInfo* replica,
                     CairnTime* modified) {
  // The caller holds the database's mutex, since the prepared statement is shared by everyone who
  // uses the handle.
  sqlite3_stmt* st = d.get_meta.get();
  ResetOnExit reset(st);
  int rc = sqlite3_step(st);
  // Creation writes exactly one row, so finding none means a damaged file.
  if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? CAIRN_ERR_DB_DAMAGED : SqlStatus(rc);
  if (id) {
    id->w[0] = static_cast<uint32_t>(sqlite3_column_int64(st, 1));
    id->w[1] = static_cast<uint32_t>(sqlite3_column_int64(st, 2));
  }
  if (mode) *mode = static_cast<uint16_t>(sqlite3_column_int(st, 3));
  if (replica) {
    replica->id.w[0] = static_cast<uint32_t>(sqlite3_column_int64(st, 4));
    replica->id.w[1] = static_cast<uint32_t>(sqlite3_column_int64(st, 5));
    replica->flags = static_cast<uint16_t>(sqlite3_column_int(st, 6));
    replica->cutoff_days = static_cast<uint16_t>(sqlite3_column_int(st, 7));
    Unpack(sqlite3_column_int64(st, 8), replica->cutoff.w);
  }
  // The last change time is not in the meta row; it is worked out from the notes.
  if (modified) {
    int64_t last = 0;
    if (CairnStatus status = ReadModified(d, &last)) return status;
    Unpack(last, modified->w);
  }
  return CAIRN_NOERROR;
}

// One read of the meta row for a getter whose result goes to `out`.
CairnStatus GetMeta(CairnDbHandle db, const void* out, CairnId8* id, uint16_t* mode,
                    CairnReplicaInfo* replica, CairnTime* modified) {
  Database* d = GetDb(db);
  if (!d) return CAIRN_ERR_BAD_HANDLE;
  // The same pointer comes in once as out and once in its own place. Null is allowed for the parts
  // a getter does not want, so out is what tells a missing result pointer apart.
  if (!out) return CAIRN_ERR_BAD_ARGUMENT;
  std::lock_guard<std::mutex> guard(d->mutex);
  return ReadMeta(*d, id, mode, replica, modified);
}

}  // namespace

CairnStatus STODbIDGet(CairnDbHandle db, CairnId8* id) {
  return GetMeta(db, id, id, nullptr, nullptr, nullptr);
}

CairnStatus STODbModeGet(CairnDbHandle db, uint16_t* mode) {
  return GetMeta(db, mode, nullptr, mode, nullptr, nullptr);
}

CairnStatus STODbModifiedTime(CairnDbHandle db, CairnTime* modified) {
  return GetMeta(db, modified, nullptr, nullptr, nullptr, modified);
}

CairnStatus STODbReplicaInfoGet(CairnDbHandle db, CairnReplicaInfo* info) {
  return GetMeta(db, info, nullptr, nullptr, info, nullptr);
}

CairnStatus STODbReplicaInfoSet(CairnDbHandle db, const CairnReplicaInfo* info) {
  Database* d = GetDb(db);
  if (!d) return CAIRN_ERR_BAD_HANDLE;
  if (!info) return CAIRN_ERR_BAD_ARGUMENT;
  std::lock_guard<std::mutex> guard(d->mutex);
  // All replica fields are written together. The change does not move the database's modified
  // time, which depends on notes alone.
  WriteTransaction tx(*d);
  if (tx.status() != SQLITE_OK) return SqlStatus(tx.status());
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(d->db,
                              "UPDATE cairn_db SET replica0 = ?1, replica1 = ?2, replica_flags = ?3, "
                              "cutoff_days = ?4, cutoff = ?5 WHERE key = 1",
                              -1, &st, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_int64(st, 1, info->id.w[0]);
    sqlite3_bind_int64(st, 2, info->id.w[1]);
    sqlite3_bind_int(st, 3, info->flags);
    sqlite3_bind_int(st, 4, info->cutoff_days);
    sqlite3_bind_int64(st, 5, Pack(info->cutoff.w));
    rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(d->db);
  }
  // This statement is made for one call, so it is finalized before any return and before the
  // commit. When preparing failed it is null, which SQLite accepts.
  sqlite3_finalize(st);
  if (rc != SQLITE_OK) return SqlStatus(rc);
  return SqlStatus(tx.Commit());
}

CairnStatus STODbGetModifiedNoteTable(CairnDbHandle db, uint16_t class_mask, const CairnTime* since,
                                      CairnTime* until, CairnMemHandle* table) {
  Database* d = GetDb(db);
  if (!d) return CAIRN_ERR_BAD_HANDLE;
  if (!since || !table) return CAIRN_ERR_BAD_ARGUMENT;
  *table = 0;
  std::lock_guard<std::mutex> guard(d->mutex);
  // The last change time and the rows must come from the same state. A caller can then pass the
  // returned until as the next since without missing a change stored between the two reads.
  ReadTransaction tx(*d);
  if (tx.status() != SQLITE_OK) return SqlStatus(tx.status());
  CairnTime last;
  if (CairnStatus status = ReadMeta(*d, nullptr, nullptr, nullptr, &last)) return status;
  // With the last change at 1000, a since of 1001 gives this error, while 1000 goes on and yields
  // an empty table, because the query asks for times strictly later.
  if (CairnTimeCompare(since, &last) > 0) return CAIRN_ERR_NO_MODIFIED_NOTES;
  CairnMemHandle ids;
  if (CairnStatus status = CairnIdTableCreate(&ids)) return status;
  sqlite3_stmt* st = d->modified_notes.get();
  ResetOnExit reset(st);
  sqlite3_bind_int64(st, 1, Pack(since->w));
  // A stub keeps the class of the note it replaced, so the mask selects deletions as well.
  sqlite3_bind_int(st, 2, class_mask);
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    auto id = static_cast<CairnNoteId>(sqlite3_column_int64(st, 0));
    // The mark tells the caller that the note is gone, and the id table's order puts such ids
    // after the live ones.
    if (sqlite3_column_int(st, 1)) id |= CAIRN_NOTE_ID_DELETED;
    CairnIdTableInsert(ids, id, nullptr);
  }
  if (rc != SQLITE_DONE) {
    // The half-filled table is freed, leaving the caller with a zero handle and an unwritten
    // until.
    CairnIdTableFree(ids);
    return SqlStatus(rc);
  }
  if (until) *until = last;
  *table = ids;
  return CAIRN_NOERROR;
}

CairnStatus STODbGetNoteInfo(CairnDbHandle db, CairnNoteId id, CairnOriginatorId* oid, CairnTime* modified,
                             uint16_t* note_class) {
  Database* d = GetDb(db);
  if (!d) return CAIRN_ERR_BAD_HANDLE;
  std::lock_guard<std::mutex> guard(d->mutex);
  sqlite3_stmt* st = d->note_info.get();
  ResetOnExit reset(st);
  // Ids from the modified-note table may carry the deleted mark, which the stored id does not
  // have. The query does not look at the deleted column, so a stub's details are returned too.
  sqlite3_bind_int64(st, 1, id & ~CAIRN_NOTE_ID_DELETED);
  int rc = sqlite3_step(st);
  if (rc == SQLITE_DONE) return CAIRN_ERR_NOTE_NOT_FOUND;
  if (rc != SQLITE_ROW) return SqlStatus(rc);
  if (oid) {
    oid->unid.file.w[0] = static_cast<uint32_t>(sqlite3_column_int64(st, 0));
    oid->unid.file.w[1] = static_cast<uint32_t>(sqlite3_column_int64(st, 1));
    oid->unid.note.w[0] = static_cast<uint32_t>(sqlite3_column_int64(st, 2));
    oid->unid.note.w[1] = static_cast<uint32_t>(sqlite3_column_int64(st, 3));
    oid->sequence = static_cast<uint32_t>(sqlite3_column_int64(st, 4));
    Unpack(sqlite3_column_int64(st, 5), oid->sequence_time.w);
  }
  if (modified) Unpack(sqlite3_column_int64(st, 6), modified->w);
  if (note_class) *note_class = static_cast<uint16_t>(sqlite3_column_int(st, 7));
  return CAIRN_NOERROR;
}

CairnStatus STODbItemDefTable(CairnDbHandle db, CairnMemHandle* table) {
  Database* d = GetDb(db);
  if (!d) return CAIRN_ERR_BAD_HANDLE;
  if (!table) return CAIRN_ERR_BAD_ARGUMENT;
  *table = 0;
  // The rows are copied out first so that the mutex is not held while the table is allocated and
  // built.
  std::vector<std::pair<std::string, uint16_t>> defs;
  {
    std::lock_guard<std::mutex> guard(d->mutex);
    sqlite3_stmt* st = nullptr;
    int rc =
        sqlite3_prepare_v2(d->db, "SELECT name, type FROM item_defs ORDER BY position", -1, &st, nullptr);
    while (rc == SQLITE_OK && (rc = sqlite3_step(st)) == SQLITE_ROW) {
      defs.emplace_back(std::string(reinterpret_cast<const char*>(sqlite3_column_blob(st, 0)),
                                    static_cast<size_t>(sqlite3_column_bytes(st, 0))),
                        static_cast<uint16_t>(sqlite3_column_int(st, 1)));
      // Put back to SQLITE_OK so that the loop condition steps again. The loop ends on SQLITE_DONE
      // or on an error.
      rc = SQLITE_OK;
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE && rc != SQLITE_OK) return SqlStatus(rc);
  }
  // The count in the table has 16 bits, so definitions past 65535 are left out.
  if (defs.size() > 0xFFFF) defs.resize(0xFFFF);
  // The table has a 4-byte head, 8 bytes per definition, then the names, each with a null. For
  // "Subject" and "Body" the names start at 4 + 2 * 8 = 20, the second at 28, and the size is 33.
  // The size must match what the loop below writes.
  size_t size = 4 + defs.size() * 8;
  for (const auto& def : defs) size += def.first.size() + 1;
  if (size > CAIRN_MEM_MAX_SIZE) return CAIRN_ERR_MEMORY;
  if (CairnStatus status = CairnMemAlloc(0, static_cast<uint32_t>(size), table)) return status;
  auto* p = static_cast<uint8_t*>(CairnMemLock(*table));
  // Values are stored byte by byte, low byte first, so the layout does not depend on the machine's
  // byte order or alignment. CairnItemDefCount and CairnItemDefEntry read it the same way.
  auto put16 = [](uint8_t* at, uint16_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
  };
  put16(p, static_cast<uint16_t>(defs.size()));
  put16(p + 2, 0);
  uint32_t names = static_cast<uint32_t>(4 + defs.size() * 8);
  for (size_t i = 0; i < defs.size(); ++i) {
    uint8_t* e = p + 4 + i * 8;
    put16(e, defs[i].second);
    put16(e + 2, static_cast<uint16_t>(defs[i].first.size()));
    // The offset counts from the start of the table, so it stays right wherever the block lies in
    // memory.
    for (int k = 0; k < 4; ++k) e[4 + k] = static_cast<uint8_t>(names >> (8 * k));
    std::memcpy(p + names, defs[i].first.data(), defs[i].first.size());
    p[names + defs[i].first.size()] = 0;
    names += static_cast<uint32_t>(defs[i].first.size() + 1);
  }
  // The table now belongs to the caller, who frees it with CairnMemFree, as ItemDefsByName does.
  CairnMemUnlock(*table);
  return CAIRN_NOERROR;
}

namespace cairn {

// Maps folded item names to their positions in the definition table and caches the map on the
// database. Storing a note with new names does not refresh the cache, so a caller that needs them
// passes reload. A map already handed out stays valid after a reload, because its holders share
// ownership of it.
std::shared_ptr<const ItemDefPositions> ItemDefsByName(CairnDbHandle db, bool reload) {
  Database* d = GetDb(db);
  if (!d) return nullptr;
  if (!reload) {
    // The guard ends with this block because STODbItemDefTable locks the same mutex, and locking a
    // std::mutex twice in one thread would deadlock.
    std::lock_guard<std::mutex> guard(d->mutex);
    if (d->def_positions) return d->def_positions;
  }
  CairnMemHandle defs = 0;
  if (STODbItemDefTable(db, &defs)) return nullptr;
  auto positions = std::make_shared<ItemDefPositions>();
  const void* table = CairnMemLock(defs);
  const uint16_t count = CairnItemDefCount(table);
  for (uint16_t i = 0; i < count; ++i) {
    const char* name;
    uint16_t len;
    if (CairnItemDefEntry(table, i, nullptr, &name, &len) == 0) positions->emplace(Lower({name, len}), i);
  }
  CairnMemUnlock(defs);
  CairnMemFree(defs);
  // Two threads may both build a map; the later one stays cached, and each still returns a
  // complete map.
  std::lock_guard<std::mutex> guard(d->mutex);
  d->def_positions = positions;
  return positions;
}

}  // namespace cairn

uint16_t CairnItemDefCount(const void* table) {
  if (!table) return 0;
  const auto* p = static_cast<const uint8_t*>(table);
  // The low byte comes first: 2C 01 reads as 0x012C, or 300.
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

CairnStatus CairnItemDefEntry(const void* table, uint16_t position, uint16_t* type, const char** name,
                              uint16_t* name_len) {
  if (!table || position >= CairnItemDefCount(table)) return CAIRN_ERR_BAD_ARGUMENT;
  const auto* e = static_cast<const uint8_t*>(table) + 4 + position * 8;
  if (type) *type = static_cast<uint16_t>(e[0] | e[1] << 8);
  if (name_len) *name_len = static_cast<uint16_t>(e[2] | e[3] << 8);
  // Each byte is widened to unsigned before the shift, since a high byte of 0x80 or more shifted
  // as an int would run into the sign bit.
  uint32_t offset = uint32_t{e[4]} | uint32_t{e[5]} << 8 | uint32_t{e[6]} << 16 | uint32_t{e[7]} << 24;
  // The name points into the table itself, so it can be used just as long as the caller keeps the
  // table locked.
  if (name) *name = reinterpret_cast<const char*>(table) + offset;
  return CAIRN_NOERROR;
}

namespace {

// Item names compare with ASCII letters folded, as Lower folds them, without
// making a copy of either name.
bool SameNameIgnoringCase(const char* a, const char* b, uint16_t length) {
  // Both names must have this length; CairnItemDefLookup compares lengths before it calls.
  for (uint16_t i = 0; i < length; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// Returns 1 when found and 0 otherwise, leaving type and position unwritten in that case. It scans
// from the start, so for many names ItemDefsByName's map does less work.
int CairnItemDefLookup(const void* table, const char* name, uint16_t name_len, uint16_t* type,
                       uint16_t* position) {
  if (!table || !name) return 0;
  uint16_t count = CairnItemDefCount(table);
  for (uint16_t i = 0; i < count; ++i) {
    const char* n;
    uint16_t len, t;
    CairnItemDefEntry(table, i, &t, &n, &len);
    if (len == name_len && SameNameIgnoringCase(n, name, len)) {
      if (type) *type = t;
      if (position) *position = i;
      return 1;
    }
  }
  return 0;
}

int CairnItemNameIsValid(const char* name, uint16_t name_len) {
  if (!name || name_len == 0 || name_len > CAIRN_MAX_ITEM_NAME) return 0;
  for (uint16_t i = 0; i < name_len; ++i) {
    // As an unsigned value a byte of 0x80 or more passes, where a signed char would be negative
    // and fail the test below. Values under 0x21 are the control characters and the space.
    auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x21 || c == '"') return 0;
  }
  return 1;
}

// Notes.

CairnStatus STONoteCreate(CairnDbHandle db, CairnNoteHandle* note) {
  if (!note) return CAIRN_ERR_BAD_ARGUMENT;
  *note = 0;
  if (!GetDb(db)) return CAIRN_ERR_BAD_HANDLE;
  // Nothing is stored yet: the note exists in memory until STONoteUpdate gives it an id and a
  // UNID.
  auto n = std::make_unique<Note>();
  n->db = db;
  *note = cairn::Notes().Add(std::move(n));
  return *note ? CAIRN_NOERROR : CAIRN_ERR_MEMORY;
}

CairnStatus STONoteOpen(CairnDbHandle db, CairnNoteId id, uint16_t /*flags*/, CairnNoteHandle* note) {
  if (!note) return CAIRN_ERR_BAD_ARGUMENT;
  *note = 0;
  Database* d = GetDb(db);
  if (!d) return CAIRN_ERR_BAD_HANDLE;
  // An id with the deleted mark is refused without a read. A plain id whose row is a stub gets the
  // same status further down.
  if (id & CAIRN_NOTE_ID_DELETED) return CAIRN_ERR_NOTE_DELETED;
  auto n = std::make_unique<Note>();
  n->db = db;
  n->id = id;
  {
    std::lock_guard<std::mutex> guard(d->mutex);
    // The note's row and its items are read in one transaction, so an update by another process
    // cannot mix an old row with new items.
    ReadTransaction tx(*d);
    if (tx.status() != SQLITE_OK) return SqlStatus(tx.status());
    {
      sqlite3_stmt* st = d->load_note.get();
      ResetOnExit reset(st);
      sqlite3_bind_int64(st, 1, id);
      int rc = sqlite3_step(st);
      if (rc == SQLITE_DONE) return CAIRN_ERR_NOTE_NOT_FOUND;
      if (rc != SQLITE_ROW) return SqlStatus(rc);
      if (sqlite3_column_int(st, 10)) return CAIRN_ERR_NOTE_DELETED;
      n->unid.file.w[0] = static_cast<uint32_t>(sqlite3_column_int64(st, 0));
      n->unid.file.w[1] = static_cast<uint32_t>(sqlite3_column_int64(st, 1));
      n->unid.note.w[0] = static_cast<uint32_t>(sqlite3_column_int64(st, 2));
      n->unid.note.w[1] = static_cast<uint32_t>(sqlite3_column_int64(st, 3));
      n->note_class = static_cast<uint16_t>(sqlite3_column_int(st, 4));
      n->flags = static_cast<uint16_t>(sqlite3_column_int(st, 5));
      n->sequence = static_cast<uint32_t>(sqlite3_column_int64(st, 6));
      Unpack(sqlite3_column_int64(st, 7), n->sequence_time.w);
      Unpack(sqlite3_column_int64(st, 8), n->created.w);
      Unpack(sqlite3_column_int64(st, 9), n->modified.w);
    }
    sqlite3_stmt* st = d->load_items.get();
    ResetOnExit reset(st);
    sqlite3_bind_int64(st, 1, id);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      auto item = std::make_unique<cairn::Item>();
      item->name.assign(reinterpret_cast<const char*>(sqlite3_column_blob(st, 0)),
                        static_cast<size_t>(sqlite3_column_bytes(st, 0)));
      auto type = static_cast<uint16_t>(sqlite3_column_int(st, 1));
      item->flags = static_cast<uint16_t>(sqlite3_column_int(st, 2));
      const auto* value = static_cast<const uint8_t*>(sqlite3_column_blob(st, 3));
      size_t len = static_cast<size_t>(sqlite3_column_bytes(st, 3));
      // In memory a value starts with its type, low byte first, followed by the stored bytes. Type
      // 0x0500 with three bytes of data becomes 00 05 and then the data, five bytes in all.
      // STONoteUpdate skips those two bytes when it writes the value back.
      item->value.reserve(len + 2);
      item->value.push_back(static_cast<uint8_t>(type));
      item->value.push_back(static_cast<uint8_t>(type >> 8));
      // SQLite returns a null pointer for an empty blob, so the copy is made just when there are
      // bytes.
      if (len) item->value.insert(item->value.end(), value, value + len);
      if (type == CAIRN_TYPE_OBJECT) n->stored_objects = true;
      n->items.push_back(std::move(item));
    }
    // An error partway through drops the partly read note; no handle is given out for it.
    if (rc != SQLITE_DONE) return SqlStatus(rc);
  }
  *note = cairn::Notes().Add(std::move(n));
  return *note ? CAIRN_NOERROR : CAIRN_ERR_MEMORY;
}

// Replaces the stored note with the copy in memory. Everything up to the commit works on local
// values, so a failed update leaves the note's id, UNID, sequence and times as they were.
CairnStatus STONoteUpdate(CairnNoteHandle note, uint16_t /*flags*/) {
  Note* n = cairn::Notes().Get(note);
  if (!n) return CAIRN_ERR_BAD_HANDLE;
  Database* d = GetDb(n->db);
  if (!d) return CAIRN_ERR_BAD_HANDLE;
  std::lock_guard<std::mutex> guard(d->mutex);
  WriteTransaction tx(*d);
  if (tx.status() != SQLITE_OK) return SqlStatus(tx.status());
  int64_t when = 0;
  if (CairnStatus status = NextChangeTime(*d, &when)) return status;
  CairnNoteId id = n->id;
  CairnUnid unid = n->unid;
  uint32_t sequence = n->sequence + 1;
  int rc;
  if (id == 0) {
    {
      sqlite3_stmt* st = d->max_id.get();
      ResetOnExit reset(st);
      rc = sqlite3_step(st);
      if (rc != SQLITE_ROW) return SqlStatus(rc);
      // On an empty table max(id) is NULL, which reads as 0, so the first note gets id 4.
      int64_t max = sqlite3_column_int64(st, 0);
      // Ids must stay below the bit that marks deleted notes, or a live id would look like a
      // deleted one.
      if (max + kNoteIdStep >= static_cast<int64_t>(CAIRN_NOTE_ID_DELETED)) return CAIRN_ERR_STORAGE;
      // Rounds down to a multiple of 4 and adds a step: 12 gives 16, and 10 would give 12. Stub
      // rows count towards the maximum, so the id of a deleted note is not given out again.
      id = static_cast<CairnNoteId>(max - max % kNoteIdStep + kNoteIdStep);
    }
    CairnId8 file = d->file_id;
    // The note part is the creation time, unique in the database since
    // change times only grow, and in time order so that the UNID index
    // grows at its end.
    auto note_part = static_cast<uint64_t>(when);
    unid.file = file;
    unid.note.w[0] = static_cast<uint32_t>(note_part);
    unid.note.w[1] = static_cast<uint32_t>(note_part >> 32);
    sqlite3_stmt* st = d->insert_note.get();
    ResetOnExit reset(st);
    sqlite3_bind_int64(st, 1, id);
    sqlite3_bind_int64(st, 2, unid.file.w[0]);
    sqlite3_bind_int64(st, 3, unid.file.w[1]);
    sqlite3_bind_int64(st, 4, unid.note.w[0]);
    sqlite3_bind_int64(st, 5, unid.note.w[1]);
    sqlite3_bind_int(st, 6, n->note_class);
    sqlite3_bind_int(st, 7, n->flags);
    sqlite3_bind_int64(st, 8, sequence);
    // A new note has one time for its sequence, its creation and its last change.
    sqlite3_bind_int64(st, 9, when);
    sqlite3_bind_int64(st, 10, when);
    sqlite3_bind_int64(st, 11, when);
    rc = sqlite3_step(st);
    if (rc != SQLITE_DONE) return SqlStatus(rc);
  } else {
    {
      sqlite3_stmt* st = d->update_note.get();
      ResetOnExit reset(st);
      sqlite3_bind_int64(st, 1, id);
      sqlite3_bind_int(st, 2, n->note_class);
      sqlite3_bind_int(st, 3, n->flags);
      sqlite3_bind_int64(st, 4, sequence);
      sqlite3_bind_int64(st, 5, when);
      sqlite3_bind_int64(st, 6, when);
      sqlite3_bind_int(st, 7, 0);
      rc = sqlite3_step(st);
      if (rc != SQLITE_DONE) return SqlStatus(rc);
      // No row changed means the id is not in the file, and returning here rolls the transaction
      // back.
      if (sqlite3_changes(d->db) == 0) return CAIRN_ERR_NOTE_NOT_FOUND;
    }
    // The old items are all removed and the current ones inserted again from sequence 0, so
    // removed, changed and reordered items need no separate handling.
    sqlite3_stmt* st = d->delete_items.get();
    ResetOnExit reset(st);
    sqlite3_bind_int64(st, 1, id);
    rc = sqlite3_step(st);
    if (rc != SQLITE_DONE) return SqlStatus(rc);
  }
  // The id is passed separately because n->id is still 0 for a new note at this point.
  if (CairnStatus status = cairn::StoreObjects(*d, id, *n)) return status;
  std::vector<std::string> new_defs;
  int64_t seq = 0;
  for (const auto& item : n->items) {
    {
      sqlite3_stmt* st = d->insert_item.get();
      ResetOnExit reset(st);
      sqlite3_bind_int64(st, 1, id);
      sqlite3_bind_int64(st, 2, seq++);
      // SQLITE_STATIC tells SQLite not to copy the bytes. They belong to the item, which stays
      // unchanged until the statement has run.
      sqlite3_bind_text(st, 3, item->name.data(), static_cast<int>(item->name.size()), SQLITE_STATIC);
      sqlite3_bind_int(st, 4, item->type());
      sqlite3_bind_int(st, 5, item->flags);
      sqlite3_bind_blob(st, 6, item->value.data() + 2, static_cast<int>(item->value.size() - 2),
                        SQLITE_STATIC);
      rc = sqlite3_step(st);
      if (rc != SQLITE_DONE) return SqlStatus(rc);
    }
    std::string key = Lower(item->name);
    // Skips the insert for names known to be defined. A new name used twice in one note is
    // inserted twice, and INSERT OR IGNORE drops the second, so the first item's type stands.
    if (!d->known_defs.count(key)) {
      sqlite3_stmt* st = d->insert_def.get();
      ResetOnExit reset(st);
      sqlite3_bind_text(st, 1, item->name.data(), static_cast<int>(item->name.size()), SQLITE_STATIC);
      sqlite3_bind_int(st, 2, item->type());
      rc = sqlite3_step(st);
      if (rc != SQLITE_DONE) return SqlStatus(rc);
      new_defs.push_back(std::move(key));
    }
  }
  rc = tx.Commit();
  if (rc != SQLITE_OK) return SqlStatus(rc);
  // Names are added after the commit. Added earlier, a rolled-back update would leave a name
  // marked as known without its row, and later updates would not insert it.
  for (auto& key : new_defs) d->known_defs.insert(std::move(key));
  for (auto& item : n->items) {
    if (item->pending_file) n->stored_objects = true;
    // Pending files are let go after the commit, so a failed update still has them for another
    // try.
    item->pending_file.reset();
  }
  n->id = id;
  n->unid = unid;
  n->sequence = sequence;
  Unpack(when, n->sequence_time.w);
  Unpack(when, n->modified.w);
  // The creation time is set once, while it still holds the minimum constant; later updates keep
  // it.
  if (CairnTimeIsConstant(&n->created, CAIRN_TIME_MINIMUM)) Unpack(when, n->created.w);
  return CAIRN_NOERROR;
}

// Drops the copy in memory without writing it, so changes not stored by STONoteUpdate are lost.
CairnStatus STONoteClose(CairnNoteHandle note) {
  return cairn::Notes().Remove(note) ? CAIRN_NOERROR : CAIRN_ERR_BAD_HANDLE;
}

// Turns the note's row into a stub: its items go, while its id, UNID and class stay.
CairnStatus STONoteDelete(CairnDbHandle db, CairnNoteId id, uint16_t /*flags*/) {
  Database* d = GetDb(db);
  if (!d) return CAIRN_ERR_BAD_HANDLE;
  id &= ~CAIRN_NOTE_ID_DELETED;
  std::lock_guard<std::mutex> guard(d->mutex);
  // The write lock is taken before the row is read, so no other process can change the sequence
  // between the read and the update.
  WriteTransaction tx(*d);
  if (tx.status() != SQLITE_OK) return SqlStatus(tx.status());
  uint32_t sequence;
  {
    sqlite3_stmt* st = d->load_note.get();
    ResetOnExit reset(st);
    sqlite3_bind_int64(st, 1, id);
    int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) return CAIRN_ERR_NOTE_NOT_FOUND;
    if (rc != SQLITE_ROW) return SqlStatus(rc);
    if (sqlite3_column_int(st, 10)) return CAIRN_ERR_NOTE_DELETED;
    // Deletion counts as a change of its own: a note at sequence 3 leaves a stub at 4.
    sequence = static_cast<uint32_t>(sqlite3_column_int64(st, 6)) + 1;
  }
  int64_t when = 0;
  if (CairnStatus status = NextChangeTime(*d, &when)) return status;
  int rc;
  {
    sqlite3_stmt* st = d->delete_items.get();
    ResetOnExit reset(st);
    sqlite3_bind_int64(st, 1, id);
    rc = sqlite3_step(st);
    if (rc != SQLITE_DONE) return SqlStatus(rc);
  }
  {
    // An empty note stands in for the deleted one. It has no items that use an object, and
    // stored_objects is set because the real note was not loaded and may have some.
    Note none;
    none.stored_objects = true;
    if (CairnStatus status = cairn::StoreObjects(*d, id, none)) return status;
  }
  {
    sqlite3_stmt* st = nullptr;
    // Sequence time and modified time both take the new change time, which is how the deletion
    // turns up in the next modified-note table.
    rc = sqlite3_prepare_v2(
        d->db, "UPDATE notes SET seq = ?2, seq_time = ?3, modified = ?3, deleted = 1 WHERE id = ?1", -1, &st,
        nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_bind_int64(st, 1, id);
      sqlite3_bind_int64(st, 2, sequence);
      sqlite3_bind_int64(st, 3, when);
      rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(d->db);
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_OK) return SqlStatus(rc);
  }
  return SqlStatus(tx.Commit());
}

// The caller's buffer must fit the value that "what" selects, since no size is passed. Copying
// bytes means the buffer needs no particular alignment.
CairnStatus STONoteGetInfo(CairnNoteHandle note, uint16_t what, void* out) {
  Note* n = cairn::Notes().Get(note);
  if (!n) return CAIRN_ERR_BAD_HANDLE;
  if (!out) return CAIRN_ERR_BAD_ARGUMENT;
  switch (what) {
    case CAIRN_NOTE_DB:
      std::memcpy(out, &n->db, sizeof n->db);
      break;
    case CAIRN_NOTE_ID:
      std::memcpy(out, &n->id, sizeof n->id);
      break;
    case CAIRN_NOTE_OID: {
      CairnOriginatorId oid{n->unid, n->sequence, n->sequence_time};
      std::memcpy(out, &oid, sizeof oid);
      break;
    }
    case CAIRN_NOTE_CLASS:
      std::memcpy(out, &n->note_class, sizeof n->note_class);
      break;
    case CAIRN_NOTE_MODIFIED:
      std::memcpy(out, &n->modified, sizeof n->modified);
      break;
    case CAIRN_NOTE_CREATED:
      std::memcpy(out, &n->created, sizeof n->created);
      break;
    case CAIRN_NOTE_FLAGS:
      std::memcpy(out, &n->flags, sizeof n->flags);
      break;
    default:
      return CAIRN_ERR_BAD_ARGUMENT;
  }
  return CAIRN_NOERROR;
}

CairnStatus STONoteSetInfo(CairnNoteHandle note, uint16_t what, const void* value) {
  Note* n = cairn::Notes().Get(note);
  if (!n) return CAIRN_ERR_BAD_HANDLE;
  // The class is the one value that can be set. It changes the copy in memory and reaches the file
  // with the next STONoteUpdate.
  if (!value || what != CAIRN_NOTE_CLASS) return CAIRN_ERR_BAD_ARGUMENT;
  uint16_t note_class;
  std::memcpy(&note_class, value, sizeof note_class);
  // At least one class bit is required and none outside the known ones. A class of 0 would match
  // no mask in the modified-note query.
  if (note_class == 0 || (note_class & ~CAIRN_NOTE_CLASS_ALL)) return CAIRN_ERR_BAD_ARGUMENT;
  n->note_class = note_class;
  return CAIRN_NOERROR;
}

CairnStatus STODbGetNoteInfoByUNID(CairnDbHandle db, const CairnUnid* unid, CairnNoteId* id,
                                   CairnOriginatorId* oid, CairnTime* modified, uint16_t* note_class) {
  Database* d = GetDb(db);
  if (!d) return CAIRN_ERR_BAD_HANDLE;
  if (!unid) return CAIRN_ERR_BAD_ARGUMENT;
  CairnNoteId found;
  {
    std::lock_guard<std::mutex> guard(d->mutex);
    // The unique index covers all four parts of the UNID, so at most one row can match. Stubs are
    // found as well.
    sqlite3_stmt* st = d->note_by_unid.get();
    ResetOnExit reset(st);
    sqlite3_bind_int64(st, 1, unid->note.w[0]);
    sqlite3_bind_int64(st, 2, unid->note.w[1]);
    sqlite3_bind_int64(st, 3, unid->file.w[0]);
    sqlite3_bind_int64(st, 4, unid->file.w[1]);
    int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) return CAIRN_ERR_NOTE_NOT_FOUND;
    if (rc != SQLITE_ROW) return SqlStatus(rc);
    found = static_cast<CairnNoteId>(sqlite3_column_int64(st, 0));
  }
  if (id) *id = found;
  // The mutex was released with the block above, because STODbGetNoteInfo takes it again itself.
  return STODbGetNoteInfo(db, found, oid, modified, note_class);
}

CairnStatus STONoteOpenByUNID(CairnDbHandle db, const CairnUnid* unid, uint16_t flags,
                              CairnNoteHandle* note) {
  if (!note) return CAIRN_ERR_BAD_ARGUMENT;
  *note = 0;
  CairnNoteId id;
  if (CairnStatus status = STODbGetNoteInfoByUNID(db, unid, &id, nullptr, nullptr, nullptr)) return status;
  // The lookup also finds stubs, so a deleted note is reported from here as CAIRN_ERR_NOTE_DELETED
  // and not as missing.
  return STONoteOpen(db, id, flags, note);
}
