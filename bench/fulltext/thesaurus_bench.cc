// The thesaurus against Xapian's synonym table: building the WordNet-derived
// synonym database (one list per synset) beside a Xapian database holding
// the same pairs (each key word with every item of its lists), then 100,000
// random key words expanded through ThesExpand (lookup and topic tree, freed
// again as evaluation frees it) and looked up alone, beside Xapian's
// synonyms_begin over the same words. The first lookup reads the database
// into memory and is timed on its own.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <xapian.h>

#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/fulltext/bench_task.h"
#include "fulltext/query/kb_registry.h"
#include "fulltext/query/overlay.h"
#include "fulltext/query/synonyms.h"
#include "fulltext/query/thesaurus.h"
#include "fulltext/query/topic_set.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/runtime/prefs.h"
#include "fulltext/storage/msg_db.h"
#include "fulltext/storage/sdb.h"

namespace {

constexpr int kLookups = 100000;
constexpr OpCode kThesaurus = 21;

struct Fixture {
  Gsv* gsv = nullptr;
  std::string dir;
  SydControl* control = nullptr;
  std::vector<std::pair<std::string, std::vector<std::string>>> pairs;  // key, items
  std::vector<std::string> probes;
};

Fixture& Data() {
  static Fixture* f = [] {
    auto* fx = new Fixture;
    char pattern[] = "/tmp/thesaurus_benchXXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    fx->dir = pattern;
    std::atexit([] { std::filesystem::remove_all(Data().dir); });
    const std::string home = fx->dir + "/home";
    std::filesystem::create_directories(home);
    for (const char* name : {kMsgDbTable, kMsgDbDescriptor}) {
      std::filesystem::copy_file(std::string(KRO_MSGDB_DIR) + "/" + name, home + "/" + name,
                                 std::filesystem::copy_options::overwrite_existing);
    }
    std::ofstream(home + "/srkhome.id");
    SdbInstall();
    EngOptions o{};
    o.debug = kDebugQuiet;
    o.home = home.c_str();
    o.msg_callback = [](Gsv*, void*, int, MsgNumber, const char*, const char*) {};
    ENG_start(&fx->gsv, nullptr, nullptr, 0, &o);
    Gsv* gsv = fx->gsv;
    IO_setsearchpath(gsv, KRO_SOURCE_DIR "/fulltext/query/data", nullptr);
    KbRegistryInit(gsv);
    if (SydReadControl(gsv, KRO_THESAURUS_DIR "/wordnet-synonyms.ctl", &fx->control) != 0) std::abort();
    // The pairs as the database keys them: every item of a list leads to it.
    std::map<std::string, std::vector<std::string>> keyed;
    char item[256];
    for (const SydList* l = fx->control->lists; l != nullptr; l = l->next) {
      std::vector<std::string> items;
      size_t pos = 0;
      for (int r; (r = SydSplitItem(gsv, l->text, &pos, true, false, item, sizeof item)) != 0;) {
        if (r > 0) items.emplace_back(item);
      }
      for (const std::string& key : items) {
        auto& to = keyed[key];
        to.insert(to.end(), items.begin(), items.end());
      }
    }
    fx->pairs.assign(keyed.begin(), keyed.end());
    std::mt19937 random(7);
    std::uniform_int_distribution<size_t> pick(0, fx->pairs.size() - 1);
    for (int i = 0; i < kLookups; i++) fx->probes.push_back(fx->pairs[pick(random)].first);
    return fx;
  }();
  return *f;
}

void BM_OursBuild(benchmark::State& state) {
  Fixture& f = Data();
  const std::string path = f.dir + "/wordnet.syd";
  for (auto _ : state) {
    if (SydBuildFile(f.gsv, path.c_str(), f.control) != 0) state.SkipWithError("build failed");
  }
  state.counters["lists"] = f.control->count;
}

void BM_XapianBuild(benchmark::State& state) {
  Fixture& f = Data();
  const std::string path = f.dir + "/xapian";
  size_t pairs = 0;
  for (auto _ : state) {
    Xapian::WritableDatabase db(path, Xapian::DB_CREATE_OR_OVERWRITE);
    pairs = 0;
    for (const auto& [key, items] : f.pairs) {
      for (const std::string& item : items) {
        db.add_synonym(key, item);
        pairs++;
      }
    }
    db.commit();
  }
  state.counters["pairs"] = static_cast<double>(pairs);
}

// A working knowledge base in memory over an empty user set, as a session
// has, for the nodes the expansions make.
void OpenWorking(Fixture& f) {
  static bool done = false;
  if (done) return;
  done = true;
  Kb* user = nullptr;
  if (TpcSetNew(f.gsv, &user, (f.dir + "/u.utd").c_str(), kKbUserClass | kKbCreate | kKbReadWrite | 0x80,
                0) != 0) {
    std::abort();
  }
  Kb* working = nullptr;
  if (OverlayNew(f.gsv, &working, user, 0xA2) != 0) std::abort();
  KbSetClass(f.gsv, kKbClassWorking, working);
  PREF_setstr(f.gsv, "thesaurus", (f.dir + "/wordnet.syd").c_str());
}

// The first lookup of a task opens the database and reads it into memory;
// the lookups after it make no reads.
void BM_OursOpen(benchmark::State& state) {
  Fixture& f = Data();
  OpenWorking(f);
  for (auto _ : state) {
    SdbTable* table = nullptr;
    char* text = nullptr;
    if (ThesFileOpen(f.gsv, kThesaurus, &table, nullptr) != 0 ||
        ThesLookup(f.gsv, kThesaurus, f.probes[0].c_str(), table, &text) != 0) {
      state.SkipWithError("no thesaurus");
    }
    if (text != nullptr) HEAP_free(f.gsv, f.gsv->heap, text);
  }
}

void BM_OursExpand(benchmark::State& state) {
  Fixture& f = Data();
  OpenWorking(f);
  size_t nodes = 0;
  size_t failed = 0;  // texts the parser refuses: the leaf then stays a Stem leaf
  for (auto _ : state) {
    for (const std::string& word : f.probes) {
      TpcNodeId node = 0;
      if (ThesExpand(f.gsv, kThesaurus, word.c_str(), 0, &node) != 0) failed++;
      nodes += node != 0 ? 1 : 0;
      ThesExpandFree(f.gsv, node);  // as the evaluation does once the leaf is built
    }
  }
  benchmark::DoNotOptimize(nodes);
  state.counters["failed"] = static_cast<double>(failed);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kLookups);
}

void BM_OursLookup(benchmark::State& state) {
  Fixture& f = Data();
  OpenWorking(f);
  SdbTable* table = nullptr;
  if (ThesFileOpen(f.gsv, kThesaurus, &table, nullptr) != 0) {
    state.SkipWithError("no thesaurus");
    return;
  }
  size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& word : f.probes) {
      char* text = nullptr;
      ThesLookup(f.gsv, kThesaurus, word.c_str(), table, &text);
      if (text != nullptr) {
        bytes += std::strlen(text);
        HEAP_free(f.gsv, f.gsv->heap, text);
      }
    }
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kLookups);
}

void BM_XapianLookup(benchmark::State& state) {
  Fixture& f = Data();
  Xapian::Database db(f.dir + "/xapian");
  size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& word : f.probes) {
      for (auto it = db.synonyms_begin(word); it != db.synonyms_end(word); ++it) bytes += (*it).size();
    }
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kLookups);
}

BENCHMARK(BM_OursBuild)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XapianBuild)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursOpen)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursExpand)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursLookup)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XapianLookup)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
