// Key drivers: the document-list kinds whose keys name documents of the
// session's registered partitions (part_set.h).
//
//   "SrvSesKey" (3)    the document number: partition base plus row
//   "PrimaryKey" (4)   the document's "_DOCID" value
//   "PartitionKey" (5) the partition's handle in bits 16 to 31, the row in
//                      bits 0 to 15
//   "FlatList" (7)     the ordinal of a document over all registered
//                      partitions in sequence order, from 0
//
// A key outside its kind's range (an unknown partition, a row not below the
// partition's document count, a number no partition holds) gives -2 or a
// base key of 0; it never reaches a row of another partition.
#ifndef FULLTEXT_COLLECTION_KEY_DRIVERS_H_
#define FULLTEXT_COLLECTION_KEY_DRIVERS_H_

#include "fulltext/storage/dlst.h"

extern const DlstOps kSrvSesKeyOps;
extern const DlstOps kPrimaryKeyOps;
extern const DlstOps kPartitionKeyOps;
extern const DlstOps kFlatListOps;

// Security of a document: bit 31 marks it deleted.
inline constexpr uint32_t kSecurityDeleted = 0x80000000u;

#endif  // FULLTEXT_COLLECTION_KEY_DRIVERS_H_
