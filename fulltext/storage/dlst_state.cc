/*
 * Answers questions about the rows of a document list in one of two ways: through the method table
 * of the result list attached as its state, or, when there is none, by plain arithmetic on row
 * numbers for kinds with position keys. Callers start at the first row, step on until 0 comes
 * back, and can translate a row down the chain of base lists. The refresh has a fixed order:
 * settle the state, fetch its keys, sort them and hand them to the key table of the named set.
 */
#include "fulltext/storage/dlst_state.h"

#include <algorithm>
#include <cstring>

#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/storage/dlfd.h"
#include "fulltext/storage/keyed_table.h"
#include "fulltext/storage/result_list.h"

namespace {

ResultList* StateOf(Dlst* list) { return static_cast<ResultList*>(list->state); }

bool RowFlag(const Dlst* list) { return list->ops->position_keys != 0; }

// Brings both spellings of a row to one: in a position-key kind 0x40000005 and 5 both become 5.
// Other kinds may use bit 30 as part of the key, so their rows pass unchanged.
int32_t Mask(const Dlst* list, int32_t row) {
  return RowFlag(list) ? static_cast<int32_t>(static_cast<uint32_t>(row) & ~kDlstRowFlag) : row;
}

// A kind that cannot tell its row count is treated as empty, so stepping through such a list ends
// at once.
int32_t RowsOf(Gsv* gsv, Dlst* list) {
  intptr_t rows = 0;
  return DlstGetInfo(gsv, list, kDlstAttrRows, &rows) == 0 ? static_cast<int32_t>(rows) : 0;
}

bool NamedSet(const char* name) { return name[0] == '$' || name[0] == '#'; }

}  // namespace

int DlstAttrGet(Gsv* gsv, Dlst* list, int attribute, intptr_t* out) {
  *out = 0;
  ResultList* state = StateOf(list);
  // Attributes 14 to 18 are read out of the result list, so this one range check stands in for a
  // null test in each of their cases below. A new attribute that reads the state must fall inside
  // the range or test for itself.
  if (attribute >= kDlstAttrFirstText && attribute <= kDlstAttrKeepOrder && state == nullptr) return -2;
  switch (attribute) {
    case kDlstAttrKind:
      *out = list->ops->kind;
      return 0;
    case kDlstAttrBase:
      *out = reinterpret_cast<intptr_t>(list->base);
      return 0;
    case kDlstAttrState:
      *out = reinterpret_cast<intptr_t>(list->state);
      return 0;
    case kDlstAttrFirstText:
      *out = reinterpret_cast<intptr_t>(state->score_field);
      return 0;
    case kDlstAttrSecondText:
      *out = reinterpret_cast<intptr_t>(state->second_field);
      return 0;
    case kDlstAttrProgress:
      *out = reinterpret_cast<intptr_t>(state->callback);
      return 0;
    case kDlstAttrProgressValue:
      *out = state->user_data;
      return 0;
    case kDlstAttrKeepOrder:
      *out = (state->flags & kDlstKeepOrderFlag) != 0;
      return 0;
    case kDlstAttrName:
      *out = reinterpret_cast<intptr_t>(DlstName(gsv, list));
      return 0;
    case kDlstAttrUser:
      *out = list->user;
      return 0;
    default:
      return DlstGetInfo(gsv, list, attribute, out);
  }
}

int DlstAttrSet(Gsv* gsv, Dlst* list, int attribute, intptr_t value) {
  ResultList* state = StateOf(list);
  switch (attribute) {
    case kDlstAttrState: {
      // The new pointer is stored in either case. The result only tells whether a state was there
      // before: 0 when one was replaced, -2 when this is the first.
      const bool had = list->state != nullptr;
      list->state = reinterpret_cast<void*>(value);
      return had ? 0 : -2;
    }
    case kDlstAttrProgress:
      if (state == nullptr) return -2;
      state->callback = reinterpret_cast<ResultCallback>(value);
      return 0;
    case kDlstAttrProgressValue:
      if (state == nullptr) return -2;
      state->user_data = value;
      return 0;
    case kDlstAttrKeepOrder:
      if (state == nullptr) return -2;
      state->flags = value != 0 ? state->flags | kDlstKeepOrderFlag : state->flags & ~kDlstKeepOrderFlag;
      return 0;
    case kDlstAttrUser:
      list->user = value;
      return 0;
    default:
      return list->ops->SetInfo(gsv, list, attribute, value);
  }
}

int DlstPosition(Gsv* gsv, Dlst* list, int32_t cursor, int32_t n, int32_t* row) {
  *row = 0;
  // The result list answers 0 for "no such entry", so 0 can never be handed out as a valid row
  // here.
  if (ResultList* state = StateOf(list)) {
    *row = state->ops->GetEntry(gsv, state, cursor, n);
    return *row != 0 ? 0 : -2;
  }
  // Only the top level has positions in a list without a state. Position 5 becomes 0x40000005,
  // which the wrappers and Mask turn back into 5.
  if (RowFlag(list) && cursor == kDlstNoRow) {
    *row = static_cast<int32_t>(static_cast<uint32_t>(n) | kDlstRowFlag);
    return 0;
  }
  return -2;
}

int DlstLookup(Gsv* gsv, Dlst* list, int32_t cursor, int32_t value, int32_t* row) {
  *row = 0;
  ResultList* state = StateOf(list);
  if (state == nullptr) return -2;
  *row = state->ops->FindKey(gsv, state, cursor, value);
  return *row != 0 ? 0 : -2;
}

int32_t DlstRowCount(Gsv* gsv, Dlst* list, int32_t row) {
  if (ResultList* state = StateOf(list)) return state->ops->GetCount(gsv, state, row);
  if (row == kDlstNoRow) return RowsOf(gsv, list);
  // A single row of a position-key list has nothing beneath it, hence 0 and not an error.
  return RowFlag(list) ? 0 : -2;
}

int32_t DlstStep(Gsv* gsv, Dlst* list, int32_t row, int direction) {
  if (direction != kDlstStepBack && direction != kDlstStepOn) return -2;
  if (ResultList* state = StateOf(list)) {
    const int32_t root = state->ops->GetRoot(gsv, state);
    const int32_t count = state->ops->GetCount(gsv, state, root);
    // Ranks count from 1; the root is 0.
    const int32_t rank = row == kDlstNoRow ? -1 : state->ops->GetRank(gsv, state, row) - 1;
    // Row -199 stands at -1, just before the first entry, so a step on from it lands on entry 0. A
    // row of rank 3 becomes 2 and steps to 3 or back to 1. Anything below -1 means that GetRank
    // itself gave a negative answer.
    if (rank < -1) return -2;
    const int32_t next = direction == kDlstStepOn ? rank + 1 : rank - 1;
    if (next < 0) return kDlstNoRow;
    if (next >= count) return 0;
    return state->ops->GetEntry(gsv, state, root, next);
  }
  if (!RowFlag(list)) return -2;
  // Without a state the row number is the position, with -199 standing at 0. With three rows,
  // stepping on gives 1, 2, 3 and then 0; stepping back from 1 gives -199. The rows returned do
  // not carry bit 30.
  const int32_t at = row == kDlstNoRow ? 0 : Mask(list, row);
  if (direction == kDlstStepBack) return at > 1 ? at - 1 : kDlstNoRow;
  return at < RowsOf(gsv, list) ? at + 1 : 0;
}

int32_t DlstFirst(Gsv* gsv, Dlst* list) { return DlstStep(gsv, list, kDlstNoRow, kDlstStepOn); }

int32_t DlstNext(Gsv* gsv, Dlst* list, int32_t row) { return DlstStep(gsv, list, row, kDlstStepOn); }

int DlstRowCompare(Gsv* gsv, Dlst* list, int32_t a, int32_t b) {
  if (ResultList* state = StateOf(list)) return state->ops->CompareHandles(gsv, state, a, b);
  // Both sides are masked first, so 0x40000005 equals 5. The comparison is signed, and -199 stays
  // negative even with bit 30 cleared, so it sorts before the real rows.
  a = Mask(list, a);
  b = Mask(list, b);
  return a < b ? -1 : (a > b ? 1 : 0);
}

int DlstStateNotify(Gsv* gsv, Dlst* list, uint32_t first, uint32_t count) {
  ResultList* state = StateOf(list);
  if (state == nullptr) return -2;
  const int r = state->ops->RemoveRange(gsv, state, static_cast<int32_t>(first), static_cast<int32_t>(count));
  // The callback runs after the removal, so it sees the state already reduced, and it runs even
  // when RemoveRange reported a failure.
  if (state->callback != nullptr) state->callback(gsv, state->user_data, list, 2);
  return r != 0 ? -2 : 0;
}

int DlstStateAddRows(Gsv* gsv, Dlst* list, const int32_t* rows, int32_t count) {
  ResultList* state = StateOf(list);
  if (state == nullptr || count < 0 || (count > 0 && rows == nullptr)) return -2;
  return state->ops->AddBatch(gsv, state, rows, 0, count, count, nullptr) != 0 ? -2 : 0;
}

int DlstRefresh(Gsv* gsv, Dlst* list) {
  ResultList* state = StateOf(list);
  if (state == nullptr) return -2;
  // Settling comes first because the tests below and GetKeys rely on the state's row count.
  if (state->ops->Settle(gsv, state) != 0) return -2;
  // With 12000 rows held and a limit of 20000 the list goes on to spill; with 9999 rows, or a
  // limit of 40000, it stays as it is. Not spilling counts as success.
  if (state->held < kDlstSpillRows || state->maximum > kDlstSpillLimit || list->base == nullptr) return 0;
  if (state->score_field[0] == 0 || !NamedSet(state->score_field)) return 0;
  Dlfd* named = DlfdFind(gsv, state->score_field, 0);
  if (named == nullptr || named->set == nullptr) return 0;
  int32_t* keys = nullptr;
  const int32_t n = state->ops->GetKeys(gsv, state, state->held, &keys);
  if (n <= 0 || keys == nullptr) return 0;
  // The side list takes strictly ascending keys.
  auto* begin = reinterpret_cast<uint32_t*>(keys);
  // Sorting as unsigned puts keys with the top bit set last. It must come before unique, which
  // drops only neighbouring duplicates: 7, 3, 7 becomes 3, 7 with two keys kept.
  std::sort(begin, begin + n);
  const auto kept = static_cast<uint32_t>(std::unique(begin, begin + n) - begin);
  // When the spill fails the key array is freed here and `held` keeps its value, so the rows still
  // count as held by the list. Only a successful spill sets it to 0.
  if (KtabSpill(gsv, named->set, begin, kept) != 0) {
    HEAP_free_huge(gsv, gsv->heap, keys);
    return -2;
  }
  state->held = 0;
  return 0;
}

int DlstFieldsPrint(Gsv* gsv, Dlst* list, int32_t row, int count, const char* const* names) {
  if (names == nullptr || count <= 0) return 0;
  int status = 0;
  for (int i = 0; i < count; i++) {
    if (names[i] == nullptr) continue;
    char text[256] = "";
    const char* shown = text;
    // One unreadable field does not stop the listing: its line shows the substitute text, the
    // remaining names are still printed, and the -2 is kept for the end.
    if (DlstGetText(gsv, list, row, names[i], text, sizeof text, 0) != 0) {
      shown = MSG_text(gsv, kMsgDlstText1);
      status = -2;
    }
    MSG_push(gsv, kMsgDbg, kMsgDlstFieldLine, DlstName(gsv, list), static_cast<long>(row), names[i],
             shown != nullptr ? shown : "");
  }
  return status;
}

int32_t DlstRowDocId(Gsv* gsv, Dlst* list, int32_t row) {
  // A chain of bases ends at the table of all documents; a loop or a list
  // that cannot map ends with 0.
  for (int depth = 0; depth < 16 && list != nullptr; depth++) {
    // The kind is tested before mapping, so a list that already is the table of all documents
    // returns its row untouched. For a list directly above it, the first pass maps the row and the
    // second returns the result.
    if (list->ops->kind == kDlstSrvSesKey) return row;
    if (list->base == nullptr) return 0;
    row = DlstGetBase(gsv, list, row);
    if (row == 0) return 0;
    list = list->base;
  }
  return 0;
}

int32_t DlstRowMap(Gsv* gsv, Dlst** list, int32_t row) {
  Dlst* l = *list;
  if (l == nullptr || l->ops->kind != kDlstResultKey || l->base == nullptr || StateOf(l) == nullptr)
    return row;
  // This goes down one level only, unlike DlstRowDocId. *list changes only together with a
  // successful mapping, so the caller's list and the returned row always belong together.
  const int32_t base_row = DlstGetBase(gsv, l, row);
  if (base_row == 0) return row;
  *list = l->base;
  return base_row;
}
