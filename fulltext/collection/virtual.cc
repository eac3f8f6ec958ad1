// Virtual collections and the range-set shorthands.
#include "fulltext/collection/virtual.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fulltext/collection/coll_open.h"
#include "fulltext/collection/policy.h"
#include "fulltext/runtime/api_objects.h"
#include "fulltext/runtime/config_tree.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/storage/number_map.h"

namespace {

// Builds one collection out of others named in a definition file, and wraps number maps for range
// sets. VirtualLoad parses the file and hands its section to VirtualMembersLoad, which resolves
// nodes to open, newly opened or nested collections and stores each member it keeps with a byte
// telling whether it must be released here. A stack of definitions per thread stops one from
// including itself. VirtualTree and VirtualFlatten walk the finished members. VirtualRelease
// undoes the load, and needs member_count to match the place of the ownership bytes.
constexpr int32_t kKeyVirtual = 1;
constexpr int32_t kKeyNode = 2;
constexpr int32_t kKeyPath = 3;
constexpr int32_t kKeyHost = 4;

const CdbKind kText{0, 0, nullptr};
const CdbKind* const kTextKinds[] = {&kText, nullptr};
const CdbDef kPathDef{.name = "collection-path",
                      .key = kKeyPath,
                      .min_values = 1,
                      .max_values = 1,
                      .kinds = kTextKinds,
                      .children = nullptr,
                      .flags = 0,
                      .letter = -1};
const CdbDef kHostDef{.name = "host-name",
                      .key = kKeyHost,
                      .min_values = 1,
                      .max_values = 1,
                      .kinds = kTextKinds,
                      .children = nullptr,
                      .flags = 0,
                      .letter = -1};
const CdbDef* const kNodeChildren[] = {&kPathDef, &kHostDef, nullptr};
// A node's children are a path and a host but no further node, so a nested load over a node's own
// children finds no members by this grammar.
const CdbDef kNodeDef{.name = "node",
                      .key = kKeyNode,
                      .min_values = 1,
                      .max_values = 1,
                      .kinds = kTextKinds,
                      .children = kNodeChildren,
                      .flags = kDefRepeat,
                      .letter = -1};
const CdbDef* const kVirtualChildren[] = {&kNodeDef, nullptr};
// The title may be absent, in which case ValueOf gives null and VirtualLoad leaves the name empty.
const CdbDef kVirtualDef{.name = "virtual-collection",
                         .key = kKeyVirtual,
                         .min_values = 0,
                         .max_values = 1,
                         .kinds = kTextKinds,
                         .children = kVirtualChildren,
                         .flags = 0,
                         .letter = -1};
const CdbDef* const kDefinitionFile[] = {&kVirtualDef, nullptr};

// The definitions being loaded on this thread, outermost first: a member
// naming one of them would load without end.
thread_local std::vector<std::string> t_loading;

// Accepts null so that it can wrap Child directly when the entry is absent.
const char* ValueOf(const CdbNode* n) {
  return n != nullptr && n->count >= 1 && n->values != nullptr ? n->values[0].text : nullptr;
}

const CdbNode* Child(const CdbNode* node, int32_t key) {
  for (const CdbNode* c = node->child; c != nullptr; c = c->next) {
    if (c->key == key) return c;
  }
  return nullptr;
}

// Compares without regard to case. The final test is true only if both strings ended together, so
// "sub" and "sub1" differ.
bool SameName(const char* a, const char* b) {
  for (; *a != 0 && *b != 0; a++, b++) {
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
      return false;
  }
  return *a == *b;
}

// Who owns a member: the byte after the member array says whether the
// virtual collection opened it (and so releases it).
uint8_t* OwnedFlags(Coll* v, uint16_t capacity) { return reinterpret_cast<uint8_t*>(v->members + capacity); }

// Falls back to the path as given when it cannot be resolved, for example because nothing exists
// there.
std::string RealOr(const char* path) {
  char* r = realpath(path, nullptr);
  if (r == nullptr) return path;
  std::string out(r);
  std::free(r);
  return out;
}

// The member path named relative to the definition's folder.
std::string Resolve(const char* definition, const char* name) {
  // An absolute name is taken as it stands. Otherwise "/defs/top.clm" with "c1" gives "/defs/c1",
  // and a definition without a slash uses "." as its folder.
  if (name[0] == '/') return name;
  std::string base(definition);
  const size_t slash = base.rfind('/');
  // A slash at position 0 is the root folder and must be kept, since an empty base is not a
  // folder.
  base = slash == std::string::npos ? std::string(".") : base.substr(0, slash == 0 ? 1 : slash);
  std::string joined = base + "/" + name;
  // A path too long for the buffer skips normalising and is returned as joined, not cut.
  if (joined.size() < static_cast<size_t>(kPathMax)) {
    char buffer[kPathMax];
    std::snprintf(buffer, sizeof buffer, "%s", joined.c_str());
    IO_normpath(buffer);
    joined = buffer;
  }
  return joined;
}

// Compares canonical paths with trailing slashes removed, except for a lone "/". Collections that
// are closing are passed over, so a member is not bound to one on its way out.
Coll* FindOpen(TaskRoot* root, const char* path) {
  char canonical[kPathMax];
  if (std::strlen(path) >= sizeof canonical) return nullptr;
  IO_canonpath(path, canonical);
  size_t n = std::strlen(canonical);
  while (n > 1 && canonical[n - 1] == '/') canonical[--n] = 0;
  for (Coll* c = root->open_collections != nullptr ? CollFromEng(root->open_collections) : nullptr;
       c != nullptr; c = c->next_open) {
    if (c->path != nullptr && c->closing_word == nullptr && std::strcmp(c->path, canonical) == 0) return c;
  }
  return nullptr;
}

Coll* FindByName(TaskRoot* root, const char* name) {
  for (Coll* c = root->open_collections != nullptr ? CollFromEng(root->open_collections) : nullptr;
       c != nullptr; c = c->next_open) {
    if (c->closing_word == nullptr && SameName(c->name, name)) return c;
  }
  return nullptr;
}

// Compares resolved paths, as VirtualLoad pushes them, so another spelling or a symbolic link to
// the same definition is still recognised.
bool Looping(const std::string& definition) {
  const std::string real = RealOr(definition.c_str());
  for (const std::string& d : t_loading) {
    if (d == real) return true;
  }
  return false;
}

// A member named by a path: found open, or opened here (*owned).
Coll* MemberByPath(Gsv* gsv, Coll* v, const char* name, const char* definition, const char* path,
                   bool* owned) {
  *owned = false;
  // The "@" is taken off before joining, as it would otherwise end up inside the path, and is put
  // back once the loop check has seen the plain file path.
  std::string member = Resolve(definition, path[0] == '@' ? path + 1 : path);
  const bool is_virtual = CollPathIsVirtual(path);
  if (is_virtual && Looping(member)) {
    MSG_push(gsv, kMsgWarn, kMsgVirtualRemote, member.c_str());
    return nullptr;
  }
  if (is_virtual) member = "@" + member;
  if (Coll* open = FindOpen(v->root, member.c_str())) {
    // An open collection is shared only under the name it already has; it is not renamed for this
    // definition. It stays unowned, so releasing the virtual collection leaves it open.
    if (SameName(open->name, name)) return open;
    MSG_push(gsv, kMsgError, kMsgVirtualNameClash, open->name, name);
    MSG_push(gsv, kMsgError, kMsgVirtualMemberFailed, name);
    return nullptr;
  }
  CollOpenRecord record{};
  record.path = member.c_str();
  record.mode = kCollModeOpen;
  // A member opened here inherits the callbacks, lock hook and occurrence filter of the virtual
  // collection, each with its context.
  record.status_callback = v->status_callback;
  record.status_context = v->status_context;
  record.lock_hook = v->lock_hook;
  record.lock_context = v->lock_context;
  record.occurrence_filter = v->occurrence_filter;
  record.occurrence_context = v->occurrence_context;
  Coll* opened = nullptr;
  // A result of 1 still gives a usable collection but leaves *owned false, so VirtualRelease will
  // not release it.
  const int r = CollOpen(v->session, v->root, &opened, &record, nullptr, 0);
  if (r < 0 || opened == nullptr) {
    MSG_push(gsv, kMsgError, kMsgVirtualMemberFailed, name);
    return nullptr;
  }
  *owned = r != 1;
  return opened;
}

}  // namespace

int VirtualLoad(Gsv* gsv, const char* path, Coll* coll) {
  if (path[0] == '@') path++;
  if (!IO_isdir(path) && access(path, F_OK) != 0) {
    MSG_push(gsv, kMsgError, kMsgVirtualMissing, path);
    return -2;
  }
  CdbNode* root = nullptr;
  CdbNode* section = nullptr;
  if (CDB_read(gsv, &root, path, 0, kDefinitionFile, &section, "virtual-collection") != 0) return -2;
  const char* name = ValueOf(section);
  if (name != nullptr && name[0] != 0) {
    std::snprintf(coll->name, sizeof coll->name, "%s", name);
  } else {
    coll->name[0] = 0;
  }
  // Pushed before the members load and popped straight after, on failure too, so the stack holds
  // just the definitions still in progress. Loading a.clm, which names b.clm, makes it a then b,
  // and a node in b naming either one is dropped.
  t_loading.push_back(RealOr(path));
  const int rc = section != nullptr ? VirtualMembersLoad(gsv, coll, section, path) : 0;
  t_loading.pop_back();
  // Freed only now because the section and the name point into this tree.
  CDB_free(gsv, root);
  return rc;
}

int VirtualMembersLoad(Gsv* gsv, Coll* v, CdbNode* section, const char* definition) {
  uint16_t count = 0;
  // Counts the candidates first to size the block; nodes dropped later merely leave it larger than
  // needed.
  for (CdbNode* n = section->child; n != nullptr; n = n->next) {
    if (n->key == kKeyNode && n->name != nullptr && count < UINT16_MAX) count++;
  }
  v->member_count = 0;
  v->member_total = 0;
  if (count == 0) return 0;
  // One block holds the pointers and then one ownership byte for each. With eight-byte pointers
  // and 3 nodes, the pointers fill bytes 0 to 23 and the flags bytes 24 to 26.
  v->members = static_cast<Coll**>(HEAP_alloc(gsv, gsv->heap, count * (sizeof(Coll*) + 1), kColourApi));
  if (v->members == nullptr) {
    MSG_push(gsv, kMsgError, kMsgVirtualNoMemory);
    return -2;
  }
  std::memset(v->members, 0, count * (sizeof(Coll*) + 1));
  uint8_t* owned = OwnedFlags(v, count);
  uint32_t total = 0;
  uint16_t kept = 0;
  // The ownership bytes move up behind the members kept, where
  // VirtualRelease looks for them.
  auto settle = [&]() {
    // The two ranges can overlap, hence memmove: with eight-byte pointers and 9 of 10 members
    // kept, bytes 80 to 88 move to 72 to 80.
    if (kept < count) std::memmove(OwnedFlags(v, kept), owned, kept);
  };
  for (CdbNode* n = section->child; n != nullptr && kept < count; n = n->next) {
    if (n->key != kKeyNode || n->name == nullptr) continue;
    const char* name = ValueOf(n);
    if (name == nullptr) name = "";
    const char* path = ValueOf(Child(n, kKeyPath));
    const char* host = ValueOf(Child(n, kKeyHost));
    Coll* member = nullptr;
    bool mine = false;
    // The path decides first, then the host, then an open collection of that name, and last an
    // empty nested collection is made. An empty path counts as none, and a host just posts a
    // warning and drops the node.
    if (path != nullptr && path[0] != 0) {
      member = MemberByPath(gsv, v, name, definition, path, &mine);
    } else if (host != nullptr) {
      MSG_push(gsv, kMsgWarn, kMsgVirtualRemote, host);
    } else if ((member = FindByName(v->root, name)) != nullptr) {
      MSG_push(gsv, kMsgWarn, kMsgVirtualFoundByName, name);
    } else {
      member = CollAlloc(v->session, v->root);
      if (member == nullptr) {
        // Members kept so far stay in place on failure, so the flags must be settled for
        // VirtualRelease to find them.
        settle();
        MSG_push(gsv, kMsgError, kMsgVirtualNoMemory);
        return -2;
      }
      mine = true;
      member->eng.state = kCollVirtual;
      member->read_only = 1;
      member->path = HEAP_strdup(gsv, gsv->heap, definition, kColourApi);
      if (member->path == nullptr || PolicyBuiltins(member) != 0 ||
          PolicyFind(member, "DEFAULT", &member->policy, 1) != 0 ||
          VirtualMembersLoad(gsv, member, n, definition) != 0) {
        // This member is not in the array yet, so VirtualRelease would miss it.
        CollRelease(member);
        settle();
        MSG_push(gsv, kMsgError, kMsgVirtualNoMemory);
        return -2;
      }
      PolicyMakeReadOnly(member->policy);
    }
    if (member == nullptr) continue;
    // Members opened or made here take the node's name; shared ones keep their own.
    if (mine) std::snprintf(member->name, sizeof member->name, "%s", name);
    v->members[kept] = member;
    owned[kept] = mine ? 1 : 0;
    kept++;
    // Updated for each member, so that a failure further on leaves a count that covers those
    // already stored.
    v->member_count = kept;
    // Each member counts itself and everything below it. Two plain members and a nested one with 3
    // members give 1 + 1 + 4 = 6. The sum is capped at UINT16_MAX when stored.
    total += member->member_total + 1u;
  }
  settle();
  v->member_total = static_cast<uint16_t>(total > UINT16_MAX ? UINT16_MAX : total);
  return 0;
}

void VirtualRelease(Coll* coll) {
  if (coll->members == nullptr) return;
  const uint16_t count = coll->member_count;
  uint8_t* owned = OwnedFlags(coll, count);
  // Each slot is cleared before its member is released, so the array does not keep a pointer to a
  // collection that is being released.
  for (int i = count - 1; i >= 0; i--) {
    Coll* m = coll->members[i];
    coll->members[i] = nullptr;
    if (m != nullptr && owned[i]) CollRelease(m);
  }
  coll->member_count = 0;
  coll->member_total = 0;
}

// Claims a run of slots for all direct members before going into any of them, which keeps siblings
// adjacent and lets record->members be a plain pointer into the shared array. With 3 members, the
// second having 3 of its own, the top takes slots 0 to 2 and the nested ones 3 to 5. At depth 0
// the record is left without members.
int VirtualTreeFill(Gsv* gsv, Coll* coll, VirtualMember* record, int depth, VirtualMember** slots,
                    int* free_slot) {
  record->member_count = 0;
  record->members = nullptr;
  if (depth <= 0 || coll->member_count == 0) return 0;
  const int base = *free_slot;
  record->members = slots + base;
  record->member_count = coll->member_count;
  *free_slot += coll->member_count;
  for (int i = 0; i < coll->member_count; i++) {
    VirtualMember* r = slots[base + i];
    r->name = coll->members[i]->name;
    r->collection = coll->members[i];
  }
  for (int i = 0; i < coll->member_count; i++) {
    if (VirtualTreeFill(gsv, coll->members[i], slots[base + i], depth - 1, slots, free_slot) != 0) return -2;
  }
  return 0;
}

int VirtualTree(Gsv* gsv, Coll* coll, int depth, VirtualInfo* info) {
  info->member_count = 0;
  info->members = nullptr;
  info->block = nullptr;
  if (depth <= 0 || coll->member_count == 0) return 0;
  // member_total covers all levels, so a limited depth over a deeper tree leaves some records
  // unused.
  const int n = depth == 1 ? coll->member_count : coll->member_total;
  auto** slots =
      static_cast<VirtualMember**>(HEAP_alloc(gsv, gsv->heap, n * sizeof(VirtualMember*), kColourApi));
  if (slots == nullptr) return -2;
  // Stored before the next allocation so that VirtualTreeFree can release it if that one fails.
  info->members = slots;
  auto* block =
      static_cast<VirtualMember*>(HEAP_alloc(gsv, gsv->heap, n * sizeof(VirtualMember), kColourApi));
  if (block == nullptr) {
    VirtualTreeFree(gsv, info);
    return -2;
  }
  std::memset(block, 0, n * sizeof(VirtualMember));
  info->block = block;
  for (int i = 0; i < n; i++) slots[i] = block + i;
  VirtualMember top{};
  int free_slot = 0;
  if (VirtualTreeFill(gsv, coll, &top, depth, slots, &free_slot) != 0) {
    VirtualTreeFree(gsv, info);
    return -2;
  }
  // info->members needs no change, as the top level takes its run from slot 0.
  info->member_count = top.member_count;
  return 0;
}

int VirtualTreeFree(Gsv* gsv, VirtualInfo* info) {
  HEAP_freeif(gsv, info->block);
  HEAP_freeif(gsv, info->members);
  info->block = nullptr;
  info->members = nullptr;
  info->member_count = 0;
  return 0;
}

// Call it once without out to get the number, then again with an array of that size. A collection
// reached by two routes is listed twice, and a virtual one without members adds nothing.
void VirtualFlatten(Gsv* gsv, Coll* coll, Coll** out, int* count) {
  *count = 0;
  if (coll == nullptr) {
    if (out != nullptr) out[0] = nullptr;
    return;
  }
  if (coll->eng.state != kCollVirtual) {
    if (out != nullptr) out[0] = coll;
    *count = 1;
    return;
  }
  int total = 0;
  for (int i = 0; i < coll->member_count; i++) {
    int n = 0;
    // Each member writes behind what the earlier ones produced, which keeps definition order.
    VirtualFlatten(gsv, coll->members[i], out != nullptr ? out + total : nullptr, &n);
    total += n;
  }
  *count = total;
}

int CollNameIsEmpty(const CollNameRecord* first) {
  if (first == nullptr || first->name == nullptr || first->name[0] != 0) return 0;
  // The list ends with a null name, so the second record may be read once the first has a name.
  // Flag 0x0002 on the first makes the list count as not empty.
  return first[1].name == nullptr && (first->flags & 0x0002) == 0 ? 1 : 0;
}

int IdSetNew(Gsv* gsv, Nmap** out) { return NmapNew(gsv, out, 1, 0); }

void IdSetFree(Gsv* gsv, Nmap* map) {
  if (map != nullptr) NmapFree(gsv, map);
}

int IdSetAdd(Gsv* gsv, Nmap* map, uint32_t start, uint32_t length) {
  return NmapSet(gsv, map, start, length, 0);
}

int IdSetRemove(Gsv* gsv, Nmap* map, uint32_t start, uint32_t length) {
  return NmapRemove(gsv, map, start, length);
}

// With 20 to 29 in the set, a start of 20 and a count of 15 advance 10, leave 5 and return 0; a
// count of 10 leaves 0 and returns 1. On failure *advance and *rest are not written.
int IdSetStep(Gsv* gsv, Nmap* map, uint32_t start, uint32_t count, uint32_t* advance, uint32_t* rest) {
  uint32_t position = start;
  uint32_t left = count;
  if (NmapStep(gsv, map, &position, &left) < 0) return -2;
  *advance = position - start;
  *rest = left;
  return left == 0 ? 1 : 0;
}
