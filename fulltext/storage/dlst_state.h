// The state operations of document lists: positions, lookups, counts and
// steps through a list's rows, the refresh that spills a large list into its
// named set, list attributes and the field listing.
//
// A list's state is its result list (kind "ResultKey"); a list without one
// answers by the row-flag rules of its kind: rows 1 upwards, -199 "no row",
// bit 30 (0x40000000) masked off. Every function returns -2 for a request
// the list cannot answer, never reading outside it.
#ifndef FULLTEXT_STORAGE_DLST_STATE_H_
#define FULLTEXT_STORAGE_DLST_STATE_H_

#include <cstdint>

#include "fulltext/storage/dlst.h"

inline constexpr int32_t kDlstStepBack = 2;
inline constexpr int32_t kDlstStepOn = 3;
// A list spills into its named set once it holds this many rows and its
// limit is at most kDlstSpillLimit.
inline constexpr int32_t kDlstSpillRows = 10000;
inline constexpr int32_t kDlstSpillLimit = 32768;
inline constexpr int kMsgDlstFieldLine = 2112;  // Dbg: list name, row, field, text

// Attributes.
inline constexpr int kDlstAttrKind = 11;
inline constexpr int kDlstAttrBase = 12;
inline constexpr int kDlstAttrState = 13;
inline constexpr int kDlstAttrFirstText = 14;
inline constexpr int kDlstAttrSecondText = 15;
inline constexpr int kDlstAttrProgress = 16;
inline constexpr int kDlstAttrProgressValue = 17;
inline constexpr int kDlstAttrKeepOrder = 18;
inline constexpr int kDlstAttrRows = 19;
inline constexpr int kDlstAttrName = 24;
inline constexpr int kDlstAttrUser = 25;
inline constexpr int32_t kDlstKeepOrderFlag = 0x20;

// 0 with *out, or -2 (with *out 0). Attributes the table does not hold go
// to the kind's GetInfo and SetInfo.
int DlstAttrGet(Gsv* gsv, Dlst* list, int attribute, intptr_t* out);
int DlstAttrSet(Gsv* gsv, Dlst* list, int attribute, intptr_t value);

// The n-th row under `cursor` (0 with *row). Without a state only a
// row-flag list with cursor -199 answers: n with bit 30 set.
int DlstPosition(Gsv* gsv, Dlst* list, int32_t cursor, int32_t n, int32_t* row);
// The row holding `value` after `cursor`; 0 with *row or -2.
int DlstLookup(Gsv* gsv, Dlst* list, int32_t cursor, int32_t value, int32_t* row);
// The rows under `row`; without a state -199 gives attribute 19, a row-flag
// list 0, others -2.
int32_t DlstRowCount(Gsv* gsv, Dlst* list, int32_t row);
// The row before (direction 2) or after (3): -199 before the first, 0 after
// the last; -2 when the list cannot step.
int32_t DlstStep(Gsv* gsv, Dlst* list, int32_t row, int direction);
int32_t DlstFirst(Gsv* gsv, Dlst* list);
int32_t DlstNext(Gsv* gsv, Dlst* list, int32_t row);
// -1, 0 or 1 for a against b.
int DlstRowCompare(Gsv* gsv, Dlst* list, int32_t a, int32_t b);
// The documents first .. first + count - 1 are gone: the state drops them
// and its progress callback hears code 2. 0 or -2.
int DlstStateNotify(Gsv* gsv, Dlst* list, uint32_t first, uint32_t count);
// Adds rows (document offsets) to the state. 0 or -2.
int DlstStateAddRows(Gsv* gsv, Dlst* list, const int32_t* rows, int32_t count);
// Settles the state; a list of kDlstSpillRows rows or more whose limit is at
// most kDlstSpillLimit, with a base and a named set that has a key table,
// hands its rows, sorted, to that key table. 0 or -2.
int DlstRefresh(Gsv* gsv, Dlst* list);
// Posts message 2112 for each named field of the row (the field's text, or
// the kind table's first message text when it cannot be read: then -2).
int DlstFieldsPrint(Gsv* gsv, Dlst* list, int32_t row, int count, const char* const* names);
// The base row of a row, down to the task's table of all documents; 0 when a
// list has no base or cannot map.
int32_t DlstRowDocId(Gsv* gsv, Dlst* list, int32_t row);
// A result-key list (kind 1) maps the row through its state into its base
// list: *list becomes that list and the base row is returned. Other lists,
// and a row that cannot be mapped, answer the row itself.
int32_t DlstRowMap(Gsv* gsv, Dlst** list, int32_t row);

#endif  // FULLTEXT_STORAGE_DLST_STATE_H_
