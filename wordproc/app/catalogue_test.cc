/*
 * Both message catalogues are opened the way a run opens them, and texts are then looked up by
 * handle and number. The fixture goes through the shared handles, so each of its tests starts with
 * both open and ends with both at zero. The handle passed to Message decides which table answers,
 * and the expected strings cover numbers with a text as well as gaps. The last test needs no open
 * catalogue, since it reads the tables directly.
 */
#include "wordproc/app/catalogue.h"

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "wordproc/app/catalogue_texts.h"

namespace scrivane {
namespace {

// Opens both catalogues as the program does and closes them afterwards.
class CatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostOpenCatalogue(&CoreCatalogueHandle(), kCoreCatalogueCount, kCoreCatalogueName);
    HostOpenCatalogue(&ProgramCatalogueHandle(), kProgramCatalogueCount, kProgramCatalogueName);
  }
  void TearDown() override {
    // A count of 0 closes a catalogue and sets its handle to 0. One test has already closed the
    // program catalogue itself, so this call can meet a handle that is 0.
    HostOpenCatalogue(&ProgramCatalogueHandle(), 0, kProgramCatalogueName);
    HostOpenCatalogue(&CoreCatalogueHandle(), 0, kCoreCatalogueName);
  }
  uintptr_t core() const { return CoreCatalogueHandle(); }
  uintptr_t program() const { return ProgramCatalogueHandle(); }
};

TEST_F(CatalogueTest, OpeningStoresTheNameAddress) {
  EXPECT_EQ(core(), reinterpret_cast<uintptr_t>(kCoreCatalogueName));
  EXPECT_EQ(program(), reinterpret_cast<uintptr_t>(kProgramCatalogueName));
  // Starting from 99 proves that the call wrote the 0 and did not merely leave it there.
  uintptr_t handle = 99;
  EXPECT_EQ(HostOpenCatalogue(&handle, 0, "x"), 0);
  EXPECT_EQ(handle, 0u);
}

TEST_F(CatalogueTest, CoreTextsByNumber) {
  struct Case {
    uint32_t number;
    const char* text;
  };
  const Case cases[] = {
      {442, " cm"},  // the leading blank belongs to the text
      {123, "%s|%s"},
      {121, "Selected|All Pages|Cancel"},
      {120, "Erase only the selected object(s)? [YES]\n(else erase from all pages [NO] )"},
      {126, "Black"},
      {149, "Brown"},
      {449, "\xB0"},  // the degree sign in Windows-1252
      {472, "."},
      {505, "Error: not enough memory!"},
      {602, "Wrong Password\nAccess Denied"},
      {634, "Drawing"},
      {627, "File"},
      // Numbers without a text.
      {0, ""},
      {119, ""},
      {151, ""},
      {514, ""},
      {635, ""},
      {1000000, ""},
  };
  // The streamed number names the failing row, and the loop goes on to the remaining rows.
  for (const Case& c : cases) EXPECT_STREQ(Message(core(), c.number), c.text) << c.number;
}

TEST_F(CatalogueTest, ProgramTextsByNumber) {
  struct Case {
    uint32_t number;
    const char* text;
  };
  // Two numbers may carry the same text, as 38 and 97 do, so a text does not identify its number.
  const Case cases[] = {
      {6, "Page Break"},
      {38, "Left"},
      {97, "Left"},
      {89, "1 and 1/2"},
      {273, "'%s' is\nspelt correctly."},
      {298, "Couting words in document..."},
      {431, "Daymarker (*.pln)|*.pln|All Files (*.*)|*.*||"},
      {438, "(new note)"},
      {0, ""},
      {1, ""},
      {37, ""},
      {286, ""},
      {439, ""},
      {1000, ""},
  };
  for (const Case& c : cases) EXPECT_STREQ(Message(program(), c.number), c.text) << c.number;
}

TEST_F(CatalogueTest, EveryOtherHandleSelectsTheCoreCatalogue) {
  // Number 38 is "Left" in the program catalogue and empty in the core one, so the pair 442 and 38
  // shows which table answered.
  for (uintptr_t handle : {core(), uintptr_t{1}, uintptr_t{634}, uintptr_t{0}}) {
    EXPECT_STREQ(Message(handle, 442), " cm") << handle;
    EXPECT_STREQ(Message(handle, 38), "") << handle;
  }
}

TEST_F(CatalogueTest, ClosedProgramCatalogueAnswersForHandleZero) {
  // Closing makes the program handle 0, so a request with handle 0 now matches it, whereas the
  // test above got core texts for 0.
  HostOpenCatalogue(&ProgramCatalogueHandle(), 0, kProgramCatalogueName);
  EXPECT_STREQ(Message(0, 38), "Left");
  EXPECT_STREQ(Message(core(), 38), "");
}

TEST_F(CatalogueTest, RepeatedRequestsGiveTheSameText) {
  const char* first = Message(core(), 442);
  const char* second = Message(core(), 442);
  EXPECT_STREQ(first, second);
  const char* text = nullptr;
  EXPECT_EQ(HostMessageText(&text, program(), 268), 0);
  EXPECT_STREQ(text, "Text not found");
}

TEST(CatalogueTables, SortedWithoutRepeats) {
  for (auto table : {std::span(kCoreCatalogueTexts, kCoreCatalogueTextCount),
                     std::span(kProgramCatalogueTexts, kProgramCatalogueTextCount)}) {
    // The strict comparison fails on a repeated number as well as on a wrong order.
    for (size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].number, table[i].number);
  }
  // Given that order, the last entry has the highest number. It may equal the count in the core
  // table but must stay below it in the program table.
  EXPECT_LE(kCoreCatalogueTexts[kCoreCatalogueTextCount - 1].number, kCoreCatalogueCount);
  EXPECT_LT(kProgramCatalogueTexts[kProgramCatalogueTextCount - 1].number, kProgramCatalogueCount);
}

}  // namespace
}  // namespace scrivane
