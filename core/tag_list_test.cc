/*
 * Checks the tag list functions on small arrays built inside each test, from the walk over control
 * tags to a round trip through a structure. Walk gathers the tags that TagNext reaches, so a test
 * can compare the visible list as a whole after an edit in place. Several lists hold repeated or
 * unmatched tags on purpose, to pin down which item wins and what is left alone.
 */
#include "core/tag_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The tags TagNext visits, in order.
std::vector<uint32_t> Walk(TagItem* list) {
  std::vector<uint32_t> tags;
  for (TagItem* item = TagNext(list); item; item = TagNext(item + 1)) tags.push_back(item->tag);
  return tags;
}

TEST(TagList, WalkObeysControlTags) {
  // The walk arrives here from the other list's TagContinue; the skip of 1 passes 50, so 51 is the
  // first tag seen.
  TagItem tail[] = {{TagSkip, 1}, {50, 0}, {51, 0}, {TagEnd, 0}};
  TagItem list[] = {
      {1, 10},      {TagIgnore, 0}, {2, 20}, {0x8077, 0},  // any other control tag is passed too
      {TagSkip, 2}, {3, 0},         {4, 0},  {5, 50},     {TagContinue, reinterpret_cast<TagData>(tail)},
      {99, 0},
  };
  // TagSkip with data 2 hides 3 and 4, and TagContinue leaves the array before 99, which leaves 1,
  // 2, 5 and then 51 from tail.
  EXPECT_EQ(Walk(list), (std::vector<uint32_t>{1, 2, 5, 51}));
  EXPECT_EQ(TagFind(list, 5)->data, 50);
  EXPECT_EQ(TagFind(list, 3), nullptr);  // skipped
  EXPECT_EQ(TagFind(list, 51), &tail[2]);
  EXPECT_EQ(TagFind(list, 99), nullptr);  // behind the continuation
  EXPECT_EQ(_TagGet(list, 2, -1), 20);
  EXPECT_EQ(_TagGet(list, 4, -1), -1);
  EXPECT_EQ(TagNext(nullptr), nullptr);
}

TEST(TagList, EmptyListFindsNothing) {
  TagItem empty[] = {{TagEnd, 0}};
  EXPECT_EQ(TagNext(empty), nullptr);
  EXPECT_EQ(TagFind(empty, 1), nullptr);
  EXPECT_EQ(_TagGet(empty, 1, 1234), 1234);
  TagItem map[] = {{1, 0xF}, {TagEnd, 0}};
  // The map knows tag 1, but only items in the list change bits, so the starting value comes back.
  EXPECT_EQ(TagGetBits(empty, map, 0x30), 0x30u);
}

TEST(TagList, FirstMatchingItemWinsAndPointersSurvive) {
  static int target = 7;
  // The second item repeats the tag with data 0, so picking it instead would return null.
  TagItem list[] = {{1, reinterpret_cast<TagData>(&target)}, {1, 0}, {TagEnd, 0}};
  EXPECT_EQ(reinterpret_cast<int*>(_TagGet(list, 1, 0)), &target);  // a whole pointer
}

TEST(TagList, FilterKeepsOrDropsMembers) {
  const uint32_t members[] = {2, 4, 0};
  // Holds just the terminator: with keep 1 all four items go, with keep 0 all four stay.
  const uint32_t none[] = {0};
  struct Case {
    const uint32_t* array;
    int keep;
    int kept;
    std::vector<uint32_t> left;
  } cases[] = {
      {members, 1, 2, {2, 4}},
      {members, 0, 2, {1, 3}},
      {none, 1, 0, {}},
      {none, 0, 4, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    // Built anew for each case, because TagFilter overwrites the tags of the items it drops.
    TagItem list[] = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {TagEnd, 0}};
    EXPECT_EQ(TagFilter(list, c.array, c.keep), c.kept);
    EXPECT_EQ(Walk(list), c.left);
  }
  EXPECT_EQ(TagInArray(4, members), 1);
  EXPECT_EQ(TagInArray(3, members), 0);
  EXPECT_EQ(TagInArray(3, nullptr), 0);
}

TEST(TagList, MapRenamesAndSetCopiesData) {
  TagItem list[] = {{5, 100}, {6, 200}, {5, 300}, {TagEnd, 0}};
  TagItem rename[] = {{5, 7}, {TagEnd, 0}};
  TagMap(list, rename);
  EXPECT_EQ(Walk(list), (std::vector<uint32_t>{7, 6, 7}));
  EXPECT_EQ(list[0].data, 100);
  EXPECT_EQ(list[2].data, 300);
  // Matching uses the tags as renamed, so both items now tagged 7 are set. Tag 6 has no value here
  // and 9 has no item, so neither counts.
  TagItem values[] = {{7, 1}, {7, 2}, {9, 3}, {TagEnd, 0}};
  EXPECT_EQ(TagSet(list, values), 2);
  EXPECT_EQ(list[0].data, 1);  // the first of values wins
  EXPECT_EQ(list[1].data, 200);
  EXPECT_EQ(list[2].data, 1);
}

TEST(TagList, GetBitsSetsAndClearsMaskedBits) {
  TagItem map[] = {{1, 0x01}, {2, 0x06}, {TagEnd, 0}};
  TagItem list[] = {{1, 5}, {2, 0}, {3, 1}, {TagEnd, 0}};
  // Starting from 0xF4, tag 1 has non-zero data and sets 0x01, giving 0xF5; tag 2 has data 0 and
  // clears 0x06, giving 0xF1. Tag 3 is not in the map and changes nothing.
  EXPECT_EQ(TagGetBits(list, map, 0xF0 | 0x04), 0xF1u);
}

TEST(TagList, PackAndUnpackStructFields) {
  struct Record {
    uint8_t byte;
    uint8_t flags;
    uint16_t word;
    uint32_t number;
  };
  auto entry = [](uint32_t tag, uint32_t kind, size_t offset, uint32_t extra = 0) {
    return tag | kind | uint32_t(offset) << TagPackOffsetShift | TagPackPacks | TagPackUnpacks | extra;
  };
  // The first three descriptors stand for tags 100 to 102, and after the new base the next three
  // stand for 200 to 202. The last loses its pack flag, so that bit can be read but not stored.
  const uint32_t table[] = {
      100,
      entry(0, TagPackByte, offsetof(Record, byte), TagPackSigned),
      entry(1, TagPackWord, offsetof(Record, word)),
      entry(2, TagPackLong, offsetof(Record, number)),
      TagPackNewBase,
      200,
      entry(0, TagPackBit, offsetof(Record, flags), 3u << TagPackBitShift),
      entry(1, TagPackBit, offsetof(Record, flags), 5u << TagPackBitShift | TagPackSigned),
      entry(2, TagPackBit, offsetof(Record, flags), 6u << TagPackBitShift) & ~TagPackPacks,
      0,
  };
  Record r{};
  // Bit 6 is set beforehand: the input list carries tag 202 with data 0, which would clear it if
  // the descriptor packed.
  r.flags = 0x40;
  TagItem in[] = {{100, 0xFE}, {101, 0x1234}, {102, 0x7FFFFFFF}, {200, 1}, {201, 0}, {202, 0}, {TagEnd, 0}};
  EXPECT_EQ(TagPackStruct(in, &r, table), 5);  // 202 does not pack
  EXPECT_EQ(r.byte, 0xFE);
  EXPECT_EQ(r.word, 0x1234);
  EXPECT_EQ(r.number, 0x7FFFFFFFu);
  EXPECT_EQ(r.flags, 0x08 | 0x20 | 0x40);  // bit 5 set inverted, bit 6 untouched

  int32_t byte = 0, word = 0, number = 0, bit3 = 0, bit5 = 0, bit6 = 0;
  TagItem out[] = {{100, reinterpret_cast<TagData>(&byte)},
                   {101, reinterpret_cast<TagData>(&word)},
                   {102, reinterpret_cast<TagData>(&number)},
                   {200, reinterpret_cast<TagData>(&bit3)},
                   {201, reinterpret_cast<TagData>(&bit5)},
                   {202, reinterpret_cast<TagData>(&bit6)},
                   {TagEnd, 0}};
  // One more than was packed, since the descriptor for 202 still has its unpack flag.
  EXPECT_EQ(TagUnpackStruct(out, &r, table), 6);
  EXPECT_EQ(byte, -2);  // sign-extended
  EXPECT_EQ(word, 0x1234);
  EXPECT_EQ(number, 0x7FFFFFFF);
  EXPECT_EQ(bit3, 1);
  EXPECT_EQ(bit5, 0);  // inverted back
  EXPECT_EQ(bit6, 1);
}

}  // namespace
