// What the registry's own files share: the registry record and the steps of
// registering and unregistering one definition. Not for other families.
#ifndef CORE_REGISTRY_INTERNAL_H_
#define CORE_REGISTRY_INTERNAL_H_

#include <cstdarg>
#include <cstdint>

#include "core/definitions.h"
#include "core/tag_list.h"

namespace kro {

struct Registries {
  SList objectlist;
  AVLTree objecttree;
  SList attriblist;
  AVLTree attribtree;
  AVLTree grouptree;
  AVLTree commandtree;
  AVLTree eventtree;
  SList borderlist;
  AVLTree bordertree;
};

// An event definition's own messages: made (a non-zero answer refuses the
// registration) and about to be unregistered.
inline constexpr int32_t KROMsgEventRegistered = 3;
inline constexpr int32_t KROMsgEventUnregistered = 4;

Registries& Reg();

// The kind word of messages ("object", "attribute" ...).
const char* KindName(int32_t kind);
bool IsStartingTag(uint32_t tag);

// The registered definition of a kind and key (an id, or a command's name).
void* FindByKey(int32_t kind, TagData key);
// Links a built definition into its tree (and list).
void AddToRegistry(int32_t kind, void* def);
// Takes def out of its registry, undoes what registering it did (use counts,
// variable slot, claims it made and, for an event, its claims and the command
// pointers to it) and frees it.
void DestroyDefinition(int32_t kind, void* def);
// Unregisters the definition of a kind and key, reporting a missing or refused
// definition through the error state when report is set.
void Unregister(int32_t kind, TagData key, bool report);
// Removes every claim of claimer from event, counting them in *removed.
void RemoveClaims(EventDef* event, void* claimer, int32_t* removed);
// Appends a claim; 0 or 2.
int32_t AddClaim(EventDef* event, void* claimer, int32_t kind, int32_t value);

// Gathers a variadic tag list (first tag, then data, tag, data ... up to
// TagEnd or a TagContinue pair) into a TagItem array and passes it to fn;
// returns fn's answer, or 2 when the array could not be allocated.
int32_t GatherTagArguments(uint32_t first, va_list args, int32_t (*fn)(TagItem* list));

template <typename F>
int32_t WithArgumentList(uint32_t first, va_list args, F fn) {
  return GatherTagArguments(first, args, +fn);
}

}  // namespace kro

#endif  // CORE_REGISTRY_INTERNAL_H_
