/*
 * Finds, writes and scans notes directly in a database's SQLite tables. Each public call resolves
 * its handle to a Database, then holds that database's mutex until it returns, since the
 * connection is shared. The replica write looks the UNID up, inserts or updates the note row,
 * stores its objects and items, and commits it all as one transaction; the note handle's identity
 * and times are brought up to date only after that. The scan walks notes and items with two
 * cursors in the same order and hands each note to a callback.
 */
#include "platform/cairn/cairn_replica_notes.h"

#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/cairn/cairn_status.h"
#include "platform/cairn/cairn_time.h"
#include "platform/cairn/note_store.h"

namespace {

using cairn::Database;
using cairn::Note;

using cairn::Pack;
using cairn::SqlStatus;
using cairn::Unpack;

// A statement prepared for one call and finalized with it.
class Query {
 public:
  // A failed prepare leaves st_ null, which sqlite3_finalize accepts, so the destructor needs no
  // check. Callers test status() before they bind.
  Query(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &st_, nullptr); }
  ~Query() { sqlite3_finalize(st_); }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;
  int status() const { return rc_; }
  sqlite3_stmt* get() const { return st_; }

 private:
  sqlite3_stmt* st_ = nullptr;
  int rc_;
};

// An explicit transaction, rolled back unless committed; a savepoint when
// the connection is already in one (a batch of the handle).
class Transaction {
 public:
  // Autocommit is off exactly when a transaction is already open, and SQLite refuses a second
  // BEGIN; a savepoint then lets this call be undone without touching the earlier work. IMMEDIATE
  // takes the write lock at once, so what is read before the write cannot be changed by another
  // connection in between.
  Transaction(sqlite3* db, bool write) : db_(db), nested_(!sqlite3_get_autocommit(db)) {
    rc_ = sqlite3_exec(db,
                       nested_ ? "SAVEPOINT cairn_replica"
                       : write ? "BEGIN IMMEDIATE"
                               : "BEGIN",
                       nullptr, nullptr, nullptr);
  }
  ~Transaction() {
    if (rc_ == SQLITE_OK && !done_) Undo();
  }
  int status() const { return rc_; }
  int Commit() {
    // Set before the attempt, because a failed commit is undone right here and the destructor must
    // not roll back a second time.
    done_ = true;
    int rc = sqlite3_exec(db_, nested_ ? "RELEASE cairn_replica" : "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) Undo();
    return rc;
  }

 private:
  void Undo() {
    // ROLLBACK TO undoes the changes but leaves the savepoint open, so the RELEASE is needed to
    // remove it.
    sqlite3_exec(db_, nested_ ? "ROLLBACK TO cairn_replica; RELEASE cairn_replica" : "ROLLBACK", nullptr,
                 nullptr, nullptr);
  }

  sqlite3* db_;
  bool nested_;
  int rc_;
  bool done_ = false;
};

// Finds a note id by UNID; 0 when none. Under the caller's transaction.
int FindByUnid(sqlite3* db, const CairnUnid& unid, int64_t* id, int* deleted) {
  Query q(db,
          "SELECT id, deleted FROM notes WHERE unid_note0 = ?1 AND unid_note1 = ?2 AND unid_file0 = ?3 AND "
          "unid_file1 = ?4");
  if (q.status() != SQLITE_OK) return q.status();
  sqlite3_bind_int64(q.get(), 1, unid.note.w[0]);
  sqlite3_bind_int64(q.get(), 2, unid.note.w[1]);
  sqlite3_bind_int64(q.get(), 3, unid.file.w[0]);
  sqlite3_bind_int64(q.get(), 4, unid.file.w[1]);
  int rc = sqlite3_step(q.get());
  *id = 0;
  // No row is a success with *id at 0, so callers test the id as well as the status; *deleted is
  // written only when a row is found.
  if (rc == SQLITE_ROW) {
    *id = sqlite3_column_int64(q.get(), 0);
    if (deleted) *deleted = sqlite3_column_int(q.get(), 1);
    return SQLITE_OK;
  }
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// The time of a change: now, but always after the last change (the latest
// modified time of any note).
int NextChangeTime(sqlite3* db, int64_t* when) {
  Query q(db, "SELECT max(modified) FROM notes");
  if (q.status() != SQLITE_OK) return q.status();
  int rc = sqlite3_step(q.get());
  if (rc != SQLITE_ROW) return rc;
  // On an empty table max() still yields one row, holding NULL, which reads as 0.
  int64_t last = sqlite3_column_int64(q.get(), 0);
  CairnTime now;
  CairnTimeNow(&now);
  int64_t t = Pack(now.w);
  // Packed times are compared as unsigned values. If the last change is 1000 and the clock gives
  // 990 or 1000, the result is 1001, so a clock set back or two writes in one tick still give a
  // later time.
  if (static_cast<uint64_t>(t) <= static_cast<uint64_t>(last)) t = last + 1;
  *when = t;
  return SQLITE_OK;
}

}  // namespace

CairnStatus STONoteLocateByUnid(CairnDbHandle db, const CairnUnid* unid, CairnNoteId* id, int* deleted) {
  if (!unid || !id) return CAIRN_ERR_BAD_ARGUMENT;
  *id = 0;
  Database* d = cairn::Databases().Get(db);
  if (!d) return CAIRN_ERR_BAD_HANDLE;
  std::lock_guard<std::mutex> guard(d->mutex);
  int64_t found = 0;
  int is_deleted = 0;
  int rc = FindByUnid(d->db, *unid, &found, &is_deleted);
  if (rc != SQLITE_OK) return SqlStatus(rc);
  if (!found) return CAIRN_ERR_NOTE_NOT_FOUND;
  *id = static_cast<CairnNoteId>(found);
  if (deleted) *deleted = is_deleted;
  return CAIRN_NOERROR;
}

CairnStatus STONoteStoreReplica(CairnNoteHandle note, const CairnOriginatorId* oid, int deleted) {
  if (!oid) return CAIRN_ERR_BAD_ARGUMENT;
  Note* n = cairn::Notes().Get(note);
  if (!n) return CAIRN_ERR_BAD_HANDLE;
  Database* d = cairn::Databases().Get(n->db);
  if (!d) return CAIRN_ERR_BAD_HANDLE;
  std::lock_guard<std::mutex> guard(d->mutex);
  // Every early return below leaves through this object's destructor, which rolls back, so no
  // half-written note remains.
  Transaction tx(d->db, true);
  if (tx.status() != SQLITE_OK) return SqlStatus(tx.status());
  int64_t id = 0;
  int rc = FindByUnid(d->db, oid->unid, &id, nullptr);
  if (rc != SQLITE_OK) return SqlStatus(rc);
  int64_t when = 0;
  rc = NextChangeTime(d->db, &when);
  if (rc != SQLITE_OK) return SqlStatus(rc);
  if (id == 0) {
    Query max(d->db, "SELECT max(id) FROM notes");
    if (max.status() != SQLITE_OK || sqlite3_step(max.get()) != SQLITE_ROW) return CAIRN_ERR_STORAGE;
    int64_t top = sqlite3_column_int64(max.get(), 0);
    // Rounds down to a multiple of 4 and goes on to the next: 10 gives 12, 12 gives 16, and an
    // empty table gives 4. Stubs keep their rows and so count in the maximum, which keeps their
    // ids from being given out again.
    id = top - top % 4 + 4;
    if (id >= static_cast<int64_t>(CAIRN_NOTE_ID_DELETED)) return CAIRN_ERR_STORAGE;
    Query ins(
        d->db,
        "INSERT INTO notes(id, unid_file0, unid_file1, unid_note0, unid_note1, class, flags, seq, seq_time, "
        "created, modified, deleted) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
    if (ins.status() != SQLITE_OK) return SqlStatus(ins.status());
    sqlite3_stmt* st = ins.get();
    sqlite3_bind_int64(st, 1, id);
    sqlite3_bind_int64(st, 2, oid->unid.file.w[0]);
    sqlite3_bind_int64(st, 3, oid->unid.file.w[1]);
    sqlite3_bind_int64(st, 4, oid->unid.note.w[0]);
    sqlite3_bind_int64(st, 5, oid->unid.note.w[1]);
    sqlite3_bind_int(st, 6, n->note_class);
    sqlite3_bind_int(st, 7, n->flags);
    sqlite3_bind_int64(st, 8, oid->sequence);
    sqlite3_bind_int64(st, 9, Pack(oid->sequence_time.w));
    // A note without a creation time takes the originator's sequence time instead. Only the insert
    // writes this column; an update keeps the stored creation time.
    bool no_created = CairnTimeIsConstant(&n->created, CAIRN_TIME_MINIMUM);
    sqlite3_bind_int64(st, 10, no_created ? Pack(oid->sequence_time.w) : Pack(n->created.w));
    sqlite3_bind_int64(st, 11, when);
    sqlite3_bind_int(st, 12, deleted ? 1 : 0);
    if ((rc = sqlite3_step(st)) != SQLITE_DONE) return SqlStatus(rc);
  } else {
    Query upd(d->db,
              "UPDATE notes SET class = ?2, flags = ?3, seq = ?4, seq_time = ?5, modified = ?6, deleted = ?7 "
              "WHERE id = ?1");
    if (upd.status() != SQLITE_OK) return SqlStatus(upd.status());
    sqlite3_stmt* st = upd.get();
    sqlite3_bind_int64(st, 1, id);
    sqlite3_bind_int(st, 2, n->note_class);
    sqlite3_bind_int(st, 3, n->flags);
    sqlite3_bind_int64(st, 4, oid->sequence);
    sqlite3_bind_int64(st, 5, Pack(oid->sequence_time.w));
    sqlite3_bind_int64(st, 6, when);
    sqlite3_bind_int(st, 7, deleted ? 1 : 0);
    if ((rc = sqlite3_step(st)) != SQLITE_DONE) return SqlStatus(rc);
    // The old items must go first: the new ones are numbered from 0 again and would otherwise mix
    // with those of the earlier copy.
    Query del(d->db, "DELETE FROM items WHERE note = ?1");
    sqlite3_bind_int64(del.get(), 1, id);
    if ((rc = sqlite3_step(del.get())) != SQLITE_DONE) return SqlStatus(rc);
    n->stored_objects = true;  // files of the earlier copy go unless still named
  }
  if (deleted) {
    // A stub carries no items, so the object store is given an empty note in place of the open
    // one. Either way it runs inside the transaction, after the id is settled.
    Note none;
    none.stored_objects = true;
    if (CairnStatus st = cairn::StoreObjects(*d, static_cast<CairnNoteId>(id), none)) return st;
  } else if (CairnStatus st = cairn::StoreObjects(*d, static_cast<CairnNoteId>(id), *n)) {
    return st;
  }
  std::vector<std::string> new_defs;
  if (!deleted) {
    // Both statements are prepared once and reset after each step, and this block finalizes them
    // before the commit.
    Query item(d->db,
               "INSERT INTO items(note, seq, name, type, flags, value) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    Query def(d->db, "INSERT OR IGNORE INTO item_defs(name, type) VALUES (?1, ?2)");
    if (item.status() != SQLITE_OK || def.status() != SQLITE_OK) return CAIRN_ERR_STORAGE;
    int64_t seq = 0;
    for (const auto& it : n->items) {
      sqlite3_stmt* st = item.get();
      sqlite3_bind_int64(st, 1, id);
      sqlite3_bind_int64(st, 2, seq++);
      sqlite3_bind_text(st, 3, it->name.data(), static_cast<int>(it->name.size()), SQLITE_STATIC);
      sqlite3_bind_int(st, 4, it->type());
      sqlite3_bind_int(st, 5, it->flags);
      // The first two bytes of a value are its type word, which has its own column, so only the
      // rest is stored; STODbScanNotes hands values out in that same form. The static binding is
      // enough because the item outlives the step.
      sqlite3_bind_blob(st, 6, it->value.data() + 2, static_cast<int>(it->value.size() - 2), SQLITE_STATIC);
      rc = sqlite3_step(st);
      sqlite3_reset(st);
      if (rc != SQLITE_DONE) return SqlStatus(rc);
      std::string key = it->name;
      // Lowers ASCII letters only, so "Subject" and "SUBJECT" share the key "subject"; the row
      // itself keeps the name as written.
      for (char& c : key) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
      if (!d->known_defs.count(key)) {
        sqlite3_stmt* ds = def.get();
        sqlite3_bind_text(ds, 1, it->name.data(), static_cast<int>(it->name.size()), SQLITE_STATIC);
        sqlite3_bind_int(ds, 2, it->type());
        rc = sqlite3_step(ds);
        sqlite3_reset(ds);
        if (rc != SQLITE_DONE) return SqlStatus(rc);
        // Held back until the commit succeeds. Entered now, a rollback would remove the row while
        // known_defs still listed it, and later notes would skip the insert.
        new_defs.push_back(std::move(key));
      }
    }
  }
  rc = tx.Commit();
  if (rc != SQLITE_OK) return SqlStatus(rc);
  for (auto& key : new_defs) d->known_defs.insert(std::move(key));
  // The pending files are let go only after the commit, so an earlier error return does not drop
  // them here.
  for (auto& item : n->items) {
    if (item->pending_file) n->stored_objects = true;
    item->pending_file.reset();
  }
  n->id = static_cast<CairnNoteId>(id);
  n->unid = oid->unid;
  n->sequence = oid->sequence;
  n->sequence_time = oid->sequence_time;
  Unpack(when, n->modified.w);
  return CAIRN_NOERROR;
}

CairnStatus STODbScanNotes(CairnDbHandle db, uint16_t class_mask, int with_stubs, int with_items,
                           CairnScanCallback callback, void* context) {
  if (!callback) return CAIRN_ERR_BAD_ARGUMENT;
  Database* d = cairn::Databases().Get(db);
  if (!d) return CAIRN_ERR_BAD_HANDLE;
  std::lock_guard<std::mutex> guard(d->mutex);
  Transaction tx(d->db, false);
  if (tx.status() != SQLITE_OK) return SqlStatus(tx.status());
  Query notes(
      d->db,
      "SELECT id, unid_file0, unid_file1, unid_note0, unid_note1, class, seq, seq_time, created, modified, "
      "deleted FROM notes WHERE (class & ?1) != 0 ORDER BY id");
  Query items(d->db,
              "SELECT i.note, i.name, i.type, i.flags, i.value FROM items i JOIN notes n ON n.id = i.note "
              "WHERE (n.class & ?1) != 0 ORDER BY i.note, i.seq");
  if (notes.status() != SQLITE_OK || items.status() != SQLITE_OK) return CAIRN_ERR_STORAGE;
  sqlite3_bind_int(notes.get(), 1, class_mask);
  sqlite3_bind_int(items.get(), 1, class_mask);
  // The item cursor always stands on the next unread row, with item_rc telling whether there is
  // one. Without items it starts as done, so both item loops below are skipped.
  int item_rc = with_items ? sqlite3_step(items.get()) : SQLITE_DONE;
  std::vector<CairnScanItem> list;
  int rc;
  while ((rc = sqlite3_step(notes.get())) == SQLITE_ROW) {
    sqlite3_stmt* st = notes.get();
    CairnScanNote n{};
    n.id = static_cast<CairnNoteId>(sqlite3_column_int64(st, 0));
    n.oid.unid.file.w[0] = static_cast<uint32_t>(sqlite3_column_int64(st, 1));
    n.oid.unid.file.w[1] = static_cast<uint32_t>(sqlite3_column_int64(st, 2));
    n.oid.unid.note.w[0] = static_cast<uint32_t>(sqlite3_column_int64(st, 3));
    n.oid.unid.note.w[1] = static_cast<uint32_t>(sqlite3_column_int64(st, 4));
    n.note_class = static_cast<uint16_t>(sqlite3_column_int(st, 5));
    n.oid.sequence = static_cast<uint32_t>(sqlite3_column_int64(st, 6));
    Unpack(sqlite3_column_int64(st, 7), n.oid.sequence_time.w);
    Unpack(sqlite3_column_int64(st, 8), n.created.w);
    Unpack(sqlite3_column_int64(st, 9), n.modified.w);
    n.deleted = static_cast<uint16_t>(sqlite3_column_int(st, 10));
    list.clear();
    // Items come in note order; skip those of notes not asked for.
    while (item_rc == SQLITE_ROW && sqlite3_column_int64(items.get(), 0) < n.id)
      item_rc = sqlite3_step(items.get());
    // Each item's text and blob stay valid only until the next step, so the
    // note's items are copied before the callback.
    std::vector<std::string> names;
    std::vector<std::vector<uint8_t>> values;
    // This is a merge of two sorted streams: with notes 4 and 8 and item rows for 4, 4 and 8, note
    // 4 takes two rows and the cursor waits on the third for note 8.
    while (item_rc == SQLITE_ROW && sqlite3_column_int64(items.get(), 0) == n.id) {
      sqlite3_stmt* is = items.get();
      names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_blob(is, 1)),
                         static_cast<size_t>(sqlite3_column_bytes(is, 1)));
      const auto* v = static_cast<const uint8_t*>(sqlite3_column_blob(is, 4));
      values.emplace_back(v, v + sqlite3_column_bytes(is, 4));
      CairnScanItem item{};
      item.type = static_cast<uint16_t>(sqlite3_column_int(is, 2));
      item.flags = static_cast<uint16_t>(sqlite3_column_int(is, 3));
      list.push_back(item);
      item_rc = sqlite3_step(is);
    }
    if (n.deleted && !with_stubs) continue;
    // The pointers are set only once both vectors are full, because growing names can move short
    // strings together with their characters.
    for (size_t i = 0; i < list.size(); ++i) {
      list[i].name = names[i].data();
      list[i].name_len = static_cast<uint16_t>(names[i].size());
      list[i].value = values[i].data();
      list[i].value_len = static_cast<uint32_t>(values[i].size());
    }
    n.items = with_items ? list.data() : nullptr;
    n.item_count = with_items ? static_cast<uint32_t>(list.size()) : 0;
    // The callback runs with the mutex held and the read transaction open, so it must not call
    // anything that locks this database again; std::mutex is not recursive.
    if (callback(&n, context)) return CAIRN_ERR_CANCELLED;
  }
  if (rc != SQLITE_DONE) return SqlStatus(rc);
  // A failed item read ends the item loops but not the note loop, so it is reported only here,
  // after callbacks have run. Callers should keep what they gathered only when the status is
  // CAIRN_NOERROR.
  if (with_items && item_rc != SQLITE_DONE && item_rc != SQLITE_ROW) return SqlStatus(item_rc);
  return CAIRN_NOERROR;
}

CairnStatus STODbCompact(CairnDbHandle db) {
  Database* d = cairn::Databases().Get(db);
  if (!d) return CAIRN_ERR_BAD_HANDLE;
  std::lock_guard<std::mutex> guard(d->mutex);
  // The checkpoint moves the write-ahead log into the database file and cuts the log to zero
  // length, then VACUUM rebuilds the file. sqlite3_exec stops at the first statement that fails,
  // and VACUUM fails inside an open transaction.
  int rc = sqlite3_exec(d->db, "PRAGMA wal_checkpoint(TRUNCATE); VACUUM", nullptr, nullptr, nullptr);
  return SqlStatus(rc);
}
