// Virtual collection definitions from outside: the input is written as a
// definition file beside a real collection and opened as a virtual
// collection, whose members are then flattened, listed as a tree and
// released.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fulltext/collection/coll_open.h"
#include "fulltext/collection/part_set.h"
#include "fulltext/collection/virtual.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/storage/sdb.h"
#include "fuzz/fulltext/fuzz_task.h"

namespace {

struct Setup {
  TaskRoot* root = nullptr;
  std::string dir;
};

Setup* Make(Gsv* gsv) {
  SdbInstall();
  auto* s = new Setup;
  s->dir = FuzzFolder("/tmp/virtual_fuzz_XXXXXX");
  std::filesystem::create_directories(s->dir + "/base/style");
  if (CollDefaultStyleWrite(gsv, (s->dir + "/base/style").c_str()) != 0) return nullptr;
  s->root = static_cast<TaskRoot*>(HEAP_alloc(gsv, gsv->heap, sizeof(TaskRoot), kColourApi));
  if (s->root == nullptr) return nullptr;
  s->root->type = kSrkRoot;
  s->root->task = gsv;
  s->root->base_dir = HEAP_strdup(gsv, gsv->heap, (s->dir + "/base").c_str(), kColourApi);
  PartSetInitRecord record{};
  if (PartSetInit(gsv, &record) != 0) return nullptr;
  for (const char* name : {"c1", "c2"}) {
    const std::string path = s->dir + "/" + name;
    CollOpenRecord open{};
    open.path = path.c_str();
    open.mode = kCollModeCreate;
    Coll* c = nullptr;
    if (CollOpen(nullptr, s->root, &c, &open, nullptr, 1) != 0) return nullptr;
    CollRelease(c);
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Gsv* gsv = FuzzTask();
  if (gsv == nullptr) return 0;
  static Setup* s = Make(gsv);
  if (s == nullptr) return 0;
  const std::string file = s->dir + "/def.clm";
  if (!WriteFuzzInput(file, data, size)) return 0;
  const std::string path = "@" + file;
  CollOpenRecord record{};
  record.path = path.c_str();
  record.mode = kCollModeOpen;
  Coll* v = nullptr;
  if (CollOpen(nullptr, s->root, &v, &record, nullptr, 0) == 0 && v != nullptr) {
    int n = 0;
    VirtualFlatten(gsv, v, nullptr, &n);
    std::vector<Coll*> flat(static_cast<size_t>(n) + 1);
    VirtualFlatten(gsv, v, flat.data(), &n);
    for (int depth : {1, 3}) {
      VirtualInfo info{};
      if (VirtualTree(gsv, v, depth, &info) == 0) VirtualTreeFree(gsv, &info);
    }
    CollRelease(v);
  }
  // Nothing may stay open behind the released collection.
  while (s->root->open_collections != nullptr) CollRelease(CollFromEng(s->root->open_collections));
  return 0;
}
