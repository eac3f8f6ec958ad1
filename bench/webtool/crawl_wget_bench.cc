// The job runner program crawling a loopback site beside `wget --mirror`:
// 1,885 pages in a tree (every page links to 12 others), 3 levels of links
// below the starting page. Ours is `pagerepl <schedule>`, started as the
// server starts it, on a fresh data folder whose configuration holds the
// schedule; wget mirrors the same site into a fresh folder. Rounds
// alternate between the two; per side the medians of the rounds' wall time
// and processor time (user + system of the program), then the ratios ours /
// wget. Each round checks that both fetched every page once.
//
// Usage: webtool_crawl_wget_bench [rounds] (default 3).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/cairn/kvapi45.h"
#include "platform/net/socket.h"
#include "webtool/common/default_databases.h"
#include "webtool/common/tr_kvapi.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A tree: page 0 is "/", page i links to pages 12i+1 … 12i+12. Depths 0 to 3
// hold 1 + 12 + 144 + 1728 = 1885 pages.
constexpr int kBranch = 12;
constexpr int kLevels = 3;
constexpr int kPages = 1885;

std::string PageBody(int id) {
  std::string body = "<html><head><title>Page " + std::to_string(id) + "</title></head><body>\n<h1>Page " +
                     std::to_string(id) + "</h1>\n<p>";
  for (int i = 0; i < 12; ++i) body += "Some words of the page's text, as a site would have them. ";
  body += "</p>\n<ul>\n";
  for (int k = 1; k <= kBranch; ++k) {
    const long child = static_cast<long>(id) * kBranch + k;
    if (child >= kPages) break;
    body +=
        "<li><a href=\"p" + std::to_string(child) + ".html\">Page " + std::to_string(child) + "</a></li>\n";
  }
  return body + "</ul>\n</body></html>\n";
}

// The site: a few threads accept on one listener with a deep queue and answer
// each connection's one request with HTTP/1.0, as a small static server does.
class Site {
 public:
  Site() {
    kronet::Startup(kronet::kVersion11, nullptr);
    listener_ = kronet::OpenStreamSocket();
    kronet::SetReuseAddress(listener_, true);
    kronet::BindLoopback(listener_, 0);
    kronet::Listen(listener_, 4096);
    port_ = kronet::LocalPort(listener_);
    for (int id = 0; id < kPages; ++id) {
      const std::string body = PageBody(id);
      replies_.push_back("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\n\r\n" + body);
    }
    for (int i = 0; i < 4; ++i) threads_.emplace_back([this] { Serve(); });
  }
  ~Site() {
    stop_ = true;
    for (size_t i = 0; i < threads_.size(); ++i) {
      // Wakes an accept with a connection that is closed at once.
      const kronet::Socket s = kronet::OpenStreamSocket();
      kronet::Connect(s, kronet::HostAddress::Loopback(), port_, std::chrono::seconds(1));
      kronet::CloseSocket(s);
    }
    for (auto& t : threads_) t.join();
    kronet::CloseSocket(listener_);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  long TakeRequests() { return requests_.exchange(0); }
  long TakeMissing() { return missing_.exchange(0); }

 private:
  void Serve() {
    char block[8192];
    while (!stop_) {
      const kronet::Socket s = kronet::Accept(listener_);
      if (s == kronet::kInvalidSocket) continue;
      kronet::SetReceiveTimeout(s, std::chrono::seconds(5));
      std::string request;
      while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        const long got = kronet::Receive(s, block, sizeof block);
        if (got <= 0) break;
        request.append(block, static_cast<size_t>(got));
      }
      if (stop_) {
        kronet::CloseSocket(s);
        break;
      }
      const size_t blank = request.find(' ');
      std::string path = blank == std::string::npos ? "" : request.substr(blank + 1);
      path = path.substr(0, path.find(' '));
      if (path.rfind("http://", 0) == 0)
        path = path.substr(path.find('/', 7) == std::string::npos ? path.size() : path.find('/', 7));
      int id = -1;
      if (path == "/")
        id = 0;
      else if (path.rfind("/p", 0) == 0)
        id = std::atoi(path.c_str() + 2);
      if (id >= 0 && id < kPages) {
        ++requests_;
        kronet::SendAll(s, replies_[static_cast<size_t>(id)].data(),
                        replies_[static_cast<size_t>(id)].size());
      } else {
        ++missing_;
        static const std::string none =
            "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: 2\r\n\r\nno";
        kronet::SendAll(s, none.data(), none.size());
      }
      kronet::Shutdown(s, kronet::ShutdownHow::kBoth);
      kronet::CloseSocket(s);
    }
  }

  kronet::Socket listener_ = kronet::kInvalidSocket;
  uint16_t port_ = 0;
  std::vector<std::string> replies_;
  std::vector<std::thread> threads_;
  std::atomic<bool> stop_{false};
  std::atomic<long> requests_{0};
  std::atomic<long> missing_{0};
};

struct Run {
  double wall = 0;  // seconds
  double cpu = 0;   // seconds, user + system of the program and its children
  bool ok = false;
};

// Runs a program to its end (at most two minutes) in `folder`.
Run Spawn(std::vector<std::string> args, const fs::path& folder) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  // What the programs print is not part of the race.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  Run run;
  pid_t pid = 0;
  const auto start = Clock::now();
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  int status = 0;
  struct rusage usage {};
  const auto deadline = start + std::chrono::minutes(2);
  for (;;) {
    const pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &usage);
      return run;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  run.wall = std::chrono::duration<double>(Clock::now() - start).count();
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  run.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

fs::path FreshFolder(const fs::path& root, const char* name) {
  const fs::path folder = root / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// A data folder holding the tool's databases and one schedule of the site,
// as a user makes it: start page, levels, the site as its bound, quiet.
// Returns the schedule's note id, 0 on failure.
uint32_t PrepareSchedule(const fs::path& root, const std::string& url) {
  setenv("CAIRN_DATA_DIR", (root / "data").c_str(), 1);
  setenv("KRO_REGISTRY_DIR", (root / "registry").c_str(), 1);
  setenv("KRO_MUTEX_DIR", (root / "mutex").c_str(), 1);
  setenv("PAGEKEEP_WORK_DIR", (root / "work").c_str(), 1);
  setenv("KRO_UI_HEADLESS", "1", 1);
  fs::create_directories(root / "work" / "htmdata");
  if (KVInit(KV_VERSION, 0, 0, 0) != KV_OK) return 0;
  std::string error;
  uint32_t note = 0;
  if (webtool::create_default_databases(webtool::default_databases(), &error) == KV_OK) {
    KVHANDLE config = 0;
    if (tr_KVDatabaseOpen("Local", webtool::kConfigDatabase, 0, &config) == KV_OK) {
      KVHANDLE doc = 0;
      if (KVDocumentCreate(config, tr_KVFormLocateByName(config, "Schedule"), &doc) == KV_OK) {
        const std::pair<const char*, std::string> items[] = {
            {"Title", "Loopback site"}, {"StartingURL", url}, {"CutOffLevels", std::to_string(kLevels)},
            {"BoundingURLs", url},      {"QuietMode", "Y"},   {"Fidelity", "H"}};
        for (const auto& [name, value] : items) {
          tr_KVItemPut(doc, name, 0, static_cast<uint32_t>(value.size()), KV_TYPE_TEXT, value.c_str(), 0);
        }
        KVDocumentSave(doc, KV_DOC_SAVE);
        KVDocumentGetProperty(doc, KV_DOCPROP_NOTE_ID, &note);
        KVDocumentClose(doc, 0);
      }
      KVDatabaseClose(config, 0);
    }
  } else {
    std::fprintf(stderr, "cannot create the databases: %s\n", error.c_str());
  }
  KVTerm(1);
  return note;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::string program = std::string(KRO_BIN_DIR) + "/pagerepl";
  if (!fs::exists(program)) {
    std::fprintf(stderr, "%s is not built\n", program.c_str());
    return 1;
  }
  const bool have_wget = fs::exists("/usr/bin/wget");
  Site site;
  const fs::path root = fs::temp_directory_path() / ("crawl_wget_bench_" + std::to_string(getpid()));
  std::vector<double> ours_wall, ours_cpu, wget_wall, wget_cpu;
  int failures = 0;
  for (int round = 0; round < rounds; ++round) {
    for (int side = 0; side < 2; ++side) {
      // Odd rounds start with wget, so neither side always runs first.
      const bool ours = (side == 0) == (round % 2 == 0);
      if (!ours && !have_wget) continue;
      fs::remove_all(root);
      fs::create_directories(root);
      site.TakeRequests();
      site.TakeMissing();
      Run run;
      if (ours) {
        const uint32_t note = PrepareSchedule(root, site.Url());
        if (note == 0) {
          std::fprintf(stderr, "no schedule\n");
          return 1;
        }
        run = Spawn({program, std::to_string(note)}, root / "work");
      } else {
        const fs::path folder = FreshFolder(root, "wget");
        run =
            Spawn({"/usr/bin/wget", "--mirror", "--level=" + std::to_string(kLevels), "--no-proxy", "--quiet",
                   "-e", "robots=off", "--no-parent", "--directory-prefix=" + folder.string(), site.Url()},
                  folder);
      }
      const long requests = site.TakeRequests();
      const long missing = site.TakeMissing();
      const char* name = ours ? "pagerepl" : "wget";
      std::printf("round %d %-8s wall %.3f s  cpu %.3f s  pages %ld%s\n", round + 1, name, run.wall, run.cpu,
                  requests, missing != 0 ? "  (asked for pages the site has not)" : "");
      if (!run.ok || requests != kPages) {
        ++failures;
        std::printf("  %s did not fetch the %d pages once each\n", name, kPages);
      }
      (ours ? ours_wall : wget_wall).push_back(run.wall);
      (ours ? ours_cpu : wget_cpu).push_back(run.cpu);
    }
  }
  fs::remove_all(root);
  std::printf("median of %d rounds: pagerepl wall %.3f s cpu %.3f s", rounds, Median(ours_wall),
              Median(ours_cpu));
  if (have_wget) {
    std::printf("; wget wall %.3f s cpu %.3f s\n", Median(wget_wall), Median(wget_cpu));
    std::printf("ratio pagerepl/wget: wall %.2f  cpu %.2f\n", Median(ours_wall) / Median(wget_wall),
                Median(ours_cpu) / Median(wget_cpu));
  } else {
    std::printf("\nwget is not installed: no ratio\n");
  }
  return failures == 0 ? 0 : 1;
}
