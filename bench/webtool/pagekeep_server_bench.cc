// A small database page from pagekeep at 1, 10 and 50 concurrent clients:
// accept, read, classify, dispatch, the database service thread and the
// reply file. Beside it a bare accept-and-send loop sends the same reply
// (the floor). Each iteration is one connection and one request.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "bench/webtool/bench_servers.h"
#include "platform/net/socket.h"
#include "webtool/pagekeep/db_router.h"
#include "webtool/pagekeep/listen_server.h"
#include "webtool/pagekeep/program_entry.h"
#include "webtool/pagekeep/reply.h"

namespace {

using namespace std::chrono_literals;

const std::string& PageBody() {
  static const std::string body = [] {
    std::string text = "<html><body><h2>Servers</h2><ul>\n";
    for (int i = 0; i < 20; ++i)
      text += "<li><a href=\"http://[wx]/Server" + std::to_string(i) + ":/\">Server</a>\n";
    return text + "</ul></body></html>\n";
  }();
  return body;
}

// The server of the run: started once, left running until the process ends.
uint16_t PagekeepPort() {
  static const uint16_t port = [] {
    char pattern[] = "/tmp/pagekeep_bench_XXXXXX";
    const uint16_t listening = webtool_bench::StartPagekeepHere(mkdtemp(pattern), [] {
      pagekeep::db_page_builders().servers_page = [](const char* reply, const webtool::DbUrl&,
                                                     pagekeep::ThreadHandle* handle) -> intptr_t {
        pagekeep::write_reply(reply, handle->state, pagekeep::kReplyOk, true, PageBody());
        return 0;
      };
    });
    std::this_thread::sleep_for(500ms);
    return listening;
  }();
  return port;
}

// The floor: one thread accepts, reads the request once and sends the same
// reply the page builder writes.
uint16_t BarePort() {
  static const uint16_t port = [] {
    kronet::Startup(kronet::kVersion11, nullptr);
    const kronet::Socket listener = kronet::OpenStreamSocket();
    kronet::SetReuseAddress(listener, true);
    kronet::BindLoopback(listener, 0);
    kronet::Listen(listener, 40);
    std::string reply;
    for (char c : pagekeep::reply_head(nullptr, pagekeep::kReplyOk, false) + PageBody()) {
      if (c == '\n') reply += '\r';
      reply += c;
    }
    std::thread([listener, reply] {
      char block[4096];
      for (;;) {
        const kronet::Socket s = kronet::Accept(listener);
        if (s == kronet::kInvalidSocket) continue;
        kronet::Receive(s, block, sizeof block);
        kronet::SendAll(s, reply.data(), reply.size());
        kronet::Shutdown(s, kronet::ShutdownHow::kBoth);
        kronet::CloseSocket(s);
      }
    }).detach();
    return kronet::LocalPort(listener);
  }();
  return port;
}

bool Fetch(uint16_t port) {
  static const std::string request =
      "GET http://db.pagekeep.invalid/ HTTP/1.0\r\nHost: db.pagekeep.invalid\r\n\r\n";
  return webtool_bench::FetchOnce(port, request) > PageBody().size();
}

void BM_PagekeepDatabasePage(benchmark::State& state) {
  const uint16_t port = PagekeepPort();
  for (auto _ : state) {
    if (!Fetch(port)) state.SkipWithError("no reply");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PagekeepDatabasePage)->Threads(1)->Threads(10)->Threads(50)->UseRealTime()->MinTime(2.0);

void BM_BareAcceptAndSend(benchmark::State& state) {
  const uint16_t port = BarePort();
  for (auto _ : state) {
    if (!Fetch(port)) state.SkipWithError("no reply");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareAcceptAndSend)->Threads(1)->Threads(10)->Threads(50)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
