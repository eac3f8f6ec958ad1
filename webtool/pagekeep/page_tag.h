// The page tag: the tool's small bar on every HTML page that passes through
// it. It says whether the page is stored in the current repository and links
// to the tool's entry pages. Runs on the database service thread.
#ifndef WEBTOOL_PAGEKEEP_PAGE_TAG_H_
#define WEBTOOL_PAGEKEEP_PAGE_TAG_H_

#include <cstdint>
#include <string>
#include <vector>

#include "webtool/pagekeep/server_state.h"

namespace pagekeep {

inline constexpr char kReplicaView[] = "Web Element Replicas by Key";

// The bar for `url` (null: empty) with `target` (null: "_self"): empty while
// dashboard_state is 0; else the expansion of "tag.pro" (not stored),
// "tagedit.pro" (stored in the repository) or "tagoff.pro" (a stored page
// served through a web-replica URL).
std::string page_tag(ThreadHandle* handle, const char* url, const char* target);

// The note id of the repository document stored under `key` (through the
// view kReplicaView), or 0.
uint32_t find_stored_element(DbCacheEntry* repository, const std::string& key, ThreadHandle* handle);

// The files the bar for `url` is made from: the repository's and the
// configuration database's, and that of the schedule that starts at `url`
// when it keeps its pages elsewhere, each followed by its write-ahead log;
// and the offline switch file. Service thread.
std::vector<std::string> page_tag_sources(ThreadHandle* handle, const char* url);

// What a file looked like on disk: enough to tell that it was written since.
struct FileStamp {
  std::string path;
  bool exists = false;
  uint64_t device = 0, inode = 0, size = 0;
  int64_t modified_ns = 0, changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};
std::vector<FileStamp> file_stamps(const std::vector<std::string>& files);

// How many repository searches the page tag has made (for the tests that
// show which URLs are never looked up).
uint64_t page_tag_searches();

}  // namespace pagekeep

#endif  // WEBTOOL_PAGEKEEP_PAGE_TAG_H_
