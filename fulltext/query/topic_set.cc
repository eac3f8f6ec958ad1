#include "fulltext/query/topic_set.h"

#include <cstring>

#include "fulltext/query/kb_registry.h"
#include "fulltext/query/overlay.h"
#include "fulltext/runtime/engine_types.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/ierr.h"
#include "fulltext/runtime/msg.h"

namespace {

struct TopicSet {
  Kb head;
  void* table;  // the record table; null for an empty set
  int32_t stamp_major;
  int32_t stamp_minor;
  int32_t max_iid;
};

TopicSet* Of(Kb* kb) { return reinterpret_cast<TopicSet*>(kb); }

int NoDatabase(Gsv* gsv) { return MSG_push(gsv, kMsgError, kMsgTopsetNoDatabase); }

int EmptyGetText(Gsv*, Kb*, uint32_t, int, char** text, int32_t* length) {
  *text = nullptr;
  *length = 0;
  return 0;
}
int EmptyFreeText(Gsv*, Kb*, uint32_t, int, char*) { return 0; }
int EmptySetText(Gsv* gsv, Kb*, uint32_t, int, const char*, int32_t) { return NoDatabase(gsv); }
int EmptyGetValue(Gsv*, Kb*, uint32_t, int, int32_t* value) {
  *value = 0;
  return 0;
}
int EmptySetValue(Gsv* gsv, Kb*, uint32_t, int, int32_t) { return NoDatabase(gsv); }
int EmptyNodeAlloc(Gsv* gsv, Kb*, TpcNodeId* node) {
  *node = 0;
  return NoDatabase(gsv);
}
int EmptyNodeRelease(Gsv* gsv, Kb*, TpcNodeId) { return NoDatabase(gsv); }
int EmptyNodeCreate(Gsv* gsv, Kb*, TpcNodeId* node, const char*, uint32_t) {
  *node = 0;
  return NoDatabase(gsv);
}
int EmptyLinkAlloc(Gsv* gsv, Kb*, TpcLinkId* link) {
  *link = 0;
  return NoDatabase(gsv);
}
int EmptyLinkRelease(Gsv* gsv, Kb*, TpcLinkId) { return NoDatabase(gsv); }
int EmptyResolve(Gsv*, Kb*, int, intptr_t, intptr_t* out) {
  *out = 0;
  return 1;
}
int EmptyFindText(Gsv*, Kb*, const char*, int32_t* position) {
  *position = 0;
  return 0;
}

int SetInfoGet(Gsv* gsv, Kb* kb, int item, intptr_t* value) {
  TopicSet* s = Of(kb);
  int32_t* stored = item == kKbInfoStampMajor ? &s->stamp_major
                    : item == kKbInfoStampMinor ? &s->stamp_minor
                    : item == kKbInfoMaxIid     ? &s->max_iid
                                                : nullptr;
  if (stored != nullptr) {
    if (*value != 0) *stored = static_cast<int32_t>(*value);
    *value = *stored;
    return 0;
  }
  switch (item) {
    case 3: case 4: case 5: case 8: *value = 0; return 0;
    case 9: *value = kb->name_index_off; return 0;
    default: return IERR_report(gsv, 0, "TPC info usage (%d)", item), -2;
  }
}

int SetInfoSet(Gsv* gsv, Kb* kb, int item, intptr_t value) {
  TopicSet* s = Of(kb);
  switch (item) {
    case kKbInfoStampMajor: s->stamp_major = static_cast<int32_t>(value); return 0;
    case kKbInfoStampMinor: s->stamp_minor = static_cast<int32_t>(value); return 0;
    case kKbInfoMaxIid: s->max_iid = static_cast<int32_t>(value & 0xFFFF); return 0;
    case 5: case 8: return 0;
    case 9: kb->name_index_off = static_cast<int32_t>(value); return 0;
    default: return IERR_report(gsv, 0, "TPC info usage (%d)", item), -2;
  }
}

}  // namespace

int TpcSetNew(Gsv* gsv, Kb** out, const char* path, uint32_t flags, int report) {
  *out = nullptr;
  if ((flags & (kKbSystemClass | kKbUserClass)) == 0) {
    IERR_report(gsv, 0, "error %d", kMsgTopsetOpen);
    return -2;
  }
  if (path != nullptr) {
    // Topic sets on disk are not read yet: only the empty set can be had.
    if (report != 0) MSG_push(gsv, kMsgError, kMsgTopsetOpen, path);
    return -2;
  }
  auto* s = static_cast<TopicSet*>(HEAP_alloc(gsv, gsv->heap, sizeof(TopicSet), kColourDefault));
  if (s == nullptr) return -2;
  std::memset(s, 0, sizeof *s);
  Kb* kb = &s->head;
  if (KbSlotAlloc(gsv, &kb->slot) != 0) {
    HEAP_free(gsv, gsv->heap, s);
    return -2;
  }
  kb->kind = kKbKindTopicSet;
  kb->flags = flags;
  kb->ops = KbOps{EmptyGetText,   EmptyFreeText,   EmptySetText,       EmptyGetValue,  EmptySetValue,
                  EmptyNodeAlloc, EmptyNodeRelease, EmptyNodeCreate,   KbCommonNodeDelete, EmptyLinkAlloc,
                  EmptyLinkRelease, KbCommonLinkCreate, KbCommonLinkRemove, EmptyResolve, EmptyFindText,
                  SetInfoGet,     SetInfoSet,      nullptr};
  *out = kb;
  return 0;
}

void TpcSetClose(Gsv* gsv, Kb* kb) {
  if (kb == nullptr) return;
  if (KbByClass(gsv, kKbClassSystem, 0) == kb) KbSetClass(gsv, kKbClassSystem, nullptr);
  if (KbByClass(gsv, kKbClassUser, 0) == kb) KbSetClass(gsv, kKbClassUser, nullptr);
  KbSlotFree(gsv, &kb->slot);
  HEAP_free(gsv, gsv->heap, Of(kb));
}
