// Test helper: partitions on disk. Document tables ("ddd") and word indexes
// ("did") are made through the record-table layer in a temporary folder.
#ifndef FULLTEXT_COLLECTION_PART_TEST_UTIL_H_
#define FULLTEXT_COLLECTION_PART_TEST_UTIL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "fulltext/collection/part_set.h"
#include "fulltext/runtime/fio_test_util.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"

// The "rec" table has a row for each document, while "hdr" holds values of the whole table in row
// 0. There is no "_NODELETED" field, so PartNoneDeleted answers false for these tables.
inline constexpr char kDocsDesc[] =
    "$control: 1\ndescriptor:\n{\n"
    " data-table: rec\n {\n"
    "  fixwidth: _DOCID 4 UNSIGNED-INTEGER\n"
    "  fixwidth: title 12 TEXT\n"
    "  fixwidth: _SECURITY 4 UNSIGNED-INTEGER\n"
    "  fixwidth: size 2 SIGNED-INTEGER\n"
    "  fixwidth: weight 8 FLOAT\n"
    "  fixwidth: keep 4 SIGNED-INTEGER\n"
    "  varwidth: body bdy\n"
    " }\n"
    " data-table: hdr\n {\n"
    "  varwidth: _DOCIDX idx\n"
    "  fixwidth: _DDDSTAMP 4 SIGNED-INTEGER\n"
    " }\n"
    "}\n$$\n";

// Each row is 3 bytes wide; MakeWords fills them with 16-bit halves of the stamp and build time.
inline constexpr char kWordsDesc[] =
    "$control: 1\ndescriptor:\n{\n"
    " data-table: hdr\n {\n"
    "  fixwidth: FWIDX 3 TEXT\n"
    " }\n"
    "}\n$$\n";

// Has no name or valid field, so PddWriteRows would refuse a directory made from it.
inline constexpr char kPddDesc[] =
    "$control: 1\ndescriptor:\n{\n"
    " data-table: rec\n {\n"
    "  varwidth: _PDD_PARTPATH pth\n"
    "  fixwidth: _PDD_NUMDOCS 4 SIGNED-INTEGER\n"
    "  varwidth: _PDD_DOCIDX idx\n"
    " }\n"
    "}\n$$\n";

// Encodes document-index entries {id, value} with the ending 0 id.
inline std::string DocIndexBytes(const std::vector<std::pair<uint32_t, uint32_t>>& entries,
                                 int end_bytes = 12) {
  // Words are stored low byte first. The entry {11, 3} with the default ending takes 8 + 12 = 20
  // bytes; an end_bytes of 4 leaves just the 0 id, and 0 leaves the list without an end.
  std::string out;
  auto put = [&](uint32_t v) {
    for (int i = 0; i < 4; i++) out.push_back(static_cast<char>(v >> (8 * i)));
  };
  for (auto [id, value] : entries) put(id), put(value);
  out.append(static_cast<size_t>(end_bytes), '\0');
  return out;
}

class PartTask : public FioTask {
 protected:
  void SetUp() override {
    FioTask::SetUp();
    SdbInstall();
    // These descriptors are written before a test can call MakeDocs or MakeWords, which name
    // theirs only as "ddd" and "did".
    WriteFile("srk10.ddd", kDocsDesc);
    WriteFile("srk10.did", kWordsDesc);
    WriteFile("srk10.pdd", kPddDesc);
  }
  void TearDown() override {
    // The set is freed first, while the gsv of the base fixture is still usable.
    PartSetFree(gsv);
    FioTask::TearDown();
  }
  // A document table `name`.ddd with the ids given (the "_DOCID" column),
  // titles "<name>-<row>", the stored document index and stamp 77.
  void MakeDocs(const std::string& name, const std::vector<uint32_t>& ids, const std::string& index) {
    SdbTable* t = nullptr;
    ASSERT_EQ(SdbCreate(gsv, &t, Path(name + ".ddd").c_str(), 0, kSdbUpdate, "ddd"), 0);
    int id = SdbFieldFind(gsv, t, "_DOCID");
    int title = SdbFieldFind(gsv, t, "title");
    int security = SdbFieldFind(gsv, t, "_SECURITY");
    // An empty id list writes no rows, which gives a table with a document count of 0; its index
    // and stamp are still written below.
    for (size_t row = 0; row < ids.size(); row++) {
      int32_t r = static_cast<int32_t>(row);
      ASSERT_EQ(SdbFieldWriteInt(gsv, t, id, r, static_cast<int32_t>(ids[row])), 0);
      ASSERT_EQ(SdbFieldWriteStr(gsv, t, title, r, (name + "-" + std::to_string(row)).c_str()), 0);
      ASSERT_EQ(SdbFieldWriteInt(gsv, t, security, r, 0), 0);
      // Row 2 gets a size of 20. The fields "weight" and "keep" are left unwritten.
      ASSERT_EQ(SdbFieldWriteInt(gsv, t, SdbFieldFind(gsv, t, "size"), r, 10 * r), 0);
      ASSERT_EQ(SdbFieldWriteStr(gsv, t, SdbFieldFind(gsv, t, "body"), r, ("body of " + name).c_str()), 0);
    }
    // The bytes go in unchecked, so a test can store an index that is cut short or has no end.
    ASSERT_EQ(SdbFieldWrite(gsv, t, SdbFieldFind(gsv, t, "_DOCIDX"), 0, index.data(),
                            static_cast<int32_t>(index.size())),
              0);
    ASSERT_EQ(SdbFieldWriteInt(gsv, t, SdbFieldFind(gsv, t, "_DDDSTAMP"), 0, 77), 0);
    ASSERT_EQ(SdbClose(gsv, t), 0);
  }
  // A word index `name`.did whose rows 3-4 hold `stamp` and 5-6 `built`.
  void MakeWords(const std::string& name, uint32_t stamp, uint32_t built) {
    SdbTable* t = nullptr;
    ASSERT_EQ(SdbCreate(gsv, &t, Path(name + ".did").c_str(), 0, kSdbUpdate, "did"), 0);
    int f = SdbFieldFind(gsv, t, "FWIDX");
    // The high half comes before the low one: a build time of 0x00012345 puts 1 in row 5 and
    // 0x2345 in row 6.
    uint32_t values[8] = {0, 0, 0, stamp >> 16, stamp & 0xFFFF, built >> 16, built & 0xFFFF, 0};
    for (int row = 0; row < 8; row++) {
      // The first byte is 0 and the value follows low byte first, so 0x2345 is stored as 00 45 23.
      uint8_t bytes[3] = {0, static_cast<uint8_t>(values[row]), static_cast<uint8_t>(values[row] >> 8)};
      ASSERT_EQ(SdbFieldWrite(gsv, t, f, row, bytes, 3), 0);
    }
    ASSERT_EQ(SdbClose(gsv, t), 0);
  }
  void InitSet(const PartSetInitRecord& record = {}) { ASSERT_EQ(PartSetInit(gsv, &record), 0); }
  // Registers a partition from disk (count and index read from its table).
  Part* Register(const std::string& name) {
    PartDesc desc{};
    std::string path = Path(name);
    // The descriptor only points into the local string, which therefore has to live until PartNew
    // returns.
    desc.path = path.c_str();
    Part* part = nullptr;
    EXPECT_EQ(PartNew(gsv, &part, &desc), 0);
    return part;
  }
};

#endif  // FULLTEXT_COLLECTION_PART_TEST_UTIL_H_
