// The Toolbars and Keyboard pages in a sheet over a frame, on both toolkits.
#include "platform/ui/customize_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "platform/ui/testutil.h"
#include "platform/ui/tool_bar.h"
#include "platform/ui/win_app.h"
#include "platform/win/testutil.h"

namespace kro::ui {
namespace {

using testing::GuiTest;

constexpr UINT kResources = 128;  // menu and accelerators of the test resources
// kSpell stands for a command with a key in the accelerator table but no menu text, so the page
// can only list it as "Command 32785".
constexpr UINT kNew = 57600, kOpen = 57601, kExit = 57665, kBold = 32779, kSpell = 32785;

// Each test gets a live frame with a menu, an accelerator table and two named bars, since the
// pages read all their content from the frame. RunSheet then drives a modal sheet through its
// controls, and the tests compare the frame before and after.
class CustomizePagesTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // A skip in the base SetUp returns only from that function, so it has to be tested here.
    // TearDown still runs after a skip, which is why it checks frame_ and app_ for null.
    if (IsSkipped()) return;
    app_ = std::make_unique<CWinApp>("Scrivane");
    frame_ = new CMDIFrameWnd;
    frame_->Create("Scrivane");
    app_->m_pMainWnd = frame_;
    CMenu menu;
    ASSERT_TRUE(menu.LoadMenu(kResources));
    // The local menu ends with SetUp; the tests read the menu back later through
    // frame_->GetMenu().
    frame_->SetMenu(&menu);
    ASSERT_TRUE(frame_->LoadAccelTable(kResources));
    const UINT buttons[] = {ID_FILE_NEW, ID_FILE_OPEN};
    for (int i = 0; i < 2; ++i) {
      bars_.push_back(std::make_unique<CToolBar>());
      bars_.back()->Create(frame_, AFX_IDW_TOOLBAR + i);
      bars_.back()->SetButtons(buttons, 2);
    }
    // The page labels its check boxes with these window texts, in the order of the bars.
    bars_[0]->SetWindowText("Standard");
    bars_[1]->SetWindowText("Format");
  }
  // The order matters: the bars go while their parent frame still exists, and the application
  // drops its pointer to the frame before it is destroyed itself.
  void TearDown() override {
    bars_.clear();
    if (frame_ != nullptr) frame_->DestroyWindow();
    if (app_) app_->m_pMainWnd = nullptr;
    app_.reset();
    GuiTest::TearDown();
  }
  // Runs a sheet with both pages; `play` acts on it and closes it.
  int RunSheet(const std::function<void(CPropertySheet*)>& play) {
    // The pages are built anew for each run, so nothing chosen in one sheet carries over to the
    // next except through the frame.
    CToolbarsPage toolbars(frame_);
    CKeyboardPage keyboard(frame_);
    CPropertySheet sheet("Options", nullptr, 0);
    sheet.AddPage(&toolbars);
    sheet.AddPage(&keyboard);
    // The script has to be queued before DoModal, which doesn't return until the sheet is closed;
    // `play` must therefore end by clicking OK or Cancel.
    property_sheet_script::Push(play);
    return sheet.DoModal();
  }
  static int RowOf(CPropertyPage* page, const std::string& name) {
    CDialogItem* list = page->GetDlgItem(static_cast<int>(kKeyboardCommands));
    for (int i = 0; i < list->GetItemCount(); ++i) {
      if (list->GetItemText(i, 0) == name) return i;
    }
    return -1;
  }
  // The key list has the order of OfferedKeys, so a position there is also the row to select. A
  // key that isn't offered gives the size of the list, one past the last row.
  static int KeyIndex(int vk) {
    const auto& keys = CKeyboardPage::OfferedKeys();
    return static_cast<int>(std::find(keys.begin(), keys.end(), vk) - keys.begin());
  }
  // Picks a key with its modifiers on the keyboard page.
  static void ChooseKey(CPropertyPage* page, int vk, bool ctrl, bool shift = false) {
    // Alt isn't touched, so it keeps whatever state the page has.
    page->GetDlgItem(static_cast<int>(kKeyboardKey))->UserSelect(KeyIndex(vk));
    page->GetDlgItem(static_cast<int>(kKeyboardCtrl))->UserCheck(ctrl ? BST_CHECKED : BST_UNCHECKED);
    page->GetDlgItem(static_cast<int>(kKeyboardShift))->UserCheck(shift ? BST_CHECKED : BST_UNCHECKED);
  }
  // This is the raw menu text, with "&" and the key after a tab, unlike the stripped names in the
  // page's list. The id must be one the menu has.
  std::string MenuText(UINT id) { return frame_->GetMenu()->FindItem(id)->text; }

  // Declared first, so it is set up before app_ and outlives it.
  win::testing::ScopedRegistryDir registry_;
  std::unique_ptr<CWinApp> app_;
  CMDIFrameWnd* frame_ = nullptr;
  std::vector<std::unique_ptr<CToolBar>> bars_;
};

// Cancel is tried first because it must change nothing: the OK pass then opens on the same state,
// Standard checked and Format unchecked, and the same expectations hold in both passes.
TEST_P(CustomizePagesTest, ToolbarsPageShowsAndHidesTheFramesBarsOnOkOnly) {
  frame_->ShowControlBar(bars_[1].get(), FALSE);
  for (const int answer : {IDCANCEL, IDOK}) {
    EXPECT_EQ(RunSheet([&](CPropertySheet* s) {
                CPropertyPage* page = s->GetPage(0);
                EXPECT_EQ(page->GetTabText(), "Toolbars");
                EXPECT_EQ(page->GetDlgItemText(static_cast<int>(kToolbarsFirstCheck)), "Standard");
                EXPECT_EQ(page->IsDlgButtonChecked(static_cast<int>(kToolbarsFirstCheck)),
                          static_cast<UINT>(BST_CHECKED));
                EXPECT_EQ(page->IsDlgButtonChecked(static_cast<int>(kToolbarsFirstCheck + 1)),
                          static_cast<UINT>(BST_UNCHECKED));
                page->GetDlgItem(static_cast<int>(kToolbarsFirstCheck))->UserClick();
                page->GetDlgItem(static_cast<int>(kToolbarsFirstCheck + 1))->UserClick();
                s->UserClick(static_cast<UINT>(answer));
              }),
              answer);
    // Both boxes were clicked, so after Cancel the first bar is still shown and the second hidden,
    // and after OK it is the other way round.
    EXPECT_EQ(bars_[0]->visible() != FALSE, answer == IDCANCEL);
    EXPECT_EQ(bars_[1]->visible() != FALSE, answer == IDOK);
  }
}

TEST_P(CustomizePagesTest, KeyboardPageListsCommandsWithKeysAndAssignsRemovesAndResets) {
  // A copy, because OK replaces the frame's own table further down.
  const std::vector<ACCEL> loaded = frame_->GetAccelTable();
  // Cancel leaves the table as it was, whatever was changed.
  EXPECT_EQ(RunSheet([&](CPropertySheet* s) {
              s->UserSelectTab(1);
              CPropertyPage* page = s->GetPage(1);
              EXPECT_EQ(page->GetTabText(), "Keyboard");
              CDialogItem* list = page->GetDlgItem(static_cast<int>(kKeyboardCommands));
              // Named by their menu text without "&", "..." and the key text.
              const int row_new = RowOf(page, "New");
              ASSERT_GE(row_new, 0);
              EXPECT_EQ(list->GetItemText(row_new, 1), "Ctrl+N");
              EXPECT_GE(RowOf(page, "Open"), 0);
              EXPECT_GE(RowOf(page, "Exit"), 0);
              // Ctrl+N belongs to New here. Assigning it to Exit must take it from New, whose keys
              // cell then becomes empty.
              list->UserSelect(RowOf(page, "Exit"));
              ChooseKey(page, 'N', true);
              EXPECT_EQ(page->GetDlgItemText(static_cast<int>(kKeyboardAssignedTo)),
                        "Currently assigned to: New");
              page->GetDlgItem(static_cast<int>(kKeyboardAssign))->UserClick();
              EXPECT_EQ(list->GetItemText(row_new, 1), "");
              s->UserClick(IDCANCEL);
            }),
            IDCANCEL);
  EXPECT_EQ(frame_->GetAccelTable().size(), loaded.size());
  // The frame must still act on Ctrl+N, although the page had moved it in its own table before
  // Cancel.
  EXPECT_TRUE(frame_->TranslateAccelerator('N', FCONTROL));

  EXPECT_EQ(RunSheet([&](CPropertySheet* s) {
              s->UserSelectTab(1);
              CPropertyPage* page = s->GetPage(1);
              CDialogItem* list = page->GetDlgItem(static_cast<int>(kKeyboardCommands));
              CDialogItem* assign = page->GetDlgItem(static_cast<int>(kKeyboardAssign));
              // Ctrl+N moves from New to Open; Open gets Ctrl+Shift+F2 as well.
              list->UserSelect(RowOf(page, "Open"));
              ChooseKey(page, 'N', false);
              EXPECT_FALSE(assign->IsWindowEnabled());  // a letter alone types
              ChooseKey(page, 'N', true);
              assign->UserClick();
              // VK_F1 + 1 is F2. Adding it must not replace Ctrl+N, as a command can hold several
              // keys.
              ChooseKey(page, VK_F1 + 1, true, true);
              EXPECT_EQ(page->GetDlgItemText(static_cast<int>(kKeyboardAssignedTo)), "Currently unassigned");
              assign->UserClick();
              EXPECT_EQ(list->GetItemText(RowOf(page, "Open"), 1), "Ctrl+N, Ctrl+Shift+F2");
              EXPECT_EQ(list->GetItemText(RowOf(page, "New"), 1), "");
              // Bold's key goes; a command the menu lacks is still listed.
              list->UserSelect(RowOf(page, "Bold"));
              CDialogItem* keys = page->GetDlgItem(static_cast<int>(kKeyboardCurrentKeys));
              ASSERT_EQ(keys->GetCount(), 1);
              EXPECT_EQ(keys->GetText(0), "Ctrl+B");
              // No row of the keys list is picked first: with one key listed, Remove must work on
              // it directly.
              page->GetDlgItem(static_cast<int>(kKeyboardRemove))->UserClick();
              EXPECT_EQ(keys->GetCount(), 0);
              EXPECT_FALSE(page->GetDlgItem(static_cast<int>(kKeyboardRemove))->IsWindowEnabled());
              EXPECT_GE(RowOf(page, "Command " + std::to_string(kSpell)), 0);
              s->UserClick(IDOK);
            }),
            IDOK);
  // The frame runs the new keys and its menu shows them.
  const std::vector<ACCEL>& table = frame_->GetAccelTable();
  // The mask leaves only the modifier bits of fVirt; FVIRTKEY shares that byte and would spoil the
  // comparison. The lambda reads through the reference `table`, so after a later OK it sees the
  // new keys. 0 means no command has the key.
  auto command_of = [&](WORD key, BYTE flags) -> UINT {
    for (const ACCEL& a : table) {
      if (a.key == key && (a.fVirt & (FCONTROL | FSHIFT | FALT)) == flags) return a.cmd;
    }
    return 0;
  };
  EXPECT_EQ(command_of('N', FCONTROL), kOpen);
  EXPECT_EQ(command_of(static_cast<WORD>(VK_F1 + 1), FCONTROL | FSHIFT), kOpen);
  EXPECT_EQ(command_of('B', FCONTROL), 0u);
  EXPECT_FALSE(frame_->TranslateAccelerator('B', FCONTROL));
  EXPECT_TRUE(frame_->TranslateAccelerator(VK_F1 + 1, FCONTROL | FSHIFT));
  EXPECT_EQ(MenuText(kNew), "&New");
  // Open has two keys by now, but the menu shows just the first, Ctrl+N. New and Bold have lost
  // theirs, so the tab goes too.
  EXPECT_EQ(MenuText(kOpen), "&Open...\tCtrl+N");
  EXPECT_EQ(MenuText(kBold), "&Bold");
  EXPECT_EQ(MenuText(kExit), "E&xit");

  // Reset All brings the resource's keys back.
  EXPECT_EQ(RunSheet([&](CPropertySheet* s) {
              s->UserSelectTab(1);
              // Reset All changes only the page's table; the frame gets the keys back with the OK
              // that follows.
              s->GetPage(1)->GetDlgItem(static_cast<int>(kKeyboardReset))->UserClick();
              s->UserClick(IDOK);
            }),
            IDOK);
  EXPECT_EQ(frame_->GetAccelTable().size(), loaded.size());
  EXPECT_EQ(command_of('N', FCONTROL), kNew);
  EXPECT_EQ(MenuText(kNew), "&New\tCtrl+N");
  EXPECT_EQ(MenuText(kBold), "&Bold\tCtrl+B");
}

INSTANTIATE_TEST_SUITE_P(BothToolkits, CustomizePagesTest,
                         ::testing::Values(GuiToolkit::kHeadless, GuiToolkit::kWx), testing::ToolkitName);

}  // namespace
}  // namespace kro::ui
