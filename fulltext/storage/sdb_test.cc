/*
 * These tests drive the Sdb table layer end to end, from descriptor text to field layout, and from
 * created tables to the bytes on disk. The first fixture parses descriptors alone, while the one
 * derived from it writes and reads rows through real files in the test folder. Both collect posted
 * messages in msgs, so a failing call is checked by its -2 return and by the message it leaves.
 * Tests that look for a message clear msgs first or go through OpenDesc, which does so. Tables
 * borrow descriptors that stay registered between calls, so the order of create, close and sweep
 * matters in the sharing tests.
 */
#include "fulltext/storage/sdb.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fulltext/runtime/fio_test_util.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/storage/vdir.h"

namespace {

// Wraps the text in a control file. The top part lands inside the descriptor braces ahead of the
// data tables, which is where "packed: no" has to go. With top left empty the descriptor is a
// packed one, and its layout starts with _DDFLAG and _DDVALUE.
std::string Descriptor(const std::string& body, const std::string& top = "") {
  return "$control: 1\ndescriptor:\n{\n" + top + body + "}\n$$\n";
}

// Fixture for tests that need no more than a parsed descriptor. A table opened by a test is closed
// by that test, since nothing here keeps track of it.
class SdbTest : public FioTask {
 protected:
  void SetUp() override {
    FioTask::SetUp();
    SdbInstall();
  }
  // The names of a descriptor-only table's fields, in field order, with
  // their byte positions for fixed-width ones.
  std::vector<std::string> Layout(SdbTable* t) {
    // The low four bits of the type hold the kind of field, and flags such as kSdbSigned lie
    // outside them, so they are masked off before the comparison. A fixed-width field at byte 3
    // comes out as "body_IX@3", while any other kind gives its bare name.
    std::vector<std::string> out;
    for (int i = 0; i < t->desc->field_count; i++) {
      const SdbField* f = t->desc->slots[i].field;
      std::string s = f->name;
      if ((f->type & 0x0F) == kSdbFixwidth) s += "@" + std::to_string(f->position);
      out.push_back(s);
    }
    return out;
  }
  // Reads a descriptor file as a table of its own; null after a failure.
  SdbTable* OpenDesc(const std::string& text, const char* name = "d.dsc") {
    // The file is overwritten on each call, so a test can reuse the default name. Clearing msgs
    // here means that Posted and Dump afterwards speak of this open alone.
    WriteFile(name, text);
    SdbTable* t = nullptr;
    msgs.clear();
    SdbOpen(gsv, &t, Path(name).c_str(), kSdbDescOnly);
    return t;
  }
  // Streamed into assertions, so that a failed open shows the messages that explain it.
  std::string Dump() const {
    std::string out;
    for (const CapturedMsg& m : msgs) out += std::to_string(m.number) + " " + m.text + "\n";
    return out;
  }
  // The match is exact in case and returns the first data table of that name, or null. Callers use
  // the result at once to index slots by its number, so they must pass a name the descriptor has.
  const SdbDataTable* Table(SdbTable* t, const char* name) {
    for (const SdbDataTable* d = t->desc->tables; d != nullptr; d = d->next) {
      if (std::strcmp(d->name, name) == 0) return d;
    }
    return nullptr;
  }
};

TEST_F(SdbTest, DescriptorToRecordLayout) {
  // The indexed var-width field alone: its auxiliaries IX, OF, SZ at 0, 3, 7.
  SdbTable* t = OpenDesc(
      Descriptor("data-table: a\n{\n varwidth: body bdy\n {\n  indexed: yes\n }\n}\n", "packed: no\n"));
  ASSERT_NE(t, nullptr) << Dump();
  EXPECT_EQ(Layout(t), (std::vector<std::string>{"body", "body_IX@0", "body_OF@3", "body_SZ@7"}));
  // IX takes bytes 0 to 2, OF bytes 3 to 6 and SZ bytes 7 and 8, which makes 9. The var-width
  // field itself adds nothing to the record.
  EXPECT_EQ(Table(t, "a")->record_length, 9);
  EXPECT_EQ(t->desc->slots[0].field->max_file_size, 0u);  // no limit for a descriptor alone
  SdbClose(gsv, t);

  // One of each: the auxiliaries of one field come IX, MI, MX, OF, SZ, then
  // FN for dispatch and RN for indirect; "$$f" comes first in a packed one.
  t =
      OpenDesc(Descriptor("data-table: a\n{\n varwidth: v vvv\n {\n  indexed: yes\n  minmax: yes\n }\n}\n"
                          "data-table: b\n{\n dispatch: d\n}\n"
                          "data-table: c\n{\n fixwidth: n 2 SIGNED-INTEGER\n indirect: i n\n}\n"));
  ASSERT_NE(t, nullptr) << Dump();
  // Positions start again at 0 in each data table, which is why v_IX, d_OF and n all stand at 0.
  // The MI and MX fields have no position because they are not fixed-width.
  EXPECT_EQ(Layout(t), (std::vector<std::string>{"_DDFLAG@0", "_DDVALUE", "_DDVALUE_OF@1", "_DDVALUE_SZ@5",
                                                 "v", "v_IX@0", "v_MI", "v_MX", "v_OF@3", "v_SZ@7", "d",
                                                 "d_OF@0", "d_SZ@4", "d_FN@8", "n@0", "i", "i_RN@2"}));
  // Slot 15 is "i" in the list above and slot 14 is "n", its target. The indirect field takes on
  // the target's width of 2 and its signedness.
  const SdbField* i = t->desc->slots[15].field;
  EXPECT_EQ(i->target, 14);
  EXPECT_EQ(i->width, 2);
  EXPECT_EQ(i->type, kSdbIndirect | kSdbSigned);
  // The first data table holds one record for each field, and the layout above has 17 of them.
  EXPECT_EQ(t->desc->tables->num_records, 17);
  EXPECT_EQ(t->desc->var_count, 2);
  SdbClose(gsv, t);
}

// Feeds one broken descriptor at a time and expects both a null table and the message for that
// fault. Each text is otherwise well formed where it can be, so that an earlier check does not
// answer in place of the one meant.
TEST_F(SdbTest, EachDescriptorFaultHasItsMessage) {
  struct Case {
    const char* what;
    std::string text;
    int message;
  };
  // Faults that exist only in an unpacked table need this line. Others use it to keep the packed
  // fields out of the layout.
  const std::string plain = "packed: no\n";
  // Some limits show only by comparison with accepted descriptors. A data-table or file name of
  // three letters such as "bdy" passes where "abcd" fails, and "f" and "F" count as the same field
  // name.
  const Case cases[] = {
      {"instance beside packed", Descriptor("instance-of: x.dsc\npacked: yes\n"), kMsgSdbInstanceMix},
      {"long data-table name", Descriptor("data-table: abcd\n{\n fixwidth: f 4 TEXT\n}\n"), kMsgSdbNameLong},
      {"long file name", Descriptor("data-table: a\n{\n varwidth: v abcd\n}\n"), kMsgSdbNameLong},
      {"field twice",
       Descriptor("data-table: a\n{\n fixwidth: f 4 TEXT\n}\ndata-table: b\n{\n fixwidth: F 4 TEXT\n}\n"),
       kMsgSdbFieldTwice},
      {"bad constant date",
       Descriptor("data-table: a\n{\n constant: c DATE \"not a date\"\n fixwidth: f 1 TEXT\n}\n"),
       kMsgSdbConstDate},
      {"_DDFLAG not first", Descriptor("data-table: a\n{\n fixwidth: _DDFLAG 1 UNSIGNED-INTEGER\n}\n"),
       kMsgSdbDataFields},
      {"missing target", Descriptor("data-table: a\n{\n indirect: i nowhere\n}\n", plain), kMsgSdbTarget},
      {"worm in plain", Descriptor("data-table: a\n{\n worm: w TEXT\n}\n", plain), kMsgSdbWormPlain},
      {"indexed not last",
       Descriptor("data-table: a\n{\n fixwidth: f 4 TEXT\n {\n  indexed: yes\n }\n"
                  " fixwidth: g 4 TEXT\n}\n",
                  plain),
       kMsgSdbIndexed},
      {"minmax in plain",
       Descriptor("data-table: a\n{\n fixwidth: f 4 TEXT\n {\n  minmax: yes\n }\n}\n", plain),
       kMsgSdbMinmaxPlain},
      {"shared name without num-records",
       Descriptor("data-table: a\n{\n fixwidth: f 4 TEXT\n}\ndata-table: a\n{\n fixwidth: g 4 TEXT\n}\n",
                  plain),
       kMsgSdbNumRecords},
      {"data table without fields", Descriptor("data-table: a\n{\n num-records: 3\n}\n", plain),
       kMsgSdbNoFields},
      {"only constants", Descriptor("data-table: a\n{\n constant: c TEXT x\n}\n", plain), kMsgSdbEmptyRecord},
      {"date width 8", Descriptor("data-table: a\n{\n fixwidth: f 8 DATE\n}\n", plain), kMsgSdbWidth},
      {"zero width", Descriptor("data-table: a\n{\n fixwidth: f 0 TEXT\n}\n", plain), kMsgSdbWidth},
      {"declared FN of the wrong type",
       Descriptor("data-table: a\n{\n dispatch: d\n fixwidth: d_FN 4 SIGNED-INTEGER\n}\n", plain),
       kMsgSdbAuxType},
      {"external without a driver",
       Descriptor("data-table: a\n{\n external: e TEXT\n fixwidth: f 1 TEXT\n}\n", plain), kMsgSdbNoDriver},
      {"unreadable control file", "$control: 1\ndescriptor:\n{\n data-table: \n", kMsgSdbDescRead},
  };
  for (const Case& c : cases) {
    SdbTable* t = OpenDesc(c.text);
    EXPECT_EQ(t, nullptr) << c.what;
    // Reached only when a faulty descriptor was accepted. Closing the table keeps it from
    // lingering while the next case rewrites the same file.
    if (t != nullptr) SdbClose(gsv, t);
    EXPECT_TRUE(Posted(c.message)) << c.what;
  }
  EXPECT_EQ(SdbWriteInstance(gsv, Path("no/such/dir/x.ddd").c_str(), "wrd", 1), -2);
  EXPECT_TRUE(Posted(kMsgSdbInstanceOpen));
  // Accepted near misses: a 3-byte signed integer; an indexed indirect field
  // alone hands its flags to its RN field.
  SdbTable* t = OpenDesc(Descriptor("data-table: a\n{\n fixwidth: f 3 SIGNED-INTEGER\n}\n", plain));
  EXPECT_NE(t, nullptr);
  SdbClose(gsv, t);
  t =
      OpenDesc(Descriptor("data-table: a\n{\n fixwidth: n 4 UNSIGNED-INTEGER\n}\n"
                          "data-table: b\n{\n indirect: i n\n {\n  indexed: yes\n  minmax: yes\n }\n}\n"));
  ASSERT_NE(t, nullptr) << Dump();
  // The indirect field has no IX, MI or MX of its own; they hang on i_RN instead. RN is 3 bytes
  // wide, so its index follows at byte 3.
  EXPECT_EQ(Layout(t), (std::vector<std::string>{"_DDFLAG@0", "_DDVALUE", "_DDVALUE_OF@1", "_DDVALUE_SZ@5",
                                                 "n@0", "i", "i_RN@0", "i_RN_IX@3", "i_RN_MI", "i_RN_MX"}));
  SdbClose(gsv, t);
}

TEST_F(SdbTest, IntegersKeepTheirWidth) {
  struct Case {
    int32_t value;
    int width;
    int is_unsigned;
    int result;
  };
  // The pairs sit on the edges of each range. Three signed bytes end at 0x7FFFFF, so 0x800000 is
  // refused as signed but fits as unsigned; 255 fits one unsigned byte and 256 does not. A
  // negative value is refused for an unsigned field, and so is a width of 5.
  const Case cases[] = {{0x800000, 3, 0, -2}, {0x800000, 3, 1, 0}, {-1, 1, 0, 0},        {255, 1, 1, 0},
                        {256, 1, 1, -2},      {-1, 2, 1, -2},      {INT32_MIN, 4, 0, 0}, {5, 5, 0, -2}};
  for (const Case& c : cases) {
    uint8_t bytes[4] = {9, 9, 9, 9};
    EXPECT_EQ(SdbPutInt(bytes, c.value, c.width, c.is_unsigned), c.result) << c.value << "/" << c.width;
    // Only a stored value can be compared by reading it back; after a refusal the bytes mean
    // nothing to this test.
    if (c.result == 0) {
      EXPECT_EQ(SdbGetUInt(bytes, c.width, c.is_unsigned), c.value);
    }
  }
  // The same three bytes read as -1 when signed, because the top bit is carried upward, and as
  // 16777215 when unsigned. A width of 0 reads as 0.
  const uint8_t neg[3] = {0xFF, 0xFF, 0xFF};
  EXPECT_EQ(SdbGetUInt(neg, 3, 0), -1);
  EXPECT_EQ(SdbGetUInt(neg, 3, 1), 0xFFFFFF);
  EXPECT_EQ(SdbGetUInt(neg, 0, 1), 0);
}

TEST_F(SdbTest, HeaderNamesTheDescriptorBesideOrByFullName) {
  uint8_t header[kSdbHeaderSize];
  char name[kPathMax];
  ASSERT_EQ(SdbHeaderEncode("/data/t/x.ddd", "/data/t/my.dsc", header), 0);
  // The 14 bytes are 5 for "3.00\n", 8 for "./my.dsc" and the closing zero. Descriptor and table
  // share the folder /data/t, so the folder is replaced by "./", and the pair can be moved
  // together.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(header), 14), std::string("3.00\n./my.dsc\0", 14));
  EXPECT_EQ(header[255], 0);
  ASSERT_EQ(SdbHeaderDecode(header, name, sizeof name), 0);
  EXPECT_STREQ(name, "./my.dsc");
  ASSERT_EQ(SdbHeaderEncode("/data/t/x.ddd", "/other/my.dsc", header), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(header)), "3.00\n/other/my.dsc");
  // A descriptor name without a folder stays as it is, without "./", which keeps it apart from a
  // file beside the table.
  ASSERT_EQ(SdbHeaderEncode("x.ddd", "srk10.wix", header), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(header)), "3.00\nsrk10.wix");
  EXPECT_EQ(SdbHeaderEncode("x", std::string(300, 'n').c_str(), header), -2);  // never cut
  // A changed first digit is enough for the decoder to refuse the header, whatever name follows
  // it.
  header[0] = '4';
  EXPECT_EQ(SdbHeaderDecode(header, name, sizeof name), -2);
  std::memset(header, 'z', sizeof header);
  std::memcpy(header, "3.00\n", 5);
  EXPECT_EQ(SdbHeaderDecode(header, name, sizeof name), -2);  // no zero
}

// One record of "wrd" is 10 bytes: id in bytes 0 to 3, then a 4-byte offset and a 2-byte size for
// the word. The word text itself belongs in the "wtx" file. Tests make variants by inserting lines
// before "data-table" or "  fixwidth", so those spellings must stay findable.
const char kWordDesc[] =
    "$control: 1\ndescriptor:\n{\n data-table: wrd\n {\n  fixwidth: id 4 UNSIGNED-INTEGER\n"
    "  varwidth: word wtx\n }\n}\n$$\n";

// Adds row access for tables built from kWordDesc or its variants. Both helpers look up the handle
// through the data table's number, so they work alike on packed and unpacked tables.
class SdbFilesTest : public SdbTest {
 protected:
  void WriteRow(SdbTable* t, uint32_t row, uint32_t id) {
    // Sized for the 10-byte record of kWordDesc, because record_length bytes are taken from it.
    // The word's offset and size stay zero. Row 1 therefore starts at byte 10.
    uint8_t rec[10] = {};
    SdbPutInt(rec, static_cast<int32_t>(id), 4, 1);
    const SdbDataTable* dt = Table(t, "wrd");
    ASSERT_EQ(SdbFileWrite(gsv, t, t->slots[dt->number].handle, int64_t{row} * dt->record_length,
                           dt->record_length, rec),
              0);
  }
  uint32_t ReadRow(SdbTable* t, uint32_t row) {
    uint8_t rec[16] = {};
    const SdbDataTable* dt = Table(t, "wrd");
    // EXPECT is needed here, since ASSERT can only be used in a function that returns void. After
    // a failed read the function still returns whatever rec holds.
    EXPECT_EQ(SdbFileRead(gsv, t, t->slots[dt->number].handle, int64_t{row} * dt->record_length,
                          dt->record_length, rec),
              0);
    return static_cast<uint32_t>(SdbGetUInt(rec, 4, 1));
  }
};

TEST_F(SdbFilesTest, FourFileFormsCreateAndOpen) {
  WriteFile("srk10.wrd", kWordDesc);
  std::string plain = std::string(kWordDesc);
  // Inserting before "data-table" puts the line inside the descriptor braces, turning the packed
  // text into an unpacked one.
  plain.insert(plain.find("data-table"), "packed: no\n");
  WriteFile("plain.dsc", plain);
  // Packed: a container whose "$$$" names the standard descriptor.
  SdbTable* t = nullptr;
  // The short name "wrd" stands for the standard descriptor "srk10.wrd", as the header bytes
  // checked below show.
  ASSERT_EQ(SdbCreate(gsv, &t, Path("p.ddd").c_str(), 0, kSdbRegister, "wrd"), 0);
  EXPECT_NE(t->container, 0u);
  EXPECT_TRUE(t->flags & kSdbBorrowed);
  WriteRow(t, 0, 7);
  WriteRow(t, 1, 8);
  EXPECT_EQ(SdbFindOpen(gsv, t->path), t);
  ASSERT_EQ(SdbClose(gsv, t), 0);
  std::string image = ReadFile("p.ddd");
  EXPECT_EQ(image.substr(0, 4), "tWbc");
  // The 15 bytes include the closing zero, so a longer name that merely starts with "srk10.wrd"
  // would not match.
  EXPECT_NE(image.find(std::string("3.00\nsrk10.wrd\0", 15)), std::string::npos);
  ASSERT_EQ(SdbOpen(gsv, &t, Path("p.ddd").c_str(), 0), 0);
  // The count was not passed in by the test; after reopening it reflects the two rows written
  // before the close.
  EXPECT_EQ(t->slots[Table(t, "wrd")->number].rows, 2u);
  EXPECT_EQ(ReadRow(t, 1), 8u);
  SdbClose(gsv, t);

  // Instance: a plain descriptor beside the table, named "./plain.dsc".
  ASSERT_EQ(SdbCreate(gsv, &t, Path("i.ddd").c_str(), 0, 0, Path("plain.dsc").c_str()), 0);
  EXPECT_EQ(t->container, 0u);
  WriteRow(t, 0, 3);
  SdbClose(gsv, t);
  // The instance file carries the descriptor's path just as it was given to SdbCreate.
  EXPECT_NE(ReadFile("i.ddd").find("instance-of: " + Path("plain.dsc")), std::string::npos);
  // An unpacked table keeps each data file beside it, under the table's stem with the data-table
  // name as extension.
  EXPECT_TRUE(std::filesystem::exists(Path("i.wrd")));
  ASSERT_EQ(SdbOpen(gsv, &t, Path("i.ddd").c_str(), 0), 0);
  EXPECT_EQ(ReadRow(t, 0), 3u);
  SdbClose(gsv, t);

  // Plain descriptor: the table file is its own descriptor.
  ASSERT_EQ(SdbOpen(gsv, &t, Path("plain.dsc").c_str(), kSdbUpdate), 0) << Dump();
  EXPECT_FALSE(t->flags & kSdbBorrowed);
  SdbClose(gsv, t);

  // Style redirect: the descriptor of the collection's style folder.
  std::filesystem::create_directories(Path("style"));
  std::filesystem::create_directories(Path("part"));
  std::filesystem::copy_file(Path("srk10.wrd"), Path("style/style.ddd"));
  ASSERT_EQ(SdbCreate(gsv, &t, Path("part/s.ddd").c_str(), 0, 0, Path("style/style.ddd").c_str()), 0);
  SdbClose(gsv, t);
  ASSERT_EQ(SdbOpen(gsv, &t, Path("part/s.ddd").c_str(), kSdbStyle), 0);
  // The parent is the table that owns the descriptor, so its path shows which file the style open
  // settled on.
  EXPECT_STREQ(SdbGetPath(gsv, SdbGetParent(gsv, t)), Path("style/style.ddd").c_str());
  SdbClose(gsv, t);

  // A header that does not begin "3.00\n".
  WriteFile("bad.ddd", "");
  FioHandle box;
  // Builds a container by hand whose only member is "$$$" with another version in its header. The
  // member is closed before the container that holds it.
  ASSERT_EQ(FIO_openkind(gsv, 3, 0, &box, Path("bad.ddd").c_str(), kFioUpdate, 0, nullptr), 0);
  FioAttr attrs[2] = {{kFioAttrContainer, box}, {0, 0}};
  FioHandle m;
  ASSERT_EQ(FIO_open(gsv, kFioFlagVdir, &m, "$$$", kFioCreate, 0, attrs), 0);
  FIO_write(gsv, m, 0, 5, "2.00\n");
  FIO_close(gsv, m, 0);
  FIO_close(gsv, box, 0);
  msgs.clear();
  EXPECT_EQ(SdbOpen(gsv, &t, Path("bad.ddd").c_str(), 0), -2);
  EXPECT_TRUE(Posted(kMsgSdbBadHeader));
  // t still held the pointer of the closed style table before this open, so a null here shows that
  // a failed open clears the caller's pointer.
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(SdbOpen(gsv, &t, Path("missing.ddd").c_str(), 0), -2);
  EXPECT_TRUE(Posted(kMsgSdbNotFound));
}

TEST_F(SdbFilesTest, TablesShareOneDescriptorUntilTheSweep) {
  WriteFile("srk10.wrd", kWordDesc);
  SdbTable *a, *b;
  ASSERT_EQ(SdbCreate(gsv, &a, Path("a.ddd").c_str(), 0, 0, "wrd"), 0);
  ASSERT_EQ(SdbCreate(gsv, &b, Path("b.ddd").c_str(), 0, 0, "wrd"), 0);
  EXPECT_EQ(a->desc, b->desc);
  EXPECT_EQ(a->desc->attach_count, 2);
  // The first create loaded the descriptor as a table of its own and registered it under the
  // standard name; the second reused it.
  SdbTable* owner = SdbFindOpen(gsv, "srk10.wrd");
  ASSERT_NE(owner, nullptr);
  SdbClose(gsv, a);
  SdbClose(gsv, b);
  // Closing the last borrower does not unload the descriptor. It waits in the registry until a
  // sweep, so a table created in between would find it ready.
  EXPECT_EQ(SdbFindOpen(gsv, "srk10.wrd"), owner);
  EXPECT_EQ(SdbRegistrySweep(gsv), 0);
  EXPECT_EQ(SdbFindOpen(gsv, "srk10.wrd"), nullptr);
  // A descriptor that is itself an instance is refused.
  WriteFile("srk10.ins", "$control: 1\ndescriptor:\n{\n instance-of: srk10.wrd\n}\n$$\n");
  msgs.clear();
  EXPECT_EQ(SdbCreate(gsv, &a, Path("c.ddd").c_str(), 0, 0, "ins"), -2);
  EXPECT_TRUE(Posted(kMsgSdbDescInstance));
  // Attach: the registered descriptor table with both counts raised.
  ASSERT_EQ(SdbAttach(gsv, &a, Path("srk10.wrd").c_str()), 0);
  ASSERT_EQ(SdbAttach(gsv, &b, Path("srk10.wrd").c_str()), 0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->refs, 2);
  EXPECT_EQ(a->desc->attach_count, 2);
  // The attaches leave the attach count with their references: a table
  // that borrows the descriptor keeps it loaded, and once nothing does the
  // sweep closes it, so that a changed descriptor file is read again.
  ASSERT_EQ(SdbCreate(gsv, &b, Path("d.ddd").c_str(), 0, 0, Path("srk10.wrd").c_str()), 0);
  EXPECT_EQ(b->desc, a->desc);
  EXPECT_EQ(a->desc->attach_count, 3);
  SdbClose(gsv, a);
  SdbClose(gsv, a);
  EXPECT_EQ(SdbFindOpen(gsv, Path("srk10.wrd").c_str()), a);
  // The count went from 3 to 1 as the two closes took their attaches with them. The one left
  // belongs to the table in b.
  EXPECT_EQ(b->desc->attach_count, 1);
  SdbClose(gsv, b);
  EXPECT_EQ(SdbRegistrySweep(gsv), 0);
  EXPECT_EQ(SdbFindOpen(gsv, Path("srk10.wrd").c_str()), nullptr);
  // Attached alone and closed: gone at once.
  ASSERT_EQ(SdbAttach(gsv, &a, Path("srk10.wrd").c_str()), 0);
  SdbClose(gsv, a);
  // No sweep is needed in this case: no borrower was ever counted on this loading, so the last
  // close removes it.
  EXPECT_EQ(SdbFindOpen(gsv, Path("srk10.wrd").c_str()), nullptr);
}

TEST_F(SdbFilesTest, ScrambledAndShortFiles) {
  std::string text = kWordDesc;
  // Both lines go in together ahead of the data table. Unpacked form matters here because the test
  // reads the scrambled row straight from "e.wrd".
  text.insert(text.find("data-table"), "_encrypt: yes\npacked: no\n");
  WriteFile("srk10.enc", text);
  SdbTable* t;
  ASSERT_EQ(SdbCreate(gsv, &t, Path("e.ddd").c_str(), 0, 0, "enc"), 0);
  WriteRow(t, 0, 0x12345678);
  // The read undoes the scrambling, so callers see the plain value while the file holds the
  // changed bytes.
  EXPECT_EQ(ReadRow(t, 0), 0x12345678u);
  SdbClose(gsv, t);
  std::string raw = ReadFile("e.wrd");
  ASSERT_GE(raw.size(), 4u);
  EXPECT_EQ(static_cast<uint8_t>(raw[0]), 0x87);  // 0x78 with its halves exchanged

  // A data file shorter than its declared rows.
  std::string fixed = kWordDesc;
  // The row count belongs inside the data table's own braces, while the packed line inserted next
  // belongs outside them.
  fixed.insert(fixed.find("  fixwidth"), "  num-records: 10\n");
  fixed.insert(fixed.find("data-table"), "packed: no\n");
  WriteFile("srk10.fix", fixed);
  ASSERT_EQ(SdbCreate(gsv, &t, Path("f.ddd").c_str(), 0, 0, "fix"), 0);  // created at full length
  EXPECT_EQ(t->slots[0].rows, 10u);
  SdbClose(gsv, t);
  EXPECT_EQ(std::filesystem::file_size(Path("f.wrd")), 100u);
  // Ten rows of 10 bytes made 100, and 50 bytes leave only five of the declared ten.
  std::filesystem::resize_file(Path("f.wrd"), 50);
  msgs.clear();
  EXPECT_EQ(SdbOpen(gsv, &t, Path("f.ddd").c_str(), 0), -2);
  EXPECT_TRUE(Posted(kMsgSdbShortFile));
  EXPECT_TRUE(Posted(kMsgSdbOpenData));  // the summary follows the file's own message
  // A read past the end is a short read.
  ASSERT_EQ(SdbOpen(gsv, &t, Path("e.ddd").c_str(), 0), 0);
  uint8_t buf[64];
  msgs.clear();
  // The file holds one row of 10 bytes, so offset 1000 lies far beyond its end.
  EXPECT_EQ(SdbFileRead(gsv, t, t->slots[0].handle, 1000, 10, buf), -2);
  EXPECT_TRUE(Posted(kMsgSdbShortRead));
  SdbClose(gsv, t);
}

TEST_F(SdbFilesTest, ReadingLeavesFilesUntouchedAndWritingFlushes) {
  WriteFile("srk10.wrd", kWordDesc);
  std::string plain = std::string(kWordDesc);
  plain.insert(plain.find("data-table"), "packed: no\n");
  WriteFile("plain.dsc", plain);
  // A form lists the files on disk that make up the table: the container alone when packed, the
  // instance file and its data file when not.
  struct Form {
    const char* table;
    const char* desc;
    std::vector<const char*> files;
  };
  const Form forms[] = {{"p.ddd", "wrd", {"p.ddd"}}, {"i.ddd", "plain.dsc", {"i.ddd", "i.wrd"}}};
  for (const Form& form : forms) {
    SCOPED_TRACE(form.table);
    // A name with a dot is a file in the test folder and needs its full path; one without is the
    // short name of a standard descriptor and must be passed as it is.
    const std::string desc = std::strchr(form.desc, '.') != nullptr ? Path(form.desc) : form.desc;
    SdbTable* t = nullptr;
    ASSERT_EQ(SdbCreate(gsv, &t, Path(form.table).c_str(), 0, 0, desc.c_str()), 0) << Dump();
    WriteRow(t, 0, 7);
    const int before_write = gsv->io->flushes;
    ASSERT_EQ(SdbClose(gsv, t), 0);
    EXPECT_GT(gsv->io->flushes, before_write);  // what was written reaches the disk

    std::vector<std::string> bytes;
    std::vector<std::filesystem::file_time_type> times;
    for (const char* f : form.files) {
      // Taken after the close, when the writer has finished with the files, so any later
      // difference comes from the read-only rounds.
      bytes.push_back(ReadFile(f));
      times.push_back(std::filesystem::last_write_time(Path(f)));
    }
    const int before_read = gsv->io->flushes;
    for (int round = 0; round < 2; round++) {
      ASSERT_EQ(SdbOpen(gsv, &t, Path(form.table).c_str(), 0), 0) << Dump();
      EXPECT_EQ(ReadRow(t, 0), 7u);
      ASSERT_EQ(SdbClose(gsv, t), 0);
    }
    // Neither opening, reading nor closing may flush when nothing was written, and the second
    // round shows that the first left nothing pending.
    EXPECT_EQ(gsv->io->flushes, before_read);
    for (size_t i = 0; i < form.files.size(); i++) {
      EXPECT_EQ(ReadFile(form.files[i]), bytes[i]) << form.files[i];
      EXPECT_EQ(std::filesystem::last_write_time(Path(form.files[i])), times[i]) << form.files[i];
    }
  }
}

TEST_F(SdbFilesTest, ExclusiveUpdateAndFlush) {
  WriteFile("srk10.wrd", kWordDesc);
  SdbTable* t;
  ASSERT_EQ(SdbCreate(gsv, &t, Path("x.ddd").c_str(), 0, 0, "wrd"), 0);
  msgs.clear();
  EXPECT_EQ(SdbExclusiveEnd(gsv, t, 1), -2);
  EXPECT_TRUE(Posted(kMsgSdbExclNone));
  EXPECT_EQ(SdbExclusiveBegin(gsv, t), 0);
  // A second begin returns the message number itself, not -2, so callers cannot test for -2 alone.
  // The first begin stays in force and one end releases it.
  EXPECT_EQ(SdbExclusiveBegin(gsv, t), kMsgSdbExclTwice);
  EXPECT_TRUE(t->flags & kSdbExclusive);
  WriteRow(t, 0, 1);
  WriteRow(t, 1, 2);
  EXPECT_EQ(SdbExclusiveEnd(gsv, t, 1), 0);
  EXPECT_FALSE(t->flags & kSdbExclusive);
  // The row count is checked after this call, with both rows of the exclusive stretch in place.
  ASSERT_EQ(SdbTableIoctl(gsv, t, 0x1005), 0);
  EXPECT_EQ(t->slots[Table(t, "wrd")->number].rows, 2u);

  // A flush empties the container but keeps "$$$" and the member names.
  ASSERT_EQ(SdbTableFlush(gsv, t), 0);
  EXPECT_EQ(t->slots[Table(t, "wrd")->number].rows, 0u);
  SdbClose(gsv, t);
  msgs.clear();
  ASSERT_EQ(SdbOpen(gsv, &t, Path("x.ddd").c_str(), 0), 0) << Dump();
  EXPECT_EQ(t->slots[Table(t, "wrd")->number].rows, 0u);
  SdbClose(gsv, t);
  std::string image = ReadFile("x.ddd");
  // The zero is part of the search, so only a complete member name matches.
  EXPECT_NE(image.find(std::string("wrd\0", 4)), std::string::npos);
  EXPECT_NE(image.find(std::string("wtx\0", 4)), std::string::npos);
}

TEST_F(SdbFilesTest, FieldIoctlRefreshesWholeTableAtSixteenDataTables) {
  // Data tables t0..t16 hold fields "f0".."f16"; "zz" holds "z".
  auto describe = [](int tables) {
    // The argument counts the numbered tables, so 15 gives t0 to t14 and 17 gives t0 to t16. "zz"
    // comes on top of that and its field "z" does not match "f*", which makes it the witness for a
    // refresh of the whole table.
    std::string text = "$control: 1\ndescriptor:\n{\n packed: no\n";
    for (int i = 0; i < tables; i++) {
      text +=
          " data-table: t" + std::to_string(i) + "\n {\n  fixwidth: f" + std::to_string(i) + " 4 TEXT\n }\n";
    }
    return text + " data-table: zz\n {\n  fixwidth: z 4 TEXT\n }\n}\n$$\n";
  };
  // A second process lengthens data files behind the table's back.
  auto lengthen = [&](const std::vector<std::string>& names) {
    // A real second process is used so that the open table gets no word of the change through
    // shared memory. The child leaves by _exit, which skips the exit handlers and buffered output
    // it inherited from the test program.
    pid_t child = fork();
    if (child == 0) {
      for (const std::string& name : names) {
        FILE* f = std::fopen(Path(name).c_str(), "ab");
        std::fwrite("abcdefgh", 1, 8, f);
        std::fclose(f);
      }
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(status, 0);
  };
  WriteFile("srk10.few", describe(15));
  WriteFile("srk10.all", describe(17));
  for (const char* kind : {"few", "all"}) {
    SdbTable* t;
    const std::string stem = std::string("m") + kind;
    ASSERT_EQ(SdbCreate(gsv, &t, Path(stem + ".ddd").c_str(), 0, 0, kind), 0) << Dump();
    lengthen({stem + ".t1", stem + ".zz"});
    // "f*" matches 15 or 17 data tables; at 16 the whole table is refreshed.
    int field = SdbFieldFind(gsv, t, "f1");
    ASSERT_GE(field, 0);
    char* name = t->desc->slots[field].field->name;
    std::string saved = name;
    // The new name is as long as "f1", so it fits the descriptor's own storage. The old one is put
    // back after the call because the loaded descriptor is used further.
    std::strcpy(name, "f*");  // the field's own name is the pattern
    EXPECT_EQ(SdbFieldIoctl(gsv, t, field), 0);
    std::strcpy(name, saved.c_str());
    const SdbDataTable* zz = Table(t, "zz");
    // Eight bytes were appended and a row is 4 bytes, hence 2 rows. With 15 matches "zz" still
    // shows 0 although its file has grown too.
    EXPECT_EQ(t->slots[Table(t, "t1")->number].rows, 2u) << kind;
    EXPECT_EQ(t->slots[zz->number].rows, std::string(kind) == "all" ? 2u : 0u) << kind;
    // A reader sees the other process's bytes once it refreshes the size.
    lengthen({stem + ".t0"});
    uint8_t buf[4];
    FioHandle h = t->slots[Table(t, "t0")->number].handle;
    // The field call had seen t0 while it was still empty. This one takes notice of the 8 bytes
    // now there, and the read from byte 4 then yields the second half of them.
    EXPECT_EQ(SdbFileGrow(gsv, h, 8), 0);
    EXPECT_EQ(SdbFileRead(gsv, t, h, 4, 4, buf), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "efgh");
    EXPECT_EQ(SdbFileGrow(gsv, h, 8), -2);  // long enough already
    SdbClose(gsv, t);
  }
}

TEST_F(SdbFilesTest, RenameMovesEveryFileOrNone) {
  std::string plain = kWordDesc;
  plain.insert(plain.find("data-table"), "packed: no\n");
  WriteFile("srk10.pln", plain);
  WriteFile("srk10.wrd", kWordDesc);
  SdbTable* t;
  // Plain: the instance file and both data files.
  ASSERT_EQ(SdbCreate(gsv, &t, Path("old.ddd").c_str(), 0, 0, "pln"), 0);
  // The new name has no folder, and the files stay in the folder of the old one. Later steps open
  // the table afresh under its new name.
  ASSERT_EQ(SdbRename(gsv, t, "new.ddd"), 0);
  for (const char* name : {"new.ddd", "new.wrd", "new.wtx"})
    EXPECT_TRUE(std::filesystem::exists(Path(name))) << name;
  for (const char* name : {"old.ddd", "old.wrd", "old.wtx"})
    EXPECT_FALSE(std::filesystem::exists(Path(name))) << name;
  // Packed: the container alone.
  ASSERT_EQ(SdbCreate(gsv, &t, Path("pk.ddd").c_str(), 0, 0, "wrd"), 0);
  ASSERT_EQ(SdbRename(gsv, t, "pk2.ddd"), 0);
  EXPECT_TRUE(std::filesystem::exists(Path("pk2.ddd")));
  ASSERT_EQ(SdbOpen(gsv, &t, Path("pk2.ddd").c_str(), 0), 0);
  SdbClose(gsv, t);
  // A rename that fails half-way (a folder in the way of the last data
  // file) leaves every file under its old name.
  ASSERT_EQ(SdbOpen(gsv, &t, Path("new.ddd").c_str(), 0), 0);
  // A file cannot be renamed onto a folder, so the move to "bad.wtx" fails after the earlier files
  // could be moved.
  std::filesystem::create_directories(Path("bad.wtx/x"));
  EXPECT_EQ(SdbRename(gsv, t, "bad.ddd"), -2);
  for (const char* name : {"new.ddd", "new.wrd", "new.wtx"})
    EXPECT_TRUE(std::filesystem::exists(Path(name))) << name;
  // These names would be left over if the moves already made were not taken back.
  EXPECT_FALSE(std::filesystem::exists(Path("bad.wrd")));
  EXPECT_FALSE(std::filesystem::exists(Path("bad.ddd")));
}

TEST_F(SdbFilesTest, FieldNumbersByNameFollowTheLanguage) {
  WriteFile("srk10.wrd", kWordDesc);
  SdbTable* t = nullptr;
  ASSERT_EQ(SdbCreate(gsv, &t, Path("n.ddd").c_str(), 0, 0, "wrd"), 0);
  // The plain reference answer: a search from the last field to the first with whatever comparison
  // the language has at that moment. The cast gives both returns the same type, which the lambda
  // needs.
  auto scan = [&](const std::string& name) {
    for (int32_t i = t->desc->field_count - 1; i >= 0; i--) {
      if (gsv->lng.fold_compare(gsv, t->desc->slots[i].field->name, name.c_str()) == 0) return i;
    }
    return static_cast<int32_t>(kMsgSdbNoField);
  };
  // Every field as written and in lower case and names that are none, more
  // names than are kept: each asked twice in a row, then the last few again
  // under another language.
  std::vector<std::string> names = {"NOSUCH", "", std::string(40, 'X')};
  for (int32_t i = 0; i < t->desc->field_count; i++) {
    std::string name = t->desc->slots[i].field->name;
    names.push_back(name);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    names.push_back(name);
  }
  ASSERT_GT(names.size(), 8u);
  const LngCompareFn folded = gsv->lng.fold_compare;
  const LngCompareFn exact = [](Gsv*, const char* a, const char* b) { return std::strcmp(a, b); };
  for (const std::string& name : names) {
    EXPECT_EQ(SdbFieldFind(gsv, t, name.c_str()), scan(name)) << name;
    EXPECT_EQ(SdbFieldFind(gsv, t, name.c_str()), scan(name)) << name;
  }
  // These are word_OF and word_SZ, each as written and in lower case, the names asked most
  // recently.
  const std::vector<std::string> last(names.end() - 4, names.end());
  for (LngCompareFn compare : {exact, folded}) {
    // Under the exact comparison "word_of" no longer matches "word_OF", so a number remembered
    // from the folded one would be wrong. Going back to the folded one checks the opposite change,
    // where a remembered failure would be wrong.
    gsv->lng.fold_compare = compare;
    for (const std::string& name : last) EXPECT_EQ(SdbFieldFind(gsv, t, name.c_str()), scan(name)) << name;
  }
  gsv->lng.fold_compare = folded;
  SdbClose(gsv, t);
}

}  // namespace
