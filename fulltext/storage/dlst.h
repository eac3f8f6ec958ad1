// Document lists: the engine's uniform handle on a set of rows that stand
// for documents. Every list belongs to a kind (0 to 7); a kind is one method
// table, `DlstOps`, with eleven operations in a fixed slot order. A slot a
// kind leaves empty gets the default operation of that slot when the kinds
// are registered (DlstKindsInit), so callers always call through the table.
//
// The session keeps a kind table (Gsv::dlst_kinds): per kind an entry that
// has the shape of a list (method table, base list, chain of open lists), so
// an entry serves as its kind's static list; the base list of a list is the
// entry of its kind's base kind. The table also holds the texts of messages
// -30521 and -30520, the (list, key) pair of the last unsupported call, the
// deletion-mark field name and the knowledge-base slot table.
//
// Keys are 32-bit. A kind with position keys refuses the key -199 (-2) in
// every wrapper and has bit 30 of every other key cleared before the call.
//
// Ownership: the kind table and every list live in the task heap. A list
// belongs to whoever made it with DlstNew and is freed with DlstFree;
// DlstKindsFree frees whatever lists are left.
#ifndef FULLTEXT_STORAGE_DLST_H_
#define FULLTEXT_STORAGE_DLST_H_

#include <cstddef>
#include <cstdint>

#include "fulltext/runtime/gsv.h"
#include "fulltext/runtime/table_helpers.h"

struct Dlst;
struct Part;
struct SdbTable;

inline constexpr int kDlstKinds = 8;
inline constexpr int32_t kDlstNoRow = -199;
inline constexpr uint32_t kDlstRowFlag = 0x40000000;
inline constexpr int kColourDlstKeys = 41;

// Kind numbers.
inline constexpr int kDlstKindNone = 0;
inline constexpr int kDlstResultKey = 1;
inline constexpr int kDlstSrvSesKey = 3;
inline constexpr int kDlstPrimaryKey = 4;
inline constexpr int kDlstPartitionKey = 5;
inline constexpr int kDlstGenericSdb = 6;
inline constexpr int kDlstFlatList = 7;

// Messages.
inline constexpr int kMsgDlstUnsupportedSlot = -30522;  // (slot name)
inline constexpr int kMsgDlstPrimaryKey = -30523;       // (key)
inline constexpr int kMsgDlstLimit = -30524;            // live-block limit reached
inline constexpr int kMsgDlstNoDocKey = -30526;         // (list name, key)
inline constexpr int kMsgDlstDocKey = -30527;           // (list name, key)
inline constexpr int kMsgDlstNoMemory = -30528;
inline constexpr int kMsgDlstText1 = -30521;
inline constexpr int kMsgDlstText2 = -30520;
inline constexpr int kMsgKbSlotsFull = -30717;  // (63)
inline constexpr int kMsgDocKeyField = -28413;
inline constexpr int kMsgRetLabel0 = 2176;

// The argument record of `Access`. Mode by mode: 0 and 10 answer `type`;
// 1 and 2 answer `value`, 3 writes it; 4 reads text into `buffer` of
// `length` bytes with `text_flags`; 5 writes the text at `data`; 6 reads at
// most `length` raw bytes into `buffer`; 7 writes `length` bytes at `data`;
// 8 opens a stream into *`stream` with `stream_arg`; 9 reads the location
// text of a dispatch field into `buffer`; 10 reads the value into the 64
// bytes at `buffer` by type.
struct DlstIo {
  int32_t value;
  char* buffer;
  const void* data;
  int32_t length;
  int32_t text_flags;
  int32_t stream_arg;
  void** stream;
  uint8_t type;
  uint8_t want_message;  // mode 0: post the missing-field message
};

// Operation types. Every operation takes the session and the list first.
using DlstDestroyFn = int (*)(Gsv*, Dlst*);
using DlstGetInfoFn = int (*)(Gsv*, Dlst*, int code, intptr_t* out);
using DlstSetInfoFn = int (*)(Gsv*, Dlst*, int code, intptr_t value);
using DlstFindFn = int (*)(Gsv*, Dlst*, int32_t id, int32_t* key);
// keys, count, mode, then two arguments of the kind (PartitionKey: a field
// name to empty and an array of count flag bytes).
using DlstDeleteFn = int (*)(Gsv*, Dlst*, const int32_t* keys, int count, int mode, const char* name,
                             uint8_t* flags);
using DlstGetBaseFn = int32_t (*)(Gsv*, Dlst*, int32_t key);
using DlstGetPartFn = int (*)(Gsv*, Dlst*, int32_t key, Part** part, int32_t* row);
using DlstAccessFn = int (*)(Gsv*, Dlst*, int32_t key, const char* name, int mode, DlstIo* io);
using DlstEntMarkFn = int (*)(Gsv*, Dlst*, int32_t key, int mark);
using DlstRngRdIntFn = int (*)(Gsv*, Dlst*, int32_t first, int32_t count, const char* name, uint8_t* out);
using DlstRngWrIntFn = int (*)(Gsv*, Dlst*, int32_t first, int32_t count, const char* name, uintptr_t values,
                               int ignored);

struct DlstOps {
  int32_t kind;
  int32_t base_kind;  // 0 none
  uint16_t position_keys;
  uint16_t document_keys;  // chooses the unsupported-call message
  const char* name;        // null for kind 0
  DlstDestroyFn Destroy;
  DlstGetInfoFn GetInfo;
  DlstSetInfoFn SetInfo;
  DlstFindFn Find;
  DlstDeleteFn Delete;
  DlstGetBaseFn GetBase;
  DlstGetPartFn GetPart;
  DlstAccessFn Access;
  DlstEntMarkFn EntMark;
  DlstRngRdIntFn RngRdInt;
  DlstRngWrIntFn RngWrInt;
};

// A list. A kind entry has the same shape: its `next` heads the chain of
// the kind's open lists. `size` bytes follow the head for the kind.
struct Dlst {
  const DlstOps* ops;
  Dlst* base;
  void* state;
  intptr_t user;
  char* name;  // made on first request
  Dlst* next;
  size_t size;  // bytes of the kind's private part after the head
};
// The kind's private part of a list.
inline void* DlstPrivate(Dlst* list) { return list + 1; }

// A knowledge base's slot: its slot number (2 to 62) and handle bases.
struct KbSlotRecord {
  int32_t slot;
  uint32_t handle_base;    // slot << 24
  uint32_t writable_base;  // handle_base | 0x40000000
};

// Registers a null-terminated list of method tables (making the table on
// first use): each is copied to its kind's slot, empty slots take the
// defaults. 0 or -2.
int DlstKindsInit(Gsv* gsv, const DlstOps* const* kinds);
// Frees every list of every kind and the table (a task exit function).
void DlstKindsFree(Gsv* gsv);
// The kind's entry (its static list), or null without a kind table or for a
// kind outside 0 to 7.
Dlst* DlstKindEntry(Gsv* gsv, int kind);
// The field the PartitionKey deletion writes 0 into, or none (null).
int DlstSetDeleteMark(Gsv* gsv, const char* name);
const char* DlstDeleteMark(Gsv* gsv);

int DlstNew(Gsv* gsv, Dlst** out, int kind, size_t size);
int DlstFree(Gsv* gsv, Dlst* list);
int DlstKind(Gsv* gsv, const Dlst* list);
// Calls function(gsv, value, list) for each list of the kind; an answer of
// -69 frees that list and goes on, any other non-zero answer stops with it.
inline constexpr int kDlstForEachFree = -69;
using DlstVisitFn = int (*)(Gsv* gsv, void* value, Dlst* list);
int DlstForEach(Gsv* gsv, DlstVisitFn function, void* value, int kind);
const char* DlstName(Gsv* gsv, Dlst* list);
// Reports an unsupported call (slot name or null) once per (list, key) in a
// row; -2, or -30523 for a PrimaryKey list.
int DlstUnsupported(Gsv* gsv, Dlst* list, int32_t key, const char* slot);

// Wrappers over the slots (position keys masked, -199 refused).
int DlstFieldKind(Gsv* gsv, Dlst* list, int32_t key, const char* name, int option);
// Whether the document has a field of that name (nothing posted).
bool DlstFieldHas(Gsv* gsv, Dlst* list, int32_t key, const char* name);
int32_t DlstFieldSize(Gsv* gsv, Dlst* list, int32_t key, const char* name);
int DlstGetLong(Gsv* gsv, Dlst* list, int32_t key, const char* name, int32_t* value);
int DlstPutLong(Gsv* gsv, Dlst* list, int32_t key, const char* name, int32_t value);
int DlstGetText(Gsv* gsv, Dlst* list, int32_t key, const char* name, char* buffer, int32_t size, int option);
int DlstPutText(Gsv* gsv, Dlst* list, int32_t key, const char* name, const char* text);
int DlstGetRaw(Gsv* gsv, Dlst* list, int32_t key, const char* name, void* buffer, int32_t length);
int DlstPutRaw(Gsv* gsv, Dlst* list, int32_t key, const char* name, const void* bytes, int32_t length);
int DlstOpenStream(Gsv* gsv, Dlst* list, int32_t key, const char* name, void** stream, int option);
int DlstReadRaw(Gsv* gsv, Dlst* list, int32_t key, const char* name, void* buffer, int32_t length);
// Mode 10: type byte and value; for classes 16, 32, 48 and 80 `value` holds
// the number, a float's 8 bytes and a text stand in `data`.
int DlstGetValue(Gsv* gsv, Dlst* list, int32_t key, const char* name, DlstValue* out);
int DlstFindRow(Gsv* gsv, Dlst* list, int32_t id, int32_t* key);
int32_t DlstGetBase(Gsv* gsv, Dlst* list, int32_t key);
// The `Delete` slot over masked keys: up to 16 in the frame, beyond that in
// a heap block (-30528 when it cannot be had).
int DlstBulk(Gsv* gsv, Dlst* list, const int32_t* keys, int count, int mode, const char* name,
             uint8_t* flags);
// The `GetPart` result, or -2 when it succeeds without a partition.
int DlstGetEntry(Gsv* gsv, Dlst* list, int32_t key, Part** part, int32_t* row);
int DlstWrite(Gsv* gsv, Dlst* list, int32_t first, int32_t count, const char* name, uint8_t* out);
int DlstWriteEx(Gsv* gsv, Dlst* list, int32_t first, int32_t count, const char* name, uintptr_t values);
int DlstGetInfo(Gsv* gsv, Dlst* list, int code, intptr_t* out);
// The "_DOCID" value of the entry (kind 4: the key itself); 0 when unreadable.
uint32_t DlstDocId(Gsv* gsv, Dlst* list, int32_t key);

// Two typed values: -1, 0 or 1 for a against b; -2 for a class above 95.
int DlstValueCompare(Gsv* gsv, const DlstValue* a, const DlstValue* b);

// Knowledge-base slots.
int KbSlotAlloc(Gsv* gsv, KbSlotRecord* record);
int KbSlotFree(Gsv* gsv, KbSlotRecord* record);
KbSlotRecord* KbFromHandle(Gsv* gsv, uint32_t handle);
// The record of the reserved handle 1.
void KbSetReserved(Gsv* gsv, KbSlotRecord* record);

// The number of rows of a table's key field ("SrkQgwKey", "_DOCID",
// "DOCFORMAT" or "DOC", the first it has); -2 after -28413.
int DocKeyField(Gsv* gsv, SdbTable* table, uint16_t* count);
// Retrieval label 0 to 2 (message texts 2176 to 2178, "???" when missing).
const char* RetLabel(Gsv* gsv, int index);

// Fills the document-list slots of the runtime's table operations.
void DlstInstallOps(TableOps* ops);

#endif  // FULLTEXT_STORAGE_DLST_H_
