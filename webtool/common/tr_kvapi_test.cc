/*
 * Sends native text through the tr_ wrappers and checks it from two sides: a tr_ call must give it
 * back byte for byte, while the plain KV call must show the platform form, in which these accented
 * bytes follow a 0x0F. AllocWatch reports the heap buffers taken, which tells which texts were
 * translated and from what length. The fixture sets up a database, a form and a document for each
 * wrapper test. The in-place functions are tested last, on plain arrays with no database.
 */
#include "webtool/common/tr_kvapi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "webtool/common/webtool_api_testutil.h"

namespace webtool {
namespace {

using Sizes = std::vector<size_t>;

// Native texts with upper-half bytes: é, €, Œ, ÿ and the unassigned 0x81.
const std::string kNative = "caf\xE9 \x80 \x8C\xFF\x81!";

// The checks in SetUp are fatal because each step needs the one before it: the form is looked up
// in the database and the document is made from the form.
class WrapperTest : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    db_ = MakeDatabase("accents.sto", ReadTestFile("accents.json"));
    // The name is native text, so the lookup goes through the wrapper; the plain call would search
    // for the 0xE9 bytes without their 0x0F.
    form_ = tr_KVFormLocateByName(db_, "R\xE9sum\xE9");
    ASSERT_NE(form_, 0u);
    ASSERT_EQ(KVDocumentCreate(db_, form_, &doc_), KV_OK);
  }

  // An item as the API keeps it, without translation.
  std::string Stored(const char* item) {
    // The item name goes to the API as given, so an accented one must be passed in platform form.
    // The check is an EXPECT because an ASSERT cannot stand in a function that returns a value.
    char buffer[256] = {};
    uint32_t type = KV_TYPE_TEXT, length = 0;
    EXPECT_EQ(KVItemFetch(doc_, item, sizeof buffer, &length, &type, buffer), KV_OK) << item;
    return std::string(buffer, length);
  }

  KVHANDLE db_ = 0;
  uint32_t form_ = 0;
  KVHANDLE doc_ = 0;
};

// Each row lists the buffers its call must take, in order. "accents.sto" has 11 characters and
// gives 3 × 11 + 1 = 34; the null or empty text beside it adds no entry.
TEST_F(WrapperTest, NullAndEmptyTextsPassAsTheyStandWithoutABuffer) {
  struct Case {
    const char* what;
    std::function<KVSTATUS()> call;
    KVSTATUS status;
    Sizes buffers;  // one per non-empty text, 3n + 1 bytes each
  };
  KVHANDLE opened = 0;
  const Case cases[] = {
      {"empty server", [&] { return tr_KVDatabaseOpen("", "accents.sto", 0, &opened); }, KV_OK, {34}},
      {"null server", [&] { return tr_KVDatabaseOpen(nullptr, "accents.sto", 0, &opened); }, KV_OK, {34}},
      {"empty path", [&] { return tr_KVDatabaseOpen("Local", "", 0, &opened); }, KV_ERR_BAD_ARGUMENT, {16}},
      {"empty value", [&] { return tr_KVItemPut(doc_, "Key", 0, 0, KV_TYPE_TEXT, "", 0); }, KV_OK, {10}},
      {"null text", [&] { return tr_KVItemAppendTextList(doc_, "List", nullptr, 0, 0); }, KV_OK, {13}},
      {"empty setting value", [&] { return tr_KVSetEnvironmentString("Pagekeep_T", "", 0); }, KV_OK, {31}},
      {"null form name", [&] { return static_cast<KVSTATUS>(tr_KVFormLocateByName(db_, nullptr)); }, 0, {}},
  };
  for (const Case& c : cases) {
    // A new watch for each row keeps the buffers of one call out of the next row's list.
    AllocWatch watch;
    EXPECT_EQ(c.call(), c.status) << c.what;
    EXPECT_EQ(watch.Take(), c.buffers) << c.what;
    // The rows share this handle, so it is set back to 0 once closed; otherwise a later row that
    // opens nothing would close it again.
    if (opened) KVDatabaseClose(opened, 0), opened = 0;
  }
  EXPECT_EQ(Stored("Key"), "") << "the empty value reached the API as it was";
}

// The calls fail in different ways: a zero database handle, a note id that does not exist, a list
// with nothing in it, or a replica id that is not found.
TEST_F(WrapperTest, FailingListAndFetchCallsLeaveTheRecordUntranslated) {
  // Records filled with platform text; a failing call must not touch them.
  const char kMarker[] = "\x0F\xE9t\x0F\xE9";
  // Copies 6 bytes, the terminator included. A wrapper that translated in spite of the failure
  // would shorten the text to 3 bytes, and the comparison would show it.
  auto fill = [&](char* field) { std::memcpy(field, kMarker, sizeof kMarker); };
  KVVIEWLISTREC list;
  KVFORMREC form;
  KVVIEWREC view;
  KVATTACHREC attachment;
  KVITEMREC item;
  KVCOLUMNREC column;
  KVFIELDREC field;
  char title[KV_MAX_TITLE], path[KV_MAX_PATH];
  KVREPLICAID id{{1, 2}};
  struct Case {
    const char* what;
    char* text;
    std::function<KVSTATUS()> call;
  } const cases[] = {
      {"view list", list.name, [&] { return tr_KVViewList(0, KV_LIST_FIRST, &list); }},
      {"folder list at its end", list.name, [&] { return tr_KVFolderList(db_, KV_LIST_FIRST, &list); }},
      {"form fetch", form.name, [&] { return tr_KVFormFetch(db_, 999999, &form); }},
      {"view fetch", view.name, [&] { return tr_KVViewFetch(db_, 999999, &view); }},
      {"attachment list", attachment.name,
       [&] { return tr_KVAttachmentList(doc_, KV_LIST_FIRST, &attachment); }},
      {"item list", item.name, [&] { return tr_KVItemList(0, KV_LIST_FIRST, 0, &item); }},
      {"column fetch", column.title, [&] { return tr_KVColumnFetch(0, 1, 0, &column); }},
      {"field list", field.name, [&] { return tr_KVFieldList(db_, 999999, KV_LIST_FIRST, &field); }},
      {"replica locate", title,
       [&] { return tr_KVDatabaseLocateByReplicaid("Local", nullptr, &id, 0, title, path); }},
  };
  for (const Case& c : cases) {
    // Filled again for each row because the view list and the folder list share one record.
    fill(c.text);
    // The call has to fail for the row to mean anything; after a success a changed text would be
    // right.
    EXPECT_NE(c.call(), KV_OK) << c.what;
    EXPECT_EQ(std::memcmp(c.text, kMarker, sizeof kMarker), 0) << c.what;
  }
}

TEST_F(WrapperTest, ItemPutTranslatesTheValueOnlyForTextAndByItsTextLength) {
  AllocWatch watch;
  const double number = 42.5;
  ASSERT_EQ(tr_KVItemPut(doc_, "Caf\xE9", 0, sizeof number, KV_TYPE_NUMBER, &number, 0), KV_OK);
  EXPECT_EQ(watch.Take(), (Sizes{13})) << "only the item name";
  double back = 0;
  uint32_t type = KV_TYPE_NUMBER, length = 0;
  ASSERT_EQ(tr_KVItemFetch(doc_, "Caf\xE9", sizeof back, &length, &type, &back), KV_OK);
  EXPECT_EQ(back, number);
  // Drops the buffer the fetch took for its item name, so the next check sees only the put.
  watch.Take();

  // Length 0: translated by its text length, and 0 goes on (the whole text).
  ASSERT_EQ(tr_KVItemPut(doc_, "Key", 0, 0, KV_TYPE_TEXT, kNative.c_str(), 0), KV_OK);
  // 10 is for "Key" and 34 for the 11 bytes of kNative. Five of those bytes gain a 0x0F, so the
  // stored text below has 16 bytes.
  EXPECT_EQ(watch.Take(), (Sizes{10, 3 * kNative.size() + 1}));
  EXPECT_EQ(Stored("Key"), "caf\x0F\xE9 \x0F\x80 \x0F\x8C\x0F\xFF\x0F\x81!");
  // A given length covers only that much and becomes the translated length.
  ASSERT_EQ(tr_KVItemPut(doc_, "Key", 0, 4, KV_TYPE_TEXT, kNative.c_str(), 0), KV_OK);
  // The value's buffer follows the given length, 3 × 4 + 1 = 13, and not the 11 bytes of the whole
  // text. The 4 native bytes are stored as 5.
  EXPECT_EQ(watch.Take(), (Sizes{10, 13}));
  EXPECT_EQ(Stored("Key"), "caf\x0F\xE9");
}

// The key record belongs to the caller, yet the API must see a translated value in it, so the
// wrapper has to leave the record as it found it.
TEST_F(WrapperTest, KeySearchGivesTheCallerItsOwnPointerBack) {
  KVHANDLE index = 0;
  ASSERT_EQ(KVIndexOpen(db_, &index), KV_OK);
  // The name is split into two literals because a hex escape takes in all the hex digits after it:
  // \xE9 followed directly by "es" would swallow the e.
  ASSERT_EQ(KVIndexOpenView(index, 0,
                            tr_KVViewLocateByName(db_,
                                                  "Ann\xE9"
                                                  "es\\\xC9t\xE9"),
                            0),
            KV_OK);
  const char text[] = "caf\xE9";
  KVKEY key{};
  key.type = KV_TYPE_TEXT;
  key.value = text;
  uint32_t note_id = 0, count = 0;
  ASSERT_EQ(tr_KVIndexKeySearch(index, 1, &key, &note_id, &count), KV_OK);
  EXPECT_EQ(count, 1u) << "found through its platform form";
  // Compares the pointers, not the texts. The translated copy is freed before the wrapper returns,
  // so a pointer left to it would dangle.
  EXPECT_EQ(key.value, text);
  EXPECT_STREQ(text, "caf\xE9");
  key.value = "nowhere";
  EXPECT_EQ(tr_KVIndexKeySearch(index, 1, &key, &note_id, &count), KV_ERR_KEY_NOT_FOUND);
}

// The lengths 1 and 300 are far apart, so a buffer sized from the other text cannot give the
// expected 4 and 901.
TEST_F(WrapperTest, SetEnvironmentStringSizesEachBufferFromItsOwnText) {
  AllocWatch watch;
  const std::string value(300, '\xE9');
  ASSERT_EQ(tr_KVSetEnvironmentString("N", value.c_str(), 0), KV_OK);
  EXPECT_EQ(watch.Take(), (Sizes{4, 901}));
}

TEST_F(WrapperTest, NativeTextsComeBackByteForByteAndLengthsAreNative) {
  char buffer[512];
  uint32_t length = 0, type = KV_TYPE_TEXT;

  // Items, through fetch and through the pointer call.
  ASSERT_EQ(tr_KVItemPut(doc_, "Pr\xE9nom", 0, 0, KV_TYPE_TEXT, kNative.c_str(), 0), KV_OK);
  // The item is found under its platform name, which shows that the put translated the name as
  // well as the value.
  EXPECT_NE(Stored("Pr\x0F\xE9nom"), kNative);
  ASSERT_EQ(tr_KVItemFetch(doc_, "Pr\xE9nom", sizeof buffer, &length, &type, buffer), KV_OK);
  EXPECT_EQ(std::string(buffer), kNative);
  EXPECT_EQ(length, kNative.size());
  const char* pointer = nullptr;
  // Comes after the look at the stored form, since this call translates the document's own value
  // and the item holds native bytes from here on.
  ASSERT_EQ(tr_KVItemGetPointer(doc_, "Pr\xE9nom", 0, &length, &type, &pointer), KV_OK);
  EXPECT_EQ(std::string(pointer), kNative);
  EXPECT_EQ(length, kNative.size());

  // Text lists: appended and read back from the item.
  ASSERT_EQ(tr_KVItemAppendTextList(doc_, "List", "\xE9t\xE9", 0, 0), KV_OK);
  // Here the length is given as 2, where the entry before passed 0 for its whole text; both ways
  // must translate the entry fully.
  ASSERT_EQ(tr_KVItemAppendTextList(doc_, "List", "\x80\x81", 2, 0), KV_OK);
  type = KV_TYPE_TEXT_LIST;
  ASSERT_EQ(KVItemFetch(doc_, "List", sizeof buffer, &length, &type, buffer), KV_OK);
  // The size 10 is spelled out because the zero byte between the entries would end the literal
  // early: 5 bytes, the zero, then 4 bytes.
  EXPECT_EQ(std::string(buffer, length), std::string("\x0F\xE9t\x0F\xE9\0\x0F\x80\x0F\x81", 10));

  // Text lists of the design: the keywords of a field.
  KVFIELDREC field{};
  ASSERT_EQ(tr_KVFieldFetch(db_, form_, "Pr\xE9nom", &field), KV_OK);
  EXPECT_STREQ(field.name, "Pr\xE9nom");
  ASSERT_NE(field.keywords, nullptr);
  EXPECT_EQ(tr_KVTextListFetch(field.keywords, 1, sizeof buffer, buffer), 4u);
  EXPECT_STREQ(buffer, "\xE9t\xE9\x81");
  // The entry has three upper-half bytes and a t, so it takes 3 × 2 + 1 = 7 bytes in platform form
  // and 4 in native form.
  EXPECT_EQ(KVTextListGetLength(field.keywords, 1), 7u);
  EXPECT_EQ(tr_KVTextListGetLength(field.keywords, 1), 4u);
  EXPECT_EQ(tr_KVTextListGetLength(field.keywords, 0), 2u) << "the count";

  // Environment strings.
  ASSERT_EQ(tr_KVSetEnvironmentString("Pagekeep_\xC9t\xE9", kNative.c_str(), 0), KV_OK);
  ASSERT_EQ(tr_KVGetEnvironmentString("Pagekeep_\xC9t\xE9", sizeof buffer, buffer), KV_OK);
  EXPECT_EQ(std::string(buffer), kNative);
  // Reading with the plain call under the platform name proves that the name was translated too,
  // not just passed through both ways.
  ASSERT_EQ(KVGetEnvironmentString("Pagekeep_\x0F\xC9t\x0F\xE9", sizeof buffer, buffer), KV_OK);
  EXPECT_NE(std::string(buffer), kNative);

  // Database properties.
  ASSERT_EQ(tr_KVDatabaseSetProperty(db_, KV_DBPROP_TITLE, reinterpret_cast<intptr_t>(kNative.c_str())),
            KV_OK);
  ASSERT_EQ(tr_KVDatabaseGetProperty(db_, KV_DBPROP_TITLE, buffer), KV_OK);
  EXPECT_EQ(std::string(buffer), kNative);
  // Without this look through the plain call, a pair of wrappers that translated nothing would
  // pass the round trip above.
  ASSERT_EQ(KVDatabaseGetProperty(db_, KV_DBPROP_TITLE, buffer), KV_OK);
  EXPECT_NE(std::string(buffer), kNative);
  EXPECT_EQ(tr_KVDatabaseSetProperty(db_, KV_DBPROP_TITLE, reinterpret_cast<intptr_t>("")), KV_OK);
  ASSERT_EQ(tr_KVDatabaseGetProperty(db_, KV_DBPROP_TITLE, buffer), KV_OK);
  EXPECT_EQ(std::string(buffer), kNative) << "an empty text makes no call";

  // View, form and column records.
  const uint32_t view_id = tr_KVViewLocateByName(db_, "\x80uros");
  ASSERT_NE(view_id, 0u) << "found by its alias";
  KVVIEWREC view{};
  ASSERT_EQ(tr_KVViewFetch(db_, view_id, &view), KV_OK);
  // The name field holds the full name, a bar and the alias. The checks below expect text2 and
  // text3 to be the parts before and after the backslash.
  EXPECT_STREQ(view.name,
               "Ann\xE9"
               "es\\\xC9t\xE9|\x80uros");
  EXPECT_STREQ(view.text2,
               "Ann\xE9"
               "es");
  EXPECT_STREQ(view.text3, "\xC9t\xE9");
  EXPECT_STREQ(view.alias, "\x80uros");
  EXPECT_STREQ(view.selection, "SELECT Form = \"R\xE9sum\xE9\"");
  KVVIEWREC raw{};
  // Read after the wrapper's fetch on purpose: had the wrapper translated the API's formula where
  // it lies, this call would return native text.
  ASSERT_EQ(KVViewFetch(db_, view_id, &raw), KV_OK);
  EXPECT_STREQ(raw.selection, "SELECT Form = \"R\x0F\xE9sum\x0F\xE9\"") << "the API's own text is left alone";
  KVFORMREC form{};
  ASSERT_EQ(tr_KVFormFetch(db_, form_, &form), KV_OK);
  EXPECT_STREQ(form.name, "R\xE9sum\xE9|\x8Cuvre");
  EXPECT_STREQ(form.alias, "\x8Cuvre");
  KVFORMLISTREC form_list{};
  ASSERT_EQ(tr_KVFormList(db_, KV_LIST_FIRST, &form_list), KV_OK);
  EXPECT_STREQ(form_list.text2, "R\xE9sum\xE9");
  KVHANDLE index = 0;
  ASSERT_EQ(KVIndexOpen(db_, &index), KV_OK);
  ASSERT_EQ(KVIndexOpenView(index, 0, view_id, 0), KV_OK);
  KVCOLUMNREC column{};
  ASSERT_EQ(tr_KVColumnFetch(index, 1, 0, &column), KV_OK);
  EXPECT_STREQ(column.title, "Cl\xE9 \x8C");
  ASSERT_EQ(tr_KVColumnFetch(index, 2, 0, &column), KV_OK);
  EXPECT_STREQ(column.item_name, "Pr\xE9nom");

  // View cells, by position.
  uint32_t note_id = 0, level = 0;
  // The cell fetch takes a column but no row, so the index must stand on an entry first.
  ASSERT_EQ(KVIndexNavigate(index, KV_NAV_POSITION, KV_NAV_BACK, &note_id, &level), KV_OK);
  uint32_t cell_type = 0, cell_length = 0;
  ASSERT_EQ(tr_KVViewcellFetch(index, 2, &cell_type, &cell_length, buffer), KV_OK);
  EXPECT_STREQ(buffer, "\xC9lo\xEFse \x80\x81");
  // Four of the 9 native bytes need a 0x0F, so a length passed on untranslated would be 13.
  EXPECT_EQ(cell_length, 9u);
}

TEST_F(WrapperTest, RichTextRunsAndListedTextComeBackNative) {
  ASSERT_EQ(tr_KVItemPut(doc_, "Body", 0, 0, KV_TYPE_TEXT, kNative.c_str(), 0), KV_OK);
  KVHANDLE composite = 0;
  uint32_t length = 0, type = KV_TYPE_RICH_TEXT;
  // The item was put as plain text; asking for it as rich text gives a composite handle in place
  // of a text pointer.
  ASSERT_EQ(tr_KVItemGetPointer(doc_, "Body", 0, &length, &type, &composite), KV_OK);
  uint32_t count = 0;
  ASSERT_EQ(KVCDRecordGetCount(composite, &count), KV_OK);
  std::string runs;
  // Records are counted from 1, so the last index is the count itself.
  for (uint32_t i = 1; i <= count; ++i) {
    uint32_t kind = 0;
    KVCDREC rec{};
    ASSERT_EQ(tr_KVCDRecordGetPointer(composite, i, &kind, &rec), KV_OK);
    if (kind != KV_CD_TEXT) continue;
    EXPECT_EQ(std::strlen(static_cast<const char*>(rec.data)), rec.length) << "the native length";
    // Copied at once, because the next call on this thread reuses the buffer that rec.data points
    // into.
    runs.append(static_cast<const char*>(rec.data), rec.length);
  }
  EXPECT_EQ(runs, kNative);
  char text[64];
  ASSERT_EQ(tr_KVCompositeListText(composite, 1, count, 0, sizeof text, text, &length), KV_OK);
  // Searches for the text instead of comparing the whole, so anything the listing puts around it
  // does not matter.
  EXPECT_NE(std::string(text).find(kNative), std::string::npos) << text;
  EXPECT_EQ(length, std::strlen(text));
  KVCompositeClose(composite, 0);
}

TEST_F(WrapperTest, AnOverLongSubformNameNeverReachesTheApi) {
  KVSUBFORMREC rec{};
  // The field has 130 bytes, and 65 accented characters with their terminator need 131. The 64
  // used further down need 129 and fit.
  std::memset(rec.name, '\xE9', 65);  // 130 bytes once translated: no room for the terminator
  const KVSUBFORMREC before = rec;
  uint32_t note_id = 0;
  EXPECT_EQ(tr_KVSubformCreate(db_, &rec, 0, &note_id), KV_ERR_TEXT_TOO_LONG);
  EXPECT_EQ(std::memcmp(&rec, &before, sizeof rec), 0) << "the record is untouched";
  std::string cut(64, '\xE9');

  // Cleared first, since the 65th byte of the long name would otherwise stay behind the 64 copied
  // ones and make the name too long again.
  std::memset(rec.name, 0, sizeof rec.name);
  std::memcpy(rec.name, cut.data(), cut.size());
  ASSERT_EQ(tr_KVSubformCreate(db_, &rec, 0, &note_id), KV_OK);
  std::string platform;
  for (int i = 0; i < 64; ++i) platform += "\x0F\xE9";
  EXPECT_EQ(KVSubformLocateByName(db_, platform.c_str()), note_id) << "the name that fits is made whole";
}

// Each field is given whole, with its exact size. In the full field both characters would fit as
// native text, but the second counts as cut off and only the first is expected.
TEST(InPlaceTranslationTest, StaysInsideItsFieldAndKeepsCharactersWhole) {
  struct Case {
    const char* what;
    std::string field;  // all of it, terminator or not
    std::string native;
  } const cases[] = {
      {"terminated", std::string("\x0F\xE9t\x0F\xE9\0zz", 8), "\xE9t\xE9"},
      {"field full, no terminator", "\x0F\xE9\x0F\xE9", "\xE9"},
      {"a cut two-byte character", std::string("ab\x0F\0", 4), "ab"},
      {"a cut three-byte character", std::string("ab\x14\x04", 4), "ab"},
      {"a lone upper-half byte", std::string("\xE9\0", 2), "\xE9"},
  };
  for (const Case& c : cases) {
    // The guard lies directly behind the field: a write past the capacity changes it, and a
    // missing terminator lets the text comparison run into it.
    std::string field = c.field + "GUARD";
    EXPECT_EQ(tr_to_native(field.data(), c.field.size()), field.data()) << c.what;
    EXPECT_STREQ(field.c_str(), c.native.c_str()) << c.what;
    EXPECT_EQ(field.substr(c.field.size()), "GUARD") << c.what;
  }
  char empty[4] = "";
  EXPECT_EQ(tr_to_native(empty, sizeof empty), empty);
  EXPECT_EQ(tr_to_native(nullptr, 4), nullptr);

  // Three accented bytes need 6 bytes and a terminator. An array of 6 is refused with its text
  // unchanged, and one of 7 is filled exactly.
  char small[6] = "\xE9\xE9\xE9";
  EXPECT_EQ(tr_to_platform(small, sizeof small), nullptr) << "needs 7 bytes";
  EXPECT_STREQ(small, "\xE9\xE9\xE9");
  char fits[7] = "\xE9\xE9\xE9";
  ASSERT_EQ(tr_to_platform(fits, sizeof fits), fits);
  EXPECT_STREQ(fits, "\x0F\xE9\x0F\xE9\x0F\xE9");
}

}  // namespace
}  // namespace webtool
