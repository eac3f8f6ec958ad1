/*
 * Serves the fields of a collection's gateway table: their type, size, text and stream, for one
 * document at a time. Opening a collection stores a gateway session and table in its handle. A
 * later access takes the table from there, settles the document's gateway key, and hands key,
 * field name and the caller's DlstIo to the helper for the mode. The generic table driver gets
 * here through hooks, so the install call has to come before any list access or collection open
 * that relies on them.
 */
#include "fulltext/provider/dispatch_field.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "fulltext/collection/coll.h"
#include "fulltext/collection/coll_open.h"
#include "fulltext/collection/field_access.h"
#include "fulltext/collection/zone_format.h"
#include "fulltext/runtime/fio_stream.h"
#include "fulltext/storage/dlfd.h"
#include "fulltext/storage/generic_sdb.h"

namespace {

constexpr int32_t kKeyMax = 256;  // bytes of a document's gateway key
constexpr uint8_t kTypeText = 2;
constexpr uint8_t kTypeStream = 4;

// Cuts the text to the buffer and terminates it: length 4 and "abcdef" store "abc" and a zero
// byte. Callers must check that length is at least 1, because 0 would wrap round in the unsigned
// subtraction.
void CopyOut(const char* text, DlstIo* io) {
  const size_t n = std::min(std::strlen(text), static_cast<size_t>(io->length) - 1);
  std::memcpy(io->buffer, text, n);
  io->buffer[n] = 0;
}

// Writes *type only on success. A missing field and a field of some other kind both give -2.
int TypeOf(const QgwField* f, uint8_t* type) {
  if (f == nullptr) return -2;
  if (f->kind == kGwKindText)
    *type = kTypeText;
  else if (f->kind == kGwKindStream)
    *type = kTypeStream;
  else
    return -2;
  return 0;
}

int ReadText(Gsv* gsv, QgwTable* table, const char* key, const char* name, DlstIo* io) {
  if (io->buffer == nullptr || io->length < 1) return -2;
  const char* keys[1] = {key};
  const char* names[1] = {name};
  GwReadRequest request{{sizeof(GwReadRequest), kSrkVersion}, 1, keys, 1, names};
  QgwReadResult* result = nullptr;
  if (QgwTableRead(gsv, table, &request, &result) != 0 || result == nullptr) return -2;
  // Starts as a failure, so a reply without a row or column leaves the caller's buffer alone. A
  // null value in a row that exists is different: it reads as an empty string and succeeds.
  int rc = -2;
  if (result->rows >= 1 && result->columns >= 1 && result->values != nullptr) {
    CopyOut(result->values[0] != nullptr ? result->values[0] : "", io);
    rc = 0;
  }
  // The result is released on both outcomes, and only after its text has been copied out.
  QgwTableReadFree(gsv, table, result);
  return rc;
}

// The data is taken as terminated text, so io->length plays no part here. Null data writes an
// empty string.
int WriteText(Gsv* gsv, QgwTable* table, const char* key, const char* name, DlstIo* io) {
  const char* keys[1] = {key};
  const char* names[1] = {name};
  const char* values[1] = {io->data != nullptr ? static_cast<const char*>(io->data) : ""};
  GwUpdateRequest request{{sizeof(GwUpdateRequest), kSrkVersion}, 1, keys, 1, names, values};
  return QgwTableUpdate(gsv, table, &request) == 0 ? 0 : -2;
}

// The field's gateway stream, gathered into a text stream: its byte runs in
// order.
int OpenStream(Gsv* gsv, QgwTable* table, const char* key, const char* name, DlstIo* io) {
  if (io->stream == nullptr) return -2;
  GwStreamRequest request{};
  request.header = {sizeof(GwStreamRequest), kSrkVersion};
  request.field_name = name;
  request.key = key;
  QgwStream* stream = nullptr;
  if (QgwStreamNew(gsv, table, &stream, &request) != 0 || stream == nullptr) return -2;
  std::string text;
  int rc = 0;
  // Appending can run out of memory. Catching that here, instead of letting it leave the function,
  // keeps the stream from being left open.
  try {
    for (;;) {
      GatewayTokenBatch* batch = nullptr;
      if (QgwStreamRead(gsv, stream, &batch) != 0) {
        rc = -2;
        break;
      }
      if (batch == nullptr || batch->item_count == 0) break;
      // Tokens are stepped over by the size the batch states, which may differ from this build's
      // GatewayToken. A size of 0 falls back to the struct's own.
      const size_t stride = batch->item_size != 0 ? batch->item_size : sizeof(GatewayToken);
      bool ended = false;
      for (uint32_t i = 0; i < batch->item_count && !ended; i++) {
        const auto* t =
            reinterpret_cast<const GatewayToken*>(reinterpret_cast<const char*>(batch->items) + stride * i);
        // An end token also hides whatever follows it in the same batch.
        if (t->kind == kTokenEnd) ended = true;
        // For a byte token, words[0] is the length and words[1] the address of the run. Empty and
        // null runs are skipped.
        if (t->kind == kTokenBytes && t->words[0] > 0 && t->words[1] != 0) {
          text.append(reinterpret_cast<const char*>(t->words[1]), static_cast<size_t>(t->words[0]));
        }
      }
      if (ended) break;
    }
  } catch (const std::bad_alloc&) {
    rc = -2;
  }
  // A stream that fails to close spoils the whole read, even when all its bytes had arrived.
  if (QgwStreamFree(gsv, stream) != 0) rc = -2;
  if (rc != 0) return -2;
  // Built in a local first, so *io->stream changes only when everything has succeeded.
  InStream* in = nullptr;
  if (InStreamText(gsv, &in, text.data(), static_cast<uint32_t>(text.size())) != 0) return -2;
  *io->stream = in;
  return 0;
}

// The generic driver's hand-offs.
int GenericDispatch(Gsv* gsv, Dlst* list, int32_t key, void* collection, const char* name, int mode,
                    DlstIo* io) {
  auto* c = static_cast<Coll*>(collection);
  auto* table = static_cast<QgwTable*>(c->gateway_table);
  // 1 means "not a gateway field", and the driver then tries the table's own columns. It differs
  // from -2, which is a gateway field that failed.
  if (table == nullptr || DispatchFieldFind(gsv, table, name) == nullptr) return 1;
  return DispatchFieldAccess(gsv, list, key, c, nullptr, name, mode, io);
}

// Follows the same convention: 1 when no descriptor has that name, else the descriptor access's
// own result.
int GenericDescriptor(Gsv* gsv, Dlst*, int32_t key, const char* name, int mode, DlstIo* io) {
  Dlfd* d = DlfdFind(gsv, name, 0);
  if (d == nullptr) return 1;
  return DescriptorFieldAccess(gsv, d, key, mode, io);
}

}  // namespace

// The first match wins and entries without a name are passed over. The answer points into the
// table's own array, so it must not be used after the table is freed.
const QgwField* DispatchFieldFind(Gsv* gsv, QgwTable* table, const char* name) {
  if (table == nullptr || name == nullptr) return nullptr;
  for (uint16_t i = 0; i < table->field_count; i++) {
    const QgwField& f = table->fields[i];
    if (f.name != nullptr && gsv->lng.fold_compare(gsv, f.name, name) == 0) return &f;
  }
  return nullptr;
}

int DispatchFieldAccess(Gsv* gsv, Dlst* list, int32_t key, Coll* collection, const char* key_text,
                        const char* name, int mode, DlstIo* io) {
  if (collection == nullptr || collection->gateway_table == nullptr || io == nullptr || name == nullptr)
    return -2;
  auto* table = static_cast<QgwTable*>(collection->gateway_table);
  // Declared outside the block below because key_text may point at it until the switch is done.
  char own_key[kKeyMax + 1] = {};
  if (key_text == nullptr) {
    // The key is settled before the mode is looked at, so even a type or size query gives -2 for a
    // document without one.
    if (list == nullptr || DlstGetText(gsv, list, key, "SrkQgwKey", own_key, sizeof own_key, 0) < 0 ||
        own_key[0] == 0) {
      return -2;
    }
    key_text = own_key;
  }
  const QgwField* field = DispatchFieldFind(gsv, table, name);
  switch (mode) {
    case kAccessType:
      return TypeOf(field, &io->type);
    case kAccessTypedGet: {
      // Held in a local so that io->type stays as it was when the text cannot be read.
      uint8_t type = 0;
      if (TypeOf(field, &type) != 0 || ReadText(gsv, table, key_text, name, io) != 0) return -2;
      io->type = type;
      return 0;
    }
    case kAccessSize:
      if (field == nullptr) return -2;
      // The size from the field's definition, not the length of this document's value.
      io->value = field->size;
      return 0;
    case kAccessGetText:
      return ReadText(gsv, table, key_text, name, io);
    case kAccessPutText:
      return WriteText(gsv, table, key_text, name, io);
    case kAccessStream:
      return OpenStream(gsv, table, key_text, name, io);
    case kAccessLocation:
      if (io->buffer == nullptr || io->length < 1) return -2;
      CopyOut(kZoneGatewayStream, io);
      return 0;
    default:
      return -2;
  }
}

int DocGatewayOpen(Coll* coll) {
  Gsv* gsv = coll->task;
  if (GatewayRegistryInit(gsv) != 0) return -2;
  char description[kPathMax];
  CollStylePath(coll, "qgw", description);
  QgwSession* session = nullptr;
  // A positive status is still a success: it can say that a stub gateway serves. It is kept until
  // the table is open, because only then is the answer known.
  const int status = QgwSessionNew(gsv, coll, &session, description, nullptr, coll, 1);
  if (status < 0 || session == nullptr) return -2;
  QgwTable* table = nullptr;
  if (QgwTableNew(gsv, session, &table, "DOCUMENTS") != 0 || table == nullptr) {
    // The handle holds nothing yet, so the session must be freed here or it would be lost.
    QgwSessionFree(gsv, session);
    return -2;
  }
  coll->gateway_session = session;
  coll->gateway_table = table;
  return status == kQgwStubUsed ? kCollStubGateway : 0;
}

// The table goes before the session it was made in. Clearing both pointers makes a second close do
// nothing and makes later field accesses fail with -2.
void DocGatewayClose(Coll* coll) {
  Gsv* gsv = coll->task;
  if (coll->gateway_table != nullptr) QgwTableFree(gsv, static_cast<QgwTable*>(coll->gateway_table));
  if (coll->gateway_session != nullptr) QgwSessionFree(gsv, static_cast<QgwSession*>(coll->gateway_session));
  coll->gateway_table = nullptr;
  coll->gateway_session = nullptr;
}

void DispatchFieldsInstall() {
  // The hooks are passed by address, so they are static and outlive this call.
  static const GenericFieldHooks hooks{GenericDispatch, GenericDescriptor};
  GenericFieldsInstall(&hooks);
  static const CollGatewayHooks gateway{DocGatewayOpen, DocGatewayClose};
  CollGatewayInstall(&gateway);
}
