// Word assist through the engine entries, over a collection whose assist
// word list the WORDS job built and a knowledge base attached to the session.
#include "fulltext/provider/srk_assist.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fulltext/collection/work_select.h"
#include "fulltext/provider/srk_api_test_util.h"
#include "fulltext/provider/srk_maint.h"
#include "fulltext/query/charmap.h"
#include "fulltext/query/kb_graph.h"
#include "fulltext/query/synonyms.h"
#include "fulltext/runtime/paths.h"

namespace fs = std::filesystem;

namespace {

// Adding must be allowed for the submit in SetUp, and the words bit for the word list built
// straight after it.
constexpr uint16_t kService = kWorkAllowAdd | kWorkAllowWords;

// Value-initialising the record leaves its callback null and its optional fields zero, so a test
// sets just what it asks about. The size and version have to be filled in because the entries
// check the record's size before anything else.
template <typename R>
R Request() {
  R r{};
  r.header.size = sizeof(R);
  r.header.version = kSrkVersion;
  return r;
}

// Gives each test one session with an indexed collection, its assist word list and an attached
// knowledge base. The expected lists and numbers in the tests follow from the words and names
// written in SetUp, so a change there moves them.
class SrkAssistTest : public SrkTest {
 protected:
  // The order matters: the documents are indexed before the word list is built from them, and the
  // knowledge base is attached before New makes an assist, as a source count of 0 takes what the
  // session has attached at that time.
  void SetUp() override {
    SrkTest::SetUp();
    s = NewSession();
    ASSERT_NE(s, nullptr);
    c = Open(s, Path("c"), kService);
    ASSERT_NE(c, nullptr);
    // 50 words in five documents: aa00 .. aa48 and "café" (code page 850).
    fs::create_directories(Path("in"));
    std::vector<std::string> files;
    for (int d = 0; d < 5; d++) {
      files.push_back(Path("in/d" + std::to_string(d) + ".txt"));
      std::ofstream out(files.back());
      for (int w = 0; w < 10; w++) {
        // The last round (d = 4, w = 9) writes the accented word in place of aa49, which is why
        // aa48 is the last of the "aa" words and the total is still 50.
        if (d * 10 + w == 49) {
          out << "caf\x82";
        } else {
          out << "aa" << d << w << " ";
        }
      }
    }
    // The pointers are taken once the vector is complete: a later push_back could move the strings
    // and leave them dangling.
    std::vector<const char*> keys;
    for (const auto& f : files) keys.push_back(f.c_str());
    // Kind 1 is a plain add of the files.
    const SrkSubmitRecord sub = SubmitRecord(1, keys);
    ASSERT_EQ(SrkSubmit(c, &sub), 0) << Messages();
    ASSERT_EQ(Drain(s), 1) << Messages();
    SrkCollectionAssistRecord words{{sizeof words, kSrkVersion}, c, 0, 0};
    ASSERT_EQ(SrkCollectionAssist(s, &words), 0) << Messages();
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is attached. "cat" stands under both pets and cats for the "c:" expansion, and aa01 is a
    // name here as well as a word of the documents.
    std::ofstream(Path("pets.skb")) << "$ROOT: pets\npets: cat, dog\ncats: cat, kitten\naa01: in both\n";
    const std::string kb_path = Path("pets.skb");
    SrkKbAttachRecord attach{{sizeof attach, kSrkVersion}, 0, kb_path.c_str(), 0, nullptr};
    ASSERT_EQ(SrkKBAttach(s, &link, &attach), 0) << Messages();
  }
  // Without arguments the assist takes all collections of the session, and the source count of 0
  // takes all its knowledge bases. The user value 77 is what the info test expects back.
  SrkAssist* New(uint16_t collections = 0, void* const* handles = nullptr) {
    SrkAssistSetup setup{{sizeof setup, kSrkVersion}, 77, collections, handles, 0, nullptr};
    SrkAssist* a = nullptr;
    EXPECT_EQ(SrkAssistNew(s, &a, &setup), 0) << Messages();
    return a;
  }
  // An empty answer has a count of -1, which would make a bad iterator range, so anything not
  // above zero gives an empty vector.
  static std::vector<std::string> List(char** words, int32_t count) {
    return count > 0 ? std::vector<std::string>(words, words + count) : std::vector<std::string>{};
  }
  SrkSession* s = nullptr;
  // Set to null by the test that closes the collection itself.
  Coll* c = nullptr;
  KbLink* link = nullptr;
};

TEST_F(SrkAssistTest, WordWindowsAndWildcardListsComeFromTheWordList) {
  SrkAssist* a = New();
  ASSERT_NE(a, nullptr);
  auto info_request = Request<SrkAssistInfoRequest>();
  info_request.ask_sources = kAssistInfoAsk;
  SrkAssistInfo* info = nullptr;
  ASSERT_EQ(SrkAssistGetInfo(a, &info_request, &info), 0);
  EXPECT_EQ(info->has_words, 1);
  EXPECT_EQ(info->user, 77);
  // The attached knowledge base, then the word list's orders.
  ASSERT_GE(info->source_count, 2);
  EXPECT_EQ(info->sources[0], reinterpret_cast<intptr_t>(link));
  EXPECT_EQ(info->sources[1], kAssistWordOrder);
  EXPECT_EQ(SrkAssistInfoFree(info), 0);

  auto request = Request<SrkAssistWordRequest>();
  request.source = kAssistWordOrder;
  SrkAssistWordList* words = nullptr;
  // Maximum 0 asks for 128, which 50 words cut to 50.
  ASSERT_EQ(SrkAssistWords(a, &request, &words), 0) << Messages();
  EXPECT_EQ(words->rows, 50);
  EXPECT_EQ(words->count, 50);
  EXPECT_EQ(words->kind, kAssistWindow);
  // The span is in thousandths of the table, so all 50 words in one window make 1000.
  EXPECT_EQ(words->span, 1000);
  EXPECT_STREQ(words->words[0], "aa00");
  EXPECT_EQ(SrkAssistWordsFree(words), 0);

  // The start is the window's first word in thousandths of the 50 rows: "aa25" with 2 before it
  // begins at aa23, row 23, and 23 * 1000 / 50 = 460, with the word itself at index 2. For "aa48"
  // with 1 before, a window of 4 from row 47 would hold just 3 words, so it begins at row 46:
  // start 920, and the index becomes 2 instead of 1.
  const struct {
    const char* pattern;
    uint16_t before, maximum;
    int32_t kind, index;
    uint16_t start;
    std::vector<std::string> words;
  } cases[] = {
      {"aa", 2, 3, kAssistWindow, -1, 0, {"aa00", "aa01", "aa02"}},  // before every word: from 0
      {"aa25", 2, 3, kAssistWindow, 2, 460, {"aa23", "aa24", "aa25"}},
      {"aa48", 1, 4, kAssistWindow, 2, 920, {"aa46", "aa47", "aa48", "caf\x82"}},  // moved back from the end
      {"aa3*", 0, 3, kAssistWildcard, -1, 0, {"aa30", "aa31", "aa32"}},
  };
  // One request serves every round, so the last round's before and maximum stay in force for the
  // "zz*" request below.
  for (const auto& k : cases) {
    request.pattern = k.pattern;
    request.before = k.before;
    request.maximum = k.maximum;
    ASSERT_EQ(SrkAssistWords(a, &request, &words), 0) << k.pattern;
    EXPECT_EQ(words->kind, k.kind) << k.pattern;
    EXPECT_EQ(words->index, k.index) << k.pattern;
    EXPECT_EQ(words->start, k.start) << k.pattern;
    EXPECT_STREQ(words->pattern, k.pattern);
    EXPECT_EQ(List(words->words, words->count), k.words) << k.pattern;
    EXPECT_EQ(SrkAssistWordsFree(words), 0);
  }
  // A pattern no word matches is the empty answer.
  request.pattern = "zz*";
  ASSERT_EQ(SrkAssistWords(a, &request, &words), 0);
  EXPECT_EQ(words->count, -1);
  EXPECT_EQ(SrkAssistWordsFree(words), 0);
  // A knowledge base gives its names.
  request.source = reinterpret_cast<intptr_t>(link);
  // Without a pattern the window starts from the position, here 0, the top of the source.
  request.pattern = nullptr;
  request.maximum = 10;
  ASSERT_EQ(SrkAssistWords(a, &request, &words), 0) << Messages();
  // The names come in the order of the file's lines, not alphabetically.
  EXPECT_EQ(List(words->words, words->count), (std::vector<std::string>{"pets", "cats", "aa01"}));
  EXPECT_EQ(SrkAssistWordsFree(words), 0);
  EXPECT_EQ(SrkAssistFree(a), 0);
  // The handle check has to refuse an assist that is already freed instead of freeing it twice.
  EXPECT_EQ(SrkAssistFree(a), kSrkBadHandle);
}

// The documents hold the accented letter as 0x82 (code page 850) while this session speaks 1252,
// where it is 0xE9. Patterns and terms must be converted on the way in, words and echoed texts on
// the way out.
TEST_F(SrkAssistTest, TextsGoThroughTheSessionsCharmap) {
  // The engine's charmap definitions register the "1252" map.
  CmapTable* maps = nullptr;
  ASSERT_EQ(CmapDefLoad(ApiHeap(s), KRO_SOURCE_DIR "/fulltext/query/data/srk10.cmp", &maps), 0);
  SrkSessionRecord rec{};
  rec.header = {sizeof rec, kSrkVersion};
  rec.charmap = "1252";
  SrkSession* windows = nullptr;
  ASSERT_EQ(SrkSessionNewFrom(s, &windows, &rec), 0) << Messages();
  // The collection was opened under the first session, so it is named here instead of being left
  // to a count of 0, which asks for the session's own.
  void* collections[] = {c};
  SrkAssistSetup setup{{sizeof setup, kSrkVersion}, 0, 1, collections, 0, nullptr};
  SrkAssist* a = nullptr;
  ASSERT_EQ(SrkAssistNew(windows, &a, &setup), 0) << Messages();
  auto request = Request<SrkAssistWordRequest>();
  request.source = kAssistWordOrder;
  request.maximum = 1;
  // The plain word takes the window path and the star the wildcard path; both have to convert. The
  // echoed pattern must come back in the caller's own bytes.
  for (const char* pattern : {"caf\xE9", "caf*"}) {
    request.pattern = pattern;
    SrkAssistWordList* words = nullptr;
    ASSERT_EQ(SrkAssistWords(a, &request, &words), 0) << pattern;
    ASSERT_EQ(words->count, 1) << pattern;
    EXPECT_STREQ(words->words[0], "caf\xE9");
    EXPECT_STREQ(words->pattern, pattern);
    EXPECT_EQ(SrkAssistWordsFree(words), 0);
  }
  auto expand = Request<SrkAssistExpandRequest>();
  // The mode letter is accepted in lower case too, and the answer's term comes back without the
  // prefix.
  expand.term = "n:caf\xE9";
  expand.maximum = 1;
  SrkAssistExpansion* e = nullptr;
  ASSERT_EQ(SrkAssistExpand(a, &expand, &e), 0);
  EXPECT_STREQ(e->term, "caf\xE9");
  ASSERT_EQ(e->count, 1);
  EXPECT_STREQ(e->words[0], "caf\xE9");
  EXPECT_EQ(SrkAssistExpandFree(e), 0);
}

TEST_F(SrkAssistTest, ExpansionsAskEverySourceByTheTermsMode) {
  SrkAssist* a = New();
  ASSERT_NE(a, nullptr);
  auto request = Request<SrkAssistExpandRequest>();
  request.maximum = 10;
  const struct {
    const char* term;
    int status;
    std::vector<std::string> words;
  } cases[] = {
      // A name of the knowledge base, then a word of the list once for each
      // of its four orders.
      {"aa01", 0, {"aa01", "aa01", "aa01", "aa01", "aa01"}},
      {"N:aa02", 0, {"aa02", "aa02", "aa02", "aa02"}},
      {"c:cat", 0, {"pets", "cats"}},  // expansions holding the term
      {"P:pets", 0, {}},
      {"X:cat", kSrkBadArg, {}},
      {"q:cat", kSrkBadArg, {}},
  };
  for (const auto& k : cases) {
    request.term = k.term;
    // Reset for each round, so that a refused term can be seen to leave the result null.
    SrkAssistExpansion* e = nullptr;
    ASSERT_EQ(SrkAssistExpand(a, &request, &e), k.status) << k.term;
    if (k.status != 0) {
      EXPECT_EQ(e, nullptr);
      continue;
    }
    EXPECT_EQ(List(e->words, e->count), k.words) << k.term;
    EXPECT_EQ(SrkAssistExpandFree(e), 0);
  }
  // The word list's orders count as offered past the maximum.
  request.term = "aa02";
  // The knowledge base has no aa02, so the four orders of the word list are the only offers, and
  // two of them fit.
  request.maximum = 2;
  SrkAssistExpansion* few = nullptr;
  ASSERT_EQ(SrkAssistExpand(a, &request, &few), 0);
  EXPECT_EQ(few->offered, 4);
  EXPECT_EQ(few->count, 2);
  EXPECT_EQ(few->word_sources[0], kAssistWordOrder);
  EXPECT_EQ(SrkAssistExpandFree(few), 0);
  request.term = nullptr;
  SrkAssistExpansion* e = nullptr;
  EXPECT_EQ(SrkAssistExpand(a, &request, &e), kSrkMissingArg);
}

TEST_F(SrkAssistTest, RelationsComeAsAGraph) {
  SrkAssist* a = New();
  ASSERT_NE(a, nullptr);
  auto request = Request<SrkAssistRelationRequest>();
  request.term = "pets";
  request.source = reinterpret_cast<intptr_t>(link);
  SrkAssistRelationSet* r = nullptr;
  ASSERT_EQ(SrkAssistRelations(a, &request, &r), 0) << Messages();
  ASSERT_NE(r->graph, nullptr);
  EXPECT_GE(r->graph->node_count, 3);  // the topic and its two words
  EXPECT_STREQ(r->term, "pets");
  EXPECT_EQ(SrkAssistRelationsFree(r), 0);
  request.source = kAssistWordOrder;
  request.term = "aa10";
  ASSERT_EQ(SrkAssistRelations(a, &request, &r), 0) << Messages();
  EXPECT_EQ(SrkAssistRelationsFree(r), 0);
  // The pseudo-sources end at -4, so this value names no source.
  request.source = -5;
  EXPECT_NE(SrkAssistRelations(a, &request, &r), 0);
}

TEST_F(SrkAssistTest, CountsMustBeBackedByTheirArrays) {
  SrkAssist* a = New();
  ASSERT_NE(a, nullptr);
  // The address of link stands in as an array of one handle. 0xFFFF means "keep" as a collection
  // count alone; as a source count it is an ordinary number and has to be refused.
  const struct {
    uint16_t collections;
    void* const* collection_handles;
    uint16_t sources;
    void* const* source_handles;
    int16_t status;
  } cases[] = {
      {2, nullptr, 0, nullptr, kSrkBadArg},
      {0, nullptr, 3, nullptr, kSrkBadArg},
      {0, nullptr, 0xFFFF, reinterpret_cast<void* const*>(&link), kSrkBadArg},  // more than the array holds
      {1, reinterpret_cast<void* const*>(&link), 0, nullptr, kSrkBadRecord},    // not a collection
      {0xFFFF, nullptr, 1, reinterpret_cast<void* const*>(&link), 0},           // keeps the collections
  };
  for (const auto& k : cases) {
    SrkAssistSetup setup{{sizeof setup, kSrkVersion}, 1,         k.collections,
                         k.collection_handles,        k.sources, k.source_handles};
    EXPECT_EQ(SrkAssistSet(a, &setup), k.status) << k.collections << " " << k.sources;
  }
  SrkAssistSetup setup{{sizeof setup, kSrkVersion}, 1, 0, nullptr, 0, nullptr};
  // A size of 8 does not match the record and must be refused before its fields are used.
  setup.header.size = 8;
  EXPECT_EQ(SrkAssistSet(a, &setup), kSrkBadRecord);
  // A live session is still no assist. The record keeps its wrong size here, so the status also
  // shows that the handle is checked before the record.
  EXPECT_EQ(SrkAssistSet(reinterpret_cast<SrkAssist*>(s), &setup), kSrkBadHandle);
  // A free call checks the result's size word.
  auto request = Request<SrkAssistWordRequest>();
  request.source = kAssistWordOrder;
  SrkAssistWordList* words = nullptr;
  ASSERT_EQ(SrkAssistWords(a, &request, &words), 0);
  // A refused free must release nothing: the list is used again right after, and with its true
  // size restored it can be freed normally.
  words->size = 28;
  EXPECT_EQ(SrkAssistWordsFree(words), kSrkBadRecord);
  words->size = sizeof *words;
  EXPECT_EQ(SrkAssistWordsFree(words), 0);
}

TEST_F(SrkAssistTest, AClosedCollectionLeavesTheAssistWithoutWords) {
  SrkAssist* a = New();
  ASSERT_NE(a, nullptr);
  // Closing makes every assist of the root forget the collection, so the assist made above stays
  // usable but has no word source.
  ASSERT_EQ(SrkCollectionClose(c), 0);
  c = nullptr;
  auto request = Request<SrkAssistWordRequest>();
  request.source = kAssistWordOrder;
  SrkAssistWordList* words = nullptr;
  ASSERT_EQ(SrkAssistWords(a, &request, &words), 0);
  EXPECT_EQ(words->count, -1);  // the empty answer
  EXPECT_EQ(SrkAssistWordsFree(words), 0);
  auto info_request = Request<SrkAssistInfoRequest>();
  info_request.ask_sources = kAssistInfoAsk;
  SrkAssistInfo* info = nullptr;
  ASSERT_EQ(SrkAssistGetInfo(a, &info_request, &info), 0);
  EXPECT_EQ(info->has_words, 0);
  EXPECT_EQ(info->source_count, 1);  // the knowledge base alone
  EXPECT_EQ(SrkAssistInfoFree(info), 0);
}

TEST_F(SrkAssistTest, AnAttachedThesaurusIsASourceToo) {
  // Two separate lists, so that "car*" finds one word in each (car and cart) and passes over
  // automobile and wagon.
  std::ofstream(Path("t.ctl"))
      << "$control: 1\nsynonyms:\n{\n  list: \"car, automobile\"\n  list: \"cart, wagon\"\n}\n$$\n";
  Gsv* gsv = ApiHeap(s);
  // The thesaurus descriptor is one of the engine's data files.
  ASSERT_EQ(IO_setsearchpath(gsv, KRO_SOURCE_DIR "/fulltext/query/data", nullptr), 0);
  SydControl* control = nullptr;
  ASSERT_EQ(SydReadControl(gsv, Path("t.ctl").c_str(), &control), 0);
  ASSERT_EQ(SydBuildFile(gsv, Path("t.syd").c_str(), control), 0);
  // The control is needed for the build alone; the attach below reads the built file.
  SydControlFree(gsv, control);
  const std::string path = Path("t.syd");
  SrkKbAttachRecord attach{{sizeof attach, kSrkVersion}, 0, path.c_str(), 0, nullptr};
  KbLink* thesaurus = nullptr;
  ASSERT_EQ(SrkKBAttach(s, &thesaurus, &attach), 0) << Messages();
  SrkAssist* a = New();
  ASSERT_NE(a, nullptr);
  auto request = Request<SrkAssistWordRequest>();
  request.source = reinterpret_cast<intptr_t>(thesaurus);
  request.pattern = "car*";
  SrkAssistWordList* words = nullptr;
  ASSERT_EQ(SrkAssistWords(a, &request, &words), 0) << Messages();
  EXPECT_EQ(words->kind, kAssistWildcard);
  EXPECT_EQ(List(words->words, words->count), (std::vector<std::string>{"car", "cart"}));
  EXPECT_EQ(SrkAssistWordsFree(words), 0);
  // "wagon" is a word of the thesaurus alone; "aa07" of the word list alone.
  auto expand = Request<SrkAssistExpandRequest>();
  expand.maximum = 10;
  // Naming the word order alone gives "aa07" one answer, where the assist's default sources would
  // give one for each of the four orders.
  const intptr_t sources[] = {reinterpret_cast<intptr_t>(thesaurus), kAssistWordOrder};
  expand.source_count = 2;
  expand.sources = sources;
  for (const char* term : {"wagon", "aa07"}) {
    expand.term = term;
    SrkAssistExpansion* e = nullptr;
    ASSERT_EQ(SrkAssistExpand(a, &expand, &e), 0) << term;
    ASSERT_EQ(e->count, 1) << term;
    // The answer's source tells which of the two named sources supplied the word.
    EXPECT_EQ(e->word_sources[0], std::string(term) == "wagon" ? sources[0] : sources[1]);
    EXPECT_EQ(SrkAssistExpandFree(e), 0);
  }
  auto relation = Request<SrkAssistRelationRequest>();
  relation.term = "car";
  relation.source = reinterpret_cast<intptr_t>(thesaurus);
  SrkAssistRelationSet* graph = nullptr;
  ASSERT_EQ(SrkAssistRelations(a, &relation, &graph), 0) << Messages();
  EXPECT_GE(graph->graph->node_count, 1);
  EXPECT_EQ(SrkAssistRelationsFree(graph), 0);
}

}  // namespace
