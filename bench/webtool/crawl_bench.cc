// Crawling a generated site on 127.0.0.1 to depth 5: the web job into its
// repository beside `wget --mirror` and `httrack` into folders, with the same
// bounds (the site itself) and depth. Reported per run: pages fetched, pages
// per second, and the bytes kept on disk against the bytes the site served.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/cairn/cairn_env.h"
#include "platform/cairn/kvapi45.h"
#include "webtool/common/default_databases.h"
#include "webtool/common/tr_kvapi.h"
#include "webtool/pagerepl/kv_datetime_api.h"
#include "webtool/pagerepl/test_http_server.h"
#include "webtool/pagerepl/web_job.h"

// Times three crawlers over the same generated tree of pages, each against a newly started
// in-process HTTP server and an empty folder. The web job runs inside this process on a schedule
// document built here, while wget and httrack run as child processes through one shared routine.
// The server counts requests and reply bytes as it answers, and after each crawl those counts are
// combined with the size of the files left on disk. Setting up, measuring the folders and deleting
// them happen while the benchmark's timer is paused.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using pagerepl::testing::MakeReply;
using pagerepl::testing::TestHttpServer;

// A tree: page 0 is "/", page i links to pages i*kBranch+1 … i*kBranch+kBranch.
// Depths 0 to 5 hold 1 + 6 + 36 + 216 + 1296 + 7776 = 9331 pages.
constexpr int kBranch = 6;
constexpr int kDepth = 5;
// This must equal the sum over all levels for kBranch and kDepth, since it decides both which
// links are written and which ids are answered; recompute it when either one changes.
constexpr int kPages = 9331;

std::string PageBody(int id) {
  std::string body = "<html><head><title>Page " + std::to_string(id) + "</title></head><body>\n";
  body += "<p>" + std::string(600, 'x') + "</p>\n";
  for (int k = 1; k <= kBranch; ++k) {
    const long child = static_cast<long>(id) * kBranch + k;
    // Cuts the tree off at its last level. Page 1554 links to 9325 through 9330, the last valid
    // id, while page 1555 would start at 9331 and so gets no links.
    if (child >= kPages) break;
    body += "<a href=\"p" + std::to_string(child) + ".html\">child " + std::to_string(child) + "</a>\n";
  }
  return body + "</body></html>\n";
}

// The handler captures this object and updates the counters, so they are declared before the
// server: they exist before it starts and are destroyed after it. They are atomic because requests
// are answered while the benchmark thread is busy elsewhere.
struct Site {
  std::atomic<long> requests{0};
  std::atomic<long> bytes{0};
  TestHttpServer server{[this](const std::string& request) -> pagerepl::testing::TestReply {
                          const std::string path = pagerepl::testing::RequestPath(request);
                          // The id stays -1 for a path that is neither the start page nor begins
                          // with /p, and that leads to the 404 reply. For "/p12.html", atoi starts
                          // after the "/p" and stops at the dot, giving 12.
                          int id = -1;
                          if (path == "/" || path == "/index.html")
                            id = 0;
                          else if (path.rfind("/p", 0) == 0)
                            id = std::atoi(path.c_str() + 2);
                          // Counts every request, including repeats and those answered with 404,
                          // so a crawler that fetches a page twice shows more than 9331.
                          ++requests;
                          std::string reply =
                              id >= 0 && id < kPages
                                  ? MakeReply("HTTP/1.0 200 OK", {"Content-type: text/html"}, PageBody(id))
                                  : MakeReply("HTTP/1.0 404 Not Found", {"Content-type: text/html"}, "no");
                          // The whole reply is counted, status line and headers included, not just
                          // the page body.
                          bytes += static_cast<long>(reply.size());
                          return {reply};
                        },
                        std::chrono::seconds(1800)};
  std::string Url() const { return "http://" + server.address() + "/"; }
};

uint64_t FolderBytes(const fs::path& folder) {
  uint64_t total = 0;
  std::error_code error;
  // With the error code passed in, a folder that does not exist gives an empty iteration and a
  // total of 0 instead of an exception.
  for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
    if (entry.is_regular_file(error)) total += entry.file_size(error);
  }
  return total;
}

fs::path FreshFolder(const char* name) {
  const fs::path folder = fs::temp_directory_path() / (std::string("crawl_bench_") + name);
  // Files left by an interrupted run would otherwise be counted as kept bytes.
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// Must be called after the crawl has ended and before its folder is deleted. Counters are
// assigned, not added up, so they describe the latest iteration. For example, 9331 requests in 10
// seconds report 933.1 pages per second, and a kept_per_served below 1 means the store takes less
// room than the traffic did.
void Report(benchmark::State& state, Site& site, uint64_t kept_bytes, double seconds) {
  state.counters["pages"] = static_cast<double>(site.requests.load());
  state.counters["pages_per_s"] = site.requests.load() / seconds;
  state.counters["served_MB"] = site.bytes.load() / 1e6;
  state.counters["kept_MB"] = kept_bytes / 1e6;
  state.counters["kept_per_served"] =
      static_cast<double>(kept_bytes) / static_cast<double>(site.bytes.load());
}

void BM_WebJobCrawl(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path data = FreshFolder("pagerepl");
    // The data folder has to be in the environment before KVInit and before the default databases
    // are created, so that this run works on its own empty folder.
    setenv(CAIRN_ENV_DATA_DIR, data.c_str(), 1);
    fs::create_directories(data / "work" / "htmdata");
    const fs::path old = fs::current_path();
    fs::current_path(data / "work");
    KVInit(KV_VERSION, 0, 0, 0);
    std::string error;
    webtool::create_default_databases(webtool::default_databases(), &error);
    KVHANDLE config = 0;
    tr_KVDatabaseOpen("Local", webtool::kConfigDatabase, 0, &config);
    KVHANDLE doc = 0;
    // The schedule is built in the configuration database but not saved; the job receives the open
    // handle directly.
    KVDocumentCreate(config, tr_KVFormLocateByName(config, "Schedule"), &doc);
    Site site;
    // The site's own address is both the start and the bound, which matches the limits given to
    // the other two crawlers. CutOffLevels is the text "5".
    const std::pair<const char*, std::string> items[] = {
        {"StartingURL", site.Url()},  {"CutOffLevels", std::to_string(kDepth)},
        {"DiggingMode", "D"},         {"Fidelity", "H"},
        {"BoundingURLs", site.Url()}, {"QuietMode", "Y"}};
    for (const auto& [name, value] : items) {
      tr_KVItemPut(doc, name, 0, static_cast<uint32_t>(value.size()), KV_TYPE_TEXT, value.c_str(), 0);
    }
    // The settings keep pointers to these two objects, so they are declared before the job and
    // outlive it.
    std::atomic<uint32_t> run_state{pagerepl::kRun};
    pagerepl::ApiKvDatetime datetime;
    pagerepl::WebJobSettings settings;
    settings.run_state = &run_state;
    settings.datetime = &datetime;
    settings.verbose = false;
    KVDatetimeGetCurrent(&settings.job_start);
    pagerepl::WebJob job(settings);
    // A separate clock is kept because the counters need the elapsed seconds inside the loop. It
    // covers SetUp and Run, and is read before the databases are closed.
    const auto start = std::chrono::steady_clock::now();
    state.ResumeTiming();
    int exit_code = 0;
    if (job.SetUp(doc, &exit_code)) job.Run();
    state.PauseTiming();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    KVDatabaseClose(config, 0);
    KVTerm(1);
    // The working directory lies inside the data folder, so it is restored before that folder is
    // removed.
    fs::current_path(old);
    Report(state, site, FolderBytes(data / "Replicas.Web"), seconds);
    fs::remove_all(data);
    state.ResumeTiming();
  }
}
// Wall time is what counts here, as the crawl also waits on the server; one iteration is a full
// crawl.
BENCHMARK(BM_WebJobCrawl)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Runs a peer, stopping it after `limit`; false when it had to be stopped.
bool Spawn(std::vector<std::string> args, std::chrono::seconds limit = std::chrono::seconds(120)) {
  // The pointers refer to the strings in args, which is taken by value so that they are writable
  // and live until the child has been started. The null entry ends the list.
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  // WNOHANG makes waitpid return 0 while the child still runs. The exit status is not examined, so
  // true means only that the program ended by itself.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // Collects the killed child so that it does not remain as a zombie.
      waitpid(pid, &status, 0);
      return false;
    }
    // The polling step can add about 10 ms to the measured time, little beside a crawl of
    // thousands of pages.
    usleep(10'000);
  }
  return true;
}

void RunPeer(benchmark::State& state, const char* name,
             const std::vector<std::string>& (*command)(const Site&, const fs::path&)) {
  for (auto _ : state) {
    state.PauseTiming();
    Site site;
    const fs::path folder = FreshFolder(name);
    // Copies the list out of the static vector that the command function returns by reference. Its
    // first element is the program's full path, used for the check below and for the spawn, which
    // does no PATH search.
    const std::vector<std::string> args = command(site, folder);
    if (!fs::exists(args[0])) {
      state.SkipWithError((args[0] + " is not installed").c_str());
      state.ResumeTiming();
      continue;
    }
    const auto start = std::chrono::steady_clock::now();
    state.ResumeTiming();
    const bool ended = Spawn(args);
    state.PauseTiming();
    state.counters["stopped_at_limit"] = ended ? 0 : 1;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Report(state, site, FolderBytes(folder), seconds);
    fs::remove_all(folder);
    state.ResumeTiming();
  }
}

void BM_WgetMirror(benchmark::State& state) {
  RunPeer(state, "wget", [](const Site& site, const fs::path& folder) -> const std::vector<std::string>& {
    // Static so that the returned reference stays valid after the lambda returns; it is filled
    // anew on each call.
    static std::vector<std::string> args;
    // The level follows --mirror on purpose: --mirror alone sets unlimited depth, and the later
    // option overrides it.
    args = {"/usr/bin/wget", "--mirror",    "--level=" + std::to_string(kDepth),
            "--no-proxy",    "--quiet",     "-e",
            "robots=off",    "--no-parent", "--directory-prefix=" + folder.string(),
            site.Url()};
    return args;
  });
}
BENCHMARK(BM_WgetMirror)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_HttrackMirror(benchmark::State& state) {
  RunPeer(state, "httrack", [](const Site& site, const fs::path& folder) -> const std::vector<std::string>& {
    static std::vector<std::string> args;
    // httrack counts the starting page as depth 1.
    args = {"/usr/bin/httrack",
            site.Url(),
            "-O",
            folder.string(),
            "-r" + std::to_string(kDepth + 1),
            "-s0",
            "-q",
            "-%v0",
            "+" + site.Url() + "*"};
    return args;
  });
}
BENCHMARK(BM_HttrackMirror)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
