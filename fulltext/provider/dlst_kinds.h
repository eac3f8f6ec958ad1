// The engine's built-in document-list kinds, registered in the session's
// kind table when the session starts.
#ifndef FULLTEXT_PROVIDER_DLST_KINDS_H_
#define FULLTEXT_PROVIDER_DLST_KINDS_H_

#include "fulltext/runtime/gsv.h"
#include "fulltext/runtime/session.h"

// Registers the built-in kinds ("Generic-SDB", "FlatList", "SrvSesKey",
// "PrimaryKey", "PartitionKey"; result lists bring "ResultKey") and frees
// the kind table at task end. 0 or -2.
int StyleDefaults(Gsv* gsv);
// The kind entry of a kind as the session services hand it out.
void* DlstKindService(Gsv* gsv, int kind);
// Fills the session-service slots of document lists and the partition set:
// the kind entries, and the counted start and stop of the partition set.
void DlstKindsSetServices(SessionServices* services);

#endif  // FULLTEXT_PROVIDER_DLST_KINDS_H_
