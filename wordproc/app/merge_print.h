// What printing needs of mail merge: the data source and the records the
// text frames print their merge fields from. The writing tools install the
// calls at start-up; until they do, there is no data source (nothing opens
// and no record is read) and the text frames hear nothing.
#ifndef WORDPROC_APP_MERGE_PRINT_H_
#define WORDPROC_APP_MERGE_PRINT_H_

#include <cstdint>

#include "wordproc/app/doc_record.h"

namespace scrivane {

struct MergeCalls {
  // Every text frame hears of the start of a record (merge message 100);
  // one that holds merge fields sets the record's merge-prepared flag.
  void (*start_record)(DocRecord* doc) = nullptr;
  // Advances the data to the next record (message 101).
  void (*next_record)(DocRecord* doc) = nullptr;
  // Reads the next record for printing and gives it to the text frames
  // (message 103): 1 when there is one, 0 at the end of the data.
  int32_t (*print_begin)(DocRecord* doc) = nullptr;
  // The printed record ends (message 104).
  void (*print_end)(DocRecord* doc) = nullptr;
  // The text frames show their field codes again (message 102).
  void (*restore)(DocRecord* doc) = nullptr;
  // Opens the source the record's merge settings name: non-zero when open.
  int32_t (*source_open)(DocRecord* doc) = nullptr;
  // Frees what the open kept.
  void (*source_free)(void* data, int32_t size) = nullptr;
};

// Installs the calls (copied; null removes them).
void MergeSetCalls(const MergeCalls* calls);

void MergeStartRecord(DocRecord* doc);
void MergeNextRecord(DocRecord* doc);
// With `on` 0 nothing happens (0). Otherwise one more record is counted and
// read: 1 when there is one to print, 0 at the end of the data (the
// record's merge printing flag stays for the end of printing to clear).
int32_t MergePrintBegin(int32_t on, DocRecord* doc);
// With `on` 0 nothing happens; else the printed record ends and the
// record's merge-record flag is cleared.
void MergePrintEnd(int32_t on, DocRecord* doc);
void MergeRestore(DocRecord* doc);
int32_t MergeSourceOpen(DocRecord* doc);
void MergeSourceFree(void* data, int32_t size);

}  // namespace scrivane

#endif  // WORDPROC_APP_MERGE_PRINT_H_
