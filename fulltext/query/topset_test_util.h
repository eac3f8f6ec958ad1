// Test helper: an engine task whose home holds the message database (the
// topic-set field names) and whose search list holds the engine's default
// descriptors, with a temporary folder for topic-set files.
#ifndef FULLTEXT_QUERY_TOPSET_TEST_UTIL_H_
#define FULLTEXT_QUERY_TOPSET_TEST_UTIL_H_

#include <filesystem>
#include <string>

#include "fulltext/query/kb_registry.h"
#include "fulltext/query/topic_set.h"
#include "fulltext/runtime/fio_test_util.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/storage/msg_db.h"
#include "fulltext/storage/sdb.h"

class TopsetTask : public FioTask {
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
    Restart();
  }
  // Ends the task and starts a fresh one over the same home.
  void Restart() {
    if (gsv != nullptr) ENG_end(gsv, 1);
    gsv = nullptr;
    EngOptions options{};
    options.home = home.c_str();
    Start(options);
    ASSERT_EQ(IO_setsearchpath(gsv, KRO_SOURCE_DIR "/fulltext/query/data", nullptr), 0);
    ASSERT_EQ(KbRegistryInit(gsv), 0);
  }
  // Opens (or, with 0x02 in flags, creates) a set; fails the test otherwise.
  Kb* Open(const std::string& name, uint32_t flags) {
    Kb* kb = nullptr;
    const int r = TpcSetNew(gsv, &kb, Path(name).c_str(), flags, 1);
    for (const CapturedMsg& m : msgs) EXPECT_EQ(r, 0) << m.number << " " << m.text;
    EXPECT_EQ(r, 0);
    return kb;
  }
  std::string home;
};

#endif  // FULLTEXT_QUERY_TOPSET_TEST_UTIL_H_
