// Full-text searches of view indexes through the high-level API, as an
// application makes them: the platform stand-in routes KVIndexFTSearch to
// the provider, which answers from the database's index with the notes a
// plain scan of their texts finds.
#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fulltext/provider/ftq_test_util.h"

namespace {

// Fills a database with notes made of random words, indexes it, and checks full-text searches of
// an open view against a direct scan of the same words kept in memory. Each query is paired with a
// predicate that says the same thing in C++, and the notes the view lists must be those the
// predicate accepts. The view handle carries state from call to call: a search replaces the
// result, a refining search narrows it, clearing removes it, and a failed search leaves it alone.
const char* const kWords[] = {"amber", "birch", "cedar", "delta", "ember", "fjord", "grove", "heron"};

// The test's own copy of a stored note. Words stay separate so that the predicates compare whole
// words and need nothing from the engine.
struct Note {
  CairnNoteId id = 0;
  std::vector<std::string> subject, body;
  double price = 0;
};

bool Has(const std::vector<std::string>& words, const std::string& w) {
  return std::find(words.begin(), words.end(), w) != words.end();
}
// Looks in both fields, so "cedar & delta" also holds for a note with one word in its subject and
// the other in its body.
bool HasWord(const Note& n, const std::string& w) { return Has(n.subject, w) || Has(n.body, w); }
// Works on one field at a time: a phrase may not begin at the end of the subject and finish in the
// body.
bool HasPhrase(const std::vector<std::string>& words, const std::string& a, const std::string& b) {
  // Written as i + 1 < size because size - 1 would wrap round for an empty list.
  for (size_t i = 0; i + 1 < words.size(); i++) {
    if (words[i] == a && words[i + 1] == b) return true;
  }
  return false;
}
bool HasPrefix(const Note& n, const std::string& p) {
  for (const auto* field : {&n.subject, &n.body}) {
    for (const std::string& w : *field) {
      // compare() cuts the word to the length of the prefix, so "fjord" matches "fj"; a word
      // shorter than the prefix simply compares unequal.
      if (w.compare(0, p.size(), p) == 0) return true;
    }
  }
  return false;
}

std::string Join(const std::vector<std::string>& words) {
  std::string s;
  for (const std::string& w : words) s += (s.empty() ? "" : " ") + w;
  return s;
}

// Opens things from the outside in: notes, index, database, view. The tests work on ix and take
// their expected answers from notes.
class FtqViewSearchTest : public FtqTest {
 protected:
  void SetUp() override {
    FtqTest::SetUp();
    CairnDbHandle db = NewDb("view.nsf");
    // The fixed seed gives the same notes on every run, and taking remainders directly avoids the
    // standard distributions, whose results may differ between libraries. Another seed, or another
    // order of the calls to rng, could leave a query without hits and trip the check for an empty
    // expectation.
    std::mt19937 rng(7);
    for (int i = 0; i < 40; i++) {
      Note n;
      for (int w = 0; w < 2; w++) n.subject.push_back(kWords[rng() % 8]);
      for (int w = 0; w < 6; w++) n.body.push_back(kWords[rng() % 8]);
      // Whole prices from 0 to 19, so "[Price] > 14" accepts 15 to 19.
      n.price = static_cast<double>(rng() % 20);
      CairnNoteHandle h = 0;
      ASSERT_EQ(STONoteCreate(db, &h), 0);
      const std::string subject = Join(n.subject), body = Join(n.body);
      STOItemSetText(h, "Subject", subject.data(), static_cast<uint32_t>(subject.size()));
      STOItemSetText(h, "Body", body.data(), static_cast<uint32_t>(body.size()));
      STOItemSetNumber(h, "Price", n.price);
      ASSERT_EQ(STONoteUpdate(h, 0), 0);
      STONoteGetInfo(h, CAIRN_NOTE_ID, &n.id);
      STONoteClose(h);
      // Added last, since the list takes a copy and the id is known only after the update.
      notes.push_back(n);
    }
    ASSERT_EQ(Index("view.nsf"), KV_OK) << Error();
    ASSERT_EQ(KVDatabaseOpen("Local", "view.nsf", 0, &kdb), KV_OK);
    ASSERT_EQ(KVIndexOpen(kdb, &ix), KV_OK);
    // The view takes in every note, so a search of it can be compared with a scan of the whole
    // database.
    ASSERT_EQ(KVIndexSearch(ix, "SELECT @All", 0, 0), KV_OK) << Error();
  }
  void TearDown() override {
    // TearDown also runs when SetUp stopped early, so handles that were never opened are skipped.
    // The view is closed before its database.
    if (ix != 0) KVIndexClose(ix);
    if (kdb != 0) KVDatabaseClose(kdb, 0);
    FtqTest::TearDown();
  }
  // The notes the index lists from its start, with the score of each.
  std::vector<std::pair<CairnNoteId, int32_t>> Listed() {
    std::vector<std::pair<CairnNoteId, int32_t>> out;
    // Goes back to before the first entry. Without this a second listing would start where the
    // last one ended.
    EXPECT_EQ(KVIndexSetViewPosition(ix, "0"), KV_OK);
    uint32_t note = 0;
    while (KVIndexNavigate(ix, KV_NAV_NEXT, 0, &note, nullptr) == KV_OK) {
      // Reset for each entry, so a failed read shows as -1 and not as the score of the note
      // before.
      int32_t score = -1;
      EXPECT_EQ(KVIndexGetProperty(ix, KV_IXPROP_SCORE, &score), KV_OK);
      out.emplace_back(note, score);
    }
    return out;
  }
  std::set<CairnNoteId> Scan(const std::function<bool(const Note&)>& keep) {
    std::set<CairnNoteId> out;
    for (const Note& n : notes) {
      if (keep(n)) out.insert(n.id);
    }
    return out;
  }
  // Tells whether the view shows a full-text result: 1 after a search, 0 once cleared. The -1
  // stands for neither and shows a failed read.
  int32_t FtResult() {
    int32_t v = -1;
    EXPECT_EQ(KVIndexGetProperty(ix, KV_IXPROP_FT_RESULT, &v), KV_OK);
    return v;
  }

  std::vector<Note> notes;
  KVHANDLE kdb = 0, ix = 0;
};

TEST_F(FtqViewSearchTest, SearchesFindWhatAScanOfTheTextsFinds) {
  // The predicates spell out how a query is meant: a bare word counts in either field, a quoted
  // phrase needs neighbouring words in one field, and a field test looks at that field alone.
  const struct {
    const char* query;
    std::function<bool(const Note&)> keep;
  } cases[] = {
      {"cedar", [](const Note& n) { return HasWord(n, "cedar"); }},
      {"\"amber birch\"",
       [](const Note& n) {
         return HasPhrase(n.subject, "amber", "birch") || HasPhrase(n.body, "amber", "birch");
       }},
      {"fj*", [](const Note& n) { return HasPrefix(n, "fj"); }},
      {"[Subject] CONTAINS heron", [](const Note& n) { return Has(n.subject, "heron"); }},
      {"[Price] > 14", [](const Note& n) { return n.price > 14; }},
      {"cedar & delta", [](const Note& n) { return HasWord(n, "cedar") && HasWord(n, "delta"); }},
      {"cedar | delta", [](const Note& n) { return HasWord(n, "cedar") || HasWord(n, "delta"); }},
      {"cedar & !delta", [](const Note& n) { return HasWord(n, "cedar") && !HasWord(n, "delta"); }},
      {"(grove | ember) & !amber",
       [](const Note& n) { return (HasWord(n, "grove") || HasWord(n, "ember")) && !HasWord(n, "amber"); }},
  };
  for (const auto& c : cases) {
    const std::set<CairnNoteId> want = Scan(c.keep);
    // A search without hits is reported as a failure, so an empty expectation could not be checked
    // by the code below.
    ASSERT_FALSE(want.empty()) << c.query;  // every case finds something in the fixture
    ASSERT_EQ(KVIndexFTSearch(ix, c.query, KV_FT_SEARCH_SCORES, KV_FT_SORT_RELEVANCE, 0), KV_OK)
        << c.query << ": " << Error() << "\n"
        << LogText();
    EXPECT_EQ(FtResult(), 1);
    const auto listed = Listed();
    std::set<CairnNoteId> got;
    // Scores must lie between 1 and 100 and never rise from one entry to the next; equal scores
    // may follow each other in either order.
    for (size_t i = 0; i < listed.size(); i++) {
      got.insert(listed[i].first);
      EXPECT_GT(listed[i].second, 0) << c.query;
      EXPECT_LE(listed[i].second, 100) << c.query;
      if (i > 0) {
        EXPECT_GE(listed[i - 1].second, listed[i].second) << c.query;
      }
    }
    EXPECT_EQ(got, want) << c.query;
    // The set hides repeats, so the count is compared as well: a note listed twice would pass the
    // check above but not this one.
    EXPECT_EQ(listed.size(), want.size()) << c.query;
  }
  // In the view's order instead, with the same scores.
  ASSERT_EQ(KVIndexFTSearch(ix, "cedar | delta", 0, KV_FT_SORT_VIEW, 0), KV_OK) << Error();
  const auto in_view = Listed();
  // Pairs compare by their first member first, so this checks that the notes come in ascending
  // order of id.
  EXPECT_TRUE(std::is_sorted(in_view.begin(), in_view.end()));
  // A maximum keeps the best hits.
  ASSERT_EQ(KVIndexFTSearch(ix, "cedar | delta", 0, KV_FT_SORT_RELEVANCE, 3), KV_OK) << Error();
  // More than three notes match without the limit, or the count would say nothing about it.
  EXPECT_EQ(Listed().size(), 3u);

  // Clearing lists the whole view again.
  ASSERT_EQ(KVIndexFTSearch(ix, "", KV_FT_SEARCH_CLEAR, 0, 0), KV_OK);
  EXPECT_EQ(FtResult(), 0);
  EXPECT_EQ(Listed().size(), notes.size());
}

TEST_F(FtqViewSearchTest, RefiningSearchesWithinTheLastResultAndAFailureKeepsIt) {
  ASSERT_EQ(KVIndexFTSearch(ix, "cedar", 0, KV_FT_SORT_VIEW, 0), KV_OK) << Error();
  // The refine flag makes this "cedar" and "delta" together. Without it the search would start
  // over and list every note with "delta".
  ASSERT_EQ(KVIndexFTSearch(ix, "delta", KV_FT_SEARCH_REFINE, KV_FT_SORT_VIEW, 0), KV_OK) << Error();
  std::set<CairnNoteId> got;
  for (const auto& [id, score] : Listed()) got.insert(id);
  const std::set<CairnNoteId> both =
      Scan([](const Note& n) { return HasWord(n, "cedar") && HasWord(n, "delta"); });
  EXPECT_EQ(got, both);
  // A word of no note leaves nothing: the search fails and the view keeps
  // the result it had.
  EXPECT_EQ(KVIndexFTSearch(ix, "zyzzyva", KV_FT_SEARCH_REFINE, KV_FT_SORT_VIEW, 0), KV_ERR_FT_PROVIDER);
  // Listed again from the view itself, to show that the failed search changed neither the notes
  // nor the result flag.
  got.clear();
  for (const auto& [id, score] : Listed()) got.insert(id);
  EXPECT_EQ(got, both);
  EXPECT_EQ(FtResult(), 1);
  // A plain search starts over.
  ASSERT_EQ(KVIndexFTSearch(ix, "birch", 0, KV_FT_SORT_VIEW, 0), KV_OK) << Error();
  got.clear();
  for (const auto& [id, score] : Listed()) got.insert(id);
  // Compared with all the notes holding "birch", whether or not they hold "cedar" or "delta", so
  // nothing of the refined result may linger.
  EXPECT_EQ(got, Scan([](const Note& n) { return HasWord(n, "birch"); }));
}

TEST_F(FtqViewSearchTest, DeletingTheIndexGivesNoIndexAgain) {
  // Run first so that the view has a result to keep when the index goes away.
  ASSERT_EQ(KVIndexFTSearch(ix, "amber", 0, KV_FT_SORT_RELEVANCE, 0), KV_OK) << Error();
  ASSERT_EQ(KVDatabaseDeleteFTIndex(kdb), KV_OK) << Error();
  EXPECT_EQ(KVIndexFTSearch(ix, "amber", 0, KV_FT_SORT_RELEVANCE, 0), KV_ERR_NO_FT_INDEX);
  // The failed search leaves the earlier result in the view.
  EXPECT_EQ(FtResult(), 1);
  ASSERT_EQ(KVIndexFTSearch(ix, "", KV_FT_SEARCH_CLEAR, 0, 0), KV_OK);
  // The same error comes with and without an earlier result in the view; clearing itself needs no
  // index.
  EXPECT_EQ(KVIndexFTSearch(ix, "amber", 0, KV_FT_SORT_RELEVANCE, 0), KV_ERR_NO_FT_INDEX);
  // Indexed again, it answers again.
  ASSERT_EQ(Index("view.nsf"), KV_OK) << Error();
  // The database and view handles have stayed open all along: a new index is picked up without
  // opening either again.
  ASSERT_EQ(KVIndexFTSearch(ix, "amber", 0, KV_FT_SORT_RELEVANCE, 0), KV_OK) << Error();
  EXPECT_EQ(Listed().size(), Scan([](const Note& n) { return HasWord(n, "amber"); }).size());
}

}  // namespace
