// The "FWWORD" tree of "FWIDX" (see fw_words.h) as it narrows a case-blind
// prefix search of a word table's words.
#ifndef FULLTEXT_COLLECTION_FW_TREE_H_
#define FULLTEXT_COLLECTION_FW_TREE_H_

#include <cstddef>
#include <cstdint>

#include "fulltext/runtime/gsv.h"
#include "fulltext/storage/sdb.h"

// Narrows where the first row of `field` (the table's "FWWORD") whose
// word's first `n` characters compare above `head` (`above`) or not below
// it, case-blind, lies: it lies in [*lo, *hi] on the call and in the range
// left there on return, as far as the nodes of the word tree decide. 0 (the
// range as it was without a tree), or -2 when the tree cannot be read or
// disagrees with the range, which then stays as it was. A wildcard look-up
// hands it to SortedFieldSearch as its narrowing.
int FwTreePrefixBound(Gsv* gsv, SdbTable* table, int field, const char* head, size_t n, bool above,
                      int32_t* lo, int32_t* hi);

#endif  // FULLTEXT_COLLECTION_FW_TREE_H_
