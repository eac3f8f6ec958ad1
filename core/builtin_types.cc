/*
 * Implements four attribute types as message functions working directly on the bytes of
 * Attribute.value, and builds the tag lists that register and unregister them. Strings and links
 * share the text helpers, which allocate, free, save and load one owned text. Saving takes two
 * passes through the same code, one counting bytes and one writing them, so both must arrive at
 * the same length. Borders only point at registered style definitions and own nothing.
 */
#include "core/builtin_types.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "core/byte_order.h"
#include "core/counted_string.h"
#include "core/gattr.h"
#include "core/memory.h"
#include "core/object_io.h"
#include "core/objects.h"
#include "core/registry.h"

namespace {

constexpr char kDescription[] = "Built-in attribute type of the object core";
// A saved text length above this, read big-endian, was written little-endian.
constexpr uint32_t kMaxBigEndianTextLength = 2000;
// Longest text the file form holds.
constexpr size_t kMaxSavedText = 0xFFFF;

Attribute* Self(void* self) { return static_cast<Attribute*>(self); }

// Returns a reference into the value bytes, so assigning to the result changes the attribute
// itself.
BorderDef*& BorderValue(Attribute* a) { return *reinterpret_cast<BorderDef**>(a->value); }
char*& TextValue(Attribute* a) { return *reinterpret_cast<char**>(a->value); }
KROFileLink& LinkValue(Attribute* a) { return *reinterpret_cast<KROFileLink*>(a->value); }

// A size-prefixed copy of text (null stays null).
int32_t CopyText(char** out, const char* text) {
  *out = nullptr;
  if (!text) return 0;
  size_t n = std::strlen(text);
  void* block = nullptr;
  // The extra byte takes the terminator. On failure the output is already null, so a caller may
  // pass its own slot directly.
  if (int32_t err = _MemAlloc(&block, static_cast<uint32_t>(n + 1))) return err;
  std::memcpy(block, text, n + 1);
  *out = static_cast<char*>(block);
  return 0;
}

// Leaves the pointer null, so freeing the same slot again does nothing.
void FreeText(char** text) {
  void* block = *text;
  if (block) _MemFree(&block);
  *text = nullptr;
}

uint16_t SavedLength(const char* text) {
  // Null counts as length 0, and longer text is cut to what 16 bits can state. Both save passes
  // rely on this one result.
  return static_cast<uint16_t>(text ? std::min(std::strlen(text), kMaxSavedText) : 0);
}

int32_t SaveText(const char* text, KROSaver* saver, intptr_t pass) {
  uint16_t n = SavedLength(text);
  if (pass == kro::kSaveSizePass) {
    // Two length bytes plus the text without its NUL: "Hello" counts 7.
    kro::SaveCount(saver, 2 + n);
    return 0;
  }
  if (pass != kro::kSaveDataPass) return 0;
  const uint8_t length[2] = {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
  if (int32_t err = kro::SaveBytes(saver, length, 2)) return err;
  return kro::SaveBytes(saver, text, n);
}

// Reads a saved text into *text (replacing what it held).
int32_t LoadText(char** text, KROLoader* loader) {
  uint8_t length[2];
  if (int32_t err = kro::LoadBytes(loader, length, 2)) return err;
  uint32_t n = (uint32_t(length[0]) << 8) | length[1];
  // Bytes 0A 00 read as 2560, over the limit, so they are taken the other way round as 10; 00 0A
  // is 10 at once.
  if (n > kMaxBigEndianTextLength) n = (uint32_t(length[1]) << 8) | length[0];
  // The old text goes only once a length has been read. A failure before this keeps it; a failure
  // after it leaves null.
  FreeText(text);
  if (n == 0) return 0;
  void* block = nullptr;
  if (int32_t err = _MemAlloc(&block, n + 1)) return err;
  // The block reaches *text only when completely read, so a short chunk never leaves a partial
  // text behind.
  if (int32_t err = kro::LoadBytes(loader, block, static_cast<int32_t>(n))) {
    _MemFree(&block);
    return err;
  }
  static_cast<char*>(block)[n] = '\0';
  *text = static_cast<char*>(block);
  return 0;
}

int32_t StyleIndex(const BorderDef* style) {
  for (int32_t i = 0; i < 6; ++i) {
    if (style && style->id == kBorderStyles[i]) return i;
  }
  // No style and a style outside the table both give 0, the same answer as the first style.
  return 0;
}

int32_t LinkMsgFunc(void* self, int32_t message, void* pointer, intptr_t value) {
  Attribute* a = Self(self);
  KROFileLink& link = LinkValue(a);
  switch (message) {
    case KROMsgNew:
      // The bytes hold no earlier value yet, so they are overwritten and not freed. The picture
      // stays null in a copy too: each attribute deletes its own picture, and a shared one would
      // be deleted twice.
      link = KROFileLink{nullptr, 0, nullptr};
      if (pointer) {
        const KROFileLink& source = LinkValue(static_cast<Attribute*>(pointer));
        link.kind = source.kind;
        return CopyText(&link.path, source.path);
      }
      return 0;
    case KROMsgFree:
      if (link.picture) GBitmapDelete(&link.picture);
      FreeText(&link.path);
      return 0;
    case KROMsgSave:
      // Only the path is written; kind and picture are not part of the saved form.
      return SaveText(link.path, static_cast<KROSaver*>(pointer), value);
    case KROMsgLoad:
      return value == kro::kLoadData ? LoadText(&link.path, static_cast<KROLoader*>(pointer)) : 0;
    default:
      return 0;
  }
}

int32_t PreviewMsgFunc(void* self, int32_t message, void* pointer, intptr_t value) {
  // A new value with value 0 gets the starting mode here; other new values and all other messages
  // take the general path.
  if (message == KROMsgNew && value == 0) {
    Self(self)->value[0] = kPreviewNew;
    return 0;
  }
  return AttributeMsgFunc(self, message, pointer, value);
}

// Registration lists, filled at each call (used while the library loads,
// before dynamic initialisation).
TagItem* BorderTypeList() {
  static TagItem list[8];
  const TagItem items[] = {
      {KRORegVersion, kDefDefaultVersion},
      {KRORegDescription, reinterpret_cast<TagData>(kDescription)},
      {KRORegAttribute, kAttrBorder},
      {KRORegName, reinterpret_cast<TagData>("Border")},
      {KRORegDataSize, sizeof(BorderDef*)},
      {KRORegMsgFunc, reinterpret_cast<TagData>(&BorderMsgFuncBuiltin)},
      {TagEnd, 0},
  };
  // The static array outlives the call, so its pointer can be returned, but each call rewrites it.
  // The array must have room for every item: 7 of its 8 places are used.
  std::copy(std::begin(items), std::end(items), list);
  return list;
}

TagItem* OtherTypesList() {
  static TagItem list[20];
  // Version and description stand once, ahead of the three types. The name, size and function
  // after each KRORegAttribute belong to that type.
  const TagItem items[] = {
      {KRORegVersion, kDefDefaultVersion},
      {KRORegDescription, reinterpret_cast<TagData>(kDescription)},
      {KRORegAttribute, kAttrString},
      {KRORegName, reinterpret_cast<TagData>("Text string")},
      {KRORegDataSize, sizeof(char*)},
      {KRORegMsgFunc, reinterpret_cast<TagData>(&StringMsgFunc)},
      {KRORegAttribute, kAttrLink},
      {KRORegName, reinterpret_cast<TagData>("File link")},
      {KRORegDataSize, sizeof(KROFileLink)},
      {KRORegMsgFunc, reinterpret_cast<TagData>(&LinkMsgFunc)},
      {KRORegAttribute, kAttrPreview},
      {KRORegName, reinterpret_cast<TagData>("Preview")},
      {KRORegDataSize, 1},
      {KRORegMsgFunc, reinterpret_cast<TagData>(&PreviewMsgFunc)},
      {TagEnd, 0},
  };
  // Uses 15 of the 20 places; a further type needs four more, so the array must grow with it.
  std::copy(std::begin(items), std::end(items), list);
  return list;
}

// Unregistration order: 'LINK', 'STRG', 'PRVW'.
TagItem* OtherTypesUnregisterList() {
  static TagItem list[4];
  const TagItem items[] = {{KRORegAttribute, kAttrLink},
                           {KRORegAttribute, kAttrString},
                           {KRORegAttribute, kAttrPreview},
                           {TagEnd, 0}};
  std::copy(std::begin(items), std::end(items), list);
  return list;
}

}  // namespace

int32_t BorderMsgFuncBuiltin(void* self, int32_t message, void* pointer, intptr_t value) {
  Attribute* a = Self(self);
  switch (message) {
    case KROMsgAttribValue:
      if (value == 0) {
        int32_t index = *static_cast<int32_t*>(pointer);
        // An index outside 0 to 5 is ignored: the style stays and the result is still 0.
        if (index < 0 || index >= 6) return 0;
        BorderDef* style = BorderFindDef(kBorderStyles[index]);
        // Passes the address of the pointer, because the value being changed is the pointer
        // itself.
        return AttributeChange(a, &style, nullptr);
      }
      if (value == 3) *static_cast<int32_t*>(pointer) = StyleIndex(BorderValue(a));
      return 0;
    case KROMsgInitSlot:
      BorderValue(a) = BorderFindDef(kBorderStyles[0]);
      return 0;
    case KROMsgSave: {
      auto* saver = static_cast<KROSaver*>(pointer);
      // The size pass only counts; the next line then ends it before anything is written.
      if (value == kro::kSaveSizePass) kro::SaveCount(saver, 4);
      if (value != kro::kSaveDataPass) return 0;
      uint32_t code = BorderValue(a) ? BorderValue(a)->id : 0;
      // Shifting puts the highest byte first whatever the machine's byte order, so 'SHDW' is
      // stored as the letters S, H, D, W.
      const uint8_t bytes[4] = {static_cast<uint8_t>(code >> 24), static_cast<uint8_t>(code >> 16),
                                static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
      return kro::SaveBytes(saver, bytes, 4);
    }
    case KROMsgLoad: {
      if (value != kro::kLoadData) return 0;
      uint8_t bytes[4];
      if (int32_t err = kro::LoadBytes(static_cast<KROLoader*>(pointer), bytes, 4)) return err;
      uint32_t code =
          (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
      // Code 0 skips the lookup, and an unregistered style loads as no border without an error.
      // The old pointer is simply replaced, as the attribute does not own it.
      BorderValue(a) = code ? BorderFindDef(code) : nullptr;
      return 0;
    }
    default:
      return AttributeMsgFunc(self, message, pointer, value);
  }
}

int32_t StringMsgFunc(void* self, int32_t message, void* pointer, intptr_t value) {
  Attribute* a = Self(self);
  char*& text = TextValue(a);
  switch (message) {
    case KROMsgNew:
      // Cleared before any copy, since the bytes do not yet hold a pointer that could be freed.
      text = nullptr;
      // The pointer counts as a source attribute only when value is 2.
      if (value == 2 && pointer) return CopyText(&text, TextValue(static_cast<Attribute*>(pointer)));
      return 0;
    case KROMsgFree:
      FreeText(&text);
      return 0;
    case KROMsgInitSlot:
      // Frees whatever is there, so KROMsgNew must have set the slot first.
      FreeText(&text);
      return 0;
    case KROMsgSave:
      return SaveText(text, static_cast<KROSaver*>(pointer), value);
    case KROMsgLoad:
      return value == kro::kLoadData ? LoadText(&text, static_cast<KROLoader*>(pointer)) : 0;
    case KROMsgGetText: {
      auto* out = static_cast<char*>(pointer);
      const char* source = text ? text : "";
      // A positive value is the buffer size including the NUL: 4 turns "Hello" into "Hel". No text
      // gives an empty string.
      if (value > 0) {
        strnzcpy(out, source, static_cast<int32_t>(value));
      } else {
        std::strcpy(out, source);
      }
      return 0;
    }
    case KROMsgSetText: {
      char* copy = nullptr;
      // Copying before freeing keeps the old text if memory runs out, and lets the caller pass the
      // attribute's current text.
      if (int32_t err = CopyText(&copy, static_cast<const char*>(pointer))) return err;
      FreeText(&text);
      text = copy;
      return 0;
    }
    default:
      return 0;
  }
}

namespace kro {

int32_t RegisterBorderType() { return RegisterList(BorderTypeList()); }
int32_t RegisterBuiltinTypes() { return RegisterList(OtherTypesList()); }
void UnregisterBuiltinTypes() { UnregisterList(OtherTypesUnregisterList(), false); }
// The registration list serves here as well, since a single type needs no separate order.
void UnregisterBorderType() { UnregisterList(BorderTypeList(), false); }

}  // namespace kro
