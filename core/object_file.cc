/*
 * Writes the objects on a document's pages to a chunked file through the host service, and reads
 * them back. Saving opens a form for each page and walks its list from the end; an object becomes
 * a record chunk, or a short link to a master object, and forms it deferred follow the record.
 * Loading loops over the same nesting, where an opened form pushes a level and the level decides
 * how the chunks inside it are read. Containers join in through KROSaveObjects and KROLoadObjects,
 * which work on the same stack of levels. Objects and attributes handle their own data when sent a
 * message.
 */
#include "core/object_file.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "core/error_state.h"
#include "core/host_services.h"
#include "core/memory.h"
#include "core/registry.h"
#include "core/slist.h"
#include "platform/win/byte_io.h"

namespace {

// Host operations and sub-operations of the chunk file.
constexpr int32_t kHostOpPlace = 5;
// Opens and closes pair up: 1 with 4 for a form, which can hold chunks and further forms, and 2
// with 5 for a plain chunk.
constexpr intptr_t kChunkFormOpen = 1;
constexpr intptr_t kChunkOpen = 2;
constexpr intptr_t kChunkFormClose = 4;
constexpr intptr_t kChunkClose = 5;
constexpr intptr_t kChunkNext = 8;
// These two are queries of kHostOpPages, like those in host_services.h, not chunk operations.
constexpr intptr_t kPagesFirstMaster = 4;
constexpr intptr_t kPagesPrinterOffsets = 5;

constexpr uint32_t kRootLevel = KROFourCC("ROOT");
// Highest ordinary page number a file may place objects on (65534 and 65535
// are the master pages).
constexpr int32_t kMaxPage = 65533;
constexpr int32_t kLinkBytes = 5;
// Farthest a position may lie from the page's origin (the largest object size).
constexpr int64_t kMaxPosition = kMaxObjectSize;
constexpr uint16_t kMasterLeft = 65534;  // the left master page; 65535 the right

// One depth of a save: KROSaveFile makes the outermost, and KROSaveObjects adds one for a nested
// list. The level owns its deferred queue; list and current are borrowed.
struct SaveLevel {
  bool selection = false;
  int32_t page = 0;
  SList* list = nullptr;
  Object* current = nullptr;
  KRODeferRequest* deferred = nullptr;  // queue, oldest first
  int32_t written = 0;
};

// One open form during a load. With is_page or parent set, its chunks are objects; otherwise, with
// deferred set, they go to attribute or, if that is null, to target. With none of these they are
// passed over.
struct LoadLevel {
  uint32_t id = 0;
  SList* list = nullptr;  // a container's list, or the page's once it exists
  bool is_page = false;
  Object* parent = nullptr;
  Object* current = nullptr;       // the object loaded last at this level
  Object* target = nullptr;        // a deferred form's object
  Attribute* attribute = nullptr;  // or its attribute
  bool deferred = false;
};

struct SaveStack {
  std::vector<SaveLevel> levels;
};
struct LoadStack {
  std::vector<LoadLevel> levels;
  int32_t first_master = 0;
  // Set while a record loads: message 3 has been sent.
  bool set_up = false;
};

SaveStack& Levels(KROSaver* s) { return *static_cast<SaveStack*>(s->levels); }
LoadStack& Levels(KROLoader* l) { return *static_cast<LoadStack*>(l->levels); }

// Page and container lists chain objects through node, which must stay the first member of Object
// for the plain cast to hold. Selection lists chain them through hostnode, so its offset is taken
// off.
Object* ObjectOfNode(SListNode* node, bool selection) {
  if (!selection) return reinterpret_cast<Object*>(node);
  return reinterpret_cast<Object*>(reinterpret_cast<char*>(node) - offsetof(Object, hostnode));
}

// In an empty list tailpred leads to the list header, known by its null pred; the check keeps the
// header from being taken for an object.
SListNode* LastNode(SList* list) {
  SListNode* n = list->tailpred;
  return n && n->pred ? n : nullptr;
}
SListNode* PrevNode(SListNode* node) {
  SListNode* p = node->pred;
  return p && p->pred ? p : nullptr;
}

// The host gets pointers to local copies, so anything it writes back there is dropped. Callers
// pass size -1 when the length is not known at opening.
int32_t Chunk(void* file, intptr_t sub, uint32_t id, int32_t size) {
  int32_t id_word = static_cast<int32_t>(id);
  int32_t size_word = size;
  return static_cast<int32_t>(kro::HostCallC(file, kro::kHostOpChunkFile,
                                             reinterpret_cast<intptr_t>(&id_word), sub,
                                             reinterpret_cast<intptr_t>(&size_word)));
}
int32_t Close(void* file, intptr_t sub) {
  return static_cast<int32_t>(kro::HostCallC(file, kro::kHostOpChunkFile, 0, sub, 0));
}

int32_t PageQueryInt(void* document, intptr_t query) {
  int32_t value = 0;
  kro::HostCallC(document, kro::kHostOpPages, reinterpret_cast<intptr_t>(&value), query, 0);
  return value;
}

// The slot goes both ways: the page number in, the record's address out, hence a pointer-sized
// word. A non-zero answer means there is no record.
KROPage* PageRecord(void* document, int32_t page) {
  intptr_t slot = page;
  if (kro::HostCallC(document, kro::kHostOpPages, reinterpret_cast<intptr_t>(&slot), kro::kPagesRecord, 0))
    return nullptr;
  return reinterpret_cast<KROPage*>(slot);
}

void PrinterOrigin(void* document, int32_t* x, int32_t* y) {
  GRect offsets{0, 0, 0, 0};
  kro::HostCallC(document, kro::kHostOpPages, reinterpret_cast<intptr_t>(&offsets), kPagesPrinterOffsets, 0);
  *x = offsets.left;
  *y = offsets.top;
}

// The range check matters because ReadSlots passes slot numbers straight from the file.
Attribute* SlotAttr(Object* o, int32_t slot) {
  return slot >= 0 && slot < o->def->attribcount ? KROAttrFromValue(o->slots[slot]) : nullptr;
}

// The object `index` places from the end of list (master copies skipped), or
// null.
Object* ObjectFromEnd(SList* list, int32_t index, bool selection = false) {
  // In a list A, B, C from head to tail, index 0 is C and 2 is A; if C is a master copy it takes
  // no number and 0 is B. A negative index, possible in file data, finds nothing.
  if (index < 0) return nullptr;
  for (SListNode* n = LastNode(list); n; n = PrevNode(n)) {
    Object* o = ObjectOfNode(n, selection);
    if (o->flags & kObjectMasterCopy) continue;
    if (index-- == 0) return o;
  }
  return nullptr;
}

// Must skip exactly what ObjectFromEnd skips, as LinkedObject compares this count with an index
// from the file.
int32_t CountFromEnd(SList* list) {
  int32_t count = 0;
  for (SListNode* n = LastNode(list); n; n = PrevNode(n))
    if (!(reinterpret_cast<Object*>(n)->flags & kObjectMasterCopy)) ++count;
  return count;
}

// An object that uses the attribute in two of its own slots does not count as sharing it.
bool SharedWithOther(Attribute* a, Object* o) {
  if (!a) return false;
  for (SListNode* n = SListFirst(&a->users); n; n = SListNext(n))
    if (reinterpret_cast<AttributeUser*>(n)->object != o) return true;
  return false;
}

// The 'MPLK' index of o: the place, counted from the end of the first master
// page, of the object that shares both its position attributes; -1 when o is
// no such copy.
int32_t MasterLinkIndex(KROSaver* s, Object* o, int32_t first_master) {
  Attribute* left = SlotAttr(o, kSlotFromLeft);
  Attribute* top = SlotAttr(o, kSlotFromTop);
  // Both positions must be shared, and testing that first spares ordinary objects the search of
  // the master page.
  if (!SharedWithOther(left, o) || !SharedWithOther(top, o)) return -1;
  KROPage* master = PageRecord(s->document, first_master);
  if (!master) return -1;
  int32_t index = 0;
  for (SListNode* n = LastNode(&master->objects); n; n = PrevNode(n)) {
    auto* m = reinterpret_cast<Object*>(n);
    if (m->flags & kObjectMasterCopy) continue;
    if (m != o && SlotAttr(m, kSlotFromLeft) == left && SlotAttr(m, kSlotFromTop) == top) return index;
    ++index;
  }
  return -1;
}

// Once open, the chunk is closed even if the write fails, and the earlier error is returned. With
// n 0 the chunk is empty and its presence alone carries the meaning.
int32_t PutChunk(void* file, uint32_t id, const void* data, int32_t n) {
  if (int32_t err = Chunk(file, kChunkOpen, id, n)) return err;
  int32_t err = 0;
  if (n > 0)
    err = static_cast<int32_t>(
        kro::HostCallC(file, kro::kHostOpChunkFile, reinterpret_cast<intptr_t>(data), kro::kChunkWrite, n));
  int32_t closed = Close(file, kChunkClose);
  return err ? err : closed;
}

int32_t WriteList(KROSaver* s, SList* list, bool selection) {
  SaveLevel& level = Levels(s).levels.back();
  int32_t first_master = PageQueryInt(s->document, kPagesFirstMaster);
  for (SListNode* n = LastNode(list); n; n = PrevNode(n)) {
    Object* o = ObjectOfNode(n, selection);
    s->size = 0;
    if (o->flags & kObjectMasterCopy) continue;
    Levels(s).levels.back().current = o;
    int32_t err = 0;
    // A link is tried for objects directly on a page, not inside a container (more than one
    // level), and not on the first master page, whose objects are what the links refer to.
    int32_t index =
        level.page != first_master && Levels(s).levels.size() == 1 ? MasterLinkIndex(s, o, first_master) : -1;
    if (index >= 0) {
      unsigned char bytes[4];
      kro::PutBe32(bytes, static_cast<uint32_t>(index));
      err = PutChunk(s->file, kMasterLinkChunk, bytes, 4);
    } else {
      err = kro::SendObject(o, KROMsgSave, s, kro::kSaveWhole);
    }
    // The mark follows its object, record or link alike, because PlainChunk applies it to the
    // object loaded last.
    if (!err && (o->flags & kObjectWatermark)) err = PutChunk(s->file, kWatermarkChunk, nullptr, 0);
    if (err) return err;
    ++Levels(s).levels.back().written;
  }
  return 0;
}

void FreeRequests(KRODeferRequest* r) {
  while (r) {
    // next has to be read before the block is freed.
    KRODeferRequest* next = r->next;
    void* block = r;
    _MemDelete(&block, 0);
    r = next;
  }
}

// Queues the request an item left in the pending slot under form id.
void TakePending(KROSaver* s, uint32_t form) {
  KRODeferRequest* r = s->pending;
  if (!r) return;
  // Emptying the pending slot hands the request to the level's queue; left there, it would be
  // queued again after the next item.
  s->pending = nullptr;
  r->form = form;
  r->next = nullptr;
  // Appending at the tail keeps the forms in the order in which they were asked for.
  KRODeferRequest** tail = &Levels(s).levels.back().deferred;
  while (*tail) tail = &(*tail)->next;
  *tail = r;
}

// Adds the decimal digits to the two '0' characters: slot 17 adds 1 to the tens byte and 7 to the
// units byte, giving 'OA17'. This covers slots 0 to 99.
uint32_t SlotFormId(int32_t slot) {
  return KROFourCC("OA00") + (static_cast<uint32_t>(slot / 10 % 10) << 8) + static_cast<uint32_t>(slot % 10);
}

// The slot an 'OAnn' form names, or -1.
int32_t SlotOfFormId(uint32_t id) {
  if ((id >> 16) != (KROFourCC("OA00") >> 16)) return -1;
  int32_t tens = static_cast<int32_t>((id >> 8) & 0xFF) - '0';
  int32_t units = static_cast<int32_t>(id & 0xFF) - '0';
  if (tens < 0 || tens > 9 || units < 0 || units > 9) return -1;
  return tens * 10 + units;
}

int32_t WriteDeferred(KROSaver* s) {
  SaveLevel& level = Levels(s).levels.back();
  // The queue is detached before any message goes out, because a deferred save may call
  // KROSaveObjects, whose push can move the levels and leave the reference above stale.
  KRODeferRequest* queue = level.deferred;
  level.deferred = nullptr;
  int32_t err = 0;
  for (KRODeferRequest* r = queue; r && !err; r = r->next) {
    err = Chunk(s->file, kChunkFormOpen, r->form, -1);
    if (err) break;
    if (r->attribute) {
      err = kro::SendAttribute(KROAttrFromValue(r->attribute), KROMsgSave, s, kro::kSaveDeferred);
    } else {
      err = kro::SendObject(static_cast<Object*>(r->object), KROMsgSave, s, kro::kSaveDeferred);
    }
    // The form is closed even if its contents failed; the loop then stops, and the whole queue is
    // freed either way.
    int32_t closed = Close(s->file, kChunkFormClose);
    if (!err) err = closed;
  }
  FreeRequests(queue);
  return err;
}

// --- Loading ----------------------------------------------------------------

int32_t Bad(const char* what) { return ErrGen(kErrBadObjectData, "Damaged object data: %s", what); }

int32_t Read(KROLoader* l, void* data, int32_t n) { return kro::LoadBytes(l, data, n); }

// The object a link names: page (or the container's list), index from the
// end; one beyond the loaded objects is the object being read.
Object* LinkedObject(KROLoader* l, Object* self, int32_t page, int32_t index) {
  // Inside a container the page number is ignored and the index counts in the container's own
  // list.
  LoadLevel& level = Levels(l).levels.back();
  SList* list = nullptr;
  if (level.parent) {
    list = level.list;
  } else {
    KROPage* record = PageRecord(l->document, page);
    list = record ? &record->objects : nullptr;
  }
  bool here = level.parent || page == l->page;
  int32_t loaded = list ? CountFromEnd(list) : 0;
  // The object being read is not in the list yet. With 3 objects loaded, index 3 therefore means
  // the object itself, one of whose slots shares the value of another.
  if (here && index == loaded) return self;
  return list ? ObjectFromEnd(list, index) : nullptr;
}

bool LoadsObjects(const LoadLevel& level) { return level.is_page || level.parent; }

// Reads the object's attribute slots. The slots stored locked are marked in
// locked: the lock goes on once the object is placed (placing moves it).
int32_t ReadSlots(KROLoader* l, Object* o, std::vector<bool>& locked) {
  const int32_t slots = o->def->attribcount;
  // The record starts with the number of linked slots and their slot numbers. Then comes an entry
  // for each slot: a 5-byte link, or a lock byte followed by the value.
  uint8_t link_count = 0;
  if (int32_t err = Read(l, &link_count, 1)) return err;
  if (link_count > slots) return Bad("link count");
  std::vector<bool> linked(static_cast<size_t>(slots), false);
  locked.assign(static_cast<size_t>(slots), false);
  int32_t previous = -1;
  for (int32_t i = 0; i < link_count; ++i) {
    uint8_t slot = 0;
    if (int32_t err = Read(l, &slot, 1)) return err;
    // Slot numbers must rise strictly, which rules out duplicates; previous starts at -1 so that
    // slot 0 is accepted.
    if (slot <= previous || slot >= slots) return Bad("link slot");
    linked[slot] = true;
    previous = slot;
  }
  for (int32_t i = 0; i < slots; ++i) {
    AttributeDef* type = o->def->slots[i].attribute;
    if (linked[static_cast<size_t>(i)]) {
      unsigned char bytes[kLinkBytes];
      if (int32_t err = Read(l, bytes, kLinkBytes)) return err;
      // Bytes FF FE 00 03 01 mean page -2, index 3, slot 1. The sign is needed because master
      // pages have negative numbers.
      auto page = static_cast<int16_t>(kro::GetBe16(bytes));
      auto index = static_cast<int16_t>(kro::GetBe16(bytes + 2));
      int32_t from_slot = bytes[4];
      Object* owner = LinkedObject(l, o, page, index);
      Attribute* shared = owner ? SlotAttr(owner, from_slot) : nullptr;
      // The shared value must have the type this slot expects. A link within the object itself may
      // name only a lower slot, as later ones are not connected yet.
      if (!shared || shared->def != type || (owner == o && from_slot >= i)) return Bad("link");
      if (int32_t err = ObjectConnectAttrib(o, shared, i, 1)) return err;
      continue;
    }
    uint8_t lock = 0;
    if (int32_t err = Read(l, &lock, 1)) return err;
    // A slot without an attribute type still has its lock byte in the file, but no value.
    if (!type) continue;
    Attribute* a = nullptr;
    if (int32_t err = AttributeNewType(&a, type, 0)) return err;
    // Until the connection succeeds nothing else holds the attribute, so a failure has to delete
    // it here.
    if (int32_t err = ObjectConnectAttrib(o, a, i, 1)) {
      AttributeDelete(&a);
      return err;
    }
    if (lock & 1) locked[static_cast<size_t>(i)] = true;
    if (i == kSlotFromLeft || i == kSlotFromTop) {
      unsigned char bytes[4];
      if (int32_t err = Read(l, bytes, 4)) return err;
      int32_t origin = i == kSlotFromLeft ? l->origin_x : l->origin_y;
      // Subtracting in 64 bits keeps a damaged value near the 32-bit limit from overflowing before
      // the range test. Stored 1000 with origin 100 gives position 900, undoing the addition in
      // SaveObjectRecord.
      const int64_t stored = static_cast<int32_t>(kro::GetBe32(bytes));
      if (stored - origin < -kMaxPosition || stored - origin > kMaxPosition) return Bad("position");
      const auto position = static_cast<int32_t>(stored - origin);
      if (type->datasize >= sizeof position) std::memcpy(a->value, &position, sizeof position);
    } else if (int32_t err = kro::SendAttribute(a, KROMsgLoad, l, kro::kLoadData)) {
      return err;
    }
  }
  return 0;
}

// Takes o off the page it may have been linked onto before a failure.
void Unplace(void* document, Object* o) {
  // The object holds its page as an unsigned number while PageRecord takes a signed one: 65534
  // becomes -2 and 65535 becomes -1.
  KROPage* page = PageRecord(document, o->page >= kMasterLeft ? (o->page == kMasterLeft ? -2 : -1) : o->page);
  if (!page) return;
  for (SListNode* n = SListFirst(&page->objects); n; n = SListNext(n)) {
    // The node is removed only when found in the list, since the failure may have come before the
    // object was linked.
    if (n == &o->node) {
      SListRemove(n);
      return;
    }
  }
}

int32_t LoadRecordChunk(KROLoader* l, uint32_t id) {
  LoadStack& stack = Levels(l);
  ObjectDef* def = ObjectFindDef(id);
  if (!def) {
    // An unknown type is not an error: it is noted for the caller of KROLoadFileEx, and PlainChunk
    // closes the chunk unread.
    l->unknown_type = 1;
    return 0;
  }
  Object* o = nullptr;
  if (int32_t err = ObjectNewType(&o, def, 0)) return err;
  // Selects the clean-up after a failure: an object that has not been sent KROMsgNew is discarded,
  // while one that has is taken off its page and deleted.
  stack.set_up = false;
  int32_t err = kro::SendObject(o, KROMsgLoad, l, kro::kLoadWhole);
  if (err) {
    if (stack.set_up) {
      Unplace(l->document, o);
      ObjectDelete(&o);
    } else {
      kro::ObjectDiscard(o);
    }
    return err;
  }
  stack.levels.back().current = o;
  return 0;
}

int32_t LoadMasterLink(KROLoader* l) {
  LoadStack& stack = Levels(l);
  LoadLevel& level = stack.levels.back();
  unsigned char bytes[4];
  if (int32_t err = Read(l, bytes, 4)) return err;
  if (!level.is_page) return 0;
  KROPage* master = PageRecord(l->document, stack.first_master);
  Object* source =
      master ? ObjectFromEnd(&master->objects, static_cast<int32_t>(kro::GetBe32(bytes))) : nullptr;
  if (!source || source->page < kMasterLeft) return 0;  // names no object: nothing is placed
  Object* copy = nullptr;
  if (int32_t err = ObjectClone(&copy, source, 1)) return err;
  // A watermark flag cloned from the master object is dropped; the copy gets its own only from a
  // watermark chunk after the link.
  copy->flags &= static_cast<uint8_t>(~kObjectWatermark);
  // The page number is cut to 16 bits, so master page -2 is passed as 65534.
  int32_t err = static_cast<int32_t>(
      kro::HostCallC(l->document, kHostOpPlace, reinterpret_cast<intptr_t>(copy), l->page & 0xFFFF, 0));
  if (err) {
    Unplace(l->document, copy);
    ObjectDelete(&copy);
    return err;
  }
  level.current = copy;
  return 0;
}

int32_t PlainChunk(KROLoader* l) {
  LoadStack& stack = Levels(l);
  int32_t id = 0, size = 0;
  if (int32_t err =
          static_cast<int32_t>(kro::HostCallC(l->file, kro::kHostOpChunkFile, reinterpret_cast<intptr_t>(&id),
                                              kChunkOpen, reinterpret_cast<intptr_t>(&size))))
    return err;
  LoadLevel& level = stack.levels.back();
  int32_t err = 0;
  auto uid = static_cast<uint32_t>(id);
  // The first two levels stand for the root and the file form, so pages start at the third.
  if (stack.levels.size() <= 2) {
    // directly inside 'KROD': passed over
  } else if (LoadsObjects(level)) {
    if (uid == kWatermarkChunk) {
      if (level.current) level.current->flags |= kObjectWatermark;
    } else if (uid == kMasterLinkChunk) {
      err = LoadMasterLink(l);
    } else {
      err = LoadRecordChunk(l, uid);
    }
  } else if (level.deferred) {
    // Container forms do not get here: KROLoadObjects gave them a parent, so the branch above read
    // their chunks as objects.
    l->form = level.id;
    err = level.attribute ? kro::SendAttribute(level.attribute, KROMsgLoad, l, kro::kLoadFormChunk)
                          : kro::SendObject(level.target, KROMsgLoad, l, kro::kLoadFormChunk);
  }
  // Closing after a failure too leaves the surrounding form current, which the clean-up in
  // KROLoadFileEx relies on.
  int32_t closed = Close(l->file, kChunkClose);
  return err ? err : closed;
}

int32_t SendDeferred(KROLoader* l, LoadLevel& level, int32_t sub) {
  l->form = level.id;
  return level.attribute ? kro::SendAttribute(level.attribute, KROMsgLoad, l, sub)
                         : kro::SendObject(level.target, KROMsgLoad, l, sub);
}

int32_t BeginForm(KROLoader* l) {
  LoadStack& stack = Levels(l);
  int32_t type = 0, size = 0;
  if (int32_t err = static_cast<int32_t>(kro::HostCallC(l->file, kro::kHostOpChunkFile,
                                                        reinterpret_cast<intptr_t>(&type), kChunkFormOpen,
                                                        reinterpret_cast<intptr_t>(&size))))
    return err;
  // This is a copy because a push_back below may move the levels and invalidate a reference.
  LoadLevel parent = stack.levels.back();
  LoadLevel level;
  level.id = static_cast<uint32_t>(type);
  if (stack.levels.size() == 2 && (level.id == kPageForm || level.id == kMasterPageForm)) {
    // The form is already open, so its level is pushed before the error returns; KROLoadFileEx
    // closes one form for each level beyond the second.
    if (l->page >= kMaxPage) {
      stack.levels.push_back(level);
      return Bad("too many pages");
    }
    ++l->page;
    level.is_page = true;
    stack.levels.push_back(level);
    return 0;
  }
  if (LoadsObjects(parent) && parent.current) {
    level.deferred = true;
    level.target = parent.current;
    // A form belongs to the object loaded last before it. 'OA07' goes to the attribute in its slot
    // 7, and an id that names none of its slots goes to the object itself.
    int32_t slot = SlotOfFormId(level.id);
    if (slot >= 0 && slot < parent.current->def->attribcount)
      level.attribute = SlotAttr(parent.current, slot);
    // A form for a slot that holds no attribute has no receiver, so its chunks are passed over.
    if (slot >= 0 && slot < parent.current->def->attribcount && !level.attribute) level.deferred = false;
  }
  // The level goes on the stack before the message is sent, so that a KROLoadObjects call made in
  // answer changes this level and not the parent's.
  stack.levels.push_back(level);
  return level.deferred ? SendDeferred(l, stack.levels.back(), kro::kLoadFormBegins) : 0;
}

int32_t EndForm(KROLoader* l) {
  LoadStack& stack = Levels(l);
  LoadLevel level = stack.levels.back();
  // The receiver hears of the end while the form is still open and its level on top. Closing and
  // popping follow even after an error.
  int32_t err = level.deferred ? SendDeferred(l, level, kro::kLoadFormEnds) : 0;
  int32_t closed = Close(l->file, kChunkFormClose);
  stack.levels.pop_back();
  return err ? err : closed;
}

}  // namespace

namespace kro {

// Works in two passes, because the chunk is opened with its size before any data is written. The
// first pass counts bytes and collects the attributes' deferred requests; the second writes. Both
// must cover the same items, or the stated size would be wrong.
int32_t SaveObjectRecord(Object* o, KROSaver* s) {
  const int32_t slots = o->def->attribcount;
  s->size = 0;
  s->pending = nullptr;
  for (int32_t i = 0; i < slots; ++i) {
    SaveCount(s, 1);
    Attribute* a = SlotAttr(o, i);
    if (!a) continue;
    if (SharedWithOther(a, o)) {
      a->flags &= static_cast<uint8_t>(~kAttrToSave);
      for (SListNode* n = SListFirst(&a->users); n; n = SListNext(n)) {
        if (reinterpret_cast<AttributeUser*>(n)->object == o) {
          // The entry is put back directly after the list head. The loop must end here, because n
          // now has a different successor.
          SListRemove(n);
          SListAddAfter(n, &a->users);
          break;
        }
      }
    }
    if (i == kSlotFromLeft || i == kSlotFromTop) {
      SaveCount(s, 4);
    } else if (int32_t err = SendAttribute(a, KROMsgSave, s, kSaveSizePass)) {
      FreeRequests(Levels(s).levels.back().deferred);
      Levels(s).levels.back().deferred = nullptr;
      return err;
    }
    TakePending(s, SlotFormId(i));
  }
  if (int32_t err = SendObject(o, KROMsgSave, s, kSaveSizePass)) return err;
  FreeRequests(s->pending);  // the object asks for its form in the data pass
  s->pending = nullptr;
  // The added byte is the link count. Two position slots and one empty slot give 3 lock bytes and
  // 8 position bytes, so 11 + 1 = 12, plus what the object itself counts.
  int32_t size = s->size == kSizeUnknown ? -1 : s->size + 1;
  int32_t err = Chunk(s->file, kChunkOpen, o->def->id, size);
  // The link count written is 0, so shared attributes are stored in full in each record.
  uint8_t link_count = 0;
  if (!err) err = SaveBytes(s, &link_count, 1);
  for (int32_t i = 0; i < slots && !err; ++i) {
    Attribute* a = SlotAttr(o, i);
    uint8_t lock = a && (a->flags & kAttrLocked) ? 1 : 0;
    err = SaveBytes(s, &lock, 1);
    if (err || !a) continue;
    if (i == kSlotFromLeft || i == kSlotFromTop) {
      // The sum is formed from unsigned numbers, so an extreme position wraps round instead of
      // causing signed overflow, which is undefined.
      const auto position =
          static_cast<int32_t>(static_cast<uint32_t>(SlotInt(o, i)) +
                               static_cast<uint32_t>(i == kSlotFromLeft ? s->origin_x : s->origin_y));
      unsigned char bytes[4];
      kro::PutBe32(bytes, static_cast<uint32_t>(position));
      err = SaveBytes(s, bytes, 4);
    } else {
      err = SendAttribute(a, KROMsgSave, s, kSaveDataPass);
    }
  }
  if (!err) {
    err = SendObject(o, KROMsgSave, s, kSaveDataPass);
    TakePending(s, kObjectDataForm);
  }
  int32_t closed = Close(s->file, kChunkClose);
  if (!err) err = closed;
  if (err) {
    FreeRequests(Levels(s).levels.back().deferred);
    Levels(s).levels.back().deferred = nullptr;
    return err;
  }
  // The forms follow the closed record at the same depth, which lets BeginForm tie them to the
  // object just loaded.
  return WriteDeferred(s);
}

void LockSlots(Object* o, const std::vector<bool>& locked) {
  for (size_t i = 0; i < locked.size(); ++i)
    if (locked[i])
      if (Attribute* a = SlotAttr(o, static_cast<int32_t>(i))) a->flags |= kAttrLocked;
}

// The order matters: the slots are filled before KROMsgNew, the object's own data follows, and the
// locks go on after placing. Once set_up is true, LoadRecordChunk cleans up a failure with
// ObjectDelete.
int32_t LoadObjectRecord(Object* o, KROLoader* l) {
  LoadStack& stack = Levels(l);
  std::vector<bool> locked;
  if (int32_t err = ReadSlots(l, o, locked)) return err;
  if (int32_t err = SendObject(o, KROMsgNew, nullptr, 0)) return err;
  stack.set_up = true;
  o->owner = l->document;
  if (int32_t err = SendObject(o, KROMsgLoad, l, kLoadData)) return err;
  LoadLevel& level = stack.levels.back();
  if (!level.parent) {
    if (!level.is_page) return Bad("object outside a page");
    const auto err = static_cast<int32_t>(
        HostCallC(l->document, kHostOpPlace, reinterpret_cast<intptr_t>(o), l->page & 0xFFFF, 0));
    if (!err) LockSlots(o, locked);
    return err;
  }
  // A container's child takes its page from the parent and is linked here, without the host's
  // placing operation.
  o->page = level.parent->page;
  SListAddAfter(&o->node, level.list);
  ObjectGetPosition(o, &o->bounds);
  GRect bounds = o->bounds;
  int32_t err = SendObject(o, KROMsgBounds, &bounds, 0);
  if (!err) err = ObjectAdopt(level.parent, o, 1);
  if (err) {
    // Unplace searches page lists only, so a child has to leave the container's list here before
    // it is deleted.
    SListRemove(&o->node);
  } else {
    LockSlots(o, locked);
  }
  return err;
}

}  // namespace kro

// Despite its name this sets kAttrToSave on the attributes of the listed objects. Objects inside a
// container are not in this list, so the container is sent a message for them.
int32_t KROSaveClearAttribs(KROSaver* saver, SList* list, int32_t selection) {
  for (SListNode* n = SListFirst(list); n; n = SListNext(n)) {
    Object* o = ObjectOfNode(n, selection != 0);
    if (o->flags & kObjectMasterCopy) continue;
    for (int32_t i = 0; i < o->def->attribcount; ++i)
      if (Attribute* a = SlotAttr(o, i)) a->flags |= kAttrToSave;
    if (o->def->flags & KROObjectContainer) {
      if (int32_t err = kro::SendObject(o, KROMsgSave, saver, kro::kSaveClearMarks)) return err;
    }
  }
  return 0;
}

int32_t KROSaveObjects(KROSaver* saver, SList* list, int32_t selection) {
  SaveStack& stack = Levels(saver);
  // Starting from a copy carries the page number over to the nested list. A save must be in
  // progress, with at least one level on the stack.
  SaveLevel level = stack.levels.back();
  level.deferred = nullptr;
  level.selection = selection != 0;
  level.list = list;
  level.written = 0;
  stack.levels.push_back(level);
  int32_t err = WriteList(saver, list, selection != 0);
  FreeRequests(stack.levels.back().deferred);
  stack.levels.pop_back();
  return err;
}

int32_t KROSaveFile(void* document, int32_t selection, void* file) {
  SaveStack stack;
  stack.levels.emplace_back();
  KROSaver saver{file, document, 0, 0, 0, &stack, nullptr};
  PrinterOrigin(document, &saver.origin_x, &saver.origin_y);
  if (int32_t err = Chunk(file, kChunkFormOpen, kObjectFileForm, -1)) return err;
  int32_t err = 0;
  if (!selection) {
    const int32_t pages = PageQueryInt(document, kro::kPagesCount);
    const int32_t first = PageQueryInt(document, kPagesFirstMaster);
    // Pages are all marked before any is written. An attribute may be shared between pages, and
    // marking page by page would set a mark that an earlier record had already cleared.
    for (int32_t p = first; p < pages && !err; ++p) {
      if (KROPage* page = PageRecord(document, p)) err = KROSaveClearAttribs(&saver, &page->objects, 0);
    }
    for (int32_t p = first; p < pages && !err; ++p) {
      KROPage* page = PageRecord(document, p);
      if (!page) continue;
      // Master pages have negative numbers and are written first, so their objects are already
      // loaded when a later page links to them.
      err = Chunk(file, kChunkFormOpen, p < 0 ? kMasterPageForm : kPageForm, -1);
      if (err) break;
      stack.levels.back().page = p;
      stack.levels.back().list = &page->objects;
      err = WriteList(&saver, &page->objects, false);
      int32_t closed = Close(file, kChunkFormClose);
      if (!err) err = closed;
    }
  }
  // Releases requests that a failed record left queued or pending.
  FreeRequests(stack.levels.back().deferred);
  FreeRequests(saver.pending);
  int32_t closed = Close(file, kChunkFormClose);
  return err ? err : closed;
}

// Turns the innermost open form into a container's: its following chunks are read as objects for
// list, with parent as their owner.
int32_t KROLoadObjects(KROLoader* loader, SList* list, Object* parent) {
  LoadLevel& level = Levels(loader).levels.back();
  level.list = list;
  level.parent = parent;
  level.current = nullptr;
  return 0;
}

int32_t KROLoadFileEx(void* document, void* file, int32_t* unknown_type) {
  LoadStack stack;
  stack.first_master = PageQueryInt(document, kPagesFirstMaster);
  // The page number starts one too low because BeginForm raises it first: with first master page
  // -2 it starts at -3, and the first page form makes it -2.
  KROLoader loader{file, document, stack.first_master - 1, 0, 0, &stack, 0, 0};
  PrinterOrigin(document, &loader.origin_x, &loader.origin_y);
  LoadLevel root, top;
  root.id = kRootLevel;
  top.id = kObjectFileForm;
  // Neither of these levels is opened or closed here; the caller must already have the file
  // positioned inside the outer form.
  stack.levels.push_back(root);
  stack.levels.push_back(top);
  int32_t err = 0;
  while (!err) {
    // more starts at 0, so without a host service the load ends at once with no error and nothing
    // read.
    int32_t is_group = 0, more = 0;
    kro::HostCallC(file, kro::kHostOpChunkFile, reinterpret_cast<intptr_t>(&is_group), kChunkNext,
                   reinterpret_cast<intptr_t>(&more));
    if (!more) {
      if (stack.levels.size() <= 2) break;
      err = EndForm(&loader);
      continue;
    }
    err = is_group ? BeginForm(&loader) : PlainChunk(&loader);
  }
  // Close what a failure left open, so that the caller's own level is current.
  while (stack.levels.size() > 2) {
    Close(file, kChunkFormClose);
    stack.levels.pop_back();
  }
  if (unknown_type) *unknown_type = loader.unknown_type;
  return err;
}

int32_t KROLoadFile(void* document, void* file) { return KROLoadFileEx(document, file, nullptr); }
