// Test helper: a topic tree as text, "Op{name}:text(child,child)", with "~"
// for Case, "*" for Many, "[w]" and "!" before a child linked with a weight
// or Not; a named child below the node shows as "{name}".
#ifndef FULLTEXT_QUERY_TOPIC_SHOW_TEST_UTIL_H_
#define FULLTEXT_QUERY_TOPIC_SHOW_TEST_UTIL_H_

#include <string>
#include <vector>

#include "fulltext/query/topic_nodes.h"

inline std::string TopicShow(Gsv* gsv, TpcNodeId node, int depth = 0) {
  if (node == 0) return "-";
  if (depth > 8) return "...";
  auto text = [&](int attribute) {
    const char* t = TpcNodeGetText(gsv, node, attribute);
    return std::string(t != nullptr ? t : "");
  };
  const OpCode op = static_cast<OpCode>(TpcNodeGet(gsv, node, kTpcOperator));
  std::string out = OpInternalName(static_cast<int>(op & 0xFF));
  if ((op & kOpCase) != 0) out = "~" + out;
  if ((op & kOpMany) != 0) out = "*" + out;
  const std::string name = text(kTpcName);
  if (!name.empty()) out += "{" + name + "}";
  const std::string word = text(kTpcText);
  if (!word.empty()) out += ":" + word;
  std::vector<std::string> children;
  for (int i = 0;; i++) {
    const TpcLinkId link = TpcNthChildLink(gsv, node, i);
    if (link == 0) break;
    TpcLinkWeightRecord w{};
    TpcLinkWeight(gsv, link, &w);
    const TpcNodeId child = static_cast<TpcNodeId>(TpcNodeGet(gsv, link, kTpcLinkChild));
    // A named child shows by name only.
    const char* child_name = TpcNodeGetText(gsv, child, kTpcName);
    std::string shown = child_name != nullptr && *child_name != 0 ? std::string("{") + child_name + "}"
                                                                  : TopicShow(gsv, child, depth + 1);
    if (w.weight != 127) shown = "[" + std::to_string(w.weight) + "]" + shown;
    children.push_back((w.not_flag != 0 ? "!" : "") + shown);
  }
  if (!children.empty()) {
    out += "(";
    for (size_t i = 0; i < children.size(); i++) out += (i > 0 ? "," : "") + children[i];
    out += ")";
  }
  return out;
}

#endif  // FULLTEXT_QUERY_TOPIC_SHOW_TEST_UTIL_H_
