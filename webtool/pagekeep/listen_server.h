// The listening server: the listening socket, the accept loop, reading one
// request whole into a RequestEvent, the dispatchers that hand each event to
// a worker thread of its own, the database worker, reply files, temporary
// names and the janitor that frees finished events.
#ifndef WEBTOOL_PAGEKEEP_LISTEN_SERVER_H_
#define WEBTOOL_PAGEKEEP_LISTEN_SERVER_H_

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/net/socket.h"
#include "webtool/common/url_grammar.h"
#include "webtool/pagekeep/server_state.h"

namespace pagekeep {

// One accepted request. The event owns its text and its socket until the
// janitor frees it; the worker closes the socket when it has answered.
struct RequestEvent {
  RequestEvent* next = nullptr;
  uint32_t method = 0;  // 1 GET, 2 any other
  webtool::RequestKind kind = webtool::RequestKind::kProxy;
  std::atomic<uint16_t> done{0};
  char worker_name[8] = {};
  std::string text;
  kronet::Socket socket = kronet::kInvalidSocket;
};

// How long a client may take to send its whole request.
inline constexpr int kRequestReadSeconds = 30;
// The most worker threads of one kind at a time; further events wait in the
// list until a worker is free.
inline constexpr int kMostWorkers = 128;
// The most connections whose request is still arriving; beyond it the one
// waiting longest is closed.
inline constexpr size_t kMostSlowConnections = 8192;

void open_listen_socket(ThreadHandle* handle);
// Thread 'a': starts the other server threads, then listens.
void listen_thread(ThreadHandle* handle, const std::string& argument);
void listen_loop(ThreadHandle* handle);
std::optional<kronet::Socket> wait_accept(ThreadHandle* handle);
// Reads one request from the connection, classifies it and appends its
// event. A request that cannot be read whole, or is refused, is answered
// (4xx) or dropped and gives none; the socket is then closed.
RequestEvent* read_request(kronet::Socket socket, ThreadHandle* handle);
RequestEvent* take_next_event(ThreadHandle* handle, webtool::RequestKind kind);

// Thread 'b' (proxy requests, worker 'j') and thread 'd' (database
// requests, worker 'l').
void proxy_dispatch_thread(ThreadHandle* handle, const std::string& argument);
void proxy_dispatch_loop(ThreadHandle* handle);
void db_dispatch_thread(ThreadHandle* handle, const std::string& argument);
void db_dispatch_loop(ThreadHandle* handle);
// The loop of a dispatcher: events of `kind` go to new threads `letter`.
void dispatch_loop(ThreadHandle* handle, webtool::RequestKind kind, char letter,
                   std::atomic<uint16_t>& pending, int16_t& sequence);

// Thread 'l': one database request.
void db_worker_thread(ThreadHandle* handle, const std::string& argument);
void db_worker(ThreadHandle* handle, RequestEvent* event);

// The event whose address a worker's argument holds (decimal), or null.
RequestEvent* event_from_argument(const std::string& argument);
// Writes the worker's name into the event: the worker has taken it.
void claim_event(ThreadHandle* handle, RequestEvent* event);

// Sends the file from its start to the socket in blocks of 4,096 bytes.
void send_reply_file(FILE* file, kronet::Socket socket);

// A new temporary name in `directory` (null: "wtemp" of the current
// folder) beginning with `stem` (may be null). The name is claimed by
// creating the file; none when that cannot be done.
std::optional<std::string> temp_file_name(const char* directory, const char* stem);
void clean_temp_dir(int age_minutes, ThreadHandle* handle);
// Deletes every file of the folder; false when it does not exist.
bool delete_dir_files(const std::string& directory);

// Thread 'i'.
void janitor_thread(ThreadHandle* handle, const std::string& argument);
void janitor_loop(ThreadHandle* handle);
// One pass of the janitor: frees the leading run of finished events and,
// when no job runner runs, empties the temporary folder of old files.
void janitor_pass(ThreadHandle* handle);

// A reply file that holds no reply becomes the 404 page; one that holds a
// page without a status line gets the head of a 200 reply.
void ensure_status_line(const char* path, const ServerState* state);

// Sends the 500 reply of a worker that could not make its reply file.
void answer_server_error(kronet::Socket socket, const ServerState* state);

// Answers a request whose kind is not served by this version with a 501
// reply of one line, closes it and marks it done.
void answer_not_served(ThreadHandle* handle, RequestEvent* event);

// Installs the bodies of the server's threads ('a', 'b', 'c', 'd', 'e',
// 'g', 'h', 'i', 'j', 'k', 'l').
void install_server_threads();

}  // namespace pagekeep

#endif  // WEBTOOL_PAGEKEEP_LISTEN_SERVER_H_
