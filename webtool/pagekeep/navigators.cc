/*
 * Finds a database's navigator form, keeps its note id and frameset split in the cached database
 * entry, and answers the navigator page from them. The entry's navigator_id carries the state
 * between calls: kNavigatorsOff while switched off, 0 when no form is known, otherwise the form's
 * note id. Both view_navigator and navigator_page go through default_navigator_create to fill the
 * entry, and all three leave a switched-off entry alone except for the toggle in navigator_page.
 */
#include "webtool/pagekeep/navigators.h"

#include <string>

#include "webtool/common/server_text.h"
#include "webtool/common/text_util.h"
#include "webtool/common/tr_kvapi.h"
#include "webtool/pagekeep/database_pages.h"
#include "webtool/pagekeep/db_service.h"
#include "webtool/pagekeep/page_conventions.h"
#include "webtool/pagekeep/reply.h"
#include "webtool/pagekeep/templates.h"

namespace pagekeep {

namespace {

std::string NavigatorFormName(const char* name) {
  const bool none = name == nullptr || *name == '\0';
  return std::string(kNavigatorPrefix) + " " + (none ? "Default" : name);
}

// Used only for comparing, so that a form called "$Pagekeep Navigator: Sales" still passes the
// prefix test.
std::string Stripped(std::string text) {
  std::erase_if(text, [](char c) { return c == '_' || c == '$'; });
  return text;
}

// A number of a navigator field; `fallback` when empty.
int32_t FieldNumber(const std::optional<std::string>& text, int32_t fallback) {
  if (!text || text->empty()) return fallback;
  return static_cast<int32_t>(webtool::ParseDecimalPrefix(*text));
}

}  // namespace

void default_navigator_create(DbCacheEntry* database, const char* name) {
  if (database == nullptr || database->navigator_id == kNavigatorsOff || database->handle == 0) return;
  const uint32_t form = tr_KVFormLocateByName(database->handle, NavigatorFormName(name).c_str());
  // The id and the default split are stored before the early return, so a failed lookup doesn't
  // leave the previous navigator's values behind.
  database->navigator_id = static_cast<int32_t>(form);
  database->navigator_orientation = 1;
  database->navigator_percent = kDefaultNavigatorPercent;
  if (form == 0) return;
  database->navigator_percent =
      FieldNumber(scratch_item(database->handle, form, "PercentSize"), kDefaultNavigatorPercent);
  database->navigator_orientation = FieldNumber(scratch_item(database->handle, form, "Orientation"), 1);
}

int view_navigator(DbCacheEntry* database, ViewCacheEntry* view) {
  if (database == nullptr || view == nullptr || database->navigator_id == kNavigatorsOff) return 0;
  const KVHANDLE db = database->handle;
  KVDatabaseSetProperty(db, KV_DBPROP_RUN_FORMULAS, 1);
  if (database->navigator_id != 0) {
    const auto name = scratch_item(db, static_cast<uint32_t>(database->navigator_id), "ViewName");
    // The navigator already kept wins if its ViewName leads to this view; the forms aren't scanned
    // then, and the view's switches stay as they are. Otherwise it is forgotten and the scan below
    // decides.
    if (name && !name->empty() && view_by_name(db, name->c_str()) == view->view_id) return 1;
    database->navigator_id = 0;
  }
  KVFORMLISTREC rec{};
  std::string taken;
  for (uint32_t mode = KV_LIST_FIRST; tr_KVFormList(db, mode, &rec) == KV_OK; mode = KV_LIST_NEXT) {
    if (rec.flags == 0) continue;
    const std::string name = Stripped(rec.name);
    if (!webtool::StartsWithIgnoreCase(name, kNavigatorPrefix)) continue;
    const auto view_name = scratch_item(db, rec.note_id, "ViewName");
    if (!view_name || view_name->empty()) continue;
    // Comparing ids as well as names lets a ViewName match when it is written differently from
    // view->name but finds the same view.
    const bool names_view = webtool::EqualsIgnoreCase(*view_name, view->name) ||
                            view_by_name(db, view_name->c_str()) == view->view_id;
    const auto marked = scratch_item(db, rec.note_id, "Pagekeep_DefaultNav_ForView");
    if (names_view && marked && *marked == "Default") {
      taken = rec.name;
      // The switches are only ever turned on here; a form without "On" leaves the view's values
      // unchanged. The first matching form ends the scan.
      if (scratch_item(db, rec.note_id, "Document_Preview_On").value_or("") == "On") view->preview = 1;
      if (scratch_item(db, rec.note_id, "Search_Bar_On").value_or("") == "On") view->search_bar = 1;
      break;
    }
  }
  if (taken.empty()) return 0;
  // Takes the part after the colon, since the lookup adds the prefix again: "Pagekeep Navigator:
  // Sales" gives "Sales". Nothing after the colon means the Default form.
  const size_t colon = taken.find(':');
  std::string own = colon == std::string::npos ? std::string() : taken.substr(colon + 1);
  while (!own.empty() && own.front() == ' ') own.erase(own.begin());
  default_navigator_create(database, own.c_str());
  return 1;
}

intptr_t navigator_page(const char* reply, const webtool::DbUrl& url, ThreadHandle* handle) {
  ServerState* state = handle->state;
  DbCacheEntry* db = nullptr;
  if (url.server && url.database)
    db = database_open_cached(url.server->c_str(), url.database->c_str(), handle);
  if (db == nullptr) {
    send_error_page(reply, handle, kErrorNotFound);
    return 1;
  }
  std::string id = url.id.value_or("");
  // The toggle isn't a navigator's name, so the id is cleared. Switching on then goes on to look
  // up the Default form, and switching off ends at the database's home page.
  if (webtool::EqualsIgnoreCase(id, kNavigatorToggle)) {
    if (db->navigator_id == kNavigatorsOff) {
      db->navigator_id = 0;
    } else {
      db->navigator_id = kNavigatorsOff;
      db->navigator_orientation = 1;
      db->navigator_percent = kDefaultNavigatorPercent;
    }
    id.clear();
  }
  if (db->navigator_id == kNavigatorsOff) {
    database_home_page(reply, url, handle);
    return 1;
  }
  default_navigator_create(db, id.c_str());
  FILE* out = std::fopen(reply, "wb");
  if (out == nullptr) return 1;
  if (db->navigator_id != 0) {
    const auto view_name = scratch_item(db->handle, static_cast<uint32_t>(db->navigator_id), "ViewName");
    const uint32_t view = view_name && !view_name->empty() ? view_by_name(db->handle, view_name->c_str()) : 0;
    // A split of up to 99 percent leaves room for the view, so the browser is sent to the view's
    // page. At 100, or when no view is found, the command panel is shown by itself.
    if (view != 0 && db->navigator_percent <= 99) {
      const std::string target = "http://[wx]/" + url_segment(db->server) + ":/" + url_segment(db->path) +
                                 ":/V/" + std::to_string(view) + "/LR/";
      reply_write(out, reply_head(state, kReplyRedirect, true, "Location: " + target + "\n"), state);
    } else {
      auto context = template_context_new(handle, db, nullptr, &url, 0, 0, db->navigator_id, 0, nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
      // A return of 0 leads to an empty page that carries only the database's title.
      if (command_panel(out, context.get()) == 0) {
        reply_write(out, reply_head(state, kReplyOk, true), state);
        reply_write(out,
                    "<html><head><title>" + html_escaped(db->title) + "</title></head><body></body></html>\n",
                    state);
      }
    }
  } else {
    reply_write(out, reply_head(state, kReplyOk, true), state);
    reply_write(out, server_html(webtool::ServerText::kNoSuchNavigator, {id}), state);
  }
  std::fclose(out);
  return 1;
}

}  // namespace pagekeep
