// Dialogs from templates on both toolkits: data exchange with every control
// kind, range checks, modeless lifetime, context help and subclassing.
#include "platform/ui/dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/cmd_target.h"
#include "platform/ui/testutil.h"
#include "platform/win/prompts.h"

namespace kro::ui {
namespace {

using testing::GuiTest;

// The ids of the test template (testdata/ui_tests.rc, dialog 300).
enum : UINT {
  kDialog = 300,
  kName = 301,
  kCount = 302,
  kStyle = 303,
  kFont = 304,
  kPages = 305,
  kBold = 306,
  // The three radio buttons need consecutive ids. DDX_Radio is given kLeft alone and the member
  // holds the offset from it, so an align of 1 means 308, kCentre. GetCheckedRadioButton takes the
  // range from kLeft to kRight.
  kLeft = 307,
  kCentre = 308,
  kRight = 309,
  kObjects = 310,
  kZoom = 311,
  kSample = 312,
  kPicture = 313,
  kApply = 314,
};

// A dialog with a member for every control kind.
class EveryControlDialog : public CDialog {
 public:
  explicit EveryControlDialog(CWnd* parent = nullptr) : CDialog(kDialog, parent) {}

  // The starting values differ from what the first test enters, so a value that was shown but not
  // saved back, or the reverse, is noticed.
  std::string name = "Letter";
  int count = 3;
  int style = 1;
  std::string font = "Courier New";
  int page = 2;
  int bold = BST_INDETERMINATE;
  int align = 1;
  int zoom = 40;
  // Null until DDX_Control fills it during the first exchange. It points at the dialog's own item,
  // and nothing here deletes it.
  CDialogItem* objects = nullptr;
  // Ids in the order in which OnCommand received them, including those it passes on to the base
  // class.
  std::vector<UINT> commands;
  int applied = 0;

 protected:
  BOOL OnInitDialog() override {
    // The range has to be in place before the base call, which shows the members: the slider then
    // takes zoom 40 within 10 to 200, and the first test can move it to 150.
    GetDlgItem(kZoom)->SetRange(10, 200);
    CDialog::OnInitDialog();
    // The list can be filled only after the base call, because the exchange it runs is what sets
    // objects.
    objects->SetImageCount(2);
    objects->InsertItem(0, "Frame", 1);
    objects->SetItemText(0, 1, "Drawing");
    // The item data runs against the row order, 2 for the first row and 1 for the second, so an
    // ascending sort has to swap the rows.
    objects->SetItemData(0, 2);
    // Texts inside the program are Windows-1252, where the accented letter is the single byte E9.
    // The UserType calls in the tests take UTF-8 instead.
    objects->InsertItem(1, "Caf\xe9", 0);
    objects->SetItemText(1, 1, "Picture");
    objects->SetItemData(1, 1);
    // TRUE leaves the choice of the first focus to the dialog. The first test expects it on kName.
    return TRUE;
  }
  // The same list serves both directions: it shows the members when the dialog opens and reads the
  // controls back on OK or UpdateData(TRUE). Each DDV check has to stand directly after the DDX
  // call of its control, because a failure returns the focus to the control exchanged last.
  void DoDataExchange(CDataExchange* pDX) override {
    DDX_Text(pDX, kName, name);
    // The limit already applies while the user types, not just on saving: a later test types 13
    // characters and finds 12 in the box.
    DDV_MaxChars(pDX, name, 12);
    DDX_Text(pDX, kCount, count);
    DDV_MinMaxInt(pDX, count, 1, 99);
    DDX_CBIndex(pDX, kStyle, style);
    // This combo box is exchanged by its text and kStyle by its index. "Courier New" is expected
    // to select index 1.
    DDX_CBString(pDX, kFont, font);
    DDX_LBIndex(pDX, kPages, page);
    DDX_Check(pDX, kBold, bold);
    DDX_Radio(pDX, kLeft, align);
    DDX_Slider(pDX, kZoom, zoom);
    DDX_Control(pDX, kObjects, objects);
  }
  // The id is recorded before anything is decided, so handled and unhandled commands both appear.
  // Apply is used up here and leaves the dialog open. The others go to the base class, which deals
  // with OK and Cancel.
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    commands.push_back(LOWORD(wParam));
    // The low word is the control's id and the high word its notification code, so other
    // notifications from the same button do not count as an apply.
    if (LOWORD(wParam) == kApply && HIWORD(wParam) == BN_CLICKED) {
      ++applied;
      return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
  }
};

// Each test runs once per toolkit. The script and help records are shared outside the fixture, so
// they are cleared around each test to keep one test's leftovers out of the next.
class DialogTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    dialog_script::Reset();
    help_record::Reset();
  }
  void TearDown() override {
    dialog_script::Reset();
    GuiTest::TearDown();
  }
};

TEST_P(DialogTest, EveryControlShowsAndSavesItsMember) {
  EveryControlDialog dialog;
  // The pushed function runs while DoModal is running and plays the user. It has to end by closing
  // the dialog, here with OK, or DoModal would not return.
  dialog_script::Push([](CDialog* d) {
    // What OnInitDialog showed.
    EXPECT_EQ(d->GetDlgItemText(kName), "Letter");
    EXPECT_EQ(d->GetDlgItemText(kCount), "3");
    EXPECT_EQ(d->GetDlgItem(kStyle)->GetCurSel(), 1);
    EXPECT_EQ(d->GetDlgItem(kFont)->GetCurSel(), 1);
    EXPECT_EQ(d->GetDlgItem(kPages)->GetCurSel(), 2);
    EXPECT_EQ(d->IsDlgButtonChecked(kBold), static_cast<UINT>(BST_INDETERMINATE));
    EXPECT_EQ(d->GetCheckedRadioButton(kLeft, kRight), static_cast<int>(kCentre));
    EXPECT_EQ(d->GetDlgItem(kZoom)->GetPos(), 40);
    EXPECT_EQ(d->GetDlgItem(kObjects)->GetColumnCount(), 2);
    EXPECT_EQ(CWnd::GetFocus(), d->GetDlgItem(kName));  // the first control that takes the focus
    // The user changes every control.
    d->GetDlgItem(kName)->UserType("Caf\xc3\xa9 note");
    d->GetDlgItem(kCount)->UserType("42");
    d->GetDlgItem(kStyle)->UserType("heading 2");  // typed in the editable box: its item
    d->GetDlgItem(kFont)->UserType("Arial");
    d->GetDlgItem(kPages)->UserSelect(0);
    d->GetDlgItem(kBold)->UserClick();  // indeterminate -> unchecked
    d->GetDlgItem(kRight)->UserClick();
    d->GetDlgItem(kZoom)->UserSetPos(150);
    d->GetDlgItem(kObjects)->UserSelect(1);
    // Apply goes through OnCommand and only raises the counter. The OK click after it saves the
    // members and ends DoModal.
    d->GetDlgItem(kApply)->UserClick();
    d->GetDlgItem(IDOK)->UserClick();
  });
  ASSERT_EQ(dialog.DoModal(), IDOK);
  // The two UTF-8 bytes C3 A9 that were typed arrive as the one byte E9, which leaves 9 bytes and
  // fits the limit of 12.
  EXPECT_EQ(dialog.name, "Caf\xe9 note");
  EXPECT_EQ(dialog.count, 42);
  EXPECT_EQ(dialog.style, 2);
  EXPECT_EQ(dialog.font, "Arial");
  EXPECT_EQ(dialog.page, 0);
  EXPECT_EQ(dialog.bold, BST_UNCHECKED);
  EXPECT_EQ(dialog.align, 2);
  EXPECT_EQ(dialog.zoom, 150);
  EXPECT_EQ(dialog.applied, 1);
  // The window is gone at this point, but the dialog object still lives on the stack, so its
  // members can be read.
  EXPECT_FALSE(dialog.IsCreated());
}

TEST_P(DialogTest, EditsRefuseWhatWindows1252CannotHoldAndCountBytes) {
  EveryControlDialog dialog;
  dialog_script::Push([](CDialog* d) {
    CDialogItem* name = d->GetDlgItem(kName);
    name->UserType("\xe2\x82\xac 5");  // the euro sign has a byte
    EXPECT_EQ(name->GetWindowText(), "\x80 5");
    // The text is refused as a whole: the part before the CJK character is not taken either, and
    // the earlier text stays.
    name->UserType("\xe2\x82\xac 5 \xe4\xb8\xad");  // a CJK character has none: refused
    EXPECT_EQ(name->GetWindowText(), "\x80 5");
    // Thirteen accented letters are 26 bytes in UTF-8 but 13 in Windows-1252. Since 12 of them are
    // kept, the limit counts converted bytes. The last letter is split over two literals, which
    // the compiler joins.
    name->UserType(
        "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3"
        "\xa9");
    EXPECT_EQ(name->GetWindowText(), std::string(12, '\xe9'));  // 13 characters, limit 12 bytes
    d->EndDialog(IDCANCEL);
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(dialog.name, "Letter");  // cancelled: nothing saved
}

TEST_P(DialogTest, RangeFailureShowsThePromptReturnsFocusAndKeepsTheDialog) {
  EveryControlDialog dialog;
  struct Case {
    const char* typed;
    const char* prompt;
  };
  // The values 0 and 100 lie just outside 1 to 99 and fail the range check. "4x" and the empty
  // text are no numbers at all and get the other prompt. Being static, the table can be read by
  // the lambda without a capture.
  static const Case kCases[] = {
      {"0", "Please enter a number from 1 to 99."},
      {"100", "Please enter a number from 1 to 99."},
      {"4x", "Please enter a whole number."},
      {"", "Please enter a whole number."},
  };
  dialog_script::Push([](CDialog* d) {
    auto* dlg = static_cast<EveryControlDialog*>(d);
    for (const Case& c : kCases) {
      // Clearing the record on each pass makes Shown() hold only this pass's prompt. The answer
      // has to be queued before the prompt appears.
      win::prompt_script::Reset();
      win::prompt_script::Push(IDOK);
      // Work on kName comes before and after the typing in kCount, so finding the focus on kCount
      // afterwards shows that the failed exchange put it there.
      d->GetDlgItem(kName)->SetFocus();
      d->GetDlgItem(kCount)->UserType(c.typed);
      d->GetDlgItem(kName)->UserType("Changed");
      EXPECT_FALSE(d->UpdateData(TRUE)) << c.typed;
      const std::vector<win::PromptRecord> shown = win::prompt_script::Shown();
      ASSERT_EQ(shown.size(), 1u) << c.typed;
      EXPECT_EQ(shown[0].text, c.prompt);
      EXPECT_EQ(CWnd::GetFocus(), d->GetDlgItem(kCount));
      // OK does not close the dialog either.
      win::prompt_script::Push(IDOK);
      // The click runs the same exchange and prompts a second time, which is why another answer
      // was queued for it.
      d->GetDlgItem(IDOK)->UserClick();
      EXPECT_TRUE(d->IsCreated());
    }
    // Blanks around a number are accepted. The name left by the loop, "Changed", has 7 bytes and
    // passes its own check, so OK can close the dialog now.
    dlg->GetDlgItem(kCount)->UserType(" 7 ");
    d->GetDlgItem(IDOK)->UserClick();
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.count, 7);
}

// A modeless dialog that deletes itself once its window is gone.
class ModelessDialog : public CDialog {
 public:
  explicit ModelessDialog(bool* deleted) : CDialog(kDialog), deleted_(deleted) {}
  // Writes through a pointer to the test's own variable, which therefore has to outlive the
  // dialog.
  ~ModelessDialog() override { *deleted_ = true; }

 protected:
  // This runs after the window has been destroyed. Deleting the object here requires that it was
  // created with new, and nothing may touch it afterwards.
  void PostNcDestroy() override { delete this; }

 private:
  bool* deleted_;
};

TEST_P(DialogTest, ModelessDialogDeletesItselfWhenClosed) {
  for (UINT button : {IDOK, IDCANCEL}) {
    bool deleted = false;
    auto* dialog = new ModelessDialog(&deleted);
    ASSERT_TRUE(dialog->Create(kDialog));
    EXPECT_TRUE(dialog->IsWindowVisible());
    EXPECT_FALSE(dialog->IsModal());
    // The handle is copied now because the click below may delete the dialog, after which its
    // members cannot be read.
    const HWND handle = dialog->m_hWnd;
    dialog->GetDlgItem(static_cast<int>(button))->UserClick();
    // The condition is constantly false, so the wait serves events until its limit runs out,
    // giving a delayed destruction the chance to happen.
    WaitServingGui([] { return false; }, 50);
    EXPECT_TRUE(deleted) << button;
    EXPECT_EQ(CWnd::FromHandle(handle), nullptr);
  }
  // There is no template for id 999: the modal call reports -1 and the modeless one FALSE.
  CDialog missing(999);
  EXPECT_EQ(missing.DoModal(), -1);
  EXPECT_FALSE(missing.Create(999));
}

// Help as the program's dialogs handle it: WM_HELP and WM_CONTEXTMENU reach
// the dialog, which opens help for the control with its pairs.
class HelpDialog : public CDialog {
 public:
  HelpDialog() : CDialog(kDialog) {}
  std::vector<UINT> messages;
  // GlobalAddAtom returns the same atom for the same string, so the static ChildProc can look up
  // the property without access to this member.
  ATOM atom = GlobalAddAtom("SubClassedForHelp");
  // A window procedure has no object, so the control's previous procedure is kept as a property of
  // its window and fetched for each message.
  static LRESULT ChildProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto previous = reinterpret_cast<WNDPROC>(GetProp(hWnd, GlobalAddAtom("SubClassedForHelp")));
    // Help is sent to the parent and not given to the previous procedure, so the dialog gets each
    // request once.
    if (message == WM_HELP) {
      ++forwarded;
      kro::ui::SendMessage(kro::ui::GetParent(hWnd), message, wParam, lParam);
      return 1;
    }
    // WM_NCDESTROY is the last message of a window. The previous procedure was read above and can
    // finish first, then the property is removed.
    if (message == WM_NCDESTROY) {
      const LRESULT result = CallWindowProc(previous, hWnd, message, wParam, lParam);
      RemoveProp(hWnd, GlobalAddAtom("SubClassedForHelp"));
      ++removed;
      return result;
    }
    return CallWindowProc(previous, hWnd, message, wParam, lParam);
  }
  // Both counters are shared by all instances and outlive each dialog, so the test resets them
  // before each toolkit's run.
  static inline int forwarded = 0;
  static inline int removed = 0;

 protected:
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    ModifyStyleEx(0, WS_EX_CONTEXTHELP);
    for (HWND child = GetWindow(m_hWnd, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
      // The inner call runs first: it installs ChildProc and returns the procedure it replaced,
      // which is then stored as the property.
      SetProp(child, atom,
              reinterpret_cast<HANDLE>(
                  SetWindowLongPtr(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ChildProc))));
    }
    return TRUE;
  }
  LRESULT OnHelpInfo(WPARAM, LPARAM lParam) {
    messages.push_back(WM_HELP);
    const auto* info = reinterpret_cast<const HELPINFO*>(lParam);
    const HWND control = static_cast<HWND>(info->hItemHandle);
    // The array holds pairs of control id and help id, ended by a pair of zeros. For kCount it is
    // 302, 5302, 0, 0, and the recorded request shows only the first pair.
    const DWORD pairs[4] = {static_cast<DWORD>(GetWindowLongPtr(control, GWL_ID)),
                            GetWindowContextHelpId(control), 0, 0};
    WinHelp(control, "scrivane.hlp", HELP_WM_HELP, reinterpret_cast<ULONG_PTR>(pairs));
    return FALSE;
  }
  LRESULT OnContextMenu(WPARAM wParam, LPARAM) {
    messages.push_back(WM_CONTEXTMENU);
    // For WM_CONTEXTMENU the control's handle comes directly in wParam, not in a structure as with
    // WM_HELP.
    const auto control = reinterpret_cast<HWND>(wParam);
    const DWORD pairs[4] = {static_cast<DWORD>(GetWindowLongPtr(control, GWL_ID)),
                            GetWindowContextHelpId(control), 0, 0};
    WinHelp(control, "scrivane.hlp", HELP_CONTEXTMENU, reinterpret_cast<ULONG_PTR>(pairs));
    return 0;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(HelpDialog, CDialog)
ON_MESSAGE(WM_HELP, OnHelpInfo)
ON_MESSAGE(WM_CONTEXTMENU, OnContextMenu)
END_MESSAGE_MAP()

TEST_P(DialogTest, ContextHelpReachesTheDialogAndRecordsTheRequest) {
  HelpDialog::forwarded = 0;
  HelpDialog::removed = 0;
  HelpDialog dialog;
  dialog_script::Push([](CDialog* d) {
    EXPECT_NE(d->GetExStyle() & WS_EX_CONTEXTHELP, 0u);
    // Each of the four requests below ends in a prompt, so each needs an answer of its own.
    win::prompt_script::Push({IDOK, IDOK, IDOK, IDOK});
    d->GetDlgItem(kCount)->SetFocus();
    d->UserPressF1();  // a help id
    d->GetDlgItem(kBold)->SetFocus();
    d->UserPressF1();          // none: still a request, with help id 0
    d->UserHelpClick(kStyle);  // "?" mode
    d->UserRightClick(kPages);
    EXPECT_EQ(win::prompt_script::Shown().size(), 4u);
    EXPECT_EQ(win::prompt_script::Shown().back().text, kNoHelpTopic);
    RECT rect;
    ASSERT_TRUE(GetWindowRect(d->GetDlgItem(kPages)->m_hWnd, &rect));
    POINT inside{rect.left + 2, rect.top + 2};
    EXPECT_TRUE(PtInRect(&rect, inside));
    d->EndDialog(IDCANCEL);
  });
  dialog.DoModal();
  const std::vector<HelpRequest> requests = help_record::Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].command, HELP_WM_HELP);
  EXPECT_EQ(requests[0].file, "scrivane.hlp");
  EXPECT_EQ(requests[0].pairs, (std::vector<DWORD>{kCount, 5302}));
  EXPECT_EQ(requests[1].pairs, (std::vector<DWORD>{kBold, 0}));
  EXPECT_EQ(requests[2].pairs, (std::vector<DWORD>{kStyle, 0}));
  EXPECT_EQ(requests[3].command, HELP_CONTEXTMENU);
  EXPECT_EQ(requests[3].pairs, (std::vector<DWORD>{kPages, 0}));
  EXPECT_EQ(dialog.messages, (std::vector<UINT>{WM_HELP, WM_HELP, WM_HELP, WM_CONTEXTMENU}));
  // The right click is not counted, because ChildProc passes WM_CONTEXTMENU on without raising the
  // counter.
  EXPECT_EQ(HelpDialog::forwarded, 3);  // every F1 and "?" went through the subclass
  // The dialog has 18 direct child windows, so adding or removing a control in the template
  // changes this number.
  EXPECT_EQ(HelpDialog::removed, 18);   // each control's property went with it
}

// Comparing instead of subtracting avoids overflow and the narrowing from LPARAM to int. For 1 and
// 2 the result is -1, or 1 when descending is not zero.
int CompareData(LPARAM a, LPARAM b, LPARAM descending) {
  const int order = a < b ? -1 : a > b ? 1 : 0;
  return descending != 0 ? -order : order;
}

TEST_P(DialogTest, ListViewSortsRowsAndRunTimeButtonsCommand) {
  EveryControlDialog dialog;
  dialog_script::Push([](CDialog* d) {
    CDialogItem* list = d->GetDlgItem(kObjects);
    list->UserSelect(0);  // "Frame", data 2
    // Ascending by item data, the row with 1 comes first and "Frame" with 2 moves to row 1, taking
    // its second column, image and selection along.
    ASSERT_TRUE(list->SortItems(&CompareData, 0));
    EXPECT_EQ(list->GetItemText(0, 0), "Caf\xe9");
    EXPECT_EQ(list->GetItemText(1, 1), "Drawing");
    EXPECT_EQ(list->GetItemImage(1), 1);
    EXPECT_EQ(list->GetCurSel(), 1);  // the selection follows its row
    ASSERT_TRUE(list->SortItems(&CompareData, 1));
    EXPECT_EQ(list->GetItemText(0, 0), "Frame");
    // Id 400 is not in the template. Its click still reaches OnCommand, where it is recorded last
    // because EndDialog adds no command.
    CDialogItem* more = d->CreateItem(ControlKind::kButton, 400, "&More");
    ASSERT_NE(more, nullptr);
    more->UserClick();
    d->EndDialog(IDCANCEL);
  });
  dialog.DoModal();
  EXPECT_EQ(dialog.commands.back(), 400u);
}

// A dialog that measures and draws its owner-drawn controls.
class OwnerDrawDialog : public CDialog {
 public:
  OwnerDrawDialog() : CDialog(kDialog) {}
  std::vector<UINT> drawn_states;

 protected:
  LRESULT OnMeasureItem(WPARAM wParam, LPARAM lParam) {
    auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
    // Only kPages gets heights here: 10, 12 and 14 for items 0 to 2. As they differ, a wrong
    // itemID would shift the colours the test looks for.
    if (wParam == kPages) measure->itemHeight = 10 + 2 * measure->itemID;
    return TRUE;
  }
  LRESULT OnDrawItem(WPARAM wParam, LPARAM lParam) {
    const auto* draw = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    const gdi::Colour colours[] = {gdi::Rgb(255, 0, 0), gdi::Rgb(0, 255, 0), gdi::Rgb(0, 0, 255)};
    // The remainder keeps the index within the three colours whatever the itemID is.
    const gdi::Colour colour = wParam == kSample ? gdi::Rgb(0, 0, 128) : colours[draw->itemID % 3];
    const RECT& r = draw->rcItem;
    draw->hDC->FillRect({r.left, r.top, r.right, r.bottom}, gdi::Brush::Solid(colour));
    // Only the selected bit is kept, so focus or other state bits cannot disturb the comparison.
    if (wParam == kPages) drawn_states.push_back(draw->itemState & ODS_SELECTED);
    return TRUE;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(OwnerDrawDialog, CDialog)
ON_MESSAGE(WM_MEASUREITEM, OnMeasureItem)
ON_MESSAGE(WM_DRAWITEM, OnDrawItem)
END_MESSAGE_MAP()

TEST_P(DialogTest, OwnerDrawnControlsAreMeasuredAndDrawnByTheDialog) {
  OwnerDrawDialog dialog;
  dialog_script::Push([](CDialog* d) {
    CDialogItem* pages = d->GetDlgItem(kPages);
    CDialogItem* sample = d->GetDlgItem(kSample);
    ASSERT_TRUE(pages->IsOwnerDrawn());
    ASSERT_TRUE(sample->IsOwnerDrawn());
    EXPECT_TRUE(d->GetDlgItem(kFont)->IsOwnerDrawn());
    EXPECT_FALSE(d->GetDlgItem(kStyle)->IsOwnerDrawn());
    pages->UserSelect(1);
    std::unique_ptr<gdi::Dc> image = gdi::Dc::CreateImage(200, 60);
    pages->PaintOn(image.get());
    // Heights 10, 12 and 14: the items lie at 0, 10 and 22.
    EXPECT_EQ(image->Pixel(5, 5), gdi::Rgb(255, 0, 0));
    EXPECT_EQ(image->Pixel(5, 15), gdi::Rgb(0, 255, 0));
    EXPECT_EQ(image->Pixel(5, 30), gdi::Rgb(0, 0, 255));
    // The three heights add up to 36, so this point lies below the last item and keeps the
    // background.
    EXPECT_EQ(image->Pixel(5, 40), gdi::kWhite);
    sample->PaintOn(image.get());
    EXPECT_EQ(image->Pixel(5, 5), gdi::Rgb(0, 0, 128));
    d->EndDialog(IDOK);
  });
  dialog.DoModal();
  ASSERT_GE(dialog.drawn_states.size(), 3u);
  // PaintOn draws the three items in order, so the last three records are its own: only the middle
  // one, item 1, is selected.
  const size_t first = dialog.drawn_states.size() - 3;  // wx may have painted the list on screen before
  EXPECT_EQ(dialog.drawn_states[first], 0u);
  EXPECT_EQ(dialog.drawn_states[first + 1], ODS_SELECTED);
  EXPECT_EQ(dialog.drawn_states[first + 2], 0u);
}

// A row of buttons wider than the template widens the dialog: every button
// lies inside it, side by side.
TEST_P(DialogTest, ButtonsTooManyForARowStandInAColumnInsideTheDialog) {
  // The using declarations make the two layout functions callable from the test.
  struct ButtonsDialog : CDialog {
    ButtonsDialog() : CDialog(360) {}
    using CDialog::layout_height;
    using CDialog::layout_width;
  } dialog;
  dialog_script::Push([&dialog](CDialog* d) {
    int bottom = 0;
    // Each button has to start at or below the bottom of the one before it, which makes a column
    // in this order, and none may pass the right edge.
    for (int id : {361, 362, 363, 364, IDOK, IDCANCEL}) {
      const RECT r = d->GetDlgItem(id)->client_rect();
      EXPECT_GE(r.top, bottom) << id;
      EXPECT_LE(r.right, dialog.layout_width()) << id;
      bottom = r.bottom;
    }
    EXPECT_LE(bottom, dialog.layout_height());
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
}

INSTANTIATE_TEST_SUITE_P(BothToolkits, DialogTest, ::testing::Values(GuiToolkit::kHeadless, GuiToolkit::kWx),
                         testing::ToolkitName);

}  // namespace
}  // namespace kro::ui
