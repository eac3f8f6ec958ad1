/*
 * Checks the engine's token readers through the calls they share: reset places a reader, next
 * yields one value at a time until a negative one, destroy gives it up. Document and style readers
 * take their input from a table: a test writes rows, wraps the table in a list, and names list and
 * row in a DocReaderArg for reset, which has to come before the first next. Text streams can be
 * read as soon as they are made. The first test goes the whole way instead, from a bulk file
 * through a document table to a word index. Hooks installed on the way are shared state, which the
 * fixture clears after each test.
 */
#include "fulltext/provider/doc_reader.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fulltext/collection/bulk.h"
#include "fulltext/collection/testing/idx_docs.h"
#include "fulltext/provider/dlst_kinds.h"
#include "fulltext/provider/gateway_client.h"
#include "fulltext/query/wex.h"
#include "fulltext/runtime/fio_stream.h"
#include "fulltext/storage/char_filter.h"
#include "fulltext/storage/generic_sdb.h"

namespace {

class DocReaderTest : public IdxTask {
 protected:
  void SetUp() override {
    IdxTask::SetUp();
    ASSERT_EQ(StyleDefaults(gsv), 0);
    DocReaderInstall(nullptr);
  }
  // The three hook calls take no task, so what they set is not tied to this test's gsv; clearing
  // it keeps one test's hooks from reaching the next. This runs even when an ASSERT has left the
  // test body early.
  void TearDown() override {
    WexSetStyleHooks(nullptr);
    GatewayStreamInstall(nullptr);
    ZoneSpecInstall(nullptr);
    IdxTask::TearDown();
  }
  // Reads from where the reader stands and does not rewind it, so a second call needs a reset
  // first. It suits character streams only: the cast would cut a token code above 255 down to a
  // char.
  std::string Read(TokenReader* r) {
    std::string out;
    for (int c; (c = r->next(gsv, r)) >= 0;) out += static_cast<char>(c);
    return out;
  }
};

// Bulk file -> document table -> word index, the documents read from their
// files through the file-system gateway.
TEST_F(DocReaderTest, BulkFileBuildsThroughTheFileSystemGateway) {
  WriteFile("a.txt", "Rivers flow. Rivers bend\n\nand end.");
  WriteFile("b.txt", "Mountains stand");
  WriteFile("in.blk", "SrkQgwKey: " + Path("a.txt") + "\n<<EOD>>\nSrkQgwKey: " + Path("b.txt") +
                          "\nnotafield: x\n<<EOD>>\nSrkQgwKey: " + Path("missing.txt") + "\n");
  SdbTable *docs = nullptr, *words = nullptr;
  MakePartition("p", 0, &docs, &words);
  InStream* in = nullptr;
  ASSERT_EQ(InStreamOpen(gsv, &in, Path("in.blk").c_str(), 0, 0, kInStreamNoLimit), 0);
  BulkReadState* state = BulkStateNew(gsv, Path("in.blk").c_str());
  for (int r = 0;; r++) {
    const int rc = BulkRecordRead(gsv, state, in);
    // No entries means that nothing was read. The return code is tested only after the apply, so a
    // record that arrives together with a nonzero code, as the last one may, is still stored.
    if (state->entries == nullptr) break;
    state->document = r;
    ASSERT_EQ(BulkRecordApply(gsv, docs, state), 0);
    if (rc != 0) break;
  }
  BulkStateClear(gsv, state, 1);
  InStreamFree(gsv, in);
  // The request takes a bare pointer into this string, so it is a named variable that outlives
  // WexRun and WexFree.
  const std::string style = Path("style/style.did");
  WexRequest rq{};
  rq.docs = docs;
  rq.words = words;
  rq.words_style = style.c_str();
  ASSERT_EQ(WexRun(gsv, &rq), 0);
  ASSERT_EQ(WexFree(gsv, &rq), 0);
  auto lists = Dump(words);
  // Positions count from 1, and more than words take one: Rivers is 1 and flow 2, yet the second
  // Rivers is 4, so the full stop holds 3. In the same way the blank line puts "and" at 7 and
  // "end" at 8.
  EXPECT_EQ(lists["Rivers"], "0:1 0:4");
  EXPECT_EQ(lists["end"], "0:8");
  EXPECT_EQ(lists["stand"], "1:2");
  // In the second document "stand" has position 2 and the count is 3, one past the last position.
  // The third row, whose file does not exist, gets 0 and a message, while the run as a whole still
  // returns 0.
  EXPECT_EQ(Ints(words, "NUMWORDS"), (std::vector<int32_t>{10, 3, 0}));
  EXPECT_TRUE(Posted(kMsgIdxDocOpen));
  EXPECT_TRUE(Posted(kMsgBulkUnknown));
}

TEST_F(DocReaderTest, FormatAndStyleChooseTheZoneSpecification) {
  struct Parsed {
    std::vector<std::string> paths;
  } parsed;
  // The hooks are plain function pointers, so their lambdas cannot capture; they reach the local
  // record through this static pointer. The same pointer serves as the configuration, which is why
  // the free hook has nothing to do.
  static Parsed* current = nullptr;
  current = &parsed;
  const ZoneSpecHooks hooks{[](Gsv*, const char* path, void** config) {
                              current->paths.push_back(path);
                              *config = current;
                              return 0;
                            },
                            [](Gsv*, void*) {},
                            [](Gsv*, void*, const char** filter) {
                              *filter = "auto";
                              return 2;
                            }};
  ZoneSpecInstall(&hooks);
  std::filesystem::create_directories(Path("styles"));
  WriteFile("styles/letter.dft", "zones\n");
  WriteFile("styles/letter.sty", "style\n");
  WriteFile("memo.sty", "style\n");
  const std::string desc =
      "$control: 1\ndescriptor:\n{\n data-table: rec\n {\n  varwidth: DOCFORMAT fmt\n  varwidth: _STYLE sty\n"
      "  varwidth: DOC doc\n }\n}\n$$\n";
  WriteFile("fmt.dsc", desc);
  SdbTable* t = nullptr;
  ASSERT_EQ(SdbCreate(gsv, &t, Path("f.ddd").c_str(), 0, kSdbUpdate, Path("fmt.dsc").c_str()), 0);
  open_tables.push_back(t);
  const int fmt = SdbFieldFind(gsv, t, "DOCFORMAT"), sty = SdbFieldFind(gsv, t, "_STYLE");
  const int doc = SdbFieldFind(gsv, t, "DOC");
  for (int32_t r = 0; r < 3; r++) {
    ASSERT_EQ(SdbFieldWriteStr(gsv, t, fmt, r, ""), 0);
    ASSERT_EQ(SdbFieldWriteStr(gsv, t, sty, r,
                               r < 2 ? Path("styles/letter.sty").c_str() : Path("memo.sty").c_str()),
              0);
    ASSERT_EQ(SdbFieldWriteStr(gsv, t, doc, r, ("text " + std::to_string(r)).c_str()), 0);
  }
  Dlst* list = GenericListNew(gsv, t, 3, nullptr);
  ASSERT_NE(list, nullptr);
  TokenReader* style = nullptr;
  ASSERT_EQ(StyleGet(gsv, &style), 0);
  EXPECT_EQ(style->kind, kReaderStyle);
  DocReaderArg arg{list, 0, nullptr, 0, nullptr};
  ASSERT_EQ(style->reset(gsv, style, &arg), 0);
  EXPECT_EQ(Read(style), "text 0");
  arg.row = 1;
  ASSERT_EQ(style->reset(gsv, style, &arg), 0);
  EXPECT_EQ(Read(style), "text 1");
  // The same style twice: rewound, not reloaded; the specification once.
  EXPECT_EQ(StyleLoads(style), 1);
  ASSERT_EQ(parsed.paths.size(), 1u);
  // The path is the style's own with .sty turned into .dft. Rows 0 and 1 name the same style, so
  // one parse serves both.
  EXPECT_EQ(parsed.paths[0], Path("styles/letter.dft"));
  arg.row = 2;
  ASSERT_EQ(style->reset(gsv, style, &arg), 0);
  // Row 2 names another style, so the count goes from 1 to 2.
  EXPECT_EQ(StyleLoads(style), 2);
  style->destroy(gsv, style);

  TokenReader* reader = nullptr;
  ASSERT_EQ(DocReaderNew(gsv, &reader), 0);
  const char* filter = nullptr;
  // Before any reset the reader has no configuration and answers 1 with "DOC"; after the reset on
  // row 0 the answer comes from the kind hook.
  EXPECT_EQ(DocReaderKind(gsv, reader, &filter), 1);
  EXPECT_STREQ(filter, "DOC");
  arg.row = 0;
  ASSERT_EQ(reader->reset(gsv, reader, &arg), 0);
  EXPECT_EQ(DocReaderKind(gsv, reader, &filter), 2);
  EXPECT_STREQ(filter, "auto");
  reader->destroy(gsv, reader);
  DlstFree(gsv, list);
}

TEST_F(DocReaderTest, NinthFilterReaderIsNotCached) {
  std::vector<TokenReader*> readers;
  // Nothing is released inside this loop, so nine readers are held at once and the last finds all
  // eight slots taken.
  for (int i = 0; i < kFilterCacheSlots + 1; i++) {
    TokenReader* r = nullptr;
    ASSERT_EQ(FilterReaderGet(gsv, &r, "nop"), 0);
    readers.push_back(r);
  }
  const std::set<TokenReader*> first(readers.begin(), readers.end() - 1);
  for (TokenReader* r : readers) FilterReaderRelease(gsv, r);
  // The eight cached readers come back; the ninth was freed.
  std::set<TokenReader*> again;
  for (int i = 0; i < kFilterCacheSlots; i++) {
    TokenReader* r = nullptr;
    ASSERT_EQ(FilterReaderGet(gsv, &r, "nop"), 0);
    again.insert(r);
  }
  // Sets make the order of return irrelevant, and a reader handed out twice would leave fewer than
  // eight members and fail here.
  EXPECT_EQ(again, first);
  for (TokenReader* r : again) FilterReaderRelease(gsv, r);
  TokenReader* bad = nullptr;
  // All slots are free again by now, so this failure comes from the name and not from a full
  // cache.
  EXPECT_EQ(FilterReaderGet(gsv, &bad, "no-such-filter-library"), -2);
  EXPECT_TRUE(Posted(kMsgFilterNoReader));
}

TEST_F(DocReaderTest, TextStreamsAndTokenLists) {
  struct Case {
    int32_t mode;
    const char* text;
    // The mode doubles as a length: 3 cuts "given" to "giv", while the negative modes take the
    // text up to its end.
    std::string want;
  } cases[] = {{-1, "measured", "measured"}, {3, "given", "giv"}, {-3, "copied", "copied"}};
  for (const Case& c : cases) {
    TokenReader* r = nullptr;
    ASSERT_EQ(InStreamNewText(gsv, &r, c.text, c.mode), 0);
    EXPECT_EQ(Read(r), c.want);
    r->destroy(gsv, r);
  }
  char scrambled[16];
  TextScramble("secret", scrambled);
  TokenReader* r = nullptr;
  ASSERT_EQ(InStreamNewText(gsv, &r, scrambled, -2), 0);
  EXPECT_EQ(Read(r), "secret");
  r->destroy(gsv, r);
  const char* word = "w";
  const ListToken tokens[] = {{303, word}, {302, nullptr}, {'x', nullptr}};
  ASSERT_EQ(TokenListReaderNew(gsv, &r), 0);
  ASSERT_EQ(StyleCallbackInit(r, tokens, 3), 0);
  EXPECT_EQ(r->next(gsv, r), 303);
  // Compares addresses, not text: the list reader hands out the caller's own data pointer.
  EXPECT_EQ(r->data, word);
  EXPECT_EQ(r->next(gsv, r), 302);
  EXPECT_EQ(r->next(gsv, r), 'x');
  EXPECT_EQ(r->next(gsv, r), -1);
  // Replay starts again from the first token, and this kind of reader needs no argument to reset.
  ASSERT_EQ(r->reset(gsv, r, nullptr), 0);
  EXPECT_EQ(r->next(gsv, r), 303);
  r->destroy(gsv, r);
}

TEST_F(DocReaderTest, StyleCallbackReplacesTheBuiltInStyle) {
  static TokenReader* made = nullptr;
  StyleSetCallback(
      gsv,
      [](Gsv* g, void*, TokenReader** out) {
        // On success the comma expression notes the new reader in the static and yields 0; the
        // test can then tell that StyleGet passes on this very object.
        return TokenListReaderNew(g, out) == 0 ? (made = *out, 0) : -2;
      },
      nullptr);
  TokenReader* r = nullptr;
  ASSERT_EQ(StyleGet(gsv, &r), 0);
  EXPECT_EQ(r, made);
  r->destroy(gsv, r);
  StyleSetCallback(
      gsv, [](Gsv*, void*, TokenReader**) { return 1; }, nullptr);
  // A nonzero answer from the callback becomes -2; StyleGet does not fall back to the built-in
  // style.
  EXPECT_EQ(StyleGet(gsv, &r), -2);
  StyleSetCallback(gsv, nullptr, nullptr);
}

}  // namespace

namespace {

// A ".dft" specification beside the style puts the document together from
// its fields, with zones around them.
TEST_F(DocReaderTest, DftSpecificationMakesTheZoneStream) {
  std::filesystem::create_directories(Path("styles"));
  WriteFile("styles/page.dft",
            "$control: 1\ndft:\n{\n field: Title\n  /zone = title\n constant: :\n field: DOC\n  /zone = "
            "body\n}\n$$\n");
  WriteFile("styles/page.sty", "style\n");
  WriteFile(
      "page.dsc",
      "$control: 1\ndescriptor:\n{\n data-table: rec\n {\n  varwidth: _STYLE sty\n  varwidth: Title ttl\n"
      "  varwidth: DOC doc\n }\n}\n$$\n");
  SdbTable* t = nullptr;
  ASSERT_EQ(SdbCreate(gsv, &t, Path("p.ddd").c_str(), 0, kSdbUpdate, Path("page.dsc").c_str()), 0);
  open_tables.push_back(t);
  ASSERT_EQ(SdbFieldWriteStr(gsv, t, SdbFieldFind(gsv, t, "_STYLE"), 0, Path("styles/page.sty").c_str()), 0);
  ASSERT_EQ(SdbFieldWriteStr(gsv, t, SdbFieldFind(gsv, t, "Title"), 0, "Hello"), 0);
  ASSERT_EQ(SdbFieldWriteStr(gsv, t, SdbFieldFind(gsv, t, "DOC"), 0, "body\ftext"), 0);
  Dlst* list = GenericListNew(gsv, t, 1, nullptr);
  ASSERT_NE(list, nullptr);
  TokenReader* reader = nullptr;
  ASSERT_EQ(DocReaderNew(gsv, &reader), 0);
  DocReaderArg arg{list, 0, nullptr, 0, nullptr};
  ASSERT_EQ(reader->reset(gsv, reader, &arg), 0);
  const char* filter = nullptr;
  // Kind 4 shows that the specification was found through _STYLE alone, as this table has no
  // DOCFORMAT field.
  EXPECT_EQ(DocReaderKind(gsv, reader, &filter), 4);
  std::vector<std::string> tokens;
  for (int c; (c = reader->next(gsv, reader)) >= 0;) {
    const auto* tok = static_cast<const CharToken*>(reader->data);
    ASSERT_GE(c, 256);
    // Code 341 marks a zone's edge, flag 0 opening it and any other value closing it, written as +
    // and -. The text is taken by its length, without relying on a terminator.
    tokens.push_back(std::to_string(c) + (c == 341 ? (tok->flag == 0 ? "+" : "-") : " ") +
                     std::string(tok->text, static_cast<size_t>(tok->length)));
  }
  // Tokens follow the order of the specification: Title inside its zone, the constant with no zone
  // around it, then DOC inside body. The form feed in the stored text comes out as a space.
  EXPECT_EQ(tokens, (std::vector<std::string>{"341+title", "258 Hello", "341-title", "258 :", "341+body",
                                              "258 body text", "341-body"}));
  reader->destroy(gsv, reader);
  DlstFree(gsv, list);
}

}  // namespace
