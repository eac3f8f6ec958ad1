/*
 * Builds and frees evaluation objects with the help of two process-wide tables, the node services
 * in g_ops and the constructor and destructor of each class in g_classes. AccessNew allocates an
 * object and AccessInit reads the node's operator, finds its class and runs the constructor;
 * AccessFree finds the class again from the stored operator. Both tables have to be filled first,
 * since missing entries read as 0 or null and building then ends with -2. AccessInstall lets named
 * descriptors open objects the same way.
 */
#include "fulltext/storage/access.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "fulltext/runtime/engine_types.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/storage/dlfd.h"

namespace {

// Stands in when no services are installed, so g_ops is never null and callers test only the slot
// they need. Both tables hold pointers, not copies, so what is registered must outlive its use.
const AccessNodeOps kNoOps{};
std::atomic<const AccessNodeOps*> g_ops{&kNoOps};
std::atomic<const AccessClass*> g_classes[kAccessClasses];

const AccessClass* ClassOf(Gsv* gsv, uint32_t op) {
  const int c = AccessOpClass(gsv, op);
  return c > 0 && c < kAccessClasses ? g_classes[c].load() : nullptr;
}

// The descriptors' access operations: the table text names a topic of the
// default knowledge base.
int DlfdAccessOpen(Gsv* gsv, void** out, const char* table, const void* argument) {
  const AccessNodeOps* ops = AccessNodeOpsGet();
  intptr_t node = 0;
  // A missing service, an empty name, a failed lookup and node 0 all end alike in -2, with *out
  // untouched.
  if (table == nullptr || *table == 0 || ops->resolve == nullptr ||
      ops->resolve(gsv, nullptr, 2, reinterpret_cast<intptr_t>(table), &node) != 0 || node == 0) {
    return -2;
  }
  AccessObject* object = nullptr;
  const int r = AccessNew(gsv, &object, static_cast<uint32_t>(node), argument);
  if (r != 0) return r;
  *out = object;
  return 0;
}

void DlfdAccessFree(Gsv* gsv, void* access) { AccessFree(gsv, static_cast<AccessObject*>(access)); }

}  // namespace

void AccessSetClass(int op_class, const AccessClass* entry) {
  if (op_class > 0 && op_class < kAccessClasses) g_classes[op_class].store(entry);
}

void AccessSetNodeOps(const AccessNodeOps* ops) { g_ops.store(ops != nullptr ? ops : &kNoOps); }

const AccessNodeOps* AccessNodeOpsGet() { return g_ops.load(); }

int32_t AccessNodeGet(Gsv* gsv, uint32_t handle, int attribute) {
  const AccessNodeOps* ops = AccessNodeOpsGet();
  return ops->get != nullptr && handle != 0 ? ops->get(gsv, handle, attribute) : 0;
}

int AccessOpClass(Gsv* gsv, uint32_t op) {
  const AccessNodeOps* ops = AccessNodeOpsGet();
  return ops->op_class != nullptr ? ops->op_class(gsv, op) : 0;
}

int AccessOpArity(Gsv* gsv, uint32_t op) {
  const AccessNodeOps* ops = AccessNodeOpsGet();
  return ops->op_arity != nullptr ? ops->op_arity(gsv, op) : 0;
}

int AccessInit(Gsv* gsv, AccessObject* object, uint32_t node, const void* argument) {
  object->node = node;
  object->op = static_cast<uint32_t>(AccessNodeGet(gsv, node, kAccessAttrOperator));
  // Cleared before the class lookup, so data is null if no constructor runs.
  object->data = nullptr;
  const AccessClass* c = ClassOf(gsv, object->op);
  if (c == nullptr || c->construct == nullptr) return -2;
  // Constructors build their leaves' objects in turn (a stamped topic inside
  // a topic is a leaf of its own): the nesting is bounded, and a topic found
  // inside itself fails instead of nesting for ever.
  thread_local std::vector<uint32_t> building;
  if (building.size() >= kAccessMaxNesting ||
      std::find(building.begin(), building.end(), node) != building.end()) {
    return -2;
  }
  // The node is on the list only while its constructor runs, and leaves it on failure too. The
  // same topic may therefore appear twice side by side, but not inside itself.
  building.push_back(node);
  const int r = c->construct(gsv, object, node, argument);
  building.pop_back();
  return r;
}

int AccessNew(Gsv* gsv, AccessObject** out, uint32_t node, const void* argument) {
  auto* object = static_cast<AccessObject*>(HEAP_alloc(gsv, gsv->heap, sizeof(AccessObject), kColourDefault));
  if (object == nullptr) {
    MSG_push(gsv, kMsgError, kMsgAccessNoMemory);
    return kMsgAccessNoMemory;
  }
  const int r = AccessInit(gsv, object, node, argument);
  if (r != 0) {
    // The destructor is not run here, so a failing constructor must itself release what it had
    // made.
    HEAP_free(gsv, gsv->heap, object);
    return r;
  }
  object->stamp = static_cast<int16_t>(AccessNodeGet(gsv, node, kAccessAttrStamp));
  object->weight = static_cast<int16_t>(AccessNodeGet(gsv, node, kAccessAttrWeight));
  *out = object;
  return 0;
}

void AccessFree(Gsv* gsv, AccessObject* object) {
  if (object == nullptr) return;
  // The class must still be registered at this point, or its destructor is skipped and only the
  // object is freed.
  const AccessClass* c = ClassOf(gsv, object->op);
  if (c != nullptr && c->destruct != nullptr) c->destruct(gsv, object);
  HEAP_free(gsv, gsv->heap, object);
}

int DescSetWeight(Gsv* gsv, uint32_t node, int number, int use_stamp) {
  const AccessNodeOps* ops = AccessNodeOpsGet();
  const int32_t stamp = ops->thesaurus_stamp != nullptr ? ops->thesaurus_stamp(gsv, number & 0xFF) : -1;
  // Stamp 0x12345 gives 0x91A. The mask keeps the result at 0x3FFF or less, so 0x4000 cannot come
  // from a stamp, and both signs fit the 16-bit weight.
  int32_t value = (stamp >> 5) & 0x3FFF;
  if (use_stamp == 0 || stamp == -1) value = 0x4000;
  // Zero cannot carry the minus sign that is kept from the current value below.
  if (value == 0) value = 1;
  const int32_t current = static_cast<int16_t>(AccessNodeGet(gsv, node, kAccessAttrWeight));
  if (current < 0) value = -value;
  if (current == value) return 0;
  const int touched = ops->touch != nullptr ? ops->touch(gsv, node) : -2;
  const int set = ops->set != nullptr ? ops->set(gsv, node, kAccessAttrWeight, value) : -2;
  // The set is tried even when touch failed; the touch status is reported first.
  return touched != 0 ? touched : set;
}

void AccessInstall() {
  static const DlfdAccessOps kOps = {DlfdAccessOpen, DlfdAccessFree};
  DlfdSetAccessOps(&kOps);
}
