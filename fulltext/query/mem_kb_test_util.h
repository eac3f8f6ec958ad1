// A knowledge base in memory for tests of the layers above the operation
// table: attribute values and texts by handle, in the task's slot table.
#ifndef FULLTEXT_QUERY_MEM_KB_TEST_UTIL_H_
#define FULLTEXT_QUERY_MEM_KB_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "fulltext/query/kb.h"
#include "fulltext/query/op_table.h"
#include "fulltext/storage/dlst.h"

// A knowledge base in memory, registered in the task's slot table, until the
// record-table topic sets take its place in these tests.
struct MemKb {
  Kb kb{};
  Gsv* gsv;
  // Nodes and links share this map: the outer key is the handle, the inner one the attribute
  // number. An attribute never set reads as 0.
  std::map<uint32_t, std::map<int, int32_t>> values;
  std::map<uint32_t, std::map<int, std::string>> texts;
  std::set<char*> live;  // texts handed out and not yet freed
  int freed = 0;
  intptr_t max_iid = 0;
  const char* last_freed = nullptr;
  // Counting from 1 keeps the first row distinct from 0, which ends the link chains.
  uint32_t next_row = 1;

  explicit MemKb(Gsv* task, uint32_t flags = 0x91) : gsv(task) {
    kb.kind = kKbKindTopicSet;
    kb.flags = flags;
    EXPECT_EQ(KbSlotAlloc(gsv, &kb.slot), 0);
    // The operations are lambdas without captures, as plain function pointers require, so they
    // find their MemKb through this registry by the Kb address.
    Registry()[&kb] = this;
    // Hands out a heap copy that must come back through FreeText. The size counts the terminator,
    // so "cat" gives 4. A missing text is no error: the result is null, 0 and status 0.
    kb.ops.GetText = [](Gsv*, Kb* k, uint32_t h, int a, char** t, int32_t* n) {
      MemKb* m = Of(k);
      auto node = m->texts.find(h);
      // The default iterator only fills the other branch; the test below checks the node first and
      // never compares it.
      auto it = node != m->texts.end() ? node->second.find(a) : std::map<int, std::string>::iterator();
      if (node == m->texts.end() || it == node->second.end()) {
        *t = nullptr;
        *n = 0;
        return 0;
      }
      *t = strdup(it->second.c_str());
      *n = static_cast<int32_t>(it->second.size() + 1);
      m->live.insert(*t);
      return 0;
    };
    kb.ops.FreeText = [](Gsv*, Kb* k, uint32_t, int, char* t) {
      MemKb* m = Of(k);
      m->last_freed = t;
      // Erasing must find exactly one entry, so a pointer that was not handed out, or is returned
      // twice, fails the test.
      EXPECT_EQ(m->live.erase(t), 1u);
      m->freed++;
      free(t);
      return 0;
    };
    // A zero size or null text removes the attribute. Otherwise the text is copied up to its
    // terminator and the size is not used further.
    kb.ops.SetText = [](Gsv*, Kb* k, uint32_t h, int a, const char* t, int32_t n) {
      if (n == 0 || t == nullptr) {
        Of(k)->texts[h].erase(a);
      } else {
        Of(k)->texts[h][a] = t;
      }
      return 0;
    };
    kb.ops.GetValue = [](Gsv*, Kb* k, uint32_t h, int a, int32_t* v) {
      // A read changes nothing.
      auto& values = Of(k)->values;
      // find is used because operator[] would insert an empty entry for an unknown handle.
      auto node = values.find(h);
      *v = 0;
      if (node != values.end()) {
        auto it = node->second.find(a);
        if (it != node->second.end()) *v = it->second;
      }
      return 0;
    };
    kb.ops.SetValue = [](Gsv*, Kb* k, uint32_t h, int a, int32_t v) {
      Of(k)->values[h][a] = v;
      return 0;
    };
    kb.ops.InfoGet = [](Gsv*, Kb* k, int item, intptr_t* v) {
      switch (item) {
        case kKbInfoMaxIid:
          // Only a zero value is filled in; a non-zero one passed by the caller stays as it is.
          if (*v == 0) *v = Of(k)->max_iid;
          return 0;
        case 3:
        case 4:
          *v = Of(k)->next_row;
          return 0;  // node and link rows share one count
        case 5:
        case 8:
          *v = 0;
          return 0;  // no name or text index
        default:
          return -2;
      }
    };
    kb.ops.InfoSet = [](Gsv*, Kb* k, int item, intptr_t v) {
      if (item != kKbInfoMaxIid) return -2;
      Of(k)->max_iid = v;
      return 0;
    };
    // The handle is the slot's base combined with the next row number. The operator is always
    // stored, the name only when given.
    kb.ops.NodeCreate = [](Gsv*, Kb* k, TpcNodeId* n, const char* name, uint32_t op) {
      MemKb* m = Of(k);
      *n = m->kb.slot.handle_base | m->next_row++;
      m->values[*n][kTpcOperator] = static_cast<int32_t>(op);
      if (name != nullptr) m->texts[*n][kTpcName] = name;
      return 0;
    };
    kb.ops.NodeDelete = [](Gsv* g, Kb* k, TpcNodeId n, int) {
      MemKb* m = Of(k);
      // Each LinkRemove moves the node's first-parent head on to the next link, so the loop ends
      // when the chain is empty.
      while (m->values[n][kTpcFirstParent] != 0) {
        k->ops.LinkRemove(g, k, static_cast<TpcLinkId>(m->values[n][kTpcFirstParent]));
      }
      m->values.erase(n);
      m->texts.erase(n);
      return 0;
    };
    // A link sits in two chains at once, the parent's list of children and the child's list of
    // parents, and enters both at the head. The old heads are saved in the link before they are
    // overwritten.
    kb.ops.LinkCreate = [](Gsv*, Kb* k, TpcLinkId* l, TpcNodeId p, TpcNodeId c, int) {
      MemKb* m = Of(k);
      *l = m->kb.slot.writable_base | m->next_row++;
      // The reference stays valid while the lines below insert other handles, since map insertions
      // do not move elements.
      auto& lv = m->values[*l];
      lv[kTpcLinkParent] = static_cast<int32_t>(p);
      lv[kTpcLinkChild] = static_cast<int32_t>(c);
      lv[kTpcLinkNextChild] = m->values[p][kTpcFirstChild];
      lv[kTpcLinkNextParent] = m->values[c][kTpcFirstParent];
      m->values[p][kTpcFirstChild] = static_cast<int32_t>(*l);
      m->values[c][kTpcFirstParent] = static_cast<int32_t>(*l);
      return 0;
    };
    kb.ops.LinkRemove = [](Gsv*, Kb* k, TpcLinkId l) {
      MemKb* m = Of(k);
      // Walks a pointer to the slot that holds the current link, so the head and an inner link are
      // replaced the same way. With links C, B, A, removing B writes A into the next field of C.
      auto unchain = [m, l](int32_t* head, int next) {
        while (*head != 0) {
          if (static_cast<TpcLinkId>(*head) == l) {
            *head = m->values[l][next];
            return;
          }
          head = &m->values[static_cast<uint32_t>(*head)][next];
        }
      };
      unchain(&m->values[static_cast<uint32_t>(m->values[l][kTpcLinkParent])][kTpcFirstChild],
              kTpcLinkNextChild);
      unchain(&m->values[static_cast<uint32_t>(m->values[l][kTpcLinkChild])][kTpcFirstParent],
              kTpcLinkNextParent);
      // Comes last because both walks read the link's ends and next fields.
      m->values.erase(l);
      return 0;
    };
  }
  ~MemKb() {
    // Ring texts go back through FreeText, which looks the Kb up in the registry; the entry must
    // therefore be erased after this loop.
    for (KbTextRingEntry& e : kb.ring) {
      if (e.text != nullptr) kb.ops.FreeText(gsv, &kb, e.handle, e.attribute, e.text);
    }
    KbSlotFree(gsv, &kb.slot);
    Registry().erase(&kb);
  }
  static std::map<const Kb*, MemKb*>& Registry() {
    static std::map<const Kb*, MemKb*> all;
    return all;
  }
  // An unregistered Kb makes at() throw.
  static MemKb* Of(Kb* k) { return Registry().at(k); }
  TpcNodeId Node(const char* name, OpCode op = kOpRowOr) {
    TpcNodeId n = 0;
    kb.ops.NodeCreate(gsv, &kb, &n, name, op);
    return n;
  }
};

#endif  // FULLTEXT_QUERY_MEM_KB_TEST_UTIL_H_
