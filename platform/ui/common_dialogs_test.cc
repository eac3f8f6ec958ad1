// The common dialogs under a script on both toolkits.
#include "platform/ui/common_dialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/testutil.h"
#include "platform/win/prompts.h"
#include "platform/win/testutil.h"

namespace kro::ui {
namespace {

using testing::GuiTest;

// Scripted steps wait in a queue shared by the tests, so it is emptied on both sides of a test: a
// step left over by a failed test would otherwise drive the next test's dialog. The base fixture
// is set up first and torn down last.
class CommonDialogTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    dialog_script::Reset();
  }
  void TearDown() override {
    dialog_script::Reset();
    GuiTest::TearDown();
  }
};

TEST_P(CommonDialogTest, FontDialogWithPrinterContextAndNoSizeSelection) {
  // Declared before the printer, so it is destroyed after it: the PDF context is gone before its
  // directory is.
  win::testing::TempDir dir;
  std::unique_ptr<gdi::Dc> printer = gdi::Dc::CreatePdf(dir.path() + "/p.pdf", 4960, 7016, 600);
  ASSERT_NE(printer, nullptr);
  struct Case {
    const char* typed_size;  // nullptr: the size box left empty
    LONG height;             // at 600 pixels per inch
    int tenths;
    bool no_size;
  };
  // The height is minus points times pixels per inch over 72. A typed 14 gives 14 * 600 / 72 =
  // 116.67, rounded to -117, and 140 tenths of a point. With the box left empty, height and size
  // are both 0 and the no-size flag stays set.
  const Case cases[] = {{"14", -117, 140, false}, {nullptr, 0, 0, true}};
  for (const Case& c : cases) {
    LOGFONT start;
    start.lfHeight = -100;  // 12 points at 600 pixels per inch
    start.lfWeight = FW_BOLD;
    std::snprintf(start.lfFaceName, LF_FACESIZE, "Arial");
    CFontDialog dialog(&start, CF_SCREENFONTS | CF_EFFECTS, printer.get());
    // Set on the structure after construction, so this also shows that DoModal reads the flags as
    // they stand then. CF_NOSIZESEL wins over the height of -100 in the start font: the size box
    // must come up empty.
    dialog.m_cf.Flags |= 0x347 | CF_NOSIZESEL;
    EXPECT_EQ(dialog.LogPixelsY(), 600);
    // Queued before DoModal, which does not return until the dialog closes. The steps run inside
    // that call, so capturing the loop's case by reference is enough.
    dialog_script::Push([&](CDialog* d) {
      EXPECT_EQ(d->GetDlgItemText(kFontFaceBox), "Arial");
      EXPECT_GT(d->GetDlgItem(kFontFaceBox)->GetCount(), 3);    // the installed families
      EXPECT_EQ(d->GetDlgItemText(kFontSizeBox), "");           // no size selection
      EXPECT_EQ(d->GetDlgItem(kFontStyleBox)->GetCurSel(), 2);  // Bold
      EXPECT_TRUE(d->GetDlgItem(kFontApply)->IsWindowVisible());
      EXPECT_TRUE(d->GetDlgItem(kFontHelp)->IsWindowVisible());
      if (c.typed_size != nullptr) d->GetDlgItem(kFontSizeBox)->UserType(c.typed_size);
      // Row 3 is bold and italic together. The start font was only bold, so IsItalic below can be
      // true only through this choice.
      d->GetDlgItem(kFontStyleBox)->UserSelect(3);
      d->GetDlgItem(kFontUnderline)->UserClick();
      d->GetDlgItem(IDOK)->UserClick();
    });
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.m_lf.lfHeight, c.height);
    EXPECT_EQ(dialog.GetSize(), c.tenths);
    // The flag is an answer as well as a request: typing a size clears it, leaving the box empty
    // keeps it. The 0x347 bits must come back unchanged in both cases.
    EXPECT_EQ((dialog.m_cf.Flags & CF_NOSIZESEL) != 0, c.no_size);
    EXPECT_EQ(dialog.m_cf.Flags & 0x347, 0x347u);
    EXPECT_TRUE(dialog.IsBold());
    EXPECT_TRUE(dialog.IsItalic());
    EXPECT_TRUE(dialog.IsUnderline());
    EXPECT_EQ(dialog.GetFaceName(), "Arial");
  }

  // Mixed faces and styles: nothing selected, and the flags stay.
  CFontDialog mixed(nullptr, 0x347 | CF_NOFACESEL | CF_NOSTYLESEL, printer.get());
  dialog_script::Push([](CDialog* d) {
    EXPECT_EQ(d->GetDlgItemText(kFontFaceBox), "");
    EXPECT_EQ(d->GetDlgItem(kFontStyleBox)->GetCurSel(), LB_ERR);
    // The answer to the message is queued before the click that raises it, because the message box
    // runs within that click.
    win::prompt_script::Push(IDOK);
    d->GetDlgItem(kFontSizeBox)->UserType("huge");
    d->GetDlgItem(IDOK)->UserClick();  // refused with a message
    // A refused OK must leave the dialog open, so that the second size can be typed and accepted.
    EXPECT_TRUE(d->IsCreated());
    d->GetDlgItem(kFontSizeBox)->UserType("10");
    d->GetDlgItem(IDOK)->UserClick();
  });
  ASSERT_EQ(mixed.DoModal(), IDOK);
  EXPECT_NE(mixed.m_cf.Flags & CF_NOFACESEL, 0u);
  EXPECT_NE(mixed.m_cf.Flags & CF_NOSTYLESEL, 0u);
  EXPECT_EQ(mixed.m_cf.Flags & CF_NOSIZESEL, 0u);
  EXPECT_EQ(mixed.GetSize(), 100);
}

// The font dialog on a program's template, with a control of its own and
// the Apply button reaching the program's handler.
class FontFormatDialog : public CFontDialog {
 public:
  // The template is chosen before DoModal creates any control. CF_APPLY goes with the Apply
  // button, whose command the message map below sends to OnApply.
  FontFormatDialog() : CFontDialog(nullptr, CF_SCREENFONTS | CF_EFFECTS | CF_APPLY) { SetTemplate(340); }
  int small_caps = BST_INDETERMINATE;
  LOGFONT applied;
  int applies = 0;

 protected:
  // Runs in both directions: it sets the check box from small_caps when the dialog opens and reads
  // it back on OK. That is why the script first finds the box indeterminate and the test later
  // reads BST_UNCHECKED.
  void DoDataExchange(CDataExchange* pDX) override { DDX_Check(pDX, 1042, small_caps); }
  // Called while the dialog is still open, so the font has to come from the controls through
  // GetCurrentFont. The count shows that OK does not run this handler too.
  void OnApply() {
    ++applies;
    GetCurrentFont(&applied);
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(FontFormatDialog, CFontDialog)
ON_COMMAND(kFontApply, OnApply)
END_MESSAGE_MAP()

TEST_P(CommonDialogTest, FontDialogTakesTheProgramsTemplateAndItsExtraControls) {
  FontFormatDialog dialog;
  dialog_script::Push([](CDialog* d) {
    EXPECT_EQ(d->GetWindowText(), "Font Format");
    EXPECT_GT(d->GetDlgItem(kFontFaceBox)->GetCount(), 3);
    EXPECT_EQ(d->IsDlgButtonChecked(1042), static_cast<UINT>(BST_INDETERMINATE));
    d->GetDlgItem(kFontFaceBox)->UserType("Courier New");
    d->GetDlgItem(kFontSizeBox)->UserType("9");
    d->GetDlgItem(kFontApply)->UserClick();
    d->GetDlgItem(1042)->UserClick();  // indeterminate -> unchecked
    d->GetDlgItem(IDOK)->UserClick();
  });
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.applies, 1);
  EXPECT_STREQ(dialog.applied.lfFaceName, "Courier New");
  EXPECT_EQ(dialog.applied.lfHeight, -12);  // 9 points at 96 pixels per inch
  EXPECT_EQ(dialog.small_caps, BST_UNCHECKED);
  EXPECT_EQ(dialog.GetSize(), 90);
  // With no template 999 to load, DoModal reports failure with -1 and no script step is needed.
  CFontDialog missing(nullptr);
  missing.SetTemplate(999);
  EXPECT_EQ(missing.DoModal(), -1);
}

// An owner that keeps the flags of every find request.
class FindOwner : public CWnd {
 public:
  std::vector<DWORD> flags;
  std::vector<std::string> texts;
  // Static because the message map belongs to the class, not to one owner. The number is known
  // only at run time, so the test registers it before any dialog can post.
  static inline UINT message = 0;

 protected:
  LRESULT OnFindReplace(WPARAM, LPARAM lParam) {
    const auto* record = reinterpret_cast<const FINDREPLACE*>(lParam);
    // Flags and texts are copied at once: the record and its buffers are used again for the next
    // request, so a kept pointer would show only the last state.
    flags.push_back(record->Flags);
    texts.push_back(std::string(record->lpstrFindWhat) + "|" +
                    (record->lpstrReplaceWith != nullptr ? record->lpstrReplaceWith : ""));
    return 0;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(FindOwner, CWnd)
ON_REGISTERED_MESSAGE(FindOwner::message, OnFindReplace)
END_MESSAGE_MAP()

TEST_P(CommonDialogTest, FindAndReplacePostTheirFlagsToTheOwner) {
  FindOwner::message = RegisterWindowMessageA(FINDMSGSTRING);
  FindOwner owner;
  // The find dialogs are modeless and keep using the record and both buffers after FindTextA
  // returns, so these must outlive the dialogs.
  char find[50] = "cat";
  char replace[50] = "dog";
  FINDREPLACE record;
  record.hwndOwner = owner.m_hWnd;
  record.Flags = FR_DOWN | FR_MATCHCASE;
  record.lpstrFindWhat = find;
  record.wFindWhatLen = 50;
  record.lpstrReplaceWith = replace;
  record.wReplaceWithLen = 50;

  const HWND find_window = FindTextA(&record);
  ASSERT_NE(find_window, nullptr);
  CDialog* dialog = FindReplaceDialogFromHandle(find_window);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->GetDlgItemText(kFindWhat), "cat");
  EXPECT_EQ(dialog->IsDlgButtonChecked(kFindMatchCase), 1u);
  EXPECT_EQ(dialog->GetCheckedRadioButton(kFindUp, kFindDown), static_cast<int>(kFindDown));
  dialog->GetDlgItem(kFindWhat)->UserType("mouse");
  dialog->GetDlgItem(IDOK)->UserClick();
  dialog->GetDlgItem(kFindUp)->UserClick();
  dialog->GetDlgItem(kFindMatchCase)->UserClick();
  dialog->GetDlgItem(kFindWholeWord)->UserClick();
  dialog->GetDlgItem(IDOK)->UserClick();
  dialog->GetDlgItem(IDCANCEL)->UserClick();
  // The requests are posted, not sent, so the message loop has to run before they can be counted:
  // two searches and the notice that the dialog closed.
  WaitServingGui([&] { return owner.flags.size() == 3; }, 5000);
  EXPECT_EQ(FindReplaceDialogFromHandle(find_window), nullptr);

  // The same record is used again, so it carries over what the find dialog left in it: the text
  // "mouse" and the whole-word flag.
  const HWND replace_window = ReplaceTextA(&record);
  ASSERT_NE(replace_window, nullptr);
  dialog = FindReplaceDialogFromHandle(replace_window);
  dialog->GetDlgItem(kReplaceWith)->UserType("rat");
  dialog->GetDlgItem(kFindReplace)->UserClick();
  dialog->GetDlgItem(kFindReplaceAll)->UserClick();
  dialog->GetDlgItem(IDCANCEL)->UserClick();
  WaitServingGui([&] { return owner.flags.size() == 6; }, 5000);

  // The first request has the starting flags. Before the second, the clicks turn the direction up
  // (no FR_DOWN), match case off and whole word on. The replace requests keep whole word but have
  // FR_DOWN again.
  const std::vector<DWORD> expected = {
      FR_FINDNEXT | FR_DOWN | FR_MATCHCASE,   FR_FINDNEXT | FR_WHOLEWORD,
      FR_DIALOGTERM | FR_WHOLEWORD,           FR_REPLACE | FR_DOWN | FR_WHOLEWORD,
      FR_REPLACEALL | FR_DOWN | FR_WHOLEWORD, FR_DIALOGTERM | FR_DOWN | FR_WHOLEWORD,
  };
  EXPECT_EQ(owner.flags, expected);
  EXPECT_EQ(owner.texts.front(), "mouse|dog");
  EXPECT_EQ(owner.texts.back(), "mouse|rat");

  record.lpstrFindWhat = nullptr;
  EXPECT_EQ(FindTextA(&record), nullptr);
}

TEST_P(CommonDialogTest, ColourDialogChecksItsRangeAndReturnsTheColour) {
  CColorDialog dialog(RGB(1, 2, 3));
  dialog_script::Push([](CDialog* d) {
    EXPECT_EQ(d->GetDlgItemText(kColourRed), "1");
    d->GetDlgItem(kColourRed)->UserType("10");
    d->GetDlgItem(kColourGreen)->UserType("20");
    // 300 is above 255, the highest value of a colour part. OK must refuse it, put the focus on
    // the blue box and keep the dialog open; the red and green values typed before survive to the
    // result.
    d->GetDlgItem(kColourBlue)->UserType("300");
    win::prompt_script::Push(IDOK);
    d->GetDlgItem(IDOK)->UserClick();
    EXPECT_EQ(CWnd::GetFocus(), d->GetDlgItem(kColourBlue));
    d->GetDlgItem(kColourBlue)->UserType("30");
    d->GetDlgItem(IDOK)->UserClick();
  });
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.GetColor(), RGB(10, 20, 30));
}

// Runs each TEST_P above twice, once without a display toolkit and once on wx, so both must give
// the same results.
INSTANTIATE_TEST_SUITE_P(BothToolkits, CommonDialogTest,
                         ::testing::Values(GuiToolkit::kHeadless, GuiToolkit::kWx), testing::ToolkitName);

}  // namespace
}  // namespace kro::ui
