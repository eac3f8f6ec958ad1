// Test helper: an engine task that speaks the message database's texts, a
// temporary collection folder and a collection handle made by the test (the
// open fills one later), with its built-in styles.
#ifndef FULLTEXT_COLLECTION_COLL_TEST_UTIL_H_
#define FULLTEXT_COLLECTION_COLL_TEST_UTIL_H_

#include <cstdio>
#include <filesystem>
#include <string>

#include "fulltext/collection/coll.h"
#include "fulltext/collection/policy.h"
#include "fulltext/runtime/fio_test_util.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/storage/msg_db.h"
#include "fulltext/storage/sdb.h"

class CollTask : public FioTask {
 protected:
  void SetUp() override {
    FioTask::SetUp();
    SdbInstall();
    std::filesystem::create_directories(Path("home"));
    for (const char* f : {kMsgDbTable, kMsgDbDescriptor}) {
      std::filesystem::copy_file(std::string(KRO_MSGDB_DIR) + "/" + f, Path(std::string("home/") + f));
    }
    WriteFile("home/srkhome.id", "");
    home = Path("home");
    ENG_end(gsv, 1);
    gsv = nullptr;
    EngOptions options{};
    options.home = home.c_str();
    Start(options);
    coll = static_cast<Coll*>(HEAP_alloc(gsv, gsv->heap, sizeof(Coll), kColourApi));
    ASSERT_NE(coll, nullptr);
    coll->task = gsv;
    coll->eng.state = kCollNormal;
    coll->number = 1;
    coll->next_doc_id = CollFirstDocId(coll);
    ASSERT_EQ(PolicyBuiltins(coll), 0);
    ASSERT_EQ(PolicyFind(coll, "DEFAULT", &coll->policy, 1), 0);
  }
  void TearDown() override {
    if (gsv != nullptr && coll != nullptr) {
      PolicyListFree(coll);
      for (char** p :
           {&coll->path, &coll->temp_dir, &coll->topicidx_dir, &coll->current_pdd, &coll->style_ref}) {
        HEAP_freeif(gsv, *p);
      }
    }
    FioTask::TearDown();
  }
  // Sets a path field of the handle (task heap copy).
  void SetPath(char** field, const std::string& value) {
    HEAP_freeif(gsv, *field);
    *field = HEAP_strdup(gsv, gsv->heap, value.c_str(), kColourApi);
  }
  // The texts of the messages posted with `number`.
  std::vector<std::string> Texts(int number) const {
    std::vector<std::string> out;
    for (const CapturedMsg& m : msgs) {
      if (m.number == number) out.push_back(m.text);
    }
    return out;
  }
  std::string home;
  Coll* coll = nullptr;
};

#endif  // FULLTEXT_COLLECTION_COLL_TEST_UTIL_H_
