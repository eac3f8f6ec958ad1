// The zone filter in HTML mode over generated HTML pages, against libxml2's
// HTML parser (htmlReadMemory) walking the same pages' element trees.
#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/fulltext/bench_task.h"
#include "fulltext/collection/zone_filter.h"
#include "fulltext/runtime/heap.h"

namespace {

// Both benchmarks read the same pages from Pages(), which builds them once, and fetch them before
// their timed loop. One pulls tokens out of a filter stream that in turn pulls bytes from a
// Source; the other has libxml2 build a tree per page and counts its elements with Walk. Each runs
// a single iteration, so one pass over a little more than 100 MiB is the whole measurement, and
// both report their rate over the bytes of page text.
constexpr size_t kTotalBytes = 100u << 20;

// Pages of about 8 KB: a head with a title, headings, paragraphs with links,
// bold words and entities, a list and a comment.
std::vector<std::string> MakePages() {
  std::vector<std::string> pages;
  size_t total = 0;
  uint32_t seed = 7;
  auto word = [&seed]() {
    static const char* const kWords[] = {"alpha",  "river",   "stone",  "quiet",  "bridge",
                                         "north",  "lantern", "copper", "window", "garden",
                                         "signal", "harbour", "velvet", "marble", "orbit"};
    // A linear congruential step with a fixed start, so the pages repeat from run to run. The
    // index comes from the upper half because the low bits of such a generator have short periods.
    seed = seed * 1103515245u + 12345u;
    return kWords[(seed >> 16) % 15];
  };
  for (int n = 0; total < kTotalBytes; n++) {
    std::string p = "<!DOCTYPE html>\n<html><head><title>Page " + std::to_string(n) + " " + word() +
                    "</title></head>\n<body>\n<!-- generated page -->\n";
    // Whole sections are appended until the limit is passed, so a page ends somewhat over 8000
    // bytes.
    while (p.size() < 8000) {
      p += "<h2>" + std::string(word()) + " " + word() + "</h2>\n<p>";
      for (int i = 0; i < 40; i++) {
        // Of the 40 words, i = 4, 13, 22 and 31 become links, i = 7, 18 and 29 become bold with
        // two entities, and the other 33 are plain.
        if (i % 9 == 4) {
          p += "<a href=\"/page/" + std::to_string(i) + ".html\">" + word() + "</a> ";
        } else if (i % 11 == 7) {
          p += "<b>" + std::string(word()) + "</b> caf&eacute; &amp; ";
        } else {
          p += word();
          p += ' ';
        }
      }
      p += "</p>\n<ul><li>" + std::string(word()) + "</li><li>" + word() + "</li></ul>\n";
    }
    p += "</body></html>\n";
    total += p.size();
    pages.push_back(std::move(p));
  }
  return pages;
}

const std::vector<std::string>& Pages() {
  static const std::vector<std::string> pages = MakePages();
  return pages;
}

size_t TotalBytes() {
  size_t n = 0;
  for (const std::string& p : Pages()) n += p.size();
  return n;
}

// Maps each byte to itself. The table is static because the caller keeps only a pointer to it
// after the return.
int Identity(Gsv*, const char*, const uint8_t** table) {
  static uint8_t map[256];
  for (int i = 0; i < 256; i++) map[i] = static_cast<uint8_t>(i);
  *table = map;
  return 0;
}

// The position in one page. stream.data points back at the Source itself, so it must stay where it
// is while the stream is in use; the page is borrowed.
struct Source {
  CharStream stream{};
  const std::string* page = nullptr;
  size_t at = 0;
};

int SourceNext(Gsv*, CharStream* s) {
  auto* self = static_cast<Source*>(s->data);
  // The cast keeps bytes from 0x80 up in the range 128 to 255, so that none can be taken for the
  // -1 that marks the end.
  return self->at < self->page->size() ? static_cast<unsigned char>((*self->page)[self->at++]) : -1;
}

void BM_ZoneFilterHtml(benchmark::State& state) {
  Gsv* gsv = StartQuietTask();
  ZoneFilterInstall();
  ZoneCharmapInstall(Identity);
  const std::vector<std::string>& pages = Pages();
  Source source;
  source.stream.data = &source;
  source.stream.next = SourceNext;
  CharStream stream{};
  stream.filter = HEAP_strdup(gsv, gsv->heap, "zone -html", kColourDefault);
  stream.source = &source.stream;
  if (FilterSelect(gsv, &stream) != 0) {
    state.SkipWithError("zone filter set-up failed");
    return;
  }
  size_t zones = 0;
  for (auto _ : state) {
    for (const std::string& page : pages) {
      // One selected filter serves all pages: the source is rewound to the new page and the filter
      // reset, which keeps its set-up out of the loop.
      source.page = &page;
      source.at = 0;
      ZoneFilterReset(gsv, &stream);
      for (int k; (k = stream.next(gsv, &stream)) >= 0;) zones += k == kZoneTokZone;
    }
  }
  benchmark::DoNotOptimize(zones);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TotalBytes()));
  stream.close(gsv, &stream);
}
BENCHMARK(BM_ZoneFilterHtml)->Unit(benchmark::kMillisecond)->Iterations(1);

size_t Walk(xmlNode* node) {
  size_t n = 0;
  // Siblings are handled by the loop and children by recursion, so the call depth follows the
  // nesting of the page, not its length. A null node gives 0.
  for (; node != nullptr; node = node->next) {
    n += node->type == XML_ELEMENT_NODE;
    n += Walk(node->children);
  }
  return n;
}

void BM_LibxmlHtml(benchmark::State& state) {
  const std::vector<std::string>& pages = Pages();
  size_t elements = 0;
  for (auto _ : state) {
    for (const std::string& page : pages) {
      htmlDocPtr doc = htmlReadMemory(page.data(), static_cast<int>(page.size()), nullptr, "ISO-8859-1",
                                      HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
      if (doc == nullptr) continue;
      elements += Walk(xmlDocGetRootElement(doc));
      xmlFreeDoc(doc);
    }
  }
  benchmark::DoNotOptimize(elements);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TotalBytes()));
}
BENCHMARK(BM_LibxmlHtml)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
BENCHMARK_MAIN();
