/*
 * Accepts loopback connections and turns each whole HTTP request into a RequestEvent that a worker
 * thread answers. The listener reads requests that have already arrived and leaves slower ones to
 * a single polling thread; both append the event to a shared list and then raise the pending
 * counter of its kind. A dispatcher wakes on that counter, marks an event as taken and starts a
 * worker, which sends the reply, closes the socket and sets done last. The janitor then frees
 * finished events from the head of the list. state_lock guards the list and the worker names, and
 * a nonzero state->stop ends the loops.
 */
#include "webtool/pagekeep/listen_server.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "webtool/common/server_text.h"
#include "webtool/pagekeep/browser_watch.h"
#include "webtool/pagekeep/commands.h"
#include "webtool/pagekeep/db_router.h"
#include "webtool/pagekeep/scheduler.h"
#include "webtool/pagekeep/db_service.h"
#include "webtool/pagekeep/program_entry.h"
#include "webtool/pagekeep/program_images.h"
#include "webtool/pagekeep/proxy.h"
#include "webtool/pagekeep/replica_serving.h"
#include "webtool/pagekeep/reply.h"
#include "webtool/pagekeep/request_reader.h"

namespace pagekeep {

namespace {

using namespace std::chrono_literals;
using webtool::RequestKind;

// The most bytes taken from a socket in one receive. A request of 5,000 bytes needs at least two
// rounds, 4,095 and 905, which RequestReader joins.
constexpr size_t kReceiveBlock = 4095;
constexpr size_t kSendBlock = 4096;
// The most of a request the listener looks at before it reads it itself.
constexpr size_t kPeekedRequest = 8192;
// Limit on the directory and stem of a temporary name plus one, so the part before the number may
// have at most 2,010 characters.
constexpr size_t kMostTempBase = 2011;

// Guards g_temp_counter, since several workers can ask for a name at once.
std::mutex g_temp_lock;
int g_temp_counter = 2;

using Clock = std::chrono::steady_clock;

// The depth of the listen queue: as deep as the system allows, so that a
// burst of connections waits in the kernel instead of being dropped.
int ListenBacklog() {
  // Stays 0 when the file cannot be opened or holds no number, and the maximum below then falls
  // back to SOMAXCONN or 40, whichever is larger.
  int depth = 0;
  if (FILE* file = std::fopen("/proc/sys/net/core/somaxconn", "r"); file != nullptr) {
    if (std::fscanf(file, "%d", &depth) != 1) depth = 0;
    std::fclose(file);
  }
  return std::max({depth, static_cast<int>(SOMAXCONN), 40});
}

void CloseConnection(kronet::Socket socket) {
  kronet::Shutdown(socket, kronet::ShutdownHow::kBoth);
  kronet::CloseSocket(socket);
}

// Answers a request the reader refused and closes the connection.
void Refuse(kronet::Socket socket, const ServerState* state, const char* status_line) {
  // The heading skips the nine characters of "HTTP/1.0 ", so "HTTP/1.0 408 Request Timeout" shows
  // as "408 Request Timeout". A status line passed in must therefore begin with a version of that
  // length.
  const std::string reply = reply_head(state, status_line, false) + "<html><body><h2>" +
                            std::string(status_line + 9) + "</h2></body></html>\n";
  // The text is built with bare newlines and each one goes out as CR LF. Text that already held CR
  // LF would get a second CR.
  std::string wire;
  for (char c : reply) {
    if (c == '\n') wire += '\r';
    wire += c;
  }
  kronet::SendAll(socket, wire.data(), wire.size());
  CloseConnection(socket);
}

// Kinds without a counter of their own share the proxy counter. The counter chosen here must be
// the one that the dispatcher of that kind passes to dispatch_loop, or its events would not be
// noticed.
std::atomic<uint16_t>& PendingOf(ServerState* state, RequestKind kind) {
  switch (kind) {
    case RequestKind::kDatabase:
      return state->pending_database;
    case RequestKind::kWebReplica:
      return state->pending_replica;
    case RequestKind::kCommand:
      return state->pending_command;
    default:
      return state->pending_proxy;
  }
}

std::condition_variable& WakeOf(ServerState* state, RequestKind kind) {
  // The kind is the index of its condition variable; a value beyond the array uses entry 0 rather
  // than reading past the end.
  const auto at = static_cast<size_t>(kind);
  return state->events_pending[at < state->events_pending.size() ? at : 0];
}

// Counts a new event as pending and wakes only the dispatcher of its kind.
void Announce(ServerState* state, const RequestEvent* event) {
  const RequestKind kind = event->kind;
  {
    // The counter is raised under the lock that WaitPending holds while it tests it. Otherwise the
    // count could change between the test and the sleep, and the notification would be lost until
    // the 100 ms timeout. The event must already be in the list when this is called.
    std::lock_guard lock(state->state_lock);
    ++PendingOf(state, kind);
  }
  WakeOf(state, kind).notify_one();
}

// Whether the connection already holds a whole request, so that reading it
// cannot wait on the client.
bool ArrivedWhole(kronet::Socket socket, const ServerState* state) {
  if (kronet::WaitReadable(socket, std::chrono::milliseconds(0)) != 1) return false;
  char block[kPeekedRequest];
  // Peeking leaves the bytes in the socket, so read_request or SlowReads still gets the request
  // from its first byte. The reader here is a throwaway used to judge completeness. A request
  // longer than the peeked block counts as not whole, and so does one the reader refuses; both go
  // to SlowReads.
  const long got = kronet::Receive(socket, block, sizeof block, kronet::ReceiveMode::kPeek);
  if (got <= 0) return false;
  RequestReader reader(state->max_request_body);
  return reader.Feed(std::string_view(block, static_cast<size_t>(got))) == ReadState::kComplete;
}

// Makes the event of a request read whole, classifies it and appends it to
// the list.
RequestEvent* AppendEvent(ServerState* state, kronet::Socket socket, const std::string& text) {
  // The kind and method are set before the event is linked in, because a dispatcher may look at it
  // as soon as the lock is released. The event is not yet counted as pending: the caller must pass
  // it to Announce.
  auto* event = new RequestEvent();
  event->socket = socket;
  event->text = text;
  if (state->log_enabled == 1) server_log(state, "Creating EVENT: %s", loggable_request(event->text).c_str());
  event->kind = webtool::classify_request_url(event->text, state->aliases);
  // Just the first letter decides: a text starting with 'G' gives 1, while "POST" or an empty text
  // gives 2.
  event->method = !event->text.empty() && event->text[0] == 'G' ? 1 : 2;
  std::lock_guard lock(state->state_lock);
  // Normally the search starts at the last event and ends at once. After janitor_pass has cleared
  // events_last it starts at the head and walks the whole list.
  RequestEvent** tail = state->events_last != nullptr ? &state->events_last->next : &state->events;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = event;
  state->events_last = event;
  return event;
}

// Connections whose request had not arrived whole when they were accepted.
// One thread waits on all of them at once and feeds each one's bytes to its
// reader as they come, so a slow client holds a place in this list (until
// its deadline), never a thread.
class SlowReads {
 public:
  // The eventfd lets Add interrupt the poll in Run. Several Adds sum up in its counter and one
  // read clears them all. If it cannot be made, wake_ is -1, which poll ignores, and new
  // connections are picked up when the poll times out, within 500 ms.
  SlowReads() : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~SlowReads() {
    if (wake_ >= 0) close(wake_);
  }
  SlowReads(const SlowReads&) = delete;
  SlowReads& operator=(const SlowReads&) = delete;

  // From the listener: the connection is read from now on by Run.
  void Add(kronet::Socket socket) {
    {
      std::lock_guard lock(lock_);
      incoming_.push_back(socket);
    }
    const uint64_t one = 1;
    if (write(wake_, &one, sizeof one) < 0) {
      // The counter is already high: the waiter is woken anyway.
    }
  }

  // The waiter's loop, until `stop`.
  void Run(ThreadHandle* handle);

 private:
  struct Reading {
    kronet::Socket socket;
    RequestReader reader;
    Clock::time_point deadline;
  };

  // A read that ended before its request was whole.
  static void GiveUp(ServerState* state, const Reading& reading) {
    // A client that has sent something is told that it timed out; one that has sent nothing just
    // has its connection closed.
    if (!reading.reader.text().empty())
      Refuse(reading.socket, state, "HTTP/1.0 408 Request Timeout");
    else
      CloseConnection(reading.socket);
  }

  std::mutex lock_;
  // Connections handed over by the listener but not yet seen by Run, which moves them to its own
  // list at the start of each round. Only this vector is shared between the two threads, so the
  // lock is held briefly.
  std::vector<kronet::Socket> incoming_;  // lock_
  int wake_;
};

// Each round takes in new connections, drops those over the limit or past their deadline, polls
// the rest and reads once from each that is ready. Connections that stay are moved to `still`,
// which is then swapped back, so the order of arrival is kept and nothing is erased from the
// middle.
void SlowReads::Run(ThreadHandle* handle) {
  ServerState* state = handle->state;
  std::deque<Reading> reading;  // oldest first
  std::deque<Reading> still;
  std::vector<pollfd> polled;
  char block[kReceiveBlock];
  while (state->stop == 0) {
    {
      std::lock_guard lock(lock_);
      for (const kronet::Socket socket : incoming_) {
        kronet::SetSendTimeout(socket, std::chrono::seconds(kRequestReadSeconds));
        // The deadline covers the whole request and is not extended by later bytes, so a client
        // that trickles data is still cut off after kRequestReadSeconds.
        reading.push_back({socket, RequestReader(state->max_request_body),
                           Clock::now() + std::chrono::seconds(kRequestReadSeconds)});
      }
      incoming_.clear();
    }
    // The front has waited longest, so with 8,195 connections the first three are closed, without
    // a reply.
    while (reading.size() > kMostSlowConnections) {
      CloseConnection(reading.front().socket);
      reading.pop_front();
    }
    const Clock::time_point now = Clock::now();
    // Caps the poll at 500 ms, because setting state->stop does not itself wake it. A nearer
    // deadline shortens the wait further.
    Clock::time_point wake_at = now + 500ms;
    still.clear();
    for (Reading& read : reading) {
      if (read.deadline <= now) {
        GiveUp(state, read);
        continue;
      }
      wake_at = std::min(wake_at, read.deadline);
      still.push_back(std::move(read));
    }
    reading.swap(still);
    polled.clear();
    // The wake descriptor takes slot 0, so the connection at index n of `reading` is at n + 1 in
    // `polled`. Neither list may change between here and the loop that reads the results.
    polled.push_back({wake_, POLLIN, 0});
    for (const Reading& read : reading) polled.push_back({read.socket, POLLIN, 0});
    // Rounded up: with 0.4 ms left, rounding down would give a wait of 0 and the loop would spin
    // until the deadline passed.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake_at - now);
    const int ready = poll(polled.data(), polled.size(), static_cast<int>(wait.count()));
    if (ready <= 0) continue;
    if (polled[0].revents != 0) {
      // Reading resets the eventfd to zero. Left unread it would stay readable, and each later
      // poll would return at once.
      uint64_t count = 0;
      if (read(wake_, &count, sizeof count) < 0) count = 0;
    }
    still.clear();
    for (size_t at = 0; at < reading.size(); ++at) {
      Reading& read = reading[at];
      // Errors and hang-ups also set revents, so such a connection goes on to recv, which reports
      // them.
      if (polled[at + 1].revents == 0) {
        still.push_back(std::move(read));
        continue;
      }
      // A single read per round that cannot block, so one busy client does not hold up the others.
      // Bytes left over make the next poll return at once.
      const ssize_t got = recv(read.socket, block, sizeof block, MSG_DONTWAIT);
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        still.push_back(std::move(read));
        continue;
      }
      if (got <= 0) {  // the client went before its request was whole
        CloseConnection(read.socket);
        continue;
      }
      const ReadState state_of_read = read.reader.Feed(std::string_view(block, static_cast<size_t>(got)));
      if (state_of_read == ReadState::kMore) {
        still.push_back(std::move(read));
      } else if (state_of_read != ReadState::kComplete) {
        server_log(state, "\nRefused a request: %s", read_state_status(state_of_read));
        Refuse(read.socket, state, read_state_status(state_of_read));
      } else {
        // The socket now belongs to the event, so the connection is not put back into `still`.
        Announce(state, AppendEvent(state, read.socket, read.reader.text()));
      }
    }
    reading.swap(still);
  }
  // On stop, half-read requests get the 408 reply, and connections that had not yet been taken
  // over are simply closed.
  for (const Reading& read : reading) GiveUp(state, read);
  std::lock_guard lock(lock_);
  for (const kronet::Socket socket : incoming_) CloseConnection(socket);
  incoming_.clear();
}

// The workers of one dispatcher that have not finished; shared with the
// workers, which may outlive the dispatcher's loop.
struct WorkerSlots {
  std::mutex lock;
  std::condition_variable freed;
  std::atomic<int> busy{0};
};

// Waits at most 100 ms for a request of the counter's kind.
void WaitPending(ServerState* state, RequestKind kind, std::atomic<uint16_t>& pending) {
  // The time limit lets dispatch_loop look at state->stop again even if nobody notifies the
  // condition.
  std::unique_lock lock(state->state_lock);
  WakeOf(state, kind).wait_for(lock, 100ms, [&] { return pending != 0 || state->stop != 0; });
}

// The event whose address a worker's argument holds.
RequestEvent* EventOf(const std::string& argument) {
  char* end = nullptr;
  const long long value = std::strtoll(argument.c_str(), &end, 10);
  // No digits at all, as in an empty argument, gives null instead of address 0 turned into a
  // pointer.
  if (end == argument.c_str()) return nullptr;
  return reinterpret_cast<RequestEvent*>(static_cast<intptr_t>(value));
}

void TakeEvent(ThreadHandle* handle, RequestEvent* event) {
  {
    // take_next_event reads worker_name under the same lock to tell whether an event is free.
    std::lock_guard lock(handle->state->state_lock);
    std::snprintf(event->worker_name, sizeof event->worker_name, "%s", handle->name);
  }
  handle->event = event;
}

// Closes the event's connection once its reply is sent: the client reads to
// the end of the connection, so anything after this is off its clock.
void HangUp(RequestEvent* event) {
  if (event->socket != kronet::kInvalidSocket) CloseConnection(event->socket);
  // Makes a second call harmless and keeps the janitor from closing a descriptor number that may
  // by then belong to another connection.
  event->socket = kronet::kInvalidSocket;
}

void FinishEvent(RequestEvent* event) {
  HangUp(event);
  // Must come last: once done is 1 the janitor may delete the event, so the caller must not touch
  // it afterwards.
  event->done = 1;
}

}  // namespace

// Each failed step sets state->stop to 2, which ends the server's loops, and closes the socket if
// one was opened.
void open_listen_socket(ThreadHandle* handle) {
  ServerState* state = handle->state;
  kronet::StartupInfo info;
  if (const int code = kronet::Startup(kronet::kVersion11, &info); code != 0) {
    state->stop = 2;
    server_log(state, "\n* FAILED Windows Socket initialization: code=%d", code);
    return;
  }
  server_log(state, "\n%s %s", info.description.c_str(), info.system_status.c_str());
  const kronet::Socket listener = kronet::OpenStreamSocket();
  if (listener == kronet::kInvalidSocket) {
    state->stop = 2;
    server_log(state, "\nCould not allocate listen socket");
    return;
  }
  // Has to be set before the bind to have an effect on it: it lets a restarted server take its
  // port while old connections are still in TIME_WAIT.
  if (kronet::SetReuseAddress(listener, true) != 0) {
    state->stop = 2;
    server_log(state, "\nCould not set socket option SO_REUSEADDR");
    kronet::CloseSocket(listener);
    return;
  }
  if (kronet::SetKeepAlive(listener, true) != 0) {
    state->stop = 2;
    server_log(state, "\nCould not set socket option SO_KEEPALIVE");
    kronet::CloseSocket(listener);
    return;
  }
  if (kronet::BindLoopback(listener, state->local_port) != 0) {
    server_log(state, "Could not bind to port %d\n", static_cast<int>(state->local_port));
    state->stop = 2;
    kronet::CloseSocket(listener);
    return;
  }
  kronet::Listen(listener, ListenBacklog());
  // Port 0 asks the system to pick a free port, so the real number can be read back only after the
  // bind.
  if (state->local_port == 0) state->local_port = kronet::LocalPort(listener);
  if (state->guard_secret.empty()) state->guard_secret = make_guard_secret();
  // Stored once the socket is ready to accept, because wait_accept uses whatever it finds here and
  // idles while it is kInvalidSocket.
  state->listen_socket = listener;
  server_log(state, "\nPagekeep listens on 127.0.0.1 port %u.", static_cast<unsigned>(state->local_port));
}

void listen_thread(ThreadHandle* handle, const std::string&) {
  ServerState* state = handle->state;
  // Workers 'j' and 'l' are not in this list: dispatch_loop starts one for each event.
  for (char letter : {'b', 'd', 'c', 'e', 'g', 'h', 'i'}) start_thread(letter, 1, state, "");
  listen_loop(handle);
}

void listen_loop(ThreadHandle* handle) {
  ServerState* state = handle->state;
  std::this_thread::sleep_for(300ms);
  // Shared by this loop and the waiter thread, since either may end first after a stop; the last
  // one to let go closes the eventfd.
  auto slow = std::make_shared<SlowReads>();
  ThreadHandle* waiter = thread_handle_open("a", state);
  run_on_thread([waiter, slow] {
    slow->Run(waiter);
    thread_handle_close(waiter);
  });
  while (state->stop == 0) {
    const std::optional<kronet::Socket> socket = wait_accept(handle);
    if (!socket) continue;
    // A request that has already arrived whole is read here; any other
    // connection goes to the one thread that waits on all of them.
    if (ArrivedWhole(*socket, state)) {
      // Null means that read_request has already closed the socket, with or without an answer, so
      // nothing is left to do for this connection.
      if (RequestEvent* event = read_request(*socket, handle); event != nullptr) Announce(state, event);
      continue;
    }
    slow->Add(*socket);
  }
}

std::optional<kronet::Socket> wait_accept(ThreadHandle* handle) {
  const kronet::Socket listener = handle->state->listen_socket;
  if (listener == kronet::kInvalidSocket) {
    // Keeps listen_loop from spinning while there is no listening socket.
    std::this_thread::sleep_for(100ms);
    return std::nullopt;
  }
  // Returns empty after three seconds without a connection, so that listen_loop can check
  // state->stop.
  if (kronet::WaitReadable(listener, 3000ms) != 1) return std::nullopt;
  const kronet::Socket socket = kronet::Accept(listener);
  if (socket == kronet::kInvalidSocket) return std::nullopt;
  return socket;
}

RequestEvent* read_request(kronet::Socket socket, ThreadHandle* handle) {
  ServerState* state = handle->state;
  RequestReader reader(state->max_request_body);
  kronet::SetSendTimeout(socket, std::chrono::seconds(kRequestReadSeconds));
  // One deadline for the whole request, not for each block.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kRequestReadSeconds);
  char block[kReceiveBlock];
  ReadState read = ReadState::kMore;
  while (read == ReadState::kMore) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Less than a millisecond left is cut to 0 and counts as expired.
    if (left.count() <= 0 || state->stop != 0) {
      if (!reader.text().empty())
        Refuse(socket, state, "HTTP/1.0 408 Request Timeout");
      else
        CloseConnection(socket);
      return nullptr;
    }
    // Waits in slices of at most 500 ms, so that a stop is noticed long before the deadline.
    const int ready = kronet::WaitReadable(socket, std::min(left, std::chrono::milliseconds(500)));
    if (ready == 0) continue;
    const long got = ready == 1 ? kronet::Receive(socket, block, sizeof block) : -1;
    if (got <= 0) {  // the client went before its request was whole
      CloseConnection(socket);
      return nullptr;
    }
    read = reader.Feed(std::string_view(block, static_cast<size_t>(got)));
  }
  if (read != ReadState::kComplete) {
    server_log(state, "\nRefused a request: %s", read_state_status(read));
    Refuse(socket, state, read_state_status(read));
    return nullptr;
  }
  return AppendEvent(state, socket, reader.text());
}

RequestEvent* take_next_event(ThreadHandle* handle, RequestKind kind) {
  ServerState* state = handle->state;
  std::lock_guard lock(state->state_lock);
  // An event is free while its worker name is empty; '*' or a real name means that a dispatcher
  // has it.
  auto taken = [](const RequestEvent* event) { return event->done != 0 || event->worker_name[0] != '\0'; };
  // events_open remembers where the last search began, so the taken events at the front are not
  // walked again. It stops on the last event even if that one is taken, because events appended
  // later are reached through its next pointer.
  RequestEvent* start = state->events_open != nullptr ? state->events_open : state->events;
  while (start != nullptr && start->next != nullptr && taken(start)) start = start->next;
  state->events_open = start;
  for (RequestEvent* event = start; event != nullptr; event = event->next) {
    // Events of other kinds are passed over and left for their own dispatchers.
    if (event->kind != kind || event->done != 0 || event->worker_name[0] != '\0') continue;
    // Reserves the event while the lock is held; dispatch_loop replaces the mark with the worker's
    // name.
    event->worker_name[0] = '*';
    return event;
  }
  return nullptr;
}

void dispatch_loop(ThreadHandle* handle, RequestKind kind, char letter, std::atomic<uint16_t>& pending,
                   int16_t& sequence) {
  ServerState* state = handle->state;
  // Shared ownership, because a worker may finish and call `finished` after this loop has
  // returned.
  auto slots = std::make_shared<WorkerSlots>();
  // A finished worker wakes the dispatcher only when it was waiting for one.
  auto finished = [slots] {
    // fetch_sub gives the value before the subtraction, so 128 means the dispatcher may be
    // waiting. Taking and releasing the lock makes sure it is either before its test or already
    // asleep, so the notification cannot fall between the two.
    if (slots->busy.fetch_sub(1) >= kMostWorkers) {
      std::lock_guard lock(slots->lock);
    }
    slots->freed.notify_one();
  };
  for (;;) {
    if (pending == 0) {
      if (state->stop != 0) return;
      WaitPending(state, kind, pending);
      continue;
    }
    if (state->stop != 0) return;
    // The pending count is left as it is, so the event is tried again once a worker is free or 100
    // ms have passed.
    if (slots->busy >= kMostWorkers) {
      // Every worker is busy: the events wait in the list.
      std::unique_lock lock(slots->lock);
      slots->freed.wait_for(lock, 100ms, [&] { return slots->busy < kMostWorkers || state->stop != 0; });
      continue;
    }
    if (RequestEvent* event = take_next_event(handle, kind); event != nullptr) {
      // Numbers run from 0 to 99 and then repeat, so a name such as "l99" fits the eight bytes of
      // worker_name. It is a label and not a unique key.
      if (++sequence > 99) sequence = 0;
      {
        std::lock_guard lock(state->state_lock);
        std::snprintf(event->worker_name, sizeof event->worker_name, "%c%d", letter, sequence);
      }
      // Counted before the thread starts, since a quick worker could otherwise subtract itself
      // first.
      ++slots->busy;
      // The event travels as its address in decimal text, which EventOf turns back into a pointer.
      start_thread(letter, sequence, state, std::to_string(reinterpret_cast<intptr_t>(event)), finished);
    }
    // One count is used up for each search, even if no event was found; otherwise a stray count
    // would keep the loop from ever sleeping.
    --pending;
  }
}

RequestEvent* event_from_argument(const std::string& argument) { return EventOf(argument); }

void claim_event(ThreadHandle* handle, RequestEvent* event) { TakeEvent(handle, event); }

void proxy_dispatch_thread(ThreadHandle* handle, const std::string&) { proxy_dispatch_loop(handle); }

void proxy_dispatch_loop(ThreadHandle* handle) {
  dispatch_loop(handle, RequestKind::kProxy, 'j', handle->state->pending_proxy, handle->state->proxy_seq);
}

void db_dispatch_thread(ThreadHandle* handle, const std::string&) { db_dispatch_loop(handle); }

void db_dispatch_loop(ThreadHandle* handle) {
  dispatch_loop(handle, RequestKind::kDatabase, 'l', handle->state->pending_database,
                handle->state->database_seq);
}

void db_worker_thread(ThreadHandle* handle, const std::string& argument) {
  RequestEvent* event = EventOf(argument);
  if (event == nullptr) return;
  TakeEvent(handle, event);
  db_worker(handle, event);
}

void db_worker(ThreadHandle* handle, RequestEvent* event) {
  ServerState* state = handle->state;
  // The reply is built in a temporary file and then sent, so the builders need only a file name
  // and not the socket.
  const std::optional<std::string> name = temp_file_name(nullptr, nullptr);
  // Tried before the text is parsed as a database address. Its file is sent as it stands, without
  // ensure_status_line, so it must already hold a complete reply.
  if (name && program_image_reply(name->c_str(), event->text, state)) {
    if (FILE* reply = std::fopen(name->c_str(), "rb"); reply != nullptr) {
      send_reply_file(reply, event->socket);
      std::fclose(reply);
    }
    HangUp(event);
    std::remove(name->c_str());
  } else if (name) {
    std::optional<webtool::DbUrl> url = webtool::parse_db_url(event->text);
    if (!url) {
      if (FILE* reply = std::fopen(name->c_str(), "wb"); reply != nullptr) {
        reply_write(reply, server_text(webtool::ServerText::kBadDatabaseUrl), state);
        std::fclose(reply);
      }
    } else if (!guard_allows(state, event->text, is_db_entry_point(*url))) {
      // The refusal is written to the reply file too, so it is sent by the same steps below as any
      // other page.
      write_refusal(name->c_str(), state, event->text);
      server_log(state, "\nRefused a database request that did not come from Pagekeep's own pages: %s %s",
                 url->method.c_str(), url->request_line.c_str());
    } else {
      // No builder may leave an earlier reply behind: the file is empty
      // until the builder writes it.
      db_call(handle, kOpRouteDbRequest, reinterpret_cast<intptr_t>(name->c_str()),
              reinterpret_cast<intptr_t>(&*url), reinterpret_cast<intptr_t>(event));
    }
    webtool::free_db_url(url);
    // Covers each branch above: a builder that wrote nothing yields the 404 page, and a bare page
    // gets a head.
    ensure_status_line(name->c_str(), state);
    if (FILE* reply = std::fopen(name->c_str(), "rb"); reply != nullptr) {
      send_reply_file(reply, event->socket);
      std::fclose(reply);
    }
    HangUp(event);
    std::remove(name->c_str());
  } else {
    server_log(state, "\nNo reply file could be made in the temporary folder: %s", std::strerror(errno));
    answer_server_error(event->socket, state);
    HangUp(event);
  }
  FinishEvent(event);
}

void answer_server_error(kronet::Socket socket, const ServerState* state) {
  // Sent straight from memory, since there is no file to build it in. The connection stays open
  // here and the caller hangs up.
  const std::string reply = reply_head(state, "HTTP/1.0 500 Internal Server Error", true) +
                            "<html><body><h2>Pagekeep could not answer</h2><p>Its temporary folder cannot be "
                            "written; its log says why.</p></body></html>\n";
  std::string wire;
  for (char c : reply) {
    if (c == '\n') wire += '\r';
    wire += c;
  }
  kronet::SendAll(socket, wire.data(), wire.size());
}

void ensure_status_line(const char* path, const ServerState* state) {
  std::string start;
  if (FILE* reply = std::fopen(path, "rb"); reply != nullptr) {
    // Exactly the length of "HTTP/". There is no room for a terminator, so the text is assigned
    // with the count that was read.
    char head[5] = {};
    start.assign(head, std::fread(head, 1, sizeof head, reply));
    std::fclose(reply);
  }
  if (start == "HTTP/") return;
  // A file that cannot be opened also ends up here, as `start` stays empty.
  if (start.empty()) {
    write_reply(path, state, "HTTP/1.0 404 Not Found", true,
                "<html><body><h2>Not Found</h2><p>Pagekeep has no page at this address.</p>"
                "<p><a href=\"http://[wx]/\">Pagekeep start page</a></p></body></html>\n");
    return;
  }
  // A page written without a status line goes out as a whole reply.
  std::string body;
  // Read fully into memory first, because opening the same path for writing empties it.
  if (FILE* reply = std::fopen(path, "rb"); reply != nullptr) {
    char block[4096];
    for (size_t got; (got = std::fread(block, 1, sizeof block, reply)) > 0;) body.append(block, got);
    std::fclose(reply);
  }
  if (FILE* reply = std::fopen(path, "wb"); reply != nullptr) {
    reply_write(reply, reply_head(state, kReplyOk, true), state);
    std::fwrite(body.data(), 1, body.size(), reply);
    std::fclose(reply);
  }
}

void answer_not_served(ThreadHandle* handle, RequestEvent* event) {
  const bool own = event->kind == RequestKind::kDatabase || event->kind == RequestKind::kCommand;
  const std::string reply = reply_head(handle->state, "HTTP/1.0 501 Not Implemented", own) +
                            "This kind of request is not served by this version of Pagekeep.\n";
  std::string wire;
  for (char c : reply) {
    if (c == '\n') wire += '\r';
    wire += c;
  }
  kronet::SendAll(event->socket, wire.data(), wire.size());
  FinishEvent(event);
}

void send_reply_file(FILE* file, kronet::Socket socket) {
  if (file == nullptr) return;
  // Flushing and rewinding let a caller pass a file it has just written. The file stays open and
  // remains the caller's to close.
  std::fflush(file);
  std::rewind(file);
  char block[kSendBlock];
  for (;;) {
    const size_t got = std::fread(block, 1, sizeof block, file);
    if (got == 0) return;
    // A failed send ends the reply, as the rest could not reach the client in order.
    if (kronet::SendAll(socket, block, got) != 0) return;
  }
}

std::optional<std::string> temp_file_name(const char* directory, const char* stem) {
  std::string base;
  if (directory != nullptr) {
    base = std::string(directory) + "/";
  } else {
    char folder[1001];
    // Fails if the current folder's path does not fit the buffer, that is, beyond 1,000
    // characters.
    if (getcwd(folder, sizeof folder) == nullptr) return std::nullopt;
    base = std::string(folder) + "/wtemp/";
  }
  if (stem != nullptr) base += stem;
  if (base.size() + 1 < 1 || base.size() + 1 > kMostTempBase) return std::nullopt;
  std::lock_guard lock(g_temp_lock);
  // The counter starts at 2, so the first number tried is 3; after 999 it returns to 2.
  g_temp_counter = g_temp_counter == 999 ? 2 : g_temp_counter + 1;
  for (int tries = 0; tries < 100000; ++tries) {
    std::string name = base + std::to_string(g_temp_counter);
    // O_EXCL makes the test and the creation one step, so two threads or processes cannot both get
    // the same name. The file is left empty for the caller to reopen by name, and mode 0600 limits
    // it to its owner.
    const int fd = open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      return name;
    }
    // Other errors, such as a missing folder or a full disk, would not go away with another
    // number. db_worker reports this errno in its log.
    if (errno != EEXIST) return std::nullopt;
    if (g_temp_counter == INT_MAX) return std::nullopt;
    // The name exists, so the next number is tried. This walk does not wrap at 999 and can reach
    // 1000 and beyond.
    ++g_temp_counter;
  }
  return std::nullopt;
}

void clean_temp_dir(int age_minutes, ThreadHandle* handle) {
  const std::string folder = handle->state->program_dir + "/wtemp";
  // The modification time of a freshly written probe serves as the present, so that file ages are
  // measured by the clock of the file system that stamped them. If the probe cannot be made,
  // nothing is cleaned.
  const std::string probe = folder + "/tmtest.tmp";
  FILE* file = std::fopen(probe.c_str(), "w");
  if (file == nullptr) return;
  std::fclose(file);
  struct stat info {};
  if (stat(probe.c_str(), &info) != 0) return;
  const struct timespec now = info.st_mtim;
  std::remove(probe.c_str());
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    const std::string path = folder + "/" + entry->d_name;
    // lstat looks at a symbolic link itself and not at its target. Folders are left alone.
    if (lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
    const long long written =
        static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    const long long limit = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
    // Compared in nanoseconds: with age_minutes 5 the margin is 300,000,000,000, so a file written
    // 301 seconds ago is deleted and one of exactly 300 seconds stays.
    if (written + static_cast<long long>(age_minutes) * 60 * 1000000000LL < limit) unlink(path.c_str());
  }
  closedir(dir);
}

bool delete_dir_files(const std::string& directory) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return false;
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    const std::string path = directory + "/" + entry->d_name;
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
    chmod(path.c_str(), info.st_mode | S_IWUSR);
    unlink(path.c_str());
  }
  closedir(dir);
  std::fflush(nullptr);
  // Says that the folder could be opened, not that each file was deleted: failures of chmod and
  // unlink are not checked.
  return true;
}

void janitor_thread(ThreadHandle* handle, const std::string&) { janitor_loop(handle); }

void janitor_loop(ThreadHandle* handle) {
  ServerState* state = handle->state;
  for (;;) {
    // 200 steps of 100 ms make about 20 seconds between passes, while a stop is noticed within one
    // step.
    for (int step = 0; step < 200; ++step) {
      if (state->stop != 0) return;
      std::this_thread::sleep_for(100ms);
    }
    // With requests still waiting for a dispatcher the pass is skipped, and the next try comes
    // after another full wait.
    if (state->pending_proxy != 0 || state->pending_database != 0 || state->pending_replica != 0 ||
        state->pending_command != 0) {
      continue;
    }
    janitor_pass(handle);
  }
}

void janitor_pass(ThreadHandle* handle) {
  ServerState* state = handle->state;
  // Code that needs both locks must take slot_lock before state_lock, as here, or two threads
  // could block each other.
  std::lock_guard slot(state->slot_lock);
  std::lock_guard lock(state->state_lock);
  // Both shortcuts may point at events about to be deleted. Once cleared, AppendEvent and
  // take_next_event start again from the head of the list.
  if (state->events != nullptr && state->events->done == 1) state->events_last = state->events_open = nullptr;
  // Stops at the first unfinished event: with done values 1, 1, 0, 1 two events are freed, and the
  // fourth stays until the third is finished.
  while (state->events != nullptr && state->events->done == 1) {
    RequestEvent* event = state->events;
    state->events = event->next;
    // Applies to an event marked done with its socket still open; HangUp leaves kInvalidSocket
    // behind.
    if (event->socket != kronet::kInvalidSocket) kronet::CloseSocket(event->socket);
    delete event;
  }
  if (running_job_runners == 0) clean_temp_dir(5, handle);
}

// The letters here must match those that listen_thread and the dispatch loops pass to
// start_thread, so a new kind of thread needs an entry in both places.
void install_server_threads() {
  set_thread_body('a', listen_thread);
  set_thread_body('b', proxy_dispatch_thread);
  set_thread_body('c', replica_dispatch_thread);
  set_thread_body('d', db_dispatch_thread);
  set_thread_body('e', command_thread);
  set_thread_body('g', browser_watch_thread);
  set_thread_body('h', timer_thread);
  set_thread_body('i', janitor_thread);
  set_thread_body('j', proxy_worker_thread);
  set_thread_body('k', replica_worker_thread);
  set_thread_body('l', db_worker_thread);
}

}  // namespace pagekeep
