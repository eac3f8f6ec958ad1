// Dispatch fields: the fields of a collection's gateway table (its
// "DOCUMENTS" table), read and written through the gateway by the document's
// key ("SrkQgwKey"), and the generic table driver's hand-off of such fields
// and of named-descriptor fields ("$"/"#" names).
#ifndef FULLTEXT_PROVIDER_DISPATCH_FIELD_H_
#define FULLTEXT_PROVIDER_DISPATCH_FIELD_H_

#include <cstdint>

#include "fulltext/provider/gateway_client.h"
#include "fulltext/storage/dlst.h"

struct Coll;

// The gateway table's field of that name (the task's case-blind collating
// compare), or null.
const QgwField* DispatchFieldFind(Gsv* gsv, QgwTable* table, const char* name);

// One access (the modes of field_access.h) of field `name` of the document
// `key` of `list`, through `collection`'s gateway table. The gateway key is
// `key_text` when given, else the document's "SrkQgwKey" text. Mode 8 puts an
// InStream over the document's gateway stream of the field into *io->stream;
// mode 9 answers the gateway stream's location name. 0, or -2 with the
// caller's buffers unchanged.
int DispatchFieldAccess(Gsv* gsv, Dlst* list, int32_t key, Coll* collection, const char* key_text,
                        const char* name, int mode, DlstIo* io);

// A collection's document gateway: the session on "<c>/style/style.qgw"
// (the default gateway when the file names none) and its "DOCUMENTS" table,
// kept in the handle. 0, 14 when a stand-in gateway serves, or -2 with
// nothing kept. The close frees both.
int DocGatewayOpen(Coll* coll);
void DocGatewayClose(Coll* coll);

// Sends the generic driver's dispatch and descriptor fields here, and opens
// every collection's document gateway with the collection.
void DispatchFieldsInstall();

#endif  // FULLTEXT_PROVIDER_DISPATCH_FIELD_H_
