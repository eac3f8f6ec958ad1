/*
 * Loads small definition files into a running task and checks what they change: the collating,
 * upper-case and stem tables, the stemmer, and the text services that read them. LngFilesTest
 * gives each test a directory of its own, wraps a body into a definition file and passes the path
 * to LngDefLoad. LngStartupTest instead ends the task it was given, writes the file first and
 * starts the engine again with that directory as its home, so the load runs as part of the start.
 * A successful load changes only what the file names; a failing one must leave the language as it
 * was.
 */
#include "fulltext/query/lng_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "fulltext/query/stem_table.h"
#include "fulltext/runtime/driver_registry.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/language.h"
#include "fulltext/runtime/test_task.h"

namespace fs = std::filesystem;

namespace {

class LngFilesTest : public TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    // Process id and test name together keep parallel runs of the same binary out of each other's
    // files.
    dir = fs::temp_directory_path() / ("lng_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override {
    TaskTest::TearDown();
    fs::remove_all(dir);
  }
  // The stream is a temporary that closes at the end of its statement, so the file is complete
  // before its path is returned. Binary mode keeps the bytes as written.
  std::string Write(const std::string& name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  }
  // The file name is fixed, so a second call in one test overwrites the first file; load each one
  // before writing the next.
  std::string Language(const std::string& body) {
    return Write("t.lng", "$control: 1\nlanguage:\n{\n" + body + "}\n$$\n");
  }
  // Size is the buffer length handed to LngStem. The '#' filling takes the place of a terminator,
  // so only the returned length decides where the result ends; a negative length reads as "ERR".
  std::string Stem(const char* word, int size = 64) {
    std::string out(static_cast<size_t>(size), '#');
    const int n = LngStem(gsv, out.data(), word, size);
    if (n < 0) return "ERR";
    return out.substr(0, static_cast<size_t>(n));
  }
  fs::path dir;
};

TEST_F(LngFilesTest, DefinitionReplacesTablesAndStemmer) {
  // Kept to show further down that a load puts a new table in place and does not write into the
  // built-in one.
  const uint8_t* english_upper = gsv->lng.toupper;
  ASSERT_EQ(
      LngDefLoad(gsv, Language("decimal: \",\"\n"
                               "table: SORTORDER\n{\n  text: 0 \"ba\"\n}\n"
                               "stemtable:\n{\n  minlen: 4\n  map: SSES SS\n  {\n    position: -1\n  }\n}\n")
                          .c_str()),
      0);
  EXPECT_EQ(gsv->lng.sortmap['b'], 1);
  EXPECT_EQ(gsv->lng.sortmap['a'], 2);
  EXPECT_EQ(gsv->lng.sortmap[1], 3);  // every other code follows in code order
  // Codes 1 to 96 take the weights 3 to 98; 'a' and 'b' already have theirs, so 'c', code 99, gets
  // the next free weight, 99.
  EXPECT_EQ(gsv->lng.sortmap['c'], 99);
  EXPECT_EQ(gsv->lng.decimal, ',');
  EXPECT_EQ(gsv->lng.toupper['a'], 'A');  // the tables not named stay
  // The word is upper-cased before the rules see it: CLASSES ends in SSES, which becomes SS.
  EXPECT_EQ(Stem("classes"), "CLASS");
  EXPECT_EQ(Stem("ses"), "SES");  // below the table's minimum length

  // "ABC" fills codes 97 to 99, so the text with offset 0 lands on code 100, which is 'd'.
  ASSERT_EQ(LngDefLoad(gsv, Language("table: TOUPPER\n{\n  text: 97 \"ABC\"\n  text: 0 \"X\"\n}\n").c_str()),
            0);
  EXPECT_NE(gsv->lng.toupper, english_upper);
  EXPECT_EQ(gsv->lng.toupper['a'], 'A');
  EXPECT_EQ(gsv->lng.toupper['d'], 'X');    // offset 0 continues after the previous text
  EXPECT_EQ(gsv->lng.toupper['e'], 0);      // the table starts zeroed
  EXPECT_EQ(gsv->lng.sortmap['b'], 1);      // from the earlier file
  EXPECT_NE(gsv->lng.stem_table, nullptr);  // a file without stemmer keeps the earlier one
}

TEST_F(LngFilesTest, BadDefinitionsKeepTheLanguage) {
  // Each body breaks one rule: at offset 255 the second byte of "ab" would fall on 256, "abca"
  // lists 'a' twice, and the others name a label, table or stemmer that is unknown, repeated or
  // empty. The specific message must come together with the general kMsgLngFile.
  struct Case {
    const char* body;
    int message;
  } cases[] = {
      {"table: CTYPE\n{\n  text: 255 \"ab\"\n}\n", kMsgLngTextLong},
      {"table: SORTORDER\n{\n  text: 0 \"abca\"\n}\n", kMsgLngSortTwice},
      {"stemtable:\n{\n  map: A B nowhere\n}\n", kMsgStemLabelUnknown},
      {"stemtable:\n{\n  label: x\n  label: x\n}\n", kMsgStemLabelTwice},
      {"stemtable:\n{\n  label: \"\"\n}\n", kMsgStemLabelEmpty},
      {"table: PURPLE\n{\n}\n", kMsgLngFile},
      {"stemmer: NoSuchStemmer\n", kMsgLngFile},
  };
  // The copy keeps the table pointers, so the checks below compare addresses: a failed load may
  // not even swap in an equal table.
  const LngDef before = gsv->lng;
  for (const Case& c : cases) {
    // Without this a message posted by an earlier case could satisfy the checks of this one.
    msgs.clear();
    EXPECT_EQ(LngDefLoad(gsv, Language(c.body).c_str()), -2) << c.body;
    EXPECT_TRUE(Posted(c.message)) << c.body;
    EXPECT_TRUE(Posted(kMsgLngFile)) << c.body;
    EXPECT_EQ(gsv->lng.toupper, before.toupper);
    EXPECT_EQ(gsv->lng.sortmap, before.sortmap);
    EXPECT_EQ(gsv->lng.stem, before.stem);
    EXPECT_EQ(gsv->lng.stem_table, before.stem_table);
  }
  std::string many = "stemtable:\n{\n";
  // The loop includes the limit itself and so writes exactly one rule more than a table may hold.
  for (int i = 0; i <= kStemTableMaxRules; i++) many += "  map: A B\n";
  msgs.clear();
  EXPECT_EQ(LngDefLoad(gsv, Language(many + "}\n").c_str()), -2);
  EXPECT_TRUE(Posted(kMsgStemTooMany));
}

TEST_F(LngFilesTest, StemTablesFollowLabelsAndEnd) {
  // The loop rule takes Q through lengths 1, 2, 4, 8, 16 and 32; 64 letters and a terminator would
  // not fit the 64 bytes that Stem passes by default.
  static const std::string kQs(32, 'Q');
  ASSERT_EQ(LngDefLoad(gsv, Language("stemtable:\n{\n"
                                     "  map: \"\" \"\" plural\n"  // a jump rule
                                     "  map: XX Y\n"              // skipped by the jump
                                     "  label: plural\n  {\n    position: -1\n  }\n"
                                     "  map: IES Y end\n"
                                     "  map: S \"\" end 4\n"
                                     "  label: end\n  {\n    minlen: 4\n  }\n"
                                     "  doubles:\n  {\n    position: -1\n  }\n"
                                     "  label: loop\n"
                                     "  map: Q QQ loop\n  {\n    position: 0\n  }\n"
                                     "}\n")
                                .c_str()),
            0);
  // PONIES takes the IES rule. GAS has three letters and misses the minimum of 4 on the S rule,
  // which CATS just meets. BALLS becomes BALL, long enough to lose a doubled letter, while ALLS
  // becomes ALL, which is below minlen 4 and keeps both.
  struct Case {
    const char* word;
    const char* stem;
  } cases[] = {{"PONIES", "PONY"}, {"CATS", "CAT"}, {"GAS", "GAS"},    {"XXS", "XXS"},
               {"BALLS", "BAL"},   {"ALLS", "ALL"}, {"Q", kQs.c_str()}};
  for (const Case& c : cases) EXPECT_EQ(Stem(c.word), c.stem) << c.word;
  // The doubling rule ends when its result no longer fits.
  EXPECT_EQ(Stem("Q", 8), "QQQQ");
}

// Punctuation between words does not break a phrase, a word must match whole unless it has a
// wildcard, and an empty pattern matches nothing. The last case pairs two bytes above 127 that
// differ only in case.
TEST_F(LngFilesTest, PhraseMatchTable) {
  struct Case {
    const char* pattern;
    const char* text;
    int case_flag;
    bool match;
  } cases[] = {
      {"quick brown", "The quick brown fox", 0, true},
      {"QUICK Brown", "The quick brown fox", 0, true},
      {"QUICK Brown", "The quick brown fox", 1, false},
      {"quick fox", "The quick brown fox", 0, false},
      {"qu* br?wn", "The quick brown fox", 0, true},
      {"Qu*", "the quick", 1, false},
      {"brown fox", "brown, fox!", 0, true},
      {"fox", "foxes", 0, false},
      {"", "anything", 0, false},
      {"caf\x82", "un CAF\x90 noir", 0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LngPhraseMatch(gsv, c.pattern, c.text, -1, -1, c.case_flag), c.match)
        << c.pattern << " / " << c.text;
  }
  // Thirteen bytes leave "The quick bro", so the second word is incomplete.
  EXPECT_FALSE(LngPhraseMatch(gsv, "quick brown", "The quick brown", -1, 13, 0));  // the length cuts the text
}

TEST_F(LngFilesTest, TextServices) {
  // The literal is split because a hex escape takes every hex digit that follows, and 'e' is one.
  char text[] =
      "stra\x84"
      "e";
  LngMapString(gsv, text);
  EXPECT_STREQ(text,
               "STRA\x8E"
               "E");
  EXPECT_EQ(StrFind(gsv, "bc", "abcd", -1, -1), 1);
  EXPECT_EQ(StrFind(gsv, "BC", "abcd", -1, -1), 0);
  EXPECT_EQ(LngStrFindNoCase(gsv, "BC", "abcd", -1, -1), 1);
  // With a length of 3 the text is "abc", which holds no "cd".
  EXPECT_EQ(LngStrFindNoCase(gsv, "cd", "abcd", -1, 3), 0);
  EXPECT_EQ(LngNextCollating(gsv, 'a'), 0xB5);  // Á: the next weight with another upper case
  EXPECT_EQ(LngNextCollating(gsv, 'z'), 0x8F);
  size_t size = 0;
  char* joined = StrJoinSpace(gsv, "one", nullptr, &size);
  ASSERT_NE(joined, nullptr);
  EXPECT_STREQ(joined, "one ");
  // Three letters, an empty second part, and 2 for the space and the terminator.
  EXPECT_EQ(size, 5u);
  HEAP_free(gsv, gsv->heap, joined);
  // Without a stem table the language's stemmer answers; the default record has none of its own.
  EXPECT_EQ(Stem("berries"), "BERRY");
  // This record has a name but neither stem function nor table; once selected, the word still
  // comes back, merely upper-cased, and not as an error.
  LngDef none{};
  none.name = "klingon";
  LngSelect(gsv, &none);
  EXPECT_EQ(Stem("berries"), "BERRIES");
}

// A stemmer driver that cuts a word to its first three letters.
long CutStem(intptr_t, intptr_t out, intptr_t in, intptr_t size) {
  const std::string word(reinterpret_cast<const char*>(in));
  const std::string stem = word.substr(0, 3);
  // The terminator needs room too: a three-letter stem fails in a buffer of 3.
  if (static_cast<intptr_t>(stem.size()) >= size) return -1;
  std::memcpy(reinterpret_cast<char*>(out), stem.c_str(), stem.size() + 1);
  return static_cast<long>(stem.size());
}
// The driver's kind comes first, then an entry name paired with its function, then a null pair as
// the end.
void* const kCutStemmer[] = {const_cast<char*>("STEMMER"), const_cast<char*>("STEM"),
                             reinterpret_cast<void*>(CutStem), nullptr, nullptr};

TEST_F(LngFilesTest, StemmerDriverNamedByTheFile) {
  const DrvDescriptor d{"CutStemmer", kCutStemmer};
  // Registration has to precede the load, since a definition naming an unknown stemmer is refused.
  ASSERT_EQ(DRV_register(gsv, &d), 0);
  ASSERT_EQ(LngDefLoad(gsv, Language("stemmer: CutStemmer\n").c_str()), 0);
  EXPECT_EQ(Stem("running"), "run");
  EXPECT_EQ(Stem("running", 3), "ru");  // the driver fails: the word is copied as far as it fits
}

class LngStartupTest : public LngFilesTest {
 protected:
  void SetUp() override {
    LngFilesTest::SetUp();
    // The base fixture's task started before any file was in the directory, so it is ended here
    // and StartIn makes a new one.
    ENG_end(gsv, 1);
    gsv = nullptr;
    Write("srkhome.id", "");
    LngFilesInit();
  }
  // Call this after writing the definition file, because the file is read during the start. The
  // path is kept in a member since the options hold only a pointer to its characters.
  void StartIn() {
    EngOptions options{};
    home = dir.string();
    options.home = home.c_str();
    Start(options);
  }
  std::string home;
};

TEST_F(LngStartupTest, LanguageFileInTheDataDirectoryIsRead) {
  Write("srk10.lng",
        "$control: 1\nlanguage:\n{\n  decimal: \",\"\n"
        "  table: SORTORDER\n  {\n    text: 0 \"zyx\"\n  }\n"
        "  stemtable:\n  {\n    map: ING \"\"\n    {\n      position: -1\n    }\n  }\n}\n$$\n");
  StartIn();
  EXPECT_EQ(gsv->lng.decimal, ',');
  EXPECT_EQ(gsv->lng.sortmap['z'], 1);
  // The single rule strips ING and nothing undoubles the N that is left.
  EXPECT_EQ(Stem("running"), "RUNN");
  EXPECT_EQ(Stem("berries"), "BERRIES");  // the table replaced the English rules
  EXPECT_NE(gsv->lng.stem_table, nullptr);
}

TEST_F(LngStartupTest, BrokenLanguageFileLeavesTheBuiltInOne) {
  // Offset 300 lies beyond the 256 entries of a table, so the load fails while the start itself
  // goes on.
  Write("srk10.lng", "$control: 1\nlanguage:\n{\n  table: CTYPE\n  {\n    text: 300 \"x\"\n  }\n}\n$$\n");
  StartIn();
  EXPECT_STREQ(gsv->lng.name, "english");
  EXPECT_EQ(Stem("berries"), "BERRY");
  EXPECT_EQ(gsv->lng.decimal, '.');
}

}  // namespace
