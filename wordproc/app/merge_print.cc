#include "wordproc/app/merge_print.h"

namespace scrivane {
namespace {
MergeCalls g_calls;
}  // namespace

void MergeSetCalls(const MergeCalls* calls) { g_calls = calls ? *calls : MergeCalls{}; }

void MergeStartRecord(DocRecord* doc) {
  if (doc && g_calls.start_record) g_calls.start_record(doc);
}

void MergeNextRecord(DocRecord* doc) {
  if (doc && g_calls.next_record) g_calls.next_record(doc);
}

int32_t MergePrintBegin(int32_t on, DocRecord* doc) {
  if (!on || !doc) return 0;
  // At the end of the data the printing hooks still see merge printing
  // active, so that the field codes are restored when printing ends.
  const int32_t found = g_calls.print_begin ? g_calls.print_begin(doc) : 0;
  return found ? 1 : 0;
}

void MergePrintEnd(int32_t on, DocRecord* doc) {
  if (!on || !doc) return;
  if (g_calls.print_end) g_calls.print_end(doc);
  doc->merge_record = 0;
}

void MergeRestore(DocRecord* doc) {
  if (doc && g_calls.restore) g_calls.restore(doc);
}

int32_t MergeSourceOpen(DocRecord* doc) { return doc && g_calls.source_open ? g_calls.source_open(doc) : 0; }

void MergeSourceFree(void* data, int32_t size) {
  if (g_calls.source_free) g_calls.source_free(data, size);
}

}  // namespace scrivane
