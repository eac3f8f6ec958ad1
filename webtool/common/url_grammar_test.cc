/*
 * These tests pin down the URL grammar mostly by tables: a request text goes through
 * classification, parsing, decoding or host extraction, and the returned record and any in-place
 * rewriting are compared with the expected values. Nearly all of them work on text alone. The
 * exception starts the platform API in a data folder and opens a database through a parsed path.
 * The web-replica test passes one context through successive parses, so the order of its calls is
 * part of what it checks.
 */
#include "webtool/common/url_grammar.h"

#include <gtest/gtest.h>

#include "platform/cairn/cairn_testutil.h"
#include "platform/cairn/kvapi45.h"

namespace webtool {
namespace {

using std::nullopt;
using std::optional;
using std::string;

// One request and what must become of it. The expected text covers the whole request, header lines
// included, so a proxy row that repeats its input proves that nothing was touched.
struct ClassifyCase {
  const char* request;
  RequestKind kind;
  const char* rewritten;
};

// The two lookup forms differ in what is replaced. After the alias a '.' stands for the first ';',
// so "pagekeep-page.Local;" becomes "[wr;Local;". With a '/' the path already begins with ';' or
// "s;", so "pagekeep-page/s;" becomes "[wrs;". The last row shows that an alias must be the
// complete host name: one more letter makes it an ordinary request.
TEST(ClassifyRequestUrl, KindsMarkersAndAliases) {
  const ClassifyCase cases[] = {
      {"GET http://www.example.com/ HTTP/1.0\r\n\r\n", RequestKind::kProxy,
       "GET http://www.example.com/ HTTP/1.0\r\n\r\n"},
      {"GET http://[wx]/Local:/a.sto:/V/1 HTTP/1.0\r\n", RequestKind::kDatabase,
       "GET http://[wx]/Local:/a.sto:/V/1 HTTP/1.0\r\n"},
      // Capital markers and scheme are rewritten in lower case.
      {"GET HTTP://[WX]/Local:/a.sto:/ HTTP/1.0\r\n", RequestKind::kDatabase,
       "GET http://[wx]/Local:/a.sto:/ HTTP/1.0\r\n"},
      {"GET http://[WR;Local;a;b.sto]host/x.html HTTP/1.0\r\n", RequestKind::kWebReplica,
       "GET http://[wr;Local;a;b.sto]host/x.html HTTP/1.0\r\n"},
      {"GET http://[wrs;Local;x.sto]h/ HTTP/1.0\r\n", RequestKind::kWebReplica,
       "GET http://[wrs;Local;x.sto]h/ HTTP/1.0\r\n"},
      {"GET http://[Wc]/Status HTTP/1.0\r\n", RequestKind::kCommand, "GET http://[wc]/Status HTTP/1.0\r\n"},
      // An IPv6 literal is an ordinary request and stays as it is.
      {"GET http://[::1]:8080/x HTTP/1.0\r\n", RequestKind::kProxy, "GET http://[::1]:8080/x HTTP/1.0\r\n"},
      {"GET http://[wq]/x HTTP/1.0\r\n", RequestKind::kProxy, "GET http://[wq]/x HTTP/1.0\r\n"},
      // Aliases.
      {"GET http://db.pagekeep.invalid/Local:/a.sto:/ HTTP/1.0\r\n", RequestKind::kDatabase,
       "GET http://[wx]/Local:/a.sto:/ HTTP/1.0\r\n"},
      {"GET http://PageKeep-Page.Local;sub;w.sto]host/a.html HTTP/1.0\r\n", RequestKind::kWebReplica,
       "GET http://[wr;Local;sub;w.sto]host/a.html HTTP/1.0\r\n"},
      // The browser's form keeps the bracket in the path.
      {"GET http://pagekeep-page/;Local;w.sto]host/a.html HTTP/1.0\r\n", RequestKind::kWebReplica,
       "GET http://[wr;Local;w.sto]host/a.html HTTP/1.0\r\n"},
      {"GET http://pagekeep-page/s;$WCTX_WebReplicaContext]h/f HTTP/1.0\r\n", RequestKind::kWebReplica,
       "GET http://[wrs;$WCTX_WebReplicaContext]h/f HTTP/1.0\r\n"},
      {"GET http://cmd.pagekeep.invalid/Go HTTP/1.0\r\n", RequestKind::kCommand,
       "GET http://[wc]/Go HTTP/1.0\r\n"},
      // A header naming an alias changes nothing.
      {"GET http://www.example.com/ HTTP/1.0\r\nReferer: http://db.pagekeep.invalid/x\r\n\r\n",
       RequestKind::kProxy,
       "GET http://www.example.com/ HTTP/1.0\r\nReferer: http://db.pagekeep.invalid/x\r\n\r\n"},
      {"GET http://db.pagekeep.invalidx/ HTTP/1.0\r\n", RequestKind::kProxy,
       "GET http://db.pagekeep.invalidx/ HTTP/1.0\r\n"},
  };
  UrlAliases aliases;
  for (const auto& c : cases) {
    // Classification rewrites its argument, so each row works on its own copy and the literal
    // stays available for the failure message.
    string request = c.request;
    EXPECT_EQ(classify_request_url(request, aliases), c.kind) << c.request;
    EXPECT_EQ(request, c.rewritten);
  }
}

// Two aliases stand in one URL, "cm" as the host and "db" inside the query. Both are rewritten,
// the query text included, and the command alias decides the kind.
TEST(ClassifyRequestUrl, LaterAliasWins) {
  UrlAliases aliases{"db", "pg", "cm"};
  string request = "GET http://cm/x?u=http://db/y HTTP/1.0\r\n";
  EXPECT_EQ(classify_request_url(request, aliases), RequestKind::kCommand);
  EXPECT_EQ(request, "GET http://[wc]/x?u=http://[wx]/y HTTP/1.0\r\n");
}

// The expected fields follow the order of the segments in the URL, which puts adverb and position
// before view; DbUrl declares view first. Keep to this order when adding rows, because
// neighbouring fields have the same type and a swap would still compile.
struct DbCase {
  const char* request;
  optional<string> server, database, kind, id, adverb, position, view, context;
  const char* request_line;
};

// Only database and view are lowered: "Sub/Mail.STO" gives "sub\mail.sto" and "By Date" gives "by
// date", while the request line keeps its capitals. The blank in "By Date" also shows that the URL
// does not end at its first blank; just the protocol version is dropped. In the collapsed
// "{http:/host/page}" row the slash is restored in the context alone, and the request line keeps
// the single one.
TEST(ParseDbUrl, SegmentsTable) {
  const DbCase cases[] = {
      {"GET http://[wx]/Local:/Sub/Mail.STO:/D/1234/o/5/By Date/{http://[wx]/Local:/x:/} HTTP/1.0\r\n\r\n",
       "Local", "sub\\mail.sto", "D", "1234", "o", "5", "by date", "http://[wx]/Local:/x:/",
       "http://[wx]/Local:/Sub/Mail.STO:/D/1234/o/5/By Date/{http://[wx]/Local:/x:/}"},
      // Stops after the database: no kind.
      {"GET http://[wx]/Local:/names.sto:/ HTTP/1.0\r\n", "Local", "names.sto", nullopt, nullopt, nullopt,
       nullopt, nullopt, nullopt, "http://[wx]/Local:/names.sto:/"},
      // Two slashes in the database give two backslashes.
      {"GET http://[wx]/Local:/a//b.sto:/V/All HTTP/1.0\r\n", "Local", "a\\\\b.sto", "V", "All", nullopt,
       nullopt, nullopt, nullopt, "http://[wx]/Local:/a//b.sto:/V/All"},
      // Empty segments are empty texts, not none.
      {"GET http://[wx]/Local:/a.sto:/VP//x//v HTTP/1.0\r\n", "Local", "a.sto", "VP", "", "x", "", "v",
       nullopt, "http://[wx]/Local:/a.sto:/VP//x//v"},
      // A collapsed nested URL gets its second slash back.
      {"GET http://[wx]/S:/d.sto:/E/7/e/0/v/{http:/host/page} HTTP/1.0\r\n", "S", "d.sto", "E", "7", "e", "0",
       "v", "http://host/page", "http://[wx]/S:/d.sto:/E/7/e/0/v/{http:/host/page}"},
      // Escapes decode; the context runs to the last brace.
      {"POST http://[wx]/Local:/a%20b.sto:/C/Memo/s/0/f/{x{y}z} HTTP/1.0\r\n", "Local", "a b.sto", "C",
       "Memo", "s", "0", "f", "x{y}z", "http://[wx]/Local:/a b.sto:/C/Memo/s/0/f/{x{y}z}"},
      // No protocol version.
      {"GET http://[wx]/Local:/a.sto:/n/Main", "Local", "a.sto", "n", "Main", nullopt, nullopt, nullopt,
       nullopt, "http://[wx]/Local:/a.sto:/n/Main"},
  };
  for (const auto& c : cases) {
    auto url = parse_db_url(c.request);
    // The lines below dereference the record, so a refused request has to end the test here.
    ASSERT_TRUE(url) << c.request;
    // Optionals are compared whole, without unwrapping, so a segment that was not reached (none)
    // and one that is present but empty stay different results.
    EXPECT_EQ(url->server, c.server) << c.request;
    EXPECT_EQ(url->database, c.database) << c.request;
    EXPECT_EQ(url->kind, c.kind) << c.request;
    EXPECT_EQ(url->id, c.id) << c.request;
    EXPECT_EQ(url->adverb, c.adverb) << c.request;
    EXPECT_EQ(url->position, c.position) << c.request;
    EXPECT_EQ(url->view, c.view) << c.request;
    EXPECT_EQ(url->context, c.context) << c.request;
    EXPECT_EQ(url->request_line, c.request_line) << c.request;
  }
  // The table has no column for the method, so it is checked here with something other than GET.
  EXPECT_EQ(parse_db_url("POST http://[wx]/a:/b:/ HTTP/1.0")->method, "POST");
}

// Database URLs carry their path in lower case; the data folder keeps the
// case a database was created with, and the platform finds it either way.
using DbUrlToDatabase = cairn::DataDirTest;

TEST_F(DbUrlToDatabase, AMixedCaseDatabaseIsReachedThroughItsLowerCasedUrlPath) {
  ASSERT_EQ(KVInit(KV_VERSION, 0, 0, 0), KV_OK);
  ASSERT_EQ(
      KVDatabaseCreate("Local", "Replicas.Web\\wxwebrs.sto", "Repository", nullptr, nullptr, nullptr, 0, 0),
      KV_OK);
  auto url = parse_db_url("GET http://[wx]/Local:/Replicas.Web\\WxWebRS.sto:/ HTTP/1.0");
  ASSERT_TRUE(url);
  ASSERT_TRUE(url->database);
  EXPECT_EQ(*url->database, "replicas.web\\wxwebrs.sto");
  // Zero means no handle, so the close below runs only when the open has stored one.
  KVHANDLE db = 0;
  EXPECT_EQ(KVDatabaseOpen(url->server->c_str(), url->database->c_str(), 0, &db), KV_OK);
  if (db) KVDatabaseClose(db, 0);
  KVTerm(1);
}

// Counterpart of the collapsed URL in the table: a context that already has both slashes must not
// be given a third.
TEST(ParseDbUrl, ContextWithDoubleSlashStays) {
  auto url = parse_db_url("GET http://[wx]/L:/d:/D/1/o/0/v/{http://h/p} HTTP/1.0");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->context, "http://h/p");
}

// Escapes are decoded before the path is judged, so "%2e%2e" counts as "..". A file path may climb
// as long as it stays inside: "a/../b.sto" is "b.sto", but "a/../../b.sto" passes the top and is
// refused. A folder path that climbs too far, such as "sub/../../", yields the top folder instead
// of a refusal.
TEST(ParseDbUrl, RefusesWhatIsNoDatabaseUrl) {
  const char* refused[] = {
      "GET http:/x HTTP/1.0",                                       // fewer than three '/'
      "GET",                                                        // no blank
      "GET ttp://[wx]/a:/b:/",                                      // no URL on the line
      "GET http://[wx]/Local:/../secret.sto:/ HTTP/1.0",            // leaves the data folder
      "GET http://[wx]/Local:/a/%2e%2e/%2e%2e/b.sto:/ HTTP/1.0",    // the same, escaped
      "GET http://[wx]/Local:/%2fetc%2fx:/V HTTP/1.0",              // absolute
      "GET http://[wx]/Local:/a.sto:/A/1/o/0/..%5cx.txt HTTP/1.0",  // attachment in another folder
  };
  for (const char* r : refused) EXPECT_FALSE(parse_db_url(r)) << r;
  // Paths are normalised first; a folder path that leaves the data folder is its top.
  const struct {
    const char* line;
    // The expected path after normalising. A '\' at the end marks a folder, as in "sub\" from
    // "sub/deeper/../", and the empty text is the top of the data folder.
    const char* database;
  } normalised[] = {
      {"GET http://[wx]/Local:/sub/deeper/../ HTTP/1.0", "sub\\"},
      {"GET http://[wx]/Local:/a/%2e%2e/b.sto:/ HTTP/1.0", "b.sto"},
      {"GET http://[wx]/Local:/./sub//x.sto:/ HTTP/1.0", "sub\\x.sto"},
      {"GET http://[wx]/Local:/sub/../../ HTTP/1.0", ""},
      {"GET http://[wx]/Local:/a/..:/V HTTP/1.0", ""},
  };
  for (const auto& n : normalised) {
    const auto url = parse_db_url(n.line);
    ASSERT_TRUE(url) << n.line;
    // No row expects "?", so a missing database fails here instead of passing for the empty path
    // of the top folder.
    EXPECT_EQ(url->database.value_or("?"), n.database) << n.line;
  }
  // The beginning is a valid URL, so length alone causes the refusal: 22 bytes of prefix and 16384
  // of filler make 16406, above the limit.
  EXPECT_FALSE(parse_db_url("GET http://[wx]/a:/b:/" + string(kMaxRequestLineLength, 'x')));
  // No marker: segments stay none, the record still comes back.
  auto plain = parse_db_url("GET http://host/a/b HTTP/1.0");
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->server);
}

// Decoding is a single pass whose output is not read again, so "%2541" gives "%41" and not "A". A
// backslash before the '%' keeps the escape and stays in the text itself.
TEST(RequestLineDecode, EscapesTable) {
  struct Case {
    const char* in;
    string out;
  } cases[] = {
      {"%41", "A"}, {"a%41b", "aAb"}, {"\\%41", "\\%41"},       {"%4", "%4"},     {"%zz", "%zz"},
      {"%", "%"},   {"%00x", "%00x"}, {"%e9t%E9", "\xe9t\xe9"}, {"100%", "100%"}, {"%2541", "%41"},
  };
  for (const auto& c : cases) EXPECT_EQ(request_line_decode(c.in), c.out) << c.in;
}

TEST(ParseReplicaUrl, BracketsAndContext) {
  ReplicaContext context;
  // This path has a folder and the built-in default has none, so the results below tell whether a
  // database came from the context or from the default.
  context.current_db = {"Local", "Replicas.Web\\wxwebrs.sto"};

  // The first item after the marker is the server; the remaining ones are joined with '\' to form
  // the database path. Capitals are kept here, unlike in database URLs.
  auto a =
      parse_replica_url("GET http://[wr;Local;Replicas.Web;my.sto]www.host.com/a.html HTTP/1.0\r\n", context);
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->stored_link);
  EXPECT_EQ(a->method, "GET");
  EXPECT_EQ(a->server, "Local");
  EXPECT_EQ(a->database, "Replicas.Web\\my.sto");
  EXPECT_EQ(a->path, "www.host.com/a.html");
  EXPECT_EQ(a->url, "http://[wr;Local;Replicas.Web;my.sto]www.host.com/a.html");

  // A '/' inside an item becomes '\' as well.
  auto b = parse_replica_url("GET http://[wrs;Srv;x/y.sto]h/p HTTP/1.0", context);
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->stored_link);
  EXPECT_EQ(b->server, "Srv");
  EXPECT_EQ(b->database, "x\\y.sto");

  // Must stay ahead of the next parse: the two URLs so far named their own databases and left the
  // context alone, while the next one fills it.
  EXPECT_FALSE(context.repository_db);
  // The context item is recognised in any case. Using it copies the current database into the
  // still empty repository entry, and the URL then takes its server and path from there.
  auto c = parse_replica_url("GET http://[wr;$wctx_webreplicacontext]h/p HTTP/1.0", context);
  ASSERT_TRUE(c);
  ASSERT_TRUE(context.repository_db);
  EXPECT_EQ(c->server, "Local");
  EXPECT_EQ(c->database, "Replicas.Web\\wxwebrs.sto");

  // A bare marker takes the built-in defaults, even though the context has a repository by now.
  auto d = parse_replica_url("GET http://[wr]h/p HTTP/1.0", context);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->server, "Local");
  EXPECT_EQ(d->database, "wxwebrs.sto");

  EXPECT_FALSE(parse_replica_url("GET http://[wr;Local;x.sto/h/p HTTP/1.0", context));
  // The ".." is an item of its own here and becomes a segment once the items are joined.
  EXPECT_FALSE(parse_replica_url("GET http://[wr;Local;..;x.sto]h/p HTTP/1.0", context));
  EXPECT_FALSE(parse_replica_url("GET http://host/p HTTP/1.0", context));
}

// The scheme plays no part, a port stays with the host, and header lines after the request line
// survive the cut. Without "://" the line must come back unchanged.
TEST(UrlHost, CutsTheRequestLineToThePath) {
  struct Case {
    const char* in;
    optional<string> host;
    const char* out;
  } cases[] = {
      {"GET http://www.example.com/a/b.html HTTP/1.0\r\nHost: x\r\n\r\n", "www.example.com",
       "GET /a/b.html HTTP/1.0\r\nHost: x\r\n\r\n"},
      {"GET http://host:8080/ HTTP/1.0", "host:8080", "GET / HTTP/1.0"},
      {"GET http://host HTTP/1.0", "host", "GET / HTTP/1.0"},
      {"POST ftp://host/x HTTP/1.0", "host", "POST /x HTTP/1.0"},
      {"GET /relative HTTP/1.0", nullopt, "GET /relative HTTP/1.0"},
  };
  for (const auto& c : cases) {
    string line = c.in;
    EXPECT_EQ(url_host(line), c.host) << c.in;
    EXPECT_EQ(line, c.out);
  }
  EXPECT_EQ(absolute_url_host("http://h.com:81/x"), "h.com:81");
  // The host of the stored page follows the bracket, so the search starts after ']' and not after
  // "://".
  EXPECT_EQ(absolute_url_host("http://[wr;Local;x.sto]www.h.com/x"), "www.h.com");
  EXPECT_EQ(absolute_url_host("nothing"), nullopt);
}

// This check resolves nothing: "a/.." is refused although it would end at the top folder. Dots
// within a longer name, as in "a..b", are no ".." segment, and a drive prefix such as "c:" counts
// as absolute.
TEST(ConfinedPath, Table) {
  EXPECT_TRUE(is_confined_path("a\\b.sto"));
  EXPECT_TRUE(is_confined_path("a..b\\c"));
  EXPECT_TRUE(is_confined_path(".\\x"));
  EXPECT_FALSE(is_confined_path("..\\x"));
  EXPECT_FALSE(is_confined_path("a\\..\\..\\x"));
  EXPECT_FALSE(is_confined_path("a/.."));
  EXPECT_FALSE(is_confined_path("\\x"));
  EXPECT_FALSE(is_confined_path("c:x"));
}

}  // namespace
}  // namespace webtool
