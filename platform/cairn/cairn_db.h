// The note store: databases, notes and items.
//
// A database is one SQLite file in the data folder (cairn_path.h,
// CairnPathInDataDir: names with ".." or absolute paths outside the folder are
// refused). It has an 8-byte id, a mode (0 single database, 2 a multi-database
// search set), replica information and the time of its last change. A note has
// a note id (a multiple of 4, unique in its database), a UNID, a class, an
// originator id with sequence number and time, and created and modified times;
// deleting a note leaves a deletion stub that the modified-note table reports.
// Items are named, typed values with flags; a note may hold several items of
// one name, kept in the order they were appended.
//
// Handles: STODbOpen's handle belongs to the caller until STODbClose; a note
// handle from STONoteOpen/STONoteCreate until STONoteClose (closing a database
// does not close its notes, whose later calls then fail with
// CAIRN_ERR_BAD_HANDLE). Item values returned by STOItemInfo, STOItemInfoNext
// and STOItemQuery point into the open note and stay valid until the note is
// closed or an item of it is deleted; they begin with the item's 2-byte type
// (little-endian) and `value_len` counts it. Values passed in (STOItemAppend)
// do not hold the type word.
//
// Every write (STONoteUpdate, STONoteDelete, STODbReplicaInfoSet) is one
// SQLite transaction: a crash leaves the database as before or after it. A
// database another process is writing gives CAIRN_ERR_DB_BUSY after a wait of
// CAIRN_DB_BUSY_MS. Between STODbBatchBegin and STODbBatchEnd the writes
// through one handle are a single transaction instead (each write still all
// or nothing within it).
#ifndef PLATFORM_CAIRN_CAIRN_DB_H_
#define PLATFORM_CAIRN_CAIRN_DB_H_

#include "platform/cairn/cairn_path.h"
#include "platform/cairn/cairn_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CAIRN_DB_BUSY_MS 10000
#define CAIRN_MAX_ITEM_NAME 255
#define CAIRN_MAX_ITEM_VALUE (64u << 20)  // bytes of one item value

// Database modes (STODbModeGet).
#define CAIRN_DB_MODE_SINGLE 0
#define CAIRN_DB_MODE_CATALOG 1  // a catalog of other databases
#define CAIRN_DB_MODE_MULTI 2

// Note classes (a class mask selects notes by any of its bits).
#define CAIRN_NOTE_CLASS_DOCUMENT 0x0001
#define CAIRN_NOTE_CLASS_ALL 0x7FFF

// Item data types.
#define CAIRN_TYPE_COMPOSITE 0x0001     // rich text: composite records (cairn_composite.h)
#define CAIRN_TYPE_OBJECT 0x0003        // file object: CairnFileObject header, then the name
#define CAIRN_TYPE_HIGHLIGHTS 0x000C    // full-text highlight positions
#define CAIRN_TYPE_ERROR 0x0100         // not a value (refused as a field)
#define CAIRN_TYPE_UNAVAILABLE 0x0200   // not a value (refused as a field)
#define CAIRN_TYPE_NUMBER 0x0300        // an 8-byte IEEE double, little-endian
#define CAIRN_TYPE_NUMBER_RANGE 0x0301  // u16 count, u16 0, count doubles
#define CAIRN_TYPE_TIME 0x0400          // a CairnTime: word 0 then word 1, little-endian
#define CAIRN_TYPE_TIME_RANGE 0x0401    // u16 count, u16 0, count times
#define CAIRN_TYPE_TEXT 0x0500          // platform text, no NUL
#define CAIRN_TYPE_TEXT_LIST 0x0501     // u16 count, count u16 lengths, the texts
#define CAIRN_TYPE_FORMULA 0x0600       // compiled formula (cairn_formula.h)
#define CAIRN_TYPE_USERID 0x0700        // a user id, kept as bytes

// Item flags (kept as given; the store itself reads none of them).
#define CAIRN_ITEM_SUMMARY 0x0004

// STONoteGetInfo selectors and the type of what they write.
#define CAIRN_NOTE_DB 0        // CairnDbHandle
#define CAIRN_NOTE_ID 1        // CairnNoteId (0 for a note never saved)
#define CAIRN_NOTE_OID 2       // CairnOriginatorId
#define CAIRN_NOTE_CLASS 3     // uint16_t
#define CAIRN_NOTE_MODIFIED 4  // CairnTime
#define CAIRN_NOTE_CREATED 5   // CairnTime
#define CAIRN_NOTE_FLAGS 6     // uint16_t
// Note flag: items need conversion from their stored form. This store always
// hands out items in their memory form, so it never sets the flag.
#define CAIRN_NOTE_FLAG_RAW_ITEMS 0x4000

// Replica information of a database.
typedef struct CairnReplicaInfo {
  CairnId8 id;  // the replica id; replicas of one database share it
  uint16_t flags;
  uint16_t cutoff_days;  // keep deletion stubs and replicate changes this many days
  CairnTime cutoff;      // changes older than this are not replicated
} CairnReplicaInfo;

// A reference to one item of an open note.
typedef struct CairnItemRef {
  CairnNoteHandle note;
  uint32_t index;
} CairnItemRef;

// Makes a new, empty database at `path` (a name in the data folder) with the
// given mode. CAIRN_ERR_DB_EXISTS when one is there and `overwrite` is 0.
CAIRN_API CairnStatus STODbCreate(const char* path, uint16_t mode, int overwrite);
// Opens a database. CAIRN_ERR_NO_SUCH_FILE when there is none,
// CAIRN_ERR_DB_DAMAGED for a file that is not a database of ours.
CAIRN_API CairnStatus STODbOpen(const char* path, CairnDbHandle* db);
// Closes a database; a batch still open is committed first.
CAIRN_API CairnStatus STODbClose(CairnDbHandle db);
// Starts a batch: every write through the handle until STODbBatchEnd joins
// one write transaction, which other processes see (and may write after)
// only once it ends. Batches nest; the outermost end commits, or, with
// `commit` 0 (or when committing fails), drops every write of the batch.
// The handle's reads see the batch's writes. Keep batches short: another
// process's write waits for the end.
CAIRN_API CairnStatus STODbBatchBegin(CairnDbHandle db);
CAIRN_API CairnStatus STODbBatchEnd(CairnDbHandle db, int commit);
// Deletes a database file (it must not be open in this process).
CAIRN_API CairnStatus STODbDelete(const char* path);
// The database's name as given to STODbOpen (canonical) and its full path
// (expanded), each into a CAIRN_MAX_PATH buffer; either may be null.
CAIRN_API CairnStatus STODbPathGet(CairnDbHandle db, char* canonical, char* expanded);
CAIRN_API CairnStatus STODbIDGet(CairnDbHandle db, CairnId8* id);
CAIRN_API CairnStatus STODbModeGet(CairnDbHandle db, uint16_t* mode);
// The time of the last change of any note.
CAIRN_API CairnStatus STODbModifiedTime(CairnDbHandle db, CairnTime* modified);
// A new note-id table (caller frees it) of the notes of a class in
// `class_mask` changed after `since`; deletion stubs are listed with
// CAIRN_NOTE_ID_DELETED set. *until gets the time to pass as `since` next
// time. CAIRN_ERR_NO_MODIFIED_NOTES (and no table) when `since` lies after the
// database's last change.
CAIRN_API CairnStatus STODbGetModifiedNoteTable(CairnDbHandle db, uint16_t class_mask, const CairnTime* since,
                                                CairnTime* until, CairnMemHandle* table);
// Originator id, modified time and class of a note (any out may be null);
// works for deletion stubs too. CAIRN_ERR_NOTE_NOT_FOUND for an unknown id.
CAIRN_API CairnStatus STODbGetNoteInfo(CairnDbHandle db, CairnNoteId id, CairnOriginatorId* oid,
                                       CairnTime* modified, uint16_t* note_class);
// A new memory handle (caller frees it) with the item definitions of the
// database: every item name used, with its type and position. Layout: u16
// count, u16 0, then per item {u16 type, u16 name length, u32 offset of the
// NUL-terminated name from the block start}; read it with the calls below.
CAIRN_API CairnStatus STODbItemDefTable(CairnDbHandle db, CairnMemHandle* table);
// Looks `name` (name_len bytes, any case) up in a locked item definition
// table. Returns 1 with its type and position, else 0.
CAIRN_API int CairnItemDefLookup(const void* table, const char* name, uint16_t name_len, uint16_t* type,
                                 uint16_t* position);
// The entry at `position` of a locked item definition table; *name points
// into the table. CAIRN_ERR_BAD_ARGUMENT past the end.
CAIRN_API CairnStatus CairnItemDefEntry(const void* table, uint16_t position, uint16_t* type,
                                        const char** name, uint16_t* name_len);
// The number of entries of a locked item definition table.
CAIRN_API uint16_t CairnItemDefCount(const void* table);
// 1 when `name` can name a field: 1..CAIRN_MAX_ITEM_NAME bytes, none below
// 0x21 and no '"'.
CAIRN_API int CairnItemNameIsValid(const char* name, uint16_t name_len);
CAIRN_API CairnStatus STODbReplicaInfoGet(CairnDbHandle db, CairnReplicaInfo* info);
CAIRN_API CairnStatus STODbReplicaInfoSet(CairnDbHandle db, const CairnReplicaInfo* info);

// As STODbGetNoteInfo, for the note of a UNID; *id (may be null) gets its id.
CAIRN_API CairnStatus STODbGetNoteInfoByUNID(CairnDbHandle db, const CairnUnid* unid, CairnNoteId* id,
                                             CairnOriginatorId* oid, CairnTime* modified,
                                             uint16_t* note_class);
// As STONoteOpen, for the note of a UNID.
CAIRN_API CairnStatus STONoteOpenByUNID(CairnDbHandle db, const CairnUnid* unid, uint16_t flags,
                                        CairnNoteHandle* note);

// Makes a new note of class document in memory; STONoteUpdate stores it.
CAIRN_API CairnStatus STONoteCreate(CairnDbHandle db, CairnNoteHandle* note);
// Opens a note with its items. CAIRN_ERR_NOTE_NOT_FOUND for an unknown id,
// CAIRN_ERR_NOTE_DELETED for a deletion stub. `flags` must be 0.
CAIRN_API CairnStatus STONoteOpen(CairnDbHandle db, CairnNoteId id, uint16_t flags, CairnNoteHandle* note);
// Stores the note and its items in one transaction: a new note gets its id
// and UNID, every store raises the sequence number and sets the sequence and
// modified times. `flags` must be 0.
CAIRN_API CairnStatus STONoteUpdate(CairnNoteHandle note, uint16_t flags);
CAIRN_API CairnStatus STONoteClose(CairnNoteHandle note);
// Deletes a stored note, leaving a deletion stub. `flags` are accepted and
// not used: every deletion leaves its stub.
CAIRN_API CairnStatus STONoteDelete(CairnDbHandle db, CairnNoteId id, uint16_t flags);
// Writes the note property `what` (CAIRN_NOTE_...) to `out`.
CAIRN_API CairnStatus STONoteGetInfo(CairnNoteHandle note, uint16_t what, void* out);
// Sets the note's class (`what` CAIRN_NOTE_CLASS, `value` a uint16_t*); other
// properties are the store's and give CAIRN_ERR_BAD_ARGUMENT.
CAIRN_API CairnStatus STONoteSetInfo(CairnNoteHandle note, uint16_t what, const void* value);

// Appends an item to an open note (stored by the next STONoteUpdate).
// CAIRN_ERR_BAD_ARGUMENT for an empty name, one longer than
// CAIRN_MAX_ITEM_NAME or holding a NUL, or a value above CAIRN_MAX_ITEM_VALUE.
CAIRN_API CairnStatus STOItemAppend(CairnNoteHandle note, uint16_t flags, const char* name, uint16_t name_len,
                                    uint16_t type, const void* value, uint32_t value_len);
// The first item named `name` (any case; name null: the first item). Any out
// may be null. CAIRN_ERR_ITEM_NOT_FOUND when there is none.
CAIRN_API CairnStatus STOItemInfo(CairnNoteHandle note, const char* name, uint16_t name_len,
                                  CairnItemRef* item, uint16_t* type, const void** value,
                                  uint32_t* value_len);
// The next item after `prev` named `name` (name null: the next item).
CAIRN_API CairnStatus STOItemInfoNext(CairnNoteHandle note, CairnItemRef prev, const char* name,
                                      uint16_t name_len, CairnItemRef* item, uint16_t* type,
                                      const void** value, uint32_t* value_len);
// Name (into `name`, size bytes, NUL-terminated), flags, type and value of an
// item; any out may be null.
CAIRN_API CairnStatus STOItemQuery(CairnItemRef item, char* name, uint16_t size, uint16_t* flags,
                                   uint16_t* type, const void** value, uint32_t* value_len);
// Deletes every item named `name`. CAIRN_ERR_ITEM_NOT_FOUND when none.
CAIRN_API CairnStatus STOItemDelete(CairnNoteHandle note, const char* name, uint16_t name_len);

// Typed item values. The Set calls replace every item of the name by one new
// item with flags CAIRN_ITEM_SUMMARY. The Get calls read the first item of
// the name: CAIRN_ERR_ITEM_NOT_FOUND when there is none,
// CAIRN_ERR_WRONG_ITEM_TYPE when its type differs.
CAIRN_API CairnStatus STOItemSetText(CairnNoteHandle note, const char* name, const char* text, uint32_t len);
CAIRN_API CairnStatus STOItemSetNumber(CairnNoteHandle note, const char* name, double value);
CAIRN_API CairnStatus STOItemSetTime(CairnNoteHandle note, const char* name, const CairnTime* value);
// Makes a text list item of one entry; STOItemAppendTextList adds entries to
// the first text list item of the name.
CAIRN_API CairnStatus STOItemCreateTextList(CairnNoteHandle note, const char* name, const char* text,
                                            uint16_t len);
CAIRN_API CairnStatus STOItemAppendTextList(CairnNoteHandle note, const char* name, const char* text,
                                            uint16_t len);
// Copies a text item (or the first entry of a text list) into `out` (size
// bytes, NUL-terminated, cut to fit); *len (may be null) gets the length.
CAIRN_API CairnStatus STOItemGetText(CairnNoteHandle note, const char* name, char* out, uint16_t size,
                                     uint16_t* len);
CAIRN_API CairnStatus STOItemGetNumber(CairnNoteHandle note, const char* name, double* value);
CAIRN_API CairnStatus STOItemGetTime(CairnNoteHandle note, const char* name, CairnTime* value);
// Entry count of a text list (a text item counts 1).
CAIRN_API CairnStatus STOItemGetTextListEntries(CairnNoteHandle note, const char* name, uint16_t* count);
// Entry `index` of a text list; CAIRN_ERR_BAD_ARGUMENT past the end.
CAIRN_API CairnStatus STOItemGetTextListEntry(CairnNoteHandle note, const char* name, uint16_t index,
                                              char* out, uint16_t size, uint16_t* len);

// Attachments. A file is attached as an item of type CAIRN_TYPE_OBJECT (a
// CairnFileObject header, kind CAIRN_OBJECT_FILE, then the file's name); its
// bytes are stored with the note by the next STONoteUpdate, and dropped when
// the item is detached and the note stored again, or the note is deleted.
#define CAIRN_ATTACHMENT_ITEM "$FILE"
#define CAIRN_MAX_ATTACHMENT (256u << 20)  // bytes of one attached file

// Attaches the file at `path` under `file_name` (the name it is known by;
// no '/' or NUL, 1..CAIRN_MAX_ITEM_NAME bytes) as an item named `item_name`
// (null: CAIRN_ATTACHMENT_ITEM). CAIRN_ERR_NO_SUCH_FILE when the file cannot
// be read, CAIRN_ERR_BAD_ARGUMENT for a bad name or a file above
// CAIRN_MAX_ATTACHMENT. `flags` are kept in the header.
CAIRN_API CairnStatus STONoteAttachFile(CairnNoteHandle note, const char* item_name, const char* path,
                                        const char* file_name, uint16_t flags);
// Attaches `length` bytes at `data` (copied) as STONoteAttachFile attaches a
// file, dated now: a file made in memory needs no file on disk.
CAIRN_API CairnStatus STONoteAttachBytes(CairnNoteHandle note, const char* item_name, const void* data,
                                         uint32_t length, const char* file_name, uint16_t flags);
// Writes the attached file of `item` to `path` (through a temporary file
// beside it, renamed over it). CAIRN_ERR_WRONG_ITEM_TYPE for an item that is
// not a file object, CAIRN_ERR_ITEM_NOT_FOUND when its bytes are not stored.
CAIRN_API CairnStatus STONoteExtractFile(CairnItemRef item, const char* path);
// Removes the attachment item (its bytes go at the next store of the note).
CAIRN_API CairnStatus STONoteDetachFile(CairnItemRef item);

#ifdef __cplusplus
}
#endif

#endif  // PLATFORM_CAIRN_CAIRN_DB_H_
