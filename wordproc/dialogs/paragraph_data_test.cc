/*
 * Checks the paragraph format block against a story, from Get through the dialog's members to
 * Apply and the stored bytes. Some cases fill a QmParagraphDialog and call ReadControls with no
 * window; others push a script that works the controls while DoModal runs. No dialog here has its
 * run set, so ReadControls skips the undo side. Blocks from Get go back through ParagraphDataFree,
 * and style mode needs the story's edited style set before Get and cleared afterwards.
 */
#include "wordproc/dialogs/paragraph_data.h"

#include <gtest/gtest.h>

#include <string>

#include "core/units.h"
#include "platform/ui/dialog.h"
#include "wordproc/app/styles.h"
#include "wordproc/dialogs/paragraph_dialog.h"
#include "wordproc/dialogs/style_marks.h"
#include "wordproc/dialogs/testing/dialogs_fixture.h"

namespace scrivane::testing {
namespace {

using kro::ui::CDialog;
namespace dialog_script = kro::ui::dialog_script;

// The focus leaves a field.
void Leave(CDialog* d, int id) {
  // Built like an edit control's own notification: control id in the low word, notification code
  // in the high word, the control's window in lParam. The id must belong to a control of the open
  // dialog, because the item is used without a null test.
  d->SendMessage(kro::ui::WM_COMMAND, kro::ui::MAKEWPARAM(static_cast<WORD>(id), kEditKillFocus),
                 reinterpret_cast<LPARAM>(d->GetDlgItem(id)->m_hWnd));
}

class ParagraphDataTest : public DialogsTest {
 protected:
  void TearDown() override {
    dialog_script::Reset();
    DialogsTest::TearDown();
  }
  // Applies a block over the whole story with the fields a user typed.
  void ApplyTexts(const std::string& line, const std::string& before, int spacing) {
    ParagraphData* block = nullptr;
    ASSERT_EQ(ParagraphDataGet(world, &block, kParaModeSelection), 0);
    // FillControls runs first so that the fields not set below go back as they were read.
    QmParagraphDialog dialog;
    dialog.FillControls(block, record);
    dialog.line_height = line;
    dialog.before = before;
    dialog.spacing = spacing;
    EXPECT_EQ(dialog.ReadControls(block, record), 0);
    ParagraphDataFree(world, block);
  }
  ParagraphData Read() {
    ParagraphData* block = nullptr;
    EXPECT_EQ(ParagraphDataGet(world, &block, kParaModeSelection), 0);
    // The copy has to be taken before the block is freed. If block is still null, the caller gets
    // a zeroed one.
    ParagraphData copy = block ? *block : ParagraphData{};
    ParagraphDataFree(world, block);
    return copy;
  }
};

// An exact height spans two bytes: the spacing byte holds the low eight bits of the points, the
// line byte the next four bits above a low digit of 3. So 300 = 1 * 256 + 44 gives 44 and 0x13,
// and the cap of 4095 gives 0xFF and 0xF3. Space before is counted in half points, with 1 kept for
// Auto: 2.5pt is stored as 4 and reads back as 2000, while 200pt stops at 254, which is 127
// points.
TEST_F(ParagraphDataTest, LineHeightAndSpacingCodesRoundTrip) {
  struct Case {
    const char* name;
    std::string line, before;
    int spacing;
    uint8_t spacing_byte, line_byte, before_byte;
    int32_t line_back, before_back;
    uint16_t spacing_back;
  } const cases[] = {
      {"300 points exact", "300pt", "", 0, 44, 0x13, 0, 300000, 0, 0},
      {"below one point", "0.5pt", "", 0, 1, 0x03, 0, 1000, 0, 0},
      {"above the line byte", "5000pt", "", 0, 0xFF, 0xF3, 0, 4095000, 0, 0},
      {"200 points before", "Auto", "200pt", 0, 0, 0x04, 254, kParaAuto, 127000, 0},
      {"half a point before", "Auto", "2.5pt", 0, 0, 0x04, 4, kParaAuto, 2000, 0},
      {"eight lines, one and a half", "8LPI", "None", 2, 16, 0x02, 0, kParaEightLpi, 0, 1},
      {"loose, one and a half", "Loose", "Auto", 2, 8, 0x00, 1, kParaLoose, kParaAuto, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new story, so bytes left by the case before cannot satisfy the
    // checks.
    Fresh();
    Build({"one", "two"});
    Select(0, 0, 1, 2);
    // An empty cell has to become "None" here, since ReadSpace takes an empty field as mixed and
    // not as zero.
    ApplyTexts(c.line, c.before.empty() ? "None" : c.before, c.spacing);
    for (int32_t i : {0, 1}) {
      const Paragraph* p = Para(i);
      EXPECT_EQ(p->spacing, c.spacing_byte);
      EXPECT_EQ(p->spacing_mode, c.line_byte);
      EXPECT_EQ(p->space_before, c.before_byte);
    }
    const ParagraphData back = Read();
    EXPECT_EQ(back.line_height, c.line_back);
    EXPECT_EQ(back.before, c.before_back);
    EXPECT_EQ(back.spacing, c.spacing_back);
    EXPECT_STORY_OK(story);
  }
}

TEST_F(ParagraphDataTest, MixedFieldsShowEmptyAndKeepEachParagraphsOwn) {
  Build({"one", "two", "three"});
  // 36 points more on one paragraph makes the right indent differ inside the selection, while the
  // left stays common.
  Para(1)->right_indent += 36000;
  const int32_t right0 = Para(0)->right_indent, right1 = Para(1)->right_indent;
  Select(0, 1, 1, 2);
  ParagraphData* block = nullptr;
  ASSERT_EQ(ParagraphDataGet(world, &block, kParaModeSelection), 0);
  EXPECT_EQ(block->right, kParaMixed);
  EXPECT_NE(block->left, kParaMixed);
  EXPECT_EQ(block->justification, 0);
  QmParagraphDialog dialog;
  dialog.FillControls(block, record);
  EXPECT_EQ(dialog.right, "");
  EXPECT_FALSE(dialog.left.empty());
  // Only this member changes. The empty right field turns back into kParaMixed in ReadControls,
  // which Apply must leave alone in both paragraphs.
  dialog.justification = 3;  // "Full"
  EXPECT_EQ(dialog.ReadControls(block, record), 0);
  ParagraphDataFree(world, block);
  EXPECT_EQ(Para(0)->right_indent, right0);
  EXPECT_EQ(Para(1)->right_indent, right1);
  EXPECT_EQ(Para(0)->justification, 3);
  EXPECT_EQ(Para(1)->justification, 3);
  EXPECT_EQ(Para(2)->justification, 0) << "outside the selection";

  // A selection that ends at the very start of a paragraph leaves it out.
  Select(0, 0, 1, 0);
  // Now only paragraph 0 is kept together. Ending at offset 0 of paragraph 1 the selection covers
  // one value, so it is decided; one character further both count and the field turns mixed.
  Para(1)->right_indent = right0;
  Para(0)->keep_together = 1;
  EXPECT_NE(Read().keep_together, kParaMixed8);
  Select(0, 0, 1, 1);
  EXPECT_EQ(Read().keep_together, kParaMixed8);
  EXPECT_STORY_OK(story);
}

TEST_F(ParagraphDataTest, ChecksStartIndeterminateAndCannotGoBack) {
  Build({"one", "two"});
  Para(0)->keep_together = 1;
  // no_hyphenation is the reverse of the block's hyphenate, so 0 in the paragraphs loads as a
  // ticked box.
  Para(1)->no_hyphenation = 0;
  Select(0, 0, 1, 2);
  ParagraphData* block = nullptr;
  ASSERT_EQ(ParagraphDataGet(world, &block, kParaModeSelection), 0);
  QmParagraphDialog dialog;
  dialog.FillControls(block, record);
  std::vector<int> keep_states, hyphen_states;
  // The script is pushed before DoModal, which does not return until the script ends the dialog.
  dialog_script::Push([&](CDialog* d) {
    kro::ui::CDialogItem* keep = d->GetDlgItem(kParaKeep);
    kro::ui::CDialogItem* hyphen = d->GetDlgItem(kParaHyphenate);
    EXPECT_EQ(keep->GetCheck(), kro::ui::BST_INDETERMINATE);
    EXPECT_EQ(hyphen->GetCheck(), 1);
    for (int i = 0; i < 3; ++i) {
      keep->UserClick();
      keep_states.push_back(keep->GetCheck());
      hyphen->UserClick();
      hyphen_states.push_back(hyphen->GetCheck());
    }
    d->EndDialog(IDCANCEL);
  });
  dialog.DoModal();
  EXPECT_EQ(keep_states, (std::vector<int>{0, 1, 2})) << "mixed from the start: three states";
  EXPECT_EQ(hyphen_states, (std::vector<int>{0, 1, 0})) << "decided from the start: two";
  ParagraphDataFree(world, block);
}

TEST_F(ParagraphDataTest, IndentFieldsShowTheUnitWhenLeft) {
  Build({"one"});
  ParagraphData* block = nullptr;
  ASSERT_EQ(ParagraphDataGet(world, &block, kParaModeSelection), 0);
  QmParagraphDialog dialog;
  dialog.FillControls(block, record);
  std::string shown, empty;
  dialog_script::Push([&](CDialog* d) {
    // The field reads bare numbers in the current unit, so the typed "pt" is what makes this 36000
    // in any unit.
    d->GetDlgItem(kParaLeft)->UserType("36pt");
    Leave(d, kParaLeft);
    shown = d->GetDlgItemText(kParaLeft);
    // An emptied field must stay empty on leaving. Turned into a zero, it would no longer mean
    // "mixed" and would set the indent of the whole selection.
    d->GetDlgItem(kParaRight)->UserType("");
    Leave(d, kParaRight);
    empty = d->GetDlgItemText(kParaRight);
    d->EndDialog(IDCANCEL);
  });
  dialog.DoModal();
  char want[16];
  // The expected text comes from the same formatter and unit 0, so the test does not depend on
  // which unit is current.
  KROFormatUnits(want, 36000, sizeof want, 0);
  EXPECT_EQ(shown, want);
  EXPECT_EQ(empty, "");
  ParagraphDataFree(world, block);
}

TEST_F(ParagraphDataTest, StyleModeReachesDerivedStylesAndStopsOnACycle) {
  Build({"one"});
  // "Normal" (1), "Body" based on it (2), "Quote" based on Body (3) with its
  // own justification, and a cycle: Normal based on Quote.
  StyleEntry* normal = reinterpret_cast<StyleEntry*>(SListFirst(&record->styles));
  ASSERT_NE(normal, nullptr);
  StyleEntry* body = StyleCopy(normal);
  StyleEntry* quote = StyleCopy(normal);
  ASSERT_TRUE(body && quote);
  // The copies need numbers of their own, because based_on refers to a style by number.
  body->number = 2;
  body->based_on = 1;
  quote->number = 3;
  quote->based_on = 2;
  quote->para_bytes[0] = 3;
  // Closes the loop 1, 3, 2, 1, so a walk over derived styles comes back to the style it started
  // from and has to stop there.
  normal->based_on = 3;
  SListAddBefore(body, &record->styles.tail);
  SListAddBefore(quote, &record->styles.tail);
  // Style mode works on the story's edited style, so this must come before Get.
  StoryEditedStyleSet(story, normal);
  ParagraphData* block = nullptr;
  ASSERT_EQ(ParagraphDataGet(world, &block, kParaModeStyle), 0);
  block->justification = 2;  // centred
  // Indents are absolute in style mode, so the new value is the style's own plus 72 points, with
  // no story origin taken off.
  block->left = normal->indents[0] + 72000;
  EXPECT_EQ(ParagraphDataApply(world, block), 0);
  ParagraphDataFree(world, block);
  StoryEditedStyleSet(story, nullptr);
  // The style's byte has its own coding: centred is 2 in the block but 1 here.
  EXPECT_EQ(normal->para_bytes[0], 1);
  EXPECT_EQ(body->para_bytes[0], 1) << "equal to the old base: follows";
  EXPECT_EQ(quote->para_bytes[0], 3) << "its own value stays";
  // Quote differs from its base only in justification, so the indent still reaches it by way of
  // Body.
  EXPECT_EQ(quote->indents[0], normal->indents[0]) << "through two generations";
  for (const StyleEntry* e : {normal, body, quote}) EXPECT_EQ(e->mark, kStyleMarkChanged);
  // Opens the loop again before the fixture takes the styles down.
  normal->based_on = 0;
}

TEST_F(ParagraphDataTest, StyleModeDisablesApply) {
  Build({"one"});
  StyleEntry* normal = reinterpret_cast<StyleEntry*>(SListFirst(&record->styles));
  StoryEditedStyleSet(story, normal);
  ParagraphData* block = nullptr;
  ASSERT_EQ(ParagraphDataGet(world, &block, kParaModeStyle), 0);
  QmParagraphDialog dialog;
  dialog.FillControls(block, record);
  // Starts true so that the test fails if the script never runs.
  bool enabled = true;
  dialog_script::Push([&](CDialog* d) {
    enabled = d->GetDlgItem(kParaApply)->IsWindowEnabled();
    d->EndDialog(IDCANCEL);
  });
  dialog.DoModal();
  EXPECT_FALSE(enabled);
  ParagraphDataFree(world, block);
  StoryEditedStyleSet(story, nullptr);
}

}  // namespace
}  // namespace scrivane::testing
