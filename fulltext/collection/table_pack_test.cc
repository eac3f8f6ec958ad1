/*
 * Checks that packing a table moves its files into one container file without losing rows, and
 * that a failure leaves the source as it was. The fixture's Table() writes and closes a partition
 * table from the collection's style, and Keys() reads one back through the ordinary field calls,
 * so the same reader serves before and after a pack. Directory listings taken around the call show
 * stray or missing files. The remaining tests cover the member limit of a container, the copy of a
 * stream to a file, name clashes between tables, and the sorted name array.
 */
#include "fulltext/collection/table_pack.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fulltext/collection/pdd_list.h"
#include "fulltext/collection/work_test_util.h"
#include "fulltext/storage/sdb_field.h"
#include "fulltext/storage/vdir.h"

namespace {

namespace fs = std::filesystem;

// Installed through TablePackSetRename, this makes the rename step of a pack fail without touching
// the disk.
int RenameFails(Gsv*, const char*, const char*) { return -2; }

class TablePackTest : public WorkTest {
 protected:
  void TearDown() override {
    // The setter takes no session, so a hook left in place would outlast this test's gsv and fail
    // the packs of later tests.
    TablePackSetRename(nullptr);
    WorkTest::TearDown();
  }
  // Partition `number`'s table `ext` from the collection's style with `rows`
  // keys (document tables) or words (word indexes).
  std::string Table(int number, const char* ext, int rows) {
    char path[256];
    PartPathName(c, number, path);
    const std::string p = std::string(path) + "." + ext;
    SdbTable* t = nullptr;
    EXPECT_EQ(SdbCreate(gsv, &t, p.c_str(), 0, kSdbUpdate, (std::string("../style/style.") + ext).c_str()),
              0);
    const int f = SdbFieldFind(gsv, t, std::string(ext) == "ddd" ? "SrkQgwKey" : "FWWORD");
    // Row r holds "k" plus r, so 300 rows end at "k299" and a test can check the last row by
    // value.
    for (int r = 0; r < rows; r++)
      EXPECT_EQ(SdbFieldWriteStr(gsv, t, f, r, ("k" + std::to_string(r)).c_str()), 0);
    EXPECT_EQ(SdbClose(gsv, t), 0);
    return p;
  }
  // Returns an empty list when the table does not open and skips rows that fail to read, so a size
  // equal to the rows written shows that every read worked.
  std::vector<std::string> Keys(const std::string& path, const char* field = "SrkQgwKey") {
    std::vector<std::string> out;
    SdbTable* t = nullptr;
    if (SdbOpen(gsv, &t, path.c_str(), 0) != 0) return out;
    const int f = SdbFieldFind(gsv, t, field);
    for (int32_t r = 0; r < SdbNumRecords(gsv, t, f); r++) {
      char text[64] = {};
      if (SdbFieldRead(gsv, t, f, r, text, sizeof text - 1) == 0) out.emplace_back(text);
    }
    SdbClose(gsv, t);
    return out;
  }
};

TEST_F(TablePackTest, PackingInPlaceKeepsTheRowsInOneFile) {
  const std::string ddd = Table(1, "ddd", 300);
  Table(1, "did", 20);
  char buffer[257];
  EXPECT_EQ(PartTableKind(c, 1, buffer, "ddd"), 0);
  EXPECT_EQ(PartTablesPacked(c, 1), 0);
  const auto before = Files("c/parts");
  ASSERT_EQ(TablePack(gsv, ddd.c_str(), nullptr), 0) << Log();
  EXPECT_EQ(Files("c/parts"), before);  // no temporary left beside it
  EXPECT_EQ(PartTableKind(c, 1, buffer, "ddd"), 1);
  // One packed table is not enough: the partition counts as packed only after its "did" is packed
  // too.
  EXPECT_EQ(PartTablesPacked(c, 1), 0);  // "did" still open
  EXPECT_EQ(Keys(ddd).size(), 300u);
  EXPECT_EQ(Keys(ddd)[299], "k299");
  ASSERT_EQ(TablePack(gsv, (ddd.substr(0, ddd.size() - 3) + "did").c_str(), nullptr), 0);
  EXPECT_EQ(PartTablesPacked(c, 1), 1);
  EXPECT_EQ(PartTablesPacked(c, 2), -2);  // no such partition
  EXPECT_EQ(TablePack(gsv, "", nullptr), -2);
}

// A failed final rename is reported and leaves the source readable.
TEST_F(TablePackTest, AFailedRenameLeavesTheSourceWhole) {
  const std::string ddd = Table(1, "ddd", 50);
  const auto before = Files("c/parts");
  TablePackSetRename(RenameFails);
  EXPECT_NE(TablePack(gsv, ddd.c_str(), nullptr), 0);
  // An equal listing shows both that no temporary stayed behind and that the source was not
  // removed.
  EXPECT_EQ(Files("c/parts"), before);
  EXPECT_EQ(Keys(ddd).size(), 50u);
  char buffer[257];
  EXPECT_EQ(PartTableKind(c, 1, buffer, "ddd"), 0);
}

TEST_F(TablePackTest, TheFiftiethMemberGoesBesideTheContainer) {
  // The descriptor's "$$$" and "$$f", 47 data tables, then the values file
  // "$$v" of the descriptor's own fields: the 50th member.
  std::string desc = "$control: 1\ndescriptor:\n{\n";
  for (int i = 0; i < 47; i++) {
    desc += " data-table: t" + std::to_string(i) + "\n {\n  fixwidth: F" + std::to_string(i) +
            " 4 signed-integer\n }\n";
  }
  desc += "}\n$$\n";
  WriteFile("c/style/many.ddd", desc);
  SdbTable* t = nullptr;
  ASSERT_EQ(SdbCreate(gsv, &t, Path("c/many.ddd").c_str(), 0, kSdbUpdate, Path("c/style/many.ddd").c_str()),
            0);
  // Field Fi lives in data table ti, so this loop puts one value into each of the 47 data tables.
  for (int i = 0; i < 47; i++) {
    ASSERT_EQ(SdbFieldWriteInt(gsv, t, SdbFieldFind(gsv, t, ("F" + std::to_string(i)).c_str()), 0, i), 0);
  }
  ASSERT_EQ(SdbClose(gsv, t), 0);
  ASSERT_EQ(TablePack(gsv, Path("c/many.ddd").c_str(), Path("c/packed.ddd").c_str()), 0) << Log();
  std::set<std::string> packed;
  // "c" also holds the many.* source files, so only names that start with "packed." are compared.
  for (const auto& f : Files("c")) {
    if (f.rfind("packed.", 0) == 0) packed.insert(f);
  }
  EXPECT_EQ(packed, (std::set<std::string>{"packed.ddd", "packed.$$v"}));
  FioHandle h = 0;
  ASSERT_EQ(FIO_openkind(gsv, 3, 0, &h, Path("c/packed.ddd").c_str(), kFioRead, 0, nullptr), 0);
  VdirListing* list = nullptr;
  ASSERT_EQ(VdirList(gsv, h, &list), 0);
  // 2 descriptor members and 47 data tables make 49; the values file is the 50th and stands beside
  // the container as packed.$$v.
  EXPECT_EQ(list->count, 49);
  EXPECT_EQ(list->kind, 3);
  VdirListFree(gsv, list);
  FIO_close(gsv, h, 0);
}

TEST_F(TablePackTest, FallbackCopyOfWholePieces) {
  // Covers an empty file, a short one, both sides of 31744, and 70000, which is 2 * 31744 + 6512.
  for (size_t size : {size_t{0}, size_t{100}, size_t{31744}, size_t{31745}, size_t{70000}}) {
    std::string bytes(size, 'x');
    // 31744 leaves 24 when divided by 26, so the text goes on with 'y' there; a first piece
    // written twice would restart at 'a' and show.
    for (size_t i = 0; i < size; i++) bytes[i] = static_cast<char>('a' + i % 26);
    WriteFile("c/src", bytes);
    FioHandle h = 0;
    ASSERT_EQ(FIO_openkind(gsv, 3, 0, &h, Path("c/src").c_str(), kFioRead, 0, nullptr), 0);
    ASSERT_EQ(StreamCopyToFile(gsv, h, Path("c/out.ddd").c_str(), "xyz"), 0);
    FIO_close(gsv, h, 0);
    // The copy was asked for out.ddd with "xyz" and lands in out.xyz: the given extension replaces
    // the one in the path.
    EXPECT_EQ(ReadFile("c/out.xyz"), bytes) << size;
  }
}

TEST_F(TablePackTest, NameClashesAndTheSortedArray) {
  // Makes a table with one data table per name and leaves it open for the caller to close. Field
  // names restart at G0 in each table, so a and d share G0 and G1 and still do not clash.
  auto table = [&](const std::string& name, const std::vector<std::string>& data_tables) {
    std::string desc = "$control: 1\ndescriptor:\n{\n";
    int n = 0;
    for (const auto& d : data_tables) {
      desc += " data-table: " + d + "\n {\n  fixwidth: G" + std::to_string(n++) + " 4 signed-integer\n }\n";
    }
    desc += "}\n$$\n";
    WriteFile("c/style/" + name, desc);
    SdbTable* t = nullptr;
    EXPECT_EQ(SdbCreate(gsv, &t, Path("c/" + name).c_str(), 0, kSdbUpdate, Path("c/style/" + name).c_str()),
              0);
    return t;
  };
  SdbTable* a = table("a.ddd", {"fw", "ab"});
  SdbTable* b = table("b.ddd", {"zz", "fw"});
  SdbTable* d = table("d.ddd", {"zz", "$$f"});
  SdbTable* e = table("e.ddd", {"$$f"});
  ASSERT_TRUE(a && b && d && e);
  // Both tables have a data table "fw". The "$$f" that d and e share below does not count as a
  // clash.
  EXPECT_EQ(StyleNameClash(gsv, a, b), -2);
  EXPECT_EQ(StyleNameClash(gsv, a, d), 0);
  EXPECT_EQ(StyleNameClash(gsv, e, d), 0);
  for (SdbTable* t : {a, b, d, e}) SdbClose(gsv, t);

  char* names[4];
  int count = 0;
  std::string words[] = {"pear", "Apple", "apple", "fig", "pear"};
  for (auto& w : words) {
    // Four distinct words fill the array, so the second "pear" arrives when it is full and must
    // still return 0.
    EXPECT_EQ(NameArrayInsert(gsv, names, 4, &count, w.data()), 0) << w;
  }
  ASSERT_EQ(count, 4);  // the second "pear" changed nothing
  for (int i = 1; i < count; i++) EXPECT_LT(gsv->lng.compare(gsv, names[i - 1], names[i]), 0);
  std::string kiwi = "kiwi";
  EXPECT_EQ(NameArrayInsert(gsv, names, 4, &count, kiwi.data()), -2);
  int at = -1;
  // A missing name still sets `at` to the place where it would be inserted, here the slot of
  // "pear", the first larger name.
  EXPECT_EQ(NameArrayFind(gsv, names, count, &at, "grape"), -2);
  EXPECT_EQ(std::string(names[at]), "pear");
  EXPECT_EQ(NameArrayFind(gsv, names, count, "fig"), at - 1);
}

}  // namespace
