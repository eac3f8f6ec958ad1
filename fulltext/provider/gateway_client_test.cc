/*
 * Drives the gateway client end to end against three kinds of gateway: the file-system gateway
 * over real files in a temporary folder, the stub that stands in for an unregistered name, and an
 * in-memory application gateway. The tests open a session, then a table in it, and pass keyed
 * requests or stream requests through that table. The fixture keeps one session and one table so
 * that they are freed in order even when a test stops early. Message counts rest on the captured
 * list, which a test clears just before the calls it wants to count.
 */
#include "fulltext/provider/gateway_client.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fulltext/runtime/driver_registry.h"
#include "fulltext/runtime/test_task.h"

namespace {

namespace fs = std::filesystem;

class GatewayClientTest : public TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    char tmpl[] = "/tmp/ftq_gwXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  // The order matters: a table goes before its session, and both before the task whose heap and
  // registry they use. The null checks serve tests that keep no table here. The folder goes last,
  // when no gateway can still be using its files.
  void TearDown() override {
    if (table != nullptr) QgwTableFree(gsv, table);
    if (session != nullptr) QgwSessionFree(gsv, session);
    TaskTest::TearDown();
    fs::remove_all(dir);
  }
  // Writes a repeating alphabet. 26 does not divide 512 (19 x 26 = 494, remainder 18), so byte 512
  // is an 's' and not an 'a': a block that is repeated or starts at the wrong offset changes the
  // text.
  std::string File(const std::string& name, size_t size) {
    std::string path = dir + "/" + name;
    std::string text;
    for (size_t i = 0; i < size; i++) text += static_cast<char>('a' + i % 26);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a gateway opens it.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string Content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void OpenFileSystem() {
    ASSERT_EQ(QgwSessionNew(gsv, nullptr, &session, nullptr, nullptr, nullptr, 0), 0);
    ASSERT_EQ(QgwTableNew(gsv, session, &table, "DOCUMENTS"), 0);
  }
  // The byte counts of every block a stream yields, 0 for the end.
  std::vector<long> Stream(const std::string& key, std::string* text = nullptr) {
    // The request borrows the key's characters; the key outlives the stream, which is freed before
    // the return.
    GwStreamRequest req{
        {sizeof(GwStreamRequest), kSrkVersion}, nullptr, 0, 0, nullptr, "QgwFile", key.c_str(), {}};
    QgwStream* s = nullptr;
    std::vector<long> counts;
    // A refused open gives the same {-2} as a first read that fails, so a caller cannot tell the
    // two apart.
    if (QgwStreamNew(gsv, table, &s, &req) != 0) return {-2};
    // The limit turns a stream that never ends into a wrong list instead of a hang. The longest
    // file here, 1000 bytes, needs three reads.
    for (int i = 0; i < 10; i++) {
      GatewayTokenBatch* b = nullptr;
      if (QgwStreamRead(gsv, s, &b) != 0) {
        counts.push_back(-2);
        break;
      }
      if (b->item_count == 0) {
        counts.push_back(0);
        break;
      }
      // For a bytes token, words[0] is the length and words[1] the address. The text is appended
      // before the next read, so nothing here relies on a block outliving it.
      const GatewayToken& t = b->items[0];
      EXPECT_EQ(t.kind, kTokenBytes);
      counts.push_back(static_cast<long>(t.words[0]));
      if (text != nullptr)
        text->append(reinterpret_cast<const char*>(t.words[1]), static_cast<size_t>(t.words[0]));
    }
    EXPECT_EQ(QgwStreamFree(gsv, s), 0);
    return counts;
  }
  int Count(int number) const {
    int n = 0;
    for (const CapturedMsg& m : msgs) n += m.number == number;
    return n;
  }
  std::string dir;
  QgwSession* session = nullptr;
  QgwTable* table = nullptr;
};

TEST_F(GatewayClientTest, FileSystemTableKnowsDocumentsOnly) {
  ASSERT_EQ(QgwSessionNew(gsv, nullptr, &session, nullptr, nullptr, nullptr, 0), 0);
  // The table name is case-blind, and an empty or null name opens the same table. The cast gives
  // the null the type of the other elements, without which the list has no common type.
  for (const char* name : {"DOCUMENTS", "Documents", "", static_cast<const char*>(nullptr)}) {
    QgwTable* t = nullptr;
    ASSERT_EQ(QgwTableNew(gsv, session, &t, name), 0) << (name != nullptr ? name : "null");
    ASSERT_EQ(t->field_count, 3);
    EXPECT_STREQ(t->fields[0].name, "QgwPath");
    EXPECT_EQ(t->fields[0].size, 0x101);
    EXPECT_STREQ(t->fields[1].name, "QgwDate");
    EXPECT_STREQ(t->fields[2].name, "QgwFile");
    // 0x200 is 512, the same length at which a read cuts this field's text.
    EXPECT_EQ(t->fields[2].size, 0x200);
    EXPECT_EQ(t->fields[2].kind, kGwKindText);
    EXPECT_EQ(QgwTableFree(gsv, t), 0);
  }
  // Starts from a non-null pointer, so the null check below proves that the failing call itself
  // cleared it.
  QgwTable* t = reinterpret_cast<QgwTable*>(1);
  EXPECT_EQ(QgwTableNew(gsv, session, &t, "Words"), -2);
  EXPECT_EQ(t, nullptr);
}

// Covers the lengths around the 512-byte limit: no file, exactly 512, more than 512, and zero
// bytes.
TEST_F(GatewayClientTest, ReadGivesPathHeadOfFileAndDate) {
  OpenFileSystem();
  std::string missing = dir + "/missing.txt";
  std::string exact = File("exact.txt", 512);
  std::string longer = File("longer.txt", 1000);
  std::string empty = File("empty.txt", 0);
  const char* keys[] = {missing.c_str(), exact.c_str(), longer.c_str(), empty.c_str()};
  const char* fields[] = {"qgwpath", "QGWFILE", "QgwDate"};
  GwReadRequest req{{sizeof(GwReadRequest), kSrkVersion}, 4, keys, 3, fields};
  QgwReadResult* res = nullptr;
  ASSERT_EQ(QgwTableRead(gsv, table, &req, &res), 0);
  ASSERT_EQ(res->rows, 4);
  ASSERT_EQ(res->columns, 3);
  // Values lie row by row, so value(2, 1), the content of the longer file, is values[2 * 3 + 1],
  // which is values[7].
  auto value = [&](int row, int col) { return std::string(res->values[row * 3 + col]); };
  // A missing file does not fail the read: its row keeps the path, and its other columns are empty
  // texts.
  EXPECT_EQ(value(0, 0), missing);
  EXPECT_EQ(value(0, 1), "");
  EXPECT_EQ(value(0, 2), "");
  EXPECT_EQ(value(1, 1), Content(exact));
  EXPECT_EQ(value(2, 1), Content(longer).substr(0, 512));
  EXPECT_EQ(value(3, 1), "");
  // A date as "YYYY MM DD hh mm ss".
  const std::string date = value(1, 2);
  bool date_shape = date.size() == 19;
  for (size_t i = 0; date_shape && i < date.size(); ++i) {
    // The gaps fall at 4, 7, 10, 13 and 16: four digits, then five groups of a space and two
    // digits, 4 + 5 x 3 = 19 characters.
    const bool gap = i == 4 || (i > 4 && (i - 4) % 3 == 0);
    date_shape = gap ? date[i] == ' ' : (date[i] >= '0' && date[i] <= '9');
  }
  EXPECT_TRUE(date_shape) << date;
  EXPECT_EQ(QgwTableReadFree(gsv, table, res), 0);

  const char* other[] = {"QgwPath", "QgwSize"};
  // One unknown field name refuses the whole request, although the other field is valid, and the
  // out pointer is cleared.
  GwReadRequest bad{{sizeof(GwReadRequest), kSrkVersion}, 1, keys, 2, other};
  EXPECT_EQ(QgwTableRead(gsv, table, &bad, &res), -2);
  EXPECT_EQ(res, nullptr);
  GwReadRequest none{{sizeof(GwReadRequest), kSrkVersion}, 0, keys, 3, fields};
  EXPECT_EQ(QgwTableRead(gsv, table, &none, &res), -2);
  // A header size that differs from the structure's gets its own status, -10, apart from the -2 of
  // a refused request.
  GwReadRequest wrong{{sizeof(GwReadRequest) - 8, kSrkVersion}, 1, keys, 3, fields};
  EXPECT_EQ(QgwTableRead(gsv, table, &wrong, &res), -10);
}

TEST_F(GatewayClientTest, StreamsYieldFileContentInBlocksOf512) {
  OpenFileSystem();
  std::string text;
  EXPECT_EQ(Stream(File("long.txt", 1000), &text), (std::vector<long>{512, 488, 0}));
  EXPECT_EQ(text, Content(dir + "/long.txt"));
  // A file of exactly one block is followed directly by the end, with no further data block; an
  // empty file starts with the end.
  EXPECT_EQ(Stream(File("exact.txt", 512)), (std::vector<long>{512, 0}));
  EXPECT_EQ(Stream(File("empty.txt", 0)), (std::vector<long>{0}));
  EXPECT_EQ(Stream(dir + "/missing.txt"), (std::vector<long>{-2}));
}

// Checks which fields and which kinds of key an update accepts, and that a refusal leaves the disk
// as it was.
TEST_F(GatewayClientTest, UpdateWritesFilesAndRefusesPathsAndLinks) {
  OpenFileSystem();
  std::string a = dir + "/a.txt";
  const char* keys[] = {a.c_str()};
  const char* both[] = {"QgwFile", "QgwPath"};
  const char* values[] = {"new text", "elsewhere"};
  // The writable field comes first on purpose: the file would exist if fields were written as they
  // are met, before QgwPath is refused.
  GwUpdateRequest req{{sizeof(GwUpdateRequest), kSrkVersion}, 1, keys, 2, both, values};
  EXPECT_EQ(QgwTableUpdate(gsv, table, &req), -2);
  EXPECT_FALSE(fs::exists(a)) << "a refused update writes nothing";

  const char* date[] = {"QgwDate"};
  // The date field is accepted but has no effect: the status is 0 and no file is made.
  GwUpdateRequest dated{{sizeof(GwUpdateRequest), kSrkVersion}, 1, keys, 1, date, values};
  EXPECT_EQ(QgwTableUpdate(gsv, table, &dated), 0);
  EXPECT_FALSE(fs::exists(a));

  const char* file[] = {"qgwfile"};
  GwUpdateRequest write{{sizeof(GwUpdateRequest), kSrkVersion}, 1, keys, 1, file, values};
  EXPECT_EQ(QgwTableUpdate(gsv, table, &write), 0);
  EXPECT_EQ(Content(a), "new text");

  // A link is not written through, and a folder is not a file.
  std::string target = File("target.txt", 10);
  std::string link = dir + "/link.txt";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  std::string folder = dir + "/folder";
  fs::create_directory(folder);
  for (const std::string& key : {link, folder}) {
    const char* k[] = {key.c_str()};
    GwUpdateRequest r{{sizeof(GwUpdateRequest), kSrkVersion}, 1, k, 1, file, values};
    EXPECT_EQ(QgwTableUpdate(gsv, table, &r), -2) << key;
  }
  EXPECT_EQ(Content(target), "abcdefghij");
  EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(GatewayClientTest, DeleteGoesPastMissingFilesAndRefusesFolders) {
  OpenFileSystem();
  std::string one = File("one.txt", 5);
  std::string missing = dir + "/missing.txt";
  std::string three = File("three.txt", 5);
  const char* keys[] = {one.c_str(), missing.c_str(), three.c_str()};
  // Starting from 9 shows that each flag is really written, the 0 of the missing file included.
  uint8_t flags[3] = {9, 9, 9};
  GwExistRequest exist{{sizeof(GwExistRequest), kSrkVersion}, 3, keys, flags};
  EXPECT_EQ(QgwTableExist(gsv, table, &exist), 0);
  EXPECT_EQ(std::vector<int>(flags, flags + 3), (std::vector<int>{1, 0, 1}));
  GwDeleteRequest del{{sizeof(GwDeleteRequest), kSrkVersion}, 3, keys};
  // The missing file lies between two existing ones, so the call must pass it to reach the third,
  // and it does not turn the status into a failure.
  EXPECT_EQ(QgwTableDelete(gsv, table, &del), 0);
  EXPECT_FALSE(fs::exists(one));
  EXPECT_FALSE(fs::exists(three));

  std::string folder = dir + "/folder";
  fs::create_directory(folder);
  std::string four = File("four.txt", 5);
  // The folder comes first, so four.txt can only vanish if the loop goes on after a refusal; the
  // -2 is still reported at the end.
  const char* mixed[] = {folder.c_str(), four.c_str()};
  GwDeleteRequest refused{{sizeof(GwDeleteRequest), kSrkVersion}, 2, mixed};
  EXPECT_EQ(QgwTableDelete(gsv, table, &refused), -2);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_FALSE(fs::exists(four)) << "the others are still tried";
}

TEST_F(GatewayClientTest, UnregisteredGatewayFallsBackToTheStub) {
  std::string desc = dir + "/coll.gwd";
  std::ofstream(desc) << "$control: 1\ngateway:\n{\n  dda: NoSuchGateway\n}\n$$\n";
  msgs.clear();
  ASSERT_EQ(QgwSessionNew(gsv, nullptr, &session, desc.c_str(), "Ignored", nullptr, 0), kQgwStubUsed);
  EXPECT_EQ(Count(kMsgQgwNoGateway), 1);
  for (const CapturedMsg& m : msgs) {
    if (m.number == kMsgQgwNoGateway) {
      EXPECT_EQ(m.level, kMsgWarn);
    }
  }
  // The stub's session is usable, but it too knows only the documents table.
  QgwTable* words = nullptr;
  EXPECT_EQ(QgwTableNew(gsv, session, &words, "Words"), -2);
  ASSERT_EQ(QgwTableNew(gsv, session, &table, "DOCUMENTS"), 0);
  EXPECT_EQ(table->field_count, 3);
  // Cleared again so that the final counts cover the stream calls alone: opening, reading and
  // freeing together give one warning.
  msgs.clear();
  GwStreamRequest req{{sizeof(GwStreamRequest), kSrkVersion}, nullptr, 0, 0, nullptr, "DOC", "key1", {}};
  QgwStream* s = nullptr;
  ASSERT_EQ(QgwStreamNew(gsv, table, &s, &req), 0);
  GatewayTokenBatch* b = nullptr;
  ASSERT_EQ(QgwStreamRead(gsv, s, &b), 0);
  ASSERT_EQ(b->item_count, 1u);
  // The stub ends its document with an end token in a block of one, not with a block of count 0.
  EXPECT_EQ(b->items[0].kind, kTokenEnd);
  EXPECT_EQ(QgwStreamFree(gsv, s), 0);
  EXPECT_EQ(Count(kMsgGwStubRead), 1);
  EXPECT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].level, kMsgWarn);
}

// An application gateway with a stream only, reading its own context.
struct AppGateway {
  int reads = 0;
  GatewayToken token{kTokenEnd, {}};
  // The batch points at the token beside it, so the object must stay where it was built; a copy
  // would still point at the first one's token.
  GatewayTokenBatch batch{{sizeof(GatewayTokenBatch), kSrkVersion}, 0, 1, &token};
};

long AppStreamNew(intptr_t, intptr_t, intptr_t out, intptr_t) {
  *reinterpret_cast<void**>(out) = reinterpret_cast<void*>(1);
  // The handle value 1 is only a non-null marker; AppStreamRead ignores it.
  return 0;
}
// The first argument is the record's app_data, which is how the entry reaches its AppGateway
// without globals.
long AppStreamRead(intptr_t context, intptr_t, intptr_t out) {
  auto* app = reinterpret_cast<AppGateway*>(context);
  app->reads++;
  *reinterpret_cast<GatewayTokenBatch**>(out) = &app->batch;
  return 0;
}

TEST_F(GatewayClientTest, ApplicationGatewayRegistersOnlyItsSetEntriesAndBecomesTheDefault) {
  AppGateway app;
  GatewayRecord rec{};
  rec.header = {sizeof(GatewayRecord), kSrkVersion};
  rec.app_data = &app;
  rec.name = "AppFeed";
  rec.stream_read = reinterpret_cast<void*>(AppStreamRead);
  ASSERT_EQ(GatewayRegister(gsv, &rec), 0);
  void** pairs = nullptr;
  // The registered table is a tag, then name and value pairs, then a null. With one function set,
  // pairs[4] holds it and pairs[5] ends the list, so absent entries leave no pair.
  ASSERT_EQ(DRV_find(gsv, "AppFeed", &pairs), 0);
  EXPECT_STREQ(static_cast<const char*>(pairs[0]), "Qgw");
  EXPECT_STREQ(static_cast<const char*>(pairs[1]), "AppData");
  EXPECT_EQ(pairs[2], &app);
  EXPECT_STREQ(static_cast<const char*>(pairs[3]), "StreamRead");
  EXPECT_EQ(pairs[5], nullptr);

  GatewayRecord feed = rec;
  feed.name = "AppDefault";
  feed.stream_new = reinterpret_cast<void*>(AppStreamNew);
  feed.default_word = kSrkYes;
  ASSERT_EQ(GatewayRegister(gsv, &feed), 0);
  ASSERT_EQ(QgwSessionNew(gsv, nullptr, &session, nullptr, nullptr, nullptr, 0), 0);
  // Opened without a name, the session lands on the new default. The record has no session or
  // table entries, yet both open with status 0.
  EXPECT_EQ(session->gateway->handle, &app);
  ASSERT_EQ(QgwTableNew(gsv, session, &table, nullptr), 0);
  GwStreamRequest req{{sizeof(GwStreamRequest), kSrkVersion}, nullptr, 0, 0, nullptr, "DOC", "k", {}};
  QgwStream* s = nullptr;
  ASSERT_EQ(QgwStreamNew(gsv, table, &s, &req), 0);
  GatewayTokenBatch* b = nullptr;
  ASSERT_EQ(QgwStreamRead(gsv, s, &b), 0);
  // The gateway's own block is handed on, not a copy, which is why the changes to app.batch below
  // reach the next read.
  EXPECT_EQ(b, &app.batch);
  EXPECT_EQ(app.reads, 1);
  // A block whose tokens are smaller than a token, or missing, is refused.
  app.batch.item_size = 8;
  EXPECT_EQ(QgwStreamRead(gsv, s, &b), -2);
  app.batch.item_size = 0;
  app.batch.items = nullptr;
  EXPECT_EQ(QgwStreamRead(gsv, s, &b), -2);
  // The items pointer is still null here, but a count of 0 marks the end, so no tokens are needed
  // and the read succeeds.
  app.batch.item_count = 0;
  EXPECT_EQ(QgwStreamRead(gsv, s, &b), 0);
  // The header size is checked even for an end block, which was accepted just before.
  app.batch.header.size = 12;
  EXPECT_EQ(QgwStreamRead(gsv, s, &b), -2);
  EXPECT_EQ(QgwStreamFree(gsv, s), 0);
  // Missing entries fail the call.
  const char* keys[] = {"k"};
  GwDeleteRequest del{{sizeof(GwDeleteRequest), kSrkVersion}, 1, keys};
  EXPECT_EQ(QgwTableDelete(gsv, table, &del), -2);
  GatewayRecord unnamed = rec;
  unnamed.name = nullptr;
  EXPECT_EQ(GatewayRegister(gsv, &unnamed), -2);
}

}  // namespace
