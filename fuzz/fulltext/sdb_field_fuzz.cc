// Record tables whose data and variable-width files come from outside, under
// a fixed descriptor: every field of every row is sized, read, read in runs
// and matched. A damaged offset, size or row must give an error, never a read
// outside the files.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fulltext/storage/op_compare.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"
#include "fuzz/fulltext/fuzz_task.h"

namespace {

const char kDesc[] =
    "$control: 1\ndescriptor:\n{\n packed: no\n data-table: rec\n {\n"
    "  fixwidth: id 4 UNSIGNED-INTEGER\n  fixwidth: s3 3 SIGNED-INTEGER\n  fixwidth: name 6 TEXT\n"
    "  varwidth: body bdy\n  constant: c TEXT abc\n  autoval: a DBNAME\n }\n}\n$$\n";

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
  const std::string dir = "/tmp/sdb_field_fuzz_" + std::to_string(getpid());
  mkdir(dir.c_str(), 0700);
  // The first two bytes split the rest into the data file and the var file.
  const size_t split = std::min<size_t>(size - 2, data[0] | data[1] << 8);
  const std::string table = dir + "/t.dsc";
  if (!Write(table, reinterpret_cast<const uint8_t*>(kDesc), sizeof kDesc - 1) ||
      !Write(dir + "/t.rec", data + 2, split) || !Write(dir + "/t.bdy", data + 2 + split, size - 2 - split)) {
    return 0;
  }
  SdbTable* t = nullptr;
  if (SdbOpen(gsv, &t, table.c_str(), 0) != 0) return 0;
  std::vector<uint8_t> buffer(4096);
  std::vector<uint8_t> bits(4096 / 8 + 1);
  uint8_t scratch[64];
  const int32_t operand_int = 7;
  for (int field = 0; field < SdbFieldCount(gsv, t); field++) {
    const int32_t rows = std::min<int32_t>(SdbNumRecords(gsv, t, field), 4096);
    for (int32_t row = 0; row < rows; row++) {
      SdbFieldSize(gsv, t, field, row);
      SdbFieldRead(gsv, t, field, row, buffer.data(), static_cast<int32_t>(buffer.size()));
    }
    if (rows > 0) {
      SdbFieldReadRows(gsv, t, field, 0, rows, buffer.data(), static_cast<int32_t>(buffer.size()));
      const int type = SdbFieldType(gsv, t, field) & 0xF0;
      const void* operand = type == 0 ? static_cast<const void*>("ab") : &operand_int;
      for (int op : {kOpCmpEqual, kOpCmpLess, kOpCmpSubstring | kOpCmpNot}) {
        SdbFieldMatchRows(gsv, t, field, 0, rows, op, operand, bits.data(), scratch, sizeof scratch);
      }
    }
  }
  SdbClose(gsv, t);
  return 0;
}
