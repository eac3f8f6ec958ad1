// Test helper: a real collection made by the open, with its work folders,
// and readers of its work log and request files.
#ifndef FULLTEXT_COLLECTION_WORK_TEST_UTIL_H_
#define FULLTEXT_COLLECTION_WORK_TEST_UTIL_H_

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fulltext/collection/coll_open.h"
#include "fulltext/collection/coll_test_util.h"
#include "fulltext/collection/part_set.h"
#include "fulltext/collection/policy.h"
#include "fulltext/collection/work_log.h"
#include "fulltext/collection/work_queue.h"
#include "fulltext/runtime/heap.h"

// Owns a task root and one created collection for each test. Derived tests reach both through root
// and c, and work folders through Path("c/...").
class WorkTest : public CollTask {
 protected:
  void SetUp() override {
    CollTask::SetUp();
    std::filesystem::create_directories(Path("base/style"));
    // The style has to exist before CollOpen creates the collection below.
    ASSERT_EQ(CollDefaultStyleWrite(gsv, Path("base/style").c_str()), 0);
    root = static_cast<TaskRoot*>(HEAP_alloc(gsv, gsv->heap, sizeof(TaskRoot), kColourApi));
    ASSERT_NE(root, nullptr);
    root->type = kSrkRoot;
    root->task = gsv;
    base = Path("base");
    // The root keeps a pointer into this string, so base is a member and must not change while the
    // root lives.
    root->base_dir = base.data();
    PartSetInitRecord record{};
    ASSERT_EQ(PartSetInit(gsv, &record), 0);
    const std::string path = Path("c");
    CollOpenRecord open{};
    open.path = path.c_str();
    open.mode = kCollModeCreate;
    ASSERT_EQ(CollOpen(nullptr, root, &c, &open, nullptr, 1), 0);
    // Times go to the log as engine seconds while a collection is current.
    status.current_collection = &c->eng;
    gsv->api_status = &status;
  }
  void TearDown() override {
    // SetUp may have stopped early at a failed assertion, so nothing is released unless the root
    // was made.
    if (gsv != nullptr && root != nullptr) {
      // Cleared before the release loop because status points into the collection that is about to
      // go.
      gsv->api_status = nullptr;
      while (root->open_collections != nullptr) CollRelease(CollFromEng(root->open_collections));
      // The root's own list and the partition set go after the collections, and the root itself
      // last, while the heap of the base class still exists.
      PLIST_free(gsv, &root->collections);
      PartSetFree(gsv);
      HEAP_free(gsv, gsv->heap, root);
    }
    CollTask::TearDown();
  }

 public:
  // The defaults describe a plain request; bulk kinds pass their own offset, count and flag.
  int Submit(int kind, const std::vector<std::string>& texts, int64_t offset = -1, int64_t count = 0,
             int flag = 0) {
    std::vector<const char*> p;
    // The pointers borrow from texts, which outlives the call.
    for (const auto& t : texts) p.push_back(t.c_str());
    return WorkSubmit(c, kind, p.data(), static_cast<int>(p.size()), offset, count, flag);
  }
  // Returns bare names in sorted order. The extension includes its dot, and an empty one matches
  // everything.
  std::set<std::string> Files(const std::string& dir, const std::string& ext = "") {
    std::set<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(Path(dir))) {
      const std::string n = e.path().filename().string();
      if (ext.empty() || e.path().extension() == ext) out.insert(n);
    }
    return out;
  }

 protected:
  // Reads data.trn (with the queue when asked) into `log`.
  int ReadLog(TransLog* log, int scan = 0, const std::string& file = "c/trans/data.trn") {
    const int fd = open(Path(file).c_str(), O_RDONLY);
    // A separate code, so that a missing log can be told from a failed read.
    if (fd < 0) return -9;
    const int rc = TransLogRead(c, fd, log, scan);
    TransFileClose(gsv, fd);
    return rc;
  }
  std::vector<std::string> PendingTexts(const TransLog& log) {
    std::vector<std::string> out;
    for (RequestNode* r = log.pending; r != nullptr; r = r->next) out.push_back(r->text);
    return out;
  }
  // Joins the messages pushed so far, meant to be streamed into a failing assertion.
  std::string Log() const {
    std::string t;
    for (auto& m : msgs) t += std::to_string(m.number) + " " + m.text + "\n";
    return t;
  }
  TaskRoot* root = nullptr;
  Coll* c = nullptr;
  std::string base;
  ApiStatusRecord status{};
};

#endif  // FULLTEXT_COLLECTION_WORK_TEST_UTIL_H_
