// Synonym databases built from control files, looked up and written back.
#include "fulltext/query/synonyms.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "fulltext/query/topic_tree.h"
#include "fulltext/query/topset_test_util.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/control_file.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"

namespace {

// The three lists cover three key rules: no "/keys" makes the list's own items its keys, "/keys"
// replaces them, and a weight or operator before an item is left out of the key but stays in the
// text. So "auto" leads to the first list and not to the second, though the second contains it.
constexpr char kCars[] =
    "$control: 1\n"
    "synonyms:\n"
    "  /op_default = Stem\n"
    "{\n"
    "  qparser:\n"
    "  {\n"
    "    op_defleaf: Word\n"
    "    op_defcomb: Any\n"
    "    autowild: 1\n"
    "    deffield: title\n"
    "  }\n"
    "  list: \"car, Automobile,  motor car, auto\"\n"
    "  list: \"auto, self\"\n"
    "    /keys = \"self\"\n"
    "  list: \"[0.5] <Stem> wheel, tyre\"\n"
    "}\n"
    "$$\n";

class SynonymsTest : public TopsetTask {
 protected:
  // The open table is closed before the base class's teardown runs, since closing it still needs
  // the session.
  void TearDown() override {
    if (table != nullptr) SdbClose(gsv, table);
    TopsetTask::TearDown();
  }
  // Builds name.syd from a control file of the given text and opens it.
  void Build(const std::string& name, const std::string& control) {
    WriteFile(name + ".ctl", control);
    SydControl* c = nullptr;
    ASSERT_EQ(SydReadControl(gsv, Path(name + ".ctl").c_str(), &c), 0) << Messages();
    ASSERT_EQ(SydBuildFile(gsv, Path(name + ".syd").c_str(), c), 0);
    SydControlFree(gsv, c);
    // A test may call Build twice. The earlier table is closed and the pointer cleared before the
    // open, so that a failed open does not leave TearDown a table that is already closed.
    if (table != nullptr) SdbClose(gsv, table);
    table = nullptr;
    ASSERT_EQ(SdbOpen(gsv, &table, Path(name + ".syd").c_str(), 0), 0);
  }
  // Looks the word up with operator 0 and returns "-" for a word without an entry, which keeps
  // that case apart from an empty text. The text belongs to the caller, so it is copied and then
  // freed here.
  std::string Lookup(const char* word) {
    char* text = nullptr;
    EXPECT_EQ(ThesLookup(gsv, 0, word, table, &text), 0) << word;
    std::string out = text != nullptr ? text : "-";
    if (text != nullptr) HEAP_free(gsv, gsv->heap, text);
    return out;
  }
  // Run on the first database and again on the one built from its dump, so anything lost in
  // writing back shows up here. "automobile" finds "Automobile" because the session's compare
  // decides which keys are equal, while the text comes back as written, double blank included.
  void ExpectCars() {
    const std::string orr = OpName(gsv, kOpRowOr, 0);
    EXPECT_EQ(Lookup("car"), "(car, Automobile,  motor car, auto)");
    EXPECT_EQ(Lookup("motor car"), "(car, Automobile,  motor car, auto)");
    EXPECT_EQ(Lookup("automobile"), "(car, Automobile,  motor car, auto)");
    EXPECT_EQ(Lookup("auto"), "(car, Automobile,  motor car, auto)");  // the second list is keyed by "self"
    EXPECT_EQ(Lookup("self"), "(auto, self)");
    EXPECT_EQ(Lookup("tyre"), "([0.5] <Stem> wheel, tyre)");
    EXPECT_EQ(Lookup("bicycle"), "-");
    PqOptions options;
    OpCode op = 0;
    int flags = 0;
    ASSERT_EQ(ThesQparser(gsv, table, &options, &op, &flags), 0);
    // 3 is bit 0 for the "qparser" options plus bit 1 for "/op_default"; the control text sets
    // both.
    EXPECT_EQ(flags, 3);
    EXPECT_EQ(op, kOpRowStem);
    EXPECT_EQ(PqOptGet(options, kOptDefLeaf), static_cast<int32_t>(kOpRowWord));
    EXPECT_EQ(PqOptGet(options, kOptDefComb), static_cast<int32_t>(kOpRowAny));
    EXPECT_EQ(PqOptGet(options, kOptAutoWild), 1);
    ASSERT_NE(options.builder_texts[0], nullptr);
    EXPECT_STREQ(options.builder_texts[0], "title");
    // ThesQparser hands over the default field as a heap text, which the caller has to free; the
    // const is cast away for that.
    HEAP_free(gsv, gsv->heap, const_cast<char*>(options.builder_texts[0]));
  }
  std::string Messages() {
    std::string out;
    for (const CapturedMsg& m : msgs) out += "\n" + std::to_string(m.number) + " " + m.text;
    return out;
  }
  SdbTable* table = nullptr;
};

TEST_F(SynonymsTest, BuildDumpAndBuildAgainGiveTheSameEntries) {
  Build("cars", kCars);
  ExpectCars();
  ASSERT_EQ(SydDump(gsv, table, Path("dump.ctl").c_str()), 0);
  const std::string dump = ReadFile("dump.ctl");
  EXPECT_NE(dump.find("$control: 1\nsynonyms:\n  /op_default = "), std::string::npos) << dump;
  // Keys equal to the list's own items are not written; others are.
  EXPECT_NE(dump.find("  list: \"car, Automobile,  motor car, auto\"\n  list:"), std::string::npos) << dump;
  EXPECT_NE(dump.find("  list: \"auto, self\"\n    /keys = \"self\"\n"), std::string::npos) << dump;
  // The dump itself is the control file of the second database, so it must read without messages
  // that fail the build.
  Build("again", dump);
  ExpectCars();
}

TEST_F(SynonymsTest, SuggestionsAreFoundByStem) {
  Build("suggest", "$control: 1\nsynonyms:\n{\n  list: \"cars, automobiles\"\n}\n$$\n");
  constexpr OpCode kSuggest = 36;
  // A stemmer that drops a final 's' stands in for the language's.
  const LngStemFn saved = gsv->lng.stem;
  // The lambda captures nothing, so it converts to the plain function pointer the session holds.
  // It stays in force until the saved one is put back at the end of the test.
  gsv->lng.stem = [](Gsv*, char* out, const char* in, int size) {
    std::snprintf(out, static_cast<size_t>(size), "%s", in);
    const size_t n = std::strlen(out);
    // A lone "s" is kept, so the stem is not empty; "cars" becomes "car", the word looked up
    // below.
    if (n > 1 && out[n - 1] == 's') out[n - 1] = 0;
    return 0;
  };
  char* text = nullptr;
  ASSERT_EQ(ThesLookup(gsv, kSuggest, "car", table, &text), 0);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "(cars, automobiles)");
  HEAP_free(gsv, gsv->heap, text);
  EXPECT_EQ(Lookup("car"), "-");  // other operators compare words as they are
  gsv->lng.stem = saved;
}

TEST_F(SynonymsTest, ListItemsSplitAndLimitsHold) {
  // In the expected strings each item ends with "|" and a refused one shows as "!". The first case
  // expects lower case, single blanks and no outer quotes, with the inner quote kept. "a (b)" is
  // refused in list mode and passes outside it.
  const struct {
    const char* text;
    bool list_mode;
    const char* items;
  } cases[] = {
      {"  'Big'  Cat , \"dog\" ,, `x`", true, "big' cat|dog|x|"},
      {"[0.5] <Stem> wheel, <Word> tyre", true, "wheel|tyre|"},
      {"a (b), c", true, "!|c|"},
      {"a (b), c", false, "a (b)|c|"},
      {"", true, ""},
  };
  for (const auto& c : cases) {
    std::string got;
    char item[256];
    size_t pos = 0;
    // A refused item returns -1 with the position already past it, so the loop goes on and stops
    // at 0.
    for (int r; (r = SydSplitItem(gsv, c.text, &pos, c.list_mode, false, item, sizeof item)) != 0;) {
      got += r > 0 ? std::string(item) + "|" : "!|";
    }
    EXPECT_EQ(got, c.items) << c.text;
  }
  // A word in more lists than the limit keeps the first 1023; a word whose
  // lists grow past 8192 bytes keeps those that fit.
  std::string many = "$control: 1\nsynonyms:\n{\n";
  // 1030 lists share the key "c", 7 more than the 1023 one word may have.
  for (int i = 0; i < 1030; i++) many += "  list: \"c, " + std::to_string(i) + "\"\n";
  // The texts run from 11 to 13 bytes: 10 * 11 + 90 * 12 + 600 * 13 = 8990, which is past 8192
  // although 700 lists are within the count limit.
  for (int i = 0; i < 700; i++) many += "  list: \"long, word" + std::to_string(i) + "\"\n";
  many += "}\n$$\n";
  msgs.clear();
  Build("many", many);
  EXPECT_TRUE(Posted(kMsgSydTooMany));
  EXPECT_TRUE(Posted(kMsgSydTooLong));
  const std::string c = Lookup("c");
  EXPECT_EQ(c.rfind("(c, 0) ", 0), 0u);  // the text stops at 8192 bytes, at a whole list
  EXPECT_LE(c.size(), static_cast<size_t>(kSydTextMax));
  EXPECT_EQ(c.back(), ')');
  const std::string longest = Lookup("long");
  EXPECT_NE(longest.find("(long, word0)"), std::string::npos);
  EXPECT_LE(longest.size(), static_cast<size_t>(kSydTextMax));
}

TEST_F(SynonymsTest, BadControlFilesAreRefusedAndTheOldDatabaseStays) {
  Build("keep", kCars);
  SdbClose(gsv, table);
  // Cleared so that TearDown does not close the table a second time.
  table = nullptr;
  const std::string before = ReadFile("keep.syd");
  const struct {
    const char* text;  // null: no file
    // 0 means that the read must fail but no particular message is checked, as for the list with
    // the unclosed quote.
    int number;
  } cases[] = {
      {nullptr, kMsgCtlOpen},
      {"$control: 1\nother:\n{\n  list: \"a, b\"\n}\n$$\n", kMsgNoSection},
      {"$control: 1\nsynonyms:\n{\n  list: \"a, b\n}\n$$\n", 0},
  };
  for (const auto& c : cases) {
    msgs.clear();
    if (c.text != nullptr) WriteFile("bad.ctl", c.text);
    SydControl* control = nullptr;
    EXPECT_EQ(SydReadControl(gsv, Path(c.text != nullptr ? "bad.ctl" : "none.ctl").c_str(), &control), -2);
    EXPECT_EQ(control, nullptr);
    if (c.number != 0) {
      EXPECT_TRUE(Posted(c.number)) << c.number;
    }
  }
  EXPECT_EQ(ReadFile("keep.syd"), before);
  // A "QPARSER" value that does not read is refused.
  ASSERT_EQ(SdbOpen(gsv, &table, Path("keep.syd").c_str(), kSdbUpdate), 0);
  // The value starts with 0x1111, which is 4369 or kSydQparserMagic with its low byte first, so
  // the magic alone does not make a value readable.
  const int field = SdbFieldFind(gsv, table, "QPARSER");
  ASSERT_EQ(SdbFieldWrite(gsv, table, field, 0, "\x11\x11\x00\x00\x03\x00\x00\x00", 8), 0);
  PqOptions options;
  OpCode op = 0;
  int flags = 0;
  EXPECT_EQ(ThesQparser(gsv, table, &options, &op, &flags), -2);
}

}  // namespace
