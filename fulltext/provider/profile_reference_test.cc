// Query profiles against a brute-force reference: generated profile queries
// over generated documents fed as token-list streams, with the scores the
// reference computes, and the engine's indexed search through the interface
// entries finding the same documents for the equivalent engine queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fulltext/provider/doc_reader.h"
#include "fulltext/provider/srk_api_test_util.h"
#include "fulltext/provider/srk_search.h"
#include "fulltext/query/profile.h"
#include "fulltext/storage/dlst.h"

namespace {

// A word's index in this table stands for it throughout: `Doc` holds these indices, `Make` turns
// them into query text and `Build` into file text. `kWordCount` has to match the number of
// entries, because the random draws and the position lists are sized by it.
const char* const kWords[] = {"apple", "banana", "cherry", "delta", "echo",  "golf",
                              "hotel", "india",  "kilo",   "lima",  "oscar", "tango"};
constexpr int kWordCount = 12;
// Negative so that it can't collide with a word index; code that uses a `Doc` entry as an index
// must test for it first.
constexpr int kBreak = -1;  // a sentence end
using Doc = std::vector<int>;

// Positions as the profile counts them: sentence and word within it.
struct Pos {
  // `word` restarts at 0 in each sentence, so two `word` values can be compared only when their
  // `sentence` values are equal.
  int sentence, word;
};
// Gives, for each word index, every place it occurs. For {0, kBreak, 1, 0} word 0 is at {0,0} and
// {1,1} and word 1 at {1,0}: the break itself takes no word number. Entries other than `kBreak`
// must lie below `kWordCount`, as the index isn't checked.
std::vector<std::vector<Pos>> Positions(const Doc& d) {
  std::vector<std::vector<Pos>> at(kWordCount);
  int sentence = 0, word = 0;
  for (int w : d) {
    if (w == kBreak) {
      sentence++;
      word = 0;
      continue;
    }
    at[static_cast<size_t>(w)].push_back({sentence, word++});
  }
  return at;
}

// One query in three forms that must agree. `score` is compared with the profile's exact scores,
// while `engine` is checked only for the set of documents it finds.
struct Query {
  std::string profile;                   // profile-language text
  std::string engine;                    // the equivalent engine query, empty when none
  std::function<int(const Doc&)> score;  // 0 when no hit
};

// The returned lambdas outlive this call, so they capture the word indices and `has` by value. `k`
// matters only for kind 2, where it may equal `a` or `b`.
Query Make(int kind, int a, int b, int k) {
  const std::string A = kWords[a], B = kWords[b], K = kWords[k];
  auto has = [](const Doc& d, int w) { return std::find(d.begin(), d.end(), w) != d.end(); };
  switch (kind) {
    case 0:
      return {"\"" + A + "\"", A, [=](const Doc& d) { return has(d, a) ? 100 : 0; }};
    case 1:
      return {"(And \"" + A + "\", \"" + B + "\")", A + " <And> " + B,
              [=](const Doc& d) { return has(d, a) && has(d, b) ? 100 : 0; }};
    case 2:
      return {"(And (Or \"" + A + "\", \"" + B + "\"), \"" + K + "\")",
              "(" + A + " <Or> " + B + ") <And> " + K,
              [=](const Doc& d) { return (has(d, a) || has(d, b)) && has(d, k) ? 100 : 0; }};
    case 3:
      return {"(And \"" + A + "\", !\"" + B + "\")", A + " <And> <Not> " + B,
              [=](const Doc& d) { return has(d, a) && !has(d, b) ? 100 : 0; }};
    case 4:
      return {"(Phrase \"" + A + "\", \"" + B + "\")", "\"" + A + " " + B + "\"", [=](const Doc& d) {
                // A break is an entry of its own in `Doc`, so words on either side of a sentence
                // end are not neighbours here and don't form the phrase.
                for (size_t i = 0; i + 1 < d.size(); i++) {
                  if (d[i] == a && d[i + 1] == b) return 100;
                }
                return 0;
              }};
    case 5:
      return {"(Accrue \"" + A + "\", \"" + B + "\")", A + " <Or> " + B, [=](const Doc& d) {
                const int n = (has(d, a) ? 1 : 0) + (has(d, b) ? 1 : 0);
                // One word present gives 50 and both give 75; the engine's Or has no such grading
                // but finds the same documents.
                return n == 2 ? 75 : n == 1 ? 50 : 0;
              }};
    case 6:
      return {"(And 60\"" + A + "\", 80\"" + B + "\")", A + " <And> " + B,
              [=](const Doc& d) { return has(d, a) && has(d, b) ? 60 : 0; }};
    case 7:
      return {"(Sentence \"" + A + "\", \"" + B + "\")", "", [=](const Doc& d) {
                const auto at = Positions(d);
                for (const Pos& p : at[static_cast<size_t>(a)]) {
                  for (const Pos& q : at[static_cast<size_t>(b)]) {
                    if (p.sentence == q.sentence) return 100;
                  }
                }
                return 0;
              }};
    case 8:
      return {"(Near/3 \"" + A + "\", \"" + B + "\")", "", [=](const Doc& d) {
                const auto at = Positions(d);
                for (const Pos& p : at[static_cast<size_t>(a)]) {
                  for (const Pos& q : at[static_cast<size_t>(b)]) {
                    // The distance counts in both directions, so the words may come in either
                    // order, but never across a sentence end.
                    if (p.sentence == q.sentence && std::abs(p.word - q.word) <= 3) return 100;
                  }
                }
                return 0;
              }};
    default:
      return {"title:\"" + A + "\"", "", [=](const Doc& d) {
                // The title zone holds the document's first sentence.
                for (int w : d) {
                  if (w == kBreak) return 0;
                  if (w == a) return 100;
                }
                return 0;
              }};
  }
}

class ProfileReferenceTest : public SrkTest {
 protected:
  void Build(int n, unsigned seed) {
    s = NewSession();
    ASSERT_NE(s, nullptr);
    c = Open(s, Path("coll"));
    ASSERT_NE(c, nullptr);
    std::filesystem::create_directories(Path("texts"));
    std::mt19937 rng(seed);
    std::vector<std::string> files;
    for (int i = 0; i < n; i++) {
      Doc d;
      const int len = 3 + static_cast<int>(rng() % 30);
      std::string text;
      for (int w = 0; w < len; w++) {
        // With `w > 0` a document can't start with a break, and since a word follows each break,
        // none is doubled or trailing. The entries 0, kBreak, 1 become the text "apple . banana ".
        if (w > 0 && rng() % 7 == 0) {
          d.push_back(kBreak);
          text += ". ";
        }
        d.push_back(static_cast<int>(rng() % kWordCount));
        text += std::string(kWords[d.back()]) + " ";
      }
      docs.push_back(d);
      files.push_back(Path("texts/d" + std::to_string(i) + ".txt"));
      // The temporary stream is closed at the end of this statement, so the file is fully written
      // before the submit reads it.
      std::ofstream(files.back()) << text << "\n";
    }
    // The key pointers refer to the strings in `files`, which no longer grows and lives until
    // `Build` returns, so they stay valid through `SrkSubmit`.
    const SrkSubmitRecord sub = SubmitRecord(1, [&] {
      std::vector<const char*> keys;
      for (const std::string& f : files) keys.push_back(f.c_str());
      return keys;
    }());
    ASSERT_EQ(SrkSubmit(c, &sub), 0) << Messages();
    ASSERT_EQ(Drain(s), 1) << Messages();
  }
  int DocOf(uint32_t id) {
    char key[512] = "";
    Gsv* gsv = ApiHeap(s);
    if (DlstGetText(gsv, DlstKindEntry(gsv, kDlstSrvSesKey), static_cast<int32_t>(id), "SrkQgwKey", key,
                    sizeof key, 0) != 0) {
      return -1;
    }
    const std::string k = key;
    // The last "/d" starts the file name that `Build` gave: ".../texts/d17.txt" yields 17, as
    // `atoi` stops at the dot. A failed lookup or a key without "/d" gives -1, which is no
    // document's index and so makes the comparison in the test fail.
    const size_t at = k.rfind("/d");
    return at == std::string::npos ? -1 : std::atoi(k.c_str() + at + 2);
  }
  std::set<int> Run(const std::string& text) {
    SrkSearchRecord r{};
    r.header = {sizeof r, kSrkVersion};
    r.selection = text.c_str();
    r.limit = -1;
    SrkSearch* search = nullptr;
    EXPECT_EQ(SrkSearchNew(s, &search, &r), 0) << text << "\n" << Messages();
    std::set<int> out;
    if (search == nullptr) return out;
    uint32_t id = 0;
    uint8_t score = 0;
    // Results are read by rising index until the call returns nonzero. The set drops their order,
    // and the scores are not used.
    for (int32_t i = 0; SrkSearchGetResult(search, i, &id, &score) == 0; i++) out.insert(DocOf(id));
    EXPECT_EQ(SrkSearchFree(search), 0);
    return out;
  }

  SrkSession* s = nullptr;
  Coll* c = nullptr;
  std::vector<Doc> docs;
};

TEST_F(ProfileReferenceTest, GeneratedProfilesEqualTheReferenceAndTheIndex) {
  // An ASSERT inside `Build` only leaves `Build`; this wrapper ends the test too, instead of going
  // on with a half-built collection.
  ASSERT_NO_FATAL_FAILURE(Build(2000, 11));
  Gsv* gsv = ApiHeap(s);
  Prf* prf = nullptr;
  ASSERT_EQ(PrfCreate(gsv, s, &prf, -1, nullptr), 0);
  std::mt19937 rng(23);
  std::vector<Query> queries;
  std::vector<PrfQuery*> handles;
  for (int q = 0; q < 500; q++) {
    const int a = static_cast<int>(rng() % kWordCount);
    int b = static_cast<int>(rng() % kWordCount);
    // Keeps the two words distinct, wrapping at the end of the table: 11 and 11 become 11 and 0.
    if (b == a) b = (b + 1) % kWordCount;
    const int k = static_cast<int>(rng() % kWordCount);
    queries.push_back(Make(q % 10, a, b, k));
    PrfQuery* h = nullptr;
    ASSERT_EQ(PrfQueryAdd(prf, &h, kPrfLanguage, queries.back().profile.c_str(), 0), 0)
        << queries.back().profile;
    // The query's index travels with its handle, so that a hit can be booked under the right entry
    // of `got`.
    PrfQuerySetValue(h, q);
    handles.push_back(h);
  }
  TokenReader* reader = nullptr;
  ASSERT_EQ(TokenListReaderNew(gsv, &reader), 0);
  // query -> document -> score, from the profile and from the reference.
  std::vector<std::map<int, int>> got(queries.size()), want(queries.size());
  for (size_t d = 0; d < docs.size(); d++) {
    std::vector<ListToken> tokens;
    const intptr_t open[4] = {reinterpret_cast<intptr_t>("title"), 0, 0, 0};
    const intptr_t close[4] = {reinterpret_cast<intptr_t>("title"), 1, 0, 0};
    tokens.push_back({341, open});
    bool in_title = true;
    for (int w : docs[d]) {
      if (w == kBreak) {
        // The title zone closes before the first break, which matches the reference's first
        // sentence. {0, kBreak, 1} becomes open, apple, close, break, banana; without a break the
        // zone is closed after the last word.
        if (in_title) tokens.push_back({341, close});
        in_title = false;
        tokens.push_back({302, nullptr});
      } else {
        tokens.push_back({303, kWords[w]});
      }
    }
    if (in_title) tokens.push_back({341, close});
    ASSERT_EQ(StyleCallbackInit(reader, tokens.data(), static_cast<int>(tokens.size())), 0);
    ASSERT_EQ(PrfDocFeed(prf, reader, 0), 0);
    PrfQuery* hits = nullptr;
    ASSERT_EQ(PrfHitsGet(prf, &hits), 0);
    for (PrfQuery* h = hits; h != nullptr; h = PrfQueryNext(h)) {
      got[static_cast<size_t>(PrfQueryValue(h))][static_cast<int>(d)] = PrfQueryScore(h);
    }
    for (size_t q = 0; q < queries.size(); q++) {
      const int score = queries[q].score(docs[d]);
      // Zero scores get no entry, so the map comparison below fails for a missing hit, a surplus
      // hit and a wrong score alike.
      if (score > 0) want[q][static_cast<int>(d)] = score;
    }
  }
  reader->destroy(gsv, reader);
  for (size_t q = 0; q < queries.size(); q++) {
    ASSERT_EQ(got[q], want[q]) << queries[q].profile;
    if (queries[q].engine.empty()) continue;
    std::set<int> docs_wanted;
    for (const auto& [doc, score] : want[q]) docs_wanted.insert(doc);
    ASSERT_EQ(Run(queries[q].engine), docs_wanted) << queries[q].engine;
  }
  for (PrfQuery* h : handles) EXPECT_EQ(PrfQueryFree(prf, h), 0);
  PrfFree(prf);
}

}  // namespace

namespace {

// A profile made for a collection base reads its field-definition and
// document-identifier tables: a "did" table with FWCOUNT gives flat
// positions, so sentences are 15 words either side and Near counts every
// word and break. A base that is not there leaves no profile.
TEST_F(ProfileReferenceTest, CollectionBasesSetFlatPositions) {
  s = NewSession();
  ASSERT_NE(s, nullptr);
  Gsv* gsv = ApiHeap(s);
  Prf* prf = nullptr;
  EXPECT_EQ(PrfCreate(gsv, s, &prf, -1, Path("nowhere/style").c_str()), kPrfCreateFailed);
  EXPECT_EQ(prf, nullptr);
  ASSERT_EQ(PrfCreate(gsv, s, &prf, -1, Path("style/style").c_str()), 0) << Messages();
  // Counted by sentence, as in `Positions`, "apple" and "kilo" in the tokens below are in
  // different sentences and neither query would match; both hits therefore show the flat count.
  PrfQuery* sentence = nullptr;
  PrfQuery* near = nullptr;
  ASSERT_EQ(PrfQueryAdd(prf, &sentence, kPrfLanguage, R"((Sentence "apple", "kilo"))", 0), 0);
  ASSERT_EQ(PrfQueryAdd(prf, &near, kPrfLanguage, R"((Near/3 "apple", "kilo"))", 0), 0);
  TokenReader* reader = nullptr;
  ASSERT_EQ(TokenListReaderNew(gsv, &reader), 0);
  // apple . banana kilo: kilo is 3 positions on (the break counts one).
  const ListToken tokens[] = {{303, "apple"}, {302, nullptr}, {303, "banana"}, {303, "kilo"}};
  ASSERT_EQ(StyleCallbackInit(reader, tokens, 4), 0);
  ASSERT_EQ(PrfDocFeed(prf, reader, 0), 0);
  PrfQuery* hits = nullptr;
  ASSERT_EQ(PrfHitsGet(prf, &hits), 0);
  std::set<PrfQuery*> found;
  for (; hits != nullptr; hits = PrfQueryNext(hits)) found.insert(hits);
  // Compared as a set of handles, so the order of the hit list doesn't matter.
  EXPECT_EQ(found, (std::set<PrfQuery*>{sentence, near}));
  reader->destroy(gsv, reader);
  PrfFree(prf);
}

}  // namespace
