#include "wordproc/dialogs/page_setup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win/prompts.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/native_doc.h"
#include "wordproc/dialogs/testing/page_setup_fixture.h"
#include "wordproc/text/frame_slots.h"
#include "wordproc/text/testing/story_layout.h"

namespace scrivane::testing {
namespace {

namespace script = kro::win::prompt_script;

// What Apply makes of typed paper and margins.
TEST_F(PageSetupTest, PaperAndMarginsAreRepairedNeverRefused) {
  struct Case {
    const char* what;
    int32_t width, left, right, top, bottom;
    int32_t header;  // from the paper edge, before the setup
    int32_t want_width, want_top;
  };
  const Case cases[] = {
      {"paper holds the margins and a third of an inch", 100000, 72000, 72000, 72000, 72000, 36000, 168000,
       72000},
      {"paper is at most 25 inches", 2000000, 72000, 72000, 72000, 72000, 36000, 1800000, 72000},
      {"a top margin under the header margin", 595440, 72000, 72000, 10000, 72000, 20000, 595440, 56000},
  };
  for (const Case& c : cases) {
    record->header_distance = c.header;
    ASSERT_EQ(Apply([&](PageSetupData& b) {
                b.paper_index = kPaperCustom;
                b.width = c.width;
                b.left = c.left, b.right = c.right, b.top = c.top, b.bottom = c.bottom;
              }),
              0)
        << c.what;
    EXPECT_EQ(record->page_width, c.want_width) << c.what;
    EXPECT_EQ(record->margin_top, c.want_top) << c.what;
    EXPECT_EQ(world->setup.width, c.want_width) << c.what << ": the pages follow";
  }
}

// Margins of 20 inches each on 25-inch paper still leave a third of an
// inch of text; paper narrower than an inch whose margins need repair keeps
// every margin at 0 or more.
TEST_F(PageSetupTest, ExtremeMarginsKeepATextAreaAndNoNegativeMargin) {
  ASSERT_EQ(Apply([](PageSetupData& b) {
              b.paper_index = kPaperCustom;
              b.width = 1800000;
              b.left = b.right = 1440000;
            }),
            0);
  EXPECT_EQ(record->page_width, kMaxPaper);
  EXPECT_GE(record->page_width - record->margin_left - record->margin_right, kMinTextArea);
  EXPECT_GE(record->margin_left, 0);

  record->header_distance = 36000;
  ASSERT_EQ(Apply([](PageSetupData& b) {
              b.paper_index = kPaperCustom;
              b.width = 50000;
              b.height = 30000;
              b.left = b.right = b.top = b.bottom = 0;
            }),
            0);
  for (int32_t m : {record->margin_top, record->margin_bottom, record->margin_left, record->margin_right,
                    record->header_distance, record->footer_distance})
    EXPECT_GE(m, 0);
}

// Landscape turns the printer offsets with the paper, and the header and
// footer keep their distance from the paper edge; the named size is
// swapped.
TEST_F(PageSetupTest, LandscapeTurnsTheOffsetsAndKeepsTheHeaderDistance) {
  const int32_t o[4] = {1000, 2000, 3000, 4000};
  std::memcpy(record->extra_offsets, o, sizeof o);
  record->header_distance = 30000;
  record->footer_distance = 20000;
  const int32_t header_from_edge = record->header_distance + o[0];
  const int32_t footer_from_edge = record->footer_distance + o[1];
  ASSERT_EQ(Apply([](PageSetupData& b) {
              b.paper_index = 1;
              b.orientation = kOrientationLandscape;
            }),
            0);
  EXPECT_EQ(record->landscape, 1);
  EXPECT_EQ(record->page_width, 843336);
  EXPECT_EQ(record->page_height, 595440);
  EXPECT_EQ(std::vector<int32_t>(record->extra_offsets, record->extra_offsets + 4),
            (std::vector<int32_t>{4000, 3000, 1000, 2000}));
  EXPECT_EQ(record->header_distance + record->extra_offsets[0], header_from_edge);
  EXPECT_EQ(record->footer_distance + record->extra_offsets[1], footer_from_edge);
  // And back.
  ASSERT_EQ(Apply([](PageSetupData& b) { b.orientation = 0; }), 0);
  EXPECT_EQ(std::vector<int32_t>(record->extra_offsets, record->extra_offsets + 4),
            (std::vector<int32_t>(o, o + 4)));
  EXPECT_EQ(record->header_distance + o[0], header_from_edge);
  EXPECT_EQ(record->page_width, 595440);
}

// Get shows the document: margins from the paper edge, the named size
// found in either orientation, else "Custom"; one block at a time.
TEST_F(PageSetupTest, GetShowsThePaperByNameAndRefusesASecondBlock) {
  record->extra_offsets[2] = 5000;
  record->landscape = 1;
  record->page_width = 843336;
  record->page_height = 595440;
  PageSetupData* block = nullptr;
  ASSERT_EQ(PageSetupDataGet(record, &block), 0);
  EXPECT_EQ(block->paper_index, 1);
  EXPECT_EQ(block->orientation, kOrientationLandscape);
  EXPECT_EQ(block->left, record->margin_left + 5000);
  PageSetupData* second = nullptr;
  EXPECT_EQ(PageSetupDataGet(record, &second), 1);
  EXPECT_EQ(PageSetupDataFree(record, block), 0);
  record->page_width = 500000;
  ASSERT_EQ(PageSetupDataGet(record, &block), 0);
  EXPECT_EQ(block->paper_index, kPaperCustom);
  PageSetupDataFree(record, block);
  EXPECT_EQ(PageSetupDataFree(record, nullptr), 0) << "nothing out";
}

// A double page spread turns facing pages on; facing pages turned on in a
// one-across view switch it to two pages across, and off again back.
TEST_F(PageSetupTest, FacingPagesFollowTheSpreadAndThePagesAcross) {
  record->pages_across = 0;
  ASSERT_EQ(Apply([](PageSetupData& b) { b.double_spread = 1; }), 0);
  EXPECT_EQ(record->facing_pages, 1);
  EXPECT_EQ(record->two_pages, 1);
  EXPECT_EQ(record->pages_across, 2);
  EXPECT_EQ(world->setup.across, 2);
  ASSERT_EQ(Apply([](PageSetupData& b) { b.double_spread = 0, b.facing = 0; }), 0);
  EXPECT_EQ(record->facing_pages, 0);
  EXPECT_EQ(record->pages_across, 0);
  EXPECT_EQ(world->setup.across, 1);
}

// Declining the layout question leaves the document as it was. Applying
// rebuilds the pages (objects follow the printable area as the printer
// offsets turn), re-lays out the text and reports one change of the
// document, with the status text shown while it formats.
TEST_F(PageSetupTest, DecliningChangesNothingAndApplyingRebuilds) {
  BodyText({"Some text in the body"});
  const int32_t o[4] = {1000, 2000, 3000, 4000};
  std::memcpy(record->extra_offsets, o, sizeof o);
  DocumentPageGeometry(record);
  Object* drawing = NewDrawing(0, 200000, 200000, 10000, 10000);
  ASSERT_NE(drawing, nullptr);
  const PageSetup before = world->setup;
  const int changes = host->recording().Count(4);
  script::Push(IDNO);
  EXPECT_EQ(Apply([](PageSetupData& b) { b.facing = 1, b.left += 36000; }), 1);
  ASSERT_EQ(script::Shown().size(), 1u);
  EXPECT_NE(script::Shown()[0].text.find("All objects will be lost"), std::string::npos);
  EXPECT_EQ(std::memcmp(&before, &world->setup, sizeof before), 0);
  EXPECT_EQ(record->facing_pages, 0);
  EXPECT_EQ(host->recording().Count(4), changes);
  EXPECT_EQ(Left(drawing), 200000);

  const int statuses = host->recording().Count(11);
  ASSERT_EQ(Apply([](PageSetupData& b) { b.left += 36000, b.orientation = kOrientationLandscape; }), 0);
  EXPECT_EQ(world->setup.margin_left, before.margin_left + 36000 + o[2] - o[0]);
  EXPECT_EQ(Left(drawing), 200000 + o[2] - o[0]) << "the printable area moved under it";
  EXPECT_GT(host->recording().Count(4), changes);
  EXPECT_EQ(host->recording().Count(11), statuses + 2) << "the formatting text, then cleared";
  EXPECT_EQ(Texts(), std::vector<std::string>{"Some text in the body"});
  EXPECT_EQ(DocPageCount(world), 1);
  EXPECT_STORY_OK(story);
}

// A text of several pages goes to wider paper with two columns: the text
// takes the new frames whole, laid out once they all have their size.
TEST_F(PageSetupTest, SeveralPagesGoToLandscapeWithTwoColumns) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 120; ++i)
    lines.push_back("Line " + std::to_string(i) + " of a text that fills some pages.");
  testing::StoryFillParagraphs(story, body, lines);
  testing::LayOutStory(story);
  const int32_t before = DocPageCount(world);
  ASSERT_GE(before, 3);
  ASSERT_EQ(Apply([](PageSetupData& b) { b.orientation = kOrientationLandscape, b.columns = 2; }), 0);
  EXPECT_LE(DocPageCount(world), before);
  EXPECT_EQ(world->setup.columns, 2);
  EXPECT_EQ(story->columns, 2);
  EXPECT_EQ(record->geometry_updates, 0);
  EXPECT_EQ(Texts(), lines);
  EXPECT_STORY_OK(story);
}

// Footnotes are placed again for the new pages.
TEST_F(PageSetupTest, FootnotesAreRebuiltForTheNewPages) {
  Placement(true);
  BodyText({"Body text"});
  ASSERT_EQ(AddNote(0, 4, "a note"), 0);
  ASSERT_EQ(SListFirst(&Notes()->paras), nullptr) << "not laid out yet";
  ASSERT_EQ(Apply([](PageSetupData& b) { b.top += 7200; }), 0);
  ASSERT_NE(SListFirst(&Notes()->paras), nullptr) << "the footnote is laid out at the page foot";
  EXPECT_STORY_OK(story);
}

}  // namespace
}  // namespace scrivane::testing
