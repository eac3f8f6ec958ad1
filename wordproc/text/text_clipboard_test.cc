/*
 * Runs Copy, Cut and Paste on small stories and compares both the paragraphs and the clipboard
 * text with what is expected. Each test builds paragraphs, places a selection or caret by
 * paragraph number and offset, then calls the commands directly or through TextEditCommand. The
 * suite is instantiated for two toolkits, so each test runs once per toolkit. The scrap and its
 * busy flag are program-wide, so a test that locks the flag also has to unlock it.
 */
#include "wordproc/text/text_clipboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/clipboard.h"
#include "platform/ui/clipboard_script.h"
#include "platform/ui/testutil.h"
#include "platform/win/codepage.h"
#include "wordproc/text/testing/editing_fixture.h"
#include "wordproc/text/text_editing.h"

namespace scrivane::testing {
namespace {

namespace ui = kro::ui;

// The same protocol on the headless toolkit and on the X clipboard.
class TextClipboardTest : public EditingTest, public ::testing::WithParamInterface<ui::GuiToolkit> {
 protected:
  ui::GuiChoice Toolkit() const override {
    return GetParam() == ui::GuiToolkit::kWx ? ui::GuiChoice::kWx : ui::GuiChoice::kHeadless;
  }
};

TEST_P(TextClipboardTest, CopyPutsTheParagraphsJoinedByLineEndsAndTheMarker) {
  Build({"alpha one", "beta", "gamma two"});
  // From offset 6 of "alpha one" to offset 5 of "gamma two": "one", the whole of "beta", and
  // "gamma".
  Select(0, 6, 2, 5);
  TextCopyCommand(0, story, frame);
  EXPECT_EQ(ClipboardText(), "one\r\nbeta\r\ngamma");
  EXPECT_TRUE(ui::IsClipboardFormatAvailable(TextClipFormat()));
  EXPECT_FALSE(ClipScrapBusy());
  EXPECT_STORY_OK(story);

  // Our own paste takes the scrap, formats and all.
  Caret(1, 4);
  // The caret is at the end of "beta", so "one" joins it. The two copied paragraph ends turn three
  // paragraphs into five.
  TextPasteCommand(story);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"alpha one", "betaone", "beta", "gamma", "gamma two"}));
  EXPECT_STORY_OK(story);

  // An empty selection copies nothing and keeps the clipboard.
  Caret(0, 1);
  TextCopyCommand(0, story, frame);
  EXPECT_EQ(ClipboardText(), "one\r\nbeta\r\ngamma");
}

// CR LF, a lone LF and a lone CR each end a paragraph. A backslash followed by t stays two
// characters, and the seven bytes 1 to 6 and 0x81 become seven spaces.
TEST_P(TextClipboardTest, ForeignTextPastesAsParagraphsWithLiteralBytes) {
  struct Case {
    std::string foreign;
    std::vector<std::string> pasted;
  } cases[] = {
      {"a\r\nb", {"Xa", "bY"}},
      {"a\\tb", {"Xa\\tbY"}},
      {"\x01\x02\x03\x04\x05\x06\x81z", {"X       zY"}},
      {"one\ntwo\rthree", {"Xone", "two", "threeY"}},
      {"price \xb6 7", {"Xprice \xb6 7Y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.foreign);
    Fresh();
    Build({"XY"});
    Caret(0, 1);
    // The cases are written as code page 1252 bytes but the script takes UTF-8; byte 0xb6 must
    // come back as that single byte.
    ui::clipboard_script::SetForeignText(kro::win::Cp1252ToUtf8(c.foreign));
    TextPasteCommand(story);
    EXPECT_EQ(Texts(), c.pasted);
    EXPECT_STORY_OK(story);
  }
}

TEST_P(TextClipboardTest, CutCopiesThenDeletes) {
  Build({"keep cut keep"});
  // Offsets 5 to 9 take "cut " with its trailing space, which leaves "keep keep".
  Select(0, 5, 0, 9);
  ASSERT_EQ(TextEditCommand(story, frame, kTextCmdCut, 0), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"keep keep"}));
  EXPECT_EQ(ClipboardText(), "cut ");
  Caret(0, 0);
  ASSERT_EQ(TextEditCommand(story, frame, kTextCmdPaste, 0), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"cut keep keep"}));
  EXPECT_STORY_OK(story);
}

TEST_P(TextClipboardTest, ABusyClipboardScrapRefusesEntry) {
  Build({"one two"});
  Select(0, 0, 0, 3);
  TextCopyCommand(0, story, frame);
  // Locking by hand imitates a command under way: the copy of "two" and the release must both
  // leave the scrap and clipboard alone.
  ClipScrapLock(story);
  Select(0, 4, 0, 7);
  TextCopyCommand(0, story, frame);
  TextScrapRelease(record);
  ClipScrapUnlock(story);
  EXPECT_EQ(ClipboardText(), "one");
  EXPECT_FALSE(ScrapIsEmpty(TextClipScrap(), story));
  TextScrapRelease(record);
  EXPECT_TRUE(ScrapIsEmpty(TextClipScrap(), story));
}

INSTANTIATE_TEST_SUITE_P(Toolkits, TextClipboardTest,
                         ::testing::Values(ui::GuiToolkit::kHeadless, ui::GuiToolkit::kWx),
                         ui::testing::ToolkitName);

}  // namespace
}  // namespace scrivane::testing
