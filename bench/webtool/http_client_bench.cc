// Fetching one page from a server on 127.0.0.1: the job runner's client,
// libcurl with one handle reused for every fetch (the library a program
// would use instead), a bare socket fetch (the floor) and wget (what a user
// would run instead); and link extraction over a generated page.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <memory>
#include <random>
#include <string>

#include "platform/net/socket.h"
#include "webtool/common/links.h"
#include "webtool/pagerepl/http_client.h"
#include "webtool/pagerepl/test_http_server.h"

// Compares four ways of fetching a page of a given size from one shared in-process server, and
// separately times link extraction on a page held in memory. Each fetch benchmark encodes the
// wanted body size in the URL path, and the server answers with that many bytes, so every client
// gets the same content. The sizes are 16 KiB and 1 MiB. Throughput counts the body alone, leaving
// out the headers that also cross the connection.
extern char** environ;

namespace {

using pagerepl::testing::MakeReply;
using pagerepl::testing::TestHttpServer;

// One server for the whole run, serving a page of the size in its path.
TestHttpServer& Server() {
  // Built on the first call and kept until the process exits, so all the benchmarks talk to the
  // same port.
  static TestHttpServer server(
      [](const std::string& request) -> pagerepl::testing::TestReply {
        std::string path = pagerepl::testing::RequestPath(request);
        // Drops the leading slash and reads the rest as a number: "/16384" yields a body of 16384
        // letters. stoul throws when no number is there, so requests must name a size.
        size_t size = std::stoul(path.substr(1));
        return {MakeReply("HTTP/1.0 200 OK", {"Content-Type: text/html"}, std::string(size, 'p'))};
      },
      std::chrono::seconds(600));
  return server;
}

std::string PageUrl(size_t size) { return "http://" + Server().address() + "/" + std::to_string(size); }

void BM_HttpClientFetch(benchmark::State& state) {
  kronet::Startup(kronet::kVersion11, nullptr);
  const std::string url = PageUrl(static_cast<size_t>(state.range(0)));
  // The client and the request are built once, outside the loop, so the iterations time only the
  // fetches.
  pagerepl::HttpClient client(pagerepl::ClientSettings{}, nullptr, nullptr, nullptr);
  pagerepl::FetchRequest request;
  request.url = url;
  for (auto _ : state) {
    int status = 0;
    auto reply = client.Fetch(request, &status);
    // A reply with another status counts as a failure too, since its body would not have the size
    // reported as throughput.
    if (!reply || status != 200) state.SkipWithError("fetch failed");
    benchmark::DoNotOptimize(reply);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  kronet::Cleanup();
}
BENCHMARK(BM_HttpClientFetch)->Arg(16 << 10)->Arg(1 << 20)->UseRealTime();

// libcurl treats a return value different from the number of bytes it passed as an error and
// aborts the transfer, so the full product is returned. The target string arrives through the data
// pointer set beside the callback.
size_t AppendToString(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

void BM_CurlFetch(benchmark::State& state) {
  const std::string url = PageUrl(static_cast<size_t>(state.range(0)));
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* curl = curl_easy_init();
  std::string reply;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Keeps the protocol the same as in the bare socket request and the server's replies.
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendToString);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
  // Headers go into the same string as the body, so the reply holds the full response, as it does
  // in the bare socket fetch.
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, AppendToString);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply);
  for (auto _ : state) {
    // The callbacks append, so without this the string would grow by one response per iteration.
    reply.clear();
    if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("fetch failed");
    benchmark::DoNotOptimize(reply);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  curl_easy_cleanup(curl);
  curl_global_cleanup();
}
BENCHMARK(BM_CurlFetch)->Arg(16 << 10)->Arg(1 << 20)->UseRealTime();

void BM_DirectSocketFetch(benchmark::State& state) {
  kronet::Startup(kronet::kVersion11, nullptr);
  const std::string request = "GET /" + std::to_string(state.range(0)) + " HTTP/1.0\r\n\r\n";
  std::string reply;
  char buf[65536];
  for (auto _ : state) {
    // Every iteration opens its own connection, so connecting is part of the measured floor.
    kronet::UniqueSocket s(kronet::OpenStreamSocket());
    kronet::Connect(s.get(), kronet::HostAddress::Loopback(), Server().port());
    kronet::SendAll(s.get(), request.data(), request.size());
    reply.clear();
    // No length is parsed: the reply ends when Receive returns 0 or less, which relies on the
    // server closing the connection after its answer.
    long n;
    while ((n = kronet::Receive(s.get(), buf, sizeof buf)) > 0) reply.append(buf, static_cast<size_t>(n));
    benchmark::DoNotOptimize(reply);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  kronet::Cleanup();
}
BENCHMARK(BM_DirectSocketFetch)->Arg(16 << 10)->Arg(1 << 20)->UseRealTime();

void BM_WgetFetch(benchmark::State& state) {
  const std::string url = PageUrl(static_cast<size_t>(state.range(0)));
  // The arguments are kept in named strings because posix_spawn takes pointers to mutable
  // characters, and these must stay valid for every iteration.
  std::string program = "/usr/bin/wget";
  std::string quiet = "-q", out = "-O", sink = "/dev/null", no_proxy = "--no-proxy";
  char* argv[] = {program.data(), quiet.data(), no_proxy.data(),
                  out.data(),     sink.data(),  const_cast<char*>(url.c_str()),
                  nullptr};
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("wget not found");
      break;
    }
    int wstatus = 0;
    // Waiting for the child puts the whole life of the process, from start to exit, into each
    // iteration, and also reaps it.
    waitpid(pid, &wstatus, 0);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
// The work is done in a child process, which this thread's processor time would not show, hence
// wall time.
BENCHMARK(BM_WgetFetch)->Arg(16 << 10)->Arg(1 << 20)->UseRealTime();

// A page of about 1 MB with a link or an image every few hundred bytes.
const std::string& GeneratedPage() {
  static const std::string page = [] {
    // The fixed seed gives the same page in each run, so results can be compared.
    std::mt19937 rng(17);
    std::string p = "<html><body>\n";
    // The size is checked before each piece is added, so the page ends slightly above 1 MiB; the
    // benchmark therefore uses its real size.
    while (p.size() < (1 << 20)) {
      switch (rng() % 4) {
        case 0:
          p += "<a href=\"page" + std::to_string(rng() % 1000) + ".html\">a link</a>\n";
          break;
        case 1:
          p += "<img src=\"img/" + std::to_string(rng() % 1000) + ".gif\" alt=\"x\">\n";
          break;
        case 2:
          p += "<p>Some text with the letters b, s, h, l and x in it: blush, lash, box.</p>\n";
          break;
        default:
          // Puts an anchor inside a comment, so the extractor also has to deal with markup that is
          // not live.
          p += "<!-- a comment with <a href=\"hidden.html\"> --><table><tr><td>cell</td></tr></table>\n";
      }
    }
    return p + "</body></html>";
  }();
  return page;
}

void BM_ExtractLinks(benchmark::State& state) {
  // Fetching the page here keeps its generation out of the timed loop.
  const std::string& page = GeneratedPage();
  for (auto _ : state) benchmark::DoNotOptimize(webtool::extract_links(page, 200, false));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_ExtractLinks);

}  // namespace

BENCHMARK_MAIN();
