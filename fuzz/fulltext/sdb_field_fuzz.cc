// Record tables whose data and variable-width files come from outside, under
// a fixed descriptor: every field of every row is sized, read, read in runs,
// turned into text and streamed, and matched by value and by text. A damaged
// offset, size, row number or outside-file place must give an error, never a
// read outside the files or a row outside the table.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fulltext/runtime/fio_stream.h"
#include "fulltext/storage/bits.h"
#include "fulltext/storage/field_match.h"
#include "fulltext/storage/op_compare.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"
#include "fuzz/fulltext/fuzz_task.h"

namespace {

// A collection table, so that outside-file names stay in its folder. The
// target table of the indirect field reads the same bytes as "rec".
const char kDesc[] =
    "$control: 1\ndescriptor:\n{\n packed: no\n collection: yes\n data-table: rec\n {\n"
    "  fixwidth: id 4 UNSIGNED-INTEGER\n  fixwidth: s3 3 SIGNED-INTEGER\n  fixwidth: name 6 TEXT\n"
    "  varwidth: body bdy\n  constant: c TEXT abc\n  autoval: a DBNAME\n  indirect: ind tgv\n"
    "  dispatch: dsp\n }\n"
    " data-table: tg\n {\n  fixwidth: tgv 5 TEXT\n  {\n   indexed: yes\n  }\n }\n}\n$$\n";

bool Write(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Gsv* gsv = FuzzTask();
  SdbInstall();
  if (size < 2 || size > 64 * 1024) return 0;
  static const std::string dir = FuzzFolder("/tmp/sdb_field_fuzz_XXXXXX");
  // The first two bytes split the rest into the data file and the var file.
  const size_t split = std::min<size_t>(size - 2, data[0] | data[1] << 8);
  const std::string table = dir + "/t.dsc";
  if (!Write(table, reinterpret_cast<const uint8_t*>(kDesc), sizeof kDesc - 1) ||
      !Write(dir + "/t.rec", data + 2, split) || !Write(dir + "/t.tg", data + 2, split) ||
      !Write(dir + "/t.bdy", data + 2 + split, size - 2 - split)) {
    return 0;
  }
  SdbTable* t = nullptr;
  if (SdbOpen(gsv, &t, table.c_str(), 0) != 0) return 0;
  std::vector<uint8_t> buffer(4096);
  std::vector<uint8_t> bits(4096 / 8 + 1);
  uint8_t scratch[64];
  // 7 as an integer or the first bytes of an 8-byte number.
  alignas(8) const uint8_t operand_num[8] = {7};
  for (int field = 0; field < SdbFieldCount(gsv, t); field++) {
    const int32_t rows = std::min<int32_t>(SdbNumRecords(gsv, t, field), 4096);
    for (int32_t row = 0; row < rows; row++) {
      SdbFieldSize(gsv, t, field, row);
      SdbFieldRead(gsv, t, field, row, buffer.data(), static_cast<int32_t>(buffer.size()));
    }
    if (rows > 0) {
      SdbFieldReadRows(gsv, t, field, 0, rows, buffer.data(), static_cast<int32_t>(buffer.size()));
      const int type = SdbFieldType(gsv, t, field) & 0xF0;
      const void* operand = type == 0 ? static_cast<const void*>("ab") : operand_num;
      for (int op : {kOpCmpEqual, kOpCmpLess, kOpCmpSubstring | kOpCmpNot}) {
        SdbFieldMatchRows(gsv, t, field, 0, rows, op, operand, bits.data(), scratch, sizeof scratch);
        SdbFieldMatchBits(gsv, t, field, 0, rows, op, "ab", bits.data(), scratch, sizeof scratch, kBitsCopy);
      }
      for (int32_t row = 0; row < std::min(rows, 64); row++) {
        char text[300];
        SdbFieldToText(gsv, t, field, row, text, sizeof text, 2);
        void* stream = nullptr;
        if (SdbFieldStream(gsv, &stream, t, field, row, 0) == 0) {
          auto* in = static_cast<InStream*>(stream);
          for (int n = 0; n < 70000 && in->getc(in) >= 0; n++) {
          }
          InStreamFree(gsv, in);
        }
      }
      int32_t position = 0, found = 0;
      TabFieldValuesAt(gsv, t, field, type == 0 ? static_cast<const void*>("ab") : operand_num, &position,
                       &found);
    }
  }
  SdbClose(gsv, t);
  return 0;
}
