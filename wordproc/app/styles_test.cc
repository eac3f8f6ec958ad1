#include "wordproc/app/styles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/memory.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/testing/world_fixture.h"
#include "wordproc/objects/colours.h"

namespace scrivane::testing {
namespace {

using StylesTest = WorldTest;

StyleEntry* First(SList* list) { return reinterpret_cast<StyleEntry*>(SListFirst(list)); }

TEST_F(StylesTest, NormalComesFromTheDocumentDefaultsOnceTheWorldExists) {
  EXPECT_TRUE(SListIsEmpty(&record->styles)) << "no world yet: an empty list";
  record->default_tabs[0] = {1, 36000};
  record->default_tabs[1] = {2, 72000};
  record->default_tabs[3] = {1, 99000};  // after the end marker: not taken
  record->default_para_bytes[0] = 3;
  MakeWorld(Setup());
  const int32_t in_use = record->default_font->use_count;  // the stories' text holds uses too
  ASSERT_EQ(StyleListInit(record), 0);
  ASSERT_EQ(SListLength(&record->styles), 1);
  StyleEntry* normal = First(&record->styles);
  EXPECT_EQ(normal->number, 1);
  EXPECT_STREQ(normal->name, "Normal");
  EXPECT_STREQ(normal->face, "Arial") << "the default font's real face";
  EXPECT_EQ(normal->size, 12);
  EXPECT_EQ(normal->scales[0], 100);
  EXPECT_EQ(normal->based_on, 1);
  EXPECT_EQ(normal->following, 1);
  EXPECT_EQ(normal->kind, kStyleAny);
  EXPECT_EQ(normal->para_bytes[0], 3);
  EXPECT_EQ(SListLength(&normal->tabs), 2);
  EXPECT_EQ(ColourListValue(DocColourList(record->world, kColourListPlain), normal->char_bytes[kStyleTextColour]),
            0x000000);
  EXPECT_EQ(ColourListValue(DocColourList(record->world, kColourListNone), normal->char_bytes[kStyleBackColour]),
            kColourNone);
  EXPECT_EQ(record->default_font->use_count, in_use) << "the font opened for it is closed again";
  ASSERT_EQ(StyleListInit(record), 0);
  EXPECT_EQ(SListLength(&record->styles), 1) << "a list with entries is kept";
}

TEST_F(StylesTest, WithoutTheDefaultFontNormalKeepsItsOwnFace) {
  MakeWorld(Setup());
  record->host.default_font = 0;
  ASSERT_EQ(StyleListInit(record), 0);
  EXPECT_STREQ(First(&record->styles)->face, kStyleDefaultFace);
  EXPECT_EQ(First(&record->styles)->size, kStyleDefaultSize);
}

TEST_F(StylesTest, AFailedCopyLeavesTheTargetEmpty) {
  MakeWorld(Setup());
  ASSERT_EQ(StyleListInit(record), 0);
  StyleEntry* second = StyleCopy(First(&record->styles));
  ASSERT_NE(second, nullptr);
  second->number = 2;
  std::strcpy(second->name, "Heading");
  SListAddBefore(second, &record->styles.tail);
  EXPECT_EQ(SListLength(&second->tabs), 0);
  int failures = 0;
  for (long n = 1;; ++n) {
    StyleEntry* stale = StyleCopy(First(&record->styles));  // the target starts non-empty
    ASSERT_NE(stale, nullptr);
    SListAddBefore(stale, &record->working_styles.tail);
    const long live = kro::MemLiveBlocks();
    kro::MemFailAt(n);
    const int32_t ok = StyleListCopy(&record->working_styles, &record->styles);
    kro::MemFailAt(0);
    if (ok) break;
    ++failures;
    EXPECT_TRUE(SListIsEmpty(&record->working_styles)) << n;
    EXPECT_LT(kro::MemLiveBlocks(), live) << n;
  }
  EXPECT_GT(failures, 0);
  ASSERT_EQ(SListLength(&record->working_styles), 2);
  auto* copy = reinterpret_cast<StyleEntry*>(record->working_styles.tailpred);
  EXPECT_STREQ(copy->name, "Heading");
  EXPECT_NE(copy, second);
}

TEST_F(StylesTest, CopiesOwnTheirTabStops) {
  MakeWorld(Setup());
  record->default_tabs[0] = {1, 36000};
  ASSERT_EQ(StyleListInit(record), 0);
  StyleEntry* copy = StyleCopy(First(&record->styles));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(SListLength(&copy->tabs), 1);
  EXPECT_NE(SListFirst(&copy->tabs), SListFirst(&First(&record->styles)->tabs));
  StyleFree(copy);
}

TEST_F(StylesTest, AStyleFaceFitsAFontDescription) {
  StyleEntry entry{};
  std::memset(entry.face, 'x', sizeof entry.face);  // 60 bytes, no NUL
  entry.size = 11;
  entry.scales[0] = 100;
  GFontSpec spec;
  StyleFontSpec(&entry, &spec);
  EXPECT_EQ(std::string(spec.face), std::string(31, 'x'));
  EXPECT_EQ(spec.size, 11000);
  EXPECT_EQ(spec.scale, 100 << 16);
}

}  // namespace
}  // namespace scrivane::testing
