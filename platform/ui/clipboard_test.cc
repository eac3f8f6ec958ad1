// The clipboard protocol on both toolkits: the private marker and CF_TEXT.
#include "platform/ui/clipboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/ui/clipboard_script.h"
#include "platform/ui/testutil.h"

namespace kro::ui {
namespace {

using testing::GuiTest;

std::string TextOnClipboard() {
  EXPECT_TRUE(OpenClipboard(nullptr));
  std::string text;
  if (HANDLE h = GetClipboardData(CF_TEXT)) {
    const char* bytes = static_cast<const char*>(GlobalLock(h));
    text.assign(bytes, strnlen(bytes, GlobalSize(h)));
    GlobalUnlock(h);
  }
  CloseClipboard();
  return text;
}

// Copies as the text engine does: the private format announced, then the text.
void Copy(UINT private_format, const std::string& text) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  EXPECT_NE(SetClipboardData(private_format, nullptr), nullptr);
  HGLOBAL block = GlobalAlloc(GMEM_DDESHARE, text.size() + 1);
  ASSERT_NE(block, nullptr);
  std::memcpy(GlobalLock(block), text.c_str(), text.size() + 1);
  GlobalUnlock(block);
  EXPECT_NE(SetClipboardData(CF_TEXT, block), nullptr);
  EXPECT_TRUE(CloseClipboard());
}

TEST_P(GuiTest, PrivateMarkerAndTextRoundTrip) {
  const UINT format = RegisterClipboardFormatA("ScrivaneClip");
  EXPECT_EQ(RegisterClipboardFormatA("scrivaneclip"), format);
  EXPECT_GE(format, 0xC000u);
  Copy(format, "caf\xe9");
  EXPECT_TRUE(IsClipboardFormatAvailable(format));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_EQ(TextOnClipboard(), "caf\xe9");
  // The announced format carries no data.
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(GetClipboardData(format), nullptr);
  CloseClipboard();

  // Another program copies: the marker is gone, its text is ours to paste.
  clipboard_script::SetForeignText("na\xc3\xafve \xe2\x82\xac %s%n");
  EXPECT_FALSE(IsClipboardFormatAvailable(format));
  EXPECT_EQ(TextOnClipboard(), "na\xefve \x80 %s%n");
}

TEST_P(GuiTest, ForeignTextIsCutAtTheCap) {
  const std::string huge(20u << 20, 'x');
  clipboard_script::SetForeignText(huge);
  const std::string text = TextOnClipboard();
  EXPECT_EQ(text.size(), kMaxClipboardText - 1);
  EXPECT_EQ(text.find_first_not_of('x'), std::string::npos);
}

TEST_P(GuiTest, ClipboardCallsOutOfOrderFail) {
  const UINT format = RegisterClipboardFormatA("ScrivaneClip");
  EXPECT_EQ(SetClipboardData(CF_TEXT, nullptr), nullptr);  // not open
  EXPECT_FALSE(EmptyClipboard());
  EXPECT_FALSE(CloseClipboard());
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_FALSE(OpenClipboard(nullptr));                   // already open
  EXPECT_EQ(SetClipboardData(format, nullptr), nullptr);  // not emptied by us
  EXPECT_TRUE(EmptyClipboard());
  EXPECT_EQ(SetClipboardData(CF_TEXT, nullptr), nullptr);  // a standard format cannot be only announced
  EXPECT_TRUE(CloseClipboard());
  EXPECT_EQ(RegisterClipboardFormatA(""), 0u);
  EXPECT_EQ(GlobalLock(nullptr), nullptr);
}

}  // namespace
}  // namespace kro::ui
