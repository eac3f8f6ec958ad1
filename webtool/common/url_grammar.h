// The tool's internal URL grammar.
//
// Every request that reaches the local server carries an absolute URL. The
// tool's own pages use a bracketed marker as the host: "[wx]" database pages,
// "[wr" stored web pages (web replicas), "[wc]" dashboard commands; three
// pseudo host names (the aliases) are rewritten to these markers. This file
// classifies a request by its URL, parses database and web-replica URLs into
// records, decodes escaped characters, and takes the host out of an ordinary
// proxy request.
//
// Every parser works on a copy of what it is given and returns its record by
// value; none keeps a pointer into the request. A parser that cannot make
// sense of its input returns none.
#ifndef WEBTOOL_COMMON_URL_GRAMMAR_H_
#define WEBTOOL_COMMON_URL_GRAMMAR_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace webtool {

// The kind of a request, by the host of its URL.
enum class RequestKind : int {
  kProxy = 0,       // any other URL: forwarded to the web
  kDatabase = 1,    // "[wx]"
  kWebReplica = 2,  // "[wr"
  kCommand = 3,     // "[wc]"
};

// The letters of the kind segment of a database URL, and its part letters.
namespace UrlKind {
inline constexpr char kView = 'V';
inline constexpr char kDisplay = 'D';
inline constexpr char kEdit = 'E';
inline constexpr char kCompose = 'C';
inline constexpr char kAttachment = 'A';
inline constexpr char kNavigator = 'n';
inline constexpr char kDatabaseAction = '?';
inline constexpr char kDataPart = 'P';
inline constexpr char kActionsPart = 'A';
}  // namespace UrlKind

// Request lines longer than this are no URL of the grammar (bytes, up to the
// first line end).
inline constexpr size_t kMaxRequestLineLength = 16384;

// The pseudo host names that page templates and bookmarks may use in place
// of the markers. Settings of the tool; these are the defaults.
inline constexpr std::string_view kDefaultClientAlias = "db.pagekeep.invalid";
inline constexpr std::string_view kDefaultLookupAlias = "pagekeep-page";
inline constexpr std::string_view kDefaultCommandAlias = "cmd.pagekeep.invalid";

struct UrlAliases {
  std::string client{kDefaultClientAlias};    // "http://<client>/…" is "http://[wx]/…"
  std::string lookup{kDefaultLookupAlias};    // "http://<lookup>.…" is "http://[wr;…",
                                              // "http://<lookup>/…" is "http://[wr…"
  std::string command{kDefaultCommandAlias};  // "http://<command>/…" is "http://[wc]/…"
};

// Sets the kind of a request from the URL of its request line (the text up
// to the first line feed) and rewrites aliases and capital markers there in
// place, so that the URL reads "http://[wx]/…", "http://[wr…" or
// "http://[wc]/…". Header lines are never looked at.
RequestKind classify_request_url(std::string& request, const UrlAliases& aliases);

// A parsed database URL:
//   "http://[wx]/" server ":/" database ":/" kind "/" id "/" adverb "/"
//   position "/" view "/{" context "}"
// A field the URL does not reach is none; a segment that is present but
// empty is an empty text.
struct DbUrl {
  std::string method;                   // the request method, up to the first blank
  std::optional<std::string> server;    // "Local" for the local data directory
  std::optional<std::string> database;  // relative path, '\' separated, lower case
  std::optional<std::string> kind;      // a UrlKind letter and an optional part letter
  std::optional<std::string> id;        // note id, universal id or name
  std::optional<std::string> view;      // lower case
  std::optional<std::string> adverb;
  std::optional<std::string> position;  // "0" for none
  std::optional<std::string> context;   // the braced text
  std::string request_line;             // the decoded URL (no protocol version)
};

// Parses the request (request line first) as a database URL. None when its
// first line holds fewer than three '/', when it has no URL, when the line
// is too long, or when the database path would leave the data folder (a ".."
// segment) or an attachment name would name another folder.
std::optional<DbUrl> parse_db_url(std::string_view request);

// Lets a parsed URL go with its texts (the worker's copy, once answered).
void free_db_url(std::optional<DbUrl>& url);

// A repository database: server and path.
struct DbRef {
  std::string server;
  std::string path;
};

// The repository state a web-replica URL may refer to by the context item.
struct ReplicaContext {
  std::optional<DbRef> repository_db;  // set on first use from current_db
  DbRef current_db;
};

inline constexpr std::string_view kReplicaContextItem = "$WCTX_WebReplicaContext";
inline constexpr std::string_view kDefaultReplicaServer = "Local";
inline constexpr std::string_view kDefaultReplicaDatabase = "wxwebrs.sto";

// A parsed web-replica URL: "http://[wr;" server ";" database "]" path, or
// "[wrs;" for a link inside a stored page.
struct ReplicaUrl {
  bool stored_link = false;  // the bracket holds "wrs;"
  std::string method;
  std::string server;    // default "Local"
  std::string database;  // '\' separated; default "wxwebrs.sto"
  std::string path;      // the stored page's URL without "http://"
  std::string url;       // the whole URL of the request line
};

// Parses the request as a web-replica URL. None without a bracket closed by
// ']', for an over-long line, or for a database path with a ".." segment.
// A bracket naming the context item uses context.repository_db, which is
// set from context.current_db when it is still empty.
std::optional<ReplicaUrl> parse_replica_url(std::string_view request, ReplicaContext& context);

// Decodes "%hh" escapes: a '%' not preceded by '\' and followed by two
// hexadecimal digits becomes that byte. Any other '%' stays as it is, and so
// does "%00" (a zero byte would cut the text).
std::string request_line_decode(std::string_view source);

// Takes the host out of an ordinary proxy request line (method, blank,
// absolute URL, blank, version) and rewrites the line in place so that it
// holds the method, a blank and the path from the '/' after the host (a "/"
// when the URL has no path). Returns the host, or none without "://".
std::optional<std::string> url_host(std::string& request_line);

// The host part of an absolute URL: the text after "://" up to the next '/'
// (or blank or line end); none without "://". For a web-replica URL
// ("http://[wr…") it is the text after the first ']'.
std::optional<std::string> absolute_url_host(std::string_view url);

// True when path, with '\' or '/' separators, stays inside its folder: not
// absolute and without a ".." segment.
bool is_confined_path(std::string_view path);

}  // namespace webtool

#endif  // WEBTOOL_COMMON_URL_GRAMMAR_H_
