// A collection the work-queue fuzz targets open once and reuse.
#ifndef FUZZ_FULLTEXT_WORK_FUZZ_SETUP_H_
#define FUZZ_FULLTEXT_WORK_FUZZ_SETUP_H_

#include <filesystem>
#include <string>

#include "fulltext/collection/coll_open.h"
#include "fulltext/collection/part_set.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/storage/sdb.h"
#include "fuzz/fulltext/fuzz_task.h"

// Targets keep one of these in a static and share its collection between inputs, so whatever an
// input leaves in the folders under dir is there for the next.
struct WorkFuzzSetup {
  TaskRoot* root = nullptr;
  Coll* coll = nullptr;
  std::string dir;
};

// Gives null as soon as a step fails. The order matters: the style files are written under base,
// the root is pointed at that folder, and only then is the collection "c" created through the
// root.
inline WorkFuzzSetup* WorkFuzzMake(Gsv* gsv, const char* tmpl) {
  SdbInstall();
  auto* s = new WorkFuzzSetup;
  s->dir = FuzzFolder(tmpl);
  std::filesystem::create_directories(s->dir + "/base/style");
  if (CollDefaultStyleWrite(gsv, (s->dir + "/base/style").c_str()) != 0) return nullptr;
  s->root = static_cast<TaskRoot*>(HEAP_alloc(gsv, gsv->heap, sizeof(TaskRoot), kColourApi));
  if (s->root == nullptr) return nullptr;
  s->root->type = kSrkRoot;
  s->root->task = gsv;
  s->root->base_dir = HEAP_strdup(gsv, gsv->heap, (s->dir + "/base").c_str(), kColourApi);
  PartSetInitRecord record{};
  if (PartSetInit(gsv, &record) != 0) return nullptr;
  const std::string path = s->dir + "/c";
  CollOpenRecord open{};
  // The record only borrows the pointer, so path must outlive the CollOpen call.
  open.path = path.c_str();
  open.mode = kCollModeCreate;
  if (CollOpen(nullptr, s->root, &s->coll, &open, nullptr, 1) != 0) return nullptr;
  return s;
}

#endif  // FUZZ_FULLTEXT_WORK_FUZZ_SETUP_H_
