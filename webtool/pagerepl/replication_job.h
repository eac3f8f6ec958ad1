// The replication job: keeps a local replica (on "Local") of a database of
// another server. A missing replica is made by copying the database, then the
// replica gets the job's replication formula and cut-off date, and last it
// replicates with its server both ways. Every write to the replica happens
// under the tool's process mutex.
#ifndef WEBTOOL_PAGEREPL_REPLICATION_JOB_H_
#define WEBTOOL_PAGEREPL_REPLICATION_JOB_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/cairn/kvapi45.h"
#include "webtool/common/job_log.h"
#include "webtool/pagerepl/web_job.h"

namespace pagerepl {

namespace ReplicationMessage {
inline constexpr int kShowing = 5023;
inline constexpr int kStarting = 5024;
inline constexpr int kReplicating = 5025;  // source, server, replica path, cut-off days
inline constexpr int kReplicaFound = 5026;
inline constexpr int kReplicaMissing = 5027;
inline constexpr int kStep = 5028;
inline constexpr int kCutOff = 5029;
inline constexpr int kReplicaClosed = 5030;
inline constexpr int kStatistics = 5031;
inline constexpr int kReceived = 5032;  // added, deleted, updated
inline constexpr int kSent = 5033;      // added, deleted, updated
inline constexpr int kEnded = 5034;
}  // namespace ReplicationMessage

// The cut-off of a newly copied replica, in days.
inline constexpr int32_t kNewReplicaCutOffDays = 7300;
// The note class of replication-formula notes.
inline constexpr uint32_t kReplFormulaClass = 2048;

// The flags a missing replica is copied with: 0x107, plus the encryption
// strength the first letter of Encryption_N selects ('2', '3', '4').
uint32_t replica_copy_flags(char encryption_n);

// Writes `formula` as the replica's only replication-formula note (every
// earlier one is deleted); an empty formula leaves the replica as it is.
// Returns the status of the last call, 0 on success.
KVSTATUS write_replication_formula(KVHANDLE replica, const std::string& formula);
// Writes `date` as the replica's cut-off date.
KVSTATUS write_cutoff_date(KVHANDLE replica, const KVDATETIME& date);

using DatabaseCopyCall =
    std::function<KVSTATUS(const char* server, const char* path, const char* to_server, const char* to_path,
                           const char* title, uint32_t flags, uint32_t class_mask, uint32_t reserved)>;

struct ReplicationResult {
  std::string replica_path;   // LocalReplica: where the clean-up and the index work
  std::string database_link;  // "http://[wx]/Local:/<replica>:/"
  std::string result_link;    // the replica's title
  bool auto_index = false;    // AutoFullTextIndex 'Y'
  bool quiet = false;
};

// Runs the replication job `job_id` of the open configuration database.
// `error_box` shows the API's last error text. `copy` makes the missing
// replica (tr_KVDatabaseCopy unless given). The job ends after a pause of
// `end_wait`, so that its last lines can be read.
void run_replication_job(KVHANDLE config_db, uint32_t job_id, webtool::JobLog* log, JobUi* ui,
                         const std::function<void()>& error_box, ReplicationResult* result,
                         std::chrono::milliseconds end_wait = std::chrono::milliseconds(3000),
                         DatabaseCopyCall copy = {});

}  // namespace pagerepl

#endif  // WEBTOOL_PAGEREPL_REPLICATION_JOB_H_
