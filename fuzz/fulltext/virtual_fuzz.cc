// Virtual collection definitions from outside: the input is written as a
// definition file beside real collections and opened as a virtual
// collection, whose members are then flattened, listed as a tree and
// released.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fulltext/collection/coll_open.h"
#include "fulltext/collection/virtual.h"
#include "fuzz/fulltext/work_fuzz_setup.h"

namespace {

// The work fuzz targets' open collection "c", and "c1" on disk.
WorkFuzzSetup* Make(Gsv* gsv) {
  WorkFuzzSetup* s = WorkFuzzMake(gsv, "/tmp/virtual_fuzz_XXXXXX");
  if (s == nullptr) return nullptr;
  const std::string path = s->dir + "/c1";
  CollOpenRecord open{};
  open.path = path.c_str();
  open.mode = kCollModeCreate;
  Coll* c = nullptr;
  if (CollOpen(nullptr, s->root, &c, &open, nullptr, 1) != 0) return nullptr;
  CollRelease(c);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Gsv* gsv = FuzzTask();
  if (gsv == nullptr) return 0;
  static WorkFuzzSetup* s = Make(gsv);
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
  // Nothing but "c" may stay open behind the released collection.
  for (Coll* o = CollFromEng(s->root->open_collections); o != nullptr;) {
    Coll* next = o->next_open;
    if (o != s->coll) CollRelease(o);
    o = next;
  }
  return 0;
}
