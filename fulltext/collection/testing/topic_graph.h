// Topic trees in memory for the access classes' tests and fuzz targets: the
// query layer's node services (AccessNodeOps) over a graph held here, with
// the operator classes and arities of the operator table, value arrays
// without a capacity, and a word-expansion class that only counts.
//
// Nodes are numbered from 1; link handles carry bit 30. Install() makes a
// graph the current one; Uninstall() puts back what was there.
#ifndef FULLTEXT_COLLECTION_TESTING_TOPIC_GRAPH_H_
#define FULLTEXT_COLLECTION_TESTING_TOPIC_GRAPH_H_

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "fulltext/storage/access.h"

// Nodes and links refer to each other by index, never by pointer. A caller walks a node's children
// by asking the node for attribute 7, then each link for 14 (its target) and 16 (the next link)
// until 0 comes back. Build the graph with Add and Connect first, then call Install, which works
// out the order of the links. The service callbacks receive no graph argument and find it through
// Current(), so one graph is in use at a time.
struct TopicGraph {
  struct Node {
    uint32_t op = 0;
    int32_t stamp = 0;
    int32_t value = 0;
    int32_t weight = 0;  // attribute 4
    std::string word;
    // A name makes the node top-level: only named nodes are counted by info item 5 and found by
    // resolve.
    std::string name;
    std::vector<uint32_t> links;  // indexes into `links`
    // Raised once per Connect, so a child linked twice under one parent counts 2.
    int parents = 0;
  };
  struct Link {
    uint32_t target;
    int weight;
    int not_flag;
  };
  // Link 3 has the handle 0x40000003. Node numbers must stay below this bit, or IsLink takes them
  // for links.
  static constexpr uint32_t kLinkBit = 0x40000000;

  std::vector<Node> nodes{Node{}};  // node 0 is none
  // Entry 0 is a filler, which leaves 0 free to mean "no link" in handles and in next_link_.
  std::vector<Link> links{Link{}};
  int words_made = 0;
  int words_freed = 0;

  // Returns the new node's number. The vector may grow and move its nodes, so references to nodes
  // and text pointers from GetText do not survive a call.
  uint32_t Add(uint32_t op, const std::string& word = "", int32_t stamp = 0) {
    Node n;
    n.op = op;
    n.word = word;
    n.stamp = stamp;
    nodes.push_back(n);
    return static_cast<uint32_t>(nodes.size() - 1);
  }
  // Children keep the order of the calls. Both numbers must come from Add, as they are not
  // checked. After Install, a new link needs another Index() before it is read, because Get looks
  // up next_link_ without checking its size.
  void Connect(uint32_t parent, uint32_t child, int weight = 127, int not_flag = 0) {
    links.push_back({child, weight, not_flag});
    nodes[parent].links.push_back(static_cast<uint32_t>(links.size() - 1));
    nodes[child].parents++;
  }

  // The static inside the function gives a single slot for the whole program, although the header
  // may be included in several sources.
  static TopicGraph*& Current() {
    static TopicGraph* g = nullptr;
    return g;
  }
  static bool IsLink(uint32_t h) { return (h & kLinkBit) != 0; }

  // The classes and arities of the operator table's rows.
  static int Class(uint32_t op) {
    // The low byte picks the row and higher bits do not matter here: 0x40C is row 12, class 2.
    const uint32_t row = op & 0xFF;
    if ((row >= 5 && row <= 8) || (row >= 45 && row <= 48)) return 1;
    if ((row >= 11 && row <= 15) || row == 40 || row == 43) return 2;
    if ((row >= 18 && row <= 22) || row == 35 || row == 36) return 3;
    if (row >= 23 && row <= 34) return 4;
    return 0;
  }
  static int Arity(uint32_t op) {
    const uint32_t row = op & 0xFF;
    int arity = Class(op) == 1 || row == 40 ? 8 : Class(op) == 0 ? 0 : 1;
    // Bit 0x400 lifts an arity of 1 to 8 and leaves 0 alone: row 23 gives 1 as 0x17 and 8 as
    // 0x417.
    if (arity == 1 && (op & 0x400) != 0) arity = 8;
    return arity;
  }

  // Unknown attributes and numbers out of range read as 0 instead of failing, the same answer as
  // for a value that is zero or a list that has ended.
  static int32_t Get(Gsv*, uint32_t h, int attribute) {
    TopicGraph* g = Current();
    if (IsLink(h)) {
      const uint32_t i = h & ~kLinkBit;
      if (i == 0 || i >= g->links.size()) return 0;
      const Link& l = g->links[i];
      switch (attribute) {
        case 14:
          return static_cast<int32_t>(l.target);
        case 16:
          return static_cast<int32_t>(g->next_link_[i]);
        default:
          return 0;
      }
    }
    if (h == 0 || h >= g->nodes.size()) return 0;
    const Node& n = g->nodes[h];
    switch (attribute) {
      case 1:
        return static_cast<int32_t>(n.op);
      case 2:
        return n.value;
      case 3:
        return n.stamp;
      case 4:
        return n.weight;
      case 7:
        return n.links.empty() ? 0 : static_cast<int32_t>(kLinkBit | n.links[0]);
      case 8:
        return n.parents;
      default:
        return 0;
    }
  }
  static const char* GetText(Gsv*, uint32_t h, int attribute) {
    TopicGraph* g = Current();
    if (IsLink(h) || h == 0 || h >= g->nodes.size()) return nullptr;
    const Node& n = g->nodes[h];
    // An empty word comes back as "", while an empty name below comes back as null.
    if (attribute == 11) return n.word.c_str();
    if (attribute == 9) return n.name.empty() ? nullptr : n.name.c_str();
    return nullptr;
  }

  // Which link follows each link in its parent's list.
  void Index() {
    // Starting from zeros leaves 0 behind the last link of each node. Links {2, 5, 7} give 2 the
    // handle of 5, 5 the handle of 7, and 7 nothing.
    next_link_.assign(links.size(), 0);
    for (const Node& n : nodes) {
      // Written as k + 1 < size because size() - 1 would wrap around for a node without links.
      for (size_t k = 0; k + 1 < n.links.size(); k++) next_link_[n.links[k]] = kLinkBit | n.links[k + 1];
    }
  }

  // Pair each call with Uninstall(): a second Install before it would save this graph's own
  // services as the ones to put back.
  void Install() {
    Index();
    saved_ops_ = AccessNodeOpsGet();
    Current() = this;
    static const AccessClass kWords = {
        [](Gsv*, AccessObject*, uint32_t, const void*) { return Current()->words_made++, 0; },
        [](Gsv*, AccessObject*) { Current()->words_freed++; },
    };
    static const AccessNodeOps kOps = {
        .get = Get,
        .get_text = GetText,
        .set =
            [](Gsv*, uint32_t h, int attribute, int32_t value) {
              TopicGraph* g = Current();
              // Attribute 4 of a node is the only one that can be written; links and other
              // attributes are refused.
              if (IsLink(h) || h == 0 || h >= g->nodes.size() || attribute != 4) return -2;
              g->nodes[h].weight = value;
              return 0;
            },
        .touch = [](Gsv*, uint32_t) { return 0; },
        .resolve =
            [](Gsv*, void*, int kind, intptr_t key, intptr_t* out) {
              TopicGraph* g = Current();
              *out = 0;
              if (kind != 3) return -2;
              // Top-level index i: the i-th named node.
              intptr_t i = 0;
              for (size_t n = 1; n < g->nodes.size(); n++) {
                if (g->nodes[n].name.empty()) continue;
                // Keys count named nodes from 0: if only nodes 2 and 4 have names, key 1 gives
                // node 4. The comma stores the node and then returns 0.
                if (i++ == key) return *out = static_cast<intptr_t>(n), 0;
              }
              return -2;
            },
        .info =
            [](Gsv*, void*, int item, intptr_t* value) {
              TopicGraph* g = Current();
              intptr_t named = 0;
              // Node 0 has no name and is not counted here, but it is included in the size that
              // other items return.
              for (const Node& n : g->nodes) named += n.name.empty() ? 0 : 1;
              *value = item == 5 ? named : static_cast<intptr_t>(g->nodes.size());
              return 0;
            },
        .link_weight =
            [](Gsv*, uint32_t h, AccessLinkWeight* out) {
              TopicGraph* g = Current();
              // Needs a link handle: the mask only drops bit 30, so a node number would pick the
              // link with the same index.
              const uint32_t i = h & ~kLinkBit;
              if (i == 0 || i >= g->links.size()) return -2;
              out->weight = g->links[i].weight;
              out->not_flag = g->links[i].not_flag;
              return 0;
            },
        .ref_text = [](Gsv*, uint32_t) { return "[Topic]"; },
        .display_text = nullptr,
        .op_class = [](Gsv*, uint32_t op) { return Class(op); },
        .op_arity = [](Gsv*, uint32_t op) { return Arity(op); },
        .op_text_arg = [](Gsv*, uint32_t op) { return Class(op) == 3; },
        .op_expands = nullptr,
        .relation = nullptr,
        .list = nullptr,
        .list_free = nullptr,
        .thesaurus_stamp = nullptr,
        .leaf_expand = nullptr,
        .leaf_free = nullptr,
        .array_new =
            [](Gsv*, void** out, void*, int) {
              *out = &Current()->arrays_.emplace_back();
              return 0;
            },
        .array_free =
            [](Gsv*, void* a) {
              Current()->arrays_.remove_if(
                  [a](const std::unordered_map<uint32_t, int32_t>& m) { return &m == a; });
            },
        .array_set =
            [](Gsv*, void* a, uint32_t node, int32_t value) {
              (*static_cast<std::unordered_map<uint32_t, int32_t>*>(a))[node] = value;
              return 0;
            },
        .array_get =
            [](Gsv*, void* a, uint32_t node) {
              auto* m = static_cast<std::unordered_map<uint32_t, int32_t>*>(a);
              // find() instead of [] keeps a read from adding an entry; a node never set reads as
              // 0.
              auto it = m->find(node);
              return it != m->end() ? it->second : 0;
            },
        .reader_new = nullptr,
        .reader_free = nullptr,
        .reader_target = nullptr,
        .evaluate = nullptr,
    };
    AccessSetNodeOps(&kOps);
    AccessSetClass(3, &kWords);
  }
  // Free objects and arrays made under this graph first, since their callbacks go through
  // Current(), which is null from here on. Class 3 is cleared, not restored.
  void Uninstall() {
    AccessSetClass(3, nullptr);
    AccessSetNodeOps(saved_ops_);
    Current() = nullptr;
  }

 private:
  std::vector<uint32_t> next_link_;
  // A list keeps its elements in place while others come and go, so the addresses handed out by
  // array_new stay valid until array_free.
  std::list<std::unordered_map<uint32_t, int32_t>> arrays_;  // value arrays, by address
  const AccessNodeOps* saved_ops_ = nullptr;
};

#endif  // FULLTEXT_COLLECTION_TESTING_TOPIC_GRAPH_H_
