// Random 1 KB reads over a 200 MB file: through the engine's block cache (a
// pooled, cached file) against plain pread on the same file, in one run. The
// file is made in a temporary folder at start and deleted at the end; after
// it is written it sits in the system's page cache, so both sides read from
// memory and the figures compare the layers, not the disk.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "fulltext/runtime/block_cache.h"
#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/fio.h"

namespace {

constexpr int64_t kFileSize = 200LL * 1024 * 1024;
constexpr int64_t kBlocks = kFileSize / 1024;
constexpr size_t kOffsets = 1 << 20;
std::string g_path;

// Block-aligned offsets: uniform over the file, or skewed (90% of the reads
// on a hot 5% of the blocks).
const std::vector<int64_t>& Offsets(bool skewed) {
  static std::vector<int64_t> uniform, skew;
  std::vector<int64_t>& v = skewed ? skew : uniform;
  if (v.empty()) {
    std::mt19937_64 rng(skewed ? 7 : 3);
    int64_t hot = kBlocks / 20;
    for (size_t i = 0; i < kOffsets; i++) {
      int64_t block = (skewed && rng() % 10 != 0) ? static_cast<int64_t>(rng() % hot)
                                                  : static_cast<int64_t>(rng() % kBlocks);
      v.push_back(block * 1024);
    }
  }
  return v;
}

void BM_Pread(benchmark::State& state) {
  const std::vector<int64_t>& offsets = Offsets(state.range(0) != 0);
  int fd = open(g_path.c_str(), O_RDONLY);
  char buf[1024];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pread(fd, buf, sizeof buf, offsets[i++ & (kOffsets - 1)]));
  }
  close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1024);
}

void BM_BlockCache(benchmark::State& state) {
  const std::vector<int64_t>& offsets = Offsets(state.range(0) != 0);
  EngOptions o{};
  o.debug = kDebugQuiet;
  o.cache_blocks = static_cast<int32_t>(state.range(1));
  o.msg_callback = [](Gsv*, void*, int, MsgNumber, const char*, const char*) {};
  Gsv* gsv = nullptr;
  if (ENG_start(&gsv, nullptr, nullptr, 0, &o) != 0) {
    state.SkipWithError("task did not start");
    return;
  }
  FioHandle h;
  if (FIO_openkind(gsv, 2, 1, &h, g_path.c_str(), kFioRead, 0, nullptr) != 0) {
    state.SkipWithError("open failed");
    ENG_end(gsv, 1);
    return;
  }
  char buf[1024];
  size_t i = 0;
  int64_t loads0 = gsv->cache->loads;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FIO_read(gsv, h, offsets[i++ & (kOffsets - 1)], 1024, buf));
  }
  state.counters["hit%"] = 100.0 * (1.0 - static_cast<double>(gsv->cache->loads - loads0) /
                                              static_cast<double>(std::max<int64_t>(1, state.iterations())));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1024);
  FIO_close(gsv, h, 0);
  ENG_end(gsv, 1);
}

// Args: skewed (0 uniform, 1 hot set); for the cache, its blocks (1,024 is
// the default of 1 MB; 65,536 is 64 MB; 262,144 holds the whole file).
BENCHMARK(BM_Pread)->ArgNames({"skewed"})->Arg(0)->Arg(1);
BENCHMARK(BM_BlockCache)
    ->ArgNames({"skewed", "blocks"})
    ->Args({0, 1024})
    ->Args({0, 65536})
    ->Args({0, 262144})
    ->Args({1, 1024})
    ->Args({1, 65536});

bool MakeFile() {
  char pattern[] = "/tmp/fiobenchXXXXXX";
  if (mkdtemp(pattern) == nullptr) return false;
  g_path = std::string(pattern) + "/data.bin";
  int fd = open(g_path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  if (fd < 0) return false;
  std::vector<char> chunk(1 << 20);
  std::mt19937 rng(11);
  for (char& c : chunk) c = static_cast<char>(rng());
  for (int64_t at = 0; at < kFileSize; at += static_cast<int64_t>(chunk.size())) {
    if (pwrite(fd, chunk.data(), chunk.size(), at) != static_cast<ssize_t>(chunk.size())) {
      close(fd);
      return false;
    }
  }
  close(fd);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bool made = MakeFile();
  if (made) benchmark::RunSpecifiedBenchmarks();
  if (!g_path.empty()) std::filesystem::remove_all(std::filesystem::path(g_path).parent_path());
  benchmark::Shutdown();
  return made ? 0 : 1;
}
