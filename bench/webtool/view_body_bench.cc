// A view's body page of 30 and of 500 rows from views of 1,000 and 100,000
// documents, fetched from pagekeep over a socket (the request, the database
// service thread, the rows, the reply file). Beside it the stand-in's own
// SQLite query for the same rows: the titles of the page in view order.
// Each reports its p50 and p95 latency in microseconds.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/cairn/kvapi45.h"
#include "platform/net/socket.h"
#include "bench/webtool/receive_all.h"
#include "webtool/common/default_databases.h"
#include "webtool/common/tr_kvapi.h"
#include "webtool/pagekeep/listen_server.h"
#include "webtool/pagekeep/program_entry.h"
#include "webtool/pagekeep/reply.h"

namespace {

using namespace std::chrono_literals;

// The first call of Port() builds a temporary root, fills two databases and starts the server's
// threads inside this process. It also sets the shared g_data and g_state, so both benchmarks call
// it before using either. One then times whole HTTP fetches of a page from the middle of a view,
// while the other steps a prepared statement over the same offset and row count. Both keep one
// time per iteration and pass the list to Report(), which turns it into counters.
constexpr char kDesign[] = R"({"title": "Bench", "forms": [{"name": "Item", "fields": [{"name": "Title"}]}],
  "views": [{"name": "Flat", "columns": [{"title": "Title", "item": "Title", "sort": "ascending", "width": 40}]}]})";

std::string g_data;
// Shared with the running server threads: the benchmark changes the page length through it and
// reads the cookie value from it.
pagekeep::ServerState* g_state = nullptr;

// Creates the database from kDesign, then reopens it to add the documents. It needs an initialised
// library, and a failure to create or open the database or to create a document aborts the
// process, since timings over a partly filled view would mean nothing.
void MakeDatabase(const std::string& path, int documents) {
  const webtool::DefaultDatabase one[] = {{path.c_str(), "bench", kDesign, nullptr}};
  std::string error;
  if (webtool::create_default_databases(one, &error) != KV_OK) std::abort();
  KVHANDLE db = 0;
  if (tr_KVDatabaseOpen("Local", path.c_str(), 0, &db) != KV_OK) std::abort();
  const uint32_t form = KVFormLocateByName(db, "Item");
  for (int i = 0; i < documents; ++i) {
    KVHANDLE doc = 0;
    if (KVDocumentCreate(db, form, &doc) != KV_OK) std::abort();
    char title[32];
    // Zero padding makes text order equal number order: 0000999 sorts before 0001000, whereas
    // unpadded 1000 would sort before 999.
    std::snprintf(title, sizeof title, "Document %07d", i);
    tr_KVItemPut(doc, "Form", 0, 4, KV_TYPE_TEXT, "Item", 0);
    tr_KVItemPut(doc, "Title", 0, static_cast<uint32_t>(std::strlen(title)), KV_TYPE_TEXT, title, 0);
    KVDocumentClose(doc, KV_DOC_SAVE);
  }
  KVDatabaseClose(db, 0);
}

uint16_t Port() {
  static const uint16_t port = [] {
    char pattern[] = "/tmp/view_body_bench_XXXXXX";
    const std::string root = mkdtemp(pattern);
    g_data = root + "/data";
    std::filesystem::create_directories(root + "/work/wtemp");
    // The environment is set before KVInit and before any server thread exists. The SQLite
    // benchmark later opens the database files under this same directory.
    setenv("CAIRN_DATA_DIR", g_data.c_str(), 1);
    setenv("KRO_REGISTRY_DIR", (root + "/registry").c_str(), 1);
    setenv("KRO_MUTEX_DIR", (root + "/mutex").c_str(), 1);
    setenv("KRO_UI_HEADLESS", "1", 1);
    std::filesystem::current_path(root + "/work");
    std::filesystem::create_directories(pagekeep::program_folder() + "/htmdata");
    if (KVInit(KV_VERSION, 0, 0, 0) != KV_OK) std::abort();
    MakeDatabase("b1k.sto", 1000);
    MakeDatabase("b100k.sto", 100000);
    // Ends the library session that was used for filling, before the server is started.
    KVTerm(1);
    pagekeep::load_resource_library();
    pagekeep::install_server_threads();
    // Never freed, because the threads started below keep using it until the process ends.
    g_state = new pagekeep::ServerState();
    g_state->program_dir = root + "/work";
    g_state->guard_secret = "00112233445566778899aabbccddeeff";
    pagekeep::ThreadHandle* handle = pagekeep::thread_handle_open("bench", g_state);
    pagekeep::start_thread('f', 1, g_state, "");
    // The listener is opened before the last thread is started, and the port number is read from
    // the state only after that.
    pagekeep::open_listen_socket(handle);
    pagekeep::start_thread('a', 1, g_state, "");
    std::this_thread::sleep_for(500ms);
    return static_cast<uint16_t>(g_state->local_port);
  }();
  return port;
}

// The connection is opened here, so its cost is part of each timed fetch. A failed connect returns
// 0, which the caller's size check reports as an error; a stalled reply ends at the receive
// timeout with the bytes read so far.
size_t Fetch(uint16_t port, const std::string& request) {
  const kronet::Socket s = kronet::OpenStreamSocket();
  if (kronet::Connect(s, kronet::HostAddress::Loopback(), port, 5s) != 0) {
    kronet::CloseSocket(s);
    return 0;
  }
  kronet::SetReceiveTimeout(s, 30s);
  kronet::SendAll(s, request.data(), request.size());
  return webtool_bench::ReceiveAllAndClose(s);
}

// Sorts the caller's list in place and picks by index: with 200 samples p50 is element 100 and p95
// is element 190. An empty list adds no counters.
void Report(benchmark::State& state, std::vector<double>& micros) {
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p95_us"] = micros[std::min(micros.size() - 1, micros.size() * 95 / 100)];
}

// The names must match those filled in Port(); a count other than 1000 selects the large database.
const char* Database(int64_t documents) { return documents == 1000 ? "b1k.sto" : "b100k.sto"; }

// Args: documents, rows.
void BM_PagekeepViewBody(benchmark::State& state) {
  const uint16_t port = Port();
  // The page length is server-wide state and not part of the URL, so it must be set before the
  // first request. Runs with different row counts must not overlap.
  g_state->lines_in_view = static_cast<int32_t>(state.range(1));
  // The page in the middle of the view.
  const std::string start = std::to_string(state.range(0) / 2);
  // The start row is half the document count, 500 or 50000, the same offset the SQLite query uses.
  // The cookie carries the guard value that Port() stored in the state.
  const std::string request = std::string("GET http://db.pagekeep.invalid/Local:/") +
                              Database(state.range(0)) + ":/V/Flat/r/" + start +
                              "/ HTTP/1.0\r\nHost: db.pagekeep.invalid\r\nCookie: " + pagekeep::kGuardCookie +
                              "=" + g_state->guard_secret + "\r\n\r\n";
  // Being outside the timed loop, this keeps the one-time opening cost out of the samples.
  Fetch(port, request);  // opens the database and the view
  std::vector<double> micros;
  size_t bytes = 0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    bytes = Fetch(port, request);
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
    if (bytes < 200) state.SkipWithError("no page");
  }
  // Size of the last reply with its headers, which shows whether the row count took effect.
  state.counters["bytes"] = static_cast<double>(bytes);
  Report(state, micros);
}
BENCHMARK(BM_PagekeepViewBody)
    ->Args({1000, 30})
    ->Args({1000, 500})
    ->Args({100000, 30})
    ->Args({100000, 500})
    ->UseRealTime()
    ->MinTime(1.0);

// The same rows straight from the stand-in's SQLite file.
void BM_SqliteSameRows(benchmark::State& state) {
  // Called for its side effects: it creates the database files and sets g_data.
  Port();
  sqlite3* db = nullptr;
  if (sqlite3_open_v2((g_data + "/" + Database(state.range(0))).c_str(), &db, SQLITE_OPEN_READONLY,
                      nullptr) != SQLITE_OK) {
    state.SkipWithError("no database file");
    return;
  }
  sqlite3_stmt* query = nullptr;
  // Prepared once outside the loop, so parsing and planning are not timed. Ordering by value
  // mirrors the ascending Title column of the view.
  sqlite3_prepare_v2(db,
                     "SELECT i.value FROM items i JOIN notes n ON n.id = i.note "
                     "WHERE i.name = 'Title' AND n.deleted = 0 ORDER BY i.value LIMIT ?1 OFFSET ?2",
                     -1, &query, nullptr);
  std::vector<double> micros;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    sqlite3_bind_int64(query, 1, state.range(1));
    // For 100,000 documents the offset is 50,000, and SQLite has to step past those rows before it
    // returns the first one.
    sqlite3_bind_int64(query, 2, state.range(0) / 2);
    size_t rows = 0;
    while (sqlite3_step(query) == SQLITE_ROW) {
      // Reads the title and keeps the compiler from dropping the otherwise unused result.
      benchmark::DoNotOptimize(sqlite3_column_blob(query, 0));
      ++rows;
    }
    // A statement must be reset before it can be bound again, so this has to precede the next
    // iteration's binds.
    sqlite3_reset(query);
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
    if (rows == 0) state.SkipWithError("no rows");
  }
  sqlite3_finalize(query);
  sqlite3_close(db);
  Report(state, micros);
}
// The same four pairs as the page benchmark, so that the results can be compared case by case.
BENCHMARK(BM_SqliteSameRows)
    ->Args({1000, 30})
    ->Args({1000, 500})
    ->Args({100000, 30})
    ->Args({100000, 500})
    ->UseRealTime()
    ->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
