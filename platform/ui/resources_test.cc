// Compiled resources and the resource compiler's errors.
#include "platform/ui/resources.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/gdi/bitmap.h"
#include "platform/ui/menu.h"
#include "platform/ui/tool_bar.h"
#include "platform/ui/tools/resource_compiler.h"
#include "platform/ui/win_app.h"
#include "platform/win/string_table.h"
#include "platform/win/testutil.h"

namespace kro::ui {
namespace {

// Tests resources from both sides: tables compiled into the test program are looked up and loaded
// by id, and the resource compiler is fed broken sources to check its messages. The lookup tests
// need a module with known ids, such as menu, accelerator table and bitmap 128, to be registered
// before they run. The error test writes each source to a temporary file and compares the start of
// the message, so the path and line number are checked along with the wording.
std::string String(UINT id) {
  char buffer[256];
  const int n = LoadStringA(win::FindStringTable("ui_tests"), id, buffer, sizeof buffer);
  return std::string(buffer, static_cast<size_t>(n));
}

TEST(ResourcesTest, CompiledTablesAreFoundById) {
  EXPECT_EQ(String(200), "Caf\xe9 cr\xe8me");
  EXPECT_EQ(String(201), "D\xe9j\xe0 vu\tTab");  // UTF-8 in the file, Windows-1252 in the table

  CMenu menu;
  ASSERT_TRUE(menu.LoadMenu(128));
  ASSERT_EQ(menu.GetMenuItemCount(), 2u);
  CMenu* file = menu.GetSubMenu(0);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->GetMenuItemCount(), 5u);
  EXPECT_EQ(file->items()[0].text, "&New\tCtrl+N");
  // Separators take an index like other items, so the submenu checked next sits at 3.
  EXPECT_NE(file->items()[2].flags & MF_SEPARATOR, 0u);
  ASSERT_NE(file->GetSubMenu(3), nullptr);
  EXPECT_FALSE(menu.FindItem(57616)->enabled);
  EXPECT_TRUE(menu.FindItem(32779)->checked);
  EXPECT_EQ(menu.GetSubMenu(1)->GetMenuItemCount(), 1u);
  EXPECT_FALSE(menu.LoadMenu(999));

  struct Key {
    int vk;
    BYTE modifiers;
    UINT command;
  };
  // 0x76 is F7 and 0x7B is F12. The last two rows expect 0 because F12 without Shift and N without
  // Ctrl must not match entries that need the modifier.
  const Key keys[] = {{'N', FCONTROL, 57600}, {'B', FCONTROL, 32779}, {0x76, 0, 32785},
                      {0x7B, FSHIFT, 57604},  {0x7B, 0, 0},           {'N', 0, 0}};
  for (const Key& k : keys) EXPECT_EQ(FindAccelerator(128, k.vk, k.modifiers), k.command) << k.vk;

  std::unique_ptr<gdi::Bitmap> strip = LoadBitmapResource(128);
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->width(), 48);
  // A pixel is checked as well as the width, to show that the PNG was really painted and not just
  // that a bitmap of its size was made.
  EXPECT_EQ(strip->Pixel(20, 5), gdi::Rgb(60, 120, 195));
  const ResFile* cursor = FindCursorResource(140);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(cursor->hot_x, 3);
  EXPECT_EQ(cursor->hot_y, 4);
}

TEST(ResourcesTest, ToolBarAndAcceleratorsLoadFromResources) {
  CWinApp app("Scrivane");
  CFrameWnd* frame = new CFrameWnd;
  CToolBar bar;
  bar.Create(frame);
  ASSERT_TRUE(bar.LoadToolBar(128));
  EXPECT_EQ(bar.GetCount(), 4);
  // A separator counts as a button and reports id 0, so the button after it is at index 3.
  EXPECT_EQ(bar.GetItemID(2), 0u);
  EXPECT_EQ(bar.GetItemID(3), 57603u);
  EXPECT_FALSE(bar.LoadToolBar(5));
  ASSERT_TRUE(frame->LoadAccelTable(128));
  EXPECT_FALSE(frame->TranslateAccelerator('Q', FCONTROL));
  bar.OnUpdateCmdUI(frame);
  // The frame is destroyed while `bar`, a local, is still alive, so the test also runs that order
  // of teardown.
  frame->DestroyWindow();
}

TEST(ResourceCompilerTest, ErrorsNameTheFileAndLine) {
  win::testing::TempDir dir;
  struct Case {
    std::string text;
    std::string error;  // after "<file>:"
  };
  const Case cases[] = {
      {"DIALOGEX 100\nEND\n", "1: error: unknown resource kind 'DIALOGEX'"},
      {"DIALOG 100 \"A\" \"Arial\" 8 100 50\n  EDIT 5 \"\"\n  SPINNER 6 \"\"\nEND\n",
       "3: error: unknown control kind 'SPINNER'"},
      {"DIALOG 100 \"A\" \"Arial\" 8 100 50\n  EDIT 5 \"\"\n  CHECK 5 \"x\"\nEND\n",
       "3: error: duplicate control id 5 in dialog 100 (first at line 2)"},
      {"DIALOG 100 \"A\" \"Arial\" 8 100 50\n  EDIT 5 \"\" SIZE 3\nEND\n",
       "2: error: unknown control option 'SIZE'"},
      {"DIALOG 100 \"A\" \"Arial\" 8 100 50\n  CUSTOM 5 \"\"\nEND\n",
       "2: error: a CUSTOM control and only one names its CLASS"},
      {"DIALOG 100 \"A\" \"Arial\" 8 100 50\n  EDIT 5 \"\" CLASS \"x\"\nEND\n",
       "2: error: a CUSTOM control and only one names its CLASS"},
      {"MENU 128\nEND\n\nMENU 128\nEND\n", "4: error: duplicate MENU id 128 (first defined at "},
      {"STRINGTABLE\n  1 \"a\"\n  1 \"b\"\nEND\n", "3: error: duplicate string id 1"},
      {"STRINGTABLE\n  1 \"open\nEND\n", "2: error: a text is not closed"},
      {"MENU 1\n  MENUITEM 2 \"x\"\n", "2: error: the MENU block that starts at line 1 has no END"},
      {"TOOLBAR 1 16 x\nEND\n", "1: error: expected the button height"},
      {"ACCELERATORS 1\n  VK_NOPE 5\nEND\n", "2: error: unknown key 'VK_NOPE'"},
      {"STRINGTABLE\n  7 \"\\q\"\nEND\n", "2: error: unknown escape \\q"},
      {"MENU 70000\nEND\n", "1: error: a menu id 70000 is over 65535"},
      {"BITMAP 1 \"ui.rc\"\n", "1: error: 'ui.rc' is not a PNG file"},
      {"END\n", "1: error: END without a block"},
  };
  for (const Case& c : cases) {
    const std::string path = dir.path() + "/ui.rc";
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // Compile opens it; trunc removes the previous case.
    std::ofstream(path, std::ios::trunc) << c.text;
    std::string source;
    std::string error;
    EXPECT_FALSE(rescomp::Compile("m", {path}, &source, &error)) << c.text;
    // rfind from position 0 is a prefix test, which lets an expected text stop early, as the
    // duplicate MENU case does before the place of the first definition.
    EXPECT_EQ(error.rfind(path + ":" + c.error, 0), 0u) << error;
  }
  std::string source;
  std::string error;
  EXPECT_FALSE(rescomp::Compile("m", {dir.path() + "/none.rc"}, &source, &error));
  EXPECT_NE(error.find("cannot read"), std::string::npos);
}

}  // namespace
}  // namespace kro::ui
