// Test helper: word index tables in a temporary folder, filled through the
// encoders from plain (document, position) lists.
#ifndef FULLTEXT_COLLECTION_FW_TEST_UTIL_H_
#define FULLTEXT_COLLECTION_FW_TEST_UTIL_H_

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "fulltext/collection/fw_index.h"
#include "fulltext/collection/fw_words.h"
#include "fulltext/runtime/fio_test_util.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"

// A word index table: flat lists when `list` is "FWCOUNT", paragraph lists
// when it is "FWDATA"; `extra` adds fields to the word rows.
inline std::string FwDescriptor(const std::string& list, const std::string& extra = "") {
  // `list` names both the list column and its size column, so "FWDATA" also gives "FWDATA_SZ".
  // `extra` is spliced in just before the record table closes and must consist of whole field
  // lines, each ending in a newline.
  return "$control: 1\ndescriptor:\n{\n"
         " data-table: rec\n {\n"
         "  varwidth: FWWORD wrd\n"
         "  varwidth: " +
         list +
         " cnt\n"
         "  fixwidth: " +
         list +
         "_SZ 4 UNSIGNED-INTEGER\n"
         "  varwidth: Location loc\n"
         "  fixwidth: Location_SZ 4 UNSIGNED-INTEGER\n"
         "  varwidth: Qualify qlf\n"
         "  fixwidth: Qualify_SZ 4 UNSIGNED-INTEGER\n" +
         extra +
         " }\n"
         " data-table: zns\n {\n"
         "  varwidth: FWZONE zon\n"
         "  varwidth: FWZONEDATA zdt\n"
         " }\n"
         " data-table: aux\n {\n"
         "  fixwidth: Location_Bytes 1 UNSIGNED-INTEGER\n"
         "  fixwidth: Qualify_Bytes 1 UNSIGNED-INTEGER\n"
         " }\n"
         " data-table: hdr\n {\n"
         "  fixwidth: FWIDX 3 TEXT\n"
         " }\n"
         "}\n$$\n";
}

// Passed as `extra` to FwDescriptor. The names must match those in kFwSideIndexes, because the
// side table writer finds its columns by name.
inline constexpr char kFwSideFields[] =
    "  fixwidth: CASEDEX 4 UNSIGNED-INTEGER\n"
    "  fixwidth: STEMDEX 4 UNSIGNED-INTEGER\n"
    "  fixwidth: SOUNDEX 4 UNSIGNED-INTEGER\n";

using FwOcc = std::pair<uint16_t, int32_t>;  // (document, position)

// Fixture that writes the descriptor files, creates tables, and fills and reads back word rows
// through the index's own routines.
class FwTask : public FioTask {
 protected:
  void SetUp() override {
    FioTask::SetUp();
    SdbInstall();
    WriteFile("srk10.fwf", FwDescriptor("FWCOUNT"));
    WriteFile("srk10.fwp", FwDescriptor("FWDATA"));
    WriteFile("srk10.fws", FwDescriptor("FWCOUNT", kFwSideFields));
    // A descriptor with the word column alone, for tables that have no occurrence lists.
    WriteFile("srk10.fwn",
              "$control: 1\ndescriptor:\n{\n data-table: rec\n {\n  varwidth: FWWORD wrd\n }\n}\n$$\n");
  }
  void TearDown() override {
    // Tables are closed before the base class is torn down, since closing them still needs the
    // task in `gsv`.
    for (SdbTable* t : tables) SdbClose(gsv, t);
    FioTask::TearDown();
  }
  // The fixture closes the table in TearDown, so a test must not close it itself. On failure the
  // expectation is recorded and the result may be null.
  SdbTable* Create(const std::string& name, const std::string& desc) {
    SdbTable* t = nullptr;
    EXPECT_EQ(SdbCreate(gsv, &t, Path(name).c_str(), 0, kSdbUpdate, desc.c_str()), 0);
    if (t != nullptr) tables.push_back(t);
    return t;
  }
  // Index build's record chain for sorted occurrences, newest first.
  static int32_t Chain(std::vector<FwOccRecord>* records, const std::vector<FwOcc>& occ) {
    // Slot 0 stays unused because index 0 ends a chain. Two occurrences give records[2].next = 1
    // and records[1].next = 0, with 2 returned; an empty list returns 0.
    records->assign(occ.size() + 1, FwOccRecord{});
    int32_t newest = 0;
    for (size_t i = 0; i < occ.size(); i++) {
      FwOccRecord& r = (*records)[i + 1];
      r.next = newest;
      r.position = occ[i].second;
      r.doc = occ[i].first;
      newest = static_cast<int32_t>(i + 1);
    }
    return newest;
  }
  // Encodes and writes one word at `row`.
  void PutWord(FwIndex* idx, int32_t row, const std::string& text, const std::vector<FwOcc>& occ,
               int keep_stop = 1) {
    std::vector<FwOccRecord> records;
    const int32_t first = Chain(&records, occ);
    FwCursor cur{};
    cur.row = row;
    ASSERT_EQ(
        FwWordEncode(gsv, idx, &cur, records.data(), text.c_str(), first, nullptr, nullptr, 0, keep_stop), 0);
    ASSERT_EQ(FwWordWrite(gsv, idx, &cur, row, SdbFieldFind(gsv, idx->table, "FWWORD"), text.c_str()), 0);
    FwBufFree(gsv, &cur);
  }
  // Every occurrence through Next.
  std::vector<FwOcc> Walk(FwIndex* idx, FwCursor* cur) {
    // The cursor must be loaded already. Both the end and an error stop the loop, and the
    // expectation tells them apart by failing on a negative result.
    std::vector<FwOcc> out;
    const FwFormat* f = FwCursorFormat(idx, cur);
    for (;;) {
      int r = f->next(gsv, idx, cur);
      EXPECT_GE(r, 0);
      if (r != 0) break;
      out.emplace_back(cur->doc, cur->position);
    }
    return out;
  }
  // Loads the row without auxiliary values into a cursor of its own and frees its buffers after
  // the walk.
  std::vector<FwOcc> Read(FwIndex* idx, int32_t row) {
    FwCursor cur{};
    cur.row = row;
    EXPECT_EQ(idx->format->load(gsv, idx, &cur, 0), 0);
    std::vector<FwOcc> out = Walk(idx, &cur);
    FwBufFree(gsv, &cur);
    return out;
  }
  // Tables made by Create, to be closed in TearDown.
  std::vector<SdbTable*> tables;
};

#endif  // FULLTEXT_COLLECTION_FW_TEST_UTIL_H_
