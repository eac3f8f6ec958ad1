// What the core keeps for a database's full-text index: the control calls the
// full-text provider makes around index runs, deletions and searches.
//
// CairnDbFullTextControl(db, code, 0, value) by code:
//   CAIRN_FT_CHECK (1)        0: the index may be used.
//   CAIRN_FT_BEGIN (2)        enters the database's full-text section (one
//                             caller at a time in all processes); waits up to
//                             CAIRN_DB_BUSY_MS, then CAIRN_ERR_DB_BUSY.
//   CAIRN_FT_END (4)          leaves the section.
//   CAIRN_FT_TOUCH (3, 5, 6)  kept for callers; nothing to do here.
//   CAIRN_FT_INDEXERS (9)     registers the caller's handle as running an
//                             index run and gives in *value the runs in
//                             progress on the database, this one included.
//   CAIRN_FT_DONE (10)        ends the handle's index run.
//   CAIRN_FT_USERS (7)        *value: the index runs in progress on the
//                             database, in any process.
//   CAIRN_FT_BATCH (11)       *value: the batch divisor in its high 16 bits
//                             (0 here: the caller takes 1).
// Index runs of other processes are seen through a lock file beside the
// database ("<file>-ftindex"), the section through "<file>-ftlock".
#ifndef PLATFORM_CAIRN_CAIRN_FULLTEXT_H_
#define PLATFORM_CAIRN_CAIRN_FULLTEXT_H_

#include "platform/cairn/cairn_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CAIRN_FT_CHECK 1
#define CAIRN_FT_BEGIN 2
#define CAIRN_FT_TOUCH 3
#define CAIRN_FT_END 4
#define CAIRN_FT_USERS 7
#define CAIRN_FT_INDEXERS 9
#define CAIRN_FT_DONE 10
#define CAIRN_FT_BATCH 11

CAIRN_API CairnStatus CairnDbFullTextControl(CairnDbHandle db, uint16_t code, uint32_t reserved,
                                             uint32_t* value);
// 1 when the database is a catalog of other databases (mode
// CAIRN_DB_MODE_CATALOG), else 0.
CAIRN_API int CairnDbIsCatalog(CairnDbHandle db);

#ifdef __cplusplus
}
#endif

#endif  // PLATFORM_CAIRN_CAIRN_FULLTEXT_H_
