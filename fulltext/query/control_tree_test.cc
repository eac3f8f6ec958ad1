/*
 * Runs small control files through the key checks, the tree writer, the text reader and the access
 * test, and compares the outcome by error number or exact text. The rows below form one key table
 * in which each flag bit from 0x01 to 0x40 has a row of its own, so a failing case points at one
 * rule. The fixture writes a body to a scratch directory, reads it without a table and only then
 * checks it, which keeps read errors apart from check errors. One tree at a time lives in root,
 * and Written puts that tree out again.
 */
#include "fulltext/query/control_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fulltext/runtime/in_stream.h"
#include "fulltext/runtime/out_writer.h"
#include "fulltext/runtime/test_task.h"

namespace fs = std::filesystem;

namespace {

// The row with the null name ends the list. The number is what the tree holds and the name is what
// the file holds: fast reads as 1 and is written as fast again.
const CdbEnum kModes[] = {{1, "fast"}, {2, "slow"}, {0, nullptr}};
// The last member is the default text. It matters where a missing node has to be made: the fast of
// kMode is what the created row ends up with.
const CdbKind kText{0, 0, "none"};
const CdbKind kNumber{2, 0, "7"};
// For this kind the second member carries the address of the name list as an integer; the two
// kinds above leave it 0.
const CdbKind kMode{3, reinterpret_cast<intptr_t>(kModes), "fast"};
const CdbKind* const kTexts[] = {&kText, nullptr};
const CdbKind* const kNumbers[] = {&kNumber, nullptr};
const CdbKind* const kModeKinds[] = {&kMode, nullptr};
// Kinds go by position: in "repeat: a 1" the a is taken as text and the 1 as a number.
const CdbKind* const kPair[] = {&kText, &kNumber, nullptr};

// The one child that open and closed know. Its number kind lets a case put a bad value, "leaf:
// notanumber", below the top level.
const CdbDef kLeaf{.name = "leaf",
                   .key = 21,
                   .min_values = 0,
                   .max_values = 1,
                   .kinds = kNumbers,
                   .children = nullptr,
                   .flags = 0,
                   .letter = -1};
const CdbDef* const kLeafKeys[] = {&kLeaf, nullptr};
// 0x01: a tree without this node fails, so every body that is expected to pass carries it.
const CdbDef kRequired{.name = "required",
                       .key = 1,
                       .min_values = 1,
                       .max_values = 1,
                       .kinds = kTexts,
                       .children = nullptr,
                       .flags = 0x01,
                       .letter = -1};
// 0x02: further occurrences stay in the tree. With one to two values, both "repeat: c" and
// "repeat: a 1" are accepted.
const CdbDef kRepeat{.name = "repeat",
                     .key = 2,
                     .min_values = 1,
                     .max_values = 2,
                     .kinds = kPair,
                     .children = nullptr,
                     .flags = 0x02,
                     .letter = -1};
// 0x04: a second occurrence is an error, where the other rows keep it or settle on one.
const CdbDef kUnique{.name = "unique",
                     .key = 3,
                     .min_values = 0,
                     .max_values = 1,
                     .kinds = kTexts,
                     .children = nullptr,
                     .flags = 0x04,
                     .letter = -1};
// 0x08: when the file leaves the node out, the check makes it from the default of its kind.
const CdbDef kCreated{.name = "created",
                      .key = 4,
                      .min_values = 1,
                      .max_values = 1,
                      .kinds = kModeKinds,
                      .children = nullptr,
                      .flags = 0x08,
                      .letter = -1};
// 0x10: of several occurrences the first one stays, so 1 then 2 leaves 1.
const CdbDef kFirst{.name = "first",
                    .key = 5,
                    .min_values = 1,
                    .max_values = 1,
                    .kinds = kNumbers,
                    .children = nullptr,
                    .flags = 0x10,
                    .letter = -1};
// 0x20: children without a row are let through, while a child that has one is still checked
// against it.
const CdbDef kOpen{.name = "open",
                   .key = 6,
                   .min_values = 0,
                   .max_values = 0,
                   .kinds = nullptr,
                   .children = kLeafKeys,
                   .flags = 0x20,
                   .letter = -1};
// 0x40: nothing below the node is checked, hence no child table. "leaf: notanumber" passes here
// and fails under open.
const CdbDef kAnything{.name = "anything",
                       .key = 7,
                       .min_values = 0,
                       .max_values = 0,
                       .kinds = nullptr,
                       .children = nullptr,
                       .flags = 0x40,
                       .letter = -1};
// With no flag the last occurrence wins: 1, 2, 3 leaves a single node with 3.
const CdbDef kLast{.name = "last",
                   .key = 8,
                   .min_values = 1,
                   .max_values = 1,
                   .kinds = kNumbers,
                   .children = nullptr,
                   .flags = 0,
                   .letter = -1};
const CdbDef kClosed{.name = "closed",
                     .key = 9,
                     .min_values = 0,
                     .max_values = 1,
                     .kinds = kTexts,
                     .children = kLeafKeys,
                     .flags = 0,
                     .letter = -1};
const CdbDef* const kMore[] = {&kOpen, &kAnything, &kLast, &kClosed, nullptr};
// A row without a name is no key of its own: the table goes on in its children. The top level
// reaches last and closed only through this row, and the writer puts the rows of kMore after those
// of kKeys.
const CdbDef kContinue{.name = nullptr,
                       .key = 0,
                       .min_values = 0,
                       .max_values = 0,
                       .kinds = nullptr,
                       .children = kMore,
                       .flags = 0,
                       .letter = -1};
const CdbDef* const kKeys[] = {&kRequired, &kRepeat, &kUnique, &kCreated, &kFirst, &kContinue, nullptr};

// Owns the scratch directory and the current tree. Check replaces the tree, so node pointers taken
// from an earlier one are dead after it.
class ControlTreeTest : public TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    // The process id and the test name keep tests that run side by side out of each other's
    // directory.
    dir = fs::temp_directory_path() / ("ctree_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override {
    // The tree is freed through gsv, so this comes before the base class takes its task down.
    if (root != nullptr) CDB_free(gsv, root);
    TaskTest::TearDown();
    fs::remove_all(dir);
  }
  std::string Write(const std::string& name, const std::string& text) {
    // The stream is a temporary: it closes at the end of the statement, so the text is on disk
    // before the path is returned. Binary mode keeps the line ends as given.
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  }
  std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Reads the body unchecked, then checks it with `check`: "ok" or the first
  // error number.
  std::string Check(const std::string& body, bool through_runtime = false) {
    if (root != nullptr) CDB_free(gsv, root);
    root = nullptr;
    msgs.clear();
    const std::string path = Write("c.ctl", "$control: 1\n" + body + "$$\n");
    if (CDB_read(gsv, &root, path.c_str(), 0, nullptr, nullptr, nullptr) != 0) return "READ";
    // Both ways must give the same answer; KeyFlags runs each body through the one and then the
    // other.
    const int r = through_runtime ? CDB_applydefs(gsv, root, kKeys) : CdbCheckKeys(gsv, root, root, kKeys);
    if (r == 0) return "ok";
    for (const CapturedMsg& m : msgs) {
      // Lower levels are graver, so this passes over warnings and notes and reports the first real
      // error. A failure that posted none comes back as plain "ERR".
      if (m.level <= kMsgError) return "ERR " + std::to_string(m.number);
    }
    return "ERR";
  }
  // The tree as the writer puts it out.
  std::string Written() {
    const std::string path = (dir / "out.ctl").string();
    OutWriter* out = nullptr;
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_EQ(IO_openout(gsv, &out, path.c_str(), 0), 0);
    EXPECT_EQ(CdbWriteTree(gsv, root, kKeys, out), 0);
    EXPECT_EQ(OUT_close(gsv, out), 0);
    return Slurp(path);
  }
  fs::path dir;
  CdbNode* root = nullptr;
};

TEST_F(ControlTreeTest, KeyFlags) {
  struct Case {
    const char* body;
    const char* result;
  } cases[] = {
      {"required: x\n", "ok"},
      {"repeat: a\n", "ERR -31630"},  // 0x01 at the top
      {"required: x\nclosed:\n{\n}\n", "ok"},
      {"required: x\nrepeat: a 1\nrepeat: b 2\nrepeat: c\n", "ok"},               // 0x02 keeps all
      {"required: x\nunique: a\nunique: b\n", "ERR -31668"},                      // 0x04
      {"required: x\ncreated: slow\n", "ok"},                                     // 0x08 given
      {"required: x\nfirst: 1\nfirst: 2\n", "ok"},                                // 0x10
      {"required: x\nopen:\n{\n  leaf: 1\n  stranger: 2\n}\n", "ok"},             // 0x20
      {"required: x\nclosed:\n{\n  stranger: 2\n}\n", "ERR -31670"},              // without 0x20
      {"required: x\nanything:\n{\n  leaf: notanumber\n  stranger:\n}\n", "ok"},  // 0x40
      {"required: x\nopen:\n{\n  leaf: notanumber\n}\n", "ERR -31676"},
      {"required: x\nlast: 1 2\n", "ERR -31672"},
      {"required: x\nlast:\n", "ERR -31671"},
      {"required: x y\n", "ERR -31672"},
  };
  // The body is printed on a mismatch, since the error number alone does not tell which row
  // failed.
  for (const Case& c : cases) {
    EXPECT_EQ(Check(c.body), c.result) << c.body;
    EXPECT_EQ(Check(c.body, true), c.result) << "through the runtime: " << c.body;
  }
}

TEST_F(ControlTreeTest, DefaultsRepeatsAndTheLastOccurrence) {
  ASSERT_EQ(Check("required: x\nrepeat: a 1\nrepeat: b\nfirst: 1\nfirst: 2\nlast: 1\nlast: 2\nlast: 3\n"),
            "ok");
  CdbNode* created = CDB_find(gsv, root, "created", 0);
  ASSERT_NE(created, nullptr);  // made from its default and checked
  EXPECT_NE(created->flags & kCdbDefault, 0);
  // Values count from 1: created has a single value, and index 1 reads it.
  EXPECT_EQ(CDB_value(gsv, created, 1), 1);
  EXPECT_EQ(CDB_count(gsv, root, kRepeat.key), 2);
  EXPECT_EQ(CDB_count(gsv, root, kLast.key), 1);
  EXPECT_EQ(CDB_value(gsv, CDB_nth(gsv, root, kLast.key, 0), 1), 3);
  EXPECT_EQ(CDB_value(gsv, CDB_nth(gsv, root, kFirst.key, 0), 1), 1);
  // One node against the table: no row, no message.
  msgs.clear();
  // A node whose key has no row. Only the return value tells of it, which is why the messages are
  // cleared first and must still be empty after the call.
  CdbNode* stray = CDB_append(gsv, root, root, CDB_strdup(gsv, root, "stray"));
  EXPECT_EQ(CdbCheckOne(gsv, root, stray, kKeys), -2);
  EXPECT_TRUE(msgs.empty());
  EXPECT_EQ(CdbCheckOne(gsv, root, CDB_nth(gsv, root, kLast.key, 0), kKeys), 0);
}

TEST_F(ControlTreeTest, WriterOutputIsExactAndReadsBack) {
  // The body is out of table order on purpose. The output follows the table, while the two repeat
  // nodes keep their order from the file, b before a.
  ASSERT_EQ(Check("last: 5\nrequired: \"two words\"\nrepeat: b 2\nclosed: c\n{\n  leaf: 4\n}\nrepeat: a 1\n"
                  "first: 9\nfirst: 10\n"),
            "ok");
  const std::string first = Written();
  EXPECT_EQ(first,
            "$control: 1\n"
            "required: \"two words\"\n"
            "repeat: \"b\" 2\n"
            "repeat: \"a\" 1\n"
            "created: fast\n"
            "first: 9\n"
            "last: 5\n"
            "closed: \"c\"\n"
            "{\n"
            "  leaf: 4\n"
            "}\n"
            "$$\n");
  // Read, check, write again: the same text.
  CDB_free(gsv, root);
  // Cleared at once, so that TearDown does not free the old tree again if the read below fails.
  root = nullptr;
  ASSERT_EQ(CDB_read(gsv, &root, (dir / "out.ctl").c_str(), 0, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(CdbCheckKeys(gsv, root, root, kKeys), 0);
  EXPECT_EQ(Written(), first);

  // The comment form of a single node.
  const std::string path = (dir / "node.ctl").string();
  OutWriter* out = nullptr;
  ASSERT_EQ(IO_openout(gsv, &out, path.c_str(), 0), 0);
  ASSERT_EQ(CdbWriteNode(gsv, root, CDB_nth(gsv, root, kLast.key, 0), &kLast, out, 4, true), 0);
  ASSERT_EQ(OUT_close(gsv, out), 0);
  const std::string line = Slurp(path);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test.
  // What follows the "# " changes with program and time and is left unchecked.
  EXPECT_EQ(line.rfind("    last: 5\t# ", 0), 0u) << line;
  EXPECT_EQ(line.back(), '\n');
}

// An input stream over a string, served one character at a time.
struct TextStream : InStream {
  std::string text;
  size_t at = 0;
  explicit TextStream(std::string t) : InStream{}, text(std::move(t)) {
    // The reset comes first, so the reader and the limit set below stand whatever it writes.
    InStreamReset(this);
    getc = [](InStream* s) {
      // The cast to unsigned char keeps bytes from 0x80 up from turning negative and looking like
      // the end.
      auto* t = static_cast<TextStream*>(s);
      return t->at < t->text.size() ? static_cast<unsigned char>(t->text[t->at++]) : -1;
    };
    limit = -1;
  }
};

TEST_F(ControlTreeTest, TextReaderFoldsLineEndsAndStopsAtCtrlZ) {
  // "ab\x1A" and "cd" are separate literals because a hex escape takes every hex digit that
  // follows, and c and d are such digits. In "a\r\r\nb" the first CR is a line end by itself and
  // the second pairs with the LF, which makes two.
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"a\r\nb", "a\nb"},
      {"a\rb", "a\nb"},
      {"a\r\r\nb", "a\n\nb"},
      {"a\r", "a\n"},
      {"ab\x1A"
       "cd",
       "ab"},
      {"\r\x1A"
       "x",
       "\n"},
      {"\n\n", "\n\n"},
      {"", ""},
  };
  for (const Case& c : cases) {
    TextStream s(c.in);
    std::string got;
    for (int ch; (ch = InStreamGetText(gsv, &s)) >= 0;) got.push_back(static_cast<char>(ch));
    EXPECT_EQ(got, c.out);
    // In the Ctrl-Z rows the string still holds text behind the mark, so a second -1 shows that
    // the reader does not run on into it.
    EXPECT_EQ(InStreamGetText(gsv, &s), -1);  // the end stays the end
  }
}

TEST_F(ControlTreeTest, AccessModes) {
  const std::string readable = Write("r.txt", "x");
  const std::string missing = (dir / "none.txt").string();
  EXPECT_EQ(IO_accessmode(gsv, readable.c_str(), kAccessRead), 0);
  EXPECT_EQ(IO_accessmode(gsv, readable.c_str(), kAccessRead | kAccessWrite), 0);
  EXPECT_EQ(IO_accessmode(gsv, missing.c_str(), kAccessRead), -1);
  EXPECT_EQ(IO_accessmode(gsv, readable.c_str(), 1), -2);
  EXPECT_EQ(IO_accessmode(gsv, readable.c_str(), 0), -2);
  // The superuser may write whatever the permission bits say, so this case means something only
  // for other users.
  if (geteuid() != 0) {
    chmod(readable.c_str(), 0444);
    EXPECT_EQ(IO_accessmode(gsv, readable.c_str(), kAccessWrite), -1);
  }
}

}  // namespace
