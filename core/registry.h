// The type registry: object types, attribute types, attribute groups,
// commands, events and border styles, registered and unregistered in batches
// from tag lists.
//
// KRORegister and KROUnregister take the tag list as their own argument list:
// pairs of a tag (an int or uint32_t) and a data word that must be passed as a
// TagData (intptr_t), ended by TagEnd; usually a single TagContinue pair
// pointing at a static list. Arguments after a TagContinue pair are not read.
//
// The core owns every definition. A failed KRORegister leaves nothing of that
// call registered (definitions that the call found already registered stay as
// they were) and returns the error code of the first failure, whose text is in
// the error state; an allocation failure is code 2 "Out of memory".
#ifndef CORE_REGISTRY_H_
#define CORE_REGISTRY_H_

#include <cstdint>

#include "core/definitions.h"
#include "core/tag_list.h"
#include "platform/export.h"

// Error codes of the registry.
inline constexpr int32_t kErrAttributeMissing = 600;
inline constexpr int32_t kErrGroupMissing = 601;
inline constexpr int32_t kErrObjectMissing = 602;
inline constexpr int32_t kErrCommandMissing = 603;
inline constexpr int32_t kErrEventMissing = 604;  // also a missing border style
inline constexpr int32_t kErrDependencyMissing = 605;
inline constexpr int32_t kErrAttributeInUse = 607;
inline constexpr int32_t kErrGroupInUse = 608;

// Registers the definitions of the argument list; 0 or the first failure.
KRO_EXPORT int32_t KRORegister(uint32_t tag, ...);
// For every item with a starting tag unregisters the definition named by its
// data word, reporting problems through the error state; returns 0.
KRO_EXPORT int32_t KROUnregister(uint32_t tag, ...);

// The definition of that key, or null.
KRO_EXPORT ObjectDef* ObjectFindDef(uint32_t id);
KRO_EXPORT AttributeDef* AttributeFindDef(uint32_t id);
KRO_EXPORT EventDef* EventFindDef(uint32_t id);
KRO_EXPORT BorderDef* BorderFindDef(uint32_t id);
// Commands are found by name, compared byte by byte (case matters).
KRO_EXPORT CommandDef* CommandFindDef(const char* name);

namespace kro {

// Registration and unregistration from a tag list in memory (the exported
// calls gather their arguments into one and come here).
int32_t RegisterList(TagItem* list);
void UnregisterList(TagItem* list, bool report);

// The attribute group of that id, or null.
AttribGroupDef* AttribGroupFindDef(uint32_t id);

// The registries, created empty by RegistryInit (which also publishes the lists
// and trees in the core variables) and emptied by RegistryFreeAll, which frees
// every definition still registered without sending it any message.
void RegistryInit();
void RegistryFreeAll();

// Walks every registered event definition.
template <typename F>
void ForEachEvent(F&& f);

// The event tree, for ForEachEvent.
AVLTree* EventTree();

// A four-character code as text in reading order (first letter from the high
// byte), for messages.
struct FourCC {
  explicit FourCC(uint32_t id);
  char text[5];
};

}  // namespace kro

namespace kro {
template <typename F>
void ForEachEvent(F&& f) {
  AVLTree* tree = EventTree();
  _AVLEnum(
      tree, 0,
      [](AVLTree*, void* node, void* a, void*) -> int32_t {
        (*static_cast<F*>(a))(static_cast<EventDef*>(node));
        return 0;
      },
      &f, nullptr);
}
}  // namespace kro

#endif  // CORE_REGISTRY_H_
