/*
 * Runs whole replication jobs between a "Hub" server and "Local", both kept in the test's data
 * folder. Each test writes a job document, runs it through RunJob and then opens the databases
 * afresh to see what is stored there. Jobs made within one test share the same replica path, so
 * the first run makes the replica and later ones find it.
 */
#include "webtool/pagerepl/replication_job.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "platform/cairn/cairn_db.h"
#include "platform/cairn/cairn_formula.h"
#include "platform/cairn/cairn_mem.h"
#include "platform/win/desktop_shell.h"
#include "webtool/pagerepl/job_runner.h"
#include "webtool/pagerepl/pagerepl_testutil.h"

namespace pagerepl {
namespace {

namespace fs = std::filesystem;

constexpr char kServer[] = "Hub";
constexpr char kSource[] = "crm.sto";
constexpr char kReplica[] = "Replicas.Crn/crm.sto";

// Dialogs return at once, so a job never waits for a person.
struct NoUi : JobUi {
  void TimedDialog(const std::string&, int, bool) override {}
  bool AskYesNo(const std::string&, const std::string&) override { return false; }
};

class ReplicationJobTest : public testing::JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    // The folder of the server has to be there before a database is created on it.
    fs::create_directories(dir_ + "/servers/Hub");
    ASSERT_EQ(tr_KVDatabaseCreate(kServer, kSource, "Customers", nullptr, nullptr, nullptr, 0, 0), KV_OK);
    AddDocument(kServer, kSource, "remote one");
  }

  // Returns void so that ASSERT can be used. A failed ASSERT leaves only this helper; the calling
  // test goes on.
  static void AddDocument(const char* server, const char* path, const std::string& subject) {
    KVHANDLE db = 0;
    ASSERT_EQ(tr_KVDatabaseOpen(server, path, 0, &db), KV_OK) << server << " " << path;
    KVHANDLE doc = 0;
    ASSERT_EQ(KVDocumentCreate(db, 0, &doc), KV_OK);
    tr_KVItemPut(doc, "Form", 0, 4, KV_TYPE_TEXT, "Memo", 0);
    tr_KVItemPut(doc, "Subject", 0, static_cast<uint32_t>(subject.size()), KV_TYPE_TEXT, subject.c_str(), 0);
    EXPECT_EQ(KVDocumentClose(doc, KV_DOC_SAVE), KV_OK);
    KVDatabaseClose(db, 0);
  }

  // The subjects of a database's documents (or the note ids of its
  // replication-formula notes with `formula_notes`).
  static std::set<std::string> Subjects(const char* server, const char* path) {
    // A set, so the order of the notes plays no part and equal subjects count once.
    std::set<std::string> found;
    KVHANDLE db = 0;
    // A marker that differs from the empty set of a database without documents.
    if (tr_KVDatabaseOpen(server, path, 0, &db) != KV_OK) return {"(no database)"};
    KVHANDLE index = 0;
    KVIndexOpen(db, &index);
    tr_KVIndexSearch(index, "Select @All", 0, 0);
    uint32_t note = 0, level = 0, mode = KV_NAV_POSITION, step = KV_NAV_BACK;
    while (KVIndexNavigate(index, mode, step, &note, &level) == KV_OK) {
      KVHANDLE doc = 0;
      if (KVDocumentOpen(db, note, 0, &doc) == KV_OK) {
        found.insert(Text(doc, "Subject"));
        KVDocumentClose(doc, KV_DOC_DISCARD);
      }
      mode = KV_NAV_NEXT;
      step = 0;
    }
    KVIndexClose(index);
    KVDatabaseClose(db, 0);
    return found;
  }

  // The formula texts of the replica's replication-formula notes.
  static std::vector<std::string> FormulaNotes() {
    std::vector<std::string> formulas;
    KVHANDLE db = 0;
    if (tr_KVDatabaseOpen("Local", kReplica, 0, &db) != KV_OK) return formulas;
    KVHANDLE index = 0;
    KVIndexOpen(db, &index);
    // Limits the search to the formula notes; Subjects leaves the mask alone.
    KVIndexSetProperty(index, KV_IXPROP_CLASS_MASK, kReplFormulaClass);
    tr_KVIndexSearch(index, "Select @All", 0, 0);
    const CairnDbHandle core = KVDatabaseGetCairnHandle(db, 0x40000000);
    uint32_t note = 0, level = 0, mode = KV_NAV_POSITION, step = KV_NAV_BACK;
    while (KVIndexNavigate(index, mode, step, &note, &level) == KV_OK) {
      CairnNoteHandle handle = 0;
      if (STONoteOpen(core, note, 0, &handle) == 0) {
        uint16_t type = 0;
        const void* value = nullptr;
        uint32_t length = 0;
        std::string text = "(no formula)";
        if (STOItemInfo(handle, "$ReplFormula", 12, nullptr, &type, &value, &length) == 0 && length > 2) {
          CairnMemHandle decompiled = 0;
          uint16_t text_length = 0;
          if (STOFormulaDecompile(static_cast<const char*>(value) + 2, length - 2, &decompiled,
                                  &text_length) == 0) {
            // Copied into the string while the memory is locked; the pointer must not be used
            // after the unlock.
            text = static_cast<const char*>(CairnMemLock(decompiled));
            CairnMemUnlock(decompiled);
            CairnMemFree(decompiled);
          }
        }
        formulas.push_back(text);
        STONoteClose(handle);
      }
      mode = KV_NAV_NEXT;
      step = 0;
    }
    KVIndexClose(index);
    KVDatabaseClose(db, 0);
    return formulas;
  }

  static CairnReplicaInfo ReplicaInfo() {
    // Zeroed, so a replica that can't be opened yields a cut-off of 0 days.
    CairnReplicaInfo info{};
    KVHANDLE db = 0;
    if (tr_KVDatabaseOpen("Local", kReplica, 0, &db) != KV_OK) return info;
    STODbReplicaInfoGet(KVDatabaseGetCairnHandle(db, 0x40000000), &info);
    KVDatabaseClose(db, 0);
    return info;
  }

  uint32_t MakeReplicationJob(const std::string& formula, double cut_off,
                              const std::string& encryption = "") {
    const uint32_t note = MakeJob({{"IsCairn", "Y"},
                                   {"RemoteServer", kServer},
                                   {"RemoteSource", kSource},
                                   {"LocalReplica", kReplica},
                                   {"Compact", ""},
                                   {"AutoFullTextIndex", "N"},
                                   {"QuietMode", "Y"},
                                   {"Encryption_N", encryption},
                                   {"ReplicationFormula", formula}});
    // MakeJob stores texts only, but the job reads CutOff as a number, so the document is opened
    // again to add it with that type.
    KVHANDLE doc = OpenJob(note);
    tr_KVItemPut(doc, "CutOff", 0, sizeof cut_off, KV_TYPE_NUMBER, &cut_off, 0);
    KVDocumentClose(doc, KV_DOC_SAVE);
    return note;
  }

  // Runs the job directly; the flags of every database copy it made.
  ReplicationResult RunJob(uint32_t note, std::vector<uint32_t>* copy_flags = nullptr,
                           int* error_boxes = nullptr) {
    NoUi ui;
    ReplicationResult result;
    // Notes the flags and then makes the real copy, so the steps after it work on a true replica.
    // An empty flag list means that no copy was tried.
    auto copy = [copy_flags](const char* server, const char* path, const char* to_server, const char* to_path,
                             const char* title, uint32_t flags, uint32_t mask, uint32_t reserved) {
      if (copy_flags != nullptr) copy_flags->push_back(flags);
      return tr_KVDatabaseCopy(server, path, to_server, to_path, title, flags, mask, reserved);
    };
    run_replication_job(
        config_, note, &log_, &ui,
        [error_boxes] {
          if (error_boxes) ++*error_boxes;
        },
        &result, std::chrono::milliseconds(0), copy);
    return result;
  }

  // Collects the lines of every run in a test; it is not cleared in between.
  testing::RecordingJobLog log_;
};

TEST(ReplicaCopyFlags, EncryptionLetterSelectsTheStrength) {
  const struct {
    char letter;
    uint32_t flags;
  } cases[] = {{0, 0x107}, {'1', 0x107}, {'2', 0x1000107}, {'3', 0x2000107}, {'4', 0x3000107}, {'5', 0x107}};
  for (const auto& c : cases) EXPECT_EQ(replica_copy_flags(c.letter), c.flags) << c.letter;
}

TEST_F(ReplicationJobTest, MissingReplicaIsCopiedThenBothSidesExchangeChanges) {
  // The job's cut-off is 0 and the replica is missing, so the default of 7300 days applies.
  const uint32_t note = MakeReplicationJob("", 0, "3");
  std::vector<uint32_t> flags;
  int errors = 0;
  const ReplicationResult first = RunJob(note, &flags, &errors);
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(flags, std::vector<uint32_t>{0x2000107});
  EXPECT_EQ(first.result_link, "Customers");
  EXPECT_EQ(first.database_link, std::string("http://[wx]/Local:/") + kReplica + ":/");
  EXPECT_EQ(Subjects("Local", kReplica), std::set<std::string>{"remote one"});
  // A new replica reaches 7,300 days back.
  const CairnReplicaInfo info = ReplicaInfo();
  EXPECT_EQ(info.cutoff_days, 7300);
  KVDATETIME cut{};
  // The stored cut-off has another type than the API's date, so its bytes are copied over.
  std::memcpy(&cut, &info.cutoff, sizeof cut);
  KVDATETIME now{};
  KVDatetimeGetCurrent(&now);
  int32_t days = 0;
  KVDatetimeGetDiff(&now, &cut, 2, &days);
  // One day of tolerance, since "now" is read after the job has computed its own date.
  EXPECT_NEAR(days, 7300, 1);

  // Changes on both sides travel both ways; the replica is not copied again.
  AddDocument("Local", kReplica, "local two");
  AddDocument(kServer, kSource, "remote three");
  // Emptied, so that an empty list after the second run proves that the replica was found and not
  // copied.
  flags.clear();
  RunJob(note, &flags);
  EXPECT_TRUE(flags.empty());
  const std::set<std::string> all{"remote one", "local two", "remote three"};
  EXPECT_EQ(Subjects("Local", kReplica), all);
  EXPECT_EQ(Subjects(kServer, kSource), all);
  std::string lines;
  for (const auto& line : log_.lines) lines += line + "\n";
  // One document was added on each side since the copy, so one travels each way.
  EXPECT_NE(lines.find("Received: 1 added"), std::string::npos) << lines;
  EXPECT_NE(lines.find("Sent: 1 added"), std::string::npos) << lines;
}

TEST_F(ReplicationJobTest, CutOffZeroKeepsTheReplicasDateAndAnotherSetsIt) {
  RunJob(MakeReplicationJob("", 0));
  const CairnReplicaInfo before = ReplicaInfo();
  // The replica exists by now and the cut-off is 0, so the job must not touch the date: even the
  // stored bytes have to be equal. The run with 30 then shows that a value other than 0 does
  // change it.
  RunJob(MakeReplicationJob("", 0));
  const CairnReplicaInfo kept = ReplicaInfo();
  EXPECT_EQ(std::memcmp(&kept.cutoff, &before.cutoff, sizeof kept.cutoff), 0);
  EXPECT_EQ(kept.cutoff_days, before.cutoff_days);
  RunJob(MakeReplicationJob("", 30));
  EXPECT_EQ(ReplicaInfo().cutoff_days, 30);
}

TEST_F(ReplicationJobTest, FormulaReplacesEveryEarlierFormulaAndEmptyKeepsThem) {
  RunJob(MakeReplicationJob("SELECT Form = \"Memo\"", 0));
  EXPECT_EQ(FormulaNotes(), std::vector<std::string>{"SELECT Form = \"Memo\""});
  RunJob(MakeReplicationJob("SELECT Subject = \"remote one\"", 0));
  // The comparison is with the full list, so an earlier formula note left behind would make two
  // entries and fail.
  EXPECT_EQ(FormulaNotes(), std::vector<std::string>{"SELECT Subject = \"remote one\""});
  // An empty formula returns before anything is deleted, so the second formula stays.
  RunJob(MakeReplicationJob("", 0));
  EXPECT_EQ(FormulaNotes(), std::vector<std::string>{"SELECT Subject = \"remote one\""});
}

TEST_F(ReplicationJobTest, UnreadableJobShowsTheErrorAndStillClosesUp) {
  int errors = 0;
  // Without RemoteSource the first read fails and neither the open nor the copy is reached.
  const ReplicationResult result = RunJob(MakeJob({{"IsCairn", "Y"}}), nullptr, &errors);
  // At least one, because the replication is still tried at the end and may show an error of its
  // own.
  EXPECT_GE(errors, 1);
  EXPECT_TRUE(result.result_link.empty());
  std::string lines;
  for (const auto& line : log_.lines) lines += line + "\n";
  EXPECT_NE(lines.find("ERROR, skipping!"), std::string::npos) << lines;
  EXPECT_EQ(Subjects("Local", kReplica), std::set<std::string>{"(no database)"});
}

}  // namespace
}  // namespace pagerepl
