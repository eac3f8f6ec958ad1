/*
 * Turns a web-replica request into one reply file and sends that file to the browser.
 * replica_worker makes a temporary file, parses the request and passes the file name and the
 * parsed URL through db_call; the operation fills the file, and the worker then sends it, deletes
 * it and closes the connection. serve_replica_element extracts the stored bytes into that same
 * file and lets finish_stored_reply rework them, while post_replica_page asks the user and hands
 * the form to the scheduler. Serving sets repository_db in the shared ServerState, and later
 * workers read it as the current database when they parse their URLs.
 */
#include "webtool/pagekeep/replica_serving.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/win/prompts.h"
#include "webtool/common/default_databases.h"
#include "webtool/common/server_text.h"
#include "webtool/common/text_util.h"
#include "webtool/common/tr_kvapi.h"
#include "webtool/pagekeep/db_service.h"
#include "webtool/pagekeep/page_conventions.h"
#include "webtool/pagekeep/page_tag.h"
#include "webtool/pagekeep/program_entry.h"
#include "webtool/pagekeep/reply.h"
#include "webtool/pagekeep/scheduler.h"
#include "webtool/pagekeep/view_operations.h"

namespace pagekeep {

namespace {

using namespace std::chrono_literals;
using webtool::EqualsIgnoreCase;
using webtool::StartsWithIgnoreCase;

// The largest header section of a stored reply that is read.
constexpr size_t kMostStoredHead = 64 * 1024;

// A path that cannot be opened leaves no reply and reports nothing. The text passes through
// reply_write, unlike a stored page, whose finished bytes serve_replica_element writes itself.
void WriteWhole(const char* path, const std::string& text, const ServerState* state) {
  if (FILE* reply = std::fopen(path, "wb"); reply != nullptr) {
    reply_write(reply, text, state);
    std::fclose(reply);
  }
}

std::optional<std::string> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Fetches at most 4096 bytes into a zero-filled buffer one byte larger. The text ends at the first
// zero byte or at the reported length, whichever comes first. A failed fetch gives an empty
// string, which finish_stored_reply takes for neither HTML nor an image.
std::string ItemText(KVHANDLE doc, const char* item) {
  std::vector<char> buffer(4097, '\0');
  uint32_t length = 0;
  uint32_t type = KV_TYPE_TEXT;
  if (tr_KVItemFetch(doc, item, 4096, &length, &type, buffer.data()) != KV_OK) return {};
  return std::string(buffer.data(), strnlen(buffer.data(), std::min<size_t>(length, 4096)));
}

// Compares by prefix from the last dot on, so "App.CLASS" and "App.class?x" both match.
bool IsClassFile(std::string_view url) {
  const size_t dot = url.rfind('.');
  return dot != std::string_view::npos && StartsWithIgnoreCase(url.substr(dot), ".class");
}

// The socket is replaced by kInvalidSocket once closed, so a second call would not close it again;
// done is set last.
void FinishEvent(RequestEvent* event) {
  if (event->socket != kronet::kInvalidSocket) {
    kronet::Shutdown(event->socket, kronet::ShutdownHow::kBoth);
    kronet::CloseSocket(event->socket);
  }
  event->socket = kronet::kInvalidSocket;
  event->done = 1;
}

}  // namespace

// Walks from one '=' to the next, copying the text between, and inserts the site before a value
// that starts with a single '/'. For a page at [wr;Local;r.sto]h:81/dir/a.html the site ends after
// h:81, so "/pic.gif" becomes a path under h:81 and not under /dir.
std::string stored_site_paths(std::string_view body, std::string_view url) {
  // The stored page's site: its URL up to the first '/' after the bracket.
  const size_t close = url.find(']');
  if (!StartsWithIgnoreCase(url, "http://[wr") || close == std::string_view::npos) return std::string(body);
  const size_t slash = url.find('/', close + 1);
  const std::string_view site = url.substr(0, slash == std::string_view::npos ? url.size() : slash);
  // The URL ends right at the bracket, so there is no host to put before a path.
  if (site.size() == close + 1) return std::string(body);
  std::string out;
  out.reserve(body.size());
  size_t at = 0;
  while (at < body.size()) {
    const size_t equals = body.find('=', at);
    if (equals == std::string_view::npos) break;
    // The attribute's name before the '=': src, href, action or background.
    size_t name_start = equals;
    while (name_start > 0 && std::isalpha(static_cast<unsigned char>(body[name_start - 1]))) --name_start;
    const std::string_view name = body.substr(name_start, equals - name_start);
    size_t value = equals + 1;
    // An opening quote is stepped over so that the site lands inside it; unquoted values work too.
    if (value < body.size() && (body[value] == '"' || body[value] == '\'')) ++value;
    const bool link = EqualsIgnoreCase(name, "src") || EqualsIgnoreCase(name, "href") ||
                      EqualsIgnoreCase(name, "action") || EqualsIgnoreCase(name, "background");
    // The name must have a character before it, so a body that begins with "src=" is left alone. A
    // second '/' means the value names its own host, as in //other/x, and must stay.
    if (link && name_start > 0 && value < body.size() && body[value] == '/' &&
        (value + 1 >= body.size() || body[value + 1] != '/')) {
      out.append(body.substr(at, value - at));
      out.append(site);
      // Resumes at the '/' itself, which is then copied with the text that follows it.
      at = value;
    } else {
      out.append(body.substr(at, equals + 1 - at));
      at = equals + 1;
    }
  }
  out.append(body.substr(std::min(at, body.size())));
  return out;
}

std::optional<std::string> finish_stored_reply(std::string_view stored, std::string_view content_type,
                                               std::string_view url, std::string_view bar,
                                               const webtool::UrlAliases& aliases) {
  const bool class_file = IsClassFile(url);
  const bool html =
      !class_file && webtool::FindIgnoreCase(content_type, "text/html") != std::string_view::npos;
  // SVG can contain scripts, so it is not passed through like other images but gets the policy.
  const bool picture =
      StartsWithIgnoreCase(content_type, "image/") && !StartsWithIgnoreCase(content_type, "image/svg");
  if (!html && (picture || class_file)) return std::string(stored);
  if (!StartsWithIgnoreCase(stored, "HTTP/")) return std::nullopt;
  // Only the search is limited: a blank line that lies beyond this window counts as no header
  // section.
  const std::string_view window = stored.substr(0, kMostStoredHead);
  size_t crlf = window.find("\r\n\r\n");
  size_t lf = window.find("\n\n");
  // npos must stay as it is: adding 4 would wrap it to 3, which would then win the minimum below
  // over a real match.
  if (crlf != std::string_view::npos) crlf += 4;
  if (lf != std::string_view::npos) lf += 2;
  const size_t head_end = std::min(crlf, lf);
  if (head_end == std::string_view::npos) return std::nullopt;
  const std::string_view head = stored.substr(0, head_end);
  std::string body(stored.substr(head_end));
  if (html) {
    // The order matters: stored_site_paths writes links in the "[wr" form, and browser_urls then
    // converts those together with the links that were stored that way.
    body = browser_urls(stored_site_paths(body, url), aliases);
    body += bar;
  }
  size_t at = head.find('\n') + 1;
  std::string out(head.substr(0, at));
  // The policy goes directly after the status line, which keeps its own line ending.
  out += kStoredPagePolicy;
  out += "\r\n";
  while (at < head.size()) {
    size_t nl = head.find('\n', at);
    std::string_view line = head.substr(at, nl - at);
    at = nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    const std::string_view name = line.substr(0, line.find(':'));
    // The stored length no longer fits a changed body, and a stored policy must not stand beside
    // the one added above.
    if (EqualsIgnoreCase(name, "Content-Length") || EqualsIgnoreCase(name, "Content-Security-Policy"))
      continue;
    out += line;
    out += "\r\n";
  }
  // Counted after the links were rewritten and the bar appended, so it matches the bytes that
  // follow.
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out += body;
  return out;
}

int serve_replica_element(const char* reply_path, const webtool::ReplicaUrl* url, ThreadHandle* handle) {
  ServerState* state = handle->state;
  if (state->db_cache.empty()) database_open_cached("Local", webtool::kConfigDatabase, handle);
  DbCacheEntry* repository = database_open_cached(url->server.c_str(), url->database.c_str(), handle);
  uint32_t note = 0;
  if (repository != nullptr) {
    // Set before the lookup, so the repository becomes the current one even when the page is not
    // found in it.
    state->repository_db = repository;
    note = find_stored_element(repository, url->path, handle);
  }
  // Zero stands for both a repository that did not open and an element that was not found.
  if (note == 0) {
    WriteWhole(reply_path, server_html(webtool::ServerText::kReplicaNotStored, {url->path}), state);
    return 1;
  }
  ViewCacheEntry* last_view = state->last_view;
  // The path starts with the host, so "h/a.html" leads to the live page on h. Without a last view
  // the key has no effect.
  if (ctrl_key_down(handle) != 0 && last_view != nullptr) {
    WriteWhole(reply_path, "HTTP/1.0 302 Temporarily Moved\nLocation: http://" + url->path + "\n\n\n\n",
               state);
    return 1;
  }
  if (alt_key_down(handle) != 0) {
    // The last view is used only when it belongs to this very cache entry, since the pointers are
    // compared.
    const std::string view = last_view != nullptr && last_view->database == repository
                                 ? last_view->name
                                 : std::string("by Category");
    WriteWhole(reply_path,
               "HTTP/1.0 302 Temporarily Moved\nLocation: http://[wx]/" + url->server + ":/" +
                   repository->path + ":/E/" + std::to_string(note) + "/LR/0/" + view + "/\n\n\n\n",
               state);
    return 1;
  }
  KVHANDLE doc = 0;
  bool extracted = false;
  std::string content_type;
  if (KVDocumentOpen(repository->handle, note, 0, &doc) == KV_OK) {
    content_type = ItemText(doc, "ContentType");
    // The reply file first receives the raw attachment; it is read back below and then overwritten
    // with the finished reply.
    extracted = tr_KVAttachmentExtract(doc, "content.dat", reply_path) == KV_OK;
    KVDocumentClose(doc, KV_DOC_DISCARD);
  }
  std::optional<std::string> reply;
  if (extracted) {
    if (const std::optional<std::string> stored = ReadFile(reply_path)) {
      const bool wants_bar =
          !IsClassFile(url->url) && webtool::FindIgnoreCase(content_type, "text/html") != std::string::npos;
      const std::string bar = wants_bar ? page_tag(handle, url->url.c_str(), nullptr) : std::string();
      // The bar's links are converted here because finish_stored_reply appends the bar untouched.
      reply = finish_stored_reply(*stored, content_type, url->url, browser_urls(bar, state->aliases),
                                  state->aliases);
    }
  }
  // Reached when the document did not open, the attachment was not extracted or read, or its
  // header section was refused. Writing the message replaces whatever was extracted.
  if (!reply) {
    const std::string bar = page_tag(handle, url->url.c_str(), nullptr);
    WriteWhole(reply_path, server_format(webtool::ServerText::kReplicaNotRead, {bar}), state);
    return 1;
  }
  // Written without reply_write, so the bytes stay in step with the Content-Length already
  // computed.
  if (FILE* file = std::fopen(reply_path, "wb"); file != nullptr) {
    std::fwrite(reply->data(), 1, reply->size(), file);
    std::fclose(file);
  }
  return 1;
}

// Ends in a redirect to the new schedule or in a 204, on which a browser stays on its current
// page. A null URL is treated like the answer No, though only after the question was shown.
int post_replica_page(const char* reply_path, const webtool::ReplicaUrl* url, ThreadHandle* handle) {
  ServerState* state = handle->state;
  const std::string question = server_text(webtool::ServerText::kScheduleAsk);
  const int answer = MessageBoxA(state->main_window, question.c_str(), state->title.c_str(),
                                 MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND);
  if (answer != IDYES || url == nullptr) {
    server_text(webtool::ServerText::kScheduleDeclined);
    WriteWhole(reply_path, std::string(kReplyNoContent) + "\n\n\n", state);
    return 1;
  }
  const intptr_t result = schedule_page(url->url.c_str(), url->method.c_str(), handle);
  std::string target;
  // Other than -1 and 0, the result is a pointer to a string that this function owns and must
  // release with free.
  if (result != -1 && result != 0) {
    char* given = reinterpret_cast<char*>(result);
    target = given;
    std::free(given);
  }
  if (webtool::StartsWithIgnoreCase(target, "http://[wx]")) {
    WriteWhole(reply_path, std::string(kReplyRedirect) + "\nLocation: " + target + "\n\n\n", state);
  } else {
    WriteWhole(reply_path, std::string(kReplyNoContent) + "\n\n\n", state);
  }
  return 1;
}

void replica_dispatch_thread(ThreadHandle* handle, const std::string&) { replica_dispatch_loop(handle); }

void replica_dispatch_loop(ThreadHandle* handle) {
  dispatch_loop(handle, webtool::RequestKind::kWebReplica, 'k', handle->state->pending_replica,
                handle->state->replica_seq);
}

void replica_worker_thread(ThreadHandle* handle, const std::string& argument) {
  RequestEvent* event = event_from_argument(argument);
  if (event == nullptr) return;
  claim_event(handle, event);
  replica_worker(handle, event);
}

void replica_worker(ThreadHandle* handle, RequestEvent* event) {
  ServerState* state = handle->state;
  const std::optional<std::string> name = temp_file_name(nullptr, nullptr);
  if (!name) {
    server_log(state, "\nNo reply file could be made in the temporary folder: %s", std::strerror(errno));
    answer_server_error(event->socket, state);
    return FinishEvent(event);
  }
  webtool::ReplicaContext context;
  // The shared pointer is read once into a local, so the null check and the uses see the same
  // entry even if the service thread sets another meanwhile.
  if (const DbCacheEntry* repository = state->repository_db; repository != nullptr) {
    context.current_db = {repository->server, repository->path};
  } else {
    context.current_db = {std::string(webtool::kDefaultReplicaServer), state->default_web_database};
  }
  const std::optional<webtool::ReplicaUrl> url = webtool::parse_replica_url(event->text, context);
  if (!url) {
    WriteWhole(name->c_str(), server_text(webtool::ServerText::kBadReplicaUrl), state);
  } else {
    const bool post = EqualsIgnoreCase(url->method, "POST");
    // Both arguments point to locals of this function, so the operation has to be finished when
    // db_call returns; the file is read right after. A GET through a stored link goes the same way
    // as a POST.
    db_call(handle, !url->stored_link && !post ? kOpServeReplicaElement : kOpPostReplicaPage,
            reinterpret_cast<intptr_t>(name->c_str()), reinterpret_cast<intptr_t>(&*url));
  }
  // If the file cannot be opened, the connection is closed without an answer.
  if (FILE* reply = std::fopen(name->c_str(), "rb"); reply != nullptr) {
    send_reply_file(reply, event->socket);
    std::fclose(reply);
  }
  std::remove(name->c_str());
  FinishEvent(event);
}

}  // namespace pagekeep
