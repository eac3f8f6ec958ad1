// What a user of the database platform meets of the collection service: an
// index kept up to date run after run keeps its event log within the
// policy's size, and service calls between two work intervals do nothing.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "fulltext/provider/ftq_test_util.h"
#include "fulltext/runtime/session.h"

namespace {

class FtqServiceJourneyTest : public FtqTest {};

class Reader : public FtqEngineReader {
 public:
  using FtqEngineReader::FtqEngineReader;
  SrkSession* session() const { return session_; }
};

// The engine's own work steps, counted: each service call that works takes
// from the work queue once per collection.
int g_takes = 0;
int (*g_take)(TaskRoot*, EngCollection*, void**, int*) = nullptr;
int CountingTake(TaskRoot* root, EngCollection* c, void** request, int* more) {
  g_takes++;
  return g_take(root, c, request, more);
}

TEST_F(FtqServiceJourneyTest, UpdatesKeepTheEventLogSmallAndServiceCallsWaitForTheWorkInterval) {
  CairnDbHandle db = NewDb("notes.sto");
  std::vector<CairnNoteId> ids;
  for (int i = 0; i < 20000; i++) ids.push_back(AddNote(db, "note" + std::to_string(i), "words of the body"));
  ASSERT_EQ(Index("notes.sto"), KV_OK) << Error();
  // The administrator keeps the event log between 50 and 100 KB and lets
  // housekeeping run every second.
  {
    std::ofstream plc(Path("notes.ft/style/style.plc"));
    plc << "$control: 1\npolicy:\n{\nmode: DEFAULT\n{\nhousekeeping_interval: 1\nmin_log_size: 50\n"
           "max_log_size: 100\n}\n}\n";
  }
  const std::string log = Path("notes.ft/sysinfo.log");
  const std::string line(99, 'x');
  for (int run = 0; run < 50; run++) {
    if (run % 10 == 0) {
      // Other writers add 150 KB of entries.
      std::ofstream out(log, std::ios::app);
      for (int i = 0; i < 1500; i++) out << line << "\n";
    }
    SetText(db, ids[run * 31], "Subject", "changed" + std::to_string(run));
    ASSERT_EQ(Index("notes.sto"), KV_OK) << Error() << " run " << run;
  }
  // Housekeeping runs at most once a second: the updates that follow trim
  // the log to its last part, within the maximum, beginning at a whole line.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int run = 0;
       std::filesystem::file_size(log) >= 100u * 1024u && std::chrono::steady_clock::now() < deadline;
       run++) {
    SetText(db, ids[run], "Subject", "again" + std::to_string(run));
    ASSERT_EQ(Index("notes.sto"), KV_OK) << Error();
  }
  const auto size = std::filesystem::file_size(log);
  EXPECT_LT(size, 100u * 1024u);
  EXPECT_GE(size, 40u * 1024u);
  {
    std::ifstream in(log);
    std::string first;
    std::getline(in, first);
    EXPECT_TRUE(first.empty() || first == line) << first.size();
  }

  Reader reader(Home(), Path("notes.ft"));
  ASSERT_TRUE(reader.ok());
  EXPECT_EQ(reader.Find("changed49")->size(), 1u);
  // The collection's first call works; the calls after it, within the
  // policy's work interval (30 seconds), do not touch the work queue.
  static SessionServices counted;
  counted = *ENG_getservices();
  g_take = counted.queue_take;
  counted.queue_take = CountingTake;
  ENG_setservices(&counted);
  g_takes = 0;
  SrkService(reader.session());
  EXPECT_EQ(g_takes, 1);
  for (int i = 0; i < 5; i++) SrkService(reader.session());
  EXPECT_EQ(g_takes, 1);
  counted.queue_take = g_take;
}

}  // namespace
