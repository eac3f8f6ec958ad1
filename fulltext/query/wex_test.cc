/*
 * Runs whole word-index builds over prepared token streams and compares the stored tables,
 * checking above all that building in chunks and merging the runs gives the same index as a single
 * chunk. Most successful builds go through the fixture's helper, while tests that need a certain
 * chunk size or a failing setup fill in the request themselves. A small chunk is forced by calling
 * WexStart first and lowering the state's capacity, because WexRun sizes its buffer from that
 * value. Generated documents come from fixed formulas, so results can be compared with stored
 * digests.
 */
#include "fulltext/query/wex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fulltext/collection/fw_words.h"
#include "fulltext/collection/testing/idx_docs.h"
#include "fulltext/storage/fw_idx.h"
#include "fulltext/collection/fw_index.h"
#include "fulltext/runtime/heap.h"

namespace {

class WexTest : public IdxTask {
 protected:
  // Runs the build over `stream`'s documents into a new word index `name`:
  // the run's result.
  int Run(const std::string& name, ListStream* stream, uint32_t budget = 0, SdbTable** words_out = nullptr) {
    SdbTable *docs = nullptr, *words = nullptr;
    MakePartition(name, static_cast<int32_t>(stream->docs.size()), &docs, &words);
    const std::string style = Path("style/style.did");
    WexRequest rq{};
    // Both tables are handed in open, so WexRun neither creates nor closes them and the caller can
    // read `words_out` after the run.
    rq.docs = docs;
    rq.words = words;
    rq.words_style = style.c_str();
    rq.budget = budget;
    rq.stream = &stream->head;
    const int rc = WexRun(gsv, &rq);
    // After a failed run the state is already null; after a successful one it is still held and
    // has to be freed here.
    if (rq.state != nullptr) {
      EXPECT_EQ(WexFree(gsv, &rq), 0);
    }
    if (words_out != nullptr) *words_out = words;
    return rc;
  }
};

// Three builds of the same 40 documents are compared. Their 480 words lie far below both the
// default buffer and 16384 records, so only the third build, with its tiny buffer, has to split
// and merge.
TEST_F(WexTest, ManySmallChunksGiveTheOneChunkTables) {
  ListStream stream;
  // The formula makes words recur across chunks, so the merge has lists to join: "w0" comes from
  // document 0 at w 0 and from document 5 at w 5, where 35 + 15 = 50.
  for (int d = 0; d < 40; d++) {
    std::string text;
    for (int w = 0; w < 12; w++)
      text += "w" + std::to_string((d * 7 + w * 3) % 50) + (w % 5 == 4 ? " . " : " ");
    text += "<zone Doc" + std::to_string(d % 3) + " >zone";
    stream.docs.push_back(Words(text));
  }
  SdbTable *one = nullptr, *many = nullptr;
  ASSERT_EQ(Run("one", &stream, 0, &one), 0);
  ASSERT_EQ(Run("many", &stream, 16384, &many), 0);
  // A budget of 16384 records cannot be had smaller: force chunks through a
  // tiny buffer instead.
  SdbTable* tiny = nullptr;
  {
    SdbTable* docs = nullptr;
    MakePartition("tiny", 40, &docs, &tiny);
    const std::string style = Path("style/style.did");
    WexRequest rq{};
    rq.docs = docs;
    rq.words = tiny;
    rq.words_style = style.c_str();
    rq.stream = &stream.head;
    ASSERT_EQ(WexStart(gsv, &rq), 0);
    // Has to stand between WexStart and WexRun, which allocates the buffer from this value. At 12
    // words a document, 50 records are used up after about four.
    rq.state->capacity = 50;  // about four documents a chunk
    ASSERT_EQ(WexRun(gsv, &rq), 0);
    // Proves that the build really went through run tables; without it the comparisons below could
    // pass on a single chunk.
    EXPECT_TRUE(Posted(kStatusWexMerge));
    EXPECT_EQ(WexFree(gsv, &rq), 0);
  }
  EXPECT_EQ(WordOrder(tiny), WordOrder(one));
  EXPECT_EQ(Dump(tiny), Dump(one));
  EXPECT_EQ(Dump(tiny, "FWZONE"), Dump(one, "FWZONE"));
  for (const char* f : {"CASEDEX", "STEMDEX", "SOUNDEX", "NUMWORDS"})
    EXPECT_EQ(Ints(tiny, f), Ints(one, f)) << f;
  int32_t docs = 0;
  FwIdxGetStamp(gsv, tiny, &docs);
  EXPECT_EQ(docs, 40);
  EXPECT_EQ(Dump(many), Dump(one));
  // No run table stays behind.
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    // Runs are named after the base with "r" and a number, so a leftover would contain "tinyr".
    EXPECT_EQ(e.path().filename().string().find("tinyr"), std::string::npos) << e.path();
  }
}

// A word's list keeps every occurrence where its numbers take their most
// bytes for the list's length: a word only in a late document, at positions
// of two bytes each.
TEST_F(WexTest, ListsOfLateDocumentsKeepEveryOccurrence) {
  ListStream stream;
  for (int d = 0; d < 201; d++) stream.docs.push_back(Words("filler"));
  std::string text;
  for (int w = 1; w <= 180; w++)
    text += (w == 150 || w == 172 ? std::string("rare") : "w" + std::to_string(w)) + " ";
  stream.docs[200] = Words(text);
  SdbTable* words = nullptr;
  ASSERT_EQ(Run("late", &stream, 0, &words), 0);
  // Documents count from 0 and word positions from 1: the last of 201 documents is 200, and the
  // loop put the word at 150 and 172.
  EXPECT_EQ(Dump(words)["rare"], "200:150 200:172");
}

// Checks both sides of the threshold: one word fewer than 4096 must leave the tree entry at zero.
TEST_F(WexTest, SearchTreesFrom4096Words) {
  for (int n : {4095, 4096}) {
    SCOPED_TRACE(n);
    ListStream stream;
    std::string text;
    // Starting at 100000 gives every word six digits, so the words are all different and their
    // alphabetical order is also their numeric order.
    for (int w = 0; w < n; w++) text += "t" + std::to_string(100000 + w) + " ";
    stream.docs = {Words(text)};
    SdbTable* words = nullptr;
    ASSERT_EQ(Run("t" + std::to_string(n), &stream, 0, &words), 0);
    int32_t tree = 0;
    FwIdxGetPair(gsv, words, &tree, 1);
    uint8_t row1[3] = {};
    SdbFieldRead(gsv, words, SdbFieldFind(gsv, words, "FWIDX"), 1, row1, 3);
    if (n == 4095) {
      EXPECT_EQ(row1[0], 0);
    } else {
      EXPECT_EQ(row1[0], 7);  // 4096 / 128 = 32 >= 20
      // A second build being refused shows that the run itself has already made the tree.
      EXPECT_EQ(FwTreeBuild(gsv, words, 0, 0), kMsgFwTreeExists);
    }
  }
}

// The stop list removes "the", "and" and "to", including the capitalised "The". The index list
// keeps only its two words. The patterns remove "the" and "to" by the first rule, "and" and "barn"
// by the second; "ran" stays although it contains an a, because patterns must match the whole
// word.
TEST_F(WexTest, StopAndIndexLists) {
  ListStream stream;
  stream.docs = {Words("The cat and the dog ran to the barn")};
  struct Case {
    const char* name;
    const char* file;
    const char* text;
    std::vector<std::string> want;
  } cases[] = {
      {"stop list", "s1.stp", "the and\nto\n", {"barn", "cat", "dog", "ran"}},
      {"index list", "s2.go", "cat dog\n", {"cat", "dog"}},
      {"patterns", "s3.stp", "$patterns\nt.*\n[ab].*\n", {"cat", "dog", "ran"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(c.file, c.text);
    // The first two characters name both the word index and the list, which is how WexRun finds
    // the file beside the index.
    const std::string base = std::string(c.file).substr(0, 2);
    SdbTable* words = nullptr;
    ASSERT_EQ(Run(base, &stream, 0, &words), 0);
    EXPECT_EQ(WordOrder(words), c.want);
  }
}

TEST_F(WexTest, TheSameListIsNotReloaded) {
  WriteFile("l.stp", "the\n");
  // The message about a kept list has info level, so that level must be let through for the test
  // to see it.
  gsv->level_mask |= 1u << kMsgInfo;
  // A zeroed state is enough here, as WexWordList uses only its list members. The last call drops
  // the scanner, so nothing is left to free.
  WexState s{};
  ASSERT_EQ(WexWordList(gsv, &s, Path("l").c_str()), 0);
  EXPECT_TRUE(Posted(kStatusWexList));
  // Without clearing, the message from the first load would still be there and the check that
  // nothing was reloaded would fail.
  msgs.clear();
  ASSERT_EQ(WexWordList(gsv, &s, Path("l").c_str()), 0);
  EXPECT_TRUE(Posted(kStatusWexListKept));
  EXPECT_FALSE(Posted(kStatusWexList));
  // Without a list the previous one is dropped.
  ASSERT_EQ(WexWordList(gsv, &s, Path("none").c_str()), 0);
  EXPECT_EQ(s.build.stop, nullptr);
}

TEST_F(WexTest, BrokenListFailsTheRunAndRemovesItsWordIndex) {
  WriteFile("b.stp", "$patterns\n[unclosed\n");
  ListStream stream;
  stream.docs = {Words("some words")};
  SdbTable* docs = nullptr;
  SdbTable* unused = nullptr;
  MakePartition("x", 1, &docs, &unused);
  const std::string style = Path("style/style.did"), words = Path("b");
  WexRequest rq{};
  rq.docs = docs;
  // Only a path is given, so WexRun creates the table itself and has to remove it again when the
  // unclosed bracket makes the list fail.
  rq.words_path = words.c_str();
  rq.words_style = style.c_str();
  rq.stream = &stream.head;
  EXPECT_EQ(WexRun(gsv, &rq), -2);
  EXPECT_TRUE(Posted(kMsgWexNoList));
  EXPECT_EQ(rq.state, nullptr);
  EXPECT_FALSE(std::filesystem::exists(Path("b.did")));
}

TEST_F(WexTest, WordIndexWithoutWordField) {
  // The descriptor has FWIDX but no word field. The table can therefore be created, and the run
  // fails afterwards in WexFields, which tests the removal of a table that already exists.
  WriteFile("style/bad.did",
            "$control: 1\ndescriptor:\n{\n data-table: h\n {\n  fixwidth: FWIDX 3 TEXT\n }\n}\n$$\n");
  ListStream stream;
  stream.docs = {Words("a")};
  SdbTable* docs = nullptr;
  SdbTable* unused = nullptr;
  MakePartition("y", 1, &docs, &unused);
  const std::string style = Path("style/bad.did"), words = Path("bad");
  WexRequest rq{};
  rq.docs = docs;
  rq.words_path = words.c_str();
  rq.words_style = style.c_str();
  rq.stream = &stream.head;
  EXPECT_EQ(WexRun(gsv, &rq), -2);
  EXPECT_TRUE(Posted(kMsgIdxNoWordField));
  EXPECT_FALSE(std::filesystem::exists(Path("bad.did")));
}

TEST_F(WexTest, NoStreamAndNoStyle) {
  // With no stream in the request and no hooks installed there is no source of tokens. WexStart
  // frees its state itself, so no WexFree is needed.
  WexRequest rq{};
  EXPECT_EQ(WexStart(gsv, &rq), -2);
  EXPECT_TRUE(Posted(kMsgWexNoStyle));
}

}  // namespace

namespace {

// A fixed corpus of mixed-case words with sentence ends, zones (a "NoIndex"
// one among them), words with values and one document too big for a chunk.
ListStream FixedCorpus() {
  ListStream stream;
  uint32_t seed = 12345;
  // A generator of its own with a fixed seed and 32-bit wraparound gives the same numbers
  // everywhere, as the stored digests require. The order of calls is part of the corpus: one call
  // more or less changes all later values.
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for (int d = 0; d < 300; d++) {
    std::vector<Tok> doc;
    // Document 57 has 3500 words, more than the 3000 records of the chunked cases. The others have
    // 40 to 119.
    const int length = d == 57 ? 3500 : 40 + static_cast<int>(next(80));
    if (d % 4 == 0) doc.push_back({kIdxTokZone, "Title"});
    for (int w = 0; w < length; w++) {
      // A skewed vocabulary of 8000 words.
      const uint32_t u = next(1000);
      // Cubing favours low numbers: 100 gives word 8, 500 gives 1000 and 999 gives 7976, so half
      // of the draws fall within the first 1000 words. The largest cube, 997002999, still fits in
      // 32 bits.
      const uint32_t word = u * u * u / 125000;
      std::string text = "w" + std::to_string(word);
      if (next(9) == 0) text[0] = 'W';
      if (next(13) == 0) {
        Tok t{kIdxTokWordValues, text};
        t.location = static_cast<int32_t>(next(100000));
        t.qualify = static_cast<int32_t>(next(300));
        t.same = next(3) == 0;
        doc.push_back(t);
      } else {
        doc.push_back({kIdxTokWord, text});
      }
      if (w == 5 && d % 4 == 0) doc.push_back({kIdxTokZone, "Title", 1});
      if (next(11) == 0) doc.push_back({next(3) == 0 ? kIdxTokParagraph : kIdxTokSentence, ""});
      // Even the shortest document has 40 words, so w 24 is always reached and the zone's second
      // token always follows.
      if (w == 20 && d % 5 == 0) doc.push_back({kIdxTokZone, "NoIndex"});
      if (w == 24 && d % 5 == 0) doc.push_back({kIdxTokZone, "NoIndex", 1});
    }
    stream.docs.push_back(doc);
  }
  return stream;
}

// A digest of every stored value of the word index but the times.
uint64_t TableDigest(Gsv* gsv, SdbTable* t) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](const void* p, size_t n) {
    for (size_t i = 0; i < n; i++) h = (h ^ static_cast<const uint8_t*>(p)[i]) * 1099511628211ull;
  };
  for (const char* name : {"FWWORD", "FWCOUNT", "Location", "Qualify", "CASEDEX", "STEMDEX", "SOUNDEX",
                           "FWZONE", "FWZONEDATA", "NUMWORDS", "FWIDX", "Location_Bytes", "Qualify_Bytes"}) {
    const int f = SdbFieldFind(gsv, t, name);
    // The name goes in before the field is looked up, so a missing field still leaves its mark on
    // the digest.
    mix(name, std::strlen(name));
    if (f < 0) continue;
    const int32_t rows = SdbNumRecords(gsv, t, f);
    mix(&rows, sizeof rows);
    for (int32_t r = 0; r < rows; r++) {
      if (std::strcmp(name, "FWIDX") == 0 && r >= 3 && r <= 6) continue;  // stamps and build time
      void* bytes = nullptr;
      int32_t length = 0;
      EXPECT_EQ(SdbFieldReadLargeAlloc(gsv, t, f, r, &bytes, &length), 0) << name << " " << r;
      // Mixing in each length keeps value boundaries apart; otherwise "ab", "c" and "a", "bc"
      // would give the same digest.
      mix(&length, sizeof length);
      if (bytes != nullptr) mix(bytes, static_cast<size_t>(length));
      HEAP_freeif(gsv, bytes);
    }
  }
  return h;
}

}  // namespace

// The fixed corpus gives the same word index it always gave, with and
// without auxiliary values, in one chunk and in many.
TEST_F(WexTest, FixedCorpusGivesTheSameTables) {
  struct Case {
    const char* name;
    int32_t capacity;
    int aux_widths;
    uint64_t digest;  // of the tables as built before any fast path
  } cases[] = {
      {"one chunk", 0, 0, 0x1451885cf299fe13},
      {"chunks", 3000, 0, 0x8d5145d2fbe58511},
      {"one chunk, values", 0, 1, 0xb8d4145e8a0c9510},
      {"chunks, values", 3000, 1, 0x0aa160e2f548c71a},
  };
  ListStream stream = FixedCorpus();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SdbTable *docs = nullptr, *words = nullptr;
    // The case's index in the array gives each build its own partition, "fixed0" to "fixed3".
    const std::string name = "fixed" + std::to_string(&c - cases);
    MakePartition(name, static_cast<int32_t>(stream.docs.size()), &docs, &words);
    if (c.aux_widths) {
      // The corpus has locations up to 99999 and qualifiers up to 299, which fit in four and two
      // bytes but not in two and one.
      ASSERT_EQ(SdbFieldWriteInt(gsv, words, SdbFieldFind(gsv, words, "Location_Bytes"), 0, 4), 0);
      ASSERT_EQ(SdbFieldWriteInt(gsv, words, SdbFieldFind(gsv, words, "Qualify_Bytes"), 0, 2), 0);
    }
    const std::string style = Path("style/style.did");
    WexRequest rq{};
    rq.docs = docs;
    rq.words = words;
    rq.words_style = style.c_str();
    rq.stream = &stream.head;
    ASSERT_EQ(WexStart(gsv, &rq), 0);
    if (c.capacity != 0) rq.state->capacity = c.capacity;
    ASSERT_EQ(WexRun(gsv, &rq), 0);
    EXPECT_EQ(WexFree(gsv, &rq), 0);
    // Only a chunk of 3000 records is too small for document 57, so the message must appear in
    // those cases and be absent with the default buffer.
    EXPECT_TRUE(Posted(kMsgIdxDocTooBig) == (c.capacity != 0));
    // Cleared so that a message from this case cannot count for the next one.
    msgs.clear();
    EXPECT_EQ(TableDigest(gsv, words), c.digest) << std::hex << TableDigest(gsv, words);
  }
}
