// Tag lists: arrays of {tag, data} pairs that carry open-ended parameter sets
// (registrations, attribute changes, command and event tables).
//
// On this 64-bit build the data word is pointer-sized (TagData), so that it can
// hold a pointer as well as a number or a four-character code; a TagItem is 16
// bytes. A tag with bit 0x8000 set is a control tag; user tags never have it.
// TagNext obeys the control tags, so lists can be chained (TagContinue),
// skipped (TagSkip) and edited in place (TagIgnore) without copying.
//
// Tag lists belong to the caller; nothing here allocates or fails.
#ifndef CORE_TAG_LIST_H_
#define CORE_TAG_LIST_H_

#include <cstdint>

#include "platform/export.h"

typedef intptr_t TagData;

typedef struct TagItem {
  uint32_t tag;
  TagData data;
} TagItem;

// Control tags.
inline constexpr uint32_t TagControlBit = 0x8000;
inline constexpr uint32_t TagEnd = 0x8000;       // the list ends here
inline constexpr uint32_t TagIgnore = 0x8001;    // this item is skipped
inline constexpr uint32_t TagContinue = 0x8002;  // go on at the list the data points to
inline constexpr uint32_t TagSkip = 0x8003;      // skip this item and the next data items

// Descriptor words of TagPackStruct and TagUnpackStruct. The table starts with
// the tag base; a descriptor of TagPackNewBase means that the next word is a
// new base; a 0 word ends the table.
inline constexpr uint32_t TagPackNewBase = 0xFFFFFFFFu;
inline constexpr uint32_t TagPackTagMask = 0x1FFF;  // bits 0-12: tag - base
inline constexpr int TagPackBitShift = 13;          // bits 13-15: bit number
inline constexpr int TagPackOffsetShift = 16;       // bits 16-26: byte offset of the field
inline constexpr uint32_t TagPackOffsetMask = 0x7FF;
inline constexpr int TagPackKindShift = 27;  // bits 27-28: field kind
inline constexpr uint32_t TagPackByte = 0u << 27;
inline constexpr uint32_t TagPackWord = 1u << 27;     // unsigned 16-bit
inline constexpr uint32_t TagPackLong = 2u << 27;     // 32-bit
inline constexpr uint32_t TagPackBit = 3u << 27;      // one bit of a byte
inline constexpr uint32_t TagPackPacks = 1u << 29;    // used by TagPackStruct
inline constexpr uint32_t TagPackUnpacks = 1u << 30;  // used by TagUnpackStruct
inline constexpr uint32_t TagPackSigned = 1u << 31;   // sign-extend; inverted bit

// The first real item at or after item, following TagContinue and TagSkip and
// passing TagIgnore (and every other control tag); null at TagEnd or for a
// null item.
KRO_EXPORT TagItem* TagNext(TagItem* item);
// The first real item with that tag, or null.
KRO_EXPORT TagItem* TagFind(TagItem* list, uint32_t tag);
// The data of the first item with that tag, else fallback.
KRO_EXPORT TagData _TagGet(TagItem* list, uint32_t tag, TagData fallback);
// For each item whose tag the map holds, ORs the map's mask into bits when the
// item's data is non-zero and clears those bits when it is zero.
KRO_EXPORT uint32_t TagGetBits(TagItem* list, TagItem* map, uint32_t bits);
// 1 when tag is in the 0-terminated array, else 0.
KRO_EXPORT int32_t TagInArray(uint32_t tag, const uint32_t* array);
// Turns into TagIgnore every item whose membership of the array differs from
// keep (keep 1: drops items not in the array; keep 0: drops items in it);
// returns the number of items kept.
KRO_EXPORT int32_t TagFilter(TagItem* list, const uint32_t* array, int32_t keep);
// Renames in place the tag of every item the map holds to the map's data.
KRO_EXPORT void TagMap(TagItem* list, TagItem* map);
// Copies into every item whose tag occurs in values the data of the first such
// item of values; returns how many items were set.
KRO_EXPORT int32_t TagSet(TagItem* list, TagItem* values);
// Stores the data of the list's items into the structure's fields as the
// descriptor table says; returns the number of fields stored.
KRO_EXPORT int32_t TagPackStruct(TagItem* list, void* structure, const uint32_t* table);
// Reads the structure's fields as the table says and writes each into the
// 32-bit variable that the matching item's data points to; returns the number
// of values written.
KRO_EXPORT int32_t TagUnpackStruct(TagItem* list, const void* structure, const uint32_t* table);

#endif  // CORE_TAG_LIST_H_
