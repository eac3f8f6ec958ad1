// Walks over a named descriptor's keyed set as document ids: the set holds
// document numbers of the session, and each run's first number is turned
// into its "_DOCID" value through the "SrvSesKey" list (dlst.h).
#ifndef FULLTEXT_STORAGE_DLFD_WALK_H_
#define FULLTEXT_STORAGE_DLFD_WALK_H_

#include <cstdint>

#include "fulltext/runtime/gsv.h"

struct OutWriter;

// KtabNextRun on the descriptor's set with *first turned into a document
// id. At the end the cursor becomes -1 (0xFFFFFFFF), *count 0, and 0 is
// returned; -2 when the descriptor is missing (posted), has no set, or the
// cursor is already -1.
int DlfdNextDocRun(Gsv* gsv, const char* name, uint32_t* cursor, uint32_t* first, uint32_t* count,
                   uint32_t* value);

// Called with (output, first id, last id, value); non-zero stops the
// listing. The end of a listing is one call with first, last and value 0.
using DlfdRangePrinter = int (*)(Gsv* gsv, OutWriter* output, uint32_t first, uint32_t last, int32_t value);

// Lists the descriptor's set as id ranges. Without a printer the ranges go
// to the output file named `output` (standard output for null) as lines
// "first[-last][ value]". 0; -2 when the descriptor is missing, the output
// cannot be opened, or the printer stopped the listing.
int DlfdPrintRanges(Gsv* gsv, const char* name, DlfdRangePrinter printer, const char* output);

#endif  // FULLTEXT_STORAGE_DLFD_WALK_H_
