// The first pages a user meets: the servers page, the databases page of one
// server, the home page of one database, and the database actions (Compact,
// Delete, FullText) offered there. The servers and databases pages keep
// their lists as documents of the configuration database and redirect to
// its view "Servers and Databases".
//
// Every builder writes one whole reply into the reply file `reply` and runs
// on the database service thread; questions go through the desktop prompts.
#ifndef WEBTOOL_PAGEKEEP_DATABASE_PAGES_H_
#define WEBTOOL_PAGEKEEP_DATABASE_PAGES_H_

#include <cstdint>

#include "webtool/common/url_grammar.h"
#include "webtool/pagekeep/server_state.h"

namespace pagekeep {

inline constexpr char kServersView[] = "Servers and Databases";

// Returns 0.
intptr_t servers_page(const char* reply, ThreadHandle* handle);
// Returns 0, or −1 after the error page.
intptr_t server_databases_page(const char* reply, const webtool::DbUrl& url, ThreadHandle* handle);
// Returns 0.
intptr_t database_home_page(const char* reply, const webtool::DbUrl& url, ThreadHandle* handle);
// Returns 0; the reply redirects back (the error page when the database or
// the action is missing).
intptr_t database_action(const char* reply, const webtool::DbUrl& url, ThreadHandle* handle);
// Asks whether to create the full-text index, else whether to delete it.
void fulltext_index_action(ThreadHandle* handle, DbCacheEntry* database);

}  // namespace pagekeep

#endif  // WEBTOOL_PAGEKEEP_DATABASE_PAGES_H_
