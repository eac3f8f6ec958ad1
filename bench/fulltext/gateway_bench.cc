// Streaming documents through the file-system gateway and the gateway
// client, against read(2) of the same files, over the texts under
// /usr/share/common-licenses and /usr/share/doc. Bytes per second are the
// throughput; the ratio is gateway time over read(2) time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/fulltext/bench_task.h"
#include "fulltext/provider/gateway_client.h"
#include "fulltext/runtime/engine.h"

namespace {

// The static is set on the first call, so later runs of the benchmark reuse one Gsv instead of
// starting another.
Gsv* Task() {
  static Gsv* gsv = StartQuietTask();
  return gsv;
}

// Walks both roots once and keeps the paths, so the gateway and read(2) get the same files in the
// same order.
const std::vector<std::string>& Files() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> out;
    for (const char* root : {"/usr/share/common-licenses", "/usr/share/doc"}) {
      std::error_code ec;
      // A root that cannot be opened sets ec and adds no files. The increment sets ec anew before
      // the condition reads it, so an error from the file tests below does not end the walk.
      for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
           !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // is_regular_file follows links, so without the second test a linked file would be read
        // again under another name.
        if (it->is_regular_file(ec) && !it->is_symlink(ec)) out.push_back(it->path().string());
      }
    }
    return out;
  }();
  return files;
}

void BM_GatewayStream(benchmark::State& state) {
  Gsv* gsv = Task();
  QgwSession* session = nullptr;
  QgwTable* table = nullptr;
  if (QgwSessionNew(gsv, nullptr, &session, nullptr, nullptr, nullptr, 0) != 0 ||
      QgwTableNew(gsv, session, &table, "DOCUMENTS") != 0) {
    state.SkipWithError("no file-system gateway");
    return;
  }
  int64_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& path : Files()) {
      // The request borrows the path's characters from the static list, which outlives the stream.
      GwStreamRequest req{
          {sizeof(GwStreamRequest), kSrkVersion}, nullptr, 0, 0, nullptr, "QgwFile", path.c_str(), {}};
      QgwStream* s = nullptr;
      if (QgwStreamNew(gsv, table, &s, &req) != 0) continue;
      GatewayTokenBatch* b = nullptr;
      // Ends on a failing status or on a batch of no items; words[0] of the first item is added as
      // the bytes delivered.
      while (QgwStreamRead(gsv, s, &b) == 0 && b->item_count > 0) {
        bytes += b->items[0].words[0];
        benchmark::DoNotOptimize(b->items[0].words[1]);
      }
      QgwStreamFree(gsv, s);
    }
  }
  // bytes has grown over all the iterations, so it is not multiplied by their number.
  state.SetBytesProcessed(bytes);
  state.counters["files"] = static_cast<double>(Files().size());
  QgwTableFree(gsv, table);
  QgwSessionFree(gsv, session);
}

void BM_ReadSyscall(benchmark::State& state) {
  std::vector<char> buffer(static_cast<size_t>(state.range(0)));
  int64_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& path : Files()) {
      int fd = open(path.c_str(), O_RDONLY);
      if (fd < 0) continue;
      ssize_t n;
      // Both end of file (0) and an error (-1) end the loop. With a 512-byte buffer a file of
      // 1,300 bytes takes four calls, returning 512, 512, 276 and 0.
      while ((n = read(fd, buffer.data(), buffer.size())) > 0) {
        bytes += n;
        benchmark::DoNotOptimize(buffer.data());
      }
      close(fd);
    }
  }
  state.SetBytesProcessed(bytes);
}

BENCHMARK(BM_GatewayStream)->Unit(benchmark::kMillisecond);
// The gateway's own block size, and the block a plain reader would pick.
BENCHMARK(BM_ReadSyscall)->Arg(512)->Arg(65536)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
