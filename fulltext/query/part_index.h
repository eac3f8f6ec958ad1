// The word-index build of the partitions that collection jobs make.
#ifndef FULLTEXT_QUERY_PART_INDEX_H_
#define FULLTEXT_QUERY_PART_INDEX_H_

#include "fulltext/collection/coll_jobs.h"

// Runs the word-index build over a new partition's document table.
int PartIndexRun(Gsv* gsv, const PartIndexArgs* args);
// Installs PartIndexRun as the collection jobs' word-index build.
void PartIndexInstall();

#endif  // FULLTEXT_QUERY_PART_INDEX_H_
