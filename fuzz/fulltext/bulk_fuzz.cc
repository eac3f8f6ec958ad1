// Bulk submit files: arbitrary bytes are read record by record and written
// into a document table with a dispatch field, and read again as delete
// batches.
#include <cstdint>
#include <string>

#include "fulltext/collection/bulk.h"
#include "fulltext/runtime/fio_stream.h"
#include "fulltext/storage/sdb.h"
#include "fuzz/fulltext/fuzz_task.h"

namespace {

// Each input is read twice from memory, each time with a new stream and a new read state. Pass 0
// applies the records it reads to the document table; pass 1 only reads. The table is made on the
// first call and shared by later inputs, and a failed creation is kept as null, so every later
// input then returns early.
SdbTable* Docs(Gsv* gsv) {
  static SdbTable* table = [gsv]() -> SdbTable* {
    SdbInstall();
    const std::string dir = FuzzFolder("/tmp/bulkfuzz_XXXXXX");
    const std::string desc = dir + "/bulk.dsc";
    const char text[] =
        "$control: 1\ndescriptor:\n{\n data-table: rec\n {\n  varwidth: SrkQgwKey key\n  varwidth: Title "
        "ttl\n"
        "  fixwidth: color 8 TEXT\n  fixwidth: n 4 SIGNED-INTEGER\n  dispatch: DOC\n  varwidth: DOC_FN dfn\n"
        "  fixwidth: DOC_SZ 4 SIGNED-INTEGER\n }\n}\n$$\n";
    // The size leaves out the literal's closing NUL, which would otherwise end up in the
    // descriptor file.
    if (!WriteFuzzInput(desc, reinterpret_cast<const uint8_t*>(text), sizeof text - 1)) return nullptr;
    SdbTable* t = nullptr;
    if (SdbCreate(gsv, &t, (dir + "/p.ddd").c_str(), 0, kSdbUpdate, desc.c_str()) != 0) return nullptr;
    return t;
  }();
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Gsv* gsv = FuzzTask();
  if (gsv == nullptr) return 0;
  SdbTable* docs = Docs(gsv);
  if (docs == nullptr) return 0;
  for (int pass = 0; pass < 2; pass++) {
    InStream* stream = nullptr;
    if (InStreamText(gsv, &stream, data, static_cast<uint32_t>(size)) != 0) return 0;
    BulkReadState* state = BulkStateNew(gsv, "fuzz.blk");
    if (state == nullptr) {
      InStreamFree(gsv, stream);
      return 0;
    }
    for (int records = 0; records < 64; records++) {
      const int r = pass == 0 ? BulkRecordRead(gsv, state, stream) : BulkDeleteRead(gsv, state, stream, 3);
      // Any result but 0 ends the pass, yet the record is applied first unless the result is -2,
      // so this test must stay ahead of the break.
      if (pass == 0 && r != -2) {
        // Document numbers cycle through 0 to 7: record 9 goes to document 1 again, so later
        // records hit documents already written.
        state->document = records & 7;
        BulkRecordApply(gsv, docs, state);
      }
      if (r != 0) break;
    }
    BulkStateClear(gsv, state, 1);
    InStreamFree(gsv, stream);
  }
  return 0;
}
