/*
 * Runs document lists of several kinds through one operation table per kind. The task's
 * DlstKindTable holds, for each kind, the operations and a head entry to which DlstNew chains its
 * lists. Field calls mask the key, describe the request in a DlstIo with a mode number, and
 * dispatch to the kind's Access; operations a kind lacks are filled by defaults that pass on to
 * the base kind or report the key. DlstKindsInit must run before lists can be made. The same table
 * also keeps the knowledge-base slots, the delete mark and cached labels.
 */
#include "fulltext/storage/dlst.h"

#include <cstdio>
#include <cstring>

#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/ierr.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/num.h"
#include "fulltext/storage/part.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"

namespace {

constexpr int kKbSlots = 63;
constexpr int kKbFirst = 2;
constexpr int kKbLast = 62;
// Up to this many keys are handled in a stack array; larger batches take a heap buffer.
constexpr int kDefaultKeys = 16;
constexpr uint8_t kValueNull = 0x04;  // a text value marked null

// All state of this module for one task. Code below tests fields for null right after allocation,
// so it counts on zeroed memory.
struct DlstKindTable {
  // Each entry is the head of its kind's chain: its next leads to the lists made by DlstNew, and
  // it also serves as the base list of other kinds.
  Dlst entries[kDlstKinds];
  DlstOps ops[kDlstKinds];
  char* text1;  // message -30521
  char* text2;  // message -30520
  // List and key of the last report, kept so that DlstUnsupported does not repeat itself.
  Dlst* last_list;
  int32_t last_key;
  bool has_last;
  char* delete_mark;
  // Knowledge-base slots: word 0 the record of handle 1, word 1 the head of
  // the free chain, words 2 to 62 a record or the next free slot (-1 ends).
  intptr_t kb[kKbSlots];
  // Set once the free chain has been built; the table can exist earlier, for instance through
  // KbSetReserved.
  bool kb_chain;
  char* labels[3];
};

DlstKindTable* Table(Gsv* gsv) { return static_cast<DlstKindTable*>(gsv->dlst_kinds); }

// Creates the table on first use, so slots, labels and the delete mark work even before
// DlstKindsInit.
DlstKindTable* MakeTable(Gsv* gsv) {
  if (gsv->dlst_kinds == nullptr) {
    gsv->dlst_kinds = HEAP_alloc(gsv, gsv->heap, sizeof(DlstKindTable), kColourDefault);
  }
  return Table(gsv);
}

// The default operations.
int DefDestroy(Gsv*, Dlst*) { return 0; }
int DefGetInfo(Gsv* gsv, Dlst* list, int, intptr_t*) {
  DlstUnsupported(gsv, list, 0, "GetInfo");
  return -2;
}
int DefSetInfo(Gsv* gsv, Dlst* list, int, intptr_t) {
  DlstUnsupported(gsv, list, 0, "SetInfo");
  return -2;
}
int DefFind(Gsv* gsv, Dlst* list, int32_t id, int32_t* key) {
  if (key != nullptr) *key = 0;
  DlstUnsupported(gsv, list, id, "Find");
  return -2;
}
// Zero means that the key has no counterpart in the base list; the other defaults test for it.
int32_t DefGetBase(Gsv* gsv, Dlst* list, int32_t key) {
  DlstUnsupported(gsv, list, key, "GetBase");
  return 0;
}
// Translates the key and asks the base list. GetBase must return a key in the form the base's
// operation takes, because no masking happens on this path. If GetBase is itself the default, it
// has already reported the key, and the report below is silenced as a repeat.
int DefGetPart(Gsv* gsv, Dlst* list, int32_t key, Part** part, int32_t* row) {
  if (list->base != nullptr) {
    int32_t base_key = list->ops->GetBase(gsv, list, key);
    if (base_key != 0) return list->base->ops->GetPart(gsv, list->base, base_key, part, row);
  }
  DlstUnsupported(gsv, list, key, "GetPart");
  return -2;
}
int DefAccess(Gsv* gsv, Dlst* list, int32_t key, const char* name, int mode, DlstIo* io) {
  if (list->base != nullptr) {
    int32_t base_key = list->ops->GetBase(gsv, list, key);
    if (base_key != 0) return list->base->ops->Access(gsv, list->base, base_key, name, mode, io);
  }
  DlstUnsupported(gsv, list, key, "Access");
  return -2;
}
int DefEntMark(Gsv* gsv, Dlst* list, int32_t key, int) {
  DlstUnsupported(gsv, list, key, "EntMark");
  return -2;
}
int DefRngRdInt(Gsv* gsv, Dlst* list, int32_t first, int32_t, const char*, uint8_t*) {
  DlstUnsupported(gsv, list, first, "RngRdInt");
  return -2;
}
int DefRngWrInt(Gsv* gsv, Dlst* list, int32_t first, int32_t, const char*, uintptr_t, int) {
  DlstUnsupported(gsv, list, first, "RngWrInt");
  return -2;
}

// Translates all keys to the base list and deletes there in one call. Keys without a base key are
// reported and skipped: with keys 7, 8, 9 and no base key for 8, the base gets two keys and the
// result is 1. A failure of the base call replaces that 1.
int DefDelete(Gsv* gsv, Dlst* list, const int32_t* keys, int count, int mode, const char* name,
              uint8_t* flags) {
  // Needed before keys[0] is read below.
  if (count < 1) return 0;
  if (list->base == nullptr) {
    DlstUnsupported(gsv, list, keys[0], "Delete");
    return -2;
  }
  int32_t frame[kDefaultKeys];
  int32_t* buffer = frame;
  if (count > kDefaultKeys) {
    buffer = static_cast<int32_t*>(
        HEAP_alloc_huge(gsv, gsv->heap, sizeof(int32_t) * static_cast<size_t>(count), kColourDlstKeys));
    if (buffer == nullptr) return MSG_push(gsv, kMsgError, kMsgDlstNoMemory);
  }
  int result = 0;
  int n = 0;
  for (int i = 0; i < count; i++) {
    int32_t base_key = list->ops->GetBase(gsv, list, keys[i]);
    if (base_key != 0) {
      buffer[n++] = base_key;
    } else {
      // The null slot leaves out the message about a missing operation, since here only the key is
      // at fault.
      DlstUnsupported(gsv, list, keys[i], nullptr);
      result = 1;
    }
  }
  int r = list->base->ops->Delete(gsv, list->base, buffer, n, mode, name, flags);
  if (r != 0) result = r;
  if (buffer != frame) HEAP_free_huge(gsv, gsv->heap, buffer);
  return result;
}

// After this no operation is null, so callers dispatch without testing. A non-null Destroy also
// tells DlstKindsInit that a kind has been set up.
void FillDefaults(DlstOps* ops) {
  if (ops->Destroy == nullptr) ops->Destroy = DefDestroy;
  if (ops->GetInfo == nullptr) ops->GetInfo = DefGetInfo;
  if (ops->SetInfo == nullptr) ops->SetInfo = DefSetInfo;
  if (ops->Find == nullptr) ops->Find = DefFind;
  if (ops->Delete == nullptr) ops->Delete = DefDelete;
  if (ops->GetBase == nullptr) ops->GetBase = DefGetBase;
  if (ops->GetPart == nullptr) ops->GetPart = DefGetPart;
  if (ops->Access == nullptr) ops->Access = DefAccess;
  if (ops->EntMark == nullptr) ops->EntMark = DefEntMark;
  if (ops->RngRdInt == nullptr) ops->RngRdInt = DefRngRdInt;
  if (ops->RngWrInt == nullptr) ops->RngWrInt = DefRngWrInt;
}

char* MessageCopy(Gsv* gsv, int number) {
  char text[256];
  // A failed lookup gives an empty text, so the copy is still made.
  if (MSG_lookup(gsv, number, nullptr, nullptr, text) != 0) text[0] = '\0';
  return HEAP_strdup(gsv, gsv->heap, text, kColourDefault);
}

// Masks a key of a position-key kind; false for the key -199.
bool MaskKey(const Dlst* list, int32_t* key) {
  // Kinds without position keys get their key through unchanged, whatever its value.
  if (list->ops->position_keys == 0) return true;
  if (*key == kDlstNoRow) return false;
  *key = static_cast<int32_t>(static_cast<uint32_t>(*key) & ~kDlstRowFlag);
  return true;
}

// Common path of the field calls. The modes used here are 0 probe, 1 size, 2 and 3 get and put an
// integer, 4 and 5 text, 6 and 7 raw bytes, 8 open a stream, 9 read raw, 10 typed value. The key
// is a local copy, so the caller's key keeps its flag.
int Access(Gsv* gsv, Dlst* list, int32_t key, const char* name, int mode, DlstIo* io) {
  if (list == nullptr || !MaskKey(list, &key)) return -2;
  return list->ops->Access(gsv, list, key, name, mode, io);
}

// dlst_read_field of the runtime's table operations: field number `field`
// of the entry's document table, read by type.
int OpsReadField(Gsv* gsv, void* list, long entry, int field, DlstValue* out) {
  Part* part = nullptr;
  int32_t row = 0;
  if (DlstGetEntry(gsv, static_cast<Dlst*>(list), static_cast<int32_t>(entry), &part, &row) != 0 ||
      part->docs == nullptr) {
    return -2;
  }
  std::memset(out, 0, sizeof *out);
  int type = SdbFieldType(gsv, part->docs, field);
  if (type < 0) return -2;
  out->type = static_cast<uint8_t>(type);
  // The high four bits give the class of the field: text and numbers go into the data bytes,
  // everything else is read as an integer into value.
  switch (type & 0xF0) {
    case kSdbText:
      return SdbFieldToText(gsv, part->docs, field, row, reinterpret_cast<char*>(out->data), sizeof out->data,
                            0);
    case kSdbFloat:
      return SdbFieldRead(gsv, part->docs, field, row, out->data, 8);
    default:
      return SdbFieldReadInt(gsv, part->docs, field, row, &out->value);
  }
}

const char* OpsRetLabel(Gsv* gsv, int number) { return RetLabel(gsv, number); }

}  // namespace

// Works in three passes: copy the given operations, fill the kinds nobody supplied, then link
// bases. The operations are copied by value, so the caller's structures need not outlive the call.
// The array ends with a null pointer and may itself be null.
int DlstKindsInit(Gsv* gsv, const DlstOps* const* kinds) {
  DlstKindTable* t = MakeTable(gsv);
  if (t == nullptr) return -2;
  for (const DlstOps* const* k = kinds; k != nullptr && *k != nullptr; k++) {
    int kind = (*k)->kind;
    if (kind < 0 || kind >= kDlstKinds) return IERR_report(gsv, 0, "Dlst kind %d", kind), -2;
    t->ops[kind] = **k;
    FillDefaults(&t->ops[kind]);
  }
  for (int kind = 0; kind < kDlstKinds; kind++) {
    if (t->ops[kind].Destroy == nullptr) {
      t->ops[kind].kind = kind;
      FillDefaults(&t->ops[kind]);
    }
    t->entries[kind].ops = &t->ops[kind];
  }
  for (int kind = 0; kind < kDlstKinds; kind++) {
    // Base kind 0 means no base, so kind 0 cannot serve as one.
    int base = t->ops[kind].base_kind;
    t->entries[kind].base = base > 0 && base < kDlstKinds ? &t->entries[base] : nullptr;
  }
  // Loaded only if not yet present, so a second call does not lose the earlier copies.
  if (t->text1 == nullptr) t->text1 = MessageCopy(gsv, kMsgDlstText1);
  if (t->text2 == nullptr) t->text2 = MessageCopy(gsv, kMsgDlstText2);
  return 0;
}

void DlstKindsFree(Gsv* gsv) {
  DlstKindTable* t = Table(gsv);
  if (t == nullptr) return;
  // DlstFree unlinks the list it frees, so the head's next moves on until the chain is empty. It
  // uses the table to do so, which is why the table goes last.
  for (int kind = 0; kind < kDlstKinds; kind++) {
    while (t->entries[kind].next != nullptr) DlstFree(gsv, t->entries[kind].next);
    HEAP_freeif(gsv, t->entries[kind].name);
  }
  HEAP_freeif(gsv, t->text1);
  HEAP_freeif(gsv, t->text2);
  HEAP_freeif(gsv, t->delete_mark);
  for (char* label : t->labels) HEAP_freeif(gsv, label);
  HEAP_free(gsv, gsv->heap, t);
  gsv->dlst_kinds = nullptr;
}

// Null until DlstKindsInit has set the kind's operations, which makes DlstNew fail before then.
Dlst* DlstKindEntry(Gsv* gsv, int kind) {
  DlstKindTable* t = Table(gsv);
  if (t == nullptr || kind < 0 || kind >= kDlstKinds || t->entries[kind].ops == nullptr) return nullptr;
  return &t->entries[kind];
}

int DlstSetDeleteMark(Gsv* gsv, const char* name) {
  DlstKindTable* t = MakeTable(gsv);
  if (t == nullptr) return -2;
  // The old mark is freed and cleared before copying, so a failed copy leaves no mark rather than
  // a dangling one. A null name just removes the mark.
  HEAP_freeif(gsv, t->delete_mark);
  t->delete_mark = nullptr;
  if (name != nullptr && (t->delete_mark = HEAP_strdup(gsv, gsv->heap, name, kColourDefault)) == nullptr)
    return -2;
  return 0;
}

// The text belongs to the table and lasts until the next DlstSetDeleteMark or DlstKindsFree.
const char* DlstDeleteMark(Gsv* gsv) {
  DlstKindTable* t = Table(gsv);
  return t != nullptr ? t->delete_mark : nullptr;
}

// Allocates the common header plus `size` bytes for the kind's own data, in one block. The new
// list goes to the front of the chain, so DlstForEach visits the newest first.
int DlstNew(Gsv* gsv, Dlst** out, int kind, size_t size) {
  *out = nullptr;
  Dlst* entry = DlstKindEntry(gsv, kind);
  if (entry == nullptr) return -2;
  auto* list = static_cast<Dlst*>(HEAP_alloc_huge(gsv, gsv->heap, sizeof(Dlst) + size, kColourDefault));
  if (list == nullptr) return MSG_push(gsv, kMsgError, kMsgDlstNoMemory), -2;
  list->ops = entry->ops;
  list->base = entry->base;
  list->size = size;
  list->next = entry->next;
  entry->next = list;
  *out = list;
  return 0;
}

int DlstFree(Gsv* gsv, Dlst* list) {
  if (list == nullptr) return 0;
  DlstKindTable* t = Table(gsv);
  // Runs first, while the list is still chained and its fields are intact.
  list->ops->Destroy(gsv, list);
  if (t != nullptr) {
    // A later list could get the same address, and its first report would then be taken for a
    // repeat.
    if (t->last_list == list) t->has_last = false, t->last_list = nullptr;
    // The search starts at the head entry, so the first list of the chain is unlinked like the
    // others.
    for (Dlst* p = &t->entries[list->ops->kind]; p != nullptr; p = p->next) {
      if (p->next == list) {
        p->next = list->next;
        break;
      }
    }
  }
  HEAP_freeif(gsv, list->name);
  HEAP_free_huge(gsv, gsv->heap, list);
  return 0;
}

int DlstKind(Gsv*, const Dlst* list) { return list->ops->kind; }

int DlstForEach(Gsv* gsv, DlstVisitFn function, void* value, int kind) {
  Dlst* entry = DlstKindEntry(gsv, kind);
  if (entry == nullptr) return -2;
  Dlst* list = entry->next;
  while (list != nullptr) {
    // Read before the call, because the list may be freed afterwards. The function asks for that
    // by returning kDlstForEachFree; it must not free the following list itself. Any other
    // non-zero result ends the walk and is returned.
    Dlst* next = list->next;
    int r = function(gsv, value, list);
    if (r == kDlstForEachFree) {
      DlstFree(gsv, list);
    } else if (r != 0) {
      return r;
    }
    list = next;
  }
  return 0;
}

// The name is built from the list's address when first asked for, then kept until the list is
// freed. Without memory the result is an empty string.
const char* DlstName(Gsv* gsv, Dlst* list) {
  if (list->name == nullptr) {
    char text[40];
    std::snprintf(text, sizeof text, "DLST: %lx",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(list)));
    list->name = HEAP_strdup(gsv, gsv->heap, text, kColourDefault);
  }
  return list->name != nullptr ? list->name : "";
}

int DlstUnsupported(Gsv* gsv, Dlst* list, int32_t key, const char* slot) {
  DlstKindTable* t = Table(gsv);
  if (t != nullptr) {
    // Only the immediately preceding report counts: keys 5, 5, 6, 5 on one list are reported three
    // times. The operation is not compared, so a second missing operation on the same key stays
    // silent.
    if (t->has_last && t->last_list == list && t->last_key == key) return -2;
    t->has_last = true;
    t->last_list = list;
    t->last_key = key;
  }
  if (list->ops->kind == kDlstPrimaryKey) return MSG_push(gsv, kMsgError, kMsgDlstPrimaryKey, key);
  if (slot != nullptr) MSG_push(gsv, kMsgError, kMsgDlstUnsupportedSlot, slot);
  MSG_push(gsv, kMsgError, list->ops->document_keys ? kMsgDlstDocKey : kMsgDlstNoDocKey, DlstName(gsv, list),
           key);
  return -2;
}

// Probes the field with mode 0 and returns its type. A failed probe gives 0; -2 is kept for a null
// list or a key without a row.
int DlstFieldKind(Gsv* gsv, Dlst* list, int32_t key, const char* name, int option) {
  DlstIo io{};
  io.want_message = static_cast<uint8_t>(option != 0);
  if (list == nullptr || !MaskKey(list, &key)) return -2;
  if (list->ops->Access(gsv, list, key, name, 0, &io) != 0) return 0;
  return io.type;
}

bool DlstFieldHas(Gsv* gsv, Dlst* list, int32_t key, const char* name) {
  DlstIo io{};
  if (list == nullptr || !MaskKey(list, &key)) return false;
  return list->ops->Access(gsv, list, key, name, 0, &io) == 0;
}

int32_t DlstFieldSize(Gsv* gsv, Dlst* list, int32_t key, const char* name) {
  DlstIo io{};
  if (Access(gsv, list, key, name, 1, &io) != 0) return -2;
  return io.value;
}

int DlstGetLong(Gsv* gsv, Dlst* list, int32_t key, const char* name, int32_t* value) {
  DlstIo io{};
  int r = Access(gsv, list, key, name, 2, &io);
  // On failure the caller's value is left as it was.
  if (r == 0) *value = io.value;
  return r;
}

int DlstPutLong(Gsv* gsv, Dlst* list, int32_t key, const char* name, int32_t value) {
  DlstIo io{};
  io.value = value;
  return Access(gsv, list, key, name, 3, &io);
}

int DlstGetText(Gsv* gsv, Dlst* list, int32_t key, const char* name, char* buffer, int32_t size, int option) {
  // Emptied in advance, so a call that fails before Access still leaves a valid empty string.
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  DlstIo io{};
  io.buffer = buffer;
  io.length = size;
  io.text_flags = option;
  return Access(gsv, list, key, name, 4, &io);
}

int DlstPutText(Gsv* gsv, Dlst* list, int32_t key, const char* name, const char* text) {
  DlstIo io{};
  io.data = text;
  return Access(gsv, list, key, name, 5, &io);
}

int DlstGetRaw(Gsv* gsv, Dlst* list, int32_t key, const char* name, void* buffer, int32_t length) {
  DlstIo io{};
  io.buffer = static_cast<char*>(buffer);
  io.length = length;
  return Access(gsv, list, key, name, 6, &io);
}

int DlstPutRaw(Gsv* gsv, Dlst* list, int32_t key, const char* name, const void* bytes, int32_t length) {
  DlstIo io{};
  io.data = bytes;
  io.length = length;
  return Access(gsv, list, key, name, 7, &io);
}

// Every failure is reduced to -2, unlike the other field calls, which hand the operation's result
// through.
int DlstOpenStream(Gsv* gsv, Dlst* list, int32_t key, const char* name, void** stream, int option) {
  *stream = nullptr;
  DlstIo io{};
  io.stream = stream;
  io.stream_arg = option;
  return Access(gsv, list, key, name, 8, &io) != 0 ? -2 : 0;
}

int DlstReadRaw(Gsv* gsv, Dlst* list, int32_t key, const char* name, void* buffer, int32_t length) {
  DlstIo io{};
  io.buffer = static_cast<char*>(buffer);
  io.length = length;
  return Access(gsv, list, key, name, 9, &io);
}

int DlstGetValue(Gsv* gsv, Dlst* list, int32_t key, const char* name, DlstValue* out) {
  std::memset(out, 0, sizeof *out);
  DlstIo io{};
  io.buffer = reinterpret_cast<char*>(out->data);
  io.length = sizeof out->data;
  int r = Access(gsv, list, key, name, 10, &io);
  out->type = io.type;
  // Integer classes (signed, unsigned, date, extended date) arrive in io.value; text and numbers
  // have been written directly to out->data through the buffer.
  switch (io.type & 0xF0) {
    case 0x10:
    case 0x20:
    case 0x30:
    case 0x50:
      out->value = io.value;
      break;
    default:
      break;
  }
  return r;
}

// Takes a document id and not a row key, so nothing is masked on the way in.
int DlstFindRow(Gsv* gsv, Dlst* list, int32_t id, int32_t* key) {
  *key = 0;
  return list->ops->Find(gsv, list, id, key);
}

int32_t DlstGetBase(Gsv* gsv, Dlst* list, int32_t key) {
  if (!MaskKey(list, &key)) return 0;
  return list->ops->GetBase(gsv, list, key);
}

// Masks a copy of the keys, leaving the caller's array untouched. One key without a row fails the
// whole batch before anything is deleted.
int DlstBulk(Gsv* gsv, Dlst* list, const int32_t* keys, int count, int mode, const char* name,
             uint8_t* flags) {
  if (count <= 0) return list->ops->Delete(gsv, list, keys, 0, mode, name, flags);
  if (list->ops->position_keys == 0) return list->ops->Delete(gsv, list, keys, count, mode, name, flags);
  int32_t frame[kDefaultKeys];
  int32_t* copy = frame;
  if (count > kDefaultKeys) {
    copy = static_cast<int32_t*>(
        HEAP_alloc_huge(gsv, gsv->heap, sizeof(int32_t) * static_cast<size_t>(count), kColourDlstKeys));
    if (copy == nullptr) return MSG_push(gsv, kMsgError, kMsgDlstNoMemory);
  }
  int r = 0;
  for (int i = 0; i < count && r == 0; i++) {
    copy[i] = keys[i];
    if (!MaskKey(list, &copy[i])) r = -2;
  }
  if (r == 0) r = list->ops->Delete(gsv, list, copy, count, mode, name, flags);
  if (copy != frame) HEAP_free_huge(gsv, gsv->heap, copy);
  return r;
}

int DlstGetEntry(Gsv* gsv, Dlst* list, int32_t key, Part** part, int32_t* row) {
  Part* p = nullptr;
  int32_t r0 = 0;
  if (list == nullptr || !MaskKey(list, &key)) return -2;
  int r = list->ops->GetPart(gsv, list, key, &p, &r0);
  // A success without a part counts as failure, so callers may use the part whenever the result is
  // 0.
  if (r == 0 && p == nullptr) r = -2;
  if (part != nullptr) *part = p;
  if (row != nullptr) *row = r0;
  return r;
}

// Goes straight to the range operation without masking `first`, so the key must already have the
// form that operation takes.
int DlstWrite(Gsv* gsv, Dlst* list, int32_t first, int32_t count, const char* name, uint8_t* out) {
  return list->ops->RngRdInt(gsv, list, first, count, name, out);
}

int DlstWriteEx(Gsv* gsv, Dlst* list, int32_t first, int32_t count, const char* name, uintptr_t values) {
  return list->ops->RngWrInt(gsv, list, first, count, name, values, 0);
}

int DlstGetInfo(Gsv* gsv, Dlst* list, int code, intptr_t* out) {
  return list->ops->GetInfo(gsv, list, code, out);
}

// For the primary-key kind the key already is the document id. Otherwise the id is read from the
// row, and 0 stands for a failed read.
uint32_t DlstDocId(Gsv* gsv, Dlst* list, int32_t key) {
  if (list->ops->kind == kDlstPrimaryKey) return static_cast<uint32_t>(key);
  int32_t value = 0;
  if (DlstGetLong(gsv, list, key, "_DOCID", &value) != 0) return 0;
  return static_cast<uint32_t>(value);
}

int DlstValueCompare(Gsv* gsv, const DlstValue* a, const DlstValue* b) {
  int ca = a->type & 0xF0;
  int cb = b->type & 0xF0;
  // The highest class accepted is 0x50; from 0x60 on there is no ordering, and -2 sets that apart
  // from the results -1, 0 and 1.
  if (ca > 95 || cb > 95) return -2;
  // Classes rank in their numeric order: text, signed, unsigned, date,
  // number, extended date.
  if (ca != cb) return ca < cb ? -1 : 1;
  auto sign = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
  switch (ca) {
    // A null text sorts before every other text, and two nulls are equal.
    case 0x00: {
      bool na = (a->type & kValueNull) != 0;
      bool nb = (b->type & kValueNull) != 0;
      if (na || nb) return na == nb ? 0 : (na ? -1 : 1);
      // The data bytes may be full with no terminator, so each is copied into an array one byte
      // longer.
      char ta[sizeof a->data + 1];
      char tb[sizeof b->data + 1];
      std::memcpy(ta, a->data, sizeof a->data);
      std::memcpy(tb, b->data, sizeof b->data);
      ta[sizeof a->data] = tb[sizeof b->data] = '\0';
      int r = gsv->lng.compare != nullptr ? gsv->lng.compare(gsv, ta, tb) : std::strcmp(ta, tb);
      // Reduces the result to -1, 0 or 1, so a comparison returning -2 is not mistaken for an
      // error.
      return sign(r, 0);
    }
    case 0x10:
      return sign(a->value, b->value);
    case 0x40: {
      NumValue x;
      NumValue y;
      std::memcpy(x.b, a->data, 8);
      std::memcpy(y.b, b->data, 8);
      return sign(NUM_compare(gsv, &x, &y), 0);
    }
    default:
      // Compared as unsigned: a stored 0xFFFFFFFF ranks above 1, where a signed comparison would
      // put it below.
      return sign(static_cast<uint32_t>(a->value), static_cast<uint32_t>(b->value));
  }
}

int KbSlotAlloc(Gsv* gsv, KbSlotRecord* record) {
  DlstKindTable* t = MakeTable(gsv);
  if (t == nullptr) return -2;
  // Built on first use: word 2 holds 3, word 3 holds 4, and so on up to word 62, which holds -1.
  if (!t->kb_chain) {
    t->kb[1] = kKbFirst;
    for (int i = kKbFirst; i < kKbLast; i++) t->kb[i] = i + 1;
    t->kb[kKbLast] = -1;
    t->kb_chain = true;
  }
  intptr_t slot = t->kb[1];
  // With all 61 slots taken the head is -1 and fails this range test.
  if (slot < kKbFirst || slot > kKbLast) return MSG_push(gsv, kMsgError, kMsgKbSlotsFull, kKbSlots);
  t->kb[1] = t->kb[slot];
  t->kb[slot] = reinterpret_cast<intptr_t>(record);
  record->slot = static_cast<int32_t>(slot);
  // The slot number fills the top byte: slot 2 gives handles from 0x02000000, and from 0x42000000
  // when writable. Slots end at 62, so they never reach the bit 0x40000000.
  record->handle_base = static_cast<uint32_t>(slot) << 24;
  record->writable_base = record->handle_base | 0x40000000u;
  return 0;
}

int KbSlotFree(Gsv* gsv, KbSlotRecord* record) {
  DlstKindTable* t = Table(gsv);
  // The slot must still hold this very record, so freeing twice or passing a stale record gives -2
  // and leaves the chain intact.
  if (t == nullptr || record == nullptr || record->slot < kKbFirst || record->slot > kKbLast ||
      t->kb[record->slot] != reinterpret_cast<intptr_t>(record)) {
    return -2;
  }
  // The slot becomes the new head and is the next one given out.
  t->kb[record->slot] = t->kb[1];
  t->kb[1] = record->slot;
  record->slot = 0;
  record->handle_base = record->writable_base = 0;
  return 0;
}

KbSlotRecord* KbFromHandle(Gsv* gsv, uint32_t handle) {
  DlstKindTable* t = Table(gsv);
  // Tested first, because handle 1 has slot bits of 0 and would fail the range test below.
  if (handle == 1) return t != nullptr ? reinterpret_cast<KbSlotRecord*>(t->kb[0]) : nullptr;
  // The mask drops the writable bit, so 0x02000005 and 0x42000005 both lead to slot 2.
  uint32_t slot = (handle >> 24) & 0x3F;
  if (slot < kKbFirst || slot > kKbLast) {
    IERR_report(gsv, 0, "error %d", -2);
    return nullptr;
  }
  if (t == nullptr || !t->kb_chain) return nullptr;
  intptr_t word = t->kb[slot];
  // A free slot holds a small slot number (or -1), never a record address.
  if (word <= kKbLast) return nullptr;
  return reinterpret_cast<KbSlotRecord*>(word);
}

// Stores just the pointer for handle 1; the slot chain is not involved.
void KbSetReserved(Gsv* gsv, KbSlotRecord* record) {
  DlstKindTable* t = MakeTable(gsv);
  if (t != nullptr) t->kb[0] = reinterpret_cast<intptr_t>(record);
}

// Tries the names in order and takes the row count of the first field that exists. If that count
// cannot be read, the search ends with the error and the remaining names are not tried.
int DocKeyField(Gsv* gsv, SdbTable* table, uint16_t* count) {
  static const char* const kNames[] = {"SrkQgwKey", "_DOCID", "DOCFORMAT", "DOC"};
  *count = 0;
  for (const char* name : kNames) {
    int field = SdbFieldFind(gsv, table, name);
    if (field < 0) continue;
    int32_t rows = SdbNumRecords(gsv, table, field);
    if (rows < 0) break;
    *count = static_cast<uint16_t>(rows);
    return 0;
  }
  return MSG_push(gsv, kMsgError, kMsgDocKeyField, SdbGetPath(gsv, table)), -2;
}

const char* RetLabel(Gsv* gsv, int index) {
  if (index < 0 || index > 2) return "???";
  DlstKindTable* t = MakeTable(gsv);
  if (t == nullptr) return "???";
  if (t->labels[index] == nullptr) {
    char text[256];
    if (MSG_lookup(gsv, kMsgRetLabel0 + index, nullptr, nullptr, text) != 0) return "???";
    t->labels[index] = HEAP_strdup(gsv, gsv->heap, text, kColourDefault);
    if (t->labels[index] == nullptr) return "???";
  }
  return t->labels[index];
}

// Sets just these two entries, through which the runtime reaches this module, and leaves the rest
// of the table alone.
void DlstInstallOps(TableOps* ops) {
  ops->dlst_read_field = OpsReadField;
  ops->ret_label = OpsRetLabel;
}
