// The page tag: the tool's small bar on every HTML page that passes through
// it. It says whether the page is stored in the current repository and links
// to the tool's entry pages. Runs on the database service thread.
#ifndef WEBTOOL_PAGEKEEP_PAGE_TAG_H_
#define WEBTOOL_PAGEKEEP_PAGE_TAG_H_

#include <cstdint>
#include <string>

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

// How many repository searches the page tag has made (for the tests that
// show which URLs are never looked up).
uint64_t page_tag_searches();

}  // namespace pagekeep

#endif  // WEBTOOL_PAGEKEEP_PAGE_TAG_H_
