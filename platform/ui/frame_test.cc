// Frames with menus, tool bars and status bars; a view painting through the
// drawing layer; on both toolkits where the behaviour is shared.
#include <gtest/gtest.h>
#include <signal.h>
#include <wx/aui/aui.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/statusbr.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/font.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/dialog.h"
#include "platform/ui/menu.h"
#include "platform/ui/document.h"
#include "platform/ui/splitter.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/testutil.h"
#include "platform/ui/tool_bar.h"
#include "platform/ui/toolbar_manager.h"
#include "platform/ui/view.h"
#include "platform/ui/win_app.h"
#include "platform/win/testutil.h"

namespace kro::ui {
namespace {

using testing::GuiTest;

constexpr UINT kIdBold = 32779;
constexpr UINT kIdNoHandler = 32999;
constexpr gdi::Colour kRed = gdi::Rgb(255, 0, 0);

class PaintDoc : public CDocument {
  DECLARE_DYNCREATE(PaintDoc)
};
IMPLEMENT_DYNCREATE(PaintDoc, CDocument)

// Fills its client area white with a red square at (10, 10)-(60, 60) and a line of text.
class PaintView : public CView {
  DECLARE_DYNCREATE(PaintView)

 public:
  void OnInitialUpdate() override {
    SetScrollRange(SB_VERT, 0, 2000, 400);
    CView::OnInitialUpdate();
  }
  void OnDraw(gdi::Dc* dc) override {
    ++paints;
    if (!font_) {
      gdi::LogFont request;
      request.height = -16;
      request.SetFace("Arial");
      font_ = gdi::Font::Create(request);
    }
    dc->SelectFont(font_.get());
    dc->FillRect({0, 0, 4000, 4000}, gdi::Brush::Solid(gdi::kWhite));
    dc->FillRect({10, 10, 60, 60}, gdi::Brush::Solid(kRed));
    dc->TextOut({80, 20}, "Caf\xe9 through the drawing layer");
  }
  void OnBold() {}
  int paints = 0;
  std::unique_ptr<gdi::Font> font_;
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(PaintView, CView)
ON_COMMAND(kIdBold, OnBold)
END_MESSAGE_MAP()
IMPLEMENT_DYNCREATE(PaintView, CView)

std::unique_ptr<gdi::Bitmap> Strip(int images) {
  auto strip = gdi::Bitmap::Create(16 * images, 15);
  auto dc = gdi::Dc::CreateForSurface(strip->surface(), 16 * images, 15);
  for (int i = 0; i < images; ++i) {
    dc->FillRect({i * 16, 0, i * 16 + 16, 15}, gdi::Brush::Solid(gdi::Rgb(40 * i, 120, 255 - 40 * i)));
  }
  return strip;
}

class FrameTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    if (IsSkipped()) return;
    app_ = std::make_unique<CWinApp>("Scrivane");
    app_->SetRegistryKey("Tarrow International");
  }
  void TearDown() override {
    app_.reset();
    GuiTest::TearDown();
  }

  // A main frame with two bars: the standard one and a second.
  struct Bars {
    CMDIFrameWnd* frame = nullptr;
    std::unique_ptr<CToolBar> standard;
    std::unique_ptr<CToolBar> format;
  };
  Bars MakeFrame() {
    Bars b;
    b.frame = new CMDIFrameWnd;
    b.frame->Create("Scrivane");
    app_->m_pMainWnd = b.frame;
    auto strip = Strip(4);
    const UINT standard[] = {ID_FILE_NEW, ID_FILE_OPEN, ID_SEPARATOR, ID_FILE_SAVE, ID_FILE_PRINT};
    const UINT format[] = {kIdBold};
    b.standard = std::make_unique<CToolBar>();
    b.standard->Create(b.frame, AFX_IDW_TOOLBAR);
    b.standard->LoadBitmapStrip(*strip);
    b.standard->SetButtons(standard, 5);
    b.format = std::make_unique<CToolBar>();
    b.format->Create(b.frame, AFX_IDW_TOOLBAR + 1);
    b.format->LoadBitmapStrip(*strip);
    b.format->SetButtons(format, 1);
    b.frame->EnableDocking(CBRS_ALIGN_ANY);
    return b;
  }
  void Close(Bars& b) {
    b.standard.reset();
    b.format.reset();
    b.frame->DestroyWindow();
    app_->m_pMainWnd = nullptr;
  }

  win::testing::ScopedRegistryDir registry_;
  std::unique_ptr<CWinApp> app_;
};

std::vector<UINT> ButtonIds(const CToolBar& bar) {
  std::vector<UINT> ids;
  for (int i = 0; i < bar.GetCount(); ++i) ids.push_back(bar.GetItemID(i));
  return ids;
}

TEST_P(FrameTest, CustomisedBarLayoutIsRestoredByANewFrame) {
  Bars first = MakeFrame();
  first.standard->MoveButton(0, 3);  // New after Save
  first.frame->ShowControlBar(first.format.get(), FALSE);
  first.frame->DockControlBar(first.standard.get(), AFX_IDW_DOCKBAR_LEFT);
  first.frame->SaveBarState("Toolbars");
  Close(first);

  Bars second = MakeFrame();
  EXPECT_EQ(ButtonIds(*second.standard),
            (std::vector<UINT>{ID_FILE_NEW, ID_FILE_OPEN, 0, ID_FILE_SAVE, ID_FILE_PRINT}));
  second.frame->LoadBarState("Toolbars");
  EXPECT_EQ(ButtonIds(*second.standard),
            (std::vector<UINT>{ID_FILE_OPEN, 0, ID_FILE_SAVE, ID_FILE_NEW, ID_FILE_PRINT}));
  EXPECT_EQ(second.standard->dock_side(), AFX_IDW_DOCKBAR_LEFT);
  EXPECT_FALSE(second.format->visible());
  EXPECT_TRUE(second.standard->visible());
  if (Toolkit() == GuiToolkit::kWx) {
    wxAuiManager* manager = wxAuiManager::GetManager(second.frame->GetWxWindow());
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetPane(second.standard->GetWxWindow()).dock_direction, wxAUI_DOCK_LEFT);
    EXPECT_FALSE(manager->GetPane(second.format->GetWxWindow()).IsShown());
  }
  Close(second);
}

TEST_P(FrameTest, DamagedSavedLayoutKeepsTheBarsUsable) {
  app_->WriteProfileString("Toolbars-Bar59392", "Buttons", "57601:1,99999:7,57600:0");
  app_->WriteProfileString("Toolbars-Bar59393", "Buttons", "garbage");
  app_->WriteProfileInt("Toolbars-Bar59392", "DockSide", 12345);
  Bars b = MakeFrame();
  b.frame->LoadBarState("Toolbars");
  // Ids that are no command ids are dropped, buttons not named keep their place at the end.
  EXPECT_EQ(ButtonIds(*b.standard),
            (std::vector<UINT>{ID_FILE_OPEN, ID_FILE_NEW, ID_FILE_SAVE, ID_FILE_PRINT}));
  EXPECT_EQ(ButtonIds(*b.format), (std::vector<UINT>{kIdBold}));
  EXPECT_EQ(b.standard->dock_side(), AFX_IDW_DOCKBAR_TOP);
  Close(b);
}

TEST_P(FrameTest, StatusBarSizesPanesFromTheirTexts) {
  Bars b = MakeFrame();
  CStatusBar status;
  status.Create(b.frame);
  const UINT indicators[] = {ID_SEPARATOR, ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL};
  ASSERT_TRUE(status.SetIndicators(indicators, 4));
  EXPECT_FALSE(status.SetIndicators(indicators, 0));
  UINT id = 0;
  UINT style = 0;
  int widths[4] = {};
  for (int i = 0; i < 4; ++i) status.GetPaneInfo(i, id, style, widths[i]);
  status.GetPaneInfo(0, id, style, widths[0]);
  EXPECT_NE(style & SBPS_STRETCH, 0u);
  const char* texts[] = {"", "CAP", "NUM", "SCRL"};
  for (int i = 1; i < 4; ++i) EXPECT_EQ(widths[i], status.WidthFor(texts[i]) + 8) << texts[i];
  EXPECT_GT(widths[3], widths[1]);
  EXPECT_GT(CStatusBar::TextWidth("SCRL"), CStatusBar::TextWidth("CAP"));
  EXPECT_GT(CStatusBar::TextWidth("CAP"), 10);
  if (Toolkit() == GuiToolkit::kWx) {
    wxStatusBar* bar = static_cast<wxFrame*>(b.frame->GetWxWindow())->GetStatusBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetFieldsCount(), 4);
    EXPECT_EQ(bar->GetStatusWidth(0), -1);
    EXPECT_GT(bar->GetStatusWidth(3), widths[3]);
  } else {
    // No keys headless: the indicators show nothing.
    status.OnUpdateCmdUI(b.frame);
    EXPECT_EQ(status.GetPaneText(1), "");
  }
  Close(b);
}

// A frame with menus, a tool bar, a status bar and an MDI child whose view
// scrolls and paints through the drawing layer; the screen is kept as a PNG.
TEST_P(FrameTest, MainFrameShowsMenusBarsAndAPaintedScrollingView) {
  Bars b = MakeFrame();
  CMenu file;
  file.CreatePopupMenu();
  file.AppendMenu(MF_STRING, ID_FILE_NEW, "&New\tCtrl+N");
  file.AppendMenu(MF_STRING, ID_FILE_OPEN, "&Open...\tCtrl+O");
  file.AppendMenu(MF_SEPARATOR);
  file.AppendMenu(MF_STRING, ID_APP_EXIT, "E&xit");
  CMenu format;
  format.CreatePopupMenu();
  format.AppendMenu(MF_STRING, kIdBold, "&Bold\tCtrl+B");
  format.AppendMenu(MF_STRING, kIdNoHandler, "&Nothing");
  CMenu bar;
  bar.CreateMenu();
  bar.AppendMenu(MF_POPUP, &file, "&File");
  bar.AppendMenu(MF_POPUP, &format, "F&ormat");
  b.frame->SetMenu(&bar);
  CStatusBar status;
  status.Create(b.frame);
  const UINT indicators[] = {ID_SEPARATOR, ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL};
  status.SetIndicators(indicators, 4);
  status.SetPaneText(0, "Ready");
  app_->AddDocTemplate(new CMultiDocTemplate(0, RUNTIME_CLASS(PaintDoc), RUNTIME_CLASS(CMDIChildWnd),
                                             RUNTIME_CLASS(PaintView)));
  CDocument* doc = app_->OpenDocumentFile("/tmp/smoke.qmd");
  ASSERT_NE(doc, nullptr);
  auto* view = static_cast<PaintView*>(doc->views().front());
  b.frame->ShowWindow(1);

  // Update-UI over the Format menu: Bold has a handler (the view), Nothing has none.
  CMenu* format_menu = b.frame->GetMenu()->GetSubMenu(1);
  b.frame->UpdateMenu(format_menu);
  EXPECT_TRUE(format_menu->FindItem(kIdBold)->enabled);
  EXPECT_FALSE(format_menu->FindItem(kIdNoHandler)->enabled);

  // Scrolling: a line down moves 16 pixels, the thumb past the end stops at the range.
  view->SendMessage(WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0));
  EXPECT_EQ(view->GetScrollPos(SB_VERT), 16);
  view->SendMessage(WM_VSCROLL, MAKEWPARAM(SB_BOTTOM, 0));
  EXPECT_EQ(view->GetScrollPos(SB_VERT), 2000 - 400 + 1);

  if (Toolkit() == GuiToolkit::kWx) {
    wxWindow* canvas = view->GetWxWindow();
    ASSERT_NE(canvas, nullptr);
    view->Invalidate(FALSE);
    ASSERT_TRUE(WaitServingGui([&] { return view->paints > 0 && canvas->IsShownOnScreen(); }, 20000));
    WaitServingGui([] { return false; }, 300);  // let the window manager-less server settle
    view->paints = 0;
    canvas->Refresh(false);
    canvas->Update();
    ASSERT_TRUE(WaitServingGui([&] { return view->paints > 0; }, 20000));

    const wxImage image = testing::ScreenImage();
    ASSERT_TRUE(image.SaveFile(KRO_TEST_OUTPUT "/ui_smoke_screenshot.png", wxBITMAP_TYPE_PNG));
    // The red square lands at the view's (10, 10)-(60, 60) on the screen.
    const wxPoint origin = canvas->ClientToScreen(wxPoint(0, 0));
    const int x = origin.x + 35;
    const int y = origin.y + 35;
    ASSERT_TRUE(x < image.GetWidth() && y < image.GetHeight());
    EXPECT_EQ(image.GetRed(x, y), 255);
    EXPECT_EQ(image.GetGreen(x, y), 0);
    EXPECT_EQ(image.GetBlue(x, y), 0);
    // Just outside the square the view is white.
    EXPECT_EQ(image.GetGreen(origin.x + 65, origin.y + 35), 255);
  }
  Close(b);
}

TEST_P(FrameTest, ToolbarsDialogHidesBarsAndItsCustomizeButtonStartsCustomising) {
  toolbars_dialog_script::Reset();
  Bars b = MakeFrame();
  b.standard->SetWindowText("Standard");
  CToolBarManager manager(b.frame);
  manager.SetButtonGroups({{"File", {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE}}, {"Format", {kIdBold}}});

  toolbars_dialog_script::Push({true, false}, IDCANCEL);  // Cancel changes nothing
  EXPECT_EQ(manager.DoToolbarsDialog(), IDCANCEL);
  EXPECT_TRUE(b.format->visible());
  EXPECT_FALSE(manager.InsertButton(b.standard.get(), 0, kIdBold));  // not customising

  toolbars_dialog_script::Push({true, false}, kToolbarsCustomize);
  EXPECT_EQ(manager.DoToolbarsDialog(), kToolbarsCustomize);
  EXPECT_FALSE(b.format->visible());
  ASSERT_TRUE(manager.customizing());
  EXPECT_TRUE(manager.InsertButton(b.standard.get(), 0, kIdBold));
  EXPECT_FALSE(manager.InsertButton(b.standard.get(), 0, 31000));  // no group offers it
  EXPECT_TRUE(manager.RemoveButton(b.standard.get(), 3));          // the separator
  EXPECT_TRUE(manager.MoveButton(b.standard.get(), 0, 4));
  EXPECT_EQ(ButtonIds(*b.standard),
            (std::vector<UINT>{ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, ID_FILE_PRINT, kIdBold}));
  manager.EndCustomize();

  // The customised layout goes with the bar state.
  b.frame->SaveBarState("Toolbars");
  Close(b);
  Bars again = MakeFrame();
  again.frame->LoadBarState("Toolbars");
  EXPECT_EQ(ButtonIds(*again.standard),
            (std::vector<UINT>{ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, ID_FILE_PRINT, kIdBold}));
  EXPECT_FALSE(again.format->visible());
  Close(again);
}

// Two documents in MDI children; the active one's view split 2 x 2.
TEST_P(FrameTest, TwoDocumentsInChildrenAndATwoByTwoSplitView) {
  Bars b = MakeFrame();
  app_->AddDocTemplate(new CMultiDocTemplate(0, RUNTIME_CLASS(PaintDoc), RUNTIME_CLASS(CMDIChildWnd),
                                             RUNTIME_CLASS(PaintView)));
  CDocument* first = app_->OpenDocumentFile("/tmp/one.qmd");
  CDocument* second = app_->OpenDocumentFile("/tmp/two.qmd");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(b.frame->children().size(), 2u);
  b.frame->ShowWindow(1);
  CMDIChildWnd* child = b.frame->MDIGetActive();
  ASSERT_EQ(child->GetActiveDocument(), second);

  CSplitterWnd splitter;
  ASSERT_TRUE(splitter.Create(child, 2, 2, {10, 10}));
  splitter.RecalcLayout(400, 300);
  EXPECT_FALSE(splitter.SplitRow(5));       // the top pane would be under 10 pixels
  EXPECT_FALSE(splitter.SplitColumn(395));  // the right one would
  ASSERT_TRUE(splitter.SplitRow(150));
  ASSERT_TRUE(splitter.SplitColumn(200));
  EXPECT_FALSE(splitter.SplitRow(100));  // two rows at most
  ASSERT_EQ(second->views().size(), 4u);
  const UINT ids[2][2] = {{59648, 59649}, {59664, 59665}};
  for (int row = 0; row < 2; ++row) {
    for (int col = 0; col < 2; ++col) {
      ASSERT_NE(splitter.GetPane(row, col), nullptr);
      EXPECT_EQ(splitter.GetPane(row, col)->GetDlgCtrlID(), ids[row][col]);
      EXPECT_EQ(splitter.GetPane(row, col)->GetDocument(), second);
    }
  }
  if (Toolkit() == GuiToolkit::kWx) {
    const wxPoint at = splitter.GetPane(1, 1)->GetWxWindow()->GetPosition();
    EXPECT_EQ(at, wxPoint(splitter.column_split(), splitter.row_split()));
  }
  // A change made through one pane updates the other three.
  auto* changed_in = static_cast<PaintView*>(splitter.GetPane(1, 0));
  const int before = splitter.GetPane(0, 0)->invalidations();
  second->UpdateAllViews(changed_in);
  EXPECT_EQ(splitter.GetPane(0, 0)->invalidations(), before + 1);
  EXPECT_EQ(changed_in->invalidations(), 1);  // only its initial update
  splitter.SetActivePane(1, 1);
  EXPECT_EQ(child->GetActiveView(), splitter.GetPane(1, 1));
  splitter.DeleteRow(1);
  EXPECT_EQ(second->views().size(), 2u);
  EXPECT_EQ(child->GetActiveView(), splitter.GetPane(0, 0));
  Close(b);
}

TEST_P(FrameTest, ChildFramesMaximiseRestoreMinimiseMoveAndTheWindowList) {
  Bars b = MakeFrame();
  b.frame->ShowWindow(1);
  app_->AddDocTemplate(new CMultiDocTemplate(0, RUNTIME_CLASS(PaintDoc), RUNTIME_CLASS(CMDIChildWnd),
                                             RUNTIME_CLASS(PaintView)));
  app_->OpenDocumentFile("/tmp/one.qmd");
  app_->OpenDocumentFile("/tmp/two.qmd");
  app_->OpenDocumentFile("/tmp/three.qmd");
  const auto& children = b.frame->children();
  ASSERT_EQ(children.size(), 3u);
  EXPECT_EQ(children[2]->show_state(), SW_SHOWMAXIMIZED);  // the first opens maximised, the others follow
  EXPECT_EQ(b.frame->WindowListTexts(),
            (std::vector<std::string>{"&1 one.qmd", "&2 two.qmd", "&3 three.qmd"}));

  // The Window list: update-UI checks the active child, its command activates one.
  CCmdUI ui;
  ui.m_nID = AFX_IDM_FIRST_MDICHILD + 2;
  ui.DoUpdate(b.frame, TRUE);
  EXPECT_EQ(ui.check, 1);
  b.frame->SendMessage(WM_COMMAND, AFX_IDM_FIRST_MDICHILD);
  EXPECT_EQ(b.frame->MDIGetActive(), children[0]);

  // A Window menu gets the list at its end, the active child checked; again only once.
  CMenu window;
  window.CreatePopupMenu();
  window.AppendMenu(MF_STRING, ID_WINDOW_CASCADE, "&Cascade");
  window.AppendMenu(MF_STRING, ID_WINDOW_TILE_HORZ, "&Tile");
  b.frame->UpdateMenu(&window);
  b.frame->UpdateMenu(&window);
  ASSERT_EQ(window.GetMenuItemCount(), 5u);
  EXPECT_EQ(window.items()[4].text, "&3 three.qmd");
  EXPECT_TRUE(window.items()[2].checked);
  EXPECT_FALSE(window.items()[3].checked);
  if (Toolkit() == GuiToolkit::kWx) {
    std::unique_ptr<wxMenu> wx_window(window.ToWxMenu());
    b.frame->UpdateWxMenu(wx_window.get());
    ASSERT_EQ(wx_window->GetMenuItemCount(), 5u);
    EXPECT_TRUE(wx_window->FindItemByPosition(2)->IsChecked());
    EXPECT_EQ(wx_window->FindItemByPosition(3)->GetItemLabel().utf8_string(), "&2 two.qmd");
  }

  b.frame->SendMessage(WM_COMMAND, ID_WINDOW_CASCADE);
  for (CMDIChildWnd* child : children) EXPECT_EQ(child->show_state(), SW_SHOWNORMAL);
  EXPECT_EQ(children[1]->normal_placement().x, 24);
  children[1]->MoveWindow(100, 50, 300, 5);
  EXPECT_EQ(children[1]->normal_placement().height, 10);  // at least 10 pixels
  children[1]->MoveWindow(100, 50, 300, 200);
  children[0]->MDIMinimize();
  EXPECT_NE(b.frame->MDIGetActive(), children[0]);
  if (Toolkit() == GuiToolkit::kWx) {
    EXPECT_FALSE(children[0]->GetWxWindow()->IsShown());
    EXPECT_TRUE(children[1]->GetWxWindow()->IsShown());
    EXPECT_EQ(children[1]->GetWxWindow()->GetRect(), wxRect(100, 50, 300, 200));
  }
  children[2]->MDIMaximize();
  EXPECT_EQ(b.frame->MDIGetActive(), children[2]);
  if (Toolkit() == GuiToolkit::kWx) {
    EXPECT_FALSE(children[1]->GetWxWindow()->IsShown());  // behind the maximised one
    EXPECT_EQ(children[2]->GetWxWindow()->GetSize(), b.frame->client_area()->GetClientSize());
  }
  children[2]->MDIRestore();
  EXPECT_EQ(children[2]->show_state(), SW_SHOWNORMAL);
  Close(b);
}

// The formatting bar's style box: a combo box on a tool bar whose choices
// reach the frame as notifications.
class ComboFrame : public CMDIFrameWnd {
 public:
  void OnStyleChange() { ++changes; }
  void OnStyleEdit() { ++edits; }
  int changes = 0;
  int edits = 0;
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(ComboFrame, CMDIFrameWnd)
ON_CBN_SELCHANGE(133, OnStyleChange)
ON_CBN_EDITCHANGE(133, OnStyleEdit)
END_MESSAGE_MAP()

TEST_P(FrameTest, ComboBoxOnAToolBarNotifiesTheFrame) {
  auto* frame = new ComboFrame;
  frame->Create("combo");
  app_->m_pMainWnd = frame;
  CToolBar bar;
  bar.Create(frame, AFX_IDW_TOOLBAR + 16);
  const UINT buttons[] = {ID_SEPARATOR, kIdBold};
  bar.SetButtons(buttons, 2);
  CComboBox styles;
  ASSERT_TRUE(styles.Create(133, frame, &bar));
  bar.SetControlAt(0, &styles, 150);
  for (const char* name : {"Normal", "Heading 1", "Caf\xe9"}) styles.AddString(name);
  EXPECT_EQ(styles.FindStringExact(-1, "heading 1"), 1);
  EXPECT_EQ(styles.FindStringExact(-1, "Nothing"), CB_ERR);
  EXPECT_EQ(styles.SetCurSel(5), CB_ERR);
  EXPECT_EQ(styles.GetCurSel(), CB_ERR);
  styles.UserSelect(2);
  EXPECT_EQ(frame->changes, 1);
  EXPECT_EQ(styles.GetWindowText(), "Caf\xe9");
  styles.UserType("Body");
  EXPECT_EQ(frame->edits, 1);
  EXPECT_EQ(styles.GetCurSel(), CB_ERR);
  if (Toolkit() == GuiToolkit::kWx) {
    ASSERT_NE(styles.GetWxWindow(), nullptr);
    EXPECT_EQ(styles.GetWxWindow()->GetParent(), bar.GetWxWindow());
  }
  frame->DestroyWindow();  // the bar and the box outlive the frame here
  app_->m_pMainWnd = nullptr;
}

// A frame whose update rule checks a menu item made without a check.
class CheckingFrame : public CMDIFrameWnd {
 public:
  void OnRulers() { shown = !shown; }
  void OnUpdateRulers(CCmdUI* ui) { ui->SetCheck(shown ? 1 : 0); }
  void OnPlain() {}
  bool shown = true;
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CheckingFrame, CMDIFrameWnd)
ON_COMMAND(kIdBold, OnRulers)
ON_UPDATE_COMMAND_UI(kIdBold, OnUpdateRulers)
ON_COMMAND(kIdNoHandler, OnPlain)
END_MESSAGE_MAP()

TEST_P(FrameTest, MenuItemsWhoseUpdateSetsACheckShowIt) {
  auto* frame = new CheckingFrame;
  frame->Create("checks");
  app_->m_pMainWnd = frame;
  CMenu view;
  view.CreatePopupMenu();
  view.AppendMenu(MF_STRING, kIdBold, "&Rulers");
  view.AppendMenu(MF_STRING, kIdNoHandler, "&Plain");
  frame->UpdateMenu(&view);
  EXPECT_TRUE(view.items()[0].checkable);
  EXPECT_TRUE(view.items()[0].checked);
  EXPECT_FALSE(view.items()[1].checkable);
  if (Toolkit() == GuiToolkit::kWx) {
    CMenu fresh;
    fresh.CreatePopupMenu();
    fresh.AppendMenu(MF_STRING, kIdBold, "&Rulers");
    fresh.AppendMenu(MF_STRING, kIdNoHandler, "&Plain");
    std::unique_ptr<wxMenu> shown(fresh.ToWxMenu());
    EXPECT_FALSE(shown->FindItemByPosition(0)->IsCheckable());
    frame->UpdateWxMenu(shown.get());
    ASSERT_EQ(shown->GetMenuItemCount(), 2u);
    EXPECT_TRUE(shown->FindItemByPosition(0)->IsCheckable());
    EXPECT_TRUE(shown->FindItemByPosition(0)->IsChecked());
    EXPECT_EQ(shown->FindItemByPosition(0)->GetItemLabel().utf8_string(), "&Rulers");
    EXPECT_FALSE(shown->FindItemByPosition(1)->IsCheckable());
    frame->SendMessage(WM_COMMAND, kIdBold);
    frame->UpdateWxMenu(shown.get());
    EXPECT_FALSE(shown->FindItemByPosition(0)->IsChecked());
    // A menu made again keeps the item a check item.
    std::unique_ptr<wxMenu> again(view.ToWxMenu());
    EXPECT_TRUE(again->FindItemByPosition(0)->IsCheckable());
  }
  frame->DestroyWindow();
  app_->m_pMainWnd = nullptr;
}

// A bar button made as a plain button whose update rule sets a check shows
// pressed exactly while the rule says so: on, off after the command, on again.
TEST_P(FrameTest, BarButtonsFollowTheirUpdateRulesCheck) {
  auto* frame = new CheckingFrame;
  frame->Create("checks");
  app_->m_pMainWnd = frame;
  auto strip = Strip(1);
  const UINT ids[] = {kIdBold};
  CToolBar bar;
  bar.Create(frame, AFX_IDW_TOOLBAR);
  bar.LoadBitmapStrip(*strip);
  bar.SetButtons(ids, 1);
  auto pressed = [&] {
    UINT id = 0, style = 0;
    int image = -1;
    bar.GetButtonInfo(0, id, style, image);
    const bool checked = (style & TBBS_CHECKED) != 0;
    if (Toolkit() == GuiToolkit::kWx) {
      auto* tools = dynamic_cast<wxAuiToolBar*>(bar.GetWxWindow());
      EXPECT_NE(tools, nullptr);
      if (tools != nullptr) {
        EXPECT_EQ(tools->GetToolToggled(WxIdOfCommand(kIdBold)), checked);
      }
    }
    return checked;
  };
  for (bool expected : {true, false, true}) {
    SCOPED_TRACE(expected);
    frame->OnIdleUpdateCmdUI();
    EXPECT_EQ(pressed(), expected);
    frame->SendMessage(WM_COMMAND, kIdBold);
  }
  frame->DestroyWindow();  // the bar outlives the frame here
  app_->m_pMainWnd = nullptr;
}

// A dialog of the test template that notes how it ended and whether the
// main window was still there then.
class NotingDialog : public CDialog {
 public:
  NotingDialog(CWnd* parent, std::vector<std::string>* notes, std::string name)
      : CDialog(300, parent), notes_(notes), name_(std::move(name)) {}

 protected:
  void OnCancel() override {
    notes_->push_back(name_ +
                      (AfxGetApp()->m_pMainWnd != nullptr ? " cancelled under the frame" : " cancelled"));
    CDialog::OnCancel();
  }

 private:
  std::vector<std::string>* notes_;
  std::string name_;
};

// A close request from outside while modal dialogs run (one, or one opened
// from another) ends each as Cancel, innermost first, while the main window
// stays; the main window closes after them, the usual way.
TEST_P(FrameTest, CloseRequestDuringModalDialogsCancelsThemThenClosesTheFrame) {
  for (int depth : {1, 2}) {
    SCOPED_TRACE(depth);
    auto* frame = new CMDIFrameWnd;
    frame->Create("Scrivane");
    app_->m_pMainWnd = frame;
    SetCloseRequestHandler([this] {
      if (app_->m_pMainWnd != nullptr) app_->m_pMainWnd->SendMessage(WM_CLOSE);
    });
    std::vector<std::string> notes;
    NotingDialog outer(frame, &notes, "outer");
    auto ask_to_close = [&](const std::string& who) {
      raise(SIGTERM);
      // The user looks on until the dialog has been cancelled.
      EXPECT_TRUE(WaitServingGui([&] { return !notes.empty() && notes.back().starts_with(who); }, 10000));
    };
    int inner_result = 0;
    if (depth == 1) {
      dialog_script::Push([&](CDialog*) { ask_to_close("outer"); });
    } else {
      dialog_script::Push([&](CDialog* d) {
        NotingDialog inner(d, &notes, "inner");
        dialog_script::Push([&](CDialog*) { ask_to_close("inner"); });
        inner_result = inner.DoModal();
        // The outer dialog is cancelled next, once its loop runs again.
        EXPECT_TRUE(WaitServingGui([&] { return notes.size() == 2; }, 10000));
      });
    }
    EXPECT_EQ(outer.DoModal(), IDCANCEL);
    EXPECT_EQ(app_->m_pMainWnd, frame);  // not closed under the dialog
    EXPECT_EQ(RunGuiLoop(), 0);          // the close follows and ends the loop
    EXPECT_EQ(app_->m_pMainWnd, nullptr);
    if (depth == 1) {
      EXPECT_EQ(notes, (std::vector<std::string>{"outer cancelled under the frame"}));
    } else {
      EXPECT_EQ(inner_result, IDCANCEL);
      EXPECT_EQ(notes, (std::vector<std::string>{"inner cancelled under the frame",
                                                 "outer cancelled under the frame"}));
    }
    SetCloseRequestHandler(nullptr);
    dialog_script::Reset();
  }
}

INSTANTIATE_TEST_SUITE_P(Toolkits, FrameTest, ::testing::Values(GuiToolkit::kHeadless, GuiToolkit::kWx),
                         testing::ToolkitName);

}  // namespace
}  // namespace kro::ui
