/*
 * Lets the rows of a record table be used as a document list. GenericListNew creates the list and
 * stores the table and collection in its private part, and callers then reach the static functions
 * here through kGenericSdbOps. A field access is offered to the descriptor hook, then to the
 * dispatch hook, and goes to DlstTableAccess when neither claims it. The hooks are shared by all
 * lists and set through GenericFieldsInstall, so until that is called, accesses go straight to the
 * table.
 */
#include "fulltext/storage/generic_sdb.h"

#include <algorithm>
#include <cstring>

#include "fulltext/runtime/ierr.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/storage/part.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"

namespace {

// The private part of a kind-6 list.
struct GenericList {
  Part part;         // `docs` is the table, `count` the row count
  void* collection;  // its dispatch fields come first, or null
};

GenericFieldHooks g_fields{};

// Casts without looking at the list's kind, so it may only be used on a kind-6 list.
GenericList* Generic(Dlst* list) { return static_cast<GenericList*>(DlstPrivate(list)); }

// Codes 19 to 22 all answer with the row count; a null out just asks whether the code is known.
int GenericGetInfo(Gsv*, Dlst* list, int code, intptr_t* out) {
  if (code < 19 || code > 22) return -2;
  if (out != nullptr) *out = Generic(list)->part.count;
  return 0;
}

int GenericGetPart(Gsv*, Dlst* list, int32_t key, Part** part, int32_t* row) {
  GenericList* g = Generic(list);
  // Only the low 16 bits select the row, so key 0x10003 means row 3 here. GenericAccess compares
  // the whole key and would refuse it.
  uint32_t k = static_cast<uint32_t>(key) & 0xFFFF;
  if (k >= g->part.count) return -2;
  if (part != nullptr) *part = &g->part;
  if (row != nullptr) *row = static_cast<int32_t>(k);
  return 0;
}

int GenericAccess(Gsv* gsv, Dlst* list, int32_t key, const char* name, int mode, DlstIo* io) {
  GenericList* g = Generic(list);
  if (key < 0 || key >= g->part.count) return -2;
  if (name != nullptr && (name[0] == '$' || name[0] == '#') && g_fields.descriptor != nullptr) {
    const int r = g_fields.descriptor(gsv, list, key, name, mode, io);
    // An answer of 1 passes the name on to the next stage; other answers are final.
    if (r != 1) return r;
  }
  if (g->collection != nullptr && g_fields.dispatch != nullptr) {
    const int r = g_fields.dispatch(gsv, list, key, g->collection, name, mode, io);
    if (r != 1) return r;
  }
  SdbTable* table = g->part.docs;
  int field = SdbFieldFind(gsv, table, name);
  if (field < 0) {
    // Mode 0 asks for a field's type and can serve as a probe, so a missing field is silent there
    // unless the caller wants the message.
    if (mode != 0 || io->want_message) MSG_push(gsv, kMsgError, kMsgSdbNoField, SdbGetName(gsv, table), name);
    return -2;
  }
  if (mode == 0) {
    io->type = static_cast<uint8_t>(SdbFieldType(gsv, table, field));
    return 0;
  }
  if (mode < 0 || mode > 9) {
    IERR_report(gsv, 0, "Generic Access mode %d", mode);
    return -2;
  }
  return DlstTableAccess(gsv, table, field, key, mode, io);
}

}  // namespace

int GenericDispatchAccess(Gsv* gsv, Dlst* list, int32_t key, void* collection, const char* name, int mode,
                          DlstIo* io) {
  if (collection == nullptr || g_fields.dispatch == nullptr) return 1;
  return g_fields.dispatch(gsv, list, key, collection, name, mode, io);
}

// The initialisers are positional, so their order must follow DlstOps; a null is an operation this
// kind does not supply.
const DlstOps kGenericSdbOps = {
    kDlstGenericSdb, 0,       1,       0,       "Generic-SDB", nullptr,
    GenericGetInfo,  nullptr, nullptr, nullptr, nullptr,       GenericGetPart,
    GenericAccess,   nullptr, nullptr, nullptr,
};

// The hooks are copied, so the caller's record may go away afterwards. Null clears both.
void GenericFieldsInstall(const GenericFieldHooks* hooks) {
  g_fields = hooks != nullptr ? *hooks : GenericFieldHooks{};
}

Dlst* GenericListNew(Gsv* gsv, SdbTable* table, int32_t rows, void* collection) {
  if (rows < 0) {
    rows = -1;
    // The first field found decides: if its record count is negative, the later names are not
    // tried and no list is made.
    for (const char* name : {"DOCFORMAT", "_DOCID", "DOC"}) {
      int field = SdbFieldFind(gsv, table, name);
      if (field >= 0) {
        rows = SdbNumRecords(gsv, table, field);
        break;
      }
    }
    if (rows < 0) return nullptr;
  }
  Dlst* list = nullptr;
  if (DlstNew(gsv, &list, kDlstGenericSdb, sizeof(GenericList)) != 0) return nullptr;
  GenericList* g = Generic(list);
  g->part.docs = table;
  g->part.presence = kPartHasDocs;
  // The count is 16 bits wide. 70000 rows are capped at 65535, where a plain cast would wrap to
  // 4464.
  g->part.count = static_cast<uint16_t>(std::min<int32_t>(rows, 0xFFFF));
  g->collection = collection;
  return list;
}

void* GenericListCollection(Dlst* list) {
  // This check has to come before Generic, since another kind's private part has a different
  // layout.
  if (list == nullptr || list->ops == nullptr || list->ops->kind != kDlstGenericSdb) return nullptr;
  return Generic(list)->collection;
}

int DlstTableAccess(Gsv* gsv, SdbTable* table, int field, int32_t row, int mode, DlstIo* io) {
  switch (mode) {
    case 1: {
      int32_t size = SdbFieldSize(gsv, table, field, row);
      if (size < 0) return -2;
      io->value = size;
      return 0;
    }
    case 2:
      return SdbFieldReadInt(gsv, table, field, row, &io->value);
    case 3:
      return SdbFieldWriteInt(gsv, table, field, row, io->value);
    case 4:
      if (io->buffer == nullptr || io->length < 1) return -2;
      // Ends the text first, so the buffer starts out as a valid empty string before the
      // conversion runs.
      io->buffer[0] = '\0';
      return SdbFieldToText(gsv, table, field, row, io->buffer, io->length, io->text_flags);
    case 5:
      return SdbFieldWriteText(gsv, table, field, row, static_cast<const char*>(io->data)) < 0 ? -2 : 0;
    case 6: {
      int32_t size = SdbFieldSize(gsv, table, field, row);
      // A negative length must be refused here, because the minimum below would pass it on as the
      // read size. With 100 bytes stored and a length of 40, 40 are read.
      if (size < 0 || io->length < 0) return -2;
      return SdbFieldRead(gsv, table, field, row, io->buffer, std::min(size, io->length));
    }
    case 7:
      return SdbFieldWrite(gsv, table, field, row, io->data, io->length);
    case 8: {
      const SdbFieldSlot* slot = SdbFieldDesc(gsv, table, field);
      if (slot == nullptr || io->stream == nullptr) return -2;
      // The low four bits of the type select the kind, and a kind without a stream function gives
      // -2.
      const SdbKindOps* ops = SdbKind(slot->field->type & 0x0F);
      if (ops->stream == nullptr) return -2;
      return ops->stream(gsv, io->stream, table, slot, row, io->stream_arg) != 0 ? -2 : 0;
    }
    case 9:
      // The location text of a dispatch field: its stored value as text.
      if ((SdbFieldType(gsv, table, field) & 0x0F) != kSdbDispatch || io->buffer == nullptr ||
          io->length < 1) {
        return -2;
      }
      return SdbFieldToText(gsv, table, field, row, io->buffer, io->length, 0);
    default:
      return -2;
  }
}
