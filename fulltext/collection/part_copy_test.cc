// The topic-index merge over topic-index tables written here, and the
// renumbering map of the squeeze copy.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fulltext/collection/coll_test_util.h"
#include "fulltext/collection/part_merge.h"
#include "fulltext/collection/topics.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/storage/sdb_field.h"

namespace {

// Holds the fields that TopicIdxMerge looks up by name: hdr has the single values kept in row 0,
// top has one record per topic row.
constexpr char kTopicDescriptor[] =
    "$control: 1\ndescriptor:\n{\n"
    " data-table: hdr\n {\n"
    "  fixwidth: NUMDOCS 2 UNSIGNED-INTEGER\n"
    "  varwidth: PARTNAME pnm\n"
    "  fixwidth: TOPSTAMP_MAJ 4 UNSIGNED-INTEGER\n"
    "  fixwidth: TOPSTAMP_MIN 4 UNSIGNED-INTEGER\n"
    "  fixwidth: _DIDSTAMP 4 UNSIGNED-INTEGER\n"
    " }\n"
    " data-table: top\n {\n"
    "  fixwidth: STAMP 4 UNSIGNED-INTEGER\n"
    "  fixwidth: FLAG 2 UNSIGNED-INTEGER\n"
    "  varwidth: TINV tnv\n"
    " }\n"
    "}\n$$\n";

// One topic row as it is stored: flag holds the form bit and the lead, values just the bytes after
// that lead.
struct Row {
  uint32_t stamp;
  uint16_t flag;
  std::vector<uint8_t> values;
};

// Builds real topic-index tables in the test's directory and merges them through TopicIdxMerge.
// Source writes the inputs, Merge fills in the request, and Values and Int read the target back.
class TopicMergeTest : public CollTask {
 protected:
  void SetUp() override {
    CollTask::SetUp();
    coll->eng.state = kCollPathOnly;  // indexes beside the set: <set>/sysind/<part>.sid
    WriteFile("topic.desc", kTopicDescriptor);
    std::filesystem::create_directories(Path("set/sysind"));
    std::filesystem::create_directories(Path("parts"));
  }
  SdbTable* Create(const std::string& path) {
    SdbTable* t = nullptr;
    EXPECT_EQ(SdbCreate(gsv, &t, path.c_str(), 0, kSdbUpdate, Path("topic.desc").c_str()), 0);
    return t;
  }
  // A partition whose topic index holds the rows.
  void Source(const std::string& name, int docs, uint32_t minor, const std::vector<Row>& rows) {
    // Left empty, because the merge takes only the file's name from the directory listing.
    WriteFile("parts/" + name + ".ddd", "");
    SdbTable* t = Create(Path("set/sysind/" + name + ".sid"));
    // A failed ASSERT leaves just this lambda, not Source.
    auto put = [&](const char* field, int32_t row, int32_t v) {
      ASSERT_EQ(SdbFieldWriteInt(gsv, t, SdbFieldFind(gsv, t, field), row, v), 0);
    };
    put("NUMDOCS", 0, docs);
    // The major stamp is the same for every source, so a test makes stamps differ through minor
    // alone.
    put("TOPSTAMP_MAJ", 0, 3);
    put("TOPSTAMP_MIN", 0, static_cast<int32_t>(minor));
    for (size_t r = 0; r < rows.size(); r++) {
      put("STAMP", static_cast<int32_t>(r), static_cast<int32_t>(rows[r].stamp));
      put("FLAG", static_cast<int32_t>(r), rows[r].flag);
      ASSERT_EQ(SdbFieldWrite(gsv, t, SdbFieldFind(gsv, t, "TINV"), static_cast<int32_t>(r),
                              rows[r].values.data(), static_cast<int32_t>(rows[r].values.size())),
                0);
    }
    SdbClose(gsv, t);
  }
  // The default pattern matches eight-character names that differ in the last place, and so covers
  // both sources used below. With a target passed in, the request's name serves only as a label
  // and for the callback's part number.
  int Merge(SdbTable* target, std::vector<const char*> names = {"0000000?"}) {
    const std::string dir = Path("parts");
    const std::string set = Path("set");
    TopicMergeRequest rq{};
    rq.directory = dir.c_str();
    rq.source_count = static_cast<int32_t>(names.size());
    rq.sources = names.data();
    rq.name = "00000009";
    rq.target = target;
    rq.did_stamp = 77;
    rq.coll = coll;
    rq.topic_set = set.c_str();
    return TopicIdxMerge(gsv, &rq);
  }
  std::vector<uint8_t> Values(SdbTable* t, int32_t row) {
    const int f = SdbFieldFind(gsv, t, "TINV");
    std::vector<uint8_t> out(static_cast<size_t>(SdbFieldSize(gsv, t, f, row)));
    if (!out.empty()) SdbFieldRead(gsv, t, f, row, out.data(), static_cast<int32_t>(out.size()));
    return out;
  }
  int32_t Int(SdbTable* t, const char* field, int32_t row) {
    // Starts at -1, so a failed read is unlikely to pass for a stored value.
    int32_t v = -1;
    SdbFieldReadInt(gsv, t, SdbFieldFind(gsv, t, field), row, &v);
    return v;
  }
};

TEST_F(TopicMergeTest, BitRowsFollowTheDocumentsOfEarlierPartitions) {
  // Row 0: bits of 5 and 3 documents. Row 1: bytes, the second partition
  // without its first document stored. Row 2: stamps disagree, left out.
  Source("00000001", 5, 1, {{10, 0, {0b10101}}, {11, 0x8000, {1, 2, 3, 4, 5}}, {12, 0, {0xFF}}});
  // Flag 0x8001 is the byte form with a lead of 1: 7 and 8 belong to the partition's documents 1
  // and 2.
  Source("00000002", 3, 1, {{10, 0, {0b011}}, {11, 0x8001, {7, 8}}, {13, 0, {0xFF}}});
  SdbTable* t = Create(Path("out.sid"));
  ASSERT_EQ(Merge(t), 0);
  EXPECT_EQ(Int(t, "NUMDOCS", 0), 8);
  EXPECT_EQ(Int(t, "_DIDSTAMP", 0), 77);
  EXPECT_EQ(Int(t, "TOPSTAMP_MIN", 0), 1);
  EXPECT_EQ(Int(t, "STAMP", 0), 10);
  // The first partition sets bits 0, 2 and 4; the second's bits 0 and 1 move up by 5 to become 5
  // and 6.
  EXPECT_EQ(Values(t, 0), (std::vector<uint8_t>{0b01110101}));  // second's bits 0-2 at 5-7
  EXPECT_EQ(Int(t, "FLAG", 1), 0x8000);
  // The 0 at index 5 is the second partition's document 0, which its lead skipped.
  EXPECT_EQ(Values(t, 1), (std::vector<uint8_t>{1, 2, 3, 4, 5, 0, 7, 8}));
  // The row is never written, so the stamp of the first source must not show up.
  EXPECT_NE(Int(t, "STAMP", 2), 12);
  SdbClose(gsv, t);
}

TEST_F(TopicMergeTest, DifferentTopicStampsFail) {
  Source("00000001", 2, 1, {{10, 0, {1}}});
  Source("00000002", 2, 2, {{10, 0, {1}}});
  SdbTable* t = Create(Path("out.sid"));
  // The message code itself is the result, and the target stays open for the test to close.
  EXPECT_EQ(Merge(t), kMsgTopicMergeStamps);
  EXPECT_TRUE(Posted(kMsgTopicMergeStamps));
  SdbClose(gsv, t);
}

TEST_F(TopicMergeTest, MissingSourceIndexMakesNoIndex) {
  Source("00000001", 2, 1, {{10, 0, {1}}});
  WriteFile("parts/00000002.ddd", "");  // no topic index
  SdbTable* t = Create(Path("out.sid"));
  // A partition without an index is no error: the merge ends with 0 and the target gets no rows,
  // not even those of the first partition.
  EXPECT_EQ(Merge(t), 0);
  EXPECT_EQ(SdbNumRecords(gsv, t, SdbFieldFind(gsv, t, "STAMP")), 0);
  SdbClose(gsv, t);
  // An empty list gives a source count of 0, which is refused before the directory is read.
  EXPECT_EQ(Merge(nullptr, {}), kMsgTopicMergeNoSources);
}

TEST_F(TopicMergeTest, RenumberMapSkipsDeletedDocuments) {
  // Marks documents 1, 2 and 5 in the first byte and document 8 in the second. The five others are
  // numbered 0 to 4 in their old order.
  const uint8_t deleted[] = {0b00100110, 0b1};
  uint16_t* map = nullptr;
  ASSERT_EQ(PartRenumberMap(gsv, &map, deleted, 9), 0);
  const std::vector<uint16_t> got(map, map + 9);
  EXPECT_EQ(got, (std::vector<uint16_t>{0, 0xFFFF, 0xFFFF, 1, 2, 0xFFFF, 3, 4, 0xFFFF}));
  HEAP_free_huge(gsv, gsv->heap, map);
}

}  // namespace
