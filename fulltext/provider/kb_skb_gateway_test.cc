// The simple knowledge-base gateway over real ".skb" files, through the
// gateway client, with the files edited while the session has them open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fulltext/provider/gateway_client.h"
#include "fulltext/runtime/fio_test_util.h"
#include "fulltext/storage/kb_skb.h"
#include "fulltext/storage/kb_table.h"

namespace {

// The time the gateway sees, in seconds. Tests move it by hand, so the 30-second check interval
// passes without waiting.
int64_t g_now = 1000;
// Passed to SkbSetClock as a plain function, which is why the time it returns is a global and not
// a fixture member.
int64_t TestClock() { return g_now; }

// Zeroes the whole request before filling in the header, so pointers and counts that a test leaves
// alone are null and 0.
template <typename R>
R Request() {
  R r{};
  r.header.size = sizeof(R);
  r.header.version = kSrkVersion;
  return r;
}

// Each test writes "terms.skb", opens it through the gateway and compares two views: what the
// session answers, and the bytes that are in the file. The two can differ on purpose, after a
// failed rewrite or before a check for changes is due.
class SkbGatewayTest : public FioTask {
 protected:
  // The time goes back to 1000 for each test, since an earlier one may have moved it. The path is
  // built after the base SetUp, which prepares the test directory.
  void SetUp() override {
    FioTask::SetUp();
    g_now = 1000;
    SkbSetClock(TestClock);
    path = Path("terms.skb");
  }
  // The clock and the write fault are set through free functions and would outlast the fixture, so
  // both are put back here. The failed-rewrite test, for one, ends with SkbFailWriteAt(0) as its
  // last setting.
  void TearDown() override {
    Close();
    SkbSetClock(nullptr);
    SkbFailWriteAt(-1);
    FioTask::TearDown();
  }
  // Writes the file first, because a session on a missing file fails. The table is opened whenever
  // a session came back, so a positive status such as kGwReadOnly still gives a usable table.
  int Open(const std::string& text) {
    WriteFile("terms.skb", text);
    const int status = QgwSessionNew(gsv, nullptr, &session, nullptr, kKbSkbGateway, path.data(), 0);
    if (session != nullptr) {
      EXPECT_EQ(QgwTableNew(gsv, session, &table, "KB"), 0);
    }
    return status;
  }
  // The table is freed before its session, and the null pointers make a repeated call do nothing.
  void Close() {
    if (table != nullptr) QgwTableFree(gsv, table);
    if (session != nullptr) QgwSessionFree(gsv, session);
    table = nullptr;
    session = nullptr;
  }
  // NAME and EXPANSION of a key, "-" for a null value; "fail" when the read fails.
  std::string Read(const char* key) {
    auto request = Request<GwReadRequest>();
    // The second field name is in lower case on purpose: field names are matched without regard to
    // case.
    const char* fields[] = {"NAME", "expansion"};
    request.row_count = 1;
    request.keys = &key;
    request.field_count = 2;
    request.field_names = fields;
    QgwReadResult* result = nullptr;
    if (QgwTableRead(gsv, table, &request, &result) != 0) return "fail";
    std::string out;
    for (int i = 0; i < 2; i++)
      out += std::string(i > 0 ? "=" : "") + (result->values[i] != nullptr ? result->values[i] : "-");
    QgwTableReadFree(gsv, table, result);
    return out;
  }
  // Sends one field of one row and returns the client's status: 0 when the change reached the
  // file, -2 when it was refused or the rewrite failed.
  int Update(const char* key, const char* field, const char* value) {
    auto request = Request<GwUpdateRequest>();
    request.row_count = 1;
    request.keys = &key;
    request.field_count = 1;
    request.field_names = &field;
    request.values = &value;
    return QgwTableUpdate(gsv, table, &request);
  }
  // Takes the keys by value, so a test can pass a braced list and the request can point at this
  // copy during the call.
  int Delete(std::vector<const char*> keys) {
    auto request = Request<GwDeleteRequest>();
    request.count = static_cast<uint32_t>(keys.size());
    request.keys = keys.data();
    return QgwTableDelete(gsv, table, &request);
  }
  // The names of a browse, "|"-joined after "total/index:".
  std::string Browse(uint32_t mode, const char* key, uint32_t position, uint32_t before, uint32_t window) {
    auto request = Request<GwBrowseRequest>();
    request.mode = mode;
    request.key = key;
    request.position = position;
    request.before = before;
    request.window = window;
    void* answer = nullptr;
    const int status = QgwTableBrowse(gsv, table, &request, &answer);
    // A failure becomes text of its own, which cannot be mistaken for an answer because those
    // begin with the total.
    if (status != 0) return "status " + std::to_string(status);
    const auto* r = static_cast<const GwBrowseResult*>(answer);
    for (uint8_t byte : r->reserved) EXPECT_EQ(byte, 0);
    std::string out = std::to_string(r->total) + "/" + std::to_string(r->key_index) + ":";
    for (uint32_t i = 0; i < r->count; i++) out += std::string(i > 0 ? "|" : "") + r->names[i];
    QgwTableBrowseFree(gsv, table, answer);
    return out;
  }
  // Lists the whole test directory in no particular order, so comparing it with a fixed list works
  // only while one file is expected.
  std::vector<std::string> LeftOver() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      names.push_back(e.path().filename().string());
    return names;
  }
  // Not const, because QgwSessionNew is given a writable pointer into it.
  std::string path;
  QgwSession* session = nullptr;
  QgwTable* table = nullptr;
};

TEST_F(SkbGatewayTest, HandEditedLinesAreTrimmedAndTheLaterNameWins) {
  ASSERT_EQ(Open("# pets and birds\n  pets  :  cat, dog  \r\nno colon here\n\nbirds: owl\npets: hamster\n"),
            0);
  EXPECT_EQ(Read("pets"), "pets=hamster");
  // Keys are found without regard to case, and NAME returns the spelling stored in the file, not
  // that of the request.
  EXPECT_EQ(Read("PETS"), "pets=hamster");
  EXPECT_EQ(Read("birds"), "birds=owl");
  // A line without a colon makes no entry, so both fields are null while the read itself succeeds.
  EXPECT_EQ(Read("no colon here"), "-=-");
  // Deleting removes the later entry, and the earlier one shows again.
  ASSERT_EQ(Delete({"pets"}), 0);
  EXPECT_EQ(Read("pets"), "pets=cat, dog");
  // A rewrite puts out the entries only, in their old order and without blanks around name or
  // value. The comment, the empty line and the line without a colon are gone.
  EXPECT_EQ(ReadFile("terms.skb"), "pets:cat, dog\nbirds:owl\n");
}

TEST_F(SkbGatewayTest, TheRootLineIsKeptApartAndCannotBeDeleted) {
  const std::string text = "$root: pets, birds, \"fish, and chips\"\npets : cat\n";
  ASSERT_EQ(Open(text), 0);
  // The file says "$root", but the name is given back as "$ROOT", the same spelling a rewrite uses
  // further down.
  EXPECT_EQ(Read("$ROOT"), "$ROOT=pets, birds, \"fish, and chips\"");
  // Mode 1 lists the names in the root line. The quotes keep "fish, and chips" together as one
  // name and are not part of it. Names need no entry of their own: only pets has one.
  EXPECT_EQ(Browse(1, nullptr, 0, 0, 0), "3/-1:pets|birds|fish, and chips");
  EXPECT_EQ(Browse(1, "BIRDS", 0, 0, 0), "3/1:pets|birds|fish, and chips");
  // Mode 0 lists the entries, and the root line is not among them.
  EXPECT_EQ(Browse(0, nullptr, 0, 0, 0), "1/-1:pets");
  auto exist = Request<GwExistRequest>();
  const char* keys[] = {"$ROOT", "pets", "dogs"};
  uint8_t flags[3] = {};
  exist.count = 3;
  exist.keys = keys;
  exist.flags = flags;
  ASSERT_EQ(QgwTableExist(gsv, table, &exist), 0);
  // The root line counts as existing, although a mode 0 browse leaves it out.
  EXPECT_EQ(flags[0], 1);
  EXPECT_EQ(flags[1], 1);
  EXPECT_EQ(flags[2], 0);
  // The root name is protected in any mix of upper and lower case.
  EXPECT_EQ(Delete({"$Root"}), -2);
  // An unknown name is no failure, and the file is not written.
  EXPECT_EQ(Delete({"dogs"}), 0);
  EXPECT_EQ(ReadFile("terms.skb"), text);
  // The root list is replaced through its expansion.
  ASSERT_EQ(Update("$ROOT", "EXPANSION", "pets"), 0);
  // The rewrite covers the whole file, so the untouched line "pets : cat" loses its blanks too.
  EXPECT_EQ(ReadFile("terms.skb"), "$ROOT:pets\npets:cat\n");
  // The root value has to be a well-formed list; an open quote is refused.
  EXPECT_EQ(Update("$ROOT", "EXPANSION", "\"open"), -2);
  // An entry cannot be renamed through its NAME field.
  EXPECT_EQ(Update("pets", "NAME", "dogs"), -2);
}

TEST_F(SkbGatewayTest, ChangesOnDiskAreSeenAtTheNextCheckAfterThirtySeconds) {
  ASSERT_EQ(Open("pets: cat\n"), 0);
  // The file is loaded at 1000 and edited at 1010. The read at 1020 falls inside the 30 seconds
  // and still sees the old text; the one at 1031 is past them and reloads.
  g_now += 10;
  WriteFile("terms.skb", "pets: dog\n");
  g_now += 10;
  EXPECT_EQ(Read("pets"), "pets=cat");  // 20 s after the last check
  g_now += 11;
  EXPECT_EQ(Read("pets"), "pets=dog");
  // A change in the same second as the load is still seen: the check uses
  // the modification time at full resolution.
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  WriteFile("terms.skb", "pets: emu\n");
  // Sets the time one nanosecond after that of the loaded file. The modulo keeps the field in
  // range: 999999999 wraps to 0, which still differs and stays in the same second. "dog" and "emu"
  // have the same length, so the size of the file cannot give the change away.
  const timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec, (st.st_mtim.tv_nsec + 1) % 1000000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  // The last check was at 1031, so this is exactly 30 seconds later, which is enough for a new
  // one.
  g_now += 30;
  EXPECT_EQ(Read("pets"), "pets=emu");
  // A file gone at a check fails the entry.
  std::filesystem::remove(path);
  g_now += 30;
  EXPECT_EQ(Read("pets"), "fail");
}

TEST_F(SkbGatewayTest, AFailedRewriteLeavesTheOldFileWhole) {
  ASSERT_EQ(Open("pets: cat\nbirds: owl\nfish: carp\n"), 0);
  // Lines are counted from 0, so the fault strikes after one line of the new text has been
  // written.
  SkbFailWriteAt(1);  // the second line of the rewrite
  EXPECT_EQ(Update("birds", "EXPANSION", "crow"), -2);
  EXPECT_EQ(ReadFile("terms.skb"), "pets: cat\nbirds: owl\nfish: carp\n");
  // The unfinished new file has to be gone as well, not just kept from replacing the old one.
  EXPECT_EQ(LeftOver(), std::vector<std::string>{"terms.skb"});
  // The session keeps the change and writes it with the next one.
  EXPECT_EQ(Read("birds"), "birds=crow");
  // Nothing disarms the fault in between, yet this rewrite goes through: it strikes once and is
  // used up. The file then gets both the earlier crow and the new lion.
  ASSERT_EQ(Update("cats", "EXPANSION", "lion"), 0);
  EXPECT_EQ(ReadFile("terms.skb"), "pets:cat\nbirds:crow\nfish:carp\ncats:lion\n");
  // The same for a deletion whose first line fails: the caller gets -2 and the file still has its
  // fish.
  SkbFailWriteAt(0);
  EXPECT_EQ(Delete({"fish"}), -2);
  EXPECT_EQ(ReadFile("terms.skb"), "pets:cat\nbirds:crow\nfish:carp\ncats:lion\n");
}

TEST_F(SkbGatewayTest, ChangesThatWouldReadBackOtherwiseAreRefused) {
  // A '#' after leading blanks does not start a comment, so this line is an entry named "#tag".
  const std::string text = "  #tag: kept\npets: cat\n";
  ASSERT_EQ(Open(text), 0);
  // Names and values that would change their meaning on the way through the file, where each entry
  // is one line split at a colon.
  const struct {
    const char* key;
    const char* value;
  } refused[] = {
      {"a:b", "x"},                                      // the name would end at the colon
      {"two\nlines", "x"}, {"pets", "cat\nbirds: owl"},  // a second entry smuggled in
      {"$RO", "x"},                                      // would read back as the root line
      {"", "x"},           {"$ROOT", "a\rb"},
  };
  for (const auto& r : refused) EXPECT_EQ(Update(r.key, "EXPANSION", r.value), -2) << r.key;
  // Refused updates must not cause a rewrite either: the leading blanks and the blank after the
  // colon are still there.
  EXPECT_EQ(ReadFile("terms.skb"), text);
  // A name that starts with '#' is written so that it stays an entry.
  ASSERT_EQ(Update("pets", "EXPANSION", "dog"), 0);
  // One blank goes in front of the '#'. Without it the line would be a comment at the next load;
  // with it, the blank is trimmed and the name comes back unchanged.
  EXPECT_EQ(ReadFile("terms.skb"), " #tag:kept\npets:dog\n");
  // Goes past the check interval, so the reads below come from a fresh load of the written file
  // and not from the entries in memory.
  g_now += 60;
  WriteFile("terms.skb", ReadFile("terms.skb") + "fish: carp\n");  // a change the next check reloads
  EXPECT_EQ(Read("#tag"), "#tag=kept");
  EXPECT_EQ(Read("fish"), "fish=carp");
}

TEST_F(SkbGatewayTest, FindSearchesTheExpansions) {
  ASSERT_EQ(Open("a: red apple\nb: green\nc: Apple pie\nd: apples\n"), 0);
  auto request = Request<GwFindRequest>();
  request.kind = kKbFindText;
  request.key = "APPLE";
  request.maximum = 2;
  void* answer = nullptr;
  ASSERT_EQ(QgwTableFind(gsv, table, &request, &answer), 0);
  const auto* r = static_cast<const GwFindResult*>(answer);
  // The search ignores case and matches inside words: "red apple", "Apple pie" and "apples" all
  // count. The total is 3, while the maximum of 2 limits the names to the first two in file order.
  EXPECT_EQ(r->total, 3u);
  ASSERT_EQ(r->count, 2u);
  EXPECT_STREQ(r->names[0], "a");
  EXPECT_STREQ(r->names[1], "c");
  QgwTableFindFree(gsv, table, answer);
  // Other kinds find nothing; without a key the gateway gives no answer at
  // all, which the client reports as a failure.
  request.kind = kKbFindExpansions;
  ASSERT_EQ(QgwTableFind(gsv, table, &request, &answer), 0);
  EXPECT_EQ(static_cast<const GwFindResult*>(answer)->count, 0u);
  QgwTableFindFree(gsv, table, answer);
  request.key = nullptr;
  // A value that is not null, so the check below proves that the failed call has cleared the
  // pointer.
  answer = reinterpret_cast<void*>(1);
  EXPECT_EQ(QgwTableFind(gsv, table, &request, &answer), -2);
  EXPECT_EQ(answer, nullptr);
}

TEST_F(SkbGatewayTest, BrowseWindowsAreClippedToTheEntries) {
  std::string text;
  // Entries keep the order of the file, so n2 follows n1 here, where a sorted list would put n10
  // next.
  for (int i = 0; i < 20; i++) text += "n" + std::to_string(i) + ": x\n";
  ASSERT_EQ(Open(text), 0);
  // 18 - 3 = 15 is the first row, and five rows from there end exactly at the last entry.
  EXPECT_EQ(Browse(0, "n18", 0, 3, 5), "20/3:n15|n16|n17|n18|n19");
  // 1 - 3 would lie before the first entry, so the window starts at 0 and the key stands at index
  // 1 instead of 3.
  EXPECT_EQ(Browse(0, "n1", 0, 3, 5), "20/1:n0|n1|n2|n3|n4");
  // A key that is not found leaves the window at the given position, here 0, with -1 as its index.
  EXPECT_EQ(Browse(0, "none", 0, 3, 2), "20/-1:n0|n1");
  // A position past the end yields the last full window, rows 20 - 10 = 10 to 19.
  EXPECT_EQ(Browse(0, nullptr, 999, 3, 10), "20/-1:n10|n11|n12|n13|n14|n15|n16|n17|n18|n19");
  // With no root line in the file, mode 1 lists the entries instead, and a window larger than the
  // table ends with the last entry.
  EXPECT_EQ(Browse(1, nullptr, 0, 0, 30),
            "20/-1:n0|n1|n2|n3|n4|n5|n6|n7|n8|n9|n10|n11|n12|n13|n14|n15|n16|n17|n18|n19");
}

TEST_F(SkbGatewayTest, TablesAndReadsRefuseWhatTheyDoNotServe) {
  ASSERT_EQ(Open("pets: cat\n"), 0);
  QgwTable* other = nullptr;
  // An empty table name is accepted just as "KB" is, while another name is refused.
  EXPECT_EQ(QgwTableNew(gsv, session, &other, ""), 0);
  QgwTableFree(gsv, other);
  EXPECT_NE(QgwTableNew(gsv, session, &other, "Words"), 0);
  auto request = Request<GwReadRequest>();
  const char* key = "pets";
  const char* field = "QgwPath";
  request.row_count = 1;
  request.keys = &key;
  request.field_count = 1;
  request.field_names = &field;
  QgwReadResult* result = nullptr;
  // A field the gateway does not know fails the whole read; it is not returned as null.
  EXPECT_EQ(QgwTableRead(gsv, table, &request, &result), -2);
  request.row_count = 0;
  EXPECT_EQ(QgwTableRead(gsv, table, &request, &result), -2);
}

TEST_F(SkbGatewayTest, AFileThatCannotBeWrittenGivesAReadOnlySession) {
  if (geteuid() == 0) GTEST_SKIP() << "every file is writable for root";
  WriteFile("terms.skb", "pets: cat\n");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  // Open cannot be used here, since it would write the file again after the mode was changed. The
  // session does open, and the positive status is how the caller learns that it cannot write.
  ASSERT_EQ(QgwSessionNew(gsv, nullptr, &session, nullptr, kKbSkbGateway, path.data(), 0), kGwReadOnly);
  ASSERT_EQ(QgwTableNew(gsv, session, &table, "KB"), 0);
  EXPECT_EQ(Update("pets", "EXPANSION", "dog"), -2);
  EXPECT_EQ(ReadFile("terms.skb"), "pets: cat\n");
}

TEST_F(SkbGatewayTest, AMissingFileFailsTheSession) {
  std::string missing = Path("none.skb");
  // The status is negative and the session pointer stays null, so TearDown has nothing to free.
  EXPECT_LT(QgwSessionNew(gsv, nullptr, &session, nullptr, kKbSkbGateway, missing.data(), 0), 0);
  EXPECT_EQ(session, nullptr);
}

}  // namespace
