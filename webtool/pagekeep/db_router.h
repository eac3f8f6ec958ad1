// The database URL router: picks the page builder of a database request by
// its method, the segments it has and its kind letters.
#ifndef WEBTOOL_PAGEKEEP_DB_ROUTER_H_
#define WEBTOOL_PAGEKEEP_DB_ROUTER_H_

#include <cstdint>
#include <functional>

#include "webtool/common/url_grammar.h"
#include "webtool/pagekeep/server_state.h"

namespace pagekeep {

// A page builder: writes the whole reply into the reply file and returns
// its result.
using DbPageBuilder =
    std::function<intptr_t(const char* reply, const webtool::DbUrl& url, ThreadHandle* handle)>;

// The builders the router calls. Each page installs its own; until then a
// builder answers that its page is not available.
struct DbPageBuilders {
  DbPageBuilder servers_page;
  DbPageBuilder server_databases_page;
  DbPageBuilder database_home_page;
  DbPageBuilder render_view;
  DbPageBuilder display_data_part;
  DbPageBuilder display_actions_part;
  DbPageBuilder document_frameset;
  DbPageBuilder edit_data_part;
  DbPageBuilder edit_actions_part;
  DbPageBuilder compose_data_part;
  DbPageBuilder compose_actions_part;
  DbPageBuilder serve_attachment;
  DbPageBuilder navigator_page;
  DbPageBuilder database_action;
  DbPageBuilder compose_submit;
  DbPageBuilder edit_submit;
};

DbPageBuilders& db_page_builders();
// Puts back the builders that answer "not available".
void reset_db_page_builders();

// Runs the builder of the request; −1 when none matches (nothing written).
// Runs on the database service thread (opcode 11).
intptr_t route_db_request(const char* reply, const webtool::DbUrl* url, ThreadHandle* handle);

// Whether a database request is one of the entry points that need no
// guard cookie: a GET with no kind.
bool is_db_entry_point(const webtool::DbUrl& url);

}  // namespace pagekeep

#endif  // WEBTOOL_PAGEKEEP_DB_ROUTER_H_
