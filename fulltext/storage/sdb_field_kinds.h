// Method tables of the field kinds that keep their values elsewhere: in an
// outside file (dispatch), once per distinct value in a target field
// (indirect) or in a field library (external). Only sdb_field.cc takes them
// into its table of kinds.
#ifndef FULLTEXT_STORAGE_SDB_FIELD_KINDS_H_
#define FULLTEXT_STORAGE_SDB_FIELD_KINDS_H_

#include "fulltext/storage/sdb_field.h"

// Empty slots filled from the default kind.
SdbKindOps SdbKindFilled(SdbKindOps ops);

const SdbKindOps* SdbDispatchKind();
const SdbKindOps* SdbIndirectKind();
// Values computed, stored and filtered by a field library ("SDBFIELD").
const SdbKindOps* SdbExternalKind();

#endif  // FULLTEXT_STORAGE_SDB_FIELD_KINDS_H_
