/*
 * Builds partition directories from small partitions written to disk, then reads tables, side
 * lists and posted messages back to check them. Partition writes the document tables, Args
 * prepares a build request, and Rows, Ids and Snapshot read the outcome from the directory, from a
 * partition's own table and from raw files. Document ids are the common thread: a build takes them
 * from stored ranges, from a scan of the table or by assigning new ones, and refuses sets that
 * overlap. Partitions have to exist before PddBuild is called, and a directory has to be created
 * (mode 1) before a later call opens it (mode 0). Range lists and the id scan are also called
 * directly, without a build.
 */
#include "fulltext/collection/pdd_build.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fulltext/collection/coll_test_util.h"
#include "fulltext/runtime/engine.h"
#include "fulltext/storage/sdb_field.h"

namespace {

// Document tables of partitions: ids, a text per row and two per-partition
// constants ("source", and "big" of a given size).
std::string DocsDesc(const std::string& source, size_t big) {
  // The constants hold one value for the whole partition, which is what a directory row can copy.
  // The ids and genres vary by row, and the separate hdr table keeps the id ranges in its row 0.
  return "$control: 1\ndescriptor:\n{\n data-table: rec\n {\n"
         "  fixwidth: _DOCID 4 UNSIGNED-INTEGER\n  fixwidth: genre 8 TEXT\n"
         "  constant: source TEXT " +
         source + "\n  constant: big TEXT " + std::string(big, 'b') +
         "\n  constant: count SIGNED-INTEGER 7\n }\n data-table: hdr\n {\n  varwidth: _DOCIDX idx\n "
         "}\n}\n$$\n";
}

// The default directory descriptor with partition fields between the marks.
std::string WithPartitionFields(const std::string& text, const std::string& fields) {
  // The text must contain this mark. The fields go directly after its line break, so they land
  // inside the braces of the pdf table.
  const std::string mark = "# Start of partition fields\n";
  std::string out = text;
  out.insert(out.find(mark) + mark.size(), fields);
  return out;
}

// Lays words out low byte first, as id ranges are stored: {1, 3, 0} becomes 12 bytes, starting 01
// 00 00 00 03 00 00 00. The closing 0 word is part of the stored value, so expected ranges must
// include it.
std::string Bytes(const std::vector<uint32_t>& words) {
  std::string out;
  for (uint32_t w : words) {
    for (int i = 0; i < 4; i++) out.push_back(static_cast<char>(w >> (8 * i)));
  }
  return out;
}

class PddTest : public CollTask {
 protected:
  void SetUp() override {
    CollTask::SetUp();
    for (const char* d : {"c/style", "c/pdd", "c/parts"}) std::filesystem::create_directories(Path(d));
    // Seen from c/pdd, this leads to c/style/style, beside the style.pdd written by the next line.
    // A test that wants other directory fields rewrites that file before it builds.
    SetPath(&coll->style_ref, "../style/style");
    ASSERT_EQ(PddDescriptorWrite(gsv, Path("c/style/style.pdd").c_str()), 0);
  }
  // A partition c/parts/<name>.ddd with these ids (and a stored index).
  void Partition(const std::string& name, const std::vector<uint32_t>& ids,
                 const std::string& index = Bytes({0}), size_t big = 10, const std::string& source = "wire") {
    // The name needs at least five characters, or substr throws. With "00000001" the tail is
    // "001", used both for this descriptor file and in the create call. A failed ASSERT in this
    // helper leaves only the helper, not the test that called it.
    WriteFile("c/parts/srk10." + name.substr(5), DocsDesc(source, big));
    SdbTable* t = nullptr;
    ASSERT_EQ(
        SdbCreate(gsv, &t, Path("c/parts/" + name + ".ddd").c_str(), 0, kSdbUpdate, name.substr(5).c_str()),
        0);
    const int id = SdbFieldFind(gsv, t, "_DOCID");
    const int genre = SdbFieldFind(gsv, t, "genre");
    for (size_t row = 0; row < ids.size(); row++) {
      ASSERT_EQ(SdbFieldWriteInt(gsv, t, id, static_cast<int32_t>(row), static_cast<int32_t>(ids[row])), 0);
      // Even rows get "news" and odd rows "sport", so a partition of three rows holds two distinct
      // genres, one of them twice.
      ASSERT_EQ(SdbFieldWriteStr(gsv, t, genre, static_cast<int32_t>(row), row % 2 == 0 ? "news" : "sport"),
                0);
    }
    // The default index is a single 0 word, meaning no stored ranges, so a build has to scan the
    // ids. An index with ranges in it takes precedence over the ids in the rows.
    ASSERT_EQ(SdbFieldWrite(gsv, t, SdbFieldFind(gsv, t, "_DOCIDX"), 0, index.data(),
                            static_cast<int32_t>(index.size())),
              0);
    ASSERT_EQ(SdbClose(gsv, t), 0);
  }
  PddBuildArgs Args(int create) {
    PddBuildArgs a{};
    dir_path = Path("c/pdd/00000001.pdd");
    // The request only borrows this pointer, so dir_path is a member that outlives the build.
    a.path = dir_path.c_str();
    a.create_mode = create;
    // Must be set explicitly: the zero left by the initializer is a valid base and would make the
    // build number the partitions that have no ids.
    a.id_base = -1;
    a.coll = coll;
    return a;
  }
  // The ranges and valid members keep the raw stored bytes, zeros included, because zero bytes
  // carry meaning there.
  struct Row {
    std::string name, path;
    int32_t count;
    std::string ranges;
    std::string valid;
  };
  std::vector<Row> Rows() {
    std::vector<Row> out;
    SdbTable* t = nullptr;
    EXPECT_EQ(SdbOpen(gsv, &t, dir_path.c_str(), 0), 0);
    // ASSERT cannot be used in a function that returns a value, so a failed open is recorded above
    // and handled here by returning no rows.
    if (t == nullptr) return out;
    auto text = [&](const char* field, int32_t row) {
      void* v = nullptr;
      int32_t n = 0;
      EXPECT_EQ(SdbFieldReadAlloc(gsv, t, SdbFieldFind(gsv, t, field), row, &v, &n), 0);
      std::string s(static_cast<const char*>(v), static_cast<size_t>(n));
      // The read allocates the value, and the caller has to release it once it has been copied
      // into the string.
      HEAP_freeif(gsv, v);
      return s;
    };
    const int32_t rows = SdbNumRecords(gsv, t, SdbFieldFind(gsv, t, "_PDD_PARTPATH"));
    for (int32_t r = 0; r < rows; r++) {
      int32_t count = 0;
      EXPECT_EQ(SdbFieldReadInt(gsv, t, SdbFieldFind(gsv, t, "_PDD_NUMDOCS"), r, &count), 0);
      std::string name = text("_PDD_PARTNAME", r), path = text("_PDD_PARTPATH", r);
      // Drops trailing zero bytes from the two texts. When nothing else is left, find_last_not_of
      // returns npos, adding 1 wraps it to 0 and the whole string goes, so the row of a removed
      // partition reads as "".
      for (std::string* s : {&name, &path}) s->erase(s->find_last_not_of('\0') + 1);
      out.push_back(Row{name, path, count, text("_PDD_DOCIDX", r), text("_PDD_VALID", r)});
    }
    EXPECT_EQ(SdbClose(gsv, t), 0);
    return out;
  }
  // Reads the ids from the partition's own table, which shows whether a build wrote to the
  // partition and not just to the directory.
  std::vector<uint32_t> Ids(const std::string& name) {
    std::vector<uint32_t> out;
    SdbTable* t = nullptr;
    EXPECT_EQ(SdbOpen(gsv, &t, Path("c/parts/" + name + ".ddd").c_str(), 0), 0);
    if (t == nullptr) return out;
    const int f = SdbFieldFind(gsv, t, "_DOCID");
    for (int32_t r = 0; r < SdbNumRecords(gsv, t, f); r++) {
      int32_t v = 0;
      EXPECT_EQ(SdbFieldReadInt(gsv, t, f, r, &v), 0);
      out.push_back(static_cast<uint32_t>(v));
    }
    EXPECT_EQ(SdbClose(gsv, t), 0);
    return out;
  }
  std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> out;
    for (auto& e : std::filesystem::directory_iterator(Path(folder))) {
      // Subfolders are skipped, so a change inside the fashion folder would not show up in a
      // comparison. The map orders files by name, whatever order the iterator yields.
      if (e.is_regular_file())
        out[e.path().filename()] = ReadFile(folder + "/" + e.path().filename().string());
    }
    return out;
  }
  std::string dir_path;
  std::string p1 = "../parts/00000001", p2 = "../parts/00000002", p3 = "../parts/00000003";
};

TEST_F(PddTest, DefaultDescriptorText) {
  ASSERT_EQ(PddDescriptorWrite(gsv, Path("fashion.pdd").c_str()), 0);
  const std::string text = ReadFile("fashion.pdd");
  const std::string head = "# fashion.pdd - written by " + std::string(ENG_progname(gsv)) + " - ";
  ASSERT_EQ(text.rfind(head, 0), 0u) << text;
  const size_t eol = text.find('\n');
  // "$Dy $Mon $dd $hh24:$mi:$ss $yyyy": "Thu Dec 18 02:50:01 2026".
  const std::string date = text.substr(head.size(), eol - head.size());
  // A stands for a letter and 9 for a digit; any other character must match exactly. The time of
  // writing varies from run to run, so only its form can be checked.
  const std::string shape = "AAA AAA 99 99:99:99 9999";
  ASSERT_EQ(date.size(), shape.size()) << date;
  for (size_t i = 0; i < shape.size(); i++) {
    const char c = date[i];
    // Index 8 is the tens place of the day, where a space is accepted as well as a digit, for days
    // below 10.
    const bool ok = shape[i] == 'A' ? std::isalpha(static_cast<unsigned char>(c)) != 0
                    : shape[i] == '9'
                        ? std::isdigit(static_cast<unsigned char>(c)) != 0 || (i == 8 && c == ' ')
                        : c == shape[i];
    EXPECT_TRUE(ok) << date;
  }
  EXPECT_EQ(text.substr(eol + 1),
            "$control: 1\ndescriptor:\n{\n"
            "  data-table: pd1\n  {\n    varwidth: _PDD_PARTNAME\tpd2\n      /indexed = yes\n  }\n"
            "  data-table: pdf\n  {\n    varwidth: _PDD_PARTPATH\tpdv\n"
            "    fixwidth: _PDD_NUMDOCS\t2 unsigned-integer\n"
            "    varwidth: _PDD_DOCIDX\tpdv\n      /_hexdata = yes\n"
            "    varwidth: _PDD_VALID\tpdv\n"
            "# Start of partition fields\n# End of partition fields\n  }\n"
            "}\n$$\n");
}

TEST_F(PddTest, CreateAssignsIdsAndWritesRowsAndSideList) {
  Partition("00000001", {1, 2, 3});
  Partition("00000002", {0, 0});
  const char* add[] = {p1.c_str(), p2.c_str(), nullptr};
  PddBuildArgs a = Args(1);
  a.add_list = add;
  // Base 0 asks for numbering. The highest id in use is 3, so the two unnumbered documents become
  // 4 and 5, stored as the pair {4, 2}.
  a.id_base = 0;
  ASSERT_EQ(PddBuild(gsv, &a), 0);
  EXPECT_EQ(coll->revision, 1u);
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "00000001");
  EXPECT_EQ(rows[0].path, p1);
  EXPECT_EQ(rows[0].count, 3);
  EXPECT_EQ(rows[0].ranges, Bytes({1, 3, 0}));
  EXPECT_EQ(rows[1].count, 2);
  EXPECT_EQ(rows[1].ranges, Bytes({4, 2, 0}));
  EXPECT_EQ(Ids("00000002"), (std::vector<uint32_t>{4, 5}));
  EXPECT_EQ(ReadFile("c/pdd/00000001.pil"), p1 + "\n" + p2 + "\n");
  // The default descriptor went to the "fashion" folder beside the directory.
  EXPECT_TRUE(std::filesystem::exists(Path("c/pdd/fashion/fashion.pdd")));

  // Open mode: remove one, add another; rows are appended, the removed one
  // emptied. A base above the ids in use starts the new ones after it.
  Partition("00000003", {0, 0, 0});
  const char* more[] = {p3.c_str(), nullptr};
  a = Args(0);
  a.add_list = more;
  a.remove_one = "00000001";
  // The highest id in use is now 5, below the base, so numbering starts at 100 + 1 = 101.
  a.id_base = 100;
  ASSERT_EQ(PddBuild(gsv, &a), 0);
  const auto after = Rows();
  // Three rows for two listed partitions: row 0 is blanked in place, so row 1 does not move and
  // the new partition takes row 2. The side list, in contrast, drops the removed path altogether.
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0].name, "");
  EXPECT_EQ(after[0].path, "");
  EXPECT_EQ(after[2].path, p3);
  EXPECT_EQ(after[2].ranges, Bytes({101, 3, 0}));
  EXPECT_EQ(ReadFile("c/pdd/00000001.pil"), p2 + "\n" + p3 + "\n");

  // A directory that does not exist is not opened.
  a = Args(0);
  a.path = Path("c/pdd/00000009").c_str();
  std::string missing = Path("c/pdd/00000009");
  a.path = missing.c_str();
  // Earlier messages are cleared so that the check below can only be met by this build.
  msgs.clear();
  EXPECT_EQ(PddBuild(gsv, &a), -2);
  EXPECT_TRUE(Posted(kMsgPddMissing));
  // Creating with a remove list is refused.
  a = Args(1);
  a.remove_one = "00000002";
  EXPECT_EQ(PddBuild(gsv, &a), -2);
  EXPECT_TRUE(Posted(kMsgPddCreateRemove));
}

TEST_F(PddTest, IdRangesTouchButNeverOverlap) {
  Partition("00000001", {1, 2, 3});
  // The rows hold zeros but the stored index claims ids 4 and 5. The build must count the
  // partition as numbered, even though base 0 asks for ids to be assigned.
  Partition("00000002", {0, 0}, Bytes({4, 2, 0}));  // touches 1..3
  const char* add[] = {p1.c_str(), p2.c_str(), nullptr};
  PddBuildArgs a = Args(1);
  a.add_list = add;
  a.id_base = 0;
  ASSERT_EQ(PddBuild(gsv, &a), 0);
  EXPECT_EQ(Ids("00000002"), (std::vector<uint32_t>{0, 0}));  // stored ranges are kept
  EXPECT_EQ(Rows()[1].ranges, Bytes({4, 2, 0}));

  // The range {3, 1} covers just id 3, the last id of the first partition. The list behind the
  // check is already filled from the partitions in the directory, so adding this one fails.
  Partition("00000003", {0}, Bytes({3, 1, 0}));  // shares id 3
  const char* more[] = {p3.c_str(), nullptr};
  a = Args(0);
  a.add_list = more;
  a.id_base = 0;
  msgs.clear();
  EXPECT_EQ(PddBuild(gsv, &a), -2);
  EXPECT_EQ(Texts(kMsgPddOverlap),
            (std::vector<std::string>{"Partition directory: document ids of " + p3 + " overlap"}));
}

TEST_F(PddTest, RangeList) {
  RangeNode* list = nullptr;
  // The arguments are a first id and a count, while the list keeps closed intervals: 10 + 5 - 1 =
  // 14.
  EXPECT_EQ(RangeListAdd(gsv, &list, 10, 5), 0);   // 10..14
  EXPECT_EQ(RangeListAdd(gsv, &list, 20, 5), 0);   // 20..24
  EXPECT_EQ(RangeListAdd(gsv, &list, 14, 1), -2);  // shares 14
  EXPECT_EQ(RangeListAdd(gsv, &list, 5, 6), -2);   // 5..10
  // Covers 24..26 and meets the second interval at its last id. Sharing one end is enough to be
  // refused, and the checks further down show that refused calls leave the list unchanged.
  EXPECT_EQ(RangeListAdd(gsv, &list, 24, 3), -2);
  // 15..19 shares no id with 10..14 or 20..24 but is adjacent to both, so the three collapse into
  // a single node, 10..24.
  EXPECT_EQ(RangeListAdd(gsv, &list, 15, 5), 0);  // joins both
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->first, 10u);
  EXPECT_EQ(list->last, 24u);
  EXPECT_EQ(list->next, nullptr);
  // 1..2 leaves a gap before 10, so it stays a node of its own and becomes the new head.
  EXPECT_EQ(RangeListAdd(gsv, &list, 1, 2), 0);
  // The last id would be 0xFFFFFFFF + 2 - 1, which does not fit in 32 bits. Unchecked, it would
  // wrap to 0 and give an interval that ends before it starts.
  EXPECT_EQ(RangeListAdd(gsv, &list, 0xFFFFFFFF, 2), -2);  // past the last id
  EXPECT_EQ(list->first, 1u);
  RangeListFree(gsv, &list);
  EXPECT_EQ(list, nullptr);
}

TEST_F(PddTest, DuplicateAddLeavesTheDirectoryAlone) {
  Partition("00000001", {1, 2});
  const char* add[] = {p1.c_str(), nullptr};
  PddBuildArgs a = Args(1);
  a.add_list = add;
  ASSERT_EQ(PddBuild(gsv, &a), 0);
  // Taken after the first build, so it holds the finished directory and its side list. Comparing
  // whole contents also catches leftover files, since an extra name changes the map.
  const auto before = Snapshot("c/pdd");
  const char* again[] = {"../parts/00000001", nullptr};
  a = Args(0);
  a.add_list = again;
  msgs.clear();
  EXPECT_EQ(PddBuild(gsv, &a), -2);
  EXPECT_EQ(Texts(kMsgPddListed),
            (std::vector<std::string>{"Partition directory: 00000001 is already listed"}));
  EXPECT_EQ(Snapshot("c/pdd"), before);
}

TEST_F(PddTest, PartitionFieldsAreCopiedUpTo1024Bytes) {
  std::string desc = ReadFile("c/style/style.pdd");
  // The count field is declared as text here but is a signed integer in the partitions, so its
  // copy is expected to fail for each of the two.
  WriteFile("c/style/style.pdd", WithPartitionFields(desc,
                                                     "    varwidth: source\tpdv\n    varwidth: big\tpdv\n"
                                                     "    fixwidth: count 4 TEXT\n"));
  // A constant text's value ends in its zero byte: 1024 and 1025 bytes.
  Partition("00000001", {1}, Bytes({0}), 1023);
  Partition("00000002", {2}, Bytes({0}), 1024, "desk");
  const char* add[] = {p1.c_str(), p2.c_str(), nullptr};
  PddBuildArgs a = Args(1);
  a.add_list = add;
  msgs.clear();
  ASSERT_EQ(PddBuild(gsv, &a), 0);
  // Posted without the verbose flag: 1025 bytes are too many, and a number
  // does not go into a text field.
  EXPECT_EQ(Texts(kPddStFieldSize),
            (std::vector<std::string>{"Field big of partition 00000002: 1025 bytes, more than 1024"}));
  EXPECT_EQ(Texts(kPddStFieldType).size(), 2u);
  // This status does not appear because Args leaves verbose at 0, unlike the two field problems
  // above.
  EXPECT_FALSE(Posted(kPddStDirectory));
  SdbTable* t = nullptr;
  ASSERT_EQ(SdbOpen(gsv, &t, dir_path.c_str(), 0), 0);
  const int source = SdbFieldFind(gsv, t, "source");
  const int big = SdbFieldFind(gsv, t, "big");
  EXPECT_EQ(SdbFieldSize(gsv, t, big, 0), 1024);
  // A value over the limit is left out entirely, not cut to 1024 bytes, and the rest of the row is
  // still written.
  EXPECT_EQ(SdbFieldSize(gsv, t, big, 1), 0);
  char text[16] = "";
  // Reads just the four letters; the stored value also has a zero byte at its end.
  ASSERT_EQ(SdbFieldRead(gsv, t, source, 1, text, 4), 0);
  EXPECT_EQ(std::string(text, 4), "desk");
  ASSERT_EQ(SdbClose(gsv, t), 0);
  const auto rows = Rows();
  // The valid sets: source and big for the first row, source alone for the second.
  auto bit = [&](const Row& r, int j) {
    // Field j is bit j % 8 of byte j / 8, counted from the low bit: field 10 is bit 2 of byte 1.
    // The number is the field's position in the directory table, not in the partition.
    return (static_cast<uint8_t>(r.valid[static_cast<size_t>(j / 8)]) >> (j % 8)) & 1;
  };
  EXPECT_EQ(bit(rows[0], source), 1);
  EXPECT_EQ(bit(rows[0], big), 1);
  EXPECT_EQ(bit(rows[1], source), 1);
  EXPECT_EQ(bit(rows[1], big), 0);
}

TEST_F(PddTest, DocumentIdScan) {
  struct Case {
    std::vector<uint32_t> ids;
    std::string stored;
    int rc;
    std::string ranges;
  };
  // Consecutive ids fold into pairs: 5, 6, 9 gives {5, 2}, {9, 1} and the closing 0. All zeros is
  // a valid partition without ids and yields no ranges. Zeros mixed with real ids are refused
  // whether they come first, in the middle or last.
  const Case cases[] = {
      {{5, 6, 9}, Bytes({0}), 0, Bytes({5, 2, 9, 1, 0})},
      {{0, 0}, Bytes({0}), 0, ""},
      {{0, 5, 6}, Bytes({0}), -2, ""},
      {{5, 0, 7}, Bytes({0}), -2, ""},
      {{5, 6, 0}, Bytes({0}), -2, ""},
      {{5, 6}, Bytes({40, 2, 0}), 0, Bytes({40, 2, 0})},  // stored ranges win
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.ids));
    Partition("00000001", c.ids, c.stored);
    PddNode node{};
    // The node borrows the fixture's string, so its path must not be freed; only the table and the
    // ranges are released below.
    node.path = const_cast<char*>(p1.c_str());
    char buffer[kPathMax];
    msgs.clear();
    // Mode -1 lets stored ranges win over the scan. The base is the directory's folder because the
    // partition path is relative to it.
    EXPECT_EQ(PddNodeReadIds(gsv, &node, -1, Path("c/pdd").c_str(), buffer), c.rc);
    EXPECT_EQ(Posted(kMsgPddBadIds), c.rc != 0);
    const std::string got = node.ranges != nullptr ? std::string(reinterpret_cast<const char*>(node.ranges),
                                                                 static_cast<size_t>(node.range_bytes))
                                                   : "";
    EXPECT_EQ(got, c.ranges);
    // The count is filled in even when the ids are refused or the ranges come from the stored
    // index.
    EXPECT_EQ(node.count, c.ids.size());
    // The table stays open in the node after the call, on failure too, and closing it is the
    // caller's job. It is closed here before the same file is opened again below.
    if (node.docs != nullptr) SdbClose(gsv, node.docs);
    HEAP_free_huge(gsv, gsv->heap, node.ranges);
    if (c.rc == 0 && !c.ranges.empty() && c.stored == Bytes({0})) {
      // The scan wrote the ranges into row 0 of the table.
      SdbTable* t = nullptr;
      ASSERT_EQ(SdbOpen(gsv, &t, Path("c/parts/00000001.ddd").c_str(), 0), 0);
      const int f = SdbFieldFind(gsv, t, "_DOCIDX");
      std::string stored(static_cast<size_t>(SdbFieldSize(gsv, t, f, 0)), 0);
      ASSERT_EQ(SdbFieldRead(gsv, t, f, 0, stored.data(), static_cast<int32_t>(stored.size())), 0);
      EXPECT_EQ(stored, c.ranges);
      ASSERT_EQ(SdbClose(gsv, t), 0);
    }
  }
}

TEST_F(PddTest, Choices) {
  Partition("00000001", {1, 2, 3});
  Partition("00000002", {4});
  WriteFile("c/pdd/genres.lst", "genre\n");
  const char* add[] = {p1.c_str(), nullptr};
  PddBuildArgs a = Args(1);
  a.add_list = add;
  a.choices_mode = 2;
  // The leading @ makes the pattern name a file that lists the fields, here the single line
  // "genre".
  const std::string pattern = "@" + Path("c/pdd/genres.lst");
  a.choices_pattern = pattern.c_str();
  ASSERT_EQ(PddBuild(gsv, &a), 0);
  const std::string desc = ReadFile("c/pdd/fashion/fashion.chd");
  EXPECT_NE(desc.find("  data-table: c00\n  {\n    varwidth: genre\tchv\n      /indexed = yes\n  }\n}\n$$\n"),
            std::string::npos)
      << desc;
  // Returns the choices in row order, so the expectations below also check that new values go at
  // the end, unsorted.
  auto values = [&]() {
    std::vector<std::string> out;
    SdbTable* t = nullptr;
    EXPECT_EQ(SdbOpen(gsv, &t, Path("c/pdd/choices.chd").c_str(), 0), 0);
    const int f = SdbFieldFind(gsv, t, "genre");
    for (int32_t r = 0; r < SdbNumRecords(gsv, t, f); r++) {
      char text[64];
      SdbFieldToText(gsv, t, f, r, text, sizeof text, 0);
      out.push_back(text);
    }
    EXPECT_EQ(SdbClose(gsv, t), 0);
    return out;
  };
  EXPECT_EQ(values(), (std::vector<std::string>{"news", "sport"}));
  // Mode 1 adds the new partitions' values that are not there yet.
  Partition("00000003", {5, 6, 7});
  // The descriptor file is emptied after the table has been created. The open and the build that
  // follow still succeed, so neither depends on its text.
  WriteFile("c/parts/srk10.003", "");
  {
    SdbTable* t = nullptr;
    ASSERT_EQ(SdbOpen(gsv, &t, Path("c/parts/00000003.ddd").c_str(), kSdbUpdate), 0);
    // The rows become news, arts, news. Only "arts" is missing from the choices, so it is the one
    // value added.
    ASSERT_EQ(SdbFieldWriteStr(gsv, t, SdbFieldFind(gsv, t, "genre"), 1, "arts"), 0);
    ASSERT_EQ(SdbClose(gsv, t), 0);
  }
  const char* more[] = {p3.c_str(), nullptr};
  a = Args(0);
  a.add_list = more;
  // No pattern is given this time, because the choices descriptor already exists from the first
  // build.
  a.choices_mode = 1;
  ASSERT_EQ(PddBuild(gsv, &a), 0);
  EXPECT_EQ(values(), (std::vector<std::string>{"news", "sport", "arts"}));
  // Mode 3 removes the file.
  a = Args(0);
  // Nothing is added or removed in this call, and the build still returns 0.
  a.choices_mode = 3;
  ASSERT_EQ(PddBuild(gsv, &a), 0);
  EXPECT_FALSE(std::filesystem::exists(Path("c/pdd/choices.chd")));
}

}  // namespace
