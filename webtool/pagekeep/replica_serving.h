// Web-replica serving: pages the job runner stored in a repository are
// answered from there when the browser asks for them through a web-replica
// URL. The dispatcher hands each request to a worker thread; the opcodes
// that read the repository run on the database service thread.
#ifndef WEBTOOL_PAGEKEEP_REPLICA_SERVING_H_
#define WEBTOOL_PAGEKEEP_REPLICA_SERVING_H_

#include <string>
#include <string_view>

#include "webtool/common/url_grammar.h"
#include "webtool/pagekeep/listen_server.h"
#include "webtool/pagekeep/server_state.h"

namespace pagekeep {

// What every stored page that is not sent exactly as stored carries: its
// scripts run, in an origin of their own.
inline constexpr char kStoredPagePolicy[] =
    "Content-Security-Policy: sandbox allow-scripts allow-forms allow-popups";

// Thread 'c' and its loop.
void replica_dispatch_thread(ThreadHandle* handle, const std::string& argument);
void replica_dispatch_loop(ThreadHandle* handle);
// Thread 'k': one web-replica request.
void replica_worker_thread(ThreadHandle* handle, const std::string& argument);
void replica_worker(ThreadHandle* handle, RequestEvent* event);

// Opcode 21: the stored element of `url` as the whole reply. Returns 1.
int serve_replica_element(const char* reply_path, const webtool::ReplicaUrl* url, ThreadHandle* handle);
// Opcode 23: a form post to a stored page or a stored link. Returns 1.
int post_replica_page(const char* reply_path, const webtool::ReplicaUrl* url, ThreadHandle* handle);

// A stored HTML page's links to paths of its own site (src="/pic.gif") as
// links to the stored copies of that site: "http://[wr…]host/pic.gif",
// taken from the page's replica URL `url`; the page unchanged when `url` is
// no replica URL.
std::string stored_site_paths(std::string_view body, std::string_view url);

// The stored reply as it goes to the browser, or none when it holds no
// readable header section. Stored images and ".class" files go exactly as
// stored; anything else gets kStoredPagePolicy and a Content-Length of its
// body. An HTML page ("text/html" in `content_type`, the URL not ending in
// ".class") has its stored links turned into the browser's form and `bar`
// appended.
std::optional<std::string> finish_stored_reply(std::string_view stored, std::string_view content_type,
                                               std::string_view url, std::string_view bar,
                                               const webtool::UrlAliases& aliases);

}  // namespace pagekeep

#endif  // WEBTOOL_PAGEKEEP_REPLICA_SERVING_H_
