// Highlight occurrences of small documents with sentences, read through
// the entries, in one list or as offsets of a text fed piece by piece.
#include "fulltext/provider/srk_highlight.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fulltext/provider/srk_api_test_util.h"
#include "fulltext/provider/srk_doc_view.h"
#include "fulltext/query/hl_occur.h"
#include "fulltext/query/query_compile.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/storage/dlst.h"

namespace {

const char kText[] =
    "The apple tree. An apple a day keeps apple pickers busy.\n\nNew paragraph with apple pie.";

class SrkHighlightTest : public SrkTest {
 protected:
  void SetUp() override {
    SrkTest::SetUp();
    s = NewSession();
    ASSERT_NE(s, nullptr);
    Coll* c = Open(s, Path("c"));
    ASSERT_NE(c, nullptr);
    file = Path("doc.txt");
    std::ofstream(file) << kText;
    const SrkSubmitRecord sub = SubmitRecord(1, {file.c_str()});
    ASSERT_EQ(SrkSubmit(c, &sub), 0);
    ASSERT_EQ(Drain(s), 1) << Messages();
    SrkSearchRecord r{};
    r.header = {sizeof r, kSrkVersion};
    r.selection = "apple";
    ASSERT_EQ(SrkSearchNew(s, &search, &r), 0);
    ASSERT_EQ(SrkSearchGetResult(search, 0, &id, nullptr), 0);
  }
  void TearDown() override {
    if (search != nullptr) SrkSearchFree(search);
    SrkTest::TearDown();
  }
  // HighlightOccurrences of a query text in the document.
  std::vector<HlNode> Hits(const char* text, int mode) {
    Gsv* gsv = ApiHeap(s);
    TpcNodeId tree = 0;
    EXPECT_EQ(QueryCompile(gsv, s, 0, text, &tree, 0, nullptr), 0);
    HlNode* list = nullptr;
    int flat = 0;
    EXPECT_EQ(HighlightOccurrences(gsv, DlstKindEntry(gsv, kDlstSrvSesKey), static_cast<int32_t>(id), tree, 0,
                                   mode, &list, &flat, nullptr, 0, nullptr),
              0);
    std::vector<HlNode> out;
    for (HlNode* n = list; n != nullptr; n = n->next) {
      out.push_back(*n);
      out.back().text = nullptr;
      if (n->text != nullptr) words.push_back(n->text);
    }
    HighlightListFree(gsv, list, 1, nullptr);
    QueryTreeRelease(gsv, tree);
    return out;
  }
  // The entries of the text fed in pieces cut at `cuts`.
  std::vector<uint32_t> Stream(const HlNode* hits, const std::vector<size_t>& cuts) {
    SrkHighlightStreamBlock b{};
    b.header = {sizeof b, kSrkVersion};
    b.session = s;
    b.hits = hits;
    b.flat = 1;
    std::vector<uint32_t> out;
    const std::string text = kText;
    size_t from = 0;
    for (size_t cut : cuts) {
      EXPECT_EQ(HighlightStream(&b, text.data() + from, static_cast<int32_t>(cut - from)), 0);
      out.insert(out.end(), b.entries, b.entries + b.count);
      from = cut;
    }
    EXPECT_EQ(HighlightStream(&b, text.data() + from, static_cast<int32_t>(text.size() - from)), 0);
    out.insert(out.end(), b.entries, b.entries + b.count);
    EXPECT_EQ(HighlightStream(&b, nullptr, 0), 0);
    out.insert(out.end(), b.entries, b.entries + b.count);
    EXPECT_EQ(HighlightStreamFree(&b), 0);
    return out;
  }
  SrkSession* s = nullptr;
  SrkSearch* search = nullptr;
  uint32_t id = 0;
  std::string file;
  std::vector<std::string> words;
};

// Every "apple" of the text is a hit; mode 2 gives the word once with its
// text; an absent word gives an empty list.
TEST_F(SrkHighlightTest, OccurrencesByPositionAndByWord) {
  const std::vector<HlNode> hits = Hits("apple", 0);
  ASSERT_EQ(hits.size(), 4u);
  for (size_t i = 1; i < hits.size(); i++) EXPECT_LT(hits[i - 1].position, hits[i].position);
  for (const HlNode& h : hits) EXPECT_EQ(h.span, 4);
  const std::vector<HlNode> once = Hits("apple", 2);
  ASSERT_EQ(once.size(), 1u);
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(words[0], "apple");
  EXPECT_TRUE(Hits("banana", 0).empty());
  EXPECT_EQ(Hits("\"apple pie\"", 0).size(), 2u);
}

// The offsets of the hits in the text: the same whether the text comes
// whole or cut inside words; a hit past the fed text gives no entry.
TEST_F(SrkHighlightTest, StreamedOffsetsDoNotDependOnThePieces) {
  std::vector<HlNode> hits = Hits("apple", 0);
  ASSERT_EQ(hits.size(), 4u);
  HlNode past{};
  past.position = 10000;
  hits.push_back(past);
  for (size_t i = 0; i + 1 < hits.size(); i++) hits[i].next = &hits[i + 1];
  hits.back().next = nullptr;
  const std::string text = kText;
  std::vector<uint32_t> want;
  for (size_t at = text.find("apple"); at != std::string::npos; at = text.find("apple", at + 1)) {
    want.push_back(static_cast<uint32_t>(at) | 5u << 24);
  }
  EXPECT_EQ(Stream(hits.data(), {}), want);
  EXPECT_EQ(Stream(hits.data(), {6}), want);  // "The ap|ple"
  EXPECT_EQ(Stream(hits.data(), {6, 7, 40, 41}), want);
  for (size_t cut = 1; cut < text.size(); cut += 3) EXPECT_EQ(Stream(hits.data(), {cut}), want) << cut;
  SrkHighlightStreamBlock b{};
  b.header = {8, kSrkVersion};
  EXPECT_EQ(HighlightStream(&b, "x", 1), kSrkBadRecord);
  b.header.size = sizeof b;
  EXPECT_EQ(HighlightStream(&b, "x", 1), kSrkBadHandle);
}

// A highlighted view gives the document's text back whole, whatever the
// budget, with every hit as a highlighted word at its character offset.
TEST_F(SrkHighlightTest, HighlightedViewsReadInBudgetedPieces) {
  const std::string text = kText;
  std::vector<int32_t> want;
  for (size_t at = text.find("apple"); at != std::string::npos; at = text.find("apple", at + 1)) {
    want.push_back(static_cast<int32_t>(at));
  }
  for (int32_t budget : {0, 7, 20, 1000}) {
    SrkDocViewRequest q{};
    q.header = {sizeof q, kSrkVersion};
    q.kind = 1;
    q.search = search;
    q.doc_id = id;
    SrkDocView* view = nullptr;
    ASSERT_EQ(SrkDocViewNew(s, &view, &q), 0) << Messages();
    std::string got;
    std::vector<int32_t> marks;
    bool end = false;
    for (int reads = 0; !end && reads < 1000; reads++) {
      SrkDocViewReadRequest r{};
      r.header = {sizeof r, kSrkVersion};
      r.budget = budget;
      SrkDocText* t = nullptr;
      const int16_t status = SrkDocViewRead(view, &r, &t);  // 15: a word longer than the budget
      ASSERT_TRUE(status == 0 || (status == kSrkViewOverBudget && budget < 10)) << budget << " " << status;
      for (int32_t i = 0; i < t->count; i++) {
        const SrkTextElement& e = t->elements[i];
        if (e.kind == kSrkElementEnd) {
          end = true;
          continue;
        }
        if (e.kind == kSrkElementHighlight) {
          EXPECT_EQ(std::string(e.text, static_cast<size_t>(e.length)), "apple");
          marks.push_back(e.position);
        }
        got.append(e.text, static_cast<size_t>(e.length));
      }
      EXPECT_EQ(SrkDocViewReadFree(t), 0);
    }
    EXPECT_TRUE(end);
    EXPECT_EQ(got, text) << budget;
    EXPECT_EQ(marks, want) << budget;
    EXPECT_EQ(SrkDocViewFree(view), 0);
  }
}

// A first word longer than the budget comes whole with status 15; budget -2
// reads nothing; unknown kinds and a missing output are refused.
TEST_F(SrkHighlightTest, ViewBudgetsAndBadRequests) {
  const std::string other = Path("long.txt");
  std::ofstream(other) << "Incomprehensibilities abound here.";
  Coll* c = nullptr;
  ASSERT_EQ(SrkCollectionFind(s, Path("c").c_str(), &c), 0);
  const SrkSubmitRecord sub = SubmitRecord(1, {other.c_str()});
  ASSERT_EQ(SrkSubmit(c, &sub), 0);
  ASSERT_EQ(Drain(s), 1);
  SrkDocFindRecord f{};
  f.header = {sizeof f, kSrkVersion};
  f.key = other.c_str();
  SrkDocFindResult* found = nullptr;
  ASSERT_EQ(SrkDocFind(s, &f, &found), 0);
  SrkDocViewRequest q{};
  q.header = {sizeof q, kSrkVersion};
  q.doc_id = found->doc_id;
  EXPECT_EQ(SrkDocFindFree(found), 0);
  SrkDocView* view = nullptr;
  ASSERT_EQ(SrkDocViewNew(s, &view, &q), 0) << Messages();
  SrkDocViewReadRequest r{};
  r.header = {sizeof r, kSrkVersion};
  r.budget = -2;
  SrkDocText* t = nullptr;
  ASSERT_EQ(SrkDocViewRead(view, &r, &t), 0);
  EXPECT_EQ(t->count, 0);
  EXPECT_EQ(SrkDocViewReadFree(t), 0);
  r.budget = 10;
  ASSERT_EQ(SrkDocViewRead(view, &r, &t), kSrkViewOverBudget);
  ASSERT_EQ(t->count, 1);
  EXPECT_EQ(std::string(t->elements[0].text), "Incomprehensibilities");
  EXPECT_EQ(SrkDocViewReadFree(t), 0);
  ASSERT_EQ(SrkDocViewRead(view, &r, &t), 0);
  ASSERT_GE(t->count, 1);
  EXPECT_EQ(std::string(t->elements[0].text), " abound ");
  EXPECT_EQ(SrkDocViewReadFree(t), 0);
  EXPECT_EQ(SrkDocViewFree(view), 0);
  q.kind = 5;
  EXPECT_EQ(SrkDocViewNew(s, &view, &q), kSrkBadArg);
  q.kind = 1;  // highlighted without a search
  EXPECT_EQ(SrkDocViewNew(s, &view, &q), kSrkMissingArg);
  EXPECT_EQ(SrkDocViewNew(s, nullptr, &q), kSrkBadArg);
  EXPECT_EQ(view, nullptr);
}

// What a view reads, joined: the texts, the highlighted words' positions
// (and whether they carried a text), and whether the end came.
struct ViewRun {
  int32_t kind = -1;
  std::string text;
  std::vector<int32_t> marks;
  bool marks_have_text = false;
  bool end = false;
};
ViewRun ReadView(SrkSession* s, SrkSearch* search, uint32_t id, int32_t kind, int32_t budget = 0) {
  ViewRun run;
  SrkDocViewRequest q{};
  q.header = {sizeof q, kSrkVersion};
  q.kind = kind;
  q.search = search;
  q.doc_id = id;
  SrkDocView* view = nullptr;
  EXPECT_EQ(SrkDocViewNew(s, &view, &q), 0);
  if (view == nullptr) return run;
  run.kind = view->kind;
  for (int reads = 0; !run.end && reads < 1000; reads++) {
    SrkDocViewReadRequest r{};
    r.header = {sizeof r, kSrkVersion};
    r.budget = budget;
    SrkDocText* t = nullptr;
    EXPECT_EQ(SrkDocViewRead(view, &r, &t), 0);
    if (t == nullptr) break;
    for (int32_t i = 0; i < t->count; i++) {
      const SrkTextElement& e = t->elements[i];
      if (e.kind == kSrkElementEnd) run.end = true;
      if (e.kind == kSrkElementHighlight) {
        run.marks.push_back(e.position);
        run.marks_have_text = run.marks_have_text || e.text != nullptr;
      }
      if (e.text != nullptr) run.text.append(e.text, static_cast<size_t>(e.length));
    }
    EXPECT_EQ(SrkDocViewReadFree(t), 0);
  }
  EXPECT_EQ(SrkDocViewFree(view), 0);
  return run;
}

// A plain document has no converted view: kinds 2 and 3 read as 0 and 1;
// kind 4 gives the text the gateway keeps, as it stands.
TEST_F(SrkHighlightTest, APlainDocumentsViewsFollowItsKind) {
  EXPECT_EQ(ReadView(s, search, id, 2).kind, 0);
  const ViewRun marked = ReadView(s, search, id, 3, 16);
  EXPECT_EQ(marked.kind, 1);
  EXPECT_EQ(marked.text, kText);
  EXPECT_EQ(marked.marks.size(), 4u);
  const ViewRun raw = ReadView(s, search, id, 4, 9);
  EXPECT_EQ(raw.kind, 4);
  EXPECT_EQ(raw.text, kText);
  EXPECT_TRUE(raw.end);
}

// Documents whose format reads their gateway file through the automatic
// filter: the highlighted view shows them converted as index build read
// them, with the hits where the word index has them; kind 2 hands the
// document's location to the conversion library's "icf" filter; kind 3
// adds the hits' positions after that text, without their words; kind 4
// gives the file as it stands. (The test conversion library upper-cases
// what it reads.)
TEST_F(SrkTest, DocumentsOfTheAutomaticKindHaveConvertedViews) {
  SrkSession* s = NewSession();
  ASSERT_NE(s, nullptr);
  std::filesystem::create_directories(Path("data"));
  std::filesystem::create_directories(Path("filters"));
  std::filesystem::copy_file(KRO_TESTDRV_PATH, Path("filters/kcvtfilt.so"));
  ASSERT_EQ(IO_setsearchpath(ApiHeap(s), Path("data").c_str(), nullptr), 0);
  {
    std::ifstream in(Path("style/style.ddd"));
    std::string ddd((std::istreambuf_iterator<char>(in)), {});
    const size_t at = ddd.find("    fixwidth: _DOCID");
    ASSERT_NE(at, std::string::npos);
    ddd.insert(at, "    varwidth: DOCFORMAT\tddf\n");
    std::ofstream(Path("style/style.ddd")) << ddd;
  }
  Coll* c = Open(s, Path("v"));
  ASSERT_NE(c, nullptr);
  std::ofstream(Path("v/style/conv.dft")) << "$control: 1\ndft:\n{\nfield: QgwFile\n\t/filter = auto\n}\n";
  const std::string doc = Path("doc.txt");
  const std::string text = "Apple pie and an apple tree.\n";
  std::ofstream(doc) << text;
  const std::string bulk = Path("v/all.blk");
  std::ofstream(bulk) << "SrkQgwKey: " << doc << "\nDOCFORMAT: conv\n<<EOD>>\n";
  const SrkSubmitRecord sub = SubmitRecord(4, {bulk.c_str()});
  ASSERT_EQ(SrkSubmit(c, &sub), 0) << Messages();
  ASSERT_EQ(Drain(s), 1) << Messages();
  SrkSearchRecord r{};
  r.header = {sizeof r, kSrkVersion};
  r.selection = "apple";
  SrkSearch* search = nullptr;
  ASSERT_EQ(SrkSearchNew(s, &search, &r), 0) << Messages();
  uint32_t id = 0;
  ASSERT_EQ(SrkSearchGetResult(search, 0, &id, nullptr), 0) << Messages();

  const ViewRun plain = ReadView(s, search, id, 1);
  EXPECT_EQ(plain.kind, 1);
  EXPECT_EQ(plain.text, "APPLE PIE AND AN APPLE TREE.\n");
  EXPECT_EQ(plain.marks, (std::vector<int32_t>{0, 17}));
  EXPECT_TRUE(plain.marks_have_text);

  const ViewRun converted = ReadView(s, search, id, 2, 5);
  EXPECT_EQ(converted.kind, 2);
  EXPECT_EQ(converted.text, "<<QUARRYFNAMEQGWSTREAM>>");
  EXPECT_TRUE(converted.end);

  const ViewRun marked = ReadView(s, search, id, 3);
  EXPECT_EQ(marked.kind, 3);
  EXPECT_EQ(marked.text.substr(0, 24), "<<QUARRYFNAMEQGWSTREAM>>");
  EXPECT_EQ(marked.marks, (std::vector<int32_t>{0, 17}));
  EXPECT_FALSE(marked.marks_have_text);
  EXPECT_TRUE(marked.end);

  const ViewRun raw = ReadView(s, search, id, 4);
  EXPECT_EQ(raw.kind, 4);
  EXPECT_EQ(raw.text, text);
  SrkSearchFree(search);
}

// A document format that places its pieces: the view lays the text out as
// the layout asks, lines down from where the text stands and blanks across.
TEST_F(SrkTest, AViewLaysOutAPlacedFormat) {
  SrkSession* s = NewSession();
  ASSERT_NE(s, nullptr);
  {
    std::ifstream in(Path("style/style.ddd"));
    std::string ddd((std::istreambuf_iterator<char>(in)), {});
    const size_t at = ddd.find("    fixwidth: _DOCID");
    ASSERT_NE(at, std::string::npos);
    ddd.insert(at, "    varwidth: DOCFORMAT\tddf\n");
    std::ofstream(Path("style/style.ddd")) << ddd;
  }
  Coll* c = Open(s, Path("p"));
  ASSERT_NE(c, nullptr);
  std::ofstream(Path("p/style/placed.dft"))
      << "$control: 1\ndft:\n{\nconstant: Title\n\t/row = 3\n\t/col = 5\nfield: QgwFile\n\t/delta-row = 1\n"
         "\t/delta-col = 2\n}\n";
  const std::string doc = Path("doc.txt");
  std::ofstream(doc) << "body words";
  const std::string bulk = Path("p/all.blk");
  std::ofstream(bulk) << "SrkQgwKey: " << doc << "\nDOCFORMAT: placed\n<<EOD>>\n";
  const SrkSubmitRecord sub = SubmitRecord(4, {bulk.c_str()});
  ASSERT_EQ(SrkSubmit(c, &sub), 0) << Messages();
  ASSERT_EQ(Drain(s), 1) << Messages();
  SrkSearchRecord r{};
  r.header = {sizeof r, kSrkVersion};
  r.selection = "body";
  SrkSearch* search = nullptr;
  ASSERT_EQ(SrkSearchNew(s, &search, &r), 0) << Messages();
  uint32_t id = 0;
  ASSERT_EQ(SrkSearchGetResult(search, 0, &id, nullptr), 0) << Messages();
  const ViewRun view = ReadView(s, search, id, 1);
  EXPECT_EQ(view.kind, 1);
  EXPECT_EQ(view.text, "\n\n    Title\n  body words") << Messages();
  EXPECT_EQ(view.marks, std::vector<int32_t>{14});
  SrkSearchFree(search);
}

// Without the conversion library a document whose format names "auto" says
// so and is left out, while the other documents are indexed.
TEST_F(SrkTest, WithoutTheConversionLibraryAutomaticDocumentsAreLeftOut) {
  SrkSession* s = NewSession();
  ASSERT_NE(s, nullptr);
  std::filesystem::create_directories(Path("data"));
  ASSERT_EQ(IO_setsearchpath(ApiHeap(s), Path("data").c_str(), nullptr), 0);
  {
    std::ifstream in(Path("style/style.ddd"));
    std::string ddd((std::istreambuf_iterator<char>(in)), {});
    const size_t at = ddd.find("    fixwidth: _DOCID");
    ASSERT_NE(at, std::string::npos);
    ddd.insert(at, "    varwidth: DOCFORMAT\tddf\n");
    std::ofstream(Path("style/style.ddd")) << ddd;
  }
  Coll* c = Open(s, Path("v"));
  ASSERT_NE(c, nullptr);
  std::ofstream(Path("v/style/conv.dft")) << "$control: 1\ndft:\n{\nfield: QgwFile\n\t/filter = auto\n}\n";
  const std::string doc = Path("doc.txt"), other = Path("other.txt");
  std::ofstream(doc) << "Apple pie.\n";
  std::ofstream(other) << "Apple tree.\n";
  const std::string bulk = Path("v/all.blk");
  std::ofstream(bulk) << "SrkQgwKey: " << doc << "\nDOCFORMAT: conv\n<<EOD>>\nSrkQgwKey: " << other
                      << "\n<<EOD>>\n";
  const SrkSubmitRecord sub = SubmitRecord(4, {bulk.c_str()});
  ASSERT_EQ(SrkSubmit(c, &sub), 0) << Messages();
  ASSERT_EQ(Drain(s), 1) << Messages();
  EXPECT_TRUE(Posted("The format-conversion library was not found")) << Messages();
  SrkSearchRecord r{};
  r.header = {sizeof r, kSrkVersion};
  r.selection = "apple";
  SrkSearch* search = nullptr;
  ASSERT_EQ(SrkSearchNew(s, &search, &r), 0) << Messages();
  uint32_t id = 0;
  ASSERT_EQ(SrkSearchGetResult(search, 0, &id, nullptr), 0);
  EXPECT_NE(SrkSearchGetResult(search, 1, &id, nullptr), 0);  // the other document alone
  SrkDocFindRecord f{};
  f.header = {sizeof f, kSrkVersion};
  f.key = other.c_str();
  SrkDocFindResult* found = nullptr;
  ASSERT_EQ(SrkDocFind(s, &f, &found), 0) << Messages();
  EXPECT_EQ(found->doc_id, id);
  EXPECT_EQ(SrkDocFindFree(found), 0);
  f.key = doc.c_str();  // left out
  EXPECT_EQ(SrkDocFind(s, &f, &found), kSrkDocNotFound);
  SrkSearchFree(search);
}

// The folder of the outside conversion library, as the "auto" filters find
// it: beside a directory of the data search list.
TEST_F(SrkTest, FilterDirGetGivesTheConversionLibrarysFolder) {
  SrkSession* s = NewSession();
  ASSERT_NE(s, nullptr);
  std::filesystem::create_directories(Path("data"));
  ASSERT_EQ(IO_setsearchpath(ApiHeap(s), Path("data").c_str(), nullptr), 0);
  char dir[kPathMax];
  EXPECT_EQ(FilterDirGet(s, dir, sizeof dir), kSrkFailed);  // no folder holds it
  std::filesystem::create_directories(Path("_nti35/filters"));
  ASSERT_EQ(FilterDirGet(s, dir, sizeof dir), 0) << Messages();
  EXPECT_EQ(std::filesystem::weakly_canonical(dir),
            std::filesystem::weakly_canonical(Path("_nti35/filters")));
  char small[4] = "xyz";
  EXPECT_EQ(FilterDirGet(s, small, sizeof small), kSrkFailed);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(FilterDirGet(s, nullptr, 10), kSrkBadArg);
  EXPECT_EQ(FilterDirGet(nullptr, dir, sizeof dir), kSrkBadHandle);
}

}  // namespace
