// Job documents: the "Schedule" documents of the configuration database
// "wxconfig.sto" that describe one job of the job runner (a web crawl into a
// repository, or the replication of a database) and when it runs.
//
// job_document_read reads an open job document into a JobDocument. Every
// text is read with its own cap (longer values are cut), numbers stored as
// text are read as decimal, switches by their first letter, and commands are
// kept only when not empty. A missing item or one of another type gives the
// default; nothing is ever read past an item. The document is not closed.
//
// The site login (user_name, password) is a secret: nothing here logs or
// shows it, and callers must not either.
#ifndef WEBTOOL_COMMON_JOB_DOCUMENT_H_
#define WEBTOOL_COMMON_JOB_DOCUMENT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/cairn/kvapi45.h"

namespace webtool {

// Largest texts the runner reads, in bytes (without the terminator).
inline constexpr size_t kJobTitleMax = 256;
inline constexpr size_t kJobFormMethodMax = 8;
inline constexpr size_t kJobNumberTextMax = 4090;
inline constexpr size_t kJobLoginMax = 4090;
inline constexpr size_t kJobFidelityMax = 80;
inline constexpr size_t kJobSearchTextMax = 256;
inline constexpr size_t kJobBoundingUrlsMax = 4096;
inline constexpr size_t kJobPreProcessorMax = 256;
inline constexpr size_t kJobRepositoryMax = 4096;
inline constexpr size_t kJobTextMax = 4090;  // override text, commands, replication items
// The starting URL's buffer is its item's length plus this, and at most
// kJobStartingUrlMax.
inline constexpr size_t kJobStartingUrlSlack = 9;
inline constexpr size_t kJobStartingUrlMax = 65536;
inline constexpr long kJobDefaultMaxDbSize = 900;  // megabytes, for a MaxDBSize of 0

inline constexpr char kDefaultRepositoryTitle[] = "My Web Page Replicas";
inline constexpr char kDefaultRepositoryServer[] = "Local";
inline constexpr char kDefaultRepositoryPath[] = "Replicas.Web/wxwebrs.sto";

struct JobDocument {
  // Every job.
  std::string title;
  bool is_replication = false;         // IsCairn 'Y'; anything else (or none) is a web job
  bool background_ft_index = false;    // BackgroundFullTextIndex 'B'
  bool auto_ft_index = false;          // AutoFullTextIndex 'Y'
  bool quiet_mode = false;             // QuietMode 'Y'
  bool compact = false;                // Compact 'Y' (read, no effect)
  bool delete_self_after_run = false;  // DeleteSelfAfterRun 'Y'

  // Web job.
  std::string starting_url;             // with "http://" in front unless a stored form
  bool starting_url_corrected = false;  // "http://" was added and written back
  char form_method = 0;                 // OfflineFormMethod: 'P', 'G' or 0
  std::string bounding_urls;
  long cut_off_levels = 0;
  bool dig_to_last_level = false;  // DiggingMode 'D'
  long cut_off_days = 0;
  long cut_off_size = 0;
  long max_db_size = kJobDefaultMaxDbSize;  // megabytes
  long max_run_time = 0;                    // minutes
  char fidelity = 0;                        // first letter of Fidelity
  std::string search_text;
  std::string user_name;  // secret
  std::string password;   // secret
  std::string pre_processor;
  std::string pre_processor_r, post_processor_t, post_processor_f, post_processor_r;
  bool show_dialog = false;   // ShowDialog 'Y'
  std::string override_text;  // read only with show_dialog
  bool compression = false;   // Compression "On", any case
  std::string repository_title = kDefaultRepositoryTitle;
  std::string repository_server = kDefaultRepositoryServer;
  std::string repository_path = kDefaultRepositoryPath;
  char encryption = 0;  // first letter of Encryption

  // Replication job.
  std::string remote_server, remote_source, local_replica;
  int32_t cut_off = 0;    // days; CutOff is a number
  char encryption_n = 0;  // first letter of Encryption_N
  std::string replication_formula;

  // The schedule's place of the repository, read by the page tag.
  std::string owning_server;
  std::string web_database_filename;
};

// Reads the open job document `doc`. Writes "StartingURL" back, corrected,
// when it lacked "http://" (the caller saves the document). Returns the
// status of that write, else 0; a failed read is never an error.
KVSTATUS job_document_read(KVHANDLE doc, JobDocument* job);

// Splits a "Repository" value, title "{" server ";" path "}", into the job's
// repository fields; a value without a title, server or path gives the
// default repository. Every ';' in the path becomes '\'.
void job_repository_parse(std::string_view value, JobDocument* job);

}  // namespace webtool

#endif  // WEBTOOL_COMMON_JOB_DOCUMENT_H_
