// Reading a hive whose one key holds many values, and finding the last one:
// the time per value should stay flat from 1,000 to 100,000 values (values
// are found through an index). Google Benchmark fits the complexity ("BigO").
#include <benchmark/benchmark.h>

#include <string>

#include "platform/win/registry_file.h"

namespace {

void BM_HiveManyValues(benchmark::State& state) {
  std::string text = "[Software\\Many]\n";
  for (int64_t i = 0; i < state.range(0); ++i) text += "\"value " + std::to_string(i) + "\"=dword:00000001\n";
  const std::string last = "VALUE " + std::to_string(state.range(0) - 1);
  for (auto _ : state) {
    kro::win::RegKey root;
    if (kro::win::ParseHive(text, root).has_value()) {
      state.SkipWithError("parse failed");
      break;
    }
    benchmark::DoNotOptimize(root.Find("software")->Find("many")->FindValue(last));
  }
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_HiveManyValues)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace

BENCHMARK_MAIN();
