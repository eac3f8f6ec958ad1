/*
 * Carries one replication job from its configuration document to its closing log lines.
 * run_replication_job reads the items, opens or copies the replica, writes the formula and the
 * cut-off, closes the handle and then replicates. Failures do not return early: `ok` and a replica
 * handle of 0 skip the steps that can't be done, and control still reaches the replication and the
 * last messages. The process mutex is taken anew for each group of writes and given back in
 * between, so other holders can get in between two steps.
 */
#include "webtool/pagerepl/replication_job.h"

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/cairn/cairn_db.h"
#include "platform/cairn/cairn_formula.h"
#include "platform/cairn/cairn_mem.h"
#include "webtool/common/default_databases.h"
#include "webtool/common/shared_services.h"
#include "webtool/common/tr_kvapi.h"

namespace pagerepl {

namespace {

constexpr char kReplFormulaItemName[] = "$ReplFormula";
constexpr uint16_t kFormulaDataType = 1536;
constexpr uint32_t kCoreHandleFlag = 0x40000000;
// 2046 has the bits 2 to 1024 set, so kReplFormulaClass (2048) lies outside this mask.
constexpr uint32_t kCopyClassMask = 2046;
constexpr uint32_t kReplicateBothWays = 3;
constexpr size_t kItemMax = 4090;

// A text item, cut to kItemMax; false when it cannot be read.
bool ReadText(KVHANDLE doc, const char* item, std::string* out) {
  // One byte more than the fetch may fill, all zero, so the text is terminated even at full
  // length. It ends at the first zero byte.
  std::vector<char> buffer(kItemMax + 1, '\0');
  uint32_t length = 0;
  uint32_t type = KV_TYPE_TEXT;
  if (tr_KVItemFetch(doc, item, static_cast<uint32_t>(kItemMax), &length, &type, buffer.data()) != KV_OK) {
    // *out is left alone, so the caller's string keeps what it held.
    return false;
  }
  *out = std::string(buffer.data(), strnlen(buffer.data(), kItemMax));
  return true;
}

// A number item read as a floating-point value and truncated to whole days.
bool ReadDays(KVHANDLE doc, const char* item, int32_t* out) {
  double value = 0;
  uint32_t length = 0;
  uint32_t type = KV_TYPE_NUMBER;
  if (tr_KVItemFetch(doc, item, sizeof value, &length, &type, &value) != KV_OK) return false;
  // Checked before the cast, because converting a double outside the int32_t range is undefined.
  // 30.9 becomes 30; 3e9, infinity and NaN become 0, which the job takes as no cut-off given.
  if (!std::isfinite(value) || value <= -2147483648.0 || value >= 2147483648.0) value = 0;
  *out = static_cast<int32_t>(value);
  return true;
}

// Empty text gives 0, which equals none of the letters the job compares with.
char FirstLetter(const std::string& text) { return text.empty() ? 0 : text[0]; }

// Holds the process mutex while it lives, when it could be had.
class MutexHold {
 public:
  // The lock can fail, so callers must ask held() before they write; the destructor gives back
  // only what was taken.
  MutexHold() : held_(webtool::process_mutex_lock()) {}
  ~MutexHold() {
    if (held_) webtool::process_mutex_unlock();
  }
  // A copy would unlock the same mutex a second time.
  MutexHold(const MutexHold&) = delete;
  MutexHold& operator=(const MutexHold&) = delete;
  bool held() const { return held_; }

 private:
  bool held_;
};

}  // namespace

// At most one condition holds, so the additions never stack: '3' gives 0x107 + 0x2000000 =
// 0x2000107, and every letter but '2', '3' and '4' gives plain 0x107.
uint32_t replica_copy_flags(char encryption_n) {
  uint32_t flags = 0x107;
  if (encryption_n == '2') flags += 0x1000000;
  if (encryption_n == '3') flags += 0x2000000;
  if (encryption_n == '4') flags += 0x3000000;
  return flags;
}

KVSTATUS write_replication_formula(KVHANDLE replica, const std::string& formula) {
  if (formula.empty()) return KV_OK;
  // Set to 0 before the formula notes change and back to 1 by the last call, once the new note is
  // saved.
  KVDatabaseSetProperty(replica, KV_DBPROP_RUN_FORMULAS, 0);
  KVDatabaseSetProperty(replica, KV_DBPROP_DESIGN_MODE, 1);
  char user[256] = {};
  KVGetProperty(KV_PROP_USER_NAME, user);

  KVHANDLE index = 0;
  if (KVIndexOpen(replica, &index) == KV_OK) {
    KVIndexSetProperty(index, KV_IXPROP_CLASS_MASK, kReplFormulaClass);
    // The ids are gathered first and deleted after the loop, so the navigation does not walk a
    // result whose notes are vanishing under it.
    std::vector<uint32_t> notes;
    if (tr_KVIndexSearch(index, "Select @All", 0, 0) == KV_OK) {
      uint32_t note = 0, level = 0;
      // The first call positions the index, the later ones move to the next entry; the loop ends
      // when navigation no longer returns KV_OK.
      uint32_t mode = KV_NAV_POSITION, step = KV_NAV_BACK;
      while (KVIndexNavigate(index, mode, step, &note, &level) == KV_OK) {
        // Category rows are entries of the index without a note to delete.
        if (note != KV_CATEGORY_NOTE_ID) notes.push_back(note);
        mode = KV_NAV_NEXT;
        step = 0;
      }
    }
    const CairnDbHandle core = KVDatabaseGetCairnHandle(replica, kCoreHandleFlag);
    for (uint32_t note : notes) STONoteDelete(core, note, 512);
    KVIndexClose(index);
  }

  KVHANDLE doc = 0;
  KVSTATUS status = KVDocumentCreate(replica, 0, &doc);
  if (status != KV_OK) return status;
  KVDocumentSetProperty(doc, KV_DOCPROP_NOTE_CLASS, kReplFormulaClass);
  char abbreviated[256] = {};
  if (KVUserConvertName(user, 1, sizeof abbreviated, abbreviated) != KV_OK) {
    // When the name can't be converted, the title is the user name as the API gave it, cut to the
    // buffer.
    std::snprintf(abbreviated, sizeof abbreviated, "%s", user);
  }
  tr_KVItemPut(doc, "$TITLE", 2, 0, KV_TYPE_TEXT, abbreviated, 0);
  tr_KVItemPut(doc, "$ReplVersion", 2, 0, KV_TYPE_TEXT, "1", 0);
  tr_KVItemPut(doc, "$ReplSrcServers", 4, 0, KV_TYPE_TEXT, "-", 0);
  tr_KVItemPut(doc, "$ReplClassMasks", 4, 0, KV_TYPE_TEXT, "2047", 0);
  // The compiled formula is appended through the core API, which needs the core handle of the same
  // note.
  const CairnNoteHandle note = KVDocumentGetCairnHandle(doc, kCoreHandleFlag);

  CairnMemHandle compiled = 0;
  uint16_t compiled_length = 0;
  uint16_t error_offset = 0;
  // The compiler takes a 16-bit length; without the cap, 65536 would wrap to 0. A job's formula
  // stays far below it, as ReadText cuts at 4090.
  const uint16_t text_length = static_cast<uint16_t>(std::min<size_t>(formula.size(), 0xFFFF));
  if (STOFormulaCompile(formula.c_str(), text_length, &compiled, &compiled_length, &error_offset) != 0) {
    KVDocumentClose(doc, KV_DOC_DISCARD);
    return KV_ERR_FORMULA;
  }
  const void* bytes = CairnMemLock(compiled);
  const bool appended =
      STOItemAppend(note, 4, kReplFormulaItemName, static_cast<uint16_t>(std::strlen(kReplFormulaItemName)),
                    kFormulaDataType, bytes, compiled_length) == 0;
  // Unlocked and freed before the outcome is looked at, so both paths release the memory.
  CairnMemUnlock(compiled);
  CairnMemFree(compiled);
  if (!appended) {
    KVDocumentClose(doc, KV_DOC_DISCARD);
    return KV_ERR_STORAGE;
  }
  status = KVDocumentClose(doc, KV_DOC_SAVE);
  if (status != KV_OK) return status;
  return KVDatabaseSetProperty(replica, KV_DBPROP_RUN_FORMULAS, 1);
}

// Reads the whole replica info, changes the cut-off and writes it all back, so the other fields,
// such as the day count set just before by the job, survive. The two date types differ, hence the
// bytewise copy with its size check.
KVSTATUS write_cutoff_date(KVHANDLE replica, const KVDATETIME& date) {
  const CairnDbHandle core = KVDatabaseGetCairnHandle(replica, kCoreHandleFlag);
  CairnReplicaInfo info{};
  if (STODbReplicaInfoGet(core, &info) != 0) return KV_ERR_STORAGE;
  static_assert(sizeof info.cutoff == sizeof date);
  std::memcpy(&info.cutoff, &date, sizeof date);
  return STODbReplicaInfoSet(core, &info) == 0 ? KV_OK : KV_ERR_STORAGE;
}

void run_replication_job(KVHANDLE config_db, uint32_t job_id, webtool::JobLog* log, JobUi* ui,
                         const std::function<void()>& error_box, ReplicationResult* result,
                         std::chrono::milliseconds end_wait, DatabaseCopyCall copy) {
  namespace msg = ReplicationMessage;
  // An empty function means the real copy; tests pass their own to see the flags.
  if (!copy) copy = tr_KVDatabaseCopy;
  *result = ReplicationResult{};
  log->Log(msg::kStarting);
  ui->TimedDialog(webtool::FormatJobMessage(msg::kShowing, {}), 3000, false);
  KVSetProperty(KV_PROP_DEFAULT_SERVER, reinterpret_cast<intptr_t>("Local"));

  std::string source, server, replica_path, compact, auto_index, quiet, encryption, formula;
  int32_t cut_off = 0;
  KVHANDLE doc = 0;
  bool ok = KVDocumentOpen(config_db, job_id, 0, &doc) == KV_OK;
  if (ok) {
    ok = ReadText(doc, "RemoteSource", &source) && ReadText(doc, "RemoteServer", &server);
    // The replica path's own read may fail: it is checked by opening it.
    if (ok) ReadText(doc, "LocalReplica", &replica_path);
    // The && chain stops at the first item that can't be read; the variables after it stay empty
    // or 0.
    ok = ok && ReadText(doc, "Compact", &compact) && ReadText(doc, "AutoFullTextIndex", &auto_index) &&
         ReadText(doc, "QuietMode", &quiet) && ReadDays(doc, "CutOff", &cut_off) &&
         ReadText(doc, "Encryption_N", &encryption) && ReadText(doc, "ReplicationFormula", &formula);
    KVDocumentClose(doc, KV_DOC_DISCARD);
  }
  // Filled in even for a job that failed to load, with whatever was read until then.
  result->replica_path = replica_path;
  result->auto_index = FirstLetter(auto_index) == 'Y';
  result->quiet = FirstLetter(quiet) == 'Y';

  KVHANDLE replica = 0;
  if (!ok) {
    error_box();
    log->Line(0, "ERROR, skipping!\n");
  } else {
    result->database_link = "http://[wx]/Local:/" + replica_path + ":/";
    log->Log(msg::kReplicating, {source, server, replica_path, std::to_string(cut_off)});
    bool found = tr_KVDatabaseOpen("Local", replica_path.c_str(), 2, &replica) == KV_OK;
    if (found) {
      log->Log(msg::kReplicaFound);
    } else {
      // 0 means that no replica is open; the close further down relies on it.
      replica = 0;
      log->Log(msg::kReplicaMissing);
      KVSTATUS copied;
      {
        // Held for the copy alone and released before the new replica is opened. Without the mutex
        // nothing is copied and the status counts as a failed copy.
        MutexHold hold;
        copied = hold.held() ? copy(server.c_str(), source.c_str(), "Local", replica_path.c_str(), nullptr,
                                    replica_copy_flags(FirstLetter(encryption)), kCopyClassMask, 0)
                             : KV_ERR_DB_OPEN;
      }
      if (copied != KV_OK || tr_KVDatabaseOpen("Local", replica_path.c_str(), 0, &replica) != KV_OK) {
        replica = 0;
        error_box();
        log->Line(0, "ERROR, skipping!\n");
        ok = false;
      } else if (cut_off == 0) {
        // Only a replica just made gets the default. An existing one with cut-off 0 keeps its
        // date, because the cut-off block below is skipped for 0.
        cut_off = kNewReplicaCutOffDays;
      }
    }
    if (ok) {
      // One byte above the longest title and zeroed, so the result link is always terminated.
      char title[KV_MAX_TITLE + 1] = {};
      const bool titled = tr_KVDatabaseGetProperty(replica, KV_DBPROP_TITLE, title) == KV_OK;
      result->result_link = title;
      {
        MutexHold hold;
        if (hold.held()) write_replication_formula(replica, formula);
      }
      log->Log(msg::kStep);
      if (!titled) {
        error_box();
        log->Line(0, "ERROR, skipping!\n");
      } else if (cut_off != 0) {
        KVDATETIME date{};
        KVDatetimeGetCurrent(&date);
        // The date is moved back one day per call, so 30 takes 30 steps. The sign does not matter
        // for the date: -30 goes back as far as 30. The absolute value is taken in 64 bits, where
        // no int32_t can overflow it.
        const KVDATETIMEPARTS back_one_day{0, 0, -1, 0, 0, 0, 0};
        for (int64_t day = 0; day < std::abs(static_cast<int64_t>(cut_off)); ++day)
          KVDatetimeAdjust(&date, &back_one_day);
        log->Log(msg::kCutOff);
        MutexHold hold;
        if (hold.held()) {
          KVDatabaseSetProperty(replica, KV_DBPROP_CUTOFF_DAYS, cut_off);
          KVDatabaseSetProperty(replica, KV_DBPROP_REPLICA_FLAGS, 128);
          write_cutoff_date(replica, date);
        }
        log->Log(msg::kStep);
      }
    }
  }
  // Closed before the replication, which names the replica by path and not by this handle.
  if (replica != 0) KVDatabaseClose(replica, 0);
  log->Log(msg::kReplicaClosed);

  // A job that failed above still replicates what it has.
  KVREPLSTATS stats{};
  KVSTATUS status;
  {
    MutexHold hold;
    status = hold.held() ? tr_KVServerReplicate(server.c_str(), kReplicateBothWays, 0, 1,
                                                replica_path.c_str(), &stats)
                         : KV_ERR_DB_OPEN;
  }
  log->Log(msg::kStatistics);
  log->Log(msg::kReceived, {std::to_string(stats.received_added), std::to_string(stats.received_deleted),
                            std::to_string(stats.received_updated)});
  log->Log(msg::kSent, {std::to_string(stats.sent_added), std::to_string(stats.sent_deleted),
                        std::to_string(stats.sent_updated)});
  if (status != KV_OK) error_box();
  log->Log(msg::kStep);
  log->Log(msg::kEnded);
  std::this_thread::sleep_for(end_wait);
}

}  // namespace pagerepl
