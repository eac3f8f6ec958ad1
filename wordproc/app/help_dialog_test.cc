/*
 * Runs a small dialog under the headless toolkit and checks which help requests its controls
 * cause. A test hands Run a function that plays the user; Run queues it in dialog_script, and
 * DoModal carries it out while the dialog is up. Help calls are collected in help_record and
 * pop-ups in prompt_script, both read after the dialog has closed. These records outlive a single
 * dialog, so the fixture resets them around each test, and tests that loop over cases reset
 * help_record themselves. The last test calls the application's own help entry without a dialog.
 */
#include "wordproc/dialogs/help_dialog.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/wx_start.h"
#include "platform/win/prompts.h"
#include "platform/win/testutil.h"
#include "wordproc/app/shell.h"
#include "wordproc/app/testing/start_settings.h"

namespace scrivane {
namespace {

using namespace kro::ui;

constexpr UINT kEdit = 1001;
constexpr UINT kHelped = 1002;
constexpr UINT kList = 1003;
// Wider than 16 bits on purpose of the check: cut to a WORD it would arrive as 0x77 and the
// expected pairs would not match.
constexpr DWORD kHelpedContext = 0x20077;

// The label must stay first, since the right-click test takes it as items().front(). Of these
// controls just the check box has a help id.
const ResDialogControl kControls[] = {
    {ControlKind::kText, 0xFFFF, "Label", 0, 0, 0, 0, nullptr, 0},
    {ControlKind::kEdit, kEdit, "", 0, 0, 0, 0, nullptr, 0},
    {ControlKind::kCheck, kHelped, "Helped", 0, 0, kHelpedContext, 0, nullptr, 0},
    {ControlKind::kList, kList, "", 0, 0, 0, 0, nullptr, 0},
    {ControlKind::kDefButton, IDOK, "OK", 0, 0, 0, 0, nullptr, 0},
};
const ResDialog kTemplate = {4711, "Help",    "MS Sans Serif",     8, 200, 120, 0,
                             0,    kControls, std::size(kControls)};

class HelpedDialog : public QmHelpDialog {
 public:
  // m_builtin holds a pointer to the template, which must therefore outlive the dialog; as a
  // namespace constant it does.
  HelpedDialog() : QmHelpDialog(kTemplate.id) { m_builtin = &kTemplate; }
  DECLARE_MESSAGE_MAP()
};
// The handler is inherited; the map merely ties it to a double click in the list.
BEGIN_MESSAGE_MAP(HelpedDialog, QmHelpDialog)
ON_CONTROL(LBN_DBLCLK, kList, DialogOkOnDoubleClick)
END_MESSAGE_MAP()

class HelpDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kro::win::prompt_script::Reset();
    dialog_script::Reset();
    help_record::Reset();
    ASSERT_EQ(StartGui(GuiChoice::kHeadless), GuiToolkit::kHeadless);
  }
  void TearDown() override {
    // The toolkit stops before the records are reset, so anything recorded while it stops is
    // cleared as well.
    StopGui();
    dialog_script::Reset();
    help_record::Reset();
    kro::win::prompt_script::Reset();
  }
  // Runs the dialog with `play` as the user; returns how it ended.
  int Run(const std::function<void(HelpedDialog*)>& play) {
    // The script has to be queued before DoModal, which would otherwise find no user to play.
    // Capturing play by reference works because DoModal ends before Run returns, and the cast
    // holds because the dialog run here is a HelpedDialog.
    dialog_script::Push([play](CDialog* d) { play(static_cast<HelpedDialog*>(d)); });
    HelpedDialog dialog;
    return dialog.DoModal();
  }
  static RECT ScreenRect(CDialogItem* item) {
    RECT rect;
    item->GetWindowRect(&rect);
    return rect;
  }
};

TEST_F(HelpDialogTest, F1GivesEveryControlAHelpPopUpWithItsPairs) {
  Run([](HelpedDialog* d) {
    EXPECT_NE(d->GetExStyle() & WS_EX_CONTEXTHELP, 0u);
    d->GotoDlgCtrl(d->GetDlgItem(kEdit));
    d->UserPressF1();  // no help id: the pop-up still shows, with (id, 0)
    d->GotoDlgCtrl(d->GetDlgItem(kHelped));
    d->UserPressF1();
    d->UserHelpClick(kHelped);  // the "?" cursor
  });
  const std::vector<HelpRequest> requests = help_record::Requests();
  ASSERT_EQ(requests.size(), 3u);
  // F1 and the question mark cursor share this command; a right click sends HELP_CONTEXTMENU
  // instead, as the next tests show.
  for (const HelpRequest& r : requests) EXPECT_EQ(r.command, HELP_WM_HELP);
  EXPECT_EQ(requests[0].pairs, (std::vector<DWORD>{kEdit, 0}));
  EXPECT_EQ(requests[1].pairs, (std::vector<DWORD>{kHelped, kHelpedContext}));
  EXPECT_EQ(requests[2].pairs, (std::vector<DWORD>{kHelped, kHelpedContext}));
  // Each opened the stand-in's "no topic" pop-up.
  ASSERT_EQ(kro::win::prompt_script::Shown().size(), 3u);
  EXPECT_EQ(kro::win::prompt_script::Shown().back().text, kNoHelpTopic);
}

TEST_F(HelpDialogTest, RightClickPassesOverStaticTextsToTheControlBelow) {
  struct Case {
    const char* what;
    bool over_helped;          // the static text lies over the helped control
    bool hide_helped;          // the control below is hidden
    std::vector<DWORD> pairs;  // empty: no help opened
  } const cases[] = {
      {"static over a helped control", true, false, {kHelped, kHelpedContext}},
      {"static over a hidden helped control", true, true, {kHelped, kHelpedContext}},
      {"static alone", false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture resets the records only around the whole test, so without this the second case
    // would count the first one's request too.
    help_record::Reset();
    Run([&c](HelpedDialog* d) {
      CDialogItem* label = d->items().front();
      CDialogItem* helped = d->GetDlgItem(kHelped);
      // Once the label has the check box's rectangle, its centre lies over both controls.
      if (c.over_helped) label->SetClientRect(helped->client_rect());
      if (c.hide_helped) helped->ShowWindow(SW_HIDE);
      const RECT r = ScreenRect(label);
      const POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
      // The lookup finds the control under the label even when that control is hidden, and gives
      // null where the label lies alone; hence the comparison with over_helped and not with
      // hide_helped.
      EXPECT_EQ(ChildControlAtPoint(d->m_hWnd, at.x, at.y) != nullptr, c.over_helped);
      d->UserRightClickAt(at);
    });
    const std::vector<HelpRequest> requests = help_record::Requests();
    if (c.pairs.empty()) {
      EXPECT_TRUE(requests.empty());
      continue;
    }
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].command, HELP_CONTEXTMENU);
    EXPECT_EQ(requests[0].pairs, c.pairs);
  }
}

TEST_F(HelpDialogTest, RightClickOnAControlWithoutHelpStillOpensThePopUp) {
  Run([](HelpedDialog* d) { d->UserRightClick(kEdit); });
  const std::vector<HelpRequest> requests = help_record::Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].command, HELP_CONTEXTMENU);
  // A control without a help id still sends its own id with 0, unlike the lone static text, which
  // sends nothing.
  EXPECT_EQ(requests[0].pairs, (std::vector<DWORD>{kEdit, 0}));
}

TEST_F(HelpDialogTest, ChildrenForwardHelpAndLoseTheirPropertyWhenDestroyed) {
  // Adding a string that is already in the global atom table gives the same atom, so this one
  // finds the property the dialog sets under that name.
  const ATOM atom = GlobalAddAtom("SubClassedForHelp");
  std::vector<HWND> children;
  Run([&](HelpedDialog* d) {
    for (CDialogItem* item : d->items()) {
      children.push_back(item->m_hWnd);
      EXPECT_NE(GetProp(item->m_hWnd, atom), nullptr);
      EXPECT_EQ(GetWindowLongPtr(item->m_hWnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&HelpChildProc));
    }
    // WM_HELP sent straight to a control reaches the dialog.
    HELPINFO info;
    info.iCtrlId = static_cast<int>(kHelped);
    info.hItemHandle = d->GetDlgItem(kHelped)->m_hWnd;
    // The message goes to the control and not to the dialog, so it must pass through
    // HelpChildProc; the answer 1 comes back by the same way.
    EXPECT_EQ(SendMessage(d->GetDlgItem(kHelped)->m_hWnd, WM_HELP, 0, reinterpret_cast<LPARAM>(&info)), 1);
  });
  ASSERT_EQ(help_record::Requests().size(), 1u);
  EXPECT_EQ(help_record::Requests()[0].pairs, (std::vector<DWORD>{kHelped, kHelpedContext}));
  for (HWND child : children) EXPECT_EQ(GetProp(child, atom), nullptr);
}

TEST_F(HelpDialogTest, ListDoubleClickConfirmsTheDialog) {
  EXPECT_EQ(Run([](HelpedDialog* d) {
              CDialogItem* list = d->GetDlgItem(kList);
              list->AddString("one");
              list->UserDoubleClick(0);
            }),
            IDOK);
  // Without the double click the same dialog ends with IDCANCEL, which shows that the IDOK above
  // comes from the click and not from the script running out.
  EXPECT_EQ(Run([](HelpedDialog* d) { d->GetDlgItem(kList)->AddString("one"); }), IDCANCEL);
}

TEST_F(HelpDialogTest, ApplicationHelpByContextOpensTheIndex) {
  kro::win::testing::ScopedRegistryDir registry;
  CScrivaneApp app;
  const char* argv[] = {"/opt/scrivane/scrivane"};
  // The help file's path is made from this program path with ".hlp" added.
  app.SetCommandLine(1, argv);
  struct Case {
    UINT command;
    UINT sent;
  } const cases[] = {{1, 3}, {3, 3}, {HELP_CONTEXTMENU, HELP_CONTEXTMENU}};
  for (const Case& c : cases) {
    help_record::Reset();
    // Commands 1 and 3 both go out as 3, so the topic number 42 selects no topic of its own; the
    // context menu command passes unchanged.
    app.WinHelp(c.command == HELP_CONTEXTMENU ? 0 : 42, c.command);
    const std::vector<HelpRequest> requests = help_record::Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].command, c.sent);
    EXPECT_EQ(requests[0].file, "/opt/scrivane/scrivane.hlp");
  }
}

}  // namespace
}  // namespace scrivane
