// Search of a text field stored in sorted order (a word table) by a wildcard
// pattern.
#ifndef FULLTEXT_STORAGE_SORTED_SEARCH_H_
#define FULLTEXT_STORAGE_SORTED_SEARCH_H_

#include <cstddef>
#include <cstdint>

#include "fulltext/runtime/gsv.h"
#include "fulltext/storage/sdb.h"

inline constexpr int kMsgSortedMany = -28202;   // (pattern, count, root name)
inline constexpr int kMsgSortedRange = -28203;  // (pattern, size, root name)
inline constexpr int kMsgSortedMatch = -28204;  // (pattern)
inline constexpr int kMsgSortedHigh = -28205;   // (pattern)
inline constexpr int kMsgSortedLow = -28206;    // (pattern)
inline constexpr int kSortedMatchesMax = 10000;

// Flags: 0x01 case-sensitive matching, 0x02 bounds by the table's binary
// search.
inline constexpr int kSortedCase = 0x01;
inline constexpr int kSortedBinary = 0x02;

// The rows of `field` whose values match `pattern`: 0 with *out a block
// {count, rows ...} from `heap` (colour 51, freed with HEAP_free_huge), or
// null when the range of the pattern's literal head is empty; -1 after
// -28202 or -28203; -2 after -28204, -28205 or -28206.
int SortedFieldSearch(Gsv* gsv, Heap* heap, int32_t** out, SdbTable* table, int field, const char* pattern,
                      int flags);
// The same with the field's values given by `value_at` (with `user`): the
// value of a row cut to `size` - 1 characters, as the field holds it; 0, or
// -2 when it cannot be had. A null `value_at` reads the field.
using SortedValueFn = int (*)(Gsv* gsv, void* user, int32_t row, char* out, int32_t size);
int SortedFieldSearch(Gsv* gsv, Heap* heap, int32_t** out, SdbTable* table, int field, const char* pattern,
                      int flags, SortedValueFn value_at, void* user);
// Narrows where the first row whose value's first `n` characters compare
// above `head` (`above`) or not below it, case-blind, lies: it lies in
// [*lo, *hi] on the call, and in the (narrower) range left there on return;
// 0, or -2 when the range cannot be had (the search then goes on over the
// range as given).
using SortedNarrowFn = int (*)(Gsv* gsv, void* user, const char* head, size_t n, bool above, int32_t* lo,
                               int32_t* hi);
// The same with the rows where the head's range begins and ends narrowed by
// `narrow` (with `narrow_user`) before they are searched; a null `narrow`
// searches all rows.
int SortedFieldSearch(Gsv* gsv, Heap* heap, int32_t** out, SdbTable* table, int field, const char* pattern,
                      int flags, SortedValueFn value_at, void* user, SortedNarrowFn narrow,
                      void* narrow_user);

#endif  // FULLTEXT_STORAGE_SORTED_SEARCH_H_
