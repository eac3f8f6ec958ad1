// Dispatch fields through a collection's gateway table (the file-system
// gateway's "DOCUMENTS"), reached directly and through the generic table
// driver, which also hands named-descriptor fields on.
#include "fulltext/provider/dispatch_field.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "fulltext/collection/coll.h"
#include "fulltext/collection/field_access.h"
#include "fulltext/collection/zone_format.h"
#include "fulltext/provider/dlst_kinds.h"
#include "fulltext/runtime/fio_stream.h"
#include "fulltext/storage/dlfd.h"
#include "fulltext/storage/generic_sdb.h"
#include "fulltext/storage/keyed_table.h"
#include "fulltext/storage/sdb_field.h"
#include "fulltext/storage/sdb_test_table.h"

namespace {

// Sets up a two-row table beside a live gateway table. Row 0's key is the path of a real file and
// row 1's key is empty, so each test can pick a document the gateway can or cannot reach.
class DispatchFieldTest : public SdbTableTest {
 protected:
  void SetUp() override {
    SdbTableTest::SetUp();
    // Registers the list kinds, which the generic list made below depends on.
    ASSERT_EQ(StyleDefaults(gsv), 0);
    DispatchFieldsInstall();
    ASSERT_EQ(QgwSessionNew(gsv, nullptr, &session, nullptr, nullptr, nullptr, 0), 0);
    ASSERT_EQ(QgwTableNew(gsv, session, &table, "DOCUMENTS"), 0);
    // Set by hand on a bare Coll, so DocGatewayOpen takes no part in these tests.
    coll.gateway_table = table;
    // The file's content is the stream kind's value.
    for (uint16_t i = 0; i < table->field_count; i++) {
      // The other fields keep the kind the gateway gave them. QgwPath stays text, which lets the
      // type test see both answers.
      if (std::string(table->fields[i].name) == "QgwFile") table->fields[i].kind = kGwKindStream;
    }
    Create(
        "$control: 1\ndescriptor:\n{\n data-table: doc\n {\n  varwidth: SrkQgwKey key\n  varwidth: title "
        "ttl\n }\n}\n$$\n");
    doc = Path("doc.txt");
    // 708 bytes: one full 512-byte block and 196 more, with a distinct tail so that a lost second
    // block shows.
    text = std::string(700, 'x') + " the end";
    std::ofstream(doc) << text;
    ASSERT_EQ(SdbFieldWriteStr(gsv, t, F("SrkQgwKey"), 0, doc.c_str()), 0);
    // The gateway table has no title field, so this value can only come from the local column.
    ASSERT_EQ(SdbFieldWriteStr(gsv, t, F("title"), 0, "Local"), 0);
    ASSERT_EQ(SdbFieldWriteStr(gsv, t, F("SrkQgwKey"), 1, ""), 0);  // a document without a key
    ASSERT_EQ(SdbFieldWriteStr(gsv, t, F("title"), 1, "Keyless"), 0);
    // The list is given &coll, and GenericDispatch casts its collection argument back to a Coll to
    // find the gateway table.
    list = GenericListNew(gsv, t, 2, &coll);
    ASSERT_NE(list, nullptr);
  }
  void TearDown() override {
    // The hooks are removed first, so no list access can be dispatched to a gateway table that is
    // being freed.
    GenericFieldsInstall(nullptr);
    if (table != nullptr) QgwTableFree(gsv, table);
    if (session != nullptr) QgwSessionFree(gsv, session);
    SdbTableTest::TearDown();
  }
  // Mode 4 into a buffer that starts as "unchanged".
  std::string Get(int32_t row, const char* name) {
    char buffer[64] = "unchanged";
    DlstIo io{};
    io.buffer = buffer;
    io.length = sizeof buffer;
    const int r = DispatchFieldAccess(gsv, list, row, &coll, nullptr, name, kAccessGetText, &io);
    // A failure returns the buffer behind "fail:", so one comparison checks both the result and
    // that the buffer was not touched.
    return r == 0 ? std::string(buffer) : "fail:" + std::string(buffer);
  }
  Coll coll{};
  QgwSession* session = nullptr;
  QgwTable* table = nullptr;
  Dlst* list = nullptr;
  std::string doc, text;
};

TEST_F(DispatchFieldTest, TypesLocationsAndSizesComeFromTheGatewayTable) {
  // The gateway's name is "QgwFile"; the lower-case spelling shows that case does not matter.
  EXPECT_NE(DispatchFieldFind(gsv, table, "qgwfile"), nullptr);
  EXPECT_EQ(DispatchFieldFind(gsv, table, "title"), nullptr);
  DlstIo io{};
  ASSERT_EQ(DispatchFieldAccess(gsv, list, 0, &coll, nullptr, "QgwFile", kAccessType, &io), 0);
  EXPECT_EQ(io.type, 4);
  ASSERT_EQ(DispatchFieldAccess(gsv, list, 0, &coll, nullptr, "QgwPath", kAccessType, &io), 0);
  EXPECT_EQ(io.type, 2);
  ASSERT_EQ(DispatchFieldAccess(gsv, list, 0, &coll, nullptr, "QgwPath", kAccessSize, &io), 0);
  // 257 is the size in the field's definition, whatever the length of this document's path.
  EXPECT_EQ(io.value, 0x101);
  char location[64] = {};
  io.buffer = location;
  io.length = sizeof location;
  ASSERT_EQ(DispatchFieldAccess(gsv, list, 0, &coll, nullptr, "QgwFile", kAccessLocation, &io), 0);
  EXPECT_STREQ(location, kZoneGatewayStream);
  // None of these modes has a case in the switch, so they end in its default. The braces make all
  // three items int, as the deduced list type needs.
  for (int mode : {int{kAccessGetLong}, int{kAccessPutRaw}, 12}) {
    EXPECT_EQ(DispatchFieldAccess(gsv, list, 0, &coll, nullptr, "QgwFile", mode, &io), -2) << mode;
  }
  EXPECT_EQ(DispatchFieldAccess(gsv, list, 0, &coll, nullptr, "Nope", kAccessType, &io), -2);
  // Without a gateway table the access fails before any key or field is looked up.
  Coll none{};
  EXPECT_EQ(DispatchFieldAccess(gsv, list, 0, &none, nullptr, "QgwFile", kAccessType, &io), -2);
}

TEST_F(DispatchFieldTest, ValuesAreReadWrittenAndStreamedByTheDocumentsKey) {
  EXPECT_EQ(Get(0, "QgwPath"), doc);
  // A document without a key fails and leaves the buffer alone.
  EXPECT_EQ(Get(1, "QgwPath"), "fail:unchanged");
  // An explicit key stands in for the document's own.
  const std::string other = Path("other.txt");
  DlstIo io{};
  io.data = "written through the gateway";
  // Row 1 has no key of its own, so success here proves that the given key is used and the
  // document's is not asked for.
  ASSERT_EQ(DispatchFieldAccess(gsv, list, 1, &coll, other.c_str(), "QgwFile", kAccessPutText, &io), 0);
  std::stringstream written;
  // Read straight from disk, so the check does not lean on the gateway's own read path.
  written << std::ifstream(other).rdbuf();
  EXPECT_EQ(written.str(), "written through the gateway");
  // The stream holds the whole file, past the gateway's 512-byte blocks.
  void* stream = nullptr;
  // Cleared so that nothing from the write above is carried into the stream request.
  io = DlstIo{};
  io.stream = &stream;
  ASSERT_EQ(DispatchFieldAccess(gsv, list, 0, &coll, nullptr, "QgwFile", kAccessStream, &io), 0);
  auto* in = static_cast<InStream*>(stream);
  std::string got;
  // The character stays an int until the end test, since a negative value marks the end of the
  // stream.
  for (int c; (c = InStreamGetc(in)) >= 0;) got += static_cast<char>(c);
  // The opened stream belongs to the caller, who has to free it.
  InStreamFree(gsv, in);
  EXPECT_EQ(got, text);
}

TEST_F(DispatchFieldTest, TheGenericDriverHandsDispatchAndDescriptorFieldsOn) {
  char buffer[64] = {};
  // A gateway field, then a field of the table itself.
  ASSERT_GE(DlstGetText(gsv, list, 0, "QgwPath", buffer, sizeof buffer, 0), 0);
  EXPECT_EQ(std::string(buffer), doc);
  EXPECT_EQ(DlstFieldKind(gsv, list, 0, "QgwFile", 0), 4);
  // The dispatch hook answers 1 for title, so the driver reads the column. No gateway key is
  // needed for that, and row 1 works although its key is empty.
  ASSERT_GE(DlstGetText(gsv, list, 1, "title", buffer, sizeof buffer, 0), 0);
  EXPECT_STREQ(buffer, "Keyless");
  // A named descriptor's membership, by document.
  char name[] = "$picked";
  const DlfdCreate create{1, nullptr, nullptr, nullptr, 0, 0, 1, 0, 0};
  ASSERT_EQ(DlfdNew(gsv, name, &create), 0);
  Dlfd* d = DlfdFind(gsv, "$picked", 1);
  ASSERT_NE(d, nullptr);
  // Only document 1 is put in the set, so row 1 reads "1" and row 0 reads "0" below.
  ASSERT_EQ(KtabSet(gsv, d->set, 1, 1), 0);
  ASSERT_GE(DlstGetText(gsv, list, 1, "$picked", buffer, sizeof buffer, 0), 0);
  EXPECT_STREQ(buffer, "1");
  ASSERT_GE(DlstGetText(gsv, list, 0, "$picked", buffer, sizeof buffer, 0), 0);
  EXPECT_STREQ(buffer, "0");
  EXPECT_EQ(DlstFieldKind(gsv, list, 0, "$picked", 0), kTypeDescriptor);
  // An unknown "$" name is still looked for in the table.
  EXPECT_LT(DlstGetText(gsv, list, 0, "$nothing", buffer, sizeof buffer, 0), 0);
}

}  // namespace
