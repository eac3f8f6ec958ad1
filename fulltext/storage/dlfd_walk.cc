/*
 * Walks a descriptor's keyed set run by run, turns each run's first document number into a
 * document id, and lists the resulting ranges through a printer. DlfdPrintRanges drives
 * DlfdNextDocRun with one cursor until it reaches the end mark.
 */
#include "fulltext/storage/dlfd_walk.h"

#include <cstdio>

#include "fulltext/runtime/out_writer.h"
#include "fulltext/storage/dlfd.h"
#include "fulltext/storage/dlst.h"
#include "fulltext/storage/keyed_table.h"

namespace {

constexpr uint32_t kCursorEnd = 0xFFFFFFFFu;

// The values -1 and 100 are left out of the line: ids 5 to 7 give "5-7" with value 100 but "5-7 6"
// with value 6. A first id of 0, as in the closing call, prints nothing.
int DefaultPrinter(Gsv* gsv, OutWriter* output, uint32_t first, uint32_t last, int32_t value) {
  if (first == 0) return 0;
  char line[64];
  const unsigned long f = first;
  const unsigned long l = last;
  if (value == -1 || value == 100) {
    if (first == last) {
      std::snprintf(line, sizeof line, "%lu", f);
    } else {
      std::snprintf(line, sizeof line, "%lu-%lu", f, l);
    }
  } else if (first == last) {
    std::snprintf(line, sizeof line, "%lu %d", f, value);
  } else {
    std::snprintf(line, sizeof line, "%lu-%lu %d", f, l, value);
  }
  return OUT_puts(gsv, output, line);
}

}  // namespace

int DlfdNextDocRun(Gsv* gsv, const char* name, uint32_t* cursor, uint32_t* first, uint32_t* count,
                   uint32_t* value) {
  Dlfd* d = DlfdFind(gsv, name, 1);
  if (d == nullptr || d->set == nullptr) return -2;
  int r = KtabNextRun(gsv, d->set, cursor, first, count, value);
  // The end is reported as success with a marked cursor, so callers must test the cursor as well
  // as the result.
  if (r == -1) {
    *cursor = kCursorEnd;
    *count = 0;
    return 0;
  }
  if (r != 0) return r;
  Dlst* numbers = DlstKindEntry(gsv, kDlstSrvSesKey);
  *first = numbers != nullptr ? DlstDocId(gsv, numbers, static_cast<int32_t>(*first)) : 0;
  return 0;
}

int DlfdPrintRanges(Gsv* gsv, const char* name, DlfdRangePrinter printer, const char* output) {
  if (DlfdFind(gsv, name, 1) == nullptr) return -2;
  OutWriter* out = nullptr;
  if (printer == nullptr) {
    if (IO_openout(gsv, &out, output, 0) != 0) return -2;
    printer = DefaultPrinter;
  }
  int result = 0;
  uint32_t cursor = 0;
  for (;;) {
    uint32_t first = 0;
    uint32_t count = 0;
    uint32_t value = 0;
    if (DlfdNextDocRun(gsv, name, &cursor, &first, &count, &value) != 0 || cursor == kCursorEnd) break;
    if (printer(gsv, out, first, first + count - 1, static_cast<int32_t>(value)) != 0) {
      result = -2;
      break;
    }
  }
  // The closing call is made even after the printer has stopped the listing.
  printer(gsv, out, 0, 0, 0);
  if (out != nullptr) OUT_close(gsv, out);
  return result;
}
