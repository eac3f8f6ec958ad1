/*
 * Exercises the local web server from the outside over loopback sockets, and its dispatcher,
 * janitor, request reader and temporary names by direct calls. A fixture gives each test a fresh
 * ServerState in a work folder and takes it down again. Tests that need a live server call
 * StartServer first, then send raw request bytes and check the reply text, often with a recording
 * page builder in place of the real one. The others hang RequestEvent objects on the state's list
 * themselves and run one server function on the test's own thread or a helper thread. Both kinds
 * rely on the same teardown, which stops the threads before it frees what they share.
 */
#include "webtool/pagekeep/listen_server.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <utime.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "webtool/pagekeep/db_router.h"
#include "webtool/pagekeep/db_service.h"
#include "webtool/pagekeep/pagekeep_testutil.h"
#include "webtool/pagekeep/program_entry.h"
#include "webtool/pagekeep/reply.h"

namespace pagekeep {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Owns the state and the test's thread handle through raw pointers, so a test must not delete
// either. Events still on the state's list when a test ends are freed in TearDown; those the
// janitor freed are already off the list.
class ListenServerTest : public WorkFolderTest {
 protected:
  void SetUp() override {
    WorkFolderTest::SetUp();
    ASSERT_TRUE(load_resource_library());
    install_server_threads();
    state_ = new ServerState();
    state_->program_dir = work_;
    fs::create_directory(work_ + "/wtemp");
    // This handle counts as one thread, which is why TearDown waits for thread_count to fall to 1
    // and not to 0.
    handle_ = thread_handle_open("t", state_);
  }

  void TearDown() override {
    state_->stop = 1;
    {
      // The lock is taken after stop is set. A thread that tests stop under slot.lock therefore
      // either sees it or is already waiting when the notify comes, and can't sleep through the
      // shutdown.
      std::lock_guard lock(state_->slot.lock);
      state_->slot.changed.notify_all();
    }
    const auto until = std::chrono::steady_clock::now() + 20s;
    // The state is deleted further down, so the other threads have to be gone first. The time
    // limit turns a stuck thread into a failed expectation instead of a test that hangs.
    while (state_->thread_count > 1 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(10ms);
    EXPECT_EQ(state_->thread_count, 1) << "threads still running";
    if (state_->listen_socket != kronet::kInvalidSocket) {
      kronet::CloseSocket(state_->listen_socket);
      kronet::Cleanup();
    }
    // The head is unlinked before it is deleted, so next is never read from a freed event.
    while (RequestEvent* event = state_->events) {
      state_->events = event->next;
      if (event->socket != kronet::kInvalidSocket) kronet::CloseSocket(event->socket);
      delete event;
    }
    // The handle points at the state, so it is closed while the state still exists.
    thread_handle_close(handle_);
    delete state_;
    // The builders are shared by the whole process and may hold a pointer to a Recorder on the
    // finished test's stack; the next test must not find them there.
    reset_db_page_builders();
    // Run again because a test can swap a thread body with set_thread_body, as the worker name
    // test does for 'l'.
    install_server_threads();
    WorkFolderTest::TearDown();
  }

  // Starts the listening thread (and the database service thread).
  void StartServer() {
    start_thread('f', 1, state_, "");
    // The socket is opened on the test's thread, before thread 'a' starts, so local_port is known
    // by the time StartServer returns and Connect needs it.
    open_listen_socket(handle_);
    ASSERT_NE(state_->listen_socket, kronet::kInvalidSocket);
    ASSERT_NE(state_->local_port, 0);
    start_thread('a', 1, state_, "");
  }

  // The receive timeout bounds each read: a server that never answers makes Receive fail after 15
  // seconds, and the test goes on with a short or empty reply. The caller owns the socket until it
  // passes it to ReadAll or closes it.
  kronet::Socket Connect() {
    const kronet::Socket s = kronet::OpenStreamSocket();
    EXPECT_EQ(
        kronet::Connect(s, kronet::HostAddress::Loopback(), static_cast<uint16_t>(state_->local_port), 5s),
        0);
    kronet::SetReceiveTimeout(s, 15s);
    return s;
  }

  // Reads until the server closes the connection, which is what ends a reply here, or until an
  // error or timeout. The two ends aren't told apart, so callers check the text. The socket is
  // closed on return and must not be used again.
  static std::string ReadAll(kronet::Socket s) {
    std::string reply;
    char block[4096];
    for (;;) {
      const long got = kronet::Receive(s, block, sizeof block);
      if (got <= 0) break;
      reply.append(block, static_cast<size_t>(got));
    }
    kronet::CloseSocket(s);
    return reply;
  }

  // Sends the writes with a pause between them and gives the whole reply.
  std::string Exchange(const std::vector<std::string>& writes) {
    const kronet::Socket s = Connect();
    for (size_t i = 0; i < writes.size(); ++i) {
      // The pause makes it likely that the server gets each piece in a read of its own; sent back
      // to back, they could arrive joined and the case would test nothing new.
      if (i > 0) std::this_thread::sleep_for(100ms);
      kronet::SendAll(s, writes[i].data(), writes[i].size());
    }
    return ReadAll(s);
  }

  // Without a line end, find gives npos and the whole reply is returned; an empty reply gives an
  // empty line, which matches no expected status.
  static std::string StatusLine(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

  ServerState* state_ = nullptr;
  ThreadHandle* handle_ = nullptr;
};

// A builder that records what reached it and answers with a page.
struct Recorder {
  // Builders run on a server thread while the test reads the list, so both sides take this lock.
  std::mutex lock;
  std::vector<std::string> seen;
  // The builder keeps this and the bare name pointer. The Recorder must outlive the server's use
  // of it, and the name must be a string literal or live as long.
  DbPageBuilder Builder(const char* name) {
    return [this, name](const char* reply, const webtool::DbUrl& url, ThreadHandle* handle) -> intptr_t {
      {
        // The request is recorded before the reply is written, so a client that has read its reply
        // can count on finding the entry.
        std::lock_guard guard(lock);
        seen.push_back(std::string(name) + " " + url.method);
      }
      // The page holds a [wx] placeholder and ends in a bare line feed on purpose: the test then
      // checks that neither reaches the client.
      write_reply(reply, handle->state, kReplyOk, true,
                  std::string("<a href=\"http://[wx]/Local:/\">") + name + "</a>\n");
      return 0;
    };
  }
  size_t Count() {
    std::lock_guard guard(lock);
    return seen.size();
  }
};

// Sends the table's requests one at a time, so the recorder's count before and after an exchange
// tells whether that request reached a builder.
TEST_F(ListenServerTest, RequestsAreReadWholeAndAnswered) {
  Recorder recorder;
  db_page_builders().servers_page = recorder.Builder("servers_page");
  db_page_builders().compose_submit = recorder.Builder("compose_submit");
  StartServer();
  const std::string cookie = "Cookie: pagekeep_guard=" + state_->guard_secret + "\r\n";
  // The length of 10 is made up by the two later writes, "field=" with 6 bytes and "abcd" with 4.
  // The server has to wait for both before it calls the builder.
  const std::string post_head = "POST http://db.pagekeep.invalid/Local:/a.sto:/C/Form HTTP/1.0\r\n" + cookie +
                                "Content-Length: 10\r\n\r\n";
  // The 411 and 413 cases carry no cookie, yet a POST without one is otherwise refused with 403,
  // so they also show that the length is judged before the guard. The DELETE case does carry the
  // cookie, so its 404 comes from the lack of a builder and not from the guard.
  const struct {
    const char* what;
    std::vector<std::string> writes;
    const char* status;
    const char* seen;  // the builder reached, or ""
  } cases[] = {
      {"GET in one write",
       {"GET http://db.pagekeep.invalid/ HTTP/1.0\r\nHost: x\r\n\r\n"},
       "HTTP/1.0 200 OK",
       "servers_page GET"},
      {"GET in several writes",
       {"GET http://[wx]/ HTTP/1.0\r\n", "Host: x\r\n", "\r\n"},
       "HTTP/1.0 200 OK",
       "servers_page GET"},
      {"POST whose body comes later",
       {post_head, "field=", "abcd"},
       "HTTP/1.0 200 OK",
       "compose_submit POST"},
      {"POST without a length",
       {"POST http://[wx]/Local:/a.sto:/C/Form HTTP/1.0\r\n\r\nabc"},
       "HTTP/1.0 411 Length Required",
       ""},
      {"oversized body",
       {"POST http://[wx]/Local:/a.sto:/C/Form HTTP/1.0\r\nContent-Length: 99999999\r\n\r\n"},
       "HTTP/1.0 413 Payload Too Large",
       ""},
      {"over-long headers",
       {"GET http://[wx]/ HTTP/1.0\r\nX: " + std::string(70000, 'h') + "\r\n\r\n"},
       "HTTP/1.0 431 Request Header Fields Too Large",
       ""},
      {"malformed request", {"\r\n\r\n"}, "HTTP/1.0 400 Bad Request", ""},
      {"tunnel request",
       {"CONNECT www.example.com:443 HTTP/1.0\r\n\r\n"},
       "HTTP/1.0 501 Not Implemented",
       ""},
      {"web replica request",
       {"GET http://[wr;Local;wxwebrs.sto]h/ HTTP/1.0\r\n\r\n"},
       "HTTP/1.0 404 Not Found",
       ""},
      {"command root",
       {"GET http://cmd.pagekeep.invalid/ HTTP/1.0\r\n\r\n"},
       "HTTP/1.0 302 Temporarily Moved",
       ""},
      {"command without the cookie",
       {"GET http://cmd.pagekeep.invalid/Stop HTTP/1.0\r\n\r\n"},
       "HTTP/1.0 403 Forbidden",
       ""},
      {"not a database URL",
       {"GET http://[wx]/Local:/../x.sto:/ HTTP/1.0\r\n\r\n"},
       "HTTP/1.0 400 Bad Request",
       ""},
      {"no builder for DELETE",
       {"DELETE http://[wx]/Local:/a.sto:/D/1 HTTP/1.0\r\n" + cookie + "\r\n"},
       "HTTP/1.0 404 Not Found",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = recorder.Count();
    const std::string reply = Exchange(c.writes);
    EXPECT_EQ(StatusLine(reply), c.status);
    if (*c.seen != '\0') {
      // An assertion, not an expectation, because back() on an empty list is undefined. Reading
      // seen without the lock is fine at this point: the only request in flight has been answered.
      ASSERT_EQ(recorder.Count(), before + 1);
      EXPECT_EQ(recorder.seen.back(), c.seen);
    } else {
      EXPECT_EQ(recorder.Count(), before);
    }
    if (reply.empty()) continue;
    // Cut at the blank line, so text in the body can't satisfy the header check.
    const std::string head = reply.substr(0, reply.find("\r\n\r\n"));
    EXPECT_NE(head.find("\r\nContent-Type: text/html; charset=windows-1252"), std::string::npos);
    // Runs over headers and body alike, since the builder's own line feed must have been converted
    // too.
    for (size_t i = 0; i < reply.size(); ++i) {
      if (reply[i] == '\n') {
        ASSERT_TRUE(i > 0 && reply[i - 1] == '\r') << "bare line feed at " << i;
      }
    }
    EXPECT_EQ(reply.find("[wx]"), std::string::npos);
    EXPECT_EQ(reply.find("[wc]"), std::string::npos);
  }
  // Every finished request gives its pending counter back.
  const auto until = std::chrono::steady_clock::now() + 5s;
  // A client can see the end of its reply before the server has lowered the counter, hence the
  // polling instead of one look.
  while ((state_->pending_database != 0 || state_->pending_proxy != 0 || state_->pending_command != 0 ||
          state_->pending_replica != 0) &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(
      state_->pending_database + state_->pending_proxy + state_->pending_command + state_->pending_replica,
      0);
}

// Pins down which requests the guard lets through. The entry page is served to anyone, even with a
// foreign Origin. Actions and posts need either this run's cookie or a Referer on one of the
// tool's hosts, and a foreign or "null" Origin refuses them whatever else they carry.
TEST_F(ListenServerTest, GuardServesEntryPointsAndTheToolsOwnRequestsOnly) {
  Recorder recorder;
  db_page_builders().servers_page = recorder.Builder("servers_page");
  db_page_builders().database_action = recorder.Builder("database_action");
  db_page_builders().edit_submit = recorder.Builder("edit_submit");
  StartServer();
  const std::string right = "Cookie: pagekeep_guard=" + state_->guard_secret + "\r\n";
  const std::string stale = "Cookie: pagekeep_guard=00000000000000000000000000000000\r\n";
  const std::string entry = "GET http://db.pagekeep.invalid/ HTTP/1.1\r\n";
  const std::string action = "GET http://db.pagekeep.invalid/Local:/a.sto:/?/Delete HTTP/1.1\r\n";
  const std::string post = "POST http://db.pagekeep.invalid/Local:/a.sto:/E/1 HTTP/1.1\r\n";
  const std::string body = "Content-Length: 3\r\n\r\na=b";
  // Counted before the first request and compared after the last, so a prompt raised by any case,
  // served or refused, fails the test.
  const size_t prompts = kro::win::prompt_script::Shown().size();
  // The Referer host has to match as a whole: db.pagekeep.invalid.evil.example begins with the
  // tool's host name and is still refused. The last case pairs a good Referer with a foreign
  // Origin to show that the Origin decides.
  const struct {
    std::string request;
    bool served;
  } cases[] = {
      {entry + "\r\n", true},
      {entry + "Origin: http://evil.example\r\n\r\n", true},
      {action + "\r\n", false},
      {action + stale + "\r\n", false},
      {action + right + "\r\n", true},
      {action + right + "Origin: http://evil.example\r\n\r\n", false},
      {action + right + "Origin: null\r\n\r\n", false},
      {action + right + "Origin: http://db.pagekeep.invalid\r\n\r\n", true},
      {post + body, false},
      {post + right + "Origin: http://evil.example\r\n" + body, false},
      {post + right + "Origin: http://db.pagekeep.invalid\r\n" + body, true},
      // A page of the tool's hosts (one left open over a restart) names itself.
      {action + stale + "Referer: http://db.pagekeep.invalid/Local:/a.sto:/\r\n\r\n", true},
      {action + "Referer: http://cmd.pagekeep.invalid/\r\n\r\n", true},
      {action + "Referer: http://db.pagekeep.invalid.evil.example/\r\n\r\n", false},
      {action + "Referer: http://pagekeep-page/;Local;r.sto]h/\r\n\r\n", false},
      {post + "Referer: http://db.pagekeep.invalid/x\r\nOrigin: http://evil.example\r\n" + body, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const size_t before = recorder.Count();
    const std::string reply = Exchange({c.request});
    EXPECT_EQ(StatusLine(reply), c.served ? "HTTP/1.0 200 OK" : "HTTP/1.0 403 Forbidden");
    EXPECT_EQ(recorder.Count(), before + (c.served ? 1 : 0));
    // Every reply, a refusal too, sets this run's cookie, host-only.
    EXPECT_NE(reply.find("\r\nSet-Cookie: pagekeep_guard=" + state_->guard_secret +
                         "; Path=/; HttpOnly; SameSite=Strict\r\n"),
              std::string::npos);
    // A refusal links to the entry page, which needs no cookie, so a user has a way on from it.
    if (!c.served) {
      EXPECT_NE(reply.find("href=\"http://db.pagekeep.invalid/\""), std::string::npos);
    }
  }
  EXPECT_EQ(kro::win::prompt_script::Shown().size(), prompts);
}

// Opens 50 connections that send nothing. If the listener read them one after another, the next
// client would have to wait out their read time.
TEST_F(ListenServerTest, SilentConnectionsDoNotDelayOthers) {
  StartServer();
  std::vector<kronet::Socket> silent;
  for (int i = 0; i < 50; ++i) silent.push_back(Connect());
  // Started after the silent clients have connected, so only the one exchange is timed. CONNECT
  // suits this because it is answered with 501 without a database or an origin server.
  const auto start = std::chrono::steady_clock::now();
  const std::string reply = Exchange({"CONNECT www.example.com:443 HTTP/1.0\r\n\r\n"});
  EXPECT_EQ(StatusLine(reply), "HTTP/1.0 501 Not Implemented");
  // Far less than the time a silent client is given.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(kRequestReadSeconds / 3));
  for (kronet::Socket s : silent) kronet::CloseSocket(s);
}

// Threads of the server with none of its workers busy: the test's handle,
// the listener, its waiter, the service thread and the other long-lived ones.
constexpr int kServerThreads = 16;

TEST_F(ListenServerTest, SlowConnectionsHoldNoThreadAndAreServedWhenWhole) {
  StartServer();
  // A request line with its line end but no blank line: the headers are still open, and the server
  // can't answer yet.
  const std::string head = "CONNECT www.example.com:443 HTTP/1.0\r\n";
  std::vector<kronet::Socket> slow;
  for (int i = 0; i < 300; ++i) {
    slow.push_back(Connect());
    kronet::SendAll(slow.back(), head.data(), head.size());
  }
  // A whole request is still answered at once while the slow ones wait.
  EXPECT_EQ(StatusLine(Exchange({head + "\r\n"})), "HTTP/1.0 501 Not Implemented");
  // With a thread for each waiting connection the count would be above 300, far over this limit of
  // 16.
  EXPECT_LE(state_->thread_count, kServerThreads);
  // Each slow request is served once its last line comes.
  for (size_t i = 0; i < 3; ++i) kronet::SendAll(slow[i], "\r\n", 2);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(StatusLine(ReadAll(slow[i])), "HTTP/1.0 501 Not Implemented") << i;
  // Starts at 3 because ReadAll has closed the first three; closing them twice could hit a
  // descriptor that has been reused.
  for (size_t i = 3; i < slow.size(); ++i) kronet::CloseSocket(slow[i]);
}

// Sends 20 more proxy requests than there may be workers to an origin that holds its replies.
// Exactly kMostWorkers of them may reach the origin; after the release all must be answered, the
// surplus as workers come free.
TEST_F(ListenServerTest, ProxyWorkersAreBoundedAndTheRestWaitTheirTurn) {
  StartServer();
  // An origin that holds every reply until it is let go.
  const kronet::Socket origin = kronet::OpenStreamSocket();
  // Port 0 lets the system pick a free port, which is read back below and put into the request
  // URL.
  ASSERT_EQ(kronet::BindLoopback(origin, 0), 0);
  ASSERT_EQ(kronet::Listen(origin, 1024), 0);
  const uint16_t origin_port = kronet::LocalPort(origin);
  std::mutex lock;
  std::condition_variable changed;
  int accepted = 0;
  bool released = false;
  std::vector<std::thread> serving;
  // Only this thread appends to serving, so the vector needs no lock until the acceptor has been
  // joined.
  std::thread acceptor([&] {
    for (;;) {
      const kronet::Socket s = kronet::Accept(origin);
      if (s == kronet::kInvalidSocket) return;
      {
        std::lock_guard guard(lock);
        ++accepted;
      }
      changed.notify_all();
      // Each held connection gets a thread of its own, so holding one doesn't stop the next from
      // being accepted and counted. The socket is captured by value because s changes with each
      // turn of the loop.
      serving.emplace_back([&, s] {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return released; });
        // Released before sending, so one slow client of the origin can't keep the others from
        // waking.
        guard.unlock();
        const std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nheld";
        kronet::SendAll(s, reply.data(), reply.size());
        // The reply has no Content-Length, so closing the connection is what marks the end of its
        // body.
        kronet::Shutdown(s, kronet::ShutdownHow::kBoth);
        kronet::CloseSocket(s);
      });
    }
  });
  const int requests = kMostWorkers + 20;
  const std::string request =
      "GET http://127.0.0.1:" + std::to_string(origin_port) + "/page HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  std::vector<kronet::Socket> clients;
  for (int i = 0; i < requests; ++i) {
    clients.push_back(Connect());
    kronet::SendAll(clients.back(), request.data(), request.size());
  }
  // Every request read and listed, the workers at their limit.
  auto listed = [&] {
    // The listener adds to this list and the janitor frees from it, so it is walked under the
    // lock.
    std::lock_guard guard(state_->state_lock);
    int count = 0;
    for (const RequestEvent* event = state_->events; event != nullptr; event = event->next) ++count;
    return count;
  };
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (listed() < requests && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(listed(), requests);
  {
    std::unique_lock guard(lock);
    // Waits for at least the limit and then checks for exactly the limit, so one worker too many
    // fails the next line.
    EXPECT_TRUE(changed.wait_for(guard, 20s, [&] { return accepted >= kMostWorkers; }));
    EXPECT_EQ(accepted, kMostWorkers);
  }
  EXPECT_LE(state_->thread_count, kMostWorkers + kServerThreads);
  {
    std::lock_guard guard(lock);
    // Set under the lock, so a serving thread can't miss it between testing the flag and going to
    // sleep. It stays true, and connections accepted later pass straight through.
    released = true;
  }
  changed.notify_all();
  int answered = 0;
  for (const kronet::Socket s : clients) {
    const std::string reply = ReadAll(s);
    if (StatusLine(reply) == "HTTP/1.0 200 OK" && reply.ends_with("held")) ++answered;
  }
  EXPECT_EQ(answered, requests);
  // Shutting the socket down makes the blocked Accept return an invalid socket, which ends the
  // acceptor's loop.
  kronet::Shutdown(origin, kronet::ShutdownHow::kBoth);
  kronet::CloseSocket(origin);
  // Joined before the serving threads, since until then it could still append to the vector that
  // the next loop walks.
  acceptor.join();
  for (std::thread& t : serving) t.join();
}

// Runs the dispatcher alone on 101 hand-made events, with a worker body that only notes its name.
TEST_F(ListenServerTest, WorkerNamesRunFromOneToNinetyNineThenZero) {
  std::mutex lock;
  std::vector<std::string> names;
  set_thread_body('l', [&](ThreadHandle* handle, const std::string&) {
    std::lock_guard guard(lock);
    names.push_back(handle->name);
  });
  std::vector<RequestEvent*> events;
  for (int i = 0; i < 101; ++i) {
    auto* event = new RequestEvent();
    event->kind = webtool::RequestKind::kDatabase;
    // Appends at the tail, so events[i] is also the i-th to be dispatched and its expected name
    // follows from i.
    RequestEvent** tail = &state_->events;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = event;
    events.push_back(event);
  }
  // These events didn't come through the request reader, so they are counted by hand; the count
  // must be back at 0 in the end.
  state_->pending_database = 101;
  std::thread dispatcher([this] { db_dispatch_loop(handle_); });
  const auto until = std::chrono::steady_clock::now() + 20s;
  for (;;) {
    {
      std::lock_guard guard(lock);
      if (names.size() == 101 || std::chrono::steady_clock::now() > until) break;
    }
    std::this_thread::sleep_for(5ms);
  }
  state_->stop = 1;
  dispatcher.join();
  EXPECT_EQ(state_->pending_database, 0);
  // Event i gets the number (i + 1) % 100: 0 gives l1, 98 gives l99, 99 gives l0 and 100 gives l1
  // again. That is why 101 names hold only 100 different ones.
  EXPECT_STREQ(events[0]->worker_name, "l1");
  EXPECT_STREQ(events[98]->worker_name, "l99");
  EXPECT_STREQ(events[99]->worker_name, "l0");
  EXPECT_STREQ(events[100]->worker_name, "l1");
  std::lock_guard guard(lock);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 100u);
  for (RequestEvent* event : events) event->done = 1;
}

TEST_F(ListenServerTest, JanitorFreesTheLeadingFinishedRunAndSparesTempWhileJobsRun) {
  RequestEvent* made[4];
  // The first two form the finished run at the head. The fourth is finished as well but stands
  // behind an unfinished one, so it has to stay.
  const uint16_t done[] = {1, 1, 0, 1};
  RequestEvent** tail = &state_->events;
  for (int i = 0; i < 4; ++i) {
    made[i] = new RequestEvent();
    made[i]->done = done[i];
    *tail = made[i];
    tail = &made[i]->next;
  }
  const std::string old_file = work_ + "/wtemp/17";
  Write(old_file, "old reply");
  const std::string new_file = work_ + "/wtemp/18";
  Write(new_file, "new reply");
  struct utimbuf ten_minutes_ago {};
  // Dated back 600 seconds, past the age at which the janitor removes a file, while the other file
  // keeps its fresh time.
  ten_minutes_ago.actime = ten_minutes_ago.modtime = time(nullptr) - 600;
  ASSERT_EQ(utime(old_file.c_str(), &ten_minutes_ago), 0);

  // A non-zero count of job runners protects temporary files but not finished events. It is a
  // global, so it is set back at once for the passes below and for other tests.
  running_job_runners = 1;
  janitor_pass(handle_);
  running_job_runners = 0;
  EXPECT_EQ(state_->events, made[2]);
  EXPECT_EQ(made[2]->next, made[3]);
  EXPECT_TRUE(fs::exists(old_file));

  janitor_pass(handle_);
  EXPECT_EQ(state_->events, made[2]);
  EXPECT_FALSE(fs::exists(old_file));
  EXPECT_TRUE(fs::exists(new_file));

  // With the third event finished, the run reaches the end of the list and both remaining events
  // go in one pass.
  made[2]->done = 1;
  janitor_pass(handle_);
  EXPECT_EQ(state_->events, nullptr);
}

// Requests read after the janitor freed the finished ones join the emptied
// list and are taken in order, interleaved with requests of another kind.
TEST_F(ListenServerTest, EventsReadAfterTheJanitorRanAreListedAndTaken) {
  // The whole request is in the socket's buffer before read_request is called, so it can run on
  // this thread without waiting. Only the writing end is closed here.
  auto read = [this](const std::string& url) {
    int pair[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const std::string request = "GET " + url + " HTTP/1.0\r\nHost: x\r\n\r\n";
    EXPECT_EQ(write(pair[1], request.data(), request.size()), static_cast<ssize_t>(request.size()));
    RequestEvent* event = read_request(pair[0], handle_);
    close(pair[1]);
    return event;
  };
  // The first round starts from an untouched list, the later ones from a list the janitor has just
  // emptied, where a stale tail would lose the new events.
  for (int round = 0; round < 3; ++round) {
    RequestEvent* first = read("http://db.pagekeep.invalid/");
    RequestEvent* other = read("http://example.invalid/");
    RequestEvent* second = read("http://db.pagekeep.invalid/x");
    ASSERT_TRUE(first && other && second);
    EXPECT_EQ(state_->events, round == 0 ? first : state_->events);
    // The proxy request lies between the two database ones. Taking by kind must step over it and
    // leave it for the proxy's turn.
    EXPECT_EQ(take_next_event(handle_, webtool::RequestKind::kDatabase), first);
    EXPECT_EQ(take_next_event(handle_, webtool::RequestKind::kDatabase), second);
    EXPECT_EQ(take_next_event(handle_, webtool::RequestKind::kDatabase), nullptr);
    EXPECT_EQ(take_next_event(handle_, webtool::RequestKind::kProxy), other);
    EXPECT_EQ(second->next, nullptr);
    // Once marked done, the three events are freed by the next pass, so the pointers are dead from
    // there on.
    first->done = other->done = second->done = 1;
    janitor_pass(handle_);
    EXPECT_EQ(state_->events, nullptr);
  }
}

TEST_F(ListenServerTest, TemporaryNamesAreClaimedOnce) {
  const auto first = temp_file_name(nullptr, "x");
  ASSERT_TRUE(first);
  // A name is claimed by creating its file, which is what keeps others from getting it.
  EXPECT_TRUE(fs::exists(*first));
  // The next number is taken already: it is skipped.
  const std::string number = first->substr(first->rfind('x') + 1);
  const std::string taken = work_ + "/wtemp/x" + std::to_string(std::stoi(number) + 1);
  Write(taken, "mine");
  const auto second = temp_file_name(nullptr, "x");
  ASSERT_TRUE(second);
  EXPECT_NE(*second, taken);
  EXPECT_EQ(Read(taken), "mine");

  std::mutex lock;
  std::set<std::string> names;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        const auto name = temp_file_name(nullptr, nullptr);
        ASSERT_TRUE(name);
        std::lock_guard guard(lock);
        // insert reports false for a name already in the set, so a name given to two threads is
        // caught here; 8 threads with 50 names each must yield 400.
        EXPECT_TRUE(names.insert(*name).second) << *name;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(names.size(), 400u);
  // Skipping taken numbers must not turn into endless retries when the folder itself doesn't
  // exist: the result is empty.
  EXPECT_FALSE(temp_file_name((work_ + "/missing").c_str(), nullptr));
}

}  // namespace
}  // namespace pagekeep
