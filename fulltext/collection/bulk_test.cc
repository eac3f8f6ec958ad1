/*
 * Checks the bulk reader, the record writer and the delete batches against real files and a small
 * document table. Each test writes its input text to a file, opens a stream and a fresh state on
 * it, and then reads through the state, whose entry list is replaced by the next read. Records are
 * compared in file order although the list runs backwards. The writer test goes on to read the
 * stored columns back as text, and malformed input is recognised by the messages captured on the
 * way.
 */
#include "fulltext/collection/bulk.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <cstdio>
#include <cstring>

#include "fulltext/runtime/fio_stream.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/fio_test_util.h"
#include "fulltext/storage/sdb_field.h"

namespace {

// DOC is the dispatch field; DOC_FN and DOC_SZ are the auxiliaries that BulkFnField finds for it.
// There is no "shade" column, which lets the writer test meet an unknown name.
constexpr char kBulkDocs[] =
    "$control: 1\ndescriptor:\n{\n"
    " data-table: rec\n {\n"
    "  varwidth: SrkQgwKey key\n"
    "  varwidth: Title ttl\n"
    "  fixwidth: color 8 TEXT\n"
    "  fixwidth: _DOCID 4 UNSIGNED-INTEGER\n"
    "  dispatch: DOC\n"
    "  varwidth: DOC_FN dfn\n"
    "  fixwidth: DOC_SZ 4 SIGNED-INTEGER\n"
    " }\n"
    "}\n$$\n";

class BulkTest : public FioTask {
 protected:
  void SetUp() override {
    FioTask::SetUp();
    SdbInstall();
    WriteFile("bulk.dsc", kBulkDocs);
    ASSERT_EQ(SdbCreate(gsv, &docs, Path("p.ddd").c_str(), 0, kSdbUpdate, Path("bulk.dsc").c_str()), 0);
  }
  void TearDown() override {
    if (stream != nullptr) InStreamFree(gsv, stream);
    // Accepts null, so a test that never reached Open can end here too.
    BulkStateClear(gsv, state, 1);
    SdbClose(gsv, docs);
    FioTask::TearDown();
  }
  // Overwrites the stream and state pointers, so a test that opens a second file must release both
  // beforehand.
  void Open(const std::string& text) {
    WriteFile("in.blk", text);
    ASSERT_EQ(InStreamOpen(gsv, &stream, Path("in.blk").c_str(), 0, 0, kInStreamNoLimit), 0);
    state = BulkStateNew(gsv, Path("in.blk").c_str());
    ASSERT_NE(state, nullptr);
  }
  // Every record of the file as its (name, value) pairs in file order.
  std::vector<std::vector<std::pair<std::string, std::string>>> Records() {
    std::vector<std::vector<std::pair<std::string, std::string>>> out;
    for (;;) {
      const int r = BulkRecordRead(gsv, state, stream);
      EXPECT_NE(r, -2);
      std::vector<std::pair<std::string, std::string>> rec;
      // Inserting at the front turns the last-line-first list back into file order.
      for (BulkEntry* e = state->entries; e != nullptr; e = e->next)
        rec.insert(rec.begin(), {e->name, e->value});
      // An end marker closes a record even when it is empty; at the end of the input only a record
      // with entries counts, so a file ending in a marker gives no extra one.
      if (r == 0 || !rec.empty()) out.push_back(rec);
      if (r != 0) break;
    }
    return out;
  }
  std::string Text(const char* field, int32_t row) {
    char text[300] = {};
    SdbFieldToText(gsv, docs, SdbFieldFind(gsv, docs, field), row, text, sizeof text, 0);
    return text;
  }
  SdbTable* docs = nullptr;
  InStream* stream = nullptr;
  BulkReadState* state = nullptr;
};

using Rec = std::vector<std::pair<std::string, std::string>>;

TEST_F(BulkTest, ReaderCases) {
  const std::string name63(63, 'n'), name64(64, 'm');
  // "Body: " takes 6 characters and the x's 8,185, which fills the line limit of 8,191 exactly, so
  // "Tail: cut" comes back as a line of its own.
  const std::string long_line = "Body: " + std::string(8191 - 6, 'x') + "Tail: cut";
  struct Case {
    const char* name;
    std::string text;
    std::vector<Rec> want;
    bool malformed;
  } cases[] = {
      {"comments, blanks, last record without end",
       "# comment\n\nSrkQgwKey: a\n<<EOD>>\r\n\nSrkQgwKey: b\r\nTitle: x\n",
       {{{"SrkQgwKey", "a"}}, {{"SrkQgwKey", "b"}, {"Title", "x"}}},
       false},
      {"quotes and blanks",
       "Title:   'Annual report'  \nQ: '\nE: \"\"\n<<EOD>>\n",
       {{{"Title", "Annual report"}, {"Q", "'"}, {"E", ""}}},
       false},
      {"escapes", "V: a\\tb\\x41\\101\\q\n<<EOD>>\n", {{{"V", "a\tbAAq"}}}, false},
      {"no colon", "just some words\nTitle: t\n<<EOD>>\n", {{{"Title", "t"}}}, true},
      {"name of 63", name63 + ": v\n<<EOD>>\n", {{{name63, "v"}}}, false},
      {"name of 64", name64 + ": v\nTitle: t\n<<EOD>>\n", {{{"Title", "t"}}}, true},
      {"line cut at 8191",
       long_line + "\n<<EOD>>\n",
       {{{"Body", std::string(8191 - 6, 'x')}, {"Tail", "cut"}}},
       false},
      {"end marker any case", "A: 1\n<<eod>>\nB: 2\n<<EOD>>\n", {{{"A", "1"}}, {{"B", "2"}}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    msgs.clear();
    if (stream != nullptr) InStreamFree(gsv, stream), stream = nullptr;
    BulkStateClear(gsv, state, 1);
    state = nullptr;
    Open(c.text);
    EXPECT_EQ(Records(), c.want);
    EXPECT_EQ(Posted(kMsgBulkLine), c.malformed);
  }
}

TEST_F(BulkTest, ResumeOffsetContinuesAtTheNextRecord) {
  Open("A: 1\n<<EOD>>\nB: 2\n<<EOD>>\n");
  ASSERT_EQ(BulkRecordRead(gsv, state, stream), 0);
  EXPECT_EQ(state->resume, 13);
  InStreamFree(gsv, stream);
  ASSERT_EQ(InStreamOpen(gsv, &stream, Path("in.blk").c_str(), 0, state->resume, kInStreamNoLimit), 0);
  ASSERT_EQ(BulkRecordRead(gsv, state, stream), 0);
  ASSERT_NE(state->entries, nullptr);
  EXPECT_STREQ(state->entries->name, "B");
}

TEST_F(BulkTest, RecordsAreWrittenIntoTheDocumentTable) {
  Open(
      "SrkQgwKey: /data/one.txt\nTitle: first\ncolor: red\ncolor: blue\nshade: dark\n<<EOD>>\n"
      "SrkQgwKey: k2\nDOC_FN: c:\\\\docs\\\\a.txt\nshade: light\n<<EOD>>\n");
  for (int32_t row = 0; row < 2; row++) {
    ASSERT_EQ(BulkRecordRead(gsv, state, stream), 0);
    // Still 1 for the second record, because each read resets the count.
    EXPECT_EQ(state->key_count, 1);
    state->document = row;
    ASSERT_EQ(BulkRecordApply(gsv, docs, state), 0);
  }
  EXPECT_EQ(Text("Title", 0), "first");
  // The list holds blue before red, so red is written last and stays.
  EXPECT_EQ(Text("color", 0), "red");
  // The key's path is the first document's content file.
  EXPECT_EQ(Text("DOC_FN", 0), "/data/one.txt");
  // The C++ literal and the bulk escapes each halve the backslashes, leaving c:\docs\a.txt, which
  // the writer stores with forward slashes.
  EXPECT_EQ(Text("DOC_FN", 1), "c:/docs/a.txt");
  EXPECT_EQ(Text("DOC_SZ", 1), "-1");
  int unknown = 0;
  for (const CapturedMsg& m : msgs) unknown += m.number == kMsgBulkUnknown;
  // Both records name "shade", but the state remembers it after the first.
  EXPECT_EQ(unknown, 1);
  // A content path too long for a file name is reported, not stored.
  msgs.clear();
  state->document = 2;
  const std::string long_path(300, 'p');
  BulkStateClear(gsv, state, 0);
  for (const char* name : {"DOC_FN", "SrkQgwKey"}) {
    // Built by hand in place of a file. The entries must come from the task heap, since clearing
    // the state frees them there.
    auto* e = static_cast<BulkEntry*>(HEAP_alloc(gsv, gsv->heap, sizeof(BulkEntry) + long_path.size(), 54));
    std::snprintf(e->name, sizeof e->name, "%s", name);
    std::memcpy(e->value, long_path.c_str(), long_path.size() + 1);
    e->next = state->entries;
    state->entries = e;
  }
  ASSERT_EQ(BulkRecordApply(gsv, docs, state), 0);
  EXPECT_TRUE(Posted(kMsgBulkLine));
  // The DOC_FN entry keeps the key from being used as the content path, and its own 300 characters
  // are refused, so nothing is stored.
  EXPECT_EQ(Text("DOC_FN", 2), "");
}

TEST_F(BulkTest, DeleteBatches) {
  Open("_SrkDocId: 1\nTitle: skip\n<<EOD>>\n_SrkDocId: 2\n<<EOD>>\n_SrkDocId: 3\n");
  ASSERT_EQ(BulkDeleteRead(gsv, state, stream, 2), 0);
  int n = 0;
  for (BulkEntry* e = state->entries; e != nullptr; e = e->next) n++;
  EXPECT_EQ(n, 2);
  // Resumes at the end marker left unread after id 2, collects id 3 and meets the end of the
  // input; the partial batch stays in the state.
  EXPECT_EQ(BulkDeleteRead(gsv, state, stream, 2), -1);
  ASSERT_NE(state->entries, nullptr);
  EXPECT_STREQ(state->entries->value, "3");
  InStreamFree(gsv, stream);
  stream = nullptr;
  BulkStateClear(gsv, state, 1);
  Open("_SrkDocId: 1\nSrkQgwKey: k\n");
  // The id sets the kind of the batch, so the key on the next line fails it well before the limit
  // of 10.
  EXPECT_EQ(BulkDeleteRead(gsv, state, stream, 10), -2);
  EXPECT_TRUE(Posted(kMsgBulkLine));
}

}  // namespace
