/*
 * Checks the document font list against a fixture document whose only entry at the start is its
 * default font, Arial at size 12000 with number 1 and one use. The tests cover sharing and
 * numbering, release and purge, the dropping of cached metrics, a full list and a failed
 * allocation. They work on the record's real list and counters, so the expected counts follow from
 * the calls made earlier in the same test.
 */
#include "wordproc/app/doc_fonts.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/memory.h"
#include "wordproc/app/testing/world_fixture.h"

namespace scrivane::testing {
namespace {

GFontSpec Spec(const char* face, int32_t size, int32_t angle = 0) {
  GFontSpec s{};
  std::strncpy(s.face, face, sizeof s.face - 1);
  s.size = size;
  s.angle = angle;
  // The scale takes part in matching, so it has to equal the default font's for the Arial cases to
  // find that entry.
  s.scale = 100 << 16;
  return s;
}

using DocFontsTest = WorldTest;

TEST_F(DocFontsTest, EntriesAreSharedAndNumbered) {
  GHostRecord* host = &record->host;
  GFont* arial = record->default_font;
  ASSERT_EQ(arial->number, 1);
  struct Case {
    const char* what;
    GFontSpec spec;
    int32_t wanted;
    bool create;     // DocFontCreate, else DocFontAdd
    int32_t number;  // expected number; -1 for no entry
    GFont* same_as;  // expected to be this entry
  } cases[] = {
      {"a face differing only in case shares the entry", Spec("ARIAL", 12000), 0, false, 1, arial},
      {"another size is another entry", Spec("Arial", 10000), 0, false, 2, nullptr},
      {"a taken wanted number gives the next higher one", Spec("Courier New", 9000), 2, true, 3, nullptr},
      {"a free wanted number is kept", Spec("Courier New", 8000), 200, true, 200, nullptr},
      {"number 255 is taken when free", Spec("Symbol", 8000), 255, true, 255, nullptr},
      {"at a taken 255 creation fails, though lower numbers are free", Spec("Symbol", 9000), 255, true, -1,
       nullptr},
      {"an angle makes an unnumbered entry", Spec("Arial", 12000, 90 << 16), 0, true, 0, nullptr},
      {"an angled font asking for a taken 255 fails as well", Spec("Arial", 14000, 90 << 16), 255, true, -1,
       nullptr},
  };
  // The cases run in order on one list and build on each other: the second takes number 2, so the
  // third, which wants 2, gets 3, and the sixth fails because the fifth took 255.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int16_t numbered = record->numbered_fonts;
    GFont* f = c.create ? DocFontCreate(&c.spec, c.wanted, record) : DocFontAdd(&c.spec, c.wanted, host);
    if (c.number < 0) {
      EXPECT_EQ(f, nullptr);
      continue;
    }
    ASSERT_NE(f, nullptr);
    if (c.same_as) {
      EXPECT_EQ(f, c.same_as);
    }
    EXPECT_EQ(f->number, c.number);
    EXPECT_EQ(DocFontNumber(f, host), c.number);
    // Only a new numbered entry raises the count; a shared one or an angled one with number 0
    // leaves it alone.
    EXPECT_EQ(record->numbered_fonts, numbered + (c.number > 0 && f != c.same_as ? 1 : 0));
    if (c.number > 0) {
      EXPECT_EQ(DocFontFind(c.number, host), f);
    }
  }
  // One use from the fixture and one from the first case, which shared the entry.
  EXPECT_EQ(arial->use_count, 2);
  EXPECT_EQ(DocFontFind(0, host), nullptr) << "0 names no entry";
  GFont stranger{};
  EXPECT_EQ(DocFontNumber(&stranger, host), 0);
}

TEST_F(DocFontsTest, ReleasingFreesOnlyDeletableEntries) {
  GHostRecord* host = &record->host;
  GFont* arial = record->default_font;
  DocFontRelease(arial, host);
  EXPECT_EQ(arial->use_count, 0);
  EXPECT_EQ(DocFontFind(1, host), arial) << "the default font is permanent";
  GFontSpec times = Spec("Times New Roman", 12000);
  GFont* t = DocFontAdd(&times, 0, host);
  ASSERT_NE(t, nullptr);
  // With two uses the first release must leave the entry in place and the second must free it.
  DocFontAddRef(t);
  DocFontRelease(t, host);
  EXPECT_EQ(DocFontFind(t->number, host), t);
  DocFontRelease(t, host);
  EXPECT_EQ(SListLength(&record->fonts), 1);
  EXPECT_EQ(record->numbered_fonts, 1);
  // Purge takes unused deletable entries and leaves the permanent one.
  GFont* u = DocFontAdd(&times, 0, host);
  // The count is cleared by hand because DocFontRelease would free the entry at once and leave
  // nothing for the purge to find.
  u->use_count = 0;
  DocFontsPurge(record);
  EXPECT_EQ(SListLength(&record->fonts), 1);
  EXPECT_EQ(reinterpret_cast<GFont*>(SListFirst(&record->fonts)), arial);
}

TEST_F(DocFontsTest, RefreshDropsOnlyTheCachedDrawingData) {
  GFontMetrics m;
  GFontGetMetrics(record->default_font, &m);
  ASSERT_EQ(record->default_font->metrics_cached, 1);
  EXPECT_GT(m.line_height, 0);
  int32_t size = 0, line = 0, ascent = 0;
  DocFontGetMetrics(nullptr, record->default_font, &size, &line, &ascent);
  EXPECT_EQ(size, 12000);
  EXPECT_EQ(line, m.line_height);
  EXPECT_EQ(ascent, m.ascent);
  DocFontsRefresh(record);
  EXPECT_EQ(record->default_font->metrics_cached, 0);
  EXPECT_EQ(record->default_font->number, 1);
  EXPECT_EQ(SListLength(&record->fonts), 1);
}

TEST_F(DocFontsTest, AFullListRefusesNewEntries) {
  // Only the counter is raised to the limit; the list still holds one entry. The counter and the
  // extra use of the default font are put back at the end.
  record->numbered_fonts = kFontNumberedLimit;
  GFontSpec s = Spec("Garamond", 11000);
  EXPECT_EQ(DocFontAdd(&s, 0, &record->host), nullptr);
  GFontSpec arial = Spec("arial", 12000);
  EXPECT_EQ(DocFontAdd(&arial, 0, &record->host), record->default_font)
      << "an existing entry is still shared";
  --record->default_font->use_count;
  record->numbered_fonts = 1;
}

TEST_F(DocFontsTest, AFailedCreationLeavesNothing) {
  const long live = kro::MemLiveBlocks();
  GFontSpec s = Spec("Garamond", 11000);
  // The allocation made to fail is the one for the font record, so neither the list nor the
  // counter may have changed.
  kro::MemFailAt(1);
  EXPECT_EQ(DocFontCreate(&s, 0, record), nullptr);
  kro::MemFailAt(0);
  EXPECT_EQ(kro::MemLiveBlocks(), live);
  EXPECT_EQ(record->numbered_fonts, 1);
  EXPECT_EQ(SListLength(&record->fonts), 1);
}

}  // namespace
}  // namespace scrivane::testing
