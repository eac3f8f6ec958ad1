/*
 * Keeps the state of topic nodes in step with edits. TpcNodeTouch records an event in a node's
 * revision counter and flags, by rules that depend on the kind of knowledge base, and carries a
 * change up the parent links. It calls on TpcNodeNumber, which hands out serials from a counter
 * stored in the set, while TpcOpCheck is separate and only reads, testing a node's operators
 * against its neighbours. All access goes through the knowledge base's operation table, and the
 * results are 0 or -2.
 */
#include "fulltext/query/topic_state.h"

#include <cstddef>
#include <cstdio>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "fulltext/query/lex_defs.h"
#include "fulltext/runtime/engine_types.h"
#include "fulltext/runtime/msg.h"

namespace {

// A standard-layout type with the slot at offset 0 lets a pointer to the slot be converted to one
// to the knowledge base and back. Placing a field before the slot stops the build.
static_assert(std::is_standard_layout_v<Kb> && offsetof(Kb, slot) == 0,
              "a slot record starts the knowledge base");

// `kb` when it is given, else the knowledge base of the handle.
Kb* KbOf(Gsv* gsv, Kb* kb, uint32_t handle) { return kb != nullptr ? kb : KbOfHandle(gsv, handle); }

// A null knowledge base or a missing operation gives -2 with *value at 0, so a result of KbOf can
// be passed on unchecked. Every other nonzero code is folded into -2 too.
int GetValue(Gsv* gsv, Kb* kb, uint32_t handle, int attribute, int32_t* value) {
  *value = 0;
  if (kb == nullptr || kb->ops.GetValue == nullptr) return -2;
  return kb->ops.GetValue(gsv, kb, handle, attribute, value) == 0 ? 0 : -2;
}

int SetValue(Gsv* gsv, Kb* kb, uint32_t handle, int attribute, int32_t value) {
  if (kb == nullptr || kb->ops.SetValue == nullptr) return -2;
  return kb->ops.SetValue(gsv, kb, handle, attribute, value) == 0 ? 0 : -2;
}

// Posts `number` at level Error naming the node: its name, else its handle.
int NodeError(Gsv* gsv, Kb* kb, TpcNodeId node, int number) {
  // The handle text is the fallback; a nonempty name replaces it, cut to 63 characters. The name
  // is copied before it is released, and the constant -2 lets callers return this call directly.
  char ref[64];
  std::snprintf(ref, sizeof ref, "[Topic: 0x%lX]", static_cast<unsigned long>(node));
  char* name = nullptr;
  int32_t length = 0;
  if (kb->ops.GetText != nullptr && kb->ops.GetText(gsv, kb, node, kTpcName, &name, &length) == 0 &&
      name != nullptr) {
    if (name[0] != 0) std::snprintf(ref, sizeof ref, "%s", name);
    if (kb->ops.FreeText != nullptr) kb->ops.FreeText(gsv, kb, node, kTpcName, name);
  }
  MSG_push(gsv, kMsgError, number, ref);
  return -2;
}

// A renamed or deleted node's old name goes to the knowledge base, which
// takes every name.
int KbRenameAccept(Gsv*, Kb*, TpcNodeId, const char*) { return 0; }

// Reads the low 16 bits as a signed number, so a counter stored as 65535 and one stored as -1 both
// give -1.
int16_t Counter(int32_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF)); }

// One node's share of TpcNodeTouch; *moved tells that its state counter
// changed, so the nodes above it are touched in turn.
int TouchOne(Gsv* gsv, Kb* kb, TpcNodeId node, int kind, const char* text, bool* moved) {
  *moved = false;
  int32_t flag_value = 0;
  if (GetValue(gsv, kb, node, kTpcFlags, &flag_value) != 0) return -2;
  const uint16_t old_flags = static_cast<uint16_t>(flag_value);
  uint16_t flags = old_flags;
  // Flag changes gather in a local copy and are stored once at the end, so a touch refused below
  // leaves the stored flags alone.
  if (kb->kind == kKbKindOverlay) flags |= kTpcFlagOverlay;
  if ((kb->flags & kKbWritable) == 0) return NodeError(gsv, kb, node, kMsgTpcReadOnly);
  int32_t value = 0;
  switch (kb->flags & kKbKindBits) {
    case 0x50:
    case 0x60:
      // These kinds keep no revision counter: *moved stays false and the parents are not touched.
      if (kind == kTpcDeleted) flags |= kTpcFlagChanged;
      break;
    case 0x90:
      if (kind == kTpcCreated) {
        if (SetValue(gsv, kb, node, kTpcRevision, 1) != 0 || TpcNodeNumber(gsv, kb, node) != 0) return -2;
      } else if (kind == kTpcChanged || kind == kTpcChangedBelow) {
        if (GetValue(gsv, kb, node, kTpcRevision, &value) != 0) return -2;
        const int counter = Counter(value);
        // Counters of this kind start at 1 and only rise, so a negative one is reported as an
        // error. In kind 0xA0 negative values are the normal case.
        if (counter < 0) return NodeError(gsv, kb, node, kMsgTpcNegativeCounter);
        // Going back to 100 keeps the counter positive; a value running past 32767 would read as
        // negative and be refused on the next change.
        const int raised = counter + 1 > kTpcCounterHigh ? 100 : counter + 1;
        if (SetValue(gsv, kb, node, kTpcRevision, raised) != 0) return -2;
        *moved = true;
      } else if (kind == kTpcDeleted) {
        flags |= kTpcFlagChanged;
      }
      break;
    case 0xA0:
      if (kind == kTpcCreated) {
        if (SetValue(gsv, kb, node, kTpcRevision, -1) != 0 ||
            SetValue(gsv, kb, node, kTpcBaseRevision, -1) != 0 || TpcNodeNumber(gsv, kb, node) != 0) {
          return -2;
        }
      } else if (kind == kTpcChanged || kind == kTpcChangedBelow) {
        if (GetValue(gsv, kb, node, kTpcRevision, &value) != 0) return -2;
        const int counter = Counter(value);
        // Stays -1 when the second branch below is taken. If the counter was -1 already, as on a
        // repeated touch while upgrading, *moved is then false and the climb to the parents ends
        // there.
        int next = -1;
        // A negative revision steps down, from -1 to -2 and so on. A revision of 0 or more is
        // replaced by -1 and, for a direct change, kept as the base: 5 becomes revision -1 with
        // base 5, and later steps down leave that base alone.
        if (counter < 0 && (kb->flags & kKbUpgrading) == 0) {
          next = counter - 1 < kTpcCounterLow ? -100 : counter - 1;
          if (SetValue(gsv, kb, node, kTpcRevision, next) != 0) return -2;
        } else {
          if (SetValue(gsv, kb, node, kTpcRevision, -1) != 0 || TpcNodeNumber(gsv, kb, node) != 0) return -2;
          if (kind == kTpcChanged && SetValue(gsv, kb, node, kTpcBaseRevision, counter) != 0) return -2;
        }
        *moved = next != counter;
      } else if (kind == kTpcRenamed || kind == kTpcDeleted) {
        if (GetValue(gsv, kb, node, kTpcBaseRevision, &value) != 0) return -2;
        // Only a node with a base of 0 or more has its old name passed on; a null text skips this
        // step.
        if (Counter(value) >= 0 && text != nullptr) {
          int r = 0;
          // Compares addresses, not contents: the pointer from TpcOwnName is a marker asking for
          // the name still stored in the node. It therefore has to be used before that name is
          // overwritten.
          if (text == TpcOwnName()) {
            char* own = nullptr;
            int32_t length = 0;
            if (kb->ops.GetText != nullptr && kb->ops.GetText(gsv, kb, node, kTpcName, &own, &length) == 0) {
              r = KbRenameAccept(gsv, kb, node, own);
              if (own != nullptr && kb->ops.FreeText != nullptr)
                kb->ops.FreeText(gsv, kb, node, kTpcName, own);
            }
          } else {
            r = KbRenameAccept(gsv, kb, node, text);
          }
          if (r != 0) return -2;
        }
        if (kind == kTpcRenamed) {
          // With the base at -1, a further rename no longer passes a name on. The revision counter
          // is not stepped by a rename.
          if (SetValue(gsv, kb, node, kTpcBaseRevision, -1) != 0) return -2;
        } else {
          flags |= kTpcFlagChanged;
        }
      } else if (kind == kTpcMarked) {
        flags |= kTpcFlagMarked;
      }
      break;
    default:
      return NodeError(gsv, kb, node, kMsgTpcReadOnly);
  }
  if (flags != old_flags && SetValue(gsv, kb, node, kTpcFlags, flags) != 0) return -2;
  return 0;
}

// The nodes at the other end of a node's links: its children (through the
// child list) or its parents (through the parent list). A link list that
// runs into itself ends at the repeat.
int LinkedNodes(Gsv* gsv, Kb* kb, TpcNodeId node, bool up, std::vector<TpcNodeId>* out) {
  out->clear();
  const int first = up ? kTpcFirstParent : kTpcFirstChild;
  const int next = up ? kTpcLinkNextParent : kTpcLinkNextChild;
  const int end = up ? kTpcLinkParent : kTpcLinkChild;
  int32_t link = 0;
  if (GetValue(gsv, kb, node, first, &link) != 0) return -2;
  std::unordered_set<uint32_t> links;
  // Handle 0 ends the list, and a failed insert means the link was seen before.
  while (link != 0 && links.insert(static_cast<uint32_t>(link)).second) {
    int32_t other = 0;
    if (GetValue(gsv, kb, static_cast<uint32_t>(link), end, &other) != 0) return -2;
    if (other != 0) out->push_back(static_cast<TpcNodeId>(other));
    // The handle is passed by value, so GetValue may zero `link` before it reads the next one into
    // it.
    if (GetValue(gsv, kb, static_cast<uint32_t>(link), next, &link) != 0) return -2;
  }
  return 0;
}

// Walks from `node` down (or up) the links: every node reached must pass
// `fits` with its operator; the walk goes on past nodes of the Any operator.
// Each node is looked at once, so shared nodes cost no more than the graph.
template <typename Fits>
int WalkOperators(Gsv* gsv, Kb* kb, TpcNodeId node, bool up, Fits fits) {
  // The start node's own operator is not tested, only those linked to it. Having it in `seen`
  // keeps a cycle from expanding it again.
  std::vector<TpcNodeId> pending{node};
  std::unordered_set<TpcNodeId> seen{node};
  std::vector<TpcNodeId> linked;
  while (!pending.empty()) {
    const TpcNodeId at = pending.back();
    pending.pop_back();
    // A given knowledge base is used for every node of the walk; only with null is each handle
    // resolved to its own.
    Kb* at_kb = KbOf(gsv, kb, at);
    if (LinkedNodes(gsv, at_kb, at, up, &linked) != 0) return -2;
    for (TpcNodeId other : linked) {
      Kb* other_kb = KbOf(gsv, kb, other);
      int32_t op = 0;
      if (GetValue(gsv, other_kb, other, kTpcOperator, &op) != 0) return -2;
      if (!fits(static_cast<OpCode>(op))) return -2;
      // The low byte drops modifier bits such as Case and Many, so a modified Any is still passed
      // through, while `fits` sees the full operator.
      if ((static_cast<OpCode>(op) & 0xFF) == kOpRowAny && seen.insert(other).second)
        pending.push_back(other);
    }
  }
  return 0;
}

}  // namespace

// The node itself is touched first, and its parents only if its counter moved. On -2 the nodes
// already touched keep their new state.
int TpcNodeTouch(Gsv* gsv, Kb* kb, TpcNodeId node, int kind, const char* text) {
  Kb* node_kb = KbOf(gsv, kb, node);
  if (node_kb == nullptr) return -2;
  bool moved = false;
  if (TouchOne(gsv, node_kb, node, kind, text, &moved) != 0) return -2;
  if (!moved) return 0;
  // "Changed below" goes to every node above, once each however many paths
  // lead there.
  std::vector<TpcNodeId> pending{node};
  std::unordered_set<TpcNodeId> seen{node};
  std::vector<TpcNodeId> parents;
  while (!pending.empty()) {
    const TpcNodeId at = pending.back();
    pending.pop_back();
    if (LinkedNodes(gsv, KbOf(gsv, kb, at), at, true, &parents) != 0) return -2;
    for (TpcNodeId parent : parents) {
      if (!seen.insert(parent).second) continue;
      Kb* parent_kb = KbOf(gsv, kb, parent);
      if (parent_kb == nullptr) return -2;
      // A parent that cannot be written fails the whole touch. One whose counter does not move is
      // not climbed past.
      if (TouchOne(gsv, parent_kb, parent, kTpcChangedBelow, nullptr, &moved) != 0) return -2;
      if (moved) pending.push_back(parent);
    }
  }
  return 0;
}

int TpcNodeNumber(Gsv* gsv, Kb* kb, TpcNodeId node) {
  kb = KbOf(gsv, kb, node);
  if (kb == nullptr) return -2;
  if (kb->kind != kKbKindTopicSet) return SetValue(gsv, kb, node, kTpcSerial, 0);
  int32_t serial = 0, op = 0, flags = 0;
  if (GetValue(gsv, kb, node, kTpcSerial, &serial) != 0) return -2;
  if (serial != 0) return 0;
  if (GetValue(gsv, kb, node, kTpcOperator, &op) != 0 || GetValue(gsv, kb, node, kTpcFlags, &flags) != 0)
    return -2;
  // The answer depends on the stored operator and flags, so both must be in place before a node is
  // numbered. Any answer but 1 leaves the serial at 0, and a later call tries again.
  if (LexCharTest(gsv, static_cast<OpCode>(op), static_cast<uint32_t>(flags)) != 1) return 0;
  if (kb->ops.InfoGet == nullptr || kb->ops.InfoSet == nullptr) return -2;
  intptr_t counter = 0;  // 0 asks for the stored value
  if (kb->ops.InfoGet(gsv, kb, kKbInfoMaxIid, &counter) != 0) return -2;
  counter++;
  // The counter is stored before the serial: with 40 stored, both become 41. If the second write
  // fails, a number is skipped rather than given out twice.
  if (kb->ops.InfoSet(gsv, kb, kKbInfoMaxIid, counter) != 0) return -2;
  return SetValue(gsv, kb, node, kTpcSerial, static_cast<int32_t>(counter));
}

// Despite their names, `child_op` is tested as the container of the nodes below and `parent_op` as
// the content of the nodes above. OpCanContain answers 0 for an allowed pair. With an Any child
// over a Word, both operators are tested against `child_op`, as the walk passes through Any. A
// combiner skips the walk on its side. A misfit and a failed read both give -2.
int TpcOpCheck(Gsv* gsv, TpcNodeId node, OpCode parent_op, OpCode child_op, Kb* kb) {
  if (KbOf(gsv, kb, node) == nullptr) return -2;
  if (!OpIsCombiner(gsv, child_op) && WalkOperators(gsv, kb, node, false, [&](OpCode op) {
                                        return OpCanContain(gsv, child_op, op) == 0;
                                      }) != 0) {
    return -2;
  }
  if (!OpIsCombiner(gsv, parent_op) && WalkOperators(gsv, kb, node, true, [&](OpCode op) {
                                         return OpCanContain(gsv, op, parent_op) == 0;
                                       }) != 0) {
    return -2;
  }
  return 0;
}
