// Small services of collections: the syntax summary of a control-file key
// table, with the enumerations it uses listed after it.
#ifndef FULLTEXT_COLLECTION_KEY_TABLE_LIST_H_
#define FULLTEXT_COLLECTION_KEY_TABLE_LIST_H_

#include "fulltext/runtime/config_tree.h"
#include "fulltext/runtime/gsv.h"
#include "fulltext/runtime/out_writer.h"

inline constexpr int kEnumTabMax = 16;

// Where a syntax summary goes: a writer (none: nothing is written), and
// whether keys beginning with "_" are listed too.
struct KeyListOutput {
  OutWriter* writer;
  int private_keys;
};

// The enumerations met while listing, in order of first use.
struct EnumTab {
  const CdbEnum* tables[kEnumTabMax];
  int count;
};

// Writes the summary of `table` and returns the number of enumerations it
// printed (0 without a writer).
int KeyTableList(Gsv* gsv, KeyListOutput* output, const CdbDef* const* table);
// The 1-based index of `table` in the list, added when absent; 0 when the
// list is full.
int EnumTabIndex(Gsv* gsv, EnumTab* list, const CdbEnum* table);

#endif  // FULLTEXT_COLLECTION_KEY_TABLE_LIST_H_
