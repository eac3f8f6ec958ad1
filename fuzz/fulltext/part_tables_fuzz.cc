// Partition tables from outside bytes: a document table whose "_DOCID"
// column and "_DOCIDX" value are arbitrary is registered as a partition and
// read through the key drivers. A damaged index or id must give an error,
// never a read outside its value or a row of another partition.
//
// Input: u16 length of the "_DOCID" data file, those bytes, then the
// "_DOCIDX" value.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fulltext/collection/key_drivers.h"
#include "fulltext/collection/part_set.h"
#include "fulltext/collection/part_tables.h"
#include "fulltext/storage/dlst.h"
#include "fulltext/storage/generic_sdb.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"
#include "fuzz/fulltext/fuzz_task.h"

namespace {

// Builds a small document table on disk, puts the input's bytes in as its "_DOCID" file and
// "_DOCIDX" value, and opens the result as a partition. The table must be written and closed
// before PartNew, and the part set and driver kinds must be set up before any lookup. The loop
// then asks four key drivers for rows and columns, feeding keys from one driver into another. Most
// results are ignored, since an error is a valid answer to damaged bytes.
const char kDesc[] =
    "$control: 1\ndescriptor:\n{\n packed: no\n"
    " data-table: ids\n {\n  fixwidth: _DOCID 4 UNSIGNED-INTEGER\n }\n"
    " data-table: rec\n {\n  fixwidth: title 8 TEXT\n  fixwidth: _SECURITY 4 UNSIGNED-INTEGER\n }\n"
    " data-table: hdr\n {\n  varwidth: _DOCIDX idx\n  fixwidth: _DDDSTAMP 4 SIGNED-INTEGER\n }\n"
    "}\n$$\n";

// The trailing null ends the list, as DlstKindsInit is given no count.
const DlstOps* const kKinds[] = {&kGenericSdbOps, &kFlatListOps,     &kSrvSesKeyOps,
                                 &kPrimaryKeyOps, &kPartitionKeyOps, nullptr};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Gsv* gsv = FuzzTask();
  SdbInstall();
  if (size < 2 || size > 64 * 1024) return 0;
  static const std::string dir = FuzzFolder("/tmp/part_tables_fuzz_XXXXXX");
  // The length is little-endian and clamped to what is left: with size 10, bytes 04 00 give 4 id
  // bytes and 4 index bytes, while FF 00 asks for 255, gets 8 and leaves the index empty.
  const size_t ids = std::min<size_t>(size - 2, data[0] | data[1] << 8);
  const uint8_t* index = data + 2 + ids;
  const size_t index_size = size - 2 - ids;
  if (!WriteFuzzInput(dir + "/srk10.fzd", reinterpret_cast<const uint8_t*>(kDesc), sizeof kDesc - 1))
    return 0;
  const std::string base = dir + "/p";
  // The folder is kept for the whole process, so the table of the previous input is removed before
  // a new one is created.
  unlink((base + ".ddd").c_str());
  SdbTable* t = nullptr;
  if (SdbCreate(gsv, &t, (base + ".ddd").c_str(), 0, kSdbUpdate, "fzd") != 0) return 0;
  for (int32_t row = 0; row < 4; row++) {
    SdbFieldWriteStr(gsv, t, SdbFieldFind(gsv, t, "title"), row, "title");
    SdbFieldWriteInt(gsv, t, SdbFieldFind(gsv, t, "_SECURITY"), row, row);
  }
  SdbFieldWrite(gsv, t, SdbFieldFind(gsv, t, "_DOCIDX"), 0, index, static_cast<int32_t>(index_size));
  SdbFieldWriteInt(gsv, t, SdbFieldFind(gsv, t, "_DDDSTAMP"), 0, 1);
  SdbClose(gsv, t);
  // Written after SdbClose, so the input's bytes are what the column holds when the partition is
  // loaded.
  if (!WriteFuzzInput(base + ".ids", data + 2, ids)) return 0;

  PartSetInitRecord record{};
  if (PartSetInit(gsv, &record) != 0) return 0;
  DlstKindsInit(gsv, kKinds);
  PartDesc desc{};
  desc.path = base.c_str();
  Part* part = nullptr;
  if (PartNew(gsv, &part, &desc) == 0) {
    PartTablesLoad(gsv, part, kPartLoadWords, 0);
    Dlst* srv = DlstKindEntry(gsv, kDlstSrvSesKey);
    Dlst* pk = DlstKindEntry(gsv, kDlstPartitionKey);
    Dlst* prim = DlstKindEntry(gsv, kDlstPrimaryKey);
    Dlst* flat = DlstKindEntry(gsv, kDlstFlatList);
    char text[32];
    DlstValue value{};
    // Runs two numbers past the end on purpose: a count of 4 gives n from 0 to 5. The 70000 cap
    // bounds the time when the loaded count is large.
    for (uint32_t n = 0; n <= part->count + 1u && n < 70000; n++) {
      int32_t number = static_cast<int32_t>(part->base + n);
      int32_t got = 0;
      DlstGetText(gsv, srv, number, "title", text, sizeof text, 0);
      DlstGetLong(gsv, srv, number, "_DOCID", &got);
      DlstGetValue(gsv, srv, number, "_SECURITY", &value);
      int32_t id = 0;
      if (DlstFindRow(gsv, prim, number, &id) == 0) DlstGetBase(gsv, prim, id);
      int32_t key = DlstGetBase(gsv, flat, static_cast<int32_t>(n));
      DlstGetText(gsv, pk, key, RetLabel(gsv, 2), text, sizeof text, 0);
      // Or-ing n into the low 16 bits makes keys the flat list did not hand out: 0x10000 with n =
      // 3 becomes 0x10003.
      DlstGetLong(gsv, pk, key | static_cast<int32_t>(n & 0xFFFF), "_DOCID", &got);
    }
  }
  PartSetFree(gsv);
  DlstKindsFree(gsv);
  return 0;
}
