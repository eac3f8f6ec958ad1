// Opening a collection whose shared files were damaged by someone else: the
// first byte chooses the file that takes the rest of the input (the current
// partition directory, the state file, the style's directory descriptor, or
// a single-file "preferences" definition); the collection is then opened,
// refreshed and released.
#include <cstdint>
#include <filesystem>
#include <string>

#include "fulltext/collection/coll_open.h"
#include "fulltext/collection/part_set.h"
#include "fulltext/collection/pdd_list.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/storage/sdb.h"
#include "fuzz/fulltext/fuzz_task.h"

namespace {

struct Setup {
  TaskRoot* root = nullptr;
  std::string dir;
  std::string style_pdd;
};

Setup* Make(Gsv* gsv) {
  SdbInstall();
  auto* s = new Setup;
  s->dir = FuzzFolder("/tmp/coll_open_fuzz_XXXXXX");
  std::filesystem::create_directories(s->dir + "/base/style");
  if (CollDefaultStyleWrite(gsv, (s->dir + "/base/style").c_str()) != 0) return nullptr;
  s->root = static_cast<TaskRoot*>(HEAP_alloc(gsv, gsv->heap, sizeof(TaskRoot), kColourApi));
  if (s->root == nullptr) return nullptr;
  s->root->type = kSrkRoot;
  s->root->task = gsv;
  s->root->base_dir = HEAP_strdup(gsv, gsv->heap, (s->dir + "/base").c_str(), kColourApi);
  PartSetInitRecord record{};
  if (PartSetInit(gsv, &record) != 0) return nullptr;
  FILE* f = std::fopen((s->dir + "/base/style/style.pdd").c_str(), "rb");
  if (f == nullptr) return nullptr;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) s->style_pdd.append(buffer, n);
  std::fclose(f);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Gsv* gsv = FuzzTask();
  if (gsv == nullptr) return 0;
  static Setup* s = Make(gsv);
  if (s == nullptr) return 0;
  const std::string c = s->dir + "/c";
  std::error_code ec;
  std::filesystem::remove_all(c, ec);
  std::filesystem::remove(s->dir + "/prefs", ec);
  CollOpenRecord record{};
  const std::string prefs = s->dir + "/prefs";
  record.path = c.c_str();
  record.mode = kCollModeCreate;
  Coll* coll = nullptr;
  // A fresh collection, then the damage.
  if (CollOpen(nullptr, s->root, &coll, &record, nullptr, 1) != 0) return 0;
  CollRelease(coll);
  switch (data[0] & 3) {
    case 0:
      WriteFuzzInput(c + "/pdd/00000001.pdd", data + 1, size - 1);
      break;
    case 1:
      WriteFuzzInput(c + "/collectn.stp", data + 1, size - 1);
      break;
    case 2:
      WriteFuzzInput(c + "/style/style.pdd", data + 1, size - 1);
      break;
    default:
      WriteFuzzInput(prefs, data + 1, size - 1);
      record.path = prefs.c_str();
      break;
  }
  record.mode = kCollModeOpen;
  coll = nullptr;
  const int rc = CollOpen(nullptr, s->root, &coll, &record, nullptr, 0);
  if (rc >= 0 && coll != nullptr) {
    PddRefresh(coll);
    PddTouchAll(coll);
    CollRelease(coll);
  }
  return 0;
}
