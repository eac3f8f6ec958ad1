/*
 * Builds small partitions from scripted token lists and reads the written tables back, checking
 * index build from the token stream to the finished rows. A test hands its documents to the
 * fixture's Chunk, which sets up the build record, indexes the documents into the occurrence
 * buffer and writes the word index. Word and zone lists are then compared as texts of
 * "document:position", and the document table is checked for dates and failure marks. The fixture
 * shares one build record and one pair of tables, so a test that builds twice swaps tables or ends
 * the chunk between runs.
 */
#include "fulltext/collection/idx_build.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fulltext/collection/coll_progress.h"
#include "fulltext/collection/fw_words.h"
#include "fulltext/collection/testing/idx_docs.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/scanner.h"
#include "fulltext/storage/fw_idx.h"
#include "fulltext/storage/gateway.h"

namespace {

// Holds what must outlive a single chunk: the build record, its occurrence buffer, the token
// stream and the two current tables. The build points into `records` and `stream`, so they are
// members and not locals of Chunk.
class IdxBuildTest : public IdxTask {
 protected:
  // IdxBuildRelease covers the buckets and auxiliary arrays but not the stop list, so the scanner
  // is freed separately. Both go before the base teardown because they work through `gsv`.
  void TearDown() override {
    if (build.stop != nullptr) ScanFree(gsv, build.stop);
    IdxBuildRelease(gsv, &build);
    IdxTask::TearDown();
  }
  // One chunk over every document: 0 or -2; *next is the first document not
  // indexed.
  int Chunk(const std::vector<std::vector<Tok>>& docs, int32_t capacity = 1000,
            uint32_t flags = kIdxDefaultFlags, uint16_t* next = nullptr, uint16_t from = 0) {
    stream.docs = docs;
    // A partition is made only when the test has set no document table. A test that wants its own
    // tables, or the marks of an earlier build, assigns `docs` and `words` first.
    if (this->docs == nullptr) MakePartition("p1", static_cast<int32_t>(docs.size()), &this->docs, &words);
    // One record more than the capacity, because record 0 is unused and means "no occurrence" in a
    // word node.
    records.assign(static_cast<size_t>(capacity) + 1, FwOccRecord{});
    // Set again for every chunk, since IdxBuildFields clears the flag of each field the word index
    // lacks.
    build.flags = flags;
    build.records = records.data();
    build.capacity = capacity;
    build.stream = &stream.head;
    build.auto_location = 0;
    if (IdxBuildFields(gsv, &build, words) != 0 || IdxChunkBegin(gsv, &build) != 0) return -2;
    uint16_t first = from;
    int rc = IdxDocumentsIndex(gsv, &build, this->docs, words, &first, static_cast<uint16_t>(docs.size()));
    if (next != nullptr) *next = first;
    // `first` has moved past the last document handled, so it serves as the document count of the
    // run. Limit 0 selects the default.
    if (rc == 0) rc = IdxRunWrite(gsv, &build, this->docs, words, first, 0);
    return rc;
  }
  FwBuild build{};
  std::vector<FwOccRecord> records;
  ListStream stream;
  SdbTable* docs = nullptr;
  SdbTable* words = nullptr;
};

TEST_F(IdxBuildTest, SmallCorpusGivesExactFields) {
  ASSERT_EQ(Chunk({Words("the Cat sat . on the mat"), Words("a cat | The end"), Words("zebra")}), 0);
  // Word order is the session's word compare: case-blind first, then case.
  EXPECT_EQ(WordOrder(words),
            (std::vector<std::string>{"a", "Cat", "cat", "end", "mat", "on", "sat", "The", "the", "zebra"}));
  auto lists = Dump(words);
  // Positions in document 0 run the 1, Cat 2, sat 3, then the sentence break takes 4, so on is 5,
  // the 6 and mat 7. That also gives the word count of 8 below.
  EXPECT_EQ(lists["the"], "0:1 0:6");
  EXPECT_EQ(lists["The"], "1:4");
  EXPECT_EQ(lists["cat"], "1:2");
  EXPECT_EQ(lists["mat"], "0:7");
  // Word counts: one past the last position, sentence and paragraph gaps included.
  EXPECT_EQ(Ints(words, "NUMWORDS"), (std::vector<int32_t>{8, 6, 2}));
  // CASEDEX: rows by folded word, bit 23 flipping at each new key.
  std::vector<int32_t> casedex = Ints(words, "CASEDEX");
  ASSERT_EQ(casedex.size(), 10u);
  // The low 23 bits are a row of the word table. The words are already sorted case-blind, so Cat
  // and cat keep rows 1 and 2.
  EXPECT_EQ(casedex[1] & 0x7FFFFF, 1);
  EXPECT_EQ(casedex[2] & 0x7FFFFF, 2);
  EXPECT_EQ(casedex[1] & kFwGroupBit, casedex[2] & kFwGroupBit);  // Cat, cat one group
  EXPECT_NE(casedex[0] & kFwGroupBit, casedex[1] & kFwGroupBit);
  EXPECT_EQ(Ints(words, "STEMDEX").size(), 10u);
  EXPECT_EQ(Ints(words, "SOUNDEX").size(), 10u);
  int32_t value = 0;
  EXPECT_EQ(FwIdxGetStamp(gsv, words, &value), 0);
  EXPECT_EQ(value, 3);
  EXPECT_EQ(FwIdxGetCount3(gsv, words, &value), 0);
  EXPECT_EQ(static_cast<uint32_t>(value), 0x12345678u);
  EXPECT_EQ(FwIdxGetCount5(gsv, words, &value), 0);
  EXPECT_NE(value, 0);
  // Indexed documents get their index date.
  for (int32_t d : Ints(docs, "_INDEX_DATE")) EXPECT_NE(d, 0);
}

// Each case is one document in a partition of its own. Zone marks take no position, words inside
// "NoIndex" are dropped but still counted (e stays at 5), and a zone left open is closed at the
// document's last word.
TEST_F(IdxBuildTest, TokenCases) {
  const std::string long250(250, 'q'), long251(251, 'r');
  struct Case {
    const char* name;
    std::vector<Tok> doc;
    std::map<std::string, std::string> want_words;
    std::map<std::string, std::string> want_zones;
    int message;  // posted, or 0
  } cases[] = {
      {"sentence gap", Words("one two . three"), {{"one", "0:1"}, {"two", "0:2"}, {"three", "0:4"}}, {}, 0},
      {"long words",
       {{kIdxTokWord, long250}, {kIdxTokWord, long251}},
       {{long250, "0:1"}},
       {},
       kMsgIdxWordLong},
      {"empty zone", Words("a <z >z b"), {{"a", "0:1"}, {"b", "0:2"}}, {}, 0},
      {"zone",
       Words("a <z b c >z d"),
       {{"a", "0:1"}, {"b", "0:2"}, {"c", "0:3"}, {"d", "0:4"}},
       {{"z", "0:2-3"}},
       0},
      {"end without start", Words("a >z b"), {{"a", "0:1"}, {"b", "0:2"}}, {}, kMsgIdxZoneEnd},
      {"nested NoIndex",
       Words("a <NoIndex b <NoIndex c >NoIndex d >NoIndex e"),
       {{"a", "0:1"}, {"e", "0:5"}},
       {{"NoIndex", "0:2-4 0:3-3"}},
       0},
      {"zone left open", Words("a <z b"), {{"a", "0:1"}, {"b", "0:2"}}, {{"z", "0:2-2"}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    msgs.clear();
    SdbTable *d = nullptr, *w = nullptr;
    // `&c - cases` is the case's index, which gives every partition its own name; it works only
    // while `c` is a reference into the array.
    MakePartition(std::string("c") + std::to_string(&c - cases), 1, &d, &w);
    docs = d;
    words = w;
    ASSERT_EQ(Chunk({c.doc}), 0);
    EXPECT_EQ(Dump(words), c.want_words);
    EXPECT_EQ(Dump(words, "FWZONE"), c.want_zones);
    if (c.message != 0) {
      EXPECT_TRUE(Posted(c.message));
    }
    // Drops this case's word nodes and records, so the next case starts from an empty chunk.
    IdxChunkEnd(gsv, &build);
  }
}

TEST_F(IdxBuildTest, FailedDocumentsAreMarkedAndSkippedLater) {
  stream.unreadable = {1, 3};
  uint16_t next = 0;
  ASSERT_EQ(Chunk({Words("alpha beta"), Words("gamma"), Words("delta ! epsilon"), Words("zeta")}, 1000,
                  kIdxDefaultFlags, &next),
            0);
  EXPECT_EQ(next, 4);  // a failed last document ends the chunk too
  EXPECT_TRUE(Posted(kMsgIdxDocOpen));
  EXPECT_TRUE(Posted(kMsgIdxCutShort));
  std::vector<int32_t> security = Ints(docs, "_SECURITY");
  ASSERT_GE(security.size(), 3u);
  // The top bit of "_SECURITY" marks a failed document, whether it could not be opened (1) or was
  // cut short (2).
  EXPECT_EQ(static_cast<uint32_t>(security[1]) >> 31, 1u);
  EXPECT_EQ(static_cast<uint32_t>(security[2]) >> 31, 1u);
  // alpha and beta end at position 2, hence 3. The cut document counts 0 although its first word
  // stays in the index.
  EXPECT_EQ(Ints(words, "NUMWORDS"), (std::vector<int32_t>{3, 0, 0, 0}));
  // Occurrences read before the cut stay.
  EXPECT_EQ(Dump(words)["delta"], "2:1");
  uint8_t* bits = nullptr;
  ASSERT_EQ(PartDeletedBits(gsv, docs, 4, &bits), 0);
  ASSERT_NE(bits, nullptr);
  // Bit n stands for document n, lowest bit first: documents 1, 2 and 3 give 2 + 4 + 8 = 0x0E.
  // Four documents need 4 / 8 + 1 = 1 byte.
  EXPECT_EQ(bits[0], 0x0E);
  HEAP_free(gsv, gsv->heap, bits);
  // A later build skips the failed documents without opening them.
  IdxChunkEnd(gsv, &build);
  msgs.clear();
  stream.opens = 0;
  // Every document could be opened now, so a skip can come only from the marks in the document
  // table.
  stream.unreadable.clear();
  SdbTable *d2 = nullptr, *w2 = nullptr;
  MakePartition("again", 0, &d2, &w2);
  // Only the word table is replaced; `docs` keeps the table with the marks. The argument below is
  // `stream.docs` itself, which Chunk assigns to itself without change.
  words = w2;
  ASSERT_EQ(Chunk(stream.docs), 0);
  EXPECT_EQ(stream.opens, 1);
  EXPECT_TRUE(Posted(kStatusIdxSkipFailed));
}

TEST_F(IdxBuildTest, FullBufferEndsTheChunkOrSkipsAFirstDocument) {
  // Four records: the first document needs five and is skipped; the second
  // fits; the third overflows what is left and starts the next chunk.
  uint16_t next = 0;
  ASSERT_EQ(Chunk({Words("a b c d e"), Words("f g"), Words("h i j")}, 4, kIdxDefaultFlags, &next), 0);
  EXPECT_TRUE(Posted(kMsgIdxDocTooBig));
  // Document 0 is passed over, as a chunk's first document already had the whole buffer. Document
  // 1 takes two of the four records, and document 2, needing three, is rolled back: none of its
  // words appear below.
  EXPECT_EQ(next, 2);
  EXPECT_EQ(Dump(words), (std::map<std::string, std::string>{{"f", "1:1"}, {"g", "1:2"}}));
  EXPECT_EQ(Ints(words, "NUMWORDS"), (std::vector<int32_t>{0, 3}));
}

TEST_F(IdxBuildTest, WithoutCasedexVariantsAreOneRow) {
  std::string desc = ReadFile("style/style.did");
  const size_t at = desc.find("CASEDEX");
  ASSERT_NE(at, std::string::npos);
  // The replacement has the same length, so only the field's name changes and the build finds no
  // "CASEDEX".
  desc.replace(at, 7, "XASEDEX");
  WriteFile("style/nocase.did", desc);
  ASSERT_EQ(SdbCreate(gsv, &docs, Path("n.ddd").c_str(), 0, kSdbUpdate, Path("style/style.ddd").c_str()), 0);
  ASSERT_EQ(SdbCreate(gsv, &words, Path("n.did").c_str(), 0, kSdbUpdate, Path("style/nocase.did").c_str()),
            0);
  open_tables = {docs, words};
  ASSERT_EQ(Chunk({Words("Word word WORD other")}), 0);
  EXPECT_EQ(build.flags & kIdxCasedex, 0u);
  // Without the field, variants fold to one upper-case row that gathers all their positions.
  EXPECT_EQ(Dump(words), (std::map<std::string, std::string>{{"OTHER", "0:4"}, {"WORD", "0:1 0:2 0:3"}}));
}

TEST_F(IdxBuildTest, StopWordsAreSkippedOrKeptEmpty) {
  Scanner* stop = nullptr;
  ASSERT_EQ(ScanNew(gsv, &stop), 0);
  // The anchors keep "theory" out of the rule. Skipped words still use up their positions, so cat
  // is at 5.
  ASSERT_EQ(ScanAddRule(gsv, stop, "^the$", kIdxStopSkip), 0);
  // Matches any single character, so a word the first rule does not take gives the keep code.
  ASSERT_EQ(ScanAddRule(gsv, stop, ".|\\n", kIdxStopKeep), 0);
  ASSERT_EQ(ScanCompile(gsv, stop), 0);
  build.stop = stop;
  ASSERT_EQ(Chunk({Words("The theory of the cat")}), 0);
  EXPECT_EQ(Dump(words),
            (std::map<std::string, std::string>{{"cat", "0:5"}, {"of", "0:3"}, {"theory", "0:2"}}));
  IdxChunkEnd(gsv, &build);
  SdbTable *d = nullptr, *w = nullptr;
  MakePartition("keep", 1, &d, &w);
  docs = d;
  words = w;
  ASSERT_EQ(Chunk({Words("The theory of the cat")}, 1000, kIdxDefaultFlags | kIdxKeepStop), 0);
  auto lists = Dump(words);
  // Checked before the lookup, because operator[] would add an empty text for a missing word, just
  // what a kept stop word shows.
  ASSERT_EQ(lists.count("the"), 1u);
  EXPECT_EQ(lists["the"], "");
  EXPECT_EQ(lists["The"], "");
  EXPECT_EQ(lists["cat"], "0:5");
}

TEST_F(IdxBuildTest, FieldValuesGoToTheDocumentTable) {
  std::vector<Tok> doc = Words("hello");
  doc.push_back({kIdxTokField, "_INDEX_DATE"});
  stream.docs = {doc};
  // The stream's record for 340 carries the integer in `value`.
  struct FieldStream : ListStream {
    static int NextField(Gsv* gsv, IdxTokenStream* s) {
      int code = ListStream::Next(gsv, s);
      // The cast back to ListStream relies on `head` lying at its very start.
      if (code == kIdxTokField) reinterpret_cast<ListStream*>(s)->token.value = 4242;
      return code;
    }
  };
  stream.head.next = FieldStream::NextField;
  ASSERT_EQ(Chunk({doc}), 0);
  // The date from the token survives; the build's own index date does not replace it.
  EXPECT_EQ(Ints(docs, "_INDEX_DATE"), (std::vector<int32_t>{4242}));
}

TEST_F(IdxBuildTest, DocumentTableFinishAndStamps) {
  MakePartition("f", 3, &docs, &words);
  ASSERT_EQ(DddStampSet(gsv, docs, 99), 0);
  int32_t stamp = 0;
  ASSERT_EQ(DddStampGet(gsv, docs, &stamp), 0);
  EXPECT_EQ(stamp, 99);
  ASSERT_EQ(PartDescWrite(gsv, docs), 0);
  char text[256] = {};
  SdbFieldToText(gsv, docs, SdbFieldFind(gsv, docs, "_PARTDESC"), 0, text, sizeof text, 0);
  EXPECT_NE(std::string(text).find("1.2.0"), std::string::npos);
  ASSERT_EQ(IdxDocTableFinish(gsv, docs, 3), 0);
  EXPECT_EQ(Ints(docs, "_DOCID").size(), 3u);
  EXPECT_EQ(IdxDocCount(gsv, docs), 3);
  void* index = nullptr;
  int32_t length = 0;
  ASSERT_EQ(SdbFieldReadAlloc(gsv, docs, SdbFieldFind(gsv, docs, "_DOCIDX"), 0, &index, &length), 0);
  EXPECT_EQ(length, 12);
  HEAP_freeif(gsv, index);
}

// The gateway table stands in here for the provider's gateway client: it
// answers the key "k1" and refuses every other key.
struct FakeGateway {
  static inline std::vector<std::string> asked;
  static inline int released = 0;
  static int Read(Gsv*, void*, GwReadRequest* rq, char*** values, int* rows, int* columns, void** result) {
    asked.push_back(std::string(rq->keys[0]) + "/" + std::to_string(rq->field_count));
    if (std::string(rq->keys[0]) != "k1") return -2;
    // Static, because the caller reads the values after this function has returned.
    static char date[] = "777", title[] = "A title";
    static char* row[] = {date, title};
    *values = row;
    *rows = 1;
    *columns = 2;
    *result = row;
    return 0;
  }
  static void Release(Gsv*, void*, void* result) {
    if (result != nullptr) released++;
  }
};

TEST_F(IdxBuildTest, GatewayFieldsAreFetchedPerDocument) {
  static const IdxGatewayHooks hooks{FakeGateway::Read, FakeGateway::Release};
  IdxSetGatewayHooks(&hooks);
  const char* fields[] = {"_INDEX_DATE", "Title"};  // the table has no "Title"
  int table = 0;
  // Only the address matters: it is an opaque handle that the fake never looks at.
  build.gateway_table = &table;
  build.gateway_fields = fields;
  build.gateway_field_count = 2;
  ASSERT_EQ(Chunk({Words("a"), Words("b"), Words("c")}), 0);
  EXPECT_EQ(FakeGateway::asked, (std::vector<std::string>{"k0/2", "k1/2", "k2/2"}));
  // Only the answered read of "k1" yields a result to free. The missing "Title" column does not
  // fail the document.
  EXPECT_EQ(FakeGateway::released, 1);
  // The fetched date stays; refused documents get the time of the build.
  const std::vector<int32_t> dates = Ints(docs, "_INDEX_DATE");
  ASSERT_EQ(dates.size(), 3u);
  EXPECT_EQ(dates[1], 777);
  EXPECT_NE(dates[0], 777);
  EXPECT_NE(dates[0], 0);
  // A document table without keys fails the fetch.
  SdbTable* keyless = nullptr;
  WriteFile(
      "style/nokey.ddd",
      "$control: 1\ndescriptor:\n{\n data-table: k\n {\n  fixwidth: _DOCID 4 unsigned-integer\n }\n}\n$$\n");
  ASSERT_EQ(
      SdbCreate(gsv, &keyless, Path("nokey.ddd").c_str(), 0, kSdbUpdate, Path("style/nokey.ddd").c_str()), 0);
  open_tables.push_back(keyless);
  EXPECT_EQ(IdxGatewayFields(gsv, &build, keyless, 0), -2);
  // The hooks are installed globally, so they are removed before other tests run.
  IdxSetGatewayHooks(nullptr);
}

// Every fourth document reports the build's progress to the collection's
// status callback: 20 to 100 percent over the documents, in tenths.
TEST_F(IdxBuildTest, ProgressGoesToTheStatusCallback) {
  static std::vector<std::vector<int32_t>> seen;
  Coll coll{};
  coll.task = gsv;
  // The unary plus turns the lambda into a plain function pointer. That allows no captures, which
  // is why `seen` is static.
  coll.status_callback = reinterpret_cast<void*>(+[](intptr_t record, intptr_t) -> long {
    const auto* r = reinterpret_cast<const CollProgressRecord*>(record);
    seen.push_back({r->size, r->version, r->type, r->status, r->phase, r->progress});
    return 0;
  });
  const int32_t size = sizeof(CollProgressRecord);
  for (uint16_t mask : {uint16_t{0x0200}, uint16_t{0x0400}}) {
    SCOPED_TRACE(mask);
    seen.clear();
    coll.notify_mask = mask;
    build.coll = &coll;
    std::vector<std::vector<Tok>> eight(8, Words("word"));
    ASSERT_EQ(Chunk(eight), 0);
    if (mask == 0x0200) {
      EXPECT_TRUE(seen.empty());
    } else {
      // Reports come at documents 3 and 7 of 8, counted from 0: 200 + 800 * 3 / 8 = 500 and 200 +
      // 800 * 7 / 8 = 900. They arrive only when the mask has the record's type bit, 0x0400.
      EXPECT_EQ(seen, (std::vector<std::vector<int32_t>>{{size, 0x0120, 0x0400, 0, 1, 500},
                                                         {size, 0x0120, 0x0400, 0, 1, 900}}));
    }
    IdxBuildRelease(gsv, &build);
    // Clears the pointer to `coll`, a local of this test, before TearDown releases the build
    // again.
    build = FwBuild{};
  }
}

}  // namespace
