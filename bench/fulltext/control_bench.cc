// Control files of many keys: the time per key should stay flat from 1,000
// to 100,000 keys (reading is linear in the file). Google Benchmark fits the
// complexity and prints it ("BigO": N expected).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench/fulltext/bench_task.h"
#include "fulltext/runtime/config_tree.h"
#include "fulltext/runtime/control_file.h"
#include "fulltext/runtime/engine.h"

namespace {

Gsv* Task() {
  static Gsv* gsv = StartQuietTask();
  return gsv;
}

void BM_ControlFileKeys(benchmark::State& state) {
  const std::string path = "/tmp/control_bench." + std::to_string(getpid()) + ".ctl";
  std::string text = "$control: 1\n";
  for (int64_t i = 0; i < state.range(0); ++i)
    text += "key" + std::to_string(i) + ": " + std::to_string(i) + " yes\n";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    state.SkipWithError("cannot write the control file");
    return;
  }
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  Gsv* gsv = Task();
  for (auto _ : state) {
    CdbNode* root = nullptr;
    if (CDB_create(gsv, &root, path.c_str()) != 0 || CtlRead(gsv, root, path.c_str(), 0, 0, nullptr) != 0) {
      state.SkipWithError("read failed");
      break;
    }
    CDB_free(gsv, root);
  }
  std::remove(path.c_str());
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_ControlFileKeys)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace

BENCHMARK_MAIN();
