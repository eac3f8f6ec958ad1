/*
 * Exercises the scanner end to end: rules are added and compiled, a text is fed through a
 * character reader, and the tokens found are compared as one string. The fixture makes one empty
 * scanner per test; Rules fills and compiles it, and Scan renders every result as "number:text",
 * so token numbers and error numbers show up alike. Other tests check error numbers, reader codes,
 * the saved file form and the built-in tokenizer.
 */
#include "fulltext/runtime/scanner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "fulltext/runtime/test_task.h"

namespace {

namespace fs = std::filesystem;

struct TextReader {
  std::string text;
  size_t pos = 0;
  static int Read(void* a) {
    auto* r = static_cast<TextReader*>(a);
    // The cast to uint8_t keeps bytes from 0x80 up positive; as a signed char, 0xFF would read as
    // -1 and end the text early.
    return r->pos < r->text.size() ? static_cast<uint8_t>(r->text[r->pos++]) : -1;
  }
};

class ScannerTest : public TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    ASSERT_EQ(ScanNew(gsv, &sc), 0);
  }
  void TearDown() override {
    // The scanner lives in the task heap, so it has to go before the base class takes the task
    // down.
    ScanFree(gsv, sc);
    TaskTest::TearDown();
  }
  // The ASSERT macros leave this helper and not the calling test, so after a failure here the test
  // body still runs on.
  void Rules(std::vector<std::pair<const char*, int>> rules) {
    for (auto& r : rules) ASSERT_EQ(ScanAddRule(gsv, sc, r.first, r.second), 0) << r.first;
    ASSERT_EQ(ScanCompile(gsv, sc), 0);
  }
  // "token:text" pieces until the end.
  std::string Scan(const std::string& text, Scanner* s = nullptr) {
    if (s == nullptr) s = sc;
    // Rewinding first lets one scanner read several texts, each from a fresh start.
    ScanRewind(gsv, s);
    TextReader r{text};
    std::string out;
    // The bound ends the test if a scanner keeps returning results without using up input.
    for (int guard = 0; guard < 5000; guard++) {
      const char* t = nullptr;
      const int tok = ScanNextToken(gsv, s, &t, TextReader::Read, &r);
      if (tok == -1) break;
      if (!out.empty()) out += " ";
      std::string shown = t;
      for (char& ch : shown) {
        if (ch == '\n') ch = '|';
      }
      out += std::to_string(tok) + ":" + shown;
    }
    return out;
  }
  Scanner* sc = nullptr;
};

TEST_F(ScannerTest, LongestMatchAndLowestRuleWin) {
  Rules({{"if", 1}, {"[a-z]+", 2}, {"[ \\n]+", 3}});
  // Rules 1 and 2 both match "if" with two characters, so the lower rule wins; on "iffy" rule 2
  // matches four and length decides.
  EXPECT_EQ(Scan("if iffy i"), "1:if 3:  2:iffy 3:  2:i");
}

TEST_F(ScannerTest, AnchorsMatchAtLineStartAndBeforeLineEnd) {
  Rules({{"^\"#\".*", 1}, {"word$", 2}, {"[a-z#]+", 3}, {"[ \\n]", 4}});
  // "word" before the newline fits rules 2 and 3 equally and goes to rule 2, while "words" is
  // longer under rule 3. The last "#c" is not at a line start, which leaves it to rule 3.
  EXPECT_EQ(Scan("#x a#b\nword\nwords #c"), "1:#x a#b 4:| 2:word 4:| 3:words 4:  3:#c");
  // The end of the input counts as a line end for '$'.
  EXPECT_EQ(Scan("word"), "2:word");
}

TEST_F(ScannerTest, PatternSyntax) {
  ASSERT_EQ(ScanDefine(gsv, sc, "digit", "[0-9]"), 0);
  Rules({{"{digit}+(\\.{digit}+)?", 1},
         {"\"<<\"|>", 2},
         {"a?b*c", 3},
         {"[^a-z0-9<> ]", 4},
         {" ", 5},
         {"\\x41+", 6}});
  EXPECT_EQ(Scan("12.5 << > c abbc ! AA"), "1:12.5 5:  2:<< 5:  2:> 5:  3:c 5:  3:abbc 5:  4:! 5:  6:AA");
}

TEST_F(ScannerTest, PatternErrors) {
  // The definition itself is accepted; the endless nesting is reported when a rule expands {self}.
  ASSERT_EQ(ScanDefine(gsv, sc, "self", "{self}"), 0);
  const struct {
    const char* pattern;
    int error;
  } cases[] = {
      {"\"abc", kMsgScanOpenString}, {"[]", kMsgScanEmptyClass}, {"[^]", kMsgScanEmptyClass},
      {"[abc", kMsgScanOpenClass},   {"(ab", kMsgScanOpenGroup}, {"{nope}", kMsgScanUnknownName},
      {"{self}", kMsgScanNesting},   {"a^b", kMsgScanCaret},     {"a$$", kMsgScanDollar},
      {"a$b", kMsgScanDollar},       {"a|", kMsgScanEarlyEnd},   {"*a", kMsgScanEarlyEnd},
      {"ab)", kMsgScanOpenGroup},
  };
  for (const auto& c : cases) EXPECT_EQ(ScanAddRule(gsv, sc, c.pattern, 1), c.error) << c.pattern;
  // None of the refused patterns may have left a rule behind, so compiling still finds none.
  EXPECT_EQ(ScanCompile(gsv, sc), kMsgScanNoRules);
  EXPECT_EQ(ScanAddRule(gsv, nullptr, "a", 1), kMsgScanNull);
  ASSERT_EQ(ScanAddRule(gsv, sc, "a", 1), 0);
  ASSERT_EQ(ScanCompile(gsv, sc), 0);
  EXPECT_EQ(ScanAddRule(gsv, sc, "b", 2), kMsgScanCompiled);
  EXPECT_EQ(ScanCompile(gsv, sc), kMsgScanCompiled);
}

TEST_F(ScannerTest, ExplodingAutomatonFailsInsteadOfHanging) {
  // The automaton must remember which of the last 19 characters were 'a', which takes 2^19 =
  // 524288 states; times 256 that is far beyond kScanWorkMax.
  std::string pattern = "(a|b)*a";
  for (int i = 0; i < 18; i++) pattern += "(a|b)";
  ASSERT_EQ(ScanAddRule(gsv, sc, pattern.c_str(), 1), 0);
  EXPECT_EQ(ScanCompile(gsv, sc), kMsgScanNoMemory);
  // The rules stay: the scanner is as it was before the compile.
  EXPECT_EQ(ScanAddRule(gsv, sc, "c", 2), 0);
}

TEST_F(ScannerTest, NoMatchMovesOn) {
  Rules({{"a", 1}});
  // The unmatched 'x' is used up and returned as the token text, so the next call goes on with
  // 'a'.
  EXPECT_EQ(Scan("axa"), "1:a -32685:x 1:a");
}

TEST_F(ScannerTest, TokensStopAt1023Characters) {
  Rules({{"x+", 1}});
  const std::string text(1500, 'x');
  // The 1500 characters split into 1023 and 477, with nothing lost at the cut.
  EXPECT_EQ(Scan(text), "1:" + std::string(1023, 'x') + " 1:" + std::string(477, 'x'));
  EXPECT_TRUE(Posted(kMsgScanTooLong));
}

TEST_F(ScannerTest, ReaderCodesPassThrough) {
  Rules({{"a+", 1}});
  struct R {
    int n = 0;
    static int Read(void* a) {
      static const int seq[] = {'a', 'a', 300, 'a', -7, -1};
      auto* r = static_cast<R*>(a);
      return seq[r->n < 6 ? r->n++ : 5];
    }
  } r;
  const char* t = nullptr;
  EXPECT_EQ(ScanNextToken(gsv, sc, &t, R::Read, &r), 1);
  EXPECT_STREQ(t, "aa");
  EXPECT_EQ(ScanNextToken(gsv, sc, &t, R::Read, &r), 300);
  // The code -7 comes back ahead of the 'a' read just before it; that 'a' is kept and follows as a
  // token on the next call.
  EXPECT_EQ(ScanNextToken(gsv, sc, &t, R::Read, &r), -7);
  EXPECT_EQ(ScanNextToken(gsv, sc, &t, R::Read, &r), 1);
  EXPECT_EQ(ScanNextToken(gsv, sc, &t, R::Read, &r), -1);
}

TEST_F(ScannerTest, SaveAndLoadRoundTrip) {
  Rules({{"if", 1}, {"[a-z]+", 2}, {"^#.*", 3}, {"end$", 4}, {"[ \\n]", 5}});
  const fs::path path = fs::temp_directory_path() / ("scan_" + std::to_string(::getpid()) + ".lex");
  ASSERT_EQ(ScanSave(gsv, sc, path.c_str()), 0);
  Scanner* loaded = nullptr;
  ASSERT_EQ(ScanNew(gsv, &loaded), 0);
  ASSERT_EQ(ScanLoad(gsv, loaded, path.c_str()), 0);
  EXPECT_EQ(ScanStateCount(loaded), ScanStateCount(sc));
  const std::string text = "#c x\nif iffy end\nend x";
  EXPECT_EQ(Scan(text, loaded), Scan(text));
  EXPECT_EQ(ScanLoad(gsv, loaded, path.c_str()), kMsgScanNotEmpty);
  // Cut or damaged files are refused.
  std::string data;
  {
    std::ifstream in(path, std::ios::binary);
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The cuts cover an empty file, one that stops after five bytes and one that lacks just its last
  // byte.
  for (size_t cut : {size_t{0}, size_t{5}, data.size() - 1}) {
    std::ofstream(path, std::ios::binary) << data.substr(0, cut);
    Scanner* s = nullptr;
    ASSERT_EQ(ScanNew(gsv, &s), 0);
    EXPECT_EQ(ScanLoad(gsv, s, path.c_str()), kMsgScanBadFile) << cut;
    ScanFree(gsv, s);
  }
  std::string bad = data;
  bad[2] = 100;  // line-start state beyond the state count
  std::ofstream(path, std::ios::binary) << bad;
  Scanner* s = nullptr;
  ASSERT_EQ(ScanNew(gsv, &s), 0);
  EXPECT_EQ(ScanLoad(gsv, s, path.c_str()), kMsgScanBadFile);
  EXPECT_EQ(ScanLoad(gsv, s, (path.string() + ".none").c_str()), kMsgScanFileOpen);
  ScanFree(gsv, s);
  ScanFree(gsv, loaded);
  fs::remove(path);
  Scanner* empty = nullptr;
  ASSERT_EQ(ScanNew(gsv, &empty), 0);
  EXPECT_EQ(ScanSave(gsv, empty, path.c_str()), kMsgScanNotCompiled);
  EXPECT_EQ(ScanRewind(gsv, empty), kMsgScanNotCompiled);
  ScanFree(gsv, empty);
}

TEST_F(ScannerTest, BuiltinTokenizer) {
  ASSERT_EQ(ScanLoad(gsv, sc, "-"), 0);
  // A sentence end takes the blanks after it: of the three spaces behind the dot, two belong to
  // the token and one is the separator Scan adds.
  EXPECT_EQ(Scan("Hello, world.  Bye"), "303:Hello 304:, 306:  303:world 302:.   303:Bye");
  // A line end takes the next line's leading blanks, and a blank line between two newlines makes a
  // paragraph end, which leaves the tab to a token of its own.
  EXPECT_EQ(Scan("e.g. 3.5x\n  next\n \n\tpara"),
            "303:e.g 302:.  303:3.5x 305:|   303:next 301:| | 306:\t 303:para");
}

}  // namespace
