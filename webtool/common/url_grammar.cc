/*
 * Recognises and takes apart the marked URLs in a request's first line. classify_request_url runs
 * first: it rewrites alias hosts into bracketed markers inside the request and tells its kind, and
 * the two parsers then find their fields by the brackets. parse_db_url and parse_replica_url
 * return nothing for a line that is too long or malformed, or for a database path that
 * is_confined_path refuses. The host functions work on absolute URLs; url_host also cuts the
 * scheme and host out of the caller's line.
 */
#include "webtool/common/url_grammar.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "webtool/common/text_util.h"

namespace webtool {

namespace {

constexpr std::string_view kHttp = "http://";

// Gives the full size when no stop character is found, so callers can pass the result to substr
// without a check.
size_t LineEnd(std::string_view text, std::string_view stops) {
  size_t end = text.find_first_of(stops);
  return end == std::string_view::npos ? text.size() : end;
}

// The request line: the text up to the first CR or LF.
std::string_view FirstLine(std::string_view request) { return request.substr(0, LineEnd(request, "\r\n")); }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Rewrites "http://<alias><end>" in the request line as "http://<marker>"
// followed by what came after the alias; the end character is kept when
// keep_end is set. Returns true when the alias was found.
bool RewriteAlias(std::string& request, std::string_view alias, char end, std::string_view marker,
                  bool keep_end) {
  // An empty alias would make a pattern of the bare scheme and the end character, which could
  // match a URL that names no alias.
  if (alias.empty()) return false;
  std::string pattern = std::string(kHttp) + std::string(alias) + end;
  // Only the first line is searched, so a header that holds the alias is left alone. The view
  // points into the request and must not be used after the replace below.
  std::string_view line(request.data(), LineEnd(request, "\n"));
  size_t at = FindIgnoreCase(line, pattern);
  if (at == std::string_view::npos) return false;
  size_t host_start = at + kHttp.size();
  // With the end kept, alias "abc" turns "abc/Local" into "[wx]/Local". Without it, "abc.srv]/p"
  // becomes "[wr;srv]/p", the dot replaced along with the alias.
  size_t rest = host_start + alias.size() + (keep_end ? 0 : 1);
  request.replace(host_start, rest - host_start, marker);
  return true;
}

// The path with its "." and ".." segments resolved ('\\' between segments,
// a final '\\' kept); *left is set when a ".." goes above the top.
std::string NormalPath(std::string_view path, bool* left) {
  // A path without "." or ".." segments stays as it is written.
  bool dots = false;
  for (size_t start = 0; start <= path.size() && !dots;) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    dots = part == "." || part == "..";
    start = end + 1;
  }
  if (!dots) return std::string(path);
  std::vector<std::string_view> kept;
  size_t start = 0;
  // Noted before the loop, which drops empty segments and with them the final backslash.
  const bool folder = !path.empty() && path.back() == '\\';
  while (start < path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    // "a\b\..\c\" keeps a and c and gives "a\c\". After a step above the top the loop goes on with
    // what follows, so the caller must look at *left before it uses the result.
    if (part == "..") {
      if (kept.empty())
        *left = true;
      else
        kept.pop_back();
    } else if (!part.empty() && part != ".") {
      kept.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '\\';
    out += kept[i];
  }
  // Not added to an empty result, which would turn the top folder into a path that starts with a
  // backslash.
  if (folder && !out.empty()) out += '\\';
  return out;
}

void ReplaceAll(std::string& text, char from, char to) { std::replace(text.begin(), text.end(), from, to); }

}  // namespace

// Changes the request in place. A marker typed directly is handled first, then each alias is tried
// in turn, and a later match sets the kind over an earlier one.
RequestKind classify_request_url(std::string& request, const UrlAliases& aliases) {
  RequestKind kind = RequestKind::kProxy;
  {
    std::string_view line(request.data(), LineEnd(request, "\n"));
    size_t at = FindIgnoreCase(line, "http://[");
    // Only a real marker is rewritten: "[w" (any case) and x, r or c. A
    // bracketed IPv6 address of an ordinary request stays untouched.
    if (at != std::string_view::npos && at + 9 < line.size() && AsciiLower(line[at + 8]) == 'w') {
      char letter = AsciiLower(line[at + 9]);
      RequestKind marked = letter == 'x'   ? RequestKind::kDatabase
                           : letter == 'r' ? RequestKind::kWebReplica
                           : letter == 'c' ? RequestKind::kCommand
                                           : RequestKind::kProxy;
      if (marked != RequestKind::kProxy) {
        // Lower case matters later: parse_db_url finds the URL by a small h. Four characters
        // replace four, so the offsets used below still hold.
        request.replace(at, 4, "http");
        request[at + 8] = 'w';
        request[at + 9] = letter;
        kind = marked;
      }
    }
  }
  if (RewriteAlias(request, aliases.client, '/', "[wx]", true)) kind = RequestKind::kDatabase;
  // The dot goes because the marker brings its own separator. In the slash form below,
  // "abc/s;srv;db]/p" with alias "abc" becomes "[wrs;srv;db]/p".
  if (RewriteAlias(request, aliases.lookup, '.', "[wr;", false)) kind = RequestKind::kWebReplica;
  // The browser's form of a stored page: the alias host, '/', then ";" or
  // "s;" and the rest of the bracket, which a host may not hold.
  if (RewriteAlias(request, aliases.lookup, '/', "[wr", false)) kind = RequestKind::kWebReplica;
  if (RewriteAlias(request, aliases.command, '/', "[wc]", true)) kind = RequestKind::kCommand;
  return kind;
}

// Makes a single pass, so "%2541" becomes "%41" and is not decoded again. A percent sign after a
// backslash, or without two hex digits behind it, stays as it is.
std::string request_line_decode(std::string_view source) {
  std::string out;
  out.reserve(source.size());
  for (size_t i = 0; i < source.size(); ++i) {
    char c = source[i];
    if (c == '%' && (i == 0 || source[i - 1] != '\\') && i + 2 < source.size()) {
      int hi = HexValue(source[i + 1]);
      int lo = HexValue(source[i + 2]);
      // "%00" is left as text, so decoding adds no zero byte; "%5C" gives 5 × 16 + 12 = 92, a
      // backslash.
      if (hi >= 0 && lo >= 0 && (hi | lo) != 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

// Refuses a path that starts with a separator, holds a colon or has ".." as a whole segment
// between separators of either kind. A name such as "a..b" passes, and so does the empty path.
bool is_confined_path(std::string_view path) {
  if (!path.empty() && (path[0] == '\\' || path[0] == '/')) return false;
  if (path.find(':') != std::string_view::npos) return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

void free_db_url(std::optional<DbUrl>& url) { url.reset(); }

std::optional<DbUrl> parse_db_url(std::string_view request) {
  std::string_view first = FirstLine(request);
  if (first.size() > kMaxRequestLineLength) return std::nullopt;
  // Counts slashes in the line before decoding, so an encoded one does not help to reach three.
  if (std::min<size_t>(std::count(first.begin(), first.end(), '/'), 9) < 3) return std::nullopt;

  size_t blank = first.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  size_t h = first.find('h', blank + 1);
  if (h == std::string_view::npos) return std::nullopt;

  DbUrl url;
  url.method = std::string(first.substr(0, blank));
  std::string_view line = first.substr(h);
  size_t last_blank = line.rfind(' ');
  // Only a last word that starts with "http/" is cut off, so blanks inside the URL are kept. This
  // is done before decoding, when an encoded blank cannot be taken for the separator.
  if (last_blank != std::string_view::npos && StartsWithIgnoreCase(line.substr(last_blank), " http/")) {
    line = line.substr(0, last_blank);
  }
  url.request_line = request_line_decode(line);

  // A view of the decoded line inside url; that string must not change while the segments are
  // read.
  const std::string_view text = url.request_line;
  size_t bracket = text.find(']');
  // Without a closing bracket slash is npos as well, and the result carries just the method and
  // the request line.
  size_t slash = bracket == std::string_view::npos ? bracket : text.find('/', bracket);
  if (slash != std::string_view::npos && slash + 1 < text.size()) {
    // Each segment starts after the next '/' that follows the end of the one
    // before it; it is read only when that '/' exists and something follows.
    size_t end = slash;  // where the previous segment ended
    auto next_start = [&](size_t from) -> size_t {
      size_t s = text.find('/', from);
      if (s == std::string_view::npos || s + 1 >= text.size()) return std::string_view::npos;
      return s + 1;
    };
    // After the marker, "/srv:/a/b.sto:/k/1/" gives server "srv", database "a/b.sto", kind "k" and
    // id "1". Nothing follows the last slash, so the chain below stops there and the later fields
    // stay unset. Two slashes in a row give a field that is set but empty.
    auto read_segment = [&](std::optional<std::string>& field, char stop) -> bool {
      size_t start = next_start(end);
      if (start == std::string_view::npos) return false;
      size_t stop_at = text.find(stop, start);
      if (stop_at == std::string_view::npos) stop_at = text.size();
      field = std::string(text.substr(start, stop_at - start));
      end = stop_at;
      return true;
    };
    // The server starts right after the '/' that follows the marker.
    if (read_segment(url.server, ':') && read_segment(url.database, ':') && read_segment(url.kind, '/') &&
        read_segment(url.id, '/') && read_segment(url.adverb, '/') && read_segment(url.position, '/') &&
        read_segment(url.view, '/')) {
      size_t open = text.find('{', end);
      // Takes the last closing brace of the line, so braces inside the context stay part of it.
      size_t close = text.rfind('}');
      if (open != std::string_view::npos && open + 1 < text.size() && close != std::string_view::npos &&
          close > open) {
        url.context = std::string(text.substr(open + 1, close - open - 1));
      }
    }
  }

  if (url.context && url.context->find("http:/") != std::string::npos &&
      url.context->find("http://") == std::string::npos) {
    // Puts back a slash lost from the scheme: 6 is the length of "http:/", and the second slash
    // goes right behind it.
    url.context->insert(url.context->find("http:/") + 6, "/");
  }
  if (url.database) {
    ReplaceAll(*url.database, '/', '\\');
    LowerSystemText(*url.database);
    // "sub\\deeper\\..\\" is "sub\\"; a folder path that leaves the data
    // folder is its top, a database path that does is refused.
    if (!url.database->empty() && url.database->front() == '\\') return std::nullopt;
    bool left = false;
    std::string normal = NormalPath(*url.database, &left);
    // "..\x.sto" is refused, while "a\..\..\b" names no database file and becomes the empty path,
    // the top folder.
    if (left) {
      std::string lower = *url.database;
      // The cast is needed because tolower is undefined for the negative values a plain char can
      // hold.
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower.find(".sto") != std::string::npos || lower.find(".stw") != std::string::npos)
        return std::nullopt;
      normal.clear();
    }
    *url.database = normal;
    if (!is_confined_path(*url.database)) return std::nullopt;
  }
  if (url.view) {
    LowerSystemText(*url.view);
    // An attachment's view segment must be a single plain name. A slash cannot occur in it, since
    // the segment ends at one, so only the backslash and the dot names are tested.
    if (url.kind && !url.kind->empty() && (*url.kind)[0] == UrlKind::kAttachment &&
        (url.view->find('\\') != std::string::npos || *url.view == ".." || *url.view == ".")) {
      return std::nullopt;
    }
  }
  return url;
}

std::optional<ReplicaUrl> parse_replica_url(std::string_view request, ReplicaContext& context) {
  std::string_view first = FirstLine(request);
  if (first.size() > kMaxRequestLineLength) return std::nullopt;
  size_t blank = first.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  size_t h = first.find('h', blank + 1);
  if (h == std::string_view::npos) return std::nullopt;

  ReplicaUrl url;
  url.method = std::string(first.substr(0, blank));
  std::string_view whole = first.substr(h);
  // The URL ends at the first blank or tab here, unlike in parse_db_url, and its percent sequences
  // are not decoded.
  whole = whole.substr(0, LineEnd(whole, " \t"));
  url.url = std::string(whole);

  size_t open = whole.find('[');
  if (open == std::string_view::npos) return std::nullopt;
  size_t close = whole.find(']', open);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view bracket = whole.substr(open + 1, close - open - 1);
  url.stored_link = FindIgnoreCase(bracket, "wrs;") != std::string_view::npos;

  size_t semi = bracket.find(';');
  if (semi != std::string_view::npos) {
    std::string_view after = bracket.substr(semi + 1);
    if (StartsWithIgnoreCase(after, kReplicaContextItem)) {
      // Filled from current_db on first use and kept in the caller's context, so later requests of
      // this form go to the same database even after current_db changes.
      if (!context.repository_db) context.repository_db = context.current_db;
      url.server = context.repository_db->server;
      url.database = context.repository_db->path;
    } else {
      size_t semi2 = after.find(';');
      // "srv;dir;db" gives server "srv" and database "dir\db". With no second semicolon the whole
      // rest is the server, and the database gets its default below.
      url.server = std::string(after.substr(0, semi2));
      if (semi2 != std::string_view::npos) {
        url.database = std::string(after.substr(semi2 + 1));
        ReplaceAll(url.database, '/', '\\');
        ReplaceAll(url.database, ';', '\\');
      }
    }
  }
  url.path = std::string(whole.substr(close + 1));
  if (url.server.empty()) url.server = std::string(kDefaultReplicaServer);
  if (url.database.empty()) url.database = std::string(kDefaultReplicaDatabase);
  // Runs after the defaults are filled in, so the default database has to pass it too.
  if (!is_confined_path(url.database)) return std::nullopt;
  return url;
}

std::optional<std::string> absolute_url_host(std::string_view url) {
  size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::nullopt;
  size_t start = scheme + 3;
  // A replica marker stands in front of the real host, so the host is read from behind its
  // bracket; if the bracket is not closed, the text is taken as it stands.
  if (StartsWithIgnoreCase(url.substr(start), "[wr")) {
    size_t close = url.find(']', start);
    if (close != std::string_view::npos) start = close + 1;
  }
  std::string_view rest = url.substr(start);
  return std::string(rest.substr(0, LineEnd(rest, "/ \t\r\n")));
}

// Turns an absolute URL in the line into a bare path and returns the host with its port. For host
// "h:80" and path "/x" the line becomes "GET /x HTTP/1.0". A line without a scheme is left
// unchanged.
std::optional<std::string> url_host(std::string& request_line) {
  std::string_view line(request_line.data(), LineEnd(request_line, "\r\n"));
  size_t scheme = line.find("://");
  if (scheme == std::string_view::npos) return std::nullopt;
  size_t host_start = scheme + 3;
  size_t host_end = line.find_first_of("/ \t", host_start);
  if (host_end == std::string_view::npos) host_end = line.size();
  // Copied before the line is edited, since the view points into the same string.
  std::string host(line.substr(host_start, host_end - host_start));

  // The URL starts after the first blank (or at the scheme when the line
  // holds no method before it).
  size_t blank = line.find(' ');
  size_t url_start = (blank != std::string_view::npos && blank < scheme) ? blank + 1 : 0;
  // The slash after the host becomes the start of the path. A URL that ends with its host gets a
  // "/" in its place, so the line still has a path.
  if (host_end < line.size() && line[host_end] == '/') {
    request_line.erase(url_start, host_end - url_start);
  } else {
    request_line.replace(url_start, host_end - url_start, "/");
  }
  return host;
}

}  // namespace webtool
