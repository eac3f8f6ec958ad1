/*
 * Checks reading and applying the character format block on small stories, partly through the Font
 * dialog that works on it. The tests build text, take the block for a caret or selection, and some
 * change it directly or through QmFontDialog, then look at the block, the repeat record, the runs
 * or a drawn sample. Where the dialog is opened, a script is pushed before DoModal, stores what it
 * saw in locals and closes the dialog, and the checks follow.
 */
#include "wordproc/dialogs/font_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/dc.h"
#include "platform/ui/dialog.h"
#include "wordproc/app/styles.h"
#include "wordproc/dialogs/font_dialog.h"
#include "wordproc/dialogs/style_marks.h"
#include "wordproc/dialogs/testing/dialogs_fixture.h"
#include "wordproc/text/char_format.h"

namespace scrivane::testing {
namespace {

using kro::ui::CDialog;
namespace dialog_script = kro::ui::dialog_script;

class FontDataTest : public DialogsTest {
 protected:
  void TearDown() override {
    // Drops a script left unplayed before the base fixture is torn down, so it cannot reach the
    // dialog of a later test.
    dialog_script::Reset();
    DialogsTest::TearDown();
  }
  FontData Read() {
    FontData* block = nullptr;
    EXPECT_EQ(FontDataGet(world, &block, kFontModeSelection), 0);
    // The values are copied out before the block is freed. After a failed read the caller gets an
    // empty copy and no null pointer is followed.
    FontData copy = block ? *block : FontData{};
    FontDataFree(world, block);
    return copy;
  }
  // Gives the characters [from, to) of paragraph 0 a font of another size.
  void Resize(uint32_t from, uint32_t to, int32_t size) {
    // The template is the first run's font, applied with kCharSize alone, so only the size is
    // asked to change. The range stays selected, and the caller sets its own caret afterwards.
    Select(0, static_cast<int32_t>(from), 0, static_cast<int32_t>(to));
    GFontSpec spec = StoryFontOf(story, FirstRun(Para(0))->font)->spec;
    spec.size = size;
    std::memcpy(story->typing_spec, &spec, sizeof spec);
    TextApplyCharFormat(story, frame, kCharSize, 0);
  }
  GFont* FontAt(uint32_t index) { return StoryFontOf(story, ParaFindRun(Para(0), index)->font); }
};

TEST_F(FontDataTest, MixedAttributesOfTheSelection) {
  struct Case {
    const char* name;
    int setup;  // 0 two runs apart in colour, 1 inside one run, 2 first font of size 0
  } const cases[] = {{"colour only", 0}, {"inside one run", 1}, {"size-0 first font", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    Build({"some words here"});
    GFont* zeroed = nullptr;
    int32_t saved_size = 0;
    if (c.setup == 0) {
      Style(0, 5, 10, 0);
      ParaFindRun(Para(0), 5)->text_colour = 3;
    } else if (c.setup == 2) {
      Resize(5, 10, 20000);
      // After Resize the two fonts differ in size alone. With size 0 in the first one the
      // comparison cannot go into detail, so face, width and slant must be reported mixed as well.
      zeroed = FontAt(0);
      saved_size = zeroed->spec.size;
      zeroed->spec.size = 0;
    }
    Caret(0, 1);
    // The caret sits in the run where both selections start, so its values are what the unmixed
    // fields must still show.
    const FontData caret = Read();
    // Characters 1 to 4 stay inside the first run, while 1 to 12 takes in characters 5 to 9, which
    // the other two setups changed.
    if (c.setup == 1)
      Select(0, 1, 0, 4);
    else
      Select(0, 1, 0, 12);
    const FontData b = Read();
    if (zeroed) zeroed->spec.size = saved_size;
    const bool fonts = c.setup == 2;
    EXPECT_EQ(b.text_colour, c.setup == 0 ? kMixed16 : caret.text_colour);
    EXPECT_EQ(b.name_state, fonts ? kMixed16 : 0);
    EXPECT_EQ(b.size, fonts ? kMixed32 : caret.size);
    EXPECT_EQ(b.width, fonts ? kMixed32 : caret.width);
    EXPECT_EQ(b.slant, fonts ? kMixed32 : caret.slant);
    EXPECT_EQ(b.style, caret.style);
    EXPECT_EQ(b.position, caret.position);
    EXPECT_EQ(b.back_colour, caret.back_colour);
    EXPECT_EQ(b.run_byte, caret.run_byte);
    EXPECT_EQ(b.tracking, caret.tracking);
    EXPECT_EQ(b.small_caps, caret.small_caps);
    EXPECT_EQ(b.strikeout, caret.strikeout);
  }
}

TEST_F(FontDataTest, WidthNeverBelowTenPercent) {
  Build({"some words"});
  Select(0, 0, 0, 4);
  FontData* block = nullptr;
  ASSERT_EQ(FontDataGet(world, &block, kFontModeSelection), 0);
  // 5 percent is below the minimum, so both the repeat record and the selected text must end up at
  // 10 << 16, which is 655360.
  block->width = 5 << 16;
  ASSERT_EQ(FontDataApply(world, block), 0);
  EXPECT_EQ(record->repeat.font.scale, 10 << 16);
  EXPECT_EQ(FontAt(0)->spec.scale, 10 << 16);
  EXPECT_EQ(FontDataFree(world, block), 0);
  EXPECT_STORY_OK(story);
}

TEST_F(FontDataTest, FontDialogAppliesWholePointsAndResetsWidthAndSlant) {
  struct Case {
    LONG height;  // pixels at 720 per inch
    int32_t size;
  } const cases[] = {{-104, 10000}, {-105, 11000}};
  // At 720 pixels per inch a point is 10 pixels: 104 pixels are 10.4 points and round down to
  // 10000, while 105 are 10.5 and round up to 11000.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    Fresh();
    Build({"some words"});
    Select(0, 0, 0, 4);
    FontData* block = nullptr;
    ASSERT_EQ(FontDataGet(world, &block, kFontModeSelection), 0);
    // Moves width and slant away from 100 percent and 0 first, so that the dialog's reset of both
    // can be seen.
    block->width = 50 << 16;
    block->slant = 10 << 16;
    ASSERT_EQ(FontDataApply(world, block), 0);
    ASSERT_EQ(FontAt(0)->spec.scale, 50 << 16);
    QmFontDialog dialog(nullptr, kro::ui::CF_EFFECTS | kro::ui::CF_SCREENFONTS, nullptr, nullptr);
    dialog.doc = record;
    dialog.block = block;
    dialog.pixels_per_inch = 720;
    FontDialogChoicesOf(*block, &dialog);
    kro::ui::LOGFONT chosen;
    chosen.lfHeight = c.height;
    chosen.lfWeight = 700;
    std::snprintf(chosen.lfFaceName, sizeof chosen.lfFaceName, "%.31s", block->face_name);
    ASSERT_EQ(dialog.ApplyChoice(&chosen), 0);
    EXPECT_EQ(block->size, c.size);
    const GFontSpec spec = FontAt(0)->spec;
    EXPECT_EQ(spec.size, c.size);
    EXPECT_EQ(spec.scale, 100 << 16);
    EXPECT_EQ(spec.spacing, 0);
    EXPECT_EQ(ParaFindRun(Para(0), 0)->style1 & 1, 1) << "bold";
    EXPECT_EQ(FontDataFree(world, block), 0);
    EXPECT_STORY_OK(story);
  }
}

TEST_F(FontDataTest, MixedStyleStaysWithTheUnderlineIndeterminate) {
  Build({"some words here"});
  // Gives characters 5 to 9 the bold bit, so a selection of all 15 characters holds styles 0 and
  // 1.
  Style(0, 5, 10, 1);
  Select(0, 0, 0, 15);
  FontData* block = nullptr;
  ASSERT_EQ(FontDataGet(world, &block, kFontModeSelection), 0);
  ASSERT_EQ(block->style, kMixed8);
  QmFontDialog dialog(nullptr, kro::ui::CF_EFFECTS | kro::ui::CF_SCREENFONTS, nullptr, nullptr);
  const FontDialogStart start = FontDialogStartOf(*block, 96);
  EXPECT_NE(start.flags & kro::ui::CF_NOSTYLESEL, 0u);
  dialog.m_cf.Flags |= start.flags;
  dialog.doc = record;
  dialog.block = block;
  FontDialogChoicesOf(*block, &dialog);
  EXPECT_EQ(dialog.underline, kro::ui::BST_INDETERMINATE);
  // Accepting the starting font must leave the marker in place. With it, FontDataApply leaves
  // kCharAssignStyle out of the mask, and the runs keep their own styles.
  ASSERT_EQ(dialog.ApplyChoice(&start.font), 0);
  EXPECT_EQ(block->style, kMixed8);
  EXPECT_EQ(ParaFindRun(Para(0), 0)->style1, 0);
  EXPECT_EQ(ParaFindRun(Para(0), 5)->style1, 1);
  FontDataFree(world, block);
}

TEST_F(FontDataTest, TheLastColourEntryKeepsThePreviousColour) {
  Build({"some words"});
  Select(0, 0, 0, 4);
  FontData* block = nullptr;
  ASSERT_EQ(FontDataGet(world, &block, kFontModeSelection), 0);
  QmFontDialog dialog(nullptr, kro::ui::CF_EFFECTS | kro::ui::CF_SCREENFONTS, nullptr, nullptr);
  dialog.doc = record;
  dialog.block = block;
  FontDialogChoicesOf(*block, &dialog);
  // Starts from 2, so that ending at 3 shows a return to the latest pick and not to the colour the
  // dialog opened with.
  dialog.text_colour = 2;
  // No entry has index -1, so the checks also fail if the script did not run.
  int shown = -1, kept = -1, picked = -1;
  dialog_script::Push([&](CDialog* d) {
    kro::ui::CDialogItem* box = d->GetDlgItem(kFontTextColour);
    ASSERT_GT(box->GetCount(), 3);
    box->UserSelect(3);
    picked = box->GetCurSel();
    box->UserSelect(box->GetCount() - 1);
    shown = box->GetCurSel();
    kept = dialog.text_colour;
    d->EndDialog(IDCANCEL);
  });
  dialog.DoModal();
  EXPECT_EQ(picked, 3);
  EXPECT_EQ(shown, 3);
  EXPECT_EQ(kept, 3);
  EXPECT_EQ(dialog.load_state, kFontLoaded);
  FontDataFree(world, block);
}

// The rows of an image holding ink (pixels that are not white), top and bottom.
std::pair<int, int> InkRows(const gdi::Dc& image, int width, int height) {
  // The outermost pixels are skipped. An image without ink gives {height, -1}, a bottom that lies
  // above the top.
  int top = height, bottom = -1;
  for (int y = 1; y < height - 1; ++y)
    for (int x = 1; x < width - 1; ++x)
      if (image.Pixel(x, y) != gdi::kWhite) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  return {top, bottom};
}

std::vector<int> DifferingRows(const gdi::Dc& a, const gdi::Dc& b, int width, int height) {
  std::vector<int> rows;
  for (int y = 1; y < height - 1; ++y)
    for (int x = 1; x < width - 1; ++x)
      if (a.Pixel(x, y) != b.Pixel(x, y)) {
        // One differing pixel is enough, and the break keeps a row from being listed twice.
        rows.push_back(y);
        break;
      }
  return rows;
}

TEST_F(FontDataTest, SampleRaisesLowersAndUnderlines) {
  Build({"some words"});
  FontData* block = nullptr;
  ASSERT_EQ(FontDataGet(world, &block, kFontModeSelection), 0);
  QmFontDialog dialog(nullptr, kro::ui::CF_EFFECTS | kro::ui::CF_SCREENFONTS, nullptr, nullptr);
  dialog.doc = record;
  dialog.block = block;
  FontDialogChoicesOf(*block, &dialog);
  constexpr int kW = 240, kH = 80;
  std::pair<int, int> normal, raised, lowered;
  std::vector<int> single_rows, double_rows;
  dialog_script::Push([&](CDialog* d) {
    d->GetDlgItem(kro::ui::kFontSizeBox)->UserType("20");
    // Between calls just these three settings change, so a difference between two images comes
    // from them.
    auto draw = [&](int position, int underline, int kind) {
      dialog.position = position;
      dialog.underline = underline;
      dialog.underline_kind = kind;
      std::unique_ptr<gdi::Dc> image = gdi::Dc::CreateImage(kW, kH);
      dialog.DrawSample(image.get(), kro::ui::RECT{0, 0, kW, kH});
      return image;
    };
    auto plain = draw(0, 0, 0);
    normal = InkRows(*plain, kW, kH);
    raised = InkRows(*draw(1, 0, 0), kW, kH);
    lowered = InkRows(*draw(2, 0, 0), kW, kH);
    auto once = draw(0, 1, 0);
    auto twice = draw(0, 1, 1);
    single_rows = DifferingRows(*plain, *once, kW, kH);
    double_rows = DifferingRows(*once, *twice, kW, kH);
    d->EndDialog(IDCANCEL);
  });
  dialog.DoModal();
  // Rows count downward, so a smaller bottom row means that the text sits higher.
  EXPECT_LT(raised.second, normal.second) << "superscript raised";
  EXPECT_LT(raised.second - raised.first, normal.second - normal.first) << "and smaller";
  EXPECT_GT(lowered.second, normal.second) << "subscript below";
  // Plain against single shows the first line, single against double the second. Both are one row
  // thick, and the second lies 3 rows lower.
  ASSERT_EQ(single_rows.size(), 1u);
  ASSERT_EQ(double_rows.size(), 1u);
  EXPECT_EQ(double_rows[0] - single_rows[0], 3);
  FontDataFree(world, block);
}

}  // namespace
}  // namespace scrivane::testing
