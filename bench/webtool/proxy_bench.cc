// Pages of a loopback origin through pagekeep's proxy, beside a direct fetch
// from the origin (the latency floor) and beside tinyproxy relaying the same
// origin. Latency: the median (p50) of single fetches of a 16 KB and a 1 MB
// HTML page. Throughput: requests per second of the 16 KB page at 1, 10 and
// 50 clients. Each fetch is one connection and one request.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/webtool/bench_servers.h"

namespace {

using namespace std::chrono_literals;

std::string Page(size_t size) {
  std::string body = "<html><head><title>Bench</title></head><body>\n";
  while (body.size() + 20 < size) body += "<p>Some text here.</p>\n";
  return body + "</body></html>\n";
}

// The origin: sixteen threads accept on one listener and answer /16k and
// /1m with their pages.
uint16_t OriginPort() {
  static const uint16_t port = [] {
    auto reply = [](size_t size) {
      const std::string page = Page(size);
      return "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(page.size()) +
             "\r\n\r\n" + page;
    };
    static const std::string small = reply(16 * 1024);
    static const std::string large = reply(1024 * 1024);
    return webtool_bench::ServeOrigin(128, 16, [](const std::string& request) -> const std::string& {
      return request.find("/1m") != std::string::npos ? large : small;
    });
  }();
  return port;
}

std::string g_root;

const std::string& Root() {
  if (g_root.empty()) {
    char pattern[] = "/tmp/pagekeep_proxy_bench_XXXXXX";
    g_root = mkdtemp(pattern);
  }
  return g_root;
}

// pagekeep in this process, with a page bar of 200 bytes.
uint16_t PagekeepPort() {
  static const uint16_t port = [] {
    const std::string root = Root();
    webtool_bench::WritePageBar(root);
    const uint16_t listening = webtool_bench::StartPagekeepHere(root);
    std::this_thread::sleep_for(500ms);
    return listening;
  }();
  return port;
}

pid_t g_tinyproxy = 0;

// Debian's tinyproxy on loopback; 0 when it is not installed.
uint16_t TinyproxyPort() {
  static const uint16_t port = []() -> uint16_t {
    const uint16_t free_port = webtool_bench::StartTinyproxy(Root() + "/tinyproxy.conf", 200, &g_tinyproxy);
    if (free_port == 0) return 0;
    std::atexit([] {
      kill(g_tinyproxy, SIGTERM);
      waitpid(g_tinyproxy, nullptr, 0);
    });
    return webtool_bench::Up(free_port) ? free_port : 0;
  }();
  return port;
}

// One fetch; through a proxy the request carries the absolute URL.
size_t Fetch(uint16_t port, const char* path, bool proxy) {
  const std::string url =
      proxy ? "http://127.0.0.1:" + std::to_string(OriginPort()) + path : std::string(path);
  return webtool_bench::FetchOnce(port, "GET " + url + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
}

enum Target { kDirect, kPagekeep, kTinyproxy };

uint16_t PortOf(Target target) {
  switch (target) {
    case kDirect:
      return OriginPort();
    case kPagekeep:
      return PagekeepPort();
    default:
      return TinyproxyPort();
  }
}

// The median time of single fetches, as the counter p50_us.
void Latency(benchmark::State& state, Target target, const char* path, size_t least) {
  OriginPort();
  const uint16_t port = PortOf(target);
  if (port == 0) return state.SkipWithError("tinyproxy is not installed");
  std::vector<double> times;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (Fetch(port, path, target != kDirect) < least) return state.SkipWithError("short reply");
    times.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
  state.counters["p50_us"] = times[times.size() / 2];
}

void BM_Latency16k_Direct(benchmark::State& s) { Latency(s, kDirect, "/16k", 16000); }
void BM_Latency16k_Pagekeep(benchmark::State& s) { Latency(s, kPagekeep, "/16k", 16000); }
void BM_Latency16k_Tinyproxy(benchmark::State& s) { Latency(s, kTinyproxy, "/16k", 16000); }
void BM_Latency1m_Direct(benchmark::State& s) { Latency(s, kDirect, "/1m", 1000000); }
void BM_Latency1m_Pagekeep(benchmark::State& s) { Latency(s, kPagekeep, "/1m", 1000000); }
void BM_Latency1m_Tinyproxy(benchmark::State& s) { Latency(s, kTinyproxy, "/1m", 1000000); }
BENCHMARK(BM_Latency16k_Direct)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_Latency16k_Pagekeep)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_Latency16k_Tinyproxy)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_Latency1m_Direct)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_Latency1m_Pagekeep)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_Latency1m_Tinyproxy)->UseRealTime()->MinTime(1.0);

void Throughput(benchmark::State& state, Target target) {
  OriginPort();
  const uint16_t port = PortOf(target);
  if (port == 0) return state.SkipWithError("tinyproxy is not installed");
  for (auto _ : state) {
    if (Fetch(port, "/16k", true) < 16000) return state.SkipWithError("short reply");
  }
  state.SetItemsProcessed(state.iterations());
}
void BM_Requests_Pagekeep(benchmark::State& s) { Throughput(s, kPagekeep); }
void BM_Requests_Tinyproxy(benchmark::State& s) { Throughput(s, kTinyproxy); }
BENCHMARK(BM_Requests_Pagekeep)->Threads(1)->Threads(10)->Threads(50)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Requests_Tinyproxy)->Threads(1)->Threads(10)->Threads(50)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
