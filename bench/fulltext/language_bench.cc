// The engine's English stemmer against Xapian's over every word of the
// American English word list, and the ISO 8859-1 character map against
// iconv(3) converting the same list, as ISO 8859-1 text, to code page 850.
// Words per second and bytes per second are the figures; the ratios are
// engine time over peer time.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <fstream>
#include <string>
#include <vector>

#include <xapian.h>

#include "bench/fulltext/bench_task.h"
#include "fulltext/query/charmap.h"
#include "fulltext/runtime/engine.h"

namespace {

constexpr char kWordList[] = "/usr/share/dict/american-english";

// The character map definitions are loaded along with the first start of the task, so they are in
// place before CmapLoad asks for a map by name.
Gsv* Task() {
  static Gsv* gsv = [] {
    Gsv* g = StartQuietTask();
    CmapTable* list = nullptr;
    CmapDefLoad(g, KRO_SOURCE_DIR "/fulltext/query/data/srk10.cmp", &list);
    return g;
  }();
  return gsv;
}

// Empty lines are dropped. If the list cannot be opened, the first getline fails and the vector
// stays empty, which leaves both stemmers with no items.
const std::vector<std::string>& Words() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> out;
    std::ifstream in(kWordList);
    for (std::string w; std::getline(in, w);) {
      if (!w.empty()) out.push_back(w);
    }
    return out;
  }();
  return words;
}

// The word list as one ISO 8859-1 text.
const std::string& Latin1Text() {
  // The buffer starts at the UTF-8 length, since a character that ISO 8859-1 has takes one byte
  // there and one or two in UTF-8.
  static const std::string text = [] {
    std::string utf8;
    for (const std::string& w : Words()) utf8 += w + "\n";
    std::string out(utf8.size(), '\0');
    iconv_t cd = iconv_open("ISO-8859-1//TRANSLIT", "UTF-8");
    char* in = utf8.data();
    char* op = out.data();
    size_t il = utf8.size(), ol = out.size();
    iconv(cd, &in, &il, &op, &ol);
    iconv_close(cd);
    // ol is the room iconv left unused. "café" and its newline are 6 bytes of UTF-8 and 5
    // converted, so ol ends at 1 and the text is cut to 5, without the zero fill.
    out.resize(out.size() - ol);
    return out;
  }();
  return text;
}

void BM_EngineStemEnglish(benchmark::State& state) {
  Gsv* gsv = Task();
  const auto& words = Words();
  char out[256];
  for (auto _ : state) {
    for (const std::string& w : words)
      benchmark::DoNotOptimize(gsv->lng.stem(gsv, out, w.c_str(), sizeof out));
  }
  // Both stemmers count one item for each word and pass, so their items per second compare
  // directly.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * words.size()));
}
BENCHMARK(BM_EngineStemEnglish)->Unit(benchmark::kMillisecond);

void BM_XapianStemEnglish(benchmark::State& state) {
  // Made before the loop, so that setting up the stemmer stays out of the time.
  Xapian::Stem stem("english");
  const auto& words = Words();
  for (auto _ : state) {
    for (const std::string& w : words) benchmark::DoNotOptimize(stem(w));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * words.size()));
}
BENCHMARK(BM_XapianStemEnglish)->Unit(benchmark::kMillisecond);

void BM_EngineCharmapImport(benchmark::State& state) {
  Gsv* gsv = Task();
  Charmap* map = nullptr;
  // Loading the map is set-up too; the loop times the conversion alone.
  CmapLoad(gsv, "8859", &map);
  const std::string& text = Latin1Text();
  std::string out(text.size(), '\0');
  for (auto _ : state) {
    benchmark::DoNotOptimize(CmapConvertBytes(gsv, map, 0, out.data(), text.data(), text.size(), out.size()));
  }
  // The bytes counted are those of the input, here and for iconv, whatever the size of the output
  // buffer.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  CmapFree(gsv, map);
}
BENCHMARK(BM_EngineCharmapImport)->Unit(benchmark::kMillisecond);

void BM_IconvLatin1ToCp850(benchmark::State& state) {
  const std::string& text = Latin1Text();
  std::string out(text.size() * 2, '\0');
  iconv_t cd = iconv_open("CP850", "ISO-8859-1");
  for (auto _ : state) {
    // iconv moves the pointers and lowers the counts it is given, so all four are set again for
    // each pass; otherwise the second pass would find no input left.
    char* in = const_cast<char*>(text.data());
    char* op = out.data();
    size_t il = text.size(), ol = out.size();
    // A call with null buffers puts the descriptor back into its initial state before the text is
    // converted again.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(iconv(cd, &in, &il, &op, &ol));
  }
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_IconvLatin1ToCp850)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
