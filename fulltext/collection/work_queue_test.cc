/*
 * Drives the request queue against real files in a collection folder: submissions write request
 * files, a scan turns them into pending requests, and the checks compare request texts, folder
 * contents and pushed messages. Several tests also write request files or a log by hand, to reach
 * states a normal submission does not leave behind. A scan leaves complete files with accepted
 * requests in place, so repeated scans meet them again until a commit. The last test runs that
 * whole cycle against forked writers.
 */
#include "fulltext/collection/work_queue.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "fulltext/collection/work_test_util.h"

namespace {

namespace fs = std::filesystem;

class WorkQueueTest : public WorkTest {
 protected:
  // The only request file of the work folder.
  std::string OnlyFile() {
    // Several files give the same empty name as none, so a test must clear an earlier submission
    // before asking again.
    auto files = Files("c/work", ".wrk");
    return files.size() == 1 ? "c/work/" + *files.begin() : "";
  }
  // Sets the modification time back, so a test can fix the order of age without sleeping between
  // submissions.
  void Age(const std::string& name, int seconds_ago) {
    fs::last_write_time(Path(name), fs::file_time_type::clock::now() - std::chrono::seconds(seconds_ago));
  }
  // Resets the log first, so what it holds afterwards comes from this scan alone; the log must be
  // zero-initialised or already in use.
  int Scan(TransLog* log) {
    TransLogReset(log);
    return WorkQueueScan(gsv, c, log);
  }
};

TEST_F(WorkQueueTest, SubmissionWritesOneLinePerKeyAndTheEndOfStream) {
  ASSERT_EQ(Submit(kReqAdd, {"doc1.txt", "my doc.txt", "c.txt"}), 0) << Log();
  const std::string file = OnlyFile();
  ASSERT_FALSE(file.empty());
  // Twelve characters are the "t", seven more and the four of ".wrk".
  EXPECT_TRUE(fs::path(file).filename().string().size() == 12 && file.find("/t") != std::string::npos);
  EXPECT_EQ(ReadFile(file),
            "SUBMIT 0 ADD  \"doc1.txt\"\n"
            "SUBMIT 0 ADD  \"my doc.txt\"\n"
            "SUBMIT 0 ADD  \"c.txt\"\n"
            "SUBMIT 0 EOS  \"\"\n");
  fs::remove(Path(file));
  fs::create_directories(Path("c/bulk"));
  // Offset, count and flag follow the quoted text as "120 50 1"; the plain lines above end at the
  // text.
  ASSERT_EQ(Submit(kReqBulkAdd, {Path("c/bulk/a.blk")}, 120, 50, 1), 0) << Log();
  EXPECT_EQ(ReadFile(OnlyFile()),
            "SUBMIT 0 BULKADD \"" + Path("c/bulk/a.blk") + "\" 120 50 1\nSUBMIT 0 EOS  \"\"\n");
}

TEST_F(WorkQueueTest, KeysThatCannotTravelAreSkippedAndTheRestRoundTrip) {
  const std::string k256(256, 'k');
  const std::string k250(250, 'm');  // fits a request line, not the log's line with its source
  // Quotes and backslashes need escaping, and the final backslash stands right before the closing
  // quote, where a careless reader would take that quote as part of the text.
  const std::string odd = "say \"hi\" C:\\dir\\ end\\";
  ASSERT_EQ(Submit(kReqAdd, {"first", k256, "bad\rkey", k250, odd, "last"}), 0);
  // Both long keys are reported before any scan has run, so it is the submission that refuses
  // them, while still returning 0 for the rest.
  EXPECT_EQ(Texts(kMsgWorkTooLong).size(), 2u) << Log();
  EXPECT_EQ(Texts(kMsgWorkLineEnd), std::vector<std::string>{"Request text holds a line end: bad\rkey"});
  TransLog log{};
  ASSERT_EQ(Scan(&log), 0) << Log();
  EXPECT_EQ(PendingTexts(log), (std::vector<std::string>{"first", odd, "last"}));
  // And through the log: written with sources, read back unchanged.
  std::string text;
  ASSERT_EQ(TransLogText(gsv, &log, &text), 0);
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    EXPECT_LE(end - at, 255u);
  }
  WriteFile("c/trans/data.trn", text);
  TransLog back{};
  ASSERT_EQ(ReadLog(&back), 0);
  EXPECT_EQ(PendingTexts(back), PendingTexts(log));
  EXPECT_EQ(std::string(back.pending->source), std::string(log.pending->source));
  EXPECT_EQ(back.pending->source_time, log.pending->source_time);
  TransLogFree(&log);
  TransLogFree(&back);
}

TEST_F(WorkQueueTest, RefusedKindsAndFilesOutsideTheCollection) {
  EXPECT_EQ(Submit(kReqBulkUpdate, {Path("c/x.blk")}, 0, 0, 0), -2);
  // Refused paths do not fail the call: each one costs a message and the result is still 0.
  EXPECT_EQ(Submit(kReqBulkAdd, {"/etc/passwd", "../../x.blk"}, 0, 0, 1), 0);
  EXPECT_EQ(Texts(kMsgWorkNotFound).size(), 2u) << Log();
  EXPECT_TRUE(Files("c/work").empty());  // nothing accepted, no file
  // A complete file that brings nothing would otherwise hold a queue slot for ever.
  WriteFile("c/work/t0000002.wrk", "SUBMIT 0 FROB  \"x\"\nSUBMIT 0 EOS  \"\"\n");
  // A key that fits the file's line but not the log's is refused by the reader.
  WriteFile("c/work/t0000003.wrk", "SUBMIT 0 ADD  \"" + std::string(230, 'z') + "\"\nSUBMIT 0 EOS  \"\"\n");
  // A request file written by hand is held to the same rule by the reader.
  WriteFile("c/work/t0000001.wrk",
            "SUBMIT 0 BULKADD \"/etc/passwd\" 0 0 1\nSUBMIT 0 ABOUT  \"temp/t1.abt\"\nSUBMIT 0 EOS  \"\"\n");
  TransLog log{};
  ASSERT_EQ(Scan(&log), 0);
  EXPECT_EQ(PendingTexts(log), std::vector<std::string>{"temp/t1.abt"});
  EXPECT_EQ(Texts(kMsgWorkNotFound).size(), 3u);
  // The first file stays because its ABOUT request was accepted and no log holding it has been
  // committed; the other two brought nothing and are gone.
  EXPECT_EQ(Files("c/work"), std::set<std::string>{"t0000001.wrk"});
  EXPECT_EQ(Texts(kMsgWorkTooLong).size(), 1u);
  // Log items naming files outside the collection are dropped too.
  WriteFile("c/trans/data.trn", "START 0 3 BACKUP - \"1\" \"2\" \nBACKUP 0 \"/etc/passwd\"\nEND\n");
  ASSERT_EQ(ReadLog(&log), 0);
  ASSERT_NE(log.trans, nullptr);
  // Just the item is dropped; the transaction itself stays in the log, now empty.
  EXPECT_EQ(log.trans->item_count, 0);
  EXPECT_EQ(Texts(kMsgWorkNotFound).size(), 4u);
  TransLogFree(&log);
}

TEST_F(WorkQueueTest, AnUnfinishedFileIsWithheldOnceThenMovedToTheMorgue) {
  // The closing EOS line lacks its line end, which is enough to make the file count as unfinished.
  WriteFile("c/work/t0000abc.wrk", "SUBMIT 0 ADD  \"a\"\nSUBMIT 0 ADD  \"b\"\nSUBMIT 0 EOS  \"\"");
  // A request of the log that came from an earlier file of the same name
  // stays: only what this file brought is withheld.
  WriteFile("c/trans/data.trn", "SUBMIT 0 DEL \"old\" t0000abc \"3900000000\"\n");
  TransLog log{};
  ASSERT_EQ(ReadLog(&log, 1), 0);
  EXPECT_EQ(PendingTexts(log), std::vector<std::string>{"old"});
  // Without the marker the next scan meets the file as if for the first time, so the two-step
  // course below starts afresh.
  fs::remove(Path("c/work/t0000abc.bad"));
  ASSERT_EQ(Scan(&log), 0);
  EXPECT_EQ(log.pending_count, 0);
  EXPECT_EQ(ReadFile("c/work/t0000abc.bad"), std::string("test\0", 5));
  // The marker from the scan before makes this the second meeting: the file moves to the morgue,
  // yet the requests it did hold are taken.
  ASSERT_EQ(Scan(&log), 0);
  EXPECT_EQ(PendingTexts(log), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(log.request_counts[kReqAdd], 2);
  EXPECT_TRUE(Files("c/work").empty());
  EXPECT_EQ(Files("c/morgue"), std::set<std::string>{"t0000abc.wrk"});
  EXPECT_EQ(Texts(kMsgWorkMorgueBegin).size(), 1u);
  EXPECT_EQ(Texts(kMsgTransLogged), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Texts(kMsgWorkMorgueEnd).size(), 1u);
  TransLogFree(&log);
}

TEST_F(WorkQueueTest, OldestFilesFirstAndTheBacklogWarning) {
  c->policy->max_new_work = 2;
  for (int i = 0; i < 5; i++) {
    ASSERT_EQ(Submit(kReqDel, {"key" + std::to_string(i)}), 0);
  }
  // Files by name order are not files by age: make the third the oldest.
  const std::set<std::string> files = Files("c/work");
  std::vector<std::string> names(files.begin(), files.end());
  // In name order key2 is 100 seconds old and key3 is 90, so with a limit of two files these are
  // the ones read, in that order.
  const int ages[] = {50, 40, 100, 90, 10};
  for (size_t i = 0; i < names.size(); i++) Age("c/work/" + names[i], ages[i]);
  TransLog log{};
  ASSERT_EQ(Scan(&log), 0);
  EXPECT_EQ(PendingTexts(log), (std::vector<std::string>{"key2", "key3"}));
  EXPECT_TRUE(Texts(kMsgWorkBacklog).empty());
  // The scan committed nothing, so the five files still wait and this makes six; with a limit of
  // 2, five stay quiet and six raise the warning.
  ASSERT_EQ(Submit(kReqDel, {"key5"}), 0);
  ASSERT_EQ(Scan(&log), 0);
  EXPECT_EQ(Texts(kMsgWorkBacklog).size(), 1u);
  TransLogFree(&log);
}

TEST_F(WorkQueueTest, EmptyAndMissingWorkFolders) {
  TransLog log{};
  EXPECT_EQ(Scan(&log), 0);
  EXPECT_EQ(log.pending, nullptr);
  fs::remove_all(Path("c/work"));
  EXPECT_EQ(Scan(&log), -2);
  EXPECT_EQ(Texts(kMsgDirMissing).size(), 1u);
}

TEST_F(WorkQueueTest, AFileItsWriterStillLocksIsLeftAlone) {
  // A writer that paused half-way under its lock, for longer than two scans.
  const std::string name = Path("c/work/t0000123.wrk");
  const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
  ASSERT_GE(fd, 0);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  // A lock of the open file description conflicts with other descriptors even within one process;
  // an ordinary F_SETLK lock would not stop the scan here, as it belongs to the process.
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
  ASSERT_EQ(WorkLineWrite(gsv, fd, "ADD", "slow", -1, 0, 0), 0);
  TransLog log{};
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(Scan(&log), 0);
    EXPECT_EQ(log.pending_count, 0);
  }
  EXPECT_EQ(Files("c/work"), std::set<std::string>{"t0000123.wrk"});
  // The end line is written before the close, because closing the descriptor releases the lock and
  // the next scan then judges the file.
  ASSERT_EQ(WorkLineWrite(gsv, fd, "EOS", "", -1, 0, 0), 0);
  close(fd);
  ASSERT_EQ(Scan(&log), 0);
  EXPECT_EQ(PendingTexts(log), std::vector<std::string>{"slow"});
  TransLogFree(&log);
}

TEST_F(WorkQueueTest, ConcurrentSubmittersAndAScannerLoseAndRepeatNothing) {
  constexpr int kWriters = 4;
  constexpr int kFiles = 25;
  std::vector<pid_t> pids;
  for (int w = 0; w < kWriters; w++) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Each forked child inherits the same counter, so the children are given starting points a
      // million apart.
      c->temp_counter = static_cast<uint32_t>(w * 1000000);
      for (int f = 0; f < kFiles; f++) {
        std::vector<std::string> keys;
        for (int k = 0; k < 10; k++)
          keys.push_back("w" + std::to_string(w) + "f" + std::to_string(f) + "k" + std::to_string(k));
        if (Submit(kReqAdd, keys) != 0) _exit(1);
      }
      // Leaves without the exit handlers and buffered output inherited from the parent test
      // process.
      _exit(0);
    }
    pids.push_back(pid);
  }
  // The scanner commits what it reads, like the service does.
  std::multiset<std::string> seen;
  auto pass = [&]() {
    ASSERT_EQ(TransLockTake(root, c), 0);
    TransLog log{};
    ASSERT_EQ(ReadLog(&log, 1), 0);
    // Marks the requests as handed out, as the planner does; the check for duplicates below fails
    // if one returns in a later pass.
    for (RequestNode* r = log.pending; r != nullptr; r = r->next) r->taken = 1;
    ASSERT_EQ(TransTempWrite(c, &log), 0);
    ASSERT_EQ(TransCommitRequests(c, &log), 0);
    for (RequestNode* r = log.pending; r != nullptr; r = r->next) seen.insert(r->text);
    TransLogFree(&log);
    ASSERT_EQ(TransLockRelease(root, c), 0);
  };
  int running = kWriters;
  while (running > 0) {
    pass();
    int status = 0;
    for (pid_t& pid : pids) {
      if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
        EXPECT_EQ(status, 0);
        pid = 0;
        running--;
      }
    }
  }
  // Picks up files completed after the last pass of the loop, when the writers had already ended.
  for (int i = 0; i < 3; i++) pass();
  // 4 writers times 25 files times 10 keys is 1000; the multiset would show a lost key here and
  // the set below a repeated one.
  EXPECT_EQ(seen.size(), static_cast<size_t>(kWriters * kFiles * 10));
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), seen.size());
  EXPECT_TRUE(Files("c/work").empty());
  EXPECT_TRUE(Files("c/morgue").empty());
}

}  // namespace
