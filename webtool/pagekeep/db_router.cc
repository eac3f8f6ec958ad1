/*
 * Maps a parsed database URL to the function that writes its page. The functions sit in one table,
 * built at first use and open to change through db_page_builders(), so a page can be replaced
 * without touching the routing. route_db_request goes from the general to the specific: method,
 * then server, database and kind, where the first missing segment decides the page. A builder's
 * result is passed on, and -1 also stands for a request that nothing matches.
 */
#include "webtool/pagekeep/db_router.h"

#include <string>

#include "webtool/pagekeep/database_pages.h"
#include "webtool/pagekeep/document_pages.h"
#include "webtool/pagekeep/navigators.h"
#include "webtool/pagekeep/reply.h"
#include "webtool/pagekeep/view_pages.h"

namespace pagekeep {

namespace {

// Treats an absent segment and an empty one alike. Code that has passed this check may dereference
// the segment and read its first character.
bool Missing(const std::optional<std::string>& segment) { return !segment.has_value() || segment->empty(); }

// Makes a builder that answers 501 with the page's name. It returns 0 because a whole reply has
// been written. The lambda keeps only the pointer, so the name must outlive the table, as a string
// literal does.
DbPageBuilder NotAvailable(const char* page) {
  return [page](const char* reply, const webtool::DbUrl&, ThreadHandle* handle) -> intptr_t {
    const std::string body = std::string("<html><body><h2>Not available</h2><p>The page \"") + page +
                             "\" is not available in this version of Pagekeep.</p>"
                             "<p><a href=\"http://[wx]/\">Pagekeep start page</a></p></body></html>\n";
    write_reply(reply, handle != nullptr ? handle->state : nullptr, "HTTP/1.0 501 Not Implemented", true,
                body);
    return 0;
  };
}

// Fills each entry first, with a real builder or a placeholder. install_document_pages gets the
// table last, so what it sets wins over the placeholders.
DbPageBuilders DefaultBuilders() {
  DbPageBuilders b;
  // servers_page takes no URL, so a lambda drops that argument to fit the common signature.
  b.servers_page = [](const char* reply, const webtool::DbUrl&, ThreadHandle* handle) {
    return servers_page(reply, handle);
  };
  b.server_databases_page = server_databases_page;
  b.database_home_page = database_home_page;
  b.render_view = render_view;
  b.display_data_part = NotAvailable("document");
  b.display_actions_part = NotAvailable("document actions");
  b.document_frameset = NotAvailable("document");
  b.edit_data_part = NotAvailable("edit document");
  b.edit_actions_part = NotAvailable("edit actions");
  b.compose_data_part = NotAvailable("new document");
  b.compose_actions_part = NotAvailable("new document actions");
  b.serve_attachment = NotAvailable("attachment");
  b.navigator_page = navigator_page;
  b.database_action = database_action;
  b.compose_submit = NotAvailable("save new document");
  b.edit_submit = NotAvailable("save document");
  install_document_pages(b);
  return b;
}

// Calling an empty std::function would throw, so an entry without a builder counts as no match.
intptr_t Run(const DbPageBuilder& builder, const char* reply, const webtool::DbUrl& url,
             ThreadHandle* handle) {
  return builder ? builder(reply, url, handle) : -1;
}

// Looks for .sto or .stw anywhere in the path, not just at its end, after lowering ASCII letters:
// "Sub/ONE.STO" holds a database file, "Sub/Deeper/" does not.
bool HoldsDatabaseFile(const std::string& database) {
  std::string lower = database;
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower.find(".sto") != std::string::npos || lower.find(".stw") != std::string::npos;
}

}  // namespace

// The reference leads to the one shared table, so a change is seen by the next request routed.
DbPageBuilders& db_page_builders() {
  static DbPageBuilders builders = DefaultBuilders();
  return builders;
}

// Assigns a whole new default table, which drops replacements set by callers. The table stays at
// the same address, so references to it remain valid.
void reset_db_page_builders() { db_page_builders() = DefaultBuilders(); }

// Besides a GET without a kind, accepts a view with the adverb LR and no position: /V/12/LR/
// passes, /V/12/LR/5 and /V/12/LB/1 do not. The kind must be exactly V here, while the router
// looks at its first letter.
bool is_db_entry_point(const webtool::DbUrl& url) {
  if (url.method != "GET") return false;
  if (Missing(url.kind)) return true;
  // A view's frameset only shows the view.
  return *url.kind == "V" && !Missing(url.id) && url.adverb.value_or("") == "LR" && Missing(url.position);
}

intptr_t route_db_request(const char* reply, const webtool::DbUrl* url, ThreadHandle* handle) {
  if (url == nullptr) return -1;
  const DbPageBuilders& b = db_page_builders();
  const webtool::DbUrl& u = *url;
  if (u.method == "GET") {
    if (Missing(u.server)) return Run(b.servers_page, reply, u, handle);
    if (Missing(u.database)) return Run(b.server_databases_page, reply, u, handle);
    if (Missing(u.kind)) {
      // A path without a database file name is first tried as a directory. Only if that gives -1
      // does it go on to the home page builder, which then writes the reply.
      if (!HoldsDatabaseFile(*u.database)) {
        const intptr_t result = Run(b.server_databases_page, reply, u, handle);
        if (result != -1) return result;
      }
      return Run(b.database_home_page, reply, u, handle);
    }
    const std::string& kind = *u.kind;
    // The second letter picks the part of a page. A one-letter kind gives '\0', which matches no
    // part and so leads to the frameset.
    const char part = kind.size() > 1 ? kind[1] : '\0';
    switch (kind[0]) {
      case webtool::UrlKind::kView:
        return Run(b.render_view, reply, u, handle);
      case webtool::UrlKind::kDisplay:
        if (part == webtool::UrlKind::kDataPart) return Run(b.display_data_part, reply, u, handle);
        if (part == webtool::UrlKind::kActionsPart) return Run(b.display_actions_part, reply, u, handle);
        return Run(b.document_frameset, reply, u, handle);
      case webtool::UrlKind::kEdit:
        if (part == webtool::UrlKind::kDataPart) return Run(b.edit_data_part, reply, u, handle);
        if (part == webtool::UrlKind::kActionsPart) return Run(b.edit_actions_part, reply, u, handle);
        return Run(b.document_frameset, reply, u, handle);
      case webtool::UrlKind::kCompose:
        if (part == webtool::UrlKind::kDataPart) return Run(b.compose_data_part, reply, u, handle);
        if (part == webtool::UrlKind::kActionsPart) return Run(b.compose_actions_part, reply, u, handle);
        return Run(b.document_frameset, reply, u, handle);
      case webtool::UrlKind::kAttachment:
        return Run(b.serve_attachment, reply, u, handle);
      case webtool::UrlKind::kNavigator:
        return Run(b.navigator_page, reply, u, handle);
      case webtool::UrlKind::kDatabaseAction:
        return Run(b.database_action, reply, u, handle);
      default:
        return -1;
    }
  }
  // Submissions need a kind, and only its first letter counts: compose or edit. Other kinds fall
  // through to -1.
  if (u.method == "POST" || u.method == "PUT") {
    if (Missing(u.kind)) return -1;
    if ((*u.kind)[0] == webtool::UrlKind::kCompose) return Run(b.compose_submit, reply, u, handle);
    if ((*u.kind)[0] == webtool::UrlKind::kEdit) return Run(b.edit_submit, reply, u, handle);
  }
  return -1;
}

}  // namespace pagekeep
