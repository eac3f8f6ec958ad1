// The servers the webtool benchmarks measure against: pagekeep started in
// the benchmark's own process, a loopback origin, Debian's tinyproxy, and
// one request over one connection.
#pragma once

#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "bench/webtool/receive_all.h"
#include "platform/net/socket.h"
#include "webtool/pagekeep/listen_server.h"
#include "webtool/pagekeep/program_entry.h"

namespace webtool_bench {

// A page bar of 200 bytes in the work folder under `root`.
inline void WritePageBar(const std::string& root) {
  std::filesystem::create_directories(root + "/work/htmdata");
  std::ofstream(root + "/work/htmdata/tag.pro") << "<div class=bar>" << std::string(178, 'b') << "</div>";
}

// Starts pagekeep's file and accept threads in this process, with its data,
// registry and work folder under `root`, and returns the port it listens
// on. `before_start` runs once the server threads are installed, before
// the first of them starts.
inline uint16_t StartPagekeepHere(const std::string& root, const std::function<void()>& before_start = {}) {
  std::filesystem::create_directories(root + "/work/wtemp");
  setenv("CAIRN_DATA_DIR", (root + "/data").c_str(), 1);
  setenv("KRO_REGISTRY_DIR", (root + "/registry").c_str(), 1);
  setenv("KRO_MUTEX_DIR", (root + "/mutex").c_str(), 1);
  setenv("KRO_UI_HEADLESS", "1", 1);
  std::filesystem::current_path(root + "/work");
  // Thread starts look for the program's pages beside the program.
  std::filesystem::create_directories(pagekeep::program_folder() + "/htmdata");
  pagekeep::load_resource_library();
  pagekeep::install_server_threads();
  if (before_start) before_start();
  auto* state = new pagekeep::ServerState();
  state->program_dir = root + "/work";
  pagekeep::ThreadHandle* handle = pagekeep::thread_handle_open("bench", state);
  pagekeep::start_thread('f', 1, state, "");
  pagekeep::open_listen_socket(handle);
  pagekeep::start_thread('a', 1, state, "");
  return static_cast<uint16_t>(state->local_port);
}

// A loopback origin: `threads` threads accept on one listener with a queue
// of `backlog`, read each request's head and send the reply `answer` picks
// for it. The replies must outlive the process's threads.
inline uint16_t ServeOrigin(int backlog, int threads,
                            const std::function<const std::string&(const std::string& request)>& answer) {
  using namespace std::chrono_literals;
  kronet::Startup(kronet::kVersion11, nullptr);
  const kronet::Socket listener = kronet::OpenStreamSocket();
  kronet::SetReuseAddress(listener, true);
  kronet::BindLoopback(listener, 0);
  kronet::Listen(listener, backlog);
  for (int i = 0; i < threads; ++i) {
    std::thread([listener, answer] {
      char block[8192];
      for (;;) {
        const kronet::Socket s = kronet::Accept(listener);
        if (s == kronet::kInvalidSocket) continue;
        kronet::SetReceiveTimeout(s, 5s);
        std::string request;
        while (request.find("\r\n\r\n") == std::string::npos) {
          const long got = kronet::Receive(s, block, sizeof block);
          if (got <= 0) break;
          request.append(block, static_cast<size_t>(got));
        }
        const std::string& reply = answer(request);
        kronet::SendAll(s, reply.data(), reply.size());
        kronet::Shutdown(s, kronet::ShutdownHow::kBoth);
        kronet::CloseSocket(s);
      }
    }).detach();
  }
  return kronet::LocalPort(listener);
}

// Debian's tinyproxy on a free loopback port, its configuration written to
// `conf`; the port, or 0 when tinyproxy is not installed. Its process id
// goes to `*pid`.
inline uint16_t StartTinyproxy(const std::string& conf, int max_clients, pid_t* pid) {
  if (access("/usr/bin/tinyproxy", X_OK) != 0) return 0;
  const kronet::Socket probe = kronet::OpenStreamSocket();
  kronet::BindLoopback(probe, 0);
  const uint16_t free_port = kronet::LocalPort(probe);
  kronet::CloseSocket(probe);
  std::ofstream(conf) << "Port " << free_port << "\nListen 127.0.0.1\nTimeout 60\nMaxClients " << max_clients
                      << "\nLogLevel Critical\nAllow 127.0.0.1\nDisableViaHeader Yes\n";
  *pid = fork();
  if (*pid == 0) {
    execl("/usr/bin/tinyproxy", "tinyproxy", "-d", "-c", conf.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return free_port;
}

// Waits (at most 5 s) until the port accepts.
inline bool Up(uint16_t port) {
  using namespace std::chrono_literals;
  for (int i = 0; i < 100; ++i) {
    const kronet::Socket s = kronet::OpenStreamSocket();
    const bool up = kronet::Connect(s, kronet::HostAddress::Loopback(), port, 1s) == 0;
    kronet::CloseSocket(s);
    if (up) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// Sends `request` on a new connection to the port and reads the reply to
// its end; the bytes read, 0 when the port does not take the connection.
inline size_t FetchOnce(uint16_t port, const std::string& request) {
  using namespace std::chrono_literals;
  const kronet::Socket s = kronet::OpenStreamSocket();
  if (kronet::Connect(s, kronet::HostAddress::Loopback(), port, 5s) != 0) {
    kronet::CloseSocket(s);
    return 0;
  }
  kronet::SetReceiveTimeout(s, 10s);
  kronet::SendAll(s, request.data(), request.size());
  return ReceiveAllAndClose(s);
}

}  // namespace webtool_bench
