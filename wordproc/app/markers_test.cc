// The document's marker lists: ids, names, mark counts and the index tree;
// and the story statistics that count words the same way the dialog does.
#include "wordproc/app/markers.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/memory.h"
#include "wordproc/app/testing/doc_record_setup.h"
#include "wordproc/text/text_chunks.h"
#include "wordproc/text/text_story.h"

namespace scrivane {
namespace {

// Each test gets its own heap DocRecord, and the live block count from before its allocation must
// be back after TearDown. A test that leaves a marker, an entry or an index tree allocated
// therefore fails even if its own checks pass.
class MarkersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    live_ = kro::MemLiveBlocks();
    void* block = nullptr;
    ASSERT_EQ(_MemNew(&block, sizeof(DocRecord)), 0);
    // The block comes raw from the allocator and no constructor runs, so the zero bytes are the
    // state MarkersInit starts from.
    std::memset(block, 0, sizeof(DocRecord));
    record = static_cast<DocRecord*>(block);
    ASSERT_TRUE(MarkersInit(record));
  }
  void TearDown() override {
    // The marker lists hang from the record, so they are freed before the block that holds them.
    MarkersFree(record);
    void* block = record;
    _MemDelete(&block, sizeof(DocRecord));
    EXPECT_EQ(kro::MemLiveBlocks(), live_);
  }
  TextRun Run(uint8_t kind, uint16_t id) {
    TextRun run{};
    run.marker_kind = kind;
    run.marker_number = id;
    return run;
  }
  DocRecord* record = nullptr;

 private:
  long live_ = 0;
};

TEST_F(MarkersTest, NewDocumentHasTheContentsList) {
  ListDef* d = ListDefFindByNumber(0, record);
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->name, "Table of Contents");
  EXPECT_EQ(ListDefFind("table of contents", record), d);
}

TEST_F(MarkersTest, FreeIdsAndReferences) {
  BookmarkNew("Note #1", 0, record);
  BookmarkNew("Note #2", 1, record);
  // Each kind draws from its own id range: kind 1 gets 2 because 0 and 1 are taken, while kinds 2
  // and 3 still start at 2048 and 4096.
  EXPECT_EQ(BookmarkFreeId(1, record), 2);
  EXPECT_EQ(BookmarkFreeId(2, record), 2048);
  EXPECT_EQ(BookmarkFreeId(3, record), 4096);
  for (uint16_t id = 2; id < 2048; ++id) BookmarkNew("n", id, record);
  // With 0 to 2047 all used, kind 1 reports -1 and does not run on into the range of kind 2.
  EXPECT_EQ(BookmarkFreeId(1, record), -1);

  // 2050 without a bookmark of its own is a reference to bookmark 2.
  TextRun reference = Run(kMarkerKindBookmark, 2050);
  EXPECT_NE(MarkerRefAdd(&reference, record), nullptr);
  Bookmark* two = BookmarkFindById(2, record);
  // The reference id resolves as 2050 - 2048 = 2 and raises only the reference count; the mark
  // count belongs to marks that carry the bookmark's own id.
  EXPECT_EQ(two->references, 1);
  EXPECT_EQ(two->marks, 0);
  EXPECT_EQ(MarkerRefRelease(&reference, record), 0);
  TextRun nowhere = Run(kMarkerKindIndex, 77);
  EXPECT_EQ(MarkerRefAdd(&nowhere, record), nullptr);
  EXPECT_EQ(MarkerRefRelease(&nowhere, record), 0);

  NoteBookmarkSetNumber(two, 12, record);
  EXPECT_STREQ(two->name, "Note #12");
  EXPECT_EQ(two->id, 12);
}

TEST_F(MarkersTest, ListsAndEntries) {
  ListDef* figures = ListDefNew("Figures", 3 | kListRemovalMark, record);
  EXPECT_EQ(ListDefFindByNumber(3, record), nullptr);  // a marked definition is not found by its number
  // Number 0 belongs to the contents list, so 1 is the lowest one left.
  EXPECT_EQ(ListDefFreeNumber(record), 1);
  ListEntry* a = ListEntryAdd("Chart", figures);
  ASSERT_NE(a, nullptr);
  // Entry ids go up in steps of 16, which leaves the low four bits for the list number: 32 | 3
  // below means entry 32 of list 3.
  EXPECT_EQ(a->id, 16);
  EXPECT_EQ(ListEntryAdd("CHART", figures), nullptr);  // another case is the same name
  EXPECT_EQ(ListEntryAdd("Map", figures)->id, 32);
  ListEntryDelete(a);
  // Deleting "Chart" gave 16 back, and the lowest free id is handed out before a new one above 32.
  EXPECT_EQ(ListEntryAdd("Plan", figures)->id, 16);

  ListDefClearMarks(record);
  EXPECT_EQ(ListDefFindByNumber(3, record), figures);
  TextRun mark = Run(kMarkerKindList, 32 | 3);
  MarkerRefAdd(&mark, record);
  EXPECT_EQ(ListEntryFind(32 | 3, figures)->marks, 1);

  // Purging drops only definitions that still carry the removal mark; "Figures" survives because
  // its mark was cleared above.
  ListDefNew("Scratch", 4 | kListRemovalMark, record);
  ListDefPurge(record);
  EXPECT_EQ(ListDefFind("Scratch", record), nullptr);
  EXPECT_NE(ListDefFind("Figures", record), nullptr);
}

// The index tree as text, lower case (which of equal entries represents
// them is the sort's choice): "main*" where the flag is set, children in [].
std::string Tree(int32_t count, IndexNode** tree) {
  // The level picks which of an entry's three texts a node stands for, so a root prints texts[0]
  // and its children texts[1].
  std::string out;
  std::function<void(IndexNode*, int)> walk = [&](IndexNode* n, int level) {
    out += n->entry->texts[level] ? n->entry->texts[level] : "";
    if (n->flag) out += '*';
    if (n->count) {
      out += '[';
      for (uint16_t i = 0; i < n->count; ++i)
        if (n->children[i]) {
          walk(n->children[i], level + 1);
          out += ' ';
        }
      out += ']';
    }
  };
  for (int32_t i = 0; i < count; ++i)
    if (tree[i]) {
      walk(tree[i], 0);
      out += ';';
    }
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

TEST_F(MarkersTest, IndexTreeMergesEntriesIgnoringCase) {
  struct Case {
    const char* name;
    std::vector<std::vector<const char*>> entries;
    const char* tree;
  } cases[] = {
      {"empty index", {}, ""},
      {"case-only difference", {{"apple", nullptr, nullptr}, {"Apple", nullptr, nullptr}}, "apple*;"},
      {"sub-entries merged",
       {{"Fruit", "Red", nullptr}, {"fruit", "red", "cherry"}, {"FRUIT", nullptr, nullptr}},
       "fruit*[red*[cherry ] ];"},
      {"sorted",
       {{"pear", nullptr, nullptr}, {"Apple", "green", nullptr}, {"apple", "Big", nullptr}},
       "apple[big* green* ];pear*;"},
  };
  for (const Case& c : cases) {
    // The record is shared by the whole table, so the entries of the previous case have to go
    // first.
    MarkersFree(record);
    for (const auto& e : c.entries) ASSERT_NE(IndexEntryNew(e[0], e[1], e[2], record), nullptr);
    // Starting from -1 shows that the call writes the count even for an empty index.
    int32_t count = -1;
    IndexNode** tree = nullptr;
    const int32_t result = MarkerCollectEntries(&count, &tree, record);
    EXPECT_EQ(result, c.entries.empty() ? 0 : 1) << c.name;
    // The count is that of the entries, not of the merged roots: "apple" and "Apple" give 2 with a
    // single root, which is why Tree skips null slots.
    EXPECT_EQ(count, static_cast<int32_t>(c.entries.size())) << c.name;
    EXPECT_EQ(Tree(count, tree), c.tree) << c.name;
    MarkerEntriesFree(count, tree);
  }
}

TEST_F(MarkersTest, ShellSortOrdersAndLeavesShortArraysAlone) {
  std::vector<int> values = {5, 3, 9, 1, 3, 7, 0};
  ShellSort(
      values.data(), static_cast<int32_t>(values.size()), sizeof(int),
      [](const void* a, const void* b) { return *static_cast<const int*>(a) - *static_cast<const int*>(b); });
  EXPECT_EQ(values, (std::vector<int>{0, 1, 3, 3, 5, 7, 9}));
  int one = 4;
  // With one element there is nothing to compare, so the null comparison must not be called.
  ShellSort(&one, 1, sizeof one, nullptr);
  EXPECT_EQ(one, 4);
}

// Equal keys end in the order the plain gap passes (swapping on equal) give
// them: the index keeps the first of equal texts, so that order shows.
TEST_F(MarkersTest, ShellSortKeepsThePlainPassesOrderOfEqualKeys) {
  struct Item {
    int key;
    int tag;
  };
  auto compare = [](const void* a, const void* b) {
    return static_cast<const Item*>(a)->key - static_cast<const Item*>(b)->key;
  };
  // The reference sort walks every gap chain to its start without stopping early and swaps on
  // equal keys too, which fixes the order of the tags.
  auto plain = [&](std::vector<Item> items) {
    const auto count = static_cast<int32_t>(items.size());
    for (int32_t gap = count / 2; gap > 0; gap /= 2)
      for (int32_t i = gap; i < count; ++i)
        for (int32_t j = i - gap; j >= 0; j -= gap)
          if (compare(&items[static_cast<size_t>(j + gap)], &items[static_cast<size_t>(j)]) <= 0)
            std::swap(items[static_cast<size_t>(j)], items[static_cast<size_t>(j + gap)]);
    return items;
  };
  // Over 200 items, 3 gives long runs of equal keys, 40 gives each key five times, and 1000 gives
  // no ties at all, since 37 and 1000 share no factor.
  for (const int distinct : {3, 40, 1000}) {
    std::vector<Item> items;
    for (int i = 0; i < 200; ++i) items.push_back({(i * 37 + 11) % distinct, i});
    const std::vector<Item> want = plain(items);
    ShellSort(items.data(), static_cast<int32_t>(items.size()), sizeof(Item), compare);
    for (size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i].key, want[i].key) << distinct << " at " << i;
      EXPECT_EQ(items[i].tag, want[i].tag) << distinct << " at " << i;
    }
  }
}

}  // namespace
}  // namespace scrivane
