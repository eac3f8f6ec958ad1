// How the local server writes a reply: the heads of generated replies, the
// reply writer that stores line ends as CR LF and turns marker hosts into
// the browser's host names, and the guard that keeps other sites from
// driving the tool's own pages through the browser.
#ifndef WEBTOOL_PAGEKEEP_REPLY_H_
#define WEBTOOL_PAGEKEEP_REPLY_H_

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "webtool/pagekeep/server_state.h"

namespace pagekeep {

// Status lines of the page builders.
inline constexpr char kReplyOk[] = "HTTP/1.0 200 OK";
inline constexpr char kReplyRedirect[] = "HTTP/1.0 302 Temporarily Moved";
inline constexpr char kReplyNoContent[] = "HTTP/1.1 204 No Content";
inline constexpr char kReplyContentType[] = "Content-Type: text/html; charset=windows-1252";
// The name of the cookie that carries this run's secret.
inline constexpr char kGuardCookie[] = "pagekeep_guard";

// The head of a generated reply as the builders write it ("\n" line ends):
// the status line, the content type, the guard cookie when `with_cookie`
// and the state has a secret, then `headers` (each ending in "\n"; a
// Location percent-encoded) and the empty line.
std::string reply_head(const ServerState* state, std::string_view status_line, bool with_cookie,
                       std::string_view headers = {});

// A redirect target as a Location header carries it: blanks, controls,
// bytes above 127 and the characters no URL holds as they stand written as
// "%hh"; an escape already there stays.
std::string location_escaped(std::string_view target);

// The text as it goes to the browser: every "http://[wx]" and "http://[wc]"
// becomes "http://" and the client or command alias, and "http://[wr" of a
// stored page "http://", the lookup alias and "/".
std::string browser_urls(std::string_view text, const webtool::UrlAliases& aliases);

// Writes `text` to a reply file: each "\n" is stored as CR LF (a CR LF the
// text already holds stays one), marker hosts as browser_urls makes them.
bool reply_write(FILE* reply, std::string_view text, const ServerState* state);

// Creates the reply file `path` and writes a whole generated reply into it.
bool write_reply(const char* path, const ServerState* state, std::string_view status_line, bool with_cookie,
                 std::string_view body, std::string_view headers = {});

// The value of the first header `name` (any case) of a request, spaces
// around it removed; none when the headers do not hold it.
std::optional<std::string> request_header(std::string_view request, std::string_view name);

// The request as the log shows it: its request line and headers, with the
// values of credentials and cookies masked; never a body.
std::string loggable_request(std::string_view request, size_t most = 4000);

// Makes the secret of this run (128 random bits, hexadecimal).
std::string make_guard_secret();

// The parent domain the client and command aliases share; empty when they
// share none. The tool answers every name under it itself.
std::string tool_domain(const webtool::UrlAliases& aliases);

// Whether the request's Referer is a page of the client or command alias.
bool from_tool_page(const ServerState* state, std::string_view request);

// Whether a request of kind 1 or 3 may reach its page: entry points always;
// any other only with this run's cookie (host-only, set on every reply of
// the tool's hosts) or a Referer of the tool's own hosts, and, when it names
// an Origin, an Origin that is one of the tool's hosts.
bool guard_allows(const ServerState* state, std::string_view request, bool entry_point);

// The refusal of `request`: a 403 reply with this run's cookie and a short
// page that links to the start page and, for a GET, to the page asked for.
bool write_refusal(const char* path, const ServerState* state, std::string_view request = {});

}  // namespace pagekeep

#endif  // WEBTOOL_PAGEKEEP_REPLY_H_
