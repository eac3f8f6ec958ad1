// Knowledge-base graphs over arbitrary texts: the input's first line is a
// query text (or, after '@', a topic name), the other lines "name=text"
// expansions of an attached knowledge base. Every depth limit is tried; a
// graph ends with 0 or a status, within its node and edge bounds, and its
// edges come in pairs.
#include <cstdint>
#include <map>
#include <string>

#include "fulltext/query/kb_files.h"
#include "fulltext/query/kb_graph.h"
#include "fulltext/query/kb_rows_test_util.h"
#include "fulltext/query/topic_tree.h"
#include "fulltext/runtime/engine.h"
#include "fuzz/fulltext/fuzz_task.h"

namespace {

std::string g_dir;
// The row hooks reach this map through g_rows, so each input refills it in place.
std::map<std::string, std::string> g_expansions;
int g_session = 0;
KbLink* g_link = nullptr;

// Sets up the task and the attached knowledge base once. The rows and gateway hooks are in place
// before the attach, and a failed step leaves null for all later inputs.
Gsv* Task() {
  static Gsv* gsv = []() -> Gsv* {
    g_dir = FuzzFolder("/tmp/kb_graph_fuzz_XXXXXX");
    Gsv* task = StartFuzzTask();
    if (task == nullptr) return nullptr;
    g_rows = &g_expansions;
    KbSetGatewayOps(&kRowsOps);
    const std::string path = g_dir + "/thes.skb";
    if (!WriteFuzzInput(path, nullptr, 0)) return nullptr;
    const KbAttachRequest attach{0, path.c_str(), "thes"};
    if (KbAttach(task, &g_session, &g_link, &attach) != 0) return nullptr;
    return task;
  }();
  return gsv;
}

// Traps unless the counts are within bounds, the edges are even in number and every child edge
// exists. A child must also have a higher index than its parent (node 3 may lead to 4, not to 3 or
// 2), which rules out cycles.
void Check(const KbGraph* g) {
  if (g->node_count > kKbGraphNodeMax || g->edge_count > kKbGraphEdgeMax || g->edge_count % 2 != 0)
    __builtin_trap();
  for (int32_t i = 0; i < g->node_count; i++) {
    const KbGraphNode& n = g->nodes[i];
    for (int32_t e = 0; e < n.child_count; e++) {
      if (n.children[e] < 0 || n.children[e] >= g->edge_count) __builtin_trap();
      const int32_t child = g->edges[n.children[e]].node;
      if (child <= i || child >= g->node_count) __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Gsv* gsv = Task();
  if (gsv == nullptr) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  g_expansions.clear();
  size_t end = input.find('\n');
  const std::string first = input.substr(0, end);
  // With no newline the whole input is the query and this loop is skipped. The first '=' splits a
  // line, so "a=b=c" maps a to "b=c"; "=c" is dropped for its empty name, and a repeated name
  // keeps the last text.
  while (end != std::string::npos) {
    const size_t next = input.find('\n', end + 1);
    const std::string line =
        input.substr(end + 1, next == std::string::npos ? std::string::npos : next - end - 1);
    const size_t eq = line.find('=');
    if (eq != std::string::npos && eq > 0) g_expansions[line.substr(0, eq)] = line.substr(eq + 1);
    end = next;
  }
  // The text is passed on as a C string, which a zero byte would cut short.
  if (first.find('\0') != std::string::npos) return 0;
  const bool topic = !first.empty() && first[0] == '@';
  for (int depth : {kKbGraphNoLimit, kKbGraphFirstLevel, kKbGraphOwnLink, kKbGraphShallow, 2}) {
    KbGraphRequest request;
    request.depth = depth;
    KbGraph* g = nullptr;
    const int r = topic ? KbGraphFromText(gsv, &g_session, nullptr, first.c_str() + 1, nullptr, &request, &g)
                        : KbGraphFromText(gsv, &g_session, nullptr, nullptr, first.c_str(), &request, &g);
    // Success must deliver a graph and failure must leave the pointer null, so nothing is left to
    // free after a failure.
    if (r == 0) {
      if (g == nullptr) __builtin_trap();
      Check(g);
      KbGraphFree(gsv, g);
    } else if (g != nullptr) {
      __builtin_trap();
    }
  }
  return 0;
}
