// Storing pages: every URL a web job reaches is one "Web Element Replica"
// document of the repository, found by its key (the URL without "http://").
// This file finds or creates that document, writes the items of a fetched
// reply, makes the stored copy whose links lead back into the repository,
// lists the pages that link to it, refreshes the repository's views, builds
// its full-text index and names the job's temporary files.
//
// Every write of a repository document is made under the process mutex; when
// the mutex cannot be had, the write is not made and the log says why.
#ifndef WEBTOOL_COMMON_STORED_PAGES_H_
#define WEBTOOL_COMMON_STORED_PAGES_H_

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/cairn/kvapi45.h"
#include "webtool/common/job_log.h"

namespace webtool {

inline constexpr char kElementForm[] = "Web Element Replica";
inline constexpr char kElementKeyView[] = "Web Element Replicas by Key";
inline constexpr char kElementContent[] = "content.dat";
// The link list of a page is cut to its last whole line within this length.
inline constexpr size_t kMostLinkList = 61440;
// How a stored link names the repository: the page tag and the replica
// server fill it in from the repository the browser reads.
inline constexpr char kReplicaLinkPrefix[] = "http://[wr;$WCTX_WebReplicaContext]";
inline constexpr char kReplicaFormPrefix[] = "http://[wrs;$WCTX_WebReplicaContext]";

// Job runner messages of this file.
namespace StoreMessage {
inline constexpr int kLinkListCut = 5043;  // URL
inline constexpr int kStoringPages = 5072;
inline constexpr int kPagesStored = 5073;
inline constexpr int kUncategorized = 5082;
inline constexpr int kRepositoryBusy = 5087;  // the process mutex could not be had
inline constexpr int kBatchLost = 5088;       // the platform's error text
}  // namespace StoreMessage

// What a job tells the document step, and what the step keeps for the job.
struct StoreJob {
  KVHANDLE repository = 0;
  KVHANDLE key_index = 0;  // an index open on the key view
  char fidelity = 'S';
  KVDATETIME job_start{};
  KVDATETIME level_start{};
  std::string title;             // the job title
  std::string results_category;  // empty: none
  std::string result_link;       // empty until the job's first page
  std::string download_date;     // text form of the job start, once read
  bool starting_page = false;    // the request is the job's starting page
  char form_method = 0;          // 'P' or 'G' for a stored form on the starting page
  std::string form_key;          // the key of the stored form, once formed
  // The keys and note ids of the documents this job stored since its key
  // index was last brought up to date (element_stored), and whether it was.
  std::unordered_map<std::string, uint32_t> stored_since_refresh;
  bool refreshed = false;
  JobLog* log = nullptr;  // may be null
};

enum class ElementStep {
  kReady,    // *doc is open for the fetch
  kHandled,  // the page was handled by this pass already; nothing open
  kFailed,   // no document (the log says why)
};

// The document step before a fetch: finds the document of `key` (made when
// missing; it is first saved by save_element) and marks it for `pass` (0:
// the job, 1: the level). `if_modified_since` gets the date to send with the fetch, or
// is emptied. The key of a stored form on the starting page replaces `key`.
ElementStep find_or_create_element(StoreJob& job, int pass, int level, std::string& key,
                                   std::string* if_modified_since, KVHANDLE* doc);

// The items of a fetched reply. `last_modified` is the reply's
// Last-modified date as the client read it (none when it had none).
struct FetchedReply {
  std::string_view reply;  // status line, headers and body
  int status = 0;
  bool text_page = false;
  bool do_not_store = false;
  std::string_view url;  // the page's absolute URL
  std::optional<KVDATETIME> last_modified;
};
// Writes ReturnCode, DateDownloaded, ContentType, ContentLength,
// LastModified(_DT), Title and RefList. Returns whether the link list was
// cut (the caller shows message 5043).
bool put_reply_items(KVHANDLE doc, const FetchedReply& fetched, const StoreJob& job);

// The link list cut to its last whole line within kMostLinkList bytes.
std::string cut_link_list(std::string list, bool* cut);

// The stored copy of a text page or a 302 reply, links rewritten: an
// "http://" that a link or a form action begins with leads into the
// repository; a form action written relative is resolved against page_url.
std::string stored_copy_text(std::string_view reply, std::string_view page_url, bool redirect);

// The copy's Content-length header made to announce its body's real length;
// that length, or none when the copy has no header section or no such header.
std::optional<size_t> announce_body_length(std::string& copy);

// Replaces the attachment "content.dat" with the stored copy of the reply
// (written as it came unless it is a text page or a 302 reply), made in
// memory. Nothing is attached under do_not_store, or when the fidelity
// refuses the document's ContentType; false then, or when attaching fails.
bool store_copy(KVHANDLE doc, const FetchedReply& fetched, char fidelity, bool compress);

// Tells the job that the document of `key` is stored as `note_id`, so that
// its next look-up finds it without bringing the key index up to date.
void element_stored(StoreJob& job, const std::string& key, uint32_t note_id);

// Adds the referring page to Supports unless it is listed already.
bool add_supports(KVHANDLE doc, std::string_view referring_url);

// Saves and closes a document under the process mutex; false (and the
// document closed unsaved) when the mutex or the save fails.
bool save_element(KVHANDLE doc, JobLog* log);

// The repository writes of a stretch of a job: the documents it saves from
// one wait to the next (a fetch, a command, a dialog) go to the repository
// as one transaction, under one hold of the process mutex, so that a page
// costs one commit and one hold, not one per document. A batch begins with
// its first save and ends with End, after kMostBatchSaves saves or
// kMostBatchTime, and when the batch goes; the owner calls End before
// anything that waits, so another program never waits on a fetch.
class StoreBatch {
 public:
  static constexpr int kMostBatchSaves = 64;
  static constexpr std::chrono::milliseconds kMostBatchTime{100};

  StoreBatch(KVHANDLE repository, JobLog* log) : repository_(repository), log_(log) {}
  ~StoreBatch() { End(); }
  StoreBatch(const StoreBatch&) = delete;
  StoreBatch& operator=(const StoreBatch&) = delete;

  // Saves and closes `doc` (a document of the repository) in the batch; false
  // (and the document closed unsaved) when the mutex or the save fails.
  bool Save(KVHANDLE doc, uint32_t* note_id = nullptr);
  // Commits the batch and lets the mutex go. False when the commit failed:
  // the batch's documents are not kept, and the log says why.
  bool End();
  bool open() const { return open_; }

 private:
  KVHANDLE repository_;
  JobLog* log_;
  bool open_ = false;
  bool held_ = false;     // the process mutex, held for the open batch
  bool batched_ = false;  // the platform's batch is open
  int saves_ = 0;
  std::chrono::steady_clock::time_point begun_{};
};

// Refreshes every view of the repository under the process mutex.
bool refresh_repository_views(KVHANDLE repository, JobLog* log);

// Compacts and/or builds the full-text index of the repository; the status
// of the index call (or of the first failure).
KVSTATUS index_repository(const char* server, const char* path, bool compact, bool index);

// A new, exclusive temporary name: `folder` (null: "wtemp" of the current
// folder, created) and `stem`, then a counter from 1 to 999 (after 999 it
// goes on at 2). The file is created empty. None when the prefix is over
// 2,010 characters or no name can be had.
std::optional<std::string> job_temp_name(const char* folder, const char* stem);

}  // namespace webtool

#endif  // WEBTOOL_COMMON_STORED_PAGES_H_
