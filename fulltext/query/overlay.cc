/*
 * Lays a changeable knowledge base over another one: a row is read from the base until its first
 * write, which copies it into the overlay's own maps. `OverlayNew` puts the functions here into
 * the operation table and records the base's row counts; rows below them can fall through to the
 * base, new rows are numbered after them. Handles are translated at each crossing between the two.
 * The sorted name and text indexes are loaded from the base when first changed and answered from
 * memory afterwards. The `KbCommon` functions work through operation tables, so a child may belong
 * to another knowledge base than its parent.
 */
#include "fulltext/query/overlay.h"

#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "fulltext/query/topic_nodes.h"
#include "fulltext/runtime/engine_types.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"

namespace {

// Absent is treated like a missing map entry. An own record may be changed freely; a base copy
// exists only in a read-only overlay and accepts changes to its parent-list field alone.
constexpr int kNodeStateAbsent = 0;
constexpr int kNodeStateOwn = 1;
constexpr int kNodeStateBaseCopy = 2;
constexpr int kTexts = 5;
// Bounds every walk along a chain, so that a chain running in a circle still ends.
constexpr int kLinkWalkLimit = 0x7FFF;
// Marks a text as set to empty, which hides the base's text, whereas null lets it show through. It
// is compared but must not be dereferenced or freed.
char* const kEmptyText = reinterpret_cast<char*>(static_cast<intptr_t>(-1));

// Child and parent list heads in `values` are bare row numbers, without a handle base;
// `OvGetValue` turns them back into handles.
struct NodeRec {
  int16_t state = kNodeStateAbsent;
  int32_t op = 0;
  int32_t argument = 0;
  int16_t values[6] = {};    // attributes 3..8
  char* texts[kTexts] = {};  // 11, 9, 19, 21, 20: null the base's, kEmptyText empty
};

// The four references are bare rows, and 0 ends a list. In a released link `next_parent` chains
// the free rows instead.
struct LinkRec {
  int16_t state = kNodeStateAbsent;
  int16_t child = 0, parent = 0, next_child = 0, next_parent = 0;
  uint8_t weight = 0;
};

// Kept apart from `Overlay` because its containers need construction, while `Overlay` is raw heap
// memory cleared with memset.
struct OverlayData {
  Kb* base = nullptr;
  // Inserting into an unordered_map does not move its elements, so record pointers returned by the
  // write helpers survive later insertions.
  std::unordered_map<int32_t, NodeRec> nodes;
  std::unordered_map<int32_t, LinkRec> links;
  // Counts taken when the overlay is made. A row below them can be asked of the base; a row at or
  // above them exists only here.
  int32_t base_nodes = 0, base_links = 0;
  // The next rows never handed out so far; released rows are reused before these advance.
  int32_t next_node = 0, next_link = 0;
  int32_t max_iid = 0;
  std::vector<int32_t> index[2];  // rows of the name (9) and text (11) order
  int32_t base_index_count[2] = {};
  int index_state[2] = {};  // 0 not built, 1 built, -1 unusable
};

// `head` must stay the first member, since `Of` casts a `Kb` pointer straight to this type.
struct Overlay {
  Kb head;
  OverlayData* data;
};

Overlay* Of(Kb* kb) { return reinterpret_cast<Overlay*>(kb); }
OverlayData* Data(Kb* kb) { return Of(kb)->data; }
int32_t Row(uint32_t handle) { return static_cast<int32_t>(handle & kTpcRowMask); }
bool IsLink(uint32_t handle) { return (handle & kTpcLinkBit) != 0; }

// The slot numbers must match the order of `NodeRec::texts`; -1 means the attribute is not a text.
int TextSlot(int attribute) {
  switch (attribute) {
    case kTpcText:
      return 0;
    case kTpcName:
      return 1;
    case 19:
      return 2;
    case 21:
      return 3;
    case 20:
      return 4;
    default:
      return -1;
  }
}

// Attributes whose values are node handles; the next function lists those holding link handles.
// Both decide which handle base applies and which values are cut to a row.
bool NodeRefAttr(int a) {
  return a == kTpcNameIndex || a == kTpcTextIndex || a == kTpcLinkParent || a == kTpcLinkChild;
}
bool LinkRefAttr(int a) {
  return a == kTpcFirstChild || a == kTpcFirstParent || a == kTpcLinkNextParent || a == kTpcLinkNextChild;
}

// Turns a base handle or a bare row into a handle of `kb`. For a node reference to row 5 only the
// row bits are kept and the overlay's `handle_base` is put above them. Zero stays zero because it
// means "no row" and ends lists.
int32_t Rebase(Kb* kb, int attribute, int32_t value) {
  if (value == 0) return 0;
  if (NodeRefAttr(attribute))
    return static_cast<int32_t>(kb->slot.handle_base | (static_cast<uint32_t>(value) & kTpcRowMask));
  if (LinkRefAttr(attribute))
    return static_cast<int32_t>(kb->slot.writable_base | (static_cast<uint32_t>(value) & kTpcRowMask));
  return value;
}

uint32_t BaseHandle(OverlayData* d, uint32_t handle) {
  return (IsLink(handle) ? d->base->slot.writable_base : d->base->slot.handle_base) |
         static_cast<uint32_t>(Row(handle));
}

// A copy the overlay owns (freed with HEAP_free_huge).
char* CopyText(Gsv* gsv, const char* text) {
  const size_t n = std::strlen(text);
  auto* out = static_cast<char*>(HEAP_alloc_huge(gsv, gsv->heap, n + 1, kColourDefault));
  if (out != nullptr) std::memcpy(out, text, n + 1);
  return out;
}

// Null and the empty mark own no memory and are skipped.
void FreeOwnText(Gsv* gsv, Kb* kb, char* text) {
  if (text == nullptr || text == kEmptyText) return;
  // The ring must not give this text back a second time.
  for (KbTextRingEntry& e : kb->ring) {
    if (e.text == text) e.text = nullptr;
  }
  HEAP_free_huge(gsv, gsv->heap, text);
}

// The result still carries the base's handles, so callers must rebase it or mask it to a row.
int BaseValue(Gsv* gsv, OverlayData* d, uint32_t handle, int attribute, int32_t* value) {
  *value = 0;
  return d->base->ops.GetValue(gsv, d->base, BaseHandle(d, handle), attribute, value);
}

// The record of a node row for writing: copied from the base when the
// overlay does not hold it yet.
NodeRec* NodeForWrite(Gsv* gsv, Kb* kb, uint32_t handle, int attribute) {
  OverlayData* d = Data(kb);
  const int32_t row = Row(handle);
  auto it = d->nodes.find(row);
  if (it != d->nodes.end() && it->second.state != kNodeStateAbsent) return &it->second;
  NodeRec rec;
  rec.state = kNodeStateOwn;
  // A row the base does not have starts as a blank own record.
  if (row < d->base_nodes) {
    rec.state = (kb->flags & kKbReadOnlyOverlay) != 0 ? kNodeStateBaseCopy : kNodeStateOwn;
    int32_t v = 0;
    for (int a = kTpcSerial; a <= kTpcFirstParent; a++) {
      // The record enters the map only after every read has succeeded, so a failure here leaves
      // the overlay as it was.
      if (BaseValue(gsv, d, handle, a, &v) != 0) return nullptr;
      // From `kTpcFirstChild` on the values are handles and are cut to their rows; the earlier
      // attributes are plain numbers.
      rec.values[a - kTpcSerial] = static_cast<int16_t>(v & (a >= kTpcFirstChild ? kTpcRowMask : 0xFFFFFFFF));
    }
    if (BaseValue(gsv, d, handle, kTpcArgument, &rec.argument) != 0) return nullptr;
    if (BaseValue(gsv, d, handle, kTpcOperator, &rec.op) != 0) return nullptr;
    // A relational operator gets its own copy of its text, unless that text is the attribute about
    // to be written. For other operators the slot stays null and the text is still read from the
    // base.
    if (OpIsRelational(gsv, static_cast<OpCode>(rec.op)) && attribute != kTpcText) {
      char* text = nullptr;
      int32_t length = 0;
      if (d->base->ops.GetText(gsv, d->base, BaseHandle(d, handle), kTpcText, &text, &length) == 0 &&
          text != nullptr) {
        rec.texts[0] = CopyText(gsv, text);
        d->base->ops.FreeText(gsv, d->base, BaseHandle(d, handle), kTpcText, text);
      }
    }
  }
  return &(d->nodes[row] = rec);
}

// The link counterpart of `NodeForWrite`: the complete base row is read before the record is
// stored.
LinkRec* LinkForWrite(Gsv* gsv, Kb* kb, uint32_t handle) {
  OverlayData* d = Data(kb);
  const int32_t row = Row(handle);
  auto it = d->links.find(row);
  if (it != d->links.end() && it->second.state != kNodeStateAbsent) return &it->second;
  LinkRec rec;
  rec.state = kNodeStateOwn;
  if (row < d->base_links) {
    rec.state = (kb->flags & kKbReadOnlyOverlay) != 0 ? kNodeStateBaseCopy : kNodeStateOwn;
    int32_t v[5] = {};
    // The order here fixes which element of `v` goes into which field below.
    const int attrs[5] = {kTpcLinkChild, kTpcLinkParent, kTpcLinkNextChild, kTpcLinkNextParent,
                          kTpcLinkWeight};
    for (int i = 0; i < 5; i++) {
      if (BaseValue(gsv, d, handle, attrs[i], &v[i]) != 0) return nullptr;
    }
    rec.child = static_cast<int16_t>(v[0] & kTpcRowMask);
    rec.parent = static_cast<int16_t>(v[1] & kTpcRowMask);
    rec.next_child = static_cast<int16_t>(v[2] & kTpcRowMask);
    rec.next_parent = static_cast<int16_t>(v[3] & kTpcRowMask);
    rec.weight = static_cast<uint8_t>(v[4]);
  }
  return &(d->links[row] = rec);
}

// Uses find, so reading leaves no entry behind. Null tells the caller to ask the base or, past its
// rows, to answer with blanks.
const NodeRec* NodeHeld(Kb* kb, int32_t row) {
  OverlayData* d = Data(kb);
  auto it = d->nodes.find(row);
  return it != d->nodes.end() && it->second.state != kNodeStateAbsent ? &it->second : nullptr;
}

const LinkRec* LinkHeld(Kb* kb, int32_t row) {
  OverlayData* d = Data(kb);
  auto it = d->links.find(row);
  return it != d->links.end() && it->second.state != kNodeStateAbsent ? &it->second : nullptr;
}

// A text held by the overlay is lent, not copied, and must go back through `OvFreeText`. Lengths
// count the NUL, so "abc" gives 4. An empty or missing text is a success with a null pointer.
int OvGetText(Gsv* gsv, Kb* kb, uint32_t handle, int attribute, char** text, int32_t* length) {
  *text = nullptr;
  *length = 0;
  const int slot = TextSlot(attribute);
  if (slot < 0 || IsLink(handle)) return -2;
  OverlayData* d = Data(kb);
  const NodeRec* rec = NodeHeld(kb, Row(handle));
  // A held record with a null slot still falls through to the base below.
  if (rec != nullptr && rec->texts[slot] != nullptr) {
    if (rec->texts[slot] != kEmptyText) {
      *text = rec->texts[slot];
      *length = static_cast<int32_t>(std::strlen(*text) + 1);
    }
    return 0;
  }
  if (Row(handle) < d->base_nodes)
    return d->base->ops.GetText(gsv, d->base, BaseHandle(d, handle), attribute, text, length);
  return 0;
}

// The pointer itself tells who owns the text: one equal to the record's slot stays, any other goes
// back to the base. That is why `FreeOwnText` also clears ring entries when a text is replaced.
int OvFreeText(Gsv* gsv, Kb* kb, uint32_t handle, int attribute, char* text) {
  if (text == nullptr) return 0;
  const int slot = TextSlot(attribute);
  const NodeRec* rec = slot >= 0 ? NodeHeld(kb, Row(handle)) : nullptr;
  if (rec != nullptr && rec->texts[slot] == text) return 0;  // the overlay's own
  OverlayData* d = Data(kb);
  return d->base->ops.FreeText(gsv, d->base, BaseHandle(d, handle), attribute, text);
}

// The text of an index attribute of a row as the overlay sees it ("" none).
std::string IndexText(Gsv* gsv, Kb* kb, int32_t row, int attribute) {
  char* text = nullptr;
  int32_t length = 0;
  std::string out;
  if (OvGetText(gsv, kb, kb->slot.handle_base | static_cast<uint32_t>(row), attribute, &text, &length) == 0 &&
      text != nullptr) {
    // Copied first, because the borrowed text is given back on the next line.
    out = text;
    OvFreeText(gsv, kb, kb->slot.handle_base | static_cast<uint32_t>(row), attribute, text);
  }
  return out;
}

// Takes over the base's order as it stands, without comparing texts. Both outcomes stick: a built
// index is not reloaded, and a failed one keeps giving -2.
int IndexBuild(Gsv* gsv, Kb* kb, int which) {
  OverlayData* d = Data(kb);
  if (d->index_state[which] == 1) return 0;
  if (d->index_state[which] < 0) return -2;
  const int attribute = which == 0 ? kTpcNameIndex : kTpcTextIndex;
  std::vector<int32_t>& index = d->index[which];
  index.clear();
  for (int32_t i = 0; i < d->base_index_count[which]; i++) {
    int32_t v = 0;
    // For the index attributes the row part of the handle is a position in the sort order, not a
    // node row.
    if (d->base->ops.GetValue(gsv, d->base, d->base->slot.handle_base | static_cast<uint32_t>(i), attribute,
                              &v) != 0) {
      d->index_state[which] = -1;
      return -2;
    }
    // -1 means there is no entry at this position, so the index may come out shorter than the
    // recorded count.
    if (v == -1) break;
    index.push_back(static_cast<int32_t>(static_cast<uint32_t>(v) & kTpcRowMask));
  }
  d->index_state[which] = 1;
  return 0;
}

// 0 when the index can be used, building it on its first change. A build
// that fails marks it unusable and posts -30676; later changes to an
// unusable index post -30675. Both name `handle` and give -2.
int IndexReady(Gsv* gsv, Kb* kb, int which, uint32_t handle) {
  OverlayData* d = Data(kb);
  if (d->index_state[which] < 0) return TpcError(gsv, handle, kMsgOverlayIndexUnusable, 1, nullptr), -2;
  if (IndexBuild(gsv, kb, which) != 0) return TpcError(gsv, handle, kMsgOverlayIndexBuild, 1, nullptr), -2;
  return 0;
}

// Position of the first entry whose text sorts after `text`. An entry
// without a text (a damaged index) posts -30673 at the Fatal level and
// sorts as an empty text.
size_t IndexUpper(Gsv* gsv, Kb* kb, int which, const std::string& text) {
  OverlayData* d = Data(kb);
  const int attribute = which == 0 ? kTpcName : kTpcText;
  // Binary search that steps over equal entries. Among "a", "b", "b", "c" a search for "b" tests
  // position 2, then 3, and returns 3; an equal entry, if there is one, is therefore just before
  // the result.
  size_t lo = 0, hi = d->index[which].size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    const int32_t row = d->index[which][mid];
    const std::string probe = IndexText(gsv, kb, row, attribute);
    if (probe.empty()) {
      MSG_push(gsv, kMsgFatal, kMsgOverlayIndexText,
               TpcRefText(gsv, kb->slot.handle_base | static_cast<uint32_t>(row), 0));
    }
    if (gsv->lng.compare(gsv, probe.c_str(), text.c_str()) <= 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// Scans by row number and not by text: the row's text may already have changed, so its old place
// could not be found by comparing.
void IndexRemove(OverlayData* d, int which, int32_t row) {
  auto& index = d->index[which];
  for (size_t i = 0; i < index.size(); i++) {
    if (index[i] == row) {
      index.erase(index.begin() + static_cast<ptrdiff_t>(i));
      return;
    }
  }
}

int OvGetValue(Gsv* gsv, Kb* kb, uint32_t handle, int attribute, int32_t* value) {
  *value = 0;
  OverlayData* d = Data(kb);
  const int32_t row = Row(handle);
  if (attribute == kTpcNameIndex || attribute == kTpcTextIndex) {
    const int which = attribute == kTpcNameIndex ? 0 : 1;
    // Once built, the index in memory replaces the base's, and a position past its end reads as
    // -1.
    if (d->index_state[which] == 1) {
      *value = static_cast<size_t>(row) < d->index[which].size()
                   ? static_cast<int32_t>(kb->slot.handle_base |
                                          static_cast<uint32_t>(d->index[which][static_cast<size_t>(row)]))
                   : -1;
      return 0;
    }
    if (BaseValue(gsv, d, handle, attribute, value) != 0) return -2;
    // -1 has to bypass `Rebase`, which would mask it into something that looks like a handle.
    if (*value != -1) *value = Rebase(kb, attribute, *value);
    return 0;
  }
  if (IsLink(handle)) {
    const LinkRec* rec = LinkHeld(kb, row);
    if (rec == nullptr) {
      // A link row known to neither side reads as 0 and is not an error; nodes below behave the
      // same way.
      if (row >= d->base_links) return 0;
      // This attribute reads as 0 for every link of an overlay, without asking the base.
      if (attribute == kTpcLinkWeight2) return 0;
      if (BaseValue(gsv, d, handle, attribute, value) != 0) return -2;
      *value = Rebase(kb, attribute, *value);
      return 0;
    }
    switch (attribute) {
      case kTpcLinkChild:
        *value = rec->child;
        break;
      case kTpcLinkParent:
        *value = rec->parent;
        break;
      case kTpcLinkNextChild:
        *value = rec->next_child;
        break;
      case kTpcLinkNextParent:
        *value = rec->next_parent;
        break;
      case kTpcLinkWeight:
        *value = rec->weight;
        break;
      case kTpcLinkWeight2:
        *value = 0;
        break;
      default:
        return -2;
    }
    *value = Rebase(kb, attribute, *value);
    return 0;
  }
  const NodeRec* rec = NodeHeld(kb, row);
  if (rec == nullptr) {
    if (row >= d->base_nodes) return 0;
    if (BaseValue(gsv, d, handle, attribute, value) != 0) return -2;
    *value = Rebase(kb, attribute, *value);
    return 0;
  }
  if (attribute == kTpcOperator) {
    *value = rec->op;
  } else if (attribute == kTpcArgument) {
    *value = rec->argument;
  } else if (attribute >= kTpcSerial && attribute <= kTpcFirstParent) {
    *value = rec->values[attribute - kTpcSerial];
    // Rows are stored in signed 16 bits. Row 0x8001 is held as -32767 and becomes 32769 again
    // here, while the attributes before these keep their sign.
    if (attribute >= kTpcFirstChild) *value = static_cast<uint16_t>(*value);
  } else {
    return -2;
  }
  *value = Rebase(kb, attribute, *value);
  return 0;
}

int NoSlot(Gsv* gsv, int attribute) { return MSG_push(gsv, kMsgError, kMsgOverlayNoSlot, attribute); }

// Reference values may come in as full handles; only the row is stored, and reading gives it back
// under this overlay's handle base.
int OvSetValue(Gsv* gsv, Kb* kb, uint32_t handle, int attribute, int32_t value) {
  const int32_t bare = (NodeRefAttr(attribute) || LinkRefAttr(attribute))
                           ? static_cast<int32_t>(static_cast<uint32_t>(value) & kTpcRowMask)
                           : value;
  if (IsLink(handle)) {
    // Accepted and dropped, matching the constant 0 that reading returns.
    if (attribute == kTpcLinkWeight2) return 0;
    if (attribute < kTpcLinkParent || attribute > kTpcLinkWeight) return NoSlot(gsv, attribute);
    LinkRec* rec = LinkForWrite(gsv, kb, handle);
    if (rec == nullptr) return -2;
    // The next-parent field of a base link stays writable, so that overlay links can be taken out
    // of a parent list that also runs through base links. Other fields are refused.
    if (rec->state == kNodeStateBaseCopy && attribute != kTpcLinkNextParent)
      return TpcReadOnlyError(gsv, handle);
    switch (attribute) {
      case kTpcLinkChild:
        rec->child = static_cast<int16_t>(bare);
        break;
      case kTpcLinkParent:
        rec->parent = static_cast<int16_t>(bare);
        break;
      case kTpcLinkNextChild:
        rec->next_child = static_cast<int16_t>(bare);
        break;
      case kTpcLinkNextParent:
        rec->next_parent = static_cast<int16_t>(bare);
        break;
      // Only the weight can arrive here, because the range check above has excluded everything
      // else.
      default:
        rec->weight = static_cast<uint8_t>(bare);
        break;
    }
    return 0;
  }
  if (attribute < kTpcOperator || attribute > kTpcFirstParent) return NoSlot(gsv, attribute);
  NodeRec* rec = NodeForWrite(gsv, kb, handle, attribute);
  if (rec == nullptr) return -2;
  // The parent-list head is the one writable field of a base copy. It lets an overlay link attach
  // to a base node, and lets row 0 keep the head of the free list.
  if (rec->state == kNodeStateBaseCopy && attribute != kTpcFirstParent) return TpcReadOnlyError(gsv, handle);
  if (attribute == kTpcOperator) {
    rec->op = bare;
  } else if (attribute == kTpcArgument) {
    rec->argument = bare;
  } else {
    rec->values[attribute - kTpcSerial] = static_cast<int16_t>(bare);
  }
  return 0;
}

// Replaces a text and, for names and texts while indexing is on, moves the row within the sort
// order. The new text is stored before the index is touched, so an index failure returns -2 with
// the text already changed.
int OvSetText(Gsv* gsv, Kb* kb, uint32_t handle, int attribute, const char* text, int32_t length) {
  const int slot = TextSlot(attribute);
  if (slot < 0 || IsLink(handle)) return NoSlot(gsv, attribute);
  OverlayData* d = Data(kb);
  const bool indexed = kb->name_index_off == 0 && (attribute == kTpcName || attribute == kTpcText);
  const int which = attribute == kTpcName ? 0 : 1;
  const int32_t row = Row(handle);
  std::string old;
  // Must be read before the record changes; it tells whether the row has an index entry to remove.
  if (indexed) old = IndexText(gsv, kb, row, attribute);
  NodeRec* rec = NodeForWrite(gsv, kb, handle, attribute);
  if (rec == nullptr) return -2;
  if (rec->state == kNodeStateBaseCopy) return TpcReadOnlyError(gsv, handle);
  char* fresh = kEmptyText;
  // A null pointer, a zero length or a leading NUL all store the empty mark, which also hides any
  // text of the base.
  if (text != nullptr && length > 0 && text[0] != 0) {
    // Allocated before the old text is freed, so running out of memory keeps the old text. The
    // extra byte holds a NUL even when `length` does not count one.
    fresh =
        static_cast<char*>(HEAP_alloc_huge(gsv, gsv->heap, static_cast<size_t>(length) + 1, kColourDefault));
    if (fresh == nullptr) return TpcError(gsv, handle, -30720, 1, nullptr);
    std::memcpy(fresh, text, static_cast<size_t>(length));
    fresh[length] = 0;
  }
  FreeOwnText(gsv, kb, rec->texts[slot]);
  rec->texts[slot] = fresh;
  if (!indexed) return 0;
  if (IndexReady(gsv, kb, which, handle) != 0) return -2;
  const bool had = !old.empty(), has = fresh != kEmptyText;
  // The row leaves the index before the search below, so it is not compared with its own new text.
  if (had) IndexRemove(d, which, row);
  if (has) {
    const size_t at = IndexUpper(gsv, kb, which, fresh);
    d->index[which].insert(d->index[which].begin() + static_cast<ptrdiff_t>(at), row);
  }
  return 0;
}

// Takes a released row if there is one, otherwise the next unused number. Released rows are
// chained through `kTpcFirstParent`, starting at row 0.
int OvNodeAlloc(Gsv* gsv, Kb* kb, TpcNodeId* node) {
  *node = 0;
  OverlayData* d = Data(kb);
  int32_t head = 0;
  // With no rows yet, row 0 does not exist and there is no free list to read.
  if (d->next_node > 0 && OvGetValue(gsv, kb, kb->slot.handle_base, kTpcFirstParent, &head) != 0) return -2;
  int32_t row = static_cast<int32_t>(static_cast<uint32_t>(head) & kTpcRowMask);
  // Pops the head: if row 0 points to 7 and 7 points to 4, row 7 is handed out and row 0 then
  // points to 4.
  if (row != 0) {
    int32_t next = 0;
    if (OvGetValue(gsv, kb, kb->slot.handle_base | static_cast<uint32_t>(row), kTpcFirstParent, &next) != 0 ||
        OvSetValue(gsv, kb, kb->slot.handle_base, kTpcFirstParent, next) != 0) {
      return -2;
    }
  } else {
    if (d->next_node >= kTpcMaxNodeRows) return MSG_push(gsv, kMsgError, kMsgTpcNodeRows);
    row = d->next_node++;
  }
  NodeRec rec;
  rec.state = kNodeStateOwn;
  // The marks are needed because a reused row may also exist in the base, whose texts would show
  // through null slots.
  for (char*& t : rec.texts) t = kEmptyText;
  NodeRec& slot = d->nodes[row];
  for (char* t : slot.texts) FreeOwnText(gsv, kb, t);
  slot = rec;
  *node = kb->slot.handle_base | static_cast<uint32_t>(row);
  return 0;
}

// Drops the row from both indexes, blanks it and puts it at the front of the free list. Links are
// not looked at here; `KbCommonNodeDelete` removes them first.
int OvNodeRelease(Gsv* gsv, Kb* kb, TpcNodeId node) {
  OverlayData* d = Data(kb);
  const int32_t row = Row(node);
  const NodeRec* held = NodeHeld(kb, row);
  // In a read-only overlay only nodes made by the overlay can be released.
  if ((kb->flags & kKbReadOnlyOverlay) != 0 && (held == nullptr || held->state == kNodeStateBaseCopy)) {
    return TpcReadOnlyError(gsv, node);
  }
  int32_t head = 0;
  if (OvGetValue(gsv, kb, kb->slot.handle_base, kTpcFirstParent, &head) != 0) return -2;
  for (int which = 0; which < 2; which++) {
    // `IndexBuild` is used directly, so an index that cannot be loaded is passed over without a
    // message and does not stop the release.
    if (IndexBuild(gsv, kb, which) == 0) IndexRemove(d, which, row);
  }
  NodeRec& rec = d->nodes[row];
  for (char* t : rec.texts) FreeOwnText(gsv, kb, t);
  rec = NodeRec{};
  // The record stays as an own one instead of being erased; otherwise the base's row would become
  // visible again.
  rec.state = kNodeStateOwn;
  for (char*& t : rec.texts) t = kEmptyText;
  rec.values[kTpcFlags - kTpcSerial] = 1;
  // This row must point to the old head before row 0 is made to point to this row, or the rest of
  // the free list would be lost.
  rec.values[kTpcFirstParent - kTpcSerial] = static_cast<int16_t>(static_cast<uint32_t>(head) & kTpcRowMask);
  return OvSetValue(gsv, kb, kb->slot.handle_base, kTpcFirstParent, row);
}

// A null or empty name leaves the node unnamed. If setting the operator or the name fails, the row
// goes back to the free list and `*node` is 0.
int OvNodeCreate(Gsv* gsv, Kb* kb, TpcNodeId* node, const char* name, uint32_t op) {
  if (OvNodeAlloc(gsv, kb, node) != 0) return -2;
  int status = OvSetValue(gsv, kb, *node, kTpcOperator, static_cast<int32_t>(op));
  if (status == 0 && name != nullptr && name[0] != 0) {
    status = OvSetText(gsv, kb, *node, kTpcName, name, static_cast<int32_t>(std::strlen(name) + 1));
  }
  if (status != 0) {
    OvNodeRelease(gsv, kb, *node);
    *node = 0;
    return -2;
  }
  return 0;
}

// Works like `OvNodeAlloc`, with the free list chained through `kTpcLinkNextParent` from link row
// 0.
int OvLinkAlloc(Gsv* gsv, Kb* kb, TpcLinkId* link) {
  *link = 0;
  OverlayData* d = Data(kb);
  int32_t head = 0;
  if (d->next_link > 0 && OvGetValue(gsv, kb, kb->slot.writable_base, kTpcLinkNextParent, &head) != 0)
    return -2;
  int32_t row = static_cast<int32_t>(static_cast<uint32_t>(head) & kTpcRowMask);
  if (row != 0) {
    int32_t next = 0;
    if (OvGetValue(gsv, kb, kb->slot.writable_base | static_cast<uint32_t>(row), kTpcLinkNextParent, &next) !=
            0 ||
        OvSetValue(gsv, kb, kb->slot.writable_base, kTpcLinkNextParent, next) != 0) {
      return -2;
    }
  } else {
    if (d->next_link >= kTpcMaxLinkRows) return MSG_push(gsv, kMsgError, kMsgTpcLinkRows);
    row = d->next_link++;
  }
  LinkRec rec;
  rec.state = kNodeStateOwn;
  d->links[row] = rec;
  *link = kb->slot.writable_base | static_cast<uint32_t>(row);
  return 0;
}

// Does not take the link out of its parent's or child's list; `KbCommonLinkRemove` does that
// before calling it.
int OvLinkRelease(Gsv* gsv, Kb* kb, TpcLinkId link) {
  OverlayData* d = Data(kb);
  const int32_t row = Row(link);
  const LinkRec* held = LinkHeld(kb, row);
  if ((kb->flags & kKbReadOnlyOverlay) != 0 && (held == nullptr || held->state == kNodeStateBaseCopy)) {
    return TpcReadOnlyError(gsv, link);
  }
  int32_t head = 0;
  if (OvGetValue(gsv, kb, kb->slot.writable_base, kTpcLinkNextParent, &head) != 0) return -2;
  LinkRec rec;
  rec.state = kNodeStateOwn;
  // In the blank record only this field is set, since it now chains the free rows.
  rec.next_parent = static_cast<int16_t>(static_cast<uint32_t>(head) & kTpcRowMask);
  d->links[row] = rec;
  return OvSetValue(gsv, kb, kb->slot.writable_base, kTpcLinkNextParent, row);
}

// Kind 0 turns a name into an index position, 1 a node into its position, 2 a name into a node
// handle, and 3 a position into a node handle. A name or node that is not found gives 1, a bad
// argument -2.
int OvResolve(Gsv* gsv, Kb* kb, int kind, intptr_t value, intptr_t* out) {
  OverlayData* d = Data(kb);
  *out = 0;
  // Until the name index has been changed the base's order still holds, so the base answers.
  // Negative kinds go to the base in either case.
  if (d->index_state[0] != 1 || kind < 0) {
    if (d->base->ops.Resolve == nullptr) return -2;
    const int status = d->base->ops.Resolve(gsv, d->base, kind, value, out);
    // Kinds 2 and 3 return node handles, which need the overlay's base; positions are passed on as
    // they are.
    if ((kind == 2 || kind == 3) && *out != 0) *out = Rebase(kb, kTpcNameIndex, static_cast<int32_t>(*out));
    return status;
  }
  const auto& index = d->index[0];
  switch (kind) {
    case 0:
    case 2: {
      if (value == 0) return -2;
      const std::string name = reinterpret_cast<const char*>(value);
      const size_t at = IndexUpper(gsv, kb, 0, name);
      // `IndexUpper` points behind equal names, so a match can only be at `at - 1`. With "a" and
      // "c", looking for "b" gives 1, and the entry before it, "a", differs.
      const bool found = at > 0 && gsv->lng.compare(gsv, IndexText(gsv, kb, index[at - 1], kTpcName).c_str(),
                                                    name.c_str()) == 0;
      if (kind == 0) {
        *out = static_cast<intptr_t>(found ? at - 1 : at);
        return found ? 0 : 1;
      }
      *out = found ? static_cast<intptr_t>(kb->slot.handle_base | static_cast<uint32_t>(index[at - 1])) : 0;
      return found ? 0 : 1;
    }
    case 1:
      for (size_t i = 0; i < index.size(); i++) {
        if (index[i] == Row(static_cast<uint32_t>(value))) {
          *out = static_cast<intptr_t>(i);
          return 0;
        }
      }
      return 1;
    case 3:
      if (value < 0 || static_cast<size_t>(value) >= index.size()) return -2;
      *out = static_cast<intptr_t>(kb->slot.handle_base |
                                   static_cast<uint32_t>(index[static_cast<size_t>(value)]));
      return 0;
    default:
      return -2;
  }
}

// Gives the position behind the last text that sorts at or before `text`; the position alone does
// not say whether an equal text exists. A null text is searched as an empty one once the index is
// in memory.
int OvFindText(Gsv* gsv, Kb* kb, const char* text, int32_t* position) {
  OverlayData* d = Data(kb);
  if (d->index_state[1] != 1) {
    *position = 0;
    return d->base->ops.FindText != nullptr ? d->base->ops.FindText(gsv, d->base, text, position) : -2;
  }
  *position = static_cast<int32_t>(IndexUpper(gsv, kb, 1, text != nullptr ? text : ""));
  return 0;
}

int OvInfoGet(Gsv* gsv, Kb* kb, int item, intptr_t* value) {
  OverlayData* d = Data(kb);
  switch (item) {
    case kKbInfoMaxIid:
      // `*value` is also an input: a non-zero value replaces the stored maximum. A caller that
      // only wants to read must set it to 0 first.
      if (*value != 0) d->max_iid = static_cast<int32_t>(*value);
      *value = d->max_iid;
      return 0;
    case 3:
      *value = d->next_node;
      return 0;
    case 4:
      *value = d->next_link;
      return 0;
    case 5:
    case 8: {
      const int which = item == 5 ? 0 : 1;
      if (d->index_state[which] == 1) {
        *value = static_cast<intptr_t>(d->index[which].size());
        return 0;
      }
      *value = d->base_index_count[which];
      return 0;
    }
    case 9:
      *value = kb->name_index_off;
      return 0;
    default:
      // The remaining low items are answered by the base, unaffected by changes in the overlay.
      if (item >= 0 && item < 9) return d->base->ops.InfoGet(gsv, d->base, item, value);
      return MSG_push(gsv, kMsgError, -3, "TPC info usage");
  }
}

int OvInfoSet(Gsv* gsv, Kb* kb, int item, intptr_t value) {
  OverlayData* d = Data(kb);
  switch (item) {
    case kKbInfoMaxIid:
      d->max_iid = static_cast<int32_t>(value);
      return 0;
    case kKbInfoStampMajor:
    case kKbInfoStampMinor:
      // The base is never written through an overlay.
      return 0;
    case 5:
    case 8: {
      const int which = item == 5 ? 0 : 1;
      // The count can only shrink an index that is already built; any other value is ignored and
      // still reported as success.
      if (d->index_state[which] == 1 && value >= 0 && static_cast<size_t>(value) < d->index[which].size()) {
        d->index[which].resize(static_cast<size_t>(value));
      }
      return 0;
    }
    case 9:
      // A non-zero value stops `OvSetText` from maintaining the text index as well as the name
      // index.
      kb->name_index_off = static_cast<int32_t>(value);
      return 0;
    default:
      return MSG_push(gsv, kMsgError, -3, "TPC info usage");
  }
}

// Answers query 10 alone. In a read-only overlay the flag is 1 for a row the overlay does not own,
// including one copied only for its parent-list field; in other overlays it is 0.
int OvRowInBase(Gsv*, Kb* kb, uint32_t handle, int query, int32_t* flag) {
  *flag = 0;
  if (query != 10) return -2;
  if ((kb->flags & kKbReadOnlyOverlay) == 0) return 0;
  const int32_t row = Row(handle);
  if (IsLink(handle)) {
    const LinkRec* rec = LinkHeld(kb, row);
    *flag = rec == nullptr || rec->state == kNodeStateBaseCopy ? 1 : 0;
  } else {
    const NodeRec* rec = NodeHeld(kb, row);
    *flag = rec == nullptr || rec->state == kNodeStateBaseCopy ? 1 : 0;
  }
  return 0;
}

// Drops the status, so callers cannot tell a failed read from a stored value; zero means the end
// of a list to them.
int32_t Walk(Gsv* gsv, Kb* kb, uint32_t handle, int attribute) {
  int32_t v = 0;
  kb->ops.GetValue(gsv, kb, handle, attribute, &v);
  return v;
}

}  // namespace

// A link sits in two singly linked lists, its parent's children and its child's parents. It is
// taken out of both before its row is released.
int KbCommonLinkRemove(Gsv* gsv, Kb* kb, TpcLinkId link) {
  const uint32_t parent = static_cast<uint32_t>(Walk(gsv, kb, link, kTpcLinkParent));
  const uint32_t child = static_cast<uint32_t>(Walk(gsv, kb, link, kTpcLinkChild));
  // Out of the parent's child list (7, 16), then the child's parent list (8, 15).
  struct Chain {
    uint32_t owner;
    int head;
    int next;
    int missing;
  } chains[2] = {{parent, kTpcFirstChild, kTpcLinkNextChild, -30699},
                 {child, kTpcFirstParent, kTpcLinkNextParent, -30698}};
  for (const Chain& c : chains) {
    // A link without a parent or without a child is not in that list.
    if (c.owner == 0) continue;
    Kb* owner_kb = KbOfHandle(gsv, c.owner);
    if (owner_kb == nullptr) return -2;
    uint32_t previous = 0;
    int32_t at = Walk(gsv, owner_kb, c.owner, c.head);
    int steps = 0;
    // A list may hold links of other knowledge bases: each is read through its own.
    Kb* previous_kb = nullptr;
    // The walk remembers the previous link because the lists run one way only. Removing L2 from
    // L1, L2, L3 stops with L1 as previous.
    while (at != 0 && static_cast<uint32_t>(at) != link && steps++ < kLinkWalkLimit) {
      previous = static_cast<uint32_t>(at);
      previous_kb = KbOfHandle(gsv, previous);
      if (previous_kb == nullptr) return -2;
      at = Walk(gsv, previous_kb, previous, c.next);
    }
    if (static_cast<uint32_t>(at) != link) return TpcError(gsv, c.owner, c.missing, 1, nullptr);
    // Read from the link itself, which keeps its next fields until it is released.
    const int32_t after = Walk(gsv, kb, link, c.next);
    // Without a previous link the list head in the owner changes; otherwise the previous link is
    // written through its own knowledge base.
    const int status = previous == 0 ? owner_kb->ops.SetValue(gsv, owner_kb, c.owner, c.head, after)
                                     : previous_kb->ops.SetValue(gsv, previous_kb, previous, c.next, after);
    if (status != 0) return -2;
  }
  return kb->ops.LinkRelease(gsv, kb, link);
}

// Position 0 puts the link first, a negative one last, and n places it after the n-th child, or
// last when there are fewer. The parent is accessed through `kb` and so must belong to it; the
// child may live elsewhere.
int KbCommonLinkCreate(Gsv* gsv, Kb* kb, TpcLinkId* link, TpcNodeId parent, TpcNodeId child, int position) {
  *link = 0;
  TpcLinkId l = 0;
  if (kb->ops.LinkAlloc(gsv, kb, &l) != 0) return -2;
  auto fail = [&]() {
    kb->ops.LinkRelease(gsv, kb, l);
    return -2;
  };
  if (kb->ops.SetValue(gsv, kb, l, kTpcLinkChild, static_cast<int32_t>(child)) != 0 ||
      kb->ops.SetValue(gsv, kb, l, kTpcLinkParent, static_cast<int32_t>(parent)) != 0) {
    return fail();
  }
  const int32_t head = Walk(gsv, kb, parent, kTpcFirstChild);
  if (position == 0 || head == 0) {
    // The new link gets its successor before the list points to it, so the links behind it stay
    // reachable.
    if (kb->ops.SetValue(gsv, kb, l, kTpcLinkNextChild, head) != 0 ||
        kb->ops.SetValue(gsv, kb, parent, kTpcFirstChild, static_cast<int32_t>(l)) != 0) {
      return fail();
    }
  } else {
    uint32_t after = static_cast<uint32_t>(head);
    // Position 1 takes no step and inserts after the first link; position 2 takes one step and
    // inserts after the second.
    for (int i = 1; (position < 0 || i < position) && i < kLinkWalkLimit; i++) {
      const int32_t next = Walk(gsv, kb, after, kTpcLinkNextChild);
      if (next == 0) break;
      after = static_cast<uint32_t>(next);
    }
    if (kb->ops.SetValue(gsv, kb, l, kTpcLinkNextChild, Walk(gsv, kb, after, kTpcLinkNextChild)) != 0 ||
        kb->ops.SetValue(gsv, kb, after, kTpcLinkNextChild, static_cast<int32_t>(l)) != 0) {
      return fail();
    }
  }
  Kb* child_kb = KbOfHandle(gsv, child);
  if (child_kb == nullptr) return fail();
  // In the child's parent list the new link goes to the front, so on the child's side only its
  // list head has to be written.
  if (kb->ops.SetValue(gsv, kb, l, kTpcLinkNextParent, Walk(gsv, child_kb, child, kTpcFirstParent)) != 0 ||
      child_kb->ops.SetValue(gsv, child_kb, child, kTpcFirstParent, static_cast<int32_t>(l)) != 0) {
    return fail();
  }
  *link = l;
  return 0;
}

// Removes the links above and below the node, then its texts, then its row. `depth` is passed on
// unchanged, so it acts as a switch: above 0 children may be deleted too, otherwise they are only
// unlinked.
int KbCommonNodeDelete(Gsv* gsv, Kb* kb, TpcNodeId node, int depth) {
  for (int steps = 0; steps < kLinkWalkLimit; steps++) {
    // The head is read anew each time, because removing a link makes the next one the head.
    const int32_t up = Walk(gsv, kb, node, kTpcFirstParent);
    if (up == 0) break;
    Kb* link_kb = KbOfHandle(gsv, static_cast<uint32_t>(up));
    if (link_kb == nullptr || link_kb->ops.LinkRemove(gsv, link_kb, static_cast<uint32_t>(up)) != 0)
      return -2;
  }
  for (int steps = 0; steps < kLinkWalkLimit; steps++) {
    const int32_t down = Walk(gsv, kb, node, kTpcFirstChild);
    if (down == 0) break;
    // Read before the link is removed, since releasing the link clears its child field.
    const TpcNodeId child = static_cast<TpcNodeId>(Walk(gsv, kb, static_cast<uint32_t>(down), kTpcLinkChild));
    Kb* child_kb = child != 0 ? KbOfHandle(gsv, child) : nullptr;
    // Children in other knowledge bases are unlinked but not deleted.
    bool keep = depth <= 0 || child_kb != kb || child == 0;
    if (!keep) {
      char* name = nullptr;
      int32_t length = 0;
      if (kb->ops.GetText(gsv, kb, child, kTpcName, &name, &length) == 0 && name != nullptr) {
        // A child with a name is kept, as it can still be found by that name.
        keep = name[0] != 0;
        kb->ops.FreeText(gsv, kb, child, kTpcName, name);
      }
    }
    // Counted while the link from this node still exists, so a count of 1 means no other parent.
    if (!keep) keep = TpcParentCount(gsv, child) > 1;
    if (!keep) {
      const OpCode op = static_cast<OpCode>(Walk(gsv, kb, child, kTpcOperator));
      keep = OpHasTextArg(gsv, op) && Walk(gsv, kb, child, kTpcSerial) != 0;
    }
    if (kb->ops.LinkRemove(gsv, kb, static_cast<uint32_t>(down)) != 0) return -2;
    if (!keep && KbCommonNodeDelete(gsv, kb, child, depth) != 0) return -2;
  }
  // Clearing the texts through `SetText` lets an overlay take the node out of its indexes while
  // the node still exists.
  if (kb->ops.SetText(gsv, kb, node, kTpcName, nullptr, 0) != 0 ||
      kb->ops.SetText(gsv, kb, node, kTpcText, nullptr, 0) != 0) {
    return -2;
  }
  return kb->ops.NodeRelease(gsv, kb, node);
}

// The base is borrowed and must outlive the overlay, because reads keep calling into it and
// `OverlayFree` does not free it.
int OverlayNew(Gsv* gsv, Kb** out, Kb* base, uint32_t flags) {
  *out = nullptr;
  auto* ov = static_cast<Overlay*>(HEAP_alloc(gsv, gsv->heap, sizeof(Overlay), kColourDefault));
  if (ov == nullptr || base == nullptr) {
    if (ov != nullptr) HEAP_free(gsv, gsv->heap, ov);
    return MSG_push(gsv, kMsgError, kMsgOverlayNew, base != nullptr ? base->slot.slot : 0);
  }
  // Also clears the text ring, whose null entries `OverlayFree` skips.
  std::memset(ov, 0, sizeof *ov);
  ov->data = new (std::nothrow) OverlayData;
  Kb* kb = &ov->head;
  if (ov->data == nullptr || KbSlotAlloc(gsv, &kb->slot) != 0) {
    delete ov->data;
    HEAP_free(gsv, gsv->heap, ov);
    return MSG_push(gsv, kMsgError, kMsgOverlayNew, base->slot.slot);
  }
  kb->kind = kKbKindOverlay;
  kb->flags = flags;
  // The entries are matched by position, so their order must follow the members of `KbOps`.
  kb->ops = KbOps{OvGetText,     OvFreeText,         OvSetText,          OvGetValue,         OvSetValue,
                  OvNodeAlloc,   OvNodeRelease,      OvNodeCreate,       KbCommonNodeDelete, OvLinkAlloc,
                  OvLinkRelease, KbCommonLinkCreate, KbCommonLinkRemove, OvResolve,          OvFindText,
                  OvInfoGet,     OvInfoSet,          OvRowInBase};
  OverlayData* d = ov->data;
  d->base = base;
  intptr_t v = 0;
  // `v` is set to 0 before each query: an item left unanswered counts as 0, and for the maximum
  // iid a leftover value could be taken as a new one to store.
  base->ops.InfoGet(gsv, base, 3, &(v = 0));
  d->base_nodes = static_cast<int32_t>(v);
  base->ops.InfoGet(gsv, base, 4, &(v = 0));
  d->base_links = static_cast<int32_t>(v);
  base->ops.InfoGet(gsv, base, 5, &(v = 0));
  d->base_index_count[0] = static_cast<int32_t>(v);
  base->ops.InfoGet(gsv, base, 8, &(v = 0));
  d->base_index_count[1] = static_cast<int32_t>(v);
  base->ops.InfoGet(gsv, base, kKbInfoMaxIid, &(v = 0));
  d->max_iid = static_cast<int32_t>(v);
  d->next_node = d->base_nodes;
  d->next_link = d->base_links;
  // Over an empty base, row 0 of the nodes and of the links is created at once. Both serve as
  // free-list heads, and 0 also means "none" in references, so usable rows start at 1.
  if (d->base_nodes == 0) {
    TpcNodeId root = 0;
    TpcLinkId link = 0;
    if (OvNodeCreate(gsv, kb, &root, nullptr, 0) != 0 || OvLinkAlloc(gsv, kb, &link) != 0) {
      OverlayFree(gsv, kb);
      return MSG_push(gsv, kMsgError, kMsgOverlayNew, base->slot.slot);
    }
  }
  *out = kb;
  return 0;
}

void OverlayFree(Gsv* gsv, Kb* kb) {
  if (kb == nullptr) return;
  Overlay* ov = Of(kb);
  // The ring goes first, because returning a text needs the records to decide whether it belongs
  // to the overlay or to the base.
  for (KbTextRingEntry& e : kb->ring) {
    if (e.text != nullptr) kb->ops.FreeText(gsv, kb, e.handle, e.attribute, e.text);
    e.text = nullptr;
  }
  for (auto& [row, rec] : ov->data->nodes) {
    for (char* t : rec.texts) {
      // Freed directly, without `FreeOwnText`, since the ring has already been emptied.
      if (t != nullptr && t != kEmptyText) HEAP_free_huge(gsv, gsv->heap, t);
    }
  }
  delete ov->data;
  KbSlotFree(gsv, &kb->slot);
  HEAP_free(gsv, gsv->heap, ov);
}

// Gives 1 only for an overlay node whose held record has the overlay flag set. A row still read
// from the base counts as unchanged, as does an unknown handle.
int TpcNodeIsChanged(Gsv* gsv, TpcNodeId node) {
  Kb* kb = KbOfHandle(gsv, node);
  if (kb == nullptr || kb->kind != kKbKindOverlay) return 0;
  const NodeRec* rec = NodeHeld(kb, Row(node));
  return rec != nullptr && (rec->values[kTpcFlags - kTpcSerial] & kTpcFlagOverlay) != 0 ? 1 : 0;
}
