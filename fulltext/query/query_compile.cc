// Query compilation under a parser option block.
#include "fulltext/query/query_compile.h"

#include "fulltext/query/kb_registry.h"
#include "fulltext/query/op_table.h"
#include "fulltext/query/topic_nodes.h"
#include "fulltext/query/topic_tree.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"

// *tree stays 0 on every failure. A root without weight or Not flag is handed over as it is;
// otherwise both values go into a link record, which needs a parent node to hang from.
int QueryTreeBuild(Gsv* gsv, Kb* kb, TpcNodeId* tree, const char* text, intptr_t, const QpOptions* options) {
  *tree = 0;
  PqOptions o{};
  PqOptFromQp(options, &o);
  TpcNodeId root = 0;
  int weight = kPqNoWeight;
  int not_flag = 0;
  if (TpcTreeBuild(gsv, &o, text, kb, nullptr, &root, &weight, &not_flag) != 0 || root == 0) {
    MSG_push(gsv, kMsgError, kMsgQueryCompile, text != nullptr ? text : "");
    return -2;
  }
  if (weight == kPqNoWeight && not_flag == 0) {
    *tree = root;
    return 0;
  }
  TpcNodeId top = 0;
  TpcLinkId link = 0;
  const TpcLinkWeightRecord w{static_cast<uint8_t>(not_flag != 0 ? 1 : 0), static_cast<uint8_t>(weight), 0};
  // A failed TpcNodeNew skips the link and may leave top at 0, hence the test below. The caller
  // has received neither node, so both are released here.
  if (TpcNodeNew(gsv, KbDefault(gsv, kb), &top, nullptr, kOpRowAnd) != 0 ||
      TpcLinkAdd(gsv, &link, top, root, -1, &w) != 0) {
    if (top != 0) TpcNodeFreeIfUnused(gsv, top);
    TpcNodeFreeIfUnused(gsv, root);
    MSG_push(gsv, kMsgError, kMsgQueryCompile, text);
    return -2;
  }
  *tree = top;
  return 0;
}

// The block is cached in gsv->qparser_options, so later calls skip the preference. A failed load
// stores nothing, and the next call tries again.
QpOptions* QueryTaskOptions(Gsv* gsv) {
  if (gsv->qparser_options == nullptr) {
    QpOptions* block = nullptr;
    if (PREF_qparser(gsv, kQpSimple, PREF_node(gsv, kQueryParserPref), 0, &block) < 0 || block == nullptr) {
      return nullptr;
    }
    gsv->qparser_options = block;
  }
  return static_cast<QpOptions*>(gsv->qparser_options);
}

void QueryTaskOptionsFree(Gsv* gsv) {
  if (gsv->qparser_options == nullptr) return;
  PREF_qparserfree(gsv, static_cast<QpOptions*>(gsv->qparser_options));
  // Without this reset QueryTaskOptions would hand out the freed block; with it, the next call
  // loads afresh.
  gsv->qparser_options = nullptr;
}

int QueryCompileDefault(Gsv* gsv, Kb* kb, TpcNodeId* tree, const char* text, intptr_t unused) {
  *tree = 0;
  QpOptions* options = QueryTaskOptions(gsv);
  // No kMsgQueryCompile is posted on this path, unlike a failure inside QueryTreeBuild.
  if (options == nullptr) return -2;
  return QueryTreeBuild(gsv, kb, tree, text, unused, options);
}

int QueryTreeRelease(Gsv* gsv, TpcNodeId tree) { return TpcNodeFreeIfUnused(gsv, tree); }
