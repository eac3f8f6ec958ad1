// Searches through the engine interface alone: collections made and indexed
// through the entries, queried with generated texts and checked against a
// brute-force scan of the documents' words.
#include "fulltext/provider/srk_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fulltext/provider/srk_api_test_util.h"
#include "fulltext/storage/dlst.h"

namespace {

const char* const kWords[] = {"apple", "banana", "cherry", "delta", "echo", "golf",
                              "hotel", "india",  "kilo",   "lima",  "oscar", "tango"};
constexpr int kWordCount = 12;
using Doc = std::vector<int>;

class SrkSearchTest : public SrkTest {
 protected:
  // A collection of generated documents, one text file each, added through
  // SrkSubmit and the service steps.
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
        d.push_back(static_cast<int>(rng() % kWordCount));
        text += std::string(kWords[d.back()]) + " ";
      }
      docs.push_back(d);
      files.push_back(Path("texts/d" + std::to_string(i) + ".txt"));
      std::ofstream(files.back()) << text << "\n";
    }
    for (size_t first = 0; first < files.size(); first += 8000) {
      std::vector<const char*> keys;
      for (size_t i = first; i < std::min(files.size(), first + 8000); i++) keys.push_back(files[i].c_str());
      const SrkSubmitRecord sub = SubmitRecord(1, keys);
      ASSERT_EQ(SrkSubmit(c, &sub), 0) << Messages();
    }
    ASSERT_EQ(Drain(s), 1) << Messages();
  }
  SrkSearchRecord Record(const char* selection) {
    SrkSearchRecord r{};
    r.header = {sizeof r, kSrkVersion};
    r.selection = selection;
    r.limit = -1;
    return r;
  }
  // The generated document number of a document id, through its key.
  int DocOf(uint32_t id) {
    char key[512] = "";
    Gsv* gsv = ApiHeap(s);
    if (DlstGetText(gsv, DlstKindEntry(gsv, kDlstSrvSesKey), static_cast<int32_t>(id), "SrkQgwKey", key, sizeof key,
                    0) != 0) {
      return -1;
    }
    const std::string k = key;
    const size_t at = k.rfind("/d");
    return at == std::string::npos ? -1 : std::atoi(k.c_str() + at + 2);
  }
  // The documents of every result, and their scores in result order.
  std::set<int> Results(SrkSearch* search, std::vector<int>* scores = nullptr) {
    std::set<int> out;
    uint32_t id = 0;
    uint8_t score = 0;
    for (int32_t n = 0; SrkSearchGetResult(search, n, &id, &score) == 0; n++) {
      out.insert(DocOf(id));
      if (scores != nullptr) scores->push_back(score);
    }
    return out;
  }
  std::set<int> Run(const std::string& text, int16_t want = 0) {
    SrkSearchRecord r = Record(text.c_str());
    SrkSearch* search = nullptr;
    EXPECT_EQ(SrkSearchNew(s, &search, &r), want) << text << "\n" << Messages();
    if (search == nullptr) return {};
    std::set<int> out = Results(search);
    EXPECT_EQ(SrkSearchFree(search), 0);
    return out;
  }

  SrkSession* s = nullptr;
  Coll* c = nullptr;
  std::vector<Doc> docs;
};

bool Has(const Doc& d, int w) { return std::find(d.begin(), d.end(), w) != d.end(); }
bool Adjacent(const Doc& d, int a, int b) {
  for (size_t i = 0; i + 1 < d.size(); i++) {
    if (d[i] == a && d[i + 1] == b) return true;
  }
  return false;
}

// Boolean and phrase query texts compiled by the default parser equal the
// brute-force answers.
TEST_F(SrkSearchTest, GeneratedQueriesEqualTheReference) {
  Build(3000, 5);
  std::mt19937 rng(17);
  for (int q = 0; q < 500; q++) {
    const int a = static_cast<int>(rng() % kWordCount);
    const int b = static_cast<int>(rng() % kWordCount);
    const int k = static_cast<int>(rng() % kWordCount);
    const int kind = static_cast<int>(rng() % 5);
    std::string text;
    std::function<bool(const Doc&)> match;
    switch (kind) {
      case 0:
        text = kWords[a];
        match = [=](const Doc& d) { return Has(d, a); };
        break;
      case 1:
        text = std::string(kWords[a]) + " <And> " + kWords[b];
        match = [=](const Doc& d) { return Has(d, a) && Has(d, b); };
        break;
      case 2:
        text = "(" + std::string(kWords[a]) + " <Or> " + kWords[b] + ") <And> " + kWords[k];
        match = [=](const Doc& d) { return (Has(d, a) || Has(d, b)) && Has(d, k); };
        break;
      case 3:
        text = std::string(kWords[a]) + " <And> <Not> " + kWords[b];
        match = [=](const Doc& d) { return Has(d, a) && !Has(d, b); };
        break;
      default:
        text = "\"" + std::string(kWords[a]) + " " + kWords[b] + "\"";
        match = [=](const Doc& d) { return Adjacent(d, a, b); };
        break;
    }
    std::set<int> want;
    for (size_t d = 0; d < docs.size(); d++) {
      if (match(docs[d])) want.insert(static_cast<int>(d));
    }
    ASSERT_EQ(Run(text), want) << text;
  }
}

}  // namespace
