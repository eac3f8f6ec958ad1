// pagekeep's proxy under load beside tinyproxy: a 16 KB HTML page of a
// loopback origin fetched through each proxy by 64 and by 256 clients at
// once, each fetch one connection and one request. Per round: the median
// (p50), the 99th percentile and the slowest fetch, failed fetches, and the
// listen-queue overflows the kernel counted during the round (TcpExt
// ListenOverflows, for the whole machine). Rounds alternate between the two
// proxies; the figures are the medians of the rounds, printed with the
// ratios ours / tinyproxy.
//
// Usage: webtool_proxy_load_bench [rounds] (default 3).
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/webtool/bench_servers.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string Page(size_t size) {
  std::string body = "<html><head><title>Bench</title></head><body>\n";
  while (body.size() + 20 < size) body += "<p>Some text here.</p>\n";
  return body + "</body></html>\n";
}

// The origin: 64 threads accept on one listener with a deep queue, so the
// origin is never what overflows.
uint16_t OriginPort() {
  static const uint16_t port = [] {
    static const std::string page = Page(16 * 1024);
    static const std::string reply =
        "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(page.size()) +
        "\r\n\r\n" + page;
    return webtool_bench::ServeOrigin(4096, 64,
                                      [](const std::string&) -> const std::string& { return reply; });
  }();
  return port;
}

std::string Root() {
  static const std::string root = [] {
    char pattern[] = "/tmp/pagekeep_proxy_load_XXXXXX";
    return std::string(mkdtemp(pattern));
  }();
  return root;
}

// pagekeep in this process, with a page bar of 200 bytes.
uint16_t PagekeepPort() {
  const std::string root = Root();
  webtool_bench::WritePageBar(root);
  return webtool_bench::StartPagekeepHere(root);
}

pid_t g_tinyproxy = 0;

// Debian's tinyproxy on loopback; 0 when it is not installed.
uint16_t TinyproxyPort() {
  return webtool_bench::StartTinyproxy(Root() + "/tinyproxy.conf", 1024, &g_tinyproxy);
}

// One fetch of the 16 KB page through the proxy at `port`; the bytes read.
size_t Fetch(uint16_t port) {
  const std::string request =
      "GET http://127.0.0.1:" + std::to_string(OriginPort()) + "/16k HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  return webtool_bench::FetchOnce(port, request);
}

// TcpExt ListenOverflows of /proc/net/netstat (the whole machine).
long long ListenOverflows() {
  std::ifstream in("/proc/net/netstat");
  std::string names, values;
  while (std::getline(in, names) && std::getline(in, values)) {
    if (names.rfind("TcpExt:", 0) != 0) continue;
    std::istringstream n(names), v(values);
    std::string name, value;
    while (n >> name && v >> value) {
      if (name == "ListenOverflows") return std::stoll(value);
    }
  }
  return -1;
}

struct Round {
  double p50_ms = 0, p99_ms = 0, max_ms = 0;
  long long failed = 0, overflows = 0;
};

// `clients` threads each fetch `per_client` times; at most 60 s in all.
Round RunRound(uint16_t port, int clients, int per_client) {
  std::vector<std::vector<double>> times(static_cast<size_t>(clients));
  std::vector<long long> failed(static_cast<size_t>(clients), 0);
  const long long overflows_before = ListenOverflows();
  const auto give_up = Clock::now() + 60s;
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      for (int i = 0; i < per_client && Clock::now() < give_up; ++i) {
        const auto start = Clock::now();
        const size_t got = Fetch(port);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (got < 16000) ++failed[static_cast<size_t>(c)];
        times[static_cast<size_t>(c)].push_back(ms);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  Round round;
  round.overflows = ListenOverflows() - overflows_before;
  std::vector<double> all;
  for (const auto& t : times) all.insert(all.end(), t.begin(), t.end());
  for (long long f : failed) round.failed += f;
  if (all.empty()) return round;
  std::sort(all.begin(), all.end());
  round.p50_ms = all[all.size() / 2];
  round.p99_ms = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  round.max_ms = all.back();
  return round;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  signal(SIGPIPE, SIG_IGN);
  OriginPort();
  const uint16_t ours = PagekeepPort();
  const uint16_t peer = TinyproxyPort();
  if (peer == 0) {
    std::fprintf(stderr, "tinyproxy is not installed (/usr/bin/tinyproxy)\n");
    return 1;
  }
  if (!webtool_bench::Up(ours) || !webtool_bench::Up(peer)) {
    std::fprintf(stderr, "a proxy did not come up\n");
    kill(g_tinyproxy, SIGTERM);
    std::_Exit(1);
  }
  // Warm both up.
  RunRound(ours, 8, 10);
  RunRound(peer, 8, 10);
  std::printf("16 KB page through the proxy; %d alternating rounds; medians of the rounds\n", rounds);
  std::printf("%-9s %7s %-10s %9s %9s %9s %7s %9s\n", "clients", "fetches", "proxy", "p50 ms", "p99 ms",
              "max ms", "failed", "overflow");
  for (const int clients : {64, 256}) {
    const int per_client = clients == 64 ? 40 : 12;
    std::vector<Round> mine, theirs;
    for (int r = 0; r < rounds; ++r) {
      mine.push_back(RunRound(ours, clients, per_client));
      theirs.push_back(RunRound(peer, clients, per_client));
    }
    struct Summary {
      double p50, p99, max;
      long long failed, overflows;
    };
    auto summarise = [](const std::vector<Round>& all) {
      std::vector<double> p50, p99, max;
      Summary s{0, 0, 0, 0, 0};
      for (const Round& r : all) {
        p50.push_back(r.p50_ms);
        p99.push_back(r.p99_ms);
        max.push_back(r.max_ms);
        s.failed += r.failed;
        s.overflows += r.overflows;
      }
      s.p50 = Median(p50);
      s.p99 = Median(p99);
      s.max = Median(max);
      return s;
    };
    const Summary a = summarise(mine), b = summarise(theirs);
    for (int r = 0; r < rounds; ++r) {
      std::printf("%-9d %7d %-10s %9.2f %9.2f %9.2f %7lld %9lld   (round %d)\n", clients,
                  clients * per_client, "pagekeep", mine[r].p50_ms, mine[r].p99_ms, mine[r].max_ms,
                  mine[r].failed, mine[r].overflows, r + 1);
      std::printf("%-9d %7d %-10s %9.2f %9.2f %9.2f %7lld %9lld   (round %d)\n", clients,
                  clients * per_client, "tinyproxy", theirs[r].p50_ms, theirs[r].p99_ms, theirs[r].max_ms,
                  theirs[r].failed, theirs[r].overflows, r + 1);
    }
    std::printf("%-9d median     pagekeep  %9.2f %9.2f %9.2f %7lld %9lld\n", clients, a.p50, a.p99, a.max,
                a.failed, a.overflows);
    std::printf("%-9d median     tinyproxy %9.2f %9.2f %9.2f %7lld %9lld\n", clients, b.p50, b.p99, b.max,
                b.failed, b.overflows);
    std::printf("%-9d ratio ours/tinyproxy: p50 %.2f  p99 %.2f  max %.2f\n", clients, a.p50 / b.p50,
                a.p99 / b.p99, a.max / b.max);
  }
  std::fflush(stdout);
  kill(g_tinyproxy, SIGTERM);
  waitpid(g_tinyproxy, nullptr, 0);
  // Parked server threads are still running: leave without tearing down.
  std::_Exit(0);
}
