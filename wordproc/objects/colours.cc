/*
 * Keeps a document's colour palette, whose entries are attributes that objects connect to, so one
 * changed entry recolours its users. PaletteCreate without a document registers the colour type
 * and must run before a palette is made; with one it builds the entries and three row lists over
 * them. ObjectSetColourIndex connects an object to an entry, removes its colour or opens the
 * Colours dialog through ColourCommandMsgFunc, with g_running marking the dialog that is open.
 * Saving writes a palette reference or a plain colour, and loading turns a reference back into a
 * connection.
 */
#include "wordproc/objects/colours.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/array.h"
#include "core/byte_order.h"
#include "core/memory.h"
#include "core/object_io.h"
#include "core/commands.h"
#include "core/registry.h"
#include "wordproc/objects/host_calls.h"

namespace {

using scrivane::objects::CoreText;
using scrivane::objects::HostCall;
using scrivane::objects::SlotAttribute;

// The default palette, rows 0-23; names are core messages 126-149.
constexpr uint32_t kDefaultColours[kPaletteEntries] = {
    0x000000, 0xFFFFFF, 0x3D47FF, 0x55CC55, 0x00EEEE, 0xBB8866, 0xAAAAAA, 0x555555,
    0xDD22DD, 0x990099, 0x20FF8E, 0x00AD6B, 0x007711, 0x3D47FF, 0x0000FF, 0x0900B8,
    0x8BFFFA, 0x62EEFF, 0x00FFFF, 0xFFFF00, 0xFF4400, 0x6C0000, 0x3D8ABB, 0x255497};

constexpr char kColourDescription[] = "A colour, shared through the document's palette";
constexpr char kColourName[] = "Colour";
constexpr char kColoursCommand[] = "Colours";
constexpr uint32_t kColourAttrFlags = 2;

// The data size of 4 has to match ValueOf, which reads and writes the value as an int32_t.
TagItem kColourRegistration[] = {
    {KRORegDescription, reinterpret_cast<TagData>(kColourDescription)},
    {KRORegVersion, 100},
    {KRORegAttribute, static_cast<TagData>(kAttrColour)},
    {KRORegMsgFunc, reinterpret_cast<TagData>(&ColourAttrMsgFunc)},
    {KRORegName, reinterpret_cast<TagData>(kColourName)},
    {KRORegDataSize, 4},
    {KRORegFlags, kColourAttrFlags},
    {KRORegCommand, reinterpret_cast<TagData>(kColoursCommand)},
    {KRORegMsgFunc, reinterpret_cast<TagData>(&ColourCommandMsgFunc)},
    {TagEnd, 0},
};

TagItem kColourUnregistration[] = {
    {KRORegAttribute, static_cast<TagData>(kAttrColour)},
    {KRORegCommand, reinterpret_cast<TagData>(kColoursCommand)},
    {TagEnd, 0},
};

// Red is in the low byte, then green and blue: 0x3D47FF is red 0xFF, green 0x47, blue 0x3D.
// Writing through the reference skips AttributeChange.
int32_t& ValueOf(Attribute* a) { return *reinterpret_cast<int32_t*>(a->value); }

DocPalette* PaletteOf(const DocWorld* world) { return world ? world->palette : nullptr; }

DocWorld* WorldOf(const Object* object) {
  return static_cast<DocWorld*>(object->document ? object->document : object->owner);
}

// Copies at most 12 characters of a name that need not be NUL-terminated.
void CopyName(char* out, const char* name, size_t room) {
  size_t n = ::strnlen(name, std::min<size_t>(room, kColourNameMax));
  std::memcpy(out, name, n);
  out[n] = '\0';
}

bool HasSpecialItem(const ColourList* list) {
  SListNode* first = SListFirst(&list->items);
  return first && reinterpret_cast<ColourItem*>(first)->special;
}

// The index of the palette entry whose attribute is a, or -1.
int32_t EntryIndexOf(const DocPalette* palette, const Attribute* a) {
  if (!palette || !a) return -1;
  int32_t count = KROArrayCount(palette->entries);
  // The address is compared, not the colour, so a separate attribute that happens to have an
  // entry's colour is not found.
  for (int32_t i = 0; i < count; ++i)
    if (palette->entries[i].attribute == a) return i;
  return -1;
}

}  // namespace

// --- Colour item lists --------------------------------------------------------

ColourList* DocColourList(DocWorld* world, int32_t kind) {
  DocPalette* palette = PaletteOf(world);
  if (!palette || kind < 0 || kind > 2) return nullptr;
  return &palette->lists[kind];
}

// The rows are the special row (not in a plain list), the palette entries and the define row: with
// 24 entries, 25 rows in a plain list and 26 in the others. Entry rows point at the names inside
// the palette, so new names show without a rebuild, and the entries array must not move while the
// list is in use.
int32_t ColourListBuild(ColourList* list, DocPalette* palette, int32_t kind) {
  SListNew(&list->items);
  list->palette = palette;
  const int32_t entries = KROArrayCount(palette->entries);
  const int32_t count = entries + 1 + (kind != kColourListPlain ? 1 : 0);
  void* array = nullptr;
  if (int32_t err = _ArrayNew(&array, sizeof(ColourItem), count, 0)) return err;
  auto* items = static_cast<ColourItem*>(array);
  int32_t n = 0;
  if (kind != kColourListPlain) {
    items[n].special = 1;
    items[n++].text = CoreText(kind == kColourListTransparent ? kMsgTransparent : kMsgNone);
  }
  for (int32_t i = 0; i < entries; ++i) items[n++].text = palette->entries[i].name;
  items[n++].text = CoreText(kMsgDefine);
  // Linking in array order keeps the array's base as the first item, which ColourListFree depends
  // on.
  for (int32_t i = 0; i < n; ++i) SListAddBefore(&items[i], &list->items.tail);
  return 0;
}

// Turns a row number into a colour. With a special row, row 0 is no colour and row 1 is entry 0.
// The define row, row 25 over 24 entries, falls outside the entries and also gives kColourNone.
int32_t ColourListValue(const ColourList* list, int32_t index) {
  if (HasSpecialItem(list)) {
    if (index == 0) return kColourNone;
    --index;
  }
  const DocPalette* palette = list->palette;
  if (!palette || index < 0 || index >= KROArrayCount(palette->entries)) return kColourNone;
  return ValueOf(palette->entries[index].attribute);
}

// The first entry with the value wins: default colours 2 and 13 are both 0x3D47FF, so that value
// gives entry 2, which is row 3 when a special row leads. A value the palette does not have gives
// 0, the same as the first row.
int32_t ColourListIndexOf(const ColourList* list, int32_t value) {
  if (value == kColourNone || !list->palette) return 0;
  const int32_t count = KROArrayCount(list->palette->entries);
  for (int32_t i = 0; i < count; ++i) {
    if (ValueOf(list->palette->entries[i].attribute) == value) return i + (HasSpecialItem(list) ? 1 : 0);
  }
  return 0;
}

// The items live in one array, so freeing its base frees them together. The list is made empty
// again, so a second call frees nothing.
void ColourListFree(ColourList* list) {
  if (SListFirst(&list->items)) {
    void* array = list->items.head;  // the first item is the array's base
    _ArrayDelete(&array);
  }
  SListNew(&list->items);
}

// --- Palette --------------------------------------------------------------------

int32_t PaletteCreate(DocWorld* world, const PaletteSourceRow* table) {
  // AttributeNew below needs the colour type in the registry, so this call has to come before the
  // first one with a document.
  if (!world) return KRORegister(TagContinue, reinterpret_cast<TagData>(kColourRegistration), TagEnd);
  void* block = nullptr;
  if (int32_t err = _MemNew(&block, sizeof(DocPalette))) return err;
  std::memset(block, 0, sizeof(DocPalette));
  auto* palette = static_cast<DocPalette*>(block);
  // The empty lists and the link from the world are set up before the next step that can fail,
  // because the error paths call PaletteFree, which reads both.
  for (ColourList& list : palette->lists) SListNew(&list.items);
  world->palette = palette;
  void* array = nullptr;
  if (int32_t err = _ArrayNew(&array, sizeof(PaletteEntry), kPaletteEntries, 0)) {
    PaletteFree(world);
    return err;
  }
  palette->entries = static_cast<PaletteEntry*>(array);
  for (int32_t i = 0; i < kPaletteEntries; ++i) {
    Attribute* a = nullptr;
    if (int32_t err = AttributeNew(&a, kAttrColour, 1)) {
      void* entries = palette->entries;
      // The array is cut to the entries filled so far, so that PaletteFree does not look at the
      // rest. A failure at i = 5 leaves entries 0 to 4.
      _ArrayResize(&entries, i);  // shrinking never fails
      palette->entries = static_cast<PaletteEntry*>(entries);
      PaletteFree(world);
      return err;
    }
    // Without this flag an entry would be deleted when its last user lets go, and the palette
    // would keep a dangling pointer.
    a->flags |= kAttrPersistent;
    ValueOf(a) = static_cast<int32_t>(table[i].value);
    palette->entries[i].attribute = a;
    CopyName(palette->entries[i].name, table[i].name, sizeof table[i].name);
  }
  for (int32_t kind = 0; kind < 3; ++kind) {
    if (int32_t err = ColourListBuild(&palette->lists[kind], palette, kind)) {
      PaletteFree(world);
      return err;
    }
  }
  return 0;
}

void PaletteFree(DocWorld* world) {
  if (!world) {
    KROUnregister(TagContinue, reinterpret_cast<TagData>(kColourUnregistration), TagEnd);
    return;
  }
  DocPalette* palette = world->palette;
  if (!palette) return;
  world->palette = nullptr;
  const int32_t count = KROArrayCount(palette->entries);
  for (int32_t i = 0; i < count; ++i) {
    Attribute* a = palette->entries[i].attribute;
    if (!a) continue;
    // An entry still used by an object stays with its users; it is freed
    // when the last one lets go.
    a->flags &= static_cast<uint8_t>(~kAttrPersistent);
    if (SListIsEmpty(&a->users)) AttributeDelete(&a);
  }
  void* entries = palette->entries;
  _ArrayDelete(&entries);
  for (ColourList& list : palette->lists) ColourListFree(&list);
  void* block = palette;
  _MemDelete(&block, sizeof(DocPalette));
}

int32_t PaletteCount(const DocWorld* world) {
  const DocPalette* palette = PaletteOf(world);
  return palette ? KROArrayCount(palette->entries) : 0;
}

int32_t PaletteColourValue(const DocWorld* world, int32_t n) {
  if (n < 0 || n >= PaletteCount(world)) return kColourNone;
  return ValueOf(world->palette->entries[n].attribute);
}

// Gives the largest difference of the three channels, 0 to 255. For 0x102030 and 0x112233 the
// differences are 3, 2 and 1, so the result is 3. Bits above the low 24 are ignored.
int32_t ColourDistance(int32_t a, int32_t b) {
  int32_t d = 0;
  for (int shift = 0; shift <= 16; shift += 8)
    d = std::max(d, std::abs(((a >> shift) & 0xFF) - ((b >> shift) & 0xFF)));
  return d;
}

int32_t PaletteNearestIndex(const DocWorld* world, int32_t value) {
  const int32_t count = PaletteCount(world);
  for (int32_t i = 0; i < count; ++i)
    if (PaletteColourValue(world, i) == value) return i;
  int32_t best = 0;
  // One more than the largest distance, so the first entry is taken at once. On a tie the earlier
  // entry stays, and an empty palette gives 0.
  int32_t best_distance = 256;
  for (int32_t i = 0; i < count; ++i) {
    int32_t d = ColourDistance(PaletteColourValue(world, i), value);
    if (d < best_distance) {
      best = i;
      best_distance = d;
    }
  }
  return best;
}

void PaletteToPrefs(const DocWorld* world, PaletteSourceRow* rows) {
  const DocPalette* palette = PaletteOf(world);
  for (int32_t i = 0; i < kPaletteEntries; ++i) {
    const char* name;
    if (palette && i < KROArrayCount(palette->entries)) {
      name = palette->entries[i].name;
      rows[i].value = static_cast<uint32_t>(ValueOf(palette->entries[i].attribute));
    } else {
      name = CoreText(kMsgFirstColourName + i);
      rows[i].value = kDefaultColours[i];
    }
    // The field holds 12 characters; a name of 12 has no NUL.
    std::memset(rows[i].name, 0, sizeof rows[i].name);
    std::memcpy(rows[i].name, name, ::strnlen(name, sizeof rows[i].name));
  }
}

// The body holds a 16-bit count, three bytes per colour with red first, then the names, each ended
// by a NUL. A missing or too short body is ignored, and the result is 0 in every case. Entries the
// body does not reach keep their colour and name.
int32_t PaletteReadChunk(DocWorld* world, const uint8_t* body, int32_t length) {
  DocPalette* palette = PaletteOf(world);
  if (!palette || !body || length < 2) return 0;
  int16_t machine_count;  // the reader has put the count into machine order
  std::memcpy(&machine_count, body, sizeof machine_count);
  const int32_t count = machine_count;
  if (count <= 0) return 0;
  // Colours beyond the palette's size are dropped, but the names are still found by the full
  // count: 30 triples put them at byte 92, even when only 24 are taken.
  const int32_t entries = std::min(count, KROArrayCount(palette->entries));
  // The names start after all count triples.
  const int64_t names_at = 2 + 3 * static_cast<int64_t>(count);
  int64_t name_pos = names_at;
  for (int32_t i = 0; i < entries; ++i) {
    const int64_t triple = 2 + 3 * static_cast<int64_t>(i);
    if (triple + 3 <= length) {
      ValueOf(palette->entries[i].attribute) = body[triple] | body[triple + 1] << 8 | body[triple + 2] << 16;
    }
    if (name_pos < length) {
      const char* name = reinterpret_cast<const char*>(body + name_pos);
      const size_t room = static_cast<size_t>(length - name_pos);
      const size_t n = ::strnlen(name, room);
      if (n < room) {  // a name cut off by the body's end is not used
        // CopyName may shorten the name, but the position moves on by its full length in the body,
        // so the next name is still found.
        CopyName(palette->entries[i].name, name, n);
        name_pos += static_cast<int64_t>(n) + 1;
      } else {
        name_pos = length;
      }
    }
  }
  return 0;
}

// Writes the form PaletteReadChunk reads, with the count in machine order. The size is summed
// first: a single entry with a 5-character name takes 2 + 3 + 6 = 11 bytes. The caller receives
// the block, or null together with the error.
int32_t PaletteWriteChunk(DocWorld* world, void** block) {
  *block = nullptr;
  const int32_t count = PaletteCount(world);
  uint32_t size = 2;
  for (int32_t i = 0; i < count; ++i)
    size += 3 + static_cast<uint32_t>(std::strlen(world->palette->entries[i].name)) + 1;
  void* out = nullptr;
  if (int32_t err = _MemAlloc(&out, size)) return err;
  auto* p = static_cast<uint8_t*>(out);
  const auto n16 = static_cast<int16_t>(count);
  std::memcpy(p, &n16, 2);
  uint8_t* q = p + 2;
  for (int32_t i = 0; i < count; ++i) {
    const auto v = static_cast<uint32_t>(ValueOf(world->palette->entries[i].attribute));
    *q++ = static_cast<uint8_t>(v);
    *q++ = static_cast<uint8_t>(v >> 8);
    *q++ = static_cast<uint8_t>(v >> 16);
  }
  for (int32_t i = 0; i < count; ++i) {
    const char* name = world->palette->entries[i].name;
    const size_t n = std::strlen(name) + 1;
    std::memcpy(q, name, n);
    q += n;
  }
  *block = out;
  return 0;
}

// --- Objects and palette entries ---------------------------------------------------

int32_t ObjectColourIndex(Object* object, int32_t n) {
  // The result is -1 for no attribute or no colour, the entry's index when the slot is connected
  // to the palette, and PaletteCount for a colour of the object's own.
  Attribute* a = SlotAttribute(object, n);
  if (!a || ValueOf(a) == kColourNone) return -1;
  const DocWorld* world = WorldOf(object);
  const int32_t index = EntryIndexOf(PaletteOf(world), a);
  return index >= 0 ? index : PaletteCount(world);
}

int32_t ObjectAttachColour(Object* object, Attribute* attribute, int32_t n) {
  // The object and every copy sharing its first attribute (its copies on
  // other pages) take the colour together.
  std::vector<Object*> users;
  // The users are collected before one is connected, because connecting can change the list being
  // walked when n is 0.
  if (Attribute* first = SlotAttribute(object, 0)) {
    for (SListNode* u = SListFirst(&first->users); u; u = SListNext(u))
      users.push_back(reinterpret_cast<AttributeUser*>(u)->object);
  }
  if (users.empty()) users.push_back(object);
  int32_t result = 0;
  for (Object* user : users) {
    if (int32_t err = ObjectConnectAttrib(user, attribute, n, 1)) {
      result = err;
      break;
    }
  }
  // If no connection was made, an attribute outside the palette has no owner and is deleted here,
  // while a palette entry is persistent and stays. The caller must not use its pointer to a
  // non-palette attribute after a failure.
  if (SListIsEmpty(&attribute->users) && !(attribute->flags & kAttrPersistent)) AttributeDelete(&attribute);
  return result;
}

int32_t ObjectSetColourIndex(Object* object, int32_t n, int32_t index) {
  DocWorld* world = WorldOf(object);
  const int32_t count = PaletteCount(world);
  const int32_t current = ObjectColourIndex(object, n);
  if (index < 0) index = -1;
  // Tested before the comparison with current: an object with a colour of its own already reports
  // count, and would otherwise be answered as unchanged instead of getting the dialog.
  if (index == count) {
    int32_t preselect = current;
    if (current == -1) preselect = 0;
    if (current == count) preselect = PaletteNearestIndex(world, ValueOf(SlotAttribute(object, n)));
    void* block = nullptr;
    if (int32_t err = _MemNew(&block, sizeof(ColoursWork))) return err;
    std::memset(block, 0, sizeof(ColoursWork));
    auto* work = static_cast<ColoursWork*>(block);
    SListNew(&work->edits);
    work->object = object;
    work->slot = n;
    // The message function frees work on each of its paths, so the record must not be touched
    // after this call.
    if (int32_t err = ColourCommandMsgFunc(world, 55, work, preselect)) return err;
    return kColourDialogRan;
  }
  if (index == current) return kColourUnchanged;
  if (index > count) return kColourUnchanged;
  // The slot does hold a colour here, as current is not -1. An attribute outside the palette is
  // changed in place, but a palette entry has to be cloned, or every object connected to it would
  // lose its colour.
  if (index == -1) {
    Attribute* a = SlotAttribute(object, n);
    int32_t none = kColourNone;
    if (current == count) return AttributeChange(a, &none, nullptr);
    Attribute* copy = nullptr;
    if (int32_t err = AttributeClone(&copy, a)) return err;
    // The copy is not a palette entry, so it has to go away with its last user.
    copy->flags &= static_cast<uint8_t>(~kAttrPersistent);
    if (int32_t err = AttributeChange(copy, &none, nullptr)) {
      AttributeDelete(&copy);
      return err;
    }
    return ObjectAttachColour(object, copy, n);
  }
  return ObjectAttachColour(object, world->palette->entries[index].attribute, n);
}

int32_t ObjectSnapColours(Object* object) {
  DocWorld* world = WorldOf(object);
  int32_t result = 0;
  for (int32_t slot = 0; slot < object->def->attribcount; ++slot) {
    AttributeDef* def = object->def->slots[slot].attribute;
    Attribute* a = SlotAttribute(object, slot);
    if (!def || def->id != kAttrColour || !a || ValueOf(a) == kColourNone) continue;
    int32_t r = ObjectSetColourIndex(object, slot, PaletteNearestIndex(world, ValueOf(a)));
    // A failing slot does not stop the loop; the first non-zero result is the one returned.
    if (r && !result) result = r;
  }
  return result;
}

// Runs the dialog without an object: work->object stays null, and index is the row to select
// first.
int32_t ColourDefineNew(DocWorld* world, int32_t index) {
  void* block = nullptr;
  if (int32_t err = _MemNew(&block, sizeof(ColoursWork))) return err;
  std::memset(block, 0, sizeof(ColoursWork));
  SListNew(&static_cast<ColoursWork*>(block)->edits);
  return ColourCommandMsgFunc(world, 55, block, index);
}

// --- Message functions ---------------------------------------------------------------

int32_t ColourAttrMsgFunc(void* self, int32_t message, void* pointer, intptr_t value) {
  auto* a = static_cast<Attribute*>(self);
  switch (message) {
    case KROMsgInitSlot:
      *static_cast<uint32_t*>(pointer) = kColourDefault;
      return 0;
    case KROMsgSave: {
      if (value != kro::kSaveDataPass) break;
      auto* saver = static_cast<KROSaver*>(pointer);
      auto stored = static_cast<uint32_t>(ValueOf(a));
      if (ValueOf(a) != kColourNone) {
        const int32_t entry = EntryIndexOf(PaletteOf(static_cast<DocWorld*>(saver->document)), a);
        if (entry >= 0) {
          stored = kColourSavedPalette + static_cast<uint32_t>(entry);
        } else {
          // Swaps red and blue: 0x3D47FF in memory becomes 0xFF473D on file. Loading applies the
          // same swap to get it back.
          stored = (stored & 0x00FF00) | (stored & 0xFF) << 16 | (stored >> 16 & 0xFF);
        }
      }
      const uint32_t big = Long(stored);
      return static_cast<int32_t>(HostCall(saver->file, scrivane::objects::kHostOpChunkFile,
                                           reinterpret_cast<intptr_t>(&big), scrivane::objects::kChunkWrite,
                                           4));
    }
    case KROMsgLoad: {
      if (value != kro::kLoadData) break;
      auto* loader = static_cast<KROLoader*>(pointer);
      uint32_t big = 0;
      if (auto err = HostCall(loader->file, scrivane::objects::kHostOpChunkFile,
                              reinterpret_cast<intptr_t>(&big), scrivane::objects::kChunkRead, 4)) {
        return static_cast<int32_t>(err);
      }
      const uint32_t stored = Long(big);
      // Compared as a whole before the flag test below, so that no colour cannot be taken for a
      // palette reference.
      if (stored == static_cast<uint32_t>(kColourNone)) {
        ValueOf(a) = kColourNone;
        return 0;
      }
      if (stored & kColourSavedPalette) {
        const auto* world = static_cast<const DocWorld*>(loader->document);
        const int32_t index = static_cast<int32_t>(stored & 0xFF);
        // A reference to an entry the palette does not have reads as no colour.
        if (index >= PaletteCount(world)) {
          ValueOf(a) = kColourNone;
          return 0;
        }
        Attribute* entry = world->palette->entries[index].attribute;
        ValueOf(a) = ValueOf(entry);
        // The first user is connected to the entry itself, so later changes of the palette reach
        // it. Without a user only the colour is copied and the link to the entry is not restored.
        if (SListNode* u = SListFirst(&a->users)) {
          auto* user = reinterpret_cast<AttributeUser*>(u);
          return ObjectConnectAttrib(user->object, entry, user->slot, 1);  // frees a
        }
        return 0;
      }
      ValueOf(a) = static_cast<int32_t>((stored & 0x00FF00) | (stored & 0xFF) << 16 | (stored >> 16 & 0xFF));
      return 0;
    }
    default:
      break;
  }
  return AttributeMsgFunc(self, message, pointer, value);
}

namespace {

// Only one Colours dialog runs at a time.
ColoursWork* g_running = nullptr;
ColoursDialogRunner g_dialog_runner = nullptr;

void FreeWork(ColoursWork* work) {
  if (work == nullptr) return;
  ColourEditListFree(work);
  void* block = work;
  _MemDelete(&block, sizeof(ColoursWork));
}

}  // namespace

// While no runner is set, the Colours command returns 1 without opening anything.
void ColoursSetDialogRunner(ColoursDialogRunner runner) { g_dialog_runner = runner; }

ColoursWork* ColoursRunning(void) { return g_running; }

// Appends one node per palette entry to work->edits, which must already be an initialised list.
// The nodes hold copies, so editing them leaves the palette alone. On failure the nodes are freed
// but work stays with the caller.
int32_t ColourEditListBuild(DocWorld* world, ColoursWork* work) {
  const int32_t count = PaletteCount(world);
  for (int32_t i = 0; i < count; ++i) {
    void* block = nullptr;
    if (int32_t err = _MemNew(&block, sizeof(ColourEditNode))) {
      ColourEditListFree(work);
      return err;
    }
    std::memset(block, 0, sizeof(ColourEditNode));
    auto* node = static_cast<ColourEditNode*>(block);
    const PaletteEntry& entry = world->palette->entries[i];
    std::memcpy(node->name, entry.name, kColourNameMax);
    node->name[kColourNameMax] = 0;
    // Points into the node itself, so a node must not be copied or moved in memory.
    node->name_ptr = node->name;
    const int32_t value = ValueOf(entry.attribute);
    node->red = static_cast<uint8_t>(value & 0xFF);
    node->green = static_cast<uint8_t>(value >> 8 & 0xFF);
    node->blue = static_cast<uint8_t>(value >> 16 & 0xFF);
    SListAddBefore(&node->node, &work->edits.tail);
  }
  return 0;
}

void ColourEditListFree(ColoursWork* work) {
  if (work == nullptr) return;
  // Unlinking comes before freeing, as the next SListFirst would otherwise read a freed node. An
  // emptied list is left alone, so FreeWork may follow a failed build.
  while (SListNode* n = SListFirst(&work->edits)) {
    SListRemove(n);
    void* block = n;
    _MemDelete(&block, sizeof(ColourEditNode));
  }
}

// Message 55 brings a prepared record in pointer and the row to select in value;
// KROMsgCommandExecute starts with a new record and row 0. A record handed in with message 55
// belongs to this function and is freed whether or not the dialog runs.
int32_t ColourCommandMsgFunc(void* self, int32_t message, void* pointer, intptr_t value) {
  if (message != KROMsgCommandExecute && message != 55) return 0;
  auto* world = static_cast<DocWorld*>(self);
  auto* given = message == 55 ? static_cast<ColoursWork*>(pointer) : nullptr;
  // A second request while a dialog runs, or no dialog to run: nothing.
  if (g_running != nullptr || g_dialog_runner == nullptr || world == nullptr || world->palette == nullptr) {
    FreeWork(given);
    return 1;
  }
  ColoursWork* work = given;
  int32_t select = 0;
  if (message == 55) {
    if (work == nullptr) return 1;
    select = static_cast<int32_t>(value);
  } else {
    void* block = nullptr;
    if (int32_t err = _MemNew(&block, sizeof(ColoursWork))) return err;
    std::memset(block, 0, sizeof(ColoursWork));
    work = static_cast<ColoursWork*>(block);
    SListNew(&work->edits);
  }
  if (int32_t err = ColourEditListBuild(world, work)) {
    FreeWork(work);
    return err;
  }
  // Set only after the build has succeeded, and cleared before FreeWork so that ColoursRunning
  // does not hand out a freed record. A request made while the dialog is open is turned away by
  // the check above.
  g_running = work;
  const int32_t result = g_dialog_runner(world, work, select);
  g_running = nullptr;
  FreeWork(work);
  return result;
}
