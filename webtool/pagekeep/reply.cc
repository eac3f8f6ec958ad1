/*
 * Builds the heads of generated replies, writes head and body to a file, and decides from a
 * request's headers whether it may be served. Generated text keeps plain line feeds and marker
 * hosts such as [wx] until reply_write, which puts in the browser's host names and then the
 * carriage returns. Header lookups go through ForEachHeader, so one place settles where the
 * headers stop and how names and values are trimmed. The guard accepts the secret held in
 * ServerState or a Referer of the tool's hosts, and write_refusal hands that secret out again.
 */
#include "webtool/pagekeep/reply.h"

#include <sys/random.h>

#include <cstring>

#include "webtool/common/text_util.h"

namespace pagekeep {

namespace {

// Names are compared without regard to case; a header added here has its value hidden in the log.
constexpr std::string_view kMaskedHeaders[] = {"authorization", "proxy-authorization", "cookie",
                                               "set-cookie"};

bool IsMasked(std::string_view name) {
  for (std::string_view masked : kMaskedHeaders) {
    if (webtool::EqualsIgnoreCase(name, masked)) return true;
  }
  return false;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// Calls `visit(name, value, line)` for each header line until it returns
// false; stops at the empty line.
template <typename Visit>
void ForEachHeader(std::string_view request, Visit visit) {
  // The first line feed ends the request line, which is not visited; a request without one has no
  // headers.
  size_t at = request.find('\n');
  while (at != std::string_view::npos) {
    ++at;
    const size_t end = std::min(request.find('\n', at), request.size());
    std::string_view line = request.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return;
    const size_t colon = line.find(':');
    // A line without a colon is passed over and does not end the walk.
    if (colon != std::string_view::npos) {
      if (!visit(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)), line)) return;
    }
    if (end == request.size()) return;
    // This rests on the line feed just read; the step at the top of the loop moves past it.
    at = end;
  }
}

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Differences are gathered over the full length, so the time taken does not tell how many
  // leading characters match. Only unequal lengths end early.
  unsigned char difference = 0;
  for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

bool CarriesSecret(std::string_view cookies, std::string_view secret) {
  bool found = false;
  while (!cookies.empty()) {
    const size_t end = std::min(cookies.find(';'), cookies.size());
    std::string_view pair = Trim(cookies.substr(0, end));
    // The last pair has no semicolon after it; removing just `end` characters then empties the
    // view and ends the loop.
    cookies.remove_prefix(end < cookies.size() ? end + 1 : end);
    const size_t equals = pair.find('=');
    // Unlike header names, the cookie's name must match in case.
    if (equals == std::string_view::npos || Trim(pair.substr(0, equals)) != kGuardCookie) continue;
    if (ConstantTimeEqual(Trim(pair.substr(equals + 1)), secret)) found = true;
  }
  return found;
}

}  // namespace

std::string reply_head(const ServerState* state, std::string_view status_line, bool with_cookie,
                       std::string_view headers) {
  std::string head(status_line);
  head += '\n';
  head += kReplyContentType;
  head += '\n';
  if (with_cookie && state != nullptr && !state->guard_secret.empty()) {
    head += "Set-Cookie: ";
    head += kGuardCookie;
    head += '=';
    head += state->guard_secret;
    head += "; Path=/; HttpOnly; SameSite=Strict\n";
  }
  // A Location goes out percent-encoded: a view's name holds blanks.
  while (!headers.empty()) {
    const size_t end = std::min(headers.find('\n'), headers.size());
    std::string_view line = headers.substr(0, end);
    headers.remove_prefix(end < headers.size() ? end + 1 : end);
    if (webtool::StartsWithIgnoreCase(line, "Location: ")) {
      // Ten is the length of the prefix matched above, copied as the caller spelled it; only the
      // target is escaped.
      head.append(line.substr(0, 10));
      head += location_escaped(line.substr(10));
    } else {
      head.append(line);
    }
    head += '\n';
  }
  head += '\n';
  return head;
}

std::string location_escaped(std::string_view target) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : target) {
    const auto byte = static_cast<unsigned char>(c);
    // Dropped, not escaped, so a header line that ended in CR LF gets no stray %0D.
    if (byte == '\r') continue;
    // Square brackets must pass unescaped, since browser_urls later looks for them to replace the
    // marker host. The percent sign passes too: %41 stays %41, while a blank becomes %20.
    if (byte <= 0x20 || byte >= 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' ||
        c == '`' || c == '{' || c == '|' || c == '}') {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::string browser_urls(std::string_view text, const webtool::UrlAliases& aliases) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  for (;;) {
    const size_t found = text.find("http://[w", at);
    if (found == std::string_view::npos) break;
    out.append(text.substr(at, found - at));
    // Seven characters are the scheme and its slashes, the next four the marker; at the end of the
    // text substr simply gives fewer.
    const std::string_view marker = text.substr(found + 7, 4);
    if (marker == "[wx]" || marker == "[wc]") {
      out += "http://";
      out += marker == "[wx]" ? aliases.client : aliases.command;
      at = found + 11;
    } else if (marker.substr(0, 3) == "[wr" && !aliases.lookup.empty()) {
      // A stored page: "http://[wr;…" is "http://<lookup>/;…", "[wrs;" is
      // "http://<lookup>/s;…"; the brackets stay in the path.
      out += "http://";
      out += aliases.lookup;
      out += '/';
      at = found + 10;
    } else {
      // An unknown marker, or a stored page without a lookup alias, goes out unchanged. Moving
      // past the nine copied characters keeps the search from finding it again.
      out += "http://[w";
      at = found + 9;
    }
  }
  out.append(text.substr(at));
  return out;
}

bool reply_write(FILE* reply, std::string_view text, const ServerState* state) {
  if (reply == nullptr) return false;
  // Without a state there are no aliases, and the markers stay in the text.
  const std::string shown = state != nullptr ? browser_urls(text, state->aliases) : std::string(text);
  std::string out;
  out.reserve(shown.size() + shown.size() / 16);
  // Whole runs up to each bare line feed at a time.
  size_t from = 0;
  for (size_t at = shown.find('\n'); at != std::string::npos; at = shown.find('\n', at + 1)) {
    // The check sees this call's text alone, so a CR LF pair has to arrive within one call.
    if (at > 0 && shown[at - 1] == '\r') continue;
    out.append(shown, from, at - from);
    out += '\r';
    // The next run begins with the line feed itself: "a\nb" goes out as "a", a carriage return,
    // then "\nb".
    from = at;
  }
  out.append(shown, from, std::string::npos);
  return std::fwrite(out.data(), 1, out.size(), reply) == out.size();
}

bool write_reply(const char* path, const ServerState* state, std::string_view status_line, bool with_cookie,
                 std::string_view body, std::string_view headers) {
  if (path == nullptr) return false;
  FILE* reply = std::fopen(path, "wb");
  if (reply == nullptr) return false;
  bool ok = reply_write(reply, reply_head(state, status_line, with_cookie, headers), state);
  // The call stands before `&& ok` so that the body is tried even after a failed head. In the same
  // way fclose runs whatever `ok` holds, and its result counts because buffered data may fail only
  // there.
  ok = reply_write(reply, body, state) && ok;
  return std::fclose(reply) == 0 && ok;
}

std::optional<std::string> request_header(std::string_view request, std::string_view name) {
  std::optional<std::string> value;
  ForEachHeader(request, [&](std::string_view header, std::string_view text, std::string_view) {
    if (!webtool::EqualsIgnoreCase(header, name)) return true;
    value = std::string(text);
    // Returning false ends the walk, so a repeated header yields its first value.
    return false;
  });
  return value;
}

std::string loggable_request(std::string_view request, size_t most) {
  const size_t line_end = std::min(request.find('\n'), request.size());
  std::string_view first = request.substr(0, line_end);
  if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  std::string shown(first);
  ForEachHeader(request, [&](std::string_view name, std::string_view, std::string_view line) {
    shown += '\n';
    if (IsMasked(name)) {
      shown += name;
      shown += ": ***";
    } else {
      shown += line;
    }
    return shown.size() < most;
  });
  // The limit is tested only after a line is added, so the text can overshoot and is cut here.
  if (shown.size() > most) shown.resize(most);
  return shown;
}

std::string make_guard_secret() {
  unsigned char bytes[16];
  size_t have = 0;
  while (have < sizeof bytes) {
    // getrandom can return fewer bytes than asked, or fail when a signal interrupts it; the loop
    // asks again for what is still needed.
    const ssize_t got = getrandom(bytes + have, sizeof bytes - have, 0);
    if (got > 0) have += static_cast<size_t>(got);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string secret;
  for (unsigned char byte : bytes) {
    secret += kHex[byte >> 4];
    secret += kHex[byte & 15];
  }
  return secret;
}

std::string tool_domain(const webtool::UrlAliases& aliases) {
  const size_t client_dot = aliases.client.find('.');
  const size_t command_dot = aliases.command.find('.');
  if (client_dot == std::string::npos || command_dot == std::string::npos) return {};
  const std::string parent = aliases.client.substr(client_dot + 1);
  // A parent of a single label does not count: aliases db.local and cmd.local give an empty
  // result, db.a.b and cmd.a.b give a.b.
  if (parent.find('.') == std::string::npos) return {};
  if (!webtool::EqualsIgnoreCase(parent, std::string_view(aliases.command).substr(command_dot + 1)))
    return {};
  return parent;
}

// Needs a state that is not null; guard_allows checks that before it calls.
bool from_tool_page(const ServerState* state, std::string_view request) {
  const std::optional<std::string> referer = request_header(request, "Referer");
  if (!referer || !webtool::StartsWithIgnoreCase(*referer, "http://")) return false;
  const std::string_view rest = std::string_view(*referer).substr(7);
  // The host is compared whole, so a longer name that merely begins with an alias does not match.
  const std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  return webtool::EqualsIgnoreCase(host, state->aliases.client) ||
         webtool::EqualsIgnoreCase(host, state->aliases.command);
}

bool guard_allows(const ServerState* state, std::string_view request, bool entry_point) {
  // Decided before the state is looked at, so entry points are served even without a secret.
  if (entry_point) return true;
  // An empty secret would equal an empty cookie value, so a state without one refuses here.
  if (state == nullptr || state->guard_secret.empty()) return false;
  bool cookie = false;
  ForEachHeader(request, [&](std::string_view name, std::string_view value, std::string_view) {
    if (webtool::EqualsIgnoreCase(name, "cookie") && CarriesSecret(value, state->guard_secret)) cookie = true;
    // Going on after each header finds the secret in a later Cookie header too.
    return true;
  });
  // A page of the tool's own hosts names itself as the referrer, which no
  // other site's page can: such a request is served though the cookie is of
  // an earlier run (a page left open over a restart) or not yet set.
  if (!cookie && !from_tool_page(state, request)) return false;
  // This step can only refuse: a request without an Origin passes, while the literal value null
  // matches neither host.
  if (const auto origin = request_header(request, "Origin")) {
    return webtool::EqualsIgnoreCase(*origin, "http://" + state->aliases.client) ||
           webtool::EqualsIgnoreCase(*origin, "http://" + state->aliases.command);
  }
  return true;
}

bool write_refusal(const char* path, const ServerState* state, std::string_view request) {
  // The refusal carries this run's cookie, so that a page of the tool left
  // open over a restart works again; a link from the tool's own host asks
  // again, which a user's click confirms.
  std::string again;
  if (request.substr(0, 4) == "GET ") {
    const size_t end = request.find_first_of(" \r\n", 4);
    const std::string_view url =
        request.substr(4, end == std::string_view::npos ? std::string_view::npos : end - 4);
    if (webtool::StartsWithIgnoreCase(url, "http://")) {
      std::string shown;
      // The URL goes into a double-quoted attribute. Working character by character keeps the
      // ampersand of an inserted entity from being escaped again.
      for (char c : url) {
        switch (c) {
          case '&':
            shown += "&amp;";
            break;
          case '<':
            shown += "&lt;";
            break;
          case '>':
            shown += "&gt;";
            break;
          case '"':
            shown += "&quot;";
            break;
          default:
            shown += c;
        }
      }
      again = "<p><a href=\"" + shown + "\">Open this Pagekeep page</a></p>";
    }
  }
  return write_reply(
      path, state, "HTTP/1.0 403 Forbidden", true,
      "<html><body><h2>Refused</h2><p>This request to Pagekeep did not come from its own pages.</p>" + again +
          "<p><a href=\"http://[wx]/\">Pagekeep start page</a></p></body></html>\n");
}

}  // namespace pagekeep
