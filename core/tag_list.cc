/*
 * Walks, searches and edits tag lists, and moves values between a list and the fields of a plain
 * structure. Control tags are interpreted in TagNext alone; the other list functions reach items
 * through it, so they follow chains and skips in the same way. Edits overwrite tags or data where
 * they stand, and the caller's arrays keep their length. Packing and unpacking share WalkTable,
 * which turns descriptor words into tags, while their callbacks look up the item and convert the
 * field.
 */
#include "core/tag_list.h"

#include <cstring>

namespace {

// Steps on from the current item only after f returns, so f may overwrite that item's tag, even
// with TagIgnore, without disturbing the walk.
template <typename F>
void ForEach(TagItem* list, F&& f) {
  for (TagItem* item = TagNext(list); item; item = TagNext(item + 1)) f(item);
}

// The descriptor table walk shared by packing and unpacking: calls
// f(descriptor, tag) for each entry with the wanted flag.
template <typename F>
int32_t WalkTable(const uint32_t* table, uint32_t wanted, F&& f) {
  if (!table) return 0;
  uint32_t base = *table++;
  int32_t done = 0;
  for (; *table; ++table) {
    uint32_t d = *table;
    // Tested before the flags, because this word has all bits set and would otherwise pass as a
    // descriptor for both directions.
    if (d == TagPackNewBase) {
      // This steps onto the base word and the loop's own ++table steps past it, so a base of 0
      // does not end the table.
      base = *++table;
      continue;
    }
    if (!(d & wanted)) continue;
    // With base 100, a descriptor whose low 13 bits are 2 stands for tag 102; it counts only if f
    // reports a transfer.
    if (f(d, base + (d & TagPackTagMask))) ++done;
  }
  return done;
}

// The kind stays in its shifted position, to be compared directly with TagPackByte and its
// siblings.
uint32_t Kind(uint32_t d) { return d & (3u << TagPackKindShift); }
size_t Offset(uint32_t d) { return (d >> TagPackOffsetShift) & TagPackOffsetMask; }
uint8_t BitMask(uint32_t d) { return static_cast<uint8_t>(1u << ((d >> TagPackBitShift) & 7)); }

}  // namespace

TagItem* TagNext(TagItem* item) {
  while (item) {
    uint32_t tag = item->tag;
    if (!(tag & TagControlBit)) return item;
    switch (tag) {
      case TagEnd:
        return nullptr;
      case TagContinue:
        // A null pointer here ends the walk through the loop condition, just as TagEnd would.
        item = reinterpret_cast<TagItem*>(item->data);
        break;
      case TagSkip:
        // The extra 1 steps over the TagSkip item itself: data 2 moves three items on.
        item += item->data + 1;
        break;
      default:
        ++item;
        break;
    }
  }
  return nullptr;
}

TagItem* TagFind(TagItem* list, uint32_t tag) {
  for (TagItem* item = TagNext(list); item; item = TagNext(item + 1)) {
    if (item->tag == tag) return item;
  }
  return nullptr;
}

TagData _TagGet(TagItem* list, uint32_t tag, TagData fallback) {
  TagItem* item = TagFind(list, tag);
  return item ? item->data : fallback;
}

uint32_t TagGetBits(TagItem* list, TagItem* map, uint32_t bits) {
  ForEach(list, [&](TagItem* item) {
    if (TagItem* m = TagFind(map, item->tag)) {
      uint32_t mask = static_cast<uint32_t>(m->data);
      // Items apply in list order, so for a repeated tag the last one decides.
      if (item->data) {
        bits |= mask;
      } else {
        bits &= ~mask;
      }
    }
  });
  return bits;
}

int32_t TagInArray(uint32_t tag, const uint32_t* array) {
  if (!array) return 0;
  for (; *array; ++array) {
    if (*array == tag) return 1;
  }
  return 0;
}

int32_t TagFilter(TagItem* list, const uint32_t* array, int32_t keep) {
  int32_t kept = 0;
  bool want_member = keep != 0;
  ForEach(list, [&](TagItem* item) {
    // A null array has no members, so keep 0 then keeps every item and any other keep drops them
    // all.
    if ((TagInArray(item->tag, array) != 0) == want_member) {
      ++kept;
    } else {
      item->tag = TagIgnore;
    }
  });
  return kept;
}

void TagMap(TagItem* list, TagItem* map) {
  ForEach(list, [&](TagItem* item) {
    // The lookup uses the old tag and happens once per item: with a map of 5 to 7 and 7 to 9, an
    // item tagged 5 ends as 7.
    if (TagItem* m = TagFind(map, item->tag)) item->tag = static_cast<uint32_t>(m->data);
  });
}

int32_t TagSet(TagItem* list, TagItem* values) {
  int32_t set = 0;
  ForEach(list, [&](TagItem* item) {
    if (TagItem* v = TagFind(values, item->tag)) {
      item->data = v->data;
      ++set;
    }
  });
  return set;
}

int32_t TagPackStruct(TagItem* list, void* structure, const uint32_t* table) {
  auto* base = static_cast<unsigned char*>(structure);
  return WalkTable(table, TagPackPacks, [&](uint32_t d, uint32_t tag) {
    TagItem* item = TagFind(list, tag);
    if (!item) return false;
    unsigned char* field = base + Offset(d);
    switch (Kind(d)) {
      case TagPackByte:
        *field = static_cast<uint8_t>(item->data);
        break;
      case TagPackWord: {
        uint16_t v = static_cast<uint16_t>(item->data);
        // memcpy lets the descriptor name any byte offset, aligned or not.
        std::memcpy(field, &v, sizeof v);
        break;
      }
      case TagPackLong: {
        uint32_t v = static_cast<uint32_t>(item->data);
        std::memcpy(field, &v, sizeof v);
        break;
      }
      default: {  // a bit; the signed flag stores it inverted
        bool on = (item->data != 0) != ((d & TagPackSigned) != 0);
        if (on) {
          *field |= BitMask(d);
        } else {
          *field &= static_cast<uint8_t>(~BitMask(d));
        }
        break;
      }
    }
    return true;
  });
}

int32_t TagUnpackStruct(TagItem* list, const void* structure, const uint32_t* table) {
  auto* base = static_cast<const unsigned char*>(structure);
  return WalkTable(table, TagPackUnpacks, [&](uint32_t d, uint32_t tag) {
    TagItem* item = TagFind(list, tag);
    // An item with null data offers no variable to write to, so the field is passed over and not
    // counted.
    if (!item || !item->data) return false;
    const unsigned char* field = base + Offset(d);
    bool is_signed = (d & TagPackSigned) != 0;
    int32_t value;
    switch (Kind(d)) {
      case TagPackByte:
        value = is_signed ? int32_t{static_cast<int8_t>(*field)} : int32_t{*field};
        break;
      case TagPackWord: {
        uint16_t v;
        std::memcpy(&v, field, sizeof v);
        value = is_signed ? int32_t{static_cast<int16_t>(v)} : int32_t{v};
        break;
      }
      case TagPackLong: {
        // All 32 bits are filled, so the signed flag makes no difference here.
        std::memcpy(&value, field, sizeof value);
        break;
      }
      default: {
        bool on = (*field & BitMask(d)) != 0;
        // Undoes the inversion done when packing: a set bit under the signed flag reads as 0.
        value = (on != is_signed) ? 1 : 0;
        break;
      }
    }
    *reinterpret_cast<int32_t*>(item->data) = value;
    return true;
  });
}
