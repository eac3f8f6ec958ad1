/*
 * Builds the HTML replies for browsing servers and databases and carries out the actions on one
 * database. The two list pages write documents into the cached configuration database, refresh its
 * view and redirect there, so the browser's next request shows the list. The home page is written
 * directly, unless the database has a navigator to show instead. Actions speak through Ask and
 * Tell, which either raise message boxes or work on g_answers, with the answer taken from the URL
 * and the messages gathered for the reply. Database entries come from a cache, so an action copies
 * what it needs before it closes handles.
 */
#include "webtool/pagekeep/database_pages.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win/desktop_shell.h"
#include "platform/win/prompts.h"
#include "webtool/common/default_databases.h"
#include "webtool/common/server_text.h"
#include "webtool/common/shared_services.h"
#include "webtool/common/text_util.h"
#include "webtool/common/tr_kvapi.h"
#include "webtool/pagekeep/db_service.h"
#include "webtool/pagekeep/host_cache.h"
#include "webtool/pagekeep/navigators.h"
#include "webtool/pagekeep/page_conventions.h"
#include "webtool/pagekeep/page_tag.h"
#include "webtool/pagekeep/program_entry.h"
#include "webtool/pagekeep/reply.h"
#include "webtool/pagekeep/richtext.h"

namespace pagekeep {

namespace {

namespace text = webtool::ServerText;

constexpr uint32_t kAboutClass = 2;
constexpr uint32_t kUsingClass = 0x100;
constexpr uint32_t kListFlags = 0xC000;
constexpr uint32_t kFullTextOptions = 200;
// 65536 bytes. BodyText allocates one byte more, so a body that fills the limit still ends in a
// zero.
constexpr size_t kMostBody = 64u << 10;
// Bounds the loops that rely on the KV calls to report an end, so that a list which never ends
// cannot hold the service thread forever.
constexpr size_t kMostViewWalk = 1000000;
constexpr uint32_t kPropertyUsed = 24;
constexpr uint32_t kPropertyFree = 25;

// A text inside a formula's double quotes.
std::string FormulaString(std::string_view text) {
  std::string out;
  for (char c : text) {
    // A backslash goes before each quote and backslash: a"b\c becomes a\"b\\c. Without it a quote
    // in a server or file name would end the formula's string early.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Works on its own copy, turning mail\jo.sto into mail/jo.sto, so that file names are stored and
// looked up in one form.
std::string Slashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// Without a desktop (and without a script that answers its boxes) the
// questions of a database action are asked in the browser: the action's
// page asks, its links answer ("Yes", or "Delete" for the second question of
// FullText), and what the action tells comes back as the reply page.
struct BrowserAnswers {
  // While false, Ask and Tell use message boxes. database_action sets it once the request carries
  // an answer to a known action.
  bool active = false;
  std::string answer;
  // Questions put so far in this request; Ask uses it to decide which answer word counts as a yes.
  int asked = 0;
  // HTML paragraphs that are already escaped, one for each call of Tell.
  std::string told;
};
// Reset at the start of each database_action that gets past its error check, and again before the
// result page, so one request's answer never decides another's question.
BrowserAnswers g_answers;  // service thread only

// True only when the shell is the headless one, no scripted prompt answers are pending and
// KRO_PROMPT_SCRIPT is not set.
bool QuestionsInBrowser() {
  return &kro::win::Shell() == kro::win::HeadlessDesktopShell() && kro::win::prompt_script::Pending() == 0 &&
         std::getenv("KRO_PROMPT_SCRIPT") == nullptr;
}

int Ask(const ServerState* state, const std::string& question, const std::string& caption) {
  if (g_answers.active) {
    const int asked = g_answers.asked++;
    // The answer is matched by position. For FullText, "Yes" accepts the first question and
    // creates the index; "Delete" gives IDNO to the first and IDYES to the second. Any other word
    // declines everything.
    return (asked == 0 && g_answers.answer == "Yes") || (asked == 1 && g_answers.answer == "Delete") ? IDYES
                                                                                                     : IDNO;
  }
  return MessageBoxA(state->main_window, question.c_str(), caption.c_str(),
                     MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND);
}

void Tell(const ServerState* state, const std::string& message, const std::string& caption, UINT icon) {
  if (g_answers.active) {
    g_answers.told += "<p><b>" + html_escaped(caption) + ":</b> " + html_escaped(message) + "</p>";
    return;
  }
  MessageBoxA(state->main_window, message.c_str(), caption.c_str(), MB_OK | icon | MB_SETFOREGROUND);
}

// The page that asks an action's question in the browser.
std::string QuestionPage(const std::string& action_url, const std::string& back,
                         const std::vector<std::pair<std::string, std::string>>& questions) {
  std::string page = "<html><head><title>Pagekeep</title></head><body>";
  for (const auto& [question, answer] : questions) {
    // The answer word becomes one more URL segment and also part of the link's id: an action URL
    // ending in /?/FullText/ with the answer "Delete" gives /?/FullText/Delete/ and
    // wxAnswerDelete. database_action reads the word back as the adverb. Each link says Yes
    // because it answers the question right above it.
    page += "<p>" + html_escaped(question) + "</p><p><a id=\"wxAnswer" + answer + "\" href=\"" +
            html_escaped(action_url + answer + "/") + "\">Yes</a></p>";
  }
  // One No serves all the questions: it leads back to the database without running the action.
  page += "<p><a id=\"wxAnswerNo\" href=\"" + html_escaped(back) + "\">No</a></p></body></html>\n";
  return page;
}

// The note ids a formula finds in the database.
std::vector<uint32_t> SearchNotes(KVHANDLE db, const std::string& formula, size_t most = kMostViewWalk) {
  std::vector<uint32_t> notes;
  KVHANDLE index = 0;
  // A failed open or search returns an empty list, so callers cannot tell it from a search without
  // hits.
  if (KVIndexOpen(db, &index) != KV_OK) return notes;
  if (tr_KVIndexSearch(index, formula.c_str(), 0, 0) == KV_OK) {
    uint32_t note = 0;
    uint32_t level = 0;
    uint32_t mode = KV_NAV_POSITION;
    uint32_t step = KV_NAV_BACK;
    while (notes.size() < most && KVIndexNavigate(index, mode, step, &note, &level) == KV_OK) {
      // Category rows stand for no document. They are skipped and do not count toward the limit
      // either.
      if (note != KV_CATEGORY_NOTE_ID) notes.push_back(note);
      mode = KV_NAV_NEXT;
      step = 0;
    }
  }
  // All ids are collected before the index is closed, so a caller may delete the notes without
  // disturbing a walk in progress.
  KVIndexClose(index);
  return notes;
}

KVSTATUS CreateServerDocument(KVHANDLE db, uint32_t form, const std::string& name, uint32_t close_flags) {
  KVHANDLE doc = 0;
  KVSTATUS status = KVDocumentCreate(db, form, &doc);
  if (status != KV_OK) return status;
  status =
      tr_KVItemPut(doc, "ServerName", 0, static_cast<uint32_t>(name.size()), KV_TYPE_TEXT, name.c_str(), 0);
  // The document is closed on both paths. If the name could not be put, it is discarded rather
  // than stored without a name, and that first error is returned even when the close succeeds.
  const KVSTATUS closed = KVDocumentClose(doc, status == KV_OK ? close_flags : KV_DOC_DISCARD);
  return status != KV_OK ? status : closed;
}

// Deletes every Server and Database document of the configuration database.
void EmptyServerDocuments(KVHANDLE db, ViewCacheEntry* view) {
  for (uint32_t note : SearchNotes(db, "Select Form=\"Server\" | Form = \"Database\""))
    KVDocumentDelete(db, note, 0);
  // The view may be null or have no index; the documents are deleted all the same, and only the
  // refresh is left out.
  if (view != nullptr && view->index != 0) KVIndexRefresh(view->index);
}

// Walks the whole server list, ignoring case. server_databases_page uses it to turn away a name
// that is not listed before that name reaches a formula or a database listing.
bool OnServerList(const std::string& server) {
  char name[KV_MAX_PATH] = {};
  for (uint32_t mode = KV_LIST_FIRST; tr_KVServerList(mode, name) == KV_OK; mode = KV_LIST_NEXT) {
    if (webtool::EqualsIgnoreCase(name, server)) return true;
  }
  return false;
}

// Returns an empty string when the conversion fails. The zeroed buffer is one byte longer than the
// size passed on, and strnlen stops at 256.
std::string ConvertDate(const KVDATETIME& when) {
  char out[257] = {};
  if (KVConvert(KV_TYPE_DATETIME, sizeof when, &when, KV_TYPE_TEXT, 256, out) != KV_OK) return {};
  return std::string(out, strnlen(out, 256));
}

// The plain text of a document's "$Body".
std::optional<std::string> BodyText(KVHANDLE doc) {
  uint32_t type = 0;
  uint32_t length = 0;
  uint32_t flags = 0;
  if (tr_KVItemGetInfo(doc, "$Body", &type, &length, &flags) != KV_OK) return std::nullopt;
  std::vector<char> buffer(kMostBody + 1, '\0');
  uint32_t got = 0;
  if (type == KV_TYPE_RICH_TEXT) {
    KVHANDLE composite = 0;
    uint32_t asked = KV_TYPE_RICH_TEXT;
    if (tr_KVItemGetPointer(doc, "$Body", 0, &length, &asked, &composite) != KV_OK || composite == 0) {
      return std::nullopt;
    }
    uint32_t count = 0;
    KVCDRecordGetCount(composite, &count);
    // A composite without records counts as not found, so the caller gets no text instead of an
    // empty one. The status is kept until the composite is closed, so that a failure does not leak
    // the handle.
    const KVSTATUS listed =
        count == 0 ? KV_ERR_NOT_FOUND
                   : tr_KVCompositeListText(composite, 1, count, 0, kMostBody, buffer.data(), &got);
    KVCompositeClose(composite, 0);
    if (listed != KV_OK) return std::nullopt;
  } else {
    // Text is requested whatever the stored type is.
    type = KV_TYPE_TEXT;
    if (tr_KVItemFetch(doc, "$Body", kMostBody, &got, &type, buffer.data()) != KV_OK) return std::nullopt;
  }
  // The text ends at the first zero byte or at the reported length, whichever comes first, and
  // never beyond kMostBody.
  return std::string(buffer.data(), strnlen(buffer.data(), std::min<size_t>(got, kMostBody)));
}

// Appends a rich-text "$Body" as HTML; false when the body is not rich text.
bool RichBody(KVHANDLE doc, ServerState* state, std::string& page) {
  uint32_t type = 0, length = 0, flags = 0;
  if (tr_KVItemGetInfo(doc, "$Body", &type, &length, &flags) != KV_OK || type != KV_TYPE_RICH_TEXT)
    return false;
  KVHANDLE composite = 0;
  uint32_t asked = KV_TYPE_RICH_TEXT;
  if (tr_KVItemGetPointer(doc, "$Body", 0, &length, &asked, &composite) != KV_OK || composite == 0)
    return false;
  char* data = nullptr;
  size_t size = 0;
  FILE* file = open_memstream(&data, &size);
  if (file != nullptr) {
    richtext_to_html(composite, doc, 0, nullptr, file, state);
    // open_memstream sets data and size for good only on close, so they are read after fclose. The
    // buffer belongs to this function and is freed here.
    fclose(file);
    page.append(data, size);
    free(data);
  }
  KVCompositeClose(composite, 0);
  // False also results when the body is missing, its composite cannot be opened or the stream
  // could not be created. In each case nothing has been appended, so WriteSection can try BodyText
  // instead.
  return file != nullptr;
}

// The about (class 2) or using (class 0x100) section of the home page.
void WriteSection(KVHANDLE db, ServerState* state, uint32_t note_class, int heading, const char* before,
                  std::string& page) {
  uint32_t note = 0;
  KVHANDLE doc = 0;
  // A database without such a note gets no section at all, not even the heading.
  if (KVDocumentLocateByClass(db, note_class, &note) != KV_OK || KVDocumentOpen(db, note, 0, &doc) != KV_OK)
    return;
  // Lets the caller close tags that the preceding section's HTML may have left open, so that its
  // formatting does not run on into this one.
  page += before;
  page += "\n<hr><a NAME=\"" + std::string(note_class == kAboutClass ? "about" : "using") + "\"><H2>" +
          server_text(heading) + "</H2></a>\n";
  // Rich text arrives as HTML and goes in as it is; plain text is escaped first. If neither can be
  // read, the heading stands alone.
  if (!RichBody(doc, state, page)) {
    if (auto body = BodyText(doc)) page += html_escaped(*body);
  }
  KVDocumentClose(doc, KV_DOC_DISCARD);
}

// The server and database must already be encoded as URL segments; here they are only escaped for
// the attribute. The status text sits in a script string inside an attribute and needs
// script_attribute_escaped instead, while status_tail is inserted as it is.
std::string ActionLink(const std::string& status, const char* status_tail, const std::string& server,
                       const std::string& database, const char* action, const std::string& images,
                       const char* icon, const std::string& label) {
  return "<A OnMouseOut=\"window.status='';return true;\" OnMouseOver=\"window.status='" +
         script_attribute_escaped(status) + status_tail + "'; return true;\"" + "\nHREF=\"http://[wx]/" +
         html_escaped(server) + ":/" + html_escaped(database) + ":/?/" + action + "\"><IMG border=0 SRC=\"" +
         html_escaped(images) + "/images/" + icon + "\"> " + html_escaped(label) + " </A> \n";
}

// An absent segment and an empty one are treated alike. A false result also lets database_action
// read the first character of the id.
bool Missing(const std::optional<std::string>& segment) { return !segment || segment->empty(); }

// Writes the redirect to the servers view with `adverb`.
bool RedirectToServersView(const char* reply, const ServerState* state, uint32_t view_id,
                           const char* adverb) {
  // With view id 1234 and "LR" the path is /Local:/wxconfig.sto:/V/1234/LR/. The browser sees the
  // client alias as the host, as the browser test checks.
  const std::string target =
      "http://[wx]/Local:/wxconfig.sto:/V/" + std::to_string(view_id) + "/" + adverb + "/";
  return write_reply(reply, state, kReplyRedirect, true, "", "Location: " + target + "\n");
}

}  // namespace

intptr_t servers_page(const char* reply, ThreadHandle* handle) {
  ServerState* state = handle->state;
  DbCacheEntry* config = database_open_cached("Local", webtool::kConfigDatabase, handle);
  ViewCacheEntry* view = config != nullptr ? view_get_cached(config->handle, kServersView, handle) : nullptr;
  if (config == nullptr || view == nullptr) {
    send_error_page(reply, handle, kErrorFailed);
    return 0;
  }
  const KVHANDLE db = config->handle;
  KVDatabaseSetProperty(db, KV_DBPROP_RUN_FORMULAS, 1);
  // The list is rebuilt on every request. Database documents go too, so directories listed earlier
  // are gone until their server is opened again.
  EmptyServerDocuments(db, view);
  const uint32_t form = tr_KVFormLocateByName(db, "Server");
  // The test runs only while the network counts as down; the flag is read again below because the
  // test may change it.
  if (state->network_ok == 0) test_network(handle, 20);
  // The branch without a network leaves this value alone, and the check at the end takes it for
  // success.
  KVSTATUS status = kNoMoreEntries;
  if (state->network_ok != 0) {
    char name[KV_MAX_PATH] = {};
    status = tr_KVServerList(KV_LIST_FIRST, name);
    if (status != KV_OK) {
      server_log(state, "The server list could not be read: %s", api_error_text(status).c_str());
      // An unreadable server list still yields a usable page: the error is logged, "Local" is the
      // only entry, and the status is set so that the redirect follows.
      CreateServerDocument(db, form, "Local", KV_DOC_SAVE);
      status = kNoMoreEntries;
    } else {
      // Success means ending on kNoMoreEntries. Another error midway, or reaching the limit with
      // the status still KV_OK, leads to the error page, though the documents made so far remain.
      for (size_t listed = 0; status == KV_OK && listed < kMostViewWalk; ++listed) {
        // Any spelling such as "LOCAL" is stored as "Local".
        const std::string server =
            webtool::EqualsIgnoreCase(name, "Local") ? std::string("Local") : std::string(name);
        CreateServerDocument(db, form, server, KV_DOC_STORE);
        status = tr_KVServerList(KV_LIST_NEXT, name);
      }
    }
  } else {
    CreateServerDocument(db, form, "Local", KV_DOC_SAVE);
  }
  // Must come before the redirect, because the browser's next request reads this view.
  if (view->index != 0) KVIndexRefresh(view->index);
  if (status == kNoMoreEntries) {
    RedirectToServersView(reply, state, view->view_id, "LR");
  } else {
    send_error_page(reply, handle, kErrorFailed);
  }
  return 0;
}

intptr_t server_databases_page(const char* reply, const webtool::DbUrl& url, ThreadHandle* handle) {
  ServerState* state = handle->state;
  const std::string server = url.server.value_or("");
  std::string directory = Slashes(url.database.value_or(""));
  // A path that fails this check is treated as the server's root, not as an error.
  if (!webtool::is_confined_path(directory)) directory.clear();
  // With the slash, names can be appended directly and the path matches the FileName of a stored
  // directory. An accepted mail\old becomes mail/old/.
  if (!directory.empty() && directory.back() != '/') directory += '/';
  DbCacheEntry* config = database_open_cached("Local", webtool::kConfigDatabase, handle);
  ViewCacheEntry* view = config != nullptr ? view_get_cached(config->handle, kServersView, handle) : nullptr;
  if (config == nullptr || view == nullptr) {
    send_error_page(reply, handle, kErrorFailed);
    return -1;
  }
  if (server.empty() || !OnServerList(server)) {
    send_error_page(reply, handle, kErrorNotFound);
    return -1;
  }
  const KVHANDLE db = config->handle;
  // Finds the document the listing will hang under: the Server document for the root, otherwise
  // the directory's own Database document. Upper case on both sides makes the path comparison
  // ignore case.
  const std::string formula =
      directory.empty() ? "Select Form=\"Server\" & ServerName=\"" + FormulaString(server) + "\""
                        : "Select Form=\"Database\" & ServerName=\"" + FormulaString(server) +
                              "\" & @uppercase(FileName) = @uppercase(\"" + FormulaString(directory) + "\")";
  const std::vector<uint32_t> hits = SearchNotes(db, formula, 1);
  uint32_t parent = hits.empty() ? 0 : hits.front();
  KVSTATUS status = KV_OK;
  if (parent == 0) {
    uint32_t is_directory = 0;
    char title[KV_MAX_TITLE] = {};
    char name[KV_MAX_PATH] = {};
    // With no parent document found, one entry is listed first to see whether the server answers;
    // only then is a Server document created to serve as the parent.
    status = tr_KVDatabaseList(server.c_str(), "", 0, kListFlags, 1, &is_directory, title, name);
    if (status == KV_OK) {
      KVHANDLE doc = 0;
      if (KVDocumentCreate(db, tr_KVFormLocateByName(db, "Server"), &doc) == KV_OK) {
        tr_KVItemPut(doc, "ServerName", 0, static_cast<uint32_t>(server.size()), KV_TYPE_TEXT, server.c_str(),
                     0);
        KVDocumentSave(doc, KV_DOC_SAVE);
        // Read after the save; the walk through the view below looks for this id.
        KVDocumentGetProperty(doc, KV_DOCPROP_NOTE_ID, &parent);
        KVDocumentClose(doc, 0);
      }
      if (view->index != 0) KVIndexRefresh(view->index);
    }
  }
  char position[512] = {};
  // The walk and the deletions move the position of a cached index, so it is saved here and put
  // back after the new documents are in.
  tr_KVIndexGetViewPosition(view->index, 511, position);
  bool found = false;
  uint32_t note = 0;
  uint32_t level = 0;
  if (parent != 0) {
    uint32_t mode = KV_NAV_POSITION;
    uint32_t step = KV_NAV_BACK;
    for (size_t walked = 0; walked < kMostViewWalk; ++walked) {
      if (KVIndexNavigate(view->index, mode, step, &note, &level) != KV_OK) break;
      // Stopping here leaves the index on the parent's row, which the move to its first child
      // below depends on.
      if (note == parent) {
        found = true;
        break;
      }
      mode = KV_NAV_NEXT;
      step = 0;
    }
  }
  KVUNID parent_unid{};
  if (found) {
    if (KVIndexNavigate(view->index, KV_NAV_CHILD, 0, &note, &level) == KV_OK) {
      for (size_t deleted = 0; deleted < kMostViewWalk; ++deleted) {
        // Removes the previous listing, one child with everything under it at a time, so that
        // opening a server twice does not show its databases twice.
        KVIndexDeleteHierarchy(view->index);
        if (KVIndexNavigate(view->index, KV_NAV_SIBLING, 0, &note, &level) != KV_OK) break;
      }
    }
    KVIndexRefresh(view->index);
    KVHANDLE doc = 0;
    if (KVDocumentOpen(db, parent, 0, &doc) == KV_OK) {
      // The new documents are tied to their parent by this id. If the parent was not found it
      // stays zero and is not used.
      KVDocumentGetProperty(doc, KV_DOCPROP_UNID, &parent_unid);
      KVDocumentClose(doc, KV_DOC_DISCARD);
    }
  }
  const uint32_t database_form = tr_KVFormLocateByName(db, "Database");
  uint32_t is_directory = 0;
  char title[KV_MAX_TITLE] = {};
  char name[KV_MAX_PATH] = {};
  status = tr_KVDatabaseList(server.c_str(), directory.c_str(), 0, kListFlags, 1, &is_directory, title, name);
  for (size_t listed = 0; status == KV_OK && listed < kMostViewWalk; ++listed) {
    KVHANDLE doc = 0;
    if (KVDocumentCreate(db, database_form, &doc) == KV_OK) {
      auto put = [doc](const char* item, const std::string& value) {
        tr_KVItemPut(doc, item, 0, static_cast<uint32_t>(value.size()), KV_TYPE_TEXT, value.c_str(), 0);
      };
      put("ServerName", server);
      if (is_directory != 0) {
        // For name "old" in directory "mail/" the title is "[old]" and FileName is "mail/old/".
        // The final slash is what the formula above searches for when the user opens that
        // directory.
        put("DBTitle", std::string("[") + name + "]");
        put("FileName", Slashes(directory + name + "/"));
        put("IsDirectory", "Yes");
      } else {
        put("DBTitle", title);
        put("FileName", Slashes(directory + name));
        put("IsDirectory", "No");
      }
      if (found) KVDocumentSetProperty(doc, KV_DOCPROP_PARENT_UNID, reinterpret_cast<intptr_t>(&parent_unid));
      KVDocumentClose(doc, KV_DOC_STORE);
    }
    status = tr_KVDatabaseList(server.c_str(), directory.c_str(), 0, kListFlags, KV_LIST_NEXT, &is_directory,
                               title, name);
  }
  KVIndexRefresh(view->index);
  tr_KVIndexSetViewPosition(view->index, position);
  // Unlike servers_page this accepts KV_OK too, so a listing stopped by the limit is still shown.
  if (status == KV_OK || status == kNoMoreEntries) {
    RedirectToServersView(reply, state, view->view_id, directory.empty() ? "LR" : "r");
    return 0;
  }
  send_error_page(reply, handle, kErrorNotFound);
  return -1;
}

intptr_t database_home_page(const char* reply, const webtool::DbUrl& url, ThreadHandle* handle) {
  ServerState* state = handle->state;
  DbCacheEntry* entry = nullptr;
  if (!Missing(url.server) && !Missing(url.database)) {
    entry = database_open_cached(url.server->c_str(), url.database->c_str(), handle);
  }
  if (entry == nullptr) {
    send_error_page(reply, handle, kErrorNotFound);
    return 0;
  }
  default_navigator_create(entry, "");
  // Both 0 and -1 mean that there is no navigator. The id is read only after
  // default_navigator_create has had its turn.
  if (entry->navigator_id != 0 && entry->navigator_id != -1) {
    webtool::DbUrl navigator = url;
    // The id is set but empty. navigator_page then writes the whole reply, so nothing may be
    // written after it.
    navigator.id = std::string();
    navigator_page(reply, navigator, handle);
    return 0;
  }
  const KVHANDLE db = entry->handle;
  const std::string server = *url.server;
  // The database is encoded for URLs once here, while the server stays plain because the headings
  // and the comparison with "Local" need its real name.
  const std::string database = url_segment(*url.database);
  char title_buffer[KV_MAX_PATH] = {};
  tr_KVDatabaseGetProperty(db, KV_DBPROP_TITLE, title_buffer);
  // Bounded by the buffer's size in case a title fills it without a final zero.
  const std::string title(title_buffer, strnlen(title_buffer, sizeof title_buffer));
  const std::string& images = state->program_dir_url;
  std::string page;
  page += server_html(text::kHomeHeading, {title, server});
  page += "<BODY BACKGROUND=\"" + html_escaped(images) + "/images/back1.jpg\">";
  page += server_html(text::kHomeSubheading, {title, server});
  page += "<table border=2><tr valign=top><td>";
  page += server_text(text::kHomeViewsHeading);
  std::string name;
  uint32_t note = 0;
  uint16_t kind = 0;
  for (uint32_t mode = KV_LIST_FIRST; next_view_entry(entry, mode, &name, &note, &kind) == 0;
       mode = KV_LIST_NEXT) {
    page += "<BR><IMG SRC=\"" + html_escaped(images) + "/images/" + folder_icon_name(kind, 'y') +
            "\"> <A HREF=\"http://[wx]/" + html_escaped(url_segment(server)) + ":/" + html_escaped(database) +
            ":/V/" + std::to_string(note) + "/LB/1\">" + html_escaped(name) + "</A>\n";
  }
  page += "</td><td>";
  page += server_text(text::kHomePropertiesHeading);
  uint32_t used = 0;
  uint32_t unused = 0;
  KVDatabaseGetProperty(db, kPropertyUsed, &used);
  KVDatabaseGetProperty(db, kPropertyFree, &unused);
  // Added in 64 bits because two 32-bit sizes can overflow: 3000000000 + 2000000000 would wrap to
  // 705032704.
  const uint64_t total = static_cast<uint64_t>(used) + unused;
  // Without both sizes there is nothing to tell.
  if (total != 0) {
    const std::string size = server_format(text::kHomeSizeValue, {std::to_string(total / 1000)});
    page += server_html(text::kHomeSize, {size});
    char percent[64];
    // With 750000 used and 250000 free, the total of 1000000 is shown as 1000 and the share as
    // 75.00%, padded on the left to ten characters before the percent sign.
    std::snprintf(percent, sizeof percent, "%10.2f%%",
                  static_cast<double>(used) / static_cast<double>(total) * 100);
    page += server_html(text::kHomeUsed, {percent});
  }
  KVDATETIME modified{};
  if (KVDatabaseGetProperty(db, KV_DBPROP_MODIFIED, &modified) == KV_OK) {
    page += server_html(text::kHomeModified, {ConvertDate(modified)});
  }
  int32_t has_index = 0;
  KVDatabaseGetProperty(db, KV_DBPROP_HAS_FT_INDEX, &has_index);
  std::string indexed = server_text(text::kNoFullTextIndex);
  KVDATETIME indexed_at{};
  // The text for a missing index stands unless the index exists and its date can be read.
  if (has_index == 1 && KVDatabaseGetProperty(db, KV_DBPROP_FT_INDEXED, &indexed_at) == KV_OK) {
    indexed = ConvertDate(indexed_at);
  }
  page += server_html(text::kHomeFullTextDate, {indexed});
  // Only local databases get the action links. database_action goes by the first letter of the
  // action word, so a new action needs a letter other than F, C or D.
  if (webtool::EqualsIgnoreCase(server, "Local")) {
    page += "</td><tr><td colspan=2>";
    page += "<br><center><b>" + server_text(text::kHomeActionsHeading) + "</b>";
    const std::string s = url_segment(server);
    page += ActionLink(server_text(text::kFullTextStatus), "", s, database, "FullText", images, "cftindx.gif",
                       server_text(text::kFullTextLink));
    page += ActionLink(server_text(text::kCompactStatus), " ", s, database, "Compact", images, "compdb.gif",
                       server_text(text::kCompactLink));
    page += ActionLink(server_text(text::kDeleteStatus), " ", s, database, "Delete", images, "deldb.gif",
                       server_text(text::kDeleteLink));
    page += "<br><font color=gray>" + server_text(text::kLocalActionsNote) + "</font>";
  } else {
    page += "</td><tr><td colspan=2>";
    page += "<br><font color=gray>" + server_text(text::kOtherServerNote) + "</font>";
  }
  page += "</td></tr></table></center>";
  // Switched off while the two sections are rendered and set back to 1 after them. The handle is
  // cached, so a return added in between would leave it off for later requests.
  KVDatabaseSetProperty(db, KV_DBPROP_RUN_FORMULAS, 0);
  WriteSection(db, state, kAboutClass, text::kAboutHeading, "", page);
  WriteSection(db, state, kUsingClass, text::kUsingHeading, "\n</B></I></U></FONT></center></OL></UL>\n",
               page);
  KVDatabaseSetProperty(db, KV_DBPROP_RUN_FORMULAS, 1);
  page += "\n<a NAME=\"dashboard\"> </a>\n";
  page += page_tag(handle, url.request_line.c_str(), nullptr);
  write_reply(reply, state, kReplyOk, true, page);
  return 0;
}

void fulltext_index_action(ThreadHandle* handle, DbCacheEntry* database) {
  const ServerState* state = handle->state;
  const std::string caption = server_text(text::kFullTextCaption);
  if (Ask(state, server_text(text::kFullTextCreate), caption) == IDYES) {
    // Starts as an error, so that failing to get the process mutex is reported as a failed
    // creation.
    KVSTATUS status = KV_ERR_FILE_IO;
    if (webtool::process_mutex_lock()) {
      status = KVDatabaseCreateFTIndex(database->handle, kFullTextOptions, 0, 0);
      webtool::process_mutex_unlock();
    }
    if (status == KV_OK) {
      Tell(state, server_text(text::kFullTextCreated), state->title, MB_ICONINFORMATION);
    } else {
      Tell(state, api_error_text(status), server_text(text::kFullTextCreateFailed), MB_ICONERROR);
    }
    return;
  }
  // An index that does not exist is not offered for deletion.
  int32_t has_index = 0;
  KVDatabaseGetProperty(database->handle, KV_DBPROP_HAS_FT_INDEX, &has_index);
  if (has_index == 1 && Ask(state, server_text(text::kFullTextDelete), caption) == IDYES) {
    const KVSTATUS status = KVDatabaseDeleteFTIndex(database->handle);
    if (status == KV_OK) {
      Tell(state, server_text(text::kFullTextDeleted), state->title, MB_ICONINFORMATION);
    } else {
      Tell(state, api_error_text(status), server_text(text::kFullTextDeleteFailed), MB_ICONERROR);
    }
    return;
  }
  server_text(text::kFullTextDeclined);
}

intptr_t database_action(const char* reply, const webtool::DbUrl& url, ThreadHandle* handle) {
  ServerState* state = handle->state;
  DbCacheEntry* entry = nullptr;
  if (!Missing(url.server) && !Missing(url.database)) {
    entry = database_open_cached(url.server->c_str(), url.database->c_str(), handle);
  }
  if (entry == nullptr || Missing(url.id)) {
    // An unknown database gives the not-found page; a known one without an action gives the
    // general failure page.
    send_error_page(reply, handle, entry == nullptr ? kErrorNotFound : kErrorFailed);
    return 0;
  }
  std::string target = "http://[wx]/" + url_segment(*url.server) + ":/" + url_segment(*url.database) + ":/";
  // Copies, because compacting and deleting use them after the cached handles are closed, when the
  // entry may no longer be valid.
  const std::string server = entry->server;
  const std::string path = entry->path;
  g_answers = BrowserAnswers{};
  if (QuestionsInBrowser()) {
    const std::string answer = url.adverb.value_or("");
    const std::string action_url = target + "?/" + url_segment(*url.id) + "/";
    std::vector<std::pair<std::string, std::string>> questions;
    // Only the first letter of the action counts, here and in the switch below, so the two must
    // handle the same letters.
    switch ((*url.id)[0]) {
      case 'C':
        questions.push_back({server_format(text::kCompactAsk), "Yes"});
        break;
      case 'D': {
        char title[KV_MAX_PATH] = {};
        tr_KVDatabaseGetProperty(entry->handle, KV_DBPROP_TITLE, title);
        questions.push_back({server_format(text::kDeleteAsk, {title}), "Yes"});
        break;
      }
      case 'F': {
        // The order must match fulltext_index_action, since Ask tells the questions apart by
        // counting them. The second is offered under the same condition as there.
        questions.push_back({server_text(text::kFullTextCreate), "Yes"});
        int32_t has_index = 0;
        KVDatabaseGetProperty(entry->handle, KV_DBPROP_HAS_FT_INDEX, &has_index);
        if (has_index == 1) questions.push_back({server_text(text::kFullTextDelete), "Delete"});
        break;
      }
      default:
        break;
    }
    // The first request only shows the questions and changes nothing; following a link repeats the
    // request with an answer. An unknown action has no questions and falls through to the
    // redirect.
    if (!questions.empty() && answer.empty()) {
      write_reply(reply, state, kReplyOk, true, QuestionPage(action_url, target, questions));
      return 0;
    }
    g_answers.active = !questions.empty();
    g_answers.answer = answer;
  }
  switch ((*url.id)[0]) {
    case 'C': {
      if (Ask(state, server_format(text::kCompactAsk), server_text(text::kCompactCaption)) != IDYES) break;
      // Uses the entry and its open views, so it has to come before the handles are closed.
      for (auto& view : entry->views) {
        if (view->index != 0) KVIndexRefresh(view->index);
      }
      // Compaction goes by server and path, and the cached handles are closed before it and again
      // after it. The entry must not be touched from here on.
      close_database_handles(handle);
      const KVSTATUS status = tr_KVDatabaseCompact(server.c_str(), path.c_str(), 0, 0);
      if (status != KV_OK) {
        Tell(state, api_error_text(status), server_text(text::kCompactFailed), MB_ICONERROR);
      } else {
        Tell(state, server_text(text::kCompacted), state->title, MB_ICONINFORMATION);
      }
      close_database_handles(handle);
      break;
    }
    case 'D': {
      char title[KV_MAX_PATH] = {};
      tr_KVDatabaseGetProperty(entry->handle, KV_DBPROP_TITLE, title);
      if (Ask(state, server_format(text::kDeleteAsk, {title}), state->title) != IDYES) break;
      // Needs the open handle, so it precedes the close. Its result is ignored, and a database
      // without an index is deleted just the same.
      KVDatabaseDeleteFTIndex(entry->handle);
      close_database_handles(handle);
      const KVSTATUS status = tr_KVDatabaseDelete(server.c_str(), path.c_str());
      if (status != KV_OK) {
        Tell(state, api_error_text(status), server_text(text::kDeleteFailed), MB_ICONERROR);
      } else {
        if (DbCacheEntry* config = database_open_cached("Local", webtool::kConfigDatabase, handle)) {
          ViewCacheEntry* view = view_get_cached(config->handle, kServersView, handle);
          // The stored listings would still name the deleted file, so they are all dropped and
          // only "Local" is put back.
          EmptyServerDocuments(config->handle, view);
          CreateServerDocument(config->handle, tr_KVFormLocateByName(config->handle, "Server"), "Local",
                               KV_DOC_SAVE);
          if (view != nullptr && view->index != 0) KVIndexRefresh(view->index);
        }
        Tell(state, server_text(text::kDeleted), state->title, MB_ICONINFORMATION);
        // The old target would lead to the database that has just been deleted.
        target = "http://[wc]/";
      }
      // Runs after a failed deletion too. The default web database, or the repository when none is
      // set, is then opened again for later requests.
      close_all_databases(handle);
      database_open_cached("Local",
                           state->default_web_database.empty() ? webtool::kRepositoryDatabase
                                                               : state->default_web_database.c_str(),
                           handle);
      break;
    }
    case 'F':
      fulltext_index_action(handle, entry);
      break;
    default:
      break;
  }
  if (g_answers.active) {
    // What the action told, with the way back.
    const std::string told = g_answers.told.empty() ? "<p>Nothing was changed.</p>" : g_answers.told;
    g_answers = BrowserAnswers{};
    write_reply(reply, state, kReplyOk, true,
                "<html><head><title>Pagekeep</title></head><body>" + told + "<p><a id=\"wxBack\" href=\"" +
                    html_escaped(target) + "\">Back</a></p></body></html>\n");
    return 0;
  }
  // Message boxes have already shown the outcome, so the browser is just sent back.
  write_reply(reply, state, kReplyRedirect, true, "", "Location: " + target + "\n");
  return 0;
}

}  // namespace pagekeep
