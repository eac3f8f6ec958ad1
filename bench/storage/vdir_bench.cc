// Container files against plain files, in one run: random 1 KB reads and
// writes over 16 members of a kind-1 container and over 16 plain files, both
// through the same block cache; and packing 50 MB of members into a kind-3
// container against copying the same bytes as 16 plain files.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "fulltext/runtime/block_cache.h"
#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/fio.h"
#include "fulltext/storage/vdir.h"

namespace {

// Times the same file work on members of a container and on plain files. Each benchmark starts its
// own engine task, has OpenSet create and fill its 16 files under g_dir, and ends the task when
// done. The random test keeps the set open while it runs; the packing test closes it first and
// reopens the container by path in each pass. main makes g_dir before any run and removes it
// afterwards.
constexpr int kMembers = 16;
constexpr int64_t kMemberSize = 2LL * 1024 * 1024;  // random access set: 32 MB
constexpr int64_t kPackTotal = 50LL * 1024 * 1024;
std::string g_dir;

Gsv* StartTask() {
  EngOptions o{};
  o.debug = kDebugQuiet;
  o.msg_callback = [](Gsv*, void*, int, MsgNumber, const char*, const char*) {};
  Gsv* gsv = nullptr;
  if (ENG_start(&gsv, nullptr, nullptr, 0, &o) != 0) return nullptr;
  VdirInstall();
  return gsv;
}

// Opens the 16 files: members of one container, or plain pooled files.
bool OpenSet(Gsv* gsv, bool container, const std::string& stem, int64_t size, FioHandle* box,
             std::vector<FioHandle>* files) {
  *box = 0;
  // For plain files *box stays 0, which tells CloseSet that there is no container to close.
  if (container &&
      FIO_openkind(gsv, 2, 1, box, (g_dir + "/" + stem + ".box").c_str(), kFioUpdate, 0, nullptr) != 0) {
    return false;
  }
  std::vector<char> fill(1024 * 1024, 'x');
  for (int i = 0; i < kMembers; i++) {
    FioHandle h;
    std::string name = container ? "m" + std::to_string(i) : g_dir + "/" + stem + std::to_string(i);
    // The first entry hands the open container to FIO_open, so a member needs just a short name
    // such as m3; {0, 0} ends the list.
    FioAttr attrs[2] = {{kFioAttrContainer, *box}, {0, 0}};
    int r = container ? FIO_open(gsv, kFioFlagVdir | kFioFlagCache, &h, name.c_str(), kFioUpdate, 0, attrs)
                      : FIO_openkind(gsv, 2, 1, &h, name.c_str(), kFioUpdate, 0, nullptr);
    if (r != 0) return false;
    // Starts at the current size, so a file that is already full is not written again when the
    // benchmark function is called anew. A 3,276,800-byte member of the packing set takes three
    // full writes and one of 131,072 bytes.
    for (int64_t at = FIO_size(gsv, h); at < size; at += static_cast<int64_t>(fill.size())) {
      int64_t n = std::min<int64_t>(static_cast<int64_t>(fill.size()), size - at);
      if (FIO_write(gsv, h, at, n, fill.data()) != n) return false;
    }
    files->push_back(h);
  }
  return true;
}

void CloseSet(Gsv* gsv, FioHandle box, const std::vector<FioHandle>& files) {
  // Members are closed before the container they were opened in.
  for (FioHandle h : files) FIO_close(gsv, h, 0);
  if (box != 0) FIO_close(gsv, box, 0);
}

// Arg 0: plain files; 1: container members. Arg 1: 0 reads, 1 writes.
void BM_RandomBlocks(benchmark::State& state) {
  const bool container = state.range(0) != 0;
  const bool write = state.range(1) != 0;
  Gsv* gsv = StartTask();
  FioHandle box;
  std::vector<FioHandle> files;
  if (gsv == nullptr || !OpenSet(gsv, container, container ? "rand" : "plain", kMemberSize, &box, &files)) {
    state.SkipWithError("setup failed");
    if (gsv != nullptr) ENG_end(gsv, 1);
    return;
  }
  std::mt19937_64 rng(5);
  char buf[1024] = {};
  for (auto _ : state) {
    uint64_t r = rng();
    FioHandle h = files[r % kMembers];
    // The file comes from the low four bits and the block from bits 8 and up, so the two choices
    // do not overlap. For r = 0x80503 the file is 3 and the block 2053 % 2048 = 5, at offset 5120.
    // The last block, 2047, ends exactly at 2 MB, so writes never grow a file.
    int64_t at = static_cast<int64_t>((r >> 8) % (kMemberSize / 1024)) * 1024;
    benchmark::DoNotOptimize(write ? FIO_write(gsv, h, at, 1024, buf) : FIO_read(gsv, h, at, 1024, buf));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1024);
  CloseSet(gsv, box, files);
  ENG_end(gsv, 1);
}

// Arg 0: copy 16 plain files; 1: pack the container.
void BM_Pack50MB(benchmark::State& state) {
  const bool container = state.range(0) != 0;
  Gsv* gsv = StartTask();
  FioHandle box;
  std::vector<FioHandle> files;
  if (gsv == nullptr ||
      !OpenSet(gsv, container, container ? "pack" : "copy", kPackTotal / kMembers, &box, &files)) {
    state.SkipWithError("setup failed");
    if (gsv != nullptr) ENG_end(gsv, 1);
    return;
  }
  // The sources are complete and closed before timing starts.
  CloseSet(gsv, box, files);
  const std::string out = g_dir + "/out";
  for (auto _ : state) {
    // The previous output is a single file when packing and a folder when copying; remove_all
    // handles both. It has to go, since copy_file throws if its target exists. Its cost is part of
    // the measured time on both sides.
    std::filesystem::remove_all(out);
    if (container) {
      FioHandle src, dst;
      FIO_openkind(gsv, 3, 0, &src, (g_dir + "/pack.box").c_str(), kFioRead, 0, nullptr);
      FIO_openkind(gsv, 3, 0, &dst, out.c_str(), kFioCreate, 0, nullptr);
      if (VdirPack(gsv, dst, src) != 0) state.SkipWithError("pack failed");
      FIO_close(gsv, dst, 0);
      FIO_close(gsv, src, 0);
    } else {
      std::filesystem::create_directory(out);
      for (int i = 0; i < kMembers; i++) {
        std::filesystem::copy_file(g_dir + "/copy" + std::to_string(i), out + "/copy" + std::to_string(i));
      }
    }
  }
  // Counts member bytes alone, 52,428,800 per pass, so both variants report speed on the same
  // basis.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPackTotal);
  ENG_end(gsv, 1);
}

BENCHMARK(BM_RandomBlocks)
    ->ArgNames({"container", "write"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1});
BENCHMARK(BM_Pack50MB)->ArgNames({"container"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // An array rather than a pointer to a literal, because mkdtemp writes the final name into it.
  char pattern[] = "/tmp/vdirbenchXXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  g_dir = pattern;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(g_dir);
  return 0;
}
