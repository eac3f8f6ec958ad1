// Property sheets on both toolkits: which pages are made, in which order
// their calls run, Apply, the modeless lifetime, and the smoke screenshot.
#include "platform/ui/property_sheet.h"

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <string>
#include <vector>

#include "platform/ui/testutil.h"
#include "platform/win/prompts.h"

namespace kro::ui {
namespace {

using testing::GuiTest;

// Calls of the pages, in order, as "<page>:<call>".
std::vector<std::string> g_calls;

// Exercises property sheets with two small pages that log their calls in g_calls, so tests can
// compare the exact order. A script is queued before DoModal, plays the user inside the modal run
// and ends it with a click; the modeless tests click on the sheet directly. ToolSheet owns its
// pages and frees itself when its window goes. The last test puts a dialog and a sheet on a real
// display and checks pixels of a screenshot.
class PositionPage : public CPropertyPage {
 public:
  PositionPage() : CPropertyPage(320) {}
  int left = 5;

 protected:
  void DoDataExchange(CDataExchange* pDX) override {
    DDX_Text(pDX, 321, left);
    // Must follow the exchange of the same field, so that a failed check refers to that control.
    // 900 is refused on saving, which makes OnKillActive return FALSE.
    DDV_MinMaxInt(pDX, left, 0, 500);
  }
  BOOL OnSetActive() override {
    g_calls.push_back("position:active");
    return CPropertyPage::OnSetActive();
  }
  // Reached through the base OnApply, so this entry also shows that Apply got to the page.
  void OnOK() override { g_calls.push_back("position:ok"); }
  void OnCancel() override { g_calls.push_back("position:cancel"); }
};

class StylePage : public CPropertyPage {
 public:
  StylePage() : CPropertyPage(330) {}
  int shadow = 0;

 protected:
  void DoDataExchange(CDataExchange* pDX) override { DDX_Check(pDX, 331, shadow); }
  BOOL OnSetActive() override {
    g_calls.push_back("style:active");
    return CPropertyPage::OnSetActive();
  }
  void OnOK() override { g_calls.push_back("style:ok"); }
  void OnCancel() override { g_calls.push_back("style:cancel"); }
};

class PropertySheetTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // The log and the script queue are global and would otherwise carry over from one test to the
    // next.
    g_calls.clear();
    property_sheet_script::Reset();
  }
};

TEST_P(PropertySheetTest, OkAppliesOnlyThePagesThatWereShown) {
  struct Case {
    bool visit_style;
    UINT button;
    std::vector<std::string> calls;
  };
  // In the second case, visiting the style tab and returning adds two activations, and then both
  // pages get OnOK in tab order. Without the visit the style page has no window and logs nothing.
  const Case cases[] = {
      {false, IDOK, {"position:active", "position:ok"}},
      {true, IDOK, {"position:active", "style:active", "position:active", "position:ok", "style:ok"}},
      {true,
       IDCANCEL,
       {"position:active", "style:active", "position:active", "position:cancel", "style:cancel"}},
  };
  for (const Case& c : cases) {
    g_calls.clear();
    // Declared before the sheet and so destroyed after it, as the sheet's destructor still touches
    // its pages.
    PositionPage position;
    StylePage style;
    CPropertySheet sheet("Box Properties");
    // The flags are read while the window is built, so they must be set before DoModal.
    sheet.m_psh.dwFlags |= PSH_NOAPPLYNOW;
    sheet.m_psh.dwFlags &= ~PSH_HASHELP;
    sheet.AddPage(&position);
    sheet.AddPage(&style);
    property_sheet_script::Push([&](CPropertySheet* s) {
      EXPECT_FALSE(s->HasButton(ID_APPLY_NOW));
      EXPECT_FALSE(s->HasButton(ID_PSHELP));
      s->GetPage(0)->GetDlgItem(321)->UserType("120");
      if (c.visit_style) {
        s->UserSelectTab(1);
        s->GetPage(1)->GetDlgItem(331)->UserClick();
        s->UserSelectTab(0);
        EXPECT_EQ(s->GetPage(0)->GetDlgItemText(321), "120");  // shown again from the member
      }
      s->UserClick(c.button);
    });
    EXPECT_EQ(sheet.DoModal(), static_cast<int>(c.button));
    EXPECT_EQ(g_calls, c.calls);
    // Holds for Cancel too: switching to the style tab had already saved the 120, and Cancel
    // doesn't restore old values.
    EXPECT_EQ(position.left, 120);  // saved when the page was left or applied
    EXPECT_EQ(style.shadow, c.visit_style ? 1 : 0);
  }
}

TEST_P(PropertySheetTest, ABadFieldKeepsItsPageAndApplyFollowsSetModified) {
  PositionPage position;
  StylePage style;
  CPropertySheet sheet("Box Properties", nullptr, 1);
  sheet.AddPage(&position);
  sheet.AddPage(&style);
  property_sheet_script::Push([&](CPropertySheet* s) {
    EXPECT_EQ(s->GetActiveIndex(), 1);  // opened on the page asked for
    // Builds the position page's window, which the sheet has not needed so far; only then does
    // control 321 exist.
    EXPECT_TRUE(s->SetActivePage(&position));
    s->GetPage(0)->GetDlgItem(321)->UserType("900");
    // Queues the answer to the message that the range check shows for 900.
    win::prompt_script::Push(IDOK);
    EXPECT_FALSE(s->SetActivePage(1));  // out of range: the page stays
    EXPECT_EQ(s->GetActiveIndex(), 0);
    // OK checks the active page again and meets the same bad value, so a second answer is needed;
    // that makes the two prompts counted below.
    win::prompt_script::Push(IDOK);
    s->UserClick(IDOK);
    EXPECT_TRUE(s->IsCreated());
    EXPECT_EQ(win::prompt_script::Shown().size(), 2u);

    EXPECT_FALSE(s->IsApplyEnabled());
    // 7 lies within 0 to 500, so Apply can now save the page.
    s->GetPage(0)->GetDlgItem(321)->UserType("7");
    s->GetActivePage()->SetModified(TRUE);
    EXPECT_TRUE(s->IsApplyEnabled());
    g_calls.clear();
    s->UserClick(ID_APPLY_NOW);
    // Both windows exist, as the sheet opened on the style page. No activation is logged, because
    // Apply doesn't change the page.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"position:ok", "style:ok"}));
    EXPECT_FALSE(s->IsApplyEnabled());
    EXPECT_TRUE(s->IsCreated());
    s->UserClick(IDCANCEL);
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  // Cancel after Apply keeps what was applied.
  EXPECT_EQ(position.left, 7);
}

// A modeless sheet that deletes itself and its pages, as an inspector does.
class ToolSheet : public CPropertySheet {
 public:
  ToolSheet(bool* deleted) : CPropertySheet("Line Properties"), deleted_(deleted) {
    AddPage(new PositionPage);
    AddPage(new StylePage);
  }
  ~ToolSheet() override { *deleted_ = true; }

 protected:
  BOOL OnInitDialog() override {
    CPropertySheet::OnInitDialog();
    // Adds a bit to the stored style, so the test can tell that this override ran.
    ModifyStyleEx(0, WS_EX_CONTEXTHELP);
    return TRUE;
  }
  void PostNcDestroy() override {
    std::vector<CPropertyPage*> pages;
    // The pointers are copied out because the list dies with the sheet. The sheet goes first,
    // since its destructor writes to its pages; after that only the local vector may be used.
    for (int i = 0; i < GetPageCount(); ++i) pages.push_back(GetPage(i));
    delete this;
    for (CPropertyPage* page : pages) delete page;
  }

 private:
  bool* deleted_;
};

TEST_P(PropertySheetTest, ModelessToolSheetClosesAndDeletesItself) {
  bool deleted = false;
  auto* sheet = new ToolSheet(&deleted);
  // The three styles are 0x8, 0x80 and 0x100, together 0x188. OnInitDialog then adds 0x400, giving
  // 0x588.
  ASSERT_TRUE(
      sheet->Create(nullptr, static_cast<DWORD>(-1), WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_WINDOWEDGE));
  EXPECT_EQ(sheet->GetExStyle(), 0x188u | WS_EX_CONTEXTHELP);
  EXPECT_TRUE(sheet->IsWindowVisible());
  if (Toolkit() == GuiToolkit::kWx) {
    EXPECT_TRUE(sheet->GetWxWindow()->HasFlag(wxSTAY_ON_TOP));
  }
  sheet->GetPage(0)->GetDlgItem(321)->UserType("42");
  // For a modeless sheet OK leads straight to DestroyWindow, so the pointer must not be used after
  // this line.
  sheet->UserClick(IDOK);
  // The condition never becomes true, so this simply serves the GUI until the time runs out.
  WaitServingGui([] { return false; }, 50);
  EXPECT_TRUE(deleted);
  // No entry for the style page: its tab was never opened.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"position:active", "position:ok"}));
}

INSTANTIATE_TEST_SUITE_P(BothToolkits, PropertySheetTest,
                         ::testing::Values(GuiToolkit::kHeadless, GuiToolkit::kWx), testing::ToolkitName);

// The every-control dialog with its sample drawn red.
class SmokeDialog : public CDialog {
 public:
  SmokeDialog() : CDialog(300) {}

 protected:
  LRESULT OnDrawItem(WPARAM, LPARAM lParam) {
    const auto* draw = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    const RECT& r = draw->rcItem;
    // A flat colour lets the screenshot test compare one pixel exactly.
    draw->hDC->FillRect({r.left, r.top, r.right, r.bottom}, gdi::Brush::Solid(gdi::Rgb(220, 0, 0)));
    return TRUE;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(SmokeDialog, CDialog)
ON_MESSAGE(WM_DRAWITEM, OnDrawItem)
END_MESSAGE_MAP()

// The smoke test on a real display: the every-control dialog and a modeless
// property sheet on screen, kept as a picture.
TEST(DialogSmokeTest, TemplateDialogAndModelessSheetOnScreen) {
  win::prompt_script::Reset();
  // Only a real screen can be captured, so the test is skipped when wx can't start.
  if (StartGui(GuiChoice::kWx) != GuiToolkit::kWx) GTEST_SKIP() << "no display";
  bool deleted = false;
  // Modeless, so it stays on screen while the dialog below runs its own modal loop.
  auto* sheet = new ToolSheet(&deleted);
  ASSERT_TRUE(sheet->Create(nullptr, static_cast<DWORD>(-1), 0x188));
  sheet->GetWxWindow()->Move(520, 40);
  SmokeDialog dialog;
  dialog_script::Push([](CDialog* d) {
    d->GetDlgItem(301)->UserType("Caf\xc3\xa9");
    d->GetDlgItem(303)->UserSelect(1);
    d->GetDlgItem(306)->UserCheck(BST_INDETERMINATE);
    d->GetDlgItem(308)->UserClick();
    d->GetDlgItem(310)->InsertColumn(0, "Name");
    d->GetDlgItem(310)->InsertItem(0, "Frame");
    d->GetDlgItem(311)->SetPos(60);
    d->GetWxWindow()->Move(10, 10);
    // Gives both windows time to paint before the screen is captured.
    WaitServingGui([] { return false; }, 500);
    const wxImage image = testing::ScreenImage();
    EXPECT_TRUE(image.SaveFile(KRO_TEST_OUTPUT "/ui_dialogs_screenshot.png", wxBITMAP_TYPE_PNG));
    // The dialog's face is not the screen's black background.
    const wxPoint inside = d->GetWxWindow()->ClientToScreen(wxPoint(5, 5));
    // Fails only when all three channels are zero; one non-zero channel is enough to pass.
    EXPECT_FALSE(image.GetRed(inside.x, inside.y) == 0 && image.GetGreen(inside.x, inside.y) == 0 &&
                 image.GetBlue(inside.x, inside.y) == 0);
    // The owner-drawn sample, painted by the dialog.
    const RECT sample = d->GetDlgItem(312)->client_rect();
    // The image covers the screen, so the sample's centre, given in the dialog's client
    // coordinates, is converted first. Edges of 10 and 50 would give 30 before conversion.
    const wxPoint middle = d->GetWxWindow()->ClientToScreen(
        wxPoint((sample.left + sample.right) / 2, (sample.top + sample.bottom) / 2));
    EXPECT_EQ(image.GetRed(middle.x, middle.y), 220);
    EXPECT_EQ(image.GetGreen(middle.x, middle.y), 0);
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  // Cancel also destroys a modeless sheet, and ToolSheet then deletes itself and its pages.
  sheet->UserClick(IDCANCEL);
  WaitServingGui([] { return false; }, 200);
  EXPECT_TRUE(deleted);
  StopGui();
}

}  // namespace
}  // namespace kro::ui
