// Query profiles: the shared network, its building from topic trees, the
// document feed, change propagation, evaluation and hits.
#include "fulltext/query/profile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "fulltext/query/prf_internal.h"
#include "fulltext/query/query_compile.h"
#include "fulltext/query/score.h"
#include "fulltext/query/thesaurus.h"
#include "fulltext/query/topic_nodes.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/storage/sdb.h"

namespace {

// Builds one shared network of nodes and links from stored queries, runs documents through it and
// reports the queries each document satisfies. A node that gets a hit passes it up its parent
// links in PrfPropagate until queries join a candidate list; only those candidates are scored,
// from the top down, with results cached in the nodes. Node state belongs to a document through a
// generation number, so a reset needs no sweep over the nodes. For each document, PrfDocFeed must
// run to its end token before PrfHitsGet, which scores, returns the hits and resets.
constexpr int kColour = 0;
// Fixed-point 1.0 with 15 fraction bits; a product of two such values must be shifted right by 15.
constexpr int32_t kOne = 0x8000;
// The document length is stored in 16 bits, so it is cut to this before the cast: 70000 words
// count as 65520.
constexpr uint16_t kDocLengthCap = 65520;

// The low byte selects the operator; modifiers such as Order and Case sit above it and must be
// masked off before operators are compared.
OpCode Row(OpCode code) { return code & 0xFF; }

bool IsComb(const PrfNode* n) { return n->kind == kPrfKindCombiner || n->kind == kPrfKindProximity; }
PrfComb* AsComb(PrfNode* n) { return reinterpret_cast<PrfComb*>(n); }
LtabLeaf* AsLeaf(PrfNode* n) { return reinterpret_cast<LtabLeaf*>(n); }

// Document generations are even. The low bit of a leaf's generation says its instance list has
// been put in order, so it is ignored here.
bool Current(const Prf* prf, const PrfNode* n) { return (n->generation & ~1) == prf->generation; }

// Takes the link out of its target's parent list. The registered mark makes a second call do
// nothing.
void Unregister(PrfLink* link) {
  PrfNode* t = link->target;
  if (t == nullptr || (link->marks & kPrfMarkRegistered) == 0) return;
  for (PrfLink** p = &t->parents; *p != nullptr; p = &(*p)->next_parent) {
    if (*p == link) {
      *p = link->next_parent;
      break;
    }
  }
  // A count that has reached the cap no longer tells the true number of parents, so it stays
  // there; only the parent list decides whether a node is still reached.
  if (t->parent_count > 0 && t->parent_count < kPrfParentCap) t->parent_count--;
  link->marks &= static_cast<uint8_t>(~kPrfMarkRegistered);
}

// Frees the nodes of `work` that no link reaches any more, and the links
// below them.
void FreeUnreached(Prf* prf, std::vector<PrfNode*>& work) {
  // An explicit work list takes the place of recursion, so deep trees do not use up the stack.
  Gsv* gsv = prf->gsv;
  while (!work.empty()) {
    PrfNode* n = work.back();
    work.pop_back();
    // A node with a parent left is shared and must stay, together with all below it.
    if (n == nullptr || n->parents != nullptr) continue;
    switch (n->kind) {
      case kPrfKindCombiner:
      case kPrfKindProximity: {
        PrfComb* c = AsComb(n);
        PrfLink* l = c->children;
        while (l != nullptr) {
          PrfLink* next = l->next_sibling;
          PrfNode* t = l->target;
          // Unregistering comes before the target is queued, so that the target's parent list is
          // already shorter when it is examined.
          Unregister(l);
          PrfPoolPut(gsv, prf->ntab->link, l);
          work.push_back(t);
          l = next;
        }
        PrfPoolPut(gsv, prf->ntab->comb, c);
        break;
      }
      case kPrfKindLeaf:
        LtabLeafFree(prf, AsLeaf(n));
        break;
      case kPrfKindTest:
        FtabTestFree(prf, reinterpret_cast<FtabTest*>(n));
        break;
      case kPrfKindZone:
        LtabZoneFree(prf, AsLeaf(n));
        break;
      default:
        break;
    }
  }
}

// Frees a chain of sibling links not yet under a parent.
void FreeChain(Prf* prf, PrfLink* links) {
  while (links != nullptr) {
    PrfLink* next = links->next_sibling;
    // The link is cut off from its siblings first, so PrfLinkFree handles it alone while the loop
    // goes on from the saved pointer.
    links->next_sibling = nullptr;
    PrfLinkFree(prf, links);
    links = next;
  }
}

// Counts the word positions a phrase child takes up. Alternatives under Any share a place, so the
// longest counts; other operators add up. A word followed by an Any of a one-word and a two-word
// phrase gives 3.
int PhraseLength(PrfNode* n) {
  if (!IsComb(n)) return 1;
  PrfComb* c = AsComb(n);
  int total = 0;
  for (PrfLink* l = c->children; l != nullptr; l = l->next_sibling) {
    const int len = PhraseLength(l->target);
    total = Row(c->code) == kOpRowAny ? std::max(total, len) : total + len;
  }
  return total;
}

// Compares two sibling chains in order. Targets are compared by address, which works because equal
// subtrees are shared as they are built.
bool SameChildren(const PrfLink* a, const PrfLink* b) {
  for (; a != nullptr && b != nullptr; a = a->next_sibling, b = b->next_sibling) {
    if (a->target != b->target || a->weight != b->weight || a->flags != b->flags) return false;
  }
  return a == nullptr && b == nullptr;
}

// Returns a node for the operator over these children, reusing an equal one if the network has it.
// The chain is consumed in every case: it goes under the new node, or is freed on a match or on
// failure. A negative needs_all lets the operator decide.
PrfNode* MakeNode(Prf* prf, OpCode code, long distance, PrfLink* children, int needs_all) {
  Gsv* gsv = prf->gsv;
  if (children == nullptr) return nullptr;
  const OpCode row = Row(code);
  // A phrase gets its own length as distance, whatever the caller passed, so equal phrases also
  // compare equal in the search below.
  if (row == kOpRowPhrase) {
    int length = 0;
    for (PrfLink* l = children; l != nullptr; l = l->next_sibling) length += PhraseLength(l->target);
    distance = length;
  }
  // A Near without a distance is unlimited; ProxCount applies a limit only from 0 upwards.
  if (row == kOpRowNear && distance == 0) distance = -1;
  for (PrfLink* l = children; l != nullptr; l = l->next_sibling) {
    // Missing weights are filled in before the search for an equal node, because SameChildren
    // compares weights. Accrue defaults to 50, so that a single full child does not already give
    // the top score.
    if (l->weight == kPrfNoWeight || l->weight == 127) l->weight = row == kOpRowAccrue ? 50 : 100;
  }
  // The child with the fewest parents holds the candidates for sharing.
  PrfLink* fewest = children;
  for (PrfLink* l = children; l != nullptr; l = l->next_sibling) {
    if (l->target->parent_count < fewest->target->parent_count) fewest = l;
  }
  for (PrfLink* p = fewest->target->parents; p != nullptr; p = p->next_parent) {
    PrfNode* parent = p->parent;
    // The links of the new chain are registered with their targets too but have no parent yet, so
    // they are skipped.
    if (parent == nullptr || !IsComb(parent)) continue;
    PrfComb* c = AsComb(parent);
    if (c->code == code && c->distance == distance && SameChildren(c->children, children)) {
      // The targets survive this, since the links of the node found still reach them.
      FreeChain(prf, children);
      return parent;
    }
  }
  auto* c = static_cast<PrfComb*>(PrfPoolNew(gsv, prf->ntab->comb));
  if (c == nullptr) {
    PrfNoMemory(gsv, "PrfCombMake");
    FreeChain(prf, children);
    return nullptr;
  }
  c->node.kind = OpIsCombiner(gsv, code) ? kPrfKindCombiner : kPrfKindProximity;
  c->code = code;
  c->distance = static_cast<int32_t>(distance);
  if (needs_all < 0) {
    // These operators can match on a single child, so their first hit must go up at once. The
    // others wait until each child that is not negated has been hit.
    needs_all = !(row == kOpRowAccrue || row == kOpRowOr || row == kOpRowAny || row >= 45);
  }
  c->needs_all = static_cast<uint8_t>(needs_all);
  c->children = children;
  for (PrfLink* l = children; l != nullptr; l = l->next_sibling) {
    l->parent = &c->node;
    l->marks |= kPrfMarkParent;
    // Only links that are not negated send hits upward, so this is the number PrfPropagate waits
    // for.
    if ((l->flags & kPrfLinkNegated) == 0) c->non_negated++;
  }
  return &c->node;
}

}  // namespace

// ---------------------------------------------------------------------------
// Links and nodes.

PrfLink* PrfLinkNew(Prf* prf, PrfNode* target, int weight, uint8_t flags) {
  // Makes a link and registers it in the target's parent list, which keeps the target alive. On
  // failure the target is untouched and remains the caller's to release.
  auto* l = static_cast<PrfLink*>(PrfPoolNew(prf->gsv, prf->ntab->link));
  if (l == nullptr) {
    PrfNoMemory(prf->gsv, "PrfLinkNew");
    return nullptr;
  }
  l->target = target;
  // Weights outside 0 to 100 become the no-weight mark, which MakeNode later replaces by the
  // operator's default.
  l->weight = static_cast<uint8_t>(weight < 0 || weight > 100 ? kPrfNoWeight : weight);
  l->flags = flags;
  if (target != nullptr) {
    l->next_parent = target->parents;
    target->parents = l;
    if (target->parent_count < kPrfParentCap) target->parent_count++;
    l->marks |= kPrfMarkRegistered;
  }
  return l;
}

// Detaches the link from its parent, whether combiner, proximity node or query, and then frees
// whatever below it is no longer reached.
void PrfLinkFree(Prf* prf, PrfLink* link) {
  if (link == nullptr) return;
  PrfNode* parent = link->parent;
  if (parent != nullptr && IsComb(parent)) {
    for (PrfLink** p = &AsComb(parent)->children; *p != nullptr; p = &(*p)->next_sibling) {
      if (*p == link) {
        *p = link->next_sibling;
        break;
      }
    }
  } else if (parent != nullptr && parent->kind == kPrfKindQuery) {
    // A query has a single root link, so clearing the pointer is enough. The query must therefore
    // still exist when its root is freed.
    reinterpret_cast<PrfQuery*>(parent)->root = nullptr;
  }
  PrfNode* target = link->target;
  Unregister(link);
  PrfPoolPut(prf->gsv, prf->ntab->link, link);
  std::vector<PrfNode*> work{target};
  FreeUnreached(prf, work);
}

// Meant for a node that was just made or found but got no link; if other links reach it, nothing
// happens.
void PrfNodeRelease(Prf* prf, PrfNode* node) {
  std::vector<PrfNode*> work{node};
  FreeUnreached(prf, work);
}

PrfNode* PrfCombMake(Prf* prf, OpCode code, long distance, PrfLink* children) {
  return MakeNode(prf, code, distance, children, -1);
}

// Builds an In node whose first child is the zone and whose second is the item searched for;
// ProxSpans relies on that order. The item chain is consumed even on failure.
PrfNode* PrfZoneMake(Prf* prf, const char* zone, PrfLink* item) {
  LtabLeaf* z = LtabZoneFind(prf, zone);
  if (z == nullptr) z = LtabZoneNew(prf, zone);
  PrfLink* zl = z != nullptr ? PrfLinkNew(prf, &z->node, 100, 0) : nullptr;
  if (zl == nullptr) {
    // A zone found in the table may serve other queries; the release frees it only if no link
    // reaches it.
    if (z != nullptr) PrfNodeRelease(prf, &z->node);
    FreeChain(prf, item);
    return nullptr;
  }
  zl->next_sibling = item;
  // With needs_all at 0, a hit on either child passes the node upward; whether the item lies
  // inside the zone is settled at scoring.
  PrfNode* n = MakeNode(prf, kOpRowIn, 0, zl, 0);
  if (n != nullptr && AsComb(n)->non_negated > 1) AsComb(n)->non_negated = 1;
  return n;
}

// ---------------------------------------------------------------------------
// Change propagation.

void PrfPropagate(Prf* prf, PrfNode* start) {
  // Carries a hit from a node up to the queries. Within a document a parent goes on the work list
  // at most once: at its first hit, or when its count reaches the number it needs.
  std::vector<PrfNode*> work{start};
  while (!work.empty()) {
    PrfNode* n = work.back();
    work.pop_back();
    for (PrfLink* l = n->parents; l != nullptr; l = l->next_parent) {
      // Negated links pass nothing up, since a hit below them cannot help a match. A query whose
      // links are all negated thus never becomes a candidate here.
      if ((l->flags & kPrfLinkNegated) != 0 || l->parent == nullptr) continue;
      PrfNode* p = l->parent;
      if (p->kind == kPrfKindQuery) {
        // The generation serves as the already listed mark, so a query reached by several paths
        // enters the list once.
        if (p->generation != prf->generation) {
          p->generation = prf->generation;
          auto* q = reinterpret_cast<PrfQuery*>(p);
          q->next_candidate = prf->candidates;
          prf->candidates = q;
        }
        continue;
      }
      PrfComb* c = AsComb(p);
      if (p->generation != prf->generation) {
        p->generation = prf->generation;
        // Marks the node as hit but not yet scored; the scoring functions replace this value with
        // their result.
        p->status = kPrfTouched;
        c->hits = 1;
        // An And with one plain and one negated child has non_negated 1, so its first hit goes up
        // without waiting.
        if (!c->needs_all || c->non_negated == 1) work.push_back(p);
      } else {
        c->hits++;
        // The test is for equality, so later hits do not send the node up again. With three plain
        // children, the third hit does it.
        if (c->needs_all && c->hits == c->non_negated) work.push_back(p);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Evaluation.

namespace {

struct Span {
  uint32_t start;
  uint32_t end;
};

int32_t CombFixed(Prf* prf, PrfComb* c);
int ProxCount(Prf* prf, PrfComb* c, int* near_score);

// Gives a leaf's occurrences in rising position, or null if the word is absent from this document.
// The list is held newest first and is reversed once, on first use; the low generation bit
// prevents a second reversal.
const LtabInst* OrderedInsts(Prf* prf, LtabLeaf* leaf) {
  if (!Current(prf, &leaf->node)) return nullptr;
  if ((leaf->node.generation & 1) == 0) {
    leaf->insts = LtabListReverse(leaf->insts);
    leaf->node.generation |= 1;
  }
  return leaf->insts;
}

// The words between two positions, paragraphs counting 100 and sentences 15.
long Width(const Prf* prf, uint32_t a, uint32_t b) {
  if (b < a) std::swap(a, b);
  // Flat positions are plain word numbers, so their difference is the width.
  if (prf->flat) return b - a;
  // Only the highest unit that differs counts: from paragraph 2 to paragraph 5 is 300, whatever
  // the sentences and words are.
  if ((a >> 16) != (b >> 16)) return static_cast<long>((b >> 16) - (a >> 16)) * 100;
  if ((a >> 8) != (b >> 8)) return static_cast<long>(((b >> 8) & 0xFF) - ((a >> 8) & 0xFF)) * 15;
  return (b & 0xFF) - (a & 0xFF);
}

void Spans(Prf* prf, PrfNode* n, std::vector<Span>& out);

void ProxSpans(Prf* prf, PrfComb* c, std::vector<Span>& out);

// Fills out with a node's occurrences by rising start. Node kinds without positions, such as
// combiners and field tests, give an empty list.
void Spans(Prf* prf, PrfNode* n, std::vector<Span>& out) {
  out.clear();
  if (n->kind == kPrfKindLeaf) {
    for (const LtabInst* i = OrderedInsts(prf, AsLeaf(n)); i != nullptr; i = i->next)
      out.push_back({i->position, i->position});
  } else if (n->kind == kPrfKindProximity) {
    ProxSpans(prf, AsComb(n), out);
  }
}

// The range of starts that lies within one unit around an anchor: the
// whole document, the same paragraph or sentence (with flat positions 100 or
// 15 words either side), or a short Near's words of the same sentence.
void UnitRange(const Prf* prf, OpCode row, long near, uint32_t a, uint32_t* lo, uint32_t* hi) {
  // Both ends stop at the limits of the 32-bit range and do not wrap: 100 words around position 40
  // gives 0 to 140.
  auto around = [&](long words) {
    *lo = a > static_cast<uint32_t>(words) ? a - static_cast<uint32_t>(words) : 0;
    *hi = a + static_cast<uint32_t>(words) < a ? 0xFFFFFFFFu : a + static_cast<uint32_t>(words);
  };
  switch (row) {
    case kOpRowAll:
      *lo = 0;
      *hi = 0xFFFFFFFFu;
      return;
    case kOpRowParagraph:
      if (prf->flat) return around(100);
      *lo = a & ~0xFFFFu;
      *hi = a | 0xFFFFu;
      return;
    case kOpRowSentence:
      if (prf->flat) return around(15);
      *lo = a & ~0xFFu;
      *hi = a | 0xFFu;
      return;
    default:  // a short Near
      around(near);
      // A short Near stays within its sentence. Five words around 0x010203 would begin at
      // 0x0101FE, in the sentence before, so the lower end is raised to 0x010200.
      if (!prf->flat) {
        *lo = std::max(*lo, a & ~0xFFu);
        *hi = std::min(*hi, a | 0xFFu);
      }
      return;
  }
}

// The first span starting at or after `from` (spans in start order).
const Span* FirstFrom(const std::vector<Span>& spans, uint32_t from) {
  // The pointer leads into the vector and holds only until the vector changes.
  auto it = std::lower_bound(spans.begin(), spans.end(), from,
                             [](const Span& s, uint32_t v) { return s.start < v; });
  return it != spans.end() ? &*it : nullptr;
}

void SortSpans(std::vector<Span>& spans) {
  std::stable_sort(spans.begin(), spans.end(),
                   [](const Span& a, const Span& b) { return a.start < b.start; });
}

// The matches of a proximity node in start order. Every search over a
// child's spans is a binary search, so no document makes this quadratic.
void ProxSpans(Prf* prf, PrfComb* c, std::vector<Span>& out) {
  out.clear();
  const OpCode row = Row(c->code);
  const bool order = (c->code & kOpOrder) != 0;
  std::vector<std::vector<Span>> kids;
  for (PrfLink* l = c->children; l != nullptr; l = l->next_sibling) {
    // The first child of In is the zone itself, so kids[0] is the item.
    if (row == kOpRowIn && l == c->children) continue;
    kids.emplace_back();
    Spans(prf, l->target, kids.back());
  }
  if (kids.empty()) return;
  if (row == kOpRowAny) {
    for (const auto& k : kids) out.insert(out.end(), k.begin(), k.end());
    // The parts are each in order but their union is not, and the binary searches of an enclosing
    // node need rising starts.
    SortSpans(out);
    return;
  }
  if (row == kOpRowIn) {
    auto* zone = AsLeaf(c->children->target);
    std::vector<Span> zones;  // open .. close, in order
    uint32_t open = 0;
    bool in = false;
    for (const LtabInst* i = OrderedInsts(prf, zone); i != nullptr; i = i->next) {
      // An extra of 0 opens the zone, another value closes it. A close without an open is ignored,
      // and a second open replaces the first.
      if (i->extra == 0) {
        open = i->position;
        in = true;
      } else if (in) {
        zones.push_back({open, i->position});
        in = false;
      }
    }
    // A zone never closed reaches to the end of the document.
    if (in) zones.push_back({open, 0xFFFFFFFFu});
    for (const Span& s : kids[0]) {
      // The last zone opening at or before the span.
      auto it = std::upper_bound(zones.begin(), zones.end(), s.start,
                                 [](uint32_t v, const Span& z) { return v < z.start; });
      // The span must end inside the same zone it begins in. For zones 10..20 and 30..40, a span
      // 18..22 finds the first zone but fails because 22 lies past 20.
      if (it != zones.begin() && s.end <= std::prev(it)->end) out.push_back(s);
    }
    return;
  }
  if (row == kOpRowPhrase) {
    for (const Span& first : kids[0]) {
      Span cur = first;
      bool ok = true;
      for (size_t k = 1; k < kids.size() && ok; k++) {
        // Each child must begin at the position right after the previous one ends. Words at 7, 8
        // and 9 give the span 7..9; with the last at 10 there is no match.
        const Span* s = FirstFrom(kids[k], cur.end + 1);
        ok = s != nullptr && s->start == cur.end + 1;
        if (ok) cur.end = s->end;
      }
      if (ok) out.push_back(cur);
    }
    return;
  }
  if (row == kOpRowAll || row == kOpRowParagraph || row == kOpRowSentence ||
      (row == kOpRowNear && c->distance >= 1 && c->distance <= 5)) {
    // Each occurrence of the first child is an anchor that yields at most one match, made from the
    // earliest fitting span of each other child.
    for (const Span& a : kids[0]) {
      uint32_t lo = 0, hi = 0;
      UnitRange(prf, row, c->distance, a.start, &lo, &hi);
      Span match = a;
      uint32_t after = a.end;
      bool ok = true;
      for (size_t k = 1; k < kids.size() && ok; k++) {
        // With Order the next child must start after the previous one ends; without it, the search
        // begins at the start of the unit.
        const uint32_t from = order ? std::max(lo, after + 1) : lo;
        // Nothing can follow the highest position, and adding 1 to it would wrap round to 0.
        const Span* s = order && after == 0xFFFFFFFFu ? nullptr : FirstFrom(kids[k], from);
        // Only the start has to lie within the unit.
        ok = s != nullptr && s->start <= hi;
        if (!ok) break;
        after = s->end;
        match.start = std::min(match.start, s->start);
        match.end = std::max(match.end, s->end);
      }
      if (ok) out.push_back(match);
    }
    // Without Order a match can start before its anchor, so the results may have lost their order.
    SortSpans(out);
    return;
  }
  if (row == kOpRowNear) {
    int score = 0;
    // A wide Near is judged by its narrowest window, not by a list of matches, so it offers a
    // parent a single span.
    if (ProxCount(prf, c, &score) > 0) {
      // The window itself: the first occurrence of the first child stands for it.
      if (!kids[0].empty()) out.push_back(kids[0][0]);
    }
  }
}

// The smallest window holding one occurrence of every child (in order with
// Order), as a width in words; -1 when there is none.
long NearWindow(Prf* prf, PrfComb* c, int* children) {
  std::vector<std::vector<Span>> kids;
  // At most 64 children take part; any beyond that have no influence on the window.
  for (PrfLink* l = c->children; l != nullptr && kids.size() < 64; l = l->next_sibling) {
    kids.emplace_back();
    Spans(prf, l->target, kids.back());
    // A child with no occurrence rules out every window, so the rest need not be collected.
    if (kids.back().empty()) return -1;
  }
  *children = static_cast<int>(kids.size());
  if (kids.size() == 1) return 0;
  long best = -1;
  if ((c->code & kOpOrder) != 0) {
    // Each occurrence of the first child starts a chain, in which every further child takes its
    // first span after the end of the one before.
    for (const Span& first : kids[0]) {
      uint32_t at = first.end;
      bool ok = true;
      for (size_t k = 1; k < kids.size() && ok; k++) {
        const Span* s = at == 0xFFFFFFFFu ? nullptr : FirstFrom(kids[k], at + 1);
        ok = s != nullptr;
        if (ok) at = s->end;
      }
      // The search ends at the first start that cannot be completed; the best width found so far
      // still counts.
      if (!ok) break;
      const long w = Width(prf, first.start, at);
      if (best < 0 || w < best) best = w;
    }
    return best;
  }
  struct Item {
    uint32_t start, end;
    int kid;
  };
  // Without Order, the spans of all children are merged by start and a window slides over them. It
  // grows to the right until it holds every child, then shrinks from the left while it still does.
  std::vector<Item> all;
  for (size_t k = 0; k < kids.size(); k++) {
    for (const Span& s : kids[k]) all.push_back({s.start, s.end, static_cast<int>(k)});
  }
  std::sort(all.begin(), all.end(), [](const Item& a, const Item& b) { return a.start < b.start; });
  std::vector<int> have(kids.size(), 0);
  std::deque<size_t> ends;  // window items by falling end: the front holds the furthest
  size_t covered = 0, lo = 0;
  for (size_t hi = 0; hi < all.size(); hi++) {
    // have counts the spans of each child in the window and covered the children present, so
    // completeness is one comparison.
    if (have[all[hi].kid]++ == 0) covered++;
    while (!ends.empty() && all[ends.back()].end <= all[hi].end) ends.pop_back();
    // Items that end no later than the new one were dropped just before, since they can never
    // again be the furthest end. This avoids scanning the window each time.
    ends.push_back(hi);
    while (covered == kids.size()) {
      while (ends.front() < lo) ends.pop_front();
      // With one child at 3 and 20 and another at 18 in flat positions, the first full window is
      // 3..18, width 15; after dropping 3 and adding 20 it is 18..20, width 2, which wins.
      const long w = Width(prf, all[lo].start, all[ends.front()].end);
      if (best < 0 || w < best) best = w;
      if (--have[all[lo].kid] == 0) covered--;
      lo++;
    }
  }
  return best;
}

// Returns the number of matches and sets near_score. Near with a distance of 1 to 5 is matched
// like Sentence or Paragraph; any other Near yields at most one match, scored by the width of its
// window.
int ProxCount(Prf* prf, PrfComb* c, int* near_score) {
  *near_score = 0;
  const OpCode row = Row(c->code);
  if (row == kOpRowNear && !(c->distance >= 1 && c->distance <= 5)) {
    int children = 0;
    const long w = NearWindow(prf, c, &children);
    // A negative distance sets no limit, so only a missing window fails then.
    if (w < 0 || (c->distance >= 0 && w > c->distance)) return 0;
    *near_score = ScoreDistance(static_cast<uint32_t>(w), children, 0, true);
    // A window so wide that its score comes out as 0 is treated as no match.
    return *near_score > 0 ? 1 : 0;
  }
  std::vector<Span> out;
  ProxSpans(prf, c, out);
  *near_score = out.empty() ? 0 : 100;
  return static_cast<int>(out.size());
}

// A node's score 0..100 under a link (counted or not).
int NodeScore(Prf* prf, PrfNode* n, bool counted) {
  switch (n->kind) {
    case kPrfKindLeaf:
    case kPrfKindZone: {
      if (!Current(prf, n)) return 0;
      // Word and zone occurrences are counted during the feed, so no instance list is needed for
      // the score.
      const uint32_t count = AsLeaf(n)->inst_count;
      if (count == 0) return 0;
      // The count is clamped to 16 bits before the cast, which would otherwise wrap. The scale
      // uses the document length, which is set only at the end token.
      return counted ? ScoreScale(static_cast<uint16_t>(std::min<uint32_t>(count, 0xFFFF)), prf->doc_length)
                     : 100;
    }
    case kPrfKindTest:
      return FtabTestEval(prf, reinterpret_cast<FtabTest*>(n));
    case kPrfKindCombiner:
      // Turns fixed-point into percent and drops the fraction: 0x4000 gives 50.
      return static_cast<int>((static_cast<int64_t>(CombFixed(prf, AsComb(n))) * 100) >> 15);
    case kPrfKindProximity: {
      PrfComb* c = AsComb(n);
      // The search runs once per document; count and status then hold the result for all parents
      // that share the node.
      if (!(n->generation == prf->generation && n->status != kPrfTouched)) {
        int near = 0;
        // A node not hit in this document gets 0 without a search. This must come before the
        // generation is set, as it tests whether the node was touched.
        c->count = n->generation == prf->generation ? ProxCount(prf, c, &near) : 0;
        n->generation = prf->generation;
        n->status = static_cast<uint8_t>(near);
      }
      if (c->count == 0) return 0;
      if (Row(c->code) == kOpRowNear && !(c->distance >= 1 && c->distance <= 5)) return n->status;
      return counted ? ScoreScale(static_cast<uint16_t>(std::min(c->count, 0xFFFF)), prf->doc_length) : 100;
    }
    default:
      return 0;
  }
}

// Gives the share one child contributes: its value, negated if asked, times the link's weight.
int32_t LinkFixed(Prf* prf, PrfLink* l) {
  PrfNode* t = l->target;
  // Combiner values stay in fixed-point, so nesting does not round them to whole percents at each
  // level.
  int32_t v = t->kind == kPrfKindCombiner
                  ? CombFixed(prf, AsComb(t))
                  : (NodeScore(prf, t, (l->flags & kPrfLinkCounted) != 0) * kOne + 50) / 100;
  // Negation is all or nothing: a child of 1 percent gives 0, not 99.
  if ((l->flags & kPrfLinkNegated) != 0) v = v == 0 ? kOne : 0;
  const int weight = l->weight > 100 ? 100 : l->weight;
  // Weight 50 becomes 16384, so a full child of 32768 contributes 16384.
  const int32_t w = (weight * kOne + 50) / 100;
  return static_cast<int32_t>((static_cast<int64_t>(v) * w) >> 15);
}

int32_t CombFixed(Prf* prf, PrfComb* c) {
  // A combiner shared by several queries is computed once per document. A touched node has been
  // hit but not yet computed.
  if (c->node.generation == prf->generation && c->node.status != kPrfTouched) return c->fixed;
  const OpCode row = Row(c->code);
  int64_t r = 0;
  bool first = true;
  switch (row) {
    case kOpRowAccrue: {
      // Accrue multiplies what each child leaves missing. Two full children at weight 50 take the
      // product from 32768 to 16384 and then 8192; the result 24576 is 75 percent.
      int64_t product = kOne;
      for (PrfLink* l = c->children; l != nullptr; l = l->next_sibling) {
        const int32_t v = LinkFixed(prf, l);
        if (v >= kOne) {
          // A full child leaves nothing missing, so the remaining children cannot change the
          // result.
          product = 0;
          break;
        }
        product = (product * (kOne - v)) >> 15;
      }
      r = kOne - product;
      break;
    }
    case kOpRowOr:
    case kOpRowAnd:
      for (PrfLink* l = c->children; l != nullptr; l = l->next_sibling) {
        const int32_t v = LinkFixed(prf, l);
        // The first value is taken as it is; starting And from 0 would hold the minimum at 0.
        r = first ? v : (row == kOpRowOr ? std::max<int64_t>(r, v) : std::min<int64_t>(r, v));
        first = false;
      }
      break;
    default: {
      // The remaining operators are recognised by internal name; one that is not listed here, or
      // has no name, scores 0.
      const char* name = OpInternalName(static_cast<int>(row));
      const std::string op = name != nullptr ? name : "";
      if (op == "Sum") {
        for (PrfLink* l = c->children; l != nullptr; l = l->next_sibling) r += LinkFixed(prf, l);
        // Percentages are cut when converted, so parts that make up 100 can fall one short: 33, 33
        // and 34 become 10813, 10813 and 11141, together 32767. That counts as full.
        if (r >= kOne || r == kOne - 1) {
          r = kOne;
        } else {
          // Makes up for the same loss on the way back to percent. A single child of 33 arrives as
          // 10813, which would read as 32; 10815 reads as 33.
          r += 2;
        }
      } else if (op == "Product") {
        r = kOne;
        for (PrfLink* l = c->children; l != nullptr; l = l->next_sibling) r = (r * LinkFixed(prf, l)) >> 15;
      } else if (op == "Complement") {
        // Only the first child is used: a value of 30 percent becomes about 70.
        r = c->children != nullptr ? kOne - LinkFixed(prf, c->children) : 0;
      } else if (op == "YesNo") {
        r = c->children != nullptr && LinkFixed(prf, c->children) > 0 ? kOne : 0;
      }
      break;
    }
  }
  if (r < 0) r = 0;
  if (r > kOne) r = kOne;
  // The three fields together form the cache: the exact value for parents, the generation that
  // dates it, and the percent, which replaces the touched mark.
  c->fixed = static_cast<int32_t>(r);
  c->node.generation = prf->generation;
  c->node.status = static_cast<uint8_t>((r * 100) >> 15);
  return c->fixed;
}

// Scores the root like any other child but in whole percents, then applies the root link's own
// negation and weight. A score of 75 under weight 80 gives 60.
int QueryScore(Prf* prf, PrfQuery* q) {
  if (q->root == nullptr || q->root->target == nullptr) return 0;
  PrfLink* l = q->root;
  PrfNode* t = l->target;
  int s = t->kind == kPrfKindCombiner
              ? static_cast<int>((static_cast<int64_t>(CombFixed(prf, AsComb(t))) * 100) >> 15)
              : NodeScore(prf, t, (l->flags & kPrfLinkCounted) != 0);
  if ((l->flags & kPrfLinkNegated) != 0) s = s == 0 ? 100 : 0;
  if (l->weight <= 100) s = s * l->weight / 100;
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------
// Profiles.

namespace {

// Attaches the base's ddd and did files, which are both required; the lex file is optional. After
// a failure, what is already attached stays in prf for PrfFree to release.
int OpenBase(Prf* prf, const char* base) {
  Gsv* gsv = prf->gsv;
  const std::string b = base;
  auto find = [&](const char* ext, std::string* out) {
    char path[1024];
    const std::string name = b + "." + ext;
    if (IO_findfile(gsv, nullptr, name.c_str(), path, 1) != 0) return false;
    *out = path;
    return true;
  };
  std::string ddd, did, lex;
  if (!find("ddd", &ddd) || SdbAttach(gsv, &prf->ddd, ddd.c_str()) != 0)
    return PrfError(gsv, kPrfBaseFailed, ddd.empty() ? base : ddd.c_str(), 0);
  if (!find("did", &did) || SdbAttach(gsv, &prf->did, did.c_str()) != 0)
    return PrfError(gsv, kPrfBaseFailed, did.empty() ? base : did.c_str(), 0);
  if (find("lex", &lex)) prf->lex_path = HEAP_strdup(gsv, gsv->heap, lex.c_str(), kColour);
  // This field decides how positions are counted for the whole life of the profile: plain word
  // numbers, or packed paragraph, sentence and word.
  prf->flat = SdbFieldFind(gsv, prf->did, "FWCOUNT") >= 0;
  return 0;
}

void ResetDocument(Prf* prf) {
  prf->doc_words = 0;
  prf->doc_length = 0;
  prf->paragraph = prf->sentence = prf->word = 0;
  prf->sentence_words = 0;
  prf->running = 0;
  // One step makes the state of every node and query out of date. It must be 2, because the low
  // bit belongs to OrderedInsts.
  prf->generation += 2;
  // Only the head is dropped; queries handed out as hits keep their links to each other.
  prf->candidates = nullptr;
  prf->failed = false;
  LtabClear(prf);
}

}  // namespace

int PrfCreate(Gsv* gsv, void* session, Prf** out, int field_set, const char* base) {
  *out = nullptr;
  auto* prf = static_cast<Prf*>(HEAP_alloc(gsv, gsv->heap, sizeof(Prf), kColour));
  if (prf == nullptr) return PrfError(gsv, kPrfCreateFailed, "", 0);
  prf->gsv = gsv;
  prf->session = session;
  prf->field_set = field_set;
  // Starts above 0, so that a node with generation 0 does not pass as hit in the first document.
  prf->generation = 2;
  // A negative level means that PrfDump uses the level it is called with.
  prf->dump_levels[0] = prf->dump_levels[1] = prf->dump_levels[2] = -1;
  // The steps are chained through ok, so after a failure the later ones are skipped and a single
  // exit cleans up.
  bool ok = base == nullptr || *base == 0 || OpenBase(prf, base) == 0;
  ok = ok && LtabCreate(prf) == 0 && FtabCreate(prf) == 0;
  if (ok) {
    prf->ntab = static_cast<Ntab*>(HEAP_alloc(gsv, gsv->heap, sizeof(Ntab), kColour));
    ok = prf->ntab != nullptr && PrfPoolCreate(gsv, &prf->ntab->link, sizeof(PrfLink), 0) == 0 &&
         PrfPoolCreate(gsv, &prf->ntab->comb, sizeof(PrfComb), 0) == 0 &&
         PrfPoolCreate(gsv, &prf->ntab->query, sizeof(PrfQuery), 0) == 0;
  }
  if (ok) {
    prf->parse.heap = HEAP_create(gsv, 0, 0, "PrfPrs");
    ok = prf->parse.heap != nullptr;
  }
  if (!ok) {
    // The profile may be half built here, so PrfFree has to cope with parts that were not reached;
    // their pointers must read as null.
    PrfFree(prf);
    return PrfError(gsv, kPrfCreateFailed, "", 0);
  }
  prf->parse.gsv = gsv;
  PrfScanInit(prf);
  *out = prf;
  return 0;
}

void PrfFree(Prf* prf) {
  if (prf == nullptr) return;
  Gsv* gsv = prf->gsv;
  // The pools go as a whole, without freeing single nodes, so every PrfQuery pointer held by a
  // caller ends here.
  if (prf->parse.heap != nullptr) HEAP_destroy(gsv, prf->parse.heap);
  if (prf->ntab != nullptr) {
    PrfPoolFree(gsv, prf->ntab->link);
    PrfPoolFree(gsv, prf->ntab->comb);
    PrfPoolFree(gsv, prf->ntab->query);
    HEAP_free(gsv, gsv->heap, prf->ntab);
  }
  FtabFree(prf);
  LtabFree(prf);
  if (prf->ddd != nullptr) SdbRelease(gsv, prf->ddd, 0);
  if (prf->did != nullptr) SdbRelease(gsv, prf->did, 0);
  if (prf->lex_path != nullptr) HEAP_free(gsv, gsv->heap, prf->lex_path);
  HEAP_free(gsv, gsv->heap, prf);
}

namespace {

// Takes over the root link: if no query can be made, the link and all that only it reaches are
// freed.
PrfQuery* QueryNew(Prf* prf, PrfLink* root, int threshold) {
  auto* q = static_cast<PrfQuery*>(PrfPoolNew(prf->gsv, prf->ntab->query));
  if (q == nullptr) {
    PrfNoMemory(prf->gsv, "PrfQueryAdd");
    PrfLinkFree(prf, root);
    return nullptr;
  }
  q->node.kind = kPrfKindQuery;
  q->root = root;
  q->threshold = static_cast<uint8_t>(threshold < 0 ? 0 : threshold > 100 ? 100 : threshold);
  root->parent = &q->node;
  root->marks |= kPrfMarkParent;
  return q;
}

// A topic node as a network node; *flags receives the link flags its code carries.
PrfNode* Convert(Prf* prf, TpcNodeId node, uint8_t* flags, int depth) {
  Gsv* gsv = prf->gsv;
  *flags = 0;
  // Limits the recursion. Null from any depth makes the whole query fail, so no partly converted
  // query is added.
  if (depth > 500) return nullptr;
  OpCode code = static_cast<OpCode>(TpcNodeGet(gsv, node, kTpcOperator));
  const long distance = TpcNodeGet(gsv, node, kTpcArgument);
  // Many and Not move from the node to the link, so that a counted and an uncounted use of one
  // word can share a leaf.
  if ((code & kOpMany) != 0) *flags |= kPrfLinkCounted;
  if ((code & kOpNot) != 0) *flags |= kPrfLinkNegated;
  code &= ~(kOpMany | kOpNot);
  const OpCode row = Row(code);
  if (row == kOpRowIn) {
    char** values = nullptr;
    int count = 0;
    if (TpcNodeGetList(gsv, node, &values, &count) != 0 || count < 1) return nullptr;
    const std::string zone = values[0];
    TpcListFree(gsv, values, count);
    const TpcLinkId first = static_cast<TpcLinkId>(TpcNodeGet(gsv, node, kTpcFirstChild));
    if (first == 0) return nullptr;
    uint8_t f = 0;
    // Only the first child of an In node is converted; it becomes the item looked for inside the
    // zone.
    PrfNode* item =
        Convert(prf, static_cast<TpcNodeId>(TpcNodeGet(gsv, first, kTpcLinkChild)), &f, depth + 1);
    if (item == nullptr) return nullptr;
    PrfLink* l = PrfLinkNew(prf, item, -1, f);
    // The item has no link yet, so without this release nothing would free it.
    if (l == nullptr) return PrfNodeRelease(prf, item), nullptr;
    return PrfZoneMake(prf, zone.c_str(), l);
  }
  const int cls = OpClass(gsv, code);
  if (cls == kOpClassWord) {
    const char* raw = TpcNodeGetText(gsv, node, kTpcText);
    std::string text = raw != nullptr ? raw : "";
    // Unless the operator asks for case, the word is put in lower case, so different spellings
    // find the same leaf.
    if ((code & kOpCase) == 0) {
      for (char& ch : text) {
        ch = static_cast<char>(gsv->lng.tolower != nullptr ? gsv->lng.tolower[static_cast<uint8_t>(ch)] : ch);
      }
    }
    if (OpArgKind2(gsv, code)) {
      TpcNodeId expansion = 0;
      // The expansion is itself a topic tree and is converted in place of the word; its link flags
      // are added to those of the word.
      if (ThesExpand(gsv, code, text.c_str(), 0, &expansion) == 0 && expansion != 0) {
        uint8_t f = 0;
        PrfNode* n = Convert(prf, expansion, &f, depth + 1);
        ThesExpandFree(gsv, expansion);
        *flags |= f;
        return n;
      }
      // Without an expansion the word is searched by stem, keeping its case modifier.
      code = kOpRowStem | (code & kOpCase);
    }
    // Looking before adding keeps one leaf per word and operator, which MakeNode's comparison by
    // address depends on.
    LtabLeaf* leaf = LtabLeafFind(prf, text.c_str(), code);
    if (leaf == nullptr) leaf = LtabLeafAdd(prf, text.c_str(), code);
    return leaf != nullptr ? &leaf->node : nullptr;
  }
  if (cls == kOpClassRelational) {
    char field[256];
    OpCode op = 0;
    char* value = nullptr;
    if (TpcRelNodeGet(gsv, node, field, sizeof field, &op, &value) != 0) return nullptr;
    op &= ~kOpMany;
    FtabTest* t = FtabTestFind(prf, field, op, value != nullptr ? value : "");
    if (t == nullptr) t = FtabFldInsert(prf, field, op, value != nullptr ? value : "");
    if (value != nullptr) HEAP_free(gsv, gsv->heap, value);
    return t != nullptr ? &t->node : nullptr;
  }
  if (cls == kOpClassCombiner || cls == kOpClassProximity) {
    PrfLink* children = nullptr;
    PrfLink** tail = &children;
    for (TpcLinkId l = static_cast<TpcLinkId>(TpcNodeGet(gsv, node, kTpcFirstChild)); l != 0;
         l = static_cast<TpcLinkId>(TpcNodeGet(gsv, l, kTpcLinkNextChild))) {
      // Weight 127 stands for none: being above 100 it is passed on as -1, and MakeNode fills in
      // the default.
      TpcLinkWeightRecord w{0, 127, 0};
      TpcLinkWeight(gsv, l, &w);
      uint8_t f = 0;
      PrfNode* child = Convert(prf, static_cast<TpcNodeId>(TpcNodeGet(gsv, l, kTpcLinkChild)), &f, depth + 1);
      if (child == nullptr) {
        // Frees the children converted so far; they are not yet under a parent.
        FreeChain(prf, children);
        return nullptr;
      }
      // A Not on the link and one on the child set the same flag, so two of them do not cancel
      // out.
      if (w.not_flag != 0) f |= kPrfLinkNegated;
      PrfLink* link = PrfLinkNew(prf, child, w.weight <= 100 ? w.weight : -1, f);
      if (link == nullptr) {
        PrfNodeRelease(prf, child);
        FreeChain(prf, children);
        return nullptr;
      }
      *tail = link;
      // Appending at the tail keeps the children in their written order, which phrases and Order
      // depend on.
      tail = &link->next_sibling;
    }
    return PrfCombMake(prf, code, distance, children);
  }
  return nullptr;
}

}  // namespace

// Adds a query built from a topic tree. The tree remains the caller's; the result is 0, or -2 with
// query set to null.
int PrfQueryAddTopic(Prf* prf, PrfQuery** query, TpcNodeId topic, int threshold) {
  *query = nullptr;
  uint8_t flags = 0;
  PrfNode* n = Convert(prf, topic, &flags, 0);
  if (n == nullptr) return -2;
  PrfLink* root = PrfLinkNew(prf, n, 100, flags);
  if (root == nullptr) return PrfNodeRelease(prf, n), -2;
  *query = QueryNew(prf, root, threshold);
  return *query != nullptr ? 0 : -2;
}

// Text in the profile language is parsed straight into the network; other text is first compiled
// to a topic tree. The result is 1 if that compilation fails and -2 for other failures.
int PrfQueryAdd(Prf* prf, PrfQuery** query, int field_set, const char* text, int threshold, Kb* kb) {
  *query = nullptr;
  if (prf == nullptr || text == nullptr) return -2;
  Gsv* gsv = prf->gsv;
  if (field_set == kPrfLanguage) {
    prf->parse.text = text;
    prf->parse.position = 0;
    prf->parse.error_saved = false;
    PrfLink* root = nullptr;
    const int r = PrfParse(gsv, prf, &root);
    if (r != 0) return -2;
    if (root == nullptr) return -2;
    if (root->target == nullptr) {
      PrfLinkFree(prf, root);
      return -2;
    }
    // No combiner has filled in a default for the root, so a missing weight becomes 100 here.
    if (root->weight == kPrfNoWeight) root->weight = 100;
    *query = QueryNew(prf, root, threshold);
    return *query != nullptr ? 0 : -2;
  }
  TpcNodeId tree = 0;
  if (QueryCompileDefault(gsv, kb, &tree, text, 0) != 0 || tree == 0) return 1;
  const int r = PrfQueryAddTopic(prf, query, tree, threshold);
  QueryTreeRelease(gsv, tree);
  return r;
}

int PrfQueryFree(Prf* prf, PrfQuery* query) {
  if (prf == nullptr || query == nullptr) return -2;
  // The query must leave the pending candidates, or PrfHitsGet would walk into a freed one. A list
  // already returned by PrfHitsGet is not mended, so a caller walking it must fetch the next hit
  // before freeing this one.
  for (PrfQuery** p = &prf->candidates; *p != nullptr; p = &(*p)->next_candidate) {
    if (*p == query) {
      *p = query->next_candidate;
      break;
    }
  }
  // This comes before the query goes back to the pool, because PrfLinkFree writes to the query's
  // root field.
  if (query->root != nullptr) PrfLinkFree(prf, query->root);
  PrfPoolPut(prf->gsv, prf->ntab->query, query);
  return 0;
}

// Gives the query as profile-language text: a plain copy if it is that already, otherwise an
// export of the compiled tree. The caller frees it with PrfTextFree.
int PrfQueryText(Prf* prf, char** text, int field_set, const char* query_text, Kb* kb) {
  *text = nullptr;
  Gsv* gsv = prf->gsv;
  if (field_set == kPrfLanguage) {
    *text = HEAP_strdup(gsv, gsv->heap, query_text, kColour);
    return *text != nullptr ? 0 : -2;
  }
  TpcNodeId tree = 0;
  if (QueryCompileDefault(gsv, kb, &tree, query_text, 0) != 0 || tree == 0) return 1;
  const int r = PrfExportText(prf, text, tree);
  QueryTreeRelease(gsv, tree);
  return r;
}

void PrfTextFree(Prf* prf, char* text) {
  if (text != nullptr) HEAP_free(prf->gsv, prf->gsv->heap, text);
}

// ---------------------------------------------------------------------------
// Feeding documents.

namespace {

uint32_t Position(const Prf* prf) {
  if (prf->flat) return static_cast<uint32_t>(prf->running);
  // Paragraph 1, sentence 2, word 3 gives 0x010203. Sentence and word must stay below 256, which
  // Advance and SentenceBreak see to.
  return prf->paragraph << 16 | prf->sentence << 8 | prf->word;
}

void ParagraphBreak(Prf* prf);

void SentenceBreak(Prf* prf) {
  prf->doc_words += prf->sentence_words;
  // Cleared before the possible call of ParagraphBreak, which would otherwise call back here.
  prf->sentence_words = 0;
  if (prf->flat) {
    // The skipped number keeps a phrase from matching across the break: if a sentence ends with
    // word 7, the next one starts at 9.
    prf->running++;
    return;
  }
  prf->word = 0;
  // After 256 sentences a new paragraph is begun, as the sentence number has only 8 bits.
  if (++prf->sentence >= 256) ParagraphBreak(prf);
}

void ParagraphBreak(Prf* prf) {
  // Closes an open sentence so that its words are counted; an empty one needs no break.
  if (prf->sentence_words != 0) SentenceBreak(prf);
  if (prf->flat) {
    prf->running++;
    return;
  }
  prf->word = 0;
  prf->sentence = 0;
  prf->paragraph++;
}

void Advance(Prf* prf) {
  prf->sentence_words++;
  if (prf->flat) {
    prf->running++;
    return;
  }
  // A sentence of more than 256 words runs on as the next one. The packed value goes from 0x0102FF
  // to 0x010300, still a step of 1, so a phrase can match across this split.
  if (++prf->word >= 256) SentenceBreak(prf);
}

}  // namespace

// Reads tokens until the end of the document and loads each into its table at the current
// position. A failure sticks: further feeding gives -2 until PrfHitsGet resets the profile.
int PrfDocFeed(Prf* prf, TokenReader* reader, int /*option*/) {
  if (prf == nullptr || reader == nullptr || prf->failed) return -2;
  Gsv* gsv = prf->gsv;
  for (;;) {
    const int kind = reader->next(gsv, reader);
    int load = 0;
    switch (kind) {
      case 303: {
        const auto* word = static_cast<const char*>(reader->data);
        // The word is loaded before the position advances, so the first word of a document is at
        // 0.
        load = LtabLeafLoad(prf, word, Position(prf));
        Advance(prf);
        break;
      }
      case 308: {
        const auto* w = static_cast<const intptr_t*>(reader->data);
        if (w == nullptr) break;
        load = LtabLeafLoad(prf, reinterpret_cast<const char*>(w[0]), Position(prf));
        // If the low bit is set the position stays, and the next word shares it.
        if ((w[3] & 1) == 0) Advance(prf);
        break;
      }
      case 302:
        SentenceBreak(prf);
        break;
      case 301:
        ParagraphBreak(prf);
        break;
      case 340: {
        const auto* w = static_cast<const intptr_t*>(reader->data);
        if (w == nullptr) break;
        load = FtabAttrLoad(prf, reinterpret_cast<const char*>(w[0]), static_cast<long>(w[1]),
                            static_cast<long>(w[2]), reinterpret_cast<const char*>(w[3]));
        break;
      }
      case 341: {
        const auto* w = static_cast<const intptr_t*>(reader->data);
        if (w == nullptr) break;
        load =
            ltabZoneLoad(prf, reinterpret_cast<const char*>(w[0]), static_cast<int>(w[1] & 1), Position(prf));
        break;
      }
      case 257:
      // These tokens spoil the document; PrfHitsGet then returns no hits for it.
      case 258:
        prf->failed = true;
        return -2;
      case -1: {
        // The last sentence may have had no break, so its words are added before the length is
        // fixed.
        prf->doc_words += prf->sentence_words;
        prf->sentence_words = 0;
        prf->total_words += prf->doc_words;
        prf->doc_length = static_cast<uint16_t>(std::min<long>(prf->doc_words, kDocLengthCap));
        return 0;
      }
      default:
        // An unknown negative token is an error; other unknown tokens are skipped.
        if (kind < 0) {
          PrfError(gsv, kPrfBadToken, "", kind);
          prf->failed = true;
          return -2;
        }
        break;
    }
    if (load != 0) {
      prf->failed = true;
      return -2;
    }
  }
}

// Scores the candidates and returns those that reach their threshold, linked through
// next_candidate. The list must be read before the next document is fed, as propagation reuses
// that field. A failed document gives an empty list and still returns 0.
int PrfHitsGet(Prf* prf, PrfQuery** hits) {
  *hits = nullptr;
  if (prf == nullptr) return -2;
  PrfQuery* kept = nullptr;
  PrfQuery** tail = &kept;
  if (!prf->failed) {
    for (PrfQuery* q = prf->candidates; q != nullptr;) {
      // Saved first, because the same field is cleared and then used to link the kept hits.
      PrfQuery* next = q->next_candidate;
      q->next_candidate = nullptr;
      const int s = QueryScore(prf, q);
      // A score of 0 is no hit, even for a query with threshold 0.
      if (s > 0 && s >= q->threshold) {
        q->score = s;
        *tail = q;
        tail = &q->next_candidate;
      }
      q = next;
    }
  }
  *hits = kept;
  // This comes after scoring, which needs the document's generation, counts and instance lists.
  ResetDocument(prf);
  return 0;
}

// Steps through the list from PrfHitsGet and ends with null.
PrfQuery* PrfQueryNext(PrfQuery* q) { return q != nullptr ? q->next_candidate : nullptr; }
int PrfQueryScore(PrfQuery* q) { return q != nullptr ? q->score : 0; }
// The value is the caller's own; here it is only stored, returned and shown in dumps. Unlike the
// two readers above, this pair needs a query that is not null.
void PrfQuerySetValue(PrfQuery* q, intptr_t value) { q->value = value; }
intptr_t PrfQueryValue(PrfQuery* q) { return q->value; }

// ---------------------------------------------------------------------------
// Dumps.

namespace {

void DumpTree(Prf* prf, PrfLink* l, int depth, std::vector<PrfNode*>& visited) {
  Gsv* gsv = prf->gsv;
  PrfNode* n = l->target;
  if (n == nullptr) return;
  std::string line(static_cast<size_t>(depth), '*');
  // The percent sign marks a shared node already printed; its children are not listed again.
  if ((n->kind & kPrfVisited) != 0) line += '%';
  if ((l->flags & kPrfLinkNegated) != 0) line += '~';
  // The visited mark is a bit inside kind, so it is masked off before kinds are compared.
  const uint8_t kind = n->kind & 0x7F;
  OpCode code = kind == kPrfKindLeaf || kind == kPrfKindZone ? AsLeaf(n)->code
                : kind == kPrfKindTest                       ? reinterpret_cast<FtabTest*>(n)->code
                                                             : AsComb(n)->code;
  char buf[400];
  std::snprintf(buf, sizeof buf, "%3d %s [%lX](SS: %d %ld) ", l->weight, OpName(gsv, code, 0),
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(n) & 0xFFFFFF), n->status,
                static_cast<long>(n->generation));
  line += buf;
  if (kind == kPrfKindLeaf) {
    std::snprintf(buf, sizeof buf, "(Linst:%d) %s", static_cast<int>(AsLeaf(n)->inst_count), AsLeaf(n)->text);
  } else if (kind == kPrfKindZone) {
    std::snprintf(buf, sizeof buf, "(Zinst:%d) <%s>", static_cast<int>(AsLeaf(n)->inst_count),
                  AsLeaf(n)->text);
  } else if (kind == kPrfKindTest) {
    auto* t = reinterpret_cast<FtabTest*>(n);
    std::snprintf(buf, sizeof buf, "FLD:%s %s %s", t->attr->name, OpName(gsv, t->code, 0), t->value_text);
  } else {
    PrfComb* c = AsComb(n);
    std::snprintf(buf, sizeof buf, "(Oa,Cn,Al,Ht,Sm: %ld %d %d %d %d)", static_cast<long>(c->distance),
                  c->non_negated, c->needs_all, c->hits, c->fixed);
  }
  line += buf;
  MSG_push(gsv, kMsgDbg, -4, line.c_str());
  // Nodes marked here are collected, so that NtabDump can take the mark off again.
  if ((n->kind & kPrfVisited) != 0) return;
  n->kind |= kPrfVisited;
  visited.push_back(n);
  if (kind == kPrfKindCombiner || kind == kPrfKindProximity) {
    for (PrfLink* c = AsComb(n)->children; c != nullptr; c = c->next_sibling)
      DumpTree(prf, c, depth + 1, visited);
  }
}

void NtabDump(Prf* prf, int level) {
  Gsv* gsv = prf->gsv;
  MSG_push(gsv, kMsgDbg, -4, "*Node Table Dump:");
  PrfPoolDump(gsv, prf->ntab->query, "Ntab: Pool(Qry) ");
  PrfPoolDump(gsv, prf->ntab->comb, "Ntab: Pool(Comb)");
  PrfPoolDump(gsv, prf->ntab->link, "Ntab: Pool(Link)");
  if (level >= 1) {
    std::string line = "Hits(-):";
    char letter = 'A';
    char buf[96];
    for (PrfQuery* q = prf->candidates; q != nullptr; q = q->next_candidate) {
      std::snprintf(buf, sizeof buf, "(QSA %ld %d 0x%lx) ", PrfPoolIndex(prf->ntab->query, q), q->score,
                    static_cast<unsigned long>(q->value));
      // Starts a new line once the text would pass 70 characters; the first is labelled with a
      // dash, those after it A, B and so on.
      if (line.size() + std::strlen(buf) > 70) {
        MSG_push(gsv, kMsgDbg, -4, line.c_str());
        line = std::string("Hits(") + letter++ + "):";
      }
      line += buf;
    }
    MSG_push(gsv, kMsgDbg, -4, line.c_str());
  }
  if (level >= 2) {
    std::vector<PrfNode*> visited;
    // Walks every slot of the query pool, used or not; the check of kind below passes over slots
    // that hold no query.
    const long total = static_cast<long>(prf->ntab->query->chunk_count) * prf->ntab->query->count;
    for (long i = 0; i < total; i++) {
      auto* q = static_cast<PrfQuery*>(PrfPoolItem(prf->ntab->query, i));
      if (q == nullptr || q->node.kind != kPrfKindQuery || q->root == nullptr) continue;
      char buf[96];
      std::snprintf(buf, sizeof buf, "Qry %ld: (Thr,Scr: %d %d)", i, q->threshold, q->score);
      MSG_push(gsv, kMsgDbg, -4, buf);
      DumpTree(prf, q->root, 1, visited);
    }
    // Done after all queries, so that nodes shared between them print once in full. Until then the
    // kinds do not compare as normal, so nothing may be scored or freed in between.
    for (PrfNode* n : visited) n->kind &= 0x7F;
  }
}

}  // namespace

void PrfDump(Prf* prf, int level) {
  Gsv* gsv = prf->gsv;
  // All message levels are opened for the dump and put back at the end, so an early return added
  // in between would leave them open.
  const uint16_t saved = MSG_setlevels(gsv, 0xFFFF);
  char line[1200];
  std::snprintf(line, sizeof line, "**Prf Dump: (UWS: %d %ld %ld) %s", prf->flat ? 1 : 0, prf->doc_words,
                static_cast<long>(prf->generation), prf->lex_path != nullptr ? prf->lex_path : "");
  MSG_push(gsv, kMsgDbg, -4, line);
  // A level set for one table takes precedence over the level passed in; 0 counts as set.
  LtabDump(prf, prf->dump_levels[0] >= 0 ? prf->dump_levels[0] : level);
  FtabDump(prf, prf->dump_levels[1] >= 0 ? prf->dump_levels[1] : level);
  NtabDump(prf, prf->dump_levels[2] >= 0 ? prf->dump_levels[2] : level);
  if (prf->parse.heap != nullptr) HEAP_stats(gsv, prf->parse.heap, kMsgDbg);
  if (prf->parse.error_saved) {
    std::snprintf(line, sizeof line, "**Last Parse Error Near: %s", prf->parse.last_error);
    MSG_push(gsv, kMsgDbg, -4, line);
  }
  MSG_setlevels(gsv, saved);
}
