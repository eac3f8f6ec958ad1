// Attachments: file objects of notes and the stored bytes of their files.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/cairn/cairn_composite.h"
#include "platform/cairn/cairn_db.h"
#include "platform/cairn/cairn_status.h"
#include "platform/cairn/note_store.h"
#include "platform/win/byte_io.h"

namespace {

using cairn::Item;
using cairn::Note;

// Keeps attachments as file-object items of an open note, each value being a header followed by
// the file name, while the file's bytes travel apart from it. Attaching parks the bytes in the
// item's pending_file; StoreObjects later writes them to the database, puts the new row id into
// the item's value and deletes those rows of the note that no item names any longer. Extracting
// takes the parked bytes if there are any and the stored row otherwise. Detaching only removes the
// item from the open note, so a stored row stays until StoreObjects next runs for that note.
constexpr uint32_t kObjectIdOffset = 2 + 4;  // after the type word, kind and name length

// The header of a file-object item, or false when the item is none.
bool FileObject(const Item& item, CairnFileObject* object) {
  if (item.type() != CAIRN_TYPE_OBJECT) return false;
  // The value starts with a two-byte type word, which is not part of the header.
  if (CairnStructConvert(CAIRN_STRUCT_FILE_OBJECT, item.value.data() + 2,
                         static_cast<uint32_t>(item.value.size() - 2), object)) {
    return false;
  }
  // `object` may already be filled when this gives false, so callers may use it only after true.
  return object->kind == CAIRN_OBJECT_FILE;
}

using cairn::SqlStatus;

// Null means either a bad note handle or an index past the items; callers look the handle up again
// to tell which. `note` is set only on success.
Item* ItemOf(CairnItemRef ref, Note** note) {
  Note* n = cairn::Notes().Get(ref.note);
  if (!n || ref.index >= n->items.size()) return nullptr;
  if (note) *note = n;
  return n->items[ref.index].get();
}

CairnStatus WriteFile(const char* path, const uint8_t* data, size_t size) {
  // The data goes to a temporary name beside the target and is renamed over it, so `path` never
  // shows a half-written file. The process id keeps two processes from sharing the name.
  std::string temp = std::string(path) + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Flushing brings late write errors into the stream's state before the test; a failed open
    // shows there too.
    out.flush();
    if (!out) {
      std::remove(temp.c_str());
      return CAIRN_ERR_FILE_IO;
    }
  }
  if (std::rename(temp.c_str(), path) != 0) {
    std::remove(temp.c_str());
    return CAIRN_ERR_FILE_IO;
  }
  return CAIRN_NOERROR;
}

}  // namespace

namespace cairn {

// Inserts the pending files first, collecting the ids still in use, then deletes the note's other
// rows. With rows 4 and 7 stored and only 7 named by an item, row 4 goes. A failure returns at
// once and undoes nothing here.
CairnStatus StoreObjects(Database& d, CairnNoteId id, Note& note) {
  std::set<int64_t> named;
  for (auto& item : note.items) {
    CairnFileObject object;
    if (!FileObject(*item, &object)) continue;
    if (item->pending_file) {
      sqlite3_stmt* st = d.insert_object.get();
      ResetOnExit reset(st);
      sqlite3_bind_int64(st, 1, id);
      // SQLITE_STATIC makes SQLite use the bytes in place, so pending_file must keep them alive
      // until the step is done.
      sqlite3_bind_blob(st, 2, item->pending_file->data(), static_cast<int>(item->pending_file->size()),
                        SQLITE_STATIC);
      int rc = sqlite3_step(st);
      if (rc != SQLITE_DONE) return SqlStatus(rc);
      // Must directly follow the insert, as another insert on this connection would replace the
      // value.
      int64_t object_id = sqlite3_last_insert_rowid(d.db);
      // The header has 32 bits for the id, so a larger one is refused instead of being cut.
      if (object_id <= 0 || object_id > UINT32_MAX) return CAIRN_ERR_STORAGE;
      kro::PutLe32(item->value.data() + kObjectIdOffset, static_cast<uint32_t>(object_id));
      // The local copy was converted before the id existed; without this the new row would look
      // unused and be deleted below.
      object.object_id = static_cast<uint32_t>(object_id);
    }
    named.insert(object.object_id);
  }
  if (!note.stored_objects && named.empty()) return CAIRN_NOERROR;
  // The ids are gathered first, so that no row is deleted while the query is still stepping over
  // the table.
  std::vector<int64_t> unused;
  {
    sqlite3_stmt* st = d.objects_of_note.get();
    ResetOnExit reset(st);
    sqlite3_bind_int64(st, 1, id);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      int64_t object_id = sqlite3_column_int64(st, 0);
      if (!named.count(object_id)) unused.push_back(object_id);
    }
    if (rc != SQLITE_DONE) return SqlStatus(rc);
  }
  for (int64_t object_id : unused) {
    sqlite3_stmt* st = d.delete_object.get();
    ResetOnExit reset(st);
    sqlite3_bind_int64(st, 1, object_id);
    int rc = sqlite3_step(st);
    if (rc != SQLITE_DONE) return SqlStatus(rc);
  }
  return CAIRN_NOERROR;
}

}  // namespace cairn

namespace {

// Appends the file object of `bytes` under `file_name`, dated `micros`
// (microseconds since 0001-01-01); the bytes are stored by the next update.
CairnStatus AttachBytes(Note& n, const char* item_name, std::shared_ptr<const std::vector<uint8_t>> bytes,
                        const char* file_name, uint16_t flags, uint64_t micros) {
  size_t name_len = std::strlen(file_name);
  if (name_len == 0 || name_len > CAIRN_MAX_ITEM_NAME || std::strchr(file_name, '/'))
    return CAIRN_ERR_BAD_ARGUMENT;
  if (!item_name) item_name = CAIRN_ATTACHMENT_ITEM;
  if (bytes->size() > CAIRN_MAX_ATTACHMENT) return CAIRN_ERR_BAD_ARGUMENT;
  // Fields not written below stay zero, among them the object id at offset 4. In the item's value
  // it sits at 6, behind the type word, where StoreObjects fills it in.
  std::vector<uint8_t> value(CAIRN_FILE_OBJECT_SIZE + name_len, 0);
  kro::PutLe16(value.data(), CAIRN_OBJECT_FILE);
  kro::PutLe16(value.data() + 2, static_cast<uint16_t>(name_len));
  kro::PutLe32(value.data() + 8, static_cast<uint32_t>(bytes->size()));
  kro::PutLe16(value.data() + 12, flags);
  // Both time stamps get the same value, each stored as 64 bits with the low half first.
  for (int at : {16, 24}) {
    kro::PutLe32(value.data() + at, static_cast<uint32_t>(micros));
    kro::PutLe32(value.data() + at + 4, static_cast<uint32_t>(micros >> 32));
  }
  std::memcpy(value.data() + CAIRN_FILE_OBJECT_SIZE, file_name, name_len);
  CairnStatus status =
      cairn::AppendItem(n, 0, item_name, static_cast<uint16_t>(std::strlen(item_name)), CAIRN_TYPE_OBJECT,
                        value.data(), static_cast<uint32_t>(value.size()));
  if (status) return status;
  // The appended item is the last one only if AppendItem succeeded; on a failure the bytes would
  // go to some other item.
  n.items.back()->pending_file = std::move(bytes);
  return CAIRN_NOERROR;
}

uint64_t Micros(const timespec& t) {
  // 62135596800 is the number of seconds from 0001-01-01 to 1970-01-01. A time of 1.5 s gives
  // 62135596801500000; what is left below a microsecond is dropped.
  return (static_cast<uint64_t>(t.tv_sec) + 62135596800ull) * 1000000ull +
         static_cast<uint64_t>(t.tv_nsec) / 1000;
}

}  // namespace

CairnStatus STONoteAttachFile(CairnNoteHandle note, const char* item_name, const char* path,
                              const char* file_name, uint16_t flags) {
  Note* n = cairn::Notes().Get(note);
  if (!n) return CAIRN_ERR_BAD_HANDLE;
  if (!path || !file_name) return CAIRN_ERR_BAD_ARGUMENT;
  struct stat st {};
  if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return CAIRN_ERR_NO_SUCH_FILE;
  // Checked before reading, so that a huge file is not loaded. AttachBytes checks the bytes really
  // read, as the file may have grown since.
  if (static_cast<uint64_t>(st.st_size) > CAIRN_MAX_ATTACHMENT) return CAIRN_ERR_BAD_ARGUMENT;
  std::ifstream in(path, std::ios::binary);
  if (!in) return CAIRN_ERR_NO_SUCH_FILE;
  auto bytes = std::make_shared<std::vector<uint8_t>>((std::istreambuf_iterator<char>(in)),
                                                      std::istreambuf_iterator<char>());
  // Created and modified: the file's change time.
  return AttachBytes(*n, item_name, std::move(bytes), file_name, flags, Micros(st.st_mtim));
}

CairnStatus STONoteAttachBytes(CairnNoteHandle note, const char* item_name, const void* data, uint32_t length,
                               const char* file_name, uint16_t flags) {
  Note* n = cairn::Notes().Get(note);
  if (!n) return CAIRN_ERR_BAD_HANDLE;
  // Null data is allowed with length 0 and makes an empty attachment.
  if ((!data && length) || !file_name) return CAIRN_ERR_BAD_ARGUMENT;
  if (length > CAIRN_MAX_ATTACHMENT) return CAIRN_ERR_BAD_ARGUMENT;
  const auto* begin = static_cast<const uint8_t*>(data);
  // A copy is taken, so the caller may free its buffer after the call.
  auto bytes = std::make_shared<std::vector<uint8_t>>(begin, begin + length);
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return AttachBytes(*n, item_name, std::move(bytes), file_name, flags, Micros(now));
}

CairnStatus STONoteExtractFile(CairnItemRef ref, const char* path) {
  if (!path || !*path) return CAIRN_ERR_BAD_ARGUMENT;
  Note* n = nullptr;
  Item* item = ItemOf(ref, &n);
  if (!item) return cairn::Notes().Get(ref.note) ? CAIRN_ERR_ITEM_NOT_FOUND : CAIRN_ERR_BAD_HANDLE;
  CairnFileObject object;
  if (!FileObject(*item, &object)) return CAIRN_ERR_WRONG_ITEM_TYPE;
  if (item->pending_file) return WriteFile(path, item->pending_file->data(), item->pending_file->size());
  cairn::Database* d = cairn::Databases().Get(n->db);
  if (!d) return CAIRN_ERR_BAD_HANDLE;
  std::vector<uint8_t> data;
  {
    // The lock covers only the query; the file is written after it is released.
    std::lock_guard<std::mutex> guard(d->mutex);
    sqlite3_stmt* st = nullptr;
    int rc =
        sqlite3_prepare_v2(d->db, "SELECT data FROM objects WHERE id = ?1 AND note = ?2", -1, &st, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_bind_int64(st, 1, object.object_id);
      // Matching the note as well means an id that belongs to another note finds no row.
      sqlite3_bind_int64(st, 2, n->id);
      rc = sqlite3_step(st);
      if (rc == SQLITE_ROW) {
        const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(st, 0));
        // The blob's memory lasts only until the statement is finalized, so it is copied out
        // first.
        data.assign(p, p + sqlite3_column_bytes(st, 0));
      }
    }
    // Runs on every outcome before `rc` is judged; finalizing a null statement does nothing.
    sqlite3_finalize(st);
    if (rc == SQLITE_DONE) return CAIRN_ERR_ITEM_NOT_FOUND;
    if (rc != SQLITE_ROW) return SqlStatus(rc);
  }
  return WriteFile(path, data.data(), data.size());
}

CairnStatus STONoteDetachFile(CairnItemRef ref) {
  Note* n = nullptr;
  Item* item = ItemOf(ref, &n);
  if (!item) return cairn::Notes().Get(ref.note) ? CAIRN_ERR_ITEM_NOT_FOUND : CAIRN_ERR_BAD_HANDLE;
  CairnFileObject object;
  if (!FileObject(*item, &object)) return CAIRN_ERR_WRONG_ITEM_TYPE;
  // Later items move down by one, so references to them no longer fit: after detaching index 1,
  // the former item 2 is found at 1.
  n->items.erase(n->items.begin() + ref.index);
  return CAIRN_NOERROR;
}
