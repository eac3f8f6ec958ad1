// Replication between two replicas of a database (same replica id): each
// note goes where the other copy is older, by UNID and originator id
// (sequence number, then sequence time). A receiving replica takes no
// change older than its cut-off date, and only the documents its
// replication formula (a note of class kClassReplFormula with the compiled
// formula in "$ReplFormula") selects. Deletions travel as deletion stubs.
#ifndef PLATFORM_CAIRN_REPLICATION_H_
#define PLATFORM_CAIRN_REPLICATION_H_

#include <cstdint>

#include "platform/cairn/cairn_types.h"
#include "platform/cairn/formula_eval.h"

namespace kvapi {

inline constexpr char kReplFormulaItem[] = "$ReplFormula";

struct ReplicationStats {
  uint32_t added = 0, updated = 0, deleted = 0, skipped = 0;
};

// Writes every note of `class_mask` of `from` into `to` under its own
// originator id (design templates, database copies).
CairnStatus CopyNotes(CairnDbHandle from, CairnDbHandle to, uint16_t class_mask, ReplicationStats* stats);
// Gives `to` the replica id of `from` and copies the notes of `class_mask`.
CairnStatus MakeReplica(CairnDbHandle from, CairnDbHandle to, uint16_t class_mask);
// Sends the changes of `from` to `to` (one way).
CairnStatus ReplicateOneWay(CairnDbHandle from, CairnDbHandle to, const FormulaEnv& env,
                            ReplicationStats* stats);

}  // namespace kvapi

#endif  // PLATFORM_CAIRN_REPLICATION_H_
