// Registries, look-ups and unregistration.
#include "core/registry.h"

#include <cstdarg>
#include <cstring>
#include <unordered_set>

#include "core/array.h"
#include "core/commands.h"
#include "core/error_state.h"
#include "core/memory.h"
#include "core/registry_internal.h"
#include "core/variables.h"

namespace kro {
namespace {

// The lists and trees link the definition records themselves, so a record must leave them before
// it is freed.
Registries g_reg;
// Set while RegistryFreeAll clears what the host left registered at unload:
// those definitions' message functions may belong to code already gone.
bool g_freeing_all = false;

// Commands unregistered while undo steps still point at them (core/commands.h).
std::unordered_set<CommandDef*> g_retired_commands;

// Every id-keyed definition keeps its id at a different place; the compare
// functions are made per type from the member.
template <typename Def, uint32_t Def::*Id>
int32_t CompareNodes(AVLTree*, const void* a, const void* b) {
  // Compared rather than subtracted because ids use all 32 bits: 0xFFFFFFFF - 1 read as a signed
  // number is -2, which would sort the larger id first.
  uint32_t x = static_cast<const Def*>(a)->*Id;
  uint32_t y = static_cast<const Def*>(b)->*Id;
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Compares a node with a bare id for look-up and removal. It must order ids exactly as
// CompareNodes does, or a search would take the wrong branch and miss nodes that are there.
template <typename Def, uint32_t Def::*Id>
int32_t CompareNodeKey(AVLTree*, const void* node, const void* key) {
  uint32_t x = static_cast<const Def*>(node)->*Id;
  uint32_t y = *static_cast<const uint32_t*>(key);
  return x < y ? -1 : (x > y ? 1 : 0);
}

int32_t CompareNames(const char* a, const char* b) {
  // The result is reduced to -1, 0 or 1, the same values the id comparisons give.
  int c = std::strcmp(a, b);  // strcmp compares as unsigned char
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int32_t CompareCommands(AVLTree*, const void* a, const void* b) {
  return CompareNames(static_cast<const CommandDef*>(a)->name, static_cast<const CommandDef*>(b)->name);
}

// The key is the name text itself, so a look-up needs no CommandDef built around it.
int32_t CompareCommandKey(AVLTree*, const void* node, const void* key) {
  return CompareNames(static_cast<const CommandDef*>(node)->name, static_cast<const char*>(key));
}

// Each descriptor holds the node-to-node order of one tree; the matching key comparison is passed
// separately to each find and remove.
const AVLDescriptor kObjectTree{CompareNodes<ObjectDef, &ObjectDef::id>};
const AVLDescriptor kAttributeTree{CompareNodes<AttributeDef, &AttributeDef::id>};
const AVLDescriptor kGroupTree{CompareNodes<AttribGroupDef, &AttribGroupDef::id>};
const AVLDescriptor kCommandTree{CompareCommands};
const AVLDescriptor kEventTree{CompareNodes<EventDef, &EventDef::id>};
const AVLDescriptor kBorderTree{CompareNodes<BorderDef, &BorderDef::id>};

template <typename Def, uint32_t Def::*Id>
Def* FindById(AVLTree* tree, uint32_t id) {
  // The key handed to the tree is the address of the id, which is what CompareNodeKey reads
  // through.
  return static_cast<Def*>(_AVLFind(tree, &id, CompareNodeKey<Def, Id>));
}

const char* KindWord(int32_t kind) {
  switch (kind) {
    case KROKindObject:
      return "object";
    case KROKindAttribute:
      return "attribute";
    case KROKindAttribGroup:
      return "attribute group";
    case KROKindCommand:
      return "command";
    case KROKindEvent:
      return "event";
    default:
      return "border style";
  }
}

void FreeDef(void* def) { _MemDelete(&def, 0); }

// A negative slot means that the definition has no variable.
void FreeVariableSlot(int32_t slot) {
  if (slot >= 0) _VariableDelete(slot, 0);
}

// Takes every claim that claimer holds off every event, and forgets event in
// the commands that hold it; neither may point at a freed definition.
void DropClaimsBy(void* claimer) {
  // Visits every registered event, so the cost grows with the number of events, whether or not the
  // claimer holds any claim.
  ForEachEvent([claimer](EventDef* e) { RemoveClaims(e, claimer, 0); });
}

void ForgetEventInCommands(EventDef* event) {
  _AVLEnum(
      &g_reg.commandtree, 0,
      [](AVLTree*, void* node, void* a, void*) -> int32_t {
        auto* c = static_cast<CommandDef*>(node);
        for (int i = 0; i < c->eventcount; ++i) {
          // The entry is blanked, not closed up, so eventcount stays true and the remaining
          // entries keep matching their places in the command's claim list.
          if (c->events[i] == a) c->events[i] = nullptr;
        }
        return 0;
      },
      event, nullptr);
}

}  // namespace

Registries& Reg() { return g_reg; }
AVLTree* EventTree() { return &g_reg.eventtree; }

FourCC::FourCC(uint32_t id) {
  // The high byte comes first: 0x626F6479 gives "body". The text is always four characters plus
  // the NUL, but a zero byte in the id makes it end early as a string.
  text[0] = static_cast<char>(id >> 24);
  text[1] = static_cast<char>(id >> 16);
  text[2] = static_cast<char>(id >> 8);
  text[3] = static_cast<char>(id);
  text[4] = '\0';
}

AttribGroupDef* AttribGroupFindDef(uint32_t id) {
  return FindById<AttribGroupDef, &AttribGroupDef::id>(&g_reg.grouptree, id);
}

const char* KindName(int32_t kind) { return KindWord(kind); }

void RegistryInit() {
  // Has to run before the first registration or look-up, since both work on these lists and trees.
  SListNew(&g_reg.objectlist);
  AVLNew(&g_reg.objecttree, &kObjectTree);
  SListNew(&g_reg.attriblist);
  AVLNew(&g_reg.attribtree, &kAttributeTree);
  AVLNew(&g_reg.grouptree, &kGroupTree);
  AVLNew(&g_reg.commandtree, &kCommandTree);
  AVLNew(&g_reg.eventtree, &kEventTree);
  SListNew(&g_reg.borderlist);
  AVLNew(&g_reg.bordertree, &kBorderTree);
  // The variables hold the addresses of members of g_reg, so their readers see later registrations
  // without another update. The group and event trees are not published here.
  KROSetVariable(KROV_OBJECTLIST, reinterpret_cast<intptr_t>(&g_reg.objectlist));
  KROSetVariable(KROV_OBJECTTREE, reinterpret_cast<intptr_t>(&g_reg.objecttree));
  KROSetVariable(KROV_ATTRIBLIST, reinterpret_cast<intptr_t>(&g_reg.attriblist));
  KROSetVariable(KROV_ATTRIBTREE, reinterpret_cast<intptr_t>(&g_reg.attribtree));
  KROSetVariable(KROV_COMMANDTREE, reinterpret_cast<intptr_t>(&g_reg.commandtree));
  KROSetVariable(KROV_BORDERLIST, reinterpret_cast<intptr_t>(&g_reg.borderlist));
  KROSetVariable(KROV_BORDERTREE, reinterpret_cast<intptr_t>(&g_reg.bordertree));
}

// The record's id or name must be set before this call, because the tree places it by that key.
// Duplicates are not checked here; Build looks the key up first. Objects, attribute types and
// border styles go into a list as well as a tree, and DestroyDefinition has to undo both.
void AddToRegistry(int32_t kind, void* def) {
  switch (kind) {
    case KROKindObject: {
      auto* d = static_cast<ObjectDef*>(def);
      _AVLAdd(&g_reg.objecttree, d);
      SListAddAfter(&d->node, &g_reg.objectlist);
      break;
    }
    case KROKindAttribute: {
      auto* d = static_cast<AttributeDef*>(def);
      _AVLAdd(&g_reg.attribtree, d);
      SListAddAfter(&d->node, &g_reg.attriblist);
      break;
    }
    case KROKindAttribGroup:
      _AVLAdd(&g_reg.grouptree, def);
      break;
    case KROKindCommand:
      _AVLAdd(&g_reg.commandtree, def);
      break;
    case KROKindEvent:
      _AVLAdd(&g_reg.eventtree, def);
      break;
    default: {
      auto* d = static_cast<BorderDef*>(def);
      _AVLAdd(&g_reg.bordertree, d);
      SListAddAfter(&d->node, &g_reg.borderlist);
      break;
    }
  }
}

void* FindByKey(int32_t kind, TagData key) {
  // Only the low 32 bits of the key form an id; a command's key is used whole, as a pointer to its
  // name.
  uint32_t id = static_cast<uint32_t>(key);
  switch (kind) {
    case KROKindObject:
      return ObjectFindDef(id);
    case KROKindAttribute:
      return AttributeFindDef(id);
    case KROKindAttribGroup:
      return AttribGroupFindDef(id);
    case KROKindCommand:
      return key ? CommandFindDef(reinterpret_cast<const char*>(key)) : nullptr;
    case KROKindEvent:
      return EventFindDef(id);
    case KROKindBorder:
      return BorderFindDef(id);
    // An unknown kind finds nothing, whereas AddToRegistry and DestroyDefinition treat whatever is
    // left over as a border style.
    default:
      return nullptr;
  }
}

// Adds to *removed without setting it first, so a caller that wants a count must start it at a
// known value; null means no count is wanted.
void RemoveClaims(EventDef* event, void* claimer, int32_t* removed) {
  if (!event->claims) return;
  int32_t i = 0;
  while (i < KROArrayCount(event->claims)) {
    if (event->claims[i].claimer == claimer) {
      void* claims = event->claims;
      // The index stays put after a removal because the next claim moves into its place. For
      // claimers X, X, Y, removing X deletes at index 0 twice, then passes Y and stops with two
      // removed.
      _ArrayRemove(&claims, &event->claims[i], 1);
      event->claims = static_cast<EventClaim*>(claims);
      if (removed) ++*removed;
    } else {
      ++i;
    }
  }
}

// Takes a definition out of its registry, releases what it holds and frees it. Use counts are not
// checked here: Unregister does that, while roll-back and RegistryFreeAll rely on destroying
// objects before their attribute types.
void DestroyDefinition(int32_t kind, void* def) {
  switch (kind) {
    case KROKindObject: {
      auto* d = static_cast<ObjectDef*>(def);
      // The key is read from the record itself, so its id must not have changed since it was
      // added.
      _AVLRemove(&g_reg.objecttree, &d->id, CompareNodeKey<ObjectDef, &ObjectDef::id>);
      SListRemove(&d->node);
      for (int i = 0; i < d->attribcount; ++i) {
        // Gives back the use counts that BuildObject took, one for each slot.
        if (d->slots[i].attribute) --d->slots[i].attribute->usecount;
      }
      FreeVariableSlot(d->varslot);
      break;
    }
    case KROKindAttribute: {
      auto* d = static_cast<AttributeDef*>(def);
      _AVLRemove(&g_reg.attribtree, &d->id, CompareNodeKey<AttributeDef, &AttributeDef::id>);
      SListRemove(&d->node);
      FreeVariableSlot(d->varslot);
      break;
    }
    case KROKindAttribGroup: {
      auto* d = static_cast<AttribGroupDef*>(def);
      _AVLRemove(&g_reg.grouptree, &d->id, CompareNodeKey<AttribGroupDef, &AttribGroupDef::id>);
      break;
    }
    case KROKindCommand: {
      auto* d = static_cast<CommandDef*>(def);
      _AVLRemove(&g_reg.commandtree, d->name, CompareCommandKey);
      FreeVariableSlot(d->varslot);
      // A retired command outlives this call, so it must not go on naming a slot that has been
      // given up.
      d->varslot = -1;
      if (CommandHasSteps(d)) {
        // Undo lists still point at it: retire it until their steps go.
        DropClaimsBy(def);
        // The record stays only for the undo steps that refer to it, and no message may reach its
        // function any more.
        d->msgfunc = nullptr;
        g_retired_commands.insert(d);
        // Leaves before the shared ending below, which would free the record. FreeRetiredCommand
        // does that later.
        return;
      }
      break;
    }
    case KROKindEvent: {
      auto* d = static_cast<EventDef*>(def);
      // Sent first, while the event can still be found and its claims are intact, so the function
      // can look at both.
      if (d->msgfunc && !g_freeing_all) d->msgfunc(d, KROMsgEventUnregistered, nullptr, 0);
      _AVLRemove(&g_reg.eventtree, &d->id, CompareNodeKey<EventDef, &EventDef::id>);
      void* claims = d->claims;
      _ArrayDelete(&claims);
      // RemoveClaims treats null as no claims, so the freed array is not read again.
      d->claims = nullptr;
      if (d->varslot != kEventNoVariable) FreeVariableSlot(d->varslot);
      ForgetEventInCommands(d);
      break;
    }
    default: {
      auto* d = static_cast<BorderDef*>(def);
      _AVLRemove(&g_reg.bordertree, &d->id, CompareNodeKey<BorderDef, &BorderDef::id>);
      SListRemove(&d->node);
      break;
    }
  }
  // Definitions of any kind can hold claims, events included, so this runs for all of them. It
  // must come before the free, as claims point at the record.
  DropClaimsBy(def);
  FreeDef(def);
}

// With report false, a missing or still used definition is passed over silently; with report true,
// it sets an error. Either way nothing is returned, so the caller goes on with its next item.
void Unregister(int32_t kind, TagData key, bool report) {
  void* def = FindByKey(kind, key);
  uint32_t id = static_cast<uint32_t>(key);
  if (!def) {
    if (!report) return;
    switch (kind) {
      case KROKindObject:
        ErrGen(kErrObjectMissing, "Cannot unregister object %s - definition not found", FourCC(id).text);
        break;
      case KROKindAttribute:
        ErrGen(kErrAttributeMissing, "Attribute %.4s not found to unregister", FourCC(id).text);
        break;
      case KROKindAttribGroup:
        ErrGen(kErrGroupMissing, "Attribute group %s not found", FourCC(id).text);
        break;
      case KROKindCommand:
        ErrGen(kErrCommandMissing, "Attempt to unregister unknown command '%s'",
               key ? reinterpret_cast<const char*>(key) : "");
        break;
      case KROKindEvent:
        ErrGen(kErrEventMissing, "Attempt to unregister unknown event '%.4s'", FourCC(id).text);
        break;
      default:
        ErrGen(kErrEventMissing, "Attempt to unregister unknown border '%.4s'", FourCC(id).text);
        break;
    }
    return;
  }
  if (kind == KROKindAttribute) {
    auto* d = static_cast<AttributeDef*>(def);
    // Object slots point straight at this record, so it may go only after the last object using
    // it.
    if (d->usecount != 0) {
      if (report) ErrGen(kErrAttributeInUse, "Attribute %s is in use - cannot unregister", d->name);
      return;
    }
  }
  if (kind == KROKindAttribGroup) {
    auto* d = static_cast<AttribGroupDef*>(def);
    if (d->usecount != 0) {
      if (report) ErrGen(kErrGroupInUse, "Attribute group %s is in use - cannot unregister", d->name);
      return;
    }
  }
  DestroyDefinition(kind, def);
}

// These are the same six tags that begin a record in RegisterList. A new kind has to be added in
// both places, or it could be registered but not unregistered from a list.
bool IsStartingTag(uint32_t tag) {
  return tag == KRORegObject || tag == KRORegAttribute || tag == KRORegAttribGroup || tag == KRORegCommand ||
         tag == KRORegEvent || tag == KRORegBorder;
}

void UnregisterList(TagItem* list, bool report) {
  // Items are handled in list order. An attribute type placed before an object that uses it is
  // refused as in use, even if that object follows in the same list. Names, versions and other
  // tags are passed over, so a registration list can be used here.
  for (TagItem* item = TagNext(list); item; item = TagNext(item + 1)) {
    if (IsStartingTag(item->tag)) Unregister(static_cast<int32_t>(item->tag), item->data, report);
  }
}

void RegistryFreeAll() {
  // Works through DestroyDefinition directly, so use counts do not hold anything back. Each pass
  // takes one definition out of its list or tree, which is what ends the loops. A command with
  // undo steps leaves the tree too, but is kept in g_retired_commands.
  g_freeing_all = true;
  // Objects first (they hold use counts on attribute types), then commands
  // (they hold event pointers), events, attribute types, groups and borders.
  while (SListNode* n = SListFirst(&g_reg.objectlist)) DestroyDefinition(KROKindObject, ObjectDefFromNode(n));
  while (g_reg.commandtree.root) DestroyDefinition(KROKindCommand, g_reg.commandtree.root);
  while (g_reg.eventtree.root) DestroyDefinition(KROKindEvent, g_reg.eventtree.root);
  while (SListNode* n = SListFirst(&g_reg.attriblist)) {
    DestroyDefinition(KROKindAttribute, AttributeDefFromNode(n));
  }
  while (g_reg.grouptree.root) DestroyDefinition(KROKindAttribGroup, g_reg.grouptree.root);
  while (SListNode* n = SListFirst(&g_reg.borderlist)) DestroyDefinition(KROKindBorder, BorderDefFromNode(n));
  // Cleared again so that events unregistered after a later RegistryInit get their message.
  g_freeing_all = false;
}

}  // namespace kro

ObjectDef* ObjectFindDef(uint32_t id) {
  return kro::FindById<ObjectDef, &ObjectDef::id>(&kro::g_reg.objecttree, id);
}

AttributeDef* AttributeFindDef(uint32_t id) {
  return kro::FindById<AttributeDef, &AttributeDef::id>(&kro::g_reg.attribtree, id);
}

EventDef* EventFindDef(uint32_t id) {
  return kro::FindById<EventDef, &EventDef::id>(&kro::g_reg.eventtree, id);
}

BorderDef* BorderFindDef(uint32_t id) {
  return kro::FindById<BorderDef, &BorderDef::id>(&kro::g_reg.bordertree, id);
}

CommandDef* CommandFindDef(const char* name) {
  // The comparison would hand a null name to strcmp, so it is answered here as not found.
  if (!name) return nullptr;
  return static_cast<CommandDef*>(_AVLFind(&kro::g_reg.commandtree, name, kro::CompareCommandKey));
}

namespace kro {

// Looks only at the pointer's value and never reads the record behind it.
bool CommandIsRetired(const CommandDef* command) {
  return g_retired_commands.contains(const_cast<CommandDef*>(command));
}

void FreeRetiredCommand(CommandDef* command) {
  // erase returns 1 only if the command was in the set, so a command that is still registered, or
  // one freed here before, is left alone.
  if (g_retired_commands.erase(command)) FreeDef(command);
}

}  // namespace kro

int32_t KROUnregister(uint32_t tag, ...) {
  va_list args;
  va_start(args, tag);
  // Problems are reported through the error state and do not stop the list, so the function's own
  // result stays 0.
  kro::WithArgumentList(tag, args, [](TagItem* list) {
    kro::UnregisterList(list, true);
    return 0;
  });
  va_end(args);
  return 0;
}
