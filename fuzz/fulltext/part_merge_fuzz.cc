// Partition merge over two small partitions whose occurrence lists are
// outside bytes: the merge must decode them or fail with its message, never
// read past a list or write a word with a list it could not join, and must
// leave no output behind when it fails.
//
// Input: for each of the two partitions a byte of documents (1..16) and a
// byte of words (1..4), then per word a length byte and that many list bytes.
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fulltext/collection/coll_open.h"
#include "fulltext/collection/idx_build.h"
#include "fulltext/collection/part_merge.h"
#include "fulltext/storage/fw_idx.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"
#include "fuzz/fulltext/fuzz_task.h"

namespace {

// The shared fuzz task with a small block cache: every input closes a dozen
// tables, and each close walks the cache.
Gsv* MergeTask() {
  static Gsv* gsv = [] {
    EngOptions o{};
    o.debug = kDebugIerrPosted | kDebugQuiet;
    o.cache_blocks = 64;
    o.msg_callback = [](Gsv*, void*, int, MsgNumber, const char*, const char*) {};
    Gsv* g = nullptr;
    return ENG_start(&g, nullptr, nullptr, 0, &o) == 0 ? g : nullptr;
  }();
  return gsv;
}

void RemoveAll(const std::string& dir) {
  glob_t g{};
  if (glob((dir + "/*").c_str(), 0, nullptr, &g) == 0) {
    for (size_t i = 0; i < g.gl_pathc; i++) unlink(g.gl_pathv[i]);
  }
  globfree(&g);
}

// Builds partition `name` from the input at `at`; false when the input ends.
bool Partition(Gsv* gsv, const std::string& dir, const std::string& style, const char* name,
               const uint8_t* data, size_t size, size_t* at) {
  if (*at + 2 > size) return false;
  const int docs = 1 + data[(*at)++] % 16;
  const int words = 1 + data[(*at)++] % 4;
  const std::string base = dir + "/" + name;
  SdbTable* ddd = nullptr;
  SdbTable* did = nullptr;
  if (SdbCreate(gsv, &ddd, (base + ".ddd").c_str(), 0, kSdbUpdate, (style + ".ddd").c_str()) != 0)
    return false;
  const int key = SdbFieldFind(gsv, ddd, "SrkQgwKey");
  const int id = SdbFieldFind(gsv, ddd, "_DOCID");
  for (int d = 0; d < docs; d++) {
    SdbFieldWriteStr(gsv, ddd, key, d, "k");
    SdbFieldWriteInt(gsv, ddd, id, d, 0);
  }
  PartDescWrite(gsv, ddd);
  DddStampSet(gsv, ddd, 5);
  SdbClose(gsv, ddd);
  if (SdbCreate(gsv, &did, (base + ".did").c_str(), 0, kSdbUpdate, (style + ".did").c_str()) != 0)
    return false;
  const int word = SdbFieldFind(gsv, did, "FWWORD");
  const int list = SdbFieldFind(gsv, did, "FWCOUNT");
  bool ok = true;
  static const char* const kWords[] = {"alpha", "beta", "gamma", "delta"};
  for (int w = 0; w < words && ok; w++) {
    if (*at >= size) {
      ok = false;
      break;
    }
    const size_t n = data[(*at)++];
    const size_t take = n < size - *at ? n : size - *at;
    SdbFieldWriteStr(gsv, did, word, w, kWords[w]);
    SdbFieldWrite(gsv, did, list, w, data + *at, static_cast<int32_t>(take));
    *at += take;
  }
  FwIdxSetStamp(gsv, did, docs);
  FwIdxSetCount3(gsv, did, 5);
  FwIdxSetCount5(gsv, did, 6);
  SdbClose(gsv, did);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Gsv* gsv = MergeTask();
  if (gsv == nullptr) return 0;
  SdbInstall();
  if (size < 4 || size > 64 * 1024) return 0;
  static const std::string root = [] {
    // In memory where there is room: every input writes and syncs tables.
    std::string d = FuzzFolder(access("/dev/shm", W_OK) == 0 ? "/dev/shm/part_merge_fuzz_XXXXXX"
                                                             : "/tmp/part_merge_fuzz_XXXXXX");
    mkdir((d + "/style").c_str(), 0755);
    mkdir((d + "/p").c_str(), 0755);
    CollDefaultStyleWrite(MergeTask(), (d + "/style").c_str());
    return d;
  }();
  const std::string dir = root + "/p";
  const std::string style = root + "/style/style";
  RemoveAll(dir);
  size_t at = 0;
  if (Partition(gsv, dir, style, "00000001", data, size, &at) &&
      Partition(gsv, dir, style, "00000002", data, size, &at)) {
    const std::string a = dir + "/00000001", b = dir + "/00000002";
    const char* inputs[] = {a.c_str(), b.c_str(), nullptr};
    char output[256];
    std::snprintf(output, sizeof output, "%s/00000003", dir.c_str());
    PartMergeRequest rq{};
    rq.output = output;
    rq.style = style.c_str();
    rq.inputs = inputs;
    rq.input_count = 2;
    rq.temp_dir = root.c_str();
    if (PartMerge(gsv, &rq) != 0 && access((dir + "/00000003.did").c_str(), F_OK) == 0) __builtin_trap();
  }
  RemoveAll(dir);
  return 0;
}
