// Registration: building definitions from a tag list.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/array.h"
#include "core/error_state.h"
#include "core/memory.h"
#include "core/registry.h"
#include "core/registry_internal.h"
#include "core/variables.h"

namespace kro {
namespace {

// Growth of an event's claim array.
constexpr int32_t kClaimGrowth = 10;
// Pairs a variadic tag list may hold before it needs an allocated array.
constexpr int kLocalTagItems = 32;

// The record a registration collects for one definition.
struct Record {
  // This kind is also the starting tag's own number, so DestroyDefinition and FindByKey take it as
  // it is.
  int32_t kind = 0;  // starting tag of the definition being collected; 0 none yet
  TagData key = 0;
  const char* name = nullptr;
  const char* description = nullptr;
  int32_t version = kDefDefaultVersion;
  uint32_t datasize = 0;
  MsgFunc msgfunc = nullptr;
  const uint32_t* depends = nullptr;
  uint32_t flags = 0;
  uint32_t typevalue = 0;
  bool wants_variable = false;
  intptr_t variable_initial = 0;
  const KROEventClaim* claims = nullptr;

  // Resets only the values that belong to one definition. Name, description, version, message
  // function, flags, type value and claims stay as the previous definition left them until their
  // own tag appears again, so one tag can serve several definitions in a list.
  void Start(int32_t new_kind, TagData new_key) {
    kind = new_kind;
    key = new_key;
    datasize = 0;
    depends = nullptr;
    wants_variable = false;
    variable_initial = 0;
  }
};

// What one registration call built, for rolling it back.
struct Built {
  int32_t kind;
  void* def;
};

// Copies text cut to max characters into dst and returns the byte after its
// NUL.
char* PutText(char* dst, const char* text, size_t max) {
  // A null text gives n = 0 and skips the memcpy, leaving just the NUL. With "Box" and a max of
  // 31, four bytes are written and dst + 4 comes back, which is where a nested call puts the next
  // text.
  size_t n = text ? std::min(std::strlen(text), max) : 0;
  if (n) std::memcpy(dst, text, n);
  dst[n] = '\0';
  return dst + n + 1;
}

// Sizes what PutText writes, so both must cut the text the same way. "Box" needs 4 bytes, null
// needs 1, and a 12-character text with a max of 8 needs 9.
size_t TextBytes(const char* text, size_t max) { return (text ? std::min(std::strlen(text), max) : 0) + 1; }

// The name of the record for messages: its name, else its key.
struct ShownName {
  // For an unnamed record that is not a command, text points into this object's own code member,
  // so the object has to outlive every use of text, and a copy would still point into the
  // original.
  explicit ShownName(const Record& r) : code(static_cast<uint32_t>(r.key)) {
    if (r.name) {
      text = r.name;
    } else if (r.kind == KROKindCommand) {
      // A command's key is a pointer to its name, not a four-character id.
      text = r.key ? reinterpret_cast<const char*>(r.key) : "";
    } else {
      text = code.text;
    }
  }
  FourCC code;
  const char* text;
};

// Hands back ErrGen's result, which the callers pass up as the error of the whole registration.
// Only a given name is cut; a command's key or a four-character id is shown whole.
int32_t DependencyMissing(const Record& r, uint32_t missing) {
  ShownName shown(r);
  // The name as it would be stored, cut to kDefNameMax characters.
  std::string name(shown.text,
                   r.name ? std::min(std::strlen(shown.text), size_t{kDefNameMax}) : std::strlen(shown.text));
  return ErrGen(kErrDependencyMissing, "Dependancy %s missing for %s '%s'", FourCC(missing).text,
                KindName(r.kind), name.c_str());
}

// Attribute groups, commands and border styles do not count here, so a dependency on one of them
// is reported as missing.
bool NamesTypeOrEvent(uint32_t id) { return AttributeFindDef(id) || ObjectFindDef(id) || EventFindDef(id); }

// Tag 10: every id must be registered (an object's list pairs a type with an
// attribute group).
int32_t CheckDepends(const Record& r) {
  if (!r.depends) return 0;
  if (r.kind == KROKindObject) {
    // Only the first id of a pair can end the list. In {A, G, B, H, 0} the loop looks at A, then
    // B, then stops at the 0; a zero in a group's place is looked up like any other id.
    for (const uint32_t* p = r.depends; p[0]; p += 2) {
      if (!NamesTypeOrEvent(p[0])) return DependencyMissing(r, p[0]);
      if (!AttribGroupFindDef(p[1])) return DependencyMissing(r, p[1]);
    }
    return 0;
  }
  for (const uint32_t* p = r.depends; *p; ++p) {
    if (!NamesTypeOrEvent(*p)) return DependencyMissing(r, *p);
  }
  return 0;
}

// Tag 15: every claimed id must be an event.
int32_t CheckClaims(const Record& r) {
  if (!r.claims) return 0;
  for (const KROEventClaim* c = r.claims; c->id; ++c) {
    if (!EventFindDef(c->id)) return DependencyMissing(r, c->id);
  }
  return 0;
}

// The array ends at the first entry whose id is 0; a null array counts as empty.
int32_t ClaimCount(const Record& r) {
  int32_t n = 0;
  if (r.claims) {
    while (r.claims[n].id) ++n;
  }
  return n;
}

// A zero-filled definition record of bytes bytes; 0 or 2.
template <typename Def>
int32_t NewRecord(size_t bytes, Def** out) {
  void* block = nullptr;
  if (int32_t err = _MemNew(&block, static_cast<uint32_t>(bytes))) return err;
  // Builders rely on the zero fill for what they do not set, such as the use counts of attribute
  // types and groups.
  std::memset(block, 0, bytes);
  *out = static_cast<Def*>(block);
  return 0;
}

// For a record that is not in a registry yet; one that is must go through DestroyDefinition. The
// caller's own pointer keeps its old value.
void FreeRecord(void* def) { _MemDelete(&def, 0); }

int32_t TakeVariable(const Record& r, void* def, int32_t* slot) {
  *slot = -1;
  // The slot was set to -1 first because a zero-filled record would otherwise seem to own slot 0,
  // and FreeVariableSlot frees any slot from 0 up.
  if (!r.wants_variable) return 0;
  return VariableNew(def, r.kind, r.variable_initial, slot, 0);
}

int32_t BuildObject(const Record& r, void** out) {
  int32_t pairs = 0;
  if (r.depends) {
    while (r.depends[2 * pairs]) ++pairs;
  }
  const char* object_name = r.name ? r.name : "";
  // Stricter than CheckDepends, which also accepts an object type or an event as the first id of a
  // pair. Here it must be an attribute type, because its record goes into the slot below. Checking
  // before the allocation means there is nothing to undo.
  for (int32_t i = 0; i < pairs; ++i) {
    if (!AttributeFindDef(r.depends[2 * i])) {
      return ErrGen(kErrAttributeMissing, "Attribute does not exist for object '%s'", object_name);
    }
    if (!AttribGroupFindDef(r.depends[2 * i + 1])) {
      return ErrGen(kErrGroupMissing, "Attribute group does not exist for object '%s'", object_name);
    }
  }
  // One block holds the record, its slots and both texts. Two pairs, the name "Box" and no
  // description take sizeof(ObjectDef) + 2 * sizeof(ObjectAttribSlot) + 4 + 1 bytes.
  size_t bytes = sizeof(ObjectDef) + size_t(pairs) * sizeof(ObjectAttribSlot) +
                 TextBytes(r.name, kDefNameMax) + TextBytes(r.description, kDefDescriptionMax);
  ObjectDef* d = nullptr;
  if (int32_t err = NewRecord(bytes, &d)) return err;
  d->datasize = r.datasize;
  d->attribcount = pairs;
  d->msgfunc = r.msgfunc;
  d->id = static_cast<uint32_t>(r.key);
  d->version = r.version;
  d->flags = r.flags;
  d->typevalue = r.typevalue;
  d->varslot = -1;
  for (int32_t i = 0; i < pairs; ++i) {
    d->slots[i].attribute = AttributeFindDef(r.depends[2 * i]);
    d->slots[i].group = AttribGroupFindDef(r.depends[2 * i + 1]);
    // DestroyDefinition takes this count back slot by slot, so a type listed twice is counted
    // twice and released twice. While it is above 0, Unregister refuses to remove the type.
    ++d->slots[i].attribute->usecount;
  }
  char* text = reinterpret_cast<char*>(&d->slots[pairs]);
  d->name = text;
  // The description starts right after the name's NUL, so its place depends on the length of the
  // stored name.
  PutText(PutText(text, r.name, kDefNameMax), r.description, kDefDescriptionMax);
  AddToRegistry(KROKindObject, d);
  *out = d;
  return TakeVariable(r, d, &d->varslot);
}

int32_t BuildAttribute(const Record& r, void** out) {
  size_t bytes =
      sizeof(AttributeDef) + TextBytes(r.name, kDefNameMax) + TextBytes(r.description, kDefDescriptionMax);
  AttributeDef* d = nullptr;
  if (int32_t err = NewRecord(bytes, &d)) return err;
  d->datasize = r.datasize;
  d->msgfunc = r.msgfunc;
  d->id = static_cast<uint32_t>(r.key);
  d->version = r.version;
  d->varslot = -1;
  PutText(PutText(d->name, r.name, kDefNameMax), r.description, kDefDescriptionMax);
  AddToRegistry(KROKindAttribute, d);
  *out = d;
  return TakeVariable(r, d, &d->varslot);
}

int32_t BuildGroup(const Record& r, void** out) {
  size_t bytes =
      sizeof(AttribGroupDef) + TextBytes(r.name, kDefNameMax) + TextBytes(r.description, kDefDescriptionMax);
  AttribGroupDef* d = nullptr;
  if (int32_t err = NewRecord(bytes, &d)) return err;
  // The name pointer aims into the record's own block, so the record cannot be moved by copying
  // its bytes.
  d->name = d->text;
  d->id = static_cast<uint32_t>(r.key);
  d->msgfunc = r.msgfunc;
  d->version = r.version;
  PutText(PutText(d->text, r.name, kDefNameMax), r.description, kDefDescriptionMax);
  AddToRegistry(KROKindAttribGroup, d);
  *out = d;
  return 0;
}

int32_t BuildCommand(const Record& r, void** out) {
  const char* key = reinterpret_cast<const char*>(r.key);
  int32_t events = ClaimCount(r);
  bool keep_name = (r.flags & KROCommandKeepName) != 0;
  // strlen needs a non-null key, which Build has checked before coming here.
  size_t bytes =
      sizeof(CommandDef) + size_t(events) * sizeof(EventDef*) + (keep_name ? 0 : std::strlen(key) + 1);
  CommandDef* d = nullptr;
  if (int32_t err = NewRecord(bytes, &d)) return err;
  d->datasize = static_cast<uint16_t>(r.datasize);
  d->msgfunc = r.msgfunc;
  d->version = r.version;
  // The caller's claim array is kept by pointer, not copied, so it has to live as long as the
  // definition.
  d->claimlist = r.claims;
  d->varslot = -1;
  d->flags = static_cast<uint16_t>(r.flags);
  d->eventcount = static_cast<uint16_t>(events);
  d->events = d->eventptrs;
  // Entry i belongs to claim i. ForgetEventInCommands later sets an entry to null when its event
  // goes, so readers must expect null here.
  for (int32_t i = 0; i < events; ++i) d->eventptrs[i] = EventFindDef(r.claims[i].id);
  if (keep_name) {
    // The caller's string is used directly. It must stay valid and unchanged while the command is
    // registered, because the command tree orders and finds records by this name.
    d->name = key;
  } else {
    char* text = reinterpret_cast<char*>(&d->eventptrs[events]);
    std::strcpy(text, key);
    d->name = text;
  }
  AddToRegistry(KROKindCommand, d);
  *out = d;
  // The record's field is only 16 bits wide, so VariableNew fills a 32-bit local that is then
  // copied, -1 included.
  int32_t slot = -1;
  int32_t err = TakeVariable(r, d, &slot);
  d->varslot = static_cast<int16_t>(slot);
  return err;
}

int32_t BuildEvent(const Record& r, void** out) {
  size_t bytes = sizeof(EventDef) + TextBytes(r.name, kDefNameMax);
  EventDef* d = nullptr;
  if (int32_t err = NewRecord(bytes, &d)) return err;
  d->id = static_cast<uint32_t>(r.key);
  d->msgfunc = r.msgfunc;
  d->version = r.version;
  d->datasize = static_cast<uint16_t>(r.datasize);
  d->varslot = kEventNoVariable;
  PutText(d->name, r.name, kDefNameMax);
  void* claims = nullptr;
  // The claim array exists before the message below is sent, so the message function sees a
  // complete record with no claims.
  if (int32_t err = _ArrayNew(&claims, sizeof(EventClaim), 0, kClaimGrowth)) {
    FreeRecord(d);
    return err;
  }
  d->claims = static_cast<EventClaim*>(claims);
  if (d->msgfunc) {
    // A non-zero answer refuses the event and becomes the error of the registration. The event is
    // not in the tree yet and *out is still null, so the roll-back does not know it and it must be
    // freed here.
    if (int32_t answer = d->msgfunc(d, KROMsgEventRegistered, nullptr, 0)) {
      _ArrayDelete(&claims);
      FreeRecord(d);
      return answer;
    }
  }
  AddToRegistry(KROKindEvent, d);
  *out = d;
  int32_t slot = -1;
  int32_t err = TakeVariable(r, d, &slot);
  // The field is unsigned, so -1 cannot mark a missing variable; kEventNoVariable stays in place
  // instead.
  if (slot >= 0) d->varslot = static_cast<uint16_t>(slot);
  return err;
}

int32_t BuildBorder(const Record& r, void** out) {
  // The r.datasize extra bytes follow the fixed part and start as zeros. Unlike the other kinds,
  // name and description have places of their own in the record.
  size_t bytes = sizeof(BorderDef) + r.datasize;
  BorderDef* d = nullptr;
  if (int32_t err = NewRecord(bytes, &d)) return err;
  d->id = static_cast<uint32_t>(r.key);
  d->version = r.version;
  d->msgfunc = r.msgfunc;
  d->datasize = r.datasize;
  PutText(d->name, r.name, kDefNameMax);
  PutText(d->description, r.description, kDefDescriptionMax);
  AddToRegistry(KROKindBorder, d);
  *out = d;
  return 0;
}

// Builds the collected definition, adds it to its registry, takes its
// variable slot and makes its claims. A key already registered builds nothing.
// On failure after the definition was added, *out still names it so that the
// caller's roll-back removes it.
int32_t Build(const Record& r, void** out) {
  *out = nullptr;
  if (r.kind == KROKindCommand && !r.key) return ErrGen(kErrCommandMissing, "Command without a name");
  // Success with *out still null: nothing is remembered for roll-back, and the claims in the list
  // are not made for the existing definition either.
  if (FindByKey(r.kind, r.key)) return 0;  // the first definition stays
  int32_t err;
  switch (r.kind) {
    case KROKindObject:
      err = BuildObject(r, out);
      break;
    case KROKindAttribute:
      err = BuildAttribute(r, out);
      break;
    case KROKindAttribGroup:
      err = BuildGroup(r, out);
      break;
    case KROKindCommand:
      err = BuildCommand(r, out);
      break;
    case KROKindEvent:
      err = BuildEvent(r, out);
      break;
    // RegisterList starts records with six tags only, so what is left here is a border style.
    default:
      err = BuildBorder(r, out);
      break;
  }
  if (err || !*out) return err;
  if (r.claims) {
    for (const KROEventClaim* c = r.claims; c->id; ++c) {
      EventDef* event = EventFindDef(c->id);
      if (!event) return DependencyMissing(r, c->id);
      // If a later claim fails, the earlier ones need no undoing here: the roll-back destroys the
      // definition, and DestroyDefinition drops every claim it holds.
      if (int32_t claim_err = AddClaim(event, *out, r.kind, c->value)) return claim_err;
    }
  }
  return 0;
}

// Remembers a built definition for roll-back; 0 or 2.
int32_t Remember(void** built, int32_t kind, void* def) {
  // The old count is the index of the new entry, so the array keeps the order of building that the
  // roll-back walks backwards.
  int32_t n = KROArrayCount(*built);
  if (int32_t err = _ArrayResize(built, n + 1)) return err;
  static_cast<Built*>(*built)[n] = Built{kind, def};
  return 0;
}

}  // namespace

int32_t AddClaim(EventDef* event, void* claimer, int32_t kind, int32_t value) {
  // The resize works on a local pointer that is stored back only on success, so a failure leaves
  // the event as it was. Pointers into the old array must not be used afterwards. Duplicates are
  // not looked for; RemoveClaims takes all of a claimer's entries.
  void* claims = event->claims;
  int32_t n = KROArrayCount(claims);
  if (int32_t err = _ArrayResize(&claims, n + 1)) return err;
  event->claims = static_cast<EventClaim*>(claims);
  event->claims[n] = EventClaim{claimer, kind, value};
  return 0;
}

// Collects tags into one record and builds it when the next starting tag or the end of the list
// arrives. Given attribute type A, its name, object O and its dependency list, A is built on
// reading O's tag, so O's list can already refer to A.
int32_t RegisterList(TagItem* list) {
  void* built = nullptr;
  if (int32_t err = _ArrayNew(&built, sizeof(Built), 0, 8)) return err;
  Record r;
  // The default type value is read once per call; a KRORegTypeValue tag replaces it for the rest
  // of the list.
  r.typevalue = static_cast<uint32_t>(KROGetVariable(KROV_TYPEVALUE));
  int32_t err = 0;
  auto build_pending = [&]() -> int32_t {
    if (!r.kind) return 0;
    void* def = nullptr;
    int32_t e = Build(r, &def);
    // Checked before the error, because Build can fail and still hand out a definition that is
    // already registered.
    if (def) {
      if (int32_t remember_err = Remember(&built, r.kind, def)) {
        // The roll-back loop only sees remembered definitions, so this one has to be destroyed on
        // the spot.
        DestroyDefinition(r.kind, def);
        return remember_err;
      }
    }
    return e;
  };
  for (TagItem* item = TagNext(list); item && !err; item = TagNext(item + 1)) {
    TagData data = item->data;
    switch (item->tag) {
      case KRORegObject:
      case KRORegAttribute:
      case KRORegAttribGroup:
      case KRORegCommand:
      case KRORegEvent:
      case KRORegBorder:
        err = build_pending();
        r.Start(static_cast<int32_t>(item->tag), data);
        break;
      case KRORegName:
        r.name = reinterpret_cast<const char*>(data);
        break;
      case KRORegDescription:
        r.description = reinterpret_cast<const char*>(data);
        break;
      case KRORegVersion:
        r.version = static_cast<int32_t>(data);
        break;
      case KRORegDataSize:
        r.datasize = static_cast<uint32_t>(data);
        break;
      case KRORegMsgFunc:
        r.msgfunc = reinterpret_cast<MsgFunc>(data);
        break;
      case KRORegDepends:
        r.depends = reinterpret_cast<const uint32_t*>(data);
        // Before the first starting tag there is no kind to choose the list layout by. Such a list
        // is not checked and has no effect, as Start clears it.
        if (r.kind) err = CheckDepends(r);
        break;
      case KRORegFlags:
        r.flags = static_cast<uint32_t>(data);
        break;
      case KRORegTypeValue:
        r.typevalue = static_cast<uint32_t>(data);
        break;
      case KRORegVariable:
        r.wants_variable = true;
        r.variable_initial = data;
        break;
      case KRORegClaims:
        r.claims = reinterpret_cast<const KROEventClaim*>(data);
        // Looked up while the definition is still being collected, so an event cannot claim
        // itself.
        err = CheckClaims(r);
        break;
      default:
        break;  // other tags are ignored
    }
  }
  // The last definition has no starting tag after it to trigger its building.
  if (!err) err = build_pending();
  if (err) {
    // Newest first, so that objects go before the attribute types they use.
    Built* b = static_cast<Built*>(built);
    for (int32_t i = KROArrayCount(built) - 1; i >= 0; --i) DestroyDefinition(b[i].kind, b[i].def);
  }
  _ArrayDelete(&built);
  return err;
}

int32_t GatherTagArguments(uint32_t first, va_list args, int32_t (*fn)(TagItem* list)) {
  // Count the pairs first, then copy them.
  int32_t pairs = 0;
  {
    // The first pass reads a copy, so args still stands at the first data word for the second
    // pass.
    va_list scan;
    va_copy(scan, args);
    uint32_t tag = first;
    while (tag != TagEnd) {
      (void)va_arg(scan, TagData);
      ++pairs;
      // The TagContinue pair itself is counted, but nothing behind it is read.
      if (tag == TagContinue) break;
      tag = va_arg(scan, uint32_t);
    }
    va_end(scan);
  }
  TagItem local[kLocalTagItems];
  TagItem* items = local;
  void* block = nullptr;
  // One item is kept for the closing TagEnd: 31 pairs fit the local array, 32 need an allocated
  // one.
  if (pairs + 1 > kLocalTagItems) {
    if (int32_t err = _MemNew(&block, static_cast<uint32_t>((pairs + 1) * sizeof(TagItem)))) return err;
    items = static_cast<TagItem*>(block);
  }
  uint32_t tag = first;
  for (int32_t i = 0; i < pairs; ++i) {
    items[i].tag = tag;
    items[i].data = va_arg(args, TagData);
    // No tag is read after the last pair, since a list closed by TagContinue may have no further
    // argument.
    if (i + 1 < pairs) tag = va_arg(args, uint32_t);
  }
  items[pairs] = TagItem{TagEnd, 0};
  // A skip never reaches past the gathered list.
  for (int32_t i = 0; i < pairs; ++i) {
    // With 4 pairs, a skip at index 1 may cover at most 4 - 1 - 1 = 2 items, those at 2 and 3,
    // which leaves the TagEnd at index 4 in reach. A negative count is set to that same maximum.
    if (items[i].tag == TagSkip && (items[i].data < 0 || items[i].data > pairs - i - 1)) {
      items[i].data = pairs - i - 1;
    }
  }
  // The items live only until this call returns, so fn must not keep pointers to them.
  int32_t result = fn(items);
  _MemDelete(&block, 0);
  return result;
}

}  // namespace kro

int32_t KRORegister(uint32_t tag, ...) {
  va_list args;
  va_start(args, tag);
  // The first tag is handed over separately because args begins with the argument after it.
  int32_t err = kro::GatherTagArguments(tag, args, kro::RegisterList);
  va_end(args);
  return err;
}
