// The query phrase parser against Xapian's QueryParser over the same 10,000
// generated queries (fixed seed): words, phrases, quoted stems, weights,
// boolean and proximity operators, nesting to depth 20. Both sides get texts
// of the same shape in their own syntax (weights, which Xapian's syntax
// lacks, are left out of its texts). Queries per second are the figures.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <xapian.h>

#include "bench/fulltext/bench_task.h"
#include "fulltext/query/phrase_parser.h"
#include "fulltext/runtime/engine.h"

namespace {

// Compares the parsing speed of two query parsers on texts that describe the same queries.
// Generator grows random query trees and writes both syntaxes in the same step, so the two texts
// of a pair share their words and structure. Queries keeps the finished list for both benchmarks,
// which fetch it before their timed loops. A text that fails to parse is counted, and the
// benchmark is then marked as failed after its loop.
constexpr int kQueries = 10000;
constexpr int kMaxDepth = 20;

// The library may call a benchmark function several times while it settles the iteration count;
// the static keeps them all on one task.
Gsv* Task() {
  static Gsv* gsv = StartQuietTask();
  return gsv;
}

struct QueryPair {
  std::string engine;
  std::string peer;
};

class Generator {
 public:
  explicit Generator(uint32_t seed) : random_(seed) {}

  // The chance of a leaf is 35 percent at depth 0 and grows by 3 with each level: 65 at depth 10
  // and 92 at depth 19. At kMaxDepth a leaf is certain, which bounds the recursion.
  QueryPair Make(int depth) {
    if (depth >= kMaxDepth || static_cast<int>(Pick(100)) < 35 + depth * 3) return Leaf();
    static const char* const kEngineOps[] = {"And", "Or", "Not", "Near"};
    static const char* const kPeerOps[] = {"AND", "OR", "AND NOT", "NEAR"};
    int op = static_cast<int>(Pick(4));
    if (op == 3) {
      // Proximity between two words on both sides.
      std::string a = Word(), b = Word();
      return {a + " <Near/3> " + b, a + " NEAR/3 " + b};
    }
    // Left and right are made in separate statements to fix the order of their random draws;
    // inside one expression the compiler could choose it.
    QueryPair left = Make(depth + 1);
    QueryPair right = Make(depth + 1);
    // Both operands are always put in parentheses, so the tree does not depend on either parser's
    // operator precedence.
    return {"(" + left.engine + ") " + kEngineOps[op] + " (" + right.engine + ")",
            "(" + left.peer + ") " + kPeerOps[op] + " (" + right.peer + ")"};
  }

 private:
  uint32_t Pick(uint32_t n) { return static_cast<uint32_t>(random_() % n); }

  std::string Word() {
    static const char* const kWords[] = {"apple",  "river",  "stone",  "market", "garden",
                                         "winter", "signal", "paper",  "engine", "harbour",
                                         "silver", "letter", "window", "forest"};
    // The 14 is the length of kWords and has to change with it.
    return kWords[Pick(14)];
  }

  QueryPair Leaf() {
    // Draws 3 and 4 both reach the default, so two plain words make up about 40 percent of the
    // leaves.
    switch (Pick(5)) {
      case 0: {
        std::string p = Word() + " " + Word() + " " + Word();
        return {"\"" + p + "\"", "\"" + p + "\""};
      }
      case 1: {
        std::string w = Word();
        return {"'" + w + "'", w};
      }
      case 2: {
        std::string w = Word();
        return {"[.5] " + w, w};
      }
      default: {
        std::string a = Word(), b = Word();
        return {a + " " + b, a + " " + b};
      }
    }
  }

  std::mt19937 random_;
};

const std::vector<QueryPair>& Queries() {
  static const std::vector<QueryPair> queries = [] {
    Generator g(39);
    std::vector<QueryPair> out;
    out.reserve(kQueries);
    for (int i = 0; i < kQueries; i++) out.push_back(g.Make(0));
    return out;
  }();
  return queries;
}

void BM_PhraseParser(benchmark::State& state) {
  Gsv* gsv = Task();
  const auto& queries = Queries();
  PqOptions options;
  options.operator_words = 1;
  int failed = 0;
  for (auto _ : state) {
    // One parser object handles all the queries of an iteration; creating and freeing it is part
    // of the measured time.
    PqParser* parser = nullptr;
    PqParse(gsv, &parser);
    for (const QueryPair& q : queries) {
      if (PqRun(gsv, parser, &options, q.engine.c_str()) != 0) failed++;
      benchmark::DoNotOptimize(parser->root);
    }
    PqFree(gsv, parser);
  }
  if (failed != 0) state.SkipWithError("a generated query did not parse");
  state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_PhraseParser)->Unit(benchmark::kMillisecond);

void BM_XapianQueryParser(benchmark::State& state) {
  const auto& queries = Queries();
  Xapian::QueryParser parser;
  // Stemming is set up once, before timing, but applying it to the query words is part of each
  // parse.
  parser.set_stemmer(Xapian::Stem("english"));
  parser.set_stemming_strategy(Xapian::QueryParser::STEM_SOME);
  int failed = 0;
  for (auto _ : state) {
    for (const QueryPair& q : queries) {
      // Xapian reports a bad query by throwing, so catching it here lets the loop go on to the
      // next one.
      try {
        Xapian::Query query = parser.parse_query(q.peer);
        benchmark::DoNotOptimize(query);
      } catch (const Xapian::Error&) {
        failed++;
      }
    }
  }
  if (failed != 0) state.SkipWithError("a generated query did not parse");
  state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_XapianQueryParser)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
