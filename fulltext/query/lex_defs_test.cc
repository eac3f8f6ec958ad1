/*
 * Tests loading a lexer from real files and releasing the records that hold it. Each test gets its
 * own temporary directory and an empty reader, writes "test.lex" or "test.lxt" there, loads by the
 * shared base name, and judges the result by the return code, the posted messages and the tokens
 * the scanner yields. File times are set by hand where the choice between table and definition
 * matters. TearDown passes the reader through CtlFree, so what a test leaves in it is released on
 * that path as well.
 */
#include "fulltext/query/lex_defs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/test_task.h"

namespace {

namespace fs = std::filesystem;

// Feeds a string to ScanNextToken byte by byte through its read callback.
struct TextReader {
  std::string text;
  size_t pos = 0;
  static int Read(void* a) {
    auto* r = static_cast<TextReader*>(a);
    // The cast keeps bytes from 0x80 up positive, so that only the end of the text reads as -1.
    return r->pos < r->text.size() ? static_cast<uint8_t>(r->text[r->pos++]) : -1;
  }
};

// Has a rule for each of the four required kinds, plus the numeric kind 400. C++ halves the
// backslashes, so the EOS pattern stands in the file with two of them before the dot.
constexpr const char* kGoodLex =
    "$control: 1\n"
    "lex:\n"
    "{\n"
    "  define: letter \"[a-z]\"\n"
    "  token: WORD \"{letter}+\"\n"
    "  token: EOS \"\\\\.\"\n"
    "  token: EOP \"\\\\n\\\\n\"\n"
    "  token: WHITE \"[ \\\\n]\"\n"
    "  token: 400 \"[0-9]+\"\n"
    "}\n";

class LexDefsTest : public TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    // Process id and test name keep parallel runs and neighbouring tests out of each other's
    // files.
    dir = fs::temp_directory_path() / ("lexdefs_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    MSG_levelmask(gsv, kMsgFlagError | kMsgFlagWarn | kMsgFlagInfo, 0);  // the load's progress too
    reader = static_cast<CtlListSet*>(HEAP_alloc(gsv, gsv->heap, sizeof(CtlListSet), 0x3E));
    *reader = CtlListSet{};
  }
  void TearDown() override {
    if (reader != nullptr) {
      // Comes before the base TearDown because CtlFree still needs gsv and its heap. A test may
      // set `reader` to null to skip it.
      EXPECT_EQ(CtlFree(gsv, reader), 0);
    }
    fs::remove_all(dir);
    TaskTest::TearDown();
  }
  std::string Write(const std::string& file, const std::string& text) {
    std::ofstream(dir / file, std::ios::binary) << text;
    return (dir / file).string();
  }
  std::string Name() const { return (dir / "test").string(); }
  // "token:text" pieces of the reader's scanner over a text.
  std::string Scan(const std::string& text) {
    // Needs a loaded scanner: after a load that found no files this pointer is null.
    Scanner* s = reader->work->scanner;
    // The same scanner is used for several texts, so each scan starts by rewinding it.
    ScanRewind(gsv, s);
    TextReader r{text};
    std::string out;
    // The bound ends the test even if a faulty rule set kept returning tokens without using up
    // input.
    for (int guard = 0; guard < 100; guard++) {
      const char* t = nullptr;
      const int tok = ScanNextToken(gsv, s, &t, TextReader::Read, &r);
      if (tok < 0) break;
      if (!out.empty()) out += " ";
      // A token that starts with a newline is shown as "|", which keeps the expected strings on
      // one line.
      out += std::to_string(tok) + ":" + (t[0] == '\n' ? std::string("|") : std::string(t));
    }
    return out;
  }
  fs::path dir;
  CtlListSet* reader = nullptr;
};

TEST_F(LexDefsTest, DefinitionCompilesAndWritesItsTable) {
  Write("test.lex", kGoodLex);
  ASSERT_EQ(LexDefLoad(gsv, reader, Name().c_str()), 0);
  ASSERT_NE(reader->work, nullptr);
  ASSERT_NE(reader->work->scanner, nullptr);
  // WORD is 303, WHITE 306 and EOS 302. The two spaces after "306:" are the token's own blank and
  // the separator between pieces.
  EXPECT_EQ(Scan("ab 12."), "303:ab 306:  400:12 302:.");
  ASSERT_NE(reader->work->defines, nullptr);
  EXPECT_STREQ(reader->work->defines->name, "letter");
  EXPECT_STREQ(reader->work->defines->value, "[a-z]");
  EXPECT_TRUE(Posted(kMsgLexNoTable));
  EXPECT_TRUE(Posted(kMsgLexReading));
  EXPECT_TRUE(Posted(kMsgLexSaving));
  EXPECT_TRUE(fs::exists(dir / "test.lxt"));
  // The aside file must be gone, since a successful save renames it to the table.
  EXPECT_FALSE(fs::exists(dir / "test.lxt.new"));
}

TEST_F(LexDefsTest, NewerTableIsUsedOlderOneIsRebuilt) {
  const std::string lex = Write("test.lex", kGoodLex);
  ASSERT_EQ(LexDefLoad(gsv, reader, Name().c_str()), 0);
  // Make the definition unreadable but older: the table alone serves.
  Write("test.lex", "garbage {{{");
  // Both times are set relative to the table's own stamp, so the outcome does not hang on clock or
  // file system resolution.
  const auto now = fs::last_write_time(dir / "test.lxt");
  fs::last_write_time(lex, now - std::chrono::hours(1));
  msgs.clear();
  ASSERT_EQ(LexDefLoad(gsv, reader, Name().c_str()), 0);
  // No reading message means the garbage in the definition was never opened.
  EXPECT_FALSE(Posted(kMsgLexReading));
  EXPECT_EQ(Scan("ab."), "303:ab 302:.");
  // The same definition made newer than the table is read, and fails.
  fs::last_write_time(lex, now + std::chrono::hours(1));
  msgs.clear();
  EXPECT_EQ(LexDefLoad(gsv, reader, Name().c_str()), -2);
  // Despite its name, this message is posted when a table exists but the definition is read
  // instead.
  EXPECT_TRUE(Posted(kMsgLexUseTable));
  EXPECT_TRUE(Posted(kMsgLexRead));
  // The failed load kept the scanner the reader had.
  EXPECT_EQ(Scan("ab."), "303:ab 302:.");
}

TEST_F(LexDefsTest, BadDefinitions) {
  struct Case {
    const char* text;
    int message;
  } cases[] = {
      {"$control: 1\nlex:\n{\n token: EOS \"x\"\n token: EOP \"y\"\n token: WHITE \" \"\n}\n",
       kMsgLexKindMissing},
      {"$control: 1\nlex:\n{\n token: WORD \"a\"\n token: EOS \"x\"\n token: EOP \"y\"\n}\n",
       kMsgLexKindMissing},
      {"$control: 1\nlex:\n{\n token: NOUN \"a\"\n}\n", kMsgLexEntry},
      {"$control: 1\nlex:\n{\n token: WORD\n}\n", kMsgLexEntry},
      {"$control: 1\nlex:\n{\n token: WORD \"[a-\"\n}\n", kMsgLexEntry},
      {"$control: 1\nlex:\n{\n define: d \"[0-9]\"\n token: WORD \"{nothing}\"\n}\n", kMsgLexEntry},
      {"$control: 1\nother: 1\n", kMsgLexRead},
      {"lex: \"unclosed\n", kMsgLexRead},
      {"", kMsgLexRead},
  };
  for (const Case& c : cases) {
    // With no table present the definition is the only source, so the case text is sure to be
    // read.
    fs::remove(dir / "test.lxt");
    Write("test.lex", c.text);
    msgs.clear();
    EXPECT_EQ(LexDefLoad(gsv, reader, Name().c_str()), -2) << c.text;
    EXPECT_TRUE(Posted(c.message)) << c.text;
    // Saving comes after a successful compile, so a rejected definition must leave no table.
    EXPECT_FALSE(fs::exists(dir / "test.lxt")) << c.text;
    // Nothing of a failed load stays behind.
    EXPECT_EQ(reader->work->defines, nullptr) << c.text;
    // The state itself exists, since it is made before any file is read; only its contents must be
    // empty.
    EXPECT_EQ(reader->work->scanner, nullptr) << c.text;
  }
}

TEST_F(LexDefsTest, ForeignOrTruncatedTableFails) {
  Write("test.lex", kGoodLex);
  ASSERT_EQ(LexDefLoad(gsv, reader, Name().c_str()), 0);
  std::string saved;
  {
    std::ifstream in(dir / "test.lxt", std::ios::binary);
    saved.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Without the definition the table alone decides, whatever its time.
  fs::remove(dir / "test.lex");
  // One text is a real table cut in half, the other was never a table.
  for (const std::string& text : {saved.substr(0, saved.size() / 2), std::string("not a table at all")}) {
    Write("test.lxt", text);
    msgs.clear();
    EXPECT_EQ(LexDefLoad(gsv, reader, Name().c_str()), -2);
    EXPECT_FALSE(msgs.empty());
    EXPECT_EQ(Scan("ab."), "303:ab 302:.");  // the earlier scanner stays
  }
}

TEST_F(LexDefsTest, NoFilesGiveTheBuiltInTokenizer) {
  EXPECT_EQ(LexDefLoad(gsv, reader, Name().c_str()), 0);
  ASSERT_NE(reader->work, nullptr);
  // The null scanner is the sign for the built-in tokenizer, and the load still counts as a
  // success.
  EXPECT_EQ(reader->work->scanner, nullptr);
  EXPECT_EQ(LexDefLoad(gsv, nullptr, Name().c_str()), -2);
}

TEST_F(LexDefsTest, DefineAdd) {
  LexState* state = ThesWorkAlloc(gsv);
  ASSERT_NE(state, nullptr);
  std::string value = "[0-9]";
  ASSERT_EQ(LexDefineAdd(gsv, state, value.c_str(), "digit"), 0);
  ASSERT_EQ(LexDefineAdd(gsv, state, "[a-z]", "letter"), 0);
  value[1] = 'X';  // the texts are copies
  ASSERT_NE(state->defines, nullptr);
  // The entry added last comes first, so "digit" is found behind "letter".
  EXPECT_STREQ(state->defines->name, "letter");
  ASSERT_NE(state->defines->next, nullptr);
  // Still "[0-9]" although the caller's string now reads "[X-9]".
  EXPECT_STREQ(state->defines->next->value, "[0-9]");
  struct Case {
    LexState* state;
    const char* value;
    const char* name;
    int result;
  } cases[] = {
      {nullptr, "v", "n", kMsgLexNull},
      {state, nullptr, "n", kMsgLexNull},
      {state, "v", nullptr, kMsgLexNull},
  };
  for (const Case& c : cases) {
    msgs.clear();
    EXPECT_EQ(LexDefineAdd(gsv, c.state, c.value, c.name), c.result);
    // The return code doubles as the message number, so one field checks both.
    EXPECT_TRUE(Posted(c.result));
  }
  state->flags |= kLexStateClosed;
  // The closed flag stops additions only; CtlFree still releases the entries already there.
  EXPECT_EQ(LexDefineAdd(gsv, state, "v", "n"), kMsgLexClosed);
  EXPECT_TRUE(Posted(kMsgLexClosed));
  // The reader frees the state with its definitions.
  reader->work = state;
}

TEST_F(LexDefsTest, CtlFreeByFlags) {
  EXPECT_EQ(CtlFree(gsv, nullptr), kMsgLexNull);
  EXPECT_TRUE(Posted(kMsgLexNull));

  auto make_set = [&](uint8_t flags) {
    auto* set = static_cast<CtlListSet*>(HEAP_alloc(gsv, gsv->heap, sizeof(CtlListSet), 0x3E));
    *set = CtlListSet{};
    set->flags = flags;
    return set;
  };
  auto text = [&](const char* t) { return HEAP_strdup(gsv, gsv->heap, t, 0x3E); };

  // Named nodes and pairs, with a scanner state: all of it is freed.
  CtlListSet* lists = make_set(0);
  for (int i = 0; i < 3; i++) {
    auto* n = static_cast<NameListNode*>(HEAP_alloc(gsv, gsv->heap, sizeof(NameListNode), 0x3E));
    *n =
        NameListNode{static_cast<NameListNode*>(lists->first), text("name"), i == 1 ? nullptr : text("text")};
    // Nodes are pushed at the head. The middle one has a null text, so that freeing copes with a
    // node only partly filled.
    lists->first = n;
    auto* p = static_cast<PairListNode*>(HEAP_alloc(gsv, gsv->heap, sizeof(PairListNode), 0x3E));
    *p = PairListNode{static_cast<PairListNode*>(lists->second), text("a"), text("b")};
    lists->second = p;
  }
  lists->work = ThesWorkAlloc(gsv);
  ASSERT_EQ(LexDefineAdd(gsv, lists->work, "x", "y"), 0);
  EXPECT_EQ(CtlFree(gsv, lists), 0);

  // Buffer nodes.
  CtlListSet* buffers = make_set(kCtlSetBuffers);
  for (int i = 0; i < 2; i++) {
    auto* n = static_cast<BufferListNode*>(HEAP_alloc(gsv, gsv->heap, sizeof(BufferListNode), 0x3E));
    *n = BufferListNode{static_cast<BufferListNode*>(buffers->first), HEAP_alloc(gsv, gsv->heap, 100, 0x3E)};
    buffers->first = n;
  }
  EXPECT_EQ(CtlFree(gsv, buffers), 0);

  // A static set is left alone; a record-only set frees the record and not
  // the lists it points at.
  CtlListSet* fixed = make_set(kCtlSetStatic);
  EXPECT_EQ(CtlFree(gsv, fixed), 0);
  // `fixed` can be used again because the static flag made the previous call leave it in place.
  // With both flags set, record-only wins and the record goes.
  fixed->flags = kCtlSetStatic | kCtlSetRecordOnly;
  PairListNode* kept = static_cast<PairListNode*>(HEAP_alloc(gsv, gsv->heap, sizeof(PairListNode), 0x3E));
  *kept = PairListNode{nullptr, text("a"), text("b")};
  fixed->second = kept;
  EXPECT_EQ(CtlFree(gsv, fixed), 0);
  // Reading the pair after its set is gone shows that the list was not freed with it.
  EXPECT_STREQ(kept->second, "b");
  PairListFree(gsv, kept);
  NameListFree(gsv, nullptr);
  PairListFree(gsv, nullptr);
}

}  // namespace
