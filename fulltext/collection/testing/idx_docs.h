// Test helper: a new partition made from the engine's default style files
// (document table "ddd", word index "did") in a temporary folder, and a
// document token stream that replays documents written as token lists.
#ifndef FULLTEXT_COLLECTION_TESTING_IDX_DOCS_H_
#define FULLTEXT_COLLECTION_TESTING_IDX_DOCS_H_

#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fulltext/collection/coll_open.h"
#include "fulltext/collection/fw_index.h"
#include "fulltext/collection/fw_words.h"
#include "fulltext/collection/idx_build.h"
#include "fulltext/runtime/fio_test_util.h"
#include "fulltext/storage/fw_idx.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"

// One token: a code and its record.
struct Tok {
  int code;
  std::string text;
  uint16_t flags = 0;    // zone marks: 1 end, 2 marker
  int32_t location = 0;  // 308
  int32_t qualify = 0;
  uint8_t same = 0;
};

// Documents written as text: words, "." a sentence end, "|" a paragraph end,
// "<name" and ">name" zone start and end, "!" a cut-short document.
inline std::vector<Tok> Words(const std::string& text) {
  std::vector<Tok> out;
  std::istringstream in(text);
  std::string w;
  while (in >> w) {
    if (w == ".")
      out.push_back({kIdxTokSentence, ""});
    else if (w == "|")
      out.push_back({kIdxTokParagraph, ""});
    else if (w == "!")
      out.push_back({kIdxTokCutShort, ""});
    else if (w[0] == '<')
      out.push_back({kIdxTokZone, w.substr(1), 0});
    else if (w[0] == '>')
      out.push_back({kIdxTokZone, w.substr(1), 1});
    else
      out.push_back({kIdxTokWord, w});
  }
  return out;
}

// Replays docs[row]; a row listed in `unreadable` fails to open.
struct ListStream {
  IdxTokenStream head{Open, Next, nullptr};
  std::vector<std::vector<Tok>> docs;
  std::vector<int32_t> unreadable;
  const std::vector<Tok>* doc = nullptr;
  size_t at = 0;
  IdxToken token{};
  int opens = 0;

  static int Open(Gsv*, IdxTokenStream* s, IdxDocContext* ctx) {
    auto* self = reinterpret_cast<ListStream*>(s);
    self->opens++;
    for (int32_t r : self->unreadable) {
      if (r == ctx->row) return -2;
    }
    if (ctx->row < 0 || static_cast<size_t>(ctx->row) >= self->docs.size()) return -2;
    self->doc = &self->docs[static_cast<size_t>(ctx->row)];
    self->at = 0;
    return 0;
  }
  static int Next(Gsv*, IdxTokenStream* s) {
    auto* self = reinterpret_cast<ListStream*>(s);
    if (self->at >= self->doc->size()) return kIdxTokEnd;
    const Tok& t = (*self->doc)[self->at++];
    self->token = IdxToken{};
    self->token.text = t.text.c_str();
    self->token.zone_flags = t.flags;
    self->token.location = t.location;
    self->token.qualify = t.qualify;
    self->token.same_position = t.same;
    s->current = &self->token;
    return t.code;
  }
};

// Every word (or zone, with "FWZONE") of a word index with its occurrences
// as "doc:pos ..." ("doc:first-last" for zones).
inline std::map<std::string, std::string> IdxDump(Gsv* gsv, SdbTable* words,
                                                  const char* text_field = "FWWORD") {
  std::map<std::string, std::string> out;
  FwIndex idx{};
  EXPECT_EQ(FwIndexOpen(gsv, &idx, words, nullptr, 0), 0);
  const bool zone = std::string(text_field) == "FWZONE";
  const int field = SdbFieldFind(gsv, words, text_field);
  if (field < 0) return out;
  const int32_t rows = SdbNumRecords(gsv, words, field);
  for (int32_t r = 0; r < rows; r++) {
    char text[256];
    EXPECT_EQ(FwWordRead(gsv, words, field, r, text, sizeof text), 0);
    FwCursor cur{};
    cur.row = r;
    cur.zone = zone ? 1 : 0;
    const FwFormat* f = FwCursorFormat(&idx, &cur);
    std::string occ;
    if (f->load(gsv, &idx, &cur, 0) == 0) {
      while (f->next(gsv, &idx, &cur) == 0) {
        occ += (occ.empty() ? "" : " ") + std::to_string(cur.doc) + ":" + std::to_string(cur.position);
        if (zone) occ += "-" + std::to_string(cur.last);
      }
    }
    FwBufFree(gsv, &cur);
    out[text] = occ;
  }
  return out;
}

class IdxTask : public FioTask {
 protected:
  void SetUp() override {
    FioTask::SetUp();
    SdbInstall();
    std::filesystem::create_directories(Path("style"));
    ASSERT_EQ(CollDefaultStyleWrite(gsv, Path("style").c_str()), 0);
  }
  void TearDown() override {
    for (SdbTable* t : open_tables) SdbClose(gsv, t);
    FioTask::TearDown();
  }
  // A document table of n rows (keys "k<row>") and an empty word index.
  void MakePartition(const std::string& name, int32_t n, SdbTable** docs, SdbTable** words) {
    ASSERT_EQ(
        SdbCreate(gsv, docs, Path(name + ".ddd").c_str(), 0, kSdbUpdate, Path("style/style.ddd").c_str()), 0);
    ASSERT_EQ(
        SdbCreate(gsv, words, Path(name + ".did").c_str(), 0, kSdbUpdate, Path("style/style.did").c_str()),
        0);
    const int key = SdbFieldFind(gsv, *docs, "SrkQgwKey");
    for (int32_t r = 0; r < n; r++) {
      ASSERT_EQ(SdbFieldWriteStr(gsv, *docs, key, r, ("k" + std::to_string(r)).c_str()), 0);
    }
    ASSERT_EQ(SdbFieldWriteInt(gsv, *docs, SdbFieldFind(gsv, *docs, "_DDDSTAMP"), 0, 0x12345678), 0);
    open_tables.push_back(*docs);
    open_tables.push_back(*words);
  }
  // Every word of a table with its occurrences as "doc:pos ...".
  std::map<std::string, std::string> Dump(SdbTable* words, const char* text_field = "FWWORD") {
    return IdxDump(gsv, words, text_field);
  }
  std::vector<std::string> WordOrder(SdbTable* words) {
    std::vector<std::string> out;
    const int field = SdbFieldFind(gsv, words, "FWWORD");
    for (int32_t r = 0; r < SdbNumRecords(gsv, words, field); r++) {
      char text[256];
      FwWordRead(gsv, words, field, r, text, sizeof text);
      out.push_back(text);
    }
    return out;
  }
  std::vector<int32_t> Ints(SdbTable* t, const char* name) {
    std::vector<int32_t> out;
    const int field = SdbFieldFind(gsv, t, name);
    for (int32_t r = 0; field >= 0 && r < SdbNumRecords(gsv, t, field); r++) {
      int32_t v = 0;
      SdbFieldReadInt(gsv, t, field, r, &v);
      out.push_back(v);
    }
    return out;
  }
  // Indexes documents [from, to) of `stream` into `words` as one chunk (the
  // table's document count is the documents covered): the first document
  // not indexed, or -2.
  int32_t BuildChunk(ListStream* stream, SdbTable* docs, SdbTable* words, uint16_t from, uint16_t to,
                     int32_t capacity = 100000, uint32_t flags = kIdxDefaultFlags) {
    std::vector<FwOccRecord> records(static_cast<size_t>(capacity) + 1);
    FwBuild b{};
    b.flags = flags;
    b.records = records.data();
    b.capacity = capacity;
    b.stream = &stream->head;
    uint16_t first = from;
    int rc = IdxBuildFields(gsv, &b, words);
    if (rc == 0) rc = IdxChunkBegin(gsv, &b);
    if (rc == 0) rc = IdxDocumentsIndex(gsv, &b, docs, words, &first, to);
    if (rc == 0) rc = IdxRunWrite(gsv, &b, docs, words, first - from, 0);
    IdxBuildRelease(gsv, &b);
    return rc == 0 ? first : -2;
  }
  std::vector<SdbTable*> open_tables;
};

#endif  // FULLTEXT_COLLECTION_TESTING_IDX_DOCS_H_
