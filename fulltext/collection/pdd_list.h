// The collection's partition list: names of partitions and directory
// revisions, and the sweep that keeps the newest revisions fresh.
#ifndef FULLTEXT_COLLECTION_PDD_LIST_H_
#define FULLTEXT_COLLECTION_PDD_LIST_H_

#include <cstdint>

#include "fulltext/collection/coll.h"

inline constexpr int kPddNumberSpan = 100000000;  // numbered names wrap after 99999999

// "%s/%8.8ld" of the partitions' folder and the number, into buffer (256
// bytes), or a task heap copy when buffer is null.
char* PartPathName(Coll* coll, int32_t number, char* buffer);
// The last path component without extension read as a number.
int32_t PartNumberOf(const char* path);
// The newest and the next numbered "????????.pdd" of a directory folder.
int PddLatestName(Gsv* gsv, const char* folder, char* out);
int PddNextName(Gsv* gsv, const char* folder, char* out);
// Whether the current directory's file time differs from the loaded one.
bool PddChanged(Coll* coll);
// Whether number d is checked by the sweep with current number c and K kept.
bool PddSweepChecks(int32_t current, int32_t keep, int32_t d);
// Touches the newest directory revisions; one that cannot be touched is
// removed, except the current one, which fails the sweep.
int PddSweep(Coll* coll);

#endif  // FULLTEXT_COLLECTION_PDD_LIST_H_
