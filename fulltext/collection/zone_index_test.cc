// Generated HTML pages through the zone filter and index build: every page's
// title and body become zones of the word index, and the words of a
// "NoIndex" element stay out of it.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fulltext/collection/idx_build.h"
#include "fulltext/collection/testing/idx_docs.h"
#include "fulltext/collection/zone_filter.h"
#include "fulltext/runtime/heap.h"

namespace {

struct PageSource {
  CharStream stream{};
  const std::string* text = nullptr;
  size_t at = 0;
};

// A page's tokens as index build reads them: zone marks from the filter, the
// text of its characters and text chunks cut into words.
std::vector<Tok> Filtered(Gsv* gsv, const std::string& filter, const std::string& page) {
  PageSource source;
  source.text = &page;
  source.stream.data = &source;
  source.stream.next = [](Gsv*, CharStream* s) {
    auto* self = static_cast<PageSource*>(s->data);
    return self->at < self->text->size() ? static_cast<unsigned char>((*self->text)[self->at++]) : -1;
  };
  CharStream stream{};
  stream.filter = HEAP_strdup(gsv, gsv->heap, filter.c_str(), kColourDefault);
  stream.source = &source.stream;
  std::vector<Tok> out;
  std::string word;
  auto flush = [&]() {
    if (!word.empty()) out.push_back({kIdxTokWord, word});
    word.clear();
  };
  auto text = [&](const char* p, size_t n) {
    for (size_t i = 0; i < n; i++) {
      if (std::isalnum(static_cast<unsigned char>(p[i])))
        word += p[i];
      else
        flush();
    }
  };
  EXPECT_EQ(FilterSelect(gsv, &stream), 0);
  for (int k; (k = stream.next(gsv, &stream)) >= 0;) {
    const auto* t = reinterpret_cast<const CharToken*>(stream.exchange);
    if (k < 256) {
      const char c = static_cast<char>(k);
      text(&c, 1);
    } else if (k == kZoneTokText) {
      text(t->text, static_cast<size_t>(t->length));
    } else if (k == kZoneTokZone) {
      flush();
      out.push_back({kIdxTokZone, std::string(t->text, static_cast<size_t>(t->length)),
                     static_cast<uint16_t>(t->flag)});
    } else {
      flush();  // tags and fields end a word
    }
  }
  flush();
  if (stream.close != nullptr) stream.close(gsv, &stream);
  HEAP_free(gsv, gsv->heap, stream.filter);
  return out;
}

class ZoneIndexTest : public IdxTask {
 protected:
  void SetUp() override {
    IdxTask::SetUp();
    ZoneFilterInstall();
  }
  void TearDown() override {
    IdxBuildRelease(gsv, &build);
    IdxTask::TearDown();
  }
  FwBuild build{};
};

// The documents of each zone, from the "doc:first-last ..." lists.
std::set<int> DocsOf(const std::string& list) {
  std::set<int> docs;
  std::istringstream in(list);
  for (std::string item; in >> item;) docs.insert(std::stoi(item.substr(0, item.find(':'))));
  return docs;
}

TEST_F(ZoneIndexTest, AThousandPagesHaveTitleAndBodyZonesAndNoIndexWordsStayOut) {
  constexpr int kPages = 1000;
  ListStream stream;
  for (int i = 0; i < kPages; i++) {
    const std::string n = std::to_string(i);
    const std::string page = "<!DOCTYPE html>\n<html><head><title>Page t" + n +
                             "</title></head>\n<body><p>alpha b" + n + " &amp; common</p><!-- note c" + n +
                             " -->\n<NoIndex>secret" + n + " hidden</NoIndex><p>tail</body></html>\n";
    stream.docs.push_back(Filtered(gsv, "zone", page));
  }
  SdbTable *docs = nullptr, *words = nullptr;
  MakePartition("p", kPages, &docs, &words);
  std::vector<FwOccRecord> records(100001);
  build.flags = kIdxDefaultFlags;
  build.records = records.data();
  build.capacity = 100000;
  build.stream = &stream.head;
  ASSERT_EQ(IdxBuildFields(gsv, &build, words), 0);
  ASSERT_EQ(IdxChunkBegin(gsv, &build), 0);
  uint16_t first = 0;
  ASSERT_EQ(IdxDocumentsIndex(gsv, &build, docs, words, &first, kPages), 0);
  ASSERT_EQ(first, kPages);
  ASSERT_EQ(IdxRunWrite(gsv, &build, docs, words, first, 0), 0);

  const auto zones = Dump(words, "FWZONE");
  for (const char* zone : {"title", "body", "html", "head"}) {
    ASSERT_EQ(zones.count(zone), 1u) << zone;
    EXPECT_EQ(DocsOf(zones.at(zone)).size(), static_cast<size_t>(kPages)) << zone;
  }
  const auto lists = Dump(words);
  for (const char* word : {"alpha", "common", "tail", "Page", "t0", "t999", "b500"}) {
    EXPECT_EQ(lists.count(word), 1u) << word;
  }
  // The hidden words, and a comment's text, are not in the index.
  for (const char* word : {"secret0", "secret999", "hidden", "note", "c7"})
    EXPECT_EQ(lists.count(word), 0u) << word;
  // Each title holds its page's own word.
  EXPECT_EQ(DocsOf(lists.at("t42")), std::set<int>{42});
}

}  // namespace
